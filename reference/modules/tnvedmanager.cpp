// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/modules/tnvedmanager.h"

#include "data/client/cdsquery.h"
#include "data/drivers/zrn_strings.h"
#include "data/intf/zrn_record.h"
#include "data/modules/zrn_datamodule.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/zrn_version.h"
#include "platform/db/safecall.h"
#include "reference/classifiers/classform.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/fmstedit.h"
#include "reference/nomenclature/fmtnved.h"
#include "reference/nomenclature/tnvedchooser.h"
#include "reference/nomenclature/tnvedlinks.h"
#include "reference/nomenclature/itemrates.h"
#include "reference/nomenclature/paymenttype.h"
#include "reference/nomenclature/ratevariant.h"
#include "reference/nomenclature/showstwindow.h"
#include "reference/nomenclature/tnvedversions.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/modules/appserver.h"
#include "services/python/pybridge.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <algorithm>
#include <utility>

namespace {

// Connects the host to the ТН ВЭД nomenclature database and to an online archive of rates. On
// connection the main module finds or makes the shared global dm_tnved, wraps its tree in a
// separate interface and gives the host that wrapper, itself and several helper services. Later
// calls go through ManagerData(), which throws while no data module exists, so DoConnect must run
// first. The code pickers share one modal window routine, whose result Select keeps as NAME=value
// lines for GetValue and GetValues. The archive module only builds a web address and shows it in
// the host's browser.
const QString s_managerDatabase = QStringLiteral("ТН ВЭД");

// One step of an interface query. Each caller passes its own this, which converts to T*, so the
// pointer stored in object addresses the right base of a class with several interfaces. The
// reference added here belongs to the caller. On a mismatch object stays untouched, which lets the
// callers chain these tests with ||.
template <typename T> bool ManagerHandOut(T *self, REFIID iid, void **object)
{
    if (iid != IIDOf<T>)
        return false;
    self->AddRef();
    *object = self;
    return true;
}

// The tree and its search of `dm_tnved`, as the host answers them.
class TTnvedDataModuleIntf final : public TInterfacedObject<ITnvedTree, IZRNTnvedTreeSearch>
{
public:
    explicit TTnvedDataModuleIntf(Tdm_tnved *dm) : m_dm(dm) {}
    HRESULT GetNodes(int level, bool showAll, ITnvedNodeList **list, TTnvNode *endNode,
                     TTnvNode *parent) override
    {
        if (list)
            *list = nullptr;
        // m_dm is a QPointer and becomes null when the data module is deleted, so a host still
        // holding this interface after that gets E_FAIL instead of a dangling access. The list has
        // been cleared by then, so the caller never reads an old pointer.
        if (!m_dm || !m_dm->Tree)
            return E_FAIL;
        return m_dm->Tree->GetNodes(level, showAll, list, endNode, parent);
    }
    // The two unnamed integers of the interface play no part in the search; only version and text
    // reach the data module.
    HRESULT FindNext(int version, const QString &text, int, int, IZRNTnvedSearchRec **hit) override
    {
        return m_dm ? m_dm->FindNext(version, text, hit) : E_FAIL;
    }

private:
    QPointer<Tdm_tnved> m_dm;
};

// Wraps an opened query as a data record for a caller. With a null record the query still belongs
// to the parameter and is freed on return with E_POINTER.
HRESULT ManagerRecord(std::unique_ptr<TcdsQuery> query, IZRNDataRecord **record)
{
    if (!record)
        return E_POINTER;
    // Ownership leaves the unique_ptr here and goes to the record. Detach below hands the record's
    // reference to the caller, who must release it.
    TcdsQuery *q = query.release();
    *record = MakeCom<TZRNCdsDataRecord>(q, true).As<IZRNDataRecord>().Detach();
    return S_OK;
}

const GUID s_managerOptionalModule = MakeGUID("{E04AD161-51BD-41D2-9F02-6441651D9A6C}");

// Whether asking the host for a module of the class can succeed: the program's
// own classes and those of the module files it found. A host of another kind
// is simply asked.
bool ManagerHostKnowsClass(IZRNServer *server, const CLSID &clsid)
{
    // The program's own classes are looked up first, as this needs no knowledge of the host's
    // kind.
    if (FindInternalClassFactory(clsid))
        return true;
    // When the cast fails the answer is true without any proof that the class exists, so the
    // caller must still be ready for ENoModuleForCLSID.
    const auto *app = dynamic_cast<zrn_server::TAppServer *>(server);
    if (!app)
        return true;
    // Kept in a local so that begin and end below belong to the same list.
    const QList<zrn_server::TModuleFileInfo> files = app->ModuleFiles();
    return std::any_of(files.begin(), files.end(),
                       [&](const zrn_server::TModuleFileInfo &f) { return f.ClassIds.contains(clsid); });
}

// Turns the global pointer into a reference or throws EZRNError. Event handlers that may run
// without a data module test dm_tnved themselves instead; OnOpenTables uses this one on purpose
// inside its try, so a missing module is reported like a failed opening.
Tdm_tnved &ManagerData()
{
    if (!dm_tnved)
        throw EZRNError(QStringLiteral("Модуль ТН ВЭД не создан"));
    return *dm_tnved;
}

} // namespace

