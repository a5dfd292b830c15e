// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/clientdataset.h"
#include "platform/db/datapacket.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/memappserver.h"
#include "platform/db/provider.h"
#include "platform/db/safecall.h"
#include "platform/tests/dataset_check.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// A server with table "prv_UNITS" (ID auto-increment key, KOD, NAME) holding
// three rows, and a client dataset bound to it.
struct TUnitsFixture : ::testing::Test
{
    // Members are destroyed in reverse order, so cds goes first, while this reference to the
    // server is still held.
    ComPtr<TMemAppServer> server = MakeCom<TMemAppServer>();
    TDataSet *table = nullptr;
    TClientDataSet cds;

    // The rows receive IDs 1 to 3 in the order 796, 166, 112; later tests count on both the order
    // and the next ID being 4.
    void SetUp() override
    {
        TFieldDefs defs;
        defs.Add(QStringLiteral("ID"), ftAutoInc);
        defs.Add(QStringLiteral("KOD"), ftString, 3);
        defs.Add(QStringLiteral("NAME"), ftString, 50);
        table = server->AddTable(QStringLiteral("prv_UNITS"), defs, QStringLiteral("ID"));
        // The unique index on KOD is what the key violations in the tests below come from.
        table->AddIndex(QStringLiteral("KOD"), QStringLiteral("KOD"), ixUnique);
        for (auto [kod, name] : {std::pair{"796", "штука"}, {"166", "килограмм"}, {"112", "литр"}}) {
            table->Append();
            table->FieldByName(QStringLiteral("KOD"))->SetAsString(QString::fromLatin1(kod));
            table->FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(name));
            table->Post();
        }
        cds.SetAppServer(ComPtr<IAppServer>(server.get()));
        cds.SetProviderName(QStringLiteral("prv_UNITS"));
    }

    // Changes only the client's copy and its change log. ID is left unset, since the server
    // assigns it when the updates are applied.
    void addUnit(const char *kod, const char *name)
    {
        cds.Append();
        cds.FieldByName(QStringLiteral("KOD"))->SetAsString(QString::fromLatin1(kod));
        cds.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(name));
        cds.Post();
    }
};

TEST_F(TUnitsFixture, OpensWithTheServersStructureAndKeys)
{
    cds.Open();
    EXPECT_EQ(cds.RecordCount(), 3);
    TField *id = cds.FieldByName(QStringLiteral("ID"));
    EXPECT_EQ(id->DataType(), ftAutoInc);
    EXPECT_TRUE(id->ProviderFlags() & pfInKey);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("KOD"))->Size(), 3);
    // Rows that arrive in a packet are not changes, so the log starts empty.
    EXPECT_EQ(cds.ChangeCount(), 0);
    cds.Append();
    // 796 is the first row's code, so Post must fail in the client. The count of one AS_GetRecords
    // call at the end fits a check made without fetching again.
    cds.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("796"));
    try {
        cds.Post();
        FAIL();
    } catch (const EDBClient &e) {
        EXPECT_EQ(e.ErrorCode(), DBERR_KEYVIOL) << "the server's unique index came with the packet";
    }
    // The failed Post leaves the new row in edit; Cancel drops it.
    cds.Cancel();
    EXPECT_EQ(server->Calls(QStringLiteral("AS_GetRecords")), 1);
}

// Makes one insert, one edit and one delete, so that a single ApplyUpdates carries all three kinds
// of change.
TEST_F(TUnitsFixture, ApplyUpdatesWritesTheServerAndTakesItsKeys)
{
    cds.Open();
    addUnit("006", "метр");
    cds.First();
    cds.Edit();
    cds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("шт."));
    cds.Post();
    ASSERT_TRUE(cds.Locate(QStringLiteral("KOD"), QStringLiteral("112")));
    cds.Delete();
    EXPECT_EQ(cds.ChangeCount(), 3);
    // The argument is the number of errors tolerated, with -1 for no limit; the result is the
    // number that occurred.
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
    ASSERT_TRUE(cds.Locate(QStringLiteral("KOD"), QStringLiteral("006")));
    // IDs 1 to 3 were already given out, so the inserted row gets 4, and the client's copy must
    // take that value over.
    EXPECT_EQ(cds.FieldByName(QStringLiteral("ID"))->AsInteger(), 4) << "the key the server gave";
    // Read from the server's table: the first name is edited, 112 is gone and the new row stands
    // last.
    EXPECT_EQ(ColumnTexts(*table, QStringLiteral("NAME")).join(u','), QStringLiteral("шт.,килограмм,метр"));
    EXPECT_INTEGRITY(cds);
    EXPECT_INTEGRITY(*table);
}

