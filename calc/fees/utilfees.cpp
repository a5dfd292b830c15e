// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/fees/utilfees.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/python/pybridge.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <cmath>

namespace {

// Fills the fee rates of the vehicle cards, multiplies base by coefficient and sends chosen cards
// through the payment script. RunUtilFeesCommand settles the fee date, refreshes the rates of the
// cards one by one and then starts TUtilFeesCalc through RunUtilFeesCalc. For an item, CanCalcItem
// stores the plain cards' fees itself and leaves at most one card, CardNpp, for the script;
// CalcItem runs the script and StoreCardFee writes the result. The functions share the card and
// header tables of dm and their current row, so code that moves the row has to put it back by
// bookmark.
TcdsTable *UtilCards()
{
    return dm && dm->SecondaryDocs() ? dm->SecondaryDocs()->CardTs : nullptr;
}

TcdsTable *UtilHead()
{
    return dm && dm->SecondaryDocs() ? dm->SecondaryDocs()->utilhead : nullptr;
}

// A null or closed table, a missing field and a null value give the same empty text, so callers
// can compare or convert without checks of their own.
QString UtilText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Spaces alone count as blank.
bool UtilFilled(const TDataSet *table, const char *name)
{
    const TField *f = table ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() && !f->AsString().trimmed().isEmpty();
}

// A date value of 0 or below counts as no date, and the invalid QDate returned then is what
// callers test with isValid().
QDate UtilDate(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() && f->AsDateTime() > 0 ? DateTimeToQDateTime(f->AsDateTime()).date() : QDate();
}

// Tells a card table served by a connected database alias from one that lives in memory; subsets
// and counting queries are made in the first case alone.
bool UtilOnDatabase(TcdsTable *table)
{
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

// A number of the rates' answer: "." or "," as the decimal separator.
double UtilNumber(TField *field, const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok) {
        // Text that is no number is handed to the field as it stands, so a refusal comes from the
        // field; if the field accepts it, its own reading is returned.
        field->SetAsString(text); // the platform's conversion error
        return field->AsFloat();
    }
    return value;
}

// The fee as stored: up to 2 decimals, blank for zero.
void UtilSetSum(TDataSet *cards, double sum)
{
    TField *f = cards->FieldByName(QStringLiteral("FEESSUM"));
    // The rounded value decides between blank and number: 0.004 becomes 0 and clears the field
    // instead of storing a zero.
    const double rounded = std::round(sum * 100.0) / 100.0;
    // The row stays in edit state afterwards; posting is the caller's part, as StoreCardFee does
    // and RecalcCardFeeSum leaves undone.
    EditIfBrowsing(cards);
    if (rounded == 0)
        f->Clear();
    else
        f->SetAsFloat(rounded);
}

// An invalid date gives an empty string, which is how CardFeeAgeClass passes a missing fee date
// on.
QString UtilIsoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Defined here because destroying CardSet needs the complete TcdsTable, which the header merely
// forward-declares.
TUtilFeesCalc::~TUtilFeesCalc() = default;

// Without a subset this is the whole card table, with rows of other items among them, so users of
// the result must match ND and G32 themselves.
TDataSet *TUtilFeesCalc::cards() const
{
    return CardSet ? static_cast<TDataSet *>(CardSet.get()) : UtilCards();
}

bool TUtilFeesCalc::PassDeclarationRecords(const TPyObject &object)
{
    TDeclCalc::PassDeclarationRecords(object);
    SetAttribute(object, QStringLiteral("dts_rec"), QVariant());
    SetAttribute(object, QStringLiteral("utilhead"), RecordToDict(UtilHead()));
    return true;
}

// Relies on CanCalcItem having just succeeded for the same item: that call guarantees a card set
// and sets CardNpp, the card handed over as card_ts.
bool TUtilFeesCalc::PassItemRecords(const TPyObject &object, int item)
{
    TDeclCalc::PassItemRecords(object, item);
    SetAttribute(object, QStringLiteral("dts_dob_rec"), QVariant());
    TDataSet *set = cards();
    // Locate moves the row of what may be the shared card table, so the place is kept and restored
    // below.
    const TBookmark here = set->GetBookmark();
    if (set->Locate(QStringLiteral("ND;G32;NPP"), QVariantList{ND, item, CardNpp}))
        SetAttribute(object, QStringLiteral("card_ts"), RecordToDict(set));
    else
        SetAttribute(object, QStringLiteral("card_ts"), QVariant());
    if (set->BookmarkValid(here))
        set->GotoBookmark(here);
    return true;
}

// More than a test: it picks CardSet and CardNpp for the item and stores the fee of the cards the
// script won't see. Calling it again posts those fees again.
bool TUtilFeesCalc::CanCalcItem(int item)
{
    TcdsTable *all = UtilCards();
    // Dropped before cards() is asked, or the previous item's subset would answer for this one.
    CardSet.reset();
    if (UtilOnDatabase(all))
        CardSet =
            all->CreateSubset(QStringLiteral("ND;G32"), {TVarRec(QVariant(ND)), TVarRec(QVariant(item))},
                              false, false, -1, false, true);
    CardNpp = 0;
    TDataSet *set = cards();
    if (!set || !set->Active())
        return false;
    const bool hasMinimum = set->FindField(QStringLiteral("G45MIN")) != nullptr;
    QList<int> others;
    const TBookmark here = set->GetBookmark();
    for (set->First(); !set->Eof(); set->Next()) {
        if (UtilText(set, "ND") != ND || UtilText(set, "G32").toInt() != item)
            continue;
        if (!UtilFilled(set, "FEESBASE") || !UtilFilled(set, "FEESCOEF"))
            continue; // neither stored nor passed
        const int npp = UtilText(set, "NPP").toInt();
        // The first card with a minimum goes to the script, and later ones are treated as plain.
        // With cards 1 (no minimum), 2 and 3 (both with one), CardNpp becomes 2 and cards 1 and 3
        // get base × coefficient.
        if (CardNpp == 0 && hasMinimum && UtilFilled(set, "G45MIN"))
            CardNpp = npp;
        else
            others.append(npp);
    }
    if (set->BookmarkValid(here))
        set->GotoBookmark(here);
    // Done after the loop because StoreCardFee moves the row of the card table and posts to it,
    // and that can be the very table the loop walks.
    for (int npp : std::as_const(others))
        StoreCardFee(item, npp, nullptr);
    // With no card for the script the subset has no further use; otherwise StoreItemResult
    // releases it.
    if (CardNpp == 0)
        CardSet.reset();
    return CardNpp != 0;
}

bool TUtilFeesCalc::CalcItem(int item)
{
    if (!CanCalcItem(item))
        return true; // nothing for the script here; the next items still count
    if (PassRecords)
        PassItemRecords(CalcObject, item);
    // The script's answer object is kept, since StoreCardFee later calls its k_g47 methods to get
    // the amounts.
    const TPyObject answer = CalcObject.callMethod(QStringLiteral("calc_g32"), {item});
    const bool result = answer.attr(QStringLiteral("result")).isTrue();
    if (result)
        StoreItemResult(item, answer);
    else
        ReportStop(item);
    return result;
}

bool TUtilFeesCalc::StoreItemResult(int item, const TPyObject &result)
{
    StoreCardFee(item, CardNpp, &result);
    CardSet.reset();
    return true;
}

// Turns a script amount of any variant kind into a number: "12,346" is read as 12.346 and returned
// as 12.35. Text that is no number throws, and zero or a negative number is returned unrounded.
double UtilFeeValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    double number = 0;
    if (value.typeId() == QMetaType::QString) {
        QString text = value.toString().trimmed();
        if (text.isEmpty())
            return 0;
        text.replace(u',', u'.');
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok)
            throw EZRNError(QStringLiteral("'%1' не является числом").arg(value.toString()));
    } else {
        number = value.toDouble();
    }
    return number > 0 ? std::round(number * 100.0) / 100.0 : number;
}

