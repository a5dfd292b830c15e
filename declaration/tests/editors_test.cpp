// SPDX-License-Identifier: GPL-3.0-or-later
// The box editors over an in-memory declaration: the editor base, the
// address dialog and its composition, the participant editors of boxes 2, 8,
// 9 and 14, the statement editor and the exchange with a fake register.
#include "declaration/editors/addresses.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/entityeditor.h"
#include "declaration/editors/regexchange.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/windows/gtdwindow.h"
#include "reference/classifiers/formklass.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

namespace {

// The key given to the child rows the tests append. It has to equal the ND of the record that
// declare() creates, or the editors would not find those rows; the reference picker test checks
// that they agree.
const QString s_nd = QStringLiteral("10702020/100125/0000001");

// Records what the editors ask of the program and answers from its members.
class TFakeEditorServices : public TBoxEditorServices
{
public:
    // The log is borrowed from the fixture. Each overridden call that matters adds one line to it,
    // so a test can check both what was asked and in which order.
    explicit TFakeEditorServices(QStringList *log) : calls(log) {}
    QStringList *calls;
    bool registerOn = true;
    // The record a register pick returns. While its Values are empty the pick counts as cancelled.
    TRegisterRecord participant;
    QList<TRegisterRecord> addresses;
    QStringList sentValues;
    // The code a classifier pick returns; empty means that the user cancelled.
    QString code;

    bool RegisterAvailable() override { return registerOn; }
    // Logs the search terms as inn|name|kind|title, so a test can see which values the editor took
    // from the box to start the search.
    bool SelectParticipant(const QString &inn, const QString &name, int kind, const QString &title,
                           TRegisterRecord &record) override
    {
        calls->append(QStringLiteral("register %1|%2|%3|%4").arg(inn, name).arg(kind).arg(title));
        record = participant;
        return !participant.Values.isEmpty();
    }
    QList<TRegisterRecord> RegisterAddresses(const QString &guid) override
    {
        calls->append(QStringLiteral("addresses ") + guid);
        return addresses;
    }
    // The log keeps only the kind and the number of address rows, as in "append 16 0". The values
    // themselves go to sentValues, where the last call overwrites the one before.
    bool AppendParticipant(const QStringList &values, int kind, const QList<TRegisterRecord> &rows) override
    {
        calls->append(QStringLiteral("append %1 %2").arg(kind).arg(rows.size()));
        sentValues = values;
        return true;
    }
    // On a cancel chosen is still overwritten, with an empty string, and name is set too. A caller
    // that ignored the false result would therefore wipe its field, which the cancel test would
    // notice.
    bool SelectCode(int classifier, const QString &start, QString &chosen, QString &name) override
    {
        calls->append(QStringLiteral("code %1 %2").arg(classifier).arg(start));
        chosen = code;
        name = QStringLiteral("name");
        return !code.isEmpty();
    }
    // The pick always succeeds with Germany, and the date is ignored.
    bool SelectCountry(const QString &title, const QString &start, const QDate &, QString &chosen,
                       QString &name) override
    {
        calls->append(QStringLiteral("country %1 %2").arg(title, start));
        chosen = QStringLiteral("DE");
        name = QStringLiteral("ГЕРМАНИЯ");
        return true;
    }
    // Logs the request and then lets the base class do the work, because the address dialog test
    // also checks the composed text that ends up in the declaration.
    void UpdateAddressTexts(int box) override
    {
        calls->append(QStringLiteral("address texts %1").arg(box));
        TBoxEditorServices::UpdateAddressTexts(box);
    }
    // Only logs. No print text is rebuilt in these tests; they check that it was asked for, and
    // for which code.
    void UpdatePartyPrintTexts(int box, bool) override
    {
        calls->append(QStringLiteral("print texts %1").arg(box));
    }
};

class BoxEditors : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        auto fake = std::make_unique<TFakeEditorServices>(&calls);
        // The plain pointer is taken before the ownership moves on, since the unique_ptr is empty
        // afterwards.
        services = fake.get();
        m_saved = SetBoxEditorServices(std::move(fake));
    }
    // Undoes SetUp in reverse: the services go back first, while the model of the base fixture
    // still exists.
    void TearDown() override
    {
        SetBoxEditorServices(std::move(m_saved));
        TDeclModelTest::TearDown();
    }
    // A main sheet without parents, with its control states worked out once. Editors are built on
    // it, so the tests declare the window before the editor and the editor is destroyed first.
    std::unique_ptr<TfmGTD> sheet()
    {
        auto window = std::make_unique<TfmGTD>(nullptr, nullptr);
        window->UpdateControlStates(false, false);
        return window;
    }
    // Builds an editor the way the sheet's setting asks for: PrepareEdit gets true when the field
    // settings are not in use, that is, after VisibleButtonClick has opened every field.
    template <typename T> std::unique_ptr<T> editor(TMDIChildForm *window)
    {
        auto e = std::make_unique<T>(window, window);
        e->PrepareEdit(!e->UseFieldSettings());
        return e;
    }
    // Reads a single-line edit or a memo alike. The marker at the end also covers a null control,
    // because qobject_cast passes null through, so a wrong control name fails a comparison instead
    // of crashing.
    static QString text(QWidget *control)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            return edit->text();
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            return memo->toPlainText();
        return QStringLiteral("<none>");
    }
    // This and decl() read the current record of the table, not the control, so they show what an
    // editor has really written.
    QString reg(const char *name) { return module.decl_reg->FieldByName(QLatin1String(name))->AsString(); }
    QString decl(const char *name) { return module.Decl->FieldByName(QLatin1String(name))->AsString(); }

    QStringList calls;
    TFakeEditorServices *services = nullptr;

private:
    std::unique_ptr<TBoxEditorServices> m_saved;
};

// --- addresses -------------------------------------------------------------------

TEST(AddressFields, PatternsOfTheBoxAndOfTheHeadOrganisation)
{
    // The field names follow no single pattern, so each part is spelled out. The mark of the head
    // organisation goes after the box prefix in some names (G02KindCode becomes G02AKindCode) and
    // behind the country digit in others (G0231N becomes G0231AN).
    const struct
    {
        TAddressPart part;
        const char *own, *head;
    } cases[] = {
        {apKindCode, "G02KindCode", "G02AKindCode"},
        {apPostalCode, "G023POST", "G023APOST"},
        {apCountryCode, "G0231", "G0231A"},
        {apCountryName, "G0231N", "G0231AN"},
        {apRegion, "G023SUBD", "G023ASUBD"},
        {apDistrict, "G02DISTRICT", "G02ADISTRICT"},
        {apCity, "G023CITY", "G023ACITY"},
        {apStreetHouse, "G023STREET", "G023ASTREET"},
        {apPostOfficeBox, "G02POSTOFFICEBOXID", "G02APOSTOFFICEBOXID"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AddressBoxField(c.part, QStringLiteral("G02"), QString()), QLatin1String(c.own));
        EXPECT_EQ(AddressBoxField(c.part, QStringLiteral("G02"), QStringLiteral("A")), QLatin1String(c.head));
    }
    EXPECT_EQ(AddressTableFields().size(), 16);
}

