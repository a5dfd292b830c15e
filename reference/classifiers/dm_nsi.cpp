// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/dm_nsi.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_record.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtCore/QDateTime>

// Builds the reference data module: one client table for each schema entry that names this module,
// all on one alias, plus small code lists held in memory. The alias comes first because the tables
// are built on it; named tables are then looked up and given their event handlers. Lookups open a
// table on demand and search its current index. Registration points the database name at the
// SQLite file, while stopping the server or destroying the module detaches the alias. The
// constructor does not set the pointer below; the destructor clears it if it still refers to the
// dying instance.
Tdm_nsi *dm_nsi = nullptr;

namespace {

const QString s_nsiDatabase = QStringLiteral("Справочники");
const QString s_nsiFileName = QStringLiteral("nsi.db3");
const QString s_nsiModule = QStringLiteral("dm_nsi");

// A memory table of the given (name, type, size, label) fields, indexed on `order`.
struct TNsiMemField
{
    const char *name;
    TFieldType type;
    int size;
    const char *label;
};

// A row carries two values, written to fields 0 and 1, so a caller that passes rows must declare
// the code field first and the text field second. With empty `rows` the caller fills the table
// itself.
std::unique_ptr<TDataSet> NsiMemTable(const QString &name, std::initializer_list<TNsiMemField> fields,
                                      const QString &order,
                                      std::initializer_list<std::pair<QVariant, const char *>> rows)
{
    auto t = std::make_unique<TDataSet>();
    t->setObjectName(name);
    for (const TNsiMemField &f : fields)
        t->FieldDefs().Add(QLatin1String(f.name), f.type, f.size);
    t->CreateDataSet();
    // Switched off before the first Append, so that the fixed rows are not logged as pending
    // changes.
    t->SetLogChanges(false);
    int i = 0;
    // An empty label leaves the field's caption alone but still advances `i`, which keeps the
    // index in step with the field order.
    for (const TNsiMemField &f : fields)
        if (*f.label)
            t->Fields(i++)->SetDisplayLabel(QString::fromUtf8(f.label));
        else
            ++i;
    t->SetIndexFieldNames(order);
    for (const auto &[code, text] : rows) {
        t->Append();
        t->Fields(0)->SetValue(code);
        t->Fields(1)->SetAsString(QString::fromUtf8(text));
        t->Post();
    }
    // Appending leaves the cursor on the last posted row; callers get the table at the first row
    // of the index order.
    t->First();
    return t;
}

} // namespace

Tdm_nsi::Tdm_nsi(QObject *owner, const TSchema *schema) : Tzrndm(owner)
{
    setObjectName(s_nsiModule);
    // Must precede BuildTables, which hands this alias to each table it creates.
    nsi_conn = CreateSchemaAlias(this, "nsi_conn", s_nsiDatabase);
    BuildTables(schema ? *schema : TSchema::Declaration());
    dsEdizm = new TDataSource(this);
    dsEdizm->setObjectName(QStringLiteral("dsEdizm"));
    // Oksmt cannot be null here: BuildTables throws when it is missing.
    dsEdizm->SetDataSet(Oksmt);
    m_documentKinds = NsiMemTable(QString(), {{"CODE", ftInteger, 0, ""}, {"NAME", ftString, 50, ""}},
                                  QStringLiteral("CODE;NAME"),
                                  {{1, "Декларация на товары"},
                                   {2, "Транзитная декларация"},
                                   {3, "Заявление о выпуске товаров"},
                                   {4, "Заявление о совершении операций"},
                                   {5, "Декларация на транспортное средство"},
                                   {6, "Книжка МДП"},
                                   {7, "Предварительная информация"},
                                   {99, "Иной документ"}});
}

Tdm_nsi::~Tdm_nsi()
{
    // The cached query was created from utilfees, so it is dropped before that table.
    m_utilFees.reset();
    // the manager the alias holds may keep the tables in its list: it goes while they exist
    nsi_conn->SetDatabase(nullptr);
    // Two passes: all tables are closed while the others still exist, and only then deleted.
    for (TcdsTable *t : std::as_const(m_tables))
        t->Close();
    qDeleteAll(m_tables);
    // Another instance may have been stored there meanwhile; its pointer must survive.
    if (dm_nsi == this)
        dm_nsi = nullptr;
}

