// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/zrn_controls.h"

#include "framework/core/inifile.h"
#include "framework/core/imagelist.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A button set of three buttons of height 25 and interval 3, 150 by 400.
std::unique_ptr<TZRNButtonSet> threeButtons()
{
    // The set is returned without being shown and with nothing selected, so ItemIndex() starts at
    // -1. The height of 400 leaves room below the third button for clicks that hit nothing.
    auto set = std::make_unique<TZRNButtonSet>();
    set->resize(150, 400);
    for (const char *text : {"Первая", "Вторая", "Третья"})
        set->AddButton(QString::fromUtf8(text));
    return set;
}

void clickButtonSetAt(TZRNButtonSet &set, int y)
{
    // The click goes to the viewport, because a scroll area gets its mouse input there. `y`
    // therefore counts from the top of the button area.
    QTest::mouseClick(set.ButtonSet()->viewport(), Qt::LeftButton, {}, QPoint(10, y));
}

} // namespace

TEST(InRange, IncludesBothEnds)
{
    EXPECT_TRUE(InRange(1, 1, 3));
    EXPECT_TRUE(InRange(3, 1, 3));
    EXPECT_FALSE(InRange(0, 1, 3));
    EXPECT_FALSE(InRange(4, 1, 3));
}

// ---- button set ----

struct TClickCase
{
    int y;
    int selected;
};

class TZRNButtonSetClick : public ::testing::TestWithParam<TClickCase>
{
};

TEST_P(TZRNButtonSetClick, SelectsTheButtonUnderThePointer)
{
    auto set = threeButtons();
    // Each button takes 25 + 3 = 28 pixels, and the gap after the last one is left out of the
    // range: 84 - 3 = 81. A click at 83 still selects the third button, since 83 div 28 = 2, while
    // 84 div 28 = 3 is past the end.
    ASSERT_EQ(set->ButtonSet()->ScrollRange(), 3 * 28 - 3);
    clickButtonSetAt(*set, GetParam().y);
    EXPECT_EQ(set->ItemIndex(), GetParam().selected);
}

// 60 div 28 = 2; the gap under a button belongs to it; below the last: nothing.
INSTANTIATE_TEST_SUITE_P(Positions, TZRNButtonSetClick,
                         ::testing::Values(TClickCase{0, 0}, TClickCase{26, 0}, TClickCase{28, 1},
                                           TClickCase{60, 2}, TClickCase{83, 2}, TClickCase{84, -1},
                                           TClickCase{300, -1}));

TEST(TZRNButtonSet, SelectNextAndPreviousWrapAround)
{
    auto set = threeButtons();
    set->SelectPrevious(); // nothing selected: the last
    EXPECT_EQ(set->ItemIndex(), 2);
    set->SelectNext();
    EXPECT_EQ(set->ItemIndex(), 0);
    set->SelectPrevious();
    EXPECT_EQ(set->ItemIndex(), 2);
    set->SelectPrevious();
    EXPECT_EQ(set->ItemIndex(), 1);
    EXPECT_EQ(set->GetSelectedText(), QStringLiteral("Вторая"));

    // With no buttons there is nothing to wrap to: the index stays at -1 and the selected text is
    // empty.
    TZRNButtonSet empty;
    empty.SelectNext();
    EXPECT_EQ(empty.ItemIndex(), -1);
    EXPECT_EQ(empty.GetSelectedText(), QString());
}

TEST(TZRNButtonSet, ChangingCanRefuseAndChangeReportsTheItem)
{
    auto set = threeButtons();
    QList<int> changes;
    QList<QPair<int, int>> asked;
    bool allow = true;
    // OnChanging is asked before the selection moves and gets the current and the wanted index.
    // `accept` arrives as true, so a handler that leaves it alone agrees to the change.
    set->OnChanging = [&](QObject *, int current, int next, bool &accept) {
        EXPECT_TRUE(accept); // preset
        asked.append({current, next});
        accept = allow;
    };
    // OnChange comes after an accepted change, with the index and the item that belongs to it.
    set->OnChange = [&](QObject *, int index, TBtnItem *item) {
        changes.append(index);
        EXPECT_EQ(item, set->Items()->Items(index));
    };
    set->SetItemIndex(1);
    set->SetItemIndex(1); // already selected: nothing asked
    set->SetItemIndex(7); // out of range: nothing asked
    allow = false;
    // This change is asked about and refused, so the index stays at 1 and OnChange is not called.
    // That is why `asked` ends with two pairs and `changes` with one entry.
    set->SetItemIndex(2);
    EXPECT_EQ(set->ItemIndex(), 1);
    EXPECT_EQ(changes, QList<int>{1});
    EXPECT_EQ(asked, (QList<QPair<int, int>>{{-1, 1}, {1, 2}}));
}

