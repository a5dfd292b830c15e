// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/atdavto.h"
#include "documents/other/otherdocsupport.h"

#include "data/client/cdstable.h"
#include "declaration/editors/frase.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44pref.h"
#include "declaration/windows/windowservices.h"
#include "documents/other/scheta.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/texts/goodstexts.h"
#include "reference/registers/reg_tiintf.h"
#include "services/config/neighbourservices.h"
#include "services/config/namevaluelist.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Builds the window that edits a customs inspection act and its additional sheets. Static row
// tables drive AtdPage, which creates the controls bound to dd->atd_h (the act) and dd->atd_avto
// (its sheets), while the last page is laid out by hand. Ticked equipment travels between the
// check controls and the ADDONS field as a string of one-character codes. Edits stay pending in
// the two datasets until a page switch, a command such as printing or adding a sheet, or the
// destructor posts them. InstallAtdWindow has to run first: it registers the window class and the
// routine that writes the goods descriptions into the act.
void AtdWrite(TDataSet *table, const char *name, const QString &value)
{
    TField *f = table->FieldByName(QLatin1String(name));
    if (!IsEditState(table->State()))
        table->Edit();
    f->SetAsString(value);
}

// AtdPage makes akCheck a TDBCheckBox that carries its own caption; the other kinds go through
// CreateDBFieldControl and get a separate label.
enum TAtdKind { akLine, akMemo, akDate, akCheck };

// One control of a generated page. Field is both the dataset field and, behind the page's prefix,
// the key in the control hash. It is read as Latin-1, the caption as UTF-8.
struct TAtdRow
{
    const char *Field;
    const char *Caption;
    TAtdKind Kind;
};

// The order here is the order on the page. An empty caption still takes a row: a blank label for a
// line, a box without text for a check.
const TAtdRow s_atdMainRows[] = {
    {"ATD_TYPE", "АКТ ТАМОЖЕННОГО ДОСМОТРА", akLine},
    {"NUM", "№", akLine},
    {"TAMORG", "Наименование таможенного органа", akLine},
    {"BEGIN_DATE", "Дата и время начала досмотра", akDate},
    {"BEGIN_TIME", "", akLine},
    {"INSPECTOR1", "Настоящий акт составлен в том, что должностными лицами таможни:", akLine},
    {"INSPECTOR2", "", akLine},
    {"TD_PASSED", "проведен таможенный досмотр", akCheck},
    {"TO_PASSED", "проведен таможенный осмотр", akCheck},
    {"GOOD_TYPE", "одного товара / партии товаров / траспортного средства", akLine},
    {"PRESENT1", "В присутствии", akLine},
    {"PRESENT2", "", akLine},
    {"DECLARANT", "декларанта", akCheck},
    {"PONYATOY", "понятых", akCheck},
    {"PUNKT1", "п. 1", akCheck},
    {"PUNKT2", "п. 2", akCheck},
    {"PUNKT3", "п. 3", akCheck},
    {"PUNKT4", "п. 4", akCheck},
    {"WITNESS", "", akLine},
    {"EXPERT_FULL", "", akLine},
    {"ABSENT", "Тамож. досмотр проведен в отсутствие декларанта по причине:", akCheck},
    {"REASON", "", akLine},
    {"G15", "отправленного из", akLine},
    {"G15A", "", akLine},
    {"SHIPPER", "", akLine},
    {"CONSIGNEE", "в адрес", akLine},
    {"CONSIGNEE_INN", "ИНН", akLine},
    {"CONSIGNEE_OGRN", "ОГРН", akLine},
    {"G3161", "транспортное средство прибыло", akLine},
    {"ARR_TYPE", "на транспортном средстве / в контейнерах / своим ходом", akLine},
    {"SP5", "", akCheck},
    {"SP6", "", akCheck},
    {"G05", "шт", akLine},
    {"BRUTTO_DOC", "Вес брутто по документам, кг.", akLine},
    {"GOODS", "Предъявлен товар из", akCheck},
    {"TRANSP", "Трансп. ср-во: регистрационный номер:", akCheck},
    {"NUM_TRANSP", "", akLine},
    {"OBES", "Средства идентификации", akCheck},
    {"OBES_QTY", "", akLine},
    {"OBES_NUMBER", "", akLine},
    {"OBES_CORRUPTED", "нарушены", akCheck},
    {"G442", "По товаросопроводительным документам", akLine},
    {"G30", "Место проведения там. досмотра", akLine},
    {"G30NAME", "", akLine},
    {"KURI", "Уровень радиационного фона составляет:", akLine},
    {"KURI_NAME", "Измерения производились прибором", akLine},
    {"KURI_NUMBER", "№", akLine},
    {"FNETTO", "Фактический вес товара нетто:", akLine},
    {"FBRUTTO", "брутто", akLine},
    {"SP2_MASTA", "мест", akLine},
    {"SP1", "фактического взвешивания", akCheck},
    {"SP2", "определения среднего  веса одного места взвешиванием", akCheck},
    {"SP2_VES1", "", akLine},
    {"SP2_VES2", "", akLine},
    {"SP2_VES3", "", akLine},
    {"SP3", "расчетным", akCheck},
    {"SP3_TEXT", "", akLine},
    {"SP4", "прочее", akCheck},
    {"SP4_TEXT", "", akLine},
};

