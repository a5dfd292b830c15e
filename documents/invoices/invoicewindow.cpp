// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/invoices/invoicewindow.h"
#include "data/drivers/zrn_strings.h"
#include "declaration/editors/addresses.h"
#include "declaration/editors/frase.h"
#include "declaration/model/outtypes.h"
#include "declaration/pickers/smallpickers.h"
#include "declaration/pickers/tnaddinfo.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "services/dialogs/textdialog.h"
#include "services/python/scripthostintf.h"

#include "calc/odoc/odoc.h"
#include "calc/odoc/odocdecl.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/services/zrn_dbtools.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_record.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/model/usersettings.h"
#include "declaration/windows/windowservices.h"
#include "documents/invoices/invoiceimport.h"
#include "documents/invoices/unionlist.h"
#include "exchange/scripts/nsiselect.h"
#include "framework/core/windowkind.h"
#include "declaration/model/printtexts.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44docs.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/registry/registry.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/currency/dm_val.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvedversions.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/python/pybridge.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDate>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QRunnable>
#include <QtCore/QScopeGuard>
#include <QtCore/QThreadPool>
#include <QtCore/QSet>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// Creates a declaration's invoice, fills its header and rows from the declaration or Excel, and
// gives the window where they are edited, checked and totalled. The header dm->ODoc and the rows
// dm->ODoc_d are shared tables, and much of the work goes to the database by SQL or scripts, so
// commands post pending edits first and refresh the rows afterwards. Bulk changes hold m_busy,
// which silences the handlers and StartInvoiceTotals; totals are restarted once it is released. A
// worker sums the figures, then an event brings the main thread to apply the rates and show them.
const QString s_invLineBreak = QStringLiteral("\r\n");

// Gives null for a null or closed table and for a column the table lacks, so the helpers built on
// it can be called with fields that not every schema keeps.
TField *InvField(TDataSet *table, const char *name)
{
    return table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
}

// A missing field, a null value and an empty text all come back as an empty string, so callers use
// one isEmpty() test for the three cases.
QString InvText(TDataSet *table, const char *name)
{
    const TField *f = InvField(table, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The key by which the invoice and the queries here find the records of the current declaration.
// dm is used without a test, so a caller must have made sure that it exists.
QString InvNd()
{
    return InvText(dm->Decl, "ND");
}

// Leaves a record that is already being edited or inserted as it is, so it can be called in the
// middle of an Append without disturbing the new record.
void InvEdit(TDataSet *table)
{
    if (!IsEditState(table->State()))
        table->Edit();
}

// Needed before any SQL or script reads the table: an edit that is still pending exists in the
// client's record only and would be missed by them. A null or closed table is accepted.
void InvPostIfEditing(TDataSet *table)
{
    if (table && table->Active() && IsEditState(table->State()))
        table->Post();
}

// A query on the table's database, its names quoted as the schema has them.
std::unique_ptr<TcdsQuery> InvQuery(TcdsTable *table, const QString &text, const QStringList &columns)
{
    // In the text %0 stands for the table and %1, %2 and so on for the columns in the order of the
    // list, so the list and the numbers in the text must be changed together.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    // The names are already quoted by TSchemaSqlNames below, so the query must not convert the
    // quotes again.
    q->ConvertQuotes = false;
    q->SetSQLText(TSchemaSqlNames(table).Text(text, columns));
    return q;
}

// A header field still holding its "*" default (a date field: 01.01.1901).
bool InvPlaceholder(const TField *field)
{
    // Null is not a placeholder: a field left empty by its defaults stays empty, and
    // InvFillPlaceholder does not fill it from the declaration.
    if (!field || field->IsNull())
        return false;
    if (IsDateTimeField(field))
        return DateTimeToQDate(field->AsDateTime()) == QDate(1901, 1, 1);
    return field->AsString() == u"*";
}

// Writes into a record that the caller has already put into edit. A column the table lacks is
// skipped; in a date field an empty or unreadable text clears the value instead of raising an
// error, so "n/a" leaves no date. A text field takes the text as it is, empty included.
void InvSetText(TDataSet *table, const char *name, const QString &text)
{
    if (TField *f = InvField(table, name)) {
        if (IsDateTimeField(f)) {
            TDateTime value = 0;
            if (text.isEmpty() || !TryStrToDateTime(text, &value))
                f->Clear();
            else
                f->SetAsDateTime(value);
        } else {
            f->SetAsString(text);
        }
    }
}

// Replaces the field's "*" by the text.
void InvFillPlaceholder(TDataSet *table, const char *name, const QString &text)
{
    if (InvPlaceholder(InvField(table, name)))
        InvSetText(table, name, text);
}

// Trims the parts and drops the blank ones before joining, so no separator is left hanging: "12"
// and "" with ", " give "12", while "12" and " 15 " give "12, 15".
QString InvJoin(const QStringList &parts, const QString &separator)
{
    QStringList set;
    for (const QString &p : parts)
        if (!p.trimmed().isEmpty())
            set << p.trimmed();
    return set.join(separator);
}

// A figure of a field read as its text: the rows' tables keep some figures as
// text, and a text that is no number counts nothing.
std::optional<double> InvNumber(const TField *field)
{
    // No value is kept apart from zero here, because the totals must know whether a group had any
    // figure at all before they ask for a rate.
    if (!field || field->IsNull())
        return std::nullopt;
    bool ok = false;
    const double value = field->AsString().trimmed().replace(u',', u'.').toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QString InvSetting(const char *name)
{
    // The setting names are Cyrillic literals, so they have to be read as UTF-8; a Latin-1
    // conversion would look for another name.
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

QString InvDateText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    const QDate d = value.toDate();
    // A value that cannot be read as a date is shown as its own text rather than lost.
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : value.toString();
}

// The box 44 documents of a group of goods item 1: number and date text of each.
QList<QPair<QString, QString>> InvG44Docs(const QString &group)
{
    // The documents come in the order of UNIQ, which matters to InvFirstG44: it takes the first
    // one returned here.
    TcdsTable *g44 = dm->Decl_G44;
    if (!g44)
        return {};
    std::unique_ptr<TcdsQuery> q = InvQuery(
        g44, QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = 1 AND %5 LIKE :GR ORDER BY %6"),
        {"G442", "G443", "ND", "G32", "G441", "UNIQ"});
    q->ParamByName(QStringLiteral("ND"))->SetValue(InvNd());
    // The group is matched as a prefix of the document code: "04" becomes "04%" and so finds
    // "04021".
    q->ParamByName(QStringLiteral("GR"))->SetValue(group + u'%');
    q->Open();
    QList<QPair<QString, QString>> docs;
    for (q->First(); !q->Eof(); q->Next())
        docs.append({q->Fields(0)->AsString(), InvDateText(q->Fields(1)->AsVariant())});
    return docs;
}

// The first of them as "number от date".
QString InvFirstG44(const QString &group)
{
    const QList<QPair<QString, QString>> docs = InvG44Docs(group);
    // InvJoin drops a blank part, so a document without a date gives its number alone, with no
    // trailing " от ".
    return docs.isEmpty() ? QString()
                          : InvJoin({docs.first().first, docs.first().second}, QStringLiteral(" от "));
}

// All their numbers and all their dates, each joined by ", ".
QPair<QString, QString> InvG44Texts(const QString &group)
{
    // Numbers and dates are collected side by side, but blanks are dropped when each list is
    // joined. After a document without a date, the places in the two texts no longer match, so
    // don't pair them by position.
    QStringList numbers, dates;
    for (const auto &[number, date] : InvG44Docs(group)) {
        numbers << number;
        dates << date;
    }
    return {InvJoin(numbers, QStringLiteral(", ")), InvJoin(dates, QStringLiteral(", "))};
}

// The vehicle numbers of the declaration's transport records of box `ngr`.
QString InvVehicles(const char *ngr)
{
    // Returns empty text when there is no transport table or no record of that box; the caller
    // uses this to try box 18 first and box 21 after it.
    TcdsTable *transport = dm->Decl_dkd;
    if (!transport)
        return {};
    std::unique_ptr<TcdsQuery> q = InvQuery(
        transport, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :NGR"), {"NTRANS", "ND", "NGR"});
    q->ParamByName(QStringLiteral("ND"))->SetValue(InvNd());
    q->ParamByName(QStringLiteral("NGR"))->SetValue(QString::fromLatin1(ngr));
    q->Open();
    QStringList numbers;
    for (q->First(); !q->Eof(); q->Next())
        numbers << q->Fields(0)->AsString();
    return InvJoin(numbers, QStringLiteral(", "));
}

// "#,##0.00#": thousands parted by a space, two to three decimals.
QString InvMoney(double value)
{
    // Worked through for 1234567.5: the text is "1234567.500", one zero is cut to leave
    // "1234567.50", and the whole part is grouped into "1 234 567". The decimal sign comes from
    // the locale, so the comma or point follows the user's settings.
    QString text = QString::number(value, 'f', 3);
    // At most one zero goes, which keeps at least two decimals: 1.125 stays at three, 1.5 ends as
    // 1.50.
    if (text.endsWith(u'0'))
        text.chop(1);
    const qsizetype point = text.indexOf(u'.');
    QString whole = text.left(point);
    const QString fraction = text.mid(point + 1);
    // The sign is taken off before the grouping because it would count as a digit: "-123456" would
    // otherwise become "- 123 456" instead of "-123 456".
    const bool negative = whole.startsWith(u'-');
    if (negative)
        whole.remove(0, 1);
    // Goes from right to left, so the positions still to come are not moved by the spaces already
    // put in.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, u' ');
    return (negative ? QStringLiteral("-") : QString()) + whole + QLocale().decimalPoint() + fraction;
}

// The grid's columns: field and title.
struct TInvColumn
{
    // Both texts are literals; the titles are Cyrillic and are converted from UTF-8 when buildRows
    // adds the columns.
    const char *field;
    const char *title;
};

// buildRows adds the columns in this order, before a saved layout is loaded over them. GroupID is
// added hidden and is shown by SetGroupingMode; the painting, sorting and picker code finds
// columns by these field names.
const TInvColumn s_invColumns[] = {
    {"GroupID", "Объед индекс"},
    {"G32", "№"},
    {"G32G", "G32G"},
    {"G33", "Код ТНВЭД"},
    {"G334", "G334"},
    {"G312", "Наименование группы"},
    {"G312A", "Традиционное наименование"},
    {"G311", "Мест"},
    {"G311_PART", "G311_PART"},
    {"G313", "Вид упаковки"},
    {"G35", "Брутто"},
    {"G38", "Нетто"},
    {"G38_2", "Нетто без упаковки"},
    {"KodVal", "Валюта"},
    {"G42", "Факт.стоим."},
    {"G45", "Там.стоим."},
    {"G315A", "Кол-во в доп. ед."},
    {"G41A", "Доп. ед."},
    {"G315", "Кол-во"},
    {"G315C", "Ед. изм."},
    {"G315CN", "Наим. ед. изм."},
    {"G34", "Страна"},
    {"G4441", "Инвойс|Номер"},
    {"G4441D", "Инвойс|Дата"},
    {"G317IZG", "Характеристики товара|Изготовитель"},
    {"IZG_INN", "IZG_INN"},
    {"IZG_KPP", "IZG_KPP"},
    {"IZG_OKATO", "IZG_OKATO"},
    {"G317TVZ", "Характеристики товара|Товарный знак"},
    {"G31_12_NAME", "Характеристики товара|Место происхождения"},
    {"G31_14", "Характеристики товара|Марка"},
    {"G31_15", "Характеристики товара|Артикул"},
    {"INFODESCR", "Характеристики товара|Наименование артикула"},
    {"G31_AW", "Характеристики товара|Вес артикула"},
    {"G31_16", "Характеристики товара|Стандарт"},
    {"G31_17", "Характеристики товара|Сорт или группа сортов"},
    {"G31_20", "Характеристики товара|Размеры"},
    {"G31_201", "Характеристики товара|Длина"},
    {"G31_201C", "Характеристики товара|Ед. изм. длины"},
    {"G31_202", "Характеристики товара|Ширина"},
    {"G31_202C", "Характеристики товара|Ед. изм. ширины"},
    {"G31_203", "Характеристики товара|Высота"},
    {"G31_203C", "Характеристики товара|Ед. изм. высоты"},
    {"G31_15_MOD", "Характеристики товара|Модель"},
    {"SN", "Характеристики товара|Серийный номер"},
    {"G31_22", "Паллеты|Кол-во"},
    {"G31_23", "Паллеты|Вес"},
    {"G31_24", "Паллеты|Вид"},
    {"G3161_CODE", "Контейнер|Код вида"},
    {"G3161", "Контейнер|Номер"},
    {"G3161_typ", "Контейнер|Часть"},
    {"G314", "Упаковка|Кол-во"},
    {"G314_Typ", "Упаковка|Код вида"},
    {"G4420", "G4420"},
    {"G4420D", "G4420D"},
    {"G441", "Сертификат|Код вида гр.44"},
    {"G4460", "Сертификат|Номер"},
    {"G4460D", "Сертификат|Дата"},
    {"G446", "Сертификат|Дата начала действия"},
    {"G447", "Сертификат|Дата окончания действия"},
    {"G444", "Сертификат|Наименование документа"},
    {"G445", "Сертификат|Наим. органа, выдавшего документ"},
    {"D15", "Гр. 15 ДТС1|Сумма"},
    {"D15KV", "Гр. 15 ДТС1|Код вал."},
    {"D17AS", "Гр. 17 ДТС1|Сумма"},
    {"D17AKV", "Гр. 17 ДТС1|Код вал."},
    {"D17BS", "Гр. 18 ДТС1|Сумма"},
    {"D17BKV", "Гр. 18 ДТС1|Код вал."},
    {"D17CS", "Гр. 19 ДТС1|Сумма"},
    {"D17CKV", "Гр. 19 ДТС1|Код вал."},
    {"G441_1", "Документ 1|Код"},
    {"G442_1", "Документ 1|Номер"},
    {"G443_1", "Документ 1|Дата"},
    {"G444_1", "Документ 1|Наименование"},
    {"G446_1", "Документ 1|Начало"},
    {"G447_1", "Документ 1|Окончание"},
    {"G40_G32", "G40_G32"},
    {"G441_2", "Документ 2|Код"},
    {"G442_2", "Документ 2|Номер"},
    {"G443_2", "Документ 2|Дата"},
    {"G444_2", "Документ 2|Наименование"},
    {"G446_2", "Документ 2|Начало"},
    {"G447_2", "Документ 2|Окончание"},
    {"G202", "Условия поставки|Код"},
    {"G2021", "Условия поставки|Место доставки"},
    {"SORTIMENT", "SORTIMENT"},
    {"KIND", "KIND"},
    {"SORTNAME", "SORTNAME"},
    {"LSIZE_ALL", "LSIZE_ALL"},
    {"LCODE_ALL", "LCODE_ALL"},
    {"WSIZE_ALL", "WSIZE_ALL"},
    {"WCODE_ALL", "WCODE_ALL"},
    {"HSIZE_ALL", "HSIZE_ALL"},
    {"HCODE_ALL", "HCODE_ALL"},
    {"LSIZE_DEV", "LSIZE_DEV"},
    {"LCODE_DEV", "LCODE_DEV"},
    {"WSIZE_DEV", "WSIZE_DEV"},
    {"WCODE_DEV", "WCODE_DEV"},
    {"HSIZE_DEV", "HSIZE_DEV"},
    {"HCODE_DEV", "HCODE_DEV"},
    {"MINRANGESIZE", "MINRANGESIZE"},
    {"MINRANGECODE", "MINRANGECODE"},
    {"MAXRANGESIZE", "MAXRANGESIZE"},
    {"MAXRANGECODE", "MAXRANGECODE"},
    {"MINRANGESIZE2", "MINRANGESIZE2"},
    {"MINRANGECODE2", "MINRANGECODE2"},
    {"MAXRANGESIZE2", "MAXRANGESIZE2"},
    {"MAXRANGECODE2", "MAXRANGECODE2"},
    {"QTY_CONT", "QTY_CONT"},
    {"CODE_CONT", "CODE_CONT"},
    {"QTY_FACT", "QTY_FACT"},
    {"CODE_FACT", "CODE_FACT"},
    {"IPOFLAG", "ОИС|Код"},
    {"IPOMODE", "IPOMODE"},
    {"IPOCC", "IPOCC"},
    {"IPONUM", "IPONUM"},
    {"IPODATE", "IPODATE"},
};

// Shared by the transfer and the code check, both of which show it after CheckInvoiceCodes has put
// its messages at the bottom of the window.
const QString s_invCodesWarning =
    QStringLiteral("Внимание! Проверьте актуальность указанных внизу экрана кодов ТН ВЭД!");

} // namespace

// A code the currency reference does not know is returned unchanged, so a total is still shown
// with some mark of its currency. InvCurrencyName gives an empty text in the same case.
QString InvCurrencyLetters(const QString &digital)
{
    const TRefValue valuta = RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), digital);
    return valuta.found() ? valuta.text("BUK") : digital;
}

// Used for the label beside the currency code in the header; an unknown or empty code gives an
// empty label.
QString InvCurrencyName(const QString &digital)
{
    const TRefValue valuta = RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), digital);
    return valuta.found() ? valuta.text("KRNAIM") : QString();
}

