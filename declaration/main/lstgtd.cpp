// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/lstgtd.h"

#include "declaration/main/listcommands.h"
#include "declaration/main/listdelegates_p.h"

#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "declaration/main/newdecl.h"
#include "declaration/model/dm.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/taskdialog.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/editmenu_func.h"
#include "framework/core/imagelist.h"
#include "framework/menus/tbitem.h"
#include "framework/util/textwidths.h"
#include "framework/util/waitcursor.h"
#include "framework/core/windowkind.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/registry/registry.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDataStream>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace {

// Section of the stored values of this window and the first part of both layout names, such as
// "fmListGtd.DBGridEh1". A changed text would leave the users' saved layouts, goods grid height
// and currency unread.
const QString s_section = QStringLiteral("fmListGtd");
// CheckLargeList asks IsQuestionRemembered about this key and writes the same key when the user
// ticks the check box, so both places must use one text.
const QString s_largeListKey = QStringLiteral("{FAB756FB-16A9-482C-9D69-36108A16CB7F}");
const QString s_notFound = QStringLiteral("Искомая информация не найдена!");
// Id given to the settings button of the task messages; RunTaskMessage's result is compared with
// it in SearchClick and CheckLargeList.
constexpr int s_settingsButton = 9;
constexpr int s_listLimitPage = 2;

// A QPointer turns null by itself when the window is destroyed, so Instance() does not hand out a
// dangling pointer.
QPointer<TfmListGtd> s_instance;
// Kept for the whole process, not per window: opening the list again does not bring the large-list
// notice back unless the check is forced.
bool s_largeListChecked = false;

QString setting(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

// The widest declaration number of the number columns.
QString listNumberSample()
{
    return QStringLiteral("00000000/000000/0000000");
}

// The least width of a list column: its title whole (with room for a sort
// marker where the title sorts), and a whole declaration number in the number
// columns, measured in the fonts the system gives rather than the designed ones.
int listColumnMinimumWidth(const TDBGridEh *grid, const QString &title, int form, const char *field)
{
    const QHeaderView *header = grid->horizontalHeader();
    const QStyle *style = header->style();
    int width = 0;
    if (!title.isEmpty()) {
        // The header's margin is counted on both sides of the text, with two pixels to spare.
        width = TextAdvance(header->font(), title) +
                2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
        // Columns with cfNoTitleButton are refused by ApplyTitleClick and so never get a sort
        // marker; the others keep room for it from the start, or the title would be cut at the
        // first sort.
        if (!(form & cfNoTitleButton))
            width += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    }
    // Only these two columns hold whole declaration numbers. The font's weight follows the
    // column's form because a bold number is wider, and the larger of the title's and the number's
    // width wins.
    if (qstrcmp(field, "ND") == 0 || qstrcmp(field, "G07") == 0) {
        QFont font = grid->font();
        font.setBold(form & cfBold);
        width = std::max(width, TextAdvance(font, listNumberSample()) +
                                    2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 8);
    }
    return width;
}

// A column of the list.
struct TListColumnSpec
{
    const char *option; // nullptr: always; "" the marking mode
    const char *field;
    QString title;
    int width;
    int form;
    int image; // title image, -1: none
    QString hint;
};

// The list's columns in their order; made once (the start's font scan reads
// the titles on its worker).
const QList<TListColumnSpec> &listColumnSpecs()
{
    // A non-breaking space keeps the two words of a title on one line. It is declared before the
    // specs because their initialisation uses it.
    static const QString nb = QStringLiteral("\u00a0");
    // The initialisation of a function's static is thread-safe in C++, which matters here: the
    // worker and the main thread may both come first. After that the list is only read.
    static const QList<TListColumnSpec> specs = {
        {"", "VN", QString(), 30, cfBold, -1, {}},
        {nullptr, "ABBR", QStringLiteral("Тип"), 90, cfBold, -1, {}},
        {nullptr,
         "ND",
         QStringLiteral("Внутренний") + nb + QStringLiteral("номер"),
         180,
         cfBold | cfRight,
         -1,
         {}},
        {nullptr, "BLOCKED", QString(), 25, cfBold | cfCentred | cfNoTitleButton, tiLock,
         QStringLiteral("Блокировка")},
        {"Статус", "STATUS0", QString(), 25, cfBold | cfCentred | cfNoTitleButton, tiPrinted,
         QStringLiteral("Декларация напечатана")},
        {"Статус", "STATUS1", QString(), 25, cfBold | cfCentred | cfNoTitleButton, tiExported,
         QStringLiteral("Декларация выгружена")},
        {"Статус", "STATUS3", QString(), 25, cfBold | cfCentred | cfNoTitleButton, tiInvoice,
         QStringLiteral("Выписан счет по декларации")},
        {nullptr, "STATUS2", QString(), 25, cfBold | cfCentred | cfNoTitleButton, tiAccepted,
         QStringLiteral("Декларация принята на таможне")},
        {"Контракт", "G444", QStringLiteral("Контракт"), 70, 0, -1, {}},
        {"ТранспортДок", "G442", QStringLiteral("Тр. док-ты"), 70, 0, -1, {}},
        {"Отправитель", "G022", QStringLiteral("Отправитель"), 200, 0, -1, {}},
        {"Получатель", "G082", QStringLiteral("Получатель"), 200, 0, -1, {}},
        {"Декларант1", "G142", QStringLiteral("Декларант"), 200, 0, -1, {}},
        {"КоличествоТоваров",
         "G05",
         QStringLiteral("Кол-во") + nb + QStringLiteral("товаров"),
         40,
         cfCentred,
         -1,
         {}},
        {"КТС", "TYPE_KTS", QStringLiteral("КДТ"), 40, cfBold | cfCentred, -1, {}},
        {"ДТС", "TYP_DTC", QStringLiteral("ДТС"), 40, cfBold | cfCentred, -1, {}},
        {"ВидДТ", "G070", QStringLiteral("Вид"), 40, cfBold | cfCentred, -1, {}},
        {"НомерДекларации",
         "G07",
         QStringLiteral("Таможенный") + nb + QStringLiteral("номер"),
         180,
         0,
         -1,
         {}},
        {"Дата", "G542", QStringLiteral("Дата"), 70, cfCentred, -1, {}},
        {"СрокПодачиЭД", "DAYSISSUED", QStringLiteral("Срок ЭД"), 60, cfCentred | cfNoTitleButton, -1, {}},
        {"ТранспСредствоПриОтправлении", "G181", QStringLiteral("ТС при отправ."), 100, 0, -1, {}},
        {"ТранспСредствоНаГранице", "G211", QStringLiteral("ТС на границе"), 100, 0, -1, {}},
        {"АктДляОтчета", "NAKT", QStringLiteral("№ акта"), 100, 0, -1,
         QStringLiteral("Номер акта (для отчета таможенного представителя)")},
        {"МестоХранения", "G300", QStringLiteral("Место хранения"), 250, 0, -1,
         QStringLiteral("Место хранения")},
        {"Комментарий", "COMMENT", QStringLiteral("Комментарий"), 250, 0, -1, QStringLiteral("Комментарий")},
    };
    return specs;
}

// The list grid's font.
QFont listGridFont()
{
    QFont font(QStringLiteral("Tahoma"));
    // The size is in pixels, not points, so the font itself does not grow with the screen's
    // logical resolution.
    font.setPixelSize(11);
    return font;
}

// What listColumnMinimumWidth measures, in the fonts the grid and its title
// row have when nothing but the application's font is set above them.
QList<TTextToMeasure> listTextsToMeasure()
{
    // resolve fills what the list's font leaves unset from the application's font, as a widget
    // does with the font it is given. The fonts measured ahead have to equal those used later by
    // listColumnMinimumWidth, or the widths would be measured for nothing.
    const QFont regular = listGridFont().resolve(QGuiApplication::font());
    QFont bold = regular;
    bold.setBold(true);
    QList<TTextToMeasure> texts;
    for (const TListColumnSpec &spec : listColumnSpecs())
        if (!spec.title.isEmpty())
            texts.append({regular, spec.title});
    // The number is measured in both weights because ND is a bold column and G07 a regular one;
    // the titles need the regular font only.
    for (const QFont &font : {regular, bold})
        texts.append({font, listNumberSample()});
    return texts;
}

// The name of the first field of an open list that a grid would show, or
// an empty text.
QString listFirstShownField(const TDataSet *list)
{
    if (!list || !list->Active())
        return {};
    for (int i = 0; i < list->FieldCount(); ++i)
        if (const TField *field = list->Fields(i); field->Visible())
            return field->FieldName();
    return {};
}

// The list's title row, of a fixed height. The view asks its header's size
// hint at every change of its geometry (some forty times while the window is
// made and shown) and takes from it only the height, bounded by the header's
// least and most heights; a plain header measures each title for the hint
// whenever a column came or changed its width.
class TListTitleHeader : public QHeaderView
{
public:
    explicit TListTitleHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        setSectionsClickable(true); // as the view's own title row
    }
    QSize sizeHint() const override
    {
        // setFixedHeight makes the two bounds equal, as BuildControls does with 18 + 4 = 22, and
        // the answer then needs no measuring. Until the height is fixed the base class measures as
        // usual.
        if (minimumHeight() != maximumHeight())
            return QHeaderView::sizeHint();
        return {defaultSectionSize(), maximumHeight()};
    }
};

} // namespace

