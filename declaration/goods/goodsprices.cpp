// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodsprices.h"

#include "declaration/goods/goodsnumber_p.h"

#include "data/client/cdstable.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_record.h"
#include "declaration/editors/geditor.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/tnaddinfo.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/currency/dm_val.h"
#include "reference/nomenclature/tnvedregister.h"

#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtGui/QActionGroup>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>

namespace {

// Settings section shared by the reads and writes of MoneyEI and WeightProcent in the constructor;
// changing it loses the choices users have stored.
const QString PricesSection = QStringLiteral("fmListGoods");

// A function-local static is built on first call, so a setter may run during static
// initialisation. An empty function selects the built-in rate source.
TGoodsPriceRate &PricesRate()
{
    static TGoodsPriceRate rate;
    return rate;
}

TGoodsUnitName &PricesUnitName()
{
    static TGoodsUnitName name;
    return name;
}

// The installed function wins over CalcCrossRateSafe. The result is a multiplier: an amount in
// `from` times it gives the amount in `to`.
double PricesRateOf(const QString &from, const QString &to, const QDate &date)
{
    if (PricesRate())
        return PricesRate()(from, to, date);
    return CalcCrossRateSafe(from, to, QDateToDateTime(date));
}

QString PricesUnit(const QString &code)
{
    if (PricesUnitName())
        return PricesUnitName()(code);
    return GetEdIzmShortName(code, QString());
}

// A positive G315A is the divisor and its unit comes from G41A; otherwise G38 is used with unit
// code 166. The result can still be zero or negative, so callers test it before dividing.
double PricesDivisor(const TGoodsPriceInputs &in, QString &unit)
{
    if (in.G315A > 0) {
        unit = in.G41A;
        return in.G315A;
    }
    unit = QStringLiteral("166");
    return in.G38;
}

// A null or closed dataset and an absent field all read as empty text, so callers need no checks
// of their own.
QString PricesField(TDataSet *t, const char *name)
{
    TField *f = t && t->Active() ? t->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

// Text fields go through GoodsLeadingNumber, others through QVariant. Anything absent or null
// counts as 0, which the price functions then treat as no value when it is a divisor.
double PricesNumber(TDataSet *t, const char *name)
{
    TField *f = t && t->Active() ? t->FindField(QLatin1String(name)) : nullptr;
    if (!f || f->IsNull())
        return 0.0;
    const QVariant v = f->AsVariant();
    return v.typeId() == QMetaType::QString ? GoodsLeadingNumber(v.toString()) : v.toDouble();
}

// Opens the risk table on first need. A null result means no control prices: LocateControlPrice
// answers false on it, while the editing methods raise an error.
TcdsTable *PricesRisk()
{
    Tdd *dd = dm ? dm->SecondaryDocs() : nullptr;
    TcdsTable *risk = dd ? dd->risk : nullptr;
    if (risk && !risk->Active()) {
        if (!dmsql::HasDatabase(risk))
            return nullptr; // the memory tables of a model have no control prices
        risk->Open();
    }
    return risk;
}

// Draws the control price cell in the colour its last text asked for.
class TGoodPricesDelegate final : public QStyledItemDelegate
{
public:
    // The colour is reached through a pointer to m_lastControlColor, because CellText replaces it
    // each time a cell text is asked for.
    TGoodPricesDelegate(QObject *parent, const QColor *color) : QStyledItemDelegate(parent), m_color(color) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index); // asks the cell text: sets the colour
        option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        // The colour is right only just after the base call, before another cell text resets it.
        // An invalid colour leaves the palette as it was.
        if (m_color->isValid()) {
            option->palette.setColor(QPalette::Text, *m_color);
            // Selected cells draw with HighlightedText, so the warning colour would vanish on the
            // selected row without this.
            option->palette.setColor(QPalette::HighlightedText, *m_color);
        }
    }

private:
    const QColor *m_color;
};

} // namespace

TGoodsPriceRate SetGoodsPriceRate(TGoodsPriceRate rate)
{
    // The previous function is handed back so that a caller can reinstall it later; passing an
    // empty one returns to the default rates.
    return std::exchange(PricesRate(), std::move(rate));
}

