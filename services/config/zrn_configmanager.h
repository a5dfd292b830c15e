// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_configstamp.h"
#include "services/config/zrn_configintf.h"
#include "services/services_global.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <vector>

// A page a module registered for the settings dialog.
struct TPageInfo
{
    QString Name;
    ComPtr<IUnknown> Provider;
    int Order = 0;
};

// A section of the settings dialog with its button picture and its pages,
// kept sorted by order number.
struct TSectionInfo
{
    QString Name;
    ComPtr<IUnknown> Image;
    std::vector<std::unique_ptr<TPageInfo>> Pages;
};

// Replaces the shower of the program settings dialog (by default the modal
// TfmSystem over the active window): caption, index as
// IZRNSettingsDialog::ShowSettings takes them, and the manager's pages.
// Returns the previous one.
using TSettingsDialogRunner = std::function<void(const QString &caption, int index, IZRNConfigPages *pages)>;
SERVICES_EXPORT TSettingsDialogRunner SetSettingsDialogRunner(TSettingsDialogRunner runner);

// The host's configuration service: named settings in the registry under a
// root key (the settings profile's key, under HKEY_CURRENT_USER), the section
// "Настройки\Прочие" served from the program settings list, and the sections
// and pages modules add to the settings dialog. The main window makes one and
// hands its IZRNConfig to the server. Main thread; no lock.
//
// Texts stay wide in the registry (the store keeps Unicode), and the
// protected setting names ("pg.password" and the others) are stored protected
// in any section.
class SERVICES_EXPORT TZRNConfigManager
    : public TInterfacedObject<IZRNConfigBinding, IZRNConfigPages, IZRNSettingsDialog, IZRNConfig,
                               IZRNConfigStamp>
{
public:
    explicit TZRNConfigManager(const QString &rootKey);
    // Writes a bound strings object back into "Настройки\Прочие" of the registry.
    ~TZRNConfigManager() override;

    QString RootKey() const { return m_rootKey; }

    // IZRNConfigBinding
    HRESULT BindStrings(IZRNStrings *strings) override;
    HRESULT GetBoundStrings(IZRNStrings **strings) override;
    HRESULT LoadBoundStrings() override;

    // IZRNConfigPages
    int GetSectionCount() override;
    HRESULT GetSection(int index, QString *name, IUnknown **image, QString *pages) override;
    HRESULT GetPageProvider(int sectionIndex, int pageIndex, IZRNSettingsPage **page) override;

    // IZRNSettingsDialog
    HRESULT ShowSettings(const QString &sectionCaption, int index) override;

    // IZRNConfig
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override;
    HRESULT WriteString(const QString &section, const QString &ident, const QString &value) override;
    // The texts of several sections (section, then ident and value pairs) in
    // one write of the settings file; secrets are written one by one as
    // WriteString writes them.
    HRESULT WriteSections(const QList<QPair<QString, QList<QPair<QString, QString>>>> &sections);
    HRESULT Save() override;
    HRESULT RegisterSetting(const QString &path, IUnknown *image, IUnknown *page) override;
    QString GetFullKey(const QString &name) override;
    HRESULT EraseSection(const QString &name) override;

    // IZRNConfigStamp: the registry file's stamp (the section served from the
    // program settings list is not covered).
    quint64 GetChangeStamp() override;

private:
    QString keyOf(const QString &section) const;
    TSectionInfo *findSection(const QString &name) const;

    QString m_rootKey;
    std::vector<std::unique_ptr<TSectionInfo>> m_sections;
    ComPtr<IZRNStrings> m_bound;
};
