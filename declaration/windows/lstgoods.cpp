// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/lstgoods.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/windows/gtddocument.h"

#include "data/client/cdstable.h"
#include "declaration/goods/goodsprices.h"
#include "declaration/goods/goodssummary.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/dcldocument.h"
#include "declaration/windows/goodsitems.h"
#include "services/dialogs/scriptdialogs.h"
#include "platform/db/dbtypes.h"
#include "data/intf/dbtools.h"
#include "reference/nomenclature/dm_tnved.h"
#include "declaration/goods/g312services.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/windows/goodsratescall.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace {

// The settings section shared by the constructor, which reads the panel height and the view modes,
// and the destructor, which writes them back. The key names used in both places have to stay the
// same.
const QString LstGoodsSection = QStringLiteral("fmListGoods");
// This string serves both as an index order and as the key-field list for Locate. Values passed
// with it must therefore come in the same sequence, the declaration's ND first and the item number
// G32 second. CheckGoodsOrder and RestoreGoodsOrder compare the table's index with it, ignoring
// case.
const QString LstGoodsOrder = QStringLiteral("ND;G32");

// The function-local static gives all list windows one shared hook, created on first use. It
// starts empty, and then CodeIsValid asks the nomenclature manager instead.
TfmListGoods::TCodeCheck &LstGoodsCodeCheck()
{
    static TfmListGoods::TCodeCheck check;
    return check;
}

// Read anew on each call, so a command gets the ND of the declaration record that is current at
// that moment. The result is an empty string when there is no open declaration table.
QString LstGoodsND()
{
    return dm && dm->Decl && dm->Decl->Active() ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                                                : QString();
}

// The code column shows a code the nomenclature rejects in red.
class TLstGoodsCodeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The delegate does not check the code itself. It takes the bold font set by the grid's
    // OnGetCellFont handler as the mark of a rejected code, so a bold font from another source in
    // this column would turn red too. HighlightedText is changed as well, because otherwise the
    // red would vanish on the selected row.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant font = index.data(Qt::FontRole);
        if (font.isValid() && font.value<QFont>().bold()) {
            option->palette.setColor(QPalette::Text, QColor(255, 0, 0));
            option->palette.setColor(QPalette::HighlightedText, QColor(255, 0, 0));
        }
    }
};

// A data-change notification while the loop changes many records does nothing.
struct TLstGoodsBulk
{
    // Scope-bound, so the controls come back even when the loop throws. While they are disabled,
    // goodsDataChange stops at its ControlsDisabled() test and the field reactions there do not
    // run for each record. The table is not owned and has to outlive this object.
    explicit TLstGoodsBulk(TDataSet *table) : m_table(table) { m_table->DisableControls(); }
    ~TLstGoodsBulk() { m_table->EnableControls(); }
    TDataSet *m_table;
};

} // namespace

