// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/currency/dm_val.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/modulekit/modulesintf.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/modulekit/zrnevent.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/python/pybridge.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

// Keeps the archive of currency rates and a private view of the currency classifier, and offers
// free functions for rates, codes and cross rates. The constructor builds both tables from the
// schema, Connect ties them to the host and points the shared currency lookups at the archive, and
// the SERVERSTARTED event then supplies the archive table's provider. Rates are written by
// parameterised queries or by script functions, while RefreshCurrentRates only copies found rates
// into the classifier's cached rows.
Tdm_val *dm_val = nullptr;

namespace {

const QString s_valModule = QStringLiteral("dm_val");
const QString s_valScripts = QStringLiteral("gtd.valuta");

TDateTime ValWholeDay(TDateTime date)
{
    // Drops the time of day: 45000.75 becomes 45000.
    return QDateTimeToDateTime(DateTimeToQDateTime(date).date().startOfDay());
}

Tdm_val &ValModule()
{
    // Of the free functions below only FindValutaInfo comes through here; the others call the
    // database helpers directly and do not raise this error.
    if (!dm_val)
        throw EZRNError(QStringLiteral("Модуль ведения курсов валют не подключен"));
    return *dm_val;
}

// The classifier the code conversions read: the reference-data module's.
TcdsTable *ValClassifier()
{
    return dm_nsi ? dm_nsi->Valname : nullptr;
}

} // namespace

std::unique_ptr<TcdsQuery> ValutaQuery(TcdsTable *table)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    // The SQL texts here put table and field names in double quotes, which must reach the database
    // as written.
    q->ConvertQuotes = false;
    return q;
}

Tdm_val::Tdm_val(QObject *owner, const TSchema *schema) : Tzrndm(owner)
{
    setObjectName(s_valModule);
    const TSchema &s = schema ? *schema : TSchema::Declaration();
    data_conn = CreateSchemaAlias(this, "data_conn", QStringLiteral("Данные"));
    nsi_conn = CreateSchemaAlias(this, "nsi_conn", QStringLiteral("Справочники"));
    const TSchemaTable *valuta = s.FindDataset(QStringLiteral("Valuta"), s_valModule);
    // The structure is the one declared for the reference-data module, so this copy has the same
    // columns as that module's classifier.
    const TSchemaTable *valname = s.FindDataset(QStringLiteral("Valname"), QStringLiteral("dm_nsi"));
    if (!valuta || !valname)
        throw EZRNError(QStringLiteral("The table structure lacks the currency tables"));
    Valuta = CreateSchemaClientTable(this, *valuta, data_conn);
    Valuta->Loaded();
    Valname = CreateSchemaClientTable(this, *valname, nsi_conn);
    // the reference-data module registers the classifier; this copy only views it
    Valname->SetTag(PrivateComponentTag);
    // SIGN is no column of the table; RefreshCurrentRates fills it for the viewing date.
    Valname->AddField<TIntegerField>(QStringLiteral("SIGN"), 0, fkInternalCalc);
    Valname->SetIndexFieldNames(QStringLiteral("MARKED;KRNAIM"));
    Valname->SetIndexes({QStringLiteral("KOD")});
    Valname->UserFields = {QStringLiteral("MARKED"), QStringLiteral("NPP")};
    // The sections are for positive, negative and zero values: 92.5 shows four decimals, a zero
    // rate a bare 0.
    if (TField *rate = Valname->FindField(QStringLiteral("OKURS")))
        rate->SetDisplayFormat(QStringLiteral("0.0000;0.0000;0"));
    Valname->Loaded();
}

Tdm_val::~Tdm_val()
{
    // The event handler captures this module, so it must be detached before the object goes.
    if (m_started)
        m_started->Detach();
    // The shared lookups hold the alias owned by this module; they have to let go of it before it
    // is destroyed.
    SetCurrencyTables(nullptr, nullptr);
    for (TZRNAlias *a : {data_conn, nsi_conn})
        a->SetDatabase(nullptr);
    for (TcdsTable *t : {Valuta, Valname})
        t->Close();
    // Only the registered instance clears the global pointer; destroying another one leaves it
    // alone.
    if (dm_val == this)
        dm_val = nullptr;
}

