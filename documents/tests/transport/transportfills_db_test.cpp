// SPDX-License-Identifier: GPL-3.0-or-later
// The transport documents made from a declaration stored in the workplace's
// database: the placeholder fills of the rail notes, the road waybills'
// totals, weights, places and documents, the load act's quantities and the
// picks through the participants register and the classifier service.
#include "data/client/cdsquery.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/dm_fixture.h"
#include "documents/transport/cmrwindows.h"
#include "documents/transport/loadwindows.h"
#include "documents/transport/railwindows.h"
#include "documents/transport/raznar.h"
#include "documents/transport/transportfills.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "declaration/main/doccreation.h"
#include "framework/util/strutils.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dbtypes.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "services/python/scripthostintf.h"

#include <QtWidgets/QLabel>

namespace {

// The key that ties the rows of one test together: goods, documents and transport papers are
// stored under this ND. The waybill test with several declarations adds two more that differ only
// in the last digits.
const QString s_nd = QStringLiteral("10702020/100125/0000093");

// One goods item for declaration(). The last two members have defaults, so {1, 10, "2"} is a
// complete row with no G42 and an empty description.
struct TGoodsRow
{
    // Must match the g32 handed to document() when a stored document is to belong to this item.
    int g32;
    double g35;
    // Kept as text because the tests also store values that are no number, such as "ящик" or an
    // empty string, which the totals have to count as 0.
    const char *g311;
    // Summed into the goods waybill's G12: 100, 50.255 and 0 give 150.255 there.
    double g42 = 0;
    const char *g312 = "";
};

// The participants register and the classifier service, answering what the
// test sets and recording what they were asked.
class TFakePickers final : public TInterfacedObject<IZRNNSISelector, IZRNParticipantRegister>
{
public:
    // One line for each question in the order asked. Only Select and ChooseParticipant write here,
    // so the other methods can be called without leaving a trace in this list.
    QStringList asked;
    QStringList participant; // NAME=VALUE lines of the chosen one
    QString code, name;      // the classifier's choice

