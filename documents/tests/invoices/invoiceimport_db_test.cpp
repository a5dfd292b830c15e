// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer of an invoice into the declaration on the workplace's
// databases (SQLite, and the run's PostgreSQL server for the instances named
// Pg): the settings dialog answered as a broker would, the job run with a
// window context of the test.
#include "declaration/model/declrefdata.h"
#include "declaration/model/goodsrules.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "documents/invoices/invoiceimport.h"
#include "documents/invoices/invoiceprops.h"
#include "documents/invoices/unionlist.h"
#include "exchange/goods/goodsinstall.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/nomenclature/tnvedintf.h"
#include "tests/support/expectthrow.h"
#include "tests/support/qtapp.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace {

const QString s_invNd = QStringLiteral("10702020/100125/0000187");

// The invoice window's context: counts its update brackets.
class TInvTestContext : public TInterfacedObject<IZRNUpdatable>
{
public:
    HRESULT BeginUpdate() override
    {
        ++begun;
        updating = true;
        return S_OK;
    }
    HRESULT EndUpdate() override
    {
        ++ended;
        updating = false;
        return S_OK;
    }
    HRESULT IsUpdating() override { return updating ? S_OK : S_FALSE; }
    int begun = 0, ended = 0;
    bool updating = false;
};

// The nomenclature as the transfer asks it: no goods name to give, and no
// code in the list "83".
class TInvTestTnved : public TTnvedManagerStub
{
public:
    int CheckCodeName(int, const QString &, TDateTime, QString *, bool) override
    {
        ++nameAsked;
        return -1;
    }
    HRESULT HasFeature(int, const QString &, const QString &) override
    {
        ++listAsked;
        return S_FALSE;
    }
    int nameAsked = 0, listAsked = 0;
};

using TInvSetup = std::function<void(TfmInvoiceProps &)>;

class InvoiceImportDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            DECLDESK_REQUIRE_PG();
            pg = std::make_unique<TPgDataDatabase>("inv_data_");
        }
        w = std::make_unique<TDmWorkplace>(pg ? pg->Configure() : std::function<void(IZRNConfig *)>{});
        m = w->dm.get();
        InstallGoodsMaintenance();
        ref.row(QStringLiteral("Uslpost"), {{QStringLiteral("KRNAIM"), QStringLiteral("FCA")}});
        ref.row(QStringLiteral("Uslpost"), {{QStringLiteral("KRNAIM"), QStringLiteral("EXW")}});
        m->Decl->Open();
        m->PushChangeLock(true);
        TDmWorkplace::append(m->Decl, {{QStringLiteral("ND"), s_invNd},
                                       {QStringLiteral("G542"), QDate(2025, 1, 10)},
                                       {QStringLiteral("G221"), QStringLiteral("USD")}});
        TDmWorkplace::append(m->decl_reg, {{QStringLiteral("ND"), s_invNd}});
        m->PopChangeLock();
        ASSERT_TRUE(m->LocateDecl(s_invNd));
        for (TcdsTable *t : {m->ODoc, m->ODoc_d, m->Doblist})
            if (!t->Active())
                t->Open();
        TDmWorkplace::append(m->ODoc, {{QStringLiteral("ND"), s_invNd},
                                       {QStringLiteral("Type"), 2},
                                       {QStringLiteral("Num"), QStringLiteral("INV-7")},
                                       {QStringLiteral("Dat"), QDate(2025, 1, 5)},
                                       {QStringLiteral("KodVal"), QStringLiteral("840")}});
        context = MakeCom<TInvTestContext>();
    }
    void TearDown() override
    {
        context = nullptr;
        w.reset();
        pg.reset();
    }

    // An invoice row: the values over a base of code, country and terms.
    void row(const QVariantMap &values)
    {
        TcdsTable *rows = m->ODoc_d;
        rows->DisableControls(); // appended by code: to the end
        const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
        const QVariantMap base{{QStringLiteral("G33"), QStringLiteral("8471300000")},
                               {QStringLiteral("G34"), QStringLiteral("CN")},
                               {QStringLiteral("G202"), QStringLiteral("FCA")},
                               {QStringLiteral("G2021"), QStringLiteral("ШАНХАЙ")}};
        rows->Append();
        for (const QVariantMap &set : {base, values})
            for (auto it = set.begin(); it != set.end(); ++it)
                rows->FieldByName(it.key())->SetAsVariant(it.value());
        rows->Post();
    }
    // Runs the transfer, the dialog given `setup` and then OK (or Отмена).
    bool transfer(const TInvSetup &setup = {}, bool groupIndex = false, bool confirm = true)
    {
        WhenModal([&](QWidget *window) {
            auto *dialog = qobject_cast<TfmInvoiceProps *>(window);
            if (!dialog) {
                window->close();
                return;
            }
            shownTitle = dialog->windowTitle();
            if (setup)
                setup(*dialog);
            (confirm ? dialog->btnOK : dialog->btnCancel)->click();
        });
        codes.clear();
        return RunInvoiceImport(context.get(), groupIndex, codes);
    }
    // A column of the declaration's rows of the table as stored, in the order, joined by ",".
    QString stored(TcdsTable *t, const QString &column, const QString &where = QString(),
                   const QString &order = QStringLiteral("G32"))
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND%3 ORDER BY \"%4\"")
                          .arg(column, t->TableName, where, order));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_invNd);
        q->Open();
        QStringList values;
        for (q->First(); !q->Eof(); q->Next())
            values.append(q->Fields(0)->AsString());
        return values.join(u',');
    }
    QString goods(const char *column) { return stored(m->Doblist, QLatin1String(column)); }

    std::unique_ptr<TPgDataDatabase> pg;
    TDialogAnswers answers;
    TTestRefData ref;
    std::unique_ptr<TDmWorkplace> w;
    Tdm *m = nullptr;
    ComPtr<TInvTestContext> context;
    QStringList codes;
    QString shownTitle;
};