class AddressComposition : public TDeclModelTest
{
protected:
    // The current DeclAddr row with these parts.
    TDataSet *row(const QVariantMap &parts)
    {
        // ND and NGR are set after the copy and win over equal keys in parts. Each call appends a
        // row and leaves it current, so one test can compose several addresses in turn.
        QVariantMap values = parts;
        values.insert(QStringLiteral("ND"), s_nd);
        values.insert(QStringLiteral("NGR"), QStringLiteral("G02"));
        append(module.DeclAddr, values);
        return module.DeclAddr;
    }
};

TEST_F(AddressComposition, JoinsThePrintedPartsInTheirOrder)
{
    // The map sorts its keys, so CITY comes before POSTALCODE in it, yet the postal code is
    // printed first: the order is the composer's own. The third case shows that COUNTRYCODE and
    // OKATO are not printed, and the fourth that an address without parts gives an empty text.
    const struct
    {
        QVariantMap parts;
        int type;
        const char *text;
    } cases[] = {
        {{{"POSTALCODE", "123456"}, {"CITY", "Москва"}, {"STREETHOUSE", "ул. Ленина"}, {"HOUSE", "д. 1"}},
         10,
         "123456, Москва, ул. Ленина, д. 1"},
        {{{"POSTALCODE", "123456"}}, 10, "123456"},
        {{{"COUNTRYCODE", "RU"}, {"OKATO", "45"}, {"ROOM", "кв. 5"}, {"REGION", "МО"}}, -1, "МО, кв. 5"},
        {{}, 10, ""},
        {{{"TOWN", "Химки"}, {"DISTRICT", "Р-н"}}, 10, "Р-н, Химки"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComposeAddressFromTable(c.type, row(c.parts)), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(AddressComposition, APartWhosePrintIsOffIsLeftOutWithoutASeparator)
{
    // The flag works the other way round: PRINT set to 1 switches the printing off. The setting is
    // found by the declaration type and by the name CT plus the part's name.
    append(module.Fields, {{QStringLiteral("Type"), 10},
                           {QStringLiteral("Field"), QStringLiteral("CTSTREETHOUSE")},
                           {QStringLiteral("PRINT"), 1}});
    TDataSet *address = row({{QStringLiteral("POSTALCODE"), QStringLiteral("123456")},
                             {QStringLiteral("CITY"), QStringLiteral("Москва")},
                             {QStringLiteral("STREETHOUSE"), QStringLiteral("ул. Ленина")},
                             {QStringLiteral("HOUSE"), QStringLiteral("д. 1")}});
    // The street is missing together with its comma: the city is followed directly by the house.
    EXPECT_EQ(ComposeAddressFromTable(10, address), QStringLiteral("123456, Москва, д. 1"));
    EXPECT_EQ(ComposeAddressFromTable(-1, address), QStringLiteral("123456, Москва, ул. Ленина, д. 1"))
        << "a negative type ignores the settings";
}

// Follows an address from the dialog to the declaration. OK posts the parts to decl_reg,
// UpdateAddressTexts(2) is called, and the joined text lands in G023 of Decl, where the editor's
// ctAddr shows it.
TEST_F(BoxEditors, TheAddressDialogBindsTheBoxFieldsAndOkPostsThemAndComposesTheText)
{
    declare(10);
    auto window = sheet();
    auto e = editor<TfmG02Edit>(window.get());
    TDialogAnswers answers;
    // EditAddress does not return before the dialog closes, so the steps of the user are queued
    // beforehand and run inside the modal loop. The other dialog tests work in the same way.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfmAddrEdit *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Адрес"));
        EXPECT_EQ(dialog->PartControl(apPostalCode)->DataField(), QStringLiteral("G023POST"));
        EXPECT_EQ(dialog->PartControl(apKindCode)->DataField(), QStringLiteral("G02KindCode"));
        dialog->PartControl(apPostalCode)->setFocus();
        QTest::keyClicks(dialog->PartControl(apPostalCode), QStringLiteral("123456"));
        QTest::keyClicks(dialog->PartControl(apCity), QStringLiteral("Moscow"));
        dialog->btnOK->click();
    });
    e->EditAddress();
    EXPECT_FALSE(IsEditState(module.decl_reg->State()));
    EXPECT_EQ(reg("G023POST"), QStringLiteral("123456"));
    EXPECT_EQ(reg("G023CITY"), QStringLiteral("Moscow"));
    EXPECT_TRUE(calls.contains(QStringLiteral("address texts 2")));
    EXPECT_EQ(decl("G023"), QStringLiteral("123456, Moscow"));
    EXPECT_EQ(text(e->Control(QStringLiteral("ctAddr"))), QStringLiteral("123456, Moscow"));
}

TEST_F(BoxEditors, CancelAndEscInTheAddressDialogDropTheEditsWithoutAQuestion)
{
    // A stored city is needed here, since an empty field could not show whether the old value came
    // back.
    declare(10, {}, {{QStringLiteral("G083CITY"), QStringLiteral("Тверь")}});
    auto window = sheet();
    auto e = editor<TfmG08Edit>(window.get());
    TDialogAnswers answers; // a question would fail the test
    // The first pass leaves by the Cancel button, the second by Esc. Both use the same editor, so
    // the second also shows that the first left the record out of edit state and the city
    // untouched.
    for (bool escape : {false, true}) {
        QTimer::singleShot(0, [escape] {
            auto *dialog = qobject_cast<TfmAddrEdit *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            TDBEdit *city = dialog->PartControl(apCity);
            city->setFocus();
            city->selectAll();
            QTest::keyClicks(city, QStringLiteral("Pskov"));
            if (escape)
                QTest::keyClick(city, Qt::Key_Escape);
            else
                dialog->btnCancel->click();
        });
        e->EditAddress();
        EXPECT_EQ(reg("G083CITY"), QStringLiteral("Тверь")) << escape;
        EXPECT_FALSE(IsEditState(module.decl_reg->State()));
    }
    EXPECT_TRUE(answers.texts().isEmpty());
    // Nothing was accepted, so the address text of box 8 must not be composed again.
    EXPECT_FALSE(calls.contains(QStringLiteral("address texts 8")));
}

// Closing by the title bar differs from Cancel and Esc: once something has been typed it asks, and
// Yes posts the address.
TEST_F(BoxEditors, TheTitleBarCloseAsksToSaveOnlyAfterTyping)
{
    declare(10);
    auto window = sheet();
    auto e = editor<TfmG14Edit>(window.get());
    TDialogAnswers answers;
    // The first round has no answer prepared, because an untouched dialog must close without
    // asking.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    e->EditAddress();
    EXPECT_TRUE(answers.texts().isEmpty()) << "nothing typed: no question";

    // The answer is queued only now, after the round that must not ask, so it can serve nothing
    // but the question of the second round.
    answers.answer(idYes);
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfmAddrEdit *>(QApplication::activeModalWidget());
        dialog->PartControl(apHouse)->setFocus();
        QTest::keyClicks(dialog->PartControl(apHouse), QStringLiteral("7A"));
        dialog->close();
    });
    e->EditAddress();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Сохранить изменения?")});
    EXPECT_EQ(reg("G14HOUSE"), QStringLiteral("7A")) << "Yes keeps the address";
}

