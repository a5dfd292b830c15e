// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnaddinf.h"

#include "data/client/cdsquery.h"
#include "data/manager/shippeddb.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/classifiers/classform.h"
#include "reference/nomenclature/addinfonodes.h"
#include "reference/nomenclature/dm_tnved.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

// Shows the additional-information rows of the nomenclature as a grid or as a tree unfolded on
// demand, and hands the chosen row to the caller. The tree is a flat list: row i of KlassTree
// stands for node i of a node list kept outside the window, so both must change together. One
// query feeds both views; its ORDER BY keeps the rows of a code together, and the tree moves its
// cursor to find children. The AddInfSel variables carry the wanted place in, keep it across a
// change of view, and carry the answer out.
QString AddInfSelCode;
QString AddInfSelSigns;
int AddInfSelReason = 0;
QString AddInfSelFullName;

namespace {

const char *const s_addInfSignFields[] = {"SIGN1", "SIGN2", "SIGN3", "SIGN4"};

// A missing field, a null value and plain blanks all give empty text, so callers compare codes and
// signs without testing for null first.
QString AddInfText(TDataSet *ds, const char *name)
{
    TField *f = ds->FindField(QLatin1String(name));
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// An empty sign adds nothing to the text: signs "1", "2" and two empty ones give "12". A sign's
// position can be read back from the text only while the signs are filled from the left.
QString AddInfRowSigns(TDataSet *ds)
{
    QString signs;
    for (const char *name : s_addInfSignFields)
        signs += AddInfText(ds, name).left(1);
    return signs;
}

// The signs of the current row, one per field (empty where the field is).
TSigns AddInfRowSignSet(TDataSet *ds)
{
    TSigns s;
    s.Sign1 = AddInfText(ds, "SIGN1").left(1);
    s.Sign2 = AddInfText(ds, "SIGN2").left(1);
    s.Sign3 = AddInfText(ds, "SIGN3").left(1);
    s.Sign4 = AddInfText(ds, "SIGN4").left(1);
    return s;
}

bool AddInfSameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Moves to the first row of the version with that code (empty: any code)
// and, when `withSigns`, those four signs; letter case is ignored.
bool AddInfLocate(TDataSet *ds, int version, const QString *code, const TSigns *signs)
{
    if (!ds->Active())
        return false;
    ds->DisableControls();
    bool found = false;
    // The first match in query order wins and the cursor stays on it; ExpandChildren and
    // SaveFullName read on from there. Without a match the cursor is left at the end.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        if (ds->FieldByName(QStringLiteral("VERSION"))->AsInteger() != version)
            continue;
        if (code && !AddInfSameText(AddInfText(ds, "CODE"), *code))
            continue;
        if (signs) {
            const TSigns row = AddInfRowSignSet(ds);
            if (!AddInfSameText(row.Sign1, signs->Sign1) || !AddInfSameText(row.Sign2, signs->Sign2) ||
                !AddInfSameText(row.Sign3, signs->Sign3) || !AddInfSameText(row.Sign4, signs->Sign4))
                continue;
        }
        found = true;
        break;
    }
    ds->EnableControls();
    return found;
}

// The colour of the bold text of a list item by its length.
QColor AddInfTextColor(int length, const QColor &background)
{
    switch (length) {
    case 1:
        return {0, 255, 255};
    case 2:
        return {255, 255, 162};
    case 3:
        return {0, 255, 101};
    case 4:
        return {255, 255, 0};
    case 10:
        return {0, 202, 255};
    // Other lengths get the background the caller passes, so the text rectangle merges with the
    // row.
    default:
        return background;
    }
}

constexpr int AddInfMargin = 2;
constexpr int AddInfIndent = 15;

// Draws an item of the list as a tree row: lines, the coloured bold code or
// signs, the short name word-wrapped beside it.
class TTnAddInfDelegate final : public QStyledItemDelegate
{
public:
    explicit TTnAddInfDelegate(QListWidget *list) : QStyledItemDelegate(list), m_list(list) {}

