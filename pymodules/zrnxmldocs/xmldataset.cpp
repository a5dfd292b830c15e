// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/xmldataset.h"

#include "pymodules/zrnxmldocs/xmltreepath.h"

#include <QtCore/QScopeGuard>

using namespace XTree;

// Moves a cursor over the same-named children of a root node, asking the script objects for the
// count and the current node each time instead of caching them. Moves end in GoTo, which sets the
// position and the Bof/Eof flags, then fires AfterScroll and OnDataChange. The data-change step
// gives each detail the current node as its new root, so one move cascades down the chain.
// Inserting and deleting raise m_internal, which silences this dataset's ordinary events but not
// those of its details.
TXMLDataset::TXMLDataset(const TPyObject &root, TXMLDataset *master, const QString &elementName)
    : m_root(root), m_elementName(elementName), m_master(master)
{
    if (m_master)
        m_master->m_details.append(this);
}

TXMLDataset::~TXMLDataset()
{
    // a freed detail leaves its master, so the master's next move cannot reach it
    if (m_master)
        m_master->m_details.removeAll(this);
    for (TXMLDataset *detail : std::as_const(m_details))
        detail->m_master = nullptr;
}

TPyObject TXMLDataset::CurrentNode() const
{
    const TPyObject node = Call(m_root, QStringLiteral("getbyindex"), {m_elementName, m_recNo, true});
    if (IsNone(node))
        throw EZRNError(
            QStringLiteral("Неверное значение текущего элемента %1 %2").arg(m_elementName).arg(m_recNo));
    return node;
}

TPyObject TXMLDataset::FieldNode(const QString &name) const
{
    return Call(CurrentNode(), QStringLiteral("getbyindex"), {name, 0});
}

int TXMLDataset::RecordCount() const
{
    return int(CallInt(m_root, QStringLiteral("getitemcountbyfullname"), {m_elementName}));
}

void TXMLDataset::Fire(const TXMLDatasetEvent &event, const TPyObject &node, bool always)
{
    // The always flag passes the m_internal silence; SetRoot uses it for OnRootChanged.
    if (event && (always || !m_internal))
        event(this, node);
}

void TXMLDataset::DoAfterScroll(const TPyObject &node)
{
    m_modified = false;
    m_inserted = false;
    Fire(AfterScroll, node);
}

void TXMLDataset::DoDataChange(const TPyObject &node)
{
    // the details follow the master's current record, also inside an insertion or deletion
    if (!m_details.isEmpty()) {
        const TPyObject current = CurrentNode();
        // The loop walks a copy of the list, because handlers fired by SetRoot may change
        // m_details.
        for (TXMLDataset *detail : QList<TXMLDataset *>(m_details))
            detail->SetRoot(current);
    }
    Fire(OnDataChange, node);
}

void TXMLDataset::GoTo(int index)
{
    // Without m_forced a move to the current index does nothing, not even fire events.
    if (index == m_recNo && !m_forced)
        return;
    Fire(BeforeScroll, TPyObject());
    const int count = RecordCount();
    // With three records, GoTo(-1) stays on 0 with Bof, GoTo(3) stays on 2 with Eof, and GoTo(1)
    // clears both flags.
    if (index < 0) {
        m_bof = true;
        m_eof = false;
        m_recNo = 0;
    } else if (index < count) {
        m_bof = m_eof = false;
        m_recNo = index;
    } else {
        m_bof = false;
        m_eof = true;
        m_recNo = count - 1;
    }
    // With no records both ways in leave m_recNo at -1 with Eof set, and the raise skips
    // AfterScroll and OnDataChange.
    if (m_recNo < 0 || count == 0) {
        if (m_recNo >= 0) { // no records although the index was below zero
            m_recNo = -1;
            m_bof = false;
            m_eof = true;
        }
        throw EZRNError(QStringLiteral("Неверный номер записи %1 %2").arg(m_elementName).arg(m_recNo));
    }
    DoAfterScroll(TPyObject());
    DoDataChange(TPyObject());
}

