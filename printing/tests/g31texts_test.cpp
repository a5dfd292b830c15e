// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of box 31: the goods description with its groups, serials and
// permits, and the parts built from rows (packages, containers, marks,
// timber, medicines, vehicles), on SQLite and on PostgreSQL.
#include "printing/tests/boxtexts_fixture.h"

#include "declaration/model/printwriters.h"
#include "declaration/goods/g312services.h"
#include "platform/db/clientdataset.h"
#include "printing/texts/g31texts.h"
#include "printing/texts/printsinstall.h"

#include <new>

namespace {

// Closes a box whose remaining groups or marks went to the supplement. The description adds it
// only under ptfG30Supplement, while the marks add it with no flag set.
const QString kG31Sm = QStringLiteral("СМ. ДОПОЛНЕНИЕ");
// Last line of a list that was cut at its cap. The serials put it after S100 and the marks
// supplement puts it after K101.
const QString kG31Xml = QStringLiteral("СМ. В ЭЛЕКТРОННОЙ КОПИИ XML");

// The literals are UTF-8 and mostly Cyrillic, so QLatin1String would garble them. Plain ASCII
// values go through QStringLiteral or QLatin1String instead.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// Goods item 1: a description, group 1 without header (one row), group 2
// with a header and two rows; goods item 2 has neither rows nor texts.
void G31Goods(TBoxTextsDb &db)
{
    db.declare(40);
    // The leading space and the trailing line break are deliberate: the cases expect the bare
    // word, so the description has to be trimmed before anything is joined to it.
    db.row("Doblist", {{QStringLiteral("G32"), 1},
                       {QStringLiteral("G312C"), S(" Мебель\r\n")},
                       {QStringLiteral("G312OUTSIDE"), S("Дополнение")}});
    db.row("Doblist", {{QStringLiteral("G32"), 2}, {QStringLiteral("G312C"), S("Пусто")}});
    // RECORDID is derived from UNIQ, so row 2 becomes r2. The unit is given once as a word and
    // once as the digits 796, because the two join differently: 2ШТ has no gap, but 4 796 needs a
    // space or the quantity would read as 4796.
    const auto goods = [&](int group, int uniq, const char *name, int qty, const char *unit) {
        db.row("TOVG", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("G32G"), group},
                        {QStringLiteral("UNIQ"), uniq},
                        {QStringLiteral("RECORDID"), QStringLiteral("r%1").arg(uniq)},
                        {QStringLiteral("G31_11"), S(name)},
                        {QStringLiteral("KOLVO"), qty},
                        {QStringLiteral("NAME_EDI"), S(unit)}});
    };
    goods(1, 1, "Стол", 2, "ШТ");
    goods(2, 2, "Стул", 4, "796");
    goods(2, 3, "Шкаф", 1, "ШТ");
    // The header of group 2, tied to it by G32G. Its outer spaces must vanish, since the group is
    // expected to begin "2: Для дома, Стул". Group 1 has no such row and goes straight from its
    // number to the goods name.
    db.row("DCLDINFO", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("NGR"), QStringLiteral("31")},
                        {QStringLiteral("TYP_NGR"), QStringLiteral("G1")},
                        {QStringLiteral("G32G"), 2},
                        {QStringLiteral("UNIQ"), 1},
                        {QStringLiteral("TEXT1"), S(" Для дома ")}});
    // The second value of an entry is the separator put before that field. Name, then ", " and the
    // quantity, then the unit with no separator turns Стол, 2, ШТ into "Стол, 2ШТ".
    db.printOrder(81, {{QStringLiteral("G31_11")},
                       {QStringLiteral("KOLVO"), QStringLiteral(", ")},
                       {QStringLiteral("NAME_EDI")}});
}

