// SPDX-License-Identifier: GPL-3.0-or-later
// The payment boxes 47 and B, box 54, the transit boxes 20, 50 and 52, the
// party and place boxes and the header and footer documents, over a
// declaration stored on SQLite and on the PostgreSQL server of the test run.
#include "printing/tests/boxtexts_fixture.h"

#include "calc/odoc/odocdecl.h"
#include "declaration/editors/editorservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/clientdataset.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/printwriters.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/fieldtexts.h"
#include "printing/texts/paymenttexts.h"
#include "printing/texts/transittexts.h"
#include "printing/texts/transporttexts.h"

namespace {

// Stores small declarations and compares the texts built from them, character by character, with
// fixed Russian strings. Each scenario takes the test database, creates the declaration with
// declare, adds detail rows and only then builds the print text objects. Those objects take a row
// position, an adjustment number or 0, and flags, and answer with a box text, a supplement text or
// both. The limits and settings that steer them are set through static calls on TBoxTextsDb, so
// they stay in force for the statements that follow and the order of the checks matters.
const QString s_crlf = QStringLiteral("\r\n");

// --- box 47 --------------------------------------------------------------------------------------

void Box47Scenario(TBoxTextsDb &db)
{
    // The 40 passed to declare is the declaration type that the other scenarios use too;
    // PartialExemptionScenario later attaches type conditions to the same number.
    db.declare(40);
    // Letter and kind go through QLatin1String, so pay may only be given ASCII codes. The fixed
    // G32 of 1 ties the rows to the first goods item, which is why the supplement is asked for at
    // position 1 below and is empty at position 2.
    const auto pay = [&](const char *letter, const char *kind, int npp, double base, double amount) {
        db.row("decl_g47", {{QStringLiteral("G32"), 1},
                            {QStringLiteral("Letter"), QLatin1String(letter)},
                            {QStringLiteral("G471"), QLatin1String(kind)},
                            {QStringLiteral("NPP"), npp},
                            {QStringLiteral("G472"), base},
                            {QStringLiteral("G4733"), QStringLiteral("RUB")},
                            {QStringLiteral("G473"), QStringLiteral("10%")},
                            {QStringLiteral("G474"), amount},
                            {QStringLiteral("G475"), QStringLiteral("ИУ")}});
    };
    // The rows go in out of order on purpose of the check: 2010 with NPP 2, then 5010, then 1010
    // with NPP 1. The expected text lists 1010 before 2010, so it cannot pass on insertion order
    // alone.
    pay("A", "2010", 2, 1000, 100);
    pay("", "5010", 3, 5, 5);
    pay("A", "1010", 1, 2000, 1234.5);
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    // Ordering by G471 puts 1010 first and 2010 second, and the two reads around Next depend on
    // that. The row without a letter, 5010, sorts last and is not read.
    q->SetSQLText(QStringLiteral("SELECT %1 FROM \"decl_g47\" ORDER BY \"G471\"")
                      .arg(SelectTypedColumns(q.get(), QStringLiteral("decl_g47"))));
    q->Open();
    // The expected base is formatted by FormatAmountField from the stored fields, so the
    // comparison checks the column layout and not how that function writes an amount with its
    // currency.
    const QString base1010 =
        FormatAmountField(q->FieldByName(QStringLiteral("G472")), q->FieldByName(QStringLiteral("G4733")));
    q->Next();
    const QString base2010 =
        FormatAmountField(q->FieldByName(QStringLiteral("G472")), q->FieldByName(QStringLiteral("G4733")));
    TG47PrintText text(BoxTextsNd(), 0, 0);
    EXPECT_EQ(text.GetBoxText(1), QString());
    // The columns are 10 characters for the kind, then 15 for the base, 10 for the rate and 15 for
    // the amount, each after one space. For 1010 the amount 1234.5 becomes 1234.50, seven
    // characters, so eight spaces pad it and one more separates it from the rate. The special
    // feature code follows unpadded.
    EXPECT_EQ(text.GetSupplementText(1),
              QStringLiteral("Графа 47:\r\n") + QStringLiteral("1010      ") + u' ' +
                  base1010.rightJustified(15) + QStringLiteral("        10%         1234.50 ИУ\r\n") +
                  QStringLiteral("2010      ") + u' ' + base2010.rightJustified(15) +
                  QStringLiteral("        10%          100.00 ИУ\r\n"))
        << "by letter and kind; a row without a letter gives no line";
    EXPECT_EQ(text.GetSupplementText(2), QString());
    EXPECT_EQ(TG47PrintText(BoxTextsNd(), 1, ptfCorrected).GetSupplementText(1), QString())
        << "not corrected";
}

BOX_TEXTS_TEST(TG47PrintTextBox, ListsThePayments, Box47Scenario)

// --- box B ---------------------------------------------------------------------------------------

void BoxBScenario(TBoxTextsDb &db)
{
    // G0981CC and G0931 both start as KZ. Only the first is changed later, and that is how the
    // last check tells which of them supplies the country in front of the INN.
    db.declare(40,
               {{QStringLiteral("GBprint"), QStringLiteral("Печать")},
                {QStringLiteral("GBTotal"), QStringLiteral("Итого")}},
               {{QStringLiteral("G0981"), QStringLiteral("ООО ПЛАТЕЛЬЩИК")},
                {QStringLiteral("G0981CC"), QStringLiteral("KZ")},
                {QStringLiteral("G0931"), QStringLiteral("KZ")}});
    // Seven rows exceed the five lines allowed below. Row 1 has no INN and the others have 772 to
    // 777, so both ways of naming the payer are covered.
    for (int i = 1; i <= 7; ++i) {
        db.row("decl_GB", {{QStringLiteral("GB0"), QStringLiteral("1")},
                           {QStringLiteral("GB1"), QStringLiteral("10%1").arg(i)},
                           {QStringLiteral("GB1_1"), 1},
                           {QStringLiteral("GB2"), 100.0 * i},
                           {QStringLiteral("GB3"), QStringLiteral("643")},
                           {QStringLiteral("INN"), i == 1 ? QString() : QStringLiteral("77%1").arg(i)}});
    }
    TBoxTextsDb::limits(48, 5, 4);
    TGBPrintText text(BoxTextsNd(), 0, ptfGBLines);
    QStringList lines;
    ASSERT_TRUE(text.BuildLines(lines));
    // The size is asserted, not just expected, because the checks after it index into the list; a
    // shorter list has to end the scenario here.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("101-100.00-643-ООО ПЛАТЕЛЬЩИК, KZ"))
        << "no INN on the row: the payer";
    EXPECT_EQ(lines[1], QStringLiteral("102-200.00-643-ООО ПЛАТЕЛЬЩИК, KZ"))
        << "a foreign payer prints instead of the row's INN";
    // The print mark and the total from the declaration come after the reference line, so they are
    // not counted among the five lines.
    EXPECT_EQ(text.GetBoxText(0), lines.mid(0, 4).join(s_crlf) + s_crlf +
                                      QStringLiteral("СМ. ДОПОЛНЕНИЕ\r\nПечать\r\nИтого\r\n"));
    EXPECT_EQ(text.GetSupplementText(0),
              QStringLiteral("Графа B:\r\n\r\n") + lines.mid(4).join(s_crlf) + s_crlf);
    // The total depends on ptfGBLines: with flags 0 the same declaration prints without it.
    EXPECT_FALSE(TGBPrintText(BoxTextsNd(), 0, 0).GetBoxText(0).contains(QStringLiteral("Итого")));

    // a Russian payer: the country goes in front of the row's INN
    db.m.PushChangeLock(true);
    // The payer's country is changed in the open dataset and posted between PushChangeLock and
    // PopChangeLock. The two lock calls must stay paired, with no early return between them.
    db.m.decl_reg->Edit();
    db.m.decl_reg->FieldByName(QStringLiteral("G0981CC"))->SetAsString(QStringLiteral("RU"));
    db.m.decl_reg->Post();
    db.m.PopChangeLock();
    // The same text object and the same list are used again. The check on the second line holds
    // only if BuildLines reads the changed country and starts the list afresh instead of adding to
    // it.
    ASSERT_TRUE(text.BuildLines(lines));
    // The payer is now RU, so the row's own INN 772 prints, and the KZ in front of it can only
    // come from G0931.
    EXPECT_EQ(lines[1], QStringLiteral("102-200.00-643-KZ772"));
}

BOX_TEXTS_TEST(TGBPrintTextBox, PrintsThePaymentLines, BoxBScenario)

void BoxBColumnsScenario(TBoxTextsDb &db)
{
    db.declare(40);
    // The adjustment number 1 given here is the NPP of the kdt_GB rows and the second argument of
    // both print texts below.
    db.adjust(1);
    // The row keeps the amount after the adjustment in GB2 and the one before it in GB2_OLD; the
    // difference is worked out from the two and is not stored.
    const auto gb = [&](const char *code, double now, double before) {
        db.row("kdt_GB", {{QStringLiteral("NPP"), 1},
                          {QStringLiteral("GB0"), QStringLiteral("1")},
                          {QStringLiteral("GB1"), QLatin1String(code)},
                          {QStringLiteral("GB1_1"), 1},
                          {QStringLiteral("GB2"), now},
                          {QStringLiteral("GB2_OLD"), before},
                          {QStringLiteral("GB3"), QStringLiteral("643")},
                          {QStringLiteral("INN"), QStringLiteral("7701")}});
    };
    gb("1010", 150, 100);
    gb("2010", 80, 80);
    // GetColumn gives one text per column with a line for every row, so columns printed side by
    // side stay aligned. For 1010 the difference is 150 - 100 = 50.00; for 2010 it is 80 - 80 = 0,
    // which leaves an empty line. An unknown column name gives an empty text.
    TGBColumnPrintText columns(BoxTextsNd(), 1);
    EXPECT_EQ(columns.GetColumn(QStringLiteral("GB_PP")), QStringLiteral("1010-50.00-643-7701\r\n\r\n"))
        << "a row without a difference keeps its empty line";
    EXPECT_EQ(columns.GetColumn(QStringLiteral("GB2")), QStringLiteral("150.00\r\n80.00\r\n"));
    EXPECT_EQ(columns.GetColumn(QStringLiteral("NOSUCH")), QString());

    // the adjustment's box B lines carry the difference
    TGBPrintText text(BoxTextsNd(), 1, 0);
    QStringList lines;
    ASSERT_TRUE(text.BuildLines(lines));
    // Here the full amount comes first and the code is repeated before the difference, written as
    // 50 without decimals. For 2010 the difference goes together with its dash, so code and
    // currency stand next to each other.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("1010-150.00-643-1010-50-643-7701"),
                                  QStringLiteral("2010-80.00-643-2010-643-7701")}))
        << "an unchanged amount leaves the difference part out";
}

