// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/g312edit.h"

#include "declaration/goods/g312store_p.h"
#include "declaration/goods/shortgoods.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/typeconditions.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "services/config/settingsaccessors.h"
#include "services/config/zrn_configintf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

// Runs the window that edits the description and characteristics of one goods item of a
// declaration, with a live print preview and totals by unit. EditGoodsDescription creates the
// window and repeats load, modal show and save until a result code ends its loop. LoadGoodsItem
// fills an in-memory table of group descriptions and opens a subset of the stored rows; dataset
// events then keep both tables, the description field and the preview in step. The Busy flag and
// the data module's change lock quiet these events while code itself writes. Group descriptions
// reach the database through SaveGroups, and totals come back from a job as a posted event.
const QString G312GroupNumberQuestionKey = QStringLiteral("{4014AC5E-CB87-44E6-8B2C-486917F65F6B}");

namespace {

// The summary's answer reaches the window as this posted event.
const QEvent::Type G312SummaryEvent = QEvent::Type(QEvent::User + 1);

// A null dataset or an absent field gives an empty string, so callers can read optional columns
// and tables that are not attached yet without testing first.
QString G312FieldText(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

// Returns 0 for a null dataset, an absent field and a null value alike. Group numbers start at 1,
// so callers treat 0 as "no group"; code that must tell null from a stored 0 tests the field
// itself, as GroupsBeforeEdit does.
int G312FieldInt(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The captions of the characteristics' columns.
QString G312FieldLabel(const QString &name)
{
    static const QHash<QString, QString> s_labels{
        {QStringLiteral("G31_10"), QStringLiteral("Категория прод. воен. наз.")},
        {QStringLiteral("G31_11"), QStringLiteral("Изготовитель")},
        {QStringLiteral("G31_11INN"), QStringLiteral("ИНН изготовителя")},
        {QStringLiteral("G31_11KPP"), QStringLiteral("КПП изготовителя")},
        {QStringLiteral("G31_11OKATO"), QStringLiteral("ОКАТО Изготовителя")},
        {QStringLiteral("G31_12"), QStringLiteral("Тов. знак")},
        {QStringLiteral("G31_12_NAME"), QStringLiteral("Место происхождения")},
        {QStringLiteral("G31_14"), QStringLiteral("Марка")},
        {QStringLiteral("G31_15_MOD"), QStringLiteral("Модель")},
        {QStringLiteral("G31_15"), QStringLiteral("Артикул")},
        {QStringLiteral("G31_AW"), QStringLiteral("Вес артикула")},
        {QStringLiteral("G31_16"), QStringLiteral("Стандарт")},
        {QStringLiteral("G31_17"), QStringLiteral("Сорт/группа сортов")},
        {QStringLiteral("G31_20"), QStringLiteral("Размеры")},
        {QStringLiteral("G31_201"), QStringLiteral("Длина")},
        {QStringLiteral("G31_201C"), QStringLiteral("Ед. изм. длины")},
        {QStringLiteral("G31_202"), QStringLiteral("Ширина")},
        {QStringLiteral("G31_202C"), QStringLiteral("Ед. изм. ширины")},
        {QStringLiteral("G31_203"), QStringLiteral("Высота")},
        {QStringLiteral("G31_203C"), QStringLiteral("Ед. изм. высоты")},
        {QStringLiteral("G42"), QStringLiteral("Цена/стоимость")},
    };
    // A field without an entry is captioned with its own name, so a new column shows up in the
    // grid even before it gets a label here.
    return s_labels.value(name, name);
}

// Holds the replacement for the modal show. It is empty until SetG312ModalRunner stores a
// function, and G312ShowModal falls back to exec while it is empty.
TG312ModalRunner &G312Runner()
{
    static TG312ModalRunner s_runner;
    return s_runner;
}

// The QPointer turns null by itself when the window is destroyed, so CurrentGoodsDescriptionEditor
// can't return a dangling pointer between two windows of the modal loop.
QPointer<TfmG312DCLEdit> &G312Current()
{
    static QPointer<TfmG312DCLEdit> s_current;
    return s_current;
}

// Runs a command of the window; an error is shown, an abort is quiet.
void G312Guarded(const std::function<void()> &command)
{
    // Commands start from Qt event handlers, and exceptions must not travel through Qt's event
    // dispatch. What ends here is EAbort and anything derived from std::exception; other types
    // still pass.
    try {
        command();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

// Calls `onDoubleClick` on a double click of the watched widget.
class TG312DoubleClick : public QObject
{
public:
    TG312DoubleClick(QObject *parent, std::function<void()> onDoubleClick)
        : QObject(parent), m_onDoubleClick(std::move(onDoubleClick))
    {}
    // Returning true swallows the double click, so the watched widget doesn't also apply its own
    // reaction, such as selecting a word. Other events go on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_onDoubleClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onDoubleClick;
};

} // namespace

// The calculated columns of the rows grid: each shows RECORDID's record
// through its own text.
const QStringList &G312CalcColumns()
{
    // The order is a contract with the column tags set in OpenCharacteristics: tag n shows entry n
    // - 1, so tag 3 is G44. Moving a name here without changing the tags puts the wrong text under
    // a title.
    static const QStringList s_names{QStringLiteral("TEXT1"), QStringLiteral("SERIALS"),
                                     QStringLiteral("G44"), QStringLiteral("WOOD"), QStringLiteral("G3117")};
    return s_names;
}

// --- the summary job ---------------------------------------------------------------------------

struct TfmG312DCLEdit::TSummaryJob
{
    // Valid only for a job given to std::async. A job run in place leaves it without a state,
    // which is why WaitForSummary tests valid() before waiting.
    std::future<void> done;
    QList<TSummaryItem> items;
    // Non-empty when the calculation threw; ShowSummaryFooters then reports it and leaves the
    // items unused.
    QString error;
    bool cancelled = false;
};

// --- construction ------------------------------------------------------------------------------

TfmG312DCLEdit::TfmG312DCLEdit(QWidget *owner, const QString &nd, int npp, int g32, bool openedByEditor)
    : TDForm(owner), ND(nd), NPP(npp), G32(g32), OpenedByEditor(openedByEditor)
{
    setObjectName(QStringLiteral("G312EDIT"));
    setWindowTitle(QStringLiteral("Описание и характеристики товара"));
    SetScalable(true);
    SetKeyPreview(true);
    // Read once for the life of the window. A blocked declaration makes the editors read-only and
    // turns SaveGoodsItem and the editing commands into no-ops.
    DeclBlocked = dm && dm->IsDeclBlocked(nd);
    m_dsRows = new TDataSource(this);
    m_dsGroups = new TDataSource(this);
    m_dsGoods = new TDataSource(this);
    // The group descriptions are edited in this memory table, not in the stored one. Posting a
    // record here changes nothing in the database until SaveGroups writes the whole list.
    m_groups = std::make_unique<TcdsTable>();
    m_groups->AddField<TIntegerField>(QStringLiteral("G32G"));
    m_groups->AddField<TStringField>(QStringLiteral("TEXT1"), 4096);
    m_groups->AddField<TStringField>(QStringLiteral("OBJECTORDINAL"), 3);
    m_groups->AddField<TStringField>(QStringLiteral("COMPONENTNUMBER"), 50);
    m_groups->FieldByName(QStringLiteral("G32G"))->SetDisplayLabel(QStringLiteral("Группа"));
    m_groups->FieldByName(QStringLiteral("TEXT1"))->SetDisplayLabel(QStringLiteral("Описание группы"));
    m_groups->FieldByName(QStringLiteral("OBJECTORDINAL"))
        ->SetDisplayLabel(QStringLiteral("Номер (позиция) компонента"));
    m_groups->FieldByName(QStringLiteral("COMPONENTNUMBER"))
        ->SetDisplayLabel(QStringLiteral("Сборочный номер компонента"));
    m_groups->CreateDataSet();
    // Sorting by group number is more than display: MoveGroup takes the next or previous record as
    // the neighbour group, and ApplyGroupFilter sets its range on this one-field index.
    m_groups->SetIndexFieldNames(QStringLiteral("G32G"));
    m_groups->BeforeInsert = [this](TDataSet *ds) { GroupsBeforeInsert(ds); };
    m_groups->BeforeEdit = [this](TDataSet *ds) { GroupsBeforeEdit(ds); };
    m_groups->OnNewRecord = [this](TDataSet *ds) { GroupsNewRecord(ds); };
    m_groups->BeforePost = [this](TDataSet *ds) { GroupsBeforePost(ds); };
    m_groups->AfterPost = [this](TDataSet *ds) { GroupsAfterPost(ds); };
    m_groups->BeforeDelete = [this](TDataSet *ds) { GroupsBeforeDelete(ds); };
    // Follows the text while an existing group is being edited, before it is posted. Inserted
    // records are left to GroupsBeforePost, because their group number may still change. Busy is
    // raised so that the field updates made here don't come back as new edits.
    m_groups->FieldByName(QStringLiteral("TEXT1"))->OnChange = [this](TField *f) {
        if (Busy || (dm && dm->ChangeLock()) || m_groups->State() != dsEdit)
            return;
        GroupsChanged = true;
        Busy = true;
        const auto done = qScopeGuard([this] { Busy = false; });
        const int group = G312FieldInt(m_groups.get(), "G32G");
        SetRowsGroupText(f->AsString(), group);
        m_preview->SetGroupText(group, f->AsString().trimmed());
        RefreshPrintPreview();
    };
    m_dsGroups->SetDataSet(m_groups.get());
    BuildWindow();
}

// Second step of construction, run by G312CreateWindow on the finished object. The preview wrapper
// is created here, and LoadGoodsItem uses it without a test, so no item may be loaded before this
// call.
void TfmG312DCLEdit::Construct2()
{
    m_dsGoods->SetDataSet(GetGoodsTable());
    m_preview = std::make_unique<TG31PrintTextWrapper>(ND, NPP);
    TcdsTable *goods = GetGoodsTable();
    const bool several = goods && goods->Active() && goods->RecordCount() > 1;
    if (m_navigator)
        m_navigator->setVisible(several);
    for (QAction *a : {m_importXls, m_loadOther})
        if (a)
            a->setEnabled(!IsAdjustment());
    // The component columns are addressed by position, so the test for four columns guards the
    // indexes 2 and 3. They are shown only when a declaration is open and its type has condition
    // 39.
    if (m_groupsGrid && m_groupsGrid->ColumnCount() >= 4) {
        const bool components = dm && dm->Decl->Active() && DeclTypeHasCond(39);
        m_groupsGrid->Column(2)->SetVisible(components);
        m_groupsGrid->Column(3)->SetVisible(components);
    }
}

// Leaving the window saves the current item, so closing it by any means keeps the edits. Errors
// are shown here because an exception must not leave a destructor.
TfmG312DCLEdit::~TfmG312DCLEdit()
{
    // Raised before anything else: the save below can fire dataset events, and StartSummary must
    // not launch a new job that would outlive the wait on the next line.
    m_destroying = true;
    WaitForSummary();
    try {
        SaveGoodsItem();
    } catch (const std::exception &e) {
        ShowErrorMsg(dmsql::ErrorText(e));
    }
    storeState();
    // The data sources are child objects, destroyed by the QObject base after the members holding
    // the tables are gone. Detaching grids and sources first leaves none of them pointing at a
    // freed dataset.
    if (m_rowsGrid)
        m_rowsGrid->SetDataSource(nullptr);
    if (m_groupsGrid)
        m_groupsGrid->SetDataSource(nullptr);
    m_dsRows->SetDataSet(nullptr);
    m_dsGroups->SetDataSet(nullptr);
    m_dsGoods->SetDataSet(nullptr);
}

// Builds the widgets and wires their signals without reading any data. Members used by the
// handlers, such as m_rows and m_preview, are still null at this time, so the handlers that can
// fire early test for them or for Busy.
void TfmG312DCLEdit::BuildWindow()
{
    resize(1100, 760);
    auto *top = new QVBoxLayout(this);
    auto *menuBar = new QToolBar(this);
    top->addWidget(menuBar);
    auto *modes = new QToolButton(menuBar);
    modes->setText(QStringLiteral("Режимы работы"));
    modes->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(modes);
    modes->setMenu(menu);
    menuBar->addWidget(modes);
    menu->addAction(QStringLiteral("Порядок печати"), this, [] { G312EditOutsidePoint(81); });
    // The numbers given to done() are commands for the loop in EditGoodsDescription: 4 and 5 save
    // and open another editing point, 9 recreates the window with its designed size, 10 opens the
    // settings. Any other value not listed in that loop closes the editor.
    menu->addAction(QStringLiteral("Настройки программы"), this, [this] { done(10); });
    QAction *preview = menu->addAction(QStringLiteral("Текст для печати"));
    preview->setCheckable(true);
    preview->setObjectName(QStringLiteral("miPreview"));
    preview->setChecked(true);
    connect(preview, &QAction::toggled, this, [this](bool on) { SetShowPreview(on); });
    QAction *groups = menu->addAction(QStringLiteral("Описание группы"));
    groups->setCheckable(true);
    groups->setObjectName(QStringLiteral("miGroupDescription"));
    groups->setChecked(true);
    connect(groups, &QAction::toggled, this, [this](bool on) {
        ShowGroupDescription = on;
        ApplyLayout();
    });
    QAction *classic = menu->addAction(QStringLiteral("Табличное описание группы"));
    classic->setCheckable(true);
    classic->setObjectName(QStringLiteral("miClassicLayout"));
    connect(classic, &QAction::toggled, this, [this](bool on) { SetClassicLayout(on); });
    QAction *summary = menu->addAction(QStringLiteral("Суммарные характеристики"));
    summary->setCheckable(true);
    summary->setObjectName(QStringLiteral("miSummary"));
    summary->setChecked(true);
    connect(summary, &QAction::toggled, this, [this](bool on) { SetShowSummary(on); });
    QAction *copy = menu->addAction(QStringLiteral("Режим копирования"));
    copy->setCheckable(true);
    copy->setObjectName(QStringLiteral("miCopyMode"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(copy, &QAction::toggled, this, [this](bool on) { CopyMode = on; });
    QAction *esc = menu->addAction(QStringLiteral("Режим отмены редактирования по ESC"));
    esc->setCheckable(true);
    esc->setObjectName(QStringLiteral("miEscCancel"));
    connect(esc, &QAction::toggled, this, [this](bool on) { EscCancel = on; });
    m_loadOther = menu->addAction(QStringLiteral("Загрузить из другой ДТ"), this,
                                  [this] { LoadFromOtherDeclaration(); });
    m_importXls = menu->addAction(QStringLiteral("Импорт из Excel"), this, [this] { ImportFromExcel(); });
    QMenu *exportMenu = menu->addMenu(QStringLiteral("Выгрузка в Excel"));
    exportMenu->addAction(QStringLiteral("текущий товар"), this, [this] { ExportToExcel(true); });
    exportMenu->addAction(QStringLiteral("все товары"), this, [this] { ExportToExcel(false); });
    menu->addAction(QStringLiteral("Восстановить размеры окна"), this, [this] { done(9); });

    m_navigator = new QToolBar(this);
    menuBar->addSeparator();
    // The item is saved before the goods cursor moves, because saving posts the current goods
    // record and fills the quantities for G32. Moving first would leave G32 and the current record
    // on different items.
    const auto move = [this](int how) {
        TcdsTable *goods = GetGoodsTable();
        if (!goods || !goods->Active())
            return;
        SaveGoodsItem();
        if (how == 0)
            goods->First();
        else if (how == 1)
            goods->Prior();
        else if (how == 2)
            goods->Next();
        else
            goods->Last();
        SetGoodsItem(goods->FieldByName(QStringLiteral("G32"))->AsInteger());
        RefreshPrintPreview();
    };
    QAction *first = m_navigator->addAction(QStringLiteral("|<"), this, [move] { move(0); });
    first->setToolTip(QStringLiteral("Первый товар"));
    QAction *prior = m_navigator->addAction(QStringLiteral("<"), this, [move] { move(1); });
    prior->setToolTip(QStringLiteral("Предыдущий товар (Ctrl+стрелка вверх)"));
    prior->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    QAction *next = m_navigator->addAction(QStringLiteral(">"), this, [move] { move(2); });
    next->setToolTip(QStringLiteral("Следующий товар (Ctrl+стрелка вниз)"));
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    QAction *last = m_navigator->addAction(QStringLiteral(">|"), this, [move] { move(3); });
    last->setToolTip(QStringLiteral("Последний товар"));
    menuBar->addWidget(m_navigator);

    auto *split = new QSplitter(Qt::Vertical, this);
    top->addWidget(split, 1);

    // the two name fields
    auto *names = new QWidget(split);
    auto *namesLayout = new QHBoxLayout(names);
    namesLayout->setContentsMargins(0, 0, 0, 0);
    auto *nameBox = new QVBoxLayout;
    nameBox->addWidget(new QLabel(QStringLiteral("Наименование товара"), names));
    m_name = new QPlainTextEdit(names);
    m_name->setObjectName(QStringLiteral("ctG312C"));
    nameBox->addWidget(m_name);
    m_remaining = new QLabel(names);
    nameBox->addWidget(m_remaining);
    namesLayout->addLayout(nameBox, 1);
    auto *outsideBox = new QVBoxLayout;
    outsideBox->addWidget(new QLabel(QStringLiteral("Дополнение к наименованию"), names));
    m_outside = new QPlainTextEdit(names);
    m_outside->setObjectName(QStringLiteral("ctG312OUTSIDE"));
    outsideBox->addWidget(m_outside);
    namesLayout->addLayout(outsideBox, 1);
    // Copies the editor's text into the goods field, which stays unposted until the item is saved.
    // The comparison keeps a change without effect from putting the dataset into edit state, and
    // Busy keeps the loading of an item from counting as typing.
    const auto nameChanged = [this](QPlainTextEdit *edit, const char *field) {
        if (Busy || DeclBlocked)
            return;
        TDataSet *goods = m_dsGoods->DataSet();
        if (!goods || !goods->Active() || goods->IsEmpty())
            return;
        TField *f = goods->FieldByName(QLatin1String(field));
        if (f->AsString() != edit->toPlainText()) {
            EditIfBrowsing(goods);
            f->SetAsString(edit->toPlainText());
        }
        UpdateRemaining();
        RefreshPrintPreview();
    };
    connect(m_name, &QPlainTextEdit::textChanged, this,
            [this, nameChanged] { nameChanged(m_name, "G312C"); });
    connect(m_outside, &QPlainTextEdit::textChanged, this,
            [this, nameChanged] { nameChanged(m_outside, "G312OUTSIDE"); });

    // the groups grid of the table layout
    m_groupsPanel = new QWidget(split);
    auto *groupsLayout = new QVBoxLayout(m_groupsPanel);
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    auto *groupsBar = new QToolBar(m_groupsPanel);
    groupsBar->addAction(QStringLiteral("Редактировать описание"), this, [this] { done(4); });
    m_moveUp = groupsBar->addAction(QStringLiteral("Переместить вверх"), this, [this] { MoveGroup(false); });
    m_moveDown = groupsBar->addAction(QStringLiteral("Переместить вниз"), this, [this] { MoveGroup(true); });
    groupsLayout->addWidget(groupsBar);
    m_groupsGrid = new TDBGridEh(m_groupsPanel);
    m_groupsGrid->setObjectName(QStringLiteral("grGroups"));
    m_groupsGrid->SetDataSource(m_dsGroups);
    m_groupsGrid->ClearColumns();
    m_groupsGrid->AddColumn(QStringLiteral("G32G"), QStringLiteral("Группа"), 60);
    m_groupsGrid->AddColumn(QStringLiteral("TEXT1"), QStringLiteral("Описание группы"), 600);
    m_groupsGrid->AddColumn(QStringLiteral("OBJECTORDINAL"), QStringLiteral("Номер (позиция) компонента"),
                            120);
    m_groupsGrid->AddColumn(QStringLiteral("COMPONENTNUMBER"), QStringLiteral("Сборочный номер компонента"),
                            160);
    groupsLayout->addWidget(m_groupsGrid);

    // the characteristics
    auto *rowsPanel = new QWidget(split);
    auto *rowsLayout = new QVBoxLayout(rowsPanel);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    auto *rowsBar = new QToolBar(rowsPanel);
    m_addRow =
        rowsBar->addAction(QStringLiteral("Добавить характеристику"), this, [this] { AddCharacteristic(); });
    m_deleteRow = rowsBar->addAction(QStringLiteral("Удалить характеристику"), this,
                                     [this] { DeleteCharacteristic(); });
    rowsBar->addAction(QStringLiteral("Редактировать характеристики товара"), this, [this] { done(5); });
    m_fixNumbering =
        rowsBar->addAction(QStringLiteral("Исправить нумерацию"), this, [this] { FixNumbering(); });
    // Uses the registered service when there is one; an empty function means the feature is
    // absent, and the user is told so.
    QAction *ipo = rowsBar->addAction(QStringLiteral("И"), this, [this] {
        if (const auto &edit = G312Services().EditIPORegNums)
            edit(this, ND, NPP, G32);
        else
            G312NotBuilt(QStringLiteral("Регистрационные номера объектов интеллектуальной собственности"));
    });
    ipo->setToolTip(QStringLiteral("Регистрационные номера объектов интеллектуальной собственности"));
    rowsBar->addWidget(new QLabel(QStringLiteral("Фильтр: "), rowsBar));
    m_filter = new QSpinBox(rowsBar);
    m_filter->setRange(0, 32000);
    m_filter->setToolTip(QStringLiteral("Фильтр по номеру группы"));
    // SetGroupFilter writes the value back into this box, which raises the signal again; its
    // m_filterGuard ends that circle.
    connect(m_filter, &QSpinBox::valueChanged, this, [this](int v) { SetGroupFilter(v); });
    rowsBar->addWidget(m_filter);
    rowsBar->addAction(QStringLiteral("Сбросить фильтр"), this, [this] { SetGroupFilter(0); });
    rowsLayout->addWidget(rowsBar);
    m_rowsGrid = new TDBGridEh(rowsPanel);
    m_rowsGrid->setObjectName(QStringLiteral("grTOVG"));
    m_rowsGrid->SetDataSource(m_dsRows);
    // Columns with tag 0 return false and keep the text of their field. The others are bound to
    // RECORDID only to have a field and take their text from CellText; a tag beyond the list gives
    // an empty name and so an empty cell.
    m_rowsGrid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        if (column->Tag() == 0)
            return false;
        text = CellText(G312CalcColumns().value(column->Tag() - 1));
        return true;
    };
    m_rowsGrid->OnGetCellFont = [](TDBGridEh *, TColumnEh *column, QFont &font) {
        if (column->FieldName() != u"G31_20")
            return false;
        font.setBold(true);
        return true;
    };
    rowsLayout->addWidget(m_rowsGrid, 1);

    // the description of the current row's group
    m_groupTextPanel = new QWidget(split);
    auto *groupTextLayout = new QVBoxLayout(m_groupTextPanel);
    groupTextLayout->setContentsMargins(0, 0, 0, 0);
    groupTextLayout->addWidget(new QLabel(QStringLiteral("Описание группы товаров"), m_groupTextPanel));
    m_groupText = new QPlainTextEdit(m_groupTextPanel);
    m_groupText->setObjectName(QStringLiteral("ctGroupText"));
    groupTextLayout->addWidget(m_groupText);
    // Typing edits the group of the current row. The group record is created on the first change
    // if it doesn't exist, then edited and posted at once, so preview and grid follow each
    // keystroke. Rows with a group number below 1 have no description to write to.
    connect(m_groupText, &QPlainTextEdit::textChanged, this, [this] {
        if (Busy || DeclBlocked || !m_rows || !m_rows->Active() || m_rows->IsEmpty())
            return;
        const int group = G312FieldInt(m_rows.get(), "G32G");
        if (group < 1)
            return;
        if (!GroupsHold(group))
            AppendGroup(group, QString());
        m_groups->Locate(QStringLiteral("G32G"), group);
        // AppendGroup leaves the table posted, and an existing group may already be in edit state;
        // this call covers both, and the Post below always finds an open edit.
        EditIfBrowsing(m_groups.get());
        m_groups->FieldByName(QStringLiteral("TEXT1"))->SetAsString(m_groupText->toPlainText());
        m_groups->Post();
    });

    // the print preview
    auto *previewPanel = new QWidget(split);
    auto *previewLayout = new QVBoxLayout(previewPanel);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(
        new QLabel(QStringLiteral("Полное наименование товара (для печати)"), previewPanel));
    m_previewView = new QTextBrowser(previewPanel);
    previewLayout->addWidget(m_previewView);

    for (QWidget *w : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_outside),
                       static_cast<QWidget *>(m_groupText), static_cast<QWidget *>(m_previewView)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, GetLightYellowShade());
        w->setPalette(p);
    }
    // the field commands: the context menu, a double click, F3, F4, F11 (FormKeyDown)
    for (QWidget *control : {static_cast<QWidget *>(m_rowsGrid), static_cast<QWidget *>(m_groupsGrid),
                             static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_outside),
                             static_cast<QWidget *>(m_groupText)}) {
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint &pos) {
            // A scroll area reports the menu position in the coordinates of its viewport, so
            // mapping from the control itself would shift the menu by the header and frame. The
            // cast holds because every control in this list is a scroll area.
            QWidget *at = static_cast<QAbstractScrollArea *>(control)->viewport();
            FieldMenu(control)->popup(at->mapToGlobal(pos));
        });
    }
    for (TDBGridEh *grid : {m_rowsGrid, m_groupsGrid})
        connect(grid, &QAbstractItemView::doubleClicked, this,
                [this, grid] { G312Guarded([&] { SelectFromDictionaryCommand(grid); }); });
    // Mouse events of a text editor arrive at its viewport, so the filter sits there. The viewport
    // also owns the filter object and deletes it with itself.
    m_name->viewport()->installEventFilter(new TG312DoubleClick(m_name->viewport(), [this] {
        if (!IsAdjustment())
            G312Guarded([this] { SelectShortGoodsCommand(); });
    }));
    m_unlockedActions = {m_addRow, m_deleteRow, m_moveUp, m_moveDown, m_fixNumbering, m_importXls};
    ApplyLayout();
}

