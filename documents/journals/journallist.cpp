// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/journals/journallist.h"
#include "documents/journals/journalbulk.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/oldarchive.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journalexchange.h"
#include "documents/journals/journalfill.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/core/imagelist.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/zrn_windowintf.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace {

// Shows the delivery journals in one window: a combo box picks a page, the upper grid lists that
// page's documents and the lower grid the goods of the current one. Choosing a page binds the two
// data sources to the tables of dmDeliveryLogs, so the window edits shared tables and has to undo
// any declaration link it puts on them. A goods row belongs to its document through TIMESTAMP, so
// a new document is posted first and its stamp is then written into the goods rows. Totals are
// recomputed after the rows are in, and the editor opens last. File and archive exchange goes
// through replaceable hooks.
const QString s_magazIni = QStringLiteral("Data3.ini");
// The limit holds when the search history is loaded, when a search adds to it and when it is
// written back.
constexpr int s_magazHistoryLimit = 20;

// Both pointers refer to string literals, so the struct owns nothing. The title is UTF-8 and has
// to go through QString::fromUtf8; the field name is plain Latin-1.
struct TMagazColumn
{
    const char *field;
    const char *title;
};

// The order of the list is the order of the grid columns. An unknown page gives an empty list. The
// N_TR column is not here: ComboBox1Click appends it once the table is open and turns out to have
// that field.
QList<TMagazColumn> MagazMasterColumns(int page)
{
    const TMagazColumn stamp{"TIMESTAMP", "Время создания"};
    const TMagazColumn mdp{"N_MDP", "Номер МДП"};
    const TMagazColumn date{"G542", "Дата"};
    const TMagazColumn count{"G05", "Кол.тов"};
    const TMagazColumn carrier{"G501", "Перевозчик"};
    const TMagazColumn destination{"G531", "Таможня назначения"};
    switch (page) {
    case 0:
        return {stamp,  {"G07", "Номер ДКД"}, date, count, {"G022", "Отправитель"}, {"G082", "Получатель"},
                carrier};
    case 1:
        return {stamp, mdp, date, count, {"KODT_OTPR", "Таможня отправления"}, carrier};
    case 2:
        return {stamp, mdp, date, count, destination, carrier, {"G022", "Отправитель"}};
    case 3:
        return {stamp, mdp, date, count, destination, carrier, {"G082", "Получатель"}};
    case 4:
        return {stamp, mdp, date, count, carrier};
    case 5:
        return {stamp, mdp, date, count, destination, carrier};
    case 6:
        return {stamp, {"G07", "Номер ДТ"}, date, count, {"G022", "Отправитель"}};
    default:
        return {};
    }
}

// A null dataset, an absent field and a null value all give an empty string, so a caller cannot
// tell these cases apart from an empty text.
QString MagazText(const TDataSet *ds, const char *name)
{
    const TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The values of the current record by field name, auto-increment fields left out.
QList<QPair<QString, QVariant>> MagazRecord(TDataSet *ds)
{
    QList<QPair<QString, QVariant>> values;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *f = ds->Fields(i);
        // Null values are left out too, so a copy keeps whatever the new record already holds in
        // those fields. Calculated and lookup fields are not of kind fkData and are skipped, since
        // they hold no stored data of their own.
        if (f->DataType() != ftAutoInc && f->FieldKind() == fkData && !f->IsNull())
            values.append({f->FieldName(), f->AsVariant()});
    }
    return values;
}

// The empty fields of the current record from the values (by name).
void MagazFillEmpty(TDataSet *ds, const QList<QPair<QString, QVariant>> &values)
{
    // A value that the new record already has wins over the copied one. Names that the target
    // lacks are passed over, which lets N6Click copy between journals with different fields.
    for (const auto &[name, value] : values)
        if (TField *f = ds->FindField(name); f && f->IsNull() && f->DataType() != ftAutoInc)
            f->SetAsVariant(value);
}

// A flag of the journal module raised for a scope.
class TMagazSuppress
{
public:
    // The previous value is kept instead of assuming false, so nested scopes work: the inner one
    // puts back true and the outer one the original state. The module must exist, as the pointer
    // is not checked.
    TMagazSuppress() : m_old(dmDeliveryLogs->SuppressEvents) { dmDeliveryLogs->SuppressEvents = true; }
    ~TMagazSuppress() { dmDeliveryLogs->SuppressEvents = m_old; }
    TMagazSuppress(const TMagazSuppress &) = delete;
    TMagazSuppress &operator=(const TMagazSuppress &) = delete;

private:
    bool m_old;
};

