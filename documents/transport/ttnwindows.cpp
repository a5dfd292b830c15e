// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/ttnwindows.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/windows/windowservices.h"
#include "documents/transport/transportfills.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "platform/com/guid.h"
#include "report/manager/printcalls.h"

namespace {

// Builds the edit windows of two road waybills, over dd->TTN and dd->TTN_272, and carries out
// their delete, load and print commands. Each constructor hands its table and settings to
// TfmTransportDoc, ties boxes to table fields by field name, adds the commands and ends with
// AfterConstruction. Both delete commands go through TtnDelete, which works on the table of the
// window it is given. In the second window, loading, printing and destruction first call
// PostChanges, so that pending input is dealt with before the record is read, changed or left.
const QString TtnWorkOrderReport = QStringLiteral("{4B7F1E03-4919-4305-93C0-CFD7F93A68C9}");
const QString TtnWaybillReport = QStringLiteral("{AD7EF573-5A54-4598-A500-E58C49500BEB}");

// Deletes the current record of the window's table and closes the window. Answering No leaves the
// record, any unposted edit and the window as they are; after Yes the window closes even when
// there was nothing to delete.
void TtnDelete(TfmTransportDoc *window, const QString &question)
{
    if (!AskYesNo(question))
        return;
    TcdsTable *table = window->Table();
    // An open edit is dropped before the delete, so the table is back in browse state. Cancelling
    // a record that was inserted but never posted can leave the table empty, which is why
    // emptiness is tested only afterwards.
    if (IsEditState(table->State()))
        table->Cancel();
    if (!table->IsEmpty())
        table->Delete();
    window->close();
}

} // namespace

// The table comes from the global dd; when dd is null the base class receives a null table instead
// of the constructor dereferencing it. The type number 2100 is the one whose settings also govern
// FillTTNFromDecl.
TfmTTN::TfmTTN(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->TTN : nullptr,
                      {"fmTTN", QStringLiteral("Товарно-транспортная накладная"), 2100,
                       QStringLiteral("{29C2DFA9-5250-4528-9FAF-F72E9AF21DF1}"), false})
{
    AddBox("NUM", QStringLiteral("Номер"));
    AddBox("DAT", QStringLiteral("Дата"), bkDate);
    AddBox("PLISTNO", QStringLiteral("лист №"));
    // Four separate fields share one caption, so only the field name tells these boxes apart in
    // code.
    for (const char *code : {"KOD1", "KOD2", "KOD3", "KOD4"})
        AddBox(code, QStringLiteral("Код"));
    AddBox("PATH", QStringLiteral("Маршрут №"));
    AddBox("GAR1", QStringLiteral("Гар. №"));
    AddBox("GAR2", QStringLiteral("Гар. №"));
    AddBox("ORG", QStringLiteral("Автопредприятие"));
    AddBox("PLATNAME", QStringLiteral("Заказчик (плательщик)"));
    AddBox("CONSIGNOR", QStringLiteral("Грузоотправитель"));
    AddBox("CONSIGNEE", QStringLiteral("Грузополучатель"));
    AddBox("POGRUZ", QStringLiteral("Пункт погрузки"));
    AddBox("RAZGRUZ", QStringLiteral("Пункт разгрузки"));
    AddBox("PEREADDR", QStringLiteral("Переадресовка"));
    AddBox("CAR", QStringLiteral("Автомобиль"));
    AddBox("CarModel", QStringLiteral("Модель"));
    AddBox("DRIVERNAME", QStringLiteral("Водитель"));
    AddBox("DriverDoc", QStringLiteral("Удостоверение личности водителя"));
    AddBox("TRAILER1", QStringLiteral("1. Прицеп"));
    AddBox("TRAILER2", QStringLiteral("2. Прицеп"));
    AddBox("CarrierType", QStringLiteral("Вид перевозки"));
    // Boxes added from here on belong to column 1, so moving an AddBox call across this line moves
    // its box to the other column.
    SetColumn(1);
    AddBox("G312", QStringLiteral("Наименование продукции"), bkMemo);
    AddBox("G41A", QStringLiteral("Единицы измерения"), bkMemo);
    AddBox("G315A", QStringLiteral("Количество"), bkMemo);
    AddBox("PRICE", QStringLiteral("Цена"), bkMemo);
    AddBox("G45", QStringLiteral("Сумма"), bkMemo);
    AddBox("G442", QStringLiteral("С грузом следуют документы"), bkMemo);
    AddBox("G313", QStringLiteral("Вид упаковки"), bkMemo);
    AddBox("G311", QStringLiteral("Кол-во мест"), bkMemo);
    AddBox("G35", QStringLiteral("Вес брутто"), bkMemo);
    AddBox("G3161", QStringLiteral("Номер контейнера"), bkMemo);
    AddBox("G12", QStringLiteral("Всего опущенно на сумму"));
    AddBox("G05", QStringLiteral("Всего наименований"));
    AddSection(QStringLiteral("Отпуск"));
    AddBox("G06", QStringLiteral("Мест"));
    AddBox("G35total", QStringLiteral("Масса"));
    AddBox("SDAL", QStringLiteral("Сдал"));
    AddBox("DRIVER", QStringLiteral("Принял"));
    // The delivery boxes repeat the captions of the release section but are bound to their own
    // _deliv fields: G06 and G06_deliv are both labelled "Мест" and hold separate values.
    AddSection(QStringLiteral("Доставка"));
    AddBox("G06_deliv", QStringLiteral("Мест"));
    AddBox("G35total_deliv", QStringLiteral("Масса"));
    AddBox("SDAL_deliv", QStringLiteral("Сдал"));
    AddBox("DRIVER_deliv", QStringLiteral("Принял"));
    AddBox("PERMIT", QStringLiteral("Отпуск разрешил"));
    AddBox("DOV_NUM", QStringLiteral("По доверенности"));
    AddBox("DOV_DAT", QStringLiteral("от"), bkDate);
    AddBox("DOV_ORG", QStringLiteral("выданной"));
    AddBox("GRUZ_POLUCH", QStringLiteral("Груз получил"), bkMemo);
    AddBox("USLUGI", QStringLiteral("Транспортные услуги"), bkMemo);
    AddBox("AKTS", QStringLiteral("Отметки об актах"), bkMemo);
    AddBox("GS_NUM", QStringLiteral("Номер ГС"));
    AddBox("TD_NUM", QStringLiteral("Номер ТД"));
    AddToolItem(QStringLiteral("tbDelete"), QStringLiteral("Удалить"), [this] { DeleteWaybill(); });
    // Comes last, when all boxes and the delete button already exist; add new controls above it.
    AfterConstruction();
}

