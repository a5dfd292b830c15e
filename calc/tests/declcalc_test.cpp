// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/declcalc.h"

#include <gtest/gtest.h>

namespace {

QList<QPair<QString, int>> DeclCalcTestLines(int count, int category)
{
    QList<QPair<QString, int>> lines;
    for (int i = 1; i <= count; ++i)
        lines.append({QStringLiteral("Товар №%1. Код 0101").arg(i), category});
    return lines;
}

TEST(TDeclCalcWarnings, EightLinesAreListedNineAreCounted)
{
    EXPECT_EQ(TDeclCalc::WarningsText(DeclCalcTestLines(1, 0)),
              QStringLiteral("Внимание! В ДТ присутствуют товары с недействующими кодами:\r\nТовар №1. Код "
                             "0101\r\nВ списке товаров они выделены красным цветом"));
    EXPECT_EQ(TDeclCalc::WarningsText(DeclCalcTestLines(8, 2)).count(QStringLiteral("Товар №")), 8);
    EXPECT_EQ(TDeclCalc::WarningsText(DeclCalcTestLines(10, 0)),
              QStringLiteral("Внимание! В ДТ присутствуют 10 товаров с недействующими кодами\r\nВ списке "
                             "товаров они выделены красным цветом"));
    EXPECT_EQ(
        TDeclCalc::WarningsText(DeclCalcTestLines(9, 1)),
        QStringLiteral("Внимание! Не указано количество товара в дополнительных единицах измерения (гр. 41) "
                       "у 9 товаров. Акциз не рассчитан."));
    EXPECT_TRUE(TDeclCalc::WarningsText({}).isEmpty());
}

TEST(TDeclCalcWarnings, OnlyTheFirstLinesCategoryIsReported)
{
    QList<QPair<QString, int>> lines = DeclCalcTestLines(1, 1);
    lines += DeclCalcTestLines(2, 0);
    EXPECT_EQ(
        TDeclCalc::WarningsText(lines),
        QStringLiteral("Внимание! Не указано количество товара в дополнительных единицах измерения (гр. 41). "
                       "Акциз не рассчитан.\r\nТовар №1. Код 0101"));
}

} // namespace