TGoodsUnitName SetGoodsUnitName(TGoodsUnitName name)
{
    return std::exchange(PricesUnitName(), std::move(name));
}

QString GoodsCurrencyName(int index)
{
    switch (index) {
    case 1:
        return QStringLiteral("EUR");
    case 2:
        return QStringLiteral("USD");
    default:
        return QStringLiteral("Руб");
    }
}

// Converts from roubles. Indexes other than 1 and 2 return the text untouched, without reparsing.
// Otherwise the already rounded text is parsed again: "200.00" at a rate of 0.01 gives 2,
// formatted with two decimals.
QString ConvertGoodsAmountText(const QString &text, int currency, const QDate &date)
{
    if (currency != 1 && currency != 2)
        return text;
    const double rate = PricesRateOf(QStringLiteral("643"),
                                     currency == 1 ? QStringLiteral("978") : QStringLiteral("840"), date);
    return FormatFloatFixed(GoodsLeadingNumber(text) * rate, 2);
}

// A G38 of zero or less gives an empty cell, which also makes ControlPriceColor choose no colour.
QString StatPricePerKgText(const TGoodsPriceInputs &in)
{
    return in.G38 > 0 ? FormatFloatFixed(in.G46 / in.G38, 2) : QString();
}

QString StatPricePerUnitText(const TGoodsPriceInputs &in)
{
    QString unit;
    const double divisor = PricesDivisor(in, unit);
    return divisor > 0 ? FormatFloat4(in.G46 / divisor) : QString();
}

// With G45 = 3000, G315A = 0 and G38 = 150 the divisor is 150, so the amount is 20 before
// conversion. PricesDivisor fills `unit` as well, so it must run before the suffix is built.
QString PricePerUnitText(const TGoodsPriceInputs &in, int currency)
{
    QString unit;
    const double divisor = PricesDivisor(in, unit);
    if (divisor <= 0)
        return QString();
    const QString amount = ConvertGoodsAmountText(FormatFloat2(in.G45 / divisor), currency, in.G542);
    return QStringLiteral("%1 %2/%3").arg(amount, GoodsCurrencyName(currency), PricesUnit(unit));
}

QString PricePerKgText(const TGoodsPriceInputs &in, int currency)
{
    if (in.G38 <= 0)
        return QString();
    return ConvertGoodsAmountText(FormatFloatFixed(in.G45 / in.G38, 2), currency, in.G542);
}

// For G35 = 120 and G38 = 90, kind 1 gives 90 / 120 * 100 = 75%, and any other kind gives (1 - 90
// / 120) * 100 = 25%. Both weights must be positive.
QString WeightPercentText(const TGoodsPriceInputs &in, int kind)
{
    if (in.G35 <= 0 || in.G38 <= 0)
        return QString();
    const double value = kind == 1 ? in.G38 / in.G35 * 100 : (1 - in.G38 / in.G35) * 100;
    return FormatFloat(QStringLiteral("0.##"), value) + u'%';
}

// `found` is passed apart from the price so that a stored price of 0 still shows, while a missing
// row leaves the cell empty.
QString ControlPriceText(double price, bool found)
{
    return found ? FormatFloatFixed(price, 2, true) : QString();
}

// Equality is tested on the texts, so prices that print alike count as equal. Then a control price
// of 5 against a statistical price of 4.5 gives red, and against 6 gives no colour.
QColor ControlPriceColor(const QString &controlText, const QString &statPerKgText)
{
    if (controlText.isEmpty() || statPerKgText.isEmpty())
        return {};
    if (controlText == statPerKgText)
        return QColor(0x80, 0x80, 0x00); // olive
    if (GoodsLeadingNumber(statPerKgText) < GoodsLeadingNumber(controlText))
        return QColor(0xFF, 0x00, 0x00); // red
    return {};
}

// --- TGoodPrices -------------------------------------------------------------------------