void Tdm_val::Connect(IUnknown *server)
{
    // Kept because BindValutaProvider and OpenValname ask the host for its database manager later.
    m_server = ComPtr<IUnknown>(server);
    RegisterTables(server);
    // the private classifier copy is not in the alias list: bind it by hand
    ComPtr<IZRNServer2> server2;
    if (server && Supports(server, server2))
        nsi_conn->SetDatabase(server2.get());
    // The classifier is null here when the reference-data module does not exist yet;
    // BindValutaProvider repeats the call once the server has started.
    SetCurrencyTables(data_conn, ValClassifier());
    ComPtr<IZRNServer> host;
    if (server && Supports(server, host))
        m_started = TZRNEvent::CreateWithHandler(
            QStringLiteral("SERVERSTARTED"), [this](TZRNEvent &) { BindValutaProvider(); }, this);
    // m_started is set only when the host interface was found, so `host` is valid here.
    if (m_started)
        host->SubscribeEvent(QStringLiteral("SERVERSTARTED"), static_cast<IZRNAction *>(m_started.get()));
}

void Tdm_val::BindValutaProvider()
{
    ComPtr<IDBManager2> manager;
    if (!m_server || !Supports(m_server, manager))
        return;
    ComPtr<IZRNTableinfo> info;
    if (SUCCEEDED(manager->GetTableInfo(Valuta->TableName, info.put())) && info)
        Valuta->SetProviderName(info->GetProviderName());
    // the classifier may have been registered after this module was connected
    SetCurrencyTables(data_conn, ValClassifier());
}

void Tdm_val::OpenValname()
{
    try {
        ComPtr<IDBManager2> manager;
        if (!m_server || !Supports(m_server, manager))
            return;
        nsi_conn->Open();
        // Closed first, so that a repeated call takes the provider and the cached mode anew before
        // the table opens.
        Valname->Close();
        ComPtr<IZRNTableinfo> info;
        if (FAILED(manager->GetTableInfo(Valname->TableName, info.put())) || !info)
            return;
        Valname->SetProviderName(info->GetProviderName());
        // Must be on before any row is edited: the rates RefreshCurrentRates posts then stay in
        // the cache.
        Valname->SetCachedUpdates(true);
        Valname->Open();
        // RefreshCurrentRates edits the rows, so the opened table has to accept changes.
        Valname->SetReadOnly(false);
    } catch (const std::exception &e) {
        qWarning().noquote() << "currency classifier not opened:" << e.what();
        Valname->Close();
    }
}

bool Tdm_val::HasRatesForDate(TDateTime date)
{
    std::unique_ptr<TcdsQuery> q = ValutaQuery(Valuta);
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"VALUTA\" WHERE \"DATA\" = :DATA"));
    q->ParamByName(QStringLiteral("DATA"))->SetAsDate(DateTimeToQDateTime(date).date());
    q->Open();
    // The limit is exclusive: ten rows answer false, eleven answer true.
    return q->Fields(0)->AsInteger() > 10;
}

bool Tdm_val::FindRate(const QString &code, TValutaInfo &info, TDateTime date, bool withSign, int days)
{
    if (SameValutaCode(code, QStringLiteral("643"))) {
        // The rouble is its own unit: rate 1 for 1 unit, sign 0, dated the day asked for, without
        // a look into the archive.
        info = {code, date, 1, 1, 0};
        return true;
    }
    // Searched into a local value, so a failed search cannot leave `info` half filled. The helper
    // takes `days` before the date, unlike this method.
    TValutaInfo found;
    if (!FindCurrencyRate(code, found, days, date, withSign))
        return false;
    // The caller gets the code back in the form it was passed.
    found.Code = code;
    info = found;
    return true;
}

