// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/outtypes.h"

#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/controls/zrn_controls.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QStringBuilder>

#include <optional>

// Works out which out type a dataset's record belongs to and turns that record's fields into the
// values, prefixes and captions to be printed. The rows of OutTypes are loaded once into one
// process-wide list, on the first call of Punkts(), and that needs a live Tdm_out; without one the
// list is null and callers fall back to "no match". Matching takes the first item whose rules fit,
// either record by record or through a TPunktMatcher that settles the rules of the dataset
// beforehand. Printing is split the same way: a plan is made per dataset and then filled for each
// record. The properties per declaration type live in OutProps, and the node functions at the end
// apply similar filters and keys to a button set.
Tdm_out *dm_out = nullptr;

namespace {

const QString s_outTypesResource = QStringLiteral(":/outtypes/outtypes.tsv");

// Never destroyed: a data module freed while the process ends (after this
// file's statics are gone) frees the list through it.
std::unique_ptr<TPunkts> &outTypesList()
{
    static auto *const list = new std::unique_ptr<TPunkts>();
    return *list;
}

QString outTypesUpper(const QString &name)
{
    return name.trimmed().toUpper();
}

// The first 11 parts of a ";"-separated text, each trimmed.
QStringList outTypesSplit(const QString &text)
{
    // Blank text must give an empty list: split() would return one empty part, and matching takes
    // a non-empty Fields as "has a filter".
    if (text.trimmed().isEmpty())
        return {};
    // Empty parts are kept, because the filter fields and their values are paired by position: in
    // "07;;1" the third value still belongs to the third field.
    QStringList parts = text.split(u';');
    if (parts.size() > kPunktFilterCount)
        parts = parts.mid(0, kPunktFilterCount);
    for (QString &p : parts)
        p = p.trimmed();
    return parts;
}

// The box-44 out types whose records another rule never lets match.
bool outTypesNeverMatches(int id)
{
    switch (id) {
    case 130:
    case 30:
    case 171:
    case 50:
    case 65:
    case 70:
    case 79:
    case 100:
    case 180:
    case 161:
    case 200:
    case 250:
    case 230:
    case 240:
        return true;
    default:
        return false;
    }
}

bool outTypesInRange(int v, int low, int high)
{
    return v >= low && v <= high;
}

// Number of TOutTypeMatchScope objects alive. The two cached answers below are used only while it
// is above 0.
int s_matchScopes = 0;
// Empty until condition 41 is first asked for within the scope, so a scope that needs no answer
// costs no lookup.
std::optional<bool> s_scopeCond41;
std::optional<int> s_scopeDtsForm;

int outTypesReadDtsForm();

// The current customs value declaration's form; 0 without one.
int outTypesDtsForm()
{
    // Outside a scope the form is read anew on each call, since the value declaration may have
    // changed in between. Inside one, the first answer is kept for the whole scope.
    if (s_matchScopes == 0)
        return outTypesReadDtsForm();
    if (!s_scopeDtsForm)
        s_scopeDtsForm = outTypesReadDtsForm();
    return *s_scopeDtsForm;
}

bool outTypesCond41()
{
    if (s_matchScopes == 0)
        return DeclTypeHasCond(41);
    if (!s_scopeCond41)
        s_scopeCond41 = DeclTypeHasCond(41);
    return *s_scopeCond41;
}

int outTypesReadDtsForm()
{
    // 0 is none of the forms 1 to 4 that the DTS items ask for, so without an open, filled
    // declaration all of those items are refused.
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty())
        return 0;
    TField *form = dm->dts->FindField(QStringLiteral("Form"));
    return form ? form->AsInteger() : 0;
}

// The table name of a client table (upper case, without extension), mapped
// to the declaration's table; empty for a query or a dataset without one.
QString outTypesDatasetTable(TDataSet *dataSet, bool &clientTable, bool &memoryTable)
{
    clientTable = false;
    memoryTable = false;
    // A query leaves both flags false. Callers take that as the third case and look for the table
    // name in the SQL text instead.
    if (qobject_cast<TcdsQuery *>(dataSet))
        return QString();
    auto *table = qobject_cast<TcdsTable *>(dataSet);
    if (!table || table->TableName.isEmpty()) {
        // Whatever has no table name counts as a memory table, so an item without a filter cannot
        // claim it: there would be nothing left to compare.
        memoryTable = true;
        return QString();
    }
    clientTable = true;
    QString name = table->TableName.trimmed().toUpper();
    // Only a dot after the first character starts an extension: "DECL_G44.DB" becomes "DECL_G44",
    // while a name that begins with its only dot stays whole.
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    return KdtTableToDeclTable(name);
}

bool outTypesFieldIs(TDataSet *dataSet, const char *name, const QString &value)
{
    TField *f = dataSet->FindField(QLatin1String(name));
    // A missing field equals no value, not even an empty one, whereas outTypesFieldText gives the
    // same empty text for a missing and for a blank field.
    return f && f->AsString().trimmed() == value;
}

QString outTypesFieldText(TDataSet *dataSet, const char *name)
{
    TField *f = dataSet->FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

bool outTypesHasField(TDataSet *dataSet, const char *name)
{
    return dataSet->FindField(QLatin1String(name)) != nullptr;
}

// NPOZ with a Cyrillic "С" read as the Latin "C" ("7С" typed in Russian).
QString outTypesNpoz(TDataSet *dataSet)
{
    QString npoz = outTypesFieldText(dataSet, "NPOZ").trimmed().toUpper();
    // Done after toUpper(), so that a small Cyrillic letter is caught by the same replacement:
    // U+0441 has become U+0421 by now.
    npoz.replace(QChar(0x0421), QLatin1Char('C'));
    return npoz;
}

bool outTypesIsDateField(const TField *field)
{
    const TFieldType t = field->DataType();
    return t == ftDate || t == ftDateTime || t == ftTimeStamp;
}

bool outTypesIsMemoField(const TField *field)
{
    return field->DataType() == ftMemo || field->DataType() == ftWideMemo;
}

} // namespace

// --- the module ----------------------------------------------------------------------------

Tdm_out::Tdm_out(Tdm *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dm_out"));
    // The free functions reach the tables through this global. The destructor clears it only if it
    // still points to the same object.
    dm_out = this;
    config_conn = CreateSchemaAlias(this, "config_conn", QStringLiteral("Настройки"));
    unload_conn = CreateSchemaAlias(this, "unload_conn", QStringLiteral("Выгрузка"));
    const TSchema &schema = TSchema::Declaration();
    const auto make = [&](const char *name, TZRNAlias *alias) {
        // A table missing from the schema stops the construction here, since the other methods use
        // the three table pointers without testing them.
        const TSchemaTable *st = schema.FindDataset(QLatin1String(name), QStringLiteral("dm_out"));
        if (!st)
            throw EZRNError(QStringLiteral("The schema has no table %1 of dm_out").arg(QLatin1String(name)));
        return CreateSchemaClientTable(this, *st, alias);
    };
    OutTypes = make("OutTypes", config_conn);
    OutProps = make("OutProps", unload_conn);
    PrintOrder = make("PrintOrder", config_conn);
    if (TField *mcount = OutTypes->FindField(QStringLiteral("MCOUNT")))
        mcount->OnChange = [this](TField *f) { OutTypesMCOUNTChange(f); };
}

Tdm_out::~Tdm_out()
{
    for (TcdsTable *t : {OutTypes, OutProps, PrintOrder})
        t->Close();
    // An instance that has been replaced as the current one must leave the shared list alone; it
    // belongs to whichever module dm_out points to now.
    if (dm_out == this) {
        FreePunkts();
        dm_out = nullptr;
    }
}

QList<QStringList> ShippedOutTypeRows()
{
    QFile file(s_outTypesResource);
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Нет файла %1").arg(s_outTypesResource));
    // Skipping empty parts drops blank lines and the one after a final line break, which would
    // otherwise become rows of empty cells.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QList<QStringList> rows;
    if (lines.isEmpty())
        return rows;
    const QStringList header = lines.first().split(u'\t');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u'\t');
        QStringList row;
        // The header sets the length of each row. A line with fewer cells is filled up with empty
        // values: header "Id, NAME" and the single cell "5" give "Id=5" and "NAME=". Surplus cells
        // are ignored.
        for (qsizetype c = 0; c < header.size(); ++c)
            row.append(header[c] + u'=' + cells.value(c));
        rows.append(row);
    }
    return rows;
}

