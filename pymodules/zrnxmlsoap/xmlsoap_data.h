// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "pymodules/zrnxmlsoap/pyexchange_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TcdsTable;
class TZRNAlias;
struct IZRNServer;

// The client tables of one extension module on the database "Велокс", read
// from the layouts in resources/schema/exchange.json (the module's name in the
// file's "module" entries), made in the order given.
PYEXCHANGE_EXPORT QList<TcdsTable *> CreateExchangeTables(QObject *owner, const QString &module,
                                                          const QStringList &tables, TZRNAlias *alias);
// The same from the layouts of another schema file among the resources
// (":/pyexchange/<file>"), read once per file.
PYEXCHANGE_EXPORT QList<TcdsTable *> CreateModuleSchemaTables(QObject *owner, const QString &schemaFile,
                                                              const QString &module,
                                                              const QStringList &tables, TZRNAlias *alias);

namespace xmlsoap_data {

// The tables of the electronic exchange: the alias velox_conn and twelve
// client tables, registered in the host's table list under "Велокс" (in the
// order of Tables()) when the module is bound, so that the scripts and the
// program's windows open them by name. The module never opens them; it closes
// them on the scripts' "closetables" and on STOPPROCESSING. Main thread.
class PYEXCHANGE_EXPORT Tdm : public Tzrndm
{
    Q_OBJECT

public:
    // Without a server the tables are made but not registered.
    explicit Tdm(IZRNServer *server, QObject *owner = nullptr);
    ~Tdm() override;

    TZRNAlias *velox_conn = nullptr;
    TcdsTable *eds_envelope = nullptr;
    TcdsTable *EDS = nullptr;
    TcdsTable *EDS_IDS = nullptr;
    TcdsTable *EDS_DOCS = nullptr;
    TcdsTable *eds_relay = nullptr;
    TcdsTable *eds_relay_address = nullptr;
    TcdsTable *eds_relay_dtinfo = nullptr;
    TcdsTable *eds_profiles = nullptr;
    TcdsTable *eds_incoming = nullptr;
    TcdsTable *eds_outgoing = nullptr;
    TcdsTable *compid = nullptr;
    TcdsTable *eds_queue = nullptr;

    // The twelve tables in registration order.
    const QList<TcdsTable *> &Tables() const { return m_tables; }
    bool Registered() const { return m_registered; }

    // The tables' handler of the scripts' events: closes every table when the
    // event is "closetables"; true in every case.
    bool CloseTablesOn(const QString &eventName);
    void StopServer() override;

private:
    QList<TcdsTable *> m_tables;
    bool m_registered = false;
};

} // namespace xmlsoap_data