// Bound to the act like s_atdMainRows and put into the same hash with an empty prefix, so a field
// name present in both tables would replace the earlier control there.
const TAtdRow s_atdBackRows[] = {
    {"ADDINFO",
     "Обнаружены признаки административных правонарушений, отнесенных к компетенции таможенных органов по "
     "ст.",
     akMemo},
    {"NTP", "", akLine},
    {"ACT_NUM", "Произведено изъятие (взятие проб и образцов) по акту", akLine},
    {"ACT_DATE", "от", akDate},
    {"SP7", "Изъятий не производилось", akCheck},
    {"SP8", "Груз. места упак. в нашем присутствии", akCheck},
    {"NALOG_NUM", "Наложены средства идентификации", akLine},
    {"NALOG_QTY", "в количестве, шт", akLine},
    {"END_DATE", "Дата и время окончания досмотра", akDate},
    {"END_TIME", "", akLine},
    {"EXPERT", "ФИО эксперта", akLine},
    {"PRIM", "К акту прилагаются:", akMemo},
};

// Bound to the sheets, not the act. The page's prefix "Avto" keeps these keys apart from the
// act's: VIN is stored as AVTOVIN.
const TAtdRow s_atdVehicleRows[] = {
    {"MARKA", "Марка", akLine},   {"MODEL", "Модель", akLine},   {"VIN", "VIN", akLine},
    {"YEAR", "Год", akLine},      {"DVIG", "Двигатель", akLine}, {"NUMDVIG", "№ двигателя", akLine},
    {"OBEM", "Объем", akLine},    {"POWER", "Мощность", akLine}, {"ZVET", "Цвет", akLine},
    {"KUZOV", "Кузов", akLine},   {"LENGTH", "Длина", akLine},   {"WIDTH", "Ширина", akLine},
    {"HEIGHT", "Высота", akLine}, {"OS_NUM", "Осей", akLine},    {"TIRE_MES", "Шины", akLine},
    {"SALON", "Салон", akLine},   {"TUNING", "Тюнинг", akMemo},
};

// The page's grid of rows on the source, in a scroll box.
QScrollArea *AtdPage(QTabWidget *pages, const QString &caption, TDataSource *source, const TAtdRow *rows,
                     int count, const QString &prefix, QHash<QString, QWidget *> &controls,
                     QGridLayout **gridOut)
{
    auto *scroll = new QScrollArea(pages);
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *grid = new QGridLayout(page);
    scroll->setWidget(page);
    // Each table entry takes one grid row, with the label in column 0 and the control in column 1.
    for (int i = 0; i < count; ++i) {
        const TAtdRow &row = rows[i];
        QWidget *c = nullptr;
        if (row.Kind == akCheck) {
            auto *box = new TDBCheckBox(page);
            box->SetDataSource(source);
            box->SetDataField(QLatin1String(row.Field));
            box->setText(QString::fromUtf8(row.Caption));
            c = box;
        } else {
            const TDBFieldControlKind kind = row.Kind == akMemo   ? dfcMemo
                                             : row.Kind == akDate ? dfcDate
                                                                  : dfcLine;
            c = CreateDBFieldControl(page, source, QLatin1String(row.Field), kind, 140);
        }
        // The object name keeps the prefix as given while the hash key has it in upper case:
        // prefix "Avto" and field "VIN" give the name ctAvtoVIN and the key AVTOVIN.
        c->setObjectName(QStringLiteral("ct") + prefix + QLatin1String(row.Field));
        controls.insert(prefix.toUpper() + QLatin1String(row.Field), c);
        // Read once, before anything is added: placing the label enlarges the grid, so a second
        // rowCount() would put the control one row lower than its label.
        const int r = grid->rowCount();
        if (row.Kind != akCheck)
            grid->addWidget(new QLabel(QString::fromUtf8(row.Caption), page), r, 0);
        grid->addWidget(c, r, 1);
    }
    // A caller that asks for the grid goes on adding rows and sets the stretch itself. Otherwise
    // an empty stretching row at the end keeps the controls together at the top.
    if (gridOut)
        *gridOut = grid;
    else
        grid->setRowStretch(grid->rowCount(), 1);
    pages->addTab(scroll, caption);
    return scroll;
}

// Read-only view of the same dataset that FillAtdGoodsText walks, so its current record is the one
// the loop stands on.
const TDataSet *AtdGoods()
{
    return dm->Doblist;
}

} // namespace

