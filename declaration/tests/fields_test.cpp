// SPDX-License-Identifier: GPL-3.0-or-later
// The field-properties dialog (offscreen): the row it finds or makes, the
// controls of each group of settings types, saving, leaving, the close box
// and spreading a value over declaration types.
#include "declaration/editors/fields.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/model/fielddefaults.h"
#include "declaration/model/fieldsettingsedit.h"
#include "declaration/model/phrases.h"
#include "declaration/model/settingstypes.h"
#include "declaration/tests/modelfixture.h"

#include "data/client/cdstable.h"
#include "framework/grids/dbcontrols.h"
#include "reference/classifiers/dm_nsi.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

namespace {

// Prepares the tables the dialog works on: one built-in default, five declaration types with their
// groups, and a current declaration of type 1. The tests drive TfmFields directly, then read the
// outcome from module.Fields through the helpers below, since that table is where the dialog
// makes, changes and deletes its rows.
class FieldsDialog : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Only type 1 with key ctG15A has a built-in row here, so a test that opens another key
        // sees the general defaults instead.
        m_builtIn = TBuiltInFieldDefaults::FromText(
            "TYPE\tFIELD\tFieldName\tDEFAULT\tNAME\tPRINT\tFILL\tOUTPUT\tVISIBLE\n"
            "1\tctG15A\tG15A\tRU\tСтрана отправления\t0\t1\t0\t0\n",
            QStringLiteral("test"));
        // The table is installed by pointer, so m_builtIn has to stay alive until TearDown puts
        // the previous one back.
        m_previousBuiltIn = UseBuiltInFieldDefaults(&m_builtIn);
        types = module.ReferenceData()->Table(QStringLiteral("Types"));
        types->SetCachedUpdates(true);
        types->CreateDataSet();
        // types 1 and 4 import, 2 export, 3 import but not selectable, 5 processing
        const struct
        {
            int type;
            const char *abbr;
            bool selectable;
        } rows[] = {{1, "ИМ 40", true},
                    {2, "ЭК 10", true},
                    {3, "ИМ 51", false},
                    {4, "ИМ 53", true},
                    {5, "ИМ 51П", true}};
        int id = 0;
        for (const auto &r : rows)
            append(types, {{QStringLiteral("ID"), ++id},
                           {QStringLiteral("TYPE"), r.type},
                           {QStringLiteral("ABBR"), QString::fromUtf8(r.abbr)},
                           {QStringLiteral("NAME"), QStringLiteral("Тип %1").arg(r.type)},
                           {QStringLiteral("SELECTABLE"), r.selectable}});
        // Pairs of declaration type and group: 1, 3 and 4 belong to group 1 (import), 2 to group 2
        // (export) and 5 to group 5 (processing). The spreading tests depend on this split
        // together with SELECTABLE.
        loadConditions({{1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 5}});
        declare(1);
    }
    void TearDown() override
    {
        // A test may install a picker that captures its own local variables by reference, so it
        // must not survive the test.
        ResetValueChoicePickers();
        UseBuiltInFieldDefaults(m_previousBuiltIn);
        TDeclModelTest::TearDown();
    }
    int rowsOf(const QString &key)
    {
        int n = 0;
        // The walk moves the table's shared cursor, while current() reads whichever row the cursor
        // is on. Tests therefore call current() before rowsOf or valuesOf.
        for (module.Fields->First(); !module.Fields->Eof(); module.Fields->Next())
            n += module.Fields->FieldByName(QStringLiteral("FIELD"))
                     ->AsString()
                     .compare(key, Qt::CaseInsensitive) == 0;
        return n;
    }
    // The TYPE=column value pairs of the key's rows, by type.
    QStringList valuesOf(const QString &key, const char *column)
    {
        // The map sorts by type whatever the row order in the table. Two rows of one type would
        // collapse into the later one, so duplicates show up only in rowsOf.
        QMap<int, QString> m;
        for (module.Fields->First(); !module.Fields->Eof(); module.Fields->Next())
            if (module.Fields->FieldByName(QStringLiteral("FIELD"))
                    ->AsString()
                    .compare(key, Qt::CaseInsensitive) == 0)
                m.insert(module.Fields->FieldByName(QStringLiteral("TYPE"))->AsInteger(),
                         module.Fields->FieldByName(QLatin1String(column))->AsString());
        QStringList out;
        for (auto it = m.begin(); it != m.end(); ++it)
            out.append(QStringLiteral("%1=%2").arg(it.key()).arg(it.value()));
        return out;
    }
    QString current(const char *column)
    {
        return module.Fields->FieldByName(QLatin1String(column))->AsString();
    }

    TcdsTable *types = nullptr;
    // Supplies replies to message boxes and records their texts. A reply has to be queued before
    // the action that asks, and the texts accumulate through the test.
    TDialogAnswers answers;