TGoodPrices::TGoodPrices(TZRNGrid *grid) : QObject(grid), m_grid(grid)
{
    // Rows are indexed by TColumn value, so their order must follow that enumeration. The same
    // index fills m_columns, by which Kind recognises a column later.
    struct TDef
    {
        const char *title, *hint;
        bool button;
    };
    const TDef defs[pcCount] = {
        {"Гр.46 / кг (USD)", "Цена за кг нетто, расчитанная из стат. стоимости (гр. 46)", false},
        {"Гр.46 / ед.изм. (USD)", "Цена за единицу измерения, расчитанная из стат. стоимости (гр. 46)",
         false},
        {"Проходная / кг (USD)", "\"Проходная\" цена за кг нетто", false},
        {"Цена за ед.", "Нажмите здесь, чтобы выбрать валюту цены за единицу", true},
        {"Цена за кг нетто", "Нажмите здесь, чтобы выбрать валюту цены за кг нетто", true},
        {"Процент веса", "Нажмите здесь, чтобы выбрать вид процентовки веса", true},
    };
    for (int c = 0; c < pcCount; ++c) {
        TColumnEh *column =
            grid->AddColumn(QString(), QString::fromUtf8(defs[c].title), c == pcControlPrice ? 64 : 0);
        column->SetTitleHint(QString::fromUtf8(defs[c].hint));
        column->SetTitleFont(defs[c].button ? QColor(0x00, 0x80, 0x80) : QColor(0x00, 0x00, 0x80), 1);
        // Only the control price can be typed in; the other columns are calculated from the goods
        // item.
        column->SetReadOnly(c != pcControlPrice);
        m_columns[c] = column;
    }
    if (const int index = grid->IndexOfColumn(m_columns[pcControlPrice]); index >= 0)
        grid->setItemDelegateForColumn(index, new TGoodPricesDelegate(this, &m_lastControlColor));

    // The earlier handler is kept and still called first, but its text is replaced in the columns
    // added here. The destructor puts it back, so objects chained on one grid must be destroyed in
    // reverse order.
    m_savedCellText = grid->OnGetCellText;
    grid->OnGetCellText = [this](TDBGridEh *g, TColumnEh *column, QString &text) {
        bool changed = m_savedCellText && m_savedCellText(g, column, text);
        if (const TColumn kind = Kind(column); kind != pcCount) {
            try {
                text = CellText(kind);
            } catch (const std::exception &) {
                text.clear(); // a cell being painted never raises: a missing rate or table shows nothing
            }
            changed = true;
        }
        return changed;
    };
    m_savedTitleClick = grid->OnTitleClick;
    grid->OnTitleClick = [this](TDBGridEh *g, TColumnEh *column) {
        if (m_savedTitleClick)
            m_savedTitleClick(g, column);
        titleClick(column);
    };

    m_currencyMenu = new QMenu(grid);
    m_currencyMenu->setObjectName(QStringLiteral("CurrencyMenu"));
    // An action group is exclusive by default, so checking one currency unchecks the others.
    auto *currencies = new QActionGroup(m_currencyMenu);
    for (int i = 0; i < 3; ++i) {
        QAction *a = m_currencyMenu->addAction(i == 0 ? QStringLiteral("RUB") : GoodsCurrencyName(i));
        a->setCheckable(true);
        currencies->addAction(a);
        // QAction emits triggered on activation but not on setChecked, so SetCurrency can tick the
        // items without coming back here. The setting is therefore written only when the user
        // chooses.
        connect(a, &QAction::triggered, this, [this, i] {
            SetCurrency(i);
            WriteData3Integer(PricesSection, QStringLiteral("MoneyEI"), i);
        });
    }
    m_weightMenu = new QMenu(grid);
    m_weightMenu->setObjectName(QStringLiteral("WeightPercentMenu"));
    m_weightMenu->setToolTipsVisible(true);
    auto *kinds = new QActionGroup(m_weightMenu);
    // The row number is the weight kind: 0 for the difference, 1 for the ratio, as
    // WeightPercentText expects.
    const char *weightItems[2][2] = {{"Разница", "На сколько процентов вес брутто превосходит вес нетто"},
                                     {"Отношение", "Отношение веса нетто к брутто в процентах"}};
    for (int i = 0; i < 2; ++i) {
        QAction *a = m_weightMenu->addAction(QString::fromUtf8(weightItems[i][0]));
        a->setToolTip(QString::fromUtf8(weightItems[i][1]));
        a->setCheckable(true);
        kinds->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
            SetWeightKind(i);
            WriteData3Integer(PricesSection, QStringLiteral("WeightProcent"), i);
        });
    }
    // Restored last, since SetCurrency needs the currency menu and the price columns, and
    // SetWeightKind needs the weight menu. A stored value out of range falls back to 0.
    const int currency = ReadData3Integer(PricesSection, QStringLiteral("MoneyEI"), 0);
    const int weight = ReadData3Integer(PricesSection, QStringLiteral("WeightProcent"), 0);
    SetCurrency(currency >= 0 && currency <= 2 ? currency : 0);
    SetWeightKind(weight >= 0 && weight <= 1 ? weight : 0);
}

