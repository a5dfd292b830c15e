// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/bdedrv_module.h"

#include "data/drivers/bdedrv.h"

// Holds the BDE data module from connection until the server stops. DoConnect subscribes to the
// stop event first, then asks the server for its interfaces; one that is refused leaves its
// pointer null, and the result is still S_OK. QueryInterfaceMore passes IDBDriver2 requests to the
// data module while m_driver is set, otherwise to the base class. The destructor detaches the
// event because its handler works on this object.
void TZRNBDEDriver::Initialize()
{
    Name = QStringLiteral("Драйвер для работы с BDE.");
    Version = QStringLiteral("2.0");
}

TZRNBDEDriver::~TZRNBDEDriver()
{
    if (m_stopServer)
        m_stopServer->Detach();
}

HRESULT TZRNBDEDriver::DoConnect()
{
    // Subscribed here rather than through the event flags.
    m_stopServer = TZRNEvent::Create(QStringLiteral("STOPSERVER"), &TZRNBDEDriver::StopServer, this);
    Supports(Server, m_manager);
    ComPtr<IZRNServer2> server2;
    if (Supports(Server, server2)) {
        ComPtr<IUnknown> object;
        if (SUCCEEDED(server2->CreateObject(CLSID_BDEDataModule, object.put())))
            Supports(object, m_driver);
    }
    return S_OK;
}

void TZRNBDEDriver::StopServer(TZRNEvent &)
{
    m_driver = nullptr;
    m_manager = nullptr;
}

HRESULT TZRNBDEDriver::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IDBDriver2 && m_driver)
        return m_driver->QueryInterface(iid, object);
    return TZRNModule::QueryInterfaceMore(iid, object);
}

namespace {

const TComObjectRegistration<TZRNBDEDriver> s_bdeDriverRegistration(CLSID_BDEDriver);

} // namespace
