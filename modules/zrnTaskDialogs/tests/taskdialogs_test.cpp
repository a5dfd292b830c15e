// SPDX-License-Identifier: GPL-3.0-or-later
// The task-dialog module: how a dialog is composed from its type and the
// caller's settings, the dialog itself offscreen, silent mode from the
// configuration, the program's own dialog when no task-dialog function is
// bound, and the running program's messages going through the module.
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/taskdialog.h"
#include "modules/zrnTaskDialogs/taskdialogsmanager.h"
#include "platform/modulekit/zrn_tlb.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/taskdialogform.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace zrntaskdialogs;
using TModuleTaskDialog = zrntaskdialogs::TZRNTaskDialog;

namespace {

// Checks Compose alone, without showing a window, for each known type and for one value on either
// side of the range.
TEST(ZRNTaskDialog, IconAndTitleFollowTheTypeAndSilentMode)
{
    // Types 0 to 2 appear in both modes because silent mode swaps their built-in icon for a
    // picture. Type 3 has a picture in both, and 4 to 7 keep their shield. Types 8 and -1 reach
    // the default branch and get neither icon nor title.
    const struct
    {
        int type;
        bool silent;
        int icon;     // mainIcon when no picture
        bool picture; // the system's picture, with flag 2
        const char *title;
    } cases[] = {
        {0, false, tdiWarning, false, "Предупреждение"},
        {0, true, tdiNone, true, "Предупреждение"},
        {1, false, tdiError, false, "Ошибка"},
        {1, true, tdiNone, true, "Ошибка"},
        {2, false, tdiInformation, false, "Информация"},
        {2, true, tdiNone, true, "Информация"},
        {3, false, tdiNone, true, "Подтверждение"},
        {3, true, tdiNone, true, "Подтверждение"},
        {4, true, tdiShield, false, "Информация"},
        {5, false, tdiShieldSuccessBar, false, "Информация"},
        {6, false, tdiShieldErrorBar, false, "Предупреждение"},
        {7, true, tdiShieldWarningBar, false, "Предупреждение"},
        {8, false, tdiNone, false, ""},
        {-1, true, tdiNone, false, ""},
    };
    for (const auto &c : cases) {
        // A fresh dialog for each row, with no title or icon set, so both values come from the
        // type.
        const TTaskMessage m =
            TModuleTaskDialog(c.silent).Compose(c.type, QStringLiteral("текст"), tdbOk, {});
        EXPECT_EQ(m.mainIcon, c.icon) << c.type << c.silent;
        EXPECT_EQ(bool(m.flags & tdfUseHiconMain), c.picture) << c.type << c.silent;
        // The picture and the flag are checked separately, since a flag without a picture would
        // announce an icon that is not there.
        EXPECT_EQ(m.mainIconPicture.isNull(), !c.picture) << c.type << c.silent;
        EXPECT_EQ(m.windowTitle, QString::fromUtf8(c.title)) << c.type;
        EXPECT_TRUE(m.flags & tdfAllowDialogCancellation) << "Esc always closes";
    }
}

// The dialog is silent and of a warning type, which would normally give a picture; the caller's
// icon must prevent that.
TEST(ZRNTaskDialog, CallerSettingsWinAndAtMost33ButtonsOfEachKindPass)
{
    TModuleTaskDialog d(true);
    d.SetWindowTitle(QStringLiteral("Своё"));
    d.SetMainIcon(tdiShield);
    d.SetFlags(tdfEnableHyperlinks);
    // Seven more of each kind than the limit, with separate id ranges so that the two lists cannot
    // be confused.
    for (int i = 0; i < 40; ++i) {
        d.AddButton(QStringLiteral("Кнопка %1").arg(i), 100 + i);
        d.AddRadioButton(QStringLiteral("Выбор %1").arg(i), 200 + i);
    }
    const TTaskMessage m = d.Compose(mtWarning, {}, 0, {});
    EXPECT_EQ(m.windowTitle, QStringLiteral("Своё"));
    EXPECT_EQ(m.mainIcon, tdiShield);
    EXPECT_FALSE(m.flags & tdfUseHiconMain) << "the caller's icon, not the silent picture";
    // Exact equality: the caller's flag survives, cancellation is added and nothing else appears.
    EXPECT_EQ(m.flags, tdfEnableHyperlinks | tdfAllowDialogCancellation);
    ASSERT_EQ(m.customButtons.size(), MaxTaskDialogButtons);
    ASSERT_EQ(m.radioButtons.size(), MaxTaskDialogButtons);
    EXPECT_EQ(m.customButtons.first().id, 100);
    EXPECT_EQ(m.customButtons.last().id, 132) << "the first 33 in the order added";
    EXPECT_EQ(m.radioButtons.last().id, 232);
}

// The module's dialog shown for real, no answer handler installed.
using ZRNTaskDialogForm = TaskDialogFormTest;

// Only an OK button is requested, so closing by Escape depends on the cancellation flag that
// Compose adds.
TEST_F(ZRNTaskDialogForm, EscapeWithoutCancelAnswersCancelAndKeepsTheCheckBox)
{
    auto dialog = MakeCom<TModuleTaskDialog>(false);
    dialog->SetDefaultVerificationText();
    // Both start at the value that fails the checks, so the test cannot pass if the callback or
    // Execute never runs.
    HRESULT hr = E_FAIL;
    bool hadCancel = true;
    RunInEventLoop([&] {
        // Registered before Execute, which does not return until the dialog has been answered; the
        // callback does the answering from inside the event loop.
        whenShown([&](TTaskDialogForm *d) {
            hadCancel = d->findChild<QPushButton *>(QStringLiteral("btnCancel")) != nullptr;
            // Ticked before Escape, to show that cancelling still returns the state of the check
            // box.
            d->findChild<QAbstractButton *>(QStringLiteral("cbVerification"))->click();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        hr = dialog->Execute(mtWarning, QStringLiteral("Файл занят"), tdbOk, QString());
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(hadCancel);
    EXPECT_EQ(dialog->GetPressedButton(), idCancel);
    EXPECT_EQ(dialog->GetVerificationChecked(), 1) << "the answers stay readable after Execute";
}

// The same default branch as in the table test, here checked on the real form: the icon label must
// not exist at all.
TEST_F(ZRNTaskDialogForm, TypeAboveSevenShowsNeitherIconNorTitle)
{
    auto dialog = MakeCom<TModuleTaskDialog>(false);
    // Starting values that would fail, so an empty title and a missing icon have to come from the
    // form itself.
    QString title = QStringLiteral("?");
    bool icon = true;
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            title = d->windowTitle();
            icon = d->findChild<QLabel *>(QStringLiteral("lblIcon")) != nullptr;
            // Closes the dialog; without a click Execute would keep waiting.
            d->findChild<QAbstractButton *>(QStringLiteral("btnOk"))->click();
        });
        dialog->Execute(8, QStringLiteral("Без значка"), tdbOk, QString());
    });
    EXPECT_TRUE(title.isEmpty()) << title.toStdString();
    EXPECT_FALSE(icon);
    EXPECT_EQ(dialog->GetPressedButton(), idOk);
}

// A configuration that knows one setting. Writes are accepted and discarded, so the test changes
// the public value directly.
class TSilentConfig final : public TInterfacedObject<IZRNConfig>
{
public:
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        // Any other section or key gets the caller's default, so a manager reading the wrong key
        // would stay non-silent and fail the test.
        return section == u"Настройки\\Прочие" && ident == u"SILENT_MODE" ? value : defaultValue;
    }
    HRESULT WriteString(const QString &, const QString &, const QString &) override { return S_OK; }
    HRESULT Save() override { return S_OK; }
    HRESULT RegisterSetting(const QString &, IUnknown *, IUnknown *) override { return S_OK; }
    QString GetFullKey(const QString &) override { return {}; }
    HRESULT EraseSection(const QString &) override { return S_OK; }
    QString value;
};