void TXMLDataset::First()
{
    GoTo(0);
    // GoTo clears Bof for index 0, or returns early, so the flags are set after it.
    m_bof = true;
    m_eof = false;
}

void TXMLDataset::Last()
{
    GoTo(RecordCount() - 1);
    m_bof = false;
    m_eof = true;
}

void TXMLDataset::Refresh()
{
    m_forced = true;
    // The guard drops the flag even when First raises on an empty root.
    const auto off = qScopeGuard([this] { m_forced = false; });
    First();
}

void TXMLDataset::Locate(const TPyObject &node)
{
    GoTo(int(CallInt(m_root, QStringLiteral("nodepos"), {Arg(node)})));
}

void TXMLDataset::SetRoot(const TPyObject &root)
{
    // Checked before the assignment, so a refused root leaves the old one in place.
    if (IsNone(root))
        throw EZRNError(QStringLiteral("Неверное указание корневого элемента %1").arg(m_elementName));
    m_root = root;
    // Raises when the new root has no such element; OnRootChanged is then not fired.
    Refresh();
    Fire(OnRootChanged, root, true);
}

void TXMLDataset::InsertRecord(const TPyObject &document, bool before, bool copy)
{
    // Fired before m_internal goes up, since the same event inside GoTo is silenced.
    Fire(BeforeScroll, CurrentNode());
    {
        m_internal = true;
        const auto off = qScopeGuard([this] { m_internal = false; });
        const TPyObject cur = CurrentNode();
        const TPyObject parent = Call(cur, QStringLiteral("parent"));
        TPyObject created;
        if (copy)
            created = Call(cur, QStringLiteral("clone_to_parent"), {Arg(parent), before, true, true});
        else
            created = Call(cur, QStringLiteral("clone_to_parent"),
                           {Arg(parent), before, true, false,
                            QVariant::fromValue(document.attr(QStringLiteral("get_node_clone")))});
        Call(document, QStringLiteral("initvalues"), {Arg(created), false});
        // When the new element takes the current index, GoTo returns at once, so the flags and the
        // data change are handled again below.
        GoTo(int(CallInt(parent, QStringLiteral("nodepos"), {Arg(created)})));
    }
    const TPyObject node = CurrentNode();
    m_modified = false;
    m_inserted = false;
    Fire(AfterInsert, node);
    DoDataChange(node);
    // Set after the data change, so OnDataChange handlers still see Inserted as false and
    // OnNewRecord handlers see it as true.
    m_inserted = true;
    Fire(OnNewRecord, node);
}

void TXMLDataset::DeleteRecord(const TPyObject &document)
{
    const TPyObject first = CurrentNode();
    Fire(BeforeDelete, first);
    Fire(BeforeScroll, first);
    bool replaced = false;
    TPyObject cur;
    {
        m_internal = true;
        const auto off = qScopeGuard([this] { m_internal = false; });
        cur = CurrentNode();
        const TPyObject parent = Call(cur, QStringLiteral("parent"));
        // The only record is cloned before it is deleted, because GoTo raises on an empty dataset.
        if (RecordCount() == 1) {
            Call(cur, QStringLiteral("clone_to_parent"),
                 {Arg(parent), true, true, false,
                  QVariant::fromValue(document.attr(QStringLiteral("get_node_clone")))});
            Call(parent, QStringLiteral("delete_node"), {Arg(cur)});
            replaced = true;
            // Index 1 of one record differs from the current 0, so the move is not skipped; it
            // ends on record 0 with Eof.
            GoTo(1);
        } else {
            const int index = m_recNo;
            // Makes GoTo(index) count as a move. Deleting record 2 of three then lands on 1 with
            // Eof; deleting record 0 lands on its successor, again 0.
            m_recNo = -1;
            Call(parent, QStringLiteral("delete_node"), {Arg(cur)});
            GoTo(index);
        }
    }
    Fire(AfterDelete, cur);
    const TPyObject node = CurrentNode();
    DoDataChange(node);
    if (replaced) {
        m_inserted = true;
        Fire(OnNewRecord, node);
    }
}