// ---- the invoice record ---------------------------------------------------------------------

void FillInvoiceHeaderFromDecl(bool ordinary)
{
    // Writes into the record of dm->ODoc that the caller has put into edit, and does not post it.
    // Most fields are filled only while they hold the "*" default, so a value given by the
    // defaults themselves is kept; the few that are overwritten anyway are noted below.
    TcdsTable *odoc = dm->ODoc;
    TcdsTable *decl = dm->Decl;
    const QString declLines = InvJoin({InvText(decl, "G082"), InvText(decl, "G083")}, s_invLineBreak);
    if (ordinary) {
        // The test on the name decides for the address too: the seller's name and address are
        // taken from the declaration together or not at all.
        if (InvPlaceholder(InvField(odoc, "G02"))) {
            InvSetText(odoc, "G02", InvText(decl, "G022"));
            InvSetText(odoc, "G023", InvText(decl, "G023"));
        }
        // One test on G08 governs all the buyer's fields. The four in the loop have the same names
        // in both tables, while the name itself comes from the declaration's G082.
        if (InvPlaceholder(InvField(odoc, "G08"))) {
            for (const char *name : {"G081", "G083", "G084B", "G084C"})
                InvSetText(odoc, name, InvText(decl, name));
            InvSetText(odoc, "G08", InvText(decl, "G082"));
        }
        // This field follows the user's auto-fill setting and not the "*" default: with the
        // setting on, what it holds is replaced, and with it off it is left alone.
        if (IsFieldAutoFill(InvoiceDocumentType, QStringLiteral("ctG18")))
            InvSetText(odoc, "G18",
                       InvJoin({InvText(decl, "G181"), InvText(decl, "G211")}, QStringLiteral(", ")));
        InvFillPlaceholder(odoc, "G442", InvText(decl, "G092") + s_invLineBreak + InvText(decl, "G093"));
        InvFillPlaceholder(odoc, "G444", InvFirstG44(QStringLiteral("03")));
        TcdsTable *dts = dm->dts;
        const bool hasDts = dts && dts->Active() && !dts->IsEmpty();
        // Without a value declaration the placeholder is replaced by an empty text, so that a "*"
        // does not remain as the invoice number.
        InvFillPlaceholder(odoc, "Num", hasDts ? InvText(dts, "D0401") : QString());
        // The date is copied as a value, with no way through text. When there is none the field is
        // cleared, because otherwise the 01.01.1901 that marks the default would stay as a real
        // date.
        if (InvPlaceholder(InvField(odoc, "Dat"))) {
            TField *date = InvField(odoc, "Dat");
            const TField *d0402 = hasDts ? InvField(dts, "D0402") : nullptr;
            if (d0402 && !d0402->IsNull())
                date->SetAsDateTime(d0402->AsDateTime());
            else
                date->Clear();
        }
        InvFillPlaceholder(odoc, "Sign1", InvSetting("БрокерРуководитель"));
        InvFillPlaceholder(odoc, "Sign2", InvSetting("БрокерБухгалтер"));
        InvFillPlaceholder(odoc, "KodVal", InvText(decl, "G221"));
        // The rest fills the export invoice, which takes the same header fields from other places
        // of the declaration.
        return;
    }
    // The consignee and the buyer of an export invoice both start with the same two lines, the
    // declaration's G082 and G083.
    InvFillPlaceholder(odoc, "G09", declLines);
    InvFillPlaceholder(odoc, "G08", declLines);
    InvFillPlaceholder(odoc, "G02", InvText(decl, "G17B"));
    InvFillPlaceholder(odoc, "UslPost",
                       InvJoin({InvText(decl, "G202"), InvText(decl, "G2021")}, QStringLiteral(" ")));
    if (InvPlaceholder(InvField(odoc, "G18"))) {
        // The vehicles of box 21 are looked up only when box 18 names none, so the two lists are
        // not mixed.
        const QString vehicles = InvVehicles("18");
        InvSetText(odoc, "G18", vehicles.isEmpty() ? InvVehicles("21") : vehicles);
    }
    if (InvPlaceholder(InvField(odoc, "G444"))) {
        // the contracts of every goods item as number " от " date, then their supplements
        int count = 0;
        QString contracts, supplements;
        GetContractDocsText(count, -1, 3, contracts);
        G44ContractAddDocsText(count, -1, supplements);
        InvSetText(odoc, "G444", InvJoin({contracts, supplements}, QStringLiteral(" ")));
    }
    // Only the numbers of the group "02" documents are used here; their dates, the second half of
    // the pair, are left out.
    InvFillPlaceholder(odoc, "G442", InvG44Texts(QStringLiteral("02")).first);
    TcdsTable *reg = dm->decl_reg;
    // The address is composed only from an open table with a record and when the setting allows
    // it; it then replaces what G14 held, without a test for the "*".
    if (reg && reg->Active() && !reg->IsEmpty() &&
        IsFieldAutoFill(ExportInvoiceDocumentType, QStringLiteral("ctG141")))
        InvSetText(odoc, "G14",
                   ComposeAddressText(-1, InvField(reg, "G143POST"), InvField(reg, "G143SUBD"),
                                      InvField(reg, "G14DISTRICT"), InvField(reg, "G14TOWN"),
                                      InvField(reg, "G143CITY"), InvField(reg, "G143STREET"),
                                      InvField(reg, "G14HOUSE"), InvField(reg, "G14ROOM")));
    // reg may still be null or closed here: InvText then gives empty texts and InvJoin drops them,
    // so the signature is the name from the declaration alone.
    InvFillPlaceholder(odoc, "Sign1",
                       InvJoin({InvText(decl, "G541FIO"), InvText(reg, "G5441NM"), InvText(reg, "G5441MDNM")},
                               QStringLiteral(" ")));
    InvFillPlaceholder(odoc, "KodVal", InvText(decl, "G221"));
    const QPair<QString, QString> commercial = InvG44Texts(QStringLiteral("04"));
    // Three sources in turn: the first commercial document's date, the declaration's G542, and
    // else an empty field, so the marker date does not remain.
    if (InvPlaceholder(InvField(odoc, "Dat"))) {
        // a date field takes one date: the first commercial document's
        const QString first = commercial.second.section(u',', 0, 0).trimmed();
        if (!first.isEmpty())
            InvSetText(odoc, "Dat", first);
        else if (const TField *g542 = InvField(decl, "G542"); g542 && !g542->IsNull())
            InvField(odoc, "Dat")->SetAsDateTime(g542->AsDateTime());
        else
            InvField(odoc, "Dat")->Clear();
    }
    // Written without a test for the placeholder, unlike the fields above: the number becomes the
    // list of the commercial documents' numbers, and empty when the declaration has none.
    InvSetText(odoc, "Num", commercial.first);
}

// Answers 0 when the user declines, 1 when the invoice already existed and is now the current
// record, 2 when one was made, and 3 when one was made with force beside an existing one. It
// throws when there is no declaration, when a new invoice is needed but the declaration is
// blocked, and when the writing fails.
int CreateInvoiceWindow(bool ordinary, bool force)
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        throw EZRNError(QStringLiteral("Невозможно создать Инвойс: нет данных декларации."));
    TcdsTable *odoc = dm->ODoc;
    if (!odoc->Active())
        odoc->Open();
    // The stored type tells the two kinds apart: 2 for the ordinary invoice and 5 for the export
    // one. The window looks its record up by the same numbers, so both places must agree.
    const int type = ordinary ? 2 : 5;
    // Runs even with force, because the result is needed at the end to tell answer 3 from 2; when
    // it succeeds it also makes the found invoice current.
    const bool found = odoc->Locate(QStringLiteral("ND;Type"), QVariantList{InvNd(), type});
    if (!force && found)
        return 1;
    // Tested after the search, so an invoice that already exists can still be opened for a blocked
    // declaration; only making a new one is refused.
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно создать Инвойс: декларация заблокирована."));
    if (!force && !AskYesNo(ordinary ? QStringLiteral("Инвойс не найден. Сделать новый")
                                     : QStringLiteral("Экспорнтый инвойс не найден. Сделать новый")))
        return 0;
    // Opened only when the table works over a server connection; the code below then treats an
    // empty optional as "no transaction".
    std::optional<TcdsTransaction> transaction;
    if (odoc->RemoteServer())
        transaction.emplace(odoc);
    try {
        odoc->Append();
        odoc->FieldByName(QStringLiteral("ND"))->SetAsString(InvNd());
        odoc->FieldByName(QStringLiteral("Type"))->SetAsInteger(type);
        // Must come before FillInvoiceHeaderFromDecl: the defaults put the "*" into the fields,
        // and the fill replaces just those marks.
        ApplyFieldDefaults(ordinary ? InvoiceDocumentType : ExportInvoiceDocumentType, {odoc}, false, false);
        // Makes sure that the record is in edit for the writes below, whatever state the defaults
        // left it in.
        InvEdit(odoc);
        QString digital;
        // The currency is set from the resolved code before the header is filled. KodVal then no
        // longer holds a "*", so the plain G221 text is used by the fill only when no code was
        // found.
        ValutaDigitalCode(InvText(dm->Decl, "G221"), digital);
        if (!digital.isEmpty())
            odoc->FieldByName(QStringLiteral("KodVal"))->SetAsString(digital);
        FillInvoiceHeaderFromDecl(ordinary);
        odoc->Post();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // The unfinished record is cancelled before the rollback. The table is then reloaded, so
        // that it does not go on showing a header that the database no longer has; the error goes
        // on to the caller.
        if (IsEditState(odoc->State()))
            odoc->Cancel();
        if (transaction) {
            transaction->Rollback();
            odoc->Reload();
        }
        throw;
    }
    return found ? 3 : 2;
}

// ---- the rows from Excel -----------------------------------------------------------------

TZRNXLSInvoiceCustomize::TZRNXLSInvoiceCustomize(const QString &nd, int id) : m_nd(nd), m_id(id) {}

// Lets a cell bypass the import's conversions. The text between the marks is stored by cutting the
// first and last characters: "~007~" is written as "007". For other text it answers E_FAIL and
// writes nothing itself.
HRESULT TZRNXLSInvoiceCustomize::SetFieldValue(IZRNDataField *field, const QString &text)
{
    // "~text~" is written as it stands, without the import's conversions
    if (!field || !text.startsWith(u'~'))
        return E_FAIL;
    field->SetAsString(text.mid(1, text.size() - 2));
    return S_OK;
}

// Stamps the imported row with the declaration's key and the invoice's ID, without which it would
// not belong to this invoice. It runs for a row before that row is written, and columns the record
// lacks are skipped.
HRESULT TZRNXLSInvoiceCustomize::PostRecord(IZRNDataRecord *record)
{
    // Turns the result code into a pointer that is null when the record has no such field, so each
    // use below needs one test.
    const auto field = [record](const char *name) {
        ComPtr<IZRNDataField> f;
        return record->FindField(QLatin1String(name), f.put()) == S_OK ? f : ComPtr<IZRNDataField>();
    };
    for (const auto &[name, text] : {std::pair{"ND", m_nd}, {"MainID", QString::number(m_id)}})
        if (const ComPtr<IZRNDataField> f = field(name))
            f->SetAsString(text);
    // the first row with a currency gives it to the header (once the row is written)
    QString currency;
    if (const ComPtr<IZRNDataField> f = field("KODVAL"))
        f->GetAsString(&currency);
    // Once a currency is remembered, later rows do not change it; rows with a blank currency
    // before the first filled one are passed over.
    if (m_currency.isEmpty())
        m_currency = currency.trimmed();
    return S_OK;
}

// To be called after the import, when the rows have been seen. It does nothing when no row named a
// currency, when there is no current header, or when the header already has a currency, which is
// thus never replaced.
void TZRNXLSInvoiceCustomize::ApplyCurrencyToHeader()
{
    if (m_currency.isEmpty() || !dm || !dm->ODoc->Active() || dm->ODoc->IsEmpty() ||
        !InvText(dm->ODoc, "KodVal").isEmpty())
        return;
    QString digital;
    ValutaDigitalCode(m_currency, digital);
    InvEdit(dm->ODoc);
    // Rows may name the currency by letters, while the header keeps a digital code; when no
    // digital code is found, the text from the row is stored as it came.
    dm->ODoc->FieldByName(QStringLiteral("KodVal"))->SetAsString(digital.isEmpty() ? m_currency : digital);
    dm->ODoc->Post();
}

// ---- the rows from the declaration ------------------------------------------------------

namespace {

// One characteristics record of a goods item: its fields by name.
using TInvRecord = QVariantMap;

// The text must use the parameters :ND and :G32. The field names become upper-case keys, so the
// lookups below must spell them in upper case; a name that is not there gives an invalid value,
// which InvSetRow turns into an empty field.
QList<TInvRecord> InvRecords(TcdsTable *table, const QString &sql, const QStringList &columns, int g32)
{
    QList<TInvRecord> records;
    std::unique_ptr<TcdsQuery> q = InvQuery(table, sql, columns);
    q->ParamByName(QStringLiteral("ND"))->SetValue(InvNd());
    q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        TInvRecord r;
        for (int i = 0; i < q->FieldCount(); ++i)
            r.insert(q->Fields(i)->FieldName().toUpper(), q->Fields(i)->AsVariant());
        records.append(r);
    }
    return records;
}

// Empty text is written as null and not as "", so number and date columns can take it as well. A
// column the rows' table lacks is skipped, and the row must already be in edit.
void InvSetRow(TDataSet *rows, const char *name, const QVariant &value)
{
    if (TField *f = InvField(rows, name)) {
        if (!value.isValid() || value.isNull() || value.toString().isEmpty())
            f->Clear();
        else
            f->SetAsVariant(value);
    }
}

} // namespace

