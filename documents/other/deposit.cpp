// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/deposit.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_variants.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/other/otherdocsupport.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace {

const QString s_depositName = QStringLiteral("РАСЧЕТ ОБЕСПЕЧЕНИЯ");

// Writes one field of the current record; a null value clears the field instead of storing an
// empty text or a zero. The table must already be in an edit or insert state, so callers put
// Append or Edit before it and Post after it.
void DepSet(TDataSet *table, const char *name, const QVariant &value)
{
    TField *f = table->FieldByName(QLatin1String(name));
    if (value.isNull())
        f->Clear();
    else
        f->SetAsVariant(value);
}

// Copies a field between tables and lets the source be absent. A null or closed source, an unknown
// source field and a null value all end in DepSet with a null variant, so the target is cleared
// and never keeps an older value. The target field, unlike the source field, is looked up without
// a test for its presence.
void DepCopy(TDataSet *target, const char *name, const TDataSet *source, const char *from)
{
    const TField *f = source && source->Active() ? source->FindField(QLatin1String(from)) : nullptr;
    DepSet(target, name, f && !f->IsNull() ? f->AsVariant() : QVariant());
}

// The key of the declaration that dm->Decl stands on at the moment of the call. It is read anew
// each time, so the queries and new records below belong to whichever declaration is current then.
QString DepNd()
{
    return OtherDocText(dm->Decl, "ND");
}

// The setting in place of the invoice-price module's presence.
bool DepositUsesInvoicePrices()
{
    // Only the text "1", with surrounding spaces ignored, turns invoice prices on; any other value
    // leaves the unit basis to be computed from the customs value in CreateDepositDoc.
    return ListValue(ProgramSettings(), QString::fromUtf8(DepositInvoicePriceSetting)).trimmed() == u"1";
}

// The payments of one sheet's goods item: the declaration's box 47 or the adjustment's.
std::unique_ptr<TcdsQuery> DepPayments(bool adjustment, int g32)
{
    // These values are bound by name, while the field list after each SQL text fills %1, %2 and so
    // on by position. Adding a field in the middle of a list therefore means renumbering the
    // placeholders after it.
    TKdtValues values{{QStringLiteral("ND"), DepNd()},
                      {QStringLiteral("G32"), g32},
                      {QStringLiteral("LETTER"), QString()},
                      {QStringLiteral("G475"), QStringLiteral("УН")}};
    if (adjustment) {
        // An adjustment's payments are keyed by its number as well, taken from the record dm->kdt
        // stands on. The caller must have the right adjustment current.
        values.append({QStringLiteral("NPP"), OtherDocInt(dm->kdt, "NPP")});
        return KdtSqlOpen(
            dm->kdt_g47,
            QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND AND %6 = :NPP AND %7 = :G32 "
                           "AND %8 <> :LETTER AND %9 <> :G475 ORDER BY %8, %1"),
            {QStringLiteral("G471"), QStringLiteral("G472"), QStringLiteral("G473"), QStringLiteral("G474"),
             QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32"), QStringLiteral("LETTER"),
             QStringLiteral("G475")},
            values);
    }
    // Both branches return the same four columns, G471 to G474, so sheetChanged can give the two
    // grids one set of columns.
    return KdtSqlOpen(
        dm->decl_G47,
        QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND AND %6 = :G32 AND %7 <> :LETTER "
                       "AND %8 <> :G475 ORDER BY %7, %1"),
        {QStringLiteral("G471"), QStringLiteral("G472"), QStringLiteral("G473"), QStringLiteral("G474"),
         QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("LETTER"), QStringLiteral("G475")},
        values);
}

