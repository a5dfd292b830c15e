// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/nsimanager.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "reference/classifiers/codename.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/classifiers/nsichooser.h"
#include "services/modules/appserver.h"
#include "services/python/pybridge.h"

#include <QtCore/QDebug>

#include <exception>

namespace {

// How each operation shows a kind: -1 the operation does not know it,
// 0 without the details panel, 1 with it.
struct TNsiKindEntry
{
    int kind;
    TCodeNameClass windowClass;
    const char *table; // "#letters", "#g52", "#dockinds": the memory classifiers
    // Each column serves one operation: select for Select, record for SelectRecord, show for Show.
    // The explicit signed type matters, because plain char may be unsigned and the tests for "less
    // than 0" would then miss -1.
    signed char select, record, show;
};

// The address of a function template instance is a constant expression, which lets the table below
// be constexpr. It holds how to make a window, so no window exists until an operation passes the
// entry on.
template <class T> constexpr TCodeNameClass NsiClass = &MakeCodeNameWindow<T>;

// Several kinds may share a table and differ in window or details: viddvig opens plain as 5014 and
// with details as 5032. For 2018 the flags 0, -1, -1 mean that Select works without details,
// SelectRecord answers E_NOTIMPL and Show answers E_INVALIDARG. Kinds 2009, 5051 and 5057 have no
// row, since Select and SelectPreference handle them by number.
constexpr TNsiKindEntry NsiKinds[] = {
    {2002, NsiClass<TfmTypeName>, "OTamreg", 0, 0, 1},
    {2004, NsiClass<TfmTypeName>, "Vidtrans", 1, 1, 1},
    {2007, NsiClass<TfmCodeName>, "vid_decl", 1, 1, 1},
    {2013, NsiClass<TfmPackKind>, "vid_up", 0, 1, 0},
    {2016, NsiClass<TfmUnitsOfMes>, "Edizm", 0, 0, 0},
    {2018, NsiClass<TfmVObup>, "V_OBUP", 0, -1, -1},
    {2019, NsiClass<TfmCodeName>, "kl1dt", 1, -1, 1},
    {2021, NsiClass<TfmOksmt_ex>, "Oksmt", 1, -1, -1},
    {2024, NsiClass<TfmCodeName>, "tipts_s", 1, -1, 1},
    {2025, NsiClass<TfmCarMarks>, "mCars", 0, 0, 0},
    {2032, NsiClass<TfmVehCategory>, "TsKat", 1, -1, -1},
    {2035, NsiClass<TfmCodeName>, "ZVGoods", 1, -1, -1},
    {2048, NsiClass<TfmCodeName>, "ips", 1, -1, -1},
    {2053, NsiClass<TfmIdenDocs>, "nsdul", 1, 1, 1},
    {2068, NsiClass<TfmCodeName>, "td_ngcc", 1, 1, -1},
    {5000, NsiClass<TfmTypeCode>, "kl45akdt", 1, -1, -1},
    {5001, NsiClass<TfmCodeName>, "okato", 1, -1, 1},
    {5002, NsiClass<TfmTypeName>, "KatFirm", 1, -1, 1},
    {5003, NsiClass<TfmValKL>, "val_kl", 0, -1, 1},
    {5004, NsiClass<TfmCodeName>, "#letters", 0, -1, 0},
    {5005, NsiClass<TfmCodeName>, "sono", 1, -1, 1},
    {5006, NsiClass<TfmSUTP>, "SUTP", 1, -1, 1},
    {5007, NsiClass<TfmCodeName>, "vid_mark", 1, -1, 1},
    {5008, NsiClass<TfmTypeName>, "kl44", 1, -1, 1},
    {5009, NsiClass<TfmCodeName>, "kl44simp", 1, -1, 1},
    {5010, NsiClass<TfmTypeCode>, "Kl204", 1, -1, 1},
    {5011, NsiClass<TfmTypeCode>, "Kl204", 1, 1, 1},
    {5012, NsiClass<TfmTypeCode>, "Kl204", 1, -1, 1},
    {5013, NsiClass<TfmCodeName>, "kl3110", 1, -1, 1},
    {5014, NsiClass<TfmCodeName>, "viddvig", 0, -1, 0},
    {5015, NsiClass<TfmCodeName>, "Zvet", 0, 0, 0},
    {5016, NsiClass<TfmTypeName>, "tamplat", 1, -1, 1},
    {5017, NsiClass<TfmRWStat_ex>, "RWStat", 0, 1, 0},
    {5018, NsiClass<TfmChkPoints>, "ChkPoint", 0, -1, 0},
    {5019, NsiClass<TfmManufacturer>, "Izgot", 0, 0, 0},
    {5020, NsiClass<TfmInsurer_ex>, "INSURER", 0, 0, 0},
    {5021, NsiClass<TfmDeliveryTerms>, "Uslpost", 0, 1, 0},
    {5022, NsiClass<TfmContacts_ex>, "KTAM_CONTACTS", 0, -1, 0},
    {5023, NsiClass<TfmDockKind>, "vid_doc", 0, -1, 0},
    {5024, NsiClass<TfmTypeName>, "Tamreg", 1, -1, 1},
    {5025, NsiClass<TfmCodeName>, "Measures", 1, 1, 1},
    {5026, NsiClass<TfmCodeName>, "MOTS", 1, -1, -1},
    {5027, NsiClass<TfmTypeName>, "VID_TS", 1, -1, -1},
    {5028, NsiClass<TfmTypeName>, "kl45akdt", 1, -1, -1},
    {5029, NsiClass<TfmCodeName>, "TipDv", 0, -1, -1},
    {5030, NsiClass<TfmCodeName>, "#g52", 0, -1, -1},
    {5031, NsiClass<TfmMaterial>, "vid_up_eco", 1, 1, 1},
    {5032, NsiClass<TfmCodeName>, "viddvig", 1, -1, 1},
    {5033, NsiClass<TfmCodeName>, "TipTs", 1, -1, 1},
    {5034, NsiClass<TfmCodeName>, "ADDR_KIND", 1, -1, -1},
    {5035, NsiClass<TfmTypeName>, "Sdelka", 1, -1, 1},
    {5036, NsiClass<TfmCodeName>, "td_fc", 1, -1, -1},
    {5037, NsiClass<TfmCodeName>, "DTamreg", 1, -1, 1},
    {5038, NsiClass<TfmOKPD2>, "OKPD2", 1, 1, 1},
    {5039, NsiClass<TfmCodeName>, "Soato", 1, -1, 1},
    {5040, NsiClass<TfmCodeName>, "PKSign", 0, -1, -1},
    {5041, NsiClass<TfmCodeName>, "MarkLevel", 1, -1, -1},
    {5042, NsiClass<TfmCodeName>, "MTHTrans", 0, -1, -1},
    {5043, NsiClass<TfmCodeName>, "MOVTrans", 0, -1, -1},
    {5044, NsiClass<TfmCodeName>, "INDMark", 0, -1, -1},
    {5046, NsiClass<TfmCodeName>, "UMType", 0, -1, -1},
    {5047, NsiClass<TfmCodeName>, "MarkKind", 0, -1, -1},
    {5048, NsiClass<TfmCodeName>, "DTSKind", 1, -1, -1},
    {5049, NsiClass<TfmCodeName>, "#dockinds", 1, -1, -1},
    {5050, NsiClass<TfmTypeCode>, "kl45akdt", 1, -1, -1},
    {5052, NsiClass<TfmOpis_t>, "opis_t", 1, 1, -1},
    {5053, NsiClass<TfmKL30>, "kl270", 1, 1, -1},
    {5054, NsiClass<TfmContainerL>, "container_l", 0, -1, -1},
    {5055, NsiClass<TfmContainerW>, "container_wh", 1, -1, -1},
    {5056, NsiClass<TfmContainerT>, "container_t", 1, -1, -1},
};

// Scans in order and returns the first match, so a second row with the same kind would never be
// reached. The pointer leads into the static table and stays valid for the whole run.
const TNsiKindEntry *NsiFindKind(int kind)
{
    for (const TNsiKindEntry &e : NsiKinds)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

// The rows of Kl204 each of its kinds shows, with the caption used when the caller gives none.
bool NsiKl204Type(int kind, QString *type, QString *caption)
{
    // Indexed by kind - 5010, so the order here must follow the kinds 5010, 5011 and 5012.
    static const char *const captions[] = {"Формы расчетов по сделке (договору)",
                                           "Особенности сделки (договора)",
                                           "Особенности расчетов за декларируемые товары"};
    // This check also keeps the caption index within 0 to 2. For other kinds both outputs stay as
    // they were, which lets callers go on using their own title.
    if (kind < 5010 || kind > 5012)
        return false;
    *type = QString::number(kind - 5009);
    // Only an empty caption is replaced. Kind 5011 with no caption gives type "2" and the second
    // caption; with a caption it gives type "2" and the caller's text.
    if (caption->isEmpty())
        *caption = QString::fromUtf8(captions[kind - 5010]);
    return true;
}

// The table of a kind; null (and the reason shown) when it cannot be had.
TDataSet *NsiTableOf(const TNsiKindEntry &entry)
{
    // Must come before the lookups below, which all go through dm_nsi.
    if (!dm_nsi) {
        ShowErrorMsg(QStringLiteral("Справочники не открыты."));
        return nullptr;
    }
    const QString name = QString::fromLatin1(entry.table);
    TDataSet *table = nullptr;
    // The "#" names are not looked up by name: each has its own getter. A new one needs a branch
    // here, or it would go to Table() as an ordinary table name.
    if (name == QLatin1String("#letters"))
        table = dm_nsi->GetLettersTable();
    else if (name == QLatin1String("#g52"))
        table = dm_nsi->GetG52CodeTable();
    else if (name == QLatin1String("#dockinds"))
        table = dm_nsi->GetDocumentKindsTable();
    else
        table = dm_nsi->Table(name);
    // The user is told here, so callers just return E_FAIL and show nothing more.
    if (!table)
        ShowErrorMsg(QStringLiteral("Справочник \"%1\" не найден в базе справочников.").arg(name));
    return table;
}

// Errors of the data sets become E_FAIL with their text shown.
template <typename F> HRESULT NsiGuard(F &&work)
{
    // Only exceptions derived from std::exception are turned into a result; others pass through.
    // The work is a lambda that returns HRESULT, so its early returns leave the lambda and become
    // the answer of the whole method.
    try {
        return work();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return E_FAIL;
    }
}

// Kinds 5000 and 5050: "TYPE;CODE"; without ";" the type is empty and the whole text the start code.
void NsiSplitTypeStart(const QString &start, QString *type, QString *code)
{
    // Splits at the first ";" only: "A;12" gives type "A" and code "12", "A;1;2" gives "A" and
    // "1;2", and "12" gives an empty type and "12".
    const int at = start.indexOf(QLatin1Char(';'));
    *type = at < 0 ? QString() : start.left(at);
    *code = at < 0 ? start : start.mid(at + 1);
}

// S_FALSE is a success code in COM, so SUCCEEDED() is true for a cancelled choice as well. Callers
// have to compare with S_OK to know that something was picked.
HRESULT NsiAnswer(bool chosen)
{
    return chosen ? S_OK : S_FALSE;
}

// Takes over the one reference held in made. It passes to the caller without a further AddRef, or
// is released here when the caller wants no record; adding an AddRef would leak the record. A null
// made is stored as null.
void NsiPutRecord(IZRNDataRecord *made, IUnknown **record)
{
    if (record)
        *record = made;
    else if (made)
        made->Release();
}

} // namespace

TNsiScriptPickers &NsiScriptPickers()
{
    // Built on the first call and shared by all later ones. It is returned by reference, so what
    // the script start stores here is what Select then finds.
    static TNsiScriptPickers s_pickers;
    return s_pickers;
}

void TNSIManager::Initialize()
{
    TZRNModule::Initialize();
    Name = QStringLiteral("Справочники");
    Version = QStringLiteral("1.0");
    // Added with |= after the base has run, so flags it has set are kept.
    EventFlags |= efServerStarted | efCloseTables | efPythonInit | efStopServer;
}

namespace {

// Whether the scripts' picker is there; the scripts' start left for their
// first need runs first (their start installs the pickers).
template <typename Picker> bool nsiScriptPickersStarted(const Picker &picker)
{
    // The picker comes in as a reference to the shared slot, so the test after the start sees a
    // function installed meanwhile. A copy would still be empty at that point.
    if (!picker && PythonStartPending())
        StartPythonOnDemand();
    return bool(picker);
}

} // namespace

void TNSIManager::OnPythonInit()
{
    // A failed registration is only logged, and the return skips installing the pickers. Unless
    // they are set already, kinds 2009 and 5057 then answer with a warning and S_FALSE.
    try {
        RegisterNsiChooserFunctions();
    } catch (const std::exception &e) {
        qWarning() << "decldesk.choose_nsi_row:" << e.what();
        return;
    }
    InstallNsiScriptPickers();
}

// Removes the menu that DoConnect had built. Because the menu is looked up by name among the
// children of dm_nsi, a later connect finds none and can build it again.
void TNSIManager::OnStopServer()
{
    // the reference data module outlives the server and the main window
    if (dm_nsi)
        dm_nsi->FreeMenuManager();
}

HRESULT TNSIManager::DoConnect()
{
    // The base connects first, because the menu is built from Server. CreateMenuManager returns at
    // once on a null server, and the result given back is the base's own, whatever became of the
    // menu.
    const HRESULT result = TZRNModule::DoConnect();
    if (dm_nsi)
        dm_nsi->CreateMenuManager(Server.get());
    return result;
}

HRESULT TNSIManager::QueryInterfaceMore(REFIID iid, void **object)
{
    // Each interface is a separate base with its own address, so the cast must name the one asked
    // for. A direct cast of this to IUnknown would be ambiguous, and the pointer of another
    // interface would call the wrong methods.
    IUnknown *answer = nullptr;
    if (iid == IID_IZRNNSISelector)
        answer = static_cast<IZRNNSISelector *>(this);
    else if (iid == IID_IZRNMaterialNames)
        answer = static_cast<IZRNMaterialNames *>(this);
    else if (iid == IID_IZRNNGRSelector)
        answer = static_cast<IZRNNGRSelector *>(this);
    else if (iid == IID_IZRNNSIReserved)
        answer = static_cast<IZRNNSIReserved *>(this);
    else if (iid == IID_IZRNUtilFees)
        answer = static_cast<IZRNUtilFees *>(this);
    // Interfaces not listed here are left to the base, which also does its own reference counting
    // for them.
    if (!answer)
        return TZRNModule::QueryInterfaceMore(iid, object);
    *object = answer;
    // COM requires a reference for each pointer handed out; the caller gives it back with Release.
    AddRef();
    return S_OK;
}

HRESULT TNSIManager::Select(int kind, const QString &startCode, QString *code, QString *name,
                            const QString &caption)
{
    // Handled before the table lookup, since 2009 has no row and would end as E_NOTIMPL. The
    // picker writes to locals, so the caller's code and name change only after a confirmed choice,
    // and either pointer may be null.
    if (kind == 2009) {
        if (!nsiScriptPickersStarted(NsiScriptPickers().DocumentKind)) {
            ShowWarningMsg(QStringLiteral("Выбор из классификатора видов документов и сведений недоступен: "
                                          "скрипты программы не запущены."));
            return S_FALSE;
        }
        QString chosenCode, chosenName;
        if (!NsiScriptPickers().DocumentKind(QStringLiteral("Классификатор видов документов и сведений"),
                                             startCode, &chosenCode, &chosenName))
            return S_FALSE;
        if (code)
            *code = chosenCode;
        if (name)
            *name = chosenName;
        return S_OK;
    }
    // Also outside the table. The dialog starts from the text already in *code, not from
    // startCode, and name is left untouched.
    if (kind == 5057) {
        if (!nsiScriptPickersStarted(NsiScriptPickers().Container)) {
            ShowWarningMsg(QStringLiteral("Выбор контейнера недоступен: скрипты программы не запущены."));
            return S_FALSE;
        }
        // A working copy: cancelling must not alter the caller's code, even if the picker has
        // written to it.
        QString chosen = code ? *code : QString();
        if (!NsiScriptPickers().Container(QDate::currentDate(), &chosen))
            return S_FALSE;
        if (code)
            *code = chosen;
        return S_OK;
    }
    const TNsiKindEntry *entry = NsiFindKind(kind);
    // A kind that exists but has -1 in this column gets the same answer as an unknown one.
    if (!entry || entry->select < 0)
        return E_NOTIMPL;
    return NsiGuard([&]() -> HRESULT {
        TDataSet *table = NsiTableOf(*entry);
        if (!table)
            return E_FAIL;
        const bool details = entry->select == 1;
        // Kind 5035 ignores the caller's caption and passes an empty title on. The title is a copy
        // because NsiKl204Type may fill it in.
        QString title = kind == 5035 ? QString() : caption;
        QString type;
        // Null when the data set is not a TcdsTable. The filtered forms below need that class, so
        // any other data set falls through to the general call at the end.
        auto *cds = qobject_cast<TcdsTable *>(table);
        if (cds && NsiKl204Type(kind, &type, &title))
            return NsiAnswer(
                SelectCodeNameOfType(entry->windowClass, cds, type, details, title, name, code, startCode));
        // The start code carries the type for these kinds: "A;12" opens the rows of type "A" at
        // "12". Without the split the whole text would be sought as a code.
        if (cds && (kind == 5000 || kind == 5050)) {
            QString start;
            NsiSplitTypeStart(startCode, &type, &start);
            return NsiAnswer(
                SelectCodeNameOfType(entry->windowClass, cds, type, details, title, name, code, start));
        }
        if (cds && kind == 5053)
            return NsiAnswer(SelectKl30(entry->windowClass, cds, startCode, details, title, name, code));
        return NsiAnswer(SelectCodeName(entry->windowClass, table, startCode, details, title, name, code));
    });
}

HRESULT TNSIManager::SelectRecord(int kind, const QString &startCode, IUnknown **record,
                                  const QString &caption)
{
    // Cleared before any return, so the caller never reads a stale pointer after an error or a
    // cancelled choice.
    if (record)
        *record = nullptr;
    const TNsiKindEntry *entry = NsiFindKind(kind);
    if (!entry || entry->record < 0)
        return E_NOTIMPL;
    return NsiGuard([&]() -> HRESULT {
        TDataSet *table = NsiTableOf(*entry);
        if (!table)
            return E_FAIL;
        const bool details = entry->record == 1;
        QString title = caption;
        QString type;
        // Starts as null so that NsiPutRecord can be called whether or not the dialog made a
        // record. The record and the answer stay separate: chosen alone decides between S_OK and
        // S_FALSE.
        IZRNDataRecord *made = nullptr;
        bool chosen = false;
        auto *cds = qobject_cast<TcdsTable *>(table);
        if (cds && NsiKl204Type(kind, &type, &title))
            chosen =
                SelectCodeNameRecordOfType(entry->windowClass, cds, type, details, title, &made, startCode);
        else if (cds && kind == 5053)
            chosen = SelectKl30Record(entry->windowClass, cds, startCode, details, title, &made);
        else
            chosen = SelectCodeNameRecord(entry->windowClass, table, startCode, 0, details, title, &made);
        NsiPutRecord(made, record);
        return NsiAnswer(chosen);
    });
}

HRESULT TNSIManager::SelectPreference(int kind, const QString &type, const QString &startCode, QString *code,
                                      QString *name, const QString &caption)
{
    // The only kind served here. Its type comes as a separate argument, so the start code is used
    // whole and needs no ";" split.
    if (kind != 5051)
        return E_NOTIMPL;
    return NsiGuard([&]() -> HRESULT {
        TcdsTable *table = dm_nsi ? dm_nsi->Table(QStringLiteral("Kod_pref")) : nullptr;
        if (!table)
            return E_FAIL;
        return NsiAnswer(
            SelectCodeNameOfType(NsiClass<TfmTypeCode>, table, type, true, caption, name, code, startCode));
    });
}

HRESULT TNSIManager::Show(int kind, const QString &caption)
{
    const TNsiKindEntry *entry = NsiFindKind(kind);
    // Differs from the selecting methods, which answer E_NOTIMPL for a kind they do not serve.
    if (!entry || entry->show < 0)
        return E_INVALIDARG;
    return NsiGuard([&]() -> HRESULT {
        TDataSet *table = NsiTableOf(*entry);
        if (!table)
            return E_FAIL;
        const bool details = entry->show == 1;
        QString title = caption;
        QString type;
        auto *cds = qobject_cast<TcdsTable *>(table);
        // Kind 5019 does not use the window class of its table row here: it opens the general list
        // with the fields VIN and COUNTRY added. Changing the row's class therefore affects Select
        // and SelectRecord but not Show.
        if (kind == 5019)
            ShowCodeNameEx(NsiClass<TfmCodeName>, table, {QStringLiteral("VIN"), QStringLiteral("COUNTRY")},
                           details, title);
        else if (cds && NsiKl204Type(kind, &type, &title))
            ShowCodeNameOfType(entry->windowClass, cds, type, details, title);
        else
            ShowCodeName(entry->windowClass, table, title, details);
        return S_OK;
    });
}

HRESULT TNSIManager::FindRecord(int kind, const QString &code, IUnknown **record)
{
    if (record)
        *record = nullptr;
    // A separate list from NsiKinds: only these four kinds can be looked up without a dialog, and
    // the record column plays no part. The names must match the tables of the same kinds above.
    const char *name = kind == 2013   ? "vid_up"
                       : kind == 2016 ? "Edizm"
                       : kind == 5021 ? "Uslpost"
                       : kind == 5031 ? "vid_up_eco"
                                      : nullptr;
    if (!name)
        return E_NOTIMPL;
    return NsiGuard([&]() -> HRESULT {
        TcdsTable *table = dm_nsi ? dm_nsi->Table(QLatin1String(name)) : nullptr;
        // A table found also proves that dm_nsi is set, so the call below may use it unchecked.
        if (!table)
            return E_FAIL;
        IZRNDataRecord *made = nullptr;
        // Zero means found; any other result is reported as S_FALSE, with *record still null from
        // the start of the method.
        if (dm_nsi->FindRecord(table, code, &made) != 0)
            return S_FALSE;
        NsiPutRecord(made, record);
        return S_OK;
    });
}

HRESULT TNSIManager::CodeExists(int kind, const QString &code)
{
    if (kind != 5021)
        return E_NOTIMPL;
    return NsiGuard([&]() -> HRESULT {
        TcdsTable *table = dm_nsi ? dm_nsi->Table(QStringLiteral("Uslpost")) : nullptr;
        // The answer of KeyExists goes back unchanged. dm_nsi is used only when a table was found,
        // which implies that it is set.
        return table ? dm_nsi->KeyExists(table, code) : E_FAIL;
    });
}

HRESULT TNSIManager::GetMaterialName(int code, QString *name)
{
    // Emptied first, so that "not found" and errors leave no earlier name behind.
    if (name)
        name->clear();
    return NsiGuard([&]() -> HRESULT {
        TcdsTable *table = dm_nsi ? dm_nsi->Table(QStringLiteral("vid_up_eco")) : nullptr;
        if (!table)
            return E_FAIL;
        // A query of its own, so the search does not go through the table object that the dialogs
        // use. The code is bound as a parameter, and the query is freed on every way out,
        // exceptions included.
        const std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(table);
        query->SetSQLText(QStringLiteral("SELECT NAME_769 FROM VID_UP_ECO WHERE CODE_769 = :CODE LIMIT 1"));
        query->SetParamInteger(QStringLiteral("CODE"), code);
        query->Open();
        if (query->IsEmpty())
            return S_FALSE;
        if (name)
            *name = query->Fields(0)->AsString();
        return S_OK;
    });
}

HRESULT TNSIManager::SelectNGRCode(const QString &ngr, const QString &startCode, QString *code, QString *name,
                                   const QString &caption)
{
    return NsiGuard([&]() -> HRESULT {
        TcdsTable *table = dm_nsi ? dm_nsi->Table(QStringLiteral("NGRCodes")) : nullptr;
        if (!table)
            return E_FAIL;
        // Limits the list to the rows of the given ngr. The subset belongs to this call and must
        // outlive the dialog, which works on it through a plain pointer.
        const std::unique_ptr<TcdsTable> subset =
            MakeClassifierSubset(table, QStringLiteral("NGR;CODE"), ngr);
        if (!subset)
            return E_FAIL;
        return NsiAnswer(
            SelectCodeName(NsiClass<TfmNGRCodes>, subset.get(), startCode, false, caption, name, code));
    });
}

HRESULT TNSIManager::SelectUtilFee(const QString &startCode, const QDate &date, IUnknown **record)
{
    if (record)
        *record = nullptr;
    return NsiGuard([&]() -> HRESULT {
        if (!dm_nsi)
            return E_FAIL;
        // Prepared for the given date, so the same start code may meet different rows on different
        // dates. The query is borrowed from dm_nsi and must not be deleted here.
        TcdsQuery *query = dm_nsi->GetUtilFeesQuery(date);
        IZRNDataRecord *made = nullptr;
        const bool chosen = SelectCodeNameRecord(NsiClass<TfmUtilFees>, query, startCode, 0, true, {}, &made);
        NsiPutRecord(made, record);
        return NsiAnswer(chosen);
    });
}

HRESULT TNSIManager::FindUtilFee(const QString &code, const QDate &date, IUnknown **record)
{
    if (record)
        *record = nullptr;
    return NsiGuard([&]() -> HRESULT {
        if (!dm_nsi)
            return E_FAIL;
        TcdsQuery *query = dm_nsi->GetUtilFeesQuery(date);
        // Looks the code up without a dialog and moves the query to its row. This has to come
        // before the record is made, since the record is built on that query.
        if (!query->Locate(QStringLiteral("CODE"), code))
            return S_FALSE;
        // Detach gives up the smart pointer's reference without releasing it, and NsiPutRecord
        // takes it over. With get() in its place the record would lose that reference at the end
        // of the statement.
        NsiPutRecord(MakeCom<TZRNCdsDataRecord>(query, false).As<IZRNDataRecord>().Detach(), record);
        return S_OK;
    });
}

void RegisterNSIManagerClass()
{
    // The static pointer keeps the factory alive for the whole run, and a repeated call registers
    // the same one. The function given to it makes a module and runs Initialize before anyone else
    // sees it. The way to IUnknown leads through IZRNModule because the class has several IUnknown
    // bases.
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_NSIManager, [] {
        auto object = MakeCom<TNSIManager>();
        object->Initialize();
        return object.As<IZRNModule>().As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_NSIManager, s_factory.get());
}
