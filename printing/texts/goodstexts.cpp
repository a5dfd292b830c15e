// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/goodstexts.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/corrections.h"
#include "declaration/model/printtexts.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

const QString s_goodsCrLf = QStringLiteral("\r\n");

// Strips spaces, CR and LF from both ends; tabs and breaks inside the text stay. The second loop
// stops at b, so a text of blanks alone ends with b == e and gives an empty string.
QString GoodsTrimmed(const QString &text)
{
    qsizetype b = 0, e = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\r' || c == u'\n'; };
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

// A missing field reads as 0, the same as a stored 0, so callers cannot tell the two apart.
int GoodsFieldInt(TDataSet *dataSet, const char *name)
{
    TField *f = dataSet->FindField(QLatin1String(name));
    return f ? f->AsInteger() : 0;
}

} // namespace

// Expands the placeholders line by line in the order [*], [T], {X}, so text put in by one step is
// still scanned by the next. The keys in values correspond to the :names in the lines: the key G32
// fills :G32. The lines are copied in the loop, so the caller's list stays as it was.
void OpenG31Query(TcdsQuery *query, const QString &tableName, const QStringList &lines,
                  const TPrintTextKeys &values)
{
    const TSchemaSqlNames names(tableName);
    static const QRegularExpression column(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QStringList sql;
    for (QString line : lines) {
        // SelectTypedColumns also receives the query, so it is called for a line that really asks
        // for the stored columns and not for the others.
        if (line.contains(QLatin1String("[*]")))
            line.replace(QLatin1String("[*]"), SelectTypedColumns(query, tableName));
        line.replace(QLatin1String("[T]"), names.Table());
        QString out;
        qsizetype at = 0;
        // Rebuilds the line from the pieces between the matches; at is the end of the last match.
        // "{ND} = :ND" becomes the quoted column followed by " = :ND". Braces around anything but
        // Latin letters, digits and underscores do not match and stay as written.
        for (auto it = column.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += line.mid(at, m.capturedStart() - at) + names.Column(m.captured(1));
            at = m.capturedEnd();
        }
        sql << out + line.mid(at);
    }
    query->SetSQL(sql);
    for (const auto &value : values)
        query->ParamByName(value.first)->SetValue(value.second);
    query->Open();
}

// A null field gives the same invalid value as a missing row, so a caller's toInt() yields 0 and
// its toString() an empty string. This matters for aggregates: MAX over no rows still returns one
// row, holding null.
QVariant G31Scalar(const QString &tableName, const QStringList &lines, const TPrintTextKeys &values)
{
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    OpenG31Query(q.get(), tableName, lines, values);
    if (!q->Active() || q->IsEmpty() || q->FieldCount() == 0)
        return QVariant();
    TField *f = q->Fields(0);
    return f->IsNull() ? QVariant() : f->AsVariant();
}

// --- TG31CustomPrintText ---------------------------------------------------------------------------

bool TG31CustomPrintText::IsPrinted(int g32)
{
    // Without ptfCorrected the test ends here and the corrections are not looked up.
    return (Flags & ptfCorrected) == 0 || IsCorrectedGoodsText(ND, NPP, g32);
}

QString TG31CustomPrintText::GetTypeCode() const
{
    return QString();
}

QString TG31CustomPrintText::ItemWhere() const
{
    // NPP 0 selects the declaration's own tables, which are keyed without NPP. The parameter names
    // must stay in step with the keys that ItemKeys supplies.
    return NPP != 0 ? QStringLiteral("{ND} = :ND AND {NPP} = :NPP AND {G32} = :G32")
                    : QStringLiteral("{ND} = :ND AND {G32} = :G32");
}

TPrintTextKeys TG31CustomPrintText::ItemKeys(int g32) const
{
    // The list is returned by value, and callers append their further parameters to it, such as
    // DOCCOUNT or G32G, before opening a statement that starts from ItemWhere.
    TPrintTextKeys keys = DeclKeys();
    keys.append({QStringLiteral("G32"), g32});
    return keys;
}

// --- TG31_01PrintText ------------------------------------------------------------------------------

TG31_01PrintText::TG31_01PrintText(const QString &nd, int npp, quint32 flags)
    : TG31CustomPrintText(nd, npp, flags),
      NewLine(GetSettingFlag(QStringLiteral("ХарактеристикиСНовойСтроки"), false)),
      PrintNames(GetSettingFlag(QStringLiteral("ПечататьНаименованияГр31"), false)),
      GroupCount((flags & ptfNoLimits) ? 1024 : GetSettingInt(QStringLiteral("КоличествоГрупп"), 0)),
      MaxLength(GetSettingInt(QStringLiteral("МаксимальнаяДлинаНаименованияГр31"), 0))
{
    // a negative length limits nothing, in the box as in the supplement
    if (MaxLength < 0)
        MaxLength = 0;
}

QString TG31_01PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.1");
}

