// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnReports/fmblanks.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/services/zrn_dbtools.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "modules/zrnReports/dmreports.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QScopedValueRollback>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace zrnreports {

namespace {

// Puts up the window in which the user keeps his own blanks, and copies blanks between the store
// and exchange files. ShowBlanksWindow filters and sorts the shared Blanks table, and TfmBlanks
// works on that same table, so its menu actions, cell callbacks and panel editors act on whatever
// record is current. Record changes come back through the data source to RecordChanged, which sets
// the actions, the Name column and the panel to match. The choice of blank lives apart from the
// table in Settings and shows as the row colour. Copying in either direction ends in CopyBlanks.
const QString s_blanksEx = QStringLiteral("Ex=55");
// The platform's colour numbers hold red in the lowest byte, so 0xFFFF is red FF, green FF, blue
// 00, a yellow.
const QColor s_chosenForBlank = QColor(0xFF, 0xFF, 0x00); // 0xFFFF as the platform writes it
const QColor s_chosenForPlain = QColor(0xC0, 0xDC, 0xC0); // 12639424
const QString s_markQuestion = QStringLiteral("Отметить скопированный бланк?");
// Caption and mask parted by "|": the text becomes "Базы данных (*.db3)|*.db3".
const QString s_dbFilter = QStringLiteral("Базы данных (*%1)|*%2").arg(u".db3", u".db3");
const QString s_dbTitle = QStringLiteral("Введите имя базы выгруженных бланков:");

// A missing field counts as false, the same as a null one, so callers need not test for either.
bool BlanksFieldBool(TDataSet *ds, const char *name)
{
    const TField *f = ds->FindField(QLatin1String(name));
    return f && !f->IsNull() && f->AsBoolean();
}

// The field is used without a test, so it must exist in the dataset; callers pass Type and Name.
QString BlanksText(TDataSet *ds, const char *name)
{
    return ds->FieldByName(QLatin1String(name))->AsString();
}

// The values of the source's record into a new record of the destination.
void BlanksCopyRecord(TDataSet *source, TDataSet *destination)
{
    // The destination's fields drive the loop, so a field it has and the source lacks keeps what
    // Append gave it, and extra source fields are passed over.
    destination->Append();
    for (int i = 0; i < destination->FieldCount(); ++i) {
        TField *to = destination->Fields(i);
        // Calculated, read-only and auto-increment fields are not written; a counter copied from
        // the source could clash with one already in the destination.
        if (to->FieldKind() != fkData || to->ReadOnly() || to->DataType() == ftAutoInc)
            continue;
        // Matched by name, because the two tables may hold their fields in a different order.
        const TField *from = source->FindField(to->FieldName());
        if (!from)
            continue;
        // Null is carried over as null, not as an empty text or zero; blobs go as raw bytes, so no
        // text conversion touches them.
        if (from->IsNull())
            to->Clear();
        else if (from->IsBlob())
            to->SetAsBytes(from->AsBytes());
        else
            to->SetAsVariant(from->AsVariant());
    }
    // Stamped after the loop, so the time of copying replaces the Version that came with the
    // source record.
    if (TField *version = destination->FindField(QStringLiteral("Version")))
        version->SetAsDateTime(NowDateTime());
    // A refusal by the destination comes out here as an exception with the new record still
    // unposted; cancelling it is the caller's part.
    destination->Post();
}

// Controls off and the position kept while a copy runs over the dataset.
class TBlanksHeldPosition
{
public:
    // The bookmark is taken in the initialiser list, before DisableControls, so a failure to take
    // it does not leave the controls off.
    explicit TBlanksHeldPosition(TDataSet *ds) : m_ds(ds), m_back(ds->GetBookmark())
    {
        ds->DisableControls();
    }
    ~TBlanksHeldPosition()
    {
        // The bookmarked row may be gone by now. An exception must not leave a destructor, and
        // EnableControls below has to run in either case to balance the constructor.
        try {
            m_ds->GotoBookmark(m_back);
        } catch (const std::exception &) {
            // the position stays where the copy left it
        }
        m_ds->EnableControls();
    }
    // A copy would enable the controls a second time for a single DisableControls.
    TBlanksHeldPosition(const TBlanksHeldPosition &) = delete;
    TBlanksHeldPosition &operator=(const TBlanksHeldPosition &) = delete;

private:
    TDataSet *m_ds;
    TBookmark m_back;
};

// The copies column: the grid's own painting with an ellipsis button at the
// right, whose click switches the numbering without posting.
class TBlanksCopiesDelegate final : public QStyledItemDelegate
{
public:
    // `base` is the grid's own delegate, borrowed and not owned; it must live as long as this one
    // paints.
    TBlanksCopiesDelegate(TfmBlanks &window, QAbstractItemDelegate *base)
        : QStyledItemDelegate(&window), m_window(window), m_base(base)
    {}
    // Painting and hit testing share this rectangle, so the drawn button and the clickable area
    // cannot drift apart. For a cell from x 0 to 68 the button takes 51 to 67, leaving one pixel
    // free at the right, top and bottom.
    static QRect ButtonRect(const QRect &cell)
    {
        return {cell.right() - 17, cell.top() + 1, 17, cell.height() - 2};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base goes first; the button is then drawn over the right end of the finished cell.
        m_base->paint(painter, option, index);
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect);
        button.text = QStringLiteral("…");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }
    // No editor widget: the value changes through the button or a double click.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }
    // Acts on the release of the mouse inside the button and reports the event as handled; other
    // events return false and are left to the view.
    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &) override
    {
        if (event->type() != QEvent::MouseButtonRelease ||
            !ButtonRect(option.rect).contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            return false;
        // Wrapped because Qt does not support exceptions passing out of its event handling.
        RunShowingErrors([this] { m_window.CopiesButtonClick(); });
        return true;
    }

private:
    TfmBlanks &m_window;
    QAbstractItemDelegate *m_base;
};

