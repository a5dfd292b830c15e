// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtwindows.h"

#include "calc/decl/paymentwindows.h"
#include "calc/payorders/fmpp_edit.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/goods/g312edit.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/typeconditions.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/adjustment/kdttransfer.h"
#include "documents/adjustment/kdtxmlload.h"
#include "framework/controls/gpanel.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/gtdtypes.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

namespace {

// The supplement point codes of the sheets' box panels.
void KdtSetPointCodes(TfmDCLDocument &window, bool mainSheet)
{
    const std::pair<const char *, int> codes[] = {
        {"G18", 172},   {"G21", 173},   {"G29", 174},   {"G31_2", 70}, {"G31_3", 162},
        {"G31_4", 163}, {"G31_5", 169}, {"G31_9", 164}, {"G40", 178},  {"G44", 180}};
    for (const auto &[name, code] : codes) {
        if (!mainSheet && (code == 172 || code == 173 || code == 174))
            continue;
        if (TGPanel *panel = window.Panel(QLatin1String(name)))
            panel->setProperty("Tag", code);
    }
}

// The sheet's heading, and box 1 from the declaration itself.
void KdtSheetHeading(QWidget &window)
{
    if (auto *label = window.findChild<QLabel *>(QStringLiteral("label2")))
        label->setText(QStringLiteral("Корректировка декларации на товары"));
    for (const char *name : {"ctG011", "ctG012", "ctG0131"})
        if (auto *edit = window.findChild<TDBEdit *>(QLatin1String(name)); edit && dm) {
            edit->SetDataSource(dm->dsDecl);
            edit->setReadOnly(true);
        }
}

bool KdtGoodsAt(int g32)
{
    return dm->kdt_dob->Locate(QStringLiteral("ND;NPP;G32"),
                               QVariantList{KdtCurrentNd(), KdtCurrentNpp(), g32});
}

// The script module's answer of a distribution: its select_result.
bool KdtSplitScript(const QString &function)
{
    try {
        const TPyObject result = CallScriptFunction(QStringLiteral("gtd.modules.split.split_kdt"), function,
                                                    {KdtCurrentNd(), KdtCurrentNpp()});
        const TPyObject selected = result.attr(QStringLiteral("select_result"));
        return (selected.isCallable() ? selected.call() : selected).isTrue();
    } catch (const std::exception &e) {
        throw EZRNError(QStringLiteral("Ошибка при вызове функции раскидывания расходов:%1%2")
                            .arg(QStringLiteral("\r\n"), QString::fromUtf8(e.what())));
    }
}

} // namespace

// --- the main sheet ------------------------------------------------------------------------------------

