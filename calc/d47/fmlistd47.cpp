// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/d47/fmlistd47.h"

#include "calc/d47/d47calc.h"
#include "data/client/cdstable.h"
#include "declaration/goods/goodspickers.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/tnaddinfo.h"
#include "declaration/windows/windowservices.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_record.h"
#include "platform/db/safecall.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedintf.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace {

// Section of the settings store that the constructor reads and the destructor writes, so both must
// use this one name for the payments pane state to come back.
const QString s_d47Section = QStringLiteral("fmListD47");

// Text of a field, or an empty string when the table is null or closed, the field is missing or
// its value is null. Callers therefore can't tell an absent field from a blank one.
QString D47WinText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The tariff version of the addition: the one of the date of its previous document (box 40).
int D47ItemVersion()
{
    // A missing or null G40_2 gives a null QDate, which is passed on as it is, so
    // GetTnvedVersionForDate decides the version for an addition without a previous document date.
    const TField *g40_2 = dm->D47->FindField(QStringLiteral("G40_2"));
    const QDate date = g40_2 && !g40_2->IsNull() ? DateTimeToQDate(g40_2->AsDateTime()) : QDate();
    return GetTnvedVersionForDate(true, date).toInt();
}

} // namespace

// Builds the whole window in code: label, additions grid and payments pane from top to bottom,
// then the toolbar and menu, then the saved state. The order matters at the end, because the grid
// layout needs the columns and the payments check mark needs its menu item. Without dm the three
// data sources stay unconnected and the window still opens.
TfmListD47::TfmListD47(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    setObjectName(QStringLiteral("fmListD47"));
    setWindowTitle(DocumentName());
    m_source = new TDataSource(this);
    m_goodsSource = new TDataSource(this);
    auto *paymentsSource = new TDataSource(this);
    if (dm) {
        m_source->SetDataSet(dm->D47);
        m_goodsSource->SetDataSet(dm->Doblist);
        paymentsSource->SetDataSet(dm->decl_G47);
    }
    // The label follows the goods item: each data change in Doblist rewrites it. The handler
    // captures this, which is why the destructor takes it off again.
    m_goodsSource->OnDataChange = [this](TDataSource *, TField *) { UpdateItemLabel(); };
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_label = new QLabel(ClientArea());
    m_label->setObjectName(QStringLiteral("lblG32GTD"));
    ClientArea()->layout()->addWidget(m_label);
    auto *splitter = new QSplitter(Qt::Vertical, ClientArea());
    ClientArea()->layout()->addWidget(splitter);
    // The splitter stacks its children in the order they are created, so the additions grid comes
    // above the payments pane built further down.
    m_grid = new TZRNGrid(splitter);
    m_grid->setObjectName(QStringLiteral("lst"));
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns(); // the columns below, not one per field
    // An empty title means the field name serves as the caption: G33 is headed "G33", while G334
    // is headed "Код доп. инф.". A new column needs only a new pair here, and a picker branch in
    // SelectFieldValue if the generic one does not suit it.
    for (const auto &[field, title] : {std::pair{"G32", ""},
                                       {"G32_1", ""},
                                       {"LineNumber", ""},
                                       {"G33", ""},
                                       {"G334", "Код доп. инф."},
                                       {"G312C", "Наименование"},
                                       {"G34", ""},
                                       {"G40_1", ""},
                                       {"G40_2", ""},
                                       {"G40_3", ""},
                                       {"G40_4", ""},
                                       {"G35", ""},
                                       {"G38", ""},
                                       {"G315A", "Кол. в доп.ед.изм."},
                                       {"G315", "Доп.ед.изм."},
                                       {"G315C", "К-во в физ.ед."},
                                       {"G315CN", "Физ.ед.изм."},
                                       {"G315C2", "К-во физ.ед.2"},
                                       {"G315CN2", "Физ.ед.изм.2"},
                                       {"G45", "Тамож. ст-ть"},
                                       {"G362", ""},
                                       {"G363", ""},
                                       {"G364", ""}}) {
        const QString name = QLatin1String(field);
        TColumnEh *column = m_grid->AddColumn(name, *title ? QString::fromUtf8(title) : name, 80);
        // G32 stays among the grid's columns and is only hidden.
        if (name == u"G32")
            column->SetVisible(false);
    }
    // Goes through guarded like the menu clicks, since the pickers and table writes can throw and
    // an exception must not leave a Qt slot.
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { SelectFieldValue(m_grid, m_grid->SelectedField()); }); });
    m_paymentsPane = new QWidget(splitter);
    m_paymentsPane->setObjectName(QStringLiteral("twG47"));
    auto *paymentsLayout = new QVBoxLayout(m_paymentsPane);
    paymentsLayout->setContentsMargins(0, 0, 0, 0);
    paymentsLayout->addWidget(new QLabel(QStringLiteral("Платежи по товару:"), m_paymentsPane));
    m_payments = new TZRNGrid(m_paymentsPane);
    m_payments->setObjectName(QStringLiteral("grG47"));
    m_payments->SetDataSource(paymentsSource);
    // The rows are for viewing here; the grid itself accepts no input.
    m_payments->SetGridReadOnly(true);
    m_payments->ClearColumns();
    for (const auto &[field, title] : {std::pair{"G471", "Вид"},
                                       {"G472", "Основа"},
                                       {"G473", "Ставка"},
                                       {"G474", "Сумма"},
                                       {"G475", "СП"}})
        m_payments->AddColumn(QLatin1String(field), QString::fromUtf8(title), 100);
    paymentsLayout->addWidget(m_payments);

    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Список товаров"));
    addItem(
        bar, QStringLiteral("TBItem5"), QStringLiteral("Расчет гр. 47"), [this] { CalcClick(); },
        QStringLiteral("Расчет гр. 47"));
    addItem(
        bar, QStringLiteral("miStavki"), QStringLiteral("Ставки"), [this] { RatesClick(); },
        QStringLiteral("Редактировать ставки по товару"));
    addItem(
        bar, QStringLiteral("TBItem1"), QStringLiteral("Добавить"), [this] { AddClick(); },
        QStringLiteral("Добавить товар"));
    addItem(
        bar, QStringLiteral("TBItem2"), QStringLiteral("Удалить"), [this] { DeleteClick(); },
        QStringLiteral("Удалить товар"));
    addItem(
        bar, QStringLiteral("TBItem3"), QStringLiteral("Загрузить"), [this] { LoadPreviousClick(); },
        QStringLiteral("Загрузить товар из предшествующей ГТД"));
    addItem(menu, QStringLiteral("mAdd"), QStringLiteral("Добавить"), [this] { AddClick(); });
    addItem(menu, QStringLiteral("mDel"), QStringLiteral("Удалить"), [this] { DeleteClick(); });
    addItem(menu, QStringLiteral("mLoad"), QStringLiteral("Загрузить из предш. ГТД"),
            [this] { LoadPreviousClick(); });
    addItem(menu, QStringLiteral("miLoadFromG40"), QStringLiteral("Загрузить из гр. 40"),
            [this] { LoadFromG40Click(); });
    // The click passes the opposite of the current state, and SetShowPayments then updates the
    // flag, the pane and the check mark together.
    addItem(menu, QStringLiteral("mSumG47"), QStringLiteral("Платежи по товару"),
            [this] { SetShowPayments(!m_showPayments); });
    addItem(menu, QStringLiteral("miCopyToAllGoods"), QStringLiteral("Скопировать во все товары"),
            [this] { CopyToAllClick(); });
    // Has to come after the columns are added. The key is the object name set at the top of the
    // constructor, the same one the destructor saves under, so renaming the window would lose the
    // stored layouts.
    LoadGridLayout(objectName(), m_grid, 0);
    // Only a stored 1 shows the pane; a missing entry reads as 0 and hides it. Called after the
    // menu is built, because SetShowPayments looks up "mSumG47" among the added items.
    SetShowPayments(ReadData3Integer(s_d47Section, QStringLiteral("SumModeD47_G47"), 0) == 1);
    OnPrint = {};
    OnOutput = {};
    UpdateItemLabel();
}