private:
    TBuiltInFieldDefaults m_builtIn;
    const TBuiltInFieldDefaults *m_previousBuiltIn = nullptr;
};

TEST_F(FieldsDialog, NewRowComesFromTheBuiltInDefaultsAndLeavingDeletesIt)
{
    TfmFields form;
    form.OpenSettings(1, QStringLiteral("ctG15A"), QStringLiteral("G15A"), QStringLiteral("Гр. 15а"), false);
    EXPECT_FALSE(form.Modified());
    // FILL and DEFAULT come from the built-in row for type 1, not from the arguments of
    // OpenSettings.
    EXPECT_EQ(current("FILL"), u"1");
    EXPECT_EQ(current("DEFAULT"), u"RU");
    EXPECT_EQ(current("NAME"), u"Страна отправления"); // a built-in title is kept
    EXPECT_EQ(current("FIELDNAME"), u"G15A");
    EXPECT_EQ(form.DBMemo1->toPlainText(), u"RU");
    // The new row is already in the table while the dialog is open, which is why leaving has to
    // delete it.
    EXPECT_EQ(rowsOf(QStringLiteral("ctG15A")), 1);
    form.SpeedButton2Click();
    EXPECT_EQ(form.result(), TfmFields::LeaveResult);
    // The form isn't run modally here, so the test passes the button's result to FinishSettings
    // itself, and that step settles the row's fate.
    form.FinishSettings(form.result());
    EXPECT_EQ(rowsOf(QStringLiteral("ctG15A")), 0);
}

TEST_F(FieldsDialog, RowWithoutBuiltInTakesTheDefaultsAndTheGivenTitle)
{
    TfmFields form;
    form.OpenSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33"), QStringLiteral("Код товара"), false);
    // With no built-in title to keep, the title passed to OpenSettings becomes NAME.
    EXPECT_EQ(current("NAME"), u"Код товара");
    EXPECT_EQ(current("VISIBLE"), u"0");
    EXPECT_EQ(current("FIELDNAME"), u"G33");
    form.SpeedButton1Click();
    form.FinishSettings(form.result());
    // Browse state shows that the row was posted and no edit is left pending.
    EXPECT_EQ(module.Fields->State(), dsBrowse);
    EXPECT_EQ(valuesOf(QStringLiteral("ctG33"), "NAME"), QStringList{QStringLiteral("1=Код товара")});
}

TEST_F(FieldsDialog, ExistingRowKeepsItsTitleAndIsCancelledToItsValues)
{
    // The key is stored as CTG33 but opened as ctG33: the row must be found without regard to
    // case, and its own title wins over the one passed in.
    append(module.Fields, {{QStringLiteral("TYPE"), 1},
                           {QStringLiteral("FIELD"), QStringLiteral("CTG33")},
                           {QStringLiteral("NAME"), QStringLiteral("Свой")},
                           {QStringLiteral("PRINT"), 0}});
    TfmFields form;
    form.OpenSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33"), QStringLiteral("Код товара"), false);
    EXPECT_EQ(current("NAME"), u"Свой");
    // The box works in reverse: PRINT 0 shows it checked, and clearing it writes 1.
    EXPECT_TRUE(form.DBCheckBox2->isChecked());
    form.DBCheckBox2->click();
    EXPECT_TRUE(form.Modified());
    EXPECT_EQ(current("PRINT"), u"1");
    // Unlike a row made by the dialog, a row that existed before is kept on leaving and goes back
    // to its old value, PRINT 0.
    form.FinishSettings(TfmFields::LeaveResult);
    EXPECT_EQ(valuesOf(QStringLiteral("ctG33"), "PRINT"), QStringList{QStringLiteral("1=0")});
}

