// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/fieldsettings.h"

#include "data/intf/dbtools.h"
#include "data/schema/schema.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/fielddefaults.h"
#include "declaration/model/memtable_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "framework/util/waitcursor.h"
#include "report/manager/customreport.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The number of types whose settings tables are held at once. settingsOf compares the size with it
// for equality, which is enough because a miss adds a single slot and first drops one when the
// limit is reached.
constexpr std::size_t s_cacheSlots = 25;
constexpr int s_supplementTypes = 100000; // the first settings type of a supplement item

// index1 orders a settings table by FIELD and TYPE, index2 by FIELDNAME and TYPE; Find picks
// between them by the kind of name it is given.
const QString s_index1 = QStringLiteral("index1");
const QString s_index2 = QStringLiteral("index2");

// The in-memory settings table of one type with its setting columns, found
// once, and the index it is on.
class TSettingsTable
{
public:
    // Takes ownership of the table, and the column pointers live as long as it does. The table has
    // to arrive standing on s_index1: m_byFieldName starts as false, and Find sets an index only
    // when that flag changes.
    explicit TSettingsTable(std::unique_ptr<TDataSet> table) : m_table(std::move(table))
    {
        // The position in this list is the numeric value of a TFieldSettingKind, since Decode
        // indexes m_kinds with it; the order here and in the enum must change together. WITHCOPY
        // stands twice because both copy kinds are read from the one column.
        const char *kinds[] = {"VISIBLE", "PRINT", "OUTPUT", "FILL", "WITHCOPY", "WITHCOPY"};
        for (std::size_t i = 0; i < m_kinds.size(); ++i)
            m_kinds[i] = m_table->FindField(QLatin1String(kinds[i]));
        m_default = m_table->FindField(QStringLiteral("DEFAULT"));
        m_name = m_table->FindField(QStringLiteral("NAME"));
    }

    TDataSet *Table() const { return m_table.get(); }

    // Positions on the row of the key; false when there is none.
    bool Find(int type, const QString &name, bool byFieldName)
    {
        // The index is switched only when the kind of name differs from the last call, so a run of
        // lookups of one kind leaves it alone.
        if (byFieldName != m_byFieldName) {
            m_table->SetIndexName(byFieldName ? s_index2 : s_index1);
            m_byFieldName = byFieldName;
        }
        // The values follow the order of the index columns, name before type. A hit moves the
        // table's cursor, and Decode, DefaultText and Name read from that row, so they have to be
        // called before another Find moves it.
        return m_table->FindKey({name, type});
    }
    // At the row found: the setting, a null value reading as 0; a table
    // without the column answers true.
    bool Decode(TFieldSettingKind kind) const
    {
        const TField *column = m_kinds[std::size_t(kind)];
        if (!column)
            return true;
        const int value = column->IsNull() ? 0 : column->AsInteger();
        // The copy kinds split one number: WITHCOPY 0 answers true for fsCopyDefault, 2 answers
        // true for fsCopyClear, and 1 answers false for both. For the other kinds only 1 means no,
        // so 0 and null both allow the field.
        switch (kind) {
        case fsCopyDefault:
            return value == 0;
        case fsCopyClear:
            return value == 2;
        default:
            return value != 1;
        }
    }
    QString DefaultText() const { return CurrentText(m_default); }
    // The default texts by field name in upper case, empty ones left out, as
    // Find by field name and DefaultText answer them, read once: filling a new
    // record asks for each of its fields.
    const QHash<QString, QString> &DefaultsByFieldName()
    {
        // A flag of its own is needed because an empty hash is a valid result: a type without
        // default texts would otherwise be walked again on each call.
        if (!m_defaultsRead) {
            // The flag has to follow the index, or the next Find by FIELD would search in the
            // field-name order.
            if (!m_byFieldName) {
                m_table->SetIndexName(s_index2); // the field-name order
                m_byFieldName = true;
            }
            TField *fieldName = m_table->FindField(QStringLiteral("FIELDNAME"));
            QSet<QString> seen;
            // The walk leaves the cursor at the end of the table, so a row found earlier is no
            // longer current afterwards.
            for (m_table->First(); !m_table->Eof(); m_table->Next()) {
                const QString key = CurrentText(fieldName).toUpper();
                if (seen.contains(key))
                    continue; // the first row of a name answers, as FindKey does
                // The name is marked before its text is looked at, so an empty first row still
                // hides later ones. With rows "A" holding nothing and "a" holding "5", the answer
                // for A is empty, as it is when Find stops at the first row.
                seen.insert(key);
                if (QString text = DefaultText(); !text.isEmpty())
                    m_defaults.insert(key, text);
            }
            m_defaultsRead = true;
        }
        return m_defaults;
    }
    QString Name() const { return CurrentText(m_name); }

private:
    std::unique_ptr<TDataSet> m_table;
    // Borrowed from m_table; an entry is null when the table lacks the column, which Decode
    // answers with true.
    std::array<TField *, 6> m_kinds{};
    TField *m_default = nullptr;
    TField *m_name = nullptr;
    // Mirrors the index the table stands on: false for s_index1, true for s_index2. Find trusts it
    // without asking the table.
    bool m_byFieldName = false;
    QHash<QString, QString> m_defaults;
    bool m_defaultsRead = false;
};

