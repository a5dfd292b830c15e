// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/xmlcheckerrors.h"

#include "framework/core/hostserver.h"
#include "services/locator/controllocator.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace {

// Shows the refusals of the XML check in a modal list and leads from a chosen line to its place in
// the document. ShowXmlCheckFindings builds the window and runs it through the installed runner or
// exec(). ChooseCurrent stores the node and accepts the dialog, and the node then goes to the
// host's control locator together with the document kind worked out from its root. The runner is
// process-wide state kept in a function static.
TXmlCheckFindingsRunner &XmlCheckFindingsRunner()
{
    static TXmlCheckFindingsRunner runner;
    return runner;
}

} // namespace

TfmXmlCheckErrors::TfmXmlCheckErrors(const QString &title, const QString &header,
                                     const QList<TXmlCheckFinding> &findings, QWidget *parent)
    : QDialog(parent), m_findings(findings)
{
    setObjectName(QStringLiteral("fmXmlCheckErrors"));
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    m_header = new QLabel(header, this);
    m_header->setWordWrap(true);
    layout->addWidget(m_header);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ErrorList"));
    for (const TXmlCheckFinding &finding : findings) {
        // No sorting or filtering here: row N of the list must stay entry N of m_findings, because
        // ChooseCurrent looks the node up by row.
        auto *item = new QListWidgetItem(finding.first, m_list);
        if (!finding.second.isEmpty())
            item->setToolTip(finding.second);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    layout->addWidget(m_list);
    auto *hint =
        new QLabel(QStringLiteral("Enter или двойной щелчок по строке: переход к графе документа"), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    layout->addWidget(hint);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { ChooseCurrent(); });
    // The key press goes to the list, not to the dialog, so the dialog has to watch it through a
    // filter.
    m_list->installEventFilter(this);
    resize(900, 400);
}

void TfmXmlCheckErrors::ChooseCurrent()
{
    const int row = m_list->currentRow();
    // A line without a node leaves the window open; row is -1 when nothing is current.
    if (row < 0 || row >= m_findings.size() || m_findings[row].second.isEmpty())
        return;
    m_node = m_findings[row].second;
    accept();
}

bool TfmXmlCheckErrors::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseCurrent();
            // Enter is consumed even when no node was chosen, otherwise it could go on to the
            // dialog and press its Close button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TXmlCheckFindingsRunner SetXmlCheckFindingsRunner(TXmlCheckFindingsRunner runner)
{
    // Hands back the previous runner so that the caller can restore it.
    return std::exchange(XmlCheckFindingsRunner(), std::move(runner));
}

QString XmlCheckDocumentType(const QString &node)
{
    static const QList<QPair<QString, QString>> kinds = {
        {QStringLiteral("ESADout_CU"), QStringLiteral("1006107E")},
        {QStringLiteral("DTSout_CU"), QStringLiteral("1006112E")},
        {QStringLiteral("DTSout"), QStringLiteral("1006044E")}};
    // "/ESADout_CU[1]/X" gives "ESADout_CU[1]", then "ESADout_CU" once the index is cut, and so
    // "1006107E".
    QString root = node.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    root = root.section(QLatin1Char('['), 0, 0);
    for (const auto &[name, kind] : kinds)
        if (root == name)
            return kind;
    return QString();
}

void ShowXmlCheckFindings(const QString &title, const QString &header,
                          const QList<TXmlCheckFinding> &findings)
{
    TfmXmlCheckErrors window(title, header, findings, QApplication::activeWindow());
    const TXmlCheckFindingsRunner &runner = XmlCheckFindingsRunner();
    const int result = runner ? runner(&window) : window.exec();
    // An accepted result from a runner is not enough: without a chosen node there is nowhere to
    // go.
    if (result != QDialog::Accepted || window.ChosenNode().isEmpty())
        return;
    if (const ComPtr<IZRNControlLocator> locator = HostService<IZRNControlLocator>())
        locator->Locate(XmlCheckDocumentType(window.ChosenNode()), window.ChosenNode());
}