void Tdm_out::OpenOutTypes()
{
    if (!OutTypes->Active())
        OutTypes->Open();
    // The shipped rows go only into an empty table that can be written, so rows already stored are
    // not overwritten or doubled.
    if (!OutTypes->IsEmpty() || OutTypes->ReadOnly())
        return;
    // Read before the batch is begun: if the resource cannot be opened, the exception leaves the
    // table as it was.
    const QList<QStringList> rows = ShippedOutTypeRows();
    OutTypes->BeginBatchPost();
    // Runs on normal return and on an exception alike. The unfinished row has to be cancelled
    // first and the batch closed after it.
    const auto end = qScopeGuard([this] {
        if (IsEditState(OutTypes->State()))
            OutTypes->Cancel(); // a row that failed is not stored half-filled
        OutTypes->EndBatchPost();
    });
    for (const QStringList &row : rows) {
        OutTypes->Append();
        for (const QString &cell : row) {
            const QString value = ValueOfItem(cell);
            TField *f = OutTypes->FindField(NameOfItem(cell));
            // Columns the table lacks are passed over, and an empty cell leaves the field as
            // Append() set it instead of storing an empty text.
            if (!f || value.isEmpty())
                continue;
            // Only "1" is true for a logical field; any other text that is not empty stores false.
            if (f->DataType() == ftBoolean) {
                f->SetAsBoolean(value == u"1");
            } else if (f->IsBlob() && value.startsWith(u':')) {
                // a picture of the point's button, shipped among the resources
                QFile picture(value);
                // A picture that cannot be opened is no error: the row is stored without it.
                if (picture.open(QIODevice::ReadOnly))
                    f->SetAsBytes(picture.readAll());
            } else
                f->SetAsString(value);
        }
        OutTypes->Post();
    }
}

void Tdm_out::OutTypesMCOUNTChange(TField *sender)
{
    // The correction at the end writes to the very field whose change handler this is. The flag
    // makes that nested call return at once. Changes made while the data module copies or is
    // locked are not checked.
    if (m_mcountRunning || (dm && (dm->Copying() || dm->ChangeLock())))
        return;
    m_mcountRunning = true;
    const auto done = qScopeGuard([this] { m_mcountRunning = false; });
    TField *rcount = sender->DataSet()->FindField(QStringLiteral("RCOUNT"));
    // MCOUNT may not exceed RCOUNT: with RCOUNT 5, an entry of 7 brings the warning and is set
    // back to 5, while 5 or less stays as typed.
    if (!rcount || sender->IsNull() || rcount->AsInteger() >= sender->AsInteger())
        return;
    ShowWarningMsg(QStringLiteral("Внимание! Неверное значение!"));
    sender->SetAsInteger(rcount->AsInteger());
}

bool Tdm_out::CanAppendToDic(const TNodeData *) const
{
    return false;
}

bool Tdm_out::AppendToDic(const TNodeData *)
{
    return false;
}

TOutTypeMatchScope::TOutTypeMatchScope()
{
    // Only the outermost scope clears the answers; a nested one goes on using what was already
    // read. Clearing on entry keeps the answers of an earlier scope from being taken over.
    if (s_matchScopes++ == 0) {
        s_scopeCond41.reset();
        s_scopeDtsForm.reset();
    }
}

TOutTypeMatchScope::~TOutTypeMatchScope()
{
    // The answers may stay filled here: at depth 0 they are not consulted, and the next outermost
    // scope resets them.
    --s_matchScopes;
}

// --- the out-type list ---------------------------------------------------------------------

QString TPunktItem::BaseTable() const
{
    // The part after the bar tells apart items that share one table: "DTSDINFO|1" and "DTSDINFO|2"
    // both give "DTSDINFO".
    const qsizetype bar = TableName.indexOf(u'|');
    return bar < 0 ? TableName : TableName.left(bar);
}

TPunktItem *TPunkts::Add()
{
    // Each item is allocated on its own, so pointers to earlier items stay valid when the vector
    // grows. The list remains the owner. Index() has to be called once Id is set, or ById() will
    // not find the item.
    m_items.push_back(std::make_unique<TPunktItem>());
    return m_items.back().get();
}

TPunktItem *TPunkts::ById(int id) const
{
    return id >= 0 && id <= kMaxOutTypeId ? m_byId[std::size_t(id)] : nullptr;
}

void TPunkts::Index(TPunktItem *item)
{
    // With a duplicate id the item indexed last takes the slot. An item whose id is outside 0 to
    // kMaxOutTypeId is reachable only by position, through Items().
    if (item->Id >= 0 && item->Id <= kMaxOutTypeId)
        m_byId[std::size_t(item->Id)] = item;
}

void LoadPunkts()
{
    // A loaded list is kept as it is, so later edits of OutTypes show up only after FreePunkts()
    // and a new load.
    if (outTypesList() || !dm_out)
        return;
    // Filled privately and published in the last step. If reading a row throws, the shared list
    // stays empty and a later call starts afresh, instead of everyone working with half a list.
    auto list = std::make_unique<TPunkts>();
    TcdsTable *t = dm_out->OutTypes;
    const bool wasOpen = t->Active();
    // Declared before the guard that enables the controls, so it runs after it: the controls are
    // enabled again first, then a table that was closed on entry is closed.
    const auto restore = qScopeGuard([t, wasOpen] {
        if (!wasOpen && t->Active())
            t->Close();
    });
    dm_out->OpenOutTypes();
    // A range left on the table would hide rows from the loop below, and their out types would be
    // missing for the rest of the session.
    t->CancelRange();
    // The table is shared with the rest of the program, so its current record is remembered by
    // key. An empty table has no key to remember.
    const QVariant position = t->IsEmpty() ? QVariant() : t->GetKeyValues();
    t->DisableControls();
    const auto enable = qScopeGuard([t] { t->EnableControls(); });
    TField *id = t->FieldByName(QStringLiteral("Id"));
    TField *parent = t->FieldByName(QStringLiteral("Parent_id"));
    TField *name = t->FieldByName(QStringLiteral("NAME"));
    TField *table = t->FieldByName(QStringLiteral("TBLNAME"));
    TField *fields = t->FieldByName(QStringLiteral("FIELDS"));
    TField *values = t->FieldByName(QStringLiteral("VALUES"));
    TField *rcount = t->FieldByName(QStringLiteral("RCOUNT"));
    TField *mcount = t->FieldByName(QStringLiteral("MCOUNT"));
    TField *always = t->FieldByName(QStringLiteral("ALWAYS"));
    for (t->First(); !t->Eof(); t->Next()) {
        TPunktItem *item = list->Add();
        item->Id = id->AsInteger();
        item->ParentId = parent->AsInteger();
        item->Name = name->AsString();
        item->TableName = outTypesUpper(table->AsString());
        item->FieldsText = fields->AsString();
        item->Fields = outTypesSplit(item->FieldsText);
        item->ValuesText = values->AsString();
        item->Values = outTypesSplit(item->ValuesText);
        item->RCount = rcount->AsInteger();
        // Kept between 0 and RCount whatever the table holds: MCOUNT 7 with RCOUNT 5 gives 5, and
        // MCOUNT -1 gives 0.
        item->MaxPrinted = std::max(0, std::min(mcount->AsInteger(), item->RCount));
        item->Always = always->AsBoolean();
        list->Index(item);
    }
    // Only a table that stays open has a position worth restoring; one opened here is about to be
    // closed.
    if (wasOpen && position.isValid())
        t->LocateKey(position);
    outTypesList() = std::move(list);
}

TPunkts *Punkts()
{
    // A failed load is tried again on each call but logged only the first time, because matching
    // may ask for the list very often. The result is null in that case, and also without a data
    // module, so each caller has to test it.
    if (!outTypesList()) {
        try {
            LoadPunkts();
        } catch (const std::exception &e) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                LogError(QStringLiteral("Типы документов оборотной стороны не загружены: %1")
                             .arg(QString::fromUtf8(e.what())),
                         0);
            }
        }
    }
    return outTypesList().get();
}

void FreePunkts()
{
    // Pointers to items, and any TPunktMatcher built from them, are invalid from here on. The next
    // Punkts() call loads a new list.
    outTypesList().reset();
}

// --- matching --------------------------------------------------------------------------------