// The settings are held by pointer so that a reference given out by settingsOf survives the slots
// shifting inside the vector; it ends when the slot itself is removed.
struct TSlot
{
    int type = 0;
    std::unique_ptr<TSettingsTable> settings;
};

// FieldSettingsCache: the front is slot 1, the type loaded last.
std::vector<TSlot> &cache()
{
    static std::vector<TSlot> slots;
    return slots;
}

// The cache goes with the data module whose table it was read from.
void watchModule()
{
    // A QPointer turns null when its object is destroyed, so a later data module is seen as new
    // and connected too, even at the same address. While one module lives, the comparison keeps
    // the connection from being made twice.
    static QPointer<QObject> watched;
    if (dm && watched != dm) {
        watched = dm;
        QObject::connect(dm, &QObject::destroyed, [] { ClearFieldSettingsCache(); });
    }
}

// A value for a column the table lacks is dropped, so the merge also works on a table with fewer
// columns.
void setIfPresent(TDataSet *table, const char *name, const QVariant &value)
{
    if (TField *f = table->FindField(QLatin1String(name)))
        f->SetAsVariant(value);
}

// The built-in rows of the type that the users' rows lack.
void mergeBuiltIns(TDataSet *table, int type)
{
    // Needs the table to stand on s_index1, because the FindKey below passes the field and then
    // the type. The defaults come through BuiltInFieldDefaults(), so a table put in place by
    // UseBuiltInFieldDefaults is merged instead of the delivered one.
    const TBuiltInFieldDefaults &defaults = BuiltInFieldDefaults();
    const auto [first, last] = defaults.PairsOf(type);
    for (const TBuiltInFieldDefaults::TPair *p = first; p != last; ++p) {
        const TBuiltInFieldDefaults::TRow &row = defaults.Row(p->row);
        // Rows posted by earlier turns are found here as well, so a field listed twice for a type
        // is added once, with its first row. The index ignores case, and so does this test.
        if (table->FindKey({defaults.FieldText(row), type}))
            continue; // a user's row is never overwritten
        table->Append();
        setIfPresent(table, "TYPE", type);
        setIfPresent(table, "FIELD", defaults.FieldText(row));
        setIfPresent(table, "VISIBLE", row.visible);
        setIfPresent(table, "FILL", row.fill);
        setIfPresent(table, "PRINT", row.print);
        setIfPresent(table, "OUTPUT", row.output);
        // The built-in rows have no copy setting of their own; 0 is read by Decode as copy the
        // default and do not clear.
        setIfPresent(table, "WITHCOPY", 0);
        setIfPresent(table, "DEFAULT", defaults.DefaultText(row));
        setIfPresent(table, "NAME", defaults.NameText(row));
        setIfPresent(table, "FIELDNAME", defaults.FieldNameText(row));
        table->Post();
    }
}

// The rows of the type in dm.Fields (its order and range come back whatever
// happens); without a data module an empty table of the settings columns.
std::unique_ptr<TDataSet> readStoredRows(int type)
{
    // Both a missing data module and a missing Fields table lead to the empty table below.
    TcdsTable *fields = dm ? dm->Fields : nullptr;
    if (!fields) {
        auto table = std::make_unique<TDataSet>();
        // keep the definitions alive: a range over Items() of a temporary dangles
        const auto defs = SchemaFieldDefs(*TSchema::Declaration().FindDataset(QStringLiteral("Fields")));
        for (const TFieldDef &d : defs.Items())
            table->FieldDefs().Add(d.name, d.dataType, d.size);
        table->CreateDataSet();
        table->SetLogChanges(false);
        return table;
    }
    if (!fields->Active())
        fields->Open();
    // The order has to be saved before SetTableIndexFields changes it. The restore drops the range
    // first, as it was set on the TYPE order that RestoreIndex then replaces.
    const TIndexData saved = fields->SaveIndex();
    const auto restore = [&] {
        fields->CancelRange();
        fields->RestoreIndex(saved);
    };
    try {
        // The range works on the current order, so TYPE must be set first. Using the type as both
        // bounds leaves just its own rows in view.
        fields->SetTableIndexFields(QStringLiteral("TYPE"));
        fields->SetRange({type}, {type});
        // The copy has to be taken while the range is on; after restore() the table shows the rows
        // of other types again.
        std::unique_ptr<TDataSet> table = CopyToMemTable(fields);
        restore();
        return table;
    } catch (...) {
        // dm->Fields is shared with the rest of the program, so a failed copy must not leave it
        // narrowed to one type.
        restore();
        throw;
    }
}

