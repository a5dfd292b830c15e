// SPDX-License-Identifier: GPL-3.0-or-later
// The selection dialogs of the script package: what the host hands them and
// how it reads the chosen row back, with stub modules of the test's own.
#include "data/intf/dbtools.h"
#include "data/manager/shippeddb.h"
#include "reference/classifiers/classform.h"
#include "reference/classifiers/ktam.h"
#include "reference/classifiers/nsichooser.h"
#include "reference/classifiers/nsimanager.h"
#include "reference/classifiers/nsipython.h"
#include "reference/classifiers/nsiroutines.h"
#include "reference/tests/nsi_fixture.h"
#include "services/config/neighbourservices.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "tests/support/testworkplace.h"

namespace {

// Each stub's function records its keywords in gtd.fake.calls and answers
// what the test put into gtd.fake.answers under "module.function" (an
// exception is raised).
const char kNsiFakeScripts[] = R"(
import datetime
answers = {}
calls = []
def answer(name, kw):
    calls.append((name, kw))
    v = answers.get(name)
    if isinstance(v, Exception):
        raise v
    return v
)";

// Puts a stub package named gtd in front of Python's search path, so that the host's dialog
// classes can be tested without real dialogs. The engine is not stopped between tests, so the
// fixture has to undo its changes to the path and to the loaded modules.
class NsiPython : public TNsiHost
{
protected:
    void SetUp() override
    {
        TNsiHost::SetUp();
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/fake.py"), kNsiFakeScripts);
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/nsi/__init__.py"), "");
        // Writes three modules that differ in module and function name. For the pair ktam and
        // select the text defines select(**kw), which returns answer('ktam.select', kw); the
        // joined name is the key a test uses to set the answer.
        for (const auto &[module, function] : {std::pair{"nsi_select", "select"}, std::pair{"ktam", "select"},
                                               std::pair{"container", "select_f"}})
            m_wp.writeFile(QStringLiteral("prog/plib/gtd/nsi/%1.py").arg(QLatin1String(module)),
                           QByteArray("from gtd.fake import answer\ndef ") + function +
                               "(**kw):\n    return answer('" + module + '.' + function + "', kw)\n");
        // Position 0 lets the stubs win over another gtd package on the path. That is not enough
        // by itself: Python reuses what is in sys.modules without searching again, so gtd and its
        // submodules are removed there. The names are gathered in a list first, because deleting
        // from a dictionary while looping over it raises an error.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.insert(0, '%1')\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(m_wp.path(QStringLiteral("prog/plib"))));
        // These globals keep their values between tests; starting blank, a later check can pass
        // only through a load made by the test itself.
        LastKtamCode.clear();
        LastKtamName.clear();
    }
    void TearDown() override
    {
        // Takes out the path that SetUp inserted and forgets the stubs, so that a later fixture
        // imports its own gtd package.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.remove('%1')\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(m_wp.path(QStringLiteral("prog/plib"))));
        TNsiHost::TearDown();
    }
    // The answer of "module.function": a Python expression.
    static void answer(const char *name, const char *expression)
    {
        // The expression is pasted in as code, so "None" means the object None and quoted text
        // means a string. datetime is imported for the expressions that build dates. The answer
        // stays in the module's dictionary until another replaces it.
        RunScriptTextOrThrow(QStringLiteral("import datetime, gtd.fake\ngtd.fake.answers['%1'] = %2")
                                 .arg(QString::fromLatin1(name), QString::fromUtf8(expression)));
    }
    // A Python expression over the keywords of the last call (`kw`).
    static QVariant lastCall(const char *expression)
    {
        // Leaves `kw` in the namespace that the evaluation below reads. The index -1 fails on an
        // empty list, so a dialog must have been called before.
        RunScriptTextOrThrow(QStringLiteral("import gtd.fake\n_name, kw = gtd.fake.calls[-1]"));
        return EvalScriptTextOrThrow(QString::fromUtf8(expression));
    }
    // Does no import of its own, so answer() or lastCall() has to have imported gtd.fake earlier
    // in the test.
    static int callCount() { return EvalScriptTextOrThrow(QStringLiteral("len(gtd.fake.calls)")).toInt(); }

