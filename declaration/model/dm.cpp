// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm.h"

#include "data/client/zrnalias.h"
#include "declaration/model/listdata.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/packages.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/controls/cald.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/classifiers/calculator.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/classifiers/nsiroutines.h"
#include "services/config/settingsaccessors.h"
#include "services/startup/startup.h"

#include <QtCore/QScopeGuard>

// Builds the declaration's main data module and ties its tables, companion modules and services
// together. The constructor publishes the module, completes master links, binds table events and
// then runs dmCreate, which registers the modules in search order before it fills the linked-table
// lists, the control names and the hooks that stamp changes. Look-ups by name walk the registered
// modules and give null when nothing matches. Posts to tables with an ND field end in
// StampDeclModified, which dates the matching row of decl_reg. The destructor takes the parts down
// in a fixed order, because the modules use each other's tables and sources.
Tdm *dm = nullptr;

namespace {

// A null object matches no name, so a cleared QPointer can be passed without a check.
bool dmSameName(const QObject *o, const QString &name)
{
    return o && o->objectName().compare(name, Qt::CaseInsensitive) == 0;
}

// A data module by its object name or its class ("dd", "Tdm_nsi").
bool dmSameModule(const QObject *o, const QString &name)
{
    // Letter case counts for the class name but not for the object name: "DD" finds a module named
    // "dd", while "tdm_nsi" does not match the class Tdm_nsi.
    return dmSameName(o, name) || (o && QLatin1String(o->metaObject()->className()) == name);
}

// Looks at immediate children only, not at grandchildren, and returns the first match. A null
// module is accepted, so the result of FindDataModule can be passed straight in.
QObject *dmDirectChild(const QObject *module, const QString &name)
{
    if (!module || name.isEmpty())
        return nullptr;
    for (QObject *c : module->children())
        if (dmSameName(c, name))
            return c;
    return nullptr;
}

QList<QPair<QString, TField *>> &dmDocFields()
{
    // A function-local static exists from the first call on, whatever the order in which other
    // statics are initialised.
    static QList<QPair<QString, TField *>> list;
    return list;
}

} // namespace

// One string shared by the whole program, handed out by reference so that callers can both read
// and assign it. GenerateNextND reads it right after the before-insert rules have run.
QString &NewKey()
{
    static QString key;
    return key;
}

// Empty until dmCreate fills it. The names are in the genitive, as used after a day number, and
// start at index 0, so month 3 is at index 2 ("марта").
QStringList &LongMonthNames()
{
    static QStringList names;
    return names;
}

// --- creation and destruction --------------------------------------------------------

Tdm::Tdm(QObject *owner) : TdmStruct(owner)
{
    setObjectName(QStringLiteral("dm"));
    // Set before the remaining steps, so that code they call can already reach the module through
    // the global pointer.
    dm = this;
    other_conn = CreateSchemaAlias(this, "other_conn", QStringLiteral("Прочее"));
    velox_conn = CreateSchemaAlias(this, "velox_conn", QStringLiteral("Велокс"));
    unload_conn = CreateSchemaAlias(this, "unload_conn", QStringLiteral("Выгрузка"));
    CompleteMasterLinks();
    BindHandlers();
    dmCreate();
}

void Tdm::CompleteMasterLinks()
{
    // The details whose master the structure module leaves to this module:
    // each shows the rows of its master's current row.
    const QList<QPair<TcdsTable *, TDataSource *>> links = {
        {Doblist, dsDecl},     {Decl_dkd, dsDecl},     {decl_GB, dsDecl},     {Decl_PP, dsDecl},
        {DeclAddr, dsDecl},    {DCL_CID, dsDecl},      {Peni, dsDecl},        {dts, dsDecl},
        {DtsAddr, dsDecl},     {DtsDInfo, dsDecl},     {DtsGInfo, dsDecl},    {Decl_avt, dsDoblist},
        {Decl_G44, dsDoblist}, {Decl_g40, dsDoblist},  {decl_G47, dsDoblist}, {D47, dsDoblist},
        {DCLDINFO, dsDoblist}, {DoblistCC, dsDoblist}, {dts_dob, dsDoblist},  {DTSGDets, dsDoblist},
        {DTS_GG, dsDoblist},   {DCL_CIM, dsDCL_CID},   {ODoc_d, dsODoc},      {Opis, dsOpis_h},
    };
    for (const auto &[table, source] : links) {
        // A table that already has a master keeps it together with its link fields; the list only
        // fills gaps.
        if (table->MasterSource())
            continue;
        // ND is the link only where no other fields were set. They are set before the source, so
        // the table does not get a master while it still lacks link fields.
        if (table->MasterFields().isEmpty())
            table->SetMasterFields(QStringLiteral("ND"));
        table->SetMasterSource(source);
    }
}