// The bits are tested in the order 64, 16, 32, 8 and the first one set decides, so the order is
// part of the rule: a status of 24 (16 + 8) gives green, and 40 (32 + 8) gives blue. The number
// counts only when none of the four is set: 19 characters give yellow, 18 give no ball.
TAcceptedBall DeclAcceptedBall(int status, const QString &g07)
{
    if (status & 64)
        return abMagenta;
    if (status & 16)
        return abGreen;
    if (status & 32)
        return abBlue;
    if (status & 8)
        return abRed;
    return g07.size() > 18 ? abYellow : abNone;
}

// Counts from g542 forward, so a date ten days before today gives 10. The answer is -1 for a
// number shorter than 19 characters, for a status with bit 16 and for an invalid date. The 19
// characters agree with the length at which DeclAcceptedBall turns yellow.
int DeclDaysIssued(const QString &g07, int status, const QDate &g542, const QDate &today)
{
    if (g07.size() < 19 || (status & 16) || !g542.isValid())
        return -1;
    return int(g542.daysTo(today));
}

// " 2 " gives "Ф-2"; "5", "12" and an empty text give an empty one. The length has to be tested
// first because texts compare character by character, and "12" lies between "1" and "4".
QString DeclDtsFormText(const QString &typDtc)
{
    const QString v = typDtc.trimmed();
    return v.size() == 1 && v >= u"1" && v <= u"4" ? QStringLiteral("Ф-") + v : QString();
}

// Only the value "5", with or without blanks around it, is marked; every other value leaves the
// cell empty.
QString DeclKdtMarkText(const QString &typeKts)
{
    return typeKts.trimmed() == u"5" ? QStringLiteral("КДТ") : QString();
}

// Numbers of the highlighted declarations, shared by reference for the life of the process.
// AddHighlight fills the list; ClearHighlights and the closing of the window empty it.
QStringList &DeclListRedList()
{
    static QStringList s_red;
    return s_red;
}

// The hits of the last search, written by SearchClick. Unlike the red list they are not cleared
// when the window closes, so a window made later can go on with the same search.
TFoundList &DeclListBlueList()
{
    static TFoundList s_blue;
    return s_blue;
}

// --- the window -------------------------------------------------------------------------

TfmListGtd::TfmListGtd(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    setObjectName(QStringLiteral("fmListGtd"));
    setWindowTitle(QStringLiteral("Список ДТ / ТД"));
    // The last window made is the one Instance() returns.
    s_instance = this;
    SetGridLayoutsEnabled(true);
    m_dsDecl = new TDataSource(this);
    m_dsDecl->setObjectName(QStringLiteral("dsDecl"));
    m_dsDoblist = new TDataSource(this);
    m_dsDoblist->setObjectName(QStringLiteral("dsDoblist"));
    // ListRowChanged starts this timer again at each change of row, so walking quickly through the
    // list loads the goods once, half a second after the last step, and not for each row passed.
    m_goodsTimer.setInterval(500);
    m_goodsTimer.setSingleShot(true);
    connect(&m_goodsTimer, &QTimer::timeout, this, [this] {
        NotifyContext(nullptr);
        UpdateGoodsGrid();
    });
    // SetContext starts this short delay, so the large-list notice, a dialog, appears from the
    // event loop and not in the middle of the context change.
    m_checkTimer.setInterval(100);
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { CheckLargeList(false); });

    // The controls come first: BindList and BuildColumns below use the grid and the data source's
    // handler, and UpdateCommandStates looks up menu and tool bar items without testing them for
    // null.
    BuildControls();
    m_list = GetListData();
    if (m_list)
        m_list->SetShowAll(false);
    // The columns come before the list: a grid without columns bound to an
    // open list would first make, lay out and measure a column for each of
    // the list's forty-odd fields.
    BuildColumns();
    BindList();
    // Hits left by an earlier window can still be continued.
    Item(QStringLiteral("ContinueItem"))->SetEnabled(!DeclListBlueList().isEmpty());

    // after creation: the document services, the switches, the goods grid and the row of dm
    OnPrint = [this](QObject *) {
        RunGuarded([this] {
            if (!m_list || m_list->IsEmpty())
                return;
            // the loading of ship stores prints its own package, every other type the declaration's documents
            const TField *type = m_list->List()->FindField(QStringLiteral("TYP_DCL"));
            const bool shipStores = type && type->AsString().trimmed() == u"252";
            // dm is brought to the list's current row before the report is asked for, while the
            // report itself is told the declaration by its ND.
            m_list->LocateDecl(m_list->List());
            MainServices().PrintReport(
                GUIDFromString(
                    QString::fromLatin1(shipStores ? ListReportTypes::ShipStores : ListReportTypes::Package))
                    .value_or(GUID{}),
                {QStringLiteral("ND")}, {m_list->CurrentND()});
        });
    };
    // The export command is connected to the marked rows; with an empty list it does nothing,
    // which ExportMarkedClick relies on, since it uses m_list untested.
    OnOutput = [this](QObject *) {
        RunGuarded([this] {
            if (m_list && !m_list->IsEmpty())
                ExportMarkedClick();
        });
    };
    OnCheck = [this](QObject *) { RunGuarded([this] { CheckClick(); }); };
    OnFind = [this](QObject *) { SearchClick(false); };
    // The check marks have to show the stored switches from the start: ToggleListSwitch takes the
    // new value from the button's state, so a mark out of step would store the opposite of what
    // the user meant.
    Item(QStringLiteral("btnHideOtherWP"))->SetChecked(DeclListFlag(dlfWorkPlace));
    Item(QStringLiteral("btnHideBlocked"))->SetChecked(DTListParams().HideBlocked);
    Item(QStringLiteral("btnHideIssued"))->SetChecked(DTListParams().HideIssued);
    UpdateGoodsGrid();
    if (m_list && dm)
        m_list->LocateDecl(dm->Decl);
    setAcceptDrops(true);
    UpdateCommandStates();
}

TfmListGtd::~TfmListGtd()
{
    // A window taken down without its FormDestroy saves its grids from the base class's
    // destructor, by walking its children: the goods grid must be among them.
    if (!m_goodsGrid && GridLayoutsEnabled())
        GoodsGrid();
    // Another window may have taken the place already, and its pointer must stay.
    if (s_instance == this)
        s_instance = nullptr;
}

void AddListGtdTextsToMeasureAhead()
{
    // The function is passed, not its result, so the texts are gathered only when the measuring
    // asks for them.
    AddTextsToMeasureAhead(listTextsToMeasure);
}

TfmListGtd *TfmListGtd::Instance()
{
    return s_instance;
}

TdmList *TfmListGtd::List() const
{
    return m_list;
}

// An unknown name gives null. Several callers use the answer untested, so the names given in
// BuildControls and those asked for elsewhere must be changed together.
TTBCustomItem *TfmListGtd::Item(const QString &name) const
{
    return m_items.value(name);
}

// Every command made here runs through RunGuarded, so the handlers may throw. An empty click
// leaves OnClick unset for the caller to fill, as btnClientFilter does to receive the sender. The
// item is returned so that a caller can add to it, for example disable it at once.
TTBItem *TfmListGtd::AddItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                             const std::function<void()> &click, const QKeySequence &shortcut)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    if (click)
        item->OnClick = [this, click](QObject *) { RunGuarded(click); };
    if (!shortcut.isEmpty())
        item->SetShortCut(KeySequenceToShortCut(shortcut));
    parent->Add(item);
    // The first item with a name keeps it; a later one of the same name would be added to the menu
    // but not be found by Item().
    if (!m_items.contains(name))
        m_items.insert(name, item);
    return item;
}

