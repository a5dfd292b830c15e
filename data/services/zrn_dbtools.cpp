// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/services/zrn_dbtools.h"

#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/modulekit/zrn_stringsintf.h"

namespace {

// A fixed Name=Value configuration for the manager (the data layer's own
// counterpart of the configuration data object of the services).
class TDbToolsConfig final : public TInterfacedObject<IZRNConfig>
{
public:
    explicit TDbToolsConfig(QStringList lines) : m_lines(std::move(lines)) {}
    // The section is ignored and names match in any letter case; the first matching line wins.
    // With the line "type=SQLITE", asking for "TYPE" gives "SQLITE". The text is cut at the first
    // "=", so a value may contain further ones, and a line that starts with "=" is skipped.
    QString ReadString(const QString &, const QString &ident, const QString &defaultValue) override
    {
        for (const QString &line : std::as_const(m_lines)) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0 && line.left(eq).compare(ident, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1);
        }
        return defaultValue;
    }
    // The configuration is fixed once constructed: everything that would change it answers E_FAIL.
    HRESULT WriteString(const QString &, const QString &, const QString &) override { return E_FAIL; }
    HRESULT Save() override { return E_FAIL; }
    HRESULT RegisterSetting(const QString &, IUnknown *, IUnknown *) override { return E_FAIL; }
    // Gives all the lines whatever key is asked for, since there are no sections here.
    QString GetFullKey(const QString &) override { return m_lines.join(QStringLiteral("\r\n")); }
    HRESULT EraseSection(const QString &) override { return E_FAIL; }

private:
    QStringList m_lines;
};

// Both are borrowed through SetCurrencyTables. They turn null when their owner destroys them, and
// the accessors below then raise instead of using a dead object.
QPointer<TZRNAlias> s_dataConnection;
QPointer<TcdsTable> s_valname;

const QString &dbToolsNationalCode()
{
    static const QString code = QStringLiteral("643");
    return code;
}

// Takes the numeric code and the letters RUB, so callers can test a code before converting it.
// Letter case counts.
bool dbToolsIsNational(const QString &code)
{
    return code == dbToolsNationalCode() || code == u"RUB";
}

TZRNAlias *dbToolsDataConnection()
{
    if (!s_dataConnection)
        throw EZRNError(QStringLiteral("Не подключена рабочая база данных с курсами валют"));
    return s_dataConnection;
}

TcdsTable *dbToolsValname()
{
    if (!s_valname)
        throw EZRNError(QStringLiteral("Не подключен классификатор валют"));
    return s_valname;
}

[[noreturn]] void dbToolsRaiseNotFound(const QString &code, TDateTime date)
{
    throw EValutaNotFound(
        QStringLiteral("Внимание! Не найден курс валюты с кодом <%1> на %2").arg(code, DateToStr(date)));
}

// A stored rate that is not above 0 is no rate at all.
[[noreturn]] void dbToolsRaiseBadRate(const QString &code, double rate, int units)
{
    throw EValutaNotFound(QStringLiteral("Внимание! Неверный курс валюты с кодом <%1> (%2/%3)")
                              .arg(code, FormatFloat2(rate))
                              .arg(units));
}

// A date of a row handed over by a driver: a date, a date-time, its ISO text or a day number.
TDateTime dbToolsRowDate(const QVariant &value)
{
    // The results are TDateTime day numbers; a plain date becomes the start of its day.
    switch (value.typeId()) {
    case QMetaType::QDate:
        return QDateTimeToDateTime(value.toDate().startOfDay());
    case QMetaType::QDateTime:
        return QDateTimeToDateTime(value.toDateTime());
    // Text that does not parse as a whole is tried again by its first ten characters, the length
    // of an ISO date, so an unusual time part does not lose the day.
    case QMetaType::QString: {
        const QString text = value.toString();
        const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
        return at.isValid() ? QDateTimeToDateTime(at)
                            : QDateTimeToDateTime(QDate::fromString(text.left(10), Qt::ISODate).startOfDay());
    }
    default:
        return value.toDouble();
    }
}

