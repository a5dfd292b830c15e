// SPDX-License-Identifier: GPL-3.0-or-later
// Selection from a dictionary through the scripts' dispatchers: the order of
// the dispatchers, the article handlers, the record written back under the
// field settings, and the multi-table results' modes.
#include "exchange/scripts/nsiselect.h"
#include "exchange/scripts/scripthost.h"
#include "exchange/tests/xmlload_fixture.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/clientdataset.h"
#include "services/modules/moduleinfo.h"

namespace {

// Registering an instance is what turns IsArticleModuleEnabled() true in the tests below; the name
// it reports is all it overrides.
class TArticleInfo : public TModuleInfo
{
protected:
    QString InfoName() override { return QStringLiteral("ARTICLE"); }
};

// Shares one declaration with two goods items and one set of script globals between the helpers. A
// test registers dispatchers through dispatcher() or raw script text, runs select() on the current
// goods item, then checks the record with goods() and the Python side with repr().
class NsiSelect : public ::testing::Test, public TXmlLoadWorkplace
{
protected:
    NsiSelect()
    {
        // The host functions go in before any script text runs, since the scripts import _system
        // and register their dispatchers through it.
        RegisterScriptHostFunctions();
        // These names stay in the script globals, so later snippets use them without importing
        // again. Assigning new lists here gives each test empty _asked and _got, whatever an
        // earlier test noted.
        RunScriptTextOrThrow(QStringLiteral("import _system\n"
                                            "from gtd.nsi.selector import multitable_result, MODE_APPEND, "
                                            "MODE_REPLACE\n"
                                            "_asked = []\n"
                                            "_got = []\n"));
        declare(m_nd, {{QStringLiteral("TYP_DCL"), 1}}, 2);
        // select() passes this dataset as it stands, so the current record decides what a handler
        // receives and where its values land: ND equal to m_nd and G32 equal to 1.
        m.Doblist->First(); // goods item 1
    }
    ~NsiSelect() override
    {
        // Dispatchers are kept outside the fixture. Left registered, they would be asked ahead of
        // the next test's own, and the check for a count of 0 at the start would fail.
        ReleaseNsiDispatchers();
        Tdm::SetDataImportProcs({});
    }

    // Registers a dispatcher answering `answer` (a Python expression over
    // table, field, control) and noting its calls as (name, table, field, control).
    static void dispatcher(const char *name, const char *answer)
    {
        // Both markers are filled by one arg() call, so a percent sign inside the name or answer
        // is not substituted again. The answer is evaluated at each call, after the call is noted.
        // Redefining _d for the next dispatcher does not disturb those already registered, because
        // the registration received the function object, not its name.
        RunScriptTextOrThrow(QStringLiteral("def _d(t, f, c):\n"
                                            "    _asked.append(('%1', t, f, c))\n"
                                            "    return %2\n"
                                            "_system.register_nsi(_d)\n")
                                 .arg(QLatin1String(name), QString::fromUtf8(answer)));
    }
    // Comparing the Python repr checks types as well as values: the number 1 and the text '1' give
    // different strings.
    static QString repr(const QString &expression)
    {
        return EvalScriptTextOrThrow(QStringLiteral("repr(%1)").arg(expression)).toString();
    }
    // The defaults are type -1, which bypasses the field settings, and an empty finder. The extra
    // text "KIND=tnved" reaches the handler as the entry KIND of its record.
    bool select(int declType = -1, const TNsiTableFinder &finder = {},
                const QString &control = QStringLiteral("ctG33"))
    {
        return SelectFromDictionary(QStringLiteral("Doblist"), control, declType, m.Doblist,
                                    m.Doblist->FieldByName(QStringLiteral("G33")), false, finder,
                                    {QStringLiteral("KIND=tnved")});
    }
    QString goods(const char *field) const
    {
        return m.Doblist->FieldByName(QLatin1String(field))->AsString();
    }

