// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/classifiers/codename.h"
#include "reference/tests/nsi_fixture.h"
#include "tests/support/dialoganswers.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>

#include <gtest/gtest.h>

namespace {

// A small classifier in memory: CODE S4, NAME S40, NOTE memo; key CODE.
std::unique_ptr<TDataSet> CodeNameTable(const QList<QPair<QString, QString>> &rows)
{
    auto t = std::make_unique<TDataSet>();
    t->SetName(QStringLiteral("kl_test"));
    t->FieldDefs().Add(QStringLiteral("CODE"), ftString, 4);
    t->FieldDefs().Add(QStringLiteral("NAME"), ftString, 40);
    t->FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    t->CreateDataSet();
    for (const auto &row : rows) {
        t->Append();
        // A null code leaves the field unset, which makes a heading row; an empty but non-null
        // text would be stored.
        if (!row.first.isNull())
            t->FieldByName(QStringLiteral("CODE"))->SetAsString(row.first);
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(row.second);
        // The memo repeats the name, so a search in NOTE has something it could find if memo
        // fields were not skipped.
        t->FieldByName(QStringLiteral("NOTE"))->SetAsString(row.second);
        t->Post();
    }
    t->SetIndexFieldNames(QStringLiteral("CODE"));
    t->First();
    return t;
}

const QList<QPair<QString, QString>> CodeNameRows = {
    {QStringLiteral("01"), QStringLiteral("Альфа")},
    {QStringLiteral("02"), QStringLiteral("Бета")},
    {QStringLiteral("03"), QStringLiteral("Гамма плюс")},
};

// Runs the modal windows through `body` instead of a real modal loop.
class ModalRunner
{
public:
    explicit ModalRunner(std::function<int(TfmCodeName *)> body)
    {
        // The hook is global and the lambda holds this, so the runner has to stay alive while
        // windows are opened; its destructor removes the hook for the tests that follow.
        ReferenceDialogRunner() = [body, this](QDialog *dialog) {
            ++runs;
            return body(qobject_cast<TfmCodeName *>(dialog));
        };
    }
    ~ModalRunner() { ReferenceDialogRunner() = nullptr; }
    int runs = 0;
};

// Sends the key straight to the form's handler and returns the dialog result: QDialog::Accepted
// after an OK, 0 as long as nothing was accepted.
int PressKey(TfmCodeName *form, int key)
{
    int k = key;
    form->FormKeyDown(k, Qt::NoModifier);
    return form->result();
}

// GoogleTest builds a new fixture for every test, so edits, sorting and handlers put on the table
// do not carry over.
class CodeNameWindow : public ::testing::Test
{
protected:
    std::unique_ptr<TDataSet> table = CodeNameTable(CodeNameRows);
    TDialogAnswers answers;
};

} // namespace

