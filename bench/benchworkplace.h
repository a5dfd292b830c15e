// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workplace of a benchmark's own, as the program makes it at its start: the
// user folders point into a temporary folder while it lives, the program
// settings the numbering reads are set (and put back), the data server runs
// the database manager and the drivers, and the declaration data module is
// registered with its databases updated.

#include "bench/benchapp.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

#include <functional>
#include <memory>

class TBenchDmWorkplace
{
    TBenchUserFolders m_dir; // first made, last gone

public:
    TBenchDmWorkplace()
    {
        m_settings = ProgramSettings();
        SetListValue(ProgramSettings(), QStringLiteral("ДекларантРабочееМесто"), QStringLiteral("01"));
        SetListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост"),
                     QStringLiteral("10702030"));
        config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        server = MakeCom<zrn_server::TAppServer>(config.get(), m_dir.filePath(QStringLiteral("modules")),
                                                 false, false);
        ComPtr<IZRNModule> module;
        server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(server.get());
        dm = std::make_unique<Tdm>();
        dm->RegisterDatabases(static_cast<IZRNServer *>(server.get()));
        Supports(static_cast<IZRNServer *>(server.get()), manager);
        manager->Update(QString(), ufUpdate, nullptr);
        server->FireEvent(QStringLiteral("CREATETABLES"));
    }
    ~TBenchDmWorkplace()
    {
        dm->OnCloseTables();
        server->StopServer();
        manager = nullptr;
        server = nullptr;
        dm.reset();
        config = nullptr;
        ProgramSettings() = m_settings;
    }
    TBenchDmWorkplace(const TBenchDmWorkplace &) = delete;
    TBenchDmWorkplace &operator=(const TBenchDmWorkplace &) = delete;

    // A file of the workplace's temporary folder.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The current declaration `nd` with its decl_reg row and `goods` goods
    // items (ND and G32 set, then `item`'s values), posted in one batch
    // without the field rules.
    void MakeDeclaration(const QString &nd, const QVariantMap &decl, int goods,
                         const std::function<QVariantMap(int g32)> &item)
    {
        const auto append = [](TcdsTable *t, const QVariantMap &values) {
            t->Append();
            for (auto it = values.begin(); it != values.end(); ++it)
                t->FieldByName(it.key())->SetAsVariant(it.value());
            t->Post();
        };
        dm->Decl->Open();
        dm->PushChangeLock(true);
        QVariantMap header = decl;
        header.insert(QStringLiteral("ND"), nd);
        append(dm->Decl, header);
        append(dm->decl_reg, {{QStringLiteral("ND"), nd}});
        dm->Doblist->DisableControls();
        dm->Doblist->BeginBatchPost();
        for (int g = 1; g <= goods; ++g) {
            QVariantMap values = item(g);
            values.insert(QStringLiteral("ND"), nd);
            values.insert(QStringLiteral("G32"), g);
            append(dm->Doblist, values);
        }
        dm->Doblist->EndBatchPost();
        dm->Doblist->EnableControls();
        dm->PopChangeLock();
        dm->LocateDecl(nd);
    }

    ComPtr<IZRNConfig> config;
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IDBManager2> manager;
    std::unique_ptr<Tdm> dm;

private:
    QStringList m_settings;
};
