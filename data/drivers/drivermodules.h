// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"
#include "platform/com/unknwn.h"

#include <QtCore/QList>
#include <QtCore/QPair>

// The driver module objects (one per storage kind: a host module that
// creates its driver data module through the server and answers IDBDriver2
// for it) and the class factories of the data library's COM classes.
inline constexpr GUID CLSID_SqliteDriver = MakeGUID("{62048B58-60D3-49D0-85FD-5553E702E3FD}");
inline constexpr GUID CLSID_EncryptSqliteDriver = MakeGUID("{5196EE3D-8CBA-47C6-82F6-A1F763745224}");
inline constexpr GUID CLSID_PGDriver = MakeGUID("{E30881D5-54CD-449E-B9F0-1C5CA66B94DE}");

// Every class factory of the data library (driver modules and their data
// modules), for the host to register as its own classes. A data module
// created through one gets the server's configuration, follows
// "INTERNALCLOSETABLES", and hands its server id to the registered aliases of
// each database it opens.
DATA_EXPORT QList<QPair<GUID, ComPtr<IClassFactory>>> DataClassFactories();
