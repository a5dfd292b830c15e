// SPDX-License-Identifier: GPL-3.0-or-later
// The customs inspection act as a broker reaches it: "Прочие по ДТ" > "Акт
// досмотра " creates the act with its first additional sheet; the back page
// composes the goods description from the goods items, the sheets stay
// numbered without gaps, the vehicle's options are stored as letters, and the
// act prints and is deleted.
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/windows/windowservices.h"
#include "documents/documentsinstall.h"
#include "documents/other/atdavto.h"
#include "documents/tests/other/otherprogram.h"
#include "framework/core/windowkind.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "printing/texts/goodstexts.h"
#include "tests/support/qtapp.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the window services during a print, so a print request is noted in a list and no
// report is produced.
class TAtdPrints : public TDeclWindowServices
{
public:
    // Borrowed, not owned: it must be set before the first print, because PrintReport uses it
    // without a null check, and the list must outlive that print.
    QStringList *calls = nullptr;
    void PrintReport(const QString &reportType, const QString &nd) override
    {
        // Both arguments go into one string, so a single list comparison checks the report, its
        // argument and the number of prints.
        calls->append(reportType + u' ' + nd);
    }
};

// Both tests start from the same state through open(), and sheetNumbers() turns the sheets into
// text that can be compared in one step.
class AtdRun : public OtherDocsRun
{
protected:
    // A declaration of two goods items and its act, opened from the menu.
    TfmAtd_avto *open(TfmMain *main)
    {
        main->resize(1500, 950);
        // The null result reaches the caller's ASSERT_NE, which ends the test before the missing
        // window is used.
        if (!OpenNewImportDeclaration(main))
            return nullptr;
        const QString nd = dm->Decl->FieldByName(u"ND"_s)->AsString();
        {
            // The change lock is held only while the goods rows are written. The guard pops it at
            // the end of this inner block, so it is released before the menu item is clicked, and
            // also if the block is left early.
            dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            // Counts on the new declaration already having its first item: only one row is added
            // here, with G32 = 2.
            if (dm->Doblist->RecordCount() < 2)
                append(dm->Doblist, {{u"ND"_s, nd}, {u"G32"_s, 2}});
            dm->Doblist->First();
            dm->Doblist->Edit();
            // Each value is wrapped in QVariant because a braced list needs one element type, and
            // these pairs mix strings with doubles. The first item gets a value for each optional
            // part of the description.
            for (const auto &[f, v] : {std::pair{"G33", QVariant(u"2204211000"_s)},
                                       {"G312C", QVariant(u"Вино красное сухое"_s)},
                                       {"G35", QVariant(12.5)},
                                       {"G38", QVariant(10.0)},
                                       {"G311", QVariant(u"2"_s)},
                                       {"G3161", QVariant(u"TCLU1234567"_s)}})
                dm->Doblist->FieldByName(QLatin1String(f))->SetAsVariant(v);
            dm->Doblist->Post();
            dm->Doblist->Next();
            dm->Doblist->Edit();
            dm->Doblist->FieldByName(u"G33"_s)->SetAsString(u"2009110000"_s);
            // The second item is the short case: "0" places and no weights or container set here,
            // so its line is expected to end right after the name.
            dm->Doblist->FieldByName(u"G311"_s)->SetAsString(u"0"_s);
            dm->Doblist->Post();
            dm->Doblist->First();
        }
        // Queued before the click, since the question comes up while the click is being handled.
        m_dialogs.answer(idYes); // "Акт таможенного досмотра не найден! Сделать новый?"
        main->Item(u"Atd_avtoItem"_s)->Click();
        return waitFor<TfmAtd_avto>(main);
    }
    static QStringList sheetNumbers()
    {
        // The walk leaves the table at its end, so a caller that needs a certain sheet must move
        // to it again afterwards.
        QStringList numbers;
        TcdsTable *sheets = dd->atd_avto;
        for (sheets->First(); !sheets->Eof(); sheets->Next())
            numbers << field(sheets, "NPP") + u':' + field(sheets, "ADDINFO");
        return numbers;
    }
};