void Tdm_nsi::BuildTables(const TSchema &schema)
{
    for (const TSchemaTable &st : schema.Tables()) {
        if (st.module.compare(s_nsiModule, Qt::CaseInsensitive) != 0)
            continue;
        TcdsTable *t = CreateSchemaClientTable(this, st, nsi_conn);
        t->Loaded();
        m_tables.append(t);
    }
    // These members are shortcuts into m_tables, which keeps the ownership.
    Ktam = Table(QStringLiteral("Ktam"));
    Valname = Table(QStringLiteral("Valname"));
    Oksmt = Table(QStringLiteral("Oksmt"));
    Edizm = Table(QStringLiteral("Edizm"));
    utilfees = Table(QStringLiteral("utilfees"));
    // Other methods use these pointers without a null check, so a schema that lacks one stops the
    // construction.
    if (!Ktam || !Valname || !Oksmt || !Edizm || !utilfees)
        throw EZRNError(QStringLiteral("The table structure lacks the reference tables"));
    Valname->UserFields = {QStringLiteral("MARKED"), QStringLiteral("NPP")};
    // Bound before FindRecord or KeyExists can open a table, so the first opening through them
    // already runs the handlers.
    Valname->AfterOpen = [this](TDataSet *ds) { ValnameAfterOpen(ds); };
    utilfees->OnCalcFields = [this](TDataSet *ds) { utilfeesCalcFields(ds); };
    // Unlike the required tables above, a table or field missing here is skipped without an error.
    for (const auto &[table, field] :
         {std::pair{"TsKat", "FULLNAME"}, std::pair{"Sklads", "OWNER"}, std::pair{"Sklads", "ADRS"},
          std::pair{"DTSKind", "NAME"}, std::pair{"DTamreg", "NAME"}, std::pair{"OTamreg", "NAME"}})
        if (TcdsTable *t = Table(QLatin1String(table)))
            if (TField *f = t->FindField(QLatin1String(field)))
                f->OnGetText = &Tdm_nsi::SimpleMemoGetText;
}