// The third column has one flag for each act type from 1 to 5: "10010" offers the option for types
// 1 and 4. The third and fifth flags are 0 throughout, as type 3 has its own set in
// AtdType3Addons. The codes are what ADDONS stores, so changing one alters the meaning of saved
// sheets; the order of entries is the order of the list and of the stored letters.
const QList<TAtdAddon> &AtdAddonTable()
{
    static const QList<TAtdAddon> s_table = {
        {"Надкабинный обтекатель (рег. по высоте)", 'A', "10010"},
        {"Надкабинный обтекатель (не рег. по высоте)", 'B', "10000"},
        {"Антиблокировочная система тормозов (ABS)", 'C', "11010"},
        {"Кондиционер, климат контроль", 'D', "11010"},
        {"Противоугонная сигнализация", 'E', "10000"},
        {"Аудиосистема", 'F', "11010"},
        {"Телевизор", 'G', "11000"},
        {"Видиомагнитофон", 'H', "11000"},
        {"Телефон", 'I', "11010"},
        {"Факс", 'J', "11000"},
        {"Холодильник для водителя", 'K', "11010"},
        {"Печь СВЧ", 'L', "11010"},
        {"Навигационная система", 'M', "11010"},
        {"Система авт. рег. давления в шинах", 'N', "10010"},
        {"Перегородка, отделяющая место водителя", 'O', "01000"},
        {"Биотуалет", 'P', "01000"},
        {"Манипулятор для погрузочно-разгрузочных операций", '5', "00010"},
        {"Подъемно-откидная рампа для погрузочно-разгрузочных операций", '6', "00010"},
        {"Лебедка", '7', "00010"},
    };
    return s_table;
}

// The options of act type 3, shown as fixed check boxes. The flags stay empty because
// LoadAtdAddons doesn't look at them for this type. Codes C, D and E also occur in AtdAddonTable,
// so within each table a code must be unique, but not across the two.
const QList<TAtdAddon> &AtdType3Addons()
{
    static const QList<TAtdAddon> s_boxes = {
        {"Гидроусилитель руля", 'Q', ""},
        {"Электроподогрев зеркал заднего вида, шт.", 'R', ""},
        {"Электроподогрев лобового стекла", 'S', ""},
        {"Кондиционер / климат контроль", 'D', ""},
        {"Радиоаппаратура", 'T', ""},
        {"Центральный замок", 'U', ""},
        {"Система поддержания допустимой дистанции", 'V', ""},
        {"Электронная система парковки", 'W', ""},
        {"Огнетушитель в салоне", 'X', ""},
        {"Система отопления во время стоянки", 'Y', ""},
        {"Антиблокировочная система", 'C', ""},
        {"Бортовой компьютер с дисплеем", 'Z', ""},
        {"Сигнализация", 'E', ""},
        {"Пневмоподвеска", '1', ""},
    };
    return s_boxes;
}

// Returns a reference to a function-local static, so the hook exists from the first call on,
// whatever the order of static initialisation, and SetAtdFillGoodsHook can assign through it.
TAtdFillGoods &AtdFillGoodsHook()
{
    static TAtdFillGoods s_hook;
    return s_hook;
}

// The first routine set stays; later calls are ignored. A replacement for FillAtdGoodsText
// therefore has to be set before InstallAtdWindow runs.
void SetAtdFillGoodsHook(const TAtdFillGoods &routine)
{
    if (!AtdFillGoodsHook())
        AtdFillGoodsHook() = routine;
}