// Drives the manager directly, without connecting it to a host, so ReadSilentMode runs only where
// the test calls it.
TEST(ZRNTaskDialogsManager, SilentModeIsReadFromTheSettingAndTakenByNewDialogs)
{
    auto config = MakeCom<TSilentConfig>();
    bool offerConfig = true;
    // The lambda holds references to the local config and offerConfig. Changing offerConfig later
    // makes the configuration disappear, and the query must be replaced again before these locals
    // go.
    const THostServerQuery previous = SetHostServerQuery([&](REFIID iid, void **object) {
        return offerConfig ? config->QueryInterface(iid, object) : E_NOINTERFACE;
    });
    auto manager = MakeCom<TZRNTaskDialogsManager>();
    manager->Initialize();
    // Creates a new dialog on each call, because a dialog keeps the mode it was created with. The
    // result is the picture flag, non-zero when silent.
    const auto silentWarning = [&] {
        ComPtr<IZRNTaskDialog> dialog;
        EXPECT_EQ(manager->CreateTaskDialog(dialog.put()), S_OK);
        // The cast down from the interface holds because this manager creates exactly that class.
        return static_cast<TModuleTaskDialog *>(dialog.get())->Compose(mtWarning, {}, tdbOk, {}).flags &
               tdfUseHiconMain;
    };
    EXPECT_FALSE(silentWarning()) << "off until the setting is read";
    // Only the exact "Да" turns the mode on; the lower-case and empty values check that nothing
    // looser is accepted. "Да" comes first, so "Нет" also proves that the flag can go off again.
    for (const char *value : {"Да", "Нет", "да", ""}) {
        config->value = QString::fromUtf8(value);
        manager->ReadSilentMode();
        EXPECT_EQ(manager->Silent(), config->value == u"Да") << value;
        EXPECT_EQ(bool(silentWarning()), manager->Silent()) << value;
    }
    // The flag is switched on before the configuration is withdrawn; if it were off, keeping it
    // and resetting it would look the same.
    config->value = QStringLiteral("Да");
    manager->ReadSilentMode();
    offerConfig = false;
    manager->ReadSilentMode();
    EXPECT_TRUE(manager->Silent()) << "without the configuration the flag stays";
    // Puts back the earlier query, since the installed one refers to locals of this test.
    SetHostServerQuery(previous);
}