    // Succeeds with whatever code and name hold at that moment, so a test has to set both before
    // the pick.
    HRESULT Select(int kind, const QString &start, QString *chosen, QString *chosenName,
                   const QString &) override
    {
        // The start value comes last, so an empty one leaves a trailing blank: kind 5017 without a
        // start is recorded as "classifier 5017 ". Expected lists must keep that blank.
        asked << QStringLiteral("classifier %1 %2").arg(kind).arg(start);
        *chosen = code;
        *chosenName = name;
        return S_OK;
    }
    // The questions these tests do not rely on answer with a failure code, so a caller gets no
    // made-up record from them.
    HRESULT SelectRecord(int, const QString &, IUnknown **, const QString &) override { return E_NOTIMPL; }
    HRESULT SelectPreference(int, const QString &, const QString &, QString *, QString *,
                             const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT Show(int, const QString &) override { return E_INVALIDARG; }
    HRESULT FindRecord(int, const QString &, IUnknown **) override { return E_NOTIMPL; }
    HRESULT CodeExists(int, const QString &) override { return E_NOTIMPL; }
    // Ignores the third argument and adds the prepared lines to the record without clearing it
    // first. With participant left empty it still returns S_OK, as if a choice had been made with
    // no data.
    HRESULT ChooseParticipant(int kind, const QString &title, IZRNStrings *, IZRNStrings *record) override
    {
        asked << QStringLiteral("register %1 %2").arg(kind).arg(title);
        // as_const keeps the range loop from detaching the shared list, which would copy it.
        for (const QString &line : std::as_const(participant))
            record->Add(line);
        return S_OK;
    }
    // S_FALSE is a success code in COM: a caller testing with SUCCEEDED goes on, and only a
    // comparison with S_OK tells that nothing was found or added.
    HRESULT FindParticipant(const QString &, const QString &, IZRNStrings *) override { return S_FALSE; }
    HRESULT AddParticipant(int, IZRNStrings *) override { return S_FALSE; }
    HRESULT ChooseBank(const QString &, IZRNStrings *, IZRNStrings *) override { return S_FALSE; }
    HRESULT AddBank(IZRNStrings *) override { return S_FALSE; }
};

class TransportFillsDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // configure() is virtual and is called here rather than in a constructor, so the override
        // of the derived fixture takes effect and the same set-up runs on either engine.
        w = std::make_unique<TDmWorkplace>(configure());
        m = w->dm.get();
        scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), kXmlRecorder);
        // The answer carries the requested kind: kind 1 gives "ЧАСТЬ1", kind 4 gives "ЧАСТЬ4". The
        // expectations can thus tell which part of the declaration's XML each box asked for.
        XmlAnswer("text_xml_part", "lambda nd, g32, kind, npp: 'ЧАСТЬ%d' % kind");
        m->Decl->Open();
        // The helpers append to these tables and reload them, so they have to be open before a
        // test body starts; one that is already active is left as it is.
        for (TcdsTable *t : {m->Doblist, m->Decl_G44, m->Decl_dkd, m->decl_reg, m->Fields})
            if (!t->Active())
                t->Open();
    }
    void TearDown() override
    {
        // The installed query may hold a plain pointer to a fake that died with the test body, so
        // it is removed before anything else is torn down.
        SetHostServerQuery({});
        FreeTypeConditions();
        // The workplace goes here and not with the fixture's members: a derived fixture's members,
        // such as the PostgreSQL database, are destroyed before those of this class, and the
        // workplace must be gone before its database. After a skipped set-up the pointer is null
        // and this does nothing.
        w.reset();
    }

    // A declaration with its goods items (sender and receiver with line breaks).
    void declaration(const QString &nd, const QList<TGoodsRow> &goods, int type = 40)
    {
        // Paired with PopChangeLock at the end of this helper; a return added between the two
        // would leave the lock pushed for the rest of the test.
        m->PushChangeLock(true);
        // The sender's address starts with a line break and holds another, so a fill that joins
        // name and address must neither double the break nor keep it in a one-line box. The
        // receiver's address is empty, which shows whether a separator is left dangling. G05
        // follows the number of rows given.
        TDmWorkplace::append(m->Decl,
                             {{QStringLiteral("ND"), nd},
                              {QStringLiteral("TYP_DCL"), type},
                              {QStringLiteral("G022"), QStringLiteral("ООО \"Альфа\"")},
                              {QStringLiteral("G023"), QStringLiteral("\r\nМосква,\r\nул. Ленина, 1")},
                              {QStringLiteral("G082"), QStringLiteral("Beta GmbH")},
                              {QStringLiteral("G083"), QString()},
                              {QStringLiteral("G05"), int(goods.size())},
                              {QStringLiteral("G542"), QDate(2025, 1, 10)}});
        TDmWorkplace::append(m->decl_reg, {{QStringLiteral("ND"), nd}});
        // The texts are plain char literals with Cyrillic letters, hence the conversion from
        // UTF-8.
        for (const TGoodsRow &g : goods)
            TDmWorkplace::append(m->Doblist, {{QStringLiteral("ND"), nd},
                                              {QStringLiteral("G32"), g.g32},
                                              {QStringLiteral("G35"), g.g35},
                                              {QStringLiteral("G311"), QString::fromUtf8(g.g311)},
                                              {QStringLiteral("G42"), g.g42},
                                              {QStringLiteral("G312"), QString::fromUtf8(g.g312)}});
        m->PopChangeLock();
    }
    void document(const QString &nd, int g32, const char *group, const char *code, const char *number,
                  const QDate &date)
    {
        // Written by SQL past the open dataset, so the row shows up only after current() reloads
        // the table. Each arg call fills the lowest markers still left: table and ND take %1 and
        // %2, g32 takes %3, the next four take %4 to %7, the counter takes %8. The date brings its
        // own quotes because an invalid one has to become a bare NULL.
        w->exec(
            m->Decl_G44,
            QStringLiteral(
                "INSERT INTO \"%1\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", \"G443\", \"UNIQ\") "
                "VALUES ('%2', %3, '%4', '%5', '%6', %7, %8)")
                .arg(m->Decl_G44->TableName, nd)
                .arg(g32)
                .arg(QLatin1String(group), QLatin1String(code), QString::fromUtf8(number),
                     date.isValid() ? QStringLiteral("'%1'").arg(date.toString(Qt::ISODate))
                                    : QStringLiteral("NULL"))
                .arg(++m_uniq));
    }
    // A field-settings default of the document type for the control.
    void setDefault(int type, const QString &control, const QString &field, const QString &value)
    {
        // The control's name is stored in upper case, so "ctG012" becomes "CTG012", while the
        // field's name stays as written.
        TDmWorkplace::append(m->Fields, {{QStringLiteral("Type"), type},
                                         {QStringLiteral("Field"), control.toUpper()},
                                         {QStringLiteral("FieldName"), field},
                                         {QStringLiteral("FILL"), 0},
                                         {QStringLiteral("VISIBLE"), 0},
                                         {QStringLiteral("DEFAULT"), value}});
        // The settings are cached, so the cache is dropped after each new row; otherwise a default
        // added after the first lookup could go unnoticed.
        ClearFieldSettingsCache();
    }
    // Call this after the last declaration(), document() or direct SQL statement and before the
    // document is made, since the fills work on the current declaration.
    void current(const QString &nd)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then runs on with
        // whatever record is current.
        ASSERT_TRUE(m->LocateDecl(nd));
        // Rows written by SQL are not in the datasets' memory until they are read again.
        for (TcdsTable *t : {m->Doblist, m->Decl_G44, m->Decl_dkd})
            t->Reload();
    }
    // Values are compared as text whatever the field's type, so a sheet number is expected as "1".
    static QString text(TDataSet *t, const char *field)
    {
        return t->FieldByName(QLatin1String(field))->AsString();
    }
    // The declaration type 40 with the condition (1 import, 2 export).
    void typeCondition(int condition)
    {
        // Held in a member so that the dataset outlives the call that loads from it. A second call
        // in the same test replaces the set, which is how a test switches from condition 2 to 1.
        // The only row is for type 40, the default of declaration().
        m_types = std::make_unique<TClientDataSet>();
        m_types->CreateField(ftInteger, QStringLiteral("TYPE"));
        m_types->CreateField(ftInteger, QStringLiteral("IDCOND"));
        // The dataset is built from the fields created above, so they have to come first.
        m_types->CreateDataSet();
        m_types->Append();
        m_types->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(40);
        m_types->FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(condition);
        m_types->Post();
        // Loaded only after Post, when the row is part of the dataset.
        LoadTypeConditions(m_types.get());
    }
    // The fake pickers answer the host's questions for their interfaces.
    ComPtr<TFakePickers> fakePickers()
    {
        // The caller must keep the returned pointer for as long as picks are made: the query below
        // captures only a raw pointer and holds no reference of its own.
        ComPtr<TFakePickers> fake = MakeCom<TFakePickers>();
        TFakePickers *raw = fake.get();
        SetHostServerQuery([raw](REFIID iid, void **object) -> HRESULT {
            // One object serves both interfaces. QueryInterface adds a reference for the asker,
            // which the asker releases as usual in COM.
            if (iid == IIDOf<IZRNNSISelector> || iid == IIDOf<IZRNParticipantRegister>)
                return raw->QueryInterface(iid, object);
            *object = nullptr;
            // Any other service is reported as missing, with the out pointer set to null.
            return E_NOINTERFACE;
        });
        return fake;
    }

    // The workplace's databases: the data file, or a database on the run's PostgreSQL server.
    virtual std::function<void(IZRNConfig *)> configure() { return {}; }

    // Members are destroyed in reverse order, so the script fakes and the dialog answers are
    // declared before the workplace and outlive it.
    TXmlScripts scripts;
    TDialogAnswers answers;
    std::unique_ptr<TDmWorkplace> w;
    // Borrowed from the workplace; not to be used once w has been reset.
    Tdm *m = nullptr;
    // Gives each stored document its own UNIQ. The test framework builds a new fixture for each
    // test, so the count starts again at 1.
    int m_uniq = 0;
    std::unique_ptr<TClientDataSet> m_types;
};