QString TG31_01PrintText::GetCaption() const
{
    return QStringLiteral("Описание и характеристики товара");
}

int TG31_01PrintText::GetPointCode() const
{
    return 81;
}

QString TG31_01PrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDT_TOVG") : QStringLiteral("TOVG");
}

QString TG31_01PrintText::GetSeparator(int) const
{
    // Used between groups as well as between the rows of one group. The kind plays no part, so box
    // and supplement texts have equal lengths for equal content, which the length check in
    // FormatRows relies on.
    return NewLine || IsColumnMode() ? QStringLiteral(";\r\n") : QStringLiteral("; ");
}

QString TG31_01PrintText::RowPartSeparator() const
{
    return NewLine ? s_goodsCrLf : QStringLiteral(", ");
}

void TG31_01PrintText::LoadPrintOrder()
{
    // The inherited load comes first because the loop below edits the separators of the entries in
    // PrintOrder.
    TG31CustomPrintText::LoadPrintOrder();
    if (!NewLine)
        return;
    for (int i = 0; i < PrintOrder->Count(); ++i) {
        TPrintInfo *item = PrintOrder->GetItem(i);
        // Entries with the format EDI and the field NAME_EDI keep their own separator, so a unit
        // of measure is not pushed to a new line away from its quantity.
        if (item->Format != u"EDI" && item->FieldName != u"NAME_EDI")
            item->Separator = s_goodsCrLf;
    }
}

QString TG31_01PrintText::GetPrefix(TDataSet *, const TPrintInfo &entry)
{
    return PrintNames ? entry.Prefix : QString();
}

// A unit name without a configured separator gets a space if it starts with a digit, and nothing
// otherwise: "1000 ШТ" is set apart, "КГ" is not. Other fields follow the inherited rule.
QString TG31_01PrintText::GetItemSeparator(TDataSet *dataSet, const TPrintInfo &entry)
{
    if (entry.FieldName != u"NAME_EDI")
        return TG31CustomPrintText::GetItemSeparator(dataSet, entry);
    if (!entry.Separator.isEmpty())
        return entry.Separator;
    // An entry without a bound field counts as an empty unit; the emptiness test must precede
    // at(0).
    const QString unit = entry.Field ? entry.Field->Text() : QString();
    return !unit.isEmpty() && unit.at(0).isDigit() ? QStringLiteral(" ") : QString();
}

// This is a group number and not a count of rows: groups 1, 2 and 5 give 5. An item without rows
// gives a null maximum, which G31Scalar and toInt() turn into 0.
int TG31_01PrintText::GetCount(int g32)
{
    return G31Scalar(GetTableName(), {QStringLiteral("SELECT MAX({G32G}) FROM [T] WHERE ") + ItemWhere()},
                     ItemKeys(g32))
        .toInt();
}

// The limit is compared with the group number, so it cuts off whole groups and not single rows.
// The offset is ignored.
bool TG31_01PrintText::OpenRows(TcdsQuery *query, int limit, int, int g32)
{
    // The query stays closed for an item that is not corrected, yet the call succeeds; FormatRows
    // tests Active() and treats this as having no rows.
    if (NPP != 0 && !IsPrinted(g32))
        return true;
    TPrintTextKeys keys = ItemKeys(g32);
    // the group numbers are small integers: "all groups" is the largest of them
    keys.append({QStringLiteral("DOCCOUNT"), std::min(limit, 32767)});
    // The order is part of the contract with G31NextGroup, which takes neighbouring rows of equal
    // G32G as one group. Without the sort by G32G a group could be split into several numbered
    // pieces.
    OpenG31Query(query, GetTableName(),
                 {QStringLiteral("SELECT [*] FROM [T]"),
                  QStringLiteral("WHERE ") + ItemWhere() + QStringLiteral(" AND {G32G} <= :DOCCOUNT"),
                  NPP != 0 ? QStringLiteral("ORDER BY {ND}, {NPP}, {G32}, {G32G}, {UNIQ}")
                           : QStringLiteral("ORDER BY {ND}, {G32}, {G32G}, {UNIQ}")},
                 keys);
    return true;
}