// Regression: a dialog without its task-dialog function showed nothing and
// the message was lost.
TEST(ZRNTaskDialog, WithoutTheTaskDialogFunctionTheProgramsDialogShowsTheMessage)
{
    TDialogAnswers answers;
    // Null sends Execute to the built-in dialog, whose message the answers object then receives.
    const TTaskDialogFunction previous = SetTaskDialogFunction(nullptr);
    auto dialog = MakeCom<TModuleTaskDialog>(false);
    dialog->AddButton(QStringLiteral("Сохранить"), 101);
    dialog->AddRadioButton(QStringLiteral("Все"), 201);
    // Button, check box and radio button, in that order; the same three values must come back
    // through the module's dialog at the end.
    answers.answer(101, true, 201);
    dialog->SetDefaultVerificationText();
    EXPECT_EQ(dialog->Execute(mtConfirmation, QStringLiteral("Сохранить изменения?"), tdbCancel, QString()),
              S_OK);
    // Restored before the assertions: a failing ASSERT leaves the test at once and would otherwise
    // keep the function unbound for later tests.
    SetTaskDialogFunction(previous);
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_EQ(answers.shown().first().text, QStringLiteral("Сохранить изменения?"));
    // These read the module's dialog, not the built-in one, so they prove that the answers were
    // copied back.
    EXPECT_EQ(dialog->GetPressedButton(), 101);
    EXPECT_EQ(dialog->GetPressedRadioButton(), 201);
    EXPECT_EQ(dialog->GetVerificationChecked(), 1);
}

using ZRNTaskDialogsProgramRun = ProgramRunTest;

// Runs the whole program, to check that its message helpers reach this module and that a changed
// setting takes effect while it is running.
TEST_F(ZRNTaskDialogsProgramRun, TheProgramsMessagesGoThroughTheModule)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
        const ComPtr<IZRNTaskDialogs> service = GetTaskDialogs();
        ComPtr<IZRNModule> module;
        // The service is asked for the module interface, and the name read from it identifies this
        // implementation.
        ASSERT_TRUE(Supports(service.get(), module)) << "the service is the module's";
        QString name;
        module->GetName(&name);
        EXPECT_EQ(name, QStringLiteral("Реализация диалогов через TaskDialogs"));
        ShowErrorMsg(QStringLiteral("Проверка сообщения"));
        // Must hold before last() is called, which is not allowed on an empty list. Inside the
        // lambda a failing ASSERT leaves only the lambda.
        ASSERT_FALSE(m_dialogs.shown().isEmpty());
        const TTaskMessage &shown = m_dialogs.shown().last();
        EXPECT_EQ(shown.text, QStringLiteral("Проверка сообщения"));
        EXPECT_EQ(shown.windowTitle, QStringLiteral("Ошибка")) << "composed by the module";
        // The built-in error icon also shows that the module is not in silent mode yet.
        EXPECT_EQ(shown.mainIcon, tdiError);

        // silent mode set in the settings reaches the module at the next start of processing
        const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
        ASSERT_TRUE(config);
        config->WriteString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("SILENT_MODE"),
                            QStringLiteral("Да"));
        // The manager keeps the mode in a field, so writing the setting is not enough; the next
        // start of processing makes it read the value again.
        main->StartProcessing();
        ShowWarningMsg(QStringLiteral("Тихое предупреждение"));
        EXPECT_TRUE(m_dialogs.shown().last().flags & tdfUseHiconMain) << "the system picture, no sound";
        // Sets the stored value back to off; the manager itself stays silent until it reads the
        // setting again.
        config->WriteString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("SILENT_MODE"),
                            QStringLiteral("Нет"));
    });
}

} // namespace
