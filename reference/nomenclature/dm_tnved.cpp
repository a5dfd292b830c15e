// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/dm_tnved.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/nomenclature/tnvedregister.h"
#include "reference/nomenclature/tnvedrows.h"
#include "reference/nomenclature/tnvedtree.h"
#include "reference/nomenclature/tnvedversions.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <optional>

// Serves a versioned goods-code database: it loads the list of versions, opens and closes the
// tables, checks codes against their validity dates, and finds rate, duty and tree rows. Lookups
// bind a version and a code to SQL created from one of the module's tables. CheckCode and
// TnvedRateRow keep their statements between calls, and these are dropped before the tables or the
// connection close. The rate lookups share one code-range condition, so they agree on which rows
// cover a code. Dates travel as numbers in which 0 means no date.
Tdm_tnved *dm_tnved = nullptr;

namespace {

// A rate row covers the code when CODEMIN <= code <= CODEMAX (or CODEMIN)
// padded to ten characters with nines.
const char *const s_tnvedRangeLines[] = {
    "and CODEMIN <= :CODE ",
    "and (((CODEMAX is NULL) AND (SUBSTR(CODEMIN || '9999999999', 1, 10) >= :CODE)) ",
    "or ((CODEMAX is not NULL) AND (SUBSTR(CODEMAX || '9999999999', 1, 10) >= :CODE))) ",
};

// Gives the same lines that BuildTnvedAllQuery appends one by one. The comparison is between
// strings: CODEMIN 8471 without CODEMAX becomes 8471999999 as upper bound, so it covers 8471300000
// but not 8472100000. The code to test should have its full ten characters, because a shorter one
// sorts differently against the bounds.
QString TnvedRangeCondition()
{
    QString s;
    for (const char *line : s_tnvedRangeLines)
        s += QLatin1String(line);
    return s;
}

TDateTime TnvedDateOf(TDataSet *ds, const char *name)
{
    return TnvedFieldDate(ds->FieldByName(QLatin1String(name)));
}

std::unique_ptr<TcdsQuery> TnvedQuery(TcdsTable *table, const QString &sql)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->SetSQLText(sql);
    return q;
}

bool TnvedCountAboveZero(TcdsQuery &q)
{
    q.OpenRows();
    // Meant for a COUNT(*) statement, whose single value is read from the first column.
    return !q.IsEmpty() && q.Fields(0)->AsInteger() > 0;
}

} // namespace

Tdm_tnved::Tdm_tnved(QObject *owner, const TSchema *schema) : TTnvStruct(owner, schema)
{
    setObjectName(QStringLiteral("dm_tnved"));
    TnvedAll->OnCalcFields = [this](TDataSet *ds) { TnvedAllCalcFields(ds); };
    // closing a master closes its details first
    TnvTree->GetLinkedTables().append(Tnved4);
    for (TcdsTable *detail : {Tnved, TnvedCU, TnvedCC})
        Tnved4->GetLinkedTables().append(detail);
    Tree = MakeCom<TTnvedTree>(TnvTree).As<ITnvedTree>();
}

Tdm_tnved::~Tdm_tnved()
{
    // The tree object was built on TnvTree, so its reference is let go before the base class part
    // of the module is torn down.
    Tree = nullptr;
    // The global is cleared only when it points to this module, so destroying another instance
    // leaves it in place.
    if (dm_tnved == this)
        dm_tnved = nullptr;
}

void Tdm_tnved::Connect(IUnknown *server)
{
    RegisterTables(server);
}

void Tdm_tnved::InitTables(IUnknown *server)
{
    Tzrndm::InitTables(server);
    RegisterTnvedDatabase(server);
    RegisterSettingsDatabase(server);
}

void Tdm_tnved::ListTables(QList<QPair<QString, TcdsTable *>> &list) const
{
    // CloseTables has its own list of tables, so a table added here is not closed there by itself.
    list.clear();
    for (TcdsTable *t : {tnved_versions, TnvTree, TnvedAll, Tnved4, Tnved, Tnvlook, TnvedCU, TnvedCC,
                         tnved_version, tp_prim, tnAddInf})
        list.append({t->Fullname, t});
}

