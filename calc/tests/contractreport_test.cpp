// SPDX-License-Identifier: GPL-3.0-or-later
// The contract reports' functions on a small contract of the test's SQLite file.
#include "calc/contracts/contractreport.h"
#include "calc/tests/contract_fixture.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxprepared.h"
#include "tests/support/hostservices.h"

namespace {

// Calls the functions of the ordinary and the maximum contract report by name, as a template
// would, over rows made by the helpers, and at the end prepares both default templates. A report
// reads the module's current rows at each call, so changing a field with set() or moving a cursor
// changes the next answer, and the tests rely on that order. A function that is unknown or fails
// answers with an invalid QVariant, which differs from a valid 0 or an empty text.
class TContractReportFunctions : public TContractHost
{
protected:
    void SetUp() override
    {
        TContractHost::SetUp();
        // These rates feed the expected numbers of the tests below; the rouble has no entry and
        // counts as 1.
        rates = {{QStringLiteral("978"), 100.0}, {QStringLiteral("840"), 80.0}};
        tnved->codes.insert(QStringLiteral("8471300000"), {{"EDI2", "796"}});
        reports->Initialize();
        // The default templates are read from the Blanks folder under DECLDESK_BIN_DIR, so that
        // variable has to be set.
        reports->SetBlanksFolder(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/Blanks"));
        host.add(static_cast<IZRNReportManager *>(reports.get()));
    }
    // The texts of the prepared pages, one per line.
    QString prepared(TContractReport &report)
    {
        // With no prepared pages the loop is skipped and the text is empty, so the contains()
        // checks of the caller fail and no null pointer is used.
        const std::shared_ptr<TfrxPreparedPages> pages =
            reports->PrepareDocument(report.AsDocument(), nullptr);
        QStringList texts;
        for (int i = 0; pages && i < pages->Count(); ++i)
            for (const TfrxPreparedObject &o : pages->Page(i).objects)
                texts << o.text;
        return texts.join(u'\n');
    }
    // Declared before host, which is handed a plain pointer to it, so the manager is destroyed
    // after the host.
    ComPtr<TTestReportManager> reports = MakeCom<TTestReportManager>();
    THostServices host;
    QVariant call(TContractReport &report, const QString &name, const QVariantList &args = {})
    {
        return report.CallFunction(name, QVariant(args));
    }
    // A payment row of the current goods item.
    void payment(const QString &letter, double sum, const QString &country = QStringLiteral("643"))
    {
        // The row joins the goods item that is current, so a payment has to be added before the
        // next goods() call moves on. G471 is built from the letter: "2" gives "2010", and the
        // fees' empty letter gives "010".
        con.kont47->Append();
        con.kont47->FieldByName(QStringLiteral("CU"))->SetAsString(country);
        con.kont47->FieldByName(QStringLiteral("Letter"))->SetAsString(letter);
        con.kont47->FieldByName(QStringLiteral("G471"))->SetAsString(letter + QStringLiteral("010"));
        con.kont47->FieldByName(QStringLiteral("G474"))->SetAsFloat(sum);
        con.kont47->Post();
    }
    void set(TDataSet *ds, const char *field, const QVariant &value)
    {
        // Edits the current row and posts at once, so the next report call sees the value.
        EditDataSet(ds);
        ds->FieldByName(QLatin1String(field))->SetAsVariant(value);
        ds->Post();
    }
};

} // namespace

TEST_F(TContractReportFunctions, DeclaresItsFunctionsUnderTheKindWithALatinT)
{
    contract(1);
    const ComPtr<TContractReport> plain = MakeCom<TContractReport>(nullptr, con);
    const ComPtr<TContractMaxReport> max = MakeCom<TContractMaxReport>(nullptr, con);
    // The last letter is the Latin T, code 0x54, which looks just like the Cyrillic one; it is
    // written as a number so that the difference cannot be lost.
    EXPECT_EQ(plain->BlankType, QStringLiteral("ПРОЧ_КОНТРАК") + QChar(0x54));
    EXPECT_EQ(plain->BlankField, QStringLiteral("FileName1"));
    EXPECT_EQ(max->BlankField, QStringLiteral("FileName2"));
    // The maximum report has two functions more than the ordinary one.
    EXPECT_EQ(plain->Functions.size(), 12);
    EXPECT_EQ(max->Functions.size(), 14);
    EXPECT_EQ(plain->Functions.value(6), QStringLiteral("function LIMIT(Letter : String) : String;"));
    EXPECT_EQ(max->Functions.last(), QStringLiteral("function SUM_G47(P1 : String): Extended"));
    EXPECT_FALSE(call(*plain, QStringLiteral("GET_G47"), {QStringLiteral("2")}).isValid())
        << "the ordinary report has no maximum functions";
}

TEST_F(TContractReportFunctions, NamesAndShowsByTheKindOfClearance)
{
    contract(1);
    const ComPtr<TContractReport> report = MakeCom<TContractReport>(nullptr, con);
    // One row per kind of clearance: the name expected for letter 2, then what KON(1, x) and
    // KON(2, x) give. Kinds 0 and 1 let the first text through, kind 2 the second, so a template
    // can hold both wordings side by side.
    struct TCase
    {
        int type;
        const char *duty, *kon1, *kon2;
    };
    for (const TCase c :
         {TCase{0, "Пошлина", "x", ""}, TCase{1, "Пошлина", "x", ""}, TCase{2, "Обеспечение", "", "x"}}) {
        set(con.Kon, "Type", c.type);
        EXPECT_EQ(call(*report, QStringLiteral("GET_PAYMENT_TYPE"), {QStringLiteral("2")}).toString(),
                  QString::fromUtf8(c.duty));
        EXPECT_EQ(call(*report, QStringLiteral("KON"), {1, QStringLiteral("x")}).toString(),
                  QString::fromUtf8(c.kon1))
            << c.type;
        EXPECT_EQ(call(*report, QStringLiteral("KON"), {2, QStringLiteral("x")}).toString(),
                  QString::fromUtf8(c.kon2))
            << c.type;
    }
    // The empty letter stands for the fees, while an unknown letter gives an empty text.
    EXPECT_EQ(call(*report, QStringLiteral("GET_PAYMENT_TYPE"), {QString()}).toString(),
              QStringLiteral("Сборы"));
    EXPECT_EQ(call(*report, QStringLiteral("GET_PAYMENT_TYPE"), {QStringLiteral("9")}).toString(), QString());
    EXPECT_EQ(call(*report, QStringLiteral("KON"), {3, QStringLiteral("x")}).toString(), QString());
    // An unknown function gives an invalid value, whereas KON with an unknown first argument gives
    // a valid empty text.
    EXPECT_FALSE(call(*report, QStringLiteral("NO_SUCH")).isValid());
}

TEST_F(TContractReportFunctions, ListsTheDocumentsTheGoodsNeed)
{
    contract(1, {{"Type", 1}});
    // The row carries no document marks at all, so the list is empty and the answer is "Нет".
    goods({});
    const ComPtr<TContractReport> report = MakeCom<TContractReport>(nullptr, con);
    EXPECT_EQ(call(*report, QStringLiteral("KONPRIM")).toString(), QStringLiteral("Нет"));
    set(con.KonDop, "LicImp", 1); // an import licence means nothing for an export
    EXPECT_EQ(call(*report, QStringLiteral("KONPRIM")).toString(), QStringLiteral("Нет"));

    set(con.Kon, "Type", 0);
    set(con.KonDop, "Safety", 1);
    // The licence mark set earlier counts as soon as Type is 0, and Safety adds the certificate of
    // conformity; the items are joined by commas.
    EXPECT_EQ(call(*report, QStringLiteral("KONPRIM")).toString(),
              QStringLiteral("Предполагается наличие: лицензии, сертификата соответствия"));
    set(con.KonDop, "Sert", true);
    // The certificate of origin comes last, after the items already listed.
    EXPECT_TRUE(call(*report, QStringLiteral("KONPRIM"))
                    .toString()
                    .endsWith(QStringLiteral(" сертификата происхождения")));
}

TEST_F(TContractReportFunctions, SumsThePaymentRowsAndCountsTheRows)
{
    contract(1, {{"G221", "978"}, {"G542", QDate(2026, 3, 2)}});
    // The payments below belong to this first goods item, and those after the next goods() call to
    // the second.
    goods({QStringLiteral("G38"), 2});
    payment(QStringLiteral("2"), 100);
    payment(QStringLiteral("8"), 40);
    payment(QString(), 10);
    goods({QStringLiteral("G38"), 3});
    payment(QStringLiteral("2"), 50);
    // A row for another country: it counts in the contract's sums, but not in GET_G47.
    payment(QStringLiteral("2"), 7, QStringLiteral("398"));
    const ComPtr<TContractMaxReport> report = MakeCom<TContractMaxReport>(nullptr, con);
    const QVariant none = call(*report, QStringLiteral("KONT47"), {QStringLiteral("7")});
    EXPECT_EQ(none.metaType().id(), QMetaType::Double) << "no rows give 0, not an empty value";
    EXPECT_DOUBLE_EQ(none.toDouble(), 0);
    // Sums letter 2 over both goods and both countries: 100 + 50 + 7.
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("KONT47"), {QStringLiteral("2")}).toDouble(), 157);
    // Takes every letter, the fees included: 100 + 40 + 10 + 50 + 7.
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("KONT47_SUM")).toDouble(), 207);
    // The second goods item is current and has 50 for the country 643 and 7 for 398; the 7 is left
    // out.
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("GET_G47"), {QStringLiteral("2")}).toDouble(), 50)
        << "the current goods item's rows of the home country";
    // "-1" asks for everything with the fees and "-2" for everything without them, 207 - 10 = 197.
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("SUM_G47"), {QStringLiteral("-1")}).toDouble(), 207);
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("SUM_G47"), {QStringLiteral("-2")}).toDouble(), 197);
    // The table name is accepted with spaces around it and in any letter case.
    EXPECT_EQ(call(*report, QStringLiteral("RECORDCOUNT"), {QStringLiteral(" kondop ")}).toInt(), 2);
    // Adds 2 and 3 by walking the goods rows, which moves the cursor; the next check is that the
    // function puts it back.
    EXPECT_DOUBLE_EQ(
        call(*report, QStringLiteral("GETSUM"), {QStringLiteral("KonDop"), QStringLiteral("G38")}).toDouble(),
        5);
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("G32"))->AsInteger(), 2)
        << "the walk comes back to its row";
    // A table or a field that does not exist gives 0, not an error.
    EXPECT_DOUBLE_EQ(
        call(*report, QStringLiteral("GETSUM"), {QStringLiteral("nothing"), QStringLiteral("G38")})
            .toDouble(),
        0);
    EXPECT_DOUBLE_EQ(
        call(*report, QStringLiteral("GETSUM"), {QStringLiteral("KonDop"), QStringLiteral("NONE")})
            .toDouble(),
        0);

    // the maximum mode reads the goods rows' sums in the calculation currency
    set(con.Kon, "MAX_PLAT", 1);
    set(con.Kon, "G474", 30.0);
    // The last row is filled in first, so that the walk ends on the first one, which GET_G47 then
    // takes as the current goods item.
    con.KonDop->Last();
    set(con.KonDop, "G474B", 2.0);
    con.KonDop->First();
    set(con.KonDop, "G474B", 1.0);
    // The first row's 1 euro at the rate 100; the payment rows entered above no longer count in
    // this mode.
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("GET_G47"), {QStringLiteral("2")}).toDouble(), 100);
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("GET_G47"), {QString()}).toDouble(), 3000);
    // Both goods rows together, (1 + 2) * 100.
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("SUM_G47"), {QStringLiteral("2")}).toDouble(), 300);
    EXPECT_DOUBLE_EQ(call(*report, QStringLiteral("SUM_G47"), {QStringLiteral("-1")}).toDouble(), 330)
        << "the goods' sums in roubles and the fees";
}

