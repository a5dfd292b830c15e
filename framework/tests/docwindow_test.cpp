// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/dockpanel.h"
#include "framework/windows/toolframe.h"
#include "framework/windows/zrn_documentwindow.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/filereplacements.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

namespace {

// A context that records what windows ask of it.
class TFakeDocContext : public TInterfacedObject<IZRNShowWindow, IHostKeyHandler, IZRNWindowManager>
{
public:
    // Reports success but gives back no window, so a caller must be ready for S_OK with a null
    // pointer.
    HRESULT ShowWindow(int kind, IUnknown **window) override
    {
        shown.append(kind);
        if (window)
            *window = nullptr;
        return S_OK;
    }
    // Takes Escape and sets the key to 0 to mark it as used. Other keys are recorded too, but are
    // refused and left unchanged.
    HRESULT ProcessKey(IUnknown *, int *key) override
    {
        keys.append(*key);
        if (*key != Qt::Key_Escape)
            return E_FAIL;
        *key = 0;
        return S_OK;
    }
    // Counts just the calls with null, which ask the manager to empty its place. Docking a window
    // is accepted but not counted.
    HRESULT ShowWindow(IZRNWindow *window) override
    {
        hidden += window == nullptr ? 1 : 0;
        return S_OK;
    }
    quintptr GetMainWindowHandle() override { return 0; }
    HRESULT RegisterImageList(quintptr, int, int) override { return E_FAIL; }
    HRESULT GetImageList(quintptr, QObject **) override { return E_FAIL; }
    QList<int> shown, keys;
    int hidden = 0;
};

// A document window that records its delayed actions and offers printing on request.
class TTestDocument : public TfmDocumentWindow
{
public:
    TTestDocument() : TfmDocumentWindow(nullptr, nullptr) {}
    // Stores the code instead of acting on it, so a test sees which actions really ran and in what
    // order.
    void DelayedAction(int code) override { actions.append(code); }
    // The flag is read at each call, so a test can switch printing on while the document is open.
    bool CanPrint() override { return canPrint; }
    HRESULT Print(QObject *) override
    {
        ++prints;
        return S_OK;
    }
    void DeferredUpdate() override { ++deferred; }
    QList<int> actions;
    bool canPrint = false;
    int prints = 0;
    int deferred = 0;
};

// Keeps the event loop turning instead of sleeping, because Qt timers fire only while events are
// processed. The wait can last a little longer than asked if the last handler is slow.
void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(TfmDocumentWindow, OffersPrintOnlyWhenItCanPrint)
{
    ComPtr<TTestDocument> doc(new TTestDocument);
    ComPtr<IZRNDocumentPrint> print;
    // The document has a Print method all along, yet the interface is refused while CanPrint says
    // no. The answer is worked out at each query, so the same object offers it further down.
    EXPECT_EQ(doc->QueryInterface(IID_IZRNDocumentPrint, print.putVoid()), E_FAIL);
    EXPECT_FALSE(Supports(static_cast<IZRNWindow *>(doc.get()), print));
    for (REFIID iid :
         {IID_IZRNDocumentOutput, IID_IZRNDocumentCheck, IID_IZRNDocumentFind, IID_IZRNDocumentLock})
        EXPECT_FALSE(Supports(static_cast<IZRNWindow *>(doc.get()), iid));
    doc->canPrint = true;
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(doc.get()), print));
    EXPECT_EQ(print->Print(nullptr), S_OK);
    EXPECT_EQ(doc->prints, 1);
    print = nullptr;

    ComPtr<IDocumentKind> kind;
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(doc.get()), kind));
    // A document window that sets no kind of its own answers -1.
    EXPECT_EQ(kind->GetDocumentKind(), -1);
    kind = nullptr;
    ComPtr<IZRNToolbar> toolbar;
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(doc.get()), toolbar));
    ComPtr<IZRNActionItem> item = toolbar->AddItem(QStringLiteral("Печать"));
    EXPECT_EQ(doc->ToolbarItems()->Count(), 1) << "the window's own tool bar answers IZRNToolbar";
}

TEST(TfmDocumentWindow, SecondDelayedActionWithin100msReplacesTheFirst)
{
    ComPtr<TTestDocument> doc(new TTestDocument);
    doc->StartDelayedAction(1);
    doc->StartDelayedAction(2);
    // The second request takes the place of the first at once and is not queued behind it.
    EXPECT_EQ(doc->PendingAction(), 2);
    // Leaves ample time beyond the 100 ms delay, so the first action would have shown up as well
    // if it were still pending.
    waitMs(250);
    EXPECT_EQ(doc->actions, QList<int>({2}));
    EXPECT_EQ(doc->PendingAction(), -1);
}

