// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QString>

// A driver that gives a new database all its tables at once from the
// program's structure template of it: a database the structure update made
// from the program's definitions, with nothing written since, kept in
// StructureTemplateFolder() (data/manager/shippeddb.h) under the name of the
// database's file. Copying its pages costs a fraction of making each table;
// the update compares what the copy holds with the definitions and keeps it
// only when it is what they make.
COM_INTERFACE(IDBStructureTemplate, IUnknown, "{9D13F8E7-7741-43E4-B032-F99DC0D78C51}");
struct IDBStructureTemplate : IUnknown
{
    // Copies the template of the open database over it when the database
    // holds nothing yet; S_FALSE when there is no template for it, or the
    // database holds something, is read-only or in a transaction.
    virtual HRESULT CopyStructureTemplate(const QString &database) = 0;
    // Makes the open database new and empty again (a copy that did not fit).
    virtual HRESULT ClearDatabase(const QString &database) = 0;
    // Saves the open database as its template in `folder` (made when missing).
    virtual HRESULT SaveStructureTemplate(const QString &database, const QString &folder) = 0;

protected:
    ~IDBStructureTemplate() = default;
};