// LoadFieldSettingsType: the users' rows of the type, then (in normal mode)
// the built-in rows they lack, with the two key indexes.
std::unique_ptr<TSettingsTable> loadFieldSettingsType(int type)
{
    TWaitCursor cursor;
    std::unique_ptr<TDataSet> table = readStoredRows(type);
    // Has to exist and be current before mergeBuiltIns, whose lookups search by FIELD and TYPE.
    table->AddIndex(s_index1, QStringLiteral("FIELD;TYPE"), ixCaseInsensitive);
    table->SetIndexName(s_index1);
    // In settings mode the table holds the stored rows alone. A field without a row is then
    // answered by DefaultFieldSetting rather than by the built-in table.
    if (!IsFieldSettingsMode())
        mergeBuiltIns(table.get(), type);
    table->AddIndex(s_index2, QStringLiteral("FIELDNAME;TYPE"), ixCaseInsensitive);
    return std::make_unique<TSettingsTable>(std::move(table));
}

// GetCachedFieldSettings: a hit leaves the order alone; a miss loads the
// type into slot 1 and the slot loaded longest ago goes when all 25 are taken.
TSettingsTable &settingsOf(int type)
{
    std::vector<TSlot> &slots = cache();
    // A plain scan is enough for at most 25 slots. The reference returned is good until its slot
    // is evicted or dropped, so a caller should not hold it while other types may be loaded.
    for (TSlot &s : slots)
        if (s.type == type)
            return *s.settings;
    watchModule();
    // Loaded before a slot is given up, so an exception while reading leaves the cache as it was.
    std::unique_ptr<TSettingsTable> loaded = loadFieldSettingsType(type);
    // The back slot goes even if it was asked a moment ago, because hits do not move slots. With
    // types 1 to 25 loaded in that order, loading 26 drops type 1.
    if (slots.size() == s_cacheSlots)
        slots.pop_back();
    slots.insert(slots.begin(), TSlot{type, std::move(loaded)});
    return *slots.front().settings;
}

// A graph number with the field names that belong to it. IsFieldInGraph compares the names
// exactly, case included.
struct TGraph
{
    int number;
    QStringList names;
};

const std::vector<TGraph> &graphs()
{
    // Each list ends with a name without the ct prefix, such as G2; both spellings have to be
    // listed because no prefix is stripped when comparing. The number 99 must stay unused here, as
    // IsFieldInGraph takes it for all the lists together.
    static const std::vector<TGraph> list = {
        {2, {QStringLiteral("ctG022"),   QStringLiteral("ctG023"),   QStringLiteral("ctG0231"),
             QStringLiteral("ctG0231A"), QStringLiteral("ctG023A"),  QStringLiteral("ctG0231AA"),
             QStringLiteral("ctG0271"),  QStringLiteral("ctG024C"),  QStringLiteral("ctG024A"),
             QStringLiteral("ctG024B"),  QStringLiteral("ctG021"),   QStringLiteral("ctG02N"),
             QStringLiteral("ctG021N1"), QStringLiteral("ctG027"),   QStringLiteral("ctG020"),
             QStringLiteral("ctG0281"),  QStringLiteral("ctG0281A"), QStringLiteral("ctG02822"),
             QStringLiteral("ctG0283"),  QStringLiteral("ctG02821"), QStringLiteral("ctG02823"),
             QStringLiteral("G2")}},
        {6, {QStringLiteral("ctG06"), QStringLiteral("G6")}},
        {18,
         {QStringLiteral("ctG180"), QStringLiteral("ctG181"), QStringLiteral("ctG181_2"),
          QStringLiteral("ctG182"), QStringLiteral("G18")}},
        {21,
         {QStringLiteral("ctG210"), QStringLiteral("ctG211"), QStringLiteral("ctG211_2"),
          QStringLiteral("ctG212"), QStringLiteral("G21")}},
        {25, {QStringLiteral("ctG251"), QStringLiteral("G25")}},
        {26, {QStringLiteral("ctG261"), QStringLiteral("G26")}},
        {29, {QStringLiteral("ctG29"), QStringLiteral("ctG291"), QStringLiteral("G29")}},
    };
    return list;
}

