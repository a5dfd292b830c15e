// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/paymenttexts.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace {

const QString s_paymentCrLf = QStringLiteral("\r\n");

// The lines, each ended by CR LF.
QString PaymentLines(const QStringList &lines)
{
    QString text;
    // The last line gets its line end too, and an empty list gives an empty text.
    for (const QString &line : lines)
        text += line + s_paymentCrLf;
    return text;
}

// The first non-empty of the fields.
QString PaymentFirstNonEmpty(TDataSet *dataSet, const QStringList &names)
{
    // A field the dataset lacks is passed over like an empty one, so the same list of names serves
    // queries with different columns.
    for (const QString &name : names)
        if (TField *f = dataSet->FindField(name); f && !f->Text().isEmpty())
            return f->Text();
    return QString();
}

} // namespace

// --- box 47 ----------------------------------------------------------------------------------------

QString TG47PrintText::GetTitle() const
{
    return QStringLiteral("Графа 47");
}

bool TG47PrintText::IsPrinted(int g32)
{
    // Without ptfCorrected the box prints regardless of corrections, and these are not looked up.
    return (Flags & ptfCorrected) == 0 || IsG47Corrected(ND, NPP, g32);
}

// Builds one fixed-width line for each payment row of the goods item. The list of keys drives both
// the WHERE clause and the binding, so a key added to it takes effect in both places.
QString TG47PrintText::GetSupplementText(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return QString();
    std::unique_ptr<TcdsQuery> q;
    TPrintTextKeys keys{{QStringLiteral("ND"), ND}};
    QString table;
    QStringList order;
    if (NPP != 0) {
        // In the adjustment table NPP is the adjustment's number and a search key, so the rows are
        // sorted by NPP_REC; in the declaration table NPP is itself the last sort column.
        keys.append({QStringLiteral("NPP"), NPP});
        table = QStringLiteral("KDT_G47");
        order = QStringList{QStringLiteral("Letter"), QStringLiteral("G471"), QStringLiteral("NPP_REC")};
    } else {
        table = QStringLiteral("DECL_G47");
        order = QStringList{QStringLiteral("Letter"), QStringLiteral("G471"), QStringLiteral("NPP")};
    }
    keys.append({QStringLiteral("G32"), g32});
    // The try block covers building and opening the statement. The rows are read after it, so an
    // error raised there reaches the caller.
    try {
        const TSchemaSqlNames names(table);
        q = CreatePrintTextQuery();
        QStringList where, orderBy;
        // The quoted column comes from the schema while the parameter keeps the plain key name,
        // which the binding below uses again.
        for (const auto &k : keys)
            where << QStringLiteral("%1 = :%2").arg(names.Column(k.first), k.first);
        for (const QString &c : order)
            orderBy << names.Column(c);
        q->SetSQLText(
            QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY %3")
                .arg(names.Table(), where.join(QStringLiteral(" AND ")), orderBy.join(QStringLiteral(", "))));
        for (const auto &k : keys)
            q->ParamByName(k.first)->SetValue(k.second);
        q->OpenRows();
    } catch (const EZRNError &) {
        // a payment table the database cannot read prints nothing
        return QString();
    }
    QString text;
    // The column is optional: it is looked up once, and without it the payment kind is printed
    // alone.
    TField *lineNumber = q->FindField(QStringLiteral("LINENUMBER"));
    // There is no First() here: the walk starts at the row on which OpenRows leaves the query.
    for (; !q->Eof(); q->Next()) {
        // Rows without a letter are not printed, and if no row is left the header is dropped as
        // well.
        if (PrintFieldText(q.get(), "LETTER").isEmpty())
            continue;
        QString kind = PrintFieldText(q.get(), "G471");
        // Kind 1010 with line number 2 prints as "1010/2"; the column of 10 characters is padded
        // after this step.
        if (lineNumber && !lineNumber->Text().isEmpty())
            kind = QStringLiteral("%1/%2").arg(kind, lineNumber->Text());
        const QString base =
            FormatAmountField(q->FindField(QStringLiteral("G472")), q->FindField(QStringLiteral("G4733")));
        TField *amount = q->FindField(QStringLiteral("G474"));
        // The columns are 10, 15, 10 and 15 characters wide and the last is free. An amount of
        // 1250.5 becomes "1250.50" with eight spaces before it. Longer values are not cut, they
        // push the rest of the line to the right. A missing amount field prints as 0.00.
        text += QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(kind.leftJustified(10), base.rightJustified(15),
                         PrintFieldText(q.get(), "G473").rightJustified(10),
                         QString::number(amount ? amount->AsFloat() : 0.0, 'f', 2).rightJustified(15),
                         PrintFieldText(q.get(), "G475")) +
                s_paymentCrLf;
    }
    return text.isEmpty() ? text : GetHeader(g32) + text;
}

