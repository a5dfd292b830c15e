// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menusintf.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <functional>

class TZRNActionItem;

// Host menu and tool-bar items handed to clients as IZRNActionItem, the
// items the host creates for clients (TZRN_TBItem, alive while a client
// holds one), and the item manager that mirrors a window's own menu tree into
// a host tree and keeps it in step. Errors of click and pop-up handlers are
// shown as error messages (a silent abort is not), never passed on. Main thread.

// An item the host creates for a client. Kind 0 sub-menu, 1 plain item, 2
// separator. Each wrapper over it counts; when the last goes, the item frees
// itself (and leaves its menu).
class FRAMEWORK_EXPORT TZRN_TBItem : public TTBCustomItem
{
    Q_OBJECT

public:
    explicit TZRN_TBItem(QObject *owner = nullptr);

    int Kind() const { return m_kind; }
    void SetKind(int kind);
    int RefCount() const { return m_refCount.load(); }

    // The item's own click, then each wrapper's action, in order.
    void Click() override;
    void DoPopup(TTBCustomItem *sender, bool fromLink) override;

private:
    friend class TZRNActionItem;

    int m_kind = 1;
    std::atomic<int> m_refCount{0};
    QList<TZRNActionItem *> m_clickList; // not owned
    QList<TZRNActionItem *> m_popupList; // not owned
};

// The wrapper of one item (borrowed; when the item is destroyed the wrapper
// is detached and every operation fails). Holds its action and owner.
// Booleans travel as 0 and 1; setters take exactly 1 as true.
class FRAMEWORK_EXPORT TZRNActionItem : public TInterfacedObject<IZRNActionItem, IZRNItemClick>
{
public:
    // `owner` (the window manager, may be null) answers image lists.
    TZRNActionItem(TTBCustomItem *item, IZRNWindowManager *owner);
    ~TZRNActionItem() override;

    TTBCustomItem *Item() const { return m_item; }
    IZRNAction *Action() const { return m_action.get(); }

    HRESULT GetEnabled(int *value) override;
    HRESULT SetEnabled(int value) override;
    HRESULT GetVisible(int *value) override;
    HRESULT SetVisible(int value) override;
    HRESULT GetChecked(int *value) override;
    HRESULT SetChecked(int value) override;
    HRESULT GetCaption(QString *caption) override;
    HRESULT SetCaption(const QString &caption) override;
    HRESULT GetShortCut(int *shortCut) override;
    HRESULT SetShortCut(int shortCut) override;
    HRESULT GetImageListHandle(quintptr *imageList) override;
    HRESULT SetImageListHandle(quintptr imageList) override;
    HRESULT GetImageIndex(int *index) override;
    HRESULT SetImageIndex(int index) override;
    HRESULT GetAction(IZRNAction **action) override;
    HRESULT SetAction(IZRNAction *action) override;
    HRESULT GetDisplayMode(int *mode) override;
    HRESULT SetDisplayMode(int mode) override;
    HRESULT GetGroupIndex(int *index) override;
    HRESULT SetGroupIndex(int index) override;
    HRESULT GetHint(QString *hint) override;
    HRESULT SetHint(const QString &hint) override;
    ComPtr<IZRNActionItem> AddItem(const QString &caption) override;
    // A new item of `kind` under this one, made whole by `prepare` (given the
    // new item's wrapper) before it joins, at the place its group index then
    // gives it: a menu bar or tool bar in view gets its action once, where
    // AddItem's item would come as a plain one, move to its group and turn
    // into a sub-menu, each a change of the shown bar. Null, and nothing
    // prepared, when an item of that caption is here already.
    ComPtr<IZRNActionItem> AddPreparedItem(const QString &caption, int kind,
                                           const std::function<void(IZRNActionItem *)> &prepare);
    // The wrapper behind a host item (a root's part too); null for an item
    // of another kind.
    static TZRNActionItem *WrapperOf(IZRNActionItem *item);
    HRESULT GetDropdownCombo(int *value) override;
    HRESULT SetDropdownCombo(int value) override;
    int GetCount() override;
    ComPtr<IZRNActionItem> GetItem(int index) override;

    // IZRNItemClick
    HRESULT Click() override;

protected:
    IZRNWindowManager *Owner() const { return m_owner.get(); }

private:
    void detach();
    template <typename T, typename Getter> HRESULT read(T *out, Getter get) const;
    template <typename Setter> HRESULT write(Setter set);

    TTBCustomItem *m_item;
    ComPtr<IZRNAction> m_action;
    ComPtr<IZRNWindowManager> m_owner;
    QMetaObject::Connection m_watch;
};

// A wrapper that also answers one of the root interfaces (IZRNMainMenu,
// IZRNToolbar), through a part of itself that forwards every call.
template <typename Root> class TZRNRootItem : public TZRNActionItem
{
public:
    using TZRNActionItem::TZRNActionItem;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        if (iid != IIDOf<Root>)
            return E_NOINTERFACE;
        *object = static_cast<Root *>(&m_root);
        AddRef();
        return S_OK;
    }

