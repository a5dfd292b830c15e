// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/error/zrnerror.h"
#include "report/manager/frxwrappers.h"
#include "report/engine/frxobjects.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// A report with a plain page and a report page holding a group header, a
// data band without a data set and a memo, a bar code and a rich text.
class FrxWrappers : public ::testing::Test
{
protected:
    // The order of the Add calls is part of the fixture. Dialog is page 0 and Page1 is page 1,
    // Group and Master are children 0 and 1 of Page1, and the tree holds eight objects in all.
    // Tests that use indexes or counts must change along with it.
    void SetUp() override
    {
        m_report.SetName(QStringLiteral("frxDecl"));
        m_report.SetScriptText(QStringLiteral("begin\nend."));
        m_report.SetDoublePass(true);
        m_report.Add<TfrxPage>(QStringLiteral("Dialog"));
        m_page = m_report.Add<TfrxReportPage>(QStringLiteral("Page1"));
        // The order is left, top, right, bottom, as the margin checks show.
        m_page->SetMargins(20, 10, 5, 15);
        m_group = m_page->Add<TfrxGroupHeader>(QStringLiteral("Group"));
        m_group->SetCondition(QStringLiteral("Goods.\"GRP\""));
        m_group->SetStartNewPage(true);
        m_band = m_page->Add<TfrxMasterData>(QStringLiteral("Master"));
        m_band->SetRowCount(3);
        m_memo = m_band->Add<TfrxMemoView>(QStringLiteral("zrnGrafa5"));
        m_memo->SetText(QStringLiteral("[GET_TITLE]"));
        // The order is left, top, width, height, so the left edge is 1 and the height is 5.
        m_memo->SetBounds(1, 2, 30, 5);
        m_memo->SetHAlign(haCenter);
        m_memo->SetVAlign(vaBottom);
        m_memo->SetAlign(baWidth);
        // DisplayFormat gives access to the memo's own format, so writing to its members changes
        // the memo.
        m_memo->DisplayFormat().formatStr = QStringLiteral("%2.2n");
        m_memo->DisplayFormat().kind = fkNumeric;
        auto *qr = m_band->Add<TfrxBarcode2DView>(QStringLiteral("zrnQR"));
        qr->SetExpression(QStringLiteral("Decl.\"ND\""));
        auto *rich = m_band->Add<TfrxRichView>(QStringLiteral("Rich"));
        rich->SetRichText(QStringLiteral("<p><b>Жирный</b> текст</p>"));
        m_band->Add<TfrxLineView>(QStringLiteral("Line"));
        m_view = MakeCom<TfrxReportWrapper>(&m_report);
    }

    TfrxReport m_report;
    TfrxReportPage *m_page = nullptr;
    TfrxGroupHeader *m_group = nullptr;
    // Master is made as a TfrxMasterData but held by its base type, which is enough for the row
    // count and for adding children.
    TfrxDataBand *m_band = nullptr;
    TfrxMemoView *m_memo = nullptr;
    // Declared after m_report, which it was given by pointer, so it is released before the report
    // is destroyed.
    ComPtr<TfrxReportWrapper> m_view;
};

TEST_F(FrxWrappers, MemoAnswersItsTextAlignmentAndFormatThroughOneView)
{
    // found ignoring case, as the print module asks for it
    const ComPtr<IFRXComponent> found = m_view->FindObject(QStringLiteral("ZRNGRAFA5"));
    ASSERT_TRUE(found);
    // Asks the found view for another interface. The display format further down is reached from
    // the same view, so one view must answer both.
    const ComPtr<IFRXMemoView> memo = found.As<IFRXMemoView>();
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->GetName(), QStringLiteral("zrnGrafa5"));
    EXPECT_EQ(memo->GetClassName(), QStringLiteral("TfrxMemoView"));
    EXPECT_EQ(memo->GetText(), QStringLiteral("[GET_TITLE]"));
    // The interface gives alignments and kinds as plain numbers, so the engine's enum values are
    // cast for the comparison.
    EXPECT_EQ(memo->GetHAlign(), int(haCenter));
    EXPECT_EQ(memo->GetVAlign(), int(vaBottom));
    EXPECT_EQ(memo->GetAlign(), int(baWidth));
    EXPECT_DOUBLE_EQ(memo->GetLeft(), 1);
    EXPECT_DOUBLE_EQ(memo->GetHeight(), 5);
    const ComPtr<IFRXDisplayFormat> format = found.As<IFRXDisplayFormat>();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetFormatStr(), QStringLiteral("%2.2n"));
    EXPECT_EQ(format->GetKind(), int(fkNumeric));
    // SetUp sets no separator, so this is the value a format has from the start.
    EXPECT_EQ(format->GetDecimalSeparator(), QStringLiteral(","));
    EXPECT_EQ(memo->GetParent()->GetName(), QStringLiteral("Master"));
    // An unknown name gives an empty pointer and no exception.
    EXPECT_FALSE(m_view->FindObject(QStringLiteral("NoSuch")));
}

// Which views each engine object gets (the first test it passes decides).
struct TFrxViewCase
{
    // The name to look up in the fixture's tree.
    const char *object;
    // An interface the object's view must support.
    GUID answers;
    // An interface the same view must refuse, which catches a view of the wrong kind.
    GUID notAnswers;
};

