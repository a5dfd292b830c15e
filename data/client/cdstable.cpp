// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"

#include "data/client/zrnalias.h"
#include "data/intf/zrn_fields.h"
#include "framework/util/strutils.h"
#include "platform/com/guid.h"
#include "platform/db/datapacket.h"
#include "platform/db/datasource.h"
#include "platform/db/safecall.h"
#include "platform/modulekit/zrn_tlb.h"

#include <exception>
#include <utility>

// Extends the client dataset with provider binding, key handling and applying of changes to the
// server. Post runs ApplyStep, which sends the change at once unless updates are cached or a batch
// is open. Opening restores the design index, opens linked tables and finds the auto-increment and
// GUID fields; closing clears what depended on the open rows. SetIndexes derives m_keyFields from
// the first index line, and key defaults, refresh and position keeping all rely on it. The lookups
// change index through SaveIndex and RestoreIndex, so the former order comes back.
bool GlobalCopying = false;

QStringList SplitKeyFieldNames(const QString &text)
{
    QStringList out;
    // Without quotes a name is a run of characters between separators: it is
    // taken whole (every table made at the start splits its key).
    if (!text.contains(u'"')) {
        qsizetype start = -1;
        // Runs one step past the end so that the last name is closed like the others: "ND;G32"
        // gives ND and G32. The length test stands first in the condition and guards text[i].
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool separator = i == text.size() || text[i] == u';' || text[i].unicode() <= u' ';
            if (!separator && start < 0)
                start = i;
            else if (separator && start >= 0) {
                out.append(text.sliced(start, i - start));
                start = -1;
            }
        }
        return out;
    }
    QString cur;
    // `any` tells an empty quoted name from no name at all: `""` adds an empty entry, `;;` adds
    // none.
    bool quoted = false, any = false;
    auto flush = [&] {
        if (any)
            out.append(cur);
        cur.clear();
        any = false;
    };
    // Inside quotes, blanks and semicolons belong to the name, so `"A B";ND` gives "A B" and ND.
    for (QChar c : text) {
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else
                cur += c;
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u';' || c.unicode() <= u' ') {
            flush();
        } else {
            cur += c;
            any = true;
        }
    }
    flush();
    return out;
}

// --- the table's interfaces -------------------------------------------------

class TcdsTable::TIntf final
    : public TComponentInterfaces<IZRNDataset, IZRNTableMaintenance, IZRNTableUpdateType, IZRNTableType,
                                  IZRNDescribedDataSet>
{
public:
    explicit TIntf(TcdsTable *table) : m_table(table) {}

    TDataSet *DescribedDataSet() override { return m_table; }

    QString GetFullName() override { return m_table->Fullname; }
    HRESULT SetFullName(const QString &name) override
    {
        m_table->Fullname = name;
        return S_OK;
    }
    QString GetTableName() override { return m_table->TableName; }
    HRESULT SetTableName(const QString &name) override
    {
        m_table->TableName = name;
        return S_OK;
    }
    int GetFieldCount() override { return m_table->FieldCount(); }
    HRESULT GetField(int index, IZRNField **field) override
    {
        if (!field)
            return E_POINTER;
        *field = nullptr;
        if (index < 0 || index >= m_table->FieldCount())
            return E_INVALIDARG;
        // The auto-increment class is tested first because the general wrapper would take any
        // field. Detach passes the reference on to the caller.
        TField *f = m_table->Fields(index);
        if (dynamic_cast<TZRNAutoincField *>(f))
            *field = MakeCom<TZRNAutoIncrementField>(f).Detach();
        else
            *field = MakeCom<TZRNField>(f).Detach();
        return S_OK;
    }
    int GetIndexCount() override { return static_cast<int>(m_table->m_indexes.size()); }
    HRESULT GetIndex(int index, IZRNIndex **result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (index < 0 || index >= m_table->m_indexes.size())
            return E_INVALIDARG;
        QString fields;
        const int options = IndexLineOptions(m_table->m_indexes[index], index, m_table->NoPrimary, &fields);
        *result = MakeCom<TZRNIndex>(MakeIndexName(index, fields), options, fields).Detach();
        return S_OK;
    }
    QString GetProviderName() override { return m_table->ProviderName(); }
    HRESULT SetProviderName(const QString &name) override
    {
        return SafeCall([&] {
            m_table->SetProviderName(name);
            return S_OK;
        });
    }
    int GetUpdateType() override { return int(m_table->UpdateType); }
    HRESULT SetUpdateType(int value) override
    {
        m_table->UpdateType = static_cast<TUpdateMethod>(value);
        return S_OK;
    }
    int GetTableType() override { return -1; }

    // These maintenance calls are refused on a client table; RefreshData, BeforeDataUpdate and
    // CheckValues below do work on it.
    HRESULT UpdateStructure(bool *) override { return E_FAIL; }
    HRESULT UpdateData(int, const QString &, bool *) override { return E_FAIL; }
    HRESULT Reindex() override { return E_FAIL; }
    HRESULT RefreshData() override
    {
        return SafeCall([&] {
            if (m_table->Active())
                m_table->Refresh();
            return S_OK;
        });
    }
    HRESULT BeforeDataUpdate() override
    {
        return SafeCall([&] {
            if (m_table->BeforeDataUpdate)
                m_table->BeforeDataUpdate(m_table);
            return S_OK;
        });
    }
    // The message is cleared but not filled; a refusal comes as an exception from OnValCheck.
    HRESULT CheckValues(QString *message) override
    {
        return SafeCall([&] {
            if (message)
                message->clear();
            if (m_table->OnValCheck)
                m_table->OnValCheck(m_table);
            return S_OK;
        });
    }
    HRESULT CheckBusy(QString *message) override
    {
        if (message)
            message->clear();
        return E_FAIL;
    }
    HRESULT Pack(QString *message) override
    {
        if (message)
            message->clear();
        return E_FAIL;
    }

private:
    // Not owned: the table holds this object in m_intf and outlives it.
    TcdsTable *m_table;
};