TGoodPrices::~TGoodPrices()
{
    if (!m_grid)
        return;
    // The installed handlers capture this object, so they are taken off before the columns are
    // removed, which could otherwise make the grid call them.
    m_grid->OnGetCellText = m_savedCellText;
    m_grid->OnTitleClick = m_savedTitleClick;
    // Columns the grid no longer holds are skipped.
    for (int c = pcCount - 1; c >= 0; --c)
        if (m_columns[c] && m_grid->IndexOfColumn(m_columns[c]) >= 0)
            m_grid->RemoveColumn(m_columns[c]);
}

// pcCount stands for "not one of these columns" and is also the answer for a null column.
TGoodPrices::TColumn TGoodPrices::Kind(const TColumnEh *column) const
{
    for (int c = 0; c < pcCount; ++c)
        if (column && m_columns[c] == column)
            return TColumn(c);
    return pcCount;
}

// Does not store the choice; the menu handler does that. An index outside 0 to 2 becomes 0.
void TGoodPrices::SetCurrency(int index)
{
    m_currency = index >= 0 && index <= 2 ? index : 0;
    const auto actions = m_currencyMenu->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == m_currency);
    retitle();
}

void TGoodPrices::SetWeightKind(int kind)
{
    m_weightKind = kind == 1 ? 1 : 0;
    const auto actions = m_weightMenu->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(i == m_weightKind);
    // The weight column's title does not change with the kind, so the cells have to be repainted
    // explicitly.
    m_grid->viewport()->update();
}

// Index 1, for example, gives "Цена за ед. (EUR)". Both titles change together because the two
// columns share m_currency.
void TGoodPrices::retitle()
{
    const QString name = GoodsCurrencyName(m_currency);
    m_columns[pcPerUnit]->SetTitleCaption(QStringLiteral("%1 (%2)").arg(QStringLiteral("Цена за ед."), name));
    m_columns[pcPerKg]->SetTitleCaption(
        QStringLiteral("%1 (%2)").arg(QStringLiteral("Цена за кг нетто"), name));
}

void TGoodPrices::titleClick(TColumnEh *column)
{
    QMenu *menu = nullptr;
    const TColumn kind = Kind(column);
    if (kind == pcWeightPercent)
        menu = m_weightMenu;
    else if (kind == pcPerUnit || kind == pcPerKg)
        menu = m_currencyMenu;
    if (!menu)
        return;
    const int index = m_grid->IndexOfColumn(column);
    QHeaderView *header = m_grid->horizontalHeader();
    // The viewport position takes horizontal scrolling into account, so the menu opens at the
    // visible left edge of the clicked column, just below the header.
    const QPoint corner(header->sectionViewportPosition(index), header->height());
    menu->popup(header->mapToGlobal(corner));
}

// Reads the record the goods dataset stands on at the time of the call; no row is passed in. G542
// comes from the declaration and keeps its default when there is no declaration record.
TGoodsPriceInputs TGoodPrices::inputs() const
{
    TDataSet *goods = dm ? dm->Doblist : nullptr;
    TGoodsPriceInputs in;
    in.G35 = PricesNumber(goods, "G35");
    in.G38 = PricesNumber(goods, "G38");
    in.G315A = PricesNumber(goods, "G315A");
    in.G45 = PricesNumber(goods, "G45");
    in.G46 = PricesNumber(goods, "G46");
    in.G41A = PricesField(goods, "G41A");
    if (dm && dm->Decl && dm->Decl->Active() && !dm->Decl->IsEmpty())
        in.G542 = DateTimeToQDate(dm->Decl->FieldByName(QStringLiteral("G542"))->AsDateTime());
    return in;
}