TEST(TZRNButtonSet, HotFollowsThePointerAndItemsKeepTheWidestBitmap)
{
    auto set = threeButtons();
    set->show();
    TButtonSet *inner = set->ButtonSet();
    // The hot button is found by the same 28-pixel step as a click: 30 div 28 = 1 is the second
    // button, while 200 lies below all three and gives -1.
    QTest::mouseMove(inner->viewport(), QPoint(10, 30));
    EXPECT_EQ(inner->HotIndex(), 1);
    QTest::mouseMove(inner->viewport(), QPoint(10, 200));
    EXPECT_EQ(inner->HotIndex(), -1);

    QPixmap wide(24, 16);
    wide.fill(Qt::blue);
    set->Items()->Items(0)->SetBitMap(wide);
    EXPECT_EQ(set->Items()->MaxBitmapWidth(), 24);
    // The widest bitmap belonged to the deleted item and the other two have none, so the maximum
    // must be worked out again and drops from 24 to 0.
    set->Items()->Delete(0);
    EXPECT_EQ(set->Items()->MaxBitmapWidth(), 0);
    set->Clear();
    EXPECT_EQ(set->Items()->Count(), 0);
    EXPECT_EQ(set->ItemIndex(), -1);
}

TEST(TZRNButtonSet, WidthPersistsUnderItsName)
{
    TTestWorkplace wp;
    TIniFile ini(wp.path(QStringLiteral("Data3.ini")));
    auto set = threeButtons();
    // The object name forms the ini key, here "bsSheets.Width", so it must be set before saving
    // and be the same when loading.
    set->setObjectName(QStringLiteral("bsSheets"));
    set->resize(180, 400);
    set->SaveSettings(ini, QStringLiteral("Editor"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Editor"), QStringLiteral("bsSheets.Width"), 0), 180);
    // Moves the width away from the saved value, so that 180 afterwards can only come from the
    // file.
    set->resize(100, 400);
    set->LoadSettings(ini, QStringLiteral("Editor"));
    EXPECT_EQ(set->width(), 180);
}

// ---- caption panels ----

TEST(TZRNCustomCaptionPanel, CloseButtonAsksThenClosesAndHeaderClickReports)
{
    QWidget host;
    host.resize(300, 200);
    auto *panel = new TZRNCustomCaptionPanel(&host);
    panel->setGeometry(0, 0, 200, 120);
    panel->SetCaption(QStringLiteral("Документы"));
    host.show();
    // The frame takes 2 pixels on each side and the caption takes the top down to 22: 200 - 2 - 2
    // = 196 wide and 120 - 22 - 2 = 96 high.
    EXPECT_EQ(panel->contentsRect(), QRect(2, 22, 196, 96));
    // The rectangle is given by its two corner points, both included, so the close button is 16 by
    // 16 and ends two pixels short of the panel's right edge.
    EXPECT_EQ(panel->CloseRect(), QRect(QPoint(182, 2), QPoint(197, 17)));

    int captionClicks = 0, closes = 0;
    bool allowClose = false;
    panel->OnCaptionClick = [&](QObject *) { ++captionClicks; };
    panel->OnClose = [&](QObject *) { ++closes; };
    // OnCloseQuery decides whether the panel may close. While it answers false the panel stays
    // visible and OnClose is not called, so `closes` is 1 after two clicks on the button.
    panel->OnCloseQuery = [&](QObject *) { return allowClose; };

    QTest::mouseMove(panel, QPoint(190, 10));
    EXPECT_TRUE(panel->CloseHot());
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(190, 10));
    EXPECT_TRUE(panel->isVisible());
    allowClose = true;
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(190, 10));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(closes, 1);

    panel->show();
    QTest::mouseMove(panel, QPoint(40, 10));
    EXPECT_FALSE(panel->CloseHot());
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(40, 10));
    // One caption click out of three clicks in the header: the two on the close button are not
    // reported as caption clicks.
    EXPECT_EQ(captionClicks, 1);
}

// ---- check box ----

