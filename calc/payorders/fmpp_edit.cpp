// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/payorders/fmpp_edit.h"

#include "calc/payorders/docnumber.h"
#include "data/client/cdstable.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_record.h"
#include "declaration/goods/g312services.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/main/listcommands.h"
#include "declaration/editors/fields.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/kdtdigests.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/currency/fmvaluta.h"
#include "services/python/pyevents.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Edits the payment orders of a declaration, or of its adjustment in KDT mode, in a modal window
// with a grid and an optional summary of accrued, paid and remaining amounts. EditPaymentOrders
// refreshes the shared dm->Decl_PP table, takes a snapshot in KDT mode, runs the window and
// afterwards posts the open row and registers the differences. The window hooks the table's
// events: a new row gets its defaults from newRecord, and a posted edit may renumber rows and
// recalculate the summary. Bulk operations raise EventsOff so these handlers stay still, then call
// RecalcSummary themselves.
TPaymentOrdersRunner &PpEditRunner()
{
    static TPaymentOrdersRunner runner = [](TfmPP_edit &window) { return window.exec(); };
    return runner;
}

// A null or closed table, a missing field and a NULL value give the same empty string, so callers
// need no checks of their own.
QString PpEditText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

QDate PpEditDate(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    // A stored zero counts as no date, like NULL.
    return f && !f->IsNull() && f->AsDateTime() > 0 ? DateTimeToQDateTime(f->AsDateTime()).date() : QDate();
}

// Writes a text only when it differs (an empty one clears the field).
void PpEditSet(TDataSet *table, const char *name, const QString &text)
{
    if (TField *f = table->FindField(QLatin1String(name)))
        SetFieldValueIfChanged(f, text);
}

void PpEditSetDate(TDataSet *table, const char *name, const QDate &date)
{
    TField *f = table->FindField(QLatin1String(name));
    if (!f)
        return;
    // Leaves before the row enters edit mode when nothing would change: for a valid date when the
    // same value is stored, for an invalid one when the field is already NULL. Repeating a choice
    // therefore doesn't make the row dirty.
    if (date.isValid() ? !f->IsNull() && f->AsDateTime() == QDateToDateTime(date) : f->IsNull())
        return;
    EditIfBrowsing(table);
    if (date.isValid())
        f->SetAsDateTime(QDateToDateTime(date));
    else
        f->Clear();
}

// The flags the window's own bulk changes raise, put back in a protected block.
class TPpEditQuiet
{
public:
    // Remembers whether EventsOff was already up, so an inner guard leaves it raised for the outer
    // one. Rows inserted while it is up get no defaults from newRecord, so the bulk code has to
    // fill them itself.
    explicit TPpEditQuiet(TfmPP_edit &window) : m_window(window), m_was(window.Flags & TfmPP_edit::EventsOff)
    {
        m_window.Flags |= TfmPP_edit::EventsOff;
    }
    ~TPpEditQuiet()
    {
        if (!m_was)
            m_window.Flags &= ~TfmPP_edit::EventsOff;
    }
    // A copy would lower the flag at its own end while the original block was still running.
    TPpEditQuiet(const TPpEditQuiet &) = delete;
    TPpEditQuiet &operator=(const TPpEditQuiet &) = delete;

private:
    TfmPP_edit &m_window;
    int m_was;
};

// The changes of the adjustment's payment documents become corrections of box B.
void PpEditRegisterCorrections(TDataSet *docs, const TGoodsDigestList &before)
{
    // Compares digests taken before and after the editing; equal lists register nothing, so
    // opening and closing the window leaves no correction.
    const std::unique_ptr<TGoodsDigestList> after = CreateGoodsNumberList(docs);
    if (after && *after == before)
        return;
    if (const auto &reg = KdtCorrectionQueries().RegisterRecordCorrections) {
        reg(docs, 47, before);
        return;
    }
    // The message is shown once in a run, not after each edited adjustment.
    static bool s_told = false;
    if (!s_told) {
        s_told = true;
        ShowInfoMsg(
            QStringLiteral("Регистрация корректировок платежных документов КДТ пока не входит в программу."));
    }
}

// Rows loaded from Excel belong to the current declaration.
class TPayOrdXLSCustomize final : public TZRNXLSCustomize
{
public:
    explicit TPayOrdXLSCustomize(const QString &nd) : m_nd(nd) {}
    // Called with a loaded record, it overwrites whatever ND the sheet carried with the one given
    // at construction. A record without the field passes through with S_OK.
    HRESULT PostRecord(IZRNDataRecord *record) override
    {
        ComPtr<IZRNDataField> f;
        if (record->FindField(QStringLiteral("ND"), f.put()) == S_OK && f)
            f->SetAsString(m_nd);
        return S_OK;
    }

private:
    QString m_nd;
};

} // namespace

