// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/transittexts.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace {

// Builds the texts of boxes 54, 20, 50 and 52. The parts of box 54 read the current records of the
// data module through Value, so they depend on what dm holds and not on the ND they were given;
// TG54PrintText puts the three parts together. The row boxes instead select their own table by ND
// through TransitOpenRows and supply the title, separator and order column to their base class.
// Box 20 also runs a second query for the means of each row it formats.
QString TransitJoin(const QStringList &parts)
{
    return JoinNonEmptyArray(QStringLiteral(" "), parts);
}

// A declaration-level row box: its rows by ID or UNIQ, limited.
bool TransitOpenRows(TcdsQuery *query, const QString &table, const QString &nd, const QString &order,
                     int limit, int offset)
{
    const TSchemaSqlNames names(table);
    // The ORDER BY matters for the paging: without it, LIMIT and OFFSET could repeat or skip rows
    // between two calls.
    query->SetSQL({QStringLiteral("SELECT %1 FROM %2").arg(SelectTypedColumns(query, table), names.Table()),
                   QStringLiteral("WHERE %1 = :ND").arg(names.Column(QStringLiteral("ND"))),
                   QStringLiteral("ORDER BY ") + names.Column(order),
                   QStringLiteral("LIMIT :LIMIT OFFSET :OFFSET")});
    query->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    query->ParamByName(QStringLiteral("LIMIT"))->SetValue(limit);
    // A negative offset is sent as 0, the start of the rows.
    query->ParamByName(QStringLiteral("OFFSET"))->SetValue(offset < 1 ? 0 : offset);
    query->Open();
    // False covers both a query that did not become active and one without rows.
    return query->Active() && !query->IsEmpty();
}

} // namespace

// --- box 54 ------------------------------------------------------------------------------------------

QString TG54CustomPrintText::GetSupplementText(int g32)
{
    // GetBoxText is the derived part's own. The title goes through PrefixIfNotEmpty so that an
    // empty part does not leave a lone "1-".
    const QString text = GetBoxText(g32);
    return (Flags & ptfCaption) ? PrefixIfNotEmpty(GetTitle(), text) : text;
}

// Searches the head record first, then its register record, and the first dataset that has a field
// of this name decides, even when that field's value is empty. A null dataset is passed over, and
// a missing dm or an unknown field gives an empty string. A nonzero NPP selects the adjustment's
// pair of records together with the matching settings kind.
QString TG54CustomPrintText::Value(const char *name) const
{
    if (!dm)
        return QString();
    const QString field = QLatin1String(name);
    const int kind = NPP != 0 ? GetKdtSettingsType() : GetDeclType();
    for (TDataSet *ds :
         NPP != 0 ? QList<TDataSet *>{dm->kdt, dm->kdt_reg} : QList<TDataSet *>{dm->Decl, dm->decl_reg})
        if (TField *f = ds ? ds->FindField(field) : nullptr)
            return GetFieldPrintText(kind, f);
    return QString();
}

QString TG541PrintText::GetTitle() const
{
    return QStringLiteral("1-");
}

QString TG541PrintText::GetDocCode() const
{
    return (Flags & ptfG54NoCodes) ? QString() : QStringLiteral("11002");
}

// Joins the pieces in a fixed order, with the INN and KPP as one slash pair. With a name "A", a
// number "15", no date, and "1" and "2" as the pair, the first half is "A 15 1/2". The item number
// is ignored, since the box belongs to the whole declaration.
QString TG541PrintText::GetBoxText(int)
{
    QString text = TransitJoin({Value("G541DOCNAME"), Value("G541")});
    text = TransitJoin({text, PrefixIfNotEmpty(QStringLiteral("от "), Value("G541D"))});
    text =
        TransitJoin({text, JoinNonEmptyArray(QStringLiteral("/"), {Value("G541_INN"), Value("G541_KPP")})});
    const QString second =
        TransitJoin({Value("G5411DOCNAME"), Value("G5411"),
                     PrefixIfNotEmpty(QStringLiteral("от "), Value("G5411D")), Value("G54REGNUM_B")});
    // The code is a constant, so without this test it would print even when the second document
    // has no data. With the document "B 7" and the mark "1" the addition is "11002/1/B 7".
    if (!second.isEmpty())
        text = TransitJoin(
            {text, JoinNonEmptyArray(QStringLiteral("/"), {GetDocCode(), Value("G54INDMARK_B"), second})});
    return text;
}

QString TG542PrintText::GetTitle() const
{
    return QStringLiteral("2-");
}

QString TG542PrintText::GetDocCode() const
{
    return (Flags & ptfG54NoCodes) ? QString() : QStringLiteral("11001");
}