// Settings stay in force until they are written again, so the order of the blocks matters. The
// group count 1 and the empty length set after the loop still apply to the adjustment and to the
// line break check at the end.
void G31DescriptionScenario(TBoxTextsDb &db)
{
    TBoxTextsDb::setting("ПечатьГрафы18ВСтолбик", "Нет");
    G31Goods(db);
    // The expected strings are built from these pieces. Groups are joined by "; ", and so are the
    // rows inside group 2, so only the number with its colon shows where a group starts.
    const QString g1 = S("1: Стол, 2ШТ");
    const QString g2 = S("2: Для дома, Стул, 4 796; Шкаф, 1ШТ");
    const QString head = S("Графа 31.1:\r\n");
    // One combination of limits and flags with the two texts it must give. The limits are strings
    // because they are stored as settings, where an empty value means something other than a
    // number.
    struct Case
    {
        const char *groups;
        const char *length;
        quint32 flags;
        QString box;
        QString supplement;
    };
    // Each group must land in the box, in the supplement, or in both under ptfG31NoLength; none
    // may get lost. With length 20 the box is exactly full: "Мебель; " takes 8 characters and
    // group 1 takes 12, so a text that just reaches the limit is still accepted. With length 10
    // the 6 characters of the description fit, but adding group 1 would make 20. A count of 5 for
    // two groups simply prints both.
    const QList<Case> cases{
        // no group count: the description alone, every group to the supplement
        {"", "", 0, S("Мебель"), head + g1 + QStringLiteral("; ") + g2},
        {"", "", ptfG30Supplement, S("Мебель ") + kG31Sm, head + g1 + QStringLiteral("; ") + g2},
        {"1", "", ptfG30Supplement, S("Мебель; ") + g1 + u' ' + kG31Sm, head + g2},
        {"5", "", 0, S("Мебель; ") + g1 + QStringLiteral("; ") + g2, QString()},
        // 20 characters hold the first group only; the second goes whole to the supplement
        {"5", "20", 0, S("Мебель; ") + g1, head + g2},
        {"5", "10", 0, S("Мебель"), head + g1 + QStringLiteral("; ") + g2},
        // a negative length limits nothing, in both walks
        {"5", "-3", 0, S("Мебель; ") + g1 + QStringLiteral("; ") + g2, QString()},
        // 0x400: no length in the box, the supplement repeats the box's groups
        {"5", "10", ptfG31NoLength, S("Мебель; ") + g1 + QStringLiteral("; ") + g2,
         head + g1 + QStringLiteral("; ") + g2},
        {"", "", ptfNoLimits, S("Мебель; ") + g1 + QStringLiteral("; ") + g2, QString()},
        {"1", "", ptfG31NoDescription, g1, head + g2},
        {"1", "", ptfG31Outside, S("Мебель; ") + g1, head + S("Дополнение; ") + g2},
    };
    for (const Case &c : cases) {
        // Both limits are rewritten on every pass, even when empty, so that no case inherits a
        // limit from the one before it.
        TBoxTextsDb::setting("КоличествоГрупп", c.groups);
        TBoxTextsDb::setting("МаксимальнаяДлинаНаименованияГр31", c.length);
        TG31_01PrintText text(BoxTextsNd(), 0, c.flags);
        // The loop goes on after a failed EXPECT, so the message has to name the case by its
        // limits and flags.
        const std::string what =
            std::string("groups ") + c.groups + ", length " + c.length + ", flags " + std::to_string(c.flags);
        EXPECT_EQ(text.GetBoxText(1).toStdString(), c.box.toStdString()) << what;
        EXPECT_EQ(text.GetSupplementText(1).toStdString(), c.supplement.toStdString()) << what;
    }
    TBoxTextsDb::setting("КоличествоГрупп", "1");
    TBoxTextsDb::setting("МаксимальнаяДлинаНаименованияГр31", "");
    TG31_01PrintText text(BoxTextsNd(), 0, 0);
    // Item 1 has three rows in two groups, so the 2 shows that groups are counted, not rows.
    EXPECT_EQ(text.GetCount(1), 2);
    // The full description is the box text, "; " and the supplement text, and the heading of the
    // supplement stays in the middle.
    EXPECT_EQ(text.GetDescription(1), S("Мебель; ") + g1 + QStringLiteral("; ") + head + g2);
    // a goods item without rows and supplement text
    TG31_01PrintText flagged(BoxTextsNd(), 0, ptfG30Supplement | ptfG31Outside);
    // Nothing is left over for the supplement, so the pointer to it must not appear although
    // ptfG30Supplement is set.
    EXPECT_EQ(flagged.GetBoxText(2), S("Пусто"));
    // Without groups and outside text the supplement is empty altogether; a heading on its own
    // would be wrong.
    EXPECT_EQ(flagged.GetSupplementText(2), QString());
    EXPECT_EQ(flagged.GetCount(2), 0);
    EXPECT_EQ(flagged.GetBoxText(7), QString()) << "no goods item at all";

    // an adjustment printing only what was corrected: nothing without a correction
    db.adjust(1);
    // The adjustment rows repeat the declared name and description under the same group and UNIQ,
    // so they exist but correct nothing. NPP 1 ties them to the adjustment number given to the
    // constructor.
    db.row("KDT_TOVG", {{QStringLiteral("NPP"), 1},
                        {QStringLiteral("G32"), 1},
                        {QStringLiteral("G32G"), 1},
                        {QStringLiteral("UNIQ"), 1},
                        {QStringLiteral("G31_11"), S("Стол")}});
    db.row("Kdt_dob",
           {{QStringLiteral("NPP"), 1}, {QStringLiteral("G32"), 1}, {QStringLiteral("G312C"), S("Мебель")}});
    TG31_01PrintText corrected(BoxTextsNd(), 1, ptfCorrected);
    EXPECT_EQ(corrected.GetBoxText(1), QString());
    EXPECT_EQ(corrected.GetSupplementText(1), QString());
    // Without ptfCorrected the adjustment's own rows are printed. The row has no KOLVO, and the
    // separator of the empty quantity disappears with it.
    EXPECT_EQ(TG31_01PrintText(BoxTextsNd(), 1, 0).GetBoxText(1), S("Мебель; 1: Стол"));

    // names and line breaks from the settings
    TBoxTextsDb::setting("ПечататьНаименованияГр31", "Да");
    TBoxTextsDb::setting("ХарактеристикиСНовойСтроки", "Да");
    // The third value of an entry is the caption, printed before the name. With characteristics on
    // new lines, "; " after the description becomes ";" and a line break, and ", " before the
    // quantity becomes a line break alone. NAME_EDI is no longer in the order, so the text ends
    // with a bare 2.
    db.printOrder(
        81, {{QStringLiteral("G31_11"), {}, S("наим.: ")}, {QStringLiteral("KOLVO"), QStringLiteral(", ")}});
    EXPECT_EQ(TG31_01PrintText(BoxTextsNd(), 0, 0).GetBoxText(1), S("Мебель;\r\n1: наим.: Стол\r\n2"));
}
BOX_TEXTS_TEST(TG31_01PrintText, GroupsFitTheCountAndLengthAndTheRestGoesToTheSupplement,
               G31DescriptionScenario)

