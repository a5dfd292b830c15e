// SPDX-License-Identifier: GPL-3.0-or-later
// The label ranges of a supplement row on a declaration stored in the
// workplace's database: the count of a range, the amount rule, the order
// swap, copy mode, the Excel import and the total of a supplement row.
#include "declaration/goods/goodsxls.h"
#include "declaration/goods/lbseditor.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/xlsdriver.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"

#include <QtWidgets/QCheckBox>

namespace {

// The editors are opened with this declaration number and the GUID below. New rows take both from
// the editor, and GetLabelsAmount finds a range by the GUID.
const QString s_lbsNd = QStringLiteral("10702020/100125/0000643");
const QString s_lbsGuid = QStringLiteral("6a0c1f52-7b4d-4b0e-9c39-2d1e6f4a8b11");

// The count is the last trailing number minus the first, plus one: 125 - 120 + 1 = 6, and 119 -
// 120 + 1 = 0 for a reversed pair. Without digits at the end, as in X7Y, the result is 1. Prefixes
// need not agree: A-5 to B-15 gives 11.
TEST(CountRange, CountsTheTrailingDigits)
{
    const struct
    {
        const char *first, *last;
        int count;
    } cases[] = {{"AB000120", "AB000125", 6}, {"AB000120", "AB000119", 0}, {"AB000120", "AB000120", 1},
                 {"1001", "1100", 100},       {"БИРКА", "БИРКА", 1},       {"X7Y", "X9Y", 1},
                 {"A-5", "B-15", 11}};
    for (const auto &c : cases)
        EXPECT_EQ(CountRange(QString::fromUtf8(c.first), QString::fromUtf8(c.last)), c.count)
            << c.first << ".." << c.last;
}

// The parameter picks the database: false for SQLite, true for PostgreSQL. Tests enter rows
// through the editor's own table, so the editor's rules fill AMOUNT, and then check either the
// rows in order or the stored total.
class LbsEditorDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            DECLDESK_REQUIRE_PG();
        w.dm->Decl->Open();
    }
    void range(TDCLLBSEditor &e, const QString &first, const QString &last)
    {
        e.Labels()->Append();
        e.Labels()->FieldByName(QStringLiteral("IDMIN"))->SetAsString(first);
        // An open range leaves IDMAX unset. AMOUNT is not written here either, so what the tests
        // see in it comes from the editor.
        if (!last.isEmpty())
            e.Labels()->FieldByName(QStringLiteral("IDMAX"))->SetAsString(last);
        e.Labels()->Post();
    }
    // "IDMIN-IDMAX:AMOUNT" of the editor's rows in order.
    QStringList shown(TDCLLBSEditor &e)
    {
        QStringList out;
        TcdsTable *t = e.Labels();
        // The walk leaves the cursor at the end of the table, so a test must position it again
        // before moving a row, and must check the cursor before calling this.
        for (t->First(); !t->Eof(); t->Next())
            out << t->FieldByName(QStringLiteral("IDMIN"))->AsString() + u'-' +
                       t->FieldByName(QStringLiteral("IDMAX"))->AsString() + u':' +
                       t->FieldByName(QStringLiteral("AMOUNT"))->AsString();
        return out;
    }

    // Declared ahead of `w`, whose initializer reads it, and so destroyed after it. Members are
    // built before SetUp runs, hence the separate check for a server here; without one the pointer
    // is null and `w` gets an empty configure function.
    std::unique_ptr<TPgDataDatabase> pg =
        GetParam() && PgTestServerAvailable() ? std::make_unique<TPgDataDatabase>("lbs_data_") : nullptr;
    TDmWorkplace w{pg ? pg->Configure() : std::function<void(IZRNConfig *)>{}};
};

TEST_P(LbsEditorDb, AmountFollowsTheRange)
{
    TDCLLBSEditor e(nullptr, s_lbsNd, s_lbsGuid, 0, 1);
    e.show();
    range(e, QStringLiteral("AB000120"), QStringLiteral("AB000125"));
    range(e, QStringLiteral("AB000200"), QString());
    range(e, QStringLiteral("AB000120"), QStringLiteral("AB000119"));
    // A range with no end counts as one label and a reversed one as none, so the total below is 6
    // + 1 + 0 = 7.
    EXPECT_EQ(shown(e), (QStringList{QStringLiteral("AB000120-AB000125:6"), QStringLiteral("AB000200-:1"),
                                     QStringLiteral("AB000120-AB000119:0")}));
    EXPECT_TRUE(e.Changed());
    e.CloseEditor();
    EXPECT_EQ(GetLabelsAmount(s_lbsGuid, 0), 7);
    EXPECT_EQ(GetLabelsAmount(QStringLiteral("00000000-0000-0000-0000-000000000000"), 0), 0);
}