namespace {
// The DTS items of another form than the DTS's and the box-44 points under
// condition 41 match no record.
bool outTypesClosedByDeclaration(const TPunktItem *item)
{
    const int id = item->Id;
    // An item is refused only if the id range, the full table name with its suffix, and the form
    // are all considered: id 202 on "DTSDINFO|1" is closed when the declaration has form 2 and
    // open when it has form 1.
    const struct
    {
        int low, high;
        const char *table;
        int form;
    } dtsItems[] = {{201, 204, "DTSDINFO|1", 1},
                    {251, 254, "DTSDINFO|2", 2},
                    {231, 234, "DTSDINFO|3", 3},
                    {241, 244, "DTSDINFO|4", 4}};
    // The form comes last in the condition, so it is read only for an item that fits the id and
    // the table.
    for (const auto &d : dtsItems)
        if (outTypesInRange(id, d.low, d.high) && item->TableName == QLatin1String(d.table) &&
            outTypesDtsForm() != d.form)
            return true;
    if (!IsG44OutType(id))
        return false;
    const QString base = item->BaseTable();
    return (base == u"DECL_G44" || base == u"KDT_G44") && outTypesCond41();
}
} // namespace

bool MatchPunktFilter(const TPunktItem *item, TDataSet *dataSet)
{
    // Without a filter the table itself is the criterion, and a memory dataset has no table to
    // offer.
    if (item->Fields.isEmpty()) {
        bool client = false, memory = false;
        outTypesDatasetTable(dataSet, client, memory);
        return !memory;
    }
    for (qsizetype i = 0; i < item->Fields.size(); ++i) {
        TField *f = dataSet->FindField(item->Fields[i]);
        // A filter field the dataset lacks is a refusal. A field without a partner in Values is
        // compared with empty text: fields "A;B" with the value "1" want A to be 1 and B to be
        // blank.
        if (!f || f->AsString().trimmed() != item->Values.value(i).trimmed())
            return false;
    }
    return true;
}

bool PunktMatchesDataset(const TPunktItem *item, TDataSet *dataSet)
{
    if (!item || !dataSet)
        return false;
    const int id = item->Id;
    if (outTypesNeverMatches(id))
        return false;
    // every rule below but those of 270 and 280 only refuses, and the filter
    // decides last: a filter that fails refuses at once
    if (id != 270 && id != 280 && !item->Fields.isEmpty() && !MatchPunktFilter(item, dataSet))
        return false;
    // Decided by NPOZ alone: neither the table nor the item's own filter is looked at.
    if (id == 270)
        return outTypesHasField(dataSet, "NPOZ") && outTypesNpoz(dataSet) == u"12";
    if (outTypesClosedByDeclaration(item))
        return false;
    const QString base = item->BaseTable();
    bool client = false, memory = false;
    // The name is mapped on both sides before comparing, so an item written for one table family
    // also fits the client table that maps to the same declaration table. Queries and memory
    // datasets skip this test.
    const QString table = outTypesDatasetTable(dataSet, client, memory);
    if (client && table != KdtTableToDeclTable(base))
        return false;
    // A blank NPOZ is accepted, a missing field is not. The value 12 passes here as well as under
    // 270, so when both could fit, the one that comes first in the search wins.
    if (id == 280) {
        if (!outTypesHasField(dataSet, "NPOZ"))
            return false;
        const QString npoz = outTypesNpoz(dataSet);
        return npoz != u"7C" && npoz != u"11B";
    }
    // A query shows its table only in its text. Case and quotes are evened out first, so that
    // select * from "DECL_G44" is found as FROM DECL_G44, with a single space between the two
    // words.
    if (auto *query = qobject_cast<TcdsQuery *>(dataSet))
        if (!query->SQLText().toUpper().remove(u'"').contains(QStringLiteral("FROM ") + base))
            return false;
    // The client table was already compared above, and with no filter there is nothing further to
    // check.
    if (item->Fields.isEmpty() && client)
        return true;
    return MatchPunktFilter(item, dataSet);
}

bool IsG44PunktOf(const TPunktItem *item, TDataSet *dataSet)
{
    // Looks at the filter only: neither the table, nor condition 41, nor the list of out types
    // that do not match is considered. It can therefore accept an item that PunktMatchesDataset
    // refuses.
    return item && IsG44OutType(item->Id) && !item->Fields.isEmpty() && MatchPunktFilter(item, dataSet);
}

TPunktItem *FindPunktForDataset(TPunkts *punkts, TDataSet *dataSet, const QList<int> *list)
{
    if (!punkts || !dataSet)
        return nullptr;
    // A given list sets both the choice and the priority: its ids are tried in their own order. An
    // empty list finds nothing, which differs from passing null.
    if (list) {
        for (int id : *list)
            if (TPunktItem *item = punkts->ById(id); item && PunktMatchesDataset(item, dataSet))
                return item;
        return nullptr;
    }
    // Without a list the order in which the rows were loaded decides between several fitting
    // items.
    for (int i = 0; i < punkts->Count(); ++i)
        if (PunktMatchesDataset(punkts->Items(i), dataSet))
            return punkts->Items(i);
    return nullptr;
}

TPunktItem *FindG44PunktForDataset(TPunkts *punkts, TDataSet *dataSet)
{
    if (!punkts || !dataSet)
        return nullptr;
    // The first fitting item in load order wins, as in FindPunktForDataset, but by the looser test
    // of IsG44PunktOf.
    for (int i = 0; i < punkts->Count(); ++i)
        if (IsG44PunktOf(punkts->Items(i), dataSet))
            return punkts->Items(i);
    return nullptr;
}

QList<int> GetPunktCandidates(TDataSet *dataSet, const QList<int> *list)
{
    QList<int> ids;
    TPunkts *punkts = Punkts();
    if (!punkts || !dataSet)
        return ids;
    // Only facts that hold for the whole dataset are tested below, the table and the field names,
    // not the values of a record. The result may thus hold ids that no record fits, but it leaves
    // out none that could. Its order is that of the search, so it can be passed on as the list of
    // a later search.
    bool client = false, memory = false;
    const QString table = outTypesDatasetTable(dataSet, client, memory);
    // An item whose filter names a field the dataset lacks can match only
    // through the NPOZ rules of 270 and 280; the others never match at all.
    const auto candidate = [&](const TPunktItem *item) {
        if (!item || outTypesNeverMatches(item->Id))
            return false;
        // The table is not compared for these two; for 280 the full match does that later.
        if (item->Id == 270 || item->Id == 280)
            return dataSet->FindField(QStringLiteral("NPOZ")) != nullptr;
        if (client && KdtTableToDeclTable(item->BaseTable()) != table)
            return false;
        for (const QString &f : item->Fields)
            if (!dataSet->FindField(f))
                return false;
        return true;
    };
    if (list) {
        for (int id : *list)
            if (candidate(punkts->ById(id)))
                ids.append(id);
        return ids;
    }
    for (int i = 0; i < punkts->Count(); ++i)
        if (candidate(punkts->Items(i)))
            ids.append(punkts->Items(i)->Id);
    return ids;
}

