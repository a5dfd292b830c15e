// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/core/hostserver.h"
#include "framework/core/zrn_hostintf.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/registry/registry.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A key no other test (or earlier run in the same process) has used.
QString freshKey(const char *name)
{
    // The Id128 form is 32 hex digits without braces or dashes, so the key is a plain word. Every
    // call gives another key, so a test keeps the result in a variable to ask about the same
    // question twice.
    return QString::fromLatin1(name) + QUuid::createUuid().toString(QUuid::Id128);
}

// Reads the raw stored text past the dialog functions, so a test can check what was written and
// not just how it is read back. The two markers tell a missing key from a missing value;
// SessionQuestion depends on that difference.
QString storedAnswer(const QString &key)
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(u'\\' + GetProfileRegKey() + QStringLiteral("\\Вопросы")))
        return QStringLiteral("<no key>");
    if (!reg.ValueExists(key))
        return QStringLiteral("<none>");
    return reg.ReadString(key);
}

// Stands in for the host's help service. Both methods append to one list, so a test can check
// their order relative to each other as well as their arguments.
class TFakeHelp : public TInterfacedObject<IZRNHelp>
{
public:
    HRESULT SetHelpFile(const QString &fileName) override
    {
        calls.append(QStringLiteral("file:") + fileName);
        return S_OK;
    }
    HRESULT ShowHelp(int command, int data, quintptr) override
    {
        calls.append(QStringLiteral("help:%1:%2").arg(command).arg(data));
        return S_OK;
    }
    // Grows for the life of the object and is not cleared between calls, so a test that expects no
    // help must look before it triggers any.
    QStringList calls;
};

} // namespace

// ---- the one-line helpers: type, buttons, default, caption ----

struct TMessageCase
{
    // Becomes the last part of the test's name through the generator lambda below, so it must be
    // unique in the table and hold only letters, digits or underscores.
    const char *name;
    // Wrapped in a function because the table is built before the tests run, while the dialog may
    // only be opened once the test body has its TDialogAnswers in place.
    std::function<void()> call;
    int type;
    // A bit set: yes and no give 6, and adding cancel gives 14, so cancel counts 8; OK alone is 1,
    // and OK with cancel is 1 + 8 = 9.
    int buttons;
    // The id of the preselected button, or 0 where the helper was given no default.
    int defaultButton;
};

class MessageFamily : public ::testing::TestWithParam<TMessageCase>
{
};

// Runs one helper per row and compares the request it produced. The helper's own result is dropped
// here; AnswersTheStandardResults covers the results.
TEST_P(MessageFamily, ShowsTypeButtonsAndCaption)
{
    TDialogAnswers answers;
    // The same Yes is queued for every row, even for dialogs that offer only OK, because no row
    // looks at the answer.
    answers.answer(idYes);
    GetParam().call();
    // An ASSERT, since first() on an empty list is undefined and the checks below would have
    // nothing to read.
    ASSERT_EQ(answers.shown().size(), 1);
    const TTaskMessage &m = answers.shown().first();
    EXPECT_EQ(m.type, GetParam().type);
    EXPECT_EQ(m.buttons, GetParam().buttons);
    EXPECT_EQ(m.defaultButton, GetParam().defaultButton);
    EXPECT_EQ(m.caption, QStringLiteral("Заголовок"));
    // Every row has to arrive at this same text, including InfoFmt, which builds it from a format
    // string.
    EXPECT_EQ(m.text, QStringLiteral("Текст."));
    EXPECT_TRUE(m.windowTitle.isEmpty()); // the type's word, never a title of the caller's
}