TEST_F(BoxEditors, TheCountryPickFillsCodeAndNameAndTheKindIsAskedWithTwoDigits)
{
    // The stored kind is the number 3. The classifier is asked to start at "03", while the answer
    // "2" is stored as it came, without padding.
    declare(10, {}, {{QStringLiteral("G02KindCode"), 3}});
    services->code = QStringLiteral("2");
    auto window = sheet();
    auto e = editor<TfmG02Edit>(window.get());
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfmAddrEdit *>(QApplication::activeModalWidget());
        // One country pick fills two fields, the code in G0231 and the name in G0231N, both from
        // the fake's fixed answer.
        dialog->PartLinkClick(apCountryCode);
        dialog->SelectDictValue(dialog->PartControl(apKindCode), dialog->PartControl(apKindCode)->Field());
        dialog->btnOK->click();
    });
    e->EditAddress();
    EXPECT_EQ(reg("G0231"), QStringLiteral("DE"));
    EXPECT_EQ(reg("G0231N"), QStringLiteral("ГЕРМАНИЯ"));
    EXPECT_EQ(reg("G02KindCode"), QStringLiteral("2"));
    EXPECT_TRUE(calls.contains(QStringLiteral("code 5034 03"))) << calls.join(u'|').toStdString();
}

// --- the participant editors -------------------------------------------------------------

TEST_F(BoxEditors, EachBoxBindsItsPrefixedFieldsToDeclOrDeclReg)
{
    declare(10);
    auto window = sheet();
    // Each row gives a control, the ending of its field name and the table that holds it. For box
    // 2, ctINN with "4C" is G024C in Decl, and ctOGRN with "0" is G020 in decl_reg. ctFLOGRN binds
    // to the same field as ctOGRN, one for a person and one for an organisation.
    const struct
    {
        const char *control;
        const char *field;
        bool reg;
    } cases[] = {
        {"ctOGRN", "0", true},       {"ctFLOGRN", "0", true},  {"ctINN", "4C", false},
        {"ctKPP", "7", false},       {"ctOKPO", "1", false},   {"ctFirmType", "4A", false},
        {"ctOKATO", "4B", false},    {"ctG0281", "81", true},  {"ctG02822", "822", true},
        {"ctCC", "81CC", true},      {"ctName", "2", false},   {"ctAddr", "3", false},
        {"ctEMail", "MAILTO", true}, {"ctNameA", "2A", false}, {"ctAUITNCC", "AUITNCC", true},
    };
    const auto check = [&](TfmEntityEditor *e, const QString &prefix) {
        for (const auto &c : cases) {
            auto *bound = dynamic_cast<TDBControl *>(e->Control(QLatin1String(c.control)));
            ASSERT_NE(bound, nullptr) << c.control;
            EXPECT_EQ(bound->DataField(), prefix + QLatin1String(c.field)) << c.control;
            // Both branches are cast to the common base, because the conditional operator needs
            // one type for the two table pointers.
            EXPECT_EQ(bound->DataSource()->DataSet(),
                      c.reg ? static_cast<TDataSet *>(module.decl_reg) : static_cast<TDataSet *>(module.Decl))
                << prefix.toStdString() << c.control;
        }
        // For the head organisation's KPP only the name is compared here; its table is checked
        // separately for box 9 below.
        auto *kppa = dynamic_cast<TDBControl *>(e->Control(QStringLiteral("ctKPPA")));
        EXPECT_EQ(kppa->DataField(), prefix + QStringLiteral("71"));
    };
    // The temporary editor lives until the end of the full expression, so check() works on a live
    // object and the next one is built after it is gone.
    check(editor<TfmG02Edit>(window.get()).get(), QStringLiteral("G02"));
    check(editor<TfmG08Edit>(window.get()).get(), QStringLiteral("G08"));
    check(editor<TfmG09Edit>(window.get()).get(), QStringLiteral("G09"));
    check(editor<TfmG14Edit>(window.get()).get(), QStringLiteral("G14"));
    EXPECT_EQ(dynamic_cast<TDBControl *>(editor<TfmG09Edit>(window.get())->Control(QStringLiteral("ctKPPA")))
                  ->DataSource()
                  ->DataSet(),
              module.Decl)
        << "box 9 keeps the head organisation's KPP in Decl";
}

// One combination of KPP, OGRN and document number in box 8, with the answer expected for it.
struct TPersonCase
{
    const char *kpp, *ogrn, *number;
    bool person;
};

// Joins the editor fixture with a test parameter, so each case gets a fresh declaration and a
// fresh fake.
class EntityIsPerson : public BoxEditors, public ::testing::WithParamInterface<TPersonCase>
{
};

// The answer must show in three places: IsPerson(), the tick of FLBox, and which of the two groups
// is shown. isVisibleTo is used because the editor itself is never shown, and isVisible would then
// be false for both groups.
TEST_P(EntityIsPerson, FollowsKppOgrnLengthAndTheDocumentNumber)
{
    const TPersonCase &c = GetParam();
    declare(10, {{QStringLiteral("G087"), QString::fromUtf8(c.kpp)}},
            {{QStringLiteral("G080"), QString::fromUtf8(c.ogrn)},
             {QStringLiteral("G08822"), QString::fromUtf8(c.number)}});
    auto window = sheet();
    auto e = editor<TfmG08Edit>(window.get());
    EXPECT_EQ(e->IsPerson(), c.person);
    EXPECT_EQ(e->FLBox->isChecked(), c.person);
    EXPECT_EQ(e->FLGroup->isVisibleTo(e.get()), c.person);
    EXPECT_EQ(e->LEGroup->isVisibleTo(e.get()), !c.person);
}