TfmKdt::TfmKdt(QWidget *owner, IUnknown *context) : TfrKdt(owner, context)
{
    setObjectName(QStringLiteral("fmKdt"));
    // the official form's sheet, over the adjustment's tables
    LoadSheet(QStringLiteral("TfmGTD"));
    setWindowTitle(QStringLiteral("КДТ1 - основной лист"));
    KdtSetPointCodes(*this, true);
    KdtSheetHeading(*this);
    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *root = MainMenuRootItem();
    const auto correct = [this] {
        PostChanges();
        if (RunCorrectDeclarationCommand(KdtCurrentNpp()))
            refresh();
    };
    addCommand(bar, "mCorrectDT", QStringLiteral("Корректировать ДТ"), correct)
        ->SetHint(QStringLiteral("Перенести изменения в ДТ"));
    addCommand(root, "mmCorrect", QStringLiteral("Корректировать ДТ"), correct);
    addCommand(root, "miDeclChangeRequest", QStringLiteral("Обращение"), [] {
        CallScriptFunction(QStringLiteral("gtd.xmlmap.edsdocs"), QStringLiteral("create_DeclChangeRequest"),
                           {});
    });
    addCommand(bar, "TBItem4", QStringLiteral("Расчет обеспечения"), [this] { openKind(75); });
    addCommand(root, "TBItem5", QStringLiteral("Платежные поручения"), [this] {
        PaymentOrdersClick();
    })->SetShortCut(TextToShortCut(u"Ctrl+G"));
    Item(QStringLiteral("TBItem5"))->SetEnabled(false);
    addCommand(bar, "btnPP", QStringLiteral("Платежные поручения"), [this] { PaymentOrdersClick(); });
    auto *exchange = new TTBSubmenuItem(root, QStringLiteral("Загрузка / выгрузка"));
    exchange->setObjectName(QStringLiteral("mExchange"));
    root->Add(exchange);
    addCommand(exchange, "mXmlLoad", QStringLiteral("Загрузить из XML"), [this] { XmlLoadClick(); });
    addCommand(bar, "btnG47_repay", QStringLiteral("Отсрочка/рассрочка платежей"),
               [this] { ShowG47Repay(IsReadOnly()); });
    addCommand(bar, "btnG3117", QStringLiteral("Лекарственные материалы"), [] {
        EditGoodsDescription(KdtInt(dm->kdt_dob, "G32"), KdtCurrentNpp(), -1, QStringLiteral("G3117"));
    });
    addCommand(bar, "btnAvt", QStringLiteral("Заполнить информацию по автомобилям"),
               [] { MainServices().EditOutsidePoint(199); });
    addCommand(root, "miIPORegNums", QStringLiteral("Номера объектов интеллектуальной собственности"),
               [this] {
                   if (IsReadOnly())
                       return;
                   EditIPORegNums(dm->IPOKDT);
                   if (TField *field = dm->kdt_dob->FindField(QStringLiteral("G332")))
                       OnFieldCleared(field);
               });
    AfterConstruction();
    if (dm && dm->kdt_dob->Active())
        dm->kdt_dob->First();
}

TfmKdt::~TfmKdt() = default;

void TfmKdt::DeferredUpdate()
{
    FillG54DocList();
    if (TTBCustomItem *pp = Item(QStringLiteral("btnPP")))
        pp->SetEnabled(ListValue(ProgramSettings(), QStringLiteral("PP_ENABLED")) == u"Да");
    TfrKdt::DeferredUpdate();
}

void TfmKdt::ShowKdt(int npp)
{
    TfrKdt::ShowKdt(npp);
    for (const char *name : {"btnStavki", "btnAvt"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(!IsReadOnly());
}

void TfmKdt::PaymentOrdersClick()
{
    if (IsReadOnly())
        return;
    PostChanges();
    EditPaymentOrders(dm->kdt_gb, dm->kdt, -1, GetDeclCalcDate(), QString());
    refresh();
}

void TfmKdt::XmlLoadClick()
{
    PostChanges();
    LoadKdtFromXml();
    if (!dm->kdt->IsEmpty()) {
        dm->kdt->Last();
        ShowKdt(KdtCurrentNpp());
    }
    refresh();
}

void TfmKdt::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_PageUp && shift == Qt::ShiftModifier) {
        key = 0;
        openKind(81);
        return;
    }
    if (key == Qt::Key_Right && shift == Qt::ControlModifier) {
        key = 0;
        PostIfEditing(dm->kdt_dob);
        const int before = KdtInt(dm->kdt_dob, "G32");
        dm->kdt_dob->Next();
        if (KdtInt(dm->kdt_dob, "G32") != before && KdtInt(dm->kdt_dob, "G32") == 2)
            openKind(81);
        return;
    }
    TfrKdt::FormKeyDown(key, shift);
}

// --- the additional sheets -----------------------------------------------------------------------------

