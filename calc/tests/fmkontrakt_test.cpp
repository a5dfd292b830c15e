// SPDX-License-Identifier: GPL-3.0-or-later
// The contract window over the contracts module of the test's SQLite file,
// and the Excel exchange of its goods through writers of the test's own.
#include "calc/contracts/contractcalc.h"
#include "calc/contracts/contractexcel.h"
#include "calc/contracts/fmkontrakt.h"
#include "calc/tests/contract_fixture.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/grids/dbcontrols.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QFile>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>

namespace {

// Drives the contract window without a user and checks what it shows, asks and stores, then does
// the same for the Excel exchange of the goods. This fixture replaces the window runner: the
// window is shown, handed to the test's onShow and hidden again, and the call returns as accepted.
// A typical test fills the tables, closes them, calls ShowContractWindow and reopens them to look
// at the stored result. The Excel fixture further down swaps the hooks for reading and writing
// files instead. Both fixtures put back what they replaced before the base fixture is torn down.
class TContractWindow : public TContractHost
{
protected:
    void SetUp() override
    {
        TContractHost::SetUp();
        // The two codes carry different import rates, 10 and 5, and 10 also differs from the 3
        // that one test enters by hand, so a replaced rate can be recognized.
        tnved->codes.insert(QStringLiteral("8471300000"), {{"IMP", "10"}, {"NDS", "20"}});
        tnved->codes.insert(QStringLiteral("8471410000"), {{"IMP", "5"}});
        // Takes the place of a modal loop, which would wait for input. The earlier runner is kept,
        // because this one captures the fixture and must not stay installed after it.
        m_previous = SetContractWindowRunner([this](TfmKontrakt &window) {
            window.show();
            // Optional: a test that only needs the window to open and close leaves onShow empty.
            if (onShow)
                onShow(window);
            window.hide();
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override
    {
        SetContractWindowRunner(std::move(m_previous));
        TContractHost::TearDown();
    }
    // Plays the user's part. It runs while the window is visible, which the isVisible checks rely
    // on, and the window must not be used after it returns.
    std::function<void(TfmKontrakt &)> onShow;

private:
    TContractWindowRunner m_previous;
};

} // namespace

TEST_F(TContractWindow, OpensTheContractAndClosesTheTablesAfterwards)
{
    QString caption;
    // Hides the fixture's member of the same name, which the rates test fills with country
    // records.
    QStringList countries;
    bool panel = false;
    // The values are copied out here because the window is only at hand during the callback.
    onShow = [&](TfmKontrakt &w) {
        caption = w.windowTitle();
        for (int i = 0; i < w.cbCountry->count(); ++i)
            countries << w.cbCountry->itemText(i);
        panel = w.CountryPanel->isVisible();
    };
    countries.clear();
    ShowContractWindow(5);
    EXPECT_EQ(caption, QStringLiteral("Расчет контракта (номер 5)"));
    // Index 0 is the entry for no country, so the home country comes second. value() yields an
    // empty string if the list is too short, which fails the check without an invalid access.
    EXPECT_EQ(countries.value(1), QStringLiteral("РОССИЙСКАЯ ФЕДЕРАЦИЯ"));
    EXPECT_EQ(countries.size(), 6) << "none, then the home country and the four union ones";
    EXPECT_TRUE(panel);
    // ShowContractWindow has to leave every contract table closed, whatever it opened for the
    // window.
    for (TcdsTable *t : con.ContractTables())
        EXPECT_FALSE(t->Active()) << t->TableName.toStdString();
    // The test adds no contract 5 itself, yet exactly one row must be stored under that number
    // once the window has closed.
    EXPECT_EQ(rowsInDatabase(con.Kon, 5), 1);
}

TEST_F(TContractWindow, AnExportContractHidesTheCountryPanelAndTheMaximumPage)
{
    // MAX_PLAT is set on purpose: the maximum page has to stay hidden for an export contract even
    // so.
    contract(2, {{"Type", 1}, {"MAX_PLAT", 1}});
    con.CloseContractTables();
    // The starting values are the opposite of the expected ones, so the test fails if the callback
    // never runs.
    bool panel = true, maxPage = true, sert = true;
    QString label;
    onShow = [&](TfmKontrakt &w) {
        panel = w.CountryPanel->isVisible();
        maxPage = w.Pages->isTabVisible(w.Pages->indexOf(w.MaxPage));
        sert = w.cbSert->isEnabled();
        label = w.lbCountry->text();
    };
    ShowContractWindow(2);
    EXPECT_FALSE(panel);
    EXPECT_FALSE(maxPage);
    EXPECT_FALSE(sert);
    EXPECT_EQ(label, QStringLiteral("Страна назначения:"));
}

TEST_F(TContractWindow, AContractFromADeclarationAsksOnceWhetherToReplaceItsRates)
{
    contract(1, {{"IMPORT", 1}});
    goods({QStringLiteral("G33"), QStringLiteral("8471300000")});
    // The rate is overwritten with 3, unlike the 10 of the nomenclature, to show later which of
    // the two was kept.
    EditDataSet(con.KonDop);
    con.KonDop->FieldByName(QStringLiteral("Imp"))->SetAsFloat(3); // the other program's rate
    con.KonDop->Post();
    con.CloseContractTables();
    // The answer has to be given before the window opens, since the question comes up during the
    // call.
    answers.answer(idYes);
    ShowContractWindow(1);
    EXPECT_EQ(answers.texts().size(), 1);
    // The window closes the tables behind it, so they are opened again to read what was stored.
    con.OpenContractTables();
    // Kon must stand on contract 1 before its flag and the rate of its goods are read.
    ASSERT_TRUE(con.Kon->Locate(QStringLiteral("NUM"), 1));
    EXPECT_TRUE(con.Kon->FieldByName(QStringLiteral("IMPORT"))->IsNull()) << "the flag is gone";
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("Imp"))->AsFloat(), 10) << "the base rate";
    con.CloseContractTables();