TEST_F(FieldsDialog, SavingStoresThePrintLength)
{
    TfmFields form;
    form.OpenSettings(3001, QStringLiteral("ctD07"), QStringLiteral("D07"), QString(), true);
    EXPECT_TRUE(form.ctPrintLen->isVisibleTo(&form));
    form.ctPrintLen->setValue(35);
    EXPECT_TRUE(form.Modified());
    form.FinishSettings(QDialog::Accepted);
    // The length is read back by the field name D07, not by the control key ctD07 used to open the
    // dialog.
    EXPECT_EQ(GetFieldPrintLen(3001, QStringLiteral("D07")), 35);

    TfmFields other;
    // Type 1, opened with the last argument false, doesn't offer the print length.
    other.OpenSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33"), QString(), false);
    EXPECT_FALSE(other.ctPrintLen->isVisibleTo(&other));
}

// --- the controls of each group of types ------------------------------------------------------

struct TLayoutCase
{
    int type;
    const char *key;
    const char *visible; // the shown check boxes, by their last digit ("C" cbCopyClear)
    // Whether Panel4 is expected to be shown.
    bool defaultPanel;
    const char *title; // null: the fixed code's own title
};

// Joins the full fixture with a parameter, so each layout case runs as a separate test on freshly
// built tables.
class FieldsDialogLayout : public FieldsDialog, public ::testing::WithParamInterface<TLayoutCase>
{
};

TEST_P(FieldsDialogLayout, ShowsTheControlsOfTheType)
{
    const TLayoutCase &c = GetParam();
    TfmFields form;
    form.OpenSettings(c.type, QLatin1String(c.key), QStringLiteral("G33"), QString(), false);
    QString shown;
    // The characters are collected in this order, so the visible strings of the cases must follow
    // it too, with C last.
    const std::pair<TDBCheckBox *, char> boxes[] = {{form.DBCheckBox1, '1'}, {form.DBCheckBox2, '2'},
                                                    {form.DBCheckBox3, '3'}, {form.DBCheckBox4, '4'},
                                                    {form.DBCheckBox5, '5'}, {form.cbCopyClear, 'C'}};
    // The form is never shown, so isVisible() would be false for every box; isVisibleTo() tells
    // whether the box would appear along with the form.
    for (const auto &[box, digit] : boxes)
        if (box->isVisibleTo(&form))
            shown.append(QLatin1Char(digit));
    EXPECT_EQ(shown, QLatin1String(c.visible)) << c.type;
    EXPECT_EQ(form.Panel4->isVisibleTo(&form), c.defaultPanel) << c.type;
    QString title = c.title ? QString::fromUtf8(c.title) : GetSettingsTypeTitle(c.type);
    // Such a number packs two values. For 131001, (131001 - 100000) / 1000 gives point 31, and the
    // remaining 1 is the declaration type. Exactly 100000 isn't above the limit and brings its own
    // title.
    if (!c.title && c.type > 100000) // the declaration type, a line break and the point's name
        title = QStringLiteral("ИМ 40 Тип 1\r\n") + Punkts()->ById((c.type - 100000) / 1000)->Name;
    EXPECT_EQ(form.Label2->text(), title) << c.type;
}

