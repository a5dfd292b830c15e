// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/settingsdialog.h"

#include "framework/controls/btchkbox.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/core/data3ini.h"
#include "framework/windows/dockpanel.h"
#include "framework/windows/zrn_windowintf.h"
#include "services/config/namevaluelist.h"
#include "services/config/neighbourservices.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/python/pybridge.h"
#include "services/tools/zrn_image.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPalette>
#include <QtTest/QTest>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Looks the key up by name in the loaded program settings. Keys are UTF-8 literals because many
// are Cyrillic. The text alone does not tell whether a line exists, so tests that care about a
// removed line ask IndexOfName instead.
QString setting(const char *key)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(key));
}

// Changes the settings list in memory. A dialog fills its controls from that list when it is
// built, so a value meant to show in a control must be set before open().
void setSetting(const char *key, const QString &value)
{
    SetListValue(ProgramSettings(), QString::fromUtf8(key), value);
}

// The customs offices and box-44 document kinds of the neighbouring
// subsystems, recording what the dialog asked.
struct TFakeNeighbours
{
    // Each Set...Routine call returns the routine installed before, which is kept for the
    // destructor. The lambdas capture this, so the object must stay at its address for as long as
    // they are installed.
    TFakeNeighbours()
    {
        oldName =
            SetCustomsOfficeNameRoutine([this](const QString &code, const QString &def, const QDate &date) {
                // Recorded before the code is judged, so an empty lookedUp proves that the dialog
                // asked for nothing at all, not even for an unknown code.
                lookedUp.append(code);
                lastDate = date;
                // One code is known. Any other code gives back the caller's default, which is how
                // the dialog gets to see a post that is not in the reference: 99999999 returns def
                // unchanged.
                return code == u"10130010" ? QStringLiteral("т/п Тестовый") : def;
            });
        oldKtam = SetSelectKtamRoutine([this](const QString &caption, const QString &current,
                                              const QDate &date, QString *code, QString *name) {
            lastCaption = caption;
            lastCurrent = current;
            lastDate = date;
            *code = QStringLiteral("10005020");
            *name = QStringLiteral("т/п Выбранный");
            return true;
        });
        // codes works both ways: it comes in with the codes to be ticked, which are kept in
        // lastChecked, and leaves with the new choice. Saving it must precede the assignment, or
        // the incoming value is lost.
        oldG44 = SetLoadG44SignInfoRoutine([this](QString &codes, const QString &prefix) {
            lastPrefix = prefix;
            lastChecked = codes;
            codes = QStringLiteral("04021, 04031");
            return true;
        });
    }
    // The routines are global to the process, so the previous ones go back before this object
    // dies. Otherwise later tests would call lambdas holding a dangling this.
    ~TFakeNeighbours()
    {
        SetCustomsOfficeNameRoutine(oldName);
        SetSelectKtamRoutine(oldKtam);
        SetLoadG44SignInfoRoutine(oldG44);
    }

    TCustomsOfficeName oldName;
    TSelectKtam oldKtam;
    TLoadG44SignInfo oldG44;
    QStringList lookedUp;
    QDate lastDate;
    QString lastCaption, lastCurrent, lastPrefix, lastChecked;
};

// A module section with two pages; page 0 gives a window, page 1 fails.
class TFakeWindow : public TInterfacedObject<IZRNWindow, IWindowContext>
{
public:
    HRESULT SetParentWindow(quintptr) override { return S_OK; }
    HRESULT ShowWindow() override { return S_OK; }
    HRESULT HideWindow() override { return S_OK; }
    HRESULT FitToParent() override { return S_OK; }
    // Fails with a zero handle, so there is no native window behind the fake. The docking checks
    // therefore rest on DockedWindow() and on the context passed to SetContext.
    HRESULT GetHandle(quintptr *handle) override
    {
        *handle = 0;
        return E_FAIL;
    }
    HRESULT GetListener(IZRNAction **listener) override
    {
        *listener = nullptr;
        return S_OK;
    }
    HRESULT SetListener(IZRNAction *) override { return S_OK; }
    // Keeps the bare pointer without AddRef, since the tests do no more than compare it. A null
    // context is stored too and shows that the window was undocked.
    HRESULT SetContext(IUnknown *context) override
    {
        host = context;
        return S_OK;
    }
    // Not owned; it must not be dereferenced once the dialog is gone.
    IUnknown *host = nullptr;
};

// Page provider without a factory interface, so its window has to come through GetWindow. A null
// window turns it into a page that fails.
class TFakePage : public TInterfacedObject<IZRNSettingsPage>
{
public:
    explicit TFakePage(IZRNWindow *window) : m_window(window) {}
    // On success the caller receives a reference of its own, hence the AddRef; m_window keeps
    // another. With no window the out parameter is left untouched and the result alone tells of
    // the failure.
    HRESULT GetWindow(IZRNWindow **window) override
    {
        if (!m_window)
            return E_FAIL;
        *window = m_window.get();
        (*window)->AddRef();
        return S_OK;
    }

private:
    ComPtr<IZRNWindow> m_window;
};

// A page that makes its window for the manager it is given.
class TFakeFactoryPage : public TInterfacedObject<IZRNSettingsPage, IZRNSettingsPageFactory>
{
public:
    explicit TFakeFactoryPage(IZRNWindow *window) : m_window(window) {}
    HRESULT GetWindow(IZRNWindow **) override { return E_FAIL; } // the factory comes first
    // Notes which manager asked, so a test can compare it with the dialog's dock panel, then hands
    // out the one prepared window with an added reference for the caller.
    HRESULT CreatePage(IZRNWindowManager *manager, IZRNWindow **window) override
    {
        createdFor = manager;
        *window = m_window.get();
        (*window)->AddRef();
        return S_OK;
    }
    // Borrowed pointer, null until CreatePage has run.
    IZRNWindowManager *createdFor = nullptr;

private:
    ComPtr<IZRNWindow> m_window;
};

