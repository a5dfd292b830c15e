// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/xsderrors.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/zrnxmldocs/xmldocsintf.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

using namespace XTree;

namespace {
// Marker colours for the narrow first column. Load gives the first to a row whose get_error_type
// answer is 1 and the second to a row of whatever other type, so a new type is still drawn.
const QColor XsdErrorKind1(255, 146, 73);
const QColor XsdErrorOther(215, 151, 152);
} // namespace

// Load comes last because it writes to both the label and the grid. SetContext has not run at that
// point, so an empty error object does not close the window while it is being built.
TfmXSDErrors::TfmXSDErrors(QWidget *owner, const TPyObject &errors) : TZRNWindow(owner, nullptr)
{
    setObjectName(QStringLiteral("fmXSDErrors"));
    setWindowTitle(QStringLiteral("Список ошибок"));
    resize(width(), 313);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_errorQty = new QLabel(this);
    m_errorQty->setObjectName(QStringLiteral("ErrorQty"));
    m_errorQty->setMinimumHeight(17);
    layout->addWidget(m_errorQty);
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("StringGrid"));
    m_grid->setColumnCount(3);
    m_grid->setColumnWidth(0, 20);
    m_grid->setColumnWidth(1, 248);
    m_grid->setColumnWidth(2, 480);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(16);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { ShowCurrentError(); });
    layout->addWidget(m_grid, 1);
    Load(errors);
}

HRESULT TfmXSDErrors::SetContext(IUnknown *context)
{
    m_dockContext = context;
    return S_OK;
}

// Puts error i of the object in row i and keeps the object. ShowCurrentError later asks it by row
// number, so the rows must stay in the object's order: sorting the grid would make a double click
// look for the wrong element.
void TfmXSDErrors::Load(const TPyObject &errors)
{
    m_errors = errors;
    m_grid->clearContents();
    m_grid->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Элемент"), QStringLiteral("Описание ошибки")});
    // One blank row stays when there is nothing to list: a count of 0 gives 1 row, a count of 5
    // gives 5.
    m_grid->setRowCount(1);
    qlonglong count = 0;
    if (!IsNone(errors)) {
        count = CallInt(errors, QStringLiteral("get_count"));
        m_grid->setRowCount(int(qMax<qlonglong>(count, 1)));
        for (int i = 0; i < count; ++i) {
            auto *marker = new QTableWidgetItem;
            marker->setBackground(
                CallInt(errors, QStringLiteral("get_error_type"), {i}) == 1 ? XsdErrorKind1 : XsdErrorOther);
            m_grid->setItem(i, 0, marker);
            m_grid->setItem(
                i, 1, new QTableWidgetItem(CallText(errors, QStringLiteral("get_node_description"), {i})));
            m_grid->setItem(
                i, 2, new QTableWidgetItem(CallText(errors, QStringLiteral("get_error_description"), {i})));
        }
        m_errorQty->setText(QStringLiteral("Количество ошибок: %1.").arg(count));
    }
    // None and an empty list both leave count at 0, so a docked window closes itself once a reload
    // finds no errors left.
    if (count == 0 && m_dockContext)
        CloseFromDock();
    else
        m_grid->viewport()->update();
}

// The window does not close itself: the dock's context is asked for its window manager. Without a
// context, or when it lacks that interface, nothing happens.
void TfmXSDErrors::CloseFromDock()
{
    ComPtr<IZRNWindowManager> manager;
    if (m_dockContext && Supports(m_dockContext.get(), manager))
        manager->ShowWindow(nullptr);
}

void TfmXSDErrors::ShowCurrentError()
{
    const int row = m_grid->currentRow();
    ComPtr<IXMLNodeFinder> finder;
    if (row < 0 || IsNone(m_errors) || !m_dockContext || !Supports(m_dockContext.get(), finder))
        return;
    // The blank row of an empty list can be current too. With a count of 0, row 0 stops here and
    // no error node is asked for.
    if (row >= CallInt(m_errors, QStringLiteral("get_count")))
        return;
    const TPyObject node = Call(m_errors, QStringLiteral("get_error_node"), {row});
    if (!finder->FindNode(QVariant::fromValue(node)))
        ShowInfoMsg(QStringLiteral("Программа не может найти указанный элемент."));
}

bool TfmXSDErrors::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Answering true keeps the key from the table's own handling. Other keys fall through to
        // the base class.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ShowCurrentError();
            return true;
        }
    }
    return TZRNWindow::eventFilter(watched, event);
}

IZRNWindow *CreateXsdErrorsWindow(const TPyObject &errors)
{
    return (new TfmXSDErrors(nullptr, errors))->AsWindow();
}
