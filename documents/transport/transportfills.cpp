// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/transportfills.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemasqlnames.h"
#include "platform/db/safecall.h"
#include "reference/nomenclature/tnvedrows.h"
#include "declaration/main/archdialogs.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/listdata.h"
#include "documents/transport/transportdoc.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/supplements/transportnumbers.h"
#include "printing/texts/xmlparttexts.h"

#include <QtCore/QScopeGuard>

#include <cmath>

namespace {

// The key of the record dm->Decl stands on; the fills below pass it to their statements as :ND, so
// moving that table mid-fill would mix two declarations. It is empty when there is no current
// record.
QString TransportNd()
{
    return TransportText(dm->Decl, QStringLiteral("ND"));
}

// The text of a statement on the database of `table`: %0 the table, %1 ... the columns, quoted.
QString TransportSql(TcdsTable *table, const QString &text, const QStringList &columns)
{
    // The marks are replaced from the highest number down, because "%1" would also match the start
    // of "%10" and spoil it. The columns count from 1: with {"ND", "G32"} the mark %2 becomes the
    // quoted G32. A column the table knows is written as its field spells it, any other as passed
    // in.
    QString sql = text;
    sql.replace(QStringLiteral("%0"), QuotedSqlName(table->TableName));
    for (int i = int(columns.size()); i >= 1; --i) {
        const TField *f = table->FindField(columns[i - 1]);
        sql.replace(QStringLiteral("%%1").arg(i), QuotedSqlName(f ? f->FieldName() : columns[i - 1]));
    }
    return sql;
}

using TTransportValues = QList<QPair<QString, QVariant>>;

// The rows of a statement handed over one by one (the selected columns'
// values in order): straight from the driver when it runs in this process,
// else through a query.
void TransportRows(TcdsTable *table, const QString &text, const QStringList &columns,
                   const TTransportValues &values, const std::function<void(const QVariantList &row)> &row)
{
    const QString sql = TransportSql(table, text, columns);
    QString database;
    // Both ways hand the callback the same thing, values in SELECT order, so callers need not know
    // which one ran. With a driver the work ends at the return below and no query is created.
    if (const ComPtr<IDBQueryRows> rows = TnvedRowsDriver(table, &database)) {
        TParams params;
        for (const auto &[name, value] : values)
            SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
        // The wrapper is given the address of params, so params is declared first and outlives it.
        const ComPtr<IZRNParams> bound = MakeCom<TZRNParams>(&params);
        SafeCallCheck(rows->QueryRows(database, sql, bound.get(), row, nullptr), sql);
        return;
    }
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    // TransportSql has already put the names in quotes, so the text has to reach the database with
    // its quotes unchanged.
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    for (const auto &[name, value] : values)
        q->ParamByName(name)->SetValue(value);
    q->OpenRows();
    // One list is reused for all rows. The callback gets it by reference for the length of the
    // call and must copy whatever it wants to keep.
    QVariantList cells;
    for (q->First(); !q->Eof(); q->Next()) {
        cells.clear();
        // A null cell becomes an invalid QVariant, which the TransportCell helpers below read as
        // empty text or 0.
        for (int i = 0; i < q->FieldCount(); ++i)
            cells << (q->Fields(i)->IsNull() ? QVariant() : q->Fields(i)->AsVariant());
        row(cells);
    }
}

QString TransportCellText(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

double TransportCellNumber(const QVariant &v)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString
                         ? v.toString().trimmed().replace(u',', u'.').toDouble(&ok)
                         : v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// A date cell as "dd.MM.yyyy" whatever type the driver gave it; another text as it is.
QString TransportCellDate(const QVariant &v)
{
    // A numeric cell is taken as a day number. For text, the first ten characters are tried as an
    // ISO date, which drops a time part: "2024-03-05T10:00" gives "05.03.2024". Next the whole
    // text is tried as "dd.MM.yyyy", and text that fits neither is returned trimmed. A null cell
    // ends up as an empty string.
    QDate d;
    switch (v.typeId()) {
    case QMetaType::QDate:
        d = v.toDate();
        break;
    case QMetaType::QDateTime:
        d = v.toDateTime().date();
        break;
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        d = DateTimeToQDate(v.toDouble());
        break;
    default: {
        const QString text = TransportCellText(v).trimmed();
        d = QDate::fromString(text.left(10), Qt::ISODate);
        if (!d.isValid())
            d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid())
            return text;
    }
    }
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// A text read as a whole number; a text that is no number counts 0.
qint64 TransportWholeNumber(const QString &text)
{
    // The fraction is cut off, not rounded: "12,9" gives 12 and "-1,9" gives -1.
    bool ok = false;
    const double v = text.trimmed().replace(u',', u'.').toDouble(&ok);
    return ok && std::isfinite(v) ? qint64(std::trunc(v)) : 0;
}

// The box 44 documents of one goods item of a declaration, each "number от
// date", joined by ", "; group and code empty: every kind.
QString TransportG44Docs(const QString &nd, int g32, const QString &group, const QString &code)
{
    TcdsTable *g44 = dm->Decl_G44;
    // The marks are numbered by the column list passed to TransportRows below, not by their place
    // in the text. The two optional conditions use %5 and %6; when one is left out, its column
    // stays in the list and simply replaces nothing, so the other numbers hold.
    QString sql = QStringLiteral("SELECT %3, %4 FROM %0 WHERE %1 = :ND AND %2 = :G32");
    TTransportValues values{{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g32}};
    if (!group.isEmpty()) {
        sql += QStringLiteral(" AND %5 = :GR");
        values.append({QStringLiteral("GR"), group});
    }
    if (!code.isEmpty()) {
        sql += QStringLiteral(" AND %6 = :CODE");
        values.append({QStringLiteral("CODE"), code});
    }
    sql += QStringLiteral(" ORDER BY %7");
    QStringList docs;
    TransportRows(g44, sql, {"ND", "G32", "G442", "G443", "GR_DOC", "G441", "UNIQ"}, values,
                  [&docs](const QVariantList &row) {
                      // The row follows the SELECT, so cell 0 is G442 and cell 1 is G443. A row
                      // with both blank is dropped, which keeps stray commas out of the joined
                      // text; a number without a date stands alone, without " от ".
                      const QString number = TransportCellText(row.value(0)).trimmed();
                      const QString date = TransportCellDate(row.value(1));
                      if (number.isEmpty() && date.isEmpty())
                          return;
                      docs << (date.isEmpty() ? number : number + QStringLiteral(" от ") + date);
                  });
    return docs.join(QStringLiteral(", "));
}

int TransportCurrentG32()
{
    // Depends on where the Doblist cursor stands. Without a current goods item the text is empty
    // and the result is 0.
    return int(TransportWholeNumber(TransportText(dm->Doblist, QStringLiteral("G32"))));
}

QString TransportOneLine(const QString &text)
{
    QString t = text;
    // The pair has to go first: "A\r\nB" becomes "A B", while replacing the single characters
    // first would leave two spaces.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(u'\n', u' ');
    t.replace(u'\r', u' ');
    return t;
}

// The field settings allow the control to be filled automatically.
bool TransportMayFill(int type, const char *control)
{
    // The settings are looked up by document type and box name, not by field name: the same field
    // G442 is asked as "ctG442" under type 2100 and as "cttnG442" under 2101.
    return IsFieldAutoFill(type, QLatin1String(control));
}

void TransportSet(TDataSet *table, const char *field, const QString &text)
{
    TfmTransportDoc::WriteField(table->FindField(QLatin1String(field)), text);
}

// The record is made for the declaration and filled, in one transaction on
// the table's database: a failure leaves nothing.
bool TransportCreate(TcdsTable *table, const QString &name, const QString &question,
                     const std::function<void()> &fill)
{
    if (!table->Active())
        table->Open();
    // An existing record counts as success at once: no question, no refill, and a blocked
    // declaration does not matter since nothing is written.
    if (!table->IsEmpty())
        return true;
    // Checked before the question, so the user is not asked to agree to something that cannot be
    // done. A blocked declaration raises an error, whereas a "no" to the question only returns
    // false.
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно создать %1: декларация заблокирована.").arg(name));
    if (!AskYesNo(question))
        return false;
    // Opened after the answer, so no transaction is held while the question waits on the screen.
    TcdsTransaction transaction(table);
    try {
        fill();
        // The fills in this file post their record themselves; this catches one that leaves it in
        // edit state, because an unposted record would not be part of the commit.
        if (IsEditState(table->State()))
            table->Post();
        transaction.Commit();
    } catch (...) {
        // The order matters: the unposted changes are dropped first, then the rollback takes back
        // what was posted, and the reload makes the table show the database again. EnsureRWNakl,
        // for one, posts its record before filling it, so without the reload a row that no longer
        // exists could remain on view. The error then goes on to the caller.
        if (IsEditState(table->State()))
            table->Cancel();
        transaction.Rollback();
        table->Reload();
        throw;
    }
    return !table->IsEmpty();
}

// The busy flag of dm while a fill runs: its field-change rules stay quiet.
class TTransportBusy
{
public:
    // Push and pop are tied to the object's lifetime, so the lock is released on an early return
    // or an exception too.
    TTransportBusy() { dm->PushChangeLock(true); }
    ~TTransportBusy() { dm->PopChangeLock(); }
    // A copy would pop the lock a second time, hence no copying.
    TTransportBusy(const TTransportBusy &) = delete;
    TTransportBusy &operator=(const TTransportBusy &) = delete;
};

} // namespace

// True only for a field holding exactly "*", the mark for "still to be filled". A missing field, a
// null value and an empty text are all no placeholder, so a value someone cleared is not filled
// again.
bool IsPlaceholder(const TField *field)
{
    return field && !field->IsNull() && field->AsString() == u"*";
}

// Replaces the mark and nothing else: text that was typed in or came from a default survives. The
// creators below put the record into edit before they get here.
void PlaceholderFill(TField *field, const QString &text)
{
    if (IsPlaceholder(field))
        UpdateFieldString(field, text);
}

// Name and address on separate lines, G022 and G023 for the sender, G082 and G083 for the other
// side. JoinLines leaves out an empty part, so a missing address adds no trailing line break.
QString DeclParticipantText(bool sender)
{
    return TfmTransportDoc::JoinLines(
        {TransportText(dm->Decl, sender ? QStringLiteral("G022") : QStringLiteral("G082")),
         TransportText(dm->Decl, sender ? QStringLiteral("G023") : QStringLiteral("G083"))});
}

// Works on the goods item Doblist stands on, so another item selected there gives another list.
// Only documents of group "03" with code "03011" are taken.
QString CurrentGoodsContracts()
{
    return TransportG44Docs(TransportNd(), TransportCurrentG32(), QStringLiteral("03"),
                            QStringLiteral("03011"));
}

// Can be run again on the same note: a field filled once no longer holds "*" and is passed over.
// G12 and G02 describe the current goods item, not the whole declaration.
void FillRWNaklFromDecl(TDataSet *note)
{
    PlaceholderFill(note->FindField(QStringLiteral("G012")), DeclParticipantText(true));
    PlaceholderFill(note->FindField(QStringLiteral("G052")), DeclParticipantText(false));
    if (IsPlaceholder(note->FindField(QStringLiteral("G12"))))
        PlaceholderFill(note->FindField(QStringLiteral("G12")),
                        TransportText(dm->Doblist, QStringLiteral("G312")).trimmed());
    // The outer test looks redundant, but an argument is evaluated before the call: without it the
    // contracts statement would run against the database even when G02 is already filled.
    if (IsPlaceholder(note->FindField(QStringLiteral("G02"))))
        PlaceholderFill(note->FindField(QStringLiteral("G02")), CurrentGoodsContracts());
}

// The same scheme as FillRWNaklFromDecl with this document's field names: the sender goes to G01,
// the other side to G05, the goods text to G11 and the contracts to G02.
void FillSMGSFromDecl(TDataSet *bill)
{
    PlaceholderFill(bill->FindField(QStringLiteral("G01")), DeclParticipantText(true));
    PlaceholderFill(bill->FindField(QStringLiteral("G05")), DeclParticipantText(false));
    if (IsPlaceholder(bill->FindField(QStringLiteral("G11"))))
        PlaceholderFill(bill->FindField(QStringLiteral("G11")),
                        TransportText(dm->Doblist, QStringLiteral("G312")).trimmed());
    if (IsPlaceholder(bill->FindField(QStringLiteral("G02"))))
        PlaceholderFill(bill->FindField(QStringLiteral("G02")), CurrentGoodsContracts());
}

// Expects the waybill already in insert or edit state, as EnsureTTN leaves it. Unlike the
// placeholder fills, it overwrites what is there; just the fields tested with TransportMayFill can
// be switched off in the settings. It also moves the Doblist cursor.
void FillTTNFromDecl(TDataSet *waybill)
{
    constexpr int type = 2100;
    TTransportBusy busy;
    TcdsTable *decl = dm->Decl;
    const QString nd = TransportNd();
    if (TransportMayFill(type, "ctDAT"))
        if (TField *dat = waybill->FindField(QStringLiteral("DAT")))
            dat->SetAsVariant(decl->FieldByName(QStringLiteral("G542"))->AsVariant());
    if (TransportMayFill(type, "ctConsignor"))
        TransportSet(waybill, "CONSIGNOR",
                     TransportOneLine(TransportText(decl, QStringLiteral("G022")) +
                                      TransportText(decl, QStringLiteral("G023"))));
    if (TransportMayFill(type, "ctConsignee"))
        TransportSet(waybill, "CONSIGNEE",
                     TransportOneLine(TransportText(decl, QStringLiteral("G082")) +
                                      TransportText(decl, QStringLiteral("G083"))));
    {
        // The statement has no row limit, so the callback keeps the first row by UNIQ and ignores
        // the rest. Without any row the list stays empty, value() returns an invalid QVariant, and
        // the three fields receive empty text.
        QVariantList vehicle;
        TransportRows(dm->Decl_dkd,
                      QStringLiteral("SELECT %3, %4, %5 FROM %0 WHERE %1 = :ND AND %2 = :NGR ORDER BY %6"),
                      {"ND", "NGR", "NTRANS", "NTRANS1", "NTRANS2", "UNIQ"},
                      {{QStringLiteral("ND"), nd}, {QStringLiteral("NGR"), QStringLiteral("18")}},
                      [&vehicle](const QVariantList &row) {
                          if (vehicle.isEmpty())
                              vehicle = row;
                      });
        TransportSet(waybill, "CAR", TransportCellText(vehicle.value(0)));
        TransportSet(waybill, "TRAILER1", TransportCellText(vehicle.value(1)));
        TransportSet(waybill, "TRAILER2", TransportCellText(vehicle.value(2)));
    }
    // the goods items, heaviest first: the first row is the goods item
    // shown, all rows give the totals
    TcdsTable *goods = dm->Doblist;
    double value = 0, weight = 0;
    qint64 places = 0;
    int heaviest = 0;
    // Equal weights are settled by the lower G32. With G35 of 10, 25 and 25 for items 1, 2 and 3,
    // the rows come as 2, 3, 1: heaviest becomes 2 and weight 60.
    TransportRows(goods, QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND ORDER BY %2 DESC, %1"),
                  {"G32", "G35", "G42", "G311", "ND"}, {{QStringLiteral("ND"), nd}},
                  [&](const QVariantList &row) {
                      // Zero means "none taken yet", so this relies on goods items being numbered
                      // from 1.
                      if (!heaviest)
                          heaviest = int(TransportCellNumber(row.value(0)));
                      weight += TransportCellNumber(row.value(1));
                      value += TransportCellNumber(row.value(2));
                      places += TransportWholeNumber(TransportCellText(row.value(3)));
                  });
    // Must come before the item() reads below, which take whatever row Doblist stands on. The
    // cursor is not put back afterwards.
    if (heaviest > 0 && goods->Active())
        goods->Locate(QStringLiteral("ND;G32"), QVariantList{nd, heaviest});
    const auto item = [goods](const char *field) { return TransportText(goods, QLatin1String(field)); };
    // Source and target names do not match one to one: G41A takes G315 and G45 takes G42. These
    // lines describe the single heaviest item; the sums over all items follow further down.
    TransportSet(waybill, "G312", item("G312"));
    TransportSet(waybill, "G41A", item("G315"));
    TransportSet(waybill, "G315A", item("G315A"));
    TransportSet(waybill, "G45", item("G42"));
    TransportSet(waybill, "G35", item("G35"));
    TransportSet(waybill, "G311", item("G311"));
    TransportSet(waybill, "G313", item("G313"));
    TransportSet(waybill, "G3161", item("G3161"));
    // An empty result leaves G442 as it was instead of clearing it.
    if (TransportMayFill(type, "ctG442") && heaviest > 0)
        if (const QString docs = TransportG44Docs(nd, heaviest, QString(), QString()); !docs.isEmpty())
            TransportSet(waybill, "G442", docs);
    TransportSet(waybill, "G12", FormatFloat2(value, true));
    // A zero count is left blank here, while G06_deliv below shows it: with no places G06 is empty
    // and G06_deliv is "0".
    TransportSet(waybill, "G06", places ? QString::number(places) : QString());
    // The number of goods items comes from the declaration's own G05, not from counting the rows
    // read above.
    const qint64 items = TransportWholeNumber(TransportText(decl, QStringLiteral("G05")));
    TransportSet(waybill, "G05", items ? QString::number(items) : QString());
    TransportSet(waybill, "G06_deliv", QString::number(places));
    TransportSet(waybill, "G35total", FormatFloat2(weight, true));
    TransportSet(waybill, "G35total_deliv", FormatFloat2(weight, true));
    if (TransportMayFill(type, "ctORG"))
        TransportSet(waybill, "ORG", GetXmlPartText(nd, 0, 1, 0));
    if (TransportMayFill(type, "ctDRIVERNAME"))
        TransportSet(waybill, "DRIVERNAME", GetXmlPartText(nd, 0, 2, 0));
    if (TransportMayFill(type, "ctDriverDoc"))
        TransportSet(waybill, "DriverDoc", GetXmlPartText(nd, 0, 3, 0));
}

// Appends to G032 and G033 instead of replacing them, so calling it again with the same list adds
// the same figures once more.
void ComposeTTN2WeightPlaces(TDataSet *waybill, const QStringList &declarations)
{
    constexpr int type = 2101;
    // Read from the record decl_reg currently stands on, not from each listed declaration, so one
    // answer holds for the whole list. A closed or empty register counts as not aggregate.
    const bool aggregate = [] {
        for (const char *mark : {"aggr", "pk121"}) {
            const TField *f = dm->decl_reg->Active() && !dm->decl_reg->IsEmpty()
                                  ? dm->decl_reg->FindField(QLatin1String(mark))
                                  : nullptr;
            if (f && !f->IsNull() && (f->AsBoolean() || f->AsString() == u"1"))
                return true;
        }
        return false;
    }();
    // one statement for the whole list; the declarations' figures then in the list's order
    struct TTotals
    {
        double weight = 0;
        qint64 places = 0;
        bool started = false;
    };
    QHash<QString, TTotals> totals;
    TTotals *current = nullptr;
    QString currentNd;
    QStringList marks;
    TTransportValues values;
    for (const QString &nd : declarations) {
        // Name and value take their index from the same size before the append, so two
        // declarations give ":N0, :N1" with parameters N0 and N1.
        marks << QStringLiteral(":N%1").arg(values.size());
        values.append({QStringLiteral("N%1").arg(values.size()), nd});
    }
    // An empty list would produce "IN ()", which is not valid SQL in general, so the statement is
    // skipped and the totals stay empty.
    if (!values.isEmpty())
        TransportRows(dm->Doblist,
                      QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %1 IN (") +
                          marks.join(QStringLiteral(", ")) +
                          // only an aggregate declaration needs its first goods item first
                          (aggregate ? QStringLiteral(") ORDER BY %1, %4") : QStringLiteral(")")),
                      {"ND", "G35", "G311", "G32"}, values, [&](const QVariantList &row) {
                          // the rows come by declaration: one look-up each
                          if (!current || row.value(0).toString() != currentNd) {
                              currentNd = row.value(0).toString();
                              // Inserting into a QHash can move its entries, so the pointer is
                              // fetched anew at each change of declaration and not used past the
                              // next insertion. Should the rows of two declarations alternate, the
                              // sums still come out right, because the look-up finds the entry
                              // already begun.
                              current = &totals[currentNd];
                          }
                          TTotals &t = *current;
                          // In an aggregate declaration just the row with the lowest G32 counts:
                          // two items with G35 of 100 each give 100, not 200.
                          if (aggregate && t.started)
                              return; // the first goods item stands for the declaration
                          t.started = true;
                          t.weight += TransportCellNumber(row.value(1));
                          t.places += TransportWholeNumber(TransportCellText(row.value(2)));
                      });
    QStringList weights, places;
    for (const QString &nd : declarations) {
        // A declaration without goods rows gets a zeroed entry, and zeros are left out. The two
        // lists can therefore differ in length, and the third weight need not belong to the third
        // count of places.
        const TTotals t = totals.value(nd);
        if (t.weight != 0)
            weights << FormatFloat2(t.weight);
        if (t.places != 0)
            places << QString::number(t.places);
    }
    QString w = weights.join(QStringLiteral(", "));
    QString p = places.join(QStringLiteral(", "));
    const QString g032 = TransportText(waybill, QStringLiteral("G032"));
    const QString g033 = TransportText(waybill, QStringLiteral("G033"));
    if (!p.isEmpty()) {
        // With counts 5 and 7 an empty G032 becomes "Мест: 5, 7", while "Мест: 3" becomes "Мест:
        // 3, 5, 7". The label is thus written just once, by the call that finds the field empty.
        p = g032.isEmpty() ? QStringLiteral("Мест: %1").arg(p) : g032 + QStringLiteral(", ") + p;
        if (TransportMayFill(type, "cttnG032"))
            TransportSet(waybill, "G032", p);
    }
    if (!w.isEmpty()) {
        w = g033.isEmpty() ? QStringLiteral("Вес: %1").arg(w) : g033 + QStringLiteral(", ") + w;
        if (TransportMayFill(type, "cttnG033"))
            TransportSet(waybill, "G033", w);
    }
    // Read back from the record after the writes above, so the text holds what G033 and G032
    // really contain, also when the settings kept either from being filled. The weight comes
    // first, as in "Вес: N. Мест: 5", and an empty part takes its separator with it.
    const QString both = TfmTransportDoc::JoinLines(
        {TransportText(waybill, QStringLiteral("G033")), TransportText(waybill, QStringLiteral("G032"))},
        QStringLiteral(". "));
    if (TransportMayFill(type, "cttnG065"))
        TransportSet(waybill, "G065", both);
    if (TransportMayFill(type, "cttnG075"))
        TransportSet(waybill, "G075", both);
}

void ComposeTTN2Documents(TDataSet *waybill, const QStringList &declarations)
{
    if (!TransportMayFill(2101, "cttnG442"))
        return;
    // Taken once from the current goods item and used for every listed declaration: with item 1
    // current, the documents of item 1 in each of them are collected.
    const int g32 = TransportCurrentG32();
    QStringList texts;
    for (const QString &nd : declarations)
        if (const QString docs = TransportG44Docs(nd, g32, QString(), QString()); !docs.isEmpty())
            texts << docs;
    const QString added = texts.join(QStringLiteral(", "));
    if (added.isEmpty())
        return;
    // Added behind the existing text, so documents gathered by earlier calls stay in the field.
    const QString current = TransportText(waybill, QStringLiteral("G442"));
    TransportSet(waybill, "G442", current.isEmpty() ? added : current + QStringLiteral(", ") + added);
}

// Needs the waybill in insert or edit state. The order of steps matters: the goods item is located
// before anything reads it, and the field defaults come last.
void FillTTN2FromDecl(TDataSet *waybill)
{
    constexpr int type = 2101;
    TTransportBusy busy;
    TcdsTable *decl = dm->Decl;
    const QString nd = TransportNd();
    if (TransportMayFill(type, "cttnDOCDATE"))
        if (TField *date = waybill->FindField(QStringLiteral("DOCDATE")))
            date->SetAsVariant(decl->FieldByName(QStringLiteral("G542"))->AsVariant());
    if (TransportMayFill(type, "cttnG011"))
        TransportSet(waybill, "G011",
                     TransportOneLine(TransportText(decl, QStringLiteral("G022")) +
                                      TransportText(decl, QStringLiteral("G023"))));
    if (TransportMayFill(type, "cttnG021"))
        TransportSet(waybill, "G021",
                     TransportOneLine(TransportText(decl, QStringLiteral("G082")) +
                                      TransportText(decl, QStringLiteral("G083"))));
    if (TransportMayFill(type, "cttnG111")) {
        const QString g180 = TransportText(decl, QStringLiteral("G180"));
        const QString g210 = TransportText(decl, QStringLiteral("G210"));
        // G180 wins over G210; when both are empty, G111 keeps its value.
        if (!g180.isEmpty())
            TransportSet(waybill, "G111", g180);
        else if (!g210.isEmpty())
            TransportSet(waybill, "G111", g210);
    }
    if (TransportMayFill(type, "cttnG112"))
        if (const QString numbers = TransportNumbersText(nd); !numbers.isEmpty())
            TransportSet(waybill, "G112", numbers);
    // Puts Doblist on goods item 1 first, because ComposeTTN2Documents and the G042 and G312 lines
    // below all read the current item.
    if (dm->Doblist->Active())
        dm->Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{nd, 1});
    ComposeTTN2WeightPlaces(waybill, {nd});
    ComposeTTN2Documents(waybill, {nd});
    if (TransportMayFill(type, "cttnG042"))
        TransportSet(waybill, "G042", TransportText(dm->Doblist, QStringLiteral("G3161")));
    if (TransportMayFill(type, "cttnG312"))
        TransportSet(waybill, "G312", TransportText(dm->Doblist, QStringLiteral("G312")));
    if (TransportMayFill(type, "cttnG101"))
        TransportSet(waybill, "G101", GetXmlPartText(nd, 0, 1, 0));
    // The setting is asked under the box name cttnDRIVERNAME, while the field written is G103.
    if (TransportMayFill(type, "cttnDRIVERNAME"))
        TransportSet(waybill, "G103", GetXmlPartText(nd, 0, 4, 0));
    // a field with a default under the type takes it over what was filled
    ApplyFieldDefaults(type, {waybill}, false, false);
}

bool EnsureRWNakl()
{
    TcdsTable *note = dd->RWNakl;
    return TransportCreate(note, QStringLiteral("Ж/Д накладную"),
                           QStringLiteral("Ж/Д накладная не найдена! Сделать новую?"), [note] {
                               // The new record is posted once and reopened before it is filled.
                               // The defaults have to precede FillRWNaklFromDecl, which replaces
                               // only fields already holding "*"; after it, a mark set by a
                               // default would stay in the document. If a later step fails,
                               // TransportCreate rolls the first post back as well.
                               note->Append();
                               note->Post();
                               note->Edit();
                               ApplyFieldDefaults(2070, {note}, false, false);
                               FillRWNaklFromDecl(note);
                               note->Post();
                           });
}

bool EnsureSMGS()
{
    TcdsTable *bill = dd->SMGS;
    return TransportCreate(bill, QStringLiteral("Накладную малой скорости"),
                           QStringLiteral("Накладная малой скорости не найдена! Сделать новую"), [bill] {
                               // Same sequence as in EnsureRWNakl, and for the same reason the
                               // defaults of type 2075 go before the fill.
                               bill->Append();
                               bill->Post();
                               bill->Edit();
                               ApplyFieldDefaults(2075, {bill}, false, false);
                               FillSMGSFromDecl(bill);
                               bill->Post();
                           });
}

bool EnsureTTN()
{
    TcdsTable *waybill = dd->TTN;
    return TransportCreate(waybill, QStringLiteral("ТТН"),
                           QStringLiteral("Внимание! ТТН по текущей ДТ не найдена. Создать новый документ"),
                           [waybill] {
                               // The key fields are set before the fill and everything goes to the
                               // database in a single post, so no half-filled waybill is ever
                               // written. The first sheet gets number 1.
                               waybill->Append();
                               waybill->FieldByName(QStringLiteral("ND"))->SetAsString(TransportNd());
                               waybill->FieldByName(QStringLiteral("NPP"))->SetAsInteger(1);
                               FillTTNFromDecl(waybill);
                               waybill->Post();
                           });
}

bool EnsureTTN2()
{
    TcdsTable *waybill = dd->TTN_272;
    return TransportCreate(
        waybill, QStringLiteral("Транспортную накладную"),
        QStringLiteral("Внимание! Транспортная накладная по текущей ДТ не найдена. Создать новый документ"),
        [waybill] {
            // Only ND is set here. The defaults of type 2101 are applied at the end of
            // FillTTN2FromDecl, so this creator does not call them itself.
            waybill->Append();
            waybill->FieldByName(QStringLiteral("ND"))->SetAsString(TransportNd());
            FillTTN2FromDecl(waybill);
            waybill->Post();
        });
}

// Returns a reference to one shared function object, empty at first. Assigning to it replaces the
// dialog that SelectOtherDecls would open.
TSelectOtherDecls &SelectOtherDeclsRoutine()
{
    static TSelectOtherDecls s_routine;
    return s_routine;
}

QStringList SelectOtherDecls()
{
    // An installed routine takes over completely; the list query is then not even created.
    if (SelectOtherDeclsRoutine())
        return SelectOtherDeclsRoutine()();
    const std::unique_ptr<TcdsQuery> list = CreateDeclListQuery();
    QStringList numbers;
    // Without a query there is nothing to choose from and the result is an empty list. The dialog
    // is lent the query, which is destroyed on return.
    if (list)
        SelectDeclsToLoad(QStringLiteral("Выберите ДТ для загрузки"), list.get(), numbers, {}, true, true);
    return numbers;
}

void InstallTransportCreators()
{
    // The reference is to the shared set of hooks, so the assignments take effect for whoever
    // calls through it. The lambdas capture nothing and depend on no object's lifetime; running
    // this again just assigns the same functions.
    TTransportDocCreators &creators = TransportDocCreators();
    creators.EnsureRWNakl = [] { return EnsureRWNakl(); };
    creators.EnsureSMGS = [] { return EnsureSMGS(); };
    creators.EnsureTTN = [] { return EnsureTTN(); };
    creators.EnsureTTN2 = [] { return EnsureTTN2(); };
}