TEST(TfmDocumentWindow, FirstActivationPostsOneDeferredUpdate)
{
    ComPtr<TTestDocument> doc(new TTestDocument);
    // Both activations come before the event loop runs. The update is posted, not called directly,
    // so a second one would still be counted below.
    doc->WindowActivated();
    doc->WindowActivated();
    ProcessPendingEvents();
    EXPECT_EQ(doc->deferred, 1);
}

TEST(TfmDocumentWindow, DoubleBufferingComesBackAsItWas)
{
    ComPtr<TTestDocument> doc(new TTestDocument);
    auto *before = new QLineEdit(doc->ClientArea());
    before->setObjectName(QStringLiteral("edBefore"));
    // This control has the property before the window touches it. Switching buffering off must
    // therefore restore the old value and not just clear it everywhere.
    before->setProperty("DoubleBuffered", true);
    auto *plain = new QLineEdit(doc->ClientArea());
    plain->setObjectName(QStringLiteral("edPlain"));
    auto *rich = new QTextEdit(doc->ClientArea());
    rich->setObjectName(QStringLiteral("reText"));
    doc->show();
    doc->SetDoubleBuffered(true);
    EXPECT_TRUE(plain->property("DoubleBuffered").toBool());
    doc->SetDoubleBuffered(false);
    EXPECT_FALSE(plain->property("DoubleBuffered").toBool());
    EXPECT_TRUE(before->property("DoubleBuffered").toBool());
    // An invalid property was never set at all, which proves more than a value of false would.
    EXPECT_FALSE(rich->property("DoubleBuffered").isValid()) << "a rich-text editor is never touched";
}

TEST(TfmDocumentWindow, HostKeyHandlerGetsTheKeysAndReleaseAsksTheContext)
{
    ComPtr<TFakeDocContext> context(new TFakeDocContext);
    ComPtr<TTestDocument> doc(new TTestDocument);
    // The fake has three interfaces and the cast picks the one to pass. The document has to find
    // the key handler and the window manager by asking that object for them.
    doc->SetContext(static_cast<IZRNShowWindow *>(context.get()));
    int key = Qt::Key_Escape;
    doc->FormKeyDown(key, Qt::NoModifier);
    // The key is passed by reference, so the 0 set by the context comes back to the caller and
    // tells it that the key is used up.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(context->keys, QList<int>({Qt::Key_Escape}));
    doc->ReleaseForm();
    ProcessPendingEvents();
    EXPECT_EQ(context->hidden, 1) << "with a context the window manager undocks it";
    doc->SetContext(nullptr);
}

TEST(TfmDocumentWindow, GridLayoutsSurviveTheWindowWhenSwitchedOn)
{
    TTestWorkplace workplace;
    TDataSet ds;
    ds.AddField<TStringField>(QStringLiteral("KOD"), 10);
    ds.AddField<TStringField>(QStringLiteral("NAME"), 10);
    ds.CreateDataSet();
    // Builds the same window afresh, returns the column width found after loading and then sets a
    // new one. A width of 0 means look but do not change.
    auto open = [&](int width) {
        ComPtr<TTestDocument> doc(new TTestDocument);
        // Must come before the context is set, since that is the moment when the layouts are
        // loaded.
        doc->SetGridLayoutsEnabled(true);
        auto *grid = new TDBGridEh(doc->ClientArea());
        // The name has to be the same in both runs, because saved layouts are found by the name of
        // the grid.
        grid->setObjectName(QStringLiteral("grdList"));
        grid->AddColumn(QStringLiteral("KOD"), QString(), 50);
        grid->AddColumn(QStringLiteral("NAME"), QString(), 50);
        ComPtr<TFakeDocContext> context(new TFakeDocContext);
        doc->SetContext(static_cast<IZRNShowWindow *>(context.get())); // docking loads the layouts
        const int loaded = grid->Column(1)->Width();
        if (width > 0)
            grid->Column(1)->SetWidth(width);
        // The context is declared after the document and so is let go first. Detaching it here
        // leaves the document without one when its own last release comes.
        doc->SetContext(nullptr);
        return loaded; // the last release saves them
    };
    // The first run finds nothing saved and sees the designed width of 50, then leaves 177 behind
    // for the second run to find.
    EXPECT_EQ(open(177), 50);
    // Lets the closing of the first window finish before the next one reads the layouts.
    ProcessPendingEvents();
    EXPECT_EQ(open(0), 177);
    ProcessPendingEvents();
}

