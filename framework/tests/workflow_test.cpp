// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/workflowdlgs.h"

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/profile_manager.h"
#include "platform/registry/registry.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the workflow dialog functions from both ends: what they put into the task message and
// what they make of the reply. A replaced message handler stands in for the user. One test uses
// TNoAnswer, which answers 0, while the others queue replies in TDialogAnswers, call a function,
// then inspect its result and the messages recorded in shown(). Remembered answers are checked
// through this helper, which reads them straight from the profile's registry key and gives -1 when
// nothing is stored.
int rememberedWorkflowAnswer(const char *key)
{
    return TRegistryIniFile(GetProfileRegKey())
        .ReadInteger(QStringLiteral("Вопросы"), QString::fromLatin1(key), -1);
}

// Shows nothing and answers 0, as a service that could not show the dialog.
class TNoAnswer
{
public:
    // The handler captures this, so the object must stay where it is while installed. The counter
    // is declared before m_previous and is therefore already 0 when the handler goes in.
    TNoAnswer()
        : m_previous(SetTaskMessageHandler([this](TTaskMessage &) {
              ++asked;
              return 0;
          }))
    {}
    // Puts the earlier handler back, as the installed one would otherwise point into a destroyed
    // object.
    ~TNoAnswer() { SetTaskMessageHandler(std::move(m_previous)); }
    int asked = 0;

private:
    TTaskMessageHandler m_previous;
};

} // namespace

// An answer of 0 is no button at all, so each function has to fall back: to the unit passed in, to
// idCancel or idOk, or to false.
TEST(WorkflowDialogs, EveryFunctionAnswersItsFallbackWhenNothingIsShown)
{
    TTestWorkplace wp;
    TNoAnswer none;
    // Starts as true so that a write by either function taking it would show at the check below.
    bool flag = true;
    EXPECT_EQ(AskPowerUnit(QStringLiteral("квт")), QStringLiteral("квт"));
    EXPECT_EQ(AskRatesBeforeCalc(QStringLiteral("?")), idCancel);
    EXPECT_EQ(AskPreferenceDocuments(), idCancel);
    EXPECT_EQ(AskWriteTnvedExtraInfo(1, QStringLiteral("8703")), idCancel);
    EXPECT_EQ(ShowDeclarationNotInList(), idOk);
    EXPECT_EQ(NotifyListLimit(500), idCancel);
    EXPECT_EQ(AskLockedDeclaration(QStringLiteral("10000000/010124/0000001"), QString()), idCancel);
    EXPECT_FALSE(AskKdtReleaseStage(QStringLiteral("?"), flag));
    EXPECT_FALSE(AskLoadAllCharacteristics(QStringLiteral("?"), flag));
    EXPECT_TRUE(flag);
    NotifyWindows7Support();
    // Nine checked calls and the Windows 7 notice make ten, so each of them did reach the handler.
    EXPECT_EQ(none.asked, 10);
    // -1 is the helper's default: a dialog that was not shown must not be remembered as answered.
    EXPECT_EQ(rememberedWorkflowAnswer(kListLimitQuestion), -1);
    EXPECT_EQ(rememberedWorkflowAnswer(kCharacteristicsQuestion), -1);
}