// Composes one paragraph for each goods record of the declaration, then replaces or extends the
// given act field and posts the act. An empty name, an unknown field, or a closed or empty act
// ends it without any change.
void FillAtdGoodsText(const QString &fieldName)
{
    TcdsTable *act = dd ? dd->atd_h : nullptr;
    if (fieldName.isEmpty() || !act || !act->Active() || act->IsEmpty())
        return;
    TField *target = act->FindField(fieldName);
    if (!target)
        return;
    TcdsTable *goods = dm->Doblist;
    TG31_01PrintText description(OtherDocText(dm->Decl, "ND"), 0, 0);
    QString text;
    goods->DisableControls();
    // Runs on an exception too, so the controls can't stay disabled. It leaves the goods on the
    // first record, not on the one that was current before.
    const auto enable = qScopeGuard([goods] {
        goods->First();
        goods->EnableControls();
    });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        const TDataSet *item = AtdGoods();
        // Every paragraph already ends with a line break, so this second one leaves a blank line
        // between two goods.
        if (!text.isEmpty())
            text += u'\n';
        const int g32 = item->FieldByName(QStringLiteral("G32"))->AsInteger();
        text += QStringLiteral("Товар %1. %2 - %3, ")
                    .arg(g32)
                    .arg(OtherDocText(item, "G33"), description.GetBoxText(g32));
        // Appends prefix, value and ", " for a filled field and nothing for an empty one, so no
        // prefix is left standing without its value.
        const auto part = [&](const char *field, const QString &prefix) {
            const QString value = OtherDocText(item, field);
            if (!value.isEmpty())
                text += prefix + value + QStringLiteral(", ");
        };
        part("G312OUTSIDE", QStringLiteral(" "));
        part("G35", QStringLiteral("вес брутто "));
        part("G38", QStringLiteral("вес нетто "));
        // A count of "0" is left out here; an empty one is dropped inside part().
        if (OtherDocText(item, "G311") != u"0")
            part("G311", QStringLiteral("мест "));
        part("G313", QString());
        // G34 holds the key for the lookup, and the text gets the KRNAIM value found for it.
        if (const QString country = OtherDocText(item, "G34"); !country.isEmpty())
            text += QStringLiteral("страна происхождения ") +
                    GetCountryField(country, QStringLiteral("KRNAIM"), QString()) + QStringLiteral(", ");
        part("G3161", QStringLiteral("номера контейнеров "));
        // Removes the separator behind the last part: "вес нетто 95, " becomes "вес нетто 95".
        if (text.endsWith(QStringLiteral(", ")))
            text.chop(2);
        text += u'\n';
    }
    // Without goods the act is left untouched and no question is asked.
    if (text.isEmpty())
        return;
    const QString old = target->IsNull() ? QString() : target->AsString();
    if (!IsEditState(act->State()))
        act->Edit();
    // The question comes up only when the field already has text. Yes replaces it; no keeps it and
    // adds the new text on the next line.
    if (old.isEmpty() || AskYesNo(QStringLiteral("Удалить имеющиеся данные")))
        target->SetAsString(text);
    else
        target->SetAsString(old + u'\n' + text);
    // Posts the whole act record, including other edits that were still pending in it.
    act->Post();
}

// ---- the window -------------------------------------------------------------------------------

