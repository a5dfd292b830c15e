// SPDX-License-Identifier: GPL-3.0-or-later
// The additional-information editor over a declaration stored in the
// workplace's databases (SQLite, or the run's PostgreSQL server): the point
// table, the points panel from OUTTYPES, the point ranges, the columns from
// the field settings, the computed quantities, the orphan marks and the item
// properties dialog.
#include "printing/supplements/itemprops.h"
#include "printing/supplements/outsideedit.h"

#include "calc/payorders/fmpp_edit.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/controls/zrn_controls.h"
#include "framework/dialogs/replacedlg.h"
#include "framework/grids/dbgrid.h"
#include "platform/error/zrnerror.h"
#include "printing/supplements/outsidetexts.h"
#include "printing/tests/boxtexts_fixture.h"
#include "printing/tests/outsideeditrun.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

#include <functional>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtTest/QTest>

namespace {

// --- the point table and the small rules ---

struct TPointCase
{
    // The code passed to FindOutsidePointRow. The caption may hold %s, which the editor fills with
    // its goods text, such as "Товар 2 из 3".
    int point;
    const char *table; // empty: the code opens nothing
    const char *caption;
    int keyCount;
};

class OutsidePointTable : public ::testing::TestWithParam<TPointCase>
{
};

TEST_P(OutsidePointTable, GivesTheTableCaptionAndKeysOfACode)
{
    const TPointCase &c = GetParam();
    TOutsidePointRow row;
    // The answer must be true exactly when the case names a table. For a code that opens nothing
    // the test ends below, since there is no row to compare.
    ASSERT_EQ(FindOutsidePointRow(c.point, row), *c.table != 0);
    if (!*c.table)
        return;
    EXPECT_EQ(row.Table, QString::fromUtf8(c.table));
    EXPECT_EQ(row.Caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(row.KeyFields.size(), c.keyCount);
}

// DTSDINFO|2 carries a variant after the bar as part of the table text. 150 and 999 are the two
// codes without a row, so a lookup has to refuse them.
INSTANTIATE_TEST_SUITE_P(
    Codes, OutsidePointTable,
    ::testing::Values(TPointCase{32, "DECL_DKD", "ДТ - графы 18, 21, 29", 5},
                      TPointCase{53, "DCLDINFO", "ДТ - контейнеры (графа 31) [%s]", 1},
                      TPointCase{65, "PK", "ДТ – информация об упаковках [%s]", 3},
                      TPointCase{137, "DECL_G44", "ДТ - графа 44 [%s]", 0},
                      TPointCase{186, "KDT_G44", "КДТ - графа 44 [%s]", 0},
                      TPointCase{252, "DTSDINFO|2", "ДТС2 - дополнительная информация", 0},
                      TPointCase{280, "DTSGINFO", "ДТС - графа \"Дополнительная информация\" [%s]", 0},
                      TPointCase{150, "", "", 0}, TPointCase{999, "", "", 0}));

TEST(OutsidePointRules, HelpTopicsContextsAndAdjustmentCodes)
{
    // Topics join the declaration type and the box, so 137 under type 40 gives 40_44, but 233
    // gives DTC3 without the type. Point 90 has no topic, and the call says so by returning false.
    QString topic;
    EXPECT_TRUE(OutsidePointHelpTopic(137, 40, topic));
    EXPECT_EQ(topic, QStringLiteral("40_44"));
    EXPECT_TRUE(OutsidePointHelpTopic(173, 2, topic));
    EXPECT_EQ(topic, QStringLiteral("2_21"));
    EXPECT_TRUE(OutsidePointHelpTopic(233, 2011, topic));
    EXPECT_EQ(topic, QStringLiteral("DTC3"));
    EXPECT_FALSE(OutsidePointHelpTopic(90, 40, topic));
    EXPECT_EQ(OutsideHelpContext(QStringLiteral("KDT_G44"), 181), 2550);
    EXPECT_EQ(OutsideHelpContext(QStringLiteral("DECL_AVT"), 44), 1113);
    EXPECT_EQ(OutsideHelpContext(QStringLiteral("PK"), 103), 1112);
    EXPECT_EQ(OutsideHelpContext(QStringLiteral("DCLDINFO"), 54), 2450);
    EXPECT_EQ(OutsideHelpContext(QStringLiteral("DECL_G52"), 90), 2300);
    // The mapping is no fixed offset: 186 goes to 136, which is 50 less, but 210 goes to 123. A
    // code that is not an adjustment's, like 53, comes back unchanged.
    EXPECT_EQ(KdtPointToDeclPoint(186), 136);
    EXPECT_EQ(KdtPointToDeclPoint(210), 123);
    EXPECT_EQ(KdtPointToDeclPoint(53), 53);
    // Both ends are counted, so 10 to 19 is 19 - 10 + 1 = 10. A range running backwards counts 0,
    // not a negative number, and a common letter prefix does not disturb the count.
    EXPECT_EQ(CountIdRange(QStringLiteral("10"), QStringLiteral("19")), 10);
    EXPECT_EQ(CountIdRange(QStringLiteral("ABC0005"), QStringLiteral("ABC0001")), 0);
    EXPECT_EQ(CountIdRange(QStringLiteral("ABC0001"), QStringLiteral("ABC0005")), 5);
}

// --- the editor over a stored declaration ---

using TEditorRun = TOutsideEditorRun;

// Runs `open` and closes every modal window it shows above `editor`,
// answering their titles in order.
QStringList OutsideEditModalTitles(QWidget *editor, const std::function<void()> &open)
{
    // The call to open blocks while a modal window is up, so a timer running in that window's own
    // event loop has to close it. Without the timer the test would hang.
    QStringList titles;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        // The editor may be the active modal widget itself; closing it, or a widget of the same
        // window, would end the run under test.
        if (w && w != editor && w->window() != editor->window()) {
            titles << w->windowTitle();
            w->close();
        }
    });
    // Started before open is called, because control returns from there after the windows are
    // closed.
    closer.start();
    open();
    closer.stop();
    return titles;
}

QStringList ColumnTitles(TDBGridEh *grid)
{
    QStringList titles;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        titles << grid->Column(i)->TitleCaption();
    return titles;
}

// Returns null when the grid has no such column. That is an expected answer for closed fields, so
// callers test it before using the column.
TColumnEh *ColumnOf(TDBGridEh *grid, const char *field)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->FieldName().compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return grid->Column(i);
    return nullptr;
}