void TfmListGtd::BuildControls()
{
    // --- tool bar ---
    TTBCustomItem *bar = ToolbarItems();
    auto *newItem = new TTBSubmenuItem(bar, QStringLiteral("Новая декларация"));
    newItem->setObjectName(QStringLiteral("ToolButton1"));
    // The button has a click of its own beside its submenu: the click opens the general
    // new-declaration window, the submenu offers the two ready kinds.
    newItem->SetDropdownCombo(true);
    newItem->OnClick = [this](QObject *) {
        RunGuarded([this] { NewDeclarationClick(wkNewDeclWithClient, wkNewDecl); });
    };
    bar->Add(newItem);
    // This item is not made by AddItem, so it has to be entered by hand for Item() to find it.
    m_items.insert(QStringLiteral("ToolButton1"), newItem);
    AddItem(
        newItem, QStringLiteral("IM40Add"), QStringLiteral("Добавить ИМ 40"),
        [this] { NewDeclarationClick(wkNewDeclImportWithClient, wkNewDeclImport); },
        QKeySequence(Qt::Key_Insert));
    AddItem(
        newItem, QStringLiteral("EK10Add"), QStringLiteral("Добавить ЭК 10"),
        [this] { NewDeclarationClick(wkNewDeclExportWithClient, wkNewDeclExport); },
        QKeySequence(Qt::ALT | Qt::Key_Insert));
    AddItem(bar, QStringLiteral("btnDelete"), QStringLiteral("Удалить все отмеченные"),
            [this] { DeleteClick(); });
    AddItem(bar, QStringLiteral("ToolButton3"), QStringLiteral("Копировать текущий документ"),
            [this] { CopyClick(); });
    bar->Add(new TTBSeparatorItem(bar));
    AddItem(bar, QStringLiteral("btnLoadFromArchive"), QStringLiteral("Загрузить из архива"),
            [this] { LoadArchiveFileCmd(); });
    AddItem(bar, QStringLiteral("btnSaveToArchive"), QStringLiteral("Выгрузить в архив"),
            [this] { SaveToArchiveCmd(false); });
    bar->Add(new TTBSeparatorItem(bar));
    AddItem(bar, QStringLiteral("ToolButton4"), QStringLiteral("Изменить тип"),
            [this] { ChangeTypeClick(); });
    bar->Add(new TTBSeparatorItem(bar));
    AddItem(bar, QStringLiteral("RefreshListItem"), QStringLiteral("Перечитать список деклараций"),
            [this] { RefreshClick(); });
    bar->Add(new TTBSeparatorItem(bar));
    AddItem(bar, QStringLiteral("btnClient"), QStringLiteral("Выбор клиента"), [this] { ClientClick(); });
    auto *checks = new TImageList(14, 14, this);
    // The images are added in the order of the client filter's modes, so a mode of 0, 1 or 2 is at
    // the same time the image index.
    for (int state = 0; state < 3; ++state)
        checks->Add(ListCheckImage(state));
    TTBItem *filter = AddItem(bar, QStringLiteral("btnClientFilter"), QStringLiteral("   Не выбран   "), {});
    // The sender is handed on because btnClientFilterClick moves to the next mode only when there
    // is one; a null sender applies the present mode.
    filter->OnClick = [this](QObject *sender) {
        RunGuarded([this, sender] { btnClientFilterClick(sender); });
    };
    filter->SetImages(checks);
    filter->SetDisplayMode(nbdmImageAndText);
    filter->SetImageIndex(DTListParams().Client.Mode);
    AddItem(bar, QStringLiteral("btnHideBlocked"), QStringLiteral("Исключить заблокированные"),
            [this] { HideBlockedClick(); });
    AddItem(bar, QStringLiteral("btnHideOtherWP"), QStringLiteral("Исключить ДТ других раб. мест"),
            [this] { HideOtherWorkplacesClick(); });
    AddItem(bar, QStringLiteral("btnHideIssued"), QStringLiteral("Исключить выпущенные ДТ"),
            [this] { HideIssuedClick(); });
    // Disabled until a filter is set; UpdateCommandStates switches this button and the menu's
    // miResetFilter together.
    AddItem(bar, QStringLiteral("btnResetFilter"), QStringLiteral("Сбросить фильтр"), [this] {
        ResetFilterClick();
    })->SetEnabled(false);

    // --- menus: "Список ДТ" and "Документы" ---
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Список ДТ"));
    AddItem(menu, QStringLiteral("N2"), QStringLiteral("Новая"),
            [this] { NewDeclarationClick(wkNewDeclWithClient, wkNewDecl); });
    AddItem(menu, QStringLiteral("N3"), QStringLiteral("Скопировать"), [this] { CopyClick(); });
    AddItem(menu, QStringLiteral("miDelete"), QStringLiteral("Удалить"), [this] { DeleteClick(); });
    AddItem(menu, QStringLiteral("miRestoreDeleted"), QStringLiteral("Восстановить удаленные"),
            [this] { RestoreDeletedDecls(); });
    menu->Add(new TTBSeparatorItem(menu));
    AddItem(menu, QStringLiteral("miSaveToArchive"), QStringLiteral("Выгрузка в архив"),
            [this] { SaveToArchiveCmd(false); });
    AddItem(menu, QStringLiteral("mArchDel"), QStringLiteral("Архивация с удалением"),
            [this] { SaveToArchiveCmd(true); });
    AddItem(menu, QStringLiteral("miLoadFromArchive"), QStringLiteral("Загрузка из архива"),
            [this] { LoadArchiveFileCmd(); });
    AddItem(menu, QStringLiteral("batarch"), QStringLiteral("Пакетная загрузка из архива"),
            [this] { BatchLoadArchives(); });
    menu->Add(new TTBSeparatorItem(menu));
    AddItem(menu, QStringLiteral("N7"), QStringLiteral("Изменить тип!"), [this] { ChangeTypeClick(); });
    AddItem(menu, QStringLiteral("N5"), QStringLiteral("Редактировать"), [this] { EditClick(); });
    AddItem(
        menu, QStringLiteral("miFillG7"), QStringLiteral("Заполнить гр.7"), [this] { FillBox7Cmd(); },
        QKeySequence(Qt::Key_F7));
    AddItem(
        menu, QStringLiteral("miEditComment"), QStringLiteral("Заполнить комментарий..."),
        [this] { EditCommentCmd(); }, QKeySequence(Qt::Key_F8));
    AddItem(menu, QStringLiteral("G07DATE_ITEM"), QStringLiteral("Информация о дате выпуска"),
            [this] { EditReleaseInfoCmd(); });
    AddItem(
        menu, QStringLiteral("miLodadNActs"), QStringLiteral("Загрузить номера актов из Excel"),
        [this] { LoadActNumbersClick(); }, QKeySequence(Qt::CTRL | Qt::Key_L));
    menu->Add(new TTBSeparatorItem(menu));
    AddItem(
        menu, QStringLiteral("SearchItem"), QStringLiteral("Поиск..."), [this] { SearchClick(false); },
        QKeySequence(Qt::CTRL | Qt::Key_F));
    AddItem(
        menu, QStringLiteral("ContinueItem"), QStringLiteral("Продолжить поиск"),
        [this] { SearchClick(true); }, QKeySequence(Qt::CTRL | Qt::Key_G));
    AddItem(
        menu, QStringLiteral("miFilter"), QStringLiteral("Фильтр..."), [this] { FilterClick(); },
        QKeySequence(Qt::CTRL | Qt::Key_S));
    AddItem(
        menu, QStringLiteral("miResetFilter"), QStringLiteral("Сбросить фильтр"),
        [this] { ResetFilterClick(); }, QKeySequence(Qt::CTRL | Qt::Key_Z))
        ->SetEnabled(false);
    AddItem(
        menu, QStringLiteral("copyNDItem"), QStringLiteral("Скопировать номер в буфер"),
        [this] { CopyNumberClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F7));
    AddItem(
        menu, QStringLiteral("XMLLoadItem"), QStringLiteral("Загрузить из XML"),
        [] { LoadXmlDeclarations({}); }, QKeySequence(Qt::ALT | Qt::Key_X));
    menu->Add(new TTBSeparatorItem(menu));
    AddItem(menu, QStringLiteral("miExportDT2PDF"), QStringLiteral("Выгрузка ДТ в PDF"), [this] {
        ExportDeclsToPdf(GUIDFromString(QString::fromLatin1(ListReportTypes::Declaration)).value_or(GUID{}));
    });
    AddItem(
        menu, QStringLiteral("miExportAll2PDF"), QStringLiteral("Выгрузка Пакета (ДТ, ДТС, КДТ) в PDF"),
        [this] {
            ExportDeclsToPdf(GUIDFromString(QString::fromLatin1(ListReportTypes::Package)).value_or(GUID{}));
        },
        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_P));
    AddItem(menu, QStringLiteral("miExportZV2PDF"), QStringLiteral("Выгрузка заявлений в PDF"),
            [this] { ExportApplicationsToPdf(); });
    AddItem(menu, QStringLiteral("mPlat2Excel"), QStringLiteral("Выгрузка платежей в Excel"), [] {
        ExportPaymentsToExcel();
    })->SetHint(QStringLiteral("Выгрузка платежей по ДТ в Excel"));
    auto *documents = new TTBSubmenuItem(MainMenu(), QStringLiteral("Документы"));
    documents->setObjectName(QStringLiteral("DocumentsMenu"));
    MainMenu()->Add(documents);
    auto *filterBar = new TTBItem(MainToolbar(), QStringLiteral("Фильтр"));
    filterBar->setObjectName(QStringLiteral("TBItem11"));
    filterBar->OnClick = [this](QObject *) { RunGuarded([this] { FilterClick(); }); };
    MainToolbar()->Add(filterBar);

    // --- the grids ---
    m_splitter = new QSplitter(Qt::Vertical, ClientArea());
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    // The title row is handed over as a factory, so the grid starts with the cheap header and does
    // not have to swap headers later.
    m_grid = new TDBGridEh(m_splitter, [](TDBGridEh *grid) { return new TListTitleHeader(grid); });
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setFont(listGridFont());
    m_grid->SetGridReadOnly(true);
    m_grid->SetRowSelect(true);
    m_grid->SetMultiSelect(true);
    m_grid->SetEditActions(geaCopyEh | geaSelectAllEh);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->SetColor(TDBGridEh::InfoBackgroundColor());
    // The height must stay fixed: equal least and most heights are what lets TListTitleHeader
    // answer without measuring the titles.
    m_grid->horizontalHeader()->setFixedHeight(18 + 4);
    // The delegate learns a column's form flags from the "form" property that BuildColumns sets,
    // so columns may be made anew without touching the delegate.
    m_grid->setItemDelegate(NewListCellDelegate(
        m_grid, [](const TColumnEh *column) { return column->property("form").toInt(); }));
    m_grid->SetDataSource(m_dsDecl);
    m_grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) { ApplyTitleClick(column); };
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded([this] { EditClick(); }); });
    // The status line tells the number of marked rows, so it follows the selection as well as the
    // current row.
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { RefreshStatus(); });

    // the goods grid comes at its first use (GoodsGrid)
    m_splitter->addWidget(m_grid);
    m_splitter->setStretchFactor(0, 3);
    FrameLayout()->setSpacing(0);
    qobject_cast<QVBoxLayout *>(ClientArea()->layout())->addWidget(m_splitter, 1);

    // A null field reports a change of the row or of the whole dataset; a change of a single
    // field's value is not of interest here.
    m_dsDecl->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            ListRowChanged();
    };
}