// The same workplace with its data on the test run's PostgreSQL server.
class TransportFillsDbPg : public TransportFillsDb
{
protected:
    void SetUp() override
    {
        // Checked before the base set-up: the skip returns from here, so no workplace is made for
        // a server that is not there. TearDown still runs afterwards.
        if (!PgTestServerAvailable())
            GTEST_SKIP() << "no PostgreSQL server for the tests";
        TransportFillsDb::SetUp();
    }
    std::function<void(IZRNConfig *)> configure() override { return m_pg.Configure(); }

    // Constructed before SetUp runs, so configure() can already use it.
    TPgDataDatabase m_pg{"transport_"};
};

// A test of the stored declaration on both engines.
#define TRANSPORT_DB_TEST(name, ...)                                                                         \
    TEST_F(TransportFillsDb, name) __VA_ARGS__ TEST_F(TransportFillsDbPg, name) __VA_ARGS__

// Only a field that holds exactly "*" is replaced; a field the fill does not
// test keeps "*", one with another default keeps it; the participants lose
// their empty parts and blanks.
TRANSPORT_DB_TEST(RailNoteReplacesOnlyThePlaceholders, {
    declaration(s_nd, {{1, 10, "2", 100, "  Станки токарные  "}});
    document(s_nd, 1, "03", "03011", "K-1", QDate(2025, 2, 1));
    document(s_nd, 1, "03", "03011", "K-2", QDate(2025, 3, 3));
    document(s_nd, 1, "02", "02015", "CMR-9", QDate(2025, 3, 4));
    for (const char *f : {"G012", "G052", "G12", "G02", "G06"})
        setDefault(2070, QStringLiteral("ct") + QLatin1String(f), QLatin1String(f), QStringLiteral("*"));
    setDefault(2070, QStringLiteral("ctG26"), QStringLiteral("G26"), QStringLiteral("ОТПРАВКА"));
    current(s_nd);
    answers.answer(idYes);
    ASSERT_TRUE(EnsureRWNakl()) << answers.texts().join(u'\n').toStdString();
    TcdsTable *note = dd->RWNakl;
    EXPECT_EQ(text(note, "G012"), QStringLiteral("ООО \"Альфа\"\r\nМосква,\r\nул. Ленина, 1"));
    EXPECT_EQ(text(note, "G052"), QStringLiteral("Beta GmbH")) << "the empty address is left out";
    EXPECT_EQ(text(note, "G12"), QStringLiteral("Станки токарные"));
    EXPECT_EQ(text(note, "G02"), QStringLiteral("K-1 от 01.02.2025, K-2 от 03.03.2025"));
    EXPECT_EQ(text(note, "G06"), QStringLiteral("*")) << "a field the fill does not test";
    EXPECT_EQ(text(note, "G26"), QStringLiteral("ОТПРАВКА"));
    EXPECT_EQ(text(note, "NPP"), QStringLiteral("1"));
    EXPECT_TRUE(EnsureRWNakl()) << "a note that exists opens without a question";
    EXPECT_EQ(answers.pending(), 0);
})