// --- construction and binding ------------------------------------------------

TcdsTable::TcdsTable(QObject *owner) : TClientDataSet(owner), m_intf(std::make_unique<TIntf>(this))
{
    // The default handler turns key violations into EKeyViolation; code that assigns its own
    // OnPostError loses that.
    OnPostError = [this](TDataSet *, EDatabaseError &e, TDataAction &action) { HandlePostError(e, action); };
    // A change the server refuses leaves as an exception with the table name in front, rather than
    // through the reconcile action.
    OnReconcileError = [this](TClientDataSet *, EReconcileError &e, TUpdateKind, TReconcileAction &) {
        throw EApplyError(TableName + u' ' + e.message());
    };
}

TcdsTable::~TcdsTable()
{
    try {
        Close();
    } catch (const std::exception &) {
        // Going away: nothing can be reported any more.
    }
    // Comes after Close, so the table is shut before its private server is detached.
    FreeOwnAlias();
    // The other table is reread if this one has applied changes, counted since the last
    // BeginBatchPost, and if it is still open.
    if (RefreshOnFree && m_appliedCount > 0 && RefreshOnFree->Active()) {
        try {
            RefreshOnFree->Refresh();
        } catch (const std::exception &) {
        }
    }
}

IUnknown *TcdsTable::Unknown()
{
    // The object implements several COM interfaces, so the cast names the one whose IUnknown
    // stands for it.
    return static_cast<IZRNDataset *>(m_intf.get());
}

IZRNDataset *TcdsTable::DatasetIntf()
{
    return m_intf.get();
}

void TcdsTable::FreeOwnAlias()
{
    if (!m_ownAlias)
        return;
    // Detached before the alias is destroyed, or the table would keep a pointer to a dead server.
    if (RemoteServer() == m_ownAlias.get())
        SetRemoteServer(nullptr);
    if (m_ownAlias->Connected())
        m_ownAlias->Close();
    m_ownAlias.reset();
}

