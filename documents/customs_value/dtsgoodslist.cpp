// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsgoodslist.h"

#include "calc/dts/dtscalc.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/schema/schemasqlnames.h"
#include "calc/dts/dtsviewer.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/windows/windowservices.h"
#include "documents/customs_value/dtsdocument.h"
#include "documents/customs_value/dtsgoodsrules.h"
#include "framework/core/data3ini.h"
#include "declaration/windows/gtddocument.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/error/zrnerror.h"

#include <cmath>
#include <limits>

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <memory>
#include <tuple>
#include <optional>

namespace {

// Shows the declaration's goods items in a grid where their part in the DTS and their valuation
// methods are changed, with panels totalling the costs. The viewer decides which DTS tables are
// current; RefreshView points the grid's source at them, adjusts the method columns and refills
// the visible panels. The totals are computed by free functions that walk the data sets, on a
// database copy where one can be made. Edits come back through the source's data and state events:
// the first remembers a method change, the second clears the item's amounts once the change is
// posted.
const QString ListDtsSection = QStringLiteral("fmListDts");
const QString ListDtsPrintType = QStringLiteral("{56C05ACD-D0C7-43E5-B12D-CC9706598171}");
// The time after an accepted click on the DTS cell during which further clicks are dropped.
constexpr int ListDtsToggleGuardMs = 500;

// A closed or empty table and a missing field all give an empty string, so callers that convert it
// to a number get 0.
QString ListDtsText(TDataSet *table, const QString &name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return {};
    const TField *field = table->FindField(name);
    return field ? field->AsString() : QString();
}

// A field's number; some amount fields are stored as text.
double ListDtsValue(const TField *field)
{
    if (!field || field->IsNull())
        return 0.0;
    // A text amount such as "1234,50" is read as 1234.5; text that does not parse counts as 0.
    return field->IsNumeric() ? field->AsFloat() : field->AsString().trimmed().replace(u',', u'.').toDouble();
}

double ListDtsNumber(TDataSet *table, const char *name)
{
    return ListDtsValue(table->FindField(QLatin1String(name)));
}

// The sheet fields of the three sums by DTS kind: USD value, rouble value, price.
bool ListDtsSumFields(int kind, const char *&usd, const char *&rub, const char *&price)
{
    // Only kind 10 replaces this default. The two other names are left untouched when the function
    // returns false, so they may be used only after true.
    price = "D112";
    switch (kind) {
    case 0:
    case 5:
    case 6:
    case 7:
    case 8:
        usd = "D23B";
        rub = "D23A";
        return true;
    case 1:
    case 9:
        usd = "D27B";
        rub = "D27A";
        return true;
    case 2:
    case 3:
        usd = "D18S";
        rub = "D18";
        return true;
    case 10:
        usd = "D18S";
        rub = "D18";
        price = "D17A";
        return true;
    case 4:
    case 11:
        usd = "D13AS";
        rub = "D13A";
        return true;
    default:
        // Kind 12, which dtsKind gives without a DTS record, ends here: the totals then hold only
        // the goods counts.
        return false;
    }
}

// A copy of the declaration's rows of a table that follows the goods item,
// read from the database; null for a table without one (its rows are read
// where they are).
std::unique_ptr<TcdsQuery> ListDtsDeclarationCopy(TDataSet *rows, const QString &nd, const QString &goodsKey,
                                                  const QStringList &columns = {})
{
    // A copy needs a client table with a database manager and an alias that names its server by
    // name or GUID; otherwise the caller walks the table it already has.
    auto *table = qobject_cast<TcdsTable *>(rows);
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    if (!alias || !table->GetDBManager() || (alias->ServerName().isEmpty() && alias->ServerGUID().isEmpty()))
        return nullptr;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    // The field's own spelling is preferred because a quoted SQL name may be case-sensitive; the
    // requested name is the fallback.
    const TField *key = table->FindField(QStringLiteral("ND"));
    const TField *order = table->FindField(goodsKey);
    QStringList selected;
    // Columns the table lacks are skipped and repeated ones are selected once. If nothing remains,
    // the query selects every column.
    for (const QString &c : columns)
        if (const TField *f = table->FindField(c); f && !selected.contains(QuotedSqlName(f->FieldName())))
            selected.append(QuotedSqlName(f->FieldName()));
    // All four parts go into one arg call, which substitutes in a single pass, so a percent sign
    // inside a name is not taken for a placeholder.
    q->SetSQLText(QStringLiteral("SELECT %4 FROM %1 WHERE %2 = :ND ORDER BY %3")
                      .arg(QuotedSqlName(table->TableName),
                           QuotedSqlName(key ? key->FieldName() : QStringLiteral("ND")),
                           QuotedSqlName(order ? order->FieldName() : goodsKey),
                           selected.isEmpty() ? QStringLiteral("*") : selected.join(QStringLiteral(", "))));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->OpenRows();
    return q;
}

QString ListDtsAmount(double value, bool grouped)
{
    // Zero and negative amounts give an empty text. 1234567.5 becomes "1,234,567.50" when grouped
    // and "1234567.50" otherwise.
    if (value <= 0)
        return {};
    return grouped ? QLocale(QLocale::English).toString(value, 'f', 2) : QString::number(value, 'f', 2);
}

} // namespace

