// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's other documents: numbering and deletion of ODoc, the
// goods lines of ODoc_d with their numbering and derived values.
#include "declaration/model/currentrow_p.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/ruleguards_p.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QScopeGuard>

#include <cmath>

namespace {

// Handlers that BindODocRules attaches to the ODoc and ODoc_d datasets and to three fields of
// ODoc_d. A new document's ID goes from ODocBeforeInsert through NewKey() to ODocNewRecord and is
// checked again in ODocBeforePost. A new line's number goes from ODoc_dBeforeInsert through the
// dataset's Tag to ODoc_dNewRecord; on a cancel Tag carries it from ODoc_dBeforeCancel to
// ODoc_dAfterCancel. The static flags below stop handlers from re-entering and carry a refused ID
// from the reconcile handler to the repeated post.
constexpr int s_odocRetries = 5;

bool s_odocCancel = false;
// Shared by the G42 and KodVal handlers, so that a change of one field during the other's
// calculation starts no second one.
bool s_odocG42 = false;
bool s_odocIdTaken = false; // the database refused a new document's ID
// Repeated posts since the last one that ended without a refusal.
int s_odocIdTries = 0;

QString odocNd()
{
    return CurrentText(CurrentField(dm->Decl, "ND"));
}

int odocId()
{
    return CurrentInt(CurrentField(dm->ODoc, "ID"), 0);
}

// G45 of the line := G42 at the rate of its currency on the declaration's date, whole roubles.
void odocLineValue(TDataSet *line)
{
    TcdsTable *doc = dm->ODoc;
    const int type = CurrentInt(CurrentField(doc, "Type"), 0);
    // Type 10 keeps its G45 as entered, type 2 is calculated only when the field setting allows
    // it, and other types are calculated regardless of that setting.
    if (type == 10 || (type == 2 && !IsFieldAutoFill(5002, QStringLiteral("DbGrid1:G45"))))
        return;
    TField *g42 = line->FindField(QStringLiteral("G42"));
    TField *g45 = line->FindField(QStringLiteral("G45"));
    // An empty G42 leaves the old G45 in place instead of clearing it.
    if (!g42 || !g45 || g42->IsNull())
        return;
    TField *kodVal = line->FindField(QStringLiteral("KodVal"));
    // The line's own currency wins; the document's is used only when the line has none.
    const QString currency =
        kodVal && !kodVal->IsNull() ? kodVal->AsString() : CurrentText(CurrentField(doc, "KodVal"));
    TField *g542 = CurrentField(dm->Decl, "G542");
    const QDate date = g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
    const std::optional<double> rate = RefCrossRate(currency, QStringLiteral("643"), date);
    if (!rate)
        return;
    const QString text = QString::number(RoundHalfUp(g42->AsFloat() * *rate));
    // An equal value is not written again, so the field gets no needless edit.
    if (g45->IsNull() || g45->AsString() != text)
        UpdateFieldStringEdit(g45, text);
}

// Moves the lines of the document numbered above `from` by `by` (1 or -1)
// through negative numbers, so that MainID;G32 stays unique throughout.
void odocShiftLines(int id, int from, int by)
{
    TcdsTable *lines = dm->ODoc_d;
    // One transaction spans both updates, because after the first alone the moved lines hold
    // negative numbers.
    TcdsTransaction transaction(lines);
    dmsql::Exec(lines,
                dmsql::Text(lines,
                            QStringLiteral("UPDATE %0 SET %2 = -%2 - :BY WHERE %1 = :ID AND %2 >= :G32"),
                            {"MainID", "G32"}),
                {{QStringLiteral("BY"), by}, {QStringLiteral("ID"), id}, {QStringLiteral("G32"), from}});
    // Finds the moved lines by their sign alone, so stored line numbers must be positive outside
    // this function.
    dmsql::Exec(lines,
                dmsql::Text(lines, QStringLiteral("UPDATE %0 SET %2 = -%2 WHERE %1 = :ID AND %2 < 0"),
                            {"MainID", "G32"}),
                {{QStringLiteral("ID"), id}});
    transaction.Commit();
}

void odocLocateLine(int id, int g32)
{
    dm->ODoc_d->Locate(QStringLiteral("MainID;G32"), QVariantList{id, g32}, {});
}

} // namespace

// --- the documents ---------------------------------------------------------------------------

void Tdm::ODocAfterOpen(TDataSet *)
{
    if (!RuleFlagsClear())
        return;
    ODoc->SetIndexFieldNames(QStringLiteral("ND;Type;Dat;Num"));
    // Lines are shown in number order; ODoc_dBeforeInsert relies on this when it takes the end of
    // the dataset for the highest number.
    ODoc_d->SetIndexFieldNames(QStringLiteral("MainID;G32"));
    if (ODoc->OpenLinkedOnOpen && !ODoc_d->Active() && dmsql::HasDatabase(ODoc_d))
        ODoc_d->Open();
}