QString TTNVEDInfo::InfoName()
{
    return QStringLiteral("TNVEDENCRYPT") + ModuleTestSuffix();
}

QString TTNVEDInfo::InfoComment()
{
    return QStringLiteral("База данных ТН ВЭД");
}

QString TTNVEDInfo::InfoVersion()
{
    try {
        // Keeps only the part before the first blank: "3.12 full" gives "3.12", and a text without
        // a blank is kept whole.
        return GetTnvedVersion(s_managerDatabase).section(u' ', 0, 0);
    } catch (const EZRNError &e) {
        qWarning().noquote() << "nomenclature version:" << e.message();
        return QStringLiteral("Версия не установлена");
    }
}

// Defaulted here rather than in the header, which only forward-declares some of the types held by
// the ComPtr members.
TTNVEDManager::TTNVEDManager() = default;

// Drops the window references first, then deletes the data module, but only if DoConnect of this
// object made it. A module that already existed at that time belongs to someone else and stays.
TTNVEDManager::~TTNVEDManager()
{
    m_activeDialog = nullptr;
    m_ratesWindow = nullptr;
    if (m_ownsDataModule && dm_tnved) {
        Tdm_tnved *dm = dm_tnved;
        // The global is cleared before the delete, so code running during the destruction that
        // tests dm_tnved finds null, not a half-destroyed object.
        dm_tnved = nullptr;
        delete dm;
    }
}

void TTNVEDManager::Initialize()
{
    Name = QStringLiteral("Товарная номенклатура ВЭД");
    Version = QStringLiteral("1.0");
    // Each of the seven flags has its handler among the overrides below, TablesActive being the
    // one for efActiveTables. A new life-cycle handler should get its flag here too; |= keeps
    // flags set earlier.
    EventFlags |= efStopServer | efStartProcessing | efStopProcessing | efCloseTables | efPythonInit |
                  efOpenTables | efActiveTables;
}

HRESULT TTNVEDManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ManagerHandOut<IZRNTnvedDictionary>(this, iid, object) ||
        ManagerHandOut<IZRNTnvedManager3>(this, iid, object) ||
        ManagerHandOut<IZRNTnvedCodeDialog>(this, iid, object) ||
        ManagerHandOut<IZRNTnvedWindows>(this, iid, object))
        return S_OK;
    return E_NOINTERFACE;
}