void Tdm_tnved::LoadVersions()
{
    const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>();
    // Without the host's version service the flag stays false, and a later call tries again.
    if (!versions || VersionsLoaded)
        return;
    // Set before the query runs, and not reset by CloseTables, so reopening the tables does not
    // add the versions to the host's list a second time.
    VersionsLoaded = true;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(tnved_versions);
    // With this variable set to 1 the versions that begin after today are listed too; otherwise
    // they are left out. Both statements give the newest version first.
    if (qgetenv("ZRN_ALL_TNVED_VERSIONS") == "1") {
        q->SetSQLText(QStringLiteral("SELECT * FROM TNVED_VERSIONS ORDER BY DBEGIN DESC"));
    } else {
        q->SetSQLText(
            QStringLiteral("SELECT * FROM TNVED_VERSIONS WHERE DBEGIN <= :DBEGIN ORDER BY DBEGIN DESC"));
        q->ParamByName(QStringLiteral("DBEGIN"))->SetAsDate(QDate::currentDate());
    }
    q->Open();
    for (q->First(); !q->Eof(); q->Next())
        versions->Add(MakeCom<TZRNTnvedVersion>(q->FieldByName(QStringLiteral("VERSION"))->AsInteger(),
                                                q->FieldByName(QStringLiteral("NAME"))->AsString(),
                                                q->FieldByName(QStringLiteral("DESCRIPTION"))->AsString(),
                                                TnvedDateOf(q.get(), "DBEGIN"), TnvedDateOf(q.get(), "DEND"))
                          .get());
    q.reset();
    ComPtr<IZRNTnvedVersion> current;
    // Any result other than S_OK brings up the warning, but the loaded versions stay in the list
    // and opening goes on.
    if (versions->SetCurrentForDate(NowDateTime(), current.put()) != S_OK)
        ShowWarningMsg(QStringLiteral("Внимание!\r\nВ программе отсутствует версия ТН ВЭД на текущую дату\r\n"
                                      "Необходимо обновить программу."));
}

void Tdm_tnved::OpenTables()
{
    LoadVersions();
    tnved_version->Open();
}

void Tdm_tnved::ResetKeptRows()
{
    // CheckCode and TnvedRateRow test these pointers for null and build their statement anew at
    // the next call, so dropping them is possible at any time between lookups.
    m_checkRows.reset();
    m_rateRows.reset();
}

void Tdm_tnved::CloseTables()
{
    // The kept statements belong to tables closed below, so they go first.
    ResetKeptRows();
    for (TcdsTable *t : {TnvTree, TnvedAll, Tnved4, Tnved, Tnvlook, TnvedCU, TnvedCC, tnved_version, tp_prim,
                         tnAddInf, Edizm})
        if (t->Active())
            t->Close();
    if (tnved_conn->Connected())
        tnved_conn->Close();
}

void Tdm_tnved::Disconnect()
{
    ResetKeptRows();
    if (tnved_conn->Connected())
        tnved_conn->Close();
    // Unlike CloseTables, this also takes the database away from the connection, so a new one has
    // to be set before the connection can be used again.
    tnved_conn->SetDatabase(nullptr);
}

void Tdm_tnved::TnvedAllCalcFields(TDataSet *ds)
{
    // While the flag is set, rows can be read without the cost of composing the text; txtCalc is
    // then not filled.
    if (CalcSuppressed)
        return;
    const auto text = [ds](const char *name) { return ds->FieldByName(QLatin1String(name))->AsString(); };
    ds->FieldByName(QStringLiteral("txtCalc"))
        ->SetAsString(BuildRateText(ds->FieldByName(QStringLiteral("priznak"))->AsInteger(), text("min"),
                                    text("typemin"), text("max"), text("typemax"), text("min2"),
                                    text("typemin2"), text("pref"), text("sign"), text("sign2"), QString(),
                                    text("TAMPLAT"), QString()));
}

