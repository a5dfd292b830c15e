// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/lstgtd.h"
#include "declaration/main/mainservices.h"
#include "declaration/tests/list_fixture.h"

#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/textwidths.h"
#include "framework/core/windowkind.h"
#include "platform/db/dataset.h"
#include "services/config/zrn_stringsadapter.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>

#include <algorithm>
#include <thread>

namespace {

// Keeps the event loop turning for at least ms milliseconds instead of sleeping, so timers and
// queued calls of the window run meanwhile; a plain sleep would hold them back too. The 10 limits
// how long one pass goes on working through pending events, so the elapsed time is looked at again
// soon.
void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The application window as the list sees it: the window kinds it is asked
// to open, the status line and the program values.
class TFakeListContext : public TInterfacedObject<IZRNShowWindow, IZRNAppStatus, IZRNSessionInfo>
{
public:
    // Records the kind and reports success with a null window, so the tests learn what was asked
    // for without a second window coming up.
    HRESULT ShowWindow(int kind, IUnknown **window) override
    {
        kinds.append(kind);
        // The out pointer is optional; when one is given it is set to null, so the caller does not
        // go on with an uninitialised pointer.
        if (window)
            *window = nullptr;
        return S_OK;
    }
    HRESULT SetStatusText(const QString &text) override
    {
        status = text;
        return S_OK;
    }
    HRESULT SetStatusCode(int) override { return S_OK; }
    int GetStatusCode() override { return 0; }
    HRESULT SetStatusData(int) override { return S_OK; }
    // A name that was not stored yields an empty string and still S_OK, so a caller cannot tell it
    // from an empty value by the result. The pointer is written unchecked and must not be null.
    HRESULT GetSessionValue(const QString &name, QString *value) override
    {
        *value = values.value(name);
        return S_OK;
    }
    // A second write under the same name replaces the first. Tests ask the map with contains() to
    // tell a value that was not written from one written empty.
    HRESULT SetSessionValue(const QString &name, const QString &value) override
    {
        values.insert(name, value);
        return S_OK;
    }
    // Kept in the order of the calls, so a test can check which kinds were asked for as well as
    // how often.
    QList<int> kinds;
    // Holds just the latest text; a test that wants an intermediate one has to compare it before
    // the next update.
    QString status;
    QMap<QString, QString> values;
};

// The base of the window tests. It adds the recording context and a few shortcuts to what
// list_fixture.h brings: the window, the prepared answers to message boxes, the databases, and
// helpers that insert rows. Options and rows are mostly set before open(), because the window
// builds its columns and loads its list then.
class TfmListGtdTest : public ::testing::Test, public TListWorkplace, public TListWindow
{
protected:
    // Runs after tests that have closed the window themselves too, so close() must bear a second
    // call.
    void TearDown() override { close(); }
    // The context has several interface bases, so the cast names the one by which it is passed on.
    // The status text and the session values still reach the same object, as the tests check.
    TfmListGtd &open() { return openIn(static_cast<IZRNShowWindow *>(context.get())); }
    // Callers use the result at once without a check, so the name must be that of an item the
    // window really has.
    TTBCustomItem *item(const char *name) { return window->Item(QLatin1String(name)); }
    // Lists the field names by grid column index, so a position found in the result can be passed
    // straight to Column(). The tests on column order and on sorting rely on this.
    QStringList columnFields()
    {
        QStringList fields;
        for (int i = 0; i < window->DBGridEh1()->ColumnCount(); ++i)
            fields << window->DBGridEh1()->Column(i)->FieldName();
        return fields;
    }

