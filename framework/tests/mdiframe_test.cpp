// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/windows/balloonhint.h"
#include "framework/windows/mdiframe.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/hostservices.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Drives TfrMDIFrame through TTestListWindow, a list window with an edit and a grid over a dataset
// filled in memory. The tests query the window for interfaces, send it focus requests and keys,
// and register fakes in THostServices that supply the control message and the current declaration.
// A focus request selects its target at once, but the balloon or editor follows after a delay, so
// the event loop has to be run in between. mdiWaitFor runs it until something has happened;
// mdiWait runs it for a fixed time, to show that nothing more does.
void mdiWait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Events are processed until `done` holds or `ms` have passed: a delayed
// action's 100 ms timer may fire late on a loaded machine.
template <typename Pred> bool mdiWaitFor(Pred done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before events are processed, so one that already holds returns at
    // once.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met by the last round of events still counts
    // when the time is up.
    return done();
}

// The control locator as the host offers it: one message for whatever control.
class TFakeLocator : public TInterfacedObject<IControlMessage>
{
public:
    HRESULT GetElementNumber(int *number) override
    {
        *number = 0;
        return S_FALSE;
    }
    HRESULT GetControlMessage(QString *text, int *iconKind) override
    {
        *text = message;
        *iconKind = 2;
        // Without a text the locator answers S_FALSE, so a test that wants a balloon has to set
        // message first.
        return message.isEmpty() ? S_FALSE : S_OK;
    }
    HRESULT GetControlState(int *value) override
    {
        *value = 0;
        return S_FALSE;
    }
    HRESULT Reset() override { return S_OK; }
    QString GetLocatedValue(const QString &) override { return QString(); }
    HRESULT GetLocatedValues(IZRNStrings **values) override
    {
        *values = nullptr;
        return E_FAIL;
    }
    QString message;
};

// Offers a number and a type name but an empty abbreviation. The caption test expects only the
// number to be joined, so the type name must not show up there.
class TFakeDeclaration : public TInterfacedObject<ICurrentDeclaration>
{
public:
    HRESULT GetDeclarationNumber(QString *v) override
    {
        *v = QStringLiteral("10702020/010124/0000001");
        return S_OK;
    }
    HRESULT GetDeclarationAbbreviation(QString *v) override
    {
        v->clear();
        return S_OK;
    }
    HRESULT GetDeclarationTypeName(QString *v) override
    {
        *v = QStringLiteral("ИМ 40");
        return S_OK;
    }
};

// A caption panel stand-in that counts its double clicks.
class TTestCaptionPanel : public QLabel
{
public:
    explicit TTestCaptionPanel(QWidget *parent) : QLabel(QStringLiteral("Графа 2"), parent)
    {
        setProperty("captionPanel", true);
    }
    int doubleClicks = 0;

protected:
    // The base handler is not called, so the event stays accepted and does not travel on to the
    // parent widget.
    void mouseDoubleClickEvent(QMouseEvent *) override { ++doubleClicks; }
};