bool inAnyGraph(const QString &name, std::initializer_list<int> numbers)
{
    return std::any_of(numbers.begin(), numbers.end(), [&](int g) { return IsFieldInGraph(g, name); });
}

// A missing column and a null value both read as false. dm is used unchecked, so the caller must
// have tested it, as DeclTypeFieldRule does.
bool declRegFlag(const char *name)
{
    const TField *f = CurrentField(dm->decl_reg, name);
    return f && !f->IsNull() && f->AsBoolean();
}

bool isDateField(const TField *field)
{
    const TFieldType t = field->DataType();
    return t == ftDate || t == ftDateTime || t == ftTime || t == ftTimeStamp;
}

// FillFieldFromSource with the settings of one field and the assignment to another.
void fillFromSource(TField *settingsField, TField *target, const QString &value)
{
    // The type and name come from settingsField while the value goes to target. Nothing is
    // assigned unless filling is allowed and the default text is exactly "*", so a field with
    // another default text is left as it is.
    const int type = GetComponentDeclType(settingsField);
    const QString name = settingsField->FieldName();
    if (!GetFieldSetting(type, name, fsFill, true) || GetFieldDefaultTextByName(type, name) != u"*")
        return;
    try {
        if (isDateField(target)) {
            // An empty value leaves a date field untouched, whereas for the other fields the empty
            // text is passed on.
            if (!value.isEmpty())
                UpdateFieldDateTime(target, QDateToDateTime(StrToDateChecked(value)));
        } else {
            UpdateFieldString(target, value);
        }
    } catch (const EAbort &) {
        // An abort goes on to the caller. An EZRNError, such as one for a text that is no date,
        // ends here as a warning naming the target field, and the caller continues as after a
        // normal return.
        throw;
    } catch (const EZRNError &e) {
        ShowWarningMsg(e.message() + QStringLiteral("\r\nПоле: ") + target->FieldName());
    }
}

} // namespace

// --- queries ------------------------------------------------------------------------

namespace {

// The key of both memos. The default texts have no kind, so GetFieldDefaultRaw stores them under
// kind 0 with byFieldName false.
struct TFieldSettingsMemoKey
{
    int type;
    QString name;
    int kind;
    bool byFieldName;
    bool operator==(const TFieldSettingsMemoKey &o) const
    {
        // The numbers are compared before the text, as they are cheaper. Names differing only in
        // case get entries of their own, although the tables behind them ignore case.
        return type == o.type && kind == o.kind && byFieldName == o.byFieldName && name == o.name;
    }
};

// Found by QHash through argument-dependent lookup. It has to use no member that operator==
// ignores, or equal keys could hash apart.
size_t qHash(const TFieldSettingsMemoKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.type, k.name, k.kind, k.byFieldName);
}

// the answers of the living TFieldSettingsMemo, null without one
std::unique_ptr<QHash<TFieldSettingsMemoKey, bool>> &fieldSettingsMemo()
{
    static std::unique_ptr<QHash<TFieldSettingsMemoKey, bool>> s_memo;
    return s_memo;
}

// the default texts the living TFieldSettingsMemo answered, null without one
std::unique_ptr<QHash<TFieldSettingsMemoKey, QString>> &fieldDefaultsMemo()
{
    static std::unique_ptr<QHash<TFieldSettingsMemoKey, QString>> s_memo;
    return s_memo;
}

// The living memo's last answers, in slots chosen by a few of the name's
// characters: the rules ask the same names item after item, found again
// without hashing the whole text. A slot answers only for the same type,
// kind and text; once asked, it also knows whether the name is in one of the
// graphs (the declaration's own rule).
struct TFieldSettingsFastSlot
{
    QString name;
    int type = 0;
    // -1 is the value of no setting kind, so a slot not yet filled cannot answer a question.
    int kind = -1;
    bool byFieldName = false;
    bool value = false;
    qint8 inGraphs = -1; // not asked yet
};
using TFieldSettingsFast = std::array<TFieldSettingsFastSlot, 64>;

std::unique_ptr<TFieldSettingsFast> &fieldSettingsFast()
{
    static std::unique_ptr<TFieldSettingsFast> s_fast;
    return s_fast;
}

