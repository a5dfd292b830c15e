// SPDX-License-Identifier: GPL-3.0-or-later
// The customs value declaration's sheets: blank types and templates by form
// and kind, the split of the goods over the additional sheets, the equal-price
// sheet, the main sheet's functions, the archived copy and the refusals, over
// a declaration stored on SQLite and on the PostgreSQL server of the test run.
#include "printing/tests/dclreports_fixture.h"

#include "declaration/model/archivetable.h"
#include "platform/error/zrnerror.h"
#include "printing/reports/dtsreports.h"
#include "services/config/zrn_args.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"

namespace {

// Stores a small customs value declaration, builds its printed package with SetParams and checks
// the sheets that come out. A scenario fills the tables through DtsFixture, passes the declaration
// number in DtsArgs, then reads the package as a shape (captions, goods numbers, kinds) or calls a
// report function by name through DtsCall. The rows have to be stored and the datasets reopened
// before SetParams, since that call decides which sheets exist. The archive scenario also swaps
// the static archive table and puts the earlier one back at its end.
QString DtsCall(TZRNCustomReport &report, const char *name, const QVariantList &args = {})
{
    return report.CallFunction(QLatin1String(name), QVariant(args)).toString();
}

ComPtr<TZRNArgs> DtsArgs()
{
    return TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()});
}

// The declaration with a customs value declaration of the form and method and
// one goods item per box 45.1 code.
void DtsFixture(TDclReportsDb &r, int form, const char *method, const QStringList &g451,
                QVariantMap head = {})
{
    r.setting("ОборотнаяАвтоматически", "Нет"); // the generated supplement of a DTS is not built here
    r.declaration(0);
    // Inserted after the caller's values, so the form and method win over the same keys in head.
    head.insert(QStringLiteral("Form"), form);
    head.insert(QStringLiteral("Method"), QString::fromUtf8(method));
    r.db.row("dts", head);
    // Goods numbers start at 1 and D32 repeats them, so the second item gets the text "сведения 2"
    // that a scenario looks for.
    for (int i = 0; i < g451.size(); ++i) {
        r.goods(i + 1, {{QStringLiteral("G451"), g451.at(i)}, {QStringLiteral("G452"), g451.at(i)}});
        r.db.row("dts_dob", {{QStringLiteral("D32"), i + 1},
                             {QStringLiteral("DINFO"), QStringLiteral("сведения %1").arg(i + 1)}});
    }
    r.refreshGoods();
    // Closing and opening makes the two datasets read the rows just added; one that was already
    // open could still show its old content.
    for (TcdsTable *t : {r.m.dts, r.m.dts_dob}) {
        t->Close();
        t->Open();
    }
}

// The indexes of the lists differ: captions has an entry for every document, items and kinds just
// for the TDTSExtra sheets. With the main sheet first, captions.at(2) belongs to items.at(1).
struct TDtsShape
{
    QStringList captions;
    QList<QList<int>> items; // of the additional sheets
    QList<int> kinds;
};

TDtsShape DtsShape(TZRNPackage &package)
{
    TDtsShape shape;
    for (int i = 0; i < package.GetCount(); ++i) {
        const ComPtr<IZRNDocument> member = package.GetDocument(i);
        shape.captions << member->GetCaption();
        if (auto *extra = dynamic_cast<TDTSExtra *>(member.get())) {
            shape.items << extra->Items;
            shape.kinds << extra->Kind;
        }
    }
    return shape;
}

TEST(DtsBlankType, FollowsTheFormAndKindWithTheLatinT)
{
    // The middle letter is given by its code, 0x54, because the Cyrillic letter looks the same but
    // compares unequal.
    const QString dts = QStringLiteral("Д") + QChar(0x54) + QStringLiteral("С");
    struct TCase
    {
        int form, kind;
        QString blank;
    };
    // A form and kind that don't go together, such as 2/7 or 5/0, give an empty text here, while
    // the template functions further down throw.
    for (const TCase &c :
         {TCase{1, 0, dts + "-1"}, TCase{2, 1, dts + "-2(2,3,6)"}, TCase{2, 2, dts + "-2(4,6)"},
          TCase{2, 3, dts + "-2(5,6)"}, TCase{2, 4, dts + "-2(6)"}, TCase{2, 5, dts + "-2(1)"},
          TCase{2, 7, QString()}, TCase{3, 6, dts + "-3"}, TCase{4, 8, dts + "-4(1)"},
          TCase{4, 9, dts + "-4(2,3,5,6)"}, TCase{5, 0, QString()}})
        EXPECT_EQ(DtsBlankType(c.form, c.kind), c.blank) << c.form << "/" << c.kind;
    EXPECT_EQ(DtsPrimaryTemplate(3), QStringLiteral("frxDTS3"));
    EXPECT_THROW_TEXT(DtsPrimaryTemplate(5), EZRNError, QStringLiteral("Некорректная форма ДТС!"));
    // The template's number need not match the form: form 2 with kind 5 takes frxDTS1Extra, and
    // form 4 with kind 8 takes frxDTS3Extra.
    EXPECT_EQ(DtsExtraTemplate(2, 5), QStringLiteral("frxDTS1Extra"));
    EXPECT_EQ(DtsExtraTemplate(4, 8), QStringLiteral("frxDTS3Extra"));
    EXPECT_EQ(DtsExtraTemplate(4, 10), QStringLiteral("frxDTS4Extra"));
    for (const auto &[form, kind] : {std::pair{4, 2}, std::pair{2, 8}, std::pair{0, 0}})
        EXPECT_THROW_TEXT(DtsExtraTemplate(form, kind), EZRNError,
                          QStringLiteral("Некорректная форма или метод ДТС!"));
}