// Covers both directions of the mapping: the current unit selects the default button, and the
// pressed button gives the new unit.
TEST(WorkflowDialogs, PowerUnitPreselectsHorsePowerAndMapsTheLinks)
{
    TTestWorkplace wp;
    TDialogAnswers dialogs;
    dialogs.answer(idCancel);
    // Cancelling hands back the caller's own text, here in lower case, and not the upper-case form
    // that button 4 yields.
    EXPECT_EQ(AskPowerUnit(QStringLiteral("л.с.")), QStringLiteral("л.с."));
    const TTaskMessage &m = dialogs.shown().at(0);
    EXPECT_EQ(m.defaultButton, 4);
    EXPECT_EQ(m.type, mtConfirmation);
    EXPECT_EQ(m.buttons, tdbCancel);
    EXPECT_TRUE(m.caption.isEmpty());
    EXPECT_EQ(m.flags & (tdfSizeToContent | tdfUseCommandLinks), tdfSizeToContent | tdfUseCommandLinks);
    EXPECT_EQ(m.customButtons.size(), 3);
    EXPECT_EQ(m.text, QStringLiteral("Выберите, в каких единицах измеряется мощность автомобиля:"));

    dialogs.answer(3);
    dialogs.answer(4);
    dialogs.answer(5);
    EXPECT_EQ(AskPowerUnit(QString()), QStringLiteral("КВТ"));
    EXPECT_EQ(AskPowerUnit(QString()), QStringLiteral("Л.С."));
    // Button 5 gives an empty unit even though one was passed in, which tells a deliberate choice
    // apart from the cancel fallback.
    EXPECT_EQ(AskPowerUnit(QStringLiteral("КВТ")), QString());
    // Index 1 is the first call with an empty unit: nothing matches, so no button is preselected.
    EXPECT_EQ(dialogs.shown().at(1).defaultButton, 0);
}

TEST(WorkflowDialogs, QuestionsCarryTheirTextsAndAnswerThePressedId)
{
    TTestWorkplace wp;
    TDialogAnswers dialogs;
    // Button 8 differs from the default button 6, so the check below proves that the pressed id is
    // returned.
    dialogs.answer(8);
    EXPECT_EQ(AskRatesBeforeCalc(QStringLiteral("Ставки изменены")), 8);
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Расчет декларации"));
    EXPECT_EQ(dialogs.shown().last().defaultButton, 6);
    EXPECT_EQ(dialogs.shown().last().buttons, 0);

    dialogs.answer(idNo);
    EXPECT_EQ(AskWriteTnvedExtraInfo(3, QStringLiteral("8703231981")), idNo);
    // The caption is put together from both arguments, the goods number 3 and the code.
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Внимание! Товар № 3. Код ТН ВЭД: 8703231981"));
    EXPECT_TRUE(dialogs.shown().last().text.endsWith(QStringLiteral("в гр. 33 ДТ?")));

    dialogs.answer(idYes);
    EXPECT_EQ(AskPreferenceDocuments(), idYes);
    EXPECT_TRUE(dialogs.shown().last().text.startsWith(QStringLiteral("Внимание!\r\nУсловиями")));

    dialogs.answer(8);
    // The second argument does not appear in the message: the text is compared whole and names
    // only the declaration.
    EXPECT_EQ(AskLockedDeclaration(QStringLiteral("10702010/010124/0000001"), QStringLiteral("Удаление")), 8);
    EXPECT_EQ(dialogs.shown().last().text,
              QStringLiteral("Невозможно выполнить операцию, поскольку декларация 10702010/010124/0000001 "
                             "заблокирована."));

    dialogs.answer(9);
    EXPECT_EQ(ShowDeclarationNotInList(), 9);
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Результаты поиска"));
    EXPECT_TRUE(dialogs.shown().last().expandedInformation.startsWith(QStringLiteral("Проверьте")));
    EXPECT_EQ(ShowDeclarationNotInList(), idOk); // unanswered: its default OK
}

// Radio button 2 sets the flag and 1 clears it, but only when the dialog is confirmed with idYes.
TEST(WorkflowDialogs, KdtReleaseStageReadsTheRadioButton)
{
    TTestWorkplace wp;
    TDialogAnswers dialogs;
    bool after = false;
    dialogs.answer(idYes, false, 2);
    EXPECT_TRUE(AskKdtReleaseStage(QStringLiteral("Какой КДТ?"), after));
    EXPECT_TRUE(after);
    EXPECT_EQ(dialogs.shown().last().radioButtons.size(), 2);
    EXPECT_EQ(dialogs.shown().last().defaultRadioButton, 1);
    dialogs.answer(idYes, false, 1);
    EXPECT_TRUE(AskKdtReleaseStage(QStringLiteral("Какой КДТ?"), after));
    EXPECT_FALSE(after);
    // Radio button 2 is selected here as well, so the flag would turn true if the choice were
    // taken over despite idNo.
    dialogs.answer(idNo, false, 2);
    EXPECT_FALSE(AskKdtReleaseStage(QStringLiteral("Какой КДТ?"), after));
    EXPECT_FALSE(after);
}

