// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodspickers.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/util/docnumber.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Lets the user pick goods or declarations, by a multi-select list tied to a number text such as
// "1-3, 5", or by a grid with search, filter and counts. Choices travel as TSelectionList items, a
// declaration number with a goods number, where goods number 0 covers the whole declaration.
// Search, filter and the colouring of hits share one matching rule, IsInSelectionList. The entry
// points at the end add columns, load the grid layout, run ShowPicker and then read Chosen; for
// goods, the chosen lines are appended to D47. Much of this works on the tables of the global
// `dm`.
const QString PickersNotFound = QStringLiteral("Искомая информация не найдена!");

// One replaceable dialog for the program, empty until SetGoodsSearchDialog puts one in. As a local
// static it is built on first use and does not depend on the start order of other globals.
TGoodsSearchDialog &PickersSearchDialog()
{
    static TGoodsSearchDialog dialog;
    return dialog;
}

// A dataset without the field gives an empty number instead of an exception, so the same matching
// code runs over different queries.
QString PickersND(TDataSet *data)
{
    TField *f = data->FindField(QStringLiteral("ND"));
    return f ? f->AsString() : QString();
}

// 0 for a dataset without goods numbers, which IsInSelectionList reads as a question about the
// declaration alone.
int PickersG32(TDataSet *data)
{
    TField *f = data->FindField(QStringLiteral("G32"));
    return f ? f->AsInteger() : 0;
}

// The current declaration's number, empty without one.
QString PickersCurrentND()
{
    // The tests run from left to right, so the field is read only from an open table with a
    // current row.
    return dm && dm->Decl && dm->Decl->Active() && !dm->Decl->IsEmpty()
               ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
               : QString();
}

// A date column of a query: a date field, or the text the engine gave.
QDate PickersDate(TField *f)
{
    // A null gives an invalid QDate, as does a text in neither known form; callers have to expect
    // it.
    if (f->IsNull())
        return {};
    const QVariant v = f->AsVariant();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::Double)
        return DateTimeToQDate(v.toDouble());
    // Ten characters hold the date and cut off a time: "2024-03-05 00:00:00" is read as
    // "2024-03-05". The two forms cannot be mistaken for each other, since their separators and
    // positions differ.
    const QString text = v.toString().left(10);
    for (const char *format : {"yyyy-MM-dd", "dd.MM.yyyy"})
        if (const QDate d = QDate::fromString(text, QLatin1String(format)); d.isValid())
            return d;
    return {};
}

// The rows of the picker that are search hits are drawn in blue.
class TPickersHitDelegate final : public QStyledItemDelegate
{
public:
    // Keeps a copy of the test and calls it during painting, so whatever it captures must live as
    // long as the grid, and it must leave the dataset's current row alone.
    TPickersHitDelegate(QObject *parent, const std::function<bool(int row)> &hit)
        : QStyledItemDelegate(parent), m_hit(hit)
    {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base goes first: it fills the option from the model, including a text colour that
        // would otherwise replace the blue.
        QStyledItemDelegate::initStyleOption(option, index);
        if (!m_hit(index.row()))
            return;
        // Both roles are set, so a hit stays blue when its row is selected as well.
        option->palette.setColor(QPalette::Text, QColor(0, 0, 255));
        option->palette.setColor(QPalette::HighlightedText, QColor(0, 0, 255));
    }

private:
    std::function<bool(int row)> m_hit;
};

} // namespace

// With the list {A, 2} the pair A, 2 matches, A, 3 does not, and A with goods number 0 does,
// because then the declaration alone counts. An item with object 0 matches any goods line of its
// declaration. An empty list matches nothing.
bool IsInSelectionList(const QString &nd, int g32, const TSelectionList &list)
{
    bool ndFound = false;
    for (const TSelectionItem &item : list) {
        if (item.text != nd)
            continue;
        ndFound = true;
        if (g32 <= 0 || item.object == g32 || item.object == 0)
            return true;
    }
    return ndFound && g32 <= 0;
}

// Mode 0 searches from the first row, 1 forward from the row after the current one, and another
// value backward. A hit leaves the cursor on its row; a miss puts it back where it was. Without
// open rows or a list the cursor is not touched.
bool SearchInDataSet(TDataSet *data, const TSelectionList &list, int mode, bool withGoods)
{
    if (!data || !data->Active() || data->IsEmpty() || list.isEmpty())
        return false;
    const TBookmark here = data->GetBookmark();
    const auto matches = [&] {
        // Without goods numbers 0 is passed, so one hit in a declaration is enough for its row to
        // match.
        return withGoods ? IsInSelectionList(PickersND(data), PickersG32(data), list)
                         : IsInSelectionList(PickersND(data), 0, list);
    };
    data->DisableControls();
    // The guard covers the early returns and exceptions, so the controls do not stay disabled
    // after a hit.
    const auto enable = qScopeGuard([data] { data->EnableControls(); });
    if (mode == 0) {
        for (data->First(); !data->Eof(); data->Next())
            if (matches())
                return true;
    } else if (mode == 1) {
        // Starts on the next row; otherwise a repeated search would find the current hit again.
        for (data->Next(); !data->Eof(); data->Next())
            if (matches())
                return true;
    } else {
        while (!data->Bof()) {
            data->Prior();
            // A Prior that ran into the beginning has no new row to offer, so the walk ends before
            // the test.
            if (data->Bof())
                break;
            if (matches())
                return true;
        }
    }
    data->GotoBookmark(here);
    return false;
}

