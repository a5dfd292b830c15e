// SPDX-License-Identifier: GPL-3.0-or-later
// The alcohol certificates as a broker reaches them: "Прочие по ДТ" >
// "Справка на алкогольные напитки" on a declaration whose goods item has three
// characteristics; the list window creates the certificates, the sheet shows
// them by characteristic, and both write them into workbooks made from
// "AlkSpr.xls" (read back with python3-xlrd where LibreOffice is installed).
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "documents/documentsinstall.h"
#include "documents/tests/other/otherprogram.h"
#include "documents/other/alkspr.h"
#include "documents/other/alksprwindows.h"
#include "framework/core/windowkind.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/modules/programfolder.h"
#include "services/tools/officeconverter.h"
#include "tests/support/expectthrow.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// ---- the rules without the program ------------------------------------------------------------

struct TQuantityCase
{
    // A null QVariant means the VOL field is never assigned, which is a different input from 0.0;
    // the test keeps the two apart.
    QVariant volume;
    double count;
    const char *expected; // "." stands for the system's decimal separator
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TQuantityCase. Without it a failing case would be printed as raw bytes. A null volume prints as
// an empty string, giving " x 120".
void PrintTo(const TQuantityCase &c, std::ostream *os)
{
    *os << c.volume.toString().toStdString() << " x " << c.count;
}

// The fixture holds no state; the test builds a new dataset for each parameter.
class AlkSprQuantity : public ::testing::TestWithParam<TQuantityCase>
{
};

// An empty or zero volume gives the short form; 0.75 l of 120 bottles is 9 decalitres.
TEST_P(AlkSprQuantity, WritesCountUnitAndDecalitres)
{
    // An in-memory dataset is enough, because the formatter takes the three fields themselves. The
    // definitions must be complete before CreateDataSet, which builds the fields from them.
    TClientDataSet t;
    t.FieldDefs().Add(u"VOL"_s, ftFloat, 0);
    t.FieldDefs().Add(u"KOLVO"_s, ftFloat, 0);
    t.FieldDefs().Add(u"NAME_EDI"_s, ftString, 20);
    t.CreateDataSet();
    t.Append();
    // Skipping the assignment leaves VOL null in the posted row, so the formatter meets a null
    // field and not a zero.
    if (!GetParam().volume.isNull())
        t.FieldByName(u"VOL"_s)->SetAsFloat(GetParam().volume.toDouble());
    t.FieldByName(u"KOLVO"_s)->SetAsFloat(GetParam().count);
    t.FieldByName(u"NAME_EDI"_s)->SetAsString(u"бут"_s);
    t.Post();
    // The formatter uses the system's decimal separator, so the dot in the expected text is
    // swapped for it before comparing. The short forms contain no dot and pass through unchanged.
    EXPECT_EQ(FormatAlkSprQuantity(t.FieldByName(u"VOL"_s), t.FieldByName(u"KOLVO"_s),
                                   t.FieldByName(u"NAME_EDI"_s)),
              QString::fromUtf8(GetParam().expected).replace(u'.', QLocale().decimalPoint()));
}

// A negative volume is treated like an empty one and gives the short form. In the last case 0.5 l
// times 3 bottles is 1.5 l, and divided by 10 that is 0.15 decalitres. Two decimals are written
// even for a whole number, hence 9.00.
INSTANTIATE_TEST_SUITE_P(Volumes, AlkSprQuantity,
                         ::testing::Values(TQuantityCase{QVariant(), 120, "120/бут"},
                                           TQuantityCase{QVariant(0.0), 120, "120/бут"},
                                           TQuantityCase{QVariant(-1.0), 120, "120/бут"},
                                           TQuantityCase{QVariant(0.75), 120, "120/бут, 9.00/ДАЛ"},
                                           TQuantityCase{QVariant(0.5), 3, "3/бут, 0.15/ДАЛ"}));

// The name is the declaration number followed by the three numbers in the order passed, joined by
// underscores. A slash becomes an underscore, so the parts of the declaration number stay apart.
TEST(AlkSprFileName, ReplacesSlashesAndDropsWhatNoFileNameTakes)
{
    EXPECT_EQ(MakeAlkSprFileName(u"10702020/100125/0000090"_s, 2, 1, 17),
              u"10702020_100125_0000090_2_1_17.xls"_s);
    // The backslash, the tab and the character with code 1 vanish without a substitute, and only
    // the slash is replaced: "a\b", tab, "c", code 1, "d/e" becomes "abcd_e". The control
    // character is added as a QChar because a hexadecimal escape in the literal would swallow the
    // "d" after it.
    EXPECT_EQ(MakeAlkSprFileName(u"a\\b\tc"_s + QChar(1) + u"d/e"_s, 1, 1, 1), u"abcd_e_1_1_1.xls"_s);
}

// A placeholder twice in a cell is replaced twice, in any case; a name that
// is neither a declaration value nor a field stays; "#" alone is text.
TEST(AlkSprCell, ReplacesThePlaceholdersOfACell)
{
    // G315 is defined but never assigned, which gives the test a field that exists and is null,
    // next to NOSUCH, which does not exist at all.
    TClientDataSet t;
    t.FieldDefs().Add(u"G312"_s, ftString, 40);
    t.FieldDefs().Add(u"G315"_s, ftString, 40);
    t.CreateDataSet();
    t.Append();
    t.FieldByName(u"G312"_s)->SetAsString(u"Вино"_s);
    t.Post();
    // A null field is replaced by nothing, so "[#G315#]" becomes "[]", while the unknown
    // "#NOSUCH#" keeps its marks and does not stop the replacement of "#G312#" after it. "№ #1"
    // has no closing mark. The first element names std::pair because the type of the list is
    // deduced from it; the bare braces that follow could not supply it.
    for (const auto &[cell, filled] : {std::pair{u"#G312# и #g312#"_s, u"Вино и Вино"_s},
                                       {u"[#G315#]"_s, u"[]"_s},
                                       {u"#NOSUCH# #G312#"_s, u"#NOSUCH# Вино"_s},
                                       {u"№ #1"_s, u"№ #1"_s}})
        EXPECT_EQ(FillAlkSprCell(cell, &t), filled) << cell.toStdString();
}

// ---- the program ------------------------------------------------------------------------------

class AlkSprRun : public OtherDocsRun
{
protected:
    // The program settings outlive a single test, so the two values that fixture() writes are
    // emptied here. Otherwise a later test could pick up "Т/п Тестовый" as its place of clearance.
    void TearDown() override
    {
        SetListValue(ProgramSettings(), u"ДекларантТаможенныйПост"_s, QString());
        SetListValue(ProgramSettings(), u"ДекларантМестоТаможенногоОформления"_s, QString());
        ProgramRunTest::TearDown();
    }
    // A declaration with goods item 1 of three characteristics (groups 1, 2, 3,
    // named by the additional information), two licences and a contract.
    QString fixture(TfmMain *main)
    {
        // ASSERT_ macros cannot be used in a function that returns a value, so failure is reported
        // as an empty string. Each caller checks for it before going on.
        if (!OpenNewImportDeclaration(main))
            return {};
        // The post is cleared and only the place is set, so the certificate's G29TP can be
        // expected to hold the place.
        SetListValue(ProgramSettings(), u"ДекларантТаможенныйПост"_s, QString());
        SetListValue(ProgramSettings(), u"ДекларантМестоТаможенногоОформления"_s, u"Т/п Тестовый"_s);
        // ND is the key that ties the goods, characteristics, additional information and documents
        // appended below to this declaration.
        const QString nd = dm->Decl->FieldByName(u"ND"_s)->AsString();
        // The lock spans all the edits below, and the guard pops it on every way out, so push and
        // pop stay paired even if a return is added in between.
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        dm->Decl->Edit();
        // Several certificate fields are checked against these values later. Field names are plain
        // ASCII and go through QLatin1String; the values contain Cyrillic and must be decoded as
        // UTF-8.
        for (const auto &[field, value] : {std::pair{"G07", "10702020/100125/0000090"},
                                           {"G082", "ООО Винторг"},
                                           {"G083", "Москва, ул. Садовая, 1"},
                                           {"G084C", "7701234567"},
                                           {"G092", "ООО Винторг"},
                                           {"G022", "Chateau SA"},
                                           {"G541FIO", "Иванов"}})
            dm->Decl->FieldByName(QLatin1String(field))->SetAsString(QString::fromUtf8(value));
        dm->Decl->Post();
        dm->Doblist->Edit();
        dm->Doblist->FieldByName(u"G317IZG"_s)->SetAsString(u"Chateau"_s);
        dm->Doblist->FieldByName(u"G31_13"_s)->SetAsString(u"Bordeaux"_s);
        dm->Doblist->FieldByName(u"G3181"_s)->SetAsString(u"марки на бутылках"_s);
        dm->Doblist->Post();
        append(dm->Doblist, {{u"ND"_s, nd}, {u"G32"_s, 2}}); // no characteristics
        // The append made goods item 2 the current row. The windows are to open on item 1, the one
        // with characteristics.
        dm->Doblist->First();
        for (int g = 1; g <= 3; ++g) {
            // G32 and G32G together identify a characteristic. The counts are 120, 240 and 360, so
            // a quantity taken from the wrong characteristic would show.
            append(dm->TOVG, {{u"ND"_s, nd},
                              {u"G32"_s, 1},
                              {u"G32G"_s, g},
                              {u"KOLVO"_s, 120.0 * g},
                              {u"NAME_EDI"_s, u"бут"_s}});
            // TEXT1 and TEXT2 are joined as they stand, and the space comes from the start of
            // TEXT2: "Вино 1" and " сорт" give "Вино 1 сорт". The characteristics menu shows TEXT1
            // alone.
            append(dm->DCLDINFO, {{u"ND"_s, nd},
                                  {u"G32"_s, 1},
                                  {u"G32G"_s, g},
                                  {u"NGR"_s, u"31"_s},
                                  {u"TYP_NGR"_s, u"G1"_s},
                                  {u"TEXT1"_s, u"Вино %1"_s.arg(g)},
                                  {u"TEXT2"_s, u" сорт"_s}});
        }
        // The licences are entered in reverse, 01251 before 01011, so the test can tell key order
        // from entry order. The last number of each tuple is the day in January 2025.
        for (const auto &[group, code, number, day] :
             {std::tuple{"01", "01251", "ЛИЦ-2", 2}, {"01", "01011", "ЛИЦ-1", 1}, {"03", "03011", "К-77", 3}})
            append(dm->Decl_G44, {{u"ND"_s, nd},
                                  {u"G32"_s, 1},
                                  {u"GR_DOC"_s, QString::fromLatin1(group)},
                                  {u"G441"_s, QString::fromLatin1(code)},
                                  {u"G442"_s, QString::fromUtf8(number)},
                                  {u"G443"_s, QDate(2025, 1, day)},
                                  {u"G445"_s, u"ФСРАР"_s}});
        // The loop left the third characteristic current; the tests expect to start on the first.
        dm->TOVG->First();
        return nd;
    }
};

// The menu item opens the sheet (window kind 78); the list (79) creates one
// certificate per characteristic, filled from the declaration, and a second
// run creates nothing; the sheet follows the chosen characteristic; a
// locked declaration gets none.
TEST_F(AlkSprRun, CertificatesAreCreatedPerCharacteristicAndShownByIt)
{
    // The test body is a lambda, so a failing ASSERT_ leaves only the lambda and control returns
    // to RunDeclarationProgram.
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            main->resize(1500, 950);
            const QString nd = fixture(main);
            ASSERT_FALSE(nd.isEmpty());
            main->Item(u"N39"_s)->Click();
            auto *sheet = waitFor<TfmAlkSprSheet>(main);
            ASSERT_NE(sheet, nullptr) << said().toStdString();
            EXPECT_EQ(sheet->GetWindowKind(), wkAlkSprSheet);
            EXPECT_EQ(sheet->Characteristics()->Count(), 3);
            EXPECT_EQ(sheet->Characteristics()->Caption(), u"Вино 1"_s);
            // isVisibleTo asks whether the form would be visible if the sheet were, so the answer
            // does not depend on the main window being on screen.
            EXPECT_FALSE(sheet->Form()->isVisibleTo(sheet)) << "no certificate yet";
            // The two commands exclude each other: adding is possible only while the chosen
            // characteristic has no certificate. The opposite state of tbAdd is checked after the
            // list has created them.
            EXPECT_TRUE(sheet->Command(u"tbAdd"_s)->Enabled());
            EXPECT_FALSE(sheet->Command(u"tbDelete"_s)->Enabled());

            sheet->Command(u"tbTable"_s)->Click();
            auto *list = waitFor<TfmAlkSprTable>(main);
            ASSERT_NE(list, nullptr) << said().toStdString();
            EXPECT_EQ(list->GetWindowKind(), wkAlkSprTable);

            // While the declaration is locked, the command must report the reason and leave the
            // list empty. The unlock has to come before the next click, or that one would be
            // refused as well.
            ASSERT_TRUE(dm->LockDecl());
            list->Command(u"tbCreate"_s)->Click();
            EXPECT_TRUE(
                m_dialogs.texts().contains(u"Невозможно создать Справку: декларация заблокирована."_s))
                << said().toStdString();
            EXPECT_EQ(list->List()->RecordCount(), 0);
            dm->UnlockDecl();

            list->Command(u"tbCreate"_s)->Click();
            TcdsTable *rows = list->List();
            ASSERT_EQ(rows->RecordCount(), 3) << said().toStdString();
            rows->First();
            EXPECT_EQ(field(rows, "G312"), u"Вино 1 сорт"_s);
            EXPECT_EQ(field(rows, "G315"), u"120/бут"_s);
            // Here the two goods fields are joined with a space that neither of them contains,
            // unlike the name above.
            EXPECT_EQ(field(rows, "IZG"), u"Chateau Bordeaux"_s);
            // The expected dates are formatted by the program's own DateToStr, so the comparison
            // does not depend on the date format in use.
            const auto day = [](int d) { return DateToStr(QDateToDateTime(QDate(2025, 1, d))); };
            EXPECT_EQ(field(rows, "SERT6"), u"ЛИЦ-1 от %1,ЛИЦ-2 от %2"_s.arg(day(1), day(2)))
                << "both licence codes, in key order, joined by a comma";
            // SERT6 lists both licences, while G442 and G442_7 take just the first in key order.
            EXPECT_EQ(field(rows, "G442"), u"ЛИЦ-1"_s);
            EXPECT_EQ(field(rows, "G442_7"), u"ЛИЦ-1"_s);
            EXPECT_EQ(field(rows, "G444"), u"К-77 от "_s + day(3));
            EXPECT_EQ(field(rows, "MARKI"), u"марки на бутылках"_s) << "no excise stamp document";
            EXPECT_EQ(field(rows, "G082_7"), u"ООО Винторг"_s);
            EXPECT_EQ(field(rows, "G081"), u"7701234567"_s);
            EXPECT_EQ(field(rows, "G08_ADDR"), u"Москва, ул. Садовая, 1"_s);
            // With the post setting empty, the text comes from the place of clearance set in
            // fixture().
            EXPECT_EQ(field(rows, "G29TP"), u"Т/п Тестовый"_s);
            EXPECT_EQ(field(rows, "G541FIO"), u"Иванов"_s);
            // The date agrees with the middle group of G07, where 100125 reads as 10 January 2025.
            EXPECT_EQ(rows->FieldByName(u"G542"_s)->AsDateTime(), QDateToDateTime(QDate(2025, 1, 10)));
            rows->Last();
            EXPECT_EQ(field(rows, "G312"), u"Вино 3 сорт"_s);

            // the list's volume recomputes the quantity from its characteristic
            rows->First();
            // The volume alone is edited; the count of 120 comes from characteristic 1, so 0.75 l
            // times 120 is 90 l, or 9.00 decalitres. The short "120/бут" becomes the long form.
            rows->Edit();
            rows->FieldByName(u"VOL"_s)->SetAsFloat(0.75);
            rows->Post();
            EXPECT_EQ(field(rows, "G315"), u"120/бут, 9.00/ДАЛ"_s.replace(u'.', QLocale().decimalPoint()));

            list->Command(u"tbCreate"_s)->Click();
            EXPECT_EQ(list->List()->RecordCount(), 3) << "existing certificates stay, none added";
            // With field names switched on, a column title carries its field in brackets after the
            // caption.
            list->ShowFieldNames(true);
            EXPECT_EQ(list->Grid()->ColumnsByCreation().first()->TitleCaption(), u"Товар (G32)"_s);
            shoot(main, u"alkspr-table"_s);

            list->Command(u"tbSheet"_s)->Click();
            sheet = waitFor<TfmAlkSprSheet>(main);
            ASSERT_NE(sheet, nullptr);
            EXPECT_TRUE(sheet->Form()->isVisibleTo(sheet));
            // Item() counts from zero, so this picks the second characteristic. The caption, the
            // check mark and the form must all follow the choice.
            sheet->ChooseCharacteristic(sheet->Characteristics()->Item(1));
            EXPECT_EQ(sheet->Characteristics()->Caption(), u"Вино 2"_s);
            EXPECT_TRUE(sheet->Characteristics()->Item(1)->Checked());
            // Control() is looked up by field name, and the cast also verifies that the goods name
            // is shown in a multi-line edit.
            auto *name = qobject_cast<QPlainTextEdit *>(sheet->Control(u"G312"_s));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->toPlainText(), u"Вино 2 сорт"_s);
            EXPECT_FALSE(sheet->Command(u"tbAdd"_s)->Enabled());
            shoot(main, u"alkspr-sheet"_s);