TfmAtd_avto::TfmAtd_avto(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmAtd_avto"));
    setWindowTitle(DocumentName());
    TcdsTable *act = dd->atd_h;
    TcdsTable *sheets = dd->atd_avto;
    // Both tables must be open before the data sources and controls below are bound to their
    // fields.
    for (TcdsTable *t : {act, sheets})
        if (!t->Active())
            t->Open();
    m_act = new TDataSource(this);
    m_act->SetDataSet(act);
    m_act->OnDataChange = [this](TDataSource *, TField *field) {
        // a new type re-applies the field settings of its document type
        if (field && field->FieldName().compare(u"ATD_TYPE", Qt::CaseInsensitive) == 0)
            PostUpdateControlStates();
    };
    m_sheet = new TDataSource(this);
    m_sheet->SetDataSet(sheets);
    // A null field is taken as a change of the whole record, such as a move to another sheet, and
    // reloads the counter and options. A change of a single field skips this, so typing doesn't
    // rebuild the option list.
    m_sheet->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            sheetChanged();
    };

    QWidget *area = ClientArea();
    auto *outer = area->layout() ? qobject_cast<QVBoxLayout *>(area->layout()) : new QVBoxLayout(area);
    m_pages = new QTabWidget(area);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    if (outer)
        outer->addWidget(m_pages);
    // The keys of m_scrolls are the tab indexes: pageChanged looks up the scroll box by
    // currentIndex(). The pages must be added in the order of these keys, 0 to 3.
    m_scrolls.insert(0, AtdPage(m_pages, QStringLiteral("Основной лист"), m_act, s_atdMainRows,
                                int(std::size(s_atdMainRows)), QString(), m_controls, nullptr));
    m_scrolls.insert(1,
                     AtdPage(m_pages, QStringLiteral("Оборотная сторона основного листа"), m_act,
                             s_atdBackRows, int(std::size(s_atdBackRows)), QString(), m_controls, nullptr));
    // AtdPage hands its grid back so that the counter, the boxes and the list can be added below
    // the generated rows.
    QGridLayout *vehicle = nullptr;
    m_scrolls.insert(2,
                     AtdPage(m_pages, QStringLiteral("Добавочный лист"), m_sheet, s_atdVehicleRows,
                             int(std::size(s_atdVehicleRows)), QStringLiteral("Avto"), m_controls, &vehicle));
    QWidget *vehiclePage = vehicle->parentWidget();
    m_vehicleCounter = new QLabel(vehiclePage);
    m_vehicleCounter->setObjectName(QStringLiteral("lbVehicle"));
    vehicle->addWidget(m_vehicleCounter, vehicle->rowCount(), 0, 1, 2);
    m_type3Box = new QWidget(vehiclePage);
    m_type3Box->setObjectName(QStringLiteral("pnAddons3"));
    auto *boxes = new QGridLayout(m_type3Box);
    for (const TAtdAddon &addon : AtdType3Addons()) {
        auto *box = new QCheckBox(QString::fromUtf8(addon.Name), m_type3Box);
        box->setObjectName(QStringLiteral("cbAddon%1").arg(QLatin1Char(addon.Code)));
        // Fills two columns from the number of boxes already placed: the third box finds a count
        // of 2 and goes to row 1, column 0.
        boxes->addWidget(box, boxes->count() / 2, boxes->count() % 2);
        m_addonBoxes.insert(addon.Code, box);
        connect(box, &QCheckBox::toggled, this, [this] {
            // LoadAtdAddons ticks the boxes too. Without this check, showing a sheet would write
            // half-loaded options back into it.
            if (!m_loadingAddons)
                RunShowingErrors(
                    [this] { StoreAtdAddons(actType(), dd->atd_avto->FindField(QStringLiteral("ADDONS"))); });
        });
    }
    vehicle->addWidget(m_type3Box, vehicle->rowCount(), 0, 1, 2);
    m_addonList = new QListWidget(vehiclePage);
    m_addonList->setObjectName(QStringLiteral("lbAddons"));
    vehicle->addWidget(m_addonList, vehicle->rowCount(), 0, 1, 2);
    // itemChanged also fires while LoadAtdAddons sets the flags and check state of new items,
    // hence the same guard as for the boxes.
    connect(m_addonList, &QListWidget::itemChanged, this, [this] {
        if (!m_loadingAddons)
            RunShowingErrors(
                [this] { StoreAtdAddons(actType(), dd->atd_avto->FindField(QStringLiteral("ADDONS"))); });
    });
    vehicle->setRowStretch(vehicle->rowCount(), 1);
    {
        // The page for sheet number and free text, tab 3. It uses m_sheet, so it follows the same
        // current record as the vehicle page.
        auto *scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        auto *page = new QWidget(scroll);
        auto *grid = new QGridLayout(page);
        scroll->setWidget(page);
        grid->addWidget(new QLabel(QStringLiteral("ДОПОЛНИТЕЛЬНЫЙ ЛИСТ"), page), 0, 0, 1, 2);
        grid->addWidget(new QLabel(QStringLiteral("Лист №"), page), 1, 0);
        QWidget *npp = CreateDBFieldControl(page, m_sheet, QStringLiteral("NPP"), dfcLine);
        npp->setObjectName(QStringLiteral("ctAddNPP"));
        grid->addWidget(npp, 1, 1);
        QWidget *info = CreateDBFieldControl(page, m_sheet, QStringLiteral("ADDINFO"), dfcMemo, 300);
        info->setObjectName(QStringLiteral("ctAddADDINFO"));
        m_controls.insert(QStringLiteral("ADDADDINFO"), info);
        grid->addWidget(info, 2, 0, 1, 2);
        grid->setRowStretch(3, 1);
        m_pages->addTab(scroll, QStringLiteral("Добавочный лист"));
        m_scrolls.insert(3, scroll);
    }
    // Hiding the tab, rather than removing it, keeps index 3 for the additional sheet, on which
    // pageChanged, ShowPage(3) and m_scrolls rely.
    m_pages->setTabVisible(2, false); // the vehicle page is kept, not shown

    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Акт досмотра"));
    OtherDocCommand(m_commands, bar, "tbDelete", QStringLiteral("Удалить акт досмотра"),
                    [this] { DeleteActClick(); });
    OtherDocCommand(m_commands, menu, "miDelete", QStringLiteral("Удалить акт досмотра"),
                    [this] { DeleteActClick(); });
    OtherDocCommand(m_commands, bar, "tbAddSheet", QStringLiteral("Добавить лист"),
                    [this] { AddSheetClick(); });
    // Moves through the sheets. pageChanged looks up tbFirst, tbPrior, tbNext and tbLast in
    // m_commands without a check, so they must be there after this call.
    OtherDocNavigator(m_commands, bar, [] { return dd->atd_avto; });
    OtherDocCommand(m_commands, bar, "tbDeleteSheet", QStringLiteral("Удалить лист"),
                    [this] { DeleteSheetClick(); });
    OtherDocCommand(m_commands, bar, "tbFillGoods", QStringLiteral("Заполнить описания товаров"),
                    [this] { FillGoodsClick(); });
    auto *documents = new TTBSubmenuItem(menu, QStringLiteral("Документы"));
    documents->setObjectName(QStringLiteral("miDocuments"));
    menu->Add(documents);
    auto *print = new TTBSubmenuItem(documents, QStringLiteral("Печать"));
    print->setObjectName(QStringLiteral("miPrint"));
    documents->Add(print);
    OtherDocCommand(m_commands, print, "miPrintAct", QStringLiteral("Акт досмотра"),
                    [this] { PrintClick(); });
    OnPrint = [this](QObject *) { RunShowingErrors([this] { PrintClick(); }); };

    // Connected only after the pages and commands exist, because adding the first tab already
    // emits currentChanged and pageChanged needs the commands.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_shownPage)
            return;
        // Saves the act and the sheet whenever another page is chosen. A failed post is shown to
        // the user, but the switch has already happened and the code below still adapts the
        // commands to the new page.
        RunShowingErrors([this] {
            OtherDocPost(dd->atd_h);
            OtherDocPost(dd->atd_avto);
        });
        m_shownPage = index;
        pageChanged();
    });
    m_lastType = OtherDocText(act, "ATD_TYPE");
    AfterConstruction();
    // Fills the counter and the options for the sheet that is current at opening.
    sheetChanged();
    ShowPage(0);
    // Called directly, since ShowPage(0) emits no signal when page 0 is already current.
    pageChanged();
}

