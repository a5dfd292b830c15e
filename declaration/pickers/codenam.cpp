// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/codenam.h"

#include "declaration/pickers/codenamwindow.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "reference/classifiers/dm_nsi.h"
#include "platform/db/dataset.h"
#include "platform/error/zrnerror.h"

// Lets the user pick a row of a code table in a window that is plugged in at run time.
// SelectFromCodenam opens and positions the table, hands a request to the function held by
// CodenamRunner, then copies the current row into these two globals and puts the table back. Each
// call with a table overwrites the globals, so a caller must read them before the next pick.
QString CodenamSelectedCode;
QString CodenamSelectedName;

namespace {

// Answers an empty text for a closed table or an absent column, so it can also be used after
// opening has failed.
QString CodenamFieldText(TDataSet *table, const char *name)
{
    const TField *field = table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return field ? field->AsString() : QString();
}

// Puts the table on the index and the row the window opens at.
void CodenamPosition(TDataSet *table, const QString &initialCode, const QString &typeValue,
                     const QString &typedIndexFields, bool hasType)
{
    if (!table->Active())
        table->Open();
    // The order matters: the range and the two-part key both refer to the index set first.
    if (!typeValue.isEmpty()) {
        table->SetIndexFieldNames(typedIndexFields);
        table->SetRange({typeValue}, {typeValue});
        table->FindNearest({typeValue, initialCode});
        return;
    }
    // The search by CODE needs an index on CODE, so the typed index is set only after the row is
    // found.
    table->SetIndexFieldNames(QStringLiteral("CODE"));
    table->FindNearest({initialCode});
    if (hasType)
        table->SetIndexFieldNames(typedIndexFields);
}

} // namespace

TCodenamRunner &CodenamRunner()
{
    static TCodenamRunner runner;
    return runner;
}

int SelectFromCodenam(TDataSet *table, const QString &initialCode, const QString &caption,
                      const TCodenamFilterProc &filterProc, const QString &typeValue,
                      const QString &typedIndexFields, bool showAllColumns, bool browseOnly)
{
    if (!table)
        return 2;
    const bool wasOpen = table->Active();
    int result = 2;
    try {
        TCodenamRequest request;
        request.Table = table;
        request.Caption = caption;
        request.ShowAllColumns = showAllColumns;
        request.BrowseOnly = browseOnly;
        request.TypeValue = typeValue;
        if (!table->Active())
            table->Open();
        // Looked up after the table is open.
        request.HasType = table->FindField(QStringLiteral("TYPE")) != nullptr;
        request.TypedIndexFields = request.HasType ? typedIndexFields : QString();
        request.FilterProc = filterProc;
        CodenamPosition(table, initialCode, typeValue, typedIndexFields, request.HasType);
        if (!CodenamRunner())
            throw EZRNError(QStringLiteral("Окно выбора кода пока не входит в программу."));
        result = CodenamRunner()(request);
    } catch (const std::exception &e) {
        // the user hears of it once; the caller sees a cancelled choice
        LogError(QStringLiteral("%1: %2").arg(caption, QString::fromUtf8(e.what())), 0);
        ShowErrorMsg(QString::fromUtf8(e.what()));
        result = 2;
    }
    // Read before the table is closed or its range cancelled, while the chosen row is still
    // current.
    CodenamSelectedCode = CodenamFieldText(table, "CODE");
    CodenamSelectedName = CodenamFieldText(table, "NAME");
    if (!wasOpen)
        table->Close();
    else if (table->HasRange())
        table->CancelRange();
    return result;
}

TcdsTable *PickerReferenceTable(const QString &name)
{
    // A missing data module and an unknown name end alike, with the message and null.
    TcdsTable *table = dm_nsi ? dm_nsi->Table(name) : nullptr;
    if (!table)
        ShowInfoMsg(QStringLiteral("Справочник %1 пока не входит в программу.").arg(name));
    return table;
}
