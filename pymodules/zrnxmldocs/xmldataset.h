// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

class TXMLDataset;
struct IUnknown;

// An event of a node dataset: the dataset and a node (the current record's,
// the one named, or none).
using TXMLDatasetEvent = std::function<void(TXMLDataset *dataset, const TPyObject &node)>;

// A record cursor over the occurrences of one named child element under a
// root element; every question goes to the scripts' node objects. Moving on a
// dataset without records raises "Неверный номер записи %s %d"; a detail
// follows its master's current record. Main thread.
class XMLDOCS_EXPORT TXMLDataset
{
public:
    TXMLDataset(const TPyObject &root, TXMLDataset *master, const QString &elementName);
    // Leaves the master's Details, and lets go of its own details' master.
    ~TXMLDataset();
    TXMLDataset(const TXMLDataset &) = delete;
    TXMLDataset &operator=(const TXMLDataset &) = delete;

    const TPyObject &Root() const { return m_root; }
    const QString &ElementName() const { return m_elementName; }
    int RecNo() const { return m_recNo; }
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool Modified() const { return m_modified; }
    bool Inserted() const { return m_inserted; }
    TXMLDataset *Master() const { return m_master; }
    const QList<TXMLDataset *> &Details() const { return m_details; }
    // The inline table grid shown on the dataset (set and cleared by that grid).
    IUnknown *ActiveGrid = nullptr;

    TPyObject CurrentNode() const;
    TPyObject FieldNode(const QString &name) const;
    int RecordCount() const;

    void GoTo(int index);
    void First();
    void Last();
    void Next() { GoTo(m_recNo + 1); }
    void Prior() { GoTo(m_recNo - 1); }
    void Refresh();
    void Locate(const TPyObject &node);
    void SetRoot(const TPyObject &root);
    void InsertRecord(const TPyObject &document, bool before, bool copy);
    void DeleteRecord(const TPyObject &document);
    void SetModified(bool value)
    {
        m_modified = value;
        m_inserted = false;
    }

    TXMLDatasetEvent OnDataChange, BeforeScroll, AfterScroll, AfterInsert, OnNewRecord, BeforeDelete,
        AfterDelete, OnRootChanged;

private:
    void Fire(const TXMLDatasetEvent &event, const TPyObject &node, bool always = false);
    void DoAfterScroll(const TPyObject &node);
    void DoDataChange(const TPyObject &node);

    TPyObject m_root;
    QString m_elementName;
    int m_recNo = 0;
    bool m_bof = false;
    bool m_eof = false;
    bool m_internal = false;
    bool m_forced = false;
    bool m_modified = false;
    bool m_inserted = false;
    TXMLDataset *m_master = nullptr;
    QList<TXMLDataset *> m_details;
};
