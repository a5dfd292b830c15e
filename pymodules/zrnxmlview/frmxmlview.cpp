// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlview/frmxmlview.h"

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"

// The QScintilla headers use the bare words signals and slots. These macros supply them only while
// those headers are read and are removed right after, so the words mean nothing special in the
// code below.
#define slots Q_SLOTS
#define signals Q_SIGNALS
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace zrnxmlview {

namespace {

// The window title without a file. LoadFile and saveFileAs append two spaces and the file name to
// it, and closeFile puts it back alone.
const QString xmlviewCaption = QStringLiteral("Просмотр файла");

// Cuts the prefix off by hand: "a:DocBody" gives "DocBody", and a name without a colon comes back
// whole. LoadFile parses without namespace processing, so QDomNode::localName() would be empty
// here.
QString xmlviewLocalName(const QDomNode &node)
{
    const QString name = node.nodeName();
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.mid(colon + 1);
}

// The node's XML as the text view shows it.
QString xmlviewNodeText(const QDomNode &node)
{
    // An attribute is written by hand as name="value". The value appears as the document holds it
    // in memory, so an ampersand shows as a plain character and not as an entity.
    if (node.isAttr())
        return QStringLiteral("%1=\"%2\"").arg(node.nodeName(), node.toAttr().value());
    QString text;
    QTextStream stream(&text);
    // The indent of 2 is the one writeTo uses, so the text looks as it will in the file. The trim
    // drops the line break that save leaves at the end.
    node.save(stream, 2);
    return text.trimmed();
}

} // namespace

// Adds a question mark unless the text already ends with one or with a full stop, so callers can
// pass a bare sentence. Only the Yes button gives true; any other way out of the dialog counts as
// a refusal.
bool XmlViewAsk(const QString &text)
{
    QString question = text;
    if (!question.endsWith(u'?') && !question.endsWith(u'.'))
        question += u'?';
    return TaskMessageDlg(question, mtConfirmation, tdbYes | tdbNo) == idYes;
}

// ---- the in-place editor ----

QWidget *TVTCustomEditor::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    // The length of the present value picks the editor: up to 20 characters get a single line, 21
    // or more get the memo. The choice is made once, when editing starts, and does not change as
    // the user types.
    if (value.size() <= 20) {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("ValueEdit"));
        return edit;
    }
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(QStringLiteral("ValueMemo"));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFixedHeight(80);
    // The delegate watches the memo's keys so that eventFilter can turn Return into a commit. The
    // cast is needed because createEditor is const while installEventFilter takes a non-const
    // object.
    memo->installEventFilter(const_cast<TVTCustomEditor *>(this));
    return memo;
}

void TVTCustomEditor::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = index.data(Qt::EditRole).toString();
    // The widget's class tells which of the two editors createEditor made. A new kind of editor
    // needs a branch here and in setModelData, otherwise it opens empty and its text is never
    // stored.
    if (auto *memo = qobject_cast<QPlainTextEdit *>(editor))
        memo->setPlainText(value);
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(value);
}

void TVTCustomEditor::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Writes with the same role that setEditorData reads, so the text goes back to the place it
    // came from.
    if (auto *memo = qobject_cast<QPlainTextEdit *>(editor))
        model->setData(index, memo->toPlainText(), Qt::EditRole);
    else if (auto *edit = qobject_cast<QLineEdit *>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
}

QSize TVTCustomEditor::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // the text wraps within its column: the row is as high as the wrapped text
    int width = opt.rect.width();
    // The delegate's parent is the tree view, and the real column width is taken from its header,
    // because the rectangle in the option need not have that width when only a size is asked for.
    if (const auto *view = qobject_cast<const QTreeView *>(parent())) {
        width = view->header()->sectionSize(index.column());
        // Column 0 loses one indentation step for each level. With a column of 490 and an
        // indentation of 20, a top row has 470 pixels for text and its child has 450; without
        // this, deep rows would be measured too wide and come out too low.
        if (index.column() == 0) {
            int depth = 1;
            for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
                ++depth;
            width -= view->indentation() * depth;
        }
    }
    // The height of 100000 is only room to wrap into. The 8 pixels taken off the width, and added
    // to the height below, are a margin around the text, and the floor of 20 keeps the rectangle
    // usable in a very narrow column.
    const QRect text = opt.fontMetrics.boundingRect(QRect(0, 0, std::max(20, width - 8), 100000),
                                                    int(Qt::TextWordWrap), opt.text);
    return QSize(std::max(width, 20), std::max(18, text.height() + 8));
}

bool TVTCustomEditor::eventFilter(QObject *object, QEvent *event)
{
    auto *memo = qobject_cast<QPlainTextEdit *>(object);
    if (memo && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return without Shift finishes the edit in the memo. Shift+Return is not taken here, so a
        // line break can still be typed, and the single-line editor is left to the base class
        // altogether.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            // The commit must come before the close: setModelData reads the text out of the memo,
            // which the view lets go once the editor is closed.
            Q_EMIT commitData(memo);
            Q_EMIT closeEditor(memo, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---- the tree view ----

void TXmlViewTreeView::keyboardSearch(const QString &search)
{
    // Replaces the view's built-in search by typed letters. The keys go to the OnSearch callback,
    // which makeLayout binds to incrementalSearch; without a callback they have no effect.
    if (OnSearch)
        OnSearch(search);
}

void TXmlViewTreeView::keyPressEvent(QKeyEvent *event)
{
    // Return opens the current row instead of starting an edit. Children hang on column 0 in the
    // model, hence the step to that column when the focus is on a value. While an editor is open
    // the key takes the normal path.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState &&
        currentIndex().isValid()) {
        expand(currentIndex().siblingAtColumn(0));
        return;
    }
    QTreeView::keyPressEvent(event);
}

// ---- the window ----

TfmXMLView::TfmXMLView(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fmXMLView"));
    setWindowTitle(xmlviewCaption);
    resize(870, 632);
    setMinimumSize(878, 600);
    setMaximumSize(2500, 2500);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // The order matters: makeLayout gives this model to the view and puts the actions from
    // makeActions into the menus and the tool bar, and closeFile then touches the model, the
    // actions and the widgets to bring the window to its empty state.
    m_tree = new TXmlViewTree(this);
    makeActions();
    makeLayout();
    closeFile();
}

TfmXMLView::~TfmXMLView() = default;

// Runs a handler and turns a std::exception into a message, since an exception must not travel
// through Qt's event loop. The work stops at the throw and its remaining steps do not run: a
// failed write inside closeFile, for example, leaves the document loaded.
void TfmXMLView::guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        ShowErrorMsg(QStringLiteral("Exception \"%1\"!").arg(QString::fromUtf8(e.what())));
    }
}