// The type in bold, the blank's name 170 pixels further on, image 2 before both.
class TBlankSelectDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the whole item itself, background included, since the base class would draw the raw
    // "Type=Name" line as one text.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        icon.paint(painter, QRect(option.rect.left() + 2, option.rect.top() + 4, 16, 16));
        const QString line = index.data().toString();
        // Split at the first "=", so a name may hold the sign itself: "A=B=C" gives type "A" and
        // name "B=C". A line without it is all type.
        const qsizetype eq = line.indexOf(u'=');
        const QString type = eq < 0 ? line : line.left(eq);
        const QString name = eq < 0 ? QString() : line.mid(eq + 1);
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        // With the item at x 0 the icon covers 2 to 17, the type 25 to 194, and the name starts at
        // 195. The type's rectangle ends there, which keeps the columns in line whatever the
        // type's length.
        const QRect typeRect(option.rect.left() + 25, option.rect.top(), 170, option.rect.height());
        painter->drawText(typeRect, Qt::AlignLeft | Qt::AlignVCenter, type);
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(25 + 170, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    // The fixed height of 25 holds the 16 pixel icon drawn 4 pixels down; the extra 200 in width
    // makes room for the indent and the type column.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width() + 200, 25};
    }
};

} // namespace

// ---- TfmBlankSelect ----

TfmBlankSelect::TfmBlankSelect(const QStringList &lines, QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmBlankSelect"));
    setWindowTitle(QStringLiteral("Выбор типа бланка"));
    auto *layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lbBlanks"));
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new TBlankSelectDelegate(m_list));
    m_list->addItems(lines);
    // A current row from the start lets Enter, through the default button, accept the first line
    // without a click.
    if (!lines.isEmpty())
        m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btCancel"));
    QPushButton *choose = buttons->addButton(QStringLiteral("Выбрать"), QDialogButtonBox::AcceptRole);
    choose->setObjectName(QStringLiteral("btOk"));
    choose->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(520, 360);
}

// Returns false, with `type` and `name` left as they were, when there is no line to offer, the
// dialog is cancelled or no line is current. The chosen line is split at its first "=", just as
// the list's delegate paints it.
bool ChooseBlank(const QStringList &lines, QString &type, QString &name)
{
    if (lines.isEmpty())
        return false;
    TfmBlankSelect dialog(lines, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted || !dialog.List()->currentItem())
        return false;
    const QString line = dialog.List()->currentItem()->text();
    const qsizetype eq = line.indexOf(u'=');
    type = eq < 0 ? line : line.left(eq);
    name = eq < 0 ? QString() : line.mid(eq + 1);
    return true;
}