// The handler is removed first: the data source is a child object and outlives this destructor's
// body, so a late data change could otherwise call into a window that is half destroyed.
TfmListD47::~TfmListD47()
{
    m_goodsSource->OnDataChange = {};
    SaveGridLayout(objectName(), m_grid);
    WriteData3Integer(s_d47Section, QStringLiteral("SumModeD47_G47"), m_showPayments ? 1 : 0);
}

QString TfmListD47::DocumentName()
{
    return QStringLiteral("Дополнение гр. 47");
}

// Creates one toolbar or menu item and records it in m_items under its name, where Item finds it.
// Names must be unique across bar and menu, as a second insert under the same name replaces the
// first. That is why "Добавить" is TBItem1 on the bar and mAdd in the menu.
TTBItem *TfmListD47::addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                             const std::function<void()> &click, const QString &hint)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    if (!hint.isEmpty())
        item->SetHint(hint);
    // The click is captured by value because the parameter is a reference that ends with this
    // call, while the item runs it much later.
    item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    m_items.insert(name, item);
    return item;
}

// Runs a user action and keeps its exceptions out of the Qt event loop. EAbort ends the action
// without a message; other standard exceptions are shown by their text. Methods such as RatesClick
// can thus report a failure simply by throwing.
void TfmListD47::guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TfmListD47::PostDeferredUpdate()
{
    TfrMDIFrame::PostDeferredUpdate();
    if (!dm)
        return;
    TcdsTable *reg = dm->decl_reg;
    // Fills in "1" only when G05_NTF is blank, so a value already entered is kept. An empty table
    // is skipped, since the default must not create a registration row.
    if (reg->Active() && !reg->IsEmpty() && D47WinText(reg, "G05_NTF").isEmpty()) {
        reg->Edit();
        reg->FieldByName(QStringLiteral("G05_NTF"))->SetAsString(QStringLiteral("1"));
        reg->Post();
    }
    // Opened here when still closed, so the grid has rows to show; a table that is already open
    // keeps its position.
    if (!dm->D47->Active())
        dm->D47->Open();
    UpdateItemLabel();
}

