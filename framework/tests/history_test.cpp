// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/windowhistory.h"
#include "tests/support/dialoganswers.h"

#include <gtest/gtest.h>

namespace {

// An opener that re-opens windows of a kind and records what it is told.
class TOpener : public TInterfacedObject<IZRNShowWindow, IHistoryClient>
{
public:
    // Hands out this object as the re-opened window. The temporary ComPtr takes a reference and
    // Detach passes it to the caller, who must release it.
    HRESULT ShowWindow(int kind, IUnknown **window) override
    {
        shown.append(kind);
        *window = ComPtr<IUnknown>(static_cast<IZRNShowWindow *>(this)).Detach();
        return S_OK;
    }
    HRESULT LeaveHistory(int data) override
    {
        left.append(data);
        return S_OK;
    }
    // Two interface bases can mean two IUnknown subobjects, so the pointer is taken through
    // IZRNShowWindow everywhere; line-by-line pointer comparisons in the tests rely on that one
    // path.
    IUnknown *unknown() { return static_cast<IZRNShowWindow *>(this); }
    QList<int> shown;
    QList<int> left;
};

// Describes its entries but has no IHistoryClient, the reverse of TOpener, so a lookup for
// IHistoryInfo can tell the two apart.
class TDescribedOpener : public TInterfacedObject<IZRNShowWindow, IHistoryInfo>
{
public:
    HRESULT ShowWindow(int, IUnknown **window) override
    {
        *window = nullptr;
        return S_OK;
    }
    HRESULT GetHistoryTitle(QString *title) override
    {
        *title = QStringLiteral("Декларация");
        return S_OK;
    }
    HRESULT GetHistoryText(int data, QString *text) override
    {
        *text = QStringLiteral("лист %1").arg(data);
        return S_OK;
    }
    IUnknown *unknown() { return static_cast<IZRNShowWindow *>(this); }
};

// Index 0 is the current entry and higher indexes go down the stack, latest first. The result code
// is dropped; -99 would remain if GetItem wrote nothing.
int itemData(TZRNHistoryManager *h, int index)
{
    ComPtr<IUnknown> opener;
    int data = -99;
    h->GetItem(index, opener.put(), &data);
    return data;
}

} // namespace

TEST(TZRNHistoryManager, NewManagerHasOnlyAnEmptyCurrentEntry)
{
    auto h = MakeCom<TZRNHistoryManager>();
    EXPECT_EQ(h->Count(), 1);
    ComPtr<IUnknown> opener;
    // Starts at 0 so that the -1 expected below must have been written by GetItem, although the
    // call fails.
    int data = 0;
    EXPECT_EQ(h->GetItem(0, opener.put(), &data), E_FAIL);
    EXPECT_FALSE(opener);
    EXPECT_EQ(data, -1);
    EXPECT_EQ(h->GetCurrentData(), -1);
    EXPECT_EQ(h->GetState(), E_FAIL);
    EXPECT_EQ(h->GetCurrent(opener.put()), E_FAIL);
    EXPECT_EQ(h->RemoveCurrent(1), E_FAIL);
    ComPtr<IUnknown> window;
    EXPECT_EQ(h->Pop(window.put()), E_FAIL);
    EXPECT_EQ(h->GetCurrentData(), -1);
    void *found = nullptr;
    EXPECT_EQ(h->FindInterface(IID_IZRNShowWindow, &found), E_FAIL);
}

TEST(TZRNHistoryManager, PushStacksTheCurrentEntryOnlyWhenItChanges)
{
    auto h = MakeCom<TZRNHistoryManager>();
    auto a = MakeCom<TOpener>();
    auto b = MakeCom<TOpener>();
    // Fills the empty current entry, so the count stays 1 instead of becoming 2.
    h->Push(a->unknown(), 1);
    EXPECT_EQ(h->GetState(), S_OK);
    EXPECT_EQ(h->Count(), 1);
    h->Push(a->unknown(), 1); // the pair that is current: nothing changes
    EXPECT_EQ(h->Count(), 1);
    h->Push(a->unknown(), 2); // same opener, other kind: stacked, not told
    EXPECT_EQ(h->Count(), 2);
    EXPECT_TRUE(a->left.isEmpty());
    h->Push(b->unknown(), 5); // another opener: the current one is told it leaves
    EXPECT_EQ(h->Count(), 3);
    EXPECT_EQ(a->left, QList<int>{2});
    EXPECT_EQ(itemData(h.get(), 0), 5);
    EXPECT_EQ(itemData(h.get(), 1), 2);
    EXPECT_EQ(itemData(h.get(), 2), 1);
    // Before this the order is b/5, a/2, a/1. The old a/1 leaves the stack and b/5 is stacked,
    // giving a/1, b/5, a/2: still three entries.
    h->Push(a->unknown(), 1); // an entry already stacked moves to the current place
    EXPECT_EQ(h->Count(), 3);
    EXPECT_EQ(itemData(h.get(), 1), 5);
    EXPECT_EQ(itemData(h.get(), 2), 2);
}

