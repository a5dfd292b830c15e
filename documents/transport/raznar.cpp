// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/raznar.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "documents/transport/cmrwindows.h"
#include "documents/transport/transportfills.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/neighbourservices.h"

#include <QtCore/QDateTime>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Keeps the release orders of dd.Raznar with a list window that picks, makes and deletes them, an
// order window that edits the current one, and a filling routine between the two. Both windows
// work on the same table, so its cursor and edit state are what they share. The list appends a new
// order, applies the defaults, fills it and leaves it pending; the order window posts or cancels
// it on closing. The list also links the table to the current declaration or frees it, and undoes
// the link when it is destroyed.
const QString RaznarReport = QStringLiteral("{B4E2863F-3FE8-42EA-B2AA-08CD68D5A404}");
constexpr int RaznarWindowKind = 54;

// The field holds the placeholder of the field settings: "*", or the date 1 January 1901.
bool RaznarPlaceholder(const TField *field)
{
    // An absent or null field counts as no placeholder, so callers may pass the bare result of
    // FindField and use the field once this returns true.
    if (!field || field->IsNull())
        return false;
    // Day 0 of TDateTime is 30 December 1899, so 1 January 1900 is day 2 and, 365 days later, 1
    // January 1901 is day 367. Rounding down drops the time: 367.5 matches as well.
    if (field->DataType() == ftDate || field->DataType() == ftDateTime)
        return std::floor(field->AsDateTime()) == 367;
    return field->AsString() == u"*";
}

// The delivery address of a customs office ("" when the classifier lacks it).
QString RaznarOfficeDeliveryAddress(const QString &code)
{
    const TRefValue office = RefLookup(
        QStringLiteral("Ktam"), code.size() == 8 ? QStringLiteral("CODE") : QStringLiteral("KODT"), code);
    return office.found() ? office.text("ADR_DOST") : QString();
}

} // namespace

// Neither starts an edit nor posts, so the record must already be in insert or edit state with its
// defaults applied. Apart from ND, only placeholders are replaced: a Dogovor of "*" is
// overwritten, while "15" stays.
void FillReleaseOrder(TDataSet *order, bool byDeclaration)
{
    struct TFrom
    {
        const char *field;
        const char *goods; // the goods item's field, or null
        const char *decl;  // the declaration's field, or null
    };
    // Each row names one source and leaves the other null. The same rows drive the clearing
    // branch, so a field added here is handled with and without a declaration.
    static const TFrom fills[] = {
        {"Dogovor", "G444A", nullptr}, {"DogovorD", "G444B", nullptr}, {"Konosament", "G442", nullptr},
        {"G312", "G312", nullptr},     {"G311", "G311", nullptr},      {"G35", "G35", nullptr},
        {"G316", "G3161", nullptr},    {"Pol", nullptr, "G082"},       {"AdrDost", nullptr, "G083"}};
    if (byDeclaration && dm) {
        // Written without a placeholder test, because SetByDeclaration links orders to the
        // declaration through ND.
        order->FieldByName(QStringLiteral("ND"))->SetAsString(TransportText(dm->Decl, QStringLiteral("ND")));
        TcdsTable *goods = dm->Doblist;
        // Goods values are taken from the first item, which moves the cursor of a table others use
        // too. G32 of the current item is kept so that the guard can return to it on every way
        // out, an exception included.
        const QString current = TransportText(goods, QStringLiteral("G32"));
        const auto back = qScopeGuard([goods, current] {
            if (goods->Active() && !current.isEmpty())
                goods->Locate(QStringLiteral("G32"), current);
        });
        if (goods->Active())
            goods->First();
        for (const TFrom &from : fills) {
            TField *f = order->FindField(QLatin1String(from.field));
            if (!RaznarPlaceholder(f))
                continue;
            TDataSet *source = from.goods ? static_cast<TDataSet *>(goods) : dm->Decl;
            const TField *value = source->Active() && !source->IsEmpty()
                                      ? source->FindField(QLatin1String(from.goods ? from.goods : from.decl))
                                      : nullptr;
            // A closed or empty source ends here too. Clearing keeps "*" or the date in 1901 from
            // staying in the order as if it were data.
            if (!value || value->IsNull())
                f->Clear();
            else if (f->DataType() == ftDate || f->DataType() == ftDateTime)
                f->SetAsDateTime(value->AsDateTime());
            else
                f->SetAsString(value->AsString());
        }
    } else {
        for (const TFrom &from : fills)
            if (TField *f = order->FindField(QLatin1String(from.field)); RaznarPlaceholder(f))
                f->Clear();
    }
    // Done with or without a declaration, but only over a placeholder; a null date or one set
    // otherwise stays.
    if (TField *out = order->FindField(QStringLiteral("Dat_out")); RaznarPlaceholder(out))
        out->SetAsDateTime(QDateTimeToDateTime(QDateTime::currentDateTime()));
}