// Picks the slot of a question without saying whether it holds the answer; that is left to
// fieldSettingsSlotAnswers. Null when no TFieldSettingsMemo is alive.
TFieldSettingsFastSlot *fieldSettingsSlot(int type, const QString &name, TFieldSettingKind kind)
{
    TFieldSettingsFast *fast = fieldSettingsFast().get();
    if (!fast)
        return nullptr;
    const qsizetype n = name.size();
    const QChar *c = name.constData();
    // Mixes the length, type and kind with the last, middle and last but one characters. Names
    // alike in these share a slot and push each other out, which costs time but not correctness.
    // byFieldName is not mixed in, so both lookups of one name compete for the same slot.
    quint64 h = quint64(n) ^ (quint64(quint32(type)) << 20) ^ (quint64(kind) << 52);
    if (n > 0)
        h ^= (quint64(c[n - 1].unicode()) << 4) ^ (quint64(c[n / 2].unicode()) << 36);
    if (n > 1)
        h ^= quint64(c[n - 2].unicode()) << 12;
    // The shift keeps the top 6 of 64 bits, giving 0 to 63, which fits the 64 slots exactly. A
    // change of the array size needs a matching shift.
    return &(*fast)[std::size_t((h * 0x9E3779B97F4A7C15ull) >> 58)];
}

// The whole question is compared, the name last, because the slot number is drawn from only a few
// of its characters.
bool fieldSettingsSlotAnswers(const TFieldSettingsFastSlot *slot, int type, const QString &name,
                              TFieldSettingKind kind, bool byFieldName)
{
    return slot && slot->kind == int(kind) && slot->type == type && slot->byFieldName == byFieldName &&
           slot->name == name;
}

// The step behind the fast slots: the memo if one is alive, then the settings table. A field
// without a row gets the number from DefaultFieldSetting, where 1 means no, and that answer is
// remembered too.
bool fieldSettingMemo(int type, const QString &name, TFieldSettingKind kind, bool byFieldName)
{
    QHash<TFieldSettingsMemoKey, bool> *memo = fieldSettingsMemo().get();
    if (memo) {
        const auto hit = memo->constFind({type, name, int(kind), byFieldName});
        if (hit != memo->constEnd())
            return hit.value();
    }
    TSettingsTable &settings = settingsOf(type);
    const bool value = settings.Find(type, name, byFieldName) ? settings.Decode(kind)
                                                              : DefaultFieldSetting(type, kind, name) != 1;
    if (memo)
        memo->insert({type, name, int(kind), byFieldName}, value);
    return value;
}

// The setting with, for the slot that holds it now, whether the name is in a graph.
TFieldSettingsFastSlot *fieldSettingWithSlot(int type, const QString &name, TFieldSettingKind kind,
                                             bool byFieldName, bool &value)
{
    TFieldSettingsFastSlot *slot = fieldSettingsSlot(type, name, kind);
    if (fieldSettingsSlotAnswers(slot, type, name, kind, byFieldName)) {
        value = slot->value;
        return slot;
    }
    // Asked before the slot is written, so an exception leaves the former answer intact.
    // Overwriting the slot also puts inGraphs back to -1, since the graph answer belonged to the
    // former name.
    value = fieldSettingMemo(type, name, kind, byFieldName);
    if (!slot)
        return nullptr;
    *slot = {name, type, int(kind), byFieldName, value, -1};
    return slot;
}

// Empties the memos but keeps the objects, so a living TFieldSettingsMemo goes on collecting, now
// from freshly read tables.
void forgetFieldSettingsMemo()
{
    if (QHash<TFieldSettingsMemoKey, bool> *memo = fieldSettingsMemo().get())
        memo->clear();
    if (QHash<TFieldSettingsMemoKey, QString> *memo = fieldDefaultsMemo().get())
        memo->clear();
    if (TFieldSettingsFast *fast = fieldSettingsFast().get())
        fast->fill({});
}

} // namespace

// Only the first memo alive creates the stores; one made inside it finds them present and does
// nothing, here or in its destructor. The answers therefore last until the outermost one ends, and
// the objects must be nested like scopes.
TFieldSettingsMemo::TFieldSettingsMemo() : m_outermost(!fieldSettingsMemo())
{
    if (m_outermost) {
        fieldSettingsMemo() = std::make_unique<QHash<TFieldSettingsMemoKey, bool>>();
        fieldDefaultsMemo() = std::make_unique<QHash<TFieldSettingsMemoKey, QString>>();
        fieldSettingsFast() = std::make_unique<TFieldSettingsFast>();
    }
}

TFieldSettingsMemo::~TFieldSettingsMemo()
{
    if (m_outermost) {
        fieldSettingsMemo().reset();
        fieldDefaultsMemo().reset();
        fieldSettingsFast().reset();
    }
}

// Asks the fast slot, then the memo, then the cached table. Without a living TFieldSettingsMemo
// the first two are absent and each call searches the table.
bool GetFieldSetting(int type, const QString &name, TFieldSettingKind kind, bool byFieldName)
{
    bool value = false;
    fieldSettingWithSlot(type, name, kind, byFieldName, value);
    return value;
}