            // a goods item without characteristics shows neither the submenu nor the form
            sheet->Command(u"tbNext"_s)->Click();
            // Goods item 2 was appended in fixture() without any TOVG row, so there is nothing to
            // choose from and no certificate to show.
            EXPECT_EQ(dm->Doblist->FieldByName(u"G32"_s)->AsInteger(), 2);
            EXPECT_FALSE(sheet->Characteristics()->Visible());
            EXPECT_FALSE(sheet->Form()->isVisibleTo(sheet));
            sheet->Command(u"tbFirst"_s)->Click();
            EXPECT_TRUE(sheet->Characteristics()->Visible());
            // The second characteristic is chosen again after moving between goods items, because
            // the deletion below must hit the certificate of "Вино 2".
            sheet->ChooseCharacteristic(sheet->Characteristics()->Item(1));

            // the sheet asks before deleting; No keeps the certificate
            m_dialogs.answer(idNo);
            // The answer is queued before the click, since the question is asked and answered
            // while the click is still running.
            sheet->Command(u"tbDelete"_s)->Click();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Удалить данные по товару?"_s)) << said().toStdString();
            EXPECT_FALSE(dd->AlkSpr->IsEmpty());
            m_dialogs.answer(idYes);
            sheet->Command(u"tbDelete"_s)->Click();
            // The dataset is empty although characteristics 1 and 3 still have certificates:
            // dd->AlkSpr holds the rows of the chosen characteristic, unlike the list's own table.
            EXPECT_TRUE(dd->AlkSpr->IsEmpty());
            // Adding from the sheet fills the new certificate from the declaration, just as
            // creating from the list does.
            sheet->Command(u"tbAdd"_s)->Click();
            EXPECT_EQ(field(dd->AlkSpr, "G312"), u"Вино 2 сорт"_s) << said().toStdString();
            // Zero pending answers shows that both prepared replies were used, so the question
            // came up each time.
            EXPECT_EQ(m_dialogs.pending(), 0);
        });
}