void TfmXMLView::makeActions()
{
    // Builds an action whose handler is a member function run through guarded. Adding the action
    // to the window itself makes its shortcut work while the window is active, whether or not a
    // menu showing it is open.
    const auto make = [this](const QString &caption, const QKeySequence &keys, auto handler) {
        auto *a = new QAction(caption, this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        addAction(a);
        return a;
    };
    FileOpen1 =
        make(QStringLiteral("Открыть файл"), QKeySequence(QStringLiteral("Ctrl+O")), &TfmXMLView::openFile);
    actSave =
        make(QStringLiteral("Сохранить"), QKeySequence(QStringLiteral("Ctrl+S")), &TfmXMLView::saveFile);
    FileSaveAs1 = make(QStringLiteral("Сохранить как..."), QKeySequence(QStringLiteral("Ctrl+T")),
                       &TfmXMLView::saveFileAs);
    actClose =
        make(QStringLiteral("Закрыть файл"), QKeySequence(QStringLiteral("Ctrl+Z")), &TfmXMLView::closeFile);
    actExit = new QAction(QStringLiteral("Завершить"), this);
    actExit->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape reaches the window as the dialog's own key (an editor's Escape cancels the edit first)
    actExit->setShortcutContext(Qt::WidgetShortcut);
    connect(actExit, &QAction::triggered, this, &TfmXMLView::reject);
    actEditVT = new QAction(QStringLiteral("Редактировать"), this);
    actEditVT->setShortcut(QKeySequence(Qt::Key_F4));
    addAction(actEditVT);
    // Opens the editor on column 1, the value, and only for a node without child elements. VSTree
    // does not exist yet when this is connected; it is looked up when the action fires.
    connect(actEditVT, &QAction::triggered, this, [this] {
        TXmlViewNode *node = FocusedNode();
        if (node && !node->HasChildElements())
            VSTree->edit(m_tree->IndexOf(node, 1));
    });
    actDelete = make(QStringLiteral("Удалить узел"), QKeySequence(), &TfmXMLView::deleteNode);
    actCollExp = new QAction(QStringLiteral("Свернуть/Развернуть всё"), this);
    actCollExp->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    addAction(actCollExp);
    connect(actCollExp, &QAction::triggered, this, [this] {
        // The flag records what this action did last, not the state of the tree. After the user
        // has opened rows by hand, the action still does the opposite of its own previous run.
        m_expanded = !m_expanded;
        if (m_expanded)
            VSTree->expandAll();
        else
            VSTree->collapseAll();
        FocusNode(m_tree->Root()->children.empty() ? nullptr : m_tree->Root()->children.front().get());
    });
    actSwap = new QAction(QStringLiteral("Язык"), this);
    actSwap->setCheckable(true);
    // Checked before toggled is connected, so this line makes no call to SetLanguage while the
    // window is being built.
    actSwap->setChecked(true);
    actSwap->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    addAction(actSwap);
    connect(actSwap, &QAction::toggled, this,
            [this](bool on) { keepingView([&] { m_tree->SetLanguage(on); }); });
    actHideAnnot = new QAction(QStringLiteral("Показать/скрыть аннотации"), this);
    actHideAnnot->setCheckable(true);
    actHideAnnot->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));
    addAction(actHideAnnot);
    connect(actHideAnnot, &QAction::toggled, this, [this](bool on) {
        QHeaderView *header = VSTree->header();
        if (on) {
            // The column is shown before it is sized, because a hidden section reports a width of
            // 0. It takes half of column 0 within 100 to 500: from 490 it gets 245 and column 0
            // keeps 245.
            VSTree->setColumnHidden(2, false);
            const int width = header->sectionSize(0) / 2;
            header->resizeSection(2, std::clamp(width, 100, 500));
            header->resizeSection(0, header->sectionSize(0) - header->sectionSize(2));
        } else {
            // The width goes back to column 0 while the annotation column is still visible; once
            // it is hidden its size reads as 0 and nothing would be returned.
            header->resizeSection(0, header->sectionSize(0) + header->sectionSize(2));
            VSTree->setColumnHidden(2, true);
        }
        fitColumns();
    });
    actHideAttr = new QAction(QStringLiteral("Показать/Скрыть атрибуты"), this);
    actHideAttr->setCheckable(true);
    actHideAttr->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    addAction(actHideAttr);
    connect(actHideAttr, &QAction::toggled, this, [this](bool on) {
        keepingView([&] { m_tree->SetShowAttributes(on); });
        // a hidden attribute gives the focus to its element
        TXmlViewNode *focused = m_tree->NodeOf(VSTree->currentIndex());
        // Covers the case in which keepingView found no row to return to: the first row takes the
        // focus, so the text and property pages have something to show.
        if (!focused && !m_tree->Root()->children.empty())
            FocusNode(m_tree->Root()->children.front().get());
    });
    actRefresh =
        make(QStringLiteral("Обновить дерево"), QKeySequence(QStringLiteral("Ctrl+R")), &TfmXMLView::refresh);
    actSearchNext = make(QString(), QKeySequence(Qt::Key_F3), &TfmXMLView::searchNext);
    actSearchNext->setToolTip(QStringLiteral("Поиск вперед"));
    actSearchPrev = make(QString(), QKeySequence(QStringLiteral("Shift+F3")), &TfmXMLView::searchPrev);
    actSearchPrev->setToolTip(QStringLiteral("Поиск назад"));
    actSearchNext->setText(QStringLiteral("Поиск вперед"));
    actSearchPrev->setText(QStringLiteral("Поиск назад"));
    InsertMenu = new QMenu(QStringLiteral("Вставить узел..."), this);
    // The entries depend on the focused node, so the menu is filled each time it is about to open
    // and not when the focus moves.
    connect(InsertMenu, &QMenu::aboutToShow, this, [this] { rebuildInsertMenu(InsertMenu); });
}

