// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/excel/xlscustomize.h"
#include "platform/com/comptr.h"

#include <QtCore/QString>

#include <functional>

class TcdsTable;
class TDataSet;
struct IUnloadMap;

namespace envfee {

class Tdm;

// The goods and packaging rows to Excel through the chosen mechanism: an
// Office Open XML workbook gets both sheets, the one-sheet binary workbook
// a second file ("<name>_2.xls") for the packaging. Each answers the files
// written (none when the user stopped).
QStringList ExportWindowToExcel(Tdm &dm);
QStringList ExportMenuToExcel(Tdm &dm);

// Rows from Excel into ENVFEE1 or ENVFEE2 through the import module;
// answers whether the import ran.
bool ImportEnvFeeFromExcel(Tdm &dm, TcdsTable *table);

class TENVFEEXLSCustomize : public TZRNXLSCustomize
{
public:
    explicit TENVFEEXLSCustomize(Tdm &dm);
    HRESULT PostRecord(IZRNDataRecord *record) override;

protected:
    virtual void AfterPost() = 0;
    Tdm &m_dm;
    int m_version = 0;
    int m_counter = 0;
    TcdsTable *m_table = nullptr;
};

class TENVFEE1XLSCustomize final : public TENVFEEXLSCustomize
{
public:
    explicit TENVFEE1XLSCustomize(Tdm &dm);

protected:
    void AfterPost() override;
};

class TENVFEE2XLSCustomize final : public TENVFEEXLSCustomize
{
public:
    explicit TENVFEE2XLSCustomize(Tdm &dm);

protected:
    void AfterPost() override;
};

// The fee report through the scripts' XML map (gtd.xmlmap.mapping with
// "eco"): false when the user stopped. Raises the payer message and the
// script's errors.
bool UnloadEnvFeeXml(Tdm &dm);
// The map the unload talks to (tests put a recording one in place); the
// default asks the script package.
using TEnvFeeMapFactory = std::function<ComPtr<IUnloadMap>()>;
TEnvFeeMapFactory SetEnvFeeMapFactory(TEnvFeeMapFactory factory);

} // namespace envfee
