// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/g31texts.h"

#include "data/client/cdsquery.h"
#include "declaration/model/corrections.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <array>
#include <limits>

namespace {

const QString s_g31CrLf = QStringLiteral("\r\n");

// Filter for one goods item, used by the marking, medicine and vehicle texts. A non-zero npp means
// an adjustment, whose tables are also keyed by NPP. The clause names :NPP exactly when
// G31ItemKeys binds it, so the two functions must change together and be called with the same npp.
QString G31ItemWhere(int npp)
{
    return npp != 0 ? QStringLiteral("{ND} = :ND AND {NPP} = :NPP AND {G32} = :G32")
                    : QStringLiteral("{ND} = :ND AND {G32} = :G32");
}

// Values for the placeholders of G31ItemWhere. For npp 0 the NPP key is left out, because the
// clause then has no :NPP to receive it.
TPrintTextKeys G31ItemKeys(const QString &nd, int npp, int g32)
{
    TPrintTextKeys keys{{QStringLiteral("ND"), nd}};
    if (npp != 0)
        keys.append({QStringLiteral("NPP"), npp});
    keys.append({QStringLiteral("G32"), g32});
    return keys;
}

// Takes the keys by value, so the caller's list stays without the paging values. A negative offset
// becomes 0; limit is passed on unchanged.
TPrintTextKeys G31Paged(TPrintTextKeys keys, int limit, int offset)
{
    keys.append({QStringLiteral("LIMIT"), limit});
    keys.append({QStringLiteral("OFFSET"), offset < 0 ? 0 : offset});
    return keys;
}

} // namespace

// --- packages --------------------------------------------------------------------------------------

QString TPKCustomPrintText::GetTableName() const
{
    // NPP decides between the adjustment's table and the declaration's. The other table-backed
    // parts of the box choose theirs the same way.
    return NPP != 0 ? QStringLiteral("KDT_PK") : QStringLiteral("PK");
}

// The package classes generated below override this. GetCount and OpenRows both bind the result as
// PKSIGN, so the sign alone decides which rows a class handles.
QString TPKCustomPrintText::GetSignCode() const
{
    return QString();
}

// For an adjustment, a part that does not print counts as 0 without touching the database. For a
// declaration (NPP 0) IsPrinted is not asked. The filter must stay the same as in OpenRows, or the
// count would not describe the rows that are read.
int TPKCustomPrintText::GetCount(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return 0;
    TPrintTextKeys keys = ItemKeys(g32);
    keys.append({QStringLiteral("PKSIGN"), GetSignCode()});
    return G31Scalar(GetTableName(),
                     {QStringLiteral("SELECT COUNT(*) FROM [T] WHERE ") + ItemWhere() +
                      QStringLiteral(" AND {PKSIGN} = :PKSIGN")},
                     keys)
        .toInt();
}

// Opens one page of the rows that GetCount counts. The result is true only when the query is
// active and has at least one row; when an adjustment's part does not print, the query is left as
// it was passed in.
bool TPKCustomPrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return false;
    TPrintTextKeys keys = ItemKeys(g32);
    keys.append({QStringLiteral("PKSIGN"), GetSignCode()});
    // in the order entered, the same on every engine
    OpenG31Query(query, GetTableName(),
                 {QStringLiteral("SELECT [*] FROM [T]"),
                  QStringLiteral("WHERE ") + ItemWhere() + QStringLiteral(" AND {PKSIGN} = :PKSIGN"),
                  QStringLiteral("ORDER BY {UNIQ}"), QStringLiteral("LIMIT :LIMIT OFFSET :OFFSET")},
                 G31Paged(keys, limit, offset));
    return query->Active() && !query->IsEmpty();
}

// Ties each package class to its point code and its PKSIGN. The two are different numbers:
// TPK3PrintText has point code 104 but reads the rows with sign "3".
#define DECLDESK_PK_TEXT_DEF(name, point, sign)                                                              \
    int name::GetPointCode() const                                                                           \
    {                                                                                                        \
        return point;                                                                                        \
    }                                                                                                        \
    QString name::GetSignCode() const                                                                        \
    {                                                                                                        \
        return QStringLiteral(sign);                                                                         \
    }