// Posts what is still pending. Errors are caught and shown here, because an exception leaving a
// destructor would end the program.
TfmAtd_avto::~TfmAtd_avto()
{
    try {
        PostChanges();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

// Lets the base class post first, then the sheet, then the act. Without dd there are no tables
// left to post.
void TfmAtd_avto::PostChanges()
{
    TMDIChildForm::PostChanges();
    if (!dd)
        return;
    OtherDocPost(dd->atd_avto);
    OtherDocPost(dd->atd_h);
}

// An empty or non-numeric type gives 0, which LoadAtdAddons treats as a type without options.
int TfmAtd_avto::actType() const
{
    return OtherDocText(dd->atd_h, "ATD_TYPE").toInt();
}

// The settings type is 2050 plus the act type: 3 gives 2053. Text that isn't a number counts as
// type 1 and gives 2051.
int TfmAtd_avto::GetDocumentType()
{
    bool ok = false;
    const int type = OtherDocText(dd ? dd->atd_avto : nullptr, "ATD_TYPE").toInt(&ok);
    return 2050 + (ok ? type : 1);
}

void TfmAtd_avto::ShowPage(int index)
{
    m_pages->setCurrentIndex(index);
}

// Adapts tabs, commands and the scroll target to the current page and to whether any sheet exists.
// It must be called after each change of either, as the add and delete commands do.
void TfmAtd_avto::pageChanged()
{
    const bool sheets = !dd->atd_avto->IsEmpty();
    const int page = m_pages->currentIndex();
    m_pages->setTabVisible(3, sheets);
    // While there is no sheet the command is offered on every page, since tab 3 is hidden then;
    // afterwards only on the sheet page itself.
    m_commands.value(QStringLiteral("tbAddSheet"))->SetVisible(!sheets || page == 3);
    // Page 1 is the one that holds ADDINFO, the field this command fills.
    m_commands.value(QStringLiteral("tbFillGoods"))->SetVisible(page == 1);
    for (const char *name : {"tbDeleteSheet", "tbFirst", "tbPrior", "tbNext", "tbLast"})
        m_commands.value(QLatin1String(name))->SetVisible(page == 3);
    SetScrollTarget(m_scrolls.value(page));
}

// Refreshes the counter and the options from the current sheet. A missing number is shown as 0.
void TfmAtd_avto::sheetChanged()
{
    TcdsTable *sheets = dd->atd_avto;
    m_vehicleCounter->setText(QStringLiteral("Транспортное средство %1 из %2")
                                  .arg(OtherDocText(sheets, "NPP").toInt())
                                  .arg(sheets->RecordCount()));
    LoadAtdAddons(actType(), sheets->FindField(QStringLiteral("ADDONS")));
}

// Shows the stored letters as ticks: in the fixed boxes for type 3, in a list rebuilt from
// AtdAddonTable for the others. A null or missing field means nothing is ticked.
void TfmAtd_avto::LoadAtdAddons(int type, TField *options)
{
    m_loadingAddons = true;
    // Clears the flag on each of the returns below and on an exception; if it stayed set, later
    // ticks by the user would no longer be stored.
    const auto done = qScopeGuard([this] { m_loadingAddons = false; });
    const QString letters = options && !options->IsNull() ? options->AsString() : QString();
    m_type3Box->setVisible(type == 3);
    m_addonList->setVisible(type != 3);
    if (type == 3) {
        for (const TAtdAddon &addon : AtdType3Addons())
            m_addonBoxes.value(addon.Code)->setChecked(letters.contains(QLatin1Char(addon.Code)));
        return;
    }
    m_addonList->clear();
    // Cleared together with the list, because entry i of m_listedCodes is the code of list row i
    // and StoreAtdAddons relies on that.
    m_listedCodes.clear();
    // Must precede the loop: the flag strings have five characters and are indexed by type - 1.
    if (type < 1 || type > 5)
        return;
    for (const TAtdAddon &addon : AtdAddonTable()) {
        // For type 4 the index is 3: "10010" has '1' there and is listed, "11000" has '0' and is
        // skipped.
        if (addon.Types[type - 1] != '1')
            continue;
        auto *item = new QListWidgetItem(QString::fromUtf8(addon.Name), m_addonList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(letters.contains(QLatin1Char(addon.Code)) ? Qt::Checked : Qt::Unchecked);
        m_listedCodes << addon.Code;
    }
}

// Rebuilds the letters from the ticks in table order, not in the order of clicking: ticking F and
// then C gives "CF". Letters for options that aren't offered for this type are lost with the first
// write. The record is left in edit state and is posted later.
void TfmAtd_avto::StoreAtdAddons(int type, TField *options)
{
    if (!options)
        return;
    QString letters;
    if (type == 3) {
        for (const TAtdAddon &addon : AtdType3Addons())
            if (m_addonBoxes.value(addon.Code)->isChecked())
                letters += QLatin1Char(addon.Code);
    } else {
        for (int i = 0; i < m_addonList->count() && i < m_listedCodes.size(); ++i)
            if (m_addonList->item(i)->checkState() == Qt::Checked)
                letters += QLatin1Char(m_listedCodes.at(i));
    }
    // Null and empty count as equal, so a sheet without options isn't put into edit state for
    // nothing.
    if ((options->IsNull() ? QString() : options->AsString()) == letters)
        return;
    TDataSet *sheet = options->DataSet();
    if (sheet->IsEmpty())
        return;
    if (!IsEditState(sheet->State()))
        sheet->Edit();
    options->SetAsString(letters);
}

void TfmAtd_avto::DeleteActClick()
{
    TcdsTable *act = dd->atd_h;
    if (act->IsEmpty() || !AskYesNo(QStringLiteral("Удалить акт таможенного досмотра! Вы уверены")))
        return;
    // Pending edits of the sheet and the act are dropped before the deletion rather than saved.
    if (IsEditState(dd->atd_avto->State()))
        dd->atd_avto->Cancel();
    if (IsEditState(act->State()))
        act->Cancel();
    act->Delete();
    // The window stays open as long as another act remains to show.
    if (act->IsEmpty())
        close();
}

// Appends a sheet numbered one above the last one and opens its page. Nothing happens without an
// act, from which the first sheet takes its ND and type.
void TfmAtd_avto::AddSheetClick()
{
    TcdsTable *act = dd->atd_h;
    TcdsTable *sheets = dd->atd_avto;
    if (act->IsEmpty())
        return;
    // Both tables are posted before the move to the last record and the append, so an edit in
    // progress is saved first.
    OtherDocPost(act);
    OtherDocPost(sheets);
    int last = 0;
    if (!sheets->IsEmpty()) {
        sheets->Last();
        last = OtherDocText(sheets, "NPP").toInt();
        // Later sheets start from a copy of the last one, so NPP has to be overwritten below:
        // after a last sheet numbered 3 the new one gets 4. The first sheet of an act gets 1.
        AppendRecordCopy(sheets, true, nullptr);
    } else {
        sheets->Append();
        AtdWrite(sheets, "ND", OtherDocText(act, "ND"));
        AtdWrite(sheets, "ATD_TYPE", OtherDocText(act, "ATD_TYPE"));
    }
    sheets->FieldByName(QStringLiteral("NPP"))->SetAsInteger(last + 1);
    sheets->Post();
    // Until the first sheet exists pageChanged keeps this tab hidden, so it is shown before
    // ShowPage selects it.
    m_pages->setTabVisible(3, true);
    ShowPage(3);
    // Needed when page 3 was already current, as ShowPage then emits no signal.
    pageChanged();
}

// Deletes the current sheet after a question and closes the gap in the numbers: with 1, 2 and 4
// left, the first two are skipped and 4 becomes 3.
void TfmAtd_avto::DeleteSheetClick()
{
    TcdsTable *sheets = dd->atd_avto;
    if (sheets->IsEmpty() ||
        !AskYesNo(
            QStringLiteral("Вы действительно желаете удалить информацию по текущему транспортному средству")))
        return;
    if (IsEditState(sheets->State()))
        sheets->Cancel();
    sheets->Delete();
    // the remaining sheets numbered again, in their order
    int n = 0;
    sheets->DisableControls();
    {
        // The inner block ends the guard early, so the controls are live again before the page and
        // counter are updated below.
        const auto enable = qScopeGuard([sheets] { sheets->EnableControls(); });
        for (sheets->First(); !sheets->Eof(); sheets->Next()) {
            ++n;
            if (OtherDocText(sheets, "NPP").toInt() == n)
                continue;
            sheets->Edit();
            sheets->FieldByName(QStringLiteral("NPP"))->SetAsInteger(n);
            sheets->Post();
        }
        sheets->First();
    }
    // Leaves the sheet page before pageChanged hides its tab.
    if (sheets->IsEmpty())
        ShowPage(0);
    pageChanged();
    sheetChanged();
}

// Works through the hook, so without a registered routine the command does nothing.
void TfmAtd_avto::FillGoodsClick()
{
    if (AtdFillGoodsHook())
        AtdFillGoodsHook()(QStringLiteral("addinfo"));
}

void TfmAtd_avto::PrintClick()
{
    // The report is given just the declaration's ND, not the contents of the controls, so pending
    // edits have to be in the tables first.
    PostChanges();
    DeclWindowServices().PrintReport(QStringLiteral("{025721E5-EF4E-4BCA-A6D0-95609D05BB6C}"),
                                     OtherDocText(dm->Decl, "ND"));
}

// Chooses the picker by table and upper-case field name; fields without a branch, and a null
// field, go to the base class. A value is written only after the picker reports a choice, so
// cancelling leaves the field as it was.
void TfmAtd_avto::SelectDictValue(QWidget *control, TField *field)
{
    if (!field) {
        TMDIChildForm::SelectDictValue(control, field);
        return;
    }
    TDataSet *table = field->DataSet();
    const QString name = field->FieldName().toUpper();
    QString code, title;
    if (table == dd->atd_h && name == u"G15A") {
        if (::SelectCountry(OtherDocText(table, "G15A"), QStringLiteral("Выбор страны оправления"),
                            QDateToDateTime(GetDeclCalcDate())))
            AtdWrite(table, "G15A", OksmtSelectedAbc2);
    } else if (table == dd->atd_h && name == u"SHIPPER") {
        QList<QStringList> chosen;
        // Besides a chosen phrase, the field setting for ctG022 must allow automatic filling;
        // otherwise the choice isn't written. Only F1, the name column, is taken, not the address.
        if (ChoosePhrases(QStringLiteral("Отправитель/получатель"), QStringLiteral("CTG02"),
                          {QStringLiteral("F1"), QStringLiteral("F2")}, false, chosen,
                          {QStringLiteral("Наименование"), QStringLiteral("Адрес")}) == 1 &&
            !chosen.isEmpty() && IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG022")))
            AtdWrite(table, "SHIPPER", ListValue(chosen.first(), QStringLiteral("F1")));
    } else if (table == dd->atd_h && name == u"CONSIGNEE") {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ComPtr<IZRNDataRecord> record;
        // Needs the register service, an S_OK result and a returned record; if one is missing, the
        // consignee stays unchanged.
        if (reg &&
            reg->SelectOrganisation(QString(), OtherDocText(table, "CONSIGNEE"), 2, record.put(),
                                    QStringLiteral("Выбор грузополучателя")) == S_OK &&
            record)
            AtdWrite(table, "CONSIGNEE", RegisterRecordText(record.get(), "ZAYV"));
    } else if (table == dd->atd_h && name == u"TAMORG") {
        // The title is stored, not the code, which is received but not used.
        if (SelectKtam(QStringLiteral("Выбор таможни на границе"), OtherDocText(table, "TAMORG"),
                       QDate::currentDate(), &code, &title))
            AtdWrite(table, "TAMORG", title);
    } else if (table == dd->atd_h && name == u"G30") {
        QStringList chosen;
        if (SelectSklad(QString(), OtherDocText(table, "G30"), &chosen, true,
                        QDateToDateTime(GetDeclCalcDate()))) {
            const QString name = ListValue(chosen, QStringLiteral("NAME"));
            AtdWrite(table, "G30", SkladSelectedNlic);
            // A warehouse without a name is entered under its owner instead.
            AtdWrite(table, "G30NAME", name.isEmpty() ? ListValue(chosen, QStringLiteral("OWNER")) : name);
        }
    } else if (table == dd->atd_avto && (name == u"MODEL" || name == u"DVIG" || name == u"ZVET")) {
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        // MODEL reads classifier 2025, DVIG 5029 and ZVET 5015. The current text is passed to the
        // selector, and the chosen title, not the code, goes into the field.
        const int classifier = name == u"MODEL" ? 2025 : name == u"DVIG" ? 5029 : 5015;
        if (selector && selector->Select(classifier, field->AsString(), &code, &title, QString()) == S_OK)
            AtdWrite(table, name.toLatin1().constData(), title);
    } else {
        TMDIChildForm::SelectDictValue(control, field);
    }
}

// Registers a factory that ignores its argument and creates the window without owner or context,
// then offers FillAtdGoodsText as the goods routine, which takes effect only if no other was set
// before.
void InstallAtdWindow()
{
    RegisterWindowClass(QStringLiteral("TfmAtd_avto"), [](int) {
        ComPtr<TfmAtd_avto> window(new TfmAtd_avto(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    SetAtdFillGoodsHook(&FillAtdGoodsText);
}