    // The cleared IMPORT flag is what keeps the second opening silent; the list of texts keeps
    // growing, so a further question would make it 2.
    ShowContractWindow(1);
    EXPECT_EQ(answers.texts().size(), 1) << "not asked again";
}

TEST_F(TContractWindow, ACodeAnotherGoodsRowHasIsAskedAboutAndNoPutsTheOldOneBack)
{
    contract(1);
    goods({QStringLiteral("G33"), QStringLiteral("8471300000")});
    goods({QStringLiteral("G33"), QStringLiteral("8471410000")});
    con.CloseContractTables();
    QString kept;
    onShow = [&](TfmKontrakt &w) {
        // Moves to the second goods row, whose own code is 8471410000; entering the first row's
        // code there creates the duplicate.
        w.Con.KonDop->Last();
        w.edG33->setText(QStringLiteral("8471300000"));
        // setText clears the modified flag of a QLineEdit, so it is set again to make the text
        // look typed.
        w.edG33->setModified(true);
        answers.answer(idNo);
        w.CodeEntered();
        kept = w.edG33->text();
    };
    ShowContractWindow(1);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts().first(),
              QStringLiteral("Внимание! Данный код уже присутствует в контракте (товар № 1). Продолжить?"));
    // After the refusal the field shows the code of the current row again, not the rejected entry.
    EXPECT_EQ(kept, QStringLiteral("8471410000"));
    EXPECT_EQ(tnved->checked.count(QStringLiteral("8471300000")), 1)
        << "checked when the first row got it, never for the refused entry";
}