// Type and buttons are written as plain numbers, so changing the value of a constant fails here
// even if the helpers and their callers still agree with each other. The caption and text must
// match the literals in the test body.
INSTANTIATE_TEST_SUITE_P(
    Helpers, MessageFamily,
    ::testing::Values(
        TMessageCase{"Info", [] { ShowInfoMsg(QStringLiteral("Текст."), QStringLiteral("Заголовок")); }, 2, 1,
                     0},
        TMessageCase{"Warning", [] { ShowWarningMsg(QStringLiteral("Текст."), QStringLiteral("Заголовок")); },
                     0, 1, 0},
        TMessageCase{"Error", [] { ShowErrorMsg(QStringLiteral("Текст."), QStringLiteral("Заголовок")); }, 1,
                     1, 0},
        TMessageCase{"InfoFmt",
                     [] {
                         // The full stop belongs to the format and the word to the argument: "%s."
                         // with "Текст" gives "Текст.".
                         ShowInfoMsgFmt(QStringLiteral("%s."), {QStringLiteral("Текст")},
                                        QStringLiteral("Заголовок"));
                     },
                     2, 1, 0},
        TMessageCase{"AskYesNo",
                     [] { AskYesNo(QStringLiteral("Текст."), QStringLiteral("Заголовок"), idNo); }, 3, 6,
                     idNo},
        TMessageCase{"AskYesNoCancel",
                     [] { AskYesNoCancel(QStringLiteral("Текст."), QStringLiteral("Заголовок"), idCancel); },
                     3, 14, idCancel},
        TMessageCase{"AskYesNoWarning",
                     [] { AskYesNoWarning(QStringLiteral("Текст."), QStringLiteral("Заголовок")); }, 0, 6, 0},
        TMessageCase{"AskOkCancel",
                     [] { AskOkCancel(QStringLiteral("Текст."), QStringLiteral("Заголовок")); }, 2, 9, 0},
        TMessageCase{"AskYesNoDetails",
                     [] {
                         AskYesNoDetails(QStringLiteral("Текст."), QStringLiteral("подробности"),
                                         QStringLiteral("Заголовок"), idYes);
                     },
                     3, 6, idYes}),
    [](const ::testing::TestParamInfo<TMessageCase> &info) { return std::string(info.param.name); });

// This suite shares its name with the parameterized fixture without clashing, because the rows
// above are registered under the "Helpers/" prefix. Each answer is queued right before the call
// that uses it.
TEST(MessageFamily, AnswersTheStandardResults)
{
    TDialogAnswers answers;
    answers.answer(idYes);
    EXPECT_TRUE(AskYesNo(QStringLiteral("Удалить?")));
    answers.answer(idNo);
    EXPECT_FALSE(AskYesNo(QStringLiteral("Удалить?")));
    answers.answer(idCancel);
    EXPECT_FALSE(AskYesNo(QStringLiteral("Удалить?"))); // Esc is not Yes
    answers.answer(idNo);
    EXPECT_EQ(AskYesNoCancel(QStringLiteral("Сохранить?")), idNo);
    answers.answer(idCancel);
    EXPECT_EQ(AskYesNoCancel(QStringLiteral("Сохранить?")), idCancel);
    answers.answer(idOk);
    EXPECT_TRUE(AskOkCancel(QStringLiteral("Продолжить")));
    answers.answer(idCancel);
    EXPECT_FALSE(AskOkCancel(QStringLiteral("Продолжить")));
    answers.answer(idYes);
    EXPECT_TRUE(AskYesNoWarning(QStringLiteral("Заменить")));
    // No answer is queued for this one, so the dialog falls back to its default, OK.
    EXPECT_EQ(TaskMessageDlg(QStringLiteral("x"), mtInformation, tdbOk), idOk);
    // Shows that each queued answer was used up. A call that skipped its dialog would leave one
    // over and shift the answers of the calls after it.
    EXPECT_EQ(answers.pending(), 0);
}

// Both texts are UTF-8 literals and go through fromUtf8 before use; a Latin-1 conversion would
// garble the Cyrillic.
struct TEndingCase
{
    const char *given;
    const char *shown;
};

class AskYesNoEnding : public ::testing::TestWithParam<TEndingCase>
{
};

// Checks the text that reached the dialog, not the argument, since AskYesNo changes it on the way.
TEST_P(AskYesNoEnding, AddsTheQuestionMarkOnlyWhenMissing)
{
    TDialogAnswers answers;
    answers.answer(idNo);
    AskYesNo(QString::fromUtf8(GetParam().given));
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_EQ(answers.shown().first().text, QString::fromUtf8(GetParam().shown));
}