void TcdsTable::BindToProvider(IZRNTableinfo *provider, TZRNAlias *connection, IZRNServer2 *database)
{
    // Drops the private alias of an earlier binding before a new server is set.
    FreeOwnAlias();
    if (connection) {
        // An alias of another server would not know the provider, so the mismatch raises before
        // that alias is attached.
        if (connection->ServerGUID() != provider->GetServerId())
            throw EWrongServerGUID();
        SetRemoteServer(connection);
    } else {
        if (!database)
            throw EZRNError(QStringLiteral("Не задана база данных!"));
        // Kept in m_ownAlias, so the destructor or the next binding closes it. The database and
        // the server GUID are set before the alias is opened.
        m_ownAlias = std::make_unique<TZRNAlias>();
        SetRemoteServer(m_ownAlias.get());
        m_ownAlias->SetDatabase(database);
        m_ownAlias->LoadFromFile = true;
        m_ownAlias->SetServerGUID(provider->GetServerId());
        m_ownAlias->Open();
    }
    SetProviderName(provider->GetProviderName());
    TableName = provider->GetTableName();
    m_providerInfo = provider;
}

std::unique_ptr<TcdsTable> TcdsTable::CreateOnProvider(IZRNTableinfo *provider, IZRNDataset *model,
                                                       IZRNServer2 *database, TZRNAlias *connection)
{
    auto table = std::make_unique<TcdsTable>();
    table->BindToProvider(provider, connection, database);
    // The model supplies fields and index lines to a table that has no fields of its own.
    if (table->FieldCount() == 0 && model) {
        QStringList indexes;
        BuildFieldsFromTableInfo(table.get(), &indexes, model, false, nullptr, true, false);
        table->SetIndexes(indexes);
    }
    return table;
}

ComPtr<IDBManager2> TcdsTable::GetDBManager() const
{
    if (auto *alias = qobject_cast<TZRNAlias *>(RemoteServer()))
        return alias->DBManager();
    return nullptr;
}

void TcdsTable::SetCachedUpdates(bool on)
{
    m_cachedUpdates = on;
    // Turning caching on makes the table writable; turning it off does not bring read-only back.
    if (on)
        SetReadOnly(false);
}

void TcdsTable::SetIndexes(const QStringList &lines)
{
    m_indexes = lines;
    m_keyFields.clear();
    // A stamp that differs from the current one makes KeyFieldList rebuild. Without it, the fields
    // of the old key would be served until the field set changed.
    m_keyFieldsStamp = ~quint64(0);
    if (!lines.isEmpty()) {
        QString fields;
        // The first line is the key: with "/uND;G32" the switch is cut off and the key is ND and
        // G32.
        IndexLineOptions(lines.first(), 0, NoPrimary, &fields);
        m_keyFields = SplitKeyFieldNames(fields);
    }
}

// --- index lines -------------------------------------------------------------

int TcdsTable::IndexLineOptions(const QString &line, int position, bool noPrimary, QString *fields)
{
    // The line at position 0 is the primary key unless noPrimary is set; others start as
    // case-insensitive. "/dND;G32" at position 1 gives case-insensitive plus descending, with
    // fields "ND;G32".
    int options = position == 0 && !noPrimary ? (ixPrimary | ixUnique) : ixCaseInsensitive;
    qsizetype i = 0;
    // Two characters must be left, so a lone slash ends the loop. An unknown switch also ends it
    // and stays in the field text.
    while (i + 1 < line.size() && line[i] == u'/') {
        const QChar sw = line[i + 1].toLower();
        if (sw == u'd')
            options |= ixDescending;
        else if (sw == u'u')
            options |= ixUnique;
        else if (sw == u'c')
            options &= ~int(ixCaseInsensitive);
        else if (sw == u't')
            options |= 64;
        else
            break;
        i += 2;
    }
    if (fields)
        *fields = line.mid(i);
    return options;
}

QString TcdsTable::MakeIndexName(int number, const QString &fields)
{
    // An index over a single field is named after that field; several fields get a numbered name.
    if (!fields.contains(u';'))
        return fields.trimmed();
    // asked for each index of every table the start publishes and checks:
    // QString::arg would read its pattern at each call
    return QStringLiteral("sIndex_") + QString::number(int(static_cast<qint8>(number)));
}

// Records whether the order was given by field names or by index name, so that RestoreIndex can
// set it the same way.
TIndexData TcdsTable::SaveIndex() const
{
    if (!IndexFieldNames().isEmpty())
        return MakeIndexData(false, IndexFieldNames());
    return MakeIndexData(true, IndexName());
}

