// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/d47/d47calc.h"

#include "calc/decl/declcalc.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>

#include <cmath>

namespace {

// A null table, a closed one, a missing field and a null value all give an empty string, so
// callers can test for emptiness without checking the table first.
QString D47Text(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Zero also stands for a missing or null value; where that difference matters, callers test the
// text with D47Text.
double D47Float(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// The cast gives null for a remote server of another type, so that case answers false just as a
// missing table does. LoadD47FromBoxG40 opens a transaction only on true.
bool D47OnDatabase(TcdsTable *table)
{
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

} // namespace

TD47Calc::TD47Calc(int kind, const QString &nd, const QDateTime &date, bool showLog, bool passRecords,
                   int data)
    : TPyCalcObj(kind, nd, date, showLog, passRecords, data)
{
    TnvedManager = DeclTnvedManager();
    // Derived from the base's CalcDate, so the base constructor has to run first. CanCalcItem
    // checks the commodity codes against this version.
    CalcVersion = VersionForDate(QDateTimeToDateTime(CalcDate));
}

TD47Calc::~TD47Calc() = default;

bool TD47Calc::CanCalculate()
{
    // An open edit is settled before the date is read: changes are posted, while an edit without
    // changes is cancelled and writes nothing.
    if (dm->Decl->State() == dsEdit || dm->Decl->State() == dsInsert) {
        if (dm->Decl->Modified())
            dm->Decl->Post();
        else
            dm->Decl->Cancel();
    }
    // Cleared here so that a repeated calculation does not show the warnings of the previous one.
    Warnings.clear();
    if (D47Text(dm->Decl, "G542").isEmpty())
        throw EZRNError(QStringLiteral("Отсутствует дата расчета."));
    return true;
}

bool TD47Calc::PassDeclarationRecords(const TPyObject &object)
{
    // The base goes first, so the attributes set below replace any it has set under the same
    // names.
    TPyCalcObj::PassDeclarationRecords(object);
    SetAttribute(object, QStringLiteral("decl_rec"), RecordToDict(dm->Decl));
    SetAttribute(object, QStringLiteral("decl_reg_rec"), RecordToDict(dm->decl_reg));
    SetAttribute(object, QStringLiteral("doblistcc_rec"), QVariant());
    if (!dm->Decl_PP->Active())
        dm->Decl_PP->Open();
    SetAttribute(object, QStringLiteral("pp_recs"), DataSetToList(dm->Decl_PP));
    PassQueryRecords(object, QStringLiteral("dcldinfo_recs"), dm->DCLDINFO, QStringLiteral("ND"), ND, false);
    SetAttribute(object, QStringLiteral("dts_rec"), QVariant());
    return true;
}

bool TD47Calc::PassItemRecords(const TPyObject &object, int item)
{
    // The values stand in the same order as the names in `keys`: ND, then G32.
    const QVariantList key{ND, item};
    const QString keys = QStringLiteral("ND;G32");
    // the addition's own fields in place of the goods item's
    SetAttribute(object, QStringLiteral("doblist_rec"),
                 Finishing ? RecordToDict(dm->Doblist) : RecordToDict(dm->Doblist, dm->D47));
    TDataSet *repay = dm->SecondaryDocs() ? dm->SecondaryDocs()->g47_repay : nullptr;
    if (repay)
        PassQueryRecords(object, QStringLiteral("g47_repay_recs"), repay, keys, key, false);
    else
        SetAttribute(object, QStringLiteral("g47_repay_recs"), QVariant());
    PassQueryRecords(object, QStringLiteral("g40_recs"), dm->Decl_g40, keys, key, false);
    PassQueryRecords(object, QStringLiteral("g44_recs"), dm->Decl_G44, keys, key, false);
    SetAttribute(object, QStringLiteral("dts_dob_rec"), QVariant());
    SetAttribute(object, QStringLiteral("tnved4"), QVariant());
    SetAttribute(object, QStringLiteral("tnved"), QVariant());
    // The code follows the same switch as doblist_rec: the addition's row while items are
    // calculated, the goods item when finishing.
    PassTnvedRecords(object, Finishing ? D47Text(dm->Doblist, "G33") : D47Text(dm->D47, "G33"));
    return true;
}

// Problems found here become warnings and do not stop the item, so the answer is true in every
// case. The number in each entry, 0 to 2, tells TDeclCalc::WarningsTexts which kind it is.
bool TD47Calc::CanCalcItem(int item)
{
    // FinishCalc leaves the flag set, so it is reset for each item; otherwise PassItemRecords
    // would pass the goods item without the addition's fields.
    Finishing = false;
    TDataSet *addition = dm->D47;
    const QString code = D47Text(addition, "G33");
    const QString entry = QStringLiteral("Товар №%1. Код %2").arg(item).arg(code);
    if (TnvedManager && IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG33")) &&
        TnvedManager->CheckCode(CalcVersion, code, QDateTimeToDateTime(CalcDate), false) != 0)
        Warnings.append({entry, 0});
    if (IsDeclTypeCond1() && D47Float(addition, "AKC") != 0) {
        const QString unit = D47Text(addition, "AKCEDI");
        // With AKCEDI starting with 166 and G41A equal to 166, only G315A must be filled. With
        // another G41A, or an empty AKCEDI, both G315CN and G315C are required.
        if (!unit.isEmpty() && unit.left(3) == D47Text(addition, "G41A")) {
            if (D47Text(addition, "G315A").isEmpty())
                Warnings.append({entry, 1});
        } else if (D47Text(addition, "G315CN").isEmpty() || D47Text(addition, "G315C").isEmpty()) {
            Warnings.append({entry, 2});
        }
    }
    return true;
}

bool TD47Calc::CalcAllItems()
{
    TcdsTable *additions = dm->D47;
    if (!additions->Active())
        additions->Open();
    // Posted before the bookmark is taken and the cursor moves, so the loop starts with no row
    // half edited.
    PostIfEditing(additions);
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    if (progress)
        progress->InitProgress(QStringLiteral("Расчет..."), additions->RecordCount());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    additions->DisableControls();
    const TBookmark current = additions->GetBookmark();
    // Runs on an exception too, so the row, the controls, the mouse cursor and the progress
    // display are restored however the loop ends. The row is put back before the controls are
    // enabled, which keeps the movement off the screen.
    const auto restore = qScopeGuard([&] {
        if (additions->BookmarkValid(current))
            additions->GotoBookmark(current);
        additions->EnableControls();
        QGuiApplication::restoreOverrideCursor();
        if (progress)
            progress->DeinitProgress();
    });
    bool answer = true;
    // CanCalcItem and PassItemRecords read the row the cursor stands on instead of searching by
    // item number, so D47 itself has to be walked. The first false answer ends the loop and is
    // returned.
    for (additions->First(); !additions->Eof() && answer; additions->Next()) {
        answer = CalcItem(additions->FieldByName(QStringLiteral("G32"))->AsInteger());
        if (progress)
            progress->StepProgress();
    }
    return answer;
}

bool TD47Calc::FinishCalc()
{
    // Must be set before the records are passed: it makes PassItemRecords use the goods item's own
    // fields and code. The base then finishes with these records in place.
    Finishing = true;
    if (PassRecords)
        PassItemRecords(CalcObject, dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger());
    return TPyCalcObj::FinishCalc();
}

bool TD47Calc::AfterCalc()
{
    // The casts give the list one common element type. Tables that are null or closed are skipped,
    // not opened.
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->decl_reg),
                        static_cast<TDataSet *>(dm->decl_G47), static_cast<TDataSet *>(dm->decl_GB),
                        static_cast<TDataSet *>(dm->Decl_PP), static_cast<TDataSet *>(dm->D47)})
        if (t && t->Active())
            t->Refresh();
    return true;
}