// The amounts survive a change to method 6, to a method the item already had in either field, or
// between methods starting with 2 and 3. From "1" to "2" gives false, from "2" to "3" gives true,
// and from "6" with base method "2" to "3" also gives true.
bool DtsMethodChangeKeepsAmounts(const QString &newText, const QString &g451, const QString &g452)
{
    if (newText == u"6" || newText == g451 || newText == g452)
        return true;
    const auto isSimilar = [](const QString &text) { return text.startsWith(u'2') || text.startsWith(u'3'); };
    return isSimilar(newText) && (isSimilar(g451) || isSimilar(g452));
}

// Works in two passes: the sheets are first read into a table by goods number, then the goods
// items are walked and the values of those in the DTS are added up. This avoids a look-up in the
// sheets for each goods item.
TDtsGoodsTotals DtsGoodsListTotals(TDataSet *goods, TDataSet *sheets, int kind)
{
    TDtsGoodsTotals totals;
    if (!goods || !goods->Active())
        return totals;
    const char *usd = nullptr, *rub = nullptr, *price = nullptr;
    const bool sums = ListDtsSumFields(kind, usd, rub, price);
    // the method-6 kinds have no box list: their totals carry no cost rows
    std::optional<TDTSGraphList> boxes;
    if (kind != 4 && kind < 11)
        boxes.emplace(kind);
    // the fields summed: the three sums, then each box's amount in roubles
    QStringList names;
    QList<int> boxOfName;
    if (sums) {
        // The order matters: positions 0 to 2 are read below as USD value, rouble value and price,
        // and box amounts start at 3. Boxes without a rouble field are skipped, so boxOfName keeps
        // the real box index: if box 0 has none and box 1 has one, position 3 maps to box 1.
        names = {QLatin1String(usd), QLatin1String(rub), QLatin1String(price)};
        boxOfName = {-1, -1, -1};
        for (int i = 0; boxes && i < boxes->Count(); ++i)
            if (const QString &f = boxes->GetGraph(i).Columns[TDTSGraphList::colRouble]; !f.isEmpty()) {
                names.append(f);
                boxOfName.append(i);
            }
    }
    // the live goods sheets follow the goods item: their declaration's rows are read as a copy
    const std::unique_ptr<TcdsQuery> copy =
        dm && sheets == dm->dts_dob && sums
            ? ListDtsDeclarationCopy(sheets, ListDtsText(goods, QStringLiteral("ND")), QStringLiteral("D32"),
                                     QStringList{QStringLiteral("D32")} + names)
            : nullptr;
    // When no copy could be made, the given table itself is walked and its row restored
    // afterwards.
    if (copy)
        sheets = copy.get();
    // every goods sheet read once: its values by goods number (NaN for an empty field)
    QHash<int, QList<double>> values;
    if (sums && sheets && sheets->Active()) {
        QList<const TField *> fields;
        for (const QString &name : std::as_const(names))
            fields.append(sheets->FindField(name));
        const TField *number = sheets->FindField(QStringLiteral("D32"));
        // a table shown elsewhere (the first DTS's copy) is put back on its sheet
        const int shown = !copy && number && !sheets->IsEmpty() ? number->AsInteger() : -1;
        sheets->DisableControls();
        // Returns to the former row before the controls are enabled, so they do not follow the
        // walk. The guard is declared after the copy and therefore runs while the copy still
        // exists.
        const auto enable = qScopeGuard([sheets, shown] {
            if (shown >= 0)
                sheets->Locate(QStringLiteral("D32"), shown);
            sheets->EnableControls();
        });
        for (sheets->First(); number && !sheets->Eof(); sheets->Next()) {
            const int g = number->AsInteger();
            if (values.contains(g))
                continue; // the first sheet of a goods item counts, as a look-up finds it
            QList<double> row;
            row.reserve(fields.size());
            // NaN keeps an empty field apart from a zero: a box amount of 0 still produces a cost
            // row, an empty one does not.
            for (const TField *f : std::as_const(fields))
                row.append(!f || f->IsNull() ? std::numeric_limits<double>::quiet_NaN() : ListDtsValue(f));
            values.insert(g, row);
        }
    }
    // Maps a box label to its index in RoubleCosts, which keeps the order in which labels first
    // appear.
    QHash<QString, int> rows;
    // the live goods list with nothing pending is read as a copy too: walking it would move its windows
    const std::unique_ptr<TcdsQuery> goodsCopy =
        dm && goods == dm->Doblist && goods->State() == dsBrowse
            ? ListDtsDeclarationCopy(goods, ListDtsText(goods, QStringLiteral("ND")), QStringLiteral("G32"),
                                     {QStringLiteral("G32"), QStringLiteral("IsDts")})
            : nullptr;
    // Null when a copy is walked, as there is then no visible position to put back.
    TDataSet *live = goodsCopy ? nullptr : goods;
    if (goodsCopy)
        goods = goodsCopy.get();
    goods->DisableControls();
    const auto restore = qScopeGuard([goods] { goods->EnableControls(); });
    const QString position =
        !live || goods->IsEmpty() ? QString() : ListDtsText(goods, QStringLiteral("G32"));
    const TField *isDts = goods->FindField(QStringLiteral("IsDts"));
    const TField *goodsNumber = goods->FindField(QStringLiteral("G32"));
    const auto sum = [](double v) { return std::isnan(v) ? 0.0 : v; };
    for (goods->First(); !goods->Eof(); goods->Next()) {
        // Counted before the check of the DTS mark, so this is the number of all goods items.
        ++totals.Goods;
        if (!isDts || !isDts->AsBoolean())
            continue;
        ++totals.InDts;
        // An item marked for the DTS but without a sheet is still counted in InDts; it just adds
        // no amounts.
        const auto found = values.constFind(goodsNumber ? goodsNumber->AsInteger() : 0);
        if (found == values.constEnd())
            continue;
        const QList<double> &row = *found;
        // The first three positions exist in every stored row, because values is filled only when
        // the kind has sum fields.
        totals.ValueUsd += sum(row.at(0));
        totals.ValueRub += sum(row.at(1));
        totals.PriceRub += sum(row.at(2));
        for (int n = 3; n < row.size(); ++n) {
            if (std::isnan(row.at(n)))
                continue;
            // Positions from 3 on exist only if the box list was built, so boxes holds a value
            // here. Boxes sharing a label share a row: 100 and 50 under one label give 150.
            const QString &label = boxes->GetGraph(boxOfName.at(n)).Columns[TDTSGraphList::colLabel];
            auto cost = rows.constFind(label);
            if (cost == rows.constEnd()) {
                cost = rows.insert(label, int(totals.RoubleCosts.size()));
                totals.RoubleCosts.append({label, 0.0});
            }
            totals.RoubleCosts[*cost].second += row.at(n);
            // For kind 0, box 12 is accumulated from boxes 11а and 11б while their own rows are
            // still kept.
            if (kind == 0 && (label == u"11а" || label == u"11б"))
                totals.Box12 += row.at(n);
        }
    }
    // Runs before the guard enables the controls, so the grid shows the former goods item again
    // without following the walk.
    if (!position.isEmpty())
        goods->Locate(QStringLiteral("G32"), position.toInt());
    return totals;
}