Tdm::~Tdm()
{
    // The reference data go while every table the server's list holds still
    // exists (their alias may hold the last reference to the server); dd's
    // tables hang on this module's sources: they go next.
    m_nsi.reset();
    // The member is emptied before the object is destroyed, so code running during the deletion
    // sees null and not a half-destroyed module. Deleting here also fixes the order, which would
    // otherwise be left to QObject's clean-up of children.
    delete std::exchange(m_dd, nullptr);
    delete std::exchange(m_out, nullptr);
    dmDestroy();
    // The global is cleared only if it still points here; a module created later may have taken it
    // over.
    if (dm == this)
        dm = nullptr;
}

void Tdm::BindHandlers()
{
    // Turns a member function into a dataset handler. The result captures this module's pointer,
    // so it must not be called once the module is gone.
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    Decl->BeforeOpen = bind(&Tdm::DeclBeforeOpen);
    Decl->AfterOpen = bind(&Tdm::DeclAfterOpen);
    Decl->BeforeClose = bind(&Tdm::DeclBeforeClose);
    Decl->BeforeRefresh = bind(&Tdm::DeclBeforeRefresh);
    Decl->AfterRefresh = bind(&Tdm::DeclAfterRefresh);
    Decl->BeforeInsert = bind(&Tdm::DeclBeforeInsert);
    Decl->OnNewRecord = bind(&Tdm::DeclNewRecord);
    // The order counts: an exception from the rules stops the post before DeclBeforePost has done
    // its part.
    Decl->BeforePost = [this](TDataSet *ds) {
        DeclBeforePostRules(ds);
        DeclBeforePost(ds);
    };
    Decl->BeforeDelete = bind(&Tdm::DeclBeforeDelete);
    Decl->AfterDelete = bind(&Tdm::DeclAfterDelete);
    // A new declaration whose number the database refused is renumbered and sent again.
    Decl->AfterPostHook = bind(&Tdm::RenumberAfterRefusedInsert);
    // The handler already installed is kept and still receives the errors that the new one does
    // not take.
    const auto refused = Decl->OnReconcileError;
    Decl->OnReconcileError = [this, refused](TClientDataSet *ds, EReconcileError &e, TUpdateKind kind,
                                             TReconcileAction &action) {
        // Only a duplicate key on the insert of a pending new declaration leads to renumbering.
        // The limit ends a repeated clash: with m_renumberTries at 0 to 4 the row is kept for
        // another number, at 5 the error goes to the earlier handler.
        if (kind == TUpdateKind::Insert && m_newDeclPending && m_renumberTries < 5 &&
            e.Kind() == TDbErrorKind::DuplicateKey) {
            action = TReconcileAction::Skip; // the row stays to be sent with its new number
            m_renumberNeeded = true;
            return;
        }
        if (refused)
            refused(ds, e, kind, action);
    };
    DFields->BeforePost = bind(&Tdm::FieldsBeforePost);
    Fields->BeforePost = bind(&Tdm::FieldsBeforePost);
    Ptypes->AfterOpen = bind(&Tdm::PtypesAfterOpen);
    Ptypes->BeforeClose = bind(&Tdm::PtypesBeforeClose);
    for (TcdsTable *t : {kdt_dkd, kdt_g44, kdt_g40, kdtdinfo, kdt_pk})
        t->OnNewRecord = bind(&Tdm::SetNPP);
    BindMainSheetRules();
    BindGoodsRules();
    BindPaymentRules();
    BindKdtRules();
    BindDtsRules();
    BindTransportRules();
    BindODocRules();
    BindPackageRules();
}

