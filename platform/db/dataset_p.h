// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dataset.h"
#include "platform/db/datasource.h"

// Points the fields at another row (and state) for a while: calculated
// fields, filters, old values and reads at other records. Internal.
struct TDataSet::TTempRow
{
    TTempRow(TDataSet *ds, std::uint32_t row, TDataSetState state)
        : m_ds(ds), m_savedRow(ds->m_activeRow), m_savedState(ds->m_state)
    {
        ds->m_activeRow = row;
        ds->m_state = state;
    }
    ~TTempRow()
    {
        m_ds->m_activeRow = m_savedRow;
        m_ds->m_state = m_savedState;
    }
    TTempRow(const TTempRow &) = delete;
    TTempRow &operator=(const TTempRow &) = delete;

private:
    TDataSet *m_ds;
    std::uint32_t m_savedRow;
    TDataSetState m_savedState;
};

// Follows the master's current record for a detail dataset.
class TMasterLink : public TDataLink
{
public:
    explicit TMasterLink(TDataSet *detail) : m_detail(detail) {}
    TDataSet *Detail() const { return m_detail; }

protected:
    // A detail whose open waits for its first use follows the master then.
    void ActiveChanged() override
    {
        if (m_detail->Active() && !m_detail->m_openPending)
            m_detail->MasterChanged();
    }
    void RecordChanged(TField *field) override
    {
        TDataSet *master = DataSet();
        if (!m_detail->Active() || m_detail->m_openPending || !master || master->State() == dsSetKey)
            return;
        // a change of one field matters only when it is a link field (the names split once)
        if (field && !m_detail->m_masterFieldNames.contains(field->FieldName(), Qt::CaseInsensitive))
            return;
        m_detail->MasterChanged();
    }
    void CheckBrowseMode() override
    {
        if (m_detail->Active() && !m_detail->m_openPending)
            m_detail->CheckBrowseMode();
    }

private:
    TDataSet *m_detail;
};