// Any KPP means an organisation, even with a 15-digit OGRN and a document number. Without a KPP,
// 15 digits mean a person and 13 an organisation, whatever the number says. With 12 digits the
// number decides: "45 01" makes a person, an empty one does not. A box with nothing in it is an
// organisation.
INSTANTIATE_TEST_SUITE_P(Cases, EntityIsPerson,
                         ::testing::Values(TPersonCase{"770101001", "304500116000157", "123456", false},
                                           TPersonCase{"770101001", "1027700132195", "", false},
                                           TPersonCase{"770101001", "102770013219", "", false},
                                           TPersonCase{"", "304500116000157", "", true},
                                           TPersonCase{"", "1027700132195", "123456", false},
                                           TPersonCase{"", "102770013219", "", false},
                                           TPersonCase{"", "102770013219", "45 01", true},
                                           TPersonCase{"", "", "", false}));

// Unlike the address dialog, this editor works on the record itself. Esc therefore closes it as
// accepted, posts the edit and asks for the print text of box 2 exactly once.
TEST_F(BoxEditors, TypingChangesTheDeclarationAndEscKeepsItAndClosingRebuildsTheBoxText)
{
    loadConditions({{10, 2}}); // an export: box 2's details are open
    declare(10, {{QStringLiteral("G022"), QStringLiteral("ООО РОМАШКА")}});
    auto window = sheet();
    auto e = editor<TfmG02Edit>(window.get());
    EXPECT_EQ(e->windowTitle(), QStringLiteral(" Редактор сведений об участнике ВЭД"));
    e->show();
    // The keys below depend on keyboard focus, and focusWidget() answers only for the active
    // window.
    QApplication::setActiveWindow(e.get());
    auto *inn = qobject_cast<QLineEdit *>(e->Control(QStringLiteral("ctINN")));
    inn->setFocus();
    QTest::keyClicks(inn, QStringLiteral("7701010010"));
    EXPECT_TRUE(IsEditState(module.Decl->State())) << "the record itself is in edit";
    QTest::keyClick(inn, Qt::Key_Return);
    EXPECT_EQ(decl("G024C"), QStringLiteral("7701010010"));
    // Return has moved the focus on, so Esc goes to whichever control holds it now and not to the
    // INN.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(e->result(), QDialog::Accepted);
    EXPECT_FALSE(IsEditState(module.Decl->State()));
    EXPECT_EQ(decl("G024C"), QStringLiteral("7701010010"));
    EXPECT_EQ(calls.filter(QStringLiteral("print texts")), QStringList{QStringLiteral("print texts 2")});
}

TEST_F(BoxEditors, EnterMovesOnInAnEditButStaysInAMemo)
{
    declare(10);
    auto window = sheet();
    auto e = editor<TfmG14Edit>(window.get());
    e->show();
    QApplication::setActiveWindow(e.get());
    auto *name = qobject_cast<QPlainTextEdit *>(e->Control(QStringLiteral("ctName")));
    name->setFocus();
    // In a memo Return belongs to the text, so the focus must stay. In the single-line KPP below
    // it moves to another control instead.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), name);
    auto *kpp = e->Control(QStringLiteral("ctKPP"));
    kpp->setFocus();
    QTest::keyClick(kpp, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), kpp);
    EXPECT_TRUE(e->isVisible()) << "Enter does not close the editor";
}

TEST_F(BoxEditors, ALockedDeclarationIsReadOnlyAndClosingRebuildsNoPrintText)
{
    // The BLOCK value makes the declaration locked. Both the editor and its controls must then
    // refuse input, whether their field is in Decl (ctINN) or in decl_reg (ctOGRN).
    declare(10, {{QStringLiteral("BLOCK"), QStringLiteral("01")}});
    auto window = sheet();
    auto e = editor<TfmG09Edit>(window.get());
    EXPECT_TRUE(e->IsReadOnly());
    for (const char *name : {"ctINN", "ctOGRN", "ctEMail", "ctG02822"})
        EXPECT_TRUE(qobject_cast<QLineEdit *>(e->Control(QLatin1String(name)))->isReadOnly()) << name;
    // The focus is set before the menu opens, so there is a control for the menu command to refer
    // to, and the command must still be disabled.
    e->Control(QStringLiteral("ctINN"))->setFocus();
    e->ContextMenuPopup();
    EXPECT_FALSE(e->miSelectFromDict->isEnabled());
    // The direct call goes round the disabled menu item, which shows that the lock is respected in
    // the pick itself too.
    e->SelectDictValueFor(e->Control(QStringLiteral("ctName")));
    EXPECT_TRUE(calls.filter(QStringLiteral("register")).isEmpty());
    // Even an accepted close asks for no print text, since nothing can have changed.
    e->done(QDialog::Accepted);
    EXPECT_TRUE(calls.filter(QStringLiteral("print texts")).isEmpty());
}

TEST_F(BoxEditors, AllFieldsMakesEveryControlFillableAndTheSettingsCloseOthers)
{
    declare(10);
    // VISIBLE set to 1 closes the field. The setting is named CT plus the field, so CTG144C is the
    // INN of box 14, while its KPP has no setting and stays open.
    append(module.Fields, {{QStringLiteral("Type"), 10},
                           {QStringLiteral("Field"), QStringLiteral("CTG144C")},
                           {QStringLiteral("VISIBLE"), 1}});
    auto window = sheet();
    auto closed = editor<TfmG14Edit>(window.get());
    EXPECT_TRUE(qobject_cast<QLineEdit *>(closed->Control(QStringLiteral("ctINN")))->isReadOnly());
    EXPECT_FALSE(qobject_cast<QLineEdit *>(closed->Control(QStringLiteral("ctKPP")))->isReadOnly());
    // The editor built next picks up the new state of the window; the one built earlier is not
    // expected to follow it.
    window->VisibleButtonClick();
    auto all = editor<TfmG14Edit>(window.get());
    EXPECT_FALSE(all->UseFieldSettings());
    EXPECT_FALSE(qobject_cast<QLineEdit *>(all->Control(QStringLiteral("ctINN")))->isReadOnly());
}