void Tdm::dmCreate()
{
    LongMonthNames() = {QStringLiteral("января"),  QStringLiteral("февраля"), QStringLiteral("марта"),
                        QStringLiteral("апреля"),  QStringLiteral("мая"),     QStringLiteral("июня"),
                        QStringLiteral("июля"),    QStringLiteral("августа"), QStringLiteral("сентября"),
                        QStringLiteral("октября"), QStringLiteral("ноября"),  QStringLiteral("декабря")};
    // The companion modules (Tdm_out, dd, Tdm_nsi, Tdm_con, TdmDeliveryLogs)
    // register here after this module, in that order, as they are built.
    m_modules.clear();
    // Registered first, so this module wins when a later one has the same name, and its tables
    // come first in ListTables.
    RegisterDataModule(this);
    // The output properties' module, then the secondary documents' module,
    // then the reference-data module.
    if (!m_out)
        m_out = new Tdm_out(this);
    RegisterDataModule(m_out);
    // Must exist before FillLinkedTables, which asks it for tables by name.
    if (!m_dd)
        m_dd = new Tdd(this);
    RegisterDataModule(m_dd);
    // The reference-data module: its tables on the shipped reference database.
    if (!m_nsi) {
        m_nsi = std::make_unique<Tdm_nsi>();
        m_nsi->DeclLoading = [this] { return Copying(); };
        InstallReferenceRoutines();
        // The hook is set only when empty, so one installed earlier stays in force.
        if (!CalculatorHook())
            CalculatorHook() = [](double &value) { return ShowCalculator(value); };
        if (!SelectDateHook())
            SelectDateHook() = [](QDate &date) {
                // Cancelling the dialog returns false and leaves the caller's date as it was.
                if (SelectDateDlg(QDateToDateTime(date)) != QDialog::Accepted)
                    return false;
                date = DateTimeToQDate(SelectedDate());
                return true;
            };
    }
    dm_nsi = m_nsi.get();
    RegisterDataModule(m_nsi.get());
    // A maker may return null, and then nothing is registered. This has to come before
    // RegisterControlNames, which looks for the delivery journals in a module registered by name.
    for (const auto &make : CompanionModuleMakers())
        if (QObject *module = make(this))
            RegisterDataModule(module);
    m_lastValues.clear();

    // Decl holds only the declarations located by key.
    Decl->SetPacketRecords(0);
    Decl->SetFetchOnDemand(false);
    // Cleared first, so that running this again leaves one ND parameter and not two.
    Decl->Params().Clear();
    Decl->Params().CreateParam(ftString, QStringLiteral("ND"), ptInput)->SetValue(QString());

    FillLinkedTables();
    RegisterControlNames();

    // Collected after the registrations above, because ListTables sees registered modules only.
    // The stamp uses AfterPostHook2, which leaves AfterPostHook free for the renumbering bound to
    // Decl.
    QList<QPair<QString, TcdsTable *>> tables;
    ListTables(tables);
    for (const auto &entry : std::as_const(tables))
        if (entry.second->FindField(QStringLiteral("ND")))
            entry.second->AfterPostHook2 = [this](TDataSet *ds) { StampDeclModified(ds); };

    m_aliases.clear();
    for (TZRNAlias *a : {data_conn, nsi_conn, config_conn, other_conn, velox_conn, unload_conn})
        m_aliases.append({a->Databasename, a});
    m_savedND.clear();
}

void Tdm::dmDestroy()
{
    FreePackageCaches();
    m_lastValues.clear();
    m_declTables.clear();
    // Reset together with the list; otherwise GetDeclTables would take the emptied list for a
    // finished one.
    m_declTablesBuilt = false;
    ClearFieldSettingsCache();
    m_aliases.clear();
    m_modules.clear();
    m_goodsPositions.clear();
}

