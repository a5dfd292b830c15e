// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of XML files with their numbers and documents.
#include "exchange/xmlload/xmlselect.h"

#include "exchange/unload/declexport.h"
#include "exchange/xmlload/mapobject.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/waitcursor.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shows a dialog of the XML files in one folder, with the number and document kinds read from
// each, and hands the chosen files back to the caller. Listing a folder asks a Python module about
// every file and stores the answer in that file's row; later steps work from the rows alone and do
// not read the files again. The dialog ends with a result code, 0 for cancel, 1 for the selected
// rows, 8 for all rows, which Run returns and TakeResult turns into file entries.
// SelectXMLFilesToLoad runs these steps in order, and SelectXmlFile and the registered script
// function are thin layers over it.
const QString s_xmlSelectUnreadable = QStringLiteral("Невозможно прочесть содержимое документа");
// Row data kept on column 0: the list of document kinds for a readable file, and a true flag for
// an unreadable one. AddFile sets one or the other, never both.
constexpr int s_xmlSelectKindsRole = Qt::UserRole + 1;
constexpr int s_xmlSelectBadRole = Qt::UserRole + 2;

// Holds the replacement for the modal loop, shared by all dialogs; while it is empty, Run shows
// the dialog itself.
TfmXMLSelect::TRunner &XmlSelectRunner()
{
    static TfmXMLSelect::TRunner runner;
    return runner;
}

// Gives a folder one spelling, with forward slashes and a trailing slash, so that folders compare
// as text and a file name can be appended directly: "c:/xml" and "c:/xml/" both become "c:/xml/".
QString XmlSelectWithSlash(const QString &folder)
{
    const QString f = QDir::fromNativeSeparators(folder);
    return f.endsWith(u'/') ? f : f + u'/';
}

// One listed kind is enough, whatever else the file holds. The comparison is exact and
// case-sensitive, and an empty list counts as unknown.
bool XmlSelectIsKnown(const QStringList &kinds)
{
    static const QStringList known{QStringLiteral("1006043E"), QStringLiteral("1006107E"),
                                   QStringLiteral("1006044E"), QStringLiteral("1006112E"),
                                   QStringLiteral("1006003E"), QStringLiteral("1006082E"),
                                   QStringLiteral("1006111E"), QStringLiteral("R.048")};
    for (const QString &k : kinds)
        if (known.contains(k))
            return true;
    return false;
}

} // namespace