// G474 summed per goods item over the declaration's (or the adjustment's) payments that count.
QHash<int, double> DepPaymentSums(bool adjustment)
{
    // The filters match those of DepPayments without the goods item, so the totals on a sheet
    // agree with the rows shown in its grids. A change to one filter has to be made in the other.
    TKdtValues values{{QStringLiteral("ND"), DepNd()},
                      {QStringLiteral("LETTER"), QString()},
                      {QStringLiteral("G475"), QStringLiteral("УН")}};
    std::unique_ptr<TcdsQuery> rows;
    if (adjustment) {
        values.append({QStringLiteral("NPP"), OtherDocInt(dm->kdt, "NPP")});
        rows =
            KdtSqlOpen(dm->kdt_g47,
                       QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :NPP AND %5 <> :LETTER "
                                      "AND %6 <> :G475"),
                       {QStringLiteral("G32"), QStringLiteral("G474"), QStringLiteral("ND"),
                        QStringLiteral("NPP"), QStringLiteral("LETTER"), QStringLiteral("G475")},
                       values);
    } else {
        rows = KdtSqlOpen(
            dm->decl_G47,
            QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 <> :LETTER AND %5 <> :G475"),
            {QStringLiteral("G32"), QStringLiteral("G474"), QStringLiteral("ND"), QStringLiteral("LETTER"),
             QStringLiteral("G475")},
            values);
    }
    // One pass adds up the rows by goods item, with a null G474 counting as 0. Rows of 100 and 50
    // for item 3 give sums[3] = 150; an item without rows has no entry, and value() then answers
    // 0.
    QHash<int, double> sums;
    for (rows->First(); !rows->Eof(); rows->Next())
        sums[rows->Fields(0)->AsInteger()] += rows->Fields(1)->IsNull() ? 0 : rows->Fields(1)->AsFloat();
    return sums;
}

// The box 44 documents' texts of the declaration's goods items (g32 0: of every one).
QHash<int, QString> DepDocsTexts(int g32)
{
    // ND is %1 and G32 is %2 in the field list whether or not the filter on the goods item is
    // added, so the optional condition needs no renumbering. The value for G32 is bound only
    // together with its condition.
    TKdtValues values{{QStringLiteral("ND"), DepNd()}};
    QString where = QStringLiteral("%1 = :ND");
    if (g32 > 0) {
        where += QStringLiteral(" AND %2 = :G32");
        values.append({QStringLiteral("G32"), g32});
    }
    const std::unique_ptr<TcdsQuery> docs = KdtSqlOpen(
        dm->Decl_G44,
        QStringLiteral("SELECT %2, %3, %4, %5 FROM %0 WHERE ") + where +
            QStringLiteral(" ORDER BY %2, %6, %7, %8"),
        {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("G444"), QStringLiteral("G442"),
         QStringLiteral("G443"), QStringLiteral("GR_DOC"), QStringLiteral("G441"), QStringLiteral("UNIQ")},
        values);
    QHash<int, QStringList> texts;
    for (docs->First(); !docs->Eof(); docs->Next()) {
        // Empty parts are left out together with their separator. A document with G444 "Контракт",
        // G442 "15" and a date becomes "Контракт 15 от " and the date; without a date it ends
        // after "15".
        QString text = JoinNonEmptyArray(
            QStringLiteral(" "), {OtherDocText(docs.get(), "G444"), OtherDocText(docs.get(), "G442")});
        if (const QString date = OtherDocDateText(docs->FindField(QStringLiteral("G443"))); !date.isEmpty())
            text = JoinNonEmptyArray(QStringLiteral(" от "), {text, date});
        // The query's order inside a goods item is kept by appending to that item's list, and the
        // lists are joined with commas below. Items without documents get no entry.
        texts[docs->Fields(0)->AsInteger()] << text;
    }
    QHash<int, QString> joined;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        joined.insert(it.key(), JoinNonEmptyArray(QStringLiteral(", "), it.value()));
    return joined;
}

