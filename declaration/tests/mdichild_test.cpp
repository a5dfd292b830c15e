// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/mdichild.h"

#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

// Checks how a control's help topic is built from the name of the box panel around it, then drives
// the main declaration sheet and a document window. The sheet tests share a fixture with the
// module's tables in memory and window services that only write down what they are asked to open.
// A sheet test makes its rows with declare and goods, calls open, acts on the controls, and
// compares captions, field values or the call log. The last test covers centring of the left
// panel.
TEST(TMDIChildFormHelp, TopicFromPanelName)
{
    // The outer widget has boxPanel set to false and the inner one to true, so the topic must come
    // from the inner panel's name.
    QWidget sheet;
    sheet.setProperty("boxPanel", false);
    struct Case
    {
        const char *panel;
        int type;
        const char *topic;
    };
    // The topic is the type, an underscore and the box: "ctG02" gives "10_2" (prefix and leading
    // zero dropped), "G31_12" gives "10_31" (the part after the underscore dropped), and "ctB" and
    // "GA" give just the letter.
    for (const Case &c : {Case{"ctG02", 10, "10_2"}, Case{"ctB", 10, "10_B"}, Case{"G31_12", 10, "10_31"},
                          Case{"G54_1", 10, "10_54"}, Case{"GA", 10, "10_A"}}) {
        // Panel and control live on the stack with parents, so they are declared parent first: the
        // child is destroyed before its parent, which would otherwise delete it a second time.
        QWidget panel(&sheet);
        panel.setObjectName(QLatin1String(c.panel));
        panel.setProperty("boxPanel", true);
        QWidget control(&panel);
        EXPECT_EQ(TMDIChildForm::GetHelpTopicName(c.type, &control), QLatin1String(c.topic)) << c.panel;
    }
}

// --- the main sheet over an in-memory declaration ------------------------------------

#include "declaration/tests/modelfixture.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "tests/support/dialoganswers.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

namespace {
// Replaces the opening of a box editor by one line in a list, so that a click can be checked
// without a dialog. The list is borrowed and must outlive the object.
class TRecordingWindowServices : public TDeclWindowServices
{
public:
    QStringList *calls;
    explicit TRecordingWindowServices(QStringList *log) : calls(log) {}
    void OpenBoxEditor(int tag, int docId, const QString &panel) override
    {
        // Box 44 with tag 100 and document 130 is logged as "G44:100:130".
        calls->append(QStringLiteral("%1:%2:%3").arg(panel).arg(tag).arg(docId));
    }
};
} // namespace

class TfmGTDSheet : public TDeclModelTest
{
protected:
    // The base fixture prepares the tables first; the services in force until now are kept for
    // TearDown.
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        m_saved = SetDeclWindowServices(std::make_unique<TRecordingWindowServices>(&calls));
    }
    // Undoes SetUp in reverse order: the earlier services return before the base fixture restores
    // the settings.
    void TearDown() override
    {
        SetDeclWindowServices(std::move(m_saved));
        TDeclModelTest::TearDown();
    }
    // The window is built but not shown, so tests that type into it or grab it call show
    // themselves. The caller owns it, and it goes before TearDown runs.
    std::unique_ptr<TfmGTD> open()
    {
        auto window = std::make_unique<TfmGTD>(nullptr, nullptr);
        window->UpdateControlStates(false, false);
        return window;
    }
    QStringList calls;

private:
    std::unique_ptr<TDeclWindowServices> m_saved;
};

TEST_F(TfmGTDSheet, ShowsTheBoxesOfTheDeclarationAndWritesWhatIsTyped)
{
    declare(10, {{QStringLiteral("G07"), QStringLiteral("10702020")}});
    goods({{QStringLiteral("G312"), QStringLiteral("ТЕЛЕВИЗОРЫ")}});
    auto window = open();
    EXPECT_EQ(window->Panels().size(), 84);
    EXPECT_EQ(window->DocumentName(), QStringLiteral("ДT - основной лист"));
    EXPECT_EQ(window->Panel(QStringLiteral("G44"))->DocID(), 130) << "set by the window, not the resource";
    EXPECT_EQ(window->Panel(QStringLiteral("G18"))->DocID(), 31);
    auto *g07 = window->findChild<TDBEdit *>(QStringLiteral("ctG07"));
    ASSERT_NE(g07, nullptr);
    EXPECT_EQ(g07->text(), QStringLiteral("10702020"));
    auto *g312 = window->findChild<TDBMemo *>(QStringLiteral("ctG312"));
    ASSERT_NE(g312, nullptr);
    EXPECT_EQ(g312->toPlainText(), QStringLiteral("ТЕЛЕВИЗОРЫ"));

    window->show();
    g07->setFocus();
    // With the old text selected, the typed number replaces 10702020 instead of joining it.
    g07->selectAll();
    QTest::keyClicks(g07, QStringLiteral("10702030/170124/0000005"));
    window->PostChanges();
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("G07"))->AsString(),
              QStringLiteral("10702030/170124/0000005"));
    // PostChanges must also finish the edit: the field value alone would look right with the
    // record still unposted.
    EXPECT_FALSE(IsEditState(module.Decl->State()));
}