// --- box B -----------------------------------------------------------------------------------------

TGBPrintText::TGBPrintText(const QString &nd, int npp, quint32 flags)
    : TPrintText(nd, npp, flags), DeclKind(GetDeclType())
{}

QString TGBPrintText::GetTitle() const
{
    return QStringLiteral("Графа B");
}

int TGBPrintText::GetPointCode() const
{
    return 48;
}

QString TGBPrintText::GetPayer() const
{
    TDataSet *reg = dm ? dm->decl_reg : nullptr;
    // Field and control are passed separately because their names do not always match: G0983 goes
    // with ctG09823.
    const auto printed = [&](const char *field, const char *control) {
        return GetPrintableText(DeclKind, PrintFieldText(reg, field), QLatin1String(control));
    };
    // The two parts of G0982 form one element with a space between them; the elements are then
    // joined by commas, and empty ones leave no stray separator.
    return JoinNonEmptyArray(QStringLiteral(", "),
                             {printed("G0981", "ctG0981"), printed("G0981CC", "ctG0981CC"),
                              JoinNonEmptyArray(QStringLiteral(" "), {printed("G09821", "ctG09821"),
                                                                      printed("G09822", "ctG09822")}),
                              printed("G0983", "ctG09823")});
}

// The country code is a prefix for the payer number in BuildLines. RU is left out even where the
// field is marked for printing.
QString TGBPrintText::GetPayerCountry() const
{
    const QString country = PrintFieldText(dm ? dm->decl_reg : nullptr, "G0931");
    if (country != u"RU" && IsFieldPrinted(DeclKind, QStringLiteral("ctG0931")))
        return country;
    return QString();
}

// Drops the parts not marked for printing; the join drops the empty ones. "1010" marked, "500.00"
// unmarked and "643" marked give "1010-643".
QString TGBPrintText::JoinMarked(const QList<TPrintFieldRec> &parts)
{
    QStringList texts;
    for (const TPrintFieldRec &p : parts)
        if (p.Marked)
            texts << p.Text;
    return JoinNonEmptyArray(QStringLiteral("-"), texts);
}

