// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/d47/fmlistd47.h"

#include "calc/d47/d47calc.h"
#include "data/client/cdstable.h"
#include "declaration/goods/goodspickers.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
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

const QString s_d47Section = QStringLiteral("fmListD47");

TD47RatesRoutine &D47RatesRoutine()
{
    static TD47RatesRoutine routine;
    return routine;
}

QString D47WinText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

} // namespace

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
    m_grid = new TZRNGrid(splitter);
    m_grid->setObjectName(QStringLiteral("lst"));
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns(); // the columns below, not one per field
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
        if (name == u"G32")
            column->SetVisible(false);
    }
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
    addItem(menu, QStringLiteral("mSumG47"), QStringLiteral("Платежи по товару"),
            [this] { SetShowPayments(!m_showPayments); });
    addItem(menu, QStringLiteral("miCopyToAllGoods"), QStringLiteral("Скопировать во все товары"),
            [this] { CopyToAllClick(); });
    LoadGridLayout(objectName(), m_grid, 0);
    SetShowPayments(ReadData3Integer(s_d47Section, QStringLiteral("SumModeD47_G47"), 0) == 1);
    OnPrint = {};
    OnOutput = {};
    UpdateItemLabel();
}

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

TTBItem *TfmListD47::addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                             const std::function<void()> &click, const QString &hint)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    if (!hint.isEmpty())
        item->SetHint(hint);
    item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    m_items.insert(name, item);
    return item;
}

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
    if (reg->Active() && !reg->IsEmpty() && D47WinText(reg, "G05_NTF").isEmpty()) {
        reg->Edit();
        reg->FieldByName(QStringLiteral("G05_NTF"))->SetAsString(QStringLiteral("1"));
        reg->Post();
    }
    if (!dm->D47->Active())
        dm->D47->Open();
    UpdateItemLabel();
}

void TfmListD47::UpdateItemLabel()
{
    m_label->setText(
        QStringLiteral("Номер товара в ДТ: %1").arg(dm ? D47WinText(dm->Doblist, "G32").toInt() : 0));
}

void TfmListD47::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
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

void TfmListD47::CalcClick()
{
    if (AskYesNo(
            QStringLiteral("Внимание! Расчет производится на основном листе ДТ. Открыть основной лист ДТ")))
        ShowWindowDeferred(this, 1);
}

void TfmListD47::RatesClick()
{
    const QString code = D47WinText(dm->D47, "G33");
    const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
    if (!manager) {
        ShowInfoMsg(QStringLiteral("Ставки по товару: товарная номенклатура пока не входит в программу."));
        return;
    }
    const int version = VersionForDate(QDateToDateTime(QDate::currentDate()));
    if (manager->CheckCode(version, code, QDateToDateTime(QDate::currentDate()), false) != 0)
        throw EZRNError(QStringLiteral("Код ТН ВЭД %1 не найден!").arg(code));
    if (const TD47RatesRoutine &routine = D47RatesRoutine())
        routine(version, code);
    else
        ShowInfoMsg(QStringLiteral("Ставки дополнения гр. 47 пока не входят в программу."));
}

void TfmListD47::AddClick()
{
    dm->D47->Append();
}

void TfmListD47::DeleteClick()
{
    if (!dm->D47->IsEmpty())
        dm->D47->Delete();
}

void TfmListD47::LoadPreviousClick()
{
    // the copied codes go in without the additional-information picker
    dm->SetCopying(true);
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
    const QString name = field->FieldName().toUpper();
    if (name != u"G362" && name != u"G363" && name != u"G364")
        return;
    CopyD47ValueToAll(field->FieldName(), field->AsString());
}

void TfmListD47::SetShowPayments(bool on)
{
    m_showPayments = on;
    m_paymentsPane->setVisible(on);
    if (TTBCustomItem *item = Item(QStringLiteral("mSumG47")))
        item->SetChecked(on);
}

void TfmListD47::SelectFieldValue(QWidget *, TField *field)
{
    if (!field)
        return;
    const QString name = field->FieldName().toUpper();
    if (name == u"G362" || name == u"G363" || name == u"G364" || name == u"G33" || name == u"G334" ||
        name == u"G41A" || name == u"G40_1" || name == u"G315CN" || name == u"G315CN2" || name == u"G34") {
        ShowInfoMsg(
            QStringLiteral("Выбор значения графы %1 для дополнения гр. 47 пока не входит в программу.")
                .arg(field->FieldName()));
        return;
    }
    PickFieldValue(field);
}

TD47RatesRoutine SetD47RatesRoutine(TD47RatesRoutine routine)
{
    TD47RatesRoutine previous = std::move(D47RatesRoutine());
    D47RatesRoutine() = std::move(routine);
    return previous;
}

void InstallD47Window()
{
    RegisterWindowClass(QStringLiteral("TfmListD47"), [](int) {
        ComPtr<TfmListD47> window(new TfmListD47(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