// Only a ticked box silences a notice, and each notice is remembered under its own key.
TEST(WorkflowDialogs, ListLimitAndWindows7AreNotShownAgainOnceTicked)
{
    TTestWorkplace wp;
    TDialogAnswers dialogs;
    EXPECT_EQ(NotifyListLimit(1000), idOk); // OK without ticking
    EXPECT_TRUE(
        dialogs.shown().last().text.startsWith(QStringLiteral("Список содержит более 1000 деклараций.")));
    EXPECT_EQ(dialogs.shown().last().verificationText, QStringLiteral("Больше не показывать это сообщение"));
    // The dialog appears a second time because the first OK left the box unticked.
    dialogs.answerAndTick(9);
    EXPECT_EQ(NotifyListLimit(1000), 9);
    EXPECT_EQ(rememberedWorkflowAnswer(kListLimitQuestion), 1);
    // Now silenced: the call returns idCancel rather than the earlier answer 9, and the count of
    // shown dialogs stays at 2.
    EXPECT_EQ(NotifyListLimit(1000), idCancel);
    EXPECT_EQ(dialogs.shown().size(), 2);

    dialogs.answerAndTick(idOk);
    NotifyWindows7Support();
    EXPECT_EQ(dialogs.shown().last().caption, QStringLiteral("Внимание"));
    EXPECT_EQ(rememberedWorkflowAnswer(kWindows7Question), 1);
    NotifyWindows7Support();
    // Two list limit dialogs and one Windows 7 notice; the repeated notice added none.
    EXPECT_EQ(dialogs.shown().size(), 3);
}

// The box state is stored as 1 for ticked and 7 for unticked, and it decides how the box starts
// next time.
TEST(WorkflowDialogs, LoadAllCharacteristicsRemembersTheCheckBox)
{
    TTestWorkplace wp;
    TDialogAnswers dialogs;
    // Opposite to the expected result, so the unticked box has to be written back for the check to
    // pass.
    bool loadAll = true;
    dialogs.answer(idYes); // the box unticked
    EXPECT_TRUE(AskLoadAllCharacteristics(QStringLiteral("Загрузить?"), loadAll));
    EXPECT_FALSE(loadAll);
    EXPECT_TRUE(dialogs.shown().last().flags & 0x100); // absent: starts ticked
    EXPECT_EQ(dialogs.shown().last().verificationText,
              QStringLiteral("Загружать все характеристики по группам"));
    EXPECT_EQ(rememberedWorkflowAnswer(kCharacteristicsQuestion), 7);

    dialogs.answerAndTick(idYes);
    EXPECT_TRUE(AskLoadAllCharacteristics(QStringLiteral("Загрузить?"), loadAll));
    EXPECT_FALSE(dialogs.shown().last().flags & 0x100); // 7: starts unticked
    EXPECT_TRUE(loadAll);
    EXPECT_EQ(rememberedWorkflowAnswer(kCharacteristicsQuestion), 1);

    dialogs.answer(idNo);
    // Set against the remembered 1, so copying the stored state into the flag would be noticed.
    loadAll = false;
    EXPECT_FALSE(AskLoadAllCharacteristics(QStringLiteral("Загрузить?"), loadAll));
    EXPECT_FALSE(loadAll);
    // The reply had the box unticked, so storing it despite idNo would have left 7 here.
    EXPECT_EQ(rememberedWorkflowAnswer(kCharacteristicsQuestion), 1);
}