    TTestWorkplace m_wp;
};

// The base bridge with every entry it receives kept.
class TRecordingNsiPython : public TZRNNSIPython
{
public:
    bool SetResultValue(const QString &name, const QVariant &value) override
    {
        values.append({name, value});
        return false; // the walk goes on whatever the answer
    }
    // Entries are kept in the order received; a test that needs a fixed order has to sort them.
    QList<QPair<QString, QVariant>> values;
};

} // namespace

TEST_F(NsiPython, HandsTheDialogItsKeywordsAndReadsTheRowInCapitals)
{
    answer("nsi_select.select",
           "{'code': '10001010', 'dbegin': datetime.date(2020, 1, 1), 'DEND': '31.12.2021', 'NAMT': None, "
           "'KOL': 12, 'DATAS': datetime.date(2021, 1, 1)}");
    TRecordingNsiPython dialog;
    // The names come in small and mixed letters on purpose: the script must receive them as CODE
    // and DAT.
    const QStringList params{QStringLiteral("code=10001010"), QStringLiteral("Dat=01.02.2024")};
    ASSERT_TRUE(dialog.Execute(QStringLiteral("ignored"), QStringLiteral("Выбор"), &params, true,
                               QDateTime(QDate(2024, 2, 1), QTime(23, 59))));
    // Compares the whole set of names, so a keyword added or dropped by the host fails the test.
    // The start value "ignored" appears nowhere, because a parameter list takes its place in
    // "init".
    EXPECT_EQ(lastCall("sorted(kw)").toStringList(),
              (QStringList{"filter_date", "init", "select_result", "title"}));
    EXPECT_EQ(lastCall("kw['init']").toMap(),
              (QVariantMap{{"CODE", QStringLiteral("10001010")}, {"DAT", QStringLiteral("01.02.2024")}}));
    EXPECT_EQ(lastCall("kw['filter_date']").toDateTime(), QDateTime(QDate(2024, 2, 1), QTime(23, 59)));
    EXPECT_EQ(lastCall("kw['title']").toString(), QStringLiteral("Выбор"));
    EXPECT_EQ(lastCall("kw['select_result']").toBool(), true);

    // A QMap keeps its keys sorted, which makes the comparison below independent of the order in
    // which the entries arrived.
    QMap<QString, QVariant> got;
    for (const auto &[name, value] : dialog.values)
        got.insert(name, value);
    EXPECT_EQ(got.keys(), (QStringList{"CODE", "DATAS", "DBEGIN", "DEND", "KOL"})) << "None is left out";
    EXPECT_EQ(got["DBEGIN"], QVariant(QDate(2020, 1, 1))) << "a small-letter key is the date field";
    EXPECT_EQ(got["DEND"], QVariant(QDate(2021, 12, 31))) << "a text that reads as a date";
    EXPECT_EQ(got["DATAS"], QVariant(QStringLiteral("2021-01-01"))) << "not a date field: the value's text";
    EXPECT_EQ(got["KOL"], QVariant(QStringLiteral("12")));

    // without parameters "init" is the start value; no date, no filter_date
    answer("nsi_select.select", "{}");
    dialog.values.clear();
    EXPECT_TRUE(dialog.Execute(QStringLiteral("643"), QString(), nullptr, true, QDateTime()))
        << "an empty dict is a choice with no values";
    EXPECT_TRUE(dialog.values.isEmpty());
    EXPECT_EQ(lastCall("kw['init']").toString(), QStringLiteral("643"));
    EXPECT_FALSE(lastCall("'filter_date' in kw").toBool());
}

struct TNsiAnswerCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores, as GoogleTest requires.
    const char *name;
    const char *answer; // what the dialog returns (an exception is raised)
    // False stands for a list opened for viewing, where no row is wanted back.
    bool selectResult;
    bool chosen; // what Execute answers
    bool told;   // an error is shown
};