// The groups grid and the single description field are alternatives: at most one is visible,
// chosen by ClassicLayout, and both are hidden when ShowGroupDescription is off.
void TfmG312DCLEdit::ApplyLayout()
{
    if (m_groupsPanel)
        m_groupsPanel->setVisible(ShowGroupDescription && ClassicLayout);
    if (m_groupTextPanel)
        m_groupTextPanel->setVisible(ShowGroupDescription && !ClassicLayout);
}

// --- the variant's tables and keys -------------------------------------------------------------

TcdsTable *TfmG312DCLEdit::RowsTable() const
{
    // The SQL helpers below take their table from these accessors and not from the data module, so
    // that the statements don't depend on which tables hold the item.
    return dm->TOVG;
}
TcdsTable *TfmG312DCLEdit::SerialsTable() const
{
    return dm->tovg_sn;
}
TcdsTable *TfmG312DCLEdit::LinksTable() const
{
    return dm->TOVG_G44;
}
TcdsTable *TfmG312DCLEdit::InfoTable() const
{
    return dm->DCLDINFO;
}
TcdsTable *TfmG312DCLEdit::PermitsTable() const
{
    return dm->Decl_G44;
}

// Builds the condition that limits a statement to this item. The argument is the position of ND in
// the column list handed to G312Sql; with the columns UNIQ, ND, G32 the caller passes 2, which
// gives placeholder 2 for ND and 3 for G32.
QString TfmG312DCLEdit::ItemWhere(int first) const
{
    return G312Place(first) + QStringLiteral(" = :ND AND ") + G312Place(first + 1) +
           QStringLiteral(" = :G32");
}

