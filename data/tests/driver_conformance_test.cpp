// SPDX-License-Identifier: GPL-3.0-or-later
// One suite for every SQL driver: client datasets read and write a real table
// through the driver's connection, its SQL provider and the provider server.
#include "data/drivers/pgdb.h"
#include "data/drivers/sqlitedb.h"
#include "data/drivers/sqlprovider.h"
#include "data/intf/zrn_fields.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "data/schema/schema.h"
#include "data/tests/cdsops_fakemanager.h"
#include "platform/db/clientdataset.h"
#include "platform/db/datapacket.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/db/safecall.h"
#include "platform/memory/processend.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/pgserver.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

struct SqliteBackend
{
    static constexpr bool needsPg = false;
    static std::unique_ptr<TSqlConnection> Connect(const QTemporaryDir &dir)
    {
        TSqliteOpenOptions o;
        o.create = true;
        return std::make_unique<TSqliteConnection>(dir.filePath(QStringLiteral("c.db3")), o);
    }
    static QString KeyColumn() { return QStringLiteral("ID integer primary key autoincrement"); }
};

struct PgBackend
{
    static constexpr bool needsPg = true;
    static std::unique_ptr<TSqlConnection> Connect(const QTemporaryDir &)
    {
        return std::make_unique<TPgConnection>(QMap<QString, QString>{});
    }
    static QString KeyColumn() { return QStringLiteral("ID serial primary key"); }
};

template <typename Backend> class DriverConformance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if constexpr (Backend::needsPg)
            DECLDESK_REQUIRE_PG();
        ASSERT_TRUE(dir.isValid());
        conn = Backend::Connect(dir);
        table = QStringLiteral("EDIZM_") + QUuid::createUuid().toString(QUuid::Id128).left(12).toUpper();
        conn->Execute(QStringLiteral("create table \"%1\" (%2, KOD text not null unique, NAME text, "
                                     "QTY double precision)")
                          .arg(table, Backend::KeyColumn()));
        server = MakeCom<zrn_data::TAppServer>();
        model.AddField<TZRNAutoincField>(QStringLiteral("ID"))
            ->SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
        model.AddField<TStringField>(QStringLiteral("KOD"), 10);
        model.AddField<TStringField>(QStringLiteral("NAME"), 50);
        model.AddField<TFloatField>(QStringLiteral("QTY"));
        auto prv = std::make_unique<TZRNSQLProvider>(conn.get(), table);
        prv->setObjectName(QStringLiteral("prv_T"));
        prv->SetDataSet(&model);
        server->RegisterProvider(std::move(prv));
    }
    void TearDown() override
    {
        if (conn) {
            server = nullptr;
            conn->Execute(QStringLiteral("drop table \"%1\"").arg(table));
        }
    }
    std::unique_ptr<TClientDataSet> client()
    {
        auto cds = std::make_unique<TClientDataSet>();
        cds->SetAppServer(ComPtr<IAppServer>(server.get()));
        cds->SetProviderName(QStringLiteral("prv_T"));
        cds->Open();
        return cds;
    }
    static void add(TClientDataSet &cds, const QString &kod, const QVariant &name = {})
    {
        cds.Append();
        cds.FieldByName(QStringLiteral("KOD"))->SetAsString(kod);
        cds.FieldByName(QStringLiteral("NAME"))->SetAsVariant(name);
        cds.Post();
    }
    QString scalar(const QString &sql)
    {
        QString v;
        conn->Query(sql.arg(table), {}, [&](const QVariantList &row) { v = row.value(0).toString(); });
        return v;
    }

    QTemporaryDir dir;
    std::unique_ptr<TSqlConnection> conn;
    QString table;
    ComPtr<zrn_data::TAppServer> server;
    TDataSet model;
};

struct DriverNames
{
    template <typename T> static std::string GetName(int)
    {
        return std::is_same_v<T, PgBackend> ? "Pg" : "Sqlite";
    }
};
using DriverBackends = ::testing::Types<SqliteBackend, PgBackend>;
TYPED_TEST_SUITE(DriverConformance, DriverBackends, DriverNames);

