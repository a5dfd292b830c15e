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

// Fills alcohol certificate records of dd->AlkSpr and writes one into an Excel workbook. Values
// arrive by two ways: plain copies from the current records of dm's tables, and a TAlkSprSources
// object read by queries over the documents, group names and office. CreateAlkSprForDecl builds
// that object once and shares it through s_alkSprSources; outside that run each helper builds its
// own for one goods item. FillAlkSpr needs a record already being appended and dm's goods and
// characteristic tables standing on the right rows. The export fills "#NAME#" marks in a temporary
// copy of the template.
TField *AlkField(const TDataSet *table, const char *name)
{
    return table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
}

// One field of the certificate, its rule firing.
void AlkSet(const char *name, const QVariant &value)
{
    TField *f = dd->AlkSpr->FieldByName(QLatin1String(name));
    // An empty string is stored as null, the same as a null value, so the later IsNull test on
    // MARKI in FillAlkSpr treats both as not filled.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        f->Clear();
    else
        f->SetAsVariant(value);
}

// The certificate's field from a field of a declaration table.
void AlkCopy(const char *target, const TDataSet *table, const char *source)
{
    // A closed table, an absent field and a null value all end as a cleared target: the copy
    // overwrites what the target held instead of leaving it.
    const TField *f = AlkField(table, source);
    AlkSet(target, f && !f->IsNull() ? f->AsVariant() : QVariant());
}

