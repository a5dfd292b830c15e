// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/gtddob.h"

#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/goodshighlight.h"
#include "declaration/windows/goodsitems.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace {

// Edits the goods table's current row, so that table's cursor in dm is the state shared by the
// navigator, the copy command and the box checks. A navigator click posts pending edits, moves the
// cursor or calls the goods item routines, and RefreshView then brings the buttons and visibility
// in line. The data source reports row and field changes to goodsRecordChanged, which marks the
// boxes anew. An event filter runs the checks on leaving three of the edits, and a refused
// commodity code gets the focus back through a posted event.
const QString DobND = QStringLiteral("ND");
const QString DobG32 = QStringLiteral("G32");

// The fields whose change re-marks the goods boxes.
bool DobIsHighlightField(const QString &name)
{
    static const QStringList fields = {
        QStringLiteral("G33"),     QStringLiteral("G41A"),       QStringLiteral("IMPEDI"),
        QStringLiteral("IMPEDI2"), QStringLiteral("ImpEdi3"),    QStringLiteral("AKCEDI"),
        QStringLiteral("AKCEDI2"), QStringLiteral("DEPOSITEDI"), QStringLiteral("MARKIROVKA"),
        QStringLiteral("LICEXP"),  QStringLiteral("LICIMP"),     QStringLiteral("KLASS"),
        QStringLiteral("G315CN2"), QStringLiteral("REG"),        QStringLiteral("DOUBLE")};
    return fields.contains(name, Qt::CaseInsensitive);
}

// Answers an empty string while no declaration is active, instead of reading a field of a closed
// table.
QString DobCurrentND()
{
    return dm && dm->Decl && dm->Decl->Active() ? dm->Decl->FieldByName(DobND)->AsString() : QString();
}

} // namespace

TfmGtd_Dob::TfmGtd_Dob(QWidget *owner, IUnknown *context) : TfmDCLDocument(owner, context)
{
    setObjectName(QStringLiteral("fmGtd_Dob"));
    // The sheet is loaded before anything is looked up by name: findChild gives null for a control
    // that does not exist yet, and its filter or handler would be left out silently.
    LoadSheet(QStringLiteral("TfmGtd_Dob"));
    buildCommands();
    m_goodsSource = new TDataSource(this);
    m_goodsSource->setObjectName(QStringLiteral("dsDoblist"));
    if (dm)
        m_goodsSource->SetDataSet(dm->Doblist);
    // A null field stands for a change of the row as a whole and marks the boxes in every case; a
    // single field does so only when it is in the list.
    m_goodsSource->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field || DobIsHighlightField(field->FieldName()))
            goodsRecordChanged();
    };
    if (auto *g33 = findChild<QWidget *>(QStringLiteral("ctG33")))
        g33->installEventFilter(this);
    if (auto *g334 = findChild<QWidget *>(QStringLiteral("ctG334")))
        g334->installEventFilter(this);
    if (auto *g361 = findChild<QWidget *>(QStringLiteral("ctG361")))
        g361->installEventFilter(this);
    OnPrint = [](QObject *) {
        DeclWindowServices().PrintReport(QStringLiteral("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}"),
                                         DobCurrentND());
    };
    OnOutput = [this](QObject *sender) { OutputDeclarationOrKdt(sender); };
    OnCheck = [this](QObject *sender) { CheckDeclaration(sender); };
    ConnectRatesButton(this, false);
    AfterConstruction();
    TcdsTable *goods = dm ? dm->Doblist : nullptr;
    if (goods && goods->Active()) {
        // a declaration of one goods item gets its item 2 at once
        if (goods->RecordCount() < 2)
            NavigatorClick(nbInsert);
        // Item 1 belongs to the main sheet, so the cursor moves on to item 2. In a blocked
        // declaration the insertion above is refused, and with a single item there is then no item
        // 2 to find.
        if (currentNumber() < 2)
            locateItem(2);
    }
    RefreshView();
}

TfmGtd_Dob::~TfmGtd_Dob() = default;

