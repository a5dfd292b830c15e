// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/intf/zrn_fields.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "platform/db/field.h"
#include "services/dbmanager/dbmanager.h"
#include "services/tests/pyhosttestsupport.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QScopeGuard>

namespace {

// Collects the table names passed to AddChangedTable, so that the refresh test can see which
// change was announced after it hands this object to the server as an interface provider.
class TPyDbmChangedTables final : public TInterfacedObject<IChangedTables>
{
public:
    HRESULT AddChangedTable(const QString &table) override
    {
        // Names are kept in order of arrival and repeats are not dropped, so a table announced
        // twice would show up as two entries.
        names.append(table);
        return S_OK;
    }
    QStringList names;
};

// Gives the tests below a server with two tables registered under one SQLite database, the script
// module bound to dbm, and a script list, seen, that collects fired events. The tests drive the
// C++ side through script expressions and compare what comes back as QVariant values.
class PyDbManager : public PyHostTest
{
protected:
    void SetUp() override
    {
        // The base goes first: the lines below already use m_config, m_wp and m_server, which this
        // class does not set up itself.
        PyHostTest::SetUp();
        m_config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                              m_wp.path(QStringLiteral("data.db3")));
        ASSERT_EQ(m_server->CreateModule(CLSID_DBManager, m_module.put()), S_OK);
        ASSERT_TRUE(Supports(static_cast<IZRNServer *>(m_server.get()), m_tables));
        RegisterDriverModules(m_server.get());
        // The order here fixes the indexes the tests rely on: EDIZM becomes 0 and VALUTA becomes
        // 1.
        for (const char *name : {"EDIZM", "VALUTA"}) {
            auto t = std::make_unique<TcdsTable>();
            // Registered in lower case on purpose for the checks below: update events and addtable
            // give the name as "edizm", while tablelist_get_dataset reports TABLENAME as "VALUTA".
            t->TableName = QString::fromLatin1(name).toLower();
            t->Fullname = QStringLiteral("Таблица ") + QString::fromLatin1(name);
            t->AddField<TZRNAutoincField>(QStringLiteral("ID"));
            auto *kod = t->AddField<TStringField>(QStringLiteral("KOD"), 3);
            kod->SetRequired(true);
            kod->SetDisplayLabel(QStringLiteral("Код"));
            t->AddField<TStringField>(QStringLiteral("NAME"), 40);
            // Three kinds of line: a single-field key, a two-field index, and a "/t" line holding
            // defaults. InitDbStructDescribesTheTables expects just the second to reach addindex;
            // "/tKOD=796;NAME" shows up in the field descriptions instead.
            t->SetIndexes(
                {QStringLiteral("ID"), QStringLiteral("KOD;NAME"), QStringLiteral("/tKOD=796;NAME")});
            t->UpdateType = umAppend;
            ASSERT_EQ(m_tables->RegisterTable(QStringLiteral("Данные"), t->DatasetIntf()), S_OK);
            // Moving the unique_ptr leaves the table object at the same address, so the interface
            // registered a line earlier stays valid.
            m_defs.push_back(std::move(t));
        }
        // The event function is replaced inside gtd.events itself, so callers that look it up
        // there reach _record. It joins name and text with a space, as in "UPDATE_TABLE edizm",
        // and drops value and data.
        RunScriptTextOrThrow(QStringLiteral("import zrndbmanager as dbm\n"
                                            "import gtd.events\n"
                                            "seen = []\n"
                                            "def _record(name, text, value=None, data=None):\n"
                                            "    seen.append(name + ' ' + text)\n"
                                            "gtd.events.fire_event_str = _record\n"));
    }
    void TearDown() override
    {
        // The interpreter outlives the test, so the replaced function would leak into later ones.
        // Reloading runs the module's source again in the same module object and rebinds
        // fire_event_str.
        RunScriptTextOrThrow(QStringLiteral("import importlib\nimportlib.reload(gtd.events)"));
        PyHostTest::TearDown();
        // The registered tables' interfaces count no references: the server goes first.
        m_tables = nullptr;
        m_module = nullptr;
        m_server = nullptr;
    }