// Makes the goods grid hidden and without a data source. UpdateGoodsGrid connects and shows it;
// call GoodsGrid() rather than this method, since it also applies the settings that were asked for
// before the grid existed.
void TfmListGtd::BuildGoodsGrid()
{
    m_goodsGrid = new TZRNGrid(m_splitter);
    m_goodsGrid->setObjectName(QStringLiteral("DBGridEH2"));
    m_goodsGrid->SetGridReadOnly(true);
    m_goodsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate holds the addresses of the rate and the currency, so a change of either shows
    // at the next repaint with no further call. Both members must therefore live as long as the
    // delegate.
    m_goodsGrid->setItemDelegate(NewGoodsCellDelegate(m_goodsGrid, &m_priceRate, &m_priceCurrency));
    const struct
    {
        const char *field, *title;
        int width;
        // The hidden columns are made too, so that a saved layout has a column to show again.
        bool visible;
    } goods[] = {
        {"G32", "№ товара", 50, false},          {"G33", "Код товара", 136, true},
        {"G312C", "Наименование", 513, true},    {"G31_11", "Изготовитель", 150, false},
        {"G31_12", "Товарный знак", 150, false}, {"G3161", "Контейнеры", 120, true},
        {"G38Price", "Цена за кг", 90, false},
    };
    // the columns land in the view once, not at each one added
    m_goodsGrid->BeginLayout();
    for (const auto &g : goods) {
        TColumnEh *c = m_goodsGrid->AddColumn(QLatin1String(g.field), QString::fromUtf8(g.title), g.width);
        c->SetVisible(g.visible);
        if (qstrcmp(g.field, "G38Price") == 0)
            c->SetTitleHint(QStringLiteral("Щелкните заголовок. чтобы выбрать выбрать валюту"));
    }
    m_goodsGrid->EndLayout();
    m_goodsGrid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) {
        // Only the price column's title reacts; the other titles of the goods grid do not sort.
        if (!column || column->FieldName() != u"G38Price" || !dm)
            return;
        RunGuarded([this, column] {
            // The currency is chosen for the date in G542 of the current declaration, or for today
            // when dm has no declaration open.
            const QDate date = dm->Decl->Active() && !dm->Decl->IsEmpty()
                                   ? dm->Decl->FieldByName(QStringLiteral("G542"))->AsVariant().toDate()
                                   : QDate::currentDate();
            // When the user chooses nothing, the currency, the title and the grid stay as they
            // were.
            if (const std::optional<QString> code = SelectCurrency(date)) {
                m_priceCurrency = *code;
                column->SetTitleCaption(QStringLiteral("%1/Кг").arg(CurrencyLetter(*code)));
                UpdateGoodsGrid();
            }
        });
    };
    // A goods row numbered above 1 opens the additional-sheet window, but only once dm->Doblist
    // stands on that row. Number 1, an empty grid and a number that is not found there all open
    // the main window instead, so a double click always leads somewhere.
    connect(m_goodsGrid, &QAbstractItemView::doubleClicked, this, [this] {
        RunGuarded([this] {
            TDataSet *goodsTable = m_goodsGrid->DataSet();
            const int g32 = goodsTable && !goodsTable->IsEmpty()
                                ? goodsTable->FieldByName(QStringLiteral("G32"))->AsInteger()
                                : 0;
            if (g32 > 1 && dm) {
                EnsureListOnCurrentDecl();
                if (dm->Doblist->Locate(QStringLiteral("G32"), g32)) {
                    TfrToolFrame::ShowWindowDeferred(this, wkDeclAdditional);
                    return;
                }
            }
            TfrToolFrame::ShowWindowDeferred(this, wkDeclMain);
        });
    });
    // Hidden until UpdateGoodsGrid has put a table into it, so an empty grid does not flash up.
    m_goodsGrid->hide();
    m_splitter->addWidget(m_goodsGrid);
    m_splitter->setStretchFactor(1, 1);
}

namespace {

// The share of each widget that the splitter keeps (what setSizes gave it),
// which sizes() does not tell while a widget is hidden.
QList<int> ListGtdSplitterShares(const QSplitter *splitter)
{
    // saveState begins with a marker, a version and the list of sizes, and only these three are
    // read; what follows is ignored. This leans on Qt's own format of the state. On an empty
    // answer GoodsGrid leaves the sizes alone.
    const QByteArray state = splitter->saveState();
    QDataStream in(state);
    qint32 marker = 0, version = 0;
    QList<int> shares;
    in >> marker >> version >> shares;
    return shares;
}

} // namespace

// Makes the goods grid at its first use and then carries out what was put off while it did not
// exist: the layout noted by LoadGridLayouts, and the height and price title noted by SetContext.
// Later calls just return the grid.
TZRNGrid *TfmListGtd::GoodsGrid()
{
    if (m_goodsGrid)
        return m_goodsGrid;
    BuildGoodsGrid();
    if (m_goodsLayoutAsked)
        LoadGridLayout(s_section + QStringLiteral(".DBGridEH2"), m_goodsGrid, glfDocumentWindow);
    // A negative height means that nobody has asked for one.
    if (m_goodsHeightAsked >= 0) {
        // the list grid keeps its share; the goods grid's is held to its least height now
        const QList<int> shares = ListGtdSplitterShares(m_splitter);
        if (!shares.isEmpty())
            m_splitter->setSizes({shares.first(), m_goodsHeightAsked});
    }
    if (!m_goodsPriceTitle.isEmpty())
        for (int i = 0; i < m_goodsGrid->ColumnCount(); ++i)
            if (m_goodsGrid->Column(i)->FieldName() == u"G38Price")
                m_goodsGrid->Column(i)->SetTitleCaption(m_goodsPriceTitle);
    return m_goodsGrid;
}

void TfmListGtd::BindList()
{
    if (m_list) {
        // BindList runs again at each listReplaced, and the unique connection keeps it from being
        // connected, and then called, once more each time.
        connect(m_list.data(), &TdmList::listReplaced, this, &TfmListGtd::BindList, Qt::UniqueConnection);
        m_dsDecl->SetDataSet(m_list->List());
    } else {
        m_dsDecl->SetDataSet(nullptr);
    }
    UpdateCommandStates();
}

void TfmListGtd::BuildColumns()
{
    // The current column stays current; the first columns made start on the
    // list's first field, where a grid showing each of its fields would be.
    QString selected;
    if (const TField *field = m_grid->SelectedField())
        selected = field->FieldName();
    else if (m_grid->ColumnCount() == 0)
        selected = listFirstShownField(m_list ? m_list->List() : nullptr);
    m_grid->BeginLayout();
    m_grid->ClearColumns();
    for (const TListColumnSpec &s : listColumnSpecs()) {
        // A null option, as for ND, passes both tests. The empty option admits VN in marking mode
        // only, and a named option is looked up in the user's list options.
        if (s.option && *s.option == '\0' && !IsDeclListMarkingMode())
            continue;
        if (s.option && *s.option != '\0' && !GetDeclListOption(QString::fromUtf8(s.option)))
            continue;
        // The designed width is a lower bound: a title designed for 40 pixels gets 52 if it needs
        // 52 in the fonts in use.
        TColumnEh *c =
            m_grid->AddColumn(QLatin1String(s.field), s.title,
                              std::max(s.width, listColumnMinimumWidth(m_grid, s.title, s.form, s.field)));
        // The flags travel with the column: the cell delegate reads them when it draws, and
        // ApplyTitleClick reads them to refuse columns that do not sort.
        c->setProperty("form", s.form);
        c->SetTitleFont(QColor(0, 0, 128), 0);
        c->SetTitleHint(s.hint);
        if (s.image >= 0) {
            c->SetTitleImage(true);
            c->SetTitleIcon(ListTitleImage(s.image));
            // The tag repeats the title image's number, with -1 for a column without one; 0 could
            // be a valid image.
            c->SetTag(s.image);
        } else {
            c->SetTag(-1);
        }
        if (qstrcmp(s.field, "VN") == 0)
            c->SetCheckboxes(true);
    }
    m_grid->EndLayout();
    // The column is found again by its field and not by its old index, because an option switched
    // on or off before it shifts the indexes. If its field is no longer shown, nothing is selected
    // here.
    for (int i = 0; i < m_grid->ColumnCount(); ++i)
        if (m_grid->Column(i)->FieldName().compare(selected, Qt::CaseInsensitive) == 0)
            m_grid->SetSelectedIndex(i);
}