// --- the list ---------------------------------------------------------------------------------

TfmRaznarList::TfmRaznarList(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    setObjectName(QStringLiteral("fmRaznarList"));
    setWindowTitle(QStringLiteral("Список разнарядок на выдачу груза"));
    TcdsTable *orders = dd ? dd->Raznar : nullptr;
    m_source = new TDataSource(this);
    m_source->SetDataSet(orders);
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_byDecl = new QCheckBox(QStringLiteral("По текущей декларации"), ClientArea());
    m_byDecl->setObjectName(QStringLiteral("cbByDecl"));
    ClientArea()->layout()->addWidget(m_byDecl);
    m_grid = new TZRNGrid(ClientArea());
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns();
    m_grid->AddColumn(QStringLiteral("Num"), QStringLiteral("№"), 80);
    m_grid->AddColumn(QStringLiteral("Dogovor"), QStringLiteral("Договор"), 200);
    m_grid->AddColumn(QStringLiteral("Sudno"), QStringLiteral("Название т/х"), 160);
    m_grid->AddColumn(QStringLiteral("Pol"), QStringLiteral("Получатель"), 260);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->OnGetCellText = [](TDBGridEh *grid, TColumnEh *column, QString &text) {
        TDataSet *rows = grid->DataSet();
        if (!rows)
            return false;
        // Number and date share one column: "15" with 5 March 2024 reads "15 от 05.03.2024".
        // Without a number the cell is left alone, even if there is a date.
        if (column->FieldName() == u"Dogovor") {
            const QString number = TransportText(rows, QStringLiteral("Dogovor"));
            const TField *date = rows->FindField(QStringLiteral("DogovorD"));
            if (number.isEmpty())
                return false;
            text = number;
            if (date && !date->IsNull())
                text += QStringLiteral(" от ") +
                        DateTimeToQDate(date->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy"));
            return true;
        }
        if (column->FieldName() == u"Pol") {
            text = TransportText(rows, QStringLiteral("Pol"));
            // The pair goes first so that a Windows line break becomes one space; replacing the
            // single characters first would give two.
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                .replace(u'\n', u' ')
                .replace(u'\r', u' ');
            return true;
        }
        return false;
    };
    ClientArea()->layout()->addWidget(m_grid);
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { RunTransportCommand([this] { EditOrder(); }); });
    connect(m_byDecl, &QCheckBox::toggled, this,
            [this](bool on) { RunTransportCommand([this, on] { SetByDeclaration(on); }); });
    const struct
    {
        const char *name;
        const char *caption;
        void (TfmRaznarList::*click)();
    } actions[] = {{"tbNew", "Новая разнарядка", &TfmRaznarList::NewOrder},
                   {"tbEdit", "Редактировать разнарядку", &TfmRaznarList::EditOrder},
                   {"tbDelete", "Удалить разнарядку", &TfmRaznarList::DeleteOrder}};
    auto *menu = new TTBSubmenuItem(MainMenuRootItem(), QStringLiteral("Список"));
    menu->setObjectName(QStringLiteral("miList"));
    MainMenuRootItem()->Add(menu);
    for (const auto &a : actions)
        m_items.insert(QLatin1String(a.name), AddListAction(ToolbarItems(), menu, QLatin1String(a.name),
                                                            QString::fromUtf8(a.caption),
                                                            [this, click = a.click] { (this->*click)(); }));
    OnPrint = [this](QObject *) {
        RunTransportCommand([] {
            DeclWindowServices().PrintReport(RaznarReport, TransportText(dm->Decl, QStringLiteral("ND")));
        });
    };
    // The table must be open before SetByDeclaration, which reads its state and moves its cursor.
    if (orders && !orders->Active())
        orders->Open();
    // A box that starts unticked sends no toggled signal, so the first ordering by number needs a
    // direct call.
    SetByDeclaration(false);
}

TfmRaznarList::~TfmRaznarList()
{
    m_grid->OnGetCellText = {};
    // the orders stand by themselves again once the list is gone
    if (TcdsTable *orders = dd ? dd->Raznar : nullptr) {
        orders->SetMasterFields(QString());
        orders->SetMasterSource(nullptr);
    }
}