// The order of construction matters: the grid columns exist before the saved layout is loaded into
// them, and buildCommands fills m_items before SetViewModes ticks the menu items and
// updateCommandStates looks up the delete commands.
TfmListGoods::TfmListGoods(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    setObjectName(QStringLiteral("fmListGoods"));
    setWindowTitle(QStringLiteral("ГТД - список товаров"));
    m_dsDoblist = new TDataSource(this);
    m_dsDoblist->setObjectName(QStringLiteral("dsDoblist"));
    m_dsG47 = new TDataSource(this);
    m_dsG47->setObjectName(QStringLiteral("dsG47"));
    if (dm) {
        m_dsDoblist->SetDataSet(dm->Doblist);
        m_dsG47->SetDataSet(dm->decl_G47);
        // Taken once, at opening: CodeIsValid checks codes against this version for as long as the
        // window lives.
        m_tnvVersion = dm->GetRateDate();
        // Fixed for the life of the window. It selects the column set and the layout name, leaves
        // m_prices null and turns off the double click on a row.
        m_shipStores = dm->Decl && dm->Decl->Active() && IsDeclType252();
    }
    m_dsDoblist->OnDataChange = [this](TDataSource *, TField *field) { goodsDataChange(field); };
    m_dsDoblist->OnStateChange = [this](TDataSource *) { goodsStateChange(); };

    auto *splitter = new QSplitter(Qt::Vertical, ClientArea());
    splitter->setObjectName(QStringLiteral("Splitter"));
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ClientArea()->layout()->addWidget(splitter);
    m_grid = new TZRNGrid(splitter);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->SetMultiSelect(true);
    m_grid->SetConfirmDelete(true);
    m_grid->SetDataSource(m_dsDoblist);
    m_grid->installEventFilter(this);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) {
        runGuarded([this, column] { TitleClick(column); });
    };
    // Returns true only when the font was changed. An empty code is not treated as wrong and keeps
    // the normal font. Bold is also the signal that TLstGoodsCodeDelegate turns into red, so the
    // two must be changed together.
    m_grid->OnGetCellFont = [this](TDBGridEh *, TColumnEh *column, QFont &font) {
        if (!column || column->FieldName() != u"G33" || !dm)
            return false;
        const QString code = dm->Doblist->FieldByName(QStringLiteral("G33"))->AsString().trimmed();
        if (code.isEmpty() || CodeIsValid(code))
            return false;
        font.setBold(true);
        return true;
    };
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { runGuarded([this] { RowDoubleClick(); }); });
    buildColumns();
    // Created after buildColumns, because that method clears the grid's columns and would take the
    // price columns with them. For ship stores the pointer stays null, which is why its users test
    // it first.
    if (!m_shipStores)
        m_prices = new TGoodPrices(m_grid);

    // Panel2: the payments of the current item and the summary, side by side
    m_panel2 = new QWidget(splitter);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    auto *dock = new QHBoxLayout(m_panel2);
    dock->setContentsMargins(0, 0, 0, 0);
    auto *paymentsPane = new QWidget(m_panel2);
    paymentsPane->setObjectName(QStringLiteral("TBToolWindow1"));
    auto *paymentsLayout = new QVBoxLayout(paymentsPane);
    paymentsLayout->setContentsMargins(0, 0, 0, 0);
    paymentsLayout->addWidget(new QLabel(QStringLiteral("Платежи по товару:"), paymentsPane));
    m_payments = new TZRNGrid(paymentsPane);
    m_payments->setObjectName(QStringLiteral("DBGridEH1"));
    m_payments->SetDataSource(m_dsG47);
    m_payments->SetGridReadOnly(true);
    m_payments->ClearColumns(); // the columns below, not one per field
    for (const auto &[field, title, width] :
         {std::tuple{"G471", "Вид", 34}, std::tuple{"G472", "Основа", 134}, std::tuple{"G473", "Ставка", 127},
          std::tuple{"G474", "Сумма", 115}, std::tuple{"G475", "СП", 32}}) {
        TColumnEh *c = m_payments->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
        c->SetTitleFont(QColor(0, 0, 128), 1);
    }
    paymentsLayout->addWidget(m_payments);
    dock->addWidget(paymentsPane);
    m_summary = new QWidget(m_panel2);
    m_summary->setObjectName(QStringLiteral("TBToolWindow2"));
    auto *summaryLayout = new QVBoxLayout(m_summary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryPanel = new TGoodsSummary(m_summary, this);
    summaryLayout->addWidget(m_summaryPanel->Grid());
    LoadGridLayout(objectName(), m_summaryPanel->Grid(), 3);
    dock->addWidget(m_summary);
    // the summary follows every applied change of the goods table
    if (dm) {
        // Assigning the hook replaces the handler already there, so that one is kept, called first
        // on each post, and put back by the destructor.
        m_savedAfterPost = dm->Doblist->AfterPostHook2;
        dm->Doblist->AfterPostHook2 = [this, window = QPointer<TfmListGoods>(this)](TDataSet *ds) {
            if (m_savedAfterPost)
                m_savedAfterPost(ds);
            // Guarded, so that a failure while the summary is recalculated shows a message instead
            // of breaking out of the Post that triggered it.
            if (window)
                runGuarded([this] { m_summaryPanel->AfterApplyUpdates(); });
        };
        // The zero timer lets the constructor finish and calculates the first summary from the
        // event loop. With this window as the timer's context, the call is dropped if the window
        // is destroyed before then.
        QTimer::singleShot(0, this, [this] { runGuarded([this] { m_summaryPanel->SetSummary(); }); });
    }
    splitter->setStretchFactor(0, 3);

    buildCommands();
    if (m_shipStores)
        LoadGridLayout(layoutName(), m_grid, 0);
    else
        LoadGridLayout(layoutName(), m_grid, 0);
    const int height = ReadData3Integer(LstGoodsSection, QStringLiteral("G47GridHeight"), 140);
    m_panel2->resize(m_panel2->width(), height);
    // The modes are assembled from three stored flags. With nothing stored yet, the defaults 1, 1
    // and 0 give vmPayments | vmSummary, so both lower panes show and copy mode is off.
    int modes = 0;
    if (ReadData3Integer(LstGoodsSection, QStringLiteral("mode1"), 1) == 1)
        modes |= vmPayments;
    if (ReadData3Integer(LstGoodsSection, QStringLiteral("mode2"), 1) == 1)
        modes |= vmSummary;
    if (ReadData3Integer(LstGoodsSection, QStringLiteral("mode3"), 0) == 1)
        modes |= vmCopyMode;
    SetViewModes(modes);
    m_grid->LoadColumnVisibility();

    OnPrint = [this](QObject *) {
        runGuarded([] {
            CheckGoodsOrder();
            // The default report gives way to two others. A set Print_ZV flag is tested first and
            // wins even for a declaration for which IsDeclType252() holds. The flag is consulted
            // only when decl_reg is open and has that field.
            QString type = QStringLiteral("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}");
            if (dm->decl_reg && dm->decl_reg->Active() &&
                dm->decl_reg->FindField(QStringLiteral("Print_ZV")) &&
                dm->decl_reg->FieldByName(QStringLiteral("Print_ZV"))->AsBoolean())
                type = QStringLiteral("{85A06A61-F917-40B6-BAE9-DCF019790601}");
            else if (IsDeclType252())
                type = QStringLiteral("{A65EBCF6-4B6E-418D-986E-B9D8ADDDCDE9}");
            DeclWindowServices().PrintReport(type, LstGoodsND());
        });
    };
    // CheckGoodsOrder throws when the list is sorted otherwise than by item number. runGuarded
    // then shows the text and the export does not start. Printing and checking are held back in
    // the same way.
    OnOutput = [this](QObject *) {
        runGuarded([] {
            CheckGoodsOrder();
            RunDeclarationExport(false);
        });
    };
    OnCheck = [this](QObject *) {
        runGuarded([this] {
            CheckGoodsOrder();
            RunDeclarationXmlCheck(Context());
        });
    };
    updateCommandStates();
}

// The hook is handed back first, so that posts made later no longer reach a window that is going
// away. The layouts and modes are saved while the grids still exist.
TfmListGoods::~TfmListGoods()
{
    if (dm)
        dm->Doblist->AfterPostHook2 = m_savedAfterPost;
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
        m_summaryPanel->ReleaseSummaryJob();
    } catch (const std::exception &) {
        // the window goes; a failed summary goes with it
    }
    SaveGridLayout(objectName(), m_summaryPanel->Grid());
    delete m_prices; // its columns leave the grid before the layout is saved
    m_prices = nullptr;
    SaveGridLayout(layoutName(), m_grid);
    // The height and the three flags go under the keys the constructor reads, the flags as 1 or 0.
    WriteData3Integer(LstGoodsSection, QStringLiteral("G47GridHeight"), m_panel2->height());
    WriteData3Integer(LstGoodsSection, QStringLiteral("mode1"), (m_viewModes & vmPayments) ? 1 : 0);
    WriteData3Integer(LstGoodsSection, QStringLiteral("mode2"), (m_viewModes & vmSummary) ? 1 : 0);
    WriteData3Integer(LstGoodsSection, QStringLiteral("mode3"), (m_viewModes & vmCopyMode) ? 1 : 0);
}

// The two column sets need separate saved layouts, or opening one kind of declaration would
// overwrite the widths of the other. The names are "fmListGoods" and "fmListGoodsEk92", so the
// object name has to be set before this is called.
QString TfmListGoods::layoutName() const
{
    return m_shipStores ? objectName() + QStringLiteral("Ek92") : objectName();
}