// Three modes: `all` takes the source from first to last and ignores `selection`; an empty
// `selection` takes the source's current record; otherwise the listed record numbers are copied.
// Failures are warned of row by row in the first mode only; in the other two the first one goes to
// the caller.
void CopyBlanks(TDataSet *source, TDataSet *destination, const QList<int> &selection, bool all)
{
    if (all) {
        // Declared first, so it is destroyed last: the filter is back before the bookmark is
        // looked up.
        const TBlanksHeldPosition held(destination);
        // Reads the name from the source's current record, so it has to be called before the
        // source moves on.
        const auto warn = [source] {
            ShowWarningMsg(QStringLiteral("Ошибка загрузки бланка <%1>.\r\nВозможно бланк с эти именем "
                                          "уже есть в списке!")
                               .arg(BlanksText(source, "Name")));
        };
        // one transaction for the file; a name that is there already is warned of and left out
        if (auto *table = qobject_cast<TcdsTable *>(destination)) {
            // the keys of every row count, whatever the window shows
            const bool filtered = table->Filtered();
            // The window shows rows of Ex 55 only, so a clash with a hidden row would be missed
            // while the filter is on.
            table->SetFiltered(false);
            const auto refilter = qScopeGuard([table, filtered] { table->SetFiltered(filtered); });
            table->BeginBatchPost();
            try {
                // Looking the key up first keeps a known duplicate from failing the post, which
                // would throw away the whole batch.
                for (source->First(); !source->Eof(); source->Next()) {
                    const QVariantList key{source->FieldByName(QStringLiteral("Ex"))->AsVariant(),
                                           BlanksText(source, "Type"), BlanksText(source, "Name")};
                    if (table->Locate(QStringLiteral("Ex;Type;Name"), key))
                        warn();
                    else
                        BlanksCopyRecord(source, destination);
                }
                // Success ends the function here; the loop further down is reached after a failed
                // batch or with a destination that is no TcdsTable.
                table->EndBatchPost();
                return;
            } catch (const std::exception &) {
                // a row the table refused: the rows one by one, each failure with its warning
                if (table->State() != dsBrowse)
                    table->Cancel();
                table->CancelBatchPost();
            }
        }
        // Starts from the first row again, because the batch was given up as a whole. The filter
        // is already back as it was, since its guard ended with the block above.
        for (source->First(); !source->Eof(); source->Next()) {
            try {
                BlanksCopyRecord(source, destination);
            } catch (const std::exception &) {
                // the refused row is not left in the change log to be sent again
                if (destination->State() != dsBrowse)
                    destination->Cancel();
                if (destination->ChangeCount() > 0)
                    destination->CancelUpdates();
                warn();
            }
        }
        return;
    }
    if (selection.isEmpty()) {
        BlanksCopyRecord(source, destination);
        return;
    }
    // SetRecNo moves the source, which is the window's own table on export, so its position is
    // held this time.
    const TBlanksHeldPosition held(source);
    // The record numbers stay good through the loop because the source itself gains and loses no
    // rows.
    for (int recNo : selection) {
        source->SetRecNo(recNo);
        BlanksCopyRecord(source, destination);
    }
}

// ---- TfmBlanks ----