void Tdm::FillLinkedTables()
{
    // Replaces the master's whole list, so a repeated call adds no duplicates. The entries are
    // QPointers: a table deleted later turns into null instead of a dangling pointer.
    const auto link = [](TcdsTable *master, const QList<TcdsTable *> &details) {
        QList<QPointer<TDataSet>> &list = master->GetLinkedTables();
        list.clear();
        for (TcdsTable *t : details)
            list.append(t);
    };
    const auto d = [this](const char *dataset) { return m_dd->FindTable(QLatin1String(dataset)); };
    // The currency table of the reference-data module leads the list once that module exists.
    link(Decl, {Doblist,   dts,          kdt_reg,   kdt,           opis_h,       Decl_dkd,
                d("CMR"),  d("RWNakl"),  d("SMGS"), Peni,          d("UpMain"),  d("VVMain"),
                ODoc,      decl_GB,      Ptypes,    Decl_PP,       d("Zayv"),    d("atd_h"),
                decl_reg,  DtsDInfo,     DtsGInfo,  d("autodecl"), d("Pasport"), d("TTN"),
                d("PASP"), d("TTN_272"), IPODT,     OUTSIDE,       DECL_G50,     DECL_G52});
    // These lists are separate from the master links: DeclAddr and DtsAddr stand here under
    // Doblist, though CompleteMasterLinks names dsDecl for them. A table may also be in two lists,
    // as IPODT is here and under Decl.
    link(Doblist,
         {dts_dob, Decl_avt, Decl_g40, Decl_G44, decl_G47,    DTS_GG,         DTSGDets,       DCLDINFO,
          TOVG,    tovg_sn,  TOVG_G44, PK,       d("CardTs"), d("xml_parts"), d("g47_repay"), DoblistCC,
          D47,     IPODT,    DeclAddr, DtsAddr,  d("AlkSpr"), DCLMarks});
    link(kdt, {kdt_dob, kdt_gb, kdt_dkd, IPOKDT, KdtAddr});
    link(kdt_dob, {kdt_tovg_sn, KDT_TOVG_G44, kdt_tovg, kdtdinfo, kdt_pk, kdt_g40, kdt_g44, kdt_g47,
                   d("kdt_g47_repay"), IPOKDT, KDTMarks});
}

void Tdm::RegisterControlNames()
{
    // A field that was not found is skipped and gets no entry. Otherwise base "CTG2021", number 2
    // and label "F1" are registered as "CTG2021_2=F1/0".
    const auto reg = [](const char *base, int number, const char *label, TField *field) {
        if (field)
            RegisterDocField(MakeIndexedName(QLatin1String(base), number), QLatin1String(label), field,
                             QChar(u'0'));
    };
    const auto f = [this](const char *component) { return FindFieldComponent(QLatin1String(component)); };
    reg("CTG2021", 2, "F1", f("DeclG2021"));
    reg("CTG2021", 5, "F1", f("dtsD17"));
    reg("CTG2021", 6, "F1", f("dtsD17B1"));
    reg("CTG2021", 7, "F1", f("dts_dobD17"));
    reg("CTG2021", 8, "F1", f("dts_dobD17B1"));
    reg("CTG2021", 9, "F1", f("dts_dobD14C1"));
    reg("CTG2021", 10, "F1", f("dts_dobD14D1"));
    reg("CTG2023", 2, "F1", f("decl_regG2023"));
    reg("CTG503", 2, "F1", f("decl_regG503"));
    reg("ONCEADM", 1, "ADM_FIELD", f("decl_regONCE_ADM"));
    // the delivery journals' tables, when their module is registered
    int number = 2;
    // The number rises even when a journal or its field is missing, so each journal keeps its own:
    // Tir_im 2, Tir_ek 3, Tir_pr 4, Tir_tr 5.
    for (const char *journal : {"Tir_im", "Tir_ek", "Tir_pr", "Tir_tr"}) {
        TcdsTable *t = FindModuleTable(QStringLiteral("TdmDeliveryLogs"), QLatin1String(journal));
        reg("ONCEADM", number++, "ADM_FIELD", t ? t->FindField(QStringLiteral("ONCE_ADM")) : nullptr);
    }
}

// --- hooks of the structure module ---------------------------------------------------

bool Tdm::GetG315ADecimals(int &decimals)
{
    return CfgG41Round(&decimals);
}

int Tdm::GetAmountDecimals()
{
    return CfgRoundPrecision42();
}

bool Tdm::UseG08TextHook()
{
    return DeclTypeHasCond(1);
}