// Builds one of two fixed column sets, chosen by m_shipStores, after clearing what the grid had.
// Other code finds columns by field name and not by position, so entries can be moved within a
// set.
void TfmListGoods::buildColumns()
{
    struct TCol
    {
        const char *field, *title;
        int width;
    };
    m_grid->BeginLayout();
    m_grid->ClearColumns();
    if (m_shipStores) {
        for (const TCol &c :
             {TCol{"G32", "Номер товара", 38}, TCol{"G33", "Код товара", 112},
              TCol{"G312C", "Наименование товара", 345}, TCol{"G35", "Вес брутто (кг)", 67},
              TCol{"G38", "Вес нетто (кг)", 67}, TCol{"G315A", "Кол-во в доп. ед. изм.", 94},
              TCol{"G41A", "Код доп. ед. изм.", 40}, TCol{"G315", "Доп. ед. изм.", 74},
              TCol{"G315C", "Кол-во", 76}, TCol{"G315CN", "Ед. изм.", 74}, TCol{"G45D", "Цена", 78},
              TCol{"G42", "Стоимость", 95}, TCol{"G45", "Таможенная стоимость", 111}})
            m_grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
    } else {
        for (const TCol &c : {TCol{"G32", "№", 50},
                              TCol{"G33", "Код ТНВЭД", 90},
                              TCol{"G334", "Код доп. тамож. информ.", 0},
                              TCol{"G312C", "Наименование", 202},
                              TCol{"G311", "Мест", 45},
                              TCol{"G311_PART", "Часть мест", 0},
                              TCol{"G34", "Страна происх.", 0},
                              TCol{"G35", "Вес брутто", 0},
                              TCol{"G38", "Вес нетто", 0},
                              TCol{"G38_2", "Вес нетто без упаковки", 0},
                              TCol{"PKWEIGHT3", " ", 0},
                              TCol{"G315A", "Кол-во в доп.ед.изм.", 0},
                              TCol{"G315", "Доп.ед.изм.", 0},
                              TCol{"G315C", "К-во в физ.ед.", 0},
                              TCol{"G315CN", "Физ.ед.изм", 0},
                              TCol{"G315C2", "К-во в физ.ед. 2", 0},
                              TCol{"G315CN2", "Физ.ед.изм 2", 0},
                              TCol{"G42", "Факт.стоимость", 0},
                              TCol{"G45", "Тамож.стоимость", 0},
                              TCol{"G46", "Стат. ст-сть", 0},
                              TCol{"G332", "Рег. номера ОИС", 60},
                              TCol{"G3161", "Контейнеры", 0},
                              TCol{"G331", "Лицензирование", 53},
                              TCol{"PKWEIGHT1", "Вес нетто  ед. тары", 0},
                              TCol{"PKWEIGHT2", "Вес нетто доп. ед. изм.", 0}}) {
            TColumnEh *column =
                m_grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
            // Typing into these cells is closed. G332 and G3161 can still be changed through
            // SelectFromDictionary, which opens a picker or an editor for them.
            if (qstrcmp(c.field, "G332") == 0 || qstrcmp(c.field, "G3161") == 0 ||
                qstrcmp(c.field, "PKWEIGHT1") == 0)
                column->SetReadOnly(true);
        }
    }
    m_grid->EndLayout();
    // The delegate is given the grid as parent because setItemDelegateForColumn does not take
    // ownership of it.
    for (int i = 0; i < m_grid->ColumnCount(); ++i)
        if (m_grid->Column(i)->FieldName() == u"G33")
            m_grid->setItemDelegateForColumn(i, new TLstGoodsCodeDelegate(m_grid));
}

// Wraps the click in runGuarded, so a command may throw to stop and the user sees the message. An
// empty click leaves the item without a handler. The item is also entered in m_items under its
// name for later lookup by Item().
TTBItem *TfmListGoods::addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                               const std::function<void()> &click, const QKeySequence &shortcut)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    if (click)
        item->OnClick = [this, click](QObject *) { runGuarded(click); };
    if (!shortcut.isEmpty())
        item->SetShortCut(KeySequenceToShortCut(shortcut));
    parent->Add(item);
    // The first item registered under a name keeps it, so a second one with the same name would
    // not be found by Item().
    if (!m_items.contains(name))
        m_items.insert(name, item);
    return item;
}

// A command without a handler of its own here. Its caption is passed to OpenGoodsCommand as the
// argument, so changing the caption also changes what the service receives.
void TfmListGoods::pending(TTBCustomItem *parent, const QString &name, const QString &caption)
{
    addItem(parent, name, caption, [caption] { DeclWindowServices().OpenGoodsCommand(caption); });
}

