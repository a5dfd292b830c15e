// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/listdata.h"

#include "data/intf/zrn_dbparams.h"
#include "data/services/doblists.h"
#include "declaration/model/listservices.h"
#include "declaration/model/dm.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/util/strutils.h"
#include "framework/util/waitcursor.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>

#include <optional>

namespace {

// Holds the list of declarations in memory, filled by one query over Decl and decl_reg, and keeps
// its rows in step with edits of the current declaration. declListQueryText builds the statement
// and column types from the options, ReloadList fills a new data set with them, LoadRecord
// completes the rows, and FilterRecord decides which are shown. Changes to single rows go between
// BeginRowWrite and the function it returns, which must be run to bring filter, index and controls
// back. The options live in flags loaded on first use and in DTListParams. GetListData creates the
// one list object that the last functions use.
const QString s_listSection = QStringLiteral("fmListGtd");

// --- the list options and parameters ------------------------------------------------

struct TFlagName
{
    TDeclListFlag flag;
    const char *key;
};
// Read in both directions: the sink in ApplyDeclListOptions finds the flag for a stored name, and
// DeclListFlagKey finds the name for a flag. The names are UTF-8 and have to be decoded as such.
const TFlagName s_flagNames[] = {
    {dlfContract, "Контракт"},
    {dlfAll, "Все"},
    {dlfImport, "Импорт"},
    {dlfExport, "Экспорт"},
    {dlfTemporary, "ВремВвоз"},
    {dlfDkd, "ДКД"},
    {dlfPeriod, "Период"},
    {dlfDateLimit, "ОграничениеСписка"},
    {dlfGoodsList, "СписокТоваров"},
    {dlfTransportDocs, "ТранспортДок"},
    {dlfWorkPlace, "ОграничениеСпискаРабМесто"},
};

// The kind groups in the order the filter searches them, with their
// conditions (the filter tries ДКД before ВремВвоз).
struct TKindGroup
{
    TDeclListFlag flag;
    // The number that TypeHasCond takes for this group; BuildKindSets also picks the group's table
    // by it.
    int condition;
};
// An entry's position is also its index in m_kinds. The loops in BuildKindSets and
// PassesKindFilter run to 5, so a new group means changing those counts and the array too.
const TKindGroup s_kindGroups[] = {
    {dlfImport, 1}, {dlfExport, 2}, {dlfDkd, 7}, {dlfTemporary, 3}, {dlfPeriod, 33},
};

// Indexed by the flag's own value, so a new TDeclListFlag must stay below 15 or the array has to
// grow.
bool s_flags[15] = {};
bool s_flagsLoaded = false;
// Empty until first asked for; then it keeps the answer from the command line or the value set by
// SetDeclListMarkingMode.
std::optional<bool> s_markingMode;

void ensureListFlags()
{
    if (!s_flagsLoaded)
        ApplyDeclListOptions();
}

QString settingValue(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

// --- the list table -------------------------------------------------------------------

QString qualified(TcdsTable *table, const char *column)
{
    // Both tables of the join have columns such as ND, so each column is written with its table.
    return dmsql::Table(table) + u'.' + dmsql::Column(table, QLatin1String(column));
}

// The kind of index the list is sorted by, to be put back after a lookup by ND.
struct TListIndex
{
    // The list is sorted either by a named index or by a field list. restoreIndex prefers the name
    // and uses the fields only when there was none.
    QString name;
    QString fields;
};

TListIndex saveIndex(TDataSet *list)
{
    return {list->IndexName(), list->IndexFieldNames()};
}

void restoreIndex(TDataSet *list, const TListIndex &index)
{
    if (!index.name.isEmpty())
        list->SetIndexName(index.name);
    else
        list->SetIndexFieldNames(index.fields);
}

void useNdIndex(TDataSet *list)
{
    // index1 is the case-insensitive index over ND that ReloadList adds. FindKey searches the
    // active index, so this has to come before a search by number.
    if (list->IndexName() != u"index1")
        list->SetIndexName(QStringLiteral("index1"));
}

// Search results of the scripts' dialog, for the list's filter and search.
std::optional<TFoundList> scriptSearch(const QString &title, bool flag)
{
    TSelectionList selection;
    // Result 2 gives nullopt, which the caller can tell from a finished search without hits, an
    // empty list.
    if (RunSearchDialog(title, &selection, flag) == 2)
        return std::nullopt;
    TFoundList found;
    for (const TSelectionItem &item : std::as_const(selection))
        found.append({item.text, item.object});
    return found;
}

void installSearchDialog()
{
    // Setting a call hands back the former one, so it is taken out to see whether there was one,
    // then put back, or replaced by scriptSearch if there was none. A dialog installed earlier
    // thus stays in force.
    TSearchDialogCall previous = SetSearchDialogCall({});
    SetSearchDialogCall(previous ? std::move(previous) : TSearchDialogCall(scriptSearch));
}

// The list belongs to the application object; the guarded pointer turns null when it is destroyed
// there.
QPointer<TdmList> s_list;
// True while the constructor runs, so that GetListData called from inside it does not start a
// second list.
bool s_creating = false;

} // namespace

// --- options ------------------------------------------------------------------------

TDTListParams &DTListParams()
{
    static TDTListParams s_params;
    return s_params;
}

bool DeclListFlag(TDeclListFlag flag)
{
    ensureListFlags();
    return s_flags[flag];
}

void SetDeclListFlag(TDeclListFlag flag, bool value)
{
    // The stored flags are loaded before one is changed; a later first load would overwrite the
    // change. The value is kept in memory only, and storing it is left to SetDeclListOption.
    ensureListFlags();
    s_flags[flag] = value;
}

QString DeclListFlagKey(TDeclListFlag flag)
{
    for (const TFlagName &n : s_flagNames)
        if (n.flag == flag)
            return QString::fromUtf8(n.key);
    // A flag without an entry in the table has no stored name.
    return QString();
}

void ApplyDeclListOptions()
{
    // Set before the loading starts, so that a DeclListFlag call made meanwhile does not begin
    // another load.
    s_flagsLoaded = true;
    // The initializer of a local static runs once, so the sink is installed a single time although
    // the options may be applied again.
    static const bool installed = [] {
        SetDeclListFlagSink([](const QString &name, bool value, bool parameter) {
            TDTListParams &p = DTListParams();
            if (!parameter) {
                // Names without a match here or among the parameters below are ignored.
                for (const TFlagName &n : s_flagNames)
                    if (name == QString::fromUtf8(n.key))
                        s_flags[n.flag] = value;
                return;
            }
            if (name == u"Графа2")
                p.Client.Box2 = value;
            else if (name == u"Графа8")
                p.Client.Box8 = value;
            else if (name == u"Графа9")
                p.Client.Box9 = value;
            else if (name == u"Графа14")
                p.Client.Box14 = value;
            else if (name == u"HIDEBlockedDT")
                p.HideBlocked = value;
            else if (name == u"HIDEIssuedDT")
                p.HideIssued = value;
        });
        return true;
    }();
    (void)installed;
    // Comes after the sink is installed, because the loaded values arrive through it.
    LoadListFlags();
}

bool IsDeclListMarkingMode()
{
    if (!s_markingMode) {
        const QStringList args = QCoreApplication::arguments();
        // The first argument after the program name decides, in either letter case: "ccx" switches
        // the mode on. It adds the VN column to the query, so a change is seen at the next
        // ReloadList.
        s_markingMode = args.size() > 1 && args[1].left(2).toUpper() == u"CC";
    }
    return *s_markingMode;
}

void SetDeclListMarkingMode(bool on)
{
    s_markingMode = on;
}

// With a limit of one month, 31 March gives the last day of February.
QDate GetListDateLimit(const QDate &today)
{
    // QDate::addMonths keeps the day, clamped to the end of a shorter month.
    return today.addMonths(-GetDeclListInt(QStringLiteral("ОграничениеМесяц"), 1));
}

// Keeps the character before the last slash: "12345678/010203/0000456" gives "3/0000456". A text
// without a slash gives an empty tail, and a slash at the very start leaves the text whole.
QString DeclNumberTail(const QString &nd)
{
    const qsizetype slash = nd.lastIndexOf(u'/');
    return slash < 0 ? QString() : nd.mid(std::max<qsizetype>(0, slash - 1));
}

// --- the list query -----------------------------------------------------------------

namespace {

// The list's one query: its text, the columns typed as the tables declare
// them (the drivers would guess from the values) and the bound values.
struct TDeclListQueryText
{
    struct TColumnType
    {
        // Name, type and size describe the column at the same position in the select list; rows
        // are copied by position, so the two must not drift apart.
        QString name;
        TFieldType type;
        int size;
    };
    QString sql;
    QList<TColumnType> columns;
    dmsql::TValues values;
};

TDeclListQueryText declListQueryText()
{
    // The statement is built from the tables of dm, so without it there is nothing to select from.
    if (!dm)
        throw EZRNError(QStringLiteral("Не создан модуль данных декларации"));
    ensureListFlags();
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    TDeclListQueryText text;

    // (table, column) of every selected column, and the three computed ones
    struct TColumnRef
    {
        TcdsTable *table;
        const char *column;
    };
    QStringList select;
    const auto add = [&](const QList<TColumnRef> &columns) {
        for (const TColumnRef &c : columns) {
            select << qualified(c.table, c.column);
            // The declared field supplies spelling, type and size. A column without a field object
            // is taken as a text of 250 characters.
            const TField *f = c.table->FindField(QLatin1String(c.column));
            text.columns.append({f ? f->FieldName() : QLatin1String(c.column), f ? f->DataType() : ftString,
                                 f ? f->Size() : 250});
        }
    };
    // Selects a blank text as a placeholder, so that the column exists with its size; LoadRecord
    // puts in the real value. The placeholders share the one parameter SPACE.
    const auto computed = [&](const char *name, int size) {
        select << QStringLiteral("CAST(:SPACE AS VARCHAR(%1)) AS \"%2\"").arg(size).arg(QLatin1String(name));
        text.columns.append({QLatin1String(name), ftString, size});
    };
    add({{decl, "ND"},       {decl, "BLOCK"}, {decl, "ABBR"},  {decl, "TYP_DCL"}, {decl, "TYP_DTC"},
         {decl, "TYPE_KTS"}, {decl, "G07"},   {decl, "G021"},  {decl, "G022"},    {decl, "G024C"},
         {decl, "G081"},     {decl, "G082"},  {decl, "G084C"}, {decl, "G091"},    {decl, "G094C"},
         {decl, "G141"},     {decl, "G142"},  {decl, "G144C"}, {decl, "G05"},     {decl, "G542"},
         {decl, "G5421"},    {decl, "STATUS"}});
    computed("G073", 9);
    computed("G444", 60);
    computed("G442", 120);
    add({{decl, "G027"},
         {decl, "G087"},
         {decl, "G097"},
         {decl, "G147"},
         {reg, "G0271"},
         {reg, "G0871"},
         {reg, "G0971"},
         {reg, "G1471"},
         {decl, "Place"},
         {reg, "G07_DATE"},
         {reg, "G070"}});
    // An optional column: LoadRecord and AppendRow look VN up with FindField and do without it in
    // the ordinary mode.
    if (IsDeclListMarkingMode())
        add({{reg, "VN"}});
    add({{decl, "G181"}, {decl, "G211"}, {decl, "NAKT"}, {decl, "COMMENT"}, {reg, "G300"}, {reg, "G3012"}});
    if (GetDeclListOption(QStringLiteral("МестоХранения")))
        add({{reg, "G30STREET"}, {reg, "G30HOUSE"}});

    QStringList sql;
    sql << QStringLiteral("select ") + select.join(QStringLiteral(", "));
    sql << QStringLiteral("from %1 left outer join %2 on (%3 = %4)")
               .arg(dmsql::Table(decl), dmsql::Table(reg), qualified(decl, "ND"), qualified(reg, "ND"));
    // Both null and 0 mean a row that is not deleted.
    const QString deleted = qualified(decl, "DELETED");
    sql << QStringLiteral("where ((%1 is null) or (cast(%1 as INTEGER) = 0))").arg(deleted);
    const TDTListParams &params = DTListParams();
    // a lock mark is a non-empty text, so an emptied one counts as free
    if (params.HideBlocked)
        sql << QStringLiteral("AND (%1 IS NULL OR %1 = '')").arg(qualified(decl, "BLOCK"));
    // Tests one bit of STATUS: 18 contains 16 and is left out, 2 does not and stays. A null status
    // also stays, which needs its own test.
    if (params.HideIssued)
        sql << QStringLiteral("AND (%1 IS NULL OR (%1 & 16) <> 16)").arg(qualified(decl, "STATUS"));
    QStringList conditions;
    const bool dateLimit = DeclListFlag(dlfDateLimit);
    const bool workPlace = DeclListFlag(dlfWorkPlace);
    // Either date is enough: with a limit of 1 March, a G542 of 10 February and a G5421 of 5
    // March, the row is taken.
    if (dateLimit)
        conditions << QStringLiteral("(((%1 is not Null) and (%1 >= :G542)) or (%2 >= :G542))")
                          .arg(qualified(decl, "G5421"), qualified(decl, "G542"));
    if (workPlace)
        conditions << QStringLiteral("(%1 = :PLACE)").arg(qualified(decl, "Place"));
    if (!conditions.isEmpty())
        sql << QStringLiteral("and %1").arg(conditions.join(QStringLiteral(" AND ")));
    text.sql = sql.join(u'\n');
    // Values are added under the same conditions as the text that uses them, so each bound name
    // has its parameter in the statement.
    text.values.append({QStringLiteral("SPACE"), QStringLiteral(" ")});
    if (dateLimit)
        text.values.append({QStringLiteral("G542"), GetListDateLimit()});
    if (workPlace)
        text.values.append({QStringLiteral("PLACE"), settingValue("ДекларантРабочееМесто")});
    return text;
}

} // namespace

// Returns the query already opened and owned by the caller. ReloadList uses it when the driver
// does not hand out rows directly.
std::unique_ptr<TcdsQuery> CreateDeclListQuery()
{
    const TDeclListQueryText text = declListQueryText();
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(dm->Decl);
    // avoid: the PostgreSQL driver would turn the quoted names into texts
    query->ConvertQuotes = false;
    query->SetSQLText(text.sql);
    // Adding the fields before Open fixes their types; the driver's guesses then play no part.
    for (const TDeclListQueryText::TColumnType &c : text.columns)
        query->AddField(c.name, c.type, c.type == ftString ? c.size : 0, fkData);
    for (const auto &[name, value] : text.values)
        SetParamFromVariant(query->ParamByName(name), value);
    query->Open();
    return query;
}

// --- the module ------------------------------------------------------------------------

TdmList::TdmList(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmList"));
    ensureListFlags();
    // The flags and the dialog are put in place before ReloadList at the end, which reads the
    // flags.
    installSearchDialog();
    if (dm) {
        m_dsDecl = new TDataSource(this);
        m_dsDecl->setObjectName(QStringLiteral("dsDecl"));
        m_dsDecl->SetDataSet(dm->Decl);
        m_dsDecl->OnUpdateData = [this](TDataSource *s) { dsDeclUpdateData(s); };
        m_dsDecl_G44 = new TDataSource(this);
        m_dsDecl_G44->setObjectName(QStringLiteral("dsDecl_G44"));
        m_dsDecl_G44->SetDataSet(dm->Decl_G44);
        m_dsDecl_G44->OnDataChange = [this](TDataSource *s, TField *f) { dsDecl_G44DataChange(s, f); };
        m_hookedDecl = dm->Decl;
        // The former hook is kept, called first inside the new one, and put back by the
        // destructor.
        m_previousAfterPost = dm->Decl->AfterPostHook2;
        dm->Decl->AfterPostHook2 = [this](TDataSet *ds) {
            if (m_previousAfterPost)
                m_previousAfterPost(ds);
            DeclPosted();
        };
    }
    LoadClientFilter();
    ReloadList();
}

TdmList::~TdmList()
{
    // The table may be gone before the list; the cast then gives null. Otherwise the hook has to
    // be taken off, as it holds a pointer to this object.
    if (auto *decl = qobject_cast<TcdsTable *>(m_hookedDecl.data()))
        decl->AfterPostHook2 = m_previousAfterPost;
}

void TdmList::LoadClientFilter()
{
    TClientParams &client = DTListParams().Client;
    // The last client is looked up only when the register can be read. Without a record INN, KPP
    // and name keep what they held.
    if (const std::optional<TClientRecord> last =
            ClientRegisterAvailable() ? GetLastClient() : std::nullopt) {
        client.INN = last->Value(QStringLiteral("INN"));
        client.KPP = last->Value(QStringLiteral("KPP"));
        client.Name = last->Value(QStringLiteral("ZAYV"));
    }
    // A stored value outside 0 to 2 is brought into the range. MatchesClient reads 0 as no filter,
    // 1 as INN with KPP, and 2 as INN alone.
    client.Mode = quint8(std::clamp(ReadData3Integer(s_listSection, QStringLiteral("CheckBox1"), 0), 0, 2));
    m_clientFilterMode = client.Mode;
}

// The pointers belong to the fields of the present m_list, so they must be taken again after each
// new data set.
void TdmList::TakeFieldRefs()
{
    m_typ = m_list->FindField(QStringLiteral("TYP_DCL"));
    m_nd = m_list->FindField(QStringLiteral("ND"));
    m_g073 = m_list->FindField(QStringLiteral("G073"));
    // The two name lists run in the order of boxes 2, 8, 9 and 14, the same order as the switches
    // in MatchesClient.
    const char *inn[4] = {"G024C", "G084C", "G094C", "G144C"};
    const char *kpp[4] = {"G027", "G087", "G097", "G147"};
    for (int i = 0; i < 4; ++i) {
        m_inn[i] = m_list->FindField(QLatin1String(inn[i]));
        m_kpp[i] = m_list->FindField(QLatin1String(kpp[i]));
    }
}

void TdmList::ReloadList()
{
    if (!dm || !dm->Decl->Active())
        return;
    // Sort order and current number are read before the old list is destroyed, to be brought back
    // at the end. A first load has no list yet and sorts by m_indexFieldNames.
    const TListIndex index = m_list ? saveIndex(m_list.get()) : TListIndex{QString(), m_indexFieldNames};
    const QString current = CurrentND();
    TWaitCursor wait;
    m_list.reset();
    // These pointed into the list just destroyed; CurrentND and the filter test them for null.
    m_typ = m_nd = m_g073 = nullptr;

    auto list = std::make_unique<TDataSet>();
    list->setObjectName(QStringLiteral("memdecl"));
    // The document numbers are read into a table by ND before the main rows, so that LoadRecord
    // can fill in a row without a query of its own.
    const bool box44 = DeclListFlag(dlfContract) || DeclListFlag(dlfTransportDocs);
    m_box44.clear();
    m_box44Open = box44;
    if (box44) {
        TcdsTable *g44 = dm->Decl_G44;
        TcdsTable *decl = dm->Decl;
        QStringList kinds;
        dmsql::TValues values;
        if (DeclListFlag(dlfContract)) {
            // Contracts are chosen by the exact code in G441, transport documents by their group
            // in GR_DOC. The two conditions are joined with "or", as one document row meets one of
            // them.
            kinds << QStringLiteral("%1 = :G441").arg(qualified(g44, "G441"));
            values.append({QStringLiteral("G441"), QStringLiteral("03011")});
        }
        if (DeclListFlag(dlfTransportDocs)) {
            kinds << QStringLiteral("%1 = :GR_DOC").arg(qualified(g44, "GR_DOC"));
            values.append({QStringLiteral("GR_DOC"), QStringLiteral("02")});
        }
        // A condition that is true for every row, so the statement keeps its shape when there is
        // no date limit.
        QString date = QStringLiteral("0=0");
        if (DeclListFlag(dlfDateLimit)) {
            date = QStringLiteral("(((%1 is not null) and (%1 >= :G542)) or (%2 >= :G542))")
                       .arg(qualified(decl, "G5421"), qualified(decl, "G542"));
            values.append({QStringLiteral("G542"), GetListDateLimit()});
        }
        // %4 = 1 limits the documents to those of the first goods item. The deletion and date
        // conditions repeat those of the main query, so numbers are not read for declarations it
        // leaves out by them.
        const QString sql =
            QStringLiteral(
                "select %1, %2, %3, %4 from %5, %6 where (%7 is null or cast(%7 as INTEGER) = 0) and "
                "(%8) and %4 = 1 and (%9 = %1) and (%10)")
                .arg(qualified(g44, "ND"), qualified(g44, "GR_DOC"), qualified(g44, "G442"),
                     qualified(g44, "G32"), dmsql::Table(g44), dmsql::Table(decl), qualified(decl, "DELETED"),
                     kinds.join(QStringLiteral(" or ")), qualified(decl, "ND"), date);
        const std::unique_ptr<TcdsQuery> rows = dmsql::Open(g44, sql, values);
        TField *nd = rows->Fields(0), *kind = rows->Fields(1), *number = rows->Fields(2);
        for (rows->First(); !rows->Eof(); rows->Next())
            m_box44[nd->AsString()].append({kind->AsString(), number->AsString()});
    }

    const TDeclListQueryText text = declListQueryText();
    for (const TDeclListQueryText::TColumnType &c : text.columns)
        list->FieldDefs().Add(c.name, c.type, c.type == ftString ? c.size : 0);
    list->CreateDataSet();
    // Rows are only copied in here and not written back through the list, so a change log would
    // just cost memory.
    list->SetLogChanges(false);
    list->DisableControls();
    m_list = std::move(list);
    // Tests m_list because dropList, declared later and so run earlier, may have removed the list
    // after a failure.
    const auto enable = qScopeGuard([this] {
        if (m_list)
            m_list->EnableControls();
    });
    TakeFieldRefs();
    std::vector<TField *> fields;
    for (int i = 0; i < m_list->FieldCount(); ++i)
        fields.push_back(m_list->Fields(i));
    m_loadedCount = 0;
    // Shared by both ways of reading; they differ only in how valueAt fetches column i.
    const auto appendRow = [&](auto &&valueAt) {
        m_list->Append();
        for (std::size_t i = 0; i < fields.size(); ++i)
            valueAt(i, fields[i]);
        bool accept = true;
        // Must run between the copying and the Post, since it reads the copied values and writes
        // into the same open row.
        LoadRecord(m_list.get(), accept);
        m_list->Post();
        ++m_loadedCount;
    };
    // A query that fails leaves no list, as before any row came.
    auto dropList = qScopeGuard([this] {
        m_list.reset();
        m_typ = m_nd = m_g073 = nullptr;
    });
    // Straight from the driver when it hands rows out: the list is the only
    // copy of a large result. The rows only go into the list meanwhile, so
    // the driver may read them ahead.
    const bool streamed = dmsql::QueryRowsAhead(
        dm->Decl, text.sql, text.values,
        [&](const QVariantList &row) {
            appendRow([&](std::size_t i, TField *to) {
                // (the driver's null is an invalid value: nothing else of it is null)
                if (i < std::size_t(row.size()) && row[qsizetype(i)].isValid())
                    to->SetAsVariant(row[qsizetype(i)]);
            });
        },
        nullptr);
    // The driver gave no direct rows, so the statement runs through a query object and fills the
    // same list.
    if (!streamed) {
        const std::unique_ptr<TcdsQuery> query = CreateDeclListQuery();
        for (query->First(); !query->Eof(); query->Next())
            appendRow([&](std::size_t i, TField *to) {
                // A null is not copied; the field of a fresh row is null already.
                if (const TField *from = query->Fields(int(i)); !from->IsNull())
                    to->SetAsVariant(from->AsVariant());
            });
    }
    // Reached only when the reading ended without an exception; from here on the list is kept.
    dropList.dismiss();
    m_box44.clear();
    m_box44Open = false;

    // The window's order is sorted once; the ND index is sorted when a
    // search first asks for it.
    m_list->AddIndex(QStringLiteral("index1"), QStringLiteral("ND"), ixCaseInsensitive);
    BuildKindSets();
    m_list->OnFilterRecord = [this](TDataSet *row, bool &accept) { FilterRecord(row, accept); };
    // Set after the loading, so it reacts to later edits: -1 makes GetRecordCount count again.
    m_list->AfterPost = m_list->AfterDelete = [this](TDataSet *) { m_cachedCount = -1; };
    // The kind sets and the filter handler have to be in place before the filter is switched on.
    m_list->SetFiltered(true);
    m_indexFieldNames = QStringLiteral("ND");
    restoreIndex(m_list.get(), index);
    // The former row may be gone or hidden by the filter now; the list then starts at its first
    // row.
    bool found = false;
    if (!current.isEmpty())
        found = m_list->Locate(QStringLiteral("ND"), current, loCaseInsensitive);
    if (!found)
        m_list->First();
    m_cachedCount = -1;
    // The former data set no longer exists, so whoever shows the list has to connect to the new
    // one.
    Q_EMIT listReplaced();
}

void TdmList::LoadRecord(TDataSet *row, bool &accept)
{
    // A filled G5421 takes the place of G542 in the list; dsDeclUpdateData follows the same rule.
    TField *g5421 = row->FindField(QStringLiteral("G5421"));
    if (g5421 && !g5421->IsNull())
        row->FieldByName(QStringLiteral("G542"))->SetAsVariant(g5421->AsVariant());
    if (TField *vn = row->FindField(QStringLiteral("VN")); vn && vn->IsNull())
        vn->SetAsBoolean(false);
    const QString nd = m_nd ? m_nd->AsString() : QString();
    if (m_g073)
        m_g073->SetAsString(DeclNumberTail(nd));
    if (!accept || !m_box44Open)
        return;
    m_transportNumbers.clear();
    m_contractNumbers.clear();
    // Documents "02" with numbers A1 and A2 and "03" with C7 give G442 "A1, A2" and G444 "C7". The
    // contract number goes to G444 although the document table keeps it in its own G442.
    for (const auto &[kind, number] : m_box44.value(nd)) {
        if (kind == u"02")
            m_transportNumbers.append(number);
        else if (kind == u"03")
            m_contractNumbers.append(number);
    }
    row->FieldByName(QStringLiteral("G442"))->SetAsString(m_transportNumbers.join(QStringLiteral(", ")));
    row->FieldByName(QStringLiteral("G444"))->SetAsString(m_contractNumbers.join(QStringLiteral(", ")));
}

void TdmList::BuildKindSets()
{
    TDataSet *tables[5] = {};
    if (dm)
        for (int i = 0; i < 5; ++i) {
            const int condition = s_kindGroups[i].condition;
            tables[i] = condition == 1   ? dm->CondTypeList1
                        : condition == 2 ? dm->CondTypeList2
                        : condition == 7 ? dm->CondTypeList7
                        : condition == 3 ? dm->CondTypeList3
                                         : dm->CondTypeList33;
        }
    for (int i = 0; i < 5; ++i) {
        // Emptied first, so a group whose table is absent or closed ends up with no types and lets
        // nothing through.
        m_kinds[i].clear();
        TDataSet *t = tables[i];
        if (!t || !t->Active())
            continue; // the groups come with PTypes; none yet, no types
        TField *type = t->FindField(QStringLiteral("t"));
        if (!type)
            continue;
        for (int recNo = 1; recNo <= t->RecordCount(); ++recNo)
            t->ReadRecordAt(recNo, [&] { m_kinds[i].insert(type->AsInteger()); });
    }
}

// A type may belong to several groups, and one that is switched on is enough. With all five off,
// no row passes.
bool TdmList::PassesKindFilter(int type) const
{
    for (int i = 0; i < 5; ++i)
        if (DeclListFlag(s_kindGroups[i].flag) && m_kinds[i].contains(type))
            return true;
    return false;
}

void TdmList::FilterRecord(TDataSet *, bool &accept)
{
    // Showing everything skips the tests and leaves accept as it came in.
    if (m_showAll || !m_typ)
        return;
    // The tests add up: kind, unless all kinds are shown, then client, then the chosen numbers. An
    // empty number set means no restriction, not an empty list.
    if (!DeclListFlag(dlfAll))
        accept = PassesKindFilter(m_typ->AsInteger());
    accept = accept && MatchesClient();
    if (accept && !m_filterSet.isEmpty())
        accept = m_nd && m_filterLookup.contains(m_nd->AsString());
}

bool TdmList::MatchesClient()
{
    const TClientParams &client = DTListParams().Client;
    // With no mode chosen, or neither INN nor KPP known, there is nothing to compare, and the row
    // passes.
    if (client.Mode == 0 || (client.INN.isEmpty() && client.KPP.isEmpty()))
        return true;
    const bool boxes[4] = {client.Box2, client.Box8, client.Box9, client.Box14};
    // One matching box is enough, but in mode 1 INN and KPP must match in the same box: an INN
    // found in box 8 and a KPP found in box 9 do not count. If no box is switched on, no row
    // matches.
    for (int i = 0; i < 4; ++i) {
        if (!boxes[i] || !m_inn[i] || m_inn[i]->AsString() != client.INN)
            continue;
        if (client.Mode == 2)
            return true;
        if (client.Mode == 1 && m_kpp[i] && m_kpp[i]->AsString() == client.KPP)
            return true;
    }
    return false;
}

QString TdmList::CurrentND() const
{
    if (!m_list || !m_nd || m_list->IsEmpty())
        return QString();
    return m_nd->AsString();
}

int TdmList::CurrentDeclType() const
{
    if (!m_list || !m_typ || m_list->IsEmpty())
        return 0;
    return m_typ->AsInteger();
}

bool TdmList::FindDeclType(const QString &nd, int *type)
{
    if (!m_list || !m_list->Active() || nd.isEmpty())
        return false;
    // ND comes back too, so that a missing row and a null type differ
    const QVariantList found =
        m_list->Lookup(QStringLiteral("ND"), nd, QStringLiteral("ND;TYP_DCL")).toList();
    // A number that is not in the list does not give two values back; for one that is, a null type
    // is reported as 0.
    if (found.size() != 2)
        return false;
    if (type)
        *type = found[1].isNull() ? 0 : found[1].toInt();
    return true;
}

void TdmList::DeleteCurrentRow()
{
    if (!m_list || !m_list->Active() || m_list->IsEmpty())
        return;
    m_list->Delete();
    m_cachedCount = -1;
}

int TdmList::GetRecordCount()
{
    // -1 stands for "no list", which differs from an empty one; GetStatusText turns it into 0.
    if (!m_list || !m_list->Active())
        return -1;
    if (m_cachedCount < 0)
        m_cachedCount = m_list->RecordCount();
    return m_cachedCount;
}

bool TdmList::LocateND(const QString &nd)
{
    if (!m_list || !m_list->Active() || nd.isEmpty())
        return false;
    // Saves the change of index, and the redrawing after it, when the row is current already.
    if (CurrentND() == nd)
        return true;
    m_list->DisableControls();
    const auto enable = qScopeGuard([this] { m_list->EnableControls(); });
    const TListIndex index = saveIndex(m_list.get());
    const TBookmark before = m_list->GetBookmark();
    // The search needs the ND index, while the user may have sorted by something else. The
    // controls are disabled meanwhile, so the change of order is not shown.
    useNdIndex(m_list.get());
    const bool found = m_list->FindKey({nd});
    restoreIndex(m_list.get(), index);
    // A failed search may have moved the cursor; the bookmark brings back the row the user was on.
    if (!found && m_list->BookmarkValid(before))
        m_list->GotoBookmark(before);
    return found;
}

// The argument tells which side moved: for dm->Decl the list follows, for another data set the
// declaration table follows the list. When both stand on the same number nothing moves, which also
// ends the exchange between the two.
bool TdmList::LocateDecl(TDataSet *dataSet)
{
    if (!m_list || !m_list->Active() || !dm)
        return false;
    const QString dmND = dm->Decl->Active() && !dm->Decl->IsEmpty()
                             ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                             : QString();
    const QString listND = CurrentND();
    if (!listND.isEmpty() && listND == dmND)
        return true;
    if (dataSet == dm->Decl)
        return LocateND(dmND);
    return !listND.isEmpty() && dm->LocateDecl(listND);
}

QString TdmList::GetStatusText()
{
    const int count = std::max(0, GetRecordCount());
    // The total is added only when the filter hides something: 12 shown of 40 loaded gives "12 …
    // из 40", while 40 of 40 gives just the count.
    QString text = count == m_loadedCount
                       ? QStringLiteral("   В списке %1 %2").arg(count).arg(PluralDeclarations(count))
                       : QStringLiteral("   В списке %1 %2 из %3")
                             .arg(count)
                             .arg(PluralDeclarations(count))
                             .arg(m_loadedCount);
    QStringList qualifiers;
    if (DeclListFlag(dlfDateLimit)) {
        const int months = GetDeclListInt(QStringLiteral("ОграничениеМесяц"), 1);
        qualifiers << QStringLiteral("за %1 %2 %3")
                          .arg(months > 1 ? QStringLiteral("последние") : QStringLiteral("последний"))
                          .arg(months)
                          .arg(PluralForm(months, QStringLiteral("месяц"), QStringLiteral("месяца"),
                                          QStringLiteral("месяцев")));
    }
    if (DeclListFlag(dlfWorkPlace))
        qualifiers << QStringLiteral("рабочее место №%1").arg(settingValue("ДекларантРабочееМесто"));
    if (DTListParams().HideBlocked)
        qualifiers << QStringLiteral("искл. заблокированные");
    if (DTListParams().HideIssued)
        qualifiers << QStringLiteral("искл. выпущенные");
    qualifiers.removeAll(QString());
    if (!qualifiers.isEmpty())
        text = QStringLiteral("%1 (%2)").arg(text, qualifiers.join(QStringLiteral("; ")));
    return text;
}

// The kind sets are rebuilt before the filter goes on, so it does not judge rows by types read at
// an earlier time.
void TdmList::SwitchFilter(bool on)
{
    if (on)
        BuildKindSets();
    m_list->SetFiltered(on);
}

void TdmList::RefreshView()
{
    m_cachedCount = -1;
    if (!m_list || !m_list->Active())
        return;
    m_list->DisableControls();
    const auto enable = qScopeGuard([this] { m_list->EnableControls(); });
    const TBookmark position = m_list->GetBookmark();
    const bool filtered = m_list->Filtered();
    // Switching the filter off and on again makes the rows pass FilterRecord anew. A list that was
    // unfiltered stays so.
    m_list->SetFiltered(false);
    if (filtered)
        SwitchFilter(true);
    try {
        if (position != NullBookmark && m_list->BookmarkValid(position))
            m_list->GotoBookmark(position);
    } catch (const std::exception &) {
        // the row no longer passes the filter: the first row stays current
    }
    // Dropped once more, because a count may have been taken while the filter was off.
    m_cachedCount = -1;
}

void TdmList::Refilter()
{
    if (!m_list || !m_list->Active())
        return;
    TWaitCursor wait;
    RefreshView();
}

// The list keeps the order and the set answers the filter's lookups quickly; both must hold the
// same numbers, and a repeated number is entered once. The view does not change until Refilter.
void TdmList::SetFilterSet(const QStringList &numbers)
{
    m_filterSet.clear();
    m_filterLookup.clear();
    for (const QString &nd : numbers)
        if (!m_filterLookup.contains(nd)) {
            m_filterLookup.insert(nd);
            m_filterSet.append(nd);
        }
}

void TdmList::FilterDialog()
{
    TFoundList found;
    // Result 1 replaces the set, and 7 reports that nothing was found and keeps the former set.
    // Other results, such as a cancelled dialog, also keep it; the list is filtered again in each
    // case.
    const int result = SearchDeclarations(found, 2, false);
    if (result == 1) {
        QStringList numbers;
        for (const TFoundItem &item : std::as_const(found))
            numbers.append(item.nd);
        SetFilterSet(numbers);
    } else if (result == 7) {
        ShowWarningMsg(QStringLiteral("Не найдено ни одной записи, соответствующей заданному фильтру."),
                       QStringLiteral("Фильтр"));
    }
    Refilter();
}

void TdmList::ClearFilter()
{
    SetFilterSet({});
    Refilter();
}

void TdmList::AddToFilter(const QString &nd)
{
    // With no set in force nothing is added: a first entry would turn "no restriction" into a list
    // of that one declaration.
    if (m_filterSet.isEmpty() || m_filterLookup.contains(nd))
        return;
    m_filterSet.append(nd);
    m_filterLookup.insert(nd);
}

void TdmList::SetClientFilterMode(int mode)
{
    // The mode is brought into 0 to 2 and applied at once, but lasts only for this run;
    // StoreClientFilterMode is the one that saves it.
    m_clientFilterMode = quint8(std::clamp(mode, 0, 2));
    DTListParams().Client.Mode = m_clientFilterMode;
    Refilter();
}

void TdmList::StoreClientFilterMode(int mode)
{
    WriteData3Integer(s_listSection, QStringLiteral("CheckBox1"), mode);
}

void TdmList::SetShowAll(bool on)
{
    if (m_showAll == on)
        return;
    m_showAll = on;
    if (m_list && m_list->Active() && m_list->Filtered()) {
        // Off and on again, because FilterRecord reads m_showAll and the rows have to be judged
        // anew.
        m_list->SetFiltered(false);
        SwitchFilter(true);
        m_cachedCount = -1;
    }
}

void TdmList::MarkUnloaded()
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty() || dm->IsDeclBlocked())
        return;
    TField *status = dm->Decl->FieldByName(QStringLiteral("STATUS"));
    const int old = status->IsNull() ? 0 : status->AsInteger();
    // Sets bit 2 and leaves the other bits alone: 1 becomes 3, an empty status becomes 2, and 3
    // stays without opening the row for editing.
    if ((old | 2) != old || status->IsNull()) {
        EditIfBrowsing(dm->Decl);
        status->SetAsInteger(old | 2);
    }
    // An edit begun elsewhere is posted too, even when the bit was set already.
    PostIfEditing(dm->Decl);
}