// The goods lines (items separated by an empty line, parts left out when
// empty, no "мест" for "0"); filled again, No keeps the old text and appends.
TEST_F(AtdRun, TheBackPageComposesTheGoodsDescription)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            TfmAtd_avto *window = open(main);
            ASSERT_NE(window, nullptr) << said().toStdString();
            EXPECT_EQ(window->GetWindowKind(), wkAtdAvto);
            EXPECT_EQ(window->GetDocumentType(), 2051);
            EXPECT_FALSE(window->Pages()->isTabVisible(2)) << "the vehicle page stays hidden";
            EXPECT_TRUE(window->Pages()->isTabVisible(3)) << "the act has its first sheet";
            // The commands follow the page shown: filling the goods appears only once page 1 is
            // open, and deleting a sheet stays hidden there although the act has one.
            EXPECT_FALSE(window->Command(u"tbFillGoods"_s)->Visible());
            window->ShowPage(1);
            EXPECT_TRUE(window->Command(u"tbFillGoods"_s)->Visible());
            EXPECT_FALSE(window->Command(u"tbDeleteSheet"_s)->Visible());

            const QString nd = field(dm->Decl, "ND");
            TG31_01PrintText description(nd, 0, 0);
            // The names come from the same print text class, so the test fixes the layout around
            // them and not their wording. The literal 12.5 is then replaced by G35 as the current
            // goods record gives it, which keeps the comparison independent of number formatting;
            // the first item must be current here.
            const QString expected =
                u"Товар 1. 2204211000 - %1, вес брутто 12.5, вес нетто 10, мест 2, номера контейнеров "
                u"TCLU1234567\n"
                "\nТовар 2. 2009110000 - %2\n"_s.arg(description.GetBoxText(1), description.GetBoxText(2))
                    .replace(u"12.5"_s, field(dm->Doblist, "G35"));
            // Without this, an empty name would match on both sides and the comparison below would
            // prove nothing.
            EXPECT_FALSE(description.GetBoxText(1).isEmpty());
            window->Command(u"tbFillGoods"_s)->Click();
            EXPECT_EQ(field(dd->atd_h, "ADDINFO"), expected);
            EXPECT_EQ(dm->Doblist->FieldByName(u"G32"_s)->AsInteger(), 1) << "back on the first goods item";

            // After No the old text, which ends in a line break, is followed by one more break and
            // the new text, so the two are parted by an empty line just as the items are.
            m_dialogs.answer(idNo);
            window->Command(u"tbFillGoods"_s)->Click();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Удалить имеющиеся данные?"_s)) << said().toStdString();
            EXPECT_EQ(field(dd->atd_h, "ADDINFO"), expected + u'\n' + expected);
            // Yes replaces the doubled text, leaving a single copy.
            m_dialogs.answer(idYes);
            window->Command(u"tbFillGoods"_s)->Click();
            EXPECT_EQ(field(dd->atd_h, "ADDINFO"), expected);
            shoot(main, u"atd-back"_s);

            QStringList prints;
            auto services = std::make_unique<TAtdPrints>();
            // Has to be set before the move below, which leaves this pointer empty.
            services->calls = &prints;
            SetDeclWindowServices(std::move(services));
            window->Command(u"miPrintAct"_s)->Click();
            EXPECT_EQ(prints, QStringList{u"{025721E5-EF4E-4BCA-A6D0-95609D05BB6C} "_s + nd});

            m_dialogs.answer(idYes);
            window->Command(u"tbDelete"_s)->Click();
            EXPECT_TRUE(m_dialogs.texts().contains(u"Удалить акт таможенного досмотра! Вы уверены?"_s))
                << said().toStdString();
            EXPECT_TRUE(dd->atd_h->IsEmpty());
            // The record is gone at once, but the window may close later through the event loop,
            // hence the wait of up to five seconds.
            EXPECT_TRUE(QTest::qWaitFor([main] { return current<TfmAtd_avto>(main) == nullptr; }, 5000));
            // A leftover answer would mean that an expected question was never asked.
            EXPECT_EQ(m_dialogs.pending(), 0);
        });
}