// A command on both the toolbar and the menu is two separate items with two names, such as btAdd
// and miAdd. Enabling or disabling it means handling both, and a new command that changes goods
// has to be added to the list in DeclBlockChanged under each name.
void TfmListGoods::buildCommands()
{
    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Список товаров"));
    // Key_Plus together with KeypadModifier means the plus key of the numeric keypad, not the one
    // in the main block.
    const QKeySequence addKey(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus));
    addItem(bar, QStringLiteral("btAdd"), QStringLiteral("Добавить товар"), [this] { btAddClick(); });
    addItem(
        menu, QStringLiteral("miAdd"), QStringLiteral("Добавить товар"), [this] { btAddClick(); }, addKey);
    addItem(bar, QStringLiteral("btDelete"), QStringLiteral("Удалить товар"), [this] {
        btDeleteClick();
    })->SetHint(QStringLiteral("Удалить товар"));
    addItem(
        menu, QStringLiteral("miDelete"), QStringLiteral("Удалить товар"), [this] { btDeleteClick(); },
        QKeySequence(Qt::CTRL | Qt::Key_Delete));
    const QKeySequence copyKey(Qt::SHIFT | Qt::CTRL | Qt::Key_A);
    addItem(bar, QStringLiteral("btnCopy"), QStringLiteral("Скопировать текущий товар"), [this] {
        btnCopyClick();
    })->SetHint(QStringLiteral("Скопировать текущий товар"));
    addItem(
        menu, QStringLiteral("miCopy"), QStringLiteral("Скопировать текущий товар"),
        [this] { btnCopyClick(); }, copyKey);
    addItem(bar, QStringLiteral("btnCalc"), QStringLiteral("Расчёт ДТ"), [this] {
        btnCalcClick(false);
    })->SetHint(QStringLiteral("Расчёт ДТ (F5) "));
    addItem(
        menu, QStringLiteral("miCalc"), QStringLiteral("Расчет ДТ"), [this] { btnCalcClick(true); },
        QKeySequence(Qt::Key_F5));
    auto *split = new TTBSubmenuItem(menu, QStringLiteral("Раскидать расходы\\вес"));
    split->setObjectName(QStringLiteral("miSplit"));
    split->SetHint(QStringLiteral("Раскидать расходы\\вес"));
    menu->Add(split);
    m_items.insert(QStringLiteral("miSplit"), split);
    pending(split, QStringLiteral("miSplitCosts"), QStringLiteral("Раскидать стоимость\\расходы в ДТС"));
    addItem(split, QStringLiteral("miSplitG35"), QStringLiteral("Раскидать вес брутто"),
            [this] { miSplitG35Click(); });
    addItem(bar, QStringLiteral("tiCopyFromOtherDT"), QStringLiteral("Копировать товар из другой ТД"),
            [this] { miCopyFromOtherDTClick(); });
    addItem(menu, QStringLiteral("miCopyFromOtherDT"), QStringLiteral("Копировать товар из другой ТД"),
            [this] { miCopyFromOtherDTClick(); });
    Item(QStringLiteral("miCopyFromOtherDT"))
        ->SetShortCut(KeySequenceToShortCut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C)));
    addItem(menu, QStringLiteral("EditRatesItem"), QStringLiteral("Уточнение ставок/признаков"),
            [] { ShowDeclGoodsRatesCheck(); });
    addItem(menu, QStringLiteral("miFillG33"), QStringLiteral("Заполнить наименование из справочника"),
            [this] { miFillG33Click(); });
    menu->Add(new TTBSeparatorItem(menu));
    // XOR flips just this bit and keeps the others. With payments and summary both shown, a click
    // here leaves only the summary.
    addItem(menu, QStringLiteral("ShowG47"), QStringLiteral("Показывать платежи по товарам"),
            [this] { SetViewModes(m_viewModes ^ vmPayments); });
    addItem(menu, QStringLiteral("ShowSum"), QStringLiteral("Показывать суммарные характеристики"),
            [this] { SetViewModes(m_viewModes ^ vmSummary); });
    addItem(
        menu, QStringLiteral("mCopyMode"), QStringLiteral("Режим копирования"),
        [this] { SetViewModes(m_viewModes ^ vmCopyMode); }, QKeySequence(Qt::CTRL | Qt::Key_W));
    addItem(menu, QStringLiteral("miCopyG38"), QStringLiteral("Копировать веса нетто"), [this] {
        mCopyG38Click();
    })->SetHint(QStringLiteral("Копировать вес нетто в вес нетто без упаковки во всех товарах"));
    auto *docs = new TTBSubmenuItem(MainMenu(), QStringLiteral("Документы"));
    docs->setObjectName(QStringLiteral("mmDocs"));
    MainMenu()->Add(docs);
    auto *load = new TTBSubmenuItem(docs, QStringLiteral("Загрузка / выгрузка"));
    load->setObjectName(QStringLiteral("mmLoad"));
    docs->Add(load);
    auto *pdf = new TTBSubmenuItem(load, QStringLiteral("Выгрузка в PDF"));
    pdf->setObjectName(QStringLiteral("mmExportToPDF"));
    load->Add(pdf);
    // Makes a click handler for one report type. It keeps the bare pointer, so pass it string
    // literals, which live as long as the program. The declaration's ND is read at the click, not
    // when the menu is built.
    const auto exportPdf = [](const char *type) {
        return [type] {
            CheckGoodsOrder();
            DeclWindowServices().ExportReportToPDF(QLatin1String(type), LstGoodsND(),
                                                   QStringLiteral("%1.pdf"));
        };
    };
    addItem(pdf, QStringLiteral("miExportDTToPDF"), QStringLiteral("ДТ"),
            exportPdf("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}"));
    addItem(pdf, QStringLiteral("miExportAll2PDF"), QStringLiteral("Пакет (ДТ, ДТС, КДТ, Опись)"),
            exportPdf("{B5FE22F6-C8E5-40E6-820E-C8E79F997359}"),
            QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_P));

    // the grid's popup
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("TBPopupMenu1"));
    // The popup's counterpart of addItem, built on QAction. These actions are not entered in
    // m_items, so Item() does not find them and popupAboutToShow looks them up by object name.
    const auto popupItem = [this](const char *name, const QString &caption,
                                  const std::function<void()> &click, const QKeySequence &key = {}) {
        QAction *action = m_popup->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, click] { runGuarded(click); });
        return action;
    };
    popupItem(
        "piCopy", QStringLiteral("Скопировать текущий товар"), [this] { btnCopyClick(); }, copyKey);
    popupItem(
        "TBItem3", QStringLiteral("Выбор из справочника"), [this] { SelectFromDictionary(); },
        QKeySequence(Qt::Key_F4));
    popupItem("miIPOList", QStringLiteral("Регистрационные номера ОИС"), [this] { miIPOListClick(); });
    popupItem("miCopyToAll", QStringLiteral("Копировать во все товары"), [this] { miCopyToAllClick(); });
    popupItem("mG33_C", QStringLiteral("Изменить \"С\""), [] {
        if (dm && dm->Doblist->Active())
            DeclWindowServices().SetLicenceLettersOfGoods(dm->Doblist);
    })->setToolTip(QStringLiteral("Изменить признак лицензирования с учетом гр.44"));
    popupItem("mG33_C_docs", QStringLiteral("Выбор док. гр.44"), [this] {
        // the documents of groups 01 and 10 that need no licence sign (bit 2)
        runBulk([] { EditG44DocSigns({QStringLiteral("01"), QStringLiteral("10")}, 2); });
    })->setToolTip(QStringLiteral("Выбрать док. гр.44 по которым не требуется признак лицензирования"));
    connect(m_popup, &QMenu::aboutToShow, this, [this] { popupAboutToShow(); });
    // For a scroll area such as this grid, Qt reports the position in viewport coordinates, so it
    // is mapped through the viewport and not through the grid itself.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_popup->popup(m_grid->viewport()->mapToGlobal(pos)); });
}

// Fits the popup to the selected column: the registration numbers are offered on G332 and the two
// licence commands on G331. With no column selected the name is empty and these three stay hidden.
void TfmListGoods::popupAboutToShow()
{
    TField *field = m_grid->SelectedField();
    const QString name = field ? field->FieldName() : QString();
    for (QAction *action : m_popup->actions()) {
        if (action->objectName() == u"miIPOList")
            action->setVisible(name == u"G332");
        else if (action->objectName() == u"mG33_C" || action->objectName() == u"mG33_C_docs") {
            action->setVisible(name == u"G331");
            action->setEnabled(name == u"G331");
        }
    }
}

// The common boundary for commands. EAbort ends a command silently, which is how a cancelled step
// leaves no message, while other standard exceptions are shown with their text read as UTF-8.
// Anything not derived from those types passes through to the caller.
void TfmListGoods::runGuarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

QString TfmListGoods::DocumentName()
{
    return QStringLiteral("ДТ / ТД - список товаров");
}

