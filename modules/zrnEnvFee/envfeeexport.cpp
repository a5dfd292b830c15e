// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnEnvFee/envfeeexport.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "declaration/model/usersettings.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/excelimport.h"
#include "exchange/excel/fieldmap.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "modules/zrnEnvFee/envfeedm.h"
#include "modules/zrnEnvFee/envfeereports.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/modulesintf.h"
#include "reference/classifiers/nsiintf.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/modules/programfolder.h"
#include "services/python/pybridge.h"
#include "services/python/pyunload.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

namespace envfee {

namespace {

// Moves the rows of ENVFEE1 and ENVFEE2 out to Excel and XML and takes rows in from Excel. Both
// Excel exports gather a goods and a packaging data set and end in EnvFeeWriteWorkbook, which asks
// for the file and writes it. The import hands a customizer to the host's import service; the
// customizer numbers and recalculates each row as it is posted. The XML unload collects payers and
// yearly totals first, then feeds an IUnloadMap in nested table and record calls. The data
// module's report number decides throughout between declaration mode ("0") and report mode.
const QString s_goodsSheet = QStringLiteral("Информация о товарах, упаковке");
const QString s_packagingSheet = QStringLiteral("Информация об упаковке товаров");

TEnvFeeMapFactory &EnvFeeMapFactory()
{
    // One factory for the whole process, kept by reference so that SetEnvFeeMapFactory can replace
    // it. While it is empty, UnloadEnvFeeXml falls back to EnvFeeScriptMap.
    static TEnvFeeMapFactory s_factory;
    return s_factory;
}

ComPtr<IUnloadMap> EnvFeeScriptMap()
{
    // The Python mapping object is wrapped in TPyUnloadMap, so the unload drives a script and an
    // installed factory's map through the same interface.
    const TPyObject object = TPyObject::import(QStringLiteral("gtd.xmlmap.mapping"))
                                 .attr(QStringLiteral("get_mapping_object"))
                                 .call({QStringLiteral("eco"), QString()});
    return ComPtr<IUnloadMap>(MakeCom<TPyUnloadMap>(object).get());
}

// The file the user names for the export, or empty when stopped.
QString EnvFeeAskExcelFile(const QString &extension)
{
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.filter = QStringLiteral("Файлы Excel (*.%1)|*.%1|Все файлы (*.*)|*.*").arg(extension);
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.defaultExtension = extension;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return QString();
    QString fileName = request.selected.first();
    // Only a name with no suffix gets the extension. With "xls", "report" becomes "report.xls",
    // while "report.2024" stays as typed because "2024" already counts as a suffix.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += u'.' + extension;
    return fileName;
}

// False when the user keeps an existing file.
bool EnvFeeMayReplace(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return true;
    return AskYesNoFmt(QStringLiteral("Внимание! Файл %s уже существует. Перезаписать"), {fileName});
}

// Both data sets through the mechanism; an empty one is left out.
QStringList EnvFeeWriteWorkbook(TDataSet *goods, TDataSet *packaging)
{
    // the mechanism is known before the user picks a file: a bad setting touches nothing
    std::unique_ptr<TExcelExport> exporter = CreateExcelExport(ExcelExportMechanism());
    // The sheets keep pointers to these maps, so both must stay alive until the last
    // ExportSheetsToFile call; do not move them into the loop.
    TFieldMap goodsMap, packagingMap;
    QList<TExcelSheet> sheets;
    for (auto [ds, map, name] :
         {std::tuple{goods, &goodsMap, s_goodsSheet}, {packaging, &packagingMap, s_packagingSheet}}) {
        // A missing or closed data set is passed over just like an empty one, so `sheets` holds
        // zero, one or two entries, goods before packaging.
        if (!ds || !ds->Active() || ds->IsEmpty())
            continue;
        // The columns come from the display labels, which is why ExportMenuToExcel copies labels
        // onto its queries first. A failure here raises before the user is asked for a file.
        if (!BuildFieldMapFromLabels(ds, *map) || map->IsEmpty())
            throw EZRNError(QStringLiteral("Не удалось сформировать список соответствия полей!"));
        sheets.append({MakeSheetName(name), map, ds});
    }
    if (sheets.isEmpty())
        return {};
    // An empty list tells the caller that nothing was written, whether the user cancelled the
    // dialog or kept the existing file.
    const QString fileName = EnvFeeAskExcelFile(exporter->FileExtension());
    if (fileName.isEmpty() || !EnvFeeMayReplace(fileName))
        return {};
    QStringList written{fileName};
    // A mechanism that cannot hold several sheets still needs just one file when only one data set
    // has rows.
    if (exporter->HoldsSheets() || sheets.size() == 1) {
        exporter->ExportSheetsToFile(fileName, sheets);
    } else {
        // one sheet per file: the packaging goes beside the goods
        const QFileInfo info(fileName);
        // The second name is built from everything before the last dot: "fee.2024.csv" gives
        // "fee.2024_2.csv" in the same folder.
        const QString second =
            info.dir().filePath(info.completeBaseName() + QStringLiteral("_2.") + info.suffix());
        // Asked before the first file is written, so a refusal here leaves no half of the export
        // behind.
        if (!EnvFeeMayReplace(second))
            return {};
        exporter->ExportSheetsToFile(fileName, {sheets[0]});
        exporter->ExportSheetsToFile(second, {sheets[1]});
        written << second;
    }
    ShowInfoMsg(QStringLiteral("Операция завершена."));
    return written;
}

void EnvFeeTakeLabels(TDataSet *query, TDataSet *table)
{
    // Labels are matched by field name; a query column that the table lacks keeps its own label.
    for (int i = 0; i < query->FieldCount(); ++i) {
        TField *f = query->Fields(i);
        if (const TField *model = table->FindField(f->FieldName()))
            f->SetDisplayLabel(model->DisplayLabel());
    }
    // Set after the loop so that this label wins over one copied from the table.
    if (TField *g07 = query->FindField(QStringLiteral("G07")))
        g07->SetDisplayLabel(QStringLiteral("Таможенный номер"));
}

QString EnvFeeFolderDefault()
{
    // Stays empty when the host has no path service or names no directory; both cases lead to the
    // program folder.
    QString folder;
    if (const ComPtr<IHostPaths> paths = HostService<IHostPaths>())
        paths->GetWorkDirectory(&folder);
    return folder.isEmpty() ? ModuleProgramFolder() : folder;
}

void EnvFeeSend(IUnloadMap *map, const QString &table, const QString &field, const QVariant &value)
{
    // SetField gets a variable of its own, so callers can pass constants and temporaries.
    QVariant v = value;
    map->SetField(table, field, v);
}

} // namespace

QStringList ExportWindowToExcel(Tdm &dm)
{
    // A report number other than "0" skips the payer check here, whereas the menu export and the
    // XML unload make it in both modes.
    if (dm.IsDeclarationMode())
        dm.CheckPayerTable();
    // Edits still pending in the window must be posted first, or the emptiness check and the
    // export would work without them.
    dm.PostAll();
    if ((!dm.ENVFEE1->Active() || dm.ENVFEE1->IsEmpty()) && (!dm.ENVFEE2->Active() || dm.ENVFEE2->IsEmpty()))
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки!"));
    return EnvFeeWriteWorkbook(dm.ENVFEE1, dm.ENVFEE2);
}

QStringList ExportMenuToExcel(Tdm &dm)
{
    dm.CheckPayerTable();
    TEnvFeeReportSettings s;
    // Cancelling raises an error here, unlike UnloadEnvFeeXml, which returns false when its
    // settings dialog is cancelled.
    if (!AskPeriodSettings(nullptr, s, !dm.IsDeclarationMode()))
        throw EZRNError(QStringLiteral("Операция прервана пользователем"));
    std::unique_ptr<TcdsQuery> goods, packaging;
    // The period settings select the rows only in declaration mode; in report mode the rows are
    // opened without them.
    if (dm.IsDeclarationMode()) {
        goods = OpenGoodsReportQuery(dm, s, false);
        packaging = OpenPackagingReportQuery(dm, s, false);
    } else {
        goods = OpenGoodsReportRows(dm, false);
        packaging = OpenPackagingReportRows(dm, false);
    }
    if (goods->IsEmpty() && packaging->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки!"));
    EnvFeeTakeLabels(goods.get(), dm.ENVFEE1);
    EnvFeeTakeLabels(packaging.get(), dm.ENVFEE2);
    return EnvFeeWriteWorkbook(goods.get(), packaging.get());
}

// --- Excel import ------------------------------------------------------------------

TENVFEEXLSCustomize::TENVFEEXLSCustomize(Tdm &dm) : m_dm(dm)
{
    // The version is the year of the declaration date, so 14.05.2023 gives 2023, or the current
    // year when there is no valid date. It is read once, so a later change of the date does not
    // affect an import already running.
    const QDate date = dm.DeclarationDate();
    m_version = date.isValid() ? date.year() : QDate::currentDate().year();
}

HRESULT TENVFEEXLSCustomize::PostRecord(IZRNDataRecord *record)
{
    // The base class stores the record first, since the number and the recalculation below work on
    // the row it leaves current. Its answer is returned unchanged after them.
    const HRESULT answer = TZRNXLSCustomize::PostRecord(record);
    TField *g32 = m_table->FieldByName(QStringLiteral("G32"));
    // A blank G32 counts as missing, just like a null one. A row that brings its own number does
    // not use up a counter value.
    if (g32->IsNull() || g32->AsString().trimmed().isEmpty()) {
        // A row in browse state must be put into edit before a field is assigned; one already
        // being edited or inserted is left in its state.
        if (m_table->State() == dsBrowse)
            m_table->Edit();
        g32->SetAsInteger(++m_counter);
    }
    AfterPost();
    return answer;
}

TENVFEE1XLSCustomize::TENVFEE1XLSCustomize(Tdm &dm) : TENVFEEXLSCustomize(dm)
{
    // PostRecord of the base class works through m_table, so each descendant has to point it at
    // its table before the first record arrives.
    m_table = dm.ENVFEE1;
}

void TENVFEE1XLSCustomize::AfterPost()
{
    m_dm.RecalcRow(m_version, m_dm.ENVFEE1);
}

TENVFEE2XLSCustomize::TENVFEE2XLSCustomize(Tdm &dm) : TENVFEEXLSCustomize(dm)
{
    m_table = dm.ENVFEE2;
}

void TENVFEE2XLSCustomize::AfterPost()
{
    TcdsTable *t = m_dm.ENVFEE2;
    const QString kind = EnvFeeText(t, "PKVID");
    // The host function may be unset, and calling an empty std::function would throw. Without it
    // or without PKVID the row is only recalculated.
    if (!kind.isEmpty() && EnvFeeHost().ClassifierRecord) {
        QString code = EnvFeeText(t, "PKCODE");
        QString group = EnvFeeText(t, "PKGROUP");
        const QVariantMap record = EnvFeeHost().ClassifierRecord(2013, kind);
        // A code or group that came with the row wins; classifier 2013 only fills the gaps.
        if (code.isEmpty())
            code = record.value(QStringLiteral("CODE_769")).toString().trimmed();
        if (group.isEmpty())
            group = record.value(QStringLiteral("GROUP_ECO")).toString().trimmed();
        // The descriptive fields are written only when both code and group are known, so a
        // half-resolved row keeps what the import gave it.
        if (!code.isEmpty() && !group.isEmpty()) {
            if (t->State() == dsBrowse)
                t->Edit();
            UpdateFieldString(t->FieldByName(QStringLiteral("PKGROUP")), group);
            UpdateFieldString(t->FieldByName(QStringLiteral("PKCODE")), code);
            UpdateFieldString(t->FieldByName(QStringLiteral("PKNAME")),
                              record.value(QStringLiteral("NAME")).toString());
            // The group found above, not PKVID, is the key into classifier 5031. When that has no
            // record, the four fields below are passed empty texts.
            const QVariantMap material = EnvFeeHost().ClassifierRecord(5031, group);
            UpdateFieldString(t->FieldByName(QStringLiteral("GRNAME")),
                              material.value(QStringLiteral("NAME")).toString());
            UpdateFieldString(t->FieldByName(QStringLiteral("TNVCODE")),
                              material.value(QStringLiteral("TNVED")).toString().trimmed());
            UpdateFieldString(t->FieldByName(QStringLiteral("PKABBR")),
                              material.value(QStringLiteral("ABBR1_769")).toString().trimmed());
        }
    }
    // Must stay last: the recalculation has to see the code and group filled in above.
    m_dm.RecalcRow(m_version, t);
}

bool ImportEnvFeeFromExcel(Tdm &dm, TcdsTable *table)
{
    // The question is asked only when there are rows to lose; declining returns false with nothing
    // changed.
    if (table->Active() && !table->IsEmpty() &&
        !AskYesNo(QStringLiteral("Текущие сведения по экологическому сбору будут удалены. Продолжить?")))
        return false;
    // The header is posted before the customizer is made, because its constructor takes the
    // calculation year from the header's date.
    if (dm.ENVFEEH->Active() && (dm.ENVFEEH->State() == dsEdit || dm.ENVFEEH->State() == dsInsert))
        dm.ENVFEEH->Post();
    const ComPtr<IZRNXLSImport> import = HostService<IZRNXLSImport>();
    // `import` is used below without another check, so ExcelImportMissing must not return.
    if (!import)
        ExcelImportMissing();
    if (const ComPtr<IZRNAppStatus> status = HostService<IZRNAppStatus>())
        status->SetStatusText(QString());
    const ComPtr<IZRNUpdatable> updatable = HostService<IZRNUpdatable>();
    if (updatable)
        updatable->BeginUpdate();
    // Pairs EndUpdate with BeginUpdate on every way out, including the early return and an
    // exception from the import.
    const auto end = qScopeGuard([&] {
        if (updatable)
            updatable->EndUpdate();
    });
    const QString kind = table->TableName.isEmpty() ? table->objectName() : table->TableName.toUpper();
    // Settings are kept on two levels: the last profile for each table, then the last file for
    // each table and profile. For kind ENVFEE1 and profile "A" the file is stored under
    // "ENVFEE1A".
    QString profile = ReadUserSettingText(QStringLiteral("Excel\\Последний"), kind);
    QString file = ReadUserSettingText(QStringLiteral("Excel"), kind + profile);
    ComPtr<TZRNXLSCustomize> customize;
    if (table == dm.ENVFEE2)
        customize = MakeCom<TENVFEE2XLSCustomize>(dm);
    else
        customize = MakeCom<TENVFEE1XLSCustomize>(dm);
    const ComPtr<TZRNDataRecord> record = MakeCom<TZRNDataRecord>(table, false);
    // File and profile go in as the remembered values and are passed by address, so the import can
    // hand back what the user chose.
    const int result = import->Import(kind, &file, &profile, static_cast<IZRNDataRecord3 *>(record.get()),
                                      static_cast<IZRNXLSCustomize *>(customize.get()), 0);
    // Results 2 and 7 count as not imported. Returning before the writes below keeps the
    // remembered profile and file as they were.
    if (result == 2 || result == 7)
        return false;
    WriteUserSettingText(QStringLiteral("Excel\\Последний"), kind, profile);
    WriteUserSettingText(QStringLiteral("Excel"), kind + profile, file);
    // A missing date does not undo the import: the user is warned and the result is still true.
    if (!dm.DeclarationDate().isValid())
        ShowWarningMsg(QStringLiteral("Не указана дата расчета. Расчет не выполнен"));
    return true;
}

// --- XML ---------------------------------------------------------------------------

TEnvFeeMapFactory SetEnvFeeMapFactory(TEnvFeeMapFactory factory)
{
    // Returns the previous factory so that the caller can put it back later; passing an empty one
    // restores the Python script.
    return std::exchange(EnvFeeMapFactory(), std::move(factory));
}

bool UnloadEnvFeeXml(Tdm &dm)
{
    dm.CheckPayerTable();
    const bool reportMode = !dm.IsDeclarationMode();
    TEnvFeeReportSettings s;
    if (!AskYearSettings(nullptr, s, reportMode))
        return false;
    // In report mode the year follows the header's date, or today's when that is invalid, and
    // replaces whatever the settings held.
    if (reportMode)
        s.Year = dm.DeclarationDate().isValid() ? dm.DeclarationDate().year() : QDate::currentDate().year();

    QVariant stored;
    ReadUserSettingVar(QStringLiteral("S"), QStringLiteral("OutPath"), QStringLiteral("ENVFEE"), stored,
                       EnvFeeFolderDefault());
    QString folder = stored.toString();
    if (!SelectFolderDlg(folder, QStringLiteral("Выберите путь для выгрузки отчета")))
        return false;
    WriteUserSettingVar(QStringLiteral("S"), QStringLiteral("OutPath"), QStringLiteral("ENVFEE"), folder);
    // Checked before the map is created, so an unusable folder stops the unload before the script
    // runs.
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isWritable())
        throw EZRNError(
            QStringLiteral("Нет доступа на запись в папку %1").arg(QDir::toNativeSeparators(folder)));

    // the payer rows are known before anything goes to the script
    const int number = dm.GetReportNumber().toInt();
    if (!dm.ENVFEEL->Active())
        dm.OpenForKeys(dm.ENVFEEL, {QStringLiteral("NPP")}, {dm.GetReportNumber()});
    // Report mode takes every payer row of the report number; declaration mode narrows them to the
    // INN chosen in the dialog.
    std::unique_ptr<TcdsTable> payers =
        reportMode
            ? dm.ENVFEEL->CreateSubset(QStringLiteral("NPP"), {TVarRec(number)}, true, false, -1, false, true)
            : dm.ENVFEEL->CreateSubset(QStringLiteral("NPP;INN"), {TVarRec(number), TVarRec(s.INN)}, true,
                                       false, -1, false, true);
    if (!payers || payers->IsEmpty())
        throw EZRNError(
            QStringLiteral("Сведения по экологическому сбору для ИНН: %1 отсутствуют!").arg(s.INN));

    // Rows that agree in all four grouping fields are merged: masses of 100 and 250 under the same
    // G33, G312C, NGR and NOTE go out as one record with MASS 350.
    std::unique_ptr<TcdsQuery> goods = OpenYearQuery(
        dm, s, reportMode,
        QStringLiteral("SELECT G33, G312C, NGR, ENVFEE1.NOTE, SUM(MASS) AS MASS, SUM(RECMASS) AS RECMASS, "
                       "SUM(SUMMA) AS SUMMA"),
        QStringLiteral("ENVFEE1"), QStringLiteral("GROUP BY G33, G312C, NGR, ENVFEE1.NOTE"),
        QStringLiteral("ORDER BY NGR, G33"));
    // RECSTD is part of the grouping, so one PKCODE with two different standards gives two
    // records.
    std::unique_ptr<TcdsQuery> packaging = OpenYearQuery(
        dm, s, reportMode,
        QStringLiteral("SELECT TNVCODE, PKCODE, PKGROUP, RECSTD, GRNAME, SUM(PKWEIGHT) AS PKWEIGHT, "
                       "SUM(RECWEIGHT) AS RECWEIGHT, SUM(SUMMA) AS SUMMA"),
        QStringLiteral("ENVFEE2"), QStringLiteral("GROUP BY TNVCODE, PKCODE, PKGROUP, GRNAME, RECSTD"),
        QStringLiteral("ORDER BY PKGROUP, PKCODE"));

    const ComPtr<IUnloadMap> map = EnvFeeMapFactory() ? EnvFeeMapFactory()() : EnvFeeScriptMap();
    if (!map)
        throw EZRNError(QStringLiteral("Сценарий выгрузки XML не дал объекта выгрузки"));
    map->SetInfo(QStringLiteral("ecofee"));
    // Every call to the map from here on must stay nested: records inside their table, tables
    // between StartUnload and EndUnload.
    map->StartUnload(folder, 1);

    const QString head = QStringLiteral("DBRHEAD");
    map->StartTable(head);
    map->StartRecord(head);
    EnvFeeSend(map.get(), head, QStringLiteral("ND"), EnvFeeText(dm.ENVFEEH, "ND"));
    map->EndRecord(head);
    map->EndTable(head);

    // The output table is named ENVFEEH although its records are the rows of ENVFEEL.
    const QString payer = QStringLiteral("ENVFEEH");
    map->StartTable(payer);
    for (payers->First(); !payers->Eof(); payers->Next()) {
        map->StartRecord(payer);
        for (int i = 0; i < payers->FieldCount(); ++i) {
            const TField *f = payers->Fields(i);
            // A null goes out as an invalid QVariant, so the map can tell it from an empty text or
            // a zero.
            EnvFeeSend(map.get(), payer, f->FieldName().toUpper(), f->IsNull() ? QVariant() : f->AsVariant());
        }
        map->EndRecord(payer);
    }
    // the person's fields go exactly as the dialog's edits hold them
    EnvFeeSend(map.get(), payer, QStringLiteral("YEAR"), s.Year);
    EnvFeeSend(map.get(), payer, QStringLiteral("RPT_NAME"), s.PersonLastName);
    EnvFeeSend(map.get(), payer, QStringLiteral("RPT_SURNAME"), s.PersonFirstName);
    EnvFeeSend(map.get(), payer, QStringLiteral("RPT_PATRONYMIC"), s.PersonPatronymic);
    EnvFeeSend(map.get(), payer, QStringLiteral("RPT_POS"), s.PersonPosition);
    EnvFeeSend(map.get(), payer, QStringLiteral("RPT_ISCEO"), s.PersonIsCEO);
    map->EndTable(payer);

    // With no goods the table is not even started, so the output has no empty ENVFEE1; packaging
    // is treated the same way.
    if (!goods->IsEmpty()) {
        const QString table = QStringLiteral("ENVFEE1");
        map->StartTable(table);
        for (goods->First(); !goods->Eof(); goods->Next()) {
            map->StartRecord(table);
            for (const char *name : {"G33", "G312C", "NGR", "NOTE", "MASS", "RECMASS", "SUMMA"}) {
                const TField *f = goods->FieldByName(QLatin1String(name));
                EnvFeeSend(map.get(), table, QLatin1String(name), f->IsNull() ? QVariant() : f->AsVariant());
            }
            map->EndRecord(table);
        }
        map->EndTable(table);
    }
    if (!packaging->IsEmpty()) {
        const QString table = QStringLiteral("ENVFEE2");
        map->StartTable(table);
        for (packaging->First(); !packaging->Eof(); packaging->Next()) {
            map->StartRecord(table);
            const QString tnvcode = EnvFeeText(packaging.get(), "TNVCODE");
            EnvFeeSend(map.get(), table, QStringLiteral("TNVCODE"), tnvcode);
            // The name is looked up in the nomenclature for 1 January of the report year, not for
            // the date of a declaration.
            const QString tnvname = dm.GetNomenclatureName(dm.LoadVersion(QDate(s.Year, 1, 1)), tnvcode);
            if (!tnvname.isEmpty())
                EnvFeeSend(map.get(), table, QStringLiteral("TNVNAME"), tnvname);
            const QString pkcode = EnvFeeText(packaging.get(), "PKCODE");
            if (!pkcode.isEmpty()) {
                EnvFeeSend(map.get(), table, QStringLiteral("PKCODE"), pkcode);
                QString pkname;
                if (const ComPtr<IZRNMaterialNames> names = HostService<IZRNMaterialNames>())
                    if (names->GetMaterialName(pkcode.toInt(), &pkname) != S_OK)
                        pkname.clear();
                if (!pkname.isEmpty())
                    EnvFeeSend(map.get(), table, QStringLiteral("PKNAME"), pkname);
            }
            // These values go out as text, unlike the goods above, whose variants keep the field's
            // type.
            for (const char *name : {"PKGROUP", "GRNAME", "PKWEIGHT", "RECWEIGHT", "SUMMA"})
                EnvFeeSend(map.get(), table, QLatin1String(name),
                           packaging->FieldByName(QLatin1String(name))->AsString());
            map->EndRecord(table);
        }
        map->EndTable(table);
    }
    // FAILED is true only for negative results, so S_FALSE still counts as a finished unload.
    if (FAILED(map->EndUnload(folder, 1)))
        throw EZRNError(QStringLiteral("Выгрузка в XML не завершена"));
    ShowInfoMsg(QStringLiteral("Выгрузка завершена."));
    return true;
}

} // namespace envfee