// ComboBox1DrawItem: the journal image, the table code between "(" and ")"
// 22 pixels further and the description before "(" 82 pixels further again.
class TMagazJournalDelegate : public QStyledItemDelegate
{
public:
    // The image list is borrowed and may be null; paint then leaves the icon's place blank.
    TMagazJournalDelegate(TImageList *images, QObject *parent) : QStyledItemDelegate(parent), m_images(images)
    {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        // The base class paint is not called, so the background, pen and font have to be set here,
        // including the colours of the selected row.
        painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        const qsizetype open = text.indexOf(u'(');
        const qsizetype close = text.indexOf(u')', open);
        // For a text "Abc (XYZ)" the code is "XYZ" and the description "Abc". Without "(" the code
        // is empty and the whole text is the description; with "(" but no ")" after it the code is
        // empty and the description still stops at the bracket.
        const QString code = open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
        const QString description = (open >= 0 ? text.left(open) : text).trimmed();
        QRect r = option.rect.adjusted(2, 0, 0, 0);
        if (m_images) {
            const QIcon icon = m_images->Icon(45);
            // The 16 pixel icon is centred in the row: a row 24 pixels high puts it 4 pixels down.
            if (!icon.isNull())
                icon.paint(painter, QRect(r.left(), r.top() + (r.height() - 16) / 2, 16, 16));
        }
        r.setLeft(r.left() + 22);
        painter->drawText(r, Qt::AlignVCenter | Qt::TextSingleLine, code);
        // a code wider than its column pushes the description on
        r.setLeft(r.left() + std::max(82, QFontMetrics(option.font).horizontalAdvance(code) + 8));
        painter->drawText(r, Qt::AlignVCenter | Qt::TextSingleLine, description);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The height equals that of the icon, whatever the font asks for; the width stays that of
        // the base delegate.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 16);
    }

private:
    TImageList *m_images;
};

// The journal window answering the mail's file transfer, while it does.
TfmMagaz *s_transferWindow = nullptr;

} // namespace

// The defaults are built once, on the first call. The result is a reference to that single object,
// so a hook assigned through it is what the menu commands of every journal window run from then
// on.
TJournalExchangeHooks &JournalExchangeHooks()
{
    static TJournalExchangeHooks s_hooks = [] {
        TJournalExchangeHooks h;
        h.UnloadToDbf = [](TfmMagaz *window) {
            if (!window->Master())
                return;
            // A record still being edited is posted first, so that the unload works on its stored
            // values.
            MagazPostIfEditing(window->Master());
            QString folder;
            // The guard drops the row selection when the hook ends, also when the unload throws.
            // The selected record numbers are read before that, as an argument of the call below.
            const auto clear = qScopeGuard([window] { window->Grid_M->ResetSelection(); });
            UnloadJournalRecords(window, window->Master(), window->Goods(), folder, false,
                                 window->Grid_M->SelectedRecNos());
        };
        h.LoadFromDbf = [](TfmMagaz *window) { LoadJournalDbf(window); };
        h.UnloadToArchive = [](TfmMagaz *window) { UnloadJournalArchive(window); };
        h.LoadFromArchive = [](TfmMagaz *window) { LoadJournalArchive(window); };
        return h;
    }();
    return s_hooks;
}