void TfmXMLView::makeLayout()
{
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    auto *bar = new QMenuBar(this);
    QMenu *file = bar->addMenu(QStringLiteral("Файл"));
    file->addActions({FileOpen1, actSave, FileSaveAs1, actClose});
    file->addSeparator();
    file->addAction(actExit);
    QMenu *edit = bar->addMenu(QStringLiteral("Редактирование"));
    edit->addAction(actEditVT);
    edit->addMenu(InsertMenu);
    edit->addAction(actDelete);
    edit->addSeparator();
    edit->addActions({actSearchNext, actSearchPrev});
    QMenu *view = bar->addMenu(QStringLiteral("Вид"));
    view->addActions({actCollExp, actSwap, actHideAnnot, actHideAttr, actRefresh});
    bar->addMenu(QStringLiteral("Помощь"))->menuAction()->setVisible(false);
    top->setMenuBar(bar);

    auto *tools = new QToolBar(this);
    tools->addActions({FileOpen1, actSave, actClose});
    tools->addSeparator();
    tools->addActions({actEditVT, actDelete});
    auto *insertButton = new QToolButton(tools);
    insertButton->setText(QStringLiteral("Вставить узел..."));
    pmBar = new QMenu(insertButton);
    connect(pmBar, &QMenu::aboutToShow, this, [this] { rebuildInsertMenu(pmBar); });
    insertButton->setMenu(pmBar);
    insertButton->setPopupMode(QToolButton::InstantPopup);
    tools->addWidget(insertButton);
    tools->addSeparator();
    tools->addActions({actCollExp, actSwap, actHideAnnot, actHideAttr, actRefresh});
    PSearch = new QWidget(tools);
    PSearch->setObjectName(QStringLiteral("PSearch"));
    auto *searchRow = new QHBoxLayout(PSearch);
    searchRow->setContentsMargins(4, 0, 0, 0);
    bSearchPrev = new QToolButton(PSearch);
    bSearchPrev->setDefaultAction(actSearchPrev);
    eSrch = new QComboBox(PSearch);
    eSrch->setObjectName(QStringLiteral("eSrch"));
    eSrch->setEditable(true);
    eSrch->setToolTip(QStringLiteral("Что искать"));
    eSrch->setMinimumWidth(180);
    // Return in the box must not add entries by itself. searchNext adds a text only after it has
    // been found, and only once.
    eSrch->setInsertPolicy(QComboBox::NoInsert);
    connect(eSrch, &QComboBox::editTextChanged, this, [this] { updateSearchActions(); });
    connect(eSrch->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { guarded([this] { searchNext(); }); });
    bSearchNext = new QToolButton(PSearch);
    bSearchNext->setDefaultAction(actSearchNext);
    searchRow->addWidget(bSearchPrev);
    searchRow->addWidget(eSrch);
    searchRow->addWidget(bSearchNext);
    tools->addWidget(PSearch);
    ESearch = new QLineEdit(tools);
    ESearch->setObjectName(QStringLiteral("ESearch"));
    ESearch->setToolTip(QStringLiteral("Строка для поиска узла"));
    ESearch->setReadOnly(true);
    ESearch->setMaximumWidth(160);
    // A widget on a tool bar is shown and hidden through the action that addWidget returns, so the
    // visibility is set on that action and not on the line edit.
    tools->addWidget(ESearch)->setVisible(false);
    top->addWidget(tools);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(2);
    BtnGrp = new QWidget(this);
    BtnGrp->setObjectName(QStringLiteral("BtnGrp"));
    BtnGrp->setFixedWidth(160);
    m_buttonLayout = new QVBoxLayout(BtnGrp);
    m_buttonLayout->setContentsMargins(2, 2, 2, 2);
    m_buttonLayout->setSpacing(2);
    // The stretch stays last in the layout. drawButtons inserts its buttons at positions 0, 1, 2
    // and so on, which keeps them above it and packed at the top.
    m_buttonLayout->addStretch(1);
    middle->addWidget(BtnGrp);

    m_splitter = new QSplitter(Qt::Vertical, this);
    VSTree = new TXmlViewTreeView(m_splitter);
    VSTree->setObjectName(QStringLiteral("VSTree"));
    VSTree->setModel(m_tree);
    // The tree view has to be the delegate's parent, not just its owner: sizeHint casts parent()
    // to a tree view to find the column widths and the indentation.
    VSTree->setItemDelegate(new TVTCustomEditor(VSTree));
    VSTree->setWordWrap(true);
    VSTree->setTextElideMode(Qt::ElideNone);
    // Rows wrap to different heights. With uniform heights the view would measure one row and use
    // that height for the rest, cutting longer texts.
    VSTree->setUniformRowHeights(false);
    VSTree->setAllColumnsShowFocus(true);
    VSTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    VSTree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    VSTree->setContextMenuPolicy(Qt::CustomContextMenu);
    VSTree->OnSearch = [this](const QString &typed) { incrementalSearch(typed); };
    QHeaderView *header = VSTree->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->resizeSection(0, 490);
    header->resizeSection(1, 200);
    header->resizeSection(2, 130);
    // Column 3 is a narrow fixed strip whose header closes the file when clicked. fitColumns
    // reserves 22 pixels for it, its own 20 and 2 to spare, so the two numbers must change
    // together.
    header->resizeSection(3, 20);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    VSTree->setColumnHidden(2, true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == 3 && m_loaded)
            guarded([this] { closeFile(); });
    });
    // Row heights come from the wrapped text and so from the column widths. A resized column needs
    // a new layout, or the rows would keep the heights of the old width.
    connect(header, &QHeaderView::sectionResized, VSTree, [this] { VSTree->doItemsLayout(); });
    // Connected after setModel, because the view gets a new selection model with each model and a
    // connection to an earlier one would stay silent.
    connect(VSTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { guarded([&] { selectNode(m_tree->NodeOf(current)); }); });
    // A changed value makes saving possible. The text and property pages are refreshed only when
    // the changed node is the focused one, as they show no other.
    connect(m_tree, &TXmlViewTree::ValueChanged, this, [this](TXmlViewNode *node) {
        actSave->setEnabled(true);
        if (node == FocusedNode())
            selectNode(node);
    });
    pmTree = new QMenu(this);
    pmTree->addAction(actEditVT);
    pmTree->addMenu(new QMenu(QStringLiteral("Вставить узел..."), pmTree));
    connect(pmTree->actions().last()->menu(), &QMenu::aboutToShow, this,
            [this] { rebuildInsertMenu(pmTree->actions().last()->menu()); });
    pmTree->addActions({actDelete, actCollExp, actHideAnnot, actHideAttr, actRefresh, actSave, FileSaveAs1,
                        actClose, actExit});
    // The position arrives in the coordinates of the viewport, not of the whole view. Mapping it
    // from the view would shift the menu by the height of the header.
    connect(VSTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmTree->popup(VSTree->viewport()->mapToGlobal(at)); });

    PageCtrl = new QTabWidget(m_splitter);
    PageCtrl->setObjectName(QStringLiteral("PageCtrl"));
    PageCtrl->setMinimumHeight(122);
    PageCtrl->setMaximumHeight(828);
    SynEdit = new QsciScintilla;
    SynEdit->setObjectName(QStringLiteral("SynEdit"));
    // The editor does not take ownership of a lexer given to setLexer, so the lexer gets the
    // editor as its parent and is destroyed with it.
    auto *lexer = new QsciLexerXML(SynEdit);
    lexer->setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
    SynEdit->setLexer(lexer);
    SynEdit->setReadOnly(true);
    SynEdit->setMinimumHeight(94);
    SynEdit->setMaximumHeight(800);
    PageCtrl->addTab(SynEdit, QStringLiteral("XML text"));
    VLEdit = new QTableWidget(4, 2);
    VLEdit->setObjectName(QStringLiteral("VLEdit"));
    VLEdit->setHorizontalHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    VLEdit->verticalHeader()->setVisible(false);
    VLEdit->horizontalHeader()->resizeSection(0, 100);
    VLEdit->horizontalHeader()->setStretchLastSection(true);
    VLEdit->setMaximumHeight(94 * 2);
    // Only the part before the equals sign is used, as the label in column 0. The order of the
    // four rows is fixed: fillProperties writes description, value, name and path into them by
    // number.
    const QStringList names =
        QStringLiteral("Аннотация=%s\r\nЗначение=%s\r\nИмя=%s\r\nПуть=%s").split(QStringLiteral("\r\n"));
    for (int row = 0; row < 4; ++row) {
        auto *name = new QTableWidgetItem(names.at(row).section(u'=', 0, 0));
        name->setFlags(Qt::ItemIsEnabled);
        VLEdit->setItem(row, 0, name);
        auto *value = new QTableWidgetItem;
        // Only row 3, the path, can be selected from the start. The flags of row 1 are set again
        // for each node in fillProperties.
        value->setFlags(Qt::ItemIsEnabled | (row == 3 ? Qt::ItemIsSelectable : Qt::NoItemFlags));
        VLEdit->setItem(row, 1, value);
    }
    connect(VLEdit, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Reacts only to an edit of the value cell. The flag is up while fillProperties writes the
        // cells, so a refill, including one that follows a change made here, does not come back as
        // another edit.
        if (m_fillingProperties || item->row() != 1 || item->column() != 1)
            return;
        guarded([&] { m_tree->SetValue(FocusedNode(), item->text()); });
    });
    PageCtrl->addTab(VLEdit, QStringLiteral("Свойства узла"));
    // The property page is chosen before the handler below is connected, so that handler does not
    // run for it. This is why the height of 122 and the hidden splitter handle are set by hand
    // further down.
    PageCtrl->setCurrentIndex(1);
    // the property page keeps the page control low; the text page may be dragged taller
    connect(PageCtrl, &QTabWidget::currentChanged, this, [this](int page) {
        // handle(1) is the bar above the second widget, the page control. It can be dragged only
        // on the text page; on the property page the control is held at 122 pixels and the tree
        // gets the rest of the height.
        m_splitter->handle(1)->setVisible(page == 0);
        PageCtrl->setMaximumHeight(page == 0 ? 828 : 122);
        if (page != 0)
            m_splitter->setSizes({std::max(0, m_splitter->height() - 122), 122});
    });
    PageCtrl->setMaximumHeight(122);
    // The order is relied on elsewhere: the tree is index 0 and the page control index 1, which is
    // what handle(1), the stretch factor and the two numbers given to setSizes refer to.
    m_splitter->addWidget(VSTree);
    m_splitter->addWidget(PageCtrl);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_splitter->handle(1)->setVisible(false);
    middle->addWidget(m_splitter, 1);
    top->addLayout(middle, 1);

    // Each typed key restarts this single-shot timer in incrementalSearch. Two seconds after the
    // last key the collected letters are dropped and the next key begins a new word.
    TmrSearch = new QTimer(this);
    TmrSearch->setSingleShot(true);
    TmrSearch->setInterval(2000);
    connect(TmrSearch, &QTimer::timeout, this, [this] {
        m_typed.clear();
        ESearch->clear();
    });
}