// Connects the base, then makes and publishes the services in order: component information,
// versions, data module, this manager, code chooser, rates window, and last the optional module.
// The base's result is returned at the end; the later steps don't change it.
HRESULT TTNVEDManager::DoConnect()
{
    const HRESULT hr = TZRNModule::DoConnect();
    m_info = TModuleInfo::Make<TTNVEDInfo>(Server.get());
    // a host without the information list may still take it through its update service
    if (ComPtr<IModuleInfoRegistry> registry; !Supports(Server, registry))
        if (ComPtr<IUpdateManager> update; Supports(Server, update))
            update->RegisterModuleInfo(static_cast<IModuleInfo *>(m_info.get()));
    m_versions = MakeCom<TZRNTnvedVersionManager>();
    Server->AddInterfaceProvider(static_cast<IZRNTnvedVersions *>(m_versions.get()));
    // An existing global module is reused and not owned. A new one is put in the global before
    // Connect, so code reached from Connect can already find it through dm_tnved.
    if (!dm_tnved) {
        dm_tnved = new Tdm_tnved();
        m_ownsDataModule = true;
        dm_tnved->Connect(Server.get());
    }
    // Made after the block above because the wrapper takes the pointer's value at this moment and
    // doesn't follow a later change of the global.
    m_dataModuleIntf = MakeCom<TTnvedDataModuleIntf>(dm_tnved).As<IUnknown>();
    Server->AddInterfaceProvider(m_dataModuleIntf.get());
    Server->AddInterfaceProvider(static_cast<IZRNTnvedManager3 *>(this));
    // the scripts' choices of codes and additional information
    m_chooser = MakeCom<TTnvedReferenceChooser>().As<IUnknown>();
    Server->AddInterfaceProvider(m_chooser.get());
    // the rates and signs viewer that the nomenclature window follows
    m_ratesWindow = MakeCom<TShowStWindow>();
    Server->AddInterfaceProvider(static_cast<IZRNShowStWindowEx *>(m_ratesWindow.get()));
    // the optional module may be absent: it is asked for only when the host knows its class
    if (ComPtr<IModuleProvider> provider;
        ManagerHostKnowsClass(Server.get(), s_managerOptionalModule) && Supports(Server, provider)) {
        // The reference received is dropped at the end of the block, so the call matters only for
        // making the host provide the module. Only ENoModuleForCLSID counts as absence; any other
        // exception leaves DoConnect.
        try {
            ComPtr<IZRNModule> optional;
            provider->GetModule(s_managerOptionalModule, optional.put());
        } catch (const ENoModuleForCLSID &) {
        }
    }
    return hr;
}

// Disconnects the data module but doesn't delete it; that is left to the destructor, so the global
// stays valid after the server stops.
void TTNVEDManager::OnStopServer()
{
    if (dm_tnved)
        dm_tnved->Disconnect();
}

void TTNVEDManager::OnStartProcessing()
{
    if (dm_tnved)
        dm_tnved->CalcSuppressed = false;
}

// Counterpart of OnStartProcessing: the flag is raised when processing stops and lowered when it
// starts again.
void TTNVEDManager::OnStopProcessing()
{
    if (dm_tnved)
        dm_tnved->CalcSuppressed = true;
}

void TTNVEDManager::OnOpenTables()
{
    try {
        ManagerData().OpenTables();
    } catch (const EZRNError &e) {
        // the program goes on without the nomenclature; the reason is told once
        qWarning().noquote() << "nomenclature tables:" << e.message();
        ShowErrorOncePerSession(QStringLiteral("База данных ТН ВЭД недоступна.\r\n") + e.message(),
                                QStringLiteral("KEY_TNVED_DATABASE_UNAVAILABLE"));
    }
}

// The version table alone stands for the whole set: when it is open, the nomenclature tables count
// as open. Without a data module the answer is false.
bool TTNVEDManager::TablesActive()
{
    return dm_tnved && dm_tnved->tnved_version->Active();
}

void TTNVEDManager::OnCloseTables()
{
    if (dm_tnved)
        dm_tnved->CloseTables();
}