// Shows 0 when there is no dm, no open goods table or no number in G32, because the empty text
// converts to 0.
void TfmListD47::UpdateItemLabel()
{
    m_label->setText(
        QStringLiteral("Номер товара в ДТ: %1").arg(dm ? D47WinText(dm->Doblist, "G32").toInt() : 0));
}

void TfmListD47::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Setting key to 0 and returning marks the key as used and keeps the base class from handling
    // it again. The modifiers must match exactly, so Ctrl+F5 or Shift+F4 go on to the base class.
    if (key == Qt::Key_F5 && shift == Qt::NoModifier) {
        key = 0;
        guarded([] { RunD47Calc(); });
        return;
    }
    if (key == Qt::Key_F4 && shift == Qt::NoModifier) {
        key = 0;
        guarded([this] { SelectFieldValue(m_grid, m_grid->SelectedField()); });
        return;
    }
    TfrMDIFrame::FormKeyDown(key, shift);
}

// Calculates nothing itself: it offers to open window 1 and does nothing on a "no". F5 is the
// other way in and calls RunD47Calc directly from this window.
void TfmListD47::CalcClick()
{
    if (AskYesNo(
            QStringLiteral("Внимание! Расчет производится на основном листе ДТ. Открыть основной лист ДТ")))
        ShowWindowDeferred(this, 1);
}