// Throws unless the table is sorted by ND and G32. After a click on the code column the index is
// "ND;G33;G32" and the guarded commands refuse, until a click on the number column brings the
// order back. Without a goods table it returns quietly, so callers still have to test for that
// themselves.
void TfmListGoods::CheckGoodsOrder()
{
    if (!dm || !dm->Doblist)
        return;
    if (dm->Doblist->IndexFieldNames().compare(LstGoodsOrder, Qt::CaseInsensitive) != 0)
        throw EZRNError(
            QStringLiteral("Операцию можно выполнить только в режиме сортировки по номеру товара"));
}

// Puts the shared goods table back into number order and returns to the same item. The item number
// is read before the index changes, because the current record is found again by that number
// afterwards. Does nothing when the order is already right.
void TfmListGoods::RestoreGoodsOrder()
{
    if (!dm || !dm->Doblist ||
        dm->Doblist->IndexFieldNames().compare(LstGoodsOrder, Qt::CaseInsensitive) == 0)
        return;
    TcdsTable *goods = dm->Doblist;
    const int g32 =
        goods->Active() && !goods->IsEmpty() ? goods->FieldByName(QStringLiteral("G32"))->AsInteger() : 0;
    goods->SetIndexFieldNames(LstGoodsOrder);
    if (goods->Active())
        goods->Locate(LstGoodsOrder, QVariantList{LstGoodsND(), g32});
}

// The base class attaches first and the order is restored afterwards. FreeItemManagers does the
// reverse, so the window neither begins with nor leaves behind a table sorted by code.
void TfmListGoods::CreateItemManagers(IUnknown *context)
{
    TfrMDIFrame::CreateItemManagers(context);
    RestoreGoodsOrder();
}

void TfmListGoods::FreeItemManagers()
{
    RestoreGoodsOrder();
    TfrMDIFrame::FreeItemManagers();
}

// Set again after the base update has run, so the payments grid ends up read-only whatever that
// update did to it.
void TfmListGoods::PostDeferredUpdate()
{
    TfrMDIFrame::PostDeferredUpdate();
    m_payments->SetGridReadOnly(true);
}

// Calculation, view modes and PDF export stay usable on a blocked declaration, so they are not in
// this list. Disabling the miSplit submenu covers the commands inside it.
void TfmListGoods::DeclBlockChanged(bool blocked)
{
    TfrMDIFrame::DeclBlockChanged(blocked);
    for (const char *name : {"btAdd", "miAdd", "btDelete", "miDelete", "btnCopy", "miCopy", "miSplit",
                             "EditRatesItem", "tiCopyFromOtherDT", "miCopyFromOtherDT", "miCopyG38"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(!blocked);
    m_grid->SetGridReadOnly(blocked);
    // Must come after the loop, which enables the delete commands on the blocked flag alone. With
    // a single item in an unblocked declaration, the loop enables btDelete and this call disables
    // it again.
    updateCommandStates();
}

// Deleting needs at least two items, so these commands cannot remove the last one: a RecordCount()
// of 1 gives false and 2 gives true. The two items are taken from m_items by name, which requires
// buildCommands to have run.
void TfmListGoods::updateCommandStates()
{
    const bool canDelete =
        dm && dm->Doblist && dm->Doblist->Active() && dm->Doblist->RecordCount() >= 2 && !IsDeclBlocked();
    for (const char *name : {"btDelete", "miDelete"})
        Item(QLatin1String(name))->SetEnabled(canDelete);
}

void TfmListGoods::goodsStateChange()
{
    // new items come only through the commands: an insert started in the grid is dropped
    if (!dm || m_insertAllowed || !isVisible() || dm->Doblist->State() != dsInsert)
        return;
    // The notification arrives while the table is still changing state, so the cancel waits for
    // the event loop. The conditions are tested again there, because in the meantime the insert
    // may have ended or one of the add commands may have allowed it.
    QTimer::singleShot(0, this, [this] {
        if (dm && !m_insertAllowed && dm->Doblist->State() == dsInsert)
            dm->Doblist->Cancel();
    });
}

// Reacts to edits in single fields. The delete commands are refreshed before any test, since a
// notification without a field can also mean that the number of records has changed.
void TfmListGoods::goodsDataChange(TField *field)
{
    updateCommandStates();
    // Stops for record-level notifications, bulk loops with disabled controls, a held change lock
    // and a running copy. Without this, a loop over the goods would set off the reactions below
    // for each record it touches.
    if (!field || !dm || dm->Doblist->ControlsDisabled() || dm->ChangeLock() || dm->Copying())
        return;
    const QString name = field->FieldName();
    // btDeleteClick reads the selection back as record positions. A changed item number can move
    // rows in the number order, so the old selection might then point at other goods.
    if (name == u"G32") {
        m_grid->ResetSelection();
    } else if (name == u"G312C") {
        // the box-31 text follows the name until the goods description editor comes
        if (TField *g312 = dm->Doblist->FindField(QStringLiteral("G312"));
            g312 && g312->AsString() != field->AsString())
            g312->SetAsString(field->AsString());
    } else if (name == u"G33") {
        DeclWindowServices().ApplyCommodityCode(dm->GetRateDate(), nullptr, 6);
    } else if (name == u"PKWEIGHT3") {
        m_summaryPanel->SetSummary();
    }
}

// Called while cells are painted, so each code is looked up once and later answers come from
// m_codeCache. An installed check from SetCodeCheck takes precedence over the nomenclature
// manager. When neither is available the code counts as valid and is not marked.
bool TfmListGoods::CodeIsValid(const QString &code)
{
    const auto hit = m_codeCache.constFind(code);
    if (hit != m_codeCache.constEnd())
        return hit.value();
    bool ok = true;
    // The date of the check comes from the declaration's G542. Without an open declaration the
    // check receives a null QDate.
    const QDate date = dm && dm->Decl && dm->Decl->Active()
                           ? DateTimeToQDate(dm->Decl->FieldByName(QStringLiteral("G542"))->AsDateTime())
                           : QDate();
    if (LstGoodsCodeCheck()) {
        ok = LstGoodsCodeCheck()(m_tnvVersion, code, date);
    } else {
        ComPtr<IZRNTnvedManager3> manager;
        if (Server() && Supports(Server(), manager))
            ok = manager->CheckCode(m_tnvVersion.toInt(), code, QDateToDateTime(date), false) == 0;
    }
    m_codeCache.insert(code, ok);
    return ok;
}

// Returns the previous check so that the caller can put it back. An empty function switches to the
// nomenclature manager again. The hook is shared by all list windows, but codes a window has
// already cached are not checked again.
TfmListGoods::TCodeCheck TfmListGoods::SetCodeCheck(TCodeCheck check)
{
    return std::exchange(LstGoodsCodeCheck(), std::move(check));
}

// The one place where m_viewModes changes, so that menu ticks and panes stay in step with it. The
// payments are hidden through their parent pane, which takes the label along. When neither pane is
// wanted the whole lower panel goes and leaves its space to the grid. Copy mode has no pane:
// btAddClick reads its bit.
void TfmListGoods::SetViewModes(int modes)
{
    m_viewModes = modes;
    if (TTBCustomItem *item = Item(QStringLiteral("ShowG47")))
        item->SetChecked(modes & vmPayments);
    if (TTBCustomItem *item = Item(QStringLiteral("ShowSum")))
        item->SetChecked(modes & vmSummary);
    if (TTBCustomItem *item = Item(QStringLiteral("mCopyMode")))
        item->SetChecked(modes & vmCopyMode);
    m_payments->parentWidget()->setVisible(modes & vmPayments);
    m_summary->setVisible(modes & vmSummary);
    m_panel2->setVisible(modes & (vmPayments | vmSummary));
}

// Only the number and code columns sort; clicks on other titles are ignored. Sorting by code adds
// G32 as the last key, so items with equal codes stay in number order. The current item is located
// again by ND and G32 whichever index is active.
void TfmListGoods::TitleClick(TColumnEh *column)
{
    if (!column || !dm)
        return;
    QString order;
    if (column->FieldName() == u"G32")
        order = LstGoodsOrder;
    else if (column->FieldName() == u"G33")
        order = QStringLiteral("ND;G33;G32");
    else
        return;
    TcdsTable *goods = dm->Doblist;
    const int g32 = goods->IsEmpty() ? 0 : goods->FieldByName(QStringLiteral("G32"))->AsInteger();
    goods->SetIndexFieldNames(order);
    goods->Locate(LstGoodsOrder, QVariantList{LstGoodsND(), g32});
    for (int i = 0; i < m_grid->ColumnCount(); ++i)
        m_grid->Column(i)->SetSortMarker(m_grid->Column(i) == column ? 2 : 0);
}

// The control price column asks for a price per kilogram, and the other price columns do nothing.
// A column for which Kind() gives pcCount is not a price column, and there the click goes on to
// open a sheet.
void TfmListGoods::RowDoubleClick()
{
    if (!dm || m_shipStores || dm->Doblist->IsEmpty())
        return;
    if (m_prices && m_grid->SelectedIndex() >= 0) {
        TColumnEh *column = m_grid->Column(m_grid->SelectedIndex());
        if (m_prices->Kind(column) == TGoodPrices::pcControlPrice) {
            QString price = m_prices->CellText(TGoodPrices::pcControlPrice);
            if (DeclWindowServices().InputQuery(column->TitleCaption(), QStringLiteral("Цена за кг"), price))
                m_prices->TypeControlPrice(price);
            return;
        }
        if (m_prices->Kind(column) != TGoodPrices::pcCount)
            return;
    }
    // Item 1 is edited on the main sheet, window kind 1, and later items on the sheets of kind 2.
    // For example, item 5 fails the "less than 2" test and opens kind 2.
    ShowWindowDeferred(this, dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger() < 2 ? 1 : 2);
}

bool TfmListGoods::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        TField *field = m_grid->SelectedField();
        // the goods number is never typed up or down
        if (field && field->FieldName() == u"G32" && (key->text() == u"+" || key->text() == u"-"))
            return true;
        int code = key->key();
        // HandleGridKey may set the code to 0, which means that it used the key. The event is then
        // stopped here, and other keys go on to the base class.
        HandleGridKey(m_grid, code, key->modifiers());
        if (code == 0)
            return true;
    }
    return TfrMDIFrame::eventFilter(watched, event);
}