// A list window: a name edit and a grid of declarations over `rows` records.
class TTestListWindow : public TfrMDIFrame
{
public:
    explicit TTestListWindow(int rows = 5) : TfrMDIFrame(nullptr, nullptr)
    {
        // RegisterControlNames refers to the window by this object name, so the two must agree
        // apart from case.
        setObjectName(QStringLiteral("fmTestList"));
        setWindowTitle(QStringLiteral("Журнал деклараций"));
        // The filling loop below reaches the fields by position, so their order here must match
        // the indexes 0 to 4.
        ds.AddField<TIntegerField>(QStringLiteral("ID"));
        ds.AddField<TStringField>(QStringLiteral("ND"), 30);
        ds.AddField<TDateField>(QStringLiteral("DATE_DCL"));
        ds.AddField<TStringField>(QStringLiteral("NAME"), 80);
        ds.AddField<TBooleanField>(QStringLiteral("SENT"));
        ds.CreateDataSet();
        const QStringList names = {QStringLiteral("ООО «Ромашка»"), QStringLiteral("АО «Север»"),
                                   QStringLiteral("ИП Петров"), QStringLiteral("ООО «Транзит-Логистик»")};
        for (int i = 1; i <= rows; ++i) {
            ds.Append();
            ds.Fields(0)->SetAsInteger(i);
            // Record 1 gets 10702020/020124/0000001: the date is 1 January plus i % 300 days, the
            // number is padded to seven digits. The remainder keeps the dates within 2024 however
            // many rows are asked for; record 300 is back at 1 January.
            ds.Fields(1)->SetAsString(
                QStringLiteral("10702020/%1/%2")
                    .arg(QDate(2024, 1, 1).addDays(i % 300).toString(QStringLiteral("ddMMyy")))
                    .arg(i, 7, 10, QLatin1Char('0')));
            ds.Fields(2)->SetAsDateTime(QDateToDateTime(QDate(2024, 1, 1).addDays(i % 300)));
            // With four names, record 1 takes the second one and record 4 the first.
            ds.Fields(3)->SetAsString(names[i % names.size()]);
            ds.Fields(4)->SetAsBoolean(i % 3 == 0);
            ds.Post();
        }
        // Appending leaves the last record current, so the cursor goes back to the first before
        // the controls are attached.
        ds.First();
        source.SetDataSet(&ds);
        edit = new TDBEdit(ClientArea());
        edit->setObjectName(QStringLiteral("edName"));
        edit->SetDataSource(&source);
        edit->SetDataField(QStringLiteral("NAME"));
        // Bound to no field. It stands between the name edit and the grid, so Enter pressed in it
        // should lead to the grid.
        other = new QLineEdit(ClientArea());
        other->setObjectName(QStringLiteral("edOther"));
        grid = new TDBGridEh(ClientArea());
        grid->setObjectName(QStringLiteral("grdList"));
        grid->AddColumn(QStringLiteral("ID"), QStringLiteral("№"), 50);
        grid->AddColumn(QStringLiteral("ND"), QStringLiteral("Номер ДТ"), 190);
        grid->AddColumn(QStringLiteral("DATE_DCL"), QStringLiteral("Дата"), 80);
        grid->AddColumn(QStringLiteral("SENT"), QStringLiteral("Отпр."), 50)->SetCheckboxes(true);
        // The dataset has no field G022; the column is pointed at NAME right after it is added.
        grid->AddColumn(QStringLiteral("G022"), QStringLiteral("Отправитель"), 200)
            ->SetFieldName(QStringLiteral("NAME"));
        grid->SetDataSource(&source);
        // Relies on the client area having a vertical box layout; with another kind the cast gives
        // null and the next line fails.
        auto *layout = qobject_cast<QVBoxLayout *>(ClientArea()->layout());
        layout->addWidget(edit);
        layout->addWidget(other);
        layout->addWidget(grid, 1);
        resize(640, 360);
    }
    TDataSet ds;
    TDataSource source;
    TDBEdit *edit;
    QLineEdit *other;
    TDBGridEh *grid;
};

} // namespace

TEST(TfrMDIFrame, DocumentServicesFollowTheirEvents)
{
    ComPtr<TTestListWindow> list(new TTestListWindow);
    IZRNWindow *window = list.get();
    // The print service is offered only once OnPrint has a handler, so the same query succeeds
    // after the assignment below.
    EXPECT_FALSE(Supports(window, IID_IZRNDocumentPrint));
    QList<QObject *> senders;
    list->OnPrint = [&](QObject *sender) { senders.append(sender); };
    list->OnOutput = [&](QObject *sender) { senders.append(sender); };
    ComPtr<IZRNDocumentPrint> print;
    ASSERT_TRUE(Supports(window, print));
    QObject menuItem;
    print->Print(&menuItem);
    ComPtr<IZRNDocumentOutput> output;
    ASSERT_TRUE(Supports(window, output));
    output->Output(&menuItem);
    output->Output(nullptr);
    // The menu item itself reaches neither handler. Print passes null although it was given the
    // item, Output given the item passes the window, and Output given null passes null.
    EXPECT_EQ(senders, QList<QObject *>({nullptr, list.get(), nullptr}));
    // OnPrint and OnOutput are the only handlers assigned, so the check service stays unavailable.
    EXPECT_FALSE(Supports(window, IID_IZRNDocumentCheck));
    EXPECT_FALSE(Supports(window, IID_IZRNDocumentLock)) << "the frame never offers the lock";
    print = nullptr;
    output = nullptr;

    ComPtr<IZRNWindowKind> kind;
    ASSERT_TRUE(Supports(window, kind));
    EXPECT_EQ(kind->GetWindowKind(), 0);
    kind->SetWindowKind(41);
    EXPECT_EQ(kind->GetWindowKind(), 41);
}

TEST(TfrMDIFrame, FocusRequestSelectsTheGridColumnAndShowsTheLocatorMessage)
{
    // Declared before the window, so the host services are destroyed after it.
    THostServices host;
    ComPtr<TFakeLocator> locator(new TFakeLocator);
    locator->message = QStringLiteral("Не заполнена графа 2");
    host.add(static_cast<IControlMessage *>(locator.get()));
    ComPtr<TTestListWindow> list(new TTestListWindow);
    list->edit->hide();
    list->show();
    ComPtr<IFocusField> focus;
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(list.get()), focus));
    // The lower-case name finds DATE_DCL, so case does not matter. Column and last control are
    // already set when the call returns, which is why they are checked without running events.
    EXPECT_EQ(focus->FocusField(QStringLiteral("date_dcl"), QString(), 0), S_OK);
    EXPECT_EQ(list->grid->SelectedField()->FieldName(), "DATE_DCL");
    EXPECT_EQ(list->LastControl(), list->grid);
    TBalloonHint *balloon = list->BalloonHint();
    // The balloon comes with the delayed action, so events have to run before its title and text
    // can be checked.
    ASSERT_TRUE(mdiWaitFor([&] { return balloon->Showing(); }));
    EXPECT_EQ(balloon->Title(), "Контроль:");
    EXPECT_EQ(balloon->Text(), "Не заполнена графа 2");
    EXPECT_EQ(balloon->Control(), list->grid);
    // The next request hides the balloon first.
    focus->FocusField(QStringLiteral("NO_SUCH_FIELD"), QString(), 0);
    // Checked without processing events: the hiding happens within the call itself, even when the
    // field is unknown.
    EXPECT_FALSE(balloon->Showing());
    EXPECT_EQ(list->LastControl(), list->grid) << "an unknown field changes nothing";
    focus = nullptr;
}