TEST(TZRNCheckBox, CyclesThroughGrayedAndSetEditableSwitchesBoxAndTabStop)
{
    TZRNCheckBox box;
    box.SetAllowGrayed(true);
    // The cycle starts from unchecked, the state of a new box, and the third Toggle brings it back
    // there.
    const TCheckBoxState cycle[] = {cbGrayed, cbChecked, cbUnchecked};
    for (TCheckBoxState expected : cycle) {
        box.Toggle();
        EXPECT_EQ(box.State(), expected);
    }
    EXPECT_EQ(box.BoxColor(), QColor(0xFF, 0xFF, 0xF0));
    // The event argument 0 makes the box read-only: it gets a gray background and leaves the focus
    // order. sendEvent delivers at once, so the result can be checked on the next line.
    TSetEditableEvent off(0);
    QCoreApplication::sendEvent(&box, &off);
    EXPECT_EQ(box.BoxColor(), QColor(0xE4, 0xE4, 0xE4));
    EXPECT_EQ(box.focusPolicy(), Qt::NoFocus);
    TSetEditableEvent on(3);
    QCoreApplication::sendEvent(&box, &on);
    // A bit test and not an equality, because Qt's stronger focus policies contain the TabFocus
    // bit too.
    EXPECT_TRUE(box.focusPolicy() & Qt::TabFocus);
}

TEST(TZRNCheckBox, AcceleratorFocusesAndToggles)
{
    QWidget form;
    auto *box = new TZRNCheckBox(&form);
    box->SetCaption(QStringLiteral("&All"));
    auto *edit = new QLineEdit(&form);
    edit->move(0, 30);
    form.show();
    // Keyboard focus belongs to the active window, so the form is made active before the edit
    // takes the focus.
    QApplication::setActiveWindow(&form);
    // The edit holds the focus first, so the box can have it at the end only if the accelerator
    // moved it there.
    edit->setFocus();
    QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(box->Checked());
    EXPECT_TRUE(box->hasFocus());
}

// ---- hyperlink label ----

TEST(TZRNLabel, OpensOnlyWebAndMailAddresses)
{
    QStringList opened;
    // The opener is shared by all labels and stands in for opening a real address. It captures the
    // local `opened` list by reference, so it must be reset before the test ends, which
    // SetOpener(nullptr) below does.
    TZRNLabel::SetOpener([&](const QString &address) {
        opened.append(address);
        return true;
    });
    TZRNLabel label;
    label.resize(100, 20);
    int clicks = 0;
    QObject::connect(&label, &TZRNLabel::clicked, [&] { ++clicks; });
    // Without an address a click still emits the signal but opens nothing.
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(opened.isEmpty());
    label.SetAddress(QStringLiteral("https://example.org"));
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org")});
    TZRNLabel::SetOpener(nullptr);
    // Setting the address is also what gives the label its hand cursor and underline.
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label.font().underline());
}

// ---- box panel ----

TEST(TZRNGPanel, DocumentMakesATabStopAndSelectionFollowsTheFocus)
{
    QWidget sheet;
    auto *first = new TZRNGPanel(&sheet);
    auto *second = new TZRNGPanel(&sheet);
    auto *edit = new QLineEdit(first);
    first->setGeometry(0, 0, 100, 50);
    second->setGeometry(0, 60, 100, 50);
    // Without a document the panel takes the focus by click alone and is passed over by Tab.
    EXPECT_EQ(first->focusPolicy(), Qt::ClickFocus);
    first->SetDocID(5);
    // A document type without an ID is enough here: the second panel is later reached by
    // Ctrl+Enter and reacts to Enter.
    second->SetDocType(2);
    EXPECT_TRUE(first->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    sheet.show();
    QApplication::setActiveWindow(&sheet);

    // A click focuses the panel, which passes the focus to its child.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(90, 45));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(first->Selected());
    EXPECT_EQ(first->Color(), TZRNCustomGPanel::SelectionColor());

    // Ctrl+Enter in the child goes on to the next box; Enter clicks the box.
    int clicks = 0;
    QObject::connect(second, &TZRNGPanel::clicked, [&] { ++clicks; });
    // The key is sent to the edit inside the first panel, not to the panel itself, so the panel
    // must catch the keys of its child. Losing the focus also takes the selection colour away.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(first->Selected());
    EXPECT_NE(first->Color(), TZRNCustomGPanel::SelectionColor());
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);

    // Clearing the ID removes the last trace of a document, as this panel was given no type, so
    // both the tab stop and the hand cursor go.
    first->SetDocID(0);
    EXPECT_FALSE(first->IsTabStop());
    EXPECT_EQ(first->cursor().shape(), Qt::ArrowCursor);
}

// ---- panel container ----

