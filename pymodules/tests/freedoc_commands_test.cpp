// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form editor's commands: the table dialogs with their setters,
// getters and clamps.
#include "pymodules/zrnxmldocs/freedoc/fdtabledialogs.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

namespace {

// ---- the dialogs ----

TEST(FreeDocCommandsDialogs, CountEditsClampAndRefuseWhatIsNotANumber)
{
    TfrmInsertRowsCols dialog;
    TFdCountEdit *edit = dialog.CountEdit();
    EXPECT_EQ(dialog.Count(), 1);
    for (const auto &[given, kept] : {std::pair{0, 1}, {-5, 1}, {1024, 1024}, {1025, 1024}, {77, 77}}) {
        dialog.SetCount(given);
        EXPECT_EQ(dialog.Count(), kept) << given;
    }
    // typed text: letters and a fifth digit are refused
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("1x2"));
    edit->interpretText();
    EXPECT_EQ(edit->Count(), 12);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("99999"));
    edit->interpretText();
    EXPECT_LE(edit->Count(), 1024);
    EXPECT_GE(edit->Count(), 1);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    edit->interpretText();
    EXPECT_GE(edit->Count(), 1);
}

TEST(FreeDocCommandsDialogs, InsertTableBareModeGivesNoCaptionHeaderOrFooter)
{
    TfrmInsertTable dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Вставка таблицы"));
    EXPECT_EQ(dialog.ColumnCount(), 2);
    EXPECT_EQ(dialog.RowCount(), 2);
    EXPECT_EQ(dialog.FooterBox()->text(), QStringLiteral("&Нижний  колонтитул таблицы"));
    dialog.SetColumnCount(3);
    dialog.SetRowCount(2000);
    dialog.SetCaptionChecked(true);
    dialog.SetHeaderChecked(true);
    EXPECT_EQ(dialog.ColumnCount(), 3);
    EXPECT_EQ(dialog.RowCount(), 1024);
    EXPECT_TRUE(dialog.WithCaption());
    EXPECT_TRUE(dialog.WithHeader());
    EXPECT_FALSE(dialog.WithFooter());
    // one box disabled: none of the three counts
    dialog.FooterBox()->setEnabled(false);
    EXPECT_FALSE(dialog.WithCaption());
    dialog.FooterBox()->setEnabled(true);
    dialog.SetBare(true);
    EXPECT_FALSE(dialog.CaptionBox()->isChecked());
    EXPECT_FALSE(dialog.CaptionBox()->isEnabled());
    dialog.SetCaptionChecked(true);
    EXPECT_FALSE(dialog.WithCaption());
    EXPECT_FALSE(dialog.WithHeader());
}