// Prepares the list for a write to one row: m_busy turns away nested updates, the ND index makes
// FindKey work, and the filter is off so that a hidden row is found and not added twice. The
// caller must run the returned function, which the callers here do through a scope guard.
std::function<void()> TdmList::BeginRowWrite(const std::function<QString()> &landOn)
{
    m_busy = true;
    m_list->DisableControls();
    const TListIndex index = saveIndex(m_list.get());
    useNdIndex(m_list.get());
    m_list->SetFiltered(false);
    // The index is captured by value, as this runs after BeginRowWrite has returned. An edit left
    // open by an exception is cancelled first.
    return [this, index, landOn] {
        if (IsEditState(m_list->State()))
            m_list->Cancel();
        m_busy = false;
        SwitchFilter(true);
        restoreIndex(m_list.get(), index);
        m_cachedCount = -1;
        m_list->EnableControls();
        // landOn is asked only now, so it can name the row that is current at the end of the write
        // and not at its start.
        LocateND(landOn());
    };
}

// Leaves the new row open in insert state; the caller fills in the rest and posts it.
void TdmList::AppendRow(const QString &nd)
{
    m_list->Append();
    m_nd->SetAsString(nd);
    if (m_g073)
        m_g073->SetAsString(DeclNumberTail(nd));
    if (TField *vn = m_list->FindField(QStringLiteral("VN")))
        vn->SetAsBoolean(false);
}