// Regression: each column was a write of its own, so a kill while the window
// closed left half a layout and the next start showed the designed columns.
TEST(TfmDocumentWindow, ClosingWritesTheLayoutsOfAllItsGridsAtOnce)
{
    TTestWorkplace workplace;
    // An entry that belongs to no grid, put there first to show that writing the layouts keeps the
    // rest of the file.
    WriteData3String(QStringLiteral("Прочее"), QStringLiteral("Ключ"), QStringLiteral("остаётся"));
    ComPtr<TTestDocument> doc(new TTestDocument);
    doc->SetGridLayoutsEnabled(true);
    // Two grids with ten columns each make twenty column entries, so writing them one at a time
    // would be counted far above 1.
    for (const char *name : {"grdList", "grdGoods"}) {
        auto *grid = new TDBGridEh(doc->ClientArea());
        grid->setObjectName(QLatin1String(name));
        for (int i = 0; i < 10; ++i)
            grid->AddColumn(QStringLiteral("F%1").arg(i), QString(), 30 + i);
    }
    ComPtr<TFakeDocContext> context(new TFakeDocContext);
    doc->SetContext(static_cast<IZRNShowWindow *>(context.get()));
    doc->SetContext(nullptr);
    // Counting starts here, after the setup, so the entry written above is not included.
    TFileReplacements writes(GetWorkDir(true) + QStringLiteral("Data3.ini"));
    doc = nullptr; // the last release saves them
    ProcessPendingEvents();
    EXPECT_EQ(writes.Count(), 1);
    TData3Ini ini;
    // The value starts with 9 and 39, which fit the last column: position 9 and width 30 + 9.
    EXPECT_EQ(ini.ReadString(QStringLiteral("grdGoodsgrdGoods"), QStringLiteral("grdGoods.F9"), QString()),
              QStringLiteral("9,39,0,1,0,7,0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("grdListgrdList"), QStringLiteral("grdList_Default"), QString()),
              QStringLiteral("0, 0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Прочее"), QStringLiteral("Ключ"), QString()),
              QStringLiteral("остаётся"));
}

TEST(TfrToolFrame, ShowWindowDeferredOpensTheKindGivenLast)
{
    ComPtr<TFakeDocContext> context(new TFakeDocContext);
    ComPtr<TfrToolFrame> first(new TfrToolFrame(nullptr, nullptr));
    ComPtr<TfrToolFrame> second(new TfrToolFrame(nullptr, nullptr));
    first->SetContext(static_cast<IZRNShowWindow *>(context.get()));
    second->SetContext(static_cast<IZRNShowWindow *>(context.get()));
    TfrToolFrame::ShowWindowDeferred(first.get(), 5);
    TfrToolFrame::ShowWindowDeferred(second.get(), 7);
    waitMs(250);
    // The kind is shared by the frames, so the later 7 replaces the 5. Both requests are still
    // carried out, which is why 7 appears twice and not once.
    EXPECT_EQ(context->shown, QList<int>({7, 7}));
    first->SetContext(nullptr);
    second->SetContext(nullptr);
}

TEST(TfrToolFrame, EditMenuUpdateBracketAndDocumentName)
{
    ComPtr<TfrToolFrame> frame(new TfrToolFrame(nullptr, nullptr));
    EXPECT_EQ(frame->EditItems()->Caption(), "Правка");
    EXPECT_EQ(frame->EditItems()->Count(), 10);
    EXPECT_FALSE(frame->FindInGridItem()->Visible());
    ComPtr<IZRNUpdatable> updatable;
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(frame.get()), updatable));
    // The answer lies in the result code itself. S_FALSE also counts as success, so a caller must
    // compare with S_OK and not merely test for failure.
    EXPECT_EQ(updatable->IsUpdating(), S_FALSE);
    updatable->BeginUpdate();
    EXPECT_EQ(updatable->IsUpdating(), S_OK);
    updatable->EndUpdate();
    EXPECT_EQ(updatable->IsUpdating(), S_FALSE);
    updatable = nullptr;
    ComPtr<IDocumentName> name;
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(frame.get()), name));
    QString text;
    name->GetDocumentName(&text);
    // A frame that sets no name of its own still answers with this text.
    EXPECT_EQ(text, "Неизвестный документ");
}

TEST(TfrToolFrame, DefaultSelectedRecordColourKeepsTheGridsOwnHighlight)
{
    // The setting is static and outlives the frame, so the old one is kept and put back at the end
    // for the tests that follow. An invalid colour stands for the default.
    auto previous = TfrToolFrame::SetSelectedRecordColorSetting([] { return QColor(); });
    {
        ComPtr<TfrToolFrame> frame(new TfrToolFrame(nullptr, nullptr));
        auto *grid = new TDBGridEh(frame->ClientArea());
        frame->ApplyGridHighlight();
        EXPECT_FALSE(grid->HighlightColor().isValid());
        TfrToolFrame::SetSelectedRecordColorSetting([] { return QColor(Qt::darkGreen); });
        // The setting is a function that supplies the colour, so the highlight is applied again to
        // pick up the new one.
        frame->ApplyGridHighlight();
        EXPECT_EQ(grid->HighlightColor(), QColor(Qt::darkGreen));
    }
    TfrToolFrame::SetSelectedRecordColorSetting(previous);
}
