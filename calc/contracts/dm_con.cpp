// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/contracts/dm_con.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_record.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/g36codes.h"
#include "declaration/pickers/countries.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/modulesintf.h"
#include "reference/currency/dm_val.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <cmath>

// Keeps a contract and its goods in five client tables chained by master links, and fills a goods
// row from the nomenclature when its code, country or currency changes. The handlers set in
// BindRules lead to the Goods…Changed methods, which copy rates into the row, rebuild its lines in
// koncu and KonDopCC and settle the preference flags. These methods work on the current rows of
// Kon and KonDop, so the caller positions the tables first. The constructor builds the tables,
// RegisterTables gives them a database, and only then can they be opened. Country, currency and
// coefficient lookups go through the functions of ContractRefs. The pointer here holds the first
// module constructed until that module is destroyed.
Tdm_con *dm_con = nullptr;

namespace {

// Serves both as the object's name and as the module under which the schema is asked for the five
// datasets, so changing it breaks the constructor.
const QString s_conModule = QStringLiteral("dm_con");
// The alias in the constructor and the configuration queries in InitTables must use the same
// database name, otherwise the file would be set up for another database than the one opened.
const QString s_conDatabase = QStringLiteral("Прочее");

// An empty key skips the query, and a null answer becomes an empty string, so callers need to test
// only for emptiness.
QString ConLookup(const QString &table, const QString &key, const QString &value, const QString &field)
{
    if (value.isEmpty())
        return QString();
    QVariant result;
    ServerLookup(table, field, key, result, QVariant(), {TVarRec(value)});
    return result.isNull() ? QString() : result.toString();
}

// An invalid date becomes 0 instead of being converted.
TDateTime ConDateTime(const QDate &date)
{
    return date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0;
}

TContractRefs ConDefaultRefs()
{
    TContractRefs refs;
    refs.CountryField = [](const QString &country, const QString &field) {
        return GetCountryField(country, field, QString());
    };
    refs.CurrencyField = [](const QString &currency, const QString &field) {
        return ConLookup(QStringLiteral("VALNAME"), QStringLiteral("KOD"), currency, field);
    };
    refs.Rate = [](const QString &currency, const QDate &date) {
        return GetValutaRateSafe(currency, ConDateTime(date));
    };
    refs.CrossRate = [](const QString &from, const QString &to, const QDate &date) {
        return CalcCrossRateSafe(from, to, ConDateTime(date));
    };
    // A row counts when its TYPEMIN equals the key, spaces at the ends aside, and the date lies
    // within DBEGIN and DEND, both days included. A missing bound leaves that side open: a row
    // from 1 January with no end matches that day and every later one.
    refs.HasKoeff = [](const QString &code, const QString &key, const QDate &date) {
        // The source of rows is optional; when it is not set, or has no answer for the code, the
        // result is the same as for no coefficient.
        if (!DeclRefData().CoefficientRows)
            return false;
        const std::optional<TRefRows> rows = DeclRefData().CoefficientRows(code);
        if (!rows)
            return false;
        for (const QVariantMap &row : *rows) {
            if (row.value(QStringLiteral("TYPEMIN")).toString().trimmed() != key.trimmed())
                continue;
            const QDate begin = row.value(QStringLiteral("DBEGIN")).toDate();
            const QDate end = row.value(QStringLiteral("DEND")).toDate();
            if ((!begin.isValid() || date >= begin) && (!end.isValid() || date <= end))
                return true;
        }
        return false;
    };
    refs.PrefCodeSign = [](int kind, const QString &code) { return G36PrefSign(kind, code); };
    return refs;
}

// The value written only when it differs: texts as they are, numbers by
// value; an empty value clears the field.
void ConSetValue(TField *field, const QVariant &value)
{
    // An absent field is passed over, so the lists of field names may hold columns that a table
    // lacks.
    if (!field)
        return;
    const QString text = value.isNull() ? QString() : value.toString().trimmed();
    switch (field->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftInteger:
    case ftSmallint:
    case ftWord:
    case ftLargeint: {
        bool ok = false;
        const double number = QString(text).replace(u',', u'.').toDouble(&ok);
        // Text that is not a number is treated like an empty value: the field is cleared, not left
        // with its old number.
        if (text.isEmpty() || !ok) {
            if (!field->IsNull()) {
                EditDataSet(field->DataSet());
                field->Clear();
            }
            return;
        }
        // An equal number returns before EditDataSet, so an unchanged row is not put into edit
        // state by this call.
        if (!field->IsNull() && field->AsFloat() == number)
            return;
        EditDataSet(field->DataSet());
        field->SetAsFloat(number);
        return;
    }
    default:
        UpdateFieldString(field, text);
    }
}

void ConSetBool(TField *field, bool value)
{
    // A null flag differs from false: writing false into a null field stores an explicit false,
    // while a field already false is left alone.
    if (field && (field->IsNull() || field->AsBoolean() != value)) {
        EditDataSet(field->DataSet());
        field->SetAsBoolean(value);
    }
}

// Both codes name one country of the classifier.
bool ConSameCountry(const QString &a, const QString &b)
{
    const QString kod = ContractRefs().CountryField(a, QStringLiteral("KOD"));
    // The emptiness test keeps two unknown codes, which would both give an empty KOD, from passing
    // as the same country.
    return !kod.isEmpty() && kod == ContractRefs().CountryField(b, QStringLiteral("KOD"));
}

QString ConText(const TDataSet *ds, const char *field)
{
    const TField *f = ds->FindField(QLatin1String(field));
    return f ? f->AsString() : QString();
}

// A missing field and a null value both read as false.
bool ConFlag(const TDataSet *ds, const char *field)
{
    const TField *f = ds->FindField(QLatin1String(field));
    return f && !f->IsNull() && f->AsBoolean();
}

// The nomenclature record's fields and the goods row's targets, in the order written.
const char *const s_conRateFields[][2] = {
    {"Imp", "Imp"},
    {"ImpEdi", "Impedi"},
    {"Imp2", "Imp2"},
    {"ImpEdi2", "Impedi2"},
    {"ImpSign", "ImpSign"},
    {"Impdemp", "IMPDEMP"},
    {"ImpdempEdi", "IMPDEMPEDI"},
    {"Impdemp2", "IMPDEMP2"},
    {"ImpdempEdi2", "IMPDEMPEDI2"},
    {"ImpdempSign", "IMPDEMPSIGN"},
    {"Imp3", "IMP3"},
    {"ImpEdi3", "IMPEDI3"},
    {"ImpSign2", "IMPSIGN2"},
    {"Exp", "Exp"},
    {"ExpEdi", "ExpEdi"},
    {"Exp2", "EXP2"},
    {"ExpEdi2", "EXPEDI2"},
    {"ExpSign", "EXPSIGN"},
    {"Exp3", "EXP3"},
    {"ExpEdi3", "EXPEDI3"},
    {"ExpSign2", "EXPSIGN2"},
    {"Akc", "Akc"},
    {"AkcEdi", "AkcEdi"},
    {"Akc2", "Akc2"},
    {"AkcEdi2", "AkcEdi2"},
    {"AkcSign", "AkcSign"},
    {"Akc3", "AKC3"},
    {"AkcEdi3", "AKCEDI3"},
    {"AkcSign2", "AKCSIGN2"},
    {"AkcCODE", "AKCCODE"},
    {"Nds", "Nds"},
    {"NdsEdi", "NdsEdi"},
    {"Deposit", "Deposit"},
    {"DepositEdi", "DepositEdi"},
    {"LicExp", "LicExp"},
    {"KvotaExp", "Kvotaexp"},
    {"LicImp", "LicImp"},
    {"KvotaImp", "Kvotaimp"},
    {"Reg", "Reg"},
    {"Double", "Double"},
    {"Nopref", "Nopref"},
    {"PREF92", "PREF92"},
    {"Safety", "Safety"},
    {"Klass", "Klass"},
    {"Stuff", "STUFF"},
    {"MARK", "MARK"},
    {"TRACE", "TRACE"},
    {"TRACEEDI", "TRACEEDI"},
    {"PENEXP", "PenExp"},
    {"PENIMP", "PenImp"},
    {"FEES", "FEES"},
    {"FEESEDI", "FEESEDI"},
};

// These names serve both as keys of the nomenclature record and as fields of koncu, so a new entry
// must be spelled the same on both sides.
const char *const s_conUnionFields[] = {"IMP",     "IMPEDI",   "IMP2", "IMPEDI2", "IMPPREF", "IMPSIGN",
                                        "AKC",     "AKCEDI",   "AKC2", "AKCEDI2", "AKCSIGN", "AKC3",
                                        "AKCEDI3", "AKCSIGN2", "NDS",  "NDSEDI"};

// The first name of a pair is the key in the record, the second the field of KonDopCC that
// receives it.
const char *const s_conLimitFields[][2] = {
    {"MIN", "min"},   {"MAX", "max"},     {"TYPEMIN", "typemin"}, {"TYPEMAX", "typemax"},
    {"SIGN", "sign"}, {"SIGN2", "sign2"}, {"MIN2", "min2"},       {"TYPEMIN2", "Typemin2"}};

} // namespace