// Groups the rows by position number and currency code: amounts of 100.00 and 50.50 under one pair
// give a single entry of 150.50. The rate is taken from the first row of the pair. The walk does
// not return to the former row, so a caller that needs the position passes a copy.
QList<TDtsForeignCost> DtsForeignCosts(TDataSet *rows)
{
    QList<TDtsForeignCost> costs;
    if (!rows || !rows->Active())
        return costs;
    QHash<QPair<QString, QString>, int> index;
    rows->DisableControls();
    const auto restore = qScopeGuard([rows] { rows->EnableControls(); });
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QPair<QString, QString> key{ListDtsText(rows, QStringLiteral("NPOZ")),
                                          ListDtsText(rows, QStringLiteral("VALKOD"))};
        auto found = index.constFind(key);
        if (found == index.constEnd()) {
            found = index.insert(key, int(costs.size()));
            costs.append({key.first, key.second, 0.0, ListDtsNumber(rows, "VALKURS")});
        }
        costs[*found].Sum += ListDtsNumber(rows, "VALSUM");
    }
    // Both keys are compared as text, so position "10" comes before "9". The indexes collected
    // above are no longer valid after the sort.
    std::sort(costs.begin(), costs.end(), [](const TDtsForeignCost &a, const TDtsForeignCost &b) {
        return std::tie(a.Npoz, a.Valkod) < std::tie(b.Npoz, b.Valkod);
    });
    return costs;
}

