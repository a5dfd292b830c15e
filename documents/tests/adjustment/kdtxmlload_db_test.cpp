// SPDX-License-Identifier: GPL-3.0-or-later
// The adjustment declarations' XML map objects on a declaration stored in the
// workplace's database, driven the way the load script drives them: through
// their Python objects, one protocol call a line.
#include "declaration/main/doccreation.h"
#include "declaration/tests/dm_fixture.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtxmlload.h"
#include "documents/tests/adjustment/kdtscenario.h"
#include "declaration/model/dtsmethods.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/pgserver.h"

#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The scenario on a workplace, with the XML mapping offered by the server and
// the scripts' `_system.get_map_object`.
class TKdtXmlMapRig
{
public:
    // The scenario is built first and puts its own host query in place. Only then does the body
    // fill the declaration and lay the rig's query over the scenario's, so the two have to be
    // taken down in the opposite order.
    explicit TKdtXmlMapRig(TDmWorkplace &w) : w(w), s(w)
    {
        s.fill();
        RegisterMapObjectFunctions();
        RegisterXmlMapping(static_cast<IZRNServer *>(w.server.get()));
        // The answer to SetHostServerQuery is the query in force until now, the scenario's. The
        // lambda reads m_saved through `this` when it is called, not when it is made, so the
        // assignment is done by the time a request arrives.
        m_saved = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IZRNMapObjectProvider>)
                return static_cast<IZRNServer *>(this->w.server.get())->QueryInterface(iid, object);
            // Requests other than the map object provider go on to the scenario, which offers the
            // progress and the busy bracket. Without this step a load would find neither.
            return m_saved ? m_saved(iid, object) : E_NOINTERFACE;
        });
    }
    // The body of the destructor runs before the members go, so the scenario's query is back in
    // place when the scenario's own destructor replaces it with the one it had saved.
    ~TKdtXmlMapRig() { SetHostServerQuery(std::move(m_saved)); }
    // The installed query holds `this`. A copy would leave it pointing at the first object, and
    // both destructors would put a query back.
    TKdtXmlMapRig(const TKdtXmlMapRig &) = delete;
    TKdtXmlMapRig &operator=(const TKdtXmlMapRig &) = delete;

    // Runs the lines against `m`, the map object of the type and flags.
    static void drive(int type, int flags, const QString &lines)
    {
        // The caller's lines are appended after the arg calls, so a percent sign in them is left
        // alone. They follow the header at column zero and must not be indented as a whole.
        RunScriptTextOrThrow(
            QStringLiteral("import _system\nm = _system.get_map_object(%1, %2)\n").arg(type).arg(flags) +
            lines);
    }

    // Members are built in the order they are declared: the scenario needs the workplace, and the
    // dialogs' answers come after both.
    TDmWorkplace &w;
    TKdtScenario s;
    TDialogAnswers dialogs;

private:
    // The scenario's query, called by the rig's own for what it does not answer and put back at
    // the end.
    THostServerQuery m_saved;
};

// The fixture for the tests on the workplace's default database. Its references give the test
// bodies short names for parts of the rig, and the tests on the server build the same rig by hand.
class KdtXmlMapDb : public ::testing::Test
{
protected:
    KdtXmlMapDb() : rig(w), s(rig.s), dialogs(rig.dialogs) {}

    static void drive(int type, int flags, const QString &lines) { TKdtXmlMapRig::drive(type, flags, lines); }
    // Tests pass a repr(...) expression, so that a Python value such as None or a tuple is
    // compared as plain text.
    static QString eval(const QString &expression) { return EvalScriptTextOrThrow(expression).toString(); }

    // The workplace stands before the rig because the rig keeps a reference to it and asks its
    // server for the mapping. Destruction runs the other way round, so the server outlives the
    // rig's query.
    TDmWorkplace w;
    TKdtXmlMapRig rig;
    TKdtScenario &s;
    TDialogAnswers &dialogs;
};

TEST_F(KdtXmlMapDb, GetMapObjectAnswersTheThreeTypesWithTheirFlags)
{
    RunScriptTextOrThrow(QStringLiteral("import _system"));
    // A type outside 1 to 3 gives None and raises no error, so a script can test the answer.
    EXPECT_EQ(eval(QStringLiteral("repr(_system.get_map_object(4))")), u"None");
    EXPECT_EQ(eval(QStringLiteral("repr((_system.get_map_object(1).Silent(), "
                                  "_system.get_map_object(1).kdt_only()))")),
              u"(True, False)")
        << "the flags default to 1";
    // Flags 1 gave Silent without kdt_only. Adding 2, which makes 3, turns kdt_only on as well and
    // leaves Silent as it was.
    EXPECT_EQ(eval(QStringLiteral("repr((_system.get_map_object(1, 3).Silent(), "
                                  "_system.get_map_object(1, 3).kdt_only()))")),
              u"(True, True)");
    for (int type : {2, 3})
        EXPECT_EQ(eval(QStringLiteral("repr(hasattr(_system.get_map_object(%1), 'setfield'))").arg(type)),
                  u"True");
}

// A loader over kdt with kdt_reg beside it, for the base's protocol.
class TKdtHeadLoader : public TXMLLoaderMapObject
{
public:
    TKdtHeadLoader() : TXMLLoaderMapObject(9, 1) {}
    // The first table is tried before the second. Any name but HEAD gives null for both, which
    // means no table to write to.
    TDataSet *get_dataset1(const QString &t) override { return t == u"HEAD" ? dm->kdt : nullptr; }
    TDataSet *get_dataset2(const QString &t) override { return t == u"HEAD" ? dm->kdt_reg : nullptr; }
    // Field names pass unchanged, so the names in the test are the columns' own names.
    QString get_field_name(const QString &, const QString &f) override { return f; }
};