TPaymentOrderHooks &PaymentOrderHooks()
{
    // The default hooks look up their services at the moment of the call, so services installed
    // after the first use of this function are still found. The third hook starts empty, which
    // PointPropsClick checks.
    static TPaymentOrderHooks hooks{
        // the Excel exchange of the goods windows, installed at start
        [](TDataSet *table, const QString &title) {
            const auto &exportTo = G312Services().ExportDataSetToExcel;
            if (!exportTo) {
                ShowInfoMsg(QStringLiteral("Выгрузка в Excel пока не входит в программу."));
                return;
            }
            const auto &number = ListCommandServices().GetDeclarationNumber;
            // The %s of the title becomes the declaration number, or nothing when no service
            // supplies it: "ПП по ДТ №%s" with number 77 gives "ПП по ДТ №77".
            exportTo(table, QString(title).replace(QStringLiteral("%s"), number ? number() : QString()));
        },
        [](TDataSet *table, const QString &, const QString &kind) {
            // The record wrapper below needs a TcdsTable; another kind of data set is left alone.
            auto *rows = qobject_cast<TcdsTable *>(table);
            if (!rows)
                return;
            const ComPtr<IZRNXLSCustomize> customize = MakeCom<TPayOrdXLSCustomize>(
                dm ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString() : QString());
            const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(rows, false);
            const int answer = GoodsLoadFromExcel(kind, record.get(), customize.get(), 0);
            if (answer != 2 && answer != 7)
                rows->Refresh();
        },
        {}};
    return hooks;
}