void TcdsTable::RestoreIndex(const TIndexData &data)
{
    if (data.isIndexName) {
        SetIndexName(data.text);
        return;
    }
    if (IndexFieldNames() == data.text)
        return;
    // A range is bound to the index it was set on, so it is dropped before the index changes.
    if (Active())
        CancelRange();
    // An existing index over the same field list is reused, ignoring case; a further one is added
    // only when none matches.
    for (const TIndexDef &d : IndexDefs().Items())
        if (d.fields.compare(data.text, Qt::CaseInsensitive) == 0) {
            SetIndexName(d.name);
            return;
        }
    const QString name = MakeIndexName(IndexDefs().Count(), data.text);
    AddIndex(name, data.text, ixCaseInsensitive);
    SetIndexName(name);
}

void TcdsTable::SetTableIndexFields(const QString &fields)
{
    RestoreIndex(MakeIndexData(false, fields));
}

QString TcdsTable::FindIndexStartingWith(const QString &fields) const
{
    // Compares plain text from the start of the line, with case and switches included, and answers
    // the whole line. Without a match the caller gets its own text back.
    for (const QString &line : m_indexes)
        if (line.startsWith(fields))
            return line;
    return fields;
}

QString TcdsTable::JoinIndexFieldNames() const
{
    QStringList names;
    for (int i = 0; i < IndexFieldCount(); ++i)
        names << IndexFields(i)->FieldName();
    return names.join(u';');
}

// --- posting and applying ------------------------------------------------------

void TcdsTable::HandlePostError(EDatabaseError &error, TDataAction &action)
{
    action = TDataAction::Abort;
    // Engine errors are judged by their code. Other errors carry no code here, so the message text
    // decides.
    const auto *engine = dynamic_cast<const EDBClient *>(&error);
    const bool duplicate = engine ? engine->ErrorCode() == DBERR_KEYVIOL
                                  : error.message().toUpper().contains(QStringLiteral("KEY VIOLATION"));
    if (duplicate)
        throw EKeyViolation(this, QStringLiteral("Дублирование записей.\r\n") +
                                      QStringLiteral("Таблица \"%1\"").arg(TableName));
    // Any other refusal reaches the caller (and the user); the record stays in edit.
    action = TDataAction::Fail;
}

void TcdsTable::Post()
{
    // The order matters: the record must be in the change log before ApplyStep sends it, the hooks
    // see a row already applied, and the refresh that may move the cursor comes last. If applying
    // throws, neither hooks nor refresh run.
    TClientDataSet::Post();
    ApplyStep();
    FireAfterPostHooks();
    RefreshIfPending();
}

void TcdsTable::ApplyStep()
{
    if (m_batchMode) {
        // In a batch on BDE the pending changes go out whenever their count reaches a multiple of
        // 200; with other drivers they wait for EndBatchPost.
        const int n = ChangeCount();
        if (m_driverType == u"BDE" && n > 0 && n % 200 == 0)
            ApplyChanges(-1);
    } else if (!m_cachedUpdates) {
        ApplyChanges(-1);
    }
}

void TcdsTable::ApplyChanges(int errorLimit)
{
    if (m_cachedUpdates || !HasAppServer())
        return;
    // Counted before ApplyUpdates, since applied changes leave the log. If applying throws,
    // m_appliedCount stays as it was.
    const int n = ChangeCount();
    if (n > 0) {
        ApplyUpdates(errorLimit);
        m_appliedCount += n;
    }
}

void TcdsTable::BeginBatchPost()
{
    // Shared by all tables, so each batch gets its own number.
    static quint64 s_cdsBatches = 0;
    m_batchNumber = ++s_cdsBatches;
    m_batchMode = true;
    m_appliedCount = 0;
}

int TcdsTable::EndBatchPost()
{
    try {
        // A record still being edited is posted while batch mode is on, so it joins the remaining
        // changes instead of being sent alone.
        if (IsEditState(State()))
            Post();
    } catch (...) {
        m_batchMode = false; // the batch ends also when its last post fails
        throw;
    }
    m_batchMode = false;
    // Batch mode is off by now, and this sends what is left. The answer includes the earlier
    // portions: 450 rows on BDE go as 200, 200 and 50 and return 450.
    ApplyChanges(-1);
    return m_appliedCount;
}

