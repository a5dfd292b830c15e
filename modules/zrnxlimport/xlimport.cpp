// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnxlimport/xlimport.h"

#include "data/client/aliasservers.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "framework/core/hostserver.h"
#include "modules/zrnxlimport/fmxlimport.h"
#include "modules/zrnxlimport/xltransfer.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>

namespace {

// The first data module made, until it is destroyed. Further ones neither replace nor clear it.
Tdmxlimport *s_xlimportDm = nullptr;

// Gives the default when there is no host configuration to ask.
QString XlImportSetting(const QString &name, const QString &defaultValue)
{
    if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        return config->ReadString(QStringLiteral("Настройки\\Прочие"), name, defaultValue);
    return defaultValue;
}

} // namespace

// --- data module -------------------------------------------------------------------------

Tdmxlimport::Tdmxlimport(QObject *owner, const TSchema *schema) : Tzrndm(owner)
{
    setObjectName(QStringLiteral("dmxlimport"));
    // A caller may pass a schema of its own; otherwise the program's declaration is used.
    const TSchema &s = schema ? *schema : TSchema::Declaration();
    data_conn = CreateSchemaAlias(this, "data_conn", QStringLiteral("Данные"));
    const TSchemaTable *st = s.FindDataset(QStringLiteral("XLProf"), QStringLiteral("dmxlimport"));
    // Thrown before XLProf exists. The destructor, which uses XLProf without a check, does not run
    // for an object whose constructor threw.
    if (!st)
        throw EZRNError(QStringLiteral("В структуре данных нет таблицы XLProf"));
    XLProf = CreateSchemaClientTable(this, *st, data_conn);
    XLProf->SetIndexes(st->indexes);
    XLProf->Loaded();
    if (!s_xlimportDm)
        s_xlimportDm = this;
}

Tdmxlimport::~Tdmxlimport()
{
    // The table is closed before its connection loses the database; StopServer keeps the same
    // order.
    XLProf->Close();
    data_conn->SetDatabase(nullptr);
    // the host's table list keeps the registered table's interface to its end
    if (m_registered) {
        // Without a parent the two objects are not deleted along with this module. Unregistered
        // ones stay its children and go with it.
        XLProf->setParent(nullptr);
        data_conn->setParent(nullptr);
    }
    if (s_xlimportDm == this)
        s_xlimportDm = nullptr;
}

Tdmxlimport *Tdmxlimport::Instance()
{
    return s_xlimportDm;
}

// The caller owns the query, which is returned with its text set but not opened. Quote conversion
// is turned off before the text goes in.
std::unique_ptr<TcdsQuery> Tdmxlimport::Query(const QString &sql) const
{
    auto q = std::make_unique<TcdsQuery>();
    q->SetRemoteServer(data_conn);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    return q;
}

void Tdmxlimport::RegisterTables(IUnknown *server)
{
    Tzrndm::RegisterTables(server);
    AdoptAliasServers(server, {data_conn});
    // Remembers for the destructor whether a host was given; with a null server the tables remain
    // this object's own.
    m_registered = server != nullptr;
}

void Tdmxlimport::StopServer()
{
    CloseTables();
    data_conn->SetDatabase(nullptr);
}

// --- module object ---------------------------------------------------------------------------

TZRNXlImport::TZRNXlImport() = default;

TZRNXlImport::~TZRNXlImport()
{
    // The manager is let go first, because its query function holds a plain pointer to the data
    // module.
    m_manager.reset();
    m_dm.reset();
}

void TZRNXlImport::Initialize()
{
    Name = QStringLiteral("Загрузка данных из Excel");
    Version = QStringLiteral("1.0");
    EventFlags = efServerStarted | efStopServer | efStartProcessing | efStopProcessing;
}

// Adds the import interface to those the base class answers for. The cast picks the right base of
// this object, and the reference is counted for the caller, as COM requires.
HRESULT TZRNXlImport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNXLSImport) {
        *object = static_cast<IZRNXLSImport *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNModule::QueryInterfaceMore(iid, object);
}