// Sums 1 and 2 and the security written into every sheet; the total answered.
double DepSumSheets(TcdsTable *sheets)
{
    // Both sums are read once for the whole declaration before the loop, so a sheet costs two hash
    // lookups rather than two queries. The loop moves the sheets' cursor to the end; the caller
    // has to put it back.
    double total = 0;
    const QHash<int, double> paid = DepPaymentSums(false);
    const QHash<int, double> due = DepPaymentSums(true);
    for (sheets->First(); !sheets->Eof(); sheets->Next()) {
        // G311 is a text field holding the goods item's number, whereas the sheet's own G32 is the
        // sheet number. Text that is not a number gives 0.
        const int g32 = OtherDocText(sheets, "G311").toInt();
        const double declared = paid.value(g32);
        const double adjusted = due.value(g32);
        sheets->Edit();
        DepSet(sheets, "G40", FormatFloat2(adjusted, true));
        DepSet(sheets, "G4441", FormatFloat2(declared, true));
        // With 1500 due under the adjustment and 1200 paid under the declaration, G40 gets 1500,
        // G4441 gets 1200 and G42 gets 300. A negative difference is stored as it is and lowers
        // the total.
        DepSet(sheets, "G42", FormatFloat2(adjusted - declared, true));
        sheets->Post();
        // The total adds the unformatted differences, not the texts written into G42.
        total += adjusted - declared;
    }
    return total;
}

// The goods item's unit basis from the first import invoice's prices.
QString DepInvoicePrices(int g32)
{
    TcdsTable *odoc = dm->ODoc;
    // The first invoice is the earliest by Dat, then by Num, with ID settling ties, so the choice
    // stays the same between runs. Only records of Type 2 are considered.
    const std::unique_ptr<TcdsQuery> invoices =
        KdtSqlOpen(odoc, QStringLiteral("SELECT %3 FROM %0 WHERE %1 = :ND AND %2 = :T ORDER BY %4, %5, %3"),
                   {QStringLiteral("ND"), QStringLiteral("Type"), QStringLiteral("ID"), QStringLiteral("Dat"),
                    QStringLiteral("Num")},
                   {{QStringLiteral("ND"), DepNd()}, {QStringLiteral("T"), 2}});
    if (invoices->IsEmpty())
        return QString();
    // GroupID is compared as text, hence the conversion of the goods item's number.
    const std::unique_ptr<TcdsQuery> rows =
        KdtSqlOpen(dm->ODoc_d, QStringLiteral("SELECT %3 FROM %0 WHERE %1 = :ID AND %2 = :G ORDER BY %1, %4"),
                   {QStringLiteral("MainID"), QStringLiteral("GroupID"), QStringLiteral("price_kts"),
                    QStringLiteral("G32")},
                   {{QStringLiteral("ID"), invoices->Fields(0)->AsInteger()},
                    {QStringLiteral("G"), QString::number(g32)}});
    const double rate = GetRateByDeclDate(QStringLiteral("840"), QStringLiteral("643"));
    QStringList parts;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const double price = rows->Fields(0)->IsNull() ? 0 : rows->Fields(0)->AsFloat();
        // Rows with no price or a price of zero or less are skipped. Prices 10 and 12 at a rate of
        // 90 give 900 and 1080, each followed by "руб" and separated by a comma. With no usable
        // price the result is empty and the caller leaves price_str unset.
        if (price > 0)
            parts << FormatFloat2(price * rate, true) + QStringLiteral("руб");
    }
    return JoinNonEmptyArray(QStringLiteral(", "), parts);
}

} // namespace

QString GetDepositDocsText(int g32)
{
    // Asks for the one goods item only; an item without documents answers an empty text.
    // CreateDepositDoc instead reads the texts of all items in one query.
    return DepDocsTexts(g32).value(g32);
}