    // Made anew for each test, since the framework builds a fixture object per test. This
    // reference keeps the context alive after close(), which lets tests read what the window
    // stored while closing.
    ComPtr<TFakeListContext> context = MakeCom<TFakeListContext>();
};

// With no current row, commands that work on a declaration must be disabled, and calling two of
// their handlers directly must return without a message.
TEST_F(TfmListGtdTest, AnEmptyDatabaseDisablesTheRowCommands)
{
    open();
    EXPECT_EQ(TfmListGtd::Instance(), window.get());
    EXPECT_EQ(context->status, QStringLiteral("   В списке 0 деклараций"));
    for (const char *name :
         {"btnDelete", "ToolButton3", "ToolButton4", "N3", "miDelete", "N7", "N5", "miFillG7",
          "miEditComment", "G07DATE_ITEM", "copyNDItem", "miSaveToArchive", "btnSaveToArchive"})
        EXPECT_FALSE(item(name)->Enabled()) << name;
    EXPECT_TRUE(item("ToolButton1")->Enabled());
    EXPECT_FALSE(item("btnResetFilter")->Enabled());
    QString caption;
    window->GetCaption(&caption);
    EXPECT_EQ(caption, QStringLiteral("Список ДТ / ТД"));
    window->EditClick();
    window->ChangeTypeClick();
    EXPECT_TRUE(answers.shown().isEmpty()) << "nothing to work on";
    close();
    // The value would be written on closing, hence the check after close(). It uses contains(),
    // since value() gives an empty string for a missing key as well.
    EXPECT_FALSE(context->values.contains(QStringLiteral("LASTDECL"))) << "an empty list stores no LASTDECL";
}

// Follows the current row and the selection as two separate things: locating a row changes the
// first, selecting changes the second, and GotoItem() goes from the selection back to the current
// row.
TEST_F(TfmListGtdTest, RowsEnableTheCommandsAndCloseStoresTheLastDeclaration)
{
    declaration(number(1), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ИМ 40")}});
    declaration(number(2), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ИМ 40")}});
    open();
    EXPECT_TRUE(item("N5")->Enabled());
    EXPECT_EQ(context->status, QStringLiteral("   В списке 2 декларации"));
    // Makes the second declaration current; the identifier and the document name checked next are
    // taken from this row.
    ASSERT_TRUE(window->List()->LocateND(number(2)));
    EXPECT_EQ(window->GetCurrentId(), number(2));
    EXPECT_EQ(window->DocumentName(), QStringLiteral("Декларация ИМ 40 %1").arg(number(2)));
    window->DBGridEh1()->SelectAllRows();
    // Lets queued events run first, so the status line has taken in the new selection when it is
    // read.
    ProcessPendingEvents();
    EXPECT_EQ(context->status, QStringLiteral("   В списке 2 декларации. Выделено 2 ДТ"));
    const ComPtr<TZRNStringsAdapter> ids = TZRNStringsAdapter::Create();
    window->GetSelectedIds(ids.get());
    EXPECT_EQ(*ids->List(), (QStringList{number(1), number(2)}));
    EXPECT_EQ(window->Count(), 2);
    // Index 0 counts within the selection, whose first entry is number(1), so the current row
    // moves from number(2) to number(1). The checks on SelectND() and LASTDECL below depend on
    // this move.
    EXPECT_EQ(window->GotoItem(0), S_OK);
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), number(1)) << "made current in dm";
    window->ClearSelection();
    EXPECT_EQ(window->Count(), 0);
    // SelectND() marks a row just when it is the current one. After GotoItem(0) that is number(1),
    // so asking for number(2) leaves the count at 0 and asking for number(1) raises it to 1.
    window->SelectND(number(2));
    EXPECT_EQ(window->Count(), 0) << "not the current row";
    window->SelectND(number(1));
    EXPECT_EQ(window->Count(), 1);
    close();
    // The row that was current on closing is stored: number(1), where GotoItem(0) had left the
    // list, and not number(2), which was located earlier.
    EXPECT_EQ(context->values.value(QStringLiteral("LASTDECL")), number(1));
}

// The options must be set before open(), as the columns are made from them while the window opens.
TEST_F(TfmListGtdTest, ColumnsFollowTheListOptions)
{
    SetDeclListOption(QStringLiteral("Статус"), true);
    SetDeclListOption(QStringLiteral("Получатель"), false);
    SetDeclListOption(QStringLiteral("СрокПодачиЭД"), true);
    open();
    const QStringList fields = columnFields();
    // Pins the order from the left, not just the presence of the fields. STATUS3 stands before
    // STATUS2, so sorting the names would break the expected layout.
    EXPECT_EQ(fields.mid(0, 7),
              (QStringList{"ABBR", "ND", "BLOCKED", "STATUS0", "STATUS1", "STATUS3", "STATUS2"}));
    EXPECT_FALSE(fields.contains(QStringLiteral("G082")));
    EXPECT_TRUE(fields.contains(QStringLiteral("DAYSISSUED")));
    EXPECT_FALSE(fields.contains(QStringLiteral("VN")));
    TColumnEh *nd = window->DBGridEh1()->Column(1);
    // The two words are joined by a no-break space, U+00A0; a title with an ordinary space would
    // not compare equal.
    EXPECT_EQ(nd->TitleCaption(), QStringLiteral("Внутренний\u00a0номер"));
    TColumnEh *lock = window->DBGridEh1()->Column(2);
    // This column has a picture for a title, so its name is given as the tooltip and the picture
    // as the decoration of the header.
    EXPECT_TRUE(lock->TitleImage());
    EXPECT_EQ(window->DBGridEh1()->Model()->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("Блокировка"));
    EXPECT_FALSE(window->DBGridEh1()->Model()->headerData(2, Qt::Horizontal, Qt::DecorationRole).isNull());
    close();

    // The mode is kept outside the window, so it is switched between closing and opening again.
    // The VN column then comes first and moves the others one place to the right.
    SetDeclListMarkingMode(true);
    open();
    EXPECT_EQ(columnFields().first(), QStringLiteral("VN"));
}

// Regression: the grid was bound to the open list before its columns came, so
// it first made, laid out and measured a column for each of the list's fields.
TEST_F(TfmListGtdTest, OpensOnTheNumberColumnWithOnlyItsOwnColumnsMade)
{
    declaration(number(1), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ИМ 40")}});
    declaration(number(2), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ИМ 40")}});
    for (const bool marking : {false, true}) {
        SCOPED_TRACE(marking ? "marking mode" : "plain");
        SetDeclListMarkingMode(marking);
        open();
        TDBGridEh *grid = window->DBGridEh1();
        // Takes the highest creation index plus one as the number of columns ever made. Had 30
        // columns been made and thrown away before 10 lasting ones, the highest index would be 39
        // and the result 40 against a count of 10.
        int made = 0;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            made = std::max(made, grid->Column(i)->CreationIndex() + 1);
        EXPECT_EQ(made, grid->ColumnCount());
        ASSERT_TRUE(grid->SelectedField());
        EXPECT_EQ(grid->SelectedField()->FieldName(), QStringLiteral("ND"));
        // Columns count from 0: ABBR then ND puts the number at 1, and the VN column of the
        // marking mode in front of them puts it at 2.
        EXPECT_EQ(grid->currentIndex().column(), marking ? 2 : 1);
        close();
    }
}

// Checks the cell functions with plain values and without a window. The current day is passed in
// as an argument, so the day counts do not depend on when the test runs.
TEST(DeclListCells, BallsDaysAndMarks)
{
    const QString registered = QStringLiteral("10702030/010425/0100001"); // 23 characters
    // The two calls differ by one character and pin the limit: with status 0, a number of 18
    // characters gives no ball and one of 19 gives the yellow one.
    EXPECT_EQ(DeclAcceptedBall(0, QStringLiteral("123456789012345678")), abNone) << "18 characters";
    EXPECT_EQ(DeclAcceptedBall(0, QStringLiteral("1234567890123456789")), abYellow) << "19 characters";
    // The status is a set of bits, and the calls add one at a time to show which wins: 8 gives
    // red, 32 overrides it with blue, 16 overrides both with green, and 64 overrides the three
    // with magenta. The last two pass an empty number, so there the bits alone decide.
    EXPECT_EQ(DeclAcceptedBall(8, registered), abRed);
    EXPECT_EQ(DeclAcceptedBall(8 | 32, registered), abBlue);
    EXPECT_EQ(DeclAcceptedBall(8 | 32 | 16, QString()), abGreen);
    EXPECT_EQ(DeclAcceptedBall(8 | 32 | 16 | 64, QString()), abMagenta);
    const QDate today(2025, 5, 31);
    // Counts the days between the dates, not both ends: from 1 May to 31 May is 30. A result of -1
    // stands for no count, here for a set bit 16, a number of 18 characters or a null date.
    EXPECT_EQ(DeclDaysIssued(registered, 0, QDate(2025, 5, 1), today), 30);
    EXPECT_EQ(DeclDaysIssued(registered, 16, QDate(2025, 5, 1), today), -1) << "released";
    EXPECT_EQ(DeclDaysIssued(QStringLiteral("123456789012345678"), 0, QDate(2025, 5, 1), today), -1);
    EXPECT_EQ(DeclDaysIssued(registered, 0, QDate(), today), -1);
    EXPECT_EQ(DeclDtsFormText(QStringLiteral("3")), QStringLiteral("Ф-3"));
    // Digits without a form of their own give an empty text, so the cell stays blank instead of
    // showing the raw value.
    EXPECT_EQ(DeclDtsFormText(QStringLiteral("0")), QString());
    EXPECT_EQ(DeclDtsFormText(QStringLiteral("5")), QString());
    EXPECT_EQ(DeclKdtMarkText(QStringLiteral("5")), QStringLiteral("КДТ"));
    EXPECT_EQ(DeclKdtMarkText(QStringLiteral("1")), QString());
}

// Regression: "Кол-во товаров" showed as "во тов", and numbers in a wider font were cut.
TEST_F(TfmListGtdTest, TitlesAndDeclarationNumbersFitTheirColumns)
{
    // The option names are Cyrillic text in char literals, so they have to be read as UTF-8;
    // QLatin1String, which does for the item names, would garble them.
    for (const char *option : {"КоличествоТоваров", "НомерДекларации", "ВидДТ", "КТС", "ДТС", "СрокПодачиЭД"})
        SetDeclListOption(QString::fromUtf8(option), true);
    open();
    TDBGridEh *grid = window->DBGridEh1();
    // Titles are measured in the header's own font, which may differ from that of the cells; the
    // grid's font could give too small a width.
    const QFontMetrics header = grid->horizontalHeader()->fontMetrics();
    // The number columns are checked against the bold form of the grid font, which is usually the
    // wider one, so a width that fits it leaves room for plain text too.
    QFont bold = grid->font();
    bold.setBold(true);
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        const TColumnEh *c = grid->Column(i);
        EXPECT_GE(c->Width(), header.horizontalAdvance(c->TitleCaption()) + 4)
            << c->FieldName().toStdString();
        if (c->FieldName() == u"ND" || c->FieldName() == u"G07") {
            EXPECT_GT(c->Width(), QFontMetrics(bold).horizontalAdvance(number(1)))
                << c->FieldName().toStdString();
        }
    }
}

// The start measures the titles ahead on a worker: the fonts it measures in
// must be those of the window's title row and grid (else nothing is taken),
// and what is taken must make the columns as measuring in the window does.
TEST_F(TfmListGtdTest, TitlesMeasuredAheadMakeTheSameColumns)
{
    for (const char *option : {"КоличествоТоваров", "НомерДекларации", "Отправитель", "Комментарий"})
        SetDeclListOption(QString::fromUtf8(option), true);
    open();
    TDBGridEh *grid = window->DBGridEh1();
    window
        ->RebuildColumns(); // as the second build below: the window's load may change widths after the first
    QList<int> measuredHere;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        measuredHere << grid->Column(i)->Width();

    // The texts are gathered here on the window's thread, and just the measuring goes to the
    // worker. The join() makes it finish before the results are looked up or used for the columns.
    AddListGtdTextsToMeasureAhead();
    std::thread(MeasureTextsAhead).join();
    // Counts the titles really looked up. Columns without a caption are skipped, so the later
    // demand for at least 6 keeps the loop from passing without having checked anything.
    int titles = 0;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (const QString title = grid->Column(i)->TitleCaption(); !title.isEmpty()) {
            ++titles;
            EXPECT_TRUE(TextAdvanceMeasuredAhead(grid->horizontalHeader()->font(), title))
                << title.toStdString();
        }
    EXPECT_GE(titles, 6);
    // Builds the columns again now that the measured widths are at hand. The same grid and options
    // are used, so a difference from the first list of widths can come just from where the titles
    // were measured.
    window->RebuildColumns();
    QList<int> measuredAhead;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        measuredAhead << grid->Column(i)->Width();
    EXPECT_EQ(measuredAhead, measuredHere);
}

// The title row's hint skips measuring the titles: the row must still stand at
// its height above the rows, and a click on a title must still sort the list.
TEST_F(TfmListGtdTest, TitleRowKeepsItsHeightAndSortsOnAClick)
{
    // The rows go in with the higher number first, so the order of insertion differs from the
    // sorted one and the check after the first click cannot pass by chance.
    declaration(number(2), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ЭК 10")}});
    declaration(number(1), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ИМ 40")}});
    open();
    TDBGridEh *grid = window->DBGridEh1();
    QHeaderView *header = grid->horizontalHeader();
    EXPECT_EQ(header->height(), 22);
    EXPECT_EQ(header->sizeHint().height(), 22);
    // The viewport has to begin on the pixel row right after the header; a gap or an overlap would
    // mean that the grid laid out its rows for another header height.
    EXPECT_EQ(grid->viewport()->geometry().top(), header->geometry().bottom() + 1)
        << "the rows start below it";
    const QStringList fields = columnFields();
    const int nd = int(fields.indexOf(QStringLiteral("ND")));
    ASSERT_GE(nd, 0);
    // Aims at the middle of the title, since a press near a section's edge would start resizing
    // the column instead of sorting.
    const int at = header->sectionViewportPosition(header->visualIndex(nd)) + header->sectionSize(nd) / 2;
    // A header is a scroll area, so mouse events have to be sent to its viewport, and the point is
    // in viewport coordinates. The first click sorts upwards, the same click again turns the order
    // round.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(at, header->height() / 2));
    EXPECT_EQ(grid->Column(nd)->SortMarker(), smUpEh);
    // Goes to the top of the list in its present order, so the current number tells which row the
    // sorting put first.
    window->List()->List()->First();
    EXPECT_EQ(window->List()->CurrentND(), number(1)) << "sorted by the number";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(at, header->height() / 2));
    EXPECT_EQ(grid->Column(nd)->SortMarker(), smDownEh);
    window->List()->List()->First();
    EXPECT_EQ(window->List()->CurrentND(), number(2)) << "the other way";
}

// Regression: the menu caption "Скoпировать" had a Latin "o" in it.
TEST_F(TfmListGtdTest, NoCaptionMixesLatinAndCyrillicLettersInAWord)
{
    open();
    // findChildren() searches the whole object tree, so items nested in submenus are covered along
    // with those on the bars.
    for (const TTBCustomItem *item : window->findChildren<TTBCustomItem *>()) {
        // Words are parted at spaces alone, so "Файл XML" passes while "XML-файл" counts as one
        // word and fails.
        for (const QString &word : item->Caption().split(u' ', Qt::SkipEmptyParts)) {
            bool latin = false, cyrillic = false;
            for (const QChar ch : word) {
                // Counts letters below 0x80 as Latin; digits and punctuation belong to neither
                // group, so they may stand next to letters of either script.
                latin = latin || (ch.isLetter() && ch.unicode() < 0x80);
                cyrillic = cyrillic || ch.script() == QChar::Script_Cyrillic;
            }
            EXPECT_FALSE(latin && cyrillic) << item->objectName().toStdString() << ": " << word.toStdString();
        }
    }
}

// The kind depends on the key's modifier and on the client filter's mode. In mode 0 the kinds with
// a client are opened, in mode 1 those without.
TEST_F(TfmListGtdTest, InsertOpensTheNewDeclarationKindOfTheClientFilter)
{
    open();
    // Two keys follow each other without the event loop running between them, so the second
    // request replaces the first. Five requests in this test thus open four windows, and the first
    // kind recorded is that of Alt+Insert.
    window->HandleKey(Qt::Key_Insert, Qt::NoModifier);
    window->HandleKey(Qt::Key_Insert, Qt::AltModifier);
    // Gives the deferred opening time to happen. Without this wait the next request would take the
    // place of the one still pending.
    waitMs(250);
    // Takes the kind to use with a client and the kind to use without one; the mode is still 0, so
    // the first is expected.
    window->NewDeclarationClick(wkNewDeclWithClient, wkNewDecl);
    waitMs(250);
    DTListParams().Client.Mode = 1;
    window->HandleKey(Qt::Key_Insert, Qt::NoModifier);
    waitMs(250);
    window->HandleKey(Qt::Key_Insert, Qt::ControlModifier);
    waitMs(250);
    EXPECT_EQ(context->kinds,
              (QList<int>{wkNewDeclExportWithClient, wkNewDeclWithClient, wkNewDeclImport, wkNewDeclExport}))
        << "the deferred opening keeps the last kind asked for";
}

TEST_F(TfmListGtdTest, ClientFilterButtonCyclesOnlyWithABoxSwitchedOn)
{
    TClientParams &client = DTListParams().Client;
    // Starts with the boxes off. There is then nothing to compare the client with, so a click must
    // leave the mode at 0.
    client.Box2 = client.Box8 = client.Box9 = client.Box14 = false;
    client.INN = QStringLiteral("7701");
    open();
    QObject user;
    // The sender tells a click from a refresh: with an object the handler steps the mode on, with
    // a null pointer it applies the present mode again.
    window->btnClientFilterClick(&user);
    EXPECT_EQ(client.Mode, 0) << "no box to compare";
    EXPECT_EQ(item("btnClientFilter")->ImageIndex(), 0);
    client.Box8 = true;
    QList<int> modes;
    // Three clicks go once round the cycle: from 0 to 1, to 2 and back to 0, which is also the
    // mode the later calls start from.
    for (int i = 0; i < 3; ++i) {
        window->btnClientFilterClick(&user);
        modes << client.Mode;
    }
    EXPECT_EQ(modes, (QList<int>{1, 2, 0}));
    window->btnClientFilterClick(nullptr);
    EXPECT_EQ(client.Mode, 0) << "no sender only applies";
    EXPECT_EQ(item("btnClient")->Caption(), QStringLiteral("Наименование отсутствует"));
    // Shows the difference between two captions: a client chosen by its INN but without a name,
    // and no client at all once the INN is empty.
    client.INN.clear();
    window->btnClientFilterClick(nullptr);
    EXPECT_EQ(item("btnClient")->Caption(), QStringLiteral("...не выбран..."));
}

// The handlers are toggles: calling one again switches the hiding off, and the list is loaded anew
// at each turn.
TEST_F(TfmListGtdTest, HideSwitchesReloadAndStoreTheirOptions)
{
    // Each row has one ground of its own for being hidden: the first a block, the second status
    // bit 16, the third another workplace. The count thus falls to 1 after the first two switches
    // and to 0 after the third.
    declaration(number(1), {{"TYP_DCL", 2}, {"BLOCK", QStringLiteral("01")}});
    declaration(number(2), {{"TYP_DCL", 2}, {"Status", 16}});
    declaration(number(3), {{"TYP_DCL", 2}, {"Place", QStringLiteral("02")}});
    open();
    window->HideBlockedClick();
    EXPECT_TRUE(item("btnHideBlocked")->Checked());
    EXPECT_EQ(ListValue(DeclListOptions(), QStringLiteral("HIDEBlockedDT")), QStringLiteral("Да"));
    window->HideIssuedClick();
    EXPECT_EQ(window->List()->GetRecordCount(), 1);
    window->HideOtherWorkplacesClick();
    EXPECT_EQ(window->List()->GetRecordCount(), 0);
    EXPECT_EQ(context->status,
              QStringLiteral(
                  "   В списке 0 деклараций (рабочее место №01; искл. заблокированные; искл. выпущенные)"));
    window->HideOtherWorkplacesClick();
    window->HideBlockedClick();
    window->HideIssuedClick();
    EXPECT_EQ(window->List()->GetRecordCount(), 3);
}

TEST_F(TfmListGtdTest, LargeListNoticeComesOnceAndCanBeSilenced)
{
    // This row and the 5000 from the query below make 5001, the smallest number that is more than
    // 5000.
    insert(m.Decl, {{"ND", QStringLiteral("X")}});
    // 5001 declarations in one statement
    w.exec(m.Decl,
           QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"TYP_DCL\") WITH RECURSIVE c(x) AS (SELECT 1 "
                          "UNION ALL SELECT x + 1 FROM c WHERE x < 5000) SELECT 'N' || x, 2 FROM c"));
    const QString text =
        QStringLiteral("Список содержит более 5000 деклараций. Для ускорения работы рекомендуется "
                       "ограничить количество деклараций по дате или рабочему месту в настройках "
                       "программы.");
    // The answer, with its box ticked, must be ready before the window opens, as the notice comes
    // up by itself soon afterwards.
    answers.answer(idOk, true);
    open();
    waitMs(250);
    ASSERT_EQ(answers.texts(), QStringList{text});
    EXPECT_EQ(answers.shown().first().windowTitle, QStringLiteral("Список деклараций"));
    EXPECT_EQ(answers.shown().first().customButtons.value(0).text, QStringLiteral("Настройки программы"));
    // Both forms of the call are tried after the notice has been answered; neither may add a
    // second message.
    window->CheckLargeList(false);
    window->CheckLargeList(true);
    EXPECT_EQ(answers.texts().size(), 1) << "once per run, and a ticked box silences it";
}

TEST_F(TfmListGtdTest, DroppedFilesGoByTheirExtensionInAnyCase)
{
    // archives load in the window itself (without a busy state: nothing happens)
    QStringList calls;
    // Takes the place of the real loader and writes down the file names joined by commas, so one
    // call with two files can be told from two calls.
    DeclListServices().LoadXmlDeclarations = [&](const QStringList &f) {
        calls << QStringLiteral("xml ") + f.join(u',');
    };
    DeclListServices().OpenInvoiceFromFile = [&](IUnknown *context, const QString &f) {
        EXPECT_EQ(context, window->Context());
        calls << QStringLiteral("invoice ") + f;
    };
    open();
    // The two XML files go out in a single call, and the text file between them is left out
    // without spoiling the rest.
    window->DropFiles({QStringLiteral("/t/a.Xml"), QStringLiteral("/t/b.txt"), QStringLiteral("/t/c.xML")});
    // An archive among the files takes the whole drop: the XML file beside it is not passed on, so
    // nothing is added to calls.
    window->DropFiles({QStringLiteral("/t/a.xml"), QStringLiteral("/t/d.Zrnx"), QStringLiteral("/t/e.zrn")});
    window->DropFiles({QStringLiteral("/t/d.ZRN")});
    // With spreadsheets among the files, the first of them alone is opened as an invoice; the XML
    // file and the second spreadsheet are not passed on.
    window->DropFiles({QStringLiteral("/t/a.XML"), QStringLiteral("/t/f.XlSx"), QStringLiteral("/t/g.xls")});
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("xml /t/a.Xml,/t/c.xML"), QStringLiteral("invoice /t/f.XlSx")}));
    // Dropping without a context must have no effect, so the number of calls stays at 2.
    window->SetContext(nullptr);
    window->DropFiles({QStringLiteral("/t/h.xml")});
    EXPECT_EQ(calls.size(), 2) << "only while the window has its context";
}

