// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The transfer of the current invoice (dm.ODoc with its rows in dm.ODoc_d)
// into the goods items of the current declaration: the settings dialog,
// then one row a step in a busy job, rows of one group merged into one goods
// item, and the records of each row (packages, characteristics, documents,
// containers, delivery terms). All of it runs on the main thread; the
// declaration's tables are written in one transaction, so a failing step
// leaves the declaration as it was.

#include "documents/documents_global.h"
#include "framework/jobs/asynccalls_tools.h"

#include <QtCore/QStringList>

struct IUnknown;

// The declaration log with the source "INVOICE"; it writes only while the
// transfer's "Включить логирование" is ticked.
class DOCUMENTS_EXPORT TInvoiceLogFile : public TDeclLogFile
{
public:
    TInvoiceLogFile();
    ~TInvoiceLogFile() override;
    void GetLineTag(QString &tag) override;
    // The log of the transfer now running, or null.
    static TInvoiceLogFile *Current();
};

// Transfers the invoice's rows into the declaration. `windowContext` is the
// invoice window's context (asked for the busy window; may be null);
// `groupIndex` groups the rows by their GroupID instead of the fields ticked
// in the settings. `codes` gets one line "goods item=commodity code" for
// each goods item made. Answers false when the settings dialog was
// cancelled (nothing changed); a failure raises (EZRNError) after the
// declaration is read again as stored.
DOCUMENTS_EXPORT bool RunInvoiceImport(IUnknown *windowContext, bool groupIndex, QStringList &codes);

// The invoice window's check after the transfer: every goods item listed in
// `codes` still has its code. Raises "Код ТН ВЭД в списке товаров не
// соответствует коду в инвойсе!..." for the first that differs, and "Не
// удалось выгрузить все коды ТН ВЭД..." when a listed goods item is missing.
DOCUMENTS_EXPORT void CheckInvoiceImportCodes(QStringList &codes);

// What "Выгрузить в ДТ" does after its own checks: Doblist posted, the
// transfer, Doblist posted again and the codes checked when box 33 may be
// filled automatically. Answers whether the transfer ran.
DOCUMENTS_EXPORT bool TransferInvoiceToDeclaration(IUnknown *windowContext, bool groupIndex);