// Builds the toolbar, menu, search panel and two unbound grids. No journal table is touched here:
// m_page is just remembered, and ComboBox1Click binds the tables when the window is shown or its
// deferred update arrives.
TfmMagaz::TfmMagaz(QWidget *owner, int page) : TfrMDIFrame(owner, nullptr), m_page(page)
{
    setObjectName(QStringLiteral("fmMagaz"));
    setWindowTitle(QStringLiteral("Журналы по доставке"));
    dsMagaz = new TDataSource(this);
    dsMagaz->setObjectName(QStringLiteral("dsMagaz"));
    dsMagaz_D = new TDataSource(this);
    dsMagaz_D->setObjectName(QStringLiteral("dsMagaz_D"));
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }

    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Журналы"));
    addItem(
        bar, QStringLiteral("SpeedButton8"), QStringLiteral("Новый  документ"),
        [this] { SpeedButton8Click(); }, 19);
    addItem(
        bar, QStringLiteral("SpeedButton9"), QStringLiteral("Копирование документа"),
        [this] { SpeedButton9Click(); }, 18);
    addItem(
        bar, QStringLiteral("SpeedButton10"), QStringLiteral("Исправить документ"),
        [this] { SpeedButton10Click(); }, 25);
    addItem(
        bar, QStringLiteral("SpeedButton11"), QStringLiteral("Удалить документ"),
        [this] { SpeedButton11Click(); }, 20);
    TTBCustomItem *dt = addItem(
        bar, QStringLiteral("ExportGTDButton"), QStringLiteral("ДТ"), [this] { ExportGTDItemClick(); }, 28);
    dt->SetHint(QStringLiteral("Экспорт данных в ДТ"));
    dt->SetDisplayMode(nbdmImageAndText);

    ComboBox1 = new QComboBox(Toolbar());
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setFixedWidth(303);
    ComboBox1->setMaxVisibleItems(12);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setBold(true);
    ComboBox1->setFont(bold);
    // Items are added in page order, so a combo box index is the page number; the handler below
    // and the later setCurrentIndex calls rely on this.
    for (int p = 0; p < JournalPageCount; ++p)
        ComboBox1->addItem(JournalPageCaption(p));
    ComboBox1->setItemDelegate(new TMagazJournalDelegate(MenuImages(), ComboBox1));
    ComboBox1->view()->setMinimumWidth(480); // the descriptions whole
    ComboBox1->setCurrentIndex(-1);
    Toolbar()->addWidget(ComboBox1);
    // The activated signal comes from a choice by the user, not from setCurrentIndex. Code that
    // changes the page itself therefore has to call ComboBox1Click as well.
    connect(ComboBox1, &QComboBox::activated, this, [this](int index) {
        m_page = index;
        guarded([this] { ComboBox1Click(); });
    });

    auto *search = new QToolBar(ClientArea());
    search->setObjectName(QStringLiteral("SearchPanel"));
    search->setIconSize(QSize(16, 16));
    CheckBox1 = new QCheckBox(QStringLiteral("По текущей декларации"), search);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    search->addWidget(CheckBox1);
    // Unlike activated, toggled also fires when the code changes the box. Places that call
    // CheckBox1Click directly block the signal first, or the handler would run twice.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { guarded([this] { CheckBox1Click(); }); });
    search->addSeparator();
    auto *label = new QLabel(QStringLiteral("Поиск:"), search);
    label->setObjectName(QStringLiteral("LabelSearch"));
    search->addWidget(label);
    ComboSearch = new QComboBox(search);
    ComboSearch->setObjectName(QStringLiteral("ComboSearch"));
    ComboSearch->setEditable(true);
    // With completion off, the typed text is not extended from the history. NoInsert below keeps
    // Enter from adding entries, because ButtonSearchFirstClick maintains the list and its order
    // itself.
    ComboSearch->setCompleter(nullptr);
    ComboSearch->setInsertPolicy(QComboBox::NoInsert);
    ComboSearch->setMinimumWidth(200);
    ComboSearch->setToolTip(QStringLiteral("Строка поиска"));
    // The filter has to sit on the inner line edit, which is the object that receives the typed
    // keys; eventFilter compares against that pointer.
    ComboSearch->lineEdit()->installEventFilter(this);
    search->addWidget(ComboSearch);
    QAction *first = search->addAction(QStringLiteral("Поиск с начала"));
    first->setObjectName(QStringLiteral("ButtonSearchFirst"));
    connect(first, &QAction::triggered, this, [this] { guarded([this] { ButtonSearchFirstClick(false); }); });
    QAction *next = search->addAction(QStringLiteral("Поиск с текущего места"));
    next->setObjectName(QStringLiteral("SearchButton"));
    connect(next, &QAction::triggered, this, [this] { guarded([this] { ButtonSearchFirstClick(true); }); });
    ClientArea()->layout()->addWidget(search);

    auto *splitter = new QSplitter(Qt::Vertical, ClientArea());
    Grid_M = new TZRNGrid(splitter);
    Grid_M->setObjectName(QStringLiteral("Grid_M"));
    Grid_M->SetDataSource(dsMagaz);
    Grid_M->SetGridReadOnly(true);
    Grid_M->SetMultiSelect(true);
    Grid_M->ClearColumns();
    Grid_D = new TZRNGrid(splitter);
    Grid_D->setObjectName(QStringLiteral("Grid_D"));
    Grid_D->SetDataSource(dsMagaz_D);
    Grid_D->SetGridReadOnly(true);
    Grid_D->SetMultiSelect(true);
    Grid_D->ClearColumns();
    Grid_D->setMinimumHeight(74);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    ClientArea()->layout()->addWidget(splitter);
    // Both grids open the editor of the document on a double click, and both pass their keys
    // through eventFilter for Enter and Escape.
    for (TZRNGrid *grid : {Grid_M, Grid_D}) {
        grid->installEventFilter(this);
        connect(grid, &QAbstractItemView::doubleClicked, this,
                [this] { guarded([this] { SpeedButton10Click(); }); });
    }
    Grid_M->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        // the carnet number with its letters
        if (!m_master || column->FieldName() != u"N_MDP" ||
            !m_master->FindField(QStringLiteral("MDPLetters")))
            return false;
        // With the letters "AB" and the number "12345678" the cell shows "AB 12345678"; without
        // letters it shows the number alone. Returning false above leaves the text as it was, for
        // other columns and for journals without the MDPLetters field.
        const QString letters = MagazText(m_master, "MDPLetters").trimmed();
        text =
            letters.isEmpty() ? MagazText(m_master, "N_MDP") : letters + u' ' + MagazText(m_master, "N_MDP");
        return true;
    };

    addItem(
        menu, QStringLiteral("N1"), QStringLiteral("Добавить запись"), [this] { SpeedButton8Click(); }, 19);
    addItem(
        menu, QStringLiteral("N2"), QStringLiteral("Копировать запись"), [this] { SpeedButton9Click(); }, 18);
    addItem(
        menu, QStringLiteral("N3"), QStringLiteral("Редактировать запись"), [this] { SpeedButton10Click(); },
        25);
    addItem(
        menu, QStringLiteral("N4"), QStringLiteral("Удалить запись"), [this] { SpeedButton11Click(); }, 20);
    N6 = new TTBSubmenuItem(menu, QStringLiteral("Копировать в другой журнал"));
    N6->setObjectName(QStringLiteral("N6"));
    // The submenu is adjusted each time it opens, because the page that must be hidden from it
    // changes with the combo box.
    N6->OnPopup = [this](TTBCustomItem *, bool) { N06Click(); };
    menu->Add(N6);
    m_items.insert(N6->objectName(), N6);
    for (int p = 0; p < JournalPageCount; ++p) {
        TTBCustomItem *item =
            addItem(N6, QStringLiteral("N6_%1").arg(p), JournalPageCaption(p), [this, p] { N6Click(p); });
        // N06Click compares this tag with the current page to hide the item, so it has to be the
        // page number. The click handler holds its own copy of p, not the loop variable.
        item->SetTag(p);
    }
    addItem(
        menu, QStringLiteral("ExportGTDItem"), QStringLiteral("Экспорт данных в ГТД"),
        [this] { ExportGTDItemClick(); }, 28);
    menu->Add(new TTBSeparatorItem(menu));
    addItem(menu, QStringLiteral("N9"), QStringLiteral("Поиск"), [this] {
        N9Click();
    })->SetShortCut(KeySequenceToShortCut(QKeySequence(Qt::CTRL | Qt::Key_F)));
    addItem(menu, QStringLiteral("N10"), QStringLiteral("Поиск...."), [this] {
        ButtonSearchFirstClick(false);
    })->SetShortCut(KeySequenceToShortCut(QKeySequence(Qt::CTRL | Qt::Key_G)));
    menu->Add(new TTBSeparatorItem(menu));
    addItem(menu, QStringLiteral("N13"), QStringLiteral("Загрузка из электронного вида"),
            [this] { N13Click(); });
    auto *archive = new TTBSubmenuItem(menu, QStringLiteral("Архив"));
    archive->setObjectName(QStringLiteral("N7"));
    menu->Add(archive);
    addItem(archive, QStringLiteral("N8"), QStringLiteral("Выгрузка в архив"), [this] { N8Click(); });
    addItem(archive, QStringLiteral("ZRN1"), QStringLiteral("Загрузка из архива"), [this] { ZRN1Click(); });

    // FormCreate
    OnPrint = {};
    OnOutput = [this](QObject *) { guarded([this] { SpeedButton12Click(); }); };
    // A placeholder until ComboBox1Click sets the section of a page. Nothing is saved under it,
    // since saveLayouts skips a goods grid that has no columns yet.
    m_section = objectName();
    QStringList history;
    // The history is stored under the object name and not under m_section, so all pages share it.
    // The destructor writes it back under the same two names.
    ReadData3Strings(objectName(), QStringLiteral("ComboSearch"), history);
    ComboSearch->addItems(history.mid(0, s_magazHistoryLimit));
    ComboSearch->setCurrentIndex(-1);
    ComboSearch->setEditText(QString());
}