TEST_F(TfmListGtdTest, SearchMarksTheFoundRowsAndExplainsWhatTheListHides)
{
    for (int i = 1; i <= 3; ++i)
        declaration(number(i), {{"TYP_DCL", 2}});
    // The replaced dialog returns this variable by reference, so assigning to it sets the outcome
    // of the next search.
    std::optional<TFoundList> hits = TFoundList{{number(2), 0}, {number(3), 1}};
    const TSearchDialogCall previous = SetSearchDialogCall([&](const QString &title, bool) {
        EXPECT_EQ(title, QStringLiteral("Поиск информации"));
        return hits;
    });
    // Puts the former dialog back however the test ends. The replacement refers to the local hits,
    // so it must not stay installed after the function returns.
    const auto restore = qScopeGuard([&] { SetSearchDialogCall(previous); });
    open();
    // One answer for each of the two hits. The second "yes" finds no further hit, so the search
    // ends with the third text while number(3) stays current and is the one row marked.
    answers.answer(idYes);
    answers.answer(idYes);
    window->SearchClick(false);
    EXPECT_EQ(answers.texts(), (QStringList{QStringLiteral("Информация найдена. Продолжить поиск?"),
                                            QStringLiteral("Информация найдена. Продолжить поиск?"),
                                            QStringLiteral("Искомая информация не найдена!")}));
    EXPECT_EQ(window->GetCurrentId(), number(3));
    EXPECT_EQ(window->Count(), 1) << "the found row is marked";

    // A hit whose number is not in the list at hand must be explained to the user, not reported as
    // if nothing had been found.
    hits = TFoundList{{QStringLiteral("NOT/IN/LIST"), 0}};
    window->SearchClick(false);
    EXPECT_EQ(answers.shown().last().windowTitle, QStringLiteral("Результаты поиска"));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Искомая декларация найдена в БД, но отсутствует в текущем списке деклараций."));
    hits = TFoundList{};
    window->SearchClick(false);
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Искомая информация не найдена!"));
    // This list is kept outside the window, so it is emptied here lest the marks carry over into
    // later tests.
    DeclListBlueList().clear();
}

