// SPDX-License-Identifier: GPL-3.0-or-later
// The consistency check of TDataSet's internal structures.
#include "platform/db/dataset.h"

#include "platform/db/recordstore_p.h"

#include <QtCore/QSet>

// Takes the live rows as the reference and holds the built orders, the change log, the view and
// the current position against them. Each disagreement adds one line to the answer, so one run
// reports several; a closed dataset answers an empty text. An open that is pending is made first,
// and the later steps can rebuild the view and position, so a call may change internal state.
QString TDataSet::CheckIntegrity()
{
    OpenIfPending();
    if (!Active())
        return QString();
    QStringList problems;
    const std::vector<std::uint32_t> live = LiveRows();
    const QSet<std::uint32_t> liveSet(live.begin(), live.end());
    for (std::size_t i = 0; i < m_orders.size(); ++i) {
        TRowOrder *o = m_orders[i].get();
        if (!o->built)
            continue;
        const auto &rows = o->rows(*m_store);
        // With the two tests in the loop below, an equal count proves the order holds exactly the
        // live rows: as many, each live, none twice.
        if (rows.size() != live.size())
            problems << QStringLiteral("order %1 holds %2 rows, %3 are live")
                            .arg(m_orderKeys[i])
                            .arg(rows.size())
                            .arg(live.size());
        QSet<std::uint32_t> seen;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (!liveSet.contains(rows[k]))
                problems << QStringLiteral("order %1 holds row %2 that is not live")
                                .arg(m_orderKeys[i])
                                .arg(rows[k]);
            if (seen.contains(rows[k]))
                problems << QStringLiteral("order %1 holds row %2 twice").arg(m_orderKeys[i]).arg(rows[k]);
            seen.insert(rows[k]);
            // Neighbours must be strictly ascending, so less has to separate records with equal
            // keys too; equal keys themselves are wrong only in a unique order.
            if (k > 0 && !o->less(*m_store, rows[k - 1], rows[k]))
                problems << QStringLiteral("order %1 is not sorted at %2").arg(m_orderKeys[i]).arg(k);
            if (k > 0 && o->unique && o->compareKeys(*m_store, rows[k - 1], rows[k]) == 0)
                problems << QStringLiteral("unique order %1 repeats a key at %2").arg(m_orderKeys[i]).arg(k);
        }
    }
    int liveEntries = 0;
    for (std::size_t i = 0; i < m_log.size(); ++i) {
        const TLogEntry &e = m_log[i];
        // A merged entry keeps its slot until the log is compacted; its row is NoRow and must not
        // index the flags.
        if (e.row == NoRow)
            continue;
        ++liveEntries;
        // Two entries for one row would fail here, since the index answers a single entry per row.
        if (m_logByRow->find(e.row) != static_cast<int>(i))
            problems << QStringLiteral("log entry %1 is not found by its row").arg(i);
        const std::uint8_t flag = m_store->flags[e.row];
        const bool deleted = e.kind == TUpdateKind::Delete;
        if (flag != (deleted ? RowOriginal : RowLive))
            problems << QStringLiteral("log entry %1 has a row in the wrong state").arg(i);
        if (e.kind == TUpdateKind::Modify && (e.orig == NoRow || m_store->flags[e.orig] != RowOriginal))
            problems << QStringLiteral("log entry %1 lost its original values").arg(i);
        if (e.kind == TUpdateKind::Insert && e.orig != NoRow)
            problems << QStringLiteral("log entry %1 is an insert with an original").arg(i);
    }
    // The index size also shows rows left in it without a log entry.
    if (liveEntries != m_logLive || m_logByRow->size() != liveEntries)
        problems << QStringLiteral("the log counts %1 changes, holds %2").arg(m_logLive).arg(liveEntries);
    if (m_state == dsBrowse && m_viewValid && m_posValid && m_viewRows != &m_filteredRows) {
        // a view kept up in place (posts that extend it) is the one made anew
        const std::size_t lo = m_viewLo, hi = m_viewHi;
        const int pos = m_pos;
        InvalidateView();
        EnsurePos();
        // Positions count from m_viewLo, so they are compared only when both bounds agree.
        if (m_viewLo != lo || m_viewHi != hi)
            problems << QStringLiteral("the view holds rows %1..%2, made anew %3..%4")
                            .arg(lo)
                            .arg(hi)
                            .arg(m_viewLo)
                            .arg(m_viewHi);
        else if (m_pos != pos)
            problems << QStringLiteral("the position %1 is %2 in the view made anew").arg(pos).arg(m_pos);
    }
    if (m_state == dsBrowse) {
        EnsurePos();
        const int n = ViewCount();
        // The range test comes first because ViewAt does not check: with m_viewLo 4 and m_pos 2 it
        // reads element 6.
        if (n > 0 && (m_pos < 0 || m_pos >= n || ViewAt(m_pos) != m_row))
            problems << QStringLiteral("the position does not match the current record");
        if (n > 0) {
            const TBookmark bm = GetBookmark();
            // The low 32 bits of a bookmark are the row number.
            if (!BookmarkValid(bm) || FindInView(static_cast<std::uint32_t>(bm & 0xFFFFFFFF)) != m_pos)
                problems << QStringLiteral("the bookmark of the current record does not lead back to it");
        }
        if (m_activeRow != m_row)
            problems << QStringLiteral("the fields do not show the current record");
    }
    if (IsEditState(m_state) && (m_editRow == NoRow || m_store->flags[m_editRow] != RowScratch))
        problems << QStringLiteral("the edit buffer is not a scratch row");
    return problems.join(u'\n');
}