    ComPtr<IZRNModule> m_module;
    ComPtr<ITableList> m_tables;
    // Owns the tables that the server knows by interface. It is destroyed with the fixture, after
    // TearDown has let go of m_server; clearing it earlier would leave the server with dangling
    // interfaces.
    std::vector<std::unique_ptr<TcdsTable>> m_defs;
};

TEST_F(PyDbManager, ListsDatabasesDriversAndConfiguration)
{
    // Has to come before set_typebyname below, which brings a second name, 'Архив', into the
    // configuration.
    EXPECT_EQ(eval(QStringLiteral("dbm.get_dbname_list()")), QVariantList{QStringLiteral("Данные")});
    EXPECT_EQ(eval(QStringLiteral("dbm.get_drivertype_list()['POSTGRES']")),
              QStringLiteral("Работа с серверами Postgres SQL"));
    EXPECT_EQ(eval(QStringLiteral("dbm.get_typebyname('Данные')")), QStringLiteral("SQLITE"));
    RunScriptTextOrThrow(QStringLiteral("dbm.set_typebyname('Архив', 'BDE')"));
    EXPECT_EQ(eval(QStringLiteral("dbm.get_typebyname('Архив')")), QStringLiteral("BDE"));
    EXPECT_EQ(eval(QStringLiteral("dbm.get_config('Данные', 'nokey', 'def')")), QStringLiteral("def"));
    // Written as a number, read back on the next line as the text "5433": the configuration does
    // not keep the value's type. The empty QVariant stands for Python's None.
    EXPECT_EQ(eval(QStringLiteral("dbm.set_config('Данные', 'pg.port', 5433)")), QVariant());
    EXPECT_EQ(eval(QStringLiteral("dbm.get_config('Данные', 'pg.port', '')")), QStringLiteral("5433"));
    EXPECT_EQ(eval(QStringLiteral("dbm.get_dbname_list.__doc__")),
              QStringLiteral("get_dbname_list()->returns list of all dbnames, registred in system"));
}

TEST_F(PyDbManager, WalksTheTableList)
{
    EXPECT_EQ(eval(QStringLiteral("dbm.tablelist_get_table_count('Данные')")), 2);
    EXPECT_EQ(eval(QStringLiteral("dbm.tablelist_get_first_index('Данные')")), 0);
    EXPECT_EQ(eval(QStringLiteral("dbm.tablelist_get_next_index('Данные', 0)")), 1);
    // Index 1 is the last of the two tables, so -1 marks the end of the walk.
    EXPECT_EQ(eval(QStringLiteral("dbm.tablelist_get_next_index('Данные', 1)")), -1);
    EXPECT_EQ(eval(QStringLiteral("dbm.tablelist_get_table_index('', 'VALUTA')")), 1);
    const QVariantMap d = eval(QStringLiteral("dbm.tablelist_get_dataset(1)")).toMap();
    EXPECT_EQ(d.value(QStringLiteral("TABLENAME")), QStringLiteral("VALUTA"));
    EXPECT_EQ(d.value(QStringLiteral("FULLNAME")), QStringLiteral("Таблица VALUTA"));
    EXPECT_EQ(d.value(QStringLiteral("UPDATETYPE")), int(umAppend));
    EXPECT_EQ(d.value(QStringLiteral("DBNAME")), QStringLiteral("Данные"));
    EXPECT_EQ(eval(QStringLiteral("dbm.tablelist_get_dataset(7)")), QVariant()) << "beyond the list: None";
    // Renames the database of VALUTA alone. It stands after the count and walk checks because they
    // expect both tables under 'Данные'.
    RunScriptTextOrThrow(QStringLiteral("dbm.tablelist_set_databasename(1, 'Справочники')"));
    EXPECT_EQ(eval(QStringLiteral("dbm.tablelist_get_databasename(1)")), QStringLiteral("Справочники"));
    EXPECT_EQ(errorOf(QStringLiteral("dbm.tablelist_get_dataset('x')")), QStringLiteral("TypeError"));
}

