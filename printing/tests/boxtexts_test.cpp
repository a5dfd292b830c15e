// SPDX-License-Identifier: GPL-3.0-or-later
// The box texts of boxes 18, 40 and 44 over the declaration's stored rows,
// on SQLite and on the PostgreSQL server of the test run.
#include "printing/tests/boxtexts_fixture.h"

#include "declaration/model/printwriters.h"
#include "printing/supplements/allprinttext.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/transporttexts.h"

namespace {

// Reads the current record of the data module's Decl set, the same data set the box 18 scenario
// hands to db.fill, so a call after a fill sees what that fill put into the record.
QString Decl(TBoxTextsDb &db, const char *field)
{
    return db.m.Decl->FieldByName(QLatin1String(field))->AsString();
}

// --- box 18 --------------------------------------------------------------------------------------

void Box18Scenario(TBoxTextsDb &db)
{
    db.declare(40);
    // Adds one transport row of box 18. An argument of "" is stored as an empty string and not
    // left out, so the row count and the country check below also meet rows with empty fields.
    const auto vehicle = [&](const char *number, const char *t1, const char *t2, const char *method,
                             const char *country) {
        db.row("Decl_dkd", {{QStringLiteral("NGR"), QStringLiteral("18")},
                            {QStringLiteral("NTRANS"), QLatin1String(number)},
                            {QStringLiteral("NTRANS1"), QLatin1String(t1)},
                            {QStringLiteral("NTRANS2"), QLatin1String(t2)},
                            {QStringLiteral("MTHTRANS"), QLatin1String(method)},
                            {QStringLiteral("G212"), QLatin1String(country)}});
    };
    vehicle("A1", "T1", "T2", "", "RU");
    vehicle("A2", "", "", "", "");
    vehicle("A3", "", "", "", "RU");
    // The only row with a transport method of 1. It is printed like the others, as P1 in the
    // supplement, but adds nothing to the number in G180.
    vehicle("P1", "", "", "1", "");
    // Point 31 takes up to 3 rows and shows 2 when there are more. Four rows are stored, so the
    // box keeps A1 and A2 and ends with the mark, and the supplement begins with the third row,
    // A3.
    TBoxTextsDb::limits(31, 3, 2);
    TG18PrintText text(BoxTextsNd(), 0, 0);
    EXPECT_EQ(text.GetBoxText(0), QStringLiteral("A1/T1/T2,\r\nA2,\r\nСМ. ДОПОЛНЕНИЕ"));
    EXPECT_EQ(text.GetSupplementText(0), QStringLiteral("Графа 18:\r\nA3,\r\nP1"))
        << "rows 3 and 4 (OFFSET 2)";

    // The fill must write the very text GetBoxText gives, mark included, and derive G180 and G182
    // from all four rows, not just the two shown in the box.
    db.fill(text, db.m.Decl);
    EXPECT_EQ(Decl(db, "G181"), text.GetBoxText(0));
    EXPECT_EQ(Decl(db, "G180"), QStringLiteral("5")) << "3 for two trailers, 1 and 1, none for the pipeline";
    EXPECT_EQ(Decl(db, "G182"), QStringLiteral("RU")) << "one country and an empty one";
    // The text object is older than this row, yet its next fill has to count it: 5 + 1 gives 6 in
    // G180, and RU with BY gives 99 in G182. Keeping the rows of the first read would break both
    // checks.
    vehicle("B1", "", "", "", "BY");
    db.fill(text, db.m.Decl);
    EXPECT_EQ(Decl(db, "G182"), QStringLiteral("99")) << "two countries";
    EXPECT_EQ(Decl(db, "G180"), QStringLiteral("6"));

    // "BOOL": "1" or "0", never the field's own text
    db.exec(QStringLiteral("DELETE FROM \"Decl_dkd\""));
    // These two rows differ only in number and in the VTT flag, and the earlier rows are deleted
    // first, so the expected text holds nothing but the new print order's output.
    db.row("Decl_dkd", {{QStringLiteral("NGR"), QStringLiteral("18")},
                        {QStringLiteral("NTRANS"), QStringLiteral("C1")},
                        {QStringLiteral("VTT"), true}});
    db.row("Decl_dkd", {{QStringLiteral("NGR"), QStringLiteral("18")},
                        {QStringLiteral("NTRANS"), QStringLiteral("C2")},
                        {QStringLiteral("VTT"), false}});
    // Replaces the print order of point 31. The second entry puts ":" before VTT and formats it as
    // "BOOL", so the first row gives C1, then ":", then 1. Two rows are within the limit of 3, so
    // no mark follows.
    db.printOrder(31, {{QStringLiteral("NTRANS")},
                       {QStringLiteral("VTT"), QStringLiteral(":"), {}, {}, QStringLiteral("BOOL")}});
    EXPECT_EQ(TG18PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), QStringLiteral("C1:1,\r\nC2:0"));

