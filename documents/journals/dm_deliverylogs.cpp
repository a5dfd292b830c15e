// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/journals/dm_deliverylogs.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxtemplate.h"
#include "reference/currency/dm_val.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvedregister.h"
#include "reference/nomenclature/tnvedversions.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <cmath>
#include <limits>

// Keeps the delivery journals consistent: every journal is an entry table with a goods table under
// it, and event handlers carry changes from one to the other. BuildTables makes the tables from
// the schema and fills m_codes and m_masters, through which the handlers find a table's document
// code and its master; BindRules then attaches the handlers. They number goods, fill fields from
// the nomenclature, copy declared values to their delivered twins and total the goods into the
// entry. Since handlers write to fields that have handlers themselves, SuppressEvents and several
// reentry flags stop them from answering their own writes.
TdmDeliveryLogs *dmDeliveryLogs = nullptr;

namespace {

const QString s_logModule = QStringLiteral("dmDeliveryLogs");

// The rules reach rates, units and the nomenclature only through these functions.
// DeliveryLogServices hands the structure out by reference, so one function can be replaced
// without touching the rules that call it.
TDeliveryLogServices LogDefaultServices()
{
    TDeliveryLogServices s;
    s.Manager = [] { return DeclTnvedManager(); };
    s.TnvedVersion = [](const QDate &date) {
        return GetTnvedVersionForDate(true, date.isValid() ? QDateToDateTime(date) : NowDateTime());
    };
    s.CrossRate = [](const QString &from, const QString &to, const QDate &date) -> std::optional<double> {
        // An unknown rate is reported as no value rather than as 0. RecalcTotals then leaves the
        // amount out but still counts the row and its weight.
        if (!date.isValid())
            return std::nullopt;
        try {
            return CalcCrossRate(from, to, QDateToDateTime(date));
        } catch (const std::exception &) {
            return std::nullopt;
        }
    };
    s.LetterCode = [](const QString &code) {
        // When no letter code is found, the given code comes back, so callers never replace a
        // filled currency with an empty one.
        QString letter;
        ValutaLetterCode(code, letter);
        return letter.isEmpty() ? code : letter;
    };
    s.DigitalCode = [](const QString &code) {
        QString digital;
        ValutaDigitalCode(code, digital);
        return digital.isEmpty() ? code : digital;
    };
    s.UnitShortName = [](const QString &code) { return GetEdIzmShortName(code, QString()); };
    return s;
}

// A missing table or field gives null here, and the readers below turn that into an empty text, 0
// or false. This lets the same rules run on journals whose tables have different columns.
TField *LogField(const TDataSet *ds, const char *name)
{
    return ds ? ds->FindField(QLatin1String(name)) : nullptr;
}

QString LogText(const TDataSet *ds, const char *name)
{
    const TField *f = LogField(ds, name);
    return f ? f->AsString() : QString();
}

double LogFloat(const TDataSet *ds, const char *name)
{
    const TField *f = LogField(ds, name);
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

bool LogFlag(const TDataSet *ds, const char *name)
{
    const TField *f = LogField(ds, name);
    return f && !f->IsNull() && f->AsBoolean();
}

// Halves go away from zero, as std::round does. 12.3456 at 2 decimals becomes 1234.56, then 1235,
// and comes back as 12.35.
double LogRound(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The number written only when it differs from the field's at that precision.
void LogSetNumber(TField *field, double value, int decimals)
{
    if (!field)
        return;
    // Both sides are rounded before they are compared. At 2 decimals a stored 10.004 equals a new
    // 10, and the record is not put into edit state for it. A null field is written even when the
    // value is 0. The edit is not posted here.
    value = LogRound(value, decimals);
    if (!field->IsNull() && LogRound(field->AsFloat(), decimals) == value)
        return;
    EditDataSet(field->DataSet());
    field->SetAsFloat(value);
}

QDate LogDate(const TDataSet *ds, const char *name)
{
    const TField *f = LogField(ds, name);
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

// Edit and insert states count as well as browsing. In other states, such as a closed table or one
// calculating its fields, the field rules do not run.
bool LogBrowsing(const TDataSet *ds)
{
    return ds->State() == dsBrowse || ds->State() == dsEdit || ds->State() == dsInsert;
}

// The common guard of the goods field rules; marks the field while it runs.
// Whether the field's text is not empty: a number's is empty only when it is
// null (its text is not made for the question).
bool LogFieldHasText(const TField *field)
{
    if (dynamic_cast<const TFloatField *>(field))
        return !field->IsNull();
    return !field->AsString().isEmpty();
}

// The field's Tag serves as the lock: 0 is free, 1 means a rule of this field is running. A write
// to the same field from inside its rule builds a second guard that finds 1 and reports false.
// Only the guard that set the tag resets it, so the refused one does not release the outer one.
class TLogFieldRun
{
public:
    explicit TLogFieldRun(TField *field) : m_field(field)
    {
        // The module pointer is tested before it is used, so the order of the conditions matters.
        // A field that was just emptied is refused too, which means that clearing it starts no
        // rule and leaves dependent fields as they were.
        m_ok = dmDeliveryLogs && !dmDeliveryLogs->SuppressEvents && field->Tag() == 0 &&
               LogBrowsing(field->DataSet()) && LogFieldHasText(field);
        if (m_ok)
            field->SetTag(1);
    }
    ~TLogFieldRun()
    {
        if (m_ok)
            m_field->SetTag(0);
    }
    TLogFieldRun(const TLogFieldRun &) = delete;
    TLogFieldRun &operator=(const TLogFieldRun &) = delete;
    explicit operator bool() const { return m_ok; }

private:
    TField *m_field;
    bool m_ok = false;
};

// A flag raised for a scope and put back on every path.
class TLogRaise
{
public:
    // The old value is saved before the flag goes up. Nested guards on one flag therefore leave it
    // raised until the outermost one ends.
    explicit TLogRaise(bool &flag) : m_flag(flag), m_old(flag) { flag = true; }
    ~TLogRaise() { m_flag = m_old; }
    TLogRaise(const TLogRaise &) = delete;
    TLogRaise &operator=(const TLogRaise &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

// Keeps attached controls from following the cursor while a loop walks the rows. The destructor
// calls EnableControls on every way out, exceptions included, so the calls stay paired.
class TLogControls
{
public:
    explicit TLogControls(TDataSet *ds) : m_ds(ds) { ds->DisableControls(); }
    ~TLogControls() { m_ds->EnableControls(); }
    TLogControls(const TLogControls &) = delete;
    TLogControls &operator=(const TLogControls &) = delete;

private:
    TDataSet *m_ds;
};

QVariant LogStamp(TDateTime value)
{
    return QVariant(DateTimeToQDateTime(value));
}

// The first of the letters d, M or y decides: "dd.MM.yyyy" gives 0, "M/d/yyyy" gives 1 and
// "yyyy-MM-dd" gives 2. A format with none of them is read as day first.
int LogDateOrder(const QString &format)
{
    // 0 day-month-year, 1 month-day-year, 2 year-month-day
    for (const QChar c : format) {
        if (c == u'd' || c == u'D')
            return 0;
        if (c == u'M' || c == u'm')
            return 1;
        if (c == u'y' || c == u'Y')
            return 2;
    }
    return 0;
}

QChar LogDateSeparator(const QString &format)
{
    for (const QChar c : format)
        if (!c.isLetter())
            return c;
    return u'.';
}

// What RecalcTotals has to know about a journal before it walks the goods. Only the first
// `receivers` entries of `flags` are filled; the others are null and must not be used as field
// names.
struct TLogTotalsPlan
{
    int receivers;        // receivers written (1: every row counts for one)
    bool entryCurrency;   // the currencies are the entry's, not the row's
    const char *flags[3]; // the single-goods flags of the receivers
    bool settingsTotals;  // the totals are sums of the receivers' fields
};

// Codes 3005 and 3003 split their totals among three receivers and 3007 between two. Code 3004 has
// one receiver but takes the currency from each goods row, while every other code, 3001 among
// them, takes it from the entry.
TLogTotalsPlan LogPlan(int code)
{
    switch (code) {
    case 3005:
        return {3, false, {"OnlyOneGDS", "ONLYONEGD2", "ONLYONEGD3"}, true};
    case 3003:
        return {3, false, {"ONLYONEGDS", "ONLYONEGD2", "ONLYONEGD3"}, true};
    case 3007:
        return {2, false, {"OnlyOneGDS", "ONLYONEGD2", nullptr}, true};
    case 3004:
        return {1, false, {"OnlyOneGDS", nullptr, nullptr}, false};
    default:
        return {1, true, {"ONLYONEGDS", nullptr, nullptr}, false};
    }
}

// The goods list of a journal entry (one page, the data set "Tir_Detail").
const char s_logTemplate[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<decldesk-report version="1">
  <TfrxReport Name="frxDLog">
    <Variables><Variable Name="G35SUM" Value="'0.00'"/></Variables>
    <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" TopMargin="10" RightMargin="10" BottomMargin="10">
      <TfrxReportTitle Name="ReportTitle1" Height="20">
        <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="190" Height="7" Font.Size="11" Font.Style="fsBold" HAlign="haCenter" Text="[GET_TITLE]"/>
        <TfrxMemoView Name="Memo2" Left="0" Top="7" Width="190" Height="6" HAlign="haCenter" Text="База данных [GET_DBNAME]"/>
        <TfrxMemoView Name="Memo3" Left="0" Top="13" Width="190" Height="6" HAlign="haCenter" Text="[GET_DKDID]"/>
      </TfrxReportTitle>
      <TfrxHeader Name="ColumnHeader1" Height="8">
        <TfrxMemoView Name="Memo4" Left="0" Top="0" Width="15" Height="8" Font.Style="fsBold" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haCenter" Text="№ п.п."/>
        <TfrxMemoView Name="Memo5" Left="15" Top="0" Width="25" Height="8" Font.Style="fsBold" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haCenter" Text="Код товара"/>
        <TfrxMemoView Name="Memo6" Left="40" Top="0" Width="90" Height="8" Font.Style="fsBold" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haCenter" Text="Наименование товара"/>
        <TfrxMemoView Name="Memo7" Left="130" Top="0" Width="25" Height="8" Font.Style="fsBold" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haCenter" Text="Вес, кг"/>
        <TfrxMemoView Name="Memo8" Left="155" Top="0" Width="35" Height="8" Font.Style="fsBold" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haCenter" Text="Фактурная стоимость"/>
      </TfrxHeader>
      <TfrxMasterData Name="MasterData1" Height="6" DataSet="Tir_Detail" Stretched="True">
        <TfrxMemoView Name="Memo9" Left="0" Top="0" Width="15" Height="6" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haCenter" StretchMode="smMaxHeight" Text="[TIR_DETAIL.&quot;G32&quot;]"/>
        <TfrxMemoView Name="Memo10" Left="15" Top="0" Width="25" Height="6" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" StretchMode="smMaxHeight" Text="[TIR_DETAIL.&quot;G33&quot;]"/>
        <TfrxMemoView Name="Memo11" Left="40" Top="0" Width="90" Height="6" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" StretchMode="smMaxHeight" Text="[TIR_DETAIL.&quot;G312&quot;]"/>
        <TfrxMemoView Name="Memo12" Left="130" Top="0" Width="25" Height="6" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haRight" StretchMode="smMaxHeight" Text="[TIR_DETAIL.&quot;G35&quot;]"/>
        <TfrxMemoView Name="Memo13" Left="155" Top="0" Width="35" Height="6" Frame.Typ="ftLeft,ftRight,ftTop,ftBottom" HAlign="haRight" StretchMode="smMaxHeight" Text="[GET_G42] [GET_VALNAME]"/>
      </TfrxMasterData>
      <TfrxReportSummary Name="ReportSummary1" Height="36">
        <TfrxMemoView Name="Memo14" Left="0" Top="2" Width="190" Height="6" Font.Style="fsBold" Text="ИТОГО"/>
        <TfrxMemoView Name="Memo15" Left="0" Top="8" Width="190" Height="6" Text="Наименований товаров [GET_COUNT]"/>
        <TfrxMemoView Name="Memo16" Left="0" Top="14" Width="190" Height="6" Text="[G35SUM] кг"/>
        <TfrxMemoView Name="Memo17" Left="0" Top="20" Width="190" Height="6" Text="[GET_G42SUM(GET_VALNAME)] [GET_VALNAME]"/>
        <TfrxMemoView Name="Memo18" Left="0" Top="26" Width="190" Height="6" Text="Итого [GET_G42SUM('840')] Долларов США"/>
        <TfrxMemoView Name="Memo19" Left="0" Top="32" Width="190" Height="6" Text="[TIR_MASTER.&quot;DRIVER_FIO&quot;] [TIR_MASTER.&quot;DRIVERPASS&quot;]"/>
      </TfrxReportSummary>
    </TfrxReportPage>
  </TfrxReport>
</decldesk-report>
)xml";

} // namespace

TDeliveryLogServices &DeliveryLogServices()
{
    // Built on the first call and shared by the whole program from then on, so a replaced function
    // stays in force for all later callers.
    static TDeliveryLogServices services = LogDefaultServices();
    return services;
}

// Exact names are tried first, then any name containing "OUT" gives 3008, for instance GTD_OUT and
// GDS_OUT. The comparison respects case, and an unknown name gives 0.
int JournalDocumentType(const QString &tableName)
{
    static const QHash<QString, int> codes = {
        {QStringLiteral("PRIL6"), 3001},  {QStringLiteral("PRIL8"), 3002},  {QStringLiteral("TIR6"), 3003},
        {QStringLiteral("TIR_EK"), 3004}, {QStringLiteral("TIR_IM"), 3005}, {QStringLiteral("TIR_TR"), 3006},
        {QStringLiteral("TIR_PR"), 3007}};
    if (const auto it = codes.constFind(tableName); it != codes.constEnd())
        return it.value();
    return tableName.contains(QStringLiteral("OUT")) ? 3008 : 0;
}

// Whatever is not exactly "2" or "3", an empty text included, belongs to the first receiver. The
// result is always 1 to 3, and RecalcTotals uses it as an array index without a further check.
int ReceiverNumber(const QString &text)
{
    if (text == u"2")
        return 2;
    if (text == u"3")
        return 3;
    return 1;
}

// An entrance for code that does not hold the module, like the four functions after it. Without a
// module the call does nothing.
void RecalcTirImTotals()
{
    if (dmDeliveryLogs)
        dmDeliveryLogs->RecalcTotals(3005);
}

void RecalcTir6Totals()
{
    if (dmDeliveryLogs)
        dmDeliveryLogs->RecalcTotals(3003);
}

void RecalcTirEkTotals()
{
    if (dmDeliveryLogs)
        dmDeliveryLogs->RecalcTotals(3004);
}

void RecalcTirPrTotals()
{
    if (dmDeliveryLogs)
        dmDeliveryLogs->RecalcTotals(3007);
}

void RecalcPril6Totals()
{
    if (dmDeliveryLogs)
        dmDeliveryLogs->RecalcTotals(3001);
}

// Reads a typed date in the order and with the separator of the short date format. Under
// "dd.MM.yyyy", "5.3" is 5 March of the year of `today` and "5.3.24" is in 2024. An empty result
// with `silent` set means unfinished input that deserves no message.
std::optional<QDate> ParseTypedDate(const QString &text, const QString &shortDateFormat, const QDate &today,
                                    bool *silent)
{
    if (silent)
        *silent = false;
    // Escaping is needed because a point would otherwise match any character in the pattern.
    const QString sep = QRegularExpression::escape(QString(LogDateSeparator(shortDateFormat)));
    // One pattern is compiled for each separator and kept. The store has no lock, so it serves one
    // thread at a time.
    static QHash<QString, QRegularExpression> patterns;
    auto it = patterns.find(sep);
    if (it == patterns.end())
        it = patterns.insert(sep,
                             QRegularExpression(QStringLiteral("^\\s*(\\d{1,4})\\s*%1\\s*(\\d+)(?:\\s*(%1)"
                                                               "\\s*(\\d+)?)?\\s*$")
                                                    .arg(sep)));
    const QRegularExpressionMatch m = it->match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // A second separator without a year, as in "5.3.", is input broken off halfway. It is refused,
    // but marked so that the user gets no error message.
    if (m.capturedLength(3) > 0 && m.capturedLength(4) == 0) {
        if (silent)
            *silent = true;
        return std::nullopt;
    }
    const int a = m.captured(1).toInt();
    const int b = m.captured(2).toInt();
    int day = 0, month = 0, year = today.year();
    const int order = LogDateOrder(shortDateFormat);
    if (m.capturedLength(4) > 0) {
        const int c = m.captured(4).toInt();
        if (order == 0) {
            day = a, month = b, year = c;
        } else if (order == 1) {
            month = a, day = b, year = c;
        } else {
            year = a, month = b, day = c;
        }
        // Short years are split at 30: 24 becomes 2024 and 45 becomes 1945. Years from 100 to 1899
        // stay as typed and are refused below.
        if (year >= 0 && year <= 29)
            year += 2000;
        else if (year >= 30 && year <= 99)
            year += 1900;
    } else if (order == 0) {
        day = a, month = b;
    } else {
        // Without a year, both other orders put the month first, so "3-5" under "yyyy-MM-dd" is 5
        // March.
        month = a, day = b;
    }
    if (year < 1900)
        return std::nullopt;
    // QDate checks the day against its month, which turns away input such as 31.2.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Blank text clears the field. Text that is no date leaves the old value in place, with a message
// unless the input was merely unfinished.
void DateFieldSetText(TField *field, const QString &text)
{
    if (text.trimmed().isEmpty()) {
        field->Clear();
        return;
    }
    bool silent = false;
    const std::optional<QDate> date =
        ParseTypedDate(text, FormatSettings().shortDateFormat, QDate::currentDate(), &silent);
    if (!date) {
        if (!silent)
            ShowErrorMsgFmt(QStringLiteral("%s - неверный формат даты"), {text});
        return;
    }
    field->SetAsDateTime(QDateToDateTime(*date));
}

// Rewrites a number of three parts, separated by slashes, with the date in its long form. No value
// comes back when there are fewer than two slashes or the middle part is not a date, and the
// caller decides what to tell the user.
std::optional<QString> LongDeclarationNumber(const QString &number)
{
    const int first = number.indexOf(u'/');
    const int second = first < 0 ? -1 : number.indexOf(u'/', first + 1);
    if (second < 0)
        return std::nullopt;
    const int length = second - first - 1;
    // The length is that of the middle part. In "12345/010224/0000001" the slashes stand at 5 and
    // 12, which gives 12 - 5 - 1 = 6 and is accepted.
    if (length != 5 && length != 6 && length != 8)
        return std::nullopt;
    const QDate date = DocNumberDate(number);
    if (!date.isValid())
        return std::nullopt;
    return MakeDocNumberLong(DocNumberCustomsCode(number), DocNumberTail(number, false), date);
}

// Tests the layout only: slashes at positions 3 and 7, as in "ABC/DEF/1". What stands between them
// is not looked at. The size test comes first because at() needs an existing position.
bool HolderIdnMatches(const QString &text)
{
    return text.size() >= 8 && text.at(3) == u'/' && text.at(7) == u'/';
}

// --- the module ------------------------------------------------------------------------

TdmDeliveryLogs::TdmDeliveryLogs(QObject *owner) : QObject(owner)
{
    setObjectName(s_logModule);
    // The order is fixed: BindRules uses the table members and both maps, which BuildTables fills.
    BuildTables();
    BindRules();
    // The first module becomes the one that the free functions and the field guards use. A later
    // one does not displace it.
    if (!dmDeliveryLogs)
        dmDeliveryLogs = this;
}

TdmDeliveryLogs::~TdmDeliveryLogs()
{
    // Walking the list backwards closes each goods table before the entry table it depends on.
    // Detaching the master source then leaves no link between tables that are about to be
    // destroyed.
    const QList<TcdsTable *> tables = JournalTables();
    for (auto it = tables.crbegin(); it != tables.crend(); ++it) {
        (*it)->Close();
        (*it)->SetMasterSource(nullptr);
    }
    if (dmDeliveryLogs == this)
        dmDeliveryLogs = nullptr;
}

// Every master stands before its details, BDC_OUT after GDS_OUT after GTD_OUT. The destructor
// depends on this order, so a new table must be added after its master.
QList<TcdsTable *> TdmDeliveryLogs::JournalTables() const
{
    return {Pril6,    Pril6_D, Pril8,    Pril8_D, Tir6,     Tir6_D,  Tir_ek,  Tir_ek_D, Tir_im,
            Tir_im_D, Tir_tr,  Tir_tr_D, Tir_pr,  Tir_pr_D, GTD_OUT, GDS_OUT, BDC_OUT};
}

// Sums the weight G35 of the goods and puts it into the report as a variable. The module owns the
// report and returns the same object each time, so a later call overwrites the sum of an earlier
// one. Closed or absent goods give a sum of 0.
TfrxReport *TdmDeliveryLogs::JournalTemplate(TDataSet *goods)
{
    double sum = 0;
    if (goods && goods->Active()) {
        const TLogControls controls(goods);
        const TBookmark position = goods->GetBookmark();
        for (goods->First(); !goods->Eof(); goods->Next())
            sum += LogFloat(goods, "G35");
        if (goods->BookmarkValid(position))
            goods->GotoBookmark(position);
    }
    if (!m_journalTemplate) {
        auto report = std::make_unique<TfrxReport>();
        LoadReportFromXml(*report, QByteArray(s_logTemplate), QStringLiteral("frxDLog"));
        m_journalTemplate = std::move(report);
    }
    // A report variable holds an expression, not a text. The quotes make the formatted sum a
    // string constant, as in the template's own '0.00'.
    m_journalTemplate->Variables()[QStringLiteral("G35SUM")] = u'\'' + FormatFloatFixed(sum, 2) + u'\'';
    return m_journalTemplate.get();
}

// Null for a table that has no master, which is the case for the entry tables.
TcdsTable *TdmDeliveryLogs::MasterOf(const TcdsTable *goods) const
{
    return m_masters.value(goods);
}

int TdmDeliveryLogs::CodeOf(const TcdsTable *table) const
{
    return m_codes.value(table);
}

// Makes every journal table with its data source, then links details to masters. A table missing
// from the schema or an unknown master source throws, so no half-linked module comes into use.
void TdmDeliveryLogs::BuildTables()
{
    data_conn = CreateSchemaAlias(this, "data_conn", QStringLiteral("Данные"));
    const TSchema &schema = TSchema::Declaration();
    const auto make = [&](TcdsTable *&member, const char *dataset) {
        const TSchemaTable *st = schema.FindDataset(QLatin1String(dataset), s_logModule);
        if (!st)
            throw EZRNError(
                QStringLiteral("The table structure lacks the journal table %1").arg(QLatin1String(dataset)));
        member = CreateSchemaClientTable(this, *st, data_conn);
        member->ForceCheck = false;
        member->FromModule = false;
    };
    const auto source = [this](TDataSource *&member, const char *name, TcdsTable *table) {
        member = new TDataSource(this);
        member->setObjectName(QLatin1String(name));
        member->SetDataSet(table);
    };
    struct TPair
    {
        // These are addresses of the members, not tables, because the tables do not exist until
        // the loop below makes them through these pointers.
        TcdsTable **master;
        TcdsTable **goods;
        const char *masterName;
        const char *goodsName;
        TDataSource **ds;
        const char *dsName;
        int code;
    };
    const TPair pairs[] = {
        {&Pril6, &Pril6_D, "Pril6", "Pril6_D", &dsPril6, "dsPril6", 3001},
        {&Pril8, &Pril8_D, "Pril8", "Pril8_D", &dsPril8, "dsPril8", 3002},
        {&Tir6, &Tir6_D, "Tir6", "Tir6_D", &dsTir6, "dsTir6", 3003},
        {&Tir_ek, &Tir_ek_D, "Tir_ek", "Tir_ek_D", &dsTir_ek, "dsTir_ek", 3004},
        {&Tir_im, &Tir_im_D, "Tir_im", "Tir_im_D", &dsTir_im, "dsTir_im", 3005},
        {&Tir_tr, &Tir_tr_D, "Tir_tr", "Tir_tr_D", &dsTir_tr, "dsTir_tr", 3006},
        {&Tir_pr, &Tir_pr_D, "Tir_pr", "Tir_pr_D", &dsTir_pr, "dsTir_pr", 3007},
        {&GTD_OUT, &GDS_OUT, "GTD_OUT", "GDS_OUT", &dsGTD_OUT, "dsGTD_OUT", 3008},
    };
    for (const TPair &p : pairs) {
        make(*p.master, p.masterName);
        make(*p.goods, p.goodsName);
        source(*p.ds, p.dsName, *p.master);
        m_codes.insert(*p.master, p.code);
        m_codes.insert(*p.goods, p.code);
        // The map leads from goods to entry. Looking for the goods of an entry therefore takes a
        // walk through the whole map, as several handlers do.
        m_masters.insert(*p.goods, *p.master);
    }
    make(BDC_OUT, "BDC_OUT");
    source(dsGDS_OUT, "dsGDS_OUT", GDS_OUT);
    m_codes.insert(BDC_OUT, 3008);
    // The outgoing declarations have three levels: BDC_OUT hangs on GDS_OUT, which hangs on
    // GTD_OUT. All three share code 3008, so a search by code alone may hit BDC_OUT.
    m_masters.insert(BDC_OUT, GDS_OUT);
    // Linking needs a pass of its own, since master sources are found by object name among the
    // module's children and must all have been made by now.
    for (TcdsTable *t : JournalTables()) {
        const TSchemaTable *st = schema.FindDataset(t->objectName(), s_logModule);
        if (!st->masterSource.isEmpty()) {
            TDataSource *ds = findChild<TDataSource *>(st->masterSource, Qt::FindDirectChildrenOnly);
            if (!ds)
                throw EZRNError(QStringLiteral("Table %1 names an unknown data source %2")
                                    .arg(t->objectName(), st->masterSource));
            t->SetMasterSource(ds);
            t->SetMasterFields(st->masterFields);
        }
        t->Loaded();
        // the marks of the layout: typed dates and memos shown on one line
        for (const TSchemaColumn &c : st->columns) {
            TField *f = t->FindField(c.name);
            if (!f)
                continue;
            if (c.uses.contains(QStringLiteral("typedDate")))
                f->OnSetText = [](TField *field, const QString &text) { DateFieldSetText(field, text); };
            if (c.uses.contains(QStringLiteral("oneLine")))
                f->OnGetText = [](TField *field, QString &text, bool) { text = OneLine(field->AsString()); };
        }
    }
}

void TdmDeliveryLogs::BindRules()
{
    // Wraps a member function as a table event. The wrapper keeps `this`, so the events live no
    // longer than the module that owns the tables.
    const auto bind = [this](void (TdmDeliveryLogs::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    const auto onField = [](TcdsTable *t, const char *name, std::function<void(TField *)> handler) {
        if (TField *f = LogField(t, name))
            f->OnChange = std::move(handler);
    };
    for (TcdsTable *master : {Pril6, Pril8, Tir6, Tir_ek, Tir_im, Tir_tr, Tir_pr, GTD_OUT}) {
        master->OnNewRecord = bind(&TdmDeliveryLogs::EntryNewRecord);
        master->BeforeDelete = bind(&TdmDeliveryLogs::EntryBeforeDelete);
    }
    for (TcdsTable *goods : {Pril6_D, Pril8_D, Tir6_D, Tir_ek_D, Tir_im_D, Tir_tr_D, Tir_pr_D, GDS_OUT})
        BindGoodsRules(goods);
    // opening and closing: the goods with their entries
    for (TcdsTable *t : JournalTables()) {
        TcdsTable *goods = nullptr;
        for (auto it = m_masters.cbegin(); it != m_masters.cend(); ++it)
            if (it.value() == t)
                goods = const_cast<TcdsTable *>(it.key());
        if (!goods)
            continue;
        // Opening runs down the levels: GTD_OUT opens GDS_OUT, whose own handler opens BDC_OUT.
        // Closing takes the same way, details first, before their master's rows are gone.
        t->AfterOpen = [goods](TDataSet *) {
            if (!goods->Active())
                goods->Open();
        };
        t->BeforeClose = [goods](TDataSet *) { goods->Close(); };
    }
    GDS_OUT->BeforeDelete = [this](TDataSet *) {
        // The link to the master limits BDC_OUT to the rows of the goods row being deleted, so the
        // loop below can delete until the table is empty. Without that link it would empty far
        // more.
        const TLogRaise raise(SuppressEvents);
        if (!BDC_OUT->Active())
            BDC_OUT->Open();
        BDC_OUT->First();
        while (!BDC_OUT->IsEmpty())
            BDC_OUT->Delete();
    };
    // the entries' own rules
    onField(Pril6, "G221", [](TField *f) {
        // The delivered currency is filled only while it is empty. A later change of G221 does not
        // touch a value already there.
        if (!dmDeliveryLogs->SuppressEvents)
            if (TField *twin = LogField(f->DataSet(), "G221_DELIV"); twin && twin->AsString().isEmpty())
                UpdateFieldString(twin, f->AsString());
    });
    for (TcdsTable *t : {Pril6, Pril8, GTD_OUT})
        onField(t, "G07", [this](TField *f) { NumberToLongForm(f); });
    for (TcdsTable *t : {Tir6, Tir_ek, Tir_im, Tir_tr, Tir_pr})
        onField(t, "HOLDERIDN", [this](TField *f) { HolderIdnChanged(f); });
    for (TcdsTable *t : {Tir_ek, Tir_tr})
        onField(t, "OnlyOneGDS", [this](TField *f) { OnlyOneGoodsChanged(f); });
    // the units' short names: calculated in TIR_EK and GDS_OUT, stored (at post) in the others
    Tir_ek_D->OnCalcFields = [](TDataSet *ds) {
        const QString code = LogText(ds, "G317C");
        LogField(ds, "G317Cname")
            ->SetAsString(code.isEmpty() ? QString() : DeliveryLogServices().UnitShortName(code));
    };
    GDS_OUT->OnCalcFields = [](TDataSet *ds) {
        const TField *code = LogField(ds, "G315A");
        // The code is stored as a number here, while the unit names are looked up by a text of
        // three digits, so 6 is padded to "006".
        LogField(ds, "G315")
            ->SetAsString(code->IsNull() ? QString()
                                         : DeliveryLogServices().UnitShortName(QStringLiteral("%1").arg(
                                               qRound(code->AsFloat()), 3, 10, QLatin1Char('0'))));
    };
    for (TcdsTable *t : {Tir_im_D, Tir_tr_D, Tir_pr_D})
        t->BeforePost = [](TDataSet *ds) {
            const QString code = LogText(ds, "G317C");
            UpdateFieldString(LogField(ds, "G317Cname"),
                              code.isEmpty() ? QString() : DeliveryLogServices().UnitShortName(code));
        };
}

// Attaches the rules of one goods table. Most look-ups are used without a null test, so the table
// must have G32, G33 and the fields named in its branches; a schema that drops one of them breaks
// the module's construction.
void TdmDeliveryLogs::BindGoodsRules(TcdsTable *goods)
{
    const int code = CodeOf(goods);
    goods->OnNewRecord = [this](TDataSet *ds) { GoodsNewRecord(ds); };
    goods->BeforeEdit = [this](TDataSet *ds) { GoodsBeforeEdit(ds); };
    goods->AfterPost = [this](TDataSet *ds) { GoodsAfterPost(ds); };
    goods->AfterDelete = [this](TDataSet *ds) { GoodsAfterDelete(ds); };
    LogField(goods, "G32")->OnChange = [this](TField *f) { GoodsNumberChanged(f); };
    LogField(goods, "G33")->OnChange = [this](TField *f) { CommodityChanged(f, false); };
    if (goods == Pril6_D || goods == Tir6_D)
        LogField(goods, "G33_DELIV")->OnChange = [this](TField *f) { CommodityChanged(f, true); };
    // Makes the handler that copies a field to its delivered twin. It keeps the two character
    // pointers and not their text, so they must be string literals or live as long as the tables.
    const auto twin = [this, code](const char *twinName, const char *setting) {
        return [this, code, twinName, setting](TField *f) {
            if (const TLogFieldRun run{f})
                CopyTwin(f, twinName, setting, code);
        };
    };
    if (goods != Pril8_D && goods != GDS_OUT) {
        LogField(goods, "G35")->OnChange = twin("G35_DELIV", "mzG35_DELIV");
        LogField(goods, "G42")->OnChange = twin("G42_DELIV", "mzG42_DELIV");
    }
    if (goods == Pril6_D || goods == Tir6_D)
        LogField(goods, "G312")->OnChange = twin("G312_DELIV", "mzG312_DELIV");
    if (goods == Tir6_D) {
        LogField(goods, "G221")->OnChange = [this, code](TField *f) {
            if (m_inCurrency)
                return;
            const TLogFieldRun run{f};
            if (!run)
                return;
            // Writing the letter code back changes the same field and fires this handler again;
            // the flag makes that inner call return at once.
            const TLogRaise reentry(m_inCurrency);
            {
                // Events are held back only for this write. The block ends before CopyTwin, so the
                // twin gets the converted currency and its own events run as usual.
                const TLogRaise raise(SuppressEvents);
                UpdateFieldString(f, DeliveryLogServices().LetterCode(f->AsString()));
            }
            CopyTwin(f, "G221_DELIV", "mzG221_DELIV", code);
        };
    } else if (LogField(goods, "G221")) {
        LogField(goods, "G221")->OnChange = twin("G221_DELIV", "mzG221_DELIV");
    }
}

namespace {

// A new entry's key: now to the millisecond the databases keep, or a
// millisecond after the last key given when the clock has not moved on since:
// entries made in one go (a load of a file, copies) shared their key, and so
// their goods rows, or the second was refused by the key's unique index.
TDateTime NextEntryStamp()
{
    static qint64 s_last = std::numeric_limits<qint64>::min();
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Keys always grow, even when the clock stands still or is set back. With the last key at 1000
    // and the clock still at 1000, the next two keys are 1001 and 1002.
    if (now <= s_last)
        now = s_last + 1;
    s_last = now;
    // the value a stored key reads back as, so that its goods are found by it
    return LocalDateTimeAt(now);
}

} // namespace

// Gives a new entry its key and its defaults. Columns that not every journal has are tested first,
// while TIMESTAMP must exist. Code that raises SuppressEvents has to set the key itself.
void TdmDeliveryLogs::EntryNewRecord(TDataSet *ds)
{
    if (SuppressEvents)
        return;
    const TDateTime now = NextEntryStamp();
    LogField(ds, "TIMESTAMP")->SetAsDateTime(now);
    if (TField *f = LogField(ds, "FOREIGN_PL"))
        f->SetAsBoolean(false);
    if (TField *f = LogField(ds, "G26"))
        f->SetAsString(QStringLiteral("30"));
    if (TField *f = LogField(ds, "N_UVED_P"))
        f->SetAsString(ListValue(ProgramSettings(), QStringLiteral("БрокерОКПО")));
    if (ds == Tir_im) {
        // Time and date are taken from the moment that also makes the key, so the three cannot
        // fall on different sides of midnight.
        const QDateTime moment = DateTimeToQDateTime(now);
        LogField(ds, "REG_TIME")->SetAsString(moment.toString(QStringLiteral("hh:mm")));
        LogField(ds, "G542")->SetAsDateTime(QDateToDateTime(moment.date()));
    }
}

void TdmDeliveryLogs::GoodsNewRecord(TDataSet *ds)
{
    if (SuppressEvents)
        return;
    auto *goods = static_cast<TcdsTable *>(ds);
    // The row being inserted is not in the count yet, so the first goods row gets 1 and a row
    // added to three gets 4.
    LogField(ds, "G32")->SetAsInteger(goods->RecordCount() + 1);
}

void TdmDeliveryLogs::GoodsBeforeEdit(TDataSet *ds)
{
    // GoodsNumberChanged needs the number from before the edit. While it runs, its own edits of
    // other rows come through here and must not overwrite that number.
    if (!m_inGoodsNumber)
        m_rememberedG32 = LogField(ds, "G32")->AsInteger();
}

// Brings the entry's count and totals up to date after each posted row. Code that posts many rows
// can raise DeferGoodsTotals to skip this and must then have the totals made itself.
void TdmDeliveryLogs::GoodsAfterPost(TDataSet *ds)
{
    if (SuppressEvents || DeferGoodsTotals)
        return;
    auto *goods = static_cast<TcdsTable *>(ds);
    TcdsTable *master = MasterOf(goods);
    LogSetNumber(LogField(master, "G05"), goods->RecordCount(), 0);
    // Three ways to total: 3008 sums G45, 3002 and 3006 sum G42, and the remaining journals need
    // the currency conversion of RecalcTotals. GoodsTotals makes the same choice and has to be
    // changed together with this one.
    switch (CodeOf(goods)) {
    case 3008:
        SumDetailToMaster(LogField(goods, "G45"), LogField(master, "G222"), 3008);
        break;
    case 3002:
    case 3006:
        SumDetailToMaster(LogField(goods, "G42"), LogField(master, "G222"), CodeOf(goods));
        break;
    default:
        RecalcTotals(CodeOf(goods));
    }
}

void TdmDeliveryLogs::GoodsAfterDelete(TDataSet *ds)
{
    if (SuppressEvents)
        return;
    auto *goods = static_cast<TcdsTable *>(ds);
    TcdsTable *master = MasterOf(goods);
    // The question is asked at the first deletion in a goods table, and the table's Tag records
    // that. Later deletions reuse the answer without asking until the Tag or the answer is reset.
    if (goods->Tag() == 0 || !RenumberAnswer) {
        RenumberAnswer = AskYesNo(QStringLiteral("Перенумеровать список товаров?"));
        goods->SetTag(1);
    }
    if (*RenumberAnswer)
        RenumberAll(goods);
    // the entry's count follows its rows whatever the answer
    LogSetNumber(LogField(master, "G05"), goods->RecordCount(), 0);
    GoodsTotals(goods);
}

// Copies a field into its delivered counterpart when the setting for this document code allows it.
// It runs for every changed value, so both the twin field and, on request, the setting are
// remembered between calls.
void TdmDeliveryLogs::CopyTwin(TField *field, const char *twin, const char *setting, int code)
{
    // the twin of a goods table's field, found once while the table keeps its fields
    TDataSet *goods = field->DataSet();
    TTwinPlace &place = m_twinPlaces[{goods, twin}];
    // A different stamp means that the table has rebuilt its fields and the stored pointer no
    // longer counts. A twin that does not exist is remembered as null and is not searched for
    // again.
    if (!goods || place.stamp != goods->FieldsStamp()) {
        place.field = LogField(goods, twin);
        place.stamp = goods ? goods->FieldsStamp() : 0;
    }
    TField *target = place.field;
    if (!target)
        return;
    bool allowed = false;
    // Outside a held period the setting is read afresh on each call, so a change by the user takes
    // effect at once. During a held period the first answer for a code and setting stands until
    // the hold ends.
    if (!HoldTwinSettings) {
        m_twinFill.clear();
        allowed = IsFieldAutoFill(code, QLatin1String(setting));
    } else if (const auto known = m_twinFill.constFind({code, setting}); known != m_twinFill.cend()) {
        allowed = *known;
    } else {
        allowed = IsFieldAutoFill(code, QLatin1String(setting));
        m_twinFill.insert({code, setting}, allowed);
    }
    if (allowed)
        UpdateFieldString(target, field->AsString());
}

void TdmDeliveryLogs::GoodsTotals(TcdsTable *goods)
{
    TcdsTable *master = MasterOf(goods);
    const int code = CodeOf(goods);
    if (goods == GDS_OUT)
        SumDetailToMaster(LogField(goods, "G45"), LogField(master, "G222"), code);
    else if (code == 3002 || code == 3006)
        SumDetailToMaster(LogField(goods, "G42"), LogField(master, "G222"), code);
    else
        RecalcTotals(code);
}

// Deletes the goods while their entry is still the current record, because the master link finds
// them through it. Raising SuppressEvents keeps GoodsAfterDelete from asking about renumbering and
// from totalling an entry that is about to go. The handler of GDS_OUT does not test that flag, so
// the BDC_OUT rows are deleted as well.
void TdmDeliveryLogs::EntryBeforeDelete(TDataSet *ds)
{
    TcdsTable *goods = nullptr;
    for (auto it = m_masters.cbegin(); it != m_masters.cend(); ++it)
        if (it.value() == ds)
            goods = const_cast<TcdsTable *>(it.key());
    if (!goods)
        return;
    const TLogRaise raise(SuppressEvents);
    if (!goods->Active())
        goods->Open();
    goods->First();
    // a GDS_OUT row takes its previous documents first (its BeforeDelete)
    while (!goods->IsEmpty())
        goods->Delete();
}

// Walks the goods and writes their sum into the entry as a text without decimals. `detail` belongs
// to the table being walked, so its value follows the cursor. The position is restored afterwards,
// and a null value counts as 0.
void TdmDeliveryLogs::SumDetailToMaster(TField *detail, TField *master, int code)
{
    if (!detail || !master)
        return;
    TDataSet *ds = detail->DataSet();
    const TLogControls controls(ds);
    const TBookmark position = ds->GetBookmark();
    double sum = 0;
    for (ds->First(); !ds->Eof(); ds->Next())
        sum += detail->IsNull() ? 0.0 : detail->AsFloat();
    if (ds->BookmarkValid(position))
        ds->GotoBookmark(position);
    if (IsFieldAutoFill(code, QStringLiteral("mzG222")))
        UpdateFieldString(master, FormatFloatFixed(sum, 0));
}

// Renumbers the BDC_OUT rows of one goods row directly in the database, for the entry with this
// time stamp. An open BDC_OUT shows the change only after the refresh in SettleBdcRows. Callers
// pass the new number negated.
void TdmDeliveryLogs::MoveBdcRows(TDateTime timestamp, int from, int to)
{
    const TSchemaSqlNames names(BDC_OUT);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(BDC_OUT);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("UPDATE %1 SET %2 = :NEWG32 WHERE %3 = :STAMP AND %2 = :OLDG32")
                      .arg(names.Table(), names.Column(QStringLiteral("G32")),
                           names.Column(QStringLiteral("TIMESTAMP"))));
    q->ParamByName(QStringLiteral("NEWG32"))->SetValue(to);
    q->ParamByName(QStringLiteral("STAMP"))->SetValue(LogStamp(timestamp));
    q->ParamByName(QStringLiteral("OLDG32"))->SetValue(from);
    q->ExecSQL();
}

// Turns the negated numbers positive once all goods rows have moved. Swapping goods 1 and 2 takes
// their BDC_OUT rows from 1 to -2 and from 2 to -1, then to 2 and 1. With positive numbers at
// once, the rows moved to 2 would mix with those already there and move on with them.
void TdmDeliveryLogs::SettleBdcRows(TDateTime timestamp)
{
    const TSchemaSqlNames names(BDC_OUT);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(BDC_OUT);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("UPDATE %1 SET %2 = -%2 WHERE %3 = :STAMP AND %2 < 0")
                      .arg(names.Table(), names.Column(QStringLiteral("G32")),
                           names.Column(QStringLiteral("TIMESTAMP"))));
    q->ParamByName(QStringLiteral("STAMP"))->SetValue(LogStamp(timestamp));
    q->ExecSQL();
    if (BDC_OUT->Active())
        BDC_OUT->RefreshTable(false);
}

// Renumbers the current goods row and posts it. Callers raise SuppressEvents first, as the write
// to G32 and the post would otherwise start the numbering and totalling rules.
void TdmDeliveryLogs::SetGoodsNumber(TcdsTable *goods, int number)
{
    TField *g32 = LogField(goods, "G32");
    const int old = g32->AsInteger();
    if (old == number)
        return;
    // The number goes in negated, so every run of calls has to end with SettleBdcRows.
    if (goods == GDS_OUT)
        MoveBdcRows(LogField(goods, "TIMESTAMP")->AsDateTime(), old, -number);
    goods->Edit();
    g32->SetAsInteger(number);
    goods->Post();
}

// Gives the rows the numbers 1, 2, 3 and so on in the order in which they stand.
void TdmDeliveryLogs::RenumberAll(TcdsTable *goods)
{
    const TLogRaise raise(SuppressEvents);
    const TLogControls controls(goods);
    const int current = goods->IsEmpty() ? 0 : LogField(goods, "G32")->AsInteger();
    // The rows are listed by UNIQ before any number changes, since a changed G32 can move a row
    // within the order being walked.
    QList<int> rows;
    for (goods->First(); !goods->Eof(); goods->Next())
        rows.append(LogField(goods, "UNIQ")->AsInteger());
    // The stamp is read from the entry, because the goods may have no row left after a deletion.
    const TDateTime stamp = LogField(MasterOf(goods), "TIMESTAMP")->AsDateTime();
    for (int i = 0; i < rows.size(); ++i)
        if (goods->Locate(QStringLiteral("UNIQ"), rows[i]))
            SetGoodsNumber(goods, i + 1);
    if (goods == GDS_OUT)
        SettleBdcRows(stamp);
    // The cursor goes to the row that now has the old number. After deleting 2 out of 1, 2, 3 with
    // the cursor on 3, the rows are 1 and 2; 3 is not found and the last row is taken.
    if (!goods->Locate(QStringLiteral("G32"), current))
        goods->Last();
}

// Runs when the user types another number for a goods row. The other rows are then renumbered
// around it or, if the row was number 1 and the user wishes so, all rows are shifted.
void TdmDeliveryLogs::GoodsNumberChanged(TField *field)
{
    auto *goods = static_cast<TcdsTable *>(field->DataSet());
    // Only a row in edit state is handled. A new row receives its number in insert state and
    // passes through without a renumbering.
    if (m_inGoodsNumber || SuppressEvents || goods->State() != dsEdit || field->IsNull())
        return;
    const int code = CodeOf(goods);
    const int number = field->AsInteger();
    const int old = m_rememberedG32;
    if (number == old || !IsFieldAutoFill(code, QStringLiteral("mzG32")))
        return;
    const TLogRaise reentry(m_inGoodsNumber);
    // Moving this one row is the default. The user is asked only when the old number was 1; answer
    // 0 drops the edit, 1 shifts the whole list and 2 moves the row alone.
    int choice = 2;
    if (old == 1) {
        choice = ChooseCommandLink(QStringLiteral("Выберите действие:"),
                                   {QStringLiteral("Перенумеровать товары, начиная с %1").arg(number),
                                    QStringLiteral("Изменить номер товара с %1 на %2").arg(old).arg(number)});
        if (choice == 0) {
            goods->Cancel();
            return;
        }
    }
    const TLogRaise raise(SuppressEvents);
    const TLogControls controls(goods);
    // Stamp and UNIQ are read now because the Cancel, Post and cursor moves below leave this row.
    const TDateTime stamp = LogField(goods, "TIMESTAMP")->AsDateTime();
    const int uniq = LogField(goods, "UNIQ")->AsInteger();
    if (choice == 1) {
        // Cancel takes back the typed number, so this row is 1 again and is shifted by the same
        // formula as the rest.
        goods->Cancel();
        goods->Last();
        QList<int> rows;
        // The highest number moves first, so no row is given a number that a row still waiting
        // holds. Starting 1, 2, 3 at 5 moves 3 to 5 + 3 - 1 = 7, then 2 to 6 and 1 to 5.
        for (goods->Last(); !goods->Bof(); goods->Prior())
            rows.append(LogField(goods, "UNIQ")->AsInteger());
        for (const int row : std::as_const(rows))
            if (goods->Locate(QStringLiteral("UNIQ"), row))
                SetGoodsNumber(goods, number + LogField(goods, "G32")->AsInteger() - 1);
    } else {
        if (goods == GDS_OUT)
            MoveBdcRows(stamp, old, -number);
        goods->Post();
        QList<int> rows;
        for (goods->First(); !goods->Eof(); goods->Next())
            if (LogField(goods, "UNIQ")->AsInteger() != uniq)
                rows.append(LogField(goods, "UNIQ")->AsInteger());
        int i = 1;
        for (const int row : std::as_const(rows)) {
            // The number the user typed is left free for the edited row. When row 4 of four
            // becomes 2, the others get 1, 3 and 4.
            if (i == number)
                ++i;
            if (goods->Locate(QStringLiteral("UNIQ"), row))
                SetGoodsNumber(goods, i);
            ++i;
        }
    }
    if (goods == GDS_OUT)
        SettleBdcRows(stamp);
    // The edited row is found by UNIQ, which stays the same whatever number it has now.
    goods->Locate(QStringLiteral("UNIQ"), uniq);
}

// Looks up a typed commodity code and fills the name, and for some journals the unit, each only
// where its setting allows. `delivered` is true for a change of G33_DELIV, which fills the
// delivered name and nothing else.
void TdmDeliveryLogs::CommodityChanged(TField *field, bool delivered)
{
    const TLogFieldRun run{field};
    if (!run)
        return;
    auto *goods = static_cast<TcdsTable *>(field->DataSet());
    const int code = CodeOf(goods);
    // This journal takes nothing but the name, so the setting is tested before the nomenclature is
    // asked at all.
    if (goods == Pril8_D && !IsFieldAutoFill(code, QStringLiteral("mzG312")))
        return;
    const ComPtr<IZRNTnvedManager3> manager = DeliveryLogServices().Manager();
    if (!manager)
        return;
    // The nomenclature version follows the entry's date G542; an entry without a date is looked up
    // as of now.
    const QDate date = LogDate(MasterOf(goods), "G542");
    const int version = DeliveryLogServices().TnvedVersion(date);
    const QString commodity = field->AsString();
    QString name;
    // A negative answer ends the rule, and the dependent fields keep their values.
    if (manager->CheckCodeName(version, commodity, date.isValid() ? QDateToDateTime(date) : NowDateTime(),
                               &name, false) < 0)
        return;
    const auto allowed = [code](const char *setting) {
        return IsFieldAutoFill(code, QLatin1String(setting));
    };
    // Reads the unit from the full nomenclature record. It is called only after its setting has
    // been tested, and an empty result means that the unit field is not overwritten.
    const auto edi2 = [&]() {
        ComPtr<IZRNDataRecord> record;
        if (manager->GetTnvedRecord(version, commodity, record.put()) != S_OK || !record)
            return QString();
        return RecordValues(record.get()).value(QStringLiteral("EDI2")).toString().trimmed();
    };
    if (delivered) {
        if (allowed("mzG312_DELIV"))
            UpdateFieldString(LogField(goods, "G312_DELIV"), name);
        return;
    }
    if (goods == GDS_OUT) {
        if (allowed("ctG312"))
            UpdateFieldString(LogField(goods, "G312"), name);
        if (allowed("mzG41A"))
            if (const QString unit = edi2(); !unit.isEmpty())
                UpdateFieldString(LogField(goods, "G41A"), unit);
        return;
    }
    if (goods == Pril8_D) {
        UpdateFieldString(LogField(goods, "G312"), name);
        return;
    }
    // This write fires the rule of G33_DELIV where the table has one. It is not refused, because
    // the running guard marks only G33, so the delivered name is filled in turn.
    if (allowed("mzG33_DELIV"))
        UpdateFieldString(LogField(goods, "G33_DELIV"), commodity);
    if (allowed("mzG312"))
        UpdateFieldString(LogField(goods, "G312"), name);
    if ((goods == Pril6_D || goods == Tir6_D) && allowed("mzG317C"))
        if (const QString unit = edi2(); !unit.isEmpty())
            UpdateFieldString(LogField(goods, "G317C"), unit);
}

void TdmDeliveryLogs::NumberToLongForm(TField *field)
{
    if (SuppressEvents || m_inNumber)
        return;
    const QString number = field->AsString();
    if (number.isEmpty())
        return;
    // Writing the long form changes the same field, and the flag stops the rule from running on
    // its own result. A number that cannot be converted stays as typed after the warning.
    const TLogRaise reentry(m_inNumber);
    const std::optional<QString> longForm = LongDeclarationNumber(number);
    if (!longForm) {
        ShowWarningMsgFmt(
            QStringLiteral("Не могу преобразовать номер декларации %s к формату ккккк/ггггммдд/ннннннн !"),
            {number});
        return;
    }
    UpdateFieldString(field, *longForm);
}

// Warns about a wrong layout but keeps the text. An empty number passes without a message.
void TdmDeliveryLogs::HolderIdnChanged(TField *field)
{
    if (SuppressEvents || m_inHolder)
        return;
    const TLogRaise reentry(m_inHolder);
    const QString text = field->AsString();
    if (!text.isEmpty() && !HolderIdnMatches(text))
        ShowWarningMsg(
            QStringLiteral("Внимание! Неверный формат идентификационного номера держателя книжки МДП."));
}

void TdmDeliveryLogs::OnlyOneGoodsChanged(TField *field)
{
    // Only switching the mark on is checked; switching it off or clearing it needs no test.
    if (SuppressEvents || m_inSingle || field->IsNull() || !field->AsBoolean())
        return;
    const TLogRaise reentry(m_inSingle);
    TcdsTable *goods = nullptr;
    for (auto it = m_masters.cbegin(); it != m_masters.cend(); ++it)
        if (it.value() == field->DataSet())
            goods = const_cast<TcdsTable *>(it.key());
    // With the goods table closed there is nothing to count, and the mark is accepted.
    if (!goods || !goods->Active() || goods->RecordCount() <= 1)
        return;
    ShowWarningMsg(QStringLiteral("В документе более одного товара! Этот признак можно поставить только на "
                                  "документ с одним товаром!"),
                   QStringLiteral("Внимание!"));
    field->SetAsBoolean(false);
}

// Totals the goods of the current entry for each receiver: value in currency 840, weight and
// number of rows, once as declared and once as delivered. It reads the open goods table or, when
// that is closed, a subset of the entry's rows, and writes the results into the entry without
// posting it.
void TdmDeliveryLogs::RecalcTotals(int code)
{
    if (SuppressEvents)
        return;
    TcdsTable *master = nullptr;
    TcdsTable *goods = nullptr;
    for (auto it = m_masters.cbegin(); it != m_masters.cend(); ++it)
        if (CodeOf(it.key()) == code && it.key() != BDC_OUT) {
            goods = const_cast<TcdsTable *>(it.key());
            master = it.value();
        }
    if (!master || !goods || !master->Active() || master->IsEmpty())
        return;
    // A row still being edited is posted, so that its values count. Its AfterPost may total the
    // journal once in a nested call, which is why SuppressEvents is raised only further down.
    if (goods->Active() && (goods->State() == dsEdit || goods->State() == dsInsert))
        goods->Post();
    const TLogTotalsPlan plan = LogPlan(code);
    // The goods open on the entry are read where they stand (a row just
    // posted reaches the database only after its AfterPost); closed ones
    // through a subset of the entry's rows.
    std::unique_ptr<TcdsTable> subset;
    TDataSet *rows = goods;
    if (!goods->Active()) {
        const TDateTime stamp = LogField(master, "TIMESTAMP")->AsDateTime();
        subset = goods->CreateSubset(QStringLiteral("TIMESTAMP"), {TVarRec(LogStamp(stamp))}, false, false,
                                     -1, false, true);
        if (!subset)
            return;
        rows = subset.get();
    }
    const TLogRaise raise(SuppressEvents);
    const TLogControls controls(rows);
    const TBookmark position = subset ? TBookmark() : rows->GetBookmark();
    // declared value, weight, count; delivered value, weight, count; per receiver 1-3
    double sums[4][6] = {};
    const QDate date = LogDate(master, "G542");
    // Each currency is looked up once per run, and a failed look-up is remembered as well. The
    // date is the entry's, so one rate holds for all rows.
    QHash<QString, std::optional<double>> rates;
    const auto rate = [&](const QString &currency) {
        auto it = rates.find(currency);
        if (it == rates.end())
            it = rates.insert(currency,
                              DeliveryLogServices().CrossRate(currency, QStringLiteral("840"), date));
        return it.value();
    };
    const QString entryCurrency = LogText(master, "G221");
    const QString entryDelivCurrency = LogText(master, "G221_DELIV");
    for (rows->First(); !rows->Eof(); rows->Next()) {
        // Index 0 of the sums stays unused, so that a receiver's number is also its index.
        const int r = plan.receivers == 1 ? 1 : ReceiverNumber(LogText(rows, "N_RECEIVER"));
        double *s = sums[r];
        const QString currency = plan.entryCurrency ? entryCurrency : LogText(rows, "G221");
        const QString delivCurrency = plan.entryCurrency ? entryDelivCurrency : LogText(rows, "G221_DELIV");
        // Each row is rounded before it is added. Three rows of 100 at a rate of 0.333333 give
        // 33.33 each and a total of 99.99, where rounding only the sum would give 100.
        if (const std::optional<double> k = rate(currency))
            s[0] += LogRound(LogFloat(rows, "G42") * *k, 2);
        s[1] += LogFloat(rows, "G35");
        s[2] += 1;
        if (const std::optional<double> k = rate(delivCurrency))
            s[3] += LogRound(LogFloat(rows, "G42_DELIV") * *k, 2);
        s[4] += LogFloat(rows, "G35_DELIV");
        s[5] += 1;
    }
    if (!subset && rows->BookmarkValid(position))
        rows->GotoBookmark(position);
    const auto f = [master](const QString &name) { return master->FindField(name); };
    if (plan.receivers == 1) {
        // With the single-goods flag set, the figures in the entry stay as they are.
        if (LogFlag(master, plan.flags[0]))
            return;
        const double *s = sums[1];
        LogSetNumber(f(QStringLiteral("G222")), s[0], 2);
        LogSetNumber(f(QStringLiteral("G35_NTF")), s[1], 3);
        LogSetNumber(f(QStringLiteral("G05_NTF")), s[2], 0);
        LogSetNumber(f(QStringLiteral("G222_CNF")), s[3], 2);
        LogSetNumber(f(QStringLiteral("G35_CNF")), s[4], 3);
        LogSetNumber(f(QStringLiteral("G05_CNF")), s[5], 0);
        return;
    }
    // The value field puts an underscore before the receiver's letter and the others do not:
    // receiver 1 has G222_R but G35_NTFR. The empty first element keeps the index equal to the
    // receiver's number.
    static const char *const suffixes[] = {"", "R", "S", "T"};
    static const char *const valueSuffixes[] = {"", "_R", "_S", "_T"};
    for (int r = 1; r <= plan.receivers; ++r) {
        // A flagged receiver keeps the figures it has, and the totals below take them in.
        if (LogFlag(master, plan.flags[r - 1]))
            continue;
        const double *s = sums[r];
        LogSetNumber(f(QStringLiteral("G222") + QLatin1String(valueSuffixes[r])), s[0], 2);
        LogSetNumber(f(QStringLiteral("G35_NTF") + QLatin1String(suffixes[r])), s[1], 3);
        LogSetNumber(f(QStringLiteral("G05_NTF") + QLatin1String(suffixes[r])), s[2], 0);
        LogSetNumber(f(QStringLiteral("G222_CNF") + QLatin1String(suffixes[r])), s[3], 2);
        LogSetNumber(f(QStringLiteral("G35_CNF") + QLatin1String(suffixes[r])), s[4], 3);
        LogSetNumber(f(QStringLiteral("G05_CNF") + QLatin1String(suffixes[r])), s[5], 0);
    }
    // Adds up the receivers' fields as they now stand in the entry, not the sums of the goods. If
    // receiver 1 was computed as 100 and the flagged receiver 2 holds 50, the total is 150. This
    // must therefore come after the loop above.
    const auto total = [&](const char *setting, const QString &target, const QString &base, bool underscore,
                           int decimals) {
        if (!IsFieldAutoFill(code, QLatin1String(setting)))
            return;
        double sum = 0;
        for (int r = 1; r <= plan.receivers; ++r)
            sum += LogFloat(
                master,
                (base + QLatin1String(underscore ? valueSuffixes[r] : suffixes[r])).toLatin1().constData());
        LogSetNumber(f(target), sum, decimals);
    };
    total("mzG222", QStringLiteral("G222"), QStringLiteral("G222"), true, 2);
    total("mzG35_NTF", QStringLiteral("G35_NTF"), QStringLiteral("G35_NTF"), false, 3);
    total("mzG05_NTF", QStringLiteral("G05_NTF"), QStringLiteral("G05_NTF"), false, 0);
    total("mzG222_CNF", QStringLiteral("G222_CNF"), QStringLiteral("G222_CNF"), false, 2);
    total("mzG35_CNF", QStringLiteral("G35_CNF"), QStringLiteral("G35_CNF"), false, 3);
    total("mzG05_CNF", QStringLiteral("G05_CNF"), QStringLiteral("G05_CNF"), false, 0);
}

// Registers a maker that gives an owner its journal module. An owner that already has one gets the
// same module back, so asking twice makes no second set of tables. A new module becomes a child of
// the owner and is destroyed with it.
void InstallDeliveryLogs()
{
    CompanionModuleMakers().append([](QObject *owner) -> QObject * {
        if (auto *existing = owner->findChild<TdmDeliveryLogs *>(QString(), Qt::FindDirectChildrenOnly))
            return existing;
        return new TdmDeliveryLogs(owner);
    });
}
