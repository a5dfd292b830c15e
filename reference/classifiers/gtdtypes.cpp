// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/gtdtypes.h"

#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/classifiers/classform.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/app/cmdline.h"

#include <QtCore/QDebug>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <set>

// Lets the user choose a declaration type from a tree or edit a list of types, and copies settings
// between types. SelectDeclType and EditDeclTypeList run a TfmTypes dialog and leave the answer in
// the globals below, which the next call overwrites; a type passed to SelectDeclType is taken
// without the dialog. FormShow reads the Types rows once and builds nodes, each with its own
// TypeDesc that the form must free. In service mode, dropping one node on another leads through
// TreeView1EndDrag to CopyDeclTypeSettings.
int SelectedDeclType = 0;
QString SelectedDeclAbbr;
bool SelectedIntlTransport = false;
bool SelectedTransit = false;
bool SelectedGoodsOutside = false;
QString SelectedTypesList;

namespace {

// Holds the address of the node's TypeDesc. Qt::UserRole itself holds the image kind: 0 for a
// group, 2 for a leaf.
constexpr int TypesDescRole = Qt::UserRole + 1;

// A copy of one table row, so the tree can be built after the table's cursor and index have been
// put back.
struct TypesRow
{
    int id = 0;
    int parent = 0; // 0: a top-level group
    TfmTypes::TypeDesc desc;
    QString name;
};

// The rows of Types by ID. A Parent_ID that is empty or 0 makes a top-level node.
TDataSet *TypesTable()
{
    // A hook, when set, takes precedence over the data module. The result may be null, and callers
    // have to check for it.
    if (TypesTreeHooks().TypesTable)
        return TypesTreeHooks().TypesTable();
    return dm_nsi ? dm_nsi->Table(QStringLiteral("Types")) : nullptr;
}

QList<TypesRow> TypesReadRows()
{
    QList<TypesRow> rows;
    TDataSet *types = TypesTable();
    if (!types)
        return rows;
    if (!types->Active())
        types->Open();
    // Bound controls must not follow the walk through the table. Both the normal path and the
    // catch block below enable them again, since the calls have to pair up.
    types->DisableControls();
    const QString order = types->IndexFieldNames();
    // An empty table has no row to mark, so it gets a default bookmark, and BookmarkValid decides
    // later whether there is a place to return to.
    const TBookmark mark = types->IsEmpty() ? TBookmark{} : types->GetBookmark();
    try {
        // Nodes are later made in the order of these rows, so sorting by ID also fixes the order
        // of siblings in the tree.
        types->SetIndexFieldNames(QStringLiteral("ID"));
        for (types->First(); !types->Eof(); types->Next()) {
            TypesRow row;
            row.id = types->FieldByName(QStringLiteral("ID"))->AsInteger();
            row.parent = types->FieldByName(QStringLiteral("Parent_ID"))->AsInteger();
            row.name = types->FieldByName(QStringLiteral("NAME"))->AsString();
            row.desc.Type = types->FieldByName(QStringLiteral("TYPE"))->AsInteger();
            row.desc.Abbr = types->FieldByName(QStringLiteral("ABBR"))->AsString();
            row.desc.Selectable = types->FieldByName(QStringLiteral("SELECTABLE"))->AsBoolean();
            row.desc.Remark = types->FieldByName(QStringLiteral("REMARK"))->AsString().left(255);
            rows.append(row);
        }
        // The caller's index comes back first, then the row, so the cursor ends where it was in
        // the original order.
        types->SetIndexFieldNames(order);
        if (types->BookmarkValid(mark))
            types->GotoBookmark(mark);
    } catch (...) {
        types->EnableControls();
        throw;
    }
    types->EnableControls();
    return rows;
}

// The node stores only a number and does not own the copy, so TypesFreeDescs has to run before the
// node is deleted. A second call for the same node would overwrite the first pointer and leak it;
// TypesFillNode makes one call per node.
void TypesSetDesc(QTreeWidgetItem *item, const TfmTypes::TypeDesc &desc)
{
    item->setData(0, TypesDescRole,
                  QVariant::fromValue(reinterpret_cast<quintptr>(new TfmTypes::TypeDesc(desc))));
}

void TypesFreeDescs(QTreeWidgetItem *item)
{
    delete TfmTypes::Desc(item);
    // Clearing the role makes Desc return null from now on, so a second pass over the node deletes
    // nothing twice.
    item->setData(0, TypesDescRole, QVariant());
    for (int i = 0; i < item->childCount(); ++i)
        TypesFreeDescs(item->child(i));
}

// Adds the children of `id` below `node` (rows 20 and 187 and what is below
// them are never shown); `seen` stops a circle of parents.
void TypesFillNode(const QList<TypesRow> &rows, const TypesRow &self, QTreeWidgetItem *node,
                   std::set<int> &seen)
{
    seen.insert(self.id);
    bool children = false;
    for (const TypesRow &row : rows) {
        // A row that names itself as parent is skipped, and so is an ID already placed, so a
        // repeated ID gets one node.
        if (row.parent != self.id || row.id == self.id || seen.count(row.id))
            continue;
        // Set before the hidden rows are passed over: a node whose only child is row 20 still
        // counts as a group and gets a folder image.
        children = true;
        if (row.id == 20 || row.id == 187)
            continue;
        auto *child = new QTreeWidgetItem(node, {row.name});
        child->setData(0, Qt::UserRole, 2);
        TypesFillNode(rows, row, child, seen);
    }
    // Known only after the loop, this replaces the provisional 2 the node was created with.
    node->setData(0, Qt::UserRole, children ? 0 : 2);
    TypesSetDesc(node, self.desc);
}

QIcon TypesImage(int index)
{
    const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_DirClosedIcon, QStyle::SP_DirOpenIcon,
                                              QStyle::SP_FileIcon};
    return QApplication::style()->standardIcon(pixmaps[qBound(0, index, 2)]);
}