// "Удалить запись" gains a question mark, while a text that already ends in "?" or in a full stop
// stays as it is. The full stop matters for callers that pass a statement instead of a question.
INSTANTIATE_TEST_SUITE_P(Texts, AskYesNoEnding,
                         ::testing::Values(TEndingCase{"Удалить запись", "Удалить запись?"},
                                           TEndingCase{"Удалить запись?", "Удалить запись?"},
                                           TEndingCase{"Запись будет удалена.", "Запись будет удалена."},
                                           TEndingCase{"", ""}));

// The question mark is added by AskYesNo and not by these two, so their callers must supply it
// themselves. The two answers are queued up front and used in order.
TEST(MessageFamily, OtherQuestionsKeepTheirText)
{
    TDialogAnswers answers;
    answers.answer(idNo);
    answers.answer(idNo);
    AskYesNoCancel(QStringLiteral("Сохранить изменения"));
    AskYesNoWarning(QStringLiteral("Заменить файл"));
    EXPECT_EQ(answers.texts(),
              QStringList({QStringLiteral("Сохранить изменения"), QStringLiteral("Заменить файл")}));
}

TEST(MessageFamily, FormatsLikeTheSystemFormat)
{
    EXPECT_EQ(FormatMessageText(QStringLiteral("Строка %d из %s"), {5, QStringLiteral("файла")}),
              QStringLiteral("Строка 5 из файла"));
    // An explicit index also moves the position for what follows: %1:s takes "b", %0:s takes "a",
    // %2:5d pads 42 to five places, and then %-3s, %.3d and %x carry on with arguments 3, 4 and 5.
    // Hex digits come out in upper case.
    EXPECT_EQ(FormatMessageText(QStringLiteral("%1:s-%0:s|%2:5d|%-3s|%.3d|%x|%%"),
                                {QStringLiteral("a"), QStringLiteral("b"), 42, QStringLiteral("c"), 7, 255}),
              QStringLiteral("b-a|   42|c  |007|FF|%"));
    // The star takes its width from the argument list before the value: 4 is the width and 3 the
    // number, giving three spaces and "3".
    EXPECT_EQ(FormatMessageText(QStringLiteral("%*d"), {4, 3}), QStringLiteral("   3"));
    // A missing argument and one of the wrong type both throw, so a bad format is not shown half
    // filled.
    EXPECT_THROW(FormatMessageText(QStringLiteral("%d"), {}), EZRNError);
    EXPECT_THROW(FormatMessageText(QStringLiteral("%d"), {QStringLiteral("x")}), EZRNError);

    TDialogAnswers answers;
    answers.answer(idYes);
    // Formatting comes first and the question mark is added to the finished text, so the Fmt
    // variant follows the same ending rule as AskYesNo.
    EXPECT_TRUE(AskYesNoFmt(QStringLiteral("Удалить %d записей"), {3}));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Удалить 3 записей?")});
}

// ---- remembered answers ----

TEST(RememberedQuestion, TickedNoIsStoredAndAnsweredWithoutShowing)
{
    TTestWorkplace workplace;
    TDialogAnswers answers;
    const QString key = freshKey("delete");
    EXPECT_FALSE(IsQuestionRemembered(key));
    // Ticking the check box is what causes the answer to be stored; a plain answer() leaves it
    // clear.
    answers.answerAndTick(idNo);
    EXPECT_FALSE(AskYesNoRemembered(QStringLiteral("Удалить?"), key));
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_EQ(answers.shown().first().verificationText, QStringLiteral("Больше не показывать это сообщение"));
    // The button id is stored as decimal text: 7 for No here, 6 for Yes in the value variant
    // below.
    EXPECT_EQ(storedAnswer(key), QStringLiteral("7"));
    EXPECT_TRUE(IsQuestionRemembered(key));

    // Nothing is queued for this call: the No comes from the registry, and the unchanged count of
    // shown dialogs proves it.
    EXPECT_FALSE(AskYesNoRemembered(QStringLiteral("Удалить?"), key));
    EXPECT_EQ(answers.shown().size(), 1); // nothing shown the second time
}