private:
    struct TForward : Root
    {
        explicit TForward(TZRNActionItem *outer) : o(outer) {}
        HRESULT QueryInterface(REFIID iid, void **object) override { return o->QueryInterface(iid, object); }
        ULONG AddRef() override { return o->AddRef(); }
        ULONG Release() override { return o->Release(); }
        HRESULT GetEnabled(int *v) override { return o->GetEnabled(v); }
        HRESULT SetEnabled(int v) override { return o->SetEnabled(v); }
        HRESULT GetVisible(int *v) override { return o->GetVisible(v); }
        HRESULT SetVisible(int v) override { return o->SetVisible(v); }
        HRESULT GetChecked(int *v) override { return o->GetChecked(v); }
        HRESULT SetChecked(int v) override { return o->SetChecked(v); }
        HRESULT GetCaption(QString *v) override { return o->GetCaption(v); }
        HRESULT SetCaption(const QString &v) override { return o->SetCaption(v); }
        HRESULT GetShortCut(int *v) override { return o->GetShortCut(v); }
        HRESULT SetShortCut(int v) override { return o->SetShortCut(v); }
        HRESULT GetImageListHandle(quintptr *v) override { return o->GetImageListHandle(v); }
        HRESULT SetImageListHandle(quintptr v) override { return o->SetImageListHandle(v); }
        HRESULT GetImageIndex(int *v) override { return o->GetImageIndex(v); }
        HRESULT SetImageIndex(int v) override { return o->SetImageIndex(v); }
        HRESULT GetAction(IZRNAction **v) override { return o->GetAction(v); }
        HRESULT SetAction(IZRNAction *v) override { return o->SetAction(v); }
        HRESULT GetDisplayMode(int *v) override { return o->GetDisplayMode(v); }
        HRESULT SetDisplayMode(int v) override { return o->SetDisplayMode(v); }
        HRESULT GetGroupIndex(int *v) override { return o->GetGroupIndex(v); }
        HRESULT SetGroupIndex(int v) override { return o->SetGroupIndex(v); }
        HRESULT GetHint(QString *v) override { return o->GetHint(v); }
        HRESULT SetHint(const QString &v) override { return o->SetHint(v); }
        ComPtr<IZRNActionItem> AddItem(const QString &v) override { return o->AddItem(v); }
        HRESULT GetDropdownCombo(int *v) override { return o->GetDropdownCombo(v); }
        HRESULT SetDropdownCombo(int v) override { return o->SetDropdownCombo(v); }
        int GetCount() override { return o->GetCount(); }
        ComPtr<IZRNActionItem> GetItem(int i) override { return o->GetItem(i); }

        TZRNActionItem *o;
    };

    TForward m_root{this};
};

// The application window's main menu and tool bar roots.
using TZRNMainMenu = TZRNRootItem<IZRNMainMenu>;
using TZRNMainToolbar = TZRNRootItem<IZRNToolbar>;

// The action a mirrored item runs: the source item's click handler (with
// this action as sender) and its pop-up handler.
class FRAMEWORK_EXPORT TZRN_TBAction : public QObject, public TInterfacedObject<IZRNPopupAction, IZRNAction>
{
    Q_OBJECT

public:
    explicit TZRN_TBAction(TTBCustomItem *source);
    // The item whose handlers the action runs (null once it is gone).
    TTBCustomItem *Source() const { return m_source; }

    HRESULT Execute(IUnknown *param) override;
    HRESULT Popup(IZRNItemClick *item) override;

private:
    QPointer<TTBCustomItem> m_source;
};

// An action that runs a handler with the action as sender (the parameter is not passed on).
class FRAMEWORK_EXPORT TZRNNotifyEventAction : public QObject, public TInterfacedObject<IZRNAction>
{
    Q_OBJECT

public:
    using THandler = std::function<void(QObject *sender)>;
    explicit TZRNNotifyEventAction(THandler handler);

    HRESULT Execute(IUnknown *param) override;

private:
    THandler m_handler;
};

// Mirrors the tree under a window's own root item into a host item
// (`destination`) and keeps every mirrored item in step with its source:
// caption, hint, group index, check mark, state, shortcut and image. Inserted
// and deleted source items are not mirrored (rebuild the manager). Freeing
// the manager, or the root, unmerges: host items made for the merge go when
// no other client holds them. Holds the destination items and the owner; the
// root is borrowed. Main thread.
class FRAMEWORK_EXPORT TZRNItemManager : public QObject
{
    Q_OBJECT

public:
    TZRNItemManager(IZRNActionItem *destination, TTBCustomItem *root, IZRNWindowManager *owner,
                    QObject *parent = nullptr);
    ~TZRNItemManager() override;

    void Unmerge();
    int MirroredCount() const { return static_cast<int>(m_sources.size()); }
    // The host item that mirrors a source item, or null.
    IZRNActionItem *DestinationOf(const TTBCustomItem *source) const;
    // Copies the source item's properties to its mirror.
    void SourceItemChanged(TTBCustomItem *source);

private:
    void merge(IZRNActionItem *destination, TTBCustomItem *source);
    void watch(TTBCustomItem *source);
    void sourceDestroyed(TTBCustomItem *source);

    ComPtr<IZRNWindowManager> m_owner;
    QPointer<TTBCustomItem> m_root;
    QList<TTBCustomItem *> m_sources;
    QList<ComPtr<IZRNActionItem>> m_destinations; // beside m_sources
    QList<QPointer<TImageList>> m_imageLists;     // registered with the owner
    QList<QMetaObject::Connection> m_connections;
    bool m_merged = false;
};