void TypesUpdateImage(QTreeWidgetItem *item)
{
    int image = item->data(0, Qt::UserRole).toInt();
    // A leaf keeps its file image. For groups the open or closed folder is worked out from the
    // expansion state each time, and 1 is never stored in the role.
    if (image != 2)
        image = item->isExpanded() ? 1 : 0;
    item->setIcon(0, TypesImage(image));
    for (int i = 0; i < item->childCount(); ++i)
        TypesUpdateImage(item->child(i));
}

bool TypesAskCopy(const QString &from, const QString &to)
{
    return AskYesNoFmt(QStringLiteral("Копировать настройки \"%s\" в \"%s\"?"), {from, to});
}

// All values of the current row by field name.
QList<QPair<QString, QVariant>> TypesRowValues(TDataSet *table)
{
    // The values are copied out because Append, Edit and Locate all leave the row they were read
    // from.
    QList<QPair<QString, QVariant>> values;
    for (int i = 0; i < table->FieldCount(); ++i)
        values.append({table->Fields(i)->FieldName(), table->Fields(i)->Value()});
    return values;
}

void TypesWriteValues(TDataSet *table, const QList<QPair<QString, QVariant>> &values)
{
    // Fields that are missing, read-only or not plain data, such as calculated ones, are passed
    // over, so a copy does not fail on them.
    for (const auto &v : values)
        if (TField *f = table->FindField(v.first); f && !f->ReadOnly() && f->FieldKind() == fkData)
            f->SetValue(v.second);
}

