// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/paymentsexport.h"

#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/xlsxwriterapi.h"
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

#include <cmath>

namespace {

// Turns the goods of the current declaration into a flat table, one row per goods description with
// its payments, and writes that table to an .xlsx file. The goods are walked twice: first to sum
// their customs value, then to append rows, because each row's share of the fee needs that sum.
// The builder reads detail tables through their own cursors, so a field read means the row that
// the detail walk has just placed. Cursor keepers made before the walks put those shared tables
// back afterwards. The sheet writer knows nothing of payments and takes its columns from the
// fields' labels and types.
struct TPaymentsColumn
{
    // Some names are also assembled at run time from a prefix and a payment letter, such as G473_
    // and 2, so renaming a column here can silently empty it.
    const char *name;
    char type; // I integer, D date, F float, S text
    // Counts characters and matters for S columns alone; PaymentsPut cuts longer texts to it.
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
    // The letter is appended to G473_, G474_ and G471_, so "2" leads to G473_2 and the empty
    // letter to G473_ itself, the fee's column. A letter added here needs its three columns in
    // PaymentsColumns.
    return letter == u"2" || letter == u"7" || letter == u"8" || letter.isEmpty() || letter == u"xx";
}

// A missing field and a null one both give an empty text, so callers cannot tell them apart. The
// field is looked up on each call; the longer walks use TPaymentsFields instead.
QString PaymentsText(TDataSet *ds, const char *name)
{
    const TField *f = ds->FindField(QLatin1String(name));
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Zero stands for a missing field, a null and a stored zero alike.
double PaymentsNumber(TDataSet *ds, const char *name)
{
    const TField *f = ds->FindField(QLatin1String(name));
    return f && !f->IsNull() ? f->AsFloat() : 0;
}

// Rounds half away from zero to `decimals` places (amounts of money and weights).
double PaymentsRound(double x, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // the nudge keeps 0.125 stored as 0.12499999... rounding as written
    const double scaled = x * scale;
    // For 1.005 and two places the product is 100.49999999999999, which would round to 100; with
    // the nudge it passes 100.5 and the result is 1.01. The nudge takes the sign of the value, so
    // -1.005 gives -1.01.
    return std::round(scaled + (scaled >= 0 ? 1e-9 : -1e-9)) / scale;
}

// A value written into an export field when it is set; texts cut to the
// field's size, texts that are no number left out of number fields.
void PaymentsPut(TField *f, const QVariant &value)
{
    // The field may be null: names built from a payment letter need not exist in the export table,
    // and their values are dropped here. An unset value leaves the field as it was instead of
    // clearing it.
    if (!f || !value.isValid() || value.isNull())
        return;
    switch (f->DataType()) {
    case ftString: {
        // An empty text is not stored, so the field stays null and its cell is left blank in the
        // sheet.
        const QString text = value.toString();
        if (!text.isEmpty())
            f->SetAsString(f->Size() > 0 && text.size() > f->Size() ? text.left(f->Size()) : text);
        break;
    }
    case ftFloat:
    case ftInteger: {
        // Texts are read by the C locale's rules: "12.5" is a number, while "12,5" is not and
        // leaves the field untouched.
        bool ok = false;
        const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                                   : value.toDouble(&ok);
        if (!ok)
            return;
        // Integer fields take the nearest whole number, halves going away from zero: 2.5 becomes
        // 3.
        if (f->DataType() == ftInteger)
            f->SetAsInteger(int(std::lround(number)));
        else
            f->SetAsFloat(number);
        break;
    }
    // Date fields come this way, their value passed on unchanged.
    default:
        f->SetAsVariant(value);
        break;
    }
}

// The fields of a table by name, each looked up once.
class TPaymentsFields
{
public:
    explicit TPaymentsFields(TDataSet *table) : m_table(table) {}
    // A name that the table lacks is remembered as null too, so callers must test the result. The
    // kept pointers hold only while the table keeps its field objects: do not close or rebuild it
    // during the life of this object.
    TField *operator()(const QString &name)
    {
        auto it = m_fields.constFind(name);
        if (it == m_fields.cend())
            it = m_fields.insert(name, m_table ? m_table->FindField(name) : nullptr);
        return *it;
    }
    TField *operator()(const char *name) { return (*this)(QString::fromLatin1(name)); }
    // Only the field pointer is remembered, never its value, so the text is that of the row the
    // table's cursor is on now.
    QString Text(const char *name)
    {
        const TField *f = (*this)(name);
        return f && !f->IsNull() ? f->AsString() : QString();
    }
    double Number(const char *name)
    {
        const TField *f = (*this)(name);
        return f && !f->IsNull() ? f->AsFloat() : 0;
    }
    // A missing or null field gives an invalid QVariant, which PaymentsPut skips.
    QVariant Value(const char *name)
    {
        const TField *f = (*this)(name);
        return f && !f->IsNull() ? f->AsVariant() : QVariant();
    }
    TDataSet *Table() const { return m_table; }

private:
    TDataSet *m_table;
    QHash<QString, TField *> m_fields;
};

// Rows of a detail table that belong to one goods item. A table that
// follows the goods cursor shows the item's rows after the cursor moved; one
// that does not is indexed once by goods number.
class TPaymentsDetail
{
public:
    // Leaves the cursor of an unlinked table at its end, so a TPaymentsCursor for the table has to
    // exist before this object is made. A null or closed table is treated as one without rows.
    TPaymentsDetail(TDataSet *table, const QString &nd) : m_table(table), m_nd(nd)
    {
        if (!m_table || !m_table->Active())
            m_table = nullptr;
        else if (!m_table->MasterSource()) {
            // Record numbers are grouped by goods number: if records 4 and 9 belong to item 2,
            // m_rows[2] is {4, 9}. They stay right only while the table's order, filter and rows
            // do not change.
            for (m_table->First(); !m_table->Eof(); m_table->Next())
                if (PaymentsText(m_table, "ND") == m_nd)
                    m_rows[int(PaymentsNumber(m_table, "G32"))].append(m_table->RecNo());
        }
    }
    // Places the table's cursor on each matching row in table order and calls `visit`, which reads
    // the row through its own field objects. `visit` returns true to go on and false to stop.
    template <typename F> void ForEach(int g32, F &&visit)
    {
        if (!m_table)
            return;
        if (m_table->MasterSource()) {
            // The declaration and the goods number are compared even though the table is linked,
            // so rows of another item are passed over if the link lets them through.
            for (m_table->First(); !m_table->Eof(); m_table->Next())
                if (PaymentsText(m_table, "ND") == m_nd && int(PaymentsNumber(m_table, "G32")) == g32)
                    if (!visit())
                        return;
            return;
        }
        // An item without rows gets an empty list here, and nothing is added to the index.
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
    // A null or closed table turns the whole object into a no-op, so optional tables need no check
    // by the caller.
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
        // An exception must not leave a destructor, and EnableControls below has to run in any
        // case to balance the constructor's DisableControls.
        try {
            if (m_mark != NullBookmark && m_table->BookmarkValid(m_mark))
                m_table->GotoBookmark(m_mark);
        } catch (...) {
            // the row went meanwhile: the cursor stays where the walk left it
        }
        // Controls come back after the cursor has returned, so they do not follow the jump from
        // the end of the walk.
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
    // The count must be above zero; addRow checks that before calling. A weight of 0.5 for 1200
    // pieces is 0.000416..., kept as 0.000417, where three decimals would leave 0. A weight of
    // 12.5 for 3 pieces gives 4.167.
    const double value = weight / count;
    return PaymentsRound(value, std::fabs(value) < 0.001 ? 6 : 3);
}

// One entry of the payment orders' list, quoted as a delimited text quotes it.
QString PaymentsQuoteEntry(const QString &entry)
{
    bool quote = false;
    // Spaces, control characters, quotes and the list's own separator call for quoting. The comma
    // inside an entry does not: 15 followed by a comma and a date stays bare, while AB"1 becomes
    // "AB""1".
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
        // The sum is tested as text for being present, not for its amount, so an order with a sum
        // of 0 is still listed.
        if (number.isEmpty() || PaymentsText(pp, "SUMPDOK").trimmed().isEmpty())
            continue;
        const QVariant date = pp->FieldByName(QStringLiteral("DATPDOK"))->AsVariant();
        // An order without a date keeps its comma, as in "15,".
        const QString entry =
            number + u',' +
            (date.isNull() ? QString() : date.toDate().toString(QStringLiteral("dd.MM.yyyy")));
        if (!entries.contains(entry))
            entries.append(entry);
    }
    QStringList quoted;
    // Quoting comes after the search for repeats, which compares the plain entries.
    for (const QString &e : entries)
        quoted.append(PaymentsQuoteEntry(e));
    return quoted.join(u';');
}

// Builds the export table's rows in one pass over the goods items: the
// declaration's values, the fee share of each row by its customs value (the
// last row getting what remains) and the running totals; then the totals row.
class TPaymentsBuilder
{
public:
    // Collects what is the same on all goods rows, pairing each value with its target field, so
    // that addRow can replay the list without reading the declaration again. The declaration's
    // cursor must already be on the wanted record.
    TPaymentsBuilder(TDataSet *table, const QString &nd, double totalCustomsValue)
        : m_table(table), m_row(table), m_goods(dm->Doblist), m_tovg(dm->TOVG), m_payments(dm->decl_G47),
          m_documents(dm->Decl_G44), m_cars(dm->Decl_avt), m_total(totalCustomsValue),
          m_decimals(dm->GetAmountDecimals())
    {
        TPaymentsFields decl(dm->Decl);
        m_rate = decl.Number("G23");
        const QString g07 = decl.Text("G07");
        // Unset values never enter the list. Empty texts may, and PaymentsPut drops them later.
        const auto value = [this](const char *name, const QVariant &v) {
            if (v.isValid() && !v.isNull())
                m_declValues.append({m_row(name), v});
        };
        if (TcdsTable *reg = dm->decl_reg; reg && reg->Active() && !reg->IsEmpty()) {
            TPaymentsFields r(reg);
            // The names cross over here: the registration table's G07_DATE fills GD1, while the
            // export's own G07_DATE is taken from the declaration number below.
            value("GD1", r.Value("G07_DATE"));
            value("G15_city", r.Text("G023CITY"));
        }
        value("G07", g07);
        // The date is worked out from the number's text; when that yields no valid date the column
        // stays blank.
        if (const QDate registered = DocNumberDate(g07); registered.isValid())
            value("G07_DATE", registered);
        for (const char *name : {"G221", "G23", "G15", "G202", "G2021"})
            value(name, decl.Value(name));
        value("NAME_ORG", decl.Text(DeclTypeHasCond(1) ? "G022" : "G082"));
        if (TcdsTable *gb = dm->decl_GB; gb && gb->Active()) {
            TPaymentsCursor keep(gb);
            TPaymentsFields g(gb);
            // The letter completes the column's name, so "8" fills GB5_8 and an empty letter fills
            // GB5_. A letter without a column is stored with a null field, which PaymentsPut
            // ignores. If a letter repeats, the later non-empty value wins, because the list is
            // replayed in order.
            for (gb->First(); !gb->Eof(); gb->Next())
                if (g.Text("ND") == nd)
                    m_declValues.append(
                        {m_row(QStringLiteral("GB5_") + g.Text("LETTER").trimmed()), g.Text("GB5")});
        }
        value("PP", PaymentsOrdersText(nd));
    }

    // The rows of the goods item under the goods cursor.
    void AddItem(TPaymentsDetail &tovg, TPaymentsDetail &payments, TPaymentsDetail &documents,
                 TPaymentsDetail &cars)
    {
        const int g32 = int(m_goods.Number("G32"));
        const QString country = m_goods.Text("G34");
        // Country names are kept by code for the life of the builder, so items from the same
        // country share one lookup. An empty code is not looked up at all.
        auto name = m_countryNames.constFind(country);
        if (name == m_countryNames.cend())
            name = m_countryNames.insert(
                country,
                country.isEmpty() ? QString() : GetCountryField(country, QStringLiteral("KRNAIM"), {}));
        const QString countryName = *name;
        const double g38 = m_goods.Number("G38");
        const double g35 = m_goods.Number("G35");

        // box 44: the contract and the invoice, the same on every row
        QString contract, invoice;
        QVariant contractDate;
        // The first non-empty number of each kind is taken, and the walk stops once both are
        // found. A contract row without a number does not end the search for one.
        documents.ForEach(g32, [&] {
            const QString kind = m_documents.Text("G441");
            if (kind == u"03031" && contract.isEmpty()) {
                contract = m_documents.Text("G442");
                contractDate = m_documents.Value("G443");
            } else if (kind == u"04021" && invoice.isEmpty()) {
                invoice = m_documents.Text("G442");
            }
            return contract.isEmpty() || invoice.isEmpty();
        });
        // the first car of the item, the same on every row
        QList<std::pair<TField *, QVariant>> car;
        // The values are copied now, with their target fields, because addRow writes them later
        // and possibly several times. Returning false ends the walk after one car.
        cars.ForEach(g32, [&] {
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
                car.append({m_row(target), m_cars.Value(source)});
            return false;
        });

        // Amounts and weights known for the item as a whole go on its first row alone. Repeating
        // them on the rows of further descriptions would count them several times in the totals.
        bool first = true;
        // With `description` set, the goods description cursor must be on the row to export. The
        // order inside matters: AddPayments places the fee, Spread then reads or replaces it, and
        // the totals are taken last from the finished row.
        const auto addRow = [&](bool description) {
            m_table->Append();
            ++m_position;
            PaymentsPut(m_row("NPP"), m_position);
            PaymentsPut(m_row("G32"), g32);
            PaymentsPut(m_row("G33"), m_goods.Value("G33"));
            PaymentsPut(m_row("G312"), m_goods.Value("G312C"));
            PaymentsPut(m_row("G34"), country);
            PaymentsPut(m_row("G31_13"), countryName);
            PaymentsPut(m_row("G31_13_cust"), countryName);
            for (const auto &[field, v] : m_declValues)
                PaymentsPut(field, v);
            if (first) {
                for (const char *n : {"G42", "G315", "G315A", "G45", "G38", "G35"})
                    PaymentsPut(m_row(n), m_goods.Value(n));
                AddPayments(g32, payments);
            }
            PaymentsPut(m_row("G442"), contract);
            PaymentsPut(m_row("G443"), contractDate);
            PaymentsPut(m_row("G442_inv"), invoice);
            for (const auto &[field, v] : car)
                PaymentsPut(field, v);
            // Stays 0 for an item without descriptions, which keeps the price, the rouble value
            // and the unit weights blank.
            double count = 0;
            if (description) {
                for (const char *n : {"G31_15", "G31_11", "G31_12"})
                    PaymentsPut(m_row(n), m_tovg.Value(n));
                count = m_tovg.Number("KOLVO");
                if (count > 0) {
                    PaymentsPut(m_row("KOLVO"), count);
                    PaymentsPut(m_row("NAME_EDI"), m_tovg.Value("NAME_EDI"));
                    PaymentsPut(m_row("CODE_EDI"), m_tovg.Value("CODE_EDI"));
                    if (first && g38 != 0)
                        PaymentsPut(m_row("G38_ei"), PaymentsUnitWeight(g38, count));
                    if (first && g35 != 0)
                        PaymentsPut(m_row("G35_ei"), PaymentsUnitWeight(g35, count));
                }
            }
            Spread(first, count);
            m_table->Post();
            // The sums are read back from the posted row, so they add up the figures as shown, the
            // fee's rounded shares included. Rounding at each step keeps binary remainders from
            // piling up over many rows.
            for (std::size_t i = 0; i < std::size(TotalNames); ++i)
                if (const TField *f = m_row(TotalNames[i]); f && !f->IsNull())
                    m_totals[i] = PaymentsRound(m_totals[i] + f->AsFloat(), 2);
            first = false;
        };
        tovg.ForEach(g32, [&] {
            addRow(true);
            return true;
        });
        if (first)
            addRow(false); // an item without goods descriptions gets one row
    }

    // The last row takes what remains of the fee; then the row of the totals.
    void Finish()
    {
        // Without goods rows there is neither a row to correct nor a totals row to add.
        if (m_position == 0)
            return;
        if (m_hasFee && m_total > 0) {
            m_table->Last();
            TField *fee = m_row("G474_");
            const double share = fee->AsFloat();
            // Three items of equal customs value and a fee of 100 get 33.33 each, leaving 0.01, so
            // the last row becomes 33.34. If the last row is a further description of its item,
            // its share was 0 and it receives just the remainder.
            const double last = PaymentsRound(share + m_feeLeft, 2);
            if (last != share) {
                m_table->Edit();
                fee->SetAsFloat(last);
                m_table->Post();
                // Swaps the old share for the new one in the running total: 99.99 - 33.33 + 33.34
                // gives the whole fee of 100 again.
                m_totals[FeeTotal] = PaymentsRound(m_totals[FeeTotal] - share + last, 2);
            }
        }
        // The totals row has no NPP, and a total of zero is left blank.
        m_table->Append();
        for (std::size_t i = 0; i < std::size(TotalNames); ++i)
            if (m_totals[i] != 0)
                m_row(TotalNames[i])->SetAsFloat(m_totals[i]);
        m_table->Post();
    }

private:
    static constexpr const char *TotalNames[] = {"G42",   "G42_rub", "G45_add", "G45",
                                                 "G474_", "G474_2",  "G474_7",  "G474_8"};
    // The position of G474_ in TotalNames, counted from 0; reordering that list means changing
    // this as well.
    static constexpr std::size_t FeeTotal = 4;

    // The item's payments stand beside its values, on its first row.
    void AddPayments(int g32, TPaymentsDetail &payments)
    {
        double all = 0;
        // Tells an item without payments, whose sum stays blank, from one whose payments add up to
        // 0.
        bool any = false;
        payments.ForEach(g32, [&] {
            const QString letter = m_payments.Text("LETTER").trimmed();
            if (!PaymentsLetterHasColumns(letter))
                return true;
            QVariant rate = m_payments.Text("G473");
            // A percentage duty is written as a fraction: 7.5 becomes "0.075". Fifteen significant
            // digits keep the binary tail of the division out of the text.
            if (letter == u"2" && m_payments.Text("G4731") == u"%")
                rate = QString::number(m_payments.Number("G473_ARM") / 100, 'g', 15);
            PaymentsPut(m_row(QStringLiteral("G473_") + letter), rate);
            PaymentsPut(m_row(QStringLiteral("G474_") + letter), m_payments.Value("G474"));
            PaymentsPut(m_row(QStringLiteral("G471_") + letter), m_payments.Text("G471"));
            // Sums the amounts as the payments table holds them, before Spread puts a share in
            // place of the fee in G474_.
            all += m_payments.Number("G474");
            any = true;
            return true;
        });
        if (any)
            PaymentsPut(m_row("G47_all"), PaymentsRound(all, 2));
    }

    // The row's share of the fee, the fee's rate and code, the price and the values in roubles.
    void Spread(bool firstOfItem, double count)
    {
        TField *fee = m_row("G474_");
        // Works because addRow has just run AddPayments for this row, so the export fields hold
        // the fee, its rate and its code. They are saved now, since G474_ is overwritten below and
        // later rows repeat the rate and code.
        if (m_position == 1) {
            // the fee is the first row's
            m_hasFee = !fee->IsNull();
            m_fee = fee->IsNull() ? 0 : fee->AsFloat();
            m_feeLeft = m_fee;
            m_feeRate = m_row("G473_")->AsString();
            m_feeCode = m_row("G471_")->AsString();
        } else {
            PaymentsPut(m_row("G473_"), m_feeRate);
            PaymentsPut(m_row("G471_"), m_feeCode);
        }
        // Further rows of an item count as 0, so their fee share is 0 and the item's customs value
        // is used once.
        const double g45 = firstOfItem ? m_goods.Number("G45") : 0;
        // A customs value total of 0 would mean dividing by zero; the fee then stays undivided,
        // and Finish skips its correction by the same test.
        if (m_hasFee && m_total > 0) {
            // A fee of 1500 and an item worth 20000 out of 50000 give a share of 600.
            const double share = PaymentsRound(m_fee * g45 / m_total, 2);
            m_feeLeft -= share;
            fee->SetAsFloat(share);
        }
        const double g42 = firstOfItem ? m_goods.Number("G42") : 0;
        // Needs both an invoice value and a count, so these columns can be filled on an item's
        // first row only.
        if (g42 > 0 && count > 0) {
            m_row("PRICE")->SetAsFloat(PaymentsRound(g42 / count, m_decimals));
            // With a value of 100 and a rate of 90.5 this is 9050; a customs value of 9500 then
            // leaves 450 for G45_add. That difference is negative when the customs value is the
            // smaller one.
            const double rub = PaymentsRound(g42 * m_rate, m_decimals);
            m_row("G42_rub")->SetAsFloat(rub);
            if (g45 > 0)
                m_row("G45_add")->SetAsFloat(PaymentsRound(g45 - rub, 2));
        }
    }

    TDataSet *m_table;
    TPaymentsFields m_row, m_goods, m_tovg, m_payments, m_documents, m_cars;
    // Filled by the constructor and replayed on each goods row; the totals row does not get these
    // values.
    QList<std::pair<TField *, QVariant>> m_declValues;
    QHash<QString, QString> m_countryNames;
    double m_total;
    int m_decimals;
    double m_rate = 0;
    // The number of goods rows so far: it supplies NPP, marks the row that brings the fee and
    // tells Finish whether there is anything to total.
    int m_position = 0;
    bool m_hasFee = false;
    // m_fee stays whole as the base of each share, while m_feeLeft shrinks by the rounded shares
    // down to what rounding left over.
    double m_fee = 0, m_feeLeft = 0;
    QString m_feeRate, m_feeCode;
    double m_totals[std::size(TotalNames)] = {};
};

} // namespace

std::unique_ptr<TcdsTable> CreatePaymentsTable()
{
    auto table = std::make_unique<TcdsTable>();
    for (const TPaymentsColumn &c : PaymentsColumns) {
        // Any letter other than I, D and F makes a text field.
        const TFieldType type = c.type == 'I'   ? ftInteger
                                : c.type == 'D' ? ftDate
                                : c.type == 'F' ? ftFloat
                                                : ftString;
        table->FieldDefs().Add(QLatin1String(c.name), type, c.type == 'S' ? c.size : 0);
    }
    table->SetCachedUpdates(true);
    table->CreateDataSet();
    table->SetLogChanges(false);
    // The labels become the sheet's header row. NPP has none here and keeps the label its field
    // already has.
    for (const TPaymentsColumn &c : PaymentsColumns)
        if (c.label)
            table->FieldByName(QLatin1String(c.name))->SetDisplayLabel(QString::fromUtf8(c.label));
    return table;
}

// Appends the goods rows and the totals row to an empty table made by CreatePaymentsTable. Returns
// false, adding nothing, when no declaration is open or it has no goods.
bool FillPaymentsTable(TcdsTable *table)
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty() || !dm->Doblist->Active())
        return false;
    const QString nd = PaymentsText(dm->Decl, "ND");
    TDataSet *goods = dm->Doblist;
    // Controls stay on for this keeper because the second walk relies on linked detail tables
    // following the goods cursor.
    TPaymentsCursor goodsCursor(goods, false);
    // the customs value of the declaration first: the fee is spread by it
    double totalCustomsValue = 0;
    int items = 0;
    {
        // The block ends before the second walk so that the guard has switched the controls on
        // again by then; it does so after an exception too.
        goods->DisableControls(); // the details need not follow this walk
        const auto enable = qScopeGuard([goods] { goods->EnableControls(); });
        TPaymentsFields g(goods);
        for (goods->First(); !goods->Eof(); goods->Next())
            if (g.Text("ND") == nd) {
                totalCustomsValue = PaymentsRound(totalCustomsValue + g.Number("G45"), 2);
                ++items;
            }
    }
    if (items == 0)
        return false;
    // These keepers must precede the TPaymentsDetail objects, whose constructors already move the
    // cursors. Being destroyed in reverse order, they restore the details first and the goods
    // cursor last.
    TPaymentsCursor tovgCursor(dm->TOVG);
    TPaymentsCursor paymentsCursor(dm->decl_G47);
    TPaymentsCursor documentsCursor(dm->Decl_G44);
    TPaymentsCursor carsCursor(dm->Decl_avt);
    TPaymentsDetail tovg(dm->TOVG, nd), payments(dm->decl_G47, nd), documents(dm->Decl_G44, nd),
        cars(dm->Decl_avt, nd);
    TPaymentsBuilder builder(table, nd, totalCustomsValue);
    TPaymentsFields g(goods);
    // Each step brings the linked details to the new item before AddItem reads them. The same ND
    // test as in the first walk keeps the shares in line with the total.
    for (goods->First(); !goods->Eof(); goods->Next())
        if (g.Text("ND") == nd)
            builder.AddItem(tovg, payments, documents, cars);
    builder.Finish();
    return true;
}