const TInvSetup s_invWithUnits = [](TfmInvoiceProps &d) { d.cbG41A->setChecked(false); };

// Two rows alike in every ticked field and a third of another code: the
// first two become one goods item with their sums, characteristics groups 1
// and 2 and the invoice once in box 44; the terms alike go to the header.
TEST_P(InvoiceImportDb, RowsOfOneGroupBecomeOneGoodsItemWithTheirSums)
{
    const QVariantMap shared{{QStringLiteral("G41A"), QStringLiteral("796")},
                             {QStringLiteral("G313"), QStringLiteral("CT")},
                             {QStringLiteral("G317TVZ"), QStringLiteral("ACME")}};
    QVariantMap first = shared, second = shared;
    first.insert({{QStringLiteral("G32"), 1},
                  {QStringLiteral("G35"), 10.0},
                  {QStringLiteral("G38"), 8.0},
                  {QStringLiteral("G42"), QStringLiteral("100")},
                  {QStringLiteral("G315A"), 2.0},
                  {QStringLiteral("G311"), QStringLiteral("2")},
                  {QStringLiteral("G312"), QStringLiteral("НОУТБУКИ")}});
    second.insert({{QStringLiteral("G32"), 2},
                   {QStringLiteral("G35"), 5.5},
                   {QStringLiteral("G38"), 4.0},
                   {QStringLiteral("G42"), QStringLiteral("50.25")},
                   {QStringLiteral("G315A"), 3.0},
                   {QStringLiteral("G311"), QStringLiteral("3")},
                   {QStringLiteral("G312"), QStringLiteral("ПЛАНШЕТЫ")}});
    row(first);
    row(second);
    row({{QStringLiteral("G32"), 3}, {QStringLiteral("G33"), QStringLiteral("8528520000")}});

    // through the window's routine: its update bracket and the code check
    WhenModal([](QWidget *window) {
        auto *dialog = qobject_cast<TfmInvoiceProps *>(window);
        ASSERT_NE(dialog, nullptr);
        dialog->cbG41A->setChecked(false);
        dialog->btnOK->click();
    });
    ASSERT_TRUE(TransferInvoiceToDeclaration(context.get(), false));
    EXPECT_EQ(context->begun, 1);
    EXPECT_EQ(context->ended, 1);

    EXPECT_EQ(goods("G32"), u"1,2");
    EXPECT_EQ(goods("G33"), u"8471300000,8528520000");
    EXPECT_EQ(goods("G35").section(u',', 0, 0).toDouble(), 15.5);
    EXPECT_EQ(goods("G38").section(u',', 0, 0).toDouble(), 12.0);
    EXPECT_EQ(goods("G42").section(u',', 0, 0).toDouble(), 150.25);
    EXPECT_EQ(goods("G315A").section(u',', 0, 0).toDouble(), 5.0);
    EXPECT_EQ(goods("G41A").section(u',', 0, 0), u"796");
    EXPECT_EQ(stored(m->PK, QStringLiteral("PKKOLVO"), QStringLiteral(" AND \"G32\" = 1")), u"5");
    EXPECT_EQ(
        stored(m->TOVG, QStringLiteral("G32G"), QStringLiteral(" AND \"G32\" = 1"), QStringLiteral("G32G")),
        u"1,2");
    EXPECT_EQ(
        stored(m->TOVG, QStringLiteral("G31_12"), QStringLiteral(" AND \"G32\" = 1"), QStringLiteral("G32G")),
        u"ACME,ACME")
        << "the row's trade mark in each characteristics row";
    {
        // the characteristics the transfer wrote are what the table shows, as read
        const QByteArray shown = m->TOVG->Data().toByteArray();
        m->TOVG->Refresh();
        EXPECT_EQ(m->TOVG->Data().toByteArray(), shown);
        EXPECT_EQ(m->TOVG->RecordCount(), 2) << "the goods item's rows";
    }
    EXPECT_EQ(stored(m->DCLDINFO, QStringLiteral("TEXT1"), QStringLiteral(" AND \"TYP_NGR\" = 'G1'"),
                     QStringLiteral("G32G")),
              u"НОУТБУКИ,ПЛАНШЕТЫ");
    EXPECT_EQ(stored(m->Decl_G44, QStringLiteral("G442"), QStringLiteral(" AND \"G441\" = '04021'")),
              u"INV-7,INV-7")
        << "once for each goods item";
    EXPECT_EQ(stored(m->Decl, QStringLiteral("G202"), {}, QStringLiteral("ND")), u"FCA");
    EXPECT_EQ(stored(m->Decl, QStringLiteral("Version"), {}, QStringLiteral("ND")), u"-1");
    EXPECT_EQ(stored(m->Decl, QStringLiteral("G05"), {}, QStringLiteral("ND")), u"2")
        << "box 5 counted once, after the last goods item";
    EXPECT_EQ(stored(m->DCLDINFO, QStringLiteral("G32"), QStringLiteral(" AND \"TYP_NGR\" = '05'")), u"");
    EXPECT_TRUE(answers.texts().join(u'\n').contains(u"Не забудьте уточнить ставки"));
    EXPECT_EQ(GoodsBulkFlags, 0);
    EXPECT_FALSE(InvoiceImportRunning);
}