// Works on dm's card table, not on the calculation's subset, and returns false if that table is
// closed or has no such card. A null result means the card has no script fees.
bool StoreCardFee(int item, int npp, const TPyObject *result)
{
    TcdsTable *cards = UtilCards();
    if (!cards || !cards->Active())
        return false;
    const QString nd = UtilText(dm->Decl, "ND");
    const TBookmark here = cards->GetBookmark();
    if (!cards->Locate(QStringLiteral("ND;G32;NPP"), QVariantList{nd, item, npp}))
        return false;
    const double own = cards->FieldByName(QStringLiteral("FEESBASE"))->AsFloat() *
                       cards->FieldByName(QStringLiteral("FEESCOEF"))->AsFloat();
    double scripted = 0;
    if (result)
        for (const char *method : {"k_g47B", "k_g47D", "k_g47C"})
            scripted += UtilFeeValue(result->callMethod(QLatin1String(method), {item}).toVariant());
    // Base 20000 and coefficient 1.5 give own = 30000. Script fees adding up to 500.25 make it
    // 30500.25; if they come to 0 or less, 30000 is stored.
    UtilSetSum(cards, scripted > 0 ? scripted + UtilFeeValue(own) : own);
    cards->Post();
    if (cards->BookmarkValid(here))
        cards->GotoBookmark(here);
    return true;
}