    // A default member initializer runs before the constructor body, so declare() already sees
    // this value.
    const QString m_nd = QStringLiteral("10702020/050225/0000777");
};

// A table of lines of a goods item that the multi-table results write into.
std::unique_ptr<TClientDataSet> LinesTable(const QString &nd)
{
    auto t = std::make_unique<TClientDataSet>();
    t->setObjectName(QStringLiteral("LINES"));
    for (const char *f : {"ND", "CODE", "NAME"})
        t->FieldDefs().Add(QLatin1String(f), ftString, 40, false);
    t->FieldDefs().Add(QStringLiteral("G32"), ftInteger, 0, false);
    t->CreateDataSet();
    // The rows test each part of a key: (1, A) is the one to replace, (1, B) shares just the goods
    // item with it and (2, A) just the code. Matching on fewer fields could hit a wrong row. The
    // first element spells out std::tuple so that the list has a deducible type; the other braces
    // convert to it.
    for (const auto &[g32, code, name] :
         {std::tuple{1, "A", "old"}, {1, "B", "keep"}, {2, "A", "other item"}}) {
        t->Append();
        t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        t->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        t->FieldByName(QStringLiteral("CODE"))->SetAsString(QLatin1String(code));
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(name));
        t->Post();
    }
    return t;
}

QStringList Rows(TDataSet *t)
{
    QStringList rows;
    // The walk leaves the dataset past its last record, so a caller that needs a current record
    // must position it again.
    for (t->First(); !t->Eof(); t->Next())
        rows << QStringLiteral("%1|%2|%3")
                    .arg(t->FieldByName(QStringLiteral("G32"))->AsString(),
                         t->FieldByName(QStringLiteral("CODE"))->AsString(),
                         t->FieldByName(QStringLiteral("NAME"))->AsString());
    // Sorting makes the comparison independent of the order in which records were written.
    rows.sort();
    return rows;
}

} // namespace

TEST_F(NsiSelect, WithoutDispatchersOrFieldNothingIsSelected)
{
    EXPECT_EQ(NsiDispatcherCount(), 0);
    EXPECT_FALSE(select());
    RunScriptTextOrThrow(QStringLiteral("_system.register_nsi(lambda t, f, c: None, 'ignored text')\n"));
    EXPECT_EQ(NsiDispatcherCount(), 1) << "the text is accepted";
    // A null field answers false even though a dispatcher is registered by now.
    EXPECT_FALSE(SelectFromDictionary(QStringLiteral("Doblist"), QString(), -1, m.Doblist, nullptr, false));
    EXPECT_FALSE(select()) << "the only dispatcher serves nothing";
    static_cast<IZRNServer *>(w.server.get())->FireEvent(QStringLiteral("STOPSERVER"));
    EXPECT_EQ(NsiDispatcherCount(), 0) << "released when the server stops";
}

TEST_F(NsiSelect, DispatchersAreAskedInOrderAndAFailingOneIsSkipped)
{
    dispatcher("none", "None");
    // This one raises without adding to _asked, so the log is the only trace of its being called.
    RunScriptTextOrThrow(QStringLiteral("def _broken(t, f, c):\n    raise ValueError('broken dispatcher 7')\n"
                                        "_system.register_nsi(_broken)\n"));
    // append() returns None, so the lambda builds a pair and takes element 1: the record is noted
    // and the dict is still the answer. The dict mixes a value to write, a name expected to have
    // no field, and a None.
    dispatcher("chosen", "lambda rec: (_got.append(rec), {'G312': 'Винты', 'NOSUCH': 1, 'G35': None})[1]");
    dispatcher("late", "lambda rec: {'G312': 'never'}");
    m.Doblist->Edit();
    // G35 needs a value beforehand, otherwise a None that cleared the field could not be told from
    // one that left it alone.
    m.Doblist->FieldByName(QStringLiteral("G35"))->SetAsFloat(12.5);
    m.Doblist->Post();
    const auto logged = [] {
        QFile log(GetLogFileName());
        return log.open(QIODevice::ReadOnly)
                   ? QString::fromLatin1(log.readAll()).count(QStringLiteral("broken dispatcher 7"))
                   : 0;
    };
    // The log may already hold this text from earlier runs, so only the growth counts. A file that
    // cannot be opened counts as 0.
    const qsizetype before = logged();
    // The second round separates "logged once" from "logged at each call": the dispatcher would
    // fail twice, but the count may grow by 1 only.
    for (int round = 0; round < 2; ++round)
        EXPECT_TRUE(select());
    EXPECT_EQ(logged() - before, 1) << "the failing dispatcher is logged once";
    EXPECT_EQ(repr(QStringLiteral("_asked[:2]")),
              QStringLiteral("[('none', 'Doblist', 'G33', 'ctG33'), ('chosen', 'Doblist', 'G33', 'ctG33')]"));
    EXPECT_EQ(repr(QStringLiteral("[a[0] for a in _asked]")),
              QStringLiteral("['none', 'chosen', 'none', 'chosen']"))
        << "the failing dispatcher is skipped, the later one never asked";
    EXPECT_EQ(goods("G312"), QStringLiteral("Винты"));
    EXPECT_EQ(goods("G35"), QStringLiteral("12.5")) << "None leaves the field";
    EXPECT_EQ(m.Doblist->State(), dsBrowse) << "posted";
    // the record as the handler got it: upper-case names with values, then the extra texts
    EXPECT_EQ(repr(QStringLiteral("(_got[0]['ND'], _got[0]['G32'], _got[0]['G35'], _got[0]['KIND'])")),
              QStringLiteral("('%1', 1, 12.5, 'tnved')").arg(m_nd));
}