// --- commands ------------------------------------------------------------------------

void TfmListGoods::btAddClick()
{
    // Adds an item after reading the current number, or 0 for an empty list. In copy mode the new
    // item is a full copy of the current one, otherwise it is empty.
    CheckGoodsOrder();
    if (!dm || !dm->Doblist->Active())
        return;
    const QString nd = LstGoodsND();
    const int g32 = dm->Doblist->IsEmpty() ? 0 : dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
    m_grid->ResetSelection();
    m_summaryPanel->ReleaseSummaryJob();
    // Lifts the ban in goodsStateChange, which would otherwise cancel the insert as one started in
    // the grid. The scope guard restores the ban even when the routine throws.
    m_insertAllowed = true;
    const auto done = qScopeGuard([this] { m_insertAllowed = false; });
    runBulk([&] {
        if (m_viewModes & vmCopyMode)
            GoodsItemRoutines().AppendGoodsItem(nd, g32, GoodsCopyAllFlags);
        else
            GoodsItemRoutines().AppendEmptyGoodsItem(nd, g32);
    });
}

// Does what btAddClick does in copy mode, whatever the mode is. It needs an existing item to copy,
// so an empty list ends it early.
void TfmListGoods::btnCopyClick()
{
    CheckGoodsOrder();
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    m_grid->ResetSelection();
    m_summaryPanel->ReleaseSummaryJob();
    m_insertAllowed = true;
    const auto done = qScopeGuard([this] { m_insertAllowed = false; });
    runBulk([] {
        GoodsItemRoutines().AppendGoodsItem(
            LstGoodsND(), dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), GoodsCopyAllFlags);
    });
}

void TfmListGoods::miCopyFromOtherDTClick()
{
    CheckGoodsOrder();
    if (!dm || !dm->Doblist->Active())
        return;
    TSelectionList items;
    qint64 documents = 0;
    // The choice is made before the selection is cleared or inserts are allowed, so cancelling the
    // dialog leaves the window as it was.
    if (!SelectGoodsItemsToCopy(&items, documents))
        return;
    m_grid->ResetSelection();
    m_summaryPanel->ReleaseSummaryJob();
    m_insertAllowed = true;
    const auto done = qScopeGuard([this] { m_insertAllowed = false; });
    // Each chosen entry carries its source declaration in text and the item number in object. The
    // parts picked in the dialog are flag bits, joined here with gcFromOtherDecl.
    runBulk([&] {
        // each pair becomes a new item of this declaration with the parts chosen
        for (const TSelectionItem &item : std::as_const(items))
            GoodsItemRoutines().AppendGoodsItem(item.text, item.object,
                                                unsigned(documents) | gcFromOtherDecl);
    });
}