// The second answer is the opposite of the first, so a wrongly remembered Yes would show up in the
// result as well as in the count.
TEST(RememberedQuestion, UntickedAnswerIsNotStored)
{
    TTestWorkplace workplace;
    TDialogAnswers answers;
    const QString key = freshKey("ask");
    answers.answer(idYes);
    EXPECT_TRUE(AskYesNoRemembered(QStringLiteral("Продолжить?"), key));
    EXPECT_FALSE(IsQuestionRemembered(key));
    answers.answer(idNo);
    EXPECT_FALSE(AskYesNoRemembered(QStringLiteral("Продолжить?"), key));
    EXPECT_EQ(answers.shown().size(), 2);
}

// Separates the press from what is remembered. The first call returns the pressed No, yet idYes is
// stored, so the second call returns true without a dialog.
TEST(RememberedQuestion, ValueVariantStoresTheCallersValue)
{
    TTestWorkplace workplace;
    TDialogAnswers answers;
    const QString key = freshKey("value");
    answers.answerAndTick(idNo);
    EXPECT_FALSE(AskYesNoRememberedValue(QStringLiteral("Обновить?"), key, QString(), idYes));
    EXPECT_EQ(storedAnswer(key), QStringLiteral("6"));
    EXPECT_TRUE(AskYesNoRememberedValue(QStringLiteral("Обновить?"), key, QString(), idYes));
    EXPECT_EQ(answers.shown().size(), 1);
}

TEST(RememberedQuestion, OnceMessagesStoreTheirOkAndReadNumbersToo)
{
    TTestWorkplace workplace;
    TDialogAnswers answers;
    const QString key = freshKey("once");
    answers.answerAndTick(idOk);
    // The result means "Yes was chosen", so callers of a message with a single OK button get false
    // whether it was shown or skipped.
    EXPECT_FALSE(ShowWarningOnce(QStringLiteral("Внимание"), key)); // OK is not Yes
    EXPECT_EQ(answers.shown().first().type, mtWarning);
    EXPECT_EQ(storedAnswer(key), QStringLiteral("1"));
    ShowWarningOnce(QStringLiteral("Внимание"), key);
    EXPECT_EQ(answers.shown().size(), 1);

    // An answer stored as a 32-bit number reads as well.
    const QString numeric = freshKey("numeric");
    // Writes the value directly as a number, a form the dialog functions do not produce in these
    // tests, to check that reading accepts it next to the decimal text. The count stays at 1
    // because the stored 6 answers the question.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u'\\' + GetProfileRegKey() + QStringLiteral("\\Вопросы"), true));
    reg.WriteInteger(numeric, idYes);
    EXPECT_TRUE(AskYesNoRemembered(QStringLiteral("?"), numeric));
    EXPECT_EQ(answers.shown().size(), 1);
}

// Session answers live in memory for the whole process, so a fixed key could be answered already
// by an earlier test; freshKey prevents that. The mixed-case prefix gives the upper and lower
// variants something to differ in.
TEST(SessionQuestion, RemembersForTheRunWithoutRegardToCase)
{
    TTestWorkplace workplace;
    TDialogAnswers answers;
    const QString key = freshKey("Session");
    answers.answerAndTick(idYes);
    // With 0 as the last argument the pressed button itself is remembered; a nonzero value, as in
    // the valued case below, is remembered in its place.
    EXPECT_TRUE(AskYesNoPerSession(QStringLiteral("Продолжить?"), key, QString(), 0));
    EXPECT_TRUE(AskYesNoPerSession(QStringLiteral("Продолжить?"), key.toUpper(), QString(), 0));
    EXPECT_TRUE(AskYesNoPerSession(QStringLiteral("Продолжить?"), key.toLower(), QString(), 0));
    EXPECT_EQ(answers.shown().size(), 1);
    EXPECT_EQ(storedAnswer(key), QStringLiteral("<no key>")); // never in the registry

    const QString valued = freshKey("valued");
    answers.answerAndTick(idYes);
    EXPECT_TRUE(AskYesNoPerSession(QStringLiteral("?"), valued, QString(), idNo));
    EXPECT_FALSE(
        AskYesNoPerSession(QStringLiteral("?"), valued, QString(), idNo)); // the value, not the press
    EXPECT_EQ(answers.shown().size(), 2);

    const QString once = freshKey("info");
    ShowInfoOncePerSession(QStringLiteral("Сведения"), once); // OK, check box not ticked
    ShowInfoOncePerSession(QStringLiteral("Сведения"), once);
    // Two dialogs were shown before; both info messages appear because neither was ticked, which
    // makes 2 + 2 = 4. "Once" therefore depends on the user's tick.
    EXPECT_EQ(answers.shown().size(), 4);
}

