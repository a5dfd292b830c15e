// SPDX-License-Identifier: GPL-3.0-or-later
// The goods list, the goods enumeration and the application for release: the
// range text of goods numbers, the list and enumeration functions and the
// application's document table, over a declaration stored on SQLite and on
// the PostgreSQL server of the test run.
#include "printing/tests/dclreports_fixture.h"

#include "platform/db/clientdataset.h"
#include "printing/reports/listreports.h"
#include "services/config/zrn_args.h"

namespace {

// The argument list is wrapped into a single QVariant, also when it is empty, and the answer is
// compared as text, so null and empty answers look the same.
QString ListCall(TZRNCustomReport &report, const char *name, const QVariantList &args = {})
{
    return report.CallFunction(QLatin1String(name), QVariant(args)).toString();
}

ComPtr<TZRNArgs> ListArgs()
{
    return TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()});
}

TEST(GoodsRangeText, JoinsRunsAndNamesTheWholeDeclaration)
{
    // The second number of a case is how many goods the declaration has; it decides whether the
    // numbers given cover the whole declaration.
    struct TCase
    {
        QList<int> numbers;
        int count;
        const char *text;
    };
    // The numbers may come unsorted or repeated: 5,4,3,2,1 of 5 is the whole declaration, and
    // 2,2,3 gives 2-3. A declaration of one item still prints 1 instead of the words for all
    // goods, a run of two is already joined by a dash, and no numbers give an empty text.
    for (const TCase &c :
         {TCase{{1, 2, 3, 5, 7, 8}, 8, "1-3, 5, 7-8"}, TCase{{5, 4, 3, 2, 1}, 5, "Все товары"},
          TCase{{1}, 1, "1"}, TCase{{}, 3, ""}, TCase{{2, 2, 3}, 3, "2-3"}, TCase{{1, 2}, 3, "1-2"}})
        EXPECT_EQ(GoodsRangeText(c.numbers, c.count), QString::fromUtf8(c.text)) << c.text;
}

void ListFunctionsScenario(TDclReportsDb &r)
{
    r.declaration(0, {{QStringLiteral("G142"), QStringLiteral("ООО Декларант")},
                      {QStringLiteral("G144C"), QStringLiteral("7701000000")}});
    // The description refers to its supplement. GET_GTDLIST_TEXT drops the words "см. дополнение"
    // and puts the outside text on a new line; the space after "Стол" stays, hence "Стол
    // \r\nдубовый".
    r.goods(1, {{QStringLiteral("G312"), QStringLiteral("Стол см. дополнение")},
                {QStringLiteral("G312OUTSIDE"), QStringLiteral("дубовый")}});
    r.refreshGoods();
    // The group 02 row is there to be left out: G44_DOCS must join the documents of groups 01 and
    // 10 as code/number, so CMR-1 may not appear.
    for (const auto &[group, code, number] :
         {std::tuple{"01", "01011", "К-1"}, std::tuple{"02", "02011", "CMR-1"},
          std::tuple{"10", "10022", "ПП-5"}})
        r.db.row("decl_g44", {{QStringLiteral("G32"), 1},
                              {QStringLiteral("GR_DOC"), QString::fromUtf8(group)},
                              {QStringLiteral("G441"), QString::fromUtf8(code)},
                              {QStringLiteral("G442"), QString::fromUtf8(number)}});
    const auto list = MakeCom<TDCLEnumReport>();
    list->SetParams(ListArgs().get());
    EXPECT_EQ(ListCall(*list, "G221_SHORTNAME", {QStringLiteral("840")}), QStringLiteral("Долл. США"));
    EXPECT_EQ(ListCall(*list, "GET_GTDLIST_TEXT"), QStringLiteral("Стол \r\nдубовый"));
    EXPECT_EQ(ListCall(*list, "DECLARANT"), QStringLiteral("ООО Декларант, ИНН: 7701000000"));
    EXPECT_EQ(ListCall(*list, "G44_DOCS"), QStringLiteral("01011/К-1, 10022/ПП-5"))
        << "groups 01 and 10 only";
    // An empty value gives an empty text, without a lone "от " in front of nothing.
    EXPECT_EQ(ListCall(*list, "PREFIX", {QStringLiteral("от "), QString()}), QString());
    EXPECT_EQ(ListCall(*list, "G071"), QString());
    EXPECT_EQ(ListCall(*list, "SENDER_DOC"), QString()) << "no document number";
}

