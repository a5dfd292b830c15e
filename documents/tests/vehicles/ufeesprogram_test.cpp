// SPDX-License-Identifier: GPL-3.0-or-later
// The recycling fee document reached through "Прочие по ДТ" >
// "Утилизационный сбор" of the running program.
#include "documents/tests/vehicles/vehiclesfixture.h"

#include "framework/grids/zrn_grid.h"
#include "reference/registers/reg_tiintf.h"

namespace {

// Drives the recycling fee window in the running program and checks the outcome through the open
// tables, the recorded dialog texts and row counts queried from the database. The class adds two
// writers to the vehicle fixture, one for fields of the declaration and one for its payment rows,
// and the tests call them only after newDeclarationWithGoods has made the declaration and set
// m_nd. Every test works inside run(), prepares its data first and clicks mUFees afterwards. The
// payer test also replaces the host server query for its own duration, so that the window meets a
// fake register.
class UFeesProgram : public VehiclesProgram
{
protected:
    // Call it before mUFees is clicked: the tests expect the date again in the header's FEESDATE,
    // the name in its G092, and the taxpayer number as the one the register is opened at.
    void declarationDate(const QDate &date)
    {
        dm->Decl->Edit();
        dm->Decl->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(date));
        dm->Decl->FieldByName(QStringLiteral("G092"))->SetAsString(QStringLiteral("ООО ВЕКТОР"));
        dm->Decl->FieldByName(QStringLiteral("G094C"))->SetAsString(QStringLiteral("7701234567"));
        dm->Decl->Post();
    }
    void payment(int g32, const char *letter, int npp, const QVariant &sum)
    {
        TcdsTable *g47 = dm->decl_G47;
        if (!g47->Active())
            g47->Open();
        // Push and pop have to balance; the guard pops the lock on every way out, including an
        // exception from Post.
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        g47->Append();
        g47->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
        g47->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        g47->FieldByName(QStringLiteral("Letter"))->SetAsString(QLatin1String(letter));
        // The code is "10", the letter and the row number run together: letter "2" with npp 1
        // gives "1021".
        g47->FieldByName(QStringLiteral("G471"))->SetAsString(QStringLiteral("10%1%2").arg(letter).arg(npp));
        g47->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
        // A null QVariant leaves the row in place with an empty sum, a different case from having
        // no row at all.
        g47->FieldByName(QStringLiteral("G474"))->SetAsVariant(sum);
        g47->Post();
    }
};

// Without a vehicle card the item opens nothing and says nothing is missing.
TEST_F(UFeesProgram, ADeclarationWithoutCardsOpensNoWindow)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithGoods(main, 1));
        QObject *before = current(main);
        click(main, "mUFees");
        EXPECT_EQ(current(main), before);
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        // The count is a query on the header's table, so it also shows that no header was stored.
        EXPECT_EQ(rows(dd->utilhead), 0);
    });
}

// The window opens on every card of the declaration with a header dated
// and paid for from the declaration; "Расчет" fills the fee, the box-47
// payments are copied ("0" for an empty sum, empty without a row), and the
// payment order goes only into the cards of the chosen goods items.
TEST_F(UFeesProgram, CalculatesAndCopiesTheBox47Payments)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithGoods(main, 2));
        declarationDate(QDate(2026, 2, 10));
        // 20000 x 0.26 gives the 5200 expected in FEESSUM after the calculation.
        addCard(1, 1, "VIN1", {{"FEESBASE", 20000.0}, {"FEESCOEF", 0.26}, {"GOD", 2019}});
        addCard(2, 1, "VIN2", {{"FEESBASE", 20000.0}, {"FEESCOEF", 0.17}, {"GOD", 2025}});
        addCard(2, 2, "VIN3");
        // Goods item 1 gets two rows of letter 2, and the copy must take the 1500.5 of NPP 1,
        // neither the 99 nor the total. Letter 8 exists for item 2 alone, so item 1 shows the
        // empty result and item 2 the copied 10.
        payment(1, "2", 1, 1500.5);
        payment(1, "2", 2, 99.0);
        payment(1, "7", 1, QVariant());
        payment(2, "8", 1, 10.0);
        click(main, "mUFees");
        auto *window = deferred<TfmUFees>(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_EQ(window->DocumentName(), QStringLiteral("Расчет утилизационного сбора"));
        EXPECT_EQ(dd->CardTs->RecordCount(), 3) << "every card of the declaration";
        EXPECT_EQ(DateTimeToQDate(dd->utilhead->FieldByName(QStringLiteral("FEESDATE"))->AsDateTime()),
                  QDate(2026, 2, 10));
        EXPECT_EQ(text(dd->utilhead, "G092"), QStringLiteral("ООО ВЕКТОР"));

        window->Item(QStringLiteral("miG47"))->Click();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Платежи скопированы из 47 графы ДТ.")));
        // text() reads the current record, so each group of checks has to locate its card first.
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("G32;NPP"), QVariantList{1, 1}));
        EXPECT_EQ(text(dd->CardTs, "G47B"), QStringLiteral("1500.5")) << "the first row by NPP";
        EXPECT_EQ(text(dd->CardTs, "G47C"), QStringLiteral("0")) << "an empty sum";
        EXPECT_TRUE(text(dd->CardTs, "G47D").isEmpty()) << "no row of letter 8";
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("G32;NPP"), QVariantList{2, 2}));
        EXPECT_EQ(text(dd->CardTs, "G47D"), QStringLiteral("10"));

        window->Item(QStringLiteral("tbCalc"))->Click();
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("G32;NPP"), QVariantList{1, 1}));
        EXPECT_EQ(text(dd->CardTs, "FEESSUM"), QStringLiteral("5200"))
            << m_dialogs.texts().join(u'\n').toStdString();

        // The cursor goes back to the card of item 1, which is edited and posted as the source of
        // the copy to item 2.
        ASSERT_TRUE(dd->CardTs->Locate(QStringLiteral("G32;NPP"), QVariantList{1, 1}));
        dd->CardTs->Edit();
        dd->CardTs->FieldByName(QStringLiteral("FEESPPNUM"))->SetAsString(QStringLiteral("77"));
        dd->CardTs->FieldByName(QStringLiteral("FEESPPDATE"))
            ->SetAsDateTime(QDateToDateTime(QDate(2026, 3, 1)));
        dd->CardTs->Post();
        QStringList chosen{QStringLiteral("2")};
        window->CopyValueToGoods(nullptr, dd->CardTs, &chosen, nullptr,
                                 dd->CardTs->FieldByName(QStringLiteral("FEESPPNUM")));
        // An edit the copy may have left open is posted before the queries count the rows.
        PostIfEditing(dd->CardTs);
        EXPECT_EQ(count("\"FEESPPNUM\" = '77' AND \"G32\" = 2"), 2);
        // Three is the source card plus the two cards of item 2: the order's date travels with its
        // number although only the number's field was passed.
        EXPECT_EQ(count("\"FEESPPNUM\" = '77' AND \"FEESPPDATE\" IS NOT NULL"), 3);

        // hiding gives the cards back to the goods list
        main->CloseCurrentWindow();
        ProcessPendingEvents();
        EXPECT_FALSE(CardsShowAllDecl());
    });
}