QString AlkSetting(const char *name)
{
    // The setting names are Cyrillic literals in UTF-8, so they cannot go through QLatin1String as
    // the field names do.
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

// One box 44 document: the values the licence blocks take and "number от date".
struct TAlkSprDocument
{
    // The positions matter: AlkFillFromDocuments reads the values back by index against the same
    // list of field names, so the two lists must change together.
    QVariantList Licence; // G442, G443, G445, G446, G447
    QString Text;
};

// What the box 44 rows of one goods item yield, gathered in a single pass. A default-built one
// means that nothing was found, and the filling code then leaves the fields concerned alone.
struct TAlkSprItemSources
{
    QList<TAlkSprDocument> Licences; // "01011" and "01251" of group "01", in key order
    QString Stamp, Contract;         // the first "01271" of group "01", the first "03011" of group "03"
    QVariant Arrival;                // G4481ET of the first document of group "02"
    // Set by the first group "02" row even when its G4481ET is null, so the date of a later row is
    // not taken in its place.
    bool HasTransport = false;
};

// What a certificate takes from the declaration's tables beside the current
// records: the box 44 documents and the group names of the goods items and
// the office of box 29, read once for the whole declaration (or one goods
// item) instead of once a certificate.
struct TAlkSprSources
{
    QHash<int, TAlkSprItemSources> Items;
    // Keyed by the goods item and the group, G32 and G32G.
    QHash<QPair<int, int>, QString> Names;
    QString Office;
    // Tells a declaration without a box 29 row from one whose G29 is empty: without the row the
    // certificate's G29 is left as it is, with an empty value it is cleared.
    bool HasOffice = false;

    // g32 0: every goods item of the declaration.
    TAlkSprSources(const QString &nd, int g32)
    {
        TKdtValues values{{QStringLiteral("ND"), nd}};
        QString where = QStringLiteral("%1 = :ND");
        // With g32 3 the condition becomes "%1 = :ND AND %2 = :G32" and the value 3 is bound
        // beside ND. At 0 or below both are left out together, since a bound value and its mark in
        // the text belong as a pair.
        if (g32 > 0) {
            where += QStringLiteral(" AND %2 = :G32");
            values.append({QStringLiteral("G32"), g32});
        }
        // These two must stay first in each list built from them, because `where` refers to ND as
        // %1 and to G32 as %2. In the documents query the rest follow as %3 GR_DOC, %4 G441 and %5
        // UNIQ, with %0 for the table.
        const QStringList keys{QStringLiteral("ND"), QStringLiteral("G32")};
        // The sort order decides what "first" means below. Within a goods item the rows come by
        // group, code and UNIQ, so an "01011" licence precedes any "01251" and becomes the one
        // whose values fill the licence fields.
        const std::unique_ptr<TcdsQuery> docs = KdtSqlOpen(
            dm->Decl_G44,
            QStringLiteral("SELECT * FROM %0 WHERE ") + where + QStringLiteral(" ORDER BY %2, %3, %4, %5"),
            keys + QStringList{QStringLiteral("GR_DOC"), QStringLiteral("G441"), QStringLiteral("UNIQ")},
            values);
        for (docs->First(); !docs->Eof(); docs->Next()) {
            TAlkSprItemSources &item = Items[OtherDocInt(docs.get(), "G32")];
            const QString group = OtherDocText(docs.get(), "GR_DOC");
            const QString code = OtherDocText(docs.get(), "G441");
            // Both values go in through one arg call, so a "%2" inside a document number is not
            // taken for a placeholder.
            const QString text =
                QStringLiteral("%1 от %2")
                    .arg(OtherDocText(docs.get(), "G442"), OtherDocDateText(AlkField(docs.get(), "G443")));
            if (group == u"01" && (code == u"01011" || code == u"01251")) {
                TAlkSprDocument d;
                for (const char *f : {"G442", "G443", "G445", "G446", "G447"}) {
                    const TField *field = AlkField(docs.get(), f);
                    QVariant v = field && !field->IsNull() ? field->AsVariant() : QVariant();
                    // G442 and G445 are plain text, the other three are dates. A date that the
                    // query returns as text is cut to its first ten characters and parsed:
                    // "2024-03-15T00:00:00" gives "2024-03-15", then a QDate.
                    if (qstrcmp(f, "G442") != 0 && qstrcmp(f, "G445") != 0 &&
                        v.typeId() == QMetaType::QString)
                        v = QDate::fromString(v.toString().left(10), Qt::ISODate);
                    d.Licence << v;
                }
                d.Text = text;
                item.Licences << d;
            } else if (group == u"01" && code == u"01271" && item.Stamp.isEmpty()) {
                // The text holds at least " от ", so an empty Stamp or Contract can only mean that
                // no such document has been met yet. Later ones fail the isEmpty test and are
                // passed over.
                item.Stamp = text;
            } else if (group == u"03" && code == u"03011" && item.Contract.isEmpty()) {
                item.Contract = text;
            } else if (group == u"02" && !item.HasTransport) {
                item.HasTransport = true;
                const TField *f = AlkField(docs.get(), "G4481ET");
                if (f && !f->IsNull()) {
                    item.Arrival = f->AsVariant();
                    if (item.Arrival.typeId() == QMetaType::QString)
                        item.Arrival = QDate::fromString(item.Arrival.toString().left(10), Qt::ISODate);
                }
            }
        }
        // Added to the ND and perhaps G32 already bound for the documents, because the names query
        // reuses the same `where`.
        values.append({QStringLiteral("NGR"), QStringLiteral("31")});
        values.append({QStringLiteral("TYP"), QStringLiteral("G1")});
        const std::unique_ptr<TcdsQuery> names = KdtSqlOpen(
            dm->DCLDINFO,
            QStringLiteral("SELECT %2, %3, %4, %5 FROM %0 WHERE ") + where +
                QStringLiteral(" AND %6 = :NGR AND %7 = :TYP ORDER BY %2, %3, %8"),
            keys + QStringList{QStringLiteral("G32G"), QStringLiteral("TEXT1"), QStringLiteral("TEXT2"),
                               QStringLiteral("NGR"), QStringLiteral("TYP_NGR"), QStringLiteral("UNIQ")},
            values);
        // One group may have several rows. operator[] starts a missing pair with an empty string,
        // and the rows are appended in UNIQ order: "Вино " and "сухое" in one row, then " 0,75" in
        // the next, give "Вино сухое 0,75".
        for (names->First(); !names->Eof(); names->Next())
            Names[{names->Fields(0)->AsInteger(), names->Fields(1)->AsInteger()}] +=
                names->Fields(2)->AsString() + names->Fields(3)->AsString();
        // Box 29 belongs to the declaration as a whole, so this query has its own condition
        // without the goods item.
        const std::unique_ptr<TcdsQuery> office =
            KdtSqlOpen(dm->Decl_dkd, QStringLiteral("select %3 from %0 where %1 = :ND and %2 = :NGR"),
                       {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("G29")},
                       {{QStringLiteral("ND"), nd}, {QStringLiteral("NGR"), QStringLiteral("29")}});
        if (!office->IsEmpty()) {
            HasOffice = true;
            Office = office->Fields(0)->AsString();
        }
    }
};

// The sources of the declaration while "Создать справки по ДТ" runs; else none.
const TAlkSprSources *s_alkSprSources = nullptr;

// The sources of the current goods item: the declaration's while they are read, else its own.
template <typename F> void AlkWithSources(const F &use)
{
    if (s_alkSprSources) {
        use(*s_alkSprSources);
        return;
    }
    // Costs three queries at each use. Outside the bulk run one FillAlkSpr builds such an object
    // for the name, again for the documents and, if the goods item has no date of its own, once
    // more for the arrival date.
    const TAlkSprSources own(OtherDocText(dm->Decl, "ND"), OtherDocInt(dm->Doblist, "G32"));
    use(own);
}

void AlkFillFromDocuments(const TAlkSprSources &sources)
{
    // value() returns an empty item for goods without documents and adds nothing to the hash,
    // which is shared and const here.
    const TAlkSprItemSources item = sources.Items.value(OtherDocInt(dm->Doblist, "G32"));
    if (!item.Licences.isEmpty()) {
        int i = 0;
        for (const char *f : {"G442", "G443", "G445", "G446", "G447"}) {
            // The same licence goes to the recipient's field and to the owner's: for "G442" also
            // to "G442_7". The named QByteArray keeps the bytes alive for the constData pointer
            // used below.
            const QByteArray owner = QByteArray(f) + "_7";
            AlkSet(f, item.Licences.first().Licence.value(i));
            AlkSet(owner.constData(), item.Licences.first().Licence.value(i));
            ++i;
        }
    }
    // Each pass reads SERT6 back and joins the next licence to it with a comma. The field is not
    // cleared first, so filling the same record a second time would add the same documents again.
    for (const TAlkSprDocument &d : item.Licences)
        AlkSet("SERT6", JoinNonEmptyArray(QStringLiteral(","), {OtherDocText(dd->AlkSpr, "SERT6"), d.Text}));
    if (!item.Stamp.isEmpty())
        AlkSet("MARKI", item.Stamp);
    if (!item.Contract.isEmpty())
        AlkSet("G444", item.Contract);
    if (sources.HasOffice)
        AlkSet("G29", sources.Office);
}

// "#NAME#" replaced by the value wherever it stands in the text, whatever its case.
void AlkReplace(QString &text, const QString &name, const QString &value)
{
    const QString placeholder = u'#' + name + u'#';
    // The search resumes behind the inserted value, so a value that contains its own placeholder
    // cannot make the loop endless. In "#VOL# л" with "0.5" the mark at 0 is replaced and the
    // search goes on from 3.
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
        // Litres per bottle times bottles, divided by ten for decalitres: 0.5 l and 1200 bottles
        // give 60, shown as "1200/шт, 60,00/ДАЛ" under a Russian locale. A null count counts as 0
        // and still shows a total.
        const double total = litres * (count && !count->IsNull() ? count->AsFloat() : 0) * 0.1;
        return QStringLiteral("%1/%2, %3/ДАЛ").arg(countText, unitText, QLocale().toString(total, 'f', 2));
    }
    return QStringLiteral("%1/%2").arg(countText, unitText);
}