// Sorts by the clicked title. A plain click sorts by this column alone, a click with Ctrl adds it
// to those already sorted. The markers on the columns are the only record of the order: the index
// is built anew from them each time. Columns flagged cfNoTitleButton and columns without a field
// in the list are ignored.
void TfmListGtd::ApplyTitleClick(TColumnEh *column)
{
    if (!column || !m_list || !m_list->List() || (column->property("form").toInt() & cfNoTitleButton) ||
        !m_list->List()->FindField(column->FieldName()))
        return;
    const bool multi = QApplication::keyboardModifiers() & Qt::ControlModifier;
    // The first click sorts upwards, the next downwards, and then the two take turns; a column
    // loses its marker only by a plain click on another one.
    const int marker = column->SortMarker() == smUpEh ? smDownEh : smUpEh;
    if (!multi)
        for (int i = 0; i < m_grid->ColumnCount(); ++i)
            if (m_grid->Column(i) != column)
                m_grid->Column(i)->SetSortMarker(smNoneEh);
    column->SetSortMarker(marker);
    QStringList fields, descending;
    // The keys are taken in the order of the columns on screen, not of the clicks. With ABBR up
    // and ND down, and ABBR on the left, fields is "ABBR;ND" and descending is "ND".
    for (int i = 0; i < m_grid->ColumnCount(); ++i) {
        TColumnEh *c = m_grid->Column(i);
        c->SetTitleFont(c->SortMarker() == smNoneEh ? QColor(0, 0, 128) : QColor(Qt::red), 0);
        if (c->SortMarker() == smNoneEh)
            continue;
        fields << c->FieldName();
        if (c->SortMarker() == smDownEh)
            descending << c->FieldName();
    }
    TDataSet *list = m_list->List();
    // The declaration's number is kept because a record number means another row once the order
    // changes.
    const QString current = m_list->CurrentND();
    list->DisableControls();
    // The guard switches the controls on again on every way out, also when building the index
    // throws; otherwise the grid would stay frozen.
    const auto enable = qScopeGuard([list] { list->EnableControls(); });
    // The list is moved to index1 first, so that the "sort" index is no longer in use when it is
    // deleted below.
    if (list->GetIndexNames().contains(QStringLiteral("sort")) && list->IndexName() == u"sort")
        list->SetIndexName(QStringLiteral("index1"));
    if (list->GetIndexNames().contains(QStringLiteral("sort")))
        list->DeleteIndex(QStringLiteral("sort"));
    list->AddIndex(QStringLiteral("sort"), fields.join(u';'), 0, descending.join(u';'));
    list->SetIndexName(QStringLiteral("sort"));
    m_list->LocateND(current);
}

void TfmListGtd::ListRowChanged()
{
    if (!m_list)
        return;
    const QString nd = m_list->CurrentND();
    // The data source also reports changes that stay on the same declaration; comparing the number
    // keeps these from loading the goods again. The commands' states are brought up to date in
    // either case.
    const bool rowChanged = nd != m_lastRowND;
    m_lastRowND = nd;
    UpdateCommandStates();
    // A context without a busy state counts as idle.
    const bool idle = !m_busyState || m_busyState->IsIdle();
    if (rowChanged && isVisible() && idle && dm && dm->Decl->Active())
        m_goodsTimer.start();
}

// --- interfaces ------------------------------------------------------------------------

HRESULT TfmListGtd::QueryInterface(REFIID iid, void **object)
{
    // Each interface is a separate base of the window, and its pointer differs from the object's
    // own. The cast has to name the interface before the pointer goes into the untyped result, or
    // the caller would use the wrong method table. Ids not listed here go to the base class.
    if (!object)
        return E_POINTER;
    IUnknown *answer = nullptr;
    if (iid == IID_IZRNDeclListView)
        answer = static_cast<IZRNDeclListView *>(this);
    else if (iid == IID_IZRNSelectedIds)
        answer = static_cast<IZRNSelectedIds *>(this);
    else if (iid == IID_IZRNSelectedRows)
        answer = static_cast<IZRNSelectedRows *>(this);
    else if (iid == IID_IZRNSelectND)
        answer = static_cast<IZRNSelectND *>(this);
    else if (iid == IID_IZRNCurrentId)
        answer = static_cast<IZRNCurrentId *>(this);
    else if (iid == IID_IZRNDocumentTransfer)
        answer = static_cast<IZRNDocumentTransfer *>(this);
    if (!answer)
        return TfrMDIFrame::QueryInterface(iid, object);
    // The reference belongs to the caller, who has to release it.
    answer->AddRef();
    *object = answer;
    return S_OK;
}

HRESULT TfmListGtd::AddHighlight(const QString &nd)
{
    // A number is entered once however often it is added. A repaint is enough, since neither the
    // rows nor the data change.
    if (!DeclListRedList().contains(nd))
        DeclListRedList().append(nd);
    m_grid->viewport()->update();
    return S_OK;
}

HRESULT TfmListGtd::ClearHighlights()
{
    DeclListRedList().clear();
    m_grid->viewport()->update();
    return S_OK;
}

HRESULT TfmListGtd::Reload()
{
    if (m_list)
        m_list->ReloadList();
    return S_OK;
}

QList<int> TfmListGtd::MarkedRecNos() const
{
    return m_grid->SelectedRecNos();
}

// Hands the marked declarations to the collector; with no marks the current one stands in for
// them, and an empty list adds nothing and still succeeds.
HRESULT TfmListGtd::GetSelectedIds(IZRNStrings *collector)
{
    if (!collector || !m_list || !m_list->List())
        return E_FAIL;
    const QList<int> marked = MarkedRecNos();
    if (marked.isEmpty()) {
        if (!m_list->IsEmpty())
            collector->Add(m_list->CurrentND());
        return S_OK;
    }
    TDataSet *list = m_list->List();
    // One field object serves all rows: its value is read inside the callback, while ReadRecordAt
    // has the asked record at hand.
    TField *nd = list->FieldByName(QStringLiteral("ND"));
    for (int recNo : marked)
        if (recNo <= list->RecordCount())
            list->ReadRecordAt(recNo, [&] { collector->Add(nd->AsString()); });
    return S_OK;
}

int TfmListGtd::Count()
{
    return int(MarkedRecNos().size());
}

// The index counts the marked rows from 0, not the rows of the list: with records 4, 7 and 9
// marked, index 1 goes to record 7. dm is then brought to the same declaration. An index outside
// the marks is refused and moves nothing.
HRESULT TfmListGtd::GotoItem(int index)
{
    const QList<int> marked = MarkedRecNos();
    if (!m_list || index < 0 || index >= marked.size())
        return E_INVALIDARG;
    m_list->List()->SetRecNo(marked[index]);
    m_list->LocateDecl(m_list->List());
    return S_OK;
}

HRESULT TfmListGtd::ClearSelection()
{
    m_grid->ResetSelection();
    return S_OK;
}

// Marks the row only if nd is the list's current declaration; for any other number it does nothing
// and still returns S_OK, so a caller has to go to the row first. Marks already set are kept.
HRESULT TfmListGtd::SelectND(const QString &nd)
{
    if (m_list && !m_list->IsEmpty() && m_list->CurrentND() == nd) {
        const int recNo = m_list->List()->RecNo();
        QList<int> marked = MarkedRecNos();
        if (!marked.contains(recNo)) {
            marked.append(recNo);
            m_grid->SelectRecNos(marked);
        }
    }
    return S_OK;
}

QString TfmListGtd::GetCurrentId()
{
    return m_list ? m_list->CurrentND() : QString();
}

QString TfmListGtd::DocumentName()
{
    if (!m_list || m_list->IsEmpty())
        return QStringLiteral("Декларация  ");
    const TField *abbr = m_list->List()->FindField(QStringLiteral("ABBR"));
    return QStringLiteral("Декларация %1 %2").arg(abbr ? abbr->AsString() : QString(), m_list->CurrentND());
}

HRESULT TfmListGtd::GetCaption(QString *text)
{
    if (!text)
        return E_POINTER;
    *text = QStringLiteral("Список ДТ / ТД");
    return S_OK;
}