// The base connects first, since Server is used right after it. The data module is made and
// registered next, and then the manager that queries through it. The base's result is returned
// unchanged and does not stop the later steps.
HRESULT TZRNXlImport::DoConnect()
{
    const HRESULT result = TZRNModule::DoConnect();
    m_dm = std::make_unique<Tdmxlimport>();
    m_dm->RegisterTables(Server.get());
    Tdmxlimport *dm = m_dm.get();
    m_manager = MakeCom<TZRNXLSProfileManager>([dm](const QString &sql) { return dm->Query(sql); });
    // Without a host the manager is not published, but Import and ProfileManager still use it.
    if (Server)
        Server->AddInterfaceProvider(static_cast<IZRNXLSProfileManager *>(m_manager.get()));
    return result;
}

void TZRNXlImport::OnStopServer()
{
    // The stop may come before DoConnect has made a data module.
    if (m_dm)
        m_dm->StopServer();
}

int TZRNXlImport::Import(const QString &kind, QString *fileName, QString *profileName, IZRNDataRecord *target,
                         IZRNXLSCustomize *customize, int)
{
    return RunXLSImport(m_manager.get(), kind, fileName, profileName, target, customize);
}

// Runs one import from opening the file to writing back the user's choices, and returns the
// window's modal result, not a number of rows. fileName and profileName are read at the start and
// set at the end; either may be null.
int RunXLSImport(TZRNXLSProfileManager *manager, const QString &kind, QString *fileName, QString *profileName,
                 IZRNDataRecord *target, IZRNXLSCustomize *customize)
{
    const ComPtr<IZRNNoValid> noValid = HostService<IZRNNoValid>();
    if (noValid)
        noValid->SetNoValid(true);
    // Runs on every way out, exceptions included. The import window is declared later and so
    // destroyed earlier, which means the flag is still set while the window goes.
    const auto restore = qScopeGuard([&] {
        if (noValid)
            noValid->SetNoValid(false);
    });
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors form a stack, so one set needs exactly one restore. The flag keeps the
    // guard from restoring again after the restore below, yet covers an exception thrown while the
    // file is opened.
    bool cursorSet = true;
    const auto cursor = qScopeGuard([&] {
        if (cursorSet)
            QGuiApplication::restoreOverrideCursor();
    });
    const QString placeNo = XlImportSetting(QStringLiteral("ВорсиланРабочееМесто"), QStringLiteral("01"));
    TfmXLImport window(manager, target, kind.left(50), placeNo);
    window.SetAutoOpen(XlImportSetting(QStringLiteral("LOAD_LAST_FILE"), QString()) == QStringLiteral("Да"));
    window.SetCustomize(customize, profileName ? *profileName : QString());
    window.BeginBusy();
    window.OpenFile(fileName ? *fileName : QString());
    QGuiApplication::restoreOverrideCursor();
    cursorSet = false;
    ComPtr<IZRNXLSImportOptions> modes;
    // A customisation that offers IZRNXLSImportOptions decides which modes the user can choose;
    // otherwise all three are offered.
    window.SetImportModes(customize && Supports(customize, modes)
                              ? modes->GetImportOptions()
                              : xlsImportOverwrite | xlsImportUpdate | xlsImportAppend);
    const int result = window.RunModal();
    // Stores the auto-open choice and hands back the file and profile names. It reads them from
    // the window, so it must run while the window exists.
    const auto writeBack = [&] {
        if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
            config->WriteString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("LOAD_LAST_FILE"),
                                window.AutoOpen() ? QStringLiteral("Да") : QStringLiteral("Нет"));
        if (fileName)
            *fileName = window.FileName();
        if (profileName)
            *profileName = window.ProfileName();
    };
    // Results 2 and 7 skip the transfer, but the choices are still written back.
    if (result != 2 && result != 7) {
        try {
            window.Transfer(customize);
        } catch (...) {
            // The choices are kept even when the transfer fails; the same exception then goes on
            // to the caller.
            writeBack();
            throw;
        }
    }
    writeBack();
    return result;
}
