// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery journals' data module as the program makes it: with the
// declaration module, on the workplace's database "Данные" (SQLite, or the
// run's PostgreSQL server), with a nomenclature and rates of the test's own.
#include "documents/journals/dm_deliverylogs.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schema.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/pgserver.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

namespace {

// The journal module made by the declaration module of a fresh workplace,
// with fake rates (per currency, "840" 1) and a fake nomenclature.
class TLogWorkplace
{
public:
    explicit TLogWorkplace(const std::function<void(IZRNConfig *)> &configure = {})
        : m_makers(CompanionModuleMakers().size()), m_services(DeliveryLogServices()),
          m_format(FormatSettings().shortDateFormat)
    {
        InstallDeliveryLogs();
        tnved = MakeCom<TFakeTnvedManager>();
        DeliveryLogServices().Manager = [this] { return ComPtr<IZRNTnvedManager3>(tnved.get()); };
        DeliveryLogServices().TnvedVersion = [](const QDate &) { return 3; };
        DeliveryLogServices().CrossRate = [this](const QString &from, const QString &,
                                                 const QDate &date) -> std::optional<double> {
            rateCalls << from + u'|' + date.toString(Qt::ISODate);
            if (!rates.contains(from))
                return std::nullopt;
            return rates.value(from);
        };
        DeliveryLogServices().LetterCode = [](const QString &code) {
            return code == u"840" ? QStringLiteral("USD") : code;
        };
        DeliveryLogServices().UnitShortName = [](const QString &code) {
            return code == u"166" ? QStringLiteral("кг") : QString();
        };
        w = std::make_unique<TDmWorkplace>(configure);
        m = dmDeliveryLogs;
    }
    ~TLogWorkplace()
    {
        w.reset();
        CompanionModuleMakers().resize(m_makers);
        DeliveryLogServices() = m_services;
        FormatSettings().shortDateFormat = m_format;
    }

    // A posted entry of the journal and its goods open on it.
    void newEntry(TcdsTable *master)
    {
        if (!master->Active())
            master->Open();
        master->Append();
        master->Post();
    }
    // A posted goods row with the given values (fields by name, text values).
    void addGoods(TcdsTable *goods, const QList<QPair<const char *, QString>> &values = {})
    {
        goods->Append();
        for (const auto &[name, value] : values)
            goods->FieldByName(QLatin1String(name))->SetAsString(value);
        goods->Post();
    }
    static QList<int> numbers(TcdsTable *goods)
    {
        QList<int> list;
        for (goods->First(); !goods->Eof(); goods->Next())
            list << goods->FieldByName(QStringLiteral("G32"))->AsInteger();
        return list;
    }
    static QString text(TcdsTable *t, const char *field)
    {
        return t->FieldByName(QLatin1String(field))->AsString();
    }

    TDialogAnswers answers;
    TDmSettings settings;
    ComPtr<TFakeTnvedManager> tnved;
    QHash<QString, double> rates{{QStringLiteral("840"), 1.0}};
    QStringList rateCalls;
    std::unique_ptr<TDmWorkplace> w;
    TdmDeliveryLogs *m = nullptr;

private:
    qsizetype m_makers;
    TDeliveryLogServices m_services;
    QString m_format;
};

// The columns of the table as the database gives them back, in order.
QStringList StoredColumns(TcdsTable *table)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT * FROM \"%1\" WHERE 1 = 0").arg(table->TableName));
    q->Open();
    QStringList list;
    for (int i = 0; i < q->FieldCount(); ++i) {
        const TField *f = q->Fields(i);
        list << f->FieldName().toUpper();
    }
    return list;
}

QStringList SchemaColumns(const TcdsTable *table)
{
    QStringList list;
    for (const TSchemaColumn &c : TSchema::Declaration().FindTable(table->TableName)->columns)
        if (c.Stored())
            list << c.name.toUpper();
    return list;
}

