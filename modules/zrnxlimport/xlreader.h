// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TcdsTable;
class TWorkbookReader;

// The three reading engines of the import window, all on the program's one
// workbook reader (exchange/excel/): each lists the sheets of a workbook and
// turns one sheet into a dataset of text (memo) fields named after the
// sheet's first row, by that engine's rules for headers, empty rows and file
// kinds. Sheets are read by name: no command text is made of a sheet name.
class TExcelImport
{
public:
    explicit TExcelImport(const QString &fileName);
    virtual ~TExcelImport();

    // The field name of a header text (this base: trimmed).
    virtual QString FieldNameOf(const QString &header) const;
    // Fills `sheets`; true when there is at least one.
    virtual bool GetSheets(QStringList &sheets) = 0;
    // The sheet as a new dataset (the caller owns it); false when the engine
    // finds nothing to read.
    virtual bool OpenSheet(const QString &sheet, std::unique_ptr<TcdsTable> &dataSet) = 0;

    const QString &FileName() const { return m_fileName; }
    // The columns the last OpenSheet left out for an empty or repeated title,
    // as "<letter> (\"<title>\")".
    const QStringList &SkippedColumns() const { return m_skipped; }

protected:
    TWorkbookReader &Reader();
    // A dataset of the rows: field names from row 0 through `nameOf` (empty:
    // skipped, repeated: skipped), rows that are all empty left out when
    // `skipEmptyRows`.
    std::unique_ptr<TcdsTable> BuildDataSet(const QString &sheet, bool skipEmptyRows,
                                            const std::function<QString(const QString &, int)> &nameOf);

private:
    QString m_fileName;
    std::unique_ptr<TWorkbookReader> m_reader;
    QStringList m_skipped;
};

// "МеханизмExcel" 0: the rules of the OLE DB provider (trimmed titles, every
// cell text, empty rows skipped, "Лист %s не содержит данных").
class TADOExcelImport final : public TExcelImport
{
public:
    explicit TADOExcelImport(const QString &fileName);
    bool GetSheets(QStringList &sheets) override;
    bool OpenSheet(const QString &sheet, std::unique_ptr<TcdsTable> &dataSet) override;
};

// "МеханизмExcel" 1: the rules of the Excel ISAM (Excel 97-2003 files only,
// the first row the header, untitled columns F1, F2, ..., every row kept).
class TDAOExcelImport final : public TExcelImport
{
public:
    explicit TDAOExcelImport(const QString &fileName);
    bool GetSheets(QStringList &sheets) override;
    bool OpenSheet(const QString &sheet, std::unique_ptr<TcdsTable> &dataSet) override;
};

// "МеханизмExcel" 2: the rules of Excel's automation (titles as they are,
// rows with no value dropped, false for a sheet without a used range).
class TOLEExcelImport final : public TExcelImport
{
public:
    explicit TOLEExcelImport(const QString &fileName);
    QString FieldNameOf(const QString &header) const override { return header; }
    bool GetSheets(QStringList &sheets) override;
    bool OpenSheet(const QString &sheet, std::unique_ptr<TcdsTable> &dataSet) override;
};

// "Настройки\Прочие" "МеханизмExcel" as a number (0 when not one).
int ExcelImportEngine();
// The engine of that number for the file; raises "Не выбран механизм импорта
// из Excel" for any other number.
std::unique_ptr<TExcelImport> CreateExcelImport(int engine, const QString &fileName);