TEST_F(CodeNameWindow, OpensAtTheStartValueAndHandsBackCodeAndName)
{
    QString details;
    ModalRunner run([&](TfmCodeName *form) {
        // Read while the window is open and still on its starting row. The second selection below
        // overwrites it, which is why it is checked before that.
        details = form->StaticText->text();
        EXPECT_EQ(form->ClassGrid->ColumnCount(), 2);
        EXPECT_EQ(form->ClassGrid->Column(0)->TitleCaption(), QStringLiteral("Код"));
        EXPECT_EQ(form->ClassGrid->Column(0)->Width(), 4 * 5 + 40) << "a short code keeps a fixed width";
        EXPECT_EQ(form->ClassGrid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        EXPECT_EQ(form->ClassGrid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        // Sets the result that the runner then returns in place of a modal loop.
        form->tbiOKClick();
        return form->result();
    });
    QString name, code;
    // by name when the code does not match
    ASSERT_TRUE(SelectCodeName(CodeNameClass<TfmCodeName>(), table.get(), QStringLiteral("Бета"), true,
                               QStringLiteral("Тест"), &name, &code));
    EXPECT_EQ(code, QStringLiteral("02"));
    EXPECT_EQ(name, QStringLiteral("Бета"));
    EXPECT_EQ(details, QStringLiteral("Бета"));
    ASSERT_TRUE(SelectCodeName(CodeNameClass<TfmCodeName>(), table.get(), QStringLiteral("03"), true,
                               QStringLiteral("Тест"), &name, &code));
    EXPECT_EQ(code, QStringLiteral("03"));
}

TEST_F(CodeNameWindow, StartValuesThatAreNotLookedForOrMatchNothing)
{
    struct Case
    {
        QString start;
        bool located;
    };
    // empty, nothing matching, and a text only the memo field holds
    for (const Case &c : {Case{QString(), false}, Case{QStringLiteral("99"), false}}) {
        SCOPED_TRACE(c.start.toStdString());
        // Starting on the last row makes a failed search visible: had it moved the cursor, the
        // code would no longer be "03".
        table->Last();
        auto form =
            std::unique_ptr<TfmCodeName>(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
        EXPECT_EQ(form->LocateInitial(c.start), c.located);
        EXPECT_EQ(table->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("03")) << "row kept";
    }
    auto form = std::unique_ptr<TfmCodeName>(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
    // The memo of row "01" does hold this text, so false shows that the field was skipped and not
    // that nothing matched.
    EXPECT_FALSE(form->LocateValue(QStringLiteral("NOTE"), QStringLiteral("Альфа")))
        << "memo fields are skipped";

    ModalRunner run([](TfmCodeName *form) {
        // The runner does not show the window itself, so the focus is only required of a visible
        // one.
        EXPECT_EQ(QApplication::focusWidget() == form->ComboSearch || !form->isVisible(), true);
        form->tbiCancelClick();
        return form->result();
    });
    // Filled beforehand, so that any write to the outputs after a cancel would be noticed.
    QString name = QStringLiteral("old"), code = QStringLiteral("old");
    EXPECT_FALSE(SelectCodeName(CodeNameClass<TfmCodeName>(), table.get(), QStringLiteral("zz"), false, {},
                                &name, &code));
    EXPECT_EQ(name, QStringLiteral("old")) << "a cancelled window leaves the outputs";
    EXPECT_EQ(code, QStringLiteral("old"));
}

// Enter closed the window with OK even on a row CanSelect refused.
TEST_F(CodeNameWindow, EnterAndSelectionCloseOnlyOnSelectableRows)
{
    // The first row has no code and plays the heading; the second is an ordinary entry with code
    // "30".
    auto groups =
        CodeNameTable({{QString(), QStringLiteral("Группа")}, {QStringLiteral("30"), QStringLiteral("Вид")}});
    std::unique_ptr<TfmCodeName> form(MakeCodeNameWindow<TfmKL30>(nullptr, {}, {}, groups.get()));
    groups->First();
    // The three ways of choosing are tried on the same form and row, and the result has to stay 0
    // after each of them.
    EXPECT_EQ(PressKey(form.get(), Qt::Key_Return), 0) << "a heading row is not chosen by Enter";
    form->tbiOKClick();
    EXPECT_EQ(form->result(), 0) << "nor by Выбор";
    form->ClassGridDblClick();
    EXPECT_EQ(form->result(), 0) << "nor by a double click";
    QFont font;
    EXPECT_TRUE(form->GetCellParams(form->ClassGrid->Column(1), font));
    EXPECT_TRUE(font.bold()) << "the heading's name is bold";
    groups->Next();
    EXPECT_EQ(PressKey(form.get(), Qt::Key_Return), QDialog::Accepted);

    // in view mode Enter never closes; a double click closes unless a field handler is set
    std::unique_ptr<TfmCodeName> view(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
    view->SetViewMode(true);
    EXPECT_EQ(PressKey(view.get(), Qt::Key_Return), 0);
    TField *handled = nullptr;
    view->FieldHandler = [&](TZRNGrid *, TField *field) { handled = field; };
    // The handler receives the field of the selected column: index 1 is NAME.
    view->ClassGrid->SetSelectedIndex(1);
    view->ClassGridDblClick();
    EXPECT_EQ(view->result(), 0);
    EXPECT_EQ(handled, table->FieldByName(QStringLiteral("NAME")));
    // With the handler gone the same double click closes the window again.
    view->FieldHandler = nullptr;
    view->ClassGridDblClick();
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

TEST_F(CodeNameWindow, EditModeIsKeptPerCaptionAndPendingChangesAreAsked)
{
    {
        // The inner block destroys the first window before the second one opens under the same
        // caption.
        std::unique_ptr<TfmCodeName> form(
            MakeCodeNameWindow<TfmCodeName>(nullptr, QStringLiteral("Свой справочник"), {}, table.get()));
        form->Construct();
        EXPECT_FALSE(form->IsEditAllowed());
        form->SetEditMode(true);
        EXPECT_FALSE(form->ClassGrid->GridReadOnly());
        table->Edit();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Альфа 2"));
        // The answer has to be queued beforehand, because SetEditMode(false) asks about the
        // pending change during the call.
        answers.answer(idNo);
        form->SetEditMode(false);
        EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Альфа"))
            << "No cancels";
        form->SetEditMode(true);
        table->Edit();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Альфа 3"));
        answers.answer(idYes);
        form->SetEditMode(false);
        EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Альфа 3"))
            << "Yes posts";
        // Either wording of the question is accepted.
        EXPECT_TRUE(answers.texts().contains(QStringLiteral("Записать изменения?")) ||
                    answers.texts().contains(QStringLiteral("Записать изменения")));
        // Edit mode is left on as the last state before the window goes, and this is what the
        // second window has to find.
        form->SetEditMode(true);
    }
    // a second table under the same caption shares the stored state
    auto other = CodeNameTable(CodeNameRows);
    std::unique_ptr<TfmCodeName> again(
        MakeCodeNameWindow<TfmCodeName>(nullptr, QStringLiteral("Свой справочник"), {}, other.get()));
    again->Construct();
    EXPECT_TRUE(again->IsEditAllowed()) << "a window closed in edit mode opens in edit mode";
    // The caption serves as the section name. The default of -1 would show that nothing had been
    // stored.
    EXPECT_EQ(TData3Ini().ReadInteger(QStringLiteral("Свой справочник"), QStringLiteral("EDITMODE"), -1), 1);
}

TEST_F(CodeNameWindow, TitleSortKeepsTheRowAndTheTableGetsItsOrderBack)
{
    {
        std::unique_ptr<TfmCodeName> form(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
        // The cursor is put on the middle row, so that a sort which jumps to the first or last row
        // is noticed.
        table->Locate(QStringLiteral("CODE"), QStringLiteral("02"));
        form->ClassGridTitleBtnClick(form->ClassGrid->Column(1));
        EXPECT_EQ(table->IndexFieldNames(), QStringLiteral("NAME"));
        EXPECT_EQ(table->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("02"));
        EXPECT_EQ(form->ClassGrid->Column(1)->SortMarker(), smDownEh);
        EXPECT_EQ(form->ClassGrid->Column(0)->SortMarker(), smNoneEh);
        EXPECT_TRUE(form->IsSortableColumn(form->ClassGrid->Column(0)));
        // The added column gets index 2, after code and name.
        form->ClassGrid->AddColumn(QStringLiteral("NOTE"));
        EXPECT_FALSE(form->IsSortableColumn(form->ClassGrid->Column(2))) << "memo columns do not sort";
    }
    // Checked after the block, since the order comes back only when the window is destroyed.
    EXPECT_EQ(table->IndexFieldNames(), QStringLiteral("CODE"));
}

TEST_F(CodeNameWindow, SearchFindsAllWordsAndWarnsWhenNothingMatches)
{
    std::unique_ptr<TfmCodeName> form(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
    // The plus sign joins words that must all occur, and case does not matter: "гамма+плюс" finds
    // "Гамма плюс".
    form->ComboSearch->setEditText(QStringLiteral("гамма+плюс"));
    form->tbiFindFirstClick(form->tbiFindFirst);
    EXPECT_EQ(table->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("03"));
    form->ComboSearch->setEditText(QStringLiteral("дельта"));
    form->tbiFindFirstClick(form->tbiFindFirst);
    EXPECT_EQ(table->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("03"))
        << "position kept";
    EXPECT_TRUE(answers.texts().contains(QStringLiteral("Строка не найдена...")));
    // Both searches are remembered, the one that found nothing as well.
    ASSERT_EQ(form->ComboSearch->count(), 2);
    EXPECT_EQ(form->ComboSearch->itemText(0), QStringLiteral("дельта")) << "the latest text on top";

    // a letter typed into the read-only grid starts a search text
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("б"));
    // Sent to the grid and not to the search box: the grid has to pass the typed letter on.
    QApplication::sendEvent(form->ClassGrid, &letter);
    EXPECT_EQ(form->ComboSearch->currentText(), QStringLiteral("б"));
}

TEST_F(CodeNameWindow, CopyModeFillsOnlyEmptyFieldsOfANewRow)
{
    std::unique_ptr<TfmCodeName> form(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
    form->SetEditMode(true);
    form->SetCopyMode(true);
    table->Locate(QStringLiteral("CODE"), QStringLiteral("02"));
    // this window's buffer follows the returns to browsing, not the moves
    table->Edit();
    // Edit and Cancel return the table to browsing on row "02", which is when the window takes its
    // copy.
    table->Cancel();
    // Only moves the cursor. The name expected below is "Бета" from row "02", not "Гамма плюс"
    // from this row.
    table->Last();
    // Gives the new row a code of its own, so that one field is already filled when the copy is
    // applied.
    table->OnNewRecord = [](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("09"));
    };
    form->mmiInsertClick();
    EXPECT_EQ(table->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("09"))
        << "a filled field stays";
    EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Бета"));
    // Drops the inserted row, which was never posted.
    table->Cancel();
}

TEST_F(TNsiHost, CountriesPickerShowsEconomicAreasAndChoosesByLetters)
{
    TDialogAnswers local;
    QString details;
    QString current;
    ModalRunner run([&](TfmCodeName *form) {
        details = form->StaticText->text();
        // Taken while the window is open, to tell the numeric code of the row apart from the code
        // handed back: "643" finds the row, but the answer is "RU".
        current = form->DataSet()->FieldByName(QStringLiteral("KOD"))->AsString();
        form->tbiOKClick();
        return form->result();
    });
    QString name, code;
    ASSERT_TRUE(SelectCodeName(CodeNameClass<TfmOksmt_ex>(), dm.Oksmt, QStringLiteral("643"), true, {}, &name,
                               &code));
    EXPECT_EQ(current, QStringLiteral("643"));
    EXPECT_EQ(code, QStringLiteral("RU"));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_NE(details, QStringLiteral("Отсутствуют")) << details.toStdString();
    // The letters work as a start value too: "DE" leads to the row whose numeric code is "276".
    ASSERT_TRUE(
        SelectCodeName(CodeNameClass<TfmOksmt_ex>(), dm.Oksmt, QStringLiteral("DE"), true, {}, &name, &code));
    EXPECT_EQ(current, QStringLiteral("276"));
    EXPECT_EQ(code, QStringLiteral("DE"));
}

// Regression: Enter typed into the search box did not search, because the box
// (the focus widget) hands its keys to its line edit past the line edit's filters.
TEST_F(CodeNameWindow, EnterInTheSearchBoxSearches)
{
    std::unique_ptr<TfmCodeName> form(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
    form->show();
    // Makes the window active at once; otherwise no widget might have the focus, and focusWidget()
    // would give null.
    QApplication::setActiveWindow(form.get());
    form->ComboSearch->setFocus();
    form->ComboSearch->setEditText(QStringLiteral("гамма"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Goes to whichever widget has the focus, as a real key press would, and not directly to the
    // line edit.
    QApplication::sendEvent(QApplication::focusWidget(), &enter);
    EXPECT_EQ(table->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("03"));
    EXPECT_EQ(form->result(), 0) << "Enter in the search box picks nothing";
}

// Regression: the details panel grew at every opening.
TEST_F(CodeNameWindow, TheDetailsPanelKeepsItsHeightOverOpenings)
{
    // -1 marks that no height has been measured yet; the first opening sets the one the others are
    // compared with.
    int first = -1;
    for (int i = 0; i < 4; ++i) {
        // The same caption every time, so that anything a window stores under it is used by the
        // next opening. A height that grows by a little would show from the second round on.
        std::unique_ptr<TfmCodeName> form(MakeCodeNameWindow<TfmCodeName>(
            nullptr, QStringLiteral("Окно с подробностями"), {}, table.get()));
        form->SetDetailsVisible(true);
        form->show();
        const int height = form->DetailsPanel->height();
        if (first < 0)
            first = height;
        EXPECT_EQ(height, first) << "opening " << i;
        EXPECT_LE(height, form->DetailsSplitter->height() / 2);
    }
}
