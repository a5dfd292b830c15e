// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/contracts/contractcalc.h"

#include "calc/bridge/pycalcobj.h"
#include "calc/contracts/dm_con.h"
#include "calc/contracts/fmkontrakt.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/currency/fmvaluta.h"
#include "services/python/pybridge.h"

#include <QtCore/QLocale>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Drives the contract calculation over the one contracts module: it finds or makes a contract's
// header, hands calculating and deleting to the Python scripts, resets a contract and spreads a
// sum over its goods. Most routines work on the current row of Kon, so the right contract has to
// be located by NUM before they run. Pending edits are posted ahead of a calculation, and a scope
// guard re-reads the tables after a script call, even one that raised. The spreading dialog only
// collects values, which SpreadAmount then writes. The install routines at the end connect all
// this to the declaration's module and to the scripts.
const QString s_contractScripts = QStringLiteral("gtd.modules.contract.contracts");

int ContractNum(Tdm_con &con)
{
    return con.Kon->FieldByName(QStringLiteral("NUM"))->AsInteger();
}

// Only open tables with an edit or insert under way are posted; Post is not called on the others.
void ContractPostAll(Tdm_con &con)
{
    for (TcdsTable *t : con.ContractTables())
        if (t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
            t->Post();
}

// Halves go away from zero: with 0 decimals 2.5 becomes 3 and -2.5 becomes -3.
double ContractRound(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The runner lives in a function-local static handed out by reference, so what
// SetSpreadDialogRunner puts there serves every later dialog. By default the dialog runs modally.
TSpreadDialogRunner &ContractSpreadRunner()
{
    static TSpreadDialogRunner runner = [](TfmAddSumma &dialog) { return dialog.exec(); };
    return runner;
}

} // namespace

// A missing module becomes an error with a message here instead of a null dereference in the
// caller.
Tdm_con &ContractModule()
{
    if (!dm_con)
        throw EZRNError(QStringLiteral("Модуль расчета контрактов не создан"));
    return *dm_con;
}

void PrepareContract(int num)
{
    Tdm_con &con = ContractModule();
    if (!con.Kon->Active())
        con.Kon->Open();
    // Locate also makes the contract current. When it is missing, the appended row stays in insert
    // state until the Post below.
    if (!con.Kon->Locate(QStringLiteral("NUM"), num)) {
        con.Kon->Append();
        con.Kon->FieldByName(QStringLiteral("NUM"))->SetAsInteger(num);
    }
    // Stores the appended row, so that filling in G121 starts as a separate edit of an existing
    // record.
    if (con.Kon->State() == dsEdit || con.Kon->State() == dsInsert)
        con.Kon->Post();
    TField *g121 = con.Kon->FieldByName(QStringLiteral("G121"));
    // A currency already present is kept, so preparing the same contract again does not overwrite
    // the user's choice.
    if (g121->AsString().trimmed().isEmpty()) {
        QString currency = QStringLiteral("978");
        if (con.KonDop->Active() && !con.KonDop->IsEmpty())
            if (const QString v = con.KonDop->FieldByName(QStringLiteral("G45v"))->AsString().trimmed();
                !v.isEmpty())
                currency = v;
        EditDataSet(con.Kon);
        g121->SetAsString(currency);
        con.Kon->Post();
    }
}

void RunContractCalculation(int num, bool showProtocol)
{
    // A negative number leaves before the module is asked for, so it does not raise even when
    // there is no module.
    if (num < 0)
        return;
    Tdm_con &con = ContractModule();
    if (num > 0) {
        if (!con.Kon->Active())
            con.Kon->Open();
        // Without this return the calculation would run for whichever contract happened to be
        // current.
        if (!con.Kon->Locate(QStringLiteral("NUM"), num))
            return;
    }
    RunContractCalc(showProtocol);
}

void RunContractCalc(bool showProtocol)
{
    Tdm_con &con = ContractModule();
    ContractPostAll(con);
    // Read after posting, so a contract just entered already has its stored number; with Kon
    // closed the scripts get 0.
    const int num = con.Kon->Active() ? ContractNum(con) : 0;
    // Declared before the script object, so it fires after that object is released, and also when
    // the calculation raises halfway.
    const auto refresh = qScopeGuard([&con] { con.RefreshContractTables(); });
    const TPyObject calc = GetCalcObject(4, QString(), num);
    calc.callMethod(QStringLiteral("calc_all_goods"));
    // The protocol belongs to the object that has just calculated, so it is fetched before that
    // object goes out of scope.
    if (showProtocol)
        ShowCalcLogWindow(calc.callMethod(QStringLiteral("get_log_object")));
}

void DeleteContract(int num)
{
    Tdm_con &con = ContractModule();
    // The re-read also happens when the script fails, as it may have changed some tables by then.
    const auto refresh = qScopeGuard([&con] { con.RefreshContractTables(); });
    CallScriptFunction(s_contractScripts, QStringLiteral("delete_contract"), {num});
}

void ClearContract(int num)
{
    Tdm_con &con = ContractModule();
    // The dependent rows go first and by number, so they are deleted even if no header with this
    // number is found below.
    con.DeleteContractRows(num, {con.kont47, con.koncu, con.KonDop, con.KonDopCC});
    if (!con.Kon->Locate(QStringLiteral("NUM"), num))
        return;
    EditDataSet(con.Kon);
    con.Kon->FieldByName(QStringLiteral("Type"))->SetAsInteger(0);
    con.Kon->FieldByName(QStringLiteral("Pref1"))->SetAsBoolean(false);
    // Today's date at midnight, without a time part.
    con.Kon->FieldByName(QStringLiteral("G542"))
        ->SetAsDateTime(QDateTimeToDateTime(QDate::currentDate().startOfDay()));
    con.Kon->FieldByName(QStringLiteral("ED"))->SetAsBoolean(false);
    // These fields become null rather than 0 or empty text. G121 is among them, so the next
    // PrepareContract chooses the currency afresh.
    for (const char *name :
         {"G11", "G15A", "G17A",     "G16",   "G221",  "G474",  "G474A", "G474Av", "Sum47", "sum38",
          "G12", "G121", "MAX_PLAT", "CNTRB", "CNTRC", "CNTRD", "CNTRE", "CNTRG",  "CNTRJ", "CNTRK"})
        con.Kon->FieldByName(QLatin1String(name))->Clear();
    con.Kon->Post();
}

// Works in two passes over the goods: the first collects each row's base and the total, the second
// writes the shares. Bases are matched to rows by position, so both passes must meet the rows in
// the same order. For example, 100 over three equal weights gives 33.33, 33.33 and 33.34, or 33,
// 33 and 34 when rounding to whole units.
void SpreadAmount(double amount, const QString &currency, int proportion, bool round)
{
    Tdm_con &con = ContractModule();
    TcdsTable *goods = con.KonDop;
    if (goods->State() == dsEdit || goods->State() == dsInsert)
        goods->Post();
    const QDate date = con.CalcDate();
    const QString base = proportion == 1 ? QStringLiteral("G45") : QStringLiteral("G38");
    // the base of each row, for the customs value in the dialog's currency
    QList<double> bases;
    double total = 0;
    for (goods->First(); !goods->Eof(); goods->Next()) {
        double value = goods->FieldByName(base)->AsFloat();
        // Rows may hold different currencies, so their values are brought to the dialog's currency
        // before they are added up and compared.
        if (proportion == 1)
            value *= ContractRefs().CrossRate(
                goods->FieldByName(QStringLiteral("G45v"))->AsString().trimmed(), currency, date);
        bases << value;
        total += value;
    }
    // No goods is not an error; this test precedes the zero total, which would otherwise raise for
    // an empty contract.
    if (bases.isEmpty())
        return;
    // Checked before the first edit because the total is the divisor of every share.
    if (total == 0)
        throw EZRNError(proportion == 1
                            ? QStringLiteral("Нельзя раскидать сумму: общая стоимость товаров равна нулю")
                            : QStringLiteral("Нельзя раскидать сумму: общий вес товаров равен нулю"));
    // The part of the amount not yet given to a row.
    double remaining = amount;
    int i = 0;
    goods->DisableControls();
    // Restores the controls even if a rate lookup or a Post raises in the middle of the loop.
    const auto enable = qScopeGuard([goods] { goods->EnableControls(); });
    // each share is rounded as it is added, and the last row takes what the
    // rounded ones left: the shares add up to the amount exactly
    const int decimals = round ? 0 : 2;
    for (goods->First(); !goods->Eof(); goods->Next(), ++i) {
        // This value stands for the last row only; the earlier rows replace it with their
        // proportional share.
        double share = ContractRound(remaining, 2);
        if (i + 1 < bases.size()) {
            share = ContractRound(bases[i] * amount / total, decimals);
            remaining -= share;
        }
        TField *target = goods->FieldByName(QStringLiteral("G45"));
        // The conversion runs the opposite way to the first pass: from the dialog's currency into
        // the row's own. At a rate of 2, a share of 33.33 becomes 66.66.
        const double converted =
            share * ContractRefs().CrossRate(
                        currency, goods->FieldByName(QStringLiteral("G45v"))->AsString().trimmed(), date);
        goods->Edit();
        // The share is added to the value already in the row, so spreading twice adds twice.
        target->SetAsFloat(ContractRound(target->AsFloat() + ContractRound(converted, decimals), 2));
        goods->Post();
    }
    goods->Refresh();
}

TfmAddSumma::TfmAddSumma(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmAddSumma"));
    setWindowTitle(QStringLiteral("Раскидывание стоимости"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Укажите сумму для раскидывания"), this);
    auto *row = new QHBoxLayout(group);
    Amount = new QLineEdit(group);
    Amount->setObjectName(QStringLiteral("edSumma"));
    Currency = new QLineEdit(group);
    Currency->setObjectName(QStringLiteral("edValuta"));
    Currency->setMaximumWidth(60);
    auto *pick = new QPushButton(QStringLiteral("..."), group);
    pick->setMaximumWidth(30);
    row->addWidget(Amount);
    row->addWidget(Currency);
    row->addWidget(pick);
    layout->addWidget(group);
    auto *kind = new QGroupBox(QStringLiteral("Раскидывать пропорционально:"), this);
    auto *kindRow = new QVBoxLayout(kind);
    Proportion = new QButtonGroup(this);
    const QStringList captions{QStringLiteral("весу"), QStringLiteral("таможенной стоимости")};
    for (int i = 0; i < captions.size(); ++i) {
        auto *button = new QRadioButton(captions[i], kind);
        // The button ids are the `proportion` values SpreadAmount expects: 0 for weight, 1 for
        // customs value. Reordering the captions would change their meaning.
        Proportion->addButton(button, i);
        kindRow->addWidget(button);
    }
    Proportion->button(0)->setChecked(true);
    layout->addWidget(kind);
    Round = new QCheckBox(QStringLiteral("Округлять до целого значения"), this);
    layout->addWidget(Round);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfmAddSumma::OkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pick, &QPushButton::clicked, this, &TfmAddSumma::PickCurrency);
    // Only a stored 1 ticks the box; a missing entry counts as 0.
    Round->setChecked(ReadData3Integer(QStringLiteral("config"), QStringLiteral("round"), 0) == 1);
}

void TfmAddSumma::PickCurrency()
{
    QString code;
    // The field is rewritten only after a confirmed choice; otherwise the typed code stays. Date
    // must be set by whoever opens the dialog.
    if (SelectValutaCode(Currency->text().trimmed(), code, QDateTimeToDateTime(Date.startOfDay())))
        Currency->setText(code);
}

void TfmAddSumma::OkClick()
{
    QString text = Amount->text().trimmed();
    // A decimal comma is accepted as well as a point, so "12,5" reads as 12.5. Empty text fails
    // the conversion like any other non-number.
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) {
        ShowWarningMsg(QStringLiteral("\"%1\" не является числом").arg(Amount->text()));
        return;
    }
    // Saved only once the number is accepted, so a refused or cancelled dialog leaves the stored
    // flag alone.
    WriteData3Integer(QStringLiteral("config"), QStringLiteral("round"), Round->isChecked() ? 1 : 0);
    // Set before closing, because ShowSpreadDialog takes the amount from Value and not from the
    // edit's text.
    Value = ContractRound(value, 2);
    accept();
}

// Answers the previous runner, so that a caller can put it back afterwards.
TSpreadDialogRunner SetSpreadDialogRunner(TSpreadDialogRunner runner)
{
    return std::exchange(ContractSpreadRunner(), std::move(runner));
}

// The reference parameters are changed only when the dialog is accepted. The incoming `round` is
// not shown: the box starts from the stored flag.
bool ShowSpreadDialog(double &amount, QString &currency, int &proportion, bool &round, const QDate &date)
{
    TfmAddSumma dialog;
    dialog.Date = date;
    // The C locale gives a decimal point and no digit grouping, a form OkClick can read back.
    dialog.Amount->setText(QLocale::c().toString(amount, 'g', 15));
    dialog.Currency->setText(currency);
    // An unknown id leaves the constructor's choice, weight, in place.
    if (QAbstractButton *b = dialog.Proportion->button(proportion))
        b->setChecked(true);
    if (ContractSpreadRunner()(dialog) != QDialog::Accepted)
        return false;
    amount = dialog.Value;
    currency = dialog.Currency->text().trimmed();
    // checkedId() is -1 when no button is checked; that falls back to weight.
    proportion = qMax(0, dialog.Proportion->checkedId());
    round = dialog.Round->isChecked();
    return true;
}

void InstallContractScriptFunctions()
{
    AddSystemFunction(
        QStringLiteral("show_kontrakt"), QStringLiteral("|ii"),
        [](const TPyArgs &a) -> QVariant {
            // Both arguments are optional and default to 1, so a bare call calculates contract 1
            // and shows it.
            const int num = int(a.integer(0, 1));
            const int mode = int(a.integer(1, 1));
            // Mode 3 calculates like 1, while 2 only opens the window. A negative odd mode does
            // not calculate, since its remainder is -1.
            if (num > 0 && mode % 2 == 1)
                RunContractCalculation(num, false);
            ShowContractWindow(num);
            return QVariant();
        },
        QStringLiteral("show calculating contract"));
}

void InstallContractCalculation()
{
    CompanionModuleMakers().append([](QObject *owner) -> QObject * {
        // If the maker runs again for the same owner, the module already there is returned and no
        // second one is made.
        if (auto *existing = owner->findChild<Tdm_con *>(QString(), Qt::FindDirectChildrenOnly))
            return existing;
        return new Tdm_con(owner);
    });
    InstallContractScriptFunctions();
    SetContractExportRoutine([](const QString &nd) {
        if (nd.isEmpty()) {
            ShowErrorMsg(QStringLiteral("Нет декларации для экспорта в расчет контракта"));
            return;
        }
        // Pending edits of the declaration and its goods are posted first, so that the export
        // script does not miss them.
        if (dm)
            for (TDataSet *t : {static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->Doblist)})
                if (t && t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
                    t->Post();
        CallScriptFunction(s_contractScripts, QStringLiteral("export_contract"), {nd});
        // Reached only when the script has not raised, so a failed export opens no window.
        ShowContractWindow(1);
    });
}