// The register of legal entities as the test answers it: the taxpayer
// number it was opened at, no choice made.
class TFakeRegister : public TInterfacedObject<IZRNReg_ti>
{
public:
    // One entry for each SelectOrganisation call, so both the number asked for and the count of
    // calls can be checked.
    QStringList asked;
    HRESULT SelectOrganisation(const QString &inn, const QString &, int, IZRNDataRecord **record,
                               const QString &caption) override
    {
        asked << caption + u':' + inn;
        *record = nullptr;
        // S_FALSE is a success code, so "nothing chosen" is told apart by this value and the null
        // record.
        return S_FALSE;
    }
    HRESULT ShowRegister(const QString &) override { return E_NOTIMPL; }
    HRESULT LocateOrganisation(const QString &, const QVariant &, IZRNDataRecord **) override
    {
        return E_NOTIMPL;
    }
    HRESULT AddOrganisation(IZRNStrings *, int, IZRNDataRecord *) override { return E_NOTIMPL; }
    HRESULT GetAddresses(const QString &, IZRNDataRecord **) override { return E_NOTIMPL; }
};

// A header without its taxpayer number opens the register at the
// declaration's one; the grid's goods and card numbers pick nothing.
TEST_F(UFeesProgram, APayerIsChosenFromTheDeclarationsTaxpayer)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithGoods(main, 1));
        declarationDate(QDate(2026, 2, 10));
        addCard(1, 1, "VIN1");
        click(main, "mUFees");
        auto *window = deferred<TfmUFees>(main);
        ASSERT_NE(window, nullptr);
        dd->utilhead->Edit();
        // With the header's number cleared, 7701234567 can come only from the declaration.
        dd->utilhead->FieldByName(QStringLiteral("G094C"))->Clear();
        dd->utilhead->Post();
        const auto fake = MakeCom<TFakeRegister>();
        // The lambda captures previous by reference while it is still being initialised, so it may
        // run only after SetHostServerQuery has returned. Interfaces the fake lacks go on to the
        // earlier query.
        THostServerQuery previous = SetHostServerQuery([&](REFIID iid, void **object) -> HRESULT {
            if (fake->QueryInterface(iid, object) == S_OK)
                return S_OK;
            return previous ? previous(iid, object) : E_NOINTERFACE;
        });
        // Declared after fake and previous and so destroyed before them: the installed lambda
        // refers to both and must be replaced while they exist.
        const auto restore = qScopeGuard([&previous] { SetHostServerQuery(std::move(previous)); });
        window->SelectDictValue(window->Control(QStringLiteral("G092")),
                                dd->utilhead->FieldByName(QStringLiteral("G092")));
        EXPECT_EQ(fake->asked, QStringList{QStringLiteral("Выбор организации:7701234567")});
        window->SelectDictValue(window->Grid(), dd->CardTs->FieldByName(QStringLiteral("NPP")));
        EXPECT_EQ(fake->asked.size(), 1);
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

} // namespace