TfmKdt_dob::TfmKdt_dob(QWidget *owner, IUnknown *context) : TfrKdt(owner, context)
{
    setObjectName(QStringLiteral("fmKdt_dob"));
    LoadSheet(QStringLiteral("TfmGtd_Dob"));
    setWindowTitle(QStringLiteral("КДТ2 - добавочные листы"));
    KdtSetPointCodes(*this, false);
    KdtSheetHeading(*this);
    if (TTBCustomItem *del = Item(QStringLiteral("tbDelKdt")))
        del->SetVisible(false);
    TTBCustomItem *bar = ToolbarItems();
    const struct
    {
        const char *name, *caption, *hint;
    } buttons[] = {{"nbFirst", "|<", "Второй товар"},
                   {"nbPrior", "<", "Предыдущий товар (Ctrl+стрелка влево)"},
                   {"nbNext", ">", "Следующий товар (Ctrl+стрелка вправо)"},
                   {"nbLast", ">|", "Последний товар"}};
    for (int i = 0; i < 4; ++i)
        addCommand(bar, buttons[i].name, QString::fromUtf8(buttons[i].caption), [this, i] {
            NavigatorClick(i);
        })->SetHint(QString::fromUtf8(buttons[i].hint));
    addCommand(bar, "btnG47_repay", QStringLiteral("Отсрочка/рассрочка платежей"),
               [this] { ShowG47Repay(IsReadOnly()); });
    addCommand(bar, "btnAvt", QStringLiteral("Заполнить информацию по автомобилям"),
               [] { MainServices().EditOutsidePoint(199); });
    AfterConstruction();
    if (!dm)
        return;
    OpenKDTTables();
    const int current = KdtInt(dm->Doblist, "G32");
    if (dm->Doblist->RecordCount() < 2 || current != 1)
        KdtGoodsAt(current);
    else if (KdtGoodsAt(2))
        IsGoodsItemPresent(2);
}

TfmKdt_dob::~TfmKdt_dob() = default;

void TfmKdt_dob::ShowKdt(int npp)
{
    TfrKdt::ShowKdt(npp);
    for (const char *name : {"btnStavki", "btnAvt"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(!IsReadOnly());
}

void TfmKdt_dob::NavigatorClick(int button)
{
    TDataSet *goods = dm->kdt_dob;
    PostIfEditing(goods);
    switch (button) {
    case 0:
        // never back to goods item 1: that is the main sheet's
        if (goods->RecordCount() > 1)
            KdtGoodsAt(2);
        break;
    case 1:
        goods->Prior();
        break;
    case 2:
        goods->Next();
        break;
    default:
        goods->Last();
        break;
    }
    const int g32 = KdtInt(goods, "G32");
    IsGoodsItemPresent(g32);
    if (g32 == 1)
        openKind(80);
    else
        refresh();
}

void TfmKdt_dob::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && shift == Qt::ControlModifier) {
        const int button = key == Qt::Key_Left ? 1 : 2;
        key = 0;
        NavigatorClick(button);
        return;
    }
    TfrKdt::FormKeyDown(key, shift);
}

// --- the goods list -------------------------------------------------------------------------------------