// Returns the dialog used so far, so a caller can put it back later. An empty function brings back
// the built-in RunSearchDialog.
TGoodsSearchDialog SetGoodsSearchDialog(TGoodsSearchDialog dialog)
{
    return std::exchange(PickersSearchDialog(), std::move(dialog));
}

// A kind above 1 asks for filter conditions, a lower one for search conditions. The list is
// emptied first, so an abandoned dialog leaves no old items in it. The picker acts on the answers
// 1 (use the list) and 7 (nothing found) and treats others as no change.
int AskSearchOrFilter(TSelectionList &list, int kind)
{
    const QString title = kind > 1 ? QStringLiteral("Фильтр") : QStringLiteral("Поиск информации");
    list.clear();
    if (PickersSearchDialog())
        return PickersSearchDialog()(title, list, kind);
    return RunSearchDialog(title, &list, kind > 1);
}

// --- the goods-number text ----------------------------------------------------------

QString GoodsNumberText(const QList<bool> &marked)
{
    QStringList parts;
    for (int i = 0; i < marked.size(); ++i) {
        if (!marked[i])
            continue;
        // Extends the run to its last marked neighbour. Marks on the items 1, 2, 3 and 5 give j =
        // 2 for i = 0, so "1-3", and then "5" alone. Setting i to j below keeps the run from being
        // listed again.
        int j = i;
        while (j + 1 < marked.size() && marked[j + 1])
            ++j;
        parts << (j == i ? QString::number(i + 1) : QStringLiteral("%1-%2").arg(i + 1).arg(j + 1));
        i = j;
    }
    return parts.join(QStringLiteral(", "));
}

// Reads forgivingly: parts that make no sense are dropped without an error, and the returned text
// holds what was accepted. With a count of 10, "1-3; 5, 12" marks 1, 2, 3 and 5 and returns "1-3,
// 5". `marked` gets exactly `count` entries whatever it held before.
QString ParseGoodsNumberText(const QString &text, int count, QList<bool> &marked)
{
    marked = QList<bool>(count, false);
    QString clean = text;
    clean.replace(u';', u',');
    // Blanks are removed altogether, so "1 - 3" reads as "1-3"; commas and semicolons are what
    // separates the parts.
    clean.remove(u' ');
    clean.remove(u'\t');
    QStringList kept;
    const QStringList parts = clean.split(u',');
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        const QString part = it->trimmed();
        if (part.isEmpty())
            continue;
        QList<int> words;
        // Empty pieces are skipped, so "-5" is 5 and "3-" is 3. A word that is no number, or too
        // large for an int, becomes -1 and fails the range checks below. Words after the second
        // are ignored.
        for (const QString &w : part.split(u'-', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = w.toInt(&ok);
            words << (ok ? n : -1);
        }
        if (words.isEmpty())
            continue;
        if (words.size() == 1) {
            const int n = words[0];
            // Keeps n - 1 inside `marked`; numbers count from 1, the list from 0.
            if (n < 1 || n > count)
                continue;
            kept << QString::number(n);
            marked[n - 1] = true;
            continue;
        }
        const int a = words[0];
        int b = words[1];
        if (b < a || a < 1 || a > count)
            continue;
        // A range that starts inside the list but runs over its end is cut, not dropped: with a
        // count of 10, "8-15" becomes "8-10". Without this the loop would write past the end of
        // `marked`.
        b = std::min(b, count);
        kept << QStringLiteral("%1-%2").arg(a).arg(b);
        for (int i = a; i <= b; ++i)
            marked[i - 1] = true;
    }
    std::sort(kept.begin(), kept.end());
    return kept.join(QStringLiteral(", "));
}

// --- TfmGDSList ------------------------------------------------------------------------

