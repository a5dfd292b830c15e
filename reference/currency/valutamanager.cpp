// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/currency/valutamanager.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "framework/core/hostserver.h"
#include "reference/currency/dm_val.h"
#include "reference/currency/fmvaluta.h"
#include "services/modules/appserver.h"
#include "services/python/pybridge.h"

#include <QtCore/QFile>

namespace {

// Serves currency rates to the rest of the system through COM interfaces and registered script
// functions. DoConnect creates the rate data module and publishes it as the global dm_val; once
// the server has started, the provider is bound and an empty rate table is filled from a built-in
// sample. Loading a rate file and setting a rate from a script both go through dm_val and raise an
// error while it is null. Dates travel on as TDateTime, an invalid QDate becoming 0.
TDateTime ValManagerDate(const QDate &date)
{
    return date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0;
}

// A date argument of a script: datetime.date, datetime.datetime or None.
TDateTime ValScriptDate(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return QDateTimeToDateTime(value.toDateTime());
    if (value.typeId() == QMetaType::QDate)
        return ValManagerDate(value.toDate());
    // None and values of any other type end as 0, which callers must treat as "no date".
    return 0;
}

void ValRegisterScriptFunctions()
{
    AddSystemFunction(
        QStringLiteral("calc_23"), QStringLiteral("sO"),
        [](const TPyArgs &a) -> QVariant {
            const TDateTime date = ValScriptDate(a.value(1));
            // Without a date the answer is 1.0 and no rate is looked up, as GetRate does for an
            // invalid date.
            if (!a.value(1).isValid())
                return 1.0;
            return GetValutaRateSafe(a.text(0), date);
        },
        QStringLiteral("calculates valuta curs"));
    AddSystemFunction(
        QStringLiteral("show_fmValuta"), QStringLiteral("|O"),
        [](const TPyArgs &a) -> QVariant {
            const QVariant v = a.value(0);
            // A datetime is cut to its day; None turns into an invalid QDate.
            ShowValutaRates(QString(),
                            v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate());
            return {};
        },
        QStringLiteral("show currency rates"));
    AddSystemFunction(
        QStringLiteral("append_currency_rates"), QStringLiteral("s|i"),
        [](const TPyArgs &a) -> QVariant {
            ComPtr<ICurrencyRatesLoader> loader = HostService<ICurrencyRatesLoader>();
            const QString file = a.text(0);
            // The file is deleted only after S_OK; without a loader, or on a failure code, it
            // stays on disk and the script gets False.
            if (!loader || loader->AppendCurrencyRates(file, a.integer(1) != 0) != S_OK)
                return false;
            QFile::remove(file); // loaded: what the deletion gives does not matter
            return true;
        },
        QStringLiteral("adds new exchange rates from dbf"));
    AddModuleFunction(QStringLiteral("decldesk"), QStringLiteral("set_currency_rate"), QStringLiteral("siOd"),
                      [](const TPyArgs &a) -> QVariant {
                          if (!dm_val)
                              throw EZRNError(QStringLiteral("Модуль ведения курсов валют не подключен"));
                          const TDateTime date = ValScriptDate(a.value(2));
                          // Catches the 0 that ValScriptDate gives for None or a value that is not
                          // a date, so no rate is stored under it.
                          if (date < 1)
                              throw EZRNError(
                                  QStringLiteral("Не указана дата курса валюты <%1>").arg(a.text(0)));
                          dm_val->SetRate(a.text(0), int(a.integer(1)), date, a.number(3));
                          return {};
                      });
    AddModuleFunction(QStringLiteral("decldesk"), QStringLiteral("currency_rates_address"), QString(),
                      [](const TPyArgs &) -> QVariant {
                          const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
                          return config ? config->ReadString(QStringLiteral("Databases\\Обновление"),
                                                             QStringLiteral("АдресКурсовВалют"), QString())
                                        : QString();
                      });
}

} // namespace

TZRNValutaManager::TZRNValutaManager() = default;

TZRNValutaManager::~TZRNValutaManager()
{
    // The database manager's table list keeps the tables' interfaces without
    // counting them and may outlive the module: the rate module is closed and
    // lets go of the manager here, and its tables live on until the program
    // ends (never freed, so no list entry ever points at a freed table).
    static std::vector<QObject *> s_retired;
    if (m_val) {
        m_val->CloseTables();
        // Both connections drop the database before the module is retired, as the retired object
        // outlives this manager.
        for (TZRNAlias *a : {m_val->data_conn, m_val->nsi_conn})
            a->SetDatabase(nullptr);
        // The global is cleared only if it still points at this manager's module; another one's
        // stays published.
        if (dm_val == m_val.get())
            dm_val = nullptr;
        SetCurrencyTables(nullptr, nullptr);
        // release() gives up ownership, otherwise the unique_ptr member would delete the module
        // right after this body.
        s_retired.push_back(m_val.release());
    }
}

