// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/payorders/payorders.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/encoding/codepage.h"
#include "reference/currency/dm_val.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <cmath>
#include <memory>

namespace {

// A missing table, a missing field and a null value all read as empty text, so callers compare the
// result without testing for each case.
QString PayOrdText(const TDataSet *table, const char *name)
{
    const TField *f = table ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Like PayOrdText, with 0.0 for whatever is missing or null; a caller that must tell null from
// zero has to ask the field itself.
double PayOrdFloat(const TDataSet *table, const char *name)
{
    const TField *f = table ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// Halves round away from zero. Rounding after each addition keeps binary drift out of running
// sums, so 0.1 + 0.2 ends as 0.3.
double PayOrdRound2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// The rows of the table in index order, as bookmarks (the cursor moves).
QList<TBookmark> PayOrdBookmarks(TDataSet *table, QList<QString> *groups, const char *groupField)
{
    // The groups list, when given, runs parallel to the marks. The walk leaves the cursor past the
    // last row, so a caller that needs its position takes a bookmark first.
    QList<TBookmark> marks;
    for (table->First(); !table->Eof(); table->Next()) {
        marks.append(table->GetBookmark());
        if (groups)
            groups->append(PayOrdText(table, groupField));
    }
    return marks;
}

// A row that already holds the number is left alone, so renumbering posts only the rows whose
// number really changes.
void PayOrdSetUniq(TDataSet *table, int uniq)
{
    TField *f = table->FieldByName(QStringLiteral("UNIQ"));
    if (!f->IsNull() && f->AsInteger() == uniq)
        return;
    table->Edit();
    f->SetAsInteger(uniq);
    table->Post();
}

bool PayOrdTruth(const QString &text)
{
    // Numbers count as true when non-zero ("-1" is true, "0.0" is false); of the words only those
    // listed below do, and other text is false.
    const QString t = text.trimmed().toUpper();
    if (t.isEmpty())
        return false;
    bool number = false;
    const double value = t.toDouble(&number);
    if (number)
        return value != 0;
    return t == u"TRUE" || t == u"T" || t == u"Y" || t == u"ДА";
}

// The table's rows come from a database it is connected to.
bool PayOrdOnDatabase(TcdsTable *table)
{
    // The cast gives null for an absent server or one of another class, and both count as not on a
    // database.
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

// One write transaction when the table lives on a database (a table in
// memory alone has nothing to commit).
std::unique_ptr<TcdsTransaction> PayOrdTransaction(TcdsTable *table)
{
    // Null means there is nothing to commit, so callers test the pointer before Commit or
    // Rollback.
    return PayOrdOnDatabase(table) ? std::make_unique<TcdsTransaction>(table) : nullptr;
}

// The candidates of the key character: the single-byte codes 33..255 of code
// page 1251 in ascending order, without the no-break space.
const QList<QChar> &PayOrdKeyCandidates()
{
    // Built once, on first use. The 223 codes less the skipped one give 222 candidates, starting
    // with "!" (33), and their order decides which key is handed out first.
    static const QList<QChar> s_candidates = [] {
        QList<QChar> list;
        for (int code = 33; code <= 255; ++code) {
            if (code == 160)
                continue;
            const char byte = char(code);
            list.append(DecodeCodePage(&byte, 1, TCodePage::Cp1251).at(0));
        }
        return list;
    }();
    return s_candidates;
}

// Gives the first free candidate; once all 222 are taken, every call answers "0".
QString PayOrdNextKey(const QSet<QChar> &taken)
{
    for (const QChar c : PayOrdKeyCandidates())
        if (!taken.contains(c))
            return QString(c);
    return QStringLiteral("0");
}

// The key characters of one fill, each given once in candidate order; the
// walk over the candidates goes on from the last one given, as a key once
// taken stays taken.
class TPayOrdKeys
{
public:
    // Each character of the text counts as one taken key; order and repeats do not matter.
    explicit TPayOrdKeys(const QString &used) : m_taken(used.begin(), used.end()) {}
    QString Next()
    {
        const QList<QChar> &candidates = PayOrdKeyCandidates();
        // With "!" and "#" already used, the first call gives the double quote (34) and the next
        // one skips 35 and gives "$" (36).
        while (m_at < candidates.size() && m_taken.contains(candidates[m_at]))
            ++m_at;
        if (m_at == candidates.size())
            return QStringLiteral("0");
        m_taken.insert(candidates[m_at]);
        // The position moves past the key just given, so the next call does not test it again.
        return QString(candidates[m_at++]);
    }

private:
    QSet<QChar> m_taken;
    // Every candidate before this index is taken. That lets a whole fill cross the list once
    // instead of searching from the start for each row.
    qsizetype m_at = 0;
};

// A field's text, null for an empty one (set as a text, not through a variant).
void PayOrdSetText(TField *f, const QString &text)
{
    if (text.isEmpty())
        f->Clear();
    else
        f->SetAsString(text);
}

// For fields looked up in advance: accepts the null pointer that an optional field leaves behind.
QString PayOrdFieldText(const TField *f)
{
    return f && !f->IsNull() ? f->AsString() : QString();
}

} // namespace

// The values are joined directly in the order of the list, and unknown names and nulls add
// nothing: fields holding 1 and 23 give "123".
QString GetKeyText(TDataSet *table, const QString &fields)
{
    QString text;
    for (const QString &name : fields.split(u';', Qt::SkipEmptyParts))
        if (const TField *f = table->FindField(name.trimmed()))
            text += f->IsNull() ? QString() : f->AsString();
    return text;
}

// A single search with no memory between calls: the caller has to add the answer to the used text
// before asking again.
QString NextPaymentKeyChar(const QString &used)
{
    const QSet<QChar> taken(used.begin(), used.end());
    return PayOrdNextKey(taken);
}

// Gathers the keys held by the rows of one declaration, in the form NextPaymentKeyChar and
// TPayOrdKeys take. A closed table or one without GB1_1 gives empty text.
QString CollectPaymentKeyChars(TDataSet *table, const QString &nd)
{
    QString used;
    if (!table || !table->Active())
        return used;
    const TField *ndField = table->FindField(QStringLiteral("ND"));
    const TField *key = table->FindField(QStringLiteral("GB1_1"));
    if (!key)
        return used;
    const int count = table->RecordCount();
    for (int row = 1; row <= count; ++row)
        table->ReadRecordAt(row, [&] {
            // Without an ND field the rows cannot be told apart by declaration, so all of them
            // count.
            if (!ndField || ndField->AsString() == nd)
                used += key->IsNull() ? QString() : key->AsString();
        });
    return used;
}

// The UNIQ in the current row is read as the position wanted for it. The row moves there within
// the neighbouring rows of its payment kind, then the whole table is numbered from 1 without gaps.
void MoveRecordToUniq(TDataSet *table)
{
    if (!table || !table->Active() || table->IsEmpty())
        return;
    const int wanted = table->FieldByName(QStringLiteral("UNIQ"))->AsInteger();
    // With the cursor at the end and the number equal to the row count, the row is already last,
    // so nothing is renumbered.
    if (table->Eof() && wanted == table->RecordCount())
        return;
    // The bookmark and the kind are taken now because the walk below moves the cursor off the row.
    const TBookmark current = table->GetBookmark();
    const QString kind = PayOrdText(table, "GB1");
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    QList<QString> kinds;
    // The order is fixed in bookmarks before any number is written; stepping with Next while UNIQ
    // changes could meet rows twice or miss them if the index includes UNIQ.
    QList<TBookmark> marks = PayOrdBookmarks(table, &kinds, "GB1");
    int at = -1;
    for (int i = 0; i < marks.size(); ++i)
        if (table->CompareBookmarks(marks[i], current) == 0) {
            at = i;
            break;
        }
    if (at < 0)
        return;
    // the positions (1-based) of the current row's payment kind
    int start = at + 1;
    // start is 1-based and kinds is 0-based, so kinds[start - 2] is the row before start; below,
    // kinds[end] is the row after end.
    while (start > 1 && kinds[start - 2] == kind)
        --start;
    int end = at + 1;
    while (end < marks.size() && kinds[end] == kind)
        ++end;
    // For kinds A A B B B with the third row current, the range is 3 to 5: a wanted 9 becomes 5
    // and a wanted 1 becomes 3, so a row cannot leave its kind.
    const int target = std::clamp(wanted, start, end);
    if (target != at + 1)
        marks.move(at, target - 1);
    // All rows are visited, not just the moved one, as a move shifts the numbers of those in
    // between.
    for (int i = 0; i < marks.size(); ++i) {
        table->GotoBookmark(marks[i]);
        PayOrdSetUniq(table, i + 1);
    }
    table->GotoBookmark(current);
}

// Numbers the rows from 1 in index order, starting again at each new G32 when the table has that
// field. Groups 1, 1, 2 get 1, 2, 1, which relies on rows of one group standing together.
void RenumberUniq(TDataSet *table)
{
    if (!table || !table->Active() || table->IsEmpty())
        return;
    const bool hasCurrent = !table->Eof() || !table->Bof();
    const TBookmark current = table->GetBookmark();
    const bool goods = table->FindField(QStringLiteral("G32")) != nullptr;
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    QList<QString> groups;
    const QList<TBookmark> marks = PayOrdBookmarks(table, goods ? &groups : nullptr, "G32");
    int number = 0;
    for (int i = 0; i < marks.size(); ++i) {
        // The groups list is filled only for a table with G32, so the goods test must come first
        // to keep the indexing valid.
        if (goods && i > 0 && groups[i] != groups[i - 1])
            number = 0;
        table->GotoBookmark(marks[i]);
        PayOrdSetUniq(table, ++number);
    }
    if (hasCurrent && table->BookmarkValid(current))
        table->GotoBookmark(current);
}

// Spaces and letter case are ignored, and an empty feature counts.
bool IsCountedPaymentFeature(const QString &feature)
{
    static const QStringList s_notCounted{QStringLiteral("УН"), QStringLiteral("УР"), QStringLiteral("ОП"),
                                          QStringLiteral("РП"), QStringLiteral("ОЧ")};
    return !s_notCounted.contains(feature.trimmed(), Qt::CaseInsensitive);
}

QString PayAmountText(double amount)
{
    // Rounding comes before the zero test, so 0.004 and -0.004 both give "0" and no "-0.00" gets
    // out.
    const double rounded = PayOrdRound2(amount);
    if (rounded == 0)
        return QStringLiteral("0");
    QString text = QString::number(rounded, 'f', 2);
    // Two decimals are always present here, so the loop stops at the point at the latest: "100.00"
    // becomes "100." and then "100", while "12.50" becomes "12.5".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString ConvertAmountText(const QString &from, const QString &to, const QDate &date, double amount)
{
    // The rate is applied only when both currencies are given and differ; otherwise the amount is
    // just rounded and formatted. An invalid date is passed on as 0.
    if (!from.trimmed().isEmpty() && !to.trimmed().isEmpty() && !SameValutaCode(from, to))
        amount *= CalcCrossRateSafe(from, to, date.isValid() ? QDateToDateTime(date) : 0);
    return PayAmountText(amount);
}

// Writes the date into the field in the rows of the current declaration; an invalid date clears
// the field instead.
void SetDateInDeclRecords(TcdsTable *table, const QString &field, const QDate &date)
{
    if (!table || !table->Active() || table->IsEmpty() || !dm)
        return;
    const QString nd = PayOrdText(dm->Decl, "ND");
    // the declaration's rows on the database; a table without one holds just them
    std::unique_ptr<TcdsTable> subset =
        table->RemoteServer() ? table->CreateSubset(QStringLiteral("ND"), {TVarRec(QVariant(nd))}, false,
                                                    false, -1, false, true)
                              : nullptr;
    TDataSet *rows = subset ? static_cast<TDataSet *>(subset.get()) : table;
    // Working through a subset leaves the table's own cursor alone, so a position is kept only
    // when the table itself is walked.
    const TBookmark position = subset ? TBookmark() : table->GetBookmark();
    const std::unique_ptr<TcdsTransaction> transaction = PayOrdTransaction(table);
    rows->DisableControls();
    {
        // The guard uses the rows pointer, so this block has to end before the subset is destroyed
        // below.
        const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
        const TDateTime value = QDateToDateTime(date);
        for (rows->First(); !rows->Eof(); rows->Next()) {
            if (PayOrdText(rows, "ND") != nd)
                continue;
            TField *f = rows->FieldByName(field);
            // Skips rows that already hold the wanted state: the same value for a valid date, null
            // for an invalid one.
            if (date.isValid() ? !f->IsNull() && f->AsDateTime() == value : f->IsNull())
                continue;
            rows->Edit();
            if (date.isValid())
                f->SetAsDateTime(value);
            else
                f->Clear();
            rows->Post();
        }
    }
    if (transaction)
        transaction->Commit();
    if (subset) {
        subset.reset();
        // The changes went through the subset, so the table has to read its rows again to show
        // them, after the commit.
        table->Refresh();
    } else if (table->BookmarkValid(position)) {
        table->GotoBookmark(position);
    }
}

void SetPaymentDatePosted(const QDate &date)
{
    if (dm)
        SetDateInDeclRecords(dm->Decl_PP, QStringLiteral("DATPOSTD"), date);
}

// False when the register or the row is missing or EDS is null. The row is looked up in memory or
// queried from the database, depending on where the register lives.
bool IsKdtSentElectronically(const QString &nd, int npp)
{
    TcdsTable *reg = dm ? dm->kdt_reg : nullptr;
    if (!reg)
        return false;
    if (!PayOrdOnDatabase(reg)) { // the rows in memory alone
        const QVariant eds =
            reg->Lookup(QStringLiteral("ND;NPP"), QVariantList{nd, npp}, QStringLiteral("EDS"));
        return !eds.isNull() && PayOrdTruth(eds.toString());
    }
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(reg);
    q->ConvertQuotes = false;
    // A table name cannot be a bound parameter, so it goes into the text, while both key values
    // are bound.
    q->SetSQLText(QStringLiteral("SELECT \"EDS\" FROM \"%1\" WHERE \"ND\" = :ND AND \"NPP\" = :NPP")
                      .arg(reg->TableName));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
    q->Open();
    return !q->Eof() && !q->Fields(0)->IsNull() && PayOrdTruth(q->Fields(0)->AsString());
}

// Returns the number of documents appended or updated. A plain fill writes one document per
// payment with its full amount; an adjustment writes only changed payments, with the difference in
// SUMDIFF.
int FillPaymentOrdersFromBoxB(const TPayFillContext &context, const TPayOrderValues *order)
{
    TDataSet *source = context.Source;
    TcdsTable *docs = context.Docs;
    if (!source || !docs)
        return 0;
    if (!source->Active())
        source->Open();
    if (source->IsEmpty())
        return 0;
    if (!docs->Active())
        docs->Open();
    int written = 0;
    const std::unique_ptr<TcdsTransaction> transaction = PayOrdTransaction(docs);
    source->DisableControls();
    docs->DisableControls();
    // A guard, so that the controls come back on the error path too, where the exception is passed
    // on.
    const auto enable = qScopeGuard([source, docs] {
        docs->EnableControls();
        source->EnableControls();
    });
    const TBookmark sourcePosition = source->GetBookmark();
    // the rows go to the database together at the end, inside the transaction
    const bool batch = transaction != nullptr;
    try {
        // both commands replace the list: the declaration's documents go first
        if (batch && !context.Kdt)
            docs->DeleteWhere(QStringLiteral("ND"), {TVarRec(QVariant(context.DeclND))}, true);
        else
            ClearDeclPayDocs(context.Kdt);
        if (batch)
            docs->BeginBatchPost();
        // Collected after the clearing, so keys of removed documents are free again and those of
        // remaining ones stay reserved.
        TPayOrdKeys keys(CollectPaymentKeyChars(docs, context.DeclND));
        int counter = 0;
        if (context.Kdt && !docs->IsEmpty()) {
            docs->Last();
            // Documents kept in an adjustment hold their numbers: if the last one has 4, the first
            // new one gets 5.
            counter = docs->FieldByName(QStringLiteral("UNIQ"))->AsInteger();
        }
        // the fields looked up once: they stay while the tables are open
        const auto docField = [docs](const char *name) { return docs->FieldByName(QLatin1String(name)); };
        TField *const dND = docField("ND"), *const dGB1 = docField("GB1"), *const dUNIQ = docField("UNIQ"),
                      *const dGB1_1 = docField("GB1_1"), *const dGB3 = docField("GB3"),
                      *const dGB5 = docField("GB5"), *const dVALPDOK = docField("VALPDOK"),
                      *const dSUMPDOK = docField("SUMPDOK"), *const dDATPOSTD = docField("DATPOSTD");
        TField *const sGB1 = source->FindField(QStringLiteral("GB1"));
        TField *const sGB2 = source->FieldByName(QStringLiteral("GB2"));
        TField *const sGB3 = source->FindField(QStringLiteral("GB3"));
        TField *const sGB5 = source->FindField(QStringLiteral("GB5"));
        TField *const sGB2Old = context.Kdt ? source->FieldByName(QStringLiteral("GB2_OLD")) : nullptr;
        const TDateTime calcDate = context.CalcDate.isValid() ? QDateToDateTime(context.CalcDate) : 0;
        for (source->First(); !source->Eof(); source->Next()) {
            const QString gb1 = PayOrdFieldText(sGB1);
            double change = 0;
            if (context.Kdt) {
                // Null and zero are different here: a payment going from null to 0 counts as
                // changed, although its difference is 0.
                if (sGB2->IsNull() == sGB2Old->IsNull() &&
                    (sGB2->IsNull() || sGB2->AsFloat() == sGB2Old->AsFloat()))
                    continue; // the adjustment left this payment as it was
                // A payment raised from 1200 to 1500 gives 300, a lowered one gives a negative
                // change, and null counts as 0 in the subtraction.
                change = PayOrdRound2(PayOrdFloat(source, "GB2") - PayOrdFloat(source, "GB2_OLD"));
                // A document of the same kind, number and date takes the change itself. This path
                // leaves before a key or a number is drawn, so neither series gets a gap.
                if (order && docs->Locate(QStringLiteral("ND;GB1;NUMPDOK;DATPDOK"),
                                          QVariantList{context.DeclND, gb1, order->Number, order->Date})) {
                    docs->Edit();
                    docs->FieldByName(QStringLiteral("SUMDIFF"))->SetAsFloat(change);
                    docs->Post();
                    ++written;
                    continue;
                }
            }
            const QString key = keys.Next();
            docs->Append();
            const QString currency = PayOrdFieldText(sGB3);
            PayOrdSetText(dND, context.DeclND);
            PayOrdSetText(dGB1, gb1);
            dUNIQ->SetAsInteger(++counter);
            PayOrdSetText(dGB1_1, key);
            PayOrdSetText(dGB3, currency);
            PayOrdSetText(dGB5, PayOrdFieldText(sGB5));
            if (order) {
                PayOrdSetText(docField("NUMPDOK"), order->Number);
                docField("DATPDOK")->SetAsDateTime(order->Date.isValid() ? QDateToDateTime(order->Date) : 0);
                PayOrdSetText(docField("OGRNPLAT"), order->Ogrn);
                PayOrdSetText(docField("INNPLAT"), order->Inn);
                PayOrdSetText(docField("KPPPLAT"), order->Kpp);
            }
            PayOrdSetText(dVALPDOK, currency);
            // An adjustment document leaves SUMPDOK unset and carries only the change; in a plain
            // fill a null amount stays null instead of becoming 0.
            if (context.Kdt)
                docField("SUMDIFF")->SetAsFloat(change);
            else if (!sGB2->IsNull())
                dSUMPDOK->SetAsFloat(sGB2->AsFloat());
            if (context.CalcDate.isValid())
                dDATPOSTD->SetAsDateTime(calcDate);
            docs->Post();
            ++written;
        }
        // New rows may sort in among the kept ones, so all are numbered again, before the batch
        // ends so that the new numbers are sent with it. A plain fill has already counted from 1.
        if (context.Kdt)
            RenumberUniq(docs);
        if (batch)
            docs->EndBatchPost();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // Undone from the inside out: the open edit, the batch, then the transaction. Only after
        // the rollback does reopening read the stored rows.
        CancelIfEditing(docs);
        if (batch)
            docs->CancelBatchPost();
        if (transaction)
            transaction->Rollback();
        if (PayOrdOnDatabase(docs)) { // the rows as stored again
            docs->Close();
            docs->Open();
        }
        throw;
    }
    if (source->BookmarkValid(sourcePosition))
        source->GotoBookmark(sourcePosition);
    return written;
}

// Sums the positive GB2 amounts per payment kind, leaving out features that are not counted. Kinds
// keep the order of first appearance: A 100, B 50, A 25.5 give A 125.5 and B 50.
QList<TPaySummaryRow> PaySummaryAccrued(TDataSet *source)
{
    QList<TPaySummaryRow> rows;
    if (!source || !source->Active())
        return rows;
    const int count = source->RecordCount();
    for (int row = 1; row <= count; ++row)
        source->ReadRecordAt(row, [&] {
            const double amount = PayOrdFloat(source, "GB2");
            // This return leaves the lambda only, so it skips one row and the loop goes on.
            if (amount <= 0 || !IsCountedPaymentFeature(PayOrdText(source, "GB5")))
                return;
            const QString gb1 = PayOrdText(source, "GB1");
            auto it = std::find_if(rows.begin(), rows.end(),
                                   [&gb1](const TPaySummaryRow &r) { return r.GB1 == gb1; });
            if (it == rows.end()) {
                rows.append({gb1, 0, 0});
                // Appending can move the list's storage, so the iterator is taken anew.
                it = rows.end() - 1;
            }
            it->Accrued = PayOrdRound2(it->Accrued + amount);
        });
    return rows;
}

void PaySummaryPaid(QList<TPaySummaryRow> &rows, TDataSet *docs, const QString &nd, bool kdt)
{
    // Starting from zero lets the same rows be recalculated repeatedly; with no open documents
    // table they stay at zero.
    for (TPaySummaryRow &r : rows)
        r.Paid = 0;
    if (!docs || !docs->Active())
        return;
    const int count = docs->RecordCount();
    for (int row = 1; row <= count; ++row)
        docs->ReadRecordAt(row, [&] {
            if (PayOrdText(docs, "ND") != nd)
                return;
            const QString gb1 = PayOrdText(docs, "GB1");
            auto it = std::find_if(rows.begin(), rows.end(),
                                   [&gb1](const TPaySummaryRow &r) { return r.GB1 == gb1; });
            // Only kinds with an accrued row are compared; documents of other kinds are left out
            // of the summary.
            if (it == rows.end())
                return;
            const QString from = PayOrdText(docs, "VALPDOK");
            const QString to = PayOrdText(docs, "GB3");
            const TField *dateField = docs->FindField(QStringLiteral("DATPOSTD"));
            // A null or zero date becomes an invalid QDate, which ConvertAmountText in turn passes
            // to the rate lookup as 0.
            const QDate date = dateField && !dateField->IsNull() && dateField->AsDateTime() > 0
                                   ? DateTimeToQDateTime(dateField->AsDateTime()).date()
                                   : QDate();
            double paid = ConvertAmountText(from, to, date, PayOrdFloat(docs, "SUMPDOK")).toDouble();
            // In an adjustment the change comes on top of the original payment: 1200 in SUMPDOK
            // and 300 in SUMDIFF make 1500 paid.
            if (kdt)
                paid += ConvertAmountText(from, to, date, PayOrdFloat(docs, "SUMDIFF")).toDouble();
            it->Paid = PayOrdRound2(it->Paid + paid);
        });
}