// Builds the net weight and value text from the valuation record of one goods item, or answers an
// empty text when a condition fails. It has to move the shared goods list to that item and
// restores its place on the way out.
QString GetDepositWeightText(int g32)
{
    TcdsTable *dts = dm->dts;
    if (!dts || !dts->Active() || dts->IsEmpty())
        return {};
    if (!IsCurDtsMethod23(QString()) && !CurDtsHasMethodFlag40())
        return {};
    TcdsTable *goods = dm->Doblist;
    // The guard is set before the move, so the early returns below put the goods list back too. A
    // bookmark that is no longer valid is skipped.
    const TBookmark mark = goods->GetBookmark();
    const auto back = qScopeGuard([goods, mark] {
        if (goods->BookmarkValid(mark))
            goods->GotoBookmark(mark);
    });
    // The method is asked about again after the move because the first answer was given with
    // another goods item possibly current. Only an item valued by that method goes on.
    if (!goods->Locate(QStringLiteral("ND;G32"), QVariantList{DepNd(), g32}) || !IsCurDtsMethod23(QString()))
        return {};
    TcdsTable *row = dm->dts_dob;
    const TField *weight = row && row->Active() ? row->FindField(QStringLiteral("D24A")) : nullptr;
    // The text names kilograms, so the weight is used only when its unit code is 166; any other
    // unit gives an empty text.
    if (!weight || weight->IsNull() || OtherDocText(row, "D24A_EI") != u"166")
        return {};
    return QStringLiteral("вес нетто кг: %1, ТС рублях: %2")
        .arg(weight->AsString(), OtherDocText(row, "D112"));
}