void TfmXMLView::setFileActions(bool on)
{
    // actSave is left out on purpose of its meaning: its enabled state marks unsaved changes, and
    // the callers set it themselves. Opening a file and leaving the window stay possible without a
    // document. m_loaded must be set before this call, because updateSearchActions reads it.
    for (QAction *a : {FileSaveAs1, actClose, actEditVT, actDelete, actCollExp, actSwap, actHideAnnot,
                       actHideAttr, actRefresh})
        a->setEnabled(on);
    InsertMenu->setEnabled(on);
    pmBar->setEnabled(on);
    PSearch->setEnabled(on);
    ESearch->setEnabled(on);
    VLEdit->setEnabled(on);
    updateSearchActions();
}

void TfmXMLView::updateSearchActions()
{
    const bool text = m_loaded && !eSrch->currentText().isEmpty();
    actSearchNext->setEnabled(text);
    // The last entry of m_found is the hit now in focus, so going back needs at least two.
    actSearchPrev->setEnabled(text && m_found.size() > 1);
}

bool TfmXMLView::LoadFile(const QString &fileName)
{
    m_fileName = fileName;
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EZRNError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        const QByteArray bytes = file.readAll();
        QDomDocument document;
        QString error;
        int line = 0;
        int column = 0;
        // Parsing goes into a local document, so m_document is replaced only after the whole text
        // has been read. A parse error carries its line and column into the message shown by the
        // handler below.
        if (!document.setContent(bytes, &error, &line, &column))
            throw EZRNError(QStringLiteral("%1 (строка %2, позиция %3)").arg(error).arg(line).arg(column));
        // Latin-1 turns each byte into one character, so the declaration can be read before its
        // encoding is known. An opening with encoding="windows-1251" gives "WINDOWS-1251"; without
        // a declared encoding the name is "UTF-8". Only the first 200 bytes are searched.
        const QRegularExpressionMatch declared =
            QRegularExpression(QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"))
                .match(QString::fromLatin1(bytes.left(200)));
        m_document = document;
        m_encoding = declared.hasMatch() ? declared.captured(1).toUpper() : QStringLiteral("UTF-8");
        setWindowTitle(xmlviewCaption + QStringLiteral("  ") + fileName);
        // The hits belong to the document shown before, so they go before the tree is built anew.
        m_found.clear();
        m_tree->Build(m_document);
        drawButtons();
        m_loaded = true;
        setFileActions(true);
        // A file just read has no changes. This also keeps a following closeFile from asking to
        // save.
        actSave->setEnabled(false);
        if (!m_tree->Root()->children.empty())
            FocusNode(m_tree->Root()->children.front().get());
        return true;
    } catch (const std::exception &e) {
        m_loaded = false;
        TaskMessageDlg(QString::fromUtf8(e.what()), mtInformation, tdbOk);
        return false;
    }
}

