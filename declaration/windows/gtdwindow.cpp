// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/gtdwindow.h"

#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/phrases.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/pickers/linkobj.h"
#include "data/client/cdstable.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/goodshighlight.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "declaration/model/fieldsettings.h"
#include "services/config/settingsaccessors.h"
#include <QtWidgets/QAbstractButton>
#include "framework/menus/tbitem.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

// Runs the main sheet of a goods or transit declaration: its layout, toolbar and menu commands,
// shortcuts, context menu and the pickers behind its boxes. The constructor loads the sheet,
// builds the commands, hooks the goods fields, and only then applies the layout and refreshes;
// moving to another declaration repeats the layout and refresh and updates the control states. The
// methods share the global dm, whose Decl, decl_reg and Doblist tables hold the data, and m_items,
// which finds a command by its object name. Commands that print, calculate or move generally post
// pending edits first, so that they work on stored values.
const QString GtdNavigationKey = QStringLiteral("{A201716B-25E5-4185-A671-335CAC628008}");

} // namespace

TfmGTD::TfmGTD(QWidget *owner, IUnknown *context) : TfmDCLDocument(owner, context)
{
    setObjectName(QStringLiteral("fmGTD"));
    LoadSheet(QStringLiteral("TfmGTD"));
    // the resource holds 0 for these
    for (const auto &[name, id] : {std::pair{"G18", 31}, std::pair{"G21", 32}, std::pair{"G29", 33},
                                   std::pair{"G40", 43}, std::pair{"G44", 130}})
        if (TGPanel *panel = Panel(QLatin1String(name)))
            panel->SetDocID(id);
    OnPrint = [this](QObject *) { print("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}", false); };
    OnOutput = [this](QObject *sender) { OutputDeclarationOrKdt(sender); };
    OnCheck = [this](QObject *sender) { CheckDeclaration(sender); };
    // The commands must exist before RefreshView and DeclBlockChanged can switch them, as both
    // find them through m_items.
    buildCommands();
    connectGoodsCode();
    AfterConstruction();
    // The transit layout needs both type condition 7 and a declaration that passes
    // IsDeclFrom20250401; a transit declaration that fails the date test keeps the ordinary
    // layout, though its titles are still the transit ones.
    ApplyTransitLayout(dm && dm->Decl && dm->Decl->Active() && DeclTypeHasCond(7) &&
                       dm->IsDeclFrom20250401());
    RefreshView();
}

TfmGTD::~TfmGTD() = default;

// Posts the goods and declaration tables before the exporter is asked for its map, so that values
// still being edited are in the tables by then.
void TfmGTD::mVttToPiClick()
{
    if (dm) {
        PostIfEditing(dm->Doblist);
        PostIfEditing(dm->Decl);
    }
    TPyObject map;
    GetXmlDocsExporter(QStringLiteral("get_vtt_map"), map, true);
}

QString TfmGTD::DocumentName()
{
    const bool transit = dm && dm->Decl && dm->Decl->Active() && DeclTypeHasCond(7);
    // the ordinary kind is written with a Latin T, as the paper form's title
    return QStringLiteral("%1 - основной лист").arg(transit ? QStringLiteral("ТД") : QStringLiteral("ДT"));
}

// Brings titles, box 27 and command states in line with the current declaration. It must run after
// each change of declaration, because none of these follow the tables by themselves.
void TfmGTD::RefreshView()
{
    const bool transit = dm && dm->Decl && dm->Decl->Active() && DeclTypeHasCond(7);
    if (auto *label = findChild<QLabel *>(QStringLiteral("label2")))
        label->setText(transit ? QStringLiteral("Транзитная декларация")
                               : QStringLiteral("Декларация на товары"));
    if (TGPanel *g27 = Panel(QStringLiteral("G27")))
        g27->setVisible(transit);
    // With no commands built yet the lookups below would give null pointers and be dereferenced,
    // so the refresh stops here.
    if (m_items.isEmpty())
        return;
    const bool active = dm && dm->Decl && dm->Decl->Active();
    m_items.value(QStringLiteral("N4"))->SetVisible(active && DeclTypeHasCond(3));
    // This state also decides whether the date question comes up by itself: the handler of
    // AskWarehouseDateEvent asks only while N7 is enabled.
    m_items.value(QStringLiteral("N7"))
        ->SetEnabled(ListValue(ProgramSettings(), QStringLiteral("РасчетПени")) == u"Да");
    m_items.value(QStringLiteral("mVttToPi"))->SetVisible(transit);
    // Posted, not called, so that the question comes from the event loop after the constructor or
    // the move has finished, not in the middle of it. Qt takes ownership of the event and deletes
    // it.
    QCoreApplication::postEvent(this, new QEvent(AskWarehouseDateEvent));
}

