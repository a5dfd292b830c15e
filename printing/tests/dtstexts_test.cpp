// SPDX-License-Identifier: GPL-3.0-or-later
// The customs value declaration's box texts and its reverse side over the
// stored lines, on SQLite and on the PostgreSQL server of the test run.
#include "printing/tests/boxtexts_fixture.h"

#include "printing/reports/outsidereports.h"
#include "printing/texts/dtstexts.h"

namespace {

const TDtsBoxTextInfo &DtsTextsBox(int form, const char *box)
{
    for (const TDtsBoxTextInfo &info : DtsBoxTexts())
        if (info.form == form && qstrcmp(info.box, box) == 0)
            return info;
    static const TDtsBoxTextInfo none{0, 0, "", ""};
    return none;
}

void DtsTextsLines(TBoxTextsDb &db, const char *table, int g32, const char *npoz, int count)
{
    for (int i = 1; i <= count; ++i)
        db.row(table, {{QStringLiteral("G32"), g32},
                       {QStringLiteral("NPOZ"), QLatin1String(npoz)},
                       {QStringLiteral("NUMREC"), i},
                       {QStringLiteral("TEXT1"), QStringLiteral("r%1").arg(i)}});
}

void DtsTextsScenario(TBoxTextsDb &db)
{
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    db.row("Doblist", {{QStringLiteral("G32"), 2}});
    for (int point : {254, 280})
        db.printOrder(point, {{QStringLiteral("TEXT1")}});

    // everything fits: no reverse side, not even the empty block of the goods items
    DtsTextsLines(db, "DtsDInfo", 0, "3", 2);
    DtsTextsLines(db, "DtsGInfo", 1, "1", 1);
    TBoxTextsDb::limits(254, 3, 2);
    TBoxTextsDb::limits(280, 3, 2);
    EXPECT_EQ(DtsOutsideText(BoxTextsNd(), DtsPrintTextFlags, 2), QString());
    EXPECT_EQ(TDTSBoxPrintText(BoxTextsNd(), 0, DtsPrintTextFlags, DtsTextsBox(2, "3")).GetBoxText(0),
              QStringLiteral("r1,\r\nr2"));

    // five lines of box 3, three fit, two are printed: the rest goes to the reverse side
    db.exec(QStringLiteral("DELETE FROM \"DtsDInfo\""));
    DtsTextsLines(db, "DtsDInfo", 0, "3", 5);
    TDTSBoxPrintText box(BoxTextsNd(), 0, DtsPrintTextFlags, DtsTextsBox(2, "3"));
    EXPECT_EQ(box.GetCount(0), 5);
    EXPECT_EQ(box.GetBoxText(0), QStringLiteral("r1,\r\nr2,\r\nСМ. ДОПОЛНЕНИЕ"));
    EXPECT_EQ(box.GetSupplementText(0), QStringLiteral("Графа 3:\r\nr3,\r\nr4,\r\nr5"));

    // a goods item's additional information is paged as the boxes: the rest only on the reverse side
    DtsTextsLines(db, "DtsGInfo", 2, "1", 4);
    TBoxTextsDb::limits(280, 2, 1);
    EXPECT_EQ(TDTSG32GINFOPrintText(BoxTextsNd(), 0, DtsPrintTextFlags).GetBoxText(2),
              QStringLiteral("r1,\r\nСМ. ДОПОЛНЕНИЕ"));
    const QString goods = QStringLiteral("Графа \"Дополнительные данные\"\r\n\r\nr2,\r\nr3,\r\nr4");
    EXPECT_EQ(TDTSGINFOPrintText(BoxTextsNd(), 0, DtsPrintTextFlags).GetSupplementText(0), goods);
    EXPECT_EQ(DtsOutsideText(BoxTextsNd(), DtsPrintTextFlags, 2),
              QStringLiteral("Графа 3:\r\nr3,\r\nr4,\r\nr5\r\n\r\n") + goods);
    EXPECT_EQ(DTSOutsideText(BoxTextsNd(), DtsPrintTextFlags, 2), DtsOutsideText(BoxTextsNd(), 73, 2))
        << "the report's reverse side is this one";
    // a form outside 1..4: the goods items' information alone; form 1 has its own points
    EXPECT_EQ(DtsOutsideText(BoxTextsNd(), DtsPrintTextFlags, 5), goods);
    EXPECT_EQ(DtsOutsideText(BoxTextsNd(), DtsPrintTextFlags, 1), goods)
        << "204 prints nothing of box 3 here";

    // the header in capitals under the setting
    TBoxTextsDb::setting("ПечатьЗаглавнымиБуквами", "Да");
    EXPECT_TRUE(TDTSBoxPrintText(BoxTextsNd(), 0, DtsPrintTextFlags, DtsTextsBox(2, "3"))
                    .GetSupplementTextCased(0)
                    .startsWith(QStringLiteral("ГРАФА 3:\r\n")));

    // a point code without print settings gives no box text
    const TDtsBoxTextInfo unknown{2, 9999, "3", "Условия поставки"};
    EXPECT_EQ(TDTSBoxPrintText(BoxTextsNd(), 0, DtsPrintTextFlags, unknown).GetBoxText(0), QString());
}

BOX_TEXTS_TEST(TDTSOutsideText, SplitsTheBoxesBetweenTheFormAndTheReverseSide, DtsTextsScenario)

TEST(TDTSBoxTexts, SixteenBoxesFourAForm)
{
    ASSERT_EQ(DtsBoxTexts().size(), 16);
    for (int form = 1; form <= 4; ++form) {
        TDTSFormDINFOPrintText doc(BoxTextsNd(), 0, DtsPrintTextFlags, form);
        ASSERT_EQ(doc.Texts.Count(), 4) << form;
        EXPECT_EQ(doc.Texts.GetText(0)->GetTitle(), QStringLiteral("Графа 3")) << form;
    }
    EXPECT_EQ(TDTSFormDINFOPrintText(BoxTextsNd(), 0, DtsPrintTextFlags, 5).Texts.Count(), 0);
}

} // namespace