void ExpectLayouts(TLogWorkplace &lw)
{
    ASSERT_NE(lw.m, nullptr);
    EXPECT_EQ(lw.w->dm->FindDataModule(QStringLiteral("TdmDeliveryLogs")), lw.m);
    const QList<TcdsTable *> tables = lw.m->JournalTables();
    ASSERT_EQ(tables.size(), 17);
    for (TcdsTable *t : tables) {
        EXPECT_EQ(StoredColumns(t), SchemaColumns(t)) << t->TableName.toStdString();
        EXPECT_EQ(t->UpdateType, umReplace);
        EXPECT_TRUE(t->AutoCreate);
    }
    // a row written, then a second start of the structure update changes nothing
    lw.newEntry(lw.m->Tir_im);
    lw.addGoods(lw.m->Tir_im_D, {{"G33", QStringLiteral("0101")}});
    EXPECT_EQ(lw.w->manager->Update(QString(), ufUpdate, nullptr), S_OK) << TakeLastErrorText().toStdString();
    for (TcdsTable *t : tables)
        EXPECT_EQ(StoredColumns(t), SchemaColumns(t)) << t->TableName.toStdString();
    lw.m->Tir_im->Close();
    lw.m->Tir_im->Open();
    EXPECT_EQ(lw.m->Tir_im->RecordCount(), 1);
    EXPECT_EQ(lw.m->Tir_im_D->RecordCount(), 1) << "the goods found again by the entry's TIMESTAMP";
}

} // namespace

TEST(TdmDeliveryLogsSchema, TheFirstStartMakesTheSeventeenTablesAsLaidOutAndASecondChangesNothing)
{
    TLogWorkplace lw;
    ExpectLayouts(lw);
    // the labels, the calculated marks and the memos of the layouts
    EXPECT_EQ(lw.m->Pril6->FieldByName(QStringLiteral("G26_D"))->DisplayLabel(),
              QStringLiteral("ТС, доставившие товар|Код"));
    EXPECT_EQ(lw.m->Tir6->FieldByName(QStringLiteral("N_TRAIL2_D"))->DisplayLabel(),
              QStringLiteral("ТС, доставившие товар|Номер 2-го прицепного ТС"));
    EXPECT_EQ(lw.m->Tir_ek_D->FieldByName(QStringLiteral("G317Cname"))->FieldKind(), fkCalculated);
    EXPECT_EQ(lw.m->GDS_OUT->FieldByName(QStringLiteral("G315"))->FieldKind(), fkCalculated);
    EXPECT_EQ(lw.m->Pril6->FieldByName(QStringLiteral("DTC_VOLUME"))->DataType(), ftMemo);
}

TEST(TdmDeliveryLogsSchemaPg, TheFirstStartMakesTheSeventeenTablesOnTheServer)
{
    DECLDESK_REQUIRE_PG();
    const QString data =
        QStringLiteral("dl_data_") + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
    const auto drop = qScopeGuard([&] {
        try {
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            admin.Execute(
                QStringLiteral("drop database if exists %1").arg(admin.Dialect().QuoteIdentifier(data)));
        } catch (const EZRNError &) {
        }
    });
    TLogWorkplace lw([&](IZRNConfig *config) {
        const QString section = QStringLiteral("Databases\\Данные");
        config->WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
        config->WriteString(section, QStringLiteral("pg.dbname"), data);
        config->WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    });
    ExpectLayouts(lw);
}

TEST(JournalDocumentType, NamesTheJournalsAndTheReceivers)
{
    const QList<QPair<const char *, int>> cases = {{"PRIL6", 3001},  {"PRIL8", 3002},   {"TIR6", 3003},
                                                   {"TIR_EK", 3004}, {"TIR_IM", 3005},  {"TIR_TR", 3006},
                                                   {"TIR_PR", 3007}, {"GDS_OUT", 3008}, {"BDC_OUT", 3008},
                                                   {"TIR6_D", 0},    {"pril6", 0}};
    for (const auto &[name, code] : cases)
        EXPECT_EQ(JournalDocumentType(QLatin1String(name)), code) << name;
    EXPECT_EQ(ReceiverNumber(QStringLiteral("2")), 2);
    EXPECT_EQ(ReceiverNumber(QStringLiteral("3")), 3);
    EXPECT_EQ(ReceiverNumber(QStringLiteral("4")), 1);
    EXPECT_EQ(ReceiverNumber(QString()), 1);
}
