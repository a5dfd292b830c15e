// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/tsreference.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/cardfill.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "documents/transport/transportdoc.h"
#include "documents/vehicles/tsdocument.h"
#include "exchange/excel/workbook.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/nomenclature/tnvedversions.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Puts up small modal dialogs over vehicle reference tables: commodity codes by characteristics, a
// general table editor with workbook import, and average prices. The dialogs work on shared
// datasets rather than on copies, so the row left current when a dialog closes is the one its
// caller goes on with. Between them stand short functions that apply the code matching to the
// current row of dd->CardTs. A closed table is opened on demand. Edits started by a dictionary
// choice stay pending until they are posted.
QString TsRefText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The result is null when dd or its table is missing. A closed table is opened here, so the
// callers need no Open() of their own.
TcdsTable *TsCodesTable()
{
    TcdsTable *codes = dd ? dd->TSCODES : nullptr;
    if (codes && !codes->Active())
        codes->Open();
    return codes;
}

} // namespace

// --- the commodity codes by characteristics ----------------------------------------------------

TfmTSCodes::TfmTSCodes(QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmTSCodes"));
    setWindowTitle(QStringLiteral("Соответствие характеристик ТС кодам ТН ВЭД"));
    dsKlass->SetDataSet(TsCodesTable());
    KlassGrid->ClearColumns();
    KlassGrid->AddColumn(QStringLiteral("G33"), QStringLiteral("Код ТН ВЭД"), 90);
    KlassGrid->AddColumn(QStringLiteral("OBEM"), QStringLiteral("Объем двигателя"), 80);
    KlassGrid->AddColumn(QStringLiteral("TIPDV"), QStringLiteral("Тип двигателя|Код"), 40);
    KlassGrid->AddColumn(QStringLiteral("STR_TIPDV"), QStringLiteral("Тип двигателя|Наименование"), 120);
    KlassGrid->AddColumn(QStringLiteral("TIPTS"), QStringLiteral("Тип ТС|Код"), 40);
    KlassGrid->AddColumn(QStringLiteral("STR_TIPTS"), QStringLiteral("Тип ТС|Наименование"), 120);
    KlassGrid->AddColumn(QStringLiteral("KATEG"), QStringLiteral("Категория|Код"), 40);
    KlassGrid->AddColumn(QStringLiteral("STR_KATEG"), QStringLiteral("Категория|Наименование"), 120);
    KlassGrid->AddColumn(QStringLiteral("EKOCLASS"), QStringLiteral("Экологический класс"), 60);
    KlassGrid->AddColumn(QStringLiteral("MAXMASS"), QStringLiteral("Полная масса"), 70);
    SetOnSelectFromDictionary([this](TColumnEh *column) { SelectCellValue(column); });
}

// The code and the name column of a pair lead to the same classifier, and the code field is the
// one written. Columns without a branch, such as OBEM, EKOCLASS or MAXMASS, do nothing.
void TfmTSCodes::SelectCellValue(TColumnEh *column)
{
    TcdsTable *codes = TsCodesTable();
    if (!column || !codes)
        return;
    const QString name = column->FieldName().toUpper();
    // The current value is the starting point of the choice. The row goes into edit state after a
    // confirmed choice, so a cancelled one leaves it untouched.
    const auto pick = [codes](int number, const char *target) {
        QString code;
        if (PickVehicleClassifier(number, TsRefText(codes, target), code)) {
            EditIfBrowsing(codes);
            UpdateFieldString(codes->FieldByName(QLatin1String(target)), code);
        }
    };
    if (name == u"TIPDV" || name == u"STR_TIPDV") {
        pick(5029, "TIPDV");
    } else if (name == u"TIPTS" || name == u"STR_TIPTS") {
        pick(5033, "TIPTS");
    } else if (name == u"KATEG" || name == u"STR_KATEG") {
        pick(2032, "KATEG");
    } else if (name == u"G33") {
        QString code = TsRefText(codes, "G33");
        // `code` carries the current value in and the chosen one out, hence the local copy instead
        // of a direct read of the field.
        if (SelectTnvedCode(code)) {
            EditIfBrowsing(codes);
            UpdateFieldString(codes->FieldByName(QStringLiteral("G33")), code);
        }
    }
}

