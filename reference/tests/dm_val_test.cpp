// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/tests/currency_fixture.h"

namespace {

using TdmValTest = TCurrencyHost;

} // namespace

TEST_F(TdmValTest, TheArchiveIsMadeAndRatesReplaceEachOther)
{
    EXPECT_TRUE(manager->TableExists(QStringLiteral("Данные"), QStringLiteral("VALUTA")));
    val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 15), 90);
    val.SetRate(QStringLiteral("840"), 1, CurDay(2024, 1, 15), 91);
    EXPECT_EQ(count(), 1) << "the same code and day replace the row";
    TValutaInfo info;
    ASSERT_TRUE(val.FindRate(QStringLiteral("840"), info, CurDay(2024, 1, 20), false, 15));
    EXPECT_DOUBLE_EQ(info.Rate, 91);
}