// Leaves the header with a row for the declaration and, where one can be found, a fee date. A date
// already there is kept; otherwise the registration's FEESDATE is taken, then the declaration's
// G542. With neither, the row is still posted, without a date.
void EnsureFeesDate()
{
    TcdsTable *head = UtilHead();
    if (!head)
        return;
    if (!head->Active())
        head->Open();
    if (head->IsEmpty()) {
        head->Append();
        head->FieldByName(QStringLiteral("ND"))->SetAsString(UtilText(dm->Decl, "ND"));
    }
    if (UtilDate(head, "FEESDATE").isValid()) {
        PostIfEditing(head);
        return;
    }
    QDate date = UtilDate(dm->decl_reg, "FEESDATE");
    if (!date.isValid())
        date = UtilDate(dm->Decl, "G542");
    if (date.isValid()) {
        EditIfBrowsing(head);
        head->FieldByName(QStringLiteral("FEESDATE"))->SetAsDateTime(QDateToDateTime(date));
    }
    PostIfEditing(head);
}

std::optional<QStringList> GetUtilFeesRates()
{
    TcdsTable *cards = UtilCards();
    if (!cards || !cards->Active() || cards->IsEmpty())
        return std::nullopt;
    // G33 of the goods item goes in first, so a card column of the same name would replace it in
    // the loop below.
    QVariantMap card{{QStringLiteral("G33"), UtilText(dm->Doblist, "G33")}};
    for (int i = 0; i < cards->FieldCount(); ++i) {
        const TField *f = cards->Fields(i);
        card.insert(f->FieldName().toUpper(), f->IsNull() ? QString() : f->AsString());
    }
    const QDate feesDate = UtilDate(UtilHead(), "FEESDATE");
    const TPyObject module = TPyObject::import(QStringLiteral("gtd.modules.utilfees.utilfees"));
    const TPyObject answer = module.callMethod(QStringLiteral("get_utilfees"),
                                               {card, feesDate.isValid() ? QVariant(feesDate) : QVariant()});
    if (answer.isNull() || answer.isNone())
        return std::nullopt;
    const QVariantMap values = answer.toVariant().toMap();
    QStringList lines;
    // A null value gives "NAME=", which FillCardFeeRates reads back as an empty text under that
    // name.
    for (auto it = values.begin(); it != values.end(); ++it)
        lines << it.key() + u'=' + (it.value().isNull() ? QString() : it.value().toString());
    return lines;
}

int CardFeeAgeClass(int years)
{
    TcdsTable *cards = UtilCards();
    QDate release = UtilDate(cards, "RELEASEDATE");
    // Without a release date the middle of the year of make stands in: GOD 2021 gives 1 July 2021.
    if (!release.isValid() && UtilText(cards, "GOD").toInt() > 0)
        release = QDate(UtilText(cards, "GOD").toInt(), 7, 1);
    if (!release.isValid())
        return 0;
    const TPyObject module = TPyObject::import(QStringLiteral("zrn.dateutils"));
    const TPyObject less =
        module.callMethod(QStringLiteral("is_less_years"),
                          {UtilIsoDate(release), UtilIsoDate(UtilDate(UtilHead(), "FEESDATE")), years});
    return less.isTrue() ? 2 : 1;
}