TEST_F(TContractReportFunctions, TheBoundaryValueOfACombinedRate)
{
    contract(1, {{"G221", "978"}, {"G542", QDate(2026, 3, 2)}});
    goods({QStringLiteral("G38"), 1000, QStringLiteral("G45v"), QStringLiteral("840")});
    set(con.KonDop, "G33", QStringLiteral("8471300000"));
    // A rate of two parts, 10 % or 0.5 a unit, where the sign ">" takes the greater. The boundary
    // is the value at which both parts give the same duty.
    for (const auto &[field, value] : {std::pair{"Imp", QVariant(10)}, std::pair{"Imp2", QVariant(0.5)},
                                       std::pair{"Impedi2", QVariant(QStringLiteral("166Р"))},
                                       std::pair{"ImpSign", QVariant(QStringLiteral(">"))}})
        set(con.KonDop, field, value);
    const ComPtr<TContractReport> report = MakeCom<TContractReport>(nullptr, con);
    // 0.5 roubles a kilo on 1000 kg: 5 euros, at 10 % a value of 50 euros, 62.50 dollars
    EXPECT_EQ(call(*report, QStringLiteral("LIMIT"), {QStringLiteral("2")}).toString(),
              QStringLiteral("62.50 USD"));
    // The row has no second part for letter 8, so there are no two parts to compare. In the checks
    // that follow, each condition is put back before the next one is changed, so that every empty
    // answer has a single cause.
    EXPECT_EQ(call(*report, QStringLiteral("LIMIT"), {QStringLiteral("8")}).toString(), QString());
    set(con.KonDop, "ImpSign", QStringLiteral("+"));
    EXPECT_EQ(call(*report, QStringLiteral("LIMIT"), {QStringLiteral("2")}).toString(), QString())
        << "a sum of both parts has no boundary";
    set(con.KonDop, "ImpSign", QStringLiteral(">"));
    set(con.Kon, "Type", 1);
    EXPECT_EQ(call(*report, QStringLiteral("LIMIT"), {QStringLiteral("2")}).toString(), QString())
        << "export";
    set(con.Kon, "Type", 0);
    // Both the rate fields and the sign are still in the goods row, yet LIMIT needs the
    // nomenclature record as well.
    tnved->codes.clear();
    EXPECT_EQ(call(*report, QStringLiteral("LIMIT"), {QStringLiteral("2")}).toString(), QString())
        << "no nomenclature record";
}

