// SPDX-License-Identifier: GPL-3.0-or-later
// What one table write keeps between its records (configuration rows, rules
// of the names, Output settings, the declaration's values under the goods
// items' names, the detail rows) must not change a written byte: two
// declarations of different types and contents are written into one file
// set with the caches and again with every value worked out afresh.
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadsequence.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

namespace {

// The fields that take the clock's time of the write.
bool UnloadCachesClockField(const QString &name)
{
    return name == u"DMODIFY" || name == u"TMODIFY" || name == u"DATEOUT" || name == u"TIMEOUT";
}

// A member file's bytes with the date of its last update and its clock
// fields blanked.
QByteArray UnloadCachesBytes(const QString &path)
{
    // A file that can't be opened gives an empty array. Two empty arrays compare equal, so the
    // caller checks for emptiness as well.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    // The fixed DBF header takes 32 bytes. A shorter file is returned as it is, since the reads at
    // 8 and 10 below would run past its end.
    if (bytes.size() < 32)
        return bytes;
    // Bytes 1 to 3 of a DBF header hold the year, month and day of the last update, which differ
    // when two sets are written either side of midnight.
    std::memset(bytes.data() + 1, 0, 3);
    // The header's length is a little-endian 16-bit number at byte 8, the length of one record the
    // same at byte 10.
    const int header = qFromLittleEndian<quint16>(bytes.constData() + 8);
    const int length = qFromLittleEndian<quint16>(bytes.constData() + 10);
    // The table is opened beside the raw bytes only to learn the record count and the name, offset
    // and length of the fields.
    const std::unique_ptr<TDbfTable> t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly, TCodePage::Cp1251);
    for (qint64 r = 0; r < t->RecordCount(); ++r)
        for (const TDbfField &field : t->Fields())
            if (UnloadCachesClockField(field.name)) {
                // The 1 skips the deletion mark that starts a record, so field.offset counts from
                // the byte after it. With a header of 97, records of 21 and an offset of 4, the
                // field of record 2 starts at 97 + 42 + 1 + 4 = 144.
                const qint64 at = header + r * length + 1 + field.offset;
                // A record count larger than the bytes present must not make the fill write past
                // the array.
                if (at + field.length <= bytes.size())
                    std::memset(bytes.data() + at, '*', size_t(field.length));
            }
    return bytes;
}

// The workplace is a base class, so a test reaches m, file() and current() directly and gets a new
// folder and new tables for each run.
class UnloadTableCaches : public ::testing::Test, public TUnloadWorkplace
{
protected:
    // The row is taken by value, so adding ND leaves the caller's map alone.
    void add(TcdsTable *t, const QString &nd, QVariantMap row) const
    {
        row.insert(QStringLiteral("ND"), nd);
        insert(t, row);
    }