// --- code checks ---------------------------------------------------------------------------------

namespace {

// Turns a date kept as text into a date number. Empty and unreadable text both give 0, which
// CodeValidityStatus takes as an open bound.
TDateTime TnvedTextDate(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return 0;
    // a day alone, as the shipped file writes them, needs no time zone
    if (text.size() > 10)
        if (const QDateTime at = QDateTime::fromString(text, Qt::ISODate); at.isValid())
            return QDateTimeToDateTime(at);
    // "yyyy-MM-dd" read by hand, the parser only for other forms
    const auto digits = [&text](int from, int count) {
        // Reads a fixed run of decimal digits, or gives -1 at the first other character. For
        // "2024-03-15" the three calls below yield 2024, 3 and 15.
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            if (text.at(i) < u'0' || text.at(i) > u'9')
                return -1;
            value = value * 10 + (text.at(i).unicode() - u'0');
        }
        return value;
    };
    // The length test comes first because the positions up to 9 are read directly. A longer text
    // whose date and time could not be parsed also arrives here and is judged by its first ten
    // characters.
    if (text.size() >= 10 && text.at(4) == u'-' && text.at(7) == u'-') {
        // Non-digits fall through to the ISO parser, while digits that form no real day, such as
        // month 13, end here with 0.
        if (const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2); y > 0 && m >= 0 && d >= 0) {
            const QDate day(y, m, d);
            return day.isValid() ? QDateToDateTime(day) : 0;
        }
    }
    const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
    return day.isValid() ? QDateToDateTime(day) : 0;
}

} // namespace

TDateTime TnvedFieldDate(TField *field)
{
    if (!field || field->IsNull())
        return 0;
    // Date columns are read as they are; a column of another type is taken to hold the date as
    // text.
    switch (field->DataType()) {
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
        return field->AsDateTime();
    default:
        break;
    }
    return TnvedTextDate(field->AsString());
}

TDateTime TnvedValueDate(const QVariant &value)
{
    // The counterpart of TnvedFieldDate for values already taken out of a dataset, with the same 0
    // for null.
    if (value.isNull())
        return 0;
    switch (value.typeId()) {
    case QMetaType::QDate:
        return QDateToDateTime(value.toDate());
    case QMetaType::QDateTime:
        return QDateTimeToDateTime(value.toDateTime());
    default:
        return TnvedTextDate(value.toString());
    }
}

// Composes the select over the rate rows and binds it. Either output may be null: with `sqlText`
// the caller gets the statement, and without `query` nothing is bound. `extraCondition` is
// inserted as it stands, so it must bring its own "and", and the caller binds its parameters
// afterwards, as NoFeatureRow does with TYPEMIN.
void BuildTnvedAllQuery(TcdsQuery *query, int version, int sign, const QString &code, int primMode,
                        const QString &country, const QString &extraCondition, const QString &orderBy,
                        QString *sqlText)
{
    QStringList lines{QStringLiteral("select * from tnvedall where "), QStringLiteral("VERSION = :VERSION "),
                      QStringLiteral("and PRIZNAK = :PRZ ")};
    for (const char *line : s_tnvedRangeLines)
        lines.append(QLatin1String(line));
    // Decides both the condition and the binding further down; the two have to stay in step, since
    // CU is a parameter only when the condition is there.
    const bool withCountry = !IsRussiaOrEmpty(country);
    if (withCountry)
        lines.append(QStringLiteral("and CU = :CU "));
    // Only -1 limits the result to rows without PRIM; other values, such as the 0 from
    // NoFeatureRow, add no condition.
    if (primMode == -1)
        lines.append(QStringLiteral("and PRIM is NULL"));
    if (!extraCondition.isEmpty())
        lines.append(extraCondition);
    if (!orderBy.isEmpty())
        lines.append(QStringLiteral("order by ") + orderBy);
    const QString text = lines.join(u'\n');
    if (sqlText)
        *sqlText = text;
    if (!query)
        return;
    query->SetSQLText(text);
    query->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    query->ParamByName(QStringLiteral("PRZ"))->SetAsInteger(sign);
    query->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    if (withCountry)
        query->ParamByName(QStringLiteral("CU"))->SetAsString(country);
}