// Replaces all rows of the current invoice: one row for each characteristics record of a goods
// item, or just the first with allCharacteristics off. False means that there is no current
// invoice. On an error the changes are rolled back and the exception goes on to the caller.
bool LoadInvoiceFromDeclaration(bool allCharacteristics, bool ordinary, IZRNProgress *progress)
{
    if (!dm || !dm->ODoc->Active() || dm->ODoc->IsEmpty())
        return false;
    TcdsTable *odoc = dm->ODoc;
    TcdsTable *decl = dm->Decl;
    TcdsTable *goods = dm->Doblist;
    TcdsTable *rows = dm->ODoc_d;
    const int id = odoc->FieldByName(QStringLiteral("ID"))->AsInteger();
    // Pending edits are settled before the transaction is opened and before the rows are deleted
    // by SQL, so that no half-edited row is left to be posted later.
    InvPostIfEditing(odoc);
    InvPostIfEditing(rows);
    std::optional<TcdsTransaction> transaction;
    if (rows->RemoteServer())
        transaction.emplace(rows);
    goods->DisableControls();
    rows->DisableControls();
    // The goods table is walked below, so the item the user stood on is remembered here and found
    // again by the guard, on success and on failure.
    const int current = InvField(goods, "G32") ? InvField(goods, "G32")->AsInteger() : 0;
    // The position is restored while the controls are still disabled, so the windows showing the
    // goods do not see the walk; the enabling then undoes the two disabling calls.
    const auto enable = qScopeGuard([goods, rows, current] {
        goods->Locate(QStringLiteral("G32"), current);
        rows->EnableControls();
        goods->EnableControls();
    });
    try {
        // Only the ordinary invoice has its header refreshed as well. These fields are overwritten
        // whatever they hold, unlike in FillInvoiceHeaderFromDecl, apart from the currency, which
        // is set only when empty.
        if (ordinary) {
            InvEdit(odoc);
            InvSetText(odoc, "G02", InvText(decl, "G022") + s_invLineBreak + InvText(decl, "G023"));
            InvSetText(odoc, "G08", InvText(decl, "G082") + s_invLineBreak + InvText(decl, "G083"));
            int count = 0;
            QString numbers, dates;
            // The third argument chooses what is listed: 1 the numbers and 2 the dates. The
            // numbers are stored whole, while the dates have to be cut down to one for the date
            // field.
            GetContractDocsText(count, -1, 1, numbers);
            GetContractDocsText(count, -1, 2, dates);
            InvSetText(odoc, "G444", numbers);
            // a date field takes one date: the first contract's
            InvSetText(odoc, "G444D", dates.section(u',', 0, 0).trimmed());
            if (InvText(odoc, "KodVal").isEmpty())
                InvSetText(odoc, "KodVal", InvText(decl, "G221"));
            odoc->Post();
        }
        std::unique_ptr<TcdsQuery> clear =
            InvQuery(rows, QStringLiteral("DELETE FROM %0 WHERE %1 = :MAINID"), {"MainID"});
        clear->ParamByName(QStringLiteral("MAINID"))->SetValue(id);
        clear->ExecSQL();
        // The deletion went past the local table, so it is read again here before new rows are
        // appended to it.
        rows->Refresh();
        if (progress)
            progress->InitProgress(QStringLiteral("Загрузка данных"), goods->RecordCount());
        // Set up after InitProgress, so the closing call matches the opening one even when a row
        // below throws.
        const auto endProgress = qScopeGuard([progress] {
            if (progress)
                progress->DeinitProgress();
        });
        // With per-item filling on, each row takes its currency from the goods item's own G420;
        // otherwise they all take the declaration's G221.
        const bool perItem = IsG420AutoFill();
        // Only a declaration with an open, filled value declaration of method 1 gives the amounts
        // of D15 to D17; in other cases no sheet is read and those columns stay empty.
        const bool method1 =
            dm->dts && dm->dts->Active() && !dm->dts->IsEmpty() && IsCurDtsMethod1(QStringLiteral("?"));
        // Counts rows across the whole invoice and not goods items: an item 1 with two
        // characteristics and an item 2 with one give rows 1, 2 and 3.
        int number = 0;
        for (goods->First(); !goods->Eof(); goods->Next()) {
            const int g32 = goods->FieldByName(QStringLiteral("G32"))->AsInteger();
            QList<TInvRecord> characteristics = InvRecords(
                dm->TOVG, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND AND %2 = :G32 ORDER BY %3, %4"),
                {"ND", "G32", "G32G", "UNIQ"}, g32);
            // A goods item without characteristics still has to give one row; the empty record
            // stands for them and leaves the characteristics columns blank.
            if (characteristics.isEmpty())
                characteristics.append(TInvRecord());
            // Read once for the goods item and then written to each of its rows, since packages
            // are not tied to a characteristics record here.
            const QList<TInvRecord> packages = InvRecords(
                dm->PK, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND AND %2 = :G32 ORDER BY %3, %4"),
                {"ND", "G32", "PKSIGN", "UNIQ"}, g32);
            // its group names joined per characteristics group, its first
            // certificate (box 44 group "01"), its value-declaration sheet
            QHash<int, QStringList> groupNames;
            for (const TInvRecord &r :
                 InvRecords(dm->DCLDINFO,
                            QStringLiteral(
                                "SELECT %3, %4 FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %5 = '31' AND %6 = "
                                "'G1' ORDER BY %3, %7"),
                            {"ND", "G32", "G32G", "TEXT1", "NGR", "TYP_NGR", "UNIQ"}, g32))
                groupNames[r.value(QStringLiteral("G32G")).toInt()]
                    << r.value(QStringLiteral("TEXT1")).toString();
            // Sorted by UNIQ, since only the first certificate goes into the row; the others of
            // this item are not written.
            const QList<TInvRecord> certificates = InvRecords(
                dm->Decl_G44,
                QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %3 = '01' ORDER BY %4"),
                {"ND", "G32", "GR_DOC", "UNIQ"}, g32);
            // The goods item's number is called D32 in this table, so that column is compared with
            // the :G32 parameter.
            const QList<TInvRecord> sheet =
                method1
                    ? InvRecords(dm->dts_dob, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND AND %2 = :G32"),
                                 {"ND", "D32"}, g32)
                    : QList<TInvRecord>();
            int count = 0;
            QString invoiceNumbers, invoiceDates;
            G44InvoiceDocsText(count, g32, 1, invoiceNumbers);
            G44InvoiceDocsText(count, g32, 2, invoiceDates);
            QString description = InvText(goods, "G312");
            // The supplement is cut off once for the goods item, and each of its rows gets the
            // same traditional name.
            description = GetG312WithoutSupplement(description);
            for (const TInvRecord &c : characteristics) {
                rows->Append();
                InvSetRow(rows, "ND", InvNd());
                InvSetRow(rows, "MainID", id);
                InvSetRow(rows, "G32", ++number);
                InvSetRow(rows, "G32G", c.value(QStringLiteral("G32G")));
                InvSetRow(rows, "G33", InvText(goods, "G33"));
                InvSetRow(rows, "G334", InvText(goods, "G334"));
                InvSetRow(rows, "G312A", description);
                // Pairs of target and source. Most names agree, but the trade mark G317TVZ comes
                // from G31_12, the maker G317IZG from G31_11 and G31_12_NAME from G31_12NAME, so a
                // plain copy by name would miss them.
                const std::pair<const char *, const char *> fromC[] = {
                    {"G317TVZ", "G31_12"},    {"G31_14", "G31_14"},         {"G31_15_MOD", "G31_15_MOD"},
                    {"G317IZG", "G31_11"},    {"G31_15", "G31_15"},         {"G31_16", "G31_16"},
                    {"G31_17", "G31_17"},     {"G31_18", "G31_18"},         {"G31_19", "G31_19"},
                    {"G31_20", "G31_20"},     {"G31_201", "G31_201"},       {"G31_202", "G31_202"},
                    {"G31_203", "G31_203"},   {"G31_201C", "G31_201C"},     {"G31_202C", "G31_202C"},
                    {"G31_203C", "G31_203C"}, {"G31_12_NAME", "G31_12NAME"}};
                for (const auto &[to, from] : fromC)
                    InvSetRow(rows, to, c.value(QLatin1String(from)));
                // Left unset when the group has no names, so nothing is written to G312 in that
                // case.
                if (const QStringList names = groupNames.value(c.value(QStringLiteral("G32G")).toInt());
                    !names.isEmpty())
                    InvSetRow(rows, "G312", names.join(QString()));
                for (const TInvRecord &pk : packages) {
                    // Two kinds are used: sign 0 gives the number of places and their kind, sign 3
                    // the pallets; other signs are passed over. With several records of one sign
                    // the last one stays, because each write replaces the one before.
                    const int sign = pk.value(QStringLiteral("PKSIGN")).toInt();
                    if (sign == 0) {
                        InvSetRow(rows, "G311", pk.value(QStringLiteral("PKKOLVO")));
                        InvSetRow(rows, "G313", pk.value(QStringLiteral("PKVID")));
                    } else if (sign == 3) {
                        InvSetRow(rows, "G31_22", pk.value(QStringLiteral("PKKOLVO")));
                        // the pallets' weight (a number column): the weight when set, else
                        // the information when it is a number; the information's text is no weight
                        const QVariant weight = pk.value(QStringLiteral("PKWEIGHT"));
                        QVariant place = weight;
                        if (weight.toString().isEmpty()) {
                            bool number = false;
                            const double info = pk.value(QStringLiteral("PKINF"))
                                                    .toString()
                                                    .trimmed()
                                                    .replace(u',', u'.')
                                                    .toDouble(&number);
                            // For example, an information text of "120,5" becomes 120.5 when no
                            // weight is given, while "on request" gives an invalid value and so an
                            // empty weight.
                            place = number ? QVariant(info) : QVariant();
                        }
                        InvSetRow(rows, "G31_23", place);
                        InvSetRow(rows, "G31_24", pk.value(QStringLiteral("PKVID")));
                    }
                }
                // These columns have the same name in both tables and are copied as values. One
                // that the goods table lacks is skipped, which leaves the row's field untouched.
                for (const char *f :
                     {"G311_PART", "G35", "G34", "G315A", "G41A", "G38", "G38_2", "G42", "G45"})
                    if (InvField(goods, f))
                        InvSetRow(rows, f, InvField(goods, f)->AsVariant());
                if (const QString unit = InvText(goods, "G315CN"); !unit.isEmpty()) {
                    InvSetRow(rows, "G315C", InvText(goods, "G315C"));
                    InvSetRow(rows, "G315CN", unit);
                    // Stays invalid when the lookup finds nothing, and InvSetRow then leaves the
                    // short name of the unit empty.
                    QVariant shortName;
                    ServerLookup(QStringLiteral("EDIZM"), QStringLiteral("KRNAIM"), QStringLiteral("KOD"),
                                 shortName, QVariant(), {TVarRec(unit)});
                    InvSetRow(rows, "G315CC", shortName);
                }
                InvSetRow(rows, "KodVal", perItem ? InvText(goods, "G420") : InvText(decl, "G221"));
                InvSetRow(rows, "G4441", invoiceNumbers);
                // the row's invoice date is the first invoice document's: a date field holds one date
                InvSetText(rows, "G4441D", invoiceDates.section(u',', 0, 0).trimmed());
                if (!certificates.isEmpty()) {
                    const TInvRecord &first = certificates.first();
                    // The number and date of the document, G442 and G443, go into the row's
                    // certificate columns G4460 and G4460D; the other names are the same on both
                    // sides.
                    for (const auto &[to, from] : {std::pair{"G441", "G441"},
                                                   {"G446", "G446"},
                                                   {"G447", "G447"},
                                                   {"G4460", "G442"},
                                                   {"G4460D", "G443"},
                                                   {"G444", "G444"},
                                                   {"G445", "G445"}})
                        InvSetRow(rows, to, first.value(QLatin1String(from)));
                }
                if (!sheet.isEmpty())
                    for (const auto &[amount, currency, to] : {std::tuple{"D15S", "D15KV", "D15"},
                                                               {"D17AS", "D17AKV", "D17AS"},
                                                               {"D17BS", "D17BKV", "D17BS"},
                                                               {"D17CS", "D17CKV", "D17CS"}})
                        if (const QVariant v = sheet.first().value(QLatin1String(amount));
                            !v.isNull() && !v.toString().isEmpty()) {
                            InvSetRow(rows, to, v);
                            InvSetRow(rows, currency, sheet.first().value(QLatin1String(currency)));
                        }
                rows->Post();
                // The records are sorted by G32G and UNIQ, so the one row kept for the item is
                // that of its lowest group.
                if (!allCharacteristics)
                    break;
            }
            if (progress)
                progress->StepProgress();
        }
        // A single commit for all rows: until it is reached, the deletion of the old rows can
        // still be undone by the rollback below.
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // The row and the header may each have been left in edit by the error; both are cancelled
        // before the rollback, and the rows are then reloaded to bring back what was there before.
        if (IsEditState(rows->State()))
            rows->Cancel();
        if (IsEditState(odoc->State()))
            odoc->Cancel();
        if (transaction) {
            transaction->Rollback();
            rows->Reload();
        }
        throw;
    }
    rows->Refresh();
    return true;
}

// ---- the totals -----------------------------------------------------------------------------

TInvoiceTotalsSql MakeInvoiceTotalsSql(TcdsTable *rows, bool noMergeGoods)
{
    // Everything that needs the table object, such as column names and the presence of G332, is
    // settled here. The result is plain text that a worker can run without touching the table.
    TInvoiceTotalsSql sql;
    TSchemaSqlNames names(rows);
    // positions: the rows apart by their goods fields; a row with box 33's
    // second part (G332, when the table keeps it) is told apart by its trade mark too
    const QString country = noMergeGoods ? QStringLiteral(", %7") : QString();
    sql.hasG332 = rows->FindField(QStringLiteral("G332")) != nullptr;
    // The numbers in the texts below depend on this order: %1 to %4 are the goods fields, %5 the
    // trade mark, %6 the invoice, %7 the country and %8 G332. G332 must stay last, since it is
    // missing from the shorter list.
    const QStringList columns =
        sql.hasG332 ? QStringList{"G33", "G334", "G202", "G2021", "G317TVZ", "MainID", "G34", "G332"}
                    : QStringList{"G33", "G334", "G202", "G2021", "G317TVZ", "MainID", "G34"};
    // Counts the distinct combinations in an inner query; extra adds columns to the comparison and
    // where narrows the rows.
    const auto count = [&](const QString &extra, const QString &where) {
        return names.Text(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT %1, %2, %3, %4") + extra +
                              country + QStringLiteral(" FROM %0 WHERE %6 = :MAINID") + where +
                              QStringLiteral(") T"),
                          columns);
    };
    if (sql.hasG332) {
        // Two counts that are added up later, over rows with and without G332. Two rows that
        // differ only by trade mark are one position without G332, but two when both hold the same
        // G332. The conditions exclude each other, so no row is counted in both.
        sql.positions << count(QStringLiteral(", %8, %5"), QStringLiteral(" AND %8 IS NOT NULL AND %8 <> ''"))
                      << count(QString(), QStringLiteral(" AND (%8 IS NULL OR %8 = '')"));
    } else {
        sql.positions << count(QString(), QString());
    }
    // The rows are fetched without SUM because some figures are kept as text and have to be parsed
    // one by one. The reader takes these columns by index, so their order is fixed.
    sql.groups = names.Text(QStringLiteral("SELECT %1, %2, %3, %4, %5, %6 FROM %0 WHERE %7 = :MAINID"),
                            {"KodVal", "G311", "G35", "G38", "G42", "G45", "MainID"});
    return sql;
}

// The part that may run on a worker thread: it uses nothing but the given connection and texts. A
// standard exception does not leave it but becomes the error text, and whatever was summed before
// it stays in the result.
TInvoiceTotalsFigures ReadInvoiceTotalsFigures(TCustomRemoteServer *server, const QString &fullname,
                                               const TInvoiceTotalsSql &sql, int mainId)
{
    TInvoiceTotalsFigures f;
    try {
        // Each text is run as a query of its own on the given connection, with the invoice's ID as
        // the one parameter.
        const auto query = [&](const QString &text) {
            auto q = std::make_unique<TcdsQuery>();
            q->SetRemoteServer(server);
            q->Fullname = fullname;
            q->ConvertQuotes = false;
            q->SetSQLText(text);
            q->ParamByName(QStringLiteral("MAINID"))->SetValue(mainId);
            q->OpenRows();
            return q;
        };
        // One count, or two when the table has G332; their sum is the number of unique positions.
        for (const QString &text : sql.positions)
            f.totals.positions += query(text)->Fields(0)->AsVariant().toInt();
        // per currency; places are text and count only when they are a number
        const std::unique_ptr<TcdsQuery> q = query(sql.groups);
        for (q->First(); !q->Eof(); q->Next()) {
            bool ok = false;
            // Places must be a whole number: "12" is counted, while "12 pcs" or "2,5" adds
            // nothing.
            const long long places = q->Fields(1)->AsString().trimmed().toLongLong(&ok);
            if (ok)
                f.totals.places += places;
            f.totals.gross += InvNumber(q->Fields(2)).value_or(0);
            f.totals.net += InvNumber(q->Fields(3)).value_or(0);
            // Groups the sums by the currency of the row. Rows without one gather under the empty
            // key, which ApplyInvoiceRates reads as the header's currency.
            TInvoiceTotalsFigures::TGroup &g = f.groups[q->Fields(0)->AsString().trimmed()];
            if (const std::optional<double> g42 = InvNumber(q->Fields(4))) {
                g.g42 += *g42;
                // Tells "no value at all" from a sum of zero, so that no rate is asked for a
                // currency whose rows carry no cost.
                g.g42Set = true;
            }
            if (const std::optional<double> g45 = InvNumber(q->Fields(5))) {
                g.g45 += *g45;
                g.g45Set = true;
            }
        }
    } catch (const std::exception &e) {
        // A worker cannot show a message, so the error travels with the figures and showTotals
        // reports it on the main thread.
        f.totals.error = QString::fromUtf8(e.what());
    }
    return f;
}

// The second half of the totals, kept apart from the reading because the rates are asked through a
// function that belongs on the main thread. It changes nothing in the figures and returns a new
// result.
TInvoiceTotals ApplyInvoiceRates(const TInvoiceTotalsFigures &figures, const QString &currency,
                                 bool rateG45Set,
                                 const std::function<double(const QString &, const QString &)> &rate)
{
    TInvoiceTotals totals = figures.totals;
    try {
        for (auto it = figures.groups.cbegin(); it != figures.groups.cend(); ++it) {
            // With the header in 840, groups of 100 in 978 and 50 without a currency, and a rate
            // of 1.1, the invoice value is 100 * 1.1 + 50 = 160.
            const QString from = it.key().isEmpty() ? currency : it.key();
            const double value = it->g42Set ? it->g42 * (from == currency ? 1.0 : rate(from, currency)) : 0.0;
            totals.invoiceValue += value;
            // The customs value is added as it stands, with no conversion between groups.
            totals.customsValue += it->g45;
            // Two ways to the value in 840: from the invoice value by the rate of the header's
            // currency, or else from the customs value taken as 643. Without the setting, 9000 at
            // a rate of 0.01 gives 90; a group without any customs value is skipped.
            if (rateG45Set)
                totals.statValue += value * rate(currency, QStringLiteral("840"));
            else if (it->g45Set)
                totals.statValue += it->g45 * rate(QStringLiteral("643"), QStringLiteral("840"));
        }
    } catch (const std::exception &e) {
        // An error of the reading came first and is kept; a failed rate is reported only when the
        // reading went well. The sums reached so far remain in the result.
        if (totals.error.isEmpty())
            totals.error = QString::fromUtf8(e.what());
    }
    return totals;
}

