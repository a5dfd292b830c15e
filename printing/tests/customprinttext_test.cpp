// SPDX-License-Identifier: GPL-3.0-or-later
// The print-text framework over the transport rows of boxes 18 to 29 and
// the documents of box 40: headings, row limits and overflow, print orders,
// stored supplement texts, settings and bad input.
#include "printing/tests/boxtexts_fixture.h"

#include "printing/texts/documenttexts.h"
#include "printing/texts/transporttexts.h"

namespace {

// Adds count transport rows numbered A1, A2 and so on to a box. With npp 0 they go to the
// declaration's own table, otherwise to the table of adjustments under that number. Rows already
// stored stay, so a caller that needs an exact count has to delete them first.
void vehicles(TBoxTextsDb &db, const char *ngr, int count, int npp = 0)
{
    for (int i = 1; i <= count; ++i) {
        QVariantMap r{{QStringLiteral("NGR"), QLatin1String(ngr)},
                      {QStringLiteral("NTRANS"), QStringLiteral("A%1").arg(i)}};
        if (npp)
            r.insert(QStringLiteral("NPP"), npp);
        db.row(npp ? "kdt_dkd" : "Decl_dkd", r);
    }
}

// Builds the expected text for vehicles first to last: rows(3, 4, ", ") gives "A3, A4". There is
// no separator at the end, and a first above last gives an empty string.
QString rows(int first, int last, const QString &separator)
{
    QStringList parts;
    for (int i = first; i <= last; ++i)
        parts << QStringLiteral("A%1").arg(i);
    return parts.join(separator);
}

// --- row limits and overflow -------------------------------------------------------------------

struct TLimitCase
{
    const char *name;
    int rows;
    // The number of rows the box still takes whole. Equality does not overflow: three rows under a
    // limit of 3 all stay.
    int maxRows;
    // Used only once maxRows is exceeded: so many rows stay before the mark, and the supplement
    // begins with the one after them.
    int shownRows;
    quint32 flags;
    QString box;        // "" for none
    QString supplement; // without the heading; "" for none
};

// This text and the separator below must stay defined before the case table. Objects at namespace
// scope are initialised in the order of their definition within a source file, and the table is
// built from both.
const QString s_mark = QStringLiteral("СМ. ДОПОЛНЕНИЕ");
const QString s_col = QStringLiteral(",\r\n");

// In the second case 4 rows exceed 3, so A1 and A2 stay, the mark follows, and A3 and A4 go to the
// supplement. In the third no rows may stay, so the mark stands without a separator before it.
const TLimitCase s_limitCases[] = {
    {"RowsEqualToTheLimitStayInTheBox", 3, 3, 2, 0, rows(1, 3, s_col), QString()},
    {"OneRowMoreOverflowsAfterTheShownRows", 4, 3, 2, 0, rows(1, 2, s_col) + s_col + s_mark,
     rows(3, 4, s_col)},
    {"NoShownRowsLeavesOnlyTheMark", 2, 1, 0, 0, s_mark, rows(1, 2, s_col)},
    {"NoLimitsFlagKeepsEveryRowInTheBox", 9, 3, 2, ptfNoLimits, rows(1, 9, s_col), QString()},
    {"NoRowsNoText", 0, 3, 2, 0, QString(), QString()},
};

void LimitsScenario(TBoxTextsDb &db)
{
    db.declare(40);
    for (const TLimitCase &c : s_limitCases) {
        SCOPED_TRACE(c.name);
        // vehicles() only adds rows, so without this the rows of the case before would be counted
        // too.
        db.exec(QStringLiteral("DELETE FROM \"Decl_dkd\""));
        vehicles(db, "18", c.rows);
        TBoxTextsDb::limits(31, c.maxRows, c.shownRows);
        TG18PrintText text(BoxTextsNd(), 0, c.flags);
        // The count covers all stored rows whatever the limits: the case with 9 rows expects 9
        // under a limit of 3.
        EXPECT_EQ(text.GetCount(0), c.rows);
        EXPECT_EQ(text.GetBoxText(0), c.box);
        // The heading belongs to a text that exists; with nothing in the supplement the whole
        // result must be empty, not a heading alone.
        EXPECT_EQ(text.GetSupplementText(0),
                  c.supplement.isEmpty() ? QString() : QStringLiteral("Графа 18:\r\n") + c.supplement);
    }
}

BOX_TEXTS_TEST(TDCLPrintTextLimits, BoxAndSupplementSplitAtTheLimits, LimitsScenario)

// --- headings ------------------------------------------------------------------------------------

void HeadingScenario(TBoxTextsDb &db)
{
    db.declare(40);
    struct
    {
        quint32 flags;
        const char *heading;
    } cases[] = {
        {0, "Графа 18:\r\n"},
        {ptfNoHeading, ""},
        {ptfCaption, "Графа 18 - Транспортное средство при отправлении:\r\n"},
        {ptfNoHeading | ptfCaption, ""},
    };
    // No vehicles are stored here, so the heading has to come from the flags alone. When
    // ptfNoHeading and ptfCaption are both set, ptfNoHeading wins.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(TG18PrintText(BoxTextsNd(), 0, c.flags).GetHeader(0), QString::fromUtf8(c.heading));
    }
    // Goods item 5 has no rows; its number only goes into the item caption.
    EXPECT_EQ(TG40PrintText(BoxTextsNd(), 0, ptfItemCaption | ptfCaption).GetHeader(5),
              QStringLiteral("Товар № 5, Графа 40:\r\n"))
        << "the item caption first, a comma and a blank, then the title";
    // Comes last because the setting stays on for whatever follows. It upper-cases the complete
    // heading, the item caption as well as the title.
    TBoxTextsDb::setting("ПечатьЗаглавнымиБуквами", "Да");
    EXPECT_EQ(TG40PrintText(BoxTextsNd(), 0, ptfItemCaption).GetHeader(5),
              QStringLiteral("ТОВАР № 5, ГРАФА 40:\r\n"));
}