QString GetAlkSprGoodsName(const QString &nd, int g32, int g32g)
{
    // While the shared sources are set, `nd` is not looked at: they hold the names of the
    // declaration that is being processed. An unknown pair gives an empty string.
    if (s_alkSprSources)
        return s_alkSprSources->Names.value({g32, g32g});
    return TAlkSprSources(nd, g32).Names.value({g32, g32g});
}

void FillAlkSprFromDocuments()
{
    AlkWithSources([](const TAlkSprSources &sources) { AlkFillFromDocuments(sources); });
}

void FillAlkSpr()
{
    TcdsTable *goods = dm->Doblist;
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    AlkSet("G312", GetAlkSprGoodsName(OtherDocText(goods, "ND"), OtherDocInt(goods, "G32"),
                                      OtherDocInt(dm->TOVG, "G32G")));
    // The volume comes from the certificate itself, not from the goods. While VOL is null there,
    // the text is just "count/unit"; the list window recalculates it when a volume is typed.
    AlkSet("G315", FormatAlkSprQuantity(dd->AlkSpr->FieldByName(QStringLiteral("VOL")),
                                        AlkField(dm->TOVG, "KOLVO"), AlkField(dm->TOVG, "NAME_EDI")));
    AlkSet("IZG", OtherDocText(goods, "G317IZG") + u' ' + OtherDocText(goods, "G31_13"));
    AlkCopy("CNTRCODE", goods, "G34");
    const QDate date = DocNumberDate(OtherDocText(decl, "G07"));
    // In Qt 6 a QVariant holding an invalid QDate does not count as null, so a failed parse is
    // turned into an empty QVariant for AlkSet to clear the field.
    AlkSet("G542", date.isValid() ? QVariant(date) : QVariant());
    // The boxes G080 to G087 are copied twice, to the plain fields of the recipient and to the
    // "_7" fields of the owner, so both sections start out the same.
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
    // Without G142 the declarant's name comes in three parts. Otherwise its whole text goes into
    // G541FIO, and G541NM and G541MDNM are not written.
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
    // Must follow the documents: an "01271" document of box 44 takes precedence, and the goods
    // item's G3181 fills the marking only when none was found.
    if (dd->AlkSpr->FieldByName(QStringLiteral("MARKI"))->IsNull())
        AlkCopy("MARKI", goods, "G3181");
    const TField *arrival = AlkField(goods, "G47_DATE");
    // The goods item's own date wins; the date of its first group "02" document is looked up only
    // when that is missing. If neither exists, G47_D is not written.
    if (arrival && !arrival->IsNull()) {
        AlkSet("G47_D", arrival->AsVariant());
        return;
    }
    AlkWithSources([](const TAlkSprSources &sources) {
        const QVariant arrival = sources.Items.value(OtherDocInt(dm->Doblist, "G32")).Arrival;
        if (!arrival.isNull())
            AlkSet("G47_D", arrival);
    });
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
    // Read before the loops with 0, which takes in every goods item, so the fills below run no
    // queries for these sources.
    const TAlkSprSources sources(OtherDocText(dm->Decl, "ND"), 0);
    s_alkSprSources = &sources;
    // Runs on an exception too. The pointer must be reset because `sources` is a local object: a
    // later FillAlkSpr would otherwise read it after its end.
    const auto restore = qScopeGuard([&] {
        s_alkSprSources = nullptr;
        goods->RestorePosition();
        if (progress)
            progress->DeinitProgress();
    });
    // the certificates go to the database together at the end; after an
    // error those made before it are sent all the same
    OtherDocInBatch(certificates, [&] {
        for (goods->First(); !goods->Eof(); goods->Next()) {
            for (characteristics->First(); !characteristics->Eof(); characteristics->Next()) {
                // Relies on TOVG showing the rows of the current goods item and AlkSpr those of
                // the current characteristic, so an empty table means that this characteristic has
                // no certificate yet.
                if (!certificates->IsEmpty())
                    continue;
                certificates->Append();
                FillAlkSpr();
                certificates->Post();
            }
            if (progress)
                progress->StepProgress();
        }
    });
}