TEST(FreeDocCommandsDialogs, RowsColsModeSetsCaptionAndSides)
{
    TfrmInsertRowsCols dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Добавить Строки"));
    EXPECT_EQ(dialog.FirstButton()->text(), QStringLiteral("С&верху"));
    EXPECT_TRUE(dialog.FirstSide());
    dialog.SetFirstSide(false);
    dialog.SetColumnsMode(true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Добавить Столбцы"));
    EXPECT_EQ(dialog.FirstButton()->text(), QStringLiteral("С&лева"));
    EXPECT_EQ(dialog.SecondButton()->text(), QStringLiteral("С&права"));
    EXPECT_FALSE(dialog.FirstSide());
    // the same mode again changes nothing
    dialog.setWindowTitle(QStringLiteral("x"));
    dialog.SetColumnsMode(true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("x"));
}

TEST(FreeDocCommandsDialogs, SplitCellsShowsTheGroupOfItsButtonAndOriginalNeedsATick)
{
    TfrmSplitCells dialog;
    dialog.show();
    EXPECT_EQ(dialog.Mode(), 0);
    EXPECT_EQ(dialog.ColumnCount(), 2);
    EXPECT_EQ(dialog.RowCount(), 2);
    EXPECT_FALSE(dialog.MergeBox()->isChecked());
    EXPECT_TRUE(dialog.CountGroup()->isVisible());
    EXPECT_FALSE(dialog.OriginalGroup()->isVisible());
    // never merged: no way back into original cells
    EXPECT_FALSE(dialog.OriginalButton()->isEnabled());
    dialog.SetMode(1);
    EXPECT_EQ(dialog.Mode(), 0);
    dialog.SetOriginalRows(true);
    EXPECT_TRUE(dialog.OriginalButton()->isEnabled());
    EXPECT_TRUE(dialog.OriginalRows());
    EXPECT_FALSE(dialog.OriginalColumns());
    dialog.OriginalButton()->click();
    EXPECT_EQ(dialog.Mode(), 1);
    EXPECT_FALSE(dialog.CountGroup()->isVisible());
    EXPECT_TRUE(dialog.OriginalGroup()->isVisible());
    // unticking the last choice takes the button away again
    dialog.OriginalRowsBox()->setChecked(false);
    EXPECT_FALSE(dialog.OriginalButton()->isEnabled());
    EXPECT_EQ(dialog.Mode(), 0);
    dialog.SetMergeEnabled(false);
    dialog.SetMergeFirst(true);
    EXPECT_FALSE(dialog.MergeFirst());
}

TEST(FreeDocCommandsDialogs, TableToTextChoicesAndTheirDisabledBits)
{
    TfrmCnvTableToTxt dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Преобразование в текст"));
    const QString chars = TfrmCnvTableToTxt::SeparatorChars();
    ASSERT_EQ(chars.size(), 31);
    EXPECT_EQ(chars.front(), u';');
    EXPECT_EQ(chars.back(), u')');
    EXPECT_EQ(dialog.CharList()->count(), 31);
    EXPECT_EQ(dialog.SeparatorKind(), 0);
    EXPECT_EQ(dialog.LineBreakMode(), 0);
    EXPECT_FALSE(dialog.CharList()->isEnabled());
    dialog.SetSeparatorKind(TfrmCnvTableToTxt::skOther);
    EXPECT_TRUE(dialog.CharList()->isEnabled());
    dialog.SetSeparatorChar(u'-');
    EXPECT_EQ(dialog.SeparatorChar(), u'-');
    dialog.SetSeparatorChar(u'Ж'); // not in the list: the first entry
    EXPECT_EQ(dialog.SeparatorChar(), u';');
    // a click stores the button's tag
    dialog.SeparatorButton(1)->click();
    EXPECT_EQ(dialog.SeparatorKind(), 1);
    dialog.LineBreakButton(2)->click();
    EXPECT_EQ(dialog.LineBreakMode(), 2);
    // a disabled choice gives way to the first enabled one of its group
    dialog.SetDisabledChoices(TfrmCnvTableToTxt::dcParagraph | TfrmCnvTableToTxt::dcTab);
    dialog.SetSeparatorKind(TfrmCnvTableToTxt::skParagraph);
    EXPECT_EQ(dialog.SeparatorKind(), TfrmCnvTableToTxt::skSpace);
    EXPECT_FALSE(dialog.SeparatorButton(0)->isEnabled());
    EXPECT_TRUE(dialog.SeparatorGroup()->isEnabled());
    // a group whose choices are all disabled is disabled; its button is selected anyway
    dialog.SetDisabledChoices(TfrmCnvTableToTxt::dcIgnore | TfrmCnvTableToTxt::dcKeep |
                              TfrmCnvTableToTxt::dcReplace);
    EXPECT_FALSE(dialog.LineBreakGroup()->isEnabled());
    dialog.SetLineBreakMode(TfrmCnvTableToTxt::lbKeep);
    EXPECT_EQ(dialog.LineBreakMode(), TfrmCnvTableToTxt::lbKeep);
    EXPECT_TRUE(dialog.LineBreakButton(1)->isChecked());
    QFont font(QStringLiteral("Liberation Serif"), 17);
    dialog.SetListFont(font);
    EXPECT_EQ(dialog.ListFont().pointSize(), 17);
}

} // namespace
