// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/intf/zrn_fields.h"
#include "data/tests/cdsops_fakemanager.h"
#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "reference/classifiers/formklass.h"
#include "tests/support/dialoganswers.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

// A classifier in memory: CODE S4 (the key), NAME S40, NOTE memo.
std::unique_ptr<TcdsTable> KlassTable(const QStringList &codes)
{
    auto t = std::make_unique<TcdsTable>();
    t->TableName = QStringLiteral("KLTEST");
    t->AddField<TStringField>(QStringLiteral("CODE"), 4);
    t->AddField<TStringField>(QStringLiteral("NAME"), 40);
    t->AddField<TMemoField>(QStringLiteral("NOTE"));
    t->SetIndexes({QStringLiteral("CODE")});
    t->CreateDataSet();
    // Names go to codes by append position and wrap after four: codes 03, 01, 02 get Гамма, Альфа,
    // Бета. In code order that reads 01 Альфа, 02 Бета, 03 Гамма, the pairs the tests below rely
    // on.
    const QStringList names = {QStringLiteral("Гамма"), QStringLiteral("Альфа"), QStringLiteral("Бета"),
                               QStringLiteral("Дельта")};
    for (int i = 0; i < codes.size(); ++i) {
        t->Append();
        t->FieldByName(QStringLiteral("CODE"))->SetAsString(codes[i]);
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(names.value(i % names.size()));
        t->Post();
    }
    // Rows were appended as 03, 01, 02, so the index has to be in force before First for the table
    // to start on 01.
    t->SetTableIndexFields(QStringLiteral("CODE"));
    t->First();
    return t;
}

// Returns the key of the current row; the tests use it to see where a key press, sort or search
// left the cursor.
QString Code(TDataSet *t)
{
    return t->FieldByName(QStringLiteral("CODE"))->AsString();
}

// Sends a key press to the grid as the user's keyboard would: through the
// forms' key hooks first.
bool PressInGrid(TFormKlass *form, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 const QString &text = QString())
{
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack and its accepted flag can be read right after.
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(form->KlassGrid, &event);
    return event.isAccepted();
}

// Tests hold the windows from open() as locals, so those windows are destroyed before the
// fixture's own table and answers.
class FormKlass : public ::testing::Test
{
protected:
    // A window over the table under its own state section.
    std::unique_ptr<TFormKlass> open(const char *section, bool remember = false)
    {
        auto form = std::make_unique<TFormKlass>();
        // The object name doubles as the ini section, as the ReadInteger calls in the modes test
        // show. The sections differ from test to test, so one test's saved modes do not leak into
        // another. Name, remember flag and data set are all in place before Construct and
        // FormActivate run.
        form->setObjectName(QString::fromLatin1(section));
        form->SetRememberModes(remember);
        form->dsKlass->SetDataSet(table.get()); // the grid makes a column per field
        form->Construct();
        form->FormActivate();
        return form;
    }

    std::unique_ptr<TcdsTable> table =
        KlassTable({QStringLiteral("03"), QStringLiteral("01"), QStringLiteral("02")});
    // Queue of replies for message boxes: answer() adds one, pending() counts those not yet used
    // and texts() keeps the questions shown. A reply has to be queued before the call that asks,
    // because the question comes up inside that call.
    TDialogAnswers answers;
};

} // namespace