// Under a locale of a decimal comma (a broker's Russian desktop) the sums of
// weights and of the invoice value keep their fractions: their figures'
// texts were read back as if the point were a dot, which made them 0.
TEST_P(InvoiceImportDb, MergedSumsKeepTheirFractionsUnderADecimalComma)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const auto restore = qScopeGuard([previous] { QLocale::setDefault(previous); });
    row({{QStringLiteral("G32"), 1},
         {QStringLiteral("G35"), 10.25},
         {QStringLiteral("G38"), 8.0},
         {QStringLiteral("G42"), QStringLiteral("100.5")}});
    row({{QStringLiteral("G32"), 2},
         {QStringLiteral("G35"), 5.5},
         {QStringLiteral("G38"), 4.125},
         {QStringLiteral("G42"), QStringLiteral("50.25")}});
    ASSERT_TRUE(transfer(s_invWithUnits));
    EXPECT_EQ(goods("G32"), u"1");
    EXPECT_EQ(m->Doblist->FieldByName(QStringLiteral("G35"))->AsFloat(), 15.75);
    EXPECT_EQ(m->Doblist->FieldByName(QStringLiteral("G38"))->AsFloat(), 12.125);
    EXPECT_EQ(m->Doblist->FieldByName(QStringLiteral("G42"))->AsFloat(), 150.75);
}