TEST_F(TContractReportFunctions, AFailingFunctionSaysSoAndAnswersNothing)
{
    contract(1);
    // The replacement needs no guard of its own, since the base TearDown puts the saved functions
    // back.
    ContractRefs().CrossRate = [](const QString &, const QString &, const QDate &) -> double {
        throw EZRNError(QStringLiteral("нет курса"));
    };
    const ComPtr<TContractReport> report = MakeCom<TContractReport>(nullptr, con);
    // The exception does not leave CallFunction: it becomes an invalid answer and one message with
    // the function's name and the error's text.
    EXPECT_FALSE(
        call(*report, QStringLiteral("CALC_VAL"), {QStringLiteral("643"), QStringLiteral("978"), QDate()})
            .isValid());
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Ошибка при вызове функции CALC_VAL (нет курса)")});
}

TEST_F(TContractReportFunctions, TheDefaultTemplatesPrintTheContract)
{
    contract(1, {{"G221", "978"}, {"G542", QDate(2026, 3, 2)}, {"Kontrakt", "Контракт 17/2026"}});
    goods({QStringLiteral("G38"), 2, QStringLiteral("G312"), QStringLiteral("Ноутбуки")});
    payment(QStringLiteral("2"), 100);
    payment(QStringLiteral("8"), 40);
    goods({QStringLiteral("G38"), 3, QStringLiteral("G312"), QStringLiteral("Мыши")});
    payment(QStringLiteral("2"), 50);
    // The temporary report lives until the end of the full expression, so it is still there while
    // prepared() uses it.
    const QString plain = prepared(*MakeCom<TContractReport>(nullptr, con));
    // The "190,00" is the sum of the three payments, 100 + 40 + 50.
    for (const char *text :
         {"РАСЧЕТ КОНТРАКТА", "Контракт 17/2026", "Ноутбуки", "Мыши", "НДС", "190,00", "100,0000"})
        EXPECT_TRUE(plain.contains(QString::fromUtf8(text))) << text << "\n" << plain.toStdString();
    // A failing function would show a message, so an empty list means that the template's calls
    // went through.
    EXPECT_EQ(answers.texts(), QStringList()) << "no function failed";

    set(con.Kon, "MAX_PLAT", 1);
    // MAX_PLAT was switched on just before, so the template is filled from the goods rows' own
    // sums and not from the payment rows.
    const QString max = prepared(*MakeCom<TContractMaxReport>(nullptr, con));
    for (const char *text : {"РАСЧЕТ ОБЕСПЕЧЕНИЯ", "Ноутбуки", "Итого по товару", "ИТОГО к уплате:"})
        EXPECT_TRUE(max.contains(QString::fromUtf8(text))) << text << "\n" << max.toStdString();
    EXPECT_EQ(answers.texts(), QStringList());
}
