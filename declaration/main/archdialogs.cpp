// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/archdialogs.h"

#include "declaration/model/usersettings.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// These names are the sections the two dialogs keep their settings under. Renaming one cuts its
// dialog off from what was saved before.
const QString s_batSection = QStringLiteral("fmArchBat");
const QString s_pickSection = QStringLiteral("fmSelDeclND");

} // namespace

// --- the batch dialog ------------------------------------------------------------------

TfmArchBat::TfmArchBat(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmArchBat"));
    setWindowTitle(QStringLiteral("Пакетная загрузка ДТ из архивов"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Каталог:"), this));
    m_dir = new QComboBox(this);
    m_dir->setObjectName(QStringLiteral("cbDir"));
    m_dir->setEditable(true);
    m_dir->setMinimumWidth(360);
    row->addWidget(m_dir, 1);
    auto *browse = new QToolButton(this);
    browse->setObjectName(QStringLiteral("btnDir"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Выбор каталога с архивными файлами"));
    row->addWidget(browse);
    layout->addLayout(row);
    auto *group = new QGroupBox(QStringLiteral("При обнаружении в БД ДТ с номером загружаемой ДТ:"), this);
    group->setObjectName(QStringLiteral("rgAction"));
    auto *groupLayout = new QVBoxLayout(group);
    m_action = new QButtonGroup(this);
    const QStringList items = {QStringLiteral("заменить"), QStringLiteral("добавить"),
                               QStringLiteral("пропустить")};
    // The button id is the position in items: 0 replaces, 1 adds, 2 skips. Action() returns this
    // id and SaveState() stores it, so reordering the captions would change the meaning of saved
    // settings.
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items[i], group);
        m_action->addButton(radio, i);
        groupLayout->addWidget(radio);
    }
    layout->addWidget(group);
    m_delete = new QCheckBox(QStringLiteral("удалять архивные файлы после загрузки"), this);
    m_delete->setObjectName(QStringLiteral("cbDel"));
    layout->addWidget(m_delete);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_load = new QPushButton(QStringLiteral("Загрузить"), this);
    m_load->setObjectName(QStringLiteral("btnLoad"));
    m_load->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(m_load);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The button goes to LoadClick() and not straight to accept(), because the history has to be
    // updated before the dialog closes.
    connect(m_load, &QPushButton::clicked, this, &TfmArchBat::LoadClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_dir, &QComboBox::editTextChanged, this, [this] { UpdateLoadButton(); });
    connect(browse, &QToolButton::clicked, this, [this] {
        // The picker starts from the folder typed so far. Setting the edit text raises
        // editTextChanged, which in turn refreshes the load button.
        QString folder = Folder();
        if (SelectFolderDlg(folder, QStringLiteral("Выберите каталог с XML файлами")) &&
            QDir(folder).exists())
            m_dir->setEditText(QDir::toNativeSeparators(folder));
    });
    // Called once the widgets exist and the radio buttons are in the group, since it fills them.
    // The button is then refreshed explicitly, as editTextChanged reports only a change of text
    // and an empty saved path may cause none.
    LoadState();
    UpdateLoadButton();
}

TfmArchBat::~TfmArchBat()
{
    // Runs however the dialog ended, so the folder, action and check box are remembered after a
    // cancel too. The child widgets are still alive at this point; the base class deletes them
    // later.
    SaveState();
}

void TfmArchBat::LoadState()
{
    // With nothing saved, the dialog starts with an empty history, the path c:\, action 1 (add)
    // and no deletion of loaded files.
    QVariant history, path, action, loaded;
    ReadUserSettingVar(QStringLiteral("S"), s_batSection, QStringLiteral("ArchBatPathHistory"), history,
                       QString());
    ReadUserSettingVar(QStringLiteral("S"), s_batSection, QStringLiteral("ArchBatPath"), path,
                       QStringLiteral("c:\\"));
    ReadUserSettingVar(QStringLiteral("I"), s_batSection, QStringLiteral("ArchBatActionDouble"), action, 1);
    ReadUserSettingVar(QStringLiteral("B"), s_batSection, QStringLiteral("ArchBatActionLoaded"), loaded,
                       false);
    m_dir->clear();
    // The history is one string with a folder per line. Skipping empty parts matters for an empty
    // history, which would otherwise give the list one blank entry.
    m_dir->addItems(history.toString().split(QStringLiteral("\n"), Qt::SkipEmptyParts));
    // Must follow addItems(), because filling an empty combo box makes its first item current and
    // puts that into the edit field.
    m_dir->setEditText(path.toString());
    const int a = action.toInt();
    // A saved number outside 0 to 2, for example 5, selects button 1 (add), so one action is
    // checked after loading.
    if (QAbstractButton *b = m_action->button(a >= 0 && a <= 2 ? a : 1))
        b->setChecked(true);
    m_delete->setChecked(loaded.toBool());
}

void TfmArchBat::SaveState()
{
    // The line break used here is the separator LoadState() splits on; the two must change
    // together.
    WriteUserSettingVar(QStringLiteral("S"), s_batSection, QStringLiteral("ArchBatPathHistory"),
                        History().join(QStringLiteral("\n")));
    WriteUserSettingVar(QStringLiteral("S"), s_batSection, QStringLiteral("ArchBatPath"), Folder());
    WriteUserSettingVar(QStringLiteral("I"), s_batSection, QStringLiteral("ArchBatActionDouble"), Action());
    WriteUserSettingVar(QStringLiteral("B"), s_batSection, QStringLiteral("ArchBatActionLoaded"),
                        DeleteLoaded());
}

QString TfmArchBat::Folder() const
{
    // LoadClick(), SaveState() and the button check all take the folder from here, so spaces
    // around a typed path never reach the history or the settings.
    return m_dir->currentText().trimmed();
}

int TfmArchBat::Action() const
{
    // checkedId() is -1 when no button is checked; the lower bound turns that into 0.
    return std::max(0, m_action->checkedId());
}

bool TfmArchBat::DeleteLoaded() const
{
    return m_delete->isChecked();
}

QStringList TfmArchBat::History() const
{
    QStringList list;
    for (int i = 0; i < m_dir->count(); ++i)
        list << m_dir->itemText(i);
    return list;
}

void TfmArchBat::UpdateLoadButton()
{
    const QString folder = Folder();
    // The button is enabled only for an existing directory. A path that names a file, or a folder
    // not there yet, leaves it disabled.
    m_load->setEnabled(!folder.isEmpty() && QFileInfo(folder).isDir());
}

void TfmArchBat::LoadClick()
{
    // This method is public and can be called without the button, so the button's state is checked
    // again: an invalid folder is neither accepted nor put into the history.
    if (!m_load->isEnabled())
        return;
    // The folder and the history are read before the combo box is cleared below, which would wipe
    // both.
    const QString folder = Folder();
    QStringList history = History();
    MoveToTopOfList(folder, history);
    // Nine entries are cut to seven, while eight stay as they are.
    if (history.size() > 8)
        history = history.mid(0, 7);
    // Without the blocker, clear() would report an empty text and UpdateLoadButton() would disable
    // the button in the middle of the click. The folder ends up unchanged, so the button's state
    // needs no refresh.
    const QSignalBlocker still(m_dir);
    m_dir->clear();
    m_dir->addItems(history);
    m_dir->setCurrentIndex(0);
    m_dir->setEditText(history.value(0));
    accept();
}

bool ShowArchBatDialog(QString &folder, int &action, bool &deleteLoaded)
{
    TfmArchBat dialog(QApplication::activeWindow());
    // On a cancel the caller's three variables keep the values they came with. The dialog's
    // settings are still saved when it goes out of scope.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    folder = dialog.Folder();
    action = dialog.Action();
    deleteLoaded = dialog.DeleteLoaded();
    return true;
}

// --- the pick dialog --------------------------------------------------------------------

QString SelDeclStatusText(int rows, int selected)
{
    const QString records =
        PluralForm(rows, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей"));
    // With nothing selected the part about the selection is dropped altogether, so no "0 selected"
    // appears.
    if (selected <= 0)
        return QStringLiteral("В списке %1 %2").arg(rows).arg(records);
    // The two-argument arg() fills %2 and %3 in one step, leaving %4 for the number. With 5 rows
    // and 2 selected the text is "В списке 5 записей, выделено 2".
    return QStringLiteral("В списке %1 %2, %3 %4")
        .arg(rows)
        .arg(records, PluralForm(selected, QStringLiteral("выделена"), QStringLiteral("выделено"),
                                 QStringLiteral("выделено")))
        .arg(selected);
}

// The dataset belongs to the caller and must outlive the dialog, which keeps a plain pointer to
// it. A null dataset is accepted: the grid then has only the ND column and the status line counts
// 0 rows.
TfmSelDeclND::TfmSelDeclND(TDataSet *declarations, const QStringList &options, bool multiSelect,
                           QWidget *parent)
    : QDialog(parent, Qt::Tool), m_data(declarations), m_options(options)
{
    setObjectName(QStringLiteral("fmSelDeclND"));
    setWindowTitle(QStringLiteral("Отметьте ГТД для загрузки"));
    setSizeGripEnabled(true);
    resize(900, 420);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    bar->addWidget(ok);
    bar->addWidget(cancel);
    bar->addWidget(new QLabel(QStringLiteral("Поиск"), this));
    m_search = new QComboBox(this);
    m_search->setObjectName(QStringLiteral("cbSearch"));
    m_search->setEditable(true);
    m_search->setMinimumWidth(200);
    m_search->addItems(ReadData3String(s_pickSection, QStringLiteral("SearchHistory"), QString())
                           .split(u'\t', Qt::SkipEmptyParts));
    // Filling the combo box has put the newest search into the edit field; this empties it so that
    // the dialog opens without a search text.
    m_search->setEditText(QString());
    bar->addWidget(m_search, 1);
    auto *first = new QPushButton(QStringLiteral("Найти"), this);
    first->setObjectName(QStringLiteral("btnFindFirst"));
    auto *next = new QPushButton(QStringLiteral("Далее"), this);
    next->setObjectName(QStringLiteral("btnFindNext"));
    bar->addWidget(first);
    bar->addWidget(next);
    layout->addLayout(bar);

    m_source = new TDataSource(this);
    m_source->SetDataSet(declarations);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetGridReadOnly(true);
    m_grid->SetRowSelect(true);
    m_grid->SetMultiSelect(multiSelect);
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns(); // the columns named below, not one per field
    // False for a null dataset too, so the column table below can be built without further checks.
    const auto has = [declarations](const char *name) {
        return declarations && declarations->FindField(QLatin1String(name)) != nullptr;
    };
    // G011 decides how the type is shown. With it the grid gets G011 and, if present, G012;
    // without it, ABBR if that exists.
    const bool g011 = has("G011");
    const struct
    {
        const char *field, *title;
        bool visible;
    } columns[] = {{"ND", "Номер декларации", true},
                   {"ABBR", "Тип ДТ", !g011 && has("ABBR")},
                   {"G011", "Напр.", g011},
                   {"G012", "Т. режим", g011 && has("G012")},
                   {"G05", "Кол-во товаров", has("G05")},
                   {"G542", "Дата", has("G542")},
                   {"G07", "Справочный номер", has("G07")},
                   {"G022", "Отправитель", has("G022")},
                   {"G082", "Получатель", has("G082")}};
    // Columns appear in the order of the table above. One that is not visible is not added at all,
    // so Search() does not look into it either.
    for (const auto &c : columns)
        if (c.visible)
            m_grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), 150);
    layout->addWidget(m_grid, 1);

    if (!options.isEmpty()) {
        auto *panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnlOptions"));
        // The boxes are placed by hand, so the height follows from their number. Three options
        // give 64 pixels with the boxes at 5, 21 and 40, the last ending at 57.
        panel->setFixedHeight(18 * int(options.size()) + 10);
        for (int i = 0; i < options.size(); ++i) {
            // The caption is the text before the first "=", the setting is all that follows, so
            // "A=B=C" gives caption "A" and setting "B=C".
            const QString caption = options[i].section(u'=', 0, 0);
            const QString settingName = options[i].section(u'=', 1);
            auto *box = new QCheckBox(caption, panel);
            box->setGeometry(5, i == 0 ? 5 : 19 * i + 2, 400, 17);
            // Only the value "Нет" clears the box; an empty or other value leaves it checked.
            box->setChecked(ListValue(ProgramSettings(), settingName) != u"Нет");
            // m_boxes runs parallel to m_options, and StoreOptions() pairs the two by index. Each
            // option must therefore add exactly one box.
            m_boxes << box;
        }
        layout->addWidget(panel);
    }
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    layout->addWidget(m_status);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    connect(first, &QPushButton::clicked, this, [this] { Search(true); });
    connect(next, &QPushButton::clicked, this, [this] { Search(false); });
    connect(m_search->lineEdit(), &QLineEdit::returnPressed, this, [this] { Search(true); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateStatus(); });
    UpdateStatus();
}

TfmSelDeclND::~TfmSelDeclND()
{
    QStringList history;
    // Saves the entries of the list, not the text being typed, so a text that was never searched
    // for is not remembered. Tabs separate the entries, as the constructor expects.
    for (int i = 0; i < m_search->count() && i < 20; ++i)
        history << m_search->itemText(i);
    WriteData3String(s_pickSection, QStringLiteral("SearchHistory"), history.join(u'\t'));
}

QString TfmSelDeclND::StatusText() const
{
    return m_status->text();
}

void TfmSelDeclND::UpdateStatus()
{
    // Called once at the end of the constructor and again on each change of the grid's selection.
    const int rows = m_data ? m_data->RecordCount() : 0;
    m_status->setText(SelDeclStatusText(rows, int(m_grid->SelectedRecNos().size())));
}

QStringList TfmSelDeclND::Chosen() const
{
    QStringList numbers;
    if (!m_data || m_data->IsEmpty())
        return numbers;
    TField *nd = m_data->FieldByName(QStringLiteral("ND"));
    const QList<int> selected = m_grid->SelectedRecNos();
    // With no row marked, the row the cursor stands on counts as the choice, so OK or a double
    // click works without marking anything.
    if (selected.isEmpty())
        return {nd->AsString()};
    // A record number beyond the current row count is passed over. The ND is read inside the
    // callback, because that is where the field shows the record asked for and not the cursor's
    // row.
    for (int recNo : selected)
        if (recNo <= m_data->RecordCount())
            m_data->ReadRecordAt(recNo, [&] { numbers << nd->AsString(); });
    return numbers;
}

void TfmSelDeclND::StoreOptions()
{
    // The setting name is cut from the option just as in the constructor, so each box writes to
    // the setting it was read from.
    for (int i = 0; i < m_boxes.size(); ++i)
        SetListValue(ProgramSettings(), m_options[i].section(u'=', 1),
                     m_boxes[i]->isChecked() ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

// Returns true with the dataset moved to the first matching row. An empty text only returns the
// focus to the search field; it neither touches the history nor shows a message.
bool TfmSelDeclND::Search(bool fromFirst)
{
    const QString text = m_search->currentText().trimmed();
    if (text.isEmpty()) {
        m_search->setFocus();
        return false;
    }
    QStringList history;
    for (int i = 0; i < m_search->count(); ++i)
        history << m_search->itemText(i);
    // The text enters the history before the search runs, so it is kept even if no row matches.
    MoveToTopOfList(text, history);
    {
        // The list is rebuilt without signals. clear() also wipes the edit field, which is why the
        // text is put back last.
        const QSignalBlocker still(m_search);
        m_search->clear();
        m_search->addItems(history.mid(0, 20));
        m_search->setEditText(text);
    }
    if (!m_data || m_data->IsEmpty())
        return false;
    // Record numbers start at 1. From row 4 a continued search begins at 5; from the last row the
    // loop does not run at all, since the search does not wrap to the top.
    const int start = fromFirst ? 1 : m_data->RecNo() + 1;
    for (int recNo = start; recNo <= m_data->RecordCount(); ++recNo) {
        bool hit = false;
        m_data->ReadRecordAt(recNo, [&] {
            // Looks through the grid's columns for a part of the text, ignoring case, and stops at
            // the first match. A column without a field in the dataset is skipped.
            for (int c = 0; c < m_grid->ColumnCount() && !hit; ++c)
                if (TField *f = m_data->FindField(m_grid->Column(c)->FieldName()))
                    hit = f->AsString().contains(text, Qt::CaseInsensitive);
        });
        if (hit) {
            // The cursor is set only for a hit, so the grid does not step through the rows
            // examined on the way.
            m_data->SetRecNo(recNo);
            return true;
        }
    }
    ShowInfoMsg(QStringLiteral("Строка не найдена..."));
    return false;
}

bool SelectDeclsToLoad(const QString &caption, TDataSet *declarations, QStringList &numbers,
                       const QStringList &options, bool multiSelect, bool show)
{
    // Cleared first, so a cancelled dialog returns false with an empty list and not the caller's
    // old numbers.
    numbers.clear();
    // Built even when it will not be shown, because StoreOptions() below works from its check
    // boxes.
    TfmSelDeclND dialog(declarations, options, multiSelect, QApplication::activeWindow());
    if (!caption.isEmpty())
        dialog.setWindowTitle(caption);
    if (!show) {
        if (declarations) {
            // The field object follows the dataset's cursor, so one lookup serves the whole loop.
            // Afterwards the dataset is left on its first row, not on the row it had before.
            TField *nd = declarations->FieldByName(QStringLiteral("ND"));
            for (declarations->First(); !declarations->Eof(); declarations->Next())
                numbers << nd->AsString();
            declarations->First();
        }
    } else if (dialog.exec() == QDialog::Accepted) {
        numbers = dialog.Chosen();
    }
    // Runs after a cancel as well. Without user input the boxes still hold what was read, so a
    // setting other than "Нет" is written as "Да".
    dialog.StoreOptions();
    return !numbers.isEmpty();
}
