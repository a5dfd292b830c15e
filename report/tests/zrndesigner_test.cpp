// SPDX-License-Identifier: GPL-3.0-or-later
// The layout editor offscreen: moving, sizing, deleting and editing objects as
// their restrictions and the designer's allow, and the question whether the
// change is kept.
#include "report/designer/zrndesigner.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxtemplate.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// Memos: free, fixed in place and undeletable (12), undeletable and uneditable (24).
const char *const designerTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<decldesk-report version="1">
  <TfrxReport Name="frxBlank">
    <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
      <TfrxReportTitle Name="zrnTitle" Height="40">
        <TfrxMemoView Name="zrnFree" Left="10" Top="5" Width="50" Height="6" Text="Свободный"/>
        <TfrxMemoView Name="zrnFixed" Left="10" Top="15" Width="50" Height="6" Restrictions="12" Text="Закреплен"/>
        <TfrxMemoView Name="zrnLocked" Left="10" Top="25" Width="50" Height="6" Restrictions="24" Text="[Decl.&quot;G07&quot;]"/>
      </TfrxReportTitle>
    </TfrxReportPage>
  </TfrxReport>
</decldesk-report>
)";

// Each test gets a fresh fixture with the template loaded anew, so the numbers it checks start
// from the XML: zrnFree at Left 10, Top 5, 50 wide and 6 high. A designer edits this same report,
// and the tests read the results back through object().
class ZRNDesigner : public ::testing::Test
{
protected:
    void SetUp() override { LoadReportFromXml(report, designerTemplate, QStringLiteral("blank.xml")); }
    // Gives null when the report has no object of that name, which the check after a deletion
    // relies on.
    TfrxComponent *object(const char *name) { return report.FindObject(QLatin1String(name)); }

    // As a member it outlives any designer that is a local of a test body.
    TfrxReport report;
    TDialogAnswers dialogs;
};

TEST_F(ZRNDesigner, EditsAsTheRestrictionsAllow)
{
    // With 0 the designer adds no restrictions of its own, so each refusal below comes from the
    // memo's Restrictions value.
    TZRNDesigner designer(report, 0);
    EXPECT_EQ(designer.ObjectList()->count(), 3) << "the views, not the bands";
    ASSERT_TRUE(designer.Select(QStringLiteral("zrnFree")));
    EXPECT_TRUE(designer.MoveSelected(5, 2));
    EXPECT_TRUE(designer.ResizeSelected(10, 0));
    EXPECT_TRUE(designer.SetSelectedText(QStringLiteral("Новый")));
    EXPECT_TRUE(designer.SetSelectedFont(QStringLiteral("Times New Roman"), 12, true, false));
    EXPECT_TRUE(designer.SetSelectedAlignment(haCenter, vaCenter));
    // Looked up in the report, not in the designer, to show that the edits reach the object: Left
    // 10 + 5 = 15, Top 5 + 2 = 7, Width 50 + 10 = 60. The pointer is read only before zrnFree is
    // deleted below.
    const auto *free = static_cast<TfrxMemoView *>(object("zrnFree"));
    EXPECT_DOUBLE_EQ(free->Left(), 15);
    EXPECT_DOUBLE_EQ(free->Top(), 7);
    EXPECT_DOUBLE_EQ(free->Width(), 60);
    EXPECT_EQ(free->Text(), QStringLiteral("Новый"));
    EXPECT_TRUE(free->Font().bold);
    EXPECT_EQ(free->HAlign(), haCenter);
    EXPECT_TRUE(designer.Modified());

    // 12: neither moved nor deleted, but sized and its text edited
    ASSERT_TRUE(designer.Select(QStringLiteral("zrnFixed")));
    // The values are bit sets: 12 is 4 + 8 and 24 is 8 + 16. The shared 8 goes with the refused
    // deletion, 4 with the refused move and 16 with the refused text.
    EXPECT_FALSE(designer.MoveSelected(1, 0));
    EXPECT_FALSE(designer.DeleteSelected());
    EXPECT_TRUE(designer.ResizeSelected(1, 0));
    EXPECT_TRUE(designer.SetSelectedText(QStringLiteral("Другой")));
    // 24: neither deleted nor its text edited, but moved
    ASSERT_TRUE(designer.Select(QStringLiteral("zrnLocked")));
    EXPECT_FALSE(designer.SetSelectedText(QStringLiteral("x")));
    EXPECT_FALSE(designer.DeleteSelected());
    EXPECT_TRUE(designer.MoveSelected(0, 1));
    EXPECT_FALSE(designer.Select(QStringLiteral("zrnTitle"))) << "a band is not an object to edit";

    // The edits act on the current selection, so zrnFree must be selected again before it is
    // deleted.
    ASSERT_TRUE(designer.Select(QStringLiteral("zrnFree")));
    EXPECT_TRUE(designer.DeleteSelected());
    EXPECT_FALSE(object("zrnFree"));
    EXPECT_EQ(designer.ObjectList()->count(), 2);
}

