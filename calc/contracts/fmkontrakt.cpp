// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/contracts/fmkontrakt.h"

#include "calc/contracts/contractcalc.h"
#include "calc/contracts/contractexcel.h"
#include "calc/contracts/contractreport.h"
#include "calc/contracts/dm_con.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_record.h"
#include "declaration/model/g36codes.h"
#include "declaration/pickers/countries.h"
#include "framework/controls/cald.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/util/waitcursor.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/calculator.h"
#include "reference/currency/fmconversion.h"
#include "reference/currency/fmvaluta.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvedregister.h"
#include "reference/nomenclature/tnvedversions.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// The runner lives in a function-local static, so it exists from the first call. It is returned by
// reference so that SetContractWindowRunner can swap it in place; until then a window runs modally
// through exec().
TContractWindowRunner &KontraktRunner()
{
    static TContractWindowRunner runner = [](TfmKontrakt &window) { return window.exec(); };
    return runner;
}

// The contract's calculation date at midnight, with today standing in when the contract has no
// valid date, so the pickers and the code check get a usable date either way.
TDateTime KontraktDate(Tdm_con &con)
{
    const QDate d = con.CalcDate();
    return QDateTimeToDateTime((d.isValid() ? d : QDate::currentDate()).startOfDay());
}

// A missing field and a blank one both give an empty string, so callers test isEmpty() and cannot
// tell the two apart. Surrounding spaces are dropped, which the code comparisons in CodeEntered
// and FilterPayments rely on.
QString KontraktText(TDataSet *ds, const char *field)
{
    const TField *f = ds->FindField(QLatin1String(field));
    return f ? f->AsString().trimmed() : QString();
}

// The commands show what went wrong and leave the window open.
void KontraktGuard(const std::function<void()> &command)
{
    // Qt does not support exceptions leaving a slot, so commands started from buttons and keys are
    // wrapped here. Types not derived from std::exception still pass through.
    try {
        command();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

// The payment sum fields of the maximum page: rate, sum, hint and the contract's country field.
struct TKontraktSum
{
    // The first four are shown text or field names; `country` names a field of the contract row,
    // not of the goods row, and is null where the payment has none.
    const char *caption, *rate, *sum, *hint, *country;
};
// The order is shared with SumEdits: build() appends one sum control per entry, and UpdateSumHints
// pairs the two lists by index. A new entry goes through both without other changes.
constexpr TKontraktSum s_kontraktSums[] = {
    {"пошлина:", "G473B", "G474B", "Сумма пошлины", "CNTRB"},
    {"акциз:", "G473C", "G474C", "Сумма акциза", "CNTRC"},
    {"НДС:", "G473D", "G474D", "Сумма НДС", "CNTRD"},
    {"Доп. пошл:", "G473E", "G474E", "Сумма дополнительной пошлины", nullptr},
    {"Врем.пошл:", "G473G", "G474G", "Сумма временной пошлины", "CNTRE"},
    {"Антидемп.. пошл:", "G473J", "G474J", "Сумма антидемпинговой пошлины", "CNTRJ"},
    {"Компенсац. пошл:", "G473K", "G474K", "Сумма компенсационной пошлины", nullptr},
};

} // namespace

// Turns a payment letter into its display name. The contract type matters for letter "2" alone:
// type 2 gives "Обеспечение", types 0 and 1 give "Пошлина". A letter outside the list gives a null
// string.
QString ContractPaymentName(const QString &letter, int contractType)
{
    const QString l = letter.trimmed();
    if (l == u"2")
        return contractType > 1 ? QStringLiteral("Обеспечение") : QStringLiteral("Пошлина");
    if (l == u"7")
        return QStringLiteral("Акциз");
    if (l == u"4")
        return QStringLiteral("Временная специальная пошлина");
    if (l == u"5")
        return QStringLiteral("Антидемпинговая пошлина");
    if (l == u"6")
        return QStringLiteral("Компенсационная пошлина");
    if (l == u"8")
        return QStringLiteral("НДС");
    // A blank letter has a meaning of its own, the fees, so it must be told apart from an unknown
    // letter, which falls through to the empty result below.
    if (l.isEmpty())
        return QStringLiteral("Сборы");
    return QString();
}

// Builds the window over the shared contracts module and hooks the module's own data sources and
// tables. Those objects outlive the window and the hooks capture `this`, so whatever is installed
// here has to be undone in the destructor.
TfmKontrakt::TfmKontrakt(QWidget *parent) : TDForm(parent), Con(ContractModule())
{
    setObjectName(QStringLiteral("fmKontrakt"));
    // Made before build(), which hands this source to the payments grid.
    dsKont47 = new TDataSource(this);
    dsKont47->SetDataSet(Con.kont47);
    build();
    // Installed after build() because the handler touches labels and editors created there. A null
    // field means the change is not tied to one field, such as a move to another row, so it
    // refreshes as well.
    Con.dsKonDop->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field || field->FieldName().compare(QStringLiteral("G33"), Qt::CaseInsensitive) == 0)
            GoodsDataChange();
    };
    // The label beside the total depends on two fields: the currency code G121 and whether the
    // total G12 has a value.
    Con.dsKon->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field || field->FieldName() == u"G121" || field->FieldName() == u"G12")
            UpdateTotalCurrency();
    };
    // The module's own handler is kept and run first, then the window adds its default, so the
    // module's rules for a new row still apply.
    m_savedNewRecord = Con.KonDop->OnNewRecord;
    Con.KonDop->OnNewRecord = [this](TDataSet *ds) {
        if (m_savedNewRecord)
            m_savedNewRecord(ds);
        // LastCountry is a dynamic property that GoodsDataChange fills with G34 of the row it last
        // showed. A new goods row therefore starts with the same country as the previously shown
        // one, unless that was blank.
        if (!Countries.isEmpty() && !property("LastCountry").toString().isEmpty())
            ds->FieldByName(QStringLiteral("G34"))->SetAsString(property("LastCountry").toString());
    };
    m_savedBeforeDelete = Con.KonDop->BeforeDelete;
    // Removes the payments and union rates that belong to the goods row. Num and G32 are read
    // here, before the deletion, while the row still holds its key.
    Con.KonDop->BeforeDelete = [this](TDataSet *ds) {
        if (m_savedBeforeDelete)
            m_savedBeforeDelete(ds);
        const int num = ds->FieldByName(QStringLiteral("Num"))->AsInteger();
        const int g32 = ds->FieldByName(QStringLiteral("G32"))->AsInteger();
        for (TcdsTable *t : {Con.kont47, Con.koncu})
            t->DeleteWhere(t->FieldByName(QStringLiteral("NUM"))->FieldName() + QStringLiteral(";G32"),
                           {TVarRec(num), TVarRec(g32)}, true);
    };
    // the payment's name in place of its letter (the report reads the letter itself)
    gr47->OnGetCellText = [](TDBGridEh *, TColumnEh *column, QString &text) {
        // Returning false leaves the cell's text as the grid has it; that covers the other columns
        // and a column not bound to a field.
        if (column->FieldName() != u"Letter" || !column->Field())
            return false;
        // Type 0 is passed whatever the contract's type is, so letter "2" reads "Пошлина" in this
        // grid.
        text = ContractPaymentName(column->Field()->AsString(), 0);
        return true;
    };
}