void Tdm::ODocBeforeInsert(TDataSet *)
{
    // a table without a database (the tests' memory tables) numbers nothing
    if (!Copying())
        NewKey() = dmsql::HasDatabase(ODoc) ? QString::number(GetNextODocId()) : QString();
}

void Tdm::ODocNewRecord(TDataSet *dataSet)
{
    if (!Copying() && !NewKey().isEmpty())
        dataSet->FieldByName(QStringLiteral("ID"))->SetAsString(NewKey());
}

void Tdm::ODocBeforePost(TDataSet *dataSet)
{
    // The repeated post after a refusal is an edit, not an insert, so the flag has to let it
    // through here.
    if (Copying() || (dataSet->State() != dsInsert && !s_odocIdTaken) || !dmsql::HasDatabase(ODoc))
        return;
    TField *id = dataSet->FieldByName(QStringLiteral("ID"));
    // another workplace may have stored a document with this ID since BeforeInsert
    const bool taken =
        s_odocIdTaken ||
        dmsql::Scalar(ODoc,
                      dmsql::Text(ODoc, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ID"), {"ID"}),
                      {{QStringLiteral("ID"), id->AsInteger()}})
                .toInt() > 0;
    // Used up before the row is sent again; AfterPostHook then finds it set only if the new ID was
    // refused as well.
    s_odocIdTaken = false;
    if (taken)
        id->SetAsInteger(GetNextODocId());
}

void Tdm::ODocBeforeDelete(TDataSet *dataSet)
{
    if (Copying())
        return;
    // Read while the document is still the current row; its lines are then deleted by one SQL
    // statement on MainID.
    const int id = CurrentInt(dataSet->FindField(QStringLiteral("ID")), 0);
    RunDeletion([&](TDeletion &d) {
        d.Exec(ODoc_d, dmsql::Text(ODoc_d, QStringLiteral("DELETE FROM %0 WHERE %1 = :ID"), {"MainID"}),
               {{QStringLiteral("ID"), id}});
    });
}

void Tdm::ODocCalcFields(TDataSet *dataSet)
{
    if (Copying())
        return;
    TField *name = dataSet->FindField(QStringLiteral("G15"));
    if (!name)
        return;
    // G15 is calculated from the code in G15A and is emptied when the code is not found, so no
    // earlier name lingers.
    const TRefValue country = FindCountry(CurrentText(dataSet->FindField(QStringLiteral("G15A"))));
    name->SetAsString(country.found() ? country.text("KRNAIM") : QString());
}

// --- the goods lines ------------------------------------------------------------------------

void Tdm::ODoc_dBeforeInsert(TDataSet *dataSet)
{
    // Chooses the new line's number and leaves it in Tag, since the record does not exist yet.
    const int count = dataSet->RecordCount();
    if (dataSet->ControlsDisabled()) { // lines added by code go to the end
        dataSet->SetTag(count + 1);
        return;
    }
    dataSet->SetTag(1);
    if (count == 0)
        return;
    const int n = CurrentInt(dataSet->FindField(QStringLiteral("G32")), 0);
    if (n == count && dataSet->Eof()) {
        dataSet->SetTag(n + 1);
        return;
    }
    // the new line goes before the current one, which moves up with the rest
    dataSet->SetTag(n);
    const int id = odocId();
    // The shift is stored before the new line is posted, so a cancelled insert must be undone by
    // ODoc_dAfterCancel.
    odocShiftLines(id, n, 1);
    ODoc_d->Reload();
    // The former current line now has number n + 1; returning to it makes the insert land in front
    // of it.
    odocLocateLine(id, n + 1);
}

void Tdm::ODoc_dNewRecord(TDataSet *dataSet)
{
    if (!RuleFlagsClear())
        return;
    dataSet->FieldByName(QStringLiteral("MainID"))->SetAsInteger(odocId());
    dataSet->FieldByName(QStringLiteral("ND"))->SetAsString(odocNd());
    dataSet->FieldByName(QStringLiteral("G32"))->SetAsInteger(dataSet->Tag());
}

void Tdm::ODoc_dBeforeCancel(TDataSet *dataSet)
{
    if (s_odocCancel || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_odocCancel);
    // The number must be read now, because the cancel discards the new record. Zero means a
    // cancelled edit, which leaves no gap.
    dataSet->SetTag(dataSet->State() == dsInsert ? CurrentInt(dataSet->FindField(QStringLiteral("G32")), 0)
                                                 : 0);
}

void Tdm::ODoc_dAfterCancel(TDataSet *dataSet)
{
    if (s_odocCancel || !RuleFlagsClear() || dataSet->Tag() == 0)
        return;
    TRuleFlag flag(s_odocCancel);
    const int gap = dataSet->Tag();
    dataSet->SetTag(0);
    // the lines after the cancelled one close its gap (also when it stood before the last line)
    if (gap > dataSet->RecordCount())
        return;
    const int id = odocId();
    odocShiftLines(id, gap + 1, -1);
    ODoc_d->Reload();
    odocLocateLine(id, gap);
}

void Tdm::ODoc_dG33Change(TField *sender)
{
    if (!RuleGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag tag(sender);
    TDataSet *line = sender->DataSet();
    // Cleared before the lookup, so a code that fails any check below still loses its old G334,
    // while G41A stays as it was.
    UpdateFieldStringEdit(line->FindField(QStringLiteral("G334")), QString());
    const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
    if (!manager) {
        LogMissingReference(QStringLiteral("IZRNTnvedManager3 (служба товарной номенклатуры)"));
        return;
    }
    const int version = GetRateDate().toInt();
    TField *dat = CurrentField(ODoc, "Dat");
    // The code is checked on the document's own date, or with 0 when it has none; the nomenclature
    // version comes from the rate date instead.
    const TDateTime date = dat && !dat->IsNull() ? dat->AsDateTime() : 0;
    if (manager->CheckCode(version, sender->AsString(), date, false) < 0)
        return;
    ComPtr<IZRNDataRecord> record;
    if (manager->GetTnvedRecord(version, sender->AsString(), record.put()) != S_OK || !record)
        return;
    const QVariantMap values = RecordValues(record.get());
    if (values.isEmpty())
        return;
    // A record without EDI2 yields an empty text here, which replaces the old G41A.
    UpdateFieldStringEdit(line->FindField(QStringLiteral("G41A")),
                          values.value(QStringLiteral("EDI2")).toString());
}

void Tdm::ODoc_dG42Change(TField *sender)
{
    if (s_odocG42 || !RuleFlagsClear() || sender->AsString().isEmpty())
        return;
    TRuleFlag flag(s_odocG42);
    odocLineValue(sender->DataSet());
}

void Tdm::ODoc_dKodValChange(TField *sender)
{
    // Unlike G42, an empty value is not turned away: clearing the line's currency makes
    // odocLineValue fall back to the document's.
    if (s_odocG42 || !RuleFlagsClear())
        return;
    TRuleFlag flag(s_odocG42);
    odocLineValue(sender->DataSet());
}

// --- binding -------------------------------------------------------------------------------

void Tdm::BindODocRules()
{
    BindFieldRule(this, ODoc_d, "G33", &Tdm::ODoc_dG33Change);
    BindFieldRule(this, ODoc_d, "G42", &Tdm::ODoc_dG42Change);
    BindFieldRule(this, ODoc_d, "KodVal", &Tdm::ODoc_dKodValChange);
    // Ties a member function to this object in the form the dataset events take; the field rules
    // above are bound separately.
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    ODoc->AfterOpen = bind(&Tdm::ODocAfterOpen);
    ODoc->BeforeInsert = bind(&Tdm::ODocBeforeInsert);
    ODoc->OnNewRecord = bind(&Tdm::ODocNewRecord);
    ODoc->BeforePost = bind(&Tdm::ODocBeforePost);
    ODoc->BeforeDelete = bind(&Tdm::ODocBeforeDelete);
    ODoc->OnCalcFields = bind(&Tdm::ODocCalcFields);
    ODoc_d->BeforeInsert = bind(&Tdm::ODoc_dBeforeInsert);
    ODoc_d->OnNewRecord = bind(&Tdm::ODoc_dNewRecord);
    ODoc_d->BeforeCancel = bind(&Tdm::ODoc_dBeforeCancel);
    ODoc_d->AfterCancel = bind(&Tdm::ODoc_dAfterCancel);
    // a new document whose ID the database refused (taken meanwhile) is sent again with the next one
    const auto refused = ODoc->OnReconcileError;
    // Replaces the handler set before binding but keeps a copy, which still receives the errors
    // not dealt with here.
    ODoc->OnReconcileError = [refused](TClientDataSet *ds, EReconcileError &e, TUpdateKind kind,
                                       TReconcileAction &action) {
        // The counter allows five repeated posts; a sixth refusal in a row goes to the earlier
        // handler.
        if (kind == TUpdateKind::Insert && s_odocIdTries < s_odocRetries &&
            e.Kind() == TDbErrorKind::DuplicateKey) {
            action = TReconcileAction::Skip; // the row stays to be sent with its new ID
            s_odocIdTaken = true;
            return;
        }
        if (refused)
            refused(ds, e, kind, action);
    };
    ODoc->AfterPostHook = [this](TDataSet *) {
        if (!s_odocIdTaken) {
            s_odocIdTries = 0;
            return;
        }
        // Counted before the nested Post, which runs this hook again: it either resets the counter
        // or starts the next try.
        ++s_odocIdTries;
        ODoc->Edit();
        ODoc->Post(); // ODocBeforePost takes the next free ID
    };
}