QString MakeAlkSprFileName(const QString &nd, int g32, int g32g, int uniq)
{
    // For "10/24", 2, 1 and 3 this gives "10/24_2_1_3.xls", and the replacement below makes it
    // "10_24_2_1_3.xls", so the slash does not split the name into folders.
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
    // These marks are computed or come from other tables, and they are replaced before the
    // certificate's fields, so they win over a certificate field of the same name.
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
        // Null fields are replaced too, by an empty text, so the mark of an unfilled field does
        // not remain in the printed form.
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
    // Holds the intermediate files and is removed with them when the function ends, also by an
    // exception.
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
    // The result gets a folder of its own because `work` still holds the template's copy under an
    // .xls name.
    const QString back = work.filePath(QStringLiteral("out"));
    QDir().mkpath(back);
    const QString filled = ConvertOfficeDocument(xlsx, QStringLiteral("xls"), back);
    // QFile::copy does not overwrite, so an existing file has to go first. It goes after both
    // conversions, so an error in them leaves it in place.
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName))
        throw EZRNError(QStringLiteral("Не удалось удалить файл %1").arg(QDir::toNativeSeparators(fileName)));
    if (!QFile::copy(filled, fileName))
        throw EZRNError(
            QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(fileName)));
    if (keepOpen && OpenInDesktopOffice())
        OpenInDesktopOffice()(fileName);
}