TfmListDts::TfmListDts(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    setObjectName(QStringLiteral("fmListDts"));
    setWindowTitle(QStringLiteral("ДTC - список товаров"));
    m_source = new TDataSource(this);
    m_source->setObjectName(QStringLiteral("dsqDts_dob"));
    if (dm)
        m_source->SetDataSet(dm->Doblist);
    // The handlers are attached after the data set, so the first assignment does not reach them;
    // RefreshView at the end of the constructor records the starting methods.
    m_source->OnDataChange = [this](TDataSource *, TField *field) { goodsDataChange(field); };
    m_source->OnStateChange = [this](TDataSource *) { goodsStateChange(); };

    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *splitter = new QSplitter(Qt::Vertical, ClientArea());
    ClientArea()->layout()->addWidget(splitter);
    m_grid = new TZRNGrid(splitter);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->SetDataSource(m_source);
    // Lets eventFilter see the space key before the grid does.
    m_grid->installEventFilter(this);
    m_grid->BeginLayout();
    m_grid->ClearColumns();
    for (const auto &[field, title, width] :
         {std::tuple{"G32", "№", 40}, std::tuple{"IsDts", "ДТС", 40}, std::tuple{"G451", "Метод", 50},
          std::tuple{"G452", "Баз. метод", 60}, std::tuple{"G33", "Код ТНВЭД", 90},
          std::tuple{"G312", "Наименование", 300}}) {
        TColumnEh *column = m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
        if (qstrcmp(field, "IsDts") == 0) {
            column->SetCheckboxes(true);
            column->SetReadOnly(true); // toggled by the window, never by the editor
        } else if (qstrcmp(field, "G451") != 0 && qstrcmp(field, "G452") != 0) {
            // The two method columns are left out here because RefreshView sets their access by
            // the DTS kind.
            column->SetReadOnly(true);
        }
    }
    m_grid->EndLayout();
    // the description on one line
    m_grid->OnGetCellText = [](TDBGridEh *, TColumnEh *column, QString &text) {
        if (!column || column->FieldName() != u"G312")
            return false;
        // The pair of carriage return and line feed is replaced first, so one line break becomes
        // one space and not two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
        return true;
    };
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        const TColumnEh *column = m_grid->Column(index.column());
        if (column && column->FieldName() == u"IsDts")
            run([this] { IsDtsCellClicked(); });
    });
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { run([this, index] { DoubleClickRow(index.column()); }); });

    auto *panels = new QWidget(splitter);
    auto *dock = new QHBoxLayout(panels);
    dock->setContentsMargins(0, 0, 0, 0);
    // a panel's caption with its own close button, which clears the panel's flag
    const auto header = [this](QWidget *panel, const QString &caption, int flag) {
        auto *row = new QWidget(panel);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(caption, row), 1);
        auto *close = new QToolButton(row);
        close->setObjectName(QStringLiteral("btnClose_") + panel->objectName());
        close->setAutoRaise(true);
        close->setText(QStringLiteral("×"));
        close->setToolTip(QStringLiteral("Закрыть"));
        // Clears only this panel's bit and goes through SetPanelFlags, which keeps the menu's
        // check mark in step with the panel.
        connect(close, &QToolButton::clicked, this,
                [this, flag] { run([this, flag] { SetPanelFlags(m_panelFlags & ~flag); }); });
        line->addWidget(close);
        return row;
    };
    m_foreignPanel = new QWidget(panels);
    m_foreignPanel->setObjectName(QStringLiteral("twGRG"));
    auto *foreignLayout = new QVBoxLayout(m_foreignPanel);
    foreignLayout->addWidget(header(m_foreignPanel,
                                    QStringLiteral("Расходы в иностранной валюте по всем товарам (графа Г)"),
                                    pfForeignCosts));
    m_foreign = new QTableWidget(0, 4, m_foreignPanel);
    m_foreign->setObjectName(QStringLiteral("grG"));
    m_foreign->setHorizontalHeaderLabels({QStringLiteral("Номер позиции"), QStringLiteral("Код валюты"),
                                          QStringLiteral("Сумма"), QStringLiteral("Курс валюты")});
    m_foreign->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_foreign->verticalHeader()->hide();
    foreignLayout->addWidget(m_foreign);
    dock->addWidget(m_foreignPanel);
    m_costsPanel = new QWidget(panels);
    m_costsPanel->setObjectName(QStringLiteral("twCostsRub"));
    auto *costsLayout = new QVBoxLayout(m_costsPanel);
    costsLayout->addWidget(
        header(m_costsPanel, QStringLiteral("Расходы в рублях по всем товарам"), pfRoubleCosts));
    m_costs = new QTableWidget(0, 2, m_costsPanel);
    m_costs->setObjectName(QStringLiteral("grCostsRub"));
    m_costs->setHorizontalHeaderLabels({QStringLiteral("Номер позиции"), QStringLiteral("Сумма")});
    m_costs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_costs->verticalHeader()->hide();
    costsLayout->addWidget(m_costs);
    dock->addWidget(m_costsPanel);
    m_sumPanel = new QWidget(panels);
    m_sumPanel->setObjectName(QStringLiteral("twSum"));
    auto *form = new QFormLayout(m_sumPanel);
    form->addRow(header(m_sumPanel, QStringLiteral("Итого:"), pfSummary));
    for (const char *caption : {"Всего товаров", "Из них в ДТС", "Таможенная стоимость (USD)",
                                "Таможенная стоимость (рубли)", "Цена сделки (рубли)"}) {
        auto *value = new QLabel(m_sumPanel);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The caption is also the key under which RebuildTotals finds the label. It uses the
        // result without a null check, so both places must have the same wording.
        m_sums.insert(QString::fromUtf8(caption), value);
        form->addRow(QString::fromUtf8(caption) + u':', value);
    }
    dock->addWidget(m_sumPanel);
    splitter->setStretchFactor(0, 3);

    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Список товаров"));
    // The last argument places the command: true for the toolbar, false for the window's menu. The
    // name is the key for Item, which updateCommands and SetPanelFlags rely on.
    addItem(
        "TBItem1", QStringLiteral("Снять отметки со всех товаров"), [this] { SetAllIsDts(false); }, true);
    addItem(
        "TBItem2", QStringLiteral("Отметить все товары"), [this] { SetAllIsDts(true); }, true);
    addItem(
        "btnSplitCosts", QStringLiteral("Раскидать расходы"), [this] { btnSplitCostsClick(); }, true);
    addItem(
        "mGRG", QStringLiteral("Показывать расходы в иностранной валюте"),
        [this] { SetPanelFlags(m_panelFlags ^ pfForeignCosts); }, false);
    addItem(
        "mCostsRub", QStringLiteral("Показывать расходы в рублях"),
        [this] { SetPanelFlags(m_panelFlags ^ pfRoubleCosts); }, false);
    addItem(
        "MSum", QStringLiteral("Показывать суммарные характеристики"),
        [this] { SetPanelFlags(m_panelFlags ^ pfSummary); }, false);
    AttachDtsViewer(this, ToolbarItems(), menu);
    // the other DTS shown: its goods items' part and totals
    TDtsViewer::Instance(true)->FrameRefresh = [list = QPointer<TfmListDts>(this)] {
        if (list)
            list->RefreshView();
    };

    OnPrint = [this](QObject *) {
        run([] {
            DeclWindowServices().PrintReport(ListDtsPrintType, ListDtsText(dm->Decl, QStringLiteral("ND")));
        });
    };
    OnOutput = [this](QObject *) {
        run([] { ExportDtsDeclaration(ListDtsText(dm->Decl, QStringLiteral("ND"))); });
    };
    OnCheck = [this](QObject *) { run([this] { RunDeclarationXmlCheck(Context()); }); };
    // The saved layout is loaded before RefreshView, so the method columns' visibility is decided
    // by the DTS kind and not by what was saved. RefreshView also needs the menu items and panels
    // created above.
    LoadGridLayout(objectName(), m_grid, 0);
    m_panelFlags = ReadData3Integer(ListDtsSection, QStringLiteral("Panels"), pfSummary | pfRoubleCosts);
    RefreshView();
}

