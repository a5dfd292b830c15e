// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dd.h"

#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "declaration/model/archivetable.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDebug>
#include <QtCore/QScopeGuard>

// Builds the client tables of a data module from the declaration schema, links them to their
// master sources and attaches the rules that run when their rows are opened, changed, posted or
// deleted. Tables and sources come first and handlers second, because handlers hang on existing
// tables and fields. Many handlers stand aside while dm is copying (Loading) and some also under
// its change lock (Locked). New numbers come from the database, and an insert refused as a
// duplicate is renumbered and sent again. NewKey() carries a value from a "before" event to a
// later one, for the ID of VVMain and the ATD_TYPE of atd_h.
Tdd *dd = nullptr;

namespace {

// A table whose new rows take a number of their own: a number another
// workplace took since it was read is refused by the unique key, and the row
// is numbered again and sent once more.
void DdRetryRefusedInsert(TcdsTable *table, const std::function<void()> &renumber)
{
    // Shared by the two handlers below: the reconcile handler raises it when an insert is refused
    // as a duplicate, and the after-post hook reads it and puts it back to 0.
    auto pending = std::make_shared<int>(0); // tries left for the row just refused
    // The handler already installed is kept, so that errors other than a refused duplicate insert
    // still reach it.
    const auto refused = table->OnReconcileError;
    table->OnReconcileError = [pending, refused](TClientDataSet *ds, EReconcileError &e, TUpdateKind kind,
                                                 TReconcileAction &action) {
        if (kind == TUpdateKind::Insert && e.Kind() == TDbErrorKind::DuplicateKey && *pending < 5) {
            // Skipping passes the matter to AfterPostHook, which renumbers the row once the post
            // is over.
            action = TReconcileAction::Skip;
            *pending += 1;
            return;
        }
        if (refused)
            refused(ds, e, kind, action);
    };
    table->AfterPostHook = [pending, table, renumber, tries = 0](TDataSet *) mutable {
        if (*pending == 0) {
            tries = 0;
            return;
        }
        // Counts refusals in a row: each of the first five leads to a new number, the sixth ends
        // the chain. A post without a refusal sets the count back to 0 above.
        if (++tries > 5) {
            *pending = 0;
            return;
        }
        *pending = 0;
        // The refusal is cleared before this point because Post() enters the hook again: a second
        // refusal then shows as a fresh one, and a success finds 0 and ends the chain.
        table->Edit();
        renumber();
        table->Post();
    };
}

// The setting names are Cyrillic literals, so they are decoded as UTF-8; Latin-1 would turn them
// into names the settings do not have.
QString DdConfigValue(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

} // namespace

// The module registers itself in the global dd before its tables are built. BindHandlers
// dereferences the table members, so it has to follow BuildTables.
Tdd::Tdd(Tdm *owner) : QObject(owner), m_dm(owner)
{
    setObjectName(QStringLiteral("dd"));
    dd = this;
    BuildTables();
    BindHandlers();
    // DataModuleCreate: the archived tables keep their rows in dm.Archive.
    TArchiveTable::SetArchiveTable(m_dm->Archive);
    KL54->NoPrimary = true;
    Frase->NoPrimary = true;
}

// Tears down in two passes: each table is closed and cut from its master first, and none is
// deleted until then. Closing atd_h can still run atd_hBeforeClose, which closes atd_avto, so both
// must exist during the first pass.
Tdd::~Tdd()
{
    for (TcdsTable *t : std::as_const(m_tables)) {
        t->Close();
        t->SetMasterSource(nullptr);
    }
    // The tables go here, ahead of the data sources, which are children of this object and are
    // deleted later by QObject.
    qDeleteAll(m_tables);
    // The archive table and the global pointer are cleared only while they still belong to this
    // module; another one may have replaced them meanwhile.
    if (m_dm && TArchiveTable::ArchiveTable() == m_dm->Archive)
        TArchiveTable::SetArchiveTable(nullptr);
    if (dd == this)
        dd = nullptr;
}

// Works in two passes: tables and sources are all created first, and only then are masters
// resolved by name, since a table may name a source whichever order they are created in.
void Tdd::BuildTables()
{
    data_conn = CreateSchemaAlias(this, "data_conn", QStringLiteral("Данные"));
    other_conn = CreateSchemaAlias(this, "other_conn", QStringLiteral("Прочее"));
    unload_conn = CreateSchemaAlias(this, "unload_conn", QStringLiteral("Выгрузка"));
    dsDecl = new TDataSource(this);
    dsDecl->setObjectName(QStringLiteral("dsDecl"));
    dsDecl->SetDataSet(m_dm->Decl);

    const TSchema &schema = TSchema::Declaration();
    // Finds the table's description in the schema, picks the alias it names and stores the new
    // table in the member passed by reference. An alias name other than other_conn or unload_conn
    // falls to data_conn; a table the schema lacks raises.
    const auto makeTable = [&](TcdsTable *&member, const char *name) {
        const TSchemaTable *st = schema.FindDataset(QLatin1String(name), QStringLiteral("dd"));
        if (!st)
            throw EZRNError(QStringLiteral("The schema has no table %1 of dd").arg(QLatin1String(name)));
        TZRNAlias *alias = st->alias == u"other_conn"    ? other_conn
                           : st->alias == u"unload_conn" ? unload_conn
                                                         : data_conn;
        member = CreateSchemaClientTable(this, *st, alias);
        m_tables.append(member);
    };
// The list macro expands this for each table, so the member's name and the name looked up in the
// schema come from one spelling and cannot drift apart.
#define DD_MAKE_TABLE(name) makeTable(name, #name);
    DD_TABLES(DD_MAKE_TABLE)
#undef DD_MAKE_TABLE
#define DD_MAKE_SOURCE(name, table)                                                                          \
    name = new TDataSource(this);                                                                            \
    name->setObjectName(QStringLiteral(#name));                                                              \
    name->SetDataSet(table);
    DD_SOURCES(DD_MAKE_SOURCE)
#undef DD_MAKE_SOURCE

    // Masters: the module's own sources first, then those of dm.
    for (TcdsTable *t : std::as_const(m_tables)) {
        // Not checked for null: the first pass has already raised for a table without a schema
        // entry.
        const TSchemaTable *st = schema.FindDataset(t->objectName(), QStringLiteral("dd"));
        if (!st->masterSource.isEmpty()) {
            TDataSource *source = nullptr;
            // Matches direct children by object name without case, dsDecl included, which is why
            // the sources had to be given their object names above.
            for (TDataSource *s : findChildren<TDataSource *>(QString(), Qt::FindDirectChildrenOnly))
                if (s->objectName().compare(st->masterSource, Qt::CaseInsensitive) == 0)
                    source = s;
            if (!source)
                source = m_dm->FindDataSource(st->masterSource);
            if (!source)
                throw EZRNError(QStringLiteral("Table %1 names an unknown data source %2")
                                    .arg(t->objectName(), st->masterSource));
            t->SetMasterSource(source);
        }
        t->SetMasterFields(st->masterFields);
        // Called only after the master source and the master fields are both set.
        t->Loaded();
    }

    TBPopupMenu2 = new TTBCustomItem(this);
    TBPopupMenu2->setObjectName(QStringLiteral("TBPopupMenu2"));
    const auto anchor = [this](const char *name, const QString &caption) {
        auto *item = new TTBSubmenuItem(TBPopupMenu2, caption);
        item->setObjectName(QLatin1String(name));
        return item;
    };
    InvoiceImportRoot = anchor("InvoiceImportRoot", QString());
    ktsmenu = anchor("ktsmenu", QString());
    outsideItem = anchor("outsideItem", QStringLiteral("Меню для модулей"));
}

// Attaches the event handlers. The order matters where two steps touch one field: the general memo
// and date loop near the end replaces an OnSetText that an earlier step gave to a field it covers,
// and the lines after the loop replace the loop's own.
void Tdd::BindHandlers()
{
    // Turns a member function into the callback a table expects. The callbacks hold a plain
    // pointer to this module, so the tables must not run events after it is gone.
    const auto bind = [this](void (Tdd::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    const auto bindField = [this](TcdsTable *t, const char *field, void (Tdd::*handler)(TField *)) {
        t->FieldByName(QLatin1String(field))->OnChange = [this, handler](TField *f) { (this->*handler)(f); };
    };
    VVMain->BeforeOpen = bind(&Tdd::VVMainBeforeOpen);
    VVMain->OpenCompanions = OpensUnlessLoading(VVDobl);
    VVMain->BeforeInsert = bind(&Tdd::VVMainBeforeInsert);
    VVMain->OnNewRecord = bind(&Tdd::VVMainNewRecord);
    VVMain->BeforeDelete = bind(&Tdd::VVMainBeforeDelete);
    VVMain->AfterDelete = bind(&Tdd::VVMainAfterDelete);
    DdRetryRefusedInsert(VVMain,
                         [this] { VVMain->FieldByName(QStringLiteral("ID"))->SetAsInteger(NextVVMainId()); });
    // The renumbering asks the database for the counter again, so a number taken by another
    // workplace since the first attempt is passed over.
    DdRetryRefusedInsert(OSAGO, [this] {
        OSAGO->FieldByName(QStringLiteral("ID"))->SetAsString(OsagoPolicyNumber(NextOsagoCounter()));
    });
    BindCardTsRules();
    BindOtherDocRules();
    // NPP is numbered within the current declaration, hence the group key ND.
    DdRetryRefusedInsert(SMGS, [this] {
        m_dm->SetNextNumberInGroup(CurrentND(), QStringLiteral("ND"),
                                   SMGS->FieldByName(QStringLiteral("NPP")));
    });
    CMR->OnNewRecord = bind(&Tdd::CMRNewRecord);
    CMR->AfterDelete = bind(&Tdd::CMRAfterDelete);
    atd_h->AfterOpen = bind(&Tdd::atd_hAfterOpen);
    atd_h->BeforeClose = bind(&Tdd::atd_hBeforeClose);
    atd_h->BeforeDelete = bind(&Tdd::atd_hBeforeDelete);
    atd_h->BeforeEdit = bind(&Tdd::atd_hBeforeEdit);
    atd_h->BeforePost = bind(&Tdd::atd_hBeforePost);
    atd_h->OnCalcFields = bind(&Tdd::atd_hCalcFields); // its own fields only
    atd_h->OpenCompanions = OpensUnlessLoading(atd_avto);
    bindField(autodecl, "VVTyp", &Tdd::autodeclVVTypChange);
    // SumNDS is both an input here and a result of SchetFKOLChange, so its own writes come back as
    // events; the Tag guard in the handlers ends that loop.
    for (const char *f : {"KOL", "CENA", "NDS", "SumNDS", "ISNDS"})
        bindField(SchetF, f, &Tdd::SchetFKOLChange);
    for (const char *f : {"WithNDS", "Rounded"})
        bindField(SchetF, f, &Tdd::SchetFWithNDSChange);

    // Memo fields show and take their whole text; date fields check the entry.
    for (TcdsTable *t : std::as_const(m_tables))
        for (int i = 0; i < t->FieldCount(); ++i) {
            TField *f = t->Fields(i);
            // Calculated and lookup fields keep their own text handling.
            if (f->FieldKind() != fkData)
                continue;
            if (f->DataType() == ftMemo) {
                // the XML of a structural part is shown whole but never typed in
                if (!(t == xml_parts && f->FieldName() == u"XML"))
                    f->OnSetText = [this](TField *s, const QString &text) { MemoSetText(s, text); };
                // Set for the XML field of xml_parts too, which is skipped only for input just
                // above.
                f->OnGetText = [this](TField *s, QString &text, bool display) {
                    MemoGetText(s, text, display);
                };
            } else if (f->DataType() == ftDate && !(t == CardTs && f->FieldName() == u"TRDOCDATE")) {
                // CardTs.TRDOCDATE is passed over, so whatever handler it has by now stays in
                // place.
                f->OnSetText = [this](TField *s, const QString &text) { DateFieldSetText(s, text); };
            }
        }
    if (TField *f = Pasport->FindField(QStringLiteral("PASP_S")))
        f->OnSetText = [this](TField *s, const QString &text) { MemoSetText(s, text); };
    // Has to follow the loop: if KLIENT is a memo field, the loop has given it MemoGetText, which
    // is replaced here.
    if (TField *f = Factura->FindField(QStringLiteral("KLIENT"))) {
        f->OnGetText = [this](TField *s, QString &text, bool display) {
            SimpleMemoGetText(s, text, display);
        };
        f->OnSetText = [this](TField *s, const QString &text) { MemoSetText(s, text); };
    }
}

TcdsTable *Tdd::FindTable(const QString &name) const
{
    for (TcdsTable *t : m_tables)
        if (t->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

// Collects the tables that have an ND field at the first call and returns the same list
// afterwards. The flag, not the list's emptiness, marks it as built, so a table added to m_tables
// later would not appear.
const QList<TcdsTable *> &Tdd::GetDeclTables()
{
    if (!m_declTablesBuilt) {
        m_declTablesBuilt = true;
        for (TcdsTable *t : std::as_const(m_tables))
            if (t->FindField(QStringLiteral("ND")))
                m_declTables.append(t);
    }
    return m_declTables;
}

// True while dm copies data. The handlers then leave rows as they come, without numbering them,
// recalculating them or touching companion tables.
bool Tdd::Loading() const
{
    return m_dm->Copying();
}

// The returned function asks Loading() each time it is called, not when it is attached, so one
// binding serves both ordinary opening and copying.
std::function<QList<TDataSet *>()> Tdd::OpensUnlessLoading(TcdsTable *table)
{
    return [this, table] { return Loading() ? QList<TDataSet *>() : QList<TDataSet *>{table}; };
}

bool Tdd::Locked() const
{
    return m_dm->ChangeLock();
}

// Empty when Decl is closed, has no rows or has no ND field, so callers need not check the table
// first.
QString Tdd::CurrentND() const
{
    TField *nd = m_dm->Decl->FindField(QStringLiteral("ND"));
    return m_dm->Decl->Active() && !m_dm->Decl->IsEmpty() && nd ? nd->AsString() : QString();
}

// --- field settings table --------------------------------------------------------------

void Tdd::SetFieldsTable(int index)
{
    TcdsTable *fields = m_dm->Fields;
    const bool wasOpen = fields->Active();
    fields->Close();
    fields->TableName = index == 1 ? QStringLiteral("PFIELDS") : QStringLiteral("FIELDS");
    ClearFieldSettingsCache();
    if (ComPtr<IDBManager2> manager = fields->GetDBManager()) {
        ComPtr<IZRNTableinfo> info;
        if (FAILED(manager->RebindTable(fields->TableName, fields->DatasetIntf(), info.put())) || !info)
            throw EZRNError(QStringLiteral("Ошибка изменения параметров таблицы %1").arg(fields->TableName));
        fields->SetProviderName(info->GetProviderName());
    }
    if (wasOpen)
        fields->Open();
}

// --- temporary-import calculations -----------------------------------------------------

int Tdd::NextVVMainId()
{
    const QVariant max =
        dmsql::Scalar(VVMain, dmsql::Text(VVMain, QStringLiteral("SELECT MAX(%1) FROM %0"), {"ID"}), {});
    bool ok = false;
    const int n = max.toInt(&ok);
    return ok && !max.isNull() ? n + 1 : 1;
}

void Tdd::VVMainBeforeOpen(TDataSet *)
{
    if (!Loading())
        VVDobl->Open();
}

// Runs ahead of VVMainNewRecord and leaves the next ID in NewKey() for it. The index is what makes
// the database refuse a repeated ID, which the renumbering bound to VVMain relies on.
void Tdd::VVMainBeforeInsert(TDataSet *)
{
    if (Loading())
        return;
    // The unique key on ID refuses a number another workplace posted meanwhile.
    try {
        dmsql::Exec(VVMain,
                    dmsql::Text(VVMain,
                                QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS \"VVMain_id\" ON %0 (%1)"),
                                {"ID"}),
                    {});
    } catch (const std::exception &e) {
        // Only logged, so that the user can still insert; creation fails, for example, when the
        // table already holds a repeated ID.
        qWarning().noquote() << "the unique index on VVMain.ID was not made:" << dmsql::ErrorText(e);
    }
    NewKey() = QString::number(NextVVMainId());
}

void Tdd::VVMainNewRecord(TDataSet *)
{
    if (Loading())
        return;
    bool ok = false;
    const int id = NewKey().toInt(&ok);
    VVMain->FieldByName(QStringLiteral("ID"))->SetAsInteger(ok ? id : 1);
}

// Removes the goods rows of VVDobl along with the main row. With an SQL driver both are deleted in
// the database here and the client's delete only updates its own copy; without one the goods rows
// go first and the client deletes the main row in its usual way.
void Tdd::VVMainBeforeDelete(TDataSet *)
{
    if (Loading())
        return;
    const QVariant id = VVMain->FieldByName(QStringLiteral("ID"))->AsVariant();
    const QString nd = VVMain->FieldByName(QStringLiteral("ND"))->AsString();
    const ComPtr<IDBSqlDriver> driver = dmsql::SqlDriver(VVMain);
    if (!driver) {
        // the table files of the old format have no transactions
        try {
            VVDobl->DeleteWhere(QStringLiteral("ID"), {TVarRec(id)}, true);
        } catch (const std::exception &e) {
            ShowErrorMsg(QStringLiteral("Ошибка при удалении данных по товарам...") + dmsql::ErrorText(e));
        }
        return;
    }
    // The goods rows and the main row go in one transaction, so that a
    // failure keeps both; the client's own delete then stays local.
    const QString database = qobject_cast<TZRNAlias *>(VVMain->RemoteServer())->Databasename;
    bool committed = false;
    try {
        SafeCallCheck(driver->BeginWrite(database));
        // Created after BeginWrite has succeeded, so it never rolls back a transaction that did
        // not start. It runs before the catch block below; if the rollback fails too, its error
        // text is taken off here and the message shows the original error.
        const auto rollback = qScopeGuard([&] {
            if (!committed && FAILED(driver->RollbackWrite(database)))
                TakeLastErrorText();
        });
        dmsql::Exec(VVDobl, dmsql::Text(VVDobl, QStringLiteral("DELETE FROM %0 WHERE %1 = :ID"), {"ID"}),
                    {{QStringLiteral("ID"), id}});
        dmsql::Exec(
            VVMain,
            dmsql::Text(VVMain, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :ID"), {"ND", "ID"}),
            {{QStringLiteral("ND"), nd}, {QStringLiteral("ID"), id}});
        SafeCallCheck(driver->CommitWrite(database));
        committed = true;
    } catch (const std::exception &e) {
        ShowErrorMsg(QStringLiteral("Ошибка при удалении данных по товарам...") + dmsql::ErrorText(e));
        // Aborting stops the client's delete as well, so the row stays on screen just as it stays
        // in the database.
        throw EAbort();
    }
    // The database row is already gone, so the delete that follows is held in the change log
    // instead of being sent a second time. VVMainAfterDelete ends this state.
    VVMain->SetCachedUpdates(true);
    if (VVDobl->Active())
        VVDobl->Reload();
}

void Tdd::VVMainAfterDelete(TDataSet *)
{
    // Cached updates are on only when VVMainBeforeDelete has done the database work; the path
    // without a driver leaves nothing to settle here.
    if (!VVMain->CachedUpdates())
        return;
    // Merging first marks the delete as applied, so nothing is pending when cached updates are
    // turned off.
    VVMain->MergeChangeLog();
    VVMain->SetCachedUpdates(false);
}

// --- transport notes (CMR) -------------------------------------------------------------

void Tdd::CMRNewRecord(TDataSet *)
{
    if (Loading() || Locked())
        return;
    // The row count can serve as the last number because CMRAfterDelete closes the gaps: with
    // three notes the new one gets 4.
    CMR->FieldByName(QStringLiteral("NPP"))->SetAsInteger(CMR->RecordCount() + 1);
}

// Renumbers the remaining notes from 1 in their current order and posts only those whose number
// changes: after 2 is deleted from 1, 2, 3, 4, the first row is left alone and 3 and 4 become 2
// and 3. The cursor ends on the first row.
void Tdd::CMRAfterDelete(TDataSet *)
{
    if (Loading())
        return;
    CMR->DisableControls();
    const auto done = qScopeGuard([this] { CMR->EnableControls(); });
    int n = 0;
    for (CMR->First(); !CMR->Eof(); CMR->Next()) {
        const QString text = QString::number(++n);
        if (CMR->FieldByName(QStringLiteral("NPP"))->AsString() != text) {
            CMR->Edit();
            CMR->FieldByName(QStringLiteral("NPP"))->SetAsString(text);
            CMR->Post();
        }
    }
    CMR->First();
}

// --- inspection act of a vehicle ---------------------------------------------------------

void Tdd::atd_hAfterOpen(TDataSet *)
{
    if (!Loading())
        atd_avto->Open();
}

void Tdd::atd_hBeforeClose(TDataSet *)
{
    if (!Loading())
        atd_avto->Close();
}

void Tdd::atd_hBeforeDelete(TDataSet *)
{
    if (Loading())
        return;
    atd_avto->DeleteWhere(QStringLiteral("ND"), {TVarRec(CurrentND())}, true);
}

// Remembers the type before editing, so that atd_hBeforePost can find the sheets still stored
// under it.
void Tdd::atd_hBeforeEdit(TDataSet *)
{
    NewKey() = atd_h->FieldByName(QStringLiteral("ATD_TYPE"))->AsString();
}

void Tdd::atd_hBeforePost(TDataSet *)
{
    if (Loading() || Locked())
        return;
    TField *type = atd_h->FieldByName(QStringLiteral("ATD_TYPE"));
    if (type->AsString() == NewKey())
        return;
    bool ok = false;
    int oldType = NewKey().toInt(&ok);
    // A remembered type that is empty or not a number is taken as 1.
    if (!ok)
        oldType = 1;
    // the additional sheets follow the act's new type
    dmsql::Exec(atd_avto,
                dmsql::Text(atd_avto,
                            QStringLiteral("UPDATE %0 SET %1 = :NEWTYPE WHERE %2 = :ND AND %1 = :OLDTYPE"),
                            {"ATD_TYPE", "ND"}),
                {{QStringLiteral("NEWTYPE"), type->AsInteger()},
                 {QStringLiteral("ND"), atd_h->FieldByName(QStringLiteral("ND"))->AsString()},
                 {QStringLiteral("OLDTYPE"), oldType}});
    if (atd_avto->Active())
        atd_avto->Reload();
}

void Tdd::atd_hCalcFields(TDataSet *)
{
    if (Loading())
        return;
    TField *g15 = atd_h->FindField(QStringLiteral("G15"));
    TField *code = atd_h->FindField(QStringLiteral("G15A"));
    if (!g15 || !code)
        return;
    // the short name of the country classifier; empty for a code it does not know
    g15->SetAsString(FindCountry(code->AsString()).text("KRNAIM"));
}

// --- vehicle entry or exit declaration ---------------------------------------------------

void Tdd::autodeclVVTypChange(TField *sender)
{
    if (Loading() || Locked() || m_vvTypGuard)
        return;
    m_vvTypGuard = true;
    const auto done = qScopeGuard([this] { m_vvTypGuard = false; });
    static const struct
    {
        const char *g37[4];
    } s_box37[] = {
        {{"33", "00", "", ""}}, {{"34", "00", "", ""}}, {{"", "", "33", "33"}}, {{"", "", "34", "34"}}};
    const int kind = sender->AsInteger();
    if (sender->IsNull() || kind < 1 || kind > 4)
        return;
    for (int i = 0; i < 4; ++i)
        autodecl->SetFieldTextIfDiffers(QStringLiteral("G37_%1").arg(i + 1),
                                        QString::fromLatin1(s_box37[kind - 1].g37[i]));
}

// --- invoice lines for broker services ---------------------------------------------------

namespace {

QString DdAmountText(double value)
{
    return QLocale().toString(value, 'f', 2);
}

// Reads back what DdAmountText wrote, in the same locale; text that the locale does not accept is
// tried with a decimal point and gives 0 if that fails too.
double DdAmountValue(const QString &text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text, &ok);
    return ok ? v : text.toDouble();
}

} // namespace

// Recalculates an invoice line from quantity, price and tax rate. Its writes fire the change
// events of other bound fields, so the sender's Tag is raised for the duration and a nested event
// from the same field returns at once.
void Tdd::SchetFKOLChange(TField *sender)
{
    if (sender->Tag() > 0 || Loading() || Locked() || !IsEditState(SchetF->State()))
        return;
    sender->SetTag(1);
    const auto done = qScopeGuard([sender] { sender->SetTag(0); });
    const auto f = [this](const char *name) { return SchetF->FieldByName(QLatin1String(name)); };
    const double kol = f("KOL")->AsFloat();
    double cena = f("CENA")->AsFloat();
    const double nds = f("NDS")->AsFloat();
    // Without a quantity there is nothing to round the price to: the price is
    // kept (zeroing it would lose a price entered before its quantity).
    const double divisor = kol * (nds / 100 + 1);
    if (f("Rounded")->AsBoolean() && divisor != 0) {
        // The total with tax is rounded to a whole amount and the price derived back from it: 3 at
        // 10.10 with 20 percent make 36.36, rounded to 36, so the price becomes 36 / 3.6 = 10.
        const double total = double(RoundHalfUp((nds / 100 + 1) * cena * kol));
        cena = total / divisor;
        f("CENA")->SetAsFloat(cena);
    }
    // Here the price includes tax. The net price is rounded to two decimals before multiplying,
    // and the tax takes the remainder so that the parts add up: 3 at 10 with 20 percent give 30.00
    // in all, 8.33 net each, 24.99 net and 5.01 tax.
    if (f("ISNDS")->AsBoolean()) {
        f("WithNDS")->SetAsString(DdAmountText(kol * cena));
        const double net = DdAmountValue(DdAmountText(cena * 100 / (nds + 100)));
        f("SUMMA")->SetAsString(DdAmountText(kol * net));
        f("SumNDS")->SetAsString(DdAmountText(f("WithNDS")->AsFloat() - f("SUMMA")->AsFloat()));
    } else {
        // Here tax is added on top: 3 at 10 with 20 percent give 30.00, tax 6.00 and 36.00 in all.
        f("SUMMA")->SetAsString(DdAmountText(cena * kol));
        f("SumNDS")->SetAsString(DdAmountText(f("SUMMA")->AsFloat() * nds / 100));
        f("WithNDS")->SetAsString(DdAmountText(f("SUMMA")->AsFloat() + f("SumNDS")->AsFloat()));
    }
}

void Tdd::SchetFWithNDSChange(TField *sender)
{
    if (sender->Tag() > 0 || Loading() || Locked() || !IsEditState(SchetF->State()))
        return;
    sender->SetTag(1);
    const auto done = qScopeGuard([sender] { sender->SetTag(0); });
    if (SchetF->FieldByName(QStringLiteral("Rounded"))->AsBoolean()) {
        TField *withNds = SchetF->FieldByName(QStringLiteral("WithNDS"));
        withNds->SetAsFloat(double(RoundHalfUp(withNds->AsFloat())));
    }
    SchetFKOLChange(sender);
}

// --- insurance policies ------------------------------------------------------------------

QString Tdd::OsagoPolicyNumber(int counter) const
{
    return DdConfigValue("ДекларантТаможенныйПост").leftJustified(8, u'0', true) +
           Now().date().toString(QStringLiteral("yyyyMMdd")) +
           DdConfigValue("ДекларантРабочееМесто").rightJustified(2, u'0', true) +
           QStringLiteral("%1").arg(counter, 5, 10, QLatin1Char('0'));
}

int Tdd::NextOsagoCounter()
{
    // The greatest number of this post and year in the database: another
    // workplace may have taken numbers since this table was read.
    const QString prefix = DdConfigValue("ДекларантТаможенныйПост").leftJustified(8, u'0', true) +
                           Now().date().toString(QStringLiteral("yyyy"));
    // The bounds select IDs by their first 12 characters, post and year; the upper one is filled
    // up to the full 23 characters with a high character so that any digits after the prefix fall
    // below it.
    const QVariant max = dmsql::Scalar(
        OSAGO,
        dmsql::Text(OSAGO, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %1 >= :LO AND %1 <= :HI"), {"ID"}),
        {{QStringLiteral("LO"), prefix}, {QStringLiteral("HI"), prefix.leftJustified(23, QChar(0xFF))}});
    bool ok = false;
    // The counter starts after 8 + 8 + 2 characters, so an ID ending in 00042 gives 43. Without a
    // matching row the text is empty, the conversion fails and counting starts at 1.
    const int counter = max.toString().mid(18, 5).toInt(&ok);
    return ok ? counter + 1 : 1;
}

bool Tdd::NewOsagoPolicy()
{
    OSAGO->Open();
    // An edit still open is posted first, so that the new number is worked out with that row
    // already handed over.
    if (IsEditState(OSAGO->State()))
        OSAGO->Post();
    const QString id = OsagoPolicyNumber(NextOsagoCounter());
    OSAGO->Append();
    OSAGO->FieldByName(QStringLiteral("ID"))->SetAsString(id);
    if (IsFieldAutoFill(3009, QStringLiteral("mzTBEGIN")))
        if (TField *f = OSAGO->FindField(QStringLiteral("TBEGIN")))
            f->SetAsString(QStringLiteral("00:00"));
    OSAGO->Post();
    return true;
}

// Copies a policy into a new one with its own number; newId stays empty when id is not found. The
// two arguments must be different strings, since newId is cleared before id is used.
void Tdd::CopyOsagoPolicy(const QString &id, QString &newId)
{
    newId.clear();
    OSAGO->Open();
    if (IsEditState(OSAGO->State()))
        OSAGO->Post();
    const QString index = OSAGO->IndexFieldNames();
    // Set up before the search, so the refresh and the caller's sort order come back on every way
    // out.
    const auto restore = qScopeGuard([this, index] {
        OSAGO->Refresh();
        OSAGO->SetIndexFieldNames(index);
    });
    if (!OSAGO->Locate(QStringLiteral("ID"), id, {}))
        return;
    // The values are taken before NewOsagoPolicy, which moves the table to the new row.
    QList<QPair<QString, QVariant>> values;
    for (int i = 0; i < OSAGO->FieldCount(); ++i)
        if (TField *f = OSAGO->Fields(i); f->FieldKind() == fkData)
            values.append({f->FieldName(), f->AsVariant()});
    NewOsagoPolicy();
    // Read from the row after it was posted, because a refused number may have been replaced on
    // the way.
    newId = OSAGO->FieldByName(QStringLiteral("ID"))->AsString();
    OSAGO->Edit();
    for (const auto &[name, value] : std::as_const(values)) {
        TField *f = OSAGO->FieldByName(name);
        // Only blank fields are filled, which keeps the new ID and a start time entered
        // automatically from being overwritten by the source's.
        if (f->IsNull() || f->AsString().isEmpty())
            f->SetAsVariant(value);
    }
    OSAGO->Post();
}