TYPED_TEST(DriverConformance, InsertsGetEngineKeysAndReadBack)
{
    auto cds = this->client();
    this->add(*cds, QStringLiteral("796"), QStringLiteral("штука"));
    this->add(*cds, QStringLiteral("166"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_EQ(cds->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
    auto again = this->client();
    EXPECT_EQ(again->RecordCount(), 2);
    ASSERT_TRUE(again->Locate(QStringLiteral("KOD"), QStringLiteral("796")));
    EXPECT_EQ(again->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("штука"));
    EXPECT_TRUE(again->Locate(QStringLiteral("KOD"), QStringLiteral("166")));
    EXPECT_TRUE(again->FieldByName(QStringLiteral("NAME"))->IsNull());
}

TYPED_TEST(DriverConformance, ATableExistsWhenItHasColumns)
{
    const QString other = this->table.toLower();
    EXPECT_TRUE(this->conn->HasTable(this->table));
    EXPECT_EQ(this->conn->HasTable(other), !this->conn->TableColumns(other).isEmpty())
        << "as its columns tell";
    EXPECT_FALSE(this->conn->HasTable(this->table + QStringLiteral("_NONE")));
    EXPECT_FALSE(this->conn->HasTable(this->table + QStringLiteral("_NONE')")));
    // (a quote in the name: SQLite's answer for a view quotes it into a statement)
    this->conn->Execute(QStringLiteral("create view \"%1_V'\" as select KOD from \"%1\"").arg(this->table));
    EXPECT_TRUE(this->conn->HasTable(this->table + QStringLiteral("_V'"))) << "a view has columns";
    this->conn->Execute(QStringLiteral("drop view \"%1_V'\"").arg(this->table));
}

// An insert may leave out the null cells of columns nothing fills, never
// those of a column with a default: a null sent stays null. Rows of every null
// pattern (more patterns than statements are made for them) store each cell
// as sent; so do the cells of a wide row (its null marks over several bytes).
TYPED_TEST(DriverConformance, InsertsStoreEveryNullAsSentWhateverTheColumnsDefault)
{
    TSqlConnection &c = *this->conn;
    const QString name = this->table + QStringLiteral("_D");
    c.Execute(
        QStringLiteral("create table \"%1\" (%2, A text, B text default 'b', C double precision, "
                       "D integer default 5, E text, F text, G text default 'g', H text, I text, J text, "
                       "K text)")
            .arg(name, TypeParam::KeyColumn()));
    constexpr int columns = 11;
    TDataSet model;
    model.AddField<TZRNAutoincField>(QStringLiteral("ID"))
        ->SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    model.AddField<TStringField>(QStringLiteral("A"), 10);
    model.AddField<TStringField>(QStringLiteral("B"), 10);
    model.AddField<TFloatField>(QStringLiteral("C"));
    model.AddField<TIntegerField>(QStringLiteral("D"));
    for (const char *wide : {"E", "F", "G", "H", "I", "J", "K"})
        model.AddField<TStringField>(QLatin1String(wide), 10);
    auto prv = std::make_unique<TZRNSQLProvider>(&c, name);
    prv->setObjectName(QStringLiteral("prv_D"));
    prv->SetDataSet(&model);
    this->server->RegisterProvider(std::move(prv));
    const auto cell = [](int row, int column) -> QVariant {
        if (column >= 4 ? (row + column) % 3 != 0 : !(row >> column & 1))
            return {};
        switch (column) {
        case 0:
            return QStringLiteral("a%1").arg(row);
        case 1:
            return QStringLiteral("x%1").arg(row);
        case 2:
            return row + 0.5;
        case 3:
            return row;
        default:
            return QStringLiteral("w%1").arg(row * 100 + column);
        }
    };
    for (const int batch : {0, 1}) { // a second apply after the statements are made
        TClientDataSet cds;
        cds.SetAppServer(ComPtr<IAppServer>(this->server.get()));
        cds.SetProviderName(QStringLiteral("prv_D"));
        cds.Open();
        for (int row = batch * 16; row < batch * 16 + 16; ++row) {
            cds.Append();
            for (int column = 0; column < columns; ++column)
                cds.Fields(column + 1)->SetAsVariant(cell(row, column));
            cds.Post();
        }
        ASSERT_EQ(cds.ApplyUpdates(0), 0);
    }
    int row = 0;
    c.Query(QStringLiteral("select A, B, C, D, E, F, G, H, I, J, K from \"%1\" order by ID").arg(name), {},
            [&](const QVariantList &values) {
                for (int column = 0; column < columns; ++column) {
                    SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(row).arg(column).toStdString());
                    const QVariant want = cell(row, column);
                    EXPECT_EQ(values.value(column).isNull(), want.isNull());
                    if (!want.isNull()) {
                        EXPECT_EQ(values.value(column).toString(), want.toString());
                    }
                }
                ++row;
            });
    EXPECT_EQ(row, 32);
    this->server->UnregisterProvider(QStringLiteral("prv_D"));
    c.Execute(QStringLiteral("drop table \"%1\"").arg(name));
}

// A table of rows the client numbers, and a client on it through a provider
// of the server.
struct TManyRowsTable
{
    TManyRowsTable(TSqlConnection &c, zrn_data::TAppServer &server, const QString &name)
        : conn(c), appServer(server), table(name)
    {
        c.Execute(QStringLiteral("create table \"%1\" (KOD varchar(10) not null primary key, NAME text, "
                                 "QTY double precision, N integer, D date)")
                      .arg(name));
        model.AddField<TStringField>(QStringLiteral("KOD"), 10)
            ->SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
        model.AddField<TStringField>(QStringLiteral("NAME"), 50);
        model.AddField<TFloatField>(QStringLiteral("QTY"));
        model.AddField<TIntegerField>(QStringLiteral("N"));
        model.AddField<TDateField>(QStringLiteral("D"));
        auto prv = std::make_unique<TZRNSQLProvider>(&c, name);
        prv->setObjectName(QStringLiteral("prv_M"));
        prv->SetDataSet(&model);
        server.RegisterProvider(std::move(prv));
        cds.SetAppServer(ComPtr<IAppServer>(&server));
        cds.SetProviderName(QStringLiteral("prv_M"));
        cds.Open();
    }
    ~TManyRowsTable()
    {
        cds.Close();
        appServer.UnregisterProvider(QStringLiteral("prv_M"));
        conn.Execute(QStringLiteral("drop table \"%1\"").arg(table));
    }
    // Row i's cells as the client sends them: one row without a name
    // among them (another statement's row between the others).
    static QVariantList Row(int i)
    {
        return {QStringLiteral("k%1").arg(i, 3, 10, QChar(u'0')),
                i == 70 ? QVariant() : QVariant(QStringLiteral("имя %1").arg(i % 7)), 0.5 + i, i % 3,
                QDate(2025, 1, 1).addDays(i % 4)};
    }
    void Add(int rows)
    {
        for (int i = 0; i < rows; ++i) {
            cds.Append();
            const QVariantList row = Row(i);
            for (int f = 0; f < row.size(); ++f)
                cds.Fields(f)->SetAsVariant(row[f]);
            cds.Post();
        }
    }
    // The rows stored, each as its cells' texts, in the given order.
    QStringList Stored(const QString &order)
    {
        QStringList rows;
        conn.Query(QStringLiteral("select KOD, NAME, QTY, N, D from \"%1\" order by %2").arg(table, order),
                   {}, [&](const QVariantList &row) {
                       QStringList cells;
                       for (int f = 0; f < row.size(); ++f) {
                           const QVariant &v = row[f];
                           const QDate date = v.typeId() == QMetaType::QDate
                                                  ? v.toDate()
                                                  : conn.Dialect().DateFromText(v.toString());
                           cells << (v.isNull() ? QStringLiteral("null")
                                     : f == 4   ? date.toString(Qt::ISODate)
                                                : v.toString());
                       }
                       rows << cells.join(u'|');
                   });
        return rows;
    }
    static QString Expected(int i)
    {
        const QVariantList row = Row(i);
        QStringList cells;
        for (int f = 0; f < row.size(); ++f)
            cells << (row[f].isNull() ? QStringLiteral("null")
                      : f == 4        ? row[f].toDate().toString(Qt::ISODate)
                                      : row[f].toString());
        return cells.join(u'|');
    }

    TSqlConnection &conn;
    zrn_data::TAppServer &appServer;
    QString table;
    TDataSet model;
    TClientDataSet cds;
};

// A delta of many new rows (SQLite takes them several to a statement, with a
// row of another shape between them and fewer rows left at the end than a
// statement takes) stores every row once, as sent, in the order sent; rows
// the engine numbers get each their own number.
TYPED_TEST(DriverConformance, ManyNewRowsLandAsSentInTheirOrder)
{
    constexpr int rows = 110;
    QStringList expected;
    for (int i = 0; i < rows; ++i)
        expected << TManyRowsTable::Expected(i);
    {
        TManyRowsTable t(*this->conn, *this->server, this->table + QStringLiteral("_M"));
        t.Add(rows);
        ASSERT_EQ(t.cds.ApplyUpdates(0), 0);
        EXPECT_EQ(t.cds.ChangeCount(), 0);
        EXPECT_EQ(t.Stored(QStringLiteral("KOD")), expected);
        if constexpr (!TypeParam::needsPg) {
            EXPECT_EQ(t.Stored(QStringLiteral("rowid")), expected) << "written in the delta's order";
        }
    }
    auto cds = this->client();
    for (int i = 0; i < 40; ++i)
        this->add(*cds, QStringLiteral("%1").arg(i));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    QStringList numbers;
    this->conn->Query(QStringLiteral("select ID, KOD from \"%1\" order by ID").arg(this->table), {},
                      [&](const QVariantList &row) {
                          EXPECT_EQ(row.value(0).toInt(), row.value(1).toInt() + 1);
                          numbers << row.value(0).toString();
                      });
    EXPECT_EQ(numbers.size(), 40);
    for (cds->First(); !cds->Eof(); cds->Next())
        EXPECT_EQ(cds->FieldByName(QStringLiteral("ID"))->AsInteger(),
                  cds->FieldByName(QStringLiteral("KOD"))->AsInteger() + 1)
            << "each new row has its own number";
}

TYPED_TEST(DriverConformance, UpdatesWriteOnlyChangedFieldsAndDeletesByKey)
{
    auto cds = this->client();
    this->add(*cds, QStringLiteral("796"), QStringLiteral("a"));
    this->add(*cds, QStringLiteral("166"), QStringLiteral("b"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    this->conn->Execute(QStringLiteral("update \"%1\" set QTY = 7").arg(this->table));
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("796")));
    cds->Edit();
    cds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("it's"));
    cds->Post();
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("166")));
    cds->Delete();
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_EQ(this->scalar(QStringLiteral("select count(*) from \"%1\"")), QStringLiteral("1"));
    EXPECT_EQ(this->scalar(QStringLiteral("select NAME from \"%1\" where QTY = 7")), QStringLiteral("it's"));
}

