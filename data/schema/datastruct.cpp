// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/schema/datastruct.h"

#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemapreload_p.h"
#include "data/schema/schemasqlnames.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QDate>

#include <algorithm>

namespace {

// Turns a schema into a live data module: aliases, client tables with their fields, data sources,
// master links, and the display and edit handlers of the fields. Construction runs in a fixed
// order, because tables need aliases, sources need tables, master links need sources, and handlers
// need fields. Fields are addressed by component name, a table name followed by a field name,
// through two lists that run in parallel. The text handlers pass some decisions to small hook
// methods, while the queries at the end translate schema names into SQL through the schema kept by
// pointer.
const QString s_dmStructDataBase = QStringLiteral("Данные");

} // namespace

// The schema is kept by address and read again by CountQuery and CreateGBQuery, so it must outlive
// the module. BuildTables has to come first, because BindHandlers raises an error for a field
// component that does not exist.
TdmStruct::TdmStruct(QObject *owner, const TSchema &schema) : QObject(owner), m_schema(&schema)
{
    setObjectName(QStringLiteral("dmStruct"));
    BuildTables(schema);
    BindHandlers();
}

TdmStruct::~TdmStruct()
{
    // Tables go before the sources and aliases they use.
    for (TcdsTable *t : std::as_const(m_tables)) {
        // A first pass closes and unlinks all tables before the first one is deleted, so no table
        // is left linked to a source while others go. Left to QObject, the children would be
        // deleted in creation order, with the aliases ahead of the tables.
        t->Close();
        t->SetMasterSource(nullptr);
    }
    qDeleteAll(m_tables);
}

void TdmStruct::BuildTables(const TSchema &schema)
{
    data_conn = CreateSchemaAlias(this, "data_conn", s_dmStructDataBase);
    nsi_conn = CreateSchemaAlias(this, "nsi_conn", QStringLiteral("Справочники"));
    config_conn = CreateSchemaAlias(this, "config_conn", QStringLiteral("Настройки"));
    config_conn->DriverType = QStringLiteral("BDE");

    const auto makeTable = [&](TcdsTable *&member, const char *name) {
        // A table expected by the module but absent from the schema stops construction with an
        // error, so the member pointers are set once the constructor has finished.
        const TSchemaTable *st = schema.FindDataset(QLatin1String(name));
        if (!st)
            throw EZRNError(
                QStringLiteral("The declaration schema has no table %1").arg(QLatin1String(name)));
        // An alias name other than nsi_conn and config_conn, an empty one included, falls to
        // data_conn.
        TZRNAlias *alias = st->alias == u"nsi_conn"      ? nsi_conn
                           : st->alias == u"config_conn" ? config_conn
                                                         : data_conn;
        QList<TField *> fields;
        TcdsTable *t = CreateSchemaClientTable(this, *st, alias, &fields);
        // Tables and their schema fields are appended together, so index i means the same table in
        // m_tables and m_schemaFields. FindFieldComponent depends on this.
        m_tables.append(t);
        m_schemaFields.append(std::move(fields));
        member = t;
    };
// One name serves as both the member variable and the text looked up in the schema, so renaming a
// member also changes which schema entry it needs.
#define DMSTRUCT_MAKE_TABLE(name) makeTable(name, #name);
    DMSTRUCT_TABLES(DMSTRUCT_MAKE_TABLE)
#undef DMSTRUCT_MAKE_TABLE

    const auto makeSource = [this](TDataSource *&member, const char *name, const char *table) {
        // Sources are made after the tables because FindTable searches m_tables.
        member = new TDataSource(this);
        member->setObjectName(QLatin1String(name));
        member->SetDataSet(FindTable(QLatin1String(table))); // none for an empty name
    };
#define DMSTRUCT_MAKE_SOURCE(name, table) makeSource(name, #name, #table);
    DMSTRUCT_SOURCES(DMSTRUCT_MAKE_SOURCE)
#undef DMSTRUCT_MAKE_SOURCE

    for (TcdsTable *t : std::as_const(m_tables)) {
        // Master links wait for this second pass, when all tables and sources exist, so a detail
        // may stand before its master in the table list. The schema entry is found again by object
        // name, which FillSchemaClientTable set from the dataset name.
        const TSchemaTable *st = schema.FindDataset(t->objectName());
        if (!st->masterSource.isEmpty()) {
            TDataSource *source = FindDataSource(st->masterSource);
            if (!source)
                throw EZRNError(QStringLiteral("Table %1 names an unknown data source %2")
                                    .arg(t->objectName(), st->masterSource));
            t->SetMasterSource(source);
        }
        // Set for tables without a master source too. Loaded comes last, once the link and its
        // fields are in place.
        t->SetMasterFields(st->masterFields);
        t->Loaded();
    }
}