// The small-speed bill fills the same way; an empty goods description leaves an empty box.
TEST_F(TransportFillsDb, SmallSpeedBillWithoutDescriptionLeavesItEmpty)
{
    // The row gives no description, so G312 is stored empty.
    declaration(s_nd, {{1, 10, "2"}});
    // Both boxes start as "*". An empty G11 at the end therefore proves that the placeholder was
    // replaced by the empty description and not just left out.
    for (const char *f : {"G01", "G11"})
        setDefault(2075, QStringLiteral("ct") + QLatin1String(f), QLatin1String(f), QStringLiteral("*"));
    current(s_nd);
    // Answers are queued before the call that asks, here the question whether to make the bill.
    answers.answer(idYes);
    ASSERT_TRUE(EnsureSMGS());
    EXPECT_EQ(text(dd->SMGS, "G01"), QStringLiteral("ООО \"Альфа\"\r\nМосква,\r\nул. Ленина, 1"));
    EXPECT_TRUE(text(dd->SMGS, "G11").isEmpty());
}

// The heaviest goods item (the first of two equal ones) is shown; the totals
// count every item, a place count that is no number as 0.
TRANSPORT_DB_TEST(GoodsWaybillTakesTheHeaviestItemAndTheTotals, {
    declaration(s_nd,
                {{1, 10, "2", 100, "Болты"}, {2, 20.5, "ящик", 50.255, "Гайки"}, {3, 20.5, "3", 0, "Шайбы"}});
    document(s_nd, 2, "02", "02015", "CMR-9", QDate(2025, 3, 4));
    document(s_nd, 2, "01", "01191", "LIC", QDate());
    w->exec(m->Decl_dkd,
            QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"NGR\", \"UNIQ\", \"NTRANS\", \"NTRANS1\") VALUES "
                           "('%2', '18', 1, 'А123ВС77', 'ВХ1234')")
                .arg(m->Decl_dkd->TableName, s_nd));
    current(s_nd);
    answers.answer(idYes);
    ASSERT_TRUE(EnsureTTN()) << answers.texts().join(u'\n').toStdString();
    TcdsTable *ttn = dd->TTN;
    EXPECT_EQ(text(ttn, "CONSIGNOR"), QStringLiteral("ООО \"Альфа\" Москва, ул. Ленина, 1"));
    EXPECT_EQ(text(ttn, "CAR"), QStringLiteral("А123ВС77"));
    EXPECT_EQ(text(ttn, "TRAILER1"), QStringLiteral("ВХ1234"));
    EXPECT_TRUE(text(ttn, "TRAILER2").isEmpty());
    EXPECT_EQ(text(ttn, "G312"), QStringLiteral("Гайки")) << "the first of the two heaviest";
    EXPECT_EQ(text(ttn, "G442"), QStringLiteral("CMR-9 от 04.03.2025, LIC"));
    EXPECT_EQ(text(ttn, "G06"), QStringLiteral("5"));
    EXPECT_EQ(text(ttn, "G35total"), FormatFloat2(51));
    EXPECT_EQ(text(ttn, "G12"), FormatFloat2(150.255));
    EXPECT_EQ(text(ttn, "G05"), QStringLiteral("3"));
    EXPECT_EQ(text(ttn, "ORG"), QStringLiteral("ЧАСТЬ1"));
    EXPECT_EQ(text(ttn, "DRIVERNAME"), QStringLiteral("ЧАСТЬ2"));
    EXPECT_EQ(text(ttn, "DriverDoc"), QStringLiteral("ЧАСТЬ3"));
    EXPECT_EQ(text(ttn, "NPP"), QStringLiteral("1"));
})

