// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/ptsexport.h"

#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "exchange/excel/workbook.h"
#include "exchange/unload/unloadfiles.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/tools/officeconverter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace {

// Fills a workbook template from the current vehicle card and the declaration, and hands the saved
// result to the desktop's office. ExportPassportBlank drives it: Prepare settles the template and
// the output name, Run builds the filled workbook in a temporary folder, and SaveAs copies it out,
// in that order, since the later steps read what the earlier ones stored. While the cells are
// filled, ReplaceMarkers asks the virtual GetValue for each marker; the question starts at
// TPTSExport, falls back to the dataset's field of that name and ends at the base, which answers
// false.
QString BlankText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

} // namespace

// Returned by reference so that a caller can assign the folder; while it is empty,
// ExportPassportBlank takes the program's own folder.
QString &PassportBlankFolder()
{
    static QString s_folder;
    return s_folder;
}

// The reference lets a caller swap the opener. An empty function switches the opening off, because
// SaveAs tests it before the call.
std::function<void(const QString &file)> &OpenInDesktopOffice()
{
    static std::function<void(const QString &)> s_open = [](const QString &file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    };
    return s_open;
}

namespace vehicleblank {

TExcelExport::TExcelExport() = default;
TExcelExport::~TExcelExport() = default;

bool TExcelExport::GetValue(const QString &, const QString &, QString &)
{
    return false;
}

QString TExcelExport::GetDefaultFileName()
{
    return QStringLiteral("FileName.xls");
}

// Scans a shrinking copy of the text and writes into a second one, so inserted values are not
// searched for further markers. If G072 gives 050324, "No {G072}" becomes "No 050324".
QString TExcelExport::ReplaceMarkers(const QString &sheet, const QString &text)
{
    QString working = text;
    QString result = text;
    while (working.contains(u'{')) {
        const qsizetype open = working.indexOf(u'{');
        const qsizetype close = working.indexOf(u'}');
        if (close < 0)
            break; // a "{" without a "}": the rest stays as it is
        // A "}" ahead of the first "{" gives an empty marker and is stepped over: "a} {X}" goes on
        // with " {X}". Each pass cuts the copy behind a "}", which makes the loop end.
        const QString marker = close > open ? working.mid(open + 1, close - open - 1) : QString();
        working = working.mid(close + 1);
        QString value;
        if (!GetValue(sheet, marker, value))
            value.clear();
        const QString braced = u'{' + marker + u'}';
        if (const qsizetype at = result.indexOf(braced); at >= 0)
            result.replace(at, braced.size(), value);
    }
    return result;
}

bool TExcelExport::Prepare(const QString &templateFile)
{
    if (!QFileInfo::exists(templateFile))
        throw EZRNError(QStringLiteral("Не найден файл шаблона %1").arg(templateFile));
    m_template = templateFile;
    QString file = GetDefaultFileName();
    if (!SelectFileDlg(file, QStringLiteral("Файлы Excel (*.xls)|*.xls|Все файлы (*.*)|*.*"),
                       QStringLiteral("xls"), QStringLiteral("Выберите имя файла для экспорта"), QString(),
                       true))
        return false;
    if (QFileInfo::exists(file)) {
        if (!AskYesNo(QStringLiteral("Внимание! Файл %1 уже существует. Перезаписать")
                          .arg(QFileInfo(file).fileName())))
            return false;
        if (!QFile::remove(file))
            throw EZRNError(QStringLiteral("Не удалось удалить файл %1").arg(QDir::toNativeSeparators(file)));
    }
    // the office turns the workbook into its XML form and back
    if (FindOfficeConverter().isEmpty())
        throw EZRNError(QStringLiteral("Для выгрузки бланка в Excel нужен LibreOffice: он не установлен. "
                                       "Установите пакет libreoffice-calc."));
    // Set last, so a declined dialog or an error leaves the earlier name in place.
    m_output = file;
    return true;
}

bool TExcelExport::Run()
{
    // The folder must outlive this call: m_filled points into it, and SaveAs copies from there.
    // The next Run replaces it.
    m_work = std::make_unique<QTemporaryDir>();
    if (!m_work->isValid())
        throw EZRNError(QStringLiteral("Не удалось создать временный каталог"));
    const QString source = m_work->filePath(QStringLiteral("template.") + QFileInfo(m_template).suffix());
    if (!QFile::copy(m_template, source))
        throw EZRNError(QStringLiteral("Не удалось прочитать файл шаблона %1").arg(m_template));
    QString xlsx = source;
    if (!IsZipWorkbook(source))
        xlsx = ConvertOfficeDocument(source, QStringLiteral("xlsx"), m_work->path());
    FillWorkbookCells(
        xlsx, [this](const QString &sheet, const QString &text) { return ReplaceMarkers(sheet, text); });
    // The chosen name decides the format: "card.XLSX" takes the filled workbook as it is, any
    // other ending goes through the conversion to xls.
    if (m_output.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        m_filled = xlsx;
    } else {
        // A separate folder keeps the converted workbook away from the template copy in the work
        // folder.
        const QString back = m_work->filePath(QStringLiteral("out"));
        QDir().mkpath(back);
        m_filled = ConvertOfficeDocument(xlsx, QStringLiteral("xls"), back);
    }
    return true;
}

void TExcelExport::SaveAs(const QString &file)
{
    // QFile::copy refuses an existing target, so the old file has to go first.
    if (QFileInfo::exists(file))
        QFile::remove(file);
    if (m_filled.isEmpty() || !QFile::copy(m_filled, file))
        throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(file)));
    if (OpenInDesktopOffice())
        OpenInDesktopOffice()(file);
}