// Both halves in one call on the calling thread, for a caller that needs the totals at once.
// Database and rate errors come back in the error text of the result.
TInvoiceTotals ReadInvoiceTotals(TcdsTable *rows, int mainId, const QString &currency, bool noMergeGoods,
                                 bool rateG45Set,
                                 const std::function<double(const QString &, const QString &)> &rate)
{
    TInvoiceTotalsFigures figures;
    try {
        figures = ReadInvoiceTotalsFigures(rows->RemoteServer(), rows->Fullname,
                                           MakeInvoiceTotalsSql(rows, noMergeGoods), mainId);
    } catch (const std::exception &e) {
        figures.totals.error = QString::fromUtf8(e.what());
    }
    return ApplyInvoiceRates(figures, currency, rateG45Set, rate);
}

// One pool of its own for the totals of all invoice windows. Wait takes queued jobs back out of
// this same pool, so a job must not be started on another one.
static QThreadPool &InvoiceTotalsPool()
{
    static QThreadPool pool;
    return pool;
}

// ---- the background totals ------------------------------------------------------------------

// One computation of the totals: queued on the pool and run on a worker over
// the window's own connection (on the rows' connection, at once, when the
// database gives no second one). Its figures stay with it until the main
// thread takes them.
class TfmInvoice::TTotalsJob final : public QRunnable
{
public:
    // Takes copies of the texts, so the job does not depend on the rows' table. The target and the
    // connection stay plain pointers and must outlive the job, which the window ensures by waiting
    // for it before it gives either up.
    TTotalsJob(QObject *target, TCustomRemoteServer *server, QString fullname, TInvoiceTotalsSql sql,
               int mainId)
        : m_target(target), m_server(server), m_fullname(std::move(fullname)), m_sql(std::move(sql)),
          m_mainId(mainId)
    {
        // The job's life is governed by shared pointers; if the pool deleted it after the run, the
        // window would be left holding a dead object.
        setAutoDelete(false);
    }

    void run() override
    {
        // Takes over the reference the job holds on itself. This ends the cycle, and it also keeps
        // the job alive to the end of this method even if the window lets go of it meanwhile.
        const std::shared_ptr<TTotalsJob> keep = std::move(self);
        figures = ReadInvoiceTotalsFigures(m_server, m_fullname, m_sql, m_mainId);
        // Posted before m_done is set. The window's destructor waits for m_done, so the target
        // still exists at this moment; with the order reversed it might already be gone.
        QCoreApplication::postEvent(m_target, new TDoneEvent(this));
        // The figures are complete before the flag is set under the lock, so a thread that sees
        // the flag in Wait can read them without further locking.
        const std::lock_guard lock(m_lock);
        m_done = true;
        m_wake.notify_all();
    }

    // Main thread: a computation still queued runs here at once; a running
    // one is waited for.
    void Wait()
    {
        // tryTake succeeds only for a job the pool has not begun, so the work is done exactly
        // once: here or on the worker. After a run on this thread the wait below returns at once.
        if (InvoiceTotalsPool().tryTake(this))
            run();
        std::unique_lock lock(m_lock);
        // The condition is tested before sleeping, so a notice given earlier than this call is not
        // missed.
        m_wake.wait(lock, [this] { return m_done; });
    }

    // Written by run and to be read only after Wait has returned.
    TInvoiceTotalsFigures figures;
    std::shared_ptr<TTotalsJob> self; // set while queued or running

    // The notice that the computation is done (message 1025).
    class TDoneEvent final : public QEvent
    {
    public:
        // The job's pointer serves as an identity only: the window compares it with its current
        // job and does not follow it, since the job may be gone when the event arrives.
        explicit TDoneEvent(const TTotalsJob *job) : QEvent(TotalsEvent), m_job(job) {}
        const TTotalsJob *Job() const { return m_job; }

    private:
        const TTotalsJob *m_job;
    };

private:
    QObject *m_target;
    // Not owned: either the window's second connection or the one of the rows' table.
    TCustomRemoteServer *m_server;
    const QString m_fullname;
    const TInvoiceTotalsSql m_sql;
    const int m_mainId;
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Read and written under m_lock.
    bool m_done = false;
};

// ---- the window -----------------------------------------------------------------------------

TfmInvoice::TfmInvoice(QWidget *owner, IUnknown *context, const QString &excelFile)
    : TMDIChildForm(owner, context), m_excelFile(excelFile)
{
    // This name and the grid's form the key under which the column layout is saved, so a change of
    // either would lose the users' layouts.
    setObjectName(QStringLiteral("fmInvoice"));
    setWindowTitle(QStringLiteral("Инвойс"));
    setAcceptDrops(true);
    m_header = new TDataSource(this);
    m_header->setObjectName(QStringLiteral("dsODoc"));
    m_rows = new TDataSource(this);
    m_rows->setObjectName(QStringLiteral("dsODoc_d"));
    // Without the data module the window is still built, but its data sources stay unconnected and
    // the commands find nothing to work on.
    if (dm) {
        m_header->SetDataSet(dm->ODoc);
        m_rows->SetDataSet(dm->ODoc_d);
        // Read once when the window is made and then used for the code checks and the filling of
        // groups.
        m_rateVersion = dm->GetRateDate();
    }
    m_noMergeGoods = CfgNoMergeGoods();
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_pages = new QTabWidget(ClientArea());
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    ClientArea()->layout()->addWidget(m_pages);
    // The kind of the window is not known yet, so both header tabs are built; applyKind removes
    // the one that does not belong to it.
    m_importTab = buildImportHeader();
    m_pages->addTab(m_importTab, QStringLiteral("Данные инвойса"));
    m_proformaTab = buildProformaHeader();
    m_pages->addTab(m_proformaTab, QStringLiteral("Данные инвойса"));
    m_rowsTab = buildRows();
    m_pages->addTab(m_rowsTab, QStringLiteral("Список товаров"));
    // A row can be added only with the list of goods in front and the declaration not blocked.
    // DeclBlockChanged applies the same rule when the block changes. The test for null covers tab
    // changes before the command exists.
    connect(m_pages, &QTabWidget::currentChanged, this, [this] {
        if (TTBCustomItem *add = Command(QStringLiteral("Добавить товар")))
            add->SetEnabled(m_pages->currentWidget() == m_rowsTab && !IsDeclBlocked());
    });

    TTBCustomItem *bar = ToolbarItems();
    auto *menu = new TTBSubmenuItem(MainMenu(), QStringLiteral("Инвойс"));
    menu->setObjectName(QStringLiteral("miInvoice"));
    MainMenu()->Add(menu);
    // Adds one command twice, to the tool bar and to the menu. The menu item's name is "mi" before
    // the button's name, which applyKind and SetGroupingMode rely on to find it; m_commands keeps
    // the button, so Command returns that one.
    const auto both = [this, bar, menu](const char *name, const QString &caption,
                                        const std::function<void()> &click, bool blocks) {
        TTBCustomItem *button = addCommand(bar, QLatin1String(name), caption, click);
        button->SetHint(caption);
        TTBCustomItem *item = addCommand(menu, QStringLiteral("mi") + QLatin1String(name), caption, click);
        m_commands.insert(caption, button);
        if (blocks)
            m_blockedItems << button << item;
        return button;
    };
    // the commands of the tool bar and the menu: name, caption, handler, disabled while blocked
    struct TInvCommand
    {
        const char *name;
        const char *caption;
        void (TfmInvoice::*click)();
        bool blocks;
    };
    // The commands are split into two lists only to let the "Загрузить" button stand between them
    // on the tool bar.
    static const TInvCommand s_first[] = {
        {"tbList", "Показать список инвойсов", &TfmInvoice::ShowListClick, false},
        {"tbDelete", "Удалить инвойс", &TfmInvoice::DeleteInvoiceClick, true},
        {"tbSplitCosts", "Раскидать расходы", &TfmInvoice::SplitCostsClick, true},
        {"tbSplitWeight", "Раскидать вес", &TfmInvoice::SplitWeightClick, true},
        {"tbCheckCodes", "Актуальность кодов", &TfmInvoice::CheckCodesClick, false}};
    static const TInvCommand s_second[] = {
        {"tbTransfer", "Выгрузить в ДТ", &TfmInvoice::TransferClick, true},
        {"tbCmr", "Создать CMR", &TfmInvoice::CreateCmrClick, false},
        {"tbGrouping", "Группировка товаров", &TfmInvoice::ToggleGroupingClick, false},
        {"tbFillGroups", "Заполнить поле группировки", &TfmInvoice::FillGroupsClick, true},
        {"tbAddRow", "Добавить товар", &TfmInvoice::AddRowClick, true},
        {"tbDeleteRows", "Удалить товар", &TfmInvoice::DeleteRowsClick, true},
        {"tbSortByCode", "Сортировать по коду ТН ВЭД", &TfmInvoice::SortByCodeClick, false},
        {"tbXml", "Выгрузить в XML", &TfmInvoice::UnloadXmlClick, false},
        {"tbTransform", "Преобразовать", &TfmInvoice::TransformClick, true},
        {"tbIpo", "Заполнить из ОИС", &TfmInvoice::FillFromIpoClick, false}};
    const auto commands = [this, &both](const auto &list) {
        for (const TInvCommand &c : list)
            both(
                c.name, QString::fromUtf8(c.caption), [this, click = c.click] { (this->*click)(); },
                c.blocks);
    };
    commands(s_first);

    auto *load = new TTBSubmenuItem(bar, QStringLiteral("Загрузить"));
    load->setObjectName(QStringLiteral("tbLoad"));
    load->SetDropdownCombo(true);
    // The button itself loads from Excel; the other sources are in its drop-down list.
    load->OnClick = [this](QObject *) { guarded([this] { LoadFromExcelClick(); }); };
    bar->Add(load);
    m_commands.insert(QStringLiteral("Загрузить"), load);
    // The button is blocked as a whole, and the three items below are listed one by one too,
    // because SetItemsEnabled works through this list.
    m_blockedItems << load;
    m_blockedItems << addCommand(load, QStringLiteral("tbFromDecl"), QStringLiteral("Из ДТ"),
                                 [this] { LoadFromDeclarationClick(); });
    m_blockedItems << addCommand(load, QStringLiteral("tbFromSpecif"), QStringLiteral("Из спецификации"),
                                 [this] { LoadFromSpecificationClick(); });
    m_blockedItems << addCommand(load, QStringLiteral("tbFromExcel"), QStringLiteral("Из Excel"),
                                 [this] { LoadFromExcelClick(); });
    addCommand(load, QStringLiteral("tbFromArticles"), QStringLiteral("Из артикулов"), [this] {
        LoadFromArticlesClick();
    })->SetVisible(false); // shown when the article catalogue's scripts are there

    commands(s_second);

    auto *units = new TTBSubmenuItem(menu, QStringLiteral("Ед. измерения"));
    units->setObjectName(QStringLiteral("miUnits"));
    menu->Add(units);
    int unit = 0;
    for (const QString &caption :
         {QStringLiteral("Дополнительная"), QStringLiteral("Килограмм"), QStringLiteral("Тонна")}) {
        // The units are numbered 1, 2 and 3 in the order of the captions; the number is part of
        // the item's name, which tickUnit looks for, and is what SetUnit stores in the header.
        const int value = ++unit;
        TTBCustomItem *item = addCommand(units, QStringLiteral("miUnit%1").arg(value), caption,
                                         [this, value] { SetUnit(value); });
        m_commands.insert(caption, item);
    }
    auto *prints = new TTBSubmenuItem(menu, QStringLiteral("Печать"));
    prints->setObjectName(QStringLiteral("miPrints"));
    menu->Add(prints);
    m_commands.insert(QStringLiteral("Печать счета-фактуры"),
                      addCommand(prints, QStringLiteral("miPrintInvoice"),
                                 QStringLiteral("Печать счета-фактуры"), [this] { PrintInvoiceClick(); }));
    m_commands.insert(QStringLiteral("Печать списка товаров"),
                      addCommand(prints, QStringLiteral("miPrintGoods"),
                                 QStringLiteral("Печать списка товаров"), [this] { PrintGoodsClick(); }));
    // The general print command of the window prints the invoice, the same report as the menu
    // item.
    OnPrint = [this](QObject *) { guarded([this] { PrintInvoiceClick(); }); };
    OnOutput = {};
    AfterConstruction();
}

TfmInvoice::~TfmInvoice()
{
    // Saved only after PostDeferredUpdate has loaded the layout; a window closed before that still
    // has the built-in columns, and saving them would overwrite the user's layout.
    if (m_setUp && m_grid) // the broker's columns under the form's and the grid's names
        SaveGridLayout(objectName() + u'_' + m_grid->objectName(), m_grid);
    WriteUserSettingBool(QStringLiteral("Инвойс"), QStringLiteral("Группы"), m_grouping);
    // Must come before the connection is released: a running job reads through it and posts its
    // event to this window, so it has to finish first.
    dropTotalsJob();
    m_totalsAlias.reset();
    if (m_rows)
        m_rows->OnDataChange = {};
}

// Every click goes through guarded, so an exception from a command is shown as a message instead
// of escaping into the event loop.
TTBCustomItem *TfmInvoice::addCommand(TTBCustomItem *parent, const QString &name, const QString &caption,
                                      const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    if (click)
        item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    // The first item added under a caption wins. A repeated caption does not replace it, unless
    // the caller inserts it explicitly.
    if (!m_commands.contains(caption))
        m_commands.insert(caption, item);
    return item;
}

namespace {

// The kinds of header control InvPanel can make: a single line, a text of several lines and a
// date.
enum TInvControl { InvLine, InvMemo, InvDate };

// A panel of header controls bound to the header's fields.
QGroupBox *InvPanel(QWidget *parent, TDataSource *source, const QString &caption,
                    std::initializer_list<std::tuple<const char *, const char *, TInvControl>> controls)
{
    auto *box = new QGroupBox(caption, parent);
    // applyKind finds the number and date panel by this name, so the caption "Счет-фактура" cannot
    // be changed here alone.
    box->setObjectName(QStringLiteral("pn") + caption);
    auto *form = new QFormLayout(box);
    for (const auto &[field, label, kind] : controls) {
        QWidget *control = CreateDBFieldControl(box, source, QLatin1String(field),
                                                kind == InvMemo   ? dfcMemo
                                                : kind == InvDate ? dfcDate
                                                                  : dfcLine,
                                                52);
        if (kind == InvDate)
            control->setMaximumWidth(120);
        // The "ct" and the upper-case field name are what the pickers see: SelectDictValue
        // recognises the header's currency by CTKODVAL.
        control->setObjectName(QStringLiteral("ct") + QString::fromLatin1(field).toUpper());
        form->addRow(QString::fromUtf8(label), control);
    }
    return box;
}

// The scroll area takes ownership of the page. The area, not the page, is what becomes the tab,
// and it is an ancestor of all controls on the page.
QWidget *InvScrolled(QWidget *page)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    return scroll;
}

} // namespace

// The header of the ordinary invoice. Its controls are bound to the fields of dm->ODoc through
// m_header, so they need no loading or saving code of their own.
QWidget *TfmInvoice::buildImportHeader()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsHeader"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Контракт"),
                             {{"G444", "Номер", InvLine}, {"G444D", "Дата", InvDate}}),
                    0, 0);
    auto *currency = InvPanel(page, m_header, QStringLiteral("Валюта расчета"), {{"KodVal", "Код", InvLine}});
    // Not bound to a field: the name is looked up from the code when the window is set up and
    // again when a currency is picked.
    auto *currencyName = new QLabel(currency);
    currencyName->setObjectName(QStringLiteral("lbCurrencyName"));
    // The cast holds because InvPanel lays out each of its boxes with a QFormLayout.
    qobject_cast<QFormLayout *>(currency->layout())->addRow(QString(), currencyName);
    grid->addWidget(currency, 0, 1);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Счет-фактура"),
                             {{"Num", "Номер", InvLine}, {"Dat", "Дата", InvDate}}),
                    0, 2);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Продавец"),
                             {{"G02", "Наименование", InvMemo}, {"G023", "Адрес", InvMemo}}),
                    1, 0);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Покупатель"),
                             {{"G083", "Адрес", InvMemo},
                              {"G08", "Наименование", InvMemo},
                              {"G081", "Номер", InvLine},
                              {"G084C", "ИНН", InvLine},
                              {"G084B", "ОГРН", InvLine}}),
                    1, 1);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Получатель"), {{"G442", "", InvMemo}}), 1, 2);
    grid->addWidget(
        InvPanel(page, m_header, QStringLiteral("Номера транспортных средств"), {{"G18", "", InvMemo}}), 2,
        0);
    // UslPost serves here for a sum that showTotals adds to the invoice's value; on the export tab
    // the same field holds the delivery terms.
    auto *total = InvPanel(page, m_header, QStringLiteral("ИТОГО:"),
                           {{"UslPost", "Общей суммой (в валюте расчета)", InvLine}});
    auto *totalText = new QLabel(total);
    totalText->setObjectName(QStringLiteral("lbHeaderTotal"));
    qobject_cast<QFormLayout *>(total->layout())->addRow(QStringLiteral("ИТОГО:"), totalText);
    // Kept under a key of its own, because the list of totals under the grid uses other captions;
    // showTotals fills both.
    m_totalLabels.insert(QStringLiteral("ИТОГО (заголовок):"), totalText);
    grid->addWidget(total, 2, 1);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Подписи"),
                             {{"Sign2", "Главный бухгалтер:", InvLine}, {"Sign1", "Директор:", InvLine}}),
                    2, 2);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Дополнительные расходы (условия)"),
                             {{"Proch", "", InvMemo}}),
                    3, 0, 1, 2);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Срок оплаты по инвойсу"),
                             {{"G21", "Код", InvLine}, {"G21N", "Наименование", InvLine}}),
                    3, 2);
    grid->setRowStretch(4, 1);
    return InvScrolled(page);
}