TEST_F(PyDbManager, UpdateRunsTheTablesTheScriptSelects)
{
    EXPECT_EQ(eval(QStringLiteral("dbm.update('Данные', 1)")), true);
    EXPECT_TRUE(eval(QStringLiteral("'UPDATE_TABLE edizm' in seen")).toBool());
    EXPECT_TRUE(eval(QStringLiteral("'UPDATE_TABLE valuta' in seen")).toBool());

    // A selection that picks nothing: zero tables, and False for any index. The list seen is
    // cleared because the first update's events would otherwise satisfy or spoil the checks below.
    RunScriptTextOrThrow(QStringLiteral("class Pick:\n"
                                        "    def get_table_count(self): return 0\n"
                                        "    def selected(self, index): return False\n"
                                        "seen.clear()\n"));
    EXPECT_EQ(eval(QStringLiteral("dbm.update('Данные', 1, Pick())")), true);
    EXPECT_FALSE(eval(QStringLiteral("any(s.startswith('UPDATE_TABLE ') for s in seen)")).toBool());
    // The before and after events are expected even when no table was selected.
    EXPECT_TRUE(eval(QStringLiteral("'BEFORE_UPDATE_DATABASE Данные' in seen")).toBool());
    EXPECT_TRUE(eval(QStringLiteral("'AFTER_UPDATE_DATABASE Данные' in seen")).toBool());
    EXPECT_FALSE(eval(QStringLiteral("'UPDATE_DATABASE Данные' in seen")).toBool())
        << "a given table list leaves out the whole-database event";
}

TEST_F(PyDbManager, InitDbStructDescribesTheTables)
{
    // Recorders for the calls init_db_struct makes. addtable must return the new T, since the
    // indexes and fields are then added to that object.
    RunScriptTextOrThrow(QStringLiteral("class T:\n"
                                        "    def __init__(self): self.indexes = []; self.fields = []\n"
                                        "    def addindex(self, names): self.indexes.append(names)\n"
                                        "    def addfield(self, *a): self.fields.append(a)\n"
                                        "class S:\n"
                                        "    def __init__(self): self.tables = {}\n"
                                        "    def addtable(self, name, full):\n"
                                        "        self.tables[name] = T(); return self.tables[name]\n"
                                        "s = S()\n"));
    EXPECT_EQ(eval(QStringLiteral("dbm.init_db_struct(s, 'Данные')")), true);
    // Sorted, so the check does not depend on the order in which tables are described.
    EXPECT_EQ(eval(QStringLiteral("sorted(s.tables)")),
              (QVariantList{QStringLiteral("edizm"), QStringLiteral("valuta")}));
    const QVariantList kodName{QStringLiteral("KOD"), QStringLiteral("NAME")};
    EXPECT_EQ(eval(QStringLiteral("s.tables['edizm'].indexes")), QVariantList{QVariant(kodName)});
    // ID was given no display label, so its field name appears in the label's place. It is not
    // named in the "/t" line, hence the closing False and empty default.
    EXPECT_EQ(eval(QStringLiteral("s.tables['edizm'].fields[0]")),
              (QVariantList{QStringLiteral("ID"), QVariant(), 14, false, QStringLiteral("ID"), true, 0, false,
                            QString()}));
    // Traced from SetUp: SetRequired(true) gives the fourth value, the label "Код" the fifth, the
    // length 3 the seventh, and "KOD=796" the last two, True and "796".
    EXPECT_EQ(eval(QStringLiteral("s.tables['edizm'].fields[1]")),
              (QVariantList{QStringLiteral("KOD"), QVariant(), int(ftString), true, QStringLiteral("Код"),
                            false, 3, true, QStringLiteral("796")}));
    EXPECT_EQ(eval(QStringLiteral("s.tables['edizm'].fields[2][7:]")), (QVariantList{true, QString()}))
        << "a bare name in the defaults line has a default without text";
}