BOX_TEXTS_TEST(TGBColumnPrintTextBox, PrintsTheAdjustmentsColumns, BoxBColumnsScenario)

// --- register numbers and partial exemption -------------------------------------------------------------

void IpoScenario(TBoxTextsDb &db)
{
    db.declare(40);
    // The numbers are Cyrillic, so they need fromUtf8; QLatin1String, used for the ASCII codes
    // elsewhere, would garble them. The two rows differ in nothing but the number.
    for (const char *n : {"РОИС-1", "РОИС-2"})
        db.row("IPODT", {{QStringLiteral("G32"), 1},
                         {QStringLiteral("TRADEMARK"), QStringLiteral("ТЗ")},
                         {QStringLiteral("IPOMode"), QStringLiteral("1")},
                         {QStringLiteral("IPOCC"), QStringLiteral("RU")},
                         {QStringLiteral("IPONum"), QString::fromUtf8(n)}});
    // The heading has its own line and the numbers are joined by a comma and a space, with no line
    // break at the end, unlike the supplements of boxes 47 and B.
    EXPECT_EQ(TIPOPrintText(BoxTextsNd(), 0, 0).GetSupplementText(1),
              QStringLiteral("Рег. номера ОИС:\r\nРОИС-1, РОИС-2"));
    EXPECT_EQ(TIPOPrintText(BoxTextsNd(), 0, 0).GetSupplementText(2), QString());
    EXPECT_EQ(TVREMVVPrintText(BoxTextsNd(), 0, 0).GetSupplementText(0), QString())
        << "not a temporary import";
}