// Creates the document record first and then one sheet for each goods item of adjustment npp that
// has isKTS set. It leaves the sums 1 and 2 and the security empty; RecalculateDeposit fills those
// when the window updates.
void CreateDepositDoc(int npp)
{
    TcdsTable *doc = dm->ODoc;
    TcdsTable *sheets = dm->ODoc_d;
    OtherDocOpen(doc);
    OtherDocOpen(sheets);
    doc->Append();
    DepSet(doc, "ND", DepNd());
    DepSet(doc, "Type", DepositDocType);
    DepCopy(doc, "Num", dm->Decl, "G07");
    doc->Post();
    // The ID is read after the Post, when the record is stored, and every sheet made below refers
    // to it through MainID.
    const int id = OtherDocInt(doc, "ID");
    const bool invoicePrices = DepositUsesInvoicePrices();
    OtherDocOpen(dm->kdt_dob);
    std::unique_ptr<TcdsTable> items = dm->kdt_dob->CreateSubset(
        QStringLiteral("ND;NPP"), {TVarRec(QVariant(DepNd())), TVarRec(QVariant(npp))}, false, false, -1,
        false, true);
    // Numbers the sheets from 1 without gaps, independently of the goods items' numbers. If items
    // 2 and 5 are flagged, the sheets get G32 1 and 2 with G311 "2" and "5", and SmallInt1 ends as
    // 3 - 1 = 2.
    int counter = 1;
    const QHash<int, QString> docsTexts = DepDocsTexts(0);
    {
        const TKdtCopyingScope busy; // the rules of the sheets rest
        sheets->DisableControls();   // and the sheets made here go to the end
        const auto enable = qScopeGuard([sheets] { sheets->EnableControls(); });
        // the declaration's goods items read once, the goods list left where it is
        const std::unique_ptr<TcdsQuery> goods = KdtSqlOpen(
            dm->Doblist, QStringLiteral("SELECT %2, %3, %4, %5, %6, %7 FROM %0 WHERE %1 = :ND ORDER BY %2"),
            {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("G312"), QStringLiteral("G317IZG"),
             QStringLiteral("G315"), QStringLiteral("G315A"), QStringLiteral("G38")},
            {{QStringLiteral("ND"), DepNd()}});
        // Maps a goods item's number to its record number in the query, so the loop below can jump
        // to it. Record numbers start at 1, which lets the 0 that value() gives for an unknown
        // item mean "not found".
        QHash<int, int> goodsRows;
        for (goods->First(); !goods->Eof(); goods->Next())
            goodsRows.insert(OtherDocInt(goods.get(), "G32"), goods->RecNo());
        if (items)
            OtherDocInBatch(sheets, [&] {
                for (items->First(); !items->Eof(); items->Next()) {
                    // A missing or null flag counts as not set, so such an item gets no sheet and
                    // uses up no sheet number.
                    const TField *kts = items->FindField(QStringLiteral("isKTS"));
                    if (!kts || kts->IsNull() || !kts->AsBoolean())
                        continue;
                    const int g32 = OtherDocInt(items.get(), "G32");
                    const int row = goodsRows.value(g32);
                    if (row > 0)
                        goods->SetRecNo(row);
                    // Without a matching goods record the item is null rather than the record left
                    // over from the previous pass, whose description would otherwise land on this
                    // sheet.
                    const TDataSet *item = row > 0 ? goods.get() : nullptr;
                    sheets->Append();
                    DepSet(sheets, "MainID", id);
                    DepSet(sheets, "G32", counter++);
                    DepSet(sheets, "ND", DepNd());
                    DepSet(sheets, "G311", QString::number(g32));
                    // The field names cross over here: the sheet's G35 takes the adjustment item's
                    // G45, while the sheet's G45 takes G45D further down. The unit price is
                    // computed from the former.
                    DepCopy(sheets, "G35", items.get(), "G45");
                    const double basis = OtherDocFloat(items.get(), "G45");
                    QString description = OtherDocText(item, "G312");
                    // Everything from the marker onwards is dropped, the marker included; the
                    // manufacturer and the quantity are then added on lines of their own.
                    if (const qsizetype cut = description.indexOf(QStringLiteral("СМ. ДОПОЛНЕНИЕ")); cut >= 0)
                        description.truncate(cut);
                    if (const QString maker = OtherDocText(item, "G317IZG"); !maker.isEmpty())
                        description += QStringLiteral("\n") + maker;
                    const QString quantity = OtherDocText(item, "G315");
                    const double count = OtherDocFloat(item, "G315A");
                    if (!quantity.isEmpty()) {
                        description += QStringLiteral("\n") + OtherDocText(item, "G315A") + u' ' + quantity;
                        // A G45 of 1000 over a G315A of 4 gives a unit price of 250. When a unit
                        // text is present but the count is 0, price_str stays unset; the net
                        // weight is not tried in that case.
                        if (!invoicePrices && count != 0)
                            DepSet(sheets, "price_str", FormatFloat2(basis / count));
                    } else if (!invoicePrices && OtherDocFloat(item, "G38") != 0) {
                        // With no unit text the value is divided by the goods item's net weight
                        // instead, and a weight of 0 is skipped to avoid dividing by it.
                        DepSet(sheets, "price_str", FormatFloat2(basis / OtherDocFloat(item, "G38")));
                    }
                    DepSet(sheets, "G312", description);
                    if (invoicePrices)
                        if (const QString prices = DepInvoicePrices(g32); !prices.isEmpty())
                            DepSet(sheets, "price_str", prices);
                    DepCopy(sheets, "G34", items.get(), "G34");
                    DepCopy(sheets, "G33", items.get(), "G33");
                    DepCopy(sheets, "G38", items.get(), "G38");
                    DepCopy(sheets, "G45", items.get(), "G45D");
                    DepSet(sheets, "G313",
                           JoinNonEmptyArray(QStringLiteral(", "),
                                             {docsTexts.value(g32), GetDepositWeightText(g32)}));
                    sheets->Post();
                }
            });
    }
    sheets->First();
    doc->Edit();
    // The counter stands one past the last number given, hence the subtraction; with no flagged
    // items the document still exists, with a count of 0.
    DepSet(doc, "SmallInt1", counter - 1);
    doc->Post();
}