TEST(TfrMDIFrame, FocusRequestForARegisteredCaptionPanelOpensItsEditor)
{
    ComPtr<TTestListWindow> list(new TTestListWindow);
    auto *panel = new TTestCaptionPanel(list->ClientArea());
    panel->setObjectName(QStringLiteral("G2"));
    // Two field names lead to one control, G2, in windows named fmTestList. The lookup below uses
    // the second name and different case for both keys.
    TfrMDIFrame::RegisterControlNames({QStringLiteral("G022"), QStringLiteral("G023")},
                                      QStringLiteral("fmTestList"), QStringLiteral("G2"));
    QString name;
    ASSERT_TRUE(
        TfrMDIFrame::FindRegisteredControl(QStringLiteral("g023"), QStringLiteral("FMTESTLIST"), name));
    EXPECT_EQ(name, "G2");
    list->show();
    list->FocusField(QStringLiteral("G022"), QString(), 0);
    EXPECT_EQ(panel->doubleClicks, 0) << "the editor opens after the delay";
    EXPECT_TRUE(mdiWaitFor([&] { return panel->doubleClicks > 0; }));
    // Longer than the 100 ms delay, so a second double click still pending would have arrived
    // before the count is checked again.
    mdiWait(150);
    EXPECT_EQ(panel->doubleClicks, 1) << "and only once";
}

TEST(TfrMDIFrame, EnterMovesOnInEditsAndIsLeftToTheGrid)
{
    ComPtr<TTestListWindow> list(new TTestListWindow);
    list->show();
    // focusWidget answers for the active window only, so the window is activated and pending
    // events are processed before the focus is checked.
    QApplication::setActiveWindow(list.get());
    list->other->setFocus();
    ProcessPendingEvents();
    ASSERT_EQ(QApplication::focusWidget(), list->other);
    int key = Qt::Key_Return;
    list->FormKeyDown(key, Qt::NoModifier);
    // The key is passed by reference and comes back as 0 once the frame has used it to move the
    // focus.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(QApplication::focusWidget(), list->grid);

    list->grid->SetSelectedIndex(0);
    // On a read-only cell, Enter moves to the next column, from 0 to 1, while the focus stays in
    // the grid.
    list->grid->Column(0)->SetReadOnly(true);
    // The first call zeroed the variable, so the key has to be set again.
    key = Qt::Key_Return;
    list->FormKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(list->grid->SelectedIndex(), 1) << "the grid handling moved to the next column";
    EXPECT_EQ(QApplication::focusWidget(), list->grid);
}

TEST(TfrMDIFrame, CaptionJoinsTheCurrentDeclaration)
{
    ComPtr<TTestListWindow> list(new TTestListWindow);
    QString caption;
    list->GetCaption(&caption);
    // With no declaration service registered the caption is the fallback text alone; the window
    // title does not appear in it.
    EXPECT_EQ(caption, "Неизвестный документ");
    THostServices host;
    host.add(new TFakeDeclaration);
    // The same window gives a different answer once the service is added, so the declaration is
    // looked up on each call and not kept from the first.
    list->GetCaption(&caption);
    EXPECT_EQ(caption, "Неизвестный документ - 10702020/010124/0000001");
}

TEST(TfrMDIFrame, ListWindowWithTenThousandRowsShowsItsGrid)
{
    TTestWorkplace workplace;
    ComPtr<TTestListWindow> list(new TTestListWindow(10000));
    // The current record, a selected block and a sort marker are set before the window is shown,
    // so the picture contains them.
    list->ds.SetRecNo(3);
    list->grid->SelectRect(5, 6, 1, 2);
    list->grid->Column(2)->SetSortMarker(smDownEh);
    list->show();
    ProcessPendingEvents();
    // The model counts the whole dataset, not just the rows that fit into the window.
    EXPECT_EQ(list->grid->Model()->rowCount(), 10000);
    const QString folder =
        ScreenshotFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
    const QString path = folder + QStringLiteral("/mdiframe_list.png");
    ASSERT_TRUE(SaveWidgetScreenshot(list.get(), path));
    // Loading the file again shows that a readable image was written, beyond the success reported
    // by the save.
    EXPECT_FALSE(QImage(path).isNull());
}