// The list deletes its selected rows without a question and pastes a copied
// value into the same column of every selected row.
TEST_F(AlkSprRun, TheListCopiesIntoAndDeletesItsSelectedRows)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            ASSERT_FALSE(fixture(main).isEmpty());
            // The list is opened directly by its window kind, so it must work without the sheet
            // having been opened first.
            main->ShowDocumentWindow(wkAlkSprTable);
            auto *list = waitFor<TfmAlkSprTable>(main);
            ASSERT_NE(list, nullptr) << said().toStdString();
            list->Command(u"tbCreate"_s)->Click();
            TcdsTable *rows = list->List();
            ASSERT_EQ(rows->RecordCount(), 3);
            rows->First();
            // Only the first row gets the new text; the other two still hold what was created from
            // the declaration, so the paste has something to change.
            rows->Edit();
            rows->FieldByName(u"MARKI"_s)->SetAsString(u"акцизные марки"_s);
            rows->Post();
            list->Grid()->SetSelectedIndex(5); // MARKI
            // The column is chosen by position, so this stops the test if the column order
            // changes, before a different field is copied and pasted.
            ASSERT_EQ(list->Grid()->SelectedField()->FieldName(), u"MARKI"_s);
            list->CopyClick();
            // Record numbers count from one. The value was copied from row 1, so rows 2 and 3 are
            // the ones that the paste must fill.
            list->Grid()->SelectRecNos({2, 3});
            list->PasteClick();
            for (rows->First(); !rows->Eof(); rows->Next())
                EXPECT_EQ(field(rows, "MARKI"), u"акцизные марки"_s) << rows->RecNo();

            // The messages gathered so far are counted, so that an unchanged number after the
            // deletion proves no dialog appeared.
            const int asked = int(m_dialogs.texts().size());
            // Two rows that are not adjacent are deleted at once, which would show if the first
            // deletion shifted the second target. Only "Вино 2 сорт" may remain.
            list->Grid()->SelectRecNos({1, 3});
            list->Command(u"tbDelete"_s)->Click();
            EXPECT_EQ(int(m_dialogs.texts().size()), asked) << "no question";
            ASSERT_EQ(rows->RecordCount(), 1);
            EXPECT_EQ(field(rows, "G312"), u"Вино 2 сорт"_s);
            // The deletion went through the list's table, so dd->AlkSpr has to read its rows
            // again. It follows the current characteristic, the first, and is therefore empty
            // although one certificate is left in the list.
            dd->AlkSpr->Refresh();
            EXPECT_EQ(dd->AlkSpr->RecordCount(), 0) << "the first characteristic's certificate is gone";
        });
}