bool ShowTsCodesDialog(bool selectEnabled)
{
    TfmTSCodes window;
    window.Construct(); // its creation offers the choice: the flag comes after it
    window.SetSelectEnabled(selectEnabled);
    const int result = window.exec();
    // the edits made in the grid stay, whatever the answer
    PostIfEditing(TsCodesTable());
    // The chosen code is not returned: the caller finds it in the current row of dd->TSCODES,
    // which the grid has moved.
    return result != QDialog::Rejected;
}

// Works on the current row of dd->CardTs, so dd must exist and the wanted card must be current
// before the call.
bool FindTsCode(QString &code)
{
    return MatchCardG33(dd->CardTs, code);
}

void AddTsCode(const QString &code)
{
    AddCardTsCodeRow(dd->CardTs, code);
}

void DescribeCardGoods(QString &text)
{
    TcdsTable *cards = dd->CardTs;
    // The goods number is read as text, and toInt() turns an empty or non-numeric G32 into 0.
    text = DescribeUnmatchedCard(cards, TsRefText(cards, "G32").toInt());
}

void SetGoodsCodeQuiet(const QString &code, bool fillGoodsName)
{
    if (code.isEmpty())
        return;
    // the goods rules run for this write
    dm->PushChangeLock(false);
    // The guard pops the lock state on each way out, exceptions included, so pushes and pops stay
    // paired.
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    SetGoodsG33FromCard(code, fillGoodsName);
}

// --- the table editor ---------------------------------------------------------------------------

TfmKlassEdit::TfmKlassEdit(QWidget *owner, TDataSet *table) : TDForm(owner), m_table(table)
{
    setObjectName(QStringLiteral("fmKlassEdit"));
    // Must come before the layout is used below: a dialog without a layout gets one from this
    // call.
    QMenuBar *bar = AddDialogMenuBar(this);
    QMenu *actions = bar->addMenu(QStringLiteral("Действия"));
    QAction *import = actions->addAction(QStringLiteral("Импорт данных"));
    import->setObjectName(QStringLiteral("acImport"));
    connect(import, &QAction::triggered, this, [this] { RunTransportCommand([this] { ImportData(); }); });
    QAction *exit = actions->addAction(QStringLiteral("Выход"));
    exit->setObjectName(QStringLiteral("acExit"));
    // Leaving by this item accepts the dialog, so ShowKlassEditDialog() returns true; closing the
    // window itself rejects it and gives false.
    connect(exit, &QAction::triggered, this, &QDialog::accept);
    if (m_table && !m_table->Active())
        m_table->Open();
    m_source = new TDataSource(this);
    m_source->SetDataSet(m_table);
    m_grid = new TZRNGrid(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_source);
    // The order of these columns matters beyond display: ImportRows() puts cell i of a sheet row
    // into the field of column i.
    m_grid->CreateDefaultColumns();
    this->layout()->addWidget(m_grid);
    auto *choose = new QAction(QStringLiteral("Выбор из справочника"), m_grid);
    choose->setObjectName(QStringLiteral("miSelect"));
    connect(choose, &QAction::triggered, this, [this] { runAction(); });
    m_grid->addAction(choose);
    // With this policy Qt builds the context menu from the actions added to the grid, so miSelect
    // needs no menu of its own.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { runAction(); });
}

// The action is set after construction and may be empty. Calling an empty std::function would
// throw, so the check is made at the click.
void TfmKlassEdit::runAction()
{
    if (m_action)
        RunTransportCommand([this] { m_action(m_grid); });
}

