// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/invoices/goodsschedule.h"

#include "calc/odoc/fmodoc.h"
#include "calc/odoc/odoc.h"
#include "calc/odoc/odocdecl.h"
#include "data/client/cdstable.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/windows/windowservices.h"
#include "documents/invoices/invoicewindow.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/excelimport.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDate>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// A null table, a closed one, a column it does not have and a null value all come back as the
// empty string, so a caller can read fields without checks of its own but cannot tell an absent
// column from an empty one.
QString SpecifText(TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Follows the same rule as SpecifText for what is absent: it counts as 0, so the totals can add it
// without a test.
double SpecifNumber(TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    if (!f || f->IsNull())
        return 0;
    // Text columns have no numeric value of their own, so the number is taken from their text by
    // ODocLeadingNumber; the other types are read directly as floating point.
    if (f->DataType() == ftString || f->DataType() == ftMemo || f->DataType() == ftWideString)
        return ODocLeadingNumber(f->AsString());
    return f->AsFloat();
}

QString SpecifNd()
{
    return dm ? SpecifText(dm->Decl, "ND") : QString();
}

// The ID of the schedule dm->ODoc stands on, or 0 when there is none. The Type test matters
// because a record of another type must not be taken for the schedule: the commands stop at 0, and
// ShowTotals uses the ID to pick the goods rows.
int SpecifId()
{
    if (!dm || !dm->ODoc->Active() || dm->ODoc->IsEmpty())
        return 0;
    const TField *type = dm->ODoc->FindField(QStringLiteral("Type"));
    return type && type->AsInteger() == 1 ? dm->ODoc->FieldByName(QStringLiteral("ID"))->AsInteger() : 0;
}

// Post is called just in the edit and insert states, so calling this on a table that is merely
// being browsed does nothing.
void SpecifPostIfEditing(TDataSet *table)
{
    if (table && table->Active() && (table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

} // namespace

TfmSpecif::TfmSpecif(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmSpecif"));
    setWindowTitle(DocumentName());
    m_header = new TDataSource(this);
    m_header->setObjectName(QStringLiteral("DataSource1"));
    m_rows = new TDataSource(this);
    m_rows->setObjectName(QStringLiteral("DataSource2"));
    // The sources get their tables before the event handlers are assigned further down, so
    // connecting them cannot call into a window whose labels are not built yet. Without a data
    // module the window is still built, with its sources unconnected; the handlers test dm for the
    // same reason.
    if (dm) {
        m_header->SetDataSet(dm->ODoc);
        m_rows->SetDataSet(dm->ODoc_d);
    }
    QSplitter *splitter = AddClientSplitter(ClientArea());

    // the header
    auto *header = new QWidget(splitter);
    header->setObjectName(QStringLiteral("pnHeader"));
    auto *grid = new QGridLayout(header);
    // A control takes two grid columns, the caption at `column` and the editor at `column + 1`.
    // The second pair of a row therefore starts at 2: "ctDat" has its caption in column 2 and its
    // editor in column 3.
    const auto edit = [this, header, grid](const char *control, const char *field, const char *caption,
                                           TDBFieldControlKind kind, int row, int column) {
        QWidget *c = CreateDBFieldControl(header, m_header, QLatin1String(field), kind, 52);
        c->setObjectName(QLatin1String(control));
        grid->addWidget(new QLabel(QString::fromUtf8(caption), header), row, column);
        grid->addWidget(c, row, column + 1);
        return c;
    };
    edit("ctNum", "Num", "Спецификация №:", dfcLine, 0, 0);
    edit("ctDat", "Dat", "от", dfcDate, 0, 2);
    edit("ctG444", "G444", "Контракт №:", dfcLine, 1, 0);
    edit("ctG02", "G02", "Отправитель", dfcMemo, 2, 0);
    edit("ctG08", "G08", "Покупатель", dfcMemo, 2, 2);
    edit("ctG442", "G442", "Товаро-транспортный документ:", dfcMemo, 3, 0);
    edit("ctG18", "G18", "Вид транспорта, №№ контейнеров", dfcMemo, 3, 2);
    // The control is named after G221 but edits the field KodVal; the handlers below compare the
    // field's name, not the control's.
    edit("ctG221", "KodVal", "Валюта расчета", dfcLine, 4, 0);
    auto *currency = new QLabel(header);
    currency->setObjectName(QStringLiteral("lblCurrency"));
    // The currency's name has no editor beside it, so it spans the two columns a second pair would
    // have taken.
    grid->addWidget(currency, 4, 2, 1, 2);
    m_labels.insert(currency->objectName(), currency);
    edit("ctSign1", "Sign1", "Директор:", dfcLine, 5, 0);
    edit("ctSign2", "Sign2", "Главный бухгалтер:", dfcLine, 5, 2);

    // the goods rows and their totals
    auto *rowsPanel = new QWidget(splitter);
    auto *rowsLayout = new QVBoxLayout(rowsPanel);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_grid = new TZRNGrid(rowsPanel);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_rows);
    // Cleared first so that the grid holds just the columns listed here, in this order.
    m_grid->ClearColumns();
    for (const auto &[field, title] : {std::pair{"G32", "№"},
                                       {"G33", "Код ТНВЭД"},
                                       {"G312", "Наименование"},
                                       {"G311", "Мест"},
                                       {"G35", "Брутто"},
                                       {"G38", "Нетто"},
                                       {"KodVal", "Валюта"},
                                       {"G42", "Факт.стоим."},
                                       {"G45", "Там.стоим."},
                                       {"G315", "Ед.изм."},
                                       {"G315A", "Кол-во"}})
        m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 80);
    rowsLayout->addWidget(m_grid, 1);
    auto *totals = new QHBoxLayout;
    for (const auto &[name, caption] : {std::pair{"lblPlaces", "Мест:"},
                                        {"lblGross", "Брутто:"},
                                        {"lblNet", "Нетто:"},
                                        {"lblInvoice", "Факт.стоим.:"},
                                        {"lblCustoms", "Там.стоим.:"}}) {
        totals->addWidget(new QLabel(QString::fromUtf8(caption), rowsPanel));
        auto *label = new QLabel(rowsPanel);
        label->setObjectName(QLatin1String(name));
        // ShowTotals finds the labels by these names and passes over a name it does not find, so a
        // label renamed here alone would stay blank without an error.
        m_labels.insert(label->objectName(), label);
        totals->addWidget(label);
    }
    totals->addStretch(1);
    rowsLayout->addLayout(totals);
    // With stretch 0 for the header and 1 for the rows, the space gained by enlarging the window
    // goes to the goods rows.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { SelectDictValue(m_grid, m_grid->SelectedField()); }); });

    // the header's currency and a scroll show the currency's name and the totals
    m_header->OnDataChange = [this](TDataSource *, TField *field) {
        // A null field means that the record as a whole changed, as on a scroll, and not one
        // value. The currency matters to both displays: its name is shown, and the totals are
        // expressed in it, so they have to be counted again.
        if (!field || field->FieldName().compare(u"KodVal", Qt::CaseInsensitive) == 0) {
            showCurrency();
            ShowTotals();
        }
    };
    // the row currency last shown or edited is the next new row's
    m_rows->OnDataChange = [this](TDataSource *, TField *field) {
        // While a row is being inserted its currency is still blank. Remembering it then would
        // wipe out the value that OnStateChange is about to put into that row.
        if (!dm || !dm->ODoc_d->Active() || dm->ODoc_d->State() == dsInsert)
            return;
        if (!field || field->FieldName().compare(u"KodVal", Qt::CaseInsensitive) == 0)
            m_rowCurrency = SpecifText(dm->ODoc_d, "KodVal");
    };
    m_rows->OnStateChange = [this](TDataSource *) {
        if (!dm || !dm->ODoc_d->Active())
            return;
        TcdsTable *rows = dm->ODoc_d;
        // The remembered currency goes into a new row just when the row has none, so a currency
        // already set at that moment is kept.
        if (rows->State() == dsInsert && !m_rowCurrency.isEmpty() && SpecifText(rows, "KodVal").isEmpty())
            rows->FieldByName(QStringLiteral("KodVal"))->SetAsString(m_rowCurrency);
        else if (rows->State() == dsBrowse) // once the post has reached the rows' table
            QMetaObject::invokeMethod(
                this, [this] { ShowTotals(); }, Qt::QueuedConnection);
    };

    // the commands
    TTBCustomItem *bar = ToolbarItems();
    addCommand(bar, "tbDelete", QStringLiteral("Удалить спецификацию"), [this] {
        DeleteClick();
    })->SetHint(QStringLiteral("Удалить спецификацию"));
    auto *load = new TTBSubmenuItem(bar, QStringLiteral("Загрузить"));
    load->setObjectName(QStringLiteral("tbLoad"));
    bar->Add(load);
    m_commands.insert(load->objectName(), load);
    addCommand(load, "tbFromDecl", QStringLiteral("из ДТ"), [this] { LoadFromDeclarationClick(); });
    addCommand(load, "tbFromInvoice", QStringLiteral("из инвойса"), [this] { LoadFromInvoiceClick(); });
    addCommand(
        load, "tbFromExcel", QStringLiteral("из Excel"), [this] { LoadFromExcelClick(); }, 0x4000 | 'L');
    // An empty function leaves OnClick unset. The item must still be registered, because
    // PostDeferredUpdate looks up this one and "tbToArticles" by name to hide them and uses the
    // result without a null test.
    addCommand(load, "tbFromArticles", QStringLiteral("из артикулов"), {});
    auto *unload = new TTBSubmenuItem(bar, QStringLiteral("Выгрузить"));
    unload->setObjectName(QStringLiteral("tbUnload"));
    unload->SetDropdownCombo(true);
    // The item is a button and a list at once: pressing it unloads into the declaration, the same
    // as its first entry, and the list offers the other targets.
    unload->OnClick = [this](QObject *) { guarded([this] { UnloadToDeclarationClick(); }); };
    bar->Add(unload);
    m_commands.insert(unload->objectName(), unload);
    addCommand(unload, "tbToDecl", QStringLiteral("в ДТ"), [this] { UnloadToDeclarationClick(); });
    addCommand(unload, "tbToExcel", QStringLiteral("в Excel"), [this] { UnloadToExcelClick(); });
    addCommand(unload, "tbToArticles", QStringLiteral("в артикулы"), {});

    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Спецификация"));
    addCommand(menu, "miDelete", QStringLiteral("Удалить спецификацию"), [this] { DeleteClick(); });
    addCommand(menu, "miFromDecl", QStringLiteral("из ГТД"), [this] { LoadFromDeclarationClick(); });
    addCommand(menu, "miFromInvoice", QStringLiteral("из инвойса"), [this] { LoadFromInvoiceClick(); });
    addCommand(menu, "miFromExcel", QStringLiteral("из Excel"), [this] { LoadFromExcelClick(); });
    // Runs the same load as "miFromExcel"; it is there to carry one more shortcut and is kept out
    // of sight so that the menu does not show the command twice.
    addCommand(
        menu, "miFromExcelF9", QStringLiteral("Еще один ShortCut из Excel"), [this] { LoadFromExcelClick(); },
        0x78)
        ->SetVisible(false);
    addCommand(menu, "miToDecl", QStringLiteral("в ДТ"), [this] { UnloadToDeclarationClick(); });
    addCommand(menu, "miToExcel", QStringLiteral("в Excel"), [this] { UnloadToExcelClick(); });

    OnPrint = [this](QObject *) { guarded([this] { PrintClick(); }); };
    OnOutput = {};
    SetGridLayoutsEnabled(true);
    AfterConstruction();
}

TfmSpecif::~TfmSpecif()
{
    // The handlers capture `this`, and the sources are child objects that live until the base
    // destructor. They are detached first, since the post below could otherwise call into a window
    // that is being torn down.
    m_header->OnDataChange = {};
    m_rows->OnDataChange = {};
    m_rows->OnStateChange = {};
    if (dm && dm->ODoc->Active()) {
        // An exception leaving a destructor ends the program, so a failed post of the header is
        // shown to the user and goes no further.
        try {
            SpecifPostIfEditing(dm->ODoc);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    }
}

// Tool bar and menu commands share one table keyed by object name, so names must differ across
// both: a second item with the same name would replace the first in Command(). The item is
// returned so that the caller can go on to set its hint or visibility.
TTBCustomItem *TfmSpecif::addCommand(TTBCustomItem *parent, const char *name, const QString &caption,
                                     const std::function<void()> &click, int shortCut)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    if (shortCut)
        item->SetShortCut(shortCut);
    if (click)
        item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    m_commands.insert(item->objectName(), item);
    return item;
}

void TfmSpecif::guarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// Loading can leave dm->ODoc on another record. This puts it back on the current declaration's
// record of type 1, without which SpecifId would give 0 and the totals would come out empty.
void TfmSpecif::locateHeader()
{
    if (dm && dm->ODoc->Active())
        dm->ODoc->Locate(QStringLiteral("ND;Type"), QVariantList{SpecifNd(), 1});
}

void TfmSpecif::showCurrency()
{
    if (QLabel *label = m_labels.value(QStringLiteral("lblCurrency")))
        label->setText(InvCurrencyName(dm ? SpecifText(dm->ODoc, "KodVal") : QString()));
}

// Besides disabling the grid, the flag makes ShowTotals return at once, so the rows written during
// a bulk operation do not start a count of their own. The totals have to be asked for after the
// freeze ends.
void TfmSpecif::freeze(bool on)
{
    m_busy = on;
    m_grid->setEnabled(!on);
}

void TfmSpecif::PostDeferredUpdate()
{
    TMDIChildForm::PostDeferredUpdate();
    if (dm && !dm->ODoc_d->Active())
        dm->ODoc_d->Open();
    // The rows are opened and the header located before the two displays are refreshed, because
    // the currency's name and the totals are both read from the record found here.
    locateHeader();
    showCurrency();
    ShowTotals();
    for (const char *hidden : {"tbFromArticles", "tbToArticles"})
        m_commands.value(QLatin1String(hidden))->SetVisible(false);
}

// The goods row is posted before its header. The load, unload and print commands call this first,
// so that they work on posted values and not on an edit still in progress.
void TfmSpecif::PostChanges()
{
    if (!dm)
        return;
    SpecifPostIfEditing(dm->ODoc_d);
    SpecifPostIfEditing(dm->ODoc);
}

void TfmSpecif::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TMDIChildForm::UpdateContextMenu(popup, control, field);
    if (!popup)
        return;
    // Runs after the base class so that these settings are the last word: the field settings are
    // offered for the grid alone, and the two phrase entries are off for the whole window.
    for (QAction *action : popup->findChildren<QAction *>()) {
        if (action->objectName() == u"MDIFieldSettings")
            action->setEnabled(control == m_grid);
        else if (action->objectName() == u"MDISelPhrase" || action->objectName() == u"MDIAppPhrase")
            action->setEnabled(false);
    }
    for (QMenu *menu : popup->findChildren<QMenu *>())
        if (menu->objectName() == u"MDICopyItems")
            menu->setEnabled(false);
}