// Runs once, from the constructor, after the sheet is loaded and before the first RefreshView,
// which uses the insert and delete entries of m_navigator without a null check.
void TfmGtd_Dob::buildCommands()
{
    TTBCustomItem *bar = ToolbarItems();
    auto *copy = new TTBItem(bar, QStringLiteral("Скопировать текущий товар"));
    copy->setObjectName(QStringLiteral("btnCopy"));
    copy->SetImageIndex(33);
    copy->SetHint(QStringLiteral("Скопировать текущий товар"));
    copy->OnClick = [this](QObject *) {
        if (!dm || !dm->Doblist || !dm->Doblist->Active())
            return;
        PostChanges();
        // Source and target are the same declaration here: with three items and item 2 current,
        // the copy becomes item 4. The flags 0x800003FF join the ten low bits, gcVehicleCards to
        // gcIPRegisters, with gcFromOtherDecl; gcKeepWeights and gcKeepValues are not among them.
        GoodsItemRoutines().AppendGoodsItem(DobCurrentND(), currentNumber(), GoodsCopyAllFlags);
        RefreshView();
    };
    bar->Add(copy);
    const struct
    {
        TNavigatorButton button;
        const char *name, *caption, *hint;
    } buttons[] = {
        {nbFirst, "nbFirst", "|◄", "Второй товар"},
        {nbPrior, "nbPrior", "◄", "Предыдущий товар (Ctrl+стрелка влево)"},
        {nbNext, "nbNext", "►", "Следующий товар (Ctrl+стрелка вправо)"},
        {nbLast, "nbLast", "►|", "Последний товар"},
        {nbInsert, "nbInsert", "+", "Добавить товар"},
        {nbDelete, "nbDelete", "−", "Удалить товар"},
    };
    for (const auto &b : buttons) {
        auto *item = new TTBItem(bar, QString::fromUtf8(b.caption));
        item->setObjectName(QStringLiteral("DBNavigator1_") + QLatin1String(b.name));
        item->SetHint(QString::fromUtf8(b.hint));
        // The handler needs its own copy of the value, because the array that b refers to is gone
        // when the user clicks.
        const TNavigatorButton button = b.button;
        item->OnClick = [this, button](QObject *) { NavigatorClick(button); };
        bar->Add(item);
        // The enum value is the index: nbDelete is 5 and fills the last of the six slots, so a
        // further button needs a larger array.
        m_navigator[b.button] = item;
    }

    TTBCustomItem *root = MainMenuRootItem();
    root->SetCaption(QStringLiteral("ДТ"));
    auto *more = new TTBSubmenuItem(root, QStringLiteral("Дополнительные сведения"));
    root->Add(more);
    // the supplement's description, the containers of box 31 and the
    // intellectual-property numbers of the goods item
    for (const auto &[name, caption, command] :
         {std::tuple{"TBItem6", "Оборотная сторона - описание товара", "Оборотная сторона - описание товара"},
          std::tuple{"TBItem5", "Информация по автомобилям", GtdDobContainersCommand},
          std::tuple{"miIPORegNums", "Регистрационные номера объектов интеллектуальной собственности", ""}}) {
        auto *item = new TTBItem(more, QString::fromUtf8(caption));
        item->setObjectName(QLatin1String(name));
        const QString text = QString::fromUtf8(command);
        item->OnClick = [text](QObject *) {
            if (text.isEmpty())
                EditDeclIPORegNums();
            else
                DeclWindowServices().OpenGoodsCommand(text);
        };
        more->Add(item);
    }
    auto *docs = new TTBSubmenuItem(MainMenu(), QStringLiteral("Документы"));
    MainMenu()->Add(docs);
    auto *load = new TTBSubmenuItem(docs, QStringLiteral("Загрузка / выгрузка"));
    docs->Add(load);
    for (const auto &[name, caption, report] :
         {std::tuple{"miExportDTToPDF", "Выгрузка ДТ в PDF", "{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}"},
          std::tuple{"miExportAll2PDF", "Выгрузка Пакета (ДТ, ДТС, КДТ) в PDF",
                     "{B5FE22F6-C8E5-40E6-820E-C8E79F997359}"}}) {
        auto *item = new TTBItem(load, QString::fromUtf8(caption));
        item->setObjectName(QLatin1String(name));
        const QString type = QLatin1String(report);
        item->OnClick = [type](QObject *) {
            // The declaration number is read at the click, not when the menu is built, so the
            // entry follows a change of the current declaration.
            DeclWindowServices().ExportReportToPDF(type, DobCurrentND(), QStringLiteral("%1.pdf"));
        };
        load->Add(item);
    }

    // A button the sheet lacks is passed over without an error, so a name changed in the sheet
    // loses its command silently.
    for (const auto &[name, caption] :
         {std::pair{"btnG47_repay", "Возврат"}, std::pair{"BitBtn2", GtdDobContainersCommand}})
        if (auto *button = findChild<QAbstractButton *>(QLatin1String(name))) {
            const QString text = QString::fromUtf8(caption);
            connect(button, &QAbstractButton::clicked, this,
                    [text] { DeclWindowServices().OpenGoodsCommand(text); });
        }
    // the box 47 additions of a declaration of type 273
    if (auto *d47 = findChild<QAbstractButton *>(QStringLiteral("btnD47")))
        connect(d47, &QAbstractButton::clicked, this, [this] { ShowWindowDeferred(this, wkD47List); });
    if (auto *medicine = findChild<QAbstractButton *>(QStringLiteral("btnG3117")))
        connect(medicine, &QAbstractButton::clicked, this,
                [this] { OpenGoodsDescription(QStringLiteral("G3117")); });
}

