// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/settingstypes.h"
#include "declaration/tests/modelfixture.h"

namespace {

// Checks how a settings type number is composed from a declaration type and an out type, taken
// apart again, and chosen for tables, fields and the forms of the DTS. The composition is tested
// from a table of plain numbers. The SettingsTypes tests first put rows into the module with
// declare, append and edit, because the functions read the declaration type, the DTS form and the
// valuation method from its current rows. Their checks therefore depend on order: the same call
// gives another result after the next append or edit.
struct TItemTypeCase
{
    int declType, outType, expected;
};

class FieldSettingsTypeOfItems : public ::testing::TestWithParam<TItemTypeCase>
{
};

TEST_P(FieldSettingsTypeOfItems, RemapsAndChoosesTheVariant)
{
    const TItemTypeCase &c = GetParam();
    // The number is 100000 + out type * 1000 + declaration type, so 14 and 31 give 131014.
    EXPECT_EQ(GetFieldSettingsType(c.declType, c.outType), c.expected);
}

// Some out types are first replaced by another: 172 counts as 31 and also gives 131014, 182 as
// 132, 70 as 65. Others are stored under type 2 whatever the declaration: 7 and 161 give 261002.
// 285 and 295 keep the type passed in.
INSTANTIATE_TEST_SUITE_P(Cases, FieldSettingsTypeOfItems,
                         ::testing::Values(TItemTypeCase{14, 31, 131014}, TItemTypeCase{14, 172, 131014},
                                           TItemTypeCase{1, 130, 230001}, TItemTypeCase{1, 182, 232001},
                                           TItemTypeCase{7, 161, 261002}, TItemTypeCase{1, 243, 343002},
                                           TItemTypeCase{1, 285, 385001}, TItemTypeCase{3, 295, 395003},
                                           TItemTypeCase{5, 70, 165005}, TItemTypeCase{5, 114, 204005},
                                           TItemTypeCase{3, 167, 181003}, TItemTypeCase{3, 199, 144003},
                                           TItemTypeCase{3, 205, 169003}, TItemTypeCase{3, 210, 223003},
                                           TItemTypeCase{3, 178, 143003}, TItemTypeCase{3, 1001, 1101003}));

using SettingsTypes = TDeclModelTest;

TEST_F(SettingsTypes, FormOfASettingsTypeTriesTheVariantsInOrder)
{
    declare(14);
    // Without the 100000, 31014 is form 31 and type 14, which fits the declaration just declared.
    // 99999 lies below the range and gives -1.
    EXPECT_EQ(GetSettingsTypeForm(131014), 31);
    EXPECT_EQ(GetSettingsTypeForm(343002), 243) << "variant 2";
    EXPECT_EQ(GetSettingsTypeForm(99999), -1);
    edit(module.Decl, {{QStringLiteral("TYP_DCL"), 9}});
    EXPECT_EQ(GetSettingsTypeForm(131014), -1) << "neither type 9, nor 2, nor a DTS fits";
    // The preset -5 shows whether the outputs were written. A true result tells only that the
    // number is in the composed range, not that a variant was found, so a caller has to preset
    // both outputs.
    int variant = -5, outType = -5;
    EXPECT_TRUE(SplitSettingsType(131014, variant, outType));
    EXPECT_EQ(variant, -5) << "outputs untouched when nothing fits";
    EXPECT_EQ(outType, -5);
    EXPECT_FALSE(SplitSettingsType(2001, variant, outType));

    // The DTS settings type is the third variant (out types 285 and 295 keep it).
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("N")},
                        {QStringLiteral("Form"), 1},
                        {QStringLiteral("Method"), QStringLiteral("1")}});
    // Form 1 of the DTS has the settings type 2001, and 285 takes that one, while 130 still takes
    // the declaration's 9.
    EXPECT_EQ(GetOutTypeDeclType(285), 2001);
    EXPECT_EQ(GetOutTypeDeclType(130), 9);
    // The composed number is 100000 + 285000 + 2001 = 387001. Read by its thousands it would be
    // out type 287; only taking off the current DTS type 2001 leads back to 285.
    EXPECT_EQ(GetSettingsTypeForm(GetFieldSettingsType(GetOutTypeDeclType(285), 285)), 285);
    EXPECT_EQ(GetDeclFormSettingsType(130), 230009);
}

