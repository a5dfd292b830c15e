// SPDX-License-Identifier: GPL-3.0-or-later
// The contract's routines over the contracts module on an SQLite file: the
// opening, clearing, spreading and the calculation through the scripts.
#include "calc/contracts/contractcalc.h"
#include "calc/contracts/fmkontrakt.h"
#include "calc/tests/calctestsupport.h"
#include "calc/tests/contract_fixture.h"
#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxpreview.h"
#include "tests/support/hostservices.h"
#include "tests/support/screenshot.h"
#include "tests/support/expectthrow.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

namespace {

// Checks the contract routines in two ways: preparing, clearing and spreading are called directly
// on the module's tables, while the calculation, deletion, window and export go through Python.
// The script tests run against a fake gtd.calc that records its calls, against a small stub, or
// against the package's own scripts loaded from the source tree. Those scripts reach the same
// SQLite file through a connection of their own, so tests that let them change rows behind the
// module close its tables first and read the result after reopening. Dialogs and windows are
// driven by runners that replace the modal loop and are put back by scope guards.
class TContractRoutines : public TContractHost
{
protected:
    double number(TDataSet *ds, const char *field)
    {
        return ds->FieldByName(QLatin1String(field))->AsFloat();
    }
    // Gives the amounts of the current contract's goods in row order and leaves the cursor at the
    // end of KonDop.
    QList<double> values()
    {
        QList<double> list;
        for (con.KonDop->First(); !con.KonDop->Eof(); con.KonDop->Next())
            list << number(con.KonDop, "G45");
        return list;
    }
    // Three goods of 1, 1 and 2 kg worth 10, 20 and 30 of their currencies.
    void threeGoods(const QString &currency = QStringLiteral("978"))
    {
        // The date is fixed, so that whatever depends on the contract's date does not change with
        // the day the test is run.
        contract(1, {{"G542", QDate(2026, 3, 2)}});
        goods({QStringLiteral("G38"), 1, QStringLiteral("G45"), 10, QStringLiteral("G45v"), currency});
        goods({QStringLiteral("G38"), 1, QStringLiteral("G45"), 20, QStringLiteral("G45v"), currency});
        goods({QStringLiteral("G38"), 2, QStringLiteral("G45"), 30, QStringLiteral("G45v"), currency});
    }
};

} // namespace

TEST_F(TContractRoutines, PrepareAppendsAMissingContractWithATotalCurrency)
{
    // No contract exists yet, so the routine has to append number 5 and post it, which the count
    // in the database proves. With neither goods nor a contract currency to go by, the total
    // currency becomes 978.
    PrepareContract(5);
    EXPECT_EQ(con.Kon->FieldByName(QStringLiteral("NUM"))->AsInteger(), 5);
    EXPECT_EQ(rowsInDatabase(con.Kon, 5), 1);
    EXPECT_EQ(text(con.Kon, "G121"), QStringLiteral("978"));

    // The contract's own currency is 840 and the goods row's is 156, so the result tells which of
    // the two is taken.
    contract(6, {{"G221", "840"}});
    goods({QStringLiteral("G45v"), QStringLiteral("156")});
    EditDataSet(con.Kon);
    // Cleared after the goods row is in, so that the contract reaches PrepareContract without a
    // total currency whatever the field rules did before.
    con.Kon->FieldByName(QStringLiteral("G121"))->Clear();
    con.Kon->Post();
    PrepareContract(6);
    EXPECT_EQ(text(con.Kon, "G121"), QStringLiteral("156")) << "the current goods row's currency";
    EXPECT_EQ(rowsInDatabase(con.Kon, 6), 1) << "an existing contract is not appended again";
}