TPunktMatcher::TPunktMatcher(TPunkts *punkts, TDataSet *dataSet, const QList<int> *list)
{
    // Without a list or a dataset there are no entries, and Find() returns null.
    if (!punkts || !dataSet)
        return;
    // The matcher keeps pointers to fields and items, so it may outlive neither the dataset's
    // fields nor the list freed by FreePunkts(). The DTS form and condition 41 are also settled
    // here: after a change of either, a new matcher is needed.
    m_npoz = dataSet->FindField(QStringLiteral("NPOZ"));
    bool client = false, memory = false;
    const QString table = outTypesDatasetTable(dataSet, client, memory);
    auto *query = qobject_cast<TcdsQuery *>(dataSet);
    // The text is prepared once for all items, where PunktMatchesDataset does it again on each
    // call.
    const QString sql = query ? query->SQLText().toUpper().remove(u'"') : QString();
    // the rules of PunktMatchesDataset in its order, those of the record kept
    const auto entryOf = [&](TPunktItem *item, TEntry &entry) {
        const int id = item->Id;
        if (outTypesNeverMatches(id))
            return false;
        if (id == 270) {
            entry.Rule = TRule::Npoz12;
            return m_npoz != nullptr;
        }
        // For 280 the NPOZ rule stands in place of the filter, so its filter fields are not even
        // required to exist.
        if (id != 280)
            for (qsizetype i = 0; i < item->Fields.size(); ++i) {
                TField *f = dataSet->FindField(item->Fields[i]);
                if (!f)
                    return false;
                entry.Filters.push_back({f, item->Values.value(i).trimmed()});
            }
        if (outTypesClosedByDeclaration(item))
            return false;
        const QString base = item->BaseTable();
        if (client && table != KdtTableToDeclTable(base))
            return false;
        if (id == 280) {
            entry.Rule = TRule::NpozNot7C11B;
            return m_npoz != nullptr;
        }
        if (query && !sql.contains(QStringLiteral("FROM ") + base))
            return false;
        if (item->Fields.isEmpty()) {
            entry.Rule = TRule::Always;
            // False only for a memory dataset. A query has both flags false and is accepted, its
            // table having been found in the SQL above.
            return client || !memory;
        }
        entry.Rule = TRule::Filter;
        return true;
    };
    const auto add = [&](TPunktItem *item) {
        if (!item)
            return;
        TEntry entry{item, TRule::Always, {}};
        // An item refused halfway is dropped together with the filters gathered for it so far.
        if (entryOf(item, entry))
            m_entries.push_back(std::move(entry));
    };
    if (list) {
        for (int id : *list)
            add(punkts->ById(id));
        return;
    }
    for (int i = 0; i < punkts->Count(); ++i)
        add(punkts->Items(i));
}

TPunktMatcher::~TPunktMatcher() = default;

TPunktItem *TPunktMatcher::Find() const
{
    QString npoz;
    bool npozRead = false;
    // NPOZ is read at most once per call, however many entries ask for it. Two calls share
    // nothing, since the record may have moved in between.
    const auto readNpoz = [&]() -> const QString & {
        if (!npozRead) {
            npozRead = true;
            // No null test is needed: entries with an NPOZ rule are made only when the field was
            // found.
            npoz = m_npoz->AsString().trimmed().toUpper();
            npoz.replace(QChar(0x0421), QLatin1Char('C'));
        }
        return npoz;
    };
    // The entries keep the order of the list they were built from, so the first hit is the same
    // item a full search would return.
    for (const TEntry &e : m_entries) {
        switch (e.Rule) {
        case TRule::Always:
            return e.Item;
        case TRule::Filter: {
            bool all = true;
            for (const TFilter &f : e.Filters)
                if (QStringView(f.Field->AsString()).trimmed() != f.Value) {
                    all = false;
                    break;
                }
            if (all)
                return e.Item;
            break;
        }
        case TRule::Npoz12:
            if (readNpoz() == u"12")
                return e.Item;
            break;
        case TRule::NpozNot7C11B:
            if (readNpoz() != u"7C" && readNpoz() != u"11B")
                return e.Item;
            break;
        }
    }
    return nullptr;
}

int GetDatasetOutTypeId(TDataSet *dataSet, const QList<int> *list)
{
    const TPunktItem *item = FindPunktForDataset(Punkts(), dataSet, list);
    // -1 stands for "no out type", because 0 is a valid index in the list.
    return item ? item->Id : -1;
}

// --- keys ------------------------------------------------------------------------------------

QString GetOutTypeTableKey(const TPunktItem *item)
{
    if (!item)
        return QString();
    // The filter texts go in as stored, not split or trimmed, so even a changed space in them
    // makes a different key and the settings kept under the old one are no longer found. Passing
    // all three texts in one arg() call keeps a percent sign in one of them from being taken for a
    // placeholder.
    return QStringLiteral("%1(%2/%3)")
        .arg(KdtTableToDeclTable(item->BaseTable()), item->FieldsText, item->ValuesText);
}

QString GetOutTypeKey(int outType, const QString &fieldName)
{
    const TPunkts *punkts = Punkts();
    const TPunktItem *item = punkts ? punkts->ById(outType) : nullptr;
    if (!item)
        return QString();
    // The field name is put in upper case here, as GetPunktPropsPlan does for its keys. An unknown
    // out type gives an empty key, not one with an empty table part.
    return GetOutTypeTableKey(item) + u':' + fieldName.toUpper();
}

QString MakeTovgFieldKey(const QString &name)
{
    return QStringLiteral("TOVG(/):%1").arg(name);
}

QString LetterOfNumber(int number)
{
    if (number < 1 || number > 9)
        return QString();
    // The nine letters follow one another in Unicode from U+0430: 1 gives а, 3 gives U+0432, в.
    // The letter ё lies outside this run.
    return QString(QChar(0x0430 + number - 1)); // а б в г д е ж з и
}

QString DtsGInfoGraphLabel(const QString &value)
{
    QString label = value.toUpper();
    if (!label.isEmpty()) {
        const QChar last = label.back();
        // Matched by position in the alphabet, not by look or sound: the Latin C is at index 2 and
        // becomes the third Cyrillic letter, so "5c" turns into "5В". Only the last character is
        // changed.
        static const char16_t cyrillic[] = {u'А', u'Б', u'В', u'Г', u'Д', u'Е', u'Ж'};
        if (last >= u'A' && last <= u'G')
            label.back() = QChar(cyrillic[last.unicode() - u'A']);
    }
    return label;
}

QString GetPunktTitle(const TPunktItem *item)
{
    if (!item)
        return QString();
    const QString base = item->BaseTable();
    const QStringList &v = item->Values;
    // The values are number, sub-number and letter: 1, 2, 3 give "1.2в-", while 4, 0 give "4-"
    // because a sub-number of 0 is left out.
    if (base.startsWith(u"DECL_USL") && v.size() >= 2) {
        QString title = v[0];
        if (v[1] != u"0")
            title += u'.' + v[1];
        // This is a comparison of texts, which merely keeps out blank and "0". A part that is not
        // a number from 1 to 9 passes it but adds nothing, as LetterOfNumber returns empty text.
        if (v.size() >= 3 && v[2] > u"0")
            title += LetterOfNumber(v[2].toInt());
        return title + u'-';
    }
    if (base.startsWith(u"DTSDINFO") && v.size() >= 2)
        return QStringLiteral("Графа ") + v[1] + u':';
    if (base.startsWith(u"DTSGINFO") && !v.isEmpty())
        return QStringLiteral("Графа ") + DtsGInfoGraphLabel(v[0]) + QStringLiteral(" : ");
    return QString();
}

// --- print properties ------------------------------------------------------------------------

const char *PunktFieldPrefix(const QString &fieldName)
{
    // Null and empty text differ here: null means the field has no fixed prefix and keeps the one
    // found before, while the empty text of IDMIN removes it. The %s marks are handed on as they
    // are; nothing here fills them in.
    static const QHash<QString, const char *> table = {
        {QStringLiteral("G44OKPO"), "*"},
        {QStringLiteral("G446"), " с "},
        {QStringLiteral("G447"), " по "},
        {QStringLiteral("G534"), "-(%s)"},
        {QStringLiteral("G531"), "isMDP| 2-%s| 1-%s| %s"},
        {QStringLiteral("G3322"), "/"},
        {QStringLiteral("G3323"), "/"},
        {QStringLiteral("G4421"), "/"},
        {QStringLiteral("G44DD"), " до "},
        {QStringLiteral("G31_402"), "-"},
        {QStringLiteral("PKKOLVO"), "-"},
        {QStringLiteral("NTRANS1"), "/"},
        {QStringLiteral("NTRANS2"), ";"},
        {QStringLiteral("G4493"), "/"},
        {QStringLiteral("G44VV"), "/"},
        {QStringLiteral("G44INDMARK"), "/"},
        {QStringLiteral("IDMIN"), ""},
        {QStringLiteral("IDMAX"), "-"},
        {QStringLiteral("REGNUM"), "/"},
        {QStringLiteral("REGNUMVID"), "/"},
        {QStringLiteral("REGNUMG32"), "/"},
        {QStringLiteral("G32REF"), "/"},
    };
    return table.value(fieldName.toUpper(), nullptr);
}