BOX_TEXTS_TEST(TPrintTextHeading, FollowsTheFlags, HeadingScenario)

// --- print orders --------------------------------------------------------------------------------

void PrintOrderScenario(TBoxTextsDb &db)
{
    db.declare(40);
    // Three rows for one print order: one with all fields, one with a country only, and one with
    // nothing to print.
    db.row("Decl_dkd", {{QStringLiteral("NGR"), QStringLiteral("21")},
                        {QStringLiteral("NTRANS"), QStringLiteral("B1")},
                        {QStringLiteral("NTRANS1"), QStringLiteral("T1")},
                        {QStringLiteral("G212"), QStringLiteral("DE")}});
    db.row("Decl_dkd",
           {{QStringLiteral("NGR"), QStringLiteral("21")}, {QStringLiteral("G212"), QStringLiteral("PL")}});
    db.row("Decl_dkd", {{QStringLiteral("NGR"), QStringLiteral("21")}});
    // Three rows stay below the limit of 5, so no mark disturbs the check of the fields.
    TBoxTextsDb::limits(32, 5, 5);
    // An entry names the field, the separator put before it, the text before the value, the text
    // after it and, in other tests, a format. A separator needs a value before it: the second row
    // has only its country and prints PL, not ", PL".
    db.printOrder(
        32, {{QStringLiteral("NTRANS"), QString(), QStringLiteral("<№ >")},
             {QStringLiteral("NTRANS1"), QStringLiteral("CRLF"), QString(), QStringLiteral("< (прицеп)>")},
             {QStringLiteral("NOSUCHFIELD"), QStringLiteral("/")},
             {QStringLiteral("G212"), QStringLiteral("<, >")}});
    EXPECT_EQ(TG21PrintText(BoxTextsNd(), 0, 0).GetBoxText(0),
              QStringLiteral("№ B1\r\nT1 (прицеп), DE,\r\nPL"))
        << "brackets dropped with their blanks kept, CRLF breaks the line, an empty row adds nothing, "
           "a field the rows lack prints nothing";

    // an empty print order renders the rows empty: nothing, or the mark alone
    db.printOrder(32, {});
    EXPECT_EQ(TG21PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), QString());
    // Three rows exceed a limit of 1, so the box overflows. The one row it may show is rendered
    // empty, which leaves the mark without a separator.
    TBoxTextsDb::limits(32, 1, 1);
    EXPECT_EQ(TG21PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), s_mark);

    // a field the settings do not print under the point goes from the order
    TBoxTextsDb::limits(32, 5, 5);
    db.printOrder(32, {{QStringLiteral("NTRANS")}, {QStringLiteral("G212"), QStringLiteral(" ")}});
    // With G212 gone from the order, the row that has only a country becomes empty too, so B1 is
    // all that remains of the three rows.
    db.notPrinted(GetFieldSettingsType(40, 32), GetOutTypeKey(32, QStringLiteral("G212")));
    EXPECT_EQ(TG21PrintText(BoxTextsNd(), 0, 0).GetBoxText(0), QStringLiteral("B1"));

    // column mode off: the supplement's rows on one line
    TBoxTextsDb::setting("ПечатьГрафы18ВСтолбик", "Нет");
    EXPECT_EQ(TG21PrintText(BoxTextsNd(), 0, 0).GetSeparator(1), QStringLiteral(", "));
    // The flag wins over the setting, which is still off at this point.
    EXPECT_EQ(TG21PrintText(BoxTextsNd(), 0, ptfColumnMode).GetSeparator(1), s_col);
}