// The user learns why the calculation stops, every time: the warning is not
// one that can be switched off, since the error passes on to the caller.
template <typename Body> double dbToolsWarnAndRethrow(Body &&body)
{
    // Only currency errors are shown. Other exceptions, such as a missing connection, pass through
    // without this warning.
    try {
        return body();
    } catch (const EValutaException &e) {
        ShowWarningMsg(e.message());
        throw;
    }
}

} // namespace

// --- exchange alias --------------------------------------------------------------

TExchangeAlias::TExchangeAlias(IDBManager2 *manager, IUnknown *configuration, IZRNServer2 *server)
    : TZRNAlias(nullptr), m_manager(manager)
{
    SetDatabase(server);
    LoadFromFile = true;
    // Returning early leaves m_exchangeName empty, and the destructor then has nothing to give
    // back.
    if (!m_manager)
        return;
    QString name, guid;
    // The comparison with S_OK also refuses other success codes, and an answer without a name
    // counts as a failure.
    if (m_manager->OpenExchangeDatabase(configuration, &name, &guid) != S_OK || name.isEmpty())
        return;
    // Recorded as soon as the manager has opened the database, because this name is what the
    // destructor closes it by.
    m_exchangeName = name;
    try {
        SetServerGUID(guid);
    } catch (const std::exception &) {
        // An answer that names no class cannot be connected: give the database back.
        m_manager->CloseExchangeDatabase(name);
        // Without this the destructor would close the same database a second time.
        m_exchangeName.clear();
        return;
    }
    Databasename = name;
    m_exchangeGuid = ServerGUID();
}

TExchangeAlias::~TExchangeAlias()
{
    // An exception must not leave a destructor, and a failing Close must not keep the exchange
    // database from being given back below.
    try {
        if (Connected())
            Close();
    } catch (const std::exception &) {
    }
    // Comes after the alias has closed its own connection to this database.
    if (m_manager && !m_exchangeName.isEmpty())
        m_manager->CloseExchangeDatabase(m_exchangeName);
    m_manager = nullptr;
}

// Has the manager create the dataset in the exchange database, puts a client table on the provider
// it answers, and builds the fields from the description passed in. Gives null without a manager
// or a description, or when the manager refuses.
std::unique_ptr<TcdsTable> TExchangeAlias::OpenTable(IZRNDataset *table, bool create)
{
    if (!m_manager || !table)
        return nullptr;
    ComPtr<IZRNTableinfo> info;
    if (m_manager->CreateExchangeDataset(Databasename, table, create, info.put()) != S_OK || !info)
        return nullptr;
    auto result = TcdsTable::CreateOnProvider(info.get(), nullptr, nullptr, this);
    // Filled by the call below together with the fields, and handed to the table afterwards.
    QStringList indexes;
    BuildFieldsFromTableInfo(result.get(), &indexes, table, false, nullptr, true, false);
    result->SetIndexes(indexes);
    return result;
}

std::unique_ptr<TExchangeAlias> CreateExchangeAlias(const QString &fileName, bool connect,
                                                    IUnknown *configuration)
{
    // Holds a reference to the caller's configuration or to the default made here, until the alias
    // is constructed. When a configuration is given, the file name is not used.
    ComPtr<IUnknown> config(configuration);
    if (!config)
        config = MakeCom<TDbToolsConfig>(
            QStringList{QStringLiteral("sqlite.file=") + fileName, QStringLiteral("type=SQLITE")});
    const ComPtr<IDBManager2> manager = HostService<IDBManager2>();
    const ComPtr<IZRNServer2> server = HostService<IZRNServer2>();
    if (!manager || !server)
        return nullptr;
    auto alias = std::make_unique<TExchangeAlias>(manager.get(), config.get(), server.get());
    // The constructor does not report a failed opening, so it shows here as an empty GUID. The
    // alias is then freed and the caller gets null.
    if (alias->ServerGUID().isEmpty())
        return nullptr;
    alias->SetConnected(connect);
    return alias;
}

std::unique_ptr<TExchangeAlias> CreateExchangeAliasOn(const QStringList &configuration, bool connect)
{
    // The file name can stay empty, because the configuration passed along takes its place.
    const ComPtr<IZRNConfig> config = MakeCom<TDbToolsConfig>(configuration);
    return CreateExchangeAlias(QString(), connect, config.get());
}