// Fills one line for each payment row and, as a side effect, PrintLine and TotalLine, which
// GetBoxText reads afterwards. It returns false when the data modules are absent, the query could
// not be had or no row came; on the early exits PrintLine and TotalLine keep their former values.
bool TGBPrintText::BuildLines(QStringList &lines)
{
    lines.clear();
    // An adjustment needs both dm and dd: its rows come from dd, the payer's data from dm.
    if (!dm || (NPP != 0 && !dd))
        return false;
    const QString payer = GetPayer();
    const QString country = GetPayerCountry();
    const QString payerCC = PrintFieldText(dm->decl_reg, "G0981CC");
    // An empty payer country counts as RU.
    const bool ruPayer = payerCC.isEmpty() || payerCC == u"RU";
    const auto marked = [this](const char *control) {
        return IsFieldPrinted(DeclKind, QLatin1String(control));
    };
    const bool gb1 = marked("ctGB:GB1"), gb2 = marked("ctGB:GB2"), gb3 = marked("ctGB:GB3"),
               gb5 = marked("ctGB:GB5");
    // A printable payer forces the last part of the line even if the INN itself is not marked,
    // since the payer's text may take its place there.
    const bool inn = marked("ctGB:INN") || !payer.isEmpty();
    std::unique_ptr<TcdsQuery> rows =
        NPP != 0 ? dd->OpenKdtPaymentComparison(ND, NPP) : dm->CreateDeclPPQuery(ND);
    if (!rows)
        return false;
    // The presence of this column chooses the line layout for the whole query, not for single
    // rows.
    TField *diffField = rows->FindField(QStringLiteral("GB2_DIFF"));
    for (rows->First(); !rows->Eof(); rows->Next()) {
        TField *gb2Field = rows->FindField(QStringLiteral("GB2"));
        const QString amount = FormatFloatMoney(gb2Field ? gb2Field->AsFloat() : 0.0);
        QString innText =
            PaymentFirstNonEmpty(rows.get(), {QStringLiteral("INNPLAT"), QStringLiteral("INN")});
        // A row without a number shows the payer. A row with one shows it with the country prefix
        // if the payer is RU or has no printable text; for a payer from elsewhere the payer's text
        // replaces the number. So number 7700 with payer country BY and a printable payer prints
        // the payer, and with RU it prints 7700.
        if (innText.isEmpty())
            innText = payer;
        else if (payer.isEmpty() || ruPayer)
            innText = country + innText;
        else
            innText = payer;
        const TPrintFieldRec p1{PrintFieldText(rows.get(), "GB1"), gb1};
        const TPrintFieldRec p2{amount, gb2};
        const TPrintFieldRec p3{PrintFieldText(rows.get(), "GB3"), gb3};
        const TPrintFieldRec p5{PrintFieldText(rows.get(), "GB5"), gb5};
        const TPrintFieldRec pInn{innText, inn};
        if (diffField) {
            // The difference is marked unconditionally, so it shows whatever the print settings
            // are. GB1 and GB3 are repeated around it and follow the same marks as at the start of
            // the line.
            const TPrintFieldRec diff{FormatFloat2(diffField->AsFloat(), true), true};
            lines << JoinMarked({p1, p2, p3, p5, p1, diff, p3, pInn});
        } else {
            lines << JoinMarked({p1, p2, p3, p5, pInn});
        }
    }
    // These two come from the declaration record and not from the payment rows, so they are read
    // once after the walk.
    PrintLine = PrintFieldText(dm->Decl, "GBprint");
    TotalLine = PrintFieldText(dm->Decl, "GBTotal");
    return !lines.isEmpty();
}

// Rebuilds the lines on each call and keeps those that the box has room for. The cut must stay the
// counterpart of the one in GetSupplementText, or lines would be lost or printed twice.
QString TGBPrintText::GetBoxText(int)
{
    QStringList lines;
    if (!BuildLines(lines))
        return QString();
    int shown = 0, max = 0;
    // Two numbers are at work: max decides whether to cut, shown how many lines remain. With shown
    // 2 and max 3, three lines all stay, while four become two lines and the supplement mark.
    if (GetRowLimits(shown, max) && lines.size() > max) {
        lines = lines.mid(0, shown);
        lines << SupplementMark();
    }
    // The print and total lines are added after the cut, so they do not count towards the limit
    // and stand below the supplement mark.
    if (Flags & ptfGBLines) {
        if (!PrintLine.isEmpty() && IsFieldPrinted(DeclKind, QStringLiteral("ctGBPrint")))
            lines << PrintLine;
        if (!TotalLine.isEmpty() && IsFieldPrinted(DeclKind, QStringLiteral("ctGBTotal")))
            lines << TotalLine;
    }
    return PaymentLines(lines);
}

QString TGBPrintText::GetSupplementText(int g32)
{
    QStringList lines;
    int shown = 0, max = 0;
    // BuildLines must run first because the comparison with max needs its result. Up to max lines
    // the box holds everything and there is no supplement.
    if (!BuildLines(lines) || !GetRowLimits(shown, max) || lines.size() <= max)
        return QString();
    return GetHeader(g32) + s_paymentCrLf + PaymentLines(lines.mid(shown));
}

// --- the columns of box B of an adjustment -----------------------------------------------------------

TGBColumnPrintText::TGBColumnPrintText(const QString &nd, int npp)
    : m_query(dd ? dd->OpenKdtPaymentComparison(nd, npp) : nullptr)
{}

// Defined here, where cdsquery.h is included, because destroying the query held by m_query needs
// its complete type.
TGBColumnPrintText::~TGBColumnPrintText() = default;

