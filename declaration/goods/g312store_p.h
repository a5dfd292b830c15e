// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The statements of the goods description editor on the stored tables of
// box 31, shared by its variants (the adjustment's adds NPP to the item's
// key columns). Names are quoted by the schema, values always bound. Not exported.

#include "declaration/goods/g312preview.h"

#include "framework/util/strutils.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

class TcdsTable;
class TExchangeAlias;

using TG312Values = QList<QPair<QString, QVariant>>;

// The text with %0 replaced by the table's quoted name and %1, %2, ... (any
// number of digits) by the quoted columns, in order.
QString G312Sql(const TcdsTable *table, const QString &text, const QStringList &columns);
// "%n" of the statement texts' column places.
QString G312Place(int n);
// The calculated columns of the characteristics grid, by their tag (1 = TEXT1 ... 5 = G3117).
const QStringList &G312CalcColumns();
// " AND %n = '31' AND %n+1 = 'G1'": the group descriptions of box 31.
QString G312InfoKind(int first);

// One group description read back: its slices joined in stored order.
struct TG312StoredGroup
{
    int group = 0;
    QString text;
    QString objectOrdinal;
    QString componentNumber;
};
// The item's descriptions of box 31 ("31"/"G1") in the order G32G, UNIQ.
// `where` places the item's columns from %1.
QList<TG312StoredGroup> G312ReadGroups(TcdsTable *info, const QString &where, const QStringList &itemColumns,
                                       const TG312Values &itemValues);
QString G312ReadGroupText(TcdsTable *info, const QString &where, const QStringList &itemColumns,
                          const TG312Values &itemValues, int g32g);
// Appends one row per started 250 characters of the text (none for an empty
// text); the component fields, when not empty, on the first row only.
void G312WriteGroupRows(TcdsTable *info, const QStringList &itemColumns, const TG312Values &itemValues,
                        const QString &text, int g32g, const QString &objectOrdinal,
                        const QString &componentNumber);
// The described groups of the item without a characteristics row.
QList<int> G312GroupsWithoutRows(TcdsTable *info, TcdsTable *rows, const QStringList &itemColumns,
                                 const TG312Values &itemValues);
void G312InsertEmptyRow(TcdsTable *rows, const QStringList &itemColumns, const TG312Values &itemValues,
                        int g32g, int uniq);
// A row's serial numbers and its permit-document links, in one transaction.
void G312DeleteRowDetails(TcdsTable *serials, TcdsTable *links, const QStringList &itemColumns,
                          const TG312Values &itemValues, int g32g, int uniq, const QString &recordId);

// The private connection of a summary job; none when the configuration of
// the table's database gives no second connection.
using TG312SummaryConnection = std::shared_ptr<TExchangeAlias>;
TG312SummaryConnection G312OpenSummaryConnection(TcdsTable *onTable);
// Whether the job runs on a pool thread (it has a connection of its own).
bool G312SummaryOnPool(const TG312SummaryConnection &connection);
// The summary rows (sum, code, name) whose sum is not null; over the
// private connection, else over `fallback`'s.
QList<TSummaryItem> G312RunSummary(const TG312SummaryConnection &connection, const QString &sql,
                                   const TG312Values &values, TcdsTable *fallback = nullptr);

// The host's progress indicator over a loop: started with a caption and a
// count, stepped, stopped when the bracket goes (a host without one shows nothing).
class G312ProgressBracket
{
public:
    G312ProgressBracket(const QString &caption, int count)
    {
        try {
            StartProgress(caption, count);
            m_started = true;
        } catch (const std::exception &) {
        }
    }
    ~G312ProgressBracket()
    {
        if (!m_started)
            return;
        try {
            StopProgress();
        } catch (const std::exception &) {
        }
    }
    void Step()
    {
        if (!m_started)
            return;
        try {
            StepProgressIndicator();
        } catch (const std::exception &) {
            m_started = false;
        }
    }

private:
    bool m_started = false;
};