// Reads the parameters of the alias's section from its database and opens a second exchange alias
// on the same lines, connected at once. Gives null when the alias has no database, the database
// offers no IDatabaseList, or the parameters cannot be read.
std::unique_ptr<TExchangeAlias> CloneExchangeAlias(TZRNAlias *alias)
{
    if (!alias || !alias->Database())
        return nullptr;
    ComPtr<IDatabaseList> databases;
    if (!Supports(static_cast<IUnknown *>(alias->Database()), databases))
        return nullptr;
    ComPtr<IZRNStrings> params;
    if (databases->GetSectionParams(alias->Databasename, params.put()) != S_OK || !params)
        return nullptr;
    QStringList lines;
    for (int i = 0; i < params->GetCount(); ++i)
        lines << params->GetString(i);
    return CreateExchangeAliasOn(lines, true);
}

// --- lookups -------------------------------------------------------------------------

void ServerLookup(const QString &tableName, const QString &resultField, const QString &keyFields,
                  QVariant &result, const QVariant &defaultValue, const TVarRecArray &keyValues)
{
    // Set first, so the caller has the default on every way out: no manager, or a lookup that does
    // not answer S_OK.
    result = defaultValue;
    const ComPtr<IDBManager2> manager = HostService<IDBManager2>();
    if (!manager)
        return;
    // A separate variable, so whatever a failed lookup leaves in it does not replace the default.
    QVariant value;
    if (manager->LookupValue(tableName, resultField, keyFields, LookupArgsToVariantArray(keyValues),
                             &value) == S_OK)
        result = value;
}

std::unique_ptr<TcdsTable> OpenKeySubset(TZRNAlias *alias, const QString &tableName, const QString &keyFields,
                                         const TVarRecArray &keyValues)
{
    if (!alias || !alias->DBManager())
        return nullptr;
    // The same values go out twice: to the manager that clones the table, and as parameters of the
    // client table below.
    const QVariant values = LookupArgsToVariantArray(keyValues);
    ComPtr<IZRNTableinfo> info;
    if (alias->DBManager()->CloneTable(tableName, keyFields, values, info.put()) != S_OK || !info)
        return nullptr;
    auto table = std::make_unique<TcdsTable>();
    table->SetRemoteServer(alias);
    table->SetReadOnly(true);
    table->SetProviderName(info->GetProviderName());
    table->TableName = tableName;
    table->SetIndexFieldNames(keyFields);
    const QStringList keys = SplitKeyFieldNames(keyFields);
    const QVariantList list = values.toList();
    // Names and values pair up by position, and the surplus on either side is ignored. Keys ND and
    // G32 with the values A and 2 give the parameters ND = A and G32 = 2. They have to be in place
    // before Open.
    for (int i = 0; i < keys.size() && i < list.size(); ++i)
        SetParamFromVariant(table->Params().CreateParam(ftUnknown, keys[i], ptInput), list[i]);
    table->SetPacketRecords(-1);
    table->Open();
    return table;
}

QString GetFieldTextDef(const TField *field, const QString &defaultText)
{
    // A missing field, a null value and an empty text all end in the default.
    const QString text = field && !field->IsNull() ? field->Text() : QString();
    return text.isEmpty() ? defaultText : text;
}

QString JoinFieldTexts(const TDataSet *dataSet, const QString &separator, const QStringList &names)
{
    if (!dataSet)
        return QString();
    QStringList texts;
    for (const QString &name : names) {
        const TField *f = dataSet->FindField(name);
        // A missing field or a null value adds an empty text, which is left to the join to pass
        // over.
        texts << (f && !f->IsNull() ? f->Text() : QString());
    }
    return JoinNonEmptyArray(separator, texts);
}

QVariant LookupArgToVariant(const TVarRec &arg)
{
    return VarRecToVariant(arg);
}

QVariant LookupArgsToVariantArray(const TVarRecArray &args)
{
    return VarRecsToVariantArray(args);
}

// --- currency codes ----------------------------------------------------------------------

void SetCurrencyTables(TZRNAlias *dataConnection, TcdsTable *valname)
{
    // Passing null disconnects: the next lookup that needs the connection or the classifier
    // raises.
    s_dataConnection = dataConnection;
    s_valname = valname;
}

