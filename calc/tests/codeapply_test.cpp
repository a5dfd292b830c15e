// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/goods/codeapply.h"

#include "declaration/pickers/tnaddinfo.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace {

// Drives ApplyCommodityCodeEx and its helpers against a goods record and a fake tariff manager
// that notes the countries asked for and the rates applied. The fixture fills the reference
// tables, item() declares a type and adds one goods item, apply() runs the routine, and text()
// reads back what it wrote. Modes 6 and 8 go on to the rates and can raise, while mode 7 settles
// the letters, units and marking and leaves the rates alone. The state goes by reference, so a
// second call in a test starts from what the first one left.
const QString s_applyCode = QStringLiteral("8703231981");
const QString s_applyFuel = QStringLiteral("2710124110"); // of the 2710 group
constexpr int s_applyImport = 40;
constexpr int s_applyImportKeeping = 41; // condition 5: a unit name stays
constexpr int s_applyVersion = 2026;

class CodeApply : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Each pair is a declaration type and a condition it meets. Types 40 and 41 share
        // condition 1, so a different outcome between them comes from condition 5 alone.
        loadConditions({{s_applyImport, 1}, {s_applyImportKeeping, 1}, {s_applyImportKeeping, 5}});
        // SIGN: bit 0 the quantity follows from the weight; bit 2 the unit is a thousand kilograms
        for (const auto &[kod, name, sign] :
             {std::tuple{"796", "ШТ", 0}, std::tuple{"166", "КГ", 3}, std::tuple{"168", "Т", 5},
              std::tuple{"112", "Л", 0}, std::tuple{"163", "Г", 1}, std::tuple{"251", "Л.С.", 0}})
            ref.row(QStringLiteral("Edizm"), {{QStringLiteral("KOD"), QLatin1String(kod)},
                                              {QStringLiteral("KRNAIM"), QString::fromUtf8(name)},
                                              {QStringLiteral("SIGN"), sign}});
        // Lets the origin DE of box 34 be turned into the numeric 276 that the country query is
        // expected to carry.
        ref.row(QStringLiteral("Oksmt"), {{QStringLiteral("KOD"), QStringLiteral("276")},
                                          {QStringLiteral("ABC2"), QStringLiteral("DE")}});
        // The rate row must hold something: a code whose row is empty counts as having no rates
        // and raises ENoTariffRates.
        for (const QString &code : {s_applyCode, s_applyFuel})
            tnved->codes.insert(code, {QStringLiteral("Товар"),
                                       {{QStringLiteral("EDI2"), QString()}, {QStringLiteral("LicImp"), 1}}});
        tnved->countryRecord = {{QStringLiteral("CODE"), s_applyCode}};
    }
    void TearDown() override
    {
        // The handlers outlive a test unless they are dropped here, and one of them holds a
        // reference to a local list of its test.
        TnAddInfServices() = {};
        TDeclModelTest::TearDown();
    }
    void item(int type, QVariantMap values)
    {
        declare(type);
        // A G33 given by the test wins; the car code is only the default.
        values.insert(QStringLiteral("G33"), values.value(QStringLiteral("G33"), s_applyCode));
        goods(values);
    }
    int apply(int mode, int &state)
    {
        // No edit is passed, so the test of the modified mark calls the routine directly.
        return ApplyCommodityCodeEx(s_applyVersion, nullptr, mode, false, state, nullptr, false);
    }
    // Comparing this text with QString() cannot tell null from empty; a test that needs the
    // difference asks IsNull.
    QString text(const char *field) { return module.Doblist->FieldByName(QLatin1String(field))->AsString(); }

    TTestRefData ref;
    TDialogAnswers answers;
    ComPtr<TFakeTnvedManager> tnved = MakeCom<TFakeTnvedManager>();
    // Members are built in order of declaration, so the manager has to stand above the install
    // that hands it out; on the way out the install goes first.
    TTnvedManagerInstall install{tnved.As<IZRNTnvedManager3>()};
};