class TZRNPanelContainerTest : public ::testing::Test
{
protected:
    // 400 high; three panels of minimum 100: 120, 120 and the rest.
    void SetUp() override
    {
        m_container.resize(300, 400);
        for (const char *name : {"twA", "twB", "twC"}) {
            auto *p = new TZRNInnerPanel(&m_container);
            // The names become the ini keys of the panels, such as twA_V, in the settings test.
            p->setObjectName(QString::fromLatin1(name));
            m_panels.append(p);
        }
        m_container.show();
        m_container.AlignPanels();
    }

    // Gives 0 for a closed panel. isVisibleTo looks at the panel's own state relative to the
    // container, so the answer does not depend on whether the container itself is on screen.
    QList<int> heights() const
    {
        QList<int> h;
        for (TZRNInnerPanel *p : m_panels)
            h.append(p->isVisibleTo(&m_container) ? p->height() : 0);
        return h;
    }

    TZRNPanelContainer m_container;
    // Plain pointers: the container is the Qt parent of the panels and deletes them.
    QList<TZRNInnerPanel *> m_panels;
};

TEST_F(TZRNPanelContainerTest, StacksPanelsAndTheLastTakesTheRest)
{
    EXPECT_EQ(heights(), (QList<int>{120, 120, 160}));
    EXPECT_EQ(m_panels[1]->y(), 120);
    // 400 - top - (last minimum - 2 [+ the minimum of each panel between]) + 1
    EXPECT_EQ(m_panels[1]->MaxHeight(), 400 - 120 - 98 + 1);
    EXPECT_EQ(m_panels[0]->MaxHeight(), 400 - 0 - 198 + 1);
    EXPECT_EQ(m_panels[2]->MaxHeight(), 0);
    // The upper panels count with their present heights and the last one with its minimum of 100,
    // so the value moves when a panel is resized.
    EXPECT_EQ(m_container.minimumHeight(), 120 + 120 + 100);
    // The last panel cannot be dragged, having nothing below it to take room from. The others
    // offer the grip close to their bottom edge: 116 of 120 is on it, 60 is not.
    EXPECT_FALSE(m_panels[2]->IsSizingPoint(QPoint(10, m_panels[2]->height() - 3)));
    EXPECT_TRUE(m_panels[0]->IsSizingPoint(QPoint(10, 116)));
    EXPECT_FALSE(m_panels[0]->IsSizingPoint(QPoint(10, 60)));
}

TEST_F(TZRNPanelContainerTest, DraggingDownTakesFromTheFollowingPanelsInOrder)
{
    // The first panel grows by 50. The second can give 20 before it reaches its minimum of 100,
    // and the third gives the other 30, going from 160 to 130. The sum stays at 400.
    m_container.PanelResized(m_panels[0], 170);
    EXPECT_EQ(heights(), (QList<int>{170, 100, 130}));
    m_container.PanelResized(m_panels[0], 150); // smaller: the next one grows
    EXPECT_EQ(heights(), (QList<int>{150, 120, 130}));
}

TEST_F(TZRNPanelContainerTest, DraggingWithTheMouse)
{
    // The press lands 3 pixels above the bottom edge at 120, on the grip. Moving by 50 asks for a
    // height of 170, so the result must equal that of the direct PanelResized call.
    QTest::mousePress(m_panels[0], Qt::LeftButton, {}, QPoint(50, 117));
    QTest::mouseMove(m_panels[0], QPoint(50, 167));
    QTest::mouseRelease(m_panels[0], Qt::LeftButton, {}, QPoint(50, 167));
    EXPECT_EQ(heights(), (QList<int>{170, 100, 130}));
}

TEST_F(TZRNPanelContainerTest, ClosingAndShowingResizeTheContainer)
{
    m_panels[0]->OnCloseQuery = [](QObject *) { return true; };
    // Closing takes the panel's 120 off the container, 400 - 120 = 280, instead of handing the
    // room to the other panels, which keep their heights and move up.
    m_panels[0]->ClosePanel();
    EXPECT_EQ(m_container.height(), 280);
    EXPECT_EQ(heights(), (QList<int>{0, 120, 160}));
    EXPECT_EQ(m_panels[1]->y(), 0);
    m_container.hide();
    // Showing a panel inside a hidden container brings the container back as well and gives it the
    // 120 pixels again.
    m_panels[0]->show();
    EXPECT_TRUE(m_container.isVisible());
    EXPECT_EQ(m_container.height(), 400);
    EXPECT_EQ(heights(), (QList<int>{120, 120, 160}));
}

