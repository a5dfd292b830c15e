// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/bridge/pycalcobj.h"
#include "declaration/model/kdtdigests.h"
#include "services/python/pybridge.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class TcdsTable;

// The payments of the current adjustment declaration recalculated by the
// scripts (gtd.calc, calculation kind 2): the script object gets the
// adjustment's records beside the declaration's and writes its results into
// the adjustment's tables; every field and payment box it changed becomes a
// correction whose first value is the one from before the run. Main thread.
class DOCUMENTS_EXPORT TKDTCalc : public TPyCalcObj
{
public:
    TKDTCalc(const QString &nd, int npp, const QDateTime &date, bool showLog);

    bool CanCalculate() override;
    bool PassDeclarationRecords(const TPyObject &object) override;
    bool PassItemRecords(const TPyObject &object, int item) override;
    bool AfterCalc() override;
    bool CanCalcItem(int item) override;
    bool StoreItemResult(int item, const TPyObject &result) override;
    bool CalcAllItems() override;

    // The header's snapshot ("0") taken before the script ran.
    QStringList HeaderSnapshot;
    // The digests of box B ("CTGB") and of the adjustment's box 47 rows ("CTG47") before the run.
    TGoodsDigestList GBDigests;
    TGoodsDigestList G47Digests;

private:
    // The names the script changed in a table ("KDT", "KDT_DOB").
    QStringList UpdatedFields(const QString &table) const;
    void RegisterUpdated(TDataSet *dataSet, const QString &table);
    bool OwnCustomsValueDeclaration() const;
    // The rows of a goods sub-table as the script's dicts, by goods item:
    // read once for the run (a query per goods item and table would cost
    // more than the script), None for an item without rows.
    TPyObject ItemRows(TcdsTable *table, int npp, int item, bool first = false);
    QHash<TcdsTable *, QHash<int, QVariantList>> m_itemRows;
};

// "Расчет КДТ": true when every calculated goods item succeeded and the run finished.
DOCUMENTS_EXPORT bool RunKdtCalculation(bool showLog);