TEST_F(CodeApply, ACodeMissingFromTheTariffRaisesAndWritesNothing)
{
    item(s_applyImport, {{QStringLiteral("G33"), QStringLiteral("1234567890")}});
    int state = 6;
    EXPECT_THROW_TEXT(apply(6, state), EZRNError,
                      QStringLiteral("Код 1234567890 отсутвует в базе ТН ВЭД за 2026 год"));
    EXPECT_TRUE(tnved->ratesApplied.isEmpty());
    // G331 is a field the routine fills for a known code, so null here shows that the raise came
    // before any letter was written.
    EXPECT_TRUE(module.Doblist->FieldByName(QStringLiteral("G331"))->IsNull());
}

TEST_F(CodeApply, WithoutTheNomenclatureTheTariffTableCannotBeRead)
{
    item(s_applyImport, {});
    // Takes the place of the fixture's manager for the length of this test.
    TTnvedManagerInstall none{nullptr};
    int state = 6;
    EXPECT_THROW_TEXT(apply(6, state), ENoTariffRates,
                      QStringLiteral("Товар №1, код 8703231981: ставки не взяты, ТН ВЭД не подключен"));
}

// Regression: "Ошибка при обращении  к таблице TNVED" named neither the item nor the code.
TEST_F(CodeApply, ACodeWithoutARateRowNamesTheItemAndTheCode)
{
    // The code itself is known, only its rate row is empty, which gives another error than a code
    // that is missing altogether.
    tnved->codes.insert(QStringLiteral("8471300000"), {QStringLiteral("Машины"), {}});
    item(s_applyImport, {{QStringLiteral("G33"), QStringLiteral("8471300000")}});
    int state = 6;
    EXPECT_THROW_TEXT(
        apply(6, state), ENoTariffRates,
        QStringLiteral("Товар №1, код 8471300000: в ТН ВЭД за 2026 год нет строки ставок этого кода"));
}

TEST_F(CodeApply, ModesSixAndEightApplyTheRatesOfTheOriginsCountryRow)
{
    item(s_applyImport, {{QStringLiteral("G34"), QStringLiteral("000")}});
    int state = 6;
    EXPECT_EQ(apply(6, state), 1);
    EXPECT_EQ(tnved->countriesAsked, QStringList{QStringLiteral("???")}) << "origin 000: every country";
    // The mask is 1 + 2 + 8 + 16 = 27, applied in one call.
    EXPECT_EQ(tnved->ratesApplied, QList<int>{1 | 2 | 8 | 0x10});
    edit(module.Doblist, {{QStringLiteral("G34"), QStringLiteral("DE")}});
    EXPECT_EQ(apply(8, state), 1);
    EXPECT_EQ(tnved->countriesAsked.last(), QStringLiteral("276"));
    EXPECT_EQ(apply(7, state), 7) << "the calculation's mode keeps the rates";
    // One entry from mode 6 and one from mode 8; the mode 7 call between added none.
    EXPECT_EQ(tnved->ratesApplied.size(), 2);
    // With the code and its rates still in place, an empty country record alone makes mode 6
    // raise.
    tnved->countryRecord.clear();
    EXPECT_THROW_TEXT(apply(6, state), EZRNError, QStringLiteral("Ошибка при обращении к таблице TNVEDCC"));
}

// Regression: a rates window that failed to open was taken for one the user had closed.
TEST_F(CodeApply, ARatesWindowThatCannotOpenIsAnError)
{
    item(s_applyImport, {});
    tnved->ratesWindowError = QStringLiteral("Field 'STRATEG' not found");
    int state = 6;
    // The failure has to reach the caller with its own text, not as a return value that could pass
    // for a closed window.
    EXPECT_THROW_TEXT(apply(6, state), EOleError, QStringLiteral("Field 'STRATEG' not found"));
}