TEST_F(TZRNPanelContainerTest, SettingsKeepHeightsAndVisibility)
{
    TTestWorkplace wp;
    TIniFile ini(wp.path(QStringLiteral("Data3.ini")));
    const QString section = QStringLiteral("fmList");
    m_panels[1]->setObjectName(QStringLiteral("twGRG"));
    m_container.setObjectName(QStringLiteral("pcMain"));
    // 107 differs from the starting height of 120, so the saved number cannot be mistaken for a
    // default.
    m_container.PanelResized(m_panels[1], 107);
    ASSERT_EQ(m_panels[1]->height(), 107);
    m_container.SaveSettings(ini, section);
    // The keys are the object name plus _H for the height and _V for the visibility; the container
    // stores its own height under its bare name.
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("twGRG_H"), 0), 107);
    EXPECT_TRUE(ini.ReadBool(section, QStringLiteral("twGRG_V"), false));
    EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("pcMain"), 0), 400);

    ini.WriteInteger(section, QStringLiteral("twGRG_H"), 40); // below the minimum
    ini.WriteBool(section, QStringLiteral("twA_V"), false);
    ini.WriteInteger(section, QStringLiteral("pcMain"), 350);
    // The stored 40 is raised to the minimum of 100. With the first panel hidden, the last one
    // gets what remains of the stored container height: 350 - 100 = 250.
    m_container.LoadSettings(ini, section);
    EXPECT_EQ(m_panels[1]->height(), 100);
    EXPECT_FALSE(m_panels[0]->isVisibleTo(&m_container));
    EXPECT_EQ(m_container.height(), 350);
    EXPECT_EQ(m_panels[2]->height(), 250);
}

// ---- status bar ----

TEST(TZRNStatusBar, ImagesSetTheHeightAndPanelsTakeTheirImage)
{
    TZRNStatusBar bar;
    TImageList images(16, 16);
    QPixmap pm(16, 16);
    pm.fill(Qt::darkGreen);
    images.Add(pm);
    bar.SetImages(&images);
    // The images are 16 high and the bar adds 6 pixels around them.
    EXPECT_EQ(bar.height(), 22);
    bar.resize(300, 22);
    // The new panel is filled through the returned reference before the next one is added; later
    // checks go through Panels().
    TZRNStatusPanel &p = bar.AddPanel();
    p.OwnerDraw = true;
    p.Text = QStringLiteral("Готово");
    p.Width = 120;
    bar.AddPanel();
    bar.SetPanelImageIndex(0, 0);
    bar.SetPanelImageIndex(5, 0); // no such panel: ignored
    EXPECT_EQ(bar.Panels()[0].ImageIndex, 0);
    // The last panel runs to the end of the bar: it starts at 120 and gets 300 - 120 = 180 pixels,
    // though no width was set for it.
    EXPECT_EQ(bar.PanelRect(1), QRect(120, 0, 180, 22));
    const QImage shot = bar.grab().toImage();
    // Samples the middle of the image: 1 + 2 pixels lie before it and 8 is half its width, while
    // 11 is half the bar's height. grab() renders the bar without showing it.
    EXPECT_EQ(QColor(shot.pixel(1 + 2 + 8, 11)), QColor(Qt::darkGreen));
    EXPECT_TRUE(bar.property("zrnNoScale").toBool());
}

TEST(TZRNControls, Screenshot)
{
    QWidget form;
    form.resize(480, 300);
    auto *set = new TZRNButtonSet(&form);
    set->setGeometry(4, 4, 150, 200);
    set->SetCaption(QStringLiteral("Листы"));
    for (const char *text : {"Основной лист", "Добавочный лист", "Спецификация"})
        set->AddButton(QString::fromUtf8(text));
    set->SetItemIndex(1);
    auto *container = new TZRNPanelContainer(&form);
    container->setGeometry(164, 4, 300, 250);
    for (const char *caption : {"Декларации", "Товары"}) {
        auto *p = new TZRNInnerPanel(container);
        p->SetCaption(QString::fromUtf8(caption));
    }
    // The panels are laid out once, after all of them have been added.
    container->AlignPanels();
    auto *box = new TZRNCheckBox(&form);
    box->SetCaption(QStringLiteral("Все характеристики"));
    box->SetChecked(true);
    box->setGeometry(4, 212, 150, 17);
    auto *label = new TZRNLabel(&form);
    label->setText(QStringLiteral("www.example.org"));
    label->setGeometry(4, 236, 150, 17);
    auto *bar = new TZRNStatusBar(&form);
    bar->setGeometry(0, 278, 480, 22);
    bar->AddPanel().Text = QStringLiteral("Готово");
    // Checks that the picture could be saved, not what it looks like; the picture is for a person
    // to look at.
    EXPECT_TRUE(
        SaveWidgetScreenshot(&form, ScreenshotFolder(QStringLiteral("screenshots")) + "/controls.png"));
}