// The export invoice's header: largely the same fields of dm->ODoc under two-language labels.
// Control names repeat those of the other tab, which is one more reason for keeping a single
// header tab in the window.
QWidget *TfmInvoice::buildProformaHeader()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsProforma"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("PROFORMA-INVOICE №"),
                             {{"Num", "PROFORMA-INVOICE №", InvLine},
                              {"Dat", "Date", InvDate},
                              {"KodVal", "Валюта контракта", InvLine}}),
                    0, 0);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Продавец\nSeller"),
                             {{"G02", "Продавец\nSeller", InvMemo}, {"G02Bank", "Банк\nBank", InvMemo}}),
                    0, 1);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Грузополучатель\nConsignee"),
                             {{"G09", "Грузополучатель\nConsignee", InvMemo},
                              {"G08", "Покупатель\nBuer", InvMemo},
                              {"G08Bank", "Банк\nBank", InvMemo}}),
                    1, 0);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Поставка\nDelivery"),
                             {{"G14", "Пункт отправления\nFrom", InvMemo},
                              {"G444", "Контракт №\nContract", InvLine},
                              {"UslPost", "Условия поставки\nTerms of delivery", InvLine},
                              {"G18", "Вагон №\nWaggon", InvLine},
                              {"G442", "Накладная\nRailway bill", InvLine}}),
                    1, 1);
    grid->addWidget(InvPanel(page, m_header, QStringLiteral("Подписи\nSignatures"),
                             {{"Sign2", "Специалист по таможенному оформлению", InvLine},
                              {"Sign1", "Директор\nDirector", InvLine},
                              {"Proch", "Дополнительно\nAdditional", InvMemo}}),
                    2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    return InvScrolled(page);
}

// The rows' page from top to bottom: the grid, the line of totals and the list of code messages,
// with the spare height going to the grid.
QWidget *TfmInvoice::buildRows()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsGoods"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, page);
    layout->addWidget(splitter);
    m_grid = new TZRNGrid(splitter);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_rows);
    m_grid->SetMultiSelect(true);
    // The grid starts with no columns of its own, so that the list above alone decides which there
    // are and in which order.
    m_grid->ClearColumns();
    for (const TInvColumn &c : s_invColumns) {
        TColumnEh *column = m_grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), 80);
        if (QLatin1String(c.field) == QLatin1String("GroupID"))
            column->SetVisible(false);
    }
    // Only three columns can be sorted by; a click on any other title does nothing. The name is
    // put into upper case because SortByTitle looks it up in that form.
    m_grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) {
        const QString field = column->FieldName().toUpper();
        if (field == u"G32" || field == u"GROUPID" || field == u"G33")
            guarded([this, field] { SortByTitle(field); });
    };
    m_grid->OnGetCellFont = [this](TDBGridEh *, TColumnEh *column, QFont &font) {
        if (column->FieldName().compare(u"G31_20", Qt::CaseInsensitive) == 0) {
            font.setBold(true);
            return true;
        }
        return false;
    };
    // Called for each cell that is painted, so it must stay cheap: CodeIsCurrent asks the service
    // once for a code and then answers from memory. While rows are changed in bulk nothing is
    // coloured.
    m_grid->OnGetCellBackground = [this](TDBGridEh *, TColumnEh *column, QColor &color) {
        if (column->FieldName().compare(u"G33", Qt::CaseInsensitive) != 0 || !dm)
            return false;
        const QString code = InvText(dm->ODoc_d, "G33");
        if (code.isEmpty() || m_busy || CodeIsCurrent(code))
            return false;
        color = QColor(255, 170, 170); // a code that is not current
        return true;
    };
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { SelectDictValue(m_grid, m_grid->SelectedField()); }); });
    // Keeps the currency that the next added row will get. A null field means that another record
    // became current: its currency is taken unless empty, so rows without one do not erase the
    // memory. An edit of KodVal is taken as it is.
    m_rows->OnDataChange = [this](TDataSource *, TField *field) {
        if (m_busy || !dm)
            return;
        if (!field) {
            m_rowCurrency =
                InvText(dm->ODoc_d, "KodVal").isEmpty() ? m_rowCurrency : InvText(dm->ODoc_d, "KodVal");
            return;
        }
        if (field->FieldName().compare(u"KodVal", Qt::CaseInsensitive) == 0)
            m_rowCurrency = field->AsString();
    };

    auto *totals = new QWidget(splitter);
    totals->setObjectName(QStringLiteral("pnTotals"));
    auto *row = new QHBoxLayout(totals);
    auto *title = new QLabel(QStringLiteral("ИТОГО:"), totals);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(title);
    // The captions double as keys of m_totalLabels, and showTotals uses the same texts; one
    // changed in a single place would leave its total blank.
    for (const QString &caption :
         {QStringLiteral("Мест:"), QStringLiteral("Брутто (кг):"), QStringLiteral("Нетто (кг):"),
          QStringLiteral("Факт. стоимость:"), QStringLiteral("Там. стоимость:"),
          QStringLiteral("Стат. стоимость:"), QStringLiteral("Уникальных позиций:")}) {
        row->addWidget(new QLabel(caption, totals));
        auto *value = new QLabel(totals);
        value->setFont(bold);
        m_totalLabels.insert(caption, value);
        row->addWidget(value);
    }
    row->addStretch(1);

    auto *codes = new QTextBrowser(splitter);
    codes->setObjectName(QStringLiteral("fmHtmlView"));
    // The links carry row numbers and not addresses, so the browser must not follow them;
    // LocateCodeRow handles the click.
    codes->setOpenLinks(false);
    // Appears only after CheckInvoiceCodes has found something to report.
    codes->setVisible(false);
    connect(codes, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &link) { guarded([this, link] { LocateCodeRow(link.toString()); }); });
    splitter->setStretchFactor(0, 1);
    return page;
}

void TfmInvoice::guarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

QString TfmInvoice::DocumentName()
{
    return IsExport() ? QStringLiteral("Экспортный инвойс") : QStringLiteral("Инвойс");
}

// Gives null for a caption that has no label, so a caller has to test the result.
QLabel *TfmInvoice::TotalLabel(const QString &caption) const
{
    return m_totalLabels.value(caption).data();
}

bool TfmInvoice::IsExport() const
{
    return m_kind == wkExportInvoice;
}

// Selects the fill settings and the scripts' field handlers that apply. It is -1 until the window
// has been given its kind.
int TfmInvoice::GetDocumentType()
{
    if (m_kind == wkInvoice)
        return InvoiceDocumentType;
    if (m_kind == wkExportInvoice)
        return ExportInvoiceDocumentType;
    return -1;
}

// applyKind removes a header tab for good, so it runs only when the kind really changes. The kind
// should be set before the window is used, since a removed tab is not built again.
HRESULT TfmInvoice::SetWindowKind(int kind)
{
    const HRESULT answer = TMDIChildForm::SetWindowKind(kind);
    if (m_kind != kind) {
        m_kind = kind;
        applyKind();
    }
    return answer;
}

// Each kind keeps its own header tab.
void TfmInvoice::applyKind()
{
    // The tab's object is deleted later, from the event loop, after it has been taken out of the
    // pages; its controls may still be on the way through an event.
    QWidget *gone = IsExport() ? m_importTab.data() : m_proformaTab.data();
    if (gone) {
        m_pages->removeTab(m_pages->indexOf(gone));
        gone->deleteLater();
    }
    setWindowTitle(DocumentName());
    for (const QString &caption : {QStringLiteral("Создать CMR"), QStringLiteral("Показать список инвойсов")})
        if (TTBCustomItem *item = Command(caption)) {
            // The button and its twin in the menu are switched together; both commands are offered
            // for the export invoice only.
            item->SetVisible(IsExport());
            if (TTBCustomItem *menuItem =
                    findChild<TTBCustomItem *>(QStringLiteral("mi") + item->objectName()))
                menuItem->SetVisible(IsExport());
        }
    // In an ordinary invoice the number and date are shown but cannot be typed in.
    if (!IsExport())
        if (auto *panel = findChild<QGroupBox *>(QStringLiteral("pnСчет-фактура")))
            panel->setEnabled(false);
    m_pages->setCurrentIndex(0);
}

// 0 stands for "no invoice", and the commands that need one return at once on it. New rows and the
// SQL use this ID as MainID.
int TfmInvoice::invoiceId() const
{
    const TField *id = dm ? InvField(dm->ODoc, "ID") : nullptr;
    return id ? id->AsInteger() : 0;
}

void TfmInvoice::postRows()
{
    if (!dm)
        return;
    // The header goes first and the rows after it. Called at the start of commands, so that SQL,
    // scripts and reports see what the user has just typed.
    InvPostIfEditing(dm->ODoc);
    InvPostIfEditing(dm->ODoc_d);
}

void TfmInvoice::refreshRows()
{
    // Reads the rows again after something outside the table, such as SQL or a script, has changed
    // them.
    if (dm && dm->ODoc_d->Active())
        dm->ODoc_d->Refresh();
}

void TfmInvoice::PostDeferredUpdate()
{
    TMDIChildForm::PostDeferredUpdate();
    // The set-up is done once, at the first call with a data module; later calls do just the
    // inherited part.
    if (m_setUp || !dm)
        return;
    m_setUp = true;
    // A window opened without a kind becomes an ordinary invoice; this has to be settled before
    // the record is looked up by its type.
    if (!m_kind)
        SetWindowKind(wkInvoice);
    for (TcdsTable *t : {dm->ODoc, dm->ODoc_d})
        if (!t->Active())
            t->Open();
    // The numbers are those CreateInvoiceWindow writes: 5 for an export invoice and 2 for an
    // ordinary one.
    dm->ODoc->Locate(QStringLiteral("ND;Type"), QVariantList{InvNd(), IsExport() ? 5 : 2});
    // the invoice loads the secondary documents' module lists join "Загрузить",
    // with their captions, handlers and shortcuts
    if (TTBCustomItem *root = dd ? dd->InvoiceImportRoot : nullptr) {
        TTBCustomItem *load = Command(QStringLiteral("Загрузить"));
        for (int i = 0; load && i < root->Count(); ++i) {
            TTBCustomItem *item = root->Item(i);
            if (!item || item->IsSeparator())
                continue;
            auto *copy = new TTBItem(load, item->Caption());
            copy->SetShortCut(item->ShortCut());
            // The original item belongs to another module and may be destroyed before this window,
            // so the copy holds it weakly and does nothing once it is gone.
            const QPointer<TTBCustomItem> held(item);
            copy->OnClick = [this, held](QObject *) {
                guarded([held] {
                    if (held)
                        held->Click();
                });
            };
            load->Add(copy);
            m_blockedItems << copy;
        }
    }
    if (IsExport()) {
        // the export invoice the list remembered, when it is one of this declaration's
        const int first = InvText(dm->ODoc, "ID").toInt();
        LocateSavedId(dm->ODoc);
        if (InvText(dm->ODoc, "Type").toInt() != 5)
            dm->ODoc->Locate(QStringLiteral("ID"), first);
    }
    refreshRows();
    // Comes before the grouping mode is applied, because that shows or hides the group column and
    // moves it to the front, and a layout loaded afterwards could undo it.
    LoadGridLayout(objectName() + u'_' + m_grid->objectName(), m_grid, glfDocumentWindow);
    SetGroupingMode(ReadUserSettingBool(QStringLiteral("Инвойс"), QStringLiteral("Группы"), false));
    if (auto *name = findChild<QLabel *>(QStringLiteral("lbCurrencyName")))
        name->setText(InvCurrencyName(InvText(dm->ODoc, "KodVal")));
    const int unit = InvText(dm->ODoc, "SmallInt1").toInt();
    tickUnit(unit);
    try {
        // A trial import: it succeeds only where the article catalogue's scripts are installed.
        // The command is then shown, and its visibility later decides what a pick in the article
        // column does.
        TPyObject::import(QStringLiteral("gtd.modules.article"));
        Command(QStringLiteral("Из артикулов"))->SetVisible(true);
    } catch (const EPythonError &) {
        // no article catalogue in this program
    }
    // Called after the copied load items have joined the blocked list, so that they get the right
    // state too.
    DeclBlockChanged(IsDeclBlocked());
    StartInvoiceTotals();
    // Posted and not called, so that the loading begins from the event loop when this set-up has
    // finished.
    if (!m_excelFile.isEmpty())
        QCoreApplication::postEvent(this, new QEvent(LoadExcelEvent));
}

void TfmInvoice::DeclBlockChanged(bool blocked)
{
    TMDIChildForm::DeclBlockChanged(blocked);
    // First sets the whole list alike; the two commands below have a further condition and are
    // corrected afterwards, so the order matters.
    SetItemsEnabled(!blocked, m_blockedItems);
    if (TTBCustomItem *add = Command(QStringLiteral("Добавить товар")))
        add->SetEnabled(!blocked && m_pages->currentWidget() == m_rowsTab);
    if (TTBCustomItem *fill = Command(QStringLiteral("Заполнить поле группировки")))
        fill->SetEnabled(!blocked && m_grouping);
}

bool TfmInvoice::event(QEvent *event)
{
    if (event->type() == LoadExcelEvent) {
        guarded([this] { LoadFromExcelClick(); });
        return true;
    }
    if (event->type() == TotalsEvent) {
        // only the computation started last shows its totals; an earlier one's are stale
        const auto *done = dynamic_cast<const TTotalsJob::TDoneEvent *>(event);
        // Compared by address. When WaitForTotals has already taken the job, or a newer one has
        // replaced it, the event is simply used up.
        if (done && m_totalsJob && done->Job() == m_totalsJob.get())
            WaitForTotals();
        return true;
    }
    return TMDIChildForm::event(event);
}

void TfmInvoice::dragEnterEvent(QDragEnterEvent *event)
{
    // The kind of file is not examined here but when it is dropped, so a drag of any file is
    // accepted at first.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfmInvoice::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Only the first of several files is used. An address that is no local file gives an empty
    // path, which does not exist and is turned away below.
    const QFileInfo file(urls.first().toLocalFile());
    const QString suffix = file.suffix().toLower();
    if (!file.exists() || (suffix != u"xls" && suffix != u"xlsx"))
        return; // another kind of file: not for the invoice
    event->acceptProposedAction();
    // Left here for LoadFromExcelClick, which takes the path and clears it; the posted event lets
    // the drop end before the import begins.
    m_excelFile = file.absoluteFilePath();
    QCoreApplication::postEvent(this, new QEvent(LoadExcelEvent));
}

// ---- commands ------------------------------------------------------------------------------

void TfmInvoice::DeleteInvoiceClick()
{
    if (!dm || dm->ODoc->IsEmpty() || !AskYesNo(QStringLiteral("Удалить инвойс?")))
        return;
    dm->ODoc->Delete();
    // The window shows this one invoice, so it has nothing left to show after the deletion.
    close();
}

void TfmInvoice::AddRowClick()
{
    // Without a saved header there is no ID to which the new row could belong.
    if (!dm || !invoiceId())
        return;
    InvPostIfEditing(dm->ODoc);
    TcdsTable *rows = dm->ODoc_d;
    InvPostIfEditing(rows);
    // the data module numbers a row added by code after the last one
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    rows->Append();
    // The new row gets the currency last seen in the rows. It stays in insert, not posted, so the
    // user goes on filling it in.
    if (!m_rowCurrency.isEmpty())
        rows->FieldByName(QStringLiteral("KodVal"))->SetAsString(m_rowCurrency);
}

