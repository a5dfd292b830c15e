// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/manager/printcalls.h"

#include "data/client/cdstable.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/zrn_args.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

// Carries print and export requests from the program's windows to the report manager, which is
// looked up at each call. The name and value arrays are packed into one arguments object, and the
// manager's result is handed back as it is. ExportReportToPDF puts the file dialog, the overwrite
// question and the update bracket around ExportReport. ReloadMarkedTable stands apart and uses the
// host's table marks.
HRESULT PrintReport(const GUID &reportType, const QStringList &names, const QVariantList &values)
{
    const ComPtr<IZRNReportManager> manager = HostService<IZRNReportManager>();
    if (!manager)
        return E_FAIL;
    const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays(names, values);
    return manager->PrintReportType(reportType, args.get());
}

HRESULT ExportReport(const GUID &reportType, const QString &fileName, const QStringList &names,
                     const QVariantList &values)
{
    const ComPtr<IZRNReportManager> manager = HostService<IZRNReportManager>();
    if (!manager)
        return E_FAIL;
    const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays(names, values);
    return manager->ExportReportType(reportType, fileName, args.get());
}

HRESULT PrintDocument(IZRNDocument *document)
{
    const ComPtr<IZRNReportManager> manager = HostService<IZRNReportManager>();
    if (!manager)
        return E_FAIL;
    return manager->ShowDocument(document);
}

void ExportReportToPDF(const GUID &reportType, const QStringList &names, const QVariantList &values,
                       const QString &defaultFileName)
{
    const ComPtr<IZRNUpdatable> updatable = HostService<IZRNUpdatable>();
    if (!updatable)
        throw EZRNError(QStringLiteral("Интерфейс IZRNUpdatable не поддерживается"));
    // checked before the dialog, so that nothing is asked for an export that cannot run
    if (updatable->IsUpdating() == S_OK)
        return;
    if (!HostService<IZRNReportManager>())
        throw EZRNError(QStringLiteral("Интерфейс IZRNReportManager не поддерживается."));

    QString fileName = defaultFileName;
    // The dialog both reads and writes fileName: the default goes in and the choice comes out; a
    // refusal ends the call before anything has changed.
    if (!SelectFileDlg(fileName, QStringLiteral("Adobe Acrobat Document (*.pdf)|*.pdf"), QString(),
                       QStringLiteral("Выберите имя файла для выгрузки в PDF"), QString(), true))
        return;
    const QFileInfo chosen(fileName);
    // Only the last suffix is replaced: "a.b.txt" becomes "a.b.pdf" and "a" becomes "a.pdf". This
    // comes before the existence check, so the question is about the file that will really be
    // written.
    fileName = chosen.dir().filePath(chosen.completeBaseName() + QStringLiteral(".pdf"));
    // the old file stays until the new one is complete (the export replaces it)
    if (QFileInfo::exists(fileName) &&
        !AskYesNoFmt(QStringLiteral("Внимание! Файл %s уже существует. Перезаписать"),
                     {QFileInfo(fileName).fileName()}))
        return;

    updatable->BeginUpdate();
    try {
        // A result other than S_OK ends without a message here; errors raised go through the catch
        // below.
        if (ExportReport(reportType, fileName, names, values) == S_OK)
            ShowInfoMsg(QStringLiteral("Выгрузка в PDF завершена."));
    } catch (...) {
        // Each way out after BeginUpdate has to close the bracket, or later exports would return
        // at the IsUpdating check.
        updatable->EndUpdate();
        throw;
    }
    updatable->EndUpdate();
}

void ReloadMarkedTable(TcdsTable *table)
{
    const ComPtr<IZRNTableMarks> marks = HostService<IZRNTableMarks>();
    if (!marks || !table || !marks->IsTableMarked(table->TableName))
        return;
    table->DisableControls();
    try {
        table->Reload();
    } catch (...) {
        table->EnableControls();
        throw;
    }
    table->EnableControls();
    // The mark is cleared last: a reload that raises leaves it set, so the next call tries again.
    marks->UnmarkTable(table->TableName);
}