// One query, opened in the constructor, serves all columns; each call walks it again from the
// first row. Every row ends with CR LF even when it prints nothing, so the columns stay level when
// set side by side.
QString TGBColumnPrintText::GetColumn(const QString &name)
{
    if (!m_query)
        return QString();
    TcdsQuery *q = m_query.get();
    QString text;
    // GB_PP is put together from several fields, so it is handled before the lookup by field name.
    if (name == u"GB_PP") {
        TField *diff = q->FindField(QStringLiteral("GB2_DIFF"));
        TField *sum = q->FindField(QStringLiteral("SUMDIFF"));
        for (q->First(); !q->Eof(); q->Next()) {
            const QString payer = PaymentFirstNonEmpty(q, {QStringLiteral("INNPLAT"), QStringLiteral("INN")});
            // A row without a difference or without a payer number leaves a blank line. SUMDIFF
            // takes precedence over the row's own difference if it is present and not null. GB1
            // 1010, amount 150, GB3 643 and payer 7700 give "1010-150.00-643-7700".
            if (diff && diff->AsFloat() != 0 && !payer.isEmpty()) {
                const double amount = sum && !sum->IsNull() ? sum->AsFloat() : diff->AsFloat();
                text += QStringLiteral("%1-%2-%3-%4")
                            .arg(PrintFieldText(q, "GB1"), QString::number(amount, 'f', 2),
                                 PrintFieldText(q, "GB3"), payer);
            }
            text += s_paymentCrLf;
        }
        return text;
    }
    TField *column = q->FindField(name);
    // An unknown column gives an empty text without line ends, unlike a known column whose values
    // are blank.
    if (!column)
        return QString();
    QString previous;
    for (q->First(); !q->Eof(); q->Next()) {
        const QString gb1 = PrintFieldText(q, "GB1");
        // A value is printed once for a run of rows with the same GB1: codes 1010, 1010, 2010 give
        // a value, a blank line and a value. Since previous starts empty, leading rows with an
        // empty GB1 stay blank.
        if (gb1 != previous) {
            const TFieldType t = column->DataType();
            // Floating, currency and BCD columns are formatted as money; the rest use the field's
            // own text.
            text += t == ftFloat || t == ftCurrency || t == ftBCD ? FormatFloatMoney(column->AsFloat())
                                                                  : column->Text();
        }
        previous = gb1;
        text += s_paymentCrLf;
    }
    return text;
}

// --- register numbers of intellectual property ---------------------------------------------------------

QString TIPOPrintText::GetTitle() const
{
    return QStringLiteral("Рег. номера ОИС");
}

bool TIPOPrintText::IsPrinted(int g32)
{
    return (Flags & ptfCorrected) == 0 || IsIPOCorrected(ND, NPP, g32);
}

// Lists the item's register numbers on one line after the header. IPOKDT serves adjustments and
// IPODT declarations; the NPP key is added by the same test that picks the table.
QString TIPOPrintText::GetSupplementText(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return QString();
    TPrintTextKeys keys{{QStringLiteral("ND"), ND}};
    if (NPP != 0)
        keys.append({QStringLiteral("NPP"), NPP});
    keys.append({QStringLiteral("G32"), g32});
    QStringList numbers;
    // Here the try block also covers reading the rows, so a failure halfway discards the numbers
    // already collected instead of printing a partial list.
    try {
        const TSchemaSqlNames names(NPP != 0 ? QStringLiteral("IPOKDT") : QStringLiteral("IPODT"));
        std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
        QStringList where, order;
        for (const auto &k : keys)
            where << QStringLiteral("%1 = :%2").arg(names.Column(k.first), k.first);
        // the table's key order
        for (const char *c : {"TRADEMARK", "IPOMode", "IPOCC", "IPONum"})
            order << names.Column(QLatin1String(c));
        // The register number is the single column selected, hence Fields(0) below; the sort
        // columns are used in ORDER BY without being selected.
        q->SetSQLText(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                          .arg(names.Column(QStringLiteral("IPONum")), names.Table(),
                               where.join(QStringLiteral(" AND ")), order.join(QStringLiteral(", "))));
        for (const auto &k : keys)
            q->ParamByName(k.first)->SetValue(k.second);
        q->OpenRows();
        for (; !q->Eof(); q->Next())
            numbers << q->Fields(0)->Text();
    } catch (const EZRNError &) {
        // a register table the database cannot read prints nothing
        return QString();
    }
    const QString text = numbers.join(QStringLiteral(", "));
    return text.isEmpty() ? text : GetHeader(g32) + text;
}