// The workbook is read before the table is touched: a cancelled file choice or a book without
// sheets leaves the old rows alone. A sheet holding just its heading row still asks the question,
// and a yes then leaves the table empty.
void TfmKlassEdit::ImportData()
{
    QString file;
    if (!SelectFileDlg(file, QStringLiteral("Файлы Excel (*.xls)|*.xls|Все файлы (*.*)|*.*"), QString(),
                       QStringLiteral("Импорт файла формата Excel"), QString(), false))
        return;
    // every cell as text; the first row names the columns
    const TWorkbook book = TWorkbook::Read(file);
    if (book.Sheets().isEmpty())
        return;
    QList<QStringList> rows = book.Sheets().first().Rows;
    // The names in the dropped row are not consulted; the matching goes by position alone.
    if (!rows.isEmpty())
        rows.removeFirst();
    if (AskYesNo(QStringLiteral("Удалить имеющиеся записи"))) {
        m_table->DisableControls();
        // The guard ends with this block, so the grid is live again before the new rows are
        // appended.
        const auto enable = qScopeGuard([this] { m_table->EnableControls(); });
        // There is no Next() here because Delete() makes a neighbouring record current; the loop
        // ends when none is left.
        for (m_table->First(); !m_table->IsEmpty();)
            m_table->Delete();
    }
    ImportRows(rows);
}

// The shorter of row and grid sets the limit. With three columns, a row of five cells loses its
// last two, and a row of two cells leaves the third field as Append() made it. A column whose
// field the table lacks is skipped without shifting the others.
void TfmKlassEdit::ImportRows(const QList<QStringList> &rows)
{
    for (const QStringList &row : rows) {
        m_table->Append();
        for (int i = 0; i < m_grid->ColumnCount() && i < row.size(); ++i)
            if (TField *f = m_table->FindField(m_grid->Column(i)->FieldName()))
                f->SetAsString(row[i]);
        m_table->Post();
    }
}

bool ShowKlassEditDialog(const QString &caption, TDataSet *table, const TKlassEditAction &doubleClick)
{
    TfmKlassEdit window(nullptr, table);
    window.setWindowTitle(caption);
    window.SetDoubleClickAction(doubleClick);
    return window.exec() != QDialog::Rejected;
}

// --- the average prices -------------------------------------------------------------------------

TfmAvtoPrice::TfmAvtoPrice(QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmAvtoPrice"));
    setWindowTitle(QStringLiteral("Справочник средней стоимости автомобилей"));
    // Without dm_nsi the window is still built, over no dataset; SelectAvtoPrice() tests for this
    // before it creates the window.
    TcdsTable *prices = dm_nsi ? dm_nsi->Table(QStringLiteral("AVTO_PRICE")) : nullptr;
    dsKlass->SetDataSet(prices);
    KlassGrid->ClearColumns();
    KlassGrid->AddColumn(QStringLiteral("MARK"), QStringLiteral("Марка"), 160);
    KlassGrid->AddColumn(QStringLiteral("MODEL"), QStringLiteral("Модель"), 160);
    KlassGrid->AddColumn(QStringLiteral("G45MIN"), QStringLiteral("Средняя стоимость"), 100);
    KlassGrid->AddColumn(QStringLiteral("G45MINCODE"), QStringLiteral("Валюта"), 50);
}

bool SelectAvtoPrice(const QString &mark, const QString &model, double &price, QString &currencyCode)
{
    TcdsTable *prices = dm_nsi ? dm_nsi->Table(QStringLiteral("AVTO_PRICE")) : nullptr;
    if (!prices) {
        ShowErrorMsg(QStringLiteral("Справочник средней стоимости автомобилей недоступен."));
        return false;
    }
    TfmAvtoPrice window;
    if (!prices->Active())
        prices->Open();
    // The index comes before the search because FindNearest() matches its values against the index
    // fields in order, make first and then model. The table is shared, so the index stays set
    // after the call.
    prices->SetIndexFieldNames(QStringLiteral("MARK;MODEL"));
    prices->First();
    if (!mark.isEmpty())
        prices->FindNearest({mark, model});
    // OK over an empty table counts as no choice, since there is no row to read. Here, as on
    // cancel, price and currencyCode keep the caller's values.
    if (window.exec() != QDialog::Accepted || prices->IsEmpty())
        return false;
    price = prices->FieldByName(QStringLiteral("G45MIN"))->AsFloat();
    currencyCode = TsRefText(prices, "G45MINCODE");
    return true;
}