DECLDESK_PK_TEXT_DEF(TPK0PrintText, 101, "0")
DECLDESK_PK_TEXT_DEF(TPK1PrintText, 102, "1")
DECLDESK_PK_TEXT_DEF(TPK2PrintText, 103, "2")
DECLDESK_PK_TEXT_DEF(TPK3PrintText, 104, "3")
DECLDESK_PK_TEXT_DEF(TPK4PrintText, 105, "4")
#undef DECLDESK_PK_TEXT_DEF

TG31_02PrintText::TG31_02PrintText(const QString &nd, int npp, quint32 flags) : TPrintDoc(nd, npp, flags)
{
    // The parts receive ptfNoHeading instead of the caller's flags, which go only to the document
    // itself. That leaves the heading to the document, so it is not repeated for each package
    // sign.
    Add(std::make_unique<TPK0PrintText>(nd, npp, ptfNoHeading));
    Add(std::make_unique<TPK1PrintText>(nd, npp, ptfNoHeading));
    Add(std::make_unique<TPK2PrintText>(nd, npp, ptfNoHeading));
    Add(std::make_unique<TPK3PrintText>(nd, npp, ptfNoHeading));
    Add(std::make_unique<TPK4PrintText>(nd, npp, ptfNoHeading));
}

QString TG31_02PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.2");
}

QString TG31_02PrintText::GetCaption() const
{
    return QStringLiteral("Грузовые места");
}

QString TG31_02PrintText::GetItemCaption(int g32) const
{
    return QStringLiteral("Товар № %1").arg(g32);
}

// --- the additional-information parts -------------------------------------------------------------

QString TDINFOPrintText::GetTitle() const
{
    // Converting the code to a number drops its leading zero: "03" gives "Графа 31.3", while "10"
    // gives "Графа 31.10". A type code must therefore be numeric, as a failed conversion would
    // print 0.
    return QStringLiteral("Графа 31.%1").arg(GetTypeCode().toInt());
}

QString TDINFOPrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDTDINFO") : QStringLiteral("DCLDINFO");
}

QString TDINFOPrintText::GetSignCode() const
{
    return QStringLiteral("31");
}

// NGR selects the rows of this box and TYP_NGR the part within it, so all the parts share one
// table and differ only in GetTypeCode. As with the packages, an adjustment's part that does not
// print counts as 0.
int TDINFOPrintText::GetCount(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return 0;
    TPrintTextKeys keys = ItemKeys(g32);
    keys.append({QStringLiteral("NGR"), GetSignCode()});
    keys.append({QStringLiteral("TYP_NGR"), GetTypeCode()});
    return G31Scalar(GetTableName(),
                     {QStringLiteral("SELECT COUNT(*) FROM [T] WHERE ") + ItemWhere() +
                      QStringLiteral(" AND {NGR} = :NGR AND {TYP_NGR} = :TYP_NGR")},
                     keys)
        .toInt();
}

bool TDINFOPrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return false;
    TPrintTextKeys keys = ItemKeys(g32);
    keys.append({QStringLiteral("NGR"), GetSignCode()});
    keys.append({QStringLiteral("TYP_NGR"), GetTypeCode()});
    // NGR and TYP_NGR are fixed by the WHERE, so within an item the rows come by G32G and then by
    // UNIQ. The final UNIQ orders rows with equal G32G, which keeps LIMIT and OFFSET pages from
    // overlapping. NPP is named only for the adjustment's table.
    OpenG31Query(query, GetTableName(),
                 {QStringLiteral("SELECT [*] FROM [T]"),
                  QStringLiteral("WHERE ") + ItemWhere() +
                      QStringLiteral(" AND {NGR} = :NGR AND {TYP_NGR} = :TYP_NGR"),
                  NPP != 0 ? QStringLiteral("ORDER BY {ND}, {NPP}, {G32}, {NGR}, {TYP_NGR}, {G32G}, {UNIQ}")
                           : QStringLiteral("ORDER BY {ND}, {G32}, {NGR}, {TYP_NGR}, {G32G}, {UNIQ}"),
                  QStringLiteral("LIMIT :LIMIT OFFSET :OFFSET")},
                 G31Paged(keys, limit, offset));
    return query->Active() && !query->IsEmpty();
}