void TfmGtd_Dob::UpdateControlStates(bool blocked, bool allFields)
{
    // The base class sets the control states first and the highlighting goes on top of them; with
    // allFields set it is skipped.
    TfmDCLDocument::UpdateControlStates(blocked, allFields);
    if (!allFields)
        HighlightGoodsFields(this, false);
}

// Answers 0 when the goods table is absent, closed or empty, so callers need no check of their own
// before comparing numbers.
int TfmGtd_Dob::currentNumber() const
{
    TcdsTable *goods = dm ? dm->Doblist : nullptr;
    return goods && goods->Active() && !goods->IsEmpty() ? goods->FieldByName(DobG32)->AsInteger() : 0;
}

bool TfmGtd_Dob::locateItem(int g32)
{
    // Both key parts are given, so the same goods number under another declaration cannot match.
    // Only dm is tested here; the constructor and NavigatorClick make sure of an active table
    // before they call.
    return dm && dm->Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{DobCurrentND(), g32});
}

QString TfmGtd_Dob::DocumentName()
{
    const bool transit = dm && dm->Decl && dm->Decl->Active() && DeclTypeHasCond(7);
    // the ordinary kind is written with a Latin T, as on the main sheet
    return QStringLiteral("%1 - добавочный лист").arg(transit ? QStringLiteral("ТД") : QStringLiteral("ДT"));
}

void TfmGtd_Dob::RefreshView()
{
    const bool active = dm && dm->Decl && dm->Decl->Active();
    if (auto *label = findChild<QLabel *>(QStringLiteral("label1")))
        label->setText(active && DeclTypeHasCond(7) ? QStringLiteral("Транзитная декларация")
                                                    : QStringLiteral("Декларация на товары"));
    if (auto *d47 = findChild<QWidget *>(QStringLiteral("btnD47")))
        d47->setVisible(active && GetDeclType() == 273);
    // Called outright as well, because the visibility of the processing value depends on the
    // declaration type, which no goods row change reports.
    goodsRecordChanged();
    const bool blocked = IsDeclBlocked();
    const int count = dm && dm->Doblist->Active() ? dm->Doblist->RecordCount() : 0;
    m_navigator[nbInsert]->SetEnabled(!blocked);
    // Deletion needs a second item, since with a count of 1 only the main sheet's item is left;
    // insertion is possible at any count.
    m_navigator[nbDelete]->SetEnabled(!blocked && count > 1);
    if (TTBCustomItem *copy = ToolbarItems()->findChild<TTBCustomItem *>(QStringLiteral("btnCopy")))
        copy->SetEnabled(!blocked);
}

void TfmGtd_Dob::goodsRecordChanged()
{
    // the processing value shows only for the types that have it
    const bool processing = dm && dm->Decl && dm->Decl->Active() && DeclTypeHasCond(3);
    auto *g45d = findChild<QWidget *>(QStringLiteral("ctG45D"));
    if (g45d)
        g45d->setVisible(processing);
    // The label also needs its box to be reachable by Tab. The & binds tighter than &&, so the
    // mask applies to the focus policy alone.
    if (auto *label = findChild<QWidget *>(QStringLiteral("Label133")))
        label->setVisible(processing && g45d && g45d->focusPolicy() & Qt::TabFocus);
    // The window is not yet visible during construction, so the calls made there set visibility
    // only and mark nothing.
    if (isVisible() && dm && dm->Doblist->Active())
        HighlightGoodsFields(this, false);
}

void TfmGtd_Dob::DeclBlockChanged(bool blocked)
{
    TfmDCLDocument::DeclBlockChanged(blocked);
    UpdateControlStates(blocked, IsAllFieldsMode());
    // Comes last and asks IsDeclBlocked itself, not the parameter, to set the insert, delete and
    // copy entries.
    RefreshView();
}

