// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modules/zrnxlimport/xlimportintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

struct IZRNDataField;
struct IZRNDataRecord;
struct IZRNXLSCustomize;

// What one transfer of the sheet's rows into the caller's table takes.
struct TXLSTransfer
{
    IZRNDataRecord *Source = nullptr; // over the sheet's dataset
    IZRNDataRecord *Dest = nullptr;
    // The destination fields; each one's tag is its source field's index.
    QList<ComPtr<IZRNDataField>> Fields;
    IZRNXLSCustomize *Customize = nullptr; // may be none
    IZRNXLSGridRows *Selection = nullptr;  // none or empty: every row
    int Mode = 4;                          // 1 overwrite, 2 update, 4 append
};

// Writes the rows in the order of the import: the destination's pending
// edit posted, the customisation's start, the overwrite's clearing, then
// row by row (the host's field rules off while the values are written) and
// the customisation's end, also after a failure. Answers the rows written.
// A failure that stops the row loop names the rows written before it.
int TransferXLSRows(const TXLSTransfer &transfer);

// The code of the unit of measure a G41A text stands for: the text when the
// classifier EDIZM has it as KOD, else the KOD of the row whose KRNAIM it
// is, else empty. Tests put their own classifier in place.
using TXLSUnitLookup = std::function<QString(const QString &text)>;
TXLSUnitLookup &XLSUnitLookup();

// The text a cell gives the destination field `name` (upper case):
// non-breaking spaces as spaces, G33 without spaces, G41A as a unit code,
// a number with the first ',' and '.' as the decimal separator and no spaces.
QString XLSFieldText(const QString &name, bool numeric, const QString &cell,
                     const std::function<QString(const QString &)> &unitCode);
