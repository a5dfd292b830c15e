// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/transportnumbers.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/transportrules.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/gtdscripts.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "printing/supplements/supplementsdb_p.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <optional>

namespace {

// The values of NGR that tell box 18 records from box 21 records; rows with another NGR are passed
// over in the functions below.
const QString s_transportG18 = QStringLiteral("18");
const QString s_transportG21 = QStringLiteral("21");
const QString s_transportMaskModule = QStringLiteral("gtd.nsi.d44_mask");

// One transport record as the numbers' text and the repeats read it.
struct TTransportRow
{
    QString ngr, ntrans, ntrans1, ntrans2;
};

QString TransportText(const TField *field)
{
    // A missing field and a null one both read as an empty string, so the callers need only one
    // test for "no number".
    return field && !field->IsNull() ? field->AsString() : QString();
}

TTransportRow TransportRowOf(const TDataSet *table)
{
    return {TransportText(table->FindField(QStringLiteral("NGR"))),
            TransportText(table->FindField(QStringLiteral("NTRANS"))),
            TransportText(table->FindField(QStringLiteral("NTRANS1"))),
            TransportText(table->FindField(QStringLiteral("NTRANS2")))};
}

TcdsTable *TransportTable()
{
    // Null while there is no data module; the callers check for it before they use the table.
    return dm ? dm->Decl_dkd : nullptr;
}

bool TransportStored(TcdsTable *table)
{
    return SupplementTableStored(table);
}

// The work's posts and deletions in one batch, applied at its end in one
// transaction of the table's database; the batch is ended also when the work
// fails, and what it applied then goes back with the transaction.
template <typename Work> void TransportBatch(TcdsTable *table, Work work)
{
    // The batch lies inside the transaction: ending it comes before the commit, so a failure while
    // the collected posts are applied is still rolled back.
    SupplementTogether(table, [&] {
        table->BeginBatchPost();
        try {
            work();
            table->EndBatchPost();
        } catch (...) {
            // The failure may have come from EndBatchPost itself, so the batch is ended only if it
            // is still open. A second failure here is swallowed, and the caller gets the first
            // one.
            if (table->BatchMode()) {
                try {
                    table->EndBatchPost();
                } catch (...) {
                }
            }
            throw;
        }
    });
}

// Walks the loaded records of the ND, the position kept.
template <typename Visit> void TransportWalk(TcdsTable *table, const QString &nd, Visit visit)
{
    if (!table || !table->Active() || table->IsEmpty())
        return;
    const QVariant position = table->BeginKeepPosition();
    // The guard puts the position back also when the visitor throws.
    const auto restore = qScopeGuard([&] { table->EndKeepPosition(position); });
    TField *ndField = table->FindField(QStringLiteral("ND"));
    table->First();
    while (!table->Eof()) {
        // The test applies only when the table has an ND field; without one each loaded record is
        // visited.
        if (ndField && ndField->AsString() != nd) {
            table->Next();
            continue;
        }
        // The visitor's answer is not used, so returning false does not stop the walk. A visitor
        // should not move or delete records, because the loop goes on from the current one;
        // deletions collect bookmarks first.
        visit(table);
        table->Next();
    }
}

// The records of the ND in key order: from the database when the table is
// stored there (any declaration), else the loaded ones.
QList<TTransportRow> TransportRows(const QString &nd)
{
    QList<TTransportRow> rows;
    TcdsTable *table = TransportTable();
    if (!table)
        return rows;
    if (!TransportStored(table)) {
        TransportWalk(table, nd, [&rows](TcdsTable *t) {
            rows.append(TransportRowOf(t));
            return false;
        });
        return rows;
    }
    const TSchemaSqlNames names(table);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    // The UNIQ key comes last in the order, which keeps several records of one box in a fixed
    // sequence. The four selected columns are read by position below and must stay in the order of
    // the TTransportRow members.
    q->SetSQLText(
        names.Text(QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND ORDER BY %5, %1, %6"),
                   {QStringLiteral("NGR"), QStringLiteral("NTRANS"), QStringLiteral("NTRANS1"),
                    QStringLiteral("NTRANS2"), QStringLiteral("ND"), QStringLiteral("UNIQ")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    for (q->First(); !q->Eof(); q->Next())
        rows.append({TransportText(q->Fields(0)), TransportText(q->Fields(1)), TransportText(q->Fields(2)),
                     TransportText(q->Fields(3))});
    return rows;
}

// Deletes the records; answers how many went.
int TransportDelete(TcdsTable *table, const QList<TBookmark> &records)
{
    int deleted = 0;
    for (const TBookmark &b : records)
        if (table->BookmarkValid(b)) {
            table->GotoBookmark(b);
            table->Delete();
            ++deleted;
        }
    return deleted;
}

// Adds the part with its separator when it is not empty.
void TransportAppend(QString &text, const QString &separator, const QString &part)
{
    if (part.isEmpty())
        return;
    if (!text.isEmpty())
        text += separator;
    text += part;
}

QString TransportBoxText(const QList<TTransportRow> &rows, const QString &box)
{
    // Records are parted by ";", the first trailer by "/" and the second by ",". A record with A1,
    // B2 and C3 followed by one with only D4 gives "A1/B2,C3;D4". An empty part brings no
    // separator, and neither does the first part of the text.
    QString text;
    for (const TTransportRow &r : rows) {
        if (r.ngr != box)
            continue;
        TransportAppend(text, QStringLiteral(";"), r.ntrans);
        TransportAppend(text, QStringLiteral("/"), r.ntrans1);
        TransportAppend(text, QStringLiteral(","), r.ntrans2);
    }
    return text;
}

QString TransportLine(const QString &ngr, const QString &ntrans)
{
    // Both the search for repeats and their removal build this line, so they compare equal
    // strings. DuplicateGraphsText reads the box back from the part before the first "=", so a
    // number may hold that sign itself.
    return QStringLiteral("%1=%2").arg(ngr, ntrans);
}

} // namespace

QString TransportNumbersText(const QString &nd)
{
    // The records are read once for both boxes; box 21 is used only when box 18 gives no text at
    // all.
    const QList<TTransportRow> rows = TransportRows(nd);
    const QString text = TransportBoxText(rows, s_transportG18);
    return text.isEmpty() ? TransportBoxText(rows, s_transportG21) : text;
}

void CopyGraph18ToGraph21(const QString &nd)
{
    TcdsTable *table = TransportTable();
    if (!table || !table->Active())
        return;
    // The box 18 values are copied out before anything is written, so the later deletions and
    // appended records cannot disturb the source. Both lists grow together and share their index.
    QList<QVariantList> sources;
    QList<bool> vehiclesOnly;
    bool box21Filled = false;
    TransportWalk(table, nd, [&](TcdsTable *t) {
        const QString ngr = TransportText(t->FindField(QStringLiteral("NGR")));
        if (ngr == s_transportG21)
            box21Filled = true;
        if (ngr != s_transportG18)
            return false;
        QVariantList values;
        // Values are kept by field index, with nulls included, so that values[i] below belongs to
        // field i of the same table.
        for (int i = 0; i < t->FieldCount(); ++i)
            values.append(t->Fields(i)->AsVariant());
        sources.append(values);
        const TField *vtt = t->FindField(QStringLiteral("VTT"));
        // A true VTT limits the copy of this record to its kind of transport; the numbers are then
        // not taken over.
        vehiclesOnly.append(vtt && !vtt->IsNull() && vtt->AsBoolean());
        return false;
    });
    if (sources.isEmpty())
        return;
    bool clear = false;
    if (box21Filled) {
        // The answer 0 leaves both boxes untouched, 1 stands for the first command and empties box
        // 21, and another answer adds the copies to what is there.
        const int choice =
            ChooseCommandLink(QStringLiteral("Графа 21 содержит записи, выберите действие:"),
                              {QStringLiteral("Очистить графу"), QStringLiteral("Добавить данные")});
        if (choice == 0)
            return;
        clear = choice == 1;
    }
    // The settings are those of box 21, the target, not of box 18 where the values come from.
    const int type = GetDeclFormSettingsType(GetDkdGraphCode(s_transportG21));
    // the removal of box 21 and the copies go to the database together
    TransportBatch(table, [&] {
        if (clear) {
            // Bookmarks are gathered first and deleted after the walk, since a deletion during it
            // would shift the record it stands on.
            QList<TBookmark> box21;
            TransportWalk(table, nd, [&box21](TcdsTable *t) {
                if (TransportText(t->FindField(QStringLiteral("NGR"))) == s_transportG21)
                    box21.append(t->GetBookmark());
                return false;
            });
            TransportDelete(table, box21);
        }
        for (int n = 0; n < sources.size(); ++n) {
            const QVariantList &values = sources[n];
            table->Append();
            for (int i = 0; i < table->FieldCount(); ++i) {
                TField *f = table->Fields(i);
                const QString name = f->FieldName().toUpper();
                // UNIQ is not copied, as the new record must not repeat the key of its source, and
                // NGR is set to box 21 after the loop.
                if (name == u"UNIQ" || name == u"NGR")
                    continue;
                if (vehiclesOnly[n] && name != u"ND" && name != u"VIDTRANS")
                    continue;
                // For a full copy a field is taken over only when box 21 has it marked for
                // automatic filling.
                if (!vehiclesOnly[n] &&
                    !IsFieldAutoFill(type, MakeDkdFieldKey(s_transportG21, f->FieldName())))
                    continue;
                // A null source value is not assigned, so the field keeps what the new record
                // holds after Append.
                if (name == u"ND" || !values[i].isNull())
                    f->SetAsVariant(name == u"ND" ? QVariant(nd) : values[i]);
            }
            table->FieldByName(QStringLiteral("NGR"))->SetAsString(s_transportG21);
            table->Post();
        }
    });
}

bool FindDuplicateTransportNumbers(const QString &nd, QStringList &list, bool includeEmpty)
{
    // The list is emptied before the first return, so the caller never sees lines of an earlier
    // search.
    list.clear();
    TcdsTable *table = TransportTable();
    if (!table)
        return false;
    if (!TransportStored(table)) {
        // Repeats count within one box: two records "18=A1" and one "21=A1" list only "18=A1",
        // because the box is part of the key. The query groups by the same pair.
        QMap<QString, int> counts; // ordered as the grouping of the query
        TransportWalk(table, nd, [&](TcdsTable *t) {
            const TTransportRow r = TransportRowOf(t);
            if ((r.ngr == s_transportG18 || r.ngr == s_transportG21) && (includeEmpty || !r.ntrans.isEmpty()))
                ++counts[TransportLine(r.ngr, r.ntrans)];
            return false;
        });
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > 1)
                list.append(it.key());
        return !list.isEmpty();
    }
    const TSchemaSqlNames names(table);
    const QStringList columns{QStringLiteral("NGR"), QStringLiteral("NTRANS"), QStringLiteral("ND")};
    QStringList sql{names.Text(QStringLiteral("SELECT %1, %2 FROM %0"), columns),
                    names.Text(QStringLiteral("WHERE %3 = :ND AND %1 IN (:G18, :G21)"), columns)};
    // Null and empty numbers are both left out, as in the loaded records, where a null already
    // reads as empty.
    if (!includeEmpty)
        sql.append(names.Text(QStringLiteral("AND NOT (%2 = '' OR %2 IS NULL)"), columns));
    sql.append(names.Text(QStringLiteral("GROUP BY %1, %2"), columns));
    sql.append(QStringLiteral("HAVING COUNT(*) > 1"));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    q->SetSQL(sql);
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("G18"))->SetValue(s_transportG18);
    q->ParamByName(QStringLiteral("G21"))->SetValue(s_transportG21);
    q->Open();
    for (q->First(); !q->Eof(); q->Next())
        list.append(TransportLine(TransportText(q->Fields(0)), TransportText(q->Fields(1))));
    return !list.isEmpty();
}

bool RemoveDuplicateTransportNumbers(const QString &nd)
{
    QStringList list;
    int deleted = 0;
    // a record without a number is no repeat of another: it may still carry
    // its trailers and kind, so it is never deleted here
    if (FindDuplicateTransportNumbers(nd, list, false)) {
        TcdsTable *table = TransportTable();
        // The first record of each repeated line in table order stays and the later ones go: of
        // three records "18=A1" two are deleted.
        QSet<QString> kept;
        QList<TBookmark> repeats;
        TransportWalk(table, nd, [&](TcdsTable *t) {
            const TTransportRow r = TransportRowOf(t);
            const QString line = TransportLine(r.ngr, r.ntrans);
            if (r.ntrans.isEmpty() || !list.contains(line))
                return false;
            if (!kept.contains(line))
                kept.insert(line);
            else
                repeats.append(t->GetBookmark());
            return false;
        });
        // The walk has ended and restored its position by now, so the deletions are free to move
        // the table. They are applied as one batch, and a failure takes all of them back.
        TransportBatch(table, [&] { deleted = TransportDelete(table, repeats); });
    }
    if (deleted > 0)
        ShowInfoMsg(QStringLiteral("Удалено %1 повторяющихся номеров транспортных средств в %2")
                        .arg(deleted)
                        .arg(DuplicateGraphsText(list)));
    else
        ShowInfoMsg(QStringLiteral("Повторяющихся номеров транспортных средств не обнаружено"));
    return deleted > 0;
}

QString DuplicateGraphsText(const QStringList &list)
{
    const auto named = [&list](const QString &box) {
        for (const QString &line : list)
            if (line.section(u'=', 0, 0) == box)
                return true;
        return false;
    };
    // The boxes are tested in a fixed order, so the text does not depend on the order of the list:
    // "21=B2" and "18=A1" give "гр. 18 и 21", and several lines of one box name it once.
    QStringList boxes;
    if (named(s_transportG18))
        boxes.append(s_transportG18);
    if (named(s_transportG21))
        boxes.append(s_transportG21);
    return QStringLiteral("гр. ") + boxes.join(QStringLiteral(" и "));
}

int WarnDuplicateTransportNumbers(const QString &nd, const QString &questionFormat)
{
    QStringList list;
    // Three answers are possible: 1 when there is nothing to ask, 6 for yes and 7 for no. Records
    // without a number do not raise the question.
    if (!FindDuplicateTransportNumbers(nd, list, false))
        return 1;
    const QString question = FormatMessageText(questionFormat, {DuplicateGraphsText(list)});
    return AskYesNoRememberedValue(question, QLatin1String(DuplicateVehicleWarningKey),
                                   QStringLiteral("Внимание!"), 7)
               ? 6
               : 7;
}

void UpdateTransportKindCode(TDataSet *dataSet)
{
    auto *table = qobject_cast<TcdsTable *>(dataSet);
    // The rule may be called with any dataset; it acts only on a DECL_DKD table, and there only on
    // records of box 18 or 21.
    if (!table || table->TableName.compare(QLatin1String("DECL_DKD"), Qt::CaseInsensitive) != 0)
        return;
    const QString ngr = TransportText(table->FindField(QStringLiteral("NGR")));
    if (ngr != s_transportG18 && ngr != s_transportG21)
        return;
    TField *kind = table->FindField(QStringLiteral("VIDTRANS"));
    if (!kind)
        return;
    const int type = GetDeclFormSettingsType(GetDkdGraphCode(ngr));
    // The kind must be marked for automatic filling and the first trailer must be editable in the
    // settings of this box; otherwise the entered code stays.
    if (!IsFieldAutoFill(type, MakeDkdFieldKey(ngr, QStringLiteral("VIDTRANS"))) ||
        !IsFieldEditable(type, MakeDkdFieldKey(ngr, QStringLiteral("NTRANS1"))))
        return;
    const QString current = TransportText(kind);
    // Only these three codes are worked out from the trailers. Another code, or an empty one, is
    // left as entered.
    if (current != u"30" && current != u"31" && current != u"32")
        return;
    const TTransportRow r = TransportRowOf(table);
    // The second trailer decides first, then the first one: a record with code 30 and only NTRANS1
    // filled becomes 31, with NTRANS2 filled it becomes 32, and with both cleared it returns to
    // 30.
    const QString code = !r.ntrans2.isEmpty()   ? QStringLiteral("32")
                         : !r.ntrans1.isEmpty() ? QStringLiteral("31")
                                                : QStringLiteral("30");
    // An unchanged code is not written again. The function neither opens an edit nor posts, so the
    // caller must have the record in an edit.
    if (code != current)
        kind->SetAsString(code);
}

bool MatchesG44Mask(const QString &code, const QString &number, bool showWarning)
{
    // Without a code or a number there is nothing to compare, so the answer is true and the script
    // is not called.
    if (code.isEmpty() || number.isEmpty())
        return true;
    const bool matches =
        GtdCall(s_transportMaskModule, QStringLiteral("matches_mask"), {code, number}).isTrue();
    if (!matches && showWarning)
        ShowWarningMsg(QStringLiteral("Номер документа не соответствует маске"));
    return matches;
}

bool HasG44Mask(const QString &code, bool showWarning)
{
    // An empty code has no masks and brings no warning, even when one was asked for.
    if (code.isEmpty())
        return false;
    const bool has = GtdCall(s_transportMaskModule, QStringLiteral("has_mask"), {code}).isTrue();
    if (!has && showWarning)
        ShowWarningMsg(
            QStringLiteral("Для кода вида документа %1 не существует масок в справочнике").arg(code));
    return has;
}

bool EditG44NumberMask(const QString &code, bool showWarning)
{
    // An empty code skips the check and opens the dialog without a chosen code, as the opener of
    // the mask book does. A code without masks ends here with false, with the warning if it was
    // asked for.
    if (!code.isEmpty() && !HasG44Mask(code, showWarning))
        return false;
    TZRND44MaskPython dialog;
    return dialog.Execute(code, QString(), nullptr, true, QDateTime());
}

QString TZRND44MaskPython::GetModuleName() const
{
    // Names the script module behind the selection dialog, which differs from the one that answers
    // the mask checks above.
    return QStringLiteral("gtd.nsi.d44_mask_sel");
}