bool IsSpecialShipmentCode(const QString &code)
{
    // Kept static so that the pattern is compiled once. The text must begin with the first word
    // and end with the second, in upper or lower case, with anything or nothing between them.
    static const QRegularExpression mask(QStringLiteral("^ОТГР.*СПЕЦ$"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    return mask.match(code).hasMatch();
}

bool TnvedCheckMessage(int status, const QString &code, QString &message)
{
    // 1 to 4 are the results of CodeValidityStatus and share one text. Other values, among them 0
    // and the special shipment status, clear the message and return false.
    switch (status) {
    case 1:
    case 2:
    case 3:
    case 4:
        message = QStringLiteral("Код \"%1\" не действует").arg(code);
        break;
    case TnvedCodeEmpty:
        message = QStringLiteral("Код ТН ВЭД не выбран");
        break;
    case TnvedCodeMissing:
        message = QStringLiteral("Код \"%1\" не существует").arg(code);
        break;
    default:
        message.clear();
    }
    return !message.isEmpty();
}

// Gives 0 when the date is inside the period or there is nothing to compare. 1 means before the
// beginning of a period without end, 2 after the end of one without beginning, 3 in the gap
// between an end and a later beginning, and 4 outside a period with both bounds.
int CodeValidityStatus(TDateTime date, TDateTime dateBegin, TDateTime dateEnd)
{
    if (date <= 0 || (dateBegin <= 0 && dateEnd <= 0))
        return 0;
    // by day: the whole of the last day counts
    const double day = std::floor(date);
    const double begin = std::floor(dateBegin);
    const double end = std::floor(dateEnd);
    if (dateEnd <= 0)
        return day < begin ? 1 : 0;
    if (dateBegin <= 0)
        return day > end ? 2 : 0;
    // A beginning later than the end leaves a gap between them: with end 100 and beginning 200,
    // day 150 gives 3. This test must precede the next one, whose day > end would also be true and
    // give 4.
    if (begin > end && end < day && day < begin)
        return 3;
    // With beginning 100 and end 200, days 99 and 201 give 4, while 100 and 200 themselves still
    // give 0.
    if ((begin < end && day < begin) || day > end)
        return 4;
    return 0;
}

int VersionForDate(TDateTime date)
{
    const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>();
    ComPtr<IZRNTnvedVersion> found;
    // Without the version service, or when no version covers the date, the answer is version 5, so
    // callers cannot tell the fallback from a real match.
    if (!versions || !versions->FindForDate(date, found.put()) || !found)
        return 5;
    return found->GetVersion();
}

// Empty and special shipment codes are settled without touching the database. `name` may be null
// and is written only when the code is found, which is why CheckTnvedCodeName clears it
// beforehand. A date of 0 or less checks existence alone, so 0 then means just that the code is
// there.
int Tdm_tnved::CheckCode(int version, const QString &code, TDateTime date, QString *name, bool showMessage)
{
    int status = 0;
    if (code.isEmpty()) {
        status = TnvedCodeEmpty;
    } else if (IsSpecialShipmentCode(code)) {
        status = TnvedCodeSpecialShipment;
    } else {
        // one statement for every check: the name costs little beside the dates
        if (!m_checkRows)
            m_checkRows = std::make_unique<TTnvedKeptRows>(
                Tnved4,
                QStringLiteral(
                    "SELECT KR_NAIM, DBEGIN, DEND FROM TNVED4 WHERE VERSION = :VERSION AND CODE = :CODE"));
        // The statement is reused from call to call, so both parameters have to be bound anew each
        // time.
        m_checkRows->Params().ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
        m_checkRows->Params().ParamByName(QStringLiteral("CODE"))->SetAsString(code);
        TDataSet *q = m_checkRows->Open();
        if (q->IsEmpty()) {
            status = TnvedCodeMissing;
        } else {
            // Columns are read by position: name, beginning, end. Changing the order in the SELECT
            // means changing these indexes as well.
            if (name)
                *name = q->Fields(0)->AsString();
            if (date > 0)
                status = CodeValidityStatus(date, TnvedFieldDate(q->Fields(1)), TnvedFieldDate(q->Fields(2)));
        }
    }
    QString message;
    if (showMessage && TnvedCheckMessage(status, code, message))
        ShowWarningMsg(message);
    return status;
}

int Tdm_tnved::CheckTnvedCode(int version, const QString &code, TDateTime date, bool showMessage)
{
    return CheckCode(version, code, date, nullptr, showMessage);
}

int Tdm_tnved::CheckTnvedCodeName(int version, const QString &code, TDateTime date, QString &name,
                                  bool showMessage)
{
    name.clear();
    return CheckCode(version, code, date, &name, showMessage);
}

QString Tdm_tnved::GetRateInfo(int version, int sign, const QString &code, TRateInfo &info)
{
    // Reset first, so that a code without rate rows leaves no values from an earlier call.
    info = TRateInfo();
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(TnvedAll);
    BuildTnvedAllQuery(q.get(), version, sign, code, -1, QString(), QString(),
                       QStringLiteral("CODEMIN, CODEMAX"), nullptr);
    q->SetIndexes({TnvedAll->Indexes().value(0)});
    q->Open();
    if (q->IsEmpty())
        return QString();
    // With rows sorted by CODEMIN, the last one has the greatest start among those covering the
    // code. If both 84 and 847130 cover 8471300000, the row of 847130 is taken, the more specific
    // one.
    q->Last();
    info.CodeMin = q->FieldByName(QStringLiteral("CODEMIN"))->AsString();
    info.DocNumber = q->FieldByName(QStringLiteral("DOC_N"))->AsString();
    info.DocDate = TnvedDateOf(q.get(), "DOC_D");
    info.DateBegin = TnvedDateOf(q.get(), "DBEGIN");
    info.DateEnd = TnvedDateOf(q.get(), "DEND");
    info.Pref = q->FieldByName(QStringLiteral("PREF"))->AsString();
    info.Note = q->FieldByName(QStringLiteral("NOTE"))->AsString();
    info.Key = q->GetKeyValues();
    if (info.DocDate > 0)
        return info.DocNumber + QStringLiteral(" от ") +
               DateTimeToQDate(info.DocDate).toString(QStringLiteral("dd.MM.yyyy"));
    return info.DocNumber;
}

QString Tdm_tnved::GetRateDocText(int version, int sign, const QString &code)
{
    TRateInfo info;
    GetRateInfo(version, sign, code, info);
    if (info.DocNumber.isEmpty())
        return QString();
    return QStringLiteral("   Док.№ %1 от %2")
        .arg(info.DocNumber, DateTimeToQDate(info.DocDate).toString(QStringLiteral("dd.MM.yyyy")));
}

// Looks at version, PRIZNAK and code range alone; dates, country and PRIM play no part, unlike in
// HasRateVariants.
bool Tdm_tnved::HasRateRows(int version, int sign, const QString &code)
{
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvedAll,
        QStringLiteral("SELECT COUNT(*) FROM TNVEDALL\nWHERE VERSION = :VERSION AND PRIZNAK = :PRZ\n") +
            TnvedRangeCondition());
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("PRZ"))->SetAsInteger(sign);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    return TnvedCountAboveZero(*q);
}

