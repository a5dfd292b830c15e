// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/dtstexts.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "framework/util/strutils.h"
#include "platform/db/params.h"
#include "platform/db/field.h"

namespace {

const QString DtsTextsInfoTable = QStringLiteral("DtsDInfo");
const QString DtsTextsGoodsTable = QStringLiteral("DtsGInfo");

// Counts the declaration's rows in Doblist. GetSupplementText uses the result as its highest goods
// number, so a result without rows or columns gives 0 and no item is visited.
int DtsTextsGoodsCount(const QString &nd)
{
    const TSchemaSqlNames names(QStringLiteral("Doblist"));
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :ND")
                      .arg(names.Table(), names.Column(QStringLiteral("ND"))));
    // The declaration number is bound as a parameter; only the schema's table and column names are
    // put into the SQL text.
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->OpenRows();
    return q->IsEmpty() || q->FieldCount() == 0 ? 0 : q->Fields(0)->AsInteger();
}

} // namespace

// ---- TDTSDINFOPrintText ----

QString TDTSDINFOPrintText::GetTitle() const
{
    return QStringLiteral("Графа %1").arg(GetBoxNumber());
}

QString TDTSDINFOPrintText::GetSeparator(int) const
{
    return QStringLiteral(",\r\n");
}

QString TDTSDINFOPrintText::GetTableName() const
{
    return DtsTextsInfoTable;
}

// GetTitle, GetCount and OpenRows all call this virtually, so overriding it is enough to turn the
// class into a particular box.
QString TDTSDINFOPrintText::GetBoxNumber() const
{
    return QString();
}

int TDTSDINFOPrintText::GetCount(int g32)
{
    // These keys must stay the same as those in OpenRows, or the count would no longer match the
    // rows that can be paged through.
    return CountRows(
        GetTableName(),
        {{QStringLiteral("ND"), ND}, {QStringLiteral("G32"), g32}, {QStringLiteral("NPOZ"), GetBoxNumber()}});
}

bool TDTSDINFOPrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    // The first three sort columns are fixed by the keys, so within a box NUMREC alone decides the
    // order of the lines.
    return OpenTableRows(
        query, GetTableName(),
        {{QStringLiteral("ND"), ND}, {QStringLiteral("G32"), g32}, {QStringLiteral("NPOZ"), GetBoxNumber()}},
        {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ"), QStringLiteral("NUMREC")},
        limit, offset, g32);
}

const QList<TDtsBoxTextInfo> &DtsBoxTexts()
{
    // The list is built on the first call and then shared by reference. Row order is meaningful:
    // the form document adds its boxes in this sequence, so box "3" leads although its point code
    // is the highest of its form (204 after 201 to 203 by number).
    static const QList<TDtsBoxTextInfo> boxes = {
        {1, 204, "3", "Условия поставки"},       {1, 201, "4", "Номер и дата счета"},
        {1, 202, "5", "Номер и дата контракта"}, {1, 203, "6", "Ранее принятые решения"},
        {2, 254, "3", "Условия поставки"},       {2, 251, "4", "Основание для поставки товара"},
        {2, 252, "5", "Ранее принятые решения"}, {2, 253, "8", "Подтверждающие документы"},
        {3, 234, "3", "Условия поставки"},       {3, 231, "4", "Номер и дата счета"},
        {3, 232, "5", "Номер и дата контракта"}, {3, 233, "6", "Ранее принятые решения"},
        {4, 244, "3", "Условия поставки"},       {4, 241, "4", "Основание для поставки товара"},
        {4, 242, "5", "Ранее принятые решения"}, {4, 243, "8", "Подтверждающие документы"},
    };
    return boxes;
}

TDTSBoxPrintText::TDTSBoxPrintText(const QString &nd, int npp, quint32 flags, const TDtsBoxTextInfo &info)
    : TDTSDINFOPrintText(nd, npp, flags), m_info(info)
{}

QString TDTSBoxPrintText::GetCaption() const
{
    // The names are Cyrillic literals and need decoding from UTF-8; the box numbers are plain
    // digits, for which Latin-1 is enough.
    return QString::fromUtf8(m_info.name);
}

int TDTSBoxPrintText::GetPointCode() const
{
    return m_info.pointCode;
}

