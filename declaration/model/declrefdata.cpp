// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/declrefdata.h"

#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_recordintf.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// Bound values on the reference database; the names are the program's own.
std::optional<TRefRows> refDataSelectOnNsi(const QString &table, const QStringList &columns,
                                           const QVariantList &values)
{
    // The result has two kinds of nothing: no value means the table could not be read, an empty
    // list means it was read and no row matched. RefLookup relies on the difference.
    if (!dm || !dm->nsi_conn)
        return std::nullopt;
    try {
        auto query = std::make_unique<TcdsQuery>();
        query->SetRemoteServer(dm->nsi_conn);
        // The statement puts double quotes around its own table and column names, so the query
        // must not convert them.
        query->ConvertQuotes = false;
        QStringList where;
        // Columns A and B become "A" = :P0 AND "B" = :P1. At least one column is needed, since an
        // empty list would leave WHERE without a condition.
        for (int i = 0; i < columns.size(); ++i)
            where << QStringLiteral("\"%1\" = :P%2").arg(columns[i]).arg(i);
        query->SetSQLText(QStringLiteral("SELECT * FROM \"%1\" WHERE %2").arg(table, where.join(u" AND ")));
        // Values are bound as text by position, whatever type they came in; a column without a
        // matching value is compared with an empty string.
        for (int i = 0; i < columns.size(); ++i)
            query->ParamByName(QStringLiteral("P%1").arg(i))->SetValue(values.value(i).toString());
        query->Open();
        TRefRows rows;
        for (query->First(); !query->Eof(); query->Next()) {
            QVariantMap row;
            // The keys are upper case, and TRefValue::text compares case-sensitively, so columns
            // have to be asked for in upper case.
            for (int f = 0; f < query->FieldCount(); ++f)
                row.insert(query->Fields(f)->FieldName().toUpper(), query->Fields(f)->AsVariant());
            rows.append(row);
        }
        return rows;
    } catch (const std::exception &) {
        return std::nullopt; // no such table or no database: the classifier is missing
    }
}

std::optional<double> refDataCrossRate(const QString &from, const QString &to, const QDate &date)
{
    try {
        // A failure becomes an empty result, which ConvertAmountText passes on as "no rate"
        // instead of an exception.
        return GetCrossRate(from, to, QDateToDateTime(date));
    } catch (const std::exception &) {
        return std::nullopt; // the rate services warned
    }
}

QString refDataCustomsOffice(const QString &code, const QDate &date)
{
    // Asked through the table of handlers and not directly, so a living TDeclRefRowsCache or a
    // replaced SelectRows serves this lookup too.
    const std::optional<TRefRows> rows =
        DeclRefData().SelectRows(QStringLiteral("Ktam"), {QStringLiteral("CODE")}, {code});
    if (!rows) {
        LogMissingReference(QStringLiteral("Ktam"));
        return QString();
    }
    // the office valid on the date: the latest beginning up to it
    QDate best;
    QString name;
    for (const QVariantMap &row : *rows) {
        const QDate begin = row.value(QStringLiteral("DBEGIN")).toDate();
        // With offices beginning in 2010, 2018 and 2022 and a date in 2020, the 2022 row is
        // skipped here, 2010 is taken first and 2018 then replaces it. Without a valid date
        // nothing is skipped and the latest beginning wins.
        if (begin.isValid() && date.isValid() && begin > date)
            continue;
        // A row without a beginning is earlier than any dated one, so it is taken only while no
        // name has been found.
        if (name.isEmpty() || begin > best) {
            best = begin;
            name = row.value(QStringLiteral("NAMT")).toString();
        }
    }
    return name;
}

// The sign of the nomenclature's rows of documented duty coefficients
// ("18 - Особенности коэффициентов для импортной пошлины").
constexpr int s_refDataKoeffSign = 18;

// The coefficient rows of the code in the nomenclature version valid on the
// declaration's calculation date; the validity dates as dates.
std::optional<TRefRows> refDataCoefficientRows(const QString &goodsCode)
{
    if (!dm_tnved || !dm_tnved->TnvedAll) {
        LogMissingReference(QStringLiteral("tnvedall (коэффициенты преференций товарной номенклатуры)"));
        return std::nullopt;
    }
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->TnvedAll);
    // The version follows the declaration's calculation date, not today's, so an older declaration
    // gets the coefficients of its own time.
    BuildTnvedAllQuery(q.get(), VersionForDate(QDateToDateTime(GetDeclCalcDate())), s_refDataKoeffSign,
                       goodsCode, 0, QString(), QString(), QStringLiteral("DBEGIN"), nullptr);
    q->OpenRows();
    TRefRows rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QVariantMap row;
        for (int i = 0; i < q->FieldCount(); ++i) {
            TField *f = q->Fields(i);
            const QString name = f->FieldName().toUpper();
            if (name == u"DBEGIN" || name == u"DEND" || name == u"DOC_D") {
                const TDateTime date = TnvedFieldDate(f);
                // A date of zero or less means no date and is stored as a null value, so callers
                // do not mistake it for a real day.
                row.insert(name, date > 0 ? QVariant(DateTimeToQDate(date)) : QVariant());
            } else {
                row.insert(name, f->IsNull() ? QVariant() : f->AsVariant());
            }
        }
        rows.append(row);
    }
    return rows;
}