// Leaves dm->ODoc on the declaration's deposit, found or newly made, and answers true. It answers
// false only when the user declines to create one. The lock is checked just before creation, so an
// existing deposit can still be opened for a blocked declaration.
bool FindOrCreateDeposit()
{
    TcdsTable *doc = dm->ODoc;
    OtherDocOpen(doc);
    if (doc->Locate(QStringLiteral("ND;Type"), QVariantList{DepNd(), DepositDocType}))
        return true;
    if (dm->IsDeclBlocked(DepNd()))
        throw EZRNError(QStringLiteral("Невозможно создать Расчет обеспечения: декларация заблокирована."));
    if (!AskYesNo(QStringLiteral("Документ %1 не найден. Создать новый").arg(s_depositName)))
        return false;
    OtherDocOpen(dm->kdt);
    // The adjustment that is current in dm->kdt decides which goods items get sheets.
    CreateDepositDoc(OtherDocInt(dm->kdt, "NPP"));
    return true;
}

void RecalculateDeposit()
{
    TcdsTable *sheets = dm->ODoc_d;
    TcdsTable *doc = dm->ODoc;
    // A pending edit is posted first, because DepSumSheets walks through all sheets and edits each
    // one itself.
    OtherDocPost(sheets);
    double total = 0;
    OtherDocInBatch(sheets, [&] { total = DepSumSheets(sheets); });
    sheets->First();
    // The total goes into the document's Proch only when there is a current document to hold it.
    if (doc->Active() && !doc->IsEmpty()) {
        doc->Edit();
        DepSet(doc, "Proch", FormatFloat2(total, true));
        doc->Post();
    }
}

// ---- the window -------------------------------------------------------------------------------