void TD47Calc::ShowCalcLog()
{
    for (const QString &text : TDeclCalc::WarningsTexts(Warnings))
        ShowWarningMsg(text);
    TPyCalcObj::ShowCalcLog();
}

bool RunD47Calc()
{
    const TField *g542 = dm->Decl->FieldByName(QStringLiteral("G542"));
    // A null G542 is handed on as a null date; CanCalculate is where a missing date becomes an
    // error.
    const QDateTime date = g542->IsNull() ? QDateTime() : DateTimeToQDateTime(g542->AsDateTime());
    return RunPyCalc<TD47Calc>(5, D47Text(dm->Decl, "ND"), date, false, true, 0);
}

// The part of `value` that falls to `weight` out of `wholeWeight`, rounded to two decimals: value
// 100, weight 1 of 3 gives 33.33. If either weight is zero the value comes back whole and
// unrounded, which also avoids dividing by zero.
double D47WeightShareValue(double value, double weight, double wholeWeight)
{
    if (weight == 0 || wholeWeight == 0)
        return value;
    return std::round(weight * value / wholeWeight * 100.0) / 100.0;
}

bool LoadD47FromBoxG40()
{
    TcdsTable *box40 = dm->Decl_g40;
    if (!box40->Active())
        box40->Open();
    // Checked before the question, so the user is not asked to give up the current rows when there
    // is nothing to load. False is therefore returned only when the user declines.
    if (box40->IsEmpty())
        throw EZRNError(QStringLiteral("Графа 40 не содержит данных."));
    if (!AskYesNo(
            QStringLiteral("Внимание!\n\rТекущие данные будут удалены.\n\rЗагрузить данные из графы 40")))
        return false;
    TcdsTable *additions = dm->D47;
    if (!additions->Active())
        additions->Open();
    // Stays null when the table is not on a connected alias; commit and rollback are then skipped.
    const std::unique_ptr<TcdsTransaction> transaction =
        D47OnDatabase(additions) ? std::make_unique<TcdsTransaction>(additions) : nullptr;
    additions->DisableControls();
    box40->DisableControls();
    const auto enable = qScopeGuard([&] {
        box40->EnableControls();
        additions->EnableControls();
    });
    try {
        additions->First();
        // Each deletion shrinks the set, so the loop tests for emptiness and never calls Next.
        while (!additions->IsEmpty())
            additions->Delete();
        int line = 0;
        for (box40->First(); !box40->Eof(); box40->Next()) {
            additions->Append();
            const auto set = [additions](const char *name, const QString &text) {
                // Empty text and fields the table lacks are passed over, so the appended row keeps
                // whatever value it started with.
                if (TField *f = additions->FindField(QLatin1String(name)); f && !text.isEmpty())
                    f->SetAsString(text);
            };
            additions->FieldByName(QStringLiteral("LineNumber"))->SetAsInteger(++line);
            set("G33", D47Text(box40, "TNVED"));
            for (const char *f : {"G40_1", "G40_2", "G40_3", "G40_4"})
                set(f, D47Text(box40, f));
            set("G38", D47Text(box40, "G38D"));
            set("G315A", D47Text(box40, "AMOUNT"));
            set("G315", D47Text(box40, "UNIT"));
            // The value is split only when both weights are given: G45 1000 with G38D 30 and G38P
            // 120 loads 250. Otherwise G45 is taken whole.
            const bool weighed = !D47Text(box40, "G38D").isEmpty() && !D47Text(box40, "G38P").isEmpty();
            const double value = weighed
                                     ? D47WeightShareValue(D47Float(box40, "G45"), D47Float(box40, "G38D"),
                                                           D47Float(box40, "G38P"))
                                     : D47Float(box40, "G45");
            // An empty G45 leaves the field unset instead of writing the zero D47Float would give.
            if (!D47Text(box40, "G45").isEmpty())
                additions->FieldByName(QStringLiteral("G45"))->SetAsFloat(value);
            additions->Post();
        }
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // The unfinished row is dropped first, then the transaction is rolled back. Reopening
        // makes the dataset read its rows again, since those in memory reflect the undone changes.
        // The error then goes on to the caller.
        CancelIfEditing(additions);
        if (transaction) {
            transaction->Rollback();
            additions->Close();
            additions->Open();
        }
        throw;
    }
    additions->First();
    return true;
}

void CopyD47ValueToAll(const QString &fieldName, const QString &text)
{
    TcdsTable *additions = dm->D47;
    if (!additions->Active() || additions->IsEmpty())
        return;
    // Saves the row being edited before the bookmark is taken, as the loop below leaves that row.
    PostIfEditing(additions);
    const TBookmark current = additions->GetBookmark();
    additions->DisableControls();
    const auto enable = qScopeGuard([&] {
        if (additions->BookmarkValid(current))
            additions->GotoBookmark(current);
        additions->EnableControls();
    });
    for (additions->First(); !additions->Eof(); additions->Next()) {
        // Rows that already hold the text are not changed, and PostIfEditing posts only a row in
        // an edit state, so such rows are not written again.
        SetFieldValueIfChanged(additions->FieldByName(fieldName), text);
        PostIfEditing(additions);
    }
}
