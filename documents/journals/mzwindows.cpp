// SPDX-License-Identifier: GPL-3.0-or-later
// The seven delivery-journal windows over the window base: the journal each
// binds, its statistics and the labels it keeps current.
#include "documents/journals/mzform.h"

#include "data/client/cdstable.h"
#include "declaration/main/windowclasses.h"
#include "declaration/pickers/countries.h"
#include "documents/journals/dm_deliverylogs.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <optional>

namespace {

QString MzText(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

double MzNumber(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// The cross rate of `from` to `to` on the day; a missing rate warns (once a
// run for a currency) and counts as 1.
double MzRateSafe(const QString &from, const QString &to, const QDate &date)
{
    std::optional<double> rate;
    if (DeliveryLogServices().CrossRate)
        rate = DeliveryLogServices().CrossRate(from, to, date);
    if (rate)
        return *rate;
    ShowWarningOncePerSession(QStringLiteral("Не найден курс валюты %1 на %2")
                                  .arg(from, date.toString(QStringLiteral("dd.MM.yyyy"))),
                              QStringLiteral("VALUTA_NOT_FOUND_") + from);
    return 1.0;
}

QDate MzDate(TDataSet *ds, const char *name)
{
    TField *f = ds ? ds->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

// Puts a label (or two) in the row after the control's row of its form.
void MzLabelsAfter(QWidget *control, const QList<QLabel *> &labels)
{
    if (!control)
        return;
    auto *form =
        control->parentWidget() ? qobject_cast<QFormLayout *>(control->parentWidget()->layout()) : nullptr;
    if (!form)
        return;
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(control, &row, &role);
    auto *holder = new QWidget(control->parentWidget());
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    for (QLabel *label : labels)
        h->addWidget(label);
    h->addStretch();
    form->insertRow(row + 1, QString(), holder);
}

struct TMzJournal
{
    int kind;
    const char *className;
    const char *formName;
    int documentType;
    const char *caption;
    int helpContext;
};

const TMzJournal s_mzJournals[] = {
    {120, "TfmPril6", "fmPril6", 3001, "Журнал учета поступления товаров по ДКД (PRIL6.DBF)", 4250},
    {121, "TfmTir6", "fmTir6", 3003, "Журнал учета поступления товаров по МДП (TIR6.DBF)", 4300},
    {122, "TfmTir_ek", "fmTir_ek", 3004, "Журнал регистрации МДП - экспорт (TIR_EK.DBF)", 4400},
    {123, "TfmTir_im", "fmTir_im", 3005, "Журнал регистрации МДП - импорт (TIR_IM.DBF)", 4450},
    {124, "TfmTir_tr", "fmTir_tr", 3006, "Журнал регистрации транзита (МДП) (TIR_TR.DBF)", 4500},
    {125, "TfmTir_pr", "fmTir_pr", 3007, "Журнал регистрации МДП - прочие виды (TIR_PR.DBF)", 4050},
    {126, "TfmGTD_OUT", "fmGTD_OUT", 3008, "Журнал учета вывоза по ГТД (GTD_OUT.DBF)", 4050},
};

// The journal windows: the one class of the seven, told apart by its journal.
class TMzJournalWindow : public TFormMagaz
{
public:
    TMzJournalWindow(const TMzJournal &journal, TcdsTable *master, TcdsTable *goods)
        : TFormMagaz(nullptr, nullptr), m_journal(journal)
    {
        SetJournal(QLatin1String(journal.formName), master, goods, journal.documentType,
                   QString::fromUtf8(journal.caption), journal.helpContext);
        setProperty("WindowClass", QLatin1String(journal.className));
    }

    void BindDataSets() override
    {
        MasterDataSource->SetDataSet(m_master);
        DetailDataSource->SetDataSet(m_goods);
    }

    bool currencies() const { return m_journal.documentType >= 3003 && m_journal.documentType <= 3007; }
    bool countryLabel() const
    {
        const int t = m_journal.documentType;
        return t == 3001 || t == 3003 || t == 3005 || t == 3006;
    }

    void AddLabels()
    {
        if (currencies()) {
            lblKurs = new QLabel(QStringLiteral("Курс ?.????"), this);
            lblKurs->setObjectName(QStringLiteral("lblKurs"));
            lbl42USD = new QLabel(QStringLiteral("= ?.?? USD"), this);
            lbl42USD->setObjectName(QStringLiteral("lbl42USD"));
            MzLabelsAfter(FieldControl('D', QStringLiteral("G221")), {lblKurs, lbl42USD});
        }
        if (countryLabel()) {
            lblG34 = new QLabel(this);
            lblG34->setObjectName(QStringLiteral("lblG34"));
            MzLabelsAfter(FieldControl('D', QStringLiteral("KODS_PT")), {lblG34});
        }
        if (m_journal.documentType == 3008 && dmDeliveryLogs) {
            dsBDC_OUT = new TDataSource(this);
            dsBDC_OUT->setObjectName(QStringLiteral("dsBDC_OUT"));
            dsBDC_OUT->SetDataSet(dmDeliveryLogs->BDC_OUT);
            ctBDC_OUT = new TZRNGrid(DetailPanel);
            ctBDC_OUT->setObjectName(QStringLiteral("ctBDC_OUT"));
            ctBDC_OUT->SetDataSource(dsBDC_OUT);
            ctBDC_OUT->ClearColumns();
            for (const TMagazLayoutItem &item : MagazLayout(m_formName))
                if (item.area == 'B')
                    ctBDC_OUT->AddColumn(item.field, item.label, 90);
            ctBDC_OUT->hide();
            DetailPanel->layout()->addWidget(ctBDC_OUT);
            GoodsItem = addItem(ToolbarItems(), QStringLiteral("GoodsItem"), QStringLiteral("Товары"),
                                [this] { GoodsItemClick(); });
            GoodsItem->SetHint(QStringLiteral("Редактирование информации по товару"));
            GoodsItem->SetChecked(true);
            G40Item = addItem(ToolbarItems(), QStringLiteral("G40Item"),
                              QStringLiteral("Пред. док-ты по товару"), [this] { GoodsItemClick(); });
            G40Item->SetHint(QStringLiteral("Редактирование списка предшествующих документов по товару"));
        }
        UpdateLabels(nullptr, true);
    }

    // "Товары" and "Пред. док-ты по товару" switch to the other view.
    void GoodsItemClick()
    {
        if (GoodsItem->Checked()) {
            ctBDC_OUT->show();
            DetailGrid->hide();
            DetailScrollBox->hide();
            ctBDC_OUT->setFocus();
            GoodsItem->SetChecked(false);
            G40Item->SetChecked(true);
        } else {
            ctBDC_OUT->hide();
            QWidget *shown = GoodsListSpeedButton->isChecked() ? static_cast<QWidget *>(DetailGrid)
                                                               : static_cast<QWidget *>(DetailScrollBox);
            shown->show();
            shown->setFocus();
            G40Item->SetChecked(false);
            GoodsItem->SetChecked(true);
        }
    }

    void DetailDataSourceDataChange(TField *field) override
    {
        if (suppressed())
            return;
        TFormMagaz::DetailDataSourceDataChange(field);
        UpdateLabels(field, false);
    }

    void MasterDataSourceDataChange(TField *field) override
    {
        if (suppressed())
            return;
        TFormMagaz::MasterDataSourceDataChange(field);
        if (currencies() && field && field->FieldName().toUpper() == u"G542")
            UpdateLabels(nullptr, true);
    }

    void UpdateLabels(TField *field, bool whole)
    {
        const QString name = field ? field->FieldName().toUpper() : QString();
        whole = whole || !field;
        if (lblKurs && (whole || name == u"G42" || name == u"G221")) {
            const QString currency = MzText(m_goods, "G221");
            const QDate date = MzDate(m_master, "G542");
            TField *value = m_goods ? m_goods->FindField(QStringLiteral("G42")) : nullptr;
            if (!currency.isEmpty() && date.isValid() && value && !value->IsNull()) {
                const double rate = MzRateSafe(currency, QStringLiteral("643"), date);
                const double usd = value->AsFloat() * MzRateSafe(currency, QStringLiteral("840"), date);
                lblKurs->setText(QStringLiteral("Курс ") + QString::number(rate, 'f', 4));
                lbl42USD->setText(QStringLiteral("= ") + QString::number(usd, 'f', 2) +
                                  QStringLiteral(" USD"));
            } else {
                lblKurs->setText(QStringLiteral("Курс ?.????"));
                lbl42USD->setText(QStringLiteral("= ?.?? USD"));
            }
        }
        if (lblG34 && (whole || name == u"KODS_PT")) {
            const QString country = MzText(m_goods, "KODS_PT");
            lblG34->setText(country.isEmpty()               ? QString()
                            : MagazHooks().CountryShortName ? MagazHooks().CountryShortName(country)
                                                            : QString());
        }
    }

    void ResetStatistics() override
    {
        m_weight = m_value = m_usd = m_arithmetic = m_net = 0;
        m_amounts.clear();
    }

    void AddToStatistics(TDataSet *goods) override
    {
        if (m_journal.documentType == 3008) {
            m_weight += MzNumber(goods, "G35");
            m_net += MzNumber(goods, "G38");
            m_value += MzNumber(goods, "G45");
            return;
        }
        m_weight += MzNumber(goods, "G35");
        const double value = MzNumber(goods, "G42");
        if (!currencies()) {
            m_value += value;
            return;
        }
        const QString currency = MzText(goods, "G221");
        auto found = std::find_if(m_amounts.begin(), m_amounts.end(),
                                  [&currency](const auto &pair) { return pair.first == currency; });
        if (found == m_amounts.end())
            m_amounts.append({currency, value});
        else
            found->second += value;
        m_arithmetic += value;
        m_usd += value * MzRateSafe(currency, QStringLiteral("840"), MzDate(m_master, "G542"));
    }

    void ShowStatistics() override
    {
        const QString caption = windowTitle();
        if (m_journal.documentType == 3008) {
            ShowInfoMsg(
                QStringLiteral("Статистика пo \"%1\".\r\n\r\nОбщий вес брутто %2 кг)\r\nОбщий вес нетто %3 "
                               "кг)\r\nОбщая таможенная стоимость %4")
                    .arg(caption, FormatFloat(QStringLiteral("#,##0"), m_weight),
                         FormatFloat(QStringLiteral("#,##0"), m_net),
                         FormatFloat(QStringLiteral("#,##0"), m_value)));
        } else if (!currencies()) {
            ShowInfoMsg(
                QStringLiteral("Статистика пo \"%1\".\r\n\r\nОбщий вес %2 (кг)\r\nОбщая фактурная стоимость "
                               "%3 %4")
                    .arg(caption, FormatFloat(QStringLiteral("#,##0"), m_weight),
                         FormatFloat(QStringLiteral("#,##0.00"), m_value),
                         MagazHooks().CurrencyShortName(MzText(m_master, "G221_DELIV"))));
        } else {
            QString lines = QStringLiteral("\r\n");
            for (const auto &[currency, amount] : std::as_const(m_amounts))
                lines += FormatFloat(QStringLiteral("#,##0.00"), amount) + u' ' +
                         MagazHooks().CurrencyShortName(currency) + QStringLiteral("\r\n");
            ShowInfoMsg(
                QStringLiteral("Статистика пo \"%1\".\r\n\r\nОбщий вес %2 (кг)\r\nОбщая фактурная стоимость "
                               "%3\r\nИтого в Долларах США %4\r\nИтого (арифм.) %5")
                    .arg(caption, FormatFloat(QStringLiteral("#,##0"), m_weight), lines,
                         FormatFloat(QStringLiteral("#,##0"), m_usd),
                         FormatFloat(QStringLiteral("#,##0"), m_arithmetic)));
        }
    }

    TDataSource *dsBDC_OUT = nullptr;
    TZRNGrid *ctBDC_OUT = nullptr;
    TTBCustomItem *GoodsItem = nullptr;
    TTBCustomItem *G40Item = nullptr;

private:
    const TMzJournal &m_journal;
    double m_weight = 0, m_value = 0, m_usd = 0, m_arithmetic = 0, m_net = 0;
    QList<QPair<QString, double>> m_amounts;
};

QPair<TcdsTable *, TcdsTable *> MzTables(int kind)
{
    TdmDeliveryLogs *d = dmDeliveryLogs;
    switch (kind) {
    case 120:
        return {d->Pril6, d->Pril6_D};
    case 121:
        return {d->Tir6, d->Tir6_D};
    case 122:
        return {d->Tir_ek, d->Tir_ek_D};
    case 123:
        return {d->Tir_im, d->Tir_im_D};
    case 124:
        return {d->Tir_tr, d->Tir_tr_D};
    case 125:
        return {d->Tir_pr, d->Tir_pr_D};
    default:
        return {d->GTD_OUT, d->GDS_OUT};
    }
}

} // namespace

ComPtr<TFormMagaz> CreateJournalWindow(int kind)
{
    if (!dmDeliveryLogs)
        throw EZRNError(QStringLiteral("Журналы по доставке не открыты."));
    for (const TMzJournal &journal : s_mzJournals) {
        if (journal.kind != kind)
            continue;
        const auto [master, goods] = MzTables(kind);
        for (TcdsTable *t : {master, goods})
            if (!t->Active())
                t->Open();
        ComPtr<TMzJournalWindow> window(new TMzJournalWindow(journal, master, goods));
        window->Construct();
        window->AddLabels();
        return ComPtr<TFormMagaz>(window.get());
    }
    return {};
}

void InstallJournalWindows()
{
    if (!MagazHooks().CountryShortName)
        MagazHooks().CountryShortName = [](const QString &code) {
            return GetCountryField(code, QStringLiteral("KRNAIM"), QString());
        };
    for (const TMzJournal &journal : s_mzJournals) {
        const int kind = journal.kind;
        RegisterWindowClass(QLatin1String(journal.className), [kind](int) {
            ComPtr<TFormMagaz> window = CreateJournalWindow(kind);
            return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
        });
    }
}