BOX_TEXTS_TEST(TOrderedPrintTextOrder, RendersRowsFieldByField, PrintOrderScenario)

// A format the field cannot take prints the field's text; numbers and dates by their patterns.
class TFormatProbe : public TG18PrintText
{
public:
    using TG18PrintText::TG18PrintText;
    // Calls the inherited FormatValue for a single field, so a pattern can be checked without a
    // print order, limits or separators in between.
    QString Format(TDataSet *row, const char *field, const char *format)
    {
        return FormatValue(row->FieldByName(QLatin1String(field)), QLatin1String(format));
    }
};

void FormatScenario(TBoxTextsDb &db)
{
    db.declare(40);
    // One row gives both a numeric field, G474, and a text field, G471, so the same number pattern
    // can be tried on each type.
    db.row("decl_g47", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("Letter"), QStringLiteral("A")},
                        {QStringLiteral("G471"), QStringLiteral("1010")},
                        {QStringLiteral("NPP"), 1},
                        {QStringLiteral("G474"), 1234.5}});
    db.row("Decl_g44", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("GR_DOC"), QStringLiteral("01")},
                        {QStringLiteral("G441"), QStringLiteral("01011")},
                        {QStringLiteral("G44DD"), QDate(2025, 3, 7)}});
    std::unique_ptr<TcdsQuery> g47 = CreatePrintTextQuery();
    g47->SetSQLText(QStringLiteral("SELECT %1 FROM \"decl_g47\"")
                        .arg(SelectTypedColumns(g47.get(), QStringLiteral("decl_g47"))));
    // Opening puts the query on its only row, which is the record Format reads from.
    g47->Open();
    std::unique_ptr<TcdsQuery> g44 = CreatePrintTextQuery();
    g44->SetSQLText(QStringLiteral("SELECT %1 FROM \"Decl_g44\"")
                        .arg(SelectTypedColumns(g44.get(), QStringLiteral("Decl_g44"))));
    g44->Open();
    TFormatProbe probe(BoxTextsNd(), 0, 0);
    // The expected text follows the locale of the test run: two decimals with its own decimal
    // separator, but with the group separator taken out.
    EXPECT_EQ(probe.Format(g47.get(), "G474", "0.00"),
              QLocale().toString(1234.5, 'f', 2).remove(QLocale().groupSeparator()));
    EXPECT_EQ(probe.Format(g44.get(), "G44DD", "ddmmyy"), QStringLiteral("070325"));
    EXPECT_EQ(probe.Format(g44.get(), "G44DD", "dd.mm.yyyy"), QStringLiteral("07.03.2025"));
    EXPECT_EQ(probe.Format(g47.get(), "G471", "0.00"), QStringLiteral("1010"))
        << "a text field keeps its text under a number pattern";
    // Unlike a number pattern on a text field, the "EDI" format does not fall back to the field's
    // own text: the value A gives nothing.
    EXPECT_EQ(probe.Format(g47.get(), "Letter", "EDI"), QString()) << "no unit of that code";
}

BOX_TEXTS_TEST(TOrderedPrintTextFormat, FormatsByTheFieldsType, FormatScenario)

// --- bad input -----------------------------------------------------------------------------------

// A text whose point has no OUTTYPES row.
class TNoPointText : public TG18PrintText
{
public:
    using TG18PrintText::TG18PrintText;
    // Only the point code differs from the box 18 text, so the rows are still found while
    // everything kept for the point is missing.
    int GetPointCode() const override { return 399; }
};

void BadInputScenario(TBoxTextsDb &db)
{
    db.declare(40);
    vehicles(db, "18", 4);
    TNoPointText none(BoxTextsNd(), 0, 0);
    // Counting needs no point, so all four rows are reported although both texts below come back
    // empty.
    EXPECT_EQ(none.GetCount(0), 4);
    EXPECT_EQ(none.GetBoxText(0), QString()) << "no supplement point: no limits, no text";
    EXPECT_EQ(none.GetSupplementText(0), QString());

    // an adjustment number that does not exist: no rows
    TG18PrintText missing(BoxTextsNd(), 7, 0);
    // Only the declaration itself was set up, so adjustment 7 has no rows, and the four vehicles
    // of the declaration must not stand in for them.
    EXPECT_EQ(missing.GetCount(0), 0);
    EXPECT_EQ(missing.GetBoxText(0), QString());

    // a database error reaches the caller
    db.exec(QStringLiteral("DROP TABLE \"kdt_dkd\""));
    // Kept as the last step because the table is gone afterwards. The object is built and read
    // inside the check, so the error may come from either, but it must not be turned into an empty
    // text.
    EXPECT_THROW(TG18PrintText(BoxTextsNd(), 1, 0).GetBoxText(0), EZRNError);
}

