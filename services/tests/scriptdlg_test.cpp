// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/dialogs/scriptdialogs.h"

#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

namespace {

// The script modules, each function answering what the test put into
// gtd.fake.answers under "module.function" (an exception is raised) and
// recording its call in gtd.fake.calls.
const char kFakeScripts[] = R"(
answers = {}
calls = []
class Result:
    def __init__(self, value):
        self.value = value
    def select_result(self):
        return self.value
def answer(name, args):
    calls.append([name] + list(args))
    v = answers.get(name)
    if isinstance(v, Exception):
        raise v
    return v
)";

// Fixture that puts a fake gtd package on disk, so the C++ functions under test call real Python
// code whose answers the test chooses. A test sets a result with answer(), calls the C++ function,
// then checks the arguments that reached Python with lastCall(). A function with no answer set
// returns None.
class ScriptDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come first, because the script text run below needs a started interpreter. A fatal
        // assertion in SetUp also makes gtest skip the test body.
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        const QString plib = m_wp.path(QStringLiteral("prog/plib"));
        // The empty __init__.py files make each directory a regular package, so a dotted import
        // such as gtd.modules.split.split_dt resolves here.
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/fake.py"), kFakeScripts);
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/dialogs/__init__.py"), "");
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/modules/__init__.py"), "");
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/modules/split/__init__.py"), "");
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/modules/whatsnew/__init__.py"), "");
        // The last argument is false for modules whose functions return the bare answer. The split
        // modules pass true, and their answer comes wrapped in a Result.
        writeModule("dialogs/nd_select", {"select", "select_deleted"}, false);
        for (const char *m : {"g32_select", "g32_master", "g44_select", "g32_copy", "search", "dts_params"})
            writeModule(QByteArray("dialogs/") + m, {"select"}, false);
        writeModule("modules/whatsnew/whatsnew", {"show_whatsnew"}, false);
        writeModule("modules/split/split_dt",
                    {"split_weight", "split_costs_invoice", "split_weight_invoice", "split_costs"}, true);
        writeModule("modules/split/split_dts",
                    {"split_costs_dts_1", "split_costs_dts_2_2", "split_costs_dts_2_4", "split_costs_dts_2_5",
                     "split_costs_dts_3", "split_costs_dts_4_2", "split_costs_dts_4_5"},
                    true);
        writeModule("modules/split/split_kdt", {"split_costs_dts_1", "split_weight_kdt"}, true);
        // Python caches imports in sys.modules, so a gtd loaded from another test's folder would
        // keep its old answers and calls. The new folder goes to the front of sys.path and the
        // cached gtd modules are dropped. The names are first collected into a list, since
        // deleting from a dict while iterating over it raises an error.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.insert(0, %1)\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(u'\'' + plib + u'\''));
    }

    // Generates one Python module of stubs. For "dialogs/nd_select" the name is "nd_select", and
    // its "select" becomes a function returning answer('nd_select.select', args). With split set
    // the same call sits inside Result(...), so the value comes back from select_result().
    void writeModule(const QByteArray &path, std::initializer_list<const char *> functions, bool split)
    {
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        QByteArray source = "from gtd.fake import answer, Result\n";
        // The source always ends in two closing brackets: one closes answer(, the other closes
        // "Result(" or the plain "(". The stubs take *args, so a positional call of any length is
        // accepted and recorded, while a keyword argument would raise TypeError.
        for (const char *f : functions)
            source += QByteArray("def ") + f + "(*args):\n    return " + (split ? "Result(" : "(") +
                      "answer('" + name + "." + f + "', args))\n";
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/") + QString::fromLatin1(path) + ".py", source);
    }

    // Sets the answer of "module.function" to a Python expression.
    void answer(const char *name, const char *expression)
    {
        // Python evaluates the expression at once, so "ValueError('bad')" stores an exception
        // object that is raised later, when the stub runs. An answer stays in force until the same
        // name is set again.
        RunScriptTextOrThrow(QStringLiteral("import gtd.fake\ngtd.fake.answers['%1'] = %2")
                                 .arg(QString::fromLatin1(name), QString::fromUtf8(expression)));
    }

    // Element 0 is "module.function" and the arguments follow, which is why tests compare
    // lastCall().mid(1) when just the arguments matter. The expression does not import gtd itself,
    // so answer() has to run first. With no recorded call, the index -1 is a Python error.
    QVariantList lastCall() { return EvalScriptTextOrThrow(QStringLiteral("gtd.fake.calls[-1]")).toList(); }

    // Returns the message of the EZRNError that the call throws. The marker text for a call that
    // throws nothing makes a missing error show up in the comparison. Exceptions of unrelated
    // types pass through and fail the test.
    static QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const EZRNError &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    TTestWorkplace m_wp;
};

} // namespace