// Creates a command, adds it to its parent and registers it in m_items. Names must be unique,
// since a second item with the same name would replace the first in the map. The click is wrapped
// so that exceptions do not leave the handler: EAbort ends the command silently, and other
// standard exceptions are shown as a message.
TTBItem *TfmGTD::addItem(TTBCustomItem *parent, const char *name, const QString &caption,
                         const std::function<void()> &click, const QKeySequence &shortcut)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->OnClick = [click](QObject *) {
        try {
            click();
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    };
    // An empty sequence, as the toolbar buttons pass, leaves the item without a shortcut.
    if (!shortcut.isEmpty())
        item->SetShortCut(KeySequenceToShortCut(shortcut));
    parent->Add(item);
    m_items.insert(QLatin1String(name), item);
    return item;
}

// Fills four places in turn: the toolbar, the window's own root menu, the documents menu and the
// inherited context menu. The object names given here are the keys by which other methods find the
// items later.
void TfmGTD::buildCommands()
{
    // Makes a click handler that hands the caption to the window services. The caption is captured
    // by value, because the handler runs long after this function has returned.
    const auto pending = [](const QString &caption) {
        return [caption] { DeclWindowServices().OpenGoodsCommand(caption); };
    };
    TTBCustomItem *bar = ToolbarItems();
    addItem(bar, "btnCalc", QStringLiteral("Расчет"), [this] {
        btnCalcClick(false);
    })->SetHint(QStringLiteral("Расчет ДТ (F5)"));
    addItem(bar, "mNextDT", QStringLiteral("Следующая ДТ"), [this] {
        MoveToDeclaration(true);
    })->SetHint(QStringLiteral("Следующая ДТ (Ctrl+стрелка вниз)"));
    addItem(bar, "mPriorDT", QStringLiteral("Предыдущая ДТ"), [this] {
        MoveToDeclaration(false);
    })->SetHint(QStringLiteral("Предыдущая ДТ (Ctrl+стрелка вверх)"));
    addItem(bar, "mVttToPi", QStringLiteral("Выгрузка ТД в ПИ"), [this] {
        mVttToPiClick();
    })->SetHint(QStringLiteral("Выгрузка ТД в ПИ"));

    TTBCustomItem *root = MainMenuRootItem();
    root->SetCaption(QStringLiteral("ДТ"));
    // F5 belongs to this menu item; the toolbar button runs the same calculation but passes false,
    // so CalculateDeclaration can tell the two apart.
    addItem(
        root, "N2", QStringLiteral("Расчет"), [this] { btnCalcClick(true); }, QKeySequence(Qt::Key_F5));
    addItem(root, "N4", QStringLiteral("Расчет для продления временного ввоза"),
            [] { RunDeclSheetCommand(QStringLiteral("Расчет для продления временного ввоза")); });
    addItem(root, "N7", QStringLiteral("Дата помещения на склад"), [this] { N7Click(true); });
    auto *info = new TTBSubmenuItem(root, QStringLiteral("Дополнительные сведения"));
    info->setObjectName(QStringLiteral("TBAddInfoItem"));
    root->Add(info);
    addItem(info, "TBItem6", QStringLiteral("Дополнение - описание товара"),
            pending(QStringLiteral("Дополнение - описание товара")));
    addItem(info, "TBItem5", QStringLiteral("Информация по автомобилям"),
            pending(QStringLiteral("Информация по автомобилям")));
    addItem(
        root, "mPP", QStringLiteral("Платежные поручения"),
        [] { RunDeclSheetCommand(QStringLiteral("Платежные поручения")); },
        QKeySequence(Qt::CTRL | Qt::Key_G));
    addItem(root, "TBItem8", QStringLiteral("Настройка способов уплаты платежей"),
            [] { RunDeclSheetCommand(QStringLiteral("Настройка способов уплаты платежей")); });
    // The number is read at the click, so it is that of the declaration current at that moment;
    // with no declaration table an empty string is passed.
    addItem(root, "miExport2Contract", QStringLiteral("Экспорт в расчет контракта"), [] {
        ExportDeclarationToContract(dm && dm->Decl ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                                                   : QString());
    });
    addItem(root, "miIPORegNums",
            QStringLiteral("Регистрационные номера объектов интеллектуальной собственности"),
            [] { EditDeclIPORegNums(); });

    auto *docs = new TTBSubmenuItem(MainMenu(), QStringLiteral("Документы"));
    MainMenu()->Add(docs);
    auto *printing = new TTBSubmenuItem(docs, QStringLiteral("Печать"));
    docs->Add(printing);
    auto *declaration = new TTBSubmenuItem(printing, QStringLiteral("ДТ (ТД)"));
    printing->Add(declaration);
    addItem(declaration, "tiPrimary", QStringLiteral("Основной лист"),
            [this] { print("{6AA1DA87-ED67-44E7-BA6F-B4789335901E}", true); });
    addItem(declaration, "PrintDT", QStringLiteral("Печать ДТ/ТД"),
            [this] { print("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}", false); });
    addItem(declaration, "TBItem3", QStringLiteral("Реестр экспресс-грузов"),
            [this] { print("{14BF23C3-D972-4AA0-B698-E1FD2509C372}", true); });
    addItem(declaration, "PrintReestr2",
            QStringLiteral("Реестр реэкспортируемых/реимпортируемых экспресс-грузов"),
            [this] { print("{3327E041-86CD-40FF-BEE7-9B892F546639}", true); });
    // The flag pk121 in decl_reg chooses between two reports. FindField is tried first, so a table
    // without that field counts as the flag being off.
    addItem(declaration, "mPrintGoods", QStringLiteral("Печать списка товаров"), [this] {
        const bool list = dm->decl_reg->FindField(QStringLiteral("pk121")) &&
                          dm->decl_reg->FieldByName(QStringLiteral("pk121"))->AsBoolean();
        print(list ? "{8A6AC85D-26AB-4916-969A-96F268DBE4FD}" : "{1E0396A3-37F9-40B0-AFC1-9102ADA62CFB}",
              true);
    });
    auto *load = new TTBSubmenuItem(docs, QStringLiteral("Загрузка / выгрузка"));
    docs->Add(load);
    // Only the pointer to the report type is captured. That holds because the callers pass string
    // literals, which live as long as the program; a pointer to a temporary string would dangle by
    // the time of the click.
    const auto pdf = [](const char *type) {
        return [type] {
            DeclWindowServices().ExportReportToPDF(QLatin1String(type),
                                                   dm->Decl->FieldByName(QStringLiteral("ND"))->AsString(),
                                                   QStringLiteral("%1.pdf"));
        };
    };
    addItem(load, "miExportDTToPDF", QStringLiteral("Выгрузка ДТ в PDF"),
            pdf("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}"));
    addItem(load, "miExportAll2PDF", QStringLiteral("Выгрузка Пакета (ДТ, ДТС, КДТ) в PDF"),
            pdf("{B5FE22F6-C8E5-40E6-820E-C8E79F997359}"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));

    // UpdateContextMenu finds this action by its object name, so the unusual capitals in miFIllG54
    // must stay the same in both places. Passing this as the connection's context ends the
    // connection when the window is destroyed.
    if (QMenu *inherited = MDIContext()->findChild<QMenu *>(QStringLiteral("InheritItems"))) {
        QAction *fill = inherited->addAction(QStringLiteral("Изменить дату в 54 графе"));
        fill->setObjectName(QStringLiteral("miFIllG54"));
        connect(fill, &QAction::triggered, this, [this] { miFillG54Click(); });
    }
}