TEST_F(TransportFillsDb, GoodsWaybillWithoutPlacesLeavesTheirTotalEmpty)
{
    // Neither "два" nor an empty text is a number, so both items add 0 places.
    declaration(s_nd, {{1, 10, "два"}, {2, 5, ""}});
    current(s_nd);
    answers.answer(idYes);
    ASSERT_TRUE(EnsureTTN());
    EXPECT_TRUE(text(dd->TTN, "G06").isEmpty());
    // The same zero total is shown differently: G06 stays blank while G06_deliv prints "0".
    EXPECT_EQ(text(dd->TTN, "G06_deliv"), QStringLiteral("0"));
}

// The 2011-form waybill: the weight and places texts of its own declaration,
// then two more declarations appended after ", " under the one prefix; a
// default of its type wins over the filled value.
TRANSPORT_DB_TEST(TransportWaybillAddsWeightsPlacesAndDocumentsOfOtherDeclarations, {
    const QString second = QStringLiteral("10702020/100125/0000094");
    const QString third = QStringLiteral("10702020/100125/0000095");
    declaration(s_nd, {{1, 10, "1", 0, "Болты"}, {2, 20.5, "2"}, {3, 0, ""}});
    declaration(second, {{1, 5, "4"}});
    declaration(third, {{1, 7, ""}});
    document(s_nd, 1, "02", "02015", "CMR-1", QDate(2025, 3, 4));
    document(second, 1, "02", "02015", "CMR-2", QDate(2025, 3, 5));
    setDefault(2101, QStringLiteral("cttnG312"), QStringLiteral("G312"), QStringLiteral("ГРУЗ"));
    current(s_nd);
    answers.answer(idYes);
    ASSERT_TRUE(EnsureTTN2()) << answers.texts().join(u'\n').toStdString();
    TcdsTable *ttn = dd->TTN_272;
    const QString weight = QStringLiteral("Вес: ") + FormatFloat2(30.5);
    EXPECT_EQ(text(ttn, "G033"), weight);
    EXPECT_EQ(text(ttn, "G032"), QStringLiteral("Мест: 3"));
    EXPECT_EQ(text(ttn, "G065"), weight + QStringLiteral(". Мест: 3"));
    EXPECT_EQ(text(ttn, "G075"), text(ttn, "G065"));
    EXPECT_EQ(text(ttn, "G442"), QStringLiteral("CMR-1 от 04.03.2025"));
    EXPECT_EQ(text(ttn, "G011"), QStringLiteral("ООО \"Альфа\" Москва, ул. Ленина, 1"));
    EXPECT_EQ(text(ttn, "G101"), QStringLiteral("ЧАСТЬ1"));
    EXPECT_EQ(text(ttn, "G103"), QStringLiteral("ЧАСТЬ4"));
    EXPECT_EQ(text(ttn, "G312"), QStringLiteral("ГРУЗ")) << "the default wins over the goods description";

    ttn->Edit();
    ComposeTTN2WeightPlaces(ttn, {second, third});
    ComposeTTN2Documents(ttn, {second, third});
    ttn->Post();
    EXPECT_EQ(text(ttn, "G033"),
              weight + QStringLiteral(", ") + FormatFloat2(5) + QStringLiteral(", ") + FormatFloat2(7));
    EXPECT_EQ(text(ttn, "G032"), QStringLiteral("Мест: 3, 4"));
    EXPECT_EQ(text(ttn, "G442"), QStringLiteral("CMR-1 от 04.03.2025, CMR-2 от 05.03.2025"));
})

