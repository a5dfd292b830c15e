// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings and the record, control and keyboard helpers.
#include "declaration/model/usersettings.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace {

// Covers the typed readers and the one that picks the type by a letter. The letter's case does not
// matter, and a missing value gives the caller's default.
TEST(UserSettings, ReadsBackWhatWasWrittenAndTheDefaultForAMissingValue)
{
    TTestWorkplace workplace;
    EXPECT_EQ(ReadUserSettingString(QStringLiteral("CopyManager"), QStringLiteral("X"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_TRUE(ReadUserSettingBool(QStringLiteral("CopyManager"), QStringLiteral("B"), true));
    WriteUserSettingString(QStringLiteral("CopyManager"), QStringLiteral("X"), QStringLiteral("текст"));
    WriteUserSettingBool(QStringLiteral("CopyManager"), QStringLiteral("B"), false);
    // The defaults passed here differ from what was written, so the expected results can only come
    // from the stored values.
    EXPECT_EQ(ReadUserSettingString(QStringLiteral("CopyManager"), QStringLiteral("X"), QString()),
              QStringLiteral("текст"));
    EXPECT_FALSE(ReadUserSettingBool(QStringLiteral("CopyManager"), QStringLiteral("B"), true));

    QVariant value;
    // The variable is empty and the default is a number, so a string result shows that the letter,
    // not the default, sets the type.
    ReadUserSettingVar(QStringLiteral("s"), QStringLiteral("CopyManager"), QStringLiteral("X"), value, 5);
    EXPECT_EQ(value.typeId(), QMetaType::QString) << "the lower-case letter reads a string";
    EXPECT_EQ(value.toString(), QStringLiteral("текст"));
    // Nothing is stored under this name, so the text "7" comes back as the number 7. It also
    // replaces the text that the previous read left in the variable.
    ReadUserSettingVar(QStringLiteral("I"), QStringLiteral("S2"), QStringLiteral("N"), value,
                       QStringLiteral("7"));
    EXPECT_EQ(value, QVariant(7)) << "the default converted to the type";
    // Written with the small letter and read with the capital one: both must reach the same value.
    // The default 0 would show a miss.
    WriteUserSettingVar(QStringLiteral("i"), QStringLiteral("S2"), QStringLiteral("N"), 42);
    ReadUserSettingVar(QStringLiteral("I"), QStringLiteral("S2"), QStringLiteral("N"), value, 0);
    EXPECT_EQ(value, QVariant(42));
    // An unknown letter writes a Boolean, and another letter that is neither a string nor a number
    // reads it back.
    WriteUserSettingVar(QStringLiteral("?"), QStringLiteral("S2"), QStringLiteral("F"), true);
    ReadUserSettingVar(QStringLiteral("b"), QStringLiteral("S2"), QStringLiteral("F"), value, false);
    EXPECT_EQ(value, QVariant(true)) << "any other letter is a Boolean";
}

TEST(MoveToTopOfList, MovesInsertsAndIgnoresEmptyTexts)
{
    QStringList list{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // A text already at the top leaves the list as it is.
    MoveToTopOfList(QStringLiteral("a"), list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    MoveToTopOfList(QString(), list);
    EXPECT_EQ(list.size(), 3) << "an empty text is not inserted";
    // The entry is moved, not copied: c leaves the end and the others keep their order.
    MoveToTopOfList(QStringLiteral("c"), list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    // An unknown text is inserted, so the list grows to four.
    MoveToTopOfList(QStringLiteral("d"), list);
    EXPECT_EQ(list.first(), QStringLiteral("d"));
    EXPECT_EQ(list.size(), 4);

    QComboBox combo;
    combo.addItems({QStringLiteral("x"), QStringLiteral("y")});
    // The combo box overload follows the same rule; the count of 2 shows that y was moved without
    // leaving a second copy.
    MoveToTopOfList(QStringLiteral("y"), &combo);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("y"));
    EXPECT_EQ(combo.count(), 2);
}

struct TNavigateCase
{
    Qt::KeyboardModifiers shift;
    int key;
    bool handled;
    // The buttons pressed, one letter per press: P for the first callback, N for the second, empty
    // for none.
    QString pressed;
};

class NavigateByCtrlArrowTest : public ::testing::TestWithParam<TNavigateCase>
{
};

TEST_P(NavigateByCtrlArrowTest, PressesTheButtonOnlyForCtrlAndTheTwoKeys)
{
    QString pressed;
    // The callbacks append instead of assigning, so a double press would show as NN. In the call
    // below the first key given, Down, belongs to N and the second, Up, to P.
    const TNavigatorButtons nav{[&] { pressed += u'P'; }, [&] { pressed += u'N'; }};
    EXPECT_EQ(NavigateByCtrlArrow(nav, GetParam().key, GetParam().shift, Qt::Key_Down, Qt::Key_Up),
              GetParam().handled);
    EXPECT_EQ(pressed, GetParam().pressed);
}

// The modifiers must be exactly Ctrl: Ctrl with Shift is refused although it contains Ctrl. An
// unhandled key must press nothing, so handled and pressed are checked together.
INSTANTIATE_TEST_SUITE_P(
    Keys, NavigateByCtrlArrowTest,
    ::testing::Values(TNavigateCase{Qt::ControlModifier, Qt::Key_Down, true, QStringLiteral("N")},
                      TNavigateCase{Qt::ControlModifier, Qt::Key_Up, true, QStringLiteral("P")},
                      TNavigateCase{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Down, false, QString()},
                      TNavigateCase{Qt::NoModifier, Qt::Key_Down, false, QString()},
                      TNavigateCase{Qt::ControlModifier, Qt::Key_Left, false, QString()}));

TEST(InsertTextIntoControl, ReplacesTheSelectionAndPutsTheCursorAfterTheText)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("abcdef"));
    // The arguments are start and length, so this selects "cd".
    edit.setSelection(2, 2); // the third and fourth characters
    ASSERT_TRUE(InsertTextIntoControl(&edit, QStringLiteral("X"), true));
    EXPECT_EQ(edit.text(), QStringLiteral("abXef"));
    // The insertion starts at 2 and is one character long, which puts the cursor at 3.
    EXPECT_EQ(edit.cursorPosition(), 3);
    EXPECT_FALSE(edit.hasSelectedText());
    // QLineEdit clears this flag in setText, so the helper has to leave the control marked as
    // edited by the user.
    EXPECT_TRUE(edit.isModified());

    ASSERT_TRUE(InsertTextIntoControl(&edit, QStringLiteral("все"), false));
    EXPECT_EQ(edit.text(), QStringLiteral("все")) << "not at the cursor: the whole value";

    // A combo box is not editable by default and so has no line edit to insert into; the helper
    // reports false instead of failing, as it does for a null control.
    QComboBox combo;
    EXPECT_FALSE(InsertTextIntoControl(&combo, QStringLiteral("X"), true)) << "no edit control";
    EXPECT_FALSE(InsertTextIntoControl(nullptr, QStringLiteral("X"), true));
}

// Two one-record datasets with the same field names. The source is posted with all its values; the
// target is left in insert mode with empty fields, so a test can write to it straight away.
class TRecordPair
{
public:
    TRecordPair()
    {
        for (TDataSet *ds : {&source, &target}) {
            ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
            ds->FieldDefs().Add(QStringLiteral("DAY"), ftDateTime);
            // NUM is text in the source and a number in the target, which gives the copy one field
            // whose value cannot be converted.
            if (ds == &source)
                ds->FieldDefs().Add(QStringLiteral("NUM"), ftString, 20);
            else
                ds->FieldDefs().Add(QStringLiteral("NUM"), ftInteger);
            ds->CreateDataSet();
            ds->Append();
        }
        source.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("имя"));
        // The fraction is a quarter of a day, so a copy that kept only the date would be noticed.
        source.FieldByName(QStringLiteral("DAY"))->SetAsDateTime(45000.25);
        source.FieldByName(QStringLiteral("NUM"))->SetAsString(QStringLiteral("не число"));
        source.Post();
    }
    TDataSet source, target;
};

TEST(CopyRecordFields, CopiesByNameAndClearsAValueTheTargetRefuses)
{
    TRecordPair p;
    p.target.FieldByName(QStringLiteral("NUM"))->SetAsInteger(5);
    p.target.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("своё"));
    // The target's NAME has a value and stays; its DAY is empty and is filled even without
    // overwrite.
    CopyRecordFields(&p.source, &p.target, false);
    EXPECT_EQ(p.target.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("своё"))
        << "without overwrite a target with a value stays";
    EXPECT_DOUBLE_EQ(p.target.FieldByName(QStringLiteral("DAY"))->AsDateTime(), 45000.25);
    // With overwrite the text in NUM is tried against the integer field. The refusal must not
    // escape as an error nor leave the old 5, which would look like a copied value.
    CopyRecordFields(&p.source, &p.target, true);
    EXPECT_EQ(p.target.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("имя"));
    EXPECT_TRUE(p.target.FieldByName(QStringLiteral("NUM"))->IsNull())
        << "a refused value leaves the field empty";
}

TEST(SwapFieldValues, SwapsDatesAsDatesAndOthersAsTexts)
{
    TRecordPair p;
    p.target.FieldByName(QStringLiteral("DAY"))->SetAsDateTime(40000.5);
    p.target.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("второе"));
    p.target.Post();
    // Only the target is put into edit mode; the source is in its posted state, and the swap has
    // to work from there.
    p.target.Edit();
    TDataSet &t = p.target;
    t.FieldByName(QStringLiteral("NUM"))->SetAsInteger(3);
    // Both values have a time part, so the exact comparison would show a loss from going through
    // text.
    SwapFieldValues(p.source.FieldByName(QStringLiteral("DAY")), t.FieldByName(QStringLiteral("DAY")));
    EXPECT_DOUBLE_EQ(p.source.FieldByName(QStringLiteral("DAY"))->AsDateTime(), 40000.5);
    EXPECT_DOUBLE_EQ(t.FieldByName(QStringLiteral("DAY"))->AsDateTime(), 45000.25);
    SwapFieldValues(p.source.FieldByName(QStringLiteral("NAME")), t.FieldByName(QStringLiteral("NAME")));
    EXPECT_EQ(p.source.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("второе"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("имя"));
}

TEST(CopyControlValuesToAllRecords, NothingWithoutAFieldBehindTheControls)
{
    TDialogAnswers answers;
    QLineEdit plain;
    QList<TControlValue> values;
    TDataSet *ds = nullptr;
    // A plain line edit has no dataset field behind it, so nothing is collected and the dataset
    // pointer stays null.
    EXPECT_FALSE(CollectControlValues({&plain}, nullptr, values, ds));
    EXPECT_EQ(ds, nullptr);
    // With nothing to copy the call must end before it asks the user anything, hence no dialog
    // text.
    CopyControlValuesToAllRecords({&plain}, nullptr, {}, {});
    EXPECT_TRUE(answers.texts().isEmpty());
}

} // namespace
