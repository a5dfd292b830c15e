// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QString>

// How the database manager's alias registry holds and addresses a connection
// alias. The interface does not own the alias (its data module does). Header only.
COM_INTERFACE(IZRNAlias, IUnknown, "{C07AE3A4-7BDF-4B41-9CFB-C204C78DD60F}");
struct IZRNAlias : IUnknown
{
    virtual QString GetDatabaseName() = 0;
    virtual HRESULT SetDatabaseName(const QString &name) = 0;
    virtual QString GetReserved() = 0;                     // always empty
    virtual HRESULT SetReserved(const QString &value) = 0; // ignored
    // The driver's class id in braces, upper case; empty when none is set.
    virtual QString GetServerGUID() = 0;
    virtual HRESULT SetServerGUID(const QString &guid) = 0;
    virtual QString GetDriverType() = 0;

protected:
    ~IZRNAlias() = default;
};