// Mode 0 adds a missing row and leaves an existing one alone; mode 1 adds or updates. The result
// is 1 when the list changed and 0 when it did not or was not ready.
int TdmList::UpsertRow(const QString &nd, TField *field, int mode)
{
    if (!m_list || !m_list->Active() || m_busy)
        return 0;
    TWaitCursor wait;
    const auto end = qScopeGuard(BeginRowWrite([nd] { return nd; }));
    TField *target = nullptr;
    // The contract number sits in G442 of the document table but in G444 of the list, where G442
    // holds the transport documents.
    if (field)
        target =
            m_list->FindField(field->FieldName() == u"G442" ? QStringLiteral("G444") : field->FieldName());
    const bool found = m_list->FindKey({nd});
    int result = 0;
    if (mode == 0 && !found) {
        AppendRow(nd);
        if (target)
            target->SetAsVariant(field->AsVariant());
        m_list->Post();
        result = 1;
    } else if (mode == 1) {
        if (found)
            m_list->Edit();
        else
            AppendRow(nd);
        // Compared before writing, so that the result tells a real change from a repeated value.
        if (target && target->AsVariant() != field->AsVariant()) {
            target->SetAsVariant(field->AsVariant());
            result = 1;
        }
        if (!found)
            result = 1;
        m_list->Post();
    }
    return result;
}