TfmDeposit::TfmDeposit(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmDeposit"));
    setWindowTitle(DocumentName());
    m_doc = new TDataSource(this);
    m_doc->SetDataSet(dm->ODoc);
    m_sheet = new TDataSource(this);
    OtherDocOpen(dm->ODoc_d);
    m_sheet->SetDataSet(dm->ODoc_d);
    // The handler also fires while RecalculateDeposit steps through the sheets; m_summing keeps
    // that from running two payment queries for each sheet.
    m_sheet->OnDataChange = [this](TDataSource *, TField *) {
        if (!m_summing)
            sheetChanged();
    };
    // These two sources have no data set yet; sheetChanged attaches the payment queries to them.
    m_declSource = new TDataSource(this);
    m_kdtSource = new TDataSource(this);

    QWidget *page = nullptr;
    m_scroll = OtherDocScrollBox(ClientArea(), &page);
    auto *outer = qobject_cast<QVBoxLayout *>(ClientArea()->layout());
    auto *layout = new QGridLayout(page);
    layout->addWidget(new QLabel(s_depositName, page), 0, 0, 1, 2);
    const auto add = [&](TDataSource *source, const char *field, const char *caption, bool memo = false) {
        QWidget *c = CreateDBFieldControl(page, source, QLatin1String(field), memo ? dfcMemo : dfcLine);
        c->setObjectName(QStringLiteral("ct") + QLatin1String(field));
        // The row is taken once, before anything is added, because adding the label makes
        // rowCount() grow and would push the control one row below its caption.
        const int row = layout->rowCount();
        layout->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        layout->addWidget(c, row, 1);
    };
    add(m_doc, "Num", "ДТ №");
    add(m_doc, "SmallInt1", "Количество товаров, в отношении которых требуется обеспечение");
    add(m_sheet, "G32", "Лист №");
    add(m_sheet, "G311", "Товар №");
    add(m_sheet, "G33", "Код товара");
    add(m_sheet, "G312", "Маркировка и количество товара, описание товара, наименование производителя", true);
    add(m_sheet, "G34", "Страна происхождения");
    add(m_sheet, "G38", "Вес нетто (кг)");
    add(m_sheet, "G45", "Таможенная стоимость, заявленная декларантом");
    add(m_sheet, "G313", "Источники информации для выбора основы расчета размера обеспечения", true);
    add(m_sheet, "price_str", "Основа для расчета размера обеспечения (в рублях) за единицу товара / общая");
    add(m_sheet, "G35", "/");
    const auto grid = [&](TDataSource *source, const char *name, const char *caption) {
        auto *box = new QGroupBox(QString::fromUtf8(caption), page);
        auto *boxLayout = new QVBoxLayout(box);
        auto *g = new TZRNGrid(box);
        g->setObjectName(QLatin1String(name));
        g->SetDataSource(source);
        boxLayout->addWidget(g);
        g->setMinimumHeight(120);
        layout->addWidget(box, layout->rowCount(), 0, 1, 2);
        return g;
    };
    m_kdtGrid = grid(m_kdtSource, "grKdtPayments", "Расчет размера обеспечения");
    add(m_sheet, "G40", "Итого (сумма 1)");
    m_declGrid = grid(m_declSource, "grDeclPayments",
                      "Сумма таможенных пошлин и сборов, уплаченных декларантом (в соответсвии с гр. 47 ДТ)");
    add(m_sheet, "G4441", "Итого (сумма 2)");
    add(m_sheet, "G42", "Итого: размер обеспечения по товару (сумма 1 - сумма 2)");
    add(m_doc, "Proch", "Итого размер обеспечения по ДТ");
    // The empty row after the last one takes up the spare height, so the fields stay together at
    // the top.
    layout->setRowStretch(layout->rowCount(), 1);
    SetScrollTarget(m_scroll);

    TTBCustomItem *bar = ToolbarItems();
    OtherDocCommand(m_commands, bar, "tbDelete", QStringLiteral("Удалить расчет депозита"), [this] {
        DeleteClick();
    })->SetHint(QStringLiteral("Удалить расчет депозита"));
    auto *sheetLabel = new QLabel(this);
    m_sheetNumber = sheetLabel;
    m_sheetNumber->setObjectName(QStringLiteral("lbSheet"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lbCount"));
    // The labels exist even if the client area has no vertical layout, since sheetChanged writes
    // to them without a test.
    if (outer) {
        auto *counter = new QHBoxLayout;
        counter->addWidget(new QLabel(QStringLiteral("Лист"), this));
        counter->addWidget(m_sheetNumber);
        counter->addWidget(new QLabel(QStringLiteral("из"), this));
        counter->addWidget(m_count);
        counter->addStretch(1);
        outer->insertLayout(0, counter);
    }
    // The data set is handed over as a function, so it is looked up when it is needed rather than
    // fixed here.
    OtherDocNavigator(m_commands, bar, [] { return dm->ODoc_d; });
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Расчет обеспечения"));
    // the menu's "Удалить" is the tool bar's delete
    OtherDocCommand(m_commands, menu, "miDelete", QStringLiteral("Удалить"), [this] { DeleteClick(); });
    OnPrint = [this](QObject *) { RunShowingErrors([this] { PrintClick(); }); };
    AfterConstruction();
    // This call comes last because it uses the counter labels and both grids created above.
    sheetChanged();
}

TfmDeposit::~TfmDeposit()
{
    // The sources are child objects and outlive the members, so they are detached before the
    // payment queries they point to are destroyed.
    m_declSource->SetDataSet(nullptr);
    m_kdtSource->SetDataSet(nullptr);
    // An exception leaving a destructor would end the program, so a failed post is shown as a
    // message instead.
    try {
        OtherDocPost(dm->ODoc_d);
        OtherDocPost(dm->ODoc);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TfmDeposit::ApplyControlState(QWidget *control, bool readOnly, bool)
{
    // the deposit has no field settings of its own: every box may be typed in unless locked
    TMDIChildForm::ApplyControlState(control, readOnly, true);
}

// Refreshes the sheet counter and, when another goods item comes up, swaps the payment queries
// behind the two grids. It runs on every data change of the sheet, field edits included, so the
// queries are repeated only when the key changes.
void TfmDeposit::sheetChanged()
{
    TcdsTable *sheets = dm->ODoc_d;
    const int count = sheets->Active() ? sheets->RecordCount() : 0;
    m_count->setText(QStringLiteral("%1").arg(count));
    m_sheetNumber->setText(OtherDocText(sheets, "G32"));
    const int g32 = OtherDocText(sheets, "G311").toInt();
    // An empty sheet list gets the key -1, which keeps it apart from a sheet whose G311 reads as
    // 0.
    const int key = count ? g32 : -1;
    if (key == m_shownSheet && m_declPayments)
        return;
    m_shownSheet = key;
    // Assigning the new queries destroys the old ones, so both sources let go of them first.
    m_declSource->SetDataSet(nullptr);
    m_kdtSource->SetDataSet(nullptr);
    m_declPayments = DepPayments(false, g32);
    m_kdtPayments = DepPayments(true, g32);
    m_declSource->SetDataSet(m_declPayments.get());
    m_kdtSource->SetDataSet(m_kdtPayments.get());
    for (TZRNGrid *grid : {m_declGrid, m_kdtGrid}) {
        grid->ClearColumns();
        for (const auto &[field, title] :
             {std::pair{"G471", "Вид"}, {"G472", "Основа"}, {"G473", "Ставка"}, {"G474", "Сумма"}})
            grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 90);
    }
}

void TfmDeposit::PostDeferredUpdate()
{
    TMDIChildForm::PostDeferredUpdate();
    if (m_recalculated)
        return;
    // Set before the work starts, so the recalculation is tried once per window: a failure is
    // shown but not repeated at the next deferred update.
    m_recalculated = true;
    RunShowingErrors([this] { Recalculate(); });
}

void TfmDeposit::Recalculate()
{
    m_scroll->verticalScrollBar()->setValue(0);
    m_summing = true; // the payments are read once a sheet, not shown meanwhile
    // The guard resets the flag if the recalculation throws; otherwise the window would stop
    // following the current sheet.
    const auto shown = qScopeGuard([this] { m_summing = false; });
    RecalculateDeposit();
    m_summing = false;
    // The key -2 differs from the -1 of an empty list and from the goods items' numbers, so the
    // comparison in sheetChanged fails and the payments are read again even if the same sheet is
    // current.
    m_shownSheet = -2; // the payments of the first sheet shown again
    sheetChanged();
}

void TfmDeposit::DeleteClick()
{
    TcdsTable *doc = dm->ODoc;
    // The guard runs on every way out, so the window closes after a declined question as well as
    // after the deletion.
    const auto closing = qScopeGuard([this] { close(); });
    if (!AskYesNo(QStringLiteral("Вы действительно хотите удалить \"%1\"").arg(s_depositName)))
        return;
    // Unsaved edits are dropped, the sheet's before the document's, so that nothing is left
    // pending for the destructor to post.
    if (IsEditState(dm->ODoc_d->State()))
        dm->ODoc_d->Cancel();
    if (IsEditState(doc->State()))
        doc->Cancel();
    // dm->ODoc also holds documents of other types, such as the invoices read above, so the type
    // is checked before the current record is deleted.
    if (doc->Active() && !doc->IsEmpty() && OtherDocInt(doc, "Type") == DepositDocType)
        doc->Delete();
}

void TfmDeposit::PrintClick()
{
    // The report is given only the declaration's key, not the edited values, so pending edits are
    // posted before it is started.
    OtherDocPost(dm->ODoc_d);
    OtherDocPost(dm->ODoc);
    DeclWindowServices().PrintReport(QStringLiteral("{294CE039-A83B-44A8-A057-475F66B7E725}"), DepNd());
}

void InstallDepositWindow()
{
    RegisterWindowClass(QStringLiteral("TfmDeposit"), [](int) {
        ComPtr<TfmDeposit> window(new TfmDeposit(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    // The preparer finds or creates the deposit record, which the window's constructor expects to
    // be current in dm->ODoc.
    DepositPreparer() = [] { return FindOrCreateDeposit(); };
}