// --- life cycle -----------------------------------------------------------------------

HRESULT TfmListGtd::SetContext(IUnknown *context)
{
    const HRESULT hr = TfrMDIFrame::SetContext(context);
    m_busyState = nullptr; // the context's busy state goes with it
    // A null context means the window is being detached: only the drops are switched off, and none
    // of the settings below are read.
    if (!context) {
        setAcceptDrops(false);
        return hr;
    }
    m_session = nullptr;
    Supports(context, m_session);
    Supports(context, m_busyState);
    // The stored height counts if it is at least 100 and at most seven tenths of the client area;
    // otherwise the goods grid gets three tenths. In an area of 600 a stored 150 is kept, while 50
    // or 450 (above 420) becomes 180.
    const int height = ReadData3Integer(s_section, QStringLiteral("DBGridEH2_Height"), 0);
    const int client = std::max(1, ClientArea()->height());
    const int goodsHeight = height >= 100 && height <= client * 7 / 10 ? height : client * 3 / 10;
    m_splitter->setSizes({client - goodsHeight, goodsHeight});
    // The splitter has no second widget yet to give the height to, so GoodsGrid gets it later.
    if (!m_goodsGrid)
        m_goodsHeightAsked = goodsHeight;
    m_priceCurrency = ReadData3String(s_section, QStringLiteral("AVCODE"), QStringLiteral("643"));
    // The price column's title names the currency only when it is not the default one; like the
    // height, it waits in a member until the grid is made.
    if (m_priceCurrency != u"643") {
        const QString title = QStringLiteral("%1/Кг").arg(CurrencyLetter(m_priceCurrency));
        if (!m_goodsGrid)
            m_goodsPriceTitle = title;
        else
            for (int i = 0; i < m_goodsGrid->ColumnCount(); ++i)
                if (m_goodsGrid->Column(i)->FieldName() == u"G38Price")
                    m_goodsGrid->Column(i)->SetTitleCaption(title);
    }
    RefreshClientButton();
    // the client choice the start-up setting asks for, once per program run
    static bool s_clientAsked = false;
    if (m_session && !s_clientAsked && setting("РаботаКлиентНаСтарте") == u"Да") {
        // Set before the dialog opens, so that a context set while it is on screen does not open a
        // second one.
        s_clientAsked = true;
        RunGuarded([this] { ClientClick(); });
    }
    setAcceptDrops(true);
    // The current row starts out marked, so commands on marked rows have something to work on at
    // once.
    if (m_list && !m_list->IsEmpty())
        SelectND(m_list->CurrentND());
    m_statusText.clear(); // the new context's status line hears it once
    RefreshStatus();
    m_checkTimer.start();
    return hr;
}

void TfmListGtd::LoadGridLayouts()
{
    LoadGridLayout(s_section + QStringLiteral(".DBGridEh1"), m_grid, glfDocumentWindow);
    if (m_goodsGrid)
        LoadGridLayout(s_section + QStringLiteral(".DBGridEH2"), m_goodsGrid, glfDocumentWindow);
    else
        m_goodsLayoutAsked = true; // read when the grid is made
}

void TfmListGtd::SaveGridLayouts()
{
    // one write for both grids: a process ended halfway keeps the old layouts
    TData3Ini ini;
    TIniBatch batch(ini);
    SaveGridLayoutTo(ini, s_section + QStringLiteral(".DBGridEh1"), m_grid);
    // a grid never made writes what it would have held: the layout it was given
    TZRNGrid *goods = GoodsGrid();
    SaveGridLayoutTo(ini, s_section + QStringLiteral(".DBGridEH2"), goods);
    // The height of a hidden grid says nothing about the user's choice, so the stored value is
    // left as it is.
    if (goods->isVisible())
        ini.WriteInteger(s_section, QStringLiteral("DBGridEH2_Height"), goods->height());
    ini.WriteString(s_section, QStringLiteral("AVCODE"), m_priceCurrency);
    batch.Commit();
    setAcceptDrops(false);
}

void TfmListGtd::closeEvent(QCloseEvent *event)
{
    // The base class decides first: after a refused close the window goes on living, and nothing
    // below may be taken down.
    TfrMDIFrame::closeEvent(event);
    if (!event->isAccepted())
        return;
    SetStatusText(QString());
    // The number of the last current declaration is left in the session under LASTDECL.
    if (m_session && m_list && !m_list->IsEmpty())
        m_session->SetSessionValue(QStringLiteral("LASTDECL"), m_list->CurrentND());
    WriteData3Integer(s_section, QStringLiteral("CheckBox1"), DTListParams().Client.Mode);
    // The grid is hidden before m_doblists, whose table it shows, is released.
    if (m_goodsGrid)
        m_goodsGrid->hide();
    m_doblists.reset();
    DeclListRedList().clear();
}

void TfmListGtd::DeclBlockChanged(bool)
{
    // the list shows its own lock column; the base state goes back to 0
    TfrMDIFrame::DeclBlockChanged(false);
}

// --- states and status ------------------------------------------------------------------