void TdmList::dsDeclUpdateData(TDataSource *)
{
    if (!m_list || !m_list->Active() || !dm || dm->Copying() || m_busy)
        return;
    TcdsTable *decl = dm->Decl;
    const QString nd = decl->FieldByName(QStringLiteral("ND"))->AsString();
    if (nd.isEmpty())
        return;
    // Remembered for DeclPosted, since posting the declaration may give it another number than the
    // one written here.
    m_postedND = nd;
    TWaitCursor wait;
    // The list ends on the number that Decl holds when the write is over, or on the written one if
    // Decl has become closed or empty.
    const auto end = qScopeGuard(BeginRowWrite([decl, nd] {
        return decl->Active() && !decl->IsEmpty() ? decl->FieldByName(QStringLiteral("ND"))->AsString() : nd;
    }));
    if (m_list->FindKey({nd}))
        m_list->Edit();
    else
        AppendRow(nd);
    TField *g5421 = decl->FindField(QStringLiteral("G5421"));
    for (int i = 0; i < m_list->FieldCount(); ++i) {
        TField *to = m_list->Fields(i);
        // Columns are matched by name; those Decl lacks, such as the ones from decl_reg, and its
        // calculated fields are passed over and keep their list values.
        const TField *from = decl->FindField(to->FieldName());
        if (!from || from->FieldKind() != fkData)
            continue;
        QVariant value = from->AsVariant();
        // The same replacement as in LoadRecord, so an edited row and a reloaded one show the same
        // date.
        if (to->FieldName().compare(QStringLiteral("G542"), Qt::CaseInsensitive) == 0 && g5421 &&
            !g5421->IsNull() && g5421->AsDateTime() > 0)
            value = g5421->AsVariant();
        // Null is compared separately, because a null and an empty or zero value may count as
        // equal as variants.
        if (to->AsVariant() == value && to->IsNull() == value.isNull())
            continue;
        to->SetAsVariant(value);
        if (to == m_nd && !value.toString().isEmpty() && m_g073)
            m_g073->SetAsString(value.toString().section(u'/', 2, 2));
    }
    m_list->Post();

    // A declaration of a kind the list hides makes that kind visible again.
    const int type = CurrentInt(decl->FindField(QStringLiteral("TYP_DCL")), 0);
    for (const TKindGroup &group : s_kindGroups) {
        if (!DeclListFlag(group.flag) && TypeHasCond(type, group.condition))
            SetDeclListFlag(group.flag, true);
        const bool on = DeclListFlag(group.flag);
        const QString key = DeclListFlagKey(group.flag);
        // A changed switch is stored, except when all kinds are shown and the group is on.
        if (!(DeclListFlag(dlfAll) && on) && GetDeclListOption(key) != on)
            SetDeclListOption(key, on);
    }
    if (!MatchesClient())
        AddToFilter(nd);
}