    // Works from the node at the item's index, not from the item's own text. With margin 2 and
    // indent 15 a level 1 row has x = left + 17 and its bold text starts at left + 10; a deeper
    // level moves both 15 to the right.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const TNodeAI *node = GetAddInfoNode(row);
        if (!node)
            return;
        p->save();
        const QRect r = option.rect;
        const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        const QColor background = m_list->palette().color(QPalette::Button);
        p->fillRect(r, selected ? QColor(0, 128, 0) : background);
        p->setPen(selected ? Qt::white : Qt::black);
        const QFontMetrics fm(option.font);
        const int h = fm.height();
        // Middle of the first text line, where the horizontal connector starts: with a font height
        // of 14 it is (2 + 2 + 14) / 2 = 9.
        const int m = int(std::nearbyint((AddInfMargin + AddInfMargin + h) / 2.0));
        const int x = r.left() + AddInfMargin + node->Level * AddInfIndent;
        // The line below an expanded node lies at x - 4, which is left + 13 on level 1. Its level
        // 2 child has x = left + 32 and draws its own line at x - 19, again left + 13, so the
        // pieces in neighbouring rows join.
        if (node->Expanded)
            p->drawLine(x - 4, r.top() + AddInfMargin + h, x - 4, r.bottom());
        // Lines of the levels above pass through this row in their own columns: d = 2 gives left +
        // 2 + 0 + 11 = left + 13, the column of the level 2 connectors.
        for (int d = 2; d < node->Level; ++d)
            if (!IsLastAtLevel(row, d)) {
                const int lx = r.left() + AddInfMargin + (d - 2) * AddInfIndent + 11;
                p->drawLine(lx, r.top(), lx, r.bottom());
            }
        if (node->Level > 1) {
            const int lx = x - 19;
            // The last sibling's line stops at the middle and forms a corner; otherwise it runs
            // down to meet the next row.
            p->drawLine(lx, r.top(), lx, IsLastSibling(row) ? r.top() + m : r.bottom());
            p->drawLine(lx, r.top() + m, x - 7, r.top() + m);
        }
        const QString text = GetAddInfoNodeText(node);
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        const QRect textRect(x - 7, r.top() + AddInfMargin, bfm.horizontalAdvance(text) + 4, bfm.height());
        p->fillRect(textRect, AddInfTextColor(int(text.size()), selected ? QColor(0, 128, 0) : background));
        p->setFont(bold);
        p->setPen(Qt::black);
        p->drawText(textRect, Qt::AlignCenter, text);
        p->setFont(option.font);
        p->setPen(selected ? Qt::white : m_list->palette().color(QPalette::Text));
        const QRect nameRect(textRect.right() + 10, r.top() + AddInfMargin,
                             r.right() - AddInfMargin - textRect.right() - 10, r.height());
        p->drawText(nameRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, GetAddInfoNodeName(node));
        p->restore();
    }

    // The name's width must agree with paint, or wrapped lines would be cut off. For level 2, a
    // text 20 wide and a viewport of 400, left is 2 + 30 - 7 + 20 + 4 + 10 = 59 and the name gets
    // 400 - 59 - 2 = 339, as in paint. The height is the larger of the bold line and the wrapped
    // name, plus both margins.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TNodeAI *node = GetAddInfoNode(index.row());
        if (!node)
            return QStyledItemDelegate::sizeHint(option, index);
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        const QString text = GetAddInfoNodeText(node);
        const int left = AddInfMargin + node->Level * AddInfIndent - 7 + bfm.horizontalAdvance(text) + 4 + 10;
        const int width = std::max(40, m_list->viewport()->width() - left - AddInfMargin);
        const int w =
            QFontMetrics(option.font)
                .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, GetAddInfoNodeName(node))
                .height();
        const int h = bfm.height();
        const int vertical = 2 * AddInfMargin;
        return {m_list->viewport()->width(), w < h + vertical ? h + vertical : w + vertical};
    }

private:
    QListWidget *m_list;
};

// A toolbar shows an embedded widget through an action, so the action is what has to be hidden;
// the toolbar's layout decides about the widget itself.
void AddInfHideToolWidget(QToolBar *bar, QWidget *widget)
{
    for (QAction *a : bar->actions())
        if (bar->widgetForAction(a) == widget)
            a->setVisible(false);
}

} // namespace

// --- the window ----------------------------------------------------------------------------------