void G31SerialsScenario(TBoxTextsDb &db)
{
    db.declare(40);
    // UNIQSN is padded to four digits, so that text order equals numeric order: 0002 comes before
    // 0010, while S10 would sort before S2.
    const auto serials = [&](int uniq, int n) {
        for (int i = 1; i <= n; ++i)
            db.row("TOVG_SN",
                   {{QStringLiteral("G32"), 1},
                    {QStringLiteral("G32G"), 1},
                    {QStringLiteral("UNIQ"), uniq},
                    {QStringLiteral("SN"), QStringLiteral("S%1").arg(i)},
                    {QStringLiteral("UNIQSN"), QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))}});
    };
    // Three sizes around the rules: 12 leaves a short last line, 100 meets the cap exactly and 101
    // exceeds it by one.
    serials(1, 12);
    serials(2, 100);
    serials(3, 101);
    EXPECT_EQ(TSNPrintText::PrintGoodsSerials(BoxTextsNd(), 0, 1, 1, 1, 0),
              S("S1, S2, S3, S4, S5, \r\nS6, S7, S8, S9, S10, \r\nS11, S12"));
    // A row with exactly 100 serials already gets the closing line. At five to a line they fill 20
    // lines with 19 breaks between them, and the break before the closing line makes 20.
    const QString hundred = TSNPrintText::PrintGoodsSerials(BoxTextsNd(), 0, 1, 1, 2, 0);
    EXPECT_TRUE(hundred.endsWith(S("S100\r\n") + kG31Xml)) << hundred.right(40).toStdString();
    EXPECT_EQ(hundred.count(QStringLiteral("\r\n")), 20);
    const QString more = TSNPrintText::PrintGoodsSerials(BoxTextsNd(), 0, 1, 1, 3, 0);
    EXPECT_EQ(more, hundred) << "the 101st number is left out, the closing line stays";
    // With this setting there is neither cap nor closing line. S100 ends the twentieth line, so
    // S101 stands alone on the next one, after the usual comma, space and break.
    TBoxTextsDb::setting("PRINT_ALL_SERIALS", "Да");
    EXPECT_TRUE(TSNPrintText::PrintGoodsSerials(BoxTextsNd(), 0, 1, 1, 3, 0)
                    .endsWith(QStringLiteral("S100, \r\nS101")));
    TBoxTextsDb::setting("ПечататьНаименованияГр31", "Да");
    // The first 20 characters are the caption with its space, 17 in all, and "S1,".
    EXPECT_EQ(TSNPrintText::PrintGoodsSerials(BoxTextsNd(), 0, 1, 1, 1, 0).left(20),
              S("Серийные номера: S1,"));
    // The caption setting is still on here, so this also checks that a goods row without serials
    // does not print a lone caption.
    EXPECT_EQ(TSNPrintText::PrintGoodsSerials(BoxTextsNd(), 0, 1, 1, 9, 0), QString());

    // permit documents linked to a goods row; a link to a missing document prints nothing
    db.row("DECL_G44", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("RECORDID"), QStringLiteral("d1")},
                        {QStringLiteral("G442"), QStringLiteral("RU-1")}});
    db.row("DECL_G44", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("RECORDID"), QStringLiteral("d2")},
                        {QStringLiteral("G442"), QStringLiteral("RU-2")}});
    // The links join a goods row and a document by their record ids. There is no DECL_G44 row d9,
    // so its link must leave neither a blank entry nor a stray comma.
    for (const char *doc : {"d1", "d2", "d9"})
        db.row("TOVG_G44", {{QStringLiteral("G32"), 1},
                            {QStringLiteral("TOVGRECORDID"), QStringLiteral("r1")},
                            {QStringLiteral("G44RECORDID"), QLatin1String(doc)}});
    EXPECT_EQ(TCustomPermitDocumentList::PrintPermitDocuments(BoxTextsNd(), 0, QStringLiteral("r1")),
              S("Разрешительные документы: RU-1, RU-2"));
    TBoxTextsDb::setting("ПечататьНаименованияГр31", "");
    // The same setting governs the captions of serials and permits; once it is emptied, only the
    // numbers remain.
    EXPECT_EQ(TCustomPermitDocumentList::PrintPermitDocuments(BoxTextsNd(), 0, QStringLiteral("r1")),
              S("RU-1, RU-2"));
    EXPECT_EQ(TCustomPermitDocumentList::PrintPermitDocuments(BoxTextsNd(), 0, QStringLiteral("r2")),
              QString());
}
// Regression: the goods description editor frees its rows table and makes a
// new one, often at the same address; the preview's row printer kept the
// freed table's fields ("Исправить нумерацию" crashed about one run in four).
void G31PreviewRebindScenario(TBoxTextsDb &db)
{
    // Supplies the print order for name, quantity and unit. The row under test comes from the
    // tables built in the loop.
    G31Goods(db);
    InstallDeclarationPrints();
    // One printer serves both passes. Making a new one inside the loop would hide stale field
    // bindings, which are what this scenario looks for.
    const std::unique_ptr<IG31RowPrinter> printer = G312Services().CreateRowPrinter(BoxTextsNd(), 0);
    // ASSERT, not EXPECT, because the loop dereferences the printer.
    ASSERT_TRUE(printer);
    // Raw storage for placement new makes both tables live at the same address on every run. With
    // ordinary allocation the reuse would be left to chance, and a printer that knows its table by
    // address alone would often pass.
    alignas(TClientDataSet) unsigned char place[sizeof(TClientDataSet)];
    // the same columns in another order each time, in the same place
    for (const QStringList &columns :
         {QStringList{QStringLiteral("G31_11"), QStringLiteral("KOLVO"), QStringLiteral("NAME_EDI")},
          QStringList{QStringLiteral("NAME_EDI"), QStringLiteral("G31_11"), QStringLiteral("KOLVO")}}) {
        auto *rows = new (place) TClientDataSet;
        // The name is column 0 in the first table and column 1 in the second, so a field kept from
        // the first pass cannot be right in the second. Strings get a size of 40; the float column
        // takes none.
        for (const QString &c : columns)
            rows->FieldDefs().Add(c, c == u"KOLVO" ? ftFloat : ftString, c == u"KOLVO" ? 0 : 40);
        rows->CreateDataSet();
        rows->Append();
        rows->FieldByName(QStringLiteral("G31_11"))->SetAsString(S("Стол"));
        rows->FieldByName(QStringLiteral("KOLVO"))->SetAsFloat(2);
        rows->FieldByName(QStringLiteral("NAME_EDI"))->SetAsString(S("ШТ"));
        rows->Post();
        // Both passes expect the same text, since the sequence comes from the print order and not
        // from the position of the columns.
        EXPECT_EQ(printer->RowText(rows), S("Стол, 2ШТ")) << columns.join(u',').toStdString();
        // An object made by placement new is destroyed by hand; delete would try to free the local
        // array. It must be gone before the next pass builds another table in the same bytes.
        rows->~TClientDataSet();
    }
}

