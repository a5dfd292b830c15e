// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/goods/licenceletters.h"

#include "calc/tests/calctestsupport.h"
#include "declaration/model/typeconditions.h"
#include "data/intf/zrn_record.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/tnvedfake.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"

#include <gtest/gtest.h>

namespace {

// Checks which letters a goods item gets beside its code, as decided by the declaration type, the
// marks on the item and its nomenclature record, and then the command that writes the licence
// decision to the goods. Most tests pass a made-up record straight to the deciding functions. The
// last one runs the command over a declaration in a database, where the records come from a fake
// nomenclature manager and a document in box 44 also counts. The type numbers here get their
// meaning from the conditions loaded in SetUp, so they must match them.
constexpr int s_lettersImport = 40;
constexpr int s_lettersExport = 10;
// SetUp loads no condition for this type, so it stands for the declarations that are neither
// import nor export.
constexpr int s_lettersTransit = 80;
constexpr int s_lettersShippedImport = 2; // condition 1 in the shipped reference data

// A nomenclature record of named attributes, as the manager hands it out.
ComPtr<IZRNDataRecord> LettersRecord(const QVariantMap &values)
{
    // The pointer from makeRecord is written directly into the slot that put() exposes, so the
    // ComPtr takes over that reference.
    ComPtr<IZRNDataRecord> record;
    *record.put() = TFakeTnvedManager::makeRecord(values);
    return record;
}

class LicenceLetters : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Type 40 gets condition 1 and type 10 condition 2; the letter rules depend on these
        // conditions.
        loadConditions({{s_lettersImport, 1}, {s_lettersExport, 2}});
    }
    // Adds the declaration before its goods item. The code and the name are inserted after the
    // marks and would replace equal keys there; the dialog test expects both in the question.
    void item(int type, const QVariantMap &marks)
    {
        declare(type);
        QVariantMap values = marks;
        values.insert(QStringLiteral("G33"), QStringLiteral("8703231981"));
        values.insert(QStringLiteral("G312C"), QStringLiteral("АВТОМОБИЛЬ"));
        goods(values);
    }
};

struct TLetterCase
{
    // Becomes part of the test's name, so it has to be unique and may hold only characters valid
    // in an identifier.
    const char *name;
    int type;
    // Marks already on the goods item; in the cases a matching mark suppresses the letter that the
    // record would call for.
    QVariantMap goods;
    QVariantMap record;
    bool putC;
    // An empty string means that no letter is due.
    const char *letter;
};

class LicenceLetterRules : public LicenceLetters, public ::testing::WithParamInterface<TLetterCase>
{
};

TEST_P(LicenceLetterRules, FollowTheTypeTheGoodsMarksAndTheRecord)
{
    const TLetterCase &c = GetParam();
    // Written only when the case asks for it; otherwise the setting stays as the fixture left it.
    if (c.putC)
        setSetting("СтавитьС", "Да");
    item(c.type, c.goods);
    // The last argument is false, so the decision is made without asking the user.
    EXPECT_EQ(GetLicenceLetter(module.Doblist, LettersRecord(c.record).get(), false),
              QString::fromUtf8(c.letter));
}

// Must stay above the table of cases: objects of one source file are initialized in order, and the
// table copies these names.
const QString s_li = QStringLiteral("LicImp");
const QString s_lipr = QStringLiteral("LicImp_PR");

// The cases come in pairs around one difference. LicImp 1 on an import gives the letter, and the
// same record with the mark LICIMP on the goods gives none. LicImp_PR 2 needs the setting to give
// the letter, while 3 gives it without. The transit case has a record that would be enough for an
// import.
const TLetterCase s_letterCases[] = {
    {"ImportLicensed", s_lettersImport, {}, {{s_li, 1}}, false, "С"},
    {"ImportGoodsLicensed", s_lettersImport, {{QStringLiteral("LICIMP"), 1}}, {{s_li, 1}}, false, ""},
    {"ImportGoodsDualUse", s_lettersImport, {{QStringLiteral("DOUBLE"), 1}}, {{s_li, 1}}, false, ""},
    {"PreviousLevelTwoWithPutC", s_lettersImport, {}, {{s_lipr, 2}}, true, "С"},
    {"PreviousLevelTwoWithoutPutC", s_lettersImport, {}, {{s_lipr, 2}}, false, ""},
    {"PreviousLevelThreeWithoutPutC", s_lettersImport, {}, {{s_lipr, 3}}, false, "С"},
    {"RecordDualUseOfPreviousLevel", s_lettersImport, {}, {{QStringLiteral("Double_PR"), 1}}, false, "С"},
    {"ImportNothingDue", s_lettersImport, {}, {{s_li, 0}}, false, ""},
    {"ExportRegistered", s_lettersExport, {}, {{QStringLiteral("Reg"), 2}}, false, "С"},
    {"ExportLicensed", s_lettersExport, {}, {{QStringLiteral("LicExp_PR"), 1}}, false, "С"},
    // an export goods item with its own registration gets no letter whatever the record says
    {"ExportGoodsRegistered",
     s_lettersExport,
     {{QStringLiteral("REG"), 1}},
     {{QStringLiteral("Reg"), 2}},
     false,
     ""},
    {"ExportGoodsLicensed",
     s_lettersExport,
     {{QStringLiteral("LICEXP"), 1}},
     {{QStringLiteral("LicExp"), 1}},
     false,
     ""},
    {"OtherTypes", s_lettersTransit, {}, {{s_li, 1}}, false, ""},
};