void TfmListGtd::UpdateCommandStates()
{
    // The data module can be made, replaced or removed behind the window. BindList calls this
    // method again once m_list matches, so this pass ends here; the second pass finds no
    // difference and does the work.
    if (m_list != ExistingListData()) {
        m_list = ExistingListData();
        BindList();
        return;
    }
    const bool rows = m_list && !m_list->IsEmpty();
    // These commands work on a current declaration and are of no use in an empty list.
    for (const char *name :
         {"btnDelete", "ToolButton3", "ToolButton4", "N3", "miDelete", "N7", "N5", "miFillG7",
          "miEditComment", "G07DATE_ITEM", "copyNDItem", "miSaveToArchive", "btnSaveToArchive"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(rows);
    const bool filtered = m_list && !m_list->FilterSet().isEmpty();
    Item(QStringLiteral("miResetFilter"))->SetEnabled(filtered);
    Item(QStringLiteral("btnResetFilter"))->SetEnabled(filtered);
    RefreshStatus();
}

void TfmListGtd::RefreshStatus()
{
    if (!m_list)
        return;
    QString text = m_list->GetStatusText();
    const int marked = int(MarkedRecNos().size());
    // One marked row is the normal state and is not mentioned; from two on the count is added.
    if (marked > 1)
        text += QStringLiteral(". Выделено %1 ДТ").arg(marked);
    // Row, selection and command changes all lead here, so the same text comes often and is sent
    // to the status line once. Clearing m_statusText, as SetContext does, forces it to be sent
    // again.
    if (text == m_statusText)
        return;
    m_statusText = text;
    SetStatusText(text);
}

bool TfmListGtd::ClientFilterActive() const
{
    return DTListParams().Client.Mode != 0;
}

// Runs a user's command and turns what it throws into a message, since an exception must not pass
// through Qt's event loop. EAbort ends the command silently. Whatever the outcome, the states of
// the commands are refreshed afterwards, because the command may have changed the list.
void TfmListGtd::RunGuarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const EAbort &) {
        // a refused step has shown its message
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    UpdateCommandStates();
}

// --- commands ----------------------------------------------------------------------------

void TfmListGtd::NewDeclarationClick(int kindWithoutFilter, int kindWithFilter)
{
    // With a client filter on (mode 1 or 2) the second kind opens, and without one the first: the
    // tool bar button passes wkNewDeclWithClient and wkNewDecl in that order.
    TfrToolFrame::ShowWindowDeferred(this, ClientFilterActive() ? kindWithFilter : kindWithoutFilter);
}

void TfmListGtd::EditClick()
{
    if (!m_list || m_list->CurrentND().isEmpty())
        return;
    // A double click may leave a widget holding the mouse, and the window about to open would then
    // get no mouse input.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // The declaration window works on dm, so dm is brought to the list's current row before the
    // window opens.
    m_list->LocateDecl(m_list->List());
    TfrToolFrame::ShowWindowDeferred(this, wkDeclMain);
}

void TfmListGtd::ExportMarkedClick()
{
    const QList<int> marked = MarkedRecNos();
    QStringList numbers;
    TDataSet *list = m_list->List();
    TField *nd = list->FieldByName(QStringLiteral("ND"));
    for (int recNo : marked)
        if (recNo <= list->RecordCount())
            list->ReadRecordAt(recNo, [&] { numbers << nd->AsString(); });
    // The export may move the list, so the current declaration is remembered by number and sought
    // again at the end.
    const QString current = m_list->CurrentND();
    // With no marks an empty list of numbers is passed on, and dm is set to the current row first.
    if (numbers.isEmpty())
        m_list->LocateDecl(list);
    // marked is captured as a copy, so the index keeps its meaning while the marks shrink: with 3,
    // 5 and 8 marked, index 1 takes the mark off record 5 even if 3 has already lost its own. Rows
    // not yet written stay marked if the export stops halfway.
    ExportListDeclarations(numbers, [this, marked](int index) {
        // the row's mark goes once its declaration is written
        QList<int> left = MarkedRecNos();
        left.removeAll(marked.value(index));
        m_grid->SelectRecNos(left);
    });
    if (m_list && !current.isEmpty())
        m_list->LocateND(current);
}

QList<TDeclTypeRef> TfmListGtd::SelectedDeclarations()
{
    QList<TDeclTypeRef> result;
    if (!m_list || m_list->IsEmpty())
        return result;
    TDataSet *list = m_list->List();
    TField *nd = list->FieldByName(QStringLiteral("ND"));
    TField *typ = list->FindField(QStringLiteral("TYP_DCL"));
    // Reads number and type from the record at hand, for the current row as well as for each
    // marked one. The type is 0 when the list has no TYP_DCL field or its text is not a number.
    const auto take = [&] {
        bool ok = false;
        const int type = typ ? typ->AsString().toInt(&ok) : 0;
        result.append({nd->AsString(), ok ? type : 0});
    };
    const QList<int> marked = MarkedRecNos();
    if (marked.isEmpty())
        take();
    for (int recNo : marked)
        if (recNo <= list->RecordCount())
            list->ReadRecordAt(recNo, take);
    return result;
}

void TfmListGtd::ChangeTypeClick()
{
    if (!m_list || m_list->IsEmpty())
        return;
    ChangeDeclType(SelectedDeclarations());
}

// Searches the database, keeps the hits in the blue list and steps through those that the loaded
// list contains. With continueSearch the stored hits are used again and no search dialog is shown.
// The continue command is off from the start and comes back only once a hit has been reached.
void TfmListGtd::SearchClick(bool continueSearch)
{
    if (!m_list || !m_list->List())
        return;
    Item(QStringLiteral("ContinueItem"))->SetEnabled(false);
    if (!continueSearch) {
        TFoundList found;
        const int result = SearchDeclarations(found, 1, false);
        // A result of 2 ends the command without a word and 7 reports that nothing was found; in
        // both cases the hits of the previous search stay stored.
        if (result == 2)
            return;
        if (result == 7) {
            ShowInfoMsg(s_notFound);
            return;
        }
        DeclListBlueList() = found;
        m_grid->viewport()->update();
    }
    TDataSet *list = m_list->List();
    const bool found = FindNextFound(list, &DeclListBlueList(), continueSearch ? 1 : 0, 0);
    Item(QStringLiteral("ContinueItem"))->SetEnabled(found);
    // On a new search this means that the database has hits but the loaded list does not, because
    // a date, workplace, client or filter limit leaves them out. The message therefore offers the
    // settings; a continued search has simply reached its end.
    if (!found) {
        if (continueSearch) {
            ShowInfoMsg(s_notFound);
            return;
        }
        TTaskMessage notice;
        notice.windowTitle = QStringLiteral("Результаты поиска");
        notice.type = mtInformation;
        notice.text =
            QStringLiteral("Искомая декларация найдена в БД, но отсутствует в текущем списке деклараций.");
        notice.expandedInformation = QStringLiteral(
            "Проверьте, какие ограничения наложены на список деклараций. При необходимости отключите "
            "ограничения "
            "по дате, номеру рабочего места или клиенту. Проверьте параметры фильтрации.\r\n\r\nОбратите "
            "внимание, что отключение ограничений может замедлить работу программы!");
        notice.customButtons = {TTaskButton{QStringLiteral("Настройки программы"), s_settingsButton}};
        if (RunTaskMessage(notice) == s_settingsButton)
            OpenProgramSettings();
        return;
    }
    m_grid->ResetSelection();
    // Each yes goes on to the next hit, until the user says no or no hit is left; the list then
    // stays on the last one reached.
    while (AskYesNo(QStringLiteral("Информация найдена. Продолжить поиск"))) {
        if (!FindNextFound(list, &DeclListBlueList(), 1, 0)) {
            ShowInfoMsg(s_notFound);
            Item(QStringLiteral("ContinueItem"))->SetEnabled(false);
            break;
        }
    }
    SelectND(m_list->CurrentND());
    UpdateGoodsGrid();
    if (TDataSet *goodsTable = m_goodsGrid ? m_goodsGrid->DataSet() : nullptr;
        goodsTable && goodsTable->Active()) {
        const QString nd = m_list->CurrentND();
        const TFoundList &blue = DeclListBlueList();
        const int hit = IndexOfFound(nd, 1, &blue, true);
        int g32 = hit >= 0 ? blue[hit].g32 : 0;
        // The goods number is taken from the first hit of this declaration that names one, since a
        // hit may concern the declaration as a whole and have none. Failing that, the current row
        // of dm->Doblist gives it, and if that number is not in the table the grid goes to its
        // first row.
        for (const TFoundItem &item : blue)
            if (item.nd == nd && item.g32 > 0) {
                g32 = item.g32;
                break;
            }
        if (g32 <= 0 && dm && dm->Doblist->Active() && !dm->Doblist->IsEmpty())
            g32 = dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
        if (g32 <= 0 || !goodsTable->Locate(QStringLiteral("G32"), g32))
            goodsTable->First();
    }
}

void TfmListGtd::FilterClick()
{
    if (!m_list)
        return;
    m_list->FilterDialog();
}

void TfmListGtd::ResetFilterClick()
{
    if (!m_list)
        return;
    m_list->ClearFilter();
}

void TfmListGtd::CopyNumberClick()
{
    if (m_list && !m_list->IsEmpty())
        CopyTextToClipboard(m_list->CurrentND());
}

void TfmListGtd::RefreshClick()
{
    if (!m_list)
        return;
    // ReloadDeclTables of the main window re-reads dm's tables first; the
    // list itself is read again here.
    if (dm && dm->decl_reg->Active() && dm->Decl->Active())
        dm->Decl->Refresh();
    m_list->ReloadList();
}

void TfmListGtd::RefreshClientButton()
{
    const TClientParams &client = DTListParams().Client;
    QString name = client.Name;
    // The caption is the stored name, or the name looked up by INN and KPP when only these are
    // known. A client without a name in the register is told apart from no client chosen at all.
    if (name.isEmpty()) {
        if (client.INN.isEmpty()) {
            name = QStringLiteral("...не выбран...");
        } else {
            name = LookupClientField(client.INN, client.KPP, QStringLiteral("ZAYV"));
            if (name.isEmpty())
                name = QStringLiteral("Наименование отсутствует");
        }
    }
    Item(QStringLiteral("btnClient"))->SetCaption(name);
    Item(QStringLiteral("btnClientFilter"))->SetImageIndex(client.Mode);
}

void TfmListGtd::ClientClick()
{
    const std::optional<TClientRecord> chosen = ChooseClient(QStringLiteral("Выберите клиента"));
    if (!chosen) {
        // No choice has two causes: the user cancelled, which needs no message, or the service
        // that offers the register is not installed, which does.
        if (!DeclListServices().ChooseClient)
            ShowWarningMsg(QStringLiteral("Реестр юридических лиц недоступен."));
        return;
    }
    TClientParams &client = DTListParams().Client;
    client.INN = chosen->Value(QStringLiteral("INN"));
    client.KPP = chosen->Value(QStringLiteral("KPP"));
    client.Name = chosen->Value(QStringLiteral("ZAYV"));
    // Choosing a client switches a filter that is off to mode 1; a mode of 2 is kept.
    if (client.Mode == 0)
        client.Mode = 1;
    RefreshClientButton();
    // The null sender applies the mode just set without moving on to the next one.
    btnClientFilterClick(nullptr);
}

// Applies the client filter's mode. A click goes through 0, 1, 2 and back to 0, since (2 + 1) % 3
// is 0. When none of the four boxes to compare is chosen there is nothing to filter by, and the
// mode falls to 0 whoever called.
void TfmListGtd::btnClientFilterClick(QObject *sender)
{
    TClientParams &client = DTListParams().Client;
    int mode = client.Mode;
    if (!client.Box2 && !client.Box8 && !client.Box9 && !client.Box14)
        mode = 0;
    else if (sender)
        mode = (mode + 1) % 3;
    Item(QStringLiteral("btnClientFilter"))->SetImageIndex(mode);
    // With a list the data module receives the mode; without one it is written straight to the
    // parameters, so that the choice is not lost.
    if (m_list)
        m_list->SetClientFilterMode(mode);
    else
        client.Mode = quint8(mode);
    RefreshClientButton();
}

// Turns a switch over and returns its new state. The order matters: the button, the stored option
// and the value in memory all change before the list is read again, as the reading has to see the
// new restriction.
bool TfmListGtd::ToggleListSwitch(const QString &item, const QString &option,
                                  const std::function<void(bool)> &apply)
{
    TTBCustomItem *button = Item(item);
    const bool on = !button->Checked();
    button->SetChecked(on);
    SetDeclListOption(option, on);
    apply(on);
    if (m_list)
        m_list->ReloadList();
    return on;
}

void TfmListGtd::HideBlockedClick()
{
    ToggleListSwitch(QStringLiteral("btnHideBlocked"), QStringLiteral("HIDEBlockedDT"),
                     [](bool on) { DTListParams().HideBlocked = on; });
}

void TfmListGtd::HideIssuedClick()
{
    ToggleListSwitch(QStringLiteral("btnHideIssued"), QStringLiteral("HIDEIssuedDT"),
                     [](bool on) { DTListParams().HideIssued = on; });
}

void TfmListGtd::HideOtherWorkplacesClick()
{
    // Lifting the workplace restriction can make the list much longer, so the size is checked at
    // once, even if the notice has been shown in this run. Switching the restriction on needs no
    // check.
    if (!ToggleListSwitch(QStringLiteral("btnHideOtherWP"), DeclListFlagKey(dlfWorkPlace),
                          [](bool on) { SetDeclListFlag(dlfWorkPlace, on); }))
        CheckLargeList(true);
}

void TfmListGtd::ToggleMarkClick()
{
    if (!IsDeclListMarkingMode() || !m_list || m_list->IsEmpty())
        return;
    TDataSet *list = m_list->List();
    TField *vn = list->FindField(QStringLiteral("VN"));
    if (!vn)
        return;
    // The list row's value decides for both tables, so the two are equal afterwards even if they
    // differed before.
    const bool value = !vn->AsBoolean();
    list->Edit();
    vn->SetAsBoolean(value);
    list->Post();
    // decl_reg is written only if dm could be brought to the same declaration; otherwise the mark
    // would land on another one.
    if (m_list->LocateDecl(list) && dm) {
        TField *regVn = dm->decl_reg->FindField(QStringLiteral("VN"));
        if (!regVn)
            return;
        if (dm->decl_reg->IsEmpty())
            return;
        EditIfBrowsing(dm->decl_reg);
        regVn->SetAsBoolean(value);
        dm->decl_reg->Post();
    }
}

// Advises limiting a list of more than LargeListRows rows. With both the date and the workplace
// limit on there is nothing left to advise. force overrides the once-per-run rule but not the
// user's wish, remembered in the registry, to see the notice no more.
void TfmListGtd::CheckLargeList(bool force)
{
    if (!m_list || m_list->LoadedCount() <= LargeListRows ||
        (DeclListFlag(dlfDateLimit) && DeclListFlag(dlfWorkPlace)))
        return;
    if (s_largeListChecked && !force)
        return;
    s_largeListChecked = true;
    if (IsQuestionRemembered(s_largeListKey))
        return;
    TTaskMessage notice;
    notice.windowTitle = QStringLiteral("Список деклараций");
    notice.type = mtInformation;
    notice.text = QStringLiteral("Список содержит более %1 деклараций. Для ускорения работы рекомендуется "
                                 "ограничить количество деклараций по дате или рабочему месту в настройках "
                                 "программы.")
                      .arg(LargeListRows);
    notice.verificationText = DefaultVerificationText();
    notice.customButtons = {TTaskButton{QStringLiteral("Настройки программы"), s_settingsButton}};
    const int pressed = RunTaskMessage(notice);
    // The tick counts only when a button was pressed; a result of 0 leaves the notice to come
    // again.
    if (pressed != 0 && notice.verificationChecked) {
        try {
            TRegistryIniFile(GetProfileRegKey()).WriteInteger(QStringLiteral("Вопросы"), s_largeListKey, 1);
        } catch (const EZRNError &) {
            // the notice comes again next time
        }
    }
    if (pressed == s_settingsButton)
        OpenProgramSettings();
}

// Shows the goods of the list's current declaration, or hides the grid when the list is empty or
// the option is off. With the option off the goods table is released as well. The grid is made
// here only when there is something to show.
void TfmListGtd::UpdateGoodsGrid()
{
    if (!m_list || m_list->IsEmpty()) {
        if (m_goodsGrid)
            m_goodsGrid->hide();
        return;
    }
    if (!DeclListFlag(dlfGoodsList) || !dm) {
        if (m_goodsGrid)
            m_goodsGrid->hide();
        m_dsDoblist->SetDataSet(nullptr);
        m_doblists.reset();
        return;
    }
    const QString nd = m_list->CurrentND();
    // The rate is 1 for the default currency; for another one it is the cross rate on the
    // declaration's G542 date, or on today's when that is empty. The goods delegate reads it
    // through the pointer it was given.
    m_priceRate = m_priceCurrency == u"643" ? 1 : 0;
    if (m_priceCurrency != u"643") {
        const TField *date = m_list->List()->FindField(QStringLiteral("G542"));
        m_priceRate = CrossRate(QStringLiteral("643"), m_priceCurrency,
                                date && !date->IsNull() ? date->AsVariant().toDate() : QDate::currentDate());
    }
    TDataSet *current = m_doblists ? m_doblists->Table() : nullptr;
    // The table is kept when it already holds goods of this declaration, so repeated calls, for
    // example after a change of currency, read nothing again. A declaration without goods is
    // opened anew each time.
    const bool loaded = current && current->Active() && !current->IsEmpty() &&
                        current->FieldByName(QStringLiteral("ND"))->AsString() == nd;
    if (!loaded) {
        SetGoodsListTables(dm->Doblist, dm->TOVG);
        if (!m_doblists)
            m_doblists = std::make_unique<TDoblists>(true);
        // The grid is taken off the table while it is refilled, so that it does not follow each
        // step of the opening.
        m_dsDoblist->SetDataSet(nullptr);
        m_doblists->Open(nd);
        m_dsDoblist->SetDataSet(m_doblists->Table());
        GoodsGrid()->SetDataSource(m_dsDoblist);
    }
    GoodsGrid()->show();
    // The rate may have changed while the rows stayed the same, so the prices need a repaint of
    // their own.
    m_goodsGrid->viewport()->update();
}

// --- keys and files -----------------------------------------------------------------------

int TfmListGtd::HandleKey(int key, Qt::KeyboardModifiers shift)
{
    // The mask drops the keypad flag that Qt adds, so Enter on the number pad counts as Enter
    // without modifiers.
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // A command run from a key is guarded like one from the menu, and the 1 tells the caller that
    // the key has been used up.
    const auto run = [this](const std::function<void()> &command) {
        RunGuarded(command);
        return 1;
    };
    if (key == Qt::Key_Insert && mods == Qt::NoModifier)
        return run([this] { NewDeclarationClick(wkNewDeclImportWithClient, wkNewDeclImport); });
    if (key == Qt::Key_Insert && (mods == Qt::AltModifier || mods == Qt::ControlModifier))
        return run([this] { NewDeclarationClick(wkNewDeclExportWithClient, wkNewDeclExport); });
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier)
        return run([this] { EditClick(); });
    if (key == Qt::Key_Space && mods == Qt::NoModifier && IsDeclListMarkingMode())
        return run([this] { ToggleMarkClick(); });
    if (key == Qt::Key_Delete && mods == Qt::ControlModifier)
        return run([this] {
            // dm is brought to the list's current row before the deletion starts.
            if (m_list && !m_list->IsEmpty())
                m_list->LocateDecl(m_list->List());
            DeleteMarkedDecls(false);
        });
    if (key == Qt::Key_F9 && mods == Qt::NoModifier)
        return run([this] { LoadActNumbersClick(); });
    // Keys not taken here go to the base class, with the modifiers as they came.
    return TfrMDIFrame::HandleKey(key, shift);
}

