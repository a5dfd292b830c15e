// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/taskdialog.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/hostserver.h"
#include "platform/registry/registry.h"
#include "tests/support/qtapp.h"
#include "tests/support/taskdialogform.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QCommandLinkButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Opens real task dialogs in an event loop and checks what they show and what the caller gets
// back. A dialog call returns only after its dialog closes, so a test that expects one first gives
// whenShown a callback, which inspects the form and presses a button or key, and only then makes
// the call. Widgets are found by object name, so renaming one in the form breaks these tests.
// Values seen inside the callback go into captured locals and are compared after RunInEventLoop
// returns. The last two tests replace the process-wide host query and put the earlier one back.
class TaskDialogForm : public TaskDialogFormTest
{
protected:
    static void click(TTaskDialogForm *d, const char *name)
    {
        auto *button = d->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// Receives the addresses that would otherwise go to the desktop. QDesktopServices calls its
// handler by slot name, so open has to stay a slot taking a QUrl, and the class needs the moc
// output included at the end of the file.
class TLinkRecorder : public QObject
{
    Q_OBJECT

public:
    QStringList opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url.toString()); }
};

} // namespace

TEST_F(TaskDialogForm, ShowsTitleHeadingTextAndTheCommonButtons)
{
    int result = -1;
    QStringList seen;
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            seen << d->windowTitle() << d->findChild<QLabel *>(QStringLiteral("lblInstruction"))->text()
                 << d->findChild<QLabel *>(QStringLiteral("lblContent"))->text();
            // Captions are gathered in this fixed order, not in the order of the layout, and a
            // button that is absent is skipped. Here btnOk is absent, so three captions follow the
            // title, heading and text.
            for (const char *name : {"btnOk", "btnYes", "btnNo", "btnCancel"})
                if (auto *b = d->findChild<QPushButton *>(QString::fromLatin1(name)))
                    seen << b->text();
            // The default button is the one named by the last argument of the call, idNo, and not
            // simply the first one.
            EXPECT_TRUE(d->findChild<QPushButton *>(QStringLiteral("btnNo"))->isDefault());
            EXPECT_EQ(d->findChild<QCheckBox *>(), nullptr);
            click(d, "btnNo");
        });
        // The question comes first and lands in lblContent; the heading comes second and lands in
        // lblInstruction. The window title is not passed at all: it follows from the message type.
        result =
            AskYesNoCancel(QStringLiteral("Сохранить изменения?"), QStringLiteral("Документ изменён"), idNo);
    });
    EXPECT_EQ(result, idNo);
    EXPECT_EQ(seen, QStringList({QStringLiteral("Подтверждение"), QStringLiteral("Документ изменён"),
                                 QStringLiteral("Сохранить изменения?"), QStringLiteral("Да"),
                                 QStringLiteral("Нет"), QStringLiteral("Отмена")}));
}

TEST_F(TaskDialogForm, EscapeAnswersCancel)
{
    int result = -1;
    RunInEventLoop([&] {
        whenShown([](TTaskDialogForm *d) { QTest::keyClick(d, Qt::Key_Escape); });
        result = AskYesNoCancel(QStringLiteral("Выйти?"));
    });
    EXPECT_EQ(result, idCancel);
    // Starts as true, so the false expected below can only come from the call.
    bool yes = true;
    RunInEventLoop([&] {
        whenShown([](TTaskDialogForm *d) { d->close(); }); // the close box
        yes = AskYesNo(QStringLiteral("Выйти?"));
    });
    // A yes-or-no answer has no room for a cancel, so closing the window counts as not yes.
    EXPECT_FALSE(yes);
}

TEST_F(TaskDialogForm, EveryMessageTypeHasItsTitleWord)
{
    // Types 0 to 7 have a title word; 8 and -1 lie just outside that range on either side and must
    // give an empty string instead of failing.
    const struct
    {
        int type;
        const char *title;
    } cases[] = {{0, "Предупреждение"},
                 {1, "Ошибка"},
                 {2, "Информация"},
                 {3, "Подтверждение"},
                 {4, "Информация"},
                 {5, "Информация"},
                 {6, "Предупреждение"},
                 {7, "Предупреждение"},
                 {8, ""},
                 {-1, ""}};
    for (const auto &c : cases)
        EXPECT_EQ(TaskDialogTitle(c.type), QString::fromUtf8(c.title)) << c.type;
    // The table checks only the function. This part checks that the word also reaches the title
    // bar: ShowErrorMsg is given nothing but the text and must show the same word as type 1.
    QString title;
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            title = d->windowTitle();
            click(d, "btnOk");
        });
        ShowErrorMsg(QStringLiteral("Файл не найден"));
    });
    EXPECT_EQ(title, QStringLiteral("Ошибка"));
}

