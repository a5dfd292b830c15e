// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the windows of the alcohol certificates, the deposit calculation and
// the inspection act share: field texts of a current record, the posting of
// an edit, tool-bar commands that show their errors, a record navigator and
// a scroll box filling the client area. Not exported. Main thread.

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>

class QScrollArea;
class QWidget;
class TcdsTable;
class TDataSet;
class TTBCustomItem;

// The field's text (empty when null or missing), number and whole number.
QString OtherDocText(const TDataSet *table, const char *name);
double OtherDocFloat(const TDataSet *table, const char *name);
int OtherDocInt(const TDataSet *table, const char *name);
void OtherDocPost(TDataSet *table);
class TField;
// A date's text in the system's short date format, empty for none or the zero
// date; a query may hand a date over as its ISO text.
QString OtherDocDateText(const TField *field);
void OtherDocOpen(TcdsTable *table);

// Runs `work` with the table's posts sent together at its end; after an
// error the posts made before it are sent all the same, then the error goes on.
void OtherDocInBatch(TcdsTable *table, const std::function<void()> &work);

// A command of the bar or menu whose errors are shown, remembered by name.
TTBCustomItem *OtherDocCommand(QHash<QString, TTBCustomItem *> &commands, TTBCustomItem *parent,
                               const char *name, const QString &caption, const std::function<void()> &click);
// "tbFirst", "tbPrior", "tbNext", "tbLast" over the table `table` gives, its edit posted first.
void OtherDocNavigator(QHash<QString, TTBCustomItem *> &commands, TTBCustomItem *bar,
                       const std::function<TcdsTable *()> &table);
// A scroll box "ScrollBox1" filling the area, with its page.
QScrollArea *OtherDocScrollBox(QWidget *area, QWidget **page);