// An empty `fileName` opens the save dialog and returns the chosen name through the parameter; a
// name given by the caller is used without a question about overwriting. Returns false when there
// are no rows or the user declines.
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
        // The extension is added before the check for an existing file, so the question concerns
        // the name that will really be written.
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
        // Dots become spaces, so "Ед.изм." is shown as "Ед изм ".
        title.replace(u'.', u' ');
        // A label made up of exclamation marks alone keeps its column out of the sheet, as an
        // empty one does.
        if (title.isEmpty() || title.count(u'!') == title.size())
            continue;
        columns.append({f, title.toUtf8()});
    }
    // the file replaces the old one only when written whole
    WriteXlsxWorkbook(fileName, [&](const TXlsxWriterApi &x, lxw_workbook *book) -> int {
        lxw_worksheet *sheet = x.workbook_add_worksheet(book, nullptr);
        lxw_format *dateFormat = x.workbook_add_format(book);
        // Dates are written as plain numbers, and without this format Excel would show them as day
        // counts.
        x.format_set_num_format(dateFormat, "dd.mm.yyyy");
        lxw_error error = LXW_NO_ERROR;
        // Keeps the first error and lets the writing go on; a later success or another error does
        // not hide it.
        const auto check = [&error](lxw_error e) {
            if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
                error = e;
        };
        for (int c = 0; c < columns.size(); ++c) {
            const TFieldType type = columns[c].field->DataType();
            if (type == ftString || type == ftMemo || type == ftWideString)
                check(x.worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 35, nullptr));
            check(x.worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].title.constData(), nullptr));
        }
        // Made inside the callback, so the cursor is restored and the controls are enabled again
        // as soon as the rows are written.
        TPaymentsCursor keep(dataSet);
        lxw_row_t row = 0;
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
            // Row 0 holds the titles, so the first record goes to row 1.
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
                    check(x.worksheet_write_number(sheet, row, col, f->AsFloat(), nullptr));
                    break;
                case ftDate:
                case ftDateTime:
                    // The field's numeric value serves directly as Excel's day serial, with the
                    // time of day in its fraction.
                    check(x.worksheet_write_number(sheet, row, col, f->AsFloat(), dateFormat));
                    break;
                default:
                    // The UTF-8 bytes are a temporary that lives until the end of this statement,
                    // long enough for the call.
                    check(x.worksheet_write_string(sheet, row, col, f->AsString().toUtf8().constData(),
                                                   nullptr));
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
    // When a list exists, the declaration must be found in it, or the export is given up. Without
    // a list this step is skipped.
    if (TdmList *list = ExistingListData(); list && list->List() && !list->LocateDecl(dm->Decl))
        return false;
    std::unique_ptr<TcdsTable> table = CreatePaymentsTable();
    // The table is filled before the dialog opens, so the user is not asked for a file name when
    // there is nothing to export.
    if (!FillPaymentsTable(table.get()))
        return false;
    QString fileName;
    return ExportDataSetToXls(table.get(), fileName);
}

void InstallPaymentsExcelExport()
{
    // The result is dropped, so a cancelled dialog or a declaration without goods ends without a
    // message from here.
    DeclListServices().ExportPaymentsToExcel = [] { ExportGoodsPaymentsToExcel(); };
}
