// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/zrn_sessionmanager.h"
#include "data/drivers/zrn_unitable.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <thread>

namespace {

// One line of an index list, the place it stands at and the description GetIndex() must give for
// it. The place matters because both the name and the options depend on it.
struct TIndexLineCase
{
    const char *line;
    int position;
    const char *name;
    int options; // 1 primary, 2 unique, 4 descending, 8 case-insensitive
    const char *fields;
};

class TZRNUniTableIndex : public ::testing::TestWithParam<TIndexLineCase>
{
};

TEST_P(TZRNUniTableIndex, DescribesTheLine)
{
    const TIndexLineCase &c = GetParam();
    TZRNUniTable table(nullptr);
    // Filler lines push the tested line to its position.
    for (int i = 0; i < c.position; ++i)
        table.IndexList.append(QStringLiteral("X"));
    table.IndexList.append(QString::fromUtf8(c.line));
    ComPtr<IZRNIndex> index;
    ASSERT_EQ(table.DatasetIntf()->GetIndex(c.position, index.put()), S_OK);
    EXPECT_EQ(index->GetName(), QString::fromUtf8(c.name));
    EXPECT_EQ(index->GetOptions(), c.options);
    EXPECT_EQ(index->GetFields(), QString::fromUtf8(c.fields));
}

// The first line is primary: "ID" gives 1 + 2 = 3, and "/d/uKOD;NAME" gives 1 + 2 + 4 = 7. At
// position 2 the same text gives 2 + 4 + 8 = 14, as later lines ignore case unless /c says
// otherwise. An index on one field takes the field's name, one on several takes sIndex_ and its
// position.
INSTANTIATE_TEST_SUITE_P(Lines, TZRNUniTableIndex,
                         ::testing::Values(TIndexLineCase{"ID", 0, "ID", 3, "ID"},
                                           TIndexLineCase{"/d/uKOD;NAME", 0, "sIndex_0", 7, "KOD;NAME"},
                                           TIndexLineCase{"/d/uKOD;NAME", 2, "sIndex_2", 14, "KOD;NAME"},
                                           TIndexLineCase{"/cNAME", 1, "NAME", 0, "NAME"},
                                           TIndexLineCase{"NAME", 1, "NAME", 8, "NAME"}));

TEST(TZRNUniTableDataset, DescribesItselfAndRefusesAProvider)
{
    TZRNUniTable table(nullptr);
    table.SetTableName(QStringLiteral("EDIZM"));
    table.AddField<TStringField>(QStringLiteral("KOD"), 3);
    IZRNDataset *ds = table.DatasetIntf();
    EXPECT_EQ(ds->SetFullName(QStringLiteral("Единицы")), S_OK);
    EXPECT_EQ(table.FullName, QStringLiteral("Единицы"));
    EXPECT_EQ(ds->GetTableName(), QStringLiteral("EDIZM"));
    EXPECT_EQ(ds->GetFieldCount(), 1);
    // The refused name must leave no trace: the provider name stays empty.
    EXPECT_EQ(ds->SetProviderName(QStringLiteral("prv")), E_FAIL);
    EXPECT_TRUE(ds->GetProviderName().isEmpty());
    EXPECT_EQ(ds->GetUpdateType(), 0);
}

TEST(TZRNUniTableParams, SameParametersKeepTheConditionAndNamesMustBeFields)
{
    TZRNUniTable table(nullptr);
    table.AddField<TIntegerField>(QStringLiteral("A"));
    table.AddField<TIntegerField>(QStringLiteral("B"));
    TParams p;
    p.CreateParam(ftInteger, QStringLiteral("A"), ptInput)->SetAsInteger(1);
    p.CreateParam(ftInteger, QStringLiteral("B"), ptInput)->SetAsInteger(2);
    EXPECT_TRUE(table.SetProviderParams(p));
    EXPECT_EQ(table.WhereCondition(), QStringLiteral("A = :A AND B = :B"));
    EXPECT_FALSE(table.SetProviderParams(p)) << "the second fetch with the same values rebuilds nothing";
    // The text of the condition would be the same, so the answer true shows that values are
    // compared as well as names.
    p.Items(1)->SetAsInteger(3);
    EXPECT_TRUE(table.SetProviderParams(p));

    // A parameter's name becomes part of the condition's text, where binding its value does not
    // help. A name that is not a field of the table must therefore throw.
    TParams bad;
    bad.CreateParam(ftInteger, QStringLiteral("A) or (1=1"), ptInput)->SetAsInteger(1);
    EXPECT_THROW(table.SetProviderParams(bad), EDatabaseError);
}

TEST(TSessionInfo, MakesAPerProcessFolderAndRemovesOnlyItsOwnEmptyOne)
{
    TTestWorkplace workplace;
    QString path;
    {
        TSessionInfo session;
        // Copied out, because the folder is looked for again after the session has ended.
        path = session.Path();
        EXPECT_TRUE(path.endsWith(QStringLiteral("/private/%1/").arg(QCoreApplication::applicationPid())))
            << path.toStdString();
        EXPECT_TRUE(QDir(path).exists());
        EXPECT_TRUE(session.CreatedHere());
    }
    EXPECT_FALSE(QDir(path).exists());

    // With the folder already there, the session does not count as its maker and must leave it
    // alone.
    QDir().mkpath(path);
    {
        TSessionInfo session;
        EXPECT_FALSE(session.CreatedHere());
    }
    EXPECT_TRUE(QDir(path).exists()) << "a folder that existed before stays";
    // Removed by hand so that the next session makes the folder itself. Otherwise it would stay
    // for the reason just tested, not because of the file in it.
    QDir().rmdir(path);

    {
        TSessionInfo session;
        // The file object is destroyed before the session, so the file is closed but still on disk
        // when the session decides about the folder.
        QFile f(session.Path() + QStringLiteral("left.tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(QDir(path).exists()) << "a folder that still holds files stays";

    // On the main thread the process number is followed by a slash; on another thread an
    // underscore and more text follow it, so the two do not share a folder.
    QString worker;
    std::thread([&] { worker = TSessionInfo::SessionFolder(); }).join();
    EXPECT_TRUE(worker.contains(QStringLiteral("/%1_").arg(QCoreApplication::applicationPid())))
        << worker.toStdString();
}

} // namespace