// TEST_P needs a fixture that carries a parameter; deriving one leaves NsiPython usable by the
// plain TEST_F tests.
class NsiPythonAnswers : public NsiPython, public ::testing::WithParamInterface<TNsiAnswerCase>
{
};

TEST_P(NsiPythonAnswers, OnlyADictIsAChoice)
{
    const TNsiAnswerCase &c = GetParam();
    answer("nsi_select.select", c.answer);
    TRecordingNsiPython dialog;
    EXPECT_EQ(dialog.Execute(QString(), QString(), nullptr, c.selectResult, QDateTime()), c.chosen);
    // No case returns a dict at the top level, so nothing may reach the recorder, not even the
    // dict inside the list of AList.
    EXPECT_TRUE(dialog.values.isEmpty());
    EXPECT_EQ(answers.texts().size(), c.told ? 1 : 0) << answers.texts().join(u'\n').toStdString();
    if (c.told) {
        EXPECT_TRUE(answers.texts().value(0).contains(QStringLiteral("в диалоге")))
            << "the script's own text";
    }
}

// With a result wanted, whatever is not a dict means no choice, and just the exception is shown to
// the user. With no result wanted, Execute answers true in both cases, even after it has shown the
// error.
const TNsiAnswerCase s_nsiAnswers[] = {
    {"None", "None", true, false, false},
    {"AList", "[{'CODE': '1'}]", true, false, false},
    {"AText", "'10001010'", true, false, false},
    {"ARaise", "RuntimeError('в диалоге')", true, false, true},
    {"NothingWantedIsStillTrue", "None", false, true, false},
    {"NothingWantedRaisingIsTold", "RuntimeError('в диалоге')", false, true, true},
};

// Names the cases by their `name` field; without this function the test report would show plain
// indexes.
INSTANTIATE_TEST_SUITE_P(Answers, NsiPythonAnswers, ::testing::ValuesIn(s_nsiAnswers),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NsiPython, AModuleThatCannotBeImportedReachesTheCaller)
{
    // Overrides the module name alone, with a name that the stub package does not contain.
    class TMissing : public TZRNNSIPython
    {
        QString GetModuleName() const override { return QStringLiteral("gtd.nsi.missing"); }
    } dialog;
    // An exception raised inside the dialog function is shown to the user and ends in an ordinary
    // answer, as the cases above check. A failed import is thrown to the caller instead.
    EXPECT_THROW(dialog.Execute(QString(), QString(), nullptr, true, QDateTime()), EPythonError);
}

TEST_F(NsiPython, SelectKtamStartsBlankCodesAtTheFirstOfficeAndLoadsTheChoice)
{
    answer("ktam.select", "{'CODE': '10001010', 'DBEGIN': datetime.datetime(2020, 1, 1, 0, 0)}");
    // An empty start and one made of blanks must behave alike, so both go through the same checks.
    for (const QString &start : {QString(), QStringLiteral("   ")}) {
        TFieldLines list;
        // Qt takes a valid date with an invalid time as midnight, so the empty braces give the
        // start of that day.
        ASSERT_TRUE(
            SelectKtam(QStringLiteral("Выбор таможни"), start, &list, QDateTime(QDate(2024, 1, 1), {})));
        EXPECT_EQ(lastCall("kw['init']").toString(), QStringLiteral("10000000"));
        EXPECT_EQ(LastKtamName, QStringLiteral("Учебный пост №1 (переименован)"));
        EXPECT_TRUE(list.lines.contains(QStringLiteral("KODT=10001")));
    }
    // a row that is not in the table is still a choice, and changes nothing
    answer("ktam.select", "{'CODE': '99999999', 'DBEGIN': '01.01.2020'}");
    TFieldLines list;
    // The dialog's choice and the loading of the row are separate steps. Code 99999999 is not in
    // the table, so the load finds nothing, but the user did choose and the answer is true. The
    // last code therefore remains 10001010 from the loop above.
    EXPECT_TRUE(SelectKtam(QString(), QStringLiteral("10001020"), &list, QDateTime()));
    EXPECT_EQ(lastCall("kw['init']").toString(), QStringLiteral("10001020"));
    EXPECT_EQ(LastKtamCode, QStringLiteral("10001010"));
    EXPECT_TRUE(list.lines.isEmpty());
    answer("ktam.select", "None");
    EXPECT_FALSE(SelectKtam(QString(), QString(), &list, QDateTime()));
}