TEST_F(NsiSelect, AnArticleHandlerServesOnlyWhileTheModuleIsEnabled)
{
    // The handler is defined in the test's own script, so its __module__ is overwritten to make it
    // pass for one from the article module.
    RunScriptTextOrThrow(QStringLiteral("def _article(rec):\n    return {'G312': 'из артикула'}\n"
                                        "_article.__module__ = 'gtd.modules.article.articledecl'\n"));
    dispatcher("article", "_article");
    dispatcher("plain", "lambda rec: {'G312': 'из справочника'}");
    EXPECT_FALSE(IsArticleModuleEnabled());
    // The article dispatcher is asked first and does return a handler, yet while the module is
    // disabled the selection moves on to the plain one.
    EXPECT_TRUE(select());
    EXPECT_EQ(goods("G312"), QStringLiteral("из справочника"));

    const ComPtr<TArticleInfo> info = MakeCom<TArticleInfo>();
    ModuleInfoRegistry()->RegisterInfo(info.get());
    // Declared after info, so it runs before info is released and the registry does not keep a
    // pointer to a destroyed object.
    const auto drop = qScopeGuard([&] { ModuleInfoRegistry()->UnregisterInfo(info.get()); });
    // The host may already offer the registry, so the provider is added only when the service
    // cannot be found.
    if (!HostService<IModuleInfoRegistry>())
        static_cast<IZRNServer *>(w.server.get())->AddInterfaceProvider(ModuleInfoRegistry());
    ASSERT_TRUE(IsArticleModuleEnabled());
    EXPECT_TRUE(select());
    EXPECT_EQ(goods("G312"), QStringLiteral("из артикула"));
}

// None means different things at the two levels: from a dispatcher it passes the question to the
// next one, from a handler it ends the selection with true and nothing written.
TEST_F(NsiSelect, AHandlerAnsweringNoneStillAnswersTrue)
{
    dispatcher("quiet", "lambda rec: None");
    const QString before = goods("G312");
    EXPECT_TRUE(select());
    EXPECT_EQ(goods("G312"), before);
}

TEST_F(NsiSelect, OnlyAutoFilledFieldsAreWrittenUnlessTheTypeIsMinusOne)
{
    constexpr int type = 100001;
    m.Fields->Open();
    m.Fields->Append();
    m.Fields->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(type);
    // The setting is keyed by the control and the target field together, here G312 filled from
    // ctG33. G33 gets no row of its own and is therefore still written under this type.
    m.Fields->FieldByName(QStringLiteral("FIELD"))->SetAsString(QStringLiteral("ctG33:G312"));
    m.Fields->FieldByName(QStringLiteral("FILL"))->SetAsInteger(1);
    m.Fields->Post();
    // Must follow the Post, so that the selection reads the new row and not settings cached
    // earlier.
    ClearFieldSettingsCache();
    dispatcher("values", "lambda rec: {'G312': 'Гайки', 'G33': '7318160000'}");
    EXPECT_TRUE(select(type));
    EXPECT_EQ(goods("G33"), QStringLiteral("7318160000"));
    EXPECT_NE(goods("G312"), QStringLiteral("Гайки")) << "its automatic filling is off";
    EXPECT_TRUE(select(-1));
    EXPECT_EQ(goods("G312"), QStringLiteral("Гайки"));
}

