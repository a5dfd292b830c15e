// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/datasource.h"

#include "platform/db/dataset.h"

#include <algorithm>

// Connects a data set to the links that display or edit its data. State changes and data events
// enter through TDataSource::Notify and fan out to the registered TDataLinks before the source's
// own handlers run. Each link reduces the source's state to two flags, active and editing, and
// calls a hook when one flips. Source and link point at each other, so attaching, detaching and
// destroying either side must update both.
TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->DetachSource(this);
    m_dataSet = nullptr;
    // Walks a copy, so a hook that alters m_links cannot invalidate the iteration. Clearing the
    // back pointer first makes UpdateState see an inactive link and keeps the link's destructor
    // away from this dead source.
    for (TDataLink *link : std::vector<TDataLink *>(m_links)) {
        link->m_dataSource = nullptr;
        link->UpdateState();
    }
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->DetachSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->AttachSource(this);
    NotifyState();
}

void TDataSource::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    NotifyState();
}

TDataSetState TDataSource::State() const
{
    // A disabled source reports dsInactive even while its data set is open, which also blocks Edit
    // and the data events in Notify.
    return m_dataSet && m_enabled ? m_dataSet->State() : dsInactive;
}

void TDataSource::Edit()
{
    if (m_autoEdit && m_dataSet && State() == dsBrowse)
        m_dataSet->Edit();
}

void TDataSource::NotifyState()
{
    for (std::size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->UpdateState();
    const TDataSetState s = State();
    // Swapping one data set in dsBrowse for another leaves the state equal, so OnStateChange stays
    // silent.
    if (s != m_lastState) {
        m_lastState = s;
        if (OnStateChange)
            OnStateChange(this);
    }
}

void TDataSource::Notify(TDataEvent event, qintptr info)
{
    // Handled ahead of the inactive check, because links must still hear that the data set has
    // closed.
    if (event == TDataEvent::UpdateState) {
        NotifyState();
        return;
    }
    if (State() == dsInactive)
        return;
    for (std::size_t i = 0; i < m_links.size(); ++i)
        m_links[i]->DataEvent(event, info);
    switch (event) {
    case TDataEvent::FieldChange:
        if (OnDataChange)
            OnDataChange(this, reinterpret_cast<TField *>(info));
        break;
    case TDataEvent::RecordChange:
    case TDataEvent::DataSetChange:
    case TDataEvent::DataSetScroll:
    case TDataEvent::LayoutChange:
        // A null field means the change is not tied to one field.
        if (OnDataChange)
            OnDataChange(this, nullptr);
        break;
    case TDataEvent::UpdateRecord:
        if (OnUpdateData)
            OnUpdateData(this);
        break;
    default:
        break;
    }
}

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    if (m_dataSource)
        m_dataSource->m_links.erase(
            std::remove(m_dataSource->m_links.begin(), m_dataSource->m_links.end(), this),
            m_dataSource->m_links.end());
}

void TDataLink::SetDataSource(TDataSource *source)
{
    if (source == m_dataSource)
        return;
    if (m_dataSource)
        m_dataSource->m_links.erase(
            std::remove(m_dataSource->m_links.begin(), m_dataSource->m_links.end(), this),
            m_dataSource->m_links.end());
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->m_links.push_back(this);
    UpdateState();
}

TDataSet *TDataLink::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

bool TDataLink::Edit()
{
    if (m_readOnly || !m_dataSource || !m_dataSource->DataSet())
        return false;
    if (!m_editing)
        m_dataSource->Edit();
    // Only UpdateState sets m_editing, so this is true only if the state change reached the link
    // before Edit returned.
    return m_editing;
}

void TDataLink::UpdateState()
{
    const bool active = m_dataSource && m_dataSource->State() != dsInactive;
    if (active != m_active) {
        // Stored before the hook runs, so the hook reads the new value. When an editing link
        // closes, ActiveChanged comes first, with m_editing still true.
        m_active = active;
        ActiveChanged();
    }
    const bool editing = active && IsEditState(m_dataSource->State()) && !m_readOnly;
    if (editing != m_editing) {
        m_editing = editing;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, qintptr info)
{
    switch (event) {
    case TDataEvent::FieldChange:
        RecordChanged(reinterpret_cast<TField *>(info));
        break;
    case TDataEvent::RecordChange:
        RecordChanged(nullptr);
        break;
    case TDataEvent::DataSetChange:
        DataSetChanged();
        break;
    case TDataEvent::DataSetScroll:
        // Here info carries a plain number, whereas for FieldChange it carries a TField pointer.
        DataSetScrolled(static_cast<int>(info));
        break;
    case TDataEvent::LayoutChange:
        LayoutChanged();
        break;
    case TDataEvent::UpdateRecord:
        UpdateData();
        break;
    case TDataEvent::CheckBrowseMode:
        CheckBrowseMode();
        break;
    case TDataEvent::UpdateState:
        UpdateState();
        break;
    }
}
