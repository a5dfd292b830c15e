// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/forms/udform.h"
#include "framework/forms/zrn_themes.h"
#include "framework/core/zrn_hostintf.h"
#include "tests/support/hostservices.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The doubled backslash is one character in the string. SetUp writes both enlargement settings
// under this section.
const QString kOther = QStringLiteral("Настройки\\Прочие");

// A scalable dialog with two controls.
class TScaleDialog : public TDForm
{
public:
    // The object name doubles as the ini section that the tests read back, and 400x300 is the
    // designed size behind the expected numbers: at 125 % it becomes 500x375. Change either and
    // the literals in the tests must follow.
    explicit TScaleDialog(bool scalable = true)
    {
        setObjectName(QStringLiteral("fmScaleTest"));
        SetScalable(scalable);
        auto *layout = new QVBoxLayout(this);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edName"));
        layout->addWidget(edit);
        auto *ok = new QPushButton(QStringLiteral("ОК"), this);
        ok->setObjectName(QStringLiteral("btnOk"));
        layout->addWidget(ok);
        resize(400, 300);
    }
    QLineEdit *edit() const { return findChild<QLineEdit *>(QStringLiteral("edName")); }
};

// The host's configuration with size enlargement, and a theme manager over it.
class TFormFixture : public ::testing::Test
{
protected:
    // Runs before each test body, so a dialog created there already finds the configuration and
    // the theme manager in the host.
    void SetUp() override
    {
        m_config = MakeCom<TFakeConfig>();
        m_config->set(kOther, QStringLiteral("УвеличениеРазмеров1"), QStringLiteral("Да"));
        m_config->set(kOther, QStringLiteral("УвеличениеРазмеров"), QStringLiteral("125 %"));
        m_theme = MakeCom<TZRNThemeManager>(m_config.get());
        m_host.add(m_config.get());
        // The cast picks the IThemeManager base, so the host is given the manager as that
        // interface.
        m_host.add(static_cast<IThemeManager *>(m_theme.get()));
    }

    // Members are destroyed in reverse order: the theme manager and the configuration release
    // their pointers first, and the workplace outlives the host.
    TTestWorkplace m_workplace;
    THostServices m_host;
    ComPtr<TFakeConfig> m_config;
    ComPtr<TZRNThemeManager> m_theme;
};

using TDFormState = TFormFixture;

} // namespace

// The inner block is the first run: its dialog is closed and destroyed before the ini is read, so
// the second dialog can only know the placement from what was stored.
TEST_F(TDFormState, RemembersPlacementAndScalingAcrossTwoRuns)
{
    {
        TScaleDialog dialog;
        dialog.show();
        EXPECT_EQ(dialog.ScalePercent(), 125);
        ASSERT_NE(dialog.ScalingAction(), nullptr);
        EXPECT_EQ(dialog.ScalingAction()->text(), QStringLiteral("Масштабирование"));
        EXPECT_TRUE(dialog.ScalingAction()->isChecked());
        EXPECT_EQ(dialog.SystemMenu()->actions().first(), dialog.ScalingAction());
        EXPECT_TRUE(dialog.SystemMenu()->actions().at(1)->isSeparator());
        // The designed 400x300 at 125 %: 400 * 1.25 = 500 and 300 * 1.25 = 375.
        EXPECT_EQ(dialog.size(), QSize(500, 375));
        dialog.move(40, 30);
        dialog.resize(520, 400);
        dialog.ScalingAction()->trigger(); // the user switches scaling off
        EXPECT_FALSE(dialog.ScalingSwitch());
        EXPECT_EQ(dialog.ScalePercent(), 100);
        // Switching off divides the current size, not the designed one: 520 / 1.25 = 416 and 400 /
        // 1.25 = 320.
        EXPECT_EQ(dialog.size(), QSize(416, 320));
        dialog.close();
    }
    TData3Ini ini;
    EXPECT_EQ(ini.ReadString(QStringLiteral("fmScaleTest"), QStringLiteral("WINIDOW_SCALE"), QString()),
              QStringLiteral("0"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("fmScaleTest"), QStringLiteral("Form_Width"), 0), 416);

    TScaleDialog again;
    again.show();
    EXPECT_FALSE(again.ScalingSwitch());
    EXPECT_FALSE(again.ScalingAction()->isChecked());
    EXPECT_EQ(again.ScalePercent(), 100);
    EXPECT_EQ(again.pos(), QPoint(40, 30));
    EXPECT_EQ(again.size(), QSize(416, 320));
    // The command takes the same path as the menu item. The size read back grows again: 416 * 1.25
    // = 520 and 320 * 1.25 = 400.
    again.SystemCommand(TDForm::ScalingCommand);
    EXPECT_EQ(again.ScalePercent(), 125);
    EXPECT_EQ(again.size(), QSize(520, 400));
    again.close();
    // Switched on again: the key is gone, which reads back as on.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("fmScaleTest"), QStringLiteral("WINIDOW_SCALE")));
}