// Declared ahead because DeclRefData calls it before its definition, which follows in the reopened
// unnamed namespace.
void refDataFillDefaults(TDeclRefData &d);

} // namespace

TDeclRefData &DeclRefData()
{
    // Filled on first use and shared by reference afterwards, so replacing a handler changes what
    // later lookups in this process do.
    static TDeclRefData s_refData = [] {
        TDeclRefData d;
        refDataFillDefaults(d);
        return d;
    }();
    return s_refData;
}

void InstallDefaultDeclRefData()
{
    // Not to be called while a TDeclRefRowsCache lives: this would drop its SelectRows, and its
    // destructor would later put back the one it had saved.
    refDataFillDefaults(DeclRefData());
}

namespace {
void refDataFillDefaults(TDeclRefData &d)
{
    d.SelectRows = refDataSelectOnNsi;
    d.CrossRate = refDataCrossRate;
    d.CurrencyLetter = [](const QString &code) { return GetCurrencyLetterCode(code, code); };
    d.SameCurrency = [](const QString &a, const QString &b) { return SameCurrency(a, b); };
    d.CustomsOfficeName = refDataCustomsOffice;
    d.CountryRate = [](const QString &version, const QString &goodsCode,
                       const QString &country) -> std::optional<QVariantMap> {
        // Three answers are possible: no value when the service is missing, an empty map when the
        // service has no record for the code and country, and otherwise the record's fields as
        // text.
        const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
        if (!manager) {
            LogMissingReference(QStringLiteral("IZRNTnvedManager3 (служба товарной номенклатуры)"));
            return std::nullopt;
        }
        ComPtr<IZRNDataRecord> record;
        if (FAILED(manager->GetTnvedCCRecord(version.toInt(), goodsCode, country, record.put())))
            return QVariantMap();
        return RecordValues(record.get());
    };
    d.CoefficientRows = refDataCoefficientRows;
    d.SpecialDutyCheck = [](const QString &version, const QString &goodsCode, const QString &country,
                            const QDate &calcDate) -> std::optional<int> {
        const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
        if (!manager) {
            LogMissingReference(QStringLiteral("IZRNTnvedManager3 (служба товарной номенклатуры)"));
            return std::nullopt;
        }
        // A version text that is not a number is passed on as 0.
        return int(manager->HasSpecialDuty(version.toInt(), goodsCode, country, QDateToDateTime(calcDate)));
    };
    // There is no default for this one, so it has to be tested before it is called.
    d.CustomsOfficeCountry = {};
}
} // namespace

TTnvedManagerSource &TnvedManagerSource()
{
    static TTnvedManagerSource s_source = []() -> ComPtr<IZRNTnvedManager3> {
        ComPtr<IZRNTnvedManager3> manager;
        // Either a missing dm, a missing server or a server without the interface ends in a null
        // pointer, which callers have to test.
        if (dm && dm->Server() && Supports(dm->Server(), manager))
            return manager;
        return {};
    };
    return s_source;
}

namespace {
// While a TDeclRefRowsCache lives, the nomenclature service found first (the
// server's interfaces are asked once, not at every goods item's rules).
int s_tnvedManagerMemoDepth = 0;
// The optional tells "not asked yet" from "asked, and there is none": a null pointer is remembered
// as well, so a missing service is not looked for again.
std::optional<ComPtr<IZRNTnvedManager3>> s_tnvedManagerMemo;
} // namespace

ComPtr<IZRNTnvedManager3> DeclTnvedManager()
{
    // While the memo holds an answer, a newly set TnvedManagerSource has no effect until the last
    // cache is gone.
    if (s_tnvedManagerMemoDepth > 0 && s_tnvedManagerMemo)
        return *s_tnvedManagerMemo;
    ComPtr<IZRNTnvedManager3> manager =
        TnvedManagerSource() ? TnvedManagerSource()() : ComPtr<IZRNTnvedManager3>();
    if (s_tnvedManagerMemoDepth > 0)
        s_tnvedManagerMemo = manager;
    return manager;
}