bool IsFieldEditable(int type, const QString &name)
{
    // For these two types the field stays closed whatever the settings say, and the test ignores
    // case.
    if ((type == 5002 || type == 5005) && name.compare(u"DBGRID1:PRICE_KTS", Qt::CaseInsensitive) == 0)
        return false;
    // Types below 1000 must also pass the declaration's rule, which can close a field the setting
    // allows but cannot open one it forbids.
    const bool allowed = GetFieldSetting(type, name, fsVisible, false);
    return type < 1000 ? DeclTypeFieldRule(allowed, name) : allowed;
}

bool IsFieldPrinted(int type, const QString &name)
{
    return GetFieldSetting(type, name, fsPrint, false);
}

namespace {

// The report bases of the printing floor ask the field settings through this hook.
const bool s_fieldSettingsReportHook = [] {
    // Runs while static objects are initialised, so the hook is set without an explicit call. The
    // constant's value is not used; it exists for its initialiser.
    SetReportFieldPrintedHook(&IsFieldPrinted);
    return true;
}();

} // namespace

bool IsFieldExported(int type, const QString &name)
{
    return GetFieldSetting(type, name, fsOutput, false);
}

bool IsFieldAutoFill(int type, const QString &name)
{
    bool allowed = false;
    TFieldSettingsFastSlot *slot = fieldSettingWithSlot(type, name, fsFill, false, allowed);
    if (type >= 1000)
        return allowed;
    // a name in no graph: the declaration's rule lets the setting stand
    if (slot && slot->inGraphs < 0)
        slot->inGraphs = IsFieldInGraph(99, name) ? 1 : 0;
    // DeclTypeFieldRule returns the setting unchanged for a name outside the graphs, so this
    // shortcut gives the same answer without calling it. The slot still belongs to this name, as
    // no other setting has been asked since it was returned.
    if (slot && slot->inGraphs == 0)
        return allowed;
    return DeclTypeFieldRule(allowed, name);
}

bool IsFieldAutoFillByName(int type, const QString &name)
{
    return GetFieldSetting(type, name, fsFill, true);
}

bool IsFieldCopyDefault(int type, const QString &name)
{
    return GetFieldSetting(type, name, fsCopyDefault, false);
}

bool IsFieldCopyDefaultByName(int type, const QString &name)
{
    return GetFieldSetting(type, name, fsCopyDefault, true);
}

// The settings key of a field on this sheet: the name X gives DECL_AVT(/):X.
QString DeclAvtFieldKey(const QString &fieldName)
{
    return QStringLiteral("DECL_AVT(/):%1").arg(fieldName);
}

bool AvtFieldEnabled(const QString &fieldName)
{
    return IsFieldAutoFill(GetFieldSettingsType(GetDeclType(), 44), DeclAvtFieldKey(fieldName));
}

bool IsFieldCopyClearByName(int type, const QString &name)
{
    return GetFieldSetting(type, name, fsCopyClear, true);
}

QString GetFieldDefaultRaw(int type, const QString &name, bool byFieldName)
{
    // Lookups by field name skip the memo, because the table already keeps its defaults in a hash
    // of its own.
    QHash<TFieldSettingsMemoKey, QString> *memo = byFieldName ? nullptr : fieldDefaultsMemo().get();
    if (memo) {
        const auto hit = memo->constFind({type, name, 0, false});
        if (hit != memo->constEnd())
            return hit.value();
    }
    TSettingsTable &settings = settingsOf(type);
    // The upper case matches the keys DefaultsByFieldName stores. A name not in the hash gives an
    // empty text, the same as a row with an empty default.
    if (byFieldName)
        return settings.DefaultsByFieldName().value(name.toUpper());
    const QString text = settings.Find(type, name, byFieldName) ? settings.DefaultText() : QString();
    // An empty answer is stored as well, so a field without a row or default text is not searched
    // again.
    if (memo)
        memo->insert({type, name, 0, false}, text);
    return text;
}

// Returned by value, so the result stays usable after the type leaves the cache. Its keys are in
// upper case.
QHash<QString, QString> GetFieldDefaultsByFieldName(int type)
{
    return settingsOf(type).DefaultsByFieldName();
}

QString GetFieldDefaultText(int type, const QString &name)
{
    return GetFieldDefaultRaw(type, name, false);
}

QString GetFieldDefaultTextByName(int type, const QString &name)
{
    return GetFieldDefaultRaw(type, name, true);
}

QString GetFieldStoredTitle(int type, const QString &name, bool byFieldName)
{
    TSettingsTable &settings = settingsOf(type);
    return settings.Find(type, name, byFieldName) ? settings.Name() : QString();
}