INSTANTIATE_TEST_SUITE_P(Types, FieldsDialogLayout,
                         ::testing::Values(TLayoutCase{1, "ctG33", "12345C", true, "ИМ 40 Тип 1"},
                                           TLayoutCase{1, "DBGrid1:G33", "1234", true, "ИМ 40 Тип 1"},
                                           TLayoutCase{1010, "ctG33", "12345C", false, "ИМ 40 Тип 1"},
                                           TLayoutCase{2040, "ctG33", "14", true, nullptr},
                                           TLayoutCase{2077, "ctG33", "124", true, nullptr},
                                           TLayoutCase{2020, "ctG33", "123", true, nullptr},
                                           TLayoutCase{5002, "ctG33", "1345C", true, nullptr},
                                           TLayoutCase{5001, "ctG33", "145C", true, nullptr},
                                           TLayoutCase{100000, "ctG33", "4", true, "Оборотная сторона"},
                                           TLayoutCase{131001, "DECL_G44(/):G442", "12345", true, nullptr}));

TEST_F(FieldsDialog, DeclarationTypeMissingFromTypesIsNotDefined)
{
    // The current declaration is moved to type 77 as well, so neither it nor the opened type has a
    // row in Types and the label falls back to its fixed text.
    module.Decl->Edit();
    module.Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(77);
    module.Decl->Post();
    TfmFields form;
    form.OpenSettings(77, QStringLiteral("ctG33"), QStringLiteral("G33"), QString(), false);
    EXPECT_EQ(form.Label2->text(), u" Не определен...");
}

// --- the close box ----------------------------------------------------------------------------

TEST_F(FieldsDialog, CloseBoxAsksOnlyAfterAChange)
{
    // EditFieldSettings blocks in the dialog's own event loop, so the closing has to be scheduled
    // first. The timer fires inside that loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(TfmFields::EditFieldSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33")),
              TfmFields::LeaveResult);
    // Nothing was changed, so closing asks no question and the row made on opening is removed
    // again.
    EXPECT_TRUE(answers.texts().isEmpty());
    EXPECT_EQ(rowsOf(QStringLiteral("ctG33")), 0);

    answers.answer(idYes);
    QTimer::singleShot(0, [] {
        auto *form = qobject_cast<TfmFields *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // The click turns PRINT from 0 to 1. That makes the form modified, so the close below asks
        // before it ends; the queued Yes turns it into a save.
        form->DBCheckBox2->click();
        SaveWidgetScreenshot(form, ScreenshotFolder(QDir::tempPath() + QStringLiteral("/wt-shots")) +
                                       QStringLiteral("/fields-dialog.png"));
        form->close();
    });
    EXPECT_EQ(TfmFields::EditFieldSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33")),
              QDialog::Accepted);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Сохранить изменения настройки поля?")});
    EXPECT_EQ(valuesOf(QStringLiteral("ctG33"), "PRINT"), QStringList{QStringLiteral("1=1")});
    // PRINT 1 means the field is not printed, the same reversed sense as the check box.
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctG33"))); // the queries read the saved row
}

// --- spreading a value ------------------------------------------------------------------------

TEST_F(FieldsDialog, SpreadOverImportWritesTheSelectableImportTypesOfTheOutType)
{
    TfmFields form;
    form.OpenSettings(131001, QStringLiteral("DECL_G44(/):G442"), QStringLiteral("G442"), QString(), false);
    // 131001 splits into 31 and declaration type 1; the spread has to stay within 31.
    EXPECT_EQ(form.getTypeOUT_ID(), 31);
    answers.answer(idYes);
    // Kind 2 covers import, types 1, 3 and 4. Type 3 isn't selectable, so the only new row is for
    // type 4: 100000 + 31 * 1000 + 4 = 131004.
    form.SpreadValue(QStringLiteral("PRINT"), QStringLiteral("1"), 2);
    // Spreading visits rows of other types, so it must bring the cursor back, or further edits in
    // the dialog would land on the wrong row.
    EXPECT_EQ(current("TYPE"), u"131001"); // back on the edited row
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Распространить значение на весь импорт?")});
    EXPECT_EQ(valuesOf(QStringLiteral("DECL_G44(/):G442"), "PRINT"),
              (QStringList{QStringLiteral("131001=1"), QStringLiteral("131004=1")}));
}

