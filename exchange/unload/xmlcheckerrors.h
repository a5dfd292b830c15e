// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QListWidget;

// One refusal line of the XML writer and the node of the document it is about
// (empty when the line names none).
using TXmlCheckFinding = QPair<QString, QString>;

// The refusals of "Проверка XML", one line each: a double click or Enter on a
// line that names a node closes the list and leads to the window and control
// of the box behind it (the control locator). Main thread.
class EXCHANGE_EXPORT TfmXmlCheckErrors : public QDialog
{
    Q_OBJECT

public:
    TfmXmlCheckErrors(const QString &title, const QString &header, const QList<TXmlCheckFinding> &findings,
                      QWidget *parent = nullptr);

    QListWidget *List() const { return m_list; }
    QLabel *Header() const { return m_header; }
    // The node of the line chosen; empty until one is.
    QString ChosenNode() const { return m_node; }
    // Chooses the current line when it names a node (the double click and Enter).
    void ChooseCurrent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<TXmlCheckFinding> m_findings;
    QLabel *m_header;
    QListWidget *m_list;
    QString m_node;
};

// The document kind of a node by its document's root ("/ESADout_CU/..." ->
// "1006107E"); empty for a root the writer does not make.
EXCHANGE_EXPORT QString XmlCheckDocumentType(const QString &node);
// Shows the findings of the writer's check and, when the user chooses a line,
// asks the host's control locator to open its place.
EXCHANGE_EXPORT void ShowXmlCheckFindings(const QString &title, const QString &header,
                                          const QList<TXmlCheckFinding> &findings);
// How the list is shown (tests answer for the user): the dialog's result.
using TXmlCheckFindingsRunner = std::function<int(TfmXmlCheckErrors *window)>;
EXCHANGE_EXPORT TXmlCheckFindingsRunner SetXmlCheckFindingsRunner(TXmlCheckFindingsRunner runner);
