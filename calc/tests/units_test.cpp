// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/contracts/units.h"

#include "calc/tests/contract_fixture.h"

// Runs CollectUnits over a fake nomenclature record and an in-memory goods row and checks the
// codes and numbers it lists, then checks its refusals for an unknown code and for a null manager.
TEST(CollectUnits, ListsKilogramThenTheRecordsUnitsOnceEach)
{
    const ComPtr<TConFakeTnved> tnved = MakeCom<TConFakeTnved>();
    tnved->codes.insert(
        QStringLiteral("8703"),
        {{"EDI2", "796"}, {"EDI3", "244"}, {"IMPEDI2", "166Р"}, {"AKCEDI", "244"}, {"EXPEDI", "113"}});
    TDataSet goods;
    goods.FieldDefs().Add(QStringLiteral("ExpEdi"), ftString, 4);
    goods.FieldDefs().Add(QStringLiteral("AkcEdi"), ftString, 4);
    goods.CreateDataSet();
    goods.Append();
    goods.FieldByName(QStringLiteral("ExpEdi"))->SetAsString(QStringLiteral("796"));
    goods.FieldByName(QStringLiteral("AkcEdi"))->SetAsString(QStringLiteral("251€"));
    goods.Post();

    // The leftover entry shows that a successful call replaces the list instead of adding to it.
    TUnitList units{{QStringLiteral("старое"), 9}};
    // Listed codes are three characters long: "166Р" gives 166 and "251€" gives 251. The goods row
    // outranks the nomenclature, so AKCEDI 244 and EXPEDI 113 do not appear.
    ASSERT_TRUE(CollectUnits(1, QStringLiteral("8703"), &goods, units, tnved.get()));
    // EDI3 comes from the nomenclature only when the goods row names none: it
    // is the physical volume, so the goods row without EDI3 lists none
    EXPECT_EQ(units,
              (TUnitList{{QStringLiteral("166"), 1}, {QStringLiteral("796"), 2}, {QStringLiteral("251"), 3}}))
        << "the goods row's ExpEdi repeats EDI2 and is not listed again";

    TUnitList kept{{QStringLiteral("166"), 1}};
    EXPECT_FALSE(CollectUnits(1, QStringLiteral("9999"), nullptr, kept, tnved.get()));
    EXPECT_EQ(kept.size(), 1) << "an unknown code leaves the list";
    EXPECT_FALSE(CollectUnits(1, QStringLiteral("8703"), nullptr, kept, nullptr)) << "no manager";
}