BOX_TEXTS_TEST(TIPOPrintTextBox, JoinsTheRegisterNumbers, IpoScenario)

// --- box 54 --------------------------------------------------------------------------------------

void Box54Scenario(TBoxTextsDb &db)
{
    // The first list fills the declaration's main fields and the second its additional ones, and a
    // single printed line mixes both: the surname is in G541FIO while the first name is in
    // G5441NM.
    db.declare(40,
               {{QStringLiteral("G541"), QStringLiteral("0001/00")},
                {QStringLiteral("G541FIO"), QStringLiteral("ИВАНОВ")},
                {QStringLiteral("G5442"), QStringLiteral("123")},
                {QStringLiteral("G5447"), QStringLiteral("ДИРЕКТОР")},
                {QStringLiteral("G5451NAME"), QStringLiteral("ПАСПОРТ")},
                {QStringLiteral("G5452"), QStringLiteral("4510 1")},
                {QStringLiteral("G5443"), QStringLiteral("ДОВЕРЕННОСТЬ")},
                {QStringLiteral("G5444"), QStringLiteral("Д-5")}},
               {{QStringLiteral("G541DOCNAME"), QStringLiteral("СВИДЕТЕЛЬСТВО")},
                {QStringLiteral("G541_INN"), QStringLiteral("7701")},
                {QStringLiteral("G541_KPP"), QStringLiteral("01")},
                {QStringLiteral("G5441NM"), QStringLiteral("ИВАН")},
                {QStringLiteral("G54MAILTO"), QStringLiteral("a@b.ru")},
                {QStringLiteral("G5411"), QStringLiteral("Д-1")},
                {QStringLiteral("G54INDMARK_B"), QStringLiteral("0")}});
    // Each case builds a new text over the same stored data, so the expected strings differ
    // through the flags alone. Without flags the text has three lines: the document, the person
    // and the authority.
    const struct
    {
        const char *name;
        quint32 flags;
        QString supplement;
    } cases[] = {
        {"Plain", 0,
         QStringLiteral(
             "СВИДЕТЕЛЬСТВО 0001/00 7701/01 11002/0/Д-1\r\nИВАНОВ ИВАН ПАСПОРТ 4510 1 т. 123 e-mail a@b.ru "
             "ДИРЕКТОР\r\n11004/ДОВЕРЕННОСТЬ Д-5")},
        {"TitlesNoCodesLines", ptfCaption | ptfG54NoCodes | ptfG54Lines,
         QStringLiteral(
             "1-СВИДЕТЕЛЬСТВО 0001/00 7701/01 0/Д-1\r\n2-ИВАНОВ ИВАН\r\nПАСПОРТ 4510 1\r\nт. 123\r\ne-mail "
             "a@b.ru\r\nДИРЕКТОР\r\n3-ДОВЕРЕННОСТЬ Д-5")},
        {"RegisterGroup", ptfG54RegNum,
         QStringLiteral(
             "СВИДЕТЕЛЬСТВО 0001/00 7701/01 11002/0/Д-1\r\nИВАНОВ ИВАН 11001/ПАСПОРТ 4510 1 т. 123 e-mail "
             "a@b.ru ДИРЕКТОР\r\n11004/ДОВЕРЕННОСТЬ Д-5")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TG54PrintText text(BoxTextsNd(), 0, c.flags);
        EXPECT_EQ(text.GetSupplementText(0), c.supplement);
    }
    EXPECT_FALSE(TG54PrintText(BoxTextsNd(), 0, ptfCaption).GetBoxText(0).startsWith(QStringLiteral("1-")))
        << "the titles stand in the supplement text only";
    // Marking ctG5442 as not printed takes out the phone along with its "т." prefix, so no gap is
    // left between the passport and the e-mail. TG542PrintText gives just the person line of box
    // 54.
    db.notPrinted(40, QStringLiteral("ctG5442"));
    EXPECT_EQ(TG542PrintText(BoxTextsNd(), 0, 0).GetBoxText(0),
              QStringLiteral("ИВАНОВ ИВАН ПАСПОРТ 4510 1 e-mail a@b.ru ДИРЕКТОР"));
}

BOX_TEXTS_TEST(TG54PrintTextBox, NamesThePersons, Box54Scenario)

// --- boxes 20, 50 and 52 -------------------------------------------------------------------------------

void TransitScenario(TBoxTextsDb &db)
{
    db.declare(40);
    // Starting at -1 makes sure that the 0 checked below was written by G20Text and is not left
    // over.
    int count = -1;
    EXPECT_EQ(*BoxPrintTexts().G20Text(BoxTextsNd(), count), QString());
    EXPECT_EQ(count, 0) << "no means: the total is 0, so the data model clears G20Count";
    const QString guid1 = QStringLiteral("11111111-1111-1111-1111-111111111111");
    const QString guid2 = QStringLiteral("22222222-2222-2222-2222-222222222222");
    // DCL_CID holds the amounts and DCL_CIM the means belonging to them, linked by GUID. The
    // second GUID gets no means, to cover that case in the box text.
    db.row("DCL_CID", {{QStringLiteral("GUID"), guid1}, {QStringLiteral("AMOUNT"), 2}});
    db.row("DCL_CID", {{QStringLiteral("GUID"), guid2}, {QStringLiteral("AMOUNT"), 1}});
    db.row("DCL_CIM", {{QStringLiteral("GUID"), guid1},
                       {QStringLiteral("MEANSID"), QStringLiteral("10")},
                       {QStringLiteral("TEXT"), QStringLiteral("ПЛОМБА 1")},
                       {QStringLiteral("IND"), true}});
    db.row("DCL_CIM", {{QStringLiteral("GUID"), guid1},
                       {QStringLiteral("MEANSID"), QStringLiteral("20")},
                       {QStringLiteral("TEXT"), QStringLiteral("ПЕЧАТЬ")},
                       {QStringLiteral("IND"), false}});
    // Each of the means prints as id, text and indicator separated by slashes, with true as 1 and
    // false as 0.
    EXPECT_EQ(TG20CIMText::GetText(guid1), QStringLiteral("10/ПЛОМБА 1/1, 20/ПЕЧАТЬ/0"));
    TEECG20PrintText g20(BoxTextsNd(), 0, 0);
    // The total adds the AMOUNT values, 2 + 1 = 3, and does not count the rows. The second row
    // still prints its amount and the separating space, which is why the box text ends in "1 "
    // with a blank.
    EXPECT_EQ(g20.GetTotalAmount(), 3);
    EXPECT_EQ(g20.GetBoxText(0), QStringLiteral("2 10/ПЛОМБА 1/1, 20/ПЕЧАТЬ/0, 1 "));
    EXPECT_EQ(*BoxPrintTexts().G20Text(BoxTextsNd(), count), g20.GetBoxText(0));
    EXPECT_EQ(count, 3);

    db.row("DECL_G50", {{QStringLiteral("DocCode"), QStringLiteral("09026")},
                        {QStringLiteral("DocName"), QStringLiteral("ДОГОВОР")}});
    db.row("DECL_G50", {{QStringLiteral("DocCode"), QStringLiteral("09027")}});
    // With one line allowed and one kept, the first document stays in the box and the second moves
    // to the supplement. Here the reference line is added after the kept line, so the box text has
    // two lines.
    TBoxTextsDb::limits(91, 1, 1);
    EXPECT_EQ(G50BoxText(BoxTextsNd()), QStringLiteral("09026 ДОГОВОР\r\nСМ. ДОПОЛНЕНИЕ"));
    EXPECT_EQ(BuildG50PrintText(BoxTextsNd()), G50BoxText(BoxTextsNd()))
        << "the carriers' editor writes the box text";
    EXPECT_EQ(TG50PrintText(BoxTextsNd(), 0, ptfCaption).GetSupplementText(0),
              QStringLiteral("Графа 50 - Сведения о перевозчике товаров:\r\n09027"));
    db.row("DECL_G52", {{QStringLiteral("METHODCODE"), QStringLiteral("01")},
                        {QStringLiteral("DOCCODE"), QStringLiteral("09013")}});
    EXPECT_EQ(*BoxPrintTexts().G52Text(BoxTextsNd()), QStringLiteral("01/09013"));
    // the conditional release application takes box 54 from its print text
    const TODocBox54Text box54 = SetODocBox54TextRoutine(nullptr);
    SetODocBox54TextRoutine(box54);
    ASSERT_TRUE(box54);
    // The same number goes to both sides as flags, so the registered routine has to pass its flags
    // on unchanged to give an equal text.
    EXPECT_EQ(box54(BoxTextsNd(), 10242), TG54PrintText(BoxTextsNd(), 0, 10242).GetBoxText(0));
}

BOX_TEXTS_TEST(TEECG20PrintTextBox, ListsTheTransitRows, TransitScenario)

// --- parties and places --------------------------------------------------------------------------------

void PartiesScenario(TBoxTextsDb &db)
{
    db.declare(40,
               {{QStringLiteral("G022"), QStringLiteral("ООО ОТПРАВИТЕЛЬ")},
                {QStringLiteral("G082"), QStringLiteral("ООО ПОЛУЧАТЕЛЬ")},
                {QStringLiteral("G082A"), QStringLiteral("ГОЛОВНАЯ")},
                {QStringLiteral("G083A"), QStringLiteral("МОСКВА")},
                {QStringLiteral("G083"), QStringLiteral("УЛ. ЛЕНИНА 1")},
                {QStringLiteral("G30"), QStringLiteral("СВХ")}},
               {{QStringLiteral("G0831AA"), QStringLiteral("RU")},
                {QStringLiteral("G0831"), QStringLiteral("RU")},
                {QStringLiteral("G0831N"), QStringLiteral("РОССИЯ")},
                {QStringLiteral("G089"), QStringLiteral("2")},
                {QStringLiteral("G08821"), QStringLiteral("ОГРН")},
                {QStringLiteral("G300"), QStringLiteral("11")},
                {QStringLiteral("G30121"), QStringLiteral("7")},
                {QStringLiteral("G30CNTRY"), QStringLiteral("RU")},
                {QStringLiteral("G30TOWN"), QStringLiteral("МОСКВА")},
                {QStringLiteral("G301"), QStringLiteral("10001/1")},
                {QStringLiteral("G301D"), QDate(2024, 5, 6)}});
    EXPECT_EQ(TG02PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), QStringLiteral("ООО ОТПРАВИТЕЛЬ\r\n\r\n"))
        << "the name line and an empty document line";
    // The head office comes first with its own country and town, then the name, the address, the
    // list remark and the registration number. The address line uses G0831, G0831N and G083, while
    // the first line uses G0831AA and G083A.
    EXPECT_EQ(TG08PrintText(BoxTextsNd(), 0, 0).GetBoxText(0),
              QStringLiteral("ГОЛОВНАЯ, RU, МОСКВА\r\nООО ПОЛУЧАТЕЛЬ\r\nRU, РОССИЯ, УЛ. ЛЕНИНА 1\r\nразные "
                             "по списку\r\nОГРН\r\n"));
    // With this setting on, the head office's name stands alone and its country and town move to
    // the next line. The setting remains on for the rest of the scenario.
    TBoxTextsDb::setting("ГоловнаяНаОднойСтроке2011", "Да");
    EXPECT_TRUE(TG08PrintText(BoxTextsNd(), 0, 0)
                    .GetBoxText(0)
                    .startsWith(QStringLiteral("ГОЛОВНАЯ\r\nRU, МОСКВА\r\n")));
    EXPECT_EQ(TG14PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), s_crlf) << "only the document line, empty";

    // The place code, the name and the number in brackets come from G300, G30 and G30121.
    EXPECT_EQ(TG16PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), QStringLiteral("11, СВХ(7)"));
    EXPECT_EQ(TG16PrintText(BoxTextsNd(), 1, 0).GetBoxText(0), QString()) << "no box 16 for an adjustment";
    // The transport line needs both this setting and a Decl_dkd row with NGR 18; it is added as a
    // second line under the place.
    TBoxTextsDb::setting("PRINT_NTRANS", "Да");
    db.row("Decl_dkd", {{QStringLiteral("NGR"), QStringLiteral("18")},
                        {QStringLiteral("NTRANS"), QStringLiteral("A777AA")}});
    EXPECT_EQ(TG16PrintText(BoxTextsNd(), 0, 0).GetBoxText(0),
              QStringLiteral("11, СВХ(7)\r\nТранспорт: A777AA"));

    // box 30: the address in the box, or in the supplement
    const QString doc = QStringLiteral("10001/1 от 06.05.2024");
    // The flag alone moves nothing: until the setting below is on, the address stays in the box
    // and the supplement is empty. One object serves both halves, so the setting must be read at
    // each call and not kept from construction.
    TG30PrintText g30(BoxTextsNd(), 0, ptfG30Supplement);
    EXPECT_EQ(g30.GetBoxText(0), QStringLiteral("11, СВХ, RU, МОСКВА, ") + doc);
    EXPECT_EQ(g30.GetSupplementText(0), QString());
    TBoxTextsDb::setting("Гр30Дополнение", "Да");
    EXPECT_EQ(g30.GetBoxText(0), QStringLiteral("11, СВХ, ") + doc + QStringLiteral(" СМ. ДОПОЛНЕНИЕ"));
    EXPECT_EQ(g30.GetSupplementText(0), QStringLiteral("Графа 30:\r\nRU, МОСКВА"));
    // Without the flag but with the setting still on, the address is left out of the box and no
    // reference to the supplement is printed.
    EXPECT_EQ(TG30PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), QStringLiteral("11, СВХ, ") + doc);
}