void TfmXMLView::openFile()
{
    // The loaded file is closed, with its question about saving, before the dialog opens.
    // Cancelling the dialog therefore leaves the window empty.
    if (m_loaded)
        closeFile();
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Open;
    request.title = QStringLiteral("Открыть файл");
    request.filter = QStringLiteral("Файлы XML|*.xml");
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.parent = this;
    if (!RunFileDialog(request) || request.selected.isEmpty() || request.selected.first().isEmpty())
        return;
    const QString name = request.selected.first();
    if (!QFile::exists(name)) {
        TaskMessageDlg(QStringLiteral("Error: file ") + name + QStringLiteral(" not exist!"), mtWarning,
                       tdbOk);
        return;
    }
    // Only the width is restored, to the value closeFile noted; the height stays as it is. A width
    // of 0 means that none has been noted.
    if (LoadFile(name) && m_width > 0)
        resize(m_width, height());
}

// Either returns true or throws, never false. The callers count on this: the lines after the call,
// which mark the document as saved, are reached only when the write went through.
bool TfmXMLView::writeTo(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EZRNError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    const QByteArray bytes = m_document.toByteArray(2);
    // Checks both the number of bytes taken and the flush, because QFile buffers its output and an
    // error such as a full disk may show only when the buffer is written out.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EZRNError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    return true;
}

void TfmXMLView::saveFile()
{
    if (!m_loaded)
        return;
    // A refusal returns with actSave still enabled, so the changes go on counting as unsaved.
    if (!XmlViewAsk(QStringLiteral("Сохранить изменения в файл ") + m_fileName))
        return;
    writeTo(m_fileName);
    actSave->setEnabled(false);
}

void TfmXMLView::saveFileAs()
{
    if (!m_loaded)
        return;
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.title = QStringLiteral("Сохранить как...");
    request.filter = QStringLiteral("Файлы XML|*.xml");
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.defaultExtension = QStringLiteral("xml");
    request.fileName = m_fileName;
    request.parent = this;
    if (!RunFileDialog(request) || request.selected.isEmpty() || request.selected.first().isEmpty())
        return;
    // The write comes before the new name is taken over. If it throws, the window keeps the old
    // file name and title, and the changes still count as unsaved.
    writeTo(request.selected.first());
    m_fileName = request.selected.first();
    setWindowTitle(xmlviewCaption + QStringLiteral("  ") + m_fileName);
    actSave->setEnabled(false);
}

void TfmXMLView::closeFile()
{
    // The enabled state of actSave is the sign of unsaved changes. Answering No drops them and the
    // closing goes on; a write that throws ends the closing here, with the document still in
    // place.
    if (actSave->isEnabled())
        saveFile();
    m_found.clear();
    m_tree->Clear();
    m_document = QDomDocument();
    m_loaded = false;
    m_fileName.clear();
    SynEdit->clear();
    // Runs after the tree has been cleared, because the buttons hold pointers to its nodes.
    drawButtons();
    fillProperties(nullptr);
    eSrch->setEditText(QString());
    actSave->setEnabled(false);
    setFileActions(false);
    setWindowTitle(xmlviewCaption);
    // Noted for openFile, which gives the window this width again after the next successful load.
    m_width = width();
}

void TfmXMLView::reject()
{
    // Escape and the exit action arrive here. The closing is guarded separately, so its error is
    // shown as a message and the base class is still called.
    guarded([this] { closeFile(); });
    QDialog::reject();
}

void TfmXMLView::closeEvent(QCloseEvent *event)
{
    // QDialog::closeEvent calls reject() for a visible dialog, so closeFile runs twice. After a
    // completed first run actSave is disabled, and the user is not asked a second time.
    guarded([this] { closeFile(); });
    QDialog::closeEvent(event);
}

void TfmXMLView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // the tree takes the height the page control leaves
    m_splitter->setSizes(
        {std::max(0, m_splitter->height() - PageCtrl->maximumHeight()), PageCtrl->maximumHeight()});
    fitColumns();
}

void TfmXMLView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitColumns();
}

void TfmXMLView::fitColumns()
{
    // A resize that arrives before the tree view exists has nothing to fit.
    if (!VSTree)
        return;
    QHeaderView *header = VSTree->header();
    // Column 0 takes what the others leave. A viewport of 700 with a value column of 200 gives
    // 478; with a visible annotation column of 245 it would be 233, which the lower bound raises
    // to 250.
    int width = VSTree->viewport()->width() - header->sectionSize(1) - 22;
    if (!VSTree->isColumnHidden(2))
        width -= header->sectionSize(2);
    header->resizeSection(0, std::clamp(width, 250, 1000));
}

