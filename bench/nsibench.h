// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reference-data module registered with a data server as the program
// registers it, over the shipped reference database.
#include "bench/benchapp.h"
#include "data/drivers/drivermodules.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

// Brings the reference-data module up in its constructor in a fixed order: configuration, server,
// database manager and driver modules, the module's tables, and then the CREATETABLES event. Last
// it reads the database path from the configuration, for callers that open the same file
// themselves. The destructor closes the tables and stops the server while every pointer is still
// held, and only then lets them go.
class TNsiBench
{
public:
    TNsiBench()
    {
        config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        server = MakeCom<zrn_server::TAppServer>(config.get(), m_dir.filePath(QStringLiteral("modules")),
                                                 false, false);
        ComPtr<IZRNModule> module;
        server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(server.get());
        dm = std::make_unique<Tdm_nsi>();
        dm_nsi = dm.get();
        dm->RegisterTables(static_cast<IZRNServer *>(server.get()));
        Supports(static_cast<IZRNServer *>(server.get()), manager);
        // no structure update: the shipped file is complete and read-only
        server->FireEvent(QStringLiteral("CREATETABLES"));
        file = config->ReadString(QStringLiteral("Databases\\Справочники"), QStringLiteral("sqlite.file"),
                                  QString());
    }
    ~TNsiBench()
    {
        dm->CloseTables();
        server->StopServer();
        manager = nullptr;
        server = nullptr;
        dm.reset();
        config = nullptr;
    }

    // Declared first, so the folders exist before the configuration is made and are destroyed
    // after all the other members.
    TBenchUserFolders m_dir;
    ComPtr<IZRNConfig> config;
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IDBManager2> manager;
    std::unique_ptr<Tdm_nsi> dm;
    QString file;
};