// Numbers the invoice's rows 1, 2, 3 ... in the order of the fields, in one
// transaction: the numbers are first made negative so that none clashes.
void TfmInvoice::renumberRows(const QString &orderFields)
{
    TcdsTable *rows = dm->ODoc_d;
    postRows();
    // Silences the grid's handlers and the totals while the numbers are negative or half written;
    // the callers start the totals themselves afterwards.
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    std::optional<TcdsTransaction> transaction;
    if (rows->RemoteServer())
        transaction.emplace(rows);
    // The columns are numbered after the two fixed ones: "G33;G34;G334" gives the list G32,
    // MainID, G33, G34, G334 and the order text "%3, %4, %5". The old number is added as the last
    // key, so rows with equal fields keep their order.
    const QStringList order = orderFields.split(u';');
    QString orderText;
    QStringList columns{"G32", "MainID"};
    for (const QString &f : order) {
        columns << f;
        orderText += (orderText.isEmpty() ? QString() : QStringLiteral(", ")) +
                     QStringLiteral("%%1").arg(columns.size());
    }
    std::unique_ptr<TcdsQuery> walk = InvQuery(
        rows,
        QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :MAINID ORDER BY ") + orderText + QStringLiteral(", %1"),
        columns);
    walk->ParamByName(QStringLiteral("MAINID"))->SetValue(invoiceId());
    walk->Open();
    // All old numbers are read before the first change, because the updates below alter the very
    // column they are found by.
    QList<int> olds;
    for (walk->First(); !walk->Eof(); walk->Next())
        olds << walk->Fields(0)->AsInteger();
    std::unique_ptr<TcdsQuery> negate =
        InvQuery(rows, QStringLiteral("UPDATE %0 SET %1 = -%1 WHERE %2 = :MAINID"), {"G32", "MainID"});
    negate->ParamByName(QStringLiteral("MAINID"))->SetValue(invoiceId());
    negate->ExecSQL();
    std::unique_ptr<TcdsQuery> write = InvQuery(
        rows, QStringLiteral("UPDATE %0 SET %1 = :NEW WHERE %2 = :MAINID AND %1 = :OLD"), {"G32", "MainID"});
    int number = 0;
    // After row 2 of 4 is deleted, 1, 3, 4 become -1, -3, -4 and then 1, 2, 3. When two rows
    // change places, the old numbers come as 2, 1: -2 becomes 1 and -1 becomes 2. Without the
    // minus the first step would give two rows the number 1, and the second would change both.
    for (const int old : olds) {
        write->ParamByName(QStringLiteral("NEW"))->SetValue(++number);
        write->ParamByName(QStringLiteral("MAINID"))->SetValue(invoiceId());
        write->ParamByName(QStringLiteral("OLD"))->SetValue(-old);
        write->ExecSQL();
    }
    // Until here nothing is final: an error on the way leaves the transaction uncommitted, with
    // its negative numbers.
    if (transaction)
        transaction->Commit();
    rows->Refresh();
}

void TfmInvoice::DeleteRowsClick()
{
    if (!dm || dm->ODoc_d->IsEmpty())
        return;
    bool deleted = false;
    {
        m_busy = true;
        const auto done = qScopeGuard([this] { m_busy = false; });
        // Without a selection the current row is deleted, after a question here; a selection is
        // left to ClearGridSelection, which tells whether rows were deleted.
        if (m_grid->SelectedRecNos().isEmpty()) {
            if (AskYesNo(QStringLiteral("Удалить товар?"))) {
                dm->ODoc_d->Delete();
                deleted = true;
            }
        } else {
            deleted = ClearGridSelection(m_grid);
        }
    }
    if (!deleted)
        return;
    // Closes the gaps the deleted rows left in the numbering, keeping the order.
    renumberRows(QStringLiteral("G32"));
    StartInvoiceTotals();
}

void TfmInvoice::SortByCodeClick()
{
    if (!dm || !invoiceId())
        return;
    // Changes the stored numbers of the rows, while a click on a title only changes the order in
    // which they are shown.
    renumberRows(QStringLiteral("G33;G34;G334"));
    StartInvoiceTotals();
}

void TfmInvoice::SortByTitle(const QString &field)
{
    if (!dm)
        return;
    // The keys are in upper case, as the title's handler passes them. Each order begins with
    // MainID, so the rows of one invoice stay together in the index.
    static const QHash<QString, QString> s_orders{
        {QStringLiteral("G32"), QStringLiteral("MainID;G32")},
        {QStringLiteral("GROUPID"), QStringLiteral("MainID;GroupID")},
        {QStringLiteral("G33"), QStringLiteral("MainID;G33;G34;G334")}};
    postRows();
    dm->ODoc_d->SetIndexFieldNames(s_orders.value(field));
    // Goes through all the columns so that the mark and font of the earlier sorting are taken off
    // at the same time.
    for (int i = 0; i < m_grid->ColumnCount(); ++i) {
        TColumnEh *column = m_grid->Column(i);
        const bool marked = column->FieldName().toUpper() == field;
        column->SetSortMarker(marked ? smUpEh : smNoneEh);
        column->SetTitleFont(QColor(), marked ? 1 : 0);
    }
}

