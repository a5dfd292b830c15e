// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// The program's one reader of Excel workbooks: the names of the worksheets
// in workbook order and one worksheet's cells as texts, by sheet name. An
// .xlsx or .xlsm package is read from its ZIP entries (nothing is unpacked
// to disk); an .xls (BIFF 5-8) through libfreexl; an .xlsb through an .xlsx
// copy that LibreOffice makes (services/tools/officeconverter.h). What cannot
// be read raises EWorkbookError naming the file. Main thread; one object per
// opened file.

class EXCHANGE_EXPORT EWorkbookError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// A sheet's cells: rows from the sheet's first row, each row as long as the
// used range is wide (missing cells are empty texts).
using TWorkbookRows = QList<QStringList>;

enum class TWorkbookHAlign { General, Left, Center, Right, Fill, Justify, CenterAcross, Distributed };
enum class TWorkbookVAlign { Top, Center, Bottom, Justify, Distributed };
enum class TWorkbookSheetState { Visible, Hidden, VeryHidden };

struct EXCHANGE_EXPORT TWorkbookSheetInfo
{
    QString Name;
    TWorkbookSheetState State = TWorkbookSheetState::Visible;
};

// One cell as the sheet shows it: the displayed text (numbers and dates in
// their cell format, Russian separators), the font's bold and italic and the
// alignments (Excel's defaults: general and bottom).
struct EXCHANGE_EXPORT TWorkbookCell
{
    QString Text;
    bool HasValue = false;
    bool Bold = false;
    bool Italic = false;
    TWorkbookHAlign HAlign = TWorkbookHAlign::General;
    TWorkbookVAlign VAlign = TWorkbookVAlign::Bottom;
};

// A merged area (0-based; spans of at least 1).
struct EXCHANGE_EXPORT TWorkbookArea
{
    int Row = 0;
    int Column = 0;
    int RowSpan = 1;
    int ColumnSpan = 1;
};

// A sheet's stored cells with their formats and merged areas, by absolute
// row and column; the used range is that of the stored cells and the areas.
// No column limit: a sheet as wide as Excel allows is read as it is.
class EXCHANGE_EXPORT TWorkbookGrid
{
public:
    bool HasRange() const { return m_lastRow >= 0; }
    int FirstRow() const { return m_firstRow; }
    int FirstColumn() const { return m_firstColumn; }
    int LastRow() const { return m_lastRow; }
    int LastColumn() const { return m_lastColumn; }
    int RowCount() const { return HasRange() ? m_lastRow - m_firstRow + 1 : 0; }
    int ColumnCount() const { return HasRange() ? m_lastColumn - m_firstColumn + 1 : 0; }
    // The number of cells the sheet stores (a formatted blank counts).
    int StoredCells() const { return static_cast<int>(m_cells.size()); }
    // The cell there; an empty one for a cell not stored.
    const TWorkbookCell &Cell(int row, int column) const;
    // The merged area holding the cell; a 1 x 1 area at the cell when none.
    TWorkbookArea AreaAt(int row, int column) const;
    const QList<TWorkbookArea> &Areas() const { return m_areas; }

    void Put(int row, int column, const TWorkbookCell &cell);
    void AddArea(const TWorkbookArea &area);

private:
    static quint64 key(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }
    void extend(int row, int column);

    QHash<quint64, TWorkbookCell> m_cells;
    QList<TWorkbookArea> m_areas;
    QHash<int, QList<int>> m_areasOfRow; // row -> indexes of the areas crossing it
    int m_firstRow = -1;
    int m_firstColumn = -1;
    int m_lastRow = -1;
    int m_lastColumn = -1;
};

class EXCHANGE_EXPORT TWorkbookReader
{
public:
    virtual ~TWorkbookReader() = default;

    // The reader for the file by its content (an .xls by the compound file,
    // an .xlsx by the ZIP package, an .xlsb by its name or its binary
    // workbook entry); raises for a missing, encrypted or unreadable file, and
    // for an .xlsb that LibreOffice, missing or failing, does not convert.
    static std::unique_ptr<TWorkbookReader> Open(const QString &fileName);

    const QString &FileName() const { return m_fileName; }
    // The worksheets (chart sheets and named ranges are not listed).
    virtual QStringList SheetNames() const = 0;
    // The cells of the sheet of that name; raises when there is none.
    virtual TWorkbookRows ReadSheet(const QString &sheetName) const = 0;
    // The worksheets with their visibility (every sheet visible unless the
    // file says otherwise).
    virtual QList<TWorkbookSheetInfo> Sheets() const;
    // The sheet with formats and merged areas (a reader without formats
    // gives the texts of ReadSheet); raises when there is no such sheet.
    virtual TWorkbookGrid ReadGrid(const QString &sheetName) const;

protected:
    explicit TWorkbookReader(const QString &fileName) : m_fileName(fileName) {}
    [[noreturn]] void Fail(const QString &what) const;

private:
    QString m_fileName;
};

// The text a number cell shows as read: integers without a fraction, other
// numbers with up to 15 significant digits, '.' as decimal separator.
EXCHANGE_EXPORT QString WorkbookNumberText(double value);

// The text a number shows in a cell of that number format code ("General",
// "0.00", "#,##0", "0%", "dd.mm.yyyy", ...), as Excel shows it with Russian
// settings: decimal comma, a no-break space between thousands.
EXCHANGE_EXPORT QString WorkbookDisplayText(double value, const QString &formatCode);
// The code of a built-in number format (0 "General", 14 the short date, ...);
// empty for an unknown one.
EXCHANGE_EXPORT QString WorkbookBuiltinFormat(int id);

// Whether another program holds the file: a lock of another process on it
// (fcntl or flock), or LibreOffice's ".~lock.<name>#" beside it.
EXCHANGE_EXPORT bool WorkbookFileInUse(const QString &fileName);