TEST_F(TUnitsFixture, RefusedRowsStayInTheLogAndReachTheHandler)
{
    cds.Open();
    // Another user takes KOD 555 on the server after this client has read.
    table->Append();
    // Written straight to the server's table, so the client's own index does not know this code.
    // Its later insert of 555 posts locally and is refused only by the server.
    table->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("555"));
    table->Post();
    addUnit("444", "first");
    addUnit("555", "taken");
    QStringList seen;
    // The handler leaves the action parameter as it was given, and records the kind and text of
    // each refused row. Kind 1 stands for the insert.
    cds.OnReconcileError = [&](TClientDataSet *, EReconcileError &e, TUpdateKind kind, TReconcileAction &) {
        seen << QStringLiteral("%1:%2").arg(int(kind)).arg(e.message());
    };
    EXPECT_EQ(cds.ApplyUpdates(-1), 1);
    EXPECT_EQ(seen.join(u'|'), QStringLiteral("1:Key violation."));
    EXPECT_EQ(cds.ChangeCount(), 1) << "the refused insert stays, the good one left the log";
    // Three rows from the setup, one from the other user and the accepted 444 make 5.
    EXPECT_EQ(table->RecordCount(), 5);
    EXPECT_INTEGRITY(cds);
}

// The same conflict as in the preceding test, but with no error tolerated: one refused row undoes
// the accepted one as well, and both inserts stay in the client's log.
TEST_F(TUnitsFixture, MaxErrorsRollsBackEverything)
{
    cds.Open();
    table->Append();
    table->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("555"));
    table->Post();
    addUnit("444", "first");
    addUnit("555", "taken");
    EXPECT_EQ(cds.ApplyUpdates(0), 1);
    EXPECT_EQ(cds.ChangeCount(), 2);
    // Three rows from the setup and the other user's 555; 444 must be gone again.
    EXPECT_EQ(table->RecordCount(), 4) << "the server rolled the good row back too";
    EXPECT_EQ(table->ChangeCount(), 0);
    EXPECT_INTEGRITY(*table);
}

TEST_F(TUnitsFixture, ProviderErrorsReachTheCallerWithTheirText)
{
    cds.Open();
    addUnit("555", "x");
    // Makes the following AS_ApplyUpdates call fail with this text, which must reach the caller as
    // the message of an EOleError.
    server->FailNext(QStringLiteral("AS_ApplyUpdates"), QStringLiteral("disk full"));
    EXPECT_THROW_TEXT(cds.ApplyUpdates(-1), EOleError, QStringLiteral("disk full"));
    EXPECT_EQ(cds.ChangeCount(), 1) << "nothing is lost";
    cds.Close();
    // An unknown provider name is accepted here and fails only at Open, which must leave the
    // dataset closed.
    cds.SetProviderName(QStringLiteral("prv_NONE"));
    EXPECT_THROW_TEXT(cds.Open(), EOleError, QStringLiteral("Provider not exported: prv_NONE"));
    EXPECT_FALSE(cds.Active());
}

TEST_F(TUnitsFixture, RefreshReadsTheServerAndRefusesPendingChanges)
{
    cds.Open();
    // The last row is 112, changed behind the client's back; the client shows the new name only
    // after Refresh.
    table->Last();
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("л"));
    table->Post();
    cds.Refresh();
    ASSERT_TRUE(cds.Locate(QStringLiteral("KOD"), QStringLiteral("112")));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("л"));
    cds.Edit();
    cds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x"));
    cds.Post();
    // Reading the rows anew would discard the unsent edit, so Refresh throws while the log holds a
    // change, and the edit survives.
    EXPECT_THROW(cds.Refresh(), EDatabaseError);
    EXPECT_EQ(cds.ChangeCount(), 1);
}