TEST_F(NsiSelect, MultiTableResultsWriteAppendAndReplace)
{
    const std::unique_ptr<TClientDataSet> lines = LinesTable(m_nd);
    auto appended = LinesTable(m_nd);
    appended->EmptyDataSet();
    appended->setObjectName(QStringLiteral("MORE"));
    // NOWHERE gets a null table and its rows are dropped without failing the selection. DOBLIST
    // gets null here too, yet its values still reach the owner's list, although that was passed as
    // "Doblist".
    const TNsiTableFinder finder = [&](const QString &name) -> TDataSet * {
        if (name == u"LINES")
            return lines.get();
        return name == u"MORE" ? appended.get() : nullptr;
    };
    // The LINES dict gives only CODE; ND and G32 come from the current goods item, so the key is
    // (m_nd, 1, A) and "1|A|old" becomes "1|A|new". In MORE the text between the two dicts is
    // skipped, leaving two appended rows.
    dispatcher("multi", "lambda rec: multitable_result({'LINES': [{'CODE': 'A', 'NAME': 'new'}], "
                        "'MORE': [{'CODE': 'X', 'NAME': 'one'}, 'no dict', {'CODE': 'Y', 'NAME': 'two'}], "
                        "'NOWHERE': [{'CODE': 'Z'}], 'DOBLIST': [{'G312': 'первым'}]})"
                        ".set_table_info('LINES', MODE_REPLACE, 'ND;G32;CODE')"
                        ".set_table_info('MORE', MODE_APPEND)");
    EXPECT_TRUE(select(-1, finder));
    EXPECT_EQ(goods("G312"), QStringLiteral("первым")) << "the owner's list, in mode 0";
    EXPECT_EQ(Rows(lines.get()), (QStringList{QStringLiteral("1|A|new"), QStringLiteral("1|B|keep"),
                                              QStringLiteral("2|A|other item")}))
        << "the record of the current declaration, goods item and CODE replaced";
    EXPECT_EQ(Rows(appended.get()), (QStringList{QStringLiteral("1|X|one"), QStringLiteral("1|Y|two")}));
    // Rows() does not show ND, so the filled-in declaration number is checked separately.
    for (appended->First(); !appended->Eof(); appended->Next())
        EXPECT_EQ(appended->FieldByName(QStringLiteral("ND"))->AsString(), m_nd);

    // without table information every table takes its first dict into its current record
    ReleaseNsiDispatchers();
    RunScriptTextOrThrow(QStringLiteral("class _NoInfo(multitable_result):\n"
                                        "    def get_table_info(self, table):\n"
                                        "        raise KeyError(table)\n"));
    dispatcher("noinfo", "lambda rec: _NoInfo({'LINES': [{'NAME': 'first'}, {'NAME': 'second'}]})");
    // Rows() left the table at its end. Going to the last record gives the write a target; the
    // count staying at 3 shows that nothing was appended for either dict.
    lines->Last();
    EXPECT_TRUE(select(-1, finder));
    EXPECT_EQ(lines->RecordCount(), 3);
    EXPECT_EQ(lines->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("first"));
}