// Walks one record through the protocol: a write before starttable, writes to either table, a name
// neither table has, a cleared field and a write after endtable.
TEST_F(KdtXmlMapDb, TheBaseWritesOnlyInsideATableAndFallsBackToTheSecondTable)
{
    s.create(1);
    auto map = std::make_shared<TKdtHeadLoader>();
    QVariant value(QStringLiteral("77"));
    map->setfield(QStringLiteral("HEAD"), QStringLiteral("G05"), value);
    EXPECT_FALSE(map->has_dataset());
    EXPECT_NE(dm->kdt->State(), dsEdit) << "no table before starttable";
    map->starttable(QStringLiteral("HEAD"));
    EXPECT_TRUE(map->has_dataset());
    // The head record is put into editing by hand here. The later write of the empty value has no
    // such help and must cope with the state endrecord left.
    EditIfBrowsing(dm->kdt);
    map->setfield(QStringLiteral("HEAD"), QStringLiteral("G05"), value);
    QVariant ro(QStringLiteral("1"));
    map->setfield(QStringLiteral("HEAD"), QStringLiteral("READONLY"), ro); // kdt_reg only
    // An empty QVariant stands for Python's None. It is a value to be written, not a field to be
    // skipped.
    QVariant none;
    // A field found in neither table is passed over without an error, and the record's other
    // values are still stored.
    map->setfield(QStringLiteral("HEAD"), QStringLiteral("NO_SUCH_FIELD"), value);
    map->endrecord(QStringLiteral("HEAD"));
    EXPECT_EQ(dm->kdt->FieldByName(QStringLiteral("G05"))->AsInteger(), 77);
    EXPECT_TRUE(dm->kdt_reg->FieldByName(QStringLiteral("READONLY"))->AsBoolean());
    map->setfield(QStringLiteral("HEAD"), QStringLiteral("G05"), none);
    map->endrecord(QStringLiteral("HEAD"));
    EXPECT_TRUE(dm->kdt->FieldByName(QStringLiteral("G05"))->IsNull()) << "None clears the field";
    map->endtable(QStringLiteral("HEAD"));
    map->setfield(QStringLiteral("HEAD"), QStringLiteral("G05"), value);
    // The browse state shows two things: the earlier edits were finished, and the write after
    // endtable did not open a new one. The next check shows that 77 did not get back into the
    // field.
    EXPECT_EQ(dm->kdt->State(), dsBrowse) << "after endtable nothing is written";
    EXPECT_TRUE(dm->kdt->FieldByName(QStringLiteral("G05"))->IsNull());
}