// Needs a live dm, which EditPaymentOrders checks first. The KDT mode is read once here and kept
// in m_kdt, so a later change of the global mode doesn't alter an open window.
TfmPP_edit::TfmPP_edit(TDataSet *sourceTable, TDataSet *headerTable, int startRow, const QDate &calcDate,
                       const QString &focusField, QWidget *parent)
    : TDForm(parent), SourceTable(sourceTable), HeaderTable(headerTable), Docs(dm->Decl_PP),
      CalcDate(calcDate), StartRow(startRow), FocusField(focusField), m_kdt(GetKdtMode())
{
    setObjectName(QStringLiteral("fmPP_edit"));
    setWindowTitle(QStringLiteral("Платежные документы по декларации"));
    resize(1000, 520);
    // An empty result, from a closed header or a blank ND, would also become the ND of new rows.
    DeclND = PpEditText(HeaderTable, "ND");
    if (!Docs->Active())
        Docs->Open();

    // the table's events, chained; the destructor puts the previous ones back
    m_previousBeforeInsert = Docs->BeforeInsert;
    // The previous handler is kept and called first by the new one. Windows on this table must
    // close in reverse order of opening, or the destructor would put back a handler of a window
    // already gone.
    Docs->BeforeInsert = [this](TDataSet *ds) { docsBeforeInsert(ds); };
    m_previousAfterPost = Docs->AfterPostHook;
    Docs->AfterPostHook = [this](TDataSet *ds) { docsAfterPost(ds); };

    auto *layout = new QVBoxLayout(this);
    auto *menuBar = new QMenuBar(this);
    QMenu *actions = menuBar->addMenu(QStringLiteral("Действия"));
    layout->setMenuBar(menuBar);
    auto *bar = new QToolBar(this);
    layout->addWidget(bar);
    // Builds a menu command and also adds it to the window itself. The shortcut context covers the
    // widget that holds the action and its children, so without addAction the keys would depend on
    // the menu.
    const auto command = [this, actions](const QString &caption, const QString &hint, const QKeySequence &key,
                                         auto slot) {
        QAction *a = actions->addAction(caption, this, slot);
        a->setToolTip(hint);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(a);
        return a;
    };
    QAction *add = command(QStringLiteral("Добавить запись"), QStringLiteral("Добавить запись"),
                           QKeySequence(Qt::Key_Insert), [this] { AddRecordClick(); });
    QAction *del = command(QStringLiteral("Удалить запись"), QStringLiteral("Удалить запись"),
                           QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { DeleteRecordClick(); });
    QAction *delAll = command(QStringLiteral("Удалить все записи"), QStringLiteral("Очистить информацию"),
                              QKeySequence(Qt::CTRL | Qt::Key_A), [this] { DeleteAllClick(); });
    QAction *fill = command(QStringLiteral("Заполнить по информации из графы В"),
                            QStringLiteral("Заполнить по информации из графы В"),
                            QKeySequence(Qt::CTRL | Qt::Key_B), [this] { FillFromBoxBClick(); });
    command(QStringLiteral("Оплачено одним ПП №..."),
            QStringLiteral("Все платежи по всем товарам оплачены одним ПП"), {},
            [this] { OnePaymentOrderClick(); });
    actions->addSeparator();
    command(QStringLiteral("Выгрузить в Excel"), QStringLiteral("Выгрузить в Excel"), {},
            [this] { ExportToExcelClick(); });
    // The slot reads acCopyMode when the command is triggered, by which time the member is
    // assigned and Qt has already switched the check mark.
    acCopyMode =
        command(QStringLiteral("Режим копирования"), QStringLiteral("Снять/установить режим копирования"), {},
                [this] { SetCopyMode(acCopyMode->isChecked()); });
    acCopyMode->setCheckable(true);
    acSummary = command(QStringLiteral("Показывать суммарные характеристики"),
                        QStringLiteral("Показывать суммарные характеристики"), {},
                        [this] { SetShowSummary(acSummary->isChecked()); });
    acSummary->setCheckable(true);
    command(QStringLiteral("Свойства пункта"), QStringLiteral("Свойства пункта"), {},
            [this] { PointPropsClick(); });
    actions->addSeparator();
    command(QStringLiteral("Выход"), QStringLiteral("Выход"), QKeySequence(Qt::Key_Escape),
            [this] { reject(); });

    bar->addAction(add);
    add->setIconText(QStringLiteral("Добавить"));
    bar->addAction(del);
    del->setIconText(QStringLiteral("Удалить"));
    bar->addAction(delAll);
    delAll->setIconText(QStringLiteral("Удалить все"));
    bar->addAction(fill);
    fill->setIconText(QStringLiteral("Заполниеть информацию по В"));
    cbCopyMode = new QCheckBox(QStringLiteral("режим копирования"), bar);
    cbCopyMode->setObjectName(QStringLiteral("cbCopyMode"));
    bar->addWidget(cbCopyMode);
    connect(cbCopyMode, &QCheckBox::toggled, this, [this](bool on) { SetCopyMode(on); });
    cbEls = new QCheckBox(QStringLiteral("Оплата по ЕЛС"), bar);
    cbEls->setObjectName(QStringLiteral("cbELS"));
    cbEls->setEnabled(false);
    // Both spellings of a set flag are accepted, "1" and "true" in any letter case. The box is
    // disabled and shows the state at opening.
    cbEls->setChecked(PpEditText(dm->Decl, "ELS") == u"1" ||
                      PpEditText(dm->Decl, "ELS").toUpper() == u"TRUE");
    cbEls->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cbEls, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu;
        menu.addAction(QStringLiteral("Свойства"), this, [] {
            TfmFields::EditFieldSettings(GetDeclType(), QStringLiteral("ctELS"), QStringLiteral("ELS"));
        });
        menu.exec(cbEls->mapToGlobal(at));
    });
    bar->addWidget(cbEls);

    auto *split = new QSplitter(Qt::Vertical, this);
    layout->addWidget(split);
    dsPP = new TDataSource(this);
    dsPP->SetDataSet(Docs);
    grPP = new TZRNGrid(split);
    grPP->setObjectName(QStringLiteral("grPP"));
    grPP->SetDataSource(dsPP);
    grPP->ClearColumns(); // the columns below, not one per field
    // The adjustment columns also show outside KDT mode when adjustment rows are loaded, so their
    // figures stay visible there.
    const bool kdtColumns = m_kdt || (dm->kdt && dm->kdt->Active() && !dm->kdt->IsEmpty());
    for (const auto &[field, title] : {std::pair{"GB1", "п."},
                                       {"UNIQ", "пор.№"},
                                       {"GB3", "Валюта"},
                                       {"NUMPDOK", "Номер"},
                                       {"DATPDOK", "Дата"},
                                       {"SUMPDOK", "Платежи по|ДТ"},
                                       {"SUMDIFF", "Платежи по|КДТ"},
                                       {"VALPDOK", "Валюта суммы"},
                                       {"DATPOSTD", "Дата оплаты"},
                                       {"GB5", "СП"},
                                       {"OGRNPLAT", "Сведения об организации|ОГРН"},
                                       {"INNPLAT", "Сведения об организации|ИНН"},
                                       {"KPPPLAT", "Сведения об организации|КПП"},
                                       {"KDT_NPP", "КДТ №"}}) {
        TColumnEh *column = grPP->AddColumn(QLatin1String(field), QString::fromUtf8(title), 90);
        const QLatin1String name(field);
        if (name == QLatin1String("SUMDIFF") || name == QLatin1String("KDT_NPP"))
            column->SetVisible(kdtColumns);
        // One of the two amounts is open for input at a time: SUMPDOK in the declaration, SUMDIFF
        // in an adjustment. An adjustment thus can't change the declared payment through the grid.
        if (name == QLatin1String("SUMPDOK"))
            column->SetReadOnly(m_kdt);
        if (name == QLatin1String("SUMDIFF"))
            column->SetReadOnly(!m_kdt);
    }
    for (const char *money : {"SUMPDOK", "SUMDIFF"})
        if (TField *f = Docs->FindField(QLatin1String(money)))
            f->SetDisplayFormat(QStringLiteral("0.00;-0.00;0.00"));
    connect(grPP, &QAbstractItemView::doubleClicked, this, [this] { PickValueClick(); });
    auto *pick = new QAction(QStringLiteral("Выбрать из справочника"), this);
    pick->setShortcut(QKeySequence(Qt::Key_F4));
    // Limits F4 to the grid itself, so the key doesn't fire while another control has the focus.
    pick->setShortcutContext(Qt::WidgetShortcut);
    connect(pick, &QAction::triggered, this, [this] { PickValueClick(); });
    grPP->addAction(pick);
    GridPopup = new QMenu(this);
    GridPopup->addAction(pick);
    GridPopup->addAction(QStringLiteral("Добавить в справочник"), this, [this] { AddToPhrasesClick(); });
    GridPopup->addAction(QStringLiteral("Свойства"), this, [this] { FieldPropsClick(); });
    grPP->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grPP, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { GridPopup->popup(grPP->viewport()->mapToGlobal(at)); });

    SummaryPane = new QWidget(split);
    auto *sumLayout = new QVBoxLayout(SummaryPane);
    sumLayout->setContentsMargins(0, 0, 0, 0);
    memSum = new TcdsTable(this);
    memSum->setObjectName(QStringLiteral("memSum"));
    memSum->SetCachedUpdates(true);
    // The summary table reuses field names of the payment rows: GB1 is the payment kind, GB2 the
    // accrued amount, SUMPDOK the paid amount and SUMDIFF the remainder, not an adjustment.
    memSum->FieldDefs().Add(QStringLiteral("GB1"), ftString, 4);
    memSum->FieldDefs().Add(QStringLiteral("GB2"), ftFloat);
    memSum->FieldDefs().Add(QStringLiteral("SUMPDOK"), ftFloat);
    memSum->FieldDefs().Add(QStringLiteral("SUMDIFF"), ftFloat);
    auto *sumSource = new TDataSource(this);
    sumSource->SetDataSet(memSum);
    grSum = new TZRNGrid(SummaryPane);
    grSum->setObjectName(QStringLiteral("grSum"));
    grSum->SetDataSource(sumSource);
    grSum->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sumLayout->addWidget(grSum);
    lbTotals = new QLabel(SummaryPane);
    lbTotals->setObjectName(QStringLiteral("lbTotals"));
    sumLayout->addWidget(lbTotals);
    SummaryPane->setVisible(false);

    // Connected after the controls and memSum exist, because the handlers reach for acCopyMode,
    // the summary pane and its table.
    dsPP->OnStateChange = [this](TDataSource *) { stateChanged(); };
    dsPP->OnDataChange = [this](TDataSource *, TField *field) { dataChanged(field); };
    dsPP->OnUpdateData = [this](TDataSource *) { Flags |= GridPosted; };
    // Gives stateChanged a true starting point; it recognises a new row by the change from another
    // state to dsInsert.
    m_lastState = Docs->State();
    // Sorts by payment kind and then by order number, which is also the order in which Activate
    // counts the start row. EditPaymentOrders puts the caller's index back later.
    Docs->SetIndexFieldNames(QStringLiteral("ND;GB1;UNIQ"));
    // Acts as if the cursor had just moved, so LastUniq is set even if no event came.
    dataChanged(nullptr);
}

