// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "platform/com/comptr.h"
#include "reference/reference_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TZRNAlias;
class TcdsTable;

// The base of the data modules of other subsystems that bring their own
// aliases and tables: RegisterWithServer binds them to the running host and,
// only when that succeeds, the module follows CREATETABLES (the tables take
// their providers), OPENTABLES (OpenTables: the descendant opens what it
// needs) and CLOSETABLES (every listed table closes). Components tagged
// PrivateComponentTag stay out of the lists. Main thread.
class REFERENCE_EXPORT TZRNCustomDataModule : public Tzrndm
{
    Q_OBJECT

public:
    explicit TZRNCustomDataModule(QObject *owner = nullptr);
    ~TZRNCustomDataModule() override;

    // False, with nothing bound or subscribed, when the server offers no
    // IZRNServer2 or no alias list; otherwise the aliases are registered
    // and bound to the database manager, the tables registered with the
    // table list (when offered), and the events subscribed.
    bool RegisterWithServer(IUnknown *server);
    bool Registered() const { return m_registered; }
    IUnknown *Server() const { return m_server.get(); }

    // (Databasename, alias) and (Fullname, table) as they were registered.
    const QList<QPair<QString, TZRNAlias *>> &AliasList() const { return m_aliases; }
    const QList<QPair<QString, TcdsTable *>> &TableList() const { return m_tables; }

    // Handlers of CREATETABLES, OPENTABLES and CLOSETABLES, in this order.
    void CreateTables() override;
    virtual void OpenTables();
    void CloseTables() override;

protected:
    void SubscribeEvents() override;

private:
    ComPtr<IUnknown> m_server;
    QList<QPair<QString, TZRNAlias *>> m_aliases;
    QList<QPair<QString, TcdsTable *>> m_tables;
    bool m_registered = false;
};

// The favourite marks of one table at this workplace, kept in the table
// "preferido" of the database "Данные" (PLACE, TBLNAME, RECID, GUID): a row
// per marked key. OPENTABLES reads the marks of this place and of the table
// GetTableName names. Main thread.
class REFERENCE_EXPORT TPrefDataModule : public TZRNCustomDataModule
{
    Q_OBJECT

public:
    explicit TPrefDataModule(QObject *owner = nullptr);

    TZRNAlias *data_conn = nullptr;
    TcdsTable *preferido = nullptr;

    // The table whose marks the module keeps; the base keeps none (empty).
    virtual QString GetTableName();
    // The workplace number of the host, "XX" when the host has none.
    QString PlaceCode() const { return m_placeCode; }

    void OpenTables() override;
    // On: a row for the key unless there is one; off: the key's row goes.
    void SetFavourite(const QString &key, bool on);
    bool IsFavourite(const QString &key);

private:
    bool locateKey(const QString &key);

    QString m_placeCode;
};