void TfmGtd_Dob::NavigatorClick(TNavigatorButton button)
{
    // A call that arrives while another is still running is dropped; it would otherwise change the
    // cursor and m_lastGoodsNumber under the outer call.
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || m_inNavigator)
        return;
    TcdsTable *goods = dm->Doblist;
    m_inNavigator = true;
    // Clears the flag on each way out, early returns and exceptions included; a flag left set
    // would make the navigator dead.
    const auto done = qScopeGuard([this] { m_inNavigator = false; });
    if ((button == nbInsert || button == nbDelete) && IsDeclBlocked())
        return;
    if (goods->RecordCount() > 1 || button == nbInsert) {
        // Edits are posted before the number is taken, because the insertion and deletion below
        // work from m_lastGoodsNumber. They stay posted even when the deletion question is then
        // refused.
        PostChanges();
        m_lastGoodsNumber = currentNumber();
        if (button == nbFirst) {
            locateItem(2); // the first additional sheet is item 2
            return;
        }
        if (button == nbDelete && !AskYesNo(QStringLiteral("Удалить текущий товар")))
            return;
    } else if (button == nbDelete) {
        return; // item 1 belongs to the main sheet and is never deleted here
    }
    const QString nd = DobCurrentND();
    switch (button) {
    case nbFirst:
        // Reached only without a second item; with more than one, nbFirst has already returned
        // above.
        goods->First();
        break;
    case nbPrior:
        goods->Prior();
        break;
    case nbNext:
        goods->Next();
        break;
    case nbLast:
        goods->Last();
        break;
    case nbInsert:
        // The new item follows the current one: with item 3 of 5 current it becomes item 4, and
        // the former items 4 and 5 become 5 and 6.
        GoodsItemRoutines().InsertGoodsItem(nd, m_lastGoodsNumber);
        // Posted, not sent, so the focus moves only after this method has finished its refresh.
        QCoreApplication::postEvent(this, new QEvent(G33FocusEvent));
        PostChanges();
        break;
    case nbDelete:
        // A run with equal ends is a single item: (3, 3) removes item 3, and the former item 4
        // takes its number.
        GoodsItemRoutines().DeleteGoodsItems(nd, {{m_lastGoodsNumber, m_lastGoodsNumber}});
        // The rows are read again before they are counted and searched, since the deletion has
        // renumbered them.
        goods->Refresh();
        if (goods->RecordCount() > 1) {
            // After deleting item 3 of 5, the former item 4 is found as number 3. After deleting
            // item 5 of 5 that number no longer exists, so item 4 is taken.
            if (!locateItem(m_lastGoodsNumber) && !locateItem(m_lastGoodsNumber - 1))
                locateItem(2);
        } else {
            goods->First(); // only the main sheet's item is left
        }
        break;
    }
    RefreshView();
    // Prior from item 2, or the deletion of the last additional item, ends on item 1, which this
    // window does not show; window 1 is asked for instead.
    if (currentNumber() == 1)
        ShowWindowDeferred(this, 1);
}

bool TfmGtd_Dob::ctG33Exit()
{
    auto *edit = findChild<TDBEdit *>(QStringLiteral("ctG33"));
    // A blank or unchanged code passes at once, so merely tabbing through the box asks nothing.
    if (!edit || !dm || edit->text().trimmed().isEmpty() || !edit->isModified())
        return true;
    // Cleared before anything can take the focus away: the question below may cause another
    // FocusOut, and that nested call then ends at the test above.
    edit->setModified(false);
    // The typed code must be stored before the scan moves the cursor off this row.
    PostChanges();
    const QString code = edit->text().trimmed();
    const int current = currentNumber();
    TcdsTable *goods = dm->Doblist;
    int other = 0;
    const TBookmark here = goods->GetBookmark();
    // Stops at the first other item with the same trimmed code, in table order. Next still runs
    // once after a match, which does no harm because the number has already been read.
    for (goods->First(); !goods->Eof() && other == 0; goods->Next())
        if (goods->FieldByName(QStringLiteral("G33"))->AsString().trimmed() == code &&
            goods->FieldByName(DobG32)->AsInteger() != current)
            other = goods->FieldByName(DobG32)->AsInteger();
    // The cursor returns before the question and before the code is applied, so both concern the
    // item the user was editing.
    goods->GotoBookmark(here);
    if (other != 0 &&
        !AskYesNoWarning(
            QStringLiteral("Внимание! Данный код уже присутствует в декларации (товар № %1). Продолжить?")
                .arg(other))) {
        // The focus is still on its way out at this point, so it is fetched back by a posted event
        // once the current one is done.
        QCoreApplication::postEvent(this, new QEvent(G33FocusEvent));
        return false;
    }
    DeclWindowServices().ApplyCommodityCode(dm->GetRateDate(), edit, 6);
    return true;
}