QStringList GetPunktFieldOrder(int outType, const QString &tableName)
{
    const auto fixed = [](const char *text) { return QString::fromLatin1(text).split(u';'); };
    // For these out types the order is fixed, and the user's print settings are not consulted.
    switch (outType) {
    case 53:
    case 162:
        return fixed("IND_TEXT;TEXT1");
    case 57:
    case 169:
        return fixed("IND_TEXT;TEXT2;TEXT1");
    case 65:
    case 70:
    case 101:
    case 102:
    case 103:
    case 105:
    case 111:
    case 112:
    case 113:
    case 115:
        return fixed("PKSIGN;PKVID;PKKOLVO;PKINF");
    case 104:
    case 114:
        return fixed("PKINF;PKKOLVO;PKVID");
    default:
        break;
    }
    // The full name is tried first, so that one part of a divided table can have an order of its
    // own; "DTSDINFO|1" falls back to the entry of "DTSDINFO".
    QString order = ListValue(PrintSettings(), KdtTableToDeclTable(tableName));
    if (order.isEmpty() && tableName.contains(u'|'))
        order = ListValue(PrintSettings(), KdtTableToDeclTable(tableName.section(u'|', 0, 0)));
    // An empty result is not an error: GetPunktPropsPlan then takes the fields in the dataset's
    // own order.
    return order.isEmpty() ? QStringList() : order.split(u';', Qt::SkipEmptyParts);
}

void SetPunktFieldOrder(const QString &tableName, const QString &order)
{
    // The name is stored as given, while GetPunktFieldOrder looks under the mapped name, so the
    // caller has to pass the name of the declaration's table.
    SetListValue(PrintSettings(), tableName, order);
}

bool IsG44DocPromised(TDataSet *dataSet, const QString &name)
{
    if (name.compare(u"G442", Qt::CaseInsensitive) != 0)
        return false;
    // A document counts as promised when its number is still blank, a date to supply it by is set,
    // the mark is 3 and the settings fill in G442 automatically. The settings are asked last,
    // after the cheap tests of the record.
    TField *g442 = dataSet->FindField(QStringLiteral("G442"));
    TField *dd = dataSet->FindField(QStringLiteral("G44DD"));
    if (!g442 || !g442->IsNull() || !dd || dd->IsNull() ||
        !outTypesFieldIs(dataSet, "G44INDMARK", QStringLiteral("3")))
        return false;
    int outType = 0, settingsType = 0;
    // The second call relies on settingsType, which holds a usable value only if the first one
    // succeeded; the && keeps that order.
    return GetComponentSettingsType(dataSet, outType, settingsType) &&
           IsFieldAutoFillByName(settingsType, QStringLiteral("G442"));
}

namespace {
// What every field of one record reads of the record itself: read once per
// record instead of once per field.
struct TPunktRecordContext
{
    bool g44 = false;
    // Tells a dataset without G441 from a record where it is blank: some rules for the value apply
    // only if the field exists.
    bool hasG441 = false;
    QString g441;
    QString grDoc;
    // True as soon as the dataset has a goods item or group field, even if its value is blank; the
    // key then ends in a bare colon.
    bool keyed = false;
    QString keySuffix; // ":" and the goods item's (or the group's) number
};

// The fields the record context reads: G441 and GR_DOC of a box-44 out type,
// the goods item's (or the group's) number.
void outTypesContextFields(TDataSet *ds, int outType, TField *&g441, TField *&grDoc, TField *&group)
{
    const bool g44 = IsG44OutType(outType);
    g441 = g44 ? ds->FindField(QStringLiteral("G441")) : nullptr;
    grDoc = g44 ? ds->FindField(QStringLiteral("GR_DOC")) : nullptr;
    // The goods item's number is preferred; the group's number serves only datasets that have no
    // G32.
    group = ds->FindField(QStringLiteral("G32"));
    if (!group)
        group = ds->FindField(QStringLiteral("NGR"));
}

TPunktRecordContext outTypesRecordContext(int outType, const TField *g441, const TField *grDoc,
                                          const TField *group, TPunktKeys *keys = nullptr)
{
    TPunktRecordContext context;
    context.g44 = IsG44OutType(outType);
    if (context.g44) {
        if (g441) {
            context.hasG441 = true;
            context.g441 = g441->AsString().trimmed();
        }
        if (grDoc)
            context.grDoc = grDoc->AsString().trimmed();
    }
    if (group) {
        context.keyed = true;
        // an integer number is compared as one, without its text
        const bool integer = group->DataType() == ftInteger && !group->IsNull();
        const int value = integer ? group->AsInteger() : 0;
        // The kept suffix is reused only if both numbers were read as integers. A null integer
        // field is handled as text, so that it is not mistaken for item 0.
        if (keys && keys->Valid && integer && keys->Integer && keys->IntegerNumber == value) {
            context.keySuffix = keys->Suffix;
            return context;
        }
        const QString number = group->AsString();
        if (keys && keys->Valid && !keys->Integer && keys->Number == number) {
            context.keySuffix = keys->Suffix;
            return context;
        }
        context.keySuffix = QChar(u':') % number;
        if (keys) {
            // a new goods item: the keys of the last one are of no use
            keys->Valid = true;
            keys->Integer = integer;
            keys->IntegerNumber = value;
            keys->Number = number;
            keys->Suffix = context.keySuffix;
            // Each kept key ends in the old number: without clearing, a field would still get
            // "G31:4" after the move to item 5.
            keys->Keys.clear();
        }
    }
    return context;
}

// Two texts joined in one allocation.
QString outTypesJoined(const QString &a, const QString &b)
{
    QString joined;
    joined.reserve(a.size() + b.size());
    joined += a;
    joined += b;
    return joined;
}

// Field names are mostly upper-case ASCII already.
QString outTypesUpperName(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() >= 0x80 || (c >= u'a' && c <= u'z'))
            return name.toUpper();
    return name;
}

// Marks the fields that need a rule of their own while a record is filled. The name is looked up
// once for the plan, so filling compares small numbers instead of texts.
enum TPunktFieldRole : std::uint8_t {
    pfrOther,
    pfrNumRec,
    pfrG40_2,
    pfrG40_21,
    pfrG40_3,
    pfrG4493,
    pfrG32Ref,
    pfrVtt,
    pfrG447,
    pfrG444,
    pfrG44Mdp,
    pfrG44DD,
};

TPunktFieldRole outTypesFieldRole(const QString &name)
{
    // The keys are upper case and the lookup does not convert, so the caller passes a name already
    // in upper case. G4492 shares the role of G447, as do the two G44MDP fields theirs.
    static const QHash<QString, TPunktFieldRole> roles = {
        {QStringLiteral("NUMREC"), pfrNumRec},  {QStringLiteral("G40_2"), pfrG40_2},
        {QStringLiteral("G40_21"), pfrG40_21},  {QStringLiteral("G40_3"), pfrG40_3},
        {QStringLiteral("G4493"), pfrG4493},    {QStringLiteral("G32REF"), pfrG32Ref},
        {QStringLiteral("VTT"), pfrVtt},        {QStringLiteral("G447"), pfrG447},
        {QStringLiteral("G4492"), pfrG447},     {QStringLiteral("G444"), pfrG444},
        {QStringLiteral("G44MDP1"), pfrG44Mdp}, {QStringLiteral("G44MDP2"), pfrG44Mdp},
        {QStringLiteral("G44DD"), pfrG44DD},
    };
    return roles.value(name, pfrOther);
}

} // namespace

