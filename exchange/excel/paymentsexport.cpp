// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/paymentsexport.h"

#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "exchange/excel/excelexport.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>

#include <xlsxwriter.h>

#include <cmath>

namespace {

struct TPaymentsColumn
{
    const char *name;
    char type; // I integer, D date, F float, S text
    int size;
    const char *label; // null: the field's name
};

// The export table's fields in their order, with the header texts.
constexpr TPaymentsColumn PaymentsColumns[] = {
    {"NPP", 'I', 0, nullptr},
    {"NAME_ORG", 'S', 255, "Наименование отправителя (получателя)"},
    {"GD1", 'D', 0, "Дата выпуска"},
    {"G07_DATE", 'D', 0, "Дата регистрации ДТ"},
    {"G07", 'S', 23, "Номер ДТ"},
    {"G31_15", 'S', 50, "Артикул"},
    {"MODEL", 'S', 100, "Модель (авто)"},
    {"NAMEMRKCAR", 'S', 20, "Марка (авто)"},
    {"KODMRK", 'S', 3, "Код марки (авто)"},
    {"YEAR", 'S', 4, "Год выпуска (авто)"},
    {"OBEM", 'I', 0, "Объем двигателя (авто)"},
    {"VIN", 'S', 20, "VIN (авто)"},
    {"NKUZ", 'S', 40, "Номер кузова (авто)"},
    {"NDV", 'S', 40, "Номер двигателя (авто)"},
    {"NSH", 'S', 40, "Номер шасси (авто)"},
    {"KABINA", 'S', 40, "Номер кабины (авто)"},
    {"PRICE_AVT", 'F', 0, "Стоимость (авто)"},
    {"PRIM", 'F', 0, "Мощность двигателя (авто)"},
    {"PROBEG", 'F', 0, "Пробег (авто)"},
    {"G312", 'S', 255, "Наименование"},
    {"G31_11", 'S', 150, "Производитель"},
    {"G31_12", 'S', 150, "Торговая марка"},
    {"KOLVO", 'F', 0, "Кол-во"},
    {"NAME_EDI", 'S', 10, "Ед.изм."},
    {"CODE_EDI", 'S', 3, "Ед.изм. (код)"},
    {"PRICE", 'F', 0, "Цена (в валюте инвойса)"},
    {"G42", 'F', 0, "Стоимость (в валюте инвойса)"},
    {"G42_rub", 'F', 0, "Стоимость (руб)"},
    {"G315A", 'F', 0, "Кол-во в доп.ед."},
    {"G315", 'S', 3, "Доп.ед."},
    {"G45_add", 'F', 0, "Доп. расходы из гр. 45"},
    {"G45", 'F', 0, "Таможенная стоимость товара по ДТ, руб."},
    {"G33", 'S', 10, "Код ТНВЭД"},
    {"G473_2", 'S', 15, "Ставка пошлины"},
    {"G474_2", 'F', 0, "Пошлина на товар, руб"},
    {"G471_2", 'S', 4, "Код пошлины"},
    {"G473_7", 'S', 15, "Ставка акциза"},
    {"G474_7", 'F', 0, "Акциз на товар, руб"},
    {"G471_7", 'S', 4, "Код акциза"},
    {"G473_8", 'S', 15, "Ставка НДС"},
    {"G474_8", 'F', 0, "НДС на товар, руб"},
    {"G471_8", 'S', 4, "Код НДС"},
    {"G473_", 'S', 15, "Ставка там. оформл."},
    {"G474_", 'F', 0, "Там.оформл."},
    {"G471_", 'S', 4, "Код там. оформл."},
    {"G473_xx", 'S', 15, "Ставка"},
    {"G474_xx", 'F', 0, "сумма"},
    {"G471_xx", 'S', 4, "Код"},
    {"G47_all", 'F', 0, "Сумма платежей, руб."},
    {"G31_13", 'S', 50, "Страна происхождения"},
    {"G31_13_cust", 'S', 50, "Страна происхождения (тамож.)"},
    {"G34", 'S', 3, "Страна происхождения (код)"},
    {"G221", 'S', 3, "Код валюты ГТД"},
    {"G23", 'F', 0, "Курс валюты ГТД"},
    {"GB5_2", 'S', 2, "Способ платежа пошлины"},
    {"GB5_", 'S', 2, "Способ платежа там. оформл."},
    {"GB5_8", 'S', 2, "Способ платежа НДС"},
    {"GB5_7", 'S', 2, "Способ платежа акциза"},
    {"G32", 'I', 0, "№ товара в ГТД"},
    {"G38_ei", 'F', 0, "Вес нетто за 1, кг"},
    {"G38", 'F', 0, "Вес нетто сумм, кг"},
    {"G35_ei", 'F', 0, "Вес брутто за 1, кг"},
    {"G35", 'F', 0, "Вес брутто сумм, кг"},
    {"G442", 'S', 50, "номер договора"},
    {"G443", 'D', 0, "дата договора"},
    {"G442_inv", 'S', 50, "номер инвойса"},
    {"G15", 'S', 40, "Страна отправления"},
    {"G15_city", 'S', 40, "Город отправления"},
    {"G202", 'S', 15, "код условия поставки"},
    {"G2021", 'S', 40, "Населенный пункт поставки"},
    {"PP", 'S', 255, "Номер и Дата ПП"},
};

// The payment letters that have columns: duty, excise, VAT, the fee, one more.
bool PaymentsLetterHasColumns(const QString &letter)
{
    return letter == u"2" || letter == u"7" || letter == u"8" || letter.isEmpty() || letter == u"xx";
}

QString PaymentsText(TDataSet *ds, const char *name)
{
    const TField *f = ds->FindField(QLatin1String(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

double PaymentsNumber(TDataSet *ds, const char *name)
{
    const TField *f = ds->FindField(QLatin1String(name));
    return f && !f->IsNull() ? f->AsFloat() : 0;
}

// A value of the source written when it is set; texts cut to the column's size.
void PaymentsPut(TDataSet *row, const QString &name, const QVariant &value)
{
    TField *f = row->FindField(name);
    if (!f || !value.isValid() || value.isNull())
        return;
    if (f->DataType() == ftString) {
        const QString text = value.toString();
        if (text.isEmpty())
            return;
        f->SetAsString(f->Size() > 0 ? text.left(f->Size()) : text);
    } else if (f->DataType() == ftFloat || f->DataType() == ftInteger) {
        bool ok = false;
        const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                                   : value.toDouble(&ok);
        if (!ok)
            return; // a text that is no number stays empty
        if (f->DataType() == ftInteger)
            f->SetAsInteger(int(std::lround(number)));
        else
            f->SetAsFloat(number);
    } else {
        f->SetAsVariant(value);
    }
}

void PaymentsCopy(TDataSet *row, const char *target, TDataSet *source, const char *name)
{
    const TField *f = source->FindField(QLatin1String(name));
    if (f && !f->IsNull())
        PaymentsPut(row, QLatin1String(target), f->AsVariant());
}

// Rows of a detail table that belong to one goods item. A table that
// follows the goods cursor shows the item's rows after the cursor moved; one
// that does not is indexed once by goods number.
class TPaymentsDetail
{
public:
    TPaymentsDetail(TDataSet *table, const QString &nd) : m_table(table), m_nd(nd)
    {
        if (!m_table || !m_table->Active())
            m_table = nullptr;
        else if (!m_table->MasterSource()) {
            for (m_table->First(); !m_table->Eof(); m_table->Next())
                if (PaymentsText(m_table, "ND") == m_nd)
                    m_rows[int(PaymentsNumber(m_table, "G32"))].append(m_table->RecNo());
        }
    }
    template <typename F> void ForEach(int g32, F &&visit)
    {
        if (!m_table)
            return;
        if (m_table->MasterSource()) {
            for (m_table->First(); !m_table->Eof(); m_table->Next())
                if (PaymentsText(m_table, "ND") == m_nd && int(PaymentsNumber(m_table, "G32")) == g32)
                    if (!visit())
                        return;
            return;
        }
        for (const int recNo : m_rows.value(g32)) {
            m_table->SetRecNo(recNo);
            if (!visit())
                return;
        }
    }

private:
    TDataSet *m_table;
    QString m_nd;
    QHash<int, QList<int>> m_rows;
};

// Keeps a table's cursor and controls as they were. A master whose details
// must follow its moves keeps its controls on (`quiet` off).
class TPaymentsCursor
{
public:
    explicit TPaymentsCursor(TDataSet *table, bool quiet = true)
        : m_table(table && table->Active() ? table : nullptr), m_quiet(quiet)
    {
        if (!m_table)
            return;
        if (m_quiet)
            m_table->DisableControls();
        m_mark = m_table->GetBookmark();
    }
    ~TPaymentsCursor()
    {
        if (!m_table)
            return;
        try {
            if (m_mark != NullBookmark && m_table->BookmarkValid(m_mark))
                m_table->GotoBookmark(m_mark);
        } catch (...) {
            // the row went meanwhile: the cursor stays where the walk left it
        }
        if (m_quiet)
            m_table->EnableControls();
    }
    TPaymentsCursor(const TPaymentsCursor &) = delete;
    TPaymentsCursor &operator=(const TPaymentsCursor &) = delete;

private:
    TDataSet *m_table;
    bool m_quiet;
    TBookmark m_mark = NullBookmark;
};

// The per-unit weight: 6 decimals below 0.001, else 3.
double PaymentsUnitWeight(double weight, double count)
{
    const double value = weight / count;
    return RoundToDecimals(value, std::fabs(value) < 0.001 ? 6 : 3);
}

// One entry of the payment orders' list, quoted as a delimited text quotes it.
QString PaymentsQuoteEntry(const QString &entry)
{
    bool quote = false;
    for (const QChar c : entry)
        if (c.unicode() <= u' ' || c == u'"' || c == u';')
            quote = true;
    if (!quote)
        return entry;
    QString inner = entry;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// "NUMPDOK,DATPDOK" of the payment orders whose number and sum are set,
// without repeats, in table order, joined by ";".
QString PaymentsOrdersText(const QString &nd)
{
    TcdsTable *pp = dm->Decl_PP;
    if (!pp || !pp->Active())
        return QString();
    TPaymentsCursor keep(pp);
    QStringList entries;
    for (pp->First(); !pp->Eof(); pp->Next()) {
        if (PaymentsText(pp, "ND") != nd)
            continue;
        const QString number = PaymentsText(pp, "NUMPDOK");
        if (number.isEmpty() || PaymentsText(pp, "SUMPDOK").trimmed().isEmpty())
            continue;
        const QVariant date = pp->FieldByName(QStringLiteral("DATPDOK"))->AsVariant();
        const QString entry =
            number + u',' +
            (date.isNull() ? QString() : date.toDate().toString(QStringLiteral("dd.MM.yyyy")));
        if (!entries.contains(entry))
            entries.append(entry);
    }
    QStringList quoted;
    for (const QString &e : entries)
        quoted.append(PaymentsQuoteEntry(e));
    return quoted.join(u';');
}

// The rows of one goods item (the goods cursor on it).
void PaymentsAddItem(TDataSet *table, TPaymentsDetail &tovg, TPaymentsDetail &payments,
                     TPaymentsDetail &documents, TPaymentsDetail &cars)
{
    TDataSet *goods = dm->Doblist;
    const int g32 = int(PaymentsNumber(goods, "G32"));
    const QString country = PaymentsText(goods, "G34");
    const QString countryName =
        country.isEmpty() ? QString() : GetCountryField(country, QStringLiteral("KRNAIM"), {});
    const double g38 = PaymentsNumber(goods, "G38");
    const double g35 = PaymentsNumber(goods, "G35");

    // box 44: the contract and the invoice, the same on every row
    QString contract, invoice;
    QVariant contractDate;
    documents.ForEach(g32, [&] {
        TDataSet *d = dm->Decl_G44;
        const QString kind = PaymentsText(d, "G441");
        if (kind == u"03031" && contract.isEmpty()) {
            contract = PaymentsText(d, "G442");
            if (!d->FieldByName(QStringLiteral("G443"))->IsNull())
                contractDate = d->FieldByName(QStringLiteral("G443"))->AsVariant();
        } else if (kind == u"04021" && invoice.isEmpty()) {
            invoice = PaymentsText(d, "G442");
        }
        return contract.isEmpty() || invoice.isEmpty();
    });
    // the first car of the item, the same on every row
    QVariantMap car;
    cars.ForEach(g32, [&] {
        TDataSet *c = dm->Decl_avt;
        const std::pair<const char *, const char *> map[] = {
            {"MODEL", "MODEL"},     {"NAMEMRKCAR", "NAMEMRKCAR"},
            {"KODMRK", "KODMRK"},   {"YEAR", "YEAR"},
            {"OBEM", "OBEM"},       {"VIN", "ID"},
            {"NKUZ", "NKUZ"},       {"NDV", "NDV"},
            {"NSH", "NSH"},         {"KABINA", "KABINA"},
            {"PRICE_AVT", "PRICE"}, {"PRIM", "PRIM"},
            {"PROBEG", "PROBEG"},
        };
        for (const auto &[target, source] : map)
            if (const TField *f = c->FindField(QLatin1String(source)); f && !f->IsNull())
                car.insert(QLatin1String(target), f->AsVariant());
        return false;
    });

    bool first = true;
    const auto addRow = [&](TDataSet *description) {
        table->Append();
        PaymentsPut(table, QStringLiteral("G32"), g32);
        PaymentsCopy(table, "G33", goods, "G33");
        PaymentsCopy(table, "G312", goods, "G312C");
        PaymentsPut(table, QStringLiteral("G34"), country);
        PaymentsPut(table, QStringLiteral("G31_13"), countryName);
        PaymentsPut(table, QStringLiteral("G31_13_cust"), countryName);
        if (first) {
            for (const char *name : {"G42", "G315", "G315A", "G45", "G38", "G35"})
                PaymentsCopy(table, name, goods, name);
            // the item's payments stand beside its values, once per item
            double all = 0;
            bool any = false;
            payments.ForEach(g32, [&] {
                TDataSet *p = dm->decl_G47;
                const QString letter = PaymentsText(p, "LETTER").trimmed();
                if (!PaymentsLetterHasColumns(letter))
                    return true;
                QVariant rate = PaymentsText(p, "G473");
                if (letter == u"2" && PaymentsText(p, "G4731") == u"%")
                    rate = QString::number(PaymentsNumber(p, "G473_ARM") / 100, 'g', 15);
                PaymentsPut(table, QStringLiteral("G473_") + letter, rate);
                if (const TField *amount = p->FindField(QStringLiteral("G474")); amount && !amount->IsNull())
                    PaymentsPut(table, QStringLiteral("G474_") + letter, amount->AsVariant());
                PaymentsPut(table, QStringLiteral("G471_") + letter, PaymentsText(p, "G471"));
                all += PaymentsNumber(p, "G474");
                any = true;
                return true;
            });
            if (any)
                PaymentsPut(table, QStringLiteral("G47_all"), RoundToDecimals(all, 2));
        }
        PaymentsPut(table, QStringLiteral("G442"), contract);
        PaymentsPut(table, QStringLiteral("G443"), contractDate);
        PaymentsPut(table, QStringLiteral("G442_inv"), invoice);
        for (auto it = car.cbegin(); it != car.cend(); ++it)
            PaymentsPut(table, it.key(), it.value());
        if (description) {
            PaymentsCopy(table, "G31_15", description, "G31_15");
            PaymentsCopy(table, "G31_11", description, "G31_11");
            PaymentsCopy(table, "G31_12", description, "G31_12");
            const double count = PaymentsNumber(description, "KOLVO");
            if (count > 0) {
                PaymentsPut(table, QStringLiteral("KOLVO"), count);
                PaymentsCopy(table, "NAME_EDI", description, "NAME_EDI");
                PaymentsCopy(table, "CODE_EDI", description, "CODE_EDI");
                if (first && g38 != 0)
                    PaymentsPut(table, QStringLiteral("G38_ei"), PaymentsUnitWeight(g38, count));
                if (first && g35 != 0)
                    PaymentsPut(table, QStringLiteral("G35_ei"), PaymentsUnitWeight(g35, count));
            }
        }
        table->Post();
        first = false;
    };
    tovg.ForEach(g32, [&] {
        addRow(dm->TOVG);
        return true;
    });
    if (first)
        addRow(nullptr); // an item without goods descriptions gets one row
}

// The declaration's values, the fee spread and the totals of the rows.
void PaymentsFinish(TDataSet *table, double totalCustomsValue)
{
    TDataSet *decl = dm->Decl;
    const QString nd = PaymentsText(decl, "ND");
    const QString g07 = PaymentsText(decl, "G07");
    QVariantMap values;
    if (TcdsTable *reg = dm->decl_reg; reg && reg->Active() && !reg->IsEmpty()) {
        if (const TField *f = reg->FindField(QStringLiteral("G07_DATE")); f && !f->IsNull())
            values.insert(QStringLiteral("GD1"), f->AsVariant());
        values.insert(QStringLiteral("G15_city"), PaymentsText(reg, "G023CITY"));
    }
    values.insert(QStringLiteral("G07"), g07);
    const QDate registered = DocNumberDate(g07);
    if (registered.isValid())
        values.insert(QStringLiteral("G07_DATE"), registered);
    for (const char *name : {"G221", "G23", "G15", "G202", "G2021"})
        if (const TField *f = decl->FindField(QLatin1String(name)); f && !f->IsNull())
            values.insert(QLatin1String(name), f->AsVariant());
    values.insert(QStringLiteral("NAME_ORG"), PaymentsText(decl, DeclTypeHasCond(1) ? "G022" : "G082"));
    if (TcdsTable *gb = dm->decl_GB; gb && gb->Active()) {
        TPaymentsCursor keep(gb);
        for (gb->First(); !gb->Eof(); gb->Next())
            if (PaymentsText(gb, "ND") == nd)
                values.insert(QStringLiteral("GB5_") + PaymentsText(gb, "LETTER").trimmed(),
                              PaymentsText(gb, "GB5"));
    }
    values.insert(QStringLiteral("PP"), PaymentsOrdersText(nd));

    table->First();
    const bool hasFee = !table->FieldByName(QStringLiteral("G474_"))->IsNull();
    const double fee = PaymentsNumber(table, "G474_");
    const QString feeRate = PaymentsText(table, "G473_");
    const QString feeCode = PaymentsText(table, "G471_");
    const int decimals = dm->GetAmountDecimals();
    const double rate = PaymentsNumber(decl, "G23");
    const char *totalNames[] = {"G42", "G42_rub", "G45_add", "G45", "G474_", "G474_2", "G474_7", "G474_8"};
    double totals[std::size(totalNames)] = {};
    const int rows = table->RecordCount();
    double feeLeft = fee;
    int position = 0;
    for (table->First(); !table->Eof(); table->Next()) {
        ++position;
        table->Edit();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            PaymentsPut(table, it.key(), it.value());
        table->FieldByName(QStringLiteral("NPP"))->SetAsInteger(position);
        if (hasFee && totalCustomsValue > 0) {
            double share = position == rows
                               ? RoundToDecimals(feeLeft, 2)
                               : RoundToDecimals(fee * PaymentsNumber(table, "G45") / totalCustomsValue, 2);
            feeLeft -= share;
            table->FieldByName(QStringLiteral("G474_"))->SetAsFloat(share);
        }
        PaymentsPut(table, QStringLiteral("G473_"), feeRate);
        PaymentsPut(table, QStringLiteral("G471_"), feeCode);
        const double g42 = PaymentsNumber(table, "G42");
        const double count = PaymentsNumber(table, "KOLVO");
        if (g42 > 0 && count > 0) {
            table->FieldByName(QStringLiteral("PRICE"))->SetAsFloat(RoundToDecimals(g42 / count, decimals));
            table->FieldByName(QStringLiteral("G42_rub"))->SetAsFloat(RoundToDecimals(g42 * rate, decimals));
            const double g45 = PaymentsNumber(table, "G45");
            if (g45 > 0)
                table->FieldByName(QStringLiteral("G45_add"))
                    ->SetAsFloat(RoundToDecimals(g45 - PaymentsNumber(table, "G42_rub"), 2));
        }
        table->Post();
        for (std::size_t i = 0; i < std::size(totalNames); ++i)
            totals[i] = RoundToDecimals(totals[i] + PaymentsNumber(table, totalNames[i]), 2);
    }
    table->Append();
    for (std::size_t i = 0; i < std::size(totalNames); ++i)
        if (totals[i] != 0)
            table->FieldByName(QLatin1String(totalNames[i]))->SetAsFloat(totals[i]);
    table->Post();
}

} // namespace

std::unique_ptr<TcdsTable> CreatePaymentsTable()
{
    auto table = std::make_unique<TcdsTable>();
    for (const TPaymentsColumn &c : PaymentsColumns) {
        const TFieldType type = c.type == 'I'   ? ftInteger
                                : c.type == 'D' ? ftDate
                                : c.type == 'F' ? ftFloat
                                                : ftString;
        table->FieldDefs().Add(QLatin1String(c.name), type, c.type == 'S' ? c.size : 0);
    }
    table->SetCachedUpdates(true);
    table->CreateDataSet();
    table->SetLogChanges(false);
    for (const TPaymentsColumn &c : PaymentsColumns)
        if (c.label)
            table->FieldByName(QLatin1String(c.name))->SetDisplayLabel(QString::fromUtf8(c.label));
    return table;
}

bool FillPaymentsTable(TcdsTable *table)
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty() || !dm->Doblist->Active())
        return false;
    const QString nd = PaymentsText(dm->Decl, "ND");
    TPaymentsCursor goodsCursor(dm->Doblist, false);
    TPaymentsCursor tovgCursor(dm->TOVG);
    TPaymentsCursor paymentsCursor(dm->decl_G47);
    TPaymentsCursor documentsCursor(dm->Decl_G44);
    TPaymentsCursor carsCursor(dm->Decl_avt);
    TPaymentsDetail tovg(dm->TOVG, nd), payments(dm->decl_G47, nd), documents(dm->Decl_G44, nd),
        cars(dm->Decl_avt, nd);
    double totalCustomsValue = 0;
    TDataSet *goods = dm->Doblist;
    for (goods->First(); !goods->Eof(); goods->Next()) {
        if (PaymentsText(goods, "ND") != nd)
            continue;
        PaymentsAddItem(table, tovg, payments, documents, cars);
        totalCustomsValue = RoundToDecimals(totalCustomsValue + PaymentsNumber(goods, "G45"), 2);
    }
    if (table->IsEmpty())
        return false;
    PaymentsFinish(table, totalCustomsValue);
    return true;
}

bool ExportDataSetToXls(TDataSet *dataSet, QString &fileName)
{
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return false;
    if (fileName.isEmpty()) {
        TFileDialogRequest request;
        request.kind = TFileDialogKind::Save;
        request.filter = QStringLiteral("Файлы Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*");
        request.nameFilters = FileFilterToNameFilters(request.filter);
        request.defaultExtension = QStringLiteral("xlsx");
        if (!RunFileDialog(request) || request.selected.isEmpty())
            return false;
        fileName = request.selected.first();
        if (QFileInfo(fileName).suffix().isEmpty())
            fileName += QStringLiteral(".xlsx");
        if (QFileInfo::exists(fileName) &&
            !AskYesNoFmt(QStringLiteral("Внимание! Файл %s уже существует. Перезаписать"), {fileName}))
            return false;
    }
    struct TSheetColumn
    {
        TField *field;
        QByteArray title;
    };
    QList<TSheetColumn> columns;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields(i);
        if (!f->Visible())
            continue;
        QString title = f->DisplayLabel();
        title.replace(u'.', u' ');
        if (title.isEmpty() || title.count(u'!') == title.size())
            continue;
        columns.append({f, title.toUtf8()});
    }
    // the file replaces the old one only when written whole
    WriteXlsxWorkbook(fileName, [&](lxw_workbook *book) -> int {
        lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
        lxw_format *dateFormat = workbook_add_format(book);
        format_set_num_format(dateFormat, "dd.mm.yyyy");
        lxw_error error = LXW_NO_ERROR;
        const auto check = [&error](lxw_error e) {
            if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
                error = e;
        };
        for (int c = 0; c < columns.size(); ++c) {
            const TFieldType type = columns[c].field->DataType();
            if (type == ftString || type == ftMemo || type == ftWideString)
                check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 35, nullptr));
            check(worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].title.constData(), nullptr));
        }
        TPaymentsCursor keep(dataSet);
        lxw_row_t row = 0;
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
            ++row;
            for (int c = 0; c < columns.size(); ++c) {
                TField *f = columns[c].field;
                const lxw_col_t col = lxw_col_t(c);
                if (f->IsNull())
                    continue; // an empty text: a cell left blank
                switch (f->DataType()) {
                case ftInteger:
                case ftSmallint:
                case ftFloat:
                case ftCurrency:
                    check(worksheet_write_number(sheet, row, col, f->AsFloat(), nullptr));
                    break;
                case ftDate:
                case ftDateTime:
                    check(worksheet_write_number(sheet, row, col, f->AsFloat(), dateFormat));
                    break;
                default:
                    check(
                        worksheet_write_string(sheet, row, col, f->AsString().toUtf8().constData(), nullptr));
                    break;
                }
            }
        }
        return error;
    });
    ShowInfoMsg(QStringLiteral("Операция завершена."));
    return true;
}

bool ExportGoodsPaymentsToExcel()
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return false;
    if (TdmList *list = ExistingListData(); list && list->List() && !list->LocateDecl(dm->Decl))
        return false;
    std::unique_ptr<TcdsTable> table = CreatePaymentsTable();
    if (!FillPaymentsTable(table.get()))
        return false;
    QString fileName;
    return ExportDataSetToXls(table.get(), fileName);
}

void InstallPaymentsExcelExport()
{
    DeclListServices().ExportPaymentsToExcel = [] { ExportGoodsPaymentsToExcel(); };
}