TEST_F(ZRNDesigner, TheJobsRestrictionKeepsTheTextsAndTheKeysMove)
{
    // zrnFree carries no restrictions, so the refusals here come from the designer's flags alone.
    TZRNDesigner designer(report, FrxJobDesignerRestrictions | drDontEditMemoText);
    ASSERT_TRUE(designer.Select(QStringLiteral("zrnFree")));
    EXPECT_FALSE(designer.SetSelectedText(QStringLiteral("Новый")));
    EXPECT_FALSE(designer.DeleteSelected());
    designer.show();
    // A plain arrow moves by 1, so Left goes from 10 to 11; with Shift the arrow sizes instead, so
    // Height goes from 6 to 7.
    QTest::keyClick(&designer, Qt::Key_Right);
    QTest::keyClick(&designer, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(object("zrnFree")->Left(), 11);
    EXPECT_DOUBLE_EQ(object("zrnFree")->Height(), 7);

    // a drag of the item moves the object by as much
    QGraphicsItem *item = nullptr;
    // The scene item is found by its selected state, which Select set and the key presses left in
    // place.
    for (QGraphicsItem *i : designer.View()->scene()->items())
        if (i->isSelected())
            item = i;
    ASSERT_TRUE(item);
    // setPos shifts only the picture; the release sent below makes the designer carry the shift
    // over to the object. 40 / 4 = 10, added to the 11 left by the key press, gives 21.
    item->setPos(item->pos() + QPointF(40, 0));
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    designer.View()->scene()->sendEvent(item, &release);
    EXPECT_DOUBLE_EQ(object("zrnFree")->Left(), 21) << "40 pixels at 4 a millimetre";
}

TEST_F(ZRNDesigner, AChangeIsKeptOnlyWhenTheUserSaysSo)
{
    // One whole session: select, move by dx unless it is 0, then close. The callback must be set
    // before DesignFrxReport, which runs the modal window and returns only once it is closed.
    const auto design = [&](double dx, bool ask) {
        WhenModal([dx](QWidget *w) {
            auto *designer = qobject_cast<TZRNDesigner *>(w);
            ASSERT_TRUE(designer);
            designer->Select(QStringLiteral("zrnFree"));
            if (dx != 0)
                designer->MoveSelected(dx, 0);
            designer->findChild<QPushButton *>(QStringLiteral("btClose"))->click();
        });
        return DesignFrxReport(report, 0, ask);
    };
    // The answer is set ahead because the question comes up inside the design call.
    dialogs.answer(idNo);
    EXPECT_FALSE(design(5, true));
    EXPECT_DOUBLE_EQ(object("zrnFree")->Left(), 10) << "put back";
    EXPECT_EQ(report.Name(), QStringLiteral("frxBlank"));
    dialogs.answer(idYes);
    // This run starts from the restored 10, so the same move ends at 15; had the refused change
    // stayed, it would end at 20.
    EXPECT_TRUE(design(5, true));
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Сохранить изменения?")));
    EXPECT_DOUBLE_EQ(object("zrnFree")->Left(), 15);
    TfrxReport saved;
    LoadReportFromXml(saved, SaveReportToXml(report), QStringLiteral("saved.xml"));
    EXPECT_DOUBLE_EQ(saved.FindObject(QStringLiteral("zrnFree"))->Left(), 15) << "the saved template reloads";
    EXPECT_EQ(saved.FindObject(QStringLiteral("zrnFixed"))->Restrictions(), 12) << "with its restrictions";
    // Counted after the two sessions that asked, so an equal count at the end shows that neither
    // later session put up a question.
    const qsizetype asked = dialogs.texts().size();
    EXPECT_FALSE(design(0, true)) << "nothing changed, nothing asked";
    // The move takes Left from 15 to 20 in the window, but without asking the change is dropped
    // and Left is 15 again.
    EXPECT_FALSE(design(5, false)) << "the template's own design saves nothing";
    EXPECT_EQ(dialogs.texts().size(), asked);
    EXPECT_DOUBLE_EQ(object("zrnFree")->Left(), 15);
}

} // namespace