BOX_TEXTS_TEST(TG31PreviewRowPrinter, RebindsOnEveryNewTable, G31PreviewRebindScenario)

BOX_TEXTS_TEST(TSNPrintText, SerialsFiveALineCappedAtAHundredAndPermitsOfTheRow, G31SerialsScenario)

void G31PartsScenario(TBoxTextsDb &db)
{
    db.declare(40);
    int next = 10;
    // UNIQ comes from the running counter, so rows are numbered from 11 in the order of the calls.
    // The fixed columns are inserted last and replace any value of the same name in the extra
    // ones.
    const auto info = [&](const char *typ, int, const char *text, QVariantMap more = {}) {
        const int uniq = ++next;
        more.insert(QStringLiteral("G32"), 1);
        more.insert(QStringLiteral("NGR"), QStringLiteral("31"));
        more.insert(QStringLiteral("TYP_NGR"), QLatin1String(typ));
        more.insert(QStringLiteral("G32G"), 1);
        more.insert(QStringLiteral("UNIQ"), uniq);
        more.insert(QStringLiteral("TEXT1"), S(text));
        db.row("DCLDINFO", more);
    };
    // containers: the count always leads
    EXPECT_EQ(TG31_03PrintText(BoxTextsNd(), 0, 0).GetBoxText(1), QStringLiteral("0:"));
    info("03", 1, "C1");
    // TYP_IZM 2 marks a part and adds "часть" after the number. The value 1 and a missing value
    // add nothing, and all three rows enter the count.
    info("03", 2, "C2", {{QStringLiteral("TYP_IZM"), QStringLiteral("2")}});
    info("03", 3, "C3", {{QStringLiteral("TYP_IZM"), QStringLiteral("1")}});
    EXPECT_EQ(TG31_03PrintText(BoxTextsNd(), 0, 0).GetBoxText(1), S("3:C1,C2 часть,C3"));
    // timber with its label ranges
    info("16", 1, "Сосна", {{QStringLiteral("GUID"), QStringLiteral("g1")}});
    db.row("DCLLABELS", {{QStringLiteral("G32"), 1},
                         {QStringLiteral("UNIQ"), 1},
                         {QStringLiteral("GUID"), QStringLiteral("g1")},
                         {QStringLiteral("IDMIN"), QStringLiteral("A1")},
                         {QStringLiteral("IDMAX"), QStringLiteral("A9")},
                         {QStringLiteral("AMOUNT"), 9}});
    // The labels belong to the timber row through the shared GUID. This row has no IDMAX and no
    // AMOUNT, so it prints as B5 alone, with no dash or number.
    db.row("DCLLABELS", {{QStringLiteral("G32"), 1},
                         {QStringLiteral("UNIQ"), 2},
                         {QStringLiteral("GUID"), QStringLiteral("g1")},
                         {QStringLiteral("IDMIN"), QStringLiteral("B5")}});
    TG31_16PrintText timber(BoxTextsNd(), 0, 0);
    EXPECT_EQ(timber.GetBoxText(1), S("Сосна, 9: A1 - A9, B5"));
    EXPECT_EQ(timber.GetTitle(), S("Графа 31.16"));
    // The title does not depend on data: no row of type 14 has been added.
    EXPECT_EQ(TG31_14PrintText(BoxTextsNd(), 0, 0).GetTitle(), S("Графа 31.14"));

    // packages in the order entered
    db.row("PK", {{QStringLiteral("G32"), 1},
                  {QStringLiteral("PKSIGN"), QStringLiteral("1")},
                  {QStringLiteral("UNIQ"), 2},
                  {QStringLiteral("PKKOLVO"), 5},
                  {QStringLiteral("PKVID"), S("ящик")}});
    // Inserted second but with the lower UNIQ, so it must print first: 3 мешок, then 5 ящик.
    db.row("PK", {{QStringLiteral("G32"), 1},
                  {QStringLiteral("PKSIGN"), QStringLiteral("1")},
                  {QStringLiteral("UNIQ"), 1},
                  {QStringLiteral("PKKOLVO"), 3},
                  {QStringLiteral("PKVID"), S("мешок")}});
    TG31_02PrintText packages(BoxTextsNd(), 0, ptfItemCaption | ptfCaption);
    // The caption flags leave the box text alone; the captions come from GetHeader, so a caller
    // has to join the two itself.
    EXPECT_EQ(packages.GetBoxText(1), S("3 мешок,\r\n5 ящик"));
    EXPECT_EQ(packages.GetHeader(1), S("Товар № 1, Графа 31.2 - Грузовые места:\r\n"));

    // medicines: only the goods rows with a medicine identifier
    db.row("TOVG", {{QStringLiteral("G32"), 1},
                    {QStringLiteral("G32G"), 1},
                    {QStringLiteral("UNIQ"), 1},
                    {QStringLiteral("G31_11"), S("Бинт")}});
    // Only this row has MATID, which is why the count below is 1 although the item has two goods
    // rows. The text is built from the medicine columns.
    db.row("TOVG", {{QStringLiteral("G32"), 1},
                    {QStringLiteral("G32G"), 1},
                    {QStringLiteral("UNIQ"), 2},
                    {QStringLiteral("MATID"), QStringLiteral("M1")},
                    {QStringLiteral("MATNAME"), S("Аспирин")},
                    {QStringLiteral("SERID"), QStringLiteral("S1")},
                    {QStringLiteral("NOMQTY"), 10},
                    {QStringLiteral("NOMNAME"), S("таб")}});
    TG31_17PrintText medicines(BoxTextsNd(), 0, 0);
    EXPECT_EQ(medicines.GetCount(1), 1);
    EXPECT_EQ(medicines.GetBoxText(1), S("Аспирин, серия S1, 10 таб"));

    // vehicles: the load capacity or the power by PRIMVC
    db.row("Decl_avt", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("UNIQ"), 1},
                        {QStringLiteral("NAMEMRKCAR"), S("КАМАЗ")},
                        {QStringLiteral("PRIM"), S("10 т")},
                        {QStringLiteral("PRIMVC"), true}});
    // PRIM holds the value in both rows, and PRIMVC decides whether it is labelled as load
    // capacity or power. The prefix "а/м" stands only before the first vehicle.
    db.row("Decl_avt", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("UNIQ"), 2},
                        {QStringLiteral("NAMEMRKCAR"), S("ВАЗ")},
                        {QStringLiteral("PRIM"), S("80 л.с.")},
                        {QStringLiteral("PRIMVC"), false}});
    TG31AVTPrintText vehicles(BoxTextsNd(), 0, ptfItemCaption);
    EXPECT_EQ(vehicles.GetBoxText(1), S("а/м КАМАЗ, грузоподъёмность: 10 т,\r\nВАЗ, мощность: 80 л.с."));
    EXPECT_EQ(vehicles.GetHeader(1), S("Графа 31 - Информация по автомобилям\r\n"));

    // the document of box 31: without the description under 0x4000
    db.row("Doblist", {{QStringLiteral("G32"), 1}, {QStringLiteral("G312C"), S("Товары")}});
    // An empty group count keeps the goods groups out of the box, so the row Бинт added for the
    // medicines does not show up after Товары.
    TBoxTextsDb::setting("КоличествоГрупп", "");
    // The parts follow each other as packages, containers, timber, medicines and vehicles, with a
    // blank line between them. Parts without rows leave no gap. The marks are added only after
    // this check, so they are absent here.
    const QString rest =
        S("3 мешок,\r\n5 ящик\r\n\r\n3:C1,C2 часть,C3\r\n\r\nСосна, 9: A1 - A9, B5\r\n\r\n"
          "Аспирин, серия S1, 10 таб\r\n\r\nа/м КАМАЗ, грузоподъёмность: 10 т,\r\nВАЗ, мощность: 80 л.с.");
    EXPECT_EQ(TG31PrintText(BoxTextsNd(), 0, 0).GetBoxText(1), S("Товары\r\n\r\n") + rest);
    // Dropping the description also drops the blank line after it, so the text starts directly
    // with the packages.
    EXPECT_EQ(TG31PrintText(BoxTextsNd(), 0, ptfG31NoDescriptionPart).GetBoxText(1), rest);
    // the goods item's fields written from the parts
    db.row("DCLMARKS", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("UNIQ"), 1},
                        {QStringLiteral("LEVEL"), QStringLiteral("9")},
                        {QStringLiteral("CODE"), QStringLiteral("K1")},
                        {QStringLiteral("AMOUNT"), 4}});
    // No AMOUNT here, so the row counts as one mark. Together with the 4 above this gives the 5
    // expected in G31_13COUNT.
    db.row("DCLMARKS", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("UNIQ"), 2},
                        {QStringLiteral("LEVEL"), QStringLiteral("0")},
                        {QStringLiteral("CODE"), QStringLiteral("K2")}});
    TcdsTable *goods = db.m.Doblist;
    // An open table is closed first so that Open reads the rows afresh, including the Doblist row
    // added above.
    if (goods->Active())
        goods->Close();
    goods->Open();
    // The fields checked below are read from the current record, so the test cannot go on unless
    // goods item 1 has been found.
    ASSERT_TRUE(goods->Locate(QStringLiteral("G32"), 1));
    TG31_03PrintText containers(BoxTextsNd(), 0, ptfNoHeading);
    db.fill(containers, goods, 1);
    TG31_13PrintText marks(BoxTextsNd(), 0, ptfNoHeading);
    db.fill(marks, goods, 1);
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G3161"))->AsString(), S("3:C1,C2 часть,C3"));
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G31_13COUNT"))->AsString(), QStringLiteral("5"))
        << "4 on level 9 and one more";
    // Levels come in ascending order, each on its own line. Level 0 has the prefix "0/", and level
    // 9 has none.
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G31_13TEXT"))->AsString(), QStringLiteral("0/K2\r\nK1"));
    // the hook the data model fills box 31.16 with
    EXPECT_EQ(BoxPrintTexts().G31PartText(16, BoxTextsNd(), 0, 1),
              std::optional<QString>(S("Сосна, 9: A1 - A9, B5")));
}
BOX_TEXTS_TEST(TG31PrintText, PartsFromRowsAndTheDocumentOfTheBox, G31PartsScenario)