// Section 0 "Почта" with a picture and two pages (page 0 gives a window, page
// 1 fails); section 1 "Модуль" without a picture, its one page a factory.
class TFakePages : public TInterfacedObject<IZRNConfigPages>
{
public:
    int GetSectionCount() override { return 2; }
    // Page names come as one text split by CR LF, so "SMTP\r\nПрочее" makes two tabs. The image is
    // nulled first, which leaves section 1 without a picture; Detach passes the reference of
    // section 0's picture to the caller. An index other than 0 or 1 clears both texts and fails.
    HRESULT GetSection(int index, QString *name, IUnknown **image, QString *pages) override
    {
        *image = nullptr;
        if (index == 0) {
            *name = QStringLiteral("Почта");
            *pages = QStringLiteral("SMTP\r\nПрочее");
            *image = picture.As<IUnknown>().Detach();
            return S_OK;
        }
        if (index == 1) {
            *name = QStringLiteral("Модуль");
            *pages = QStringLiteral("Окно");
            return S_OK;
        }
        name->clear();
        pages->clear();
        return E_FAIL;
    }
    // Logs each request, then succeeds even for the bad page: the failure of page 1 in section 0
    // comes later, from GetWindow on a provider built with a null window. Section 0 gets a new
    // provider at each call, section 1 shares one factory.
    HRESULT GetPageProvider(int sectionIndex, int pageIndex, IZRNSettingsPage **page) override
    {
        calls.append(qMakePair(sectionIndex, pageIndex));
        ComPtr<IZRNSettingsPage> p;
        if (sectionIndex == 1)
            p = factory.As<IZRNSettingsPage>();
        else
            p = MakeCom<TFakePage>(pageIndex == 0 ? static_cast<IZRNWindow *>(window.get()) : nullptr);
        *page = p.Detach();
        return S_OK;
    }
    ComPtr<TFakeWindow> window = MakeCom<TFakeWindow>();
    ComPtr<TFakeWindow> factoryWindow = MakeCom<TFakeWindow>();
    // Must stay declared after factoryWindow, because members are initialised in declaration order
    // and this one takes its pointer.
    ComPtr<TFakeFactoryPage> factory = MakeCom<TFakeFactoryPage>(factoryWindow.get());
    ComPtr<TZRNImage> picture = TZRNImage::CreateFromResource(QStringLiteral("PNG_NETWORK"));
    // Section and page of each request in order, with sections counted from the first module
    // section and not from the first section of the dialog.
    QList<QPair<int, int>> calls;
};

