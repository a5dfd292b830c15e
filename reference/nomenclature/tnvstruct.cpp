// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvstruct.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

namespace {

// Builds the client tables of one database connection from a schema, links them and attaches their
// field events. The constructor creates the alias first, then a table for each schema entry of the
// module named here and for Edizm, picks the named members out of that list, and calls Loaded()
// last, when links, filters and events are in place. The field events are static and work only
// through the field they are given. The destructor detaches the alias before it closes and deletes
// the tables.
const QString s_structModule = QStringLiteral("dm_tnved");

} // namespace

TTnvStruct::TTnvStruct(QObject *owner, const TSchema *schema) : Tzrndm(owner)
{
    const TSchema &s = schema ? *schema : TSchema::Declaration();
    tnved_conn = CreateSchemaAlias(this, "tnved_conn", QStringLiteral("ТН ВЭД"));
    for (const TSchemaTable &st : s.Tables())
        if (st.module.compare(s_structModule, Qt::CaseInsensitive) == 0)
            m_tables.append(CreateSchemaClientTable(this, st, tnved_conn));
    // the units of measure live in the reference database
    if (const TSchemaTable *units = s.FindDataset(QStringLiteral("Edizm"), QStringLiteral("dm_nsi"))) {
        // Found under another module name, so the loop above passes it by; in m_tables it shares
        // the Loaded, Close and delete passes.
        Edizm = CreateSchemaClientTable(this, *units, tnved_conn);
        m_tables.append(Edizm);
    }
    // Table() gives null for an absent name; the check below turns that into one exception before
    // a pointer is used.
    tnved_version = Table(QStringLiteral("tnved_version"));
    tnved_versions = Table(QStringLiteral("tnved_versions"));
    TnvTree = Table(QStringLiteral("TnvTree"));
    TnvedAll = Table(QStringLiteral("TnvedAll"));
    Tnved = Table(QStringLiteral("Tnved"));
    Tnved4 = Table(QStringLiteral("Tnved4"));
    TnvedCC = Table(QStringLiteral("TnvedCC"));
    TnvedCU = Table(QStringLiteral("TnvedCU"));
    Tnvlook = Table(QStringLiteral("Tnvlook"));
    tp_prim = Table(QStringLiteral("tp_prim"));
    tnAddInf = Table(QStringLiteral("tnAddInf"));
    for (TcdsTable *t : {tnved_version, tnved_versions, TnvTree, TnvedAll, Tnved, Tnved4, TnvedCC, TnvedCU,
                         Tnvlook, tp_prim, tnAddInf, Edizm})
        if (!t)
            throw EZRNError(QStringLiteral("The table structure lacks the nomenclature tables"));
    dsTnved4 = new TDataSource(this);
    dsTnved4->setObjectName(QStringLiteral("dsTnved4"));
    dsTnved4->SetDataSet(Tnved4);
    for (TcdsTable *detail : {Tnved, TnvedCC, TnvedCU}) {
        // A detail row must equal the current Tnved4 row in both VERSION and CODE.
        detail->SetMasterSource(dsTnved4);
        detail->SetMasterFields(QStringLiteral("VERSION;CODE"));
    }
    // Codes compare as text: '0511' passes, while '06' and '0601' do not.
    TnvedAll->SetFilter(QStringLiteral("CODEMIN<'06'"));
    TnvedCU->SetFilter(QStringLiteral("CODE<'06'"));
    TnvedAll->FieldByName(QStringLiteral("NOTE"))->OnGetText = &TTnvStruct::SimpleMemoGetText;
    TnvedAll->FieldByName(QStringLiteral("NOTE"))->OnSetText = &TTnvStruct::MemoSetText;
    Tnved4->FieldByName(QStringLiteral("KR_NAIM"))->OnGetText = &TTnvStruct::SimpleMemoGetText;
    for (const char *name : {"prim", "isprim", "typemin", "typemax"})
        TnvedAll->FieldByName(QLatin1String(name))->OnChange = &TTnvStruct::Zero2EmptyChange;
    for (TcdsTable *t : std::as_const(m_tables))
        t->Loaded();
}

TTnvStruct::~TTnvStruct()
{
    // the manager the alias holds may keep the tables in its list: it goes while they exist
    tnved_conn->SetDatabase(nullptr);
    for (TcdsTable *t : std::as_const(m_tables))
        t->Close();
    // A deleted QObject leaves its parent's child list, so the base destructor does not delete
    // these again.
    qDeleteAll(m_tables);
}

TcdsTable *TTnvStruct::Table(const QString &name) const
{
    for (TcdsTable *t : m_tables)
        if (t->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return t;
    return nullptr;
}

void TTnvStruct::SimpleMemoGetText(TField *field, QString &text, bool)
{
    text = OneLine(field->AsString());
}

void TTnvStruct::MemoSetText(TField *field, const QString &text)
{
    // A field of another dataset class is left unchanged.
    if (auto *table = qobject_cast<TcdsTable *>(field->DataSet()))
        table->SetFieldTextIfDiffers(field->FieldName(), text);
}

void TTnvStruct::Zero2EmptyChange(TField *field)
{
    TDataSet *ds = field->DataSet();
    // Only the exact text "0" is cleared, and only in edit or insert state; "0.0" stays.
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert) && field->AsString() == QStringLiteral("0"))
        field->Clear();
}
