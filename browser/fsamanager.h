// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "browser/fsaintf.h"
#include "platform/modulekit/zrn_cefintf.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QList>

// "Работа с реестрами СГР и ДС": opens the registry pages in browser windows
// of the browser manager, modally for the user to pick documents or hidden
// for a check of a list of documents. Main thread only.
class BROWSER_EXPORT TFSAManager final : public TZRNModule, public IFSAManager, public IFSAListener
{
public:
    TFSAManager() = default;
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    // IFSAManager
    HRESULT OpenRegistryWindow(int kind, IZRNWindow **window) override;
    int GetVersion() override { return 1; }
    HRESULT GetRegistryURL(int kind, QString *url) override;
    HRESULT SelectDocuments(int kind, QString *text) override;
    HRESULT CheckDocuments(int kind, const QString &searchText, int value, IFSAListener *listener,
                           IFSAWindow **checkWindow) override;
    HRESULT NewCheckManager(IFSACheckManager **manager) override;
    // IFSAListener of the pages the user works in
    HRESULT Done(const QString &, int) override { return S_OK; }
    HRESULT Status(const QString &searchText, int code, const QString &text, QObject *window) override;

    // The page callback of a kind (1, 2), null for the others.
    ComPtr<IZRNCEFCallback> NewCallback(int kind);
    static ComPtr<IZRNCEFCallback> NewCheckCallback(int kind, IFSAListener *listener, int value,
                                                    const QString &searchText);

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// One queued document list.
class BROWSER_EXPORT TFSAData final : public TInterfacedObject<IFSAData>
{
public:
    TFSAData(int kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
    int GetKind() override { return m_kind; }
    HRESULT GetText(QString *text) override;

private:
    int m_kind;
    QString m_text;
};

// The hidden browser window of a check; hidden (its browser closed) when the last reference goes.
class BROWSER_EXPORT TFSAWindow final : public TInterfacedObject<IFSAWindow>
{
public:
    explicit TFSAWindow(IZRNWindow *window) : m_window(window) {}
    ~TFSAWindow() override;
    HRESULT GetWindow(IZRNWindow **window) override;
    HRESULT Reserved() override { return S_OK; }

private:
    ComPtr<IZRNWindow> m_window;
};

// The check queues of kinds 3 and 4 and their check windows.
class BROWSER_EXPORT TFSACheckManager final : public TInterfacedObject<IFSACheckManager>
{
public:
    explicit TFSACheckManager(IFSAManager *manager) : m_manager(manager) {}
    HRESULT AddDocument(int kind, const QString &text) override;
    HRESULT Run(int reserved, IFSAListener *listener) override;

    qsizetype Queued(int kind) const
    {
        return kind == 3 ? m_queues[0].size() : kind == 4 ? m_queues[1].size() : 0;
    }
    ComPtr<IFSAWindow> CheckWindow(int kind) const
    {
        return kind == 3 ? m_windows[0] : kind == 4 ? m_windows[1] : nullptr;
    }

private:
    ComPtr<IFSAManager> m_manager;
    QList<ComPtr<IFSAData>> m_queues[2];
    ComPtr<IFSAWindow> m_windows[2];
};

// Registers the manager's class with the host (InstallBrowser calls it).
BROWSER_EXPORT void RegisterFSAManagerClass();