// A field-settings row of a point's field under type 40: open (VISIBLE 0) or closed.
void FieldSetting(TBoxTextsDb &db, int point, const char *values, const char *field, bool open,
                  const QString &title = QString())
{
    // The key fields are paired with the values by position: "31;03" means NGR 31 and TYP_NGR 03.
    // The node then makes the settings type and the field key, so the row is stored under names
    // built the same way for any point.
    const TNodeData node(point, 0, QString::fromLatin1(values), QStringLiteral("NGR;TYP_NGR"),
                         QStringLiteral("DCLDINFO"));
    QVariantMap row{{QStringLiteral("Type"), node.GetSettingsType(40)},
                    {QStringLiteral("Field"), node.MakeFieldKey(QString::fromLatin1(field)).toUpper()},
                    {QStringLiteral("VISIBLE"), open ? 0 : 1}};
    // Without a title NAME is not touched, so an existing row keeps the title it had.
    if (!title.isEmpty())
        row.insert(QStringLiteral("NAME"), title);
    TcdsTable *fields = db.m.Fields;
    // Type and Field identify a settings row. A second call for the same field edits that row,
    // which lets a scenario change a setting made by OutsideDeclaration without storing a
    // duplicate.
    if (fields->Locate(QStringLiteral("Type;Field"),
                       QVariantList{row.value(QStringLiteral("Type")), row.value(QStringLiteral("Field"))})) {
        fields->Edit();
        for (auto it = row.begin(); it != row.end(); ++it)
            fields->FieldByName(it.key())->SetAsVariant(it.value());
        fields->Post();
    } else {
        TDmWorkplace::append(fields, row);
    }
    // Settings read earlier are cached; without this an editor opened later could still show the
    // old state of the field.
    ClearFieldSettingsCache();
}

// A declaration of three goods items with container, stamp and other rows.
void OutsideDeclaration(TBoxTextsDb &db)
{
    db.declare(40);
    for (int g = 1; g <= 3; ++g)
        db.row("Doblist", {{QStringLiteral("G32"), g},
                           {QStringLiteral("G33"), QStringLiteral("840001000%1").arg(g)},
                           {QStringLiteral("G312"), QStringLiteral("ТОВАР %1").arg(g)}});
    // One counter runs over all the rows made here, giving UNIQ 1 to 5. Rows added later by a
    // scenario need numbers outside that range.
    int uniq = 0;
    auto info = [&](int g32, const char *typ, const char *text) {
        db.row("DCLDINFO", {{QStringLiteral("G32"), g32},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QString::fromLatin1(typ)},
                            {QStringLiteral("G32G"), 0},
                            {QStringLiteral("UNIQ"), ++uniq},
                            {QStringLiteral("TEXT1"), QString::fromUtf8(text)}});
    };
    // Goods item 2 gets two containers, stored as Б before А so that a sort by text is visible,
    // and the single stamp row. Items 1 and 3 have one container apiece.
    info(1, "03", "КОНТ-1");
    info(2, "03", "КОНТ-Б");
    info(2, "03", "КОНТ-А");
    info(3, "03", "КОНТ-В");
    info(2, "04", "МАРКИ");
    // The rows were stored past the open tables, so both are reopened. This also loses the current
    // record, which is why the goods item is located afterwards.
    db.m.Doblist->Close();
    db.m.Doblist->Open();
    db.m.DCLDINFO->Close();
    db.m.DCLDINFO->Open();
    FieldSetting(db, 53, "31;03", "TEXT1", true);
    FieldSetting(db, 54, "31;04", "KOLVO", true);
    // The scenarios start on goods item 2, and the editor opens for the current item. On a failed
    // Locate the assertion leaves this function alone; the calling scenario goes on.
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), 2));
}

void OpensAPointForTheCurrentGoodsItem(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    // The lambda is just registered here. It runs while EditOutsidePoint below has the editor
    // open, and the number it returns ends the run.
    TEditorRun run([&](TfmOutsideEdit &e) {
        EXPECT_EQ(e.SelectedPoint()->Kind, 53);
        EXPECT_EQ(e.windowTitle(), QStringLiteral("ДТ - контейнеры (графа 31) [Товар 2 из 3]"));
        // The index starts with the declaration, the point's key fields and then the goods item,
        // so one range can select the records of a point with or without the item.
        EXPECT_TRUE(e.EditTable->JoinIndexFieldNames().startsWith(QStringLiteral("ND;NGR;TYP_NGR;G32")))
            << e.EditTable->JoinIndexFieldNames().toStdString();
        EXPECT_EQ(e.EditTable->RecordCount(), 2) << "the containers of goods item 2";
        EXPECT_EQ(e.StatusPanels[1]->text(), QStringLiteral("1 из 2"));
        EXPECT_EQ(e.StatusLabel->text(), QStringLiteral("Контейнеры"));
        EXPECT_EQ(e.GetSectionName(), QStringLiteral("fmOutsideEdit_DCLDINFO"));

        // all goods, sorted by the user on the text: by text, then by goods item
        e.SetGoodsMode(false);
        EXPECT_EQ(e.windowTitle(), QStringLiteral("ДТ - контейнеры (графа 31) [Все товары]"));
        // The goods number column leads the grid in the mode for all goods; in goods mode it would
        // repeat the same number in each row.
        EXPECT_EQ(ColumnTitles(e.Grid).value(0), QStringLiteral("Номер товара"));
        TColumnEh *text = ColumnOf(e.Grid, "TEXT1");
        if (!text)
            ADD_FAILURE() << "no TEXT1 column: " << ColumnTitles(e.Grid).join(u',').toStdString();
        else
            e.Grid->OnTitleClick(e.Grid, text);
        // Four containers of three goods items are read across the whole table. By text the digit
        // comes before the letters, and КОНТ-А of item 2 now precedes КОНТ-Б.
        QStringList order;
        for (e.EditTable->First(); !e.EditTable->Eof(); e.EditTable->Next())
            order << e.EditTable->FieldByName(QStringLiteral("TEXT1"))->AsString();
        EXPECT_EQ(order, (QStringList{"КОНТ-1", "КОНТ-А", "КОНТ-Б", "КОНТ-В"}));
        e.SetGoodsMode(true);

        // the navigator moves to the next goods item
        e.NavigateGoods(2);
        EXPECT_EQ(e.EditTable->RecordCount(), 1);
        EXPECT_EQ(e.windowTitle(), QStringLiteral("ДТ - контейнеры (графа 31) [Товар 3 из 3]"));

        // Ctrl+PageDown: the next point of the panel
        const int next = e.ButtonSet->ItemIndex() + 1;
        // The key event is delivered straight to the editor and handled before sendEvent returns,
        // so the result does not depend on keyboard focus.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::ControlModifier);
        QCoreApplication::sendEvent(&e, &key);
        EXPECT_EQ(e.ButtonSet->ItemIndex(), next);
        return 0;
    });
    EditOutsidePoint(53, false);
    // Shows that the lambda really ran; had the editor not opened, the expectations inside it
    // would have been skipped without a failure.
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(OutsideEditState().PendingGoods, -1) << "reset after the editor went";
}
BOX_TEXTS_TEST(OutsideEdit, OpensAPointForTheCurrentGoodsItem, OpensAPointForTheCurrentGoodsItem)