// A missing template is said with its full path and no file is made; an
// office code that is not in the classifier is said and the name stays.
TEST_F(AlkSprRun, AMissingTemplateAndAnUnknownOfficeAreSaid)
{
    // This folder never receives a template. It is removed with its contents when the object goes
    // out of scope.
    QTemporaryDir empty;
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            const QString nd = fixture(main);
            ASSERT_FALSE(nd.isEmpty());
            {
                dm->PushChangeLock(true);
                // The row gives the declaration an office code under NGR 29; creation then looks
                // it up in the classifier and finds nothing.
                append(dm->Decl_dkd, {{u"ND"_s, nd}, {u"NGR"_s, u"29"_s}, {u"G29"_s, u"99999999"_s}});
                dm->PopChangeLock();
            }
            main->ShowDocumentWindow(wkAlkSprTable);
            auto *list = waitFor<TfmAlkSprTable>(main);
            ASSERT_NE(list, nullptr);
            list->Command(u"tbCreate"_s)->Click();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Код таможни не найден в справочнике!"_s))
                << said().toStdString();
            // The unknown code is reported but does not stop the creation: all three certificates
            // exist, with the code kept as entered and the office name left empty.
            ASSERT_EQ(list->List()->RecordCount(), 3);
            EXPECT_EQ(field(list->List(), "G29"), u"99999999"_s);
            EXPECT_EQ(field(list->List(), "G291"), QString());

            // The program folder is given with a trailing slash. It applies to the whole process
            // and is put back at the end of this lambda, so between the two calls use only EXPECT_
            // checks: a failing ASSERT_ would return early and leave the empty folder in force for
            // later tests.
            SetModuleProgramFolder(empty.path() + u'/');
            const QString target = m_wp.path(u"out/x.xls"_s);
            // The message shows the path with the platform's own separators, so the expected text
            // is converted in the same way.
            EXPECT_THROW_TEXT(ExportAlkSprToExcel(target, list->List(), false), EZRNError,
                              u"Не найден файл шаблона %1"_s.arg(
                                  QDir::toNativeSeparators(empty.filePath(u"AlkSpr.xls"_s))));
            EXPECT_FALSE(QFile::exists(target));
            SetModuleProgramFolder(qEnvironmentVariable("DECLDESK_BIN_DIR") + u'/');
        });
}