TEST_F(TContractRoutines, ClearDeletesTheContractsRowsAndResetsItsHeader)
{
    // Contract 2 comes first, so that contract 1 is the current one when the payment row is added.
    // The goods row of contract 2 shows that the deletion goes by number.
    contract(2);
    goods({QStringLiteral("G38"), 3});
    // The header gets values that differ from the reset state, otherwise the checks below would
    // pass without any reset.
    contract(1,
             {{"Type", 1}, {"G221", "840"}, {"ED", true}, {"G12", 5.0}, {"MAX_PLAT", 1}, {"CNTRB", "398"}});
    goods({QStringLiteral("G38"), 1});
    goods({QStringLiteral("G38"), 2});
    con.kont47->Append();
    con.kont47->FieldByName(QStringLiteral("CU"))->SetAsString(QStringLiteral("643"));
    con.kont47->FieldByName(QStringLiteral("G474"))->SetAsFloat(12);
    con.kont47->Post();
    // The payment row was given no contract number by hand; this makes sure that it was posted
    // under contract 1, so that its later absence means something.
    ASSERT_EQ(rowsInDatabase(con.kont47, 1), 1);

    ClearContract(1);
    for (TcdsTable *t : {con.kont47, con.koncu, con.KonDop, con.KonDopCC})
        EXPECT_EQ(rowsInDatabase(t, 1), 0) << t->TableName.toStdString();
    EXPECT_EQ(rowsInDatabase(con.KonDop, 2), 1) << "another contract keeps its goods";
    EXPECT_EQ(rowsInDatabase(con.Kon, 1), 1) << "the contract itself stays";
    // The reset is not uniform: Type goes to 0 and ED to false, the currencies, sums and country
    // become null, and the date becomes today's.
    EXPECT_EQ(con.Kon->FieldByName(QStringLiteral("Type"))->AsInteger(), 0);
    EXPECT_FALSE(flag(con.Kon, "ED"));
    for (const char *field : {"G221", "G12", "MAX_PLAT", "CNTRB", "G121"})
        EXPECT_TRUE(con.Kon->FieldByName(QLatin1String(field))->IsNull()) << field;
    EXPECT_EQ(DateTimeToQDateTime(con.Kon->FieldByName(QStringLiteral("G542"))->AsDateTime()).date(),
              QDate::currentDate());
}

TEST_F(TContractRoutines, SpreadingByWeightGivesTheLastRowTheRest)
{
    threeGoods();
    // The arguments are the amount, its currency, 0 for sharing by weight and no rounding to whole
    // units. With 4 kg in all the shares are 25, 25 and 50, added to the 10, 20 and 30 already
    // there: 35, 45 and 80.
    SpreadAmount(100, QStringLiteral("978"), 0, false);
    EXPECT_EQ(values(), (QList<double>{35, 45, 80}));

    // a third of 100 each way: the last one takes what the others left
    contract(2, {{"G542", QDate(2026, 3, 2)}});
    // Equal weights make shares that do not come out even. Two rows get 33.33 and the last gets
    // 100 - 66.66 = 33.34, so the rows still add up to the amount.
    for (int i = 0; i < 3; ++i)
        goods({QStringLiteral("G38"), 1, QStringLiteral("G45"), 0, QStringLiteral("G45v"),
               QStringLiteral("978")});
    SpreadAmount(100, QStringLiteral("978"), 0, false);
    EXPECT_EQ(values(), (QList<double>{33.33, 33.33, 33.34}));
}

TEST_F(TContractRoutines, SpreadingConvertsIntoEachRowsCurrencyAndRoundsWhenAsked)
{
    // The rouble has no entry and so counts as 1, which makes these rates roubles for one euro and
    // one dollar.
    rates = {{QStringLiteral("978"), 100.0}, {QStringLiteral("840"), 80.0}};
    threeGoods(QStringLiteral("840"));
    // 300 roubles by weight: 75, 75 and 150 roubles in dollars at 80
    SpreadAmount(300, QStringLiteral("643"), 0, true);
    // The shares become 1, 1 and 2 dollars and are added to 10, 20 and 30. Rounding applies to the
    // share, in the row's currency and not in the amount's.
    EXPECT_EQ(values(), (QList<double>{11, 21, 32})) << "0.9375 and 1.875 dollars rounded to whole ones";

    // by customs value: the dollars' base converted into euros first
    contract(2, {{"G542", QDate(2026, 3, 2)}});
    goods({QStringLiteral("G38"), 1, QStringLiteral("G45"), 100, QStringLiteral("G45v"),
           QStringLiteral("978")});
    goods({QStringLiteral("G38"), 1, QStringLiteral("G45"), 125, QStringLiteral("G45v"),
           QStringLiteral("840")});
    // The value 1 shares by customs value. 125 dollars are 125 * 80 / 100 = 100 euros, the same as
    // the first row, so each takes half of the 10; compared without conversion the rows would
    // weigh 100 to 125.
    SpreadAmount(10, QStringLiteral("978"), 1, false);
    EXPECT_EQ(values(), (QList<double>{105, 131.25})) << "5 euros each, the second as 6.25 dollars";
}

