// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/excel/fieldmap.h"
#include "exchange/exchange_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

class TDataSet;
class TDBGridEh;
struct lxw_workbook;
struct TXlsxWriterApi;

// The export of a dataset to an Excel workbook through a field map, by one of
// four mechanisms chosen by the setting "МеханизмExcel" of "Настройки\Прочие":
// 0 TADOExcelExport, 1 TDAOExcelExport, 2 TOLEExcelExport (each an Office
// Open XML workbook, ".xlsx") and 3 TRAWExcelExport (the old binary ".xls").
// A workbook is written to a temporary file beside the target and renamed
// over it only when complete. Main thread.

// One sheet of a workbook written with others: its name, map and rows.
struct TExcelSheet
{
    QString name;
    TFieldMap *map = nullptr;
    TDataSet *source = nullptr;
};

// An exporter lives for one export.
class EXCHANGE_EXPORT TExcelExport
{
public:
    virtual ~TExcelExport();

    // Appends one Target record per Source record, each item's TargetField
    // getting its SourceField's value. Nothing when Target is missing.
    // Source keeps its current record; its controls are off meanwhile.
    virtual void Export(TDataSet *source, TDataSet *target, TFieldMap &map);
    virtual void ExportToFile(const QString &fileName, const QString &sheetName, TFieldMap &map,
                              TDataSet *source) = 0;
    // The extension of the files written, without the dot.
    virtual QString FileExtension() const = 0;
    // Whether one file holds several sheets (ExportSheetsToFile).
    virtual bool HoldsSheets() const { return false; }
    // Every sheet into one workbook, in order; a mechanism of one sheet per
    // file writes the first only.
    virtual void ExportSheetsToFile(const QString &fileName, const QList<TExcelSheet> &sheets);

    // Each item's TargetField := Table's field named like the item; items
    // without such a field are deleted.
    static void BindFieldMap(TDataSet *table, TFieldMap &map);
};

// The ADO column type of a field kind (13, adIUnknown: no column).
EXCHANGE_EXPORT int AdoColumnType(int fieldType);

// Office Open XML workbooks: the header row of item names, one row per
// record; the mechanisms differ in how they type the cells.
class EXCHANGE_EXPORT TXlsxExcelExport : public TExcelExport
{
public:
    void ExportToFile(const QString &fileName, const QString &sheetName, TFieldMap &map,
                      TDataSet *source) override;
    QString FileExtension() const override { return QStringLiteral("xlsx"); }
    bool HoldsSheets() const override { return true; }
    void ExportSheetsToFile(const QString &fileName, const QList<TExcelSheet> &sheets) override;

protected:
    // The sheet table's columns: the ADO and DAO mechanisms leave out kinds
    // without a column type (blobs), automation keeps every item.
    virtual bool TypedColumns() const { return true; }
};

class EXCHANGE_EXPORT TADOExcelExport final : public TXlsxExcelExport
{
};

class EXCHANGE_EXPORT TDAOExcelExport final : public TXlsxExcelExport
{
};

// As Excel's automation fills a sheet: numbers as numbers, every other value
// as its text; text columns formatted as text.
class EXCHANGE_EXPORT TOLEExcelExport final : public TXlsxExcelExport
{
protected:
    bool TypedColumns() const override { return false; }
};

// The minimal binary workbook of BIFF records: labels (code page 1251, at
// most 255 characters), number cells and integer cells. The sheet name is
// not stored. At most 65535 data rows fit its 16-bit row numbers.
class EXCHANGE_EXPORT TRAWExcelExport final : public TExcelExport
{
public:
    void ExportToFile(const QString &fileName, const QString &sheetName, TFieldMap &map,
                      TDataSet *source) override;
    QString FileExtension() const override { return QStringLiteral("xls"); }

    // The records of the file (for the writer and its checks).
    static QByteArray BeginRecord();
    static QByteArray EndRecord();
    static QByteArray LabelRecord(int row, int column, const QString &text);
    static QByteArray NumberRecord(int row, int column, double value);
    // An integer cell holds 30 significant bits; outside them, a number cell.
    static QByteArray IntegerRecord(int row, int column, qint64 value);
};

// Writes an Office Open XML workbook: `fill` fills a new workbook (written
// with constant memory into a temporary file beside `fileName`) through the
// library's table (excel/xlsxwriterapi.h) and answers the first libxlsxwriter
// error it met (0 none); the file replaces `fileName` only when complete. A
// target that is read-only, a library that cannot be opened, a failed fill or
// a failed write raises EZRNError naming the file, and leaves the target as
// it was.
EXCHANGE_EXPORT void
WriteXlsxWorkbook(const QString &fileName,
                  const std::function<int(const TXlsxWriterApi &, lxw_workbook *)> &fill);

// The mechanism setting's value; raises "Не выбран механизм экспорта в Excel"
// for any but 0 to 3.
EXCHANGE_EXPORT int ExcelExportMechanism();
// A new exporter of the mechanism; raises as above.
EXCHANGE_EXPORT std::unique_ptr<TExcelExport> CreateExcelExport(int mechanism);

// The text with "\", "/" and blanks as "_", without ".", cut to 31 characters.
EXCHANGE_EXPORT QString MakeSheetName(const QString &text);
// A column title: "." and "," as blanks, "|" as "_", cut to 64 characters.
EXCHANGE_EXPORT QString CleanColumnTitle(const QString &text);

// One item per field in field order, titled by its grid column's caption or
// else its display label; an empty title or "!" leaves the field out.
EXCHANGE_EXPORT bool BuildFieldMapFromGrid(TDataSet *dataSet, TDBGridEh *grid, TFieldMap &map);
// One item per visible field whose display label is set and differs from its name.
EXCHANGE_EXPORT bool BuildFieldMapFromLabels(TDataSet *table, TFieldMap &map);

// The window's export: the map from the grid, then ExportFieldMapToExcel.
EXCHANGE_EXPORT void ExportDataSetToExcel(TDataSet *dataSet, TDBGridEh *grid, const QString &sheetName);
// Checks the data, the map and the mechanism, asks for the file (and whether
// to replace an existing one), writes it and says "Операция завершена.".
EXCHANGE_EXPORT void ExportFieldMapToExcel(TDataSet *dataSet, TFieldMap &map, const QString &sheetName);