TEST_F(TfmGTDSheet, TransitTypeTitlesTheSheetAsTransitDeclaration)
{
    // Ties type 31 to condition 7 before the declaration of that type is made and the window
    // built.
    loadConditions({{31, 7}});
    declare(31);
    auto window = open();
    EXPECT_EQ(window->DocumentName(), QStringLiteral("ТД - основной лист"));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("label2"))->text(),
              QStringLiteral("Транзитная декларация"));
    // The window is not shown here, so isVisible would be false for any panel; isVisibleTo tells
    // whether the panel itself is hidden.
    EXPECT_TRUE(window->Panel(QStringLiteral("G27"))->isVisibleTo(window.get()));
}

// The caption names what the next click will do, so it changes after the click, on the button and
// the menu item alike.
TEST_F(TfmGTDSheet, AllFieldsCommandTogglesItsCaptionAndIsOffWhileLocked)
{
    declare(10);
    auto window = open();
    EXPECT_EQ(window->VisibleButton()->Caption(), QStringLiteral("Показать все поля"));
    window->VisibleButtonClick();
    EXPECT_TRUE(window->IsAllFieldsMode());
    EXPECT_EQ(window->VisibleButton()->Caption(), QStringLiteral("Погасить лишние поля"));
    EXPECT_EQ(window->VisibleMenuItem()->Caption(), QStringLiteral("Погасить лишние поля"));

    window->DeclBlockChanged(true);
    EXPECT_FALSE(window->VisibleButton()->Enabled());
    EXPECT_FALSE(window->VisibleMenuItem()->Enabled());
    EXPECT_TRUE(window->findChild<TDBEdit *>(QStringLiteral("ctG07"))->isReadOnly())
        << "the lock makes every box read-only";
    // Calling the handler directly goes past the button, so the mode staying on shows that the
    // handler itself respects the disabled state.
    window->VisibleButtonClick(); // disabled: nothing changes
    EXPECT_TRUE(window->IsAllFieldsMode());
    window->DeclBlockChanged(false);
    EXPECT_FALSE(window->findChild<TDBEdit *>(QStringLiteral("ctG07"))->isReadOnly());
}

