// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/modulekit/zrnmodule.h"

inline constexpr GUID CLSID_BDEDriver = MakeGUID("{F278CB86-FBE7-49C4-9FCB-E6A28910F10F}");

// The module object of the BDE driver ("ZRNBDEDriver"): on connection it
// creates the driver's data module through the server and answers
// IDBDriver2 with it; "STOPSERVER" lets both interfaces go. Registered as a
// class of the data library (DataClassFactories). Main thread.
class TZRNBDEDriver final : public TZRNModule
{
public:
    void Initialize() override;
    ~TZRNBDEDriver() override;

protected:
    HRESULT DoConnect() override;
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    void StopServer(TZRNEvent &event);

    ComPtr<IDBManager2> m_manager;
    ComPtr<IDBDriver2> m_driver;
    ComPtr<TZRNEvent> m_stopServer;
};