TZRNAlias *CreateSchemaAlias(QObject *owner, const char *name, const QString &database)
{
    // The alias becomes a child of the owner, which deletes it; without an owner that falls to the
    // caller.
    auto *alias = new TZRNAlias(owner);
    alias->setObjectName(QLatin1String(name));
    alias->Databasename = database;
    alias->LoadFromFile = true;
    return alias;
}

TcdsTable *CreateSchemaClientTable(QObject *owner, const TSchemaTable &st, TZRNAlias *alias,
                                   QList<TField *> *fields)
{
    // made ahead by the start's worker: the same table, given its place here
    if (TcdsTable *t = TakePreloadedSchemaTable(st, fields)) {
        // A preloaded table is made without knowing its owner, so it is adopted here; with a null
        // owner its parent stays as it was. The alias is also set here, as FillSchemaClientTable
        // does not touch it.
        if (owner)
            t->setParent(owner);
        t->SetRemoteServer(alias);
        return t;
    }
    auto *t = new TcdsTable(owner);
    t->SetRemoteServer(alias);
    FillSchemaClientTable(t, st, fields);
    return t;
}

// Reads nothing but the table and the schema entry: the start's worker
// makes tables with it (TSchemaTablePreload).
void FillSchemaClientTable(TcdsTable *t, const TSchemaTable &st, QList<TField *> *fields)
{
    t->setObjectName(st.dataset);
    t->Databasename = st.database;
    t->TableName = st.name;
    // The fields are created before the sort order, which names fields, is assigned.
    const QList<TField *> made = CreateSchemaFields(t, st);
    t->SetIndexFieldNames(st.sortOrder);
    t->Fullname = st.title;
    t->UpdateType = st.updateType;
    t->AutoCreate = st.autoCreate;
    t->FromModule = false;
    t->ForceCheck = false;
    // A negative number in the schema means "not given" and keeps the table's own default; 0 is a
    // real setting and is passed on.
    if (st.packetRecords >= 0)
        t->SetPacketRecords(st.packetRecords);
    t->SetAutoCalcFields(st.autoCalcFields);
    t->FraseList = st.fraseList;
    t->UserFields = st.userFields;
    // All schema parameters start as string inputs, whatever type of value is put in them later.
    for (const QString &name : st.params)
        t->Params().CreateParam(ftString, name, ptInput);
    if (fields)
        *fields = made;
}

