// SPDX-License-Identifier: GPL-3.0-or-later
// One suite for every SQL driver: client datasets read and write a real table
// through the driver's connection, its SQL provider and the provider server.
#include "data/drivers/pgdb.h"
#include "data/drivers/sqlitedb.h"
#include "data/drivers/sqlprovider.h"
#include "data/intf/zrn_fields.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "tests/support/pgserver.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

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

// Rows read one after another hand over each row's own values, texts that
// repeat the row before included; a handler that keeps the rows keeps them
// as they were.
TYPED_TEST(DriverConformance, QueryRowsKeepTheirOwnValues)
{
    const QList<QVariant> names = {QStringLiteral("штука"), QStringLiteral("штука"),    QVariant(),
                                   QStringLiteral("штука"), QString(QLatin1String("")), QStringLiteral("шт"),
                                   QStringLiteral("штука")};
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