TEST_F(SettingsTypes, DocumentKindOfTablesAndFields)
{
    // A field counts as its table does. 21 is the kind of the adjustment tables, 1 that of the
    // DTS, and 0 stands for neither.
    EXPECT_EQ(GetTableDocKind(module.kdt_tovg->FieldByName(QStringLiteral("ND"))), 21);
    EXPECT_EQ(GetTableDocKind(module.dts), 1);
    EXPECT_EQ(GetTableDocKind(module.dts_dob), 0);
    EXPECT_EQ(GetTableDocKind(module.KDTLabels), 0) << "not an adjustment table of its own";
    EXPECT_EQ(GetTableDocKind(module.correct), 21);
    // The cast gives the null pointer a type and so settles which overload is called.
    EXPECT_EQ(GetTableDocKind(static_cast<QObject *>(nullptr)), 0);
    EXPECT_EQ(GetTableDocKind(&module), 0) << "a component that is no table";
    EXPECT_TRUE(IsKdtComponent(module.kdt_g44));
    EXPECT_FALSE(IsKdtComponent(module.Decl_G44->FieldByName(QStringLiteral("ND"))));
    EXPECT_FALSE(IsKdtComponent(static_cast<TField *>(nullptr)));
    // a table by its name in upper case, as QString::toUpper makes it
    const QList<std::pair<QString, int>> names = {
        {QStringLiteral("kdt_gb"), 21},  {QStringLiteral("Kdt_Tovg_G44"), 21},
        {QStringLiteral("Correct"), 21}, {QString(QChar(0x131)) + QStringLiteral("pokdt"), 21},
        {QStringLiteral("KDT_GBX"), 0},  {QStringLiteral("KD"), 0},
        {QStringLiteral("КDT"), 0},      {QString(), 0}};
    for (const auto &[name, kind] : names) {
        TcdsTable table;
        // The table is never opened; its name alone decides the kind.
        table.TableName = name;
        EXPECT_EQ(GetTableDocKind(&table), kind) << name.toStdString();
    }
}

TEST_F(SettingsTypes, TablesGiveTheirSheetsSettingsTypes)
{
    declare(31);
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("N")},
                        {QStringLiteral("Form"), 2},
                        {QStringLiteral("Method"), QStringLiteral("8")}});
    int type = 0;
    ASSERT_TRUE(GetTableSettingsType(module.decl_reg, type));
    EXPECT_EQ(type, 31);
    ASSERT_TRUE(GetTableSettingsType(module.dts, type));
    // The main table gives the type of form 2 alone. Its additional sheet follows the method as
    // well: flag 8 is method 4, hence 2004 below.
    EXPECT_EQ(type, 2002);
    ASSERT_TRUE(GetTableSettingsType(module.dts_dob, type));
    EXPECT_EQ(type, 2004);
    ASSERT_TRUE(GetTableSettingsType(module.kdt_gb, type));
    EXPECT_EQ(type, 400);
    // False means that the table has no sheet of its own; GetComponentDeclType then answers with
    // the declaration type instead of failing.
    EXPECT_FALSE(GetTableSettingsType(module.kdt_g44, type));
    EXPECT_EQ(GetComponentDeclType(module.kdt_g44), 31) << "falls back to the declaration type";
    EXPECT_EQ(GetComponentDeclType(module.kdt->FieldByName(QStringLiteral("ND"))), 400);
    // The argument is a document kind as GetTableDocKind returns it, with 0 leading to the
    // declaration.
    EXPECT_EQ(GetDocDeclType(1), 2002);
    EXPECT_EQ(GetDocDeclType(21), 400);
    EXPECT_EQ(GetDocDeclType(0), 31);

    int outType = 0;
    EXPECT_TRUE(GetComponentSettingsType(module.Doblist, outType, type));
    EXPECT_EQ(outType, 31) << "a known table gives its settings type in both";
    EXPECT_EQ(type, 31);
    // The out type of this table depends on GR_DOC of its current row, and there is no row yet.
    // The same call succeeds after the append below.
    EXPECT_FALSE(GetComponentSettingsType(module.Decl_G44, outType, type));
    // the shipped out types: GR_DOC 03 is point 133; a DTS item whose NPOZ is not 7C or 11B is 280
    append(module.Decl_G44, {{QStringLiteral("ND"), QStringLiteral("N")},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("GR_DOC"), QStringLiteral("03")}});
    ASSERT_TRUE(GetComponentSettingsType(module.Decl_G44, outType, type));
    EXPECT_EQ(outType, 133);
    // 100000 + 133 * 1000 + 31, the last part being the declaration type.
    EXPECT_EQ(type, 233031);
    append(module.DtsGInfo,
           {{QStringLiteral("ND"), QStringLiteral("N")}, {QStringLiteral("NPOZ"), QStringLiteral("7")}});
    ASSERT_TRUE(GetComponentSettingsType(module.DtsGInfo, outType, type));
    EXPECT_EQ(outType, 280);
    // The last part is the common 2, neither the 2002 of this form nor the declaration's 31.
    EXPECT_EQ(type, 100000 + 280000 + 2) << "the DTS items share their settings";
}

