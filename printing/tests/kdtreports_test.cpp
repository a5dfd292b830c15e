// SPDX-License-Identifier: GPL-3.0-or-later
// The adjustment declaration's sheets: only corrected boxes print, the box 7
// number with the adjustment's, box 47's difference, the package's sheets and
// the list of every adjustment, over a declaration stored on SQLite and on the
// PostgreSQL server of the test run.
#include "printing/tests/dclreports_fixture.h"

#include "printing/reports/kdtreports.h"
#include "services/config/zrn_args.h"

namespace {

// The arguments travel as one QVariant holding the whole list, and the answer is read as text, so
// a null answer and an empty string both compare equal to QString() in the checks below.
QString KdtCall(TZRNCustomReport &report, const char *name, const QVariantList &args = {})
{
    return report.CallFunction(QLatin1String(name), QVariant(args)).toString();
}

// Names and values are paired by position, so BoxTextsNd() becomes ND and npp becomes NPP; the two
// lists must keep the same order and length.
ComPtr<TZRNArgs> KdtArgs(int npp)
{
    return TZRNArgs::CreateFromArrays({QStringLiteral("ND"), QStringLiteral("NPP")}, {BoxTextsNd(), npp});
}

// A correction mark of the adjustment: a field ("1") or a group ("3").
void KdtMark(TDclReportsDb &r, int npp, int g32, const char *field, const char *sign = "1")
{
    // G32 0 puts the mark on the declaration's common boxes, a positive number on that goods item:
    // HeaderScenario marks G2021 with 0 and G313 with 1.
    r.db.row("correct", {{QStringLiteral("NPP"), npp},
                         {QStringLiteral("G32"), g32},
                         {QStringLiteral("FIELDNAME"), QString::fromUtf8(field)},
                         {QStringLiteral("SIGN"), QString::fromUtf8(sign)}});
}

void KdtGoods(TDclReportsDb &r, int npp, int g32, QVariantMap values = {})
{
    values.insert(QStringLiteral("NPP"), npp);
    values.insert(QStringLiteral("G32"), g32);
    values.insert(QStringLiteral("ISKTS"), true);
    r.db.row("kdt_dob", values);
}

// Test rows are written through r.db, past these open tables; closing and opening them makes the
// new rows readable. It belongs after the last inserted row and before the report's SetParams.
void KdtReopen(Tdm &m)
{
    for (TcdsTable *t : {m.kdt, m.kdt_reg, m.kdt_dob, m.kdt_g47, m.correct}) {
        t->Close();
        t->Open();
    }
}

// The two lists can differ in length: a document that is not a TKDTCustomReport adds a caption but
// no items. The package of PackageScenario gives four captions and three item lists.
struct TKdtShape
{
    QStringList captions;
    QList<QList<int>> items; // of every sheet
};

TKdtShape KdtShape(TZRNPackage &package)
{
    TKdtShape shape;
    for (int i = 0; i < package.GetCount(); ++i) {
        const ComPtr<IZRNDocument> member = package.GetDocument(i);
        shape.captions << member->GetCaption();
        if (auto *sheet = dynamic_cast<TKDTCustomReport *>(member.get()))
            shape.items << sheet->Items;
    }
    return shape;
}

// The index must name a TKDTCustomReport, since the cast result is dereferenced at once. The
// document is held by the package, so the tests fetch the sheet anew after another SetParams
// instead of keeping the reference.
TKDTCustomReport &KdtSheet(TZRNPackage &package, int index)
{
    return *dynamic_cast<TKDTCustomReport *>(package.GetDocument(index).get());
}

// Declaration and adjustment disagree on purpose, so an answer tells its source: box 20 is FCA in
// the declaration and CIP in the adjustment. Two fields are marked as corrected; G221, G222, G3161
// and G33 are stored without a mark and must come back empty.
void HeaderScenario(TDclReportsDb &r)
{
    r.declaration(1, {{QStringLiteral("G011"), QStringLiteral("ИМ")},
                      {QStringLiteral("G012"), QStringLiteral("40")},
                      {QStringLiteral("G202"), QStringLiteral("FCA")}});
    r.db.adjust(3,
                {{QStringLiteral("G05"), 1},
                 {QStringLiteral("G2021"), QStringLiteral("CIP")},
                 {QStringLiteral("G221"), QStringLiteral("US")},
                 {QStringLiteral("G222"), 100.5}},
                {{QStringLiteral("G07"), QStringLiteral("10702020/100125/0000036")}});
    KdtGoods(r, 3, 1,
             {{QStringLiteral("G33"), QStringLiteral("8471300000")},
              {QStringLiteral("G313"), QStringLiteral("ЯЩИК")},
              {QStringLiteral("G3161"), QStringLiteral("MSCU1234567")},
              {QStringLiteral("G45A_1"), QStringLiteral("А")}});
    KdtMark(r, 3, 0, "G2021");
    KdtMark(r, 3, 1, "G313");
    KdtReopen(r.m);
    const auto package = MakeCom<TKDTReport>();
    package->SetParams(KdtArgs(3).get());
    TKDTCustomReport &sheet = KdtSheet(*package, 0);
    struct TCase
    {
        const char *function;
        QVariantList args;
        QString text;
    };
    const QString decl = QStringLiteral("DECL");
    // A missing mark does not blank a value in every function: G3161 is empty through G32_FIELD
    // yet appears in G31_TEXT, and G05 and G012 answer without a mark. In the failure label
    // args.value(1) is an invalid QVariant for the shorter lists, which prints as nothing.
    for (const TCase &c : {
             TCase{"TBL_FIELD", {decl, QStringLiteral("G05")}, QStringLiteral("1")},
             TCase{"TBL_PRINT", {decl, QStringLiteral("G011")}, QStringLiteral("ИМ")},
             TCase{"TBL_FIELD", {decl, QStringLiteral("G012")}, QStringLiteral("40")},
             TCase{"TBL_FIELD", {decl, QStringLiteral("G202")}, QStringLiteral("FCA")}, // box 20 as one
             TCase{"TBL_FIELD", {decl, QStringLiteral("G2021")}, QStringLiteral("CIP")},
             TCase{"TBL_FIELD", {decl, QStringLiteral("G222")}, QString()},
             TCase{"TBL_FIELD", {decl, QStringLiteral("G221")}, QString()},
             TCase{"TBL_PRINT", {decl, QStringLiteral("G2021")}, QStringLiteral("CIP")},
             TCase{"TBL_PRINT", {decl, QStringLiteral("G07")}, QStringLiteral("10702020/100125/0000036/03")},
             TCase{"TBL_PRINT", {QStringLiteral("DECL_REG"), QStringLiteral("G2021")}, QStringLiteral("CIP")},
             TCase{"G32_PRINT", {1, QStringLiteral("DOBLIST"), QStringLiteral("G32")}, QStringLiteral("1")},
             TCase{
                 "G32_PRINT", {1, QStringLiteral("DOBLIST"), QStringLiteral("G313")}, QStringLiteral("ЯЩИК")},
             TCase{"G32_FIELD", {1, QStringLiteral("DOBLIST"), QStringLiteral("G3161")}, QString()},
             TCase{"G32_PRINT", {1, QStringLiteral("DOBLIST"), QStringLiteral("G33")}, QString()},
             TCase{"G31_TEXT", {1}, QStringLiteral("2-ЯЩИК\r\n3-MSCU1234567")},
             TCase{"G42_TEXT", {1}, QString()},
             TCase{"G45A_TEXT", {1}, QStringLiteral("А")},
             TCase{"GB_TEXT", {}, QString()},
             TCase{"CVI", {1}, QString()},
         })
        EXPECT_EQ(KdtCall(sheet, c.function, c.args).toStdString(), c.text.toStdString())
            << c.function << " " << c.args.value(1).toString().toStdString();
    // The number stays bare here and in the caption, while G07 through TBL_PRINT gets the
    // adjustment number padded to two digits: 3 becomes /03.
    EXPECT_EQ(sheet.GetPrintedDeclNumber(), QStringLiteral("10702020/100125/0000036"));
    EXPECT_EQ(package->GetCaption(), QStringLiteral("КДТ 10702020/100125/0000036"));
}

DCL_REPORTS_TEST(TKDTCustomReportBoxes, PrintOnlyWhatTheAdjustmentCorrected, HeaderScenario)

void PackageScenario(TDclReportsDb &r)
{
    r.declaration(7);
    r.db.adjust(1);
    r.db.adjust(2);
    // Seven marked items need three sheets: item 1 on the main one, then items 2 to 4 and 5 to 7
    // on two additional sheets of three.
    for (int g32 = 1; g32 <= 7; ++g32)
        KdtGoods(r, 2, g32, {{QStringLiteral("G33"), QStringLiteral("84713000%1").arg(g32)}});
    // Item 1 of the earlier adjustment must not slip into the sheets of adjustment 2, where it
    // would show up as an extra item.
    KdtGoods(r, 1, 1);
    r.db.row("kdt_dob",
             {{QStringLiteral("NPP"), 2}, {QStringLiteral("G32"), 8}, {QStringLiteral("ISKTS"), false}});
    KdtReopen(r.m);

    const auto package = MakeCom<TKDTPackage>();
    package->SetParams(TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()}).get());
    EXPECT_EQ(package->NPP, 2) << "without a number the latest adjustment";
    const TKdtShape shape = KdtShape(*package);
    EXPECT_EQ(shape.captions,
              (QStringList{QStringLiteral("Основной лист КДТ"), QStringLiteral("Добавочный лист № 1"),
                           QStringLiteral("Добавочный лист № 2"), QStringLiteral("Дополнение КДТ")}))
        << shape.captions.join(u'|').toStdString();
    EXPECT_EQ(shape.items, (QList<QList<int>>{{1}, {2, 3, 4}, {5, 6, 7}})) << "item 8 is not marked ISKTS";
    EXPECT_EQ(package->GetCaption(), QStringLiteral("KDT № 2"));

    // regression: the additional sheets shared one remembered goods item, so a
    // sheet asked again after another sheet answered that sheet's item
    TKDTCustomReport &first = KdtSheet(*package, 1);
    TKDTCustomReport &second = KdtSheet(*package, 2);
    // The 1 is a position on the sheet, not a goods number: the same arguments answer 2 on the
    // first additional sheet and 5 on the second.
    const QVariantList g32{1, QStringLiteral("DOBLIST"), QStringLiteral("G32")};
    EXPECT_EQ(KdtCall(first, "G32_PRINT", g32), QStringLiteral("2"));
    EXPECT_EQ(KdtCall(second, "G32_PRINT", g32), QStringLiteral("5"));
    EXPECT_EQ(KdtCall(first, "G32_PRINT", g32), QStringLiteral("2"));

    const auto none = MakeCom<TKDTPackage>();
    none->SetParams(KdtArgs(5).get());
    EXPECT_EQ(none->GetCount(), 0) << "no such adjustment";
}