TEST(TZRNHistoryManager, PopReopensTheTopEntryThroughItsOpener)
{
    auto h = MakeCom<TZRNHistoryManager>();
    auto a = MakeCom<TOpener>();
    auto b = MakeCom<TOpener>();
    h->Push(a->unknown(), 3);
    h->Push(b->unknown(), 4);
    ComPtr<IUnknown> window;
    // Drops the current b/4, takes a/3 off the stack and calls its ShowWindow(3). The entry does
    // not become current by itself: the data reads -1 until something is pushed.
    EXPECT_EQ(h->Pop(window.put()), S_OK);
    EXPECT_EQ(a->shown, QList<int>{3});
    EXPECT_EQ(window.As<IZRNShowWindow>().get(), static_cast<IZRNShowWindow *>(a.get()));
    EXPECT_EQ(h->GetCurrentData(), -1);
    EXPECT_EQ(h->Count(), 1);
    h->Push(b->unknown(), 7); // after Pop nothing is current: no entry is stacked
    EXPECT_EQ(h->Count(), 1);
    // The stack is empty here, so Pop fails, yet it still clears the current entry: the 7 pushed
    // above is gone.
    EXPECT_EQ(h->Pop(window.put()), E_FAIL);
    EXPECT_EQ(h->GetCurrentData(), -1);
}

TEST(TZRNHistoryManager, RemoveDeletesTheFirstMatchingEntryOnly)
{
    auto h = MakeCom<TZRNHistoryManager>();
    auto a = MakeCom<TOpener>();
    auto b = MakeCom<TOpener>();
    h->Push(a->unknown(), 1);
    h->Push(b->unknown(), 2);
    h->Push(a->unknown(), 3);
    EXPECT_EQ(h->Remove(a->unknown(), 9), E_FAIL);
    // The order is a/3, b/2, a/1. The opener comes from the current entry and the kind from the
    // argument, so a/1 goes and a/3 stays current.
    EXPECT_EQ(h->RemoveCurrent(1), S_OK); // the current opener's stacked entry of kind 1
    EXPECT_EQ(h->Count(), 2);
    EXPECT_EQ(h->Remove(a->unknown(), 1), E_FAIL);
    h->SetCurrentData(8);
    EXPECT_EQ(h->GetCurrentData(), 8);
    ComPtr<IUnknown> current;
    EXPECT_EQ(h->GetCurrent(current.put()), S_OK);
    EXPECT_EQ(current.get(), static_cast<IUnknown *>(static_cast<IZRNShowWindow *>(a.get())));
}

TEST(TZRNHistoryManager, LookupAndListAskTheEntriesInOrder)
{
    TDialogAnswers answers;
    auto h = MakeCom<TZRNHistoryManager>();
    auto plain = MakeCom<TOpener>();
    auto described = MakeCom<TDescribedOpener>();
    h->Push(described->unknown(), 2);
    h->Push(plain->unknown(), 6);
    void *found = nullptr;
    // The current opener lacks IHistoryInfo, so the search goes on to the stacked one. The pointer
    // comes back with a reference, which Attach takes over without adding another.
    ASSERT_EQ(h->FindInterface(IID_IHistoryInfo, &found), S_OK);
    ComPtr<IHistoryInfo> info = ComPtr<IHistoryInfo>::Attach(static_cast<IHistoryInfo *>(found));
    EXPECT_EQ(info.get(), static_cast<IHistoryInfo *>(described.get()));
    EXPECT_EQ(h->ShowHistory(), S_OK);
    // One line for each entry, current first: the plain opener gives the fallback text, the
    // described one its title, a space and the text for kind 2.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("no information\nДекларация лист 2")});
    h->SetState(42);
    EXPECT_EQ(h->GetState(), 42);
}