TEST_F(TfmListGtdTest, ScreenshotOfSeveralDeclarations)
{
    SetDeclListOption(QStringLiteral("Статус"), true);
    SetDeclListOption(QStringLiteral("Декларант1"), true);
    SetDeclListOption(QStringLiteral("СрокПодачиЭД"), true);
    SetDeclListOption(QStringLiteral("Комментарий"), true);
    // The dates are counted back from the current day, so the day counts in the picture stay the
    // same whenever the test runs.
    const QDate today = QDate::currentDate();
    // The rows are chosen to look different: their statuses include none of the deciding bits,
    // then 16, 8, 32 and 64, and a block, a comment and a missing number appear among them.
    const struct
    {
        const char *abbr, *g022, *g082, *g142, *block, *g07, *comment;
        int status, days;
    } rows[] = {
        {"ИМ 40", "Shenzhen Trading Co.", "ООО «Ромашка»", "ООО «Брокер-Сервис»", "", "", "ожидает инвойс", 0,
         2},
        {"ИМ 40", "Hamburg Logistik GmbH", "АО «Север»", "ООО «Брокер-Сервис»", "", "10702030/010425/0012345",
         "", 1 | 2 | 16, 9},
        {"ЭК 10", "ООО «Лесэкспорт»", "Baltic Timber OY", "ООО «Лесэкспорт»", "01", "10702030/050425/0012360",
         "", 1 | 8, 35},
        {"ИМ 40", "Milano Moda S.p.A.", "ИП Петров А.В.", "ИП Петров А.В.", "", "10702030/070425/0012377",
         "досмотр", 1 | 2 | 4 | 32, 20},
        {"ТТ", "Almaty Cargo LLP", "ООО «Транзит-Логистик»", "ООО «Транзит-Логистик»", "", "", "", 64, 1},
    };
    int n = 0;
    for (const auto &r : rows) {
        ++n;
        declaration(number(n), {{"TYP_DCL", 2},
                                {"Abbr", QString::fromUtf8(r.abbr)},
                                {"G022", QString::fromUtf8(r.g022)},
                                {"G082", QString::fromUtf8(r.g082)},
                                {"G142", QString::fromUtf8(r.g142)},
                                {"BLOCK", QString::fromUtf8(r.block)},
                                {"G07", QString::fromUtf8(r.g07)},
                                {"COMMENT", QString::fromUtf8(r.comment)},
                                {"Status", r.status},
                                {"G542", today.addDays(-r.days)}});
    }
    open();
    window->resize(1500, 360);
    // Highlights one row and makes another current, so the picture shows both looks side by side.
    window->AddHighlight(number(5));
    ASSERT_TRUE(window->List()->LocateND(number(2)));
    // Lets pending layout and painting finish before the window is captured.
    ProcessPendingEvents();
    const QString folder =
        ScreenshotFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
    const QString path = folder + QStringLiteral("/decl_list.png");
    ASSERT_TRUE(SaveWidgetScreenshot(window.get(), path));
    // Loads the file back, as a null image would mean that what was written is not a readable
    // picture.
    EXPECT_FALSE(QImage(path).isNull());
    window->ClearHighlights();
}

} // namespace