TfmListKdtGoods::TfmListKdtGoods(QWidget *owner, IUnknown *context) : TfrKdt(owner, context)
{
    setObjectName(QStringLiteral("fmListKdtGoods"));
    setWindowTitle(QStringLiteral("КДТ - список товаров"));
    QWidget *client = ClientPanel() ? ClientPanel() : ClientArea();
    if (!client->layout())
        new QVBoxLayout(client);
    m_grid = new TZRNGrid(client);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->SetDataSource(dsKdt_dob);
    m_grid->installEventFilter(this);
    m_grid->BeginLayout();
    m_grid->ClearColumns();
    for (const auto &[field, title, width] :
         {std::tuple{"G32", "№", 40}, std::tuple{"isKTS", "Корр.", 45}, std::tuple{"G33", "Код ТНВЭД", 90},
          std::tuple{"G312", "Наименование", 260}, std::tuple{"G311", "Мест", 50},
          std::tuple{"G35", "Вес брутто", 80}, std::tuple{"G38", "Вес нетто", 80},
          std::tuple{"G42", "Факт.стоимость", 105}, std::tuple{"G45D", "Тамож.стоимость до", 135},
          std::tuple{"G45", "Тамож.стоимость", 115}, std::tuple{"G46", "Стат.стоимость", 110}}) {
        TColumnEh *column = m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
        column->SetReadOnly(qstrcmp(field, "G35") != 0 && qstrcmp(field, "G38") != 0);
        if (qstrcmp(field, "isKTS") == 0)
            column->SetCheckboxes(true);
    }
    m_grid->EndLayout();
    m_grid->SetGridReadOnly(true);
    client->layout()->addWidget(m_grid);
    auto *totals = new QWidget(client);
    totals->setObjectName(QStringLiteral("pnlTotals"));
    auto *form = new QFormLayout(totals);
    form->addRow(new QLabel(QStringLiteral("Итого:"), totals));
    for (const char *caption : {"Всего товаров", "Из них в КТС", "Изменение ТС", "Изменение платежей (руб.)",
                                "Вес брутто", "Вес нетто"}) {
        auto *value = new QLabel(totals);
        m_totals.insert(QString::fromUtf8(caption), value);
        form->addRow(QString::fromUtf8(caption) + u':', value);
    }
    client->layout()->addWidget(totals);
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        const TColumnEh *column = m_grid->Column(index.column());
        if (column && column->FieldName() == u"isKTS")
            run([this] { CorrCellClicked(); });
    });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const TColumnEh *column = m_grid->Column(index.column());
        run([this, column] { DoubleClickRow(column ? column->FieldName() : QString()); });
    });

    TTBCustomItem *root = MainMenuRootItem();
    auto *split = new TTBSubmenuItem(root, QStringLiteral("Раскидать расходы/вес"));
    split->setObjectName(QStringLiteral("mSplit"));
    root->Add(split);
    addCommand(split, "miSplitCosts", QStringLiteral("Раскидать расходы"), [this] { SplitKdtCosts(); });
    addCommand(split, "miSplitWeight", QStringLiteral("Раскидать вес"), [this] { SplitKdtWeight(); });
    addCommand(root, "mClearCorrect", QStringLiteral("Убрать корректировку у всех товаров"),
               [this] { SetAllCorrected(false); });
    addCommand(root, "mSetCorrect", QStringLiteral("Установить корректировку у всех товаров"),
               [this] { SetAllCorrected(true); });
    addCommand(ToolbarItems(), "btnEnableEditing", QStringLiteral("Разрешить изменения"),
               [this] { EnableEditingClick(); });
    addCommand(root, "miEnableEditing", QStringLiteral("Разрешить изменения"),
               [this] { EnableEditingClick(); });
    AfterConstruction();
    if (dm) {
        OpenKDTTables();
        KdtGoodsAt(KdtInt(dm->Doblist, "G32"));
    }
}

TfmListKdtGoods::~TfmListKdtGoods() = default;

QLabel *TfmListKdtGoods::Total(const QString &name) const
{
    return m_totals.value(name);
}

void TfmListKdtGoods::ShowKdt(int npp)
{
    TfrKdt::ShowKdt(npp);
    UpdateKdtGoodsTotals();
    const bool service = ServiceMode() && !IsReadOnly();
    for (const char *name : {"mClearCorrect", "mSetCorrect"})
        Item(QLatin1String(name))->SetVisible(service);
    const bool dts = dm->dts->Active() && !dm->dts->IsEmpty();
    Item(QStringLiteral("miSplitCosts"))->SetEnabled(!IsKdtReadOnly() && dts);
    Item(QStringLiteral("miSplitWeight"))->SetEnabled(!IsKdtReadOnly());
}