TEST_F(BoxEditors, TheAeoGroupOpensWithItsDataIsHiddenInBoxNineAndRetitledForTransit)
{
    // Condition 7 is loaded for type 31 only. That is what changes the group's title at the end,
    // once the declaration turns from type 10 into 31.
    loadConditions({{31, 7}});
    // One filled AEO field is enough to tick the group of box 8 and open its controls. Box 2 has
    // no such data, so its group starts unticked and read-only.
    declare(10, {}, {{QStringLiteral("G08AEODOCID"), QStringLiteral("RU/0001")}});
    auto window = sheet();
    auto g08 = editor<TfmG08Edit>(window.get());
    EXPECT_TRUE(g08->AEOBox->isChecked());
    EXPECT_FALSE(qobject_cast<QLineEdit *>(g08->Control(QStringLiteral("ctAEODOCID")))->isReadOnly());
    auto g02 = editor<TfmG02Edit>(window.get());
    EXPECT_FALSE(g02->AEOBox->isChecked());
    EXPECT_TRUE(qobject_cast<QLineEdit *>(g02->Control(QStringLiteral("ctAEOOWNERCODE")))->isReadOnly());
    // Setting the tick from code does not stand for a click, so the click handler is called by
    // hand; it is what opens the controls.
    g02->AEOBox->setChecked(true);
    g02->AEOBoxCheckBoxClick();
    EXPECT_FALSE(qobject_cast<QLineEdit *>(g02->Control(QStringLiteral("ctAEOOWNERCODE")))->isReadOnly());
    EXPECT_FALSE(editor<TfmG09Edit>(window.get())->AEOBox->isVisibleTo(window.get()));
    EXPECT_EQ(editor<TfmG14Edit>(window.get())->AEOBox->title(),
              QStringLiteral(" Орг-ция является уполномоченным экономическим оператором "))
        << "no transit condition on type 10: the caption stays";
    // The type is changed on the same record, and a new editor is built to read it.
    module.Decl->Edit();
    module.Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(31);
    module.Decl->Post();
    EXPECT_EQ(editor<TfmG14Edit>(window.get())->AEOBox->title(),
              QStringLiteral(" Свидетельство о включении в реестр там. перевозчиков или УЭО "));
}

TEST_F(BoxEditors, TheBoxSpecificListsStoreTheirCodes)
{
    declare(
        10, {},
        {{QStringLiteral("G089"), QStringLiteral("2")}, {QStringLiteral("G14EPAY"), QStringLiteral("3")}});
    auto window = sheet();
    window->VisibleButtonClick(); // every field open
    auto g08 = editor<TfmG08Edit>(window.get());
    auto *g089 = qobject_cast<QComboBox *>(g08->Control(QStringLiteral("ctG089")));
    EXPECT_EQ(g089->currentText(), QStringLiteral("2 - разные по списку"));
    // setCurrentIndex does not emit activated, which Qt sends for a user's choice only, so the
    // signal is emitted by hand. PostEdits then stores the code, "1", and not the text shown in
    // the list.
    g089->setCurrentIndex(1);
    Q_EMIT g089->activated(1);
    g08->PostEdits();
    EXPECT_EQ(reg("G089"), QStringLiteral("1"));
    auto g14 = editor<TfmG14Edit>(window.get());
    // The opposite direction: the stored code "3" is shown as the name of the payment system.
    EXPECT_EQ(qobject_cast<QComboBox *>(g14->Control(QStringLiteral("ctG14EPAY")))->currentText(),
              QStringLiteral("Мультисервисная платежная система (РАУНД)"));
}

TEST_F(BoxEditors, ClearingTheFormEmptiesEveryBoundFieldAndPostsOnce)
{
    // Values are placed in both tables, so that the one clear command has to reach Decl as well as
    // decl_reg and leave neither in edit state.
    declare(
        10,
        {{QStringLiteral("G082"), QStringLiteral("ООО")}, {QStringLiteral("G084C"), QStringLiteral("77")}},
        {{QStringLiteral("G080"), QStringLiteral("1027700132195")}});
    auto window = sheet();
    auto e = editor<TfmG08Edit>(window.get());
    e->miClearClick();
    EXPECT_TRUE(decl("G082").isEmpty());
    EXPECT_TRUE(decl("G084C").isEmpty());
    EXPECT_TRUE(reg("G080").isEmpty());
    EXPECT_FALSE(IsEditState(module.Decl->State()));
    EXPECT_FALSE(IsEditState(module.decl_reg->State()));
}

TEST_F(BoxEditors, TheExtraAddressesShowOnlyTheFirstOne)
{
    declare(10);
    // UNIQ falls as i rises: 9, 8, 7. The row appended last therefore has the lowest number, and
    // an editor that took the first row appended would show "Город 1".
    for (int i = 1; i <= 3; ++i)
        append(module.DeclAddr, {{QStringLiteral("ND"), s_nd},
                                 {QStringLiteral("NGR"), QStringLiteral("G08")},
                                 {QStringLiteral("UNIQ"), 10 - i},
                                 {QStringLiteral("CITY"), QStringLiteral("Город %1").arg(i)}});
    // UNIQ 1 is lower than any number of box 8, but the row belongs to box 2 and must not be
    // chosen.
    append(module.DeclAddr, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("NGR"), QStringLiteral("G02")},
                             {QStringLiteral("UNIQ"), 1},
                             {QStringLiteral("CITY"), QStringLiteral("Другой")}});
    auto window = sheet();
    auto e = editor<TfmG08Edit>(window.get());
    EXPECT_EQ(e->ctExtraAddr->text(), QStringLiteral("Город 3")) << "the lowest UNIQ of box 8";
}

TEST_F(BoxEditors, TheCodeFieldsAskTheirClassifiersAndACancelChangesNothing)
{
    declare(10, {{QStringLiteral("G024A"), QStringLiteral("11")}});
    auto window = sheet();
    auto e = editor<TfmG02Edit>(window.get());
    // The fake's code is still empty, so this pick is a cancel.
    e->SelectDictValueFor(e->Control(QStringLiteral("ctFirmType")));
    EXPECT_EQ(decl("G024A"), QStringLiteral("11")) << "cancelled";
    services->code = QStringLiteral("22");
    e->SelectDictValueFor(e->Control(QStringLiteral("ctFirmType")));
    e->SelectDictValueFor(e->Control(QStringLiteral("ctG0281")));
    e->SelectDictValueFor(e->Control(QStringLiteral("ctCC")));
    EXPECT_EQ(decl("G024A"), QStringLiteral("22"));
    EXPECT_EQ(reg("G0281"), QStringLiteral("22"));
    EXPECT_EQ(reg("G0281CC"), QStringLiteral("DE"));
    // The first two entries both start from "11": the cancelled pick left the field as it was, and
    // the second began with the same value. ctG0281 was empty, hence the blank at the end of the
    // last entry.
    EXPECT_EQ(calls.filter(QStringLiteral("code")),
              (QStringList{QStringLiteral("code 5002 11"), QStringLiteral("code 5002 11"),
                           QStringLiteral("code 2053 ")}));
    EXPECT_TRUE(calls.contains(QStringLiteral("country Выбор страны ")));
}

// --- the register exchange ---------------------------------------------------------------