QString GetFieldTitle(int type, const QString &name)
{
    return ResolveFieldTitle(type, name, GetFieldStoredTitle(type, name, false));
}

// Works in a loop with GetFieldTitle: an empty stored title leads to one more lookup under another
// type and key. The guard ends it after that step, so a title missing there as well comes back
// empty.
QString ResolveFieldTitle(int type, const QString &name, const QString &stored)
{
    if (!stored.isEmpty())
        return stored;
    // The box-44 sheets share the titles of out type 130; a fall-back started
    // inside another does not run again.
    static bool s_inFallback = false;
    if (s_inFallback)
        return QString();
    const int outType = GetSettingsTypeForm(type);
    if (outType < 130 || outType > 144)
        return QString();
    s_inFallback = true;
    try {
        // The part after the first colon moves to the shared key: ABC(/):X becomes DECL_G44(/):X.
        // For a name without a colon indexOf gives -1, mid then starts at 0, and the whole name is
        // used.
        const QString title = GetFieldTitle(
            GetDeclFormSettingsType(130), QStringLiteral("DECL_G44(/):") + name.mid(name.indexOf(u':') + 1));
        s_inFallback = false;
        return title;
    } catch (...) {
        // Without this reset an exception would leave the guard set and switch the fall-back off
        // for later calls.
        s_inFallback = false;
        throw;
    }
}

// The field name comes first: NAME with type 130 gives NAME|130. Lengths are stored under this
// form, so changing it would lose sight of those already saved.
QString MakePrintLenKey(const QString &fieldName, int type)
{
    return QStringLiteral("%1|%2").arg(fieldName).arg(type);
}

int GetFieldPrintLen(int type, const QString &fieldName)
{
    bool ok = false;
    const int length = ListValue(PrintSettings(), MakePrintLenKey(fieldName, type)).toInt(&ok);
    // A text that is not a whole number gives 0, the same as a stored length of 0.
    return ok ? length : 0;
}

QString GetFieldPrintText(int type, TField *field)
{
    // Settings are kept under the component's name, so the field G022 is looked up as ctG022. A
    // null field prints as nothing.
    if (!field || !IsFieldPrinted(type, QStringLiteral("ct") + field->FieldName()))
        return QString();
    return field->Text();
}

QString GetPrintableText(int type, const QString &text, const QString &name)
{
    return IsFieldPrinted(type, name) ? text : QString();
}

void SetFieldIfAutoFill(TField *field, const QString &value, int type, const QString &name)
{
    if (IsFieldAutoFill(type, name))
        UpdateFieldString(field, value);
}

void FillFieldFromSource(TField *field, const QString &value)
{
    if (field)
        fillFromSource(field, field, value);
}

void FillFieldFromSourceFor(TField *settingsField, TField *targetField, const QString &value)
{
    if (settingsField && targetField)
        fillFromSource(settingsField, targetField, value);
}

// --- defaults and rules ---------------------------------------------------------------

int DefaultFieldSetting(int type, TFieldSettingKind kind, const QString &name)
{
    // The result is a raw setting value, not a yes or no: 1 closes and 0 opens, and
    // fieldSettingMemo turns it round with != 1.
    if (kind == fsVisible && type >= s_supplementTypes)
        return 1; // supplement fields are closed unless configured
    if (kind == fsCopyClear)
        return 1;
    // A goods description is not filled automatically until a row for it says so.
    if (kind == fsFill && IsGoodsDescriptionField(type, name))
        return 1;
    return 0;
}

// Works on the current row and replaces only nulls. It neither starts an edit nor posts, which is
// left to the caller. WITHCOPY is filled by the fsCopyClear rule and so becomes 1, which Decode
// reads as neither copy nor clear.
void FillNullFieldSettings(TDataSet *settingsTable)
{
    const int type = CurrentInt(settingsTable->FindField(QStringLiteral("TYPE")), 0);
    const QString field = CurrentText(settingsTable->FindField(QStringLiteral("FIELD")));
    const std::pair<const char *, TFieldSettingKind> columns[] = {{"VISIBLE", fsVisible},
                                                                  {"PRINT", fsPrint},
                                                                  {"FILL", fsFill},
                                                                  {"OUTPUT", fsOutput},
                                                                  {"WITHCOPY", fsCopyClear}};
    for (const auto &[column, kind] : columns)
        if (TField *f = settingsTable->FindField(QLatin1String(column)); f && f->IsNull())
            f->SetAsInteger(DefaultFieldSetting(type, kind, field));
}