// What the field and the out type alone give: the name, the caption and the
// prefix before the rules that read the record.
TPunktFieldPlan MakePunktFieldPlan(TField *field, int outType)
{
    TPunktFieldPlan plan;
    plan.Field = field;
    // A plan without a field stands for a line break; FillPunktProps turns it into an entry with
    // Break set.
    if (!field)
        return plan;
    const QString name = outTypesUpperName(field->FieldName());
    plan.Name = name;
    plan.Role = outTypesFieldRole(name);
    plan.Date = outTypesIsDateField(field);
    plan.Memo = outTypesIsMemoField(field);
    // The prefix rules below run from general to special, and a later one overwrites an earlier
    // one, so their order matters. A date field G447 of box 44 starts with a space, gets " от " as
    // a date and ends with " по " from the prefix table.
    const bool g44 = IsG44OutType(outType);
    // 2. to 4.
    QString prefix = QStringLiteral(" ");
    // Box 44 leaves SetCaption false, so filling does not touch the caption of the entry. For the
    // others only the part of the label before the first bar is used.
    if (!g44) {
        plan.SetCaption = true;
        if ((outType == 53 || outType == 162) && name == u"TEXT1")
            plan.Caption = QStringLiteral("Номер контейнера");
        else if ((outType == 54 || outType == 163) && name == u"TEXT1")
            plan.Caption.clear();
        else
            plan.Caption = field->DisplayLabel().section(u'|', 0, 0);
    }
    // 5. dates and the DTS item fields
    if (plan.Date && (IsDtsOutType(outType) || outType == 45 || g44))
        prefix = QStringLiteral(" от ");
    else if ((outType == 280 || outType == 285 || outType == 295) &&
             (name == u"NPOZ" || name == u"TEXT1" || name == u"KINDCODE"))
        prefix = QStringLiteral("/");
    // 6. the prefix table
    if (const char *fixed = PunktFieldPrefix(name))
        prefix = QString::fromUtf8(fixed);
    // 8. transport
    if (outType == 31 || outType == 32 || outType == 172 || outType == 173) {
        // In the transport out types only these fields remain in a short print; the rest are
        // marked to be skipped there.
        static const QStringList kept = {QStringLiteral("NAMETRANS"), QStringLiteral("MTHTRANS"),
                                         QStringLiteral("NTRANS"),    QStringLiteral("NTRANS1"),
                                         QStringLiteral("NTRANS2"),   QStringLiteral("G21D")};
        plan.SetShortPrintSkip = true;
        plan.ShortPrintSkip = !kept.contains(name);
    }
    // (9. box 44 reads the record.) 10. and 11. are of other out types and
    // read the record only for G40_3
    if ((outType == 104 || outType == 114) && name == u"PKVID") {
        prefix = QStringLiteral("/");
    } else if (outType == 43 || outType == 178) {
        // For the list out types this replaces what the prefix table gave, except for G40_21,
        // which keeps its prefix. The %s of NUMREC is handed on unfilled.
        if (name == u"NUMREC")
            prefix = QStringLiteral("%s/");
        else if (name == u"G40_1")
            prefix.clear();
        else if (name != u"G40_21")
            prefix = QStringLiteral("/");
    } else if (outType == 57 || outType == 169) {
        if (name != u"TEXT1")
            prefix.clear();
    }
    plan.Prefix = prefix;
    return plan;
}

namespace {

// The text of a date field as Text() gives it, taken again from the pass's
// keys while the field keeps its value.
QString outTypesDateText(const TField *field, TPunktKeys *keys)
{
    const auto *date = dynamic_cast<const TDateTimeField *>(field);
    // A field with its own OnGetText is asked every time, since its text may depend on more than
    // the value compared here.
    if (!keys || !date || field->OnGetText)
        return field->Text();
    // The value is a sufficient test for reuse because null dates do not get here; the caller
    // deals with them first.
    const double value = date->AsDateTime();
    for (TPunktKeys::TDateText &d : keys->DateTexts)
        if (d.Field == field) {
            if (d.Value != value) {
                d.Value = value;
                d.Text = field->Text();
            }
            return d.Text;
        }
    keys->DateTexts.push_back({field, value, field->Text()});
    // Returned as a copy, so later growth of the vector does not affect what the caller holds.
    return keys->DateTexts.back().Text;
}

// Fills one entry from the plan and the current record. The entry may be a used one: value,
// prefix, suffix, field name and key are set each time, but the caption and ShortPrintSkip only if
// the plan asks for it, and Break not at all. The order of the steps matters, since the box 44 and
// list rules at the end correct what was set before.
void outTypesFillPunktField(TPunktField &entry, const TPunktFieldPlan &plan, int outType,
                            const TPunktRecordContext &context, TPunktKeys *keys = nullptr)
{
    TField *field = plan.Field;
    TDataSet *ds = field->DataSet();
    const bool g44 = context.g44;
    const bool hasG441 = context.hasG441;
    const QString &g441 = context.g441;
    const bool listOut = outType == 43 || outType == 178;

    // 1. the value
    if (plan.Date && field->IsNull()) {
        // Comes first so that an empty date prints nothing, whatever role the field has.
        entry.Value.clear();
    } else if (listOut && plan.Role == pfrNumRec) {
        // The number printed is the record's place in the dataset, not what the field stores.
        entry.Value = QString::number(ds->RecNo());
    } else if (listOut && plan.Role == pfrG40_2) {
        // Six digits without separators: 5 March 2024 gives "050324".
        entry.Value =
            field->IsNull() ? QString() : field->AsVariant().toDate().toString(QStringLiteral("ddMMyy"));
    } else if (g44 && plan.Role == pfrG4493 && !field->AsString().isEmpty() && hasG441 && g441 != u"10011" &&
               g441 != u"10012") {
        // The code is replaced by its name from the kl44 reference, and if the code is not listed
        // the field's own text is used. For the kinds 10011 and 10012 this branch is skipped and
        // the code itself remains.
        const TRefValue ref = RefLookup(QStringLiteral("kl44"), QStringLiteral("CODE"), field->AsString());
        entry.Value = ref.found() ? ref.text("NAME") : field->Text();
    } else if (g44 && plan.Role == pfrG32Ref && !field->AsString().isEmpty()) {
        // With a G441 field the reference is shown only for the kind 09031; a dataset without that
        // field shows it whenever it is filled.
        entry.Value = hasG441 && g441 != u"09031" ? QString() : field->AsString();
    } else if (plan.Memo) {
        QString text = field->AsString();
        // The pair has to be replaced before the single characters, or each Windows line break
        // would leave two spaces.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(u'\n', u' ');
        text.replace(u'\r', u' ');
        entry.Value = text;
    } else if (plan.Date) {
        entry.Value = outTypesDateText(field, keys);
    } else {
        entry.Value = field->Text();
    }
    // 2. to 6. and 10., 11. but G40_3
    entry.Prefix = plan.Prefix;
    entry.Suffix.clear();
    if (plan.SetCaption)
        entry.Caption = plan.Caption;
    entry.FieldName = field->FieldName();
    // 7. the key
    if (!context.keyed) {
        entry.Key = entry.FieldName;
    } else {
        // Keys are looked up by field pointer. They hold for one goods item only;
        // outTypesRecordContext empties the list when the number changes.
        const auto known = keys ? std::find_if(keys->Keys.cbegin(), keys->Keys.cend(),
                                               [field](const auto &k) { return k.first == field; })
                                : std::vector<std::pair<const TField *, QString>>::const_iterator();
        if (keys && known != keys->Keys.cend()) {
            entry.Key = known->second;
        } else {
            entry.Key = outTypesJoined(entry.FieldName, context.keySuffix);
            if (keys)
                keys->Keys.emplace_back(field, entry.Key);
        }
    }
    // 8. transport
    if (plan.SetShortPrintSkip) {
        entry.ShortPrintSkip = plan.ShortPrintSkip;
        // Replaces the display text set in step 1, which for a logical field need not be a digit.
        if (plan.Role == pfrVtt)
            entry.Value = field->AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    }
    // 9. box 44
    if (g44 && plan.Role != pfrOther) {
        const QString &grDoc = context.grDoc;
        // Depends on the kind of document, so the plan could not settle it: 08012, for instance,
        // takes a plain space in place of the " по " from the prefix table.
        if (plan.Role == pfrG447 && !field->IsNull()) {
            if (g441 == u"08012" || g441 == u"10011" || g441 == u"10012")
                entry.Prefix = QStringLiteral(" ");
            else if (g441 == u"10013" || g441 == u"10015")
                entry.Prefix = QStringLiteral(" по ");
        }
        // The reference is put in front of the value found in step 1: reference 2 and value 15
        // give "2/15". A blank reference leaves the value alone.
        if (plan.Role == pfrG444 && grDoc == u"07") {
            const QString ref = outTypesFieldText(ds, "G32REF");
            if (!ref.isEmpty())
                entry.Value = QStringLiteral("%1/%2").arg(ref, entry.Value);
        }
        if (plan.Role == pfrG44Mdp && !field->IsNull() && grDoc == u"01")
            entry.Prefix = QStringLiteral("/");
        // The test is on the stored code, not on entry.Value, which may already hold the name from
        // the reference.
        if (plan.Role == pfrG4493 && field->AsString() == u"50")
            entry.Prefix = QStringLiteral(" ");
        // The kind of group 06 takes precedence; the promise, which also needs the settings, is
        // checked only for the other groups.
        if (plan.Role == pfrG44DD && !field->IsNull()) {
            if (grDoc == u"06")
                entry.Prefix = QStringLiteral(" ОРИГИНАЛ ОБЯЗУЮСЬ ПРЕДСТАВИТЬ ДО ");
            else if (IsG44DocPromised(ds, QStringLiteral("G442")))
                entry.Prefix = QStringLiteral(" Обязуюсь предоставить до ");
        }
    }
    // 11. G40_3 and G40_21 of the list out types
    if (listOut && plan.Role == pfrG40_21) {
        // Its text is printed as part of the prefix of G40_3 below; leaving it here too would
        // print it twice.
        entry.Value.clear();
    } else if (listOut && plan.Role == pfrG40_3) {
        TField *g4021 = ds->FindField(QStringLiteral("G40_21"));
        // With G40_21 equal to 12 the prefix is "/12", and without it a plain slash.
        entry.Prefix =
            g4021 && !g4021->IsNull() ? QStringLiteral("/%1").arg(g4021->AsString()) : QStringLiteral("/");
    }
}
} // namespace