void TfmListKdtGoods::DeclBlockChanged(bool blocked)
{
    TfrKdt::DeclBlockChanged(blocked);
    for (const char *name : {"mSetCorrect", "btnEnableEditing", "miEnableEditing"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(!blocked);
}

void TfmListKdtGoods::ToggleKdtGoodsItem()
{
    if (!dm || dm->kdt->IsEmpty() || dm->kdt_dob->IsEmpty())
        return;
    TField *flag = dm->kdt_dob->FieldByName(QStringLiteral("ISKTS"));
    const bool on = !flag->AsBoolean();
    EditIfBrowsing(dm->kdt_dob);
    flag->SetAsBoolean(on);
    PostIfEditing(dm->kdt_dob); // the flag's rule may have posted it already
    if (QLabel *count = Total(QStringLiteral("Из них в КТС")))
        count->setText(QString::number(count->text().toInt() + (on ? 1 : -1)));
}

void TfmListKdtGoods::CorrCellClicked()
{
    // a double click's second half toggles nothing
    if (m_toggling || IsKdtReadOnly() || (m_lastToggle.isValid() && m_lastToggle.elapsed() < 500))
        return;
    m_toggling = true;
    const auto done = qScopeGuard([this] { m_toggling = false; });
    ToggleKdtGoodsItem();
    m_lastToggle.start();
}

void TfmListKdtGoods::DoubleClickRow(const QString &field)
{
    if (field == u"isKTS") {
        CorrCellClicked();
        return;
    }
    openKind(KdtInt(dm->kdt_dob, "G32") == 1 ? 80 : 81);
}

bool TfmListKdtGoods::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        const TColumnEh *column = m_grid->Column(m_grid->currentIndex().column());
        if (column && column->FieldName() == u"isKTS") {
            if (!IsKdtReadOnly())
                run([this] { ToggleKdtGoodsItem(); });
            return true;
        }
    }
    return TfrKdt::eventFilter(watched, event);
}

void TfmListKdtGoods::SetAllCorrected(bool compute)
{
    RecomputeItemCorrectedFlags(compute);
    dm->kdt_dob->Refresh();
    UpdateKdtGoodsTotals();
}

void TfmListKdtGoods::EnableEditingClick()
{
    if (!m_editing && !AskYesNo(QStringLiteral("Вы уверены, что хотите разрешить редактирование полей "
                                               "\"Вес брутто\" и \"Вес нетто\" в списка товаров КДТ?")))
        return;
    m_editing = !m_editing;
    for (const char *name : {"btnEnableEditing", "miEnableEditing"})
        Item(QLatin1String(name))->SetChecked(m_editing);
    m_grid->SetGridReadOnly(!m_editing);
}

void TfmListKdtGoods::UpdateKdtGoodsTotals()
{
    if (!dm)
        return;
    double payments = 0;
    KdtOpen(dm->kdt_gb);
    for (dm->kdt_gb->First(); !dm->kdt_gb->Eof(); dm->kdt_gb->Next())
        payments += dm->kdt_gb->FieldByName(QStringLiteral("GB2"))->AsFloat() -
                    dm->kdt_gb->FieldByName(QStringLiteral("GB2_OLD"))->AsFloat();
    Total(QStringLiteral("Изменение платежей (руб.)"))->setText(QString::number(payments, 'f', 2));
    Total(QStringLiteral("Всего товаров"))->setText(KdtText(dm->Decl, "G05"));
    Total(QStringLiteral("Из них в КТС"))->setText(KdtText(dm->kdt, "G05"));
    const auto number = [](TDataSet *ds, const char *name) {
        const TField *f = ds->FindField(QLatin1String(name));
        return f ? f->AsFloat() : 0.0;
    };
    const double change = dm->kdt_dob->RecordCount() == 1
                              ? number(dm->kdt_dob, "G45") - number(dm->kdt_dob, "G45D")
                              : number(dm->kdt, "G12") - number(dm->kdt, "G12D");
    Total(QStringLiteral("Изменение ТС"))
        ->setText(QStringLiteral("%1 %2").arg(QString::number(change, 'f', 2),
                                              RefCurrencyLetter(QStringLiteral("643"))));
    const std::unique_ptr<TcdsQuery> q = KdtSqlOpen(
        dm->kdt_dob, QStringLiteral("SELECT SUM(%1), SUM(%2) FROM %0 WHERE %3 = :ND AND %4 = :NPP"),
        {"G35", "G38", "ND", "NPP"},
        {{QStringLiteral("ND"), KdtCurrentNd()}, {QStringLiteral("NPP"), KdtCurrentNpp()}});
    const auto weight = [](double v) {
        if (v == 0)
            return QString();
        return QString::number(v, 'f', std::abs(v) < 0.001 ? 6 : 3);
    };
    Total(QStringLiteral("Вес брутто"))->setText(weight(q->Fields(0)->AsFloat()));
    Total(QStringLiteral("Вес нетто"))->setText(weight(q->Fields(1)->AsFloat()));
}

