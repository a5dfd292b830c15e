// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace: a broker opens the vehicle
// cards of a declaration through "Прочие по ДТ" > "Карточка транспортного
// средства" and works with them in both modes.
#include "documents/tests/vehicles/vehiclesfixture.h"

#include "declaration/model/cardfill.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"

#include <QtGui/QAction>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>

namespace {

class CardTsProgram : public VehiclesProgram
{
protected:
    // The window (kind 41) on one goods item with one card.
    TfmCardTs *openOneCard(TfmMain *main, const char *vin = "A")
    {
        if (!newDeclarationWithGoods(main, 1))
            return nullptr;
        addCard(1, 1, vin);
        main->ShowDocumentWindow(wkCardTs);
        return deferred<TfmCardTs>(main);
    }
};

// The menu item (its shortcut Ctrl+Shift+S) on a declaration without cards
// offers a new card; the window shows it in form mode, then every card of
// the declaration in table mode, and the labels count them.
TEST_F(CardTsProgram, OpensFromTheMenuAndShowsTheCardsInBothModes)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithGoods(main, 2));
        m_dialogs.answer(idYes); // "... не найдена! Сделать новую?"
        click(main, "N45");
        auto *window = deferred<TfmCardTs>(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(window->DocumentName(), QStringLiteral("Карточка учета транспотного средства"));
        EXPECT_EQ(main->Item(QStringLiteral("N45"))->ShortCut(), TextToShortCut(u"Ctrl+Shift+S"));
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_EQ(rows(dd->CardTs), 1);
        EXPECT_FALSE(window->Form()->isHidden());
        EXPECT_TRUE(window->Grid()->isHidden());
        EXPECT_EQ(window->CardLabel()->text(), QStringLiteral("Карточка № 1   из 1  "));
        EXPECT_EQ(window->GoodsLabel()->text(), QStringLiteral("Товар   1 из   2"));
        // the new card was filled from the declaration
        EXPECT_EQ(text(dd->CardTs, "P_TS"), QStringLiteral("А"));

        addCard(2, 1, "VIN-OF-ITEM-2");
        addCard(2, 2, "SECOND-OF-ITEM-2");
        window->Item(QStringLiteral("tbTable"))->Click();
        ASSERT_TRUE(window->TableMode());
        EXPECT_TRUE(window->Form()->isHidden());
        EXPECT_FALSE(window->Grid()->isHidden());
        EXPECT_EQ(dd->CardTs->RecordCount(), 3) << "table mode shows every card of the declaration";
        EXPECT_TRUE(window->CardLabel()->text().endsWith(QStringLiteral("из 3  ")))
            << window->CardLabel()->text().toStdString();

        // a card of goods item 2 stays current through both switches
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("G32;NPP"), QVariantList{2, 2}));
        window->SetTableMode(false);
        EXPECT_EQ(text(dm->Doblist, "G32"), QStringLiteral("2"));
        EXPECT_EQ(text(dd->CardTs, "VIN"), QStringLiteral("SECOND-OF-ITEM-2"));
        EXPECT_EQ(dd->CardTs->RecordCount(), 2) << "form mode shows the goods item's cards";
        window->SetTableMode(true);
        EXPECT_EQ(text(dd->CardTs, "VIN"), QStringLiteral("SECOND-OF-ITEM-2"));
        if (const QString shots = qEnvironmentVariable("DECLDESK_SCREENSHOTS"); !shots.isEmpty())
            main->grab().save(shots + QStringLiteral("/TfmCardTs-table.png"));
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// The add button: the first card of an item is NPP 1; after cards 1 and 3
// the next is 4; No to the copy question makes an empty card filled from the
// declaration, Yes a copy of the current card.
TEST_F(CardTsProgram, AddedCardsTakeTheNextNumberOfTheirItem)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithGoods(main, 2));
        addCard(1, 1, "FIRST");
        addCard(1, 3, "THIRD");
        main->ShowDocumentWindow(wkCardTs);
        auto *window = deferred<TfmCardTs>(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("NPP"), 3));
        m_dialogs.answer(idYes); // copy the current card
        window->Item(QStringLiteral("tbAdd"))->Click();
        EXPECT_EQ(text(dd->CardTs, "NPP"), QStringLiteral("4"));
        EXPECT_EQ(text(dd->CardTs, "VIN"), QStringLiteral("THIRD")) << "a copy";
        m_dialogs.answer(idNo);
        window->Item(QStringLiteral("tbAdd"))->Click();
        EXPECT_EQ(text(dd->CardTs, "NPP"), QStringLiteral("5"));
        EXPECT_TRUE(text(dd->CardTs, "VIN").isEmpty()) << "an empty card";
        EXPECT_EQ(text(dd->CardTs, "GTD"), text(dm->Decl, "G07")) << "filled from the declaration";
        EXPECT_EQ(rows(dd->CardTs), 4);

        // the first card of goods item 2
        dm->Doblist->Locate(QStringLiteral("G32"), 2);
        ASSERT_TRUE(dd->CardTs->IsEmpty());
        window->Item(QStringLiteral("tbAdd"))->Click();
        EXPECT_EQ(text(dd->CardTs, "G32"), QStringLiteral("2"));
        EXPECT_EQ(text(dd->CardTs, "NPP"), QStringLiteral("1"));
        EXPECT_EQ(m_dialogs.pending(), 0);
        EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("FillCardTsFromDecl")).isEmpty());
    });
}