class TfmSystemTest : public ::testing::Test
{
protected:
    // The settings are global, so what an earlier test left in memory is dropped before loading
    // afresh. Tests can then rely on defaults for the keys they do not set.
    void SetUp() override
    {
        FreeProgramSettings();
        LoadProgramSettings(true);
    }
    // The dialog goes first, while the settings it works on are still loaded.
    void TearDown() override
    {
        m_dialog.reset();
        FreeProgramSettings();
    }
    // The index packs section and tab as section * 100 + tab: 307 is section 3, tab 7, and 600 is
    // the first tab of section 6. With a caption the section is found by name and the index gives
    // the tab; -1 asks for the remembered section. A former dialog is destroyed after the new one
    // is built, so a reference from an earlier call is then dead.
    TfmSystem &open(int index, const QString &caption = QString(), IZRNConfigPages *pages = nullptr)
    {
        m_dialog = std::make_unique<TfmSystem>(nullptr, caption, index, pages);
        return *m_dialog;
    }
    // Pressed in a control of the dialog, as the user does.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                  const char *control = "РабочийКаталог")
    {
        // The control is found by its object name and must exist in the dialog, since the key is
        // sent straight to it.
        QTest::keyClick(m_dialog->Control(QString::fromUtf8(control)), key, mods);
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_answers;
    TFakeNeighbours m_neighbours;
    // Declared last so that it is destroyed before the fakes and the workplace, should TearDown
    // not have released it already.
    std::unique_ptr<TfmSystem> m_dialog;
};

// 307 asks for tab 7 of section 3, which has fewer than eight tabs, so the last one opens instead.
// The section part is not affected by the clamping.
TEST_F(TfmSystemTest, OpensAtSectionAndClampedTabOfTheIndex)
{
    TfmSystem &d = open(307);
    EXPECT_EQ(d.SectionIndex(), 3);
    EXPECT_EQ(d.CurrentCaption(), QStringLiteral("Расчеты"));
    ASSERT_TRUE(d.InnerPages());
    EXPECT_EQ(d.TabIndex(), d.InnerPages()->count() - 1);
    EXPECT_EQ(d.InnerPages()->currentIndex(), d.TabIndex());
    EXPECT_LT(d.InnerPages()->count(), 8) << "tab 7 must be clamped";
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Настройки программы"));
}

TEST_F(TfmSystemTest, OpensByCaptionAndRemembersTheLastSection)
{
    TfmSystem &d = open(-1);
    EXPECT_EQ(d.SectionIndex(), 0) << "first run";
    // Section 4 differs from the first-run section 0, so the reopened dialog cannot pass by simply
    // starting at the default.
    d.SelectSection(4);
    d.accept();
    m_dialog.reset();

    EXPECT_EQ(open(-1).SectionIndex(), 4);
    // The caption wins over the index: taken alone, 1 would mean section 0, tab 1, but with
    // "Печать" it means section 4, tab 1. An unknown caption selects nothing rather than falling
    // back to section 0.
    EXPECT_EQ(open(1, QStringLiteral("Печать")).SectionIndex(), 4);
    EXPECT_EQ(m_dialog->TabIndex(), 1);
    EXPECT_EQ(open(0, QStringLiteral("Нет такого")).SectionIndex(), -1) << "no section selected";
}

TEST_F(TfmSystemTest, SectionKeysClampAndCtrlTabWalksTheInnerTabs)
{
    TfmSystem &d = open(0);
    pressKey(Qt::Key_PageUp);
    EXPECT_EQ(d.SectionIndex(), 0);
    // Ten presses are more than the six built-in sections, so the last ones must stop at the end
    // without wrapping round.
    for (int i = 0; i < 10; ++i)
        pressKey(Qt::Key_PageDown);
    EXPECT_EQ(d.SectionIndex(), d.SectionCount() - 1);
    EXPECT_EQ(d.SectionCount(), TfmSystem::BuiltInSections);
    d.SelectSection(-5);
    EXPECT_EQ(d.SectionIndex(), 0);

    d.SelectSection(4);
    // The directions are the reverse of the usual ones: with Shift the tab goes forward, without
    // it back. A further Ctrl+Tab at tab 0 stays there.
    pressKey(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d.TabIndex(), 1) << "Ctrl+Shift+Tab selects the next tab";
    pressKey(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.TabIndex(), 0);
    pressKey(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.TabIndex(), 0);
    // Qt may report Shift+Tab as Key_Backtab instead of Key_Tab with the Shift modifier, so both
    // forms have to move to the next tab.
    pressKey(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(d.TabIndex(), 1);
    // The event carries section and tab as separate numbers. sendEvent delivers it before
    // returning, so the result can be checked at once.
    TSelectSectionEvent message(2, 1);
    QCoreApplication::sendEvent(&d, &message);
    EXPECT_EQ(d.SectionIndex(), 2);
    EXPECT_EQ(d.TabIndex(), 1);
}

TEST_F(TfmSystemTest, ModuleSectionsGetTabsAndDockTheirPageWindows)
{
    auto pages = MakeCom<TFakePages>();
    TfmSystem &d = open(600, QString(), pages.get());
    ASSERT_EQ(d.SectionCount(), TfmSystem::BuiltInSections + 2);
    EXPECT_EQ(d.CurrentCaption(), QStringLiteral("Почта"));
    ASSERT_EQ(d.ModuleTabs()->count(), 2);
    EXPECT_EQ(d.ModuleTabs()->tabText(1), QStringLiteral("Прочее"));
    // Held as the interface pointer on purpose. An object with several COM interfaces can have
    // several IUnknown addresses, so the host comparison has to go through the same interface the
    // window was given.
    IZRNWindowManager *dock = d.DockPanel();
    EXPECT_EQ(d.DockPanel()->DockedWindow(), static_cast<IZRNWindow *>(pages->window.get()));
    EXPECT_EQ(pages->window->host, static_cast<IUnknown *>(dock));

    // Tab 9 is clamped to 1, whose provider returns E_FAIL from GetWindow. The old window must
    // still be let go, so the panel ends up empty rather than showing the page of another tab.
    d.SelectTab(9); // clamped to the failing page: nothing docked
    EXPECT_EQ(d.TabIndex(), 1);
    EXPECT_EQ(d.DockPanel()->DockedWindow(), nullptr);
    EXPECT_EQ(pages->window->host, nullptr) << "undocked";
    EXPECT_EQ(pages->calls.last(), qMakePair(0, 1));

    pressKey(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d.TabIndex(), 1) << "Ctrl+Tab does nothing in a module section";

    // Section 7 is the second module section, 6 + 1. Its page offers a factory, which is used
    // instead of GetWindow and receives the dialog's own dock panel as the manager.
    d.SelectSection(7);
    EXPECT_EQ(pages->factory->createdFor, dock);
    EXPECT_EQ(d.DockPanel()->DockedWindow(), static_cast<IZRNWindow *>(pages->factoryWindow.get()));

    // The registered picture at its own size; MURV without one.
    const auto buttons = d.findChild<QWidget *>(QStringLiteral("Разделы"))->findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), d.SectionCount());
    for (QToolButton *b : buttons)
        EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
    // Button 6 belongs to "Почта", the section with a registered picture. An icon size of 24 x 24
    // and an equal centre pixel show that this picture is used and not scaled.
    EXPECT_EQ(buttons[6]->icon().availableSizes().value(0), QSize(24, 24));
    EXPECT_EQ(buttons[6]->icon().pixmap(24, 24).toImage().pixel(12, 12),
              pages->picture->Image().convertToFormat(QImage::Format_ARGB32).pixel(12, 12));
}