TEST_F(SettingsTypes, DtsItemsByFormAndDigit)
{
    EXPECT_EQ(GetDtsTypeCode(QStringLiteral("4")), 0) << "no DTS";
    // One DTS row is kept and its form edited below, because the same item digit leads to
    // different out types from form to form.
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("N")}, {QStringLiteral("Form"), 2}});
    EXPECT_EQ(GetDtsTypeCode(QStringLiteral("6")), 0) << "form 2 has no item 6";
    EXPECT_EQ(GetDtsTypeCode(QStringLiteral("3")), 254);
    edit(module.dts, {{QStringLiteral("Form"), 4}});
    EXPECT_EQ(GetDtsTypeCode(QStringLiteral("8")), 243);
    edit(module.dts, {{QStringLiteral("Form"), 1}});
    EXPECT_EQ(GetDtsTypeCode(QStringLiteral("4")), 201);
    // The code is one digit; 44 is not read as a 4.
    EXPECT_EQ(GetDtsTypeCode(QStringLiteral("44")), 0);

    // The way back from the out type to the digit: 201 gives 4 again, while 205 and 0 belong to no
    // digit and give an empty string.
    const struct
    {
        int outType;
        const char *digit;
    } digits[] = {{201, "4"}, {232, "5"}, {233, "6"}, {253, "8"}, {244, "3"}, {205, ""}, {0, ""}};
    for (const auto &d : digits)
        EXPECT_EQ(GetDtsItemDigit(d.outType), QLatin1String(d.digit)) << d.outType;
}

// These lookups work on their arguments alone, so the test needs no module and no fixture.
TEST(SettingsTypeKeys, GraphsKeysAndDescriptionFields)
{
    EXPECT_EQ(GetDkdGraphCode(QStringLiteral("21")), 32);
    EXPECT_EQ(GetDkdGraphCode(QStringLiteral("31")), -1);
    EXPECT_EQ(MakeDkdFieldKey(QStringLiteral("18"), QStringLiteral("NTRANS")),
              QStringLiteral("DECL_DKD(NGR/18):NTRANS"));
    // The marker shows that a refused out type leaves the name alone. The accepted ones below
    // overwrite it, and 0 is accepted too, giving G444.
    QString name = QStringLiteral("unset");
    EXPECT_FALSE(GetGoodsDescriptionFieldName(-1, name));
    EXPECT_EQ(name, QStringLiteral("unset"));
    ASSERT_TRUE(GetGoodsDescriptionFieldName(178, name));
    EXPECT_EQ(name, QStringLiteral("G40_NAIM"));
    ASSERT_TRUE(GetGoodsDescriptionFieldName(250, name));
    EXPECT_EQ(name, QStringLiteral("TEXT1"));
    ASSERT_TRUE(GetGoodsDescriptionFieldName(0, name));
    EXPECT_EQ(name, QStringLiteral("G444"));
    EXPECT_EQ(KdtTableToDeclTable(QStringLiteral("KDTDINFO")), QStringLiteral("DCLDINFO"));
    EXPECT_EQ(KdtTableToDeclTable(QStringLiteral("kdt_pk")), QStringLiteral("kdt_pk")) << "exact names";
    EXPECT_TRUE(IsG44OutType(194));
    EXPECT_FALSE(IsG44OutType(145));
    EXPECT_EQ(GetSettingsTypeTitle(2041), QStringLiteral("Международная транспортная накладная (CMR)"));
    EXPECT_EQ(GetSettingsTypeTitle(2010), QString()) << "the DTS forms 3 and 4 have no title of their own";
}