TEST_F(TContractWindow, TheRatesWindowOfACodeSetsThePreferencesItImplies)
{
    contract(1, {{"G542", QDate(2026, 3, 2)}});
    // The goods row has both a country and a code, which together form the key 8471300000:156 of
    // the country record below.
    goods(
        {QStringLiteral("G34"), QStringLiteral("156"), QStringLiteral("G33"), QStringLiteral("8471300000")});
    countries[QStringLiteral("156")].insert(QStringLiteral("KOD"), QStringLiteral("156"));
    tnved->countryRecords.insert(QStringLiteral("8471300000:156"), {{"CC", "156"}});
    EditDataSet(con.KonDop);
    con.KonDop->FieldByName(QStringLiteral("ImpPref"))->SetAsString(QStringLiteral("ОО"));
    con.KonDop->Post();
    prefSigns.insert(QStringLiteral("2:ОО"), 1);
    koeff.insert(QStringLiteral("8471300000:61"));
    // A free-standing edit takes the place of the window's code field, so SelectGoodsRates is
    // tested without opening the contract window.
    QLineEdit edit(QStringLiteral("8471300000"));
    SelectGoodsRates(3, &edit, 1, QString());
    // One rates window was opened, with the bits 1, 2 and 0x10 set, 19 in all.
    EXPECT_EQ(tnved->rateWindows, QList<int>{1 | 2 | 0x10}) << "a new code of an import";
    EXPECT_TRUE(flag(con.KonDop, "Pref2"));
    EXPECT_TRUE(flag(con.KonDop, "Pref5"));
    EXPECT_FALSE(flag(con.KonDop, "Pref4"));
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("Markirovka"))->AsInteger(), 2);

    // failures write nothing
    edit.setText(QStringLiteral("0000000000"));
    EXPECT_THROW_TEXT(SelectGoodsRates(3, &edit, 1, QString()), EZRNError,
                      "Код ТН ВЭД 0000000000 не найден!");
    // The code itself is still known, so the next call gets past the check that failed before and
    // stops at the missing country record instead.
    tnved->countryRecords.clear();
    edit.setText(QStringLiteral("8471300000"));
    EXPECT_THROW_TEXT(SelectGoodsRates(3, &edit, 0, QString()), EZRNError,
                      "Ошибка при обращении к таблице TNVEDCC");
    // Still the one window from the successful call: both failures come before a rates window is
    // opened.
    EXPECT_EQ(tnved->rateWindows.size(), 1);
}

TEST_F(TContractWindow, DeletingAGoodsRowTakesItsPaymentsAndUnionRatesWithIt)
{
    contract(1);
    for (int i = 1; i <= 2; ++i) {
        goods({QStringLiteral("G38"), i});
        // Each goods row gets one payment row and one union rate row. Only CU is filled in here,
        // so the link to the goods row depends on the row just added being current.
        for (TcdsTable *t : {con.kont47, con.koncu}) {
            t->Append();
            t->FieldByName(QStringLiteral("CU"))->SetAsString(QStringLiteral("398"));
            t->Post();
        }
    }
    con.CloseContractTables();
    onShow = [&](TfmKontrakt &w) {
        // Deleting the first row rather than the last forces the remaining one to be renumbered
        // from 2 to 1.
        w.Con.KonDop->First();
        w.Con.KonDop->Delete();
    };
    ShowContractWindow(1);
    con.OpenContractTables();
    EXPECT_EQ(goodsNumbers(), QList<int>{1});
    con.KonDop->First();
    // G38 was set to the original position, so the value 2 proves which of the two rows survived.
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("G38"))->AsInteger(), 2) << "the second one, renumbered";
    // Contract 1 had two rows in each table; one must be gone from the database itself, not just
    // from the view.
    for (TcdsTable *t : {con.kont47, con.koncu})
        EXPECT_EQ(rowsInDatabase(t, 1), 1) << t->TableName.toStdString();
    // A row still pointing at goods number 2 would not show up under the current goods row, and
    // the count would be 0.
    EXPECT_EQ(con.kont47->RecordCount(), 1) << "its rows followed it to number 1";
}