QString TDTSBoxPrintText::GetBoxNumber() const
{
    // The value serves both as title and as key: "4" gives "Графа 4" and selects the rows whose
    // NPOZ is "4".
    return QLatin1String(m_info.box);
}

// ---- TDTSG32GINFOPrintText ----

QString TDTSG32GINFOPrintText::GetCaption() const
{
    return QStringLiteral("Дополнительная информация");
}

int TDTSG32GINFOPrintText::GetPointCode() const
{
    return 280;
}

QString TDTSG32GINFOPrintText::GetSeparator(int) const
{
    return QStringLiteral(",\r\n");
}

QString TDTSG32GINFOPrintText::GetTableName() const
{
    return DtsTextsGoodsTable;
}

int TDTSG32GINFOPrintText::GetCount(int g32)
{
    // NPOZ is not a key here, unlike in the boxes, so the lines of a goods item count whatever
    // their NPOZ.
    return CountRows(GetTableName(), {{QStringLiteral("ND"), ND}, {QStringLiteral("G32"), g32}});
}

bool TDTSG32GINFOPrintText::OpenRows(TcdsQuery *query, int limit, int offset, int g32)
{
    // As NPOZ is left open by the keys, it really sorts here: lines are grouped by it and follow
    // NUMREC within each group.
    return OpenTableRows(
        query, GetTableName(), {{QStringLiteral("ND"), ND}, {QStringLiteral("G32"), g32}},
        {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ"), QStringLiteral("NUMREC")},
        limit, offset, g32);
}

// ---- the print documents ----

TDTSFormDINFOPrintText::TDTSFormDINFOPrintText(const QString &nd, int npp, quint32 flags, int form)
    : TPrintDoc(nd, npp, flags)
{
    // Each matching row becomes one text with its own copy of the row. For form 2 these are points
    // 254, 251, 252 and 253, in that order.
    for (const TDtsBoxTextInfo &box : DtsBoxTexts())
        if (box.form == form)
            Add(std::make_unique<TDTSBoxPrintText>(nd, npp, flags, box));
}

TDTSGINFOPrintText::TDTSGINFOPrintText(const QString &nd, int npp, quint32 flags) : TPrintDoc(nd, npp, flags)
{
    // One text object serves all goods items; GetSupplementText calls it once per goods number.
    Add(std::make_unique<TDTSG32GINFOPrintText>(nd, npp, flags));
}

QString TDTSGINFOPrintText::GetHeader(int)
{
    return QStringLiteral("Графа \"Дополнительные данные\"\r\n\r\n");
}

int TDTSGINFOPrintText::GetCount(int)
{
    // The argument is ignored because the count covers the whole declaration.
    return DtsTextsGoodsCount(ND);
}

QString TDTSGINFOPrintText::GetSupplementText(int)
{
    QStringList parts;
    // Goods numbers are taken to run from 1 to the count. With three items of which the second has
    // no text, two parts remain, separated by one blank line.
    const int count = GetCount(0);
    for (int i = 0; i < Texts.Count(); ++i)
        for (int g = 1; g <= count; ++g)
            parts << Texts.GetText(i)->GetSupplementTextCased(g);
    const QString text = JoinNonEmptyArray(QStringLiteral("\r\n\r\n"), parts);
    // The header appears only above actual text. It goes through Cased separately, since the parts
    // were already cased when fetched.
    return text.isEmpty() ? text : Cased(GetHeader(0)) + text;
}

TDTSOutside::TDTSOutside(const QString &nd, quint32 flags, int form) : TPrintDoc(nd, 0, flags)
{
    // Any other form number skips the boxes and leaves only the goods items' information.
    if (form >= 1 && form <= 4)
        Add(std::make_unique<TDTSFormDINFOPrintText>(nd, 0, flags, form));
    Add(std::make_unique<TDTSGINFOPrintText>(nd, 0, flags));
}

QString DtsOutsideText(const QString &nd, int flags, int form)
{
    // The document lives only for this call. The 0 is the goods number for the main-sheet boxes;
    // the goods part ignores it and walks through the items itself.
    return TDTSOutside(nd, quint32(flags), form).GetSupplementText(0);
}