// ---- details, command links, help ----

TEST(MessageDetails, CarryTheDetailsAndTheirFlags)
{
    TDialogAnswers answers;
    ShowInfoDetails(QStringLiteral("Готово"), QStringLiteral("строка 1\r\nстрока 2"), QStringLiteral("Итог"));
    ShowErrorDetails(QStringLiteral("Сбой"), QStringLiteral("стек"));
    ASSERT_EQ(answers.shown().size(), 2);
    EXPECT_EQ(answers.shown()[0].expandedInformation, QStringLiteral("строка 1\r\nстрока 2"));
    // Masked with the flag under test, so other flags may be set without failing the check.
    EXPECT_EQ(answers.shown()[0].flags & tdfSizeToContent, tdfSizeToContent);
    EXPECT_EQ(answers.shown()[0].type, mtInformation);
    EXPECT_EQ(answers.shown()[1].type, mtError);
    EXPECT_EQ(answers.shown()[1].expandedInformation, QStringLiteral("стек"));
}

// Link ids start at 3 and results at 1, so result = id - 2: answering 4 picks the second link and
// returns 2. The preselected link is converted the other way, 1 becoming id 3. Cancel returns 0,
// which no link can produce.
TEST(ChooseCommandLink, NumbersTheLinksFromThreeAndAnswersOneBased)
{
    TDialogAnswers answers;
    answers.answer(4);
    EXPECT_EQ(ChooseCommandLink(QStringLiteral("Что сделать?"),
                                {QStringLiteral("Открыть"), QStringLiteral("Создать")}, QString(), 1),
              2);
    // m refers to an entry in the recorded list, so it is read before the next dialog is shown, as
    // a new entry may move the list's storage.
    const TTaskMessage &m = answers.shown().first();
    EXPECT_EQ(m.buttons, tdbCancel);
    EXPECT_EQ(m.defaultButton, 3);
    EXPECT_EQ(m.flags & (tdfSizeToContent | tdfUseCommandLinks), tdfSizeToContent | tdfUseCommandLinks);
    ASSERT_EQ(m.customButtons.size(), 2);
    EXPECT_EQ(m.customButtons[0].id, 3);
    EXPECT_EQ(m.customButtons[1].id, 4);
    EXPECT_EQ(m.customButtons[1].text, QStringLiteral("Создать"));

    answers.answer(idCancel);
    EXPECT_EQ(ChooseCommandLink(QStringLiteral("?"), {QStringLiteral("a")}), 0);
    EXPECT_EQ(answers.shown().last().defaultButton, 2); // 0: Cancel is the default
}

TEST(ShowMsgWithHelp, DetailsButtonOpensTheHelpTopic)
{
    THostServices host;
    auto help = MakeCom<TFakeHelp>();
    // The help service has to be registered before the message is shown, because ShowMsgWithHelp
    // receives only a topic number and finds the service through the host.
    host.add(help.get());
    TDialogAnswers answers;
    ShowMsgWithHelp(QStringLiteral("Нет доступа"), 4711); // unanswered: its default, OK
    EXPECT_TRUE(help->calls.isEmpty());
    const TTaskMessage &m = answers.shown().first();
    EXPECT_EQ(m.type, mtWarning);
    // Both buttons are custom ones, so the standard set is empty. Details has id 1 and OK has id
    // 2, which makes closing without help the default.
    EXPECT_EQ(m.buttons, 0);
    EXPECT_EQ(m.defaultButton, 2);
    ASSERT_EQ(m.customButtons.size(), 2);
    EXPECT_EQ(m.customButtons[0].text, QStringLiteral("Подробно"));
    EXPECT_EQ(m.customButtons[1].text, QStringLiteral("OK"));

    answers.answer(1);
    ShowMsgWithHelp(QStringLiteral("Нет доступа"), 4711);
    // The help file is set before the topic is opened, and the caller's 4711 arrives unchanged as
    // the data argument.
    EXPECT_EQ(help->calls, QStringList({QStringLiteral("file:"), QStringLiteral("help:15:4711")}));
}