// The group index decides alone; a row without one stops the transfer
// before anything changes.
TEST_P(InvoiceImportDb, GroupIndexMergesRowsWhateverTheirFieldsAndMustBeComplete)
{
    row({{QStringLiteral("G32"), 1}, {QStringLiteral("GroupID"), QStringLiteral("1")}});
    row({{QStringLiteral("G32"), 2},
         {QStringLiteral("GroupID"), QStringLiteral("1")},
         {QStringLiteral("G33"), QStringLiteral("8528520000")},
         {QStringLiteral("G34"), QStringLiteral("DE")}});
    row({{QStringLiteral("G32"), 3}});
    EXPECT_THROW_TEXT(RunInvoiceImport(context.get(), true, codes), EZRNError,
                      QStringLiteral("Внимание! Заполните ВСЕ группировочные индексы!"));
    EXPECT_EQ(goods("G32"), u"");
    EXPECT_EQ(stored(m->Decl, QStringLiteral("Version"), {}, QStringLiteral("ND")), u"");

    m->ODoc_d->Last();
    m->ODoc_d->Edit();
    m->ODoc_d->FieldByName(QStringLiteral("GroupID"))->SetAsString(QStringLiteral("2"));
    m->ODoc_d->Post();
    ASSERT_TRUE(transfer({}, true));
    EXPECT_EQ(goods("G32"), u"1,2");
    EXPECT_EQ(goods("G33"), u"8471300000,8471300000") << "the first row of each group names it";
    EXPECT_EQ(codes, (QStringList{QStringLiteral("1=8471300000"), QStringLiteral("2=8471300000")}));
}

// Rows of different terms: the header's terms are cleared and every goods
// item keeps its own.
TEST_P(InvoiceImportDb, DifferentDeliveryTermsStayWithEachGoodsItem)
{
    m->Decl->Edit();
    m->Decl->FieldByName(QStringLiteral("G202"))->SetAsString(QStringLiteral("FCA"));
    m->Decl->Post();
    row({{QStringLiteral("G32"), 1}});
    row({{QStringLiteral("G32"), 2},
         {QStringLiteral("G202"), QStringLiteral("EXW")},
         {QStringLiteral("G2021"), QStringLiteral("РИГА")}});
    ASSERT_TRUE(transfer());
    EXPECT_EQ(goods("G32"), u"1,2");
    EXPECT_EQ(stored(m->Decl, QStringLiteral("G202"), {}, QStringLiteral("ND")), u"");
    EXPECT_EQ(stored(m->DCLDINFO, QStringLiteral("IND_TEXT"), QStringLiteral(" AND \"TYP_NGR\" = '05'")),
              u"FCA,EXW");
    EXPECT_EQ(stored(m->DCLDINFO, QStringLiteral("TEXT2"), QStringLiteral(" AND \"TYP_NGR\" = '05'")),
              u"ШАНХАЙ,РИГА");
}

// With deletion and "Не удалять документы из 44 графы" the re-created goods
// item gets its old documents back; the merged row adds none of them again.
TEST_P(InvoiceImportDb, KeptBox44DocumentsComeBackToTheirGoodsItem)
{
    TDmWorkplace::append(m->Doblist, {{QStringLiteral("ND"), s_invNd}, {QStringLiteral("G32"), 1}});
    w->exec(m->Decl_G44,
            QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\") "
                           "VALUES ('%2', 1, '01', '01191', 'C-1')")
                .arg(m->Decl_G44->TableName, s_invNd));
    row({{QStringLiteral("G32"), 1}});
    row({{QStringLiteral("G32"), 2}});
    ASSERT_TRUE(transfer([](TfmInvoiceProps &d) {
        d.cbDelete->click(); // off
        d.cbDelete->click(); // on again: the keep box shows
        d.cbDoNotDeleteFromG44->setChecked(true);
    }));
    EXPECT_EQ(goods("G32"), u"1");
    EXPECT_EQ(stored(m->Decl_G44, QStringLiteral("G442"), {}, QStringLiteral("G441")), u"C-1,INV-7");
}