    // Heads of two types, parties, goods items with and without their
    // optional boxes, documents, payments, vehicles, marks and DTS lines.
    void declareRich(const QString &nd, int variant, int goods)
    {
        // Variant 0 is type 1 dated 5 February, variant 1 is type 80 dated 6 February, matching
        // the middle parts of the two numbers in m_nds. Nearly every head value differs between
        // the variants, so a value kept from the first declaration shows up in the second one's
        // bytes.
        declare(
            nd,
            {{QStringLiteral("TYP_DCL"), variant == 0 ? 1 : 80},
             {QStringLiteral("G542"), QDate(2025, 2, 5 + variant)},
             {QStringLiteral("G011"), QStringLiteral("ИМ")},
             {QStringLiteral("G012"), QStringLiteral("40")},
             {QStringLiteral("G022"), QStringLiteral("ООО «Ромашка» %1").arg(variant)},
             {QStringLiteral("G022A"), variant == 1 ? QStringLiteral("Другая сторона") : QString()},
             {QStringLiteral("G082"), QStringLiteral("Получатель %1").arg(variant)},
             {QStringLiteral("G021"), QStringLiteral("77010000%1").arg(variant)},
             {QStringLiteral("G021N"), QStringLiteral("INN%1").arg(variant)},
             {QStringLiteral("G021N1"), QStringLiteral("KPP%1").arg(variant)},
             {QStringLiteral("G221"), variant == 0 ? QStringLiteral("643") : QStringLiteral("840")},
             {QStringLiteral("G30"), QStringLiteral("Склад %1").arg(variant)},
             {QStringLiteral("GB22"), 123.45 + variant}},
            goods, {{QStringLiteral("G0231"), QStringLiteral("RU")}}, [variant](int g, QVariantMap &row) {
                // Odd and even items take different codes, and several boxes are filled on one
                // kind and empty on the other. A value carried over from the previous item would
                // therefore land in a box that should be empty.
                const bool odd = g % 2 == 1;
                row.insert(QStringLiteral("G33"),
                           odd ? QStringLiteral("0901210000") : QStringLiteral("8703231981"));
                row.insert(QStringLiteral("G312"), QStringLiteral("Товар %1 вариант %2").arg(g).arg(variant));
                if (g % 3 == 0)
                    row.insert(QStringLiteral("G312C"), QStringLiteral("Краткое %1").arg(g));
                row.insert(QStringLiteral("G34"), odd ? QStringLiteral("BR") : QStringLiteral("EU"));
                row.insert(QStringLiteral("G35"), 100.5 + g);
                row.insert(QStringLiteral("G38"), 98.25 + g);
                row.insert(QStringLiteral("G42"), 1234.56 * g);
                row.insert(QStringLiteral("G45"), 98765.4 + g);
                row.insert(QStringLiteral("G37_1"), QStringLiteral("40"));
                row.insert(QStringLiteral("G37_2"), odd ? QStringLiteral("00") : QStringLiteral("10"));
                row.insert(QStringLiteral("G361"), QStringLiteral("10"));
                row.insert(QStringLiteral("G362"), odd ? QStringLiteral("00") : QString());
                row.insert(QStringLiteral("G364"), QStringLiteral("ОО"));
                row.insert(QStringLiteral("G315CN"), odd ? QStringLiteral("КГ") : QStringLiteral("ШТ"));
                row.insert(QStringLiteral("G315CN2"), odd ? QStringLiteral("Л.С.") : QStringLiteral("КВТ"));
                row.insert(QStringLiteral("G41A"), odd ? QStringLiteral("796") : QString());
                row.insert(QStringLiteral("G315A"), 3.5 * g);
                row.insert(QStringLiteral("G311"), odd ? QStringLiteral("5") : QStringLiteral("0"));
                row.insert(QStringLiteral("G311_PART"), odd ? QString() : QStringLiteral("часть"));
                row.insert(QStringLiteral("FKSIGN"), odd ? QStringLiteral("0") : QStringLiteral("1"));
                row.insert(QStringLiteral("G330"), odd ? QStringLiteral("о") : QStringLiteral("X"));
                row.insert(QStringLiteral("G451"), odd ? QStringLiteral("ДТС1") : QString());
            });
        for (int g = 1; g <= goods; ++g) {
            // Only odd items get a document, a payment and a vehicle, so the walk alternates
            // between items with and without these detail rows.
            if (g % 2) {
                add(m.Decl_G44, nd,
                    {{QStringLiteral("G32"), g},
                     {QStringLiteral("GR_DOC"), QStringLiteral("01")},
                     {QStringLiteral("G441"), QStringLiteral("01011")},
                     {QStringLiteral("G442"), QStringLiteral("Контракт %1").arg(g)},
                     {QStringLiteral("G443"), QDate(2024, 1, g % 28 + 1)}});
                add(m.decl_G47, nd,
                    {{QStringLiteral("G32"), g},
                     {QStringLiteral("G471"), QStringLiteral("1010")},
                     {QStringLiteral("G474"), 500.0 + g}});
                add(m.Decl_avt, nd,
                    {{QStringLiteral("G32"), g},
                     {QStringLiteral("KODMRK"), QStringLiteral("7")},
                     {QStringLiteral("MODEL"), QStringLiteral("M%1").arg(g)}});
            }
            add(m.PK, nd,
                {{QStringLiteral("G32"), g},
                 {QStringLiteral("PKSIGN"), QStringLiteral("3")},
                 {QStringLiteral("PKKOLVO"), QString::number(g + variant)}});
            // UNIQ comes from a counter of the fixture that is not reset between declarations, so
            // no two rows of DCLDINFO and DCLMarks share a value.
            add(m.DCLDINFO, nd,
                {{QStringLiteral("G32"), g},
                 {QStringLiteral("NGR"), QStringLiteral("31")},
                 {QStringLiteral("TYP_NGR"), QStringLiteral("04")},
                 {QStringLiteral("TEXT1"), QStringLiteral("серия %1").arg(g)},
                 {QStringLiteral("KOLVO"), g},
                 {QStringLiteral("UNIQ"), ++m_uniq}});
            // Items get 0 to 3 marks: item 3 gets three, item 4 none, item 5 one. The ID suffix
            // runs down (5, 4, 3) while UNIQ runs up, so order by ID and order of insertion
            // disagree. Only a third mark has LEVEL 1.
            for (int k = 0; k < g % 4; ++k)
                add(m.DCLMarks, nd,
                    {{QStringLiteral("G32"), g},
                     {QStringLiteral("UNIQ"), ++m_uniq},
                     {QStringLiteral("LEVEL"), k == 2 ? QStringLiteral("1") : QStringLiteral("9")},
                     {QStringLiteral("ID"), QStringLiteral("ID%1-%2").arg(g).arg(5 - k)}});
        }
        add(m.Decl_dkd, nd,
            {{QStringLiteral("NGR"), QStringLiteral("21")},
             {QStringLiteral("VIDTRANS"), QStringLiteral("30")}});
        add(m.dts, nd, {{QStringLiteral("Form"), 1}, {QStringLiteral("Method"), QStringLiteral("1")}});
        for (int g = 1; g <= goods; ++g)
            add(m.dts_dob, nd, {{QStringLiteral("D32"), g}});
        // declare() refreshed its tables before these detail rows existed, and add() writes
        // straight to the database, so the open tables must be read again to see them. Closed ones
        // are left closed.
        for (TcdsTable *t : m.GetDeclTables())
            if (t->Active())
                t->RefreshTable(false);
    }