TEST_F(TfmSystemTest, ControlsFollowTheReadingRulesAndWriteBack)
{
    setSetting("HideCalculator", QStringLiteral("Да"));
    setSetting("XML_Контейнер", QString()); // on unless "Нет"
    setSetting("ВыгружатьВОбщих2", QStringLiteral("Нет"));
    setSetting("ОсноваСборовПП724", QStringLiteral("3"));
    // 7 lies past the end of the list, so the combo shows its last item, index 3. Writing back
    // then stores the clamped "3" and not the old "7".
    setSetting("МеханизмExcel", QStringLiteral("7"));
    // A text not found in the list selects item 3 for this key, and the write replaces the unknown
    // text with that item's text.
    setSetting("Выгрузка_ДОСТАВКА", QStringLiteral("неизвестно"));
    setSetting("КоэффициентЛС", QString());
    setSetting("ПервыйЗапуск2", QStringLiteral("Да"));
    TfmSystem &d = open(0);
    EXPECT_TRUE(d.Flag(QStringLiteral("HideCalculator"))->Checked());
    EXPECT_FALSE(d.Flag(QStringLiteral("ВыгружатьВОбщих2"))->Checked());
    // This flag is stored as a number: "3" reads as ticked, and unticking writes "0".
    // IdentificationMeansUnloadMethod is numeric as well, but there 2 means ticked and 1 unticked.
    EXPECT_TRUE(d.Flag(QStringLiteral("ОсноваСборовПП724"))->Checked());
    EXPECT_TRUE(d.Flag(QStringLiteral("IdentificationMeansUnloadMethod"))->Checked()) << "default 2";
    EXPECT_EQ(d.Combo(QStringLiteral("МеханизмExcel"))->currentIndex(), 3);
    EXPECT_EQ(d.Combo(QStringLiteral("Выгрузка_ДОСТАВКА"))->currentIndex(), 3);
    EXPECT_EQ(d.Combo(QStringLiteral("Выгрузка_Вывоз_ГТД"))->currentIndex(), 1);
    EXPECT_EQ(qobject_cast<QSpinBox *>(d.Control(QStringLiteral("ПениКоличествоДней")))->value(), 360);
    EXPECT_EQ(d.Edit(QStringLiteral("ПлатежиМРОТ"))->text(), QStringLiteral("100"));
    EXPECT_TRUE(ProgramSettingsLoaded());

    d.Flag(QStringLiteral("HideCalculator"))->SetChecked(false);
    d.Flag(QStringLiteral("IdentificationMeansUnloadMethod"))->SetChecked(false);
    d.Flag(QStringLiteral("ОсноваСборовПП724"))->SetChecked(false);
    // The spaces around the text are there to be trimmed on writing; the stored value is "т/п".
    d.Edit(QStringLiteral("ДекларантМестоТаможенногоОформления"))->setText(QStringLiteral("  т/п  "));
    d.Edit(QStringLiteral("СПДепозит"))->setText(QString());
    // Writes the controls to the settings without closing the dialog, so both can be checked
    // afterwards.
    d.ApplyControls();
    EXPECT_EQ(setting("HideCalculator"), QStringLiteral("Нет"));
    // without Python the XML keys stay as they are
    EXPECT_EQ(setting("XML_Контейнер"), PythonAvailable() ? QStringLiteral("Да") : QString());
    EXPECT_EQ(setting("IdentificationMeansUnloadMethod"), QStringLiteral("1"));
    EXPECT_EQ(setting("ОсноваСборовПП724"), QStringLiteral("0"));
    EXPECT_EQ(setting("МеханизмExcel"), QStringLiteral("3"));
    EXPECT_EQ(setting("Выгрузка_ДОСТАВКА"), DeliveryUnloadFormats().value(3));
    EXPECT_EQ(setting("ДекларантМестоТаможенногоОформления"), QStringLiteral("т/п"));
    EXPECT_GE(IndexOfName(ProgramSettings(), QStringLiteral("СПДепозит")), 0) << "a text keeps its line";
    // Unlike an emptied text field, whose line stays with an empty value, this key loses its line
    // altogether. An empty setting() would not show the difference.
    EXPECT_LT(IndexOfName(ProgramSettings(), QStringLiteral("КоэффициентЛС")), 0);
    EXPECT_EQ(setting("ДекларантПрефикс"), QStringLiteral("2"));
    // Writing the controls turns the first-run mark off, although it was loaded as "Да".
    EXPECT_EQ(setting("ПервыйЗапуск2"), QStringLiteral("Нет"));
    EXPECT_EQ(setting("ПорядокПечатиДТСРазн"), QStringLiteral("Да"));
}