bool IsGoodsDescriptionField(int type, const QString &name)
{
    // A type that belongs to no form gives a negative number and is then used as the out type
    // itself. The name is searched rather than compared, since a key may carry a prefix such as
    // DBGrid1: before the field name.
    int outType = GetSettingsTypeForm(type);
    if (outType < 0)
        outType = type;
    QString field;
    return GetGoodsDescriptionFieldName(outType, field) && name.contains(field, Qt::CaseInsensitive);
}

bool DeclTypeFieldRule(bool allowed, const QString &name)
{
    if (!allowed)
        return false;
    // The cheap tests first: most names are in no graph.
    if (!IsFieldInGraph(99, name) || !dm || !dm->Decl->Active() || !dm->Doblist->Active() ||
        !CfgAutoHighlightFields())
        return true;
    // This case comes first and decides alone: with isOutside set, names of graph 2 stay allowed
    // and those of the other graphs are closed.
    if (IsDeclTypeCond2() && declRegFlag("isOutside"))
        return IsFieldInGraph(2, name);
    if (!IsDeclTypeCond1())
        return true;
    // With isVTT alone, graphs 2, 21, 25 and 29 are closed, so ctG211 is refused and ctG180
    // allowed. With isPerevozka alone, 18 and 26 are closed, which turns those two answers round.
    // With both set each graph name is allowed, with neither none is.
    const bool carriage = declRegFlag("isPerevozka"), transit = declRegFlag("isVTT");
    if (!carriage && transit)
        return !inAnyGraph(name, {2, 21, 25, 29});
    if (carriage && !transit)
        return !inAnyGraph(name, {18, 26});
    return carriage && transit;
}

bool IsFieldInGraph(int graph, const QString &name)
{
    // 99 asks for membership in one graph or another. It is the question put for nearly every
    // field, so the names are gathered once into a set instead of walking the lists.
    if (graph == 99) {
        static const QSet<QString> all = [] {
            QSet<QString> names;
            for (const TGraph &g : graphs())
                for (const QString &n : g.names)
                    names.insert(n);
            return names;
        }();
        return all.contains(name);
    }
    for (const TGraph &g : graphs())
        if (g.number == graph)
            return g.names.contains(name);
    // A number that is not in the list contains no names.
    return false;
}

bool IsPriceKtsField(const QString &name)
{
    return name == u"price_kts";
}

// PRICE_KTS gives DBGrid1:PRICE_KTS, the key IsFieldEditable tests without regard to case.
QString MakeGridFieldKey(const QString &fieldName)
{
    return QStringLiteral("DBGrid1:") + fieldName;
}

// --- the store --------------------------------------------------------------------------

bool IsFieldSettingsMode()
{
    // False without a data module, in which case the built-in rows are merged into the empty
    // table.
    return dm && dm->Fields->TableName.toUpper() == u"FIELDS";
}

// The cache keeps ownership, and the pointer ends when the type is evicted or dropped. A caller
// that changes the table's index must put it back, or Find will search in an order its flag does
// not show.
TDataSet *GetCachedFieldSettings(int type)
{
    return settingsOf(type).Table();
}

void DropCachedSettings(int type)
{
    std::vector<TSlot> &slots = cache();
    slots.erase(std::remove_if(slots.begin(), slots.end(), [type](const TSlot &s) { return s.type == type; }),
                slots.end());
    // The memos are emptied for the other types too, as their entries are not grouped by type.
    forgetFieldSettingsMemo(); // read again, as the cache is
}

void ClearFieldSettingsCache()
{
    cache().clear();
    forgetFieldSettingsMemo();
}

bool RestoreDefaultFieldSettings()
{
    if (!AskYesNo(QStringLiteral("Вы действительно хотите восстановить настройки полей по умолчанию")))
        return false;
    // Stays false without a data module, when the server is not a TZRNAlias, when it gives no
    // driver, or when RestoreTable does not return S_OK.
    bool restored = false;
    {
        TWaitCursor cursor;
        try {
            auto *alias = dm ? qobject_cast<TZRNAlias *>(dm->Fields->RemoteServer()) : nullptr;
            if (alias) {
                alias->SetConnected(true);
                if (const ComPtr<IDBDriver2> driver = alias->GetAliasDriver()) {
                    restored = driver->RestoreTable(dm->Fields->TableName) == S_OK;
                    if (restored && dm->Fields->Active())
                        dm->Fields->Refresh();
                }
            }
        } catch (const EZRNError &) {
            // the result tells; the caller shows the message
        }
        // Done whatever the outcome, so the next question reads the tables anew instead of
        // answering from rows loaded before the restore.
        ClearFieldSettingsCache();
    }
    return restored;
}