bool Tdm::UseG02TextHook()
{
    return DeclTypeHasCond(2);
}

QString Tdm::G14TextHook(const QString &ownText, const QString &g14Text)
{
    // The reference replaces the text only when both texts are equal to the letter and the setting
    // is on. The test for empty matters: two blank texts are equal too and would otherwise print a
    // reference to nothing.
    if (!ownText.isEmpty() && ownText == g14Text && CfgPrintRefToG14())
        return QStringLiteral("См. графу 14 ДТ");
    return ownText;
}

QString Tdm::DtsG2bTextHook(const QString &ownText, const QString &d14Text)
{
    // Same rule as in G14TextHook, with its own setting; a blank text stays blank.
    if (!ownText.isEmpty() && ownText == d14Text && CfgPrintRefToG2b())
        return QStringLiteral("См. графу 2(б) ДТС");
    return ownText;
}

// --- registered modules --------------------------------------------------------------

void Tdm::RegisterDataModule(QObject *module)
{
    if (module)
        m_modules.append(module);
}

// Returns a fresh list without the modules destroyed since their registration, so callers may keep
// iterating while modules are registered.
QList<QObject *> Tdm::DataModules() const
{
    QList<QObject *> list;
    for (const QPointer<QObject> &m : m_modules)
        if (m)
            list.append(m.data());
    return list;
}

QObject *Tdm::FindDataModule(const QString &name) const
{
    // The first match in registration order wins. Destroyed modules have become null and match
    // nothing.
    for (const QPointer<QObject> &m : m_modules)
        if (dmSameModule(m, name))
            return m.data();
    return nullptr;
}

TcdsTable *Tdm::FindModuleTable(const QString &module, const QString &dataset) const
{
    // Null passes through each step: an unknown module, an unknown dataset or a child that is not
    // a TcdsTable gives null, not an error.
    return qobject_cast<TcdsTable *>(dmDirectChild(FindDataModule(module), dataset));
}

void Tdm::ListTables(QList<QPair<QString, TcdsTable *>> &list) const
{
    list.clear();
    for (const QPointer<QObject> &m : m_modules) {
        if (!m || qobject_cast<Tzrndm *>(m))
            continue;
        // Queries are sorted out by a cast of their own, since passing the cast to TcdsTable does
        // not rule them out. Tables with FromModule set are left out as well.
        for (QObject *c : m->children())
            if (auto *t = qobject_cast<TcdsTable *>(c); t && !qobject_cast<TcdsQuery *>(c) && !t->FromModule)
                list.append({t->Fullname, t});
    }
}

void Tdm::ListAliases(QList<QPair<QString, TZRNAlias *>> &list) const
{
    list.clear();
    for (const QPointer<QObject> &m : m_modules) {
        if (!m || qobject_cast<Tzrndm *>(m))
            continue;
        for (QObject *c : m->children())
            if (auto *a = qobject_cast<TZRNAlias *>(c))
                list.append({a->Databasename, a});
    }
}

TZRNAlias *Tdm::FindAliasByDatabase(const QString &database) const
{
    // Compares with regard to letter case and searches only the six connections that dmCreate
    // collected, not the aliases ListAliases would find in other modules.
    for (const auto &[name, alias] : m_aliases)
        if (name == database)
            return alias;
    return nullptr;
}

const QList<TcdsTable *> &Tdm::GetDeclTables()
{
    // The search runs once, on first use. A separate flag records this, so that an empty result is
    // not searched for again. A table that appears later is not in the list until dmDestroy has
    // reset it.
    if (!m_declTablesBuilt) {
        m_declTablesBuilt = true;
        for (TcdsTable *t : Tables())
            if (t->FindField(QStringLiteral("ND")))
                m_declTables.append(t);
    }
    return m_declTables;
}

void Tdm::SetTablesReadOnly(const QList<TcdsTable *> &list, bool flag)
{
    for (TcdsTable *t : list)
        t->SetReadOnly(flag);
}