// Works on the current card and leaves it in edit state for the caller to post. False means there
// was no answer and the card was not touched.
bool FillCardFeeRates()
{
    const std::optional<QStringList> lines = GetUtilFeesRates();
    if (!lines)
        return false;
    QMap<QString, QString> rates;
    for (const QString &line : *lines) {
        // Splits at the first "=", so a value may contain further ones. For a line without "=",
        // left(-1) yields the whole line as the name.
        const qsizetype at = line.indexOf(u'=');
        rates.insert(line.left(at).toUpper(), at < 0 ? QString() : line.mid(at + 1));
    }
    TcdsTable *cards = UtilCards();
    EditIfBrowsing(cards);
    if (rates.contains(QStringLiteral("FEESCATEG")))
        SetFieldValueIfChanged(cards->FieldByName(QStringLiteral("FEESCATEG")),
                               rates.value(QStringLiteral("FEESCATEG")));
    // Without BASE the card keeps its base, code and coefficient, though the category above may
    // have changed.
    if (!rates.contains(QStringLiteral("BASE")))
        return true;
    TField *base = cards->FieldByName(QStringLiteral("FEESBASE"));
    base->SetAsFloat(UtilNumber(base, rates.value(QStringLiteral("BASE"))));
    SetFieldValueIfChanged(cards->FieldByName(QStringLiteral("FEESCODE")),
                           rates.value(QStringLiteral("CODE")));
    // the coefficient by the vehicle's age: younger than three years K1, else K2
    const int age = CardFeeAgeClass(3);
    TField *coef = cards->FieldByName(QStringLiteral("FEESCOEF"));
    // Age class 0, no release date known, matches neither branch and leaves the coefficient as it
    // was.
    if (age == 1)
        coef->SetAsFloat(UtilNumber(coef, rates.value(QStringLiteral("K2"))));
    else if (age == 2)
        coef->SetAsFloat(UtilNumber(coef, rates.value(QStringLiteral("K1"))));
    return true;
}

// The declaration number comes from the fee header, not from the declaration, so the header row
// has to exist first; EnsureFeesDate sees to that in the command.
bool RunUtilFeesCalc(bool showLog)
{
    TcdsTable *head = UtilHead();
    const QDate date = UtilDate(head, "FEESDATE");
    return RunPyCalc<TUtilFeesCalc>(
        8, UtilText(head, "ND"), date.isValid() ? QDateTime(date, QTime()) : QDateTime(), showLog, true, 0);
}

void RunUtilFeesCommand(bool showLog)
{
    // Comes first because both the rates and the vehicle's age are worked out for the header's fee
    // date.
    EnsureFeesDate();
    TcdsTable *cards = UtilCards();
    if (!cards)
        return;
    if (!cards->Active())
        cards->Open();
    PostIfEditing(cards);
    const TBookmark here = cards->GetBookmark();
    cards->DisableControls();
    // Runs on every way out, including a "no" to the question below and an exception from the
    // rates.
    const auto restore = qScopeGuard([cards, here] {
        cards->EnableControls();
        if (cards->BookmarkValid(here))
            cards->GotoBookmark(here);
    });
    bool noCategory = false;
    for (cards->First(); !cards->Eof(); cards->Next()) {
        FillCardFeeRates();
        PostIfEditing(cards);
        if (UtilText(cards, "P_TS") == QStringLiteral("С") && UtilText(cards, "FEESCATEG").isEmpty())
            noCategory = true;
    }
    // Asked once after the loop, however many cards lack a category. Refusing skips the
    // calculation alone: the rates filled above are already posted.
    if (noCategory && !AskYesNo(QStringLiteral(
                          "Для точного расчёта ставки с коэффициентом заполните поле \"Категория колесных "
                          "ТС\", либо выберете Базовую ставку или Коэффициент из справочника (F4). "
                          "Продолжить расчет?")))
        return;
    RunUtilFeesCalc(showLog);
}

// Recounts the current card from the values now in its fields. If either factor is blank the
// stored sum stays.
void RecalcCardFeeSum()
{
    TcdsTable *cards = UtilCards();
    if (!cards || !UtilFilled(cards, "FEESBASE") || !UtilFilled(cards, "FEESCOEF"))
        return;
    UtilSetSum(cards, cards->FieldByName(QStringLiteral("FEESCOEF"))->AsFloat() *
                          cards->FieldByName(QStringLiteral("FEESBASE"))->AsFloat());
}

void ClearCardFees()
{
    TcdsTable *cards = UtilCards();
    if (!cards || !cards->Active() || cards->IsEmpty())
        return;
    for (const char *name : {"FEESCATEG", "FEESBASE", "FEESCOEF", "FEESSUM"})
        if (TField *f = cards->FindField(QLatin1String(name)); f && !f->IsNull()) {
            // Edit state is entered just when there is something to clear, so cards without rates
            // are not posted by the PostIfEditing of ClearFeeRatesCommand.
            EditIfBrowsing(cards);
            f->Clear();
        }
}

