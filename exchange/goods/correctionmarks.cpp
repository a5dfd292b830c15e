// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/goods/correctionmarks.h"

#include "data/client/cdsquery.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dm.h"
#include "platform/db/field.h"

#include <QtCore/QPair>
#include <QtCore/QScopeGuard>
#include <QtCore/QVariant>

namespace {

using TCorrectionValues = QList<QPair<QString, QVariant>>;

// Both ways of adding a mark, by statement and through the client table, write this one value, so
// their rows cannot differ in SIGN.
const QString s_correctionSign = QStringLiteral("1");

// Raises instead of returning null, so callers use the result unchecked. True selects KDT_DOB,
// false CORRECT.
TcdsTable *CorrectionMarksTable(bool goods)
{
    TcdsTable *t = dm ? (goods ? dm->kdt_dob : dm->correct) : nullptr;
    if (!t)
        throw EZRNError(goods ? QStringLiteral("Таблица KDT_DOB не открыта")
                              : QStringLiteral("Таблица CORRECT не открыта"));
    if (!goods)
        KdtRegisterMemoWrite(); // the marks a load holds go first
    return t;
}

// The values are bound by name, so their order in the list is free, but each name must occur as a
// parameter in the statement. Returns the rows affected.
int CorrectionMarksExec(TcdsTable *t, const QString &sql, const TCorrectionValues &values)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    for (const auto &[name, value] : values)
        SetParamFromVariant(q->ParamByName(name), value);
    return q->ExecSQL();
}

// The names here are also the parameter names in the statements below; a statement with further
// values joins its own list to this one.
TCorrectionValues CorrectionMarksKey(const QString &nd, int npp, int g32)
{
    return {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}, {QStringLiteral("G32"), g32}};
}

// The client table shows the rows the statements changed (and a memo of the
// register reads them again).
void CorrectionMarksReload(TcdsTable *t)
{
    // The memo is dropped even while the client table is closed, since the statement has changed
    // the rows in the database either way.
    if (t == dm->correct)
        KdtRegisterMemoForget();
    if (t && t->Active())
        t->Reload();
}

} // namespace

bool HasCorrections(const QString &nd, int npp, int g32)
{
    return HasGoodsCorrections(nd, npp, g32);
}

void SetItemCorrectedFlag(const QString &nd, int npp, int g32, bool value)
{
    TcdsTable *t = CorrectionMarksTable(true);
    const TSchemaSqlNames names(QStringLiteral("KDT_DOB"));
    // %0 stands for the table and %1 to %4 for the listed columns in their order, so the list and
    // the numbers must be changed together. An item without a row is no error: the row count is
    // not looked at.
    CorrectionMarksExec(
        t,
        names.Text(QStringLiteral("Update %0 SET %1 = :ISKTS Where %2 = :ND and %3 = :NPP and %4 = :G32"),
                   {"ISKTS", "ND", "NPP", "G32"}),
        TCorrectionValues{{QStringLiteral("ISKTS"), value}} + CorrectionMarksKey(nd, npp, g32));
    CorrectionMarksReload(t);
}

void RefreshItemCorrectedFlag(const QString &nd, int npp, int g32, bool set)
{
    // The two directions differ: true is an order, false only a request. With marks on two fields,
    // deleting one leaves the flag on; deleting the second takes it off.
    if (set)
        SetItemCorrectedFlag(nd, npp, g32, true);
    else if (!HasCorrections(nd, npp, g32))
        SetItemCorrectedFlag(nd, npp, g32, false);
}

bool DeleteCorrection(const QString &nd, int npp, int g32, const QString &fieldName)
{
    TcdsTable *t = CorrectionMarksTable(false);
    const TSchemaSqlNames names(QStringLiteral("CORRECT"));
    const int rows = CorrectionMarksExec(
        t,
        names.Text(
            QStringLiteral("Delete From %0 Where %1 = :ND and %2 = :NPP and %3 = :G32 and %4 = :FIELDNAME"),
            {"ND", "NPP", "G32", "FIELDNAME"}),
        CorrectionMarksKey(nd, npp, g32) + TCorrectionValues{{QStringLiteral("FIELDNAME"), fieldName}});
    // Comes before the flag is refreshed: the remaining marks are counted there, and a memo still
    // holding the deleted one could keep the flag on.
    CorrectionMarksReload(t);
    RefreshItemCorrectedFlag(nd, npp, g32, false);
    return rows > 0;
}