void TfmInvoice::TransferClick()
{
    if (!dm || !invoiceId())
        return;
    postRows();
    if (dm->ODoc_d->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки"));
    // Wrong codes do not forbid the transfer: the user sees the messages and decides.
    if (!CheckInvoiceCodes()) {
        ShowWarningMsg(s_invCodesWarning);
        if (!AskYesNo(
                QStringLiteral("В документе присутствуют ошибочные данные. Продолжаем выгрузку данных в ДТ")))
            return;
    }
    m_busy = true;
    // The flag is cleared first, because StartInvoiceTotals returns at once while it is set. As a
    // guard this also runs when the transfer throws.
    const auto done = qScopeGuard([this] {
        m_busy = false;
        StartInvoiceTotals();
    });
    TransferInvoiceToDeclaration(static_cast<IZRNUpdatable *>(this), m_grouping);
}

void TfmInvoice::CheckCodesClick()
{
    postRows();
    if (CheckInvoiceCodes())
        ShowInfoMsg(QStringLiteral("Все коды ТН ВЭД, указанные в документе, актуальны"));
    else
        ShowWarningMsg(s_invCodesWarning);
}

// Keeps the column, the button, its menu twin and the fill command in step. The mode also goes
// along with the transfer to the declaration and is saved when the window closes.
void TfmInvoice::SetGroupingMode(bool on)
{
    m_grouping = on;
    if (TColumnEh *column = FindGridColumnByName(m_grid, QStringLiteral("GroupID"))) {
        column->SetVisible(on);
        // The group column is brought to the front each time the mode is switched on, wherever the
        // user had moved it.
        if (on)
            m_grid->MoveColumn(m_grid->IndexOfColumn(column), 0);
    }
    if (TTBCustomItem *item = Command(QStringLiteral("Группировка товаров")))
        item->SetChecked(on);
    if (auto *menuItem = findChild<TTBCustomItem *>(QStringLiteral("mitbGrouping")))
        menuItem->SetChecked(on);
    // Filling needs both the mode and a declaration that is not blocked; DeclBlockChanged follows
    // the same rule from its side.
    const bool fillable = on && !IsDeclBlocked();
    for (const QString &name : {QStringLiteral("tbFillGroups"), QStringLiteral("mitbFillGroups")})
        if (auto *item = findChild<TTBCustomItem *>(name))
            item->SetEnabled(fillable);
}

void TfmInvoice::FillGroupsClick()
{
    // The fill replaces the group values that are there, hence the question.
    if (!dm || !m_grouping ||
        !AskYesNo(
            QStringLiteral("Внимание! Существующие значения поля ГРУППИРОВКА будут утеряны. Продолжить?")))
        return;
    postRows();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_busy = true;
    const auto done = qScopeGuard([this] {
        m_busy = false;
        QGuiApplication::restoreOverrideCursor();
    });
    const ComPtr<IZRNTnvedManager3> service = DeclTnvedManager();
    TDefaultUnionList list(m_rateVersion, service.get());
    list.FillGroupIDs();
    // Reads the rows again so that the grid shows the new groups; the flag is still set, so the
    // handlers stay quiet meanwhile.
    refreshRows();
}

void TfmInvoice::tickUnit(int unit)
{
    // Makes the three items act as a choice of one; a number outside 1 to 3, such as the 0 of an
    // empty field, leaves them all unticked.
    for (int value = 1; value <= 3; ++value)
        if (TTBCustomItem *item = findChild<TTBCustomItem *>(QStringLiteral("miUnit%1").arg(value)))
            item->SetChecked(value == unit);
}

void TfmInvoice::ShowListClick()
{
    ShowWindowDeferred(this, wkInvoiceList);
}

void TfmInvoice::ToggleGroupingClick()
{
    SetGroupingMode(!m_grouping);
}

void TfmInvoice::SetUnit(int unit)
{
    if (!dm || dm->ODoc->IsEmpty())
        return;
    // Posted at once, so the choice is there when the window is opened again and
    // PostDeferredUpdate reads the field.
    InvEdit(dm->ODoc);
    dm->ODoc->FieldByName(QStringLiteral("SmallInt1"))->SetAsString(QString::number(unit));
    dm->ODoc->Post();
    tickUnit(unit);
}

void TfmInvoice::SplitCostsClick()
{
    postRows();
    // The rows are read again and counted only when the split reports that it did something.
    if (SplitODocCosts()) {
        refreshRows();
        StartInvoiceTotals();
    }
}

void TfmInvoice::SplitWeightClick()
{
    if (!dm || !invoiceId())
        return;
    postRows();
    try {
        const TPyObject module = TPyObject::import(QStringLiteral("gtd.modules.split.split_dt"));
        const TPyObject answer =
            module.callMethod(QStringLiteral("split_weight_invoice"), {InvNd(), invoiceId()});
        // An empty answer, here or from the second call, means that there is no result to take
        // over, so neither the rows nor the totals are touched.
        if (answer.isNull() || answer.isNone())
            return;
        const TPyObject result = answer.callMethod(QStringLiteral("select_result"));
        if (result.isNull() || result.isNone())
            return;
    } catch (const EPythonError &error) {
        // The script's error becomes the program's own kind, with a line saying which operation
        // failed, and is shown by guarded.
        throw EZRNError(QStringLiteral("Ошибка при вызове функции раскидывания веса:%1%2")
                            .arg(s_invLineBreak, error.message()));
    }
    refreshRows();
    StartInvoiceTotals();
}

void TfmInvoice::LoadFromDeclarationClick()
{
    if (!dm || !invoiceId())
        return;
    postRows();
    // the check box's answer is kept: 1 ticked, 7 not; none counts as ticked
    static const QString s_key = QStringLiteral("{D4482C95-C334-46DF-ADD9-7AD0F2A60179}");
    TRegistryIniFile profile(GetProfileRegKey());
    TTaskMessage question;
    question.text =
        QStringLiteral("Внимание! Существующие данные будут перезаписаны! Загрузить данные из ДТ?");
    question.type = mtConfirmation;
    question.buttons = tdbYes | tdbNo;
    question.verificationText = QStringLiteral("Загружать все характеристики по группам");
    // Anything but the stored 7 counts as ticked, the default 1 included.
    question.verificationChecked = profile.ReadInteger(QStringLiteral("Вопросы"), s_key, 1) != 7;
    if (RunTaskMessage(question) != idYes)
        return;
    // Written only after "Yes", so a refused question does not change the remembered choice.
    profile.WriteInteger(QStringLiteral("Вопросы"), s_key, question.verificationChecked ? 1 : 7);
    ComPtr<IZRNProgress> progress;
    // The window that gives the context must offer the progress display; this is checked before
    // the cursor and the busy flag are changed.
    if (!Context() || !Supports(Context(), progress))
        throw EZRNError(QStringLiteral("Интерфейс IZRNProgress не поддерживается!"));
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bool loaded = false;
    {
        // The block ends before the totals are started and the message is shown, since by then the
        // flag and the cursor must be back to normal.
        m_busy = true;
        const auto done = qScopeGuard([this] {
            m_busy = false;
            QGuiApplication::restoreOverrideCursor();
        });
        // The header is refreshed only for the ordinary invoice; an export invoice gets new rows
        // and keeps its header.
        loaded = LoadInvoiceFromDeclaration(question.verificationChecked, !IsExport(), progress.get());
    }
    if (!loaded)
        return;
    StartInvoiceTotals();
    ShowInfoMsg(QStringLiteral("Загрузка завершена"));
}

void TfmInvoice::UnloadXmlClick()
{
    if (!dm || !invoiceId())
        return;
    // The script is given no rows, just the name of the document, so the edits have to be in the
    // database before it is called.
    postRows();
    if (dm->ODoc_d->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки"));
    try {
        TPyObject::import(QStringLiteral("gtd.xmlmap.gtddocs"))
            .callMethod(QStringLiteral("write_xml"), {QStringLiteral("Invoice")});
    } catch (const EPythonError &error) {
        throw EZRNError(error.message());
    }
}

void TfmInvoice::TransformClick()
{
    if (!dm || !invoiceId())
        return;
    postRows();
    try {
        TPyObject::import(QStringLiteral("gtd.xmlmap.gtddocs")).callMethod(QStringLiteral("multi_transform"));
    } catch (const EPythonError &error) {
        throw EZRNError(error.message());
    }
    // The script may have changed any of the rows, so they are read again and counted anew.
    refreshRows();
    StartInvoiceTotals();
}

void TfmInvoice::FillFromIpoClick()
{
    if (!dm || !invoiceId())
        return;
    BeginUpdate();
    const auto end = qScopeGuard([this] { EndUpdate(); });
    // Brings the text of an open cell editor into its row, so that postRows can store it before
    // the script reads the invoice.
    m_grid->CloseEditor(true);
    postRows();
    int count = 0;
    {
        // The block gives the cursor back before a message is shown, and also when the script
        // fails.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        try {
            const TPyObject answer = TPyObject::import(QStringLiteral("gtd.modules.inpro.check_ipos"))
                                         .callMethod(QStringLiteral("check_ipo_invoice"), {invoiceId()});
            // An empty answer is taken as zero matches and ends in the "nothing found" message.
            count = answer.isNull() || answer.isNone() ? 0 : answer.toVariant().toInt();
        } catch (const EPythonError &error) {
            throw EZRNError(error.message());
        }
    }
    if (count > 0) {
        ShowInfoMsg(
            QStringLiteral("Подобраны рег. номера ОИС для %1 %2")
                .arg(count)
                .arg(count == 1 ? QStringLiteral("товарного знака") : QStringLiteral("товарных знаков")));
        // The row number is read before the refresh and looked up after it, so the user stays on
        // the same row.
        const int current = InvText(dm->ODoc_d, "G32").toInt();
        refreshRows();
        dm->ODoc_d->Locate(QStringLiteral("G32"), current);
    } else {
        ShowInfoMsg(QStringLiteral("Не подобрано ни одного варианта!"));
    }
    raise();
}

void TfmInvoice::LoadFromArticlesClick()
{
    if (!dm || !invoiceId())
        return;
    TcdsTable *rows = dm->ODoc_d;
    const int current = InvText(rows, "G32").toInt();
    postRows();
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    try {
        TPyObject::import(QStringLiteral("gtd.modules.article.articledecl"))
            .callMethod(QStringLiteral("UpdateInvoiceFromArticle"), {invoiceId()});
    } catch (const EPythonError &error) {
        // A failure here is only written to the log, with no message, and the rows are left as
        // they are shown.
        qWarning().noquote() << "the article catalogue did not fill the invoice:" << error.message();
        return;
    }
    rows->Refresh();
    // The scripts may have left no row with the old number; the first row is then made current.
    if (!rows->Locate(QStringLiteral("G32"), current))
        rows->First();
    StartInvoiceTotals();
}

void TfmInvoice::LoadFromSpecificationClick()
{
    postRows();
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    if (LoadFromLinkedDocument(1, 2) && dm) {
        // The load may have moved the header table, so the declaration's ordinary invoice, type 2,
        // is made current again before the rows are refreshed.
        dm->ODoc->Locate(QStringLiteral("ND;Type"), QVariantList{InvNd(), 2});
        refreshRows();
    }
}

void TfmInvoice::LoadFromExcelClick()
{
    if (!dm || !invoiceId())
        return;
    const ComPtr<IZRNXLSImport> service = HostService<IZRNXLSImport>();
    if (!service)
        throw EZRNError(QStringLiteral("Не загружен модуль импорта данных из Excel"));
    // the main window's update bracket for the whole load, when it offers one and none is open
    ComPtr<IZRNUpdatable> updatable;
    if (const ComPtr<IZRNWindowService> windows = HostService<IZRNWindowService>())
        updatable = windows.As<IZRNUpdatable>();
    // Opened only when no update is running, and remembered: EndUpdate must be called just by the
    // one who began, or it would close a bracket that belongs to someone else.
    const bool bracket = updatable && updatable->IsUpdating() != S_OK && updatable->BeginUpdate() == S_OK;
    const auto closeBracket = qScopeGuard([&] {
        if (bracket)
            updatable->EndUpdate();
    });
    postRows();
    // the invoice's own keys: the profile last used and the last file
    static const QString s_profileSection = QStringLiteral("Excel\\ПоследнийИнвойс");
    static const QString s_fileSection = QStringLiteral("Excel");
    QVariant value;
    ReadUserSettingVar(QStringLiteral("S"), s_profileSection, QStringLiteral("Инвойс"), value, QString());
    QString profile = value.toString();
    // the file given at the opening or dropped; else the last one when so configured; else the module asks
    QString file = m_excelFile;
    // Taken over and cleared, so that the next click does not silently load the same file again.
    m_excelFile.clear();
    if (file.isEmpty()) {
        const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
        if (config && config->ReadString(QStringLiteral("Настройки\\Прочие"),
                                         QStringLiteral("LOAD_LAST_FILE"), QString()) == u"Да") {
            ReadUserSettingVar(QStringLiteral("S"), s_fileSection, QStringLiteral("Invoice"), value,
                               QString());
            file = value.toString();
        }
    }
    TcdsTable *rows = dm->ODoc_d;
    // Gives each imported row the keys of this declaration and invoice and remembers the first
    // currency for the header.
    const ComPtr<TZRNXLSInvoiceCustomize> customize = MakeCom<TZRNXLSInvoiceCustomize>(InvNd(), invoiceId());
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(rows, false);
    int answer = 0;
    {
        m_busy = true;
        // The grid would otherwise follow each imported row; the guard restores the controls first
        // and then the flag, also after an error.
        rows->DisableControls();
        const auto done = qScopeGuard([this, rows] {
            rows->EnableControls();
            m_busy = false;
        });
        // The file and the profile are passed by address, so the module can give back what the
        // user chose; both are stored below for the next load.
        answer = service->Import(QStringLiteral("Инвойс"), &file, &profile, record.get(), customize.get(), 0);
    }
    WriteUserSettingVar(QStringLiteral("S"), s_fileSection, QStringLiteral("Invoice"), file);
    WriteUserSettingVar(QStringLiteral("S"), s_profileSection, QStringLiteral("Инвойс"), profile);
    // Comes before the totals are started, because they take the header's currency as the one to
    // convert into.
    customize->ApplyCurrencyToHeader();
    // Answers 2 and 7 end the command without a refresh or a closing message; with any other, the
    // rows are shown again, counted and their codes checked.
    if (answer != 2 && answer != 7) {
        rows->Refresh();
        StartInvoiceTotals();
        m_grid->setFocus();
        if (CheckInvoiceCodes())
            ShowInfoMsg(QStringLiteral("Загрузка данных успешно завершена."));
        else
            ShowWarningMsg(
                QStringLiteral("Загрузка данных завершена.\r\nОбратите внимание на сообщения внизу экрана!"));
    }
}

void TfmInvoice::CreateCmrClick()
{
    if (!dm || dm->ODoc->IsEmpty())
        return;
    postRows();
    const QString number = InvText(dm->ODoc, "Num");
    const TField *date = InvField(dm->ODoc, "Dat");
    TcdsTable *cmr = dd ? dd->CMR : nullptr;
    // A CMR can be looked for only when the invoice has both a number and a date, since the two
    // together are the key.
    if (cmr && !number.isEmpty() && date && !date->IsNull()) {
        if (!cmr->Active())
            cmr->Open();
        // With "yes" the CMR found stays the current record and its window is opened; with "no"
        // the code goes on to make a new one.
        if (cmr->Locate(QStringLiteral("NUMCMR;DATCMR"), QVariantList{number, date->AsVariant()}) &&
            AskYesNo(
                QStringLiteral("Внимание! По Данной декларации уже оформлена CMR с номером, соответвующим "
                               "номеру инвойса. Редактировать уже имеющуюся CMR (При ответе НЕТ будет создан "
                               "новый документ)"))) {
            ShowWindowDeferred(this, wkCmrNote);
            return;
        }
    }
    if (MainServices().CreateCMR(true, 1, dm->ODoc) != 1)
        ShowWindowDeferred(this, wkCmrNote);
}

void TfmInvoice::PrintInvoiceClick()
{
    postRows();
    // The report takes its data by the declaration's key, so what was typed had to be posted
    // first; the two kinds of invoice have separate reports.
    DeclWindowServices().PrintReport(IsExport() ? QStringLiteral("{E6600A8B-2CE0-47A3-A7A9-E045D744923F}")
                                                : QStringLiteral("{119F47CF-8813-481B-90E7-5082CDA0B66A}"),
                                     InvNd());
}

void TfmInvoice::PrintGoodsClick()
{
    postRows();
    DeclWindowServices().PrintReport(QStringLiteral("{18AFF731-6CA8-4796-8BF6-E6814256744F}"), InvNd());
}

// ---- totals and codes ----------------------------------------------------------------------

void TfmInvoice::StartInvoiceTotals()
{
    // Does nothing during a bulk change; whoever sets the flag has to call this after clearing it.
    // The results arrive later, by an event, so a caller cannot read the new totals right after
    // this returns.
    if (m_busy || !dm || !invoiceId())
        return;
    // Also waits for the earlier job, so two jobs of this window do not use its connection at the
    // same time.
    dropTotalsJob(); // its rows are no longer the invoice's
    m_totals = {};
    // The currency and the kind of rate are noted together with the start, so the figures are
    // later converted by what was valid when they were read.
    m_totalsCurrency = InvText(dm->ODoc, "KodVal");
    m_totalsRateG45 = IsRateG45Set();
    TcdsTable *rows = dm->ODoc_d;
    // The second connection is made at the first use and kept for the window's life; without one
    // the rows' own connection is used.
    if (!m_totalsAlias)
        m_totalsAlias = CloneExchangeAlias(qobject_cast<TZRNAlias *>(rows->RemoteServer()));
    TCustomRemoteServer *server = m_totalsAlias ? m_totalsAlias.get() : rows->RemoteServer();
    auto job = std::make_shared<TTotalsJob>(this, server, rows->Fullname,
                                            MakeInvoiceTotalsSql(rows, m_noMergeGoods), invoiceId());
    m_totalsJob = job;
    // The job refers to itself while it is queued or running, so it outlives a window that drops
    // it. This must be set before the start, because run takes it over at once.
    job->self = job;
    // The rows' connection belongs to the main thread, so a worker gets the job only when there is
    // a separate one. After a run here the event is still posted, and the totals are shown in the
    // same way.
    if (m_totalsAlias)
        InvoiceTotalsPool().start(job.get());
    else
        job->run(); // no second connection: here, at once
}

// Takes the job out first and then waits, so the figures are discarded and a notice still in the
// queue finds no matching job.
void TfmInvoice::dropTotalsJob()
{
    if (const std::shared_ptr<TTotalsJob> job = std::move(m_totalsJob))
        job->Wait();
}

// Moves the job out, so one computation is shown once: after a direct call, the event that follows
// finds nothing to do. With no job pending the totals stay as they are.
void TfmInvoice::WaitForTotals()
{
    const std::shared_ptr<TTotalsJob> job = std::move(m_totalsJob);
    if (!job)
        return;
    job->Wait();
    // The rates are applied here, on the main thread, after the worker has finished with the
    // figures.
    m_totals = ApplyInvoiceRates(job->figures, m_totalsCurrency, m_totalsRateG45,
                                 [](const QString &a, const QString &b) { return GetRateByDeclDate(a, b); });
    showTotals();
}

void TfmInvoice::showTotals()
{
    // Skips a caption without a label; the header total, for instance, has its label on the
    // ordinary invoice's tab.
    const auto set = [this](const QString &caption, const QString &text) {
        if (QLabel *label = m_totalLabels.value(caption).data())
            label->setText(text);
    };
    const QString currency = dm ? InvText(dm->ODoc, "KodVal") : QString();
    set(QStringLiteral("Мест:"), QString::number(m_totals.places));
    set(QStringLiteral("Брутто (кг):"), FormatQuantity(m_totals.gross));
    set(QStringLiteral("Нетто (кг):"), FormatQuantity(m_totals.net));
    set(QStringLiteral("Факт. стоимость:"),
        InvMoney(m_totals.invoiceValue) + u' ' + InvCurrencyLetters(currency));
    set(QStringLiteral("Там. стоимость:"),
        InvMoney(m_totals.customsValue) + u' ' + InvCurrencyLetters(GetDefaultCountryCode()));
    set(QStringLiteral("Стат. стоимость:"), InvMoney(m_totals.statValue) + QStringLiteral(" USD"));
    set(QStringLiteral("Уникальных позиций:"), QString::number(m_totals.positions));
    // The extra costs are the number at the start of UslPost: an invoice value of 1000 and a text
    // beginning with 150 give a header total of 1 150,00 where the comma is the decimal sign.
    const double extra = ODocLeadingNumber(dm ? InvText(dm->ODoc, "UslPost") : QString());
    set(QStringLiteral("ИТОГО (заголовок):"),
        InvMoney(m_totals.invoiceValue + extra) + u' ' + InvCurrencyLetters(currency));
    // The labels have been filled with what could be counted; the status line and the log say that
    // the totals are incomplete and why.
    if (!m_totals.error.isEmpty()) {
        SetStatusText(QStringLiteral("Итоги инвойса не подсчитаны: %1").arg(m_totals.error));
        qWarning().noquote() << "invoice totals:" << m_totals.error;
    }
}

// The answer is kept for each code as long as the window lives, which is what makes it cheap
// enough for painting the grid.
bool TfmInvoice::CodeIsCurrent(const QString &code)
{
    const auto found = m_codeStatus.constFind(code);
    if (found != m_codeStatus.constEnd())
        return found.value();
    const ComPtr<IZRNTnvedManager3> service = DeclTnvedManager();
    // Without the service a code is taken as current, so nothing is coloured red just because it
    // could not be checked.
    bool current = true;
    if (service && dm) {
        // Counts the questions that really went to the service, not those answered from memory.
        ++m_codeAsked;
        const TField *g542 = InvField(dm->Decl, "G542");
        // The code is judged on the declaration's date G542, or on today's when that is empty.
        const TDateTime date = g542 && !g542->IsNull() ? g542->AsDateTime() : NowDateTime();
        current = service->CheckCode(m_rateVersion.toInt(), code, date, false) == 0;
    }
    m_codeStatus.insert(code, current);
    return current;
}

// An empty result means that there is nothing to report: the codes are all valid, the rows have
// none, or there is no service. It reads the stored rows, so edits must be posted before.
QString InvoiceCodeCheckHtml(TcdsTable *rows, int mainId, IZRNTnvedManager3 *service, int version,
                             TDateTime date)
{
    if (!service)
        return {};
    std::unique_ptr<TcdsQuery> q =
        InvQuery(rows, QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :MAINID ORDER BY %1"),
                 {"G32", "G33", "MainID"});
    q->ParamByName(QStringLiteral("MAINID"))->SetValue(mainId);
    q->OpenRows();
    QString lines;
    for (q->First(); !q->Eof(); q->Next()) {
        const QString code = q->Fields(1)->AsString().trimmed();
        // A row without a code is passed over and gives no message.
        if (code.isEmpty())
            continue;
        const int status = service->CheckCode(version, code, date, false);
        QString text;
        // A status that matches none of these cases, such as 0 for a valid code, leaves the text
        // empty, and the row is not listed.
        if (status == TnvedCodeEmpty)
            text = QStringLiteral("Код ТН ВЭД не выбран");
        else if (status == TnvedCodeMissing)
            text = QStringLiteral("Код \"%1\" не существует").arg(code.toHtmlEscaped());
        else if (status >= 1 && status <= 4)
            text = QStringLiteral("Код \"%1\" не действует").arg(code.toHtmlEscaped());
        if (text.isEmpty())
            continue;
        // The link's target is the row's number, which LocateCodeRow turns back into a row. The
        // code and message are put in by one call, so a percent sign in the code is not taken for
        // a place to fill. The code is escaped as it comes from the data.
        lines +=
            QStringLiteral("<LI>&nbsp;<A HREF=\"%1\"><B>%2</B></A>&nbsp;&nbsp;<FONT COLOR=RED>%3</FONT></LI>")
                .arg(q->Fields(0)->AsInteger())
                .arg(code.toHtmlEscaped(), text);
    }
    return lines.isEmpty()
               ? QString()
               : QStringLiteral("<HTML><BODY><UL TYPE=DISK>") + lines + QStringLiteral("</UL></BODY></HTML>");
}

// True means that no message was found. Callers use it to choose between a plain notice and a
// warning, and the messages are shown or hidden on the way.
bool TfmInvoice::CheckInvoiceCodes()
{
    auto *view = findChild<QTextBrowser *>(QStringLiteral("fmHtmlView"));
    const ComPtr<IZRNTnvedManager3> service = DeclTnvedManager();
    m_codeHtml = dm && invoiceId() ? InvoiceCodeCheckHtml(dm->ODoc_d, invoiceId(), service.get(),
                                                          m_rateVersion.toInt(), NowDateTime())
                                   : QString();
    if (view) {
        view->setHtml(m_codeHtml);
        view->setVisible(!m_codeHtml.isEmpty());
    }
    // Has the grid painted again, so the colours of the code column agree with the rows as they
    // are now.
    m_grid->viewport()->update();
    return m_codeHtml.isEmpty();
}

// Takes the row number that InvoiceCodeCheckHtml put into the link; a link that is not a number
// leads to row 1.
void TfmInvoice::LocateCodeRow(const QString &link)
{
    bool ok = false;
    int number = link.trimmed().toInt(&ok);
    if (!ok)
        number = 1;
    m_pages->setCurrentWidget(m_rowsTab);
    if (dm)
        dm->ODoc_d->Locate(QStringLiteral("G32"), number);
}

// ---- pickers -------------------------------------------------------------------------------

bool TfmInvoice::CanAppendToDict(QWidget *control)
{
    // The price_kts column is kept out of the dictionary; everything else is decided by the base
    // class.
    if (control == m_grid && m_grid->SelectedField() &&
        m_grid->SelectedField()->FieldName().compare(u"price_kts", Qt::CaseInsensitive) == 0)
        return false;
    return TMDIChildForm::CanAppendToDict(control);
}

// Declared ahead of SelectDictValue because its helpers are defined further down. True means that
// the field was dealt with, even when the user cancelled, so no other picker follows.
bool InvPickValue(TfmInvoice *window, QWidget *control, TField *field, bool isRow, const QString &fieldName,
                  const QString &controlName);

// Tries the pickers from the special to the general: currencies, the scripts' handlers,
// InvPickValue, then country, article and goods code, and last the base class. The first that
// knows the field ends the search, so the order decides which one a field gets.
void TfmInvoice::SelectDictValue(QWidget *control, TField *field)
{
    if (!dm) {
        TMDIChildForm::SelectDictValue(control, field);
        return;
    }
    // Compared in upper case, like the field names, so the spelling in the tables does not matter.
    const QString name = control ? control->objectName().toUpper() : QString();
    const bool isRow = field && field->DataSet() == dm->ODoc_d;
    const QString fieldName = field ? field->FieldName().toUpper() : QString();
    const TField *g542 = InvField(dm->Decl, "G542");
    const QDate declDate = g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
    static const QSet<QString> s_currencies{QStringLiteral("KODVAL"), QStringLiteral("D15KV"),
                                            QStringLiteral("D17AKV"), QStringLiteral("D17BKV"),
                                            QStringLiteral("D17CKV")};
    // The header's currency is recognised by its control's name and the rows' currencies by their
    // field, so both a click in the header and one in the grid end up here.
    if (name == u"CTKODVAL" || (isRow && s_currencies.contains(fieldName))) {
        if (const std::optional<QString> chosen = SelectCurrency(declDate)) {
            TField *target = isRow ? field : dm->ODoc->FieldByName(QStringLiteral("KodVal"));
            InvEdit(target->DataSet());
            target->SetAsString(*chosen);
            // Only the header shows the currency's name, so the label is not changed for a
            // currency picked in a row.
            if (!isRow)
                if (auto *label = findChild<QLabel *>(QStringLiteral("lbCurrencyName")))
                    label->setText(InvCurrencyName(*chosen));
        }
        return;
    }
    // the scripts' handlers of the field first
    if (auto *table = field ? qobject_cast<TcdsTable *>(field->DataSet()) : nullptr;
        table &&
        SelectFromDictionary(table->TableName, field->FieldName(), GetDocumentType(), table, field, true))
        return;
    if (InvPickValue(this, control, field, isRow, fieldName, name))
        return;
    if (isRow && fieldName == u"G34") {
        if (SelectCountry(field->AsString(), QStringLiteral("Выбор cтраны происхождения"),
                          QDateToDateTime(declDate))) {
            // The choice is read from the picker's own variable, which holds the country last
            // chosen.
            InvEdit(field->DataSet());
            field->SetAsString(OksmtSelectedAbc2);
        }
        return;
    }
    // Only where the article scripts were found; otherwise the field goes on to the base class
    // like any other.
    if (isRow && fieldName == u"G31_15" && Command(QStringLiteral("Из артикулов")) &&
        Command(QStringLiteral("Из артикулов"))->Visible()) {
        // the article catalogue fills the row from the article
        TcdsTable *rows = dm->ODoc_d;
        // The row number and the article are read before posting and refreshing, since after that
        // the table may stand on another row.
        const int g32 = InvText(rows, "G32").toInt();
        const QString article = field->AsString();
        postRows();
        bool updated = false;
        try {
            updated =
                TPyObject::import(QStringLiteral("gtd.modules.article.articledecl"))
                    .callMethod(QStringLiteral("UpdateInvoiceItemFromArticle"), {invoiceId(), g32, article})
                    .isTrue();
        } catch (const EPythonError &error) {
            qWarning().noquote() << "the article catalogue did not fill the row:" << error.message();
            return;
        }
        if (updated) {
            rows->Refresh();
            if (!rows->Locate(QStringLiteral("G32"), g32))
                rows->First();
            StartInvoiceTotals();
        }
        return;
    }
    if (isRow && fieldName == u"G33") {
        QString code = field->AsString(), description;
        if (!SelectTnvedCodeAndName(code, description))
            return;
        // The record is put into edit only after a code was chosen, so a cancelled choice leaves
        // the row untouched.
        InvEdit(field->DataSet());
        field->SetAsString(code);
        TField *g312a = dm->ODoc_d->FieldByName(QStringLiteral("G312A"));
        // The description goes into the traditional name, in upper case, only when the row has no
        // group name.
        if (InvText(dm->ODoc_d, "G312").isEmpty() && !description.isEmpty())
            g312a->SetAsString(description.toUpper());
        return;
    }
    TMDIChildForm::SelectDictValue(control, field);
}

// ---- pickers and phrases of the fields ------------------------------------------------------

namespace {

// A picked value into the field of the table, its record put into edit.
void InvWrite(TDataSet *table, const char *name, const QString &value)
{
    // Unlike InvSetText it puts the record into edit itself, so a picker can call it directly. The
    // record is left unposted, and a field the table lacks is skipped.
    if (TField *f = InvField(table, name)) {
        InvEdit(table);
        f->SetAsString(value);
    }
}

// The settings name a field by its control, "ct" before the field name: "G02" is looked up as
// "ctG02".
bool InvFillable(int type, const char *field)
{
    return IsFieldAutoFill(type, QStringLiteral("ct") + QLatin1String(field));
}

// The participant register's choice, starting at the taxpayer number.
bool InvPickParticipant(const QString &title, const QString &inn, QHash<QString, QString> &chosen)
{
    // False when there is no register or nobody was chosen; chosen is then left as it was. The
    // names of the returned fields become upper-case keys, as the callers use them.
    const ComPtr<IZRNParticipantRegister> participants = HostService<IZRNParticipantRegister>();
    if (!participants)
        return false;
    const auto params = MakeCom<TZRNStringList>();
    params->SetValue(QStringLiteral("INN"), inn);
    const auto record = MakeCom<TZRNStringList>();
    if (participants->ChooseParticipant(16, title, params.get(), record.get()) != S_OK)
        return false;
    for (int i = 0; i < record->GetCount(); ++i)
        chosen.insert(record->GetName(i).toUpper(), record->GetValueFromIndex(i));
    return true;
}

// A phrase of two columns (F1, F2) of the group; false when none was chosen.
bool InvPickPhrase(const QString &key, const QString &title, const QStringList &columns, QString &f1,
                   QString &f2)
{
    const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
    // The columns are given as "F1=title" and "F2=title"; the values chosen come back under the
    // same F1 and F2. The two outputs are changed only on success.
    const auto shown = MakeCom<TZRNStringList>(columns);
    const auto record = MakeCom<TZRNStringList>();
    if (!phrases || phrases->ShowPhrases(key, title, shown.get(), record.get()) != S_OK)
        return false;
    f1 = record->GetValue(QStringLiteral("F1"));
    f2 = record->GetValue(QStringLiteral("F2"));
    return true;
}

// A code of the host's classifier selection into the field.
bool InvPickClassifier(int classifier, TField *from, TDataSet *table, const char *into)
{
    // The field the selection starts from and the one it writes to are given apart, because they
    // may differ in name or case. from must not be null.
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    QString code, name;
    if (!selector || selector->Select(classifier, from->AsString(), &code, &name, QString()) != S_OK)
        return false;
    InvWrite(table, into, code);
    return true;
}

// The phrase key of a row field: "CT" + the field for the origin and
// characteristics texts, the characteristics' own key for the other "G31_"
// fields; empty for any other field.
QString InvRowPhraseKey(const QString &fieldName)
{
    // Must be tested before the prefix below: G31_14 also begins with "G31_", but its phrases are
    // kept under "CTG31_14" and not under the general key.
    if (fieldName == u"G317IZG" || fieldName == u"G317TVZ" || fieldName == u"G31_14")
        return QStringLiteral("CT") + fieldName;
    if (fieldName.startsWith(u"G31_"))
        return MakeTovgFieldKey(fieldName);
    return {};
}

} // namespace

bool InvPickValue(TfmInvoice *window, QWidget *, TField *field, bool isRow, const QString &fieldName,
                  const QString &)
{
    TcdsTable *head = dm->ODoc;
    TcdsTable *rows = dm->ODoc_d;
    const int type = window->GetDocumentType();
    // Which picker serves the seller depends on the declaration's type: the participant register
    // here, the phrase dictionary in the next case. If neither condition holds, the field goes on
    // to the later pickers.
    if (!isRow && fieldName == u"G02" && IsDeclTypeCond2()) {
        QHash<QString, QString> chosen;
        if (InvPickParticipant(QStringLiteral("Выбор отправителя"), InvText(dm->Decl, "G024C"), chosen)) {
            InvWrite(head, "G02", chosen.value(QStringLiteral("ZAYV")));
            InvWrite(head, "G023", chosen.value(QStringLiteral("ADRESS")));
        }
        // True also after a cancelled choice, so that SelectDictValue does not open another picker
        // after it.
        return true;
    }
    if (!isRow && (fieldName == u"G02" || fieldName == u"G023") && IsDeclTypeCond1()) {
        QString name, address;
        if (InvPickPhrase(QStringLiteral("CTG02"), QStringLiteral("Продавец"),
                          {QStringLiteral("F1=Наименование"), QStringLiteral("F2=Адрес")}, name, address)) {
            // Even a chosen phrase is written only into the fields whose auto-fill setting is on;
            // name and address are decided separately.
            if (InvFillable(type, "G02"))
                InvWrite(head, "G02", name);
            if (InvFillable(type, "G023"))
                InvWrite(head, "G023", address);
        }
        return true;
    }
    // One choice fills the buyer's name, address and three identifying numbers together, so they
    // stay those of one participant.
    if (!isRow && fieldName == u"G08" && IsDeclTypeCond1()) {
        QHash<QString, QString> chosen;
        if (InvPickParticipant(QStringLiteral("Выбор получателя"), InvText(dm->Decl, "G084C"), chosen))
            for (const auto &[to, from] : {std::pair{"G08", "ZAYV"},
                                           {"G083", "ADRESS"},
                                           {"G081", "NOMR3"},
                                           {"G084C", "INN"},
                                           {"G084B", "NOMR2"}})
                InvWrite(head, to, chosen.value(QLatin1String(from)));
        return true;
    }
    if (!isRow && fieldName == u"USLPOST") {
        // The calculator starts from the number at the beginning of the text, and its result
        // replaces the whole text, words after the number included.
        double value = ODocLeadingNumber(field->AsString());
        if (DeclWindowServices().ShowCalculator(value))
            InvWrite(head, "UslPost", QString::number(value, 'g', 15));
        return true;
    }
    // Either field opens the choice, and both are written from it, so code and name keep matching.
    if (!isRow && (fieldName == u"G21" || fieldName == u"G21N")) {
        if (SelectSrok(InvText(head, "G21"), window->IsExport() ? QStringLiteral("ЭК") : QString(),
                       QStringLiteral("Срок оплаты по инвойсу")) == 1) {
            InvWrite(head, "G21", SrokSelectedCode);
            InvWrite(head, "G21N", SrokSelectedName);
        }
        return true;
    }
    // Header fields not named above are left to the pickers that follow; from here on the field
    // belongs to the rows.
    if (!isRow)
        return false;
    static const QSet<QString> s_units{
        QStringLiteral("G31_201C"),     QStringLiteral("G31_202C"),     QStringLiteral("G31_203C"),
        QStringLiteral("LCODE_ALL"),    QStringLiteral("WCODE_ALL"),    QStringLiteral("HCODE_ALL"),
        QStringLiteral("LCODE_DEV"),    QStringLiteral("WCODE_DEV"),    QStringLiteral("HCODE_DEV"),
        QStringLiteral("MINRANGECODE"), QStringLiteral("MAXRANGECODE"), QStringLiteral("CODE_CONT"),
        QStringLiteral("CODE_FACT"),    QStringLiteral("G41A")};
    // The real spelling of the name is kept for writing; fieldName is in upper case and serves for
    // the comparisons only.
    const QByteArray name = field->FieldName().toLatin1();
    if (fieldName == u"G313" || fieldName == u"G314_TYP" || fieldName == u"G3161_CODE") {
        InvPickClassifier(2013, field, rows, name.constData());
        return true;
    }
    if (s_units.contains(fieldName)) {
        InvPickClassifier(2016, field, rows, name.constData());
        return true;
    }
    // A pick on the quantity chooses its unit: the selection starts from G41A and writes to G41A,
    // and the quantity itself is not changed.
    if (fieldName == u"G315") {
        InvPickClassifier(2016, InvField(rows, "G41A"), rows, "G41A");
        return true;
    }
    if (fieldName == u"G202") {
        InvPickClassifier(5021, field, rows, name.constData());
        return true;
    }
    // The long names are edited in a window of their own, and an accepted text is posted at once.
    if (fieldName == u"G312" || fieldName == u"G312A") {
        if (EditFieldText(fieldName == u"G312" ? QStringLiteral("Наименование группы")
                                               : QStringLiteral("Традиционное наименование товара"),
                          field))
            InvPostIfEditing(rows);
        return true;
    }
    if (fieldName == u"G334") {
        TTnAddInfChoice choice;
        const int answer =
            GoodsSelectTnAddInf(dm->GetRateDate().toInt(), InvText(rows, "G33"), field->AsString(), choice);
        // Only the answers 1 and 8 carry a choice to store; with others the field keeps its value.
        if (answer == 1 || answer == 8) {
            InvWrite(rows, "G334", choice.Signs);
            InvPostIfEditing(rows);
        }
        return true;
    }
    // The choice is held to group "01", the group from which the load from the declaration takes
    // the certificate; the two further documents below are picked without a group.
    if (fieldName == u"G441") {
        if (PickG44DocCode(QStringLiteral("Вид документа гр. 44"), field->AsString(), QStringLiteral("01")))
            InvWrite(rows, "G441", Docg44SelectedKod);
        return true;
    }
    if (fieldName == u"G441_1" || fieldName == u"G441_2") {
        if (SelectG44DocCode(QStringLiteral("Вид документа гр. 44"), field->AsString(), false, QString()))
            InvWrite(rows, name.constData(), Docg44SelectedKod);
        return true;
    }
    if (fieldName == u"G2021") {
        QString phrase;
        if (DeclWindowServices().ShowPhrases(QStringLiteral("Выбор места доставки товара"),
                                             QStringLiteral("CTG2021"), phrase) == 1)
            InvWrite(rows, "G2021", phrase);
        return true;
    }
    return false;
}

// Offers saved phrases for a field and writes the chosen one. The keys used here must be those
// AppendToPhrases stores under, or a phrase saved by the user would not be offered again.
void TfmInvoice::SelectPhrase(QWidget *control, TField *field)
{
    if (!dm || !field) {
        TMDIChildForm::SelectPhrase(control, field);
        return;
    }
    TcdsTable *head = dm->ODoc;
    const bool isRow = field->DataSet() == dm->ODoc_d;
    const QString fieldName = field->FieldName().toUpper();
    const QStringList nameAndAddress{QStringLiteral("F1=Наименование"), QStringLiteral("F2=Адрес")};
    QString f1, f2;
    // The export tab has a single text for name and address, so both parts of the phrase go into
    // it on separate lines. The ancestor test makes sure that the control is on that tab.
    if (!isRow && IsExport() && (fieldName == u"G08" || fieldName == u"G09") && control->parentWidget() &&
        m_proformaTab && m_proformaTab->isAncestorOf(control)) {
        if (InvPickPhrase(QStringLiteral("CTG02"), QStringLiteral("Отправитель/получатель"), nameAndAddress,
                          f1, f2))
            InvWrite(head, fieldName == u"G08" ? "G08" : "G09", f1 + s_invLineBreak + f2);
        return;
    }
    // Here the name and address are separate fields: the seller's go to G02 and G023, the buyer's
    // to G08 and G083.
    if (!isRow &&
        ((fieldName == u"G02" && IsDeclTypeCond2()) || (fieldName == u"G08" && IsDeclTypeCond1()))) {
        if (InvPickPhrase(QStringLiteral("CTG02"), QStringLiteral("Отправитель/получатель"), nameAndAddress,
                          f1, f2)) {
            InvWrite(head, fieldName == u"G02" ? "G02" : "G08", f1);
            InvWrite(head, fieldName == u"G02" ? "G023" : "G083", f2);
        }
        return;
    }
    if (!isRow && (fieldName == u"G21" || fieldName == u"G21N")) {
        if (InvPickPhrase(QStringLiteral("CTG203"), QStringLiteral("Срок оплаты по инвойсу"),
                          {QStringLiteral("F1=Код"), QStringLiteral("F2=Наименование")}, f1, f2)) {
            InvWrite(head, "G21", f1);
            InvWrite(head, "G21N", f2);
        }
        return;
    }
    // Only some row fields have a phrase key; the others, and the remaining header fields, go on
    // to the base class.
    if (const QString key = isRow ? InvRowPhraseKey(fieldName) : QString(); !key.isEmpty()) {
        QString phrase;
        if (DeclWindowServices().ShowPhrases(control->toolTip(), key, phrase) == 1)
            InvWrite(dm->ODoc_d, field->FieldName().toLatin1().constData(), phrase);
        return;
    }
    TMDIChildForm::SelectPhrase(control, field);
}

void TfmInvoice::AppendToPhrases(QWidget *control, TField *field)
{
    const bool isRow = dm && field && field->DataSet() == dm->ODoc_d;
    const QString fieldName = field ? field->FieldName().toUpper() : QString();
    // The same function gives the key as in SelectPhrase, so what is added for a row field is
    // found there; the payment term likewise shares "CTG203".
    QString key = isRow ? InvRowPhraseKey(fieldName) : QString();
    if (!isRow && (fieldName == u"G21" || fieldName == u"G21N"))
        key = QStringLiteral("CTG203");
    if (key.isEmpty()) {
        TMDIChildForm::AppendToPhrases(control, field);
        return;
    }
    // A text still being typed is in the control only; UpdateRecord brings it into the field, so
    // that the phrase stored is the one on the screen. A key was found, so field is not null here.
    if (IsEditState(field->DataSet()->State()))
        field->DataSet()->UpdateRecord();
    DeclWindowServices().AddPhrase(key, field->AsString());
}

void TfmInvoice::CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                                  TField *field)
{
    TMDIChildForm::CopyValueToGoods(control, table, keys, keyField, field);
    // The base class has just changed the rows' table; when it was this invoice's, the rows are
    // read again and the totals counted anew.
    if (dm && table == dm->ODoc_d) {
        refreshRows();
        StartInvoiceTotals();
    }
}