TfmBlanks::TfmBlanks(TdmReports &dm, QWidget *parent) : TDForm(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fmBlanks"));
    setWindowTitle(QStringLiteral("Выбор бланка для печати"));
    setWindowIcon(QApplication::windowIcon());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    QMenu *modes = bar->addMenu(QStringLiteral("Режимы работы"));
    modes->setObjectName(QStringLiteral("miModes"));
    QAction *add = addAction(modes, "actAdd", QStringLiteral("Добавить"), QStringLiteral("Ctrl+Insert"),
                             &TfmBlanks::AddClick);
    add->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    QAction *del = addAction(modes, "actDelete", QStringLiteral("Удалить"), QStringLiteral("Ctrl+Delete"),
                             &TfmBlanks::DeleteClick);
    del->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    QAction *copy =
        addAction(modes, "actCopy", QStringLiteral("Копировать"), QString(), &TfmBlanks::CopyClick);
    copy->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    QAction *mark =
        addAction(modes, "actSelect", QStringLiteral("Отметить"), QString(), &TfmBlanks::SelectClick);
    mark->setToolTip(QStringLiteral("Отметить / снять отметку"));
    mark->setStatusTip(mark->toolTip());
    mark->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    addAction(modes, "actEdit", QStringLiteral("Редактировать"), QString(), &TfmBlanks::EditClick);
    modes->addSeparator();
    addAction(modes, "actLoad", QStringLiteral("Загрузить бланки из файла"), QString(),
              &TfmBlanks::LoadClick);
    addAction(modes, "actSave", QStringLiteral("Выгрузить выделенные бланки в файл"), QString(),
              &TfmBlanks::SaveClick);
    modes->addSeparator();
    addAction(modes, "actClear", QStringLiteral("Обнулить настройки"), QString(), &TfmBlanks::ClearClick);
    modes->addSeparator();
    addAction(modes, "actExit", QStringLiteral("Выход"), QString(), &TfmBlanks::ExitClick);

    m_toolBar = new QToolBar(QStringLiteral("Панель инструментов"), this);
    m_toolBar->setObjectName(QStringLiteral("tbTools"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The tool bar takes the menu's own action objects, so switching one off in RecordChanged
    // greys it in both places.
    m_toolBar->addActions({add, del, copy, mark});
    layout->addWidget(m_toolBar);

    m_source = new TDataSource(this);
    m_source->SetDataSet(m_dm.Blanks);
    auto *stack = new QStackedWidget(this);
    m_grid = new TZRNGrid(stack);
    m_grid->setObjectName(QStringLiteral("BlanksGrid"));
    m_grid->SetMultiSelect(true);
    m_grid->SetRowSelect(true);
    m_grid->SetConfirmDelete(true);
    // This column has no field; its check mark comes from OnGetCellText, which knows it by the
    // empty field name.
    TColumnEh *blank = m_grid->AddColumn(QString(), QStringLiteral("Бланк"), 44);
    blank->SetReadOnly(true);
    m_grid->AddColumn(QStringLiteral("Type"), QStringLiteral("Тип"), 132)->SetReadOnly(true);
    m_grid->AddColumn(QStringLiteral("Name"), QStringLiteral("Наименование"), 270);
    m_grid->AddColumn(QStringLiteral("copies"), QStringLiteral("Нумерация копий"), 69)->SetReadOnly(true);
    m_grid->SetDataSource(m_source);
    // Returns true when it has supplied the text and false to leave the column to the grid. Values
    // are read from the current record of Blanks, not from an argument.
    m_grid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        if (column->FieldName() == u"copies") {
            const TField *f = m_dm.Blanks->FindField(QStringLiteral("copies"));
            text = f && !f->IsNull() && f->AsInteger() != 0 ? QStringLiteral("Да") : QString();
            return true;
        }
        if (column->FieldName().isEmpty()) {
            text = BlanksFieldBool(m_dm.Blanks, "Blank") ? QStringLiteral("✓") : QString();
            return true;
        }
        return false;
    };
    // An invalid colour means the row is not chosen, and false then leaves the background to the
    // grid.
    m_grid->OnGetCellBackground = [this](TDBGridEh *, TColumnEh *, QColor &color) {
        color = RowColor();
        return color.isValid();
    };
    // Index 3 is the copies column, counted from 0: check mark, Type, Name, copies. It must follow
    // any change in the order of the AddColumn calls above.
    m_grid->setItemDelegateForColumn(3, new TBlanksCopiesDelegate(*this, m_grid->itemDelegate()));
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const TColumnEh *column = m_grid->Column(index.column());
            column && column->FieldName() == u"copies")
            RunShowingErrors([this] { CopiesDoubleClick(); });
    });
    stack->addWidget(m_grid);
    m_empty =
        new QLabel(QStringLiteral("Внимание!\r\nБланки пользователей отсутствуют. \r\nНажмите на кнопку "
                                  "\"Добавить\" для добавления нового бланка."),
                   stack);
    m_empty->setObjectName(QStringLiteral("lbEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    stack->addWidget(m_empty);
    layout->addWidget(stack, 1);

    m_info = new QWidget(this);
    m_info->setObjectName(QStringLiteral("pnInfo"));
    auto *form = new QFormLayout(m_info);
    auto *type = new TDBText(m_info);
    type->setObjectName(QStringLiteral("edType"));
    type->SetDataSource(m_source);
    type->SetDataField(QStringLiteral("Type"));
    form->addRow(QStringLiteral("Тип:"), type);
    auto *name = new TDBEdit(m_info);
    name->setObjectName(QStringLiteral("edName"));
    name->SetDataSource(m_source);
    name->SetDataField(QStringLiteral("Name"));
    form->addRow(QStringLiteral("Наименование:"), name);
    // Unlike the name editor this box is not bound to a field: RecordChanged fills it and the
    // handler below writes the choice back. Item 0 carries 1 ("Да") and item 1 carries 0 ("Нет").
    m_numbering = new QComboBox(m_info);
    m_numbering->setObjectName(QStringLiteral("cbNumbering"));
    m_numbering->addItem(QStringLiteral("Да"), 1);
    m_numbering->addItem(QStringLiteral("Нет"), 0);
    // The signal `activated` comes from the user's choice and not from setCurrentIndex; m_updating
    // guards the same boundary a second time.
    connect(m_numbering, &QComboBox::activated, this, [this](int index) {
        RunShowingErrors([this, index] {
            if (m_updating || m_dm.Blanks->IsEmpty())
                return;
            // Edit is called from browse state only, so an edit already begun goes on. The value
            // is not posted here.
            if (m_dm.Blanks->State() == dsBrowse)
                m_dm.Blanks->Edit();
            m_dm.Blanks->FieldByName(QStringLiteral("copies"))
                ->SetAsInteger(m_numbering->itemData(index).toInt());
        });
    });
    form->addRow(QStringLiteral("Нумерация: "), m_numbering);
    // Enter in the panel's editors goes on to the next control
    for (QWidget *editor : std::initializer_list<QWidget *>{name, m_numbering})
        editor->installEventFilter(this);
    m_info->hide();
    layout->addWidget(m_info);

    m_stack = stack;
    // Hooked up last, because RecordChanged uses the stack, the grid, the notice and the numbering
    // box, which must exist by then. A null field means the record as a whole changed; changes of
    // a single field are passed over.
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            RecordChanged();
    };
    resize(640, 420);
}