namespace {

// 20 000 declarations: the window opens on them, filters and scrolls, and the
// grid reads only the rows it shows.
TEST_F(TfmListGtdTest, TwentyThousandDeclarationsOpenFilterAndScroll)
{
    conditions({{2, 1}, {1, 2}});
    // The counter is padded to seven digits, so 1 becomes 0000001, and the numbers sort as text in
    // the order of x. Types 1 and 2 alternate, giving 10000 rows of each, and x % 128 goes through
    // the combinations of the seven lowest status bits.
    w.exec(m.Decl,
           QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"TYP_DCL\", \"G022\", \"Status\") WITH RECURSIVE "
                          "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) SELECT "
                          "'10702030/010425/01' || substr('0000000' || x, -7, 7), 1 + x % 2, "
                          "'Отправитель ' || x, x % 128 FROM c"));
    SetDeclListOption(QStringLiteral("ОграничениеСписка"), true); // no large-list notice
    SetDeclListOption(QStringLiteral("ОграничениеСпискаРабМесто"), true);
    ApplyDeclListOptions();
    // The limiting options were switched on to avoid the notice; clearing the two flags keeps them
    // from holding back rows, so the full 20000 are listed.
    SetDeclListFlag(dlfDateLimit, false);
    SetDeclListFlag(dlfWorkPlace, false);
    open();
    TDBGridEh *grid = window->DBGridEh1();
    EXPECT_EQ(grid->Model()->rowCount(), 20000);
    EXPECT_EQ(context->status, QStringLiteral("   В списке 20000 деклараций"));