TEST_F(CodeApply, TheLettersAndTheMarkingFlagsFollowTheTariff)
{
    tnved->features = {s_applyCode + QStringLiteral(":61")};
    item(s_applyImport, {{QStringLiteral("TRACE"), QStringLiteral("1")}});
    int state = 6;
    // Mode 7 is enough here: the letters and the marking flag do not depend on the rates being
    // applied.
    apply(7, state);
    EXPECT_EQ(text("G331"), QStringLiteral("С"));
    EXPECT_EQ(text("G336"), QStringLiteral("П"));
    EXPECT_EQ(text("Markirovka"), QStringLiteral("2"));
    // a letter the box 33 command decided stays
    edit(module.Doblist,
         {{QStringLiteral("G33_C"), QStringLiteral("5")}, {QStringLiteral("G331"), QString()}});
    // The first call put С into this box. With G33_C at 5 the emptied box is left empty, though
    // the tariff has not changed.
    apply(7, state);
    EXPECT_EQ(text("G331"), QString());
}

struct TUnitCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only ASCII
    // letters, digits or underscores.
    const char *name;
    int type;
    const char *code;
    // The goods item's unit fields, by field name, as they stand before the code is applied.
    QVariantMap units;
    // The unit name in box 31.5 beforehand; g315cn is the one expected afterwards. Both are read
    // as UTF-8.
    const char *before;
    const char *g315cn;
};

class CodeApplyUnits : public CodeApply, public ::testing::WithParamInterface<TUnitCase>
{
};

TEST_P(CodeApplyUnits, NameTheUnitOfBoxThirtyOneFive)
{
    const TUnitCase &c = GetParam();
    QVariantMap values = c.units;
    values.insert(QStringLiteral("G33"), QLatin1String(c.code));
    values.insert(QStringLiteral("G315CN"), QString::fromUtf8(c.before));
    item(c.type, values);
    int state = 6;
    apply(7, state);
    EXPECT_EQ(text("G315CN"), QString::fromUtf8(c.g315cn));
}