// "Выгрузить в Excel" of the list writes the selected rows into the chosen
// folder, replacing a file of the same name without a question; the sheet
// asks first. Both sections' placeholders are replaced.
TEST_F(AlkSprRun, TheWorkbooksCarryTheCertificates)
{
    // The skip must stay in the test body, ahead of the program start, because GTEST_SKIP returns
    // from the function it stands in.
    if (FindOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            const QString nd = fixture(main);
            ASSERT_FALSE(nd.isEmpty());
            main->ShowDocumentWindow(wkAlkSprTable);
            auto *list = waitFor<TfmAlkSprTable>(main);
            ASSERT_NE(list, nullptr);
            list->Command(u"tbCreate"_s)->Click();
            ASSERT_EQ(list->List()->RecordCount(), 3);
            const QString folder = m_wp.path(u"xls"_s);
            QDir().mkpath(folder);
            // The name has to match the one the export builds, so it uses the same function. UNIQ
            // is assigned when the certificate is created and is therefore read back from the
            // current row, the one exported below.
            const QString first =
                QDir(folder).filePath(MakeAlkSprFileName(nd, 1, 1, field(list->List(), "UNIQ").toInt()));
            {
                // The inner block closes the file before the export has to replace it.
                QFile old(first);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            // The list asks for a folder and makes up the file names itself; the sheet, further
            // down, is given a full file name.
            m_dialogs.answerFile(folder);
            list->Command(u"tbExcel"_s)->Click(); // the current row
            EXPECT_EQ(m_dialogs.texts().filter(u"уже существует"_s).size(), 0) << said().toStdString();
            // The old file held 3 bytes, so a size above 100 proves that it was replaced.
            ASSERT_GT(QFileInfo(first).size(), 100) << said().toStdString();
            QProcess python;
            // The script prints one line per sheet: the sheet name, then its cells row by row,
            // separated by bars. It writes UTF-8 bytes directly, so the result does not depend on
            // the console's encoding. With "-c" the workbook path arrives as sys.argv[1].
            python.start(
                u"/usr/bin/python3"_s,
                {u"-c"_s,
                 u"import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\n"
                 "for s in b.sheets():\n"
                 "  cells = [str(s.cell_value(r, c)) for r in range(s.nrows) for c in range(s.ncols)]\n"
                 "  sys.stdout.buffer.write((s.name + '|' + '|'.join(cells) + '\\n').encode('utf-8'))\n"_s,
                 first});
            python.waitForFinished(60000);
            // The exit code is nonzero when xlrd is not installed or cannot open the workbook; the
            // Python error text then explains the failure.
            ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
            // Skipping empty parts drops the piece after the last line break, so the list has one
            // entry per sheet. That holds as long as no cell contains a line break.
            const QStringList sheets =
                QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
            ASSERT_EQ(sheets.size(), 2);
            EXPECT_TRUE(sheets[0].startsWith(u"Раздел А|"_s));
            EXPECT_TRUE(sheets[0].contains(u"10702020/100125/0000090"_s)) << sheets[0].toStdString();
            EXPECT_TRUE(sheets[0].contains(u"Вино 1 сорт"_s)) << sheets[0].toStdString();
            EXPECT_TRUE(sheets[1].startsWith(u"Раздел Б|"_s));
            EXPECT_TRUE(sheets[1].contains(u"ООО Винторг"_s)) << sheets[1].toStdString();
            EXPECT_TRUE(sheets[1].contains(u"Иванов"_s)) << sheets[1].toStdString();
            // An unknown placeholder stays in the cell with its marks, so this also catches a name
            // in the template that matches neither a declaration value nor a field.
            for (const QString &s : sheets)
                EXPECT_FALSE(s.contains(u'#')) << "every placeholder replaced: " << s.toStdString();

            // the sheet asks before replacing a file; No leaves it
            main->ShowDocumentWindow(wkAlkSprSheet);
            auto *sheet = waitFor<TfmAlkSprSheet>(main);
            ASSERT_NE(sheet, nullptr);
            // The time is taken after the list's export, so any write by the sheet would move it.
            const QDateTime written = QFileInfo(first).lastModified();
            // Two replies are prepared: the file to save to, which already exists, and the refusal
            // to overwrite it.
            m_dialogs.answerFile(first);
            m_dialogs.answer(idNo);
            sheet->Command(u"tbExcel"_s)->Click();
            // The question must come up exactly once, and it names the file without its folder.
            EXPECT_EQ(m_dialogs.texts()
                          .filter(u"Внимание! Файл %1 уже существует. Перезаписать"_s.arg(
                              QFileInfo(first).fileName()))
                          .size(),
                      1)
                << said().toStdString();
            EXPECT_EQ(QFileInfo(first).lastModified(), written);
            EXPECT_EQ(m_dialogs.pending(), 0);
        });
}

} // namespace