    // With these two flags cleared, just the rows of one type pass the filter, and that is half of
    // the alternating rows.
    SetDeclListFlag(dlfAll, false);
    SetDeclListFlag(dlfExport, false);
    window->List()->Refilter();
    ProcessPendingEvents();
    EXPECT_EQ(grid->Model()->rowCount(), 10000) << "the import half";
    window->RefreshStatus();
    EXPECT_EQ(context->status, QStringLiteral("   В списке 10000 деклараций из 20000"));

    // Starts the count afresh, so the reads made while opening and filtering do not count against
    // the scrolling.
    grid->Model()->ResetCellReads();
    for (int i = 0; i < 20; ++i) {
        // Twenty moves of 500 make 10000 steps, enough to reach the last of the 10000 rows from
        // wherever the list stood.
        window->List()->List()->MoveBy(500);
        ProcessPendingEvents();
    }
    grid->scrollToBottom();
    ProcessPendingEvents();
    EXPECT_EQ(window->List()->List()->RecNo(), 10000);
    // The bound allows 40 full rows for each of the 20 moves, 800 rows in all, against the 10000
    // in the list; reading the whole list would go far beyond it.
    EXPECT_LT(grid->Model()->CellReads(), 20 * 40 * grid->ColumnCount())
        << "only the rows on screen are read";
}

} // namespace