TEST_F(PyDbManager, RefreshNamesTheProviderAndNotesTheTable)
{
    auto changed = MakeCom<TPyDbmChangedTables>();
    m_server->AddInterfaceProvider(static_cast<IChangedTables *>(changed.get()));
    EXPECT_EQ(eval(QStringLiteral("dbm.refresh('Данные', 'edizm')")), false) << "nothing published yet";
    // The table is announced once even though refresh returned False.
    EXPECT_EQ(changed->names, QStringList{QStringLiteral("edizm")});
    EXPECT_EQ(eval(QStringLiteral("dbm.closetables()")), QVariant());
}

// The host's database settings called gtd.db.dbconfig, a module the script
// package did not have: "No module named 'gtd.db'".
TEST_F(PyDbManager, ScriptsReachTheDatabasesThroughGtdDb)
{
    // Must exist before dbconfig_show runs, as it answers the dialog and keeps its text for the
    // checks at the end.
    TDialogAnswers answers;
    // the interpreter outlives the test: other tests put their own gtd.db in place
    const auto forget = qScopeGuard([] {
        // Importing a submodule also binds it as an attribute of its package, so clearing
        // sys.modules alone would leave the old gtd.db reachable through gtd. The guard runs even
        // when an ASSERT leaves the test early.
        RunScriptTextOrThrow(QStringLiteral("import sys, gtd\n"
                                            "for _n in ('gtd.db.dbconfig', 'gtd.db'):\n"
                                            "    sys.modules.pop(_n, None)\n"
                                            "if hasattr(gtd, 'db'):\n"
                                            "    del gtd.db\n"));
    });
    // The update creates the tables in the database file; the insert below needs edizm to be
    // there, so a failure stops the test.
    ASSERT_EQ(eval(QStringLiteral("dbm.update('Данные', 1)")), true);
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.db\n"
                       "c = gtd.db.connect('Данные')\n"
                       "c.execute(\"insert into edizm (KOD, NAME) values (?, ?)\", ('796', 'штука'))\n"
                       "c.commit()\n"
                       "rows = c.execute('select KOD, NAME from edizm').fetchall()\n"
                       "c.close()\n"));
    EXPECT_EQ(eval(QStringLiteral("rows")),
              QVariantList{QVariant(QVariantList{QStringLiteral("796"), QStringLiteral("штука")})});
    // The same file opened read-only must refuse the delete with SQLite's own error, not a
    // configuration error.
    EXPECT_EQ(errorOf(QStringLiteral("gtd.db.connect('Данные', readonly=True).execute('delete from edizm')")),
              QStringLiteral("OperationalError"));
    EXPECT_EQ(errorOf(QStringLiteral("gtd.db.connect('Нет такой')")), QStringLiteral("DatabaseConfigError"))
        << "no file configured: nothing is made somewhere";
    RunScriptTextOrThrow(QStringLiteral("dbm.set_typebyname('Архив', 'BDE')"));
    EXPECT_EQ(errorOf(QStringLiteral("gtd.db.connect('Архив')")), QStringLiteral("DatabaseConfigError"));

    // __import__ with a dotted name returns the top package, gtd, so the path walks down again
    // through db.dbconfig to the function.
    EXPECT_EQ(eval(QStringLiteral("__import__('gtd.db.dbconfig').db.dbconfig.dbconfig_show()")), true);
    // Fatal on purpose: first() below must not be called on an empty list.
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("«Данные»: SQLITE, ") +
                                                 m_wp.path(QStringLiteral("data.db3"))))
        << answers.texts().first().toStdString();
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("не сделано")))
        << "says plainly what is missing";
}

} // namespace
