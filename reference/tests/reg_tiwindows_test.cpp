// SPDX-License-Identifier: GPL-3.0-or-later
// The register's windows: the list's role filter and full editor, the
// choice through the list, the account window's ranges.
#include "framework/grids/dbcontrols.h"
#include "reference/registers/fmreg_bank.h"
#include "reference/registers/fmreg_ti.h"
#include "reference/tests/reg_ti_fixture.h"
#include "tests/support/expectthrow.h"

#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// Three organisations are enough to tell the filters apart: a carrier with an INN and no country,
// a German carrier, and a Russian sender that is no carrier. The unfiltered count of 3 in the
// first test relies on the register holding just these.
class Reg_tiWindows : public Reg_tiHost
{
protected:
    void SetUp() override
    {
        Reg_tiHost::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the rows would be added to a half-built register.
        if (HasFatalFailure())
            return;
        carrierRu = addOrganisation({QStringLiteral("INN=7701000001"),
                                     QStringLiteral("ZAYV=Перевозчик без страны"), QStringLiteral("TR=*")});
        carrierDe = addOrganisation({QStringLiteral("ZAYV=Spedition GmbH"), QStringLiteral("COUNTRYCODE=DE"),
                                     QStringLiteral("TR=*")});
        sender = addOrganisation({QStringLiteral("INN=7701000003"), QStringLiteral("ZAYV=Отправитель"),
                                  QStringLiteral("COUNTRYCODE=RU"), QStringLiteral("SE=*")});
    }
    // Walks the register's own dataset, so the result obeys whatever filter is on, and leaves the
    // cursor at the end; a caller that needs a particular row afterwards has to locate it again.
    // Sorting frees the comparisons from the index order.
    QStringList shownNames()
    {
        QStringList names;
        for (reg()->First(); !reg()->Eof(); reg()->Next())
            names << reg()->FieldByName(QStringLiteral("ZAYV"))->AsString();
        names.sort();
        return names;
    }

    QString carrierRu, carrierDe, sender;
};

} // namespace

TEST_F(Reg_tiWindows, TheRoleFilterShowsCarriersByCountry)
{
    TfmReg_ti window(module());
    window.SetRoleFilter(rrCarrier | rrRussian);
    EXPECT_TRUE(window.RoleItems[2]->isChecked());
    EXPECT_TRUE(window.RoleItems[4]->isChecked());
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Перевозчик без страны")})
        << "an empty country with an INN counts as Russian";
    window.RoleItems[5]->setChecked(true);
    // The tick and the handler are two steps here: the handler, called with 5, drops item 4 and
    // rebuilds the filter, while the carrier role stays.
    window.RoleItemClick(5); // "Иностранные" replaces "Российские"
    EXPECT_EQ(window.RoleFilter(), rrCarrier | rrForeign);
    EXPECT_FALSE(window.RoleItems[4]->isChecked());
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("Spedition GmbH")});
    // Zero roles mean no restriction: all three rows return, and the dataset's Filtered goes off
    // rather than staying on with an empty condition.
    window.SetRoleFilter(0);
    EXPECT_EQ(shownNames().size(), 3);
    EXPECT_FALSE(reg()->Filtered());
}

TEST_F(Reg_tiWindows, ANewOrganisationStartsWithTheFiltersRoles)
{
    TfmReg_ti window(module());
    window.SetRoleFilter(rrCarrier | rrRussian);
    bool ticked = false;
    // The handler has to be registered before the insert command, which runs the editor modally
    // and returns after it closes.
    onModal([&](QDialog *dialog) {
        auto *editor = qobject_cast<TfmReg_tiEdit *>(dialog);
        ASSERT_NE(editor, nullptr);
        ticked = editor->RoleChecks[2]->isChecked() && !editor->RoleChecks[0]->isChecked();
        static_cast<TDBEdit *>(editor->FieldControl(QStringLiteral("ZAYV")))
            ->setText(QStringLiteral("Новый"));
        // The values go straight into the fields too, so the row's content does not hang on when
        // the edit control hands its text over.
        reg()->FieldByName(QStringLiteral("ZAYV"))->SetAsString(QStringLiteral("Новый"));
        reg()->FieldByName(QStringLiteral("INN"))->SetAsString(QStringLiteral("7701000009"));
        editor->reject(); // closing writes the roles, which posts the row
    });
    window.SetEditMode(true);
    ASSERT_TRUE(window.mnuInsert->isEnabled());
    window.mnuInsert->trigger();
    EXPECT_TRUE(ticked);
    EXPECT_EQ(reg()->State(), dsBrowse);
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from \"Reg_ti\" where \"ZAYV\" = 'Новый' and \"TR\" = '*' "
                             "and \"SE\" = '-'")),
        1);
    EXPECT_TRUE(window.EditedGUID().isEmpty());
}

TEST_F(Reg_tiWindows, TheRowBeingEditedStaysVisibleWhileItStopsMatching)
{
    TfmReg_ti window(module());
    window.SetRoleFilter(rrCarrier | rrRussian);
    ASSERT_TRUE(reg()->Locate(QStringLiteral("GUID"), carrierRu));
    int shownWhileEdited = -1;
    onModal([&](QDialog *dialog) {
        auto *editor = qobject_cast<TfmReg_tiEdit *>(dialog);
        ASSERT_NE(editor, nullptr);
        editor->RoleChecks[2]->setChecked(false);
        editor->CarrierClick();
        // After this post the row has no carrier role and fails the filter, yet the count stays 1,
        // because the row open in the editor is exempt from it.
        reg()->Post();
        shownWhileEdited = shownNames().size();
        // Counting left the cursor at the end, so the editor gets its row back before it is
        // accepted.
        ASSERT_TRUE(reg()->Locate(QStringLiteral("GUID"), carrierRu));
        editor->accept();
    });
    window.FullEditClick();
    EXPECT_EQ(shownWhileEdited, 1);
    // Switching the filter off and on makes the dataset test its rows again, now with no row
    // exempt.
    reg()->SetFiltered(false);
    reg()->SetFiltered(true);
    EXPECT_TRUE(shownNames().isEmpty()) << "gone once the editor closed";
}