void Tdm_val::RefreshCurrentRates(TDateTime date)
{
    // Every way out below, the early return and the rethrow included, must enable the controls
    // again, or the grids bound to the table stay frozen.
    Valname->DisableControls();
    ComPtr<IZRNProgress> progress;
    QVariant current;
    try {
        if (!Valname->Active())
            OpenValname();
        // OpenValname reports a failure only in the log, so the state is checked again; with the
        // table closed there is nothing to refresh.
        if (!Valname->Active()) {
            Valname->EnableControls();
            return;
        }
        // The walk moves the cursor; the code remembered here brings it back at the end and after
        // an error.
        current = Valname->FieldByName(QStringLiteral("KOD"))->Value();
        progress = HostService<IZRNProgress>();
        if (progress)
            progress->InitProgress(QStringLiteral("Загрузка курсов валют"), Valname->RecordCount());
        TField *kod = Valname->FieldByName(QStringLiteral("KOD"));
        TField *day = Valname->FieldByName(QStringLiteral("Date"));
        TField *units = Valname->FieldByName(QStringLiteral("KOL"));
        TField *rate = Valname->FieldByName(QStringLiteral("OKURS"));
        TField *sign = Valname->FieldByName(QStringLiteral("SIGN"));
        Valname->First();
        while (!Valname->Eof()) {
            // A row the user was already editing is taken over as it is, and Post below then
            // stores that edit together with the rates.
            if (Valname->State() != dsEdit && Valname->State() != dsInsert)
                Valname->Edit();
            TValutaInfo info;
            // With 15 days, a rate of 6 March still serves 20 March, being 14 days old, and one of
            // 5 March does not.
            if (FindRate(kod->AsString(), info, date, true, 15)) {
                day->SetAsDateTime(info.Date);
                units->SetAsInteger(info.Units);
                rate->SetAsFloat(info.Rate);
                sign->SetAsInteger(info.Sign);
            } else {
                // Cleared, so that no rate of an earlier viewing date stays beside a currency that
                // has none for this one.
                for (TField *f : {day, units, rate, sign})
                    f->Clear();
            }
            // The fields changed are not in the MARKED;KRNAIM order set by the constructor, so
            // posting does not move the row and Next goes on to the following currency.
            Valname->Post();
            Valname->Next();
        }
    } catch (...) {
        // The same clean-up as after the loop, then the error goes on to the caller.
        if (progress)
            progress->DeinitProgress();
        if (!Valname->Locate(QStringLiteral("KOD"), current))
            Valname->First();
        Valname->EnableControls();
        throw;
    }
    if (progress)
        progress->DeinitProgress();
    // The remembered code may be absent, for example when the table was empty; the first row is
    // taken then.
    if (!Valname->Locate(QStringLiteral("KOD"), current))
        Valname->First();
    Valname->EnableControls();
}

void Tdm_val::SetRate(const QString &code, int units, TDateTime date, double rate)
{
    const QDate day = DateTimeToQDateTime(date).date();
    // The old row goes first, so setting a rate twice for one code and day leaves one row. When no
    // row exists the delete removes nothing and the insert still runs.
    std::unique_ptr<TcdsQuery> del = ValutaQuery(Valuta);
    del->SetSQLText(QStringLiteral("DELETE FROM \"VALUTA\" WHERE \"KOD\" = :KOD AND \"DATA\" = :DATA"));
    del->ParamByName(QStringLiteral("KOD"))->SetAsString(code);
    del->ParamByName(QStringLiteral("DATA"))->SetAsDate(day);
    del->ExecSQL();
    std::unique_ptr<TcdsQuery> ins = ValutaQuery(Valuta);
    ins->SetSQLText(QStringLiteral("INSERT INTO \"VALUTA\" (\"KOD\", \"DATA\", \"OKURS\", \"KOL\") "
                                   "VALUES (:KOD, :DATA, :OKURS, :KOL)"));
    ins->ParamByName(QStringLiteral("KOD"))->SetAsString(code);
    ins->ParamByName(QStringLiteral("DATA"))->SetAsDate(day);
    ins->ParamByName(QStringLiteral("OKURS"))->SetAsFloat(rate);
    // The rate is stored as quoted for these units, not divided: 60.5 for 100 units is kept as
    // OKURS 60.5 and KOL 100.
    ins->ParamByName(QStringLiteral("KOL"))->SetAsInteger(units);
    ins->ExecSQL();
}

void Tdm_val::DeleteRatesOfDay(TDateTime date)
{
    const QDate day = DateTimeToQDateTime(ValWholeDay(date)).date();
    std::unique_ptr<TcdsQuery> q = ValutaQuery(Valuta);
    // The half-open range catches rows with a time of day: for 5 March a row of 14:30 is removed,
    // one of 6 March 00:00 stays.
    q->SetSQLText(QStringLiteral("DELETE FROM \"VALUTA\" WHERE \"DATA\" >= :D1 AND \"DATA\" < :D2"));
    q->ParamByName(QStringLiteral("D1"))->SetAsDate(day);
    q->ParamByName(QStringLiteral("D2"))->SetAsDate(day.addDays(1));
    q->ExecSQL();
}

void Tdm_val::DownloadRates(int mode, TDateTime date)
{
    // A date below 1 means no date, and the script receives an empty value instead of a day.
    const QVariant day = date >= 1 ? QVariant(DateTimeToQDateTime(date).date()) : QVariant();
    if (mode == 0)
        CallScriptFunction(s_valScripts, QStringLiteral("download_and_update_rates"), {day});
    else if (mode == 2)
        CallScriptFunction(s_valScripts, QStringLiteral("year_rates"), {day});
}

void Tdm_val::LoadRateFile(const QString &fileName)
{
    CallScriptFunction(s_valScripts, QStringLiteral("update_db_currency"), {fileName});
}

