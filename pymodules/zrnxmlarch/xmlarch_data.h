// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "pymodules/zrnxmlsoap/pyexchange_global.h"
#include "pymodules/zrnxmlsoap/pytablesmodule.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>

#include <memory>

class TcdsTable;
class TZRNAlias;

namespace xmlarch_data {

// The tables of the declarant's electronic archives on "Велокс": the alias
// velox_conn and three client tables, registered in the host's table list when
// the module is bound. The scripts' "closetables" (and STOPPROCESSING) closes
// the tables and disconnects the alias; the next use opens them again.
class PYEXCHANGE_EXPORT Tdm : public Tzrndm
{
    Q_OBJECT

public:
    explicit Tdm(IZRNServer *server, QObject *owner = nullptr);
    ~Tdm() override;

    TZRNAlias *velox_conn = nullptr;
    TcdsTable *xmlarch_list = nullptr;
    TcdsTable *xmlarch_messages = nullptr;
    TcdsTable *xmlarch_decl = nullptr;

    QList<TcdsTable *> Tables() const { return {xmlarch_list, xmlarch_messages, xmlarch_decl}; }
    bool Registered() const { return m_registered; }

    // Closes the tables and disconnects the alias when the event is
    // "closetables"; true in every case.
    bool CloseTablesOn(const QString &eventName);
    void StopServer() override;

private:
    bool m_registered = false;
};

} // namespace xmlarch_data

struct PYEXCHANGE_EXPORT TZrnXmlArch : TPyTablesModule<xmlarch_data::Tdm>
{
    static TZrnXmlArch &Instance();
};

// The import of zrnxmlarch (its function table is empty): the tables and
// their events. Never raises.
PYEXCHANGE_EXPORT void InitXmlArchModule(const TPyObject &module);