TEST_F(TContractRoutines, SpreadingOverAZeroBaseChangesNothing)
{
    contract(1);
    goods({QStringLiteral("G45"), 10});
    goods({QStringLiteral("G45"), 20});
    // Neither row has a weight, so there is nothing to divide by. The error has to come before the
    // first row is written, which is why the amounts are read again afterwards.
    EXPECT_THROW_TEXT(SpreadAmount(100, QStringLiteral("978"), 0, false), EZRNError,
                      "Нельзя раскидать сумму: общий вес товаров равен нулю");
    EXPECT_EQ(values(), (QList<double>{10, 20}));
}

TEST_F(TContractRoutines, TheSpreadDialogKeepsItsRoundingAndRefusesAText)
{
    // Stored beforehand so that the dialog opens with the box ticked, the "1" expected in seen.
    WriteData3Integer(QStringLiteral("config"), QStringLiteral("round"), 1);
    QStringList seen;
    // The runner stands in for the modal loop: it works the controls as a user would and its
    // return value becomes the dialog's answer.
    const TSpreadDialogRunner previous = SetSpreadDialogRunner([&](TfmAddSumma &dialog) {
        seen << dialog.Amount->text() << dialog.Currency->text()
             << QString::number(dialog.Round->isChecked());
        dialog.Amount->setText(QStringLiteral("12,345x"));
        dialog.OkClick();
        // A refused text must leave the result at 0, the value of a dialog not yet accepted. The
        // same dialog is then filled in again, which shows that it can still be used.
        seen << QString::number(dialog.result());
        dialog.Amount->setText(QStringLiteral("12,345"));
        dialog.Round->setChecked(false);
        dialog.Proportion->button(1)->setChecked(true);
        dialog.OkClick();
        return dialog.result();
    });
    // The runner refers to local variables of this test, so it must be replaced on every way out,
    // including a failed assertion.
    const auto restore = qScopeGuard([&] { SetSpreadDialogRunner(previous); });
    double amount = 0;
    QString currency = QStringLiteral("840");
    int proportion = 0;
    bool round = true;
    ASSERT_TRUE(ShowSpreadDialog(amount, currency, proportion, round, QDate(2026, 3, 2)));
    EXPECT_EQ(seen, (QStringList{"0", "840", "1", "0"})) << "a text that is no number keeps it open";
    // One message for the first OK and none for the second.
    EXPECT_EQ(answers.texts().size(), 1);
    // The comma is read as the decimal separator and the amount is rounded to two places: 12,345
    // becomes 12.35.
    EXPECT_DOUBLE_EQ(amount, 12.35);
    EXPECT_EQ(proportion, 1);
    EXPECT_FALSE(round);
    // The default passed here is 1, so a 0 can come only from the value that the dialog stored.
    EXPECT_EQ(ReadData3Integer(QStringLiteral("config"), QStringLiteral("round"), 1), 0);
}

namespace {

// A kind 4 object that records its calls; the test's gtd.calc and the
// contracts' module of the scripts.
const char *const s_contractCalcFake = R"(
calls = []
class Log:
    def keyscount(self): return 1
    def getkey(self, i): return 'Товар №1'
    def linescount(self, i): return 1
    def getline(self, i, j): return 'Пошлина: 10.00 руб.'
    def calc_title(self): return 'Контракт'
class Calc:
    def __init__(self, kind, nd, data): calls.append(('get_calc_object', kind, nd, data))
    def calc_all_goods(self): calls.append(('calc_all_goods',))
    def get_log_object(self):
        calls.append(('get_log_object',))
        return Log()
def get_calc_object(kind, nd, data):
    return Calc(kind, nd, data)
)";