void TdmList::DeclPosted()
{
    // Taken and cleared together, so that a later post without a new update does not use an old
    // number again.
    const QString written = std::exchange(m_postedND, QString());
    if (written.isEmpty() || !m_list || !m_list->Active() || !dm || m_busy)
        return;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // Work is left only when the post changed the number: a row written as A and saved as B is
    // renamed, where adding B would leave A behind.
    if (nd.isEmpty() || nd == written)
        return;
    const auto end = qScopeGuard(BeginRowWrite([nd] { return nd; }));
    if (!m_list->FindKey({written}))
        return;
    m_list->Edit();
    m_nd->SetAsString(nd);
    if (m_g073)
        m_g073->SetAsString(DeclNumberTail(nd));
    m_list->Post();
}

void TdmList::dsDecl_G44DataChange(TDataSource *, TField *field)
{
    // A null field signals a change of the whole record, not an edit of one field, and is ignored.
    if (m_g44Changing || !field || !dm || dm->Copying())
        return;
    m_g44Changing = true;
    const auto reset = qScopeGuard([this] { m_g44Changing = false; });
    TcdsTable *g44 = dm->Decl_G44;
    // Only the number of a contract, code 03011 on goods item 1, is shown in the list. These are
    // the rows ReloadList reads for it as well.
    if (field->FieldName().compare(QStringLiteral("G442"), Qt::CaseInsensitive) != 0 ||
        g44->FieldByName(QStringLiteral("G32"))->AsString() != u"1" ||
        g44->FieldByName(QStringLiteral("G441"))->AsString() != u"03011")
        return;
    UpsertRow(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString(), field, 1);
}