// Appends a copy of the current row with TYPE = `type`; a target row with the
// same key (TYPE and `keyField`) stays as it is, a row that cannot be posted
// is left out.
void TypesAppendCopy(TDataSet *table, const QString &keyField, int type)
{
    // Values, key and bookmark are all taken before Locate, which moves the cursor to the target
    // row when it finds one.
    const QList<QPair<QString, QVariant>> values = TypesRowValues(table);
    const QVariant key = table->FieldByName(keyField)->Value();
    const TBookmark back = table->GetBookmark();
    if (!table->Locate(QStringLiteral("TYPE;") + keyField, QVariantList{type, key})) {
        table->Append();
        try {
            TypesWriteValues(table, values);
            // The copied values include the source's TYPE, so the new type has to be written after
            // them.
            table->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(type);
            table->Post();
        } catch (const std::exception &) {
            table->Cancel();
        }
    }
    if (table->BookmarkValid(back))
        table->GotoBookmark(back);
}

// The rows whose TYPE is `type`, as bookmarks (the copies go to the end).
QList<TBookmark> TypesRowsOfType(TDataSet *table, int type)
{
    // The bookmarks are gathered before anything is appended, so a caller adding rows does not
    // walk into its own copies. The walk leaves the cursor at the end, and callers go to each
    // bookmark themselves.
    QList<TBookmark> rows;
    for (table->First(); !table->Eof(); table->Next())
        if (table->FieldByName(QStringLiteral("TYPE"))->AsInteger() == type)
            rows.append(table->GetBookmark());
    return rows;
}

} // namespace

TTypesTreeHooks &TypesTreeHooks()
{
    // Created on first use, so the hooks can be set during start-up regardless of the order in
    // which static objects are built. Callers share this one instance through the reference.
    static TTypesTreeHooks s_hooks;
    return s_hooks;
}

bool &ServiceMode()
{
    static bool s_on = false;
    return s_on;
}

void InitServiceMode()
{
    // This has to run before a TfmTypes is constructed, because the constructor reads the mode to
    // decide whether the tree accepts drags.
    ServiceMode() = HasSwitch(QStringLiteral("service-mode"));
    if (ServiceMode())
        qInfo().noquote()
            << "service mode is on (--service-mode): the types tree copies settings between types";
}

// A null table skips its part, and pointTypes is used only together with fields. The parts treat
// existing target rows differently: plain field settings are overwritten, while point settings and
// point properties already present are kept.
void CopyDeclTypeSettings(int from, int to, TDataSet *fields, TDataSet *pointTypes, TDataSet *pointProperties)
{
    if (fields) {
        if (!fields->Active())
            fields->Open();
        const QString index = fields->IndexFieldNames();
        // A range left by the caller would hide rows of either type from the walk and from Locate.
        fields->CancelRange();
        fields->SetIndexFieldNames(QStringLiteral("TYPE;FIELD"));
        QStringList names;
        // Field names are collected first and each row is then found again by key, so the edits
        // and appends below cannot disturb the walk.
        for (const TBookmark &row : TypesRowsOfType(fields, from)) {
            fields->GotoBookmark(row);
            names << fields->FieldByName(QStringLiteral("FIELD"))->AsString();
        }
        for (const QString &name : std::as_const(names)) {
            if (!fields->Locate(QStringLiteral("TYPE;FIELD"), QVariantList{from, name}))
                continue;
            const auto values = TypesRowValues(fields);
            // Copying type 10 to 40 for field A reads row (10, A), then edits row (40, A) if it
            // exists or appends it. Writing the values puts 10 into TYPE for a moment, so TYPE
            // must be set to 40 before Post.
            if (fields->Locate(QStringLiteral("TYPE;FIELD"), QVariantList{to, name}))
                fields->Edit();
            else
                fields->Append();
            TypesWriteValues(fields, values);
            fields->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(to);
            fields->Post();
        }
        if (pointTypes) {
            const bool wasOpen = pointTypes->Active();
            if (!wasOpen)
                pointTypes->Open();
            for (pointTypes->First(); !pointTypes->Eof(); pointTypes->Next()) {
                const int id = pointTypes->FieldByName(QStringLiteral("ID"))->AsInteger();
                // Point settings share the table under a combined TYPE: for point ID 3, type 10
                // becomes 100000 + 3000 + 10 = 103010, and its copy for type 40 gets 103040. Types
                // must stay below 1000, or the codes of neighbouring point IDs would meet.
                for (const TBookmark &row : TypesRowsOfType(fields, 100000 + id * 1000 + from)) {
                    fields->GotoBookmark(row);
                    TypesAppendCopy(fields, QStringLiteral("FIELD"), 100000 + id * 1000 + to);
                }
            }
            if (!wasOpen)
                pointTypes->Close();
        }
        fields->CancelRange();
        fields->SetIndexFieldNames(index);
    }
    if (pointProperties) {
        // the tables are closed again only when they were opened here
        const bool wasOpen = pointProperties->Active();
        if (!wasOpen)
            pointProperties->Open();
        pointProperties->SetIndexFieldNames(QStringLiteral("TYPE;ID"));
        for (const TBookmark &row : TypesRowsOfType(pointProperties, from)) {
            pointProperties->GotoBookmark(row);
            TypesAppendCopy(pointProperties, QStringLiteral("ID"), to);
        }
        // The range is cancelled before a possible Close, so a table that was already open is left
        // showing all types.
        pointProperties->CancelRange();
        if (!wasOpen)
            pointProperties->Close();
    }
}