// Switches the boxes for the transit form. Panels and controls are looked up by name and skipped
// when the sheet lacks them.
void TfmGTD::ApplyTransitLayout(bool on)
{
    TGPanel *g52 = Panel(QStringLiteral("G52"));
    if (!on) {
        for (const char *name : {"ctG521", "ctG522"})
            if (auto *control = findChild<QWidget *>(QLatin1String(name)))
                control->hide();
        // The text starts 20 below the top of its parent and is 25 shorter than the panel, which
        // leaves 5 at the bottom: for a panel 100 high the text is 75 high and ends at 95.
        if (auto *text = findChild<QWidget *>(QStringLiteral("ctG52text")); text && g52)
            text->setGeometry(text->x(), 20, text->width(), g52->height() - 25);
        return;
    }
    // Changes only what it is given: a negative docId or tag and a null caption leave the present
    // value alone. Zero and an empty string are real values, so the call for G50_2 sets the
    // document ID to 0 and clears the caption.
    const auto panel = [this](const char *name, int docId, int tag, const char *caption) {
        TGPanel *p = Panel(QLatin1String(name));
        if (!p)
            return p;
        if (docId >= 0)
            p->SetDocID(docId);
        if (tag >= 0)
            p->setProperty("Tag", tag);
        if (caption)
            p->SetCaption(QString::fromUtf8(caption));
        return p;
    };
    panel("G27", 149, -1, "20 Средства идентификации");
    panel("G50", -1, 50, "50 Перевозчик");
    if (TGPanel *g50_1 = Panel(QStringLiteral("G50_1")))
        g50_1->hide();
    // The panel is moved and its field ctG502 gets the same 550 by 70 size, so the two sizes have
    // to be changed together.
    if (TGPanel *g50_2 = panel("G50_2", 0, -1, "")) {
        g50_2->setGeometry(4, 19, 550, 70);
        if (auto *g502 = findChild<QWidget *>(QStringLiteral("ctG502")))
            g502->setGeometry(0, 0, 550, 70);
    }
    panel("G52", 90, 100, nullptr);
    panel("G53", 60, -1, "53 Сведения о предполагаемом таможенном органе и пункте назначения");
    panel("G55_1", 58, -1, nullptr);
    panel("G20", -1, -1, "Условия поставки");
}