TfmPP_edit::~TfmPP_edit()
{
    // The data source is a child object and dies after this destructor body; clearing its handlers
    // keeps late events from reaching a half-destroyed window.
    dsPP->OnStateChange = {};
    dsPP->OnDataChange = {};
    dsPP->OnUpdateData = {};
    if (Docs) {
        Docs->BeforeInsert = m_previousBeforeInsert;
        Docs->AfterPostHook = m_previousAfterPost;
    }
}

bool TfmPP_edit::CopyMode() const
{
    return acCopyMode->isChecked();
}

void TfmPP_edit::SetCopyMode(bool on)
{
    // The action and the check box mirror each other. Blocked signals keep the box's toggled from
    // calling this method a second time.
    const QSignalBlocker a(acCopyMode);
    const QSignalBlocker b(cbCopyMode);
    acCopyMode->setChecked(on);
    cbCopyMode->setChecked(on);
    // Switching off forgets the remembered row; switching on takes the current one at once, so the
    // next insert can copy without a move of the cursor first.
    if (!on)
        CopyValues.clear();
    else
        dataChanged(nullptr);
}

bool TfmPP_edit::ShowSummary() const
{
    return acSummary->isChecked();
}

void TfmPP_edit::SetShowSummary(bool on)
{
    const QSignalBlocker block(acSummary);
    acSummary->setChecked(on);
    // Must precede nothing that needs the old state: RecalcSummary asks the action's check mark,
    // already set above. Hiding closes memSum, and so the next showing builds the accrued amounts
    // afresh from SourceTable.
    SummaryPane->setVisible(on);
    if (on)
        RecalcSummary();
    else if (memSum->Active())
        memSum->Close();
}

TPayFillContext TfmPP_edit::fillContext() const
{
    TPayFillContext c;
    c.Source = SourceTable;
    c.Docs = Docs;
    c.DeclND = DeclND;
    c.CalcDate = CalcDate;
    c.Kdt = m_kdt;
    // Outside KDT mode the adjustment number is 0, and an NPP that is not a number gives 0 as
    // well.
    c.KdtNpp = m_kdt ? PpEditText(dm->kdt, "NPP").toInt() : 0;
    return c;
}