void TfmSpecif::SelectDictValue(QWidget *control, TField *field)
{
    // The choices common to the ODoc windows are tried first; the base class gets the control just
    // when they report that they did not handle it. SelectPhrase works the same way.
    if (!SelectODocValue(control, field, true))
        TMDIChildForm::SelectDictValue(control, field);
}

void TfmSpecif::SelectPhrase(QWidget *control, TField *field)
{
    if (!SelectODocPhrase(control))
        TMDIChildForm::SelectPhrase(control, field);
}

void TfmSpecif::DeleteClick()
{
    // The test for a schedule comes before the question, so the user is not asked to confirm a
    // deletion when there is nothing to delete.
    if (!SpecifId() || !AskYesNo(QStringLiteral("Удалить спецификацию")))
        return;
    if (dm->ODoc->State() == dsEdit || dm->ODoc->State() == dsInsert)
        dm->ODoc->Cancel();
    dm->ODoc->Delete();
    close();
}

void TfmSpecif::LoadFromDeclarationClick()
{
    if (!SpecifId())
        return;
    freeze(true);
    const auto done = qScopeGuard([this] { freeze(false); });
    PostChanges();
    LoadODocFromDeclaration();
    locateHeader();
    // The freeze must end before ShowTotals, which does nothing while it is on. The guard above
    // repeats the call harmlessly on return and ends the freeze when the load throws.
    freeze(false);
    ShowTotals();
}