void FillPunktField(TPunktField &entry, TField *field, int outType)
{
    // The single-field form: plan and record context are worked out anew on each call and nothing
    // is reused. The field must not be null and has to belong to a dataset. For whole records the
    // plan functions below are the cheaper way.
    TField *g441 = nullptr, *grDoc = nullptr, *group = nullptr;
    outTypesContextFields(field->DataSet(), outType, g441, grDoc, group);
    outTypesFillPunktField(entry, MakePunktFieldPlan(field, outType), outType,
                           outTypesRecordContext(outType, g441, grDoc, group));
}

TPunktPropsPlan GetPunktPropsPlan(const QString &tableName, TDataSet *dataSet, int declType, int outType)
{
    // The plan depends on the dataset's fields, their visibility and the settings, not on the
    // current record, so one plan serves all records. It holds field pointers and has to be made
    // again when the fields or settings change.
    TPunktPropsPlan plan;
    plan.OutType = outType;
    if (!dataSet)
        return plan;
    outTypesContextFields(dataSet, outType, plan.G441, plan.GrDoc, plan.Group);
    const int settingsType = GetFieldSettingsType(declType, outType);
    const TPunkts *punkts = Punkts();
    const TPunktItem *item = punkts ? punkts->ById(outType) : nullptr;
    const QString tableKey = GetOutTypeTableKey(item);
    const auto fieldKey = [&](const QString &name) { return tableKey + u':' + name.toUpper(); };
    QSet<TField *> handled;
    for (const QString &name : GetPunktFieldOrder(outType, tableName)) {
        // A lone slash in the order asks for a line break at that place.
        if (name.trimmed() == u"/") {
            plan.Fields.push_back(MakePunktFieldPlan(nullptr, outType));
            continue;
        }
        TField *f = dataSet->FindField(name.trimmed());
        if (!f)
            continue;
        // Marked before the print test: a field named in the order but switched off must not come
        // back through the loop over the remaining fields.
        handled.insert(f);
        if (f->Visible() && IsFieldPrinted(settingsType, fieldKey(f->FieldName())))
            plan.Fields.push_back(MakePunktFieldPlan(f, outType));
    }
    // These are left out only when the loop below comes upon them; a field from this list that the
    // order names explicitly is still printed.
    static const QStringList skipped = {
        QStringLiteral("ND"),  QStringLiteral("G32"),  QStringLiteral("UNIQ"), QStringLiteral("NGR"),
        QStringLiteral("NPP"), QStringLiteral("GU01"), QStringLiteral("GU02"), QStringLiteral("GUNPP")};
    const bool g44 = IsG44OutType(outType);
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields(i);
        const QString upper = f->FieldName().toUpper();
        if (handled.contains(f) || skipped.contains(upper) || !f->Visible())
            continue;
        const QString key = fieldKey(upper);
        // Fields not named in the order must be editable as well as printed, a stricter test than
        // above. GR_DOC of box 44 goes in regardless of the settings.
        if ((g44 && upper == u"GR_DOC") ||
            (IsFieldPrinted(settingsType, key) && IsFieldEditable(settingsType, key)))
            plan.Fields.push_back(MakePunktFieldPlan(f, outType));
    }
    return plan;
}

TPunktProps FillPunktProps(const TPunktPropsPlan &plan, TPunktKeys *keys)
{
    TPunktProps props;
    props.reserve(qsizetype(plan.Fields.size()));
    std::optional<TPunktRecordContext> context;
    for (const TPunktFieldPlan &p : plan.Fields) {
        TPunktField &entry = props.emplace_back();
        if (p.Field) {
            // The record is read when the first real field needs it, so a plan of nothing but
            // breaks reads nothing. The context is local, because it is valid for the current
            // record only.
            if (!context)
                context = outTypesRecordContext(plan.OutType, plan.G441, plan.GrDoc, plan.Group, keys);
            outTypesFillPunktField(entry, p, plan.OutType, *context, keys);
        } else
            entry.Break = true;
    }
    return props;
}

void FillPunktEntries(const TPunktPropsPlan &plan, TPunktKeys *keys,
                      const std::function<TPunktField &()> &next)
{
    std::optional<TPunktRecordContext> context;
    for (const TPunktFieldPlan &p : plan.Fields) {
        // Breaks are skipped before next() is called, so the caller provides exactly one entry for
        // each real field. The reference it returns has to stay valid until that entry is filled.
        if (!p.Field)
            continue;
        if (!context)
            context = outTypesRecordContext(plan.OutType, plan.G441, plan.GrDoc, plan.Group, keys);
        outTypesFillPunktField(next(), p, plan.OutType, *context, keys);
    }
}

TPunktProps GetPunktProps(const QString &tableName, TDataSet *dataSet, int declType, int outType)
{
    return FillPunktProps(GetPunktPropsPlan(tableName, dataSet, declType, outType));
}

// --- point properties per declaration type ---------------------------------------------------

namespace {

TcdsTable *outTypesProps()
{
    if (!dm_out)
        return nullptr;
    // Opened on first use and left open, so later reads and writes share one table and its cursor.
    if (!dm_out->OutProps->Active())
        dm_out->OutProps->Open();
    return dm_out->OutProps;
}

bool outTypesFindProps(TcdsTable *t, int declType, int outType)
{
    // Moves the cursor of the shared table as a side effect; the callers read or edit the row it
    // lands on.
    return t->Locate(QStringLiteral("TYPE;ID"), QVariantList{declType, outType});
}

} // namespace

int GetOutProps(int declType, int outType)
{
    TcdsTable *t = outTypesProps();
    // A pair without a row has the default 1, meaning only bit 0 is set and the out type is shown.
    if (!t || !outTypesFindProps(t, declType, outType))
        return 1;
    TField *props = t->FieldByName(QStringLiteral("Props"));
    // Only the low eight bits are handed out: a stored 259 is returned as 3.
    return props->IsNull() ? 1 : (props->AsInteger() & 0xFF);
}

bool GetOutPropBit(int declType, int outType, int bit)
{
    TcdsTable *t = outTypesProps();
    // Without a stored value each bit counts as set, unlike GetOutProps, whose default has bit 0
    // only.
    if (!t || !outTypesFindProps(t, declType, outType))
        return true;
    TField *props = t->FieldByName(QStringLiteral("Props"));
    if (props->IsNull())
        return true;
    // Bits are counted from 0: for a stored 5, bits 0 and 2 are set and bit 1 is not.
    return (props->AsInteger() >> bit) & 1;
}

void SetOutProps(int declType, int outType, int props)
{
    TcdsTable *t = outTypesProps();
    // Reading can fall back to defaults, but a setting that cannot be stored must not be lost
    // silently.
    if (!t)
        throw EZRNError(QStringLiteral("Настройки пунктов документов недоступны"));
    // An existing row is changed in place, which keeps one row for each pair of type and out type;
    // the key fields are written only for a new one.
    if (outTypesFindProps(t, declType, outType)) {
        t->Edit();
    } else {
        t->Append();
        t->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(declType);
        t->FieldByName(QStringLiteral("ID"))->SetAsInteger(outType);
    }
    t->FieldByName(QStringLiteral("Props"))->SetAsInteger(props);
    t->Post();
}