BOX_TEXTS_TEST(TDCLPrintTextBadInput, AnswersEmptyOrRaises, BadInputScenario)

// --- adjustments under flag 0x40 ---------------------------------------------------------------------

void CorrectedScenario(TBoxTextsDb &db)
{
    db.declare(40);
    db.adjust(1);
    // Five vehicles go to the adjustment's table, but no correction mark is stored for box 18.
    vehicles(db, "18", 5, 1);
    // regression: the uncorrected box counted its rows and pointed at an empty supplement
    TG18PrintText corrected(BoxTextsNd(), 1, 73);
    // The flags value 73 is 64 + 8 + 1 and so contains 0x40. Without a correction mark the box has
    // to report no rows at all, because a count of five would lead to an overflow mark with
    // nothing behind it.
    EXPECT_EQ(corrected.GetCount(0), 0);
    EXPECT_EQ(corrected.GetBoxText(0), QString());
    EXPECT_EQ(corrected.GetSupplementText(0), QString());
    TG18PrintText plain(BoxTextsNd(), 1, 0);
    EXPECT_EQ(plain.GetCount(0), 5);
    // This scenario sets no limits, so the mark depends on those the test database starts with
    // being lower than five rows.
    EXPECT_TRUE(plain.GetBoxText(0).endsWith(s_mark));

    // box 40 follows its correction mark
    for (int g32 : {1, 2})
        db.row("kdt_g40", {{QStringLiteral("NPP"), 1},
                           {QStringLiteral("G32"), g32},
                           {QStringLiteral("G40_3"), QStringLiteral("X")}});
    // The mark names goods item 2 only. Both items hold the same document, so the mark alone makes
    // the difference between the two texts below.
    db.row("correct", {{QStringLiteral("NPP"), 1},
                       {QStringLiteral("G32"), 2},
                       {QStringLiteral("FIELDNAME"), QStringLiteral("G40Hash")},
                       {QStringLiteral("SIGN"), QStringLiteral("3")}});
    TG40PrintText g40(BoxTextsNd(), 1, 73);
    EXPECT_EQ(g40.GetBoxText(1), QString());
    // The row number and the one filled field; the empty fields between them leave no extra "/".
    EXPECT_EQ(g40.GetBoxText(2), QStringLiteral("1/X"));
}

BOX_TEXTS_TEST(TDCLPrintTextCorrected, PrintsOnlyCorrectedBoxes, CorrectedScenario)

// --- the stored supplement text ----------------------------------------------------------------------

QString StoredCount(TBoxTextsDb &db)
{
    // Counts straight in the table and not through the text object, because reading the text back
    // could not tell one stored row from two.
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"OUTSIDE\" WHERE \"ND\" = :ND"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(BoxTextsNd());
    q->OpenRows();
    (void)db;
    return q->Fields(0)->AsString();
}

