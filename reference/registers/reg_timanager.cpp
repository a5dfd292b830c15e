// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/registers/reg_timanager.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_record.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/registers/dm_reg_ti.h"
#include "reference/registers/fmbanklist.h"
#include "reference/registers/fmreg_bank.h"
#include "reference/registers/fmreg_ti.h"

#include <QtCore/QDebug>
#include <QtCore/QScopeGuard>

namespace {

// Serves the register of legal entities, its accounts, the bank list and the last client through
// the manager's interfaces. DoConnect creates the data module; the calls that work on its tables
// then move a cursor, by a search or a modal window, and hand back a record built on that same
// table. The table's current row is therefore shared state: the participant calls read it right
// after the organisation or bank call that set it. S_OK means found, chosen or done, while S_FALSE
// means nothing found, a cancelled choice, or a bank already listed.
ComPtr<IZRNDataRecord> RegTiRecord(TcdsTable *table, bool owns = false)
{
    return MakeCom<TZRNCdsDataRecord>(table, owns).As<IZRNDataRecord>();
}

// Detach gives the reference to the caller, who has to release it.
void RegTiGive(IZRNDataRecord **out, TcdsTable *table, bool owns = false)
{
    if (out)
        *out = RegTiRecord(table, owns).Detach();
}

// Run first by the calls that return a record, so a caller that gets S_FALSE or a failure finds
// null there and not a stale pointer.
void RegTiClear(IZRNDataRecord **out)
{
    if (out)
        *out = nullptr;
}

// The value list of a Locate: one value, or a list for several fields.
bool RegTiLocate(TcdsTable *table, const QString &fields, const QVariant &values)
{
    // The tables are opened on first use, so a search can be the very first call after connecting.
    if (!table->Active())
        table->Open();
    return table->Locate(fields, values);
}

// A null record, an unknown field and a blank value all give the same empty text, and " 044 "
// comes back as "044".
QString RegTiField(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    QString text;
    if (record && record->FindField(name, field.put()) == S_OK && field)
        field->GetAsString(&text);
    return text.trimmed();
}

// The current row of a table as NAME=value lines into a strings interface.
void RegTiRowToStrings(TcdsTable *table, IZRNStrings *out)
{
    if (!out)
        return;
    const ComPtr<IZRNDataRecord> record = RegTiRecord(table);
    QStringList lines;
    RecordIntfToStrings(record.get(), lines);
    // The old lines go only after the row has been read, and the list then holds this row alone.
    out->Clear();
    for (const QString &line : std::as_const(lines))
        out->Add(line);
}

// Rebuilds the list as NAME=value lines, the form RegTiLineValue searches and AddOrganisation
// passes to SetFieldValues. A null list counts as an empty one.
QStringList RegTiLines(IZRNStrings *values)
{
    QStringList lines;
    if (!values)
        return lines;
    for (int i = 0; i < values->GetCount(); ++i)
        lines << values->GetName(i) + u'=' + values->GetValueFromIndex(i);
    return lines;
}

QString RegTiLineValue(const QStringList &lines, const QString &name)
{
    // The equals sign belongs to the prefix: looking for "KPP" must not stop at "KPP1=770101001".
    // Case is ignored, the first matching line wins, and a missing name gives an empty text.
    const QString prefix = name + u'=';
    for (const QString &line : lines)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return QString();
}

// Each exception of a register call becomes a failure the caller sees: the
// interfaces answer HRESULTs, but the register's own errors travel as they are.
template <typename F> HRESULT RegTiGuard(F &&call)
{
    try {
        return call();
    } catch (const EReg_tiError &) {
        // Handlers are tried in order, so this one has to stand before the std::exception handler
        // for register errors to pass through unchanged.
        throw;
    } catch (const std::exception &e) {
        // The user sees the message here; the caller learns no more than E_FAIL.
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return E_FAIL;
    }
}

} // namespace

TZRNReg_tiManager::TZRNReg_tiManager() = default;