// Naming the tests after the cases lets a failure show the rule instead of an index.
INSTANTIATE_TEST_SUITE_P(Cases, LicenceLetterRules, ::testing::ValuesIn(s_letterCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LicenceLetters, ASafetyMarkAsksOnlyWhenInteractive)
{
    item(s_lettersImport, {{QStringLiteral("SAFETY"), 1}});
    // This record alone would make the letter due, so the answer to the question is all that can
    // take it away.
    const ComPtr<IZRNDataRecord> record = LettersRecord({{s_li, 1}});
    TDialogAnswers answers;
    answers.answer(idNo);
    EXPECT_EQ(GetLicenceLetter(module.Doblist, record.get(), true), QString());
    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_TRUE(
        answers.shown().first().text.startsWith(QStringLiteral("Товар 1. 8703231981. \r\nАВТОМОБИЛЬ")));
    EXPECT_TRUE(answers.shown().first().text.contains(QStringLiteral("Нужна буква \"С\" в графе 33")));
    answers.answer(idYes);
    EXPECT_EQ(GetLicenceLetter(module.Doblist, record.get(), true), QStringLiteral("С"));
    // Without interaction the safety mark asks nothing and the letter stands; the count of dialogs
    // below stays at the two from before.
    EXPECT_EQ(GetLicenceLetter(module.Doblist, record.get(), false), QStringLiteral("С"));
    EXPECT_EQ(answers.shown().size(), 2);
}

TEST_F(LicenceLetters, MarkingTraceAndTheFixedLetter)
{
    item(s_lettersImport, {{QStringLiteral("TRACE"), QStringLiteral("1")}});
    // The record of the previous level is enough for the marking letter, just as for the licence
    // letter.
    EXPECT_EQ(GetMarkingLetter(module.Doblist, LettersRecord({{QStringLiteral("MARK_PR"), 1}}).get()),
              QStringLiteral("М"));
    EXPECT_EQ(GetMarkingLetter(module.Doblist, LettersRecord({{QStringLiteral("MARK"), 0}}).get()),
              QString());
    EXPECT_EQ(GetTraceLetter(module.Doblist), QStringLiteral("П"));
    // Reverses both inputs: the goods now carry their own marking, which suppresses the letter
    // despite MARK 1 in the record, and without TRACE the trace letter goes too.
    edit(module.Doblist, {{QStringLiteral("MARK"), 1}, {QStringLiteral("TRACE"), QString()}});
    EXPECT_EQ(GetMarkingLetter(module.Doblist, LettersRecord({{QStringLiteral("MARK"), 1}}).get()),
              QString());
    EXPECT_EQ(GetTraceLetter(module.Doblist), QString());

    TField *g33c = module.Doblist->FieldByName(QStringLiteral("G33_C"));
    // A missing field counts as fixed, an empty one does not.
    EXPECT_TRUE(IsLicenceLetterFixed(nullptr));
    EXPECT_FALSE(IsLicenceLetterFixed(g33c)) << "empty";
    // In binary these are 011, 101 and 111: the two values that contain 4 are fixed, and 3 is not.
    for (const auto &[value, fixed] : {std::pair{"3", false}, std::pair{"5", true}, std::pair{"7", true}}) {
        edit(module.Doblist, {{QStringLiteral("G33_C"), QLatin1String(value)}});
        EXPECT_EQ(IsLicenceLetterFixed(g33c), fixed) << value;
    }
}

TEST_F(LicenceLetters, TheCommandNeedsTheBracketAndTheNomenclature)
{
    item(s_lettersImport, {});
    THostServices host;
    {
        // No nomenclature manager is installed within this block, and the host offers no services
        // yet, so the command meets its first missing requirement.
        TTnvedManagerInstall none{nullptr};
        EXPECT_THROW_TEXT(SetLicenceLettersOfGoods(module.Doblist), EZRNError,
                          QStringLiteral("Интерфейс IZRNUpdatable не поддерживается."));
        ComPtr<TCountingUpdatable> updatable(new TCountingUpdatable);
        host.add(updatable.get());
        // With the update service present the error moves on to the manager, which shows the order
        // of the two checks.
        EXPECT_THROW_TEXT(SetLicenceLettersOfGoods(module.Doblist), EZRNError,
                          QStringLiteral("Интерфейс iTnvManager не поддерживается."));
        // The manager is checked before the update bracket is opened, so the failure leaves
        // nothing to close.
        EXPECT_EQ(updatable->begun, 0);
    }
    EXPECT_TRUE(module.Doblist->FieldByName(QStringLiteral("G33_C"))->IsNull());
}

// The command on a declaration of the workplace's database, with a licensing
// document in box 44 of goods item 1.
TEST(LicenceLettersDb, TheCommandWritesTheDecisionOfEveryGoodsItem)
{
    TDmSettings settings;
    TDmWorkplace w;
    Tdm &m = *w.dm;
    const QString nd = QStringLiteral("10702020/150126/0000009");
    ComPtr<TFakeTnvedManager> tnved = MakeCom<TFakeTnvedManager>();
    TTnvedManagerInstall install{tnved.As<IZRNTnvedManager3>()};
    // Weapons need a licence and horses do not; the code 0000000000 is left out, so looking it up
    // finds no record.
    tnved->codes.insert(QStringLiteral("9301000000"),
                        {QStringLiteral("Оружие"), {{s_li, QStringLiteral("1")}}});
    tnved->codes.insert(QStringLiteral("0101000000"),
                        {QStringLiteral("Лошади"), {{s_li, QStringLiteral("0")}}});
    THostServices host;
    ComPtr<TCountingUpdatable> updatable(new TCountingUpdatable);
    host.add(updatable.get());

    // the user's flags make 01011 a licensing document
    dd->DOCG44U->Open();
    TDmWorkplace::append(dd->DOCG44U, {{QStringLiteral("KOD"), QStringLiteral("01011")},
                                       {QStringLiteral("TYPE"), QStringLiteral("1")},
                                       {QStringLiteral("SIGN"), 2}});
    // A list of codes cached earlier would not contain the row just added, so it is dropped before
    // the next lookup.
    ClearDtsG44CodeCache();
    ASSERT_TRUE(GetDtsG44Codes().contains(QStringLiteral("01011")));

    m.Decl->Open();
    // Held while the declaration and its goods are put together, and released before the
    // declaration is located.
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl,
                         {{QStringLiteral("ND"), nd}, {QStringLiteral("TYP_DCL"), s_lettersShippedImport}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), nd}});
    // Items 1 and 2 share a code, so the box 44 document of item 1 is the only cause of their
    // different results.
    const QStringList codes{QStringLiteral("9301000000"), QStringLiteral("9301000000"),
                            QStringLiteral("0101000000"), QStringLiteral("0000000000")};
    // Goods numbers start at 1 and the list at 0. Every item begins with the letter in G331, so
    // the command has to remove it where none is due.
    for (int g32 = 1; g32 <= codes.size(); ++g32)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), nd},
                                         {QStringLiteral("G32"), g32},
                                         {QStringLiteral("G33"), codes.at(g32 - 1)},
                                         {QStringLiteral("G331"), QStringLiteral("С")}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(nd));
    // Only item 1 gets the licensing document 01011.
    w.exec(m.Decl_G44, QStringLiteral("INSERT INTO \"Decl_G44\" (\"ND\", \"G32\", \"G441\") VALUES ('%1', 1, "
                                      "'01011')")
                           .arg(nd));
    ASSERT_TRUE(IsDeclTypeCond1());
    // Also makes item 3 the current one, which the check after the command relies on.
    ASSERT_TRUE(IsGoodsItemPresent(3));

    SetLicenceLettersOfGoods(m.Doblist);
    // Every update bracket opened by the command has been closed again.
    EXPECT_EQ(updatable->depth, 0);
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 3) << "the current item stays";
    QStringList decisions;
    // Joins the decision and the letter of each item, so "7|С" means decision 7 with the letter
    // and "5|" decision 5 without it.
    for (m.Doblist->First(); !m.Doblist->Eof(); m.Doblist->Next())
        decisions << m.Doblist->FieldByName(QStringLiteral("G33_C"))->AsString() + u'|' +
                         m.Doblist->FieldByName(QStringLiteral("G331"))->AsString();
    // item 1: a licensing document; item 2: the letter is due; item 3: none due; item 4: no record
    EXPECT_EQ(decisions, (QStringList{QStringLiteral("5|"), QStringLiteral("7|С"), QStringLiteral("5|"),
                                      QStringLiteral("0|")}));
    // The cached list still counts 01011 as a licensing document; dropping it keeps that out of
    // later tests in the same process.
    ClearDtsG44CodeCache();
}

} // namespace