void TfmPP_edit::FillFromBoxB(const TPayOrderValues *order)
{
    {
        // The inner block ends before RecalcSummary, so the summary is rebuilt once from the
        // finished rows instead of after each of them.
        TPpEditQuiet quiet(*this);
        FillPaymentOrdersFromBoxB(fillContext(), order);
    }
    RecalcSummary();
}

void TfmPP_edit::FillFromBoxBClick()
{
    FillFromBoxB(nullptr);
}

void TfmPP_edit::OnePaymentOrderClick()
{
    TPayDocument values;
    if (!ShowDocNumberDialog(QStringLiteral("№ и дата ПП для всех платежей"), QStringLiteral("LIST_PP"),
                             values, true))
        return;
    // Filled by position, with KPP before INN, unlike TPayDocument where INN comes first.
    const TPayOrderValues order{values.Number, values.Date, values.Ogrn, values.Kpp, values.Inn};
    FillFromBoxB(&order);
}

void TfmPP_edit::AddRecordClick()
{
    const int tag = Docs->Tag();
    // Tag 1 tells newRecord that the row is inserted at the current place and takes its number.
    // Insert reports the state change while the tag is up, and the guard restores the old tag even
    // if it throws.
    Docs->SetTag(1);
    const auto restore = qScopeGuard([this, tag] { Docs->SetTag(tag); });
    Docs->Insert();
}

void TfmPP_edit::DeleteRecordClick()
{
    if (Docs->IsEmpty() || !AskYesNo(QStringLiteral("Вы действительно хотите удалить запись")))
        return;
    {
        // The guards end in reverse order: controls are enabled first, so what that releases still
        // meets EventsOff, and the flag falls last.
        TPpEditQuiet quiet(*this);
        Docs->DisableControls();
        const auto enable = qScopeGuard([this] { Docs->EnableControls(); });
        Docs->Delete();
        // Closes the gap the deleted row left in the numbering, while the handlers are still
        // quiet.
        RenumberUniq(Docs);
    }
    RecalcSummary();
}

void TfmPP_edit::DeleteAllClick()
{
    if (Docs->IsEmpty() || !AskYesNo(QStringLiteral("Вы действительно хотите удалить все записи")))
        return;
    {
        TPpEditQuiet quiet(*this);
        Docs->DisableControls();
        const auto enable = qScopeGuard([this] { Docs->EnableControls(); });
        Docs->First();
        // Delete moves on to a neighbouring row by itself, so the loop needs no Next and ends when
        // the table is empty.
        while (!Docs->IsEmpty())
            Docs->Delete();
    }
    RecalcSummary();
}

void TfmPP_edit::ExportToExcelClick()
{
    // A row still being edited is posted first, so the export includes what the user sees.
    PostIfEditing(Docs);
    PaymentOrderHooks().ExportToExcel(Docs, QStringLiteral("ПП по ДТ №%s"));
}

void TfmPP_edit::LoadFromExcelClick()
{
    PostIfEditing(Docs);
    PaymentOrderHooks().LoadFromExcel(Docs, QStringLiteral("Excel"), QStringLiteral("DECL_PP"));
}

void TfmPP_edit::PointPropsClick()
{
    if (const auto &edit = PaymentOrderHooks().EditPointPrintProps)
        edit(GetDeclType(), 47, 0);
}

void TfmPP_edit::PickValueClick()
{
    // The column under the cursor decides the source: a classifier, the currency list, the
    // phrases, the organisation register, or the general field picker for the rest. Nothing is
    // selected, nothing happens.
    TField *field = grPP->SelectedField();
    if (!field)
        return;
    const QString name = field->FieldName().toUpper();
    if (name == u"GB1" || name == u"GB5") {
        SelectClassifierValue(name == u"GB1" ? 5016 : 5006, field, QString());
        return;
    }
    if (name == u"GB3" || name == u"VALPDOK") {
        // The rate date is G542 of the declaration, but VALPDOK prefers the row's own DATPOSTD.
        // With G542 on the 1st and payment on the 5th, GB3 is chosen for the 1st and VALPDOK for
        // the 5th; with neither date, 0 is passed.
        QDate on = PpEditDate(dm->Decl, "G542");
        if (name == u"VALPDOK" && PpEditDate(Docs, "DATPOSTD").isValid())
            on = PpEditDate(Docs, "DATPOSTD");
        QString code;
        if (SelectValutaCode(field->AsString(), code, on.isValid() ? QDateToDateTime(on) : 0))
            SetFieldValueIfChanged(field, code);
        return;
    }
    if (name == u"NUMPDOK" || name == u"DATPDOK") {
        TPayDocument values;
        if (!SelectDocFromPhrases(QStringLiteral("Платежные поручения"), QStringLiteral("LIST_PP"), values,
                                  true))
            return;
        // Number, date and payer come from one phrase and are written together, so picking in the
        // number or date column also replaces the payer, and blank parts clear their fields.
        PpEditSet(Docs, "NUMPDOK", values.Number);
        PpEditSetDate(Docs, "DATPDOK", values.Date);
        PpEditSet(Docs, "OGRNPLAT", values.Ogrn);
        PpEditSet(Docs, "INNPLAT", values.Inn);
        PpEditSet(Docs, "KPPPLAT", values.Kpp);
        return;
    }
    if (name == u"OGRNPLAT" || name == u"INNPLAT" || name == u"KPPPLAT") {
        TPayDocument values;
        // The row's INN is offered to the register as the search value; number and date stay as
        // they are.
        if (!SelectPayerOrganisation(PpEditText(Docs, "INNPLAT"), values))
            return;
        PpEditSet(Docs, "OGRNPLAT", values.Ogrn);
        PpEditSet(Docs, "INNPLAT", values.Inn);
        PpEditSet(Docs, "KPPPLAT", values.Kpp);
        return;
    }
    // The general picker writes to the field directly, so a column closed for input, such as
    // SUMPDOK in KDT mode, has to be turned away here.
    const int column = grPP->SelectedIndex();
    if (column >= 0 && column < grPP->ColumnCount() && grPP->Column(column)->ReadOnly())
        return;
    PickFieldValue(field);
}