bool InsertCorrection(const QString &nd, int npp, int g32, const QString &fieldName,
                      const QString &firstValue)
{
    TcdsTable *t = CorrectionMarksTable(false);
    const TSchemaSqlNames names(QStringLiteral("CORRECT"));
    const int rows = CorrectionMarksExec(
        t,
        names.Text(QStringLiteral("Insert Into %0 (%1, %2, %3, %4, %5, %6) "
                                  "Values(:ND, :NPP, :G32, :FIELDNAME, :FIRSTVALUE, :SIGN)"),
                   {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE", "SIGN"}),
        CorrectionMarksKey(nd, npp, g32) + TCorrectionValues{{QStringLiteral("FIELDNAME"), fieldName},
                                                             {QStringLiteral("FIRSTVALUE"), firstValue},
                                                             {QStringLiteral("SIGN"), s_correctionSign}});
    CorrectionMarksReload(t);
    RefreshItemCorrectedFlag(nd, npp, g32, true);
    return rows > 0;
}

void UpdateCorrection(const QString &nd, int npp, int g32, const QString &fieldName, const QString &oldValue,
                      const QString &newValue)
{
    QString first;
    // For a value going 100, 120, 130, 100: the first step adds a mark with 100, the second finds
    // 100 unequal to 130 and does nothing, the third finds 100 again and deletes the mark.
    if (!GetCorrectionFirstValue(nd, npp, g32, fieldName, first)) {
        if (oldValue != newValue)
            InsertCorrection(nd, npp, g32, fieldName, oldValue);
    } else if (first == newValue) {
        DeleteCorrection(nd, npp, g32, fieldName);
    }
}

void UpdateCorrectionInTable(const QString &nd, int npp, int g32, const QString &fieldName,
                             const QString &oldValue, const QString &newValue)
{
    if (oldValue == newValue)
        return;
    TcdsTable *t = CorrectionMarksTable(false);
    // the client table's rows reach the register without a statement here
    const auto forget = qScopeGuard([] { KdtRegisterMemoForget(); });
    QString first;
    if (GetCorrectionFirstValue(nd, npp, g32, fieldName, first)) {
        // A later change leaves the mark alone, because it must go on holding the value before the
        // first change.
        if (first != newValue)
            return;
        // All four key fields take part, as one goods item can have marks on several fields.
        if (t->Active() &&
            t->Locate(QStringLiteral("ND;NPP;G32;FIELDNAME"), QVariantList{nd, npp, g32, fieldName}, {})) {
            t->Delete();
            RefreshItemCorrectedFlag(nd, npp, g32, false);
        } else {
            DeleteCorrection(nd, npp, g32, fieldName); // a row the table does not show
        }
        return;
    }
    if (!t->Active())
        t->Open();
    t->Append();
    try {
        t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        t->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
        t->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        t->FieldByName(QStringLiteral("FIELDNAME"))->SetAsString(fieldName);
        t->FieldByName(QStringLiteral("FIRSTVALUE"))->SetAsString(oldValue);
        t->FieldByName(QStringLiteral("SIGN"))->SetAsString(s_correctionSign);
        t->Post();
    } catch (...) {
        // Takes the half-filled row back before the error goes on, so the table is not left in
        // insert state.
        t->Cancel();
        throw;
    }
    // Reached only after a successful Post, so a refused mark does not flag the item.
    SetItemCorrectedFlag(nd, npp, g32, true);
}

bool ComputeRowsHash(TDataSet *table, const QStringList &fields, QString &digest)
{
    // Reads on from the current record without going to the first one, and leaves the table at its
    // end; a caller that wants all rows positions it first.
    if (!table || !table->Active())
        return false;
    QString text;
    for (; !table->Eof(); table->Next())
        for (const QString &name : fields)
            text += table->FieldByName(name)->AsString() + u'|';
    // Two rows with the fields a, b and c, d give "a|b|c|d". A single empty field gives "|", which
    // becomes empty and returns false, while two empty fields leave "|" and are hashed.
    text.chop(1);
    if (text.isEmpty())
        return false;
    return ComputeTextHash(text, digest);
}
