// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "platform/modulekit/zrn_cefintf.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QObject>

#include <memory>

class TTBCustomItem;
class TZRNItemManager;

// "Тестирование": the browser's test menu in the host's main menu.
class BROWSER_EXPORT TdmCEFTEsting : public QObject
{
    Q_OBJECT

public:
    explicit TdmCEFTEsting(QObject *parent = nullptr);
    ~TdmCEFTEsting() override;

    TTBCustomItem *Menu() const { return m_menu; }
    // The page the test items open: the program folder's pytest/html/invdochtml.html.
    static QString TestPageAddress();

private:
    TTBCustomItem *m_menu = nullptr;
    std::unique_ptr<TZRNItemManager> m_items;
};

// "Chrome Embeding Module": the browser manager of the host. Without a
// running browser its methods answer E_FAIL. Publishes the module zrncef.
class BROWSER_EXPORT TZRNCEFManager final : public TZRNModule, public IZRNCEFManager, public IZRNCEFTesting
{
public:
    TZRNCEFManager();
    ~TZRNCEFManager() override;
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    HRESULT CreateBrowserWindow(const QString &url, IZRNWindow **window, IZRNCEFCallback *callback) override;
    HRESULT ShowBrowserModal(const QString &url, int *code, IZRNCEFCallback *callback) override;
    HRESULT HtmlToPdf(const QString &url, const QString &pdfFile) override;
    HRESULT ShowBrowserModalEx(const QString &url, int *code, QString *text, int options, const QString &name,
                               IZRNCEFCallback *callback) override;
    HRESULT CreatePrivateBrowserWindow(const QString &url, IZRNWindow **window,
                                       IZRNCEFCallback *callback) override;
    HRESULT CreateTestMenu() override;

    TdmCEFTEsting *TestModule() const { return m_testing.get(); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;

private:
    HRESULT createWindow(const QString &url, IZRNWindow **window, IZRNCEFCallback *callback,
                         bool privateContext);
    HRESULT showModal(const QString &url, int *code, QString *text, bool toolWindow,
                      IZRNCEFCallback *callback);
    std::unique_ptr<TdmCEFTEsting> m_testing;
};

// Registers the manager's class with the host (InstallBrowser calls it).
BROWSER_EXPORT void RegisterCEFManagerClass();