// Takes the rig and not the fixture, so that the same checks run on the default database and on
// the server. An ASSERT in it ends this function alone, not the calling test.
void KdtXmlLoadNumbersAndRegisters(TKdtXmlMapRig &rig)
{
    TKdtScenario &s = rig.s;
    // Three adjustments exist before the load, so the file's own numbers cannot be kept: its NPP 1
    // becomes 4 and its NPP 2 becomes 5.
    for (int npp = 1; npp <= 3; ++npp)
        s.create(npp);
    // Taken after the creations, so that whatever mode they leave is the one the load has to
    // restore.
    const bool mode = GetKdtMode();
    // Each record names its adjustment by the file's number in NPP, and the load must turn that 2
    // into 5 every time. Both headers come first, because later records refer to numbers the
    // headers announce. The last record names a table the map does not know and must pass without
    // stopping the load.
    TKdtXmlMapRig::drive(1, 3, QStringLiteral(R"(
def rec(t, **f):
    m.startrecord(t)
    for k, v in f.items():
        m.setfield(t, k, v)
    m.endrecord(t)
m.startunload('', 0)
m.starttable('KTDHEAD')
rec('KTDHEAD', NPP='1', G48='x')
rec('KTDHEAD', NPP='2', G10='AB123')
m.endtable('KTDHEAD')
rec('KTDTOVAR', NPP='2', G32='2', G31_6='1', G42='555')
rec('KTDG31QTY', NPP='2', G32='2', QTY='5', NAME='ШТ')
rec('KTDG31QTY', NPP='2', G32='2', QTY='7', NAME='КГ')
rec('KDTPLATR', NPP='2', G32='2', G471='1010', G474='10')
rec('KDTPLATR', NPP='2', G32='2', G471='2010', G474='20')
rec('KDTSUMPP', NPP='2', GB1='1010')
rec('KDTSUMPP', NPP='2', GB1='2010')
rec('KDTMARKS', NPP='2', G32='2')
rec('NOSUCHTABLE', NPP='2', G32='1', X='1')
m.endunload('', 0)
)"));
    EXPECT_EQ(GetKdtMode(), mode) << "the mode in force before the load comes back";
    dm->kdt->Refresh();
    // Three adjustments made beforehand and two from the file's headers.
    EXPECT_EQ(dm->kdt->RecordCount(), 5);
    EXPECT_TRUE(dm->kdt->Locate(QStringLiteral("NPP"), 5));
    EXPECT_EQ(dm->kdt->FieldByName(QStringLiteral("G10"))->AsString(), u"AB123")
        << "the second header went into adjustment 5";
    const QStringList five = s.entries(5);
    EXPECT_TRUE(s.entries(4).contains(QStringLiteral("0:G48=Да"))) << s.entries(4).join(u' ').toStdString();
    EXPECT_FALSE(five.contains(QStringLiteral("0:G48=Да"))) << "the first header's entry stays with it";
    // Each entry is expected exactly once. Item 2 has two KDTPLATR records, yet they share a
    // single CTG47 entry.
    for (const char *entry : {"2:G31_6=Да", "2:CTG47=Да", "2:G3113Hash=Да"})
        EXPECT_EQ(five.count(QString::fromUtf8(entry)), 1)
            << entry << " in " << five.join(u' ').toStdString();
    // An entry reads "item:name=first value", so one without a name would be "2:=Да". Its part
    // before the equals sign, "2:", ends with the colon this check looks for.
    for (const QString &e : five)
        EXPECT_FALSE(e.section(u'=', 0, 0).endsWith(u':')) << "no entry without a name";
    // The row is found by declaration, adjustment and item together, since item 2 exists in every
    // adjustment. A miss stops here, as the checks below would otherwise read some other row.
    ASSERT_TRUE(dm->kdt_dob->Locate(QStringLiteral("ND;NPP;G32"), QVariantList{s_kdtNd, 5, 2}));
    EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G42"))->AsFloat(), 555.0);
    EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G315C"))->AsString(), u"5");
    EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G315C2"))->AsString(), u"7")
        << "the second quantity lands in the second pair";
    EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G315CN2"))->AsString(), u"КГ");
    EXPECT_EQ(s.stored(dm->kdt_g47, "G471", QStringLiteral("\"NPP\" = 5 AND \"G32\" = 2"), "G471"),
              u"1010,2010")
        << "the item's rows were emptied once, before the first";
    // The letters themselves are left open. Two rows joined by commas leave one comma, so this
    // counts the rows that came back with the column.
    EXPECT_EQ(
        s.stored(dm->kdt_g47, "Letter", QStringLiteral("\"NPP\" = 5 AND \"G32\" = 2"), "G471").count(u','),
        1);
    // The condition is empty because the payment documents are counted over the whole declaration.
    // Character 33 is the exclamation mark and 34 the double quote.
    EXPECT_EQ(s.stored(dm->Decl_PP, "GB1_1", QString(), "GB1_1"), QStringLiteral("!,\""))
        << "the first payment document gets character 33, the next 34";
}

TEST_F(KdtXmlMapDb, TheAdjustmentLoadNumbersNewAdjustmentsAndRegistersTheirBoxes)
{
    KdtXmlLoadNumbersAndRegisters(rig);
}

TEST(KdtXmlMapDbPg, TheAdjustmentLoadNumbersNewAdjustmentsAndRegistersTheirBoxes)
{
    DECLDESK_REQUIRE_PG();
    // The database is declared before the workplace that is configured from it, and so is removed
    // after the workplace has let go of it.
    TPgDataDatabase database("kdt_xmlmap_");
    TDmWorkplace w(database.Configure());
    TKdtXmlMapRig rig(w);
    KdtXmlLoadNumbersAndRegisters(rig);
}

// Box 47's records come after every goods record of the file and find their
// goods item again: each lands on its adjustment's goods row, with the
// declaration's goods list at the item, whatever the order of the items, an
// item no goods record named and the same items of another adjustment included.
// (The script sends an item's rows one after the other, as the file holds them.)
// The tables the load treats apart, found by their names in any letter case:
// the transport boxes registered by their records' NGR, the days of a group
// of box 31's period counted, the payment documents of either name numbered on.
TEST_F(KdtXmlMapDb, TheTablesTreatedApartAreKnownInAnyLetterCase)
{
    // With adjustment 1 in place, the file's NPP 1 becomes adjustment 2, which is the number in
    // the conditions below.
    s.create(1);
    // Table and field names come in capitals, small letters and a mixture. No starttable is sent
    // here, so startrecord alone has to be enough for the map to find its table.
    drive(1, 3, QStringLiteral(R"(
def rec(t, **f):
    m.startrecord(t)
    for k, v in f.items():
        m.setfield(t, k, v)
    m.endrecord(t)
m.startunload('', 0)
rec('ktdhead', npp='1')
rec('KDTTRANS', NPP='1', NGR='21', NTRANS1='A1')
rec('KdtTrans', npp='1', ngr='18', NTRANS1='B2')
rec('KDTDINFO', NPP='1', G32='1', NGR='31', TYP_NGR='10')
rec('kdtdinfo', NPP='1', G32='2', ngr='31', typ_ngr='10')
rec('KDTDINFO', NPP='1', G32='3', NGR='32', TYP_NGR='10')
rec('decl_pp', NPP='1', GB1='1010')
rec('KDTSUMPP', NPP='1', GB1='2010')
m.endunload('', 0)
)"));
    // The entries are sorted so that the comparison does not depend on the order the register
    // returns them in. As the whole list is compared, an extra entry would fail the test too.
    QStringList two = s.entries(2);
    two.sort();
    EXPECT_EQ(two, (QStringList{QStringLiteral("0:G18Hash=Да"), QStringLiteral("0:G21Hash=Да"),
                                QStringLiteral("1:G31_1GROUPHash=Да"), QStringLiteral("2:G31_1GROUPHash=Да"),
                                QStringLiteral("3:G31_1GROUPHash=Да")}));
    EXPECT_EQ(s.stored(dm->kdt_dkd, "NGR", QStringLiteral("\"NPP\" = 2"), "NGR"), u"18,21");
    // Items 1 and 2 carry NGR 31 and get a count of 1. Item 3 carries 32 and its KOLVO stays
    // empty, which is why the text ends with a comma.
    EXPECT_EQ(s.stored(dm->kdtdinfo, "KOLVO", QStringLiteral("\"NPP\" = 2")), u"1,1,")
        << "the days only of a period of box 31";
    // One record came as decl_pp and the other as KDTSUMPP. The characters 33 and 34 show that
    // both names draw on one numbering.
    EXPECT_EQ(s.stored(dm->Decl_PP, "GB1_1", QString(), "GB1_1"), QStringLiteral("!,\""));
}

TEST_F(KdtXmlMapDb, BoxFortySevenRecordsFindTheirGoodsItemAgain)
{
    s.create(1); // the file's adjustments 1 and 2 become 2 and 3
    // The map is driven from C++ and not through a script, so that the tables' current rows can be
    // looked at between two records. The cast relies on type 1 being a TKDTout_CU.
    const auto map = std::static_pointer_cast<TKDTout_CU>(CreateKdtMapObject(1, 3));
    // Sends one record the way the scripts' rec does: startrecord, the fields in the order given,
    // endrecord. NPP and G32 stand first, so the row is known before its values arrive.
    const auto record = [&map](const char *table, const QList<std::pair<const char *, QString>> &fields) {
        const QString t = QLatin1String(table);
        map->startrecord(t);
        for (const auto &[name, text] : fields) {
            QVariant value(text);
            map->setfield(t, QLatin1String(name), value);
        }
        map->endrecord(t);
    };
    map->startunload(QString(), 0);
    record("KTDHEAD", {{"NPP", QStringLiteral("1")}});
    record("KTDHEAD", {{"NPP", QStringLiteral("2")}});
    // Adjustment 1 names items 1 and 3, adjustment 2 names items 2 and 3. The value is 100 times
    // the adjustment plus the item, so 203 can only be item 3 of the second.
    for (const auto &[npp, g32] : {std::pair{1, 1}, {1, 3}, {2, 2}, {2, 3}})
        record("KTDTOVAR", {{"NPP", QString::number(npp)},
                            {"G32", QString::number(g32)},
                            {"G45", QString::number(100 * npp + g32)}});
    // The items run backwards, 3, 2, 1, and item 1 had no goods record in the file's second
    // adjustment. Each amount occurs once, so it can serve as the sort key and name a row in a
    // failure message.
    const struct
    {
        int g32;
        const char *code;
        int amount;
    } rows[] = {{3, "1010", 23}, {3, "2010", 24}, {2, "1010", 22}, {2, "2010", 25}, {1, "1010", 21}};
    for (const auto &r : rows) {
        record("KDTPLATR", {{"NPP", QStringLiteral("2")},
                            {"G32", QString::number(r.g32)},
                            {"G471", QLatin1String(r.code)},
                            {"G474", QString::number(r.amount)}});
        // The file's NPP 2 is stored as 3. Both the adjustment's goods row and the declaration's
        // goods list must stand at the item after each record, not just at the end.
        EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("NPP"))->AsInteger(), 3) << r.amount;
        EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G32"))->AsInteger(), r.g32) << r.amount;
        EXPECT_EQ(dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), r.g32) << r.amount;
    }
    map->endunload(QString(), 0);
    // the rows in the order of their amounts, 21 to 25, all on the second adjustment's items
    const QString own = QStringLiteral("\"NPP\" > 1");
    // Adjustment 1 was made before the load, so its rows are left out of the comparison.
    EXPECT_EQ(s.stored(dm->kdt_g47, "G474", own, "G474"), u"21,22,23,24,25");
    EXPECT_EQ(s.stored(dm->kdt_g47, "NPP", own, "G474"), u"3,3,3,3,3");
    // Read along the amounts: 21 belongs to item 1, 22 to item 2, 23 and 24 to item 3, and 25 to
    // item 2 again.
    EXPECT_EQ(s.stored(dm->kdt_g47, "G32", own, "G474"), u"1,2,3,3,2");
    // Items 1 and 3 take the file's values. Item 2 was not named for this adjustment and keeps the
    // 2000 copied from the declaration.
    EXPECT_EQ(s.stored(dm->kdt_dob, "G45", QStringLiteral("\"NPP\" = 2")), u"101,2000,103");
    EXPECT_EQ(s.stored(dm->kdt_dob, "G45", QStringLiteral("\"NPP\" = 3")), u"1000,202,203");
    EXPECT_EQ(s.stored(dm->kdt_dob, "ISKTS", QStringLiteral("\"NPP\" = 2")), u"1,0,1");
    // Item 1 had no goods record here, so its box 47 row alone was enough to set the mark. In the
    // adjustment above, item 2 had neither and stays at 0.
    EXPECT_EQ(s.stored(dm->kdt_dob, "ISKTS", QStringLiteral("\"NPP\" = 3")), u"1,1,1");
    for (int g32 = 1; g32 <= 3; ++g32) {
        // Items 2 and 3 have two rows each and still one entry. The other adjustment must have
        // none, although it holds items with the same numbers.
        EXPECT_EQ(s.entries(3).count(QStringLiteral("%1:CTG47=Да").arg(g32)), 1)
            << s.entries(3).join(u' ').toStdString();
        EXPECT_FALSE(s.entries(2).contains(QStringLiteral("%1:CTG47=Да").arg(g32)));
    }
}