TfmBlanks::~TfmBlanks()
{
    try {
        // An edit may still be open, from the panel or the copies button, and leaving the window
        // keeps it.
        if (m_dm.Blanks->Active() && m_dm.Blanks->State() != dsBrowse)
            m_dm.Blanks->Post();
    } catch (const std::exception &) {
        m_dm.Blanks->Cancel(); // a name refused on the way out: the row as it was
    }
    // Unhooked before the filter changes, so that the change does not run RecordChanged on a
    // window being destroyed.
    m_source->OnDataChange = {};
    m_dm.Blanks->SetFiltered(false);
    storeState();
}

// Makes the action, adds it to the menu and to m_actions, where Action finds it by `name`. The
// slot runs through RunShowingErrors, so slots may throw.
QAction *TfmBlanks::addAction(QMenu *menu, const char *name, const QString &caption, const QString &shortcut,
                              void (TfmBlanks::*slot)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(action, &QAction::triggered, this,
            [this, slot] { RunShowingErrors([this, slot] { (this->*slot)(); }); });
    menu->addAction(action);
    // Added to the window too, so the shortcut belongs to the window and not just to the menu. The
    // qualified name is needed because this class's own addAction hides the base one.
    QWidget::addAction(action);
    m_actions << action;
    return action;
}

// Takes Enter in the panel's editors as a step to the next control; returning true stops the key
// there, or the dialog could react to it as well.
bool TfmBlanks::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            m_info->isAncestorOf(static_cast<QWidget *>(watched))) {
            focusNextChild();
            return true;
        }
    }
    return TDForm::eventFilter(watched, event);
}

QAction *TfmBlanks::Action(const QString &name) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

bool TfmBlanks::GetHelpContext(QString &helpFile, int &command, int &data)
{
    helpFile.clear();
    command = 1; // a topic number of the host's help
    data = 1250;
    return true;
}

// An invalid colour stands for no table, no rows or a blank that is not chosen. The second test
// overwrites the first, so a blank chosen in both lists gets the plain-paper colour.
QColor TfmBlanks::RowColor() const
{
    TcdsTable *t = m_dm.Blanks;
    if (!t->Active() || t->IsEmpty())
        return {};
    const QString type = BlanksText(t, "Type");
    const QString name = BlanksText(t, "Name");
    QColor color;
    if (m_dm.Settings.IsSelectedForBlank(type, name))
        color = s_chosenForBlank;
    if (m_dm.Settings.IsSelectedForPlain(type, name))
        color = s_chosenForPlain;
    return color;
}