// The log is written only when asked, with the source INVOICE.
TEST_P(InvoiceImportDb, TheLogIsWrittenOnlyWhenAsked)
{
    TInvoiceLogFile probe;
    QString folder, name;
    probe.GetFolder(folder);
    probe.GetFileName(name);
    const auto lines = [&] {
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count("Process Record: 1"));
    };
    const int before = lines();
    row({{QStringLiteral("G32"), 1}});
    ASSERT_TRUE(transfer());
    EXPECT_EQ(lines(), before);
    ASSERT_TRUE(transfer([](TfmInvoiceProps &d) { d.cbLogging->setChecked(true); }));
    EXPECT_EQ(lines(), before + 1);
    QFile file(folder + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\tINVOICE\t"));
}

// What the broker gave wrong or left out: a message or a safe value, nothing lost.
TEST_P(InvoiceImportDb, BadInputGivesAMessageOrASafeValueAndLosesNothing)
{
    TDmWorkplace::append(m->Doblist, {{QStringLiteral("ND"), s_invNd}, {QStringLiteral("G32"), 1}});
    row({{QStringLiteral("G32"), 1},
         {QStringLiteral("G311"), QStringLiteral("много")},
         {QStringLiteral("G313"), QStringLiteral("CT")},
         {QStringLiteral("G42"), QStringLiteral("70")},
         {QStringLiteral("KodVal"), QStringLiteral("156")}});

    // the dialog cancelled: nothing changed
    EXPECT_FALSE(transfer({}, false, false));
    EXPECT_EQ(goods("G32"), u"1");
    EXPECT_EQ(stored(m->Decl, QStringLiteral("Version"), {}, QStringLiteral("ND")), u"");
    EXPECT_EQ(shownTitle, u"Настройки выгрузки данных в ДТ");

    // places that are no number count 0; a currency without a rate is taken at 1, with one warning
    ASSERT_TRUE(transfer());
    EXPECT_EQ(stored(m->PK, QStringLiteral("PKKOLVO"), QStringLiteral(" AND \"PKSIGN\" = '0'")), u"0");
    EXPECT_EQ(goods("G42").toDouble(), 70.0);
    EXPECT_EQ(answers.texts().filter(u"Не найден курс пересчета из валюты 156").size(), 1);

    // a code changed after the transfer is named, and the goods stay
    m->Doblist->First();
    m->Doblist->Edit();
    m->Doblist->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8528520000"));
    m->Doblist->Post();
    EXPECT_THROW_TEXT(
        CheckInvoiceImportCodes(codes), EZRNError,
        QStringLiteral(
            "Код ТН ВЭД в списке товаров не соответствует коду в инвойсе!\r\n\r\nТовар: 1\r\nКод ТН "
            "ВЭД: 8528520000\r\nКод в инвойсе: 8471300000.\r\n\r\nРукомендуется повторить выгрузку."));
    EXPECT_EQ(goods("G32"), u"1");
}

// Goods item numbers end at 999: the row that would make item 1000 stops
// the transfer and the declaration stays as it was.
TEST_P(InvoiceImportDb, TheThousandthGoodsItemStopsTheTransferAndChangesNothing)
{
    for (int g = 1; g <= 999; ++g)
        w->exec(m->Doblist, QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"G32\") VALUES ('%2', %3)")
                                .arg(m->Doblist->TableName, s_invNd)
                                .arg(g));
    m->Doblist->Reload();
    row({{QStringLiteral("G32"), 1}});
    EXPECT_THROW(transfer([](TfmInvoiceProps &d) { d.cbDelete->setChecked(false); }), EZRNError);
    EXPECT_EQ(w->count(m->Doblist, s_invNd), 999);
    EXPECT_EQ(stored(m->Decl, QStringLiteral("Version"), {}, QStringLiteral("ND")), u"");
    EXPECT_EQ(GoodsBulkFlags, 0);
    EXPECT_FALSE(InvoiceImportRunning);
    EXPECT_FALSE(m->ChangeLock());
    EXPECT_FALSE(m->Doblist->ControlsDisabled());
    EXPECT_FALSE(m->ODoc_d->ControlsDisabled());
}