BOX_TEXTS_TEST(TFLDPrintTextBox, PrintsThePartiesAndPlaces, PartiesScenario)

// --- header and footer documents -------------------------------------------------------------------------

void DocumentsScenario(TBoxTextsDb &db)
{
    db.declare(40);
    // NGR tells which box a Decl_dkd row belongs to: 18 and 29 are used here, one with its text in
    // NTRANS and the other in G29.
    db.row("Decl_dkd",
           {{QStringLiteral("NGR"), QStringLiteral("18")}, {QStringLiteral("NTRANS"), QStringLiteral("A1")}});
    db.row("Decl_dkd", {{QStringLiteral("NGR"), QStringLiteral("29")},
                        {QStringLiteral("G29"), QStringLiteral("10702030")}});
    db.row("Decl_g40", {{QStringLiteral("G32"), 1}, {QStringLiteral("G40_3"), QStringLiteral("N1")}});
    db.row("IPODT", {{QStringLiteral("G32"), 1},
                     {QStringLiteral("TRADEMARK"), QStringLiteral("ТЗ")},
                     {QStringLiteral("IPOMode"), QStringLiteral("1")},
                     {QStringLiteral("IPOCC"), QStringLiteral("RU")},
                     {QStringLiteral("IPONum"), QStringLiteral("R1")}});
    THDRPrintText header(BoxTextsNd(), 0, ptfCaption);
    EXPECT_EQ(header.Texts.Count(), 4) << "boxes 18, 21, 29 and 30: not a transit declaration";
    // Four child texts are held but only boxes 18 and 29 have data; the empty ones add no
    // separator to the joined text.
    EXPECT_EQ(header.GetBoxText(0), QStringLiteral("A1, 10702030"));
    TFTRPrintText footer(BoxTextsNd(), 0, 0);
    EXPECT_EQ(footer.Texts.Count(), 3);
    EXPECT_EQ(footer.GetSupplementText(1), QStringLiteral("Рег. номера ОИС:\r\nR1"));
    TBoxTextsDb::setting("Гр47Дополнение", "Да");
    // A new footer is built after the setting is switched on, and it holds one child more than the
    // three counted before.
    EXPECT_EQ(TFTRPrintText(BoxTextsNd(), 0, 0).Texts.Count(), 4);

    // the stored texts of a document: each child's, joined
    TG18PrintText(BoxTextsNd(), 0, 0).StoreText(0);
    QString stored;
    EXPECT_TRUE(header.ReadStoredText(0, stored));
    EXPECT_EQ(stored, QString()) << "the box's rows all fit: an empty stored text";
}