QString CurrencyCodeByLetter(const QString &letterCode)
{
    // A letter code the classifier does not have gives an empty string, which FindCurrencyRate
    // answers as not found.
    return dbToolsValname()->LookupValue(QStringLiteral("KOD"), QStringLiteral("BUK"), {letterCode},
                                         QString());
}

QString CurrencyLetterByCode(const QString &numericCode)
{
    return dbToolsValname()->LookupValue(QStringLiteral("BUK"), QStringLiteral("KOD"), {numericCode},
                                         QString());
}

// Digits pass through unchecked and RUB is answered without the classifier, so only other letter
// codes need the table. The default stands in for an empty code only; an unknown letter code comes
// back empty.
QString GetCurrencyNumericCode(const QString &code, const QString &defaultCode)
{
    if (code.isEmpty())
        return defaultCode;
    if (code == u"RUB")
        return dbToolsNationalCode();
    return IsDigits(code) ? code : CurrencyCodeByLetter(code);
}

// The reverse of GetCurrencyNumericCode: only digits are looked up, while a letter code is
// returned as given, known or not.
QString GetCurrencyLetterCode(const QString &code, const QString &defaultCode)
{
    if (code.isEmpty())
        return defaultCode;
    return IsDigits(code) ? CurrencyLetterByCode(code) : code;
}

// Both sides are compared as numeric codes, so "RUB" and "643" are the same currency.
bool SameCurrency(const QString &code1, const QString &code2)
{
    return GetCurrencyNumericCode(code1, QString()) == GetCurrencyNumericCode(code2, QString());
}

// --- rates ---------------------------------------------------------------------------------