// The opening of an adjustment file of the album: adjustment 1, up to its goods.
QByteArray KdtXmlHead()
{
    // The shipment and the root element are left open. Whoever adds the goods must also add the
    // two closing tags, as both callers do.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KDTout:KDTout_CU "
           "xmlns:KDTout=\"urn:customs.ru:Information:CustomsDocuments:KDTout_CU:5.23.0\" "
           "xmlns:cat_ru=\"urn:customs.ru:CommonAggregateTypes:5.22.0\" "
           "xmlns:catESAD_cu=\"urn:customs.ru:CUESADCommonAggregateTypesCust:5.22.0\" "
           "DocumentModeID=\"1006111E\"><cat_ru:DocumentID>4E7B2C2A-7D59-4C10-9D1F-5B5E3C3A1D10"
           "</cat_ru:DocumentID><KDTout:KDTNumber>1</KDTout:KDTNumber><KDTout:KDToutGoodsShipment>";
}

// A map object that breaks off at the second goods item of the file.
class TKdtMapFailingAtSecondGoods final : public TKDTout_CU
{
public:
    TKdtMapFailingAtSecondGoods() : TKDTout_CU(1, 3) {}
    // Goods records are counted as they end. The first is handed on to the real map, and the
    // second throws before it gets there, so the load breaks off with one item done and another
    // begun.
    void endrecord(const QString &table) override
    {
        // The name is tested first, so records of other tables do not raise the count.
        if (table == u"KTDTOVAR" && ++m_goods == 2)
            throw EZRNError(QStringLiteral("сбой на втором товаре"));
        TKDTout_CU::endrecord(table);
    }

private:
    int m_goods = 0;
};