BOX_TEXTS_TEST(THDRPrintTextDocument, JoinsTheBoxes, DocumentsScenario)

} // namespace

namespace {

// --- partial exemption ---------------------------------------------------------------------------------

void PartialExemptionScenario(TBoxTextsDb &db)
{
    TClientDataSet types;
    types.CreateField(ftInteger, QStringLiteral("TYPE"));
    types.CreateField(ftInteger, QStringLiteral("IDCOND"));
    types.CreateDataSet();
    // Type 40 gets conditions 3 and 7, one row each. DocumentsScenario uses the same type without
    // loading them and has four header texts; here there are five.
    for (int condition : {3, 7}) {
        types.Append();
        types.FieldByName(QStringLiteral("TYPE"))->SetAsInteger(40);
        types.FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(condition);
        types.Post();
    }
    LoadTypeConditions(&types);
    // The loaded conditions outlive this function unless freed, and a failed assertion or an
    // exception could leave early, so the release hangs on the scope.
    const auto free = qScopeGuard([] { FreeTypeConditions(); });
    // VVMain has the totals and the whole period, 1 January to 31 December 2025, while VVDobl has
    // one payment with its shorter period. The text prints the first under (б) and the second in
    // the numbered payment line.
    db.row("VVMain", {{QStringLiteral("ID"), 1},
                      {QStringLiteral("G542"), QDate(2025, 2, 3)},
                      {QStringLiteral("G12"), 1000.5},
                      {QStringLiteral("UN"), 50.0},
                      {QStringLiteral("UR"), 10.0},
                      {QStringLiteral("DBEGIN"), QDate(2025, 1, 1)},
                      {QStringLiteral("DEND"), QDate(2025, 12, 31)}});
    db.row("VVDobl", {{QStringLiteral("ID"), 1},
                      {QStringLiteral("G32"), 1},
                      {QStringLiteral("DBEGIN"), QDate(2025, 1, 1)},
                      {QStringLiteral("DEND"), QDate(2025, 1, 31)},
                      {QStringLiteral("NUMPP"), QStringLiteral("12")},
                      {QStringLiteral("DATPP"), QDate(2025, 2, 1)},
                      {QStringLiteral("G474"), 10.0}});
    // The rates table of the working database, reached as the currency service does.
    db.exec(QStringLiteral(
        "CREATE TABLE \"VALUTA\" (\"KOD\" varchar(3), \"DATA\" date, \"KOL\" integer, \"OKURS\" float)"));
    // The only rate is dated 3 February 2025, the same day as G542 in VVMain and two days after
    // the payment order. It must be found for the text to show 95.5.
    db.exec(QStringLiteral("INSERT INTO \"VALUTA\" VALUES (:K, :D, :U, :R)"),
            {{QStringLiteral("K"), QStringLiteral("840")},
             {QStringLiteral("D"), QDate(2025, 2, 3)},
             {QStringLiteral("U"), 1},
             {QStringLiteral("R"), 95.5}});
    TcdsTable valname;
    valname.AddField<TStringField>(QStringLiteral("KOD"), 3);
    valname.AddField<TStringField>(QStringLiteral("BUK"), 3);
    valname.CreateDataSet();
    valname.Append();
    valname.Fields(0)->SetAsString(QStringLiteral("840"));
    valname.Fields(1)->SetAsString(QStringLiteral("USD"));
    valname.Post();
    // SetCurrencyTables is given the address of a local table. The guard is declared after valname
    // and so runs before it is destroyed, which clears the pointer in time; keep this order of
    // declarations.
    SetCurrencyTables(db.m.data_conn, &valname);
    const auto unset = qScopeGuard([] { SetCurrencyTables(nullptr, nullptr); });
    db.declare(40);
    // VVMain is opened only after its row is stored and the declaration exists, and before the
    // text that needs it is built.
    dd->VVMain->Open();
    const QString text = TVREMVVPrintText(BoxTextsNd(), 0, 0).GetSupplementText(0);
    const QString signature = QString(39, u' ') + QString(23, u'_') + QStringLiteral(" (подпись)");
    // Amounts print here without padded decimals, so 50.0 becomes 50 and 1000.5 stays as it is,
    // unlike the two fixed decimals of boxes 47 and B. The spaces and underscores of the signature
    // line are part of the comparison.
    EXPECT_EQ(text,
              QStringLiteral(
                  "РАСЧЕТ УПЛАТЫ ТАМОЖЕННЫХ ПЛАТЕЖЕЙ ПРИ ЧАСТИЧНОМ ОСВОБОЖДЕНИИ ОТ УПЛАТЫ ТАМОЖЕННЫХ "
                  "ПОШЛИН, НАЛОГОВ\r\n\r\n"
                  "а) Общая таможенная стоимость товара(ов) 1000.5 в долл. США\r\n"
                  "б) Временный ввоз (вывоз) на срок с 01.01.2025 по 31.12.2025\r\n"
                  "в) Сумма условно начисленных таможенных пошлин и налогов 50 в долл. США\r\n"
                  "г) Сумма таможенных пошлин и налогов, подлежащая уплате за каждый полный и неполный "
                  "месяц в соответсвии со ст. 72 Таможенного кодекса Российской Федерации 10 долл. США\r\n"
                  "д) Срок уплаты таможенных платежей, указанных в пункте (г), 03.02.2025\r\n\r\n"
                  "1. Оплата произведена за период с 01.01.2025 по 31.01.2025,\r\n"
                  "п/п № 12 от 01.02.2025 на сумму 10 руб.\r\n"
                  "по курсу 95.5 руб за один долл. США\r\n\r\n") +
                  signature + QStringLiteral("\r\n\r\n") + QString(44, u' ') +
                  QStringLiteral("(личная номерная печать)\r\n\r\n"));
    EXPECT_EQ(THDRPrintText(BoxTextsNd(), 0, 0).Texts.Count(), 5) << "a transit type adds box 20";
}

BOX_TEXTS_TEST(TVREMVVPrintTextBox, CalculatesThePartialExemption, PartialExemptionScenario)

} // namespace
