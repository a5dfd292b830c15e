// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// The provider server: how a client dataset fetches its records and applies
// its changes. Every call names a provider; packets travel as QVariant
// holding the bytes of a data packet (datapacket.h). A failed call answers a
// failure code and leaves its text for SafeCallCheck (safecall.h).
//
// AS_GetRecords: count -1 all records, 0 the structure only, n at most n more
// (the provider keeps its place between calls until grReset); params is the
// packed parameter list (TParams::Pack), null values mean "unrestricted".
//
// AS_ApplyUpdates: the delta is a packet with row status. The result is a
// QVariantList with one item per delta row that was handled. A failed row is
// a QVariantMap:
//   "row"    the row's number in the delta,
//   "error"  the provider's message,
//   "code"   the error's code, when it has one.
// A row applied is its number (int) alone, or, when the server set values
// (an auto-increment key), a QVariantList of the number followed by field
// name and value pairs; the map form {"row", "values"} is read as well.
// Rows that are not listed were not applied (the provider gave up after
// more than maxErrors failures, or rolled back); -1 means no limit.

inline constexpr int grMetaData = 1;
inline constexpr int grReset = 2;

COM_INTERFACE(IAppServer, IUnknown, "{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}");
struct IAppServer : IUnknown
{
    virtual HRESULT AS_ApplyUpdates(const QString &providerName, const QVariant &delta, int maxErrors,
                                    int *errorCount, QVariant *ownerData, QVariant *result) = 0;
    virtual HRESULT AS_GetRecords(const QString &providerName, int count, int *recsOut, int options,
                                  const QString &commandText, QVariant *params, QVariant *ownerData,
                                  QVariant *result) = 0;
    virtual HRESULT AS_DataRequest(const QString &providerName, const QVariant &data, QVariant *result) = 0;
    virtual HRESULT AS_GetProviderNames(QVariant *result) = 0;
    virtual HRESULT AS_GetParams(const QString &providerName, QVariant *ownerData, QVariant *result) = 0;
    virtual HRESULT AS_RowRequest(const QString &providerName, const QVariant &row, int requestType,
                                  QVariant *ownerData, QVariant *result) = 0;
    virtual HRESULT AS_Execute(const QString &providerName, const QString &commandText, QVariant *params,
                               QVariant *ownerData) = 0;

protected:
    ~IAppServer() = default;
};