// Prints the report for the current declaration's number, or an empty number when there is no
// declaration table. With post false, pending edits are not posted here.
void TfmGTD::print(const char *reportType, bool post)
{
    if (post)
        PostChanges();
    DeclWindowServices().PrintReport(QLatin1String(reportType),
                                     dm && dm->Decl ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                                                    : QString());
}

// A blocked declaration is not calculated, whichever way the command was reached; the check here
// does not depend on the items having been disabled.
void TfmGTD::btnCalcClick(bool fromMenu)
{
    if (IsDeclBlocked())
        return;
    // The modified mark is dropped before PostChanges, so whatever runs from there on sees this
    // edit as untouched.
    if (auto *g542 = findChild<QLineEdit *>(QStringLiteral("ctG542")))
        g542->setModified(false);
    PostChanges();
    CalculateDeclaration(fromMenu);
}

// Asks for the warehouse date and stores it in SkladData. From the menu it asks even when a date
// is stored; the automatic call passes false and asks only while the field is null.
void TfmGTD::N7Click(bool fromMenu)
{
    if (!dm || !dm->Decl || !dm->Decl->Active())
        return;
    TField *store = dm->Decl->FindField(QStringLiteral("SkladData"));
    if (!store || (!fromMenu && !store->IsNull()))
        return;
    // A missing or null field gives an invalid QDate, which lets the proposal fall through in
    // order: the stored date, then G542, then today.
    const auto dateOf = [](TField *f) {
        return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
    };
    QDate proposed = dateOf(store);
    if (!proposed.isValid())
        proposed = dateOf(dm->Decl->FindField(QStringLiteral("G542")));
    if (!proposed.isValid())
        proposed = QDate::currentDate();
    QString text = proposed.toString(QStringLiteral("dd.MM.yyyy"));
    // Cancelling or confirming a blank text ends the loop with nothing written. Since text is kept
    // between rounds, a wrong entry comes back for correction instead of being lost.
    while (DeclWindowServices().InputQuery(QStringLiteral("Дополнительная информация"),
                                           QStringLiteral("Дата помещения на склад:"), text) &&
           !text.trimmed().isEmpty()) {
        QDate date;
        try {
            // A bad date can show up in two ways, as an EZRNError or as an invalid QDate. Both
            // leave date invalid, so 31.02.2025 leads to the message below and a new question.
            date = QDate::fromString(NormalizeDateText(text.trimmed()), QStringLiteral("dd.MM.yyyy"));
        } catch (const EZRNError &) {
            // not a date of the calendar: asked again below
        }
        if (date.isValid()) {
            dm->Decl->Edit();
            store->SetAsDateTime(QDateToDateTime(date));
            dm->Decl->Post();
            return;
        }
        ShowErrorMsg(QStringLiteral("Неверный формат даты! (правильно %1)")
                         .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    }
}

// Copies the date contained in the declaration number G07 into G542. A number from which no valid
// date can be read changes nothing.
void TfmGTD::miFillG54Click()
{
    if (!dm || !dm->Decl || !dm->Decl->Active())
        return;
    const QDate date = DocNumberDate(dm->Decl->FieldByName(QStringLiteral("G07"))->AsString());
    if (!date.isValid())
        return;
    dm->PushChangeLock(true);
    // The guard releases the lock on every way out, also when Edit or Post throws; without it the
    // push above would stay unmatched.
    const auto done = qScopeGuard([] { dm->PopChangeLock(); });
    dm->Decl->Edit();
    dm->Decl->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(date));
    dm->Decl->Post();
}

void TfmGTD::CopyCurrentGoods()
{
    TfmDCLDocument::CopyCurrentGoods();
    ShowWindowDeferred(this, 2);
}

