// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/kdtdigests.h"

#include "data/codecs/hashes.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <gtest/gtest.h>

namespace {

// Checks the digests that sum up an adjustment's rows for each goods item. FillGoodsNumberList
// groups the rows by G32 and hashes the text of their data fields, each value preceded by a bar,
// while CreateGoodsNumberList returns the same result as a new list. The tests write out the
// joined text and hash it with digestMd5, so they fix the exact form of the input.
QString digestMd5(const QString &text)
{
    QString digest;
    HashString(haMD5, text, digest);
    return digest;
}

// Box 44 documents of an adjustment: service and auto-increment fields beside the data.
class KdtDigests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // G441 and G442 are the only fields that count; their order here is their order in the
        // digest's text.
        for (const auto &[name, type, size] : {std::tuple{"ND", ftString, 25},
                                               {"NPP", ftSmallint, 0},
                                               {"G32", ftSmallint, 0},
                                               {"UNIQ", ftAutoInc, 0},
                                               {"GUID", ftString, 36},
                                               {"STATUS", ftSmallint, 0},
                                               {"G441", ftString, 5},
                                               {"G442", ftString, 50}})
            t.FieldDefs().Add(QLatin1String(name), type, size);
        t.CreateDataSet();
    }
    void row(int g32, const char *kind, const char *number, const char *guid = "a")
    {
        t.Append();
        t.FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10702020/100125/0000001"));
        t.FieldByName(QStringLiteral("NPP"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        t.FieldByName(QStringLiteral("GUID"))->SetAsString(QLatin1String(guid));
        t.FieldByName(QStringLiteral("G441"))->SetAsString(QLatin1String(kind));
        t.FieldByName(QStringLiteral("G442"))->SetAsString(QLatin1String(number));
        t.Post();
    }
    TDataSet t;
};

TEST_F(KdtDigests, OneEntryPerGoodsNumberInAscendingOrder)
{
    // Item 2 comes first and its rows are not adjacent, so the result shows both the sorting and
    // the grouping.
    row(2, "01011", "N1");
    row(1, "02011", "C5");
    row(2, "03011", "");
    row(0, "09999", "no goods item"); // numbered below 1: part of no digest
    row(-1, "09999", "no goods item");
    t.First();
    t.Next(); // the position is kept

    TGoodsDigestList list;
    // An entry left from earlier use has to disappear: the list is replaced, not extended.
    list.append({7, QStringLiteral("stale")});
    ASSERT_TRUE(FillGoodsNumberList(&t, list));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], (TGoodsDigest{1, digestMd5(QStringLiteral("|02011|C5"))}));
    // Both rows of item 2 run together in the order they were entered. The empty G442 of the
    // second still adds its bar, so the text ends with one.
    EXPECT_EQ(list[1], (TGoodsDigest{2, digestMd5(QStringLiteral("|01011|N1|03011|"))}));
    // The table is back on the second row, whose G32 is 1.
    EXPECT_EQ(t.FieldByName(QStringLiteral("G32"))->AsInteger(), 1);
    EXPECT_EQ(*CreateGoodsNumberList(&t), list);
}

TEST_F(KdtDigests, ServiceAndAutoIncrementFieldsDoNotCount)
{
    row(1, "02011", "C5", "first");
    // The same row is edited twice against this digest: first in fields that must not count, then
    // in G442, which must change it.
    const TGoodsDigestList before = *CreateGoodsNumberList(&t);
    t.Edit();
    t.FieldByName(QStringLiteral("GUID"))->SetAsString(QStringLiteral("second"));
    t.FieldByName(QStringLiteral("STATUS"))->SetAsInteger(3);
    t.FieldByName(QStringLiteral("NPP"))->SetAsInteger(2);
    t.Post();
    EXPECT_EQ(*CreateGoodsNumberList(&t), before);
    t.Edit();
    t.FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("C6"));
    t.Post();
    EXPECT_NE(*CreateGoodsNumberList(&t), before);

    QStringList names;
    for (const TField *f : MarkDigestFields(&t))
        names << f->FieldName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("G441"), QStringLiteral("G442")}));
    EXPECT_EQ(t.FieldByName(QStringLiteral("G441"))->Tag(), 0) << "the rules' guard stays untouched";
}

TEST_F(KdtDigests, EmptyTables)
{
    TGoodsDigestList list;
    // With a G32 field but no rows there is no item to list, and the result is false.
    EXPECT_FALSE(FillGoodsNumberList(&t, list)) << "no goods item has rows";
    EXPECT_TRUE(list.isEmpty());

    TDataSet plain; // a table without G32: one digest of all rows, also of none
    plain.FieldDefs().Add(QStringLiteral("GB3"), ftString, 10);
    plain.CreateDataSet();
    ASSERT_TRUE(FillGoodsNumberList(&plain, list));
    // Without G32 the whole table counts as item 0, and no rows give the digest of an empty text.
    EXPECT_EQ(list, (TGoodsDigestList{{0, digestMd5(QString())}}));
}

} // namespace