TfmTNAddInf::TfmTNAddInf(QWidget *owner, int version, const QString &condition, const QString &code)
    : TFormKlass(owner), m_version(version)
{
    setObjectName(QStringLiteral("fmTNAddInf"));
    setWindowTitle(QStringLiteral("Классификатор дополнительной таможенной информации"));
    for (QAction *a : {mnuMakeEdit, mCopyMode, mnuInsert, mnuDelete, ReplaceItem, SelectItem, mLoadXls})
        a->setVisible(false);
    MakeEditButton->setVisible(false);
    AddInfHideToolWidget(ToolPanel, cbCopyMode);

    QMenu *view = KlassMenu->addMenu(QStringLiteral("Вид"));
    view->setObjectName(QStringLiteral("mnuView"));
    auto *group = new QActionGroup(this);
    tbGrid = view->addAction(QStringLiteral("Таблица"));
    tbGrid->setObjectName(QStringLiteral("tbGrid"));
    tbTree = view->addAction(QStringLiteral("Дерево"));
    tbTree->setObjectName(QStringLiteral("tbTree"));
    for (QAction *a : {tbGrid, tbTree}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // setChecked does not emit triggered, so the starting view is set without running tbTreeClick;
    // the tree is first filled from showEvent.
    tbTree->setChecked(true);
    connect(tbGrid, &QAction::triggered, this, [this] { tbGridClick(); });
    connect(tbTree, &QAction::triggered, this, [this] { tbTreeClick(); });

    ButtonAll = new QAction(QStringLiteral("Выбор кода и наименования"), this);
    ButtonAll->setObjectName(QStringLiteral("ButtonAll"));
    ButtonAll->setIcon(ClassifierIcon(QStringLiteral("ok")));
    ButtonAll->setToolTip(ButtonAll->text());
    ButtonAll->setStatusTip(ButtonAll->text());
    ToolPanel->insertAction(ToolPanel->actions().value(0), ButtonAll);
    connect(ButtonAll, &QAction::triggered, this, [this] { ButtonAllClick(); });

    pnTree = new QWidget(this);
    pnTree->setObjectName(QStringLiteral("pnTree"));
    auto *treeLayout = new QVBoxLayout(pnTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    KlassTree = new QListWidget(pnTree);
    KlassTree->setObjectName(QStringLiteral("KlassTree"));
    KlassTree->setItemDelegate(new TTnAddInfDelegate(KlassTree));
    KlassTree->setUniformItemSizes(false);
    KlassTree->setResizeMode(QListView::Adjust);
    KlassTree->setWordWrap(true);
    QPalette palette = KlassTree->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    KlassTree->setPalette(palette);
    KlassTree->installEventFilter(this);
    treeLayout->addWidget(KlassTree, 1);
    FullName = new QTextEdit(pnTree);
    FullName->setObjectName(QStringLiteral("FullName"));
    FullName->setFixedHeight(55);
    FullName->setAcceptRichText(false);
    FullName->setPalette(palette);
    FullName->setEnabled(false);
    FullName->installEventFilter(this);
    treeLayout->addWidget(FullName);
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(box->indexOf(KlassGrid), pnTree, 1);
    KlassGrid->setMinimumHeight(141);

    connect(KlassTree, &QListWidget::currentRowChanged, this, [this] { KlassTreeClick(); });
    connect(KlassTree, &QListWidget::itemDoubleClicked, this, [this] { KlassTreeEnter(); });

    // the search buttons look in the tree while it is shown
    for (QAction *a : {ButtonSearchFirst, SearchButton, mnuSearchNext}) {
        // The inherited connections to this window must go first, or one click would run both the
        // base search and the handler connected below.
        disconnect(a, &QAction::triggered, this, nullptr);
        connect(a, &QAction::triggered, this, [this, a] {
            if (TreeView())
                searchInTree();
            else
                SearchButtonClick(a);
        });
    }

    KlassGrid->ClearColumns();
    KlassGrid->AddColumn(QStringLiteral("CODE"), QStringLiteral("Код ТН ВЭД"), 90);
    KlassGrid->AddColumn(QStringLiteral("SIGN1"), QStringLiteral("Дополнительный 4-значный код|1-ый знак"),
                         37);
    KlassGrid->AddColumn(QStringLiteral("SIGN2"), QStringLiteral("Дополнительный 4-значный код|2-ой знак"),
                         27);
    KlassGrid->AddColumn(QStringLiteral("SIGN3"), QStringLiteral("Дополнительный 4-значный код|3-ий знак"),
                         36);
    KlassGrid->AddColumn(QStringLiteral("SIGN4"), QStringLiteral("Дополнительный 4-значный код|4-ый знак"),
                         35);
    KlassGrid->AddColumn(QStringLiteral("SHORTNAME"), QStringLiteral("Наименование|Краткое"), 210);
    KlassGrid->AddColumn(QStringLiteral("FULLNAME"), QStringLiteral("Наименование|Полное"), 188);
    resize(799, 352 + 60);

    // Without the data module m_query stays null, which OpenData and the tree methods test for.
    // The query is only prepared here; CreateForCode or OpenData opens it.
    if (dm_tnved) {
        m_query = TcdsQuery::CreateFromTable(dm_tnved->tnAddInf);
        // m_query is the owner; with a parent as well, the query could be deleted twice.
        m_query->setParent(nullptr);
        // The condition must use :VERSION, and :CODE exactly when a code is passed, since the
        // parameters are set below by those names. The order is part of the tree's logic: InitTree
        // skips repeated codes only when they are adjacent, and ExpandChildren expects a row to be
        // followed by the rows that extend its signs.
        m_query->SetSQLText(
            QStringLiteral("SELECT TNADDINF.VERSION, TNADDINF.CODE, TNADDINF.SIGN1, TNADDINF.SIGN2, "
                           "TNADDINF.SIGN3, TNADDINF.SIGN4,\n"
                           "       TNADDINF.SHORTNAME, TNADDINF.FULLNAME, TNADDINF.REASON, TNVED4.KR_NAIM "
                           "FROM TNADDINF\n"
                           "LEFT JOIN TNVED4 ON TNADDINF.VERSION = TNVED4.VERSION AND TNADDINF.CODE = "
                           "TNVED4.CODE\n") +
            condition +
            QStringLiteral("\nORDER BY TNADDINF.VERSION, TNADDINF.CODE, TNADDINF.SIGN1, TNADDINF.SIGN2, "
                           "TNADDINF.SIGN3, TNADDINF.SIGN4"));
        m_query->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
        // A null code means the condition has no :CODE; an empty but non-null one is still bound.
        // CreateForCode therefore turns null into an empty literal.
        if (!code.isNull())
            m_query->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
        dsKlass->SetDataSet(m_query.get());
    }
}

TfmTNAddInf::~TfmTNAddInf()
{
    DestroyForm();
    // m_query is destroyed after this body but before the inherited part that holds dsKlass, so
    // the source must let go of it now.
    dsKlass->SetDataSet(nullptr);
}

// Hiding "ButtonOK" also switches off choosing: EnBtn then never enables it, and Enter or a double
// click in the tree only folds and unfolds.
TfmTNAddInf *TfmTNAddInf::CreateBrowse(QWidget *owner, int version)
{
    auto *w = new TfmTNAddInf(owner, version, QStringLiteral("WHERE TNADDINF.VERSION = :VERSION"), QString());
    w->ButtonOK->setVisible(false);
    w->ButtonAll->setVisible(false);
    w->mnuSelectOK->setVisible(false);
    return w;
}

TfmTNAddInf *TfmTNAddInf::CreateForCode(QWidget *owner, const QString &code, int version)
{
    auto *w = new TfmTNAddInf(owner, version,
                              QStringLiteral("WHERE TNADDINF.VERSION = :VERSION AND TNADDINF.CODE = :CODE"),
                              code.isNull() ? QStringLiteral("") : code);
    if (w->m_query)
        w->m_query->Open();
    return w;
}

// True only when there are rows. False covers both a missing query and an empty result, so a
// caller that must tell them apart checks Active as well. An open query is not read again. The
// wait cursor is restored on an error too, because override cursors stack.
bool TfmTNAddInf::OpenData()
{
    if (!m_query)
        return false;
    if (!m_query->Active()) {
        QApplication::processEvents();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            m_query->Open();
        } catch (...) {
            QGuiApplication::restoreOverrideCursor();
            throw;
        }
        QGuiApplication::restoreOverrideCursor();
    }
    return !m_query->IsEmpty();
}

bool TfmTNAddInf::TreeView() const
{
    return tbTree->isChecked();
}

void TfmTNAddInf::showEvent(QShowEvent *event)
{
    TFormKlass::showEvent(event); // the inherited activation
    if (event->spontaneous())
        return;
    // With no wanted code there is no place to record or look for, so the next SetControlsVisible
    // skips both steps; the flag works once.
    if (AddInfSelCode.isEmpty())
        m_skipFind = true;
    // FindByCodes reports a missing code by throwing, and an exception must not escape from a Qt
    // event handler.
    try {
        SetControlsVisible();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// The order matters: the current place is recorded while the old view is still up, then the views
// are swapped and the tree is rebuilt, and only then is the place looked up again. Looking earlier
// would search nodes that InitTree is about to drop.
void TfmTNAddInf::SetControlsVisible()
{
    const bool skip = std::exchange(m_skipFind, false);
    if (!skip)
        SetCodesForFind();
    if (!TreeView()) {
        KlassGrid->SetDataSource(dsKlass);
        pnTree->hide();
        KlassGrid->show();
        KlassGrid->setFocus();
    } else {
        // The tree moves the query's cursor while it unfolds and searches, so the hidden grid is
        // detached from it.
        KlassGrid->SetDataSource(nullptr);
        KlassGrid->hide();
        pnTree->show();
        KlassTree->setFocus();
        InitTree();
    }
    EnBtn();
    // In the tree a place without signs is not looked up; the first node, selected by InitTree,
    // stays current.
    if (!skip && (!TreeView() || !AddInfSelSigns.isEmpty()))
        FindByCodes();
}

void TfmTNAddInf::SetCodesForFind()
{
    if (!m_query || !m_query->Active() || m_query->IsEmpty())
        return;
    // The panel's visibility still tells which view is being left, while TreeView() already
    // answers for the new one.
    if (!pnTree->isHidden()) {
        SetCodesFromTree();
        return;
    }
    AddInfSelCode = AddInfText(m_query.get(), "CODE");
    AddInfSelSigns = AddInfRowSigns(m_query.get());
    AddInfSelReason = m_query->FieldByName(QStringLiteral("REASON"))->AsInteger();
}

void TfmTNAddInf::SetCodesFromTree()
{
    // With no node selected the variables keep their values, so on the first show the code and
    // signs set by SelectTnAddInf survive until FindByCodes uses them.
    if (const TNodeAI *node = SelectedNode()) {
        AddInfSelCode = node->Code;
        AddInfSelSigns = SignsText(node->Signs.get());
        AddInfSelReason = node->Reason;
    }
}

void TfmTNAddInf::tbGridClick()
{
    if (!tbTree->isChecked())
        tbGrid->setChecked(true);
    SetControlsVisible();
}

void TfmTNAddInf::tbTreeClick()
{
    if (!tbGrid->isChecked())
        tbTree->setChecked(true);
    SetControlsVisible();
    KlassTree->setFocus();
}

// The node must already stand at the same index of the node list, because the delegate finds it by
// the row number alone.
void TfmTNAddInf::insertItem(int index, const TNodeAI *node)
{
    KlassTree->insertItem(index, GetAddInfoNodeText(node));
}

void TfmTNAddInf::InitTree()
{
    // Only a query that is missing or not open ends here; an open but empty one goes on and gives
    // an empty tree.
    if (!OpenData() && (!m_query || !m_query->Active())) {
        KlassTree->clear();
        ResetAddInfoNodes();
        return;
    }
    KlassTree->setUpdatesEnabled(false);
    // Clearing and filling would otherwise emit currentRowChanged and run KlassTreeClick while the
    // list and the nodes are out of step. The block lasts to the end of the method, so selecting
    // the first row is silent as well.
    const QSignalBlocker blocker(KlassTree);
    m_query->DisableControls();
    KlassTree->clear();
    ResetAddInfoNodes();
    QString previous;
    bool first = true;
    for (m_query->First(); !m_query->Eof(); m_query->Next()) {
        const QString code = AddInfText(m_query.get(), "CODE");
        // Comparing with the previous row is enough because the rows are ordered by code: codes A,
        // A, B give two nodes. The "first" flag lets an empty code at the start get its node too.
        if (!first && code == previous)
            continue;
        first = false;
        previous = code;
        const TNodeAI *node =
            AddAddInfoNode(code, AddInfText(m_query.get(), "KR_NAIM"), 1,
                           m_query->FieldByName(QStringLiteral("REASON"))->AsInteger(), QString(), QString());
        insertItem(KlassTree->count(), node);
    }
    m_query->First();
    m_query->EnableControls();
    KlassTree->setUpdatesEnabled(true);
    if (KlassTree->count() > 0)
        SelectIndex(0);
    if (KlassTree->count() == 1)
        ExpandNode();
}

TNodeAI *TfmTNAddInf::SelectedNode() const
{
    return GetAddInfoNode(SelectedIndex());
}

int TfmTNAddInf::SelectedIndex() const
{
    return KlassTree->currentRow();
}

void TfmTNAddInf::SelectIndex(int index)
{
    KlassTree->setCurrentRow(index);
}

// Tells whether the query's current row lies below the node: it repeats the node's k signs and
// adds to them. For a node with signs 1, 2 the row 1, 2, 3 answers true, while 1, 2 itself and 1,
// 4 answer false. A node without signs, or with all four, has no such rows here. Unlike
// AddInfLocate, letter case counts.
bool TfmTNAddInf::RowContinues(const TNodeAI *node) const
{
    if (!node || !m_query)
        return false;
    const TSigns *mine = node->Signs.get();
    if (mine && mine->AllSet())
        return false;
    const TSigns row = AddInfRowSignSet(m_query.get());
    const int k = mine ? mine->SetCount() : 0;
    if (k == 0)
        return false;
    if (row.Sign1 == mine->Sign1 && row.Sign2 == mine->Sign2 && row.Sign3 == mine->Sign3 &&
        row.Sign4 == mine->Sign4)
        return false;
    for (int i = 1; i <= k; ++i)
        if (row.GetSign(i) != mine->GetSign(i))
            return false;
    return true;
}

// Leaves the query on the node's row, or for a code node on the first row of that code, whatever
// its signs.
bool TfmTNAddInf::locateNodeRow(const TNodeAI *node)
{
    if (!node->Signs || AllSignsEmpty(node->Signs.get()))
        return AddInfLocate(m_query.get(), m_version, &node->Code, nullptr);
    return AddInfLocate(m_query.get(), m_version, &node->Code, node->Signs.get());
}

// Reads the query's current row and puts it at the same index into the node list and then the
// visible list. The full name is kept untrimmed, unlike the other texts.
void TfmTNAddInf::addChildFromRow(int index, int level)
{
    TcdsQuery *q = m_query.get();
    const TNodeAI *child =
        InsertAddInfoNode(index, AddInfText(q, "CODE"), AddInfText(q, "SHORTNAME"), level,
                          q->FieldByName(QStringLiteral("REASON"))->AsInteger(), AddInfRowSigns(q),
                          q->FieldByName(QStringLiteral("FULLNAME"))->IsNull()
                              ? QString()
                              : q->FieldByName(QStringLiteral("FULLNAME"))->AsString());
    insertItem(index, child);
}

// Lists only the nearest descendants. For rows 1, 12, 123 and 2 of one code, the code node gets 1
// and 2, since 12 and 123 continue the child 1; unfolding 1 then gets 12 alone. If 12 were absent,
// 123 would hang directly under 1. The scan starts at the node's own row, which does not count as
// its continuation, and ends where the code changes.
int TfmTNAddInf::ExpandChildren(int index)
{
    TNodeAI *node = GetAddInfoNode(index);
    if (!node || !m_query || !locateNodeRow(node))
        return index;
    const QString code = node->Code;
    const int level = node->Level;
    const bool codeNode = level == 1;
    int at = index + 1;
    int firstChild = -1;
    TNodeAI *last = nullptr;
    m_query->DisableControls();
    for (; !m_query->Eof() && AddInfText(m_query.get(), "CODE") == code; m_query->Next()) {
        if (!codeNode && !RowContinues(GetAddInfoNode(index)))
            continue;
        if (last && RowContinues(last))
            continue; // that child's own expansion lists it
        addChildFromRow(at, level + 1);
        last = GetAddInfoNode(at);
        if (firstChild < 0)
            firstChild = at;
        ++at;
    }
    m_query->EnableControls();
    // Without children the node's own index comes back, so the caller's selection stays where it
    // is.
    return firstChild >= 0 ? firstChild : index;
}

// Descendants follow their node directly, so the rows after it are removed until the level is no
// longer deeper. The visible item and the node go in pairs to keep the indexes equal, and takeItem
// hands over ownership, hence the delete. The node's own Expanded flag is left to the caller.
void TfmTNAddInf::CollapseNode(int index)
{
    const TNodeAI *node = GetAddInfoNode(index);
    if (!node)
        return;
    const QString code = node->Code;
    const int level = node->Level;
    while (const TNodeAI *next = GetAddInfoNode(index + 1)) {
        if (next->Code != code || next->Level <= level)
            break;
        delete KlassTree->takeItem(index + 1);
        DeleteAddInfoNode(index + 1);
    }
}

// Folds or unfolds the selected node; one with all four signs is a leaf and stays as it is. After
// unfolding, the first child becomes current, which WalkToSigns uses to go down.
void TfmTNAddInf::ExpandNode()
{
    const int index = SelectedIndex();
    TNodeAI *node = GetAddInfoNode(index);
    if (!node)
        return;
    if (node->Signs && node->Signs->AllSet())
        return;
    node->Expanded = !node->Expanded;
    if (node->Expanded) {
        SelectIndex(ExpandChildren(index));
    } else {
        CollapseNode(index);
        // The Expanded flag is unknown to the list, so the connector lines need an explicit
        // repaint.
        KlassTree->viewport()->update();
    }
    EnBtn();
    SetFullName();
}

void TfmTNAddInf::LevelUp()
{
    const int index = SelectedIndex();
    const TNodeAI *node = GetAddInfoNode(index);
    if (!node || node->Level <= 1)
        return;
    // The parent is the nearest earlier row with a smaller level: for levels 1, 2, 3, 3 the search
    // from the last row passes index 2 and stops at index 1.
    for (int i = index - 1; i >= 0; --i) {
        TNodeAI *up = GetAddInfoNode(i);
        if (up->Level >= node->Level)
            continue;
        // The parent is selected before its rows are removed, or the current item would be among
        // them. The loop must end after that, since collapsing removes the node its test reads.
        SelectIndex(i);
        if (up->Expanded) {
            up->Expanded = false;
            CollapseNode(i);
            KlassTree->viewport()->update();
        }
        break;
    }
    SetFullName();
}

// Moves the query to the wanted row, which is all the grid needs, and then selects the node in the
// tree. With both texts empty it does nothing; otherwise a miss throws EZRNError, so callers must
// expect it.
void TfmTNAddInf::FindByCodes()
{
    const QString code = AddInfSelCode;
    const QString signs = AddInfSelSigns;
    if (code.isEmpty() && signs.isEmpty())
        return;
    const TSigns target(signs);
    bool found = false;
    if (m_query && m_query->Active()) {
        if (code.isEmpty())
            found = AddInfLocate(m_query.get(), m_version, nullptr, &target);
        else if (!signs.isEmpty())
            found = AddInfLocate(m_query.get(), m_version, &code, &target);
        else
            found = AddInfLocate(m_query.get(), m_version, &code, nullptr);
    }
    if (found && TreeView())
        found = FindCodeNode(code, signs);
    if (!found)
        throw EZRNError(QStringLiteral("Код %1 %2 не найден").arg(code, signs));
}

// Matches by the beginning of the code, so "01" selects the first code that starts with 01, always
// counting from the top of the list. Empty text is refused because it would match any code.
bool TfmTNAddInf::FindCodeNode(const QString &text, const QString &signs)
{
    if (text.isEmpty())
        return false;
    for (int i = 0; const TNodeAI *node = GetAddInfoNode(i); ++i)
        if (node->Level == 1 && node->Code.startsWith(text)) {
            SelectIndex(i);
            // The answer of the walk is not used: once the code's node is selected the search
            // counts as successful, however far the signs were followed.
            if (!signs.isEmpty())
                WalkToSigns(signs);
            return true;
        }
    return false;
}

// Unfolds one branch at a time towards the signs. For 123 under a folded code it unfolds the code,
// passes siblings until 1, unfolds it, then 12, and stops at 123. The row is looked up in the
// query first, so nothing is unfolded for signs that do not exist.
bool TfmTNAddInf::WalkToSigns(const QString &signs)
{
    const TSigns target(signs);
    const TNodeAI *start = SelectedNode();
    if (!start)
        return false;
    const QString code = start->Code;
    if (!AddInfLocate(m_query.get(), m_version, &code, &target))
        return false;
    if (!start->Expanded)
        ExpandNode();
    int i = SelectedIndex();
    while (TNodeAI *node = GetAddInfoNode(i)) {
        // An already unfolded code leaves the selection on its own node, which is stepped over to
        // reach the children.
        if (node->Level == 1) {
            ++i;
            continue;
        }
        if (node->Code != code)
            return false;
        const int cmp = node->Signs ? node->Signs->Compare(&target) : -1;
        if (cmp == 0) {
            SelectIndex(i);
            EnBtn();
            SetFullName();
            return true;
        }
        // The answer 2 is taken as a node on the way to the target, so it is unfolded and not
        // passed by.
        if (cmp == 2) {
            SelectIndex(i);
            if (!node->Expanded) {
                ExpandNode();
                i = SelectedIndex();
                // The selection has moved to the first child, which must be compared itself, so
                // the index is not advanced. If no child appeared, the walk goes on with the next
                // row.
                if (GetAddInfoNode(i) != node)
                    continue;
            }
        }
        ++i;
    }
    return false;
}

// Choosing needs a row or node with all four signs, so codes and partly filled signs leave the
// three select commands disabled. It has to run after each change of the current row, view or edit
// mode, because the Enter handling trusts the enabled state set here.
void TfmTNAddInf::EnBtn()
{
    bool ok = false;
    if (ButtonOK->isVisible()) {
        if (!TreeView())
            ok = m_query && m_query->Active() && !m_query->IsEmpty() &&
                 AddInfRowSignSet(m_query.get()).AllSet();
        else if (const TNodeAI *node = SelectedNode())
            ok = node->Signs && node->Signs->AllSet();
    }
    ButtonOK->setEnabled(ok);
    mnuSelectOK->setEnabled(ok);
    ButtonAll->setEnabled(ok);
    KlassGrid->SetGridReadOnly(TreeView() || !IsEditAllowed());
    FullName->setEnabled(FullNameEditable());
}

bool TfmTNAddInf::FullNameEditable() const
{
    return TreeView() && IsEditAllowed() && TnAddInfWritable();
}

void TfmTNAddInf::SetEditMode(bool on)
{
    TFormKlass::SetEditMode(on);
    // EnBtn uses FullName, so the controls are refreshed only once that editor exists.
    if (FullName)
        EnBtn();
}

void TfmTNAddInf::SetFullName()
{
    const TNodeAI *node = SelectedNode();
    FullName->setPlainText(node ? node->FullName : QString());
    // Text loaded from a node must not count as an edit, or leaving the editor would write it
    // back.
    FullName->document()->setModified(false);
}

void TfmTNAddInf::SaveFullName()
{
    if (!FullName->document()->isModified())
        return;
    // Cleared before the work, so a further loss of focus, even after a failed write, does not
    // send the same text again.
    FullName->document()->setModified(false);
    SetCodesFromTree();
    TNodeAI *node = SelectedNode();
    if (!node || !m_query || !locateNodeRow(node))
        return;
    const QString text = FullName->toPlainText();
    // the window's query joins the names of the codes: the row is written by its own statement
    try {
        std::unique_ptr<TcdsQuery> update = TcdsQuery::CreateFromTable(dm_tnved->tnAddInf);
        // AddInfText reads a null sign as empty text, and in SQL a null never equals anything;
        // COALESCE makes such rows match.
        update->SetSQLText(QStringLiteral(
            "UPDATE TNADDINF SET FULLNAME = :FULLNAME WHERE VERSION = :VERSION AND CODE = :CODE AND "
            "COALESCE(SIGN1, '') = :SIGN1 AND COALESCE(SIGN2, '') = :SIGN2 AND COALESCE(SIGN3, '') = :SIGN3 "
            "AND "
            "COALESCE(SIGN4, '') = :SIGN4"));
        // The signs and the code come from the row that was found, not from the node, because the
        // lookup ignores letter case and the statement may not.
        const TSigns row = AddInfRowSignSet(m_query.get());
        update->ParamByName(QStringLiteral("FULLNAME"))->SetAsString(text);
        update->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(m_version);
        update->ParamByName(QStringLiteral("CODE"))->SetAsString(AddInfText(m_query.get(), "CODE"));
        for (int i = 1; i <= 4; ++i)
            update->ParamByName(QStringLiteral("SIGN%1").arg(i))->SetAsString(row.GetSign(i));
        update->ExecSQL();
    } catch (const EZRNError &e) {
        // the row keeps its stored text, and so does the node
        ShowErrorMsg(e.message());
        return;
    }
    // The window's query still holds the old text and must be read again. This loses the cursor's
    // place, which the tree can afford since it locates the row before each use; the nodes stay,
    // so only this one needs the new text.
    m_query->Close();
    m_query->Open();
    node->FullName = text;
}

void TfmTNAddInf::KlassTreeClick()
{
    EnBtn();
    SetFullName();
}

// An enabled "ButtonOK" means a complete set of signs, so the node is chosen; any other node folds
// or unfolds.
void TfmTNAddInf::KlassTreeEnter()
{
    if (ButtonOK->isVisible() && ButtonOK->isEnabled())
        ButtonOK->trigger();
    else
        ExpandNode();
}

void TfmTNAddInf::ButtonAllClick()
{
    if (ButtonAll->isEnabled())
        done(TnAddInfChosenWithName);
}

// The text is copied first because removing an entry can change what the box shows. A repeated
// text moves to the front: history a, b, c searched for c becomes c, a, b. The oldest entries
// beyond ClassifierSearchHistory drop out, and a miss gives no message.
void TfmTNAddInf::searchInTree()
{
    const QString text = ComboSearch->currentText();
    if (text.isEmpty()) {
        ComboSearch->setFocus();
        return;
    }
    if (const int at = ComboSearch->findText(text); at >= 0)
        ComboSearch->removeItem(at);
    ComboSearch->insertItem(0, text);
    while (ComboSearch->count() > ClassifierSearchHistory)
        ComboSearch->removeItem(ComboSearch->count() - 1);
    ComboSearch->setCurrentIndex(0);
    FindCodeNode(text, QString());
}

bool TfmTNAddInf::ChildKey(QKeyEvent *event, QWidget *control)
{
    if (control == KlassTree || (control && KlassTree->isAncestorOf(control))) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            KlassTreeEnter();
            return true;
        case Qt::Key_Backspace:
            LevelUp();
            return true;
        default:
            break;
        }
    }
    return TFormKlass::ChildKey(event, control);
}

void TfmTNAddInf::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget *focus = QApplication::focusWidget();
        const bool inSearch = focus && (focus == ComboSearch || ComboSearch->isAncestorOf(focus));
        const bool inFullName = focus == FullName || (focus && FullName->isAncestorOf(focus));
        // Leaves Enter to the editor as a line break. This must come before the next test, which
        // would swallow the key whenever the tree is shown.
        if (inFullName)
            return;
        // "Выбор" acts only while it is shown and enabled
        if (!inSearch && (TreeView() || !ButtonOK->isVisible() || !ButtonOK->isEnabled())) {
            // A zero key marks Enter as used up. In the tree KlassTreeEnter already acts on it
            // through ChildKey, and in the grid it must not choose an incomplete row.
            key = 0;
            return;
        }
    }
    TFormKlass::FormKeyDown(key, shift);
}