TfmListDts::~TfmListDts()
{
    SaveGridLayout(objectName(), m_grid);
    WriteData3Integer(ListDtsSection, QStringLiteral("Panels"), m_panelFlags);
    if (!dm)
        return;
    // a method typed last and the declaration reach the database when the window goes
    for (TDataSet *table : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->Decl)}) {
        // Goods come before the declaration; a table with no pending edit is passed over.
        if (!table->Active() || !IsEditState(table->State()))
            continue;
        // An exception leaving a destructor would end the program, and catching it per table still
        // lets the second one be posted.
        try {
            table->Post();
        } catch (const std::exception &) {
            // a record that cannot be posted stays in its state for the declaration's windows
        }
    }
}

void TfmListDts::run(const std::function<void()> &work)
{
    // Commands, clicks and the space key pass through here, so an exception goes to
    // RunShowingErrors instead of escaping into Qt's event handling.
    RunShowingErrors(work);
}

// The name serves both as object name and as key in m_items, so it must be unique within the
// window; a repeated name would replace the earlier entry.
TTBItem *TfmListDts::addItem(const char *name, const QString &caption, const std::function<void()> &click,
                             bool toolbar)
{
    TTBCustomItem *parent = toolbar ? ToolbarItems() : MainMenuRootItem();
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->OnClick = [this, click](QObject *) { run(click); };
    parent->Add(item);
    m_items.insert(QLatin1String(name), item);
    return item;
}

int TfmListDts::dtsKind() const
{
    TDataSet *dts = nullptr, *goods = nullptr;
    GetDTSTables(dts, goods);
    // Kind 12 stands for no DTS record: it has neither sum fields nor a box list in
    // DtsGoodsListTotals.
    return dts && dts->Active() && !dts->IsEmpty() ? GetDtsKind(dts, goods) : 12;
}

QString TfmListDts::DocumentName()
{
    TDataSet *dts = nullptr, *goods = nullptr;
    GetDTSTables(dts, goods);
    // A missing record or form number gives "ДТС-0" in the name.
    return QStringLiteral("ДТС-%1 - список товаров").arg(ListDtsText(dts, QStringLiteral("Form")).toInt());
}