TEST_F(ScriptDialogs, DeclarationSelectorsFillTheListWithTexts)
{
    TSelectionList list;
    // The null list is tried before any answer is set; it has to give false rather than be written
    // to.
    EXPECT_FALSE(SelectDeclarations(QStringLiteral("x"), nullptr));
    answer("nd_select.select", "None");
    EXPECT_FALSE(SelectDeclarations(QStringLiteral("x"), &list));
    // Mixed element types are on purpose: the number 42 must arrive as the text "42", and the
    // second field stays 0 because a declaration list carries no item number.
    answer("nd_select.select", "['10702010/010124/0000001', 42]");
    EXPECT_TRUE(SelectDeclarations(QStringLiteral("фильтр"), &list));
    EXPECT_EQ(list,
              (TSelectionList{{QStringLiteral("10702010/010124/0000001"), 0}, {QStringLiteral("42"), 0}}));
    EXPECT_EQ(lastCall(), (QVariantList{QStringLiteral("nd_select.select"), QStringLiteral("фильтр")}));

    list.clear();
    // An empty list counts as nothing selected, just like None. The tuple below shows that the
    // result need not be a Python list.
    answer("nd_select.select_deleted", "[]");
    EXPECT_FALSE(SelectDeletedDeclarations(&list));
    answer("nd_select.select_deleted", "('A',)");
    EXPECT_TRUE(SelectDeletedDeclarations(&list));

    list.clear();
    answer("g32_select.select", "[1, 2]");
    EXPECT_TRUE(SelectGoodsItems(QStringLiteral("ND"), 5, &list));
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(lastCall().mid(1), (QVariantList{QStringLiteral("ND"), 5}));
}

TEST_F(ScriptDialogs, MastersReadNdAndG32FromDicts)
{
    // The leftover entry must be gone afterwards: the master replaces the content of the list
    // instead of appending to it.
    TSelectionList list{{QStringLiteral("old"), 1}};
    // The bare string among the dicts is passed over, so three elements give two entries.
    answer("g32_master.select", "[{'ND': 'A', 'G32': 3}, 'skipped', {'ND': 'B', 'G32': 4}]");
    EXPECT_TRUE(GoodsItemsMaster(&list));
    EXPECT_EQ(list, (TSelectionList{{QStringLiteral("A"), 3}, {QStringLiteral("B"), 4}}));
    EXPECT_EQ(lastCall().mid(1), QVariantList{false});

    TG44DocList docs;
    // Here, unlike in the master above, a bare string is kept: it becomes a document with the text
    // as ND and zeros for the numbers. Keys absent from a dict also read as 0.
    answer("g44_select.select", "[{'ND': 'A', 'G32': 2, 'UNIQ': 9}, {'ND': 'B'}, 'plain text']");
    EXPECT_TRUE(docs.Load());
    ASSERT_EQ(docs.Count(), 3);
    TG44Doc doc;
    ASSERT_TRUE(docs.Get(0, doc));
    EXPECT_EQ(doc.UNIQ, 9);
    ASSERT_TRUE(docs.Get(1, doc));
    EXPECT_EQ(doc.G32, 0);
    ASSERT_TRUE(docs.Get(2, doc));
    EXPECT_EQ(doc.ND, QStringLiteral("plain text"));
    EXPECT_EQ(doc.G32, 0);
    EXPECT_EQ(doc.UNIQ, 0);
    // Valid indexes are 0 to 2 for three documents, so 3 is the first one refused.
    EXPECT_FALSE(docs.Get(3, doc));
    answer("g44_select.select", "None");
    EXPECT_FALSE(docs.Load());
}