TEST_F(KdtXmlMapDb, ALoadThatBreaksOffHalfWayLeavesNoAdjustmentBehind)
{
    // the load script of the program's own scripts folder
    ASSERT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
        << PythonStartError().toStdString();
    s.create(1);
    // Read from the database before the load, so the check afterwards compares with what was
    // really there.
    const QString before = s.stored(dm->kdt, "NPP", QString(), "NPP");
    const QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("kdt.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text = KdtXmlHead();
    for (int g = 1; g <= 3; ++g)
        text += QStringLiteral("<KDTout:KDToutGoods><catESAD_cu:GoodsNumeric>%1</catESAD_cu:GoodsNumeric>"
                               "<catESAD_cu:CustomsCost>%2</catESAD_cu:CustomsCost></KDTout:KDToutGoods>")
                    .arg(g)
                    .arg(2000.5 + g)
                    .toUtf8();
    text += "</KDTout:KDToutGoodsShipment></KDTout:KDTout_CU>\n";
    file.write(text);
    // Closing writes out what is still buffered. The load opens the file by its name and must find
    // it complete.
    file.close();
    const auto map = std::make_shared<TKdtMapFailingAtSecondGoods>();
    // The error passes through the Python script on its way out, so the test asks for an exception
    // of any type.
    EXPECT_ANY_THROW(RunKdtXmlLoad(file.fileName(), s_kdtNd, map, KdtCurrentNpp()));
    // The map is still held here after the failure, so its state can be wound up explicitly before
    // the tables are looked at.
    map->Abandon();
    EXPECT_EQ(s.stored(dm->kdt, "NPP", QString(), "NPP"), before)
        << "the new adjustment went with the failure";
    EXPECT_EQ(s.stored(dm->kdt_dob, "G32", QStringLiteral("\"NPP\" = 2")), QString());
    // The number of parts in the joined list is the number of adjustments, here one. The open
    // table must agree with the database and not still show the row that was taken back.
    EXPECT_EQ(dm->kdt->RecordCount(), before.split(u',').size())
        << "the window shows what the database holds";
    EXPECT_TRUE(s.entries(2).isEmpty());
}

TEST_F(KdtXmlMapDb, ANumberNoHeaderAnnouncedFailsTheCallAndTheModeComesBack)
{
    s.create(1);
    // The mode is switched off first, so that both changes can be seen: startunload turns it on
    // and Abandon turns it off again.
    SetKdtMode(false);
    const auto map = std::static_pointer_cast<TKDTout_CU>(CreateKdtMapObject(1, 3));
    map->startunload(QString(), 0);
    EXPECT_TRUE(GetKdtMode());
    map->startrecord(QStringLiteral("KDTPLATR"));
    // No header was sent, so the file's number 9 has no adjustment to stand for. The error has to
    // come from this field, before a value could land in a wrong adjustment.
    QVariant npp(QStringLiteral("9"));
    EXPECT_THROW(map->setfield(QStringLiteral("KDTPLATR"), QStringLiteral("NPP"), npp), EZRNError);
    map->Abandon();
    EXPECT_FALSE(GetKdtMode());
    EXPECT_EQ(dm->dsKdt->OnDataChange != nullptr, false) << "the load's handlers are gone";
    // startrecord may have left a new box 47 row open. It is dropped here so that no half-filled
    // row is waiting when the tables close.
    if (dm->kdt_g47->State() == dsInsert)
        dm->kdt_g47->Cancel();
}

TEST_F(KdtXmlMapDb, ThePaymentLoadCorrectsTheCustomsValueAndAddsItsSource)
{
    s.create(1);
    // Type 2 is given the item, its value and the source of the value, without an NPP or a header.
    // The adjustment it writes to is therefore one it makes itself.
    drive(2, 1, QStringLiteral(R"(
m.startunload('', 0)
m.startrecord('GOODS')
m.setfield('GOODS', 'G32', '2')
m.setfield('GOODS', 'G45_BASE', '2345.678')
m.setfield('GOODS', 'SOURCE_INFO', 'calc 7')
m.endrecord('GOODS')
m.endunload('', 0)
)"));
    EXPECT_EQ(KdtCurrentNpp(), 2) << "a new adjustment";
    // 2345.678 is stored with two decimals as 2345.68. Items 1 and 3 keep the values copied from
    // the declaration.
    EXPECT_EQ(s.stored(dm->kdt_dob, "G45", QStringLiteral("\"NPP\" = 2")), u"1000,2345.68,3000");
    // The register keeps the value from before the change, so item 2 is entered with 2000 and not
    // with the new amount.
    EXPECT_TRUE(s.entries(2).contains(QStringLiteral("2:G45=2000"))) << s.entries(2).join(u' ').toStdString();
    EXPECT_EQ(s.stored(dm->kdt_g44, "G442", QStringLiteral("\"NPP\" = 2 AND \"G441\" = '10023'")), u"calc 7");
}

TEST_F(KdtXmlMapDb, APaymentLoadWhoseAdjustmentCannotBeMadeChangesNothing)
{
    s.create(1);
    // With the copying service taken out, no new adjustment can be made. The pointer is shared by
    // the whole program, so it is kept here and put back after the load.
    const auto copy = std::exchange(KdtCopyServices().CopyDeclToKdt, nullptr);
    const bool corrected = IsDeclarationCorrected();
    drive(2, 1, QStringLiteral(R"(
m.startunload('', 0)
m.setfield('GOODS', 'G32', '2')
m.setfield('GOODS', 'G45_BASE', '9.5')
m.setfield('GOODS', 'SOURCE_INFO', 'x')
m.endrecord('GOODS')
m.endunload('', 0)
)"));
    KdtCopyServices().CopyDeclToKdt = copy;
    EXPECT_EQ(GetMaxKdtNumber(), 1);
    EXPECT_EQ(IsDeclarationCorrected(), corrected) << "the Corrected mark is put back";
    // No adjustment is named in the condition, so rows of a second one would show up as further
    // values. Three values mean that adjustment 1 stands alone and unchanged.
    EXPECT_EQ(s.stored(dm->kdt_dob, "G45"), u"1000,2000,3000");
}

TEST_F(KdtXmlMapDb, TheCustomsValueLoadOfOneGoodsItemMakesAMethodFourDeclaration)
{
    EditIfBrowsing(dm->Decl);
    // The scenario stored 3 in G05. This load is meant for a declaration of one goods item, so the
    // count is set to 1 before it runs.
    dm->Decl->FieldByName(QStringLiteral("G05"))->SetAsInteger(1);
    dm->Decl->Post();
    // The value is written with a decimal comma this time, where the payment load above was given
    // a point.
    drive(3, 1, QStringLiteral(R"(
m.startunload('', 0)
m.setfield('GOODS', 'G32', '1')
m.setfield('GOODS', 'G45_BASE', '1234,56789')
m.endunload('', 0)
)"));
    dm->dts->Refresh();
    // The message lists the texts of the dialogs shown, since a load that makes no row may have
    // told its reason there. The fields below are read from the current row, so the test stops if
    // there is none.
    ASSERT_EQ(dm->dts->RecordCount(), 1) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("Method"))->AsInteger(), 4);
    EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("Form"))->AsInteger(), 2);
    EXPECT_TRUE(IsDeclarationCorrected());
}