// Each goods row shows its quantity and unit by the first measure above 0; the
// total adds the same figures.
TEST_F(TransportFillsDb, LoadActCountsEachItemByItsFirstMeasure)
{
    declaration(s_nd, {{1, 10, "1"}, {2, 0, ""}, {3, 0, ""}});
    // Item 1 now has both a G315A of 5 and a G35 of 10. Its row must show 5 with the unit from
    // G315, so the weight does not enter the total.
    w->exec(m->Doblist, QStringLiteral("UPDATE \"%1\" SET \"G315A\" = 5, \"G315\" = 'ШТ' WHERE \"G32\" = 1")
                            .arg(m->Doblist->TableName));
    w->exec(m->Doblist, QStringLiteral("UPDATE \"%1\" SET \"G315C\" = 3, \"G315CN\" = 'Л' WHERE \"G32\" = 2")
                            .arg(m->Doblist->TableName));
    // Item 3 has no figure but G38, so it is counted as 7.5 with the unit "КГ".
    w->exec(m->Doblist,
            QStringLiteral("UPDATE \"%1\" SET \"G38\" = 7.5 WHERE \"G32\" = 3").arg(m->Doblist->TableName));
    current(s_nd);
    QStringList shown;
    for (m->Doblist->First(); !m->Doblist->Eof(); m->Doblist->Next())
        shown << TfmAktZagr::RowUnit(m->Doblist) + u'=' + FloatToStr(TfmAktZagr::RowQuantity(m->Doblist));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("ШТ=5"), QStringLiteral("Л=3"), QStringLiteral("КГ=7.5")}));
    // The loop left the table at its end. A known position is set so that the last check can tell
    // whether the total's own walk through the goods restores it.
    m->Doblist->First();
    TfmAktZagr act(nullptr, nullptr);
    // 5 + 3 + 7.5, one figure for each item although they are in different units.
    EXPECT_DOUBLE_EQ(act.TotalQuantity(), 15.5);
    EXPECT_EQ(act.TotalLabel()->text(), QStringLiteral("ИТОГО: 15.5"));
    EXPECT_EQ(m->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1)
        << "the goods stay where they were";
}