TEST_F(ScriptDialogs, GoodsItemsToCopyChecksTheKinds)
{
    TSelectionList list;
    qint64 documents = 0;
    // 2**40 does not fit into 32 bits, so the comparison fails if the value is narrowed anywhere
    // on its way from Python.
    answer("g32_copy.select", "{'docs': 2**40, 'data': [{'ND': 'A', 'G32': 1}]}");
    EXPECT_TRUE(SelectGoodsItemsToCopy(&list, documents));
    EXPECT_EQ(documents, Q_INT64_C(1) << 40);
    EXPECT_EQ(list, (TSelectionList{{QStringLiteral("A"), 1}}));

    list.clear();
    // Two wrong shapes: a list where a dict is expected, and a dict whose 'data' is a string. A
    // Python string is a sequence too, so its letters must not be taken for entries.
    answer("g32_copy.select", "[1, 2]");
    EXPECT_FALSE(SelectGoodsItemsToCopy(&list, documents));
    answer("g32_copy.select", "{'docs': 1, 'data': 'nope'}");
    EXPECT_FALSE(SelectGoodsItemsToCopy(&list, documents));
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(ScriptDialogs, SearchAnswersTheModalResults)
{
    TSelectionList list;
    // None and an empty list are different outcomes here: 2 for None, 7 for an empty list, 1 once
    // there are entries.
    answer("search.select", "None");
    EXPECT_EQ(RunSearchDialog(QStringLiteral("q"), &list, true), 2);
    answer("search.select", "[]");
    EXPECT_EQ(RunSearchDialog(QStringLiteral("q"), &list, true), 7);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(lastCall().mid(1), (QVariantList{QStringLiteral("q"), true}));
    answer("search.select", "[{'ND': 'A', 'G32': 7}]");
    EXPECT_EQ(RunSearchDialog(QStringLiteral("q"), &list, false), 1);
    EXPECT_EQ(list, (TSelectionList{{QStringLiteral("A"), 7}}));
}

TEST_F(ScriptDialogs, DtsParamsTakeOnlyThePresentKeys)
{
    answer("dts_params.select", "None");
    EXPECT_EQ(EditDTSParams(QStringLiteral("ND"), true, false, true), nullptr);
    // The dict has nothing for Form and Eq, so they keep 0 and false. The goods mix an int, a
    // numeric string and a float, and all three must come out as ints.
    answer("dts_params.select", "{'method': 3, 'save_costs': True, 'goods': [1, '2', 3.0]}");
    const auto params = EditDTSParams(QStringLiteral("ND"), true, false, true);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->Form, 0);
    EXPECT_EQ(params->Method, 3);
    EXPECT_TRUE(params->SaveCosts);
    EXPECT_FALSE(params->Eq);
    EXPECT_EQ(params->Goods, (QList<int>{1, 2, 3}));
    EXPECT_EQ(lastCall().mid(1), (QVariantList{QStringLiteral("ND"), true, false, true}));
}

TEST_F(ScriptDialogs, SelectionErrorsPropagateAndWhatsNewWrapsThem)
{
    TSelectionList list;
    // The selectors let the Python error through as EPythonError. ShowWhatsNew instead throws a
    // fixed text in which the script's own 'x' does not appear.
    answer("nd_select.select", "ValueError('bad')");
    EXPECT_THROW(SelectDeclarations(QStringLiteral("x"), &list), EPythonError);
    answer("whatsnew.show_whatsnew", "None");
    EXPECT_NO_THROW(ShowWhatsNew());
    EXPECT_EQ(lastCall().mid(1), QVariantList{true});
    answer("whatsnew.show_whatsnew", "RuntimeError('x')");
    EXPECT_EQ(errorOf([] { ShowWhatsNew(); }), QStringLiteral("Ошибка при вызове окна \"Что нового\""));
}

TEST_F(ScriptDialogs, SplitCallsAnswerTruthOrNotNone)
{
    int value = 3;
    // Two rules for success are pinned here. The split_dt calls succeed on anything but None, so 0
    // and an empty list count as true. The split_kdt calls go by Python truth, so the same 0 is
    // false.
    answer("split_dt.split_weight", "0");
    EXPECT_TRUE(CallSplitWeightModule(QStringLiteral("ND1"))); // not None
    answer("split_dt.split_weight", "None");
    EXPECT_FALSE(CallSplitWeightModule(QStringLiteral("ND1")));
    answer("split_dt.split_costs_invoice", "[]");
    EXPECT_TRUE(CallSplitValueModule(QStringLiteral("ND1"), value));
    EXPECT_EQ(lastCall().mid(1), (QVariantList{QStringLiteral("ND1"), 3}));
    answer("split_kdt.split_weight_kdt", "0");
    EXPECT_FALSE(CallSplitKdtWeightModule(QStringLiteral("ND1"), 2)); // truth
    answer("split_kdt.split_costs_dts_1", "1");
    EXPECT_TRUE(CallSplitKdtCostsModule(QStringLiteral("ND1"), 2, 5));
}

