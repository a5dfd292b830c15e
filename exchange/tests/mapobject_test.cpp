// SPDX-License-Identifier: GPL-3.0-or-later
// The map object protocol: the abstract base, get_map_object over the
// provider, the load script's nine arguments, the identifiers of a
// declaration's XML documents and the node-description cache.
#include "exchange/tests/xmlload_fixture.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

namespace {

// A provider that answers type 1 and 2 with a dict of what it was asked.
class TFakeMapProvider : public TInterfacedObject<IZRNMapObjectProvider>
{
public:
    // The answer repeats the type and flags it was called with, so a script can show what arrived,
    // defaults included. Type 1 with flags 2 gives {'type': 1, 'flags': 2}.
    HRESULT GetMapObject(QVariant *result, int type, int flags) override
    {
        // An empty result with S_OK means "no such object" and not a failure; the script sees it
        // as None.
        if (type > 2) {
            *result = QVariant();
            return S_OK;
        }
        *result = QVariant::fromValue(
            EvalScriptObjectOrThrow(QStringLiteral("{'type': %1, 'flags': %2}").arg(type).arg(flags)));
        return S_OK;
    }
};

class MapObject : public ::testing::Test, public TXmlLoadWorkplace
{
protected:
    // Evaluates an expression and gives its text. The tests mostly wrap expressions in repr, so a
    // string, a number and None stay distinguishable, and a script error throws instead of
    // yielding an empty text.
    QString eval(const QString &expression) { return EvalScriptTextOrThrow(expression).toString(); }
};

// Overrides nothing, so each call lands in the base class.
class TAbstractMap : public TMapObject
{
};

// Writes down each call as "name arg arg ..." (the file's values as their text).
class TRecordingMap : public TMapObject
{
public:
    // The order of the entries is the order of the calls, which is what the tests compare.
    QStringList calls;
    void startunload(const QString &outdir, int flags) override
    {
        add("startunload", {outdir, QString::number(flags)});
    }
    void endunload(const QString &outdir, int flags) override
    {
        add("endunload", {outdir, QString::number(flags)});
    }
    void setfield(const QString &table, const QString &field, QVariant &buf) override
    {
        // The value is kept as text, so a null value leaves nothing after the last blank:
        // "setfield T C ".
        add("setfield", {table, field, buf.toString()});
    }
    void starttable(const QString &table) override { add("starttable", {table}); }
    void endtable(const QString &table) override { add("endtable", {table}); }
    void startrecord(const QString &table) override { add("startrecord", {table}); }
    void endrecord(const QString &table) override { add("endrecord", {table}); }
    void setinfo(const QString &info) override { add("setinfo", {info}); }

private:
    void add(const char *name, const QStringList &args)
    {
        // Name and arguments are joined by single blanks. The script recorder in a later test
        // builds its lines in the same way, and the two formats have to stay alike for their lists
        // to be comparable.
        calls << QLatin1String(name) + u' ' + args.join(u' ');
    }
};

} // namespace

TEST(MapObjectBase, EveryOperationOfTheBaseIsAnAbstractCall)
{
    TAbstractMap map;
    QVariant buf;
    // The calls are kept as separate functions so that each is run and checked by itself; an
    // operation that does not throw does not hide the ones after it.
    const QList<std::function<void()>> calls{[&] { map.startunload(QString(), 0); },
                                             [&] { map.endunload(QString(), 0); },
                                             [&] { map.setfield(QString(), QString(), buf); },
                                             [&] { map.starttable(QString()); },
                                             [&] { map.endtable(QString()); },
                                             [&] { map.startrecord(QString()); },
                                             [&] { map.endrecord(QString()); },
                                             [&] { map.setinfo(QString()); }};
    for (const auto &call : calls)
        EXPECT_TRUE(ThrowsWithText<EZRNError>(call, QStringLiteral("Abstract error")));
}

TEST_F(MapObject, GetMapObjectAsksTheProviderAndAnswersNoneOtherwise)
{
    // The import stays in the interpreter's main module, where the expressions below find the
    // name.
    RunScriptTextOrThrow(QStringLiteral("import _system"));
    // This has to come before the provider is registered, as it checks the answer without one.
    EXPECT_EQ(eval(QStringLiteral("repr(_system.get_map_object(1))")), QStringLiteral("None"))
        << "no provider registered";
    // The pointer holds the provider for the rest of the test, so the object is there for the
    // script calls that follow the registration.
    const ComPtr<TFakeMapProvider> provider = MakeCom<TFakeMapProvider>();
    ASSERT_EQ(static_cast<IZRNServer *>(w.server.get())
                  ->AddInterfaceProvider(static_cast<IZRNMapObjectProvider *>(provider.get())),
              S_OK);
    // Type 7 is above the fake's limit of 2, so the provider is asked and answers with an empty
    // value. The result is the same None as without a provider.
    EXPECT_EQ(eval(QStringLiteral("repr(_system.get_map_object(7))")), QStringLiteral("None"));
    // The items are sorted, so the comparison does not depend on the order of the dictionary's
    // keys.
    EXPECT_EQ(eval(QStringLiteral("repr(sorted(_system.get_map_object(1).items()))")),
              QStringLiteral("[('flags', 1), ('type', 1)]"))
        << "the flags default to 1";
    EXPECT_EQ(eval(QStringLiteral("repr(sorted(_system.get_map_object(1, 2).items()))")),
              QStringLiteral("[('flags', 2), ('type', 1)]"));
}

