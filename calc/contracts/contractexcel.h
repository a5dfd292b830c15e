// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "data/excel/xlscustomize.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <functional>

class TDataSet;
class Tdm_con;
struct IZRNDataRecord;

// The Excel writer and the import module the program's exchange library
// lends the contract window (installed at start; until then each says it is
// not part of the program yet).
struct CALC_EXPORT TContractExcelHooks
{
    // The extension of the files the configured writer makes ("xlsx", "xls").
    std::function<QString()> Extension;
    // Writes one sheet: a column per (field name, title), a row per record.
    std::function<void(const QString &fileName, const QString &sheetName, TDataSet *source,
                       const QList<QPair<QString, QString>> &columns)>
        Write;
    // The import window over the target; its result (2 or 7: nothing imported).
    std::function<int(const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize, int flag)>
        Load;
};
CALC_EXPORT TContractExcelHooks &ContractExcelHooks();

// The goods columns of the export: each visible field whose label is set and
// differs from its name, in field order, as (name, label).
CALC_EXPORT QList<QPair<QString, QString>> ContractExportColumns(TDataSet *goods);

// "Выгрузить": the current contract's goods into a workbook the user names.
CALC_EXPORT void ExportContractToExcel(Tdm_con &con);
// The file part of the export, without the dialog: raises the data and
// column errors; an existing file is replaced only after a yes.
CALC_EXPORT bool ExportContractToFile(Tdm_con &con, QString fileName);

// The contract's import customisation: in overwrite mode its hook clears the
// current contract's payments, union rates, country limits and goods in one
// transaction and tells the import that the table is empty.
class CALC_EXPORT TXLSContractCustomize final : public TZRNXLSCustomize
{
public:
    explicit TXLSContractCustomize(Tdm_con &con) : m_con(con) {}
    HRESULT ClearTarget(IZRNDataRecord *record) override;

private:
    Tdm_con &m_con;
};

// "Загрузить": rows of the kind "CONTRACT" into the goods of the current contract.
CALC_EXPORT void ImportContractFromExcel(Tdm_con &con);
