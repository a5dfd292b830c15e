// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_dbmanagerintf.h"
#include "framework/jobs/asynccalls_tools.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/services_global.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QTemporaryDir>

#include <memory>

class TTBCustomItem;
class TZRNItemManager;
class TImageList;

// The workplace transfer: the user's local SQLite databases, the program's
// settings key and the user's settings files packed into one ZIP archive, and
// restored from one on another computer.

// Chooses between export and import and the archive: 2 = export to the named
// archive, 3 = import from it, anything else = cancelled.
COM_INTERFACE(IZRNDBTransferDialog, IUnknown, "{B31FC536-E83F-4D48-8AAD-811ACBA061E0}");
struct IZRNDBTransferDialog : IUnknown
{
    virtual int Execute(int reserved, const QString &title, QString *fileName) = 0;
};

inline constexpr GUID CLSID_ZRNTransferManager = MakeGUID("{D9579D01-CBEA-4177-91EF-B95C4054A502}");

// Packs the databases one per step, then the settings key as "Registry.reg"
// and the work folder's "Data3.ini" and "Blanks.ini".
class SERVICES_EXPORT TDBExport : public TBusyJob
{
public:
    // Raises "Не удалось получить список БД" when the server has no database list.
    TDBExport(IUnknown *owner, const QString &archive, IUnknown *server);
    int GetStepCount() override { return int(m_files.size()); }
    const QStringList &DatabaseNames() const { return m_names; }

protected:
    bool Continue() override { return m_current < int(m_files.size()); }
    void Step() override;
    void Finish() override;

private:
    void addFile(const QString &file);

    QString m_archive;
    QStringList m_names;
    QStringList m_files;
    int m_current = 0;
};

// Restores an archive entry by entry: ".db3" entries over the SQLite database
// of that file name, ".ini" entries into the work folder, ".reg" entries into
// the current profile's settings key only. Entries with a folder part are
// never used; everything passes through a private temporary folder.
class SERVICES_EXPORT TDBImport : public TBusyJob
{
public:
    TDBImport(IUnknown *owner, const QString &archive, IUnknown *server);
    int GetStepCount() override { return int(m_entries.size()); }
    const QStringList &Entries() const { return m_entries; }

protected:
    bool Start() override;
    bool Continue() override { return m_current < int(m_entries.size()); }
    void Step() override;
    void Finish() override;
    void Done() override;

private:
    struct TTarget
    {
        QString database;
        QString file;
    };
    void restore(const QString &entry, const QString &target, const QString &database);

    QString m_archive;
    QTemporaryDir m_temp;
    QStringList m_entries;
    QHash<QString, TTarget> m_databases; // lower-case file name -> first SQLite database with it
    bool m_hasPostgres = false;
    ComPtr<IZRNConfig> m_config;
    int m_current = 0;
};

// Run a job with the server's window manager as the indicator's owner; true
// when the job ran (false without a window manager). Job errors raise.
SERVICES_EXPORT bool StartDBExport(IUnknown *server, const QString &archive);
SERVICES_EXPORT bool StartDBImport(IUnknown *server, const QString &archive);
// Asks the server's transfer dialog what to do and does it.
SERVICES_EXPORT bool RunTransferDialog(IUnknown *server);

// The menu item "Помощь" / "Перенос рабочего места" merged into the main menu.
class SERVICES_EXPORT TdmTransfer : public QObject
{
    Q_OBJECT

public:
    explicit TdmTransfer(IZRNServer *server, QObject *parent = nullptr);
    ~TdmTransfer() override;

    TTBCustomItem *TransferItem() const { return m_miTransfer; }
    void miTransferClick();

private:
    ComPtr<IZRNServer> m_server;
    TTBCustomItem *m_menu = nullptr;
    TTBCustomItem *m_miTransfer = nullptr;
    TImageList *m_images = nullptr;
    std::unique_ptr<TZRNItemManager> m_itemManager;
};

// "Перенос БД": creates the menu item on connect and offers the transfer
// dialog when nobody else does.
class SERVICES_EXPORT TZRNTransferManager : public TZRNModule
{
public:
    ~TZRNTransferManager() override;
    void Initialize() override;
    TdmTransfer *DataModule() const { return m_dm.get(); }

protected:
    HRESULT DoConnect() override;

private:
    std::unique_ptr<TdmTransfer> m_dm;
};

// The dialog behind IZRNDBTransferDialog: export or import, and the archive.
class SERVICES_EXPORT TDBTransferDialog : public TInterfacedObject<IZRNDBTransferDialog>
{
public:
    int Execute(int reserved, const QString &title, QString *fileName) override;
};

// Registers "TZRNTransferManager" among the host's internal classes.
SERVICES_EXPORT void RegisterTransferModuleClass();