void Form2KindsScenario(TDclReportsDb &r)
{
    // mixed methods: 45.1 "2" is kind 1, "4" kind 2
    DtsFixture(r, 2, "64", {QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("4")});
    const auto package = MakeCom<TDTSReport>();
    package->SetParams(DtsArgs().get());
    TDtsShape shape = DtsShape(*package);
    // Goods of one kind share a sheet: items 1 and 2 both carry code 2, while item 3 carries 4 and
    // starts a second sheet.
    EXPECT_EQ(shape.items, (QList<QList<int>>{{1, 2}, {3}}));
    EXPECT_EQ(shape.kinds, (QList<int>{1, 2}));
    EXPECT_EQ(shape.captions.first(), QStringLiteral("Основной лист ДТС"));
    EXPECT_EQ(shape.captions.at(2), QStringLiteral("Добавочный лист № 2"));
    EXPECT_EQ(package->GetCaption(), QStringLiteral("ДТС ") + BoxTextsNd());

    // method 6 (kind 4): a sheet of its own for every goods item
    r.db.exec(QStringLiteral("UPDATE %1 SET %2 = '32'")
                  .arg(TSchemaSqlNames(QStringLiteral("dts")).Table(),
                       TSchemaSqlNames(QStringLiteral("dts")).Column(QStringLiteral("Method"))));
    // The UPDATE went past the dataset, so it is reopened for SetParams to see the new method.
    r.m.dts->Close();
    r.m.dts->Open();
    package->SetParams(DtsArgs().get());
    shape = DtsShape(*package);
    // The same package object is filled again: exactly three sheets show that the second SetParams
    // dropped the two sheets of the first.
    EXPECT_EQ(shape.items, (QList<QList<int>>{{1}, {2}, {3}}));
}

DCL_REPORTS_TEST(TDTSPackageBuild, SplitsFormTwoByKind, Form2KindsScenario)