TfmMagaz::~TfmMagaz()
{
    // FormDestroy: the history back, at most 20 entries
    WriteData3Strings(objectName(), QStringLiteral("ComboSearch"),
                      SearchHistory().mid(0, s_magazHistoryLimit));
    // The journal table belongs to the data module and outlives the window, so a link to the
    // declaration left on it would keep filtering it for others. After an accepted close the box
    // is already clear and this step does nothing; it covers a window destroyed in another way.
    if (m_master && CheckBox1->isChecked()) {
        const QSignalBlocker block(CheckBox1);
        CheckBox1->setChecked(false);
        CheckBox1Click();
    }
    saveLayouts();
}

// The cast selects the IZRNDocumentTransfer part of the object, whose address can differ from
// this. As COM requires, the returned pointer carries a reference that the caller must release.
// Other interfaces are left to the base class.
HRESULT TfmMagaz::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IZRNDocumentTransfer) {
        *object = static_cast<IZRNDocumentTransfer *>(this);
        AddRef();
        return S_OK;
    }
    return TfrMDIFrame::QueryInterface(iid, object);
}

// Standard exceptions end here: the message is shown and the caller gets E_FAIL. The guard clears
// s_transferWindow on success and on failure, so the archive hooks refuse to work once the
// transfer is over. The pointer must be set before JournalTransfer runs, since those hooks take
// their window from it.
HRESULT TfmMagaz::Transfer(int mode, QString &files)
{
    try {
        // the mail's writer and loader work on the window that answers
        s_transferWindow = this;
        const auto done = qScopeGuard([] { s_transferWindow = nullptr; });
        return HRESULT(JournalTransfer(mode, files, JournalTempFolder()));
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    return E_FAIL;
}

QString TfmMagaz::DocumentName()
{
    return ComboBox1 ? ComboBox1->currentText() : QString();
}

// The page is padded to two digits, so page 3 ends in "_03" and the pages of the same window class
// have different keys.
QString TfmMagaz::DocumentKey() const
{
    return QStringLiteral("%1_%2")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(m_page, 2, 10, QChar(u'0'));
}

// The hint is set for toolbar items alone, and a negative image number leaves the item without an
// icon. The click function is copied into the handler, and the item is also stored in m_items by
// name, so a name used twice would make the later item replace the earlier one there.
TTBCustomItem *TfmMagaz::addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                                 const std::function<void()> &click, int image)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    if (parent == ToolbarItems())
        item->SetHint(caption);
    if (image >= 0) {
        item->SetImages(MenuImages());
        item->SetImageIndex(image);
    }
    item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    m_items.insert(name, item);
    return item;
}

