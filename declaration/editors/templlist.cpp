// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/templlist.h"

#include "declaration/editors/frase.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/invtemplates.h"
#include "declaration/model/phrases.h"
#include "declaration/windows/windowservices.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/manager/shippeddb.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Runs a command of a template window: an error is shown, the window stays.
void TemplRun(const std::function<void()> &command)
{
    // Commands run from Qt signal handlers, which an exception must not leave. A failed command
    // therefore ends here with a message, and anything it changed before the throw stays changed.
    // Exceptions not derived from std::exception still pass through.
    try {
        command();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

QString TemplText(TDataSet *t, const char *name)
{
    // FindField gives null for a field the table does not have, so a missing field reads the same
    // as an empty one.
    TField *f = t->FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

// The substitutions of the template lines (opis_t) on the reference database.
TcdsTable *TemplSubstitutions()
{
    // Null when the reference module is absent; callers test the result before using it.
    return dm_nsi ? dm_nsi->Table(QStringLiteral("opis_t")) : nullptr;
}

// Whether the database of the table takes rows: the shipped reference data
// are opened read-only and refuse every one.
bool TemplTableWritable(TcdsTable *table)
{
    // A null table, or one served by something other than a TZRNAlias, counts as not writable,
    // because there is no database name to look up in the configuration.
    const auto *alias = table ? qobject_cast<const TZRNAlias *>(table->RemoteServer()) : nullptr;
    if (!alias)
        return false;
    return !DatabaseConfiguredReadOnly(HostService<IZRNConfig>().get(), alias->Databasename);
}

} // namespace

// --- the sample choice ---------------------------------------------------------------------

bool ChooseSampleTemplate(QString &name, const QStringList &names, bool pickSingle)
{
    // With pickSingle a lone sample is taken without asking. With no samples, or with several, the
    // dialog still opens.
    if (pickSingle && names.size() == 1) {
        name = names.first();
        return true;
    }
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("fmBlankSelect"));
    dialog.setWindowTitle(QStringLiteral("Выберите шаблон-образец"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lbBlanks"));
    list->addItems(names);
    // Nothing is preselected, so pressing the select button without a choice leaves currentItem()
    // null and the function returns false below, with `name` untouched.
    list->setCurrentRow(-1);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Выбрать"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("btSelect"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return false;
    name = list->currentItem()->text();
    return true;
}

// --- TfmTemplList ----------------------------------------------------------------------------

TfmTemplList::TfmTemplList(QWidget *owner) : TDForm(owner)
{
    // The window works directly on the shared table dd->opis_s: it puts its own filter on it here
    // and takes it off in the destructor. CurrentName() is the name in that table's current
    // record, so callers must read it while the window still exists.
    setObjectName(QStringLiteral("fmTemplList"));
    setWindowTitle(QStringLiteral("Список шаблонов"));
    setProperty("HelpContext", 3650);
    // A working copy of the stored mark. SetMarked changes this copy, and the destructor writes it
    // back.
    m_marked = MarkedTemplateName();
    auto *layout = new QVBoxLayout(this);
    Tools = new QToolBar(this);
    Tools->setObjectName(QStringLiteral("ToolBar"));
    layout->addWidget(Tools);
    const auto add = [this](const char *name, const QString &text, const QKeySequence &keys,
                            std::function<void()> command) {
        // Builds one toolbar action whose command goes through TemplRun. The command is moved into
        // the connection, so it lives as long as the action does.
        QAction *a = Tools->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [command = std::move(command)] { TemplRun(command); });
        return a;
    };
    actAdd = add("actAdd", QStringLiteral("Добавить шаблон"), QKeySequence(Qt::Key_Insert),
                 [this] { AddFromSample(false); });
    actDelete = add("actDelete", QStringLiteral("Удалить шаблон"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                    [this] { DeleteCurrent(); });
    // The documents window takes Ex and Name from the current record of dd->opis_s, so it is
    // opened only when there is such a record.
    actEdit = add("actEdit", QStringLiteral("Редактировать шаблон"), QKeySequence(Qt::Key_F4), [this] {
        if (!CurrentName().isEmpty())
            EditTemplateDocuments();
    });
    actCopy = add("actCopy", QStringLiteral("Копировать шаблон"), QKeySequence(Qt::Key_F5),
                  [this] { CopyCurrent(); });
    actMark = add("actMark", QStringLiteral("Отметить шаблон"), QKeySequence(Qt::Key_F6),
                  [this] { MarkCurrent(); });
    actLoad = add("actLoad", QStringLiteral("Загрузить из файла"), QKeySequence(Qt::CTRL | Qt::Key_O),
                  [this] { LoadFromFile(); });
    actUnload = add("actUnload", QStringLiteral("Выгрузить в файл"), {}, [this] { UnloadToFile(); });
    actFromInventory =
        add("actFromInventory", QStringLiteral("Создать из описи"), {}, [this] { CreateFromInventory(); });
    actFromInventory->setToolTip(QStringLiteral("Создать новый шаблон из текущей описи"));
    actRename = add("actRename", QStringLiteral("Изменить наименование"), QKeySequence(Qt::Key_F2),
                    [this] { RenameCurrent(); });

    Grid = new TZRNGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The context menu shares the toolbar's QAction objects, so enabling or disabling one in
    // refreshView affects both places.
    Grid->addActions(Tools->actions());
    m_source = new TDataSource(this);
    TcdsTable *s = dd->opis_s;
    // Limits the list to the user's own templates; samples carry a different Ex and are reached
    // through AddFromSample. The filter is set before the table is opened.
    s->SetFilter(QStringLiteral("Ex=%1").arg(InvTemplateUserEx));
    s->SetFiltered(true);
    if (!s->Active())
        s->Open();
    m_source->SetDataSet(s);
    Grid->SetDataSource(m_source);
    Grid->ClearColumns();
    Grid->AddColumn(QStringLiteral("Ex"), QStringLiteral(" "), 24); // the mark's picture
    Grid->AddColumn(QStringLiteral("Name"), QStringLiteral("Наименование шаблона"), 360);
    Grid->SetMultiSelect(true);
    // Returning false leaves the grid's own text in place; true means `text` was replaced. The
    // name comes from the table's current record, so the picture is right only while the row being
    // drawn is the current one.
    Grid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        if (column->FieldName() != QStringLiteral("Ex"))
            return false;
        // the marked template has its own picture
        text = TemplText(dd->opis_s, "Name") == m_marked ? QStringLiteral("★") : QString();
        return true;
    };
    layout->addWidget(Grid);
    EmptyLabel =
        new QLabel(QStringLiteral("Внимание!\r\nШаблоны пользователя отсутствуют.\r\nНажмите на кнопку\r\n\""
                                  "Добавить\" для добавления нового шаблона."),
                   this);
    EmptyLabel->setObjectName(QStringLiteral("lbEmpty"));
    EmptyLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(EmptyLabel);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] {
        if (!CurrentName().isEmpty())
            accept();
    });
    resize(520, 420);
    // Must come last: it uses the actions, the grid and the label created above.
    refreshView();
}

