// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnReports/templateloader.h"

#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "modules/zrnReports/dmreports.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxtemplate.h"
#include "report/manager/reportdataset.h"

#include <QtCore/QFileInfo>

namespace zrnreports {

namespace {

// Loads a report's template from its file or from a row of the table of blanks, and writes changed
// templates back to that row. LoadDocumentTemplate is the full path: it finds the user's chosen
// row or copies a sample into one, loads the template column, merges the program's template and
// saves the result. Rows with Ex 1 are samples and rows with Ex 55 are the user's. All steps share
// the store's one table and its current row, so a Locate, Append or CopyBlank decides which row
// the next field access touches.
TdmReports &LoaderStore()
{
    TdmReports *dm = dmReports();
    if (!dm)
        throw EZRNError(QStringLiteral("Хранилище бланков не подключено."));
    dm->EnsureBlanksOpen();
    return *dm;
}

bool LoaderBool(TcdsTable *table, const char *field)
{
    const TField *f = table->FindField(QLatin1String(field));
    // A missing column and a null value both read as false, so a row without a Preview value
    // counts as one that may not be previewed.
    return f && !f->IsNull() && f->AsBoolean();
}

// The flag of the blank that is used: a type with samples of one kind only prints on that kind.
bool LoaderUsedKind(TdmReports &dm, const QString &type, bool blank)
{
    // Kind 1 forces false and kind 2 forces true, whatever was asked: a request with blank true
    // for a type of kind 1 ends as false. Other values leave the request as it is.
    switch (dm.GetBlankKinds(type)) {
    case 1:
        return false;
    case 2:
        return true;
    default:
        return blank;
    }
}

bool LoaderLocateUserBlank(TdmReports &dm, const QString &type, const QString &name, bool blank)
{
    // An empty name means that nothing is chosen; the search is then skipped and the current row
    // does not move.
    return !name.isEmpty() &&
           dm.Blanks->Locate(QStringLiteral("Ex;Type;Name;Blank"), QVariantList{55, type, name, blank});
}

// A type the table has no sample of, whose document brings the program's
// own template: that template becomes the type's sample.
bool LoaderAddProgramSample(TdmReports &dm, IZRNReport *document, const QString &type, const QString &field,
                            bool blank)
{
    // False here is no error yet; LoadDocumentTemplate then raises its text about the missing
    // sample.
    const TfrxReport *program = ProgramTemplateOf(document);
    TcdsTable *table = dm.Blanks;
    if (!program || !table->FindField(field))
        return false;
    // Suspended is on while the row is written, and both exits put back its former value, not
    // plain false, because it may have been on already.
    const bool suspended = std::exchange(dm.Suspended, true);
    try {
        table->Append();
        table->FieldByName(QStringLiteral("Ex"))->SetAsInteger(1);
        table->FieldByName(QStringLiteral("Type"))->SetAsString(type);
        table->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Образец"));
        table->FieldByName(QStringLiteral("Pos"))->SetAsString(QStringLiteral("1"));
        table->FieldByName(QStringLiteral("Blank"))->SetAsBoolean(blank);
        table->FieldByName(QStringLiteral("Preview"))->SetAsBoolean(true);
        table->FieldByName(QStringLiteral("Nocopy"))->SetAsBoolean(true);
        table->FieldByName(QStringLiteral("DosPrint"))->SetAsBoolean(false);
        table->FieldByName(QStringLiteral("copies"))->SetAsInteger(0);
        // Only the requested column is filled. Another sheet of the same type stays empty until
        // LoadDocumentTemplate meets it as null.
        table->FieldByName(field)->SetAsBytes(SaveReportToXml(*program));
        table->Post();
    } catch (...) {
        // A failure before or in Post can leave the new row half made, and Cancel drops it. In
        // browse state there is nothing to cancel.
        if (table->State() != dsBrowse)
            table->Cancel();
        dm.Suspended = suspended;
        throw;
    }
    dm.Suspended = suspended;
    return true;
}

} // namespace

bool &ReportsQuiet()
{
    // One flag for the whole process, returned by reference so that SetSilent can write through
    // it.
    static bool s_quiet = false;
    return s_quiet;
}

bool LoadTemplateFromField(TField *field, TfrxReport &report)
{
    if (!field)
        throw EZRNError(QStringLiteral("Ошибка при загрузке отчета из БД (поле не найдено)"));
    if (!field->IsBlob())
        throw EZRNError(QStringLiteral("Ошибка при загрузке отчета из БД (неверный тип поля)"));
    if (field->IsNull())
        throw EZRNError(QStringLiteral("Ошибка при загрузке отчета из БД (поле не содержит данных)"));
    // By now the field exists, is a blob and is not null; the last check is on the content.
    // Failures are told by exceptions alone, so a return is always true.
    const QByteArray bytes = field->AsBytes();
    if (!IsXmlTemplate(bytes))
        throw EZRNError(QStringLiteral("Ошибка при загрузке отчета из БД (некорректный формат отчета)"));
    LoadReportFromXml(report, bytes, field->FieldName());
    return true;
}

bool SaveTemplateToField(TcdsTable *table, TField *field, const TfrxReport &report)
{
    if (!field)
        throw EZRNError(QStringLiteral("Ошибка при сохранении отчета в БД (Поле не найдено)"));
    if (!field->IsBlob())
        throw EZRNError(QStringLiteral("Ошибка при сохранении отчета в БД (Неверный тип поля)"));
    // A row already being edited or inserted is used as it stands, and its other pending changes
    // are posted together with the template.
    if (table->State() != dsEdit && table->State() != dsInsert)
        table->Edit();
    try {
        field->SetAsBytes(SaveReportToXml(report));
    } catch (...) {
        // If writing the template fails, the row is still posted: edit mode ends and the other
        // pending changes are kept before the error goes on.
        table->Post();
        throw;
    }
    table->Post();
    return true;
}

bool LoadTemplateFromFile(TfrxReport &report, IZRNReport *document)
{
    const QString file = document->GetTemplateFile();
    if (file.isEmpty())
        throw EZRNError(QStringLiteral("Не удалось загрузить отчет \"%1\". Не задано имя файла.")
                            .arg(document->GetName()));
    if (!QFileInfo::exists(file))
        throw EZRNError(QStringLiteral("Файл %1 не найден.").arg(file));
    LoadReportFromFile(report, file, document->GetName());
    // Set after the load, so that the document's name wins over a name read from the file.
    report.SetName(document->GetName());
    return true;
}

bool ApplyProgramTemplate(TfrxReport &report, IZRNReport *document)
{
    report.SetName(document->GetName());
    // Without a program template there is nothing to merge and the result is true. A false from
    // the merge stops LoadDocumentTemplate before it saves.
    if (const TfrxReport *program = ProgramTemplateOf(document))
        return MergeProgramTemplate(report, program);
    return true;
}

bool LoadDocumentTemplate(TfrxReport &report, IZRNReport *document, bool blank)
{
    const QString field = document->GetBlankField();
    // A document without a blank field never touches the store, so it prints even when no store is
    // connected.
    if (field.isEmpty())
        return LoadTemplateFromFile(report, document);
    TdmReports &dm = LoaderStore();
    TcdsTable *table = dm.Blanks;
    const QString type = document->GetBlankType();
    const bool use = LoaderUsedKind(dm, type, blank);
    // The choice is looked up for the kind that is really used, which may differ from the one
    // asked for.
    const QString chosen = dm.Settings.GetSelected(type, use);
    if (!LoaderLocateUserBlank(dm, type, chosen, use)) {
        // The order is set before the search so that, among several samples of the type, the first
        // by Pos is taken.
        table->SetIndexFieldNames(QStringLiteral("Type;Pos;Name"));
        if (!table->Locate(QStringLiteral("Ex;Type;Blank"), QVariantList{1, type, use}) &&
            !(LoaderAddProgramSample(dm, document, type, field, use) &&
              table->Locate(QStringLiteral("Ex;Type;Blank"), QVariantList{1, type, use})))
            throw EZRNError(
                QStringLiteral(
                    "Внимание! Образец бланка \"%1\" отсутствует в БД. Выполните обновление программы!")
                    .arg(type));
        if (!ReportsQuiet())
            ShowInfoMsgFmt(QStringLiteral("Внимание! Пользовательский бланк \"%s\" отсутствует. Программа "
                                          "создаст для Вас бланк \"%0:s\" и напечатает информацию на нем."),
                           {type});
        // The sample's name must be read before CopyBlank, which leaves the table on the copy. The
        // Name and Blank read afterwards are the copy's, and they become the user's choice.
        const QString sample = table->FieldByName(QStringLiteral("Name"))->AsString();
        if (dm.CopyBlank(type, sample, 1))
            dm.Settings.Select(type, table->FieldByName(QStringLiteral("Name"))->AsString(),
                               LoaderBool(table, "Blank"));
    }
    if (!LoaderBool(table, "Preview"))
        throw EZRNError(QStringLiteral(
            "Внимание! Данный тип отчета не предусматривает возможность предварительного просмотра."));
    // a column the blank does not hold yet (another sheet of the type) starts as the program's template
    if (TField *column = table->FindField(field); column && column->IsBlob() && column->IsNull())
        if (const TfrxReport *program = ProgramTemplateOf(document)) {
            // This has to come before the load, which refuses a null column. Without a program
            // template the column stays null and the load raises its error.
            table->Edit();
            column->SetAsBytes(SaveReportToXml(*program));
            table->Post();
        }
    LoadTemplateFromField(table->FindField(field), report);
    if (!ApplyProgramTemplate(report, document))
        return false;
    // The merged template goes back to the user's row, so the stored blank keeps up with the
    // program's template.
    return SaveTemplateToField(table, table->FindField(field), report);
}

namespace {

// The user's blank the document prints on, made current; null when the
// document has no blank or the user has none chosen.
TcdsTable *LoaderChosenBlank(IZRNReport *document, bool blank)
{
    if (document->GetBlankField().isEmpty())
        return nullptr;
    TdmReports &dm = LoaderStore();
    const QString type = document->GetBlankType();
    const bool use = LoaderUsedKind(dm, type, blank);
    // The same choice as in LoadDocumentTemplate, but nothing is copied here: without a chosen row
    // the answer is null.
    return LoaderLocateUserBlank(dm, type, dm.Settings.GetSelected(type, use), use) ? dm.Blanks : nullptr;
}

} // namespace

bool SaveEditedBlank(const TfrxReport &report, IZRNReport *document, bool blank)
{
    TcdsTable *table = LoaderChosenBlank(document, blank);
    // No chosen blank gives false, while a chosen blank that lacks the column raises the error of
    // SaveTemplateToField.
    return table && SaveTemplateToField(table, table->FindField(document->GetBlankField()), report);
}

bool IsCopyNumbering(IZRNReport *document, bool blank)
{
    const TcdsTable *table = LoaderChosenBlank(document, blank);
    const TField *copies = table ? table->FindField(QStringLiteral("copies")) : nullptr;
    // Only the value 1 turns numbering on; null, 0 or 2 all give false.
    return copies && !copies->IsNull() && copies->AsInteger() == 1;
}

} // namespace zrnreports
