// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QString>

class QObject;

// The checks of declarations and certificates of conformity in the public
// registries: the registry manager module, its listeners, the check queues
// and the certificate statuses' module. Main thread only.

// Registry kinds: the pages where the user picks documents, and the hidden
// pages that check a list of documents.
enum TFSARegistryKind {
    fsaDeclarations = 1,
    fsaCertificates = 2,
    fsaCheckDeclarations = 3,
    fsaCheckCertificates = 4,
};

// Told what the registry pages' scripts report. `window` is the browser window (TCEFWindow).
COM_INTERFACE(IFSAListener, IUnknown, "{3136A2C0-4916-4A24-B419-BDDF4619FF82}");
struct IFSAListener : IUnknown
{
    // The search ended: the documents found (a JSON array) and their count.
    virtual HRESULT Done(const QString &text, int count) = 0;
    // The search's progress; code 5: the registry is not available.
    virtual HRESULT Status(const QString &searchText, int code, const QString &text, QObject *window) = 0;
};

// One queued document list of a check.
COM_INTERFACE(IFSAData, IUnknown, "{84454C30-3CDE-4DEB-93AD-9B7C6862B6FC}");
struct IFSAData : IUnknown
{
    virtual int GetKind() = 0;
    virtual HRESULT GetText(QString *text) = 0;
};

// The hidden window of a running check: hidden (its browser closed) when the last reference goes.
COM_INTERFACE(IFSAWindow, IUnknown, "{8D4DBE2B-3280-4CF6-AFFE-985DDE404044}");
struct IFSAWindow : IUnknown
{
    virtual HRESULT GetWindow(IZRNWindow **window) = 0;
    virtual HRESULT Reserved() = 0;
};

// Queues document lists per check kind (3 and 4) and runs one check per kind.
COM_INTERFACE(IFSACheckManager, IUnknown, "{34F14E4A-6B90-4598-A548-197B63E076C5}");
struct IFSACheckManager : IUnknown
{
    // E_INVALIDARG for a kind other than 3 and 4.
    virtual HRESULT AddDocument(int kind, const QString &text) = 0;
    // Checks every queued document (the lists of one kind in one check) and empties the queues.
    virtual HRESULT Run(int reserved, IFSAListener *listener) = 0;
};

// "Работа с реестрами СГР и ДС", asked of the host's server.
COM_INTERFACE(IFSAManager, IUnknown, "{308BF71C-956E-41D4-AE97-659CD8CDF5E5}");
struct IFSAManager : IUnknown
{
    // The registry's page in a browser window, not shown.
    virtual HRESULT OpenRegistryWindow(int kind, IZRNWindow **window) = 0;
    virtual int GetVersion() = 0;
    // E_FAIL with an empty address for a kind without one, or while no registry address is set.
    virtual HRESULT GetRegistryURL(int kind, QString *url) = 0;
    // The page modally; S_OK when the user handed back documents (a JSON array).
    virtual HRESULT SelectDocuments(int kind, QString *text) = 0;
    // Opens the kind's hidden check page for the documents (a JSON array).
    virtual HRESULT CheckDocuments(int kind, const QString &searchText, int value, IFSAListener *listener,
                                   IFSAWindow **checkWindow) = 0;
    virtual HRESULT NewCheckManager(IFSACheckManager **manager) = 0;
};

inline constexpr GUID CLSID_FSAManager = MakeGUID("{1AE69067-D0DA-4BDF-B542-E1F07F5FD2BF}");

// "Модуль проверки сертификатов в графе 44".
COM_INTERFACE(IZRNG44CertsManager, IUnknown, "{FE0E69DD-B33F-4655-B07A-C94F55EE0F6E}");
struct IZRNG44CertsManager : IUnknown
{
    virtual HRESULT SelectDocuments(int kind, QString *text) = 0;
    virtual HRESULT CheckDocuments(const QString &json) = 0;
};

inline constexpr GUID CLSID_ZRNG44CertsManager = MakeGUID("{B0E20E37-06D3-4F44-861D-EF494145A69E}");