QSet<int> GetHiddenOutTypes(int declType)
{
    QSet<int> hidden;
    TcdsTable *t = outTypesProps();
    if (!t)
        return hidden;
    // The scan below moves the shared cursor, so the current record is remembered and found again
    // afterwards.
    const QVariant position = t->IsEmpty() ? QVariant() : t->GetKeyValues();
    TField *type = t->FieldByName(QStringLiteral("TYPE"));
    TField *id = t->FieldByName(QStringLiteral("ID"));
    TField *props = t->FieldByName(QStringLiteral("Props"));
    // Hidden means a stored value with bit 0 clear: 6 hides, 7 does not. Pairs without a row or
    // with a null value stay visible, in line with GetOutPropBit. Ids outside 0 to 255 are
    // ignored.
    for (t->First(); !t->Eof(); t->Next())
        if (type->AsInteger() == declType && id->AsInteger() >= 0 && id->AsInteger() <= 255 &&
            !props->IsNull() && (props->AsInteger() & 1) == 0)
            hidden.insert(id->AsInteger());
    if (position.isValid())
        t->LocateKey(position);
    return hidden;
}

QStringList GetHiddenBox44DocKinds(int declType)
{
    QStringList kinds;
    const QSet<int> hidden = GetHiddenOutTypes(declType);
    // With nothing hidden the out-type list is not needed, and loading it is avoided.
    TPunkts *punkts = hidden.isEmpty() ? nullptr : Punkts();
    if (!punkts)
        return kinds;
    for (int id : hidden)
        if (const TPunktItem *item = punkts->ById(id);
            item && IsG44OutType(id) && !item->ValuesText.trimmed().isEmpty())
            kinds.append(item->ValuesText.trimmed());
    // A QSet has no fixed order, so sorting is what makes the result the same from call to call.
    kinds.sort();
    return kinds;
}

bool IsOutTypeOffered(int declType, int outType, const QString &code)
{
    // The stored setting is asked first: an out type the user has hidden is not offered, whatever
    // the code and the conditions say.
    if (!GetOutPropBit(declType, outType, 0))
        return false;
    // The first two characters of the code form the group. A blank group, "00" or the switched-off
    // highlighting setting means there is nothing to narrow down by.
    const QString group = code.left(2).trimmed();
    if (group.isEmpty() || group == u"00" || !CfgAutoHighlightFields())
        return true;
    const auto among = [outType](std::initializer_list<int> ids) {
        return std::find(ids.begin(), ids.end(), outType) != ids.end();
    };
    // The conditions are tried in this order and the first that holds decides alone: when 29 and 1
    // both hold, only the list under 29 applies. Condition 28 ends the search with everything
    // offered.
    if (DeclTypeHasCond(29))
        return !among({31, 32, 172, 173});
    if (DeclTypeHasCond(30))
        return !among({33, 174});
    if (DeclTypeHasCond(28))
        return true;
    if (DeclTypeHasCond(1))
        return !among({32, 33, 173, 174});
    if (DeclTypeHasCond(2))
        return !among({33, 174});
    return true;
}

// --- tree nodes ------------------------------------------------------------------------------

TNodeData::TNodeData(int kind, quint8 flag, const QString &values, const QString &fields,
                     const QString &table, QObject *parent)
    : QObject(parent), Flag(flag), FieldsText(fields), Kind(kind), TableName(table), ValuesText(values)
{
    // Unlike outTypesSplit this neither trims the parts nor limits their number, so spaces around
    // a separator remain in the lists.
    FieldList = fields.isEmpty() ? QStringList() : fields.split(u';');
    ValueList = values.isEmpty() ? QStringList() : values.split(u';');
}

QString MakeNodeTableKey(const TNodeData *node)
{
    // Same form as GetOutTypeTableKey, but the table name goes in whole, without cutting it at a
    // bar.
    return QStringLiteral("%1(%2/%3)")
        .arg(KdtTableToDeclTable(node->TableName), node->FieldsText, node->ValuesText);
}

QString TNodeData::MakeFieldKey(const QString &name) const
{
    return QStringLiteral("%1:%2").arg(MakeNodeTableKey(this), name);
}

int TNodeData::GetSettingsType(int declType) const
{
    return GetFieldSettingsType(declType, Kind);
}

bool TNodeData::IsOffered(int declType, const QString &code) const
{
    // The leading "00" becomes the group IsOutTypeOffered looks at, so the conditions are passed
    // over and only the stored bit 0 decides.
    return IsOutTypeOffered(declType, Kind, QStringLiteral("00") + code);
}

bool TNodeData::IsFieldEditable(int declType, const QString &name) const
{
    // The leading :: is needed: without it the name would resolve to this method instead of the
    // free function.
    return ::IsFieldEditable(GetSettingsType(declType), MakeFieldKey(name));
}

TNodeData::TFilterSql TNodeData::GetFilterSql(const TDataSet *table) const
{
    TFilterSql sql;
    QStringList conditions;
    // Fields without a value, or values without a field, are left out of the condition.
    const qsizetype n = std::min(FieldList.size(), ValueList.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString field = FieldList[i].trimmed();
        TField *f = table ? table->FindField(field) : nullptr;
        // The name becomes part of the SQL text, so only letters, digits and underscores are let
        // through. The values travel as parameters and need no such test.
        const bool plainName = !field.isEmpty() && std::all_of(field.begin(), field.end(), [](QChar c) {
            return c.isLetterOrNumber() || c == u'_';
        });
        if ((table && !f) || !plainName) {
            LogError(
                QStringLiteral("Пункт %1: поле фильтра \"%2\" не найдено в таблице").arg(Kind).arg(field), 0);
            continue;
        }
        // Numbered by position in the filter, so a skipped field leaves a gap, F0 and then F2.
        // Names and values are appended together and stay parallel.
        const QString param = QStringLiteral("F%1").arg(i);
        conditions.append(QStringLiteral("%1 = :%2").arg(f ? f->FieldName() : field, param));
        sql.ParamNames.append(param);
        sql.ParamValues.append(ValueList[i]);
    }
    // Two filters give for example "G441 = :F0 AND GR_DOC = :F1". The text is empty if the node
    // has no usable filter, so the caller must not put a bare WHERE before it.
    sql.Condition = conditions.join(QStringLiteral(" AND "));
    return sql;
}

bool NodeMatchesRecord(const QList<TNodeData *> &, const TNodeData *node, TDataSet *dataSet)
{
    if (!node || !dataSet)
        return false;
    // A node without filter fields matches any record. The texts are compared exactly, without the
    // trimming MatchPunktFilter does.
    for (qsizetype i = 0; i < node->FieldList.size(); ++i) {
        TField *f = dataSet->FindField(node->FieldList[i]);
        if (!f || f->AsString() != node->ValueList.value(i))
            return false;
    }
    return true;
}

bool FindNodeKindForRecord(const QList<TNodeData *> &list, TDataSet *dataSet, int &kind)
{
    // Searched from the end, so a later node wins over an earlier one, and a node without a filter
    // works as a fallback if it stands at the front. Without a match kind is left unchanged.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (NodeMatchesRecord(list, list[i], dataSet)) {
            kind = list[i]->Kind;
            return true;
        }
    return false;
}

TNodeData *GetNodeDataAt(TZRNButtonSet *set, int index)
{
    if (!set || index < 0 || index >= set->Items()->Count())
        return nullptr;
    // The cast yields null for an item that carries no data or an object of another class, so
    // callers handle that like a missing item.
    return qobject_cast<TNodeData *>(set->Items()->Items(index)->Data());
}

TNodeData *GetSelectedNodeData(TZRNButtonSet *set)
{
    // With nothing selected a negative index is refused by the range test in GetNodeDataAt.
    return set ? GetNodeDataAt(set, set->ItemIndex()) : nullptr;
}

bool TryGetSelectedNodeData(TZRNButtonSet *set, TNodeData *&node)
{
    node = GetSelectedNodeData(set);
    return node != nullptr;
}

int GetSelectedNodeKind(TZRNButtonSet *set)
{
    const TNodeData *node = GetSelectedNodeData(set);
    // 0 stands for "nothing selected" here; where a node could itself have kind 0,
    // TryGetSelectedNodeKind tells the two apart.
    return node ? node->Kind : 0;
}

bool TryGetSelectedNodeKind(TZRNButtonSet *set, int &kind)
{
    const TNodeData *node = GetSelectedNodeData(set);
    if (!node)
        return false;
    kind = node->Kind;
    return true;
}
