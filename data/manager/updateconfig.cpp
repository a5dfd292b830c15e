// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/manager/updateconfig.h"

#include "data/manager/zrn_dbmanager_config.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

// Asks the user which databases an update should cover. The constructor builds the dialog with the
// choice panel hidden, Fill puts in the real names with their ticks, and a changed tick redraws
// the summary label through UpdateSummary. ChooseDatabasesForUpdate runs the whole exchange: it
// gathers the names, calls Fill before exec, and writes the selection back only when the dialog is
// accepted. The selection is a ";"-separated list of names in which an empty string stands for all
// databases.
TfmUpdateConfig::TfmUpdateConfig(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmUpdateConfig"));
    setWindowTitle(QStringLiteral("Обновление данных"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Внимание! Требуется обновление данных и структур таблиц, используемых программой."),
        this));
    layout->addWidget(new QLabel(QStringLiteral("При текущих настройках будут обновлены:"), this));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lbSummary"));
    layout->addWidget(m_summary);

    m_choice = new QWidget(this);
    m_choice->setObjectName(QStringLiteral("pnlChoice"));
    auto *choice = new QVBoxLayout(m_choice);
    choice->addWidget(new QLabel(QStringLiteral("Выберите базы данных для обновления."), m_choice));
    m_list = new QListWidget(m_choice);
    m_list->setObjectName(QStringLiteral("clbDatabases"));
    // the design-time items; Fill replaces them
    for (const char *name : {"Данные", "Справочники", "Настройки", "ТН ВЭД", "Прочее"})
        m_list->addItem(QString::fromUtf8(name));
    choice->addWidget(m_list);
    auto *hint =
        new QLabel(QStringLiteral("Для сетевых версий рекомендуется на сервере обновлять все базы данных, "
                                  "а на рабочих станциях только локальные."),
                   m_choice);
    hint->setWordWrap(true);
    choice->addWidget(hint);
    m_choice->setVisible(false);
    layout->addWidget(m_choice);

    auto *buttons = new QHBoxLayout;
    auto *setup = new QPushButton(QStringLiteral("Настройка..."), this);
    setup->setObjectName(QStringLiteral("btnSetup"));
    auto *ok = new QPushButton(QStringLiteral("Обновить"), this);
    ok->setObjectName(QStringLiteral("btnUpdate"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(setup);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The panel starts hidden, so the first click shows it and the next hides it. The ticks count
    // either way.
    connect(setup, &QPushButton::clicked, this, [this] { m_choice->setVisible(!m_choice->isVisible()); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemChanged, this, [this] { UpdateSummary(); });
}

void TfmUpdateConfig::Fill(const QStringList &databases, const QString &selection)
{
    const QStringList chosen = selection.split(u';', Qt::SkipEmptyParts);
    // Setting flags and check states emits itemChanged, which would redraw the summary from a
    // half-filled list. With the signals held back it is redrawn once, by the direct call at the
    // end.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const QString &name : databases) {
        auto *item = new QListWidgetItem(name, m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An empty selection ticks all the names, the reverse of Selection, which returns an empty
        // string when all are ticked.
        const bool ticked = chosen.isEmpty() || chosen.contains(name, Qt::CaseInsensitive);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    UpdateSummary();
}

QStringList TfmUpdateConfig::Ticked() const
{
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            names.append(m_list->item(i)->text());
    return names;
}

QString TfmUpdateConfig::Selection() const
{
    const QStringList names = Ticked();
    // Three names with two ticked give, say, "Данные;Настройки"; all three ticked give an empty
    // string. No ticks also join to an empty string, so none and all read the same to the caller,
    // and Summary shows one text for both.
    return names.size() == m_list->count() ? QString() : names.join(u';');
}

QString TfmUpdateConfig::Summary() const
{
    const QStringList names = Ticked();
    if (names.isEmpty() || names.size() == m_list->count())
        return QStringLiteral("Все таблицы.");
    return names.join(QStringLiteral(", "));
}

void TfmUpdateConfig::UpdateSummary()
{
    m_summary->setText(Summary());
}

bool ChooseDatabasesForUpdate(IDatabaseList *databases, QString &selection)
{
    TfmUpdateConfig form;
    QStringList names;
    // A null list of databases ends the loop at once, and the dialog then opens with no names to
    // tick.
    for (int i = 0; databases && i < databases->GetDatabaseCount(); ++i)
        names.append(databases->GetDatabaseNameAt(i));
    form.Fill(names, selection);
    if (form.exec() != QDialog::Accepted)
        return false;
    selection = form.Selection();
    return true;
}