TEST_F(TDFormState, SwitchingOffAndOnReturnsExactlyToTheThemeSize)
{
    TScaleDialog dialog;
    // Neither side scales to a whole number (333 * 1.25 = 416.25, 211 * 1.25 = 263.75), so a
    // rounding error that added up over the switches would show.
    dialog.resize(333, 211);
    dialog.show();
    const QSize themed = dialog.size();
    const QFont themedFont = dialog.font();
    // Each pass switches off and on again, so after six commands the dialog is back at its theme
    // scale.
    for (int i = 0; i < 3; ++i) {
        dialog.SystemCommand(TDForm::ScalingCommand);
        dialog.SystemCommand(TDForm::ScalingCommand);
    }
    EXPECT_EQ(dialog.size(), themed);
    EXPECT_EQ(dialog.font(), themedFont);
    // The half point must survive, so the font has to be scaled in fractional points.
    EXPECT_DOUBLE_EQ(dialog.font().pointSizeF(), 12.5); // the resource's 10 pt at 125 %
}

TEST_F(TDFormState, ClosingWhileScaledStoresTheDesignedSize)
{
    TScaleDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(500, 375));
    // The size has to be stored unscaled. If 500 were written, the next run would scale it once
    // more to 625.
    dialog.close();
    TData3Ini ini;
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("fmScaleTest"), QStringLiteral("Form_Width"), 0), 400);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("fmScaleTest"), QStringLiteral("Form_Height"), 0), 300);
    EXPECT_EQ(dialog.ScalePercent(), 125); // hidden, still at its theme scale
}

// The dialog is still visible when the block ends and nobody calls close, so the destructor has to
// do the saving.
TEST_F(TDFormState, StateSavedOnDestructionWhenNeverHidden)
{
    {
        TScaleDialog dialog;
        dialog.show();
        dialog.move(12, 34);
    }
    TData3Ini ini;
    // The default of -1 keeps a missing key from passing for a stored position.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("fmScaleTest"), QStringLiteral("Form_Left"), -1), 12);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("fmScaleTest"), QStringLiteral("Form_Width"), 0), 400);
}

TEST_F(TDFormState, NotScalableNeverGetsTheItemAndIgnoresTheTheme)
{
    // The fixture's host still offers 125 %; only the flag passed here keeps the dialog at its
    // designed size and without a system menu.
    TScaleDialog dialog(false);
    dialog.show();
    EXPECT_EQ(dialog.SystemMenu(), nullptr);
    EXPECT_EQ(dialog.ScalePercent(), 100);
    EXPECT_EQ(dialog.size(), QSize(400, 300));
}

TEST_F(TDFormState, WithoutThemeManagerNoItemAndNoScale)
{
    // Must be constructed before the dialog: the test relies on this second host answering in
    // place of the fixture's.
    THostServices bare; // answers nothing
    TScaleDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.ScalingAction(), nullptr);
    EXPECT_EQ(dialog.ScalePercent(), 100);
}

TEST_F(TDFormState, DialogClosedMinimizedOpensNormal)
{
    {
        TScaleDialog dialog;
        dialog.show();
        dialog.setWindowState(Qt::WindowMinimized);
        dialog.close();
    }
    TScaleDialog again;
    again.show();
    // Only the minimized bit is tested, so other window states would not fail this.
    EXPECT_FALSE(again.windowState() & Qt::WindowMinimized);
}

// A form scaled inside a window whose updates were off kept them off after
// the window turned its own on again.
TEST(TZRNCustomFormScale, LeavesTheUpdatesOfTheWindowItSitsInToThatWindow)
{
    QWidget window;
    auto *form = new TZRNCustomForm;
    // Qt::Widget makes the form a true child. A top-level window would not follow the update state
    // of its parent.
    form->setParent(&window, Qt::Widget);
    window.setUpdatesEnabled(false);
    // Scaling may hold back painting for a while, but it must not leave the form marked as
    // switched off by itself: Qt skips such children when the window turns its updates on again.
    form->SetScalePercent(125);
    EXPECT_FALSE(form->updatesEnabled());
    window.setUpdatesEnabled(true);
    EXPECT_TRUE(form->updatesEnabled());

    form->setUpdatesEnabled(false); // its own choice stays
    form->SetScalePercent(100);
    EXPECT_FALSE(form->updatesEnabled());
}