TEST_F(FormKlass, ModesAreRestoredOnlyWithRememberModes)
{
    {
        // The inner scope destroys the first window before the second opens under the same
        // section, so whatever the second one shows has come through the saved state.
        auto form = open("KlassModesOff");
        form->SetEditMode(true);
        form->SetFullInfo(true);
        form->SetCopyMode(true);
        form->ComboSearch->addItems({QStringLiteral("альфа"), QStringLiteral("бета")});
    }
    auto again = open("KlassModesOff");
    EXPECT_FALSE(again->IsEditAllowed()) << "without remember modes the window opens read-only";
    EXPECT_FALSE(again->IsFullInfo()) << "and in list view";
    EXPECT_TRUE(again->CopyMode()) << "copy mode is kept always";
    EXPECT_TRUE(again->cbCopyMode->isChecked());
    ASSERT_EQ(again->ComboSearch->count(), 2);
    EXPECT_EQ(again->ComboSearch->itemText(1), QStringLiteral("бета"));
    // The last argument is the fallback, and a stored mode reads back as 0 or 1, so getting -1
    // means no edit mode was written for this window.
    EXPECT_EQ(TData3Ini().ReadInteger(QStringLiteral("KlassModesOff"), QStringLiteral("MakeEditButton"), -1),
              -1);

    {
        auto fresh = open("KlassModesOn", true);
        // This holds only while the section has no stored edit mode. Below, the saved 0 wins over
        // this editable default.
        EXPECT_TRUE(fresh->IsEditAllowed()) << "a window that remembers starts editable the first time";
        fresh->SetEditMode(false);
        fresh->SetFullInfo(true);
    }
    TData3Ini ini;
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("KlassModesOn"), QStringLiteral("MakeEditButton"), -1), 0);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("KlassModesOn"), QStringLiteral("mFullInfo"), -1), 1);
    auto restored = open("KlassModesOn", true);
    EXPECT_FALSE(restored->IsEditAllowed());
    EXPECT_TRUE(restored->IsFullInfo());
    // The caption names the mode a click would lead to, not the current one: with full info on it
    // offers the list mode.
    EXPECT_EQ(restored->tbFullInfo->text(), QStringLiteral("Режим списка"));
    EXPECT_EQ(restored->mFullInfo->toolTip(), QStringLiteral("Режим списка"));
}

// Regression: a classifier the program does not ship yet ("Характер сделки",
// "Виды таможенных деклараций") opened as a bare empty list.
TEST_F(FormKlass, AnEmptyClassifierSaysItsRowsAreToBeLoaded)
{
    auto filled = open("KlassFilled");
    // The window is never shown, so isVisible() would be false for any child. isVisibleTo() tells
    // whether the label would appear once its window is shown.
    EXPECT_FALSE(filled->LabelEmpty->isVisibleTo(filled.get()));
    table = KlassTable({});
    auto empty = open("KlassEmpty");
    EXPECT_TRUE(empty->LabelEmpty->isVisibleTo(empty.get()));
    EXPECT_TRUE(empty->LabelEmpty->text().contains(QStringLiteral("нужно загрузить")));
}

// Goes through edit mode three ways: the button handler, the menu action and SetEditMode.
// Switching it off with an unposted change asks first; No discards the change and Yes posts it,
// and after No the window still becomes read-only.
TEST_F(FormKlass, EditModeSwitchesTheControlsAndAsksAboutPendingChanges)
{
    auto form = open("KlassEdit");
    EXPECT_TRUE(form->KlassGrid->GridReadOnly());
    form->MakeEditButtonClick();
    EXPECT_TRUE(form->IsEditAllowed());
    EXPECT_FALSE(form->KlassGrid->GridReadOnly());
    EXPECT_TRUE(form->mnuMakeEdit->isChecked());
    EXPECT_TRUE(form->mnuInsert->isEnabled() && form->mnuDelete->isEnabled() &&
                form->cbCopyMode->isEnabled());
    // The tooltip names the next action, so an editable window offers to forbid changes and a
    // read-only one to allow them.
    EXPECT_EQ(form->MakeEditButton->toolTip(), QStringLiteral("Запретить изменения"));

    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Новое"));
    // The cursor is on 01, whose stored name is Альфа. After No the row must show that name again
    // and the table must be back in browse state.
    answers.answer(idNo);
    form->mnuMakeEdit->trigger();
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Альфа"))
        << "No cancels";
    EXPECT_EQ(form->MakeEditButton->toolTip(), QStringLiteral("Разрешить изменения"));
    // The negated "or" demands that all three controls are off, the mirror of the "and" check made
    // when editing was on.
    EXPECT_FALSE(form->mnuInsert->isEnabled() || form->mnuDelete->isEnabled() ||
                 form->cbCopyMode->isEnabled());

    form->SetEditMode(true);
    table->Edit();
    table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Новое"));
    answers.answer(idYes);
    form->SetEditMode(false);
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Новое")) << "Yes posts";
    // Two replies were queued and none is left, so both switches with a pending change asked their
    // question.
    EXPECT_EQ(answers.pending(), 0);
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Записать изменения")));
}