// --- partial exemption -----------------------------------------------------------------------------

QString TVREMVVPrintText::GetSupplementText(int)
{
    // The text exists for one condition of the declaration type and is taken from the tables that
    // dd holds.
    if (!dd || !IsDeclTypeCond3())
        return QString();
    TcdsTable *head = dd->VVMain;
    // The table belongs to dd and may stand on another declaration, so its ND must equal this
    // object's before its values are used.
    if (!head || !head->Active() || head->IsEmpty() || PrintFieldText(head, "ND") != ND)
        return QString();
    const auto value = [head](const char *name) { return PrintFieldText(head, name); };
    // The fixed part is printed in full once the head row matches; an empty field just leaves a
    // gap in its sentence.
    QStringList lines{
        QStringLiteral(
            "РАСЧЕТ УПЛАТЫ ТАМОЖЕННЫХ ПЛАТЕЖЕЙ ПРИ ЧАСТИЧНОМ ОСВОБОЖДЕНИИ ОТ УПЛАТЫ ТАМОЖЕННЫХ ПОШЛИН, "
            "НАЛОГОВ"),
        QString(),
        QStringLiteral("а) Общая таможенная стоимость товара(ов) %1 в долл. США").arg(value("G12")),
        QStringLiteral("б) Временный ввоз (вывоз) на срок с %1 по %2").arg(value("DBEGIN"), value("DEND")),
        QStringLiteral("в) Сумма условно начисленных таможенных пошлин и налогов %1 в долл. США")
            .arg(value("UN")),
        QStringLiteral(
            "г) Сумма таможенных пошлин и налогов, подлежащая уплате за каждый полный и неполный месяц в "
            "соответсвии со ст. 72 Таможенного кодекса Российской Федерации %1 долл. США")
            .arg(value("UR")),
        QStringLiteral("д) Срок уплаты таможенных платежей, указанных в пункте (г), %1").arg(value("G542")),
        QString()};
    TcdsTable *rows = dd->VVDobl;
    // The payment rows are optional: without an open table the calculation ends after the fixed
    // part.
    if (rows && rows->Active()) {
        TField *date = head->FindField(QStringLiteral("G542"));
        // DisplayText applies the field's display formatting to dates and sums; a column that is
        // absent prints as nothing.
        const auto display = [rows](const char *name) {
            TField *f = rows->FindField(QLatin1String(name));
            return f ? f->DisplayText() : QString();
        };
        int number = 0;
        // The loop moves the cursor of dd's own table and leaves it at the end, so later code must
        // not expect the former row.
        for (rows->First(); !rows->Eof(); rows->Next()) {
            // The rate is taken for the due date G542 of the head row, not for the date of the
            // payment. The head row does not move, so each payment is shown with the rate of the
            // same date.
            const double rate = GetCurrencyRate(QStringLiteral("840"), date ? date->AsDateTime() : 0);
            // The first arg call takes %1 for the running number, which starts at 1; the next call
            // then fills %2 and %3 together. Each payment also gets its own places for a signature
            // and a personal seal, aligned by spaces, which suits a fixed-width font.
            lines << QStringLiteral("%1. Оплата произведена за период с %2 по %3,")
                         .arg(++number)
                         .arg(display("DBEGIN"), display("DEND"))
                  << QStringLiteral("п/п № %1 от %2 на сумму %3 руб.")
                         .arg(display("NUMPP"), display("DATPP"), display("G474"))
                  << QStringLiteral("по курсу %1 руб за один долл. США").arg(FormatFloat4(rate)) << QString()
                  << QString(39, u' ') + QString(23, u'_') + QStringLiteral(" (подпись)") << QString()
                  << QString(44, u' ') + QStringLiteral("(личная номерная печать)") << QString();
        }
    }
    return PaymentLines(lines);
}