// ---- pickers ----

TEST(SelectFileDlg, EmptyFilterMeansAllFiles)
{
    TDialogAnswers answers;
    // Cancelling must leave the caller's variable alone, so the name starts with a recognizable
    // value that is also expected as the dialog's proposal.
    answers.cancelFile();
    QString name = QStringLiteral("old.txt");
    EXPECT_FALSE(
        SelectFileDlg(name, QString(), QStringLiteral("txt"), QStringLiteral("Открыть"), QString(), false));
    EXPECT_EQ(name, QStringLiteral("old.txt"));
    ASSERT_EQ(answers.fileRequests().size(), 1);
    const TFileDialogRequest &r = answers.fileRequests().first();
    EXPECT_EQ(r.filter, QStringLiteral("Все файлы (*.*)|*.*"));
    // The request carries the filter in both forms, and the mask *.* becomes * in the converted
    // one.
    EXPECT_EQ(r.nameFilters, QStringList{QStringLiteral("Все файлы (*)")});
    EXPECT_EQ(r.kind, TFileDialogKind::Open);
    EXPECT_EQ(r.title, QStringLiteral("Открыть"));
    EXPECT_EQ(r.fileName, QStringLiteral("old.txt"));
}

TEST(SelectFileDlg, ConfirmedChoiceReplacesTheName)
{
    TDialogAnswers answers;
    answers.answerFile(QStringLiteral("/tmp/out.xml"));
    QString name;
    // The last argument shown here picks the dialog: true asks for a name to save, false for a
    // file to open.
    EXPECT_TRUE(SelectFileDlg(name, QStringLiteral("XML (*.xml)|*.xml"), QStringLiteral("xml"), QString(),
                              QStringLiteral("/tmp"), true));
    EXPECT_EQ(name, QStringLiteral("/tmp/out.xml"));
    EXPECT_EQ(answers.fileRequests().first().kind, TFileDialogKind::Save);
    EXPECT_FALSE(answers.fileRequests().first().multiSelect);

    answers.answerFiles({QStringLiteral("/tmp/a.dbf"), QStringLiteral("/tmp/b.dbf")});
    EXPECT_TRUE(
        SelectFileDlg(name, QStringLiteral("DBF|*.dbf"), QString(), QString(), QString(), false, true));
    // Several files come back in the one string, joined by CR LF in the order chosen, so a caller
    // using multiple selection has to split it.
    EXPECT_EQ(name, QStringLiteral("/tmp/a.dbf\r\n/tmp/b.dbf"));
    EXPECT_TRUE(answers.fileRequests().last().multiSelect);
}

TEST(SelectFolderDlg, ConfirmedFolderEndsWithASeparator)
{
    TDialogAnswers answers;
    answers.answerFile(QStringLiteral("/tmp/export"));
    QString folder = QStringLiteral("/var");
    EXPECT_TRUE(SelectFolderDlg(folder, QStringLiteral("Папка выгрузки")));
    // The separator is added by the function, so callers can append a file name directly. The
    // variable's old value, /var, serves as the starting folder.
    EXPECT_EQ(folder, QStringLiteral("/tmp/export/"));
    EXPECT_EQ(answers.fileRequests().first().kind, TFileDialogKind::Folder);
    EXPECT_EQ(answers.fileRequests().first().initialFolder, QStringLiteral("/var"));

    answers.cancelFile();
    QString out = QStringLiteral("unchanged");
    EXPECT_FALSE(SelectFolderDlgFrom(QStringLiteral("/srv/"), out, QString()));
    EXPECT_EQ(out, QStringLiteral("/srv/")); // the start folder is assigned first
    EXPECT_EQ(answers.fileRequests().last().initialFolder, QStringLiteral("/srv/"));
}

struct TFilterCase
{
    const char *filter;
    QStringList expected;
};

class FileFilterConversion : public ::testing::TestWithParam<TFilterCase>
{
};