    // no rows: the count fields stay as they are
    db.exec(QStringLiteral("DELETE FROM \"Decl_dkd\""));
    TG18PrintText empty(BoxTextsNd(), 0, 0);
    db.fill(empty, db.m.Decl);
    EXPECT_EQ(Decl(db, "G181"), QString());
    // The 99 comes from the fill made after the BY row was added. No fill runs between that one
    // and this, so the check depends on the order of the steps above.
    EXPECT_EQ(Decl(db, "G182"), QStringLiteral("99"));
}

BOX_TEXTS_TEST(TG18PrintTextBox, PrintsAndCountsTheVehicles, Box18Scenario)

// --- box 40 --------------------------------------------------------------------------------------

void Box40Scenario(TBoxTextsDb &db)
{
    db.declare(40);
    // Adds one document to goods item g32. The kind is read as UTF-8 because it may be Cyrillic;
    // QLatin1String would turn each of its bytes into a separate character. The number is plain
    // ASCII.
    const auto doc = [&](int g32, const char *kind, const char *number) {
        db.row("Decl_g40", {{QStringLiteral("G32"), g32},
                            {QStringLiteral("G40_1"), QStringLiteral("10702020")},
                            {QStringLiteral("G40_2"), QDate(2025, 1, 10)},
                            {QStringLiteral("G40_21"), QString::fromUtf8(kind)},
                            {QStringLiteral("G40_3"), QLatin1String(number)}});
    };
    for (const char *n : {"0000001", "0000002", "0000003", "0000004", "0000005"})
        doc(2, "", n);
    // Item 1 gets a single document, stored after the five of item 2. Its text must start at
    // number 1 again and hold none of the other item's rows.
    doc(1, "ЗВ", "0000009");
    // Five documents exceed the limit of 3, so item 2 shows two rows and the mark, while item 1
    // with its one row stays whole.
    TBoxTextsDb::limits(43, 3, 2);
    TG40PrintText text(BoxTextsNd(), 0, ptfItemCaption);
    // Each row starts with its number, followed by the filled fields with "/" between them; 10
    // January 2025 prints as 100125. The item caption asked for in the flags appears in the
    // supplement heading only, not in the box.
    EXPECT_EQ(text.GetBoxText(2),
              QStringLiteral("1/10702020/100125/0000001\r\n2/10702020/100125/0000002,\r\nСМ. ДОПОЛНЕНИЕ"));
    EXPECT_EQ(text.GetSupplementText(2),
              QStringLiteral("Товар № 2, Графа 40:\r\n3/10702020/100125/0000003\r\n"
                             "4/10702020/100125/0000004\r\n5/10702020/100125/0000005"))
        << "the supplement goes on numbering the box's rows";
    EXPECT_EQ(text.GetBoxText(1), QStringLiteral("1/10702020/100125/ЗВ0000009")) << "G40_3 joins ЗВ directly";
    // Nothing overflowed for item 1, so not even the heading may come back.
    EXPECT_EQ(text.GetSupplementText(1), QString());

    // the hook the data model copies box 40 with
    EXPECT_EQ(*BoxPrintTexts().G40Text(BoxTextsNd(), 0, 1), text.GetBoxText(1));
    // and the member the supplement takes box 40 from
    const std::unique_ptr<TSupplementPrintText> member =
        CreateSupplementPrintText(QStringLiteral("TG40PrintText"), BoxTextsNd(), 0, ptfItemCaption);
    // ASSERT_TRUE leaves the scenario when no object was created, because the next check
    // dereferences the pointer.
    ASSERT_TRUE(member);
    EXPECT_EQ(member->GetTextCased(2), text.GetSupplementTextCased(2));
    // every member the supplement names is in the program
    for (const char *name :
         {"TVREMVVPrintText", "TG18PrintText", "TG21PrintText", "TG29PrintText", "TG30PrintText",
          "TGBPrintText", "TG48PrintText", "TEECG20PrintText", "TG52PrintText", "TG52PrintTextBack",
          "TG31PrintText", "TG40PrintText", "TG44PrintText", "TG47PrintText", "TIPOPrintText"})
        EXPECT_TRUE(CreateSupplementPrintText(QLatin1String(name), BoxTextsNd(), 0, ptfItemCaption)) << name;
}