// A write the database refuses at the end: the step's failure reaches the
// caller, the flags, the change lock and the controls are back and the
// deleted goods item is there again.
TEST_P(InvoiceImportDb, ARefusedWriteRestoresTheDeclarationAndTheModule)
{
    if (GetParam())
        GTEST_SKIP() << "the refusing trigger is SQLite's";
    TDmWorkplace::append(m->Doblist, {{QStringLiteral("ND"), s_invNd}, {QStringLiteral("G32"), 1}});
    w->exec(m->TOVG, QStringLiteral("CREATE TRIGGER inv_refuse BEFORE INSERT ON \"%1\" BEGIN SELECT "
                                    "RAISE(ABORT, 'refused'); END")
                         .arg(m->TOVG->TableName));
    row({{QStringLiteral("G32"), 1}, {QStringLiteral("G317TVZ"), QStringLiteral("ACME")}});
    EXPECT_ANY_THROW(transfer());
    EXPECT_EQ(w->count(m->Doblist, s_invNd), 1);
    EXPECT_EQ(stored(m->Decl, QStringLiteral("Version"), {}, QStringLiteral("ND")), u"");
    EXPECT_EQ(GoodsBulkFlags, 0);
    EXPECT_FALSE(InvoiceImportRunning);
    EXPECT_FALSE(m->ChangeLock());
    EXPECT_FALSE(m->Doblist->ControlsDisabled());
    EXPECT_FALSE(m->ODoc_d->ControlsDisabled());
    EXPECT_EQ(m->Doblist->RecordCount(), 1);
}

// The records of one row: containers split at "," and ";", the intellectual
// property's sign by the calculation date, document No. 1 without a number
// nowhere when it goes to box 40.
TEST_P(InvoiceImportDb, ARowWritesItsContainersPropertyAndDocuments)
{
    row({{QStringLiteral("G32"), 1},
         {QStringLiteral("G3161"), QStringLiteral(" MSCU1, MSCU2;MSCU3 ")},
         {QStringLiteral("G3161_CODE"), QStringLiteral(" 40 ")},
         {QStringLiteral("IPONUM"), QStringLiteral("12345")},
         {QStringLiteral("G441_1"), QStringLiteral("09034")},
         {QStringLiteral("G4460"), QStringLiteral("RU-C-1")},
         {QStringLiteral("SN"), QStringLiteral("SN-1")}});
    ASSERT_TRUE(transfer([](TfmInvoiceProps &d) { d.cbLoadDocToG40->setChecked(true); }));
    EXPECT_EQ(stored(m->DCLDINFO, QStringLiteral("TEXT1"), QStringLiteral(" AND \"TYP_NGR\" = '03'"),
                     QStringLiteral("TEXT1")),
              u"MSCU1,MSCU2,MSCU3");
    EXPECT_EQ(stored(m->DCLDINFO, QStringLiteral("IND_TEXT"), QStringLiteral(" AND \"TYP_NGR\" = '03'")),
              u"40,40,40");
    EXPECT_EQ(stored(m->IPODT, QStringLiteral("IPONum")), u"12345");
    EXPECT_EQ(goods("G332"), u"И") << "the declaration is of 10 January 2025";
    EXPECT_EQ(stored(m->Decl_g40, QStringLiteral("G32")), u"");
    EXPECT_EQ(stored(m->Decl_G44, QStringLiteral("G441"), {}, QStringLiteral("G441")), u"01191,04021");
    EXPECT_EQ(stored(m->tovg_sn, QStringLiteral("SN")), u"SN-1");
    EXPECT_EQ(stored(m->TOVG, QStringLiteral("G32")), u"") << "no characteristics, no record";

    m->Decl->Edit();
    m->Decl->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(QDate(2025, 4, 1)));
    m->Decl->Post();
    ASSERT_TRUE(transfer());
    EXPECT_EQ(goods("G332"), u"W");
}