void TfmListGoods::miSplitG35Click()
{
    CheckGoodsOrder();
    if (!dm || !dm->Doblist->Active() || !CallSplitWeightModule(LstGoodsND()))
        return;
    RefreshGoods();
}

// The refresh can move the current record, so the item number is read first and located again
// afterwards. A number of 0, as for an empty list, skips that step.
void TfmListGoods::RefreshGoods()
{
    TcdsTable *goods = dm->Doblist;
    const int g32 = goods->IsEmpty() ? 0 : goods->FieldByName(QStringLiteral("G32"))->AsInteger();
    dm->RefreshGoodsWithPackages();
    if (g32 > 0)
        goods->Locate(QStringLiteral("ND;G32"), QVariantList{LstGoodsND(), g32});
    updateCommandStates();
}

// Zero or less means that no rows are marked and the current item is meant, so the question names
// no count.
QString TfmListGoods::DeleteQuestion(int selected)
{
    if (selected <= 0)
        return QStringLiteral("Вы действительно хотите удалить товар?");
    return QStringLiteral("Вы действительно хотите удалить %1 %2?")
        .arg(selected)
        .arg(PluralForm(selected, QStringLiteral("товар"), QStringLiteral("товара"),
                        QStringLiteral("товаров")));
}

void TfmListGoods::btDeleteClick()
{
    CheckGoodsOrder();
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    // Only a selection of whole records counts. Other kinds of selection give an empty list, and
    // then just the current item is deleted.
    const QList<int> rows =
        m_grid->SelectionType() == gstRecordBookmarks ? m_grid->SelectedRecNos() : QList<int>();
    if (!AskYesNo(DeleteQuestion(int(rows.size()))))
        return;
    TcdsTable *goods = dm->Doblist;
    QList<int> numbers;
    if (rows.isEmpty()) {
        numbers.append(goods->FieldByName(QStringLiteral("G32"))->AsInteger());
    } else {
        // Record positions are turned into item numbers before anything is deleted, since
        // positions shift with the first removal. Walking the rows moves the current record, so
        // the bookmark takes it back.
        const TBookmark here = goods->GetBookmark();
        for (int recNo : rows) {
            goods->SetRecNo(recNo);
            numbers.append(goods->FieldByName(QStringLiteral("G32"))->AsInteger());
        }
        goods->GotoBookmark(here);
    }
    BeginUpdate();
    const auto done = qScopeGuard([this] { EndUpdate(); });
    runBulk([&] { GoodsItemRoutines().DeleteGoodsItems(LstGoodsND(), MakeG32List(numbers)); });
    m_grid->ResetSelection();
    updateCommandStates();
}

// Has no CheckGoodsOrder, so it also runs while the list is sorted by code. The position is kept
// around the calculation, and the user stays on the same item.
void TfmListGoods::btnCalcClick(bool fromMenu)
{
    if (!dm)
        return;
    const QVariant position = dm->Doblist->BeginKeepPosition();
    CalculateDeclaration(fromMenu);
    dm->Doblist->EndKeepPosition(position);
}

void TfmListGoods::miCopyToAllClick()
{
    TField *field = m_grid->SelectedField();
    if (!field || !dm)
        return;
    if (!AskYesNo(QStringLiteral("Вы действительно хотите скопировать данные во все товары?")))
        return;
    // The text is taken from the current item's selected field. If the copying throws, the message
    // below is not reached, so success is reported only after it has finished.
    runBulk([field] { CopyToAllGoods(field, field->AsString()); });
    ShowInfoMsg(QStringLiteral("Данные скопированы"));
}

// An edit in progress is posted first, so the fill starts from a saved record. The guards unwind
// in reverse: controls are enabled while the change lock still holds, then the cursor is restored
// and the lock is released last. Notifications sent on enabling therefore still find the lock and
// cause no field reactions.
void TfmListGoods::CopyToAllGoods(TField *field, const QString &text)
{
    TcdsTable *goods = dm->Doblist;
    if (IsEditState(goods->State()))
        goods->Post();
    dm->PushChangeLock(true);
    const auto done = qScopeGuard([] { dm->PopChangeLock(); });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    TLstGoodsBulk bulk(goods);
    goods->FillField(text, field);
}

void TfmListGoods::mCopyG38Click()
{
    CheckGoodsOrder();
    runBulk([] { CopyNetWeights(); });
}

// Copies the net weight into the weight without packaging only where the latter is empty. An item
// with G38 = 12.5 and no G38_2 gets 12.5, while one that already has a G38_2 keeps it, so a second
// run changes nothing more.
void TfmListGoods::CopyNetWeights()
{
    if (!dm || !dm->Doblist->Active())
        return;
    TcdsTable *goods = dm->Doblist;
    if (IsEditState(goods->State()))
        goods->Post();
    TField *g38 = goods->FieldByName(QStringLiteral("G38"));
    TField *g38_2 = goods->FieldByName(QStringLiteral("G38_2"));
    const TBookmark here = goods->GetBookmark();
    {
        TLstGoodsBulk bulk(goods);
        goods->BeginBatchPost();
        const auto batch = qScopeGuard([goods] { goods->EndBatchPost(); });
        for (goods->First(); !goods->Eof(); goods->Next()) {
            if (g38->IsNull() || !g38_2->IsNull())
                continue;
            goods->Edit();
            g38_2->SetAsString(g38->AsString());
            goods->Post();
        }
        // Returns to the starting item while the controls are still disabled, so the walk through
        // the table is not followed by the field reactions.
        if (goods->BookmarkValid(here))
            goods->GotoBookmark(here);
    }
}

void TfmListGoods::miFillG33Click()
{
    ComPtr<IZRNUpdatable> updatable;
    if (!Supports(Context(), updatable))
        throw EZRNError(QStringLiteral("Интерфейс IZRNUpdatable не поддерживается"));
    // S_OK means that an update is already running, and the command is then dropped instead of
    // starting inside it.
    if (updatable->IsUpdating() == S_OK)
        return;
    QStringList misses;
    updatable->BeginUpdate();
    {
        // The inner block closes the update before the list of misses is shown, so the message
        // does not wait for the user in the middle of an update.
        const auto done = qScopeGuard([&] { updatable->EndUpdate(); });
        runBulk([&] { FillNamesFromDictionary(misses); });
    }
    if (!misses.isEmpty()) {
        misses.prepend(QStringLiteral("Не удалось подобрать наименование для следующих товаров:"));
        ShowWarningMsg(misses.join(QStringLiteral("\n")));
    }
}