DCL_REPORTS_TEST(TDCLEnumReport, AnswersTheDeclarationsTexts, ListFunctionsScenario)

void ReleaseApplicationScenario(TDclReportsDb &r)
{
    r.declaration(5, {}, {{QStringLiteral("G08"), QStringLiteral("См. графу 14 ДТ")}});
    // The statement goes straight to the database with the table and column names that
    // TSchemaSqlNames gives, so r.m.Decl has to be refreshed afterwards to see the 5.
    r.db.exec(QStringLiteral("UPDATE %1 SET %2 = 5")
                  .arg(TSchemaSqlNames(QStringLiteral("Decl")).Table(),
                       TSchemaSqlNames(QStringLiteral("Decl")).Column(QStringLiteral("G05"))));
    r.m.Decl->Refresh();
    // An invalid QVariant leaves G443 out of the row, so the stored date is null. Documents are
    // told apart below by number and date together.
    const auto doc = [&](int g32, const char *number, const QVariant &date) {
        QVariantMap row{{QStringLiteral("G32"), g32},
                        {QStringLiteral("GR_DOC"), QStringLiteral("03")},
                        {QStringLiteral("G441"), QStringLiteral("03011")},
                        {QStringLiteral("G442"), QString::fromUtf8(number)}};
        if (date.isValid())
            row.insert(QStringLiteral("G443"), date);
        r.db.row("decl_g44", row);
    };
    for (int g32 : {1, 2, 3, 4, 5})
        doc(g32, "КОНТРАКТ", QDate(2025, 1, 10));
    for (int g32 : {1, 2, 3, 5})
        doc(g32, "ИНВ-1", QVariant());
    doc(4, "ИНВ-1", QDate(2025, 2, 1)); // the same number with a date is another document

    // BeforePrepare fills the table that DocsTable returns, so it must succeed before the loop
    // reads it, and AfterPrepare comes after the last question to the report.
    const auto zv = MakeCom<TZVReport>();
    zv->SetParams(ListArgs().get());
    ASSERT_EQ(zv->BeforePrepare(), S_OK);
    // A multimap keeps repeated keys. If one document were listed twice, both rows would count and
    // the size check of 3 would fail, where a plain map would hide the repeat.
    QMultiMap<QString, QString> ranges;
    TClientDataSet *docs = zv->DocsTable();
    for (docs->First(); !docs->Eof(); docs->Next())
        ranges.insert(docs->FieldByName(QStringLiteral("G442"))->Text() + u'|' +
                          docs->FieldByName(QStringLiteral("G443"))->Text(),
                      docs->FieldByName(QStringLiteral("G32LIST"))->Text());
    // Ten stored rows shrink to three documents: the contract with five goods, the undated invoice
    // with four and the dated invoice with one.
    EXPECT_EQ(ranges.size(), 3);
    for (auto it = ranges.begin(); it != ranges.end(); ++it) {
        if (it.key().startsWith(u"КОНТРАКТ"))
            EXPECT_EQ(it.value(), QStringLiteral("Все товары"));
        else if (it.key() == u"ИНВ-1|")
            EXPECT_EQ(it.value(), QStringLiteral("1-3, 5")) << "the undated one matches the null dates only";
        else
            EXPECT_EQ(it.value(), QStringLiteral("4")) << it.key().toStdString();
    }
    EXPECT_EQ(ListCall(*zv, "GET_G02B"), QStringLiteral("Обязуется до __________ подать ДТ"));
    // The stored G08 points to box 14 of the declaration; the application has its own boxes, so
    // the reference is reworded to its box 2.
    EXPECT_EQ(ListCall(*zv, "GET_G08"), QStringLiteral("См. графу 2 заявления"));
    EXPECT_EQ(ListCall(*zv, "GET_NO"), QStringLiteral("10702020/100125/0000036")) << "no document 09037";
    zv->AfterPrepare();
}

DCL_REPORTS_TEST(TZVReport, ListsTheDocumentsWithTheirGoods, ReleaseApplicationScenario)

} // namespace