// Builds the person, the identity document, the phone, the e-mail and G5447 in that order.
// ptfG54Lines decides whether these groups stand on separate lines or are separated by blanks;
// inside a group the separator stays a blank.
QString TG542PrintText::GetBoxText(int)
{
    const QString sep = (Flags & ptfG54Lines) ? QStringLiteral("\r\n") : QStringLiteral(" ");
    QString text = TransitJoin({Value("G541FIO"), Value("G5441NM"), Value("G5441MDNM")});
    QString doc = TransitJoin({Value("G5451NAME"), Value("G54521"), Value("G5452")});
    // The issuer, the date and the code depend on this first part of the document: when name,
    // series and number are empty, none of them prints.
    if (!doc.isEmpty()) {
        // With ptfG54RegNum the registration number joins the document, and the code and the mark
        // go in front, as in "11001/1/doc". Otherwise all three are left out.
        if (Flags & ptfG54RegNum) {
            doc = TransitJoin({doc, PrefixIfNotEmpty(QStringLiteral("выдан "), Value("G54523")),
                               Value("G5453"), Value("G54REGNUM_P")});
            text = JoinNonEmptyArray(
                sep,
                {text, JoinNonEmptyArray(QStringLiteral("/"), {GetDocCode(), Value("G54INDMARK_P"), doc})});
        } else {
            doc = TransitJoin(
                {doc, PrefixIfNotEmpty(QStringLiteral("выдан "), Value("G54523")), Value("G5453")});
            text = JoinNonEmptyArray(sep, {text, doc});
        }
    }
    // Each further group is joined to the text so far, so an empty one adds neither its label nor
    // a separator.
    text = JoinNonEmptyArray(sep, {text, PrefixIfNotEmpty(QStringLiteral("т. "), Value("G5442"))});
    text = JoinNonEmptyArray(sep, {text, PrefixIfNotEmpty(QStringLiteral("e-mail "), Value("G54MAILTO"))});
    return JoinNonEmptyArray(sep, {text, Value("G5447")});
}

QString TG543PrintText::GetTitle() const
{
    return QStringLiteral("3-");
}

// Takes the code from the head record directly, not through Value, so the print settings applied
// there do not affect it and the register record is not searched. A missing record, a missing
// field or an empty text falls back to "11004"; ptfG54NoCodes overrides them all.
QString TG543PrintText::GetDocCode() const
{
    if (Flags & ptfG54NoCodes)
        return QString();
    TDataSet *head = dm ? (NPP != 0 ? static_cast<TDataSet *>(dm->kdt) : dm->Decl) : nullptr;
    TField *code = head ? head->FindField(QStringLiteral("G54DOCKINDCODE_D")) : nullptr;
    const QString text = code ? code->DisplayText() : QString();
    return text.isEmpty() ? QStringLiteral("11004") : text;
}

QString TG543PrintText::GetBoxText(int)
{
    const QString doc =
        TransitJoin({Value("G5443"), Value("G5444"), PrefixIfNotEmpty(QStringLiteral("от "), Value("G5445")),
                     PrefixIfNotEmpty(QStringLiteral("до "), Value("G5446")), Value("G54REGNUM_D")})
            .trimmed();
    // Leaves before the code and the mark are added, because the code has a default and would
    // otherwise print alone. With the document "A 12" and no mark the result is "11004/A 12".
    if (doc.isEmpty())
        return QString();
    return JoinNonEmptyArray(QStringLiteral("/"), {GetDocCode(), Value("G54INDMARK_D"), doc});
}

// Hands the same nd, npp and flags to each part, so flags such as ptfG54NoCodes and ptfG54Lines
// given for the whole box act inside the parts. The parts are added in the order of their numbers,
// and the box owns them.
TG54PrintText::TG54PrintText(const QString &nd, int npp, quint32 flags) : TPrintDoc(nd, npp, flags)
{
    Add(std::make_unique<TG541PrintText>(nd, npp, flags));
    Add(std::make_unique<TG542PrintText>(nd, npp, flags));
    Add(std::make_unique<TG543PrintText>(nd, npp, flags));
}

QString TG54PrintText::GetSeparator(int) const
{
    return QStringLiteral("\r\n");
}

// --- box 20 ------------------------------------------------------------------------------------------

QString TEECG20PrintText::GetTitle() const
{
    return QStringLiteral("Графа 20");
}

QString TEECG20PrintText::GetCaption() const
{
    return QStringLiteral("Средства идентификации");
}

int TEECG20PrintText::GetPointCode() const
{
    return 149;
}

QString TEECG20PrintText::GetTableName() const
{
    return QStringLiteral("DCL_CID");
}

QString TEECG20PrintText::GetSeparator(int kind) const
{
    // Kind 0 separates with a comma; any other kind puts an empty line between the texts.
    return kind == 0 ? QStringLiteral(", ") : QStringLiteral("\r\n\r\n");
}

// Rows are ordered by ID here, whereas boxes 50 and 52 order by UNIQ. The item number is unused
// because the rows belong to the declaration.
bool TEECG20PrintText::OpenRows(TcdsQuery *query, int limit, int offset, int)
{
    return TransitOpenRows(query, GetTableName(), ND, QStringLiteral("ID"), limit, offset);
}