TEST_F(SettingsTypes, VehicleCardAndCmrChooseByTheirCurrentRow)
{
    // No rows are added here, so these are the types both functions fall back on.
    EXPECT_EQ(GetCardTsSettingsType(), 2020) << "no secondary documents' module";
    EXPECT_EQ(GetCmrSettingsType(), 2041);
}

// --- the customs value declaration's settings types ----------------------------------

struct TDtsCase
{
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char *name;
    int form;
    // Each method has one bit, 1, 2, 4, 8, 16 and 32 for methods 1 to 6, written as decimal text;
    // 64 marks mixed methods.
    const char *method; // the flags as stored
    // The method of the goods item, read when the flags say mixed. A 6 in g451 hands the choice on
    // to g452.
    const char *g451, *g452;
    int expected;
};

// The model fixture already derives from the gtest base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class DtsSettingsTypes : public TDeclModelTest, public ::testing::WithParamInterface<TDtsCase>
{
};

TEST_P(DtsSettingsTypes, FollowTheFormAndTheValuationMethod)
{
    const TDtsCase &c = GetParam();
    // The declaration comes first, then its goods item, then the DTS, so all three are in place
    // when the type is asked for.
    declare(1);
    goods({{QStringLiteral("G451"), QLatin1String(c.g451)}, {QStringLiteral("G452"), QLatin1String(c.g452)}});
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("N")},
                        {QStringLiteral("Form"), c.form},
                        {QStringLiteral("Method"), QLatin1String(c.method)}});
    EXPECT_EQ(GetDtsSettingsType(), c.expected);
}

// Form 2 has a type for each method, with 2 and 3 sharing 2002; form 4 knows 2013, 2014 and 2015
// and reads empty flags as method 6. A mixed DTS follows its goods: 64 with g451 = 6 and g452 = 5
// is method 5, so 2005. A method the goods do not name falls back to method 2, 2002 or 2013, but
// method 4 in form 4 has no type and gives 0.
const TDtsCase s_dtsCases[] = {
    {"Form1", 1, "", "", "", 2001},
    {"Form2Method1", 2, "1", "", "", 2016},
    {"Form2Method2", 2, "2", "", "", 2002},
    {"Form2Method3", 2, "4", "", "", 2002},
    {"Form2Method4", 2, "8", "", "", 2004},
    {"Form2Method5", 2, "16", "", "", 2005},
    {"Form2Method6", 2, "32", "", "", 2006},
    // Forms 1 and 3 always value by method 1 when the goods do not decide.
    {"Form3Method2", 3, "2", "", "", 2012},
    {"Form4Method2", 4, "2", "", "", 2013},
    {"Form4Method5", 4, "16", "", "", 2014},
    {"Form4Method6", 4, "", "", "", 2015},
    {"MixedByGoodsMethod4", 2, "64", "4", "", 2004},
    {"MixedForm4Method4Unknown", 4, "64", "4", "", 0},
    {"MixedMethod6ByG452", 2, "64", "6", "5", 2005},
    {"MixedForm4Flags32", 4, "32", "7", "", 2013},
    {"MixedNoGoodsMethod", 2, "64", "x", "", 2002},
};

INSTANTIATE_TEST_SUITE_P(Cases, DtsSettingsTypes, ::testing::ValuesIn(s_dtsCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsTypes, DtsTypesWithoutADts)
{
    // Without a DTS row the three functions part: the type by method is 0, the type by form has
    // the default 2011, and the type by kind works from its argument alone.
    EXPECT_EQ(GetDtsSettingsType(), 0);
    EXPECT_EQ(GetDtsFormSettingsType(), 2011);
    EXPECT_EQ(GetDtsKindSettingsType(3), 2010);
    EXPECT_EQ(GetDtsKindSettingsType(5), 0);
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("N")},
                        {QStringLiteral("Form"), 2},
                        {QStringLiteral("Method"), QStringLiteral("64")}});
    EXPECT_EQ(GetDtsSettingsType(), 0) << "mixed methods without a goods item";
    // The form alone settles this one, so it holds even while the mixed method cannot be resolved.
    EXPECT_EQ(GetDtsFormSettingsType(), 2002);
}

} // namespace
