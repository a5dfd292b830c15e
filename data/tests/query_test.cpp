// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/tests/dbmanager_fixture.h"
#include "platform/db/safecall.h"

namespace {

// Exercises SQL query datasets from the client side against a SQLite server that the base fixture
// hosts. SetUp creates an empty DECL table and ties decl to the server through an alias; queries
// made from decl reach the database that way. A statement then runs through Open, OpenRows or
// ExecSQL, and a failure on the server comes back as EZRNError. Each test starts with no rows, so
// the expected counts follow from its own inserts.
class TcdsQueryTest : public DbmSqliteHost
{
protected:
    // The base SetUp must run first, since it provides the sqlite and server objects used here.
    // The alias gets its database, server and GUID before any query is made from decl.
    void SetUp() override
    {
        DbmSqliteHost::SetUp();
        ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Данные"), true), S_OK);
        int rows = 0;
        ASSERT_EQ(sqlite->ExecSQL(QStringLiteral("Данные"),
                                  QStringLiteral("create table DECL (ID integer primary key, G07 text, "
                                                 "VALNUM integer)"),
                                  nullptr, false, &rows),
                  S_OK);
        alias.Databasename = QStringLiteral("Данные");
        alias.SetDatabase(static_cast<IZRNServer2 *>(server.get()));
        alias.SetServerGUID(sqlite->GetServerId());
        decl.TableName = QStringLiteral("DECL");
        decl.SetRemoteServer(&alias);
    }
    // The text is set after the query is tied to the table. Setting it also builds the parameter
    // list from the :NAME markers, so a caller can assign values straight away.
    std::unique_ptr<TcdsQuery> query(const QString &sql)
    {
        auto q = TcdsQuery::CreateFromTable(&decl);
        q->SetSQLText(sql);
        return q;
    }
    int exec(const QString &sql)
    {
        auto q = query(sql);
        return q->ExecSQL();
    }

    // Declared before decl, which is given its address, so the alias is destroyed after it.
    TZRNAlias alias;
    TcdsTable decl;
};

TEST_F(TcdsQueryTest, OpensAsANewProviderWithFieldsFromTheDriver)
{
    EXPECT_EQ(exec(QStringLiteral("insert into DECL (G07, VALNUM) values ('1', 5), ('1', 7), ('2', 9)")), 3);
    // The rows with VALNUM 5 and 7 match and the one with G07 = '2' does not. The parameter shares
    // its name with a column, and a line break stands before the where clause.
    auto q = query(QStringLiteral("select VALNUM from DECL\nwhere G07 = :G07 order by VALNUM"));
    q->ParamByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("1"));
    q->Open();
    EXPECT_TRUE(q->ProviderName().startsWith(QStringLiteral("query"))) << q->ProviderName().toStdString();
    // No field was declared on the query, so this one was made from what the driver reported.
    ASSERT_EQ(q->FieldCount(), 1);
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->Fields(0)->AsInteger(), 5);
    const QString first = q->ProviderName();
    q->Close();
    q->Open();
    EXPECT_NE(q->ProviderName(), first) << "each open makes a new provider";

    q->SetSQLText(QStringLiteral("select G07 from DECL"));
    EXPECT_FALSE(q->Active()) << "a new text closes the query";
    EXPECT_EQ(q->Params().Count(), 0);
}

TEST_F(TcdsQueryTest, ParamCheckKeepsValuesOfParametersThatStay)
{
    auto q = query(QStringLiteral("select * from DECL where G07 = :A"));
    q->ParamByName(QStringLiteral("A"))->SetAsString(QStringLiteral("x"));
    // Parameters are matched by name: A keeps its value x and the new B starts as null.
    q->SetSQLText(QStringLiteral("select * from DECL where G07 = :A and VALNUM = :B"));
    ASSERT_EQ(q->Params().Count(), 2);
    EXPECT_EQ(q->ParamByName(QStringLiteral("A"))->AsString(), QStringLiteral("x"));
    EXPECT_TRUE(q->ParamByName(QStringLiteral("B"))->IsNull());
    // An unknown name throws when the parameter is asked for, whereas SetParamInteger passes over
    // it in silence.
    EXPECT_THROW(q->ParamByName(QStringLiteral("C")), EZRNError);
    q->SetParamInteger(QStringLiteral("C"), 1); // ignored

    q->ParamCheck = false;
    q->SetSQLText(QStringLiteral("select * from DECL"));
    EXPECT_EQ(q->Params().Count(), 2) << "without ParamCheck the list stays";
}