void G31MarksScenario(TBoxTextsDb &db)
{
    db.declare(40);
    int uniq = 0;
    // An amount that is not given leaves the column out of the row altogether, which is how a mark
    // that counts as one is stored.
    const auto mark = [&](int g32, const QString &level, const QString &code, QVariant amount = {}) {
        QVariantMap row{{QStringLiteral("G32"), g32},
                        {QStringLiteral("UNIQ"), ++uniq},
                        {QStringLiteral("LEVEL"), level},
                        {QStringLiteral("CODE"), code}};
        if (amount.isValid())
            row.insert(QStringLiteral("AMOUNT"), amount);
        db.row("DCLMARKS", row);
    };
    // With 5 and 1, an item of five marks prints whole, while an item with more keeps one mark in
    // the box and sends the others to the supplement.
    TBoxTextsDb::limits(120, 5, 1);
    // Levels and codes are inserted out of order on purpose: Z, B, A, Y must come out as A, B on
    // one line and Y, Z on the next.
    mark(1, QStringLiteral("9"), QStringLiteral("Z"), 10);
    mark(1, QStringLiteral("1"), QStringLiteral("B"));
    mark(1, QStringLiteral("1"), QStringLiteral("A"));
    mark(1, QStringLiteral("12"), QStringLiteral("OUT")); // outside 0 to 9: skipped
    mark(1, QStringLiteral("9"), QStringLiteral("Y"), 5);
    TG31_13PrintText marks(BoxTextsNd(), 0, 0);
    EXPECT_EQ(marks.GetBoxText(1), S("1/A, B\r\nY, Z")) << "level 1 before level 9, which has no prefix";
    EXPECT_EQ(marks.GetMarksCount(1), 18)
        << "10 + 5 on level 9 and the three other rows, the skipped one included";
    // Hiding LEVEL removes the prefix "1/" but not the grouping, so each level still starts a new
    // line. It stays hidden for the rest of the scenario, which is why the level 2 and level 1
    // marks below print without a prefix.
    db.notPrinted(GetFieldSettingsType(40, 120), GetOutTypeKey(120, QStringLiteral("LEVEL")));
    EXPECT_EQ(TG31_13PrintText(BoxTextsNd(), 0, 0).GetBoxText(1), S("A, B\r\nY, Z"));

    // The printer was made before these rows existed and still prints them, so the marks are read
    // when an item is asked for and not in the constructor.
    for (int i = 1; i <= 5; ++i)
        mark(2, QString(), QStringLiteral("M%1").arg(i));
    EXPECT_EQ(marks.GetBoxText(2), S("M1, M2,\r\nM3, M4,\r\nM5"));
    // The codes run from K000 to K249, padded so that sorting by code keeps them in numeric order.
    for (int i = 0; i < 250; ++i)
        mark(3, QStringLiteral("2"), QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')));
    const QString supplement = marks.GetSupplementText(3);
    EXPECT_TRUE(supplement.startsWith(S("Графа 31.13:\r\nK001, K002,"))) << supplement.left(40).toStdString();
    EXPECT_TRUE(supplement.endsWith(S("K101\r\n") + kG31Xml)) << supplement.right(50).toStdString();
    // K000 stays in the box, so the supplement carries K001 to K101, which makes 101 codes. The
    // search is for the Latin K; the Cyrillic letters of the closing line do not add to it.
    EXPECT_EQ(supplement.count(u'K'), 101);
    EXPECT_EQ(marks.GetBoxText(3), S("K000, ") + kG31Sm);
    // With 0 in place of 1 the box keeps no mark of a long list: the supplement now starts at K000
    // and is led by the total of 250.
    TBoxTextsDb::limits(120, 5, 0);
    EXPECT_TRUE(
        TG31_13PrintText(BoxTextsNd(), 0, 0).GetSupplementText(3).startsWith(S("Графа 31.13:\r\n250: K000")));
    EXPECT_EQ(marks.GetSupplementText(2), QString()) << "five marks fit the box";
    TBoxTextsDb::setting("ПечатьЗаглавнымиБуквами", "Да");
    db.exec(QStringLiteral("DELETE FROM \"DCLMARKS\""));
    // A lower-case code is needed here, since the upper-case codes used so far could not show
    // whether the capital letters setting had touched them.
    mark(4, QStringLiteral("1"), QStringLiteral("abc"));
    EXPECT_EQ(TG31_13PrintText(BoxTextsNd(), 0, 0).GetBoxTextCased(4), QStringLiteral("abc"))
        << "never upper-cased";
}
BOX_TEXTS_TEST(TG31_13PrintText, MarksByLevelTwoALineWithTheSupplementCapped, G31MarksScenario)

} // namespace