void TZRNValutaManager::Initialize()
{
    Name = QStringLiteral("Модуль ведения курсов валют");
    Version = QStringLiteral("0.1");
    // Adds to the flags already set rather than replacing them.
    EventFlags |= efServerStarted | efActiveTables;
}

HRESULT TZRNValutaManager::DoConnect()
{
    try {
        m_val = std::make_unique<Tdm_val>();
        // Published before Connect, so code run while connecting can already reach the module
        // through dm_val.
        dm_val = m_val.get();
        m_val->Connect(Server.get());
    } catch (const std::exception &e) {
        qWarning().noquote() << "currency module:" << e.what();
        return E_FAIL;
    }
    return S_OK;
}

void TZRNValutaManager::OnServerStarted()
{
    TZRNModule::OnServerStarted();
    if (!m_val)
        return;
    // A failure here is only logged: the server start goes on without the sample rates.
    try {
        m_val->BindValutaProvider();
        FillSampleRates(m_val.get(), QDateTimeToDateTime(QDate::currentDate().startOfDay()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "sample currency rates not placed:" << e.what();
    }
}

HRESULT TZRNValutaManager::QueryInterfaceMore(REFIID iid, void **object)
{
    // The cast selects the base part that matches the requested interface, and AddRef counts the
    // reference the caller receives. Other identifiers go to the base class.
    if (iid == IID_ICurrencyRatesLoader) {
        *object = static_cast<ICurrencyRatesLoader *>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IID_IZRNCurrencyRates) {
        *object = static_cast<IZRNCurrencyRates *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNModule::QueryInterfaceMore(iid, object);
}

HRESULT TZRNValutaManager::AppendCurrencyRates(const QString &fileName, BOOL quiet)
{
    // Linux file names are already the system's own: no code page to convert to
    try {
        if (!dm_val)
            throw EZRNError(QStringLiteral("Модуль ведения курсов валют не подключен"));
        dm_val->LoadRateFile(fileName);
    } catch (const std::exception &) {
        // Quiet callers get E_FAIL in place of the exception; for the others it passes on with its
        // message, so they must be ready to catch it.
        if (quiet)
            return E_FAIL;
        throw;
    }
    return S_OK;
}

HRESULT TZRNValutaManager::GetCrossRate(const QString &from, const QString &to, const QDate &date,
                                        double *rate)
{
    if (!rate)
        return E_POINTER;
    *rate = CalcCrossRateSafe(from, to, ValManagerDate(date));
    return S_OK;
}

HRESULT TZRNValutaManager::GetRate(const QString &code, const QDate &date, double *rate)
{
    // An invalid date answers 1 without a lookup, whereas GetCrossRate passes it on as 0.
    if (!rate)
        return E_POINTER;
    *rate = date.isValid() ? GetValutaRateSafe(code, ValManagerDate(date)) : 1;
    return S_OK;
}

void RegisterValutaManagerClass()
{
    // The static pointer holds the factory for the program's life. Each object is initialized
    // before its interface is handed out, so its name and event flags are set by then.
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_ZRNValutaManager, [] {
        auto object = MakeCom<TZRNValutaManager>();
        object->Initialize();
        return object.As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_ZRNValutaManager, s_factory.get());
    static bool s_scripts = false;
    // Repeated calls register the class factory again but the script functions only once.
    if (!s_scripts) {
        s_scripts = true;
        ValRegisterScriptFunctions();
    }
}

// Answers the number of rows placed: 0 for a null module or when the table already holds any row,
// so existing rates are never mixed with the sample.
int FillSampleRates(Tdm_val *module, TDateTime date)
{
    if (!module)
        return 0;
    std::unique_ptr<TcdsQuery> q = ValutaQuery(module->Valuta);
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"VALUTA\""));
    q->Open();
    if (q->Fields(0)->AsInteger() > 0)
        return 0;
    QFile file(QStringLiteral(":/reference/currency/sample-rates.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Не найден файл примерных курсов валют %1").arg(file.fileName()));
    // The rows in one write: one wait for the disk where each row was one,
    // and a failure leaves none (the next start places them all).
    TcdsTransaction transaction(module->Valuta);
    int rows = 0;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Blank lines and those starting with # are skipped. Trimming also drops a trailing tab,
        // so a line with an empty third cell splits into two cells and is passed over below.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cells = line.split(u'\t');
        if (cells.size() < 3)
            continue;
        module->SetRate(cells[0], cells[1].toInt(), date, cells[2].toDouble());
        ++rows;
    }
    // Reached only when every row went in; an exception from SetRate leaves before it.
    transaction.Commit();
    return rows;
}
