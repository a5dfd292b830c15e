// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a workbook's sheets with every cell as text: .xls (BIFF) through
// libfreexl, .xlsx (Office Open XML) as the ZIP archive it is. A file that
// cannot be read raises EZRNError naming it; nothing is written. Main thread
// or any one thread at a time.

#include "exchange/exchange_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

struct EXCHANGE_EXPORT TWorkbookSheet
{
    QString Name;
    // Row by row from the sheet's first row, each as wide as the sheet's widest row.
    QList<QStringList> Rows;
    int ColumnCount() const;
};

class EXCHANGE_EXPORT TWorkbook
{
public:
    // The sheets of the file in workbook order (by its contents, not its name's extension).
    static TWorkbook Read(const QString &fileName);

    const QList<TWorkbookSheet> &Sheets() const { return m_sheets; }
    QStringList SheetNames() const;
    // The sheet of that name (case-insensitive), or null.
    const TWorkbookSheet *Sheet(const QString &name) const;

private:
    QList<TWorkbookSheet> m_sheets;
};

// The new text of a text cell of a sheet that holds the marker character; the same text leaves the cell as it
// was.
using TWorkbookCellFill = std::function<QString(const QString &sheet, const QString &text)>;
// Every text cell of every sheet of an .xlsx that holds the marker character
// ("{" unless told) gets the text the callback gives, written back into the
// file (as an inline string).
EXCHANGE_EXPORT void FillWorkbookCells(const QString &xlsxFile, const TWorkbookCellFill &fill,
                                       QChar marker = u'{');

// Whether the file starts like a ZIP archive (an .xlsx) or like an OLE compound file (an .xls).
EXCHANGE_EXPORT bool IsZipWorkbook(const QString &fileName);
EXCHANGE_EXPORT bool IsBiffWorkbook(const QString &fileName);