// The list's print of a ship stores loading prints its package; another kind still says it is to come.
class TListPrintServices : public TMainServices
{
public:
    // Keeps a reference to the caller's list, so that list must live for as long as this object
    // can be called.
    explicit TListPrintServices(QStringList &calls) : m_calls(calls) {}
    // Writes each request as one line, the type in braces followed by the names and values, such
    // as "{...} ND=" and the number, so a single comparison covers the three arguments.
    HRESULT PrintReport(const GUID &type, const QStringList &names, const QStringList &values) override
    {
        m_calls << QStringLiteral("%1 %2=%3").arg(GUIDToString(type), names.join(u','), values.join(u','));
        return S_OK;
    }

private:
    QStringList &m_calls;
};

TEST_F(TfmListGtdTest, PrintPrintsTheShipStoresPackageOrTheDeclarationsDocuments)
{
    QStringList calls;
    // Keeps the former services, as the replacement affects the whole program and has to be undone
    // at the end.
    std::unique_ptr<TMainServices> before = SetMainServices(std::make_unique<TListPrintServices>(calls));
    declaration(number(1), {{"TYP_DCL", 252}, {"Abbr", QStringLiteral("ЭК 92")}});
    declaration(number(2), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ИМ 40")}});
    open();
    // Stops the test here if no handler is assigned, instead of calling an empty one below.
    ASSERT_TRUE(window->OnPrint);
    ASSERT_TRUE(window->List()->LocateND(number(1)));
    answers.answer(idOk, true);
    window->OnPrint(nullptr);
    EXPECT_EQ(calls,
              QStringList{QStringLiteral("{A65EBCF6-4B6E-418D-986E-B9D8ADDDCDE9} ND=%1").arg(number(1))});
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), number(1)) << "made current in dm";
    EXPECT_TRUE(answers.texts().isEmpty());
    ASSERT_TRUE(window->List()->LocateND(number(2)));
    window->OnPrint(nullptr);
    // Ends the test if the second request did not come, because calls[1] would then read beyond
    // the list.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1], QStringLiteral("{B5FE22F6-C8E5-40E6-820E-C8E79F997359} ND=%1").arg(number(2)))
        << "every other type prints all documents of the declaration";
    EXPECT_TRUE(answers.texts().isEmpty());
    close();
    // Done after the window has closed and before calls goes out of scope, since the replacement
    // still refers to that list.
    SetMainServices(std::move(before));
}

