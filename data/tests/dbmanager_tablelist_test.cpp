// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"
#include "data/manager/tablelist.h"
#include "platform/db/dataset.h"

#include <gtest/gtest.h>

namespace {

// Checks which database names a filter covers and which pairs of database and table the list
// accepts. No database is opened: each definition wraps the same empty data set and differs only
// by its table name. The model is declared first in each test, so it outlives the list and the
// definitions that refer to it. Indexes follow the order of registration, and the later lookups
// count on that order.
ComPtr<IZRNDataset> tableListDefinition(TDataSet *model, const QString &table)
{
    // The object made here is held by a temporary, so the returned pointer must take its own
    // reference before the statement ends.
    return ComPtr<IZRNDataset>(MakeCom<TZRNDataset>(model, false, QString(), table).get());
}

TEST(TTableListScope, FilterNamesAreWholeNames)
{
    // Only the semicolon separates names; the blank inside the second one belongs to it, so "ТН"
    // alone is not covered.
    const QString filter = QStringLiteral("Данные;ТН ВЭД");
    EXPECT_TRUE(DatabaseInFilter(filter, QStringLiteral("данные")));
    EXPECT_TRUE(DatabaseInFilter(filter, QStringLiteral("ТН ВЭД")));
    // Regression: a part of a name used to count as in scope.
    EXPECT_FALSE(DatabaseInFilter(filter, QStringLiteral("Дан")));
    EXPECT_FALSE(DatabaseInFilter(filter, QStringLiteral("ТН")));
    // An empty or blank filter sets no limit and covers any database, whereas ";;" below does
    // contain separators but no names, and covers none.
    EXPECT_TRUE(DatabaseInFilter(QString(), QStringLiteral("any")));
    EXPECT_TRUE(DatabaseInFilter(QStringLiteral("  "), QStringLiteral("any")));
    EXPECT_TRUE(DatabaseInFilter(QStringLiteral(" Прочее ; данные ;"), QStringLiteral("Данные ")))
        << "the blanks around each name do not count";
    EXPECT_FALSE(DatabaseInFilter(QStringLiteral(";;"), QStringLiteral("Данные")));
    // a filter of one name
    EXPECT_TRUE(DatabaseInFilter(QStringLiteral(" данные "), QStringLiteral("Данные")));
    // Both directions are tried: neither a filter that begins the name nor a name that begins the
    // filter is a match.
    EXPECT_FALSE(DatabaseInFilter(QStringLiteral("Дан"), QStringLiteral("Данные")));
    EXPECT_FALSE(DatabaseInFilter(QStringLiteral("Данные"), QStringLiteral("Дан")));
}

TEST(TTableListRegister, RefusesOnlyTheSamePairAndEmptyNames)
{
    TDataSet model;
    auto list = MakeCom<TTableList>(nullptr, false);
    auto decl = tableListDefinition(&model, QStringLiteral("DECL"));
    auto edizm = tableListDefinition(&model, QStringLiteral("EDIZM.db"));
    ASSERT_EQ(list->RegisterTable(QStringLiteral("main"), decl.get()), S_OK);
    EXPECT_EQ(list->RegisterTable(QStringLiteral("MAIN"), decl.get()), E_FAIL);
    // Regression: a new table of a known database was refused when its name existed anywhere.
    ASSERT_EQ(list->RegisterTable(QStringLiteral("archive"), decl.get()), S_OK);
    ASSERT_EQ(list->RegisterTable(QStringLiteral("main"), edizm.get()), S_OK);
    // An empty database name is an exception, not an E_FAIL result. Neither it nor the refused
    // pair adds an entry, so the total below is 3.
    EXPECT_THROW(list->RegisterTable(QString(), edizm.get()), EEmptyDatabasename);
    EXPECT_EQ(list->GetTableCount(QString()), 3);
    EXPECT_EQ(list->GetTableCount(QStringLiteral("main")), 2);
    // The order so far is main DECL 0, archive DECL 1, main EDIZM.db 2. The table is found without
    // its extension and in another case.
    EXPECT_EQ(list->FindTable(QStringLiteral("main"), QStringLiteral("edizm")), 2);
    EXPECT_EQ(list->FindTable(QStringLiteral("archive"), QStringLiteral("EDIZM")), -1);
    // The search starts after index 0 and passes over index 1, which belongs to archive.
    EXPECT_EQ(list->GetNextIndex(QStringLiteral("main"), 0), 2);
    EXPECT_EQ(list->Databases(), (QStringList{QStringLiteral("main"), QStringLiteral("archive")}));
}

TEST(TTableListRegister, KnowsAPairByItsLettersInAnyCaseAndWhereItWasMoved)
{
    TDataSet model;
    auto list = MakeCom<TTableList>(nullptr, false);
    auto ptypes = tableListDefinition(&model, QStringLiteral("Типы"));
    auto other = tableListDefinition(&model, QStringLiteral("ТИПЫ"));
    ASSERT_EQ(list->RegisterTable(QStringLiteral("Данные"), ptypes.get()), S_OK);
    // A different definition object is used, so the refusal rests on the names alone, and on
    // matching Cyrillic letters in either case.
    EXPECT_EQ(list->RegisterTable(QStringLiteral("ДАННЫЕ"), other.get()), E_FAIL);
    // the table moved to another database: its old pair is free, its new one taken
    ASSERT_EQ(list->SetDatabaseName(0, QStringLiteral("Архив")), S_OK);
    EXPECT_EQ(list->RegisterTable(QStringLiteral("архив"), other.get()), E_FAIL);
    EXPECT_EQ(list->RegisterTable(QStringLiteral("данные"), other.get()), S_OK);
    // The same definition that first held this pair is now refused, because other took the pair
    // after the move.
    EXPECT_EQ(list->RegisterTable(QStringLiteral("Данные"), ptypes.get()), E_FAIL);
    // The moved table and the one that took its old place; the refused calls added nothing.
    EXPECT_EQ(list->GetTableCount(QString()), 2);
    // a path of Latin letters, digits and signs, and a name of both alphabets
    auto goods = tableListDefinition(&model, QStringLiteral("Goods_Товары"));
    auto again = tableListDefinition(&model, QStringLiteral("GOODS_товары"));
    ASSERT_EQ(list->RegisterTable(QStringLiteral("/Work/Data-1.DB3"), goods.get()), S_OK);
    EXPECT_EQ(list->RegisterTable(QStringLiteral("/work/data-1.db3"), again.get()), E_FAIL);
    // The hyphen and the underscore differ, so this is another database, and the same table name
    // is free in it.
    EXPECT_EQ(list->RegisterTable(QStringLiteral("/work/data_1.db3"), again.get()), S_OK)
        << "a sign is not a letter of another case";
}

} // namespace