// ---- installation --------------------------------------------------------------------------

void InstallInvoiceWindow()
{
    // Registers how the window is made, by its class name, with no context and no kind yet; the
    // kind follows through SetWindowKind or is settled at the set-up.
    RegisterWindowClass(QStringLiteral("TfmInvoice"), [](int) {
        ComPtr<TfmInvoice> window(new TfmInvoice(nullptr, nullptr));
        // The window has several interfaces, so the cast names the one to hand out; the new
        // pointer keeps the window alive.
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    InvoiceWindowCreator() = [](bool ordinary, bool told) { return CreateInvoiceWindow(ordinary, told); };
    // An Excel file dropped on the declaration list: the declaration's
    // invoice, asked for and made as the dispatcher makes it, in a new window
    // that loads the file, shown by the list's context.
    DeclListServices().OpenInvoiceFromFile = [](IUnknown *context, const QString &file) {
        ComPtr<IZRNWindowManager> windows;
        // Zero means that the user did not want a new invoice, so no window is opened. An invoice
        // that already existed is used as it is, and the file is loaded into it.
        if (!Supports(context, windows) || CreateInvoiceWindow(true, false) == 0)
            return;
        ComPtr<TfmInvoice> window(new TfmInvoice(nullptr, context, file));
        // The kind is set before the window is shown, so it appears with the right header tab; the
        // file waits in the window until its set-up posts the load event.
        window->SetWindowKind(wkInvoice);
        windows->ShowWindow(static_cast<IZRNWindow *>(window.get()));
    };
}