// The goods grid comes at its first use. Against one made with the window (the
// accessor asked at once), the first showing of the current declaration's goods
// must find the same columns, titles, widths and splitter shares, and the closed
// window must leave Data3.ini byte for byte alike, also when the grid was never
// shown and on a workplace that has no layout stored yet.
class TfmListGtdGoodsGrid : public TfmListGtdTest,
                            public ::testing::WithParamInterface<std::tuple<bool, bool>>
{
protected:
    // What one run leaves for comparison. The values of -1 and the empty lists remain when the
    // grid is not shown.
    struct TRun
    {
        bool madeBeforeUse = false;
        std::string columns; // field, title, width, visible of each, in order
        QList<int> splitter;
        QStringList tabOrder; // the window's controls that Tab reaches, in turn
        int goodsHeight = -1;
        int rows = -1;
        QByteArray data3;
    };

    // Opens and closes the window once on a given Data3.ini. It builds the window itself instead
    // of calling open(), because the accessor has to be asked before the context is set. The two
    // runs compared differ just in atOnce.
    TRun run(bool atOnce, bool show, const QByteArray &data3)
    {
        const QString file = TData3Ini().FileName();
        // Removes what an earlier run saved, so both start alike; empty data3 means starting
        // without a file at all.
        QFile::remove(file);
        if (!data3.isEmpty()) {
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(data3);
        }
        // The goods list is switched off while the window opens, otherwise showing it would
        // already count as the grid's first use.
        SetDeclListOption(QStringLiteral("СписокТоваров"), false);
        ApplyDeclListOptions();
        window = ComPtr<TfmListGtd>(new TfmListGtd(nullptr, nullptr));
        // Asking the accessor is enough to make the grid, so its result is not needed.
        if (atOnce)
            window->DBGridEH2();
        // A fixed size for both runs, without which the splitter shares and the grid's height
        // could not be compared.
        window->resize(1100, 420);
        window->SetContext(static_cast<IZRNShowWindow *>(context.get()));
        window->show();
        ProcessPendingEvents();
        TRun r;
        // Looks the grid up by name among the children; the accessor would make it and so spoil
        // the check.
        r.madeBeforeUse = window->findChild<TZRNGrid *>(QStringLiteral("DBGridEH2")) != nullptr;
        if (show) {
            SetDeclListOption(QStringLiteral("СписокТоваров"), true);
            ApplyDeclListOptions();
            window->UpdateGoodsGrid(); // what a row change and the search run
            ProcessPendingEvents();
            TZRNGrid *goods = window->findChild<TZRNGrid *>(QStringLiteral("DBGridEH2"));
            EXPECT_TRUE(goods && goods->isVisible());
            if (goods) {
                for (int i = 0; i < goods->ColumnCount(); ++i) {
                    const TColumnEh *c = goods->Column(i);
                    r.columns += QStringLiteral("%1 %2 %3 %4; ")
                                     .arg(c->FieldName(), c->TitleCaption())
                                     .arg(goods->columnWidth(i))
                                     .arg(c->Visible())
                                     .toStdString();
                }
                r.goodsHeight = goods->height();
                r.rows = goods->model()->rowCount();
            }
            r.splitter = window->findChild<QSplitter *>(QStringLiteral("Splitter1"))->sizes();
            // The focus chain is a ring, so the walk ends on coming back to the window. Widgets
            // without the Tab bit in their policy are passed over.
            for (QWidget *w = window->nextInFocusChain(); w && w != window.get(); w = w->nextInFocusChain())
                if (w->focusPolicy() & Qt::TabFocus)
                    r.tabOrder << w->objectName() + u'/' + QString::fromLatin1(w->metaObject()->className());
        }
        // The layout is written while the window closes, so the file can be read just after this.
        close();
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            r.data3 = in.readAll();
        return r;
    }
};

TEST_P(TfmListGtdGoodsGrid, FirstUseAndSavedLayoutAsWhenMadeWithTheWindow)
{
    // The first value chooses between a stored layout and an empty start, the second whether the
    // goods are shown before closing.
    const auto [storedLayout, show] = GetParam();
    declaration(number(1), {{"TYP_DCL", 2}, {"Abbr", QStringLiteral("ИМ 40")}});
    insert(m.Doblist, {{"ND", number(1)},
                       {"G32", 1},
                       {"G33", QStringLiteral("8471300000")},
                       {"G312C", QStringLiteral("Ноутбук")}});
    insert(m.Doblist, {{"ND", number(1)},
                       {"G32", 2},
                       {"G33", QStringLiteral("8471600000")},
                       {"G312C", QStringLiteral("Мышь")}});
    // a layout of another order and widths, a taller row, a foreign price currency, a stored height
    const QByteArray data3 = storedLayout
                                 ? QByteArrayLiteral("[fmListGtd]\r\nAVCODE=840\r\nDBGridEH2_Height=150\r\n"
                                                     "[fmListGtd.DBGridEH2]\r\nSAVE_MODE=2\r\n"
                                                     "[fmListGtd.DBGridEH2DBGridEH2]\r\n"
                                                     "DBGridEH2.G312C=1,300,0,1,0,7,0\r\n"
                                                     "DBGridEH2.G33=2,90,0,1,0,7,0\r\n"
                                                     "DBGridEH2_Default=24, 1\r\n")
                                 : QByteArray();
    // Both runs get the same database, options and file, so a difference can come just from the
    // moment the grid was made.
    const TRun atOnce = run(true, show, data3);
    const TRun later = run(false, show, data3);
    EXPECT_TRUE(atOnce.madeBeforeUse);
    EXPECT_FALSE(later.madeBeforeUse) << "made before its first use";
    // Without showing the grid these members keep their defaults in both runs, and the saved files
    // are what is left to compare.
    if (show) {
        EXPECT_EQ(later.rows, 2);
        EXPECT_EQ(later.columns, atOnce.columns);
        EXPECT_EQ(later.splitter, atOnce.splitter);
        EXPECT_EQ(later.goodsHeight, atOnce.goodsHeight);
        EXPECT_EQ(later.tabOrder, atOnce.tabOrder);
    }
    // Two missing files would compare as equal, so at least one must be seen to hold something.
    EXPECT_FALSE(atOnce.data3.isEmpty());
    EXPECT_EQ(later.data3.toStdString(), atOnce.data3.toStdString());
}

// Combines both settings of the two switches into four cases.
INSTANTIATE_TEST_SUITE_P(StoredOrNewAndShownOrNot, TfmListGtdGoodsGrid,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));
