// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

// Unload maps: receivers of what an export writes (start and end of one
// unload, of each table and record, every field value, information lines).
// Registered receivers stay until the program ends; while a current map is
// set it alone receives the events. Main thread only.

COM_INTERFACE(IUnloadMap, IUnknown, "{0C3ECF1D-089B-4D8F-8CF1-35E485BDE7AB}");
struct IUnloadMap : IUnknown
{
    virtual HRESULT StartUnload(const QString &name, int param) = 0;
    virtual HRESULT EndUnload(const QString &name, int param) = 0;
    virtual HRESULT SetField(const QString &table, const QString &field, QVariant &value) = 0;
    virtual HRESULT StartTable(const QString &name) = 0;
    virtual HRESULT EndTable(const QString &name) = 0;
    virtual HRESULT StartRecord(const QString &name) = 0;
    virtual HRESULT EndRecord(const QString &name) = 0;
    virtual HRESULT SetInfo(const QString &text) = 0;
};

// A receiver that hands each event to an assignable routine and answers S_OK
// whether or not one is assigned. Descendants override the operations.
class SERVICES_EXPORT TZRNUnloadMap : public TInterfacedObject<IUnloadMap>
{
public:
    using TUnloadEvent = std::function<void(const QString &name, int param)>;
    using TFieldEvent = std::function<void(const QString &table, const QString &field, QVariant &value)>;
    using TNameEvent = std::function<void(const QString &name)>;

    TZRNUnloadMap(TFieldEvent onSetField = {}, TNameEvent onStartRecord = {}, TNameEvent onEndRecord = {},
                  TNameEvent onStartTable = {}, TNameEvent onEndTable = {}, TUnloadEvent onStartUnload = {},
                  TUnloadEvent onEndUnload = {}, TNameEvent onSetInfo = {});

    HRESULT StartUnload(const QString &name, int param) override;
    HRESULT EndUnload(const QString &name, int param) override;
    HRESULT SetField(const QString &table, const QString &field, QVariant &value) override;
    HRESULT StartTable(const QString &name) override;
    HRESULT EndTable(const QString &name) override;
    HRESULT StartRecord(const QString &name) override;
    HRESULT EndRecord(const QString &name) override;
    HRESULT SetInfo(const QString &text) override;

private:
    TFieldEvent m_onSetField;
    TNameEvent m_onStartRecord;
    TNameEvent m_onEndRecord;
    TNameEvent m_onStartTable;
    TNameEvent m_onEndTable;
    TUnloadEvent m_onStartUnload;
    TUnloadEvent m_onEndUnload;
    TNameEvent m_onSetInfo;
};

// Appends the map to the program-wide list (a reference is kept).
SERVICES_EXPORT void RegisterUnloadMap(IUnloadMap *map);
// The registered receivers in registration order (copies of the references).
SERVICES_EXPORT QList<ComPtr<IUnloadMap>> UnloadMapList();

SERVICES_EXPORT ComPtr<IUnloadMap> CurrentUnloadMap();
// Whether anything receives the notifications: a current map or a registered one.
SERVICES_EXPORT bool UnloadHasReceivers();
SERVICES_EXPORT void SetCurrentUnloadMap(IUnloadMap *map);
// Drops every registered map and the current one (end of the program, tests).
SERVICES_EXPORT void ResetUnloadMaps();

// Makes a map current for one export and puts the previous one back when the
// export ends, also on failure.
class SERVICES_EXPORT TCurrentUnloadMapScope
{
public:
    explicit TCurrentUnloadMapScope(IUnloadMap *map);
    ~TCurrentUnloadMapScope();
    TCurrentUnloadMapScope(const TCurrentUnloadMapScope &) = delete;
    TCurrentUnloadMapScope &operator=(const TCurrentUnloadMapScope &) = delete;

private:
    ComPtr<IUnloadMap> m_previous;
};

// The notifications the exporters send. With a current map only it is told.
// UnloadStart: false as soon as a receiver answers E_FAIL (the rest are not
// told), true otherwise and with no receiver; with a current map false when
// it answers E_FAIL, so that a script can stop the export.
SERVICES_EXPORT bool UnloadStart(const QString &name, int param);
// UnloadEnd: true when at least one receiver (or the current map) answers S_OK.
SERVICES_EXPORT bool UnloadEnd(const QString &name, int param);
SERVICES_EXPORT void UnloadSetField(const QString &table, const QString &field, const QVariant &value);
SERVICES_EXPORT void UnloadStartTable(const QString &name);
SERVICES_EXPORT void UnloadEndTable(const QString &name);
SERVICES_EXPORT void UnloadStartRecord(const QString &name);
SERVICES_EXPORT void UnloadEndRecord(const QString &name);
SERVICES_EXPORT void UnloadSetInfo(const QString &text);