bool Tdm_tnved::HasRateVariants(int version, int sign, const QString &code, TDateTime date,
                                const QString &country)
{
    // Governs both the CU condition and its binding. For an empty country or Russia, rows of all
    // countries are counted.
    const bool withCountry = !IsRussiaOrEmpty(country);
    // Rows with PRIZNAK 15 or 30 count whatever their PRIM, others only when PRIM is above 0. A
    // missing date is an open bound, and DEND itself is already outside: with DEND on 10 March, a
    // date of 10 March does not match. OtherDutyRows, by contrast, includes that day.
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvedAll,
        QStringLiteral("SELECT COUNT(*) FROM TNVEDALL\nWHERE VERSION = :VERSION AND PRIZNAK = :PRZ\n"
                       "AND ((PRIZNAK = 15 OR PRIZNAK = 30) OR (PRIM > 0))\n") +
            TnvedRangeCondition() +
            QStringLiteral(
                "\nAND ((DBEGIN IS NULL) OR (:DATE >= DBEGIN)) AND ((DEND IS NULL) OR (:DATE < DEND))") +
            (withCountry ? QStringLiteral("\nAND CU = :CU ") : QString()));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("PRZ"))->SetAsInteger(sign);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->ParamByName(QStringLiteral("DATE"))->SetAsDateTime(DateTimeToQDateTime(date));
    if (withCountry)
        q->ParamByName(QStringLiteral("CU"))->SetAsString(country);
    return TnvedCountAboveZero(*q);
}