// Brings the window in line with the current record. It can be called at any time after
// construction, also with the table closed or empty, when it shows the notice and leaves adding,
// loading and leaving available.
void TfmBlanks::RecordChanged()
{
    TcdsTable *t = m_dm.Blanks;
    const bool rows = t->Active() && !t->IsEmpty();
    m_stack->setCurrentWidget(rows ? static_cast<QWidget *>(m_grid) : m_empty);
    for (const char *name : {"actDelete", "actSelect", "actCopy", "actEdit", "actClear", "actSave"})
        if (QAction *a = Action(QLatin1String(name)))
            a->setEnabled(rows);
    if (!rows)
        return;
    // Must follow the loop above, which has just enabled deletion for any row; here it is
    // withdrawn again for a row marked Nocopy.
    const bool protectedRow = BlanksFieldBool(t, "Nocopy");
    Action(QStringLiteral("actDelete"))->setEnabled(!protectedRow);
    // Read-only belongs to the column and not to a row, so it is set anew for each record that
    // becomes current.
    for (int i = 0; i < m_grid->ColumnCount(); ++i)
        if (TColumnEh *c = m_grid->Column(i); c->FieldName() == u"Name")
            c->SetReadOnly(protectedRow);
    // Set while the box is filled from the record and put back on leaving, so filling is not taken
    // for the user's choice.
    const QScopedValueRollback updating(m_updating, true);
    const TField *copies = t->FindField(QStringLiteral("copies"));
    m_numbering->setCurrentIndex(copies && !copies->IsNull() && copies->AsInteger() != 0 ? 0 : 1);
}

// The repaint is asked for separately because the row colours come from Settings, which can change
// without a change in the table.
void TfmBlanks::refresh()
{
    m_dm.Blanks->Refresh();
    m_grid->viewport()->update();
    RecordChanged();
}

// Relies on CopyBlank having made the copy current. The copy's Blank flag decides between the
// pre-printed and the plain-paper list.
void TfmBlanks::markCopy()
{
    TcdsTable *t = m_dm.Blanks;
    if (AskYesNo(s_markQuestion))
        m_dm.Settings.Select(BlanksText(t, "Type"), BlanksText(t, "Name"), BlanksFieldBool(t, "Blank"));
}

void TfmBlanks::AddClick()
{
    TcdsTable *t = m_dm.Blanks;
    QStringList samples;
    {
        // The block gathers the samples and ends before the dialog opens, so the window has its
        // order, filter and position back while the user chooses.
        m_dm.SaveFilter();
        const QString index = t->IndexFieldNames();
        const TBookmark back = t->GetBookmark();
        t->DisableControls();
        // The order counts: sorting and filter go back first, as the bookmark has to be found
        // among the rows the window shows, and the controls come on last so the grid does not show
        // the steps between. If the row cannot be found, the first one becomes current.
        const auto restore = qScopeGuard([&] {
            t->SetIndexFieldNames(index);
            m_dm.RestoreFilter();
            try {
                t->GotoBookmark(back);
            } catch (const std::exception &) {
                t->First();
            }
            t->EnableControls();
        });
        // Lists the samples in the order of FLDORD and Pos instead of by name.
        t->SetIndexFieldNames(QStringLiteral("Ex;FLDORD;Pos"));
        for (t->First(); !t->Eof(); t->Next())
            if (t->FieldByName(QStringLiteral("Ex"))->AsInteger() == 1)
                samples << QStringLiteral("%1=%2").arg(BlanksText(t, "Type"), BlanksText(t, "Name"));
    }
    QString type;
    QString name;
    if (!ChooseBlank(samples, type, name))
        return;
    // The chosen line is looked up as a sample, hence Ex 1. The question about marking follows
    // only a successful copy.
    if (m_dm.CopyBlank(type, name, 1))
        markCopy();
    refresh();
}

void TfmBlanks::CopyClick()
{
    TcdsTable *t = m_dm.Blanks;
    if (t->IsEmpty())
        return;
    // The record's own Ex is passed on, so the source is found by the full key of Ex, type and
    // name.
    if (m_dm.CopyBlank(BlanksText(t, "Type"), BlanksText(t, "Name"),
                       t->FieldByName(QStringLiteral("Ex"))->AsInteger()))
        markCopy();
    refresh();
}

void TfmBlanks::SelectClick()
{
    TcdsTable *t = m_dm.Blanks;
    if (t->IsEmpty())
        return;
    // Changes the choice in Settings and not the record; the Blank flag says which of the two
    // lists is meant.
    m_dm.Settings.Select(BlanksText(t, "Type"), BlanksText(t, "Name"), BlanksFieldBool(t, "Blank"));
    refresh();
}