QString TG31_03PrintText::GetCaption() const
{
    return QStringLiteral("Контейнеры");
}
int TG31_03PrintText::GetPointCode() const
{
    return 53;
}
QString TG31_03PrintText::GetTypeCode() const
{
    return QStringLiteral("03");
}
QString TG31_03PrintText::GetSeparator(int) const
{
    return QStringLiteral(",");
}

// The count comes from a separate query and does not depend on the text after it: three rows give
// "3:" and then the inherited text, and an item without rows still starts with "0:".
QString TG31_03PrintText::GetBoxText(int g32)
{
    return QStringLiteral("%1:%2").arg(GetCount(g32)).arg(TDINFOPrintText::GetBoxText(g32));
}

// Only the value "2" of TYP_IZM is given a wording here; every other field or value returns a null
// string. The field name is compared without regard to case, and field must not be null.
QString TG31_03PrintText::FormatValue(TField *field, const QString &)
{
    return field->FieldName().compare(QLatin1String("TYP_IZM"), Qt::CaseInsensitive) == 0 &&
                   field->AsString() == u"2"
               ? QStringLiteral("часть")
               : QString();
}

// Stores the same text the box prints, count included, and only when the declaration type has
// automatic filling on for this field. A null data set is ignored.
void TG31_03PrintText::FillFields(TDataSet *dataSet, int g32)
{
    if (dataSet && IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG3161")))
        SetFieldValueIfChanged(dataSet->FindField(QStringLiteral("G3161")), GetBoxText(g32));
}

// Supplies the caption, the point code and the TYP_NGR of a part. The last two are unrelated
// numbers: TG31_05PrintText has point code 57 but reads the rows with type "05", and its inherited
// title is built from the type.
#define DECLDESK_DINFO_TEXT_DEF(name, caption, point, code)                                                  \
    QString name::GetCaption() const                                                                         \
    {                                                                                                        \
        return QStringLiteral(caption);                                                                      \
    }                                                                                                        \
    int name::GetPointCode() const                                                                           \
    {                                                                                                        \
        return point;                                                                                        \
    }                                                                                                        \
    QString name::GetTypeCode() const                                                                        \
    {                                                                                                        \
        return QStringLiteral(code);                                                                         \
    }
DECLDESK_DINFO_TEXT_DEF(TG31_04PrintText, "Акцизные марки", 54, "04")
DECLDESK_DINFO_TEXT_DEF(TG31_05PrintText, "Условия поставки", 57, "05")
DECLDESK_DINFO_TEXT_DEF(TG31_10PrintText, "Идентификационные номера", 69, "10")
DECLDESK_DINFO_TEXT_DEF(TG31_14PrintText, "Страна назначения при ВТД", 121, "14")
DECLDESK_DINFO_TEXT_DEF(TG31_16PrintText, "Сведения о лесоматериалах", 123, "16")
#undef DECLDESK_DINFO_TEXT_DEF

QString TG31_16PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.16");
}

// Appends the label ranges to the ordinary row text, finding them by the row's GUID. NPP is passed
// on so that the labels come from the same side, declaration or adjustment, as the row itself.
QString TG31_16PrintText::FormatRow(TDataSet *dataSet)
{
    return JoinNonEmptyArray(QStringLiteral(", "),
                             {TDINFOPrintText::FormatRow(dataSet),
                              TLabelsText::PrintLabels(PrintFieldText(dataSet, "GUID"), NPP, 0)});
}