// The group index by the default key: numbers in the order of each group's
// first row; an empty field against a filled one makes another group.
TEST_P(InvoiceImportDb, TheDefaultKeyNumbersGroupsInTheOrderOfTheirFirstRow)
{
    row({{QStringLiteral("G32"), 1}});
    row({{QStringLiteral("G32"), 2}, {QStringLiteral("G33"), QStringLiteral("8528520000")}});
    row({{QStringLiteral("G32"), 3}, {QStringLiteral("G317IZG"), QStringLiteral("ACME")}});
    row({{QStringLiteral("G32"), 4}, {QStringLiteral("G2021"), QString()}});
    TDefaultUnionList grouping(m->GetRateDate(), nullptr);
    m->ODoc_d->BeginBatchPost();
    grouping.FillGroupIDs();
    m->ODoc_d->EndBatchPost();
    EXPECT_EQ(stored(m->ODoc_d, QStringLiteral("GroupID")), u"1,2,1,3")
        << "the manufacturer splits no group of another declaration type";
    TFieldList none;
    EXPECT_EQ(grouping.BuildKey(none), u"");
    EXPECT_EQ(grouping.FindGroup(QString()), 0);
    TFieldList two{m->ODoc_d->FieldByName(QStringLiteral("G33")),
                   m->ODoc_d->FieldByName(QStringLiteral("G34"))};
    EXPECT_EQ(grouping.BuildKey(two).size(), 32);
}

// No ticked field: every row its own goods item; a row's own group number
// takes its characteristics; a long traditional name stays whole and is named.
TEST_P(InvoiceImportDb, WithoutGroupingFieldsEachRowIsItsOwnGoodsItem)
{
    const QString longName = QString(1200, u'Ж');
    row({{QStringLiteral("G32"), 1},
         {QStringLiteral("G32G"), 5},
         {QStringLiteral("G317TVZ"), QStringLiteral("ACME")},
         {QStringLiteral("G312A"), longName}});
    row({{QStringLiteral("G32"), 2}});
    ASSERT_TRUE(transfer([](TfmInvoiceProps &d) { d.TickAllGroupingLines(false); }));
    EXPECT_EQ(goods("G32"), u"1,2");
    EXPECT_EQ(stored(m->TOVG, QStringLiteral("G32G")), u"5");
    const QString name =
        stored(m->Doblist, QStringLiteral("G312C"), QStringLiteral(" AND \"G32\" = 1")) +
        stored(m->Doblist, QStringLiteral("G312OUTSIDE"), QStringLiteral(" AND \"G32\" = 1"));
    EXPECT_EQ(name.count(u'Ж'), longName.size()) << "the name stays whole";
    bool named = false;
    for (const TTaskMessage &shown : answers.shown())
        named = named || shown.expandedInformation == u"Номера товаров: 1";
    EXPECT_TRUE(named) << answers.texts().join(u'\n').toStdString();
}

// With the nomenclature: a row without a name asks it for one and logs the
// failure; on a declaration of type 2 the manufacturer of a code outside the
// list "83" splits the group even when it is not ticked.
TEST_P(InvoiceImportDb, TheNomenclatureNamesRowsAndTellsTheirManufacturersApart)
{
    const ComPtr<TInvTestTnved> tnved = MakeCom<TInvTestTnved>();
    const TTnvedManagerSource saved = TnvedManagerSource();
    TnvedManagerSource() = [&tnved] { return ComPtr<IZRNTnvedManager3>(tnved.get()); };
    const auto restore = qScopeGuard([&saved] { TnvedManagerSource() = saved; });
    m->Decl->Edit();
    m->Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(2);
    m->Decl->Post();
    row({{QStringLiteral("G32"), 1}, {QStringLiteral("G317IZG"), QStringLiteral("ACME")}});
    row({{QStringLiteral("G32"), 2}, {QStringLiteral("G317IZG"), QStringLiteral("ROMASHKA")}});
    TInvoiceLogFile probe;
    QString folder, name;
    probe.GetFolder(folder);
    probe.GetFileName(name);
    ASSERT_TRUE(transfer([](TfmInvoiceProps &d) { d.cbLogging->setChecked(true); }));
    EXPECT_EQ(goods("G32"), u"1,2");
    EXPECT_GE(tnved->listAsked, 2);
    EXPECT_GE(tnved->nameAsked, 2);
    QFile file(folder + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_EQ(log.count(u"Не удалось подобрать наименование в ТНВЭД по коду 8471300000"), 2);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, InvoiceImportDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, InvoiceImportDb, ::testing::Values(true));

} // namespace