void TfmListDts::updateCommands()
{
    const bool blocked = IsDeclBlocked();
    TDataSet *dts = nullptr, *goods = nullptr;
    GetDTSTables(dts, goods);
    const bool perGoods = dts && dts->Active() && !dts->IsEmpty() && DtsHasMethodFlag40(dts);
    // With 0 the result of CheckDTSEditable is read, and a true result disables the command; the
    // commands themselves call it with 1 and ignore the result. Splitting is also off when the DTS
    // has methods per goods item.
    Item(QStringLiteral("btnSplitCosts"))->SetEnabled(!CheckDTSEditable(0) && !perGoods && !blocked);
    Item(QStringLiteral("TBItem1"))->SetEnabled(!blocked);
    Item(QStringLiteral("TBItem2"))->SetEnabled(!blocked);
}

void TfmListDts::DeclBlockChanged(bool blocked)
{
    TfrMDIFrame::DeclBlockChanged(blocked);
    updateCommands();
}

void TfmListDts::RefreshView()
{
    if (!dm)
        return;
    TDataSet *dts = nullptr, *goods = nullptr;
    GetDTSTables(dts, goods);
    // The source is reassigned only when the viewer has switched to another goods table.
    if (goods != m_source->DataSet())
        m_source->SetDataSet(goods);
    const int kind = dtsKind();
    const bool perGoods = dts && dts->Active() && !dts->IsEmpty() && DtsHasMethodFlag40(dts);
    const bool form4Method6 = IsDtsForm4Flag20(dts);
    for (int i = 0; i < m_grid->ColumnCount(); ++i) {
        TColumnEh *column = m_grid->Column(i);
        if (column->FieldName() == u"G451") {
            const bool hidden = IsDtsForm1(dts);
            column->SetVisible(!hidden);
            // G451 can be edited for kind 7, or with methods per goods item unless
            // IsDtsForm4Flag20 holds. For kind 0 without methods per goods item it is visible but
            // read-only.
            column->SetReadOnly(!hidden && !(kind == 7 || (perGoods && !form4Method6)));
        } else if (column->FieldName() == u"G452") {
            column->SetVisible(perGoods);
            column->SetReadOnly(!perGoods);
        }
    }
    // Takes the shown item's methods as the new baseline; otherwise the first change after a
    // switch would be compared with methods from the other DTS.
    m_oldG32 = ListDtsText(goods, QStringLiteral("G32")).toInt();
    m_oldG451 = ListDtsText(goods, QStringLiteral("G451"));
    m_oldG452 = ListDtsText(goods, QStringLiteral("G452"));
    updateCommands();
    // Passing the unchanged flags refills the panels that are visible.
    SetPanelFlags(m_panelFlags);
}

QString TfmListDts::SummaryText(const QString &name) const
{
    const QLabel *label = m_sums.value(name);
    return label ? label->text() : QString();
}

// The single place that changes the flags, so panels, check marks and stored value agree. Contents
// are computed only for visible panels, which spares hidden ones the walk through the tables.
void TfmListDts::SetPanelFlags(int flags)
{
    m_panelFlags = flags;
    m_sumPanel->setVisible(flags & pfSummary);
    m_costsPanel->setVisible(flags & pfRoubleCosts);
    m_foreignPanel->setVisible(flags & pfForeignCosts);
    Item(QStringLiteral("mGRG"))->SetChecked(flags & pfForeignCosts);
    Item(QStringLiteral("MSum"))->SetChecked(flags & pfSummary);
    Item(QStringLiteral("mCostsRub"))->SetChecked(flags & pfRoubleCosts);
    if (flags & pfForeignCosts)
        RebuildForeignCosts();
    // One call covers both panels, since RebuildTotals fills the summary and the rouble costs from
    // the same result.
    if (flags & (pfSummary | pfRoubleCosts))
        RebuildTotals();
}

void TfmListDts::RebuildForeignCosts()
{
    TDataSet *rows = GetDTSTable(dakDtsGG);
    TDataSet *goods = m_source->DataSet();
    // The live table follows the current goods item, while this panel covers the whole
    // declaration, so a copy of all its rows is read. Another table, such as the archived one, is
    // walked directly.
    const std::unique_ptr<TcdsQuery> copy =
        dm && rows == dm->DTS_GG
            ? ListDtsDeclarationCopy(rows, ListDtsText(goods, QStringLiteral("ND")), QStringLiteral("G32"))
            : nullptr;
    const QList<TDtsForeignCost> costs = DtsForeignCosts(copy ? copy.get() : rows);
    m_foreign->setRowCount(int(costs.size()));
    for (int r = 0; r < costs.size(); ++r) {
        const TDtsForeignCost &c = costs.at(r);
        const QStringList cells{c.Npoz, c.Valkod, QString::number(c.Sum, 'f', 2),
                                QString::number(c.Rate, 'f', 4)};
        // The table widget takes ownership of each item and deletes the one it replaces.
        for (int col = 0; col < cells.size(); ++col)
            m_foreign->setItem(r, col, new QTableWidgetItem(cells.at(col)));
    }
}