TcdsTable *TdmStruct::FindTable(const QString &name) const
{
    // Names are compared without regard to case and the first match wins; the result is null when
    // nothing matches, which BuildTables uses for sources without a table.
    for (TcdsTable *t : m_tables)
        if (t->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

TDataSource *TdmStruct::FindDataSource(const QString &name) const
{
    // The module's own sources are the first sources among its children, in
    // this order: they answer without a walk of every child (the tables'
    // masters ask some thirty times while the module is built).
#define DMSTRUCT_SOURCE_FIND(source, table)                                                                  \
    if (source && source->parent() == this && source->objectName().compare(name, Qt::CaseInsensitive) == 0)  \
        return source;
    DMSTRUCT_SOURCES(DMSTRUCT_SOURCE_FIND)
#undef DMSTRUCT_SOURCE_FIND
    const auto sources = findChildren<TDataSource *>(QString(), Qt::FindDirectChildrenOnly);
    // Reached for sources that are not among the module's own, such as ones added later as direct
    // children.
    for (TDataSource *s : sources)
        if (s->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return nullptr;
}

TField *TdmStruct::FindFieldComponent(const QString &componentName) const
{
    // The table whose name the component begins with and that has the rest
    // as a field of its schema; of two such tables the later one, as a
    // later table's component took the name of an earlier one's.
    for (qsizetype i = m_tables.size() - 1; i >= 0; --i) {
        const QString table = m_tables[i]->objectName();
        // Something must remain after the table name. "DoblistG312" has 11 characters and
        // "Doblist" 7, so the field looked for is "G312"; "Doblist" alone is no field component.
        if (componentName.size() <= table.size() || !componentName.startsWith(table, Qt::CaseInsensitive))
            continue;
        TField *f = m_tables[i]->FindField(componentName.sliced(table.size()));
        // FindField may also find a field that did not come from the schema; such a field is
        // refused and the search goes on with earlier tables.
        if (f && m_schemaFields[i].contains(f))
            return f;
    }
    return nullptr;
}

int TdmStruct::FieldComponentCount() const
{
    qsizetype count = 0;
    for (const QList<TField *> &fields : m_schemaFields)
        count += fields.size();
    return int(count);
}

TField *TdmStruct::FieldComponent(const QString &componentName) const
{
    // The raising counterpart of FindFieldComponent: callers use the result without a null test.
    TField *f = FindFieldComponent(componentName);
    if (!f)
        throw EZRNError(QStringLiteral("dmStruct has no field %1").arg(componentName));
    return f;
}

void TdmStruct::BindGetText(const QStringList &components,
                            void (TdmStruct::*handler)(TField *, QString &, bool))
{
    // Replaces a display handler set earlier, so a component listed in two calls keeps the later
    // one. The lambda captures the module, so fields must not ask for text after it is gone.
    for (const QString &c : components)
        FieldComponent(c)->OnGetText = [this, handler](TField *f, QString &text, bool display) {
            (this->*handler)(f, text, display);
        };
}

void TdmStruct::BindHandlers()
{
    // These named bindings must precede the loop at the end of the method, which gives the plain
    // memo display to memo fields that still have no handler.
    BindGetText({QStringLiteral("D47G312"), QStringLiteral("DoblistG312"),
                 QStringLiteral("DoblistG312OUTSIDE"), QStringLiteral("DoblistG40"),
                 QStringLiteral("ODoc_dG312A"), QStringLiteral("dtsD14"), QStringLiteral("dtsD04011"),
                 QStringLiteral("kdt_regGD21"), QStringLiteral("kdt_g44InformationSourceName"),
                 QStringLiteral("kdt_g44DetailsResourceId"), QStringLiteral("kdt_dobG312OUTSIDE"),
                 QStringLiteral("kdt_dobG40")},
                &TdmStruct::SimpleMemoGetText);
    BindGetText({QStringLiteral("Decl_dkdStatus"), QStringLiteral("Decl_avtStatus"),
                 QStringLiteral("Decl_G44Status"), QStringLiteral("Decl_g40Status")},
                &TdmStruct::StatusGetText);
    BindGetText({QStringLiteral("TOVGKOLVO"), QStringLiteral("kdt_tovgKOLVO")}, &TdmStruct::TOVGKOLVOGetText);
    BindGetText({QStringLiteral("DoblistG35"), QStringLiteral("DoblistG38"), QStringLiteral("DoblistG38_2"),
                 QStringLiteral("DoblistPKWEIGHT1"), QStringLiteral("DoblistPKWEIGHT2"),
                 QStringLiteral("DoblistPKWEIGHT3"), QStringLiteral("ODoc_dG31_AW"),
                 QStringLiteral("TOVGG31_AW"), QStringLiteral("kdt_dobG38"), QStringLiteral("kdt_dobG35"),
                 QStringLiteral("kdt_tovgG31_AW")},
                &TdmStruct::WeightGetText);
    BindGetText({QStringLiteral("DeclG23"), QStringLiteral("kdtG23")}, &TdmStruct::RateGetText);
    BindGetText({QStringLiteral("DeclG12"), QStringLiteral("DeclG222"), QStringLiteral("DeclG12COMP"),
                 QStringLiteral("DeclG22COMP"), QStringLiteral("DoblistG42"), QStringLiteral("DoblistG45"),
                 QStringLiteral("kdtG12D"), QStringLiteral("kdtG12"), QStringLiteral("kdtG12COMP"),
                 QStringLiteral("kdtG12DCOMP"), QStringLiteral("kdt_dobG45"), QStringLiteral("kdt_dobG45D")},
                &TdmStruct::G45GetText);
    BindGetText({QStringLiteral("kdtG222"), QStringLiteral("kdtG22COMP"), QStringLiteral("kdt_dobG42")},
                &TdmStruct::G45PositiveGetText);
    BindGetText({QStringLiteral("decl_regG02"), QStringLiteral("kdtG02")}, &TdmStruct::G02GetText);
    BindGetText({QStringLiteral("decl_regG08"), QStringLiteral("kdtG08")}, &TdmStruct::G08GetText);
    BindGetText({QStringLiteral("decl_regG09"), QStringLiteral("kdtG09")}, &TdmStruct::G09GetText);
    BindGetText({QStringLiteral("DoblistG315A")}, &TdmStruct::DoblistG315AGetText);
    BindGetText({QStringLiteral("DoblistIsDts")}, &TdmStruct::DoblistIsDtsGetText);
    BindGetText({QStringLiteral("dtsD02"), QStringLiteral("dtsD09")}, &TdmStruct::DTSD02GetText);
    BindGetText({QStringLiteral("decl_regG28230"), QStringLiteral("decl_regG28240")},
                &TdmStruct::decl_regG28230GetText);
    // Bound for this one table, whose SUMDIFF field is worked out and not typed in.
    kdt_gb->OnCalcFields = [this](TDataSet *ds) { kdt_gbCalcFields(ds); };

    // Every stored memo field edits through MemoSetText and, unless it has a
    // display handler of its own, shows its content; every date field enters
    // through DateFieldSetText.
    for (const QList<TField *> &fields : std::as_const(m_schemaFields))
        for (TField *f : fields) {
            // Calculated and other fields without stored data keep their own behaviour, as there
            // is nothing to write back.
            if (f->FieldKind() != fkData)
                continue;
            if (f->DataType() == ftMemo) {
                f->OnSetText = [this](TField *s, const QString &text) { MemoSetText(s, text); };
                // This test is what protects the one-line display bound above; run earlier, the
                // loop would find no handler on those memos.
                if (!f->OnGetText)
                    f->OnGetText = [this](TField *s, QString &text, bool display) {
                        MemoGetText(s, text, display);
                    };
            } else if (f->DataType() == ftDate) {
                f->OnSetText = [this](TField *s, const QString &text) { DateFieldSetText(s, text); };
            }
        }
}

// --- state ---------------------------------------------------------------------

void TdmStruct::PushChangeLock(bool value)
{
    // Saves the previous value, so locks can nest. From false, Push(true) stacks false and sets
    // true; the matching Pop brings back false.
    m_lockStack.Push(m_changeLock);
    m_changeLock = value;
}

bool TdmStruct::PopChangeLock()
{
    // The answer is the value restored, not the one that was in force before the call. Each Pop
    // has to match an earlier Push.
    m_changeLock = m_lockStack.Pop();
    return m_changeLock;
}

void TdmStruct::SetCopying(bool value)
{
    // The member and GlobalCopying are changed together, so set the state through this method and
    // not through either one alone.
    m_copying = value;
    GlobalCopying = value;
}

bool TdmStruct::IsDoblistExpNull() const
{
    // Speaks of the record Doblist currently stands on, so position the table first.
    return FieldComponent(QStringLiteral("DoblistEXP"))->IsNull();
}

// --- hooks -----------------------------------------------------------------------

bool TdmStruct::GetG315ADecimals(int &)
{
    // With false, DoblistG315AGetText ignores the decimals argument and formats through
    // FormatRate.
    return false;
}

int TdmStruct::GetAmountDecimals()
{
    // Used by both G45GetText and G45PositiveGetText, so a change here alters the amounts shown by
    // all fields bound to either.
    return 2;
}

bool TdmStruct::UseG08TextHook()
{
    return false;
}

bool TdmStruct::UseG02TextHook()
{
    return false;
}

QString TdmStruct::G14TextHook(const QString &ownText, const QString &)
{
    // Gives back the stored text unchanged, so G09GetText, which calls this without asking a
    // switch first, shows the plain value.
    return ownText;
}

QString TdmStruct::DtsG2bTextHook(const QString &ownText, const QString &)
{
    return ownText;
}

// --- handlers --------------------------------------------------------------------

void TdmStruct::MemoSetText(TField *sender, const QString &text)
{
    UpdateFieldString(sender, text);
}

void TdmStruct::MemoGetText(TField *sender, QString &text, bool)
{
    text = sender->AsString();
}

void TdmStruct::SimpleMemoGetText(TField *sender, QString &text, bool)
{
    text = OneLine(sender->AsString());
}

void TdmStruct::StatusGetText(TField *, QString &text, bool)
{
    // The status fields show blank whatever they hold; the sender is not even read.
    text.clear();
}

void TdmStruct::TOVGKOLVOGetText(TField *sender, QString &text, bool)
{
    // An empty value stays blank instead of becoming 0. Fifteen significant digits hide binary
    // noise: 0.30000000000000004 is shown as 0.3. From 1e15 upward the format changes to exponent
    // notation.
    text = sender->AsString().isEmpty() ? QString() : QString::number(sender->AsFloat(), 'g', 15);
}

void TdmStruct::DateFieldSetText(TField *sender, const QString &text)
{
    try {
        // Blank input, spaces included, stores null and is not treated as a wrong date.
        if (text.trimmed().isEmpty())
            sender->Clear();
        else
            sender->SetAsVariant(StrToDateChecked(text));
    } catch (const EAbort &) {
        // An abort passes on without a message, as it is a silent cancel and not an error to
        // report.
        throw;
    } catch (const EZRNError &e) {
        // The user sees the message once, then EAbort stops the edit without a second one. When
        // the conversion is what failed, SetAsVariant was not reached and the field keeps its
        // former value.
        ShowErrorMsg(e.message());
        throw EAbort();
    }
}

void TdmStruct::WeightGetText(TField *sender, QString &text, bool)
{
    // A blank field and a zero are kept apart: blank shows nothing, while 0 goes through
    // FormatQuantity.
    text = sender->AsString().isEmpty() ? QString() : FormatQuantity(sender->AsFloat());
}

void TdmStruct::RateGetText(TField *sender, QString &text, bool)
{
    text = sender->IsNull() ? QString() : FormatFloatFixed(sender->AsFloat(), 4, false);
}

void TdmStruct::G45GetText(TField *sender, QString &text, bool)
{
    text = sender->IsNull() ? QString() : FormatFloatFixed(sender->AsFloat(), GetAmountDecimals(), true);
}

void TdmStruct::G45PositiveGetText(TField *sender, QString &text, bool)
{
    // Negative amounts are shown as zero, so -12.5 appears as 0 with the usual decimals. The
    // stored value is not changed.
    text = sender->IsNull() ? QString()
                            : FormatFloatFixed(std::max(sender->AsFloat(), 0.0), GetAmountDecimals(), false);
}

void TdmStruct::kdt_gbCalcFields(TDataSet *dataSet)
{
    // New amount less old amount: GB2 of 150 and GB2_OLD of 100 give 50, and a reduced amount
    // gives a negative difference.
    dataSet->FieldByName(QStringLiteral("SUMDIFF"))
        ->SetAsFloat(dataSet->FieldByName(QStringLiteral("GB2"))->AsFloat() -
                     dataSet->FieldByName(QStringLiteral("GB2_OLD"))->AsFloat());
}

void TdmStruct::G02GetText(TField *sender, QString &text, bool)
{
    text = sender->AsString();
    // G14 is read just when the switch is on, from the same record as the sender.
    if (UseG02TextHook())
        text = G14TextHook(text, sender->DataSet()->FieldByName(QStringLiteral("G14"))->AsString());
}

void TdmStruct::G08GetText(TField *sender, QString &text, bool)
{
    text = sender->AsString();
    if (UseG08TextHook())
        text = G14TextHook(text, sender->DataSet()->FieldByName(QStringLiteral("G14"))->AsString());
}

void TdmStruct::G09GetText(TField *sender, QString &text, bool)
{
    // Unlike the G02 and G08 handlers this one reads G14 each time, so the tables of its fields
    // need that column even while the hook returns its text unchanged.
    text = G14TextHook(sender->AsString(), sender->DataSet()->FieldByName(QStringLiteral("G14"))->AsString());
}

void TdmStruct::DoblistG315AGetText(TField *sender, QString &text, bool)
{
    if (sender->IsNull()) {
        text.clear();
        return;
    }
    // Starts at 0 so that a hook answering true without setting a number still gives a defined
    // format.
    int decimals = 0;
    text = GetG315ADecimals(decimals) ? FormatFloatFixed(sender->AsFloat(), decimals, true)
                                      : FormatRate(sender->AsFloat());
}

void TdmStruct::DoblistIsDtsGetText(TField *sender, QString &text, bool)
{
    text = sender->AsBoolean() ? QStringLiteral("Есть") : QStringLiteral("Нет");
}

void TdmStruct::DTSD02GetText(TField *sender, QString &text, bool)
{
    // D14 comes from the current record of the dts table and serves both D02 and D09.
    text = DtsG2bTextHook(sender->AsString(), FieldComponent(QStringLiteral("dtsD14"))->AsString());
}

void TdmStruct::decl_regG28230GetText(TField *sender, QString &text, bool)
{
    // Just the exact text "1" shows as 1; null, empty and other values show as 0.
    text = sender->AsString() == u"1" ? QStringLiteral("1") : QStringLiteral("0");
}

// --- queries ---------------------------------------------------------------------

std::unique_ptr<TcdsQuery> TdmStruct::OpenQuery(TcdsTable *onTable, const QStringList &sql,
                                                const QList<QPair<QString, QVariant>> &params)
{
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(onTable);
    // avoid: the PostgreSQL driver would turn the quotes of names into string quotes
    query->ConvertQuotes = false;
    query->SetSQL(sql);
    // Values are bound by name after the SQL is set and before Open. A name used several times in
    // the text, such as :P, is given once in the list.
    for (const auto &[name, value] : params)
        SetParamFromVariant(query->ParamByName(name), value);
    query->Open();
    return query;
}

int TdmStruct::CountQuery(TcdsTable *onTable, const QString &sql, const QStringList &columns,
                          const QList<QPair<QString, QVariant>> &params)
{
    // In the text %0 stands for the table and %1 onward for the columns in list order, so the
    // numbers in the SQL must follow the order of the list passed in.
    std::unique_ptr<TcdsQuery> q =
        OpenQuery(onTable, {TSchemaSqlNames(onTable, *m_schema).Text(sql, columns)}, params);
    return q->IsEmpty() ? 0 : q->Fields(0)->AsInteger();
}

namespace {

// The columns of the rates in per cent of a payments table, after its own
// ones: LETTER, G4731, G4731_2, G4731_3.
QStringList dmStructRateColumns(QStringList columns)
{
    // The four names go after the caller's own, which fixes their numbers: after ND and G32,
    // LETTER is %3 and the rates are %4 to %6; with NPP added they move to %4 and %5 to %7.
    return columns << QStringLiteral("LETTER") << QStringLiteral("G4731") << QStringLiteral("G4731_2")
                   << QStringLiteral("G4731_3");
}

} // namespace

bool TdmStruct::HasGoodsPercentPayments(const QString &nd, int npp, int g32)
{
    const QString p = QStringLiteral("%");
    // An npp of 0 selects decl_G47, which is asked without NPP; another number selects kdt_g47,
    // where NPP joins the filter. One rate column equal to "%" is enough for a row to count.
    const bool found =
        npp == 0
            ? CountQuery(
                  decl_G47,
                  QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %3 <> :LETTER "
                                 "AND (%4 = :P OR %5 = :P OR %6 = :P)"),
                  dmStructRateColumns({QStringLiteral("ND"), QStringLiteral("G32")}),
                  {{QStringLiteral("ND"), nd},
                   {QStringLiteral("G32"), g32},
                   {QStringLiteral("LETTER"), QString()},
                   {QStringLiteral("P"), p}}) > 0
            : CountQuery(
                  kdt_g47,
                  QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32 AND "
                                 "%4 <> :LETTER AND (%5 = :P OR %6 = :P OR %7 = :P)"),
                  dmStructRateColumns({QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32")}),
                  {{QStringLiteral("ND"), nd},
                   {QStringLiteral("NPP"), npp},
                   {QStringLiteral("G32"), g32},
                   {QStringLiteral("LETTER"), QString()},
                   {QStringLiteral("P"), p}}) > 0;
    if (found)
        return true;
    // Asked when the payments gave no match. This count looks at Doblist alone and does not use
    // npp, so its answer is the same for each npp of one declaration and goods number.
    return CountQuery(
               Doblist,
               QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %3 = 0 AND %4 = '1'"),
               {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("EXP"), QStringLiteral("EXPEDI")},
               {{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g32}}) > 0;
}

bool TdmStruct::HasDeclPercentPayments(const QString &nd, int npp)
{
    const QString p = QStringLiteral("%");
    // The same test as in HasGoodsPercentPayments without the G32 condition, so a matching payment
    // of any goods item is enough. The placeholder numbers are one lower for that reason.
    const bool found =
        npp == 0
            ? CountQuery(
                  decl_G47,
                  QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 <> :LETTER AND (%3 = :P OR "
                                 "%4 = :P OR %5 = :P)"),
                  dmStructRateColumns({QStringLiteral("ND")}),
                  {{QStringLiteral("ND"), nd},
                   {QStringLiteral("LETTER"), QString()},
                   {QStringLiteral("P"), p}}) > 0
            : CountQuery(
                  kdt_g47,
                  QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 <> :LETTER AND "
                                 "(%4 = :P OR %5 = :P OR %6 = :P)"),
                  dmStructRateColumns({QStringLiteral("ND"), QStringLiteral("NPP")}),
                  {{QStringLiteral("ND"), nd},
                   {QStringLiteral("NPP"), npp},
                   {QStringLiteral("LETTER"), QString()},
                   {QStringLiteral("P"), p}}) > 0;
    // A match in the payments saves the second query.
    if (found)
        return true;
    return CountQuery(Doblist,
                      QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = 0 AND %3 = '1'"),
                      {QStringLiteral("ND"), QStringLiteral("EXP"), QStringLiteral("EXPEDI")},
                      {{QStringLiteral("ND"), nd}}) > 0;
}

std::unique_ptr<TcdsQuery> TdmStruct::CreateGBQuery(const QString &nd, bool withPaymentSums)
{
    const TSchemaSqlNames gb(decl_GB, *m_schema), pp(Decl_PP, *m_schema);
    const auto gbs = [&gb](std::initializer_list<const char *> names) {
        QStringList out;
        for (const char *name : names)
            out << gb.Qualified(QLatin1String(name));
        return out;
    };
    // The two forms differ in column positions: GB2 is column 1 with sums and column 2 without, so
    // read the result by name or know the form. Without sums, GB1_1 is selected because SELECT
    // DISTINCT generally requires the ORDER BY columns in its list. With sums DISTINCT is left
    // out, as it would merge payments with equal values.
    const QStringList columns = withPaymentSums ? gbs({"GB1", "GB2", "GB3", "GB4", "GB5", "INN"}) +
                                                      QStringList{pp.Qualified(QStringLiteral("SUMPDOK")),
                                                                  pp.Qualified(QStringLiteral("SUMDIFF")),
                                                                  pp.Qualified(QStringLiteral("INNPLAT"))}
                                                : gbs({"GB1", "GB1_1", "GB2", "GB3", "GB4", "GB5", "INN"}) +
                                                      QStringList{pp.Qualified(QStringLiteral("INNPLAT"))};
    // The left join keeps decl_GB rows that have no payment, with null payment columns, and
    // repeats a row for each matching payment. The multi-argument arg calls replace all markers in
    // one pass, so a percent sign within a name is not expanded again.
    return OpenQuery(decl_GB,
                     {QStringLiteral("SELECT %1%2 FROM %3")
                          .arg(withPaymentSums ? QString() : QStringLiteral("DISTINCT "),
                               columns.join(QStringLiteral(", ")), gb.Table()),
                      // the same spelling in both tables: the join names them once
                      QStringLiteral("LEFT JOIN %1 USING (%2, %3)")
                          .arg(pp.Table(), gb.Column(QStringLiteral("ND")), gb.Column(QStringLiteral("GB1"))),
                      QStringLiteral("WHERE %1 = :ND").arg(gb.Qualified(QStringLiteral("ND"))),
                      QStringLiteral("ORDER BY %1, %2")
                          .arg(gb.Qualified(QStringLiteral("GB1")), gb.Qualified(QStringLiteral("GB1_1")))},
                     {{QStringLiteral("ND"), nd}});
}