TYPED_TEST(DriverConformance, AFailedApplyChangesNothing)
{
    auto cds = this->client();
    this->add(*cds, QStringLiteral("1"));
    this->add(*cds, QStringLiteral("1"));
    EXPECT_EQ(cds->ApplyUpdates(0), 1);
    EXPECT_EQ(this->scalar(QStringLiteral("select count(*) from \"%1\"")), QStringLiteral("0"));
}

// A transaction opened inside another nests: an apply's own transaction joins
// the caller's, which alone decides; a failed apply undoes only its part and
// the caller's transaction goes on (PostgreSQL refuses every statement of a
// transaction with a failed one until it is undone).
TYPED_TEST(DriverConformance, AnApplyInsideACallersTransactionJoinsIt)
{
    const auto rows = [this] { return this->scalar(QStringLiteral("select count(*) from \"%1\"")); };
    for (const bool commit : {false, true}) {
        auto cds = this->client();
        this->conn->Begin();
        this->add(*cds, QStringLiteral("1"));
        ASSERT_EQ(cds->ApplyUpdates(0), 0);
        EXPECT_EQ(this->conn->TransactionDepth(), 1) << "the apply's own transaction is over";
        this->add(*cds, QStringLiteral("1"));
        EXPECT_EQ(cds->ApplyUpdates(0), 1) << "a duplicate key";
        cds->CancelUpdates();
        this->add(*cds, QStringLiteral("2"));
        ASSERT_EQ(cds->ApplyUpdates(0), 0);
        EXPECT_EQ(rows(), QStringLiteral("2")) << "seen inside the transaction";
        commit ? this->conn->Commit() : this->conn->Rollback();
        EXPECT_FALSE(this->conn->InTransaction());
        EXPECT_EQ(rows(), commit ? QStringLiteral("2") : QStringLiteral("0"));
    }
}

// An apply that tries every row (a table's own post) and has one refused
// leaves the caller's transaction as it found it: PostgreSQL cannot release a
// savepoint with a failed statement in it, and the apply's level must not stay.
TYPED_TEST(DriverConformance, AnApplyTryingEveryRowLeavesTheCallersTransactionToIt)
{
    auto cds = this->client();
    this->conn->Begin();
    this->add(*cds, QStringLiteral("1"));
    ASSERT_EQ(cds->ApplyUpdates(-1), 0);
    this->add(*cds, QStringLiteral("1"));
    bool refused = false;
    try {
        refused = cds->ApplyUpdates(-1) > 0;
    } catch (const EZRNError &) {
        refused = true;
    }
    EXPECT_TRUE(refused) << "a duplicate key";
    EXPECT_EQ(this->conn->TransactionDepth(), 1);
    cds->CancelUpdates();
    this->conn->Commit();
    EXPECT_FALSE(this->conn->InTransaction());
    EXPECT_EQ(this->scalar(QStringLiteral("select count(*) from \"%1\"")), QStringLiteral("1"));
}

// Savepoints by hand: an inner rollback undoes only its own statements, an
// outer rollback undoes what inner commits kept.
TYPED_TEST(DriverConformance, NestedTransactionsUndoOnlyTheirOwnPart)
{
    TSqlConnection &c = *this->conn;
    const QString sql =
        QStringLiteral("insert into \"%1\" (KOD) values (%2)").arg(this->table, c.Dialect().Placeholder(0));
    const auto kods = [&] {
        QStringList all;
        c.Query(QStringLiteral("select KOD from \"%1\" order by KOD").arg(this->table), {},
                [&](const QVariantList &row) { all.append(row.value(0).toString()); });
        return all.join(u',');
    };
    c.Begin();
    c.Execute(sql, {QStringLiteral("a")});
    c.Begin();
    c.Execute(sql, {QStringLiteral("b")});
    EXPECT_EQ(c.TransactionDepth(), 2);
    c.Rollback();
    c.Begin();
    c.Execute(sql, {QStringLiteral("c")});
    EXPECT_THROW(c.Execute(sql, {QStringLiteral("c")}), EDatabaseError);
    c.Rollback();
    c.Begin();
    c.Execute(sql, {QStringLiteral("d")});
    c.Commit();
    c.Commit();
    EXPECT_EQ(kods(), QStringLiteral("a,d"));
    c.Begin();
    c.Begin();
    c.Execute(sql, {QStringLiteral("e")});
    c.Commit();
    c.Rollback();
    EXPECT_EQ(kods(), QStringLiteral("a,d"));
    EXPECT_EQ(c.TransactionDepth(), 0);
    EXPECT_THROW(c.Commit(), EDatabaseError) << "none open";
}

// A client whose fields carry no key marks (a module's own fields) has its
// rows found by the table's unique key: a unique index on the key the server
// marks, or the table's row key among the key's fields (a journal's goods:
// the entry, the number and the row's own engine number, which has no index
// of its own on SQLite); without either, every compared field must still
// match.
TYPED_TEST(DriverConformance, UpdatesFindTheRowByTheTablesUniqueKey)
{
    TSqlConnection &c = *this->conn;
    enum TKind { UniqueIndex, RowKey, NoUniqueKey };
    for (const TKind kind : {UniqueIndex, RowKey, NoUniqueKey}) {
        SCOPED_TRACE(int(kind));
        const bool unique = kind != NoUniqueKey;
        const QString name = this->table + QStringLiteral("_%1").arg(int(kind));
        c.Execute(QStringLiteral("create table \"%1\" (%2, ND varchar(25), G32 integer, NAME text)")
                      .arg(name, TypeParam::KeyColumn()));
        c.Execute(QStringLiteral("create %1 index \"%2_k\" on \"%2\" (ND, G32)")
                      .arg(kind == UniqueIndex ? QStringLiteral("unique") : QString(), name));
        for (const char *row : {"1, 'x'", "2, 'x'"})
            c.Execute(QStringLiteral("insert into \"%1\" (ND, G32, NAME) values ('A', %2)")
                          .arg(name, QLatin1String(row)));
        TDataSet model;
        model.AddField<TIntegerField>(QStringLiteral("ID"))
            ->SetProviderFlags(pfInUpdate | pfInWhere | (kind == RowKey ? unsigned(pfInKey) : 0u));
        for (const char *f : {"ND", "G32", "NAME"}) {
            TField *field = QLatin1String(f) == u"G32"
                                ? static_cast<TField *>(model.AddField<TIntegerField>(QLatin1String(f)))
                                : model.AddField<TStringField>(QLatin1String(f), 25);
            field->SetProviderFlags(pfInUpdate | pfInWhere |
                                    (QLatin1String(f) == u"NAME" ? 0u : unsigned(pfInKey)));
        }
        auto prv = std::make_unique<TZRNSQLProvider>(&c, name);
        prv->setObjectName(QStringLiteral("prv_K"));
        prv->SetDataSet(&model);
        this->server->RegisterProvider(std::move(prv));
        TClientDataSet cds;
        cds.SetAppServer(ComPtr<IAppServer>(this->server.get()));
        cds.SetProviderName(QStringLiteral("prv_K"));
        cds.Open();
        for (int i = 0; i < cds.FieldCount(); ++i)
            cds.Fields(i)->SetProviderFlags(pfInUpdate | pfInWhere);
        // another workplace renames the first row meanwhile
        c.Execute(QStringLiteral("update \"%1\" set NAME = 'other' where G32 = 1").arg(name));
        ASSERT_TRUE(cds.Locate(QStringLiteral("G32"), 1));
        cds.Edit();
        cds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("mine"));
        cds.Post();
        EXPECT_EQ(cds.ApplyUpdates(0), unique ? 0 : 1) << (unique ? "by the key" : "every field compared");
        QStringList names;
        c.Query(QStringLiteral("select NAME from \"%1\" order by G32").arg(name), {},
                [&](const QVariantList &row) { names.append(row.value(0).toString()); });
        EXPECT_EQ(names.join(u','), unique ? QStringLiteral("mine,x") : QStringLiteral("other,x"));
        cds.Close();
        this->server->UnregisterProvider(QStringLiteral("prv_K"));
        c.Execute(QStringLiteral("drop table \"%1\"").arg(name));
    }
}