bool TfmTNAddInf::eventFilter(QObject *watched, QEvent *event)
{
    // Only edits made between gaining and losing the focus are saved. The events are watched, not
    // consumed, so the editor still handles them itself.
    if (watched == FullName) {
        if (event->type() == QEvent::FocusIn)
            FullName->document()->setModified(false);
        else if (event->type() == QEvent::FocusOut)
            SaveFullName();
        return false;
    }
    // Down moves from the search box to the tree, but not while the drop-down list is open, where
    // it has to walk the history. The key may arrive at the box or at its inner line edit, so both
    // are checked.
    if (event->type() == QEvent::KeyPress && TreeView() &&
        (watched == ComboSearch || watched == ComboSearch->lineEdit()) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down && !ComboSearch->view()->isVisible()) {
        KlassTree->setFocus();
        return true;
    }
    // Keys can move the grid to another row, which may or may not have all four signs.
    if (watched == KlassGrid && event->type() == QEvent::KeyRelease)
        EnBtn();
    return TFormKlass::eventFilter(watched, event);
}

// --- the entry points ----------------------------------------------------------------------------

bool TnAddInfWritable()
{
    if (!dm_tnved)
        return false;
    return !DatabaseConfiguredReadOnly(HostService<IZRNConfig>().get(), QStringLiteral("ТН ВЭД"));
}