QVariantMap RecordValues(IZRNDataRecord *record)
{
    QVariantMap values;
    // Only the current record is read, and the cursor is not moved. No record, an inactive one or
    // one at its end gives an empty map.
    if (!record || !record->IsActive() || record->Eof())
        return values;
    for (int i = 0; i < record->GetFieldCount(); ++i) {
        ComPtr<IZRNDataField> field;
        if (FAILED(record->GetFieldByIndex(i, field.put())) || !field)
            continue;
        QString text;
        // A field whose text cannot be read is left out of the map, which differs from a field
        // present with an empty text.
        if (SUCCEEDED(field->GetAsString(&text)))
            values.insert(field->GetFieldName().toUpper(), text);
    }
    return values;
}

void LogMissingReference(const QString &what)
{
    static QSet<QString> s_logged;
    // One line for each distinct text as long as the program runs; the rules ask for the same
    // classifier again and again and would otherwise flood the log.
    if (s_logged.contains(what))
        return;
    s_logged.insert(what);
    LogError(QStringLiteral("Справочник или служба недоступны, значения не проверяются: %1").arg(what), 0);
}

QString TRefValue::text(const char *column) const
{
    // the row's few columns compared with the name as it stands: no text made for it
    const QLatin1String name(column);
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (it.key() == name)
            return it.value().toString();
    return QString();
}

TRefValue RefLookup(const QString &table, const QStringList &columns, const QVariantList &values)
{
    TRefValue v;
    std::optional<TRefRows> rows;
    if (DeclRefData().SelectRows)
        rows = DeclRefData().SelectRows(table, columns, values);
    // The state stays as constructed here, apart from NotFound below, so a caller can skip a check
    // for want of the classifier instead of reporting a wrong code.
    if (!rows) {
        LogMissingReference(table);
        return v;
    }
    if (rows->isEmpty()) {
        v.state = TRefValue::NotFound;
        return v;
    }
    v.state = TRefValue::Found;
    // When several rows match, the first one is taken and the rest are ignored, so the order of
    // the rows matters for a key that is not unique.
    v.row = rows->first();
    return v;
}

TRefValue RefLookup(const QString &table, const QString &column, const QVariant &value)
{
    return RefLookup(table, QStringList{column}, QVariantList{value});
}

namespace {
// The countries and units found while a TDeclRefRowsCache lives (its rows do
// not change meanwhile), by the code as asked: the innermost cache's last.
std::vector<QHash<QString, TRefValue>> s_refDataCountries;
std::vector<QHash<QString, TRefValue>> s_refDataUnits;

// The row `look` finds for `code`, kept in the innermost cache's memo while one lives.
template <typename Look>
TRefValue refDataRemembered(std::vector<QHash<QString, TRefValue>> &memos, const QString &code, Look look)
{
    // Only the innermost memo is consulted, so a nested cache starts empty. Misses are remembered
    // like hits. The key is the code as written, so "ru" and "RU" are kept as two entries even
    // where they lead to the same row.
    QHash<QString, TRefValue> *memo = memos.empty() ? nullptr : &memos.back();
    if (memo)
        if (const auto found = memo->constFind(code); found != memo->cend())
            return *found;
    TRefValue value = look();
    if (memo)
        memo->insert(code, value);
    return value;
}
} // namespace

TRefValue FindUnit(const QString &code)
{
    return refDataRemembered(s_refDataUnits, code,
                             [&] { return RefLookup(QStringLiteral("Edizm"), QStringLiteral("KOD"), code); });
}

TRefValue FindCountry(const QString &code)
{
    return refDataRemembered(s_refDataCountries, code, [&] {
        // The first character chooses the column: "643" is searched in KOD, while " ru" is trimmed
        // and raised to "RU" and searched in ABC2.
        const QString c = code.trimmed().toUpper();
        const bool numeric = !c.isEmpty() && c.front().isDigit();
        return RefLookup(QStringLiteral("Oksmt"), numeric ? QStringLiteral("KOD") : QStringLiteral("ABC2"),
                         c);
    });
}

TRefValue FindCountryByName(const QString &name)
{
    return RefLookup(QStringLiteral("Oksmt"), QStringLiteral("KRNAIM"), name.trimmed());
}

bool CountryAreaContains(const QString &country, const QString &area)
{
    const TRefValue c = FindCountry(country);
    // A substring test on KOD_AR: an empty area is contained in any country that was found, and a
    // country that was not found is in no area.
    return c.found() && c.text("KOD_AR").contains(area);
}

std::optional<double> RefCrossRate(const QString &from, const QString &to, const QDate &date)
{
    if (!DeclRefData().CrossRate) {
        LogMissingReference(QStringLiteral("курсы валют"));
        return std::nullopt;
    }
    return DeclRefData().CrossRate(from, to, date);
}

QString RefCurrencyLetter(const QString &code)
{
    if (!DeclRefData().CurrencyLetter) {
        LogMissingReference(QStringLiteral("Valname"));
        return code;
    }
    return DeclRefData().CurrencyLetter(code);
}

