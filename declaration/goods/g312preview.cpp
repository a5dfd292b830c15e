// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/g312preview.h"

#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace {

// Keeps the row texts and group descriptions of one goods item in two ordered maps and composes
// them on request into the box part and the supplement part. The setters only fill the maps; both
// Build methods compose the group list afresh, so a change shows at the next call. Each Build
// method works out for itself which groups fit the box, so the two fitting rules must stay in step
// or a group would be printed twice or lost.
QString PreviewTrimmed(const QString &text)
{
    return TrimChars(text, QStringLiteral(" \r\n"));
}

// Empty parts take no separator: with ", " the parts "a", "", "b" give "a, b".
QString PreviewJoin(const QString &separator, const QStringList &parts)
{
    QString result;
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        if (!result.isEmpty())
            result += separator;
        result += part;
    }
    return result;
}

} // namespace

TG31PrintTextWrapper::TG31PrintTextWrapper(const QString &nd, int npp)
    : TG31PrintTextWrapper(nd, npp, CreateG31RowPrinter(nd, npp))
{}

TG31PrintTextWrapper::TG31PrintTextWrapper(const QString &nd, int npp,
                                           std::unique_ptr<IG31RowPrinter> printer)
    : m_nd(nd), m_npp(npp), m_printer(std::move(printer))
{}

TG31PrintTextWrapper::~TG31PrintTextWrapper() = default;

void TG31PrintTextWrapper::Clear()
{
    m_groups.clear();
    m_rows.clear();
}

void TG31PrintTextWrapper::SetGroupText(int g32g, const QString &text)
{
    m_groups[g32g] = text;
}

void TG31PrintTextWrapper::DeleteRowText(int g32g, int uniq)
{
    m_rows.erase({g32g, uniq});
}

void TG31PrintTextWrapper::SetRowText(int g32, int g32g, int uniq, const QString &recordId, TDataSet *rows)
{
    // Creates the entry when the key is new, so even without a printer the row is counted by
    // RowCount and found by HasRow.
    TRowText &row = m_rows[{g32g, uniq}];
    row.recordId = recordId;
    if (!m_printer)
        return;
    row.text = rows ? m_printer->RowText(rows) : QString();
    row.serial = m_printer->Serials(g32, g32g, uniq);
    row.permit = recordId.isEmpty() ? QString() : m_printer->PermitDocuments(recordId);
}

void TG31PrintTextWrapper::RefreshSerials(int g32)
{
    if (!m_printer)
        return;
    // Only serials are asked for again, since the key holds all they need besides g32; a row text
    // needs a dataset standing on its row.
    for (auto &[key, row] : m_rows)
        row.serial = m_printer->Serials(g32, key.first, key.second);
}

QList<QString> TG31PrintTextWrapper::composedGroups()
{
    const QString sep = m_printer ? m_printer->ItemSeparator() : QStringLiteral(";\r\n");
    const QString partSep = m_printer ? m_printer->PartSeparator() : QStringLiteral(", ");
    QList<QString> groups;
    // The outer loop has no step of its own: the inner one moves the iterator past the whole
    // group. This relies on the map's order by group, then uniq. A group with a description but no
    // rows is therefore not printed.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const int group = it->first.first;
        QStringList rows;
        for (; it != m_rows.end() && it->first.first == group; ++it)
            rows << PreviewJoin(partSep, {it->second.text, it->second.serial, it->second.permit});
        const QString joined = PreviewJoin(sep, rows);
        const auto description = m_groups.find(group);
        if (description != m_groups.end() && !description->second.isEmpty())
            groups << QStringLiteral("%1: %2").arg(group).arg(
                PreviewJoin(partSep, {description->second, joined}));
        else
            groups << QStringLiteral("%1: %2").arg(group).arg(joined);
    }
    return groups;
}

QString TG31PrintTextWrapper::BuildBoxText(const QString &name)
{
    QString result = PreviewTrimmed(name);
    const int limit = m_printer ? m_printer->GroupLimit() : 0;
    const int maxLength = m_printer ? m_printer->LengthLimit() : 0;
    const QString sep = m_printer ? m_printer->ItemSeparator() : QString();
    const QList<QString> groups = composedGroups();
    for (int i = 0; i < groups.size() && i < limit; ++i) {
        const QString candidate = result.isEmpty() ? groups[i] : result + sep + groups[i];
        // Stops at the first group that does not fit, even if a later one is shorter, so the box
        // holds an unbroken run from the first group.
        if (maxLength != 0 && candidate.size() > maxLength)
            break;
        result = candidate;
    }
    return result;
}

QString TG31PrintTextWrapper::BuildSupplementText(const QString &name, const QString &supplement)
{
    QString result = PreviewTrimmed(supplement);
    QString box = PreviewTrimmed(name);
    const int limit = m_printer ? m_printer->GroupLimit() : 0;
    const int maxLength = m_printer ? m_printer->LengthLimit() : 0;
    const QString sep = m_printer ? m_printer->ItemSeparator() : QString();
    const QList<QString> groups = composedGroups();
    for (int i = 0; i < groups.size(); ++i) {
        if (i < limit) {
            box = PreviewJoin(sep, {box, groups[i]});
            // An overflowing group stays in box, which keeps the length over the limit and sends
            // all later groups to the supplement as well. With a group limit of 2 and no length
            // limit, the third group of three goes to the supplement.
            if (!(maxLength > 0 && box.size() > maxLength))
                continue;
        }
        result = PreviewJoin(sep, {result, groups[i]});
    }
    return result;
}