bool TnAddInfExists(int version, const QString &code)
{
    if (code.isEmpty() || !dm_tnved)
        return false;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->tnAddInf);
    q->SetSQLText(
        QStringLiteral("SELECT COUNT(*) AS CNT FROM TNADDINF WHERE VERSION = :VERSION AND CODE = :CODE"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->Open();
    // COUNT gives a row even when nothing matches, so the number decides.
    return !q->IsEmpty() && q->FieldByName(QStringLiteral("CNT"))->AsInteger() > 0;
}

// The wanted code and signs travel to the window through the shared variables, and the answer
// comes back the same way. They change even when the user cancels; only the full name is set by a
// choice alone. 0 means there was nothing to show, and no dialog ran.
int SelectTnAddInf(int version, const QString &code, const QString &signs)
{
    if (code.isEmpty())
        throw EZRNError(QStringLiteral("Не задан код ТНВЭД"));
    AddInfSelCode = code;
    AddInfSelSigns = signs;
    if (!dm_tnved)
        return 0;
    std::unique_ptr<TfmTNAddInf> window(TfmTNAddInf::CreateForCode(nullptr, code, version));
    if (!window->OpenData())
        return 0;
    int result = RunReferenceDialog(window.get());
    // QDialog::Rejected is 0, the value that here means no data, so a cancelled dialog needs its
    // own answer. ShowTnAddInfForCode would otherwise report a missing code after a cancel.
    if (result == QDialog::Rejected)
        result = TnAddInfCancelled;
    if (result == TnAddInfChosen || result == TnAddInfChosenWithName) {
        // The answer is read from the view the user chose in, and before the window is destroyed
        // at the end of this function.
        if (window->TreeView()) {
            if (const TNodeAI *node = window->SelectedNode()) {
                AddInfSelCode = node->Code;
                AddInfSelSigns = SignsText(node->Signs.get());
                AddInfSelReason = node->Reason;
                AddInfSelFullName = node->FullName;
            }
        } else if (TcdsQuery *q = window->Query(); q && q->Active() && !q->IsEmpty()) {
            AddInfSelCode = AddInfText(q, "CODE");
            AddInfSelSigns = AddInfRowSigns(q);
            AddInfSelReason = q->FieldByName(QStringLiteral("REASON"))->AsInteger();
            AddInfSelFullName = q->FieldByName(QStringLiteral("FULLNAME"))->IsNull()
                                    ? QString()
                                    : q->FieldByName(QStringLiteral("FULLNAME"))->AsString();
        }
    }
    return result;
}

int ShowTnAddInfForCode(int version, const QString &code)
{
    const int result = SelectTnAddInf(version, code, QString());
    if (result == 0)
        throw EZRNError(QStringLiteral("Дополнительная информация по коду \"%1\" не найдена!").arg(code));
    return result;
}

void ShowTnAddInfClassifier(int version)
{
    // Later calls reuse the window with its tree and query. The guarded pointer turns null if the
    // window is deleted, and the next call makes a new one.
    static QPointer<TfmTNAddInf> s_window;
    if (!s_window) {
        if (!dm_tnved)
            throw EZRNError(QStringLiteral("База данных ТН ВЭД недоступна."));
        s_window = TfmTNAddInf::CreateBrowse(nullptr, version);
        // kept for the rest of the program
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, s_window.data(), &QObject::deleteLater);
    }
    RunReferenceDialog(s_window.data());
}
