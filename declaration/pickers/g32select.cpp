// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/g32select.h"

#include "data/client/cdsquery.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/classform.h"
#include "services/python/pybridge.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Lets the user tick goods items of one declaration and hands their numbers back, to C++ callers
// and to Python scripts. ChooseGoodsItems reads the rows with a query, builds the dialog from them
// and runs it; only an accepted dialog is asked for its checked numbers.
// RegisterGoodsItemChoiceFunctions publishes the same path to scripts through G32SelectHostCall.
// Whether a list item is checkable is the shared rule: the constructor withholds it from the
// current item, and both the mass ticking and the reading of the result go by it.
enum { G32SelectNumberColumn, G32SelectCodeColumn, G32SelectNameColumn };

// A description on one line: the list shows one line per item.
QString G32SelectOneLine(QString text)
{
    // The pair goes first: replaced one by one, a "\r\n" would leave two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text.trimmed();
}

// Tells the current item from the others: the constructor gives it no flags, so this test fails
// for it.
bool G32SelectCheckable(const QTreeWidgetItem *item)
{
    return item->flags() & Qt::ItemIsUserCheckable;
}

QVariant G32SelectHostCall(const TPyArgs &args)
{
    const std::optional<QList<int>> chosen = ChooseGoodsItems(args.text(0), int(args.integer(1)));
    // An invalid value stands for a cancelled dialog and an empty list for an accepted one with
    // nothing ticked, so a script can tell them apart.
    if (!chosen)
        return QVariant();
    QVariantList numbers;
    for (int n : *chosen)
        numbers << n;
    return numbers;
}

} // namespace

QList<TG32SelectRow> ReadG32SelectRows(const QString &nd)
{
    TcdsTable *goods = dm ? dm->Doblist : nullptr;
    if (!goods)
        throw EZRNError(QStringLiteral("Товары декларации недоступны: данные деклараций не открыты."));
    // The table and column names are put into the text through the placeholders, while the
    // declaration number travels as the parameter ND and needs no quoting.
    const std::unique_ptr<TcdsQuery> q =
        dmsql::Open(goods,
                    dmsql::Text(goods, QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND ORDER BY %1"),
                                {QStringLiteral("G32"), QStringLiteral("G33"), QStringLiteral("G312C"),
                                 QStringLiteral("ND")}),
                    {{QStringLiteral("ND"), nd}});
    QList<TG32SelectRow> rows;
    // Fields are read by position, so the order here must follow the column list of the SELECT.
    for (q->First(); !q->Eof(); q->Next())
        rows.append({q->Fields(0)->AsInteger(), q->Fields(1)->AsString(), q->Fields(2)->AsString()});
    return rows;
}