void TfmListDts::RebuildTotals()
{
    TDataSet *dts = nullptr, *goods = nullptr, *sheets = nullptr;
    GetDTSTables(dts, goods, sheets);
    const int kind = dtsKind();
    const TDtsGoodsTotals totals = DtsGoodsListTotals(goods, sheets, kind);
    m_sums.value(QStringLiteral("Всего товаров"))->setText(QString::number(totals.Goods));
    m_sums.value(QStringLiteral("Из них в ДТС"))->setText(QString::number(totals.InDts));
    // Amounts of zero or less leave the label blank, unlike the two counts above.
    m_sums.value(QStringLiteral("Таможенная стоимость (USD)"))->setText(ListDtsAmount(totals.ValueUsd, true));
    m_sums.value(QStringLiteral("Таможенная стоимость (рубли)"))
        ->setText(ListDtsAmount(totals.ValueRub, true));
    m_sums.value(QStringLiteral("Цена сделки (рубли)"))->setText(ListDtsAmount(totals.PriceRub, true));

    // the box rows, then the footer: "Итого по графе 12:" for kind 0 and "Итого:"
    const bool box12 = kind == 0;
    // Removing all rows also deletes their cells, so nothing from the previous DTS remains.
    m_costs->setRowCount(0);
    double sum = 0;
    const auto addRow = [this](const QString &box, const QString &amount) {
        const int row = m_costs->rowCount();
        m_costs->insertRow(row);
        m_costs->setItem(row, 0, new QTableWidgetItem(box));
        m_costs->setItem(row, 1, new QTableWidgetItem(amount));
    };
    for (const auto &[box, amount] : totals.RoubleCosts) {
        addRow(box, QString::number(amount, 'f', 2));
        sum += amount;
    }
    // Box 12 is shown but not added to sum, because its parts are already in it: 11а with 100, 11б
    // with 50 and another box with 30 give 150 for box 12 and 180 in total.
    if (box12)
        addRow(QStringLiteral("Итого по графе 12:"), ListDtsAmount(totals.Box12, false));
    addRow(QStringLiteral("Итого:"), QString::number(sum, 'f', 2));
}

void TfmListDts::ToggleIsDts()
{
    // Comes before any change, so a refusal leaves the goods item untouched.
    CheckDTSEditable(1);
    TDataSet *goods = m_source->DataSet();
    if (!goods || !goods->Active() || goods->IsEmpty())
        return;
    // While this is set, goodsDataChange does not schedule a clearing of amounts and another cell
    // click is ignored. The guard resets it even if the post throws.
    m_toggling = true;
    const auto done = qScopeGuard([this] { m_toggling = false; });
    TField *field = goods->FieldByName(QStringLiteral("IsDts"));
    const bool value = !field->AsBoolean();
    if (!IsEditState(goods->State()))
        goods->Edit();
    field->SetAsBoolean(value);
    if (IsEditState(goods->State())) // the DTS re-evaluation of the change may have posted it
        goods->Post();
    QLabel *count = m_sums.value(QStringLiteral("Из них в ДТС"));
    // Moves the shown count by one instead of walking the goods again.
    count->setText(QString::number(count->text().toInt() + (value ? 1 : -1)));
}

void TfmListDts::IsDtsCellClicked()
{
    // Prevents a double click from toggling twice: after a click at 0 ms, one at 300 ms is dropped
    // and one at 600 ms is accepted. A dropped click does not restart the timer.
    if (m_toggling || (m_lastToggle.isValid() && m_lastToggle.elapsed() < ListDtsToggleGuardMs))
        return;
    m_lastToggle.start();
    ToggleIsDts();
}

void TfmListDts::SetAllIsDts(bool value)
{
    CheckDTSEditable(1);
    TDataSet *goods = m_source->DataSet();
    if (!dm || !goods || !goods->Active() || goods->IsEmpty())
        return;
    {
        // The position is saved before the walk and restored by the guard, also when an exception
        // ends the walk early.
        dm->PushGoodsPosition();
        const auto back = qScopeGuard([] { dm->PopGoodsPosition(); });
        // the DTS is re-evaluated once, after the last goods item
        GoodsBulkFlags |= 1;
        // The bit is cleared at the end of this block, before CalcRefreshDTSAfterChange runs and
        // before the goods position is restored.
        const auto bulk = qScopeGuard([] { GoodsBulkFlags &= ~1; });
        InDtsTransaction([goods, value] {
            for (goods->First(); !goods->Eof(); goods->Next()) {
                TField *field = goods->FieldByName(QStringLiteral("IsDts"));
                // Items that already have the wanted mark are neither edited nor posted.
                if (field->AsBoolean() == value)
                    continue;
                goods->Edit();
                field->SetAsBoolean(value);
                // Checked again because setting the field can already have posted the item through
                // its own rules.
                if (IsEditState(goods->State()))
                    goods->Post();
            }
        });
    }
    // Runs after the block, with the bulk bit cleared and the position restored; an exception in
    // the walk skips it.
    CalcRefreshDTSAfterChange();
    RebuildTotals();
}