// The base class goes first, then the two actions are set by the control under the menu. Without a
// control the name is empty, so both are disabled.
void TfmGTD::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmDCLDocument::UpdateContextMenu(popup, control, field);
    const QString name = control ? control->objectName() : QString();
    if (QAction *places = ContextAction(QStringLiteral("miCopyToG312C")))
        places->setEnabled(name == u"ctG311" || name == u"ctG311_PART");
    // Only a filled G07 enables the action. The handler still checks for a valid date, because a
    // number can be present without one.
    if (QAction *g54 = ContextAction(QStringLiteral("miFIllG54")))
        g54->setEnabled(name == u"ctG07" && dm &&
                        !dm->Decl->FieldByName(QStringLiteral("G07"))->AsString().isEmpty());
}

// The conditions are tested on delivery and not when the event was posted, since the declaration
// or the state of N7 may have changed in between. Transit declarations are not asked. The event
// counts as handled even when no question is shown.
bool TfmGTD::event(QEvent *event)
{
    if (event->type() == AskWarehouseDateEvent) {
        TTBCustomItem *n7 = m_items.value(QStringLiteral("N7"));
        if (dm && dm->Decl && dm->Decl->Active() && !DeclTypeHasCond(7) && n7 && n7->Enabled())
            N7Click(false);
        return true;
    }
    return TfmDCLDocument::event(event);
}

void TfmGTD::UpdateControlStates(bool blocked, bool allFields)
{
    TfmDCLDocument::UpdateControlStates(blocked, allFields);
    if (!allFields)
        HighlightGoodsFields(this, true);
    // In all-fields mode every column shows. Otherwise each one follows the field settings under a
    // key made of CTGB, a colon and its field name, such as CTGB:G33 for the column of G33.
    if (auto *grid = findChild<TDBGridEh *>(QStringLiteral("ctGB")))
        for (int i = 0; i < grid->ColumnCount(); ++i) {
            TColumnEh *column = grid->Column(i);
            column->SetVisible(allFields || IsFieldEditable(GetDocumentType(), QStringLiteral("CTGB:%1").arg(
                                                                                   column->FieldName())));
        }
}

namespace {

// The goods fields whose change re-marks the goods boxes.
bool GtdIsHighlightField(const QString &name)
{
    // The match ignores case, so ImpEdi3 here also covers a field named IMPEDI3. A field missing
    // from this list does not re-mark the boxes when it alone changes.
    static const QStringList fields = {
        QStringLiteral("G33"),     QStringLiteral("G41A"),       QStringLiteral("IMPEDI"),
        QStringLiteral("IMPEDI2"), QStringLiteral("ImpEdi3"),    QStringLiteral("EXPEDI"),
        QStringLiteral("EXPEDI2"), QStringLiteral("EXPEDI3"),    QStringLiteral("AKCEDI"),
        QStringLiteral("AKCEDI2"), QStringLiteral("DEPOSITEDI"), QStringLiteral("MARKIROVKA"),
        QStringLiteral("LICEXP"),  QStringLiteral("LICIMP"),     QStringLiteral("KVOTAIMP"),
        QStringLiteral("G315CN"),  QStringLiteral("G315CN2"),    QStringLiteral("DOUBLE"),
        QStringLiteral("KLASS"),   QStringLiteral("REG")};
    return fields.contains(name, Qt::CaseInsensitive);
}

} // namespace

// Re-marks the goods boxes if the changed field matters: one from the goods list when goods is
// true, only aggr when it is false. A null field, meaning no single field is named, passes as a
// match. Nothing is done while the window is hidden, Doblist is closed, all fields are shown or
// the automatic highlight is switched off.
void TfmGTD::highlightAfterChange(TField *field, bool goods)
{
    if (!isVisible() || !dm || !dm->Doblist->Active() || IsAllFieldsMode() || !CfgAutoHighlightFields())
        return;
    if (!field || (goods ? GtdIsHighlightField(field->FieldName())
                         : field->FieldName().compare(u"aggr", Qt::CaseInsensitive) == 0))
        HighlightGoodsFields(this, true);
}

