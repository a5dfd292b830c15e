// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"

#include <QtCore/QObject>

#include <functional>
#include <vector>

class TDataSet;
class TField;
class TDataLink;

// Connects data links (grid models, data-aware edits, detail datasets) to a
// dataset. Owned through its QObject parent; it does not own the dataset. A
// dataset that goes away detaches itself.
class PLATFORM_EXPORT TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool on) { m_autoEdit = on; }
    TDataSetState State() const;
    // Puts the dataset into edit state when AutoEdit is on.
    void Edit();

    std::function<void(TDataSource *, TField *)> OnDataChange; // field: nullptr for a new record
    std::function<void(TDataSource *)> OnStateChange;
    std::function<void(TDataSource *)> OnUpdateData;
    // Set when the handlers do nothing for what an open, a close or a move
    // tells (a state change, a data change without a field): they do not keep
    // the dataset's open from waiting for its first use.
    bool HandlersIgnoreOpen = false;

private:
    friend class TDataSet;
    friend class TDataLink;
    void Notify(TDataEvent event, qintptr info);
    void NotifyState();

    TDataSet *m_dataSet = nullptr;
    bool m_enabled = true;
    bool m_autoEdit = true;
    TDataSetState m_lastState = dsInactive;
    std::vector<TDataLink *> m_links;
};

// An observer of a data source. Override the hooks you need; they run on the
// main thread, after the dataset has changed. Not owned by the source.
class PLATFORM_EXPORT TDataLink
{
public:
    TDataLink();
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    bool Active() const { return m_active; }
    bool Editing() const { return m_editing; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Puts the dataset into edit state (through the source); false when it cannot.
    bool Edit();

protected:
    virtual void ActiveChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance)
    {
        (void)distance;
        DataSetChanged();
    }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField *field) { (void)field; }
    virtual void EditingChanged() {}
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}
    virtual void FocusControl(TField *) {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, qintptr info);
    void UpdateState();

    TDataSource *m_dataSource = nullptr;
    bool m_active = false;
    bool m_editing = false;
    bool m_readOnly = false;
};