TfmGDSList::TfmGDSList(const TSelectionList &items, const QString &allCaption, const QString &okCaption,
                       QWidget *parent)
    : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("fmGDSList"));
    setWindowTitle(QStringLiteral("Список товаров"));
    setSizeGripEnabled(true);
    setMinimumWidth(494);
    auto *layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("GDSList"));
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const TSelectionItem &item : items)
        m_list->addItem(item.text);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *n1 = popup->addAction(QStringLiteral("Выделить по условию"));
    n1->setObjectName(QStringLiteral("N1"));
    n1->setToolTip(QStringLiteral("Выделить товары по условию"));
    connect(n1, &QAction::triggered, this, [this] { AskCondition(true); });
    QAction *n2 = popup->addAction(QStringLiteral("Снять отметку по условию"));
    n2->setObjectName(QStringLiteral("N2"));
    n2->setToolTip(QStringLiteral("Снять отметку товаров по условию"));
    connect(n2, &QAction::triggered, this, [this] { AskCondition(false); });
    QAction *n3 = popup->addAction(QStringLiteral("Снять отметку у всех товаров"));
    n3->setObjectName(QStringLiteral("N3"));
    n3->setToolTip(QStringLiteral("Снять отметку товаров по условию"));
    connect(n3, &QAction::triggered, this, [this] { UnselectAll(); });
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &pos) { popup->popup(m_list->viewport()->mapToGlobal(pos)); });
    // the text follows the marks when the list loses focus
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // A change made while the focus is elsewhere leaves the number text alone. The methods
        // that mark from code block the list's signals, and where the text has to follow they
        // rewrite it themselves.
        if (!m_list->hasFocus())
            return;
        RebuildNumberText();
    });
    layout->addWidget(m_list, 1);
    m_nums = new QLineEdit(this);
    m_nums->setObjectName(QStringLiteral("lstNums"));
    connect(m_nums, &QLineEdit::editingFinished, this, [this] { lstNumsExit(); });
    layout->addWidget(m_nums);
    auto *buttons = new QHBoxLayout;
    auto *all = new QPushButton(allCaption.isEmpty() ? QStringLiteral("Во все товары") : allCaption, this);
    all->setObjectName(QStringLiteral("btnAll"));
    // A third result beside accept and reject: ShowGoodsNumberList then returns the complete list,
    // whatever is marked.
    connect(all, &QPushButton::clicked, this, [this] { done(mrAll); });
    auto *ok = new QPushButton(
        okCaption.isEmpty() ? QStringLiteral("Да, скопируйте в эти товары") : okCaption, this);
    ok->setObjectName(QStringLiteral("btnSelected"));
    // Numbers typed but not yet applied are turned into marks before the dialog closes. If leaving
    // the field has already done so, the text is no longer modified and the call does nothing.
    connect(ok, &QPushButton::clicked, this, [this] {
        lstNumsExit();
        accept();
    });
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("BitBtn3"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(all);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// One entry per list row in row order, so an index here is also an index into the items the dialog
// was built from.
QList<bool> TfmGDSList::Marked() const
{
    QList<bool> marked;
    for (int i = 0; i < m_list->count(); ++i)
        marked << m_list->item(i)->isSelected();
    return marked;
}

// Signals are blocked so that setting the rows one by one does not rebuild the text each time. A
// list shorter than the rows leaves the remaining rows as they are; extra entries are ignored.
void TfmGDSList::setMarked(const QList<bool> &marked)
{
    const QSignalBlocker block(m_list);
    for (int i = 0; i < m_list->count() && i < marked.size(); ++i)
        m_list->item(i)->setSelected(marked[i]);
}

// Changes only rows that contain the condition, so several conditions can be applied one after
// another. An empty condition is contained in any text and would hit every row; AskCondition stops
// it beforehand.
void TfmGDSList::SelectByCondition(const QString &condition, bool select)
{
    const QSignalBlocker block(m_list);
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->text().contains(condition, Qt::CaseInsensitive))
            m_list->item(i)->setSelected(select);
    RebuildNumberText();
}

void TfmGDSList::UnselectAll()
{
    setMarked(QList<bool>(m_list->count(), false));
    RebuildNumberText();
}

// The text is marked as unmodified because lstNumsExit takes a modified text for the user's typing
// and parses it back into marks.
void TfmGDSList::RebuildNumberText()
{
    m_nums->setText(GoodsNumberText(Marked()));
    m_nums->setModified(false);
}

// The way from text to marks. Text written by RebuildNumberText is left alone; typed text replaces
// the whole set of marks and is then shown in its accepted form.
void TfmGDSList::lstNumsExit()
{
    if (!m_nums->isModified())
        return;
    QList<bool> marked;
    const QString text = ParseGoodsNumberText(m_nums->text(), m_list->count(), marked);
    setMarked(marked);
    m_nums->setText(text);
    m_nums->setModified(false);
}

void TfmGDSList::AskCondition(bool select)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(
        this, select ? QStringLiteral("Выделить товары") : QStringLiteral("Снять отметку"),
        QStringLiteral("Условие"), QLineEdit::Normal, QString(), &ok);
    // Blanks alone count as no condition, but an accepted answer is passed on untrimmed, so blanks
    // around a word take part in the match.
    if (!ok || answer.trimmed().isEmpty())
        return;
    SelectByCondition(answer.toLower(), select);
}

// `out` gets the marked items after the confirm button, a full copy after the button for all
// goods, and nothing after a cancel. The raw dialog result is returned so that the caller can tell
// the first two apart.
int ShowGoodsNumberList(const TSelectionList &items, TSelectionList &out, const QString &allCaption,
                        const QString &okCaption)
{
    const TSelectionList copy = items; // items and out may be one list
    TfmGDSList dialog(copy, allCaption, okCaption, QApplication::activeWindow());
    const int result = dialog.exec();
    out.clear();
    if (result == QDialog::Accepted) {
        const QList<bool> marked = dialog.Marked();
        for (int i = 0; i < copy.size(); ++i)
            if (marked.value(i))
                out << copy[i];
    } else if (result == TfmGDSList::mrAll) {
        out = copy;
    }
    return result;
}

// For callers that need to know only whether there is a choice; both confirming buttons count as
// true.
bool EditGoodsNumberList(const TSelectionList &items, TSelectionList &out)
{
    const int result = ShowGoodsNumberList(items, out);
    return result == QDialog::Accepted || result == TfmGDSList::mrAll;
}