TZRNReg_tiManager::~TZRNReg_tiManager()
{
    // The database manager's table list keeps the tables' interfaces without
    // counting them and may outlive the module: the tables are closed and let
    // go of the manager, and the module lives on until the program ends.
    static std::vector<QObject *> s_retired;
    // Without a successful construction in DoConnect there is no module, and nothing to close.
    if (m_module) {
        m_module->CloseTables();
        m_module->data_conn->SetDatabase(nullptr);
        // The global is cleared only while it still points at this module, so a module published
        // later by another manager stays in place.
        if (dmReg_ti == m_module.get())
            dmReg_ti = nullptr;
        // release() ends the unique_ptr's ownership without deleting the object; the static list
        // keeps the pointer reachable.
        s_retired.push_back(m_module.release());
    }
}

// The class factory calls this straight after construction. The event flags are added with |=, so
// bits set before stay set.
void TZRNReg_tiManager::Initialize()
{
    Name = QStringLiteral("Справочник юридических лиц");
    Version = QStringLiteral("1.0");
    EventFlags |= efServerStarted | efCloseTables;
}

// Creates the data module and publishes it as dmReg_ti before connecting it. A failure is written
// to the log and answered with E_FAIL, with no message box.
HRESULT TZRNReg_tiManager::DoConnect()
{
    try {
        m_module = std::make_unique<TdmReg_ti>();
        dmReg_ti = m_module.get();
        m_module->Connect(Server.get());
    } catch (const std::exception &e) {
        qWarning().noquote() << "register of legal entities:" << e.what();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TZRNReg_tiManager::QueryInterfaceMore(REFIID iid, void **object)
{
    // The pointer must already have its interface type when it arrives here: with several base
    // classes the interfaces lie at different addresses, and a plain this stored as void* would
    // lead to the wrong table of methods. AddRef counts the reference the caller receives.
    const auto give = [&](auto *p) {
        *object = p;
        AddRef();
        return S_OK;
    };
    if (iid == IID_IZRNReg_ti)
        return give(static_cast<IZRNReg_ti *>(this));
    if (iid == IID_IZRNReg_tiAccounts)
        return give(static_cast<IZRNReg_tiAccounts *>(this));
    if (iid == IID_IZRNBankList)
        return give(static_cast<IZRNBankList *>(this));
    if (iid == IID_IZRNLastClient)
        return give(static_cast<IZRNLastClient *>(this));
    if (iid == IID_IZRNParticipantRegister)
        return give(static_cast<IZRNParticipantRegister *>(this));
    return TZRNModule::QueryInterfaceMore(iid, object);
}

// Throws when the module has not been created. AddOrganisation and SelectAccount call it outside
// RegTiGuard, so there the exception goes straight to the caller.
void TZRNReg_tiManager::checkModule() const
{
    if (!m_module)
        throw EZRNError(QStringLiteral("Справочник юридических лиц не подключен"));
}

// --- organisations ---------------------------------------------------------------------

bool TZRNReg_tiManager::selectOrganisation(const QString &inn, const QString &name, const QString &caption,
                                           bool quiet, const QString &kpp1, const QString &kpp,
                                           int roleFilter)
{
    checkModule();
    TcdsTable *reg = m_module->Reg_ti;
    if (!reg->Active())
        reg->Open();
    bool chosen = false;
    QVariant key;
    // Declared before the filter guard and so run after it: taking the filter off may move the
    // table, and this then returns it to the chosen row. When nothing was chosen the cursor is
    // left alone.
    const auto back = qScopeGuard([&] {
        if (chosen)
            reg->LocateKey(key);
    });
    if (quiet) {
        // On the quiet path the search result alone decides; no window opens and roleFilter is not
        // applied.
        chosen = m_module->FindOrganisation(inn, name, kpp1, kpp);
    } else {
        // Created before the window, so the window is destroyed first and the filter removed
        // afterwards, also when an exception leaves the block.
        const auto unfilter = qScopeGuard([reg] {
            reg->SetFiltered(false);
            reg->OnFilterRecord = nullptr;
        });
        TfmReg_ti window(m_module.get());
        if (!caption.isEmpty())
            window.setWindowTitle(caption);
        window.SetRoleFilter(roleFilter);
        // The result is ignored on purpose: the search only puts the cursor on a starting row, and
        // the user makes the choice.
        m_module->FindOrganisation(inn, name, kpp1, kpp);
        // OK on an empty table is no choice, since there is no row to return.
        chosen = window.exec() == QDialog::Accepted && !reg->IsEmpty();
        // the row chosen, before the role filter goes and moves the table
        if (chosen)
            key = reg->GetKeyValues();
        return chosen;
    }
    if (chosen)
        key = reg->GetKeyValues();
    return chosen;
}

// The window always opens here, because quiet is passed as false, and the search starts from INN
// and name without either KPP.
HRESULT TZRNReg_tiManager::SelectOrganisation(const QString &inn, const QString &name, int roleFilter,
                                              IZRNDataRecord **record, const QString &caption)
{
    RegTiClear(record);
    return RegTiGuard([&] {
        if (!selectOrganisation(inn, name, caption, false, QString(), QString(), roleFilter))
            return S_FALSE;
        RegTiGive(record, m_module->Reg_ti);
        return S_OK;
    });
}

// Uses the same window as the selection but ignores how it was closed, so S_OK comes back after a
// cancel too.
HRESULT TZRNReg_tiManager::ShowRegister(const QString &caption)
{
    return RegTiGuard([&] {
        checkModule();
        TcdsTable *reg = m_module->Reg_ti;
        if (!reg->Active())
            reg->Open();
        const auto unfilter = qScopeGuard([reg] {
            reg->SetFiltered(false);
            reg->OnFilterRecord = nullptr;
        });
        TfmReg_ti window(m_module.get());
        window.setWindowTitle(caption);
        window.SetRoleFilter(0);
        window.exec();
        return S_OK;
    });
}

HRESULT TZRNReg_tiManager::LocateOrganisation(const QString &fields, const QVariant &values,
                                              IZRNDataRecord **record)
{
    RegTiClear(record);
    return RegTiGuard([&] {
        checkModule();
        if (!RegTiLocate(m_module->Reg_ti, fields, values))
            return S_FALSE;
        RegTiGive(record, m_module->Reg_ti);
        return S_OK;
    });
}

// Updates the matching organisation or appends a new one, and replaces its addresses when a record
// of them is given. There is no RegTiGuard here: exceptions reach the caller, those from the
// writing part after the rollback below.
HRESULT TZRNReg_tiManager::AddOrganisation(IZRNStrings *values, int roles, IZRNDataRecord *addresses)
{
    checkModule();
    TdmReg_ti *m = m_module.get();
    TcdsTable *reg = m->Reg_ti;
    const QStringList lines = RegTiLines(values);
    if (!reg->Active())
        reg->Open();
    const auto value = [&](const char *name) { return RegTiLineValue(lines, QLatin1String(name)); };
    bool found = false;
    // Only the exact text "RU" selects the search by tax codes. Any other country, and a missing
    // COUNTRYCODE, is matched by name.
    if (value("COUNTRYCODE") == u"RU") {
        const QString inn = value("INN"), kpp = value("KPP"), kpp1 = value("KPP1");
        // One filled code is enough to go on; the error is for all three being empty.
        if (inn.isEmpty() && kpp.isEmpty() && kpp1.isEmpty())
            throw EEmptyINN(QStringLiteral("Невозможно добавить клиента с пустым номером ИНН и КПП"));
        // stored codes may be empty texts or nulls: both count as empty
        const QVariantList key{inn.isEmpty() ? QVariant() : QVariant(inn),
                               kpp.isEmpty() ? QVariant() : QVariant(kpp),
                               kpp1.isEmpty() ? QVariant() : QVariant(kpp1)};
        // With INN "7701" and no KPP the first search looks for "7701", null, null and the second
        // for "7701" with two empty texts.
        found = reg->Locate(QStringLiteral("INN;KPP;KPP1"), key) ||
                reg->Locate(QStringLiteral("INN;KPP;KPP1"), QVariantList{inn, kpp, kpp1});
    } else {
        const QString name = value("ZAYV");
        if (name.isEmpty())
            throw EEmptyName(QStringLiteral("Заполните наименование организации"));
        found = reg->Locate(QStringLiteral("ZAYV"), name);
    }
    if (found) {
        // Asked before the transaction object exists, so a refusal returns with nothing to undo.
        if (!AskYesNo(QStringLiteral(
                "Сведения о данной организации уже содержаться в справочнике. Обновить информацию?")))
            return S_FALSE;
    }
    TcdsTransaction transaction(reg);
    // The key of the row being updated, kept for the way back after a failure. It stays null for a
    // new row, which has no earlier position.
    const QVariant before = found ? reg->GetKeyValues() : QVariant();
    try {
        if (found)
            EditIfBrowsing(reg);
        else
            reg->Append();
        SetFieldValues(reg, lines, true);
        reg->FieldByName(QStringLiteral("PREFERIDO"))->SetAsBoolean(true);
        // Emptied so that the address loop below can fill it again from the new addresses.
        reg->FieldByName(QStringLiteral("EXTRAADDR"))->Clear();
        m->SetRoles(roles);
        if (addresses) {
            TcdsTable *addr = m->Reg_tiAddr;
            // The link to the addresses is taken by position: the first field of Reg_ti has to be
            // the one that the GUID column of Reg_tiAddr refers to.
            const QString guid = reg->Fields(0)->AsString();
            // The incoming addresses replace the stored ones. A record without rows therefore
            // removes all of them, whereas a null record leaves them as they are.
            addr->DeleteWhere(QStringLiteral("GUID"), {TVarRec(guid)}, addr->Active());
            if (!addr->Active())
                addr->Open();
            static const QStringList skipped{QStringLiteral("ND"), QStringLiteral("NPP"),
                                             QStringLiteral("UNIQ")};
            for (SafeCallCheck(addresses->First()); !addresses->Eof(); SafeCallCheck(addresses->Next())) {
                addr->Append();
                for (int i = 0; i < addresses->GetFieldCount(); ++i) {
                    ComPtr<IZRNDataField> field;
                    if (addresses->GetFieldByIndex(i, field.put()) != S_OK || !field)
                        continue;
                    const QString name = field->GetFieldName();
                    TField *target = addr->FindField(name);
                    // Columns are matched by name. One that the address table lacks, that is
                    // read-only there, or that stands in the skipped list is passed over without
                    // an error.
                    if (!target || skipped.contains(name, Qt::CaseInsensitive) || target->ReadOnly())
                        continue;
                    QString text;
                    field->GetAsString(&text);
                    UpdateFieldString(target, text);
                }
                // Written after the copying, so a GUID brought along by the incoming record cannot
                // tie the address to another organisation.
                addr->FieldByName(QStringLiteral("GUID"))->SetAsString(guid);
                addr->Post();
                // The first address that gives a non-empty text fills the field. With two filled
                // addresses the second finds it taken and changes nothing.
                if (reg->FieldByName(QStringLiteral("EXTRAADDR"))->AsString().isEmpty()) {
                    EditIfBrowsing(reg);
                    reg->FieldByName(QStringLiteral("EXTRAADDR"))
                        ->SetAsString(TdmReg_ti::JoinFields(addr, TdmReg_ti::AddressTableTextFields()));
                }
            }
            PostIfEditing(reg);
        }
        transaction.Commit();
    } catch (...) {
        // The rollback comes before the refresh below; otherwise the tables would reload rows that
        // are about to disappear.
        transaction.Rollback();
        if (IsEditState(reg->State()))
            reg->Cancel();
        for (TcdsTable *t : {reg, m->Reg_tiAddr})
            if (t->Active()) {
                // Pending changes are dropped first, then the rows are read again, so that both
                // tables show what the database holds after the rollback.
                t->CancelUpdates();
                t->Refresh();
            }
        if (!before.isNull())
            reg->LocateKey(before);
        // Rethrown once the tables are restored, so the caller gets the original error.
        throw;
    }
    return S_OK;
}

HRESULT TZRNReg_tiManager::GetAddresses(const QString &guid, IZRNDataRecord **record)
{
    RegTiClear(record);
    return RegTiGuard([&] {
        checkModule();
        // The addresses go into a table of their own, and walking through them does not move the
        // shared Reg_tiAddr cursor.
        std::unique_ptr<TcdsTable> subset = m_module->Reg_tiAddr->CreateSubset(
            QStringLiteral("GUID;UNIQ"), {TVarRec(guid)}, true, false, -1, false, true);
        if (!subset || subset->IsEmpty())
            return S_FALSE;
        // release() and owns set to true pass the subset to the record. The other calls pass one
        // of the module's own tables, which the record must not own.
        RegTiGive(record, subset.release(), true);
        return S_OK;
    });
}

// --- accounts and banks -----------------------------------------------------------------

HRESULT TZRNReg_tiManager::SelectAccount(const QString &okpo, const QString &inn, IZRNDataRecord **record,
                                         const QString &caption)
{
    RegTiClear(record);
    checkModule();
    if (!SelectAccountWindow(okpo, inn, caption))
        return S_FALSE;
    RegTiGive(record, m_module->Reg_bank);
    return S_OK;
}

HRESULT TZRNReg_tiManager::LocateAccount(const QString &fields, const QVariant &values,
                                         IZRNDataRecord **record)
{
    RegTiClear(record);
    return RegTiGuard([&] {
        checkModule();
        if (!RegTiLocate(m_module->Reg_bank, fields, values))
            return S_FALSE;
        RegTiGive(record, m_module->Reg_bank);
        return S_OK;
    });
}

HRESULT TZRNReg_tiManager::SelectBank(const QString &okpo, const QString &filial, const QString &bic,
                                      IZRNDataRecord **record, const QString &caption)
{
    RegTiClear(record);
    return RegTiGuard([&] {
        checkModule();
        if (!SelectBankWindow(okpo, filial, bic, caption))
            return S_FALSE;
        RegTiGive(record, m_module->Banklist);
        return S_OK;
    });
}

HRESULT TZRNReg_tiManager::ShowBanks()
{
    return RegTiGuard([&] {
        checkModule();
        // The selection window serves for viewing here; its answer is dropped.
        SelectBankWindow(QString(), QString(), QString(), QStringLiteral("Справочник банков"));
        return S_OK;
    });
}

// Common to both AddBank overloads, which differ only in the function that fetches a value by
// column name.
HRESULT TZRNReg_tiManager::addBank(const std::function<QString(const char *)> &value)
{
    checkModule();
    const QString okpo = value("OKPO"), filial = value("FILIAL"), bic = value("BIC");
    // OKPO or BIC has to be present; FILIAL alone does not identify a bank.
    if (okpo.isEmpty() && bic.isEmpty())
        return E_INVALIDARG;
    TcdsTable *banks = m_module->Banklist;
    if (!banks->Active())
        banks->Open();
    const auto keyValue = [](const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); };
    // Empty parts of the key are tried as empty texts and then as nulls, since either may be
    // stored. A match means the bank is already listed: S_FALSE, and its row is not changed.
    if (banks->Locate(QStringLiteral("OKPO;FILIAL;BIC"), QVariantList{okpo, filial, bic}) ||
        banks->Locate(QStringLiteral("OKPO;FILIAL;BIC"),
                      QVariantList{keyValue(okpo), keyValue(filial), keyValue(bic)}))
        return S_FALSE;
    banks->Append();
    for (const char *name : {"OKPO", "FILIAL", "BIC", "NAME", "ADRES"})
        UpdateFieldString(banks->FieldByName(QLatin1String(name)), value(name));
    banks->Post();
    return S_OK;
}

// With a null record every value is empty, and addBank answers E_INVALIDARG.
HRESULT TZRNReg_tiManager::AddBank(IZRNDataRecord *record)
{
    return RegTiGuard([&] {
        return addBank([record](const char *name) { return RegTiField(record, QLatin1String(name)); });
    });
}

// --- the last client -----------------------------------------------------------------------

QStringList TZRNReg_tiManager::SplitLastClient(const QString &value)
{
    QStringList parts = value.split(u'|');
    // The stored text begins with a bar, so the first part is the nothing in front of it:
    // "|77|01||Alfa" splits into "", "77", "01", "", "Alfa". An empty value still yields one part,
    // so there is always one to remove.
    parts.removeFirst();
    // Callers index parts 0 to 3 without checking, so short values are padded up to four.
    while (parts.size() < 4)
        parts << QString();
    return parts.mid(0, 4);
}

HRESULT TZRNReg_tiManager::GetLastClient(QString *inn, QString *kpp, QString *name)
{
    for (QString *out : {inn, kpp, name})
        if (out)
            out->clear();
    const ComPtr<IZRNSessionInfo> session = HostService<IZRNSessionInfo>();
    QString value;
    if (!session || FAILED(session->GetSessionValue(QStringLiteral("LASTCLIENT"), &value)) || value.isEmpty())
        return S_FALSE;
    const QStringList parts = SplitLastClient(value);
    if (inn)
        *inn = parts[0];
    if (kpp)
        *kpp = parts[1];
    // Index 3, because index 2 is KPP1, which this call does not return.
    if (name)
        *name = parts[3];
    return S_OK;
}

HRESULT TZRNReg_tiManager::SelectLastClient(IZRNDataRecord **record, bool quiet, const QString &caption)
{
    RegTiClear(record);
    const ComPtr<IZRNSessionInfo> session = HostService<IZRNSessionInfo>();
    if (!session)
        return S_FALSE;
    return RegTiGuard([&] {
        QString value;
        session->GetSessionValue(QStringLiteral("LASTCLIENT"), &value);
        const QStringList parts = SplitLastClient(value);
        // The two KPP values change places: part 2 is KPP1 and part 1 is KPP, and
        // selectOrganisation takes KPP1 first.
        if (!selectOrganisation(parts[0], parts[3], caption, quiet, parts[2], parts[1], 0))
            return S_FALSE;
        TcdsTable *reg = m_module->Reg_ti;
        const auto text = [reg](const char *name) {
            return reg->FieldByName(QLatin1String(name))->AsString();
        };
        // Remembers the new choice in the form SplitLastClient reads. The four texts go into one
        // arg call, which replaces in a single pass, so a "%1" inside a name stays as it is.
        session->SetSessionValue(
            QStringLiteral("LASTCLIENT"),
            QStringLiteral("|%1|%2|%3|%4").arg(text("INN"), text("KPP"), text("KPP1"), text("ZAYV")));
        RegTiGive(record, reg);
        return S_OK;
    });
}

// --- the scripts' participant register --------------------------------------------------------

HRESULT TZRNReg_tiManager::ChooseParticipant(int kind, const QString &title, IZRNStrings *params,
                                             IZRNStrings *record)
{
    const QString inn = params ? params->GetValue(QStringLiteral("INN")) : QString();
    const QString name = params ? params->GetValue(QStringLiteral("ZAYV")) : QString();
    ComPtr<IZRNDataRecord> chosen;
    const HRESULT hr = SelectOrganisation(inn, name, kind, chosen.put(), title);
    // S_OK means the module exists and its table stands on the chosen row, so the row can be read
    // from the table directly.
    if (hr == S_OK)
        RegTiRowToStrings(m_module->Reg_ti, record);
    return hr;
}

HRESULT TZRNReg_tiManager::FindParticipant(const QString &field, const QString &value, IZRNStrings *record)
{
    ComPtr<IZRNDataRecord> found;
    const HRESULT hr = LocateOrganisation(field, value, found.put());
    if (hr == S_OK)
        RegTiRowToStrings(m_module->Reg_ti, record);
    return hr;
}

// Passes no addresses, so the stored ones are left untouched.
HRESULT TZRNReg_tiManager::AddParticipant(int kind, IZRNStrings *values)
{
    return AddOrganisation(values, kind, nullptr);
}

HRESULT TZRNReg_tiManager::ChooseBank(const QString &title, IZRNStrings *params, IZRNStrings *record)
{
    const auto param = [params](const char *name) {
        return params ? params->GetValue(QLatin1String(name)) : QString();
    };
    ComPtr<IZRNDataRecord> chosen;
    const HRESULT hr = SelectBank(param("OKPO"), param("FILIAL"), param("BIC"), chosen.put(), title);
    if (hr == S_OK)
        RegTiRowToStrings(m_module->Banklist, record);
    return hr;
}

HRESULT TZRNReg_tiManager::AddBank(IZRNStrings *values)
{
    return RegTiGuard([&] {
        // Values are trimmed just as RegTiField does for the record overload, and a null list
        // gives empty texts.
        return addBank([values](const char *name) {
            return values ? values->GetValue(QLatin1String(name)).trimmed() : QString();
        });
    });
}

void RegisterReg_tiManagerClass()
{
    // Built on the first call and reused later; the static reference keeps the factory alive.
    // Initialize runs on every new object before it is handed out.
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_ZRNReg_tiManager, [] {
        auto object = MakeCom<TZRNReg_tiManager>();
        object->Initialize();
        return object.As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_ZRNReg_tiManager, s_factory.get());
}