// "Найти и удалить..." deletes the records of the point that hold the text
// asked, and says how many (it answered that the command was not built).
void FindAndDeleteRemovesTheRecordsWithTheText(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    TDialogAnswers answers;
    // With the starting values the later check after == before - 1 reads -1 == -2 and fails, so an
    // editor that does not run cannot pass.
    int before = -1, after = -1;
    TEditorRun run([&](TfmOutsideEdit &e) {
        before = e.EditTable->RecordCount();
        // The handler has to be in place before the command is triggered, because the trigger does
        // not return until the dialog is closed.
        WhenModal([](QWidget *w) {
            auto *dialog = qobject_cast<TfmReplace *>(w);
            ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
            dialog->FindEdit()->setCurrentText(QStringLiteral("КОНТ-А"));
            dialog->OkClick();
            dialog->accept();
        });
        // Answers the closing message about the number of deleted records, whose text is compared
        // after the run.
        answers.answer(idOk);
        e.FindDeleteItem->trigger();
        after = e.EditTable->RecordCount();
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(after, before - 1);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Операция завершена. Удалено 1 записей.")});
    // The table is read again from the database, so a record removed merely from the editor's own
    // table would still be found here.
    db.m.DCLDINFO->Close();
    db.m.DCLDINFO->Open();
    EXPECT_FALSE(db.m.DCLDINFO->Locate(QStringLiteral("TEXT1"), QStringLiteral("КОНТ-А")))
        << "the record is gone from the database";
}
BOX_TEXTS_TEST(OutsideEdit, FindAndDeleteRemovesTheRecordsWithTheText,
               FindAndDeleteRemovesTheRecordsWithTheText)

void PendingValuesPickTheGoodsRecordAndFieldOnce(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    TEditorRun run([&](TfmOutsideEdit &e) {
        // The current goods item was moved to 3 before the opening, so a 2 here can come from the
        // argument alone.
        EXPECT_EQ(e.EditTable->FieldByName(QStringLiteral("G32"))->AsInteger(), 2)
            << "the goods item given, not the current one";
        EXPECT_EQ(e.EditTable->RecNo(), 2);
        EXPECT_EQ(e.Grid->SelectedField() ? e.Grid->SelectedField()->FieldName() : QString(),
                  QStringLiteral("TEXT1"));
        // Bit 2 of the flags shows the closed fields too. It is set because the requested field
        // might be closed and would otherwise have no column to select.
        EXPECT_TRUE(e.FlagsShow & 2) << "a field given shows all fields";
        EXPECT_EQ(OutsideEditState().PendingField, QString()) << "used once";
        return 0;
    });
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), 3));
    // After the point come the goods item 2, then the record number 2 and the field to select; the
    // lambda above checks them one after another.
    EditOutsidePoint(53, false, 2, true, 2, QStringLiteral("TEXT1"));
    EXPECT_EQ(run.runs, 1);
}
BOX_TEXTS_TEST(OutsideEdit, PendingValuesPickTheGoodsRecordAndFieldOnce,
               PendingValuesPickTheGoodsRecordAndFieldOnce)