// Rows read one after another hand over each row's own values, texts that
// repeat the row before included; a handler that keeps the rows keeps them
// as they were.
TYPED_TEST(DriverConformance, QueryRowsKeepTheirOwnValues)
{
    const QList<QVariant> names = {QStringLiteral("штука"), QStringLiteral("штука"),    QVariant(),
                                   QStringLiteral("штука"), QString(QLatin1String("")), QStringLiteral("шт"),
                                   QStringLiteral("штука"), QStringLiteral("штуко") /* same length */};
    for (int i = 0; i < names.size(); ++i) {
        TParams p;
        p.CreateParam(ftString, QStringLiteral("KOD"), ptInput)->SetValue(QString::number(i));
        p.CreateParam(ftString, QStringLiteral("NAME"), ptInput)->SetValue(names[i]);
        this->conn->ExecuteParams(
            QStringLiteral("insert into \"%1\" (KOD, NAME) values (:KOD, :NAME)").arg(this->table), p);
    }
    QList<QVariantList> kept;
    this->conn->Query(QStringLiteral("select NAME from \"%1\" order by ID").arg(this->table), {},
                      [&](const QVariantList &row) { kept.append(row); });
    ASSERT_EQ(kept.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i].value(0).isNull(), names[i].isNull());
        EXPECT_EQ(kept[i].value(0).toString(), names[i].toString());
    }
}

// Each cell of a kept row keeps its own value and type: texts equal to another
// column's of the row or to the row before, texts of one length that differ,
// and cells that change between text, number and null from row to row.
TYPED_TEST(DriverConformance, QueryRowsKeepEachCellsValue)
{
    const struct
    {
        const char *kod, *name;
        QVariant qty;
    } rows[] = {
        {"10", "01", 1.5},   {"20", "20", QVariant()}, {"два", nullptr, 2.0},
        {"три", "два", 2.5}, {"4", "", QVariant()},
    };
    for (const auto &r : rows) {
        TParams p;
        p.CreateParam(ftString, QStringLiteral("KOD"), ptInput)->SetValue(QString::fromUtf8(r.kod));
        p.CreateParam(ftString, QStringLiteral("NAME"), ptInput)
            ->SetValue(r.name ? QVariant(QString::fromUtf8(r.name)) : QVariant());
        p.CreateParam(ftFloat, QStringLiteral("QTY"), ptInput)->SetValue(r.qty);
        this->conn->ExecuteParams(
            QStringLiteral("insert into \"%1\" (KOD, NAME, QTY) values (:KOD, :NAME, :QTY)").arg(this->table),
            p);
    }
    QList<QVariantList> kept;
    this->conn->Query(
        QStringLiteral("select KOD, NAME, QTY, NAME, KOD, QTY, KOD || '' from \"%1\" order by ID")
            .arg(this->table),
        {}, [&](const QVariantList &row) { kept.append(row); });
    ASSERT_EQ(kept.size(), int(std::size(rows)));
    for (int i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantList &k = kept[i];
        ASSERT_EQ(k.size(), 7);
        for (const int c : {0, 4, 6})
            EXPECT_EQ(k[c].toString(), QString::fromUtf8(rows[i].kod)) << c;
        for (const int c : {1, 3}) {
            EXPECT_EQ(k[c].isNull(), rows[i].name == nullptr) << c;
            EXPECT_EQ(k[c].toString(), QString::fromUtf8(rows[i].name)) << c;
        }
        for (const int c : {2, 5}) {
            EXPECT_EQ(k[c].isNull(), rows[i].qty.isNull()) << c;
            EXPECT_DOUBLE_EQ(k[c].toDouble(), rows[i].qty.toDouble()) << c;
        }
    }
}

// Texts of every UTF-8 length, one statement bound again and again (a long
// text, then shorter ones), read back as they were written.
TYPED_TEST(DriverConformance, BoundTextsReadBackAsWritten)
{
    const QStringList names = {QStringLiteral("kilogram per cubic metre"),
                               QStringLiteral("шт"),
                               QString(QLatin1String("")),
                               QStringLiteral("€ 中 ©"),
                               QString::fromUcs4(U"\U0001F600 smile"),
                               QStringLiteral("a")};
    const QString insert =
        QStringLiteral("insert into \"%1\" (KOD, NAME) values (%2, %3)")
            .arg(this->table, this->conn->Dialect().Placeholder(0), this->conn->Dialect().Placeholder(1));
    for (int i = 0; i < names.size(); ++i)
        this->conn->Execute(insert, {QString::number(i), names[i]});
    QStringList kept;
    this->conn->Query(QStringLiteral("select NAME from \"%1\" order by ID").arg(this->table), {},
                      [&](const QVariantList &row) { kept.append(row.value(0).toString()); });
    EXPECT_EQ(kept, names);
}

TYPED_TEST(DriverConformance, NamedParametersAreBoundNeverSpliced)
{
    TParams p;
    p.CreateParam(ftString, QStringLiteral("kod"), ptInput)
        ->SetValue(QStringLiteral("x'); drop table t; --"));
    p.CreateParam(ftString, QStringLiteral("NAME"), ptInput)->SetValue(QVariant());
    const QString insert =
        QStringLiteral("insert into \"%1\" (KOD, NAME) values (:KOD, :name)").arg(this->table);
    EXPECT_EQ(this->conn->ExecuteParams(insert, p), 1);
    int found = 0;
    this->conn->QueryParams(
        QStringLiteral("select KOD from \"%1\" where KOD = :kod and NAME is null").arg(this->table), p,
        [&](const QVariantList &) { ++found; });
    EXPECT_EQ(found, 1);
    EXPECT_THROW(this->conn->Execute(QStringLiteral("selec 1")), EDatabaseError);
    TParams none;
    EXPECT_THROW(this->conn->ExecuteParams(insert, none), EDatabaseError);
}

