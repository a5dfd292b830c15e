// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/zrn_unloadmap.h"

#include "services/python/pybridge.h"

namespace {

// Passes the events of an export on to receivers held in one process-wide state: a list of
// registered maps and an optional current map that displaces the list. The notifying functions
// start Python first and read the state after that, so maps that scripts register are already
// counted. UnloadStart and UnloadEnd turn the receivers' answers into a bool; the other
// notifications drop the HRESULT.
struct TUnloadMapState
{
    QList<ComPtr<IUnloadMap>> registered;
    ComPtr<IUnloadMap> current;
};

TUnloadMapState &unloadMapState()
{
    static TUnloadMapState state;
    return state;
}

// The receivers of one notification: the current map alone, or every registered one.
QList<ComPtr<IUnloadMap>> unloadReceivers()
{
    StartPythonOnDemand(); // the scripts register their maps as they start
    const TUnloadMapState &s = unloadMapState();
    if (s.current)
        return {s.current};
    // The returned list holds its own references, so a caller's loop survives a registration or
    // reset made by a receiver.
    return s.registered;
}

// Called for every field of every record: no list is made for the current
// map; the registered ones are walked on a shared copy (a receiver may
// register another while it is called).
template <typename Call> void notifyAllUnloadMaps(Call &&call)
{
    StartPythonOnDemand();
    const TUnloadMapState &s = unloadMapState();
    if (s.current) {
        const ComPtr<IUnloadMap> current = s.current; // alive through the call
        call(current.get());
        return;
    }
    // A map registered during the walk is first told of the next event.
    const QList<ComPtr<IUnloadMap>> maps = s.registered;
    for (const ComPtr<IUnloadMap> &map : maps)
        call(map.get());
}

// Whether or not a handler is assigned, the event is accepted.
template <typename Handler, typename... Args>
HRESULT callUnloadHandler(const Handler &handler, Args &&...args)
{
    // Calling an empty std::function would throw, hence the test.
    if (handler)
        handler(std::forward<Args>(args)...);
    // E_FAIL never comes from here, so stopping an export takes a descendant that overrides
    // StartUnload.
    return S_OK;
}

} // namespace

// Four handlers of one type stand in a row (record start and end, table start and end), so swapped
// arguments still compile.
TZRNUnloadMap::TZRNUnloadMap(TFieldEvent onSetField, TNameEvent onStartRecord, TNameEvent onEndRecord,
                             TNameEvent onStartTable, TNameEvent onEndTable, TUnloadEvent onStartUnload,
                             TUnloadEvent onEndUnload, TNameEvent onSetInfo)
    : m_onSetField(std::move(onSetField)), m_onStartRecord(std::move(onStartRecord)),
      m_onEndRecord(std::move(onEndRecord)), m_onStartTable(std::move(onStartTable)),
      m_onEndTable(std::move(onEndTable)), m_onStartUnload(std::move(onStartUnload)),
      m_onEndUnload(std::move(onEndUnload)), m_onSetInfo(std::move(onSetInfo))
{}

HRESULT TZRNUnloadMap::StartUnload(const QString &name, int param)
{
    return callUnloadHandler(m_onStartUnload, name, param);
}

HRESULT TZRNUnloadMap::EndUnload(const QString &name, int param)
{
    return callUnloadHandler(m_onEndUnload, name, param);
}

HRESULT TZRNUnloadMap::SetField(const QString &table, const QString &field, QVariant &value)
{
    // The handler gets the caller's variant by reference and may rewrite it.
    return callUnloadHandler(m_onSetField, table, field, value);
}

HRESULT TZRNUnloadMap::StartTable(const QString &name)
{
    return callUnloadHandler(m_onStartTable, name);
}

HRESULT TZRNUnloadMap::EndTable(const QString &name)
{
    return callUnloadHandler(m_onEndTable, name);
}

HRESULT TZRNUnloadMap::StartRecord(const QString &name)
{
    return callUnloadHandler(m_onStartRecord, name);
}

HRESULT TZRNUnloadMap::EndRecord(const QString &name)
{
    return callUnloadHandler(m_onEndRecord, name);
}

HRESULT TZRNUnloadMap::SetInfo(const QString &text)
{
    return callUnloadHandler(m_onSetInfo, text);
}

void RegisterUnloadMap(IUnloadMap *map)
{
    // Null is ignored, but duplicates are not: a map registered twice gets each event twice.
    if (map)
        unloadMapState().registered.append(ComPtr<IUnloadMap>(map));
}

QList<ComPtr<IUnloadMap>> UnloadMapList()
{
    StartPythonOnDemand();
    return unloadMapState().registered;
}

ComPtr<IUnloadMap> CurrentUnloadMap()
{
    // Does not start Python, unlike UnloadMapList.
    return unloadMapState().current;
}

bool UnloadHasReceivers()
{
    StartPythonOnDemand();
    const TUnloadMapState &s = unloadMapState();
    return s.current || !s.registered.isEmpty();
}

void SetCurrentUnloadMap(IUnloadMap *map)
{
    // Null clears the current map, and events reach the registered ones again.
    unloadMapState().current = ComPtr<IUnloadMap>(map);
}

void ResetUnloadMaps()
{
    unloadMapState().registered.clear();
    unloadMapState().current = nullptr;
}

// The previous map is saved before the body replaces it. Nested scopes must end in reverse order
// for each to restore the right one.
TCurrentUnloadMapScope::TCurrentUnloadMapScope(IUnloadMap *map) : m_previous(CurrentUnloadMap())
{
    SetCurrentUnloadMap(map);
}

TCurrentUnloadMapScope::~TCurrentUnloadMapScope()
{
    SetCurrentUnloadMap(m_previous.get());
}

bool UnloadStart(const QString &name, int param)
{
    // Only E_FAIL refuses; other failure codes pass. If the second of three maps refuses, the
    // first has already been told of the start and gets no EndUnload from here.
    for (const ComPtr<IUnloadMap> &map : unloadReceivers())
        if (map->StartUnload(name, param) == E_FAIL)
            return false;
    return true;
}

bool UnloadEnd(const QString &name, int param)
{
    // No early exit: each receiver hears of the end even after one accepts. Without receivers the
    // answer is false, whereas UnloadStart gives true.
    bool anyAccepted = false;
    for (const ComPtr<IUnloadMap> &map : unloadReceivers())
        if (map->EndUnload(name, param) == S_OK)
            anyAccepted = true;
    return anyAccepted;
}

void UnloadSetField(const QString &table, const QString &field, const QVariant &value)
{
    // A receiver's change ends with its call; neither the next map nor the exporter sees it.
    notifyAllUnloadMaps([&](IUnloadMap *map) {
        QVariant copy = value; // each receiver may change its own copy
        map->SetField(table, field, copy);
    });
}

void UnloadStartTable(const QString &name)
{
    notifyAllUnloadMaps([&](IUnloadMap *map) { map->StartTable(name); });
}

void UnloadEndTable(const QString &name)
{
    notifyAllUnloadMaps([&](IUnloadMap *map) { map->EndTable(name); });
}

void UnloadStartRecord(const QString &name)
{
    notifyAllUnloadMaps([&](IUnloadMap *map) { map->StartRecord(name); });
}

void UnloadEndRecord(const QString &name)
{
    notifyAllUnloadMaps([&](IUnloadMap *map) { map->EndRecord(name); });
}

void UnloadSetInfo(const QString &text)
{
    notifyAllUnloadMaps([&](IUnloadMap *map) { map->SetInfo(text); });
}