void TfmPP_edit::AddToPhrasesClick()
{
    const TField *field = grPP->SelectedField();
    if (!field)
        return;
    const QString name = field->FieldName().toUpper();
    // Offered for the number and date columns alone, yet the whole document with its payer is
    // stored, matching what PickValueClick reads back.
    if (name != u"NUMPDOK" && name != u"DATPDOK")
        return;
    AddPaymentDocToPhrases(QStringLiteral("LIST_PP"),
                           {PpEditText(Docs, "NUMPDOK"), PpEditDate(Docs, "DATPDOK"),
                            PpEditText(Docs, "OGRNPLAT"), PpEditText(Docs, "INNPLAT"),
                            PpEditText(Docs, "KPPPLAT")});
}

void TfmPP_edit::FieldPropsClick()
{
    if (const TField *field = grPP->SelectedField())
        TfmFields::EditFieldSettings(
            GetDeclType(), QStringLiteral("%1:%2").arg(Docs->objectName().toUpper(), field->FieldName()),
            field->FieldName());
}

// Works in three passes: the accrued rows are put into memSum when it is closed, their kinds and
// amounts are collected into a list for PaySummaryPaid, and the paid and remaining amounts are
// written back. A hidden pane costs nothing, as the method leaves at once.
void TfmPP_edit::RecalcSummary()
{
    if (!ShowSummary())
        return;
    static QList<TPaySummaryRow> s_none;
    QList<TPaySummaryRow> rows;
    if (!memSum->Active()) {
        // accrued: built once per opening of the pane
        memSum->CreateDataSet();
        for (const TPaySummaryRow &r : PaySummaryAccrued(SourceTable)) {
            memSum->Append();
            memSum->FieldByName(QStringLiteral("GB1"))->SetAsString(r.GB1);
            memSum->FieldByName(QStringLiteral("GB2"))->SetAsFloat(r.Accrued);
            memSum->Post();
        }
    }
    // Keeps the grid still while the cursor runs through the table twice; the guard enables it on
    // every way out.
    memSum->DisableControls();
    const auto enable = qScopeGuard([this] { memSum->EnableControls(); });
    for (memSum->First(); !memSum->Eof(); memSum->Next())
        rows.append({PpEditText(memSum, "GB1"), memSum->FieldByName(QStringLiteral("GB2"))->AsFloat(), 0});
    // Must leave the rows already in the list at their places, since the loop below pairs rows[i]
    // with the i-th record of memSum.
    PaySummaryPaid(rows, Docs, DeclND, m_kdt);
    double accrued = 0, paid = 0, rest = 0;
    int i = 0;
    for (memSum->First(); !memSum->Eof(); memSum->Next(), ++i) {
        const TPaySummaryRow &r = rows[i];
        memSum->Edit();
        // A kind without payments shows a blank cell instead of 0.00, while its remainder is still
        // written.
        if (r.Paid == 0)
            memSum->FieldByName(QStringLiteral("SUMPDOK"))->Clear();
        else
            memSum->FieldByName(QStringLiteral("SUMPDOK"))->SetAsFloat(r.Paid);
        memSum->FieldByName(QStringLiteral("SUMDIFF"))->SetAsFloat(r.Remainder());
        memSum->Post();
        accrued += r.Accrued;
        paid += r.Paid;
        rest += r.Remainder();
    }
    memSum->First();
    lbTotals->setText(QStringLiteral("Итого: начислено %1, оплачено %2, остаток %3")
                          .arg(PayAmountText(accrued), PayAmountText(paid), PayAmountText(rest)));
}