void TcdsTable::CancelBatchPost()
{
    // Outside a batch nothing is cancelled, so pending cached changes survive a stray call.
    if (!m_batchMode)
        return;
    m_batchMode = false;
    if (IsEditState(State()))
        Cancel();
    // Drops changes still in the log; portions a BDE batch has already applied stay on the server.
    CancelUpdates();
}

void TcdsTable::FireAfterPostHooks()
{
    if (AfterPostHook)
        AfterPostHook(this);
    if (AfterPostHook2)
        AfterPostHook2(this);
}

void TcdsTable::RefreshIfPending()
{
    // The row was inserted with a temporary key, and the refresh fetches the stored one. The flag
    // is cleared first, so a failing refresh is not repeated at the next post. Position is not
    // restored, because the temporary key would not be found.
    if (m_autoIncField && m_refreshPending) {
        m_refreshPending = false;
        RefreshTable(false);
    }
}

void TcdsTable::RefreshTable(bool restorePosition)
{
    // DoAfterRefresh reads this property, so it is switched for one refresh and put back on either
    // way out.
    const bool saved = RestorePositionOnRefresh;
    RestorePositionOnRefresh = restorePosition;
    try {
        Refresh();
    } catch (...) {
        RestorePositionOnRefresh = saved;
        throw;
    }
    RestorePositionOnRefresh = saved;
}

void TcdsTable::CancelRangeAndRefresh()
{
    CancelRange();
    RefreshTable(false);
}

void TcdsTable::InternalRefresh()
{
    TClientDataSet::InternalRefresh();
}

void TcdsTable::DoBeforeRefresh()
{
    TClientDataSet::DoBeforeRefresh();
    // Taken while the old rows are still there; DoAfterRefresh uses it to find the row again.
    m_refreshKey = GetKeyValues();
}

void TcdsTable::DoAfterRefresh()
{
    TClientDataSet::DoAfterRefresh();
    if (RestorePositionOnRefresh && !m_keyFields.isEmpty())
        LocateKey(m_refreshKey);
}

// --- open, close, new records ---------------------------------------------------

void TcdsTable::DoBeforeOpen()
{
    TClientDataSet::DoBeforeOpen();
    m_driverType.clear();
    // The detail gets one untyped input parameter named after its first index field: "ND;G32"
    // leaves ND.
    if (DetailKeyParam && !MasterFields().isEmpty() && !IndexFieldNames().isEmpty()) {
        Params().Clear();
        Params().CreateParam(ftUnknown, SplitKeyFieldNames(IndexFieldNames()).value(0), ptInput);
    }
}

bool TcdsTable::OpenCanWaitForFirstUse() const
{
    // DoAfterOpen would open linked tables and apply the design index. A table with either, or
    // with a named index, is therefore not left waiting.
    for (const QPointer<TDataSet> &linked : m_linkedTables)
        if (linked)
            return false;
    return TClientDataSet::OpenCanWaitForFirstUse() && IndexName().isEmpty() &&
           !(IndexFieldNames().isEmpty() && !m_designIndexFieldNames.isEmpty());
}

namespace {

// `on` switches postponing for the whole program, and `left` lists the tables postponed so far. A
// table destroyed meanwhile becomes a null pointer in the list.
struct TCdsFirstUseOpens
{
    bool on = false;
    QList<QPointer<TDataSet>> left;
};

TCdsFirstUseOpens &cdsFirstUseOpens()
{
    static TCdsFirstUseOpens opens;
    return opens;
}

// Opens a linked table (only the open its first use waits for, when asked);
// a failure names the table.
void cdsOpenLinkedTable(TDataSet *linked, bool pendingOnly)
{
    try {
        if (pendingOnly)
            linked->OpenIfPending();
        else
            linked->Open();
    } catch (const EOpenError &) {
        // A nested linked table has already put its name into this error, so it passes unchanged
        // and the message names the table that really failed.
        throw;
    } catch (const std::exception &e) {
        const auto *table = qobject_cast<TcdsTable *>(linked);
        const QString message = dynamic_cast<const EZRNError *>(&e)
                                    ? static_cast<const EZRNError &>(e).message()
                                    : QString::fromUtf8(e.what());
        throw EOpenError(
            QStringLiteral("Внимание! Таблица \"%1\" (%2). \r\nПроизошла ошибка при открытии \"%3\".")
                .arg(table ? table->Fullname : QString(), table ? table->TableName : linked->Name(),
                     message));
    }
}

} // namespace