TEST_F(NsiPython, SelectKtamByParamsDatesTheDialogByDatOrNow)
{
    answer("ktam.select", "{'CODE': '10001020', 'DBEGIN': datetime.date(2010, 1, 1)}");
    TFieldLines list;
    // The date travels through Python and back; the spare second keeps the comparison below true
    // if a fraction of a second is lost on the way.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(
        SelectKtamByParams(QStringLiteral("т"), {QStringLiteral("CODE=100"), QStringLiteral("DAT=")}, &list));
    // The DAT parameter was empty, so the current moment has to stand in for it.
    const QDateTime passed = lastCall("kw['filter_date']").toDateTime();
    EXPECT_TRUE(passed >= before && passed <= QDateTime::currentDateTime()) << "now, the time of day too";
    EXPECT_EQ(lastCall("kw['init']['CODE']").toString(), QStringLiteral("100"));
    EXPECT_EQ(LastKtamCode, QStringLiteral("10001020"));

    ASSERT_TRUE(SelectKtamByParams(QString(), {QStringLiteral("DAT=05.03.2021")}, &list));
    // A DAT without a time means the start of that day.
    EXPECT_EQ(lastCall("kw['filter_date']").toDateTime(), QDateTime(QDate(2021, 3, 5), QTime(0, 0)));

    // The text 32.13.2021 has neither a possible day nor a possible month. The error has to come
    // before the script is called, which the unchanged count proves.
    const int calls = callCount();
    EXPECT_THROW(SelectKtamByParams(QString(), {QStringLiteral("DAT=32.13.2021")}, &list), EZRNError);
    EXPECT_EQ(callCount(), calls) << "no dialog on a date that is not one";
}

TEST_F(NsiPython, TheListForViewingWantsNoRowAndAnswersTrue)
{
    answer("ktam.select", "None");
    // The stub answers None, which would be a cancel in a choosing dialog; when viewing there is
    // nothing to choose, so the answer is still true.
    EXPECT_TRUE(ShowKtamList(QStringLiteral("Справочник таможенных постов"), QDateTime()));
    EXPECT_EQ(lastCall("kw['init']").toString(), QString());
    EXPECT_EQ(lastCall("kw['select_result']").toBool(), false);
    // An invalid QDateTime leaves the keyword out altogether, and the script's own default
    // applies.
    EXPECT_FALSE(lastCall("'filter_date' in kw").toBool());
}

TEST_F(NsiPython, ContainerCodeComesFromItsOwnFunction)
{
    // The small-letter key is deliberate: the code must be found whatever the case of its name.
    answer("container.select_f", "{'code': '22G1'}");
    QString code;
    ASSERT_TRUE(SelectContainerCode(code, QDateTime(QDate(2024, 1, 1), {})));
    EXPECT_EQ(code, QStringLiteral("22G1"));
    EXPECT_EQ(lastCall("kw['title']").toString(),
              QStringLiteral("Часто используемые характеристики контейнеров"));
    EXPECT_EQ(lastCall("kw['init']").toString(), QString()) << "no code, no parameters";
    // `code` is both start and result. The first call began empty and passed an empty text; this
    // one begins with the "22G1" just chosen and passes it as the CODE parameter.
    ASSERT_TRUE(SelectContainerCode(code, QDateTime()));
    EXPECT_EQ(lastCall("kw['init']").toMap(), (QVariantMap{{"CODE", QStringLiteral("22G1")}}));
    answer("container.select_f", "None");
    EXPECT_FALSE(SelectContainerCode(code, QDateTime()));
    // A cancelled dialog leaves the earlier code in place.
    EXPECT_EQ(code, QStringLiteral("22G1"));
}

