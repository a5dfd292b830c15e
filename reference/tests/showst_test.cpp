// SPDX-License-Identifier: GPL-3.0-or-later
// The rates-and-signs viewer, its service, the rate variants list and the
// commodity reference sheet, on the shipped nomenclature with rows of the
// tests' own.
#include "reference/nomenclature/showprim.h"

#include <gtest/gtest.h>

TEST(VariantKind, PlaceholderCompiles)
{
    EXPECT_EQ(VariantKind(10, 0, 0), 1);
}