// The filter is a list of label and mask pairs separated by "|"; each pair becomes one name filter
// with its masks in brackets.
TEST_P(FileFilterConversion, ConvertsPairs)
{
    EXPECT_EQ(FileFilterToNameFilters(QString::fromUtf8(GetParam().filter)), GetParam().expected);
}

// Semicolons between masks become spaces, and a label that already lists its masks does not get
// them twice, while "Все" gains "(*)". With no label the mask is used as one, and a text without
// "|" holds no pair and yields an empty list.
INSTANTIATE_TEST_SUITE_P(
    Filters, FileFilterConversion,
    ::testing::Values(TFilterCase{"Все файлы (*.*)|*.*", {QStringLiteral("Все файлы (*)")}},
                      TFilterCase{"Таблицы (*.dbf;*.db)|*.dbf;*.db|Все|*.*",
                                  {QStringLiteral("Таблицы (*.dbf *.db)"), QStringLiteral("Все (*)")}},
                      TFilterCase{"|*.xml", {QStringLiteral("*.xml (*.xml)")}},
                      TFilterCase{"без маски", {}}));

// ---- classifier choice ----

class TFakeNsi : public TInterfacedObject<IZRNNSISelector>
{
public:
    // Fills in code and name whatever it then returns, so a caller that ignores the result would
    // be caught writing 796 after a cancelled choice.
    HRESULT Select(int classifier, const QString &currentCode, QString *code, QString *name,
                   const QString &) override
    {
        asked = QStringLiteral("%1:%2").arg(classifier).arg(currentCode);
        *code = QStringLiteral("796");
        *name = QStringLiteral("ШТ");
        return answer;
    }
    // These exist only because the interface requires them; the test reaches the fake through
    // Select alone.
    HRESULT SelectRecord(int, const QString &, IUnknown **, const QString &) override { return E_NOTIMPL; }
    HRESULT SelectPreference(int, const QString &, const QString &, QString *, QString *,
                             const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT Show(int, const QString &) override { return E_INVALIDARG; }
    HRESULT FindRecord(int, const QString &, IUnknown **) override { return E_NOTIMPL; }
    HRESULT CodeExists(int, const QString &) override { return E_NOTIMPL; }
    // Set by the test before each call to play a confirmed or a cancelled choice.
    HRESULT answer = S_OK;
    QString asked;
};

TEST(SelectClassifierValue, WritesTheChosenCodeAndNameOnlyOnConfirmation)
{
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("CODE"), ftString, 10);
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("CODE"))->SetText(QStringLiteral("166"));
    // Leaves the record posted, so the dsEdit expected at the end can only come from
    // SelectClassifierValue starting the edit.
    ds.Post();

    // Must run before THostServices is created below, as this case needs a host without a
    // selector.
    EXPECT_FALSE(SelectClassifierValue(2016, ds.FieldByName(QStringLiteral("CODE")), QString(),
                                       ds.FieldByName(QStringLiteral("NAME")))); // no manager

    THostServices host;
    auto nsi = MakeCom<TFakeNsi>();
    host.add(nsi.get());
    // S_FALSE counts as success in COM, so a test with SUCCEEDED would take this cancel for a
    // choice; only S_OK may lead to a write.
    nsi->answer = S_FALSE;
    EXPECT_FALSE(SelectClassifierValue(2016, ds.FieldByName(QStringLiteral("CODE")), QString(),
                                       ds.FieldByName(QStringLiteral("NAME"))));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CODE"))->Text(), QStringLiteral("166"));

    nsi->answer = S_OK;
    EXPECT_TRUE(SelectClassifierValue(2016, ds.FieldByName(QStringLiteral("CODE")), QString(),
                                      ds.FieldByName(QStringLiteral("NAME"))));
    // The field's present text, 166, was passed as the current code, which lets the selector start
    // from it.
    EXPECT_EQ(nsi->asked, QStringLiteral("2016:166"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CODE"))->Text(), QStringLiteral("796"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NAME"))->Text(), QStringLiteral("ШТ"));
    // The values are written but not posted, so saving or cancelling the edit is left to the
    // caller.
    EXPECT_EQ(ds.State(), dsEdit);
}