TEST_F(NsiPython, TheSettingsDialogGetsTheOfficesOfTheReferenceData)
{
    // Installs process-wide routines through which the global functions below reach the reference
    // data; the end of the test removes them again.
    InstallReferenceRoutines();
    EXPECT_EQ(::GetCustomsOfficeName(QStringLiteral("10001020"), QStringLiteral("-"), QDate(2010, 1, 1)),
              QStringLiteral("Учебный пост №2"));
    answer("ktam.select", "{'CODE': '10001020', 'DBEGIN': datetime.date(2010, 1, 1)}");
    QString code, name;
    // This form returns the code and name in two outputs instead of filling a field list, so it
    // also needs the office to be found in the table.
    ASSERT_TRUE(::SelectKtam(QStringLiteral("Выберите пост"), QString(), QDate(2024, 1, 1), &code, &name));
    EXPECT_EQ(code, QStringLiteral("10001020"));
    EXPECT_EQ(name, QStringLiteral("Учебный пост №2"));
    // a row that is no office chooses nothing here
    answer("ktam.select", "{}");
    EXPECT_FALSE(::SelectKtam(QString(), QString(), QDate(2024, 1, 1), &code, &name));
    // Left installed, the routines would be called by later tests, after this fixture has closed
    // its tables.
    SetCustomsOfficeNameRoutine(nullptr);
    SetSelectKtamRoutine(nullptr);
    SetShippedDatabaseSource(nullptr);
}

namespace {

// The shipped package over the teaching offices of the shipped reference
// database: post 10001010 has an old row ending 2019-12-31 and a renamed one
// from 2020-01-01; post 10001020 opens on 2010-01-01.
class NsiShippedScripts : public TNsiHost
{
protected:
    void SetUp() override
    {
        TNsiHost::SetUp();
        // The test run has to pass the program's directory in this variable, because the shipped
        // scripts are taken from its plib folder.
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        ASSERT_FALSE(bin.isEmpty());
        ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
        // Scripts call back into the host, for example through decldesk.choose_nsi_row, so the
        // host functions are registered before a test imports a script.
        RegisterStartupHostFunctions();
        RegisterNsiChooserFunctions();
        m_plib = bin + QStringLiteral("/plib");
        // The reset drops gtd modules left by other tests, such as the stubs of NsiPython, so that
        // the next import reads the shipped package.
        RunScriptTextOrThrow(QStringLiteral("import sys\nsys.path.insert(0, '%1')\n").arg(m_plib) + kReset);
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            auto *form = qobject_cast<TfmCodeName *>(dialog);
            TDataSet *data = form->DataSet();
            // Has to be read before the loop below, which moves the cursor away from the row where
            // the window opened.
            openedAt = data->FieldByName(form->GetCodeField())->AsString();
            offered.clear();
            // Walks the same data set that the window shows, so `offered` lists the rows a user
            // would see after filtering.
            for (data->First(); !data->Eof(); data->Next())
                offered << data->FieldByName(form->GetCodeField())->AsString() + u' ' +
                               data->FieldByName(form->GetNameField())->AsString();
            // Locate does two jobs: it tells whether the code is offered, and it moves the cursor
            // to that row, which an accepted window then answers. An empty `choose`, or a code
            // that was filtered out, becomes a cancel.
            if (choose.isEmpty() || !data->Locate(form->GetCodeField(), QVariantList{choose}))
                return int(QDialog::Rejected);
            return int(QDialog::Accepted);
        };
    }
    void TearDown() override
    {
        ReferenceDialogRunner() = nullptr;
        NsiScriptPickers() = {};
        // Needs no import of sys because the script run in SetUp left the name in the shared
        // namespace.
        RunScriptTextOrThrow(QStringLiteral("sys.path.remove('%1')\n").arg(m_plib) + kReset);
        TNsiHost::TearDown();
    }
    // Calls the script function directly and not through the host's dialog class, so a test sees
    // the whole row and not just the code and begin date.
    QVariantMap selectKtam(const QString &init, const QDateTime &date)
    {
        return TPyObject::import(QStringLiteral("gtd.nsi.ktam"))
            .attr(QStringLiteral("select"))
            .callKeywords({{QStringLiteral("init"), init}, {QStringLiteral("filter_date"), date}})
            .toVariant()
            .toMap();
    }

