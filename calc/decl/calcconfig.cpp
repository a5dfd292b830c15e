// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/calcconfig.h"

#include "calc/decl/paymentwindows.h"

#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/g44docs.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/config/settingsaccessors.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The fee codes of the four items of "Ставка", in order.
const char *const s_calcConfigFeeCodes[4] = {"0", "1", "2", "4"};

// The function that shows the dialog, exec() by default. It is returned by reference so that
// SetCalcConfigRunner can replace it and ShowCalcSettings picks up the replacement.
TCalcConfigRunner &CalcConfigRunner()
{
    static TCalcConfigRunner runner = [](TfmCalcConfig &window) { return window.exec(); };
    return runner;
}

// Null when the table is null or closed or has no such field. The helpers below rely on this, so a
// setting missing from the table is read as blank and skipped on writing.
TField *CalcConfigField(TDataSet *table, const QString &name)
{
    return table && table->Active() ? table->FindField(name) : nullptr;
}

QString CalcConfigText(TDataSet *table, const QString &name)
{
    const TField *f = CalcConfigField(table, name);
    return f ? f->AsString() : QString();
}

bool CalcConfigBool(TDataSet *table, const QString &name)
{
    const TField *f = CalcConfigField(table, name);
    return f && !f->IsNull() && f->AsBoolean();
}

// Writes the value when the field exists and holds another one; the row is
// put into edit state first and left there for the caller's post.
void CalcConfigSet(TDataSet *table, const QString &name, const QVariant &value)
{
    TField *f = CalcConfigField(table, name);
    if (!f)
        return;
    // Null counts differently per type. For a bool, null equals false, so storing false over null
    // changes nothing. For an int, null differs from 0, so a 0 is written. Other values are
    // compared as text.
    if (value.typeId() == QMetaType::Bool) {
        if ((!f->IsNull() && f->AsBoolean()) == value.toBool())
            return;
    } else if (value.typeId() == QMetaType::Int) {
        if (!f->IsNull() && f->AsInteger() == value.toInt())
            return;
    } else if (f->AsString() == value.toString()) {
        return;
    }
    // A row already in edit or insert state is left in it, so several calls collect their changes
    // for one post.
    if (table->State() == dsBrowse)
        table->Edit();
    // An empty string is stored as null rather than as empty text.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        f->Clear();
    else
        f->SetAsVariant(value);
}