    // The whole set of both declarations into `out`; answers what the
    // receivers were told, in order (with `receivers`).
    QStringList writeSet(const QString &out, bool receivers = true)
    {
        QDir().mkpath(out);
        QStringList events;
        // The callbacks hold a reference to the local list, so the map must not be called once
        // this method has returned.
        const ComPtr<TZRNUnloadMap> map = MakeCom<TZRNUnloadMap>(
            [&events](const QString &t, const QString &f, QVariant &v) {
                // The type's name is part of the line, so a text 1 (QString:1) and a number 1
                // (int:1) count as different events. Clock fields become a star because their
                // values change from run to run.
                events << t + u'.' + f + u'=' +
                              (UnloadCachesClockField(f)
                                   ? QStringLiteral("*")
                                   : QString::fromLatin1(v.typeName()) + u':' + v.toString());
            },
            [&events](const QString &n) { events << QStringLiteral("StartRecord ") + n; },
            [&events](const QString &n) { events << QStringLiteral("EndRecord ") + n; },
            [&events](const QString &n) { events << QStringLiteral("StartTable ") + n; },
            [&events](const QString &n) { events << QStringLiteral("EndTable ") + n; });
        if (receivers)
            RegisterUnloadMap(map.get());
        // Declared after the map, so it runs first on leaving and the receivers are reset while
        // the map still exists.
        const auto unregister = qScopeGuard([] { ResetUnloadMaps(); });
        int mode = ucmRecreate;
        // The set is opened once, outside the loop, so that both declarations go into the same
        // files and anything kept from the first can reach the second.
        OpenUnloadFileSet(out, mode);
        for (const QString &nd : m_nds) {
            current(nd);
            // The number has to be set again for each declaration, after current() has moved to
            // it.
            SetUnloadDeclNumber(GetDeclarationNumber());
            TUnloadSequenceParams p;
            p.folder = out;
            p.mode = mode;
            p.silent = true;
            UnloadDeclarationSequence(p);
        }
        // The files are closed before the caller reads their bytes.
        CloseUnloadFiles();
        // The problems go in as the last event, so a difference in them fails the comparison too.
        // They are cleared afterwards, or the next set would list them again.
        events << UnloadValueProblemsText();
        ClearUnloadValueProblems();
        return events;
    }

    const QStringList m_nds{QStringLiteral("10702020/050225/0000101"),
                            QStringLiteral("10702020/060225/0000102")};
    int m_uniq = 0;
};

} // namespace