// The labels are found by GUID alone; npp only selects the table. An empty GUID returns at once,
// before a query is created.
QString TLabelsText::PrintLabels(const QString &guid, int npp, quint32)
{
    if (guid.isEmpty())
        return QString();
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    OpenG31Query(
        q.get(), npp != 0 ? QStringLiteral("KDTLABELS") : QStringLiteral("DCLLABELS"),
        {QStringLiteral("SELECT {IDMIN}, {IDMAX}, {AMOUNT} FROM [T] WHERE {GUID} = :GUID ORDER BY {UNIQ}")},
        {{QStringLiteral("GUID"), guid}});
    QString text;
    for (q->First(); !q->Eof(); q->Next()) {
        const QString idMin = q->Fields(0)->AsString();
        const QString idMax = q->Fields(1)->AsString();
        QString row = idMin;
        // Without IDMAX the row is just IDMIN, and AMOUNT is not shown. With both ends, AMOUNT
        // leads when it is filled: 100, 109 and 10 give "10: 100 - 109", and without the amount
        // "100 - 109". Passing both ends to one arg call keeps a "%" sequence inside idMin from
        // being taken for a placeholder.
        if (!idMax.isEmpty())
            row = q->Fields(2)->IsNull() || q->Fields(2)->AsString().isEmpty()
                      ? QStringLiteral("%1 - %2").arg(idMin, idMax)
                      : QStringLiteral("%1: %2 - %3").arg(q->Fields(2)->AsInteger()).arg(idMin, idMax);
        text = JoinNonEmptyArray(QStringLiteral(", "), {text, row});
    }
    return text;
}

// --- marking codes ---------------------------------------------------------------------------------

QString TG31_13PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.13");
}
QString TG31_13PrintText::GetCaption() const
{
    return QStringLiteral("Маркировка");
}
int TG31_13PrintText::GetPointCode() const
{
    return 120;
}
QString TG31_13PrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDTMARKS") : QStringLiteral("DCLMARKS");
}
QString TG31_13PrintText::GetSeparator(int) const
{
    return QStringLiteral(", ");
}
// Unlike box 31.2, the item caption appears here only when ptfItemCaption is set.
QString TG31_13PrintText::GetItemCaption(int g32) const
{
    return (Flags & ptfItemCaption) ? QStringLiteral("Товар № %1").arg(g32) : QString();
}

// Without ptfCorrected the part always prints. With it, the part prints only if the marks of this
// item were corrected in the adjustment.
bool TG31_13PrintText::IsPrinted(int g32)
{
    return (Flags & ptfCorrected) == 0 || IsG3113Corrected(ND, NPP, g32);
}

// Counts table rows, not marks: a row may stand for several marks through AMOUNT, which
// GetMarksCount takes into account. GetSupplementText compares this row count with the row limits.
int TG31_13PrintText::GetCount(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return 0;
    return G31Scalar(
               GetTableName(),
               {QStringLiteral("SELECT COUNT(*) FROM [T]"), QStringLiteral("WHERE ") + G31ItemWhere(NPP)},
               G31ItemKeys(ND, NPP, g32))
        .toInt();
}

bool TG31_13PrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return false;
    // FormatRows reads these columns by position, so LEVEL, CODE, ID must keep this order. Higher
    // levels come first, so they are the first to fill a limited page; CODE and UNIQ then fix the
    // order within a level.
    OpenG31Query(query, GetTableName(),
                 {QStringLiteral("SELECT {LEVEL}, {CODE}, {ID} FROM [T]"),
                  QStringLiteral("WHERE ") + G31ItemWhere(NPP),
                  QStringLiteral("ORDER BY {LEVEL} DESC, {CODE}, {UNIQ}"),
                  QStringLiteral("LIMIT :LIMIT OFFSET :OFFSET")},
                 G31Paged(G31ItemKeys(ND, NPP, g32), limit, offset));
    return query->Active() && !query->IsEmpty();
}

