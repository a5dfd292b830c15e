// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/registers/dm_reg_ti.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/registers/reg_tiintf.h"
#include "services/app/cmdline.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>
#include <QtWidgets/QInputDialog>

// Runs a register of organisations: four tables, the rules that fire when rows are read, edited,
// posted or deleted, a search, role marks, a generator of test rows and menu items. The
// constructor creates and links the tables, caches the fields needed per row and then installs the
// rules; Connect adds the menu later. A deletion runs through several handlers, which share the
// open transaction in m_deleteTransaction. The global flag GlobalCopying switches some of the
// rules off during bulk work.
TdmReg_ti *dmReg_ti = nullptr;

namespace {

const QString s_regTiModule = QStringLiteral("dmReg_ti");

QString RegTiText(TDataSet *table, const char *name)
{
    // A field the table lacks reads as empty text, the same as an empty value.
    TField *f = table->FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

// Owns the menu items and their manager; a child of the module.
class TRegTiMenu : public QObject
{
public:
    // The click handlers capture the module as a plain pointer; the menu is its child and does not
    // outlive it.
    TRegTiMenu(TdmReg_ti *owner, IZRNActionItem *mainMenu, IZRNWindowManager *windows) : QObject(owner)
    {
        setObjectName(QStringLiteral("Menu"));
        m_root = new TTBCustomItem(this);
        auto *service = new TTBSubmenuItem(m_root, QStringLiteral("Сервис"));
        service->setObjectName(QStringLiteral("mmService"));
        m_root->Add(service);
        auto *lists = new TTBSubmenuItem(service, QStringLiteral("Справочники"));
        lists->setObjectName(QStringLiteral("miNsi"));
        service->Add(lists);
        auto *entities = new TTBItem(lists, QStringLiteral("Юридические лица"));
        entities->setObjectName(QStringLiteral("miReg_ti"));
        entities->OnClick = [owner](QObject *) { owner->ShowRegisterClick(); };
        lists->Add(entities);
        auto *banks = new TTBItem(lists, QStringLiteral("Банки"));
        banks->setObjectName(QStringLiteral("miBanks"));
        banks->OnClick = [owner](QObject *) { owner->ShowBanksClick(); };
        lists->Add(banks);
        Generate = new TTBItem(service, QStringLiteral("Сгенерировать REG_TI"));
        Generate->setObjectName(QStringLiteral("miGenerate"));
        // The item is made in any case and merely hidden without the switch, so GenerateItem()
        // returns it either way.
        Generate->SetVisible(HasSwitch(QStringLiteral("reg_ti")));
        Generate->OnClick = [owner](QObject *) { owner->GenerateClick(); };
        service->Add(Generate);
        m_manager = std::make_unique<TZRNItemManager>(mainMenu, m_root, windows);
    }
    // The manager goes while the items it was given still exist; the QObject destructor deletes
    // m_root and its items afterwards.
    ~TRegTiMenu() override { m_manager.reset(); }

    TTBItem *Generate = nullptr;

private:
    TTBCustomItem *m_root = nullptr;
    std::unique_ptr<TZRNItemManager> m_manager;
};

} // namespace

TdmReg_ti::TdmReg_ti(QObject *owner, const TSchema *schema) : TPrefDataModule(owner)
{
    setObjectName(s_regTiModule);
    const TSchema &s = schema ? *schema : TSchema::Declaration();
    // A missing table ends the construction with its name in the message. Indexes and the
    // NoPrimary flag are set here because Loaded() runs later.
    const auto make = [&](const char *name) {
        const TSchemaTable *st = s.FindDataset(QLatin1String(name), s_regTiModule);
        if (!st)
            throw EZRNError(QStringLiteral("В структуре данных нет таблицы %1").arg(QLatin1String(name)));
        TcdsTable *t = CreateSchemaClientTable(this, *st, data_conn);
        t->SetIndexes(st->indexes);
        t->NoPrimary = st->noPrimary;
        return t;
    };
    Reg_ti = make("Reg_ti");
    Reg_tiAddr = make("Reg_tiAddr");
    Reg_bank = make("Reg_bank");
    Banklist = make("Banklist");
    dsReg_ti = new TDataSource(this);
    dsReg_ti->setObjectName(QStringLiteral("dsReg_ti"));
    dsReg_ti->SetDataSet(Reg_ti);
    // Reg_tiAddr shows just the addresses whose GUID equals that of the current organisation.
    Reg_tiAddr->SetMasterSource(dsReg_ti);
    Reg_tiAddr->SetMasterFields(QStringLiteral("GUID"));
    for (TcdsTable *t : {Reg_ti, Reg_tiAddr, Reg_bank, Banklist})
        t->Loaded();
    // the rules and the role filter run for every row read: their fields are found once
    static const char *const marks[] = {"SE", "TA", "TR", "PA"};
    // The position in the list is the role's bit: SE is bit 0 (rrSender, 1), PA is bit 3 (rrPayer,
    // 8). SetRoles holds the same list, so a change of order must be made in both.
    for (int bit = 0; bit < 4; ++bit)
        m_marks[bit] = Reg_ti->FieldByName(QLatin1String(marks[bit]));
    m_country = Reg_ti->FieldByName(QStringLiteral("COUNTRYCODE"));
    m_inn = Reg_ti->FieldByName(QStringLiteral("INN"));
    m_pref = Reg_ti->FieldByName(QStringLiteral("PREFERIDO"));
    m_docKind = Reg_ti->FieldByName(QStringLiteral("G0881"));
    m_docKindName = Reg_ti->FieldByName(QStringLiteral("G0881A"));
    // The calculation rule uses m_pref, m_docKind and m_docKindName without a null check, so it is
    // bound after they are found.
    bindRules();
}

TdmReg_ti::~TdmReg_ti()
{
    // A deletion still open is rolled back before the tables close.
    m_deleteTransaction.reset();
    // Reg_ti closes last because it is the master of Reg_tiAddr.
    for (TcdsTable *t : {Reg_tiAddr, Reg_bank, Banklist, Reg_ti})
        t->Close();
    if (dmReg_ti == this)
        dmReg_ti = nullptr;
}

bool TdmReg_ti::Connect(IUnknown *server)
{
    if (!RegisterWithServer(server))
        return false;
    makeMenu(server);
    return true;
}

QString TdmReg_ti::GetTableName()
{
    return QStringLiteral("Reg_ti");
}

void TdmReg_ti::makeMenu(IUnknown *server)
{
    ComPtr<IZRNWindowManager> windows;
    ComPtr<IZRNMainMenu> mainMenu;
    // The test of m_menu keeps a second Connect from adding the items twice. A host without either
    // interface gets no menu, and Connect still succeeds.
    if (m_menu || !server || !Supports(server, windows) || !Supports(server, mainMenu))
        return;
    auto *menu = new TRegTiMenu(this, mainMenu.get(), windows.get());
    m_menu = menu;
    m_generateItem = menu->Generate;
}

const QStringList &TdmReg_ti::AddressTableTextFields()
{
    static const QStringList s_fields{QStringLiteral("POSTALCODE"), QStringLiteral("REGION"),
                                      QStringLiteral("DISTRICT"),   QStringLiteral("TOWN"),
                                      QStringLiteral("CITY"),       QStringLiteral("STREETHOUSE"),
                                      QStringLiteral("HOUSE"),      QStringLiteral("ROOM")};
    return s_fields;
}

QString TdmReg_ti::JoinFields(TDataSet *table, const QStringList &names)
{
    QStringList parts;
    // The order of the names is the order of the text. With "101000", "" and "Tver" in the fields
    // the result is "101000, Tver"; a name the table lacks is passed over.
    for (const QString &name : names)
        if (TField *f = table->FindField(name))
            parts << f->AsString();
    return JoinNonEmptyArray(QStringLiteral(", "), parts);
}

// --- field rules ---------------------------------------------------------------

void TdmReg_ti::bindRules()
{
    Reg_ti->AfterOpen = [this](TDataSet *) {
        if (GlobalCopying)
            return;
        // Opening Reg_bank opens Banklist through its BeforeOpen, so the organisations bring both
        // tables with them.
        if (!Reg_bank->Active())
            Reg_bank->Open();
        // The flag must accept edits, since BeforePost turns a change of it into a change of the
        // favourites.
        if (TField *f = Reg_ti->FindField(QStringLiteral("PREFERIDO")))
            f->SetReadOnly(false);
    };
    Reg_ti->OnNewRecord = [this](TDataSet *) {
        TField *pref = Reg_ti->FieldByName(QStringLiteral("PREFERIDO"));
        if (pref->IsNull())
            pref->SetAsBoolean(false);
        // A new row starts as no favourite, so posting it with the flag set counts as a change and
        // is stored.
        m_rememberedPref = false;
        Reg_ti->FieldByName(QStringLiteral("ELS"))->SetAsBoolean(true);
        Reg_ti->FieldByName(QStringLiteral("MERGEPDFS"))->SetAsBoolean(false);
    };
    Reg_ti->BeforeEdit = [this](TDataSet *) {
        // Keeps the value before the edit, which BeforePost compares with the new one.
        m_rememberedPref = Reg_ti->FieldByName(QStringLiteral("PREFERIDO"))->AsBoolean();
    };
    Reg_ti->BeforePost = [this](TDataSet *) {
        // G084P is derived at each post: "1" when ADRESS_A or ZAYV_A has text, otherwise "0",
        // whatever the user entered.
        const bool head = !RegTiText(Reg_ti, "ADRESS_A").isEmpty() || !RegTiText(Reg_ti, "ZAYV_A").isEmpty();
        UpdateFieldString(Reg_ti->FieldByName(QStringLiteral("G084P")),
                          head ? QStringLiteral("1") : QStringLiteral("0"));
        const bool pref = Reg_ti->FieldByName(QStringLiteral("PREFERIDO"))->AsBoolean();
        // The favourites are touched only when the flag changed. The first field is the
        // organisation's key there, and the new value is remembered so that a second post does not
        // store it again.
        if (pref != m_rememberedPref) {
            SetFavourite(Reg_ti->Fields(0)->AsString(), pref);
            m_rememberedPref = pref;
        }
    };
    Reg_ti->OnCalcFields = [this](TDataSet *) {
        // Only a null flag is filled, so a recalculation does not overwrite what the user has just
        // set.
        if (m_pref->IsNull())
            m_pref->SetAsBoolean(IsFavourite(Reg_ti->Fields(0)->AsString()));
        const QString kind = m_docKind->IsNull() ? QString() : m_docKind->AsString();
        QString name;
        if (!kind.isEmpty()) {
            // one lookup per document kind and run: the rule runs for every row read
            const auto known = m_docKindNames.constFind(kind);
            if (known != m_docKindNames.constEnd()) {
                name = *known;
            } else {
                QVariant found;
                try {
                    ServerLookup(QStringLiteral("NSDUL"), QStringLiteral("NAME"), QStringLiteral("CODE"),
                                 found, QString(), {TVarRec(kind)});
                } catch (const std::exception &) {
                    found = QString(); // no reference database: the name stays empty
                }
                name = found.toString();
                // An empty name is kept too, so an unknown kind or a failed lookup is not asked
                // for again while this module lives.
                m_docKindNames.insert(kind, name);
            }
        }
        // An empty name is written only to clear an earlier one; a field that is already null
        // stays untouched.
        if (!name.isEmpty() || !m_docKindName->IsNull())
            m_docKindName->SetAsString(name);
    };
    Reg_ti->FieldByName(QStringLiteral("G084P"))->OnChange = [this](TField *field) {
        if (GlobalCopying || m_inG084P)
            return;
        const QString v = field->AsString();
        // Empty, "0" and "1" are accepted as they are; anything else, such as "5", becomes "0".
        if (v.isEmpty() || v == u"0" || v == u"1")
            return;
        // SetAsString changes the field inside its own change event; the flag makes the nested
        // call return at once, and the guard clears it even after an exception.
        m_inG084P = true;
        const auto done = qScopeGuard([this] { m_inG084P = false; });
        field->SetAsString(QStringLiteral("0"));
    };
    TField *driver = Reg_ti->FieldByName(QStringLiteral("DRIVER"));
    driver->OnGetText = [](TField *field, QString &text, bool) { text = field->AsString(); };
    driver->OnSetText = [](TField *field, const QString &text) {
        // Entering the same text again writes nothing.
        if (field->AsString() != text)
            field->SetAsString(text);
    };
    Reg_ti->BeforeDelete = [this](TDataSet *) {
        // In bulk work the caller removes the dependants itself, as GenerateRecords does by
        // statements.
        if (GlobalCopying)
            return;
        // DeleteOrganisation has already opened the transaction; any other deletion of a row gets
        // its own here. AfterDelete commits in both cases.
        if (!m_deleteTransaction)
            m_deleteTransaction = std::make_unique<TcdsTransaction>(Reg_ti);
        try {
            deleteDependants();
        } catch (...) {
            // Null leaves Reg_ti alone, as its row has not been deleted yet. The call also empties
            // m_deleteTransaction, which tells DeleteOrganisation that the undoing is done; the
            // rethrow stops the deletion.
            undoFailedWork(nullptr);
            throw;
        }
    };
    Reg_ti->AfterDelete = [this](TDataSet *) {
        // Empty after a bulk deletion, where BeforeDelete returned before it made a transaction.
        if (!m_deleteTransaction)
            return;
        // The member is emptied before the commit, so the next deletion starts with a transaction
        // of its own.
        const std::unique_ptr<TcdsTransaction> transaction = std::move(m_deleteTransaction);
        transaction->Commit();
    };
    Reg_tiAddr->OnNewRecord = [this](TDataSet *) {
        // Without the organisation's key the new address would not belong to the current master
        // row.
        Reg_tiAddr->FieldByName(QStringLiteral("GUID"))->SetAsString(Reg_ti->Fields(0)->AsString());
    };
    Reg_bank->BeforeOpen = [this](TDataSet *) {
        // The account rows take their bank details from Banklist while they are calculated, and
        // that rule does nothing when Banklist is closed.
        if (!Banklist->Active())
            Banklist->Open();
    };
    Reg_bank->OnCalcFields = [this](TDataSet *) {
        if (!Banklist->Active())
            return;
        // A bank is identified by all three values together; three result fields make a successful
        // lookup return a list.
        const QVariant found =
            Banklist->Lookup(QStringLiteral("OKPO;FILIAL;BIC"),
                             QVariantList{Reg_bank->FieldByName(QStringLiteral("OKPO_BNK"))->AsVariant(),
                                          Reg_bank->FieldByName(QStringLiteral("FIL_BNK"))->AsVariant(),
                                          Reg_bank->FieldByName(QStringLiteral("BIC"))->AsVariant()},
                             QStringLiteral("NAME;ADRES;KOR"));
        // No matching bank: the calculated fields are left as they are.
        if (found.typeId() != QMetaType::QVariantList)
            return;
        const QVariantList values = found.toList();
        Reg_bank->FieldByName(QStringLiteral("NAME"))->SetAsString(values.value(0).toString());
        Reg_bank->FieldByName(QStringLiteral("ADDR"))->SetAsString(values.value(1).toString());
        Reg_bank->FieldByName(QStringLiteral("KOR"))->SetAsString(values.value(2).toString());
    };
}

void TdmReg_ti::deleteDependants()
{
    // The key and both codes are read first, while the organisation is still the current row.
    const QString guid = Reg_ti->Fields(0)->AsString();
    if (!guid.isEmpty())
        Reg_tiAddr->DeleteWhere(QStringLiteral("GUID"), {TVarRec(guid)}, Reg_tiAddr->Active());
    const QString okpo = RegTiText(Reg_ti, "NOMR3");
    const QString inn = RegTiText(Reg_ti, "INN");
    // An organisation without both codes owns no accounts: the empty key would
    // otherwise take the accounts of every other holder without codes.
    if (okpo.isEmpty() && inn.isEmpty())
        return;
    if (!Reg_bank->Active())
        Reg_bank->Open();
    // one by one, so that each account leaves the way any other deletion does
    Reg_bank->DisableControls();
    // Turns the controls on again however the scan ends, also when a deletion throws.
    const auto enable = qScopeGuard([this] { Reg_bank->EnableControls(); });
    Reg_bank->First();
    while (!Reg_bank->Eof()) {
        // Both codes must match: an organisation with an INN but no NOMR3 takes only accounts with
        // that INN and an empty OKPO_UCH. After Delete the following row is current, so Next is
        // called only for a row that stays; calling it after both would skip an account.
        if (RegTiText(Reg_bank, "OKPO_UCH") == okpo && RegTiText(Reg_bank, "INN_UCH") == inn)
            Reg_bank->Delete();
        else
            Reg_bank->Next();
    }
}

void TdmReg_ti::undoFailedWork(TcdsTable *table)
{
    // The rollback comes first, so that the Refresh calls below read the restored rows.
    m_deleteTransaction.reset(); // rolls back
    if (table && table->Active())
        table->CancelUpdates();
    // what was applied inside the transaction is gone from the database again
    for (TcdsTable *t : {Reg_bank, Reg_tiAddr})
        if (t->Active()) {
            // Local changes are dropped before the rows are read again; closed tables hold nothing
            // to restore.
            t->CancelUpdates();
            t->Refresh();
        }
}

void TdmReg_ti::DeleteOrganisation()
{
    // Without a current organisation the call does nothing and reports no error.
    if (!Reg_ti->Active() || Reg_ti->IsEmpty())
        return;
    // Opened before Delete, so the dependants and the organisation's own row fall under the same
    // transaction.
    m_deleteTransaction = std::make_unique<TcdsTransaction>(Reg_ti);
    // Taken before the deletion, because the refresh after a failure can lose the position.
    const QVariant key = Reg_ti->GetKeyValues();
    try {
        Reg_ti->Delete();
    } catch (...) {
        // Still set when the organisation's own row could not be deleted after its dependants had
        // gone. A failure in deleteDependants has been undone by BeforeDelete, which left this
        // empty.
        if (m_deleteTransaction) {
            undoFailedWork(Reg_ti);
            Reg_ti->Refresh();
            Reg_ti->LocateKey(key);
        }
        throw;
    }
}

// --- search and roles -------------------------------------------------------------

bool TdmReg_ti::FindOrganisation(const QString &inn, const QString &name, const QString &kpp1,
                                 const QString &kpp)
{
    QString fields;
    QVariantList values;
    // An INN takes precedence: the name is then ignored, even when the INN is not found.
    if (!inn.isEmpty()) {
        // KPP1 counts only together with KPP; beside an INN alone it is ignored.
        if (kpp.isEmpty()) {
            fields = QStringLiteral("INN");
            values = {inn};
        } else if (!kpp1.isEmpty()) {
            fields = QStringLiteral("INN;KPP;KPP1");
            values = {inn, kpp, kpp1};
        } else {
            fields = QStringLiteral("INN;KPP");
            values = {inn, kpp};
        }
    } else if (!name.isEmpty()) {
        fields = QStringLiteral("ZAYV");
        values = {name};
    } else {
        // With neither INN nor name there is nothing to search for, and the table is not even
        // opened.
        return false;
    }
    if (!Reg_ti->Active())
        Reg_ti->Open();
    const TIndexData index = Reg_ti->SaveIndex();
    TBookmark mark{};
    bool found = false;
    // the row is found again by its bookmark: a search by its key would read every row
    const auto restore = qScopeGuard([&] {
        // The index is restored before the bookmark is used, so the found row is the current one
        // in the caller's order. The guard runs on every exit, also when the search throws.
        Reg_ti->RestoreIndex(index);
        if (found && Reg_ti->BookmarkValid(mark))
            Reg_ti->GotoBookmark(mark);
    });
    // FindKey compares the values with the index fields by position, so both lists are built in
    // the same order above.
    Reg_ti->SetTableIndexFields(fields);
    found = Reg_ti->FindKey(values);
    if (found)
        mark = Reg_ti->GetBookmark();
    return found;
}

void TdmReg_ti::SetRoles(int roles)
{
    // A row already being edited keeps its pending changes, and Post below stores them with the
    // marks.
    EditIfBrowsing(Reg_ti);
    static const char *const marks[] = {"SE", "TA", "TR", "PA"};
    // All four marks are written, so a missing bit clears its role: 5 gives SE "*", TA "-", TR "*"
    // and PA "-". The country bits 16 and 32 are ignored.
    for (int bit = 0; bit < 4; ++bit)
        Reg_ti->FieldByName(QLatin1String(marks[bit]))
            ->SetAsString((roles & (1 << bit)) ? QStringLiteral("*") : QStringLiteral("-"));
    Reg_ti->Post();
}

int TdmReg_ti::markBits() const
{
    int roles = 0;
    // Only "*" counts as set. SE and PA marked give 1 + 8 = 9.
    for (int bit = 0; bit < 4; ++bit)
        if (m_marks[bit]->AsString() == u"*")
            roles |= 1 << bit;
    return roles;
}

int TdmReg_ti::GetRoles()
{
    int roles = markBits();
    const QString country = m_country->AsString();
    // An empty country adds neither bit. A sender with the country RU gives 1 + 16 = 17, one with
    // another country 1 + 32 = 33.
    if (country == u"RU")
        roles |= rrRussian;
    else if (!country.isEmpty())
        roles |= rrForeign;
    return roles;
}

int TdmReg_ti::FilterRoles()
{
    int roles = markBits();
    const QString country = m_country->AsString();
    // Unlike GetRoles, this sets exactly one of the two country bits: an empty country is Russian
    // with an INN and foreign without one.
    if (country == u"RU" || (country.isEmpty() && !m_inn->IsNull() && !m_inn->AsString().isEmpty()))
        roles |= rrRussian;
    else
        roles |= rrForeign;
    return roles;
}

// --- test rows --------------------------------------------------------------------

bool TdmReg_ti::GenerateRecords(int count)
{
    if (!Reg_ti->Active())
        Reg_ti->Open();
    const int existing = Reg_ti->RecordCount();
    // An empty register is filled without a question.
    if (existing > 0 &&
        !AskYesNo(QStringLiteral("Все записи справочника организаций (%1) будут удалены вместе с их "
                                 "адресами и счетами. Продолжить?")
                      .arg(existing)))
        return false;
    {
        // The statements and the deletion of the organisations share this transaction, so a
        // failure in any of them brings all the rows back.
        TcdsTransaction transaction(Reg_ti);
        try {
            // the organisations' own addresses and accounts go first, by statements
            const std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(Reg_ti);
            q->ConvertQuotes = false;
            const QString reg = QuotedSqlName(Reg_ti->TableName);
            // Must run while the organisations still exist, since they supply the keys. Addresses
            // whose GUID is not in the register stay.
            q->SetSQLText(QStringLiteral("delete from %1 where %2 in (select %3 from %4)")
                              .arg(QuotedSqlName(Reg_tiAddr->TableName),
                                   QuotedSqlName(QStringLiteral("GUID")),
                                   QuotedSqlName(QStringLiteral("GUID")), reg));
            q->ExecSQL();
            // The same rule as in deleteDependants: both codes must match and at least one must be
            // filled. The coalesce calls make null equal to empty text, so an INN with a null
            // NOMR3 matches an account with that INN and an empty OKPO_UCH.
            q->SetSQLText(
                QStringLiteral("delete from %1 where exists (select 1 from %2 where "
                               "(coalesce(%3, '') <> '' or coalesce(%4, '') <> '') and "
                               "coalesce(%3, '') = coalesce(%5, '') and coalesce(%4, '') = coalesce(%6, ''))")
                    .arg(QuotedSqlName(Reg_bank->TableName), reg, QuotedSqlName(QStringLiteral("NOMR3")),
                         QuotedSqlName(QStringLiteral("INN")), QuotedSqlName(QStringLiteral("OKPO_UCH")),
                         QuotedSqlName(QStringLiteral("INN_UCH"))));
            q->ExecSQL();
            GlobalCopying = true; // the rows' own deletion rule is done above, once for all
            // The flag is cleared when the try block is left, before the catch block runs, so the
            // refreshes there work with the usual rules.
            const auto rules = qScopeGuard([] { GlobalCopying = false; });
            Reg_ti->DeleteAll(true);
            transaction.Commit();
        } catch (...) {
            // Rolled back before the tables are refreshed, so that they read the old rows.
            transaction.Rollback();
            Reg_ti->CancelUpdates();
            for (TcdsTable *t : {Reg_ti, Reg_bank, Reg_tiAddr})
                if (t->Active())
                    t->Refresh();
            throw;
        }
    }
    // The statements bypassed these tables, so open ones still show rows that are gone.
    for (TcdsTable *t : {Reg_bank, Reg_tiAddr})
        if (t->Active())
            t->Refresh();
    const ComPtr<IZRNProgress2> progress = HostService<IZRNProgress2>();
    if (!progress)
        return true;
    progress->InitProgress(QStringLiteral("Генерация записей"), count);
    const auto stop = qScopeGuard([&] { progress->DeinitProgress(); });
    Reg_ti->BeginBatchPost();
    {
        // The inner block ends the batch before the closing message appears; the guard ends it
        // also when a row fails.
        const auto end = qScopeGuard([this] { Reg_ti->EndBatchPost(); });
        for (int i = 0; i < count; ++i) {
            Reg_ti->Append();
            // Padded with zeros to eight digits, so each row gets its own INN: row 42 has
            // "00000042".
            Reg_ti->FieldByName(QStringLiteral("INN"))->SetAsString(QString::asprintf("%.8d", i));
            // A fresh UUID gives each test row a name of its own.
            Reg_ti->FieldByName(QStringLiteral("ZAYV"))->SetAsString(QUuid::createUuid().toString());
            Reg_ti->Post();
            progress->StepProgress();
        }
    }
    ShowInfoMsg(QStringLiteral("Сгенерировано %1 записей").arg(count));
    return true;
}

// --- menu handlers ------------------------------------------------------------------

void TdmReg_ti::ShowRegisterClick()
{
    // The window is reached through the host's service; a host without it raises an error the user
    // sees instead of a click without effect.
    const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
    if (!reg)
        throw EZRNError(QStringLiteral("Интерфейс IZRNReg_ti не поддерживается."));
    reg->ShowRegister(QStringLiteral("Справочник юридических лиц"));
}

void TdmReg_ti::ShowBanksClick()
{
    const ComPtr<IZRNBankList> banks = HostService<IZRNBankList>();
    if (!banks)
        throw EZRNError(QStringLiteral("Интерфейс IZRNBankList не поддерживается."));
    banks->ShowBanks();
}

void TdmReg_ti::GenerateClick()
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, QStringLiteral("Сгенерировать REG_TI"),
                              QStringLiteral("Количество записей"), QLineEdit::Normal, QString(), &ok);
    // Blanks around the number do not matter: " 100 " asks for 100 rows. Cancel starts nothing.
    if (ok)
        GenerateRecords(text.trimmed().toInt());
}