TEST_F(BoxEditors, ARegisterPickFillsTheBoxAndReplacesItsExtraAddresses)
{
    // An old name and an old extra address are in place, so the test can tell replacing from
    // adding.
    declare(10, {{QStringLiteral("G082"), QStringLiteral("СТАРОЕ")}});
    append(module.DeclAddr, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("NGR"), QStringLiteral("G08")},
                             {QStringLiteral("UNIQ"), 1},
                             {QStringLiteral("CITY"), QStringLiteral("Старый")}});
    // PASSPD carries a date as a day count from 30 December 1899. Day 45292 is 1 January 2024, so
    // 45323, 31 days later, is the 1 February expected in G0883.
    services->participant.Values = {{QStringLiteral("INN"), QStringLiteral("7701010010")},
                                    {QStringLiteral("ZAYV"), QStringLiteral("ООО НОВОЕ")},
                                    {QStringLiteral("OGRN"), QStringLiteral("1027700132195")},
                                    {QStringLiteral("PASSPD"), QStringLiteral("45323")},
                                    {QStringLiteral("GUID"), QStringLiteral("{A1}")}};
    TRegisterRecord extra;
    // The extra address carries the participant's GUID, as a register row would. The fake returns
    // it for whatever GUID it is asked.
    extra.Values = {{QStringLiteral("GUID"), QStringLiteral("{A1}")},
                    {QStringLiteral("UNIQ"), 77},
                    {QStringLiteral("CITY"), QStringLiteral("Новый")}};
    services->addresses = {extra};
    auto window = sheet();
    auto e = editor<TfmG08Edit>(window.get());
    // The pick is started from the INN, which is empty, so the logged search has nothing before
    // the first bar and goes by the old name.
    e->SelectDictValueFor(e->Control(QStringLiteral("ctINN")));
    EXPECT_EQ(calls.first(), QStringLiteral("register |СТАРОЕ|32|Выбор участника ВЭД"))
        << "the typed name, no condition 1: kind 32";
    EXPECT_EQ(decl("G084C"), QStringLiteral("7701010010"));
    EXPECT_EQ(decl("G082"), QStringLiteral("ООО НОВОЕ"));
    EXPECT_EQ(reg("G080"), QStringLiteral("1027700132195"));
    EXPECT_EQ(DateTimeToQDate(module.decl_reg->FieldByName(QStringLiteral("G0883"))->AsDateTime()),
              QDate(2024, 2, 1))
        << "a day number";
    EXPECT_EQ(e->ctExtraAddr->text(), QStringLiteral("Новый"));
    int rows = 0;
    // Walks the whole address table: just one row may be left, and it must be the new one.
    for (module.DeclAddr->First(); !module.DeclAddr->Eof(); module.DeclAddr->Next(), ++rows)
        EXPECT_EQ(module.DeclAddr->FieldByName(QStringLiteral("CITY"))->AsString(), QStringLiteral("Новый"));
    EXPECT_EQ(rows, 1);
}

// Calls the fill directly, without an editor, to check three rules at once: a switched-off field
// is kept, a field the record lacks is emptied, and a missing GUID clears the box's extra
// addresses.
TEST_F(BoxEditors, ARecordWithoutGuidClearsTheExtraAddressesAndAFieldNotFilledKeepsItsValue)
{
    declare(10, {{QStringLiteral("G022"), QStringLiteral("СТАРОЕ")},
                 {QStringLiteral("G027"), QStringLiteral("1")}});
    // As with the other settings, 1 means off: a register pick must not fill G022.
    append(module.Fields, {{QStringLiteral("Type"), 10},
                           {QStringLiteral("Field"), QStringLiteral("CTG022")},
                           {QStringLiteral("FILL"), 1}});
    append(module.DeclAddr, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("NGR"), QStringLiteral("G02")},
                             {QStringLiteral("UNIQ"), 1},
                             {QStringLiteral("CITY"), QStringLiteral("Старый")}});
    // The record names no KPP, so the "1" stored in G027 has to go. Keeping it would mix two
    // participants in one box.
    TRegisterRecord record;
    record.Values = {{QStringLiteral("ZAYV"), QStringLiteral("НОВОЕ")},
                     {QStringLiteral("INN"), QStringLiteral("77")}};
    FillFromRegister(0, 10, record, QStringLiteral("G02"), false);
    EXPECT_EQ(decl("G022"), QStringLiteral("СТАРОЕ")) << "its fill setting is off";
    EXPECT_EQ(decl("G024C"), QStringLiteral("77"));
    EXPECT_TRUE(decl("G027").isEmpty()) << "an empty register value empties the field";
    EXPECT_TRUE(module.DeclAddr->IsEmpty());
    EXPECT_TRUE(calls.filter(QStringLiteral("addresses")).isEmpty()) << "no GUID: the register is not asked";
}

TEST_F(BoxEditors, RegisterValuesCarryDatesAsDayNumbersAndAppendSendsThem)
{
    declare(10, {{QStringLiteral("G144C"), QStringLiteral("7701")}},
            {{QStringLiteral("G1483"), QDate(2024, 2, 1)}});
    QStringList lines;
    // Both tables are passed because the box is split between them: the INN comes from Decl and
    // the document date from decl_reg. Each line has the form NAME=value, so a missing value still
    // leaves its name, as PASSPVALDATE does.
    ASSERT_TRUE(GetRegisterValues(QStringLiteral("G14"), lines, {module.Decl, module.decl_reg}));
    EXPECT_TRUE(lines.contains(QStringLiteral("PASSPD=45323")));
    EXPECT_TRUE(lines.contains(QStringLiteral("PASSPVALDATE="))) << "a null date is empty";
    EXPECT_TRUE(lines.contains(QStringLiteral("INN=7701")));
    // Pins the size of the table that links register names to box fields, so adding or removing an
    // entry means changing this number as well.
    EXPECT_EQ(RegisterMap().size(), 75);

    auto window = sheet();
    auto e = editor<TfmG14Edit>(window.get());
    // The same values now travel through the editor: kind 16 and no address rows, with the date
    // still a day number.
    e->AppendToDict(e->Control(QStringLiteral("ctINN")), nullptr);
    EXPECT_TRUE(calls.contains(QStringLiteral("append 16 0")));
    EXPECT_TRUE(services->sentValues.contains(QStringLiteral("PASSPD=45323")));
}

TEST_F(BoxEditors, WithoutTheRegisterAPickSaysSoAndChangesNothing)
{
    // This takes the fake of the fixture out of use, so services must not be touched in this test.
    // m_saved is unaffected, and TearDown still restores the original services.
    SetBoxEditorServices(nullptr); // the base services: no register
    declare(10, {{QStringLiteral("G022"), QStringLiteral("ООО")}});
    auto window = sheet();
    auto e = editor<TfmG02Edit>(window.get());
    TDialogAnswers answers;
    e->SelectFromRegister();
    EXPECT_FALSE(AppendParticipantToRegister(QStringLiteral("G02"), 16));
    // The same message comes twice, once for the pick and once for the refused append.
    EXPECT_EQ(answers.texts(), QStringList(2, QStringLiteral("Реестр участников ВЭД недоступен.")));
    EXPECT_EQ(decl("G022"), QStringLiteral("ООО"));
}