void TfmXMLView::keepingView(const std::function<void()> &change)
{
    // Remembers the nodes by pointer, so the change passed in must keep the node objects alive, as
    // switching the language or the attributes is expected to. A change that builds the tree again
    // belongs in rebuild, which remembers document nodes instead.
    QList<TXmlViewNode *> expanded;
    for (TXmlViewNode *n : m_tree->AllNodes())
        if (VSTree->isExpanded(m_tree->IndexOf(n)))
            expanded.append(n);
    TXmlViewNode *focused = FocusedNode();
    change();
    for (TXmlViewNode *n : std::as_const(expanded))
        VSTree->expand(m_tree->IndexOf(n));
    // A node that no longer has a row, such as an attribute just hidden, hands the focus to its
    // nearest ancestor that has one. Reaching the root means that there is no row, and the focus
    // is cleared.
    while (focused && focused->parent && !m_tree->IndexOf(focused).isValid())
        focused = focused->parent;
    FocusNode(focused == m_tree->Root() ? nullptr : focused);
}

void TfmXMLView::rebuild(const QDomNode &focus)
{
    // the expanded elements stay expanded
    QList<QDomNode> expanded;
    for (TXmlViewNode *n : m_tree->AllNodes())
        if (VSTree->isExpanded(m_tree->IndexOf(n)))
            expanded.append(n->node);
    // From here on the tree nodes are new. What must survive the call, the expanded elements and
    // the focus, is held as document nodes and looked up again with FindByXml; an element that was
    // removed is not found and is skipped.
    m_found.clear();
    m_tree->Build(m_document);
    for (const QDomNode &x : std::as_const(expanded))
        if (TXmlViewNode *n = m_tree->FindByXml(x))
            VSTree->expand(m_tree->IndexOf(n));
    // The buttons capture tree nodes, so they have to be made again after the build and before the
    // focus is set, which paints them.
    drawButtons();
    TXmlViewNode *target = focus.isNull() ? nullptr : m_tree->FindByXml(focus);
    // With no focus requested, or with one that is no longer in the tree, the first row is taken.
    // An empty tree leaves a null target, which FocusNode accepts.
    if (!target && !m_tree->Root()->children.empty())
        target = m_tree->Root()->children.front().get();
    FocusNode(target);
}

void TfmXMLView::refresh()
{
    if (!m_loaded)
        return;
    // rebuilt from the document in memory, nothing written to a file
    const QStringList path = TXmlViewTree::PathOf(FocusedNode());
    m_tree->Build(m_document);
    drawButtons();
    // The focus is found again by the path taken before the build. If the path leads nowhere, the
    // first row is used instead.
    TXmlViewNode *target = m_tree->FindByPath(path);
    if (!target && !m_tree->Root()->children.empty())
        target = m_tree->Root()->children.front().get();
    FocusNode(target);
}

TXmlViewNode *TfmXMLView::FocusedNode() const
{
    return m_tree->NodeOf(VSTree->currentIndex());
}

void TfmXMLView::FocusNode(TXmlViewNode *node)
{
    // Null means no focus: the pages are emptied and no button is marked as current.
    if (!node) {
        VSTree->setCurrentIndex({});
        selectNode(nullptr);
        return;
    }
    const QModelIndex at = m_tree->IndexOf(node);
    // A node without a row in the model, for example a hidden attribute, leaves the present focus
    // untouched.
    if (!at.isValid())
        return;
    // The ancestors are opened first, because a row inside a closed branch cannot be scrolled to.
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent())
        VSTree->expand(up);
    VSTree->setCurrentIndex(at);
    VSTree->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    VSTree->scrollTo(at);
    // Called directly as well, since currentChanged is not sent when the index is already the
    // current one, and the pages must still be refreshed then.
    selectNode(node);
}

void TfmXMLView::selectNode(TXmlViewNode *node)
{
    SynEdit->setText(node ? xmlviewNodeText(node->node) : QString());
    fillProperties(node);
    paintButtons();
}

void TfmXMLView::fillProperties(TXmlViewNode *node)
{
    // Both setText and setFlags on an item send itemChanged. The flag stays up until the last of
    // them is done, so that the handler in makeLayout does not take the filling for an edit by the
    // user.
    m_fillingProperties = true;
    const QStringList values = node ? QStringList{node->description, node->value, node->name, node->path}
                                    : QStringList{QString(), QString(), QString(), QString()};
    for (int row = 0; row < 4; ++row)
        VLEdit->item(row, 1)->setText(values.at(row));
    // The value can be typed here only for an element without child elements. Attributes are
    // read-only in this table.
    const bool editable = node && !node->IsAttribute() && !node->HasChildElements();
    VLEdit->item(1, 1)->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                          : Qt::ItemIsEnabled);
    m_fillingProperties = false;
}

QString TfmXMLView::XmlText() const
{
    return SynEdit->text();
}

QStringList TfmXMLView::Properties() const
{
    QStringList rows;
    // Each row becomes label=value, in the order of the table: annotation, value, name, path.
    for (int row = 0; row < 4; ++row)
        rows.append(VLEdit->item(row, 0)->text() + u'=' + VLEdit->item(row, 1)->text());
    return rows;
}

void TfmXMLView::SetPropertyValue(const QString &text)
{
    // Takes the same way as typing into the cell: setText sends itemChanged, and its handler
    // passes the text to the tree. When the cell is not editable for the focused node, the call
    // does nothing.
    if (VLEdit->item(1, 1)->flags() & Qt::ItemIsEditable)
        VLEdit->item(1, 1)->setText(text);
}