DCL_REPORTS_TEST(TKDTPackageBuild, LaysTheMarkedItemsOverTheSheets, PackageScenario)

void G47SumScenario(TDclReportsDb &r)
{
    r.declaration(2);
    r.db.adjust(1);
    KdtGoods(r, 1, 1);
    KdtGoods(r, 1, 2);
    int rec = 0;
    // The expected 70.00 is (100 - 40) + (10 - 0) from ИУ and БН. Had УН and ОЧ been counted as
    // well, 50 and 6 more would give 126.00.
    for (const auto &[kind, amount, old] : {std::tuple{"ИУ", 100.0, 40.0}, std::tuple{"УН", 50.0, 0.0},
                                            std::tuple{"ОЧ", 7.0, 1.0}, std::tuple{"БН", 10.0, 0.0}})
        r.db.row("kdt_g47", {{QStringLiteral("NPP"), 1},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("Letter"), QString()},
                             {QStringLiteral("G471"), QStringLiteral("2010")},
                             {QStringLiteral("NPP_REC"), ++rec},
                             {QStringLiteral("G474"), amount},
                             {QStringLiteral("G474_OLD"), old},
                             {QStringLiteral("G475"), QString::fromUtf8(kind)}});
    KdtReopen(r.m);
    const auto package = MakeCom<TKDTPackage>(1);
    package->SetParams(KdtArgs(0).get());
    EXPECT_EQ(package->NPP, 1) << "the given number stands whatever the call names";
    // The rows exist already, so the empty answer comes from the missing CTG47 mark and not from
    // missing data.
    EXPECT_EQ(KdtCall(KdtSheet(*package, 0), "G47SUM", {1}), QString()) << "box 47 not corrected";
    KdtMark(r, 1, 1, "CTG47", "3");
    KdtMark(r, 1, 2, "CTG47", "3");
    KdtReopen(r.m);
    package->SetParams(KdtArgs(0).get()); // the marks are read once per print
    EXPECT_EQ(KdtCall(KdtSheet(*package, 0), "G47SUM", {1}), QStringLiteral("70.00"))
        << "УН, ОЧ left out, new less old";
    // Item 2 is marked but has no kdt_g47 rows: a corrected box answers 0.00, while an uncorrected
    // one answers an empty text.
    TKDTCustomReport &extra = KdtSheet(*package, 1);
    EXPECT_EQ(KdtCall(extra, "G47SUM", {1}), QStringLiteral("0.00")) << "item 2 has no rows";
}

DCL_REPORTS_TEST(TKDTCustomReportG47Sum, SumsTheDifferenceLeavingOutTheCreditKinds, G47SumScenario)

void ListScenario(TDclReportsDb &r)
{
    r.declaration(1);
    r.db.adjust(1);
    r.db.adjust(3); // adjustment 2 was deleted
    KdtGoods(r, 1, 1);
    KdtGoods(r, 3, 1);
    KdtReopen(r.m);
    const auto list = MakeCom<TKDTList>(QStringLiteral("Список КДТ"));
    list->SetParams(TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()}).get());
    // Stops here on a wrong count, because the next lines fetch documents 0 and 1. The gap in the
    // numbers proves that the list follows the stored adjustments: numbering them 1 and 2 by count
    // would miss adjustment 3.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetDocument(0)->GetCaption(), QStringLiteral("KDT № 1"));
    EXPECT_EQ(list->GetDocument(1)->GetCaption(), QStringLiteral("KDT № 3"));
    EXPECT_EQ(list->GetName(), QStringLiteral("Список КДТ"));
}

DCL_REPORTS_TEST(TKDTList, HoldsOnePackagePerAdjustmentPresent, ListScenario)

} // namespace