// The engine's own code tells a refused duplicate from any other refusal,
// on the connection and through the provider to the client.
TYPED_TEST(DriverConformance, ADuplicateKeyIsKnownByItsKind)
{
    const auto kindOf = [&](const QString &sql) {
        try {
            this->conn->Execute(sql.arg(this->table));
        } catch (const EDatabaseError &e) {
            return e.Kind() == TDbErrorKind::DuplicateKey ? "duplicate" : "other";
        }
        return "none";
    };
    EXPECT_STREQ(kindOf(QStringLiteral("insert into \"%1\" (ID, KOD) values (1, '1')")), "none");
    EXPECT_STREQ(kindOf(QStringLiteral("insert into \"%1\" (KOD) values ('1')")), "duplicate") << "unique";
    EXPECT_STREQ(kindOf(QStringLiteral("insert into \"%1\" (ID, KOD) values (1, '2')")), "duplicate")
        << "key";
    EXPECT_STREQ(kindOf(QStringLiteral("insert into \"%1\" (NAME) values ('no KOD')")), "other")
        << "not null";
    EXPECT_STREQ(kindOf(QStringLiteral("insert into \"%1\" (NOSUCH) values (1)")), "other");

    auto cds = this->client();
    QList<TDbErrorKind> refused;
    QList<int> codes;
    cds->OnReconcileError = [&](TClientDataSet *, EReconcileError &e, TUpdateKind, TReconcileAction &) {
        refused.append(e.Kind());
        codes.append(e.ErrorCode());
    };
    this->add(*cds, QStringLiteral("1"));
    EXPECT_EQ(cds->ApplyUpdates(-1), 1);
    EXPECT_EQ(refused, QList<TDbErrorKind>{TDbErrorKind::DuplicateKey});
    EXPECT_EQ(codes, QList<int>{DBERR_KEYVIOL});
}

// The data modules of the SQL drivers over a database of their own (a file,
// or a database on the test run's server), without a manager in between.
template <typename Backend> class DriverModuleConformance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if constexpr (Backend::needsPg)
            DECLDESK_REQUIRE_PG();
        ASSERT_TRUE(db.Open()) << TakeLastErrorText().toStdString();
    }
    IDBDriver2 *driver() { return static_cast<IDBDriver2 *>(db.module.get()); }
    TSqlConnection &connection() { return *db.module->Connection(QStringLiteral("main")); }

    TManagedDb<Backend> db;
};

struct TSqliteModuleBackend : TSqliteDbBackend
{
    // Name, declared type, NOT NULL and key of each column.
    static QStringList Describe(TSqlConnection &c, const QString &table)
    {
        QStringList columns;
        c.Query(QStringLiteral("select name, type, \"notnull\", pk from pragma_table_info(?1)"), {table},
                [&](const QVariantList &row) { columns.append(QVariant(row).toStringList().join(u'|')); });
        return columns;
    }
};

struct TPgModuleBackend : TPgDbBackend
{
    // Name, type, length, nullability, whether a sequence numbers it, and key.
    static QStringList Describe(TSqlConnection &c, const QString &table)
    {
        QStringList columns;
        c.Query(
            QStringLiteral(
                "select c.column_name, c.data_type, coalesce(c.character_maximum_length, 0), c.is_nullable, "
                "coalesce(c.column_default like 'nextval(%', false), exists (select 1 from "
                "information_schema.table_constraints t join information_schema.key_column_usage k on "
                "k.constraint_name = t.constraint_name and k.table_name = t.table_name where t.table_name "
                "= c.table_name and t.constraint_type = 'PRIMARY KEY' and k.column_name = c.column_name) "
                "from information_schema.columns c where c.table_name = $1 and c.table_schema = any "
                "(current_schemas(false)) order by c.ordinal_position"),
            {table},
            [&](const QVariantList &row) { columns.append(QVariant(row).toStringList().join(u'|')); });
        return columns;
    }
};

struct TModuleBackendNames
{
    template <typename T> static std::string GetName(int) { return T::needsPg ? "Pg" : "Sqlite"; }
};
using TModuleBackends = ::testing::Types<TSqliteModuleBackend, TPgModuleBackend>;
TYPED_TEST_SUITE(DriverModuleConformance, TModuleBackends, TModuleBackendNames);

// A table the schema makes and the same table the structure update builds
// from the schema's fields have the same columns: one type map serves both,
// whether the update creates the table or adds the columns to it.
TYPED_TEST(DriverModuleConformance, ASchemaTableEqualsTheTableTheStructureUpdateBuilds)
{
    TSchema s;
    s.LoadFromJson(R"({"database": "main", "tables": [
        {"dataset": "S", "name": "S_SCHEMA", "indexes": ["UNIQ", "ND"], "columns": [
          {"name": "UNIQ", "type": "autoinc"}, {"name": "ND", "type": "string", "size": 25},
          {"name": "NOTE", "type": "memo"}, {"name": "N2", "type": "smallint"}, {"name": "N4", "type": "integer"},
          {"name": "SUMMA", "type": "float"}, {"name": "D", "type": "date"}, {"name": "DT", "type": "datetime"},
          {"name": "FLAG", "type": "boolean"}, {"name": "GUID", "type": "guid", "size": 38},
          {"name": "DATA", "type": "blob"}, {"name": "CALC", "type": "float", "calculated": true}]}]})",
                   QStringLiteral("t.json"));
    const TSchemaTable &schemaTable = s.Tables().first();
    ASSERT_EQ(CreateSchemaTables(this->connection(), s, QStringLiteral("main")),
              QStringList{QStringLiteral("S_SCHEMA")});
    const QStringList made = TypeParam::Describe(this->connection(), QStringLiteral("S_SCHEMA"));
    ASSERT_EQ(made.size(), 11) << made.join(u'\n').toStdString();

    const auto update = [&](const QString &name, const TSchemaTable &columns) {
        TcdsTable definition;
        definition.TableName = name;
        CreateSchemaFields(&definition, columns);
        bool changed = false;
        UpdateSqlTableStructure(this->driver(), QStringLiteral("main"), definition.DatasetIntf(), &changed);
        EXPECT_TRUE(changed);
    };
    ASSERT_NO_THROW(update(QStringLiteral("S_CREATED"), schemaTable));
    EXPECT_EQ(TypeParam::Describe(this->connection(), QStringLiteral("S_CREATED")), made);

    TSchemaTable keyOnly = schemaTable;
    keyOnly.columns = {schemaTable.columns.first()};
    keyOnly.indexes = {schemaTable.indexes.first()};
    ASSERT_NO_THROW(update(QStringLiteral("S_ADDED"), keyOnly));
    ASSERT_NO_THROW(update(QStringLiteral("S_ADDED"), schemaTable));
    EXPECT_EQ(TypeParam::Describe(this->connection(), QStringLiteral("S_ADDED")), made)
        << "added columns take the types the schema gives them";
}

// A database that cannot be opened fails with its reason, and no statement
// on a database that is not open passes for one that ran.
TYPED_TEST(DriverModuleConformance, FailuresOfDatabasesNotOpenCarryTheirText)
{
    QString made;
    TypeParam::Configure(this->db.config.get(), QStringLiteral("gone"), this->db.dir, &made);
    TDialogAnswers answers;
    // regression: the failure to open came without its reason (only a warning was shown)
    EXPECT_EQ(this->driver()->OpenDatabase(QStringLiteral("gone"), false), E_FAIL);
    EXPECT_FALSE(TakeLastErrorText().isEmpty());

    // regression: a statement on a database that is not open answered S_OK and 0 rows
    int rows = -1;
    EXPECT_EQ(this->driver()->ExecSQL(QStringLiteral("gone"), QStringLiteral("delete from x"), nullptr, false,
                                      &rows),
              E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("База данных \"gone\" не открыта"));
    EXPECT_EQ(rows, 0);
    ComPtr<IDBQueryRows> query;
    ASSERT_EQ(this->driver()->QueryInterface(IID_IDBQueryRows, query.putVoid()), S_OK);
    EXPECT_EQ(query->QueryRows(
                  QStringLiteral("gone"), QStringLiteral("select 1"), nullptr, [](const QVariantList &) {},
                  nullptr),
              E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("База данных \"gone\" не открыта"));
}