// On success the risk table is left on the matching row, and callers read or edit PRICE there.
// This moves the table's position even when called for painting.
bool TGoodPrices::LocateControlPrice()
{
    TcdsTable *risk = PricesRisk();
    if (!risk || !dm)
        return false;
    const QString g33 = PricesField(dm->Doblist, "G33"), g34 = PricesField(dm->Doblist, "G34");
    const QString g011 = PricesField(dm->Decl, "G011");
    const QString keys = QStringLiteral("G33;G334;G34;G011");
    // A row with the item's own G334 is preferred; failing that, a row with an empty G334 and the
    // same G33, G34 and G011 applies.
    return risk->Locate(keys, QVariantList{g33, PricesField(dm->Doblist, "G334"), g34, g011}) ||
           risk->Locate(keys, QVariantList{g33, QString(), g34, g011});
}

QString TGoodPrices::CellText(TColumn column)
{
    // Cleared for each cell, so that a colour from an earlier control price cannot carry over to
    // another row.
    m_lastControlColor = QColor();
    // Tested before any lookup, because the control price cell moves the risk table.
    if (Suspended() || !dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return QString();
    const TGoodsPriceInputs in = inputs();
    switch (column) {
    case pcStatPerKg:
        return StatPricePerKgText(in);
    case pcStatPerUnit:
        return StatPricePerUnitText(in);
    case pcPerUnit:
        return PricePerUnitText(in, m_currency);
    case pcPerKg:
        return PricePerKgText(in, m_currency);
    case pcWeightPercent:
        return WeightPercentText(in, m_weightKind);
    case pcControlPrice: {
        const bool found = LocateControlPrice();
        const QString text = ControlPriceText(
            found ? dm->SecondaryDocs()->risk->FieldByName(QStringLiteral("PRICE"))->AsFloat() : 0, found);
        m_lastControlColor = ControlPriceColor(text, StatPricePerKgText(in));
        return text;
    }
    default:
        return QString();
    }
}

// Blank text is ignored, so clearing the cell does not delete a price. A row found through the
// empty G334 is edited itself; a new row is added only when neither lookup succeeds.
void TGoodPrices::TypeControlPrice(const QString &text)
{
    if (text.trimmed().isEmpty() || !dm || dm->Doblist->IsEmpty())
        return;
    TcdsTable *risk = PricesRisk();
    if (!risk)
        throw EZRNError(QStringLiteral("Таблица контрольного уровня цен не найдена"));
    const bool found = LocateControlPrice();
    if (found) {
        // Unchanged text ends here, without an edit and a post.
        if (risk->FieldByName(QStringLiteral("PRICE"))->AsString() == text)
            return;
        risk->Edit();
    } else {
        risk->Append();
        // The new row gets all four key fields, so that the next LocateControlPrice finds it by
        // the exact match.
        risk->FieldByName(QStringLiteral("G33"))->SetAsString(PricesField(dm->Doblist, "G33"));
        risk->FieldByName(QStringLiteral("G334"))->SetAsString(PricesField(dm->Doblist, "G334"));
        risk->FieldByName(QStringLiteral("G34"))->SetAsString(PricesField(dm->Doblist, "G34"));
        risk->FieldByName(QStringLiteral("G011"))->SetAsString(PricesField(dm->Decl, "G011"));
    }
    // a text that does not begin with a number stores 0
    risk->FieldByName(QStringLiteral("PRICE"))->SetAsFloat(GoodsLeadingNumber(text));
    risk->Post();
    m_grid->viewport()->update();
}

// Chooses the picker by field name, ignoring case. A field without a picker, or one the table
// lacks, is left alone.
void EditControlPriceField(TcdsTable *risk, const QString &fieldName)
{
    if (!risk)
        return;
    if (fieldName.compare(QLatin1String("G34"), Qt::CaseInsensitive) == 0) {
        // SelectCountry leaves its choice in OksmtSelectedAbc2, which is read only after a true
        // answer.
        if (SelectCountry(risk->FieldByName(QStringLiteral("G34"))->AsString(),
                          QStringLiteral("Выбор страны происхождения"), QDateToDateTime(GetDeclCalcDate()))) {
            risk->Edit();
            risk->FieldByName(QStringLiteral("G34"))->SetAsString(OksmtSelectedAbc2);
            risk->Post();
        }
        return;
    }
    const QString name = fieldName.toUpper();
    TField *field = risk->FindField(name);
    if (!field)
        return;
    // Starts an edit only when none is open, so G334 and G312C are written in one edit and posted
    // once at the end.
    const auto write = [risk](const char *column, const QString &text) {
        if (!IsEditState(risk->State()))
            risk->Edit();
        risk->FieldByName(QLatin1String(column))->SetAsString(text);
    };
    if (name == u"G33") {
        // a code of today's nomenclature is written back as stored there
        QString stored;
        const auto &exists = ValueChoicePickers().TnvedCodeExists;
        if (exists && exists(field->AsString(), QDateToDateTime(QDate::currentDate()), stored))
            write("G33", stored);
    } else if (name == u"G334") {
        // The additional signs are chosen for a particular G33 code, so without one there is
        // nothing to ask.
        const QString code = risk->FieldByName(QStringLiteral("G33"))->AsString().trimmed();
        if (code.isEmpty() || !dm)
            return;
        TTnAddInfChoice choice;
        // Answers 1 and 8 both store the signs; 8 also copies the full name, in upper case, into
        // G312C if the table has that field.
        const int answer = GoodsSelectTnAddInf(dm->GetRateDate().toInt(), code, field->AsString(), choice);
        if (answer == 1 || answer == 8)
            write("G334", choice.Signs);
        if (answer == 8 && risk->FindField(QStringLiteral("G312C")))
            write("G312C", choice.FullName.toUpper());
    } else if (name == u"G011") {
        const auto &select = ValueChoicePickers().SelectByPythonDialog;
        // The picker receives the field itself; if it leaves the record in edit state, the common
        // post below stores it.
        if (select)
            select(2019, field, QStringLiteral("Направление перемещения товара"), QString());
    } else {
        return;
    }
    // A cancelled choice leaves the table out of edit state, and nothing is posted.
    if (IsEditState(risk->State()))
        risk->Post();
}

void TGoodPrices::EditControlPrices()
{
    TcdsTable *risk = PricesRisk();
    if (!risk)
        throw EZRNError(QStringLiteral("Таблица контрольного уровня цен не найдена"));
    m_flags |= 1;
    // The guard clears the flag on an exception too, and repaints because the dialog may have
    // changed prices shown in the grid.
    const auto done = qScopeGuard([this] {
        m_flags &= ~1;
        m_grid->viewport()->update();
    });
    // The result is ignored on purpose: the dialog opens on the current item's price when there is
    // one, and wherever the table stands otherwise.
    LocateControlPrice();
    SelectInKlassForm(
        QStringLiteral("Risk"), QStringLiteral("Контрольный уровень цен"), risk,
        [risk](QObject *) {
            // the Excel import module writes the file's rows into the risk table
            risk->DisableControls();
            // Keeps the DisableControls call paired even if the import throws; otherwise the bound
            // controls would stay frozen.
            const auto enable = qScopeGuard([risk] { risk->EnableControls(); });
            const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(risk, false);
            GoodsLoadFromExcel(QStringLiteral("Risk"), record.get(), nullptr, 0);
        },
        [risk](TColumnEh *column) {
            if (column)
                EditControlPriceField(risk, column->FieldName());
        },
        false, false);
}

// True means the key was handled, which holds for all the columns added here although only the
// control price opens a dialog. With no column selected Kind gets null and the answer is false.
bool TGoodPrices::HandleF4()
{
    const TColumn kind =
        Kind(m_grid->SelectedIndex() >= 0 ? m_grid->Column(m_grid->SelectedIndex()) : nullptr);
    if (kind == pcCount)
        return false;
    if (kind == pcControlPrice)
        EditControlPrices();
    return true;
}