void TfmXMLView::drawButtons()
{
    // The old buttons are deleted at once and not later, because their click handlers hold
    // pointers to nodes of the former tree.
    for (QToolButton *b : std::as_const(m_buttonWidgets))
        delete b;
    m_buttonWidgets.clear();
    const QList<TArrBtn> &buttons = m_tree->Buttons();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const TArrBtn &b = buttons.at(i);
        auto *w = new QToolButton(BtnGrp);
        w->setObjectName(QStringLiteral("DocButton%1").arg(i));
        w->setText(XmlViewButtonText(b));
        w->setToolTip(b.hint);
        w->setToolButtonStyle(Qt::ToolButtonTextOnly);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        w->setFixedHeight(30);
        // The plain pointer is valid only as long as the tree is. Code that builds or clears the
        // tree has to call drawButtons afterwards.
        TXmlViewNode *node = b.node;
        connect(w, &QToolButton::clicked, this, [this, node] {
            FocusNode(node);
            VSTree->expand(m_tree->IndexOf(node));
        });
        // Position i keeps the buttons in the order of the list and above the stretch at the end
        // of the layout.
        m_buttonLayout->insertWidget(int(i), w);
        m_buttonWidgets.append(w);
    }
    paintButtons();
}

void TfmXMLView::paintButtons()
{
    const QList<TArrBtn> &buttons = m_tree->Buttons();
    int current = -1;
    // Climbs from the focused node to the nearest ancestor that has a button. With the focus three
    // levels below such a node, that node's button is marked; if no ancestor has one, current
    // stays -1 and no button is highlighted.
    for (const TXmlViewNode *n = FocusedNode(); n && current < 0; n = n->parent)
        for (qsizetype i = 0; i < buttons.size(); ++i)
            if (buttons.at(i).node == n)
                current = int(i);
    for (qsizetype i = 0; i < m_buttonWidgets.size(); ++i)
        m_buttonWidgets.at(i)->setStyleSheet(
            i == current
                ? QStringLiteral("QToolButton { background: rgb(249, 247, 243); border: 1px solid black; "
                                 "text-align: left; }")
                : QStringLiteral("QToolButton { border: 1px solid black; text-align: left; }"));
}

QList<TRecNodeChild> TfmXMLView::InsertCandidates(TXmlViewNode **targetOut)
{
    TXmlViewNode *target = FocusedNode();
    // A node without child elements cannot receive a child, so the new node is meant for its
    // parent, as a sibling. Such a node at the top level gives no target, and the candidate list
    // stays empty.
    if (target && !target->HasChildElements())
        target = target->parent == m_tree->Root() ? nullptr : target->parent;
    if (targetOut)
        *targetOut = target;
    QList<TRecNodeChild> candidates;
    if (!target || target->IsAttribute())
        return candidates;
    TXmlViewSchema &schema = TXmlViewSchema::Current();
    const int count = schema.ListCount(target->config, target->path);
    const QString xsd = schema.XsdFile(target->config, target->path, target->docKind);
    // Here i counts the schema's children, while a candidate's place in the list can be smaller
    // because two names are skipped. The schema calls need i; InsertChild works with the place in
    // the list.
    for (int i = 0; i < count; ++i) {
        TRecNodeChild c;
        c.name = schema.ChildName(target->config, target->path, i);
        if (c.name == QLatin1String("Documentation") || c.name == QLatin1String("ContainerDoc"))
            continue;
        c.annotation = schema.NodeAnnotation(target->config, target->path, i);
        c.maxOccurs = schema.MaxOccurs(target->config, target->path, i);
        c.prefix = schema.Prefix(target->path + u'/' + c.name, target->docKind, xsd);
        bool present = false;
        // Compares element children by name only. An attribute with the same name does not count
        // as present.
        for (const auto &child : target->children)
            present = present || (!child->IsAttribute() && child->name == c.name);
        // A complex type is listed but cannot be chosen. A simple one can be chosen while the
        // element lacks it, and after that only if its limit reads "unbounded"; with a limit of
        // "1" and one already present, the entry is greyed.
        c.enabled = !schema.IsComplexType(target->config, target->path, target->docKind, i) &&
                    !(present && c.maxOccurs != QLatin1String("unbounded"));
        candidates.append(c);
    }
    return candidates;
}

void TfmXMLView::rebuildInsertMenu(QMenu *menu)
{
    menu->clear();
    TXmlViewNode *target = nullptr;
    const QList<TRecNodeChild> candidates = InsertCandidates(&target);
    for (int i = 0; i < candidates.size(); ++i) {
        const TRecNodeChild &c = candidates.at(i);
        // The entry is the annotation, shortened with a limit of 70, two spaces, and the name in
        // brackets, as in "text  [a:Name]"; without a prefix the colon goes too.
        const QString caption = XmlViewShortenMenu(c.annotation, 70) + QStringLiteral("  [") +
                                (c.prefix.isEmpty() ? QString() : c.prefix + u':') + c.name + u']';
        QAction *item = menu->addAction(caption);
        item->setEnabled(c.enabled);
        // The handler gets its own copy of the whole list and not just of the chosen entry,
        // because InsertChild looks at the earlier candidates to find the place.
        connect(item, &QAction::triggered, this,
                [this, target, candidates, i] { guarded([&] { InsertChild(target, candidates, i); }); });
    }
    menu->setEnabled(!candidates.isEmpty());
}

void TfmXMLView::InsertChild(TXmlViewNode *target, const QList<TRecNodeChild> &candidates, int chosen)
{
    // The state is checked again here, so a direct call cannot insert what the menu shows as
    // greyed.
    if (!target || chosen < 0 || chosen >= candidates.size() || !candidates.at(chosen).enabled)
        return;
    QDomElement parent = target->node.toElement();
    // after the last child named like the nearest candidate (the chosen one
    // first) that the element has already: the schema's order holds
    QDomNode after;
    // With candidates A, B, C, D, an element holding A, B, B and D chosen: D and C are not found,
    // then the backward search meets the second B and the new D goes after it. Searching from the
    // front would put it between the two.
    for (int j = chosen; j >= 0 && after.isNull(); --j)
        for (QDomNode c = parent.lastChild(); !c.isNull(); c = c.previousSibling())
            if (c.isElement() && xmlviewLocalName(c) == candidates.at(j).name) {
                after = c;
                break;
            }
    const TRecNodeChild &c = candidates.at(chosen);
    QDomElement made = m_document.createElement(c.prefix.isEmpty() ? c.name : c.prefix + u':' + c.name);
    // None of the earlier candidates is present, so the new element belongs before the rest.
    if (after.isNull())
        parent.insertBefore(made, parent.firstChild());
    else
        parent.insertAfter(made, after);
    // The tree nodes are replaced here, so target is not used after this call. The new node is
    // found through its document element.
    rebuild(made);
    TXmlViewNode *node = m_tree->FindByXml(made);
    if (!node)
        return;
    // A node that has no description, or only its own name for one, borrows the annotation from
    // the schema. This changes the tree node, not the document.
    if (node->description.isEmpty() || node->description == node->name)
        node->description = c.annotation;
    FocusNode(node);
    actSave->setEnabled(true);
    // Starts editing the value of the new element, which is still empty.
    VSTree->edit(m_tree->IndexOf(node, 1));
}