TEST_F(Reg_tiWindows, AnEmptyMainAddressShowsTheFirstAdditionalOne)
{
    addOrganisation({QStringLiteral("ZAYV=С доп. адресом"), QStringLiteral("EXTRAADDR=101000, Москва")});
    TfmReg_ti window(module());
    // The substitute exists for display alone: DisplayText gives the additional address, while
    // AsString still answers the empty stored value.
    EXPECT_EQ(reg()->FieldByName(QStringLiteral("ADRESS"))->DisplayText(), QStringLiteral("101000, Москва"));
    EXPECT_TRUE(reg()->FieldByName(QStringLiteral("ADRESS"))->AsString().isEmpty());
}

TEST_F(Reg_tiWindows, TheChoiceThroughTheListAnswersTheChosenRow)
{
    IZRNReg_ti *intf = static_cast<IZRNReg_ti *>(regManager.get());
    ComPtr<IZRNDataRecord> record;
    QString caption;
    onModal([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        EXPECT_EQ(reg()->Fields(0)->AsString(), sender) << "opened on the organisation found";
        dialog->accept();
    });
    ASSERT_EQ(intf->SelectOrganisation(QStringLiteral("7701000003"), QString(), 0, record.put(),
                                       QStringLiteral("Выберите клиента")),
              S_OK);
    EXPECT_EQ(caption, QStringLiteral("Выберите клиента"));
    EXPECT_EQ(reg()->Fields(0)->AsString(), sender);
    EXPECT_FALSE(reg()->Filtered());
    // Cancelling answers S_FALSE and a null record, even though the same pointer held the sender's
    // record from the first call.
    onModal([](QDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(intf->SelectOrganisation(QString(), QString(), rrCarrier, record.put(), QString()), S_FALSE);
    EXPECT_EQ(record.get(), nullptr);
    EXPECT_FALSE(reg()->Filtered()) << "the module takes the window's filter off";
}

TEST_F(Reg_tiWindows, TheAccountWindowShowsTheHoldersAccounts)
{
    // With neither OKPO nor INN there is no key to range on, so the call throws instead of opening
    // a window over all accounts.
    EXPECT_THROW_TEXT(
        SelectAccountWindow(QString(), QString(), QString()), EZRNError,
        QStringLiteral("Справочник счетов недоступен, т.к. не указан код ОКПО и ИНН организации..."));
    // Of the four accounts three share the INN, one of these also has an OKPO, and the fourth
    // belongs to another INN; that separates a range by INN from one by OKPO and INN.
    addAccount(QString(), QStringLiteral("7701000001"), QStringLiteral("2"), QStringLiteral("Вал"));
    addAccount(QString(), QStringLiteral("7701000001"), QStringLiteral("1"), QStringLiteral("Руб"));
    addAccount(QStringLiteral("11111111"), QStringLiteral("7701000001"), QStringLiteral("3"),
               QStringLiteral("Руб"));
    addAccount(QString(), QStringLiteral("7701000002"), QStringLiteral("4"), QStringLiteral("Руб"));
    QStringList listed;
    onModal([&](QDialog *dialog) {
        auto *window = qobject_cast<TfmReg_Bank *>(dialog);
        ASSERT_NE(window, nullptr);
        TDataSet *accounts = window->dsBank->DataSet();
        for (accounts->First(); !accounts->Eof(); accounts->Next())
            listed << accounts->FieldByName(QStringLiteral("KODVAL"))->AsString() + u':' +
                          accounts->FieldByName(QStringLiteral("SCHET"))->AsString();
        window->AddAccountClick();
        // The test gives just the account number; the holder's INN has to come from the window, as
        // the query below checks.
        accounts->FieldByName(QStringLiteral("SCHET"))->SetAsString(QStringLiteral("5"));
        window->btnOK->click();
    });
    EXPECT_TRUE(SelectAccountWindow(QString(), QStringLiteral("7701000001"), QStringLiteral("Счета")));
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("Вал:2"), QStringLiteral("Руб:1"), QStringLiteral("Руб:3")}))
        << "every account of the INN, by currency type";
    EXPECT_EQ(count(QStringLiteral("select count(*) from \"Reg_bank\" where \"SCHET\" = '5' and "
                                   "coalesce(\"OKPO_UCH\", '') = '' and \"INN_UCH\" = '7701000001' and "
                                   "\"KODVAL\" = 'Руб'")),
              1)
        << "the new account belongs to the holder";
    // The range sits on the module's shared table, so it has to be lifted once the window closes,
    // or later users would see one holder's accounts.
    EXPECT_FALSE(module()->Reg_bank->HasRange());

    listed.clear();
    onModal([&](QDialog *dialog) {
        TDataSet *accounts = qobject_cast<TfmReg_Bank *>(dialog)->dsBank->DataSet();
        for (accounts->First(); !accounts->Eof(); accounts->Next())
            listed << accounts->FieldByName(QStringLiteral("SCHET"))->AsString();
        dialog->reject();
    });
    EXPECT_FALSE(SelectAccountWindow(QStringLiteral("11111111"), QStringLiteral("7701000001"), QString()));
    EXPECT_EQ(listed, QStringList{QStringLiteral("3")}) << "with an OKPO: the holder's OKPO and INN";
}