TEST_F(NsiSelect, DictsIntoRecordsAndTheArticleCalls)
{
    // A list is not a dict, so the call answers false instead of throwing.
    EXPECT_FALSE(
        DictToDataSet(m.Doblist, EvalScriptObjectOrThrow(QStringLiteral("['G312']")), -1, false, {}));
    // Starting at -1 tells "the change event never fired" apart from a depth of 0.
    int depth = -1;
    m.Doblist->FieldByName(QStringLiteral("G312"))->OnChange = [&](TField *) { depth = NsiValuesWriting(); };
    // The hook refers to the local depth, while the dataset belongs to the fixture and outlives
    // it, so the hook is removed before depth goes out of scope.
    const auto unhook = qScopeGuard([&] { m.Doblist->FieldByName(QStringLiteral("G312"))->OnChange = {}; });
    EXPECT_TRUE(DictToDataSet(m.Doblist, EvalScriptObjectOrThrow(QStringLiteral("{'G312': 'с флагом'}")), -1,
                              true, {}));
    EXPECT_EQ(depth, 1) << "the update flag is up while the values are written";
    EXPECT_FALSE(NsiValuesWriting());
    // a value the field refuses: the error reaches the caller, the record's edit is cancelled
    EXPECT_THROW(
        DictToDataSet(m.Doblist,
                      EvalScriptObjectOrThrow(QStringLiteral("{'G312': 'не записано', 'G35': 'abc'}")), -1,
                      false, {}),
        EZRNError);
    EXPECT_EQ(m.Doblist->State(), dsBrowse);
    EXPECT_EQ(goods("G312"), QStringLiteral("с флагом"));

    // the article calls: refused while the module is not there, by-reference values back from a tuple
    int invoice = 5;
    EXPECT_FALSE(UpdateInvoiceFromArticle(invoice));
    EXPECT_FALSE(IsArticleModuleLoaded());
    EXPECT_FALSE(IsArticleListReady());
    EXPECT_FALSE(IsSpecificationArticleEnabled());
    EXPECT_FALSE(LoadSpecificationFromArticles());
    EXPECT_FALSE(UnloadSpecificationToArticles());
    // Empty modules placed in sys.modules are found by an import without any file behind them.
    // Each lambda returns a tuple whose first element is the answer and whose rest goes back into
    // the reference arguments in order: invoice 5 gives (True, 6).
    RunScriptTextOrThrow(
        QStringLiteral("import sys, types\n"
                       "for _n in ('gtd.modules.article', 'gtd.modules.article.articledecl',"
                       " 'gtd.modules.article.articlelist'):\n"
                       "    sys.modules[_n] = types.ModuleType(_n)\n"
                       "_ad = sys.modules['gtd.modules.article.articledecl']\n"
                       "_ad.UpdateInvoiceFromArticle = lambda i: (True, i + 1)\n"
                       "_ad.UpdateInvoiceItemFromArticle = lambda i, j, t: (1, i, j * 2, t + '!')\n"));
    // sys.modules is shared by the whole interpreter, so entries left behind would make the module
    // look loaded to later tests. The None default keeps pop() from raising on a missing name.
    const auto drop = qScopeGuard([] {
        RunScriptTextOrThrow(
            QStringLiteral("for _n in ('gtd.modules.article', 'gtd.modules.article.articledecl',"
                           " 'gtd.modules.article.articlelist'):\n"
                           "    sys.modules.pop(_n, None)\n"));
    });
    EXPECT_TRUE(IsArticleModuleLoaded());
    EXPECT_TRUE(IsArticleListReady());
    EXPECT_FALSE(UpdateInvoiceFromArticle(invoice)) << "loaded but not enabled";
    const ComPtr<TArticleInfo> info = MakeCom<TArticleInfo>();
    ModuleInfoRegistry()->RegisterInfo(info.get());
    const auto unregister = qScopeGuard([&] { ModuleInfoRegistry()->UnregisterInfo(info.get()); });
    if (!HostService<IModuleInfoRegistry>())
        static_cast<IZRNServer *>(w.server.get())->AddInterfaceProvider(ModuleInfoRegistry());
    EXPECT_TRUE(UpdateInvoiceFromArticle(invoice));
    EXPECT_EQ(invoice, 6);
    int item = 4;
    QString text = QStringLiteral("арт");
    // With invoice 6, item 4 and the text "арт" the lambda returns (1, 6, 8, "арт!"); the number 1
    // counts as true.
    EXPECT_TRUE(UpdateInvoiceItemFromArticle(invoice, item, text));
    EXPECT_EQ(item, 8);
    EXPECT_EQ(text, QStringLiteral("арт!"));
    // Replacing the module's attribute is enough, because the next call looks the function up
    // anew.
    RunScriptTextOrThrow(QStringLiteral("def _fails(i):\n    raise RuntimeError('нет')\n"
                                        "_ad.UpdateInvoiceFromArticle = _fails\n"));
    EXPECT_FALSE(UpdateInvoiceFromArticle(invoice)) << "an error answers false";
    EXPECT_TRUE(GetConfigInterface());
}
