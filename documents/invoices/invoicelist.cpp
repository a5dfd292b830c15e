// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/invoices/invoicelist.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_variants.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "documents/invoices/invoicewindow.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

namespace {

// Lists the export invoices of the current declaration in a grid and opens, adds, deletes or
// copies them. The grid shows a subset with a cursor of its own, while deleting and copying work
// on dm.ODoc, so those handlers first bring dm.ODoc to the row's ID. Each scroll of the subset
// stores its ID in the declaration model, which is how the invoice window learns what to show.
// After a change the subset is read again through reread(), which also renews the remembered ID.
QString InvListNd()
{
    const TField *f = dm && dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("ND")) : nullptr;
    return f ? f->AsString() : QString();
}

// Answers 0 for a null, closed or empty table and for a null ID, so callers can treat 0 as "no
// invoice".
int InvListId(TDataSet *table)
{
    const TField *f =
        table && table->Active() && !table->IsEmpty() ? table->FindField(QStringLiteral("ID")) : nullptr;
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The export invoice of that ID made the current record of dm.ODoc.
bool InvListLocate(int id)
{
    // Moves the cursor of dm.ODoc on success. The checks run from left to right, so an ID of 0
    // from InvListId() ends here without touching the table.
    return id > 0 && dm && dm->ODoc->Active() && dm->ODoc->Locate(QStringLiteral("ID"), id);
}

} // namespace

TfmInvoiceList::TfmInvoiceList(QWidget *owner, IUnknown *context) : TfrToolFrame(owner, context)
{
    setObjectName(QStringLiteral("fmInvoiceList"));
    setWindowTitle(QStringLiteral("Список инвойсов по декларации %1").arg(InvListNd()));
    m_source = new TDataSource(this);
    m_source->setObjectName(QStringLiteral("dsList"));
    if (dm) {
        if (!dm->ODoc->Active())
            dm->ODoc->Open();
        // The declaration number is taken once, here and in the title: a window that stays open
        // keeps the declaration it was created for.
        m_list = dm->ODoc->CreateSubset(QStringLiteral("ND;TYPE"),
                                        {TVarRec(QVariant(InvListNd())), TVarRec(QVariant(5))}, true, false,
                                        -1, false, true);
    }
    if (m_list) {
        // Must come before AfterScroll is set: the remembered ID is still needed to find the row,
        // and a scroll with the handler in place would overwrite it.
        LocateSavedId(m_list.get());
        m_source->SetDataSet(m_list.get());
        // the current row is the invoice the invoice window shows
        m_list->AfterScroll = [](TDataSet *table) { SaveCurrentId(table); };
        // Stored by hand, since the handler was not yet there when the cursor was placed. If the
        // remembered invoice is not in this list, the row the cursor stands on replaces it.
        SaveCurrentId(m_list.get());
    }
    // The grid is added through this layout below, so one has to exist whether or not the frame
    // brought its own.
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_grid = new TZRNGrid(ClientArea());
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    ClientArea()->layout()->addWidget(m_grid);
    m_grid->SetDataSource(m_source);
    m_grid->SetGridReadOnly(true);
    m_grid->SetRowSelect(true);
    m_grid->SetColor(GetLightYellowShade());
    m_grid->ClearColumns();
    for (const auto &[field, title] : {std::pair{"Num", "Номер"},
                                       {"Dat", "Дата"},
                                       {"G09", "Грузополучатель"},
                                       {"G444", "Контракт №"},
                                       {"G18", "Вагон №"},
                                       {"G442", "Накладная"}})
        m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 110);
    // These four fields can hold several lines of text, which are joined for display; the other
    // columns answer false and keep their text.
    m_grid->OnGetCellText = [](TDBGridEh *, TColumnEh *column, QString &text) {
        const QString name = column->FieldName();
        if (name == u"G09" || name == u"G444" || name == u"G18" || name == u"G442") {
            text = OneLine(text);
            return true;
        }
        return false;
    };
    m_grid->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { guarded(&TfmInvoiceList::EditClick); });

    MainMenuRootItem()->SetCaption(QStringLiteral("Список инвойсов"));
    addAction(QStringLiteral("actAdd"), QStringLiteral("Добавить "), &TfmInvoiceList::AddClick);
    addAction(QStringLiteral("actDelete"), QStringLiteral("Удалить"), &TfmInvoiceList::DeleteClick);
    addAction(QStringLiteral("actEdit"), QStringLiteral("Редактировать"), &TfmInvoiceList::EditClick);
    addAction(QStringLiteral("actCopy"), QStringLiteral("Копировать"), &TfmInvoiceList::CopyClick);
}