void EqualPriceScenario(TDclReportsDb &r)
{
    // IsEQ is what folds the four goods into one sheet of item 1; ArchivedScenario has the same
    // form and method without it and gets both its items on the sheet. D07C gives the X function
    // below a known value.
    DtsFixture(r, 1, "1",
               {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")},
               {{QStringLiteral("IsEQ"), QStringLiteral("1")}, {QStringLiteral("D07C"), 1}});
    const auto package = MakeCom<TDTSReport>();
    package->SetParams(DtsArgs().get());
    const TDtsShape shape = DtsShape(*package);
    ASSERT_EQ(shape.items, (QList<QList<int>>{{1}})) << "one sheet with the first goods item";
    auto *extra = dynamic_cast<TDTSExtra *>(package->GetDocument(1).get());
    // With the same arguments G32_FIELD answers nothing on this sheet, while G32_PRINT gives a
    // text that starts with 8471.
    EXPECT_EQ(DtsCall(*extra, "G32_FIELD", {1, QStringLiteral("DOBLIST"), QStringLiteral("G33")}), QString());
    EXPECT_TRUE(DtsCall(*extra, "G32_PRINT", {1, QStringLiteral("DOBLIST"), QStringLiteral("G33")})
                    .startsWith(u"8471"));
    const QString info = DtsCall(*extra, "DTS_DINFO");
    EXPECT_TRUE(info.startsWith(QStringLiteral("Таможенная стоимость товаров равна цене")))
        << info.toStdString();
    // The text closes with a blank line, the item's heading and the DINFO stored for D32 = 1;
    // items 2 to 4 add nothing after it.
    EXPECT_TRUE(info.endsWith(QStringLiteral("\r\n\r\nТовар № 1\r\nсведения 1"))) << info.toStdString();
    EXPECT_EQ(extra->CallFunction(QStringLiteral("DOC_PAGE"), QVariant(QVariantList{})).toInt(), 2);

    auto *primary = dynamic_cast<TDTSPrimary *>(package->GetDocument(0).get());
    ASSERT_TRUE(primary);
    EXPECT_TRUE(primary->CallFunction(QStringLiteral("M"), QVariant(QVariantList{1})).toBool());
    EXPECT_FALSE(primary->CallFunction(QStringLiteral("M"), QVariant(QVariantList{2})).toBool());
    // X gives the mark when the field equals the number. D07C was stored as 1, so 1 marks and 0
    // does not; a name that is no field behaves as if it held -1.
    EXPECT_EQ(DtsCall(*primary, "X", {QStringLiteral("D07C"), 1}), QStringLiteral("X"));
    EXPECT_EQ(DtsCall(*primary, "X", {QStringLiteral("D07C"), 0}), QString());
    EXPECT_EQ(DtsCall(*primary, "X", {QStringLiteral("NOSUCH"), 0}), QString());
    EXPECT_EQ(DtsCall(*primary, "X", {QStringLiteral("NOSUCH"), -1}), QStringLiteral("X"));
    EXPECT_EQ(primary->GetSettingsType(), 2001);
}

DCL_REPORTS_TEST(TDTSPackageBuild, MakesOneSheetForGoodsAtTheirPrice, EqualPriceScenario)

void RefusalsScenario(TDclReportsDb &r)
{
    // Form 2 is refused here with method 0 and code 1, though it prints with methods 64 and 32 in
    // Form2KindsScenario.
    DtsFixture(r, 2, "0", {QStringLiteral("1")});
    const auto package = MakeCom<TDTSReport>();
    EXPECT_THROW_TEXT(package->SetParams(DtsArgs().get()), EZRNError,
                      QStringLiteral("Печать по выбранной форме/методу ДТС не поддерживается"));

    const auto archived = MakeCom<TDTSArchiveReport>();
    archived->SetParams(DtsArgs().get());
    EXPECT_EQ(archived->GetCount(), 0) << "no archived copy: an empty package";
    EXPECT_EQ(archived->GetCaption(), QStringLiteral("Архивная ДТС"));
}

DCL_REPORTS_TEST(TDTSPackageBuild, RefusesKindTwelveAndLeavesNoArchiveEmpty, RefusalsScenario)

void ArchivedScenario(TDclReportsDb &r)
{
    DtsFixture(r, 1, "1", {QStringLiteral("1"), QStringLiteral("1")});
    ComPtr<ITableList> tables; // the archive's copies are made through the host's table list
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(r.db.w.server.get()), tables));
    THostServices host;
    host.add(static_cast<IZRNReportManager *>(r.manager.get()));
    host.add(r.config.get());
    host.add(tables.get());
    if (!r.m.Archive->Active())
        r.m.Archive->Open();
    // The archive table is static state, so the earlier one is kept and set back at the end for
    // whatever runs next in this process.
    TcdsTable *previous = TArchiveTable::ArchiveTable();
    TArchiveTable::SetArchiveTable(r.m.Archive);
    const auto archived = MakeCom<TDTSArchiveReport>();
    archived->SetParams(DtsArgs().get());
    EXPECT_EQ(archived->GetCount(), 0) << "no archive row";

    // the current DTS archived, then changed: the archived package prints the stored copy
    TArchiveTable(BoxTextsNd(), 1, 1001).Store(r.m.dts);
    // The subset narrows the goods rows to this declaration number, and one Store call takes the
    // whole dataset. The numbers 1001 and 1002 keep the main row and the goods rows apart in the
    // archive.
    const std::unique_ptr<TcdsTable> goods = r.m.dts_dob->CreateSubset(
        QStringLiteral("ND"), {TVarRec(BoxTextsNd())}, true, false, -1, false, true);
    TArchiveTable(BoxTextsNd(), 1, 1002).Store(goods.get()); // every goods item's row
    // With the live goods rows gone, the item texts expected below have to come from the archive.
    r.db.exec(QStringLiteral("DELETE FROM %1").arg(TSchemaSqlNames(QStringLiteral("dts_dob")).Table()));
    archived->SetParams(DtsArgs().get());
    const TDtsShape shape = DtsShape(*archived);
    EXPECT_EQ(shape.items, (QList<QList<int>>{{1, 2}}));
    auto *extra = dynamic_cast<TDTSExtra *>(archived->GetDocument(1).get());
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->BeforePrepare(), S_OK) << "no archived currency rows";
    EXPECT_TRUE(DtsCall(*extra, "DTS_DINFO").endsWith(QStringLiteral("Товар № 2\r\nсведения 2")))
        << DtsCall(*extra, "DTS_DINFO").toStdString();
    extra->AfterPrepare();
    TArchiveTable::SetArchiveTable(previous);
}

DCL_REPORTS_TEST(TDTSArchivePackage, PrintsTheStoredCopy, ArchivedScenario)

} // namespace