void StoredScenario(TBoxTextsDb &db)
{
    db.declare(40);
    vehicles(db, "18", 4);
    // The only lower-case value. As the fifth row under limits of 3 and 2 it goes to the
    // supplement, after A3 and A4, where it later shows whether the text was upper-cased.
    db.row("Decl_dkd",
           {{QStringLiteral("NGR"), QStringLiteral("18")}, {QStringLiteral("NTRANS"), QStringLiteral("ab")}});
    TBoxTextsDb::limits(31, 3, 2);
    TG18PrintText text(BoxTextsNd(), 0, 0);
    QString stored;
    // Nothing has been stored yet, and that has to be reported as false, not as an empty text,
    // since an empty stored text has a meaning of its own below.
    EXPECT_FALSE(text.ReadStoredText(0, stored));
    const QString built = text.GetSupplementText(0);
    // The later checks of upper and lower case mean nothing unless the lower-case row really is at
    // the end of the supplement, so the scenario stops here if it is not.
    ASSERT_TRUE(built.endsWith(QStringLiteral("ab")));
    text.StoreText(0);
    text.StoreText(0);
    EXPECT_EQ(StoredCount(db), QStringLiteral("1")) << "storing again replaces the row";
    ASSERT_TRUE(text.ReadStoredText(0, stored));
    EXPECT_EQ(stored, built);

    TBoxTextsDb::setting("ПечатьЗаглавнымиБуквами", "Да");
    TG18PrintText upper(BoxTextsNd(), 0, 0);
    ASSERT_TRUE(upper.ReadStoredText(0, stored));
    EXPECT_EQ(stored, built.toUpper()) << "upper case on reading";
    // Stores once more while upper case is on. Reading after the setting is switched off must
    // still give the lower-case ending, which it could not if the stored copy had been changed.
    upper.StoreText(0);
    TBoxTextsDb::setting("ПечатьЗаглавнымиБуквами", "Нет");
    ASSERT_TRUE(text.ReadStoredText(0, stored));
    EXPECT_TRUE(stored.endsWith(QStringLiteral("ab"))) << "the rows are never upper-cased on writing";

    // an empty stored text is the text the user left
    db.exec(QStringLiteral("UPDATE \"OUTSIDE\" SET \"TEXT\" = ''"));
    // With false the stored text is used even when it is empty; with true the text is built again
    // from the rows.
    EXPECT_EQ(text.GetPrintText(0, false), QString());
    EXPECT_EQ(text.GetPrintText(0, true), built);

    // regression: a failure between the two statements lost the stored text
    db.exec(QStringLiteral("UPDATE \"OUTSIDE\" SET \"TEXT\" = 'old'"));
    // Both branches refuse each insert into the table. PostgreSQL needs a function for its trigger
    // to call, while SQLite takes the statement in the trigger itself.
    if (db.w.databaseConfig(QStringLiteral("Данные"), "type") == u"POSTGRES") {
        db.exec(QStringLiteral(
            "CREATE FUNCTION bt_refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; "
            "END $$ LANGUAGE plpgsql"));
        db.exec(QStringLiteral(
            "CREATE TRIGGER bt_refuse BEFORE INSERT ON \"OUTSIDE\" FOR EACH ROW EXECUTE FUNCTION "
            "bt_refuse()"));
    } else {
        db.exec(QStringLiteral("CREATE TRIGGER bt_refuse BEFORE INSERT ON \"OUTSIDE\" BEGIN SELECT "
                               "RAISE(ABORT, 'refused'); END"));
    }
    EXPECT_THROW(text.StoreText(0), EZRNError);
    ASSERT_TRUE(text.ReadStoredText(0, stored));
    // The old text survives only if the refused insert also takes back the statement that ran
    // before it, so the two have to succeed or fail together.
    EXPECT_EQ(stored, QStringLiteral("old"));
}

BOX_TEXTS_TEST(TPrintTextStored, StoresAndReadsTheSupplementText, StoredScenario)

} // namespace

namespace {

// --- settings ----------------------------------------------------------------------------------------

struct TSettingCase
{
    // The null pointer and "" are separate cases: the first leaves the setting out of the list,
    // the second stores it with an empty value.
    const char *value; // nullptr: missing
    bool defaultOn;
    bool flag;
    // The expected result of reading the same setting as a number.
    int number; // with default 7
};

// Only the exact words Да and Нет decide the flag; "да" and "нет" leave the default in force. For
// the number, " 12 " is read without its blanks as 12, while words and an empty value give the
// default of 7.
const TSettingCase s_settingCases[] = {
    {nullptr, false, false, 7}, {nullptr, true, true, 7}, {"Да", false, true, 7},     {"да", false, false, 7},
    {"Нет", true, false, 7},    {"нет", true, true, 7},   {" 12 ", false, false, 12}, {"", true, true, 7},
};

TEST(GetSettingFlag, ReadsTheSettingOrItsDefault)
{
    // The settings are shared by the whole program, so they are saved here and put back at the
    // end. The checks in the loop are EXPECTs, which do not leave the test, so a failed one does
    // not skip the restoring.
    const QStringList saved = ProgramSettings();
    for (const TSettingCase &c : s_settingCases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // Cleared for each case, or the missing-value case could find a setting left from before.
        ProgramSettings().clear();
        if (c.value)
            TBoxTextsDb::setting("ПечатьГрафы18ВСтолбик", c.value);
        EXPECT_EQ(GetSettingFlag(QStringLiteral("ПечатьГрафы18ВСтолбик"), c.defaultOn), c.flag);
        EXPECT_EQ(GetSettingInt(QStringLiteral("ПечатьГрафы18ВСтолбик"), 7), c.number);
    }
    ProgramSettings() = saved;
}

} // namespace
