// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An Excel import as the import module runs one, over rows held in memory:
// the customisation's hooks called in the module's order, the cells written
// into the destination record unless a hook took them, rows posted or
// discarded as the hook answers, in each of the three import modes.

#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_recordintf.h"
#include "platform/com/comptr.h"
#include "platform/db/safecall.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

using TXlsCells = QList<QPair<QString, QString>>;

// Every row ends up in one of the two counters, so after a run without an exception their sum is
// the number of rows.
struct TXlsDriverResult
{
    int posted = 0;
    int discarded = 0;
    QStringList calls; // the hooks in the order they were called
};

inline TXlsDriverResult RunXlsImport(IZRNDataRecord *target, IZRNXLSCustomize *customize,
                                     const QList<TXlsCells> &rows, int mode)
{
    TXlsDriverResult result;
    ComPtr<IZRNXLSImportEvents> events;
    // The events are optional: when the customisation does not offer them, `events` stays null,
    // but the steps are still recorded in `calls`.
    Supports(customize, events);
    // Collects the column names over all rows, each once and in order of first appearance, because
    // a row may lack some of the cells.
    QStringList fields;
    for (const TXlsCells &row : rows)
        for (const auto &cell : row)
            if (!fields.contains(cell.first))
                fields << cell.first;
    // The finishing step sits in a destructor so that FinishImport runs on every way out,
    // including the exceptions thrown for a bad value or a failed post. It is created before
    // PrepareImport for the same reason.
    struct TFinish
    {
        IZRNXLSImportEvents *events;
        IZRNDataRecord *target;
        int mode;
        TXlsDriverResult &result;
        ~TFinish()
        {
            result.calls << QStringLiteral("EndImport");
            if (events)
                events->FinishImport(target, mode);
        }
    } finish{events.get(), target, mode, result};
    result.calls << QStringLiteral("PrepareImport");
    if (events)
        events->PrepareImport(target, fields, int(rows.size()), mode);
    if (mode == xlsImportOverwrite) {
        result.calls << QStringLiteral("ClearDestination");
        // Any answer but S_OK leaves the clearing to the driver, which then deletes all records
        // itself.
        if (customize->ClearTarget(target) != S_OK)
            target->DeleteAll();
    } else if (mode == xlsImportUpdate) {
        target->First();
    } else {
        target->Last();
    }
    for (const TXlsCells &row : rows) {
        // In update mode rows are paired with existing records by position. With two records and
        // three rows, the first two are edited and the third is appended.
        const bool editing = mode == xlsImportUpdate && !target->Eof();
        if (editing)
            target->Edit();
        else
            target->Append();
        for (const auto &[name, text] : row) {
            ComPtr<IZRNDataField> field;
            // A column unknown to the destination is skipped before the hook, so it leaves no
            // ImportField entry.
            if (target->FindField(name, field.put()) != S_OK || !field)
                continue;
            result.calls << QStringLiteral("ImportField");
            // S_OK means that the hook has dealt with the cell, and the driver must not write over
            // it.
            if (customize->SetFieldValue(field.get(), text) == S_OK)
                continue;
            // An empty cell clears the field instead of storing an empty string.
            if (text.isEmpty())
                field->Clear();
            else if (FAILED(field->SetAsString(text)))
                throw EZRNError(QStringLiteral("Ошибка записи значения \"%1\" в поле %2").arg(text, name));
        }
        result.calls << QStringLiteral("AfterImportRow");
        // Compared with S_FALSE exactly, because that is a success code and a SUCCEEDED test would
        // not tell it from S_OK.
        if (customize->PostRecord(target) == S_FALSE) {
            ComPtr<IZRNDataRecordCancel> cancel;
            if (Supports(target, cancel))
                cancel->Cancel();
            ++result.discarded;
        } else {
            if (FAILED(target->Post()))
                throw EZRNError(QStringLiteral("Строка не записана: ") + TakeLastErrorText());
            ++result.posted;
        }
        // Moves on after a discarded row as well, otherwise the next row would be written into the
        // record just refused.
        if (editing)
            target->Next();
    }
    return result;
}