// Copying to chosen goods items writes every card of those items (not only
// the first), and no other; the field name is the schema's, quoted.
TEST_F(CardTsProgram, CopyToChosenGoodsWritesEveryCardOfThem)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithGoods(main, 3));
        for (int g32 : {1, 2, 3})
            for (int npp : {1, 2})
                addCard(g32, npp, "");
        main->ShowDocumentWindow(wkCardTs);
        auto *window = deferred<TfmCardTs>(main);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(dm->Doblist->Locate(QStringLiteral("G32"), 1));
        dd->CardTs->First();
        dd->CardTs->Edit();
        dd->CardTs->FieldByName(QStringLiteral("TAMOGR"))->SetAsString(QStringLiteral("ОГРАНИЧЕНИЕ"));
        dd->CardTs->Post();
        QStringList chosen{QStringLiteral("2")};
        window->CopyValueToGoods(nullptr, dd->CardTs, &chosen, nullptr,
                                 dd->CardTs->FieldByName(QStringLiteral("TAMOGR")));
        EXPECT_EQ(count("\"TAMOGR\" = 'ОГРАНИЧЕНИЕ'"), 3) << "its own and both of item 2";
        EXPECT_EQ(count("\"G32\" = 3 AND \"TAMOGR\" = 'ОГРАНИЧЕНИЕ'"), 0);
        window->CopyValueToGoods(nullptr, dd->CardTs, nullptr, nullptr,
                                 dd->CardTs->FieldByName(QStringLiteral("TAMOGR")));
        EXPECT_EQ(count("\"TAMOGR\" = 'ОГРАНИЧЕНИЕ'"), 6);
    });
}

// "Продолжить нумерацию " is offered only in table mode on NUMCARD or
// NUMPTS with a number to continue; the copy items need two goods items.
TEST_F(CardTsProgram, TheFieldMenuOffersWhatTheCellAllows)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openOneCard(main);
        ASSERT_NE(window, nullptr);
        QMenu *menu = window->findChild<QMenu *>(QStringLiteral("MDIContext"));
        ASSERT_NE(menu, nullptr);
        const auto popup = [&](QWidget *control) {
            window->MDIContextPopup(control);
            return menu->findChild<QAction *>(QStringLiteral("miContinueNumbering"));
        };
        QAction *next = popup(window->Control(QStringLiteral("NUMCARD")));
        ASSERT_NE(next, nullptr);
        EXPECT_FALSE(next->isVisible()) << "form mode";
        EXPECT_FALSE(window->ContextAction(QStringLiteral("MDICopyAll"))->isEnabled()) << "one goods item";
        window->SetTableMode(true);
        dd->CardTs->Edit();
        dd->CardTs->FieldByName(QStringLiteral("NUMCARD"))->SetAsString(QStringLiteral("10702020/0000001"));
        dd->CardTs->Post();
        const auto columnOf = [&](const char *field) {
            for (int i = 0; i < window->Grid()->ColumnCount(); ++i)
                if (window->Grid()->Column(i)->FieldName() == QLatin1String(field))
                    return i;
            return -1;
        };
        window->Grid()->SetSelectedIndex(columnOf("NUMCARD"));
        next = popup(window->Grid());
        EXPECT_TRUE(next->isVisible());
        EXPECT_TRUE(next->isEnabled());
        window->Grid()->SetSelectedIndex(columnOf("NUMPTS"));
        next = popup(window->Grid());
        EXPECT_TRUE(next->isVisible());
        EXPECT_FALSE(next->isEnabled()) << "an empty cell has no number to continue";
        window->Grid()->SetSelectedIndex(columnOf("VIN"));
        EXPECT_FALSE(popup(window->Grid())->isVisible());
    });
}