// Adds a running Python engine to the contract tables. Loaded modules stay in the interpreter's
// sys.modules, so the script package is dropped both before and after a test; otherwise the
// recorded calls or a replaced function could carry over into the next one.
class TContractCalcRun : public TContractRoutines
{
protected:
    void SetUp() override
    {
        TContractRoutines::SetUp();
        // The empty file makes gtd an importable package, and it is written before the engine is
        // started on the prog folder.
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        DropScriptPackageModules();
        // The recording fake is the default; loadPackage() puts the package's own gtd.calc in its
        // place for the tests that need real sums.
        InstallCalcModule(QString::fromUtf8(s_contractCalcFake));
    }
    void TearDown() override
    {
        DropScriptPackageModules();
        TContractRoutines::TearDown();
    }
    static QString calls()
    {
        // __import__('gtd.calc') returns the top package gtd, hence the further .calc. Taking
        // repr() turns the whole list into one string, so a test compares the order and the
        // arguments in a single step.
        return EvalScriptTextOrThrow(QStringLiteral("repr(__import__('gtd.calc').calc.calls)")).toString();
    }
    // The package's gtd.calc and contract scripts from the source tree, on the test's file.
    void loadPackage()
    {
        // DECLDESK_SOURCE_DIR must name the source tree, since the scripts are read from there and
        // not from the test's workplace.
        const QString root = qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/scripts/gtd/");
        // Each module is entered in sys.modules before its code runs, so that imports by its full
        // name find it. Loading by hand does not bind a submodule to its parent, which is why
        // g.calc is assigned. The replaced get_contract_calc connects to the test's file whatever
        // database is asked for and knows one rate, 978 at 100; another code gives None. Paths
        // stand in raw strings, so a backslash in them is not an escape.
        RunScriptTextOrThrow(
            QStringLiteral("import sys, types, importlib.util\n"
                           "def _load(name, path):\n"
                           "    spec = importlib.util.spec_from_file_location(name, path)\n"
                           "    m = importlib.util.module_from_spec(spec)\n"
                           "    sys.modules[name] = m\n"
                           "    spec.loader.exec_module(m)\n"
                           "    return m\n"
                           "g = sys.modules['gtd']\n"
                           "g.calc = _load('gtd.calc', r'%1calc.py')\n"
                           "_load('gtd.modules', r'%1modules/__init__.py')\n"
                           "_load('gtd.modules.contract', r'%1modules/contract/__init__.py')\n"
                           "_load('gtd.modules.contract.contracts', "
                           "r'%1modules/contract/contracts.py')\n"
                           "cc = _load('gtd.modules.contract.calc', r'%1modules/contract/calc.py')\n"
                           "import sqlite3\n"
                           "cc.get_contract_calc = lambda kind, nd, data: cc.ContractCalc(kind, nd, "
                           "data, connect=lambda db: sqlite3.connect(r'%2'), "
                           "rate_of=lambda code, on: {'978': 100.0}.get(code))\n")
                .arg(root, dir.filePath(QStringLiteral("other.db3"))));
    }
    TTestWorkplace m_wp;
};

} // namespace

TEST_F(TContractCalcRun, RunsKindFourForTheFoundContractAndShowsTheProtocolWhenAsked)
{
    // Contract 4 is made last and is therefore current, so the run for number 3 has to find its
    // contract first.
    contract(3);
    contract(4);
    TCalcLogCapture log;
    RunContractCalculation(3, true);
    // The kind is 4, the second argument stays empty and the contract number travels as the data.
    // The log object is fetched after the calculation and only because the protocol was asked for.
    EXPECT_EQ(calls(),
              QStringLiteral("[('get_calc_object', 4, '', 3), ('calc_all_goods',), ('get_log_object',)]"));
    EXPECT_EQ(log.sections, QStringList{QStringLiteral("Товар №1")});
    EXPECT_EQ(con.Kon->FieldByName(QStringLiteral("NUM"))->AsInteger(), 3);

    RunContractCalculation(0, false); // the current one, without a protocol
    RunContractCalculation(-1, true);
    RunContractCalculation(99, true);
    // Two calculations stand in the list: the first with its log, the second from the number 0 for
    // the current contract, still 3, and without one. The calls with -1 and 99 leave no trace.
    EXPECT_EQ(calls(),
              QStringLiteral("[('get_calc_object', 4, '', 3), ('calc_all_goods',), ('get_log_object',), "
                             "('get_calc_object', 4, '', 3), ('calc_all_goods',)]"))
        << "a negative number and one not found do nothing";
}