// ---- TfmTypes ----

TfmTypes::TfmTypes(bool listMode, QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmTypes"));
    setWindowTitle(QStringLiteral("Выбор типа декларации"));
    setProperty("helpTopic", 2050);

    auto *instruction =
        new QLabel(QStringLiteral("Выберите тип декларации из списка справа, а также укажите "
                                  "возможные особенности режима внизу, и нажмите на кнопку ДАЛЕЕ"),
                   this);
    instruction->setWordWrap(true);
    cbIntlTransport = new QCheckBox(QStringLiteral("Международная перевозка"), this);
    cbIntlTransport->setToolTip(
        QStringLiteral("Указывается, если при завершении или изменении таможенного режима "
                       "осуществлялась международная перевозка"));
    cbTransit = new QCheckBox(QStringLiteral("Процедура ВТТ"), this);
    cbTransit->setToolTip(QStringLiteral("Указывается, если осуществлялась доставка товаров (под таможенным "
                                         "контролем) с применением процедуры ВТТ"));
    cbGoodsOutside = new QCheckBox(QStringLiteral("Товар за пределами России"), this);
    cbGoodsOutside->setToolTip(
        QStringLiteral("Указывается, если при завершении действия или изменении таможенного "
                       "режима в отношении товаров, ранее вывезенных из РФ и находящимися за "
                       "пределами РФ"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setItemsExpandable(true);
    TreeView1->setIndentation(30);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Key presses arrive at the tree itself but drops arrive at its viewport, so the filter has to
    // sit on both.
    TreeView1->installEventFilter(this);
    TreeView1->viewport()->installEventFilter(this);
    if (ServiceMode()) {
        TreeView1->setDragEnabled(true);
        TreeView1->setAcceptDrops(true);
        TreeView1->setDragDropMode(QAbstractItemView::InternalMove);
    }

    TypesList = new QListWidget(this);
    TypesList->setObjectName(QStringLiteral("TypesList"));
    // The entries are text and sort as text, so "100" comes before "20"; EditDeclTypeList returns
    // them in this order.
    TypesList->setSortingEnabled(true);
    Button1 = new QPushButton(QStringLiteral("В список"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    BitBtn1 = new QPushButton(QStringLiteral("Далее"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    N1 = new QAction(QStringLiteral("В список"), this);
    N1->setObjectName(QStringLiteral("N1"));
    N1->setShortcut(QKeySequence(Qt::Key_F5));
    TreeView1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The action belongs to the tree only in list mode, and without that neither the context menu
    // nor F5 reaches it.
    if (listMode)
        TreeView1->addAction(N1);

    auto *left = new QVBoxLayout;
    left->addWidget(instruction);
    left->addWidget(cbIntlTransport);
    left->addWidget(cbTransit);
    left->addWidget(cbGoodsOutside);
    left->addWidget(Label2, 1);
    auto *middle = new QHBoxLayout;
    middle->addLayout(left, 2);
    middle->addWidget(TreeView1, 4);
    middle->addWidget(TypesList, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(BitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(760, 460);

    TypesList->setVisible(listMode);
    Button1->setVisible(listMode);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(N1, &QAction::triggered, this, [this] { Button1Click(); });
    // Current item and selection can change separately, and ChosenDesc depends on both, so both
    // signals refresh the buttons.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { TreeView1Change(); });
    connect(TreeView1, &QTreeWidget::itemSelectionChanged, this, [this] { TreeView1Change(); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1DblClick(); });
    connect(TreeView1, &QTreeWidget::itemExpanded, this,
            [](QTreeWidgetItem *item) { TypesUpdateImage(item); });
    connect(TreeView1, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem *item) { TypesUpdateImage(item); });
    if (TcdsTable *tamreg = dm_nsi ? dm_nsi->Table(QStringLiteral("Tamreg")) : nullptr)
        tamreg->Open();
    // The tree is still empty here, so this call starts the form with its choice buttons disabled.
    TreeView1Change();
}

TfmTypes::~TfmTypes()
{
    // The items are destroyed with the tree after this body and know nothing of the descriptions,
    // so they are freed while the nodes can still be reached.
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
        TypesFreeDescs(TreeView1->topLevelItem(i));
}

const TfmTypes::TypeDesc *TfmTypes::Desc(const QTreeWidgetItem *item)
{
    // Null for a null item or one without a description. The pointer is valid until TypesFreeDescs
    // reaches the node, so it must not outlive the form.
    return item ? reinterpret_cast<const TypeDesc *>(item->data(0, TypesDescRole).value<quintptr>())
                : nullptr;
}

QTreeWidgetItem *TfmTypes::FindNode(int type) const
{
    // The search goes from the top of the tree down, collapsed branches included, and passes over
    // a group that has the same type but cannot be selected.
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if (const TypeDesc *d = Desc(*it); d && d->Type == type && d->Selectable)
            return *it;
    return nullptr;
}

void TfmTypes::FormShow()
{
    TDForm::FormShow();
    // The entry functions call FormShow themselves before running the dialog; the flag keeps any
    // further call from adding the nodes twice.
    if (m_filled)
        return;
    m_filled = true;
    const QList<TypesRow> rows = TypesReadRows();
    std::set<int> seen;
    for (const TypesRow &row : rows) {
        // The build starts from rows without a parent, so a row whose parent chain never reaches
        // one of them does not appear.
        if (row.parent != 0 || row.id == 20 || row.id == 187 || seen.count(row.id))
            continue;
        auto *node = new QTreeWidgetItem(TreeView1, {row.name});
        QFont bold = node->font(0);
        bold.setBold(true);
        node->setFont(0, bold);
        TypesFillNode(rows, row, node, seen);
        // Only the top level is opened; deeper groups stay closed until the user opens them.
        node->setExpanded(true);
        TypesUpdateImage(node);
    }
    QPalette tint = palette();
    tint.setColor(QPalette::Window, GetLightYellowShade());
    setPalette(tint);
    // no type is chosen for the broker: "Далее" waits for a choice
    TreeView1->setCurrentItem(nullptr);
    TreeView1Change();
}

const TfmTypes::TypeDesc *TfmTypes::ChosenDesc() const
{
    QTreeWidgetItem *item = TreeView1->currentItem();
    // Being current is not enough: the tree can make a node current by itself, and only a selected
    // one counts as the user's choice.
    return item && item->isSelected() ? Desc(item) : nullptr;
}

void TfmTypes::TreeView1Change()
{
    const TypeDesc *desc = ChosenDesc();
    const bool selectable = desc && desc->Selectable;
    const auto hasCond = [desc](int condition) {
        // Without a chosen type or a TypeHasCond hook the answer is no, and all three check boxes
        // stay disabled. Condition 1 governs the first two boxes, condition 2 the third.
        return desc && TypesTreeHooks().TypeHasCond && TypesTreeHooks().TypeHasCond(desc->Type, condition);
    };
    BitBtn1->setEnabled(selectable);
    cbIntlTransport->setEnabled(selectable && hasCond(1));
    cbTransit->setEnabled(selectable && hasCond(1));
    cbGoodsOutside->setEnabled(selectable && hasCond(2));
    Label2->setText(desc ? desc->Remark : QString());
    Button1->setEnabled(BitBtn1->isEnabled());
    N1->setEnabled(BitBtn1->isEnabled());
}

void TfmTypes::BitBtn1Click()
{
    const TypeDesc *desc = ChosenDesc();
    // Checked again here because callers other than the button can reach this method. The result 1
    // is what SelectDeclType takes as a confirmed choice.
    if (desc && desc->Selectable)
        done(1);
    else
        ShowWarningMsg(QStringLiteral("Тип не может быть выбран..."));
}

void TfmTypes::Button1Click()
{
    const TypeDesc *desc = Desc(TreeView1->currentItem());
    if (!desc || !desc->Selectable) {
        ShowWarningMsg(QStringLiteral("Не могу..."));
        return;
    }
    const QString text = QString::number(desc->Type);
    // The exact match keeps a type from being added twice; with MatchContains, having "110" would
    // block "10".
    if (TypesList->findItems(text, Qt::MatchExactly).isEmpty())
        TypesList->addItem(text);
}

void TfmTypes::TreeView1DblClick()
{
    const TypeDesc *desc = ChosenDesc();
    // A double click on a group shows no warning, unlike the button, because the tree uses it to
    // open or close the node.
    if (desc && desc->Selectable)
        BitBtn1Click();
}

bool TfmTypes::TreeView1KeyDown(int key)
{
    QTreeWidgetItem *item = TreeView1->currentItem();
    // Tested before the item, so Escape closes the dialog even when nothing is current. Its result
    // 2 differs from the 1 of a confirmed choice.
    if (key == Qt::Key_Escape) {
        done(2);
        return true;
    }
    // False lets the event filter pass the key on, so arrows and letters keep their usual effect
    // in the tree.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !item)
        return false;
    if (!item->isSelected()) {
        // Enter on the node the tree made current by itself shows it chosen, and chooses nothing yet
        item->setSelected(true);
        return true;
    }
    // Enter confirms a selectable type, and on a plain group it opens or closes the node.
    const TypeDesc *desc = Desc(item);
    if (desc && desc->Selectable)
        BitBtn1Click();
    else
        item->setExpanded(!item->isExpanded());
    return true;
}

void TfmTypes::TreeView1EndDrag(QTreeWidgetItem *source, QTreeWidgetItem *target)
{
    if (!ServiceMode() || !source || !target || source == target)
        return;
    const TypeDesc *from = Desc(source);
    const TypeDesc *to = Desc(target);
    // The question comes last in the condition, so the user is not asked about a drop that cannot
    // be carried out.
    if (!from || !to || !TypesAskCopy(source->text(0), target->text(0)))
        return;
    // A hook that is not set gives a null table, and CopyDeclTypeSettings skips the part that
    // needs it.
    TDataSet *fields = TypesTreeHooks().FieldSettings ? TypesTreeHooks().FieldSettings() : nullptr;
    TDataSet *points = TypesTreeHooks().PointTypes ? TypesTreeHooks().PointTypes() : nullptr;
    TDataSet *props = TypesTreeHooks().PointProperties ? TypesTreeHooks().PointProperties() : nullptr;
    try {
        // Nothing here undoes rows posted before an exception; the error is shown and the success
        // message is left out.
        CopyDeclTypeSettings(from->Type, to->Type, fields, points, props);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return;
    }
    if (!points || !props)
        ShowWarningMsg(QStringLiteral("Настройки пунктов документов не скопированы: модуль настроек пунктов "
                                      "недоступен."));
    ShowInfoMsg(QStringLiteral("Настройки скопрованы."));
}

bool TfmTypes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TreeView1 && event->type() == QEvent::KeyPress) {
        if (TreeView1KeyDown(static_cast<QKeyEvent *>(event)->key()))
            return true;
    } else if (watched == TreeView1->viewport() && event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        // The dragged node is taken to be the current one. A drop on an empty area gives a null
        // target, which TreeView1EndDrag turns away.
        TreeView1EndDrag(TreeView1->currentItem(), TreeView1->itemAt(drop->position().toPoint()));
        // Left unaccepted, the drop does not count as a finished move, after which the view would
        // remove the source rows.
        drop->ignore();
        return true; // the tree itself never moves its nodes
    }
    return TDForm::eventFilter(watched, event);
}

// ---- entry functions ----

int SelectDeclType(int type, bool intlTransport, bool transit, bool goodsOutside)
{
    // Cleared first, so after a cancelled dialog the type is 0 and the abbreviation empty.
    SelectedDeclType = 0;
    SelectedDeclAbbr.clear();
    // Only -1 asks the user. Any other type is accepted as given, even when Types has no row for
    // it; the abbreviation is then empty.
    if (type != -1) {
        SelectedDeclType = type;
        if (TDataSet *types = TypesTable()) {
            if (!types->Active())
                types->Open();
            const QVariant abbr = types->Lookup(QStringLiteral("TYPE"), type, QStringLiteral("ABBR"));
            SelectedDeclAbbr = abbr.isNull() ? QString() : abbr.toString();
        }
        SelectedIntlTransport = intlTransport;
        SelectedTransit = transit;
        SelectedGoodsOutside = goodsOutside;
        return 1;
    }
    // The dialog starts from these fixed values and not from the three flag arguments, which
    // matter only when a type is passed. They also remain in the globals if the user cancels.
    SelectedIntlTransport = true;
    SelectedTransit = true;
    SelectedGoodsOutside = false;
    TfmTypes form(false, QApplication::activeWindow());
    form.cbIntlTransport->setChecked(true);
    form.cbTransit->setChecked(true);
    form.cbGoodsOutside->setChecked(false);
    form.FormShow();
    const int result = RunReferenceDialog(&form);
    // The description belongs to a node of the local form, so its contents are copied into the
    // globals before the form goes out of scope.
    const TfmTypes::TypeDesc *desc = form.ChosenDesc();
    if (result == 1 && desc) {
        SelectedDeclType = desc->Type;
        SelectedDeclAbbr = desc->Abbr;
        SelectedIntlTransport = form.cbIntlTransport->isChecked();
        SelectedTransit = form.cbTransit->isChecked();
        SelectedGoodsOutside = form.cbGoodsOutside->isChecked();
    }
    return result;
}

int EditDeclTypeList(const QString &listText)
{
    TfmTypes form(true, QApplication::activeWindow());
    for (const QString &part : listText.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            form.TypesList->addItem(part.trimmed());
    form.FormShow();
    const int result = RunReferenceDialog(&form);
    SelectedDeclType = 0;
    SelectedDeclAbbr.clear();
    QStringList lines;
    for (int i = 0; i < form.TypesList->count(); ++i)
        lines << form.TypesList->item(i)->text();
    // The list is stored whatever the result, so a caller has to look at the returned value before
    // using it.
    SelectedTypesList = lines.join(QLatin1Char(','));
    return result;
}