TEST_F(FieldsDialog, SpreadByKind)
{
    const struct
    {
        int kind;
        const char *question;
        // Kind 0 reaches the four selectable types, and kind 1 only export type 2. Kind 3 asks the
        // same question as 0 but writes only processing type 5. Where type 1 isn't covered, its
        // own row stays at 0.
        QStringList types;
    } cases[] = {{0, "все типы ДТ?", {"1=1", "2=1", "4=1", "5=1"}},
                 {1, "весь экспорт?", {"1=0", "2=1"}},
                 {3, "все типы ДТ?", {"1=0", "5=1"}}};
    for (const auto &c : cases) {
        // Drops the rows of the previous round, which would otherwise show up in this round's
        // result.
        module.Fields->EmptyDataSet();
        TfmFields form;
        form.OpenSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33"), QString(), false);
        answers.answer(idYes);
        form.SpreadValue(QStringLiteral("OUTPUT"), QStringLiteral("1"), c.kind);
        // Questions pile up over the rounds, so only the last one belongs to this case.
        EXPECT_EQ(answers.texts().last(),
                  QStringLiteral("Распространить значение на ") + QString::fromUtf8(c.question));
        EXPECT_EQ(valuesOf(QStringLiteral("ctG33"), "OUTPUT"), c.types) << c.kind;
    }
    answers.answer(idNo); // refused: nothing written
    module.Fields->EmptyDataSet();
    TfmFields form;
    form.OpenSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33"), QString(), false);
    form.SpreadValue(QStringLiteral("OUTPUT"), QStringLiteral("1"), 0);
    EXPECT_EQ(valuesOf(QStringLiteral("ctG33"), "OUTPUT"), QStringList{QStringLiteral("1=0")});
}

TEST_F(FieldsDialog, PopupValueOfACheckBoxIsSpreadOverTheListedTypes)
{
    QStringList shown;
    // Replaces the phrase list: it notes what it was asked to show, leaves the choice in
    // LastChosenPhrase() and returns Accepted, as if the user had picked a phrase.
    ValueChoicePickers().ShowPhraseList = [&shown](const QString &caption, const QString &group,
                                                   const QStringList &, const auto &callback, QWidget *,
                                                   const QStringList &titles) {
        shown << caption << group << titles.join(u',') << (callback ? "callback" : "none");
        // The uneven spaces check that the numbers are trimmed when the list is split.
        LastChosenPhrase().texts = {QStringLiteral("2, 4 ,3")};
        return int(QDialog::Accepted);
    };
    TfmFields form;
    form.OpenSettings(1, QStringLiteral("ctG33"), QStringLiteral("G33"), QString(), false);
    form.DBCheckBox3->click(); // OUTPUT cleared: "1"
    // N4Click takes the field and value to spread from this control, so it must be set first.
    form.PopupComponent = form.DBCheckBox3;
    form.N4Click();
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("Перечисли типы через запятую..."), QStringLiteral("CFG_FLD"),
                           QStringLiteral("Список типов"), QStringLiteral("callback")}));
    // type 3 is listed but not selectable
    EXPECT_EQ(valuesOf(QStringLiteral("ctG33"), "OUTPUT"),
              (QStringList{QStringLiteral("1=1"), QStringLiteral("2=1"), QStringLiteral("4=1")}));
    // Rows made for the listed types also carry the field name, not just the spread value.
    EXPECT_EQ(valuesOf(QStringLiteral("ctG33"), "FIELDNAME"),
              (QStringList{QStringLiteral("1=G33"), QStringLiteral("2=G33"), QStringLiteral("4=G33")}));
}

TEST(FieldsDialogTypes, SettingsTypeOfAnOutType)
{
    // With -1 there is no out type and the number passes through. Otherwise the two are packed:
    // 100000 + 31 * 1000 + 14 = 131014.
    EXPECT_EQ(TfmFields::get_TypeReally(-1, 14), 14);
    EXPECT_EQ(TfmFields::get_TypeReally(31, 14), 131014);
}

} // namespace
