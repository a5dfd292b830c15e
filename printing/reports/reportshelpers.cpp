// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/reportshelpers.h"

#include "data/client/cdsquery.h"
#include "declaration/model/dm.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/manager/zrn_reportintf.h"

// Positions the declaration data module and opens the subsets and small queries that reports need.
// A declaration that is not found or a subset that cannot be made raises EZRNError, while an empty
// number, or one already current in an active table, leaves the module where it is. Subsets and
// queries are returned as owned objects, and ReportsQueryInt builds on ReportsQuery and frees its
// query before returning.
void ReportsLocateDecl(const QString &nd)
{
    Tdm &m = ReportsDm();
    if (nd.isEmpty() || (m.Decl->Active() && m.Decl->FieldByName(QStringLiteral("ND"))->AsString() == nd))
        return;
    if (!m.LocateDecl(nd))
        throw EZRNError(QStringLiteral("Декларация %1 не найдена.").arg(nd));
}

std::unique_ptr<TcdsTable> ReportsSubset(TcdsTable *table, const QString &keyFields,
                                         const TVarRecArray &values)
{
    std::unique_ptr<TcdsTable> subset = table->CreateSubset(keyFields, values, true, false, -1, false, true);
    if (!subset)
        throw EZRNError(QStringLiteral("Не удалось открыть таблицу %1.").arg(table->TableName));
    return subset;
}

std::unique_ptr<TcdsQuery> ReportsQuery(TcdsTable *table, const QStringList &lines, const QVariantMap &values)
{
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(table);
    query->ConvertQuotes = false;
    query->SetSQL(lines);
    for (auto it = values.begin(); it != values.end(); ++it)
        query->ParamByName(it.key())->SetValue(it.value());
    query->Open();
    return query;
}

int ReportsQueryInt(TcdsTable *table, const QStringList &lines, const QVariantMap &values)
{
    const std::unique_ptr<TcdsQuery> query = ReportsQuery(table, lines, values);
    if (query->IsEmpty() || query->FieldCount() == 0)
        return 0;
    // The field belongs to the query, so its value must be read before the query goes out of
    // scope.
    const TField *field = query->Fields(0);
    return field->IsNull() ? 0 : field->AsInteger();
}

bool ReportsAnswerType(REFIID iid, const GUID &type, IZRNDocument *document, void **object)
{
    if (iid != type)
        return false;
    *object = document;
    // The caller gets its own reference, which it must release under the COM rules.
    document->AddRef();
    return true;
}

// The service is looked up once and kept, so the end call goes to the same object as the begin
// call. Without the service both are skipped.
TReportsUpdateBracket::TReportsUpdateBracket() : m_updatable(HostService<IZRNUpdatable>())
{
    if (m_updatable)
        m_updatable->BeginUpdate();
}

TReportsUpdateBracket::~TReportsUpdateBracket()
{
    if (m_updatable)
        m_updatable->EndUpdate();
}
