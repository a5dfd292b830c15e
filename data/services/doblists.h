// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/data_global.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>
#include <memory>
#include <optional>

// The goods grid of the declaration list and the search results of the
// search dialog. Main thread only.

// Where the summaries find the declaration module's tables Doblist (the
// goods items) and TOVG (their descriptions); borrowed, set by that module.
DATA_EXPORT void SetGoodsListTables(TcdsTable *doblist, TcdsTable *tovg);

// A local summary table of the goods items of one declaration, in G32
// order, optionally with the two description columns of TOVG. Owns the table.
class DATA_EXPORT TDoblists
{
public:
    explicit TDoblists(bool withTovg);
    ~TDoblists();
    TDoblists(const TDoblists &) = delete;
    TDoblists &operator=(const TDoblists &) = delete;

    // Rebuilds the table for the declaration; answers whether it is open
    // (also when the declaration has no goods items).
    bool Open(const QString &nd);
    TcdsTable *Table() const { return m_table.get(); }
    bool IsActive() const { return m_table && m_table->Active(); }
    TField *G38() const { return m_g38; }
    TField *G45() const { return m_g45; }

private:
    bool Fill(const QString &nd);

    bool m_withTovg;
    std::unique_ptr<TcdsTable> m_table;
    TField *m_g38 = nullptr;
    TField *m_g45 = nullptr;
};

// One search hit: a declaration number and a goods number (0: the whole
// declaration).
struct TFoundItem
{
    QString nd;
    int g32 = 0;
};
using TFoundList = QList<TFoundItem>;

// The search dialog of the scripts: title and flag in, the hits out, none
// when the user cancelled. The host sets it.
using TSearchDialogCall = std::function<std::optional<TFoundList>(const QString &title, bool flag)>;
DATA_EXPORT TSearchDialogCall SetSearchDialogCall(TSearchDialogCall call);

// Fills the list from the dialog; 1 with hits, 7 when nothing was found, 2
// when cancelled. A mode above 1 is the filter dialog.
DATA_EXPORT int SearchDeclarations(TFoundList &list, int mode, bool flag);
// The entry for the declaration (and goods number above 0, or a whole
// declaration when accepted); -1 when none.
DATA_EXPORT int IndexOfFound(const QString &nd, int g32, const TFoundList *list, bool acceptWholeDeclaration);
DATA_EXPORT bool IsFound(const QString &nd, int g32, const TFoundList *list);
// Moves to the first (direction 0), next (1) or previous (2) listed record;
// goods numbers count for kinds 1 and 3. Without a match the cursor goes
// back where it was.
DATA_EXPORT bool FindNextFound(TDataSet *dataSet, const TFoundList *list, int direction, int kind);