TEST_F(TfmGTDSheet, PlacesTakeDigitsOnly)
{
    declare(10);
    goods({});
    auto window = open();
    window->show();
    auto *places = window->findChild<TDBEdit *>(QStringLiteral("ctG311"));
    ASSERT_NE(places, nullptr);
    places->setFocus();
    for (const QChar c : QStringLiteral("3 места")) { // typed as a keyboard sends them, Cyrillic included
        // '3' goes out as Key_0 + 3, the space and the letters as Key_unknown with their character
        // as text. A filter looking only at key codes could miss them.
        QKeyEvent press(QEvent::KeyPress, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown,
                        Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(places, &press);
    }
    EXPECT_EQ(places->text(), QStringLiteral("3"));
}

TEST_F(TfmGTDSheet, BoxPanelClickOpensItsEditorThroughTheServices)
{
    declare(10);
    auto window = open();
    // The signal is emitted by hand, so no mouse position or visible window is needed.
    Q_EMIT window->Panel(QStringLiteral("G44"))->clicked();
    Q_EMIT window->Panel(QStringLiteral("G1"))->clicked(); // tag 0: nothing opens
    Q_EMIT window->Panel(QStringLiteral("G2"))->clicked();
    // Comparing the whole list checks the order too, and that G1 left no entry between the other
    // two.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("G44:100:130"), QStringLiteral("G2:2:0")}));
}

TEST_F(TfmGTDSheet, CopyToAllGoodsNeedsMoreThanOneItem)
{
    declare(10);
    goods({{QStringLiteral("G312"), QStringLiteral("А")}});
    auto window = open();
    auto *g312 = window->findChild<TDBMemo *>(QStringLiteral("ctG312"));
    window->MDIContextPopup(g312);
    EXPECT_FALSE(window->ContextAction(QStringLiteral("MDICopyAll"))->isEnabled());
    EXPECT_TRUE(window->ContextAction(QStringLiteral("MDISelDict"))->isEnabled());
    EXPECT_FALSE(window->ContextAction(QStringLiteral("MDIDeleteRec"))->isEnabled()) << "not a grid";
    // Appended directly because the goods helper sets G32 to 1 each time; the second item needs
    // number 2 under the same ND.
    append(module.Doblist,
           {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")}, {QStringLiteral("G32"), 2}});
    // The popup is run again for the same box so that its actions are worked out with two goods
    // items.
    window->MDIContextPopup(g312);
    EXPECT_TRUE(window->ContextAction(QStringLiteral("MDICopyAll"))->isEnabled());
    EXPECT_TRUE(window->ContextAction(QStringLiteral("MDICopySelected"))->isEnabled());
}

// Under a real X server with DECLDESK_SHOT set: the sheet as a picture, for a look at the layout.
TEST_F(TfmGTDSheet, PictureOfTheSheet)
{
    // The variable is both the switch and the file name; its extension picks the picture format.
    const QString path = qEnvironmentVariable("DECLDESK_SHOT");
    if (path.isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    declare(10, {{QStringLiteral("G07"), QStringLiteral("10702020/170124/0000005")},
                 {QStringLiteral("G022"), QStringLiteral("ООО \"ВОСТОК\", г. Владивосток")},
                 {QStringLiteral("G082"), QStringLiteral("ООО \"ЗАПАД\", г. Москва")}});
    goods({{QStringLiteral("G312"), QStringLiteral("ТЕЛЕВИЗОРЫ ЖК, 32 ДЮЙМА")},
           {QStringLiteral("G33"), QStringLiteral("8528721000")}});
    auto window = open();
    window->resize(1000, 760);
    window->show();
    // Runs the event loop for a while so that layout and painting are done before the grab.
    QTest::qWait(200);
    EXPECT_TRUE(window->grab().save(path));
}

// A document window that allows centring (the customs value and vehicle
// windows): the left panel takes half of what the sheet's width leaves, the
// splitter cannot be dragged while centred, and switching centring off keeps
// the width; the declaration sheets leave it off.
#include "declaration/windows/gtddocument.h"

#include <QtWidgets/QSplitter>

TEST_F(TfmGTDSheet, CentringLeavesTheSheetItsWidthAndHoldsTheSplitter)
{
    TfmGtdDocument window(nullptr, nullptr);
    window.setObjectName(QStringLiteral("fmCentringTest"));
    window.resize(1000, 600);
    window.show();
    // Lets the pending layout events through, so the splitter has its real width before it is
    // measured.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.CenterAction()->isEnabled());
    window.miCenterClick();
    EXPECT_FALSE(window.IsCentred()) << "not offered";
    window.SetCenteringEnabled(true);
    window.miCenterClick();
    ASSERT_TRUE(window.IsCentred());
    // Half of the rest: a splitter 1000 wide with a form width of 800 would leave 100 on the left.
    const int left = (window.LeftSplitter()->width() - window.GetFormWidth()) / 2;
    EXPECT_EQ(window.LeftSplitter()->sizes().value(0), left);
    EXPECT_FALSE(window.LeftSplitterCanResize());
    // Handle 1 lies between the first two panes; Qt keeps handle 0 hidden.
    EXPECT_FALSE(window.LeftSplitter()->handle(1)->isEnabled());
    window.miCenterClick();
    EXPECT_FALSE(window.IsCentred());
    EXPECT_EQ(window.LeftSplitter()->sizes().value(0), left) << "unchecking keeps the width";
    EXPECT_TRUE(window.LeftSplitter()->handle(1)->isEnabled());

    TfmGTD sheet(nullptr, nullptr);
    EXPECT_FALSE(sheet.CenterAction()->isEnabled());
    EXPECT_FALSE(sheet.LeftPanelEx()->isVisibleTo(&sheet));
}