// Detaches the window from the module. In ShowContractWindow this runs while the contract tables
// are still open.
TfmKontrakt::~TfmKontrakt()
{
    // Set first so that a data change raised during the teardown makes GoodsDataChange return at
    // once instead of touching the controls.
    m_destroying = true;
    Con.dsKonDop->OnDataChange = nullptr;
    Con.dsKon->OnDataChange = nullptr;
    // The saved handlers go back rather than null, otherwise the module would lose its own rules
    // after the first window closes.
    Con.KonDop->BeforeDelete = m_savedBeforeDelete;
    Con.KonDop->OnNewRecord = m_savedNewRecord;
    // The filter belongs to the shared table, not to the window; left on, it would keep hiding
    // payments of other countries from the table's next user.
    Con.kont47->OnFilterRecord = nullptr;
    if (Con.kont47->Active())
        Con.kont47->SetFiltered(false);
}

// Creates the controls from top to bottom: toolbar, contract header, goods item, totals, pages.
// Signals of the country list are connected last, after its items are in place.
void TfmKontrakt::build()
{
    auto *root = new QVBoxLayout(this);
    ToolBar = new QToolBar(this);
    root->addWidget(ToolBar);
    // Adds a button that runs a member function under KontraktGuard. The connected lambda copies
    // `slot` instead of referring to build()'s locals, which are gone by the time the button is
    // pressed. An empty hint falls back to the caption.
    const auto action = [&](const QString &caption, const QString &hint, void (TfmKontrakt::*slot)()) {
        QAction *a = ToolBar->addAction(caption);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        connect(a, &QAction::triggered, this,
                [this, slot] { KontraktGuard([this, slot] { (this->*slot)(); }); });
        return a;
    };
    // Connected by hand because Calculate takes an argument and does not fit the `action` helper;
    // the toolbar runs it without the protocol, F5 runs it with.
    actCalc = ToolBar->addAction(QStringLiteral("Расчет"));
    actCalc->setToolTip(QStringLiteral("Перерасчитать платежи"));
    connect(actCalc, &QAction::triggered, this, [this] { KontraktGuard([this] { Calculate(false); }); });
    actPrint =
        action(QStringLiteral("Печать"), QStringLiteral("Подготовка отчет для печати"), &TfmKontrakt::Print);
    actConvert = ToolBar->addAction(QStringLiteral("Пересчет..."));
    connect(actConvert, &QAction::triggered, this,
            [this] { KontraktGuard([this] { ShowCurrencyConverter(KontraktDate(Con)); }); });
    actSpread = action(QStringLiteral("Раскидать..."), QString(), &TfmKontrakt::Spread);
    ToolBar->addSeparator();
    actClear = action(QStringLiteral("Очистить"), QStringLiteral("Очистить контракт (полностью)"),
                      &TfmKontrakt::Clear);
    actExport = action(QStringLiteral("Выгрузить"), QString(), &TfmKontrakt::ExportToExcel);
    actImport = action(QStringLiteral("Загрузить"), QString(), &TfmKontrakt::ImportFromExcel);

    // Editors made here get the window as event filter, which gives them the double-click picker
    // and the Enter key that moves on. The date editor and the memos are made without it, so Enter
    // keeps its usual meaning in the memos.
    const auto edit = [this](TDataSource *ds, const char *field, QWidget *parent, const QString &hint = {}) {
        auto *e = new TDBEdit(parent);
        e->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        e->SetDataSource(ds);
        e->SetDataField(QLatin1String(field));
        e->setToolTip(hint);
        e->installEventFilter(this);
        return e;
    };
    const auto text = [](TDataSource *ds, const char *field, QWidget *parent) {
        auto *t = new TDBText(parent);
        t->setObjectName(QStringLiteral("tx") + QLatin1String(field));
        t->SetDataSource(ds);
        t->SetDataField(QLatin1String(field));
        return t;
    };
    const auto check = [](TDataSource *ds, const char *field, const QString &caption, QWidget *parent) {
        auto *c = new TDBCheckBox(parent);
        c->setText(caption);
        c->SetDataSource(ds);
        c->SetDataField(QLatin1String(field));
        return c;
    };
    TDataSource *kon = Con.dsKon;
    TDataSource *goods = Con.dsKonDop;

    // the contract's header
    auto *head = new QGroupBox(QStringLiteral("Данные контракта"), this);
    auto *headGrid = new QGridLayout(head);
    headGrid->addWidget(new QLabel(QStringLiteral("Дата расчета:"), head), 0, 0);
    auto *date = new TDBDateEdit(head);
    date->SetDataSource(kon);
    date->SetDataField(QStringLiteral("G542"));
    date->setObjectName(QStringLiteral("edG542"));
    headGrid->addWidget(date, 0, 1);
    auto *memo = new TDBMemo(head);
    memo->SetDataSource(kon);
    memo->SetDataField(QStringLiteral("Kontrakt"));
    memo->setToolTip(QStringLiteral("Прочие данные по контракту"));
    memo->setMaximumHeight(48);
    headGrid->addWidget(memo, 1, 0, 1, 2);
    auto *currency = new QGroupBox(QStringLiteral("Валюта расчета"), head);
    auto *curRow = new QHBoxLayout(currency);
    curRow->addWidget(
        edit(kon, "G221", currency, QStringLiteral("Код валюты, в которой будут рассчитаны платежи")));
    curRow->addWidget(text(kon, "G221Name", currency), 1);
    curRow->addWidget(new QLabel(QStringLiteral("Курс:"), currency));
    curRow->addWidget(text(kon, "G221Kurs", currency));
    headGrid->addWidget(currency, 0, 2, 2, 1);
    auto *typeBox = new QGroupBox(QStringLiteral("Тип оформления"), head);
    auto *typeRow = new QHBoxLayout(typeBox);
    TypeGroup = new QButtonGroup(this);
    // The button ids double as values of the contract's Type field: 0 is import, 1 is export.
    for (int i = 0; i < 2; ++i) {
        auto *b = new QRadioButton(i == 0 ? QStringLiteral("Импорт") : QStringLiteral("Экспорт"), typeBox);
        TypeGroup->addButton(b, i);
        typeRow->addWidget(b);
    }
    // idClicked comes from a user's click, not from setChecked(), so showEvent can preset the
    // button without writing to the contract.
    connect(TypeGroup, &QButtonGroup::idClicked, this, [this](int id) { typeChanged(id); });
    headGrid->addWidget(typeBox, 0, 3);
    auto *ed = check(kon, "ED", QStringLiteral("ЭД"), head);
    ed->setToolTip(QStringLiteral("Поставьте крестик в случае электронного декларирования"));
    headGrid->addWidget(ed, 1, 3);
    root->addWidget(head);

    // the goods item
    auto *item = new QGroupBox(this);
    auto *itemGrid = new QGridLayout(item);
    int row = 0;
    auto *numRow = new QHBoxLayout;
    numRow->addWidget(new QLabel(QStringLiteral("Товар №:"), item));
    numRow->addWidget(text(goods, "G32", item));
    numRow->addWidget(new QLabel(QStringLiteral("из"), item));
    lbCount = new QLabel(item);
    lbCount->setToolTip(QStringLiteral("Общее количество товаров"));
    numRow->addWidget(lbCount);
    edG33 = edit(goods, "G33", item, QStringLiteral("Код товара по ТН ВЭД"));
    numRow->addWidget(edG33);
    // Fires whenever the editor loses focus, also when nothing was typed; CodeEntered sorts those
    // cases out by the modified flag.
    connect(edG33, &QLineEdit::editingFinished, this, [this] { KontraktGuard([this] { CodeEntered(); }); });
    // `run` is copied into the connected lambda, so the button stays valid after build() returns
    // and its locals are gone.
    const auto navButton = [&](const QString &caption, const std::function<void()> &run) {
        auto *b = new QPushButton(caption, item);
        b->setMaximumWidth(32);
        connect(b, &QPushButton::clicked, this, [run] { KontraktGuard(run); });
        numRow->addWidget(b);
    };
    navButton(QStringLiteral("|<"), [this] { Con.KonDop->First(); });
    navButton(QStringLiteral("<"), [this] { Con.KonDop->Prior(); });
    navButton(QStringLiteral(">"), [this] { Con.KonDop->Next(); });
    navButton(QStringLiteral(">|"), [this] { Con.KonDop->Last(); });
    navButton(QStringLiteral("+"), [this] { Con.KonDop->Append(); });
    // An empty table skips the question. The deletion itself goes through the BeforeDelete hook
    // set in the constructor, which clears the row's payments and union rates.
    navButton(QStringLiteral("−"), [this] {
        if (!Con.KonDop->IsEmpty() && AskYesNo(QStringLiteral("Удалить товар?")))
            Con.KonDop->Delete();
    });
    auto *rates = new QPushButton(QStringLiteral("Ставки/признаки"), item);
    rates->setToolTip(QStringLiteral("Просмотр выбранных ставок для товара"));
    // Without a code there are no rates to show, so the code picker opens first, and choosing a
    // code leads to the rates through CodeEntered. With a code the rates open directly in mode 0,
    // for the country chosen in the payments filter.
    connect(rates, &QPushButton::clicked, this, [this] {
        KontraktGuard([this] {
            if (KontraktText(Con.KonDop, "G33").isEmpty())
                PickValue(edG33);
            else
                SelectGoodsRates(Con.GetTnvedVersion(), edG33, 0,
                                 cbCountry->currentIndex() > 0 ? Countries.value(cbCountry->currentIndex())
                                                               : QString());
        });
    });
    numRow->addWidget(rates);
    itemGrid->addLayout(numRow, row++, 0, 1, 4);
    auto *description = new TDBMemo(item);
    description->SetDataSource(goods);
    description->SetDataField(QStringLiteral("G312"));
    description->setToolTip(QStringLiteral("Наименование товара"));
    // the keyboard layout is the desktop's own choice here: entering the
    // description leaves it as the user set it
    description->setMaximumHeight(48);
    itemGrid->addWidget(description, row++, 0, 1, 4);
    lbCountry = new QLabel(QStringLiteral("Страна происхождения:"), item);
    itemGrid->addWidget(lbCountry, row, 0);
    itemGrid->addWidget(edit(goods, "G34", item), row, 1);
    itemGrid->addWidget(text(goods, "G34Name", item), row++, 2, 1, 2);
    itemGrid->addWidget(new QLabel(QStringLiteral("Стоимость товара"), item), row, 0);
    itemGrid->addWidget(edit(goods, "G45", item), row, 1);
    itemGrid->addWidget(edit(goods, "G45v", item), row, 2);
    itemGrid->addWidget(text(goods, "G45vName", item), row++, 3);
    auto *qty = new QGroupBox(QStringLiteral("Количество"), item);
    auto *qtyGrid = new QGridLayout(qty);
    qtyGrid->addWidget(new QLabel(QStringLiteral("Вес:"), qty), 0, 0);
    qtyGrid->addWidget(edit(goods, "G38", qty), 0, 1);
    qtyGrid->addWidget(new QLabel(QStringLiteral("Кг."), qty), 0, 2);
    // The three rows stand for unit kinds 2, 3 and 4 in that order; GoodsDataChange finds a row as
    // kind minus 2, so fields and captions must keep this order.
    const char *unitFields[3][1] = {{"Gedi1"}, {"Gedi2"}, {"Gedi3"}};
    const QString unitCaptions[3] = {QStringLiteral("Ед.изм.1:"), QStringLiteral("Ед.изм.2:"),
                                     QStringLiteral("Физ. объем:")};
    for (int i = 0; i < 3; ++i) {
        lbUnit[i] = new QLabel(unitCaptions[i], qty);
        edUnit[i] = edit(goods, unitFields[i][0], qty);
        // A plain label rather than a bound text, because GoodsDataChange writes the unit name
        // into it.
        txUnit[i] = new QLabel(qty);
        qtyGrid->addWidget(lbUnit[i], i + 1, 0);
        qtyGrid->addWidget(edUnit[i], i + 1, 1);
        qtyGrid->addWidget(txUnit[i], i + 1, 2);
    }
    itemGrid->addWidget(qty, row, 0, 1, 2);
    auto *prefs = new QGroupBox(QStringLiteral("Преференции"), item);
    auto *prefRow = new QVBoxLayout(prefs);
    // This tick is bound to the contract, so it holds for the whole contract; the three below it
    // belong to the current goods row.
    prefRow->addWidget(check(kon, "Pref1", QStringLiteral("Процедуры"), prefs));
    prefRow->addWidget(check(goods, "Pref2", QStringLiteral("Пошлина"), prefs));
    prefRow->addWidget(check(goods, "Pref3", QStringLiteral("Акциз"), prefs));
    prefRow->addWidget(check(goods, "Pref4", QStringLiteral("Н Д С"), prefs));
    itemGrid->addWidget(prefs, row++, 2, 1, 2);
    cbSert = check(goods, "Sert", QStringLiteral("Наличие сертификата происхождения"), item);
    itemGrid->addWidget(cbSert, row++, 0, 1, 4);
    auto *totals = new QHBoxLayout;
    totals->addWidget(new QLabel(QStringLiteral("Итого по товару:"), item));
    totals->addWidget(text(goods, "sum47", item));
    totals->addWidget(new QLabel(QStringLiteral("Итого по контракту:"), item));
    totals->addWidget(text(kon, "Sum47", item));
    itemGrid->addLayout(totals, row++, 0, 1, 4);
    root->addWidget(item);

    auto *extra = new QGroupBox(QStringLiteral("Дополнительные данные по контракту"), this);
    auto *extraRow = new QHBoxLayout(extra);
    extraRow->addWidget(new QLabel(QStringLiteral("Общий вес:"), extra));
    extraRow->addWidget(text(kon, "sum38", extra));
    extraRow->addWidget(new QLabel(QStringLiteral("Кг."), extra));
    extraRow->addWidget(new QLabel(QStringLiteral("Общая стоимость:"), extra));
    extraRow->addWidget(text(kon, "G12", extra));
    lbG121 = new QLabel(extra);
    extraRow->addWidget(lbG121);
    extraRow->addWidget(
        edit(kon, "G121", extra, QStringLiteral("Код валюты, в которой указана общая стоимость товаров")));
    root->addWidget(extra);

    Pages = new QTabWidget(this);
    auto *payments = new QWidget(Pages);
    auto *payLayout = new QVBoxLayout(payments);
    CountryPanel = new QWidget(payments);
    auto *countryRow = new QHBoxLayout(CountryPanel);
    countryRow->setContentsMargins(0, 0, 0, 0);
    cbCountry = new QComboBox(CountryPanel);
    cbCountry->setObjectName(QStringLiteral("cbCountry"));
    countryRow->addWidget(cbCountry, 1);
    cbMaxPlat = check(kon, "MAX_PLAT", QStringLiteral("Максимум по ТС"), CountryPanel);
    cbMaxPlat->ValueChecked = QStringLiteral("1");
    cbMaxPlat->ValueUnchecked = QStringLiteral("0");
    cbMaxPlat->setToolTip(QStringLiteral("Поставьте крестик для расчета максимальных платежей по ТС"));
    countryRow->addWidget(cbMaxPlat);
    payLayout->addWidget(CountryPanel);
    gr47 = new TDBGridEh(payments);
    gr47->setObjectName(QStringLiteral("gr47"));
    gr47->SetDataSource(dsKont47);
    gr47->ClearColumns();
    gr47->AddColumn(QStringLiteral("Letter"), QStringLiteral("Платеж"), 200);
    gr47->AddColumn(QStringLiteral("G472"), QStringLiteral("Основа"), 110);
    gr47->AddColumn(QStringLiteral("G473"), QStringLiteral("Ставка"), 80);
    gr47->AddColumn(QStringLiteral("G474"), QStringLiteral("Сумма (руб.)"), 110);
    gr47->SetGridReadOnly(true);
    payLayout->addWidget(gr47);
    Pages->addTab(payments, QStringLiteral("Платежи"));
    MaxPage = new QWidget(Pages);
    auto *maxGrid = new QGridLayout(MaxPage);
    // Rows are counted apart from the goods item's `row`, as this page has its own grid.
    int r = 0;
    for (const TKontraktSum &s : s_kontraktSums) {
        maxGrid->addWidget(new QLabel(QString::fromUtf8(s.caption), MaxPage), r, 0);
        maxGrid->addWidget(text(goods, s.rate, MaxPage), r, 1);
        TDBText *sum = text(goods, s.sum, MaxPage);
        // Appended in table order, which is what lets UpdateSumHints use one index for both the
        // control and its entry.
        SumEdits << sum;
        maxGrid->addWidget(sum, r++, 2);
    }
    // The seven payments fill rows 0 to 6, so this lands in row 7. Its sum is read from the
    // contract, unlike the per-goods sums above.
    maxGrid->addWidget(new QLabel(QStringLiteral("Таможенное оформление"), MaxPage), r, 0);
    maxGrid->addWidget(text(kon, "G474", MaxPage), r, 2);
    maxGrid->addWidget(new QLabel(QStringLiteral("руб."), MaxPage), r, 3);
    Pages->addTab(MaxPage, QStringLiteral("Максимум по ТС"));
    root->addWidget(Pages, 1);

    // the countries of the payments' filter
    Countries = {QStringLiteral("643"), QStringLiteral("051"), QStringLiteral("112"), QStringLiteral("398"),
                 QStringLiteral("417")};
    // A blank first item means no country filter.
    cbCountry->addItem(QString());
    for (const QString &c : std::as_const(Countries))
        cbCountry->addItem(ContractRefs().CountryField(c, QStringLiteral("KRNAIM")).toUpper());
    // Prepended after the loop so that the blank entry is not looked up in the classifier. From
    // here on list and combo box share their indexes: 0 is blank, 1 is "643", 2 is "051".
    Countries.prepend(QString());
    // Connected after the items are added: the first addItem moves the index from -1 to 0 and
    // would otherwise run the filter in the middle of building.
    connect(cbCountry, &QComboBox::currentIndexChanged, this, [this] { FilterPayments(); });
    // toggled also fires when the tick changes because another contract value is shown, so the
    // page and the country list follow the data and not just the mouse.
    connect(cbMaxPlat, &QCheckBox::toggled, this, [this] { UpdateCountryPanel(); });
    // the user's tick (not a contract shown with it) loads the missing union rates
    connect(cbMaxPlat, &QCheckBox::clicked, this, [this](bool on) {
        // Rates are loaded when koncu shows no rows; if it holds some, they are left as they are,
        // including those edited by hand.
        if (on && Con.koncu->Active() && Con.koncu->IsEmpty() && !Con.KonDop->IsEmpty()) {
            TWaitCursor wait;
            gr47->setEnabled(false);
            const TBookmark mark = Con.KonDop->GetBookmark();
            // Brings back the user's goods row and the grid whichever way the loop ends, including
            // by an exception.
            const auto restore = qScopeGuard([&] {
                Con.KonDop->GotoBookmark(mark);
                gr47->setEnabled(true);
            });
            // The version depends on the contract's date, not on the goods row, so one query
            // serves the whole loop.
            const int version = Con.GetTnvedVersion();
            // LoadUnionRates is given a version and a code but no row number, so the cursor itself
            // has to step through the goods.
            for (Con.KonDop->First(); !Con.KonDop->Eof(); Con.KonDop->Next())
                Con.LoadUnionRates(version, KontraktText(Con.KonDop, "G33"));
        }
    });
}