TEST_F(MapObject, TheLoadScriptGetsItsNineArgumentsAndTheSingleFileFlag)
{
    // The module's loadfile is replaced by a recorder, so nothing is read from the two paths. The
    // map object and the list of names are reduced to True or False, because their own text would
    // be unwieldy to compare; the other arguments are kept as they came.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.xmlmap.xmlload as x\n"
                       "_saved = x.loadfile\n"
                       "_seen = []\n"
                       "def _record(*a):\n"
                       "    _seen.append((a[0], hasattr(a[1], 'setfield'), a[2] == x.get_dbf_names())"
                       " + a[3:])\n"
                       "x.loadfile = _record\n"));
    // The replacement lives in the imported module and would outlast this test, so the guard puts
    // the function back on every way out, a failed assertion included. A guard runs in a
    // destructor, from which an exception must not escape.
    const auto restore = qScopeGuard([] { RunScriptText(QStringLiteral("x.loadfile = _saved")); });
    const TPyObject map = CreateXMLMapObject(QStringLiteral("ND1"), nullptr, {});
    // The flag is a setting outside the call and reaches the script as the seventh argument. It is
    // turned off before the second run, which shows that it is read on each run and leaves it off
    // for later tests.
    SetXmlLoadSingleFile(true);
    RunXmlLoadScript(QStringLiteral("/x/a.xml"), QStringLiteral("ND1"), map, 3, true);
    SetXmlLoadSingleFile(false);
    RunXmlLoadScript(QStringLiteral("/x/b.xml"), QStringLiteral("ND1"), map, 0, false);
    // The eighth and ninth arguments are the last two of RunXmlLoadScript: 3 and true in the first
    // run, 0 and false in the second.
    EXPECT_EQ(eval(QStringLiteral("repr(_seen)")),
              QStringLiteral("[('/x/a.xml', True, True, '', -1, 'ND1', True, 3, True), "
                             "('/x/b.xml', True, True, '', -1, 'ND1', False, 0, False)]"));
}

TEST_F(MapObject, SetGuidUpdatesTheRowOfTheKindAndRefusesAnEmptyNumber)
{
    RunScriptTextOrThrow(QStringLiteral("import _system, datetime"));
    // An empty declaration number and an argument of the wrong type are both answered with 0,
    // without a script error; a stored row is answered with 1.
    EXPECT_EQ(eval(QStringLiteral(
                  "repr(_system.set_guid({'ND': '', 'DocumentModeId': '1006107E', 'GUID': 'G0'}))")),
              QStringLiteral("0"));
    EXPECT_EQ(eval(QStringLiteral("repr(_system.set_guid('not a dict'))")), QStringLiteral("0"));
    // The middle part reads day 05, month 02 and the single year digit 2, which is 5 February
    // 2022, the date asked for further down.
    const QString nd = QStringLiteral("10702020/05022/0000001"); // one-digit year before 2023
    // Both calls name the same declaration and kind, so the second has to replace G1 by G2 and
    // still report 1.
    for (const char *guid : {"G1", "G2"})
        EXPECT_EQ(eval(QStringLiteral("repr(_system.set_guid({'ND': '%1', 'DocumentModeId': '1006107E', "
                                      "'GUID': '%2'}))")
                           .arg(nd, QLatin1String(guid))),
                  QStringLiteral("1"));
    // Another kind of the same declaration gets a row of its own, which makes two rows in all.
    EXPECT_EQ(eval(QStringLiteral("repr(_system.set_guid({'ND': '%1', 'DocumentModeId': '1006044E', "
                                  "'GUID': 'D1'}))")
                       .arg(nd)),
              QStringLiteral("1"));
    // The rows are sorted by kind before the comparison, so the order in which the database
    // returns them does not matter.
    EXPECT_EQ(
        eval(QStringLiteral("repr(sorted((r['DOCUMENTMODEID'], r['GUID']) for r in _system.get_guid1('%1')))")
                 .arg(nd)),
        QStringLiteral("[('1006044E', 'D1'), ('1006107E', 'G2')]"))
        << "the second set_guid of a kind updates its row";
    // The keys are the upper-case column names, although set_guid was given DocumentModeId in
    // mixed case.
    EXPECT_EQ(eval(QStringLiteral("repr(sorted(_system.get_guid1('%1')[0].keys()) == "
                                  "['DOCUMENTMODEID', 'GUID', 'ND', 'STATUS', 'STUFF'])")
                       .arg(nd)),
              QStringLiteral("True"));
    // Here the number is put together from its three parts. The date has to become 05022 to meet
    // the two rows stored above.
    EXPECT_EQ(
        eval(QStringLiteral("repr(len(_system.get_guid('10702020', datetime.date(2022, 2, 5), '0000001')))")),
        QStringLiteral("2"))
        << "a date before 2023 gives the one-digit year";
    // The same day in 2025 gives a different middle part, so none of the stored rows match.
    EXPECT_EQ(
        eval(QStringLiteral("repr(len(_system.get_guid('10702020', datetime.date(2025, 2, 5), '0000001')))")),
        QStringLiteral("0"));
}

