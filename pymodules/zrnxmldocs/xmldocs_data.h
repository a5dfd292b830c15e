// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "pymodules/pymodules_global.h"

#include <QtCore/QList>

class TcdsTable;
class TZRNAlias;
struct IZRNServer;

namespace xmldocs_data {

// The tables of the XML document base on the database "Велокс" (the alias
// velox_conn and six client tables, their layouts in resources/schema/velox.json),
// registered with the host's database manager when zrnxmldocs is imported; the
// manager creates them when missing and the scripts work with them. Nothing
// here reads or writes them. Main thread.
class XMLDOCS_EXPORT Tdm : public Tzrndm
{
    Q_OBJECT

public:
    // With a server: makes sure the database manager exists, then registers
    // the alias and the tables (in the order below) and follows STOPSERVER.
    // Without one nothing is registered or subscribed.
    explicit Tdm(IZRNServer *server, QObject *owner = nullptr);
    ~Tdm() override;

    TZRNAlias *velox_conn = nullptr;
    TcdsTable *xmlbase = nullptr; // table xmlbase2
    TcdsTable *labels = nullptr;
    TcdsTable *labeldocs = nullptr;
    TcdsTable *decl_archid = nullptr;
    TcdsTable *xfrase = nullptr;
    TcdsTable *xfrasecfg = nullptr;

    // The six tables in registration order.
    QList<TcdsTable *> Tables() const { return {xmlbase, labels, labeldocs, decl_archid, xfrase, xfrasecfg}; }
    bool Registered() const { return m_registered; }

    void StopServer() override;

private:
    bool m_registered = false;
};

} // namespace xmldocs_data