QObject *Tdm::FindComponentByName(const QString &name) const
{
    // "memdecl" is the declaration list's table, which its module brings.
    if (name.compare(QStringLiteral("memdecl"), Qt::CaseInsensitive) == 0) {
        TdmList *list = ExistingListData();
        return list ? list->List() : nullptr;
    }
    if (QObject *c = dmDirectChild(this, name))
        return c;
    // Searched in this order after the module itself, so a name present in several modules
    // resolves to the earliest. A module that is not registered is simply passed over.
    for (const char *module : {"dd", "Tdm_nsi", "dm_con"})
        if (QObject *c = dmDirectChild(FindDataModule(QLatin1String(module)), name))
            return c;
    return nullptr;
}

// --- goods position stack ------------------------------------------------------------

void Tdm::PushGoodsPosition()
{
    // Stores key values and not a row number, so the goods item can be found again after rows were
    // added, removed or sorted.
    m_goodsPositions.append(Doblist->GetKeyValues());
}

void Tdm::PopGoodsPosition()
{
    // Popping an empty stack does nothing. Nested pairs unwind in reverse: after pushing items 3
    // and 7, the first pop returns to 7 and the second to 3.
    if (m_goodsPositions.isEmpty())
        return;
    const QVariant key = m_goodsPositions.takeLast();
    Doblist->LocateKey(key);
}

// --- life-cycle handlers -------------------------------------------------------------

void Tdm::DeclBeforeOpen(TDataSet *)
{
    if (Copying())
        return;
    // Progress is shown only for a real opening, with the number of linked tables as its total.
    if (!Decl->Active())
        StartProgress(QStringLiteral("Открываю базы данных:"), Decl->CountLinkedTables());
    // The output types are loaded once; a failure of that load never stops
    // the opening (the next use of the list tries again). At the start they
    // load once the list stands: their readers load them first (Punkts()).
    const auto load = [] {
        // The lambda captures nothing, so it can run later from the idle queue without depending
        // on this module.
        try {
            LoadPunkts();
        } catch (const std::exception &e) {
            LogError(QStringLiteral("Типы документов оборотной стороны не загружены: %1")
                         .arg(QString::fromUtf8(e.what())),
                     0);
        }
    };
    if (StartWaitsForIdle())
        RunWhenStartIsIdle(load);
    else
        load();
}

void Tdm::DeclAfterOpen(TDataSet *)
{
    if (Copying() || ChangeLock())
        return;
    StopProgress();
}

void Tdm::DeclBeforeClose(TDataSet *)
{
    // The declaration list goes with the declarations it shows.
    if (!Copying())
        FreeListData();
}

void Tdm::DeclBeforeRefresh(TDataSet *)
{
    // An empty table stores a blank number, which DeclAfterRefresh takes as no row to return to.
    m_savedND = Decl->IsEmpty() ? QString() : Decl->FieldByName(QStringLiteral("ND"))->AsString();
}

void Tdm::DeclAfterRefresh(TDataSet *)
{
    if (!m_savedND.isEmpty())
        LocateDecl(m_savedND);
}

void Tdm::FieldsBeforePost(TDataSet *dataSet)
{
    FillNullFieldSettings(dataSet);
}

void Tdm::DKD_CONTAfterPost(TDataSet *dataSet)
{
    if (Copying() || ChangeLock())
        return;
    dataSet->Refresh();
}

