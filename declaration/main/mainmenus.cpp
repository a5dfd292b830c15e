// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus and tool bar, their commands and their states.
#include "declaration/main/mainform.h"

#include "data/client/cdsquery.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/releasedate.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/about.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/dm_kfimages.h"
#include "framework/menus/tbitem.h"
#include "framework/core/windowkind.h"
#include "framework/windows/zrn_documentintf.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/app/application.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The marks come from Tdm_kfImages constants and not from the table below, because
// MarkExistingDocuments puts them on and takes them off at run time. This one is the default of
// its mark helper; the inventory item N40 alone is given the other.
constexpr int mmExistsImage = Tdm_kfImages::miExists;
constexpr int mmInventoryImage = Tdm_kfImages::miInventoryExists;

// The pictures of the items (of MenuImages, by name). The items of "Прочие по
// ДТ" have none: their picture is the mark of a document that exists.
constexpr struct
{
    // Object name of the item, matched byte for byte with the name given to mmItem. An item
    // renamed in createMenus or createToolbar must be renamed here too, or it silently loses its
    // picture. The order of the rows is free, but a name should appear once: std::sort does not
    // keep the order of equal keys, so it would be open which of two rows wins.
    const char *item;
    // Name of the picture, turned into an index by MenuImageIndex. Several items may share one, as
    // N182, N212 and N313 share "car".
    const char *image;
} mmItemImages[] = {
    // Документы
    {"miDT", "dt_main"},
    {"N58", "new_decl"},
    {"miDTList", "decl_list"},
    {"N3", "dt_main"},
    {"N22", "dt_add"},
    {"N23", "dt_goods"},
    {"N70", "supplement"},
    {"N182", "car"},
    {"N212", "car"},
    {"N313", "car"},
    {"N72", "supplement"},
    {"TBItem22", "supplement"},
    {"TBItem17", "supplement"},
    {"TBItem23", "configure"},
    {"miRegenerateTexts", "refresh"},
    {"N20", "dts_main"},
    {"N33", "dts_main"},
    {"N34", "dts_add"},
    {"N35", "dts_goods"},
    {"N21", "kdt_main"},
    {"N16", "kdt_main"},
    {"N36", "kdt_add"},
    {"N37", "kdt_goods"},
    {"N38", "other_docs"},
    {"N46", "car"},
    {"TBSubmenuItem4", "xml"},
    {"TBSubmenuItem1", "database"},
    {"TBItem30", "insurance"},
    {"miAccounting", "accounting"},
    {"N78", "bills"},
    {"N26", "print"},
    {"N28", "print"},
    {"miPrintAll", "print_all"},
    {"N65", "dt_main"},
    {"N102", "print"},
    {"N66", "dts_main"},
    {"N68", "inventory"},
    {"miPrintAcc", "accounting"},
    {"LoadItem", "load"},
    {"N27", "output"},
    {"N30", "exit"},
    // Настройки
    {"N31", "configure"},
    {"N12", "restore"},
    {"miUserFields", "users"},
    // Сервис
    {"N19", "Calculator"},
    {"N47", "tnved"},
    {"TBItem3", "info"},
    {"miValuta", "rates"},
    {"DicItem", "dictionaries"},
    {"miKL54", "declarants"},
    {"N120", "countries"},
    {"N117", "posts"},
    {"N121", "warehouses"},
    {"TBSubmenuItem2", "rates"},
    {"TBItem36", "rates"},
    {"N118", "terms"},
    {"N125", "yellow_star"},
    {"TBItem35", "other_docs"},
    {"TBItem16", "masks"},
    // Помощь
    {"N32", "help"},
    {"miEducation", "education"},
    {"miInternet", "internet"},
    {"miCallBack", "callback"},
    {"miContacts", "contacts"},
    {"About1", "about"},
    // the tool bar
    {"MainButtonPrint", "print"},
    {"MainButtonOutput", "output"},
    {"btnBlock", "lock"},
    {"ToolButton19", "new_decl"},
    {"ToolButton17", "decl_list"},
    {"FindButton", "find"},
    {"ToolButton1", "dt_main"},
    {"ToolButton2", "dt_add"},
    {"ToolButton3", "dt_goods"},
    {"ToolButton5", "dts_main"},
    {"ToolButton6", "dts_add"},
    {"ToolButton7", "dts_goods"},
    {"ToolButton9", "kdt_main"},
    {"ToolButton10", "kdt_add"},
    {"ToolButton11", "kdt_goods"},
    {"TBItem8", "inventory"},
    {"ToolButtonOutside", "supplement"},
    {"ToolButton13", "other_docs"},
    {"ToolButton20", "car"},
};

// The image index of an item's picture in MenuImages; -1 for an item without one.
int mmImageOf(const char *item)
{
    // A row with its picture already resolved. The name still points at the literal in
    // mmItemImages, which lives as long as the program, so no string is copied.
    struct TKey
    {
        const char *item;
        int index;
    };
    // Built on the first call and kept for the life of the program. The image names are resolved
    // only then, so MenuImageIndex must be able to answer by the time the first item is created,
    // and a picture list changed later would not be noticed.
    static const std::vector<TKey> s_sorted = [] {
        std::vector<TKey> keys;
        keys.reserve(std::size(mmItemImages));
        for (const auto &i : mmItemImages)
            keys.push_back({i.item, Tdm_kfImages::MenuImageIndex(QString::fromLatin1(i.image))});
        // The order is that of strcmp and must stay the same as in the search below. It goes by
        // bytes: "N3" comes before "N33", "N33" before "N4", and capitals before small letters, so
        // "miDTList" precedes "miEducation".
        std::sort(keys.begin(), keys.end(),
                  [](const TKey &a, const TKey &b) { return std::strcmp(a.item, b.item) < 0; });
        return keys;
    }();
    // The search stops at the first key not less than the name, which may be another item's row.
    // For "miDebug1", which has no row, it lands on "miEducation"; the comparison below rejects
    // that and the result is -1.
    const auto it = std::lower_bound(s_sorted.begin(), s_sorted.end(), item,
                                     [](const TKey &k, const char *n) { return std::strcmp(k.item, n) < 0; });
    return it != s_sorted.end() && std::strcmp(it->item, item) == 0 ? it->index : -1;
}

using TClick = std::function<void(QObject *sender)>;

// A command: whatever it raises goes to the application's exception handler.
TClick mmCommand(std::function<void()> action)
{
    // The sender is dropped, so one command can serve several items. Handlers that need the sender
    // build the command inside their own lambda and run it at once, as the invoice, journal and
    // preference handlers do. Only exceptions derived from std::exception are caught here.
    return [action = std::move(action)](QObject *) {
        try {
            action();
        } catch (const std::exception &e) {
            HandleAppException(e);
        }
    };
}

// Creates an item, names it and appends it to `parent`, so the order of the calls is the order on
// screen. The owner and the parent play different parts: the owner is the window, where Item()
// looks the name up, while the parent only decides in which menu the item stands. The item is
// returned so that the caller can attach its OnClick.
template <typename T>
T *mmItem(QObject *owner, TTBCustomItem *parent, const char *name, const QString &caption,
          const char *keys = nullptr)
{
    auto *item = new T(owner, caption);
    item->setObjectName(QString::fromLatin1(name));
    if (keys)
        item->SetShortCut(TextToShortCut(QString::fromLatin1(keys)));
    // the item's own list: a module's menu merged into a sub-menu of ours
    // hands that sub-menu the module's list
    item->SetImages(Tdm_kfImages::Instance()->MenuImages());
    // The object name is also the key of the picture table. An item without a row there gets -1,
    // which shows no picture.
    item->SetImageIndex(mmImageOf(name));
    parent->Add(item);
    return item;
}