// The write transaction of a database: what ran in it goes with a rollback
// and stays with a commit.
TYPED_TEST(DriverModuleConformance, WriteTransactionsCommitOrRollBack)
{
    ComPtr<IDBSqlDriver> sql;
    ASSERT_EQ(this->driver()->QueryInterface(IID_IDBSqlDriver, sql.putVoid()), S_OK);
    ASSERT_TRUE(this->db.Exec(QStringLiteral("create table \"W\" (\"A\" integer)")));
    const auto rows = [&] {
        QVariant n;
        TParams none;
        this->db.module->LookupSQL(QStringLiteral("main"),
                                   QStringLiteral("select count(*) as \"N\" from \"W\""), QStringLiteral("N"),
                                   none, &n);
        return n.toInt();
    };
    for (const bool commit : {false, true}) {
        ASSERT_EQ(sql->BeginWrite(QStringLiteral("main")), S_OK) << TakeLastErrorText().toStdString();
        EXPECT_TRUE(this->connection().InTransaction());
        ASSERT_TRUE(this->db.Exec(QStringLiteral("insert into \"W\" (\"A\") values (1)")));
        EXPECT_EQ(commit ? sql->CommitWrite(QStringLiteral("main"))
                         : sql->RollbackWrite(QStringLiteral("main")),
                  S_OK);
        EXPECT_FALSE(this->connection().InTransaction());
        EXPECT_EQ(rows(), commit ? 1 : 0);
    }
    EXPECT_EQ(sql->RollbackWrite(QStringLiteral("main")), S_FALSE) << "none open";
    EXPECT_EQ(sql->BeginWrite(QStringLiteral("gone")), E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("База данных \"gone\" не открыта"));
}

// The texts of dates are written by hand: they must be Qt's to the character,
// out of range and invalid values included.
TEST(SqlDialectDateText, WritesWhatQtWrites)
{
    const TSqliteDialect dialect;
    std::vector<QDate> dates{QDate(),          QDate(1, 1, 1),      QDate(9999, 12, 31), QDate(10000, 1, 1),
                             QDate(-1, 6, 15), QDate(-12345, 1, 2), QDate(2024, 2, 29),  QDate(1899, 12, 30)};
    for (qint64 jd = QDate(1600, 1, 1).toJulianDay(); jd < QDate(2400, 1, 1).toJulianDay(); jd += 97)
        dates.push_back(QDate::fromJulianDay(jd));
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    const QList<QTime> times{QTime(0, 0), QTime(23, 59, 59, 999), QTime(7, 5, 3, 42), QTime()};
    for (const QDate &d : dates) {
        SCOPED_TRACE(d.toString(Qt::ISODate).toStdString() + " " + std::to_string(d.toJulianDay()));
        EXPECT_EQ(dialect.DateText(d), d.toString(Qt::ISODate));
        for (const QTime &t : times) {
            const QDateTime dt(d, t);
            EXPECT_EQ(dialect.DateTimeText(dt), dt.toString(format));
        }
        const QDateTime utc(d, QTime(12, 30), Qt::UTC);
        EXPECT_EQ(dialect.DateTimeText(utc), utc.toString(format));
    }
    EXPECT_EQ(dialect.DateTimeText(QDateTime()), QDateTime().toString(format));
}

// The stored form is read by hand: what Qt's parser reads, to the millisecond
// and time spec, invalid dates and times, other shapes and a skipped local
// hour included.
TEST(SqlDialectDateText, ReadsWhatQtReads)
{
    const TSqliteDialect dialect;
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    QStringList texts{QStringLiteral("2025-06-02 14:03:07.042"),  QStringLiteral("0001-01-01 00:00:00.000"),
                      QStringLiteral("9999-12-31 23:59:59.999"),  QStringLiteral("2024-02-29 12:00:00.000"),
                      QStringLiteral("2023-02-29 12:00:00.000"),  QStringLiteral("2025-13-01 12:00:00.000"),
                      QStringLiteral("2025-06-02 24:00:00.000"),  QStringLiteral("2025-06-02 12:60:00.000"),
                      QStringLiteral("0000-01-01 00:00:00.000"),  QStringLiteral("2025-06-02T14:03:07.042"),
                      QStringLiteral("2025-06-02 14:03:07"),      QStringLiteral("2025-06-02 14:03:07.04x"),
                      QStringLiteral("2025-06-02 14:03:07.0420"), QStringLiteral("２025-06-02 14:03:07.042"),
                      QStringLiteral("1981-04-01 00:30:00.000"),  QString()};
    for (qint64 jd = QDate(1600, 1, 1).toJulianDay(); jd < QDate(2400, 1, 1).toJulianDay(); jd += 97)
        texts << QDateTime(QDate::fromJulianDay(jd), QTime(int(jd % 24), int(jd % 60), 7, int(jd % 1000)))
                     .toString(format);
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        QDateTime expected = QDateTime::fromString(text, format);
        if (!expected.isValid())
            expected = QDateTime::fromString(text, Qt::ISODate);
        const QDateTime read = dialect.DateTimeFromText(text);
        EXPECT_EQ(read.isValid(), expected.isValid());
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.timeSpec(), expected.timeSpec());
        EXPECT_EQ(read.toString(format), expected.toString(format));
    }
}

// A SQLite database of its own for a test.
class TSqliteScratch : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
    const std::unique_ptr<TSqlConnection> db = SqliteBackend::Connect(dir);
    TSqlConnection &conn = *db;
};
using SqliteConnectionTexts = TSqliteScratch;
using SqliteConnectionCells = TSqliteScratch;

// SQLite is handed the bytes QString's UTF-8 gives, by value and by name,
// for any text: lone surrogate halves, a zero character, texts shorter than
// the one bound before them, and the texts of dates.
TEST_F(SqliteConnectionTexts, AreTheBytesQtEncodes)
{
    conn.Execute(QStringLiteral("create table T (N integer, X text)"));
    const QList<QVariant> values = {QStringLiteral("длинный текст единицы"),
                                    QStringLiteral("a"),
                                    QString(QChar(0xD800)) + QStringLiteral("x"),
                                    QStringLiteral("y") + QChar(0xDFFF),
                                    QString::fromUcs4(U"\U0010FFFF"),
                                    QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                                    QString(QLatin1String("")),
                                    QDate(2025, 6, 2),
                                    QDateTime(QDate(2025, 6, 2), QTime(7, 5, 3, 42))};
    QList<QByteArray> expected;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        expected << (v.typeId() == QMetaType::QDate       ? conn.Dialect().DateText(v.toDate())
                     : v.typeId() == QMetaType::QDateTime ? conn.Dialect().DateTimeText(v.toDateTime())
                                                          : v.toString())
                        .toUtf8();
        conn.Execute(QStringLiteral("insert into T (N, X) values (?1, ?2)"), {2 * i, v});
        TParams p;
        p.CreateParam(ftInteger, QStringLiteral("N"), ptInput)->SetValue(2 * i + 1);
        p.CreateParam(ftString, QStringLiteral("X"), ptInput)->SetValue(v);
        conn.ExecuteParams(QStringLiteral("insert into T (N, X) values (:N, :X)"), p);
    }
    QList<QByteArray> kept;
    conn.Query(QStringLiteral("select cast(X as blob) from T order by N"), {},
               [&](const QVariantList &row) { kept << row.value(0).toByteArray(); });
    ASSERT_EQ(kept.size(), 2 * values.size());
    for (int i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[i], expected[i / 2]);
    }
}