void TfmListDts::btnSplitCostsClick()
{
    CheckDTSEditable(1);
    // A false result means nothing has to be reloaded, so the panels stay as they are.
    if (!SplitDtsCosts())
        return;
    // The detail rows changed by the split are read again before the panels are rebuilt.
    if (dm && dm->DTSGDets->Active())
        dm->DTSGDets->Refresh();
    if (m_panelFlags & pfForeignCosts)
        RebuildForeignCosts();
    RebuildTotals();
}

void TfmListDts::DoubleClickRow(int column)
{
    const TColumnEh *c = m_grid->Column(column);
    // A double click on the DTS mark belongs to the toggle and must not open a window.
    if (c && c->FieldName() == u"IsDts")
        return;
    const int kind = GetDTSWindowKind();
    // Deferred until the grid has finished handling the double click, because the switch may
    // affect the window it came from. The kind is taken now, and the timer is dropped if this
    // window is destroyed first.
    QTimer::singleShot(0, this, [this, kind] { ShowWindowDeferred(this, kind); });
}

void TfmListDts::goodsDataChange(TField *field)
{
    TDataSet *goods = m_source->DataSet();
    // A null field reports a change of the row as a whole, not of one value.
    if (!field) {
        // another goods item; the same one shown again (the post of a change's rules) keeps the old methods
        const int g = ListDtsText(goods, QStringLiteral("G32")).toInt();
        if (g != m_oldG32) {
            m_oldG32 = g;
            m_oldG451 = ListDtsText(goods, QStringLiteral("G451"));
            m_oldG452 = ListDtsText(goods, QStringLiteral("G452"));
        }
        return;
    }
    if (field->FieldName() != u"G451" && field->FieldName() != u"G452")
        return;
    const QString text = field->AsString();
    // Both old methods are saved before the members are overwritten, because the comparison below
    // needs the state before this change.
    const QString old451 = m_oldG451, old452 = m_oldG452;
    m_oldG451 = ListDtsText(goods, QStringLiteral("G451"));
    m_oldG452 = ListDtsText(goods, QStringLiteral("G452"));
    // A change from "2" to "3" stops here, while one from "1" to "2" goes on to schedule the
    // clearing.
    if (m_toggling || DtsMethodChangeKeepsAmounts(text, old451, old452))
        return;
    // the amounts go once the goods item is posted with the new method
    m_pendingClear = {goods->FieldByName(QStringLiteral("G32"))->AsInteger(), field->FieldName(), text};
    if (!IsEditState(goods->State())) // the change's own rules posted the goods item
        QTimer::singleShot(0, this, [this] { goodsStateChange(); });
}

void TfmListDts::goodsStateChange()
{
    TDataSet *goods = m_source->DataSet();
    // Still editing means the change is not decided yet, so the entry stays for the next state
    // event.
    if (!m_pendingClear || !goods || !goods->Active() || IsEditState(goods->State()))
        return;
    const TPendingClear pending = *m_pendingClear;
    // Reset before the clearing starts, so state events raised by it find nothing pending and do
    // not repeat it.
    m_pendingClear.reset();
    // a cancelled edit left the old method
    if (goods->IsEmpty() || goods->FieldByName(QStringLiteral("G32"))->AsInteger() != pending.G32 ||
        goods->FieldByName(pending.Field)->AsString() != pending.Text)
        return;
    // The item number is captured by value, so the clearing applies to the changed item wherever
    // the grid moves meanwhile.
    run([goods, g = pending.G32] { ClearDtsAmounts(ListDtsText(goods, QStringLiteral("ND")), g); });
}

bool TfmListDts::eventFilter(QObject *watched, QEvent *event)
{
    // Space toggles the mark without the click delay, as a key press has no double click to filter
    // out. Returning true consumes the key, so the grid does not act on it as well; in other
    // columns it passes on.
    if (watched == m_grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        const TColumnEh *column = m_grid->Column(m_grid->SelectedIndex());
        if (column && column->FieldName() == u"IsDts") {
            run([this] { ToggleIsDts(); });
            return true;
        }
    }
    return TfrMDIFrame::eventFilter(watched, event);
}

ComPtr<IZRNWindow> CreateListDtsWindow()
{
    // Created without a Qt owner, so the interface pointer returned has to keep the window alive.
    ComPtr<TfmListDts> window(new TfmListDts(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