// Brings the controls in line with the current contract. The data handlers react to changes alone,
// so the first state has to be pulled in here.
void TfmKontrakt::showEvent(QShowEvent *event)
{
    TDForm::showEvent(event);
    setWindowTitle(QStringLiteral("Расчет контракта (номер %1)").arg(KontraktText(Con.Kon, "NUM")));
    // Any type other than 1 selects the import button, the same reading as in UpdateCountryPanel.
    if (QAbstractButton *b =
            TypeGroup->button(Con.Kon->FieldByName(QStringLiteral("Type"))->AsInteger() == 1 ? 1 : 0))
        b->setChecked(true);
    if (Con.kont47->Active())
        Con.kont47->First();
    UpdateTotalCurrency();
    UpdateCountryPanel();
    UpdateSumHints();
    GoodsDataChange();
    // A window can be shown more than once; the flag keeps the import question to the first time,
    // and is set before the call because the question opens a dialog.
    if (!m_checkedImport) {
        m_checkedImport = true;
        CheckImported();
    }
}

// Hiding the window saves what is still being typed. The contract comes before its goods and
// payments, and a table in browse state is skipped.
void TfmKontrakt::hideEvent(QHideEvent *event)
{
    for (TcdsTable *t : {Con.Kon, Con.KonDop, Con.kont47})
        if (t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
            t->Post();
    TDForm::hideEvent(event);
}

void TfmKontrakt::typeChanged(int type)
{
    // Clicking the button that is already selected must not put the contract into edit state. The
    // change stays pending here; hideEvent posts it if nothing else has.
    if (Con.Kon->FieldByName(QStringLiteral("Type"))->AsInteger() != type) {
        EditDataSet(Con.Kon);
        Con.Kon->FieldByName(QStringLiteral("Type"))->SetAsInteger(type);
    }
    UpdateCountryPanel();
}

// Adapts the window to the contract's type and the maximum tick. Export hides the country panel
// and the maximum page even when the tick is set in the record.
void TfmKontrakt::UpdateCountryPanel()
{
    const bool import = Con.Kon->FieldByName(QStringLiteral("Type"))->AsInteger() != 1;
    CountryPanel->setVisible(import);
    const bool max = import && cbMaxPlat->isChecked();
    Pages->setTabVisible(Pages->indexOf(MaxPage), max);
    cbCountry->setEnabled(max);
    lbCountry->setText(import ? QStringLiteral("Страна происхождения:")
                              : QStringLiteral("Страна назначения:"));
    cbSert->setEnabled(import);
    // Going back to the blank item emits currentIndexChanged, which runs FilterPayments; when the
    // list is already there no signal comes, so the call is made directly.
    if (cbCountry->currentIndex() != 0)
        cbCountry->setCurrentIndex(0); // refilters
    else
        FilterPayments();
}

void TfmKontrakt::FilterPayments()
{
    // Moving the payments table can raise data events that lead back here through GoodsDataChange,
    // so a nested call returns at once. A closed table has nothing to filter.
    if (m_inCountry || !Con.kont47->Active())
        return;
    m_inCountry = true;
    const auto done = qScopeGuard([this] { m_inCountry = false; });
    // value() gives an empty string for an index outside the list, so a combo box without a
    // selection means no filter.
    const QString country = Countries.value(cbCountry->currentIndex());
    // the master link keeps the goods item's rows; a country narrows them
    Con.kont47->OnFilterRecord =
        country.isEmpty() ? TDataSet::TFilterRecordEvent() : [country](TDataSet *ds, bool &accept) {
            // `country` is captured by value, since the table calls this long after FilterPayments
            // has returned.
            accept = KontraktText(ds, "CU") == country;
        };
    // With no country the filter is switched off altogether, and the rows of the goods item appear
    // unnarrowed.
    Con.kont47->SetFiltered(!country.isEmpty());
    Con.kont47->First();
}

// Refreshes what depends on the current goods row: the count, the remembered country, the unit
// rows and the payments filter. It runs on moves between rows and on changes of G33.
void TfmKontrakt::GoodsDataChange()
{
    // Reading the tables below may raise another data change; the flag stops the recursion.
    if (m_inGoods || m_destroying)
        return;
    m_inGoods = true;
    const auto done = qScopeGuard([this] { m_inGoods = false; });
    lbCount->setText(QString::number(Con.KonDop->Active() ? Con.KonDop->RecordCount() : 0));
    // Kept for OnNewRecord, which copies this country into a new goods row.
    setProperty("LastCountry", KontraktText(Con.KonDop, "G34"));
    Units.clear();
    // All three rows are hidden first and then shown one by one, so units of the previous code do
    // not linger when the new code has fewer or none.
    for (int i = 0; i < 3; ++i) {
        lbUnit[i]->setVisible(false);
        edUnit[i]->setVisible(false);
        txUnit[i]->setVisible(false);
    }
    const QString code = KontraktText(Con.KonDop, "G33");
    if (!code.isEmpty() && CollectUnits(Con.GetTnvedVersion(), code, Con.KonDop, Units, Con.Manager())) {
        for (const TUnitOfMeasure &u : std::as_const(Units)) {
            // Two unit codes are passed over, and a kind outside 2 to 4 has no row here and would
            // index past the arrays.
            if (u.code == u"166" || u.code == u"168" || u.kind < 2 || u.kind > 4)
                continue;
            const QString name = GetEdIzmShortName(u.code, QString());
            // A unit without a short name leaves its row hidden rather than showing an editor
            // without a unit.
            if (name.isEmpty())
                continue;
            // Kind 3, for example, gives index 1, the row "Ед.изм.2:" bound to Gedi2. If two units
            // have the same kind, the later one's name stays.
            const int i = u.kind - 2;
            lbUnit[i]->setVisible(true);
            edUnit[i]->setVisible(true);
            txUnit[i]->setVisible(true);
            // the unit names are calculated fields of the row: shown here only
            txUnit[i]->setText(name);
        }
    }
    FilterPayments();
}

// Adds the two-letter country from the contract to the tooltip, as in "Сумма пошлины (BY)" when
// CNTRB holds the code of Belarus. With no country field or a blank one the plain hint stays.
void TfmKontrakt::UpdateSumHints()
{
    for (int i = 0; i < SumEdits.size(); ++i) {
        const TKontraktSum &s = s_kontraktSums[i];
        QString hint = QString::fromUtf8(s.hint);
        if (s.country)
            if (const QString c = KontraktText(Con.Kon, s.country); !c.isEmpty())
                hint = QStringLiteral("%1 (%2)").arg(hint, CountryCodeToAbc2(c));
        SumEdits[i]->setToolTip(hint);
    }
}

// Shows the currency's "BUK" text beside the contract total, and blanks it when the total is null
// so that no unit stands next to an empty value.
void TfmKontrakt::UpdateTotalCurrency()
{
    const TField *g12 = Con.Kon->FindField(QStringLiteral("G12"));
    lbG121->setText(g12 && !g12->IsNull()
                        ? ContractRefs().CurrencyField(KontraktText(Con.Kon, "G121"), QStringLiteral("BUK"))
                        : QString());
}

// Takes a newly typed or picked code: stores it in the row, warns when another row of the contract
// has it, then opens the rates selection.
void TfmKontrakt::CodeEntered()
{
    // editingFinished comes with every loss of focus; without the modified test the rates window
    // would open each time the user tabs past the code.
    if (edG33->text().trimmed().isEmpty() || !edG33->isModified())
        return;
    // Writes the editor's text into the field now, since the steps below work on the table and not
    // on the control.
    edG33->DataLink()->UpdateDataNow();
    const QString code = edG33->text().trimmed();
    const int num = Con.Kon->FieldByName(QStringLiteral("NUM"))->AsInteger();
    const int current = Con.KonDop->FieldByName(QStringLiteral("G32"))->AsInteger();
    // another goods row of the contract with the code
    int other = 0;
    const TBookmark mark = Con.KonDop->GetBookmark();
    // The current row is excluded by its G32, or the code just stored would find itself. The scan
    // stops after the first match, and the extra Next() is harmless because the bookmark is
    // restored afterwards.
    for (Con.KonDop->First(); !Con.KonDop->Eof() && !other; Con.KonDop->Next())
        if (Con.KonDop->FieldByName(QStringLiteral("Num"))->AsInteger() == num &&
            Con.KonDop->FieldByName(QStringLiteral("G32"))->AsInteger() != current &&
            KontraktText(Con.KonDop, "G33") == code)
            other = Con.KonDop->FieldByName(QStringLiteral("G32"))->AsInteger();
    Con.KonDop->GotoBookmark(mark);
    const QString country = Countries.value(cbCountry->currentIndex());
    if (other &&
        !AskYesNoFmt(
            QStringLiteral("Внимание! Данный код уже присутствует в контракте (товар № %s). Продолжить?"),
            {other})) {
        // On refusal a pending edit of the row is dropped, so that the editor can be refilled from
        // the row's own value.
        if (Con.KonDop->State() == dsEdit || Con.KonDop->State() == dsInsert)
            Con.KonDop->Cancel();
        edG33->setText(KontraktText(Con.KonDop, "G33"));
        // Otherwise the next loss of focus would treat the restored text as a new entry and ask
        // again.
        edG33->setModified(false);
        return;
    }
    // Mode 1 marks a code that has just been entered; the button for viewing rates passes 0.
    SelectGoodsRates(Con.GetTnvedVersion(), edG33, 1, country);
}

// Checks the code, collects its nomenclature records, opens the manager's rates window over the
// goods or union row, then sets preference ticks and marking and posts the goods row. Failed
// lookups throw EZRNError before the window opens. A null `codeEdit` means the code of the current
// row.
void SelectGoodsRates(int version, QLineEdit *codeEdit, int mode, const QString &country)
{
    Tdm_con &con = ContractModule();
    TcdsTable *goods = con.KonDop;
    const QString code = codeEdit ? codeEdit->text().trimmed() : KontraktText(goods, "G33");
    IZRNTnvedManager3 *manager = con.Manager();
    if (!manager || manager->CheckCode(version, code, KontraktDate(con), false) != 0)
        throw EZRNError(QStringLiteral("Код ТН ВЭД %1 не найден!").arg(code));
    QString origin = ContractRefs().CountryField(KontraktText(goods, "G34"), QStringLiteral("KOD"));
    // An unknown or blank origin still needs a key for the country lookup below, so a placeholder
    // is passed instead of an empty string.
    if (origin.isEmpty())
        origin = QStringLiteral("???");
    ComPtr<IZRNDataRecord> countries;
    // Both the status and the pointer are checked, because the window below is given the record
    // itself.
    if (manager->GetTnvedCCRecord(version, code, origin, countries.put()) != S_OK || !countries)
        throw EZRNError(QStringLiteral("Ошибка при обращении к таблице TNVEDCC"));
    const bool exportType = con.Kon->FieldByName(QStringLiteral("Type"))->AsInteger() == 1;
    // The bits add up by type and mode: import gives 0x11, or 0x13 in mode 1; export gives 0x21,
    // or 0x23 in mode 1.
    int options = 1;
    if (exportType)
        options |= 0x20;
    if (mode == 1)
        options |= 2;
    if (!exportType)
        options |= 0x10;
    ComPtr<IZRNDataRecord> base;
    if (manager->GetTnvedRecord(version, code, base.put()) != S_OK || !base)
        throw EZRNError(QStringLiteral("Ошибка при обращении  к таблице TNVED"));
    TDataSet *target = goods;
    // For a union country other than "643" the window works on that country's row in koncu. This
    // needs both a union record for the code and an existing row for Num, G32 and country;
    // otherwise the goods row stays the target. Locate also leaves koncu's cursor on the row it
    // found.
    if (!country.isEmpty() && country != u"643") {
        ComPtr<IZRNDataRecord> unionRecord;
        if (manager->GetTnvedCURecord(version, code, country, unionRecord.put()) == S_OK && unionRecord &&
            con.koncu->Locate(QStringLiteral("Num;G32;CU"),
                              QVariantList{goods->FieldByName(QStringLiteral("Num"))->AsVariant(),
                                           goods->FieldByName(QStringLiteral("G32"))->AsVariant(), country}))
            target = con.koncu;
    }
    const ComPtr<IZRNDataRecord> row = MakeCom<TZRNDataRecord>(target, false).As<IZRNDataRecord>();
    const ComPtr<IZRNDataRecord> rowCountries =
        MakeCom<TZRNDataRecord>(con.KonDopCC, false).As<IZRNDataRecord>();
    // Blank country means the home one here, so "643" is passed for it.
    SafeCallCheck(manager->ShowRatesWindow(row.get(), rowCountries.get(), base.get(), countries.get(),
                                           KontraktText(goods, "G312"),
                                           country.isEmpty() ? QStringLiteral("643") : country, options),
                  QStringLiteral("ShowRatesWindow"));
    // Tests the lowest bit of the code's SIGN: 1 or 3 qualifies, 2 does not, and neither does an
    // absent code, whose sign is 0.
    const auto qualifies = [&](int kind, const char *field) {
        return (ContractRefs().PrefCodeSign(kind, KontraktText(goods, field)) & 1) != 0;
    };
    // Writes only when the tick is off or null, which avoids putting the row into edit state for
    // nothing.
    const auto setFlag = [&](const char *field) {
        TField *f = goods->FieldByName(QLatin1String(field));
        if (f->IsNull() || !f->AsBoolean()) {
            EditDataSet(goods);
            f->SetAsBoolean(true);
        }
    };
    const auto flagOf = [&](const char *field) {
        const TField *f = goods->FieldByName(QLatin1String(field));
        return !f->IsNull() && f->AsBoolean();
    };
    // Ticks are raised here but not cleared, so one set by the user survives a rate choice that
    // does not qualify.
    if (!flagOf("Pref2") && qualifies(2, "ImpPref"))
        setFlag("Pref2");
    // For export Pref2 alone is considered. Pref5 follows the same test as Pref2, but for import
    // only.
    if (!exportType) {
        if (!flagOf("Pref4") && qualifies(4, "NdsEdi"))
            setFlag("Pref4");
        if (!flagOf("Pref5") && qualifies(2, "ImpPref"))
            setFlag("Pref5");
    }
    const QDate date = con.CalcDate().isValid() ? con.CalcDate() : QDate::currentDate();
    // Two table rows are packed into one number: key "49" adds 1 and key "61" adds 2, so a code
    // with both gets 3 and one with neither gets 0.
    const int marking = (ContractRefs().HasKoeff(code, QStringLiteral("49"), date) ? 1 : 0) +
                        (ContractRefs().HasKoeff(code, QStringLiteral("61"), date) ? 2 : 0);
    TField *mark = goods->FieldByName(QStringLiteral("Markirovka"));
    // Null is tested apart from the value, so that a row not yet marked gets an explicit 0.
    if (mark->IsNull() || mark->AsInteger() != marking) {
        EditDataSet(goods);
        mark->SetAsInteger(marking);
    }
    if (goods->State() == dsEdit || goods->State() == dsInsert)
        goods->Post();
    // The code has been dealt with, so the next loss of focus must not start CodeEntered again.
    if (codeEdit)
        codeEdit->setModified(false);
}

// Runs the contract's calculation, then refreshes the hints, which read the contract's country
// fields, and the payments view. If the calculation throws, the closing message is not reached and
// KontraktGuard shows the error instead.
void TfmKontrakt::Calculate(bool showProtocol)
{
    RunContractCalculation(Con.Kon->FieldByName(QStringLiteral("NUM"))->AsInteger(), showProtocol);
    UpdateSumHints();
    FilterPayments();
    ShowInfoMsg(QStringLiteral("Расчет окончен!"));
}

void TfmKontrakt::Spread()
{
    // The goods row still being edited is posted first so that its values take part in the
    // spreading.
    if (Con.KonDop->State() == dsEdit || Con.KonDop->State() == dsInsert)
        Con.KonDop->Post();
    double amount = 0;
    // The contract's calculation currency is the dialog's starting choice; the dialog may change
    // it along with the other arguments, and nothing is spread unless it returns true.
    QString currency = KontraktText(Con.Kon, "G221");
    int proportion = 0;
    bool round = false;
    if (ShowSpreadDialog(amount, currency, proportion, round, Con.CalcDate()))
        SpreadAmount(amount, currency, proportion, round);
}

void TfmKontrakt::Clear()
{
    if (AskYesNo(QStringLiteral("Удалить данные по всему текущему контракту")))
        ClearContract(Con.Kon->FieldByName(QStringLiteral("NUM"))->AsInteger());
}

void TfmKontrakt::Print()
{
    PrintContract(Con);
}

void TfmKontrakt::ExportToExcel()
{
    ExportContractToExcel(Con);
}

void TfmKontrakt::ImportFromExcel()
{
    ImportContractFromExcel(Con);
}

// Offers base rates for an imported contract. The mark in IMPORT is cleared after either answer,
// so an import is asked about once; an exception while refreshing leaves the mark in place.
void TfmKontrakt::CheckImported()
{
    TField *imported = Con.Kon->FieldByName(QStringLiteral("IMPORT"));
    if (imported->IsNull() || imported->AsInteger() != 1)
        return;
    if (AskYesNoRemembered(
            QStringLiteral("Данные были импортированы в Расчет контракта из программы Ворсилан. "
                           "Заменить ставки на базовые?"),
            QStringLiteral("CONTRACT_SET_BASE"), QStringLiteral("Внимание!"))) {
        TWaitCursor wait;
        // RefreshAllGoodsRates works from the current row on, so it has to start at the first one.
        Con.KonDop->First();
        Con.RefreshAllGoodsRates();
    }
    EditDataSet(Con.Kon);
    imported->Clear();
    Con.Kon->Post();
}

// Opens the chooser that fits the control's field, from F4, a double click or the rates button. A
// control that is not data-bound, or has no field, is ignored.
void TfmKontrakt::PickValue(QWidget *control)
{
    auto *db = dynamic_cast<TDBControl *>(control);
    TField *field = db ? db->Field() : nullptr;
    if (!field)
        return;
    TDataSet *ds = field->DataSet();
    const QString name = field->FieldName();
    const TDateTime date = KontraktDate(Con);
    // Fields known by name are tried before the type tests, so that a code stored as a number gets
    // its classifier and not the calculator.
    if (name == u"G221" || name == u"G121" ||
        name.compare(QStringLiteral("G45v"), Qt::CaseInsensitive) == 0) {
        QString code;
        if (SelectValutaCode(field->AsString(), code, date)) {
            EditDataSet(ds);
            field->SetAsString(code);
        }
    } else if (name == u"G33") {
        QString code = field->AsString();
        if (SelectTnvedCode(code)) {
            edG33->setText(code);
            // QLineEdit::setText clears the modified flag, and CodeEntered returns at once without
            // it, so the flag is set by hand.
            edG33->setModified(true);
            CodeEntered();
        }
    } else if (name == u"G34") {
        if (SelectCountry(field->AsString(), QStringLiteral("Выбор страны"), date)) {
            EditDataSet(ds);
            field->SetAsString(OksmtSelectedKod);
        }
    } else if (field->DataType() == ftFloat || field->DataType() == ftInteger ||
               field->DataType() == ftSmallint) {
        double value = field->AsFloat();
        if (ShowCalculator(value)) {
            EditDataSet(ds);
            field->SetAsFloat(value);
        }
    } else if (field->DataType() == ftDate || field->DataType() == ftDateTime) {
        // The calendar opens on the contract's date, or today when there is none, whatever the
        // field itself holds.
        if (SelectDateDlg(date) == QDialog::Accepted) {
            EditDataSet(ds);
            field->SetAsDateTime(SelectedDate());
        }
    }
}

// Serves the editors made by the `edit` helper in build().
bool TfmKontrakt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        KontraktGuard([&] { PickValue(qobject_cast<QWidget *>(watched)); });
        // Swallowing the double click keeps the line edit from selecting a word on top of the
        // picker.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter moves on like Tab and is not passed to the editor. For the goods code the
            // entry is then finished by the loss of focus, which leads to CodeEntered.
            focusNextChild();
            return true;
        }
    }
    return TDForm::eventFilter(watched, event);
}

