// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/goods/licenceletters.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/g44docs.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

namespace {

// A mark of the goods row as a number (no field or null: 0).
int LettersGoodsInt(TDataSet *goods, const char *name)
{
    // A null dataset is accepted here, so the routines built on this read an absent dataset, field
    // or value alike as 0, an unset mark.
    const TField *f = goods ? goods->FindField(QLatin1String(name)) : nullptr;
    if (!f || f->IsNull())
        return 0;
    // Text that is not a whole number, such as "1.0" or a letter, also counts as 0.
    bool ok = false;
    const int value = f->AsString().trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString LettersGoodsText(TDataSet *goods, const char *name)
{
    const TField *f = goods ? goods->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// An attribute of the nomenclature record as a number (absent or empty: 0).
int LettersRecordInt(const QVariantMap &record, const char *name)
{
    // The key is put in upper case before the lookup, so "LicImp_PR" is sought as "LICIMP_PR".
    // QVariantMap keys are case sensitive: an attribute stored under a mixed-case key would read
    // as 0.
    return record.value(QString::fromLatin1(name).toUpper()).toString().trimmed().toInt();
}

// Decides from the goods item's own marks first; only when none of them rules the letter out do
// the attributes of the nomenclature record count.
bool LettersLicenceDue(TDataSet *goods, const QVariantMap &record)
{
    if (IsDeclTypeCond1()) {
        if (LettersGoodsInt(goods, "LICIMP") >= 1 || LettersGoodsInt(goods, "DOUBLE") == 1)
            return false;
        if (LettersRecordInt(record, "LicImp") >= 1)
            return true;
        // CfgPutC widens the test: with it any positive LicImp_PR makes the letter due, without it
        // only 1 and 3 do. A value of 2 therefore gives the letter only while the setting is on.
        const int previous = LettersRecordInt(record, "LicImp_PR");
        return (CfgPutC() ? previous > 0 : previous == 1 || previous == 3) ||
               LettersRecordInt(record, "Double") == 1 || LettersRecordInt(record, "Double_PR") == 1;
    }
    if (IsDeclTypeCond2()) {
        // The two marks are tested differently: any non-zero REG rules the letter out, but LICEXP
        // only when it is exactly 1. The record side below likewise takes any non-zero Reg but
        // only 1 for Reg_PR.
        if (LettersGoodsInt(goods, "LICEXP") == 1 || LettersGoodsInt(goods, "REG") != 0)
            return false;
        return LettersRecordInt(record, "LicExp") == 1 || LettersRecordInt(record, "LicExp_PR") == 1 ||
               LettersRecordInt(record, "Reg") != 0 || LettersRecordInt(record, "Reg_PR") == 1;
    }
    return false;
}

// The goods numbers of the declaration with a licensing document in box 44,
// the document codes bound as parameters.
QSet<int> LettersGoodsWithLicenceDocs(const QString &nd)
{
    QSet<int> numbers;
    // Without codes the IN list would be empty, which is not valid SQL. The empty set answered
    // instead leaves each row to be decided by its nomenclature record.
    const QStringList codes = GetDtsG44Codes();
    if (codes.isEmpty() || !dm)
        return numbers;
    TcdsTable *g44 = dm->Decl_G44;
    const TSchemaSqlNames names(g44);
    QStringList marks;
    for (int i = 0; i < codes.size(); ++i)
        marks << QStringLiteral(":C%1").arg(i);
    // The placeholder (CODES) gives way to the parameter marks, so two codes end as IN (:C0, :C1).
    // The marks are numbered by position and must match the names bound in the loop below.
    const QString sql =
        names
            .Text(QStringLiteral("SELECT %1, COUNT(*) FROM %0 WHERE %2 = :ND AND %3 IN (CODES) GROUP BY %1"),
                  {QStringLiteral("G32"), QStringLiteral("ND"), QStringLiteral("G441")})
            .replace(QStringLiteral("(CODES)"), u'(' + marks.join(QStringLiteral(", ")) + u')');
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g44);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    for (int i = 0; i < codes.size(); ++i)
        q->ParamByName(QStringLiteral("C%1").arg(i))->SetAsString(codes.at(i));
    q->Open();
    for (q->First(); !q->Eof(); q->Next())
        if (q->Fields(1)->AsInteger() > 0)
            numbers.insert(q->Fields(0)->AsInteger());
    return numbers;
}

} // namespace

QString GetLicenceLetter(TDataSet *goods, IZRNDataRecord *record, bool interactive)
{
    // Whether the letter is due is settled before the question, so the user is asked only when the
    // letter would otherwise be set.
    if (!LettersLicenceDue(goods, RecordValues(record)))
        return QString();
    // Answering no drops the letter. Export types and calls without `interactive` skip the
    // question and get the letter even when SAFETY is set.
    if (IsDeclTypeCond1() && interactive && LettersGoodsInt(goods, "SAFETY") != 0 &&
        !AskYesNoFmt(
            QStringLiteral("Товар %d. %s. \r\n%s\r\n\r\nВнимание! Товар попадает под применение запретов "
                           "и ограничений! Нужна буква \"С\" в графе 33"),
            {LettersGoodsInt(goods, "G32"), LettersGoodsText(goods, "G33"),
             LettersGoodsText(goods, "G312C")}))
        return QString();
    return QStringLiteral("С");
}

QString GetMarkingLetter(TDataSet *goods, IZRNDataRecord *record)
{
    // MARK has opposite effects in the two sources: 1 on the goods item suppresses the letter,
    // while 1 in the nomenclature record calls for it.
    if (!IsDeclTypeCond1() || LettersGoodsInt(goods, "MARK") == 1)
        return QString();
    const QVariantMap values = RecordValues(record);
    return LettersRecordInt(values, "MARK") == 1 || LettersRecordInt(values, "MARK_PR") == 1
               ? QStringLiteral("М")
               : QString();
}

QString GetTraceLetter(TDataSet *goods)
{
    return LettersGoodsInt(goods, "TRACE") == 1 ? QStringLiteral("П") : QString();
}

bool IsLicenceLetterFixed(TField *g33c)
{
    // Codes 5 and 7 carry the bit, while 0, 1 and 3 do not. A missing field counts as fixed, but
    // empty or non-numeric text reads as 0 and so as not fixed.
    return !g33c || (g33c->AsString().trimmed().toInt() & 4) != 0;
}

void SetLicenceLettersOfGoods(TDataSet *goods)
{
    if (!goods || !goods->FindField(QStringLiteral("G33_C")))
        return;
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    // Both required services are fetched before BeginUpdate, so raising for a missing one leaves
    // no busy bracket open. The progress display is optional and tested at each use.
    const ComPtr<IZRNUpdatable> updatable = HostService<IZRNUpdatable>();
    if (!updatable)
        throw EZRNError(QStringLiteral("Интерфейс IZRNUpdatable не поддерживается."));
    const ComPtr<IZRNTnvedManager3> tnved = DeclTnvedManager();
    if (!tnved)
        throw EZRNError(QStringLiteral("Интерфейс iTnvManager не поддерживается."));
    updatable->BeginUpdate();
    if (progress)
        progress->InitProgress(QStringLiteral("Ждите..."), goods->RecordCount());
    // The walk below moves the current row, so the goods number is kept for the way out.
    const int current = LettersGoodsInt(goods, "G32");
    goods->DisableControls();
    // Runs on a throw as well as on a normal return and undoes the steps in reverse order:
    // controls, progress, busy bracket. The remembered goods item is dealt with first, while the
    // controls are still disabled, and only for dm.Doblist.
    const auto restore = qScopeGuard([&] {
        if (current > 0 && goods == static_cast<TDataSet *>(dm->Doblist))
            IsGoodsItemPresent(current);
        goods->EnableControls();
        if (progress)
            progress->DeinitProgress();
        updatable->EndUpdate();
    });
    // Asked once for the whole declaration, taking ND from the current row before the walk starts,
    // instead of one query per goods item.
    const QSet<int> withDocs = LettersGoodsWithLicenceDocs(LettersGoodsText(goods, "ND"));
    TField *g33c = goods->FieldByName(QStringLiteral("G33_C"));
    TField *g331 = goods->FindField(QStringLiteral("G331"));
    for (goods->First(); !goods->Eof(); goods->Next()) {
        ComPtr<IZRNDataRecord> record;
        const int version = dm ? dm->GetRateDate().toInt() : 0;
        // An answer other than S_OK is treated as no record, which gives the row code 0 instead of
        // ending the walk.
        if (tnved->GetTnvedRecord(version, LettersGoodsText(goods, "G33"), record.put()) != S_OK)
            record = nullptr;
        int code = 0;
        if (record && !RecordValues(record.get()).isEmpty()) {
            // A licensing document settles the row as 1 whatever the record says. Otherwise the
            // decision is made without questions, so the walk never stops to ask about a SAFETY
            // item.
            if (withDocs.contains(LettersGoodsInt(goods, "G32")))
                code = 1;
            else
                code = GetLicenceLetter(goods, record.get(), false).isEmpty() ? 1 : 3;
        }
        // 1 becomes 5 and 3 becomes 7. 0 stays 0, so IsLicenceLetterFixed answers false for a row
        // without a record.
        if (code != 0)
            code += 4;
        // Only the writing of the row is guarded; an exception from the nomenclature lookup above
        // still ends the walk.
        try {
            goods->Edit();
            g33c->SetAsString(QString::number(code));
            // Bit 2 carries the letter: 7 has it, while 5 and 0 do not and empty G331.
            if (g331)
                g331->SetAsString((code & 2) ? QStringLiteral("С") : QString());
            goods->Post();
        } catch (const std::exception &) {
            goods->Cancel();
        }
        if (progress)
            progress->StepProgress();
    }
}