// Walks through the goods and fills names from the directory, adding a line to misses for each
// code it lacks. Items without a code are passed over and not reported.
void TfmListGoods::FillNamesFromDictionary(QStringList &misses)
{
    if (!dm || !dm->Doblist->Active())
        return;
    Tdd *dd = dm->SecondaryDocs();
    TcdsTable *names = dd ? dd->G33 : nullptr;
    if (!names)
        return;
    TcdsTable *goods = dm->Doblist;
    if (IsEditState(goods->State()))
        goods->Post();
    // The directory table is shared, so its index is remembered and the guard restores it on any
    // exit. A table that was closed is opened here and stays open.
    const QString index = names->IndexFieldNames();
    const bool wasActive = names->Active();
    names->SetIndexFieldNames(QStringLiteral("G33"));
    if (!wasActive)
        names->Open();
    const auto restore = qScopeGuard([&] { names->SetIndexFieldNames(index); });
    const int type = GetDeclType();
    // The auto-fill settings for this declaration type decide separately about the name and the
    // additional text. With both off the loop writes no new text, yet it still collects the
    // missing codes.
    const bool mayName = IsFieldAutoFill(type, QStringLiteral("ctG312C"));
    const bool mayText = IsFieldAutoFill(type, QStringLiteral("ctG312OUTSIDE"));
    const QVariant key = goods->GetKeyValues();
    {
        TLstGoodsBulk bulk(goods);
        goods->BeginBatchPost();
        const auto batch = qScopeGuard([goods] { goods->EndBatchPost(); });
        for (goods->First(); !goods->Eof(); goods->Next()) {
            const QString code = goods->FieldByName(QStringLiteral("G33"))->AsString().trimmed();
            if (code.isEmpty())
                continue;
            if (!names->Locate(QStringLiteral("G33"), code)) {
                // The item number is padded to two digits: item 3 with code 0101 gives "Товар 03:
                // 0101".
                misses.append(
                    QStringLiteral("Товар %1: %2")
                        .arg(goods->FieldByName(QStringLiteral("G32"))->AsInteger(), 2, 10, QLatin1Char('0'))
                        .arg(code));
                continue;
            }
            // When names may not be filled, the field is given its own text, so there is no
            // difference to write.
            goods->SetFieldTextIfDiffers(QStringLiteral("G312C"),
                                         mayName ? names->FieldByName(QStringLiteral("G312"))->AsString()
                                                 : goods->FieldByName(QStringLiteral("G312C"))->AsString());
            if (mayText)
                goods->SetFieldTextIfDiffers(QStringLiteral("G312OUTSIDE"),
                                             names->FieldByName(QStringLiteral("TEXT"))->AsString());
            // Posts only when one of the writes above left the record in edit state; unchanged
            // items are not posted.
            if (IsEditState(goods->State()))
                goods->Post();
        }
        goods->LocateKey(key);
    }
}

// The F4 command. The price columns get the first chance to handle it, then the field of the
// selected column decides which picker or editor opens. Columns without a branch of their own go
// to ApplyFieldValueRule with their present text.
void TfmListGoods::SelectFromDictionary()
{
    if (m_prices && m_prices->HandleF4())
        return;
    TField *field = m_grid->SelectedField();
    if (!field || !dm)
        return;
    const QString name = field->FieldName();
    if (name == u"G34") {
        QString code = field->AsString();
        if (DeclWindowServices().SelectCountry(QStringLiteral("Выбор страны происхождения"),
                                               GetDeclCalcDate(), code)) {
            field->DataSet()->Edit();
            field->SetAsString(code.left(2));
        }
    } else if (name == u"G311") {
        if (CfgHideCalculator())
            return;
        // Only the part before the first space is read as a number, so "12 мест" starts the
        // calculator at 12 and an empty field starts it at 0. The result is stored without
        // decimals: 12.6 becomes "13".
        double value = field->AsString().section(QLatin1Char(' '), 0, 0).toDouble();
        if (DeclWindowServices().ShowCalculator(value)) {
            field->DataSet()->Edit();
            field->SetAsString(QString::number(value, 'f', 0));
        }
    } else if (name == u"G33") {
        // the code as the nomenclature valid today stores it
        const QString code = field->AsString().trimmed();
        // Writes only when the trimmed code passes the check and differs from the stored text. A
        // code that is already trimmed, or one that fails, is left alone and no edit begins.
        if (dm_tnved && !code.isEmpty() &&
            dm_tnved->CheckTnvedCode(VersionForDate(NowDateTime()), code, 0, false) == 0 &&
            code != field->AsString())
            SetFieldString(field, code);
    } else if (name == u"G334") {
        // The additional information depends on the commodity code, so nothing opens until the
        // item has one.
        if (!field->DataSet()->FieldByName(QStringLiteral("G33"))->AsString().trimmed().isEmpty())
            SelectGoodsAddInfo(field);
    } else if (name == u"G41A" || name == u"G332") {
        QString code, chosenName;
        if (DeclWindowServices().PickValue({TDeclWindowServices::pkCode,
                                            name == u"G41A" ? QStringLiteral("2016") : QStringLiteral("2048"),
                                            QString(), field->AsString(), QDate()},
                                           code, chosenName))
            SetFieldString(field, code);
    } else if (name == u"G3161") {
        G312EditOutsidePoint(53); // the containers of the item
    } else {
        ApplyFieldValueRule(field, field->AsString());
    }
}

// Keeps the summary in its loading state while a command changes many records, and ends that state
// on failure too. The exception is passed on so that runGuarded can report it.
void TfmListGoods::runBulk(const std::function<void()> &command)
{
    m_summaryPanel->SetLoading(true);
    try {
        command();
    } catch (...) {
        m_summaryPanel->SetLoading(false);
        throw;
    }
    m_summaryPanel->SetLoading(false);
}

void TfmListGoods::miIPOListClick()
{
    if (!dm)
        return;
    // A pending edit is saved before the editor opens, so that it works with the item as posted.
    if (IsEditState(dm->Doblist->State()))
        dm->Doblist->Post();
    EditIPORegNums(dm->IPODT);
}

// The window starts without owner or context and is held by the local pointer. The returned
// interface pointer takes its own reference before the local one is released, so the window
// survives the return.
ComPtr<IZRNWindow> CreateListGoodsWindow()
{
    ComPtr<TfmListGoods> window(new TfmListGoods(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