// Print settings are kept per type, and an adjustment has a settings type of its own. The 120 is
// this part's point code, the same value GetPointCode returns.
bool TG31_13PrintText::G31MarksFieldPrinted(const QString &field) const
{
    const int declType = NPP != 0 ? GetKdtSettingsType() : GetDeclType();
    return IsFieldPrinted(GetFieldSettingsType(declType, 120), GetOutTypeKey(120, field));
}

// Sorts the rows of the page into ten texts, one per level, and joins the non-empty ones from
// level 0 up, although the query delivers the highest level first. Reading starts at the query's
// current row, so the caller must leave it on the first one.
QString TG31_13PrintText::FormatRows(TcdsQuery *query, int, int, int, int)
{
    std::array<QString, 10> levels;
    std::array<int, 10> counts{};
    const bool code = G31MarksFieldPrinted(QStringLiteral("CODE"));
    const bool id = G31MarksFieldPrinted(QStringLiteral("ID"));
    for (; !query->Eof(); query->Next()) {
        bool ok = false;
        int level = query->Fields(0)->AsString().trimmed().toInt(&ok);
        // A level that is empty or not a number is treated as 0, so its mark is still printed. A
        // number outside 0 to 9 has no slot in the arrays, and its row is skipped.
        if (!ok)
            level = 0;
        if (level < 0 || level > 9)
            continue;
        // With both fields printing, a mark reads "CODE/ID"; with one, only that value. When
        // neither prints, every mark is empty and so is the whole text.
        const QString mark =
            JoinNonEmptyArray(QStringLiteral("/"), {code ? query->Fields(1)->AsString() : QString(),
                                                    id ? query->Fields(2)->AsString() : QString()});
        if (mark.isEmpty())
            continue;
        QString &text = levels[std::size_t(level)];
        // Counted after the empty marks are skipped, so they do not upset the pairing. An odd
        // count starts a new line and an even one completes it: A, B and C give "A, B," on the
        // first line and "C" on the second.
        const int count = ++counts[std::size_t(level)];
        if (count % 2 == 1)
            text = text.isEmpty() ? mark : text + QStringLiteral(",") + s_g31CrLf + mark;
        else
            text += QStringLiteral(", ") + mark;
    }
    // Levels 0 to 8 get their number in front once per level, so level 1 with A and B becomes
    // "1/A, B". The loop stops before 9, which stays without a number. The marks are inserted by
    // the last arg call, so a "%1" inside a code is not replaced.
    if (G31MarksFieldPrinted(QStringLiteral("LEVEL")))
        for (int i = 0; i < 9; ++i)
            if (!levels[std::size_t(i)].isEmpty())
                levels[std::size_t(i)] = QStringLiteral("%1/%2").arg(i).arg(levels[std::size_t(i)]);
    return JoinNonEmptyArray(s_g31CrLf, QStringList(levels.begin(), levels.end()));
}

// The supplement exists only when the item has row limits and more rows than max; up to max rows,
// the box is enough and the result is empty.
QString TG31_13PrintText::GetSupplementText(int g32)
{
    int shown = 0, max = 0;
    if (!GetRowLimits(shown, max))
        return QString();
    const int count = GetCount(g32);
    if (count <= max)
        return QString();
    // From here shown is the offset at which the supplement starts. Anything below 1 becomes 0,
    // and the supplement then starts at the first row and leads with the row count.
    if (shown < 1)
        shown = 0;
    // With PRINT_ALL_MARKS on, the limit is the full row count; otherwise it is 100 more than
    // shown, so 10 gives 110.
    const int limit = GetSettingFlag(QStringLiteral("PRINT_ALL_MARKS"), false) ? count : shown + 100;
    QString text = BuildText(limit, shown, g32, 1);
    // Returning before the header is added keeps a heading from being printed with nothing under
    // it.
    if (text.isEmpty())
        return text;
    if (shown == 0)
        text = QStringLiteral("%1: %2").arg(count).arg(text);
    // Added after the count, so the header comes first: header, then "250: ", then the marks.
    text = GetHeader(g32) + text;
    // With PRINT_ALL_MARKS on, limit equals count and this line is never added. Otherwise, with
    // shown 0 and 250 rows, the limit is 100 and the line refers the reader to the electronic
    // copy.
    if (limit < count)
        text += s_g31CrLf + QStringLiteral("СМ. В ЭЛЕКТРОННОЙ КОПИИ XML");
    return text;
}

