// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QtGlobal>

// The embedded schema files in the form the build makes of them
// (tools/schema/build_compact_schema.py, run on resources/schema/*.json in
// the order the program reads them): every text once as UTF-16 code units
// closed by a zero, the lists of texts, and the tables and columns as
// numbers that refer to them. TSchema::Declaration() makes its tables from
// it; reading the JSON at every start cost a good part of the start.

// A text or list member that the file does not give: a null QString.
constexpr quint32 kSchemaCompactNone = 0xFFFFFFFFu;

struct TSchemaCompactText
{
    quint32 offset; // into the code units
    quint32 length; // without the closing zero
};

// Lists are offsets into the list array: its count, then its texts.
struct TSchemaCompactColumn
{
    quint32 name, label, displayFormat, uses;
    qint32 size, precision;
    TFieldType type;
    quint8 flags; // 1 inferred, 2 calculated, 4 internalCalc, 8 hidden, 16 noUpdate
};

struct TSchemaCompactTable
{
    quint32 dataset, name, title, database, alias, module, sortOrder, masterSource, masterFields;
    quint32 indexes, fraseList, userFields, params;
    qint32 fieldCount, gap, packetRecords;
    TUpdateMethod updateType;
    quint8 flags; // 1 autoCreate, 2 autoCalcFields, 4 noPrimary
    quint32 firstColumn, columnCount;
};

struct TSchemaCompact
{
    const char16_t *units;
    const TSchemaCompactText *texts;
    quint32 textCount;
    const quint32 *lists;
    quint32 listsSize;
    const TSchemaCompactColumn *columns;
    const TSchemaCompactTable *tables;
    quint32 tableCount;
};

// The schema of the files embedded in this build.
const TSchemaCompact &SchemaCompactData();