// Every row of the declaration's tables as text, one line a row ("table:
// column=value|..."), the lines sorted: what a load leaves in the database.
QStringList KdtStoredRows()
{
    QStringList lines;
    // A load is compared over exactly these tables. A table the load starts to write to has to be
    // added here, or its rows go unnoticed.
    TcdsTable *const tables[] = {dm->Decl,     dm->decl_reg, dm->Doblist,     dm->kdt,          dm->kdt_reg,
                                 dm->kdt_dob,  dm->kdt_tovg, dm->kdt_tovg_sn, dm->KDT_TOVG_G44, dm->kdtdinfo,
                                 dm->kdt_avt,  dm->kdt_pk,   dm->kdt_g40,     dm->kdt_g44,      dm->kdt_g47,
                                 dm->kdt_dkd,  dm->kdt_gb,   dm->correct,     dm->IPOKDT,       dm->KdtAddr,
                                 dm->KDTMarks, dm->Decl_PP};
    for (TcdsTable *t : tables) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT * FROM \"%1\" WHERE \"ND\" = :ND").arg(t->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_kdtNd);
        q->Open();
        for (q->First(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i)
                if (const TField *f = q->Fields(i); !f->IsNull() && !f->AsString().isEmpty())
                    cells << f->FieldName() + u'=' + f->AsString();
            lines << t->TableName + u':' + cells.join(u'|');
        }
    }
    // The queries name no order, so sorting is what makes the text repeatable. Capitals sort
    // before small letters, which puts Decl and Kdt_dob ahead of correct and kdt.
    lines.sort();
    return lines;
}

// An adjustment file of the album: three goods items with their values, two
// box 47 rows of goods item 2 and one box B row.
QByteArray KdtRowsFixture()
{
    QByteArray text = KdtXmlHead();
    // For item 2 this gives a weight of 20.5 and a value of 2002.5. The fractions show whether
    // numbers with a decimal point come through whole.
    for (int g = 1; g <= 3; ++g) {
        text += QStringLiteral("<KDTout:KDToutGoods><catESAD_cu:GoodsNumeric>%1</catESAD_cu:GoodsNumeric>"
                               "<catESAD_cu:GoodsDescription>Товар %1</catESAD_cu:GoodsDescription>"
                               "<catESAD_cu:NetWeightQuantity>%2</catESAD_cu:NetWeightQuantity>"
                               "<catESAD_cu:CustomsCost>%3</catESAD_cu:CustomsCost>")
                    .arg(g)
                    .arg(10.25 * g)
                    .arg(2000.5 + g)
                    .toUtf8();
        // The amount is 75 plus the item plus the row: 76 for item 1, 77 and 78 for item 2, 78 for
        // item 3. Items 2 and 3 share the 78, so a row is told apart by its item as well.
        for (int row = 0; row < (g == 2 ? 2 : 1); ++row)
            text += QStringLiteral("<KDTout:KDToutCustomsPaymentCalculation><catESAD_cu:PaymentModeCode>%1"
                                   "</catESAD_cu:PaymentModeCode><catESAD_cu:PaymentAmount>%2"
                                   "</catESAD_cu:PaymentAmount></KDTout:KDToutCustomsPaymentCalculation>")
                        .arg(row == 0 ? QStringLiteral("1010") : QStringLiteral("2010"))
                        .arg(75 + g + row)
                        .toUtf8();
        text += "</KDTout:KDToutGoods>";
    }
    // The box B row belongs to the shipment and not to an item, so it follows the last goods
    // element. The closing tags of the shipment and the root come with it.
    text += "<KDTout:KDToutPayments><KDTout:KDToutCustomsPayment><catESAD_cu:PaymentModeCode>1010"
            "</catESAD_cu:PaymentModeCode><catESAD_cu:PaymentAmount>512</catESAD_cu:PaymentAmount>"
            "</KDTout:KDToutCustomsPayment></KDTout:KDToutPayments>"
            "</KDTout:KDToutGoodsShipment></KDTout:KDTout_CU>\n";
    return text;
}