// Sorts dropped files by their suffix, in any letter case. An archive or an Excel file is handled
// at once and ends the drop, so only the first of these is taken. XML files are gathered and
// loaded together at the end, after the window has come to the front. Other files are passed over.
void TfmListGtd::DropFiles(const QStringList &files)
{
    if (!Context())
        return;
    QStringList xml;
    for (const QString &file : files) {
        const QString suffix = QFileInfo(file).suffix().toUpper();
        if (suffix == u"ZRN" || suffix == u"ZRNX") {
            int added = 0, other = 0;
            // The tables are read again only if the loading returned a positive number.
            if (LoadArchiveFile(file, files.size() == 1 ? 3 : 4, added, other) > 0)
                ReloadDeclTables();
            return;
        }
        if (suffix == u"XML") {
            xml << file;
        } else if (suffix == u"XLS" || suffix == u"XLSX") {
            OpenInvoiceFromFile(Context(), file);
            return;
        }
    }
    if (QWidget *top = window()) {
        top->raise();
        top->activateWindow();
    }
    if (!xml.isEmpty())
        LoadXmlDeclarations(xml);
}

void TfmListGtd::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends the drop only to a widget that has accepted the drag on entry. Without a context
    // the drag is refused, as DropFiles could do nothing with it.
    if (Context() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfmListGtd::dropEvent(QDropEvent *event)
{
    QStringList files;
    // Links to web addresses also arrive as urls but have no local path, so they are left out.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    RunGuarded([this, files] { DropFiles(files); });
    event->acceptProposedAction();
}

ComPtr<IZRNWindow> CreateListGtdWindow()
{
    // The first pointer keeps the new window alive until the returned one has taken it over. The
    // cast is needed because the caller gets the window's IZRNWindow interface, not the object's
    // own address.
    ComPtr<TfmListGtd> window(new TfmListGtd(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