// The package's own kind 4 on the contract's SQLite file.
TEST_F(TContractCalcRun, ThePackagesCalculationWritesThePaymentsAndTheSums)
{
    loadPackage();
    contract(1, {{"G542", QDate(2026, 3, 2)}, {"G221", "978"}});
    // 1000 euros at 10 %, 5 % excise; the second free of duty by its preference
    goods({QStringLiteral("G38"), 2, QStringLiteral("G45"), 1000, QStringLiteral("G45v"),
           QStringLiteral("978"), QStringLiteral("Imp"), 10, QStringLiteral("Akc"), 5, QStringLiteral("Nds"),
           20});
    // This row is worth 500 roubles, 5 euros. Pref2 drops its duty although Imp is 10, so the VAT
    // is taken from 500 alone: 110 roubles, or 1.10 euros.
    goods({QStringLiteral("G38"), 3, QStringLiteral("G45"), 500, QStringLiteral("G45v"),
           QStringLiteral("643"), QStringLiteral("Imp"), 10, QStringLiteral("Pref2"), true,
           QStringLiteral("Nds"), 20});
    RunContractCalculation(1, false);

    // Each payment enlarges the base of the next: 100000 roubles of value, 10000 of duty, then 5 %
    // excise on 110000 is 5500, then 22 % VAT on 115500 is 25410. The goods row keeps these in
    // euros at the rate 100.
    con.KonDop->First();
    EXPECT_DOUBLE_EQ(number(con.KonDop, "G474B"), 100); // 10000 roubles in euros
    EXPECT_DOUBLE_EQ(number(con.KonDop, "G474C"), 55);  // 5 % of 110000 roubles
    // a rate row's 20 is the general rate's class: 22 % on a 2026 date
    EXPECT_DOUBLE_EQ(number(con.KonDop, "G474D"), 254.1); // 22 % of 115500 roubles
    // 100 + 55 + 254.1, without the fees, although the fees' payment row belongs to this goods
    // item.
    EXPECT_DOUBLE_EQ(number(con.KonDop, "sum47"), 409.1);
    QStringList rows;
    // The payment table follows the current goods row, so KonDop must stand on the first one here.
    // Its sums are in roubles, unlike those of the goods row.
    for (con.kont47->First(); !con.kont47->Eof(); con.kont47->Next())
        rows << text(con.kont47, "Letter") + u':' + text(con.kont47, "G474");
    EXPECT_EQ(rows, (QStringList{":1231", "2:10000", "7:5500", "8:25410"}))
        << "the fees on the first goods row by the scale of 100500 roubles";
    con.KonDop->Next();
    EXPECT_DOUBLE_EQ(number(con.KonDop, "G474B"), 0);
    EXPECT_DOUBLE_EQ(number(con.KonDop, "G474D"), 1.1); // 22 % of 500 roubles in euros
    // The fees stay in roubles in the header, while the total below is in euros and takes them as
    // 12.31: 409.1 + 1.1 + 12.31 = 422.51.
    EXPECT_DOUBLE_EQ(number(con.Kon, "G474"), 1231);
    EXPECT_DOUBLE_EQ(number(con.Kon, "Sum47"), 409.1 + 1.1 + 12.31);
    EXPECT_DOUBLE_EQ(number(con.Kon, "sum38"), 5);
}