TEST_F(TUnitsFixture, PacketsArriveOnDemand)
{
    // With three rows and packets of two, Open brings 2 and RecordCount counts only those. Last
    // has to fetch the remaining row before it can stand on the end, which also sets ProviderEOF.
    cds.SetPacketRecords(2);
    cds.Open();
    EXPECT_EQ(cds.RecordCount(), 2);
    EXPECT_FALSE(cds.ProviderEOF());
    cds.Last();
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_TRUE(cds.ProviderEOF());
    EXPECT_EQ(cds.FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("112"));
    EXPECT_INTEGRITY(cds);
}

// A text field whose value is its cell upper-cased: not the cell as stored.
class TUpperCaseTestField : public TStringField
{
public:
    // Null is passed on as an invalid variant; otherwise a null cell would turn into an empty text
    // in the packet.
    QVariant AsVariant() const override
    {
        return IsNull() ? QVariant() : QVariant(TStringField::AsString().toUpper());
    }

protected:
    // Tells the provider not to copy the cell as stored. With true here, the packet could carry
    // "abc" where AsVariant gives "ABC".
    bool AsVariantIsStoredCell() const override { return false; }
};

// A provider's packet takes most cells straight from the store; it holds the
// bytes the cells' variants give, for every field class, null or not, dates
// with a fraction a variant rounds and a class that changes its value.
TEST(TDataSetProviderPacket, HoldsTheBytesOfTheFieldsVariants)
{
    // Three rows are built: one all null, one with every field set except that W gets a null
    // string, and one with edge values, its other cells left null.
    TDataSet ds;
    ds.AddField<TIntegerField>(QStringLiteral("I"));
    ds.AddField<TSmallintField>(QStringLiteral("S"));
    ds.AddField<TLargeintField>(QStringLiteral("L"));
    ds.AddField<TFloatField>(QStringLiteral("F"));
    ds.AddField<TCurrencyField>(QStringLiteral("C"));
    ds.AddField<TBooleanField>(QStringLiteral("B"));
    ds.AddField<TStringField>(QStringLiteral("T"), 20);
    ds.AddField<TWideStringField>(QStringLiteral("W"), 20);
    ds.AddField<TGuidField>(QStringLiteral("G"));
    ds.AddField<TDateField>(QStringLiteral("D"));
    ds.AddField<TTimeField>(QStringLiteral("TM"));
    ds.AddField<TDateTimeField>(QStringLiteral("DT"));
    ds.AddField<TMemoField>(QStringLiteral("M"));
    ds.AddField<TBlobField>(QStringLiteral("BL"));
    ds.AddField<TUpperCaseTestField>(QStringLiteral("U"), 20);
    ds.CreateDataSet();
    const auto set = [&ds](const char *name, const QVariant &v) {
        ds.FieldByName(QLatin1String(name))->SetAsVariant(v);
    };
    ds.Append(); // every cell null
    ds.Post();
    ds.Append();
    set("I", -7);
    set("S", 12);
    set("L", Q_INT64_C(9000000000));
    set("F", 0.1 + 0.2);
    set("C", 12.345);
    set("B", true);
    set("T", QStringLiteral("штука"));
    set("W", QString());
    set("G", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
    set("D", QDate(1812, 9, 7));
    set("TM", QTime(23, 59, 58, 999));
    set("M", QStringLiteral("длинный\nтекст"));
    set("BL", QByteArray("\0\1\2", 3));
    set("U", QStringLiteral("abc"));
    // Set as a number of days because 0.123456789123 of a day is about 10666666.58 ms; a QDateTime
    // holds whole milliseconds and would have lost the fraction before it was stored.
    ds.FieldByName(QStringLiteral("DT"))->SetAsDateTime(45000.123456789123); // not whole milliseconds
    ds.Post();
    // Edge values: -0.0 equals 0.0 in a comparison but differs in its bytes, the empty text is
    // distinct from null, and 2:30 on this date falls in the hour that Central European clocks
    // skip.
    ds.Append();
    set("F", -0.0);
    set("B", false);
    set("T", QStringLiteral(""));
    set("DT", QDateTime(QDate(2025, 3, 30), QTime(2, 30)));
    ds.Post();

    TDataSetProvider provider;
    provider.SetDataSet(&ds);
    int sent = 0;
    // -1 asks for all rows, and sent receives how many went into the packet.
    const QByteArray packet =
        TPacketReader::FromVariant(provider.GetRecords(-1, &sent, 0, {}, nullptr, nullptr));
    ASSERT_EQ(sent, 3);

    // the same fields, the cells written from the fields' variants
    const TPacketReader sentPacket(packet);
    // Fields and indexes are taken from the packet itself, so a difference between the two byte
    // arrays can come only from the cells or the end mark.
    TPacketWriter w(sentPacket.Fields());
    w.SetIndexes(sentPacket.Indexes());
    for (ds.First(); !ds.Eof(); ds.Next()) {
        w.BeginRow();
        for (int i = 0; i < ds.FieldCount(); ++i)
            w.Variant(ds.Fields(i)->AsVariant());
        w.EndRow();
    }
    // The provider delivered every row, so its packet is marked as the last one; the rebuilt
    // packet needs the same mark to match byte for byte.
    w.SetEof(true);
    EXPECT_EQ(packet, w.Finish());
    TPacketReader r(packet);
    // Rows count from 0, so this is the filled row. Reading two values back guards against both
    // packets being wrong in the same way.
    r.Seek(1);
    EXPECT_EQ(r.Value(r.FieldIndex(QStringLiteral("U"))).toString(), QStringLiteral("ABC"));
    EXPECT_EQ(r.Value(r.FieldIndex(QStringLiteral("T"))).toString(), QStringLiteral("штука"));
}

TEST(TClientDataSetDetail, FetchesEachMastersRowsOnceThroughItsParameter)
{
    ComPtr<TMemAppServer> server = MakeCom<TMemAppServer>();
    TFieldDefs defs;
    defs.Add(QStringLiteral("ND"), ftString, 20);
    defs.Add(QStringLiteral("G32"), ftInteger);
    TDataSet *goods = server->AddTable(QStringLiteral("prv_GOODS"), defs, QStringLiteral("ND;G32"));
    // D1 has two rows, D2 has one, and the master's D3 has none here.
    for (auto [nd, g] : {std::pair{"D1", 1}, {"D1", 2}, {"D2", 1}}) {
        goods->Append();
        goods->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
        goods->Post();
    }
    TDataSet master;
    master.FieldDefs().Add(QStringLiteral("ND"), ftString, 20);
    master.CreateDataSet();
    for (const char *nd : {"D1", "D2", "D3"}) {
        master.Append();
        master.FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        master.Post();
    }
    TDataSource src;
    src.SetDataSet(&master);
    TClientDataSet detail;
    detail.SetAppServer(ComPtr<IAppServer>(server.get()));
    detail.SetProviderName(QStringLiteral("prv_GOODS"));
    detail.SetPacketRecords(0);
    // The parameter has the name of the master's field, so it can carry the current master's ND to
    // the server.
    detail.Params().CreateParam(ftString, QStringLiteral("ND"), ptInput);
    // The index begins with the linking field; G32 orders the rows within one master, hence "1,2"
    // for D1.
    detail.SetIndexFieldNames(QStringLiteral("ND;G32"));
    detail.SetMasterFields(QStringLiteral("ND"));
    detail.SetMasterSource(&src);
    master.First();
    detail.Open();
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1,2"));
    master.Next();
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1"));
    // Taken after D1 and D2 have both been visited, so going back to D1 must leave it unchanged.
    // The rows are then found among those already held by the client.
    const int calls = server->Calls(QStringLiteral("AS_GetRecords"));
    master.First();
    EXPECT_EQ(server->Calls(QStringLiteral("AS_GetRecords")), calls) << "D1 was fetched before";
    EXPECT_EQ(detail.RecordCount(), 2);
    master.Append(); // no key yet: nothing to fetch
    EXPECT_EQ(server->Calls(QStringLiteral("AS_GetRecords")), calls);
    EXPECT_TRUE(detail.IsEmpty());
    // Drops the unfinished master row, so the detail's integrity is checked with the master on a
    // real row again.
    master.Cancel();
    EXPECT_INTEGRITY(detail);
}

TEST(TMemAppServerCalls, ListsExportedProvidersSortedAndRefusesUnknownOnes)
{
    ComPtr<TMemAppServer> server = MakeCom<TMemAppServer>();
    TFieldDefs defs;
    defs.Add(QStringLiteral("A"), ftInteger);
    // Registered as B before A, so the sorted order in the answer cannot come from the order of
    // registration.
    server->AddTable(QStringLiteral("prv_B"), defs, QString());
    server->AddTable(QStringLiteral("prv_A"), defs, QString());
    server->AddTable(QStringLiteral("hidden"), defs, QString());
    server->Provider(QStringLiteral("hidden"))->SetExported(false);
    QVariant names;
    ASSERT_EQ(server->AS_GetProviderNames(&names), S_OK);
    EXPECT_EQ(names.toStringList(), QStringList({QStringLiteral("prv_A"), QStringLiteral("prv_B")}));
    QVariant params, owner, result;
    int recs = 0;
    // Called directly, the interface returns an HRESULT instead of throwing. The text is left
    // aside for TakeLastErrorText to collect.
    EXPECT_EQ(
        server->AS_GetRecords(QStringLiteral("hidden"), -1, &recs, 0, QString(), &params, &owner, &result),
        E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Provider not exported: hidden"));
}

// The in-memory server finds providers as the program's own server does:
// whatever the letter case of the name asked for.
TEST(TMemAppServerCalls, FindProvidersWhateverTheLetterCase)
{
    ComPtr<TMemAppServer> server = MakeCom<TMemAppServer>();
    TFieldDefs defs;
    defs.Add(QStringLiteral("A"), ftInteger);
    TDataSet *table = server->AddTable(QStringLiteral("prv_Edizm"), defs, QString());
    // Comparing pointers shows that another spelling finds the same table, not a second one made
    // for that name.
    EXPECT_EQ(server->Table(QStringLiteral("PRV_EDIZM")), table);
    EXPECT_EQ(server->Provider(QStringLiteral("prv_edizm")), server->Provider(QStringLiteral("prv_Edizm")));
    QVariant params, owner, result, names;
    int recs = 0;
    EXPECT_EQ(
        server->AS_GetRecords(QStringLiteral("PRV_EDIZM"), -1, &recs, 0, QString(), &params, &owner, &result),
        S_OK)
        << TakeLastErrorText().toStdString();
    ASSERT_EQ(server->AS_GetProviderNames(&names), S_OK);
    EXPECT_EQ(names.toStringList(), QStringList{QStringLiteral("prv_Edizm")}) << "named as registered";
    // Removing the provider takes its table along, again in a spelling different from the
    // registered one.
    server->RemoveProvider(QStringLiteral("PRV_edizm"));
    EXPECT_EQ(server->Table(QStringLiteral("prv_Edizm")), nullptr);
    // Calls are counted by method name, so the count is still there after the provider is removed.
    EXPECT_EQ(server->Calls(QStringLiteral("AS_GetRecords")), 1);
}

} // namespace

// A parameter is found by its name in any letter case, the first of its name
// first; a name of another length is no match.
TEST(TParamsLookup, FindsTheFirstParameterOfTheNameInAnyCase)
{
    TParams params;
    TParam *nd = params.CreateParam(ftString, QStringLiteral("ND"), ptInput);
    TParam *nd2 = params.CreateParam(ftString, QStringLiteral("nd2"), ptInput);
    TParam *name = params.CreateParam(ftString, QStringLiteral("Имя"), ptInput);
    // Differs from the first parameter only in case, so both match the same lookups. The first
    // must win even when "nd" is asked for, which is this one's exact spelling.
    params.CreateParam(ftString, QStringLiteral("nd"), ptInput);
    EXPECT_EQ(params.FindParam(QStringLiteral("nd")), nd);
    EXPECT_EQ(params.FindParam(QStringLiteral("ND")), nd);
    EXPECT_EQ(params.FindParam(QStringLiteral("ND2")), nd2);
    // Cyrillic letters need Unicode case folding; a comparison that folds only ASCII would fail
    // here.
    EXPECT_EQ(params.FindParam(QStringLiteral("ИМЯ")), name);
    // "N" is a prefix of a stored name, and "ND22" has a stored name as its prefix; neither may
    // match.
    EXPECT_EQ(params.FindParam(QStringLiteral("N")), nullptr);
    EXPECT_EQ(params.FindParam(QStringLiteral("ND22")), nullptr);
    EXPECT_EQ(params.FindParam(QString()), nullptr);
}