bool RefSameCurrency(const QString &a, const QString &b)
{
    // Equal codes need no service, so this case works even without the currency classifier.
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    // Without the service the letter codes are compared. If they are unavailable as well,
    // RefCurrencyLetter returns the code itself, and different codes stay different.
    if (!DeclRefData().SameCurrency)
        return RefCurrencyLetter(a).compare(RefCurrencyLetter(b), Qt::CaseInsensitive) == 0;
    return DeclRefData().SameCurrency(a, b);
}

QString FormatAmount(double value, int decimals, bool blankZero)
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    // Tested after rounding, so 0.004 with two decimals also gives an empty text.
    if (blankZero && rounded == 0)
        return QString();
    // a short decimal from its digits: what the text below comes to
    if (qint64 scaled = 0; IsShortDecimal(rounded, decimals, &scaled)) {
        qint64 unit = 1;
        for (int i = 0; i < decimals; ++i)
            unit *= 10;
        // The sign is written apart from the digits, because the whole part of a number such as
        // -0.5 is 0 and could not carry it.
        QString text = rounded < 0 ? QStringLiteral("-") : QString();
        text += QString::number(scaled / unit);
        qint64 fraction = scaled % unit;
        if (fraction != 0) {
            int places = decimals;
            // 1234.5 with two decimals arrives as 123450: the whole part is 1234, and the fraction
            // 50 shrinks to 5 with one place left. For 3.05 the fraction 5 keeps two places and is
            // padded to "05"; without the padding it would read 3.5.
            while (fraction % 10 == 0) {
                fraction /= 10;
                --places;
            }
            text += u'.';
            text += QString::number(fraction).rightJustified(places, u'0');
        }
        return text;
    }
    QString text = QString::number(rounded, 'f', decimals);
    // Zeros are cut only after a decimal point; otherwise 1200 with no decimals would become 12.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text == u"-0" ? QStringLiteral("0") : text;
}

std::optional<QString> ConvertAmountText(const QString &from, const QString &to, const QDate &date,
                                         double amount, int decimals)
{
    // No rate is asked for here, so the amount can be written even when the rate services are
    // unavailable.
    if (RefSameCurrency(from, to))
        return FormatAmount(amount, decimals, true);
    const std::optional<double> rate = RefCrossRate(from, to, date);
    // No value means the rate is unknown, while an empty text means an amount that rounds to zero;
    // callers have to keep the two apart.
    if (!rate)
        return std::nullopt;
    return FormatAmount(amount * *rate, decimals, true);
}

TDeclRefRowsCache::TDeclRefRowsCache() : m_saved(DeclRefData().SelectRows)
{
    // Counted before the early return, so the nomenclature service is remembered even when there
    // is no SelectRows to wrap. The destructor lowers the count in the same way.
    ++s_tnvedManagerMemoDepth;
    if (!m_saved)
        return;
    // Shared by pointer because std::function copies its closure: a copy of the handler then still
    // fills and reads the same rows.
    auto rows = std::make_shared<QHash<QString, std::optional<TRefRows>>>();
    DeclRefData().SelectRows = [rows, select = m_saved](const QString &table, const QStringList &columns,
                                                        const QVariantList &values) {
        // the key in one buffer: every goods item's rules ask again
        QString key;
        key.reserve(64);
        key += table;
        // The separators keep different questions apart: without them the columns "AB", "C" and
        // "A", "BC" would give one key. Values enter as text, so the number 643 and the text "643"
        // share an answer.
        for (const QString &c : columns) {
            key += u'\x1f';
            key += c;
        }
        key += u'\x1e';
        for (const QVariant &v : values) {
            key += u'\x1f';
            key += v.toString();
        }
        const auto found = rows->constFind(key);
        if (found != rows->cend())
            return *found;
        std::optional<TRefRows> answer = select(table, columns, values);
        // An answer without a value is stored too, so a missing classifier is tried once and not
        // at every rule. In a nested cache, select is the outer cache's handler, so the outer one
        // learns the rows as well.
        rows->insert(key, answer);
        return answer;
    };
    m_installed = true;
    s_refDataCountries.emplace_back();
    s_refDataUnits.emplace_back();
}

TDeclRefRowsCache::~TDeclRefRowsCache()
{
    // The service is forgotten only with the last living cache, unlike the row memos, which go
    // with their own cache.
    if (--s_tnvedManagerMemoDepth == 0)
        s_tnvedManagerMemo.reset();
    if (!m_installed)
        return;
    // Each cache puts back the handler it found and removes the last memo of both lists, so caches
    // have to end in the reverse order of their creation, as nested local objects do.
    DeclRefData().SelectRows = std::move(m_saved);
    s_refDataCountries.pop_back();
    s_refDataUnits.pop_back();
}