TEST_P(LbsEditorDb, MovesSwapTheOrderAndKeepTheCursor)
{
    TDCLLBSEditor e(nullptr, s_lbsNd, s_lbsGuid, 0, 1);
    e.show();
    range(e, QStringLiteral("A1"), QStringLiteral("A2"));
    range(e, QStringLiteral("B1"), QStringLiteral("B3"));
    e.Labels()->First();
    // Moving the first row up has no neighbour to swap with and must leave the order alone.
    e.MoveRange(-1);
    EXPECT_EQ(shown(e).first(), QStringLiteral("A1-A2:2"));
    e.Labels()->First();
    e.MoveRange(1);
    EXPECT_EQ(e.Labels()->FieldByName(QStringLiteral("IDMIN"))->AsString(), QStringLiteral("A1"));
    // The cursor follows the moved range to position 2. This is checked before shown(), which
    // would move it.
    EXPECT_EQ(e.Labels()->RecNo(), 2);
    EXPECT_EQ(shown(e), (QStringList{QStringLiteral("B1-B3:3"), QStringLiteral("A1-A2:2")}));
}

TEST_P(LbsEditorDb, CopyModeRepeatsTheCurrentRange)
{
    TDCLLBSEditor e(nullptr, s_lbsNd, s_lbsGuid, 0, 3);
    e.show();
    range(e, QStringLiteral("C10"), QStringLiteral("C19"));
    e.CopyModeBox()->setChecked(true);
    // With copy mode on, the appended row is filled at once from the current range, with its
    // amount 19 - 10 + 1 = 10. The declaration number, G32 and GUID come along too, so the row can
    // be posted as it is.
    e.Labels()->Append();
    TcdsTable *t = e.Labels();
    EXPECT_EQ(t->FieldByName(QStringLiteral("IDMIN"))->AsString(), QStringLiteral("C10"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("IDMAX"))->AsString(), QStringLiteral("C19"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("AMOUNT"))->AsInteger(), 10);
    EXPECT_EQ(t->FieldByName(QStringLiteral("ND"))->AsString(), s_lbsNd);
    EXPECT_EQ(t->FieldByName(QStringLiteral("G32"))->AsInteger(), 3);
    EXPECT_EQ(t->FieldByName(QStringLiteral("GUID"))->AsString(), s_lbsGuid);
    t->Post();
    // The editor is still open: posted rows count in the stored total without closing it, 10 + 10
    // = 20.
    EXPECT_EQ(GetLabelsAmount(s_lbsGuid, 0), 20);
}

TEST_P(LbsEditorDb, ImportKeepsAGivenAmountAndCountsTheOthers)
{
    // The services are shared by the whole process, and the replacement captures locals by
    // reference, so the saved set must be put back before the test returns.
    const TGoodsExcelServices saved = GoodsExcelServices();
    QString kind;
    GoodsExcelServices().LoadFromExcel = [&](const QString &k, IZRNDataRecord *target, IZRNXLSCustomize *c,
                                             int) {
        kind = k;
        // The first row brings an amount of 3 although its range spans 10 labels, and the 3 is
        // kept. The other two bring none and are counted as 10 and 1, which makes 14 in all.
        RunXlsImport(target, c,
                     {{{"IDMIN", "N001"}, {"IDMAX", "N010"}, {"AMOUNT", "3"}},
                      {{"IDMIN", "N020"}, {"IDMAX", "N029"}},
                      {{"IDMIN", "N050"}}},
                     xlsImportAppend);
        return 1;
    };
    TDCLLBSEditor e(nullptr, s_lbsNd, s_lbsGuid, 2, 1);
    e.show();
    e.ImportFromExcel();
    EXPECT_EQ(kind, QStringLiteral("LBSEDITOR"));
    EXPECT_EQ(shown(e), (QStringList{QStringLiteral("N001-N010:3"), QStringLiteral("N020-N029:10"),
                                     QStringLiteral("N050-:1")}));
    EXPECT_EQ(GetLabelsAmount(s_lbsGuid, 2), 14) << "an adjustment's ranges are in KDTLABELS";
    // Same GUID, but version 0 is totalled apart from version 2, so the imported rows do not show
    // up there.
    EXPECT_EQ(GetLabelsAmount(s_lbsGuid, 0), 0);
    EXPECT_EQ(MakeCom<TLBSCustomize>(s_lbsNd, 1, 2, s_lbsGuid)->GetImportOptions(),
              xlsImportOverwrite | xlsImportAppend);
    GoodsExcelServices() = saved;
}

// Moving up from the last row in version 2 has to swap the two adjustment rows, and each range
// keeps its own amount as it moves.
TEST_P(LbsEditorDb, AdjustmentSwapStaysInItsVersion)
{
    TDCLLBSEditor e(nullptr, s_lbsNd, s_lbsGuid, 2, 1);
    e.show();
    range(e, QStringLiteral("K1"), QStringLiteral("K1"));
    range(e, QStringLiteral("K2"), QStringLiteral("K3"));
    e.Labels()->Last();
    e.MoveRange(-1);
    EXPECT_EQ(shown(e), (QStringList{QStringLiteral("K2-K3:2"), QStringLiteral("K1-K1:1")}));
}

} // namespace

// Each parameterized test runs once per suite, on SQLite and on PostgreSQL. CountRange is a plain
// test without a database and runs once.
INSTANTIATE_TEST_SUITE_P(Sqlite, LbsEditorDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, LbsEditorDb, ::testing::Values(true));