TEST_F(TcdsQueryTest, ExecSqlAnswersRowsAffectedAndErrorsPropagate)
{
    exec(QStringLiteral("insert into DECL (G07) values ('1'), ('1')"));
    // Both inserted rows have G07 = '1', so two are affected, whether or not the value changes.
    // RowsAffected keeps the number that ExecSQL returned.
    auto q = query(QStringLiteral("update DECL set VALNUM = :V where G07 = '1'"));
    q->SetParamInteger(QStringLiteral("V"), 4);
    EXPECT_EQ(q->ExecSQL(), 2);
    EXPECT_EQ(q->RowsAffected, 2);
    EXPECT_THROW(exec(QStringLiteral("updat DECL set")), EZRNError);
    auto bad = query(QStringLiteral("select * from NOSUCH"));
    EXPECT_THROW(bad->Open(), EZRNError);

    // Without a table to take a server from, ExecSQL does nothing and answers 0; it does not
    // throw.
    TcdsQuery orphan;
    orphan.SetSQLText(QStringLiteral("delete from DECL"));
    EXPECT_EQ(orphan.ExecSQL(), 0) << "no database manager";
    EXPECT_EQ(orphan.RowsAffected, 0);
}

// With no matching rows there is no maximum and numbering starts at 1. Then the filter on '1' sees
// 5 and gives 6, while no filter sees 9 and gives 10. A field argument that holds more than a
// column name throws.
TEST_F(TcdsQueryTest, GetNextValueIsMaxPlusOne)
{
    EXPECT_EQ(TcdsQuery::GetNextValue(&decl, QStringLiteral("VALNUM"), QStringLiteral("G07 = '1'")), 1);
    exec(QStringLiteral("insert into DECL (G07, VALNUM) values ('1', 5), ('2', 9)"));
    EXPECT_EQ(TcdsQuery::GetNextValue(&decl, QStringLiteral("VALNUM"), QStringLiteral("G07 = '1'")), 6);
    EXPECT_EQ(TcdsQuery::GetNextValue(&decl, QStringLiteral("VALNUM"), QString()), 10);
    EXPECT_THROW(TcdsQuery::GetNextValue(&decl, QStringLiteral("VALNUM) from DECL; --"), QString()),
                 EZRNError);
}

// A field added before Open is kept and filled, not replaced: the pointer held by the caller stays
// valid and shows the row's value.
TEST_F(TcdsQueryTest, PersistentFieldsStay)
{
    exec(QStringLiteral("insert into DECL (G07, VALNUM) values ('1', 5)"));
    auto q = query(QStringLiteral("select G07 from DECL"));
    TField *g07 = q->AddField(QStringLiteral("G07"), ftString, 10, fkData);
    q->Open();
    ASSERT_EQ(q->FieldCount(), 1);
    EXPECT_EQ(q->Fields(0), g07);
    EXPECT_EQ(g07->AsString(), QStringLiteral("1"));
}

// The rows handed over without a provider read as those of Open: the same
// columns, types, values and nulls, for a result with rows and one without.
TEST_F(TcdsQueryTest, OpenRowsReadsWhatOpenReadsWithoutAProvider)
{
    exec(QStringLiteral("insert into DECL (G07, VALNUM) values ('1', 5), (NULL, 7), ('2', NULL)"));
    // With V = 5 the first condition keeps all three rows, including those with nulls. The second
    // asks for VALNUM above 105 and keeps none, so column types must be right without a row to
    // infer them from.
    for (const char *where : {"VALNUM >= :V or VALNUM is null", "VALNUM > :V + 100"}) {
        const QString sql = QStringLiteral("select ID, G07, VALNUM, 1.5 as F from DECL where %1 order by ID")
                                .arg(QLatin1String(where));
        auto opened = query(sql);
        auto rows = query(sql);
        for (TcdsQuery *q : {opened.get(), rows.get()})
            q->SetParamInteger(QStringLiteral("V"), 5);
        opened->Open();
        rows->OpenRows();
        EXPECT_TRUE(rows->Active());
        EXPECT_TRUE(rows->ProviderName().isEmpty()) << where;
        ASSERT_EQ(rows->FieldCount(), opened->FieldCount()) << where;
        ASSERT_EQ(rows->RecordCount(), opened->RecordCount()) << where;
        for (int i = 0; i < opened->FieldCount(); ++i) {
            EXPECT_EQ(rows->Fields(i)->FieldName(), opened->Fields(i)->FieldName());
            EXPECT_EQ(rows->Fields(i)->DataType(), opened->Fields(i)->DataType()) << where << " " << i;
        }
        // Both cursors move together. The record counts were found equal above, so testing one of
        // them for the end is enough.
        for (opened->First(), rows->First(); !opened->Eof(); opened->Next(), rows->Next())
            for (int i = 0; i < opened->FieldCount(); ++i) {
                EXPECT_EQ(rows->Fields(i)->IsNull(), opened->Fields(i)->IsNull());
                EXPECT_EQ(rows->Fields(i)->AsString(), opened->Fields(i)->AsString());
            }
        // Rows filled in locally must not be logged as inserts, or a later apply would try to send
        // them.
        EXPECT_EQ(rows->ChangeCount(), 0);
    }
    EXPECT_THROW(query(QStringLiteral("select * from NOSUCH"))->OpenRows(), EZRNError);
}

} // namespace
