// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/linkobj.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/pickers/gtdscripts.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/mainwindow/zrn_mainwindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>

#include <utility>

// Ties rows of a grid's dataset to documents through a link column, and hands dataset rows to
// Python exporter objects. TLinkObj reads the link from fields of the current record, and its
// delegate calls DrawLinkCell, which takes icon, word and colour from CellLook. Its event filter
// turns mouse and key events into the menu's actions, and Link passes the choice to the selection
// function held in one shared slot, which has to be set before a document can be chosen. The
// exporter functions at the end are separate: they look up a script object by name and feed it
// tables in a fixed order of calls.
QString LinkStateCaption(const QString &docId, const QString &docIdType)
{
    if (docIdType == u"X")
        return QStringLiteral(" (загружено)");
    return docId.isEmpty() ? QStringLiteral(" (не привязан)") : QStringLiteral(" (привязан)");
}

namespace {

// Adapts a Python results object to TLinkResults. EZRNError ends here in both methods, so callers
// see only a plain count or a Boolean.
class TPyLinkResults : public TLinkResults
{
public:
    explicit TPyLinkResults(TPyObject results) : m_results(std::move(results)) {}
    int ResultCount(const QString &key) override
    {
        // The count is asked for while cells are painted and the menu is refreshed, so a failure
        // goes to the log instead of a message box. The 0 returned then makes the cell show its
        // invite word.
        try {
            return m_results.callMethod(QStringLiteral("get_link_result_count"), {key}).toVariant().toInt();
        } catch (const EZRNError &e) {
            LogError(QStringLiteral("get_link_result_count: %1").arg(e.message()), 0);
            return 0;
        }
    }
    bool LinkDocument(const QString &key) override
    {
        // This runs on a user's menu choice, so the error is shown; false keeps ChooseFromResults
        // from refreshing the dataset.
        try {
            return m_results.callMethod(QStringLiteral("linkdocument"), {key}).isTrue();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
            return false;
        }
    }

private:
    TPyObject m_results;
};

// The one selection function shared by all link objects. A function-local static is built on first
// use, so it does not depend on the order in which other statics are initialised.
TLinkDocumentSelection &LinkObjSelectionSlot()
{
    static TLinkDocumentSelection selection;
    return selection;
}

// The three icons of the link cell, loaded once.
const QPixmap &LinkObjIcon(int icon)
{
    // A QPixmap needs a running QGuiApplication, so the icons must not be namespace-level objects;
    // here they load at the first paint that wants one. The index has to be 0 to 2, so the caller
    // filters out liNone first.
    static const QPixmap icons[3] = {QPixmap(QStringLiteral(":/png/PNG_DOCUMENT_BLUE.png")),
                                     QPixmap(QStringLiteral(":/png/PNG_DOCUMENT_YELLOW.png")),
                                     QPixmap(QStringLiteral(":/png/PNG_DOCUMENT_ATTACHMENT.png"))};
    return icons[icon];
}

// Paints with the grid's previous delegate, then the link cell over it.
class TLinkObjDelegate : public QStyledItemDelegate
{
public:
    TLinkObjDelegate(TLinkObj *link, QAbstractItemDelegate *previous, QObject *parent)
        : QStyledItemDelegate(parent), m_link(link), m_previous(previous)
    {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (m_previous)
            m_previous->paint(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
        // The column is looked up at every paint and compared by its present index, so the link
        // cell follows the column when it is moved.
        TColumnEh *column = m_link->LinkColumn();
        if (!column || !column->Grid() || column->Index() != index.column())
            return;
        TDataSet *ds = column->Grid()->DataSet();
        // The model may show a row the dataset does not have; such a row keeps only what the
        // previous delegate drew.
        if (!ds || !ds->Active() || index.row() >= ds->RecordCount())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        // Model rows count from 0 and records from 1, so row 0 reads record 1. The drawing has to
        // happen inside the callback, because CellLook reads the fields of whichever record is
        // being visited.
        ds->ReadRecordAt(index.row() + 1, [&] { m_link->DrawLinkCell(*painter, option.rect, selected); });
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Size and editor calls are forwarded as well, so the other columns keep the behaviour of
        // the delegate that was installed before.
        return m_previous ? m_previous->sizeHint(option, index)
                          : QStyledItemDelegate::sizeHint(option, index);
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        return m_previous ? m_previous->createEditor(parent, option, index)
                          : QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (m_previous)
            m_previous->setEditorData(editor, index);
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (m_previous)
            m_previous->setModelData(editor, model, index);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TLinkObj *m_link;
    // Not owned. The QPointer turns null if that delegate is destroyed, and each method then falls
    // back to QStyledItemDelegate.
    QPointer<QAbstractItemDelegate> m_previous;
};

// Besides being the cell's text, this word sets the column's width in ensureColumn.
const QString LinkObjInviteWord = QStringLiteral("Привязать");

} // namespace

// A null object and Python's None both become a null pointer, which TLinkObj takes to mean that
// there are no results to offer.
std::shared_ptr<TLinkResults> PyLinkResults(const TPyObject &results)
{
    if (results.isNull() || results.isNone())
        return nullptr;
    return std::make_shared<TPyLinkResults>(results);
}

// Installs a selection function and returns the one it replaces, so a caller can put the old one
// back. An empty function uninstalls it, and RunLinkDocumentSelection then shows its message.
TLinkDocumentSelection SetLinkDocumentSelection(TLinkDocumentSelection selection)
{
    return std::exchange(LinkObjSelectionSlot(), std::move(selection));
}

// False means either that the selection function declined or that none is installed; only the
// second case shows a message here.
bool RunLinkDocumentSelection(const QString &kind, const QString &fieldName, const QString &text, int option,
                              TDataSet *dataset)
{
    if (const TLinkDocumentSelection &selection = LinkObjSelectionSlot())
        return selection(kind, fieldName, text, option, dataset);
    ShowInfoMsg(
        QStringLiteral("Выбор документа для привязки (%1) недоступен: скрипты программы не загружены.")
            .arg(kind));
    return false;
}

// Lets the user pick a KL54 row without touching KL54's own data: a scratch dataset with the same
// fields gets one appended row, which the selection is expected to fill. The caller owns the
// result; null means there is no KL54, the selection declined, or idField stayed empty. The row is
// returned as appended, without a Post here.
std::unique_ptr<TClientDataSet> SelectKL54LinkRow(const QString &idField, bool freeDocFlag)
{
    if (!dd || !dd->KL54)
        return nullptr;
    auto row = std::make_unique<TClientDataSet>();
    // KL54 has to be open before its fields are walked, since the scratch structure is copied from
    // them.
    if (!dd->KL54->Active())
        dd->KL54->Open();
    for (int i = 0; i < dd->KL54->FieldCount(); ++i) {
        const TField *field = dd->KL54->Fields(i);
        // A size is passed for string fields only: a string of size 20 is defined with 20, a field
        // of another type with 0.
        row->FieldDefs().Add(field->FieldName(), field->DataType(),
                             field->DataType() == ftString ? field->Size() : 0);
    }
    // FREEDOC has to be defined before CreateDataSet, which builds the dataset from the
    // definitions collected so far.
    if (freeDocFlag)
        row->FieldDefs().Add(QStringLiteral("FREEDOC"), ftBoolean, 0);
    row->CreateDataSet();
    row->Append();
    // A true answer is not enough: with an empty idField there is nothing to link, so the row is
    // dropped.
    if (!RunLinkDocumentSelection(QStringLiteral("KL54"), idField, QString(), 0, row.get()) ||
        row->FieldByName(idField)->AsString().isEmpty())
        return nullptr;
    return row;
}

// Queues the document for the main window and returns at once. True means only that the event was
// posted, not that the document was shown.
bool PostLinkedDocument(const QString &docId)
{
    QObject *main = MainWindow();
    if (!main)
        return false;
    // Qt's event queue takes ownership of the event and deletes it after delivery, so it must be
    // allocated with new and not touched afterwards.
    QCoreApplication::postEvent(main, new TLinkedDocumentEvent(docId));
    return true;
}

// Shows the document directly, as OpenArchive's fallback when there is no main window to post to.
void ShowLinkedDocumentHere(const QString &docId)
{
    try {
        GtdShowXmlDocument(docId);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// ---- TLinkObj ----

TLinkObj::TLinkObj(const QString &kindName, const QString &selectionText, int selectionOption,
                   TDataSet *dataset, TDBGridEh *grid, bool direction, TColumnEh *givenColumn,
                   int columnIndex, const QString &resultKeyFieldName, const QString &suffix)
    : QObject(grid), m_kindName(kindName), m_selectionText(selectionText), m_suffix(suffix),
      m_resultKeyFieldName(resultKeyFieldName), m_selectionOption(selectionOption), m_dataset(dataset),
      m_grid(grid), m_givenColumn(givenColumn), m_direction(direction)
{
    // The suffix lets one dataset carry several links: "_2" would give DOCID_2, DOCIDTYPE_2,
    // ARCHID_2 and so on. A field that is not found stays null, and the code below tests for that
    // before using it.
    if (dataset) {
        m_docId = dataset->FindField(QStringLiteral("DOCID") + suffix);
        m_docType = dataset->FindField(QStringLiteral("DOCIDTYPE") + suffix);
        int i = 0;
        for (const char *name : {"ARCHID", "ARCHDOCID", "ARCHINVDOCID"})
            m_archive[i++] = dataset->FindField(QLatin1String(name) + suffix);
    }
    m_menu = new QMenu(grid);
    m_menu->setObjectName(QStringLiteral("LinkMenu") + suffix);
    // Item states are worked out each time the menu is about to open, so nobody has to call
    // UpdateMenu when the row changes.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
    // A given column's own position takes precedence over columnIndex. This is set before
    // ensureColumn, which reads it to place a column it creates.
    m_columnIndex = givenColumn ? givenColumn->Index() : columnIndex;
    ensureColumn();
    buildMenu();
    if (grid) {
        // The old delegate has to be fetched before it is replaced, as painting is chained to it
        // and the destructor puts it back. The filter sits on both widgets because keys are
        // handled from the grid, mouse and context menu events from its viewport.
        m_savedDelegate = grid->itemDelegate();
        m_delegate = new TLinkObjDelegate(this, m_savedDelegate, this);
        grid->setItemDelegate(m_delegate);
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
    }
}

TLinkObj::~TLinkObj()
{
    if (m_grid) {
        m_grid->removeEventFilter(this);
        m_grid->viewport()->removeEventFilter(this);
        // Restored only while this object's delegate is still installed; otherwise a delegate set
        // later by someone else would be thrown out.
        if (m_grid->itemDelegate() == m_delegate)
            m_grid->setItemDelegate(m_savedDelegate);
        // A column passed in by the caller stays in the grid; only one created by ensureColumn is
        // removed.
        if (m_ownColumn && m_linkColumn)
            m_grid->RemoveColumn(m_linkColumn);
        if (m_linkColumn)
            m_grid->setProperty("FrozenCols", qMax(0, m_grid->property("FrozenCols").toInt() - 1));
    }
    // The menu is the grid's child, so without this it would live on until the grid is destroyed.
    delete m_menu;
}

// Creates a column only when none was given and the dataset has the DOCID field; otherwise it
// adopts the given one, which may be null. With a null column the event filter and the delegate
// leave the grid's behaviour alone.
void TLinkObj::ensureColumn()
{
    if (!m_grid)
        return;
    if (!m_givenColumn && m_docId) {
        // Taken before AddColumn, after which the last column would be the new one; its title font
        // is copied so the new title matches.
        TColumnEh *last = m_grid->ColumnCount() > 0 ? m_grid->Column(m_grid->ColumnCount() - 1) : nullptr;
        m_linkColumn = m_grid->AddColumn(m_docId->FieldName(), QStringLiteral("Ссылка"));
        if (last)
            m_linkColumn->SetTitleFont(last->TitleFontColor(), last->TitleFontStyle());
        // Clamped to the columns that exist after the addition: with 5 columns, 9 becomes 4 and -1
        // becomes 0.
        const int at = qBound(0, m_columnIndex, m_grid->ColumnCount() - 1);
        m_grid->MoveColumn(m_linkColumn->Index(), at);
        m_ownColumn = true;
    } else {
        m_linkColumn = m_givenColumn;
    }
    if (!m_linkColumn)
        return;
    // The column is bound to the document id field, so typing into the cell would overwrite the id
    // itself.
    m_linkColumn->SetReadOnly(true);
    if (m_docId)
        m_linkColumn->SetFieldName(m_docId->FieldName());
    m_linkColumn->SetWidth(m_grid->fontMetrics().horizontalAdvance(LinkObjInviteWord) + 30);
    // Added to the present value instead of set to 1, so that several link objects on one grid are
    // all counted.
    m_grid->setProperty("FrozenCols", m_grid->property("FrozenCols").toInt() + 1);
}

void TLinkObj::buildMenu()
{
    // Builds an action whose slot is a member function of this class. The shortcuts matter beyond
    // the menu: GridKeyDown searches them to find the action for a key.
    const auto add = [this](const QString &caption, const QKeySequence &key, auto slot) {
        QAction *action = m_menu->addAction(caption);
        if (!key.isEmpty())
            action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, slot] {
            // An exception must not travel through Qt's signal delivery, so it ends here as a
            // message.
            try {
                (this->*slot)();
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
        return action;
    };
    m_choose = add(QStringLiteral("Выбрать из результатов"), {}, &TLinkObj::ChooseFromResults);
    m_link = add(QStringLiteral("Привязать документ"), {}, &TLinkObj::Link);
    m_menu->addSeparator();
    m_unlink = add(QStringLiteral("Отвязать документ"), QKeySequence(Qt::ALT | Qt::Key_Backspace),
                   &TLinkObj::Unlink);
    m_archiveItem = add(QStringLiteral("Перейти в архив"), {}, &TLinkObj::OpenCurrentArchive);
    m_edit = add(QStringLiteral("Редактировать документ"), QKeySequence(Qt::CTRL | Qt::Key_G),
                 &TLinkObj::EditCurrentDocument);
    m_menu->addSeparator();
    m_properties = m_menu->addAction(QStringLiteral("Свойства"));
    m_properties->setShortcut(QKeySequence(Qt::Key_F11));
    // Stays disabled until SetOnClick supplies a handler. The handler is read when the action
    // fires, so it can be replaced without connecting again.
    m_properties->setEnabled(false);
    connect(m_properties, &QAction::triggered, this, [this] {
        if (m_onClick)
            m_onClick();
    });
}

// Replaces the results; null withdraws them. The key field is looked up only when there are
// results, and the viewport is repainted because the number of variants in unlinked cells may have
// changed.
void TLinkObj::SetValue(std::shared_ptr<TLinkResults> results)
{
    m_results = std::move(results);
    m_resultKeyField = m_results && m_dataset ? m_dataset->FindField(m_resultKeyFieldName) : nullptr;
    if (m_grid)
        m_grid->viewport()->update();
}

void TLinkObj::SetOnClick(std::function<void()> handler)
{
    m_onClick = std::move(handler);
    m_properties->setEnabled(bool(m_onClick));
}

QString TLinkObj::fieldText(const TField *field) const
{
    return field ? field->AsString() : QString();
}

// All three archive fields must exist and be filled; two out of three do not make a link.
bool TLinkObj::archiveKeysComplete() const
{
    for (const TField *key : m_archive)
        if (!key || key->AsString().isEmpty())
            return false;
    return true;
}

// A row counts as linked by its document id or by a full set of archive keys. The dataset is
// checked first, since a closed or empty one has no record to read.
bool TLinkObj::IsLinked() const
{
    if (!m_dataset || !m_dataset->Active() || m_dataset->IsEmpty())
        return false;
    return !fieldText(m_docId).isEmpty() || archiveKeysComplete();
}

bool TLinkObj::IsLinkColumnCurrent() const
{
    return m_grid && m_linkColumn && m_grid->SelectedIndex() == m_linkColumn->Index();
}

QString TLinkObj::resultKey() const
{
    return m_resultKeyField ? m_resultKeyField->AsString() : QString();
}

int TLinkObj::ResultCount() const
{
    // a results object without its key field in the table has nothing to offer
    if (!m_results || !m_resultKeyField || !m_dataset || !m_dataset->Active() || m_dataset->IsEmpty())
        return 0;
    return m_results->ResultCount(resultKey());
}

// Recomputes the items from the current record and the results. It has to run before an item is
// used, so both the menu's opening and GridKeyDown call it.
void TLinkObj::UpdateMenu()
{
    const bool linked = IsLinked();
    const QString type = fieldText(m_docType);
    m_unlink->setEnabled(CanEdit && linked);
    // Opening the archive and editing need a link, no NoNavigate flag, and a type other than "G",
    // even though a "G" row is linked and can be unlinked.
    const bool navigate = linked && !NoNavigate && type != u"G";
    m_archiveItem->setEnabled(navigate);
    m_edit->setEnabled(navigate);
    m_link->setEnabled(CanEdit && !linked);
    // On a linked row the item turns into a ticked, disabled mark of the state; on an unlinked row
    // it is a plain command.
    m_link->setCheckable(linked);
    m_link->setChecked(linked);
    m_choose->setVisible(m_results && ResultCount() >= 1);
}

// The selection gets the dataset itself along with the name of the id field. OnLinked runs only
// when the selection answers true and a handler is set.
void TLinkObj::Link()
{
    if (!m_dataset || !m_docId)
        return;
    if (RunLinkDocumentSelection(m_kindName, m_docId->FieldName(), m_selectionText, m_selectionOption,
                                 m_dataset) &&
        OnLinked)
        OnLinked();
}

// Blanks the archive keys along with the id and type: IsLinked accepts the keys alone, so leaving
// them filled would keep the row linked.
void TLinkObj::clearLink()
{
    if (m_docId) {
        SetFieldValueIfChanged(m_docId, QString());
        if (m_docType)
            SetFieldValueIfChanged(m_docType, QString());
    }
    for (TField *key : m_archive)
        if (key)
            SetFieldValueIfChanged(key, QString());
}

// Works on the selected rows, or on the current one when none is selected. The current row is only
// changed and left for the user to post or cancel, while selected rows are posted one by one.
void TLinkObj::Unlink()
{
    if (!m_dataset || !m_dataset->Active() || m_dataset->IsEmpty())
        return;
    const QList<int> rows = m_grid ? m_grid->SelectedRecNos() : QList<int>();
    if (rows.isEmpty()) {
        clearLink();
        return;
    }
    m_dataset->DisableControls();
    // Controls come back on even if moving to a row or posting throws.
    const auto release = qScopeGuard([this] { m_dataset->EnableControls(); });
    const int current = m_dataset->RecNo();
    for (int recNo : rows) {
        m_dataset->SetRecNo(recNo);
        clearLink();
        // Posts only where clearing left the row in an edit state.
        if (IsEditState(m_dataset->State()))
            m_dataset->Post();
    }
    // The grid needs no check here: without one the list of rows would be empty and the method
    // would have returned.
    m_grid->ResetSelection();
    try {
        m_dataset->SetRecNo(current);
    } catch (const std::exception &) {
        // the remembered row may be gone; the position stays where it is
    }
}

void TLinkObj::ChooseFromResults()
{
    if (!m_results || !m_dataset)
        return;
    if (m_results->LinkDocument(resultKey()))
        m_dataset->Refresh();
}

void TLinkObj::OpenCurrentArchive()
{
    OpenArchive(fieldText(m_docId));
}

void TLinkObj::EditCurrentDocument()
{
    EditDocument(fieldText(m_docId));
}

// Closes a modal dialog, or else opens the document through the main window, or directly if there
// is none.
void TLinkObj::OpenArchive(const QString &docId)
{
    auto *form = m_grid ? qobject_cast<QDialog *>(m_grid->window()) : nullptr;
    if (form && form->isModal() && form->isVisible()) {
        // Ends the dialog with result 8, which its exec() returns. The document id is not passed
        // on along this path, so reacting to the 8 is up to the code that ran the dialog.
        form->done(8);
        return;
    }
    if (!PostLinkedDocument(docId))
        ShowLinkedDocumentHere(docId);
}

// Calls the same script function as GtdShowXmlDocument, but with two further arguments.
void TLinkObj::EditDocument(const QString &docId)
{
    try {
        GtdCall(QStringLiteral("gtd.modules.xmldocs.show"), QStringLiteral("show_document"),
                {docId, true, true});
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// Decides the cell's look from the current record; the order of the branches matters. A full set
// of archive keys gives the archive look whatever the type, so types "G" and "X" are reached only
// without one, and the plain document look takes what is left with an id.
TLinkObj::TLinkCellLook TLinkObj::CellLook() const
{
    TLinkCellLook look;
    const QString id = fieldText(m_docId);
    const QString type = fieldText(m_docType);
    const bool linked = !id.isEmpty() || archiveKeysComplete();
    if (linked && (type == u"A" || type == u"B" || archiveKeysComplete())) {
        look.Icon = liYellow;
        look.Word = QStringLiteral("Архив");
        // Red marks a type that goes with the other direction: "A" is red when m_direction is true
        // and "B" when it is false. A row that got here by its archive keys with another type is
        // not red.
        look.Red = (type == u"A" && m_direction) || (type == u"B" && !m_direction);
    } else if (linked && type == u"G") {
        look.Icon = liAttachment;
        look.Word = QStringLiteral("Скан");
    } else if (linked && type == u"X") {
        look.Icon = liYellow;
        look.Word = QStringLiteral("Загружено");
        look.Red = true;
    } else if (!id.isEmpty()) {
        look.Icon = liBlue;
        look.Word = QStringLiteral("Документ");
    } else {
        look.Invite = true;
        // Asks the results object again for each unlinked cell drawn, so ResultCount can run a
        // script during painting. A count of 0 gives the plain invite word.
        const int count = m_results ? ResultCount() : 0;
        look.Word = count >= 1 ? QStringLiteral("%1 %2").arg(count).arg(
                                     PluralForm(count, QStringLiteral("вариант"), QStringLiteral("варианта"),
                                                QStringLiteral("вариантов")))
                               : LinkObjInviteWord;
    }
    return look;
}

void TLinkObj::DrawLinkCell(QPainter &painter, const QRect &rect, bool selected) const
{
    const QPalette palette = m_grid ? m_grid->palette() : QApplication::palette();
    painter.save();
    // Covers what the previous delegate painted in this cell, which would otherwise show through
    // under the icon and word.
    painter.fillRect(rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Button));
    const TLinkCellLook look = CellLook();
    QFont font = painter.font();
    if (look.Invite)
        font.setUnderline(true);
    // The font is set before measuring, so the width is taken with the same underlined font that
    // draws the invitation.
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int content = metrics.horizontalAdvance(look.Word);
    // The icon's share is 20 pixels: with the left edge at 100, the 16-pixel icon starts at 102
    // and the text at 120. This number has to agree with the offsets used below.
    if (look.Icon != liNone)
        content += 20;
    QRect r = rect.translated(ContentShift(rect.width(), content), 0);
    if (look.Icon != liNone) {
        const QPixmap &icon = LinkObjIcon(look.Icon);
        // Centres the icon vertically: a cell 20 pixels high puts it 2 pixels below the top.
        const int top = r.top() + (r.height() - 16) / 2;
        if (!icon.isNull())
            painter.drawPixmap(QRect(r.left() + 2, top, 16, 16), icon);
        r.setLeft(r.left() + 20);
    }
    // Red and the invitation's blue win over the selection, so both stay visible on a selected
    // row.
    painter.setPen(look.Red      ? QColor(Qt::red)
                   : look.Invite ? QColor(Qt::blue)
                   : selected    ? palette.color(QPalette::HighlightedText)
                                 : palette.color(QPalette::ButtonText));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, look.Word);
    painter.restore();
}

void TLinkObj::GridDblClick()
{
    Link();
}

// Only an unlinked cell opens the menu on a click, just below the cell; a linked one has its menu
// on the context menu event.
void TLinkObj::GridCellClick()
{
    if (!m_grid || IsLinked())
        return;
    const QRect cell = m_grid->visualRect(m_grid->currentIndex());
    m_menu->popup(m_grid->viewport()->mapToGlobal(cell.bottomLeft()));
}

// Runs a menu item from its shortcut while the link column is current. True tells the event filter
// to swallow the key.
bool TLinkObj::GridKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (!IsLinkColumnCurrent())
        return false;
    // The menu may never have been opened on this row, so the enabled states tested below have to
    // be refreshed first.
    UpdateMenu();
    // Only Shift, Ctrl and Alt are kept, because another flag, such as the keypad one, would make
    // the comparison with the shortcut fail.
    const QKeySequence pressed(QKeyCombination(
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), Qt::Key(key)));
    for (QAction *action : m_menu->actions())
        if (!action->isSeparator() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
            if (action->isEnabled() && action->isVisible())
                action->trigger();
            // A matching key is consumed even when its item is disabled: Alt+Backspace on an
            // unlinked row does nothing and does not reach the grid.
            return true;
        }
    return false;
}

bool TLinkObj::GridContextPopup(const QPoint &viewportPos, bool onTitle)
{
    // A title counts as handled without opening a menu.
    if (onTitle)
        return true;
    if (!m_grid || !m_linkColumn)
        return false;
    const QModelIndex index = m_grid->indexAt(viewportPos);
    if (!index.isValid() || index.column() != m_linkColumn->Index())
        return false;
    // The cell under the pointer is made current before the menu opens, since the menu's states
    // and actions refer to the current row.
    m_grid->setCurrentIndex(index);
    m_menu->popup(m_grid->viewport()->mapToGlobal(viewportPos));
    return true;
}

// Routes the grid's events to the handlers above. True stops an event; the rest go on to the grid
// as usual.
bool TLinkObj::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_grid || !m_linkColumn)
        return QObject::eventFilter(watched, event);
    const bool onViewport = watched == m_grid->viewport();
    try {
        switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            if (onViewport) {
                const auto *mouse = static_cast<QMouseEvent *>(event);
                if (m_grid->indexAt(mouse->position().toPoint()).column() == m_linkColumn->Index()) {
                    // The double click is consumed, so the grid does not also act on it.
                    GridDblClick();
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonRelease:
            if (onViewport && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                const auto *mouse = static_cast<QMouseEvent *>(event);
                // Both tests are needed: the button must be released over the link column, and
                // that column must already be current. The event is not consumed, so the grid
                // still finishes its own click handling.
                if (m_grid->indexAt(mouse->position().toPoint()).column() == m_linkColumn->Index() &&
                    IsLinkColumnCurrent())
                    GridCellClick();
            }
            break;
        case QEvent::KeyPress:
            if (watched == m_grid) {
                const auto *key = static_cast<QKeyEvent *>(event);
                if (GridKeyDown(key->key(), key->modifiers()))
                    return true;
            }
            break;
        case QEvent::ContextMenu:
            if (onViewport && GridContextPopup(static_cast<QContextMenuEvent *>(event)->pos(), false))
                return true;
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        // Exceptions must not pass through Qt's event loop; the event is treated as handled once
        // the error has been shown.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- the exporters of the XML documents module ----

bool GetXmlDocsExporter(const QString &name, TPyObject &exporter, bool create)
{
    // Cleared first, so that each early return leaves the caller with a null object.
    exporter = TPyObject();
    // Answers false when the package is not loaded already, instead of letting the import below
    // load it.
    if (!IsPyModuleLoaded(QStringLiteral("gtd.modules.xmldocs")))
        return false;
    try {
        const TPyObject module = TPyObject::import(QStringLiteral("gtd.modules.xmldocs.importfrom"));
        if (module.isNull() || !module.hasAttr(name))
            return false;
        // Without create only the presence of the name is reported; true then comes with a null
        // exporter.
        if (!create)
            return true;
        // The attribute is called without arguments, and an answer of None counts as a failure.
        exporter = module.attr(name).call();
        return !exporter.isNull() && !exporter.isNone();
    } catch (const EZRNError &e) {
        LogError(QStringLiteral("gtd.modules.xmldocs.importfrom.%1: %2").arg(name, e.message()), 0);
        exporter = TPyObject();
        return false;
    }
}

bool XmlDocsHasFunction(const QString &name)
{
    TPyObject unused;
    return GetXmlDocsExporter(name, unused, false);
}

// Feeds the exporter in a fixed order: startunload, then for each table starttable followed by
// startrecord and setfield calls, then endunload. A script exception passes to the caller, and
// endunload is then not called.
void XmlDocsExport(const TPyObject &exporter, const QList<TXmlDocsTable> &tables)
{
    exporter.callMethod(QStringLiteral("startunload"));
    for (const TXmlDocsTable &table : tables) {
        exporter.callMethod(QStringLiteral("starttable"), {table.Name});
        TDataSet *ds = table.DataSet;
        // A missing or closed dataset is still announced by starttable, but sends no records.
        if (!ds || !ds->Active())
            continue;
        const auto record = [&] {
            exporter.callMethod(QStringLiteral("startrecord"), {table.Name});
            for (int i = 0; i < ds->FieldCount(); ++i) {
                TField *field = ds->Fields(i);
                // Field names go out in upper case, so a script sees DOCID whatever the dataset's
                // spelling.
                exporter.callMethod(QStringLiteral("setfield"),
                                    {table.Name, field->FieldName().toUpper(), field->AsVariant()});
            }
        };
        // Without AllRows just the current record is sent, and the dataset does not move.
        if (!table.AllRows) {
            if (!ds->IsEmpty())
                record();
            continue;
        }
        // This walk moves the dataset's cursor and leaves it at the end.
        for (ds->First(); !ds->Eof(); ds->Next())
            record();
    }
    exporter.callMethod(QStringLiteral("endunload"));
}

// Sends the current master row as TIR and all detail rows as TIR_D to the named exporter. False
// means the exporter could not be obtained; errors during the transfer itself pass to the caller.
bool XmlDocsImport(const QString &name, TDataSet *master, TDataSet *detail)
{
    TPyObject exporter;
    if (!GetXmlDocsExporter(name, exporter, true))
        return false;
    XmlDocsExport(exporter,
                  {{QStringLiteral("TIR"), master, false}, {QStringLiteral("TIR_D"), detail, true}});
    return true;
}