// Adds a separator and returns it as the base type, so that a caller can go on with SetVisible or
// SetGroupIndex. A name is needed only where the separator must be found again through Item(), as
// N25 and N29 are.
TTBCustomItem *mmSeparator(QObject *owner, TTBCustomItem *parent, const char *name = nullptr)
{
    auto *item = new TTBSeparatorItem(owner);
    if (name)
        item->setObjectName(QString::fromLatin1(name));
    parent->Add(item);
    return item;
}

// Sets the item and everything below it, at whatever depth, to one state. Children disabled one by
// one before are enabled again with the rest, so a finer state has to be set after this call. Null
// is accepted because Item() returns it for an unknown name.
void mmSetItemTreeEnabled(TTBCustomItem *item, bool value)
{
    if (!item)
        return;
    item->SetEnabled(value);
    for (int i = 0; i < item->Count(); ++i)
        if (!item->Item(i)->IsSeparator())
            mmSetItemTreeEnabled(item->Item(i), value);
}

// The items of a sub-menu shown again under a tool button (a linked
// sub-menu): each clicks its source item; rebuilt whenever the button opens.
void mmMirrorItems(QObject *owner, TTBCustomItem *source, TTBCustomItem *target)
{
    // The loop ends only because an item takes itself out of its parent's list when it is deleted.
    // It empties the target completely, so a linked button must hold nothing but mirrored items:
    // anything added to it by hand is gone at the next opening.
    while (target->Count() > 0)
        delete target->Item(target->Count() - 1);
    for (int i = 0; i < source->Count(); ++i) {
        TTBCustomItem *from = source->Item(i);
        // A separator is copied with its visibility, so that a group hidden in the source leaves
        // no stray line under the button.
        if (from->IsSeparator()) {
            mmSeparator(owner, target)->SetVisible(from->Visible());
            continue;
        }
        TTBCustomItem *to = from->IsSubmenu() ? static_cast<TTBCustomItem *>(new TTBSubmenuItem(owner))
                                              : static_cast<TTBCustomItem *>(new TTBItem(owner));
        // The object name and the short-cut are left out on purpose. The copy belongs to the same
        // window, so with the name Item() could find two candidates, and a short-cut claimed twice
        // would work for neither item.
        to->SetCaption(from->Caption());
        to->SetVisible(from->Visible());
        to->SetEnabled(from->Enabled());
        to->SetImageIndex(from->ImageIndex());
        to->SetTag(from->Tag());
        // The copy may outlive its source, and the guarded pointer then turns the click into
        // nothing. Clicking the source instead of copying its OnClick keeps handlers that tell
        // items apart by sender, such as the invoice one, working with the item they know.
        QPointer<TTBCustomItem> origin(from);
        to->OnClick = [origin](QObject *) {
            if (origin)
                origin->Click();
        };
        target->Add(to);
        // A nested sub-menu is filled in the same pass and gets no popup handler of its own, so
        // its items are refreshed only when the button at the top opens.
        if (from->IsSubmenu())
            mmMirrorItems(owner, from, to);
    }
}

// Fills the button at once and again at every opening. The first fill gives it items before it is
// ever opened; the later ones pick up captions, visibility, enabled states and marks that have
// changed in the source since.
void mmLinkSubmenu(QObject *owner, TTBSubmenuItem *button, TTBCustomItem *source)
{
    QPointer<TTBCustomItem> origin(source);
    button->OnPopup = [owner, button, origin](TTBCustomItem *, bool) {
        if (!origin)
            return;
        try {
            // The source's own popup handler has to run before the copying, since it is what
            // brings the source up to date: for N38 it sets the marks of existing documents. If it
            // fails, the error is reported and the items are mirrored as they stand.
            origin->DoPopup(origin, true);
        } catch (const std::exception &e) {
            HandleAppException(e);
        }
        mmMirrorItems(owner, origin, button);
    };
    mmMirrorItems(owner, source, button);
}

// The ND of the declaration open in the data module, or an empty string when there is no data
// module, the table is closed or it has no ND field. The row selected in the declaration list
// plays no part here.
QString mmCurrentND()
{
    const TField *nd =
        dm && dm->Decl && dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("ND")) : nullptr;
    return nd ? nd->AsString() : QString();
}

// Tells only that the table is open; it may still have no rows. Code that reads a row must test
// IsEmpty as well, as exportOpenDeclaration does.
bool mmDeclOpen()
{
    return dm && dm->Decl && dm->Decl->Active();
}

// A null or closed table counts as having no rows, so callers can pass a table that was never
// opened. The order of the tests matters: IsEmpty is asked only of an open table.
bool mmHasRows(TDataSet *table)
{
    return table && table->Active() && !table->IsEmpty();
}

// A document of the kind in ODoc: the current row when it is one, else a row
// of the declaration's documents found without moving the table.
bool mmOtherDocumentExists(const QString &nd, int type)
{
    // No data module, a closed table and an empty one all give the same answer as a document that
    // is not there.
    TcdsTable *odoc = dm ? dm->ODoc : nullptr;
    if (!odoc || !odoc->Active() || odoc->IsEmpty())
        return false;
    const TField *ndField = odoc->FindField(QStringLiteral("ND"));
    const TField *typeField = odoc->FindField(QStringLiteral("Type"));
    // The cheap test comes first: when the table already stands on a matching row, no search is
    // made.
    if (ndField && typeField && ndField->AsString() == nd && typeField->AsInteger() == type)
        return true;
    // The values must stand in the order of the key fields, ND first and Type second. The result
    // field is ND itself, which is filled in any row that matches, so a null result can only mean
    // that no row was found.
    return !odoc->Lookup(QStringLiteral("ND;Type"), QVariantList{nd, type}, QStringLiteral("ND")).isNull();
}

// Needs a data module: MarkExistingDocuments calls it only after mmDeclOpen has confirmed one. A
// header row alone is not enough, as the inventory counts as existing only when it has lines too.
bool mmInventoryExists()
{
    if (!mmHasRows(dm->opis_h) || !dm->Opis)
        return false;
    // The lines are counted by a query, so neither table is moved. The ND is taken from the
    // current row of opis_h and not from mmCurrentND, so the answer belongs to the header on which
    // that table stands. It is passed as the parameter :ND and never becomes part of the SQL text.
    return dmsql::Scalar(
               dm->Opis,
               dmsql::Text(dm->Opis, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {"ND"}),
               {{QStringLiteral("ND"), dm->opis_h->FieldByName(QStringLiteral("ND"))->AsString()}})
               .toInt() > 0;
}

// Identifiers of the reports. printReport hands them on unchanged, and apart from the ND they are
// all that tells PrintReport what to print, so an item of the print menu is tied to its report by
// this value alone.
constexpr GUID mmReportPackage = MakeGUID("{B5FE22F6-C8E5-40E6-820E-C8E79F997359}");
constexpr GUID mmReportDecl = MakeGUID("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}");
constexpr GUID mmReportPrimary = MakeGUID("{6AA1DA87-ED67-44E7-BA6F-B4789335901E}");
constexpr GUID mmReportDts = MakeGUID("{031C51E5-135B-48B1-8B03-CD2D5A7032FF}");
constexpr GUID mmReportOpis = MakeGUID("{ADD7ADB2-BC82-408B-97F2-7129912FE4A8}");
constexpr GUID mmReportPacking = MakeGUID("{0CDFD2E1-9B64-43E6-9836-B3BC03EAA29C}");
constexpr GUID mmReportInvoice = MakeGUID("{E295D5CB-051B-4002-A118-BEAD11D73FC5}");
constexpr GUID mmReportServices = MakeGUID("{D3677092-50AB-4BC6-87DF-A41CACDF1DD8}");
constexpr GUID mmReportCashOrder = MakeGUID("{B307296A-91EA-4B02-B1A6-EFE893C2FB01}");
constexpr GUID mmReportWorkAct = MakeGUID("{4D846787-1CD8-4217-B950-8AEA3A080D66}");