// Does nothing when the row is not being edited, which is the case when no CalcConfigSet call
// found a difference.
void CalcConfigPost(TDataSet *table)
{
    if (table && (table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

QCheckBox *CalcConfigCheck(const char *name, const QString &caption, QWidget *parent)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// A borderless panel holding one check box, so the form can hide the option with its panel.
QWidget *CalcConfigCheckPanel(const char *name, QWidget *parent, QCheckBox *check)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    // Moves the box from the parent it was created with into the panel, so that hiding the panel
    // hides the box too.
    check->setParent(panel);
    column->addWidget(check);
    return panel;
}

} // namespace

// Only builds the controls and connections; no declaration data is read here. Texts, visibility
// and values that depend on the declaration are set by Prepare, which must run before the dialog
// is shown.
TfmCalcConfig::TfmCalcConfig(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmCalcConfig"));
    setWindowTitle(QStringLiteral("Настройки расчетов"));
    auto *layout = new QVBoxLayout(this);

    auto *fees = new QGroupBox(QStringLiteral("Сборы за таможенное оформление"), this);
    G47Panel = fees;
    G47Panel->setObjectName(QStringLiteral("G47Panel"));
    auto *feesLayout = new QVBoxLayout(fees);
    auto *rateRow = new QHBoxLayout;
    rgSbori = new QGroupBox(QStringLiteral("Ставка"), fees);
    rgSbori->setObjectName(QStringLiteral("rgSbori"));
    rgSboriItems = new QButtonGroup(this);
    auto *rates = new QVBoxLayout(rgSbori);
    const QString captions[4] = {QStringLiteral("очистить"), QStringLiteral("не трогать"),
                                 QStringLiteral("по таможенной стоимости"),
                                 QStringLiteral("20500 рублей (суда)")};
    // The button id is the index into s_calcConfigFeeCodes, so captions and codes must stay in the
    // same order: the fourth button has id 3 and stands for code "4". Prepare and Store both rely
    // on this.
    for (int i = 0; i < 4; ++i) {
        auto *item = new QRadioButton(captions[i], rgSbori);
        rgSboriItems->addButton(item, i);
        rates->addWidget(item);
        // Kept separately because Prepare rewrites this caption according to the calculation date.
        if (i == 3)
            rgSboriShips = item;
    }
    rateRow->addWidget(rgSbori, 1);
    G44Docs = new QToolButton(fees);
    G44Docs->setObjectName(QStringLiteral("G44Docs"));
    G44Docs->setText(QStringLiteral("44"));
    G44Docs->setToolTip(QStringLiteral("Выбор док. гр. 44"));
    rateRow->addWidget(G44Docs, 0, Qt::AlignTop);
    feesLayout->addLayout(rateRow);
    cbCallcAddFields =
        CalcConfigCheck("cbCallcAddFields", QStringLiteral("Перед расчетом выполнять доп. проверки"), fees);
    feesLayout->addWidget(cbCallcAddFields);
    cbCheckC = CalcConfigCheck("cbCheckC", QStringLiteral("Проверить \"С\" по 44 графе"), fees);
    feesLayout->addWidget(cbCheckC);
    layout->addWidget(G47Panel);

    OptionsPanel = new QGroupBox(QStringLiteral("Прочие"), this);
    OptionsPanel->setObjectName(QStringLiteral("OptionsPanel"));
    auto *options = new QVBoxLayout(OptionsPanel);
    DBBitCheckBox1 = CalcConfigCheck("DBBitCheckBox1", QStringLiteral("Расчет депозита"), OptionsPanel);
    DepozitPanel = CalcConfigCheckPanel("DepozitPanel", OptionsPanel, DBBitCheckBox1);
    options->addWidget(DepozitPanel);
    Button3 = new QPushButton(QStringLiteral("Настройка \"Особенность уплаты гр. 47\"..."), OptionsPanel);
    Button3->setObjectName(QStringLiteral("Button3"));
    options->addWidget(Button3);
    Button4 = new QPushButton(QStringLiteral("Настройка \"Способ платежа гр. B\"..."), OptionsPanel);
    Button4->setObjectName(QStringLiteral("Button4"));
    options->addWidget(Button4);
    GroupBox2 = new QGroupBox(QStringLiteral("Врем. ввоз - реально уплаченные платежи за"), OptionsPanel);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *temporary = new QVBoxLayout(GroupBox2);
    auto *months = new QHBoxLayout;
    DBEdit1 = new QLineEdit(GroupBox2);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setMaxLength(2);
    DBEdit1->setMaximumWidth(48);
    months->addWidget(DBEdit1);
    Label3 = new QLabel(QStringLiteral("месяцев"), GroupBox2);
    Label3->setObjectName(QStringLiteral("Label3"));
    months->addWidget(Label3, 1);
    temporary->addLayout(months);
    DBBitCheckBox2 = CalcConfigCheck("DBBitCheckBox2", QStringLiteral("Полное освобождение"), GroupBox2);
    temporary->addWidget(DBBitCheckBox2);
    options->addWidget(GroupBox2);
    DBBitCheckBox3 =
        CalcConfigCheck("DBBitCheckBox3", QStringLiteral("Перевозка ж/д транспортом"), OptionsPanel);
    Panel8 = CalcConfigCheckPanel("Panel8", OptionsPanel, DBBitCheckBox3);
    options->addWidget(Panel8);
    cbG42 = CalcConfigCheck("cbG42", QStringLiteral("Печатать и выгружать графы 22 и 42"), OptionsPanel);
    G42Panel = CalcConfigCheckPanel("G42Panel", OptionsPanel, cbG42);
    options->addWidget(G42Panel);
    layout->addWidget(OptionsPanel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("Продолжить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    buttons->addWidget(Button1);
    Button2 = new QPushButton(QStringLiteral("Отмена"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    // Ties the window size to the layout, so the dialog closes up around panels that Prepare
    // hides.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(G44Docs, &QToolButton::clicked, this, [] {
        EditG44DocSigns({QStringLiteral("01"), QStringLiteral("10")}, 2);
    });
    // Both buttons open the same settings function; the flag tells the box 47 settings (true) from
    // those of box B (false).
    connect(Button3, &QPushButton::clicked, this, [] { ShowPaymentMethodSettings(true); });
    connect(Button4, &QPushButton::clicked, this, [] { ShowPaymentMethodSettings(false); });
    connect(DBBitCheckBox3, &QCheckBox::toggled, this, [this] { ApplyRailRule(); });
}

// Loads the controls from the declaration and decides which options apply. It also sets
// m_railRule, m_depositField and m_g42Applies, which Store uses to know what to write, so it has
// to run before Store. The box cbCheckC is not set here but in LoadState.
void TfmCalcConfig::Prepare()
{
    TDataSet *decl = dm->Decl;
    TDataSet *reg = dm->decl_reg;
    cbCallcAddFields->setChecked(CfgExtraChecksBeforeCalc());

    const QString fees = CalcConfigText(reg, QStringLiteral("_47rub"));
    // A code that matches none of the four leaves all buttons unchecked; Store then finds no
    // checked id and keeps the stored code.
    for (int i = 0; i < 4; ++i)
        if (fees == QLatin1String(s_calcConfigFeeCodes[i]))
            rgSboriItems->button(i)->setChecked(true);
    const QDate calcDate = GetDeclCalcDate();
    // Only the caption depends on the date: from 1 January 2025 it names 28229 roubles, before
    // that or without a valid date 20500. The code stored for this choice is "4" in both cases.
    rgSboriShips->setText(calcDate.isValid() && calcDate >= QDate(2025, 1, 1)
                              ? QStringLiteral("28229 рублей (суда)")
                              : QStringLiteral("20500 рублей (суда)"));

    const bool transit = DeclTypeHasCond(7);
    const bool simpleReimport = DeclTypeHasCond(24) && !DeclTypeHasCond(42);
    DepozitPanel->setVisible(transit || simpleReimport);
    // Remembered for ApplyRailRule and Store, which act on the railway box only in this mode.
    m_railRule = transit;
    if (transit) {
        // The railway box can be changed only when G251 is "20" apart from surrounding spaces. The
        // group below it is then reused for the number of waybills instead of months.
        DBBitCheckBox3->setEnabled(CalcConfigText(decl, QStringLiteral("G251")).trimmed() == u"20");
        GroupBox2->setTitle(QStringLiteral("Основа начисления"));
        Label3->setText(QStringLiteral("Количество накладных"));
    } else {
        GroupBox2->setVisible(DeclTypeHasCond(3));
        Panel8->setVisible(false);
        if (simpleReimport) {
            // The deposit box now works on "_EkuInB", the field the railway box uses in transit.
            // The two never write it together: this branch is reached only without transit, and
            // Store saves the railway box only with it.
            m_depositField = QStringLiteral("_EkuInB");
            DBBitCheckBox1->setText(QStringLiteral("НДС будет оплачен (графа В)"));
        }
    }
    // Must follow the branch above, which may have switched m_depositField and with it the field
    // read here.
    DBBitCheckBox1->setChecked(CalcConfigBool(decl, m_depositField));
    DBEdit1->setText(CalcConfigText(decl, QStringLiteral("_srokvv")));
    DBBitCheckBox2->setChecked(CalcConfigBool(reg, QStringLiteral("fullVV")));
    {
        // Signals are blocked while the stored value is loaded, and ApplyRailRule is called
        // explicitly afterwards. That call is needed anyway, since toggled is not emitted when the
        // box already has the loaded value.
        const QSignalBlocker block(DBBitCheckBox3);
        DBBitCheckBox3->setChecked(CalcConfigBool(decl, QStringLiteral("_EkuInB")));
    }
    ApplyRailRule();

    m_g42Applies = CanOmitG22G42();
    G42Panel->setVisible(m_g42Applies);
    if (m_g42Applies) {
        const TField *config = CalcConfigField(reg, QStringLiteral("config"));
        // The lowest bit has the opposite sense of the box: set means not printed. A config of 5
        // unchecks the box, 4 checks it, and a missing or null value counts as checked.
        cbG42->setChecked(!config || config->IsNull() || (config->AsInteger() & 1) == 0);
    }
    adjustSize();
}

// In transit the group with the number field can be used only while the railway box is checked. In
// other modes the group is left alone, as Prepare has already settled its visibility.
void TfmCalcConfig::ApplyRailRule()
{
    if (!m_railRule)
        return;
    GroupBox2->setEnabled(DBBitCheckBox3->isChecked());
}

// Writes the dialog back to the two tables and the program settings. A cancelled dialog still
// stores "_47rubnew" and the two check settings at the end; everything else needs accepted. Each
// table is posted once, after all its changes.
void TfmCalcConfig::Store(bool accepted)
{
    TDataSet *decl = dm->Decl;
    TDataSet *reg = dm->decl_reg;
    CalcConfigSet(reg, QStringLiteral("_47rubnew"),
                  UseNew47RubRules(GetDeclCalcDate()) ? QStringLiteral("1") : QStringLiteral("0"));
    if (accepted) {
        // The id is -1 when no button is checked, and must not be used as an index into the codes.
        const int fees = rgSboriItems->checkedId();
        if (fees >= 0)
            CalcConfigSet(reg, QStringLiteral("_47rub"), QString::fromLatin1(s_calcConfigFeeCodes[fees]));
        CalcConfigSet(reg, QStringLiteral("fullVV"), DBBitCheckBox2->isChecked());
        if (m_g42Applies) {
            // only the bit of boxes 22 and 42: the other bits of config are not this dialog's
            const TField *config = CalcConfigField(reg, QStringLiteral("config"));
            const int old = config && !config->IsNull() ? config->AsInteger() : 0;
            // Changes the lowest bit alone: with 6 stored, an unchecked box gives 7, and checking
            // it again gives 6. A null config starts from 0, and a checked box then writes that 0.
            CalcConfigSet(reg, QStringLiteral("config"), cbG42->isChecked() ? old & ~1 : old | 1);
        }
    }
    // Outside the accepted block because "_47rubnew" may have changed the row even when the user
    // cancelled.
    CalcConfigPost(reg);
    if (accepted) {
        // By now the dialog has been closed, so isVisible would be false for all its panels.
        // isVisibleTo asks whether the panel would show along with the dialog, which is what
        // Prepare decided.
        if (DepozitPanel->isVisibleTo(this))
            CalcConfigSet(decl, m_depositField, DBBitCheckBox1->isChecked());
        if (m_railRule)
            CalcConfigSet(decl, QStringLiteral("_EkuInB"), DBBitCheckBox3->isChecked());
        // An emptied number field clears the stored value to null through CalcConfigSet.
        CalcConfigSet(decl, QStringLiteral("_srokvv"), DBEdit1->text().trimmed());
        CalcConfigPost(decl);
    }
    SetCfgExtraChecksBeforeCalc(cbCallcAddFields->isChecked());
    SetCfgCheckCSign(cbCheckC->isChecked());
}

// Adds the state of cbCheckC to what the base form saves, under the key and section that LoadState
// reads.
void TfmCalcConfig::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    TData3Ini ini;
    ini.WriteYesNo(section, QStringLiteral("CHECK_C"), cbCheckC->isChecked());
}

void TfmCalcConfig::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    TData3Ini ini;
    // Checked by default, so the option is on until a state has been saved.
    cbCheckC->setChecked(ini.ReadYesNo(section, QStringLiteral("CHECK_C"), true));
}

// Runs the dialog from start to end; the order of the calls is fixed, since Prepare needs the
// constructed form and Store needs the modes Prepare found. Store is called for either outcome and
// is told which it was. The result tells the caller whether the user chose to continue.
bool ShowCalcSettings()
{
    TfmCalcConfig window;
    window.Construct();
    window.Prepare();
    const bool accepted = CalcConfigRunner()(window) == QDialog::Accepted;
    window.Store(accepted);
    return accepted;
}

TCalcConfigRunner SetCalcConfigRunner(TCalcConfigRunner runner)
{
    // The old runner is moved out and the new one put in its place at once. The caller can pass
    // the returned one back in to restore the earlier behaviour.
    TCalcConfigRunner previous = std::move(CalcConfigRunner());
    CalcConfigRunner() = std::move(runner);
    return previous;
}