// The adjustment's text comes from KDT_DOB and the declaration's from DOBLIST. A missing row or a
// null column gives an empty string.
QString TG31_01PrintText::GetDescriptionText(int g32)
{
    return GoodsTrimmed(G31Scalar(NPP != 0 ? QStringLiteral("KDT_DOB") : QStringLiteral("DOBLIST"),
                                  {QStringLiteral("SELECT {G312C} FROM [T] WHERE ") + ItemWhere()},
                                  ItemKeys(g32))
                            .toString());
}

QString TG31_01PrintText::GetDescriptionOutside(int g32)
{
    return GoodsTrimmed(G31Scalar(NPP != 0 ? QStringLiteral("KDT_DOB") : QStringLiteral("DOBLIST"),
                                  {QStringLiteral("SELECT {G312OUTSIDE} FROM [T] WHERE ") + ItemWhere()},
                                  ItemKeys(g32))
                            .toString());
}

// Reads the additional-information rows that belong to this group, in the order of UNIQ. Each
// piece is trimmed and nothing is put between the pieces; without rows the result is empty and
// G31NextGroup omits the header.
QString TG31_01PrintText::GetGroupHeader(int g32, int g32g)
{
    TPrintTextKeys keys = ItemKeys(g32);
    keys.append({QStringLiteral("G32G"), g32g});
    keys.append({QStringLiteral("NGR"), QStringLiteral("31")});
    keys.append({QStringLiteral("TYP_NGR"), QStringLiteral("G1")});
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    OpenG31Query(
        q.get(), NPP != 0 ? QStringLiteral("KDTDINFO") : QStringLiteral("DCLDINFO"),
        {QStringLiteral("SELECT {TEXT1} FROM [T] WHERE ") + ItemWhere() +
         QStringLiteral(" AND {G32G} = :G32G AND {NGR} = :NGR AND {TYP_NGR} = :TYP_NGR ORDER BY {UNIQ}")},
        keys);
    QString text;
    for (q->First(); !q->Eof(); q->Next())
        text += GoodsTrimmed(q->Fields(0)->AsString());
    return text;
}

QString TG31_01PrintText::G31RowText(TcdsQuery *query, int g32)
{
    // Serial numbers are found by the row's group number and UNIQ, permit documents by its
    // RECORDID. FormatRow works on the print order, so BindPrintOrder must have been called for
    // this query, as FormatRows does before its walks.
    const QString serials = TSNPrintText::PrintGoodsSerials(ND, NPP, g32, GoodsFieldInt(query, "G32G"),
                                                            GoodsFieldInt(query, "UNIQ"), Flags);
    const QString permits =
        TCustomPermitDocumentList::PrintPermitDocuments(ND, NPP, PrintFieldText(query, "RECORDID"));
    return JoinNonEmptyArray(RowPartSeparator(), {FormatRow(query), serials, permits});
}

// Consumes rows until the group number changes or the data ends, so the caller must have the query
// on a row and must not advance it itself. With the separators "; " and ", ", a header H and rows
// A and B in group 2 give "2: H, A; B".
QString TG31_01PrintText::G31NextGroup(TcdsQuery *query, int g32, int kind)
{
    // The number is taken before the loop, because afterwards the query stands on the next group
    // or at the end.
    const int group = GoodsFieldInt(query, "G32G");
    QString rows;
    for (; !query->Eof() && GoodsFieldInt(query, "G32G") == group; query->Next())
        rows = JoinNonEmptyArray(GetSeparator(kind), {rows, G31RowText(query, g32)});
    const QString header = GetGroupHeader(g32, group);
    // The number goes in first and the text last, so a percent sequence inside the goods text is
    // not taken for a placeholder.
    return QStringLiteral("%1: %2").arg(group).arg(
        header.isEmpty() ? rows : JoinNonEmptyArray(RowPartSeparator(), {header, rows}));
}