// "Выгрузить декларации..." where no list is open: the declaration open in the
// window, with what its sheet holds typed.
void exportOpenDeclaration()
{
    if (!dm || !dm->Decl || !dm->Decl->Active() || dm->Decl->IsEmpty()) {
        ShowInfoMsg(QStringLiteral("Нет открытой декларации для выгрузки."));
        return;
    }
    // Values still in an edit buffer are posted first, or the export could miss them. Null, closed
    // and unedited tables are passed over, and Decl goes last. An exception from Post leaves the
    // function before the export and is reported by the mmCommand around the call. The casts give
    // the list one element type.
    for (TDataSet *table : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->decl_reg),
                            static_cast<TDataSet *>(dm->Decl)})
        if (table && table->Active() && IsEditState(table->State()))
            table->Post();
    // The export takes a list of declarations, here a list of one. The callback receives a number
    // that is of no use for a single declaration, so it does nothing.
    ExportListDeclarations({dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()}, [](int) {});
}

} // namespace

// Finds an item of the menus or the tool bar by its object name; null when the window has none,
// which callers with a name that may be missing must test. Stale entries of m_itemsByName are not
// cleaned up: they fail the test on use and are overwritten by the next successful search.
TTBCustomItem *TfmMain::Item(const QString &name) const
{
    // Every item is owned by the window, whichever menu holds it. The window
    // has some four hundred children and a state update asks some fifty names:
    // an item found is kept while it lives, is the window's and keeps its name
    // (a later item of the same name comes after it among the children).
    if (const auto kept = m_itemsByName.constFind(name); kept != m_itemsByName.cend())
        if (TTBCustomItem *item = kept->data(); item && item->parent() == this && item->objectName() == name)
            return item;
    TTBCustomItem *item = findChild<TTBCustomItem *>(name, Qt::FindDirectChildrenOnly);
    // A failed search is not remembered, so an item created later under that name is still found.
    // The price is a full search each time a missing name is asked for.
    if (item)
        m_itemsByName.insert(name, item);
    return item;
}

// The menus ----------------------------------------------------------------------------------------