void TfmSpecif::LoadFromInvoiceClick()
{
    if (!SpecifId())
        return;
    PostChanges();
    // As a guard this also runs when the load throws, so the window is back on its own header with
    // fresh totals whatever the outcome.
    const auto after = qScopeGuard([this] {
        locateHeader();
        ShowTotals();
    });
    LoadFromLinkedDocument(2, 1);
}

void TfmSpecif::LoadFromExcelClick()
{
    if (!SpecifId())
        return;
    PostChanges();
    TcdsTable *rows = dm->ODoc_d;
    // The imported rows are posted as one batch. On an exception the batch is dropped, so no half
    // of a sheet is kept, and the error goes on to `guarded`, through which the commands are run.
    rows->BeginBatchPost();
    try {
        LoadDataSetFromExcel(rows, QStringLiteral("Excel\\Specif"), QStringLiteral("FileSpecif"));
        rows->EndBatchPost();
    } catch (...) {
        rows->CancelBatchPost();
        throw;
    }
    ShowTotals();
}

void TfmSpecif::UnloadToDeclarationClick()
{
    if (!SpecifId())
        return;
    PostChanges();
    freeze(true);
    const auto done = qScopeGuard([this] { freeze(false); });
    UnloadODocToDeclaration(odwSpecification);
}