TEST_F(TaskDialogForm, TickedCheckBoxStoresTheAnswerAndTheNextCallShowsNothing)
{
    TTestWorkplace workplace;
    // The random part makes the key unique to this run. An answer left by an earlier run would
    // otherwise suppress the first dialog, and the callback would never be called.
    const QString key = QStringLiteral("taskdialog") + QUuid::createUuid().toString(QUuid::Id128);
    bool first = true;
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            auto *box = d->findChild<QCheckBox *>(QStringLiteral("cbVerification"));
            // A failed ASSERT inside the callback leaves only the callback, not the test.
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("Больше не показывать это сообщение"));
            // The box has to be ticked before btnNo is pressed, because that press closes the
            // dialog.
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
            EXPECT_TRUE(box->isChecked());
            click(d, "btnNo");
        });
        first = AskYesNoRemembered(QStringLiteral("Удалить запись?"), key);
    });
    EXPECT_FALSE(first);
    TRegistry reg;
    // Answers are kept as strings in one subkey of the profile, with the caller's key as the value
    // name. Pressing No is stored as 7.
    ASSERT_TRUE(reg.OpenKeyReadOnly(u'\\' + GetProfileRegKey() + QStringLiteral("\\Вопросы")));
    EXPECT_EQ(reg.ReadString(key), QStringLiteral("7"));

    // A dialog now would be a fault: close it and fail.
    QTimer guard;
    // The check looks for an active modal widget, so it catches a dialog of whatever kind. Closing
    // it lets the blocked call return, and the test fails instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "the remembered question was shown again";
            w->close();
        }
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, also in the nested
    // loop of a modal dialog.
    guard.start(0);
    bool second = true;
    RunInEventLoop([&] { second = AskYesNoRemembered(QStringLiteral("Удалить запись?"), key); });
    EXPECT_FALSE(second);
}

TEST_F(TaskDialogForm, CommandLinksAnswerTheirChoice)
{
    int chosen = -1;
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            // The number in the object name is the link's position plus 2: the first link is
            // btnCustom3 and the second btnCustom4. The caller gets the plain position back, so
            // pressing btnCustom4 gives 2.
            auto *first = d->findChild<QCommandLinkButton *>(QStringLiteral("btnCustom3"));
            ASSERT_NE(first, nullptr);
            // The default, the last argument below, counts from 1 like the answer, so 1 means the
            // first link.
            EXPECT_TRUE(first->isDefault());
            EXPECT_EQ(first->text(), QStringLiteral("Открыть"));
            EXPECT_NE(d->findChild<QPushButton *>(QStringLiteral("btnCancel")), nullptr);
            click(d, "btnCustom4");
        });
        chosen = ChooseCommandLink(QStringLiteral("Как продолжить?"),
                                   {QStringLiteral("Открыть"), QStringLiteral("Создать\nновый документ")},
                                   QString(), 1);
    });
    EXPECT_EQ(chosen, 2);
    RunInEventLoop([&] {
        whenShown([](TTaskDialogForm *d) { QTest::keyClick(d, Qt::Key_Escape); });
        chosen = ChooseCommandLink(QStringLiteral("Как продолжить?"), {QStringLiteral("Открыть")});
    });
    // With positions counted from 1, 0 is free to mean that nothing was chosen. The variable still
    // held 2 from the first call, so the 0 comes from this one.
    EXPECT_EQ(chosen, 0);
}

TEST_F(TaskDialogForm, ExpandControlShowsTheDetails)
{
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            auto *details = d->findChild<QTextBrowser *>(QStringLiteral("edExpanded"));
            ASSERT_NE(details, nullptr);
            // The details exist from the start and are only hidden. isVisible also needs a shown
            // parent, so these checks work only while the dialog is open.
            EXPECT_FALSE(details->isVisible());
            click(d, "btnExpand");
            EXPECT_TRUE(details->isVisible());
            // The text went in with \r\n and is read back with \n alone.
            EXPECT_EQ(details->toPlainText(), QStringLiteral("строка 1\nстрока 2"));
            click(d, "btnOk");
        });
        ShowInfoDetails(QStringLiteral("Загрузка завершена"), QStringLiteral("строка 1\r\nстрока 2"));
    });
}

