// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// The program's one reader of Excel workbooks: the names of the worksheets
// in workbook order and one worksheet's cells as texts, by sheet name. An
// .xlsx or .xlsm package is read from its ZIP entries (nothing is unpacked
// to disk); an .xls (BIFF 5-8) through libfreexl. What cannot be read raises
// EWorkbookError naming the file. Main thread; one object per opened file.

class EXCHANGE_EXPORT EWorkbookError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// A sheet's cells: rows from the sheet's first row, each row as long as the
// used range is wide (missing cells are empty texts).
using TWorkbookRows = QList<QStringList>;

class EXCHANGE_EXPORT TWorkbookReader
{
public:
    virtual ~TWorkbookReader() = default;

    // The reader for the file by its content (an .xls by the compound file,
    // an .xlsx by the ZIP package); raises for a missing, encrypted, .xlsb
    // or unreadable file.
    static std::unique_ptr<TWorkbookReader> Open(const QString &fileName);

    const QString &FileName() const { return m_fileName; }
    // The worksheets (chart sheets and named ranges are not listed).
    virtual QStringList SheetNames() const = 0;
    // The cells of the sheet of that name; raises when there is none.
    virtual TWorkbookRows ReadSheet(const QString &sheetName) const = 0;

protected:
    explicit TWorkbookReader(const QString &fileName) : m_fileName(fileName) {}
    [[noreturn]] void Fail(const QString &what) const;

private:
    QString m_fileName;
};

// The text a number cell shows as read: integers without a fraction, other
// numbers with up to 15 significant digits, '.' as decimal separator.
EXCHANGE_EXPORT QString WorkbookNumberText(double value);

// Whether another program holds the file: a lock of another process on it
// (fcntl or flock), or LibreOffice's ".~lock.<name>#" beside it.
EXCHANGE_EXPORT bool WorkbookFileInUse(const QString &fileName);
