// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The module's data module and profile manager on a test workplace (SQLite,
// or the run's PostgreSQL server), with the name question answered from a list.

#include "data/client/cdsquery.h"
#include "declaration/tests/dm_fixture.h"
#include "modules/zrnxlimport/fmxlimport.h"
#include "modules/zrnxlimport/xlimport.h"
#include "modules/zrnxlimport/xlprofiles.h"

#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <functional>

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

// Runs `work` on the import window once it has read the caller's sheet: call
// before the import that opens the window.
inline void WhenXLImportReady(const std::function<void(TfmXLImport *)> &work)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [work, timer, tries] {
        TfmXLImport *window = CurrentXLImportWindow();
        if ((!window || window->IsBusy() || !window->isVisible()) && ++*tries < 400)
            return;
        timer->stop();
        timer->deleteLater();
        if (!window) {
            ADD_FAILURE() << "no import window";
            return;
        }
        work(window);
    });
    timer->start();
}