TEST_F(TfmSystemTest, FolderFieldsBecomeTheProgramsFolders)
{
    const QString work = m_wp.path(QStringLiteral("work"));
    const QString temp = m_wp.path(QStringLiteral("temp"));
    ASSERT_TRUE(QDir().mkpath(work) && QDir().mkpath(temp));
    // ApplyControls changes the current directory of the whole process, so it is noted here and
    // put back at the end for the tests that follow.
    const QString before = QDir::currentPath();
    TfmSystem &d = open(0);
    d.Edit(QStringLiteral("РабочийКаталог"))->setText(work);
    // The added slash must be gone when the folder is read back, as the next checks compare with
    // the plain path.
    d.Edit(QStringLiteral("ВременныйКаталог"))->setText(temp + u'/');
    d.ApplyControls();
    EXPECT_EQ(SettingsWorkDirectory(), work);
    EXPECT_EQ(SettingsTempDirectory(), temp);
    // Compared with the canonical path because currentPath() may have symbolic links resolved, for
    // example when the temporary folder is itself reached through a link.
    EXPECT_EQ(QDir::currentPath(), QDir(work).canonicalPath());

    d.Edit(QStringLiteral("РабочийКаталог"))->setText(m_wp.path(QStringLiteral("missing")));
    d.ApplyControls();
    EXPECT_TRUE(SettingsWorkDirectory() == QDir::homePath() ||
                SettingsWorkDirectory() ==
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        << "as the load falls back: the user's folder, never the program's";
    QDir::setCurrent(before);
}

// Every check box flipped, written back and read again by a new dialog shows
// the flipped state: no control is left out of either direction.
TEST_F(TfmSystemTest, EveryCheckBoxIsWrittenBackAndReadAgain)
{
    const QStringList fixed = {QStringLiteral("Все"), QStringLiteral("XML_невыгружатьDBF"),
                               QStringLiteral("ПорядокПечатиДТСРазн")}; // derived or always ticked
    const QStringList xml = {QStringLiteral("XML_Контейнер"), QStringLiteral("XML_НеПерезаписывать"),
                             QStringLiteral("XML_НеФильтроватьПрефиксы"),
                             QStringLiteral("UnloadOptionalNumericElements")};
    QMap<QString, bool> flipped;
    {
        TfmSystem &d = open(0);
        const auto boxes = d.findChildren<TBitCheckBox *>();
        for (TBitCheckBox *box : boxes) {
            // Boxes whose state is not free to change are left out, and without Python so are the
            // XML ones, whose keys are then not written.
            if (fixed.contains(box->objectName()) || (!PythonAvailable() && xml.contains(box->objectName())))
                continue;
            box->SetChecked(!box->Checked());
            flipped.insert(box->objectName(), box->Checked());
        }
        // Guards against an empty pass: if the search found few boxes or none, the loop below
        // would compare next to nothing and still succeed.
        ASSERT_GT(flipped.size(), 150);
        d.accept();
        // Released here so that the second dialog has to take its states from the settings; d and
        // the box pointers end with this block.
        m_dialog.reset();
    }
    TfmSystem &d = open(0);
    for (auto it = flipped.cbegin(); it != flipped.cend(); ++it)
        EXPECT_EQ(d.Flag(it.key())->Checked(), it.value()) << it.key().toStdString();
}

TEST_F(TfmSystemTest, WithoutPythonTheXmlTabIsAbsent)
{
    // Whether the interpreter runs is a state of the process, so this test depends on no earlier
    // test in the same run having started it.
    if (PythonAvailable())
        GTEST_SKIP() << "Python runs in this process";
    // Section 1 is the one with the XML tab. Without it the tabs move up by one, so "Параметры"
    // stands at 0, and writing must not create the XML keys either.
    TfmSystem &d = open(100);
    for (int i = 0; i < d.InnerPages()->count(); ++i)
        EXPECT_NE(d.InnerPages()->tabText(i), QStringLiteral("XML"));
    EXPECT_EQ(d.InnerPages()->tabText(0), QStringLiteral("Параметры"));
    d.ApplyControls();
    EXPECT_LT(IndexOfName(ProgramSettings(), QStringLiteral("XML_невыгружатьDBF")), 0);
    EXPECT_LT(IndexOfName(ProgramSettings(), QStringLiteral("XML_ИмяФайла")), 0);
}

// The combo texts reach the script functions as arguments: a quote in them
// is plain text, not code.
TEST_F(TfmSystemTest, WithPythonTheXmlTabLoadsAndWritesThroughTheScripts)
{
    // The engine is started from the folder named by this variable, so the test needs it to be set
    // in the environment.
    const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
    StartScripts({false, m_wp.path(QStringLiteral("no-plugins")), 0, false, {}});
    const QString odd = QStringLiteral("9.0\"); _ = 1 #");
    // The odd text goes in at index 1. The same lists are set in the Python module below, because
    // the combos are filled on the C++ side while the scripts search their own copies; the
    // positions have to agree.
    XmlAlbumVersions() = {QStringLiteral("5.10"), odd};
    XmlCodePages() = {QStringLiteral("utf-8"), QStringLiteral("windows-1251")};
    const TPyObject vers = TPyObject::import(QStringLiteral("gtd.xmlmap.vers"));
    vers.setAttr(QStringLiteral("VERSIONS"),
                 QVariantList(XmlAlbumVersions().begin(), XmlAlbumVersions().end()));
    vers.setAttr(QStringLiteral("CODEPAGES"), QVariantList(XmlCodePages().begin(), XmlCodePages().end()));
    // "windows-1251" is item 1 of the code pages, which is why the combo is expected at index 1
    // when the dialog opens.
    CallScriptFunction(QStringLiteral("gtd.xmlmap.vers"), QStringLiteral("setcodepage_text"),
                       {QStringLiteral("windows-1251")});
    setSetting("XML_ИмяФайла", QStringLiteral("Номер ДТ"));
    setSetting("Выгрузка_АРМ_ТИ", ArmTiUnloadFormats().value(1)); // format 50

    TfmSystem &d = open(100);
    EXPECT_EQ(d.InnerPages()->tabText(0), QStringLiteral("XML"));
    QComboBox *name = d.Combo(QStringLiteral("XML_ИмяФайла"));
    ASSERT_EQ(name->count(), 2);
    EXPECT_EQ(name->currentIndex(), 1);
    EXPECT_FALSE(name->isEditable());
    EXPECT_EQ(d.Combo(QStringLiteral("XML_Кодировка"))->currentIndex(), 1);

    // Picks the version containing the quote. The script answering with index 1 proves that the
    // text arrived whole and matched its entry; had it been cut at the quote, no entry would be
    // equal to it.
    d.Combo(QStringLiteral("XML_Версия"))->setCurrentIndex(1);
    d.ApplyControls();
    EXPECT_EQ(CallScriptFunction(QStringLiteral("gtd.xmlmap.vers"), QStringLiteral("getversion_ii"))
                  .toVariant()
                  .toInt(),
              1);
    EXPECT_EQ(setting("XML_ИмяФайла"), QStringLiteral("Номер ДТ"));
    EXPECT_EQ(setting("XML_невыгружатьDBF"), QStringLiteral("Да"));
    EXPECT_EQ(setting("Выгрузка_АРМ_ТИ"), ArmTiUnloadFormats().value(0)) << "album 9 replaces format 50";
}

// The flags form a chain: НачислятьПлатежиДТ governs Суммировать10в98, which governs
// ПисатьВсеОтдельноПод98. Clearing one must clear those below it. Click() is used instead of
// SetChecked() to act as the user does.
TEST_F(TfmSystemTest, DependentFlagsEnableAndUntick)
{
    setSetting("НачислятьПлатежиДТ", QStringLiteral("Да"));
    setSetting("Суммировать10в98", QStringLiteral("Да"));
    setSetting("ПисатьВсеОтдельноПод98", QStringLiteral("Да"));
    setSetting("G41Round", QStringLiteral("Нет"));
    TfmSystem &d = open(0);
    EXPECT_FALSE(d.Control(QStringLiteral("G41Precision"))->isEnabled());
    EXPECT_TRUE(d.Flag(QStringLiteral("ПисатьВсеОтдельноПод98"))->Checked());
    EXPECT_FALSE(d.Control(QStringLiteral("УвеличениеРазмеров"))->isEnabled());

    d.Flag(QStringLiteral("Суммировать10в98"))->Click();
    EXPECT_FALSE(d.Flag(QStringLiteral("ПисатьВсеОтдельноПод98"))->Checked());
    // Ticks the pair again, so that clearing the top flag is seen to pass down both levels and not
    // just to the nearest one.
    d.Flag(QStringLiteral("Суммировать10в98"))->Click();
    d.Flag(QStringLiteral("ПисатьВсеОтдельноПод98"))->Click();
    d.Flag(QStringLiteral("НачислятьПлатежиДТ"))->Click();
    EXPECT_FALSE(d.Flag(QStringLiteral("Суммировать10в98"))->Checked());
    EXPECT_FALSE(d.Flag(QStringLiteral("ПисатьВсеОтдельноПод98"))->Checked());
    EXPECT_FALSE(d.Control(QStringLiteral("СуммаГрафыВ"))->isEnabled());
    d.Flag(QStringLiteral("G41Round"))->Click();
    EXPECT_TRUE(d.Control(QStringLiteral("G41Precision"))->isEnabled());
}

// A text entered in the workplace field and the form expected both on screen and in the settings.
struct TWorkPlaceCase
{
    const char *typed;
    const char *shown;
};

class TfmSystemWorkPlaceTest : public TfmSystemTest, public ::testing::WithParamInterface<TWorkPlaceCase>
{
};

// Checks two separate paths. Enter normalises the visible text; the raw text is then set again,
// with no leaving of the field, so that ApplyControls has to normalise it by itself.
TEST_P(TfmSystemWorkPlaceTest, IsNormalisedOnLeavingAndOnWriting)
{
    TfmSystem &d = open(200);
    QLineEdit *place = d.Edit(QStringLiteral("ДекларантРабочееМесто"));
    place->setMaxLength(32767); // a pasted or stored text may be longer than the field allows
    place->setText(QString::fromUtf8(GetParam().typed));
    pressKey(Qt::Key_Return, Qt::NoModifier, "ДекларантРабочееМесто"); // Enter leaves the field
    EXPECT_EQ(place->text(), QString::fromUtf8(GetParam().shown));
    place->setText(QString::fromUtf8(GetParam().typed));
    d.ApplyControls();
    EXPECT_EQ(setting("ДекларантРабочееМесто"), QString::fromUtf8(GetParam().shown));
}

// One digit is padded with a zero, a longer text keeps its first two characters, and two digits
// stay as they are. An empty text stays empty and does not become "00".
INSTANTIATE_TEST_SUITE_P(Cases, TfmSystemWorkPlaceTest,
                         ::testing::Values(TWorkPlaceCase{"7", "07"}, TWorkPlaceCase{"123", "12"},
                                           TWorkPlaceCase{"05", "05"}, TWorkPlaceCase{"", ""}));

TEST_F(TfmSystemTest, PostCodeLooksUpTheNameAndWarnsWhenMissing)
{
    TfmSystem &d = open(200);
    QLineEdit *code = d.Edit(QStringLiteral("ДекларантТаможенныйПост"));
    QLineEdit *name = d.Edit(QStringLiteral("ДекларантМестоТаможенногоОформления"));
    EXPECT_TRUE(m_neighbours.lookedUp.isEmpty()) << "loading looks nothing up";
    name->setText(QStringLiteral("прежнее"));
    // Seven digits are an unfinished code, so nothing is looked up and no warning appears while
    // the user is still typing. The eighth digit starts the lookup.
    code->setText(QStringLiteral("1013001"));
    EXPECT_TRUE(m_neighbours.lookedUp.isEmpty());
    code->setText(QStringLiteral("10130010"));
    EXPECT_EQ(name->text(), QStringLiteral("т/п Тестовый"));
    EXPECT_EQ(m_neighbours.lastDate, QDate::currentDate());
    // A marker text: if the unknown code below cleared or replaced the name, it would no longer be
    // there.
    name->setText(QStringLiteral("прежнее"));
    code->setText(QStringLiteral("99999999"));
    EXPECT_EQ(name->text(), QStringLiteral("прежнее"));
    ASSERT_FALSE(m_answers.texts().isEmpty());
    EXPECT_EQ(m_answers.texts().last(),
              QStringLiteral("Внимание! Код таможенного поста не найден в справочнике!"));

    // The popup item of either field opens the selection at today's date.
    code->setText(QStringLiteral("10130010"));
    ASSERT_EQ(name->actions().size(), 1);
    EXPECT_EQ(name->actions().first()->text(), QStringLiteral("Выбор из справочника"));
    name->actions().first()->trigger();
    EXPECT_EQ(m_neighbours.lastCaption, QStringLiteral("Выберите пост таможенного оформления"));
    EXPECT_EQ(m_neighbours.lastCurrent, QStringLiteral("10130010"));
    EXPECT_EQ(m_neighbours.lastDate, QDate::currentDate());
    // Code and name both come from the selection. The name routine does not know 10005020, so
    // looking the new code up must not spoil the chosen name.
    EXPECT_EQ(code->text(), QStringLiteral("10005020"));
    EXPECT_EQ(name->text(), QStringLiteral("т/п Выбранный"));
}

// With no routine installed each request ends in a message. The three expected texts come in call
// order: from the full code typed into the field, from SelectCustomsPost and from SelectG44Codes.
// The fixture's destructor puts the earlier routines back.
TEST_F(TfmSystemTest, MissingReferenceServicesSaySoAndChangeNothing)
{
    SetCustomsOfficeNameRoutine(nullptr);
    SetSelectKtamRoutine(nullptr);
    SetLoadG44SignInfoRoutine(nullptr);
    setSetting("G44_4DTS", QStringLiteral("04021"));
    TfmSystem &d = open(200);
    QLineEdit *name = d.Edit(QStringLiteral("ДекларантМестоТаможенногоОформления"));
    name->setText(QStringLiteral("прежнее"));
    d.Edit(QStringLiteral("ДекларантТаможенныйПост"))->setText(QStringLiteral("10130010"));
    d.SelectCustomsPost();
    d.SelectG44Codes(QStringLiteral("G44_4DTS"));
    EXPECT_EQ(name->text(), QStringLiteral("прежнее"));
    EXPECT_EQ(setting("G44_4DTS"), QStringLiteral("04021"));
    EXPECT_EQ(
        m_answers.texts(),
        (QStringList{QStringLiteral("Справочник таможенных постов в этой версии недоступен."),
                     QStringLiteral("Справочник таможенных постов в этой версии недоступен."),
                     QStringLiteral("Справочник видов документов графы 44 в этой версии недоступен.")}));
}

TEST_F(TfmSystemTest, RatesFieldRefusesASecondSeparator)
{
    TfmSystem &d = open(300);
    QLineEdit *rates = d.Edit(QStringLiteral("ПлатежиМРОТ"));
    const QString sep = QLocale::system().decimalPoint();
    rates->clear();
    // With a comma as separator this types "12,5,x7". The second comma and the letter are refused
    // and the digits after them still enter, which leaves "12,57". The separator is taken from the
    // system locale, so the test holds for a point as well.
    const QString typed = QStringLiteral("12") + sep + QStringLiteral("5") + sep + QStringLiteral("x7");
    for (const QChar c : typed) {
        // Qt key codes for letters are those of the capitals, hence toUpper for the code, while
        // the text of the event keeps the character as typed.
        QKeyEvent press(QEvent::KeyPress, int(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(rates, &press);
    }
    EXPECT_EQ(rates->text(), QStringLiteral("12") + sep + QStringLiteral("57"));
    rates->setText(QStringLiteral("0") + sep + QStringLiteral("50"));
    // Leaving the field rewrites the number in its shortest form, so "0,50" becomes "0,5".
    d.RatesExit();
    EXPECT_EQ(rates->text(), QStringLiteral("0") + sep + QStringLiteral("5"));
}

TEST_F(TfmSystemTest, DeclarationTypesAndAllStayConsistent)
{
    // Colours are numbers with red in the lowest byte, so 255 is pure red. It is set to give
    // RestoreListSettings something to replace.
    SetSelectedRowColor(255);
    TfmSystem &d = open(1);
    TBitCheckBox *all = d.Flag(QStringLiteral("Все"));
    EXPECT_TRUE(all->Checked()) << "all five types on by default";
    all->Click(); // unticked: the five types become ticked... and "Все" follows them
    EXPECT_TRUE(d.Flag(QStringLiteral("Импорт"))->Checked());
    EXPECT_FALSE(all->Checked());
    // Counted from here, so messages from the earlier clicks do not matter. Ticking "Импорт" adds
    // one and ticking "Контракт" another; unticking a type or ticking "Все" adds none, which gives
    // the + 2 below.
    const int warnings = int(m_answers.texts().size());
    d.Flag(QStringLiteral("Импорт"))->Click(); // unticked: no warning
    EXPECT_EQ(int(m_answers.texts().size()), warnings);
    d.Flag(QStringLiteral("Импорт"))->Click();
    EXPECT_EQ(
        m_answers.texts().last(),
        QStringLiteral("Внимание! Выбранная Вами опция может замедлить формирование списка деклараций."));
    // Ticking "Все" unticks the single types, so after "Контракт" is clicked it is the one written
    // as on, while "Импорт" is written as off.
    all->Click();
    EXPECT_FALSE(d.Flag(QStringLiteral("Период"))->Checked());
    EXPECT_TRUE(all->Checked());
    d.Flag(QStringLiteral("Контракт"))->Click();
    EXPECT_EQ(int(m_answers.texts().size()), warnings + 2);

    d.ApplyControls();
    EXPECT_TRUE(GetDeclListOption(QStringLiteral("Контракт")));
    EXPECT_FALSE(GetDeclListOption(QStringLiteral("Импорт")));

    // The answer has to be ready before the call, because RestoreListSettings asks for
    // confirmation while it runs.
    m_answers.answer(idYes);
    d.RestoreListSettings();
    EXPECT_FALSE(d.Flag(QStringLiteral("Контракт"))->Checked());
    EXPECT_TRUE(d.Flag(QStringLiteral("Импорт"))->Checked());
    const QColor h = QGuiApplication::palette().color(QPalette::Highlight);
    // Red in bits 0-7, green in 8-15, blue in 16-23: a highlight of (0, 120, 215) gives 0 + 30720
    // + 14090240 = 14120960.
    EXPECT_EQ(GetSelectedRowColor(), h.red() | h.green() << 8 | h.blue() << 16);
    // Either way of forgetting the choice is accepted: no stored options at all, or options in
    // which "Контракт" is off.
    EXPECT_TRUE(DeclListOptions().isEmpty() || !GetDeclListOption(QStringLiteral("Контракт")));
}

TEST_F(TfmSystemTest, RestoreDefaultsRemovesFlagsAndBox44Codes)
{
    setSetting("ИнтернетИспользоватьПрокси", QStringLiteral("Да"));
    setSetting("РабочийКаталог", QDir::tempPath());
    // Differs from the default of 360, so finding 365 after the restore shows that the value was
    // kept and not just reset to the same number.
    setSetting("ПениКоличествоДней", QStringLiteral("365"));
    setSetting("HideCalculator", QStringLiteral("Да"));
    setSetting("G44_4DTS", QStringLiteral("04021"));
    TfmSystem &d = open(500);
    d.Edit(QStringLiteral("СПДепозит"))->setText(QStringLiteral("БН"));
    // With "No" nothing may change. The second round with "Yes" then starts from the same
    // settings.
    m_answers.answer(idNo);
    d.RestoreDefaults();
    EXPECT_EQ(setting("HideCalculator"), QStringLiteral("Да"));

    m_answers.answer(idYes);
    d.RestoreDefaults();
    EXPECT_EQ(setting("ИнтернетИспользоватьПрокси"), QStringLiteral("Да"));
    EXPECT_EQ(setting("РабочийКаталог"), QDir::tempPath());
    EXPECT_EQ(setting("ПениКоличествоДней"), QStringLiteral("365"));
    // The lines are removed, not set to "Нет", so the flag falls back to its default on the next
    // read. The proxy flag, the work folder and the number of days are spared.
    EXPECT_LT(IndexOfName(ProgramSettings(), QStringLiteral("HideCalculator")), 0);
    EXPECT_LT(IndexOfName(ProgramSettings(), QStringLiteral("G44_4DTS")), 0);
    EXPECT_FALSE(d.Flag(QStringLiteral("HideCalculator"))->Checked());
    EXPECT_EQ(d.Edit(QStringLiteral("СПДепозит"))->text(), QStringLiteral("БН")) << "text fields stay";
    EXPECT_EQ(m_answers.texts().last(), QStringLiteral("Настройки восстановлены"));
}

TEST_F(TfmSystemTest, Box44CodesAreStoredAndShownThroughTheAccessor)
{
    TfmSystem &d = open(400);
    // Set after the dialog is open, so the codes ticked in the selection must come from the
    // settings and not from the text the field was loaded with.
    setSetting("G44_3DTS", QStringLiteral("03011"));
    d.SelectG44Codes(QStringLiteral("G44_3DTS"));
    EXPECT_EQ(m_neighbours.lastPrefix, QStringLiteral("03"));
    EXPECT_EQ(m_neighbours.lastChecked, QStringLiteral("03011")) << "the stored codes ticked";
    EXPECT_EQ(setting("G44_3DTS"), QStringLiteral("04021, 04031"));
    EXPECT_EQ(d.Edit(QStringLiteral("G44_3DTS"))->text(), CfgG44Doc3Dts());
    // The prefix is tied to the key but is not the digit in its name: G44_3DTS asks for "03",
    // while G44_8DTS asks for "04".
    d.SelectG44Codes(QStringLiteral("G44_8DTS"));
    EXPECT_EQ(m_neighbours.lastPrefix, QStringLiteral("04"));
}

TEST_F(TfmSystemTest, ClosingWithoutPostCodeAsksAndStaysOnYes)
{
    TfmSystem &d = open(0);
    // Shown because the test tells an open dialog from a closed one by isVisible().
    d.show();
    d.Edit(QStringLiteral("ДекларантТаможенныйПост"))->clear();
    m_answers.answer(idYes);
    // With the post code empty accept() asks first. "Yes" means going back to fill it in: the
    // dialog stays open and moves to the section, tab and field concerned.
    d.accept();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.SectionIndex(), 2);
    EXPECT_EQ(d.InnerPages()->tabText(d.TabIndex()), QStringLiteral("Номера декларации"));
    // The focus is checked after the queued events have run, since it need not have settled when
    // accept() returns.
    ProcessPendingEvents();
    EXPECT_EQ(d.focusWidget(), d.Edit(QStringLiteral("ДекларантТаможенныйПост")));

    d.Edit(QStringLiteral("ДекларантРабочееМесто"))->setText(QStringLiteral("3"));
    m_answers.answer(idNo);
    d.accept();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(setting("ДекларантРабочееМесто"), QStringLiteral("03"));
    // The section shown at closing is stored even though the post code stayed empty. The default
    // of -1 tells a missing entry from a stored section.
    EXPECT_EQ(ReadData3Integer(QStringLiteral("fmSystem"), QStringLiteral("PageControl1"), -1), 2);
}

// Regression: the settings window had no OK and no Cancel, and Esc wrote
// what was changed as OK does.
TEST_F(TfmSystemTest, OkWritesTheChangesAndCancelOrEscDropsThem)
{
    // Makes a closing action for one standard button. The inner lambda returns void, as ASSERT_NE
    // requires; a failed assertion leaves just that lambda, and the visibility check after it
    // still runs.
    const auto click = [](QDialogButtonBox::StandardButton which) {
        return [which](TfmSystem &d) {
            auto *box = d.findChild<QDialogButtonBox *>(QStringLiteral("btnsClose"));
            ASSERT_NE(box, nullptr);
            box->button(which)->click();
        };
    };
    const struct
    {
        const char *how;
        std::function<void(TfmSystem &)> close;
        bool kept;
    } cases[] = {
        {"Отмена", click(QDialogButtonBox::Cancel), false},
        {"Esc",
         [](TfmSystem &d) {
             QTest::keyClick(d.Edit(QStringLiteral("ДекларантРабочееМесто")), Qt::Key_Escape);
         },
         false},
        {"OK", click(QDialogButtonBox::Ok), true},
    };
    for (const auto &c : cases) {
        // Every round starts from "01" again, as the round before may have changed it. "7" is
        // typed, so a kept change reads "07" and a dropped one leaves "01".
        setSetting("ДекларантРабочееМесто", QStringLiteral("01"));
        TfmSystem &d = open(0);
        d.show();
        d.Edit(QStringLiteral("ДекларантРабочееМесто"))->setText(QStringLiteral("7"));
        c.close(d);
        EXPECT_FALSE(d.isVisible()) << c.how;
        // Destroyed before the setting is read, so a write made while the dialog is being torn
        // down would be noticed as well.
        m_dialog.reset();
        EXPECT_EQ(setting("ДекларантРабочееМесто"), c.kept ? QStringLiteral("07") : QStringLiteral("01"))
            << c.how;
    }
}

TEST_F(TfmSystemTest, ExportWritesARegFileAndReportsIt)
{
    SaveProgramSettings();
    TfmSystem &d = open(500);
    // The name is given without an extension; the export is expected to add ".reg" and to report
    // the full name in its message.
    const QString file = m_wp.path(QStringLiteral("settings"));
    m_answers.answerFile(file);
    d.ExportSettings();
    ASSERT_TRUE(QFile::exists(file + QStringLiteral(".reg")));
    EXPECT_EQ(m_answers.texts().last(),
              QStringLiteral("Файл \"%1\" успешно выгружен").arg(file + QStringLiteral(".reg")));
    ASSERT_FALSE(m_answers.fileRequests().isEmpty());
    EXPECT_EQ(m_answers.fileRequests().last().filter, QStringLiteral("Файлы реестра (*.reg)|*.reg"));
}

// Pictures of every section, kept in $DECLDESK_SCREENSHOT_DIR when it is set.
TEST_F(TfmSystemTest, EverySectionDrawsItself)
{
    // The module pages are passed in so that their two sections are drawn too, making eight
    // pictures numbered 0 to 7.
    auto pages = MakeCom<TFakePages>();
    TfmSystem &d = open(0, QString(), pages.get());
    d.show();
    const QString folder = ScreenshotFolder(m_wp.path(QStringLiteral("shots")));
    for (int n = 0; n < d.SectionCount(); ++n) {
        d.SelectSection(n);
        EXPECT_TRUE(SaveWidgetScreenshot(&d, folder + QStringLiteral("/settingsdialog-%1.png").arg(n)));
    }
    // With a post code filled in, accept() has no question to ask and closes the dialog.
    d.Edit(QStringLiteral("ДекларантТаможенныйПост"))->setText(QStringLiteral("10130010"));
    d.accept();
}

} // namespace