TfmInvoiceList::~TfmInvoiceList()
{
    // The source and the grid are child objects, deleted by the base class after m_list is gone.
    // The handler and the link are therefore taken off here, or the source would point at a
    // destroyed table.
    if (m_list)
        m_list->AfterScroll = {};
    m_source->SetDataSet(nullptr);
}

// Makes two items for an action, one for the toolbar and one for the menu: "actAdd" gives
// "tbactAdd" and "actAdd". Item() finds the menu one, as only that goes into m_items.
void TfmInvoiceList::addAction(const QString &name, const QString &caption, void (TfmInvoiceList::*click)())
{
    for (TTBCustomItem *parent : {ToolbarItems(), MainMenuRootItem()}) {
        auto *item = new TTBItem(parent, caption);
        item->setObjectName(parent == ToolbarItems() ? QStringLiteral("tb") + name : name);
        item->OnClick = [this, click](QObject *) { guarded(click); };
        parent->Add(item);
        if (parent != ToolbarItems())
            m_items.insert(name, item);
    }
}

// Handlers are run through here because an exception must not pass through Qt's event loop. EAbort
// ends the work without a message; other standard exceptions are shown to the user.
void TfmInvoiceList::guarded(void (TfmInvoiceList::*work)())
{
    try {
        (this->*work)();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

bool TfmInvoiceList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded(&TfmInvoiceList::EditClick);
            return true; // consumed
        }
    }
    return TfrToolFrame::eventFilter(watched, event);
}

int TfmInvoiceList::currentId() const
{
    return InvListId(m_list.get());
}

// With an ID of 0 the cursor stays where Refresh() leaves it. Whatever row that is gets
// remembered, so the model does not go on holding a deleted invoice.
void TfmInvoiceList::reread(int id)
{
    if (!m_list)
        return;
    m_list->Refresh();
    if (id > 0)
        m_list->Locate(QStringLiteral("ID"), id);
    SaveCurrentId(m_list.get());
}

void TfmInvoiceList::EditClick()
{
    ShowWindowDeferred(this, wkExportInvoice);
}

void TfmInvoiceList::AddClick()
{
    CreateInvoiceWindow(false, true); // a locked declaration raises and nothing changes
    // the new invoice is the current record: the list goes to it and remembers it
    reread(InvListId(dm->ODoc));
    ShowWindowDeferred(this, wkExportInvoice);
}

void TfmInvoiceList::DeleteClick()
{
    const int id = currentId();
    if (!id || !AskYesNo(QStringLiteral("Вы действительно хотите удалить текущий документ")))
        return;
    // Used on both ways out of the deletion: after a failure the list is read again too, then the
    // exception goes on to guarded(), which shows it.
    const auto rereadAnyway = [this] { reread(0); };
    try {
        if (InvListLocate(id))
            dm->ODoc->Delete();
    } catch (...) {
        rereadAnyway();
        throw;
    }
    rereadAnyway();
}

void TfmInvoiceList::CopyClick()
{
    if (!InvListLocate(currentId()))
        return;
    TcdsTable *docs = dm->ODoc;
    TcdsTable *rows = dm->ODoc_d;
    if (!rows->Active())
        rows->Open();
    // The header and the rows are copied into memory before Append(), because appending moves
    // dm.ODoc off the source invoice, whose rows would then no longer be at hand.
    const QStringList header = GetFieldValues(docs).lines;
    QList<QStringList> goods;
    for (rows->First(); !rows->Eof(); rows->Next())
        goods.append(GetFieldValues(rows).lines);
    docs->Append();
    SetFieldValues(docs, header, false);
    docs->Post();
    const int id = InvListId(docs);
    reread(id);
    for (const QStringList &row : goods) {
        rows->Append();
        SetFieldValues(rows, row, false);
        // Set after the copied values, so that the row belongs to the new invoice whatever MainID
        // the source row carried.
        rows->FieldByName(QStringLiteral("MainID"))->SetAsInteger(id);
        rows->Post();
    }
    ShowWindowDeferred(this, wkExportInvoice);
}

void InstallInvoiceListWindow()
{
    // The window is made without owner or context, and the ComPtr holds it until the returned
    // interface pointer has taken its own reference.
    RegisterWindowClass(QStringLiteral("TfmInvoiceList"), [](int) {
        ComPtr<TfmInvoiceList> window(new TfmInvoiceList(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