void ColumnsFollowTheFieldSettings(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    // TEXT2 of the containers is closed for editing under type 40
    FieldSetting(db, 53, "31;03", "TEXT2", false, QStringLiteral("Номер контейнера|Подсказка"));
    FieldSetting(db, 53, "31;03", "IND_TEXT", true);
    TEditorRun run([&](TfmOutsideEdit &e) {
        EXPECT_EQ(ColumnOf(e.Grid, "TEXT2"), nullptr) << "closed fields have no column";
        EXPECT_EQ(ColumnOf(e.Grid, "NGR"), nullptr) << "NGR only for a point marked ALWAYS";
        EXPECT_EQ(ColumnOf(e.Grid, "G32"), nullptr) << "the goods item in goods mode";
        TColumnEh *open = ColumnOf(e.Grid, "TEXT1");
        EXPECT_TRUE(open && open->TitleFontColor() == QColor(0, 128, 0));
        // Showing all fields brings the closed column in; its red title sets it off from the green
        // title of a field open for editing.
        e.ApplyShowFlags(e.FlagsShow | 2);
        TColumnEh *closed = ColumnOf(e.Grid, "TEXT2");
        // The lines below use the column, so a missing one is reported and the run left instead of
        // going on with a null pointer.
        if (!closed) {
            ADD_FAILURE() << "no TEXT2 with all fields";
            return 0;
        }
        EXPECT_EQ(closed->TitleFontColor(), QColor(255, 0, 0));
        EXPECT_EQ(closed->TitleCaption(), QStringLiteral("Номер контейнера"));
        EXPECT_EQ(closed->TitleHint(), QStringLiteral("Подсказка"));
        // The layout name is built from the table, the point's key fields and their values, so the
        // columns of two points of one table are remembered separately.
        EXPECT_EQ(e.LayoutName, QStringLiteral("DCLDINFO_NGR_TYP_NGR_31_03_"));
        // a width saved above 500 comes back as 300, and the order stays
        e.ApplyShowFlags(e.FlagsShow & ~2);
        // With the bit cleared the two open fields remain, TEXT1 and IND_TEXT. The position 0 set
        // below can therefore be told from the order without a saved layout.
        EXPECT_EQ(ColumnTitles(e.Grid).size(), 2);
        if (TColumnEh *text = ColumnOf(e.Grid, "TEXT1")) {
            text->SetWidth(700);
            e.Grid->MoveColumn(text->Index(), 0);
        }
        return 0;
    });
    EditOutsidePoint(53, false);
    // The layout is kept when the first editor closes, so a second opening is needed to see it
    // restored: 700 comes back as 300, and TEXT1 still stands first.
    TEditorRun again([&](TfmOutsideEdit &e) {
        TColumnEh *text = ColumnOf(e.Grid, "TEXT1");
        EXPECT_TRUE(text && text->Width() == 300);
        EXPECT_TRUE(text && text->Index() == 0);
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(again.runs, 1);
}
BOX_TEXTS_TEST(OutsideEdit, ColumnsFollowTheFieldSettings, ColumnsFollowTheFieldSettings)

void RangesCheckTheirKeysAndStampsAreCounted(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    TEditorRun run([&](TfmOutsideEdit &e) {
        TcdsTable *t = e.EditTable.get();
        // One value for two key fields is accepted: the last field is taken as empty, which gives
        // a valid range without records.
        const TNodeData twoFields(52, 0, QStringLiteral("31"), QStringLiteral("NGR;TYP_NGR"),
                                  QStringLiteral("DCLDINFO"));
        e.ApplyPointRange(BoxTextsNd(), t, 2, true, &twoFields);
        EXPECT_EQ(t->RecordCount(), 0) << "an empty TYP_NGR, which no row has";
        // Three key fields against one value leave two without a partner, and that is an error.
        // The message names the node's point, 52, although the editor stands on 53.
        const TNodeData unpaired(52, 0, QStringLiteral("31"), QStringLiteral("NGR;TYP_NGR;G32G"),
                                 QStringLiteral("DCLDINFO"));
        EXPECT_THROW_TEXT(e.ApplyPointRange(BoxTextsNd(), t, 2, true, &unpaired), EZRNError,
                          QStringLiteral("Неправильно заполнена таблица настроек дополнения к ДТ (52)"));
        // Here the numbers of fields and values agree, but the table has no field of that name;
        // the same message reports it.
        const TNodeData unknownField(52, 0, QStringLiteral("31"), QStringLiteral("NOSUCH"),
                                     QStringLiteral("DCLDINFO"));
        EXPECT_THROW_TEXT(e.ApplyPointRange(BoxTextsNd(), t, 2, true, &unknownField), EZRNError,
                          QStringLiteral("Неправильно заполнена таблица настроек дополнения к ДТ (52)"));

        // the stamps: KOLVO follows the range of numbers typed
        e.SelectPointCode(54);
        // Choosing a point by code sets its proper range again after the failed ones. Goods item 2
        // has one stamp row.
        EXPECT_EQ(t->RecordCount(), 1);
        e.SetTotals(true);
        // The stamp row was stored without KOLVO, so the sum is 0; the footer still names the
        // field.
        EXPECT_EQ(e.FooterSums(), QStringList{QStringLiteral("KOLVO=0")});
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(run.runs, 1);
}
BOX_TEXTS_TEST(OutsideEdit, RangesCheckTheirKeysAndStampsAreCounted, RangesCheckTheirKeysAndStampsAreCounted)

void BadOpeningsLeaveNothingBehind(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    // The lambda does nothing because the run counter is what matters: the failing openings below
    // must leave it at 0.
    TEditorRun run([](TfmOutsideEdit &) { return 0; });
    // A goods item, a record and a field are passed along with the unknown code. They must be
    // dropped with the refused opening, or the next editor would pick them up.
    EditOutsidePoint(999, true, 3, false, 2, QStringLiteral("TEXT1"));
    EXPECT_EQ(run.runs, 0) << "an unknown code opens nothing";
    EXPECT_EQ(OutsideEditState().PendingGoods, -1);

    // a table whose points OUTTYPES does not list
    EXPECT_THROW_TEXT(
        ShowOutsideEdit(40, 777, true, QStringLiteral("DECL_PP"), QStringLiteral("x"), {}, {}, {}), EZRNError,
        QStringLiteral("Не удалось загрузить нужные сведения из таблицы OUTTYPES"));
    EXPECT_EQ(run.runs, 0);
    EXPECT_THROW_TEXT(
        ShowOutsideEdit(40, 53, true, QStringLiteral("NOSUCHTABLE"), QStringLiteral("x"), {}, {}, {}),
        EZRNError, QStringLiteral("Внимание! Не задана таблица просмотра"));
    // The failed calls passed an empty goods field among their arguments, so the shared state has
    // to be back at G32 for later openings.
    EXPECT_EQ(OutsideEditState().GoodsFieldName, QStringLiteral("G32"));

    // a locked declaration: the commands that change records are off
    TBoxTextsDb::setting("x", "y");
    // The change lock is held around the edit of BLOCK and released after Post, so the write is
    // over before the editor is opened on the blocked declaration.
    db.m.PushChangeLock(true);
    db.m.Decl->Edit();
    db.m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QStringLiteral("01"));
    db.m.Decl->Post();
    db.m.PopChangeLock();
    TEditorRun locked([](TfmOutsideEdit &e) {
        // The commands are expected to be disabled rather than hidden or refused on use, so the
        // test looks at their enabled state.
        for (QAction *a : e.DeleteItems)
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        EXPECT_FALSE(e.FindDeleteItem->isEnabled());
        EXPECT_FALSE(e.MoveUpItem->isEnabled());
        EXPECT_FALSE(e.PhrasesItem->isEnabled());
        return 0;
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(locked.runs, 1);
}
BOX_TEXTS_TEST(OutsideEdit, BadOpeningsLeaveNothingBehind, BadOpeningsLeaveNothingBehind)

void OrphanRecordsAreMarked(TBoxTextsDb &db)
{
    db.declare(40);
    int uniq = 0;
    // Points claim the rows with NGR 18 and 21; no point has 99, which makes that row the orphan.
    for (const char *ngr : {"18", "21", "99"})
        db.row("Decl_dkd", {{QStringLiteral("NGR"), QString::fromLatin1(ngr)},
                            {QStringLiteral("UNIQ"), ++uniq},
                            {QStringLiteral("NTRANS"), QStringLiteral("A%1").arg(uniq)}});
    db.m.Decl_dkd->Close();
    db.m.Decl_dkd->Open();
    TEditorRun run([](TfmOutsideEdit &) { return 0; });
    EditOutsidePoint(31, false); // closing marks the records
    // A query of its own reads the marks from the database, so they are known to be stored and not
    // just held in the open table.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(db.m.Decl_dkd);
    q->ConvertQuotes = false;
    const TSchemaSqlNames names(db.m.Decl_dkd);
    // %0 stands for the table, %1 and %2 for the columns. The order by NGR fixes the sequence of
    // the three marks compared below.
    q->SetSQLText(names.Text(QStringLiteral("SELECT %1, %2 FROM %0 ORDER BY %1"), {"NGR", "Status"}));
    q->Open();
    QStringList marks;
    // Status holds the code of the point that claimed the record, so NGR 18 reads 31 and NGR 21
    // reads 32; a record of no point gets -1.
    for (; !q->Eof(); q->Next())
        marks << q->Fields(0)->AsString() + u'=' + q->Fields(1)->AsString();
    // the group row without keys (30) marks nothing: it would claim every record
    EXPECT_EQ(marks, (QStringList{"18=31", "21=32", "99=-1"}));

    // the next opening shows the record of no point with a red "!" cell
    db.m.Decl_dkd->Close();
    db.m.Decl_dkd->Open();
    TEditorRun again([](TfmOutsideEdit &e) {
        if (!e.StatusColumn) {
            ADD_FAILURE() << "no status column";
            return 0;
        }
        EXPECT_EQ(e.StatusColumn->Index(), 0);
        EXPECT_EQ(e.StatusColumn->TitleCaption(), QStringLiteral("!"));
        e.ShowAllButton->trigger(); // all points, the one of no point among them
        QStringList red;
        // Each point's button is chosen in turn and its records walked through. The same record
        // can turn up under several buttons, so the findings are stripped of repeats before they
        // are compared.
        for (int i = 0; i < e.ButtonSet->Items()->Count(); ++i) {
            e.ButtonSet->SetItemIndex(i);
            for (e.EditTable->First(); !e.EditTable->Eof(); e.EditTable->Next()) {
                QColor color;
                // The handler tells by its result whether it set a colour; the colour counts just
                // when the result is true.
                if (e.Grid->OnGetCellBackground(e.Grid, e.StatusColumn, color) && color == QColor(255, 0, 0))
                    red << e.EditTable->FieldByName(QStringLiteral("NGR"))->AsString();
            }
        }
        red.removeDuplicates();
        EXPECT_EQ(red, QStringList{QStringLiteral("99")});
        return 0;
    });
    EditOutsidePoint(31, false);
    EXPECT_EQ(again.runs, 1);
}
BOX_TEXTS_TEST(OutsideEdit, OrphanRecordsAreMarked, OrphanRecordsAreMarked)

void ItemPropsEditTheRowTheFlagAndTheOrders(TBoxTextsDb &db)
{
    db.declare(40);
    dm_out->OpenOutTypes();
    TcdsTable *types = dm_out->OutTypes;
    // The order holds one unknown field and a "/" entry, which the list shows as "Дополнения к
    // документам". Dropping NOSUCH leaves three entries, matching the count checked in the dialog.
    QString fieldOrder = QStringLiteral("IND_TEXT;/;NOSUCH;TEXT1");
    QStringList documents{QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("03")};
    TItemPropsResult result;
    {
        // The function that runs the dialog is replaced, so the lambda works on the dialog without
        // a window waiting for a user. The former function is returned and put back after the
        // call.
        const TItemPropsRun saved = SetItemPropsRun([](TfmItemProps &d) {
            EXPECT_EQ(d.Pages->tabText(0), QStringLiteral("Общие"));
            EXPECT_EQ(d.Pages->count(), 3);
            EXPECT_TRUE(d.OpenForEditing->isChecked()) << "no OUTPROPS row reads as open";
            EXPECT_EQ(d.FieldList->count(), 3) << "an unknown field is dropped";
            EXPECT_EQ(d.FieldList->item(1)->text(), QStringLiteral("Дополнения к документам"));
            // The moved entry stays the current one, so repeated calls carry it on:
            // IND_TEXT;/;TEXT1 becomes /;IND_TEXT;TEXT1, then /;TEXT1;IND_TEXT, and the third call
            // changes nothing.
            d.FieldList->setCurrentRow(0);
            TfmItemProps::MoveEntry(d.FieldList, 1);
            TfmItemProps::MoveEntry(d.FieldList, 1);
            TfmItemProps::MoveEntry(d.FieldList, 1); // at the bottom already
            // Moving row 2 up by one turns 01, 02, 03 into 01, 03, 02.
            d.lstPrint->setCurrentRow(2);
            TfmItemProps::MoveEntry(d.lstPrint, -1);
            d.OpenForEditing->setChecked(false);
            d.RCountEdit->setValue(7);
            d.MCountEdit->setValue(3);
            d.NameEdit->setText(QStringLiteral("Контейнеры (изм.)"));
            return int(QDialog::Accepted);
        });
        // The field order and the document list are both input and output: after acceptance they
        // hold the new sequences, and the counts come back in result.
        ShowItemProps(types, db.m.DCLDINFO, nullptr, result, false, &documents, fieldOrder, true,
                      QStringLiteral("ИМ 40"), 40, 53);
        SetItemPropsRun(saved);
    }
    EXPECT_TRUE(result.Accepted);
    EXPECT_EQ(result.RCOUNT, 7);
    EXPECT_EQ(result.MCOUNT, 3);
    EXPECT_EQ(fieldOrder, QStringLiteral("/;TEXT1;IND_TEXT"));
    EXPECT_EQ(documents, (QStringList{"01", "03", "02"}));
    // The lowest bit is the flag for editing. It is stored for type 40 and point 53, whereas the
    // name goes into the point's own OUTTYPES row.
    EXPECT_EQ(GetOutProps(40, 53) & 1, 0);
    ASSERT_TRUE(types->Locate(QStringLiteral("ID"), 53));
    EXPECT_EQ(types->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Контейнеры (изм.)"));

    // cancelling keeps everything; box 44 groups have neither field order nor counts
    const QString before = fieldOrder;
    QStringList one{QStringLiteral("01")};
    // The flag is changed in the dialog before it is rejected, so the later check of 1 proves that
    // a cancelled change is not stored.
    const TItemPropsRun saved = SetItemPropsRun([](TfmItemProps &d) {
        EXPECT_EQ(d.Pages->indexOf(d.FieldsPage), -1);
        EXPECT_EQ(d.Pages->indexOf(d.DocumentsPage), -1) << "one document entry gives no page";
        EXPECT_FALSE(d.CountsPanel->isVisibleTo(&d));
        d.OpenForEditing->setChecked(false);
        return int(QDialog::Rejected);
    });
    ShowItemProps(types, db.m.Decl_G44, nullptr, result, false, &one, fieldOrder, true, QString(), 40, 133);
    SetItemPropsRun(saved);
    EXPECT_FALSE(result.Accepted);
    EXPECT_EQ(fieldOrder, before);
    EXPECT_EQ(one, QStringList{QStringLiteral("01")});
    EXPECT_EQ(GetOutProps(40, 133), 1);

    // the copy to listed types stores exactly 0 or 1
    SetOutProps(41, 53, 6);
    TfmItemProps dialog;
    dialog.Point = 53;
    dialog.OpenForEditing->setChecked(true);
    dialog.CopyFlagToTypes(QStringLiteral("41, 42"));
    EXPECT_EQ(GetOutProps(41, 53), 1);
    EXPECT_EQ(GetOutProps(42, 53), 1);
}
BOX_TEXTS_TEST(TfmItemProps, EditTheRowTheFlagAndTheOrders, ItemPropsEditTheRowTheFlagAndTheOrders)

// "Свойства пункта" of the payment orders window opens point 47 under the
// declaration's type; what the dialog keeps reaches the point list, a
// cancel keeps everything.
TEST(TfmItemProps, ThePaymentOrdersWindowEditsPoint47)
{
    RunBoxTexts(false, [](TBoxTextsDb &db) {
        db.declare(40);
        TfmPP_edit window(db.m.decl_GB, db.m.Decl, -1, QDate(2025, 1, 10), QString());
        // The command is found by its text among the window's actions, so renaming it in the
        // window makes the assertion below stop the test.
        QAction *command = nullptr;
        for (QAction *a : window.findChildren<QAction *>())
            if (a->text() == u"Свойства пункта")
                command = a;
        ASSERT_NE(command, nullptr);
        {
            // the shipped points have no row of the payment documents: said, nothing opens
            TDialogAnswers answers;
            command->trigger();
            EXPECT_EQ(answers.texts(), QStringList{QStringLiteral(
                                           "Не удалось загрузить нужные сведения из таблицы OUTTYPES")});
        }
        dm_out->OpenOutTypes();
        db.row("OUTTYPES",
               {{QStringLiteral("Id"), 47},
                {QStringLiteral("Parent_id"), 0},
                {QStringLiteral("NAME"), QStringLiteral("Платежные документы")},
                {QStringLiteral("TBLNAME"), QStringLiteral("DECL_PP")},
                {QStringLiteral("POS"), 1},
                {QStringLiteral("RCOUNT"), 3},
                {QStringLiteral("MCOUNT"), 1},
                {QStringLiteral("ALWAYS"), false}},
               dm_out->OutTypes);
        // The new OUTTYPES row has to reach two places: the open table is refreshed, and the
        // loaded point list is freed so that Punkts() builds it with point 47.
        dm_out->OutTypes->Refresh();
        FreePunkts();
        TDialogAnswers answers;
        bool accept = true;
        int runs = 0;
        const TItemPropsRun saved = SetItemPropsRun([&](TfmItemProps &d) {
            ++runs;
            EXPECT_EQ(d.Point, 47);
            // The first run shows the stored 3. The second shows 6, which proves that the accepted
            // count was kept where the dialog reads it.
            EXPECT_EQ(d.RCountEdit->value(), runs == 1 ? 3 : 6) << "the point's stored count";
            d.RCountEdit->setValue(6);
            d.MCountEdit->setValue(4);
            d.OpenForEditing->setChecked(false);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
        // The dialog runner is shared by the whole process; the guard puts it back on any way out,
        // so later tests do not call a lambda whose captured variables are gone.
        const auto restore = qScopeGuard([&saved] { SetItemPropsRun(saved); });
        command->trigger();
        EXPECT_EQ(runs, 1);
        const TPunktItem *item = Punkts()->ById(47);
        EXPECT_EQ(item->RCount, 6);
        EXPECT_EQ(item->MaxPrinted, 4);
        EXPECT_EQ(GetOutProps(40, 47) & 1, 0) << "the flag of the declaration's own type";
        // The flag belongs to a pair of type and point: clearing it for type 40 leaves type 41 at
        // 1.
        EXPECT_EQ(GetOutProps(41, 47) & 1, 1);

        accept = false;
        // The first run left the flag at 0, and the dialog clears it again. Setting it to 1 first
        // makes a change stored in spite of the cancel visible.
        SetOutProps(40, 47, 1);
        command->trigger();
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(item->RCount, 6);
        EXPECT_EQ(GetOutProps(40, 47) & 1, 1) << "cancelled";
        EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
    });
}

} // namespace

namespace {

void EveryPointOfTheTableHasItsRowAndPictures(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    dm_out->OpenOutTypes();
    // 56 and 166 are the goods description's points (its own editor, on TOVG)
    const QList<int> codes{31,  32,  33,  43,  44,  52,  53,  54,  57,  65,  69,  70,  81,  90,  120, 121,
                           123, 130, 137, 144, 149, 162, 163, 164, 167, 169, 172, 173, 174, 178, 180, 186,
                           194, 199, 201, 204, 205, 207, 208, 210, 231, 234, 241, 244, 251, 254, 280};
    // Faults are gathered as texts instead of stopping at the first, so one run names each point
    // that fails.
    QStringList failures;
    int selectedKind = 0;
    bool pictured = false;
    TEditorRun run([&](TfmOutsideEdit &e) {
        selectedKind = e.SelectedPoint() ? e.SelectedPoint()->Kind : 0;
        pictured = !e.ButtonSet->Items()->Items(e.ButtonSet->ItemIndex())->BitMap().isNull();
        return 0;
    });
    for (int code : codes) {
        if (!dm_out->OutTypes->Locate(QStringLiteral("Id"), code))
            failures << QStringLiteral("%1: no row").arg(code);
        else if (dm_out->OutTypes->FieldByName(QStringLiteral("ONIMAGE"))->IsNull() ||
                 dm_out->OutTypes->FieldByName(QStringLiteral("OFFIMAGE"))->IsNull())
            failures << QStringLiteral("%1: no pictures").arg(code);
        // Reset before each opening; otherwise an editor that did not open would leave the
        // previous point's kind behind and hide the failure.
        selectedKind = 0;
        try {
            // An exception from one point is noted with its code, and the loop goes on with the
            // next.
            EditOutsidePoint(code, false);
        } catch (const std::exception &e) {
            failures << QStringLiteral("%1: %2").arg(code).arg(QString::fromUtf8(e.what()));
            continue;
        }
        // an adjustment table without a declaration counterpart (KDTMARKS) has rows of its own
        if (selectedKind != KdtPointToDeclPoint(code) && selectedKind != code)
            failures << QStringLiteral("%1: opened on %2").arg(code).arg(selectedKind);
        else if (!pictured)
            failures << QStringLiteral("%1: a button without picture").arg(code);
    }
    EXPECT_EQ(failures, QStringList());
}
BOX_TEXTS_TEST(OutsideEditPoints, EveryPointOfTheTableHasItsRowAndPictures,
               EveryPointOfTheTableHasItsRowAndPictures)

void GoodsCharacteristicsShowTheirFirstSerialNumber(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    for (int uniq : {1, 2})
        db.row("TOVG", {{QStringLiteral("G32"), 2},
                        {QStringLiteral("G32G"), 0},
                        {QStringLiteral("UNIQ"), uniq},
                        {QStringLiteral("G31_11"), QStringLiteral("ФИРМА %1").arg(uniq)}});
    // The three numbers belong to the row with UNIQ 1 and are stored out of order, so the
    // smallest, SN-0003, is neither the first nor the last. The row with UNIQ 2 gets none.
    int n = 0;
    for (const char *sn : {"SN-0009", "SN-0003", "SN-0005"})
        db.row("tovg_sn", {{QStringLiteral("G32"), 2},
                           {QStringLiteral("G32G"), 0},
                           {QStringLiteral("UNIQ"), 1},
                           {QStringLiteral("SN"), QString::fromLatin1(sn)},
                           {QStringLiteral("UNIQSN"), ++n}});
    db.m.TOVG->Close();
    db.m.TOVG->Open();
    TDialogAnswers answers;
    // An answer is ready in case a message appears, so the test would not hang; the empty list
    // checked at the end says that none did.
    answers.answer(idOk);
    TEditorRun run([&](TfmOutsideEdit &e) {
        EXPECT_EQ(e.SelectedPoint()->Kind, 81);
        EXPECT_EQ(e.EditTable->RecordCount(), 2);
        EXPECT_NE(e.SerialColumn, nullptr);
        EXPECT_EQ(e.SerialColumn ? e.SerialColumn->TitleCaption() : QString(),
                  QStringLiteral("Серийные номера"));
        // The arguments are G32, G32G and UNIQ of the characteristic, the same three fields that
        // tie a serial number to its row.
        EXPECT_EQ(e.SerialNumberOf(2, 0, 1), QStringLiteral("SN-0003")) << "the smallest of the row";
        EXPECT_EQ(e.SerialNumberOf(2, 0, 2), QString()) << "a row without serial numbers";
        // F4 on a characteristic: the serial numbers window of that row
        EXPECT_EQ(OutsideEditModalTitles(&e, [&] { e.ChooseValue(); }),
                  QStringList{QStringLiteral("Серийные номера")});
        return 0;
    });
    EditOutsidePoint(81, false);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(answers.texts(), QStringList());
}
BOX_TEXTS_TEST(OutsideEdit, GoodsCharacteristicsShowTheirFirstSerialNumber,
               GoodsCharacteristicsShowTheirFirstSerialNumber)

// The texts of the goods characteristics, as the editor and the goods copy
// make them: the descriptions of the goods items are made again from them,
// the current item's alone or every item's.
void GoodsCharacteristicsRebuildTheGoodsDescriptions(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    QStringList rebuilt;
    // The rebuilding service is replaced by a recorder, and the guard puts the saved one back. The
    // recorder holds a reference to the local list, so it must not outlive this scenario.
    const auto saved = GoodsItemServices().RebuildGoodsDescription;
    const auto restore = qScopeGuard([&] { GoodsItemServices().RebuildGoodsDescription = saved; });
    GoodsItemServices().RebuildGoodsDescription = [&](const QString &, int npp, TDataSet *goods) {
        // An entry reads "adjustment number/goods item"; the number is 0 here because no
        // adjustment is involved.
        rebuilt << QStringLiteral("%1/%2").arg(npp).arg(
            goods->FieldByName(QStringLiteral("G32"))->AsInteger());
    };
    const TSupplementWriter writer = FindSupplementWriter(QStringLiteral("TOVG"));
    ASSERT_TRUE(writer);
    auto pool = CreatePrintTextPool();
    // Called directly, the writer works on the current goods item, which OutsideDeclaration left
    // at 2.
    writer(true, *pool);
    EXPECT_EQ(rebuilt, QStringList{QStringLiteral("0/2")});
    rebuilt.clear();
    // The last argument asks for every goods item, so the same writer is run for 1, 2 and 3 in
    // order.
    GenerateOutsideTexts(QStringLiteral("TOVG"), writer, {}, {}, true);
    EXPECT_EQ(rebuilt, (QStringList{QStringLiteral("0/1"), QStringLiteral("0/2"), QStringLiteral("0/3")}));
}
BOX_TEXTS_TEST(OutsideEdit, GoodsCharacteristicsRebuildTheGoodsDescriptions,
               GoodsCharacteristicsRebuildTheGoodsDescriptions)

} // namespace

namespace {

// Pictures of the editor into $DECLDESK_SHOT: the containers of one goods
// item with the goods properties, all goods, the stamps with all fields and
// their sums, and the item properties dialog.
void PicturesOfTheEditor(TBoxTextsDb &db)
{
    const QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    OutsideDeclaration(db);
    FieldSetting(db, 53, "31;03", "IND_TEXT", true, QStringLiteral("Идентификатор|Признак контейнера"));
    FieldSetting(db, 53, "31;03", "TEXT1", true, QStringLiteral("Номер контейнера|Номер контейнера"));
    FieldSetting(db, 54, "31;04", "TEXT1", true, QStringLiteral("Марки|Номера акцизных марок"));
    // The stamp row is stored without an amount; 25 gives the footer of the picture a sum to show.
    // The tables are reopened below because the statement goes past them.
    db.exec(QStringLiteral("UPDATE \"DCLDINFO\" SET \"KOLVO\" = '25' WHERE \"TYP_NGR\" = '04'"));
    db.m.DCLDINFO->Close();
    db.m.DCLDINFO->Open();
    auto shoot = [&](QWidget *w, const char *name) {
        // Waits with the event loop running, so pending layout and painting are done before the
        // window is saved.
        QTest::qWait(150);
        EXPECT_TRUE(SaveWidgetScreenshot(w, folder + u'/' + QLatin1String(name) + QStringLiteral(".png")));
    };
    TEditorRun run([&](TfmOutsideEdit &e) {
        e.resize(1100, 480);
        e.ShowGoodsProps = true;
        e.GoodsProps->show();
        e.UpdateStatus();
        shoot(&e, "outside-53-goods2");
        e.SetGoodsMode(false);
        shoot(&e, "outside-53-allgoods");
        e.SetGoodsMode(true);
        e.SelectPointCode(54);
        e.ApplyShowFlags(e.FlagsShow | 2);
        e.SetTotals(true);
        shoot(&e, "outside-54-allfields-totals");
        // The dialog is shown, photographed and rejected, so taking the picture stores no change
        // of the point.
        const TItemPropsRun saved = SetItemPropsRun([&](TfmItemProps &d) {
            d.show();
            shoot(&d, "outside-itemprops");
            return int(QDialog::Rejected);
        });
        e.EditSelectedPointProps();
        SetItemPropsRun(saved);
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(run.runs, 1);
}

TEST(OutsideEditShots, PicturesOfTheEditor)
{
    // Makes pictures on request: without a folder in the environment the test is skipped rather
    // than passed.
    if (qEnvironmentVariable("DECLDESK_SHOT").isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    RunBoxTexts(false, PicturesOfTheEditor);
}

} // namespace

namespace {

void NestedMeansBox44LinksAndTheDocumentResult(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    const QString guid = QStringLiteral("{0D6C2A70-1111-4E7B-9C55-000000000001}");
    int uniq = 0;
    // Two records share the first identifier and one has another, so a count of 2 shows that the
    // nested opening filters by the identifier handed over.
    for (const QString &g : {guid, guid, QStringLiteral("{0D6C2A70-2222-4E7B-9C55-000000000002}")})
        db.row("DCL_CIM", {{QStringLiteral("GUID"), g},
                           {QStringLiteral("UNIQ"), ++uniq},
                           {QStringLiteral("TEXT"), QStringLiteral("ПЛОМБА %1").arg(uniq)}});
    // the identification means of one record, as its AMOUNT column opens them
    int nestedRows = -1;
    TEditorRun run([&](TfmOutsideEdit &e) {
        nestedRows = e.EditTable->RecordCount();
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Средства идентификации"));
        return 0;
    });
    // Code 150 has no row in the point table, so the editor is opened with its table and caption
    // given outright. The last argument is the parent record's identifier, and it must be cleared
    // from the shared state afterwards.
    ShowOutsideEdit(40, 150, true, QStringLiteral("DCL_CIM"), QStringLiteral("Средства идентификации"), {},
                    {}, {}, guid);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(nestedRows, 2) << "the identification means of that record only";
    EXPECT_EQ(OutsideEditState().ParentGuid, QString());
    EXPECT_EQ(CountIdentificationMeans(guid), 2);

    // box 44: a changed number drops the link to the loaded document, the same number keeps it
    db.row("Decl_G44", {{QStringLiteral("G32"), 2},
                        {QStringLiteral("GR_DOC"), QStringLiteral("07")},
                        {QStringLiteral("G441"), QStringLiteral("07011")},
                        {QStringLiteral("G442"), QStringLiteral("N1")},
                        {QStringLiteral("UNIQ"), 1},
                        {QStringLiteral("DOCID"), QStringLiteral("DOC-1")}});
    db.m.Decl_G44->Close();
    db.m.Decl_G44->Open();
    TEditorRun links([](TfmOutsideEdit &e) {
        TcdsTable *t = e.EditTable.get();
        EXPECT_EQ(t->RecordCount(), 1);
        t->Edit();
        // Writing the value that is already there must not count as a change. The link goes as
        // soon as a different number is set, before the record is posted.
        t->FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("N1"));
        EXPECT_EQ(t->FieldByName(QStringLiteral("DOCID"))->AsString(), QStringLiteral("DOC-1"));
        t->FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("N2"));
        EXPECT_EQ(t->FieldByName(QStringLiteral("DOCID"))->AsString(), QString());
        // The cancel restores N1 and its link. Without it the record would have no document to
        // hand over, and DocIdResult could not be DOC-1.
        t->Cancel();
        return 8; // "open the document of the current record"
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(links.runs, 1);
    EXPECT_EQ(OutsideEditState().DocIdResult, QStringLiteral("DOC-1"));
}
BOX_TEXTS_TEST(OutsideEdit, NestedMeansBox44LinksAndTheDocumentResult,
               NestedMeansBox44LinksAndTheDocumentResult)

} // namespace

namespace {

void AnUnpairedPointRowIsReportedAndTheGridStays(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    // Four key fields now stand against the two values of the stamps' point, so its range cannot
    // be built. Point 53 keeps its proper row and still opens.
    db.exec(QStringLiteral("UPDATE \"OUTTYPES\" SET \"FIELDS\" = 'NGR;TYP_NGR;G32G;UNIQ' WHERE \"Id\" = 54"),
            {}, dm_out->OutTypes);
    // The table is closed and the loaded points are freed before the reopening, so the editor
    // works from the altered row; the two assertions below make sure of it.
    dm_out->OutTypes->Close();
    FreePunkts();
    dm_out->OpenOutTypes();
    ASSERT_TRUE(dm_out->OutTypes->Locate(QStringLiteral("Id"), 54));
    ASSERT_EQ(dm_out->OutTypes->FieldByName(QStringLiteral("FIELDS"))->AsString(),
              QStringLiteral("NGR;TYP_NGR;G32G;UNIQ"));
    TDialogAnswers answers;
    answers.answer(idOk);
    TEditorRun run([](TfmOutsideEdit &e) {
        const int before = e.EditTable->RecordCount();
        const QStringList columns = ColumnTitles(e.Grid);
        // The selection itself is reported as done although the range failed. The error appears as
        // a message, and the records and columns of point 53 remain in place.
        EXPECT_TRUE(e.SelectPointCode(54));
        EXPECT_EQ(e.EditTable->RecordCount(), before) << "the records of the point before";
        EXPECT_EQ(ColumnTitles(e.Grid), columns);
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Неправильно заполнена таблица настроек дополнения к ДТ (54)")});
}
BOX_TEXTS_TEST(OutsideEdit, AnUnpairedPointRowIsReportedAndTheGridStays,
               AnUnpairedPointRowIsReportedAndTheGridStays)

} // namespace

namespace {

void AdjustmentBoxesArePreparedBeforeEditing(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    db.adjust(1);
    if (!db.m.kdt_dob->Active())
        db.m.kdt_dob->Open();
    db.m.PushChangeLock(true);
    // The adjustment holds goods item 2 alone, the current one, so a 2 in the recorded calls
    // stands for that item.
    TDmWorkplace::append(
        db.m.kdt_dob,
        {{QStringLiteral("ND"), BoxTextsNd()}, {QStringLiteral("NPP"), 1}, {QStringLiteral("G32"), 2}});
    db.m.PopChangeLock();
    // Adjustment mode is a switch shared by the process; the guard turns it off again even when
    // the scenario is left early.
    SetKdtMode(true);
    const auto off = qScopeGuard([] { SetKdtMode(false); });
    QStringList calls;
    const TOutsideEditServices saved = OutsideEditServices();
    // The recorder notes point, adjustment and goods item and answers false. It refers to the
    // local list, so the saved services are put back once the openings are done.
    OutsideEditServices().ApplyKDTBoxToItems = [&calls](int point, int npp, int goods) {
        calls << QStringLiteral("%1/%2/%3").arg(point).arg(npp).arg(goods);
        return false;
    };
    TEditorRun run([](TfmOutsideEdit &) { return 0; });
    for (int point : {172, 163, 186, 178})
        EditOutsidePoint(point, false);
    OutsideEditServices() = saved;
    // Four openings make five calls. 172 is prepared with goods 0 and 163 with -1; 186 is prepared
    // twice, first with -1 and then for the current item 2; 178 goes straight to item 2.
    EXPECT_EQ(calls, (QStringList{"172/1/0", "163/1/-1", "186/1/-1", "186/1/2", "178/1/2"}));
    EXPECT_EQ(run.runs, 4);
}
BOX_TEXTS_TEST(OutsideEdit, AdjustmentBoxesArePreparedBeforeEditing, AdjustmentBoxesArePreparedBeforeEditing)

} // namespace

namespace {

void LabelRecordsOfferTheirEditor(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    FieldSetting(db, 123, "31;16", "KOLVO", true);
    // UNIQ 100 keeps clear of the numbers 1 to 5 that OutsideDeclaration has used.
    db.row("DCLDINFO", {{QStringLiteral("G32"), 2},
                        {QStringLiteral("NGR"), QStringLiteral("31")},
                        {QStringLiteral("TYP_NGR"), QStringLiteral("16")},
                        {QStringLiteral("G32G"), 0},
                        {QStringLiteral("UNIQ"), 100},
                        {QStringLiteral("KOLVO"), 5}});
    db.m.DCLDINFO->Close();
    db.m.DCLDINFO->Open();
    TDialogAnswers answers;
    answers.answer(idOk);
    TEditorRun run([](TfmOutsideEdit &e) {
        EXPECT_EQ(e.SelectedPoint()->Kind, 123);
        TColumnEh *kolvo = ColumnOf(e.Grid, "KOLVO");
        if (!kolvo) {
            ADD_FAILURE() << "no KOLVO column";
            return 0;
        }
        QString text = QStringLiteral("5");
        // The handler rewrites the text in place: the bare amount 5 becomes an invitation to edit
        // with the amount inside.
        e.Grid->OnGetCellText(e.Grid, kolvo, text);
        EXPECT_EQ(text, QStringLiteral("Редактировать: 5 шт"));
        // ChooseValue acts on the selected column, so KOLVO has to be selected before the labels
        // window can open.
        e.Grid->SetSelectedIndex(kolvo->Index());
        // the labels window; closed without a change the amount stays
        EXPECT_EQ(OutsideEditModalTitles(&e, [&] { e.ChooseValue(); }),
                  QStringList{QStringLiteral("Сведения о бирках")});
        EXPECT_EQ(e.EditTable->RecordCount(), 1) << "nothing appended";
        EXPECT_EQ(e.EditTable->FieldByName(QStringLiteral("KOLVO"))->AsInteger(), 5);
        return 0;
    });
    EditOutsidePoint(123, false);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(answers.texts(), QStringList());
}
BOX_TEXTS_TEST(OutsideEdit, LabelRecordsOfferTheirEditor, LabelRecordsOfferTheirEditor)

} // namespace

namespace {

void Box44UnderCondition41KeepsItsVariant(TBoxTextsDb &db)
{
    OutsideDeclaration(db);
    TDataSet types;
    // The fields have to be defined before CreateDataSet builds the in-memory table; the single
    // row then gives type 40 the condition 41.
    types.FieldDefs().Add(QStringLiteral("TYPE"), ftInteger);
    types.FieldDefs().Add(QStringLiteral("IDCOND"), ftInteger);
    types.CreateDataSet();
    types.Append();
    types.FieldByName(QStringLiteral("TYPE"))->SetAsInteger(40);
    types.FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(41);
    types.Post();
    LoadTypeConditions(&types);
    // Type conditions are kept globally; without freeing them, later tests with type 40 would open
    // box 44 in this variant as well.
    const auto free = qScopeGuard([] { FreeTypeConditions(); });
    TEditorRun run([](TfmOutsideEdit &e) {
        // The variant after the bar is part of the table name and of the settings section, so its
        // layout is stored apart. The data and the points are still found by the base name without
        // it.
        EXPECT_EQ(e.TableName, QStringLiteral("DECL_G44|DU"));
        EXPECT_EQ(e.GetSectionName(), QStringLiteral("fmOutsideEdit_DECL_G44|DU"));
        EXPECT_EQ(e.BaseTableName, QStringLiteral("DECL_G44"));
        EXPECT_EQ(e.SelectedPoint() ? e.SelectedPoint()->Kind : 0, 130) << "the points of DECL_G44";
        return 0;
    });
    EditOutsidePoint(130, false);
    EXPECT_EQ(run.runs, 1);
}
BOX_TEXTS_TEST(OutsideEdit, Box44UnderCondition41KeepsItsVariant, Box44UnderCondition41KeepsItsVariant)

} // namespace