void TfmBlanks::DeleteClick()
{
    TcdsTable *t = m_dm.Blanks;
    if (t->IsEmpty())
        return;
    // Two or more selected rows are deleted together after one question; with one or none
    // selected, the current record is the one that goes.
    const QList<int> selected = m_grid->SelectedRecNos();
    if (selected.size() > 1) {
        // Runs on refusal too. After a deletion the kept record numbers would point at other rows.
        const auto clear = qScopeGuard([this] { m_grid->ResetSelection(); });
        if (!AskYesNo(QStringLiteral("Вы уверены, что хотите удалить выбранные бланки?")))
            return;
        // record numbers move as rows go: the rows by their bookmarks
        QList<TBookmark> rows;
        for (int recNo : selected) {
            t->SetRecNo(recNo);
            rows << t->GetBookmark();
        }
        for (const TBookmark &row : std::as_const(rows)) {
            t->GotoBookmark(row);
            // Before the deletion, while the type and name can still be read from the record.
            m_dm.Settings.Unselect(BlanksText(t, "Type"), BlanksText(t, "Name"));
            try {
                t->Delete();
            } catch (const EAbort &) {
                break; // a protected blank ends the deletion without a word
            }
        }
    } else {
        if (!AskYesNo(QStringLiteral("Вы уверены, что хотите удалить бланк?")))
            return;
        m_dm.Settings.Unselect(BlanksText(t, "Type"), BlanksText(t, "Name"));
        try {
            t->Delete();
        } catch (const EAbort &) {
            // a protected blank stays, without a word
        }
    }
    refresh();
}

void TfmBlanks::EditClick()
{
    // Switches the panel on and off. Showing it starts an edit of the current record; hiding it
    // does not post, so the edit stays open until something else ends it.
    m_info->setVisible(!m_info->isVisible());
    if (m_info->isVisible() && !m_dm.Blanks->IsEmpty() && m_dm.Blanks->State() == dsBrowse)
        m_dm.Blanks->Edit();
}

// Gives the copies field ready for writing, or null when there is no record. Posting is left to
// the caller, and the two callers differ in it.
TField *TfmBlanks::copiesInEdit()
{
    TcdsTable *t = m_dm.Blanks;
    if (t->IsEmpty())
        return nullptr;
    if (t->State() == dsBrowse)
        t->Edit();
    return t->FieldByName(QStringLiteral("copies"));
}

void TfmBlanks::CopiesDoubleClick()
{
    if (TField *copies = copiesInEdit()) {
        // Turns 0 or null into 1 and 1 into 0, and posts at once.
        copies->SetAsInteger(1 - (copies->IsNull() ? 0 : copies->AsInteger()));
        m_dm.Blanks->Post();
        RecordChanged();
    }
}

void TfmBlanks::CopiesButtonClick()
{
    if (TField *copies = copiesInEdit()) {
        // Null or 0 becomes 1 and any other value 0. The record stays in edit, so the repaint
        // below is asked for by hand to show the new text.
        copies->SetAsInteger(copies->IsNull() || copies->AsInteger() == 0 ? 1 : 0);
        m_grid->viewport()->update();
    }
}

void TfmBlanks::ClearClick()
{
    TcdsTable *t = m_dm.Blanks;
    if (t->IsEmpty() || !AskYesNo(QStringLiteral("Вы уверены, что хотите обнулить настройки?")))
        return;
    // An edit already open is used as it is, and its other changes are posted together with the
    // cleared fields.
    if (t->State() == dsBrowse)
        t->Edit();
    for (const char *name : {"FileName1", "FileName2", "FileName3", "FileName4", "FileName1D", "FileName2D",
                             "FileName3D", "FileName4D"})
        if (TField *f = t->FindField(QLatin1String(name)))
            f->Clear();
    t->Post();
}

void TfmBlanks::ExitClick()
{
    // Closes with Rejected, so ShowBlanksWindow returns false after this way out.
    reject();
}

void TfmBlanks::SaveClick()
{
    QString fileName = QStringLiteral("Бланки.db3");
    if (!SelectFileDlg(fileName, s_dbFilter, QStringLiteral(".db3"), s_dbTitle, QString(), true))
        return;
    // The message appears only when the export was made; a false return passes without one, and
    // errors arrive as exceptions.
    if (SaveBlanksToFile(fileName))
        ShowInfoMsg(QStringLiteral("Выгрузка завершена"));
}

