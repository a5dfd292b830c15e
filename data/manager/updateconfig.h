// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtWidgets/QDialog>

class QLabel;
class QListWidget;
class QWidget;

// The question before a database update ("Обновление данных"): which
// databases are updated. The choice panel opens with "Настройка...". Main thread.
class DATA_EXPORT TfmUpdateConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TfmUpdateConfig(QWidget *parent = nullptr);

    // Fills the check list; a name is ticked when the selection is empty or names it.
    void Fill(const QStringList &databases, const QString &selection);
    // The ticked names joined by ";", or empty when all are ticked.
    QString Selection() const;
    // The ticked names joined by ", ", or "Все таблицы." when all or none are ticked.
    QString Summary() const;
    QListWidget *DatabaseList() const { return m_list; }

private:
    QStringList Ticked() const;
    void UpdateSummary();

    QLabel *m_summary;
    QWidget *m_choice;
    QListWidget *m_list;
};