namespace {

// Writes the rows as "title=value" lines; answers no import at all.
class TContractExcel : public TContractHost
{
protected:
    void SetUp() override
    {
        TContractHost::SetUp();
        tnved->codes.insert(QStringLiteral("8471300000"), {{"IMP", "10"}, {"NDS", "20"}});
        // Copied before any hook is changed, because TearDown puts the whole set back; the Write
        // hook captures this fixture and must not outlast it.
        m_saved = ContractExcelHooks();
        ContractExcelHooks().Extension = [] { return QStringLiteral("xlsx"); };
        ContractExcelHooks().Write = [this](const QString &fileName, const QString &sheet, TDataSet *source,
                                            const QList<QPair<QString, QString>> &columns) {
            QFile file(fileName);
            // A failed ASSERT returns from the lambda, so a file that could not be opened is not
            // counted as written.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(sheet.toUtf8() + '\n');
            // Goes back to the first row, since the source may stand anywhere. Null fields get no
            // line at all.
            for (source->First(); !source->Eof(); source->Next())
                for (const auto &[field, title] : columns)
                    if (!source->FieldByName(field)->IsNull())
                        file.write((title + u'=' + source->FieldByName(field)->AsString() + u'\n').toUtf8());
            ++written;
        };
    }
    void TearDown() override
    {
        ContractExcelHooks() = m_saved;
        TContractHost::TearDown();
    }
    QString readBack(const QString &fileName)
    {
        QFile file(fileName);
        // An unreadable file comes back as an empty string, which then fails the checks on its
        // text.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    int written = 0;

private:
    TContractExcelHooks m_saved;
};

} // namespace

TEST_F(TContractExcel, ExportsTheGoodsByTheirLabelsAndAsksBeforeReplacingAFile)
{
    contract(1);
    // A contract without goods is refused before anything is written.
    EXPECT_THROW_TEXT(ExportContractToFile(con, dir.filePath(QStringLiteral("c"))), EZRNError,
                      "Отсутствуют данные для выгрузки");
    goods({QStringLiteral("G33"), QStringLiteral("8471300000"), QStringLiteral("G38"), 2.5});
    // The name has no extension; the export adds the one from the Extension hook, which is why
    // contract.xlsx is read back.
    const QString file = dir.filePath(QStringLiteral("contract"));
    ASSERT_TRUE(ExportContractToFile(con, file));
    const QString text = readBack(file + QStringLiteral(".xlsx"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Расчет контракта\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Код ТНВЭД=8471300000\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Вес нетто=2.5\n"))) << text.toStdString();
    // Only the closing message appeared: a file that does not exist yet is written without a
    // question.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Операция завершена.")});

    answers.answer(idNo);
    // The name now ends in .xlsx already, and the question shows that the extension is not added
    // twice.
    EXPECT_FALSE(ExportContractToFile(con, file + QStringLiteral(".xlsx")));
    EXPECT_EQ(written, 1) << "the existing file is kept";
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Внимание! Файл %1.xlsx уже существует. Перезаписать?").arg(file));
    answers.answer(idYes);
    EXPECT_TRUE(ExportContractToFile(con, file + QStringLiteral(".xlsx")));
    EXPECT_EQ(written, 2);
}

TEST_F(TContractExcel, TheImportClearsOnlyTheCurrentContractAndLetsTheDriverFillIt)
{
    // Contract 1 is added last and is therefore the current one. It has two goods rows to be
    // cleared, while the single row of contract 2 must survive.
    contract(2);
    goods({QStringLiteral("G38"), 7});
    contract(1);
    goods({QStringLiteral("G38"), 1});
    goods({QStringLiteral("G38"), 2});
    QList<bool> importing;
    // Takes the part of the import driver: it is handed the target record and the customizing
    // object, and does the clearing and appending itself.
    ContractExcelHooks().Load = [&](const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize,
                                    int) {
        EXPECT_EQ(kind, QStringLiteral("CONTRACT"));
        // Recorded during the load, because the flag is already down again when the import
        // returns.
        importing << con.Importing;
        // the overwriting import: the hook clears, then the rows come
        EXPECT_EQ(customize->ClearTarget(target), S_OK);
        target->Append();
        ComPtr<IZRNDataField> field;
        target->FieldByName(QStringLiteral("G33"), field.put());
        field->SetAsString(QStringLiteral("8471300000"));
        target->SafePost();
        return 1;
    };
    ImportContractFromExcel(con);
    EXPECT_EQ(importing, QList<bool>{true});
    EXPECT_FALSE(con.Importing);
    // Two old rows cleared and one appended leave 1; without the clearing there would be 3.
    EXPECT_EQ(rowsInDatabase(con.KonDop, 1), 1);
    EXPECT_EQ(rowsInDatabase(con.KonDop, 2), 1) << "another contract keeps its goods";
    // The hook sets nothing but the code, so the rate of 10 must come from the nomenclature filled
    // in SetUp.
    EXPECT_EQ(text(con.KonDop, "Imp"), QStringLiteral("10")) << "the imported code's rates are loaded";

    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a hook returning int.
    ContractExcelHooks().Load = [](const QString &, IZRNDataRecord *, IZRNXLSCustomize *, int) -> int {
        throw EZRNError(QStringLiteral("файл не читается"));
    };
    EXPECT_THROW_TEXT(ImportContractFromExcel(con), EZRNError, "файл не читается");
    EXPECT_FALSE(con.Importing) << "also after a failure";
}