void TfmTTN::DeleteWaybill()
{
    TtnDelete(this, QStringLiteral("Вы действительно желаете удалить Товарно-транспортную накладную"));
}

// Works like the TfmTTN constructor, but over dd->TTN_272 and settings type 2101. The report id
// given to the base class is the same constant PrintWaybill uses, so the two cannot drift apart.
TfmTTN2::TfmTTN2(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->TTN_272 : nullptr,
                      {"fmTTN2", QStringLiteral("Товарно-транспортная накладная  ПП №272 от 15.04.11"), 2101,
                       TtnWaybillReport, false})
{
    // Adds a box and names its control after the field, for example "cttnG442" for G442. The name
    // follows the field, so renaming a field here also changes the object name by which the
    // control can be found.
    const auto box = [this](const char *field, const QString &caption, TBoxKind kind = bkEdit) {
        QWidget *control = AddBox(field, caption, kind);
        control->setObjectName(QStringLiteral("cttn") + QLatin1String(field));
    };
    box("DOCNUM", QStringLiteral("Номер"));
    box("DOCDATE", QStringLiteral("Дата"), bkDate);
    AddSection(QStringLiteral("1. Грузоотправитель"));
    // The caption is empty because the section heading just above already labels the box; many
    // boxes below do the same.
    box("G011", QString());
    box("G012", QStringLiteral("Ответственное лицо"));
    AddSection(QStringLiteral("2. Грузополучатель"));
    box("G021", QString());
    box("G022", QStringLiteral("Ответственное лицо"));
    AddSection(QStringLiteral("3. Наименование груза"));
    box("G312", QStringLiteral("Груз"), bkMemo);
    box("G032", QStringLiteral("Места, маркировка, упаковка"), bkMemo);
    box("G033", QStringLiteral("Масса, размеры, объем"));
    box("G034", QStringLiteral("Опасный груз"));
    AddSection(QStringLiteral("4. Сопроводительные документы на груз"));
    box("G442", QStringLiteral("Документы"), bkMemo);
    box("G042", QStringLiteral("Сертификаты, пломбы"), bkMemo);
    AddSection(QStringLiteral("5. Указания грузоотправителя"));
    for (const char *f : {"G051", "G052", "G053", "G054"})
        box(f, QString(), bkMemo);
    AddSection(QStringLiteral("6. Прием груза"));
    box("G061", QStringLiteral("Адрес места погрузки"));
    for (const char *f : {"G062", "G063", "G064"})
        box(f, QString());
    box("G065", QStringLiteral("Масса груза, кол. грузовых мест"));
    AddSection(QStringLiteral("7. Сдача груза"));
    box("G071", QStringLiteral("Адрес места разгрузки"));
    for (const char *f : {"G072", "G073", "G074"})
        box(f, QString());
    box("G075", QStringLiteral("Масса груза, кол. грузовых мест"));
    SetColumn(1);
    AddSection(QStringLiteral("8. Условия перевозки"));
    for (const char *f : {"G081", "G082", "G083", "G084", "G085", "G086"})
        box(f, QString(), bkMemo);
    AddSection(QStringLiteral("9. Информация о принятии заказа (заявки) к исполнению"));
    box("G090", QStringLiteral("Дата"), bkDate);
    box("G091", QStringLiteral("ФИО"), bkMemo);
    AddSection(QStringLiteral("10. Перевозчик"));
    box("G101", QStringLiteral("Наименование и адрес"));
    box("G102", QStringLiteral("Ответственное лицо"));
    box("G103", QStringLiteral("Водитель"));
    box("G104", QStringLiteral("Сведения о путевом листе"));
    AddSection(QStringLiteral("11. Транспортное средство"));
    box("G111", QStringLiteral("Кол., тип, грузоподъемность"));
    box("G112", QStringLiteral("Регистрационные номера"));
    AddSection(QStringLiteral("12. Оговорки и замечания перевозчика"));
    for (const char *f : {"G121", "G122", "G123", "G124"})
        box(f, QString());
    AddSection(QStringLiteral("13. Прочие условия"));
    box("G131", QString(), bkMemo);
    box("G132", QString(), bkMemo);
    AddSection(QStringLiteral("14. Переадресовка"));
    for (const char *f : {"G141", "G142", "G143", "G144"})
        box(f, QString());
    AddSection(QStringLiteral("15. Стоимость услуг перевозчика и порядок расчета провозной платы"));
    box("G151", QStringLiteral("Стоимость услуги в руб."));
    box("G152", QStringLiteral("Порядок расчета платы"));
    box("G153", QStringLiteral("Размер провозной платы в руб."));
    box("G154", QString(), bkMemo);
    AddSection(QStringLiteral("Заказ-наряд: 6. Маршрут и место подачи транспортного средства"));
    for (const char *f : {"GZ061", "GZ062", "GZ063", "GZ064"})
        box(f, QString());
    box("GZ071", QStringLiteral("7. Сроки выполнения перевозки"));
    AddToolItem(QStringLiteral("tbDelete"), QStringLiteral("Удалить"), [this] { DeleteWaybill(); });
    // The handler runs later, on the click, so the lambda captures only the window pointer.
    // AddToolItem returns the new item, which lets the hint be set in the same statement.
    AddToolItem(QStringLiteral("tbLoad"), QStringLiteral("Загрузить из других ДТ"), [this] {
        LoadFromOtherDecls();
    })->SetHint(QStringLiteral("Загрузить информацию из других ДТ"));
    auto *print = new TTBSubmenuItem(ToolbarItems(), QStringLiteral("Печать"));
    print->setObjectName(QStringLiteral("tbPrint"));
    ToolbarItems()->Add(print);
    // Adds one entry to the toolbar's print submenu. The click handler copies the window pointer
    // and the member function pointer, because it runs long after this constructor's locals are
    // gone; capturing click by reference would leave it dangling.
    const auto printItem = [this, print](const char *name, const QString &caption, void (TfmTTN2::*click)()) {
        auto *item = new TTBItem(print, caption);
        item->setObjectName(QLatin1String(name));
        item->OnClick = [this, click](QObject *) { Guarded([this, click] { (this->*click)(); }); };
        print->Add(item);
    };
    printItem("miWaybill", QStringLiteral("Накладная"), &TfmTTN2::PrintWaybill);
    printItem("miWorkOrder", QStringLiteral("Заказ-наряд"), &TfmTTN2::PrintWorkOrder);
    // the work order also stands in the window's menu "Документы" > "Печать"
    auto *documents = new TTBSubmenuItem(MainMenuRootItem(), QStringLiteral("Документы"));
    documents->setObjectName(QStringLiteral("miDocuments"));
    MainMenuRootItem()->Add(documents);
    auto *printMenu = new TTBSubmenuItem(documents, QStringLiteral("Печать"));
    printMenu->setObjectName(QStringLiteral("miPrint"));
    documents->Add(printMenu);
    auto *workOrder = new TTBItem(printMenu, QStringLiteral("Заказ-наряд"));
    // This name differs from the toolbar entry's "miWorkOrder", so a lookup by object name can
    // tell the two apart although both call PrintWorkOrder.
    workOrder->setObjectName(QStringLiteral("miMenuWorkOrder"));
    workOrder->OnClick = [this](QObject *) { Guarded([this] { PrintWorkOrder(); }); };
    printMenu->Add(workOrder);
    // The window's general print command gives the waybill, as miWaybill does; the work order is
    // reached only through its own menu entries.
    OnPrint = [this](QObject *) { Guarded([this] { PrintWaybill(); }); };
    AfterConstruction();
}