TfmXMLSelect::TfmXMLSelect(bool loadMode, bool multiple, QWidget *parent)
    : TDForm(parent), m_multiple(multiple)
{
    setObjectName(QStringLiteral("fmXMLSelect"));
    setWindowFlag(Qt::Tool);
    resize(600, 420);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("ComboBox1"));
    m_combo->setEditable(true);
    m_browse = new QToolButton(this);
    m_browse->setObjectName(QStringLiteral("BitBtn1"));
    m_browse->setText(QStringLiteral("..."));
    m_browse->setToolTip(QStringLiteral("Выбрать каталог для просмотра"));
    top->addWidget(m_label);
    top->addWidget(m_combo, 1);
    top->addWidget(m_browse);
    layout->addLayout(top);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("JvListView1"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                      : QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHeaderLabels(
        {QStringLiteral("Имя файла"), QStringLiteral("Номер ГТД"), QStringLiteral("Документы")});
    m_list->setColumnWidth(0, 150);
    m_list->setColumnWidth(1, 200);
    m_list->setColumnWidth(2, 200);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);

    m_exitA = new QAction(QStringLiteral("Отмена"), this);
    m_exitA->setObjectName(QStringLiteral("ExitA"));
    m_exitA->setToolTip(QStringLiteral("Выход"));
    m_exitA->setShortcut(QKeySequence(Qt::Key_Escape));
    m_exitOK = new QAction(this);
    m_exitOK->setObjectName(QStringLiteral("ExitOK"));
    m_exitOK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_X)});
    m_exitAll = new QAction(QStringLiteral("Загрузить все"), this);
    m_exitAll->setObjectName(QStringLiteral("ExitAll"));
    m_exitAll->setToolTip(QStringLiteral("Выполнить загрузку всех XML-файлов из каталога"));
    // Adding the actions to the window makes their shortcuts work there; ExitAll has no shortcut
    // and is reached through its button.
    addActions({m_exitA, m_exitOK});
    if (loadMode || multiple) {
        m_exitOK->setText(QStringLiteral("Загрузить"));
        m_exitOK->setToolTip(QStringLiteral("Выполнить загрузку выделенных XML-файлов"));
        m_label->setText(QStringLiteral("Выберите путь для загрузки"));
        setWindowTitle(QStringLiteral("Выберите файлы формата XML для загрузки"));
    } else {
        m_exitOK->setText(QStringLiteral("Просмотр"));
        m_exitOK->setToolTip(QStringLiteral("Просмотр выбранного XML-файла"));
        m_label->setText(QStringLiteral("Выберите путь для просмотра"));
        setWindowTitle(QStringLiteral("Выберите файл формата XML для просмотра"));
    }

    auto *bottom = new QHBoxLayout;
    // Makes a button that follows its action: text, enabled state and visibility are copied again
    // at each change, so EnBtn only has to touch the actions. The tooltip is copied once, here, so
    // the mode's texts must be set on the action before the button is made.
    const auto button = [this, bottom](QAction *action, const char *name) {
        auto *b = new QPushButton(action->text(), this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(action->toolTip());
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, b, [b, action] {
            b->setText(action->text());
            b->setEnabled(action->isEnabled());
            b->setVisible(action->isVisible());
        });
        bottom->addWidget(b);
        return b;
    };
    bottom->addStretch(1);
    m_allButton = button(m_exitAll, "btnAll");
    m_okButton = button(m_exitOK, "btnOK");
    m_cancelButton = button(m_exitA, "btnCancel");
    layout->addLayout(bottom);

    connect(m_exitA, &QAction::triggered, this, [this] {
        m_result = 0;
        reject();
    });
    // The code is stored before the dialog closes because Run reads m_result once exec returns.
    connect(m_exitOK, &QAction::triggered, this, [this] {
        m_result = 1;
        done(1);
    });
    connect(m_exitAll, &QAction::triggered, this, [this] {
        m_result = 8;
        done(8);
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { m_exitOK->trigger(); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { EnBtn(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        EnBtn();
        QMenu menu(this);
        menu.addAction(m_exitOK);
        // The requested position is relative to the viewport of the list, not to its frame or
        // header, so it is mapped from there.
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(m_browse, &QToolButton::clicked, this, [this] { BrowseClick(); });
    connect(m_combo, &QComboBox::textActivated, this, [this](const QString &text) {
        ListFolder(text);
        EnBtn();
    });
    // a typed folder is listed as soon as it exists
    connect(m_combo, &QComboBox::editTextChanged, this, [this](const QString &text) {
        // Text that only spells the current folder differently, such as an added trailing slash,
        // does not read all its files again.
        if (XmlSelectWithSlash(text) != m_folder) {
            ListFolder(text, true);
            EnBtn();
        }
    });
    // Needed before the first listing, since AddFile calls this module for each file.
    m_props = TPyObject::import(QStringLiteral("gtd.xmlmap.xmlprops"));
    Construct();
    EnBtn();
}

TfmXMLSelect::~TfmXMLSelect() = default;

// Loading all is offered only with multiple choice, and needs at least one row. ExitOK stays
// enabled even with nothing selected; TakeResult then refuses the result.
void TfmXMLSelect::EnBtn()
{
    m_exitAll->setVisible(m_multiple);
    m_exitAll->setEnabled(m_multiple && m_list->topLevelItemCount() > 0);
    m_exitOK->setEnabled(true);
}

void TfmXMLSelect::BrowseClick()
{
    QString folder;
    if (SelectFolderDlgFrom(m_combo->currentText(), folder, QStringLiteral("Выберите каталог с XML файлами")))
        ListFolder(folder);
    EnBtn();
}

void TfmXMLSelect::SetHistory(const QString &lines)
{
    // Clearing and refilling an editable combo box changes its text, so the text is saved and put
    // back. With signals blocked, the interim texts do not start a listing.
    const QString text = m_combo->currentText();
    const QSignalBlocker quiet(m_combo);
    m_combo->clear();
    m_combo->addItems(lines.split(u'\n', Qt::SkipEmptyParts));
    // The listed folder stays among the choices even when the history lacks it.
    if (!m_folder.isEmpty() && m_combo->findText(m_folder) < 0)
        m_combo->addItem(m_folder);
    m_combo->setEditText(text);
}

// Replaces the rows with the XML files of the folder. An empty or missing folder changes nothing,
// so the rows and m_folder always belong together, even while the combo box holds a half-typed
// path.
void TfmXMLSelect::ListFolder(const QString &folder, bool typed)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    TWaitCursor wait;
    m_folder = XmlSelectWithSlash(folder);
    // For typed text the combo box is left alone, since rewriting it would add a slash and move
    // the cursor under the user's typing. Otherwise signals are blocked so that the new text does
    // not trigger a second listing.
    if (!typed) {
        const QSignalBlocker quiet(m_combo);
        if (m_combo->findText(m_folder) < 0)
            m_combo->addItem(m_folder);
        m_combo->setEditText(m_folder);
    }
    m_list->clear();
    QDir dir(m_folder);
    // The pattern ignores letter case, so "A.XML" is listed too.
    const QStringList names = dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        AddFile(name);
    EnBtn();
}

// Appends one row from the module's "key=value" pairs. A file that raises EZRNError or yields no
// pairs still gets a row, marked bad, so one such file does not stop the listing.
void TfmXMLSelect::AddFile(const QString &name)
{
    QStringList pairs;
    QString error;
    try {
        pairs = PyDictToStringList(m_props.callMethod(QStringLiteral("checkfileprops"), {m_folder + name}));
    } catch (const EZRNError &e) {
        error = e.message();
    }
    auto *row = new QTreeWidgetItem(m_list);
    row->setText(0, name);
    if (!error.isEmpty() || pairs.isEmpty()) {
        row->setText(2, s_xmlSelectUnreadable + u'\n' + error);
        row->setData(0, s_xmlSelectBadRole, true);
        return;
    }
    QStringList kinds, descriptions;
    for (const QString &p : std::as_const(pairs)) {
        // Splits at the first equals sign, so a value may contain more of them. "ND=123" puts 123
        // in the number column; any other key is taken as a document kind.
        const qsizetype eq = p.indexOf(u'=');
        const QString key = p.left(eq), value = p.mid(eq + 1);
        if (key == u"ND") {
            row->setText(1, value);
            continue;
        }
        kinds << key;
        descriptions << GetNodeDesc(key, value);
    }
    // Only the descriptions are sorted; the kinds keep the order of the pairs, so the two lists do
    // not match by index.
    descriptions.sort();
    row->setText(2, descriptions.join(QStringLiteral("; ")));
    row->setData(0, s_xmlSelectKindsRole, kinds);
}

// Turns a result code into entries. Returns false for other codes and for code 1 without a
// selection, leaving `files` as it was; past that point the list is cleared, and false means every
// row was skipped.
bool TfmXMLSelect::TakeResult(int result, QList<TXmlFileEntry> &files,
                              const std::function<void(const QString &path)> &fileCallback)
{
    if (result != 1 && result != 8)
        return false;
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_list->topLevelItem(i);
        if (result == 8 || row->isSelected())
            rows << row;
    }
    if (result == 1 && rows.isEmpty())
        return false;
    files.clear();
    for (QTreeWidgetItem *row : std::as_const(rows)) {
        // An unreadable file is reported by name and skipped, while the remaining rows are still
        // processed.
        if (row->data(0, s_xmlSelectBadRole).toBool()) {
            ShowWarningMsg(row->text(2) + QStringLiteral("\r\nФайл: ") + row->text(0));
            continue;
        }
        const QStringList kinds = row->data(0, s_xmlSelectKindsRole).toStringList();
        // With multiple choice, a file without a known kind is left out with no message; with
        // single choice, any readable file is accepted.
        if (m_multiple && !XmlSelectIsKnown(kinds))
            continue;
        files.append({row->text(0), row->text(1), kinds});
        // Called at once for each accepted file with its full path, so earlier files have been
        // handed over before a warning about a later one.
        if (fileCallback)
            fileCallback(m_folder + row->text(0));
    }
    return !files.isEmpty();
}

// Returns the previous runner so that the caller can restore it; an empty runner brings back the
// modal dialog.
TfmXMLSelect::TRunner TfmXMLSelect::SetRunner(TRunner runner)
{
    return std::exchange(XmlSelectRunner(), std::move(runner));
}

int TfmXMLSelect::Run()
{
    // A runner receives the dialog already filled, and its return value is used as the result code
    // in place of m_result.
    const TRunner &runner = XmlSelectRunner();
    if (runner)
        return runner(*this);
    const int r = exec();
    // Closing the window by other means also ends as Rejected, so it counts as cancel whatever
    // m_result holds.
    return r == QDialog::Rejected ? 0 : m_result;
}

bool SelectXMLFilesToLoad(const QString &startFolder, const QString &history, QString &folder, bool loadMode,
                          const std::function<void(const QString &)> &fileCallback, bool multiple,
                          QList<TXmlFileEntry> &files)
{
    const QString start = startFolder.isEmpty()
                              ? GetOutPathSetting(QStringLiteral("Gtd"), QStringLiteral("c:\\"))
                              : startFolder;
    TfmXMLSelect dialog(loadMode, multiple);
    // The folder is listed first, so that SetHistory finds it in m_folder and keeps it as the
    // current text.
    dialog.ListFolder(start);
    dialog.SetHistory(history);
    const int result = dialog.Run();
    if (!dialog.TakeResult(result, files, fileCallback))
        return false;
    // Set only on success, and ends with a slash, which SelectXmlFile relies on when it joins the
    // path.
    folder = dialog.Folder();
    return true;
}

QString SelectXmlFile(const QString &startFolder, const QString &history,
                      const std::function<void(const QString &)> &fileCallback)
{
    QString folder;
    QList<TXmlFileEntry> files;
    if (!SelectXMLFilesToLoad(startFolder, history, folder, false, fileCallback, false, files))
        return QString();
    // A true result guarantees at least one entry, so first() is valid here.
    return folder + files.first().fileName;
}

void RegisterXmlSelectFunction()
{
    AddSystemFunction(
        QStringLiteral("xml_selectfile"), QStringLiteral("O|O"),
        [](const TPyArgs &a) -> QVariant {
            // A null or None start folder becomes an empty string, which makes the dialog start
            // from the configured path. The second argument is accepted but not read, and
            // cancelling returns an empty string.
            const TPyObject start = a.object(0);
            return SelectXmlFile(start.isNull() || start.isNone() ? QString() : start.str(), QString());
        },
        QStringLiteral("xml_selectfile(start_folder[, unused])"));
}
