// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/replacedlg.h"

#include "framework/controls/btchkbox.h"
#include "framework/core/data3ini.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace {

// What the user does in the next replace dialog.
struct TReplaceAnswer
{
    // The constructor permits short brace lists. In {find, replace, {}, false} the empty third
    // part leaves the check box alone and false presses Cancel.
    TReplaceAnswer(QString f, QString r, std::optional<bool> t = {}, bool confirm = true)
        : find(std::move(f)), replace(std::move(r)), ticked(t), ok(confirm)
    {}
    QString find;
    QString replace;
    std::optional<bool> ticked; // leave the check box as it starts
    bool ok = true;
};

// Answers the replace dialog opened by `call` (run inside the event loop).
template <typename Call> auto withReplaceAnswer(const TReplaceAnswer &answer, Call call)
{
    // The result is value initialised before the call, so the call must return a type that can be
    // made empty, such as bool; void would not compile.
    decltype(call()) result{};
    std::exception_ptr error;
    RunInEventLoop([&] {
        // Queued before call() because call() blocks in the modal dialog; the lambda then runs
        // inside the dialog's loop. The captures by reference hold, since this function is still
        // waiting at that time.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TfmReplace *>(QApplication::activeModalWidget());
            // A failed ASSERT leaves just this lambda, not the test, and keeps the lines below
            // from using a null dialog.
            ASSERT_NE(dialog, nullptr);
            dialog->FindEdit()->setCurrentText(answer.find);
            // Delete mode hides the replace box, so its text is left out there. isVisibleTo asks
            // about the box relative to the dialog, whether or not the dialog itself is on screen.
            if (dialog->ReplaceEdit()->isVisibleTo(dialog))
                dialog->ReplaceEdit()->setCurrentText(answer.replace);
            // This tests whether a value is present, not what it is: an answer of false still gets
            // here and unticks the box.
            if (answer.ticked)
                dialog->FieldCheck()->SetChecked(*answer.ticked);
            // The buttons are found by object name, so renaming btnOk or btnCancel in the dialog
            // breaks this helper.
            dialog
                ->findChild<QPushButton *>(answer.ok ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"))
                ->click();
        });
        // Errors must not cross the event loop: carried out and raised again.
        try {
            result = call();
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Raised again with its original type once the loop has ended, so EXPECT_THROW around this
    // helper can match EZRNError.
    if (error)
        std::rethrow_exception(error);
    return result;
}

// NAME (string 20), ND (string 20), SHORT (string 2), QTY (integer), DAY (date), FLAG (boolean).
class ReplaceFixture : public ::testing::Test
{
protected:
    // The field definitions come before CreateDataSet, which builds the data set from them. SHORT
    // takes just two characters, so that a test can offer a text too long for it.
    void SetUp() override
    {
        m_ds.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
        m_ds.FieldDefs().Add(QStringLiteral("ND"), ftString, 20);
        m_ds.FieldDefs().Add(QStringLiteral("SHORT"), ftString, 2);
        m_ds.FieldDefs().Add(QStringLiteral("QTY"), ftInteger);
        m_ds.FieldDefs().Add(QStringLiteral("DAY"), ftDate);
        m_ds.FieldDefs().Add(QStringLiteral("FLAG"), ftBoolean);
        m_ds.CreateDataSet();
    }

    // An empty text or an invalid QVariant leaves its field unset, and column then reports it as
    // <null>. For example, add("none", QString(), QString(), 5) fills NAME and QTY and leaves ND
    // and SHORT null.
    void add(const QString &name, const QString &nd, const QString &shortText, const QVariant &qty)
    {
        m_ds.Append();
        if (!name.isEmpty())
            field("NAME")->SetAsString(name);
        if (!nd.isEmpty())
            field("ND")->SetAsString(nd);
        if (!shortText.isEmpty())
            field("SHORT")->SetAsString(shortText);
        if (qty.isValid())
            field("QTY")->SetAsInteger(qty.toInt());
        m_ds.Post();
    }

    // The field belongs to the data set and its value follows the cursor, so it reads or writes
    // the current record.
    TField *field(const char *name) { return m_ds.FieldByName(QString::fromLatin1(name)); }

    // Walks the whole data set and leaves the cursor at the end; a test that needs a certain
    // current record must move there again. Nulls get a visible mark, so they differ from an empty
    // text.
    QStringList column(const char *name)
    {
        QStringList values;
        for (m_ds.First(); !m_ds.Eof(); m_ds.Next())
            values.append(field(name)->IsNull() ? QStringLiteral("<null>") : field(name)->AsString());
        return values;
    }

    // Members are built in this order and destroyed in reverse, so the workplace is there before
    // the data set and outlives it.
    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    TDataSet m_ds;
};

using ReplaceInDatasetTest = ReplaceFixture;
using DeleteInDatasetTest = ReplaceFixture;

} // namespace

TEST_F(ReplaceInDatasetTest, ReplacesEveryOccurrenceAndCountsOnePerField)
{
    // NAME holds 12 twice but counts once, and QTY turns from 12 to 13 as the second replacement.
    // ND also holds 12 and adds nothing, hence the 2 in the message.
    add(QStringLiteral("A12B12"), QStringLiteral("12"), QString(), 12);
    add(QStringLiteral("none"), QString(), QString(), 5);
    const bool done = withReplaceAnswer({QStringLiteral("12"), QStringLiteral("13")},
                                        [&] { return ReplaceInDataset(&m_ds, nullptr, false); });
    EXPECT_TRUE(done);
    EXPECT_EQ(column("NAME"), (QStringList{QStringLiteral("A13B13"), QStringLiteral("none")}));
    EXPECT_EQ(column("QTY"), (QStringList{QStringLiteral("13"), QStringLiteral("5")}));
    EXPECT_EQ(column("ND"), (QStringList{QStringLiteral("12"), QStringLiteral("<null>")})); // never changed
    // The run must leave no record in edit state and must switch the controls on again.
    EXPECT_EQ(m_ds.State(), dsBrowse);
    EXPECT_FALSE(m_ds.ControlsDisabled());
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Операция завершена. Сделано 2 замен(а).")});
}

TEST_F(ReplaceInDatasetTest, EmptyReplaceTextClearsTheWholeValue)
{
    // ABC is only part of this value, yet an empty replacement does not leave xxyy: the field
    // becomes null. In the second record AB is shorter than the search text and does not match.
    add(QStringLiteral("xxABCyy"), QString(), QString(), {});
    add(QStringLiteral("other"), QString(), QStringLiteral("AB"), {});
    EXPECT_TRUE(withReplaceAnswer({QStringLiteral("ABC"), QString()},
                                  [&] { return ReplaceInDataset(&m_ds, nullptr, true); }));
    EXPECT_EQ(column("NAME"), (QStringList{QStringLiteral("<null>"), QStringLiteral("other")}));
    EXPECT_TRUE(m_dialogs.shown().isEmpty()); // silent
}

TEST_F(ReplaceInDatasetTest, EmptyFindFillsEmptyCellsOfTheCurrentColumnOnly)
{
    // Both records have empty SHORT and QTY cells, which would be filled too if the search went
    // beyond the current field.
    add(QString(), QString(), QString(), {});
    add(QStringLiteral("kept"), QString(), QString(), {});
    // The column of the current field, ticked: only NAME; with SHORT current, "abc" does not fit.
    EXPECT_TRUE(withReplaceAnswer({QString(), QStringLiteral("abc"), true},
                                  [&] { return ReplaceInDataset(&m_ds, field("NAME"), false); }));
    EXPECT_EQ(column("NAME"), (QStringList{QStringLiteral("abc"), QStringLiteral("kept")}));
    EXPECT_EQ(column("SHORT"), (QStringList{QStringLiteral("<null>"), QStringLiteral("<null>")}));
    EXPECT_EQ(column("QTY"), (QStringList{QStringLiteral("<null>"), QStringLiteral("<null>")}));

    // Three characters do not fit into the two of SHORT, so no cell is filled and the answer is
    // false. The run still ends with a message, unlike a cancelled one.
    EXPECT_FALSE(withReplaceAnswer({QString(), QStringLiteral("abc"), true},
                                   [&] { return ReplaceInDataset(&m_ds, field("SHORT"), false); }));
    EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Операция завершена. Не сделано ни одной замены."));
}

TEST_F(ReplaceInDatasetTest, EqualTextsOrCancelDoNothing)
{
    add(QStringLiteral("same"), QString(), QString(), {});
    // The dialog is confirmed here, but equal texts end the work before a record is touched or a
    // message shown.
    EXPECT_FALSE(withReplaceAnswer({QStringLiteral("same"), QStringLiteral("same")},
                                   [&] { return ReplaceInDataset(&m_ds, nullptr, false); }));
    EXPECT_FALSE(withReplaceAnswer({QStringLiteral("same"), QStringLiteral("new"), {}, false},
                                   [&] { return ReplaceInDataset(&m_ds, nullptr, false); }));
    // An empty find text needs a current field.
    EXPECT_FALSE(withReplaceAnswer({QString(), QStringLiteral("new")},
                                   [&] { return ReplaceInDataset(&m_ds, nullptr, false); }));
    EXPECT_EQ(column("NAME"), QStringList{QStringLiteral("same")});
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
}

TEST_F(ReplaceInDatasetTest, NoDatasetIsAnError)
{
    // Called without withReplaceAnswer, so the missing data set has to be noticed before a dialog
    // opens; otherwise nobody would answer it.
    EXPECT_THROW_TEXT(ReplaceInDataset(nullptr, nullptr, true), EZRNError,
                      QStringLiteral("Не задан набор данных."));
    EXPECT_THROW(DeleteInDataset(nullptr, true), EZRNError);
}

TEST_F(ReplaceInDatasetTest, WriteErrorsPropagateWithControlsEnabledAgain)
{
    add(QStringLiteral("x1"), QString(), QString(), {});
    add(QStringLiteral("y1"), QString(), QString(), {});
    int posts = 0;
    // Hooked up after the two add calls, so their posts are not counted. The first replacement is
    // stored and the second one throws.
    m_ds.BeforePost = [&](TDataSet *) {
        if (++posts == 2)
            throw EZRNError(QStringLiteral("refused"));
    };
    EXPECT_THROW(withReplaceAnswer({QStringLiteral("1"), QStringLiteral("2")},
                                   [&] { return ReplaceInDataset(&m_ds, nullptr, true); }),
                 EZRNError);
    // The controls must be enabled again on the error path too, not just after a complete run.
    EXPECT_FALSE(m_ds.ControlsDisabled());
    // Drops the edit that the refused post left open, so the column shows stored values: x2 from
    // the first post and y1 untouched.
    m_ds.Cancel();
    EXPECT_EQ(column("NAME"), (QStringList{QStringLiteral("x2"), QStringLiteral("y1")}));
}

TEST_F(DeleteInDatasetTest, DeletesRecordsWithAMatchInAnyField)
{
    // The search looks for part of the value's text: 2024 contains 202, and so does c202. The
    // record d has it in ND alone and stays, so two records go.
    add(QStringLiteral("a"), QString(), QString(), 2024);
    add(QStringLiteral("b"), QString(), QString(), 1999);
    add(QStringLiteral("c202"), QString(), QString(), {});
    add(QStringLiteral("d"), QStringLiteral("202"), QString(), {}); // ND is never searched
    field("QTY")->SetVisible(false);                                // hidden fields count
    EXPECT_TRUE(
        withReplaceAnswer({QStringLiteral("202"), QString()}, [&] { return DeleteInDataset(&m_ds, false); }));
    EXPECT_EQ(column("NAME"), (QStringList{QStringLiteral("b"), QStringLiteral("d")}));
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Операция завершена. Удалено 2 записей.")});

    // No match means false, but a message still tells the user that nothing was deleted.
    EXPECT_FALSE(
        withReplaceAnswer({QStringLiteral("zzz"), QString()}, [&] { return DeleteInDataset(&m_ds, false); }));
    EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Операция завершена. Не удалено ни одной записи."));
}

TEST(TfmReplace, ModesCaptionsSectionsAndPanels)
{
    TTestWorkplace wp;
    // The second argument decides whether the panel for the current field is shown. Both dialogs
    // stay alive so that their heights can be compared at the end.
    TfmReplace replace(TfmReplace::ReplaceMode, true);
    EXPECT_EQ(replace.windowTitle(), QStringLiteral("Поиск и замена информации"));
    EXPECT_EQ(replace.GetSectionName(), QStringLiteral("ReplaceDLG"));
    EXPECT_TRUE(replace.FieldPanelShown());
    TfmReplace remove(TfmReplace::DeleteMode, false);
    EXPECT_EQ(remove.windowTitle(), QStringLiteral("Поиск информации и удаление запией"));
    EXPECT_EQ(remove.GetSectionName(), QStringLiteral("DeleteDLG"));
    EXPECT_FALSE(remove.ReplaceEdit()->isVisibleTo(&remove));
    EXPECT_FALSE(remove.FieldPanelShown());
    // Without the replace box and the field panel the layout must shrink rather than leave a gap.
    EXPECT_LT(remove.sizeHint().height(), replace.sizeHint().height());
}

TEST(TfmReplace, HistoryMovesTheTextToTheTopAndIsStoredOnlyOnOk)
{
    TTestWorkplace wp;
    // The history is written before a dialog exists, under the section name that replace mode uses
    // and the key FindEdit.
    WriteData3Strings(QStringLiteral("ReplaceDLG"), QStringLiteral("FindEdit"),
                      {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    QString find, replace;
    TDialogAnswers dialogs;

    // Cancelled: the stored history stays as it was.
    withReplaceAnswer({QStringLiteral("four"), QStringLiteral("x"), {}, false},
                      [&] { return ShowReplaceDialog(0, find, replace, nullptr); });
    QStringList stored;
    ReadData3Strings(QStringLiteral("ReplaceDLG"), QStringLiteral("FindEdit"), stored);
    EXPECT_EQ(stored, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));

    // A known text swaps places with the first entry.
    EXPECT_TRUE(withReplaceAnswer({QStringLiteral("three"), QStringLiteral("x")},
                                  [&] { return ShowReplaceDialog(0, find, replace, nullptr); }));
    // After OK the two strings passed in carry the dialog's texts back to the caller.
    EXPECT_EQ(find, QStringLiteral("three"));
    EXPECT_EQ(replace, QStringLiteral("x"));
    ReadData3Strings(QStringLiteral("ReplaceDLG"), QStringLiteral("FindEdit"), stored);
    // A swap, not a shift: three at index 2 trades places with one at index 0, which gives three,
    // two, one. Moving it to the front would give three, one, two.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one")}));

    // A new text goes first; at most 20 are kept.
    for (int i = 0; i < 25; ++i)
        withReplaceAnswer({QStringLiteral("t%1").arg(i), QStringLiteral("x")},
                          [&] { return ShowReplaceDialog(0, find, replace, nullptr); });
    ReadData3Strings(QStringLiteral("ReplaceDLG"), QStringLiteral("FindEdit"), stored);
    // Three old texts and t0 to t24 make 28 candidates, so the oldest entries fall off the end and
    // t24, added last, stands first.
    EXPECT_EQ(stored.size(), 20);
    EXPECT_EQ(stored.first(), QStringLiteral("t24"));
    ReadData3Strings(QStringLiteral("ReplaceDLG"), QStringLiteral("ReplaceEdit"), stored);
    // The same replacement text each time must not pile up, so its history keeps a single entry.
    EXPECT_EQ(stored, QStringList{QStringLiteral("x")});
}

TEST(TfmReplace, CurrentFieldFlagFollowsTheTickedBox)
{
    TTestWorkplace wp;
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    ds.CreateDataSet();
    QString find, replace;
    // No tick is given, so the check below sees the state in which the box starts when a field is
    // passed.
    EXPECT_TRUE(withReplaceAnswer({QStringLiteral("a"), QStringLiteral("b")},
                                  [&] { return ShowReplaceDialog(0, find, replace, ds.Fields(0)); }));
    EXPECT_TRUE(ReplaceInCurrentField()); // starts ticked with a field
    EXPECT_TRUE(withReplaceAnswer({QStringLiteral("a"), QStringLiteral("b"), false},
                                  [&] { return ShowReplaceDialog(0, find, replace, ds.Fields(0)); }));
    // ReplaceInCurrentField answers for the last dialog after it has closed, so a new dialog
    // changes what it returns.
    EXPECT_FALSE(ReplaceInCurrentField());
    EXPECT_TRUE(withReplaceAnswer({QStringLiteral("a"), QStringLiteral("b")},
                                  [&] { return ShowReplaceDialog(0, find, replace, nullptr); }));
    // Without a field there is no column to limit the work to, so the flag has to be false.
    EXPECT_FALSE(ReplaceInCurrentField());
}

TEST(TfmReplace, Screenshot)
{
    TTestWorkplace wp;
    TfmReplace dialog(TfmReplace::ReplaceMode, true);
    dialog.FindEdit()->setCurrentText(QStringLiteral("ООО \"Ромашка\""));
    dialog.ReplaceEdit()->setCurrentText(QStringLiteral("АО \"Ромашка\""));
    dialog.FieldCheck()->SetChecked(true);
    // show() does not block, unlike the dialog calls above, so no timer has to answer it and the
    // picture can be taken at once.
    dialog.show();
    EXPECT_TRUE(
        SaveWidgetScreenshot(&dialog, ScreenshotFolder(QStringLiteral("screenshots")) + "/replace.png"));
}