void TfmPP_edit::docsBeforeInsert(TDataSet *dataSet)
{
    if (m_previousBeforeInsert)
        m_previousBeforeInsert(dataSet);
    // Worked out while the table has not yet entered insert mode, so the empty new row isn't among
    // the keys; newRecord then stores it in GB1_1.
    if (!(Flags & EventsOff))
        NextKeyChar = NextPaymentKeyChar(CollectPaymentKeyChars(Docs, DeclND));
}

void TfmPP_edit::docsAfterPost(TDataSet *dataSet)
{
    if (m_previousAfterPost)
        m_previousAfterPost(dataSet);
    if (SummaryDirty) {
        SummaryDirty = false;
        RecalcSummary();
    }
}

void TfmPP_edit::newRecord()
{
    // Copies the remembered row as a whole first. ND survives from it, while KDT_NPP is cleared
    // and UNIQ and GB1_1 are overwritten below.
    if (CopyMode() && !CopyValues.isEmpty()) {
        SetFieldValues(Docs, CopyValues, true);
        Docs->FieldByName(QStringLiteral("KDT_NPP"))->Clear();
        TField *paid = Docs->FieldByName(QStringLiteral("SUMPDOK"));
        TField *change = Docs->FieldByName(QStringLiteral("SUMDIFF"));
        // An adjustment row must not carry a declared payment, nor a declaration row an adjustment
        // amount. For a plain copy with the summary open, the remainder replaces the copied
        // payment: a copied 600 with a remainder of 400 for that GB1 gives 400.
        if (m_kdt) {
            if (!paid->IsNull())
                paid->Clear();
        } else if (!change->IsNull()) {
            change->Clear();
        } else if (ShowSummary() && memSum->Active()) {
            // the copy pays what is left of its payment kind
            const QVariant rest =
                memSum->Lookup(QStringLiteral("GB1"), PpEditText(Docs, "GB1"), QStringLiteral("SUMDIFF"));
            if (!rest.isNull())
                paid->SetAsFloat(rest.toDouble());
        }
    }
    if (Docs->FieldByName(QStringLiteral("ND"))->IsNull())
        Docs->FieldByName(QStringLiteral("ND"))->SetAsString(DeclND);
    // On row 3 the add command keeps 3 for the new row, while an insert without Tag 1, as from the
    // grid, gets 4. An empty table starts at 1.
    if (LastUniq == 0)
        LastUniq = 1;
    else if (Docs->Tag() != 1)
        ++LastUniq;
    Docs->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(LastUniq);
    Docs->FieldByName(QStringLiteral("GB1_1"))->SetAsString(NextKeyChar);
}

void TfmPP_edit::stateChanged()
{
    const int state = Docs->State();
    const int was = m_lastState;
    // Remembered before the EventsOff check, so a bulk change can't leave an outdated state that
    // would hide or fake the next insert.
    m_lastState = state;
    if (Flags & EventsOff)
        return;
    if (state == dsInsert && was != dsInsert) {
        newRecord();
        return;
    }
    // Runs after a post announced by OnUpdateData. The flags have to be read here before a cursor
    // event in dataChanged wipes them.
    if (state == dsBrowse && (Flags & GridPosted)) {
        Flags &= ~GridPosted;
        if (Flags & UniqEdited) {
            // Moving the row changes other rows too; quiet mode keeps those changes from coming
            // back into this method.
            TPpEditQuiet quiet(*this);
            MoveRecordToUniq(Docs);
            SummaryDirty = true;
        }
        if (Flags & AmountEdited)
            SummaryDirty = true;
        if (SummaryDirty) {
            // Lowered before the recalculation, so docsAfterPost doesn't start a second one for
            // the same change.
            SummaryDirty = false;
            RecalcSummary();
        }
    }
}

void TfmPP_edit::dataChanged(TField *field)
{
    if (Flags & EventsOff)
        return;
    if (!field) {
        // Without a field the event means another row or a refresh. During an edit or insert it is
        // ignored, or it would drop the collected edit flags and remember a half-filled row as the
        // copy source.
        if (Docs->State() != dsBrowse)
            return;
        Flags &= ~(UniqEdited | AmountEdited);
        if (CopyMode() && !Docs->IsEmpty()) {
            CopyValues = GetFieldValues(Docs).lines;
        }
        // The number newRecord counts from; 0 stands for an empty table.
        LastUniq = Docs->IsEmpty() ? 0 : Docs->FieldByName(QStringLiteral("UNIQ"))->AsInteger();
        Flags &= ~GridPosted;
        return;
    }
    const QString name = field->FieldName().toUpper();
    // A changed number makes stateChanged move the row on posting; a changed amount, currency or
    // payment date makes it recalculate the summary.
    if (name == u"UNIQ")
        Flags |= UniqEdited;
    else if (name == u"GB3" || name == u"VALPDOK" || name == u"SUMPDOK" || name == u"DATPOSTD" ||
             name == u"SUMDIFF")
        Flags |= AmountEdited;
}