// A statement bound from a packet's cells stores what one bound from the
// values the packet reader makes of them stores, for every kind of field,
// nulls, new values and original ones.
TEST_F(SqliteConnectionCells, StoreWhatTheirValuesStore)
{
    const QList<std::pair<TFieldType, QVariant>> kinds = {
        {ftBoolean, true},
        {ftSmallint, -7},
        {ftInteger, 2147483647},
        {ftLargeint, qint64(1) << 40},
        {ftAutoInc, 12},
        {ftFloat, 1234.5678},
        {ftCurrency, 0.1},
        {ftDate, QDate(2025, 6, 2)},
        {ftTime, QTime(7, 5, 3, 42)},
        {ftDateTime, QDateTime(QDate(1899, 12, 30), QTime(23, 59, 59, 999))},
        {ftString, QStringLiteral("ИУ €")},
        {ftWideMemo, QString::fromUcs4(U"\U0001F600")},
        {ftGuid, QStringLiteral("{00000000-0000-0000-0000-000000000001}")},
        {ftBlob, QByteArray("\0\1\2", 3)}};
    QList<TPacketField> fields;
    QStringList columns;
    for (int i = 0; i < kinds.size(); ++i) {
        TPacketField f;
        f.name = QStringLiteral("C%1").arg(i);
        f.type = kinds[i].first;
        fields << f;
        columns << f.name;
    }
    conn.Execute(QStringLiteral("create table T (N integer, %1)").arg(columns.join(u',')));
    TPacketWriter w(fields, true);
    QVariantList values, nulls, empties;
    for (const auto &[type, value] : kinds) {
        values << value;
        nulls << QVariant();
        empties << (type == ftString || type == ftWideMemo ? QVariant(QString(QLatin1String(""))) : value);
    }
    w.AddRow(values, TUpdateStatus::Inserted);
    w.AddRow(nulls, TUpdateStatus::Modified, values);
    w.AddRow(empties, TUpdateStatus::Modified, nulls);
    TPacketReader r(w.Finish());
    QStringList marks;
    for (int i = 0; i < kinds.size(); ++i)
        marks << QStringLiteral("?%1").arg(i + 1);
    // each row's cells twice: bound as the reader's values, then as cells
    const auto insert = [&](int n) {
        return QStringLiteral("insert into T (N, %1) values (%2, %3)")
            .arg(columns.join(u','))
            .arg(n)
            .arg(marks.join(u','));
    };
    int n = 0;
    for (int row = 0; row < r.RowCount(); ++row) {
        r.Seek(row);
        for (const bool old : {false, true}) {
            QVariantList byValue;
            std::vector<TSqlPacketCell> cells;
            for (int i = 0; i < kinds.size(); ++i) {
                byValue << (old ? r.OldValue(i) : r.Value(i));
                cells.push_back({i, old});
            }
            conn.Execute(insert(n++), byValue);
            EXPECT_EQ(conn.ExecuteCells(insert(n++), r, cells), 1);
        }
    }
    QStringList quoted;
    for (const QString &c : columns)
        quoted << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(c);
    QList<QStringList> stored;
    conn.Query(QStringLiteral("select %1 from T order by N").arg(quoted.join(u',')), {},
               [&](const QVariantList &row) {
                   QStringList texts;
                   for (const QVariant &v : row)
                       texts << v.toString();
                   stored << texts;
               });
    ASSERT_EQ(stored.size(), 2 * 2 * r.RowCount());
    for (int i = 0; i < stored.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i + 1], stored[i]);
    }
    // and a cell bound for each marker of the statement, no more
    r.Seek(0);
    EXPECT_THROW(
        conn.ExecuteCells(QStringLiteral("insert into T (N) values (?1)"), r, {{0, false}, {1, false}}),
        EDatabaseError);
}

// One statement bound from cells row after row, the same values repeating,
// changing, turning null and back, with the statement bound from values in
// between and with fewer cells than markers: every row keeps its own values.
TEST_F(SqliteConnectionCells, RepeatedCellsKeepTheirRowsValues)
{
    conn.Execute(QStringLiteral("create table T (N integer, S text, D text, I integer)"));
    QList<TPacketField> fields;
    for (const auto &[name, type] :
         {std::pair{"N", ftInteger}, {"S", ftString}, {"D", ftDate}, {"I", ftInteger}}) {
        TPacketField f;
        f.name = QString::fromLatin1(name);
        f.type = type;
        fields << f;
    }
    const QVariant s1 = QStringLiteral("643"), s2 = QStringLiteral("ИУ"), d1 = QDate(2025, 6, 2);
    const QList<QVariantList> rows = {{0, s1, d1, 5},         {1, s1, d1, 5},         {2, s2, d1, QVariant()},
                                      {3, QVariant(), d1, 7}, {4, s1, QVariant(), 7}, {5, s1, d1, 7},
                                      {6, s1, d1, 7},         {7, s1, d1, 7}};
    TPacketWriter w(fields, true);
    for (const QVariantList &r : rows)
        w.AddRow(r, TUpdateStatus::Inserted);
    TPacketReader r(w.Finish());
    const QString insert = QStringLiteral("insert into T (N, S, D, I) values (?1, ?2, ?3, ?4)");
    const std::vector<TSqlPacketCell> all{{0, false}, {1, false}, {2, false}, {3, false}};
    for (int i = 0; i < r.RowCount(); ++i) {
        r.Seek(i);
        if (i == 5) // the same statement bound from values
            conn.Execute(insert, {50, QStringLiteral("x"), QStringLiteral("y"), 9});
        if (i == 7) { // two cells: the other markers are null
            EXPECT_EQ(conn.ExecuteCells(insert, r, {{0, false}, {1, false}}), 1);
            continue;
        }
        EXPECT_EQ(conn.ExecuteCells(insert, r, all), 1);
    }
    QStringList stored;
    conn.Query(QStringLiteral("select N, quote(S), quote(D), quote(I) from T order by N"), {},
               [&](const QVariantList &row) {
                   QStringList texts;
                   for (const QVariant &v : row)
                       texts << v.toString();
                   stored << texts.join(u' ');
               });
    EXPECT_EQ(stored,
              (QStringList{QStringLiteral("0 '643' '2025-06-02' 5"), QStringLiteral("1 '643' '2025-06-02' 5"),
                           QStringLiteral("2 'ИУ' '2025-06-02' NULL"),
                           QStringLiteral("3 NULL '2025-06-02' 7"), QStringLiteral("4 '643' NULL 7"),
                           QStringLiteral("5 '643' '2025-06-02' 7"), QStringLiteral("6 '643' '2025-06-02' 7"),
                           QStringLiteral("7 '643' NULL NULL"), QStringLiteral("50 'x' 'y' 9")}));
}