// The set is built on the first call and returned by reference, so a function replaced here takes
// effect for all later lookups of the module.
TContractRefs &ContractRefs()
{
    static TContractRefs s_refs = ConDefaultRefs();
    return s_refs;
}

// The code must begin with ОТГР and end with СПЕЦ, in either case and with anything or nothing
// between: "отгр 5 спец" matches, "ОТГР 5" does not. GoodsCodeChanged keeps such a code although
// the nomenclature does not know it.
bool IsSpecialTnvedCode(const QString &code)
{
    static const QRegularExpression s_special(QStringLiteral("^ОТГР.*СПЕЦ$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return s_special.match(code.trimmed()).hasMatch();
}

// LoadUnionRates asks for the countries in this order, which is therefore also the order in which
// the rows of koncu are appended.
const QStringList &ContractUnionCountries()
{
    static const QStringList s_countries{QStringLiteral("051"), QStringLiteral("112"), QStringLiteral("398"),
                                         QStringLiteral("417")};
    return s_countries;
}

Tdm_con::Tdm_con(QObject *owner, const TSchema *schema) : Tzrndm(owner)
{
    setObjectName(s_conModule);
    const TSchema &s = schema ? *schema : TSchema::Declaration();
    other_conn = CreateSchemaAlias(this, "other_conn", s_conDatabase);
    const auto make = [&](const char *dataset) {
        const TSchemaTable *st = s.FindDataset(QLatin1String(dataset), s_conModule);
        // A missing table stops the construction, so the rest of the class uses the five table
        // pointers without testing them.
        if (!st)
            throw EZRNError(QStringLiteral("The table structure lacks the contract table %1")
                                .arg(QLatin1String(dataset)));
        return CreateSchemaClientTable(this, *st, other_conn);
    };
    Kon = make("Kon");
    KonDop = make("KonDop");
    koncu = make("koncu");
    kont47 = make("kont47");
    KonDopCC = make("KonDopCC");
    dsKon = new TDataSource(this);
    dsKon->setObjectName(QStringLiteral("dsKon"));
    dsKon->SetDataSet(Kon);
    dsKonDop = new TDataSource(this);
    dsKonDop->setObjectName(QStringLiteral("dsKonDop"));
    dsKonDop->SetDataSet(KonDop);
    // Goods follow the contract by NUM, and the three detail tables follow the goods row by Num
    // and G32 together. Moving in KonDop therefore changes which detail rows are in view, and a
    // changed G32 must be carried into the details, as RenumberGoods does.
    KonDop->SetMasterSource(dsKon);
    KonDop->SetMasterFields(QStringLiteral("NUM"));
    for (TcdsTable *t : {koncu, kont47, KonDopCC}) {
        t->SetMasterSource(dsKonDop);
        t->SetMasterFields(QStringLiteral("Num;G32"));
    }
    for (TcdsTable *t : ContractTables())
        t->Loaded();
    // The rules come last because they look up fields of KonDop by name and attach handlers to
    // them.
    BindRules();
    if (!dm_con)
        dm_con = this;
}

// Nothing is posted here; pending edits are saved by StopServer, which must run before the object
// is destroyed. The tables close while the alias still has its database.
Tdm_con::~Tdm_con()
{
    for (TcdsTable *t : ContractTables())
        t->Close();
    other_conn->SetDatabase(nullptr);
    if (dm_con == this)
        dm_con = nullptr;
}

QList<TcdsTable *> Tdm_con::ContractTables() const
{
    // Masters stand before their details. Opening walks the list forwards and closing walks it
    // backwards, so a new table belongs after its master.
    return {Kon, KonDop, koncu, kont47, KonDopCC};
}

void Tdm_con::InitTables(IUnknown *server)
{
    ComPtr<IDatabaseList> databases;
    if (!server || !Supports(server, databases))
        return;
    // only an SQLite database without a file gets the program's one
    if (databases->GetTypeByName(s_conDatabase) == QStringLiteral("SQLITE") &&
        databases->GetConfigByName(s_conDatabase, QStringLiteral("sqlite.file"), QString()).isEmpty())
        EnsureSqliteFile(databases.get(), s_conDatabase, GetDb3Folder(true) + QStringLiteral("other.db3"));
}

void Tdm_con::RegisterTables(IUnknown *server)
{
    // The reference to the server is kept in any case, but the alias receives a database only when
    // the server offers IZRNServer2.
    m_server = ComPtr<IUnknown>(server);
    Tzrndm::RegisterTables(server);
    ComPtr<IZRNServer2> database;
    if (server && Supports(server, database))
        other_conn->SetDatabase(database.get());
}

void Tdm_con::StopServer()
{
    // Closing may post pending edits, which needs the connection, so the alias lets go of its
    // database only afterwards.
    CloseContractTables();
    other_conn->SetDatabase(nullptr);
}

void Tdm_con::OpenContractTables()
{
    for (TcdsTable *t : ContractTables())
        if (!t->Active())
            t->Open();
}

void Tdm_con::CloseContractTables()
{
    const QList<TcdsTable *> tables = ContractTables();
    // All pending edits are posted before the first table closes. If a Post throws, every table is
    // still open as it was.
    for (TcdsTable *t : tables)
        if (t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
            t->Post();
    // the details before their masters
    for (auto it = tables.crbegin(); it != tables.crend(); ++it)
        (*it)->Close();
}

void Tdm_con::RefreshContractTables()
{
    for (TcdsTable *t : ContractTables()) {
        if (t->Active())
            t->RefreshTable(true);
        else
            t->Open();
    }
}

IZRNTnvedManager3 *Tdm_con::Manager()
{
    // The nomenclature is requested once at most: the flag stays set even when nothing came back,
    // so later calls answer null without asking again. The returned pointer belongs to
    // TnvedManager and must not be released by the caller.
    if (!TnvedManager && !m_managerAsked) {
        m_managerAsked = true;
        TnvedManager = DeclTnvedManager();
    }
    return TnvedManager.get();
}

QDate Tdm_con::CalcDate() const
{
    const TField *f = Kon->FindField(QStringLiteral("G542"));
    // A closed table, an absent field and an empty date all give an invalid QDate. Callers tell
    // this apart from a real date: GetTnvedVersion then takes today, and KonDopCalcFields does
    // nothing.
    if (!Kon->Active() || !f || f->IsNull())
        return QDate();
    return DateTimeToQDateTime(f->AsDateTime()).date();
}

int Tdm_con::GetTnvedVersion()
{
    const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>();
    ComPtr<IZRNTnvedVersion> version;
    QDate date = CalcDate();
    if (!date.isValid())
        date = QDate::currentDate();
    // Version 3 is the fallback when there is no version service or when no version covers the
    // date.
    if (!versions || !versions->FindForDate(ConDateTime(date), version.put()) || !version)
        return 3;
    return version->GetVersion();
}

bool Tdm_con::NomenclatureRecord(int version, const QString &code, QVariantMap &record)
{
    IZRNTnvedManager3 *manager = Manager();
    if (!manager)
        return false;
    ComPtr<IZRNDataRecord> r;
    // Only S_OK counts as found; another success code such as S_FALSE is a miss. On a miss the
    // caller's map stays untouched.
    if (manager->GetTnvedRecord(version, code, r.put()) != S_OK || !r)
        return false;
    record = RecordValues(r.get());
    return true;
}

void Tdm_con::LoadRates(int version, const QString &code)
{
    QVariantMap record;
    // A code without a record leaves the rates already in the goods row as they are.
    if (!NomenclatureRecord(version, code, record))
        return;
    // The record is searched by the upper-case name: "ImpEdi" is read as IMPEDI and written to
    // Impedi. A key the record lacks yields an empty value, and ConSetValue then clears the
    // target, so no rate of the previous code remains.
    for (const auto &pair : s_conRateFields)
        ConSetValue(KonDop->FindField(QLatin1String(pair[1])),
                    record.value(QString::fromLatin1(pair[0]).toUpper()));
}

void Tdm_con::LoadUnionRates(int version, const QString &code)
{
    const int num = KonDop->FieldByName(QStringLiteral("Num"))->AsInteger();
    const int g32 = KonDop->FieldByName(QStringLiteral("G32"))->AsInteger();
    // The old rows of this one goods item go first, before the manager is tested. Without a
    // nomenclature the item thus ends with no union rates instead of those of its former code.
    koncu->DeleteWhere(QStringLiteral("Num;G32"), {TVarRec(num), TVarRec(g32)}, false);
    koncu->RefreshTable(false);
    IZRNTnvedManager3 *manager = Manager();
    if (!manager)
        return;
    for (const QString &country : ContractUnionCountries()) {
        ComPtr<IZRNDataRecord> r;
        // A country without a record gets no row, so koncu may hold fewer rows for an item than
        // there are countries.
        if (manager->GetTnvedCURecord(version, code, country, r.put()) != S_OK || !r)
            continue;
        const QVariantMap record = RecordValues(r.get());
        if (record.isEmpty())
            continue;
        koncu->Append();
        koncu->FieldByName(QStringLiteral("Num"))->SetAsInteger(num);
        koncu->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        koncu->FieldByName(QStringLiteral("CU"))->SetAsString(country);
        for (const char *name : s_conUnionFields)
            ConSetValue(koncu->FindField(QLatin1String(name)), record.value(QLatin1String(name)));
        koncu->Post();
    }
}

void Tdm_con::LoadCountryRates(int version, const QString &code, const QString &country)
{
    const int num = KonDop->FieldByName(QStringLiteral("Num"))->AsInteger();
    const int g32 = KonDop->FieldByName(QStringLiteral("G32"))->AsInteger();
    // Works as LoadUnionRates does, but leaves one row at most: the limits of the former code or
    // country are removed even if the new pair has none.
    KonDopCC->DeleteWhere(QStringLiteral("Num;G32"), {TVarRec(num), TVarRec(g32)}, false);
    KonDopCC->RefreshTable(false);
    IZRNTnvedManager3 *manager = Manager();
    if (!manager)
        return;
    ComPtr<IZRNDataRecord> r;
    if (manager->GetTnvedCCRecord(version, code, country, r.put()) != S_OK || !r)
        return;
    const QVariantMap record = RecordValues(r.get());
    if (record.isEmpty())
        return;
    KonDopCC->Append();
    KonDopCC->FieldByName(QStringLiteral("Num"))->SetAsInteger(num);
    KonDopCC->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
    // Code and country come from the arguments and replace whatever the new-record rule of
    // KonDopCC put there from the current goods row.
    KonDopCC->FieldByName(QStringLiteral("Code"))->SetAsString(code);
    KonDopCC->FieldByName(QStringLiteral("Prz"))->SetAsInteger(30);
    KonDopCC->FieldByName(QStringLiteral("CC"))->SetAsString(country);
    for (const auto &pair : s_conLimitFields)
        ConSetValue(KonDopCC->FindField(QLatin1String(pair[1])), record.value(QLatin1String(pair[0])));
    KonDopCC->Post();
}

void Tdm_con::SetPreferences(const QString &country)
{
    // Without a country the flags keep their values, and neither table is put into edit state.
    if (country.isEmpty())
        return;
    const QString attr = ContractRefs().CountryField(country, QStringLiteral("KOD_AR"));
    // Both tables enter edit state even if no flag changes in the end; posting is left to the
    // caller.
    EditDataSet(Kon);
    EditDataSet(KonDop);
    ConSetBool(Kon->FieldByName(QStringLiteral("Pref1")), false);
    const int type = Kon->FieldByName(QStringLiteral("Type"))->AsInteger();
    const auto pref = [this](const char *name) { return KonDop->FieldByName(QLatin1String(name)); };
    // For these types the duty flag is copied to Pref2, Pref5 and Pref6, while Pref3 and Pref4 are
    // switched off. With Sert set, no coefficient found and "90" in KOD_AR, the three become true;
    // with Sert off, all five are false.
    if (type == 0 || type == 2) {
        bool duty = false;
        if (ConFlag(KonDop, "Sert") &&
            !ContractRefs().HasKoeff(ConText(KonDop, "G33"), country, CalcDate())) {
            // Reached only when no coefficient row covers the goods code, country and contract
            // date, so such a row rules out the preference and the question as well.
            duty = attr.contains(QStringLiteral("90"));
            // the question is about the country of origin itself
            if (type == 0 && ConSameCountry(country, QStringLiteral("688")) &&
                AskYesNo(
                    QStringLiteral("Страна происхождения Сербия. В соответствии с Соглашением о свободной "
                                   "торговле возможно освобождение от пошлины. Подробнее см. Приказ ФТС "
                                   "РФ № 2223 от 31.10.2011.\nУстановить преференцию по пошлине")))
                duty = true;
        }
        ConSetBool(pref("Pref2"), duty);
        ConSetBool(pref("Pref3"), false);
        ConSetBool(pref("Pref4"), false);
        ConSetBool(pref("Pref5"), duty);
        ConSetBool(pref("Pref6"), duty);
    } else if (type == 1) {
        // Reads STUFF, which LoadRates has just written when the code changes, so the rates must
        // be loaded before the preferences. A value such as "T12" or one starting with "11" keeps
        // Pref2 off even if KOD_AR contains "90"; the other four flags are on regardless.
        const QString slot = ConText(KonDop, "STUFF").left(4).trimmed();
        const bool excluded = slot.startsWith(u'T') || slot.startsWith(QStringLiteral("11"));
        ConSetBool(pref("Pref2"), attr.contains(QStringLiteral("90")) && !excluded);
        for (const char *name : {"Pref3", "Pref4", "Pref5", "Pref6"})
            ConSetBool(pref(name), true);
    }
}

void Tdm_con::RefreshAllGoodsRates()
{
    // The version depends on the contract's date, not on the goods, so one value serves the whole
    // loop.
    const int version = GetTnvedVersion();
    IZRNTnvedManager3 *manager = Manager();
    KonDop->DisableControls();
    // Runs on every way out, exceptions and a missing manager included. The move to the first row
    // comes before the controls are enabled, so they show only the final position.
    const auto restore = qScopeGuard([this] {
        KonDop->First();
        KonDop->EnableControls();
    });
    if (!manager)
        return;
    while (!KonDop->Eof()) {
        const QString code = ConText(KonDop, "G33");
        // Zero from CheckCode means the code is accepted. A row with an empty or refused code is
        // skipped and keeps its present rates.
        if (!code.isEmpty() && manager->CheckCode(version, code, ConDateTime(CalcDate()), false) == 0) {
            LoadRates(version, code);
            LoadUnionRates(version, code);
            SetPreferences(ConText(KonDop, "G34"));
            LoadCountryRates(version, code, ConText(KonDop, "G34"));
            // A row may still be in browse state here, for example without a country and with
            // unchanged rates, and then there is nothing to post.
            if (KonDop->State() == dsEdit)
                KonDop->Post();
        }
        KonDop->Next();
    }
}

// Both names derive from G34 alone. The code and country handlers call this before they can return
// early, so the names are filled even when the goods code is refused.
void Tdm_con::FillCountryNames()
{
    const QString country = ConText(KonDop, "G34");
    UpdateFieldString(KonDop->FieldByName(QStringLiteral("G34CODE")),
                      ContractRefs().CountryField(country, QStringLiteral("ABC3")));
    UpdateFieldString(KonDop->FieldByName(QStringLiteral("G34Name")),
                      ContractRefs().CountryField(country, QStringLiteral("KRNAIM")));
}

void Tdm_con::GoodsCodeChanged()
{
    // Clearing G33 further down fires its change handler again; the flag ends that inner call at
    // once.
    if (m_inCode)
        return;
    m_inCode = true;
    const auto done = qScopeGuard([this] { m_inCode = false; });
    FillCountryNames();
    const int version = GetTnvedVersion();
    const QString code = ConText(KonDop, "G33");
    IZRNTnvedManager3 *manager = Manager();
    QString name;
    // The tests run from left to right, so the manager is used only when it exists and there is a
    // code to check. CheckCodeName also supplies the name written to G312.
    const bool known = !code.isEmpty() && manager &&
                       manager->CheckCodeName(version, code, ConDateTime(CalcDate()), &name, true) == 0;
    if (!known) {
        if (!manager)
            LogMissingReference(QStringLiteral("IZRNTnvedManager3 (товарная номенклатура)"));
        // A code the nomenclature does not confirm is wiped, except the special form, which stays
        // in the row without any rates being loaded.
        if (!IsSpecialTnvedCode(code))
            UpdateFieldString(KonDop->FieldByName(QStringLiteral("G33")), QString());
        return;
    }
    // During an import a description that came with the data is kept; the nomenclature's name
    // fills only an empty one. Outside an import the name replaces the old text.
    if (!Importing || ConText(KonDop, "G312").isEmpty())
        UpdateFieldString(KonDop->FieldByName(QStringLiteral("G312")), name);
    // The order matters: SetPreferences reads STUFF from the goods row, and LoadRates is what puts
    // the new code's value there.
    LoadRates(version, code);
    LoadUnionRates(version, code);
    SetPreferences(ConText(KonDop, "G34"));
    LoadCountryRates(GetTnvedVersion(), code, ConText(KonDop, "G34"));
}

// Also answers a change of Sert. The rates in the goods row and in koncu are looked up without the
// country of origin, so only the preferences and the country limits are worked out again.
void Tdm_con::GoodsCountryChanged()
{
    if (m_inCountry)
        return;
    m_inCountry = true;
    const auto done = qScopeGuard([this] { m_inCountry = false; });
    FillCountryNames();
    SetPreferences(ConText(KonDop, "G34"));
    const QString code = ConText(KonDop, "G33");
    if (!code.isEmpty())
        LoadCountryRates(GetTnvedVersion(), code, ConText(KonDop, "G34"));
}

void Tdm_con::GoodsCurrencyChanged()
{
    if (m_inCurrency)
        return;
    m_inCurrency = true;
    const auto done = qScopeGuard([this] { m_inCurrency = false; });
    const QString currency = ConText(KonDop, "G45v");
    UpdateFieldString(KonDop->FieldByName(QStringLiteral("G45VN")),
                      ContractRefs().CurrencyField(currency, QStringLiteral("BUK")));
    UpdateFieldString(KonDop->FieldByName(QStringLiteral("G45vName")),
                      ContractRefs().CurrencyField(currency, QStringLiteral("KRNAIM")));
    // The currency of the goods is copied to the contract only when Kon has a row to receive it.
    if (Kon->Active() && !Kon->IsEmpty())
        UpdateFieldString(Kon->FieldByName(QStringLiteral("G121")), currency);
}

void Tdm_con::RenumberGoods()
{
    // Posting a new number inside the loop must not start a second renumbering; a nested call
    // returns at once.
    if (m_renumbering)
        return;
    m_renumbering = true;
    const auto done = qScopeGuard([this] { m_renumbering = false; });
    KonDop->DisableControls();
    const auto enable = qScopeGuard([this] { KonDop->EnableControls(); });
    // the payments and limits of an item follow its number
    KonDop->First();
    int n = 0;
    while (!KonDop->Eof()) {
        ++n;
        TField *g32 = KonDop->FieldByName(QStringLiteral("G32"));
        if (g32->AsInteger() != n) {
            // The old number and the contract's number are read before the edit, because the
            // details are still stored under the old one. With items 1, 2, 3 and the second
            // deleted, the row numbered 3 becomes 2, and its details are then moved from 3 to 2.
            const int old = g32->AsInteger();
            const int num = KonDop->FieldByName(QStringLiteral("Num"))->AsInteger();
            KonDop->Edit();
            g32->SetAsInteger(n);
            KonDop->Post();
            // Once the goods row has its new number, the master link no longer shows the details
            // under the old one, so they are changed by a direct SQL update.
            for (TcdsTable *t : {koncu, kont47, KonDopCC}) {
                const ComPtr<IDBManager2> manager = t->GetDBManager();
                auto *alias = qobject_cast<TZRNAlias *>(t->RemoteServer());
                // A table not bound to a manager or alias is skipped, and the goods are still
                // renumbered.
                if (!manager || !alias)
                    continue;
                TParams params;
                params.CreateParam(ftInteger, QStringLiteral("NEWG32"), ptInput)->SetAsInteger(n);
                params.CreateParam(ftInteger, QStringLiteral("NUM"), ptInput)->SetAsInteger(num);
                params.CreateParam(ftInteger, QStringLiteral("OLDG32"), ptInput)->SetAsInteger(old);
                const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
                int rows = 0;
                SafeCallCheck(manager->ExecSQL(
                    alias->Databasename,
                    QStringLiteral("update %1 set \"G32\" = :NEWG32 where \"%2\" = :NUM "
                                   "and \"G32\" = :OLDG32")
                        .arg(QuotedSqlName(t->TableName), t->FieldByName(QStringLiteral("Num"))->FieldName()),
                    intf.get(), false, &rows));
            }
            // the table order may move the row: start again
            KonDop->First();
            // The count starts again together with the row position; a pass that finds every
            // number in place ends the loop.
            n = 0;
            continue;
        }
        KonDop->Next();
    }
    KonDop->First();
}

void Tdm_con::DeleteContractRows(int num, const QList<TcdsTable *> &tables)
{
    if (tables.isEmpty())
        return;
    // The manager, alias and transaction all come from the first table, so the tables passed in
    // must belong to the same database.
    const ComPtr<IDBManager2> manager = tables.first()->GetDBManager();
    auto *alias = qobject_cast<TZRNAlias *>(tables.first()->RemoteServer());
    if (!manager || !alias)
        throw EZRNError(QStringLiteral("Таблица \"%1\" не связана с менеджером баз данных")
                            .arg(tables.first()->TableName));
    // The alias is opened before its driver is requested.
    if (!alias->Connected())
        alias->Open();
    ComPtr<IDBSqlDriver> driver;
    if (const ComPtr<IDBDriver2> d = alias->GetAliasDriver())
        d->QueryInterface(IID_IDBSqlDriver, driver.putVoid());
    const QString database = alias->Databasename;
    // The driver interface is optional: without it the deletions run with no BeginWrite or
    // CommitWrite around them.
    if (driver)
        SafeCallCheck(driver->BeginWrite(database));
    try {
        for (TcdsTable *t : tables) {
            // The tables do not share one spelling of the key column, so the name is chosen for
            // each table.
            const QString key =
                t->FindField(QStringLiteral("NUM")) ? QStringLiteral("NUM") : QStringLiteral("Num");
            t->DeleteWhere(key, {TVarRec(num)}, false);
        }
        if (driver)
            SafeCallCheck(driver->CommitWrite(database));
    } catch (...) {
        // nothing of the contract goes when one of its tables refuses
        if (driver && FAILED(driver->RollbackWrite(database)))
            TakeLastErrorText();
        // The caller receives the error that stopped the deletion; a failing rollback does not
        // replace it.
        throw;
    }
    // Open tables are reloaded only after the commit, since the deletion went to the database and
    // not through their loaded rows.
    for (TcdsTable *t : tables)
        if (t->Active())
            t->RefreshTable(false);
}

void Tdm_con::KonCalcFields(TDataSet *ds)
{
    const QString currency = ConText(ds, "G221");
    const QString name = ContractRefs().CurrencyField(currency, QStringLiteral("KRNAIM"));
    ds->FieldByName(QStringLiteral("G221Name"))
        ->SetAsString(name.isEmpty() ? QStringLiteral("Не указана") : name);
    const TField *date = ds->FieldByName(QStringLiteral("G542"));
    // The rate stays 1 when the contract lacks a date or a currency, so the displayed rate is
    // neutral and no rate is looked up.
    double rate = 1;
    if (!date->IsNull() && !currency.isEmpty())
        rate = ContractRefs().Rate(currency, DateTimeToQDateTime(date->AsDateTime()).date());
    ds->FieldByName(QStringLiteral("G221Kurs"))->SetAsFloat(rate);
}

void Tdm_con::KonDopCalcFields(TDataSet *ds)
{
    // An open contract without a date leaves the calculated fields unset; so does copying, tested
    // next.
    if (Kon->Active() && !CalcDate().isValid())
        return;
    if (GlobalCopying)
        return;
    // Empty payments add nothing: with 100 in G474B, 20.5 in G474C and the rest null, sum47 is
    // 120.5.
    double sum = 0;
    for (const char *name : {"G474B", "G474C", "G474D", "G474E", "G474G", "G474J", "G474K"})
        sum += ds->FieldByName(QLatin1String(name))->AsFloat();
    ds->FieldByName(QStringLiteral("sum47"))->SetAsFloat(sum);
    for (const char *name : {"GEdi1Name", "GEdi2Name", "Gedi3Name"})
        ds->FieldByName(QLatin1String(name))->Clear();
}

// The field handlers also fire on assignments made by code, which is why the methods they call
// carry their own re-entry flags.
void Tdm_con::BindRules()
{
    Kon->OnNewRecord = [](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("Type"))->SetAsInteger(0);
        ds->FieldByName(QStringLiteral("Pref1"))->SetAsBoolean(false);
        // The date set here is the one CalcDate returns, so a new contract has a nomenclature
        // version and coefficient date from the start.
        ds->FieldByName(QStringLiteral("G542"))->SetAsDateTime(ConDateTime(QDate::currentDate()));
        ds->FieldByName(QStringLiteral("ED"))->SetAsBoolean(false);
    };
    Kon->OnCalcFields = [this](TDataSet *ds) { KonCalcFields(ds); };
    KonDop->BeforeInsert = [this](TDataSet *ds) {
        EditDataSet(Kon);
        // The currency is taken before the insert, while the previous goods row is still current;
        // in OnNewRecord the current row is already the new one. An empty table or an empty
        // currency falls back to the contract's G221.
        NewGoodsCurrency = ds->IsEmpty() ? QString() : ConText(ds, "G45v");
        if (NewGoodsCurrency.isEmpty())
            NewGoodsCurrency = ConText(Kon, "G221");
    };
    KonDop->OnNewRecord = [this](TDataSet *ds) {
        // With three goods counted the new row gets number 4. This relies on numbers without gaps,
        // which RenumberGoods restores after each deletion.
        ds->FieldByName(QStringLiteral("G32"))->SetAsInteger(ds->RecordCount() + 1);
        for (const char *name : {"Pref2", "Pref3", "Pref4", "Pref5", "Pref6"})
            ds->FieldByName(QLatin1String(name))->SetAsBoolean(false);
        // The assignment fires GoodsCurrencyChanged, so the currency's names are filled and the
        // contract's G121 is updated as well.
        if (!NewGoodsCurrency.isEmpty())
            ds->FieldByName(QStringLiteral("G45v"))->SetAsString(NewGoodsCurrency);
    };
    KonDop->AfterDelete = [this](TDataSet *) { RenumberGoods(); };
    KonDop->OnCalcFields = [this](TDataSet *ds) { KonDopCalcFields(ds); };
    // Gives a limits row added by hand the same keys and Prz value that LoadCountryRates writes,
    // so the master link keeps it with its goods item.
    KonDopCC->OnNewRecord = [this](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("Num"))
            ->SetAsVariant(KonDop->FieldByName(QStringLiteral("Num"))->AsVariant());
        ds->FieldByName(QStringLiteral("G32"))
            ->SetAsVariant(KonDop->FieldByName(QStringLiteral("G32"))->AsVariant());
        ds->FieldByName(QStringLiteral("Prz"))->SetAsInteger(30);
        ds->FieldByName(QStringLiteral("Code"))->SetAsString(ConText(KonDop, "G33"));
        ds->FieldByName(QStringLiteral("CC"))->SetAsString(ConText(KonDop, "G34"));
    };
    KonDop->FieldByName(QStringLiteral("G33"))->OnChange = [this](TField *) { GoodsCodeChanged(); };
    KonDop->FieldByName(QStringLiteral("G34"))->OnChange = [this](TField *) { GoodsCountryChanged(); };
    // Sert shares the country's handler because SetPreferences grants the duty preference for
    // types 0 and 2 only when this flag is set.
    KonDop->FieldByName(QStringLiteral("Sert"))->OnChange = [this](TField *) { GoodsCountryChanged(); };
    KonDop->FieldByName(QStringLiteral("G45v"))->OnChange = [this](TField *) { GoodsCurrencyChanged(); };
}