TDBExcelExport::TDBExcelExport(TDataSet *dataSet) : m_dataSet(dataSet) {}

void TDBExcelExport::CheckDataSet(TDataSet *dataSet)
{
    if (!dataSet)
        throw EZRNError(QStringLiteral("Не задан набор данных для экспорта"));
}

bool TDBExcelExport::GetValue(const QString &sheet, const QString &marker, QString &value)
{
    // The marker is taken as a field name. A null field still counts as found and gives empty
    // text; an unknown name or a closed dataset goes on to the base.
    if (const TField *f = m_dataSet && m_dataSet->Active() ? m_dataSet->FindField(marker) : nullptr) {
        value = f->IsNull() ? QString() : f->AsString();
        return true;
    }
    return TExcelExport::GetValue(sheet, marker, value);
}

// The names listed here win over a card field of the same name; all others go to the dataset
// lookup.
bool TPTSExport::GetValue(const QString &sheet, const QString &marker, QString &value)
{
    const QString number = GetDeclarationNumber();
    TDataSet *card = DataSet();
    if (marker == u"G071") {
        value = DocNumberCustomsCode(number);
    } else if (marker == u"G072") {
        // 5 March 2024 gives 050324; an invalid date gives empty text.
        value = DocNumberDate(number).toString(QStringLiteral("ddMMyy"));
    } else if (marker == u"G073") {
        value = DocNumberTail(number, false);
    } else if (marker == u"G54SERNAME") {
        value = BlankText(dm->Decl, "G541FIO");
    } else if (marker == u"G54NAME") {
        value = BlankText(dm->decl_reg, "G5441NM");
    } else if (marker == u"G54MIDDLE") {
        value = BlankText(dm->decl_reg, "G5441MDNM");
    } else if (marker == u"G54POST") {
        value = BlankText(dm->Decl, "G5447");
    } else if (marker == u"TIPDV?") {
        value = BlankText(card, "NameTipDv");
    } else if (marker == u"ZVET?") {
        value = BlankText(card, "NameZvet");
    } else if (marker == u"VIDDVIG?") {
        const TRefValue kind =
            RefLookup(QStringLiteral("VIDDVIG"), QStringLiteral("CODE"), BlankText(card, "VIDDVIG"));
        // For an unknown code the marker becomes empty instead of showing the raw code.
        if (!kind.found())
            return false;
        value = kind.text("NAME");
    } else {
        return TDBExcelExport::GetValue(sheet, marker, value);
    }
    return true;
}

} // namespace vehicleblank

void ExportPassportBlank()
{
    TDataSet *cards = dd ? dd->CardTs : nullptr;
    // Ends a pending edit, so the export starts from posted values.
    if (cards && cards->Active() && IsEditState(cards->State()))
        cards->Post();
    const std::unique_ptr<vehicleblank::TPTSExport> exporter =
        vehicleblank::TDBExcelExport::Create<vehicleblank::TPTSExport>(cards);
    const QString folder =
        PassportBlankFolder().isEmpty() ? QCoreApplication::applicationDirPath() : PassportBlankFolder();
    if (exporter->Prepare(QDir(folder).filePath(QStringLiteral("psm.xls"))) && exporter->Run())
        exporter->SaveAs(exporter->OutputFileName());
}