TEST_F(MapObject, NodeDescriptionsAreCachedPerKindAndEmptyKindsCallNoScript)
{
    // The cache belongs to the program and may still hold kinds from earlier tests; counting the
    // calls below needs it empty.
    FreeNodeDescCache();
    // The module is taken out of sys.modules so that finding it there afterwards proves that
    // GetNodeDesc imported it.
    RunScriptTextOrThrow(QStringLiteral("import sys\n"
                                        "sys.modules.pop('gtd.xmlmap.nodedesc', None)\n"));
    EXPECT_TRUE(GetNodeDesc(QString(), QStringLiteral("ESADout_CU")).isEmpty());
    EXPECT_EQ(eval(QStringLiteral("repr('gtd.xmlmap.nodedesc' in sys.modules)")), QStringLiteral("True"))
        << "the module is imported on the first call all the same";
    // The replacement notes the kind and passes it on: the tuple evaluates the append and the
    // original call in turn, and [1] picks the latter's result. Lookups therefore work as usual
    // while _calls counts them.
    RunScriptTextOrThrow(QStringLiteral("import gtd.xmlmap.nodedesc as nd\n"
                                        "_calls = []\n"
                                        "_orig = nd.get_docidconfig\n"
                                        "nd.get_docidconfig = lambda k: (_calls.append(k), _orig(k))[1]\n"));
    EXPECT_EQ(GetNodeDesc(QStringLiteral("1006107E"), QStringLiteral("ESADout_CU")),
              QStringLiteral("Декларация на товары"));
    // The kind in lower case has to find the entry made by the call before it; a cache that minded
    // the case would add a second line to _calls.
    EXPECT_EQ(GetNodeDesc(QStringLiteral("1006107e"), QStringLiteral("ESADout_CU")),
              QStringLiteral("Декларация на товары"));
    // Table and field names come from the same configuration as the descriptions, so these lookups
    // must not call the script again either.
    EXPECT_EQ(GetNodeTableName(QStringLiteral("1006107E"), QStringLiteral("ESADout_CU/CustomsProcedure"), 0),
              QStringLiteral("DBRHEAD"));
    EXPECT_EQ(GetNodeFieldName(QStringLiteral("1006107E"), QStringLiteral("ESADout_CU/CustomsProcedure"), 0),
              QStringLiteral("G011"));
    EXPECT_EQ(eval(QStringLiteral("repr(_calls)")), QStringLiteral("['1006107E']"))
        << "one configuration per kind, letter case ignored";
    // From here the configuration cannot be read, and the script's ValueError has to reach the
    // caller as EZRNError. X1 is a kind not asked for before, so the cache cannot answer for it.
    RunScriptTextOrThrow(QStringLiteral("def _fail(k):\n    raise ValueError('bad kind')\n"
                                        "nd.get_docidconfig = _fail\n"));
    EXPECT_THROW(GetNodeDesc(QStringLiteral("X1"), QStringLiteral("p")), EZRNError);
    RunScriptTextOrThrow(QStringLiteral("nd.get_docidconfig = _orig\n"));
    // With the function restored the same kind is tried again and succeeds. A node without a
    // description is answered with its own path.
    EXPECT_EQ(GetNodeDesc(QStringLiteral("X1"), QStringLiteral("p")), QStringLiteral("p"))
        << "a failed kind is not cached";
    // Entries made through the replaced function are dropped, so later tests start without them.
    FreeNodeDescCache();
}

// The node map the control locator reads: a check's node, with its namespace prefixes, places and
// container wrappers, gives the unload table and field it comes from, the row group's selector, the
// places of its rows and the table's file code.
struct TNodeMapCase
{
    // The path is the input; the others, apart from the name and the kind, are the expected
    // results. An empty string means that nothing is found, and records holds one "TABLE=place"
    // per line, from the outer table to the inner.
    const char *name, *kind, *path, *stripped, *table, *field, *values, *records;
    // 0 is the code expected for a node that belongs to no table.
    int fileId;
};

class NodeMap : public ::testing::TestWithParam<TNodeMapCase>, public TXmlLoadWorkplace
{
};

TEST_P(NodeMap, GivesTheTableFieldAndPlacesOfANode)
{
    const TNodeMapCase &c = GetParam();
    const QString kind = QString::fromLatin1(c.kind), path = QString::fromUtf8(c.path);
    // The stripped path comes from the script, and the lookups below use that result and not the
    // expected text. An error in the stripping therefore shows up in them as well.
    const QString stripped =
        CallScriptFunction(QStringLiteral("gtd.xmlmap.nodedesc"), QStringLiteral("stripednodepath"), {path})
            .str();
    EXPECT_EQ(stripped, QString::fromLatin1(c.stripped));
    EXPECT_EQ(GetNodeTableName(kind, stripped, 8), QString::fromLatin1(c.table));
    EXPECT_EQ(GetNodeFieldName(kind, stripped, 8), QString::fromLatin1(c.field));
    EXPECT_EQ(GetNodeValues(kind, stripped), QString::fromLatin1(c.values));
    // This call gets the path as it was given: the places in brackets are what it counts, and
    // stripping removes them.
    EXPECT_EQ(GetNodeRecordNumber(kind, path), QString::fromLatin1(c.records));
    // The file code is looked up by table name, so an unknown node passes an empty name on and
    // gets 0.
    EXPECT_EQ(CallScriptFunction(QStringLiteral("gtd.xmlmap.dbfnames"), QStringLiteral("get_file_id"),
                                 {GetNodeTableName(kind, stripped, 8)})
                  .toVariant()
                  .toInt(),
              c.fileId);
    // Each case loads its kind anew and does not depend on the case that ran before it.
    FreeNodeDescCache();
}

