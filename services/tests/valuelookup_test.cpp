// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/locator/valuelookup.h"

#include <gtest/gtest.h>

namespace {

// Codes by country and kind; the dataset starts ordered by NAME.
struct TLookupFixture
{
    // Columns are added in the order of the parts in each row text, so the index i serves both.
    // Sorting by NAME puts Беларусь first, which differs from the order of entry and from the
    // order by CODE.
    TLookupFixture()
    {
        ds.AddField<TStringField>(QStringLiteral("CODE"), 10);
        ds.AddField<TStringField>(QStringLiteral("KIND"), 10);
        ds.AddField<TStringField>(QStringLiteral("NAME"), 20);
        ds.CreateDataSet();
        for (const char *row : {"643|A|Россия", "398|B|Казахстан", "112|A|Беларусь"}) {
            const QStringList parts = QString::fromUtf8(row).split(QLatin1Char('|'));
            ds.Append();
            for (int i = 0; i < 3; ++i)
                ds.Fields(i)->SetAsString(parts[i]);
            ds.Post();
        }
        ds.SetIndexFieldNames(QStringLiteral("NAME"));
        ds.First();
    }
    // The lookup lives outside the fixture and refers to `ds`. Ending it here, before the member
    // is destroyed, also covers tests that never end it themselves.
    ~TLookupFixture() { EndValueLookup(); }
    TDataSet ds;
};

} // namespace

TEST(ValueLookup, FindsSingleAndCompositeKeys)
{
    TLookupFixture f;
    EXPECT_EQ(LookupValue(QStringLiteral("643")), E_UNEXPECTED) << "no lookup yet";
    EXPECT_TRUE(BeginValueLookup(&f.ds, QStringLiteral("CODE;KIND")));
    EXPECT_TRUE(f.ds.ControlsDisabled());
    // 0 means found and 1 means not found. One plain value is matched against CODE alone, although
    // the index has two fields.
    EXPECT_EQ(LookupValue(QStringLiteral("398")), 0);
    EXPECT_EQ(LookupValue(QStringLiteral("999")), 1);
    EXPECT_EQ(LookupValue(QVariantList{QStringLiteral("112"), QStringLiteral("A")}), 0);
    // 112 and B both occur, but in different rows, so the pair is not found.
    EXPECT_EQ(LookupValue(QVariantList{QStringLiteral("112"), QStringLiteral("B")}), 1);
    // More elements than index fields: the extra ones are not used.
    EXPECT_EQ(LookupValue(QVariantList{QStringLiteral("643"), QStringLiteral("A"), QStringLiteral("zzz")}),
              0);
}

TEST(ValueLookup, SameDatasetAndNamesKeepTheLookup)
{
    TLookupFixture f;
    EXPECT_TRUE(BeginValueLookup(&f.ds, QStringLiteral("CODE")));
    // False says that the running lookup was kept, not that the call failed.
    EXPECT_FALSE(BeginValueLookup(&f.ds, QStringLiteral("CODE")));
    EXPECT_TRUE(BeginValueLookup(&f.ds, QStringLiteral("code"))) << "names compare exactly";
    EXPECT_EQ(f.ds.IndexFieldNames(), "code");
}

TEST(ValueLookup, FewerValuesThanIndexFieldsSeekAPartialKey)
{
    TLookupFixture f;
    BeginValueLookup(&f.ds, QStringLiteral("CODE;KIND"));
    // KIND is not given; CODE alone decides.
    EXPECT_EQ(LookupValue(QVariantList{QStringLiteral("643")}), 0);
}

TEST(ValueLookup, EndPutsBackTheOrderAndTheControls)
{
    TLookupFixture f;
    BeginValueLookup(&f.ds, QStringLiteral("CODE"));
    EXPECT_EQ(f.ds.IndexFieldNames(), "CODE");
    EndValueLookup();
    EXPECT_EQ(f.ds.IndexFieldNames(), "NAME");
    EXPECT_FALSE(f.ds.ControlsDisabled());
    EXPECT_TRUE(f.ds.Active());
    // Беларусь is first by NAME, whereas 112, 398, 643 is the order by CODE.
    EXPECT_EQ(f.ds.Fields(2)->AsString(), "Беларусь") << "the previous order is back";
    // Ending the lookup returns to the state before the first BeginValueLookup.
    EXPECT_EQ(LookupValue(QStringLiteral("643")), E_UNEXPECTED);
    EXPECT_EQ(f.ds.CheckIntegrity(), QString());
}
