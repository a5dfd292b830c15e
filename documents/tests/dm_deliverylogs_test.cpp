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

TEST(TdmDeliveryLogs, ANewEntryAndItsGoodsGetTheirDefaultsAndNumbers)
{
    TLogWorkplace lw;
    TDmSettings::set("БрокерОКПО", "12345678");
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.Tir_im);
    const QDateTime stamp =
        DateTimeToQDateTime(m.Tir_im->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime());
    EXPECT_EQ(lw.text(m.Tir_im, "REG_TIME"), stamp.toString(QStringLiteral("hh:mm")));
    EXPECT_EQ(DateTimeToQDate(m.Tir_im->FieldByName(QStringLiteral("G542"))->AsDateTime()), stamp.date());
    EXPECT_EQ(lw.text(m.Tir_im, "G26"), QStringLiteral("30"));
    EXPECT_FALSE(m.Tir_im->FieldByName(QStringLiteral("FOREIGN_PL"))->AsBoolean());
    lw.newEntry(m.Pril6);
    EXPECT_EQ(lw.text(m.Pril6, "N_UVED_P"), QStringLiteral("12345678"));
    EXPECT_EQ(m.Pril6->FindField(QStringLiteral("REG_TIME")), nullptr);

    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir_im_D);
    EXPECT_EQ(lw.numbers(m.Tir_im_D), (QList<int>{1, 2, 3}));
    EXPECT_EQ(m.Tir_im->FieldByName(QStringLiteral("G05"))->AsInteger(), 3);
}

// Deleting the second of three goods: Yes renumbers, No keeps the numbers;
// G05 follows the rows after every deletion, whatever the answer.
TEST(TdmDeliveryLogs, DeletingAGoodsRowRenumbersOnYesAndAlwaysCountsTheRows)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.Tir6);
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir6_D);
    m.Tir6_D->Locate(QStringLiteral("G32"), 2);
    lw.answers.answer(idYes);
    m.Tir6_D->Delete();
    EXPECT_EQ(lw.answers.texts().value(0), QStringLiteral("Перенумеровать список товаров?"));
    EXPECT_EQ(lw.numbers(m.Tir6_D), (QList<int>{1, 2}));
    EXPECT_EQ(m.Tir6->FieldByName(QStringLiteral("G05"))->AsInteger(), 2);

    // the answer given is kept for this table and for every one that asked
    lw.addGoods(m.Tir6_D);
    m.Tir6_D->Locate(QStringLiteral("G32"), 1);
    m.Tir6_D->Delete();
    EXPECT_EQ(lw.answers.texts().size(), 1) << "asked once";
    EXPECT_EQ(lw.numbers(m.Tir6_D), (QList<int>{1, 2}));

    // a table the window reset asks again; No keeps the numbers
    lw.newEntry(m.Pril8);
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Pril8_D);
    m.Pril8_D->Locate(QStringLiteral("G32"), 2);
    lw.answers.answer(idNo);
    m.Pril8_D->Delete();
    EXPECT_EQ(lw.answers.texts().size(), 2);
    EXPECT_EQ(lw.numbers(m.Pril8_D), (QList<int>{1, 3}));
    EXPECT_EQ(m.Pril8->FieldByName(QStringLiteral("G05"))->AsInteger(), 2) << "F-2: G05 counts the rows";
}

TEST(TdmDeliveryLogs, EditingTheFirstGoodsNumberOffersBothRenumberings)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.Tir_ek);
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir_ek_D);
    const auto edit = [&](int from, int to) {
        m.Tir_ek_D->Locate(QStringLiteral("G32"), from);
        m.Tir_ek_D->Edit();
        m.Tir_ek_D->FieldByName(QStringLiteral("G32"))->SetAsInteger(to);
    };
    lw.answers.answer(3); // "Перенумеровать товары, начиная с 5"
    edit(1, 5);
    EXPECT_EQ(lw.answers.texts().value(0), QStringLiteral("Выберите действие:"));
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{5, 6, 7}));
    EXPECT_EQ(m.Tir_ek_D->State(), dsBrowse);

    edit(5, 1); // any number but 1: changed without asking
    EXPECT_EQ(lw.answers.texts().size(), 1);
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{1, 2, 3}));

    lw.answers.answer(4); // "Изменить номер товара с 1 на 5"
    edit(1, 5);
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{1, 2, 5}));
    EXPECT_EQ(m.Tir_ek_D->FieldByName(QStringLiteral("G32"))->AsInteger(), 5)
        << "the cursor on the edited row";

    lw.answers.answer(idCancel);
    edit(1, 9);
    EXPECT_EQ(m.Tir_ek_D->State(), dsBrowse);
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{1, 2, 5}));
    EXPECT_FALSE(m.SuppressEvents);
}

// F-1: the previous documents follow their goods with bound values, also
// when two numbers trade places.
TEST(TdmDeliveryLogs, PreviousDocumentsFollowTheirGoodsAndGoWithThem)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.GTD_OUT);
    for (const char *doc : {"A", "B", "C"}) {
        lw.addGoods(m.GDS_OUT, {{"G45", QStringLiteral("10")}});
        m.BDC_OUT->Append();
        m.BDC_OUT->FieldByName(QStringLiteral("NPREVIOUS"))->SetAsString(QLatin1String(doc));
        m.BDC_OUT->Post();
    }
    EXPECT_EQ(lw.text(m.GTD_OUT, "G222"), QStringLiteral("30"));
    const auto docOf = [&](int g32) {
        m.GDS_OUT->Locate(QStringLiteral("G32"), g32);
        return m.BDC_OUT->IsEmpty() ? QString() : lw.text(m.BDC_OUT, "NPREVIOUS");
    };
    // number 3 becomes 1: the others move up, their documents with them
    m.GDS_OUT->Locate(QStringLiteral("G32"), 3);
    m.GDS_OUT->Edit();
    m.GDS_OUT->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    EXPECT_EQ(docOf(1), QStringLiteral("C"));
    EXPECT_EQ(docOf(2), QStringLiteral("A"));
    EXPECT_EQ(docOf(3), QStringLiteral("B"));

    // deleting goods 1 takes its document; the renumbering moves the rest
    m.GDS_OUT->Locate(QStringLiteral("G32"), 1);
    lw.answers.answer(idYes);
    m.GDS_OUT->Delete();
    EXPECT_EQ(docOf(1), QStringLiteral("A"));
    EXPECT_EQ(docOf(2), QStringLiteral("B"));
    EXPECT_EQ(lw.text(m.GTD_OUT, "G222"), QStringLiteral("20"));

    // deleting the entry takes every goods row and document
    m.GTD_OUT->Delete();
    EXPECT_EQ(lw.w->exec(m.BDC_OUT, QStringLiteral("DELETE FROM \"BDC_OUT\"")), 0);
    EXPECT_EQ(lw.w->exec(m.GDS_OUT, QStringLiteral("DELETE FROM \"GDS_OUT\"")), 0);
    EXPECT_FALSE(m.SuppressEvents);
}