// A row a trigger refuses among many new rows (SQLite writes them several to
// a statement) is that row's failure alone, whether the refusal undoes its
// statement (abort) or keeps the rows before it (fail): an apply that tries
// every row writes each other row once and keeps the refused ones for the
// client, one that allows no failure writes nothing.
TEST_F(SqliteConnectionCells, ARefusedRowAmongManyNewOnesIsItsOwnFailure)
{
    constexpr int rows = 110;
    // k040 in the middle of a statement's rows, k066 among rows written one by one
    const QStringList refused{QStringLiteral("k040"), QStringLiteral("k066")};
    for (const char *kind : {"abort", "fail"})
        for (const int maxErrors : {-1, 0}) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(maxErrors));
            const ComPtr<zrn_data::TAppServer> server = MakeCom<zrn_data::TAppServer>();
            TManyRowsTable t(conn, *server, QStringLiteral("R"));
            conn.Execute(QStringLiteral("create trigger R_refuse before insert on R when new.KOD in ('%1') "
                                        "begin select raise(%2, 'refused'); end")
                             .arg(refused.join(QStringLiteral("', '")), QLatin1String(kind)));
            t.Add(rows);
            QStringList messages;
            t.cds.OnReconcileError = [&](TClientDataSet *, EReconcileError &e, TUpdateKind,
                                         TReconcileAction &) { messages << e.message(); };
            const int failed = t.cds.ApplyUpdates(maxErrors);
            QStringList written;
            for (int i = 0; i < rows; ++i)
                if (maxErrors < 0 && !refused.contains(QStringLiteral("k%1").arg(i, 3, 10, QChar(u'0'))))
                    written << TManyRowsTable::Expected(i);
            EXPECT_EQ(t.Stored(QStringLiteral("rowid")), written);
            EXPECT_EQ(failed, maxErrors < 0 ? 2 : 1);
            ASSERT_EQ(messages.size(), failed);
            for (const QString &m : messages)
                EXPECT_TRUE(m.contains(QStringLiteral("refused"))) << m.toStdString();
            // what the client still holds is the refused rows, or everything
            EXPECT_EQ(t.cds.ChangeCount(), maxErrors < 0 ? 2 : rows);
            conn.Execute(QStringLiteral("drop trigger R_refuse"));
            t.cds.OnReconcileError = nullptr;
            ASSERT_EQ(t.cds.ApplyUpdates(0), 0);
            QStringList all;
            for (int i = 0; i < rows; ++i)
                all << TManyRowsTable::Expected(i);
            EXPECT_EQ(t.Stored(QStringLiteral("KOD")), all);
        }
}

// The default file system of SQLite with a count of the statement journals
// it opens as files, the default while it lives (a connection opened meanwhile
// takes it).
class TStatementJournalFiles
{
public:
    TStatementJournalFiles()
    {
        Base() = sqlite3_vfs_find(nullptr);
        m_vfs = *Base();
        m_vfs.zName = "statement_journal_files";
        m_vfs.xOpen = &Open;
        Count() = 0;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~TStatementJournalFiles() { sqlite3_vfs_unregister(&m_vfs); }
    TStatementJournalFiles(const TStatementJournalFiles &) = delete;
    TStatementJournalFiles &operator=(const TStatementJournalFiles &) = delete;

    static int &Count()
    {
        static int s_count = 0;
        return s_count;
    }

private:
    static sqlite3_vfs *&Base()
    {
        static sqlite3_vfs *s_base = nullptr;
        return s_base;
    }
    static int Open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        if (flags & SQLITE_OPEN_SUBJOURNAL)
            ++Count();
        return Base()->xOpen(Base(), name, file, flags, outFlags);
    }
    sqlite3_vfs m_vfs;
};

using SqliteConnectionSavepoints = TSqliteScratch;

// A savepoint that changes some 200 KB of stored rows (SQLite's own limit is
// 64 KiB) keeps its journal in memory, for the savepoints after it as well, and
// still undoes only its own work.
TEST_F(SqliteConnectionSavepoints, KeepTheirJournalInMemory)
{
    const TStatementJournalFiles files; // the fixture's connection has started SQLite
    TSqliteOpenOptions o;
    o.create = true;
    TSqliteConnection c(dir.filePath(QStringLiteral("s.db3")), o);
    c.Execute(QStringLiteral("create table S (N integer primary key, X text)"));
    c.Execute(QStringLiteral("create index S_X on S (X)"));
    c.Begin();
    for (int i = 0; i < 400; ++i)
        c.Execute(QStringLiteral("insert into S (N, X) values (?1, ?2)"),
                  {i, QString(500, QChar(u'a' + i % 26))});
    c.Begin();
    c.Execute(QStringLiteral("update S set X = X || '!'"));
    c.Rollback();
    c.Begin();
    c.Execute(QStringLiteral("delete from S where N % 2 = 0"));
    c.Commit();
    c.Commit();
    EXPECT_EQ(TStatementJournalFiles::Count(), 0);
    QStringList kept;
    c.Query(QStringLiteral("select count(*), sum(X like '%!') from S"), {},
            [&kept](const QVariantList &row) { kept << row.value(0).toString() << row.value(1).toString(); });
    EXPECT_EQ(kept, (QStringList{QStringLiteral("200"), QStringLiteral("0")}));
}

using SqliteConnectionAtTheEnd = TSqliteScratch;

// A process that leaves without its teardown gives its connections back with
// it, unclosed: one still undoes the transaction it was in, so that the file
// holds what was committed and no lock is left for the next writer, and a
// database in log mode is still closed, its log folded in and gone.
TEST_F(SqliteConnectionAtTheEnd, IsLeftOpenOnlyWithNothingToWrite)
{
    TSqliteOpenOptions o;
    o.create = true;
    const QString file = dir.filePath(QStringLiteral("e.db3"));
    const QString logged = dir.filePath(QStringLiteral("w.db3"));
    {
        TSqliteConnection plain(file, o);
        plain.Execute(QStringLiteral("create table E (N integer)"));
        plain.Execute(QStringLiteral("insert into E (N) values (1)"));
        TSqliteConnection wal(logged, o);
        wal.Query(QStringLiteral("pragma journal_mode = wal"), {}, [](const QVariantList &) {});
        wal.Execute(QStringLiteral("create table W (N integer)"));
    }
    SetProcessLeavesWithoutTeardown(true);
    const auto back = qScopeGuard([] { SetProcessLeavesWithoutTeardown(false); });
    {
        TSqliteConnection wal(logged, o);
        wal.Execute(QStringLiteral("insert into W (N) values (1)"));
        ASSERT_TRUE(QFileInfo::exists(logged + QStringLiteral("-wal")));
        TSqliteConnection inTransaction(file, o);
        inTransaction.Begin();
        inTransaction.Execute(QStringLiteral("insert into E (N) values (2)"));
    }
    EXPECT_FALSE(QFileInfo::exists(logged + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-journal")));
    TSqliteOpenOptions atOnce = o;
    atOnce.busyTimeoutMs = 0;
    TSqliteConnection next(file, atOnce);
    next.Execute(QStringLiteral("insert into E (N) values (3)"));
    QStringList kept;
    next.Query(QStringLiteral("select N from E order by N"), {},
               [&kept](const QVariantList &row) { kept << row.value(0).toString(); });
    EXPECT_EQ(kept, (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
}

TEST(PgNumberMarkers, NumbersNamesAndSkipsQuotesAndCasts)
{
    QStringList names;
    EXPECT_EQ(PgNumberMarkers(QStringLiteral("select ':x', a::text from t where b = :B and c = :x or d = :b"),
                              &names),
              QStringLiteral("select ':x', a::text from t where b = $1 and c = $2 or d = $1"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("B"), QStringLiteral("x")}));
}

TEST(PgConnection, UnreachableServerIsAClearError)
{
    const QMap<QString, QString> params{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                        {QStringLiteral("port"), QStringLiteral("1")},
                                        {QStringLiteral("connect_timeout"), QStringLiteral("2")}};
    try {
        TPgConnection c(params);
        FAIL() << "connected to a closed port";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot connect to the PostgreSQL server: ")));
    }
}

} // namespace