// The owner type hides and clears the fields of the other kind of owner.
TEST_F(CardTsProgram, TheOwnerTypeShowsItsOwnFields)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openOneCard(main);
        ASSERT_NE(window, nullptr);
        dd->CardTs->Edit();
        dd->CardTs->FieldByName(QStringLiteral("FAM"))->SetAsString(QStringLiteral("ИВАНОВ"));
        dd->CardTs->FieldByName(QStringLiteral("NAMESOB"))->SetAsString(QStringLiteral("ООО РОМАШКА"));
        dd->CardTs->Post();
        // the date edit the window put in the place of the date's edit is the
        // control it shows and hides (it kept the deleted edit)
        const auto *date =
            qobject_cast<TDBDateEdit *>(window->findChild<QWidget *>(QStringLiteral("ctDAT_DOC")));
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(window->Control(QStringLiteral("DAT_DOC")), date);
        // in the edit's place of the form's layout, its label naming it
        ASSERT_NE(date->parentWidget()->layout(), nullptr);
        EXPECT_GE(date->parentWidget()->layout()->indexOf(date), 0);
        const auto *label = window->findChild<QLabel *>(QStringLiteral("lblDAT_DOC"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), date);
        window->OwnerType()->button(0)->click(); // "Юридическое лицо (Ю)"
        EXPECT_EQ(text(dd->CardTs, "LIC"), QStringLiteral("Ю"));
        EXPECT_TRUE(window->Control(QStringLiteral("FAM"))->isHidden());
        EXPECT_TRUE(window->Control(QStringLiteral("COD_DOC"))->isHidden());
        EXPECT_TRUE(date->isHidden());
        EXPECT_FALSE(window->Control(QStringLiteral("NAMESOB"))->isHidden());
        EXPECT_TRUE(text(dd->CardTs, "FAM").isEmpty());
        window->OwnerType()->button(1)->click(); // "Физическое лицо    (Ф)"
        EXPECT_FALSE(window->Control(QStringLiteral("FAM"))->isHidden());
        EXPECT_FALSE(date->isHidden());
        EXPECT_TRUE(window->Control(QStringLiteral("NAMESOB"))->isHidden());
        EXPECT_TRUE(text(dd->CardTs, "NAMESOB").isEmpty());
    });
}

// The labels of the card's fields: the last part of the field's label after
// its group, where a dash inside a word belongs to the word.
TEST_F(CardTsProgram, TheFieldsAreNamedByTheirOwnPartOfTheLabel)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openOneCard(main);
        ASSERT_NE(window, nullptr);
        const struct
        {
            const char *field, *caption;
        } cases[] = {
            {"MEST", "Кол-во мест"}, // a dash inside a word
            {"NAIMTD", "Наименование там. док-та"},
            {"KUZOVTYPE", "тип"},         // "Кузов - тип"
            {"NUMCARD", "Учетный номер"}, // "Карточка--Учетный номер"
            {"D17B1KV", "Валюта"}, // "Расходы-Обработка / хранение-страхование-Валюта"
            {"D17B1", "Обработка / хранение-страхование"},
            {"MODEL", "Модель"},
            {"GOD", "Год выпуска"}, // no group
        };
        for (const auto &c : cases) {
            const auto *label = window->findChild<QLabel *>(QStringLiteral("lbl") + QLatin1String(c.field));
            ASSERT_NE(label, nullptr) << c.field;
            EXPECT_EQ(label->text(), QString::fromUtf8(c.caption)) << c.field;
        }
    });
}

// The fill of the declaration from the cards runs through its settings
// dialog and leaves the window in the mode it was in.
TEST_F(CardTsProgram, FillsTheDeclarationFromTheCards)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openOneCard(main, "XTA21099000000001");
        ASSERT_NE(window, nullptr);
        window->SetTableMode(true);
        int asked = 0;
        const auto saved = DeclLoadSettingsHook();
        DeclLoadSettingsHook() = [&asked](TDeclLoadSettings &) { return ++asked > 0; };
        const auto restore = qScopeGuard([saved] { DeclLoadSettingsHook() = saved; });
        window->Item(QStringLiteral("miFillDecl"))->Click();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(window->TableMode());
        EXPECT_EQ(count("\"ID\" = 'XTA21099000000001'", dm->Decl_avt), 1);
    });
}

// Deleting the last card with the navigator closes the window; the fee
// header goes with it, as the declaration has no card left.
TEST_F(CardTsProgram, DeletingTheLastCardClosesTheWindowAndTheFeeHeader)
{
    run([&](TfmMain *main) {
        QPointer<TfmCardTs> window = openOneCard(main);
        feeHeader();
        ASSERT_NE(window, nullptr);
        window->SetTableMode(true);
        m_dialogs.answer(idYes);
        window->Item(QStringLiteral("tbDeleteCard"))->Click();
        ProcessPendingEvents();
        EXPECT_EQ(rows(dd->CardTs), 0);
        EXPECT_EQ(rows(dd->utilhead), 0);
        EXPECT_TRUE(!window || window->isHidden());
    });
}

} // namespace