TEST_F(TaskDialogForm, RadioButtonsAndPlainTextContent)
{
    // The reference is held here because the pressed buttons are read from the object after
    // Execute has returned.
    auto dialog = MakeCom<TZRNTaskDialog>();
    dialog->AddRadioButton(QStringLiteral("Только текущий"), 1);
    dialog->AddRadioButton(QStringLiteral("Все"), 2);
    dialog->SetDefaultRadioButton(1);
    QString content;
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            auto *label = d->findChild<QLabel *>(QStringLiteral("lblContent"));
            // Without tdfEnableHyperlinks the label takes plain text; the link test below sets the
            // flag and gets rich text.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            content = label->text();
            EXPECT_TRUE(d->findChild<QRadioButton *>(QStringLiteral("rbRadio1"))->isChecked());
            // The click goes near the left edge, where the indicator is. A radio button reacts
            // only on its indicator and caption, so the middle of a wide one can miss.
            QTest::mouseClick(d->findChild<QRadioButton *>(QStringLiteral("rbRadio2")), Qt::LeftButton, {},
                              QPoint(5, 5));
            click(d, "btnOk");
        });
        // The return value only says that the dialog ran; which button closed it is asked for
        // separately.
        EXPECT_EQ(
            dialog->Execute(mtConfirmation, QStringLiteral("<b>a</b> & b"), tdbOk | tdbCancel, QString()),
            S_OK);
    });
    EXPECT_EQ(content, QStringLiteral("<b>a</b> & b")); // shown as it is, not as markup
    EXPECT_EQ(dialog->GetPressedButton(), idOk);
    EXPECT_EQ(dialog->GetPressedRadioButton(), 2);
}

// Regression: a link in a message could open any address the text named.
TEST_F(TaskDialogForm, LinksOpenOnlyWebAndMailAddresses)
{
    TLinkRecorder recorder;
    // Each scheme used below gets the recorder as its handler, including those that must be
    // refused. No outside program is started, and a forbidden link that got through would show up
    // in the list.
    for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "smb"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    auto dialog = MakeCom<TZRNTaskDialog>();
    dialog->SetFlags(tdfEnableHyperlinks);
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            auto *label = d->findChild<QLabel *>(QStringLiteral("lblContent"));
            EXPECT_EQ(label->textFormat(), Qt::RichText);
            // Only the link markup is kept as markup; other angle brackets are escaped, so the
            // word in them is still readable in rich text.
            EXPECT_TRUE(label->text().contains(QStringLiteral("&lt;сайт&gt;")));
            // The signal is emitted directly, so addresses that are not in the message can be
            // tried too. The last one checks that the scheme is compared without regard to case.
            for (const char *link : {"https://example.org/a", "mailto:info@example.org", "file:///etc/passwd",
                                     "javascript:alert(1)", "smb://host/share", "HTTP://EXAMPLE.ORG/"})
                Q_EMIT label->linkActivated(QString::fromLatin1(link));
            click(d, "btnOk");
        });
        dialog->Execute(mtInformation,
                        QStringLiteral("<сайт> <a href=\"https://example.org/a\">тут</a>, "
                                       "<a href=\"file:///etc/passwd\">файл</a>"),
                        tdbOk, QString());
    });
    // The handlers refer to a local object, so they are removed before it goes out of scope.
    for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "smb"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // Six links were activated and three may arrive, in the order of activation.
    EXPECT_EQ(recorder.opened,
              QStringList({QStringLiteral("https://example.org/a"), QStringLiteral("mailto:info@example.org"),
                           QStringLiteral("http://example.org/")}));
}

// Regression: without a task-dialog module every message was dropped.
TEST_F(TaskDialogForm, BuiltInServiceShowsMessagesWhenTheHostHasNone)
{
    // The query refuses every interface, which leaves GetTaskDialogs with the built-in service.
    const THostServerQuery previous = SetHostServerQuery([](REFIID, void **) { return E_NOINTERFACE; });
    ComPtr<IZRNTaskDialogs> service = GetTaskDialogs();
    ASSERT_TRUE(service);
    ComPtr<IZRNTaskDialog> dialog;
    EXPECT_EQ(service->CreateTaskDialog(dialog.put()), S_OK);
    bool shown = false;
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) {
            shown = true;
            click(d, "btnOk");
        });
        ShowWarningMsg(QStringLiteral("Модуль не загружен"));
    });
    EXPECT_TRUE(shown);
    SetHostServerQuery(previous);
}

TEST_F(TaskDialogForm, HostServiceIsUsedWhenOffered)
{
    // Counts the requests and passes them to the built-in service, so a real form still appears
    // and whenShown has something to work on.
    class TCountingDialogs : public TInterfacedObject<IZRNTaskDialogs>
    {
    public:
        HRESULT CreateTaskDialog(IZRNTaskDialog **dialog) override
        {
            ++created;
            return TZRNTaskDialogs().CreateTaskDialog(dialog);
        }
        int created = 0;
    };
    auto host = MakeCom<TCountingDialogs>();
    // The query captures host by reference, so it must be replaced again before host goes out of
    // scope.
    const THostServerQuery previous =
        SetHostServerQuery([&](REFIID iid, void **object) { return host->QueryInterface(iid, object); });
    RunInEventLoop([&] {
        whenShown([&](TTaskDialogForm *d) { click(d, "btnOk"); });
        ShowInfoMsg(QStringLiteral("Готово"));
    });
    // One message asks the host's service for exactly one dialog.
    EXPECT_EQ(host->created, 1);
    SetHostServerQuery(previous);
}

#include "taskdialog_test.moc"