TfmTemplList::~TfmTemplList()
{
    // The mark is stored however the window was closed, on cancel too, and even when the window
    // was built but never shown, as ChooseInventoryTemplate may do.
    SetMarkedTemplateName(m_marked);
    // The grid is detached before the filter is lifted, so it does not follow the shared table as
    // its set of rows changes. The table itself stays open for its other users.
    Grid->SetDataSource(nullptr);
    if (dd && dd->opis_s) {
        dd->opis_s->SetFiltered(false);
        dd->opis_s->SetFilter(QString());
    }
}

void TfmTemplList::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Plain Enter chooses the current template. Ctrl+Enter, Enter inside a cell editor and Enter
    // on an empty list go on to the base form. Setting `key` to 0 marks the key as handled.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(shift & Qt::ControlModifier) &&
        !CurrentName().isEmpty() && !Grid->Editing()) {
        key = 0;
        accept();
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

void TfmTemplList::refreshView()
{
    const bool empty = dd->opis_s->IsEmpty();
    Grid->setVisible(!empty);
    EmptyLabel->setVisible(empty);
    // Adding, loading and creating from the inventory are not in this list: they need no current
    // row and are the ways to get a first template.
    for (QAction *a : {actDelete, actEdit, actCopy, actMark, actUnload, actRename})
        a->setEnabled(!empty);
    Grid->viewport()->update();
}

QString TfmTemplList::CurrentName() const
{
    return dd->opis_s->IsEmpty() ? QString() : TemplText(dd->opis_s, "Name");
}

void TfmTemplList::SetMarked(const QString &name)
{
    // Changes only the window's copy of the mark and repaints the stars. An empty name means no
    // template is marked.
    m_marked = name;
    Grid->viewport()->update();
}

bool TfmTemplList::CopyTemplate(const QString &name, int ex, QString &newName, bool mark)
{
    // The global routine makes the copy and returns the name it was given. `ex` says where the
    // source is; the copy is then looked for among the user's templates, even when a sample was
    // copied.
    newName = ::CopyTemplate(name, ex);
    // The copy was made outside this dataset, so the rows are read again before Locate can find
    // it.
    dd->opis_s->Refresh();
    dd->opis_s->Locate(QStringLiteral("Ex;Name"), QVariantList{InvTemplateUserEx, newName}, {});
    // With `mark` set the question is skipped and the copy is marked at once. Answering no keeps
    // the previous mark.
    if (mark || AskYesNo(QStringLiteral("Отметить скопированный шаблон?")))
        SetMarked(newName);
    refreshView();
    return true;
}

bool TfmTemplList::AddFromSample(bool pickSingle, QString *newName, bool mark)
{
    QString sample;
    if (!ChooseSampleTemplate(sample, TemplateNames(InvTemplateSampleEx), pickSingle))
        return false;
    QString made;
    // The copy's name goes to a local first, because newName may be null when the caller does not
    // need it.
    CopyTemplate(sample, InvTemplateSampleEx, made, mark);
    if (newName)
        *newName = made;
    return true;
}

void TfmTemplList::DeleteCurrent()
{
    if (CurrentName().isEmpty())
        return;
    // Acts on the current row, not on the multiple selection. The mark is left alone, which is why
    // users of the marked name check it with TemplateExists first.
    dd->opis_s->Delete();
    refreshView();
}

void TfmTemplList::CopyCurrent()
{
    const QString name = CurrentName();
    if (name.isEmpty())
        return;
    QString made;
    // Passing false for `mark` makes CopyTemplate ask whether the copy should become the marked
    // template.
    CopyTemplate(name, InvTemplateUserEx, made, false);
}

void TfmTemplList::MarkCurrent()
{
    const QString name = CurrentName();
    // A toggle: marking the template that is already marked clears the mark, and marking another
    // one moves it, since a single name is kept.
    SetMarked(name == m_marked ? QString() : name);
}

void TfmTemplList::RenameCurrent()
{
    const QString old = CurrentName();
    if (old.isEmpty())
        return;
    QString name = old;
    if (!DeclWindowServices().InputQuery(QStringLiteral("Радектирование"),
                                         QStringLiteral("Введите наименование"), name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // The mark is kept by name, so a successful rename has to carry it over; otherwise it would
    // still hold the old name and match no row. When RenameTemplate returns false the mark stays
    // as it was.
    const bool wasMarked = old == m_marked;
    if (RenameTemplate(old, name) && wasMarked)
        SetMarked(name);
    refreshView();
}

void TfmTemplList::CreateFromInventory()
{
    const QString name = CreateTemplateFromInventory();
    // An empty name means no template was created, so the list and its current row stay as they
    // are.
    if (name.isEmpty())
        return;
    dd->opis_s->Refresh();
    dd->opis_s->Locate(QStringLiteral("Ex;Name"), QVariantList{InvTemplateUserEx, name}, {});
    refreshView();
}

QStringList TfmTemplList::SelectedNames() const
{
    QStringList names;
    TcdsTable *s = dd->opis_s;
    // One selected row is treated like none, and the current row is used. Only a selection of two
    // or more is read row by row.
    const QList<int> marked = Grid->SelectedRecNos();
    if (marked.size() < 2)
        return CurrentName().isEmpty() ? QStringList() : QStringList{CurrentName()};
    // Reading the names moves the shared table's cursor, so the position is saved and put back
    // afterwards. The record numbers hold because nothing refreshes or refilters the table in
    // between.
    const int at = s->RecNo();
    for (int recNo : marked) {
        s->SetRecNo(recNo);
        names.append(TemplText(s, "Name"));
    }
    s->SetRecNo(at);
    return names;
}

void TfmTemplList::UnloadToFile()
{
    const QStringList names = SelectedNames();
    if (names.isEmpty())
        return;
    QString file = QStringLiteral("opis_d");
    if (!SelectFileDlg(file, QStringLiteral("Базы данных (*.db3)|*.db3"), QStringLiteral("db3"),
                       QStringLiteral("Введите имя базы выгруженных шаблонов:"), QString(), true))
        return;
    // The check ignores case: "list.DB3" stays as it is, "list" becomes "list.db3", and "list.old"
    // becomes "list.old.db3".
    if (!file.endsWith(QStringLiteral(".db3"), Qt::CaseInsensitive))
        file += QStringLiteral(".db3");
    const int count = UnloadTemplates(file, names);
    ShowInfoMsg(
        QStringLiteral("Операция завершена. Выгружено %1 шаблонов\r\nСм. файл %2").arg(count).arg(file));
}

void TfmTemplList::LoadFromFile()
{
    QString file = QStringLiteral("opis_d.db3");
    if (!SelectFileDlg(file, QStringLiteral("Базы данных (*.db3)|*.db3"), QStringLiteral("db3"),
                       QStringLiteral("Ввбор базы  шаблонов описи:"), QString(), false))
        return;
    LoadTemplates(file);
    // LoadTemplates works on the file and not through this dataset, so the rows are read again,
    // and refreshView may then swap the empty-list label for the grid.
    dd->opis_s->Refresh();
    refreshView();
}

// --- TfmOpis_d ------------------------------------------------------------------------------

TfmOpis_d::TfmOpis_d(QWidget *owner) : TFormKlass(owner)
{
    // The window edits the shared table dd->opis_d. While it is open, a change of a line's section
    // or number is caught by handlers on the table's fields, which renumber or move lines in the
    // database and then reread the table. m_busy marks the window's own writes, so that they do
    // not set off those handlers again.
    setObjectName(QStringLiteral("fmOpis_d"));
    setWindowTitle(QStringLiteral("Список документов по шаблону"));
    TcdsTable *t = dd->opis_d;
    if (!t->Active())
        t->Open();
    KlassGrid->ClearColumns();
    const struct
    {
        const char *field;
        const char *title;
        int width;
    } columns[] = {{"LRazdel", "Номер раздела", 100},
                   {"LRec", "Номер п.п.", 80},
                   {"G441", "Код вида док-та", 110},
                   {"LSTATDOC", "Статус", 80},
                   {"G444", "Наименование документа", 300},
                   {"G442", "Номер док-та", 120},
                   {"G443", "Дата ", 90},
                   {"Nums", "Кол-во листов", 100},
                   {"LKOL", "Экз.", 50},
                   {"SHABLON", "Шаблон", 90},
                   {"G40", "Номер предш. док-та", 160},
                   {"LPRIM", "Примечание", 200},
                   {"LFRMPRED", "Признак формы представления док.", 240}};
    for (const auto &c : columns) {
        TColumnEh *column = KlassGrid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
        // The section is picked from blank, 1, 2 or 3. A blank one reads as 0 in TemplInt, and
        // InsertLine turns that into section 1.
        if (qstrcmp(c.field, "LRazdel") == 0)
            column->setProperty("PickList", QStringList{QString(), QStringLiteral("1"), QStringLiteral("2"),
                                                        QStringLiteral("3")});
    }
    // Changes what is displayed, not what is stored: the field keeps its short code, and a code
    // that is not recognised is shown unchanged.
    KlassGrid->OnGetCellText = [](TDBGridEh *, TColumnEh *column, QString &text) {
        if (column->FieldName() == QStringLiteral("LSTATDOC")) {
            text = text == QStringLiteral("О")   ? QStringLiteral("Оригинал")
                   : text == QStringLiteral("К") ? QStringLiteral("Копия")
                                                 : text;
            return true;
        }
        if (column->FieldName() == QStringLiteral("LFRMPRED")) {
            text = text == QStringLiteral("0") ? QStringLiteral("0 - в электронной форме")
                   : text == QStringLiteral("1") ? QStringLiteral("1 - в виде бумажного документа")
                                                 : text;
            return true;
        }
        return false;
    };
    // The base form's connection is dropped first; otherwise one click would run both its insert
    // and InsertLine. The same holds for deletion below, where DeleteLine calls the base action
    // itself.
    disconnect(mnuInsert, &QAction::triggered, this, nullptr);
    connect(mnuInsert, &QAction::triggered, this, [this] { TemplRun([this] { InsertLine(); }); });
    disconnect(mnuDelete, &QAction::triggered, this, nullptr);
    connect(mnuDelete, &QAction::triggered, this, [this] { TemplRun([this] { DeleteLine(); }); });
    TField *razdel = t->FieldByName(QStringLiteral("LRazdel"));
    TField *rec = t->FieldByName(QStringLiteral("LRec"));
    // The fields belong to the shared table and outlive this window, while the new handlers
    // capture `this`. The previous handlers are kept so the destructor can put them back.
    m_savedRazdel = razdel->OnChange;
    m_savedRec = rec->OnChange;
    razdel->OnChange = [this](TField *f) { LRazdelChange(f); };
    rec->OnChange = [this](TField *f) { LRecChange(f); };
    SetOnSelectFromDictionary([this](TColumnEh *column) { selectFromDictionary(column); });
    // "Добавить в справочник" only where the substitutions can take the line
    if (TemplTableWritable(TemplSubstitutions()))
        SetOnAppendToDictionary([this](TColumnEh *column) { TemplRun([&] { appendToDictionary(column); }); });
    dsKlass->SetDataSet(t);
    Construct();
}

TfmOpis_d::~TfmOpis_d()
{
    // Called here and not left to the base destructor, where virtual calls would no longer reach
    // this class's overrides such as FormDestroy.
    DestroyForm();
    if (dd && dd->opis_d) {
        // Without this the fields would go on calling into a destroyed window at the next change
        // of section or number.
        dd->opis_d->FieldByName(QStringLiteral("LRazdel"))->OnChange = m_savedRazdel;
        dd->opis_d->FieldByName(QStringLiteral("LRec"))->OnChange = m_savedRec;
    }
    dsKlass->SetDataSet(nullptr);
}

void TfmOpis_d::FormDestroy()
{
    TcdsTable *t = dd->opis_d;
    // A line still being edited is saved when the window closes, and before the base class takes
    // its part down.
    if (t->Active() && IsEditState(t->State()))
        t->Post();
    TFormKlass::FormDestroy();
}

namespace {

int TemplInt(TDataSet *t, const char *name)
{
    // A null number reads as 0, which the callers treat as not set. Unlike in TemplText, the field
    // has to exist.
    TField *f = t->FieldByName(QLatin1String(name));
    return f->IsNull() ? 0 : f->AsInteger();
}

} // namespace

void TfmOpis_d::InsertLine()
{
    TcdsTable *t = dd->opis_d;
    // The pending line is written first, so that its section and number are in the database before
    // room is made for the new one.
    if (IsEditState(t->State()))
        t->Post();
    // Filling LRazdel and LRec below fires their OnChange handlers, which return at once while
    // m_busy or the change lock is set. The guard releases both even if a step throws.
    m_busy = true;
    dm->PushChangeLock(true);
    const auto done = qScopeGuard([this] {
        dm->PopChangeLock();
        m_busy = false;
    });
    const int ex = CurrentInt(CurrentField(dd->opis_s, "Ex"), InvTemplateUserEx);
    const QString name = TemplText(dd->opis_s, "Name");
    int section = t->IsEmpty() ? 1 : TemplInt(t, "LRazdel");
    if (section == 0)
        section = 1;
    const int at = t->IsEmpty() ? 1 : qMax(1, TemplInt(t, "LRec"));
    // copy mode: the new line starts from the current one's values
    QList<QPair<QString, QVariant>> copied;
    // The values are collected now because Refresh and Append below change the current record.
    // Null fields are skipped.
    if (CopyMode() && !t->IsEmpty())
        for (int i = 0; i < t->FieldCount(); ++i)
            if (!t->Fields(i)->IsNull())
                copied.append({t->Fields(i)->FieldName(), t->Fields(i)->AsVariant()});
    // The database is renumbered behind the dataset, hence the Refresh that follows. The new line
    // takes the number returned here, which need not equal `at`.
    const int number = MakeRoomForTemplateLine(ex, name, section, at);
    t->Refresh();
    t->Append();
    t->FieldByName(QStringLiteral("Ex"))->SetAsInteger(ex);
    t->FieldByName(QStringLiteral("Name"))->SetAsString(name);
    t->FieldByName(QStringLiteral("LRazdel"))->SetAsInteger(section);
    t->FieldByName(QStringLiteral("LRec"))->SetAsInteger(number);
    // Fields already filled keep their values, so the copy cannot overwrite the key and number set
    // above: a copied LRec of 4 is ignored when the new line has just been given 5.
    for (const auto &[field, value] : std::as_const(copied))
        if (TField *f = t->FieldByName(field); f->IsNull())
            f->SetAsVariant(value);
    t->Post();
    // The line is stored first and then reopened for typing. It is thus in edit state, not insert
    // state, and later changes of its section or number are handled.
    t->Edit();
}

void TfmOpis_d::DeleteLine()
{
    mnuDeleteClick();
    // Renumbers what is left of the template; on an empty table renumber() returns without doing
    // anything.
    renumber();
}

void TfmOpis_d::renumber()
{
    TcdsTable *t = dd->opis_d;
    // A first line not yet posted can leave the table counted as empty, so the edit state is
    // tested as well.
    if (t->IsEmpty() && !IsEditState(t->State()))
        return;
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    if (IsEditState(t->State())) {
        // A refused Post is tried once more with 1000 as a temporary line number, before the
        // sections are numbered anew. If the second attempt fails too, the exception goes to the
        // caller.
        try {
            t->Post();
        } catch (const std::exception &) {
            t->FieldByName(QStringLiteral("LRec"))->SetAsInteger(1000);
            t->Post();
        }
    }
    const int ex = CurrentInt(CurrentField(dd->opis_s, "Ex"), InvTemplateUserEx);
    const QString name = TemplText(dd->opis_s, "Name");
    // the edited line is followed by what it holds apart from its number
    const QString g444 = t->IsEmpty() ? QString() : TemplText(t, "G444");
    const int section = t->IsEmpty() ? 0 : TemplInt(t, "LRazdel");
    RenumberTemplateSections(ex, name);
    t->Refresh();
    // The number may have changed, so the line is found by section and document name. With two
    // equal names in a section the cursor may land on the other line; with an empty name no search
    // is made.
    if (!g444.isEmpty())
        t->Locate(QStringLiteral("LRazdel;G444"), QVariantList{section, g444}, {});
}

void TfmOpis_d::LRazdelChange(TField *)
{
    // Three cases are left alone: this window's own writes, changes made under the data module's
    // lock, and a new line not yet posted. Otherwise the line has changed section, and the
    // template's sections are numbered anew.
    if (m_busy || dm->ChangeLock() || dd->opis_d->State() == dsInsert)
        return;
    renumber();
}

void TfmOpis_d::LRecChange(TField *sender)
{
    TcdsTable *t = dd->opis_d;
    if (m_busy || dm->ChangeLock() || t->State() == dsInsert)
        return;
    // The field already holds the new number; the old one comes from dd->OpisOldLRec. A cleared
    // field counts as 0.
    const int to = sender->IsNull() ? 0 : sender->AsInteger();
    const int from = dd->OpisOldLRec;
    const int section = TemplInt(t, "LRazdel");
    // A move needs a new positive number within the same section. An unchanged number, a changed
    // section, or a blank, zero or negative number leads to plain renumbering instead.
    if (to == from || section != dd->OpisOldLRazdel || to <= 0) {
        renumber();
        return;
    }
    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    const int ex = CurrentInt(CurrentField(dd->opis_s, "Ex"), InvTemplateUserEx);
    const QString name = TemplText(dd->opis_s, "Name");
    sender->SetAsInteger(-1);
    t->Post();
    MoveTemplateLine(ex, name, section, from, to);
    t->Refresh();
    t->Locate(QStringLiteral("LRazdel;LRec"), QVariantList{section, to}, {});
}

void TfmOpis_d::selectFromDictionary(TColumnEh *column)
{
    TcdsTable *t = dd->opis_d;
    const QString field = column ? column->FieldName() : QString();
    // These two code columns are filled from the classifiers; every other column, and a null one,
    // opens the list of documents and fills the line as a whole.
    if (field == QStringLiteral("G441") || field == QStringLiteral("SHABLON")) {
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        if (!selector) {
            ShowInfoMsg(QStringLiteral("Справочники пока не входят в программу."));
            return;
        }
        const bool kind = field == QStringLiteral("G441");
        QString code, nameText;
        // On anything but S_OK the line has not been put into edit state, so a cancelled choice
        // changes nothing.
        if (selector->Select(kind ? 5008 : 5052, TemplText(t, kind ? "G441" : "SHABLON"), &code, &nameText,
                             kind ? QStringLiteral("Вид документа гр. 44") : QString()) != S_OK)
            return;
        t->Edit();
        t->FieldByName(field)->SetAsString(code);
        // A chosen SHABLON also brings its name into the document name, replacing the text there;
        // for G441 the code alone is taken.
        if (!kind)
            t->FieldByName(QStringLiteral("G444"))->SetAsString(nameText);
        return;
    }
    // the inventory's list of documents
    const QStringList columns{QStringLiteral("F1"), QStringLiteral("F5"), QStringLiteral("F7"),
                              QStringLiteral("F2"), QStringLiteral("D1"), QStringLiteral("F6"),
                              QStringLiteral("F3"), QStringLiteral("F4"), QStringLiteral("D2"),
                              QStringLiteral("F8")};
    // Titles run parallel to `columns`: each one names the field at the same position, so the two
    // lists must be reordered together.
    const QStringList titles{QStringLiteral("Наименование"),
                             QStringLiteral("Код вида док-та"),
                             QStringLiteral("Статус"),
                             QStringLiteral("Номер док-та"),
                             QStringLiteral("Дата"),
                             QStringLiteral("Кол-во листов / Экз."),
                             QStringLiteral("Примечание"),
                             QStringLiteral("Номер там. поста"),
                             QStringLiteral("Дата декларации"),
                             QStringLiteral("Порядковый номер")};
    const int result = ShowPhrases(QStringLiteral("Список документов"), QStringLiteral("OPISGRID:DOCS"),
                                   columns, {}, this, titles);
    // Both ways of leaving the list with a phrase are accepted; any other result leaves the line
    // untouched.
    if (result != QDialog::Accepted && result != TfmFrase::InsertPhraseResult)
        return;
    // Text(n) follows the field name, not the column's position: Text(5) is F5, the document kind,
    // shown second. In `dates`, index 0 is D1 and index 1 is D2.
    const TLastPhrase &p = LastChosenPhrase();
    t->Edit();
    const auto set = [t](const char *name, const QString &value) {
        t->FieldByName(QLatin1String(name))->SetAsString(value);
    };
    set("G444", p.Text(1));
    set("G442", p.Text(2));
    set("G441", p.Text(5));
    set("LSTATDOC", p.Text(7));
    // Without a valid date the old G443 stays, whereas the text fields above are overwritten even
    // by empty text.
    if (p.dates.value(0).isValid())
        t->FieldByName(QStringLiteral("G443"))->SetAsDateTime(QDateToDateTime(p.dates.value(0)));
    set("LPRIM", p.Text(3));
    const QDate declDate = p.dates.value(1);
    // The previous document's number needs a valid date and at least one of the other two parts.
    // Post 12345678, 5 March 2024 and number 0001234 give "12345678/050324/0001234"; with the
    // number missing the text ends in a slash. Otherwise G40 is left as it was.
    if (declDate.isValid() && (!p.Text(4).isEmpty() || !p.Text(8).isEmpty()))
        set("G40", QStringLiteral("%1/%2/%3")
                       .arg(p.Text(4), declDate.toString(QStringLiteral("ddMMyy")), p.Text(8)));
    const QString sheets = p.Text(6);
    // The phrase keeps sheets and copies in one text. "3/2" gives 3 sheets and 2 copies, and "/2"
    // gives an empty sheet count and 2 copies. A plain "3" sets the sheets and leaves LKOL
    // unchanged.
    const qsizetype slash = sheets.indexOf(u'/');
    t->FieldByName(QStringLiteral("Nums"))
        ->SetAsString(slash < 0 ? sheets.trimmed() : sheets.left(slash).trimmed());
    if (slash >= 0)
        t->FieldByName(QStringLiteral("LKOL"))->SetAsString(sheets.mid(slash + 1).trimmed());
}

void TfmOpis_d::appendToDictionary(TColumnEh *column)
{
    const QString field = column ? column->FieldName() : QString();
    // These two columns supply the row's CODE and NAME, so the command does nothing from any other
    // column.
    if (field != QStringLiteral("SHABLON") && field != QStringLiteral("G444"))
        return;
    TcdsTable *t = dd->opis_d;
    TcdsTable *substitutions = TemplSubstitutions();
    if (!substitutions || !t->Active() || (t->IsEmpty() && !IsEditState(t->State())))
        return;
    if (IsEditState(t->State()))
        t->UpdateRecord(); // the text still in the cell's editor
    if (!substitutions->Active())
        substitutions->Open();
    substitutions->Append();
    try {
        substitutions->FieldByName(QStringLiteral("CODE"))->SetAsString(TemplText(t, "SHABLON"));
        substitutions->FieldByName(QStringLiteral("NAME"))->SetAsString(TemplText(t, "G444"));
        substitutions->FieldByName(QStringLiteral("COMMENT"))->SetAsString(TemplText(t, "G444"));
        substitutions->Post();
    } catch (...) {
        // a refused row is not left in the table waiting to be sent again
        CancelDataSet(substitutions);
        // Drops the row if it was already posted to the table but refused further on; the call
        // above covers one still being edited. The exception is then passed on, and TemplRun shows
        // it.
        substitutions->CancelUpdates();
        throw;
    }
}

// --- the routines of the inventory window ---------------------------------------------------

int ShowTemplateList()
{
    TfmTemplList list(QApplication::activeWindow());
    const int result = list.exec();
    // The name is read while the window is alive, because its destructor lifts the filter from the
    // table CurrentName() reads. On cancel the earlier choice is kept.
    if (result == QDialog::Accepted)
        ChosenTemplateName() = list.CurrentName();
    return result;
}

bool GetMarkedTemplate()
{
    const QString marked = MarkedTemplateName();
    // A stored mark can outlive its template, so it is used only if a user template of that name
    // exists. Otherwise the user is asked to choose.
    if (!marked.isEmpty() && TemplateExists(InvTemplateUserEx, marked)) {
        ChosenTemplateName() = marked;
        return true;
    }
    return ShowTemplateList() == QDialog::Accepted;
}

bool EditTemplateDocuments()
{
    // The lines belong to the template that is current in dd->opis_s, so the caller must have
    // placed that table on it.
    TfmOpis_d window(QApplication::activeWindow());
    return window.exec() == QDialog::Accepted;
}

bool ChooseInventoryTemplate(QString &name)
{
    // The window is built before it is known whether it will be shown, since AddFromSample needs
    // it and its destructor stores a newly set mark. `name` is changed only when true is returned.
    TfmTemplList list(QApplication::activeWindow());
    const QString marked = list.Marked();
    if (!marked.isEmpty() && TemplateExists(InvTemplateUserEx, marked)) {
        name = marked;
        ChosenTemplateName() = name;
        return true;
    }
    if (TemplateNames(InvTemplateUserEx).isEmpty()) {
        QString made;
        bool ok = false;
        // With no user templates yet, the first is made from a sample: a single sample is taken
        // without asking, and the copy is marked without asking. An error is shown by TemplRun and
        // leaves `ok` false, so the function reports no choice.
        TemplRun([&] { ok = list.AddFromSample(true, &made, true); });
        if (!ok || made.isEmpty())
            return false;
        name = made;
        ChosenTemplateName() = name;
        return true;
    }
    // The window can be accepted without a current template, so the name is checked as well as the
    // result.
    if (list.exec() != QDialog::Accepted || list.CurrentName().isEmpty())
        return false;
    name = list.CurrentName();
    ChosenTemplateName() = name;
    return true;
}