bool SetLinkedTablesOpenAtFirstUse(bool on)
{
    // Answers the former setting, so a caller can put it back afterwards.
    return std::exchange(cdsFirstUseOpens().on, on);
}

void OpenLinkedTablesLeftForFirstUse()
{
    // The list is emptied before the loop, so tables postponed during these opens go to a new list
    // and do not disturb the iteration.
    const QList<QPointer<TDataSet>> left = std::exchange(cdsFirstUseOpens().left, {});
    std::exception_ptr failure;
    for (const QPointer<TDataSet> &table : left) {
        try {
            if (table)
                cdsOpenLinkedTable(table, true);
        } catch (...) {
            // The first failure is kept and the remaining tables are still opened; it is raised
            // after the loop.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TcdsTable::OpenLinkedTables()
{
    // During global copying linked tables are neither opened here nor closed in DoBeforeClose.
    if (!OpenLinkedOnOpen || GlobalCopying)
        return;
    TCdsFirstUseOpens &firstUse = cdsFirstUseOpens();
    for (const QPointer<TDataSet> &linked : std::as_const(m_linkedTables)) {
        if (!linked)
            continue;
        if (firstUse.on && linked->OpenCanWaitForFirstUse()) {
            linked->OpenAtFirstUseWithCompanions();
            firstUse.left.append(linked);
            // Postponed tables advance the progress too, so the number of steps does not depend on
            // the mode.
            StepProgressIndicator();
            continue;
        }
        cdsOpenLinkedTable(linked, false);
        StepProgressIndicator();
    }
}

void TcdsTable::DoAfterOpen()
{
    // Applied before the linked tables open and before the inherited handlers run, so they see the
    // rows in the design order. An index chosen by the caller is kept.
    if (IndexFieldNames().isEmpty() && !m_designIndexFieldNames.isEmpty())
        SetTableIndexFields(m_designIndexFieldNames);
    OpenLinkedTables();
    TClientDataSet::DoAfterOpen();
    m_autoIncField = nullptr;
    m_guidField = nullptr;
    // Stops once both fields are found; the first field of each kind counts.
    for (int i = 0; i < FieldCount() && !(m_autoIncField && m_guidField); ++i) {
        TField *f = Fields(i);
        // By the class's name, which no class derived from these changes:
        // three failed casts across libraries per field cost a query of many
        // fields more than its rows.
        const QString kind = f->ClassName();
        if (!m_autoIncField && (kind == u"TAutoIncField" || kind == u"TZRNAutoincField")) {
            m_autoIncField = f;
            // DoOnNewRecord writes a temporary key into this field.
            f->SetReadOnly(false);
        } else if (!m_guidField && kind == u"TZRNGUIDFIeld") {
            m_guidField = f;
        }
    }
    // DoBeforeOpen cleared the type, so without an alias or driver it stays empty and the BDE
    // branches do not apply.
    if (auto *alias = qobject_cast<TZRNAlias *>(RemoteServer()))
        if (const ComPtr<IDBDriver2> driver = alias->GetAliasDriver())
            m_driverType = driver->GetDriverType();
}

void TcdsTable::DoBeforeClose()
{
    TClientDataSet::DoBeforeClose();
    if (GlobalCopying)
        return;
    for (const QPointer<TDataSet> &linked : std::as_const(m_linkedTables))
        if (linked)
            linked->Close();
}

void TcdsTable::DoAfterClose()
{
    TClientDataSet::DoAfterClose();
    // Default fields are gone with the records: so are the pointers to them.
    m_autoIncField = nullptr;
    m_guidField = nullptr;
    // The name may belong to an index RestoreIndex added while the table was open. The next open
    // starts without it and can take the design index again.
    if (!IndexName().isEmpty())
        SetIndexName(QString());
    m_providerInfo = nullptr;
}

void TcdsTable::Loaded()
{
    TClientDataSet::Loaded();
    // Remembers the order set in the form, before code changes it, for DoAfterOpen.
    m_designIndexFieldNames = IndexFieldNames();
}

void TcdsTable::DoOnNewRecord()
{
    if (m_autoIncField) {
        // Temporary keys count down, so several new rows that the server has not numbered yet stay
        // distinct.
        m_autoIncField->SetAsInteger(m_nextTempKey);
        --m_nextTempKey;
        // A batch would otherwise reread the table after each row.
        m_refreshPending = !m_batchMode && m_driverType == u"BDE";
    }
    // A GUID already present is kept. The inherited call comes last, so handlers for new records
    // find the keys filled in.
    if (m_guidField && m_guidField->IsNull())
        SetGuidValue(m_guidField, CreateGUID());
    TClientDataSet::DoOnNewRecord();
}

void TcdsTable::DoBeforePost()
{
    TClientDataSet::DoBeforePost();
    if (!FillKeyDefaults || FieldCount() < m_keyFields.size())
        return;
    // The defaults go to the fields the key names, wherever they stand.
    for (TField *f : KeyFieldList()) {
        // The list has a null for a key name without a field. Values already entered are not
        // replaced.
        if (!f || !f->IsNull())
            continue;
        switch (f->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
            f->SetAsString(QStringLiteral(""));
            break;
        case ftSmallint:
        case ftInteger:
            f->SetAsInteger(0);
            break;
        case ftDate:
        case ftDateTime:
            f->SetAsDateTime(NowDateTime());
            break;
        default:
            break;
        }
    }
}

const std::vector<TField *> &TcdsTable::KeyFieldList()
{
    // The stamp changes with the field set, so the names are looked up again after a reopen and
    // not at each post. Entries keep the order of m_keyFields, including nulls.
    if (m_keyFieldsStamp != FieldsStamp()) {
        m_keyFieldList.clear();
        for (const QString &name : std::as_const(m_keyFields))
            m_keyFieldList.push_back(FindField(name));
        m_keyFieldsStamp = FieldsStamp();
    }
    return m_keyFieldList;
}

void TcdsTable::DoAfterDelete()
{
    // A deletion is sent by the same rules as a post, and before the after-delete handlers run.
    ApplyStep();
    TClientDataSet::DoAfterDelete();
}

TFieldClass TcdsTable::GetFieldClass(TFieldType type) const
{
    // DoAfterOpen recognizes this class by name, and DoOnNewRecord then fills the field with a new
    // GUID.
    if (type == ftGuid)
        return &NewField<TZRNGUIDFIeld>;
    return TClientDataSet::GetFieldClass(type);
}

void TcdsTable::GetDetailLinkFields(QList<TField *> &masterFields, QList<TField *> &detailFields)
{
    TClientDataSet::GetDetailLinkFields(masterFields, detailFields);
}

// --- keys and position ----------------------------------------------------------

QVariant TcdsTable::GetKeyValues()
{
    // A table without a key answers an invalid value, which LocateKey refuses without moving.
    if (m_keyFields.isEmpty())
        return QVariant();
    QVariantList values;
    for (const QString &name : std::as_const(m_keyFields))
        values.append(FieldByName(name)->AsVariant());
    return values;
}

bool TcdsTable::LocateKey(const QVariant &values)
{
    if (!values.isValid() || values.isNull() || m_keyFields.isEmpty())
        return false;
    const QVariantList list = values.toList();
    if (list.isEmpty())
        return false;
    return Locate(m_keyFields.join(u';'), list);
}

void TcdsTable::SavePosition()
{
    // There is one slot: a second save replaces the first. Nested uses need BeginKeepPosition,
    // which gives the key to the caller.
    m_savedPosition = GetKeyValues();
}

bool TcdsTable::RestorePosition()
{
    return LocateKey(m_savedPosition);
}

QVariant TcdsTable::BeginKeepPosition()
{
    // Each call needs its EndKeepPosition, which enables the controls again also when locating
    // fails.
    DisableControls();
    return GetKeyValues();
}

void TcdsTable::EndKeepPosition(const QVariant &values)
{
    try {
        LocateKey(values);
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TcdsTable::SetKeyRange(const QVariantList &values)
{
    // Equal bounds leave the rows whose index fields match the values.
    SetRange(values, values);
}

void TcdsTable::SetRangeValues(const QVariantList &startValues, const QVariantList &endValues)
{
    SetRange(startValues, endValues);
}

QVariantList TcdsTable::ToVariants(const TVarRecArray &values) const
{
    QVariantList out;
    for (const TVarRec &v : values)
        out.append(VarRecToVariant(v));
    return out;
}

bool TcdsTable::FindKey(const QVariantList &keyValues)
{
    return TClientDataSet::FindKey(keyValues);
}

bool TcdsTable::FindKeyValues(const TVarRecArray &values)
{
    // The current record already has the key: nothing moves, nothing fires.
    if (Active() && !IsEmpty() && !values.empty() && int(values.size()) <= IndexFieldCount()) {
        // Compared as text over the leading index fields. A value without a text form counts as
        // different and leads to a real search.
        bool same = true;
        for (std::size_t i = 0; i < values.size() && same; ++i) {
            const std::optional<QString> text = VarRecToString(values[i]);
            same = text && *text == IndexFields(int(i))->AsString();
        }
        if (same)
            return true;
    }
    // With PacketRecords 0 the table holds just the rows asked for so far, so a miss in memory
    // does not mean the row is absent on the server.
    const bool found = PacketRecords() == 0 ? FindKeyOnServer(values) : FindKey(ToVariants(values));
    // Called after the search whether or not the key was found.
    if (AfterScroll)
        AfterScroll(this);
    return found;
}

bool TcdsTable::FindKeyOnServer(const TVarRecArray &values)
{
    const QVariantList keys = ToVariants(values);
    // Looks among the loaded rows first, so a row already here is not fetched and appended again.
    if (FindKey(keys))
        return true;
    // One parameter per given value, for the leading index fields.
    QVariantList params;
    for (int i = 0; i < keys.size() && i < IndexFieldCount(); ++i) {
        TField *f = IndexFields(i);
        // Each parameter is a triple of field name, value and field type; values beyond the index
        // fields are left out.
        params.append(QVariant(QVariantList{f->FieldName(), keys[i], int(f->DataType())}));
    }
    // -1 asks for all matching records. They are added to the loaded rows, so the key has to be
    // searched again afterwards.
    const QVariant packet = DoGetRecords(-1, nullptr, 0, QString(), QVariant(params));
    AppendData(packet, false);
    return FindKey(keys);
}

QString TcdsTable::LookupValue(const QString &resultField, const QString &keyFields,
                               const TVarRecArray &keyValues, const QVariant &defaultValue)
{
    if (!Active())
        Open();
    DisableControls();
    const TIndexData saved = SaveIndex();
    TDataSource *master = MasterSource();
    // Puts index and master back; the found record stays current when the
    // master's range still holds it.
    auto restore = [&] {
        // The index goes back before the master, whose range is set on the index fields.
        RestoreIndex(saved);
        if (master) {
            // Attaching the master moves the cursor, so the found row is bookmarked first. It may
            // lie outside the master's range, and then the bookmark is not followed.
            const TBookmark here = GetBookmark();
            SetMasterSource(master);
            if (BookmarkValid(here)) {
                try {
                    GotoBookmark(here);
                } catch (const EDatabaseError &) {
                }
            }
        }
        EnableControls();
    };
    QString result;
    try {
        // The master's range would hide rows of other masters from the search.
        if (master)
            SetMasterSource(nullptr);
        SetTableIndexFields(keyFields);
        // FindKeyValues may fetch the row from the server and calls AfterScroll.
        result = FindKeyValues(keyValues) ? FieldByName(resultField)->AsString() : defaultValue.toString();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return result;
}

QString TcdsTable::LookupValueByIndex(const QString &resultField, const QString &keyFields,
                                      const TVarRecArray &keyValues, const QString &defaultText)
{
    if (!Active())
        Open();
    // The lighter lookup: it searches the rows already loaded, within the master's range, and
    // leaves the cursor on a found row. The index is put back on both ways out.
    const TIndexData saved = SaveIndex();
    QString result;
    try {
        SetTableIndexFields(keyFields);
        result = FindKey(ToVariants(keyValues)) ? FieldByName(resultField)->AsString() : defaultText;
    } catch (...) {
        RestoreIndex(saved);
        throw;
    }
    RestoreIndex(saved);
    return result;
}