TEST_F(FormKlass, TitleSortKeepsTheRowAndMarksTheFirstIndexField)
{
    auto form = open("KlassSort");
    // 02 is the middle row by code and by name. A sort that jumped to the first row would leave 01
    // current and be noticed.
    table->LocateKey(QVariantList{QStringLiteral("02")});
    // Columns follow the order in which the fields were added: 0 is CODE, 1 is NAME, 2 is the NOTE
    // memo.
    TColumnEh *name = form->KlassGrid->Column(1);
    form->KlassGridTitleBtnClick(name);
    EXPECT_EQ(form->SortFields(), QStringLiteral("NAME"));
    EXPECT_EQ(CurrentIndexFields(table.get()), QStringLiteral("NAME"));
    EXPECT_EQ(Code(table.get()), QStringLiteral("02")) << "the row stays current";
    EXPECT_EQ(name->SortMarker(), smDownEh);
    EXPECT_EQ(name->TitleFontColor(), QColor(Qt::red));
    EXPECT_EQ(form->KlassGrid->Column(0)->SortMarker(), smNoneEh);
    table->First();
    EXPECT_EQ(Code(table.get()), QStringLiteral("01")) << "Альфа first";

    TColumnEh *note = form->KlassGrid->Column(2);
    EXPECT_FALSE(form->IsSortableColumn(note)) << "memo columns do not sort";
    // A click on an unsortable title is ignored: the sort stays on NAME instead of being cleared.
    form->KlassGridTitleBtnClick(note);
    EXPECT_EQ(form->SortFields(), QStringLiteral("NAME"));

    // activation sorts again by the table's current index
    form->KlassGridTitleBtnClick(form->KlassGrid->Column(0));
    // The title click has just moved the form's sort to CODE. The index is then changed on the
    // table directly, so NAME can only come back if RefreshSort reads the table's index.
    table->SetTableIndexFields(QStringLiteral("NAME"));
    form->RefreshSort();
    EXPECT_EQ(form->SortFields(), QStringLiteral("NAME"));
    EXPECT_EQ(name->SortMarker(), smDownEh);
}

