// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// The selection dialogs and the distribution of weights and costs that the
// business scripts provide (modules of gtd.dialogs and gtd.modules), called
// with plain routines that turn the Python results into host data. Script
// errors of the selection dialogs propagate as EPythonError; the
// distribution calls wrap them in their own message. Main thread.

// One line of a declaration selection: the declaration number and the goods
// item number (0 when the script gave none).
struct TSelectionItem
{
    QString text;
    int object = 0;
    bool operator==(const TSelectionItem &other) const
    {
        return text == other.text && object == other.object;
    }
};
using TSelectionList = QList<TSelectionItem>;

// The goods documents chosen by gtd.dialogs.g44_select.
struct TG44Doc
{
    QString ND;
    int G32 = 0;
    int UNIQ = 0;
};

class SERVICES_EXPORT TG44DocList
{
public:
    int Count() const { return static_cast<int>(m_items.size()); }
    void Add(const QString &nd, int g32, int uniq);
    // False for an index out of range.
    bool Get(int index, TG44Doc &record) const;
    void Clear() { m_items.clear(); }
    // Runs the script's selection; true when it gave entries.
    bool Load();

private:
    QList<TG44Doc> m_items;
};

// Customs-value parameters from gtd.dialogs.dts_params.
struct TDTSParams
{
    int Form = 0;
    int Method = 0;
    bool Eq = false;
    bool Aggr = false;
    bool SaveCosts = false;
    QList<int> Goods;
};

// Each answers false (or nothing) when the script returns None, and false at
// once for a missing list.
SERVICES_EXPORT bool SelectDeclarations(const QString &text, TSelectionList *list);
SERVICES_EXPORT bool SelectDeletedDeclarations(TSelectionList *list);
SERVICES_EXPORT bool SelectGoodsItems(const QString &text, int value, TSelectionList *list);
SERVICES_EXPORT bool GoodsItemsMaster(TSelectionList *list);
// `documents` gets the result's "docs"; false when the result or its "data"
// has the wrong kind.
SERVICES_EXPORT bool SelectGoodsItemsToCopy(TSelectionList *list, qint64 &documents);
// 2 when the script returns None; else 1 with lines, 7 without.
SERVICES_EXPORT int RunSearchDialog(const QString &text, TSelectionList *list, bool flag);
// Null when the script returns None.
SERVICES_EXPORT std::unique_ptr<TDTSParams> EditDTSParams(const QString &text, bool flag1, bool flag2,
                                                          bool flag3);
// Raises "Ошибка при вызове окна "Что нового"" for any error.
SERVICES_EXPORT void ShowWhatsNew();

// The distribution calls; each raises EZRNError with its message, "\r\n" and
// the script's error.
SERVICES_EXPORT bool CallSplitWeightModule(const QString &nd);
SERVICES_EXPORT bool CallSplitValueModule(const QString &nd, int &value);
SERVICES_EXPORT bool CallSplitWeightInvoiceModule(const QString &nd, int &value);
SERVICES_EXPORT bool CallSplitCostsModule(const QString &nd, int method);
SERVICES_EXPORT bool CallSplitKdtCostsModule(const QString &nd, int value, int method);
SERVICES_EXPORT bool CallSplitKdtWeightModule(const QString &nd, int value);

// Called around bulk changes of list tables and rebuilds of print texts;
// they do nothing.
SERVICES_EXPORT void BeginDataChange();
SERVICES_EXPORT void EndDataChange();
SERVICES_EXPORT void BeginTextChange();
SERVICES_EXPORT void EndTextChange();