BOX_TEXTS_TEST(TG40PrintTextBox, NumbersTheDocumentsThroughTheSupplement, Box40Scenario)

// --- box 44 --------------------------------------------------------------------------------------

void Box44Scenario(TBoxTextsDb &db)
{
    db.declare(40);
    // Adds one document to goods item 1. The group is the first two characters of the code, so
    // "07011" goes to group 07.
    const auto doc = [&](const char *code, const char *mark, const char *name, const char *number,
                         const QVariantMap &more = {}) {
        QVariantMap r{{QStringLiteral("G32"), 1},
                      {QStringLiteral("GR_DOC"), QString::fromLatin1(code).left(2)},
                      {QStringLiteral("G441"), QLatin1String(code)},
                      {QStringLiteral("G44INDMARK"), QLatin1String(mark)},
                      {QStringLiteral("G444"), QString::fromUtf8(name)},
                      {QStringLiteral("G442"), QString::fromUtf8(number)}};
        // QVariantMap::insert replaces the value of a key already present, so a field given in
        // more wins over the one set above.
        for (auto it = more.begin(); it != more.end(); ++it)
            r.insert(it.key(), it.value());
        db.row("Decl_g44", r);
    };
    // The documents are entered out of order on purpose: this one comes first and must print last.
    // К-2 is entered before К-1 under the same code and must stay before it, so the number takes
    // no part in the sorting.
    doc("07011", "0", "СЕРТИФИКАТ", "С-1", {{QStringLiteral("G32REF"), QStringLiteral("3")}});
    doc("03011", "0", "КОНТРАКТ", "К-2", {{QStringLiteral("G443"), QDate(2024, 12, 1)}});
    doc("01011", "3", "ЛИЦЕНЗИЯ", "Л-1", {{QStringLiteral("G44DD"), QDate(2025, 6, 30)}});
    doc("03011", "0", "КОНТРАКТ", "К-1");
    doc("02011", "0", "ДЕКЛАРАЦИЯ", "Д-1", {{QStringLiteral("G44DD"), QDate(2025, 6, 30)}});
    // Five documents against a limit of 10 leave the whole list in the box, without a mark.
    TBoxTextsDb::limits(130, 10, 10);
    // a date without a pattern prints as its field's own text
    TG44PrintText text(BoxTextsNd(), 0, 0);
    EXPECT_EQ(text.GetBoxText(1),
              QStringLiteral("01011/3 ЛИЦЕНЗИЯ Л-1 ОРИГИНАЛ ОБЯЗУЮСЬ ПРЕДСТАВИТЬ ДО 30.06.2025,\r\n"
                             "02011/0 ДЕКЛАРАЦИЯ Д-1 30.06.2025,\r\n"
                             "03011/0 КОНТРАКТ К-2 от 01.12.2024,\r\n"
                             "03011/0 КОНТРАКТ К-1,\r\n"
                             "07011/0 3/СЕРТИФИКАТ С-1"))
        << "by group, code and entry; the promise of an original only under mark 3; the referred goods item "
           "before a group 07 document";

    // the list of the print settings; G32REF makes no entry
    db.w.config->WriteString(QStringLiteral("Настройки\\Печать"), QStringLiteral("DECL_G44"),
                             QStringLiteral("G441;G32REF;G442"));
    TG44PrintText listed(BoxTextsNd(), 0, 0);
    // Splitting at the row separator leaves the first document alone. With the listed fields it is
    // code and number only, without the mark, the name or the promise printed before.
    EXPECT_EQ(listed.GetBoxText(1).split(QStringLiteral(",\r\n")).first(), QStringLiteral("01011 Л-1"));
    // Three names are listed, but only G441 and G442 become entries of the order.
    EXPECT_EQ(listed.Order().Count(), 2);

    // the group point's field settings decide per record
    db.notPrinted(GetFieldSettingsType(40, 133), GetOutTypeKey(133, QStringLiteral("G442")));
    // Items 2 and 3 of the split text are the two 03011 documents. With G442 switched off under
    // point 133 they lose their numbers, and only the code is left of each.
    EXPECT_EQ(TG44PrintText(BoxTextsNd(), 0, 0).GetBoxText(1).split(QStringLiteral(",\r\n")).mid(2, 2),
              (QStringList{QStringLiteral("03011"), QStringLiteral("03011")}));
}

BOX_TEXTS_TEST(TG44PrintTextBox, PrintsTheDocumentsByGroup, Box44Scenario)

} // namespace