TEST_F(FormKlass, GridKeys)
{
    auto form = open("KlassKeys");
    QList<int> chosen;
    // The handler records the column index of each call. Assigning it is also what the enabled
    // state of PopupSelectItem is checked against next.
    form->SetOnSelectFromDictionary([&](TColumnEh *column) { chosen << column->Index(); });
    EXPECT_TRUE(form->PopupSelectItem->isEnabled());

    PressInGrid(form.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Code(table.get()), QStringLiteral("03"));
    PressInGrid(form.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Code(table.get()), QStringLiteral("01"));
    // an unlisted Ctrl key is swallowed: the grid never moves down
    PressInGrid(form.get(), Qt::Key_Down, Qt::ControlModifier);
    // Had the grid handled the key itself, the cursor would have gone from 01 to 02.
    EXPECT_EQ(Code(table.get()), QStringLiteral("01"));

    form->KlassGrid->SetSelectedIndex(1);
    // The handler takes the key by reference and zeroes it to consume it, hence a variable rather
    // than a constant. An unchanged value means the key is passed on.
    int key = Qt::Key_F3;
    form->KlassGridKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, Qt::Key_F3) << "F3 is not consumed";
    key = Qt::Key_F4;
    form->KlassGridKeyDown(key, Qt::NoModifier);
    // F3 and F4 each called the handler once with the selected column, NAME at index 1.
    EXPECT_EQ(chosen, (QList<int>{1, 1}));

    // a letter typed into the read-only grid starts a search text
    PressInGrid(form.get(), Qt::Key_B, Qt::NoModifier, QStringLiteral("б"));
    EXPECT_EQ(form->ComboSearch->currentText(), QStringLiteral("б"));
    // Cleared so that an empty box after the next letter proves the letter was not added to the
    // search text.
    form->ComboSearch->setEditText(QString());
    form->SetEditMode(true);
    QChar letter(u'в');
    form->KlassGridKeyPress(letter);
    EXPECT_EQ(letter, QChar(u'в')) << "in edit mode the letter goes to the cell";
    EXPECT_TRUE(form->ComboSearch->currentText().isEmpty());

    // Ctrl+Delete asks first and deletes only on Yes
    answers.answer(idNo);
    // Edit mode is still on from the letter check above. No keeps all 3 rows; the Yes that follows
    // leaves 2.
    PressInGrid(form.get(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table->RecordCount(), 3);
    form->mnuDelete->setVisible(true);
    answers.answer(idYes);
    PressInGrid(form.get(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(table->RecordCount(), 2);
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Удалить запись?"));
    // Record numbers count from 1, so {1, 2} marks both remaining rows. With marked rows the
    // question changes to the plural and a single Yes covers them all.
    form->KlassGrid->SelectRecNos({1, 2});
    answers.answer(idYes);
    PressInGrid(form.get(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Удалить все помеченные записи?"));
    EXPECT_TRUE(table->IsEmpty()) << "every marked row goes";
    // No reply is queued here and the table is empty, so the handler has to return without asking.
    form->mnuDeleteClick(); // nothing to delete: no error
}

TEST_F(FormKlass, EnterAndDoubleClickPickOnlyWhenSelectionIsEnabled)
{
    auto form = open("KlassPick");
    int key = Qt::Key_Return;
    form->FormKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(key, 0);

    // The earlier Accepted would otherwise stay in result(). Zero is also QDialog::Rejected, so
    // the checks below read it as "nothing was picked".
    form->setResult(0);
    form->SetSelectEnabled(false);
    EXPECT_FALSE(form->ButtonOK->isEnabled());
    key = Qt::Key_Return;
    form->FormKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(form->result(), 0);
    int selected = 0;
    form->SetOnSelectFromDictionary([&](TColumnEh *) { ++selected; });
    form->KlassGridDblClick();
    EXPECT_EQ(form->result(), 0);
    EXPECT_EQ(selected, 1) << "without selection a double click selects from the dictionary";

    // The dictionary handler is still assigned, yet with selection enabled the double click
    // accepts the window.
    form->SetSelectEnabled(true);
    form->KlassGridDblClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The result is Accepted at this point, so reading Rejected afterwards shows that the cancel
    // handler set it.
    form->ButtonCancelClick();
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(FormKlass, WorkModeMenuFollowsTheHandlersAndTheModes)
{
    auto form = open("KlassMenu");
    // This handler brings the menu items in line with the current handlers and modes. It runs once
    // on a bare read-only window and again after everything has been assigned, so the two sets of
    // checks can be compared.
    form->mnuWorkRegClick();
    EXPECT_FALSE(form->SelectItem->isEnabled());
    EXPECT_FALSE(form->ReplaceItem->isEnabled());
    EXPECT_FALSE(form->mCopyMode->isEnabled());
    EXPECT_FALSE(form->mLoadXls->isVisible());
    EXPECT_FALSE(form->mnuInsert->isEnabled());

    QObject *loadSender = nullptr;
    form->SetOnLoadFromExcel([&](QObject *sender) { loadSender = sender; });
    form->SetOnSelectFromDictionary([](TColumnEh *) {});
    form->SetOnAppendToDictionary([](TColumnEh *) {});
    form->SetEditMode(true);
    // Selection is switched off while editing is on, which separates mnuSelectOK, tied to
    // ButtonOK, from the items that depend on handlers or edit mode.
    form->SetSelectEnabled(false);
    form->mnuWorkRegClick();
    EXPECT_TRUE(form->SelectItem->isEnabled() && form->ReplaceItem->isEnabled() &&
                form->mCopyMode->isEnabled());
    EXPECT_TRUE(form->mLoadXls->isVisible());
    EXPECT_TRUE(form->AppendToDicItem->isEnabled());
    EXPECT_FALSE(form->mnuSelectOK->isEnabled()) << "follows ButtonOK";
    EXPECT_TRUE(form->mnuInsert->isEnabled());
    form->mLoadXls->trigger();
    // The handler receives the triggered menu item itself as the sender, not the form.
    EXPECT_EQ(loadSender, form->mLoadXls);

    form->mnuInsertClick();
    EXPECT_EQ(table->State(), dsInsert);
    // mnuWorkRegClick is not called between the insert and this check, nor after Cancel, so the
    // item follows the table's state by itself.
    EXPECT_FALSE(form->mnuInsert->isEnabled()) << "no second insert while inserting";
    table->Cancel();
    EXPECT_TRUE(form->mnuInsert->isEnabled());
}

TEST_F(FormKlass, SearchFindsAllWordsAndInformsWhenNothingMatches)
{
    auto form = open("KlassSearch");
    // Part of a word in another letter case is enough: "бет" finds Бета, row 02.
    form->ComboSearch->setEditText(QStringLiteral("бет"));
    form->mnuSearchFirstClick();
    EXPECT_EQ(Code(table.get()), QStringLiteral("02"));
    // The plus separates words that must all occur, in any order. Of the three names only Гамма
    // holds both "а" and "г"; Альфа and Бета have no "г".
    form->ComboSearch->setEditText(QStringLiteral("а+г"));
    form->SearchButtonClick(form->SearchButton);
    EXPECT_EQ(Code(table.get()), QStringLiteral("03")) << "from the current place: the row with both words";
    form->ComboSearch->setEditText(QStringLiteral("омега"));
    form->SearchButtonClick(form->ButtonSearchFirst);
    EXPECT_EQ(Code(table.get()), QStringLiteral("03")) << "the position stays";
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Строка не найдена..."));
    // The list holds "омега", "а+г" and "бет", newest first, so a search that found nothing is
    // remembered too.
    ASSERT_EQ(form->ComboSearch->count(), 3);
    EXPECT_EQ(form->ComboSearch->itemText(0), QStringLiteral("омега"));

    // Enter in the search box searches and is consumed; Down goes back to the grid
    form->ComboSearch->setEditText(QStringLiteral("альфа"));
    int key = Qt::Key_Return;
    form->ComboSearchKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, 0);
    // The search began on 03 and the match lies above it, so Enter is not limited to the rows
    // below the current one.
    EXPECT_EQ(Code(table.get()), QStringLiteral("01"));
    // typed into the box itself (the focus widget), as the user does
    form->show();
    // focusWidget() returns a widget only in the active window, so the form has to be shown and
    // activated before the box can take the focus and receive the event.
    QApplication::setActiveWindow(form.get());
    form->ComboSearch->setFocus();
    form->ComboSearch->setEditText(QStringLiteral("бета"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &enter);
    EXPECT_EQ(Code(table.get()), QStringLiteral("02"));
    // The form's own key handler accepts the window on Return, as the pick test shows. A result of
    // 0 means the key did not get that far.
    EXPECT_EQ(form->result(), 0) << "Enter in the search box picks nothing";
    form->ComboSearch->setEditText(QString());
    // The queued reply acts as a probe: a message box would use it up and leave pending() at 0.
    answers.answer(idOk);
    form->SearchButtonClick(form->ButtonSearchFirst);
    EXPECT_EQ(answers.pending(), 1) << "an empty text asks nothing";
}

namespace {

// The window over a table of a real database (SQLite): the copy buffer
// reads the row as it is stored.
class FormKlassOnDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so the test never
        // runs on a half-prepared database.
        ASSERT_TRUE(db.Open()) << TakeLastErrorText().toStdString();
        ASSERT_TRUE(db.Exec(QStringLiteral(
            "create table \"KLTEST\" (\"CODE\" varchar(4), \"NAME\" varchar(40), \"NOTE\" varchar(40))")));
        for (const char *code : {"01", "02"})
            ASSERT_TRUE(db.Exec(QStringLiteral("insert into \"KLTEST\" values (:C, :N, :T)"),
                                {{QStringLiteral("C"), QString::fromLatin1(code)},
                                 {QStringLiteral("N"), QStringLiteral("Имя ") + QString::fromLatin1(code)},
                                 {QStringLiteral("T"), QStringLiteral("Заметка")}}));
        // The loader only runs the query. The result is a separate table owned by the fixture,
        // which outlives the loader, and it gets its table name and index by hand before the
        // window is attached.
        TcdsTable loader;
        loader.TableName = QStringLiteral("KLTEST");
        loader.SetRemoteServer(&db.alias);
        loader.ConvertQuotes = false;
        table = loader.RunSQL(QStringLiteral("select * from \"KLTEST\" order by \"CODE\""), true, -1, false);
        ASSERT_TRUE(table);
        table->TableName = QStringLiteral("KLTEST");
        table->SetIndexes({QStringLiteral("CODE")});
        form.dsKlass->SetDataSet(table.get());
        form.setObjectName(QStringLiteral("KlassCopy"));
        form.Construct();
        form.FormActivate();
    }

    // Members are destroyed in reverse order: the form goes before the table it shows, and the
    // table before the database it was read from. Keep this order when adding members.
    TSqliteManagedDb db;
    std::unique_ptr<TcdsTable> table;
    TFormKlass form;
    TDialogAnswers answers;
};

} // namespace

TEST_F(FormKlassOnDb, CopyModeStartsANewRowAsTheStoredCopyOfTheCurrentOne)
{
    form.SetCopyMode(true);
    form.SetEditMode(true);
    // The buffer is filled when the cursor moves to a row, not when a mode is switched on, so it
    // is still empty on row 01.
    EXPECT_EQ(form.CopyBuffer(), nullptr) << "switching edit mode on reads nothing";
    table->Insert();
    EXPECT_TRUE(table->FieldByName(QStringLiteral("NAME"))->IsNull())
        << "so a row inserted now copies nothing";
    table->Cancel();

    // the row as stored, not as the window last read it
    ASSERT_TRUE(db.Exec(QStringLiteral("update \"KLTEST\" set \"NAME\" = 'Из базы' where \"CODE\" = '02'")));
    // The update went straight to the database, while the loaded table still holds "Имя 02".
    // Moving to row 02 reads the stored row into the buffer, as pairs of field name and value.
    table->Next();
    ASSERT_NE(form.CopyBuffer(), nullptr);
    EXPECT_TRUE(form.CopyBuffer()->contains({QStringLiteral("NAME"), QStringLiteral("Из базы")}));
    // Gives NOTE a value of its own, so the copy meets one field already filled. The stored
    // "Заметка" must not replace it, while the empty NAME and CODE are taken from the buffer.
    table->OnNewRecord = [](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("Своя"));
    };
    table->Insert();
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Из базы"));
    // The key is copied as well. The new row is cancelled rather than posted, so no second 02 is
    // stored.
    EXPECT_EQ(table->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("02"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("NOTE"))->AsString(), QStringLiteral("Своя"))
        << "only fields the new row leaves empty";
    table->Cancel();

    form.SetCopyMode(false);
    table->Insert();
    EXPECT_TRUE(table->FieldByName(QStringLiteral("NAME"))->IsNull()) << "copy mode off";
    table->Cancel();
    form.SetEditMode(false);
    // A cursor move is what fills the buffer in edit mode; the same kind of move with editing off
    // has to leave it null.
    table->First();
    EXPECT_EQ(form.CopyBuffer(), nullptr) << "read-only: no buffer";
}