// Edits the rates of the current addition in the tariff service's window. The steps are: check the
// code, fetch its tariff record, copy the row into a temporary table, let the window edit that
// copy, then bring the changed fields back. Anything thrown before the last step leaves D47 as it
// was.
void TfmListD47::RatesClick()
{
    const QString code = D47WinText(dm->D47, "G33");
    const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
    if (!manager) {
        ShowInfoMsg(QStringLiteral("Ставки по товару: служба товарной номенклатуры недоступна."));
        return;
    }
    const int version = D47ItemVersion();
    // CheckCode returns 0 for a code it accepts. The tariff version comes from the previous
    // document's date, while the date checked against is today's.
    if (manager->CheckCode(version, code, QDateToDateTime(QDate::currentDate()), false) != 0)
        throw EZRNError(QStringLiteral("Код ТН ВЭД %1 не найден!").arg(code));
    ComPtr<IZRNDataRecord> base;
    // Both the result and the pointer are tested, because the record is handed to the rates window
    // below.
    if (manager->GetTnvedRecord(version, code, base.put()) != S_OK || !base)
        throw EZRNError(QStringLiteral("Ошибка при обращении  к таблице TNVED"));
    // the addition has no country rows of its own
    int options = 1 | 2 | 8;
    // The two type conditions each add one bit to the base value 11: the first alone gives 27, the
    // second alone 43, both together 59.
    if (IsDeclTypeCond1())
        options |= 0x10;
    if (IsDeclTypeCond2())
        options |= 0x20;
    // the rates window works on a goods item's rate fields, of which the
    // addition keeps some: it edits a copy of the row, the kept ones come back
    TcdsTable copy;
    copy.AddMissingFieldDefs(dm->D47, {});
    // The goods item's fields are added after those of D47, so the copy has the fields of both
    // tables. Only the D47 ones receive values in the loop below.
    copy.AddMissingFieldDefs(dm->Doblist, {});
    copy.CreateDataSet();
    copy.Append();
    for (int i = 0; i < dm->D47->FieldCount(); ++i)
        if (TField *f = copy.FindField(dm->D47->Fields(i)->FieldName()))
            f->SetAsVariant(dm->D47->Fields(i)->AsVariant());
    copy.Post();
    // Declared after the table it wraps, so this pointer is released before the table is
    // destroyed.
    const ComPtr<IZRNDataRecord> row = MakeCom<TZRNDataRecord>(&copy, false).As<IZRNDataRecord>();
    SafeCallCheck(manager->ShowRatesWindow(row.get(), nullptr, base.get(), nullptr,
                                           D47WinText(dm->D47, "G312C"), QStringLiteral("643"), options),
                  QStringLiteral("ShowRatesWindow"));
    // The window may leave the copy in edit state; posting it settles the values before they are
    // compared.
    PostIfEditing(&copy);
    // Walks the fields of D47, not those of the copy, so whatever the window put into goods-only
    // fields is dropped with the copy. Only fields whose text differs are written, which leaves an
    // unchanged addition untouched.
    for (int i = 0; i < dm->D47->FieldCount(); ++i) {
        TField *target = dm->D47->Fields(i);
        if (const TField *f = copy.FindField(target->FieldName()); f && f->AsString() != target->AsString())
            UpdateFieldString(target, f->AsString());
    }
    PostIfEditing(dm->D47);
}

void TfmListD47::AddClick()
{
    dm->D47->Append();
}

// Deletes the current row without asking. The check keeps Delete from running on an empty table.
void TfmListD47::DeleteClick()
{
    if (!dm->D47->IsEmpty())
        dm->D47->Delete();
}

void TfmListD47::LoadPreviousClick()
{
    // the copied codes go in without the additional-information picker
    dm->SetCopying(true);
    // The guard resets the flag on every way out, including an exception from the goods selection;
    // otherwise later manual entry would still count as copying.
    const auto clear = qScopeGuard([] { dm->SetCopying(false); });
    SelectGoodsToCopy();
}

void TfmListD47::LoadFromG40Click()
{
    LoadD47FromBoxG40();
}

void TfmListD47::CopyToAllClick()
{
    const TField *field = m_grid->SelectedField();
    if (!field)
        return;
    // The upper-case name serves only the comparison. The call below passes the field's own name,
    // and the value copied is the one in the focused cell.
    const QString name = field->FieldName().toUpper();
    if (name != u"G362" && name != u"G363" && name != u"G364")
        return;
    CopyD47ValueToAll(field->FieldName(), field->AsString());
}

// The one place that changes the payments state, so flag, pane and check mark stay in step. The
// item lookup may return null, in which case only the check mark is skipped.
void TfmListD47::SetShowPayments(bool on)
{
    m_showPayments = on;
    m_paymentsPane->setVisible(on);
    if (TTBCustomItem *item = Item(QStringLiteral("mSumG47")))
        item->SetChecked(on);
}