void TfmBlanks::LoadClick()
{
    QString fileName;
    if (!SelectFileDlg(fileName, s_dbFilter, QStringLiteral(".db3"), s_dbTitle, QString(), false))
        return;
    LoadBlanksFromFile(fileName);
    refresh();
}

// Writes the selected blanks, or the current one if none is selected, to a new database. Returns
// false if the database manager, the alias or the table cannot be had, and raises if an old file
// cannot be removed.
bool TfmBlanks::SaveBlanksToFile(const QString &fileName)
{
    // The old file goes first, so its rows do not mix with the exported ones.
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName))
        throw EZRNError(QStringLiteral("Не удалось удалить файл %1").arg(fileName));
    const ComPtr<IDBManager2> manager = HostService<IDBManager2>();
    if (!manager)
        return false;
    const std::unique_ptr<TExchangeAlias> alias = CreateExchangeAlias(fileName, true);
    if (!alias)
        return false;
    // the table is made in the new database with the structure of Blanks
    const std::unique_ptr<TcdsTable> copy = m_dm.Blanks->CloneToAlias(alias.get(), true);
    if (!copy)
        return false;
    copy->Open();
    // Declared after the table and the alias, so the table is closed before either is destroyed,
    // also when the copying fails.
    const auto close = qScopeGuard([&] { copy->Close(); });
    CopyBlanks(m_dm.Blanks, copy.get(), m_grid->SelectedRecNos(), false);
    return true;
}

// Adds the blanks of an exchange file to the store. Raises when the file is missing or is not a
// database with the blanks table; a name already present is warned of in CopyBlanks and does not
// stop the rest.
void TfmBlanks::LoadBlanksFromFile(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        throw EZRNError(QStringLiteral("Файл %1 не найден.").arg(fileName));
    {
        // a file that is no SQLite database would be made into one by opening it
        QFile file(fileName);
        // A SQLite 3 file starts with these 15 characters and a zero byte, 16 in all. An empty or
        // shorter file fails the comparison too. The block closes the file before the database
        // layer opens it.
        if (!file.open(QIODevice::ReadOnly) || !file.read(16).startsWith("SQLite format 3"))
            throw EZRNError(QStringLiteral("Файл %1 не является базой бланков.").arg(fileName));
    }
    if (!HostService<IDBManager2>())
        return;
    const std::unique_ptr<TExchangeAlias> alias = CreateExchangeAlias(fileName, true);
    if (!alias)
        return;
    // With false here, where the export passes true, no table is asked to be made in the user's
    // file; null is reported as a wrong file.
    const std::unique_ptr<TcdsTable> source = m_dm.Blanks->CloneToAlias(alias.get(), false);
    if (!source)
        throw EZRNError(QStringLiteral("Файл %1 не является базой бланков.").arg(fileName));
    // Raised again with the file's name in front, keeping the original message behind it.
    try {
        source->Open();
    } catch (const EZRNError &e) {
        throw EZRNError(QStringLiteral("Файл %1 не является базой бланков: %2").arg(fileName, e.message()));
    }
    const auto close = qScopeGuard([&] { source->Close(); });
    // The empty selection has no effect here, because `all` is true.
    CopyBlanks(source.get(), m_dm.Blanks, {}, true);
}

// ---- the store's window ----

bool TdmReports::ShowBlanksWindow()
{
    if (Suspended)
        throw EZRNError(QStringLiteral("Не удалось загрузить настройки бланков"));
    // Carries out an opening that was put off; if none was pending and the table is still closed,
    // OpenBlanks below does it.
    EnsureBlanksOpen();
    TfmBlanks window(*this, QApplication::activeWindow());
    // Declared after the window, so the filter is lifted before the window's destructor runs, and
    // also when something below raises.
    const auto after = qScopeGuard([this] { Blanks->SetFiltered(false); });
    if (!Blanks->Active())
        OpenBlanks();
    // Sorting and filter are set on the shared table itself, so they hold for its other users too
    // while the window is up.
    Blanks->SetIndexFieldNames(QStringLiteral("Ex;Type;Name"));
    Blanks->SetFilter(s_blanksEx);
    Blanks->SetFiltered(true);
    Blanks->First();
    window.Grid()->ResetSelection();
    // Called directly so that the actions and the notice are right before the window appears, also
    // when the filter leaves no rows.
    window.RecordChanged();
    return window.exec() == QDialog::Accepted;
}

} // namespace zrnreports