void TfmPP_edit::Activate()
{
    // Acts once, so a later activation doesn't throw the user back to the start row.
    if (m_activated)
        return;
    m_activated = true;
    // A negative row leaves the cursor alone, 0 and 1 mean the first row, and 3 means First and
    // then two steps forward.
    if (StartRow >= 0) {
        Docs->First();
        if (StartRow > 0)
            Docs->MoveBy(StartRow - 1);
        StartRow = -1;
    }
    if (!FocusField.isEmpty()) {
        // The column is found by field name in any letter case, as the user may have rearranged
        // the saved layout; an unknown name keeps the current column.
        for (int i = 0; i < grPP->ColumnCount(); ++i)
            if (grPP->Column(i)->FieldName().compare(FocusField, Qt::CaseInsensitive) == 0) {
                grPP->SetSelectedIndex(i);
                break;
            }
        ShowGridWarning(grPP, QString());
        FocusField.clear();
    }
}

void TfmPP_edit::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    SaveGridLayout(objectName(), grPP);
    TData3Ini ini;
    ini.WriteYesNo(section, QStringLiteral("COPYMODE"), CopyMode());
    ini.WriteYesNo(section, QStringLiteral("SUMMARY"), ShowSummary());
}

void TfmPP_edit::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    LoadGridLayout(objectName(), grPP, 0);
    TData3Ini ini;
    // Both modes are on until the user has saved another choice. Going through the setters also
    // takes the copy row and builds the summary.
    SetCopyMode(ini.ReadYesNo(section, QStringLiteral("COPYMODE"), true));
    SetShowSummary(ini.ReadYesNo(section, QStringLiteral("SUMMARY"), true));
}

// Opens the window on the tables given, which differ between a declaration and its adjustment,
// while the edited rows are in dm->Decl_PP in both cases.
void EditPaymentOrders(TDataSet *sourceTable, TDataSet *headerTable, int startRow, const QDate &calcDate,
                       const QString &focusField)
{
    if (!dm || !sourceTable || !headerTable)
        return;
    const bool kdt = GetKdtMode();
    const QString nd = PpEditText(headerTable, "ND");
    if (kdt) {
        // A warning and no more: the window still opens for an adjustment already sent.
        if (IsKdtSentElectronically(nd, PpEditText(dm->kdt, "NPP").toInt()))
            ShowWarningMsg(QStringLiteral("ВНИМАНИЕ!!!\nКДТ была отправлена по ЭД. Для внесения изменений в "
                                          "платежные поручения создайте новую КДТ."));
    } else {
        FireScriptEvent(QStringLiteral("decl_pp_edit"), nd);
    }
    // Read again only with a live connection, and before the snapshot, so changes that came from
    // the server aren't counted as the user's corrections.
    if (dm->Decl_PP->Active() && dm->Decl_PP->RemoteServer() && dm->Decl_PP->RemoteServer()->Connected())
        dm->Decl_PP->Refresh();
    TcdsTable *docs = dm->Decl_PP;
    std::unique_ptr<TGoodsDigestList> snapshot = kdt ? CreateGoodsNumberList(docs) : nullptr;
    // Saved before the window is built, because its constructor sets an index of its own.
    const QString index = docs->IndexFieldNames();
    {
        TfmPP_edit window(sourceTable, headerTable, startRow, calcDate, focusField);
        // Declared after the window, so it runs while the window and its handlers still exist,
        // even on an exception. The open row is posted or discarded first; otherwise the
        // comparison with the snapshot would miss it.
        const auto finish = qScopeGuard([&] {
            docs->PostOrDiscard();
            if (kdt && snapshot)
                PpEditRegisterCorrections(docs, *snapshot);
        });
        // Placed before the runner, so a replaced runner also meets a window already at its start
        // row and column.
        window.Activate();
        PpEditRunner()(window);
    }
    if (!index.isEmpty())
        docs->SetIndexFieldNames(index);
}

TPaymentOrdersRunner SetPaymentOrdersRunner(TPaymentOrdersRunner runner)
{
    // The same static is moved out and refilled at once; an empty runner restores the modal
    // exec(), so EditPaymentOrders can call it unchecked.
    TPaymentOrdersRunner previous = std::move(PpEditRunner());
    PpEditRunner() = runner ? std::move(runner) : [](TfmPP_edit &window) { return window.exec(); };
    return previous;
}

void InstallPaymentOrders()
{
    // The mode is asked at each use of the command, not at installation. The start row of -1 and
    // the empty field leave the cursor where it is.
    SetDeclSheetCommand(QStringLiteral("Платежные поручения"), [] {
        if (!dm)
            return;
        if (GetKdtMode())
            EditPaymentOrders(dm->kdt_gb, dm->kdt, -1, GetDeclCalcDate(), QString());
        else
            EditPaymentOrders(dm->decl_GB, dm->Decl, -1, GetDeclCalcDate(), QString());
    });
}