TcdsTable *Tdm_nsi::Table(const QString &name) const
{
    for (TcdsTable *t : m_tables)
        if (t->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

void Tdm_nsi::InitTables(IUnknown *server)
{
    Tzrndm::InitTables(server);
    ComPtr<IZRNConfig> config;
    ComPtr<IDatabaseList> databases;
    // Both interfaces are needed; without either one the database settings stay as they were.
    if (!server || !Supports(server, config) || !Supports(server, databases))
        return;
    databases->SetTypeByName(s_nsiDatabase, QStringLiteral("SQLITE"));
    // Folder and file name are joined without a separator, so GetDb3Folder has to return a path
    // that ends with one.
    databases->SetConfig(s_nsiDatabase, QStringLiteral("sqlite.file"), GetDb3Folder(true) + s_nsiFileName);
    databases->SetConfig(s_nsiDatabase, QStringLiteral("readonly"), QStringLiteral("Да"));
}

void Tdm_nsi::StopServer()
{
    nsi_conn->Close();
    // The alias object itself stays, so the destructor can still call it.
    nsi_conn->SetDatabase(nullptr);
}

TDataSet *Tdm_nsi::GetOnceAdmissionTable()
{
    // Later calls return the same data set, with the cursor wherever its last user left it.
    if (!m_onceAdmission)
        m_onceAdmission = NsiMemTable(
            QString(), {{"CODE", ftInteger, 0, "Код признака"}, {"NAME", ftString, 250, "Наименование"}},
            QStringLiteral("CODE"),
            {{0, "Документы, оформленные до 01.01.2008"},
             {1, "Признак разового допуска транспортного средства"},
             {2, "Иные случаи"}});
    return m_onceAdmission.get();
}

TDataSet *Tdm_nsi::GetLettersTable()
{
    if (!m_letters) {
        // no "Й": the letters run as the classifier numbers them
        static const char *const letters[] = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "К"};
        m_letters = NsiMemTable(QStringLiteral("Letters"),
                                {{"CODE", ftString, 1, "Буква"}, {"NAME", ftString, 50, "Описание"}},
                                QStringLiteral("CODE"), {});
        // The rows are added here because the description is derived from the letter: "А" gives
        // "Буква А".
        for (const char *l : letters) {
            m_letters->Append();
            m_letters->Fields(0)->SetAsString(QString::fromUtf8(l));
            m_letters->Fields(1)->SetAsString(QStringLiteral("Буква %1").arg(QString::fromUtf8(l)));
            m_letters->Post();
        }
        // NsiMemTable made its own First() call on an empty table, so the cursor is moved again
        // after filling.
        m_letters->First();
    }
    return m_letters.get();
}

TDataSet *Tdm_nsi::GetG52CodeTable()
{
    // The code is a text field here, so the rows pass strings, not integers as the admission list
    // does.
    if (!m_g52Codes)
        m_g52Codes = NsiMemTable(QStringLiteral("G52CODE"),
                                 {{"CODE", ftString, 1, "Код"}, {"NAME", ftString, 40, "Наименование"}},
                                 QStringLiteral("CODE"),
                                 {{QStringLiteral("1"), "Обеспечение предоставлено"},
                                  {QStringLiteral("2"), "Обеспечение не предоставляется"}});
    return m_g52Codes.get();
}

// The result is a status, not a boolean: 0 means found. `record` may be null when only the
// position matters, since a hit leaves the table on that row.
int Tdm_nsi::FindRecord(TcdsTable *table, const QVariant &code, IZRNDataRecord **record)
{
    if (!table)
        return 1;
    table->Open();
    if (!table->FindKey({code}))
        return 1;
    if (record) {
        // Detach hands the reference to the caller, who must release it; otherwise the ComPtr
        // would drop it at the end of this block.
        ComPtr<IZRNDataRecord> r = MakeCom<TZRNCdsDataRecord>(table, false).As<IZRNDataRecord>();
        *record = r.Detach();
    }
    return 0;
}

// S_FALSE counts as success for the SUCCEEDED macro, so callers must compare the result with S_OK.
long Tdm_nsi::KeyExists(TcdsTable *table, const QVariant &code)
{
    if (!table)
        return S_FALSE;
    table->Open();
    return table->FindKey({code}) ? S_OK : S_FALSE;
}

TcdsQuery *Tdm_nsi::GetUtilFeesQuery(const QDate &date)
{
    // Two null dates compare equal, so repeated requests for all rates also reuse the query.
    if (m_utilFeesMade && m_utilFees && date == m_utilFeesDate)
        return m_utilFees.get();
    // A query handed out for another date dies here, so callers must not keep the pointer across a
    // change of date. If building the new one throws, the null pointer makes the next call try
    // again.
    m_utilFees.reset();
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(utilfees);
    if (date.isValid()) {
        // Both bounds are inclusive and a null bound is open: for the 15th, a rate starting that
        // day without an end passes, one that expired on the 14th does not.
        q->SetSQLText(
            QStringLiteral("SELECT * FROM UTILFEES WHERE (STARTDATE IS NULL or STARTDATE <= :DATE) and "
                           "(EXPIRDATE IS NULL or EXPIRDATE >= :DATE) ORDER BY CODE, STARTDATE"));
        q->ParamByName(QStringLiteral("DATE"))->SetAsDateTime(date.startOfDay());
    } else {
        q->SetSQLText(QStringLiteral("SELECT * FROM UTILFEES ORDER BY CODE, STARTDATE"));
    }
    q->Open();
    m_utilFees = std::move(q);
    m_utilFeesDate = date;
    m_utilFeesMade = true;
    return m_utilFees.get();
}

void Tdm_nsi::utilfeesCalcFields(TDataSet *dataSet)
{
    TField *code = dataSet->FindField(QStringLiteral("CODE"));
    TField *name = dataSet->FindField(QStringLiteral("FULLNAME"));
    // A row without a code keeps its FULLNAME untouched.
    if (!code || !name || code->AsString().isEmpty())
        return;
    const auto text = [dataSet](const char *field) {
        TField *f = dataSet->FindField(QLatin1String(field));
        return f ? f->DisplayText() : QString();
    };
    // The three-argument arg() substitutes in one pass, so a "%" inside a value is not taken for a
    // placeholder.
    name->SetAsString(QStringLiteral("Ставка: %1 руб.; коэф.: %2; коэф.(> 3 лет): %3")
                          .arg(text("BASE"), text("K1"), text("K2")));
}

// Puts the cursor on the row that comes first by NPP, then KOD, while the table keeps its own
// index. With KOD 036 at NPP 5 and KOD 840 at NPP 1, the table opens on 840.
void Tdm_nsi::ValnameAfterOpen(TDataSet *dataSet)
{
    if (DeclLoading && DeclLoading())
        return;
    auto *table = qobject_cast<TcdsTable *>(dataSet);
    if (!table)
        return;
    // what goes wrong here must not stop the opening of the table
    try {
        const TIndexData saved = table->SaveIndex();
        table->SetTableIndexFields(QStringLiteral("NPP;KOD"));
        table->First();
        // The key is read under the temporary order and located again after the saved index is
        // back, because a row's position differs between the two.
        const QVariant key = table->GetKeyValues();
        table->RestoreIndex(saved);
        table->LocateKey(key);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Valname after open:" << e.what();
    }
}

// The last parameter is unnamed because display and edit text are the same here.
void Tdm_nsi::SimpleMemoGetText(TField *field, QString &text, bool)
{
    text = OneLine(field->AsString());
}