// A handled key is set to 0 and the base class is not called, so the key has no second effect.
void TfmKontrakt::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_F4) {
        KontraktGuard([this] { PickValue(focusWidget()); });
        key = 0;
        return;
    }
    if (key == Qt::Key_F5) {
        KontraktGuard([this] { Calculate(true); });
        key = 0;
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

void TfmKontrakt::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    SaveGridLayoutTo(ini, section + QStringLiteral(".gr47"), gr47);
}

// The section suffix must match the one in SavePlacement, or the saved columns are not found.
void TfmKontrakt::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    LoadGridLayoutFrom(ini, section + QStringLiteral(".gr47"), gr47, 23);
}

// Returns the previous runner so that the caller can put it back later. An empty runner would make
// the next ShowContractWindow throw when it is called.
TContractWindowRunner SetContractWindowRunner(TContractWindowRunner runner)
{
    return std::exchange(KontraktRunner(), std::move(runner));
}

// Opens the tables, prepares the contract and runs the window over it, in that order, since the
// window reads the current contract as soon as it is shown.
void ShowContractWindow(int num)
{
    Tdm_con &con = ContractModule();
    // Declared before the window, so it runs after the window is destroyed: the destructor still
    // finds the tables open. Being set before the opening, it also closes them when opening or
    // preparing throws.
    const auto close = qScopeGuard([&con] { con.CloseContractTables(); });
    con.OpenContractTables();
    PrepareContract(num);
    TfmKontrakt window;
    KontraktRunner()(window);
}