void TfmMagaz::guarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// The combo box is brought in line with m_page first; a page out of range clears it. As
// setCurrentIndex does not raise activated, the tables are bound by the explicit call that
// follows.
void TfmMagaz::PostDeferredUpdate()
{
    TfrMDIFrame::PostDeferredUpdate();
    ComboBox1->setCurrentIndex(m_page >= 0 && m_page < JournalPageCount ? m_page : -1);
    guarded([this] { ComboBox1Click(); });
}

// Runs on each show, not just the first. With the same table still bound, ComboBox1Click skips the
// rebuilding of columns and merely opens closed tables and reloads the layouts.
void TfmMagaz::showEvent(QShowEvent *event)
{
    TfrMDIFrame::showEvent(event);
    guarded([this] { ComboBox1Click(); });
}

void TfmMagaz::closeEvent(QCloseEvent *event)
{
    TfrMDIFrame::closeEvent(event);
    // The base class may refuse the close, so the link is removed only after the event is known to
    // be accepted. The signal is not blocked here, which is why no direct call of CheckBox1Click
    // is needed.
    if (event->isAccepted() && m_master && CheckBox1->isChecked())
        CheckBox1->setChecked(false); // its handler removes the declaration's link
}

// Returning true stops the key from reaching the control. Enter in the search box is consumed even
// when the box is empty; in a grid Enter opens the editor and Escape closes the window. Other keys
// go on to the base class.
bool TfmMagaz::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == ComboSearch->lineEdit() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (!ComboSearch->currentText().isEmpty())
                guarded([this] { ButtonSearchFirstClick(false); });
            return true;
        }
        if (watched == Grid_M || watched == Grid_D) {
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                guarded([this] { SpeedButton10Click(); });
                return true;
            }
            if (key == Qt::Key_Escape) {
                close();
                return true;
            }
        }
    }
    return TfrMDIFrame::eventFilter(watched, event);
}

void TfmMagaz::saveLayouts()
{
    // A bound goods grid has three columns, while one not bound yet has none. The test keeps an
    // empty layout from replacing the stored one, and it decides for both grids. m_section must
    // still name the page whose columns are on screen.
    if (Grid_D->ColumnCount() > 1) {
        SaveGridLayout(m_section, Grid_D);
        SaveGridLayout(m_section, Grid_M);
    }
}

// Binds the window to m_page, which the caller sets beforehand. The order matters: layouts are
// saved under the old section, the declaration link is taken off the old table, the columns are
// rebuilt, the tables opened, and the stored layouts applied last.
void TfmMagaz::ComboBox1Click()
{
    saveLayouts();
    m_section = QStringLiteral("Magaz%1").arg(m_page);
    // Page 3 is passed on as 23.
    if (IZRNHistoryManager *history = HistoryManager())
        history->SetCurrentData(20 + m_page);
    TcdsTable *master = JournalMasterTable(m_page);
    bool rebuilt = false;
    if (master && master != m_master) {
        // The link must come off while m_master still points to the old table; after the switch
        // CheckBox1Click would act on the new one and the old table would stay filtered. The
        // signal is blocked so that the handler runs once, through the direct call.
        const bool filtered = m_master && CheckBox1->isChecked();
        if (filtered) {
            const QSignalBlocker block(CheckBox1);
            CheckBox1->setChecked(false);
            CheckBox1Click();
        }
        m_master = master;
        m_goods = JournalGoodsTable(m_page);
        dsMagaz->SetDataSet(m_master);
        Grid_M->ClearColumns();
        for (const TMagazColumn &c : MagazMasterColumns(m_page)) {
            // The string_view comparison looks at the characters; comparing the two char pointers
            // would depend on how literals are laid out in memory.
            TColumnEh *column = Grid_M->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title),
                                                  c.field == std::string_view("TIMESTAMP") ? 130 : 120);
            if (column->FieldName() == u"TIMESTAMP")
                column->SetReadOnly(true);
        }
        dsMagaz_D->SetDataSet(m_goods);
        Grid_D->ClearColumns();
        Grid_D->AddColumn(QStringLiteral("G32"), QStringLiteral("№ Товара"), 60);
        Grid_D->AddColumn(QStringLiteral("G33"), QStringLiteral("Код товара"), 100);
        Grid_D->AddColumn(QStringLiteral("G312"), QStringLiteral("Наименование товара"), 400);
        rebuilt = true;
        // The box is ticked again and the link made on the new table, so the choice of the user
        // survives a change of page.
        if (filtered) {
            const QSignalBlocker block(CheckBox1);
            CheckBox1->setChecked(true);
            CheckBox1Click();
        }
    }
    if (!m_master || master != m_master)
        return; // a page without a journal binds nothing
    if (!m_master->Active())
        m_master->Open();
    if (m_goods && !m_goods->Active())
        m_goods->Open();
    // The test comes after Open, when the fields of the table are there to be found. It is tied to
    // rebuilt because the columns were cleared in that case alone; otherwise each show of the
    // window would add the column again.
    if (rebuilt && m_master->FindField(QStringLiteral("N_TR")))
        Grid_M->AddColumn(QStringLiteral("N_TR"), QStringLiteral("Номер тр. ср-ва"), 100);
    // Layouts are loaded after the last column has been added, so that a stored width or position
    // of N_TR can apply too.
    LoadGridLayout(m_section, Grid_D, glfDocumentWindow);
    LoadGridLayout(m_section, Grid_M, glfDocumentWindow);
    for (TZRNGrid *grid : {Grid_M, Grid_D})
        SetGridTitleFont(grid, QColor(Qt::darkBlue), 1);
    setWindowTitle(DocumentName());
}