void TfmRaznarList::SetByDeclaration(bool on)
{
    TcdsTable *orders = dd->Raznar;
    if (IsEditState(orders->State()))
        orders->Cancel();
    // The old link and range go before the index changes, and the new link is set only once the ND
    // index stands.
    orders->SetMasterFields(QString());
    orders->SetMasterSource(nullptr);
    orders->CancelRange();
    if (on) {
        orders->SetIndexFieldNames(QStringLiteral("ND"));
        // Linked on ND, the table holds just the orders of the current declaration and follows
        // when dsDecl moves to another one.
        orders->SetMasterSource(dd->dsDecl);
        orders->SetMasterFields(QStringLiteral("ND"));
    } else {
        orders->SetIndexFieldNames(QStringLiteral("NUM"));
    }
    orders->First();
    m_grid->SyncToDataSet();
}

void TfmRaznarList::NewOrder()
{
    TcdsTable *orders = dd->Raznar;
    if (IsEditState(orders->State()))
        orders->Cancel();
    orders->Append();
    // The defaults come before the filling because FillReleaseOrder looks for the placeholders
    // among them; in the other order they would stay in the record.
    ApplyFieldDefaults(4001, {orders}, false, false);
    FillReleaseOrder(orders, m_byDecl->isChecked());
    // The record is still unposted here. The order window opens on the same table, and its
    // CanClose decides whether the record is posted or dropped.
    ShowWindowDeferred(this, RaznarWindowKind);
}

void TfmRaznarList::EditOrder()
{
    ShowWindowDeferred(this, RaznarWindowKind);
}

void TfmRaznarList::DeleteOrder()
{
    TcdsTable *orders = dd->Raznar;
    if (orders->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Удалить разнарядку! Вы уверены?")))
        return;
    if (IsEditState(orders->State()))
        orders->Cancel();
    orders->Delete();
}

// --- the order ----------------------------------------------------------------------------------

TfmRaznar::TfmRaznar(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->Raznar : nullptr,
                      {"fmRaznar", QStringLiteral("Разнарядка на выдачу груза"), 4001, RaznarReport, false})
{
    AddBox("Num", QStringLiteral("Разнарядка №:"));
    AddBox("Dogovor", QStringLiteral("По договору №:"));
    AddBox("DogovorD", QStringLiteral("от"), bkDate);
    AddBox("OrderNo", QStringLiteral("Ордер №:"));
    AddBox("Sudno", QStringLiteral("Название т/х:"));
    AddBox("Konosament", QStringLiteral("К/с №:"));
    AddBox("Prihod", QStringLiteral("Приход:"));
    AddBox("PrihodD", QStringLiteral("от"), bkDate);
    AddBox("PortOtpr", QStringLiteral("Порт отправления:"));
    AddBox("Sklad", QStringLiteral("Склад:"));
    AddBox("REGION", QStringLiteral("Район:"));
    AddBox("RW_CODE", QStringLiteral("Ж/Д станция, а/транспорт:"));
    AddBox("RWStation", QString());
    SetColumn(1);
    AddBox("G312", QStringLiteral("Наименование груза"), bkMemo);
    AddBox("G311", QStringLiteral("Количество мест"), bkMemo);
    AddBox("G35", QStringLiteral("Вес (кг)"), bkMemo);
    AddBox("G316", QStringLiteral("Маркировка/№№ конт."), bkMemo);
    AddBox("Plomba", QStringLiteral("Пломба"), bkMemo);
    AddBox("Otm", QStringLiteral("Особые отметки:"), bkMemo);
    AddBox("Pol", QStringLiteral("Получатель:"), bkMemo);
    AddBox("Pol_Code", QStringLiteral("Код:"));
    AddBox("AdrDost", QStringLiteral("Адрес доставки:"), bkMemo);
    AddBox("Dat_out", QStringLiteral("Дата выдачи:"), bkDate);
    AddBox("FIO", QStringLiteral("ФИО:"));
    AfterConstruction();
    // the broker's own changes from here on
    auto *changes = new TDataSource(this);
    changes->SetDataSet(Table());
    // A null field means that the record as a whole moved or was reloaded, so only a change to a
    // single field counts. Nothing resets the flag: one change marks the window until it closes.
    changes->OnDataChange = [this](TDataSource *, TField *field) {
        if (field)
            m_changed = true;
    };
}

void TfmRaznar::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmTransportDoc::UpdateContextMenu(popup, control, field);
    // Comes after the base call, so that the base cannot switch the entry on again.
    DisableContextEntry(popup, QStringLiteral("MDICopyItems"));
}

