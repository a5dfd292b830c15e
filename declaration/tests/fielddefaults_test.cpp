// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/fielddefaults.h"
#include "platform/error/zrnerror.h"

#include <gtest/gtest.h>

namespace {

// Lists a type's field keys in pair order. PairsOf gives a half-open range, and each pair only
// holds the index of a row, which may be shared with other types. An unknown type gives an empty
// range and so an empty list.
QStringList fieldsOf(const TBuiltInFieldDefaults &t, int type)
{
    QStringList fields;
    const auto [first, last] = t.PairsOf(type);
    for (auto *p = first; p != last; ++p)
        fields << t.FieldText(t.Row(p->row));
    return fields;
}

// Nine tab-separated columns; a data line must have the same number of values.
const QByteArray s_header = "TYPE\tFIELD\tFieldName\tDEFAULT\tNAME\tPRINT\tFILL\tOUTPUT\tVISIBLE\n";

TEST(BuiltInFieldDefaults, DeliveredTableHoldsTheShippedRows)
{
    const TBuiltInFieldDefaults &t = TBuiltInFieldDefaults::Delivered();
    EXPECT_EQ(t.TypeCount(), 2);
    EXPECT_EQ(t.PairCount(), 5);
    EXPECT_EQ(t.RowCount(), 5);
    EXPECT_EQ(t.PoolSizes(), (QList<int>{5, 5, 3, 4}));
    EXPECT_EQ(fieldsOf(t, 1), (QStringList{QStringLiteral("CTCERTDATE"), QStringLiteral("CTCOMMENT"),
                                           QStringLiteral("CTG15")}));
    const auto [first, last] = t.PairsOf(230001);
    // A fatal check, because first is dereferenced on the next line.
    ASSERT_EQ(last - first, 2);
    const TBuiltInFieldDefaults::TRow &g441 = t.Row(first->row);
    EXPECT_EQ(t.FieldText(g441), QStringLiteral("DECL_G44(/):G441"));
    EXPECT_EQ(t.FieldNameText(g441), QStringLiteral("G441"));
    EXPECT_EQ(t.NameText(g441), QStringLiteral("Код вида представляемого документа"));
    EXPECT_EQ(g441.visible, 0);
    // Index 2 is the third pair of type 1, which the list checked above shows to be CTG15.
    const TBuiltInFieldDefaults::TRow &g15 = t.Row(t.PairsOf(1).first[2].row);
    EXPECT_EQ(t.DefaultText(g15), QStringLiteral("РОССИЯ"));
    EXPECT_TRUE(t.NameText(g15).startsWith(QStringLiteral("Краткое наименование страны отправления|")));
    EXPECT_EQ(g15.visible, 1);
}

TEST(BuiltInFieldDefaults, LargerTablesShareRowsAndFindEachType)
{
    // Mixes what the reader must accept: a comment and a blank line before the header, types out
    // of order, one CRLF ending and a lower-case key. The five data lines make five pairs but only
    // three distinct rows, since CTA is identical for 2, 400 and 100002.
    const QByteArray text = "# comment\n\n" + s_header +
                            "400\tctB\tB\t\t\t0\t0\t0\t0\r\n"
                            "2\tCTA\tA\t*\tTitle\t1\t0\t1\t0\n"
                            "400\tCTA\tA\t*\tTitle\t1\t0\t1\t0\n"
                            "2\tCTC\tC\t\t\t0\t1\t0\t0\n"
                            "100002\tCTA\tA\t*\tTitle\t1\t0\t1\t0\n";
    const TBuiltInFieldDefaults t = TBuiltInFieldDefaults::FromText(text, QStringLiteral("test"));
    EXPECT_EQ(t.TypeCount(), 3);
    EXPECT_EQ(t.PairCount(), 5);
    EXPECT_EQ(t.RowCount(), 3) << "one row serves the three types that have it";
    EXPECT_EQ(fieldsOf(t, 2), (QStringList{QStringLiteral("CTA"), QStringLiteral("CTC")}));
    EXPECT_EQ(fieldsOf(t, 400), (QStringList{QStringLiteral("CTB"), QStringLiteral("CTA")}))
        << "keys upper-cased, delivered order kept within a type";
    EXPECT_EQ(fieldsOf(t, 100002), QStringList{QStringLiteral("CTA")});
    // The absent numbers lie below the first type, beside existing ones and above the last, so a
    // lookup that settles for the nearest type would fail.
    for (int absent : {0, 3, 399, 401, 100003})
        EXPECT_TRUE(fieldsOf(t, absent).isEmpty()) << absent;
}

TEST(BuiltInFieldDefaults, MalformedLinesNameTheirPlace)
{
    // Each text breaks one rule: no header, eight values instead of nine, a FILL of 2, a type that
    // isn't a number, and no text at all. The third case also shows that blank lines count: header
    // 1, blank 2, bad row 3.
    const struct
    {
        QByteArray text;
        const char *place;
    } cases[] = {
        {"1\tCTA\tA\t\t\t0\t0\t0\t0\n", "строка 1"},
        {s_header + "1\tCTA\tA\t\t\t0\t0\t0\n", "строка 2"},
        {s_header + "\n1\tCTA\tA\t\t\t0\t2\t0\t0\n", "строка 3"},
        {s_header + "x\tCTA\tA\t\t\t0\t0\t0\t0\n", "строка 2"},
        {"", "нет заголовка"},
    };
    for (const auto &c : cases) {
        try {
            TBuiltInFieldDefaults::FromText(c.text, QStringLiteral("src.tsv"));
            // Reached only when FromText returns normally, which means the malformed text was
            // taken.
            ADD_FAILURE() << "accepted: " << c.text.toStdString();
        } catch (const EZRNError &e) {
            // The message must open with the source name given to FromText, so that the user knows
            // which table is wrong.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("src.tsv"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.place))) << e.message().toStdString();
        }
    }
}

} // namespace