// The order must match the placeholders of ItemWhere. Callers put their own columns before or
// after this list and count positions from its size.
QStringList TfmG312DCLEdit::ItemColumns() const
{
    return {QStringLiteral("ND"), QStringLiteral("G32")};
}

// Names and values bound to the parameters of ItemWhere. The list is also used as field names in
// TOVGNewRecord and as key values in OpenCharacteristics, so its order must follow ItemKeyFields.
QList<QPair<QString, QVariant>> TfmG312DCLEdit::ItemValues() const
{
    return {{QStringLiteral("ND"), ND}, {QStringLiteral("G32"), G32}};
}

QString TfmG312DCLEdit::ItemKeyFields() const
{
    return QStringLiteral("ND;G32");
}

// Returns null without a data module. Callers test for that and for an inactive table before they
// move or read it.
TcdsTable *TfmG312DCLEdit::GetGoodsTable()
{
    return dm ? dm->Doblist : nullptr;
}

// --- the stored tables -------------------------------------------------------------------------

int TfmG312DCLEdit::CountRowDocuments(const QString &recordId)
{
    TcdsTable *t = LinksTable();
    // The condition is written out here because links are found by declaration and record, not by
    // goods item. An adjustment adds NPP as the second placeholder and moves the record id from
    // the second place to the third.
    const QStringList columns = QStringList{ItemColumns().first()} +
                                (IsAdjustment() ? QStringList{QStringLiteral("NPP")} : QStringList{}) +
                                QStringList{QStringLiteral("TOVGRECORDID")};
    QString where = QStringLiteral("%1 = :ND");
    QList<QPair<QString, QVariant>> values{{QStringLiteral("ND"), ND}};
    int next = 2;
    if (IsAdjustment()) {
        where += QStringLiteral(" AND %2 = :NPP");
        values.append({QStringLiteral("NPP"), NPP});
        next = 3;
    }
    where += QStringLiteral(" AND ") + G312Place(next) + QStringLiteral(" = :REC");
    values.append({QStringLiteral("REC"), recordId});
    const QVariant n = dmsql::Scalar(
        t, G312Sql(t, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE ") + where, columns), values);
    // A null answer counts as no documents.
    return n.isNull() ? 0 : n.toInt();
}

// Reads the description from the database and not from m_groups, and for an item that need not be
// the open one: the G32 value is swapped in a copy of the key, leaving the window's G32 alone.
QString TfmG312DCLEdit::GetStoredGroupText(int g32, int g32g)
{
    TcdsTable *t = InfoTable();
    QList<QPair<QString, QVariant>> values = ItemValues();
    for (auto &v : values)
        if (v.first == u"G32")
            v.second = g32;
    return G312ReadGroupText(t, ItemWhere(1), ItemColumns(), values, g32g);
}

// Lists each stored group number once, in ascending order, and returns false when the item has no
// rows. It reads the table by SQL, so rows still being edited must be posted first; FixNumbering
// relies on both points.
bool TfmG312DCLEdit::ListStoredGroupNumbers(QList<int> &list)
{
    list.clear();
    TcdsTable *t = RowsTable();
    const QStringList columns = QStringList{QStringLiteral("G32G")} + ItemColumns();
    const std::unique_ptr<TcdsQuery> q =
        dmsql::Open(t,
                    G312Sql(t,
                            QStringLiteral("SELECT DISTINCT %1 FROM %0 WHERE ") + ItemWhere(2) +
                                QStringLiteral(" ORDER BY %1"),
                            columns),
                    ItemValues());
    for (q->First(); !q->Eof(); q->Next())
        list.append(q->Fields(0)->AsInteger());
    return !list.isEmpty();
}

// Highest UNIQ stored for the item, or 0 without rows. RowCounter starts from it, and each new row
// takes the next number.
int TfmG312DCLEdit::GetMaxRowNumber()
{
    TcdsTable *t = RowsTable();
    const QVariant n =
        dmsql::Scalar(t,
                      G312Sql(t, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE ") + ItemWhere(2),
                              QStringList{QStringLiteral("UNIQ")} + ItemColumns()),
                      ItemValues());
    // The number is read through its text and a double, so a value delivered as "17.000" gives 17
    // as well as one delivered as an integer.
    return n.isNull() ? 0 : int(n.toString().toDouble());
}

// Chooses the dictionary node by the field's prefix: names beginning with DCLDINFO and a dot, in
// any letter case, belong to the descriptions, and all others fall to the characteristics.
QStringList TfmG312DCLEdit::MakePhraseNode(const QString &field)
{
    if (field.startsWith(QLatin1String("DCLDINFO."), Qt::CaseInsensitive))
        return {QStringLiteral("56"), QStringLiteral("31;G1"), QStringLiteral("NGR;TYP_NGR"),
                QStringLiteral("DCLDINFO")};
    return {QStringLiteral("81"), QString(), QString(), QStringLiteral("TOVG")};
}

// Sums the quantity by unit code and unit name for the item. Rows without a unit code are left
// out, and no more than three units are returned. ItemWhere gets 4 because three columns precede
// the key columns in the list.
QString TfmG312DCLEdit::CreateSummaryQuery(QList<QPair<QString, QVariant>> &values)
{
    TcdsTable *t = RowsTable();
    values = ItemValues();
    return G312Sql(
        t,
        QStringLiteral("SELECT SUM(%1), %2, %3 FROM %0 WHERE ") + ItemWhere(4) +
            QStringLiteral(" AND %2 IS NOT NULL GROUP BY %2, %3 LIMIT 3"),
        QStringList{QStringLiteral("KOLVO"), QStringLiteral("CODE_EDI"), QStringLiteral("NAME_EDI")} +
            ItemColumns());
}

// Moves the cursor of m_rows when it finds the group. Callers that only want the answer must keep
// and restore the position, as SaveGroups does.
bool TfmG312DCLEdit::LocateGroupRows(int g32g)
{
    if (!m_rows || !m_rows->Active())
        return false;
    return m_rows->Locate(QStringLiteral("G32G"), g32g);
}

// Gives all stored records of one group a new number in the rows, the serial numbers and the
// descriptions, committed together so that the three tables can't disagree. Nothing here checks
// that the new number is free: the caller must ensure it, or two groups merge.
void TfmG312DCLEdit::RenumberGroup(int oldNumber, int newNumber)
{
    dmsql::TWriteTransactions writes;
    for (TcdsTable *t : {RowsTable(), SerialsTable(), InfoTable()})
        writes.Touch(t);
    const QString update =
        QStringLiteral("UPDATE %0 SET %1 = :VALUE WHERE ") + ItemWhere(2) + QStringLiteral(" AND %1 = :G32G");
    RunGroupUpdate(RowsTable(), update, oldNumber, newNumber);
    RunGroupUpdate(SerialsTable(), update, oldNumber, newNumber);
    // The column list is G32G, ND, G32, NGR, TYP_NGR, so the extra condition for the descriptions
    // starts at placeholder 4, the key size plus 2.
    RunGroupUpdate(InfoTable(), update + G312InfoKind(int(ItemColumns().size()) + 2), oldNumber, newNumber);
    writes.Commit();
}

// The extra columns are added only when the SQL holds the literal 'G1', so the condition appended
// for the descriptions must contain it; without these columns its placeholders would have nothing
// to stand for.
int TfmG312DCLEdit::RunGroupUpdate(TcdsTable *table, const QString &sql, int oldG32G, int newValue)
{
    QStringList columns = QStringList{QStringLiteral("G32G")} + ItemColumns();
    if (sql.contains(QLatin1String("'G1'")))
        columns << QStringLiteral("NGR") << QStringLiteral("TYP_NGR");
    QList<QPair<QString, QVariant>> values = ItemValues();
    values.append({QStringLiteral("VALUE"), newValue});
    values.append({QStringLiteral("G32G"), oldG32G});
    return dmsql::Exec(table, G312Sql(table, sql, columns), values);
}

// Exchanges two numbers with no moment at which both groups share one. With a = 2 and b = 3 the
// sum is 5: group 2 becomes -3 and group 3 becomes -2, then the signs are turned to 3 and 2. This
// depends on group numbers being positive.
void TfmG312DCLEdit::SwapGroupNumbersInTable(TcdsTable *table, int a, int b)
{
    QList<QPair<QString, QVariant>> values = ItemValues();
    const QStringList columns = QStringList{QStringLiteral("G32G")} + ItemColumns();
    values.append({QStringLiteral("G32GSUM"), a + b});
    values.append({QStringLiteral("G32G1"), a});
    values.append({QStringLiteral("G32G2"), b});
    // the two groups become -b and -a, then change their signs
    dmsql::Exec(table,
                G312Sql(table,
                        QStringLiteral("UPDATE %0 SET %1 = %1 - :G32GSUM WHERE ") + ItemWhere(2) +
                            QStringLiteral(" AND (%1 = :G32G1 OR %1 = :G32G2)"),
                        columns),
                values);
    // Turns every negative number of the item, so no group may have been stored with a negative
    // number before the swap.
    dmsql::Exec(table,
                G312Sql(table,
                        QStringLiteral("UPDATE %0 SET %1 = -%1 WHERE ") + ItemWhere(2) +
                            QStringLiteral(" AND %1 < 0"),
                        columns),
                ItemValues());
}

void TfmG312DCLEdit::SwapGroupNumbers(int a, int b)
{
    dmsql::TWriteTransactions writes;
    writes.Touch(RowsTable());
    SwapGroupNumbersInTable(RowsTable(), a, b);
    SwapGroupNumbersInTable(SerialsTable(), a, b);
    writes.Commit();
}

void TfmG312DCLEdit::WriteGroupText(const QString &text, int g32g, const QString &objectOrdinal,
                                    const QString &componentNumber)
{
    G312WriteGroupRows(InfoTable(), ItemColumns(), ItemValues(), text, g32g, objectOrdinal, componentNumber);
}

// Replaces the stored descriptions of the item with the contents of m_groups: all are deleted,
// then written again in the same transaction. A filter on m_groups must be lifted before the call,
// since hidden groups would be deleted and not written back.
void TfmG312DCLEdit::SaveGroups()
{
    // Posting comes before the test of GroupsChanged because the post itself raises that flag.
    PostIfEditing(m_groups.get());
    if (!GroupsChanged)
        return;
    TcdsTable *info = InfoTable();
    dmsql::TWriteTransactions writes;
    writes.Touch(info);
    QList<QPair<QString, QVariant>> values = ItemValues();
    // The key has two columns, so the kind condition starts at placeholder 3, which is where NGR
    // stands in the list below.
    const int n = int(ItemColumns().size());
    dmsql::Exec(info,
                G312Sql(info, QStringLiteral("DELETE FROM %0 WHERE ") + ItemWhere(1) + G312InfoKind(n + 1),
                        ItemColumns() + QStringList{QStringLiteral("NGR"), QStringLiteral("TYP_NGR")}),
                values);
    if (!m_groups->IsEmpty()) {
        m_groups->DisableControls();
        if (m_rows)
            m_rows->DisableControls();
        const auto enable = qScopeGuard([this] {
            m_groups->EnableControls();
            if (m_rows)
                m_rows->EnableControls();
        });
        // LocateGroupRows moves the cursor of the rows for each group, so the user's position is
        // kept here and restored after the loop.
        const QVariant kept = m_rows && m_rows->Active() ? m_rows->BeginKeepPosition() : QVariant();
        for (m_groups->First(); !m_groups->Eof(); m_groups->Next()) {
            const int group = G312FieldInt(m_groups.get(), "G32G");
            // in the descriptive layout a group without rows is not kept
            if (!ClassicLayout && !LocateGroupRows(group))
                continue;
            WriteGroupText(G312FieldText(m_groups.get(), "TEXT1").trimmed(), group,
                           G312FieldText(m_groups.get(), "OBJECTORDINAL"),
                           G312FieldText(m_groups.get(), "COMPONENTNUMBER"));
        }
        if (m_rows && m_rows->Active())
            m_rows->EndKeepPosition(kept);
    }
    writes.Commit();
    GroupsChanged = false;
    // The statements above went past this open table, so it is read again to show the new records.
    if (info->Active())
        info->Reload();
}

// --- loading -----------------------------------------------------------------------------------

void TfmG312DCLEdit::SetGoodsItem(int g32)
{
    G32 = g32;
    // The goods cursor is moved only when it stands on another item, which spares a needless
    // scroll with its events.
    if (TcdsTable *goods = GetGoodsTable(); goods && goods->Active() && G312FieldInt(goods, "G32") != g32)
        goods->Locate(QStringLiteral("G32"), g32);
    LoadGoodsItem();
}

// Loads everything the window shows for G32, in an order that matters. Groups come before rows
// because row texts look up their group's description, RowCounter is set before missing rows are
// numbered, and missing rows are created before the subset of rows is opened.
void TfmG312DCLEdit::LoadGoodsItem()
{
    GroupsChanged = false;
    m_preview->Clear();
    OpenSerialsPreview();
    LoadGroups();
    RowCounter = GetMaxRowNumber();
    CreateRowsForGroups();
    OpenCharacteristics();
    m_groups->First();
    TDataSet *goods = m_dsGoods->DataSet();
    ItemCode = G312FieldText(goods, "G33");
    {
        // The block ends Busy before the summary is started: StartSummary returns at once while
        // the flag is set. Within it, filling the editors doesn't count as typing and doesn't
        // touch the goods record.
        Busy = true;
        const auto done = qScopeGuard([this] { Busy = false; });
        m_name->setPlainText(G312FieldText(goods, "G312C"));
        m_outside->setPlainText(G312FieldText(goods, "G312OUTSIDE"));
        m_name->setReadOnly(DeclBlocked);
        m_outside->setReadOnly(DeclBlocked);
        m_groupText->setReadOnly(DeclBlocked);
        RowsAfterScroll(m_rows.get());
    }
    if (ShowSummary)
        StartSummary();
    else
        ClearSummaryFooters();
    setWindowTitle(QStringLiteral("Описание и характеристики товара (Товар %1 - %2)").arg(G32).arg(ItemCode));
    SetCommandStates();
    UpdateRemaining();
}

// Reads one serial number per row, the lowest in text order of the database, keyed by group and
// row number. It is a snapshot: CellText shows these values until this method runs again, after a
// load or a group move.
void TfmG312DCLEdit::OpenSerialsPreview()
{
    TcdsTable *t = SerialsTable();
    const QStringList columns =
        QStringList{QStringLiteral("G32G"), QStringLiteral("UNIQ"), QStringLiteral("SN")} + ItemColumns();
    m_serialsPreview =
        dmsql::Open(t,
                    G312Sql(t,
                            QStringLiteral("SELECT %1, %2, MIN(%3) FROM %0 WHERE ") + ItemWhere(4) +
                                QStringLiteral(" GROUP BY %1, %2 ORDER BY %1, %2"),
                            columns),
                    ItemValues());
    // the first serial number of each row, for its cell
    m_firstSerials.clear();
    for (m_serialsPreview->First(); !m_serialsPreview->Eof(); m_serialsPreview->Next())
        m_firstSerials.insert({int(m_serialsPreview->Fields(0)->AsString().toDouble()),
                               int(m_serialsPreview->Fields(1)->AsString().toDouble())},
                              m_serialsPreview->Fields(2)->AsString());
}

// Refills m_groups, the number list and the preview's group texts from the database. Busy is
// raised so that the table's events don't act on the load, and a call that arrives while it is
// already raised is ignored.
void TfmG312DCLEdit::LoadGroups()
{
    if (Busy)
        return;
    Busy = true;
    const auto done = qScopeGuard([this] { Busy = false; });
    if (!IsAdjustment())
        GroupNumbers.clear();
    // A blocked declaration left the table read-only after the previous item, and neither the
    // deletes nor the appends below would work then. The lock is put back at the end.
    m_groups->SetReadOnly(false);
    // No step expression is needed, since each delete shrinks the table and brings the next record
    // under the cursor.
    for (m_groups->First(); !m_groups->IsEmpty();)
        m_groups->Delete();
    GroupsChanged = GroupsChanged || false;
    const QList<TG312StoredGroup> stored =
        G312ReadGroups(InfoTable(), ItemWhere(1), ItemColumns(), ItemValues());
    for (const TG312StoredGroup &g : stored) {
        m_groups->Append();
        m_groups->FieldByName(QStringLiteral("G32G"))->SetAsInteger(g.group);
        m_groups->FieldByName(QStringLiteral("TEXT1"))->SetAsString(g.text);
        if (!g.objectOrdinal.isEmpty())
            m_groups->FieldByName(QStringLiteral("OBJECTORDINAL"))->SetAsString(g.objectOrdinal);
        if (!g.componentNumber.isEmpty())
            m_groups->FieldByName(QStringLiteral("COMPONENTNUMBER"))->SetAsString(g.componentNumber);
        m_groups->Post();
        if (!GroupNumbers.contains(QString::number(g.group)))
            GroupNumbers.append(QString::number(g.group));
        m_preview->SetGroupText(g.group, g.text.trimmed());
    }
    if (!IsAdjustment())
        m_groups->SetReadOnly(DeclBlocked);
}

// In the descriptive layout a description is reached only through a row of its group, so a group
// stored without rows gets an empty row. With a highest row number of 7 and two such groups, the
// new rows are numbered 8 and 9. The table layout lists groups by themselves and needs none.
void TfmG312DCLEdit::CreateRowsForGroups()
{
    if (ClassicLayout || DeclBlocked)
        return;
    TcdsTable *info = InfoTable();
    TcdsTable *rows = RowsTable();
    const QList<int> missing = G312GroupsWithoutRows(info, rows, ItemColumns(), ItemValues());
    if (missing.isEmpty())
        return;
    G312ProgressBracket progress(QStringLiteral("Создание характеристик"), int(missing.size()));
    dmsql::TWriteTransactions writes;
    writes.Touch(rows);
    for (int group : missing) {
        ++RowCounter;
        G312InsertEmptyRow(rows, ItemColumns(), ItemValues(), group, RowCounter);
        progress.Step();
    }
    writes.Commit();
}

// Opens the item's rows as a new dataset and attaches the events, the preview texts and, once, the
// grid columns. A failure to open leaves m_rows null, so the other methods test it before use.
void TfmG312DCLEdit::OpenCharacteristics()
{
    Busy = true;
    const auto done = qScopeGuard([this] { Busy = false; });
    // The data source lets go of the old dataset before it is freed; otherwise the grid would
    // still be reading from it.
    m_dsRows->SetDataSet(nullptr);
    m_rows.reset();
    TVarRecArray keys;
    // Integers stay integers and every other key value is passed as text, in the order of
    // ItemKeyFields.
    for (const auto &v : ItemValues())
        keys.push_back(v.second.typeId() == QMetaType::Int ? TVarRec(v.second.toInt())
                                                           : TVarRec(v.second.toString()));
    std::unique_ptr<TcdsTable> rows;
    try {
        rows = RowsTable()->CreateSubset(ItemKeyFields(), keys, true, false, -1, false, false);
    } catch (const std::exception &e) {
        // the database manager gives no provider: the grid stays empty, the reason is logged
        LogError(QStringLiteral("Характеристики товара %1 не открыты: %2").arg(G32).arg(dmsql::ErrorText(e)),
                 0);
        rows.reset();
    }
    if (!rows)
        return;
    rows->BeforeInsert = [this](TDataSet *ds) { RowsBeforeInsert(ds); };
    rows->OnNewRecord = [this](TDataSet *ds) { TOVGNewRecord(ds); };
    rows->BeforePost = [this](TDataSet *ds) { RowsBeforePost(ds); };
    rows->AfterPost = [this](TDataSet *ds) { RowsAfterPost(ds); };
    rows->BeforeDelete = [this](TDataSet *ds) { TOVGBeforeDelete(ds); };
    rows->AfterDelete = [this](TDataSet *ds) { RowsAfterDelete(ds); };
    rows->AfterScroll = [this](TDataSet *ds) { RowsAfterScroll(ds); };
    // The dataset events are already attached at this point, while the field events follow after
    // opening, when the fields can be walked.
    rows->Open();
    // ApplyGroupFilter builds its range from the item key followed by the group number, which must
    // be the leading fields of this index. UNIQ at the end orders the rows inside a group.
    rows->SetIndexFieldNames(ItemKeyFields() + QStringLiteral(";G32G;UNIQ"));
    for (int i = 0; i < rows->FieldCount(); ++i)
        rows->Fields(i)->OnChange = [this](TField *f) { RowsFieldChange(f); };
    // An empty or zero weight is shown as blank. Others get three decimals, or six below 0.001 so
    // that small weights don't read as zero: 1.5 shows as 1.500 and 0.0005 as 0.000500.
    if (TField *aw = rows->FindField(QStringLiteral("G31_AW")))
        aw->OnGetText = [](TField *f, QString &text, bool) {
            if (f->IsNull() || f->AsFloat() == 0) {
                text.clear();
                return;
            }
            const double v = f->AsFloat();
            text = QString::number(v, 'f', std::abs(v) < 0.001 ? 6 : 3);
        };
    if (DeclBlocked && !IsAdjustment())
        rows->SetReadOnly(true);
    m_rows = std::move(rows);
    // the preview's texts of every row
    for (m_rows->First(); !m_rows->Eof(); m_rows->Next())
        RebuildRowText();
    m_rows->First();
    // the grid's own columns, made before it sees the dataset (it would make default ones)
    if (m_rowsGrid && !m_rowColumns) {
        // The columns are built once and kept for later items, so widths and order set by the user
        // survive a change of item.
        m_rowColumns = true;
        m_rowsGrid->ClearColumns();
        struct TCol
        {
            const char *field, *title;
            int tag;
        };
        // A null title means the caption comes from the field's display label, or from
        // G312FieldLabel when that label is just the field name. RECORDID appears several times
        // because each calculated column needs a field; the tag tells them apart.
        static const TCol s_cols[] = {{"G32G", "Группа", 0},
                                      {"RECORDID", "Описание группы", 1},
                                      {"G31_11", nullptr, 0},
                                      {"G31_11INN", nullptr, 0},
                                      {"G31_11KPP", nullptr, 0},
                                      {"G31_11OKATO", nullptr, 0},
                                      {"G31_12", nullptr, 0},
                                      {"G31_12_NAME", nullptr, 0},
                                      {"G31_14", nullptr, 0},
                                      {"G31_15_MOD", nullptr, 0},
                                      {"G31_15", nullptr, 0},
                                      {"G31_AW", nullptr, 0},
                                      {"G31_16", nullptr, 0},
                                      {"G31_17", nullptr, 0},
                                      {"KOLVO", "Кол-во", 0},
                                      {"CODE_EDI", "Код. ед. изм.", 0},
                                      {"NAME_EDI", "Ед. изм", 0},
                                      {"G31_201", nullptr, 0},
                                      {"G31_201C", nullptr, 0},
                                      {"G31_202", nullptr, 0},
                                      {"G31_202C", nullptr, 0},
                                      {"G31_203", nullptr, 0},
                                      {"G31_203C", nullptr, 0},
                                      {"G42", nullptr, 0},
                                      {"G31_10", "Катег. воен.", 0},
                                      {"G31_PRDT", "Дата выпуска", 0},
                                      {"RECORDID", "Серийные номера", 2},
                                      {"RECORDID", "Документы графы 44", 3},
                                      {"RECORDID", "Лесоматериалы", 4},
                                      {"RECORDID", "Лекарственные препараты", 5},
                                      {"G31_20", nullptr, 0},
                                      {"INFODESCR", "Наименование артикула", 0}};
        m_rowsGrid->BeginLayout();
        for (const TCol &c : s_cols) {
            // A column whose field the table lacks is left out, so one list can serve tables with
            // different fields.
            if (!m_rows->FindField(QLatin1String(c.field)))
                continue;
            TField *f = m_rows->FindField(QLatin1String(c.field));
            TColumnEh *col =
                m_rowsGrid->AddColumn(QLatin1String(c.field),
                                      c.title                               ? QString::fromUtf8(c.title)
                                      : f->DisplayLabel() == f->FieldName() ? G312FieldLabel(f->FieldName())
                                                                            : f->DisplayLabel(),
                                      c.tag == 1 ? 220 : 100);
            col->SetTag(c.tag);
            // Calculated cells are read-only, as typing there would write into RECORDID.
            if (c.tag != 0)
                col->SetReadOnly(true);
        }
        m_rowsGrid->EndLayout();
        SetGridTitleFont(m_rowsGrid, Qt::darkGreen, 0);
        SetGridTitleFont(m_groupsGrid, Qt::darkGreen, 0);
    }
    // Attached last, when the position, the events and the columns are ready, so the grid doesn't
    // follow the walk over all rows above.
    m_dsRows->SetDataSet(m_rows.get());
}

// Hands the current row to the preview under its group and row number, together with the group's
// description. The description is passed only if the group exists, so a row with an unknown group
// doesn't blank a text already set.
void TfmG312DCLEdit::RebuildRowText()
{
    if (!m_rows || m_rows->IsEmpty())
        return;
    const int group = G312FieldInt(m_rows.get(), "G32G");
    m_preview->SetRowText(G32, group, G312FieldInt(m_rows.get(), "UNIQ"),
                          G312FieldText(m_rows.get(), "RECORDID"), m_rows.get());
    if (GroupsHold(group))
        m_preview->SetGroupText(group, GroupText(group).trimmed());
}

// --- the groups table --------------------------------------------------------------------------

int TfmG312DCLEdit::MaxGroupNumber() const
{
    // Starting from 0 makes the first number handed out 1 when no group exists.
    int n = 0;
    for (const QString &g : GroupNumbers)
        n = std::max(n, g.toInt());
    return n;
}

// Looks the group up without moving the cursor of m_groups, so it can be called from within events
// of either table.
bool TfmG312DCLEdit::GroupsHold(int g32g)
{
    return m_groups->Lookup(QStringLiteral("G32G"), g32g, QStringLiteral("G32G")).isValid() &&
           !m_groups->Lookup(QStringLiteral("G32G"), g32g, QStringLiteral("G32G")).isNull();
}

// A group that doesn't exist and a group without a description both give an empty string; use
// GroupsHold to tell them apart.
QString TfmG312DCLEdit::GroupText(int g32g)
{
    return m_groups->Lookup(QStringLiteral("G32G"), g32g, QStringLiteral("TEXT1")).toString();
}

// Adds a group from code, with Busy raised so that the user checks in the table's events are
// skipped. The bookkeeping they would do is therefore done here. Busy ends as false, not as it
// was, so this must not be called from inside another section that needs the flag.
void TfmG312DCLEdit::AppendGroup(int g32g, const QString &text)
{
    Busy = true;
    const auto done = qScopeGuard([this] { Busy = false; });
    m_groups->Append();
    m_groups->FieldByName(QStringLiteral("G32G"))->SetAsInteger(g32g);
    m_groups->FieldByName(QStringLiteral("TEXT1"))->SetAsString(text);
    m_groups->Post();
    if (!GroupNumbers.contains(QString::number(g32g)))
        GroupNumbers.append(QString::number(g32g));
    GroupsChanged = true;
    m_preview->SetGroupText(g32g, text.trimmed());
}

// Throws for a number below 1, which stops the post that asked. Once the answer to this question
// is remembered, such numbers are let through.
void TfmG312DCLEdit::CheckGroupNumber(int g32g)
{
    if (g32g >= 1 || IsQuestionRemembered(G312GroupNumberQuestionKey))
        return;
    throw EInvalidGroupNumber();
}

// Runs while the cursor is still on the record the insert starts from, the last chance to take its
// values for copying and its number for the new group.
void TfmG312DCLEdit::GroupsBeforeInsert(TDataSet *)
{
    if (dm && dm->ChangeLock())
        return;
    if (!KeepCopyValues) {
        CopyValues.clear();
        if (CopyMode && !m_groups->IsEmpty())
            CopyValues = RecordToStrings(m_groups.get()).lines;
    }
    if (ClassicLayout)
        PrevGroup = m_groups->IsEmpty() ? 0 : G312FieldInt(m_groups.get(), "G32G");
}

// Remembers the number before editing so that GroupsBeforePost can tell a changed number from a
// kept one. The value -999 marks "no former number" and is also used for new records.
void TfmG312DCLEdit::GroupsBeforeEdit(TDataSet *)
{
    if (dm && dm->ChangeLock())
        return;
    PrevGroup = G312FieldInt(m_groups.get(), "G32G");
    m_editOldGroup = m_groups->FieldByName(QStringLiteral("G32G"))->IsNull() ? -999 : PrevGroup;
}

// The table layout numbers a new group after the current one, or with the filtered number while a
// filter is on. In the descriptive layout groups belong to rows, so the new group takes the number
// of the current row, and an item without rows first gets one.
void TfmG312DCLEdit::GroupsNewRecord(TDataSet *ds)
{
    if ((dm && dm->ChangeLock()) || Busy)
        return;
    m_editOldGroup = -999;
    TField *group = ds->FieldByName(QStringLiteral("G32G"));
    if (ClassicLayout) {
        // Values are copied before the number is assigned, so the copied group number is
        // overwritten by the new one.
        if (CopyMode && !CopyValues.isEmpty() && PrevGroup != 0)
            SetFieldValues(ds, CopyValues, false);
        group->SetAsInteger(FilterActive ? FilterValue : PrevGroup + 1);
        return;
    }
    if (!m_rows || !m_rows->Active())
        return;
    if (m_rows->IsEmpty()) {
        m_rows->Append();
        m_rows->Post();
        group->SetAsInteger(1);
    } else {
        group->SetAsInteger(G312FieldInt(m_rows.get(), "G32G"));
    }
}

// Checks the number, resolves duplicates in the table layout, then passes the final text to the
// preview and the description field. An exception from here stops the post and leaves the record
// in its edit state.
void TfmG312DCLEdit::GroupsBeforePost(TDataSet *ds)
{
    if ((dm && dm->ChangeLock()) || Busy)
        return;
    const int group = G312FieldInt(ds, "G32G");
    if (isVisible() || !IsQuestionRemembered(G312GroupNumberQuestionKey))
        CheckGroupNumber(ds->FieldByName(QStringLiteral("G32G"))->IsNull() ? 0 : group);
    const bool inserting = ds->State() == dsInsert;
    const QString number = QString::number(group);
    // A number counts as duplicate for a new record, or for an edited one whose number has
    // changed; without the second test every edit of a group would collide with itself.
    if (ClassicLayout && ((inserting && GroupNumbers.contains(number)) ||
                          (!inserting && m_editOldGroup != group && GroupNumbers.contains(number)))) {
        const int answer =
            AskYesNoCancel(QStringLiteral("Номер группы должен быть уникальным. Исправить нумерацию?"));
        if (answer == 2) {
            // The record can't be cancelled in the middle of its own post, so the cancel is queued
            // and runs once EAbort has unwound this call.
            QMetaObject::invokeMethod(
                this, [this] { CancelIfEditing(m_groups.get()); }, Qt::QueuedConnection);
            throw EAbort();
        }
        if (answer != 6)
            throw EAbort();
        // With groups 1, 2 and 5, a new group entered as 5 becomes 6, while group 2 renamed to 5
        // goes back to 2.
        const int fixed = inserting || m_editOldGroup == -999 ? MaxGroupNumber() + 1 : m_editOldGroup;
        ds->FieldByName(QStringLiteral("G32G"))->SetAsInteger(fixed);
    }
    GroupsChanged = true;
    const int now = G312FieldInt(ds, "G32G");
    const QString text = G312FieldText(ds, "TEXT1");
    SetRowsGroupText(text, now);
    m_preview->SetGroupText(now, text.trimmed());
    RefreshPrintPreview();
}

// Replaces the former number with the posted one in GroupNumbers. A group whose number didn't
// change is taken out and put back, so the list keeps one entry for it.
void TfmG312DCLEdit::GroupsAfterPost(TDataSet *ds)
{
    if (dm && dm->ChangeLock())
        return;
    if (m_editOldGroup != -999)
        GroupNumbers.removeAll(QString::number(m_editOldGroup));
    const QString number = QString::number(G312FieldInt(ds, "G32G"));
    if (!GroupNumbers.contains(number))
        GroupNumbers.append(number);
    m_editOldGroup = -999;
}

// Runs while the record can still be read. Emptying the preview text here makes the description
// vanish from the print text even if rows of that group remain.
void TfmG312DCLEdit::GroupsBeforeDelete(TDataSet *ds)
{
    if (dm && dm->ChangeLock())
        return;
    const int group = G312FieldInt(ds, "G32G");
    GroupNumbers.removeAll(QString::number(group));
    if (!Busy)
        SetRowsGroupText(QString(), group);
    m_preview->SetGroupText(group, QString());
    GroupsChanged = true;
}

void TfmG312DCLEdit::SetRowsGroupText(const QString &text, int g32g)
{
    // the rows show their group's text through the groups table; only the
    // preview and the description field follow here
    (void)text;
    // The field is rewritten only if the current row belongs to the group and the text differs. A
    // focused field is left alone, because setPlainText would throw the user's cursor back to the
    // start while typing.
    if (m_rows && m_rows->Active() && !m_rows->IsEmpty() && G312FieldInt(m_rows.get(), "G32G") == g32g &&
        m_groupText && !ClassicLayout && m_groupText->toPlainText() != text && !m_groupText->hasFocus()) {
        // The former value is restored, not simply cleared, since this can run inside a section
        // that has already raised Busy.
        const bool was = Busy;
        Busy = true;
        m_groupText->setPlainText(text);
        Busy = was;
    }
    if (m_rowsGrid)
        m_rowsGrid->viewport()->update();
}

// --- the characteristics table -----------------------------------------------------------------

void TfmG312DCLEdit::RowsBeforeInsert(TDataSet *ds)
{
    // Takes the copy values and the group number from the row the insert starts at. While
    // KeepCopyValues is set, AddCharacteristic has already taken them from the row the user stood
    // on, before it moved to the end.
    if ((dm && dm->ChangeLock()) || Busy)
        return;
    if (!KeepCopyValues) {
        CopyValues.clear();
        if (CopyMode && !ds->IsEmpty())
            CopyValues = RecordToStrings(ds).lines;
    }
    PrevGroup = ds->IsEmpty() ? 0 : G312FieldInt(ds, "G32G");
}

// Fills a new row with the item key, the next row number and a group number, and in copy mode with
// the values of the remembered row.
void TfmG312DCLEdit::TOVGNewRecord(TDataSet *ds)
{
    if (dm && dm->ChangeLock())
        return;
    // The lock quiets the field events for the assignments below; it is taken back when the method
    // returns, also on an exception.
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    for (const auto &v : ItemValues())
        ds->FieldByName(v.first)->SetAsVariant(v.second);
    ++RowCounter;
    if (CopyMode && !CopyValues.isEmpty() && PrevGroup != 0) {
        QStringList values;
        // Record id, row number and item key identify a row, so they are not copied; the new row
        // must have its own.
        for (const QString &line : std::as_const(CopyValues)) {
            const QString name = line.section(u'=', 0, 0);
            if (name.compare(QLatin1String("RECORDID"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("UNIQ"), Qt::CaseInsensitive) != 0 &&
                !ItemColumns().contains(name, Qt::CaseInsensitive))
                values << line;
        }
        SetFieldValues(ds, values, true);
    }
    ds->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(RowCounter);
    // an appended row opens a group after the current one; an inserted row joins it
    const bool appended = ds->InsertingAtEnd();
    // With the previous row in group 3, appending gives group 4 and inserting gives 3. Under a
    // filter for group 2 the row gets 2, or it would fall outside the visible range.
    const int group = FilterActive ? FilterValue : appended ? PrevGroup + 1 : PrevGroup;
    ds->FieldByName(QStringLiteral("G32G"))->SetAsInteger(group);
}

// An empty group number is checked as 0 and so refused like any number below 1.
void TfmG312DCLEdit::RowsBeforePost(TDataSet *ds)
{
    if (Busy)
        return;
    if (!IsQuestionRemembered(G312GroupNumberQuestionKey)) {
        TField *g = ds->FieldByName(QStringLiteral("G32G"));
        CheckGroupNumber(g->IsNull() ? 0 : g->AsInteger());
    }
}

// A posted row may name a group that doesn't exist yet. The table layout always adds it, so it can
// be described in the groups grid; the descriptive layout adds it only when the description field
// holds text.
void TfmG312DCLEdit::RowsAfterPost(TDataSet *ds)
{
    if (Busy)
        return;
    const int group = G312FieldInt(ds, "G32G");
    if (group >= 1 && !GroupsHold(group) && (ClassicLayout || !m_groupText->toPlainText().isEmpty()))
        AppendGroup(group, ClassicLayout ? QString() : QString());
    RebuildRowText();
    StartSummary();
    RefreshPrintPreview();
}

// The keys are read now because they belong to the row about to disappear. Details and preview
// text are both found by group and row number, so they must be removed before the cursor leaves
// the row.
void TfmG312DCLEdit::TOVGBeforeDelete(TDataSet *ds)
{
    const int group = G312FieldInt(ds, "G32G");
    const int uniq = G312FieldInt(ds, "UNIQ");
    const QString recordId = G312FieldText(ds, "RECORDID");
    // the row's serial numbers and permit-document links go with it, together
    G312DeleteRowDetails(SerialsTable(), LinksTable(), ItemColumns(), ItemValues(), group, uniq, recordId);
    m_preview->DeleteRowText(group, uniq);
}

// Marks the descriptions as changed because, in the descriptive layout, a group that lost its rows
// must be left out at the next save.
void TfmG312DCLEdit::RowsAfterDelete(TDataSet *)
{
    GroupsChanged = true;
    SetCommandStates();
    RefreshPrintPreview();
    StartSummary();
}

// Shows the description of the row now current and brings m_groups to the same group. Busy is
// raised so that the new text isn't taken for typing, and is then restored because loading calls
// this with the flag already set.
void TfmG312DCLEdit::RowsAfterScroll(TDataSet *ds)
{
    if (!ds || !ds->Active() || ClassicLayout || !m_groupText)
        return;
    const int group = G312FieldInt(ds, "G32G");
    const bool was = Busy;
    Busy = true;
    const auto done = qScopeGuard([this, was] { Busy = was; });
    const QString text = group >= 1 ? GroupText(group) : QString();
    if (m_groupText->toPlainText() != text)
        m_groupText->setPlainText(text);
    // The groups cursor is moved only while that table is browsing; a group being inserted or
    // edited keeps its place.
    if (group >= 1 && GroupsHold(group) && m_groups->State() == dsBrowse)
        m_groups->Locate(QStringLiteral("G32G"), group);
}

// Reacts to single fields of an existing row before it is posted. A new row is left alone until
// its post, since the state test admits only dsEdit.
void TfmG312DCLEdit::RowsFieldChange(TField *field)
{
    if ((dm && dm->ChangeLock()) || Busy || !m_rows || m_rows->State() != dsEdit)
        return;
    const QString name = field->FieldName().toUpper();
    if (name == u"G32G") {
        const int old = field->OldValue().isNull() ? 0 : field->OldValue().toInt();
        const int now = field->IsNull() ? 0 : field->AsInteger();
        if (old != now) {
            // The preview stores row texts by group and row number, so the entry under the former
            // group must go, or the row would be printed twice. A group that doesn't exist yet
            // starts with the description of the former one.
            m_preview->DeleteRowText(old, G312FieldInt(m_rows.get(), "UNIQ"));
            if (now >= 1 && !GroupsHold(now))
                AppendGroup(now, GroupText(old));
        }
    } else if (name == u"CODE_EDI") {
        // Setting the name fires this handler again for NAME_EDI, which matches no branch and only
        // rebuilds the row text.
        if (TField *unit = m_rows->FindField(QStringLiteral("NAME_EDI")))
            unit->SetAsString(GoodsUnitShortName(field->AsString()));
    }
    if (G312FieldInt(m_rows.get(), "G32G") >= 1)
        RebuildRowText();
}

// Gives the text of a calculated column for the current record of m_rows. Apart from the serial
// number, which comes from the loaded snapshot, it is worked out on each call, and the document
// count is queried from the database.
QString TfmG312DCLEdit::CellText(const QString &fieldName)
{
    TDataSet *ds = m_rows.get();
    if (!ds)
        return QString();
    if (fieldName == u"TEXT1")
        return GroupText(G312FieldInt(ds, "G32G"));
    if (fieldName == u"WOOD")
        return QStringLiteral("Редактировать");
    if (fieldName == u"G3117")
        return G312FieldText(ds, "MATID").isEmpty() && G312FieldText(ds, "SUBID").isEmpty()
                   ? QStringLiteral("Добавить")
                   : QStringLiteral("Редактировать");
    if (fieldName == u"SERIALS")
        return m_firstSerials.value({G312FieldInt(ds, "G32G"), G312FieldInt(ds, "UNIQ")});
    if (fieldName == u"G44") {
        const QString id = G312FieldText(ds, "RECORDID");
        const int n = id.isEmpty() ? 0 : CountRowDocuments(id);
        if (n == 0)
            return QStringLiteral("Нет документов");
        // Russian plural forms depend on the last digits: 1 and 21 take the first form, 2 to 4 and
        // 22 the second, 5 and 11 to 14 the third. The remainder by 100 is needed because 11 and
        // 12 would otherwise follow 1 and 2.
        const int mod100 = n % 100, mod10 = n % 10;
        if (mod10 == 1 && mod100 != 11)
            return QStringLiteral("%1 документ").arg(n);
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
            return QStringLiteral("%1 документа").arg(n);
        return QStringLiteral("%1 документов").arg(n);
    }
    return QString();
}

// --- commands ----------------------------------------------------------------------------------

void TfmG312DCLEdit::AddCharacteristic()
{
    // Always adds at the end, so the new row opens a group after the last one unless a filter is
    // on. In copy mode the values come from the row that was current, read before the move to the
    // end.
    if (DeclBlocked || !m_rows || !m_rows->Active())
        return;
    PostIfEditing(m_rows.get());
    CopyValues.clear();
    if (CopyMode && !m_rows->IsEmpty())
        CopyValues = RecordToStrings(m_rows.get()).lines;
    // Stops RowsBeforeInsert from replacing the values just taken with those of the last row,
    // where the cursor stands when Append runs.
    KeepCopyValues = true;
    const auto done = qScopeGuard([this] { KeepCopyValues = false; });
    m_rows->Last();
    PrevGroup = m_rows->IsEmpty() ? 0 : G312FieldInt(m_rows.get(), "G32G");
    m_rows->Append();
    if (m_rowsGrid) {
        m_rowsGrid->setFocus();
        if (m_rowsGrid->ColumnCount() > 1)
            m_rowsGrid->SetSelectedIndex(1);
    }
}

// Deletes the current row and, if it was the last of its group, the group as well. The ask
// argument lets code call it without the question.
void TfmG312DCLEdit::DeleteCharacteristic(bool ask)
{
    if (DeclBlocked || !m_rows || !m_rows->Active() || m_rows->IsEmpty())
        return;
    if (ask && !AskYesNo(QStringLiteral("Вы действительно хотите удалить текущую характеристику?")))
        return;
    if (IsEditState(m_rows->State()))
        m_rows->Cancel();
    if (m_rows->IsEmpty())
        return;
    // Read before the delete, since the cursor stands on another row afterwards.
    const int group = G312FieldInt(m_rows.get(), "G32G");
    m_rows->Delete();
    // a group that lost its last row goes too
    if (!LocateGroupRows(group) && GroupsHold(group)) {
        m_groups->Locate(QStringLiteral("G32G"), group);
        m_groups->Delete();
    }
}

// Compares the group numbers present before and after the grid call and removes the groups that no
// longer have a row. If the rows span groups 1, 2 and 3 and only 1 and 2 are found afterwards,
// group 3 is deleted.
void TfmG312DCLEdit::DeleteSelectedRows()
{
    if (!m_rows || !m_rowsGrid || DeclBlocked)
        return;
    QList<int> before;
    for (m_rows->First(); !m_rows->Eof(); m_rows->Next())
        if (!before.contains(G312FieldInt(m_rows.get(), "G32G")))
            before.append(G312FieldInt(m_rows.get(), "G32G"));
    ClearGridSelection(m_rowsGrid);
    for (m_rows->First(); !m_rows->Eof(); m_rows->Next())
        before.removeAll(G312FieldInt(m_rows.get(), "G32G"));
    for (int group : std::as_const(before))
        if (m_groups->Locate(QStringLiteral("G32G"), group))
            m_groups->Delete();
    RefreshPrintPreview();
}

// Moves a group one place by exchanging the descriptions in m_groups and the group numbers of the
// stored rows. If A is group 2 and B is group 3, moving A down leaves B's text and rows under 2
// and A's under 3. Refused under a filter, where the neighbour isn't visible.
void TfmG312DCLEdit::MoveGroup(bool down)
{
    if (DeclBlocked || FilterActive || m_groups->IsEmpty())
        return;
    PostIfEditing(m_groups.get());
    const int current = G312FieldInt(m_groups.get(), "G32G");
    const QString currentText = G312FieldText(m_groups.get(), "TEXT1");
    // Under the lock the table's events do nothing, so the two posts below are not checked, copied
    // or shown as if the user had made them.
    dm->PushChangeLock(true);
    int neighbour = 0;
    {
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        m_groups->DisableControls();
        const auto enable = qScopeGuard([this] { m_groups->EnableControls(); });
        const TBookmark here = m_groups->GetBookmark();
        down ? m_groups->Next() : m_groups->Prior();
        // At the first or last group there is no neighbour; the cursor goes back and nothing
        // changes.
        if (down ? m_groups->Eof() : m_groups->Bof()) {
            m_groups->GotoBookmark(here);
            return;
        }
        neighbour = G312FieldInt(m_groups.get(), "G32G");
        const QString neighbourText = G312FieldText(m_groups.get(), "TEXT1");
        // the descriptions change places, the numbers stay
        m_groups->Edit();
        m_groups->FieldByName(QStringLiteral("TEXT1"))->SetAsString(currentText);
        m_groups->Post();
        m_groups->GotoBookmark(here);
        m_groups->Edit();
        m_groups->FieldByName(QStringLiteral("TEXT1"))->SetAsString(neighbourText);
        m_groups->Post();
        // An open row edit is written before its number changes in the database by SQL.
        if (m_rows)
            PostIfEditing(m_rows.get());
        SwapGroupNumbers(neighbour, current);
        GroupsChanged = true;
    }
    // The preview keeps texts by group number, so all of them are rebuilt: groups here, rows in
    // OpenCharacteristics. The serial numbers are read again because their keys hold the group
    // number too.
    m_preview->Clear();
    for (m_groups->First(); !m_groups->Eof(); m_groups->Next())
        m_preview->SetGroupText(G312FieldInt(m_groups.get(), "G32G"),
                                G312FieldText(m_groups.get(), "TEXT1").trimmed());
    OpenSerialsPreview();
    OpenCharacteristics();
    // The moved group now carries the neighbour's number, so both cursors follow it there and the
    // command can be repeated.
    m_groups->Locate(QStringLiteral("G32G"), neighbour);
    LocateGroupRows(neighbour);
    RefreshPrintPreview();
}

// Closes gaps so that the groups holding rows are numbered 1, 2, 3 and so on. Pending edits are
// written first because the work is done in the database; the item is then loaded again, as both
// datasets still hold the former numbers.
void TfmG312DCLEdit::FixNumbering(bool ask)
{
    if (DeclBlocked || FilterActive)
        return;
    if (ask && !AskYesNo(QStringLiteral("Исправить нумерацию?")))
        return;
    if (m_rows)
        PostIfEditing(m_rows.get());
    SaveGroups();
    QList<int> numbers;
    ListStoredGroupNumbers(numbers);
    {
        G312ProgressBracket progress(QStringLiteral("Исправляем нумерацию"), int(numbers.size()));
        for (int i = 0; i < numbers.size(); ++i) {
            // The numbers come in ascending order without repeats, so when they start at 1 or more
            // each target is already free: 2, 5, 7 become 1, 2, 3 in turn. Working from the end
            // instead could run into a group not yet moved.
            if (numbers[i] != i + 1)
                RenumberGroup(numbers[i], i + 1);
            progress.Step();
        }
    }
    LoadGoodsItem();
}

// Single entry for setting and clearing the filter, with 0 meaning none. The guard is needed
// because writing to the spin box calls this method again through its signal.
void TfmG312DCLEdit::SetGroupFilter(int value)
{
    if (m_filterGuard)
        return;
    m_filterGuard = true;
    const auto done = qScopeGuard([this] { m_filterGuard = false; });
    if (m_filter && m_filter->value() != value)
        m_filter->setValue(value);
    FilterValue = value;
    FilterActive = value > 0;
    ApplyGroupFilter(value);
    SetCommandStates();
}

// Limits both tables to one group by an index range. Open edits are posted first, since the edited
// record may fall outside the new range. The rows need the full item key before the group number
// because their index starts with it; the groups are indexed by the number alone.
void TfmG312DCLEdit::ApplyGroupFilter(int g32g)
{
    if (m_rows && m_rows->Active()) {
        PostIfEditing(m_rows.get());
        if (g32g > 0) {
            QVariantList key;
            for (const auto &v : ItemValues())
                key << v.second;
            key << g32g;
            m_rows->SetRange(key, key);
        } else {
            m_rows->CancelRange();
        }
    }
    PostIfEditing(m_groups.get());
    if (g32g > 0)
        m_groups->SetRange({g32g}, {g32g});
    else
        m_groups->CancelRange();
}

// Only the panels change at once. Work that depends on the layout, such as creating rows for
// groups without any, follows at the next load of an item.
void TfmG312DCLEdit::SetClassicLayout(bool on)
{
    ClassicLayout = on;
    ApplyLayout();
}

void TfmG312DCLEdit::SetShowSummary(bool on)
{
    ShowSummary = on;
    if (on)
        StartSummary();
    else
        ClearSummaryFooters();
}

// The parent panel is hidden, not just the text view, so the label goes with it. The refresh
// afterwards matters when turning it on, because no text was built while it was off.
void TfmG312DCLEdit::SetShowPreview(bool on)
{
    ShowPreview = on;
    if (m_previewView)
        m_previewView->parentWidget()->setVisible(on);
    RefreshPrintPreview();
}

// Moving and renumbering need the complete list of groups, so they are off under a filter. The
// group column is read-only then as well, or a row could be given a number that takes it out of
// the filtered range.
void TfmG312DCLEdit::SetCommandStates()
{
    const bool rows = m_rows && m_rows->Active() && !m_rows->IsEmpty();
    for (QAction *a : {m_moveUp, m_moveDown, m_fixNumbering})
        if (a)
            a->setEnabled(!DeclBlocked && !FilterActive);
    if (m_addRow)
        m_addRow->setEnabled(!DeclBlocked);
    if (m_deleteRow)
        m_deleteRow->setEnabled(!DeclBlocked && rows);
    if (m_importXls)
        m_importXls->setEnabled(!DeclBlocked && !FilterActive && !IsAdjustment());
    if (m_rowsGrid)
        if (TColumnEh *group = FindGridColumn(m_rowsGrid, QStringLiteral("G32G")))
            group->SetReadOnly(FilterActive);
}

QString TfmG312DCLEdit::RemainingText() const
{
    return m_remaining ? m_remaining->text() : QString();
}

// Counts what is left for the name and its supplement. In split mode each has its own limit, 250
// and 750. Otherwise they share 1000 and the name keeps its 250: with 200 and 790 characters the
// name has 50 left but the total only 10, so 10 is shown.
void TfmG312DCLEdit::UpdateRemaining()
{
    TDataSet *goods = m_dsGoods->DataSet();
    const int name = int(G312FieldText(goods, "G312C").size());
    const int outside = int(G312FieldText(goods, "G312OUTSIDE").size());
    int left = 0;
    if (CfgG312Break()) {
        // The answer depends on the focus: the supplement's own count is shown only while the
        // cursor is in that field.
        left = m_outside && m_outside->hasFocus() ? 750 - outside : 250 - name;
    } else {
        left = m_outside && m_outside->hasFocus() ? 1000 - name - outside
                                                  : std::min(250 - name, 1000 - name - outside);
    }
    // Exactly 0 left is still within the limit; from -1 on the label turns red.
    m_remainingNegative = left < 0;
    if (m_remaining) {
        m_remaining->setText(QStringLiteral("Символов осталось: %1").arg(left));
        QPalette p = m_remaining->palette();
        p.setColor(QPalette::WindowText, left < 0 ? Qt::red : Qt::black);
        m_remaining->setPalette(p);
    }
}

// --- preview and summary -----------------------------------------------------------------------

void TfmG312DCLEdit::RefreshPrintPreview()
{
    // Does nothing while the preview is hidden or not yet created. The flag stops a refresh that
    // is triggered from within a running one.
    if (m_previewRunning || !ShowPreview || !m_preview)
        return;
    m_previewRunning = true;
    const auto done = qScopeGuard([this] { m_previewRunning = false; });
    const QString name = m_name ? m_name->toPlainText() : QString();
    const QString outside = m_outside ? m_outside->toPlainText() : QString();
    QString html = QStringLiteral("<h4>%1</h4>%2")
                       .arg(m_preview->BuildBoxText(name), m_preview->BuildSupplementText(name, outside));
    // Line ends have no effect in HTML, so they are turned into break tags to keep the lines of
    // the print text.
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    m_previewHtml = html;
    if (m_previewView)
        m_previewView->setHtml(html);
}

// True from the start of a job until its footers have been shown, which is longer than the
// calculation itself takes.
bool TfmG312DCLEdit::SummaryPending() const
{
    return bool(m_summaryJob);
}

// Blocks the calling thread until the worker is done. The job itself stays in place, so its result
// can still be shown afterwards.
void TfmG312DCLEdit::WaitForSummary()
{
    if (m_summaryJob && m_summaryJob->done.valid())
        m_summaryJob->done.wait();
}

// Starts the totals for the current item. It first waits for an earlier job, so two calculations
// never overlap, and does nothing while data is being loaded or the window is being destroyed.
void TfmG312DCLEdit::StartSummary()
{
    if (!ShowSummary || SuppressSummary || Busy || m_destroying || (dm && dm->ChangeLock()))
        return;
    WaitForSummary();
    QList<QPair<QString, QVariant>> values;
    const QString sql = CreateSummaryQuery(values);
    auto job = std::make_shared<TSummaryJob>();
    m_summaryJob = job;
    TG312SummaryConnection connection = G312OpenSummaryConnection(RowsTable());
    QPointer<TfmG312DCLEdit> window(this);
    // Without a connection of its own the query has to use the window's table, and that is done on
    // this thread.
    TcdsTable *fallback = connection ? nullptr : RowsTable();
    const bool onPool = G312SummaryOnPool(connection);
    // The body holds its own share of the job, so results have a place to go even if m_summaryJob
    // is replaced. It touches no widgets; it stores the result and posts an event, which Qt
    // delivers on the window's thread.
    auto body = [job, sql, values, connection = std::move(connection), window, fallback]() mutable {
        try {
            job->items = G312RunSummary(connection, sql, values, fallback);
        } catch (const std::exception &e) {
            job->error = dmsql::ErrorText(e);
        }
        // The connection is released on the thread that used it, before the window is told.
        connection.reset();
        QCoreApplication::postEvent(window.data(), new QEvent(G312SummaryEvent));
    };
    if (onPool)
        job->done = std::async(std::launch::async, std::move(body));
    else
        body(); // no connection of its own: at once, on this thread
}

bool TfmG312DCLEdit::event(QEvent *e)
{
    if (e->type() == G312SummaryEvent) {
        ShowSummaryFooters();
        return true;
    }
    return TDForm::event(e);
}

// Takes over the finished job's result. Two jobs in quick succession post two events: the first
// may already find the newer job and waits for it, and the second then finds none and returns.
void TfmG312DCLEdit::ShowSummaryFooters()
{
    if (m_destroying || !m_summaryJob)
        return;
    const std::shared_ptr<TSummaryJob> job = m_summaryJob;
    // The event is posted from inside the job, shortly before it ends. Waiting makes sure the
    // worker has finished before its items are read.
    WaitForSummary();
    ClearSummaryFooters();
    if (!job->error.isEmpty()) {
        // logged, told once per window; no footer of an earlier item stays
        const QString text = QStringLiteral("Ошибка расчета суммарных характеристик: %1").arg(job->error);
        LogError(text, 0);
        if (!m_summaryFailed)
            ShowErrorMsg(text);
        m_summaryFailed = true;
    } else {
        for (const TSummaryItem &item : std::as_const(job->items))
            AddSummaryFooter(item.Code, item.Name, item.Value);
    }
    m_summaryJob.reset();
}

void TfmG312DCLEdit::AddSummaryFooter(const QString &code, const QString &name, double value)
{
    if (value == 0 && code.isEmpty() && name.isEmpty())
        return;
    auto it = std::find_if(m_footers.begin(), m_footers.end(),
                           [&](const TFooter &f) { return f.Code == code && f.Name == name; });
    if (it == m_footers.end()) {
        m_footers.append({code, name, QStringLiteral("0")});
        it = m_footers.end() - 1;
    }
    bool ok = false;
    const double previous = it->Value.toDouble(&ok);
    if (!ok)
        return; // not a number: left as it is
    // Fifteen significant digits hide the rounding residue of binary fractions, such as
    // 0.30000000000000004.
    it->Value = QString::number(previous + value, 'g', 15);
}

void TfmG312DCLEdit::ClearSummaryFooters()
{
    m_footers.clear();
}

// --- showing, keys and settings ----------------------------------------------------------------

void TfmG312DCLEdit::FormShow()
{
    // Applies the starting column and row requested by EditGoodsDescription. Both are used once
    // and then cleared, so when the loop shows the same window again the user's position isn't
    // overridden.
    TDForm::FormShow();
    if (!FocusField.isEmpty() && m_rowsGrid) {
        if (TColumnEh *c = FindGridColumn(m_rowsGrid, FocusField))
            m_rowsGrid->SetSelectedIndex(c->Index());
        FocusField.clear();
    }
    if (StartRow >= 1 && m_rows) {
        // Rows are counted from 1, and a number beyond the last row is an error, not a move to the
        // end. The stored value is already cleared when that error is thrown.
        const int row = std::exchange(StartRow, -1);
        if (m_rows->RecordCount() < row)
            throw EZRNError(QStringLiteral("Не найдена запись с номером %1").arg(row));
        m_rows->SetRecNo(row);
    }
}

// Handles the window's keys before the base form sees them. Setting key to 0 marks it as used;
// keys not handled here go on to the base class.
void TfmG312DCLEdit::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    QWidget *control = FocusedControl();
    if (control == m_rowsGrid && key == Qt::Key_Delete && (shift & Qt::ControlModifier) &&
        !m_rowsGrid->Editing()) {
        key = 0;
        G312Guarded([this] { DeleteSelectedRows(); });
        return;
    }
    // The function keys count only without Shift, Ctrl and Alt, which leaves combinations with
    // them to other handlers.
    if (control && !(shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        const auto run = [&](const std::function<void()> &command) {
            key = 0;
            G312Guarded(command);
        };
        if (key == Qt::Key_F3)
            return run([&] { SelectPhraseCommand(control); });
        if (key == Qt::Key_F4)
            return run([&] { SelectFromDictionaryCommand(control); });
        if (key == Qt::Key_F11)
            return run([&] { EditFieldProperties(ControlFieldName(control), control == m_rowsGrid); });
        // Enter on a dialog cell of the characteristics does what the dispatch does
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && control == m_rowsGrid &&
            !m_rowsGrid->Editing()) {
            const QString name = ControlFieldName(control);
            if (name == u"SERIALS" || name == u"WOOD" || name == u"G44")
                return run([&] { SelectFromDictionaryCommand(control); });
        }
    }
    // Escape closes only an open cell editor, and only when that mode is on; otherwise it reaches
    // the base form with its usual effect.
    if (key == Qt::Key_Escape && EscCancel && m_rowsGrid && m_rowsGrid->Editing()) {
        m_rowsGrid->CloseEditor(false);
        key = 0;
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

bool TfmG312DCLEdit::GetHelpTopic(QString &topic)
{
    topic = QStringLiteral("%1_31").arg(dm && dm->Decl->Active() ? GetDeclType() : 0);
    return true;
}

// Modes are stored under the names LoadState reads, so a name must be changed in both. The rows
// grid is skipped while it has no columns, which happens when no item's rows could be opened, so
// an earlier layout isn't overwritten with an empty one.
void TfmG312DCLEdit::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    TData3Ini ini;
    ini.WriteYesNo(section, QStringLiteral("FOOTER_PANEL_VISIBLE"), ShowPreview);
    ini.WriteYesNo(section, QStringLiteral("CLASSIC_LAYOUT"), ClassicLayout);
    ini.WriteYesNo(section, QStringLiteral("GROUPS_DESCRIPTION"), ShowGroupDescription);
    ini.WriteYesNo(section, QStringLiteral("CopyMode"), CopyMode);
    ini.WriteYesNo(section, QStringLiteral("ESC_CANCEL"), EscCancel);
    ini.WriteYesNo(section, QStringLiteral("Footer"), ShowSummary);
    if (m_rowsGrid && m_rowsGrid->ColumnCount() > 0)
        SaveGridLayoutTo(ini, section + QStringLiteral("_TOVG"), m_rowsGrid);
    SaveGridLayoutTo(ini, section + QStringLiteral("_GROUPS"), m_groupsGrid);
}

void TfmG312DCLEdit::LoadState(const QString &section)
{
    TData3Ini ini;
    // The loop passes false when the user asked to restore the window size. Erasing the section
    // drops the stored size and modes, and the window keeps its defaults.
    if (!OpenedByEditor) {
        ini.EraseSection(section);
        return; // the designed size at the screen's centre
    }
    TDForm::LoadState(section);
    ShowPreview = ini.ReadYesNo(section, QStringLiteral("FOOTER_PANEL_VISIBLE"), true);
    ClassicLayout = ini.ReadYesNo(section, QStringLiteral("CLASSIC_LAYOUT"), false);
    ShowGroupDescription = ini.ReadYesNo(section, QStringLiteral("GROUPS_DESCRIPTION"), true);
    CopyMode = ini.ReadYesNo(section, QStringLiteral("CopyMode"), false);
    EscCancel = ini.ReadYesNo(section, QStringLiteral("ESC_CANCEL"), false);
    ShowSummary = ini.ReadYesNo(section, QStringLiteral("Footer"), true);
    ApplyLayout();
    // the mode menu's check items show the read modes
    for (const auto &[name, on] :
         {std::pair{"miPreview", ShowPreview}, std::pair{"miClassicLayout", ClassicLayout},
          std::pair{"miGroupDescription", ShowGroupDescription}, std::pair{"miSummary", ShowSummary},
          std::pair{"miCopyMode", CopyMode}, std::pair{"miEscCancel", EscCancel}})
        if (auto *action = findChild<QAction *>(QLatin1String(name))) {
            // Without the blocker each setChecked would run its toggle handler and start a summary
            // or a refresh for values that are already set.
            const QSignalBlocker quiet(action);
            action->setChecked(on);
        }
    // only layouts the window stored itself
    for (const auto &[suffix, grid] : {std::pair{"_TOVG", m_rowsGrid}, std::pair{"_GROUPS", m_groupsGrid}})
        if (grid && grid->ColumnCount() > 0 &&
            ini.ReadInteger(section + QLatin1String(suffix), QStringLiteral("SAVE_MODE"), 0) != 0)
            LoadGridLayoutFrom(ini, section + QLatin1String(suffix), grid, 23);
}

// --- leaving an item ---------------------------------------------------------------------------

void TfmG312DCLEdit::SaveGoodsItem()
{
    // Writes the item in dependent order: open edits are posted, the filter is lifted,
    // descriptions are saved, then the quantities are filled and the item's full text is rebuilt
    // from what is now stored. Skipped for a blocked declaration.
    if (DeclBlocked || !m_preview)
        return;
    TcdsTable *goods = GetGoodsTable();
    if (goods && goods->Active())
        PostIfEditing(goods);
    PostIfEditing(m_groups.get());
    if (m_rows && m_rows->Active())
        PostIfEditing(m_rows.get());
    // Must precede SaveGroups, which deletes all stored descriptions and writes back only the
    // groups the table shows.
    SetGroupFilter(0);
    SaveGroups();
    if (!goods || !goods->Active() || goods->IsEmpty())
        return;
    G312FillGoodsQuantities(goods, G32);
    PostIfEditing(goods);
    RebuildGoodsDescriptionText(ND, NPP, goods);
}

// --- the modal loop ----------------------------------------------------------------------------

TfmG312DCLEdit *CurrentGoodsDescriptionEditor()
{
    return G312Current().data();
}

// Returns the former runner so that the caller can put it back; passing an empty function restores
// the ordinary modal show.
TG312ModalRunner SetG312ModalRunner(TG312ModalRunner runner)
{
    return std::exchange(G312Runner(), std::move(runner));
}

namespace {

// An npp above 0 opens an adjustment and selects the other window class. Construct2 follows here
// so that no caller receives a half-built window.
TfmG312DCLEdit *G312CreateWindow(const QString &nd, int npp, int g32, bool openedByEditor)
{
    TfmG312DCLEdit *w = npp > 0
                            ? new TfmG312KDTEdit(QApplication::activeWindow(), nd, npp, g32, openedByEditor)
                            : new TfmG312DCLEdit(QApplication::activeWindow(), nd, npp, g32, openedByEditor);
    w->Construct2();
    return w;
}

int G312ShowModal(TfmG312DCLEdit *w)
{
    if (G312Runner())
        return G312Runner()(w);
    return w->exec();
}

} // namespace

// Does nothing without an open declaration. The window's G32 may change while it is shown, so the
// loop reads the item from the window and not from the argument.
void EditGoodsDescription(int g32, int npp, int startRow, const QString &focusField)
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    std::unique_ptr<TfmG312DCLEdit> window(G312CreateWindow(nd, npp, g32, true));
    window->StartRow = startRow;
    window->FocusField = focusField;
    G312Current() = window.get();
    const int started = g32;
    // Starts as one of the continuing codes only to enter the loop; the work tied to code 5 is
    // done after a show and not before the first.
    int result = 5;
    // Common end for success and failure. The current item is read before the window is destroyed,
    // and the goods list returns to item 1 only if editing began there, moved on, and ended
    // without an error.
    const auto finish = [&](bool locate) {
        TcdsTable *goods = window->GetGoodsTable();
        const int now = window->G32;
        for (TcdsTable *t : {dm->DCLDINFO, dm->TOVG})
            if (t->Active())
                t->Reload();
        window.reset();
        G312Current() = nullptr;
        if (locate && now != started && started == 1 && goods && goods->Active())
            goods->Locate(QStringLiteral("G32"), 1);
    };
    try {
        while (result == 3 || result == 4 || result == 5 || result == 8 || result == 9 || result == 10) {
            // Each pass loads the item again, so changes made at the outside point or in the
            // settings are seen when the window comes back.
            window->SetGoodsItem(window->G32);
            window->RefreshPrintPreview();
            result = G312ShowModal(window.get());
            if (result == 4 || result == 5 || result == 8) {
                window->SaveGoodsItem();
                TcdsTable *goods = window->GetGoodsTable();
                if (goods && goods->Active())
                    goods->Locate(QStringLiteral("G32"), window->G32);
                if (result != 8)
                    G312EditOutsidePoint(result == 4 ? window->GroupsPoint() : window->RowsPoint());
                if (goods && goods->Active() && !goods->IsEmpty()) {
                    // The user may have gone to another item in the other point; the window
                    // follows the goods cursor.
                    window->G32 = goods->FieldByName(QStringLiteral("G32"))->AsInteger();
                    if (!window->DeclBlocked) {
                        const QVariant kept = goods->BeginKeepPosition();
                        goods->DisableControls();
                        // The guard restores the grid and the position even if filling the
                        // quantities of one item throws.
                        const auto enable = qScopeGuard([&] {
                            goods->EnableControls();
                            goods->EndKeepPosition(kept);
                        });
                        for (goods->First(); !goods->Eof(); goods->Next()) {
                            G312FillGoodsQuantities(goods,
                                                    goods->FieldByName(QStringLiteral("G32"))->AsInteger());
                            PostIfEditing(goods);
                        }
                    }
                }
            } else if (result == 9) {
                const int item = window->G32;
                // The old window must be gone before the new one is made: its destructor saves the
                // item and stores its state, which the new window, created with false, then
                // erases.
                window.reset();
                window.reset(G312CreateWindow(nd, npp, item, false));
                G312Current() = window.get();
                window->LoadGoodsItem();
            } else if (result == 10) {
                const ComPtr<IZRNSystemForm> form = HostService<IZRNSystemForm>();
                if (!form)
                    throw EZRNError(QStringLiteral("Интерфейс IZRNSystemForm не поддерживается"));
                form->ShowSystemSettings(4, 1);
            }
        }
    } catch (...) {
        // The window is closed and the tables are read again before the error goes on to the
        // caller, so no current editor stays registered.
        finish(false);
        throw;
    }
    finish(true);
}