bool TfmRaznar::CanClose()
{
    // Text still being typed reaches the field first, which fires the change hook and sets
    // m_changed for the next test. Without this, an edit made only in the focused box would be
    // dropped as no change.
    if (auto *control = dynamic_cast<TDBControl *>(focusWidget()))
        control->DataLink()->UpdateDataNow();
    TcdsTable *orders = Table();
    if (!orders || !orders->Active() || !IsEditState(orders->State()) || !m_changed) {
        // A new order that was opened and left untouched is cancelled here, so defaults alone do
        // not make a stored record.
        if (orders && orders->Active() && IsEditState(orders->State()))
            orders->Cancel();
        return true;
    }
    // A number made of spaces counts as missing. The window then stays open with the record still
    // pending.
    if (Text(QStringLiteral("Num")).trimmed().isEmpty()) {
        ShowWarningMsg(QStringLiteral("Не введен номер разнарядки! Данные не записаны!"));
        if (QWidget *number = Box(QStringLiteral("Num")))
            number->setFocus();
        return false;
    }
    try {
        orders->Post();
    } catch (const std::exception &e) {
        orders->Cancel();
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    return true;
}

void TfmRaznar::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    if (name == u"POL_CODE" || name == u"POL") {
        QHash<QString, QString> chosen;
        if (!PickParticipant(IsDeclTypeCond1() ? 16 : 32, QStringLiteral("Выбор получателя"), QString(),
                             chosen))
            return;
        // The two settings are tested apart, so one pick may fill the code, the name with its
        // address, both or neither.
        if (IsFieldAutoFill(4001, QStringLiteral("rzG084C")))
            Write(QStringLiteral("Pol_Code"), chosen.value(QStringLiteral("INN")));
        if (IsFieldAutoFill(4001, QStringLiteral("rzG082")))
            Write(QStringLiteral("Pol"),
                  JoinLines({chosen.value(QStringLiteral("ZAYV")), chosen.value(QStringLiteral("ADRESS"))},
                            QStringLiteral(" ")));
        return;
    }
    if (name == u"ADRDOST") {
        QString code, office;
        if (!SelectKtam(QStringLiteral("Выбор места доставки"), QString(), QDate::currentDate(), &code,
                        &office))
            return;
        if (IsFieldAutoFill(4001, QStringLiteral("ctGA2")))
            Write(QStringLiteral("AdrDost"), RaznarOfficeDeliveryAddress(code));
        return;
    }
    TfmTransportDoc::SelectDictValue(control, field);
}

void TfmRaznar::SelectPhrase(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    if (name == u"RW_CODE" || name == u"RWSTATION") {
        QStringList values;
        if (PickPhraseRow(QStringLiteral("CTG085"), QStringLiteral("Ж/Д станции"),
                          {QStringLiteral("F1=Код"), QStringLiteral("F2=Наименование")}, values)) {
            Write(QStringLiteral("RW_CODE"), values.value(0));
            Write(QStringLiteral("RWStation"), values.value(1));
        }
        return;
    }
    if (name == u"G312") {
        QStringList values;
        // The phrase is added below the text already there instead of replacing it: "Pipes" and
        // the phrase "Steel" give two lines.
        if (PickPhraseRow(QStringLiteral("RZG312"), QStringLiteral("Наименование груза"),
                          {QStringLiteral("F1=Наименование")}, values))
            Write(QStringLiteral("G312"),
                  Text(QStringLiteral("G312")) + QStringLiteral("\r\n") + values.value(0));
        return;
    }
    TfmTransportDoc::SelectPhrase(control, field);
}

void TfmRaznar::AppendToPhrases(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    if (name == u"RW_CODE" || name == u"RWSTATION") {
        // The pair below is read from the record, so the focused box must hand over its text first
        // or the old value would be offered.
        if (auto *c = dynamic_cast<TDBControl *>(focusWidget()))
            c->DataLink()->UpdateDataNow();
        // Code before name, to match SelectPhrase, which reads F1 into RW_CODE and F2 into
        // RWStation.
        OfferPhrase(QStringLiteral("CTG085"),
                    {Text(QStringLiteral("RW_CODE")), Text(QStringLiteral("RWStation"))});
        return;
    }
    TfmTransportDoc::AppendToPhrases(control, field);
}