// Watches the goods through a data source of its own, created with the window as parent, so its
// handler does not take the place of one on the sheet's goods source.
void TfmGTD::connectGoodsCode()
{
    m_goodsSource = new TDataSource(this);
    m_goodsSource->setObjectName(QStringLiteral("dsDoblistHighlight"));
    if (dm)
        m_goodsSource->SetDataSet(dm->Doblist);
    m_goodsSource->OnDataChange = [this](TDataSource *, TField *field) { highlightAfterChange(field, true); };
    // Null fields are dropped here because highlightAfterChange would take them as a match and
    // re-mark the boxes for a change that names no field.
    m_dsDecl_reg->OnDataChange = [this](TDataSource *, TField *field) {
        if (field)
            highlightAfterChange(field, false);
    };
    // The filters let eventFilter see when these three edits lose focus.
    for (const char *name : {"ctG33", "ctG334", "ctG361"})
        if (auto *edit = findChild<QWidget *>(QLatin1String(name)))
            edit->installEventFilter(this);
    ConnectRatesButton(this, true);
}

// Runs the exit handling of the goods code and of box 36. Leaving ctG334 works on the ctG33 edit,
// so both parts are handled through the same control. Exceptions are shown here because they must
// not pass through Qt's event delivery. The event then goes on to the base class, so the edit
// still processes its loss of focus.
bool TfmGTD::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        const QString name = watched->objectName();
        try {
            if (name == u"ctG33" || name == u"ctG334")
                TnvedEditExit(findChild<TDBEdit *>(QStringLiteral("ctG33")));
            else if (name == u"ctG361")
                G361EditExit(qobject_cast<TDBEdit *>(watched));
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    }
    return TfmDCLDocument::eventFilter(watched, event);
}

// Besides the base class's work, switches the calculation and transit export commands and
// recomputes the control states. Items not found in m_items are skipped, so a call before the
// commands are built does no harm to them.
void TfmGTD::DeclBlockChanged(bool blocked)
{
    TfmDCLDocument::DeclBlockChanged(blocked);
    for (const char *name : {"btnCalc", "N2", "mVttToPi"})
        if (TTBCustomItem *item = m_items.value(QLatin1String(name)))
            item->SetEnabled(!blocked);
    UpdateControlStates(blocked, IsAllFieldsMode());
}

// Moves to the neighbouring declaration after a confirmation whose answer can be remembered under
// GtdNavigationKey. Returns false when the user declines or there is no filled list, before
// anything is posted or moved.
bool TfmGTD::MoveToDeclaration(bool forward)
{
    if (!AskYesNoRemembered(forward ? QStringLiteral("Перейти на следующую ДТ")
                                    : QStringLiteral("Перейти на предыдущую ДТ"),
                            GtdNavigationKey))
        return false;
    TdmList *list = ExistingListData();
    if (!list || !list->List() || list->IsEmpty())
        return false;
    // Posted before the row changes, so that the edits go to the declaration in which they were
    // made.
    PostChanges();
    TDataSet *rows = list->List();
    if (forward)
        rows->Next();
    else
        rows->Prior();
    // The declaration has to be located for the new row first: the type condition and the date
    // test below are there to describe the declaration just reached. The layout, titles and
    // control states follow from it.
    list->LocateDecl(nullptr);
    ApplyTransitLayout(DeclTypeHasCond(7) && dm->IsDeclFrom20250401());
    RefreshView();
    UpdateControlStates(IsDeclBlocked(), IsAllFieldsMode());
    return true;
}

// Goes to the next goods row after posting the current one. Window 2 is requested when the row
// reached has G32 equal to 2: moving from 1 to 2 shows it, moving from 2 to 3 does not.
void TfmGTD::NextGoodsItem()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    PostChanges();
    dm->Doblist->Next();
    if (dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger() == 2)
        ShowWindowDeferred(this, 2);
}

int TfmGTD::HandleShortCut(QKeyEvent *event)
{
    // Only Ctrl, Shift and Alt are compared, so an arrow key that also carries the keypad modifier
    // still works. Ctrl+Shift with an arrow goes to the base class.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) !=
        Qt::ControlModifier)
        return TfmDCLDocument::HandleShortCut(event);
    switch (event->key()) {
    case Qt::Key_Up:
        MoveToDeclaration(false);
        // The key counts as handled even if the user declined the move, so it is not passed on for
        // another meaning.
        return 1;
    case Qt::Key_Down:
        MoveToDeclaration(true);
        return 1;
    case Qt::Key_Right:
        NextGoodsItem();
        return 1;
    default:
        return TfmDCLDocument::HandleShortCut(event);
    }
}