// --- the adjustment sheet -----------------------------------------------------------------

TEST_F(BoxEditors, OnAnAdjustmentSheetTheEditorBindsToKdtAndUsesTheAdjustmentCodes)
{
    declare(10);
    // The adjustment row and its kdt_reg partner share ND and NPP. The name "КДТ" exists in kdt
    // only, so seeing it in the editor proves where the control reads from.
    append(module.kdt, {{QStringLiteral("ND"), s_nd},
                        {QStringLiteral("NPP"), 1},
                        {QStringLiteral("G082"), QStringLiteral("КДТ")}});
    append(module.kdt_reg, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NPP"), 1}});
    SetKdtMode(true);
    // The mode is global, so the guard resets it even when the test ends early. It is declared
    // before the window and the editor and therefore runs after both are destroyed.
    const auto off = qScopeGuard([] { SetKdtMode(false); });
    auto window = sheet();
    auto e = editor<TfmG08Edit>(window.get());
    auto *name = dynamic_cast<TDBControl *>(e->Control(QStringLiteral("ctName")));
    EXPECT_EQ(name->DataSource(), module.dsKdt);
    // On an adjustment a field is taken from kdt if kdt has it and from kdt_reg otherwise. The
    // test looks the field up by the same rule and does not fix the split itself.
    for (const char *control : {"ctOGRN", "ctEMail", "ctG0281", "ctAUITNCC"}) {
        auto *bound = dynamic_cast<TDBControl *>(e->Control(QLatin1String(control)));
        const bool inKdt = module.kdt->FindField(bound->DataField()) != nullptr;
        EXPECT_EQ(bound->DataSource(), inKdt ? module.dsKdt : module.dsKdt_reg) << control;
    }
    EXPECT_EQ(e->GetPrintCode(), 154);
    EXPECT_EQ(e->GetPrintCodeA(), 155);
    EXPECT_EQ(e->GetDocumentType(), 400);
    EXPECT_EQ(text(e->Control(QStringLiteral("ctName"))), QStringLiteral("КДТ"));
    e->Control(QStringLiteral("ctEMail"))->setFocus();
    QTest::keyClicks(e->Control(QStringLiteral("ctEMail")), QStringLiteral("a@b.ru"));
    e->done(QDialog::Accepted);
    // The typed mail is looked for in whichever table has the field, again kdt first.
    TDataSet *mail = module.kdt->FindField(QStringLiteral("G08MAILTO"))
                         ? static_cast<TDataSet *>(module.kdt)
                         : static_cast<TDataSet *>(module.kdt_reg);
    EXPECT_EQ(mail->FieldByName(QStringLiteral("G08MAILTO"))->AsString(), QStringLiteral("a@b.ru"));
    // The print text is asked for by the adjustment's print code, 154, and not by the box number
    // 8.
    EXPECT_TRUE(calls.contains(QStringLiteral("print texts 154")));
}

// --- the statement, phrases, help -----------------------------------------------------------

TEST_F(BoxEditors, TheStatementSummaryJoinsTheShownTextsWithDashes)
{
    // Each value appears as its control shows it: the amount 1000.0 as "1000" and the date as
    // "01.02.2024". Closing the editor joins them with dashes into ZVText and posts the record.
    declare(10, {{QStringLiteral("ZVMeas"), QStringLiteral("01")},
                 {QStringLiteral("ZVSumm"), 1000.0},
                 {QStringLiteral("ZVVal"), QStringLiteral("643")},
                 {QStringLiteral("ZVDocDate"), QDate(2024, 2, 1)}});
    auto window = sheet();
    auto e = editor<TfmZVEdit>(window.get());
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Для заявления до подачи ДТ"));
    e->done(QDialog::Accepted);
    EXPECT_EQ(decl("ZVText"), QStringLiteral("01-1000-643-01.02.2024"));
    EXPECT_FALSE(IsEditState(module.Decl->State()));
}

// Answers the phrase command with a fixed phrase that has a blank on either side; the test below
// expects both blanks to be dropped.
class TPhraseServices : public TDeclWindowServices
{
public:
    int ShowPhrases(const QString &, const QString &, QString &phrase) override
    {
        phrase = QStringLiteral(" XY ");
        return 8;
    }
};

TEST_F(BoxEditors, APhraseInsertedAtTheCaretKeepsBothSidesAndMovesTheCaret)
{
    declare(10, {{QStringLiteral("G022A"), QStringLiteral("abcd")}});
    auto saved = SetDeclWindowServices(std::make_unique<TPhraseServices>());
    TfmAddrEdit dialog(nullptr); // keeps the base phrase command
    // The data source is pointed at Decl before the edit is bound, because G022A, borrowed here
    // for the region control, is a field of that table.
    dialog.dsAddress->SetDataSet(module.Decl);
    TDBEdit *edit = dialog.PartControl(apRegion);
    edit->SetDataField(QStringLiteral("G022A"));
    // The caret stands between "ab" and "cd". After the two letters of "XY" go in, the text is
    // "abXYcd" and the caret has moved from 2 to 4, just behind the phrase.
    edit->setCursorPosition(2);
    dialog.SelectPhrase(edit, edit->Field());
    SetDeclWindowServices(std::move(saved));
    EXPECT_EQ(decl("G022A"), QStringLiteral("abXYcd"));
    EXPECT_EQ(edit->cursorPosition(), 4);
}

TEST_F(BoxEditors, HelpTopicAndLockedAddressMenu)
{
    declare(10, {{QStringLiteral("BLOCK"), QStringLiteral("01")}});
    auto window = sheet();
    auto e = editor<TfmG09Edit>(window.get());
    QString file;
    int command = -1, data = -1;
    ASSERT_TRUE(e->GetHelpContext(file, command, data));
    EXPECT_EQ(file, QStringLiteral("gtd.chm::/10_9.htm"));
    EXPECT_EQ(command, 0);

    // The address dialog is created without an editor, so it has to learn of the lock from the
    // current declaration by itself.
    TfmAddrEdit dialog(nullptr);
    EXPECT_TRUE(dialog.IsReadOnly());
    dialog.ContextMenuPopup();
    // The lock must disable the whole menu, not just the commands that change text.
    for (QAction *action : dialog.ContextMenu->actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(dialog.ContextMenu->actions().value(0) == dialog.miSelectFromDict, false)
        << "the edit commands come first";
}

TEST_F(BoxEditors, TheReferencePickerAnswersTheCurrentRecordsFields)
{
    declare(10, {{QStringLiteral("G022"), QStringLiteral("ООО")}});
    QString title;
    // The picker is accepted without moving in it, so the current record is the one returned.
    QTimer::singleShot(0, [&title] {
        auto *form = qobject_cast<TFormKlass *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        title = form->windowTitle();
        EXPECT_TRUE(form->SelectEnabled());
        form->ButtonOKClick();
    });
    EXPECT_TRUE(SelectInKlassForm(QStringLiteral("Decl"), QStringLiteral("Декларации"), module.Decl, {}, {},
                                  true, false));
    EXPECT_EQ(title, QStringLiteral("Декларации"));
    // The chosen record is read back after the call as NAME=value lines, one for each field
    // checked here.
    EXPECT_TRUE(SelectInKlassFormResult().contains(QStringLiteral("G022=ООО")));
    EXPECT_TRUE(SelectInKlassFormResult().contains(QStringLiteral("ND=") + s_nd));
}

// --- the sheet opens the editors ------------------------------------------------------------

TEST_F(BoxEditors, AClickOnBoxTwoOfTheMainSheetOpensItsEditor)
{
    declare(10);
    // Takes the current routine out and keeps it, since InstallBoxEditors puts its own in that
    // place. It is restored below so that other tests do not open real editors on a click.
    auto saved = SetBoxEditorRoutine({});
    InstallBoxEditors();
    auto window = sheet();
    QString title;
    // The click blocks until the editor closes, so the title is copied while the dialog is open.
    // Esc then closes it as accepted, which is why the print text of box 2 is asked for.
    QTimer::singleShot(0, [&title] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Q_EMIT window->Panel(QStringLiteral("G2"))->clicked();
    SetBoxEditorRoutine(std::move(saved));
    EXPECT_EQ(title, QStringLiteral(" Редактор сведений об участнике ВЭД"));
    EXPECT_TRUE(calls.contains(QStringLiteral("print texts 2")));
}

// Adds a waiting check on G147 to the fake. That field is the KPP of box 14, prefix G14 with the
// ending 7, so the editor has to lead the user to its ctKPP control.
class TPendingCheckServices : public TFakeEditorServices
{
public:
    using TFakeEditorServices::TFakeEditorServices;
    bool PendingCheckField(QString &field) override
    {
        field = QStringLiteral("G147");
        return true;
    }
    QString PendingCheckMessage(int &icon) override
    {
        icon = 3;
        return QStringLiteral("Не заполнен КПП");
    }
    // The control is logged by its object name, which shows that the field name was turned into
    // the right control.
    void ShowCheckBalloon(QWidget *control, const QString &text, int) override
    {
        calls->append(QStringLiteral("balloon %1 %2").arg(control->objectName(), text));
    }
    void CheckHandled() override { calls->append(QStringLiteral("handled")); }
};

TEST_F(BoxEditors, APendingCheckFocusesItsFieldAndClosesTheOwnerWindowAfterwards)
{
    // Replaces the fixture's fake but writes to the same log. From here on services no longer
    // points to the installed object and must not be used.
    SetBoxEditorServices(std::make_unique<TPendingCheckServices>(&calls));
    declare(10);
    auto window = sheet();
    window->show();
    // Esc is queued first, because RunGraphEditor returns only after the editor has closed.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    RunGraphEditor(BoxEditorClass(14), window.get(), 0);
    EXPECT_TRUE(calls.contains(QStringLiteral("balloon ctKPP Не заполнен КПП")))
        << calls.join(u'|').toStdString();
    EXPECT_TRUE(calls.contains(QStringLiteral("handled")));
    // The window was shown on purpose: only then does being hidden prove that it was closed after
    // the check.
    EXPECT_FALSE(window->isVisible()) << "the owner window closes";
}

} // namespace

namespace {

// Pictures of each editor over a filled box, into the folder DECLDESK_SHOT names.
TEST_F(BoxEditors, PicturesOfTheEditors)
{
    const QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    if (folder.isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    // Opens the details of box 2 for type 10, as in the typing test, so that the picture shows
    // them enabled.
    loadConditions({{10, 2}});
    // The boxes are filled to show different states: box 2 has a full address, box 8 a person with
    // a 15-digit OGRN and no KPP, and box 14 an AEO number that opens its group.
    declare(10,
            {{QStringLiteral("G022"), QStringLiteral("ООО \"ВОСТОК\"")},
             {QStringLiteral("G023"),
              QStringLiteral("690091, Приморский край, Владивосток, ул. Светланская, д. 5")},
             {QStringLiteral("G024C"), QStringLiteral("2540012345")},
             {QStringLiteral("G027"), QStringLiteral("254001001")},
             {QStringLiteral("G082"), QStringLiteral("Иванов Иван Иванович")},
             {QStringLiteral("ZVMeas"), QStringLiteral("01")},
             {QStringLiteral("ZVSumm"), 1000.0},
             {QStringLiteral("ZVVal"), QStringLiteral("643")}},
            {{QStringLiteral("G020"), QStringLiteral("1022500123456")},
             {QStringLiteral("G023POST"), QStringLiteral("690091")},
             {QStringLiteral("G0231"), QStringLiteral("RU")},
             {QStringLiteral("G0231N"), QStringLiteral("РОССИЯ")},
             {QStringLiteral("G023SUBD"), QStringLiteral("Приморский край")},
             {QStringLiteral("G023CITY"), QStringLiteral("Владивосток")},
             {QStringLiteral("G023STREET"), QStringLiteral("ул. Светланская")},
             {QStringLiteral("G02HOUSE"), QStringLiteral("д. 5")},
             {QStringLiteral("G080"), QStringLiteral("304253612300011")},
             {QStringLiteral("G08822"), QStringLiteral("123456")},
             {QStringLiteral("G14AEODOCID"), QStringLiteral("10000/000123")}});
    auto window = sheet();
    const auto shoot = [&folder](QWidget *dialog, const char *name) {
        dialog->show();
        // Gives the event loop time to lay out and paint the dialog before it is grabbed.
        QTest::qWait(150);
        EXPECT_TRUE(dialog->grab().save(folder + u'/' + QLatin1String(name) + QStringLiteral(".png")));
        dialog->hide();
    };
    shoot(editor<TfmG02Edit>(window.get()).get(), "g02");
    shoot(editor<TfmG08Edit>(window.get()).get(), "g08");
    shoot(editor<TfmG09Edit>(window.get()).get(), "g09");
    shoot(editor<TfmG14Edit>(window.get()).get(), "g14");
    shoot(editor<TfmZVEdit>(window.get()).get(), "zv");
    auto e = editor<TfmG02Edit>(window.get());
    // The address dialog exists only inside EditAddress, so its picture is taken from the queued
    // step. Cancel afterwards leaves the record as it was.
    QTimer::singleShot(0, [&shoot] {
        QWidget *dialog = QApplication::activeModalWidget();
        dialog->adjustSize();
        QTest::qWait(150);
        shoot(dialog, "address");
        qobject_cast<TfmAddrEdit *>(dialog)->btnCancel->click();
    });
    e->EditAddress();
}

} // namespace