    const QString kReset = QStringLiteral("for k in [k for k in sys.modules if k.split('.')[0] == 'gtd']:\n"
                                          "    del sys.modules[k]\n");
    QString m_plib;
    QString choose;   // the code the user picks; empty: cancel
    QString openedAt; // the code the window opened at
    QStringList offered;
};

TEST_F(NsiShippedScripts, KtamOffersOnlyTheOfficesValidOnTheDate)
{
    // The dates sit at the edges of the data: before post 10001020 opens, on the last day of the
    // old row of 10001010, and on the first day of the renamed one.
    const struct
    {
        QDate date;
        QStringList offered;
    } cases[] = {
        {QDate(2005, 6, 1),
         {"10000000 ФТС России (учебная запись)", "10001000 Учебная таможня", "10001010 Учебный пост №1"}},
        {QDate(2019, 12, 31),
         {"10000000 ФТС России (учебная запись)", "10001000 Учебная таможня", "10001010 Учебный пост №1",
          "10001020 Учебный пост №2"}},
        {QDate(2020, 1, 1),
         {"10000000 ФТС России (учебная запись)", "10001000 Учебная таможня",
          "10001010 Учебный пост №1 (переименован)", "10001020 Учебный пост №2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        // `choose` is empty, so the window is cancelled once its rows are recorded; the returned
        // map is of no interest here.
        selectKtam(QString(), c.date.startOfDay());
        EXPECT_EQ(offered, c.offered);
    }
    EXPECT_FALSE(dm.Ktam->Filtered()) << "the shared table's filter is restored";
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
}

TEST_F(NsiShippedScripts, KtamAnswersTheChosenRowWholeAndTheHostKeepsCodeAndBegin)
{
    choose = QStringLiteral("10001010");
    const QVariantMap row =
        selectKtam(QStringLiteral("10001010"), QDateTime(QDate(2021, 3, 1), QTime(9, 30)));
    EXPECT_EQ(openedAt, QStringLiteral("10001010"));
    EXPECT_EQ(row.value(QStringLiteral("NAMT")).toString(), QStringLiteral("Учебный пост №1 (переименован)"));
    QStringList fields;
    // Reads the expected names from the table itself, so the check still holds when the table
    // gains a column.
    for (int i = 0; i < dm.Ktam->FieldCount(); ++i)
        fields << dm.Ktam->Fields(i)->FieldName();
    QStringList keys = row.keys();
    // The table gives its fields in column order, so both lists are sorted before they are
    // compared.
    fields.sort();
    keys.sort();
    EXPECT_EQ(keys, fields);
    EXPECT_FALSE(row.value(QStringLiteral("DATAS")).isValid()) << "an empty field answers None";

    QString code = QStringLiteral("10001010");
    QDateTime date(QDate(2021, 3, 1), QTime(9, 30));
    // `date` goes in as the moment to filter by and comes back as the begin date of the chosen
    // row, so 2021-03-01 turns into 2020-01-01. A code can have several rows, and the begin date
    // tells them apart.
    ASSERT_TRUE(SelectKtamViaScript(QStringLiteral("Выбор таможни"), code, date));
    EXPECT_EQ(code, QStringLiteral("10001010"));
    EXPECT_EQ(date.date(), QDate(2020, 1, 1));
}

TEST_F(NsiShippedScripts, ACancelAnswersNoneAndChoosesNothing)
{
    // The result stays a Python object here, because None and an empty dict must be told apart: an
    // empty dict would count as a choice without values.
    const TPyObject result = TPyObject::import(QStringLiteral("gtd.nsi.ktam"))
                                 .attr(QStringLiteral("select"))
                                 .callKeywords({{QStringLiteral("init"), QStringLiteral("10001000")}});
    EXPECT_TRUE(result.isNone());
    TFieldLines list;
    EXPECT_FALSE(SelectKtam(QStringLiteral("Выбор таможни"), QString(), &list, QDateTime::currentDateTime()));
    EXPECT_EQ(openedAt, QStringLiteral("10000000")) << "a blank start opens at the first office";
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
}

// Kind 5057 of the selection service runs the shipped container script.
TEST_F(NsiShippedScripts, TheContainerKindChoosesThroughTheScript)
{
    // the rows stay in memory: the reference database is the whole run's
    TcdsTable *table = dm.Table(QStringLiteral("container_f"));
    ASSERT_NE(table, nullptr);
    table->Close();
    // The mode is switched while the table is closed, here and again at the end. The rows appended
    // below then wait in the cache and do not reach the database file.
    table->SetCachedUpdates(true);
    table->Open();
    const struct
    {
        const char *code, *begin, *end, *name;
    } rows[] = {{"20G0", "01.01.2000", "31.12.2010", "старый"},
                {"22G1", "01.01.2000", "", "двадцатифутовый"}};
    for (const auto &r : rows) {
        table->Append();
        table->FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromUtf8(r.code));
        table->FieldByName(QStringLiteral("DBEGIN"))->SetAsString(QString::fromUtf8(r.begin));
        // A row without an end leaves DEND unset and stays valid. Of the two rows, 20G0 ended in
        // 2010 and must not be offered on 2024-01-01, while 22G1 must.
        if (*r.end)
            table->FieldByName(QStringLiteral("DEND"))->SetAsString(QString::fromUtf8(r.end));
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(r.name));
        table->Post();
    }
    InstallNsiScriptPickers();
    choose = QStringLiteral("22G1");
    QString code = QStringLiteral("22G1");
    // The start code equals the code to choose, so `openedAt` below is what shows that the window
    // really opened at it.
    ASSERT_TRUE(NsiScriptPickers().Container(QDate(2024, 1, 1), &code));
    EXPECT_EQ(code, QStringLiteral("22G1"));
    EXPECT_EQ(offered, QStringList{QStringLiteral("22G1 двадцатифутовый")});
    EXPECT_EQ(openedAt, QStringLiteral("22G1"));
    // Closing drops the cached rows, which were not applied, and the next line returns the table
    // to its usual mode for other tests.
    table->Close();
    table->SetCachedUpdates(false);
}

