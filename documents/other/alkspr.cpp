// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/alkspr.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/other/otherdocsupport.h"
#include "documents/vehicles/ptsexport.h"
#include "exchange/excel/workbook.h"
#include "framework/core/hostserver.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/modules/programfolder.h"
#include "services/tools/officeconverter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

namespace {

TField *AlkField(const TDataSet *table, const char *name)
{
    return table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
}

// One field of the certificate, its rule firing.
void AlkSet(const char *name, const QVariant &value)
{
    TField *f = dd->AlkSpr->FieldByName(QLatin1String(name));
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        f->Clear();
    else
        f->SetAsVariant(value);
}

// The certificate's field from a field of a declaration table.
void AlkCopy(const char *target, const TDataSet *table, const char *source)
{
    const TField *f = AlkField(table, source);
    AlkSet(target, f && !f->IsNull() ? f->AsVariant() : QVariant());
}

QString AlkSetting(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

// A field's text, a date in the system's short date format.
QString AlkShown(const TField *f)
{
    if (!f || f->IsNull())
        return {};
    return f->DataType() == ftDate || f->DataType() == ftDateTime ? DateToStr(f->AsDateTime())
                                                                  : f->AsString();
}

// The document's number and date; a query may hand the date over as its ISO text.
QString AlkDocumentText(const TDataSet *row)
{
    QString date = AlkShown(AlkField(row, "G443"));
    if (const QDate iso = QDate::fromString(date.left(10), Qt::ISODate); iso.isValid())
        date = DateToStr(QDateToDateTime(iso));
    return QStringLiteral("%1 от %2").arg(OtherDocText(row, "G442"), date);
}

// The box 44 rows of the current goods item of the group and codes.
std::unique_ptr<TcdsQuery> AlkDocuments(const char *group, const QStringList &codes)
{
    const QString nd = OtherDocText(dm->Decl, "ND");
    const int g32 = OtherDocInt(dm->Doblist, "G32");
    TKdtValues values{{QStringLiteral("ND"), nd},
                      {QStringLiteral("G32"), g32},
                      {QStringLiteral("GR_DOC"), QString::fromLatin1(group)}};
    QString where;
    if (codes.size() == 1) {
        where = QStringLiteral("%4 = :G441");
        values.append({QStringLiteral("G441"), codes.first()});
    } else {
        where = QStringLiteral("%4 in (:G441_1, :G441_2)");
        values.append({QStringLiteral("G441_1"), codes.value(0)});
        values.append({QStringLiteral("G441_2"), codes.value(1)});
    }
    // in the key order of the table: the documents as they were entered
    return KdtSqlOpen(dm->Decl_G44,
                      QStringLiteral("Select * From %0 Where %1 = :ND and %2 = :G32 and %3 = :GR_DOC and ") +
                          where + QStringLiteral(" Order By %4, %5"),
                      {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("GR_DOC"),
                       QStringLiteral("G441"), QStringLiteral("UNIQ")},
                      values);
}

// "#NAME#" replaced by the value wherever it stands in the text, whatever its case.
void AlkReplace(QString &text, const QString &name, const QString &value)
{
    const QString placeholder = u'#' + name + u'#';
    for (qsizetype at = text.indexOf(placeholder, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(placeholder, at + value.size(), Qt::CaseInsensitive))
        text.replace(at, placeholder.size(), value);
}

} // namespace

QString FormatAlkSprQuantity(const TField *volume, const TField *count, const TField *unit)
{
    const QString countText = count && !count->IsNull() ? count->AsString() : QString();
    const QString unitText = unit && !unit->IsNull() ? unit->AsString() : QString();
    const double litres = volume && !volume->IsNull() ? volume->AsFloat() : 0;
    if (litres > 0) {
        const double total = litres * (count && !count->IsNull() ? count->AsFloat() : 0) * 0.1;
        return QStringLiteral("%1/%2, %3/ДАЛ").arg(countText, unitText, QLocale().toString(total, 'f', 2));
    }
    return QStringLiteral("%1/%2").arg(countText, unitText);
}

QString GetAlkSprGoodsName(const QString &nd, int g32, int g32g)
{
    const std::unique_ptr<TcdsQuery> rows = KdtSqlOpen(
        dm->DCLDINFO,
        QStringLiteral("SELECT %5, %6 FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %3 = :G32G AND %4 = "
                       ":NGR AND %7 = :TYP ORDER BY %8"),
        {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("G32G"), QStringLiteral("NGR"),
         QStringLiteral("TEXT1"), QStringLiteral("TEXT2"), QStringLiteral("TYP_NGR"), QStringLiteral("UNIQ")},
        {{QStringLiteral("ND"), nd},
         {QStringLiteral("G32"), g32},
         {QStringLiteral("G32G"), g32g},
         {QStringLiteral("NGR"), QStringLiteral("31")},
         {QStringLiteral("TYP"), QStringLiteral("G1")}});
    QString name;
    for (rows->First(); !rows->Eof(); rows->Next())
        name += rows->Fields(0)->AsString() + rows->Fields(1)->AsString();
    return name;
}

void FillAlkSprFromDocuments()
{
    {
        const std::unique_ptr<TcdsQuery> licences =
            AlkDocuments("01", {QStringLiteral("01011"), QStringLiteral("01251")});
        licences->First();
        if (!licences->Eof())
            for (const char *f : {"G442", "G443", "G445", "G446", "G447"}) {
                const QByteArray owner = QByteArray(f) + "_7";
                AlkCopy(f, licences.get(), f);
                AlkCopy(owner.constData(), licences.get(), f);
            }
        for (; !licences->Eof(); licences->Next())
            AlkSet("SERT6", JoinNonEmptyArray(QStringLiteral(","), {OtherDocText(dd->AlkSpr, "SERT6"),
                                                                    AlkDocumentText(licences.get())}));
    }
    {
        const std::unique_ptr<TcdsQuery> stamps = AlkDocuments("01", {QStringLiteral("01271")});
        if (!stamps->IsEmpty())
            AlkSet("MARKI", AlkDocumentText(stamps.get()));
    }
    {
        const std::unique_ptr<TcdsQuery> contract = AlkDocuments("03", {QStringLiteral("03011")});
        if (!contract->IsEmpty())
            AlkSet("G444", AlkDocumentText(contract.get()));
    }
    const std::unique_ptr<TcdsQuery> office =
        KdtSqlOpen(dm->Decl_dkd, QStringLiteral("select %3 from %0 where %1 = :ND and %2 = :NGR"),
                   {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("G29")},
                   {{QStringLiteral("ND"), OtherDocText(dm->Decl, "ND")},
                    {QStringLiteral("NGR"), QStringLiteral("29")}});
    if (!office->IsEmpty())
        AlkSet("G29", office->Fields(0)->AsString());
}

void FillAlkSpr()
{
    TcdsTable *goods = dm->Doblist;
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    AlkSet("G312", GetAlkSprGoodsName(OtherDocText(goods, "ND"), OtherDocInt(goods, "G32"),
                                      OtherDocInt(dm->TOVG, "G32G")));
    AlkSet("G315", FormatAlkSprQuantity(dd->AlkSpr->FieldByName(QStringLiteral("VOL")),
                                        AlkField(dm->TOVG, "KOLVO"), AlkField(dm->TOVG, "NAME_EDI")));
    AlkSet("IZG", OtherDocText(goods, "G317IZG") + u' ' + OtherDocText(goods, "G31_13"));
    AlkCopy("CNTRCODE", goods, "G34");
    const QDate date = DocNumberDate(OtherDocText(decl, "G07"));
    AlkSet("G542", date.isValid() ? QVariant(date) : QVariant());
    for (const auto &[target, table, source] : {std::tuple{"G092", decl, "G092"},
                                                {"G093", decl, "G093"},
                                                {"G090", reg, "G090"},
                                                {"G091", decl, "G094C"},
                                                {"G097", decl, "G097"},
                                                {"G022", decl, "G022"},
                                                {"G023", decl, "G023"},
                                                {"G082_7", decl, "G082"},
                                                {"G083_7", decl, "G083"},
                                                {"G080_7", reg, "G080"},
                                                {"G081_7", decl, "G084C"},
                                                {"G087_7", decl, "G087"},
                                                {"G082", decl, "G082"},
                                                {"G083", decl, "G083"},
                                                {"G080", reg, "G080"},
                                                {"G081", decl, "G084C"},
                                                {"G087", decl, "G087"},
                                                {"G0831", reg, "G0831"}})
        AlkCopy(target, table, source);
    AlkSet("G29TPCODE", AlkSetting("ДекларантТаможенныйПост"));
    AlkSet("G29TP", AlkSetting("ДекларантМестоТаможенногоОформления"));
    const TField *declarant = AlkField(decl, "G142");
    if (!declarant || declarant->IsNull()) {
        AlkCopy("G541FIO", decl, "G541FIO");
        AlkCopy("G541NM", reg, "G5441NM");
        AlkCopy("G541MDNM", reg, "G5441MDNM");
    } else {
        AlkSet("G541FIO", declarant->AsString());
    }
    AlkCopy("GD1", reg, "G07_DATE");
    AlkCopy("G08_ADDR", decl, "G083");
    AlkCopy("G08_ADDR_7", decl, "G083");
    AlkSet("G29TP", AlkSetting("ДекларантМестоТаможенногоОформления"));
    FillAlkSprFromDocuments();
    if (dd->AlkSpr->FieldByName(QStringLiteral("MARKI"))->IsNull())
        AlkCopy("MARKI", goods, "G3181");
    const TField *arrival = AlkField(goods, "G47_DATE");
    if (arrival && !arrival->IsNull()) {
        AlkSet("G47_D", arrival->AsVariant());
        return;
    }
    const std::unique_ptr<TcdsQuery> transport = KdtSqlOpen(
        dm->Decl_G44, QStringLiteral("SELECT %4 FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %3 = :GR"),
        {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("GR_DOC"), QStringLiteral("G4481ET")},
        {{QStringLiteral("ND"), OtherDocText(goods, "ND")},
         {QStringLiteral("G32"), OtherDocInt(goods, "G32")},
         {QStringLiteral("GR"), QStringLiteral("02")}});
    if (!transport->IsEmpty() && !transport->Fields(0)->IsNull())
        AlkSet("G47_D", transport->Fields(0)->AsVariant());
}

void CreateAlkSprForDecl()
{
    TcdsTable *goods = dm->Doblist;
    TcdsTable *characteristics = dm->TOVG;
    TcdsTable *certificates = dd->AlkSpr;
    if (!certificates->Active())
        certificates->Open();
    const ComPtr<IZRNProgress2> progress = HostService<IZRNProgress2>();
    if (progress)
        progress->InitProgress(QStringLiteral("Создание справок"), goods->RecordCount());
    goods->SavePosition();
    const auto restore = qScopeGuard([&] {
        goods->RestorePosition();
        if (progress)
            progress->DeinitProgress();
    });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        for (characteristics->First(); !characteristics->Eof(); characteristics->Next()) {
            if (!certificates->IsEmpty())
                continue;
            certificates->Append();
            FillAlkSpr();
            certificates->Post();
        }
        if (progress)
            progress->StepProgress();
    }
}

QString MakeAlkSprFileName(const QString &nd, int g32, int g32g, int uniq)
{
    QString name = QStringLiteral("%1_%2_%3_%4.xls").arg(nd).arg(g32).arg(g32g).arg(uniq);
    name.replace(u'/', u'_');
    name.remove(u'\\');
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return name;
}

QString AlkSprTemplateFile()
{
    return QDir(ModuleProgramFolder()).filePath(QStringLiteral("AlkSpr.xls"));
}

bool IsExcelAvailable()
{
    return !FindOfficeConverter().isEmpty();
}

QString FillAlkSprCell(const QString &text, TDataSet *certificates)
{
    QString filled = text;
    const TDataSet *decl = dm ? dm->Decl : nullptr;
    const TDataSet *reg = dm ? dm->decl_reg : nullptr;
    const QString number = OtherDocText(decl, "G07");
    const QDate date = DocNumberDate(number);
    for (const auto &[name, value] :
         {std::pair{"G071", DocNumberCustomsCode(number)},
          {"G072", date.isValid() ? date.toString(QStringLiteral("ddMMyy")) : QString()},
          {"G073", DocNumberTail(number, false)},
          {"G54SERNAME", OtherDocText(decl, "G541FIO")},
          {"G54NAME", OtherDocText(reg, "G5441NM")},
          {"G54MIDDLE", OtherDocText(reg, "G5441MDNM")},
          {"G54POST", OtherDocText(decl, "G5447")}})
        AlkReplace(filled, QLatin1String(name), value);
    for (int i = 0; i < certificates->FieldCount(); ++i) {
        const TField *f = certificates->Fields(i);
        AlkReplace(filled, f->FieldName(), AlkShown(f));
    }
    return filled;
}

void ExportAlkSprToExcel(const QString &fileName, TDataSet *certificates, bool keepOpen)
{
    const QString templateFile = AlkSprTemplateFile();
    if (!QFileInfo::exists(templateFile))
        throw EZRNError(
            QStringLiteral("Не найден файл шаблона %1").arg(QDir::toNativeSeparators(templateFile)));
    if (!IsExcelAvailable())
        throw EZRNError(QStringLiteral("Для выгрузки справки в Excel нужен LibreOffice: он не установлен. "
                                       "Установите пакет libreoffice-calc."));
    QTemporaryDir work;
    if (!work.isValid())
        throw EZRNError(QStringLiteral("Не удалось создать временный каталог"));
    const QString source = work.filePath(QStringLiteral("AlkSpr.xls"));
    if (!QFile::copy(templateFile, source))
        throw EZRNError(QStringLiteral("Не удалось прочитать файл шаблона %1").arg(templateFile));
    // the office turns the workbook into its XML form, the two sections are
    // filled there, and the office turns it back; each run ends its office
    const QString xlsx = ConvertOfficeDocument(source, QStringLiteral("xlsx"), work.path());
    FillWorkbookCells(
        xlsx,
        [certificates](const QString &sheet, const QString &text) {
            if (sheet != u"Раздел А" && sheet != u"Раздел Б")
                return text;
            return FillAlkSprCell(text, certificates);
        },
        u'#');
    const QString back = work.filePath(QStringLiteral("out"));
    QDir().mkpath(back);
    const QString filled = ConvertOfficeDocument(xlsx, QStringLiteral("xls"), back);
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName))
        throw EZRNError(QStringLiteral("Не удалось удалить файл %1").arg(QDir::toNativeSeparators(fileName)));
    if (!QFile::copy(filled, fileName))
        throw EZRNError(
            QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(fileName)));
    if (keepOpen && OpenInDesktopOffice())
        OpenInDesktopOffice()(fileName);
}