// Links the journal to the open declaration by ND, or frees it. When linking, the index and link
// fields are set before the source, so the link takes effect with both in place; when freeing, the
// source goes first for the same reason. ND leads the index because it is the linked field, with
// TIMESTAMP ordering the documents within one declaration. Without dm the box has no effect and
// the table stays free.
void TfmMagaz::CheckBox1Click()
{
    if (!m_master)
        return;
    if (CheckBox1->isChecked() && dm) {
        m_master->SetIndexFieldNames(QStringLiteral("ND;TIMESTAMP"));
        m_master->SetMasterFields(QStringLiteral("ND"));
        m_master->SetMasterSource(dm->dsDecl);
    } else {
        m_master->SetMasterSource(nullptr);
        m_master->SetMasterFields(QString());
        m_master->SetIndexFieldNames(QStringLiteral("TIMESTAMP"));
    }
}

// Writes the number of goods rows to G05, then the sums of the goods to the document. The count is
// right only while m_goods shows the rows of the current master record, so callers position the
// master first. Code 3008 sums G45 and code 3006 sums G42, both into G222; other codes use the
// general recalculation. The master is posted before the sums and again after them, as either step
// can leave it in edit.
void TfmMagaz::retotal()
{
    const int code = dmDeliveryLogs->CodeOf(m_goods);
    UpdateFieldString(m_master->FindField(QStringLiteral("G05")), QString::number(m_goods->RecordCount()));
    MagazPostIfEditing(m_master);
    if (code == 3008)
        dmDeliveryLogs->SumDetailToMaster(m_goods->FindField(QStringLiteral("G45")),
                                          m_master->FindField(QStringLiteral("G222")), code);
    else if (code == 3006)
        dmDeliveryLogs->SumDetailToMaster(m_goods->FindField(QStringLiteral("G42")),
                                          m_master->FindField(QStringLiteral("G222")), code);
    else
        dmDeliveryLogs->RecalcTotals(code);
    MagazPostIfEditing(m_master);
}

void TfmMagaz::openEditor()
{
    // The window number is 120 plus the page, so page 2 opens 122.
    ShowWindowDeferred(this, 120 + m_page);
}

// Expects the box to be ticked: m_master is then limited to the open declaration, and a non-empty
// table means that this declaration already has a document. Yes deletes that document and starts a
// new one; No keeps it and updates it in place.
void TfmMagaz::newFromDeclaration()
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        throw EZRNError(QStringLiteral("Не открыта декларация, по которой создается документ журнала."));
    bool overwrite = true;
    if (!m_master->IsEmpty())
        overwrite =
            TaskMessageDlg(
                QStringLiteral("Журнал по данной декларации уже существует! Стереть имеющиеся данные?"),
                mtConfirmation, tdbYes | tdbNo, QStringLiteral("Внимание!")) == idYes;
    const int type = JournalSettingsType(m_page);
    if (overwrite) {
        if (!m_master->IsEmpty())
            m_master->Delete();
        m_master->Append();
        UpdateFieldString(m_master->FieldByName(QStringLiteral("ND")), MagazText(dm->Decl, "ND"));
        // The defaults go in before FillJournalFromDecl, so values from the declaration replace
        // them where both set a field.
        ApplyFieldDefaults(type, {m_master}, false, false);
    } else {
        m_master->Edit();
    }
    FillJournalFromDecl(m_page, m_master);
    // The record is posted before its TIMESTAMP is read, because the goods rows below are tied to
    // the document by this value.
    m_master->Post();
    const TDateTime stamp = m_master->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
    TcdsTable *items = dm->Doblist;
    // The loop moves the cursor of the declaration's own goods table. The guard below returns to
    // this position, if it still exists, and enables the controls again even when a row fails.
    const TBookmark position = items->GetBookmark();
    TcdsTable *previous = m_page == 6 ? dmDeliveryLogs->BDC_OUT : nullptr;
    {
        // Commit is reached only when all rows went through; an exception leaves the block without
        // it. Locals are destroyed in reverse order, so the goods cursor and the event flag are
        // restored before the bulk object ends.
        TMagazBulk bulk(m_goods);
        const TMagazSuppress suppress;
        items->DisableControls();
        const auto restore = qScopeGuard([items, position] {
            if (items->BookmarkValid(position))
                items->GotoBookmark(position);
            items->EnableControls();
        });
        for (items->First(); !items->Eof(); items->Next()) {
            const QString g32 = MagazText(items, "G32");
            // An existing row is matched by its goods number G32. With rows 1 and 2 in the
            // document and items 1, 2 and 3 in the declaration, 1 and 2 are edited and 3 is
            // appended. Rows whose number is not in the declaration are left alone.
            if (!overwrite && m_goods->Locate(QStringLiteral("G32"), g32)) {
                m_goods->Edit();
            } else {
                m_goods->Append();
                ApplyFieldDefaults(type, {m_goods}, false, false);
                m_goods->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
                m_goods->FieldByName(QStringLiteral("G32"))->SetAsString(g32);
            }
            FillJournalGoodsFromDecl(m_page, m_master, m_goods, previous);
            MagazPostIfEditing(m_goods);
        }
        // Filling goods can also change the master, as it does with the transport on page 0, so a
        // pending edit is posted before the commit.
        MagazPostIfEditing(m_master);
        bulk.Commit();
    }
    retotal();
}