ComPtr<IZRNWindow> CreateGtdWindow()
{
    ComPtr<TfmGTD> window(new TfmGTD(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}

// Adds the value of a box to the directory it belongs to, trying the declarant, then the
// locations, then the base class. The directory callbacks may be unset, so each is tested before
// it is called.
void TfmGTD::AppendToDict(QWidget *control)
{
    TField *field = nullptr;
    if (!control || !TryGetControlField(control, field) || !field) {
        ShowErrorMsg(QStringLiteral("Поле БД не задано"));
        return;
    }
    const TBoxDirectories &directories = BoxDirectories();
    if (dm && (field->DataSet() == dm->Decl || field->DataSet() == dm->decl_reg) &&
        directories.IsDeclarantField && directories.IsDeclarantField(field->FieldName())) {
        // Posting comes first so that the surname below is read after the pending edits are
        // stored. The surname is taken from G541FIO whichever declarant box was used. This branch
        // ends here even when no append callback is set.
        PostChanges();
        if (directories.AppendDeclarant) {
            TField *surname = dm->Decl->FindField(QStringLiteral("G541FIO"));
            directories.AppendDeclarant(surname ? surname->AsString() : QString());
        }
        return;
    }
    // All three conditions must hold; if the callback for adding is unset, the field goes to the
    // base class.
    if (directories.IsLocationField && directories.IsLocationField(field) && directories.AddLocation) {
        PostChanges();
        directories.AddLocation(GetTableDocKind(field));
        return;
    }
    TfmDCLDocument::AppendToDict(control);
}

// Answers yes for any location field, and for a declarant field of Decl or decl_reg. Everything
// else, including a control without a field, is left to the base class.
bool TfmGTD::CanAppendToDict(QWidget *control)
{
    TField *field = nullptr;
    if (control && TryGetControlField(control, field) && field) {
        const TBoxDirectories &directories = BoxDirectories();
        if (directories.IsLocationField && directories.IsLocationField(field))
            return true;
        if (dm && (field->DataSet() == dm->Decl || field->DataSet() == dm->decl_reg) &&
            directories.IsDeclarantField && directories.IsDeclarantField(field->FieldName()))
            return true;
    }
    return TfmDCLDocument::CanAppendToDict(control);
}

namespace {

bool GtdIsContractPhraseControl(const QWidget *control)
{
    if (!control)
        return false;
    const QString name = control->objectName();
    return name == u"ctG5411DOCNAME" || name == u"ctG5411" || name == u"ctG5411D";
}

} // namespace

void TfmGTD::SelectPhrase(QWidget *control, TField *field)
{
    // SelectG5411Phrase returns true on a cancelled choice too, so the base class's phrase list
    // does not open right after the user has closed this one. The base class takes over only for
    // other controls or when the contract fields are not found.
    if (!GtdIsContractPhraseControl(control) || !SelectG5411Phrase(Box54Tables())) {
        TfmDCLDocument::SelectPhrase(control, field);
        return;
    }
    FillG54DocList();
}

void TfmGTD::AppendToPhrases(QWidget *control, TField *field)
{
    if (GtdIsContractPhraseControl(control)) {
        PostChanges();
        // False means that one of the three contract fields was not found; the control is then
        // treated like an ordinary one.
        if (AppendG5411Phrase(Box54Tables()))
            return;
    }
    TfmDCLDocument::AppendToPhrases(control, field);
}

namespace {

// The first open table in the list that has the field wins, so the order of the tables matters.
// The name, number and date can therefore come from different tables, which is why the callers
// switch the edit state through each field's own table.
TField *GtdContractField(const QList<TDataSet *> &tables, const char *name)
{
    for (TDataSet *table : tables)
        if (table && table->Active())
            if (TField *field = table->FindField(QLatin1String(name)))
                return field;
    return nullptr;
}

} // namespace

// Fills contract name, number and date from one phrase row. The result tells whether the fields
// were found, not whether something was chosen: it is false only when one of them is missing.
bool SelectG5411Phrase(const QList<TDataSet *> &tables)
{
    TField *name = GtdContractField(tables, "G5411DOCNAME");
    TField *number = GtdContractField(tables, "G5411");
    TField *date = GtdContractField(tables, "G5411D");
    if (!name || !number || !date)
        return false;
    QStringList row;
    const int answer = DictPhraseList().Show(
        QStringLiteral("Графа 54. Договор там. представителя с декларантом"), QStringLiteral("CTG5411"),
        {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("D1")},
        {QStringLiteral("Название"), QStringLiteral("Номер"), QStringLiteral("Дата")}, row);
    // Any answer other than 1 or 8 leaves the fields unchanged.
    if (answer != 1 && answer != 8)
        return true;
    const TLastPhrase &phrase = LastChosenPhrase();
    for (TField *field : {name, number, date})
        EditIfBrowsing(field->DataSet());
    name->SetAsString(phrase.Text(1));
    number->SetAsString(phrase.Text(2));
    // A phrase without a date gives an invalid QDate, and the field is then cleared, so the date
    // of an earlier contract does not stay beside the new name and number. The edits are not
    // posted here.
    const QDate d1 = phrase.dates.value(0);
    if (d1.isValid())
        date->SetAsDateTime(QDateToDateTime(d1));
    else
        date->Clear();
    return true;
}

// Stores the current contract as a phrase row that SelectG5411Phrase can read back. Returns false,
// with nothing posted or added, when one of the three fields is missing.
bool AppendG5411Phrase(const QList<TDataSet *> &tables)
{
    const TField *name = GtdContractField(tables, "G5411DOCNAME");
    const TField *number = GtdContractField(tables, "G5411");
    const TField *date = GtdContractField(tables, "G5411D");
    if (!name || !number || !date)
        return false;
    for (const TField *field : {name, number, date})
        PostIfEditing(field->DataSet());
    // name and number in F1 and F2, the date in D1 where the list reads it
    QVariantList values{name->AsString(), number->AsString()};
    // Seven blanks for columns 3 to 9 follow the name and number, which makes nine values, so the
    // date lands in tenth place. Adding or dropping a blank would shift it into another column.
    for (int column = 3; column <= 9; ++column)
        values << QString();
    // A null date is passed as an empty QVariant; read as a number it could pass for a real date.
    values << (date->IsNull() ? QVariant() : QVariant(date->AsFloat()));
    AddPhraseValues(QStringLiteral("CTG5411"), values, 0);
    return true;
}

// Chooses a classifier by the field's name for the boxes of Decl that need special handling. All
// other fields, and those of other tables, go to the base class.
void TfmGTD::SelectDictValue(QWidget *control, TField *field)
{
    // Refreshes the document captions on every way out, including a cancelled choice and the base
    // class's own selection.
    const auto refresh = qScopeGuard([this] { FillG54DocList(); });
    TDataSet *table = field ? field->DataSet() : nullptr;
    if (!dm || !table || table != dm->Decl) {
        TfmDCLDocument::SelectDictValue(control, field);
        return;
    }
    // Upper case makes the comparisons below independent of how the table spells its field names.
    const QString name = field->FieldName().toUpper();
    QString code, chosenName;
    // Opens a code classifier as of the declaration's calculation date, with start as the initial
    // value. The choice comes back through code and chosenName, which are to be used only when the
    // result is true.
    const auto pickCode = [&](const char *classifier, const QString &start) {
        return DeclWindowServices().PickValue(
            {TDeclWindowServices::pkCode, QLatin1String(classifier), QString(), start, GetDeclCalcDate()},
            code, chosenName);
    };
    const auto other = [table](const char *fieldName) { return table->FindField(QLatin1String(fieldName)); };
    if (name == u"G0131") {
        if (pickCode("2019", field->AsString()))
            UpdateFieldString(field, code);
        return;
    }
    if (name == u"G5451" || name == u"G5451NAME") {
        TField *kind = other("G5451");
        TField *kindName = other("G5451NAME");
        // Either box opens the same classifier and a choice fills both, so code and name stay a
        // pair. The start value is the code if there is one, else the name: with an empty G5451
        // the text of G5451NAME is used.
        const QString start = kind && !kind->AsString().isEmpty() ? kind->AsString()
                              : kindName                          ? kindName->AsString()
                                                                  : QString();
        if (!pickCode("2053", start))
            return;
        if (kind)
            SetFieldString(kind, code);
        if (kindName)
            SetFieldString(kindName, chosenName);
        return;
    }
    if (name == u"G521" || name == u"G522") {
        if (pickCode(name == u"G521" ? "5030" : "2068", field->AsString()))
            UpdateFieldString(field, code);
        return;
    }
    // Only while G4910 is 1 does G491 use the warehouse classifier; with another value it falls
    // through to the base class at the end.
    if (name == u"G491" && dm->decl_reg && dm->decl_reg->Active() &&
        dm->decl_reg->FieldByName(QStringLiteral("G4910"))->AsString() == u"1") {
        // a licence: the warehouse classifier gives its number and date
        if (!DeclWindowServices().PickValue({TDeclWindowServices::pkWarehouse, QString(),
                                             QStringLiteral("Справочник складов (мест доставки)"),
                                             field->AsString(), GetDeclCalcDate()},
                                            code, chosenName))
            return;
        SetFieldString(field, code);
        // For this picker chosenName carries the licence date and not a name, so it goes to G492.
        if (TField *date = other("G492"))
            SetFieldString(date, chosenName);
        return;
    }
    TfmDCLDocument::SelectDictValue(control, field);
}
