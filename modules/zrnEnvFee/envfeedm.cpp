// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnEnvFee/envfeedm.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/aliasservers.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_aliasintf.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_recordintf.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "declaration/model/declrefdata.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "framework/windows/zrn_windowintf.h"
#include "modules/zrnEnvFee/envfeeintf.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/config/zrn_argsintf.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDebug>
#include <QtCore/QSet>

namespace envfee {

namespace {

// Holds the work tables of the environmental fee module and connects them to the host's database,
// events, menus and toolbar. The constructor builds the tables from the schema and binds their
// rules, RegisterTables attaches them to a server, and OpenTables then opens the working set for
// one report number. That number is shared state: SetReportNumber stores it, GetReportNumber picks
// the value used to open and delete rows, and beforePost stamps it on rows as they are posted.
// Hand-written SQL goes through DataQuery, which quotes names before the text reaches the
// database.
Tdm *s_instance = nullptr;
// Serves both as the object name of the module and as the module key in the schema lookup, so it
// has to match the schema's own entry or the constructor finds no tables.
const QString s_envFeeModule = QStringLiteral("dmEnvFee");
const QString s_dataDatabase = QStringLiteral("Данные");

// Gives an empty map when the object is null or is no data record, so callers can look up fields
// without checking first.
QVariantMap EnvFeeRecordValues(IUnknown *unknown)
{
    ComPtr<IZRNDataRecord> record;
    if (!unknown || !Supports(unknown, record))
        return QVariantMap();
    return RecordValues(record.get());
}

// Each function looks its service up at the moment of the call rather than here, so a service that
// the host registers later is still found.
TEnvFeeHost EnvFeeDefaultHost()
{
    TEnvFeeHost host;
    host.CurrentDeclaration = [] {
        const ComPtr<IZRNCurrentId> current = HostService<IZRNCurrentId>();
        return current ? current->GetCurrentId().trimmed() : QString();
    };
    // The code is trimmed before the search, and a blank code, a missing service or any result
    // other than S_OK ends in an empty map.
    host.ClassifierRecord = [](int kind, const QString &code) {
        const ComPtr<IZRNNSISelector> nsi = HostService<IZRNNSISelector>();
        ComPtr<IUnknown> record;
        if (!nsi || code.trimmed().isEmpty() || nsi->FindRecord(kind, code.trimmed(), record.put()) != S_OK)
            return QVariantMap();
        return EnvFeeRecordValues(record.get());
    };
    // An invalid date means today. The result is 0 when the service is missing or no version
    // covers the date, so callers have to treat 0 as "no version".
    host.VersionForDate = [](const QDate &date) {
        const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>();
        ComPtr<IZRNTnvedVersion> version;
        if (!versions ||
            !versions->FindForDate(QDateToDateTime(date.isValid() ? date : QDate::currentDate()),
                                   version.put()) ||
            !version)
            return 0;
        return version->GetVersion();
    };
    return host;
}

// Posts only in the edit or insert state, so it can be called on a null, closed or merely browsed
// dataset. Posting runs beforePost, which still fills in the row's keys.
void EnvFeePostIfEditing(TDataSet *ds)
{
    if (ds && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert))
        ds->Post();
}

} // namespace

const QStringList &EnvFeeDocuments()
{
    static const QStringList s_documents{QStringLiteral("2414")};
    return s_documents;
}

// Built from the defaults on first use and returned as a changeable reference: replacing one of
// its functions changes what the whole module sees, beforePost included.
TEnvFeeHost &EnvFeeHost()
{
    static TEnvFeeHost s_host = EnvFeeDefaultHost();
    return s_host;
}

void EnvFeeGuarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// A null dataset, an absent field and a blank value all give an empty string, so the result cannot
// tell these cases apart.
QString EnvFeeText(const TDataSet *ds, const char *field)
{
    const TField *f = ds ? ds->FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// Throws if the schema lacks one of the five tables. Passing no schema selects the declaration
// schema.
Tdm::Tdm(QObject *owner, const TSchema *schema) : Tzrndm(owner)
{
    setObjectName(s_envFeeModule);
    const TSchema &s = schema ? *schema : TSchema::Declaration();
    data_conn = CreateSchemaAlias(this, "data_conn", s_dataDatabase);
    tnved_conn = CreateSchemaAlias(this, "tnved_conn", QStringLiteral("ТН ВЭД"));
    // Indexes and the primary key setting are copied from the schema entry, so a change to the
    // table layout belongs in the schema and not here.
    const auto make = [&](const char *name) {
        const TSchemaTable *st = s.FindDataset(QLatin1String(name), s_envFeeModule);
        if (!st)
            throw EZRNError(QStringLiteral("В структуре данных нет таблицы %1").arg(QLatin1String(name)));
        TcdsTable *t = CreateSchemaClientTable(this, *st, data_conn);
        t->SetIndexes(st->indexes);
        t->NoPrimary = st->noPrimary;
        return t;
    };
    ENVFEES = make("ENVFEES");
    ENVFEEH = make("ENVFEEH");
    ENVFEEL = make("ENVFEEL");
    ENVFEE1 = make("ENVFEE1");
    ENVFEE2 = make("ENVFEE2");
    const auto source = [this](TcdsTable *t, const char *name) {
        auto *ds = new TDataSource(this);
        ds->setObjectName(QLatin1String(name));
        ds->SetDataSet(t);
        return ds;
    };
    dsENVFEEH = source(ENVFEEH, "dsENVFEEH");
    dsENVFEEL = source(ENVFEEL, "dsENVFEEL");
    dsENVFEE1 = source(ENVFEE1, "dsENVFEE1");
    dsENVFEE2 = source(ENVFEE2, "dsENVFEE2");
    for (TcdsTable *t : {ENVFEES, ENVFEEH, ENVFEEL, ENVFEE1, ENVFEE2})
        t->Loaded();
    bindRules();
    // The first module created stays the shared instance; a later one works on its own without
    // replacing it, and the destructor clears the pointer only for its holder.
    if (!s_instance)
        s_instance = this;
}

Tdm::~Tdm()
{
    // Menus and event subscriptions go first, because their handlers call back into this object
    // and must not fire while the tables are being taken down.
    freeMenus();
    if (m_closeTables)
        m_closeTables->Detach();
    if (m_beforeDelete)
        m_beforeDelete->Detach();
    // The BeforePost handlers capture this object, and the tables can outlive it, so the handlers
    // are cleared here as well as the tables closed.
    const QList<TcdsTable *> tables{ENVFEE2, ENVFEE1, ENVFEEL, ENVFEEH, ENVFEES};
    for (TcdsTable *t : tables) {
        t->Close();
        t->BeforePost = {};
        t->OnCalcFields = {};
    }
    data_conn->SetDatabase(nullptr);
    tnved_conn->SetDatabase(nullptr);
    // The host's table list keeps the registered tables' interfaces until the
    // database manager goes, after the modules: they stay (closed, without
    // this module's rules) for the rest of the process.
    if (m_server)
        for (QObject *kept : {static_cast<QObject *>(ENVFEE2), static_cast<QObject *>(ENVFEE1),
                              static_cast<QObject *>(ENVFEEL), static_cast<QObject *>(ENVFEEH),
                              static_cast<QObject *>(ENVFEES), static_cast<QObject *>(data_conn),
                              static_cast<QObject *>(tnved_conn)})
            kept->setParent(nullptr);
    if (s_instance == this)
        s_instance = nullptr;
}

Tdm *Tdm::Instance()
{
    return s_instance;
}

// ENVFEES is left out, so opening, posting and refreshing through this list do not touch it;
// CloseTables and bindRules name it separately.
QList<TcdsTable *> Tdm::WorkTables() const
{
    return {ENVFEEH, ENVFEEL, ENVFEE1, ENVFEE2};
}

// May be called again: the server and databases are taken anew, while the two event subscriptions
// are created once and then kept.
void Tdm::RegisterTables(IUnknown *server)
{
    m_server = ComPtr<IUnknown>(server);
    Tzrndm::RegisterTables(server);
    ComPtr<IZRNServer2> database;
    if (server && Supports(server, database)) {
        data_conn->SetDatabase(database.get());
        tnved_conn->SetDatabase(database.get());
    }
    // registered after the databases were opened (a module loaded late): the
    // aliases take the drivers the open databases' aliases were given
    AdoptAliasServers(server, {data_conn, tnved_conn});
    ComPtr<IZRNServer> zrn;
    // The subscription needs a server that offers IZRNServer; without it the tables are closed
    // only through StopServer, the destructor or a direct call.
    if (server && Supports(server, zrn) && !m_closeTables)
        m_closeTables = TZRNEvent::CreateWithHandler(
            QStringLiteral("CLOSETABLES"), [this](TZRNEvent &) { CloseTables(); }, this);
    if (!m_beforeDelete)
        m_beforeDelete = TZRNDataEvent::Create(
            QStringLiteral("BEFORE_DECLDELETE"), [this](IUnknown *data) { return beforeDeclDelete(data); },
            server);
}

// Pending edits are posted before each close so that a row still being typed is not dropped.
void Tdm::CloseTables()
{
    for (TcdsTable *t : {ENVFEEH, ENVFEEL, ENVFEE1, ENVFEE2, ENVFEES}) {
        EnvFeePostIfEditing(t);
        t->Close();
    }
}

// The tables close before the aliases lose their database, since posting the pending edits still
// needs the connection.
void Tdm::StopServer()
{
    CloseTables();
    data_conn->SetDatabase(nullptr);
    tnved_conn->SetDatabase(nullptr);
}

// --- report number -----------------------------------------------------------------

void Tdm::SetReportNumber(int number)
{
    // Pending rows are posted before the number changes. A table with no remembered number falls
    // back to m_number in beforePost, so posting afterwards would move its row to the new report.
    PostAll();
    m_number = number;
    m_numberText = QString::number(number);
}

// The stored number counts only while the current history entry is of this module's window kind;
// otherwise the answer is "0". After SetReportNumber(7), for example, a call made from another
// window yields "0" and not "7".
QString Tdm::GetReportNumber() const
{
    ComPtr<IZRNHistoryManager> history;
    // The history is first sought on the window manager object itself, and the separate service is
    // only the fallback.
    if (const ComPtr<IZRNWindowManager> windows = HostService<IZRNWindowManager>())
        Supports(windows.get(), history);
    if (!history)
        history = HostService<IZRNHistoryManager>();
    if (history && history->GetCurrentData() == EnvFeeWindowKind)
        return m_numberText;
    return QStringLiteral("0");
}

// Reopens a table with one input parameter per key field, pairing fields and values by position. A
// missing value becomes an empty string, or 0 for an integer field.
void Tdm::OpenForKeys(TcdsTable *table, const QStringList &fields, const QStringList &values)
{
    // This has to come before the new number is remembered below, so that a row still in edit is
    // stamped with the number under which it was opened.
    EnvFeePostIfEditing(table);
    table->Close();
    table->Params().Clear();
    for (int i = 0; i < fields.size(); ++i) {
        const TField *field = table->FindField(fields[i]);
        // The parameter type follows the column: integer and small integer columns get an integer
        // parameter, while other types and unknown fields get a string.
        const TFieldType type = field ? field->DataType() : ftString;
        TParam *p = table->Params().CreateParam(
            type == ftInteger || type == ftSmallint ? ftInteger : ftString, fields[i], ptInput);
        if (type == ftInteger || type == ftSmallint)
            p->SetValue(values.value(i).toInt());
        else
            p->SetValue(values.value(i));
    }
    table->Open();
    table->SetReadOnly(false);
    // the rows of the table go under the number it was opened with
    const qsizetype npp = fields.indexOf(QStringLiteral("NPP"));
    if (npp >= 0)
        m_openedNumbers.insert(table, values.value(npp).toInt());
    else
        m_openedNumbers.remove(table);
}

// Opens the four work tables by report number alone, or by number and declaration when
// byDeclaration is set; nd is ignored in the first case.
void Tdm::OpenTables(const QString &nd, bool byDeclaration)
{
    const QString npp = GetReportNumber();
    const QString nppField = QStringLiteral("NPP");
    if (!byDeclaration) {
        for (TcdsTable *t : WorkTables())
            OpenForKeys(t, {nppField}, {npp});
        return;
    }
    const QStringList keys{nppField, QStringLiteral("ND")};
    // ENVFEEH must be opened first, because the INN that selects the ENVFEEL rows is read from its
    // current row. With no such row the INN is empty.
    OpenForKeys(ENVFEEH, keys, {npp, nd});
    OpenForKeys(ENVFEEL, {nppField, QStringLiteral("INN")}, {npp, EnvFeeText(ENVFEEH, "INN")});
    OpenForKeys(ENVFEE1, keys, {npp, nd});
    OpenForKeys(ENVFEE2, keys, {npp, nd});
}

// Goes through the four work tables in order, header first; tables that are closed or not being
// edited are passed over.
void Tdm::PostAll()
{
    for (TcdsTable *t : WorkTables())
        EnvFeePostIfEditing(t);
}

// Deletes the rows of the current report number, which is "0" outside the module's window. ENVFEES
// is refused like any foreign name.
void Tdm::DeleteReportRows(const QString &table)
{
    // only the module's own tables: the name goes into the statement
    static const QStringList s_tables{QStringLiteral("ENVFEEH"), QStringLiteral("ENVFEEL"),
                                      QStringLiteral("ENVFEE1"), QStringLiteral("ENVFEE2")};
    // Trimming and upper-casing lets " envfeeh " match ENVFEEH, and the normalised name, not the
    // caller's text, is what enters the SQL.
    const QString name = table.trimmed().toUpper();
    if (!s_tables.contains(name))
        throw EZRNError(QStringLiteral("Таблица %1 не относится к модулю экологического сбора").arg(table));
    std::unique_ptr<TcdsQuery> q = DataQuery(QStringLiteral("DELETE FROM %1 WHERE NPP = :NPP").arg(name));
    q->ParamByName(QStringLiteral("NPP"))->SetAsInteger(GetReportNumber().toInt());
    q->ExecSQL();
    // The DELETE bypasses the client tables, so an open table of that name is refreshed to stop it
    // showing rows that are gone.
    for (TcdsTable *t : WorkTables())
        if (t->Active() && t->TableName.compare(name, Qt::CaseInsensitive) == 0)
            t->RefreshTable(false);
}

// Returns an invalid date when the header table is closed, has no rows or no such field, or the
// field is null. Callers need to test isValid, although VersionForDate accepts an invalid date and
// uses today.
QDate Tdm::DeclarationDate() const
{
    const TField *f = ENVFEEH->Active() ? ENVFEEH->FindField(QStringLiteral("G542")) : nullptr;
    if (!f || ENVFEEH->IsEmpty() || f->IsNull())
        return QDate();
    return DateTimeToQDateTime(f->AsDateTime()).date();
}

// Works only in declaration mode with the header table open, and leaves an existing date alone, so
// repeated calls do not shift it.
void Tdm::EnsureDeclarationDate()
{
    if (!IsDeclarationMode() || !ENVFEEH->Active())
        return;
    TField *f = ENVFEEH->FieldByName(QStringLiteral("G542"));
    if (!ENVFEEH->IsEmpty() && !f->IsNull())
        return;
    // An empty table needs a new row, while a row without a date is edited in place. The Post
    // below then runs beforePost, which supplies NPP and, if blank, ND.
    if (ENVFEEH->IsEmpty())
        ENVFEEH->Append();
    else
        EditDataSet(ENVFEEH);
    f->SetAsDateTime(QDateTimeToDateTime(QDateTime::currentDateTime()));
    ENVFEEH->Post();
}

// Stops at the first missing table, so one warning is shown however many are absent. Without the
// database manager it throws instead of returning false.
bool Tdm::CheckTables(const QStringList &tables)
{
    const ComPtr<IDBManager2> manager = HostService<IDBManager2>();
    if (!manager)
        throw EZRNError(QStringLiteral("Интерфейс IDBManager2 не поддерживается!"));
    for (const QString &table : tables) {
        if (manager->TableExists(s_dataDatabase, table))
            continue;
        const QString text =
            QStringLiteral("Для корректной работы модуля расчета экологического сбора требуется "
                           "обновить структуру БД. Зайдите в Настройки БД и выполните обновление.");
        TTaskMessage message;
        message.text = text;
        message.type = mtWarning;
        message.buttons = tdbOk;
        message.defaultButton = idOk;
        message.flags = tdfSizeToContent;
        message.customButtons = {TTaskButton{QStringLiteral("Настройки БД"), 9}};
        // 9 is the identifier given to the custom button above, so the two values must change
        // together. The answer stays false even after the settings were opened; the caller has to
        // check again.
        if (RunTaskMessage(message) == 9)
            if (const ComPtr<IZRNDbConfigDialog> settings = HostService<IZRNDbConfigDialog>())
                settings->ShowDbConfig();
        return false;
    }
    return true;
}

// One row is enough to prove that payer data exists for the current number, hence LIMIT 1. Finding
// none raises an error that asks the user to load the data.
void Tdm::CheckPayerTable()
{
    std::unique_ptr<TcdsQuery> q =
        DataQuery(QStringLiteral("SELECT INN FROM ENVFEEL WHERE NPP = :NPP LIMIT 1"));
    q->ParamByName(QStringLiteral("NPP"))->SetAsInteger(GetReportNumber().toInt());
    q->Open();
    if (q->IsEmpty())
        throw EZRNError(
            QStringLiteral("Обновлены таблицы модуля экосбор. Выполните пакетную загрузку данных из "
                           "Ворсилана."));
}

// Throws only for a declaration that is found with another direction in G011; one with no row in
// Decl passes.
void Tdm::CheckImportDeclaration(const QString &nd)
{
    std::unique_ptr<TcdsQuery> q = DataQuery(QStringLiteral("SELECT G011 FROM Decl WHERE ND = :ND"));
    q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    q->Open();
    if (!q->IsEmpty() && q->Fields(0)->AsString().trimmed() != QStringLiteral("ИМ"))
        throw EZRNError(QStringLiteral(
            "Обязанность по уплате экологического сбора предусмотрена только для импортных товаров."));
}

// Puts double quotes around each word that is neither a keyword nor a parameter. "DELETE FROM
// ENVFEEH WHERE NPP = :NPP" becomes DELETE FROM "ENVFEEH" WHERE "NPP" = :NPP. The case of names is
// kept, so they must be spelled exactly as in the schema.
QString EnvFeeQuotedSql(const QString &sql)
{
    // Words are compared in upper case, so "select" is recognised too. A word missing here is
    // quoted as a name, so a statement using a further keyword or SQL function needs it added
    // first.
    static const QSet<QString> s_keywords{
        QStringLiteral("SELECT"),   QStringLiteral("FROM"),    QStringLiteral("WHERE"),
        QStringLiteral("AND"),      QStringLiteral("OR"),      QStringLiteral("NOT"),
        QStringLiteral("NULL"),     QStringLiteral("IS"),      QStringLiteral("AS"),
        QStringLiteral("LEFT"),     QStringLiteral("JOIN"),    QStringLiteral("ON"),
        QStringLiteral("GROUP"),    QStringLiteral("BY"),      QStringLiteral("ORDER"),
        QStringLiteral("DESC"),     QStringLiteral("ASC"),     QStringLiteral("IN"),
        QStringLiteral("LIMIT"),    QStringLiteral("DELETE"),  QStringLiteral("INSERT"),
        QStringLiteral("INTO"),     QStringLiteral("VALUES"),  QStringLiteral("UPDATE"),
        QStringLiteral("SET"),      QStringLiteral("SUM"),     QStringLiteral("COUNT"),
        QStringLiteral("CAST"),     QStringLiteral("INTEGER"), QStringLiteral("CHAR"),
        QStringLiteral("DISTINCT"), QStringLiteral("BETWEEN")};
    QString out;
    out.reserve(sql.size() + sql.size() / 4);
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (c == u'\'') { // a text literal as it stands
            // A literal with a doubled quote, such as 'a''b', is read as two adjacent literals and
            // comes out unchanged. An unclosed literal is copied through to the end of the text.
            const qsizetype end = sql.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? sql.size() : end + 1;
            out += QStringView(sql).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c.isLetter() || c == u'_') {
            // Digits may continue a word but not start one: G542 is quoted as a whole, while the 1
            // in "LIMIT 1" is copied as it stands.
            qsizetype end = i;
            while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == u'_'))
                ++end;
            const QString word = sql.mid(i, end - i);
            // The colon has already been copied, so looking back one character is enough to tell
            // :NPP, which stays bare, from the column NPP.
            const bool parameter = i > 0 && sql[i - 1] == u':';
            if (parameter || s_keywords.contains(word.toUpper()))
                out += word;
            else
                out += u'"' + word + u'"';
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Expects SQL with unquoted names; a name that already has double quotes would receive a second
// pair. The caller owns the query, sets its parameters and opens or executes it.
std::unique_ptr<TcdsQuery> Tdm::DataQuery(const QString &sql)
{
    auto q = std::make_unique<TcdsQuery>();
    q->SetRemoteServer(data_conn);
    q->ConvertQuotes = false;
    // the names as the tables were made: exact on every engine
    q->SetSQLText(EnvFeeQuotedSql(sql));
    return q;
}

// --- rules -------------------------------------------------------------------------

void Tdm::bindRules()
{
    // ENVFEES gets the same rule. beforePost looks its fields up with FindField, so a table
    // lacking NPP or ND simply skips that part.
    for (TcdsTable *t : {ENVFEES, ENVFEEH, ENVFEEL, ENVFEE1, ENVFEE2})
        t->BeforePost = [this](TDataSet *ds) { beforePost(ds); };
    // YEAR is derived from the date in G542: 15 March 2024 gives 2024, and a null date gives 0.
    ENVFEEH->OnCalcFields = [](TDataSet *ds) {
        const TField *date = ds->FieldByName(QStringLiteral("G542"));
        ds->FieldByName(QStringLiteral("YEAR"))
            ->SetAsInteger(date->IsNull() ? 0 : DateTimeToQDateTime(date->AsDateTime()).date().year());
    };
}

void Tdm::beforePost(TDataSet *ds)
{
    // the rows go under the number their table was opened with, else the one last chosen
    if (TField *npp = ds->FindField(QStringLiteral("NPP")))
        npp->SetAsInteger(m_openedNumbers.value(ds, m_number));
    if (!IsDeclarationMode())
        return;
    // ND is only filled in when blank, so rows written for a chosen declaration keep their own
    // value.
    TField *nd = ds->FindField(QStringLiteral("ND"));
    if (!nd || !nd->AsString().trimmed().isEmpty())
        return;
    // The host function can be replaced or left empty, so it is tested before the call. With no
    // current declaration ND stays blank and the post goes on.
    const QString current = EnvFeeHost().CurrentDeclaration ? EnvFeeHost().CurrentDeclaration() : QString();
    if (!current.isEmpty())
        nd->SetAsString(current);
}

// Clears the fee rows of a declaration that is about to be deleted. The event data comes in two
// shapes: an argument list whose first item is the number, or a string list whose first line may
// carry an "ND=" prefix. For instance, "ND=123" and "123" both give 123.
HRESULT Tdm::beforeDeclDelete(IUnknown *data)
{
    QString nd;
    ComPtr<IZRNArgs> args;
    ComPtr<IZRNStrings> strings;
    if (data && Supports(data, args)) {
        if (args->GetCount() > 0)
            if (const ComPtr<IZRNArg> first = args->GetItem(0))
                nd = first->GetText();
    } else if (data && Supports(data, strings) && strings->GetCount() > 0) {
        const QString text = strings->GetString(0);
        nd = text.startsWith(QStringLiteral("ND=")) ? text.mid(3) : text;
    }
    nd = nd.trimmed();
    // Without a number nothing is deleted, and S_OK lets the event continue.
    if (nd.isEmpty())
        return S_OK;
    // Matching is by ND alone, whatever report number the rows carry. ENVFEEL is not included,
    // since OpenTables selects its rows by INN and not by declaration.
    for (TcdsTable *t : {ENVFEEH, ENVFEE1, ENVFEE2})
        t->DeleteWhere(QStringLiteral("ND"), {TVarRec(nd)}, t->Active());
    return S_OK;
}

// --- menus -------------------------------------------------------------------------

void Tdm::freeMenus()
{
    // The managers were built on the item trees, so they are released before the roots are
    // deleted. m_feeMenu points inside the menu tree and is only reset, not deleted separately.
    m_menuManager.reset();
    m_toolbarManager.reset();
    delete m_menuRoot;
    m_menuRoot = nullptr;
    m_feeMenu = nullptr;
    delete m_toolbarRoot;
    m_toolbarRoot = nullptr;
}

// Rebuilds from scratch, so it can be called repeatedly without doubling items. A server without a
// window manager leaves the module with no menus, and the main menu and toolbar are otherwise
// added independently of each other.
void Tdm::BuildMenus(IUnknown *server, const TMenuActions &actions)
{
    freeMenus();
    ComPtr<IZRNWindowManager> windows;
    if (!server || !Supports(server, windows))
        return;
    const auto item = [](TTBCustomItem *parent, const char *name, const QString &caption,
                         const std::function<void()> &action) {
        auto *i = new TTBItem(parent, caption);
        i->setObjectName(QLatin1String(name));
        i->SetHint(caption);
        // The action is copied into the handler, so the caller's TMenuActions need not outlive
        // this call. An empty action leaves the item visible but without a click handler.
        if (action)
            i->OnClick = [action](QObject *) { action(); };
        parent->Add(i);
        return i;
    };
    const auto separator = [](TTBCustomItem *parent) {
        auto *s = new TTBSeparatorItem(parent);
        parent->Add(s);
    };
    ComPtr<IZRNMainMenu> mainMenu;
    // The local root only carries the "Документы" submenu with the fee menu beneath it; the item
    // manager receives this root together with the host's main menu.
    if (Supports(server, mainMenu)) {
        m_menuRoot = new TTBCustomItem(this);
        auto *documents = new TTBSubmenuItem(m_menuRoot, QStringLiteral("Документы"));
        documents->setObjectName(QStringLiteral("miDocuments"));
        m_menuRoot->Add(documents);
        m_feeMenu = new TTBSubmenuItem(documents, QStringLiteral("Экологический сбор"));
        m_feeMenu->setObjectName(QStringLiteral("miEnvFee"));
        documents->Add(m_feeMenu);
        item(m_feeMenu, "miEnvFeeOpen", QStringLiteral("Открыть"), actions.Open);
        separator(m_feeMenu);
        TTBCustomItem *reports[] = {
            item(m_feeMenu, "miEnvFeeCurrent", QStringLiteral("Отчет по текущей декларации"),
                 actions.CurrentReport),
            item(m_feeMenu, "miEnvFeePeriod", QStringLiteral("Отчет за период"), actions.PeriodReport),
            item(m_feeMenu, "miEnvFeeYear", QStringLiteral("Отчет за год"), actions.YearReport)};
        separator(m_feeMenu);
        item(m_feeMenu, "miEnvFeeExcel", QStringLiteral("Выгрузка в Excel"), actions.ExcelExport);
        item(m_feeMenu, "miEnvFeeXml", QStringLiteral("Выгрузка в XML"), actions.XmlExport);
        separator(m_feeMenu);
        TTBCustomItem *bulk =
            item(m_feeMenu, "miEnvFeeBulk", QStringLiteral("Пакетная загрузка из ДТ"), actions.BulkLoad);
        // The mode can change after the menu is built, so it is read again at each popup. The
        // reports array is captured by value: the lambda keeps its own copy of the pointers once
        // this function has returned.
        m_feeMenu->OnPopup = [this, bulk, reports](TTBCustomItem *, bool) {
            const bool declarationMode = IsDeclarationMode();
            bulk->SetEnabled(declarationMode);
            for (TTBCustomItem *r : reports)
                r->SetEnabled(declarationMode);
        };
        m_menuManager = std::make_unique<TZRNItemManager>(mainMenu.get(), m_menuRoot, windows.get());
    }
    ComPtr<IZRNToolbar> toolbar;
    if (Supports(server, toolbar)) {
        // Toolbar buttons reuse the menu's actions but are not switched by mode as the popup does
        // for the menu, so these actions can be started in either mode.
        m_toolbarRoot = new TTBCustomItem(this);
        separator(m_toolbarRoot);
        item(m_toolbarRoot, "tbEnvFee", QStringLiteral("Экологический сбор"), actions.Open);
        item(m_toolbarRoot, "tbEnvFeeLoad", QStringLiteral("Загрузить ЭКО"), actions.BulkLoad);
        item(m_toolbarRoot, "tbEnvFeeClear", QStringLiteral("Очистить таблицы ЭКО"), actions.ClearTables);
        item(m_toolbarRoot, "tbEnvFeeXml", QStringLiteral("Выгрузить в XML"), actions.XmlExport);
        item(m_toolbarRoot, "tbEnvFeeYear", QStringLiteral("Отчет за год"), actions.YearReport);
        separator(m_toolbarRoot);
        m_toolbarManager = std::make_unique<TZRNItemManager>(toolbar.get(), m_toolbarRoot, windows.get());
    }
}

} // namespace envfee