// With the box ticked the document comes from the declaration. Otherwise an empty one is made with
// a single goods row numbered 1, so the editor opens on a document that already has goods.
void TfmMagaz::SpeedButton8Click()
{
    if (!m_master)
        return;
    m_master->RefreshTable(true);
    if (CheckBox1->isChecked()) {
        newFromDeclaration();
    } else {
        const int type = JournalSettingsType(m_page);
        m_master->Append();
        ApplyFieldDefaults(type, {m_master}, false, false);
        // Posting comes before the goods row, which takes over the TIMESTAMP of the stored record.
        m_master->Post();
        {
            const TMagazSuppress suppress;
            m_goods->Append();
            ApplyFieldDefaults(type, {m_goods}, false, false);
            m_goods->FieldByName(QStringLiteral("TIMESTAMP"))
                ->SetAsDateTime(m_master->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime());
            m_goods->FieldByName(QStringLiteral("G32"))->SetAsString(QStringLiteral("1"));
            m_goods->Post();
        }
        retotal();
    }
    openEditor();
}

// Copies the current document with its goods into the same journal. Everything is read into memory
// before Append, because that call leaves the source record and the goods table would no longer
// show its rows.
void TfmMagaz::SpeedButton9Click()
{
    if (!m_master || m_master->IsEmpty())
        return;
    MagazPostIfEditing(m_master);
    const QList<QPair<QString, QVariant>> source = MagazRecord(m_master);
    QList<QList<QPair<QString, QVariant>>> rows;
    for (m_goods->First(); !m_goods->Eof(); m_goods->Next())
        rows << MagazRecord(m_goods);
    m_master->Append();
    MagazFillEmpty(m_master, source);
    m_master->Post();
    const TDateTime stamp = m_master->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
    {
        TMagazBulk bulk(m_goods);
        const TMagazSuppress suppress;
        for (const auto &row : rows) {
            m_goods->Append();
            MagazFillEmpty(m_goods, row);
            // The copied values include the TIMESTAMP of the source document, so it has to be
            // overwritten after the fill; otherwise the new row would belong to the old document.
            m_goods->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
            m_goods->Post();
        }
        bulk.Commit();
    }
    retotal();
    openEditor();
}

void TfmMagaz::SpeedButton10Click()
{
    // A record still being inserted may be opened even though the table counts as empty until it
    // is posted.
    if (!m_master || (m_master->IsEmpty() && m_master->State() != dsInsert))
        return;
    openEditor();
}

void TfmMagaz::SpeedButton11Click()
{
    if (!m_master)
        return;
    const QList<int> selected = Grid_M->SelectedRecNos();
    if (!selected.isEmpty() &&
        AskYesNo(QStringLiteral("Удалить %1 помеченных документов?").arg(selected.size()))) {
        // Record numbers shift as rows go: after deleting number 2, the former number 4 is number
        // 3. The numbers are therefore turned into bookmarks before the first delete.
        QList<TBookmark> marks;
        for (const int recNo : selected) {
            m_master->SetRecNo(recNo);
            marks << m_master->GetBookmark();
        }
        for (const TBookmark &mark : marks) {
            m_master->GotoBookmark(mark);
            m_master->Delete();
        }
        Grid_M->ResetSelection();
        return;
    }
    // This question also follows when the user declines to delete the marked documents; it then
    // concerns the current one alone.
    if (AskYesNo(QStringLiteral("Удалить документ?")) && !m_master->IsEmpty())
        m_master->Delete();
}

void TfmMagaz::SpeedButton12Click()
{
    JournalExchangeHooks().UnloadToDbf(this);
}

void TfmMagaz::N06Click()
{
    for (int i = 0; i < N6->Count(); ++i)
        N6->Item(i)->SetVisible(N6->Item(i)->Tag() != m_page);
}