// --- TfmSelDoblist ---------------------------------------------------------------------

TfmSelDoblist::TfmSelDoblist(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSelDoblist"));
    setWindowTitle(QStringLiteral("Выбор товара для копирования"));
    setSizeGripEnabled(true);
    resize(900, 520);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(
        QStringLiteral("Выберите декларацию и необходимый товар для копирования в текущую декларацию"), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
    layout->addWidget(m_label);

    auto *bar = new QHBoxLayout;
    // Builds a button of the bar and wires its action. Exceptions are shown as a message inside
    // the slot, since they must not travel through Qt's event loop.
    const auto tool = [this, bar](const char *name, const QString &caption, const QString &hint,
                                  const QKeySequence &key, const std::function<void()> &run) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        if (!key.isEmpty())
            b->setShortcut(key);
        connect(b, &QToolButton::clicked, this, [run] {
            try {
                run();
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
        bar->addWidget(b);
        return b;
    };
    tool("FindGoods", QStringLiteral("Поиск"), QStringLiteral("Поиск товаров в списке"),
         QKeySequence(Qt::CTRL | Qt::Key_F), [this] { FindGoods(); });
    m_next = tool("NextGoods", QStringLiteral("Поиск вперед"), QStringLiteral("Продолжить поиск вперед"),
                  QKeySequence(Qt::Key_F3), [this] { SearchFound(1); });
    m_prev = tool("PrevGoods", QStringLiteral("Поиск назад"), QStringLiteral("Продолжить поиск назад"), {},
                  [this] { SearchFound(2); });
    // Repeating a search makes sense only after one has run; SearchFound switches the two buttons
    // from then on.
    m_next->setEnabled(false);
    m_prev->setEnabled(false);
    m_cbFilter = new QCheckBox(this);
    m_cbFilter->setObjectName(QStringLiteral("cbFilter"));
    m_cbFilter->setToolTip(QStringLiteral("Вкл. фильтр"));
    m_cbFilter->setEnabled(false);
    // clicked comes from the user alone, so the setChecked call in ApplyFilter does not start the
    // filter a second time.
    connect(m_cbFilter, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            ApplyFilter(true);
        else
            UnFilterGoods();
    });
    bar->addWidget(m_cbFilter);
    tool("FilterGoods", QStringLiteral("Фильтр"), QStringLiteral("Условия фильтра"), {},
         [this] { FilterGoods(); });
    bar->addStretch(1);
    layout->addLayout(bar);

    m_source = new TDataSource(this);
    // A call without a field refreshes the description below the grid; changes of a single field
    // are passed over.
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            updateMemo();
    };
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh2"));
    m_grid->SetGridReadOnly(true);
    m_grid->SetRowSelect(true);
    m_grid->SetMultiSelect(true);
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns();
    // Grid rows count from 0 and records from 1, hence row + 1. The empty search list is tested
    // first, so painting reads no records before a search. Goods numbers take part only in the
    // goods picker, as in SearchFound.
    m_grid->setItemDelegate(new TPickersHitDelegate(m_grid, [this](int row) {
        if (m_found.isEmpty() || !m_rows || !m_rows->Active() || row >= m_rows->RecordCount())
            return false;
        bool hit = false;
        m_rows->ReadRecordAt(row + 1, [&] {
            hit = IsInSelectionList(PickersND(m_rows), m_pickerKind == 1 ? PickersG32(m_rows) : 0, m_found);
        });
        return hit;
    }));
    m_grid->OnGetCellText = [](TDBGridEh *, TColumnEh *, QString &text) {
        if (!text.contains(u'\n') && !text.contains(u'\r'))
            return false;
        // The pair goes first, so a Windows line end becomes one blank and not two. The cell then
        // stays on one line.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(u'\n', u' ');
        text.replace(u'\r', u' ');
        return true;
    };
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        // A double click on an empty grid must not close the dialog as if something had been
        // chosen.
        if (m_rows && !m_rows->IsEmpty())
            accept();
    });
    if (m_grid->selectionModel())
        connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { SetLblRecsExecute(); });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *popup = new QMenu(this);
    QAction *all = popup->addAction(QStringLiteral("Отметить все товары"));
    all->setObjectName(QStringLiteral("SelectAll"));
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(all, &QAction::triggered, this, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_grid->SelectAllRows();
        QApplication::restoreOverrideCursor();
        SetLblRecsExecute();
    });
    QAction *none = popup->addAction(QStringLiteral("Снять отметку с товаров"));
    none->setObjectName(QStringLiteral("UnSelectAll"));
    none->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    connect(none, &QAction::triggered, this, [this] {
        m_grid->ResetSelection();
        SetLblRecsExecute();
    });
    QAction *g07 = popup->addAction(QStringLiteral("Скопировать таможенный номер в буфер обмена"));
    g07->setObjectName(QStringLiteral("acCopyG07"));
    g07->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F7));
    connect(g07, &QAction::triggered, this, [this] {
        // Copies the number of the current row, not of the marked ones, and does nothing when the
        // rows have no G07.
        if (TField *f = m_rows ? m_rows->FindField(QStringLiteral("G07")) : nullptr)
            QGuiApplication::clipboard()->setText(f->AsString());
    });
    // The states are worked out as the menu opens, because marks, filter and dataset may have
    // changed since. The rows of OpenGoodsPickerRows have no G07, so the copy entry is hidden
    // there.
    connect(popup, &QMenu::aboutToShow, this, [this, all, none, g07] {
        const int selected = int(m_grid->SelectedRecNos().size());
        const int rows = m_rows && m_rows->Active() ? m_rows->RecordCount() : 0;
        all->setEnabled(selected < rows);
        none->setEnabled(selected > 0);
        g07->setVisible(m_rows && m_rows->FindField(QStringLiteral("G07")));
    });
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &pos) { popup->popup(m_grid->viewport()->mapToGlobal(pos)); });
    layout->addWidget(m_grid, 3);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("DBMemo1"));
    m_memo->setReadOnly(true);
    m_memo->setMaximumHeight(90);
    layout->addWidget(m_memo);

    auto *bottom = new QHBoxLayout;
    m_lblRecs = new QLabel(this);
    m_lblRecs->setObjectName(QStringLiteral("lblRecs"));
    bottom->addWidget(m_lblRecs, 1);
    auto *ok = new QPushButton(QStringLiteral("Загрузить"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("Button3"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
}

TfmSelDoblist::~TfmSelDoblist()
{
    // The filter callback captures this dialog, while the dataset belongs to the caller and may
    // live longer; the callback has to go with the dialog.
    if (m_rows)
        m_rows->OnFilterRecord = nullptr;
}

void TfmSelDoblist::AddPickerColumn(const QString &field, const QString &title, int width)
{
    TColumnEh *c = m_grid->AddColumn(field, title, width);
    c->SetColor(TDBGridEh::InfoBackgroundColor());
}

// Decided by the dataset's fields, not by the picker kind, so the filter works with the columns
// that are really there.
bool TfmSelDoblist::hasGoodsNumbers() const
{
    return m_rows && m_rows->FindField(QStringLiteral("G32"));
}

void TfmSelDoblist::updateMemo()
{
    TField *f = m_rows && m_rows->Active() ? m_rows->FindField(QStringLiteral("G312C")) : nullptr;
    m_memo->setPlainText(f ? f->AsString() : QString());
}

// Columns and a preset filter must be in place before the call. It opens the rows if needed,
// attaches them, applies the filter and counts. Without `modal` it stops there and returns false;
// otherwise true means that the user accepted.
bool TfmSelDoblist::ShowPicker(TDataSet *rows, int filterKind, int pickerKind, bool modal)
{
    const QString current = PickersCurrentND();
    m_filterKind = filterKind;
    m_pickerKind = pickerKind;
    m_rows = rows;
    if (dm && dm->Decl)
        dm->Decl->DisableControls();
    // Runs on each way out. If the current declaration has changed meanwhile, it is looked up
    // again while the controls are still off, so attached views do not show the detour.
    const auto restore = qScopeGuard([&] {
        if (!dm || !dm->Decl)
            return;
        if (!current.isEmpty() && PickersCurrentND() != current)
            dm->LocateDecl(current);
        dm->Decl->EnableControls();
    });
    if (!rows->Active())
        rows->Open();
    m_source->SetDataSet(rows);
    // A filter set through FilterList() takes effect at once; without one the rows are shown
    // complete.
    if (!m_filter.isEmpty())
        ApplyFilter(true);
    // The goods total comes from the table itself, because the record count follows the filter
    // that may just have been applied.
    if (pickerKind == 1 && dm && dm->Doblist)
        m_totalCount =
            dmsql::Scalar(dm->Doblist,
                          dmsql::Text(dm->Doblist, QStringLiteral("SELECT COUNT(*) FROM %0"), {}), {})
                .toInt();
    else
        m_totalCount = rows->RecordCount();
    updateMemo();
    SetLblRecsExecute();
    if (!modal)
        return false;
    return exec() == QDialog::Accepted;
}

// True applies m_filter, false removes the filter; both try to return to the row that was current.
// An empty m_filter applied with true hides every row, since nothing matches it.
void TfmSelDoblist::ApplyFilter(bool withTest)
{
    if (!m_rows)
        return;
    m_rows->DisableControls();
    // Runs after the return to the old row and also on an exception. The box is set from the
    // dataset's real state, so it cannot disagree with what the grid shows.
    const auto enable = qScopeGuard([this] {
        m_rows->EnableControls();
        m_cbFilter->setChecked(m_rows->Filtered());
        m_cbFilter->setToolTip(m_rows->Filtered() ? QStringLiteral("Выкл. фильтр")
                                                  : QStringLiteral("Вкл. фильтр"));
        m_cbFilter->setEnabled(true);
        SetLblRecsExecute();
    });
    const bool goods = hasGoodsNumbers();
    // The row is remembered by its key, since its record number changes when the filter does.
    const QString nd = m_rows->IsEmpty() ? QString() : PickersND(m_rows);
    const int g32 = goods && !m_rows->IsEmpty() ? PickersG32(m_rows) : 0;
    m_rows->SetFiltered(false);
    m_rows->OnFilterRecord = nullptr;
    // Marks are record numbers of the old view; kept, they would point at other rows after the
    // change.
    m_grid->ResetSelection();
    if (withTest) {
        m_rows->OnFilterRecord = [this, goods](TDataSet *data, bool &accept) {
            accept = IsInSelectionList(PickersND(data), goods ? PickersG32(data) : 0, m_filter);
        };
        // Switched on only after the callback is in place, and the count is read after that, so it
        // covers the filtered rows.
        m_rows->SetFiltered(true);
        m_rows->First();
        m_filteredCount = m_rows->RecordCount();
    }
    if (!nd.isEmpty()) {
        // The number of a declaration repeats over its goods lines, so the goods number is needed
        // to come back to the same line.
        if (g32 > 0)
            m_rows->Locate(QStringLiteral("ND;G32"), QVariantList{nd, g32});
        else
            m_rows->Locate(QStringLiteral("ND"), nd);
    }
}

// m_filter is kept, so ticking the box again restores the same conditions without asking.
void TfmSelDoblist::UnFilterGoods()
{
    if (m_rows && m_rows->Filtered())
        ApplyFilter(false);
}

bool TfmSelDoblist::NextEnabled() const
{
    return m_next->isEnabled();
}

bool TfmSelDoblist::PrevEnabled() const
{
    return m_prev->isEnabled();
}

void TfmSelDoblist::FindGoods()
{
    TSelectionList hits;
    const int answer = AskSearchOrFilter(hits, m_pickerKind);
    // Another answer leaves the previous hits and buttons as they are; the dialog filled a local
    // list for that reason.
    if (answer != 1 && answer != 7)
        return;
    m_found.clear();
    m_next->setEnabled(false);
    m_prev->setEnabled(false);
    m_grid->viewport()->update();
    if (answer == 1) {
        m_found = hits;
        SearchFound(0);
    } else {
        ShowInfoMsg(PickersNotFound);
    }
}

// A direction that found nothing is switched off and the opposite one stays available. After a
// miss forward or backward the user may start again from the top; that second call uses mode 0,
// which ends with a message on a miss, so the recursion stops there.
void TfmSelDoblist::SearchFound(int mode)
{
    const bool found = SearchInDataSet(m_rows, m_found, mode, m_pickerKind == 1);
    if (mode == 0) {
        m_prev->setEnabled(false);
        m_next->setEnabled(found);
    } else if (mode == 1) {
        m_prev->setEnabled(true);
        m_next->setEnabled(found);
    } else {
        m_prev->setEnabled(found);
        m_next->setEnabled(true);
    }
    m_grid->viewport()->update();
    if (found)
        return;
    if (mode == 0)
        ShowInfoMsg(PickersNotFound);
    else if (AskYesNo(QStringLiteral("Информация не найдена.\r\nПовторить поиск от начала списка")))
        SearchFound(0);
}

void TfmSelDoblist::FilterGoods()
{
    TSelectionList answer;
    const int result = AskSearchOrFilter(answer, m_filterKind);
    if (result != 1 && result != 7)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // Earlier hits are dropped with the old view; the search buttons stay off until a new search
    // has run.
    m_found.clear();
    m_next->setEnabled(false);
    m_prev->setEnabled(false);
    // Answer 7 leaves an empty list, which matches no row, so the grid shows that nothing fits.
    m_filter = result == 1 ? answer : TSelectionList();
    ApplyFilter(true);
}

// Puts the line together from the parts that apply. With a filter and two marks it can read "Всего
// товаров: 120. Товаров в списке: 8. Выделено товаров: 2."
void TfmSelDoblist::SetLblRecsExecute()
{
    const bool goods = m_pickerKind == 1;
    const QString word = goods ? QStringLiteral("товаров") : QStringLiteral("ДТ");
    QString text = QStringLiteral("Всего %1: %2.").arg(word).arg(m_totalCount);
    if (m_cbFilter->isChecked())
        text += QStringLiteral(" %1 в списке: %2.")
                    .arg(goods ? QStringLiteral("Товаров") : QStringLiteral("ДТ"))
                    .arg(m_filteredCount);
    if (const int selected = int(m_grid->SelectedRecNos().size()); selected > 0)
        text += QStringLiteral(" Выделено %1: %2.").arg(word).arg(selected);
    m_lblRecs->setText(text);
}

// Returns the marked rows, or the current row when none is marked, so a plain click and confirm is
// enough. Closed or empty rows give an empty list. Goods number 0 is returned where the rows have
// none.
TSelectionList TfmSelDoblist::Chosen() const
{
    TSelectionList list;
    if (!m_rows || !m_rows->Active() || m_rows->IsEmpty())
        return list;
    const QList<int> recNos = m_grid->SelectedRecNos();
    if (recNos.isEmpty()) {
        list << TSelectionItem{PickersND(m_rows), PickersG32(m_rows)};
        return list;
    }
    // Reading the marked rows moves the cursor, so its place is kept and the controls stay off
    // until it is back.
    const TBookmark here = m_rows->GetBookmark();
    m_rows->DisableControls();
    for (int recNo : recNos) {
        m_rows->SetRecNo(recNo);
        list << TSelectionItem{PickersND(m_rows), PickersG32(m_rows)};
    }
    m_rows->GotoBookmark(here);
    m_rows->EnableControls();
    return list;
}

// --- the entry points ------------------------------------------------------------------

bool SelectDeclNumbers(TDataSet *query, QStringList &numbers, bool multiple)
{
    // Emptied first, so a cancelled choice does not leave the caller with old numbers.
    numbers.clear();
    if (!query)
        return false;
    TfmSelDoblist picker(QApplication::activeWindow());
    for (const auto &[field, title] : {std::pair{"ND", "Номер декларации"}, std::pair{"G011", "Напр."},
                                       std::pair{"G012", "Т. режим"}, std::pair{"G05", "Кол-во товаров"},
                                       std::pair{"G542", "Дата"}, std::pair{"G07", "Справочный номер"}})
        picker.AddPickerColumn(QLatin1String(field), QString::fromUtf8(title));
    picker.Memo()->hide();
    picker.Instruction()->hide();
    // The stored layout is applied to columns that must already exist, so it comes after the loop
    // above.
    LoadGridLayout(QStringLiteral("SELECTND_GRID"), picker.Grid(), 23);
    picker.Grid()->SetMultiSelect(multiple);
    picker.setWindowTitle(multiple ? QStringLiteral("Выберите номера ДТ")
                                   : QStringLiteral("Выберите номер ДТ"));
    const bool ok = picker.ShowPicker(query, 2, 0);
    // Saved before the result is looked at, so changed columns are kept after a cancel too.
    SaveGridLayout(QStringLiteral("SELECTND_GRID"), picker.Grid());
    if (!ok || query->IsEmpty())
        return false;
    for (const TSelectionItem &item : picker.Chosen())
        numbers << item.text;
    return true;
}

// The left join keeps goods lines that have no matching declaration row; their sender and
// recipient are then null. The order by declaration and goods number keeps the lines of one
// declaration together. The caller owns the query.
std::unique_ptr<TcdsQuery> OpenGoodsPickerRows()
{
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан"));
    const QString d = dmsql::Table(dm->Doblist), h = dmsql::Table(dm->Decl);
    const auto g = [](const char *c) { return dmsql::Column(dm->Doblist, QLatin1String(c)); };
    const auto e = [](const char *c) { return dmsql::Column(dm->Decl, QLatin1String(c)); };
    const QString sql =
        QStringLiteral("SELECT g.%1, g.%2, g.%3, g.%4, h.%5, h.%6 FROM %7 g LEFT JOIN %8 h "
                       "ON h.%9 = g.%1 ORDER BY g.%1, g.%2")
            .arg(g("ND"), g("G32"), g("G33"), g("G312C"), e("G022"), e("G082"), d, h, e("ND"));
    return dmsql::Open(dm->Doblist, sql, {});
}

// Proposes the declarations that the item names as previous documents: it reads their three number
// parts from Decl_g40, builds registration numbers and looks these up in G07. The items carry
// object 0, so each found declaration passes with all its goods. No documents or no match gives an
// empty list, and the picker then opens unfiltered.
TSelectionList PreviousDocFilter(const QString &nd, int g32)
{
    TSelectionList filter;
    if (!dm || nd.isEmpty())
        return filter;
    TcdsTable *g40 = dm->Decl_g40;
    const auto c = [g40](const char *n) { return dmsql::Column(g40, QLatin1String(n)); };
    std::unique_ptr<TcdsQuery> docs = dmsql::Open(
        g40,
        QStringLiteral("SELECT DISTINCT %1, %2, %3 FROM %4 WHERE %5 = :ND AND %6 = :G32 AND %7 = :DOCTYP")
            .arg(c("G40_1"), c("G40_2"), c("G40_3"), dmsql::Table(g40), c("ND"), c("G32"), c("G40_DOCTYP")),
        {{QStringLiteral("ND"), nd},
         {QStringLiteral("G32"), g32},
         {QStringLiteral("DOCTYP"), QStringLiteral("01")}});
    // one bound value per registration number: quotes in a number stay its own text
    dmsql::TValues values;
    QStringList marks;
    for (docs->First(); !docs->Eof(); docs->Next()) {
        const QString number = MakeDocNumber(docs->Fields(0)->AsString(), docs->Fields(2)->AsString(),
                                             PickersDate(docs->Fields(1)));
        // The count before the append gives the index, so the marks run :N0, :N1 and so on. The
        // value is bound under the same name without its colon.
        marks << QStringLiteral(":N%1").arg(marks.size());
        values << qMakePair(marks.last().mid(1), QVariant(number));
    }
    // An empty list would give "IN ()", which is not valid in standard SQL.
    if (marks.isEmpty())
        return filter;
    std::unique_ptr<TcdsQuery> decls = dmsql::Open(
        dm->Decl,
        QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %3 IN (%4)")
            .arg(dmsql::Column(dm->Decl, QStringLiteral("ND")), dmsql::Table(dm->Decl),
                 dmsql::Column(dm->Decl, QStringLiteral("G07")), marks.join(QStringLiteral(", "))),
        values);
    for (decls->First(); !decls->Eof(); decls->Next())
        filter << TSelectionItem{decls->Fields(0)->AsString(), 0};
    return filter;
}

// Appends one row to D47 for the current goods line: fields of the source line under the same
// names, then the keys of the target and a reference to the source. Needs an open, non-empty
// Doblist.
void AddGoodsToD47(const QString &sourceND, int sourceG32)
{
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        throw EZRNError(QStringLiteral("Нет текущего товара для добавления в гр.47"));
    TcdsTable *d47 = dm->D47;
    if (!d47->Active())
        d47->Open();
    d47->Last();
    // Continues from the last row, so a last number of 4 gives 5 and an empty table starts at 1.
    // This relies on the rows being ordered by G32_1.
    const int next = d47->IsEmpty() ? 1 : d47->FieldByName(QStringLiteral("G32_1"))->AsInteger() + 1;
    const QString g07 =
        dmsql::Scalar(dm->Decl,
                      QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :ND")
                          .arg(dmsql::Column(dm->Decl, QStringLiteral("G07")), dmsql::Table(dm->Decl),
                               dmsql::Column(dm->Decl, QStringLiteral("ND"))),
                      {{QStringLiteral("ND"), sourceND}})
            .toString();
    const QDate date = DocNumberDate(g07);
    std::unique_ptr<TcdsQuery> source =
        dmsql::Open(dm->Doblist,
                    QStringLiteral("SELECT * FROM %1 WHERE %2 = :ND AND %3 = :G32")
                        .arg(dmsql::Table(dm->Doblist), dmsql::Column(dm->Doblist, QStringLiteral("ND")),
                             dmsql::Column(dm->Doblist, QStringLiteral("G32"))),
                    {{QStringLiteral("ND"), sourceND}, {QStringLiteral("G32"), sourceG32}});
    // The target's keys are read before the append begins, so the row is tied to the line that was
    // current at the call.
    const QString nd = dm->Doblist->FieldByName(QStringLiteral("ND"))->AsString();
    const int g32 = dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
    d47->Append();
    try {
        // Copies by name and skips nulls, so fields the source lacks keep what Append gave them.
        // It must run before the fixed values below, since the source's own ND and G32 are copied
        // as well and have to be overwritten.
        if (!source->IsEmpty())
            for (int i = 0; i < d47->FieldCount(); ++i)
                if (TField *s = source->FindField(d47->Fields(i)->FieldName()); s && !s->IsNull())
                    d47->Fields(i)->SetAsVariant(s->AsVariant());
        // Fields that D47 does not have are passed over.
        const auto set = [d47](const char *name, const QVariant &value) {
            if (TField *f = d47->FindField(QLatin1String(name)))
                f->SetAsVariant(value);
        };
        set("ND", nd);
        set("G32", g32);
        set("G32_1", next);
        set("G40_1", DocNumberCustomsCode(g07));
        set("G40_2", date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString());
        set("G40_3", DocNumberTail(g07, false));
        set("G40_4", sourceG32);
        d47->Post();
    } catch (...) {
        // Takes back the unfinished row, so the table does not stay in insert mode, and passes the
        // error on.
        d47->Cancel();
        throw;
    }
    // Back on the last row after the refresh, ready for the next call to count on from it.
    d47->Refresh();
    d47->Last();
}

// The whole path of copying goods: open the rows, propose a filter from the previous documents of
// the current line, let the user choose, and append the choices one by one. An error in one of
// them ends the loop; rows posted before it remain.
void SelectGoodsToCopy()
{
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан"));
    TfmSelDoblist picker(QApplication::activeWindow());
    std::unique_ptr<TcdsQuery> rows = OpenGoodsPickerRows();
    for (const auto &[field, title, width] :
         {std::tuple{"ND", "Номер декларации", 0}, std::tuple{"G32", "Номер товара", 0},
          std::tuple{"G33", "Код товара", 70}, std::tuple{"G312C", "Наименование товара", 100},
          std::tuple{"G022", "Отправитель", 100}, std::tuple{"G082", "Получатель", 100}})
        picker.AddPickerColumn(QLatin1String(field), QString::fromUtf8(title), width);
    LoadGridLayout(QStringLiteral("SELECTDOBLIST_GRID"), picker.Grid(), 23);
    picker.Memo()->setStyleSheet(QStringLiteral("background-color: #ffffe1"));
    const QString nd = PickersCurrentND();
    const int g32 = dm->Doblist->Active() && !dm->Doblist->IsEmpty()
                        ? dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger()
                        : 0;
    picker.FilterList() = PreviousDocFilter(nd, g32);
    // Set before the dialog runs, so the layout is saved after a cancel or an error as well.
    const auto save =
        qScopeGuard([&] { SaveGridLayout(QStringLiteral("SELECTDOBLIST_GRID"), picker.Grid()); });
    if (!picker.ShowPicker(rows.get(), 3, 1))
        return;
    // Taken as a copy before the first append, so the loop does not depend on the picker's cursor
    // or marks.
    const TSelectionList chosen = picker.Chosen();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    for (const TSelectionItem &item : chosen)
        AddGoodsToD47(item.text, item.object);
}