// These two stay above the table: globals of one source file are initialised in order, and the
// table copies them.
const QString s_ie = QStringLiteral("IMPEDI");
const QString s_ae = QStringLiteral("AKCEDI");
// The cases work in contrasts. Unit 166 wipes ШТ under type 40 but not under type 41; excise unit
// 168 gives Т for the 2710 code and nothing for the car; 912Р gives Л although the unit table has
// no row of that code.
const TUnitCase s_unitCases[] = {
    {"ImportDutyUnit", s_applyImport, "8703231981", {{s_ie, QStringLiteral("796")}}, "", "ШТ"},
    {"NeutralUnitsClear", s_applyImport, "8703231981", {{s_ie, QStringLiteral("166")}}, "ШТ", ""},
    {"ConditionFiveKeeps", s_applyImportKeeping, "8703231981", {{s_ie, QStringLiteral("166")}}, "ШТ", "ШТ"},
    {"ExciseTonnesOfFuel", s_applyImport, "2710124110", {{s_ae, QStringLiteral("168")}}, "", "Т"},
    {"ExciseTonnesOtherwiseNone", s_applyImport, "8703231981", {{s_ae, QStringLiteral("168")}}, "", ""},
    {"LitresOfTheSpecialCode", s_applyImport, "8703231981", {{s_ae, QStringLiteral("912Р")}}, "", "Л"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CodeApplyUnits, ::testing::ValuesIn(s_unitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CodeApply, AWeightUnitTakesTheNetWeightWithoutPackaging)
{
    item(s_applyImport, {{s_ie, QStringLiteral("163")},
                         {QStringLiteral("AKCEDI2"), QStringLiteral("251")},
                         {QStringLiteral("G38"), 2000.0},
                         {QStringLiteral("G38_2"), 1500.0}});
    int state = 6;
    apply(7, state);
    EXPECT_EQ(text("G315CN"), QStringLiteral("Г"));
    // 1500 kg from G38_2 times 1000 is 1500000 grams; taking G38 would have given 2000000.
    EXPECT_EQ(text("G315C"), QStringLiteral("1500000"));
    EXPECT_EQ(text("G315CN2"), QStringLiteral("Л.С."));
    EXPECT_EQ(text("G315C2"), QString()) << "not a weight unit";
    // the second unit's quantity would come from the gross net weight
    TField *g315c2 = module.Doblist->FieldByName(QStringLiteral("G315C2"));
    // Unit 168 has SIGN 5, bits 0 and 2, so the weight is divided by a thousand: 2000 kg becomes
    // 2.
    EXPECT_TRUE(FillWeightQuantity(g315c2, QStringLiteral("168"), 2000.0));
    EXPECT_EQ(g315c2->AsString(), QStringLiteral("2"));
    // 4000 kg would make 4, but a quantity already present is kept and the answer is False.
    EXPECT_FALSE(FillWeightQuantity(g315c2, QStringLiteral("168"), 4000.0)) << "filled already";
    // Drops the unposted edit, with the quantity written straight into the field.
    module.Doblist->Cancel();
}

TEST_F(CodeApply, TheAdditionalInformationQuestionAndItsPicker)
{
    TnAddInfServices().Exists = [](int, const QString &code) { return code == s_applyCode; };
    QStringList picked;
    TnAddInfServices().Select = [&picked](int, const QString &code, const QString &,
                                          TTnAddInfChoice &choice) {
        picked << code;
        choice = {QStringLiteral("0001"), QStringLiteral("12"), QStringLiteral("Легковой автомобиль")};
        return 8;
    };
    item(s_applyImport, {});
    // state 0: the picker without the question
    EXPECT_EQ(CheckTnAddInfo(0, module.Doblist), 0);
    EXPECT_TRUE(answers.shown().isEmpty());
    EXPECT_EQ(picked.size(), 1);
    EXPECT_EQ(text("G334"), QStringLiteral("0001"));
    EXPECT_EQ(text("G33R"), QStringLiteral("12"));
    // The picker's text is stored in capitals.
    EXPECT_EQ(text("G312C"), QStringLiteral("ЛЕГКОВОЙ АВТОМОБИЛЬ"));
    // A filled G334 hands the state back unchanged, with neither question nor picker.
    EXPECT_EQ(CheckTnAddInfo(6, module.Doblist), 6) << "G334 is filled";

    // Cancel answers 2, and no further goods item is asked
    edit(module.Doblist, {{QStringLiteral("G334"), QString()}});
    // The answer must be queued before apply, which puts the question while it runs.
    answers.answer(idCancel);
    int state = 6;
    apply(7, state);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_EQ(answers.shown().first().caption, QStringLiteral("Внимание! Товар № 1. Код ТН ВЭД: 8703231981"));
    apply(7, state);
    EXPECT_EQ(answers.shown().size(), 1);
    // Still the one pick made with state 0: Cancel never reached the picker.
    EXPECT_EQ(picked.size(), 1);
}

TEST_F(CodeApply, TheEditsModifiedMarkIsCleared)
{
    item(s_applyImport, {});
    QLineEdit edit;
    edit.setModified(true);
    int state = 6;
    ApplyCommodityCodeEx(s_applyVersion, &edit, 7, false, state, nullptr, false);
    EXPECT_FALSE(edit.isModified());
    // A letter after the digits does not spoil the match, but 16 is no match for 166, so a shared
    // beginning is not enough. An empty unit matches an empty entry.
    EXPECT_TRUE(UnitInList(QStringLiteral("166Р"), {QStringLiteral("166")}));
    EXPECT_FALSE(UnitInList(QStringLiteral("16"), {QStringLiteral("166")}));
    EXPECT_TRUE(UnitInList(QString(), {QString()}));
}

} // namespace