// The picks: without condition 2 the sender box of the rail note picks a
// station, not a participant; the bill's sender from the register fills both
// boxes; G03 holds the station's name and code.
TEST_F(TransportFillsDb, RailPicksGoToTheRegisterOrTheStations)
{
    declaration(s_nd, {{1, 10, "1"}});
    current(s_nd);
    // Condition 1 makes the two parties of the rail note differ: the sender box goes to the
    // classifier, the receiver box to the register.
    typeCondition(1);
    ComPtr<TFakePickers> pickers = fakePickers();
    pickers->code = QStringLiteral("196007");
    pickers->name = QStringLiteral("Шушары");
    // The empty address shows that the name is written alone, without a trailing separator; ZIP
    // goes to a box of its own.
    pickers->participant = {QStringLiteral("ZAYV=ООО Бета"), QStringLiteral("ADRESS="),
                            QStringLiteral("ZIP=190000")};
    answers.answer(idYes);
    ASSERT_TRUE(EnsureRWNakl());
    {
        TfmRWNakl note(nullptr, nullptr);
        // One pick writes two boxes: the code lands in G011 and the name in G012, the box it was
        // started from.
        note.SelectDictValue(note.Box(QStringLiteral("G012")),
                             dd->RWNakl->FieldByName(QStringLiteral("G012")));
        EXPECT_EQ(note.Text(QStringLiteral("G011")), QStringLiteral("196007"));
        EXPECT_EQ(note.Text(QStringLiteral("G012")), QStringLiteral("Шушары"));
        note.SelectDictValue(note.Box(QStringLiteral("G052")),
                             dd->RWNakl->FieldByName(QStringLiteral("G052")));
        EXPECT_EQ(note.Text(QStringLiteral("G052")), QStringLiteral("ООО Бета"))
            << "condition 1: the receiver from the register";
        // Writes the picked values to the record before the form goes out of scope and the next
        // document is made.
        note.PostChanges();
    }
    answers.answer(idYes);
    ASSERT_TRUE(EnsureSMGS());
    {
        TfmSMGS bill(nullptr, nullptr);
        // Started from the postal code's box on purpose: the pick has to fill the name's box as
        // well.
        bill.SelectDictValue(bill.Box(QStringLiteral("G01zip")),
                             dd->SMGS->FieldByName(QStringLiteral("G01zip")));
        EXPECT_EQ(bill.Text(QStringLiteral("G01")), QStringLiteral("ООО Бета"));
        EXPECT_EQ(bill.Text(QStringLiteral("G01zip")), QStringLiteral("190000"));
        bill.SelectDictValue(bill.Box(QStringLiteral("G03")), dd->SMGS->FieldByName(QStringLiteral("G03")));
        EXPECT_EQ(bill.Text(QStringLiteral("G03")), QStringLiteral("Шушары 196007"));
        bill.PostChanges();
    }
    // Compares the whole sequence, so an extra question, a missing one or a changed order fails.
    // The two station picks end in a blank because they were asked with an empty start.
    EXPECT_EQ(
        pickers->asked,
        (QStringList{QStringLiteral("classifier 5017 "), QStringLiteral("register 16 Выбор получателя"),
                     QStringLiteral("register 32 Выбор отправителя"), QStringLiteral("classifier 5017 ")}));
}

// Without the register the pick does nothing; with it, a declaration type
// without condition 2 leaves the load act's seller alone.
TEST_F(TransportFillsDb, MissingRegisterOrConditionLeavesTheBoxAlone)
{
    declaration(s_nd, {{1, 10, "1"}});
    current(s_nd);
    answers.answer(idYes);
    ASSERT_TRUE(EnsureRWNakl());
    // With condition 2 the sender box is meant for the register, so the pick below gets as far as
    // asking for the service that is missing.
    typeCondition(2);
    // Installed by hand instead of fakePickers() so that both interfaces are refused.
    SetHostServerQuery([](REFIID, void **object) -> HRESULT {
        *object = nullptr;
        return E_NOINTERFACE;
    });
    {
        TfmRWNakl note(nullptr, nullptr);
        const QString before = note.Text(QStringLiteral("G012"));
        note.SelectDictValue(note.Box(QStringLiteral("G012")),
                             dd->RWNakl->FieldByName(QStringLiteral("G012")));
        EXPECT_EQ(note.Text(QStringLiteral("G012")), before);
    }
    // Now the opposite case: the register is there, but the condition is not met.
    typeCondition(1);
    ComPtr<TFakePickers> pickers = fakePickers();
    answers.answer(idYes);
    ASSERT_TRUE(CreateLoadingAct());
    TfmAktZagr act(nullptr, nullptr);
    act.SelectDictValue(act.Box(QStringLiteral("G02")), dm->ODoc->FieldByName(QStringLiteral("G02")));
    // An unchanged box would prove little, since the fake succeeds with an empty participant. The
    // empty list shows that neither service was asked at all.
    EXPECT_TRUE(pickers->asked.isEmpty());
}