// What the loaded rows must be: taken from the load before it was made
// faster, so that no speed-up changes a row it writes.
const char s_kdtLoadedRows[] =
    R"(Decl:G23=90.5|ND=10702020/100125/0000090|G542=2025-01-10|G221=RUB|Corrected=1|G05=3|Decltype_kts=5
Doblist:G42=100|G45=1000|ND=10702020/100125/0000090|G32=1|G33=8703219011|G45D=10
Doblist:G42=200|G45=2000|ND=10702020/100125/0000090|G32=2|G33=8703219012|G45D=20
Doblist:G42=300|G45=3000|ND=10702020/100125/0000090|G32=3|G33=8703219013|G45D=30
Kdt_dob:G38=10.25|G45=2001.5|G45D=1000|G42=100|ND=10702020/100125/0000090|NPP=2|G32=1|G33=8703219011|G45notRound=1000|ISKTS=1|G45pererabotka=10
Kdt_dob:G38=20.5|G45=2002.5|G45D=2000|G42=200|ND=10702020/100125/0000090|NPP=2|G32=2|G33=8703219012|G45notRound=2000|ISKTS=1|G45pererabotka=20
Kdt_dob:G38=30.75|G45=2003.5|G45D=3000|G42=300|ND=10702020/100125/0000090|NPP=2|G32=3|G33=8703219013|G45notRound=3000|ISKTS=1|G45pererabotka=30
Kdt_dob:G45=1000|G45D=1000|G42=100|ND=10702020/100125/0000090|NPP=1|G32=1|G33=8703219011|G45notRound=1000|ISKTS=0|G45pererabotka=10
Kdt_dob:G45=2000|G45D=2000|G42=200|ND=10702020/100125/0000090|NPP=1|G32=2|G33=8703219012|G45notRound=2000|ISKTS=0|G45pererabotka=20
Kdt_dob:G45=3000|G45D=3000|G42=300|ND=10702020/100125/0000090|NPP=1|G32=3|G33=8703219013|G45notRound=3000|ISKTS=0|G45pererabotka=30
correct:ND=10702020/100125/0000090|NPP=2|G32=0|FIELDNAME=CTGB|FIRSTVALUE=Да|SIGN=3
correct:ND=10702020/100125/0000090|NPP=2|G32=1|FIELDNAME=CTG47|FIRSTVALUE=Да|SIGN=3
correct:ND=10702020/100125/0000090|NPP=2|G32=1|FIELDNAME=G38|SIGN=1
correct:ND=10702020/100125/0000090|NPP=2|G32=1|FIELDNAME=G45|FIRSTVALUE=1000|SIGN=1
correct:ND=10702020/100125/0000090|NPP=2|G32=2|FIELDNAME=CTG47|FIRSTVALUE=Да|SIGN=3
correct:ND=10702020/100125/0000090|NPP=2|G32=2|FIELDNAME=G38|SIGN=1
correct:ND=10702020/100125/0000090|NPP=2|G32=2|FIELDNAME=G45|FIRSTVALUE=2000|SIGN=1
correct:ND=10702020/100125/0000090|NPP=2|G32=3|FIELDNAME=CTG47|FIRSTVALUE=Да|SIGN=3
correct:ND=10702020/100125/0000090|NPP=2|G32=3|FIELDNAME=G38|SIGN=1
correct:ND=10702020/100125/0000090|NPP=2|G32=3|FIELDNAME=G45|FIRSTVALUE=3000|SIGN=1
decl_reg:G28230=0|G28240=0|ND=10702020/100125/0000090|DMODIFY=TODAY|pk121=0|VN=0
kdt:G23=90.5|ND=10702020/100125/0000090|NPP=1|G05=0|G221=RUB|G542=TODAY|G031=1|G032=1
kdt:G23=90.5|ND=10702020/100125/0000090|NPP=2|G05=3|G221=RUB|G542=TODAY|G031=1|G032=2
kdt_GB:GB2=0|GB2_OLD=0|ND=10702020/100125/0000090|NPP=1|GB0=1|GB1=2010|GB1_1=1
kdt_GB:GB2=500|GB2_OLD=500|ND=10702020/100125/0000090|NPP=1|GB0=1|GB1=1010|GB1_1=1
kdt_GB:GB2=512|ND=10702020/100125/0000090|NPP=2|GB1=1010
kdt_g47:ND=10702020/100125/0000090|NPP=1|G32=2|G471=5010|G474=9|G474_OLD=9
kdt_g47:ND=10702020/100125/0000090|NPP=2|G32=1|G471=1010|G474=76
kdt_g47:ND=10702020/100125/0000090|NPP=2|G32=2|G471=1010|G474=77
kdt_g47:ND=10702020/100125/0000090|NPP=2|G32=2|G471=2010|G474=78
kdt_g47:ND=10702020/100125/0000090|NPP=2|G32=3|G471=1010|G474=78
kdt_reg:ND=10702020/100125/0000090|NPP=1|EDS=F|G05_DT=3|READONLY=0
kdt_reg:ND=10702020/100125/0000090|NPP=2|EDS=F|G05_DT=3|READONLY=0)";