// Copies the current document into the journal of the target page and moves the window there.
// Fields are matched by name, so those the target journal lacks are dropped and those it alone has
// keep their initial values. The source is read before the page changes, since m_master and
// m_goods point to the target's tables afterwards.
void TfmMagaz::N6Click(int target)
{
    TcdsTable *master = JournalMasterTable(target);
    TcdsTable *goods = JournalGoodsTable(target);
    if (!master || !goods) {
        ShowInfoMsg(QStringLiteral("Пока не реализовано"));
        return;
    }
    if (!m_master || m_master->IsEmpty())
        return;
    MagazPostIfEditing(m_master);
    // The target's tables may still be closed, because ComboBox1Click opens the tables of a page
    // only once that page is chosen.
    if (!master->Active())
        master->Open();
    if (!goods->Active())
        goods->Open();
    const QList<QPair<QString, QVariant>> source = MagazRecord(m_master);
    QList<QList<QPair<QString, QVariant>>> rows;
    for (m_goods->First(); !m_goods->Eof(); m_goods->Next())
        rows << MagazRecord(m_goods);
    master->Append();
    MagazFillEmpty(master, source);
    master->Post();
    const TDateTime stamp = master->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
    {
        Grid_D->setUpdatesEnabled(false);
        const auto thaw = qScopeGuard([this] { Grid_D->setUpdatesEnabled(true); });
        TMagazBulk bulk(goods);
        const TMagazSuppress suppress;
        for (const auto &row : rows) {
            goods->Append();
            MagazFillEmpty(goods, row);
            goods->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
            goods->Post();
        }
        bulk.Commit();
    }
    // ComboBox1Click reads m_page, so it is set first. The new document is then found by its
    // stamp, and retotal has to come last because it works on m_master and m_goods, which now
    // belong to the target.
    m_page = target;
    ComboBox1->setCurrentIndex(target);
    ComboBox1Click();
    m_master->Locate(QStringLiteral("TIMESTAMP"), DateTimeToQDateTime(stamp));
    retotal();
}

void TfmMagaz::ExportGTDItemClick()
{
    // Checked before the question, so the user is not asked to confirm an export that has no goods
    // to write.
    if (!m_master || !m_goods || m_master->IsEmpty() || m_goods->IsEmpty())
        throw EZRNError(QStringLiteral("Внимание! В выбранном Вами документе отсутствуют товары."));
    if (TaskMessageDlg(QStringLiteral("Данные по товарам в ДТ будут перезаписаны! Выгрузить данные в ДТ?"),
                       mtWarning, tdbYes | tdbNo, QStringLiteral("Внимание!")) == idYes) {
        // As a scope guard this opens the window whether the export succeeds or throws. Answering
        // No opens the same window without exporting.
        const auto open = qScopeGuard([this] { ShowWindowDeferred(this, 1); });
        ExportJournalToDecl(m_page, m_master, m_goods);
        return;
    }
    ShowWindowDeferred(this, 1);
}

QStringList TfmMagaz::SearchHistory() const
{
    QStringList list;
    for (int i = 0; i < ComboSearch->count(); ++i)
        list << ComboSearch->itemText(i);
    return list;
}

// Moves the text to the front of the history and searches for it from the top, or from the current
// row when fromCurrent is true. An empty text just moves the focus to the box. A search without a
// bound journal ends in the same message as one without a match.
void TfmMagaz::ButtonSearchFirstClick(bool fromCurrent)
{
    const QString text = ComboSearch->currentText();
    if (text.isEmpty()) {
        ComboSearch->setFocus();
        return;
    }
    // The old entry is removed before the insertion so that a repeated search does not appear
    // twice. With 20 other entries the list grows to 21 and the last one is dropped. The text was
    // copied at the start because changing the items can alter the edit line; selecting index 0
    // puts it back.
    if (const int old = ComboSearch->findText(text, Qt::MatchExactly); old >= 0)
        ComboSearch->removeItem(old);
    ComboSearch->insertItem(0, text);
    while (ComboSearch->count() > s_magazHistoryLimit)
        ComboSearch->removeItem(ComboSearch->count() - 1);
    ComboSearch->setCurrentIndex(0);
    if (!m_master || !FindInGrid(Grid_M, text, fromCurrent))
        ShowWarningMsg(QStringLiteral("Строка не найдена..."));
}

void TfmMagaz::N9Click()
{
    if (ComboSearch->currentText().isEmpty())
        ComboSearch->setFocus();
    else
        ButtonSearchFirstClick(false);
}

void TfmMagaz::N13Click()
{
    JournalExchangeHooks().LoadFromDbf(this);
}

void TfmMagaz::N8Click()
{
    JournalExchangeHooks().UnloadToArchive(this);
}

void TfmMagaz::ZRN1Click()
{
    JournalExchangeHooks().LoadFromArchive(this);
}

// Connects the window to the rest of the program: the archive hooks of the transfer and the
// factory for the class name TfmMagaz. Both hooks return false unless a window is inside Transfer
// at that moment. The factory passes the requested page to the constructor, and its tables are
// bound later, when the window is shown or updated.
void InstallDeliveryJournalWindow()
{
    JournalTransferHooks().WriteArchive = [](const QString &file) {
        return s_transferWindow && UploadToArchive(s_transferWindow, file);
    };
    JournalTransferHooks().LoadArchive = [](const QString &file) {
        return s_transferWindow && LoadArchiveFile(s_transferWindow, file, false);
    };
    RegisterWindowClass(QStringLiteral("TfmMagaz"), [](int page) {
        ComPtr<TfmMagaz> window(new TfmMagaz(nullptr, page));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