TEST(TDFormKeys, EscapeClosesAModalDialog)
{
    TTestWorkplace workplace;
    TScaleDialog dialog(false);
    // Starts at a value that differs from Rejected, so the result checked below must come from
    // exec.
    int result = -1;
    RunInEventLoop([&] {
        // exec blocks, so the key press is queued first and delivered from inside the dialog's own
        // event loop.
        QTimer::singleShot(0, [&] { QTest::keyClick(dialog.edit(), Qt::Key_Escape); });
        result = dialog.exec();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(TDFormKeys, EscapeHidesAModelessDialogAndModifiedEscapeDoesNot)
{
    TTestWorkplace workplace;
    TScaleDialog dialog(false);
    dialog.show();
    dialog.edit()->setFocus();
    // The modified key goes first, while the dialog is still visible; after a plain Escape there
    // would be nothing left to check.
    QTest::keyClick(dialog.edit(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.edit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(TDFormResource, LoadsTheDesignedFontAndKeyPreview)
{
    TTestWorkplace workplace;
    // Constructing the form is enough to load its resource; nothing else is called before the
    // properties are checked.
    TDForm form;
    EXPECT_EQ(form.objectName(), QStringLiteral("DForm"));
    EXPECT_EQ(form.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pointSize(), 10);
    EXPECT_TRUE(form.KeyPreview());
    EXPECT_TRUE(form.SavePosition());
    EXPECT_FALSE(form.LoadFormResource(QStringLiteral("NoSuchForm")));
}

// Regression: the form loader opened the system's designer plugins, which
// brought Qt WebEngine and Qt Quick into the program with the first form.
TEST(TDFormResource, LeavesTheSystemsDesignerPluginsAlone)
{
    TTestWorkplace workplace;
    TDForm first;
    TDForm second;
    // Linux lists here each file mapped into the process, so a plugin that was merely loaded shows
    // up too. The list covers the whole process, including whatever earlier tests brought in.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libQt6WebEngineCore"));
    // The trailing dot limits the match to the Quick library itself; a name such as
    // libQt6QuickWidgets does not count.
    EXPECT_FALSE(mapped.contains("libQt6Quick."));
    EXPECT_EQ(second.font().family(), QStringLiteral("Tahoma")) << "the second form is read as the first";
}

namespace {

// Both calls go into one list, so a test can check their order as well as their arguments.
class THelpRecorder : public TInterfacedObject<IZRNHelp>
{
public:
    HRESULT SetHelpFile(const QString &fileName) override
    {
        calls.append(fileName);
        return S_OK;
    }
    HRESULT ShowHelp(int command, int data, quintptr owner) override
    {
        // The owner handle differs from run to run, so only whether there was one is recorded, as
        // 1 or 0.
        calls.append(QStringLiteral("%1:%2:%3").arg(command).arg(data).arg(owner != 0));
        return S_OK;
    }
    QStringList calls;
};

class THelpDialog : public TScaleDialog
{
public:
    THelpDialog() : TScaleDialog(false) {}
    // Returning true is what tells the form that it has a help context; the three values then
    // reach the recorder.
    bool GetHelpContext(QString &file, int &command, int &data) override
    {
        file = QStringLiteral("decl.chm");
        command = 15;
        data = 2301;
        return true;
    }
};

} // namespace

TEST(TZRNCustomFormHelp, F1AsksTheHostsHelpForTheFormsContext)
{
    TTestWorkplace workplace;
    THostServices host;
    auto help = MakeCom<THelpRecorder>();
    THelpDialog dialog;
    dialog.show();
    // Without a help service the key must pass quietly and leave nothing to be replayed later.
    QTest::keyClick(dialog.edit(), Qt::Key_F1); // no help service yet
    EXPECT_TRUE(help->calls.isEmpty());
    host.add(help.get());
    QTest::keyClick(dialog.edit(), Qt::Key_F1);
    // The help file has to be set before the command is sent, and the command arrives with an
    // owner window.
    EXPECT_EQ(help->calls, QStringList({QStringLiteral("decl.chm"), QStringLiteral("15:2301:1")}));
    TScaleDialog plain(false);
    EXPECT_FALSE(plain.ShowContextHelp());
}