void TfmSpecif::UnloadToExcelClick()
{
    if (!SpecifId())
        return;
    PostChanges();
    ExportDataSetToExcel(dm->ODoc_d, m_grid, QStringLiteral("Спецификация № ") + SpecifText(dm->ODoc, "Num"));
}

void TfmSpecif::PrintClick()
{
    if (!SpecifId())
        return;
    PostChanges();
    DeclWindowServices().PrintReport(QStringLiteral("{6380C447-F312-4D12-B9E2-416EF4742F17}"), SpecifNd());
}

void TfmSpecif::ShowTotals()
{
    if (m_busy || !dm || !dm->ODoc_d->Active())
        return;
    TcdsTable *rows = dm->ODoc_d;
    if (rows->State() == dsEdit || rows->State() == dsInsert)
        return; // nothing is counted while a row is being edited
    // Taken once for the whole count. When it is 0 the sums stay at their reset value and the
    // labels show zeros, not the figures of the schedule shown before.
    const int id = SpecifId();
    m_totals = {};
    if (id) {
        const QString currency = SpecifText(dm->ODoc, "KodVal");
        const TField *g542 = dm->Decl->FindField(QStringLiteral("G542"));
        const QDate date = g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
        QHash<QString, double> rates;
        // One look-up per currency: the rate found for the first row in a currency is kept in the
        // hash and serves the later ones, so a schedule of 500 rows in two currencies asks for two
        // rates.
        const auto rate = [&](const QString &from) {
            if (const auto found = rates.constFind(from); found != rates.constEnd())
                return *found;
            const double r = ODocRateOrOne(from, currency, date);
            rates.insert(from, r);
            return r;
        };
        const auto add = [&](TDataSet *walk) {
            // The fallback below walks the table itself, which is not narrowed to this header, so
            // rows of another one are passed over here.
            if (SpecifNumber(walk, "MainID") != id)
                return;
            const double r = rate(SpecifText(walk, "KodVal"));
            m_totals.places += SpecifNumber(walk, "G311");
            m_totals.gross += SpecifNumber(walk, "G35");
            m_totals.net += SpecifNumber(walk, "G38");
            // Only the two values are converted; places and weights are added as they are. With a
            // rate of 1.5, a row whose G42 is 100 adds 150 to the invoice total.
            m_totals.invoiceValue += SpecifNumber(walk, "G42") * r;
            m_totals.customsValue += SpecifNumber(walk, "G45") * r;
        };
        // a cursor of its own: the grid's row stays where it is
        if (const std::unique_ptr<TcdsTable> clone = rows->CreateSubset(
                QStringLiteral("MainID"), {TVarRec(QVariant(id))}, false, false, -1, false, true)) {
            for (clone->First(); !clone->Eof(); clone->Next())
                add(clone.get());
        } else { // rows without a database: walked with the grid held
            const TBookmark at = rows->GetBookmark();
            rows->DisableControls();
            // The row is restored before the controls are turned on again, so the grid does not
            // show the walk. The guard does this after an exception too, and the bookmark is
            // tested first because going to an invalid one would fail.
            const auto back = qScopeGuard([rows, at] {
                if (rows->BookmarkValid(at))
                    rows->GotoBookmark(at);
                rows->EnableControls();
            });
            for (rows->First(); !rows->Eof(); rows->Next())
                add(rows);
        }
    }
    const QString letters = InvCurrencyLetters(SpecifText(dm->ODoc, "KodVal"));
    // Places are rounded to a whole number, halves away from zero, so 12.5 is shown as 13. Weights
    // keep up to 15 significant digits, and the values have two decimals followed by the letters
    // of the header's currency.
    const auto set = [this](const char *name, const QString &text) {
        if (QLabel *label = m_labels.value(QLatin1String(name)))
            label->setText(text);
    };
    set("lblPlaces", QString::number(std::llround(m_totals.places)));
    set("lblGross", QString::number(m_totals.gross, 'g', 15));
    set("lblNet", QString::number(m_totals.net, 'g', 15));
    set("lblInvoice", QString::number(m_totals.invoiceValue, 'f', 2) + u' ' + letters);
    set("lblCustoms", QString::number(m_totals.customsValue, 'f', 2) + u' ' + letters);
}

void InstallSpecificationWindow()
{
    RegisterWindowClass(QStringLiteral("TfmSpecif"), [](int) {
        ComPtr<TfmSpecif> window(new TfmSpecif(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