// Posts pending input while the window and its base class are still whole. Posting can fail, and
// an exception leaving a destructor would end the program, so a std::exception is shown as a
// message instead.
TfmTTN2::~TfmTTN2()
{
    try {
        PostChanges();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TfmTTN2::DeleteWaybill()
{
    TtnDelete(this, QStringLiteral("Вы действительно желаете удалить Транспортную накладную"));
}

// Adds data of other declarations to the current waybill as one edit. It returns without touching
// the record when no declaration was chosen or the table has no record.
void TfmTTN2::LoadFromOtherDecls()
{
    // Input made so far is posted before the new edit begins, so a failure further down cancels
    // only the loaded additions and not what the user typed earlier.
    PostChanges();
    const QStringList declarations = SelectOtherDecls();
    if (declarations.isEmpty() || Table()->IsEmpty())
        return;
    Table()->Edit();
    // Both compose steps write to the same open edit and are posted together. If
    // ComposeTTN2Documents throws after the weights were added, Cancel discards those too, and the
    // rethrow passes the error on to the caller.
    try {
        ComposeTTN2WeightPlaces(Table(), declarations);
        ComposeTTN2Documents(Table(), declarations);
        Table()->Post();
    } catch (...) {
        Table()->Cancel();
        throw;
    }
}

void TfmTTN2::PrintWaybill()
{
    PostChanges();
    // The optional is dereferenced below without a test, so the constant must remain a string that
    // GUIDFromString can parse.
    const std::optional<GUID> type = GUIDFromString(TtnWaybillReport);
    // Names and values pair up by position: ND gets the current declaration's ND text and NPP gets
    // 1. Any result other than S_OK, not just a missing interface, leads to the message below.
    if (::PrintReport(*type, {QStringLiteral("ND"), QStringLiteral("NPP")},
                      {TransportText(dm->Decl, QStringLiteral("ND")), 1}) != S_OK)
        ShowErrorMsg(QStringLiteral("Интерфейс IZRNReportManager не поддерживается."));
}

// Takes another route than PrintWaybill: the report goes through the window services, which take
// the id as a string and the declaration's ND, with no NPP. Pending input is posted first here as
// well.
void TfmTTN2::PrintWorkOrder()
{
    PostChanges();
    DeclWindowServices().PrintReport(TtnWorkOrderReport, TransportText(dm->Decl, QStringLiteral("ND")));
}