// Chooses a picker by the upper-case field name, and each branch returns, so PickFieldValue is
// reached only by fields without a branch of their own. A cancelled picker leaves the field
// unchanged.
void TfmListD47::SelectFieldValue(QWidget *, TField *field)
{
    if (!field)
        return;
    const QString name = field->FieldName().toUpper();
    QString code, chosen;
    // Starts each picker from the field's current text and fills code and chosen. It writes
    // nothing itself: the branch decides which of the two results goes into the field.
    const auto pick = [&](TDeclWindowServices::TPickerKind kind, const QString &key, const QString &title,
                          const QDate &date) {
        return DeclWindowServices().PickValue({kind, key, title, field->AsString(), date}, code, chosen);
    };
    if (name == u"G33") {
        // the typed code, when today's tariff knows it
        const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
        const QString typed = field->AsString().trimmed();
        // The tests run left to right, so a missing tariff service or a blank code stops before
        // CheckCode. When any of them fails the field keeps its text; when all pass, the trimmed
        // code is written, so " 0101 " would become "0101".
        if (manager && !typed.isEmpty() &&
            manager->CheckCode(VersionForDate(QDateToDateTime(QDate::currentDate())), typed,
                               QDateToDateTime(QDate::currentDate()), false) == 0)
            UpdateFieldString(field, typed);
        return;
    }
    if (name == u"G334") {
        TTnAddInfChoice choice;
        // Uses the tariff version of the addition, not today's, together with the code in G33.
        // Only a result of 1 counts as a choice, and then the row is posted at once.
        if (GoodsSelectTnAddInf(D47ItemVersion(), D47WinText(dm->D47, "G33"), field->AsString(), choice) ==
            1) {
            UpdateFieldString(field, choice.Signs);
            PostIfEditing(dm->D47);
        }
        return;
    }
    if (name == u"G41A") {
        if (pick(TDeclWindowServices::pkCode, QStringLiteral("2016"),
                 QStringLiteral("Выбор единицы измерения"), QDate()))
            UpdateFieldString(field, code);
        return;
    }
    if (name == u"G40_1") {
        // The office list is opened for the date in G542; without one a null date is passed.
        const TField *g542 = dm->Decl->FindField(QStringLiteral("G542"));
        if (pick(TDeclWindowServices::pkOffice, QString(), QStringLiteral("Выбор таможни"),
                 g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate()))
            UpdateFieldString(field, code);
        return;
    }
    if (name == u"G315CN") {
        // Takes the second result, chosen, where the neighbouring unit field G315CN2 takes code.
        if (pick(TDeclWindowServices::pkCode, QStringLiteral("2016"),
                 QStringLiteral("Выбор единицы измерения физического объема"), QDate()))
            UpdateFieldString(field, chosen);
        return;
    }
    if (name == u"G315CN2") {
        if (pick(TDeclWindowServices::pkPowerUnit, QString(), QString(), QDate()))
            UpdateFieldString(field, code);
        return;
    }
    if (name == u"G34") {
        if (pick(TDeclWindowServices::pkCountry, QString(), QStringLiteral("Выбор страны происхождения"),
                 GetDeclCalcDate()))
            UpdateFieldString(field, code);
        return;
    }
    // Built once, on first use. Each entry pairs a field with the picker's key and title, for
    // instance G363 opens with key "3" and the excise title.
    static const QHash<QString, std::pair<const char *, const char *>> s_prefs = {
        {QStringLiteral("G362"), {"2", "Преференции по оплате пошлины"}},
        {QStringLiteral("G363"), {"3", "Преференции по оплате акциза"}},
        {QStringLiteral("G364"), {"4", "Преференции по оплате НДС"}}};
    if (const auto it = s_prefs.constFind(name); it != s_prefs.constEnd()) {
        if (pick(TDeclWindowServices::pkPreference, QLatin1String(it->first), QString::fromUtf8(it->second),
                 QDate()))
            UpdateFieldString(field, code);
        return;
    }
    PickFieldValue(field);
}

void InstallD47Window()
{
    // The factory runs each time a window of this class is requested. The returned interface
    // pointer holds its own reference, so the window lives on after the local one is released.
    RegisterWindowClass(QStringLiteral("TfmListD47"), [](int) {
        ComPtr<TfmListD47> window(new TfmListD47(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