// In goodsRow the prefix cat_ru: and the places are dropped for the lookup, while
// ESADout_CUGoods[2] and ESADout_CUPresentedDocument[3] give DBRTOVAR=2 and DBRTECHD=3. The
// shipment's [1] gives no line because no table counts it. A goods element without a place counts
// as the first, as goodsWithoutPlace shows. The wrappers around ESADout_CU and a trailing
// attribute step fall away too. The names become part of the test names, so GoogleTest needs them
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeMap,
    ::testing::Values(
        TNodeMapCase{"head", "1006107E", "/ESADout_CU/RecipientCountryCode",
                     "ESADout_CU/RecipientCountryCode", "DBRHEAD", "G17A", "", "", 2},
        TNodeMapCase{
            "goodsRow", "1006107e",
            "/ESADout_CU/ESADout_CUGoodsShipment[1]/ESADout_CUGoods[2]/ESADout_CUPresentedDocument[3]/"
            "cat_ru:PrDocumentNumber",
            "ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUGoods/ESADout_CUPresentedDocument/"
            "PrDocumentNumber",
            "DBRTECHD", "G442", "", "DBRTOVAR=2\nDBRTECHD=3", 7},
        TNodeMapCase{"goodsWithoutPlace", "1006107E",
                     "ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUGoods/GoodsTNVEDCode",
                     "ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUGoods/GoodsTNVEDCode", "DBRTOVAR", "G33",
                     "", "DBRTOVAR=1", 3},
        TNodeMapCase{
            "transportInAContainer", "1006107E",
            "/ED_Container/ContainerDoc/DocBody/ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUConsigment/"
            "ESADout_CUBorderTransport/RUTransportMeans[2]/TransportIdentifier",
            "ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUConsigment/ESADout_CUBorderTransport/"
            "RUTransportMeans/TransportIdentifier",
            "DBRTRANS", "NTRANS", "NGR=21", "DBRTRANS=2", 6},
        TNodeMapCase{"attribute", "1006107E", "/ESADout_CU/CustomsProcedure/@xsi:type",
                     "ESADout_CU/CustomsProcedure", "DBRHEAD", "G011", "", "", 2},
        TNodeMapCase{"adjustmentGoods", "1006111E",
                     "/KDTout_CU/KDToutGoodsShipment/KDToutGoods[2]/GoodsTNVEDCode",
                     "KDTout_CU/KDToutGoodsShipment/KDToutGoods/GoodsTNVEDCode", "KTDTOVAR", "G33", "",
                     "KTDTOVAR=2", 132},
        TNodeMapCase{"adjustmentBoxB", "1006111E",
                     "KDTout_CU/KDToutGoodsShipment/KDToutPayments/KDToutCustomsPayment[3]/PaymentAmount",
                     "KDTout_CU/KDToutGoodsShipment/KDToutPayments/KDToutCustomsPayment/PaymentAmount",
                     "KDTPLATV", "GB2", "", "KDTPLATV=3", 133},
        TNodeMapCase{"adjustmentHead", "1006111E", "KDTout_CU/KDTNumber", "KDTout_CU/KDTNumber", "KTDHEAD",
                     "NPP", "", "", 131},
        TNodeMapCase{"valueSheet", "1006112E", "DTSout_CU/DTSout_CUGoodsCustomsCost[2]/GoodsTNVEDCode",
                     "DTSout_CU/DTSout_CUGoodsCustomsCost/GoodsTNVEDCode", "SBRSSTC", "G33", "", "SBRSSTC=2",
                     21},
        TNodeMapCase{"unknownNode", "1006107E", "/ESADout_CU/NoSuchElement", "ESADout_CU/NoSuchElement", "",
                     "", "", "", 0},
        TNodeMapCase{"unknownKind", "1006999E", "/ESADout_CU/RecipientCountryCode",
                     "ESADout_CU/RecipientCountryCode", "", "", "", "", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapObject, SetinfoOfTheDeclarationMapChangesNothing)
{
    // The base class throws on setinfo, so this also shows that the declaration's map has an
    // override of its own.
    TXMLMapObject map(QStringLiteral("ND1"), {}, false, nullptr);
    EXPECT_NO_THROW(map.setinfo(QStringLiteral("all")));
}

// A table's records in one call reach the map object as the same records
// sent one call each, whatever shape a record has, and each name as itself
// however many names the table has.
TEST_F(MapObject, ATablesRecordsInOneCallAreItsRecordsOneCallEach)
{
    // The shapes are mixed on purpose: a field as a list with a surplus element, an empty record,
    // a one-element tuple, an empty field, a number as a name, a string and a dictionary in place
    // of a record. The second statement repeats a pair of records twice, which adds four: forty
    // names, then A again, then both once more, so names recur after many others.
    RunScriptTextOrThrow(
        QStringLiteral("_recs = [[('A', 'x'), ('B', 1), ['C', None, 'more']], [], ('D',),\n"
                       "         [('E', 2.5), (), (7, 'n')], 'odd', {'F': 1}]\n"
                       "_recs += [[('N%d' % i, i) for i in range(40)], [('A', 'y')]] * 2\n"));
    // The list is fetched as an object and not as text, so both ways of sending work on the very
    // same records.
    const TPyObject records = TPyObject::import(QStringLiteral("__main__")).attr(QStringLiteral("_recs"));
    // The recorder is shared with its wrapper, so its calls can still be read here after the
    // script side has used it.
    const auto together = std::make_shared<TRecordingMap>();
    WrapMapObject(together).callMethod(QStringLiteral("records"), {QStringLiteral("T"), records});
    const auto single = std::make_shared<TRecordingMap>();
    const TPyObject each = WrapMapObject(single);
    // The same records go one by one through the single-record call, which serves as the reference
    // for the joint one.
    for (qsizetype i = 0; i < records.size(); ++i)
        each.callMethod(QStringLiteral("record"), {QStringLiteral("T"), records.item(i)});
    EXPECT_EQ(together->calls, single->calls);
    // A value of None arrives as an empty text and the surplus 'more' is ignored. The empty record
    // still gets its start and end.
    EXPECT_TRUE(together->calls.join(u'|').startsWith(
        QStringLiteral("startrecord T|setfield T A x|setfield T B 1|setfield T C |endrecord T|startrecord T|"
                       "endrecord T")))
        << together->calls.join(u'|').toStdString();
    // The empty field () is sent with an empty name and value, hence the two blanks after T, and
    // the number 7 becomes the name "7". Neither stops the fields behind it.
    EXPECT_TRUE(
        together->calls.join(u'|').contains(QStringLiteral("setfield T E 2.5|setfield T  |setfield T 7 n")))
        << together->calls.join(u'|').toStdString();
}

// The program's map objects get a record in one call, script objects one
// call an operation: both must see the same operations in the same order.
TEST_F(MapObject, ARecordInOneCallReachesTheMapObjectAsTheCallsAScriptObjectGets)
{
    const QString path = w.wp.path(QStringLiteral("kdt.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The second payment has a code but no amount, and the number of the correction carries a
    // namespace prefix; both details return in the expected calls.
    file.write("<KDTout_CU xmlns:k=\"urn:k\"><k:KDTNumber>4</k:KDTNumber><KDToutGoodsShipment>"
               "<KDToutGoods><GoodsNumeric>2</GoodsNumeric><CustomsCost>10.5</CustomsCost>"
               "<KDToutCustomsPaymentCalculation><PaymentModeCode>1010</PaymentModeCode>"
               "<PaymentAmount>7</PaymentAmount></KDToutCustomsPaymentCalculation>"
               "<KDToutCustomsPaymentCalculation><PaymentModeCode>2010</PaymentModeCode>"
               "</KDToutCustomsPaymentCalculation></KDToutGoods></KDToutGoodsShipment></KDTout_CU>");
    file.close();
    const auto recording = std::make_shared<TRecordingMap>();
    // The first run goes through the wrapped C++ object, the second below through a plain script
    // object, on the same file and with the same arguments.
    RunXmlLoadScript(path, QStringLiteral("ND1"), WrapMapObject(recording), 0, false);
    // __getattr__ is asked for names the object does not have, so any operation is answered by a
    // function that writes down its name and arguments, while calls itself is found normally. The
    // line format is the one of TRecordingMap.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.xmlmap.xmlload as x\n"
                       "class _Seen:\n"
                       "    def __init__(self):\n"
                       "        self.calls = []\n"
                       "    def __getattr__(self, name):\n"
                       "        return lambda *a: self.calls.append(' '.join([name] + [str(v) for v in a]))\n"
                       "_seen = _Seen()\n"
                       "x.loadfile(%1, _seen, x.get_dbf_names(), '', -1, 'ND1', False, 0, False)\n")
            .arg(QStringLiteral("'%1'").arg(path)));
    // The calls come over as one text, a line per call, so this relies on the document's values
    // holding no line breaks.
    const QStringList script =
        EvalScriptTextOrThrow(QStringLiteral("'\\n'.join(_seen.calls)")).toString().split(u'\n');
    EXPECT_EQ(recording->calls, script);
    // Equal lists could both be wrong, so one record is spelled out: NPP 4 is the correction's
    // number, G32 2 the goods number, and the missing amount leaves no G474 at all.
    EXPECT_TRUE(recording->calls.join(u'|').contains(
        QStringLiteral("startrecord KDTPLATR|setfield KDTPLATR NPP 4|setfield KDTPLATR G32 2|"
                       "setfield KDTPLATR G471 2010|endrecord KDTPLATR|endtable KDTPLATR")))
        << recording->calls.join(u'|').toStdString();
}

// Goods items of one shape are read by the walk of the first: each keeps its
// own texts (empty, an INN's slash, a missing number), and an item where a
// rule finds two elements is read as before.
TEST_F(MapObject, GoodsItemsOfOneShapeKeepTheirOwnTexts)
{
    const QString path = w.wp.path(QStringLiteral("kdt.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray goods;
    // Item 1 sets the shape. Item 2 has the same elements with a blank cost, a slash after the
    // code and an empty amount; item 3 lacks the text of its number and has blanks around the
    // amount. Items 4 and 5 hold two PaymentModeCode elements, in item 5 with the second one
    // empty.
    for (const char *item :
         {"<k:GoodsNumeric>1</k:GoodsNumeric><CustomsCost>10.5</CustomsCost>"
          "<KDToutCustomsPaymentCalculation><PaymentModeCode>1010</PaymentModeCode><PaymentAmount>7"
          "</PaymentAmount></KDToutCustomsPaymentCalculation>",
          "<k:GoodsNumeric>2</k:GoodsNumeric><CustomsCost> </CustomsCost>"
          "<KDToutCustomsPaymentCalculation><PaymentModeCode>2010/</PaymentModeCode><PaymentAmount/>"
          "</KDToutCustomsPaymentCalculation>",
          "<k:GoodsNumeric></k:GoodsNumeric><CustomsCost>30</CustomsCost>"
          "<KDToutCustomsPaymentCalculation><PaymentModeCode>5010</PaymentModeCode><PaymentAmount> 9 "
          "</PaymentAmount></KDToutCustomsPaymentCalculation>",
          "<k:GoodsNumeric>4</k:GoodsNumeric><CustomsCost>40</CustomsCost>"
          "<KDToutCustomsPaymentCalculation><PaymentModeCode>1010</PaymentModeCode><PaymentModeCode>2010"
          "</PaymentModeCode></KDToutCustomsPaymentCalculation>",
          "<k:GoodsNumeric>5</k:GoodsNumeric><CustomsCost>50</CustomsCost>"
          "<KDToutCustomsPaymentCalculation><PaymentModeCode>1010</PaymentModeCode><PaymentModeCode>"
          "</PaymentModeCode></KDToutCustomsPaymentCalculation>"})
        goods += QByteArray("<KDToutGoods>") + item + "</KDToutGoods>";
    file.write("<KDTout_CU xmlns:k=\"urn:k\"><KDTNumber>1</KDTNumber><KDToutGoodsShipment>" + goods +
               "</KDToutGoodsShipment></KDTout_CU>");
    file.close();
    // __import__ with a dotted name returns the outermost package, so the module is reached
    // through .xmlmap.xmlload. The slice [1:3] leaves out the header table and keeps the goods and
    // their payments.
    EXPECT_EQ(
        eval(QStringLiteral("repr(__import__('gtd.xmlmap.xmlload').xmlmap.xmlload.read_tables('%1')[1:3])")
                 .arg(path)),
        QStringLiteral(
            "[('KTDTOVAR', [[('NPP', '1'), ('G32', '1'), ('G45', '10.5')], [('NPP', '1'), ('G32', '2')], "
            "[('NPP', '1'), ('G32', '3'), ('G45', '30')], [('NPP', '1'), ('G32', '4'), ('G45', '40')], "
            "[('NPP', '1'), ('G32', '5'), ('G45', '50')]]), "
            "('KDTPLATR', [[('NPP', '1'), ('G32', '1'), ('G471', '1010'), ('G474', '7')], "
            "[('NPP', '1'), ('G32', '2'), ('G471', '2010')], "
            "[('NPP', '1'), ('G32', '3'), ('G471', '5010'), ('G474', '9')], "
            "[('NPP', '1'), ('G32', '4'), ('G471', '1010')], [('NPP', '1'), ('G32', '5'), ('G471', "
            "'1010')]])]"));
}

// The load keeps the collector off while it reads and sends the records:
// it is on again after a load and after one whose map object fails.
TEST_F(MapObject, TheCollectorIsOnAgainAfterALoadAndAfterAFailedOne)
{
    const QString path = w.wp.path(QStringLiteral("kdt.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<KDTout_CU><KDTNumber>1</KDTNumber><KDToutGoodsShipment><KDToutGoods><GoodsNumeric>1"
               "</GoodsNumeric></KDToutGoods></KDToutGoodsShipment></KDTout_CU>");
    file.close();
    // The second load has to fail for its entry to be made: the document has a correction number,
    // so setfield is called and raises. Had no field been sent, the list would hold one entry and
    // the comparison would fail.
    RunScriptTextOrThrow(
        QStringLiteral("import gc, gtd.xmlmap, gtd.xmlmap.xmlload as x\n"
                       "class _Fails(gtd.xmlmap.UnloadMap):\n"
                       "    def setfield(self, table, field, value):\n"
                       "        raise RuntimeError(field)\n"
                       "_on = []\n"
                       "x.loadfile('%1', gtd.xmlmap.UnloadMap(), [], '', 0, '', False, 0, False)\n"
                       "_on.append(gc.isenabled())\n"
                       "try:\n"
                       "    x.loadfile('%1', _Fails(), [], '', 0, '', False, 0, False)\n"
                       "except RuntimeError:\n"
                       "    _on.append(gc.isenabled())\n")
            .arg(path));
    // The first entry is for the load that succeeded, the second is made inside the handler, after
    // the exception has left loadfile.
    EXPECT_EQ(eval(QStringLiteral("repr(_on)")), QStringLiteral("[True, True]"));
}

// The file's bytes tell which documents a tree may hold: a name across the
// end of the first 64 KB read is still found, and a file in UTF-16 is
// searched whole.
TEST_F(MapObject, EveryDocumentOfAFileIsFoundWhereverItsNameLies)
{
    // "<r><p>", the 65520 letters and "</p>" take 65530 bytes, and the bracket before the name one
    // more. The boundary at 65536 then falls inside the name, with "ESADo" before it and "ut_CU"
    // after it. The length of the filler has to change with any change to the text in front of the
    // name.
    const QString across = w.wp.path(QStringLiteral("across.xml"));
    const QString wide = w.wp.path(QStringLiteral("wide.xml"));
    QFile file(across);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "ESADout_CU" from byte 65531 to 65541
    file.write("<r><p>" + QByteArray(65520, 'y') +
               "</p><ESADout_CU/><KDTout_CU><KDTNumber>1</KDTNumber></KDTout_CU></r>");
    file.close();
    // The same QFile object is given the second name, which Qt allows once the file is closed.
    file.setFileName(wide);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral("<r><DTSout_CU><FormDTS>1</FormDTS></DTSout_CU><KDTout_CU/></r>");
    // The mark FF FE announces little-endian UTF-16, and utf16() gives the units in the machine's
    // order, so the two agree on a little-endian machine. The length is doubled because size()
    // counts 16-bit units and not bytes.
    file.write(QByteArray("\xff\xfe") +
               QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    file.close();
    // Only the table names are listed, since the question is which documents were recognised; %1
    // takes the path of either file.
    const QString names = QStringLiteral(
        "repr([t for t, _r in __import__('gtd.xmlmap.xmlload').xmlmap.xmlload.read_tables('%1')])");
    // The empty ESADout_CU element still gives its header and goods tables, so a document is shown
    // to be found even with nothing in it to read.
    EXPECT_EQ(eval(names.arg(across)), QStringLiteral("['DBRHEAD', 'DBRTOVAR', 'KTDHEAD', 'KTDTOVAR']"));
    // The tables of both documents are listed in the order of the documents in the file, and here
    // it is KDTout_CU that is empty.
    EXPECT_EQ(eval(names.arg(wide)), QStringLiteral("['SBRHEAD', 'SBRSSTC', 'KTDHEAD', 'KTDTOVAR']"));
}

// The reader imports the C element tree without the modules only path
// searches and deep copies need: its trees still answer both, and a later
// import of ElementTree gets the modules themselves.
TEST_F(MapObject, TheReadersTreesAnswerPathSearchesAndDeepCopiesAsElementTreesDo)
{
    // The path is put into Python string literals in these tests without escaping, so it must not
    // contain a quote or a backslash.
    const QString path = w.wp.path(QStringLiteral("doc.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<a xmlns:k=\"urn:k\"><b><k:c>2</k:c></b><b/></a>");
    file.close();
    // The tree is parsed and copied before ElementTree is imported, as the order is what is
    // tested. The attribute is given a list, a value that can be changed in place, because with
    // plain strings a shallow copy could not be told from a deep one.
    RunScriptTextOrThrow(QStringLiteral("import sys\n"
                                        "from gtd.xmlmap import xmldoc\n"
                                        "_root = xmldoc.parse('%1')\n"
                                        "_root.attrib['x'] = [1]\n"
                                        "_copy = _root.__deepcopy__({})\n"
                                        "import xml.etree.ElementTree as ET\n")
                             .arg(path));
    EXPECT_EQ(
        eval(QStringLiteral("repr((_root.find('.//{urn:k}c').text, len(_root.findall('*/*')), "
                            "_copy.attrib, _copy.attrib['x'] is _root.attrib['x'], _copy[0][0].text))")),
        QStringLiteral("('2', 1, {'x': [1]}, False, '2')"));
    // The real modules are recognised by the file they were loaded from. Parser and error types
    // must be identical on both sides, or an except clause for ET.ParseError would miss an error
    // raised by the reader's parser.
    EXPECT_EQ(eval(QStringLiteral(
                  "repr((ET.fromstring('<a><b>1</b></a>').find('./b').text, "
                  "sys.modules['xml.etree.ElementPath'].__file__.endswith('ElementPath.py'), "
                  "sys.modules['copy'].__file__.endswith('copy.py'), "
                  "ET.XMLParser is type(xmldoc.ET.XMLParser()), ET.ParseError is xmldoc.ET.ParseError))")),
              QStringLiteral("('1', True, True, True, True)"));
}

// Consecutive goods items of one shape are read together: a payment or an
// item of another shape between them ends the run, an item's two box 47
// rows keep their order among the run's, and each item still keeps its own
// empty, missing, slashed or numberless texts.
TEST_F(MapObject, RunsOfGoodsItemsOfOneShapeGiveTheRecordsOfEachItem)
{
    const QString path = w.wp.path(QStringLiteral("kdt.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Builds one goods item. The number and the cost element come first and one payment element
    // follows for each entry of the list, so the number of entries and the elements inside them
    // make up the item's shape.
    const auto item = [](const char *number, const char *cost, std::initializer_list<const char *> paid) {
        QByteArray text = QByteArray("<KDToutGoods><k:GoodsNumeric>") + number + "</k:GoodsNumeric>" + cost;
        for (const char *amount : paid)
            text += QByteArray("<KDToutCustomsPaymentCalculation>") + amount +
                    "</KDToutCustomsPaymentCalculation>";
        return text + "</KDToutGoods>";
    };
    // Items 1 and 2 have one shape and could form a run, which the KDToutPayments element ends.
    // The item without a number and item 4 have the same shape again, as an empty CustomsCost is
    // still an element. Item 5 has a single payment and so breaks off that run, and item 6 returns
    // to the earlier shape.
    file.write("<KDTout_CU xmlns:k=\"urn:k\"><KDTNumber>2</KDTNumber><KDToutGoodsShipment>" +
               item("1", "<CustomsCost>10</CustomsCost>",
                    {"<PaymentModeCode>1010</PaymentModeCode><PaymentAmount>7</PaymentAmount>",
                     "<PaymentModeCode>2010</PaymentModeCode><PaymentAmount>8</PaymentAmount>"}) +
               item("2", "<CustomsCost> 20 </CustomsCost>",
                    {"<PaymentModeCode>1010/</PaymentModeCode><PaymentAmount> </PaymentAmount>",
                     "<PaymentModeCode>5010</PaymentModeCode><PaymentAmount>9</PaymentAmount>"}) +
               "<KDToutPayments><KDToutCustomsPayment><PaymentModeCode>1010</PaymentModeCode><PaymentAmount>5"
               "</PaymentAmount></KDToutCustomsPayment></KDToutPayments>" +
               item("", "<CustomsCost>30</CustomsCost>",
                    {"<PaymentModeCode>1010</PaymentModeCode><PaymentAmount>1</PaymentAmount>",
                     "<PaymentModeCode>2010</PaymentModeCode><PaymentAmount>2</PaymentAmount>"}) +
               item("4", "<CustomsCost/>",
                    {"<PaymentModeCode>1010</PaymentModeCode><PaymentAmount>3</PaymentAmount>",
                     "<PaymentModeCode>2010</PaymentModeCode><PaymentAmount>4</PaymentAmount>"}) +
               item("5", "<CustomsCost>50</CustomsCost>",
                    {"<PaymentModeCode>1010</PaymentModeCode><PaymentAmount>5</PaymentAmount>"}) +
               item("6", "<CustomsCost>60</CustomsCost>",
                    {"<PaymentModeCode>1010</PaymentModeCode><PaymentAmount>6</PaymentAmount>",
                     "<PaymentModeCode>2010</PaymentModeCode><PaymentAmount>6/</PaymentAmount>"}) +
               "</KDToutGoodsShipment></KDTout_CU>");
    file.close();
    // The slice drops the header table alone, so this also fixes the order of the rest. The box B
    // payment stands between goods items in the file, yet its table KDTPLATV comes after the goods
    // and their payments.
    EXPECT_EQ(
        eval(QStringLiteral("repr(__import__('gtd.xmlmap.xmlload').xmlmap.xmlload.read_tables('%1')[1:])")
                 .arg(path)),
        QStringLiteral(
            "[('KTDTOVAR', [[('NPP', '2'), ('G32', '1'), ('G45', '10')], [('NPP', '2'), ('G32', '2'), "
            "('G45', '20')], "
            "[('NPP', '2'), ('G32', '3'), ('G45', '30')], [('NPP', '2'), ('G32', '4')], "
            "[('NPP', '2'), ('G32', '5'), ('G45', '50')], [('NPP', '2'), ('G32', '6'), ('G45', '60')]]), "
            "('KDTPLATR', [[('NPP', '2'), ('G32', '1'), ('G471', '1010'), ('G474', '7')], "
            "[('NPP', '2'), ('G32', '1'), ('G471', '2010'), ('G474', '8')], [('NPP', '2'), ('G32', '2'), "
            "('G471', "
            "'1010')], [('NPP', '2'), ('G32', '2'), ('G471', '5010'), ('G474', '9')], "
            "[('NPP', '2'), ('G32', '3'), ('G471', '1010'), ('G474', '1')], "
            "[('NPP', '2'), ('G32', '3'), ('G471', '2010'), ('G474', '2')], "
            "[('NPP', '2'), ('G32', '4'), ('G471', '1010'), ('G474', '3')], "
            "[('NPP', '2'), ('G32', '4'), ('G471', '2010'), ('G474', '4')], "
            "[('NPP', '2'), ('G32', '5'), ('G471', '1010'), ('G474', '5')], "
            "[('NPP', '2'), ('G32', '6'), ('G471', '1010'), ('G474', '6')], "
            "[('NPP', '2'), ('G32', '6'), ('G471', '2010'), ('G474', '6')]]), "
            "('KDTPLATV', [[('NPP', '2'), ('GB1', '1010'), ('GB2', '5')]])]"));
}