void Tdm::StampDeclModified(TDataSet *dataSet)
{
    // Posting decl_reg further down can fire this same hook, as that table has an ND field too;
    // m_stamping stops the recursion. Tables of the kdt group do not date the declaration.
    if (Copying() || m_stamping || IsKdtComponent(dataSet))
        return;
    m_stamping = true;
    // Resets the flag on the early returns and on exceptions as well; if it stayed set, no later
    // change would be stamped.
    const auto done = qScopeGuard([this] { m_stamping = false; });
    static TRuleFields<1> s_tableFields({QStringLiteral("ND")});
    static TRuleFields<2> s_registerFields({QStringLiteral("ND"), QStringLiteral("DMODIFY")});
    TField *nd = s_tableFields.Of(dataSet)[0];
    if (!nd || !decl_reg->Active() || decl_reg->IsEmpty())
        return;
    // The stamp goes only to the register row that is current now, and only if its ND equals that
    // of the posted row; a post for another declaration changes nothing.
    const auto &[registerNd, registerModified] = s_registerFields.Of(decl_reg);
    // (a missing field raises as it is asked for)
    if (nd->AsString() != (registerNd ? registerNd : decl_reg->FieldByName(QStringLiteral("ND")))->AsString())
        return;
    TField *modified = registerModified ? registerModified : decl_reg->FieldByName(QStringLiteral("DMODIFY"));
    // a batch posts its rows at one moment: the clock (a time zone look-up) is read once
    const auto *table = qobject_cast<const TcdsTable *>(dataSet);
    // Zero stands for a single post, which reads the clock anew. In batch 7 the first row stores
    // the time and the number 7, and the following rows reuse that time.
    const quint64 batch = table && table->BatchMode() ? table->BatchNumber() : 0;
    if (batch == 0 || batch != m_stampBatch) {
        m_stampBatchTime = Now();
        m_stampBatch = batch;
    }
    const QDateTime now = m_stampBatchTime;
    // The value takes the field's own type so that the comparison below works: with a date field,
    // a second change on the same day finds an equal value and writes nothing.
    const QVariant value = modified->DataType() == ftDate ? QVariant(now.date()) : QVariant(now);
    if (modified->AsVariant() == value)
        return;
    // True when the register was not being edited before. Only then is it posted here; an edit
    // already under way keeps the new value and is posted by whoever began it.
    const bool edited = !IsEditState(decl_reg->State());
    EditIfBrowsing(decl_reg);
    modified->SetAsVariant(value);
    if (edited)
        decl_reg->Post();
}

// --- values for the scripts ----------------------------------------------------------

QString GetTableFieldValueText(const QString &tableName, const QString &fieldName, const QString &buffer)
{
    // The buffer is the fallback: it comes back unchanged when the module, the table, a row or the
    // field is missing.
    if (!dm)
        return buffer;
    // One leading underscore is dropped, so "_Decl" and "Decl" name the same table.
    const QString name = tableName.startsWith(u'_') ? tableName.mid(1) : tableName;
    QObject *component = dmDirectChild(dm, name);
    // The module's own tables take precedence over those of dd with the same name.
    if (!component)
        component = dmDirectChild(dm->FindDataModule(QStringLiteral("dd")), name);
    auto *table = qobject_cast<TDataSet *>(component);
    if (!table || !table->Active() || table->IsEmpty())
        return buffer;
    TField *f = table->FindField(fieldName);
    if (!f)
        return buffer;
    switch (f->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
        // A null date gives an empty text and not the fallback; it must be caught before the
        // conversion, which needs a valid value.
        if (f->IsNull())
            return QString();
        // Date and time values become a serial day number. A bare time is placed on 30.12.1899,
        // day zero of that count, so only the fraction remains: 06:00 gives 0.25.
        const QVariant v = f->AsVariant();
        const TDateTime serial = v.typeId() == QMetaType::QDate ? QDateToDateTime(v.toDate())
                                 : v.typeId() == QMetaType::QTime
                                     ? QDateTimeToDateTime(QDateTime(QDate(1899, 12, 30), v.toTime()))
                                     : QDateTimeToDateTime(v.toDateTime());
        return FloatToStr(serial);
    }
    default:
        return f->AsString();
    }
}

QString GenerateNextND()
{
    if (!dm)
        return QString();
    // Runs the before-insert rules directly, without inserting a row, and returns what NewKey
    // holds afterwards. Their other effects happen here as well.
    dm->DeclBeforeInsert(dm->Decl);
    return NewKey();
}

// --- document-field registry ---------------------------------------------------------

QString MakeIndexedName(const QString &name, int number)
{
    return QStringLiteral("%1_%2").arg(name).arg(number);
}

void RegisterDocField(const QString &entry, const QString &label, TField *field, QChar flag)
{
    // Written as entry=label/flag, and added without a check for duplicates. The field is kept as
    // a plain pointer and remains the property of its dataset.
    dmDocFields().append({QStringLiteral("%1=%2/%3").arg(entry, label, QString(flag)), field});
}

const QList<QPair<QString, TField *>> &DocFieldRegistry()
{
    return dmDocFields();
}

void ClearDocFieldRegistry()
{
    // Drops the entries only; the fields themselves are not deleted.
    dmDocFields().clear();
}