// --- the singleton ----------------------------------------------------------------------

TdmList *GetListData()
{
    // During construction there is no finished list to hand out, so callers must be ready for
    // null.
    if (s_creating)
        return nullptr;
    if (!s_list) {
        s_creating = true;
        // Resets the flag even if the constructor throws, so that the next call can try again.
        const auto done = qScopeGuard([] { s_creating = false; });
        s_list = new TdmList(QCoreApplication::instance());
    }
    return s_list;
}

TdmList *ExistingListData()
{
    // Unlike GetListData it does not create the list, and gives null when there is none.
    return s_list;
}

void FreeListData()
{
    // Deleting null does nothing, so the call is harmless without a list, and GetListData can
    // build a new one afterwards.
    delete s_list.data();
    s_list = nullptr;
}

bool IsListMissingOrEmpty()
{
    return !s_list || s_list->IsEmpty();
}

void SaveClientFilterMode(int mode)
{
    if (s_list)
        s_list->StoreClientFilterMode(mode);
}

void EnsureListOnCurrentDecl()
{
    if (!s_list)
        throw EZRNError(QStringLiteral("Не создан список деклараций"));
    // On a normal return Decl stands on the list's row: either it did already, which avoids a
    // search, or LocateDecl moved it there. Failing that, an error is raised, so the caller cannot
    // go on with another declaration.
    const QString nd = s_list->CurrentND();
    if (dm && dm->Decl->Active() && !dm->Decl->IsEmpty() &&
        dm->Decl->FieldByName(QStringLiteral("ND"))->AsString() == nd)
        return;
    if (!dm || !dm->LocateDecl(nd))
        throw EZRNError(QStringLiteral("В таблице деклараций не найдена запись с номером %1").arg(nd));
}