// A release order takes the declaration's goods and receiver only by the
// declaration; otherwise its placeholders are cleared; the issue date's
// placeholder becomes today. The receiver from the register joins name and
// address with a blank.
TEST_F(TransportFillsDb, ReleaseOrderTakesTheDeclarationOrClearsItsPlaceholders)
{
    declaration(s_nd, {{1, 10, "4", 0, "Трубы"}, {2, 5, "1", 0, "Фланцы"}});
    current(s_nd);
    // Leaves item 2 current, so the fill has to move to the first item by itself and then come
    // back.
    m->Doblist->Last();
    for (const char *f : {"G312", "G311", "Pol", "Dat_out"})
        setDefault(4001, QStringLiteral("ct") + QLatin1String(f), QLatin1String(f), QStringLiteral("*"));
    TcdsTable *orders = dd->Raznar;
    orders->Open();
    orders->Append();
    // The defaults go in first, because the fill works on the "*" they put into the boxes; run the
    // other way round it would find no placeholders.
    ApplyFieldDefaults(4001, {orders}, false, false);
    FillReleaseOrder(orders, false);
    EXPECT_TRUE(text(orders, "ND").isEmpty());
    EXPECT_TRUE(text(orders, "G312").isEmpty());
    EXPECT_TRUE(text(orders, "Pol").isEmpty());
    EXPECT_EQ(DateTimeToQDate(orders->FieldByName(QStringLiteral("Dat_out"))->AsDateTime()),
              QDate::currentDate());
    // Drops the unsaved order so that the second case starts from a new record with placeholders.
    orders->Cancel();

    orders->Append();
    ApplyFieldDefaults(4001, {orders}, false, false);
    FillReleaseOrder(orders, true);
    EXPECT_EQ(text(orders, "ND"), s_nd);
    EXPECT_EQ(text(orders, "G312"), QStringLiteral("Трубы")) << "the first goods item";
    // The place count of item 1 alone, not the declaration's sum of 4 + 1.
    EXPECT_EQ(text(orders, "G311"), QStringLiteral("4"));
    EXPECT_EQ(text(orders, "Pol"), QStringLiteral("Beta GmbH"));
    EXPECT_EQ(m->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2)
        << "the goods go back where they were";

    // From here on the receiver box is tested as a pick; under condition 1 it goes to the
    // register.
    typeCondition(1);
    ComPtr<TFakePickers> pickers = fakePickers();
    pickers->participant = {QStringLiteral("ZAYV=ООО Бета"), QStringLiteral("ADRESS=ул. Мира, 1"),
                            QStringLiteral("INN=7701234567")};
    {
        // The form works on the order appended above, which has not been posted yet.
        TfmRaznar order(nullptr, nullptr);
        order.SelectDictValue(order.Box(QStringLiteral("Pol")), orders->FieldByName(QStringLiteral("Pol")));
        EXPECT_EQ(order.Text(QStringLiteral("Pol")), QStringLiteral("ООО Бета ул. Мира, 1"));
        // The register's INN goes into a box of its own and stays out of the joined name and
        // address.
        EXPECT_EQ(order.Text(QStringLiteral("Pol_Code")), QStringLiteral("7701234567"));
    }
    EXPECT_EQ(pickers->asked, QStringList{QStringLiteral("register 16 Выбор получателя")});
    // The order was only a vehicle for the fills and is discarded, after the form that showed it
    // is gone.
    orders->Cancel();
}

} // namespace