// The caches of one declaration's write once gave the next declaration the
// first one's head values and Output settings.
TEST_F(UnloadTableCaches, WriteTheSameSetAsValuesWorkedOutAfresh)
{
    // condition 47 leaves the second declaration's box 45 empty, the first's is written
    typeConditions({{80, 7}, {80, 47}});
    // Seven and five items give the 12 goods records expected at the end of the test.
    declareRich(m_nds[0], 0, 7);
    declareRich(m_nds[1], 1, 5);
    // Type 80 is the second declaration only. The first still writes this box, so settings kept
    // across declarations would show in the bytes.
    notOutput(QStringLiteral("ctG362"), 80);

    const QString cached = file(QStringLiteral("cached"));
    const QStringList cachedEvents = writeSet(cached);
    SetUnloadCachesEnabled(false);
    // The switch outlives the test body, and a failed ASSERT leaves it early, so the guard turns
    // the caches on again on every way out.
    const auto back = qScopeGuard([] { SetUnloadCachesEnabled(true); });
    const QString afresh = file(QStringLiteral("afresh"));
    const QStringList afreshEvents = writeSet(afresh);

    const QStringList names = QDir(afresh).entryList({QStringLiteral("*.DBF")}, QDir::Files, QDir::Name);
    // With no files the loops below would pass without comparing anything.
    ASSERT_GT(names.size(), 10);
    EXPECT_EQ(QDir(cached).entryList({QStringLiteral("*.DBF")}, QDir::Files, QDir::Name), names);
    for (const QString &name : names) {
        const QByteArray bytes = UnloadCachesBytes(afresh + u'/' + name);
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
        // Comparing inside EXPECT_TRUE makes a failure print the file's name instead of both byte
        // arrays.
        EXPECT_TRUE(UnloadCachesBytes(cached + u'/' + name) == bytes) << name.toStdString();
    }
    // without receivers a float goes into its number field as its value, not its text
    SetUnloadCachesEnabled(true);
    const QString unheard = file(QStringLiteral("unheard"));
    writeSet(unheard, false);
    for (const QString &name : names)
        EXPECT_TRUE(UnloadCachesBytes(unheard + u'/' + name) == UnloadCachesBytes(afresh + u'/' + name))
            << "without receivers: " << name.toStdString();
    // The loop reads both lists by one index, so their lengths must agree first. It stops at the
    // first differing event.
    ASSERT_EQ(cachedEvents.size(), afreshEvents.size());
    for (qsizetype i = 0; i < cachedEvents.size(); ++i)
        ASSERT_EQ(cachedEvents[i].toStdString(), afreshEvents[i].toStdString()) << "event " << i;
    // both declarations reached the goods table
    EXPECT_EQ(cachedEvents.count(QStringLiteral("StartRecord DBRTOVAR.DBF")), 12);
}

// The writer keeps where it found a field by name; a table opened again
// with other fields, or asked by another spelling, still answers its own.
TEST(UnloadField, AnswersTheTablesOwnFieldAfterItsFieldsChange)
{
    // One table object serves all the openings, so its address stays the same while its fields
    // change, and the address alone can't tell a remembered place is out of date.
    TDataSet t;
    const auto open = [&t](const QStringList &names) {
        // The old fields and definitions must go first, or the new names would be added to the
        // earlier ones.
        t.Close();
        t.DestroyFields();
        t.FieldDefs().Clear();
        for (const QString &n : names)
            t.FieldDefs().Add(n, ftString, 10);
        t.CreateDataSet();
    };
    const QString g33 = QStringLiteral("G33");
    open({QStringLiteral("G32"), g33});
    // The first call has to look the name up; the repeats check the answer once a place may have
    // been kept.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(UnloadField(&t, g33), t.FindField(g33));
    // G33 moves from index 1 to 0 and G32 takes its old place, so an unchecked index would answer
    // G32.
    open({g33, QStringLiteral("G32"), QStringLiteral("G34")});
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(UnloadField(&t, g33), t.Fields(0));
        EXPECT_EQ(UnloadField(&t, QStringLiteral("g34")), t.Fields(2));
    }
    // Index 0, where G33 was last found, now holds G32. The answer must be null, not the field at
    // that place.
    open({QStringLiteral("G32")});
    EXPECT_EQ(UnloadField(&t, g33), nullptr);
    EXPECT_EQ(UnloadField(nullptr, g33), nullptr);
    EXPECT_EQ(UnloadField(&t, QString()), nullptr);
}