// Kind 0 builds the box text, any other kind the supplement. Both walk the groups from the first
// one and apply the same count and length rules, so a change to one walk needs the same change in
// the other.
QString TG31_01PrintText::FormatRows(TcdsQuery *query, int g32, int, int, int kind)
{
    // A closed or empty query does not end the work: the stored description texts are still
    // printed.
    const bool open = query->Active() && !query->IsEmpty();
    if (kind == 0) {
        QString result = (Flags & ptfG31NoDescription) ? QString() : GetDescriptionText(g32);
        bool stopped = false;
        if (open) {
            BindPrintOrder(query);
            query->First();
            // With GroupCount 0 no group is placed; the box then holds the description alone, and
            // the remaining rows still count as more below.
            for (int i = 0; !query->Eof() && i < GroupCount; ++i) {
                // the query stands on the group's first row until it is built
                const QString group = G31NextGroup(query, g32, 0);
                const QString candidate = JoinNonEmptyArray(GetSeparator(0), {result, group});
                // The length covers the description, the separators and the new group. With a
                // maximum of 100, a text of 80 plus "; " plus a group of 20 makes 102 and stops
                // the walk; exactly 100 would still fit. The description itself is not shortened.
                if (!(Flags & ptfG31NoLength) && MaxLength != 0 && candidate.size() > MaxLength) {
                    // the group stays unplaced: the walk ends before it
                    stopped = true;
                    break;
                }
                result = candidate;
            }
        }
        // G31NextGroup has already moved past the group that did not fit. If it was the last one
        // the query is at its end, so stopped is needed to know that something was left out.
        const bool more = open && (stopped || !query->Eof());
        // The mark also appears when all groups fit but the item has a stored supplement text.
        // That text is read from the database just when more is false.
        if ((Flags & ptfG30Supplement) && (more || !GetDescriptionOutside(g32).isEmpty()))
            result = JoinNonEmptyArray(QStringLiteral(" "), {result, SupplementMark()});
        return result;
    }
    // The box is rebuilt here, though not returned, to find out which groups it could not take.
    QString box = (Flags & ptfG31NoDescription) ? QString() : GetDescriptionText(g32);
    QString result =
        (Flags & ptfG31Outside) && !(Flags & ptfG31NoDescription) ? GetDescriptionOutside(g32) : QString();
    if (!open)
        return result;
    BindPrintOrder(query);
    query->First();
    for (int i = 0; !query->Eof(); ++i) {
        const QString group = G31NextGroup(query, g32, 1);
        // Groups beyond the count belong to the supplement whatever their length, so the box text
        // no longer needs to grow.
        if (i >= GroupCount) {
            result = JoinNonEmptyArray(GetSeparator(1), {result, group});
            continue;
        }
        // The box keeps groups that did not fit, so after the first overflow all later ones
        // overflow too, just as the box walk stops. With a maximum of 50, a description of 20 and
        // groups of 18, 15 and 5, the lengths are 40, 57 and 64: the second and third groups go to
        // the supplement.
        box = JoinNonEmptyArray(GetSeparator(1), {box, group});
        if ((Flags & ptfG31NoLength) || (MaxLength >= 1 && box.size() > MaxLength))
            result = JoinNonEmptyArray(GetSeparator(1), {result, group});
    }
    return result;
}

QString TG31_01PrintText::GetBoxText(int g32)
{
    if (NPP >= 1 && !IsPrinted(g32))
        return QString();
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    // One group number beyond the count is loaded so that FormatRows can see that rows remain.
    // With a count of 3 and groups 1 to 4, group 4 is left unread and causes the supplement mark.
    OpenRows(q.get(), GroupCount + 1, 0, g32);
    return FormatRows(q.get(), g32, GroupCount + 1, 0, 0);
}

QString TG31_01PrintText::GetSupplementText(int g32)
{
    if (NPP >= 1 && !IsPrinted(g32))
        return QString();
    // Kind 1 selects the supplement walk, which needs all groups; OpenRows cuts a limit this large
    // down to 32767.
    const QString text = BuildText(std::numeric_limits<int>::max(), 0, g32, 1);
    return text.isEmpty() ? text : Cased(GetHeader(g32)) + text;
}

QString TG31_01PrintText::GetDescription(int g32)
{
    return JoinNonEmptyArray(GetSeparator(1), {GetBoxText(g32), GetSupplementText(g32)});
}

// --- the row lists ---------------------------------------------------------------------------------

QString TSNPrintText::GetListCaption()
{
    return GetSettingFlag(QStringLiteral("ПечататьНаименованияГр31"), false)
               ? QStringLiteral("Серийные номера: ")
               : QString();
}

