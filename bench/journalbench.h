// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the delivery journals' benchmarks share.
#include "declaration/model/dm.h"
#include "documents/journals/dm_deliverylogs.h"
#include "exchange/goods/goodsinstall.h"
#include "reference/nomenclature/tnvedintf.h"

// The journal module made with the declaration module of the bench's
// workplace, without a nomenclature; undone when it goes.
struct TJournalBenchMaker
{
    TJournalBenchMaker() : m_services(DeliveryLogServices()), m_makers(CompanionModuleMakers().size())
    {
        DeliveryLogServices().Manager = [] { return ComPtr<IZRNTnvedManager3>(); };
        InstallDeliveryLogs();
        InstallGoodsMaintenance();
    }
    ~TJournalBenchMaker()
    {
        CompanionModuleMakers().resize(m_makers);
        DeliveryLogServices() = m_services;
    }
    TJournalBenchMaker(const TJournalBenchMaker &) = delete;
    TJournalBenchMaker &operator=(const TJournalBenchMaker &) = delete;

private:
    TDeliveryLogServices m_services;
    qsizetype m_makers;
};