bool FindCurrencyRate(const QString &numericCode, TValutaInfo &info, int windowDays, TDateTime date,
                      bool withSign)
{
    // The national currency is 1 for 1 unit on any date, so it needs neither a connection nor a
    // stored rate.
    if (dbToolsIsNational(numericCode)) {
        info = {numericCode, date, 1, 1, 0};
        return true;
    }
    // Not an error here: an unknown letter code arrives as an empty one, and the caller decides
    // what to do about it.
    if (numericCode.isEmpty())
        return false;
    TZRNAlias *alias = dbToolsDataConnection();
    const ComPtr<IDBManager2> manager = alias->DBManager();
    if (!manager)
        throw EZRNError(QStringLiteral("Не подключена рабочая база данных с курсами валют"));

    // The window includes the date itself but not its lower end. For 20 March and 15 days, DATA1
    // is 20 March and DATA2 is 5 March, so rates from 6 to 20 March count and the newest comes
    // first.
    TParams params;
    params.CreateParam(ftString, QStringLiteral("KOD"), ptInput)->SetAsString(numericCode);
    params.CreateParam(ftDate, QStringLiteral("DATA1"), ptInput)->SetAsDate(DateTimeToQDateTime(date).date());
    params.CreateParam(ftDate, QStringLiteral("DATA2"), ptInput)
        ->SetAsDate(DateTimeToQDateTime(date - windowDays).date());
    const ComPtr<IZRNParams> paramsIntf = MakeCom<TZRNParams>(&params);
    // quoted as the table was made: PostgreSQL folds unquoted names to lower case
    const QString sql =
        QStringLiteral("SELECT \"DATA\", \"KOL\", \"OKURS\" FROM \"VALUTA\" WHERE \"KOD\" = :KOD AND "
                       "\"DATA\" <= :DATA1 AND \"DATA\" > :DATA2 ORDER BY \"DATA\" DESC");

    // A driver in this process hands the rows over at once: no dataset in between.
    if (alias->Connected() || alias->Database()) {
        // An alias that has a database but is not connected yet is opened here, so its first
        // lookup can take the direct way too.
        if (!alias->Connected())
            alias->Open();
        ComPtr<IDBQueryRows> rows;
        const ComPtr<IDBDriver2> driver = alias->GetAliasDriver();
        // A driver without IDBQueryRows is no error: control falls through to the provider query
        // below, which uses the same text and parameters.
        if (driver && SUCCEEDED(driver->QueryInterface(IID_IDBQueryRows, rows.putVoid())) && rows) {
            // The newest row is the rate, and the one after it is needed for the sign only; later
            // rows are ignored.
            QList<QVariantList> found;
            SafeCallCheck(rows->QueryRows(
                              alias->Databasename, sql, paramsIntf.get(),
                              [&found](const QVariantList &row) {
                                  if (found.size() < 2)
                                      found.append(row);
                              },
                              nullptr),
                          sql);
            if (found.isEmpty())
                return false;
            // The row's values stand in the order of the SELECT: date, units, rate. Units of 0,
            // which a null also gives, are taken as 1 so that callers can divide by them.
            const int units = found[0].value(1).toInt();
            info = {numericCode, dbToolsRowDate(found[0].value(0)), found[0].value(2).toDouble(),
                    units == 0 ? 1 : units, 0};
            // The sign compares with the next older rate inside the window: 92.5 after 91.8 gives
            // 1, and the reverse gives -1. It stays 0 when the rates are equal or there is no
            // older row.
            if (withSign && found.size() > 1) {
                const double change = info.Rate - found[1].value(2).toDouble();
                info.Sign = qint8(change > 0 ? 1 : change < 0 ? -1 : 0);
            }
            return true;
        }
    }

    // The column types the driver should give the query's fields.
    TDataSet shape;
    // These match the three columns of the SELECT in name and order.
    shape.AddField<TDateField>(QStringLiteral("DATA"));
    shape.AddField<TIntegerField>(QStringLiteral("KOL"));
    shape.AddField<TFloatField>(QStringLiteral("OKURS"));
    // In and out: the driver may answer another description of the result.
    IZRNDataset *model = MakeCom<TZRNDataset>(&shape, false, QString(), QStringLiteral("VALUTA")).Detach();
    ComPtr<IZRNTableinfo> provider;
    const HRESULT hr =
        manager->OpenQuery(alias->Databasename, sql, paramsIntf.get(), false, false, &model, provider.put());
    // Attach takes over the reference released by Detach without adding one, and whichever object
    // the driver left in the pointer. It stands before the check of the result, so the reference
    // is freed even when that check throws.
    const ComPtr<IZRNDataset> answered = ComPtr<IZRNDataset>::Attach(model);
    SafeCallCheck(hr);
    if (!provider)
        return false;
    auto query = TcdsTable::CreateOnProvider(provider.get(), answered.get(), nullptr, alias);
    // One record is enough for the rate; the second is fetched only to work out the sign.
    query->SetPacketRecords(withSign ? 2 : 1);
    query->Open();
    if (query->IsEmpty())
        return false;
    TField *rate = query->FieldByName(QStringLiteral("OKURS"));
    const int units = query->FieldByName(QStringLiteral("KOL"))->AsInteger();
    // The field objects read the current record, so the newest row has to be copied out before
    // Next moves on to the older one.
    info = {numericCode, query->FieldByName(QStringLiteral("DATA"))->AsDateTime(), rate->AsFloat(),
            units == 0 ? 1 : units, 0};
    if (withSign) {
        query->Next();
        if (!query->Eof()) {
            // By now the same field gives the older row's rate, while info still holds the newest.
            const double change = info.Rate - rate->AsFloat();
            info.Sign = qint8(change > 0 ? 1 : change < 0 ? -1 : 0);
        }
    }
    return true;
}

double CurrencyRate(const QString &code, TDateTime date)
{
    // An empty code counts as the national currency. This stands before the date check, because no
    // date is needed for it.
    if (code.isEmpty() || dbToolsIsNational(code))
        return 1;
    if (date < 1)
        throw EValutaException(QStringLiteral("Дата курса валюты <%1> не указана").arg(code));
    TValutaInfo info;
    // A day without a rate of its own takes the newest one of the 15 days ending on it; when there
    // is none, the call raises.
    if (!FindCurrencyRate(GetCurrencyNumericCode(code, QString()), info, 15, date))
        dbToolsRaiseNotFound(code, date);
    // A rate of 0 is no rate: converting at 1 instead would be silently wrong.
    if (!(info.Rate > 0))
        dbToolsRaiseBadRate(code, info.Rate, info.Units);
    // This is the rate for the stored number of units, not for one. With 60 for 100 units it gives
    // 60, where RatePerUnit gives 0.6, so it has to be read together with GetCurrencyUnits.
    return info.Rate;
}

// The form for callers with a user in front of them; CurrencyRate raises the same errors without a
// message.
double GetCurrencyRate(const QString &code, TDateTime date)
{
    return dbToolsWarnAndRethrow([&] { return CurrencyRate(code, date); });
}