// Prints the numbers in the order of UNIQSN. An npp of 0 reads the declaration's table without an
// NPP condition, so the key is added and the WHERE text chosen by the same test.
QString TSNPrintText::PrintGoodsSerials(const QString &nd, int npp, int g32, int g32g, int uniq, quint32)
{
    const int cap = 100;
    const bool limited = !GetSettingFlag(QStringLiteral("PRINT_ALL_SERIALS"), false);
    TPrintTextKeys keys{{QStringLiteral("ND"), nd}};
    if (npp != 0)
        keys.append({QStringLiteral("NPP"), npp});
    keys.append({QStringLiteral("G32"), g32});
    keys.append({QStringLiteral("G32G"), g32g});
    keys.append({QStringLiteral("UNIQ"), uniq});
    QStringList lines{
        QStringLiteral("SELECT {SN} FROM [T]"),
        npp != 0 ? QStringLiteral("WHERE {ND} = :ND AND {NPP} = :NPP AND {G32} = :G32 AND {G32G} = "
                                  ":G32G AND {UNIQ} = :UNIQ")
                 : QStringLiteral("WHERE {ND} = :ND AND {G32} = :G32 AND {G32G} = :G32G AND {UNIQ} = :UNIQ"),
        QStringLiteral("ORDER BY {UNIQSN}")};
    // The cap is applied in the statement, so a row with thousands of numbers does not load them
    // all.
    if (limited)
        lines << QStringLiteral("LIMIT %1").arg(cap);
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    OpenG31Query(q.get(), npp != 0 ? QStringLiteral("KDT_TOVG_SN") : QStringLiteral("TOVG_SN"), lines, keys);
    QString text;
    int count = 0;
    // The break comes before every fifth further number: numbers 1 to 5 share the first line and
    // number 6, at count 5, starts the second.
    for (q->First(); !q->Eof(); q->Next(), ++count) {
        const QString sn = q->Fields(0)->AsString();
        if (count == 0)
            text = sn;
        else if (count % 5 == 0)
            text += QStringLiteral(", \r\n") + sn;
        else
            text += QStringLiteral(", ") + sn;
    }
    // Leaving here keeps the caption from being printed without numbers.
    if (text.isEmpty())
        return text;
    text = GetListCaption() + text;
    // The statement returns at most 100 rows, so reaching the cap is the sign for the closing
    // line; a goods row with exactly 100 numbers gets it as well.
    if (limited && count == cap)
        text += s_goodsCrLf + QStringLiteral("СМ. В ЭЛЕКТРОННОЙ КОПИИ XML");
    return text;
}

QString TCustomPermitDocumentList::GetListCaption() const
{
    return GetSettingFlag(QStringLiteral("ПечататьНаименованияГр31"), false)
               ? QStringLiteral("Разрешительные документы:")
               : QString();
}

// Goes from the goods row's RECORDID through the link table to the box 44 documents. Two tables
// take part, so the columns are qualified by table here instead of using OpenG31Query, which
// expands names for a single table.
QString TCustomPermitDocumentList::PrintPermitDocuments(const QString &nd, int npp, const QString &recordId,
                                                        const TCustomPermitDocumentList &list)
{
    const TSchemaSqlNames links(npp != 0 ? QStringLiteral("KDT_TOVG_G44") : QStringLiteral("TOVG_G44"));
    const TSchemaSqlNames docs(npp != 0 ? QStringLiteral("KDT_G44") : QStringLiteral("DECL_G44"));
    const auto l = [&](const char *c) { return links.Table() + u'.' + links.Column(QLatin1String(c)); };
    const auto d = [&](const char *c) { return docs.Table() + u'.' + docs.Column(QLatin1String(c)); };
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    // The first column is the link's record id and is not printed; the text uses columns 1 and 2.
    // The left join keeps a link whose document is absent, and its null fields then add nothing to
    // the text.
    q->SetSQL({QStringLiteral("SELECT %1, %2, %3 FROM %4")
                   .arg(l("G44RECORDID"), d("G442"), d("G443"), links.Table()),
               QStringLiteral("LEFT JOIN %1 ON %2 = %3").arg(docs.Table(), l("G44RECORDID"), d("RECORDID")),
               npp != 0
                   ? QStringLiteral("WHERE %1 = :ND AND %2 = :NPP AND %3 = :RECORDID")
                         .arg(l("ND"), l("NPP"), l("TOVGRECORDID"))
                   : QStringLiteral("WHERE %1 = :ND AND %2 = :RECORDID").arg(l("ND"), l("TOVGRECORDID"))});
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    if (npp != 0)
        q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
    q->ParamByName(QStringLiteral("RECORDID"))->SetValue(recordId);
    q->Open();
    QString text;
    // Number and date are joined by " от ", the documents by ", ". The join leaves out empty
    // parts, so a document without a date prints its number alone.
    for (q->First(); !q->Eof(); q->Next())
        text = JoinNonEmptyArray(
            QStringLiteral(", "),
            {text, JoinNonEmptyArray(QStringLiteral(" от "), {q->Fields(1)->Text(), q->Fields(2)->Text()})});
    return text.isEmpty() ? text : JoinNonEmptyArray(QStringLiteral(" "), {list.GetListCaption(), text});
}