void ClearFeeRatesCommand()
{
    TcdsTable *cards = UtilCards();
    if (!cards || !cards->Active() || !AskYesNo(QStringLiteral("Очистить ставки утилизационного сбора?")))
        return;
    PostIfEditing(cards);
    const TBookmark here = cards->GetBookmark();
    cards->DisableControls();
    const auto restore = qScopeGuard([cards, here] {
        cards->EnableControls();
        if (cards->BookmarkValid(here))
            cards->GotoBookmark(here);
    });
    for (cards->First(); !cards->Eof(); cards->Next()) {
        ClearCardFees();
        PostIfEditing(cards);
    }
}

// Rows already in memory answer at once. With load false an empty or closed table means no; with
// load true the database is asked by a count, without opening the card table.
bool HasUtilFeeRecords(bool load)
{
    TcdsTable *cards = UtilCards();
    if (!cards)
        return false;
    if (cards->Active() && !cards->IsEmpty())
        return true;
    if (!load || !UtilOnDatabase(cards))
        return false;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(cards);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" = :ND").arg(cards->TableName));
    q->ParamByName(QStringLiteral("ND"))->SetValue(UtilText(dm->Decl, "ND"));
    q->Open();
    return q->Fields(0)->AsInteger() > 0;
}

void ClearUtilFeeRecords(bool check)
{
    // With check set, the header survives as long as the declaration has cards, including cards
    // that are stored but not loaded.
    if (check && HasUtilFeeRecords(true))
        return;
    TcdsTable *head = UtilHead();
    if (!head)
        return;
    if (!head->Active())
        head->Open();
    head->First();
    // No Next is needed: after a Delete the dataset stands on a remaining row until none is left.
    while (!head->IsEmpty())
        head->Delete();
}

// Tries three readings in turn: a document number, whose middle parts are kept; a text of several
// words, whose last word is counted on; and a plain number.
QString NumberDownText(const QString &text, int step)
{
    const QString trimmed = text.trimmed();
    if (IsDocNumberLength(trimmed) && trimmed.count(u'/') >= 2) {
        const QString code = DocNumberCustomsCode(trimmed);
        const int n = DocNumberTail(trimmed, false).toInt() + step;
        const QDate date = DocNumberDate(trimmed);
        if (!date.isValid())
            return code + QString::number(n);
        // The number is padded to 7 digits: a tail of 0012345 with step 2 becomes 0012347.
        return MakeDocNumber(code, QStringLiteral("%1").arg(n, 7, 10, QLatin1Char('0')), date);
    }
    static const QRegularExpression s_separators(QStringLiteral("[ !-/:-@{|}~]"));
    const QStringList words = text.split(s_separators, Qt::SkipEmptyParts);
    if (words.size() > 1) {
        const QString last = words.last();
        const qsizetype at = text.lastIndexOf(last);
        const int n = last.toInt() + step;
        // Keeps the last word's width: "AB-009" with step 1 gives "AB-010", while "AB-99" grows to
        // "AB-100". A last word that is no number counts as 0, and separators after it are
        // dropped.
        return text.left(at) + QStringLiteral("%1").arg(n, int(last.size()), 10, QLatin1Char('0'));
    }
    // A single word loses its leading zeros, "007" giving "8"; text that is no number gives the
    // step itself.
    return QString::number(text.trimmed().toInt() + step);
}

void NumberDown(TField *field)
{
    if (!field)
        return;
    TDataSet *table = field->DataSet();
    PostIfEditing(table);
    // Read once from the starting row; later rows are counted from this text by their distance,
    // not from the row above. An empty text therefore numbers them 1, 2, 3.
    const QString text = field->IsNull() ? QString() : field->AsString();
    const TBookmark here = table->GetBookmark();
    table->DisableControls();
    const auto restore = qScopeGuard([table, here] {
        if (table->BookmarkValid(here))
            table->GotoBookmark(here);
        table->EnableControls();
    });
    int step = 0;
    // Begins with Next, so the starting row keeps its own text.
    for (table->Next(); !table->Eof(); table->Next()) {
        SetFieldValueIfChanged(field, NumberDownText(text, ++step));
        PostIfEditing(table);
    }
}