// GUID is the key from a DCL_CID row to its means in DCL_CIM. The lookup is a separate query per
// row, so the cost grows with the number of rows printed.
QString TEECG20PrintText::FormatRow(TDataSet *dataSet)
{
    return TDCLOrderedPrintText::FormatRow(dataSet) + u' ' +
           TG20CIMText::GetText(PrintFieldText(dataSet, "GUID"));
}

int TEECG20PrintText::GetTotalAmount() const
{
    const TSchemaSqlNames names(GetTableName());
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    q->SetSQLText(
        QStringLiteral("SELECT SUM(%1) FROM %2 WHERE %3 = :ND")
            .arg(names.Column(QStringLiteral("AMOUNT")), names.Table(), names.Column(QStringLiteral("ND"))));
    q->ParamByName(QStringLiteral("ND"))->SetValue(ND);
    q->OpenRows();
    // SUM without GROUP BY returns one row even when nothing matched, and its value is then NULL;
    // the IsNull test is what turns that into 0.
    return q->IsEmpty() || q->Fields(0)->IsNull() ? 0 : q->Fields(0)->AsInteger();
}

// Lists the DCL_CIM rows of one GUID in UNIQ order. Two rows could give "1/AB/1, 2/CD/0"; a GUID
// without rows gives an empty string.
QString TG20CIMText::GetText(const QString &guid)
{
    const TSchemaSqlNames names(QStringLiteral("DCL_CIM"));
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    // typed by the table's columns: IND is a flag on every engine
    q->SetSQLText(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :GUID ORDER BY %4")
                      .arg(SelectTypedColumns(q.get(), QStringLiteral("DCL_CIM")), names.Table(),
                           names.Column(QStringLiteral("GUID")), names.Column(QStringLiteral("UNIQ"))));
    q->ParamByName(QStringLiteral("GUID"))->SetValue(guid);
    q->Open();
    // The fields are looked up once; the same pointers show the values of each row as Next moves
    // the query.
    TField *means = q->FieldByName(QStringLiteral("MEANSID"));
    TField *text = q->FieldByName(QStringLiteral("TEXT"));
    TField *ind = q->FieldByName(QStringLiteral("IND"));
    QStringList parts;
    for (; !q->Eof(); q->Next())
        parts << QStringLiteral("%1/%2/%3").arg(means->Text(), text->Text()).arg(ind->AsBoolean() ? 1 : 0);
    return parts.join(QStringLiteral(", "));
}

// --- boxes 50 and 52 ---------------------------------------------------------------------------------

QString TG50PrintText::GetTitle() const
{
    return QStringLiteral("Графа 50");
}

QString TG50PrintText::GetCaption() const
{
    return QStringLiteral("Сведения о перевозчике товаров");
}

int TG50PrintText::GetPointCode() const
{
    return 91;
}

QString TG50PrintText::GetTableName() const
{
    return QStringLiteral("DECL_G50");
}

QString TG50PrintText::GetSeparator(int) const
{
    return QStringLiteral("\r\n");
}

bool TG50PrintText::OpenRows(TcdsQuery *query, int limit, int offset, int)
{
    return TransitOpenRows(query, GetTableName(), ND, QStringLiteral("UNIQ"), limit, offset);
}

QString TG52PrintText::GetTitle() const
{
    return QStringLiteral("Графа 52");
}

QString TG52PrintText::GetCaption() const
{
    return QStringLiteral(
        "Сведения об обеспечании исполнения обязанности по уплате таможенных пошлин, налогов");
}

int TG52PrintText::GetPointCode() const
{
    return 90;
}

QString TG52PrintText::GetTableName() const
{
    return QStringLiteral("DECL_G52");
}

QString TG52PrintText::GetSeparator(int) const
{
    return QStringLiteral("\r\n");
}

bool TG52PrintText::OpenRows(TcdsQuery *query, int limit, int offset, int)
{
    return TransitOpenRows(query, GetTableName(), ND, QStringLiteral("UNIQ"), limit, offset);
}

// Counts by ND alone, the same condition TransitOpenRows uses, so the count agrees with the rows
// that can be paged through. A change to one filter needs the same change in the other.
int TEECG20PrintText::GetCount(int)
{
    return CountRows(GetTableName(), {{QStringLiteral("ND"), ND}});
}

int TG50PrintText::GetCount(int)
{
    return CountRows(GetTableName(), {{QStringLiteral("ND"), ND}});
}

int TG52PrintText::GetCount(int)
{
    return CountRows(GetTableName(), {{QStringLiteral("ND"), ND}});
}

// Item 0 and NPP 0 are passed because box 50 selects its rows by ND only.
QString G50BoxText(const QString &nd)
{
    return TG50PrintText(nd, 0, ptfNoHeading).GetBoxText(0);
}