void TTNVEDManager::OnPythonInit()
{
    try {
        // Neither function captures the manager, so the scripts' registration holds no pointer to
        // this object.
        AddModuleFunction(
            QStringLiteral("zrn_tnved"), QStringLiteral("get_tnved_dbpath"), QString(),
            [](const TPyArgs &) { return QVariant(TnvedPythonDbPath()); },
            QStringLiteral("Путь к БД ТН ВЭД"));
        // a document shown for a nomenclature window tells it of its code this way
        AddModuleFunction(
            QStringLiteral("zrn_tnved"), QStringLiteral("post_message"), QStringLiteral("ii"),
            [](const TPyArgs &args) {
                // The window arrives from the script as a plain integer and is widened to a
                // pointer-sized one; the second argument is the value sent to it.
                return QVariant(PostTnvedWindowMessage(quintptr(args.integer(0)), int(args.integer(1))));
            },
            QStringLiteral("Сообщение окну ТН ВЭД"));
    } catch (const std::exception &e) {
        qWarning() << "zrn_tnved:" << e.what();
    }
}

QString TnvedPythonDbPath()
{
    return GetDb3Folder(false);
}

// --- IZRNTnvedDictionary ---------------------------------------------------------------------------

QString TTNVEDManager::GetValue(const QString &name)
{
    // The name is compared without regard to case and ends at the first '='. Everything after that
    // belongs to the value, so "KRNAIM=a=b" gives "a=b". Before the first Select, or for an
    // unknown name, the answer is a null string.
    for (const QString &line : std::as_const(m_lastSelection))
        if (line.section(u'=', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1);
    return QString();
}

HRESULT TTNVEDManager::GetValues(IZRNStrings **values)
{
    if (!values)
        return E_POINTER;
    // A fresh list is filled on each call, so a caller who changes it doesn't alter the kept
    // selection.
    ComPtr<TZRNStringList> list = MakeCom<TZRNStringList>();
    for (const QString &line : std::as_const(m_lastSelection))
        list->Add(line);
    *values = list.As<IZRNStrings>().Detach();
    return S_OK;
}

HRESULT TTNVEDManager::Reserved4(QVariant *result)
{
    if (result)
        *result = QVariant();
    return E_NOTIMPL;
}

HRESULT TTNVEDManager::Reserved7(QVariant *result)
{
    if (result)
        *result = QVariant();
    return E_NOTIMPL;
}

// Opens the picker from a key in one of three shapes. A single value is a code, looked up in the
// version for the current date. A list of two is version and code: {7, "0101"} opens version 7 at
// 0101. A list of any other size gives its first element as the code, again with the current
// version. The first two arguments are ignored.
HRESULT TTNVEDManager::Select(const QVariant &, const QString &, const QVariant &keyValues)
{
    int version = 0;
    QString code;
    if (keyValues.typeId() != QMetaType::QVariantList) {
        code = keyValues.toString();
        version = GetTnvedVersionForDate(true, NowDateTime());
    } else if (const QVariantList keys = keyValues.toList(); keys.size() == 2) {
        version = keys.at(0).toInt();
        code = keys.at(1).toString();
    } else {
        // value(0) is used because the list may be empty here; it then gives an invalid variant
        // and so an empty code, where at(0) would be out of range.
        code = keys.value(0).toString();
        version = GetTnvedVersionForDate(true, NowDateTime());
    }
    QString chosenCode;
    QString chosenName;
    const int r = ShowTnvedDialog(version, code, chosenCode, chosenName, true);
    // Written after every call, not just after a choice. After a cancel CODE and KRNAIM are empty,
    // since the dialog routine clears them at its start, while VERSION still holds the version the
    // window was opened with.
    m_lastSelection = {QStringLiteral("CODE=") + chosenCode, QStringLiteral("KRNAIM=") + chosenName,
                       QStringLiteral("VERSION=") + QString::number(version)};
    // The dialog's 0, 1 or E_FAIL becomes the HRESULT. As 1 equals S_FALSE, a cancel passes a
    // SUCCEEDED test, and callers must compare with S_OK to detect a choice.
    return r;
}

// --- IZRNTnvedManager3 -----------------------------------------------------------------------------

int TTNVEDManager::CheckCode(int version, const QString &code, TDateTime date, bool showMessage)
{
    return ManagerData().CheckTnvedCode(version, code, date, showMessage);
}

int TTNVEDManager::CheckCodeName(int version, const QString &code, TDateTime date, QString *name,
                                 bool showMessage)
{
    // The data module needs a real string to write to, while the caller's pointer may be null.
    QString found;
    const int status = ManagerData().CheckTnvedCodeName(version, code, date, found, showMessage);
    if (name)
        *name = found;
    return status;
}

// Answers 1 when NoFeatureRow is true and 0 otherwise, so a nonzero result reports the absence,
// unlike HasFeature. The two methods also take the code and the feature code in opposite order,
// and both are strings, so a swap would still compile.
int TTNVEDManager::CheckFeature(int version, const QString &featureCode, const QString &code)
{
    return ManagerData().NoFeatureRow(version, featureCode, code) ? 1 : 0;
}

HRESULT TTNVEDManager::ShowRatesWindow(IZRNDataRecord *item, IZRNDataRecord *itemCountries,
                                       IZRNDataRecord *base, IZRNDataRecord *baseCountries,
                                       const QString &name, const QString &country, int modeFlags)
{
    // Only the goods item and the base record are required here; the two country records are
    // passed on even when null.
    if (!item || !base)
        return E_INVALIDARG;
    return SafeCall([&] {
        TfmStEdit window;
        window.ShowForItem(item, itemCountries, base, baseCountries, name, country, modeFlags);
        return S_OK;
    });
}

HRESULT TTNVEDManager::ShowItemRates(int version, int kind, const QString &code, const QString &baseText,
                                     IZRNDataRecord *goods, IZRNDataRecord *base, int indicator,
                                     const QString &country)
{
    return SafeCall([&] {
        ChooseRateVariant(version, kind, code, baseText, goods, base, indicator, country);
        return S_OK;
    });
}

HRESULT TTNVEDManager::SelectPaymentType(int version, int kind, const QString &code, QString *paymentType)
{
    // The caller's current value is handed to the choice as its starting point. It is overwritten
    // only after a choice; on S_FALSE it keeps its old content. With a null pointer the choice is
    // still shown but its value is dropped.
    QString chosen = paymentType ? *paymentType : QString();
    if (!SelectTamPlat(version, kind, code, chosen))
        return S_FALSE;
    if (paymentType)
        *paymentType = chosen;
    return S_OK;
}

HRESULT TTNVEDManager::GetTnvedRecord(int version, const QString &code, IZRNDataRecord **record)
{
    // Cleared before the query is opened, so the caller sees null even if opening throws. The two
    // methods below do the same.
    if (record)
        *record = nullptr;
    return ManagerRecord(ManagerData().OpenTnvedRow(version, code), record);
}

HRESULT TTNVEDManager::GetTnvedCURecord(int version, const QString &code, const QString &country,
                                        IZRNDataRecord **record)
{
    if (record)
        *record = nullptr;
    return ManagerRecord(ManagerData().OpenTnvedCURow(version, code, country), record);
}

HRESULT TTNVEDManager::GetTnvedCCRecord(int version, const QString &code, const QString &country,
                                        IZRNDataRecord **record)
{
    if (record)
        *record = nullptr;
    return ManagerRecord(ManagerData().OpenTnvedCCRow(version, code, country), record);
}

// Both answers are success codes, so the result must be compared with S_OK; SUCCEEDED is true for
// "no rows" as well. HasFeature follows the same convention.
HRESULT TTNVEDManager::HasSpecialDuty(int version, const QString &code, const QString &country,
                                      TDateTime date)
{
    return ManagerData().HasSpecialDutyRows(version, code, country, date) ? S_OK : S_FALSE;
}

HRESULT TTNVEDManager::HasFeature(int version, const QString &code, const QString &featureCode)
{
    return ManagerData().HasFeatureRow(version, code, featureCode) ? S_OK : S_FALSE;
}

// --- the nomenclature window -----------------------------------------------------------------------

int TTNVEDManager::ShowTnvedDialog(int &version, const QString &code, QString &chosenCode,
                                   QString &chosenName, bool selectionMode)
{
    chosenCode.clear();
    chosenName.clear();
    int result = 1;
    try {
        TfmTnved *window = TfmTnved::CreateEx(version, nullptr, nullptr, code, selectionMode, true);
        // the window lives by its use count: this reference frees it at the end
        const ComPtr<IZRNWindow> held(window->AsWindow());
        // Set for the time of the modal run, so that GetActiveWindow, called meanwhile by a
        // service or script, answers with this window.
        m_activeDialog = MakeCom<TTnvedActiveWindow>(window).As<IUnknown>();
        const int modal = RunReferenceDialog(window);
        if (modal == QDialog::Accepted) {
            chosenCode = TnvedSelCode;
            chosenName = TnvedSelName;
            version = TnvedSelVersion;
            result = 0;
        }
        // Cleared before held goes out of scope, so this object lets go of the active window
        // before the local reference does.
        m_activeDialog = nullptr;
    } catch (const std::exception &e) {
        m_activeDialog = nullptr;
        qWarning() << "nomenclature window:" << e.what();
        result = E_FAIL;
    }
    return result;
}

// Works on locals because each pointer may be null; a null version starts the dialog from 0. After
// a cancel the caller's code and name become empty and the version is unchanged.
HRESULT TTNVEDManager::SelectCode(int *version, const QString &code, QString *chosenCode, QString *chosenName)
{
    int v = version ? *version : 0;
    QString c;
    QString n;
    const int r = ShowTnvedDialog(v, code, c, n, true);
    if (version)
        *version = v;
    if (chosenCode)
        *chosenCode = c;
    if (chosenName)
        *chosenName = n;
    return r;
}

HRESULT TTNVEDManager::CreateWindow(IUnknown **window)
{
    if (!window)
        return E_POINTER;
    // Made with selection mode off and not run here: the caller receives a reference and decides
    // what to do with the window.
    TfmTnved *made = TfmTnved::CreateEx(5, nullptr, nullptr, QString(), false, true);
    *window = ComPtr<IUnknown>(static_cast<IZRNWindow *>(made)).Detach();
    return S_OK;
}

HRESULT TTNVEDManager::SelectCodeInVersion(int version, const QString &code, QString *chosenCode,
                                           QString *chosenName)
{
    // version is this method's own copy, so a different version picked in the window is not
    // reported back.
    return SelectCode(&version, code, chosenCode, chosenName);
}

HRESULT TTNVEDManager::GetActiveWindow(IUnknown **window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    // The ComPtr is copied before Detach: the caller gets a reference of its own and
    // m_activeDialog keeps its one.
    if (m_activeDialog) {
        *window = ComPtr<IUnknown>(m_activeDialog).Detach();
        return S_OK;
    }
    // else the host's current window, when it is a nomenclature window
    if (const ComPtr<IZRNWindowService> service = HostService<IZRNWindowService>()) {
        ComPtr<IUnknown> current;
        ComPtr<IZRNTnvedWindows> windows;
        // The comparison with this stops an endless recursion, which would arise if the current
        // window handed out this very manager as its IZRNTnvedWindows.
        if (service->GetCurrentWindow(current.put()) == S_OK && current && Supports(current, windows) &&
            windows.get() != static_cast<IZRNTnvedWindows *>(this))
            return windows->GetActiveWindow(window);
    }
    return E_FAIL;
}

HRESULT TTNVEDManager::BrowseCode(int version, const QString &code)
{
    QString c;
    QString n;
    // Selection mode is off and the outputs are dropped; only the 0, 1 or E_FAIL of the dialog
    // routine comes back.
    return ShowTnvedDialog(version, code, c, n, false);
}

// --- the rate archive ------------------------------------------------------------------------------

void TZRNTnvedArchiveManager::Initialize()
{
    Name = QStringLiteral("Архив ставок товарной номенклатуры");
    Version = QStringLiteral("1.0");
}

HRESULT TZRNTnvedArchiveManager::QueryInterfaceMore(REFIID iid, void **object)
{
    return ManagerHandOut<IZRNTnvedArchive>(this, iid, object) ? S_OK : E_NOINTERFACE;
}

QString TnvedArchiveBaseAddress()
{
    // only a web address may replace the service's own
    const QString custom = qEnvironmentVariable("ZRN_QUANDERO").trimmed();
    const QUrl url(custom, QUrl::StrictMode);
    // All conditions must hold: a strictly valid address, a host, and one of the two web schemes.
    // Anything else, including an unset variable, falls back to the default. One trailing slash is
    // cut because the caller appends a path that begins with one.
    if (!custom.isEmpty() && url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        return custom.endsWith(u'/') ? custom.chopped(1) : custom;
    return TnvedArchiveDefaultAddress;
}

QUrl TnvedArchiveAddress(const QString &code, const QString &typ, const QString &revision, qint64 stamp)
{
    QUrl url(TnvedArchiveBaseAddress() + QStringLiteral("/tnved_archive/index.html"));
    QUrlQuery query;
    const auto add = [&query](const char *key, const QString &value) {
        // every value encoded whole: no value adds a parameter of its own
        query.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("code", code);
    add("typ", typ);
    // The semicolon is encoded like any other reserved character, so this value travels as
    // "VARD_QM%3BPLUS" and remains one parameter.
    add("module", QStringLiteral("VARD_QM;PLUS"));
    add("revision", revision);
    add("version", QString::number(stamp));
    // The query text is already fully encoded, and StrictMode takes it as it stands instead of
    // trying to correct it.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

HRESULT TZRNTnvedArchiveManager::ShowArchive(const QString &code, const QString &typ, QString *text)
{
    if (text)
        text->clear();
    const ComPtr<IZRNCEFManager> browser = HostService<IZRNCEFManager>();
    // With TDateTime counting days, one unit of the stamp is 0.0864 seconds: 45000.5 becomes
    // 45000500000. That no longer fits 32 bits, hence qint64. The stamp makes addresses of calls
    // at different moments differ.
    const qint64 stamp = qint64(NowDateTime() * 1000000.0);
    const QUrl url = TnvedArchiveAddress(code, typ, GetProgramRevision(), stamp);
    int state = 0;
    QString answer;
    // The null test comes first, so a host without a browser and a browser that fails both end in
    // the same warning and E_FAIL, with text already cleared.
    if (!browser || browser->ShowBrowserModalEx(url.toString(QUrl::FullyEncoded), &state, &answer, 1,
                                                QStringLiteral("cef_tnvedarchive"), nullptr) != S_OK) {
        ShowWarningMsg(QStringLiteral("Архив ставок недоступен: встроенный браузер не запущен."));
        return E_FAIL;
    }
    if (text)
        *text = answer;
    return S_OK;
}

HRESULT TZRNTnvedArchiveManager::GetArchiveId(QString *id)
{
    if (!id)
        return E_POINTER;
    *id = QStringLiteral("5f0c2a7e9b3d4e61a8c7f2b0d9e41c36");
    return S_OK;
}

// --- registration ----------------------------------------------------------------------------------

namespace {
// These objects register the two classes while the library's static data is initialised, before
// RegisterReferenceModules can be called to pass the factories to the host.
const TComObjectRegistration<TTNVEDManager> s_tnvedManager(CLSID_TNVEDManager);
const TComObjectRegistration<TZRNTnvedArchiveManager> s_tnvedArchive(CLSID_TnvedArchiveManager);
} // namespace

void RegisterReferenceModules()
{
    // The initialiser of a local static runs once even when several threads call the function
    // together. If it throws, the static stays uninitialised and the next call tries again.
    static const bool s_registered = [] {
        RegisterFileClassFactoriesWithHost();
        return true;
    }();
    (void)s_registered;
}