void TfmXMLView::deleteNode()
{
    TXmlViewNode *node = FocusedNode();
    if (!node)
        return;
    // the document's own element stays: without it there is no document to save
    if (node->name == QLatin1String("ED_Container") || node->node.parentNode().isDocument()) {
        TaskMessageDlg(QStringLiteral("Корневой узел не может быть удален!"), mtInformation, tdbOk);
        return;
    }
    QString question =
        QStringLiteral("Вы действительно хотите удалить узел [") + node->name + QStringLiteral("]\r\n");
    if (!node->description.isEmpty())
        question += u'(' + node->description + u')';
    if (!XmlViewAsk(question))
        return;
    // The focus goes to the parent in the tree. It is taken before the removal and as a document
    // node, because rebuild makes new tree nodes; a null node lets rebuild choose the first row.
    const QDomNode focus = node->parent && node->parent != m_tree->Root() ? node->parent->node : QDomNode();
    QDomNode xml = node->node;
    if (xml.isAttr()) {
        // An attribute has no parent node in the DOM, so it is removed through the element that
        // owns it.
        QDomElement owner = xml.toAttr().ownerElement();
        owner.removeAttributeNode(xml.toAttr());
    } else {
        QDomNode remove = xml;
        QDomNode up = xml.parentNode();
        // An element directly inside DocBody goes together with its wrappers. In ContainerDoc >
        // DocBody > X, deleting X removes the ContainerDoc, so no empty shell is left; if DocBody
        // lies in something else, only DocBody goes.
        if (xmlviewLocalName(up) == QLatin1String("DocBody")) {
            remove = up;
            up = up.parentNode();
            if (xmlviewLocalName(up) == QLatin1String("ContainerDoc")) {
                remove = up;
                up = up.parentNode();
            }
        }
        up.removeChild(remove);
    }
    rebuild(focus);
    actSave->setEnabled(true);
}

void TfmXMLView::SetSearchText(const QString &text)
{
    eSrch->setEditText(text);
}

void TfmXMLView::searchNext()
{
    const QString text = eSrch->currentText();
    if (text.isEmpty() || !m_loaded)
        return;
    // A different text starts a new search from the top. The same text goes on from the hits
    // already collected.
    if (text != m_lastSearch) {
        m_found.clear();
        m_lastSearch = text;
    }
    TXmlViewNode *hit = nullptr;
    // Walks the rows depth first, a node before its children, and stops at the first match not yet
    // in m_found. It asks the model for rows, so nodes without a row are not searched. The root's
    // index is invalid, which the model takes as the top level.
    std::function<bool(TXmlViewNode *)> walk = [&](TXmlViewNode *owner) {
        const int rows = m_tree->rowCount(m_tree->IndexOf(owner));
        for (int r = 0; r < rows; ++r) {
            TXmlViewNode *n = m_tree->NodeOf(m_tree->index(r, 0, m_tree->IndexOf(owner)));
            if (!m_found.contains(n))
                for (int column = 0; column < 3; ++column) {
                    const QString shown = m_tree->ColumnText(n, column);
                    if (shown.isEmpty())
                        break;
                    if (shown.contains(text, Qt::CaseInsensitive)) {
                        hit = n;
                        return true;
                    }
                }
            // The children are searched even when the node itself is an earlier hit, since the
            // next match may lie below it.
            if (walk(n))
                return true;
        }
        return false;
    };
    walk(m_tree->Root());
    if (hit) {
        m_found.append(hit);
        FocusNode(hit);
        if (eSrch->findText(text) < 0)
            eSrch->insertItem(0, text);
        // Set again after the insertion, so the box shows the searched text whatever the list did
        // to it.
        eSrch->setEditText(text);
    } else if (!m_found.isEmpty()) {
        if (XmlViewAsk(QStringLiteral("Конец документа. \r\nПродолжить поиск с начала документа"))) {
            // With the hits emptied, the second call either finds a node or reports that there is
            // none. It cannot reach this question again, so the recursion is one level deep.
            m_found.clear();
            searchNext();
        }
    } else {
        TaskMessageDlg(QStringLiteral("Конец документа. ") + text + QStringLiteral(" не найдено!"),
                       mtInformation, tdbOk);
    }
    updateSearchActions();
}

void TfmXMLView::searchPrev()
{
    if (m_found.size() < 2)
        return;
    // The last hit is the one in focus. Taking it off makes the one before it current and lets
    // searchNext find it again: after A, B, C, going back shows B and going on shows C.
    m_found.removeLast();
    FocusNode(m_found.last());
    updateSearchActions();
}

void TfmXMLView::incrementalSearch(const QString &typed)
{
    if (!m_loaded || typed.isEmpty())
        return;
    // Letters add up while they come within the two seconds of the timer: "a" and then "b" look
    // for a text starting with "ab".
    m_typed += typed;
    ESearch->setText(m_typed);
    TmrSearch->start();
    // Without a current row the column is -1 and column 0 is searched; the narrow column 3 is
    // taken as 2.
    const int column = std::clamp(VSTree->currentIndex().column(), 0, 2);
    for (TXmlViewNode *n : m_tree->AllNodes()) {
        // A hidden attribute has no row to focus, so it must not end the search as a match. The
        // search runs from the top, and the first node whose text begins with the typed letters
        // wins.
        if (n->IsAttribute() && !m_tree->ShowAttributes())
            continue;
        if (m_tree->ColumnText(n, column).startsWith(m_typed, Qt::CaseInsensitive)) {
            FocusNode(n);
            return;
        }
    }
}

} // namespace zrnxmlview