// True means that no such row exists, the opposite sense to HasFeatureRow, and the two take code
// and feature code in opposite order. Both are strings, so the compiler does not notice a swap.
bool Tdm_tnved::NoFeatureRow(int version, const QString &featureCode, const QString &code)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(TnvedAll);
    BuildTnvedAllQuery(q.get(), version, 15, code, 0, QString(), QStringLiteral(" AND TYPEMIN=:TYPEMIN"),
                       QString(), nullptr);
    q->ParamByName(QStringLiteral("TYPEMIN"))->SetAsString(featureCode);
    q->OpenRows();
    return q->IsEmpty();
}

bool Tdm_tnved::HasFeatureRow(int version, const QString &code, const QString &featureCode)
{
    // One row is enough to answer, hence the LIMIT. Dates are not considered.
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvedAll, QStringLiteral("SELECT ID FROM TNVEDALL\nWHERE VERSION = :VERSION AND PRIZNAK = 15\n") +
                      TnvedRangeCondition() + QStringLiteral("\nAND TYPEMIN = :TYPEMIN\nLIMIT 1"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->ParamByName(QStringLiteral("TYPEMIN"))->SetAsString(featureCode);
    q->OpenRows();
    return !q->IsEmpty();
}

bool Tdm_tnved::HasSpecialDutyRows(int version, const QString &code, const QString &country, TDateTime date)
{
    // BETWEEN needs both dates: a row with an empty DBEGIN or DEND does not match here, while
    // OtherDutyRows treats an empty date as open. That method also demands an empty PRIM, so a
    // true result here does not promise rows there.
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvedAll,
        QStringLiteral("SELECT * FROM TNVEDALL WHERE \nVERSION = :VERSION\n"
                       "AND (PRIZNAK = 16 OR PRIZNAK = 17 OR PRIZNAK = 19 OR PRIZNAK = 20)\nAND CU = :CC\n"
                       "AND :DATE BETWEEN DBEGIN AND DEND\n") +
            TnvedRangeCondition() + QStringLiteral("\nLIMIT 1"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CC"))->SetAsString(country);
    q->ParamByName(QStringLiteral("DATE"))->SetAsDateTime(DateTimeToQDateTime(date));
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->OpenRows();
    return !q->IsEmpty();
}

QList<QVariantMap> Tdm_tnved::OtherDutyRows(int version, const QString &code, const QString &country,
                                            TDateTime date)
{
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvedAll,
        QStringLiteral("SELECT * FROM TNVEDALL WHERE \nVERSION = :VERSION\n"
                       "AND PRIZNAK IN (16, 17, 19, 20)\nAND CU = :CC\nAND PRIM IS NULL\n"
                       "AND (DBEGIN IS NULL OR DBEGIN <= :DATE) AND (DEND IS NULL OR :DATE <= DEND)\n") +
            TnvedRangeCondition() + QStringLiteral("\nORDER BY PRIZNAK"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CC"))->SetAsString(country);
    q->ParamByName(QStringLiteral("DATE"))->SetAsDateTime(DateTimeToQDateTime(date));
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->OpenRows();
    QList<QVariantMap> rows;
    // The rows are copied into maps, so the result outlives the query. Keys are the column names
    // in upper case, and a null column is kept as an invalid QVariant, so the key is still
    // present.
    for (q->First(); !q->Eof(); q->Next()) {
        QVariantMap row;
        for (int i = 0; i < q->FieldCount(); ++i) {
            const TField *f = q->Fields(i);
            row.insert(f->FieldName().toUpper(), f->IsNull() ? QVariant() : f->AsVariant());
        }
        rows.append(row);
    }
    return rows;
}

// Hands an opened query to the caller, who owns it. An unknown code gives a query without rows
// rather than a null pointer, so test IsEmpty before reading fields.
std::unique_ptr<TcdsQuery> Tdm_tnved::OpenTnvedRow(int version, const QString &code)
{
    std::unique_ptr<TcdsQuery> q =
        TnvedQuery(Tnved, QStringLiteral("SELECT * FROM TNVED WHERE VERSION = :VERSION AND CODE = :CODE"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->OpenRows();
    return q;
}

// Runs the same select as OpenTnvedRow but through a kept statement, for repeated lookups. The
// dataset belongs to m_rateRows: read it before the next call, which binds new values and opens it
// again, and before CloseTables or Disconnect, which drop it.
TDataSet *Tdm_tnved::TnvedRateRow(int version, const QString &code)
{
    if (!m_rateRows)
        m_rateRows = std::make_unique<TTnvedKeptRows>(
            Tnved, QStringLiteral("SELECT * FROM TNVED WHERE VERSION = :VERSION AND CODE = :CODE"));
    m_rateRows->Params().ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    m_rateRows->Params().ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    return m_rateRows->Open();
}

std::unique_ptr<TcdsQuery> Tdm_tnved::OpenTnvedCURow(int version, const QString &code, const QString &country)
{
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvedCU,
        QStringLiteral("SELECT * FROM TNVEDCU WHERE VERSION = :VERSION AND CODE = :CODE AND CU = :CU"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->ParamByName(QStringLiteral("CU"))->SetAsString(country);
    q->OpenRows();
    return q;
}

std::unique_ptr<TcdsQuery> Tdm_tnved::OpenTnvedCCRow(int version, const QString &code, const QString &country)
{
    const bool anyCountry = country == QStringLiteral("???");
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvedCC, QStringLiteral("SELECT * FROM TNVEDCC WHERE VERSION = :VERSION AND CODE = :CODE AND "
                                "PRZ = :PRZ") +
                     (anyCountry ? QString() : QStringLiteral(" AND CC = :CC")));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->ParamByName(QStringLiteral("PRZ"))->SetAsInteger(30);
    if (!anyCountry)
        q->ParamByName(QStringLiteral("CC"))->SetAsString(country);
    q->OpenRows();
    return q;
}

namespace {

// Opens the query of one ID: true and the first row's ID, or false and -1.
bool TnvedFirstId(TcdsQuery *q, int &id)
{
    q->OpenRows();
    if (q->IsEmpty()) {
        id = -1;
        return false;
    }
    id = q->Fields(0)->AsInteger();
    return true;
}

} // namespace

bool Tdm_tnved::FindTreeId(const QString &code, int version, int &id)
{
    // asked for each prefix of every located code: one value, read without a dataset
    TParams params;
    params.CreateParam(ftString, QStringLiteral("code"), ptInput)->SetAsString(code);
    params.CreateParam(ftInteger, QStringLiteral("version"), ptInput)->SetAsInteger(version);
    const std::optional<QVariant> first = TnvedFirstValue(
        TnvTree, QStringLiteral("select ID from tnvtree where code = :code and version = :version"), params);
    // The optional tells a missing row from a stored value, so the return value is the test to
    // use; -1 is just the filler for the missing case.
    id = first ? first->toInt() : -1;
    return first.has_value();
}

bool Tdm_tnved::FindTreeIdByPrefix(const QString &code, int version, int &id)
{
    // Tries the longest prefix first and stops at the first hit. For 8471300000 that is the full
    // code, then 847130000, 847130, 8471 and 84; a five-character code starts at four.
    for (int length : {10, 9, 6, 4, 2})
        if (length <= code.size() && FindTreeId(code.left(length), version, id))
            return true;
    if (code.size() >= 2 && FindGroupTreeId(code.left(2), version, id))
        return true;
    // Needed for codes shorter than two characters, where none of the searches above has run and
    // `id` would keep the caller's value.
    id = -1;
    return false;
}

// Relies on IDs growing in tree order. If the first code of group 84 has ID 11 and a row without
// code has ID 10, the answer is 10. When no code starts with the group, min(ID) is null, the
// comparison matches nothing, and the result is false with -1.
bool Tdm_tnved::FindGroupTreeId(const QString &group, int version, int &id)
{
    // a group's row has no code of its own: it is the nearest row without a
    // code before the first code of the group
    std::unique_ptr<TcdsQuery> q = TnvedQuery(
        TnvTree,
        QStringLiteral("select ID from tnvtree where version = :version and (code is null or code = '') "
                       "and ID < (select min(ID) from tnvtree where version = :version and "
                       "substr(code, 1, 2) = :grp) order by ID desc limit 1"));
    q->ParamByName(QStringLiteral("version"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("grp"))->SetAsString(group);
    return TnvedFirstId(q.get(), id);
}

// `hit` works both ways: null in *hit starts a search from `version` downwards, and a record from
// an earlier call continues after it, in which case `version` is ignored. Feeding the result back
// in walks through the hits until E_FAIL.
HRESULT Tdm_tnved::FindNext(int version, const QString &text, IZRNTnvedSearchRec **hit)
{
    if (!hit)
        return E_POINTER;
    QString joined = text;
    joined.remove(u' ');
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    // Digits with or without blanks are searched as the beginning of a code, so "8471 30" becomes
    // 847130%. Empty text passes this test too and then matches any code that is not null.
    const bool byCode = digits.match(joined).hasMatch();
    // the user's "%" and "_" are characters of the text, not wildcards
    QString sql = byCode ? QStringLiteral("select * from tnvtree where CODE like :CODE ")
                         : QStringLiteral("select * from tnvtree where TEXT like :CODE ESCAPE '!' ");
    const ComPtr<IZRNTnvedSearchRec> previous(*hit);
    // Follows the sort order below: after a hit with ID 50 in version 7 come the higher IDs of
    // version 7, then versions below 7 from their lowest ID. Changing the ORDER BY alone would
    // skip or repeat hits.
    sql += previous ? QStringLiteral("AND (((ID > :ID) AND (VERSION = :VERSION)) OR (VERSION < :VERSION)) ")
                    : QStringLiteral("AND (VERSION <= :VERSION) ");
    sql += QStringLiteral("ORDER BY VERSION DESC, ID LIMIT 1");
    std::unique_ptr<TcdsQuery> q = TnvedQuery(TnvTree, sql);
    QString pattern = text;
    // The escape character must be doubled first, or the "!" put before "%" and "_" would be
    // doubled as well. "5%!" becomes "5!%!!".
    pattern.replace(u'!', QStringLiteral("!!"))
        .replace(u'%', QStringLiteral("!%"))
        .replace(u'_', QStringLiteral("!_"));
    // A code is matched from its start, a text anywhere. The code pattern holds nothing but digits
    // before its "%", so that statement needs no ESCAPE.
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(byCode ? joined + u'%' : u'%' + pattern + u'%');
    if (previous) {
        q->ParamByName(QStringLiteral("ID"))->SetAsInteger(previous->GetID());
        q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(previous->GetVersion());
    } else {
        q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    }
    q->OpenRows();
    if (q->IsEmpty())
        return E_FAIL;
    // The old record is released only once a new row is found, so after E_FAIL the caller still
    // holds the previous hit. The new record is detached below, which passes its reference to the
    // caller.
    if (*hit)
        (*hit)->Release();
    *hit = TTnvedSearchRec::CreateFromQuery(q.get(), text).As<IZRNTnvedSearchRec>().Detach();
    return S_OK;
}