struct TMethodCase
{
    int method;
    const char *function;
};

// Inherits SetUp, so each method number runs against newly written modules with no answers left
// from the previous case.
class ScriptDialogsCosts : public ScriptDialogs, public ::testing::WithParamInterface<TMethodCase>
{
};

TEST_P(ScriptDialogsCosts, MethodChoosesTheFunction)
{
    // Just the expected function is given an answer. If the method led to another one, that stub
    // would return None and the call would be false.
    answer(GetParam().function, "True");
    EXPECT_TRUE(CallSplitCostsModule(QStringLiteral("ND1"), GetParam().method));
    EXPECT_EQ(lastCall().first().toString(), QString::fromLatin1(GetParam().function));
}

// Several numbers share a function: 6 and 8 both use split_costs_dts_3, while 5 and the
// out-of-range 99 end up with the function of 0. Number 12 is the one that leaves split_dts for
// split_dt. Methods 4 and 11 are refused and are tested below.
INSTANTIATE_TEST_SUITE_P(Methods, ScriptDialogsCosts,
                         ::testing::Values(TMethodCase{12, "split_dt.split_costs"},
                                           TMethodCase{0, "split_dts.split_costs_dts_1"},
                                           TMethodCase{1, "split_dts.split_costs_dts_2_2"},
                                           TMethodCase{2, "split_dts.split_costs_dts_2_4"},
                                           TMethodCase{3, "split_dts.split_costs_dts_2_5"},
                                           TMethodCase{6, "split_dts.split_costs_dts_3"},
                                           TMethodCase{8, "split_dts.split_costs_dts_3"},
                                           TMethodCase{9, "split_dts.split_costs_dts_4_2"},
                                           TMethodCase{10, "split_dts.split_costs_dts_4_5"},
                                           TMethodCase{5, "split_dts.split_costs_dts_1"},
                                           TMethodCase{99, "split_dts.split_costs_dts_1"}));

TEST_F(ScriptDialogs, SplitErrorsCarryTheExactTexts)
{
    const QString noSplit =
        QStringLiteral("Функция \"Раскидать расходы\" не предусмотрена для данного метода ДТС");
    // No answer is set for these calls, and the stubs raise nothing by default, so the error comes
    // from the C++ side.
    for (int method : {4, 11})
        EXPECT_EQ(errorOf([&] { CallSplitCostsModule(QStringLiteral("ND1"), method); }),
                  QStringLiteral("Ошибка при вызове функции раскидывания расходов:\r\n") + noSplit);
    // Method 12 is an error here, with no prefix before the text, although CallSplitCostsModule
    // accepts it. Method 3 below is likewise refused just for this call.
    EXPECT_EQ(errorOf([] { CallSplitKdtCostsModule(QStringLiteral("ND1"), 1, 12); }),
              QStringLiteral("ДТС отсутствует"));
    EXPECT_EQ(errorOf([] { CallSplitKdtCostsModule(QStringLiteral("ND1"), 1, 3); }),
              QStringLiteral("Ошибка при вызове функции раскидывания расходов:\r\n") + noSplit);

    // This call shows the bare exception text. The three calls after it put the Python type name
    // in front, as in "ValueError: w", so the expected strings differ.
    answer("split_dt.split_weight", "ValueError('нет веса')");
    EXPECT_EQ(errorOf([] { CallSplitWeightModule(QStringLiteral("ND1")); }),
              QStringLiteral("Ошибка при вызове функции раскидывания веса:\r\nнет веса"));
    int value = 0;
    answer("split_dt.split_costs_invoice", "KeyError('x')");
    EXPECT_TRUE(
        errorOf([&] {
            CallSplitValueModule(QStringLiteral("ND1"), value);
        }).startsWith(QStringLiteral("Ошибка при вызове функции раскидывания стоимости:\r\nKeyError")));
    answer("split_dt.split_weight_invoice", "ValueError('w')");
    EXPECT_EQ(errorOf([&] { CallSplitWeightInvoiceModule(QStringLiteral("ND1"), value); }),
              QStringLiteral("Ошибка при вызове функции раскидывания веса:\r\nValueError: w"));
    answer("split_kdt.split_weight_kdt", "ValueError('k')");
    EXPECT_EQ(errorOf([] { CallSplitKdtWeightModule(QStringLiteral("ND1"), 1); }),
              QStringLiteral("Ошибка при вызове функции раскидывания веса:\r\nValueError: k"));
}