TfmG32Select::TfmG32Select(const QString &nd, const QList<TG32SelectRow> &rows, int current, QWidget *parent)
    : TDForm(parent)
{
    setObjectName(QStringLiteral("fmG32Select"));
    setWindowTitle(QStringLiteral("Выбор товаров"));
    resize(640, 420);
    auto *layout = new QVBoxLayout(this);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("lblHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    m_items = new QTreeWidget(this);
    m_items->setObjectName(QStringLiteral("lvGoods"));
    m_items->setRootIsDecorated(false);
    m_items->setUniformRowHeights(true);
    m_items->setAlternatingRowColors(true);
    m_items->setHeaderLabels(
        {QStringLiteral("№"), QStringLiteral("Код ТНВЭД"), QStringLiteral("Наименование")});
    m_items->header()->setStretchLastSection(true);
    m_items->setColumnWidth(G32SelectNumberColumn, 60);
    m_items->setColumnWidth(G32SelectCodeColumn, 110);
    int checkable = 0;
    bool currentShown = false;
    for (const TG32SelectRow &row : rows) {
        const QString name = G32SelectOneLine(row.G312C);
        auto *item = new QTreeWidgetItem(m_items, {QString::number(row.G32), row.G33, name});
        // The number is kept as an integer beside its text, and Checked reads it from here.
        item->setData(G32SelectNumberColumn, Qt::UserRole, row.G32);
        // The column shows the text on one line; the tooltip keeps the original line breaks.
        item->setToolTip(G32SelectNameColumn, row.G312C);
        if (row.G32 == current) {
            // the command acts from this item: it is shown, never chosen; a
            // greyed box that no click changes keeps the numbers in line
            item->setCheckState(G32SelectNumberColumn, Qt::Unchecked);
            item->setFlags(Qt::NoItemFlags);
            currentShown = true;
            // Replaces the description tooltip set above, in each column.
            for (int c = 0; c < m_items->columnCount(); ++c)
                item->setToolTip(c, QStringLiteral("Текущий товар"));
            continue;
        }
        // Set in full rather than added to, so nothing beyond enabling, selecting and ticking is
        // possible.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(G32SelectNumberColumn, Qt::Unchecked);
        ++checkable;
    }
    layout->addWidget(m_items, 1);
    // The order of the tests matters: an empty declaration also has no checkable item, so it must
    // be told apart before the second message. With the current item alone in the list, checkable
    // is 0 and the second message appears.
    if (rows.isEmpty())
        m_hint->setText(QStringLiteral("В декларации %1 нет товаров.").arg(nd));
    else if (checkable == 0)
        m_hint->setText(QStringLiteral("В декларации %1 нет других товаров, кроме текущего.").arg(nd));
    else if (currentShown)
        m_hint->setText(QStringLiteral("Отметьте товары декларации %1.\nТекущий товар № %2 выбрать нельзя.")
                            .arg(nd)
                            .arg(current));
    else
        m_hint->setText(QStringLiteral("Отметьте товары декларации %1.").arg(nd));

    auto *panel = new QHBoxLayout;
    m_checkAll = new QPushButton(QStringLiteral("Отметить все"), this);
    m_checkAll->setObjectName(QStringLiteral("btnCheckAll"));
    m_checkNone = new QPushButton(QStringLiteral("Снять отметки"), this);
    m_checkNone->setObjectName(QStringLiteral("btnCheckNone"));
    // With nothing to tick both buttons would do nothing.
    m_checkAll->setEnabled(checkable > 0);
    m_checkNone->setEnabled(checkable > 0);
    auto *ok = new QPushButton(QStringLiteral("Выбрать"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    panel->addWidget(m_checkAll);
    panel->addWidget(m_checkNone);
    panel->addStretch(1);
    panel->addWidget(ok);
    panel->addWidget(cancel);
    layout->addLayout(panel);
    connect(m_checkAll, &QPushButton::clicked, this, [this] { SetAllChecked(true); });
    connect(m_checkNone, &QPushButton::clicked, this, [this] { SetAllChecked(false); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmG32Select::SetAllChecked(bool on)
{
    // The current item is passed over, for a check state set from code would ignore its missing
    // flags.
    for (int i = 0; i < m_items->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *item = m_items->topLevelItem(i); G32SelectCheckable(item))
            item->setCheckState(G32SelectNumberColumn, on ? Qt::Checked : Qt::Unchecked);
}

QList<int> TfmG32Select::Checked() const
{
    QList<int> numbers;
    for (int i = 0; i < m_items->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_items->topLevelItem(i);
        if (G32SelectCheckable(item) && item->checkState(G32SelectNumberColumn) == Qt::Checked)
            numbers << item->data(G32SelectNumberColumn, Qt::UserRole).toInt();
    }
    return numbers;
}

std::optional<QList<int>> ChooseGoodsItems(const QString &nd, int current)
{
    // The rows are read before the dialog is built, so EZRNError for missing declaration data
    // leaves here with no window shown.
    TfmG32Select dialog(nd, ReadG32SelectRows(nd), current, QApplication::activeWindow());
    if (RunReferenceDialog(&dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.Checked();
}

void RegisterGoodsItemChoiceFunctions()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    AddModuleFunction(QStringLiteral("decldesk"), QStringLiteral("choose_goods_items"), QStringLiteral("si"),
                      G32SelectHostCall,
                      QStringLiteral("choose_goods_items(nd, current) -> the checked goods item numbers as a "
                                     "list, or None when cancelled"));
    // Set only after the call has returned: if it throws, the next call tries again.
    s_registered = true;
}
