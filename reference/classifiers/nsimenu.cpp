// SPDX-License-Identifier: GPL-3.0-or-later
// The reference menu of the reference-data module: "Сервис" > "Справочники".
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/classifiers/dm_nsi.h"

namespace {

// Builds the reference menu from a fixed table and turns a click into an opened classifier.
// CreateMenuManager makes one TNsiMenu as a child of the data module; its constructor builds the
// items and hands them to a manager that works with the host's main menu and windows. A click goes
// to Tdm_nsi::ShowNsi, which asks the host for the selection service and calls its Show. The
// object name "NsiMenu" links creation and removal: both find the menu by it, so it must stay the
// same in all three places.
struct TNsiMenuItem
{
    const char *name;
    const char *caption;
    int kind;
    // When true, the menu text also becomes the window caption; otherwise an empty caption is
    // passed.
    bool passCaption;
    int submenu; // 0 the list itself, 1 "Валюты", 2 the customs procedures
};

// Items appear in this order, and a submenu takes its place where its first row stands. Each kind
// here needs a show value of 0 or 1 in the kind table of the selection service, or the click opens
// nothing.
constexpr TNsiMenuItem NsiMenuItems[] = {
    {"miCOATO", "Административно-территориальное деление (СОАТО)", 5039, false, 0},
    {"miKLVal", "Клиринговые валюты", 5003, false, 1},
    {"miVidDecl", "Виды таможенных деклараций", 2007, false, 0},
    {"miVidTrans", "Виды транспорта", 2004, false, 0},
    {"miPackKind", "Виды упаковок", 2013, false, 0},
    {"miEdism", "Единицы измерения", 2016, false, 0},
    {"miRWStations", "Ж/Д станции", 5017, false, 0},
    {"TBItem1", "Категории предприятий", 5002, false, 0},
    {"miCarMarks", "Марки автомобилей", 2025, false, 0},
    {"miMeasures", "Меры обеспечения", 5025, false, 0},
    {"miOKPD2", "Общероссийский классификатор продукции по видам экономической деятельности", 5038, false, 0},
    {"miOKATO", "ОКАТО (Объекты административно-территориального деления)", 5001, false, 0},
    {"miInsurer", "Организации - страховщики", 5020, false, 0},
    {"miCalcFeatures", "Особенности расчетов за декларируемые товары", 5012, false, 0},
    {"miDealFeatures", "Особенности сделки", 5011, false, 0},
    {"miChkPoints", "Пункты", 5018, false, 0},
    {"miSONO", "Система обозначений налоговых органов", 5005, false, 0},
    {"miTamProc", "Таможенные режимы и процедуры", 2002, true, 2},
    {"miTamSpec", "Особенности перемещения", 5037, true, 2},
    {"miTamPlat", "Типы таможенных платежей", 5016, false, 0},
    {"miDeliveryTerms", "Условия поставки", 5021, false, 0},
    {"miPayMethods", "Формы расчетов", 5010, false, 0},
    {"miDealKind", "Характер сделки", 5035, false, 0},
    {"miColors", "Цвета автомобилей", 5015, false, 0},
};

// Owns the menu items and their manager; a child of the module.
class TNsiMenu : public QObject
{
public:
    TNsiMenu(Tdm_nsi *owner, IZRNActionItem *mainMenu, IZRNWindowManager *windows) : QObject(owner)
    {
        setObjectName(QStringLiteral("NsiMenu"));
        m_menu = new TTBCustomItem(this);
        m_menu->setObjectName(QStringLiteral("Menu"));
        auto *service = new TTBSubmenuItem(m_menu, QStringLiteral("Сервис"));
        service->setObjectName(QStringLiteral("mmService"));
        m_menu->Add(service);
        auto *list = new TTBSubmenuItem(service, QStringLiteral("Справочники"));
        list->setObjectName(QStringLiteral("miNsi"));
        service->Add(list);
        // Indexed by the submenu field, so that field must stay within 0 to 2. Slot 0 is the list
        // itself and is never null.
        TTBSubmenuItem *submenus[3] = {list, nullptr, nullptr};
        for (const TNsiMenuItem &entry : NsiMenuItems) {
            // A reference to the slot, so a submenu made below is remembered. "miTamProc" finds
            // slot 2 empty and creates the submenu; "miTamSpec" then finds it there and joins it.
            TTBSubmenuItem *&parent = submenus[entry.submenu];
            if (!parent) {
                parent = new TTBSubmenuItem(
                    list, entry.submenu == 1 ? QStringLiteral("Валюты")
                                             : QStringLiteral("Таможенные режимы/процедуры/особенности"));
                parent->setObjectName(entry.submenu == 1 ? QStringLiteral("miCurrencies")
                                                         : QStringLiteral("miTamReg"));
                list->Add(parent);
            }
            const QString caption = QString::fromUtf8(entry.caption);
            auto *item = new TTBItem(parent, caption);
            item->setObjectName(QLatin1String(entry.name));
            if (entry.kind == 2002)
                item->SetTag(1);
            else if (entry.kind == 5037)
                item->SetTag(3);
            const int kind = entry.kind;
            const QString passed = entry.passCaption ? caption : QString();
            // Captures copies, because kind and passed are gone by the time of a click. The plain
            // owner pointer holds because the menu is a child of owner and is destroyed with it.
            item->OnClick = [owner, kind, passed](QObject *) { owner->ShowNsi(kind, passed); };
            parent->Add(item);
        }
        // Created last, when the item tree is complete.
        m_manager = std::make_unique<TZRNItemManager>(mainMenu, m_menu, windows);
    }
    // The manager goes while the items still exist; QObject deletes m_menu afterwards as a child.
    ~TNsiMenu() override { m_manager.reset(); }

private:
    TTBCustomItem *m_menu = nullptr;
    std::unique_ptr<TZRNItemManager> m_manager;
};

} // namespace

void Tdm_nsi::CreateMenuManager(IUnknown *server)
{
    // A second call changes nothing while a menu exists, so repeated connects do not double the
    // items.
    if (!server || findChild<QObject *>(QStringLiteral("NsiMenu"), Qt::FindDirectChildrenOnly))
        return;
    ComPtr<IZRNWindowManager> windows;
    ComPtr<IZRNMainMenu> mainMenu;
    // Both interfaces are needed; without either one no menu is made, and no error is reported.
    if (server->QueryInterface(IID_IZRNWindowManager, windows.putVoid()) != S_OK || !windows ||
        server->QueryInterface(IID_IZRNMainMenu, mainMenu.putVoid()) != S_OK || !mainMenu)
        return;
    // The pointer is not kept: the parent owns the object, and FreeMenuManager finds it by name.
    new TNsiMenu(this, mainMenu.get(), windows.get());
}

void Tdm_nsi::FreeMenuManager()
{
    // Deleting null does nothing, so this may be called without a menu or twice. Deleting a child
    // also takes it off its parent's list.
    delete findChild<QObject *>(QStringLiteral("NsiMenu"), Qt::FindDirectChildrenOnly);
}

void Tdm_nsi::ShowNsi(int kind, const QString &caption)
{
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    // Without the service the click has no effect. The result of Show is not used.
    if (selector)
        selector->Show(kind, caption);
}