// The fixture's file written into the folder, over an adjustment 1 and a box
// 47 row of goods item 2 of its own; its path.
QString PrepareKdtRowsFixture(TKdtScenario &s, const QTemporaryDir &folder)
{
    // EXPECT is used throughout because a function that returns a value cannot contain an ASSERT.
    // Callers therefore have to check for failures before they use the path.
    EXPECT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
        << PythonStartError().toStdString();
    // goods item 2 has a box 47 row of its own, which the file's two rows replace
    if (!dm->decl_G47->Active())
        dm->decl_G47->Open();
    // The row is added before adjustment 1 is created, so that the adjustment takes it over. The
    // expected rows show it there as 5010 with 9, and adjustment 2 has the file's two rows in its
    // place.
    TDmWorkplace::append(dm->decl_G47, {{QStringLiteral("ND"), s_kdtNd},
                                        {QStringLiteral("G32"), 2},
                                        {QStringLiteral("G471"), QStringLiteral("5010")},
                                        {QStringLiteral("G474"), 9}});
    s.create(1);
    QFile file(folder.filePath(QStringLiteral("kdt.xml")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(KdtRowsFixture());
    // The file object is closed when the function returns, which writes out the text before anyone
    // opens the path.
    return file.fileName();
}

// The fixture's file loaded as the broker's command loads it.
void LoadKdtRowsFixture(TKdtScenario &s)
{
    // The folder is deleted together with this object, so it has to live until the load has read
    // the file.
    const QTemporaryDir folder;
    const QString path = PrepareKdtRowsFixture(s, folder);
    if (::testing::Test::HasFailure())
        return;
    // Starting with the mode off makes the check after the load meaningful, since loading an
    // adjustment turns it on.
    SetKdtMode(false);
    LoadKdtXmlFile(path);
    EXPECT_FALSE(GetKdtMode()) << "the mode in force before the load comes back";
}

TEST_F(KdtXmlMapDb, TheLoadWritesTheRowsItAlwaysWrote)
{
    LoadKdtRowsFixture(s);
    if (HasFatalFailure())
        return;
    // The stored rows carry the day of the run in DMODIFY and in the adjustments' G542. Replacing
    // that date with a fixed word lets the same expected text hold on any day.
    const QString rows = KdtStoredRows().join(u'\n').replace(QDate::currentDate().toString(Qt::ISODate),
                                                             QStringLiteral("TODAY"));
    EXPECT_EQ(rows.toStdString(), std::string(s_kdtLoadedRows));
}

// The new adjustment's goods rows wait in the load's batch: a creation that
// fails after making them must take them back itself, or the tables' reading
// again hides the failure behind "Must apply updates".
TEST_F(KdtXmlMapDb, ALoadWhoseAdjustmentCannotBeMadeTellsWhyAndKeepsNoGoodsRows)
{
    const QTemporaryDir folder;
    // adjustment 1 has a box 47 row, which the creation of adjustment 2 copies
    const QString path = PrepareKdtRowsFixture(s, folder);
    if (HasFailure())
        return;
    // The trigger is made after the preparation, because adjustment 1 needs its own box 47 row
    // stored. From here on each insert into that table fails with this text, the copy for
    // adjustment 2 included.
    w.exec(dm->kdt_g47, QStringLiteral("CREATE TRIGGER refuse_box47 BEFORE INSERT ON \"%1\" BEGIN SELECT "
                                       "RAISE(ABORT, 'box 47 refused'); END")
                            .arg(dm->kdt_g47->TableName));
    // Caught by hand and not with EXPECT_THROW, because the message matters: it must carry the
    // trigger's text and not a later error that covers it.
    try {
        LoadKdtXmlFile(path);
        ADD_FAILURE() << "the load went through";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().contains(u"box 47 refused")) << e.message().toStdString();
    }
    EXPECT_EQ(s.stored(dm->kdt, "NPP", QString(), "NPP"), u"1");
    EXPECT_EQ(s.stored(dm->kdt_dob, "G32", QStringLiteral("\"NPP\" = 2")), QString());
    // Batch mode must be off and no change may be left waiting. Either would show that the failed
    // creation had not cleaned up after itself.
    EXPECT_FALSE(dm->kdt_dob->BatchMode());
    EXPECT_EQ(dm->kdt_dob->ChangeCount(), 0);
    EXPECT_EQ(dm->kdt->RecordCount(), 1) << "the window shows what the database holds";
}

// The same load on the server: every goods item keeps its box 47 rows, the
// new adjustment its values and its count.
TEST(KdtXmlMapDbPg, TheLoadWritesTheRowsOfEveryGoodsItem)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_xmlrows_");
    TDmWorkplace w(database.Configure());
    TKdtXmlMapRig rig(w);
    LoadKdtRowsFixture(rig.s);
    if (::testing::Test::HasFatalFailure())
        return;
    // The row of 9 that adjustment 1 holds is kept out by the condition. Item 2's 78 and item 3's
    // 78 are separate rows, so the amount appears twice.
    EXPECT_EQ(rig.s.stored(dm->kdt_g47, "G474", QStringLiteral("\"NPP\" = 2"), "G474"),
              QStringLiteral("76,77,78,78"));
    EXPECT_EQ(rig.s.stored(dm->kdt_g47, "G32", QStringLiteral("\"NPP\" = 2"), "G32"),
              QStringLiteral("1,2,2,3"));
    EXPECT_EQ(rig.s.stored(dm->kdt_dob, "ISKTS", QStringLiteral("\"NPP\" = 2")), QStringLiteral("1,1,1"));
    // G45D keeps the value from before the load, 1000 for item 1, while the file put 2001.5 into
    // that item's G45.
    EXPECT_EQ(rig.s.stored(dm->kdt_dob, "G45D", QStringLiteral("\"NPP\" = 2")),
              QStringLiteral("1000,2000,3000"));
    // The declaration has one row here, so the order column is merely a name the query needs.
    EXPECT_EQ(rig.s.stored(dm->Decl, "G05", QString(), "ND"), QStringLiteral("3"));
}

} // namespace