int GetCurrencyUnits(const QString &code, TDateTime date)
{
    // Written as a negated comparison, so a date that is not a number ends here as well.
    if (code.isEmpty() || dbToolsIsNational(code) || !(date > 1))
        return 1;
    TValutaInfo info;
    // Unlike the rate, missing units do not raise: 1 is the answer when no rate is found. A
    // missing connection still raises.
    return FindCurrencyRate(GetCurrencyNumericCode(code, QString()), info, 15, date) ? info.Units : 1;
}

QString FormatCurrencyRate(const QString &code, TDateTime date)
{
    // Uses the warning form, so a missing rate shows its message and raises instead of giving an
    // empty text.
    return FormatFloat4(GetCurrencyRate(code, date), true);
}

// Takes the code as it stands, without the letter conversion CurrencyRate does, so the caller has
// to pass a numeric code or RUB.
double RatePerUnit(const QString &numericCode, TDateTime date)
{
    TValutaInfo info;
    if (!FindCurrencyRate(numericCode, info, 15, date))
        dbToolsRaiseNotFound(numericCode, date);
    // The negated comparison refuses a rate that is not a number along with 0 and negative ones.
    // Units of 0 have already become 1, so the second test catches negative units.
    if (!(info.Rate > 0) || info.Units <= 0)
        dbToolsRaiseBadRate(numericCode, info.Rate, info.Units);
    return info.Rate / info.Units;
}

double CrossRate(const QString &code1, const QString &code2, TDateTime date)
{
    // Equal texts need no date, rate or connection. "RUB" against "643" goes on and comes to 1 /
    // 1.
    if (code1 == code2)
        return 1;
    // An empty code stands for the national currency on either side.
    const QString numeric1 = GetCurrencyNumericCode(code1, dbToolsNationalCode());
    const QString numeric2 = GetCurrencyNumericCode(code2, dbToolsNationalCode());
    // The date may be missing only when neither side needs a stored rate.
    if (date < 1 && !(dbToolsIsNational(numeric1) && dbToolsIsNational(numeric2)))
        throw EValutaException(QStringLiteral("Внимание! Не указана дата курса валюты <%1>").arg(numeric1));
    // A letter code the classifier does not know has no rate.
    if (numeric1.isEmpty())
        dbToolsRaiseNotFound(code1, date);
    if (numeric2.isEmpty())
        dbToolsRaiseNotFound(code2, date);
    const auto perUnit = [date](const QString &code) {
        TValutaInfo info;
        if (!FindCurrencyRate(code, info, 15, date))
            dbToolsRaiseNotFound(code, date);
        // Units below 1 give 0 here, which the check of both rates below turns into an error
        // instead of dividing by them.
        return info.Units > 0 ? info.Rate / info.Units : 0.0;
    };
    const double rate1 = perUnit(numeric1);
    const double rate2 = perUnit(numeric2);
    if (!(rate1 > 0) || !(rate2 > 0))
        throw EValutaNotFound(
            QStringLiteral("Внимание! Неверны курсы валют с кодом <%1> или <%2>").arg(numeric1, numeric2));
    // Tells how many units of the second currency one unit of the first is worth. With 90 for 1
    // unit and 60 for 100 units this is 90 / 0.6 = 150.
    return rate1 / rate2;
}

double GetCrossRate(const QString &code1, const QString &code2, TDateTime date)
{
    return dbToolsWarnAndRethrow([&] { return CrossRate(code1, code2, date); });
}

double ConvertAmount(const QString &codeFrom, const QString &codeTo, TDateTime date, double amount)
{
    // The cross rate is fetched even for an amount of 0, so a missing rate raises there too. At a
    // cross rate of 150, an amount of 2 becomes 300. Nothing is rounded here.
    return amount * GetCrossRate(codeFrom, codeTo, date);
}

QString FormatConvertedAmount(const QString &codeFrom, const QString &codeTo, int decimals, bool blankZero,
                              TDateTime date, double amount)
{
    // The decimals apply to the text only, after the conversion at full precision.
    return FormatFloatUpTo(ConvertAmount(codeFrom, codeTo, date, amount), decimals, blankZero);
}