// Both cased variants return the text exactly as built, because a change of case would alter the
// codes themselves.
QString TG31_13PrintText::GetBoxTextCased(int g32)
{
    return GetBoxText(g32);
}

QString TG31_13PrintText::GetSupplementTextCased(int g32)
{
    return GetSupplementText(g32);
}

// Level 9 rows contribute their AMOUNT and all other rows count as one each, including level 9
// rows without an AMOUNT. Two level 9 rows with 500 and 300, one without an amount and two rows of
// level 0 give 800 + 3 = 803. IsPrinted is not consulted.
int TG31_13PrintText::GetMarksCount(int g32)
{
    const QString where = G31ItemWhere(NPP);
    TPrintTextKeys keys = G31ItemKeys(ND, NPP, g32);
    keys.append({QStringLiteral("LEVEL"), QStringLiteral("9")});
    // SUM passes over null amounts and yields NULL when no row matches, which toInt turns into 0.
    const int sum = G31Scalar(GetTableName(),
                              {QStringLiteral("SELECT SUM({AMOUNT}) FROM [T]"),
                               QStringLiteral("WHERE ") + where + QStringLiteral(" AND {LEVEL} = :LEVEL")},
                              keys)
                        .toInt();
    // The IS NULL test is needed because in SQL a comparison of NULL with <> is not true, so rows
    // without a level would otherwise be lost. The second half picks up the level 9 rows the sum
    // passed over, so no row is counted twice.
    const int others = G31Scalar(GetTableName(),
                                 {QStringLiteral("SELECT COUNT(*) FROM [T]"),
                                  QStringLiteral("WHERE ") + where +
                                      QStringLiteral(" AND (({LEVEL} IS NULL OR {LEVEL} <> :LEVEL) OR "
                                                     "({LEVEL} = :LEVEL AND {AMOUNT} IS NULL))")},
                                 keys)
                           .toInt();
    return sum + others;
}

// The two fields are filled independently, each under its own setting. G31_13COUNT receives the
// number of marks from GetMarksCount, not the row count that GetCount gives.
void TG31_13PrintText::FillFields(TDataSet *dataSet, int g32)
{
    if (!dataSet)
        return;
    if (IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG31_13COUNT")))
        SetFieldValueIfChanged(dataSet->FindField(QStringLiteral("G31_13COUNT")),
                               QString::number(GetMarksCount(g32)));
    if (IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG31_13TEXT")))
        SetFieldValueIfChanged(dataSet->FindField(QStringLiteral("G31_13TEXT")), GetBoxText(g32));
}

// --- medicines and vehicles ------------------------------------------------------------------------

QString TG31_17PrintText::GetTitle() const
{
    return QStringLiteral("Графа 31.17");
}
QString TG31_17PrintText::GetCaption() const
{
    return QStringLiteral("Лекарственные материалы");
}
int TG31_17PrintText::GetPointCode() const
{
    return 125;
}
QString TG31_17PrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDT_TOVG") : QStringLiteral("TOVG");
}
QString TG31_17PrintText::GetSeparator(int) const
{
    return s_g31CrLf;
}

// Medicines share the table with the ordinary goods rows, and a filled MATID is what tells them
// apart. OpenRows must keep the same condition.
int TG31_17PrintText::GetCount(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return 0;
    return G31Scalar(
               GetTableName(),
               {QStringLiteral("SELECT COUNT(*) FROM [T]"),
                QStringLiteral("WHERE ") + G31ItemWhere(NPP) + QStringLiteral(" AND NOT {MATID} IS NULL")},
               G31ItemKeys(ND, NPP, g32))
        .toInt();
}

bool TG31_17PrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return false;
    // the rows the count counts: a page of ordinary goods rows would hide medicines
    OpenG31Query(query, GetTableName(),
                 {QStringLiteral("SELECT [*] FROM [T]"),
                  QStringLiteral("WHERE ") + G31ItemWhere(NPP) + QStringLiteral(" AND NOT {MATID} IS NULL"),
                  QStringLiteral("ORDER BY {G32}, {G32G}, {UNIQ}"),
                  QStringLiteral("LIMIT :LIMIT OFFSET :OFFSET")},
                 G31Paged(G31ItemKeys(ND, NPP, g32), limit, offset));
    return query->Active() && !query->IsEmpty();
}