void TfmMain::createMenus()
{
    TTBCustomItem *root = MainMenuRoot();
    root->SetImages(Tdm_kfImages::Instance()->MenuImages());
    // Makes the click handler that opens a window of the given kind. The kind is bound when the
    // menu is built, so such an item needs neither a tag nor its sender.
    const auto kind = [this](int k) { return mmCommand([this, k] { ShowDocumentWindow(k); }); };
    // the window button of the base stays last
    const int at = root->IndexOf(WindowButton());
    WindowButton()->OnClick = [this](QObject *) { closeCurrentOrProgram(); };

    auto *docs = new TTBSubmenuItem(this, QStringLiteral("Документы"));
    docs->setObjectName(QStringLiteral("miDocuments"));
    // When the window button is not in the menu, the index is -1 and the menu goes to the end.
    // Otherwise it takes the button's place and pushes it right. The three menus further down are
    // each inserted right after the one before: with the button at 0, they end at 0, 1, 2 and 3
    // and the button at 4.
    root->Insert(at < 0 ? root->Count() : at, docs);

    auto *dt = mmItem<TTBSubmenuItem>(this, docs, "miDT", QStringLiteral("ДТ/ТД"));
    mmItem<TTBItem>(this, dt, "N58", QStringLiteral("Новая декларация"))->OnClick = kind(wkNewDecl);
    mmItem<TTBItem>(this, dt, "miDTList", QStringLiteral("Список"), "Ctrl+Shift+M")->OnClick =
        kind(wkDeclList);
    mmItem<TTBItem>(this, dt, "N3", QStringLiteral("Основной лист"), "Ctrl+Shift+T")->OnClick =
        kind(wkDeclMain);
    mmItem<TTBItem>(this, dt, "N22", QStringLiteral("Доб.лист"), "Ctrl+Shift+Y")->OnClick =
        kind(wkDeclAdditional);
    mmItem<TTBItem>(this, dt, "N23", QStringLiteral("Список товаров"), "Ctrl+Shift+A")->OnClick =
        kind(wkGoodsList);
    auto *outside = mmItem<TTBSubmenuItem>(this, dt, "N70", QStringLiteral("Дополнительные сведения по ДТ"));
    // The list is brought to the open declaration before an item of this sub-menu can be chosen. A
    // popup handler has another signature than a click, so the command is built here and run at
    // once with a null sender, just to have its errors reported.
    outside->OnPopup = [](TTBCustomItem *, bool) {
        mmCommand([] {
            if (mmDeclOpen())
                MainServices().EnsureListOnCurrentDecl();
        })(nullptr);
    };
    // Hides the item but leaves it in place: it can still be found by name, UpdateMainMenuState
    // still sets its state, and mirrored copies take over its visibility. It returns the item so
    // that OnClick can follow in the same statement.
    const auto hidden = [](TTBCustomItem *item) {
        item->SetVisible(false);
        return item;
    };
    hidden(mmItem<TTBItem>(this, outside, "N182",
                           QStringLiteral("Транспортные средства при отправлении (графа 18)")))
        ->OnClick = mmCommand([] {
        MainServices().EditOutsideTable(
            31, QStringLiteral("DECL_DKD"),
            {QStringLiteral("VIDTRANS"), QStringLiteral("G212"), QStringLiteral("G29")},
            QStringLiteral("ДТ - графы 18, 21, 29"));
    });
    // Opens the same table with the same columns and title as N182; only the first number differs,
    // 32 instead of 31.
    hidden(
        mmItem<TTBItem>(this, outside, "N212", QStringLiteral("Транспортные средства на границе (графа 21)")))
        ->OnClick = mmCommand([] {
        MainServices().EditOutsideTable(
            32, QStringLiteral("DECL_DKD"),
            {QStringLiteral("VIDTRANS"), QStringLiteral("G212"), QStringLiteral("G29")},
            QStringLiteral("ДТ - графы 18, 21, 29"));
    });
    hidden(mmItem<TTBItem>(this, outside, "N313", QStringLiteral("Автомобили (графа 31)")))->OnClick =
        mmCommand([] {
            // The title is put together at the click, so it shows the ND of the declaration open
            // at that moment and not the one open when the menu was built.
            MainServices().EditOutsideTable(
                0, QStringLiteral("DECL_AVT"), {QStringLiteral("TYP_NGR")},
                QStringLiteral("ДТ - информация по автомобилям (графа 31) [%1]").arg(mmCurrentND()));
        });
    hidden(mmItem<TTBItem>(this, outside, "N314", QStringLiteral("Контейнеры (графа 31)")))->OnClick =
        mmCommand([] { MainServices().EditOutsidePoint(53); });
    hidden(mmItem<TTBItem>(this, outside, "N401", QStringLiteral("Предшествующие документы (графа 40)")))
        ->OnClick = mmCommand([] {
        MainServices().EditOutsideTable(43, QStringLiteral("DECL_G40"), {},
                                        QStringLiteral("Предшествующие документы"));
    });
    hidden(mmItem<TTBItem>(this, outside, "miG44View",
                           QStringLiteral("Доп. информация/предост. док-ты (графа 44)"), "Ctrl+Shift+4"))
        ->OnClick = mmCommand([] { MainServices().EditOutsidePoint(130); });
    mmItem<TTBItem>(this, outside, "N72", QStringLiteral("Дополнения к ДТ"))->OnClick =
        kind(wkDeclSupplement);
    mmItem<TTBItem>(this, outside, "TBItem22", QStringLiteral("Дополнения к ДТС"))->OnClick =
        kind(wkDtsOutside);
    mmItem<TTBItem>(this, outside, "TBItem17", QStringLiteral("Дополнения к КДТ"))->OnClick =
        kind(wkKdtSupplement);
    mmItem<TTBItem>(this, outside, "TBItem23", QStringLiteral("Настройка печати дополнений"))->OnClick =
        mmCommand([this] {
            // The settings form is asked for as an interface of the server. If there is no server
            // or it does not offer the interface, the item does nothing.
            ComPtr<IZRNSystemForm> settings;
            if (Server() && Supports(static_cast<IZRNServer *>(Server()), settings))
                settings->ShowSystemSettings(4, 2);
        });
    mmItem<TTBItem>(this, outside, "miRegenerateTexts", QStringLiteral("Перегенерировать тексты для печати"))
        ->OnClick = mmCommand([this] { regenerateTexts(); });

    auto *dts = mmItem<TTBSubmenuItem>(this, docs, "N20", QStringLiteral("ДТС"));
    mmItem<TTBItem>(this, dts, "N33", QStringLiteral("Основной лист"), "Ctrl+Shift+D")->OnClick =
        kind(wkDtsMain);
    mmItem<TTBItem>(this, dts, "N34", QStringLiteral("Доб.листы"), "Ctrl+Shift+F")->OnClick =
        kind(wkDtsGoods);
    mmItem<TTBItem>(this, dts, "N35", QStringLiteral("Список товаров"))->OnClick = kind(wkDtsGoodsList);
    auto *kdt = mmItem<TTBSubmenuItem>(this, docs, "N21", QStringLiteral("КДТ"));
    mmItem<TTBItem>(this, kdt, "N16", QStringLiteral("Основной лист"), "Ctrl+Shift+K")->OnClick =
        kind(wkKdtMain);
    mmItem<TTBItem>(this, kdt, "N36", QStringLiteral("Доб.листы"), "Ctrl+Shift+L")->OnClick =
        kind(wkKdtAdditional);
    mmItem<TTBItem>(this, kdt, "N37", QStringLiteral("Список товаров"))->OnClick = kind(wkKdtGoodsList);

    auto *other = mmItem<TTBSubmenuItem>(this, docs, "N38", QStringLiteral("Прочие по ДТ"));
    // The marks are worked out anew each time the menu opens, because the open declaration and its
    // documents may have changed since. ToolButton13 is linked to this menu and triggers the same
    // handler.
    other->OnPopup = [this](TTBCustomItem *, bool) {
        mmCommand([this] { MarkExistingDocuments(); })(nullptr);
    };
    // Sets the tag and passes the item on, so that OnClick can follow. The journal and preference
    // handlers read the tag back from their sender, so for those items it is part of the command
    // and not a mere label.
    const auto tagged = [](TTBCustomItem *item, int tag) {
        item->SetTag(tag);
        return item;
    };
    tagged(mmItem<TTBItem>(this, other, "N40", QStringLiteral("Опись документов"), "Ctrl+Shift+O"), 2)
        ->OnClick = kind(wkOpis);
    tagged(mmItem<TTBItem>(this, other, "N45", QStringLiteral("Карточка транспортного средства"),
                           "Ctrl+Shift+S"),
           3)
        ->OnClick = kind(wkCardTs);
    tagged(mmItem<TTBItem>(this, other, "mUFees", QStringLiteral("Утилизационный сбор")), 4)->OnClick =
        kind(wkUFees);
    tagged(mmItem<TTBItem>(this, other, "N63", QStringLiteral("Паспорт сделки")), 5)->OnClick =
        kind(wkPasport);
    auto *invoiceIm = mmItem<TTBItem>(this, other, "miInvoiceIm", QStringLiteral("Инвойс"), "Alt+I");
    auto *invoiceEx =
        mmItem<TTBItem>(this, other, "miInvoiceEx", QStringLiteral("Экспортный инвойс (Проформа-инвойс)"));
    // One handler serves both invoice items and tells them apart by the sender's address. Any
    // sender other than miInvoiceEx, even a null one, opens the plain invoice.
    const auto invoice = [this, invoiceEx](QObject *sender) {
        mmCommand([this, invoiceEx, sender] {
            ShowDocumentWindow(sender == invoiceEx ? wkExportInvoiceOrList : wkInvoice);
        })(sender);
    };
    invoiceIm->OnClick = invoice;
    invoiceEx->OnClick = invoice;
    mmItem<TTBItem>(this, other, "N91", QStringLiteral("Спецификация"))->OnClick = kind(wkSpecif);
    mmItem<TTBItem>(this, other, "Atd_avtoItem", QStringLiteral("Акт досмотра "))->OnClick = kind(wkAtdAvto);
    mmItem<TTBItem>(this, other, "CMR1", QStringLiteral("CMR"))->OnClick = kind(wkCmr);
    tagged(mmItem<TTBItem>(this, other, "N39", QStringLiteral("Справка на алкогольные напитки")), 1)
        ->OnClick = kind(wkAlkSprSheet);
    mmItem<TTBItem>(this, other, "N84", QStringLiteral("Железнодорожная накладная"))->OnClick =
        kind(wkRWNakl);
    auto *smgs = mmItem<TTBSubmenuItem>(this, other, "N111", QStringLiteral("Ж/д накладная малой скорости"));
    mmItem<TTBItem>(this, smgs, "SMGSItem2", QStringLiteral("Основной лист"), "Ctrl+Alt+S")->OnClick =
        kind(wkSmgs);
    mmItem<TTBItem>(this, smgs, "SMGSItem3", QStringLiteral("Оборотная сторона"))->OnClick = kind(wkSmgsAdd);
    mmItem<TTBItem>(this, other, "N80", QStringLiteral("Заявление на упаковку"))->OnClick = kind(wkUpZayv);
    mmItem<TTBItem>(this, other, "N83", QStringLiteral("Разнарядка на выдачу груза"))->OnClick =
        kind(wkRaznarList);
    mmItem<TTBItem>(this, other, "N95", QStringLiteral("Акт загрузки"))->OnClick = kind(wkAktZagr);
    mmItem<TTBItem>(this, other, "N85", QStringLiteral("Товаросопроводительный документ"))->OnClick =
        kind(wkTovSopr);
    mmItem<TTBItem>(this, other, "ZayvItem", QStringLiteral("Заявление на закрытие неполной ДТ"))->OnClick =
        kind(wkZayv);
    mmItem<TTBItem>(this, other, "preGTDItem", QStringLiteral("Заявление на условный выпуск"))->OnClick =
        kind(wkPreGtd);
    mmItem<TTBItem>(this, other, "TBItem24", QStringLiteral("Въездная декларация о транспортном средстве"))
        ->OnClick = kind(wkAutoDecl);
    mmItem<TTBItem>(this, other, "TTNItem", QStringLiteral("Товаро-транспортная накладная. Форма по ОКУД"))
        ->OnClick = kind(wkTtn);
    mmItem<TTBItem>(this, other, "mTTN_272", QStringLiteral("Транспортная накладная. ПП №272 от 15.04.11"))
        ->OnClick = kind(wkTtn2);

    auto *delivery = mmItem<TTBSubmenuItem>(this, docs, "N46", QStringLiteral("Документы по доставке"));
    auto *xmlDelivery =
        mmItem<TTBSubmenuItem>(this, delivery, "TBSubmenuItem4", QStringLiteral("Документы XML"));
    // never an empty menu: until the XML journals are built, their item says so
    mmItem<TTBItem>(this, xmlDelivery, "miXmlDeliveryDocs", QStringLiteral("Журналы доставки в формате XML"))
        ->OnClick = mmCommand([] {
        ShowInfoMsg(QStringLiteral("Документы по доставке в формате XML пока не входят в программу."));
    });
    auto *dbf = mmItem<TTBSubmenuItem>(this, delivery, "TBSubmenuItem1", QStringLiteral("Формат DBF"));
    // The tag is an offset from the first journal kind. TBItem13 is the third row below and has
    // tag 2, so it opens wkDeliveryJournalFirst + 2. A sender that is not a menu item counts as
    // offset 0.
    const auto journal = [this](QObject *sender) {
        const auto *item = qobject_cast<const TTBCustomItem *>(sender);
        mmCommand([this, item] { ShowDocumentWindow(wkDeliveryJournalFirst + (item ? item->Tag() : 0)); })(
            sender);
    };
    // The position of a row becomes its tag and so picks the window kind. The rows must keep the
    // order of the kinds that start at wkDeliveryJournalFirst; a row put in the middle would shift
    // all those after it to another journal.
    const struct
    {
        const char *name;
        const char *caption;
    } journals[] = {
        {"TBItem2", "Поступление товаров по ТД/МТТ (PRIL6.DBF/PMTT6.DBF)"},
        {"TBItem14", "Поступление товаров по МДП (TIR6.DBF)"},
        {"TBItem13", "Регистрация МДП - экспорт (TIR_EK.DBF)"},
        {"TBItem12", "Регистрация МДП - импорт (TIR_IM.DBF)"},
        {"TBItem11", "Регистрация МДП - транзит (TIR_TR.DBF)"},
        {"TBItem4", "Регистрация МДП - прочие виды (TIR_PR.DBF)"},
        {"TBItem18", "Вывоз товаров по ДТ (GTD_OUT.DBF)"},
    };
    // The captions are Cyrillic literals and need fromUtf8, while the names are plain ASCII, which
    // mmItem reads as Latin-1.
    for (int i = 0; i < int(std::size(journals)); ++i)
        tagged(mmItem<TTBItem>(this, dbf, journals[i].name, QString::fromUtf8(journals[i].caption)), i)
            ->OnClick = journal;
    mmItem<TTBItem>(this, dbf, "TBItem30", QStringLiteral("Оформление полисов ОСАГО"))->OnClick =
        kind(wkOsagoList);

    auto *accounting = mmItem<TTBSubmenuItem>(this, docs, "miAccounting", QStringLiteral("Бухгалтерия"));
    mmItem<TTBItem>(this, accounting, "N78", QStringLiteral("Список счетов"), "Alt+A")->OnClick =
        kind(wkScheta);
    hidden(mmItem<TTBItem>(this, accounting, "N116", QStringLiteral("Прайс-лист")))->OnClick =
        kind(wkPriceList);

    mmSeparator(this, docs, "N25");
    auto *print = hidden(mmItem<TTBSubmenuItem>(this, docs, "N26", QStringLiteral("Печать")));
    // The separator takes the group index of the menu it stands before, so that the two belong to
    // one group. N29 and N109 are treated in the same way.
    Item(QStringLiteral("N25"))->SetGroupIndex(print->GroupIndex());
    mmItem<TTBItem>(this, print, "N28", QStringLiteral("Текущий документ"), "Ctrl+P")->OnClick =
        mmCommand([this] { InvokeActiveWindow(IID_IZRNDocumentPrint); });
    mmItem<TTBItem>(this, print, "miPrintAll", QStringLiteral("Пакет документов (ДТ, ДТС, КДТ, опись)"))
        ->OnClick = mmCommand([this] { printReport(mmReportPackage, true, {}); });
    auto *printDecl = mmItem<TTBSubmenuItem>(this, print, "N65", QStringLiteral("ДТ (ТД)"));
    mmItem<TTBItem>(this, printDecl, "N102", QStringLiteral("Печать ДТ/ТД"))->OnClick =
        mmCommand([this] { printReport(mmReportDecl, true, {}); });
    mmItem<TTBItem>(this, printDecl, "miPrintPrimary", QStringLiteral("Основной лист"))->OnClick =
        mmCommand([this] { printReport(mmReportPrimary, true, {}); });
    // The check is called by printReport after the list has been located and before anything is
    // printed. Its exception leaves printReport at once, so no report is started for a valuation
    // that has no rows.
    mmItem<TTBItem>(this, print, "N66", QStringLiteral("ДТС"))->OnClick = mmCommand([this] {
        printReport(mmReportDts, true, [] {
            if (!mmHasRows(dm->dts))
                throw EZRNError(QStringLiteral("ДТС не найдена!"));
        });
    });
    mmItem<TTBItem>(this, print, "N68", QStringLiteral("Опись"))->OnClick = mmCommand([this] {
        printReport(mmReportOpis, true, [] {
            if (!mmHasRows(dm->opis_h))
                throw EZRNError(QStringLiteral("Опись не найдена!"));
        });
    });
    mmItem<TTBItem>(this, print, "N89", QStringLiteral("Заявление на упаковку"))->OnClick =
        mmCommand([this] { printReport(mmReportPacking, false, {}); });
    auto *printAccounting = mmItem<TTBSubmenuItem>(this, print, "miPrintAcc", QStringLiteral("Бухгалтерия"));
    hidden(mmItem<TTBItem>(this, printAccounting, "N105", QStringLiteral("Счет-фактура")))->OnClick =
        mmCommand([this] { printReport(mmReportInvoice, false, {}); });
    mmItem<TTBItem>(this, printAccounting, "N106", QStringLiteral("Счет за услуги"))->OnClick =
        mmCommand([this] { printReport(mmReportServices, false, {}); });
    mmItem<TTBItem>(this, printAccounting, "N107", QStringLiteral("Приходный кассовый ордер"))->OnClick =
        mmCommand([this] { printReport(mmReportCashOrder, false, {}); });
    mmItem<TTBItem>(this, printAccounting, "N108", QStringLiteral("Акт выполненных работ"))->OnClick =
        mmCommand([this] { printReport(mmReportWorkAct, false, {}); });

    auto *load = mmItem<TTBSubmenuItem>(this, docs, "LoadItem", QStringLiteral("Загрузка / выгрузка"));
    auto *unload = mmItem<TTBItem>(this, load, "N27", QStringLiteral("Выгрузить декларации..."), "Ctrl+O");
    unload->OnClick = [this](QObject *sender) {
        // the window's own export (the list's marked declarations), or else the open declaration
        TTBCustomItem *button = Item(QStringLiteral("MainButtonOutput"));
        // The button is looked up at the click because createToolbar makes it after this menu. The
        // window's own export is used only when the button has a handler, a window is current and
        // that window supports the output interface; failing any of these, the open declaration is
        // exported.
        if (button && button->OnClick && CurrentWindow() &&
            Supports(CurrentWindow(), IID_IZRNDocumentOutput)) {
            // Called directly, since the button's handler already wraps its work in mmCommand and
            // reports its own errors.
            button->OnClick(sender);
            return;
        }
        mmCommand([] { exportOpenDeclaration(); })(sender);
    };
    mmSeparator(this, docs, "N29");
    auto *quit = mmItem<TTBItem>(this, docs, "N30", QStringLiteral("Выход"), "Ctrl+Q");
    quit->OnClick = [this](QObject *) { close(); };
    Item(QStringLiteral("N29"))->SetGroupIndex(quit->GroupIndex());

    auto *settings = new TTBSubmenuItem(this, QStringLiteral("Настройки"));
    settings->setObjectName(QStringLiteral("miSettings"));
    root->Insert(root->IndexOf(docs) + 1, settings);
    settings->OnPopup = [this](TTBCustomItem *, bool) {
        if (!m_settingsMode)
            return;
        // The caption names the mode a click would switch to, not the current one: while the
        // FIELDS table is in use it offers the user mode. The test must stay the same as in
        // toggleUserFields, or the caption would promise the wrong switch.
        const bool fields = MainServices().FieldSettingsTableName().compare(QLatin1String("FIELDS"),
                                                                            Qt::CaseInsensitive) == 0;
        Item(QStringLiteral("miUserFields"))
            ->SetCaption(fields ? QStringLiteral("В режим пользователя")
                                : QStringLiteral("В режим настройки"));
    };
    mmItem<TTBItem>(this, settings, "N31", QStringLiteral("Программы"), "Alt+C")->OnClick = kind(wkSettings);
    mmItem<TTBItem>(this, settings, "N12", QStringLiteral("Восстановить настройки полей"))->OnClick =
        mmCommand([this] { restoreFieldSettings(); });
    auto *userFields =
        mmItem<TTBItem>(this, settings, "miUserFields", QStringLiteral("Настройки пользователей"));
    // The flag is read here while the menu is built, so m_settingsMode must have its value before
    // createMenus runs.
    userFields->SetVisible(m_settingsMode);
    userFields->OnClick = mmCommand([this] { toggleUserFields(); });

    auto *service = new TTBSubmenuItem(this, QStringLiteral("Сервис"));
    service->setObjectName(QStringLiteral("N18"));
    root->Insert(root->IndexOf(settings) + 1, service);
    mmItem<TTBItem>(this, service, "N19", QStringLiteral("Пересчет валют"))->OnClick = mmCommand([] {
        // The converter opens on the date in field G542 of the open declaration. With no
        // declaration open, no such field or an empty one, it opens on today's date.
        const TField *date = mmDeclOpen() ? dm->Decl->FindField(QStringLiteral("G542")) : nullptr;
        MainServices().ShowCurrencyConverter(date && !date->IsNull() ? DateTimeToQDate(date->AsDateTime())
                                                                     : QDate::currentDate());
    });
    mmItem<TTBItem>(this, service, "N47", QStringLiteral("ТН ВЭД"), "Alt+T")->OnClick =
        mmCommand([] { MainServices().ShowTnvedWindow(QDate::currentDate()); });
    mmItem<TTBItem>(this, service, "TBItem3", QStringLiteral("Дополнительная информация по ТН ВЭД"))
        ->OnClick = mmCommand([] { MainServices().ShowTnvedAddInfo(QDate::currentDate()); });
    // Shared by miValuta and by TBItem36 in the dictionaries, which is possible because the
    // command ignores its sender. The date is taken at each click, so a program left running
    // overnight opens on the new day.
    const auto rates = mmCommand([] { MainServices().ShowValutaRates(QString(), QDate::currentDate()); });
    mmItem<TTBItem>(this, service, "miValuta", QStringLiteral("Курсы валют"), "Alt+V")->OnClick = rates;
    auto *dictionaries = mmItem<TTBSubmenuItem>(this, service, "DicItem", QStringLiteral("Справочники"));
    mmItem<TTBItem>(this, dictionaries, "miKL54", QStringLiteral("Декларанты"))->OnClick =
        mmCommand([] { MainServices().ShowDeclarantDirectory(); });
    mmItem<TTBItem>(this, dictionaries, "N120", QStringLiteral("Страны"))->OnClick =
        mmCommand([] { MainServices().ShowCountries(QStringLiteral("Справочник стран")); });
    mmItem<TTBItem>(this, dictionaries, "N117", QStringLiteral("Таможенные посты"))->OnClick =
        mmCommand([] { MainServices().ShowKtamList(QStringLiteral("Справочник таможенных постов")); });
    mmItem<TTBItem>(this, dictionaries, "N121", QStringLiteral("Склады"))->OnClick =
        mmCommand([] { MainServices().ShowWarehouses(); });
    auto *currencies = mmItem<TTBSubmenuItem>(this, dictionaries, "TBSubmenuItem2", QStringLiteral("Валюты"));
    mmItem<TTBItem>(this, currencies, "TBItem36", QStringLiteral("Классификатор валют"))->OnClick = rates;
    mmItem<TTBItem>(this, dictionaries, "N118", QStringLiteral("Сроки оплаты / поставки"))->OnClick =
        mmCommand([] { MainServices().ShowTerms(QStringLiteral("Сроки оплаты/поставки")); });
    auto *preferences = mmItem<TTBSubmenuItem>(this, dictionaries, "N125", QStringLiteral("Преференции"));
    // The tag goes on as text and the caption as the second argument, so changing a caption in the
    // menu changes what the window is given too. N127, for instance, passes "2" and "Преференции
    // по пошлине".
    const auto preference = [](QObject *sender) {
        const auto *item = qobject_cast<const TTBCustomItem *>(sender);
        if (item)
            mmCommand([item] {
                MainServices().ShowPreferences(QString::number(item->Tag()), item->Caption());
            })(sender);
    };
    // Captions and names are parallel arrays: the same index must describe the same item, and the
    // loop below counts to a fixed 4. The tags start at 1, one above the index.
    const char *preferenceCaptions[] = {"Преференции по оплате процедур", "Преференции по пошлине",
                                        "Преференции по акцизу", "Преференции по НДС"};
    const char *preferenceNames[] = {"N126", "N127", "N128", "N129"};
    for (int i = 0; i < 4; ++i)
        tagged(
            mmItem<TTBItem>(this, preferences, preferenceNames[i], QString::fromUtf8(preferenceCaptions[i])),
            i + 1)
            ->OnClick = preference;
    mmItem<TTBItem>(this, dictionaries, "TBItem35", QStringLiteral("Типы документов гр. 44"))->OnClick =
        mmCommand([] { MainServices().ShowG44DocKinds(QStringLiteral("Типы документов гр. 44")); });
    mmItem<TTBItem>(this, dictionaries, "TBItem16", QStringLiteral("Справочник масок номеров док. гр.44"))
        ->OnClick = mmCommand([] { MainServices().EditG44NumberMask(); });
    mmSeparator(this, service, "N109")->SetGroupIndex(dictionaries->GroupIndex());

    auto *help = new TTBSubmenuItem(this, QStringLiteral("Помощь"));
    help->setObjectName(QStringLiteral("N4"));
    root->Insert(root->IndexOf(service) + 1, help);
    mmItem<TTBItem>(this, help, "N32", QStringLiteral("Содержание"), "Shift+F1")->OnClick =
        mmCommand([this] { ShowHelp(15, 0, 0); });
    // Makes a handler that opens the address held in a program setting. The setting is read at the
    // click, so a changed address works without rebuilding the menu. Only the pointer to the name
    // is captured, so the argument must be a string literal or live as long as the item.
    const auto page = [](const char *setting) {
        return mmCommand([setting] {
            const QString name = QString::fromUtf8(setting);
            const QString address = ListValue(ProgramSettings(), name);
            // With no address the message names the setting that has to be filled in, and no
            // browser is started.
            if (address.isEmpty())
                ShowInfoMsg(QStringLiteral("Адрес не задан в настройках программы (%1).").arg(name));
            else
                QDesktopServices::openUrl(QUrl(address));
        });
    };
    mmItem<TTBItem>(this, help, "miEducation", QStringLiteral("Обучение ЗРН"))->OnClick =
        page("АдресОбучения");
    mmItem<TTBItem>(this, help, "miInternet", QStringLiteral("ЗРН в Интернет"))->OnClick = page("АдресСайта");
    mmItem<TTBItem>(this, help, "miCallBack", QStringLiteral("Запрос обратного звонка"))->OnClick =
        page("АдресОбратногоЗвонка");
    mmItem<TTBItem>(this, help, "miContacts", QStringLiteral("Контакты «горячих линий» ФТС"))->OnClick =
        mmCommand([] {
            ShowHotlineContacts(ListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост")));
        });
    mmItem<TTBItem>(this, help, "About1", QStringLiteral("О программе"))->OnClick = mmCommand([this] {
        TAboutBox1 about(this);
        about.exec();
    });
}

// The tool bar ---------------------------------------------------------------------------------------

void TfmMain::createToolbar()
{
    TTBCustomItem *root = ToolbarRoot();
    root->SetImages(Tdm_kfImages::Instance()->MenuImages());
    const auto kind = [this](int k) { return mmCommand([this, k] { ShowDocumentWindow(k); }); };

    auto *printButton = mmItem<TTBSubmenuItem>(this, root, "MainButtonPrint", QStringLiteral("Печать"));
    printButton->OnClick = mmCommand([this] { CallActiveWindowService(IID_IZRNDocumentPrint); });
    watchDropDownButton(printButton, Tdm_kfImages::miPrint);
    auto *outputButton = mmItem<TTBSubmenuItem>(this, root, "MainButtonOutput", QStringLiteral("Выгрузка"));
    outputButton->SetHint(QStringLiteral("Выгрузка электронной копии"));
    // N27 of the menu calls this handler directly too, so a change here also changes the menu's
    // export command.
    outputButton->OnClick = [this](QObject *sender) {
        const auto *item = qobject_cast<const TTBCustomItem *>(sender);
        // the button itself, or an item straight on the tool bar, carries no menu item
        QObject *argument = item && item->Parent() != ToolbarRoot() ? sender : nullptr;
        mmCommand([this, argument] { CallActiveWindowService(IID_IZRNDocumentOutput, argument); })(sender);
    };
    watchDropDownButton(outputButton, Tdm_kfImages::miOutput);
    mmItem<TTBItem>(this, root, "btnBlock", QStringLiteral("Блокировка"))->OnClick =
        mmCommand([this] { InvokeActiveWindow(IID_IZRNDocumentLock); });
    mmSeparator(this, root);
    mmItem<TTBItem>(this, root, "ToolButton19", QStringLiteral("Новая декларация"))->OnClick =
        kind(wkNewDecl);
    mmItem<TTBItem>(this, root, "ToolButton17", QStringLiteral("Список деклараций"))->OnClick =
        kind(wkDeclList);
    mmItem<TTBItem>(this, root, "FindButton", QStringLiteral("поиск"))->OnClick =
        mmCommand([this] { CallActiveWindowService(IID_IZRNDocumentFind); });
    mmSeparator(this, root);
    // The menu items carry the short-cuts: Qt takes a key that two actions claim for neither.
    mmItem<TTBItem>(this, root, "ToolButton1", QStringLiteral("Основной лист ДТ/ТД"))->OnClick =
        kind(wkDeclMain);
    mmItem<TTBItem>(this, root, "ToolButton2", QStringLiteral("Добавочный лист ДТ/ТД"))->OnClick =
        kind(wkDeclAdditional);
    mmItem<TTBItem>(this, root, "ToolButton3", QStringLiteral("Список товаров по ДТ/ТД"))->OnClick =
        kind(wkGoodsList);
    mmSeparator(this, root);
    mmItem<TTBItem>(this, root, "ToolButton5", QStringLiteral("Основной лист ДТС"))->OnClick =
        kind(wkDtsMain);
    mmItem<TTBItem>(this, root, "ToolButton6", QStringLiteral("Добавочный лист ДТС"))->OnClick =
        kind(wkDtsGoods);
    mmItem<TTBItem>(this, root, "ToolButton7", QStringLiteral("Список товаров по ДТС"))->OnClick =
        kind(wkDtsGoodsList);
    mmSeparator(this, root);
    mmItem<TTBItem>(this, root, "ToolButton9", QStringLiteral("Основной лист КДТ"))->OnClick =
        kind(wkKdtMain);
    mmItem<TTBItem>(this, root, "ToolButton10", QStringLiteral("Добавочный лист КТС"))->OnClick =
        kind(wkKdtAdditional);
    mmItem<TTBItem>(this, root, "ToolButton11", QStringLiteral("Список товаров по КТС"))->OnClick =
        kind(wkKdtGoodsList);
    mmSeparator(this, root);
    mmItem<TTBItem>(this, root, "TBItem8", QStringLiteral("Опись документов"))->OnClick = kind(wkOpis);
    // The three linked buttons need their sources at this point, because mmLinkSubmenu copies the
    // items straight away. N70, N38 and TBSubmenuItem4 are made by createMenus, which therefore
    // has to run before createToolbar.
    mmLinkSubmenu(this,
                  mmItem<TTBSubmenuItem>(this, root, "ToolButtonOutside", QStringLiteral("Дополнения к ДТ")),
                  Item(QStringLiteral("N70")));
    mmLinkSubmenu(
        this, mmItem<TTBSubmenuItem>(this, root, "ToolButton13", QStringLiteral("Прочие документы по ДТ")),
        Item(QStringLiteral("N38")));
    auto *delivery =
        mmItem<TTBSubmenuItem>(this, root, "ToolButton20", QStringLiteral("Документы по доставке"));
    delivery->SetHint(
        QStringLiteral("Документы по доставке|Создание записей в журналы контроля доставки формата DBF"));
    mmLinkSubmenu(this, delivery, Item(QStringLiteral("TBSubmenuItem4")));
    mmItem<TTBItem>(this, root, "miDebug1", QStringLiteral("Отладка"))->SetVisible(false);
    mmItem<TTBItem>(this, root, "miDebug2", QStringLiteral("Отладка"))->SetVisible(false);
    SetBarsVisibility(2, 2);
}

// Turns the button into a split one with a drop-down arrow while it holds sub-items, and back into
// a plain one when the last goes. The connection ends with either the button or the window, so
// nothing has to be undone by hand.
void TfmMain::watchDropDownButton(TTBSubmenuItem *button, int imageIndex)
{
    connect(button, &TTBCustomItem::ItemChanged, this,
            [button, imageIndex](TTBItemChange change, int, TTBCustomItem *) {
                // The calls below change the button itself, so the handler listens only to
                // sub-items coming and going and leaves other changes alone.
                if (change != TTBItemChange::Inserted && change != TTBItemChange::Deleted)
                    return;
                // the sub-item is gone already when the deletion is reported
                const bool lastGoes = change == TTBItemChange::Deleted && button->Count() == 0;
                // With two sub-items, deleting one leaves a count of 1 and the arrow stays;
                // deleting the second leaves 0 and it goes. An insertion shows it at once. A
                // disabled button gets no arrow whatever it holds.
                button->SetDropdownCombo(button->Enabled() && !lastGoes);
                button->SetDisplayMode(nbdmDefault);
                // The display mode and the picture are set again with every such change, so the
                // button keeps the look given here whatever is put under it.
                button->SetImageIndex(imageIndex);
            });
}

// Appends copies of the source's items to the target without clearing it first. Unlike
// mmMirrorItems it copies the handler itself, so a clone does not need its source any more, but
// later changes to the source do not reach it. Only one level is copied: a sub-menu becomes a
// plain item. The two menus must differ, because the loop reads the source's count again on each
// turn.
void TfmMain::CloneMenuItems(TTBCustomItem *source, TTBCustomItem *target, const QString &suffix)
{
    if (!source || !target)
        return;
    // The clones belong to whatever owns the source menu, not to the target, so they live no
    // longer than that owner does.
    QObject *owner = source->parent();
    for (int i = 0; i < source->Count(); ++i) {
        const TTBCustomItem *from = source->Item(i);
        if (from->IsSeparator()) {
            target->Add(new TTBSeparatorItem(owner));
            continue;
        }
        auto *to = new TTBItem(owner, from->Caption());
        // The suffix keeps the object names apart: N102 cloned with the suffix "A" becomes N102_A.
        // Without a suffix the clone stays unnamed, so a search by name still finds the original.
        if (!suffix.isEmpty())
            to->setObjectName(QStringLiteral("%1_%2").arg(from->objectName(), suffix));
        to->OnClick = from->OnClick;
        to->SetShortCut(from->ShortCut());
        to->SetImageIndex(from->ImageIndex());
        to->SetTag(from->Tag());
        target->Add(to);
    }
}

// States ---------------------------------------------------------------------------------------------

void TfmMain::UpdateMainMenuState()
{
    // The states follow the current row of the declaration list, not the declaration open in the
    // data module.
    TMainServices &list = MainServices();
    const bool empty = list.ListIsEmpty();
    const int type = empty ? 0 : list.ListCurrentDeclType();
    // For an empty list both flags are true without the type being looked at. That does no harm,
    // since each group below is tied to `!empty` as well.
    const bool noCond7 = empty || !TypeHasCond(type, 7);
    const bool not253 = empty || type != -253;
    // The ND is remembered only while the list window is the current one and has rows. When
    // another window is in front, m_lastDecl keeps the value from the last time the list was used.
    if (!empty && CurrentWindow()) {
        ComPtr<IZRNWindowKind> kind;
        if (Supports(CurrentWindow(), kind) && kind->GetWindowKind() == wkDeclList)
            m_lastDecl = list.ListCurrentND();
    }
    // A name without an item is skipped, so an item can be taken out of the menus without touching
    // these lists.
    const auto enable = [this](std::initializer_list<const char *> names, bool value) {
        for (const char *name : names)
            if (TTBCustomItem *item = Item(QString::fromLatin1(name)))
                item->SetEnabled(value);
    };
    // The groups go from the strictest to the loosest. For a type with condition 7 only this first
    // group is disabled. For type -253 the additional sheet and the goods list go as well, while
    // the main sheet N3 and the supplements N72 stay available.
    enable({"N182", "N212", "N313", "N314", "N401", "N20", "N21", "TBItem22", "ToolButton5", "ToolButton6",
            "ToolButton7", "ToolButton9", "ToolButton10", "ToolButton11"},
           !empty && noCond7 && not253);
    enable({"ToolButton2", "N22", "N23"}, !empty && not253);
    enable({"N72", "miRegenerateTexts", "ToolButton1", "N3", "ToolButton3", "N66", "N68", "N89"}, !empty);
    // These two are whole sub-menus, so their children have to follow, down to the SMGS sheets
    // inside N111. An item of N38 that needs a state of its own would have to be set after this
    // call.
    mmSetItemTreeEnabled(Item(QStringLiteral("N65")), !empty);
    mmSetItemTreeEnabled(Item(QStringLiteral("N38")), !empty);
}

void TfmMain::MarkExistingDocuments()
{
    if (!mmDeclOpen())
        return;
    TMainServices &services = MainServices();
    // The list has to stand on the open declaration before the checks at the end, because
    // ListDeclHasDocument asks about the list's declaration.
    services.EnsureListOnCurrentDecl();
    const QString nd = mmCurrentND();
    // An item whose document is missing gets -1, which removes the mark left by the declaration
    // shown before.
    const auto mark = [this](const char *name, bool exists, int image = mmExistsImage) {
        if (TTBCustomItem *item = Item(QString::fromLatin1(name)))
            item->SetImageIndex(exists ? image : -1);
    };
    mark("N39", services.DocumentTableHasRows(QStringLiteral("AlkSpr")));
    mark("N40", mmInventoryExists(), mmInventoryImage);
    // One table stands behind both the vehicle card and the recycling fee item, so it is asked
    // once and the two marks always agree.
    const bool card = services.DocumentTableHasRows(QStringLiteral("CardTs"));
    mark("N45", card);
    mark("mUFees", card);
    mark("N63", services.DocumentTableHasRows(QStringLiteral("Pasport")));
    const struct
    {
        const char *item;
        const char *table;
    } tables[] = {{"CMR1", "CMR"},      {"N80", "UpMain"},        {"N84", "RWNakl"},
                  {"ZayvItem", "Zayv"}, {"TBItem24", "autodecl"}, {"Atd_avtoItem", "atd_h"}};
    for (const auto &t : tables)
        mark(t.item, services.DocumentTableHasRows(QString::fromLatin1(t.table)));
    // The numbers are values of the Type field in ODoc, not positions: N95 stands fourth and has
    // type 3. These documents share one table, so a check by table name could not tell them apart.
    const struct
    {
        const char *item;
        int type;
    } documents[] = {{"N91", 1}, {"miInvoiceIm", 2}, {"miInvoiceEx", 5}, {"N95", 3}, {"preGTDItem", 4}};
    for (const auto &d : documents)
        mark(d.item, mmOtherDocumentExists(nd, d.type));
    // These are looked up through the list's declaration and not through DocumentTableHasRows, so
    // the result depends on the list having been positioned above.
    const struct
    {
        const char *item;
        const char *table;
    } listed[] = {{"TTNItem", "TTN"}, {"N85", "TOVSOPR"}, {"mTTN_272", "TTN_272"}};
    for (const auto &t : listed)
        mark(t.item, services.ListDeclHasDocument(QString::fromLatin1(t.table)));
}

// Commands -------------------------------------------------------------------------------------------

void TfmMain::printReport(const GUID &reportType, bool needsList, const std::function<void()> &check)
{
    TMainServices &services = MainServices();
    // A report that needs the list is dropped without a message when the list is empty. Reports
    // called with false go straight to printing, and a check passed along with false would never
    // run.
    if (needsList) {
        if (services.ListIsEmpty())
            return;
        // The list is located before the check, so that the check is made with the list already in
        // place.
        services.ListLocateDecl(nullptr);
        if (check)
            check();
    }
    // Names and values are parallel lists. The ND comes from the open declaration and not from the
    // list row, and it is an empty string when no declaration is open.
    services.PrintReport(reportType, {QStringLiteral("ND")}, {mmCurrentND()});
}

void TfmMain::regenerateTexts()
{
    if (!dm)
        return;
    TMainServices &services = MainServices();
    // Pushed here and popped by the guard below, so that the user is back on the same goods item
    // after the texts have been rebuilt.
    dm->PushGoodsPosition();
    // A blocked declaration is opened for writing just for the rebuild. The earlier state is kept
    // in `locked`, so the lock is put back only where there was one.
    const bool locked = dm->IsDeclBlocked(QString());
    if (locked)
        dm->ClearDeclReadOnly();
    {
        // The guard runs when the block ends, also on an exception from either generator, so
        // neither the lock nor the goods position is lost. The block closes before the message
        // below, which means the declaration is locked again while the message is on screen, and
        // after a failure the message is not shown.
        const auto restore = qScopeGuard([locked] {
            if (locked)
                dm->ApplyDeclLock();
            dm->PopGoodsPosition();
        });
        services.RegenerateXmlPartTexts();
        services.GenerateAllOutsideTexts(99, true);
    }
    ShowInfoMsg(QStringLiteral("Тексты для печати перегенерированы"));
}

void TfmMain::RegenerateDeclTexts(const QString &nd)
{
    // Works on the declaration with the given ND and not on the one that happens to be open; when
    // it cannot be located, the call returns without a message.
    if (!dm || !dm->LocateDecl(nd))
        return;
    TMainServices &services = MainServices();
    // Unlike the menu command, this path also rebuilds the address texts and the printed texts of
    // the parties, and it shows no message when it is done.
    services.UpdateAddressTexts(99);
    services.GenerateAllOutsideTexts(99, true);
    services.UpdatePartyPrintTexts(99);
}

void TfmMain::toggleUserFields()
{
    TMainServices &services = MainServices();
    const bool fields =
        services.FieldSettingsTableName().compare(QLatin1String("FIELDS"), Qt::CaseInsensitive) == 0;
    // With FIELDS in use the call passes 1, with any other table 0, so two clicks lead back to the
    // start. The name is compared without regard to case.
    services.SetFieldsTable(fields ? 1 : 0);
}

void TfmMain::restoreFieldSettings()
{
    // Success and failure both end in a message, so the user sees the outcome either way; an
    // exception is reported by the mmCommand around the menu item.
    if (MainServices().RestoreDefaultFieldSettings())
        ShowInfoMsg(QStringLiteral("Настройки успешно восстановлены"));
    else
        ShowWarningMsg(QStringLiteral("Настройки полей не восстановлены!"));
}

// A guard to be asked before a document is edited. Only a type above 0 passes; zero and negative
// values bring up the message and return false, and the caller then has to give up the edit.
bool TfmMain::CheckDeclTypeSet()
{
    if (GetDeclType() > 0)
        return true;
    ShowMsgWithHelp(QStringLiteral("Внимание! Редектирование документа невозможно. Задайте тип декларации"),
                    0);
    return false;
}
