// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/zrn_unitable.h"

#include "data/intf/dbtools.h"
#include "data/intf/zrn_componentintf.h"
#include "platform/db/dberrors.h"

// Presents one SQL table as an IZRNDataset and keeps the texts that go with it: index lines and
// the condition of a fetch. TIntf holds only a pointer to its table, so it is valid just as long
// as the table, and its setters change the table directly. IndexLine codes an index as text and
// DescribeIndexLine decodes it when GetIndex is asked. SetProviderParams turns parameters into the
// condition and tells whether it changed.
class TZRNUniTable::TIntf final : public TComponentInterfaces<IZRNDataset>
{
public:
    explicit TIntf(TZRNUniTable *table) : m_table(table) {}
    QString GetFullName() override { return m_table->FullName; }
    HRESULT SetFullName(const QString &name) override
    {
        m_table->FullName = name;
        return S_OK;
    }
    QString GetTableName() override { return m_table->TableName(); }
    HRESULT SetTableName(const QString &name) override
    {
        m_table->SetTableName(name);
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
        TField *f = m_table->Fields(index);
        *field = NewFieldIntf(f);
        return S_OK;
    }
    int GetIndexCount() override { return int(m_table->IndexList.size()); }
    HRESULT GetIndex(int index, IZRNIndex **result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        // The result is cleared before this check, so a refused index leaves null in it.
        if (index < 0 || index >= m_table->IndexList.size())
            return E_INVALIDARG;
        QString name, fields;
        int options = 0;
        DescribeIndexLine(m_table->IndexList[index], index, &name, &options, &fields);
        *result = MakeCom<TZRNIndex>(name, options, fields).Detach();
        return S_OK;
    }
    // The out value stays as it was: the table has no provider of its own.
    QString GetProviderName() override { return QString(); }
    HRESULT SetProviderName(const QString &) override { return E_FAIL; }
    int GetUpdateType() override { return 0; }

private:
    TZRNUniTable *m_table;
};

// TIntf only stores the pointer here, so it reads nothing from a table still under construction.
TZRNUniTable::TZRNUniTable(TSqlConnection *connection, QObject *owner)
    : TDataSet(owner), m_connection(connection), m_intf(std::make_unique<TIntf>(this))
{}

// Defined here because the header only declares TIntf, and unique_ptr needs the whole type to
// delete it.
TZRNUniTable::~TZRNUniTable() = default;

IZRNDataset *TZRNUniTable::DatasetIntf()
{
    return m_intf.get();
}

QString TZRNUniTable::IndexLine(IZRNIndex *index)
{
    if (!index)
        return QString();
    const int o = index->GetOptions();
    QString line;
    if (o & 4)
        line += QStringLiteral("/d");
    if (o & 2)
        line += QStringLiteral("/u");
    // Bits 8 and 1 both suppress "/c". Options 6 with the fields "A;B" give "/d/u/cA;B".
    if (!(o & 8) && !(o & 1))
        line += QStringLiteral("/c");
    return line + index->GetFields();
}

void TZRNUniTable::DescribeIndexLine(const QString &line, int i, QString *name, int *options, QString *fields)
{
    int o = i == 0 ? (1 | 2) : 8;
    int start = 0;
    // Each option found moves the start of the field list by two characters, so the options must
    // lead the line.
    if (line.contains(QStringLiteral("/d"))) {
        o |= 4;
        start = 2;
    }
    if (line.contains(QStringLiteral("/u"))) {
        o |= 2;
        start += 2;
    }
    if (line.contains(QStringLiteral("/c"))) {
        o &= ~8;
        start += 2;
    }
    const QString list = line.mid(start);
    *fields = list;
    *options = o;
    *name = list.contains(u';') ? QStringLiteral("sIndex_%1").arg(i) : list.trimmed();
}

bool TZRNUniTable::SetProviderParams(const TParams &params)
{
    // Parameters are matched by name, so a different order still counts as the same. An empty set
    // on a new table is also the same, and the condition stays empty.
    bool same = params.Count() == m_params.Count();
    for (int i = 0; same && i < params.Count(); ++i) {
        const TParam *given = params.Items(i);
        const TParam *mine = m_params.FindParam(given->Name());
        same = mine && mine->Value() == given->Value();
    }
    if (same)
        return false;
    // Parameter names come from the client: only the table's own fields go
    // into the text, quoted.
    QStringList parts;
    for (int i = 0; i < params.Count(); ++i) {
        const QString name = params.Items(i)->Name();
        if (FieldCount() > 0 && !FindField(name))
            DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
        // The placeholder keeps the plain name, which has to match the parameter; only the column
        // is quoted, by the connection's dialect.
        const QString column = m_connection ? m_connection->Dialect().QuoteIdentifier(name) : name;
        parts.append(QStringLiteral("%1 = :%2").arg(column, name));
    }
    // Stored only after the loop, so a name refused there leaves the earlier parameters and
    // condition in place.
    m_params = params;
    m_where = parts.join(QStringLiteral(" AND "));
    return true;
}