// Added sheets copy the last one with the next number; deleting sheet 2 of 3
// renumbers the third; the options of a type-3 vehicle are letters in their
// fixed order, those of types 1 to 5 the table's rows of the type.
TEST_F(AtdRun, SheetsStayNumberedAndOptionsAreLetters)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDocuments(); },
        [&](TfmMain *main) {
            TfmAtd_avto *window = open(main);
            ASSERT_NE(window, nullptr) << said().toStdString();
            TcdsTable *sheets = dd->atd_avto;
            ASSERT_EQ(sheets->RecordCount(), 1);
            // The texts mark the sheets: an added sheet starts as a copy and numbers change on
            // deletion, so only the text tells which sheet is which.
            sheets->Edit();
            sheets->FieldByName(u"ADDINFO"_s)->SetAsString(u"первый"_s);
            sheets->Post();
            window->Command(u"tbAddSheet"_s)->Click();
            EXPECT_EQ(window->Pages()->currentIndex(), 3);
            // No move is needed before editing, because the added sheet is already the current
            // one.
            sheets->Edit();
            sheets->FieldByName(u"ADDINFO"_s)->SetAsString(u"второй"_s);
            sheets->Post();
            window->Command(u"tbAddSheet"_s)->Click();
            sheets->Edit();
            sheets->FieldByName(u"ADDINFO"_s)->SetAsString(u"третий"_s);
            sheets->Post();
            EXPECT_EQ(sheetNumbers(), (QStringList{u"1:первый"_s, u"2:второй"_s, u"3:третий"_s}));
            EXPECT_TRUE(window->Command(u"tbDeleteSheet"_s)->Visible());

            // sheetNumbers() left the table at its end, so First and Next are needed to make sheet
            // 2 the one deleted.
            window->Command(u"tbFirst"_s)->Click();
            window->Command(u"tbNext"_s)->Click();
            EXPECT_EQ(window->VehicleCounter()->text(), u"Транспортное средство 2 из 3"_s);
            m_dialogs.answer(idYes);
            window->Command(u"tbDeleteSheet"_s)->Click();
            // The former sheet 3 keeps its text and takes number 2, closing the gap.
            EXPECT_EQ(sheetNumbers(), (QStringList{u"1:первый"_s, u"2:третий"_s}));
            shoot(main, u"atd-sheet"_s);

            // types 1 to 5 list their rows of the table; above 5 nothing
            TField *options = sheets->FieldByName(u"ADDONS"_s);
            sheets->First();
            sheets->Edit();
            options->SetAsString(u"CM"_s);
            sheets->Post();
            // All three loads fill the same list, so 12 rows after 14, and none after 12, also
            // show that each load clears the previous rows.
            for (const auto &[type, count] : {std::pair{1, 14}, {4, 12}, {7, 0}}) {
                window->LoadAtdAddons(type, options);
                EXPECT_EQ(window->AddonList()->count(), count) << type;
            }
            // Loaded again because the loop ended on type 7, which left the list empty.
            window->LoadAtdAddons(4, options);
            QStringList names;
            for (int i = 0; i < window->AddonList()->count(); ++i)
                names << window->AddonList()->item(i)->text();
            EXPECT_EQ(names.first(), u"Надкабинный обтекатель (рег. по высоте)"_s);
            EXPECT_EQ(names.last(), u"Лебедка"_s);
            EXPECT_EQ(window->AddonList()->item(1)->checkState(), Qt::Checked) << "C";
            EXPECT_EQ(window->AddonList()->item(0)->checkState(), Qt::Unchecked) << "A";
            // Ticking a row writes to the field directly, and the letter goes to its place in the
            // order: "CM" becomes "ACM", not "CMA".
            window->AddonList()->item(0)->setCheckState(Qt::Checked);
            EXPECT_EQ(options->AsString(), u"ACM"_s);

            // a type-3 act: the data module moves its sheets to the new type
            dd->atd_h->Edit();
            dd->atd_h->FieldByName(u"ATD_TYPE"_s)->SetAsString(u"3"_s);
            dd->atd_h->Post();
            // Both sheets must survive the change of type, since the steps below edit the first of
            // them.
            ASSERT_EQ(sheets->RecordCount(), 2);
            EXPECT_EQ(window->GetDocumentType(), 2053);
            sheets->First();
            sheets->Edit();
            options->SetAsString(u"QW"_s);
            sheets->Post();
            // For type 3 the options are read from check boxes found by letter, not from the list
            // used above.
            window->LoadAtdAddons(3, options);
            EXPECT_TRUE(window->AddonBox('Q')->isChecked());
            EXPECT_TRUE(window->AddonBox('W')->isChecked());
            EXPECT_FALSE(window->AddonBox('V')->isChecked());
            // V belongs between the stored letters, so "QW" must become "QVW"; appending it would
            // give "QWV".
            window->AddonBox('V')->setChecked(true);
            EXPECT_EQ(options->AsString(), u"QVW"_s);
            EXPECT_EQ(m_dialogs.pending(), 0);
        });
}

} // namespace