TEST_F(TContractCalcRun, DeletingGoesThroughTheScripts)
{
    // The parent packages are registered too, because Python imports a dotted name level by level
    // and would otherwise look for files. In the stub append() returns None, so "or True" makes
    // delete_contract answer True.
    RunScriptTextOrThrow(QStringLiteral("import sys, types\n"
                                        "for n in ('gtd.modules', 'gtd.modules.contract'):\n"
                                        "    sys.modules[n] = types.ModuleType(n)\n"
                                        "m = types.ModuleType('gtd.modules.contract.contracts')\n"
                                        "m.deleted = []\n"
                                        "m.delete_contract = lambda num: m.deleted.append(num) or True\n"
                                        "sys.modules['gtd.modules.contract.contracts'] = m\n"));
    contract(1);
    // Closed by the test, so that finding Kon active below can only be the work of DeleteContract.
    con.CloseContractTables();
    DeleteContract(1);
    // The stub records the number and deletes nothing, so the test checks the call and its
    // argument, not the rows.
    EXPECT_EQ(EvalScriptTextOrThrow(
                  QStringLiteral("repr(__import__('sys').modules['gtd.modules.contract.contracts']"
                                 ".deleted)"))
                  .toString(),
              QStringLiteral("[1]"));
    EXPECT_TRUE(con.Kon->Active()) << "the tables are opened again";
}