int TG31AVTPrintText::GetPointCode() const
{
    return 44;
}
QString TG31AVTPrintText::GetTableName() const
{
    return NPP != 0 ? QStringLiteral("KDT_AVT") : QStringLiteral("DECL_AVT");
}
QString TG31AVTPrintText::GetHeader(int)
{
    return QStringLiteral("Графа 31 - Информация по автомобилям\r\n");
}
// The same rule as for the marking codes, with the vehicles' own check for corrections.
bool TG31AVTPrintText::IsPrinted(int g32)
{
    return (Flags & ptfCorrected) == 0 || IsG31AvtCorrected(ND, NPP, g32);
}

bool TG31AVTPrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return false;
    OpenG31Query(query, GetTableName(),
                 {QStringLiteral("SELECT [*] FROM [T]"), QStringLiteral("WHERE ") + G31ItemWhere(NPP),
                  QStringLiteral("ORDER BY {UNIQ}"), QStringLiteral("LIMIT :LIMIT OFFSET :OFFSET")},
                 G31Paged(G31ItemKeys(ND, NPP, g32), limit, offset));
    return query->Active() && !query->IsEmpty();
}

// PRIMVC marks a load-carrying vehicle and changes the meaning of PRIM: load capacity when it is
// true, engine power otherwise. A missing data set, a missing field and a null value all count as
// not load-carrying. Other fields keep their configured prefix, except that NAMEMRKCAR of a
// load-carrying vehicle gets "а/м " before it.
QString TG31AVTPrintText::GetPrefix(TDataSet *dataSet, const TPrintInfo &entry)
{
    TField *carrying = dataSet ? dataSet->FindField(QStringLiteral("PRIMVC")) : nullptr;
    const bool load = carrying && !carrying->IsNull() && carrying->AsBoolean();
    if (entry.FieldName == u"NAMEMRKCAR" && load)
        return QStringLiteral("а/м ") + entry.Prefix;
    if (entry.FieldName == u"PRIM")
        return load ? QStringLiteral("грузоподъёмность: ") : QStringLiteral("мощность: ");
    return entry.Prefix;
}

// --- the document of box 31 ------------------------------------------------------------------------

TG31PrintText::TG31PrintText(const QString &nd, int npp, quint32 flags) : TPrintDoc(nd, npp, flags)
{
    // The flag leaves out only the first part, for callers that want the box without the goods
    // description.
    if (!(flags & ptfG31NoDescriptionPart))
        Add(std::make_unique<TG31_01PrintText>(nd, npp, flags));
    // The order of these calls is the order of the parts in the box. Each part gets the caller's
    // flags, so ptfCorrected reaches the marking and vehicle texts, whose IsPrinted depends on it.
    Add(std::make_unique<TG31_02PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_03PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_04PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_05PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_06PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_10PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_11PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_12PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_13PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_14PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_16PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31_17PrintText>(nd, npp, flags));
    Add(std::make_unique<TG31AVTPrintText>(nd, npp, flags));
}

QString TG31PrintText::GetSeparator(int) const
{
    return QStringLiteral("\r\n\r\n");
}