void TfmListKdtGoods::SplitKdtCosts()
{
    const int kind = GetCurDtsKind();
    if (kind == 12)
        throw EZRNError(QStringLiteral("ДТС отсутствует"));
    bool done = false;
    try {
        if (kind != 0 && kind != 5)
            throw EZRNError(
                QStringLiteral("Функция \"Раскидать расходы\" не предусмотрена для данного метода ДТС"));
        done = KdtSplitScript(QStringLiteral("split_costs_dts_1"));
    } catch (const EZRNError &e) {
        const QString text = QString::fromUtf8(e.what());
        if (text.startsWith(QStringLiteral("Ошибка при вызове функции раскидывания расходов:")))
            throw;
        throw EZRNError(QStringLiteral("Ошибка при вызове функции раскидывания расходов:%1%2")
                            .arg(QStringLiteral("\r\n"), text));
    }
    if (!done)
        return;
    KdtOpen(dm->dts_dob);
    dm->dts_dob->Refresh();
    CalcDistributeDTSCosts();
    const std::unique_ptr<TcdsQuery> q =
        KdtSqlOpen(dm->dts_dob, QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND ORDER BY %1"),
                   {"D32", "D23A", "ND"}, {{QStringLiteral("ND"), KdtCurrentNd()}});
    for (q->First(); !q->Eof(); q->Next()) {
        if (!KdtGoodsAt(q->Fields(0)->AsInteger()))
            continue;
        EditIfBrowsing(dm->kdt_dob);
        dm->kdt_dob->FieldByName(QStringLiteral("G45"))->SetAsFloat(q->Fields(1)->AsFloat());
        PostIfEditing(dm->kdt_dob);
        for (const char *name : {"G45", "G46"})
            if (TField *f = dm->kdt_dob->FindField(QLatin1String(name)))
                RegisterKdtFieldCorrection(f);
    }
    UpdateKdtGoodsTotals();
}

void TfmListKdtGoods::SplitKdtWeight()
{
    if (!KdtSplitScript(QStringLiteral("split_weight_kdt")))
        return;
    const int g32 = KdtInt(dm->kdt_dob, "G32");
    {
        const TKdtCopyingScope loading; // the data module's rules stay silent
        dm->kdt_dob->DisableControls();
        const auto enable = qScopeGuard([] { dm->kdt_dob->EnableControls(); });
        dm->kdt_dob->Refresh();
        for (dm->kdt_dob->First(); !dm->kdt_dob->Eof(); dm->kdt_dob->Next())
            if (TField *f = dm->kdt_dob->FindField(QStringLiteral("G35")))
                RegisterKdtFieldCorrection(f);
        KdtGoodsAt(g32);
    }
    UpdateKdtGoodsTotals();
}

// --- the factory
// --------------------------------------------------------------------------------------------

ComPtr<IZRNWindow> CreateKdtWindow(int kind)
{
    TfrKdt *window = kind == 80   ? static_cast<TfrKdt *>(new TfmKdt(nullptr, nullptr))
                     : kind == 81 ? static_cast<TfrKdt *>(new TfmKdt_dob(nullptr, nullptr))
                                  : static_cast<TfrKdt *>(new TfmListKdtGoods(nullptr, nullptr));
    ComPtr<TfrKdt> held(window);
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(held.get()));
}