// The scripts open the window of a calculated contract and print it.
TEST_F(TContractCalcRun, ShowKontraktCalculatesShowsAndPrintsTheContract)
{
    loadPackage();
    // Makes show_kontrakt available in the _system module that the script text below imports.
    InstallContractScriptFunctions();
    // The nomenclature must know the code before the goods row is entered, since setting G33 looks
    // up the rates at that moment.
    tnved->codes.insert(QStringLiteral("8471300000"), {{"IMP", "10"}, {"NDS", "20"}});
    tnved->names.insert(QStringLiteral("8471300000"), QStringLiteral("Машины вычислительные портативные"));
    rates = {{QStringLiteral("978"), 100.0}, {QStringLiteral("840"), 80.0}};
    ComPtr<TTestReportManager> reports = MakeCom<TTestReportManager>();
    reports->Initialize();
    reports->SetBlanksFolder(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/Blanks"));
    THostServices host;
    // The window finds the report manager through the host's services; without it there would be
    // nothing to print with.
    host.add(static_cast<IZRNReportManager *>(reports.get()));
    contract(
        3,
        {{"G542", QDate(2026, 3, 2)}, {"G221", "978"}, {"Kontrakt", "Поставка ноутбуков, контракт 17/2026"}});
    // G33 comes last, when the currency, value, weight and country are already in the row; its
    // rule then fills in Imp.
    goods({QStringLiteral("G45v"), QStringLiteral("978"), QStringLiteral("G45"), 1000, QStringLiteral("G38"),
           2, QStringLiteral("G34"), QStringLiteral("156"), QStringLiteral("G33"),
           QStringLiteral("8471300000")});
    EXPECT_EQ(text(con.KonDop, "Imp"), QStringLiteral("10")) << "the sample code's rates";
    // The window is opened by the script from closed tables, and the calculation writes to the
    // file through a connection of its own.
    con.CloseContractTables();

    // With no folder for screenshots the string is empty and both pictures are skipped; the checks
    // themselves do not depend on them.
    const QString shots = ScreenshotFolder(QString());
    int rows = -1;
    QString report;
    // Shows the window without a modal loop, so that the test can count the rows, print and return
    // by itself.
    const TContractWindowRunner previous = SetContractWindowRunner([&](TfmKontrakt &w) {
        w.resize(1000, 900);
        w.show();
        rows = w.gr47->DataSet()->RecordCount();
        if (!shots.isEmpty())
            SaveWidgetScreenshot(&w, shots + QStringLiteral("/contract-window.png"));
        w.Print();
        // If printing opens no preview, report stays empty and the title check below fails, so the
        // missing window does not go unnoticed.
        if (TfrxPreviewWindow *preview = reports->Preview()) {
            report = preview->windowTitle();
            preview->resize(900, 1000);
            if (!shots.isEmpty())
                SaveWidgetScreenshot(preview, shots + QStringLiteral("/contract-report.png"));
            // The preview is a window of its own and is closed here, before the contract window is
            // hidden and the runner returns.
            preview->close();
        }
        w.hide();
        return int(QDialog::Accepted);
    });
    const auto restore = qScopeGuard([&] { SetContractWindowRunner(previous); });
    RunScriptTextOrThrow(QStringLiteral("import _system\n_system.show_kontrakt(3)\n"));
    EXPECT_EQ(rows, 3) << "the goods item's fees, duty and VAT";
    EXPECT_EQ(report, QStringLiteral("Предварительный просмотр"));
    // An empty list means that neither the calculation nor the printing put up a message.
    EXPECT_EQ(answers.texts(), QStringList());
    con.OpenContractTables();
    // Reopened tables need not stand on contract 3, so it is located before its sum is read.
    ASSERT_TRUE(con.Kon->Locate(QStringLiteral("NUM"), 3));
    EXPECT_GT(con.Kon->FieldByName(QStringLiteral("Sum47"))->AsFloat(), 0);
}

// The main sheet's export: the declaration's goods become contract 1, marked imported.
TEST_F(TContractCalcRun, TheScriptsCopyADeclarationIntoContractOne)
{
    loadPackage();
    // Contract 1 starts with another currency and an old goods row, so that the export has
    // something to replace.
    contract(1, {{"G221", "840"}});
    goods({QStringLiteral("G38"), 9});
    con.CloseContractTables();
    const QString data = dir.filePath(QStringLiteral("decl.db3"));
    // The declaration lives in a second file: the connect function gives it for the database
    // 'Данные' and the contracts' file for any other name. The script's own assert checks that two
    // goods were copied, and its failure surfaces through RunScriptTextOrThrow.
    RunScriptTextOrThrow(
        QStringLiteral(
            "import sqlite3, sys\n"
            "d = sqlite3.connect(r'%1')\n"
            "d.execute('create table \"Decl\" (\"ND\", \"G221\", \"G542\", \"G12\", \"G121\")')\n"
            "d.execute('create table \"Doblist\" (\"ND\", \"G32\", \"G33\", \"G312\", \"G34\", "
            "\"G38\", \"G315A\", \"G42\")')\n"
            "d.execute('insert into \"Decl\" values (?, ?, ?, ?, ?)', ('N1', '978', '2026-03-02', 1500, "
            "'978'))\n"
            "d.executemany('insert into \"Doblist\" values (?, ?, ?, ?, ?, ?, ?, ?)', [('N1', 1, "
            "'8471300000', 'Ноутбуки', '156', 2, 1, 1000), ('N1', 2, '8471607000', 'Мыши', '156', 1, 10, "
            "500)])\n"
            "d.commit()\n"
            "c = sys.modules['gtd.modules.contract.contracts']\n"
            "n = c.export_contract('N1', connect=lambda db: sqlite3.connect(r'%1' if db == 'Данные' else "
            "r'%2'))\n"
            "assert n == 2, n\n")
            .arg(data, dir.filePath(QStringLiteral("other.db3"))));
    // The rows were written behind the module's back, so the tables are opened anew to read them.
    con.OpenContractTables();
    ASSERT_TRUE(con.Kon->Locate(QStringLiteral("NUM"), 1));
    EXPECT_EQ(con.Kon->FieldByName(QStringLiteral("IMPORT"))->AsInteger(), 1);
    EXPECT_EQ(text(con.Kon, "G221"), QStringLiteral("978"));
    EXPECT_EQ(DateTimeToQDateTime(con.Kon->FieldByName(QStringLiteral("G542"))->AsDateTime()).date(),
              QDate(2026, 3, 2));
    EXPECT_EQ(goodsNumbers(), (QList<int>{1, 2})) << "the earlier goods row is gone";
    // The second goods row shows the mapping: the declaration's G42 of 500 becomes G45, and the
    // row's currency is the declaration's G221.
    con.KonDop->Last();
    EXPECT_EQ(text(con.KonDop, "G312"), QStringLiteral("Мыши"));
    EXPECT_DOUBLE_EQ(number(con.KonDop, "G45"), 500);
    EXPECT_EQ(text(con.KonDop, "G45v"), QStringLiteral("978"));
}