// Joins the fixture with the table, so SetUp builds a new tree for each row.
class FrxWrapperKinds : public FrxWrappers, public ::testing::WithParamInterface<TFrxViewCase>
{
};

TEST_P(FrxWrapperKinds, ObjectGetsTheViewOfItsKind)
{
    const TFrxViewCase &c = GetParam();
    const ComPtr<IFRXComponent> view = m_view->FindObject(QString::fromLatin1(c.object));
    ASSERT_TRUE(view) << c.object;
    EXPECT_TRUE(Supports(view.get(), c.answers)) << c.object;
    EXPECT_FALSE(Supports(view.get(), c.notAnswers)) << c.object;
}

// Some objects appear twice to show that a view answers both its own interface and a more general
// one: Page1 is a report page and also a page. Dialog is only a page. Line has no more special row
// than the general component.
INSTANTIATE_TEST_SUITE_P(Table, FrxWrapperKinds,
                         ::testing::Values(TFrxViewCase{"Page1", IID_IFRXReportPage, IID_IFRXBand},
                                           TFrxViewCase{"Page1", IID_IFRXPage, IID_IFRXMemoView},
                                           TFrxViewCase{"Dialog", IID_IFRXPage, IID_IFRXReportPage},
                                           TFrxViewCase{"Group", IID_IFRXGroupHeader, IID_IFRXDataBand},
                                           TFrxViewCase{"Group", IID_IFRXBand, IID_IFRXMemoView},
                                           TFrxViewCase{"Master", IID_IFRXDataBand, IID_IFRXGroupHeader},
                                           TFrxViewCase{"Master", IID_IFRXBand, IID_IFRXPage},
                                           TFrxViewCase{"zrnQR", IID_IFRXBarcode, IID_IFRXMemoView},
                                           TFrxViewCase{"Rich", IID_IFRXRichView, IID_IFRXDisplayFormat},
                                           TFrxViewCase{"Line", IID_IFRXComponent, IID_IFRXMemoView}));

TEST_F(FrxWrappers, ReportPagesBandsAndViewsAnswerWhatTheyShow)
{
    EXPECT_EQ(m_view->GetPageCount(), 2);
    EXPECT_EQ(m_view->GetScriptText(), QStringLiteral("begin\nend."));
    EXPECT_TRUE(m_view->GetDoublePass());
    EXPECT_FALSE(m_view->GetParent());
    EXPECT_FALSE(m_view->GetPage(0).As<IFRXReportPage>()) << "a plain page";
    const ComPtr<IFRXReportPage> page = m_view->GetPage(1).As<IFRXReportPage>();
    ASSERT_TRUE(page);
    EXPECT_DOUBLE_EQ(page->GetLeftMargin(), 20);
    EXPECT_DOUBLE_EQ(page->GetTopMargin(), 10);
    EXPECT_DOUBLE_EQ(page->GetRightMargin(), 5);
    EXPECT_DOUBLE_EQ(page->GetBottomMargin(), 15);
    // Only direct children are counted: Group and Master, but not the four objects on Master.
    EXPECT_EQ(page->GetChildCount(), 2);

    const ComPtr<IFRXGroupHeader> group = page->GetChild(0).As<IFRXGroupHeader>();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetCondition(), QStringLiteral("Goods.\"GRP\""));
    EXPECT_TRUE(group->GetStartNewPage());
    const ComPtr<IFRXDataBand> band = page->GetChild(1).As<IFRXDataBand>();
    ASSERT_TRUE(band);
    EXPECT_EQ(band->GetDataSetName(), QString()) << "a band without a data set";
    EXPECT_EQ(band->GetRowCount(), 3);
    // The children have indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW_TEXT(page->GetChild(2), EZRNError, QStringLiteral("List index out of bounds (2)"));

    EXPECT_EQ(m_view->FindObject(QStringLiteral("zrnQR")).As<IFRXBarcode>()->GetExpression(),
              QStringLiteral("Decl.\"ND\""));
    // The text comes back without its markup: the paragraph and bold tags set in SetUp are gone
    // and the words remain.
    EXPECT_EQ(m_view->FindObject(QStringLiteral("Rich")).As<IFRXRichView>()->GetText(),
              QStringLiteral("Жирный текст"));
}

TEST_F(FrxWrappers, ObjectListIsASnapshotTakenAtTheCall)
{
    const ComPtr<IFRXList> all = m_view->GetAllObjects();
    // Two pages, two bands and the four objects on Master make eight. The report itself is not
    // counted.
    ASSERT_EQ(all->GetCount(), 8);
    EXPECT_EQ(all->GetItem(0)->GetName(), QStringLiteral("Dialog"));
    // Added after the list was taken. The old list must stay at eight while a new call gives nine.
    m_band->Add<TfrxMemoView>(QStringLiteral("Later"));
    EXPECT_EQ(all->GetCount(), 8);
    EXPECT_EQ(m_view->GetAllObjects()->GetCount(), 9);
    // Eight items end at index 7. The object added later does not make index 8 valid in the old
    // list.
    EXPECT_THROW_TEXT(all->GetItem(8), EZRNError, QStringLiteral("List index out of bounds (8)"));
    // each call makes a new view of the same object
    EXPECT_NE(m_view->FindObject(QStringLiteral("Later")).get(),
              m_view->FindObject(QStringLiteral("Later")).get());
}

} // namespace
