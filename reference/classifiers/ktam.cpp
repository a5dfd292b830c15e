// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/ktam.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QVariantList>

// Finds customs offices in two ways: a separate query answers whether an office is valid on a day
// and what it is called, while LoadKtamRecord moves the shared Ktam table itself to one exact
// record. Among these functions only LoadKtamRecord writes the six values below, and only after
// the record was found, so a failed lookup keeps the previous office. Both ways throw when dm_nsi
// does not exist.
QString LastKtamCode;
QString LastKtamKodt;
QString LastKtamName;
QString LastKtamDeliveryAddress;
QString LastKtamDeliveryPhone;
QString LastKtamAddress;

namespace {

// The offices with the code valid on the day; the time of day does not count.
std::unique_ptr<TcdsQuery> KtamValidQuery(const char *select, const QString &code, const QDateTime &date)
{
    if (!dm_nsi)
        throw EZRNError(QStringLiteral("Модуль справочников не создан"));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_nsi->Ktam);
    q->SetSQLText(
        QLatin1String(select) +
        QStringLiteral(" FROM KTAM WHERE (CODE = :CODE) AND ((DBEGIN <= :DAT) AND ((DATAS IS NULL) or "
                       "(DATAS >= :DAT)))"));
    q->ParamByName(QStringLiteral("CODE"))->SetValue(code);
    // Binding the day alone keeps an office valid through its last day: with DATAS at 31 March, a
    // `date` of 31 March 15:00 still satisfies DATAS >= :DAT.
    q->ParamByName(QStringLiteral("DAT"))->SetValue(date.date());
    q->Open();
    return q;
}

} // namespace

QString GetCustomsOfficeName(const QString &code, const QString &defaultName, const QDateTime &date)
{
    std::unique_ptr<TcdsQuery> q = KtamValidQuery("SELECT NAMT", code, date);
    // The default replaces a missing row only; an office found with an empty NAMT does not fall
    // back to it.
    return q->IsEmpty() ? defaultName : q->Fields(0)->AsString();
}

bool KtamCodeValid(const QString &code, const QDateTime &date)
{
    std::unique_ptr<TcdsQuery> q = KtamValidQuery("SELECT COUNT(*)", code, date);
    // COUNT(*) gives a row even when nothing matches, so the number decides, not the presence of a
    // row.
    return !q->IsEmpty() && q->Fields(0)->AsInteger() > 0;
}

// DBEGIN must match exactly, as it picks one period of the code; whether that period is still
// valid is not checked here.
bool LoadKtamRecord(const QString &code, TFieldLines *list, const QDate &begin)
{
    if (!dm_nsi)
        throw EZRNError(QStringLiteral("Модуль справочников не создан"));
    TcdsTable *ktam = dm_nsi->Ktam;
    if (!ktam->Active())
        ktam->Open();
    // an office that is not there leaves the last choice as it was
    if (!ktam->Locate(QStringLiteral("CODE;DBEGIN"), QVariantList{code, begin}))
        return false;
    const auto text = [ktam](const char *field) {
        return ktam->FieldByName(QLatin1String(field))->AsString();
    };
    LastKtamCode = text("CODE");
    LastKtamKodt = text("KODT");
    LastKtamName = text("NAMT");
    LastKtamDeliveryAddress = text("ADR_DOST");
    LastKtamDeliveryPhone = text("TEL_DOST");
    LastKtamAddress = text("ADRTAM");
    if (list)
        ktam->MergeRecordValues(*list);
    return true;
}
