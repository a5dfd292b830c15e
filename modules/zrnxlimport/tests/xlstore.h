// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The module's data module and profile manager on a test workplace (SQLite,
// or the run's PostgreSQL server), with the name question answered from a list.

#include "data/client/cdsquery.h"
#include "declaration/tests/dm_fixture.h"
#include "modules/zrnxlimport/xlimport.h"
#include "modules/zrnxlimport/xlprofiles.h"

#include <QtCore/QStringList>

#include <memory>

struct TXlStore
{
    explicit TXlStore(const std::function<void(IZRNConfig *)> &configure = {})
        : w(std::make_unique<TDmWorkplace>(configure)), names(XLSProfileNameQuery())
    {
        dm = std::make_unique<Tdmxlimport>();
        dm->RegisterTables(static_cast<IZRNServer *>(w->server.get()));
        EXPECT_EQ(w->manager->Update(QString(), ufUpdate, nullptr), S_OK);
        w->server->FireEvent(QStringLiteral("CREATETABLES"));
        Tdmxlimport *d = dm.get();
        manager = MakeCom<TZRNXLSProfileManager>([d](const QString &sql) { return d->Query(sql); });
    }
    ~TXlStore()
    {
        XLSProfileNameQuery() = names;
        manager.reset();
        dm.reset();
        w.reset();
    }
    // The names the next questions are answered with; then they are cancelled.
    void answerNames(QStringList list)
    {
        XLSProfileNameQuery() = [this, list](QString &name) mutable {
            ++asked;
            if (list.isEmpty())
                return false;
            name = list.takeFirst();
            return true;
        };
    }

    std::unique_ptr<TDmWorkplace> w;
    std::unique_ptr<Tdmxlimport> dm;
    ComPtr<TZRNXLSProfileManager> manager;
    TXLSProfileNameQuery names;
    int asked = 0;
};