bool TfmGtd_Dob::event(QEvent *event)
{
    if (event->type() == G33FocusEvent) {
        // A disabled edit cannot take the focus; the event counts as handled either way.
        if (auto *g33 = findChild<QWidget *>(QStringLiteral("ctG33")); g33 && g33->isEnabled())
            g33->setFocus();
        return true;
    }
    return TfmDCLDocument::event(event);
}

bool TfmGtd_Dob::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        // the code's errors are shown; they never leave the event
        try {
            // The result is not needed, since a refusal acts through the posted event. Leaving
            // ctG334 runs the same check, which still looks at ctG33 and ends early if that edit
            // is unmodified.
            if (watched->objectName() == u"ctG33" || watched->objectName() == u"ctG334")
                ctG33Exit();
            else if (watched->objectName() == u"ctG361")
                G361EditExit(qobject_cast<TDBEdit *>(watched));
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    }
    // The event goes on to the base class, so the edit still gets its own focus handling.
    return TfmDCLDocument::eventFilter(watched, event);
}

int TfmGtd_Dob::HandleShortCut(QKeyEvent *event)
{
    // Only Ctrl, Shift and Alt are compared, so a keypad flag on the arrow does not matter, while
    // Ctrl+Shift+Left is left to the base class.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
        Qt::ControlModifier) {
        if (event->key() == Qt::Key_Left) {
            NavigatorClick(nbPrior);
            return 1;
        }
        if (event->key() == Qt::Key_Right) {
            NavigatorClick(nbNext);
            return 1;
        }
    }
    return TfmDCLDocument::HandleShortCut(event);
}

void TfmGtd_Dob::PostDeferredUpdate()
{
    TfmDCLDocument::PostDeferredUpdate();
    if (auto *grid = findChild<TZRNGrid *>(QStringLiteral("ctG47")); grid && dm)
        LoadGridLayout(dm->decl_G47->objectName(), grid, 23);
}

void TfmGtd_Dob::BeforeHide()
{
    // Saved before the base class hides the window, and only from a visible grid. The key is the
    // data set's object name, the same one PostDeferredUpdate loads with.
    if (auto *grid = findChild<TZRNGrid *>(QStringLiteral("ctG47")); grid && grid->isVisible() && dm)
        SaveGridLayout(dm->decl_G47->objectName(), grid);
    TfmDCLDocument::BeforeHide();
}

void TfmGtd_Dob::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The base class goes first; the state set below for caption panels then has the last word.
    TfmDCLDocument::UpdateContextMenu(popup, control, field);
    if (QAction *settings = ContextAction(QStringLiteral("MDIFieldSettings"));
        settings && IsCaptionPanel(control))
        settings->setEnabled(IsFieldSettingsMode());
}

void TfmGtd_Dob::SelectDictValue(QWidget *control, TField *field)
{
    PostChanges();
    TfmDCLDocument::SelectDictValue(control, field);
}

bool TfmGtd_Dob::HasPhraseList(QWidget *control, TField *field)
{
    // Must agree with SelectPhrase, which answers for this same control with the country
    // selection.
    return control && control->objectName() == u"ctG34" ? true
                                                        : TfmDCLDocument::HasPhraseList(control, field);
}

void TfmGtd_Dob::SelectPhrase(QWidget *control, TField *field)
{
    if (control && control->objectName() == u"ctG34" && field) {
        QString code = field->AsString();
        if (DeclWindowServices().SelectCountry(QStringLiteral("Выбор страны происхождения"),
                                               GetDeclCalcDate(), code)) {
            // The data set has to be in edit mode before the field is assigned. A cancelled
            // selection never gets here, so it leaves the row untouched.
            field->DataSet()->Edit();
            // Only the first two characters are kept; a three-character code would lose its last
            // one.
            field->SetAsString(code.left(2));
        }
        return;
    }
    TfmDCLDocument::SelectPhrase(control, field);
}

ComPtr<IZRNWindow> CreateGtdDobWindow()
{
    // This pointer keeps the window alive until the returned interface pointer has taken hold of
    // it.
    ComPtr<TfmGtd_Dob> window(new TfmGtd_Dob(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