// Kind 2009 chooses among the graph-44 document kinds through the general chooser.
TEST_F(NsiShippedScripts, TheDocumentKindChoosesCodeAndName)
{
    InstallNsiScriptPickers();
    choose = QStringLiteral("00011");
    QString code, name;
    ASSERT_TRUE(NsiScriptPickers().DocumentKind(QStringLiteral("Классификатор видов документов и сведений"),
                                                QStringLiteral("00011"), &code, &name));
    EXPECT_EQ(openedAt, QStringLiteral("00011"));
    EXPECT_EQ(code, QStringLiteral("00011"));
    EXPECT_EQ(name, QStringLiteral("Документ вида 00011 (учебная запись)"));
    // With no code to pick the runner cancels, and the picker has to pass that on as false without
    // showing a message.
    choose.clear();
    EXPECT_FALSE(NsiScriptPickers().DocumentKind(QString(), QString(), &code, &name));
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
}

TEST_F(NsiShippedScripts, ABadTableIsToldAndChoosesNothing)
{
    TZRNNSIPython any; // the base names no table
    // Through Execute the script's error becomes a message and a false answer.
    EXPECT_FALSE(any.Execute(QString(), QStringLiteral("Выбор"), nullptr, true, QDateTime()));
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().value(0).contains(QStringLiteral("Не указан справочник для выбора «Выбор».")))
        << answers.texts().value(0).toStdString();
    // Called straight from a script, the same function raises a Python error for an unknown table
    // name, and that error reaches the C++ caller.
    EXPECT_THROW(RunScriptTextOrThrow(QStringLiteral("import decldesk\ndecldesk.choose_nsi_row('NoSuch')\n")),
                 EPythonError);
    EXPECT_TRUE(offered.isEmpty()) << "no window opened";
}

} // namespace