void Tdm_val::LoadRateArchive(const QString &zipFileName, QStringList *loaded)
{
    const ComPtr<IHostPaths> paths = HostService<IHostPaths>();
    if (!paths)
        throw EZRNError(QStringLiteral("Интерфейс IZRNPaths не поддерживается"));
    QString temp;
    paths->GetTempDirectory(&temp);
    // The temporary folder's constructor does not create missing parent folders, so the path must
    // exist first.
    QDir().mkpath(temp);
    // a folder of its own: nothing of another run or another program is deleted with it
    QTemporaryDir folder(QDir(temp).filePath(QStringLiteral("Zip-XXXXXX")));
    if (!folder.isValid())
        throw EZRNError(QStringLiteral("Не могу создать папку %1: %2").arg(temp, folder.errorString()));
    int extracted = 0;
    for (const QString &entry : zipfile::EntryNames(zipFileName)) {
        // "../x", "/etc/x" or "a/b": never written outside the folder, nor in a sub-folder
        if (!zipfile::IsPlainEntryName(entry))
            continue;
        // An entry that cannot be extracted is passed over and not counted; the rest are still
        // loaded.
        if (zipfile::ExtractEntry(zipFileName, entry, folder.filePath(entry)))
            ++extracted;
    }
    // Nothing to load is not an error: `loaded` stays as it was and the folder is deleted by its
    // destructor.
    if (extracted == 0)
        return;
    // The name filter ignores case, so "RATES.DBF" is found too, and sorting by name gives a fixed
    // loading order.
    const QFileInfoList files =
        QDir(folder.path())
            .entryInfoList({QStringLiteral("*.dbf")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &f : files) {
        // A script error leaves the loop: files before this one stay loaded and listed, later ones
        // are not tried, and the destructor removes the folder.
        LoadRateFile(f.absoluteFilePath());
        if (loaded)
            loaded->append(f.fileName());
    }
    // Removed by hand because the destructor would not report a failure to the caller. The rates
    // are already loaded when this error is raised.
    if (!folder.remove())
        throw EZRNError(
            QStringLiteral("Ошибка ввода/вывода: не удалось удалить папку %1").arg(folder.path()));
}

// --- the currency functions ----------------------------------------------------------------

bool FindValutaInfo(const QString &code, TValutaInfo &info, bool withSign, TDateTime date, int days)
{
    return ValModule().FindRate(code, info, date, withSign, days);
}

void ValutaCodeByLetter(const QString &letterCode, QString &code)
{
    code = CurrencyCodeByLetter(letterCode);
}

void ValutaLetterByCode(const QString &code, QString &letterCode)
{
    letterCode = CurrencyLetterByCode(code);
}

void ValutaDigitalCode(const QString &code, QString &digitalCode)
{
    digitalCode = GetCurrencyNumericCode(code, QString());
}

void ValutaLetterCode(const QString &code, QString &letterCode)
{
    letterCode = GetCurrencyLetterCode(code, QString());
}

bool SameValutaCode(const QString &code1, const QString &code2)
{
    return SameCurrency(code1, code2);
}

double GetValutaRate(const QString &code, TDateTime date)
{
    return CurrencyRate(code, date);
}

double GetValutaRateSafe(const QString &code, TDateTime date)
{
    try {
        return CurrencyRate(code, date);
    } catch (const EValutaNotFound &e) {
        // The two errors have keys of their own, so silencing one warning does not silence the
        // other.
        ShowWarningOncePerSession(e.message(), QStringLiteral("VALUTA_NOT_FOUND"));
    } catch (const EValutaException &e) {
        ShowWarningOncePerSession(e.message(), QStringLiteral("VALUTA_EXCEPTION"));
    }
    // A factor of 1 leaves an amount unchanged: 125 stays 125. The caller cannot tell it from a
    // real rate of 1.
    return 1;
}

double CalcCrossRate(const QString &code1, const QString &code2, TDateTime date)
{
    // An amount in code1 times this gives the amount in code2: at 90 and 45 roubles per unit the
    // result is 2, so 100 becomes 200.
    return CrossRate(code1, code2, date);
}

double CalcCrossRateSafe(const QString &code1, const QString &code2, TDateTime date)
{
    try {
        return CrossRate(code1, code2, date);
    } catch (const EValutaNotFound &e) {
        // The key is shared with GetValutaRateSafe, so silencing this warning in one silences it
        // in the other.
        ShowWarningOncePerSession(e.message(), QStringLiteral("VALUTA_NOT_FOUND"));
    } catch (const EValutaException &e) {
        // Unlike in GetValutaRateSafe, this error is shown on each call.
        ShowWarningMsg(e.message());
    }
    return 1;
}
