// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdsquery.h"
#include "data/intf/zrn_record.h"
#include "data/schema/schema.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/tests/tnved_fixture.h"

#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>

#include <random>

namespace {

// The units and sign values come from the sample's Tnvlook: "1" is "%", for
// sign 1 "112" is "евро за 1 л" and "113" "евро за 1 куб.см", for sign 6 "1"
// is "Лицензируется".
using RateTexts = TTnvedHost;

struct TRateCase
{
    int sign;
    const char *rate, *unit, *rate2, *unit2, *rate3, *unit3, *pref, *sign1, *sign2, *payment, *def;
    const char *text;
};

TEST_F(RateTexts, BuildsThePhraseOfEverySign)
{
    const TRateCase cases[] = {
        // import duty: the conditional preference alone; "С" and "О"; sign2 only after sign1
        {1, "0", "1", "", "", "", "", "Т", "", "", "", "", "(условно по преф. \"Т\")"},
        {1, "5", "1", "", "", "", "", "С", "", "", "", "", "5% (с указанием преф. \"С\")"},
        {1, "5", "1", "", "", "", "", "О", "", "", "", "", "5%"},
        {1, "5", "1", "", "", "20", "1", "Х", "", "|", "", "", "5% (условно по преф. \"Х\")"},
        {1, "15", "1", "1.4", "113", "20", "1", "", ">", "|", "", "",
         "15% но не менее 1.4 евро за 1 куб.см или 20%"},
        {1, "", "", "", "", "", "", "", "", "", "", "", "Беспошлинно"},
        {24, "", "", "", "", "", "", "", "", "", "", "Ставка ТС", "Ставка ТС"},
        // export duty shows rate 3 without sign 1, and its payment code
        {0, "5", "1", "", "", "10", "1", "", "", "+", "2020", "",
         "5% плюс 10% (с указанием кода платежа 2020)"},
        {0, "", "", "", "", "", "", "", "", "", "", "", "Беспошлинно"},
        // excise: "Нет" with the payment code too; anti-dumping never has one
        {2, "", "", "", "", "", "", "", "", "", "5010", "", "Нет (с указанием кода платежа 5010)"},
        {2, "36", "112", "", "", "", "", "", "", "", "", "", "36 руб. за 1 л"},
        {19, "15.1", "1", "", "", "", "", "", "", "", "5010", "", "15.1%"},
        // VAT
        {3, "20", "", "", "", "", "", "ЛД", "", "", "", "", "20% (с указанием преф. \"ЛД\")"},
        {3, "20", "", "", "", "", "", "Ф", "", "", "", "", "0% (20% условно по преф. \"Ф\")"},
        {3, "0", "", "", "", "", "", "КС", "", "", "", "", "0% (условно по преф. \"КС\")"},
        {3, "10", "", "", "", "", "", "", "", "", "", "", "10%"},
        {26, "", "", "", "", "", "", "", "", "", "", "", "Нет"},
        // security, fees, ecological fee
        {4, "0", "112", "", "", "", "", "", "", "", "", "", "Нет"},
        {4, "2", "112", "", "", "", "", "", "", "", "", "", "2 евро за 1 л"},
        {22, "", "", "", "", "", "", "", "", "", "", "", ""},
        {22, "120000", "RUB", "", "", "", "", "", "", "", "", "", "120000 руб."},
        {29, "", "", "", "", "", "", "", "", "", "", "", "Да"},
        {29, "0", "", "", "", "", "", "", "", "", "", "", "Нет"},
        // other countries
        {30, "0.5", "3", "", "", "", "", "", "", "", "", "", "0.5 ставки ЕТТ"},
        {30, "0", "3", "", "", "", "", "", "", "", "", "", "Ставка ЕТТ"},
        {30, "", "1", "", "", "", "", "", "", "", "", "", "Беспошлинно"},
        // value signs: the text of the value code, the default for an unknown one
        {6, "", "1", "", "", "", "", "", "", "", "", "Нет", "Лицензируется"},
        {6, "", "7", "", "", "", "", "", "", "", "", "Нет", "Нет"},
        // a unit without a text leaves the rate alone
        {1, "7", "999", "", "", "", "", "", "", "", "", "", "7"},
    };
    for (const TRateCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.sign) + " " + c.text);
        const auto s = [](const char *t) { return QString::fromUtf8(t); };
        EXPECT_EQ(BuildRateText(c.sign, s(c.rate), s(c.unit), s(c.rate2), s(c.unit2), s(c.rate3), s(c.unit3),
                                s(c.pref), s(c.sign1), s(c.sign2), QString(), s(c.payment), s(c.def)),
                  s(c.text));
    }
}

// A rate is zero or not as the locale reads it: its decimal point joins the
// fraction, any other character ends the number.
TEST_F(RateTexts, ARateIsZeroAsTheLocaleReadsIt)
{
    const QLocale saved;
    const auto restore = qScopeGuard([&saved] { QLocale::setDefault(saved); });
    const struct
    {
        QLocale::Language language;
        const char *rate, *text;
    } cases[] = {
        {QLocale::C, "0.5", "0.5 евро за 1 л"},
        {QLocale::C, "12.25", "12.25 евро за 1 л"},
        {QLocale::C, "0,5", "Нет"},
        {QLocale::C, "0.0", "Нет"},
        {QLocale::C, "00.5", "00.5 евро за 1 л"},
        {QLocale::C, "-0.5", "-0.5 евро за 1 л"},
        {QLocale::C, "1.2.3", "Нет"},
        {QLocale::C, "0.", "Нет"},
        {QLocale::Russian, "0,5", "0,5 евро за 1 л"},
        {QLocale::Russian, "0.5", "Нет"},
        {QLocale::Russian, "3.5", "3.5 евро за 1 л"},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(QLocale(c.language));
        EXPECT_EQ(BuildRateText(4, QString::fromUtf8(c.rate), QStringLiteral("112"), {}, {}, {}, {}, {}, {},
                                {}, {}, {}, {}),
                  QString::fromUtf8(c.text))
            << c.language << " " << c.rate;
    }
}

TEST_F(RateTexts, FillsTheTextsOfACodeFromItsRows)
{
    std::unique_ptr<TcdsQuery> row = dm->OpenTnvedRow(2022, QStringLiteral("2204101100"));
    std::unique_ptr<TcdsQuery> cc =
        dm->OpenTnvedCCRow(2022, QStringLiteral("2204101100"), QStringLiteral("250"));
    TTnvRateTexts texts;
    texts[10] = QStringLiteral("не трогать");
    FillRateTexts(row.get(), cc.get(), texts, QString());
    EXPECT_EQ(texts[0], QStringLiteral("Беспошлинно"));
    EXPECT_EQ(texts[1], QStringLiteral("12.5% но не менее 0.3 евро за 1 л (с указанием преф. \"С\")"));
    EXPECT_EQ(texts[2], QStringLiteral("36 руб. за 1 л (с указанием кода платежа 5010)"));
    EXPECT_EQ(texts[3], QStringLiteral("20%"));
    EXPECT_EQ(texts[7], QStringLiteral("Лицензируется"));
    EXPECT_EQ(texts[14], QStringLiteral("Требуется разрешение")) << "bit 0 of KLASS";
    EXPECT_EQ(texts[27], QStringLiteral("Требуется разрешение")) << "bit 1 of KLASS";
    EXPECT_EQ(texts[28], QStringLiteral("Маркируется"));
    EXPECT_EQ(texts[29], QString());
    EXPECT_EQ(texts[30], QStringLiteral("15% но не менее 0.5 евро за 1 л (250)"))
        << "the country by its code where the classifier is not at hand";
    EXPECT_EQ(texts[10], QStringLiteral("не трогать")) << "never written";

    // a member country: only import duty, excise and VAT, from its own row
    std::unique_ptr<TcdsQuery> by =
        dm->OpenTnvedCURow(2022, QStringLiteral("2208201200"), QStringLiteral("112"));
    TTnvRateTexts other;
    other[0] = other[4] = QStringLiteral("как было");
    FillRateTexts(by.get(), nullptr, other, QStringLiteral("112"));
    EXPECT_EQ(other[1], QStringLiteral("Ставка ТС")) << "an empty import duty of a member country";
    EXPECT_EQ(other[2], QStringLiteral("16 руб. за 1 л б/в спирта (с указанием кода платежа 5020)"));
    EXPECT_EQ(other[3], QStringLiteral("20%"));
    EXPECT_EQ(other[0], QStringLiteral("как было"));
    EXPECT_EQ(other[4], QStringLiteral("как было"));

    // the same through records, as the calculation reads them
    TTnvRateTexts viaRecords;
    row = dm->OpenTnvedRow(2022, QStringLiteral("2204101100"));
    cc = dm->OpenTnvedCCRow(2022, QStringLiteral("2204101100"), QStringLiteral("250"));
    const ComPtr<IZRNDataRecord> record =
        MakeCom<TZRNCdsDataRecord>(row.release(), true).As<IZRNDataRecord>();
    const ComPtr<IZRNDataRecord> ccRecord =
        MakeCom<TZRNCdsDataRecord>(cc.release(), true).As<IZRNDataRecord>();
    FillRateTextsFromRecords(record.get(), ccRecord.get(), viaRecords, QString());
    for (int sign : {0, 1, 2, 3, 7, 14, 27, 28, 30})
        EXPECT_EQ(viaRecords[sign], texts[sign]) << sign;
    EXPECT_EQ(viaRecords[29], QStringLiteral("Да")) << "the table has no ECO field";
}

// The fields a sign's text asks for are the same whatever the row holds, so
// the analysis may tell goods items apart by them alone.
TEST_F(RateTexts, ATextAsksForTheFieldsOfItsSignWhateverTheyHold)
{
    const char *const values[] = {"",  "0", "1", "5", "12.5", "0,5", "3", "112", "113", "RUB", ">",  "+",
                                  "-", "<", "|", "~", "С",    "О",   "Т", "ЛД",  "643", "7",   " 5 "};
    const auto names = [](const QList<TRateTextField> &fields) {
        QStringList list;
        for (const TRateTextField &f : fields)
            list << f.Name + (f.Optional ? QStringLiteral("?") : QString());
        return list;
    };
    std::mt19937 random(56);
    for (int sign = 0; sign < TnvSignCount; ++sign)
        for (const QString &country : {QString(), QStringLiteral("643"), QStringLiteral("112")}) {
            const QStringList fields = names(RateTextFields(sign, country));
            for (int fill = 0; fill < 40; ++fill) {
                QList<TRateTextField> asked;
                RateTextFromReader(sign, country, [&](const char *name, bool optional) {
                    asked.append({QString::fromLatin1(name), optional});
                    return QString::fromUtf8(values[random() % std::size(values)]);
                });
                ASSERT_EQ(names(asked), fields) << sign << " " << country.toStdString();
            }
        }
    QStringList imported = names(RateTextFields(1, QString()));
    imported.sort();
    EXPECT_EQ(imported, (QStringList{"IMP", "IMP2", "IMP3?", "IMPEDI", "IMPEDI2", "IMPEDI3?", "IMPPREF",
                                     "IMPSIGN", "IMPSIGN2?"}));
}

// Only the signs asked for are written, each with the text of the whole fill.
TEST_F(RateTexts, TheSignsAskedForGetTheTextsOfTheWholeFill)
{
    std::unique_ptr<TcdsQuery> row = dm->OpenTnvedRow(2022, QStringLiteral("2204101100"));
    std::unique_ptr<TcdsQuery> cc =
        dm->OpenTnvedCCRow(2022, QStringLiteral("2204101100"), QStringLiteral("250"));
    TTnvRateTexts all;
    FillRateTexts(row.get(), cc.get(), all, QString());
    TTnvRateSigns asked{};
    for (const int sign : {1, 3, 14, 30, 33})
        asked[sign] = true;
    TTnvRateTexts some;
    FillRateTexts(row.get(), cc.get(), some, QString(), &asked);
    for (int sign = 0; sign < TnvSignCount; ++sign)
        EXPECT_EQ(some[sign], asked[sign] ? all[sign] : QString()) << sign;
    EXPECT_FALSE(some[30].isEmpty());
}

// The units kept over a pass answer as the table does, each with its own default.
TEST_F(RateTexts, KeptUnitsAnswerAsTheTable)
{
    std::unique_ptr<TcdsQuery> row = dm->OpenTnvedRow(2022, QStringLiteral("2204101100"));
    TTnvRateTexts read;
    FillRateTexts(row.get(), nullptr, read, QString());
    TRateAbbrAnswerHash answers;
    for (int pass = 0; pass < 2; ++pass) { // the second from the answers kept
        const TRateAbbrAnswers kept(answers);
        TTnvRateTexts texts;
        FillRateTexts(row.get(), nullptr, texts, QString());
        EXPECT_EQ(texts, read) << pass;
        EXPECT_EQ(LookupAbbr(1, QStringLiteral("113"), QString()), u"евро за 1 куб.см");
        EXPECT_EQ(LookupAbbr(1, QStringLiteral("999"), QStringLiteral("нет")), u"нет");
        EXPECT_EQ(LookupAbbr(1, QStringLiteral("999"), QStringLiteral("другое")), u"другое");
    }
    EXPECT_FALSE(answers.isEmpty());

    // a table without a field the text needs gives no text, without failing
    QString text;
    EXPECT_TRUE(TryRateTextFromTable(row.get(), 1, QString(), text));
    EXPECT_EQ(text, RateTextFromTable(row.get(), 1, QString()));
    std::unique_ptr<TcdsQuery> narrow = TcdsQuery::CreateFromTable(dm->Tnved);
    narrow->SetSQLText(
        QStringLiteral("select CODE, IMP from TNVED where VERSION = :VERSION and CODE = :CODE"));
    narrow->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(2022);
    narrow->ParamByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("2204101100"));
    narrow->OpenRows();
    EXPECT_FALSE(TryRateTextFromTable(narrow.get(), 1, QString(), text));
    EXPECT_EQ(text, QString());
    EXPECT_THROW(RateTextFromTable(narrow.get(), 1, QString()), EZRNError);
}

// A code without a rate row must never read as duty-free: its texts say that no rate is known.
TEST_F(RateTexts, ACodeWithoutARateRowSaysSo)
{
    std::unique_ptr<TcdsQuery> row = dm->OpenTnvedRow(2022, QStringLiteral("0301110000"));
    ASSERT_TRUE(row->IsEmpty());
    TTnvRateTexts texts;
    FillRateTexts(row.get(), nullptr, texts, QString());
    for (int sign : {0, 1, 2, 3, 4, 5, 19, 22, 35})
        EXPECT_EQ(texts[sign], NoRateText()) << sign;
    EXPECT_EQ(texts[30], QStringLiteral("Нет"));
    TTnvRateTexts viaRecords;
    FillRateTextsFromRecords(nullptr, nullptr, viaRecords, QString());
    EXPECT_EQ(viaRecords[1], NoRateText());
}

TEST(RateVocabulary, SignsCountriesAndLists)
{
    QStringList list;
    FillSignList(list, true);
    EXPECT_EQ(list, (QStringList{"", ">=>", "+=+", "-=-", "<=<", "|=|", "~=~", ":=:"}));
    FillSignList(list, false);
    EXPECT_EQ(list.size(), 8);
    FillEaeuCountries(list);
    EXPECT_EQ(list, (QStringList{"643", "051", "112", "398", "417"}));
    EXPECT_EQ(SignForCountry(1, QStringLiteral("112")), 24);
    EXPECT_EQ(SignForCountry(3, QStringLiteral("398")), 26);
    EXPECT_EQ(SignForCountry(1, QStringLiteral("643")), 1);
    EXPECT_EQ(SignForCountry(4, QStringLiteral("112")), 4);
    EXPECT_EQ(TnvSignCaptions().size(), 37);
    EXPECT_EQ(TnvSignNamesPo().size(), 36);
    EXPECT_EQ(TnvSignCaptions().at(31), QStringLiteral("30 - Импортная пошлина другие страны"));
    EXPECT_EQ(SignPhrase(QStringLiteral(":")), QString());
    EXPECT_EQ(SignPhrase(QStringLiteral("~x")), QStringLiteral(" для ТС более "));
}

} // namespace

// Regression: the program's goods table lacked the combined and third parts of
// the duties and several signs, so the goods item's rates window failed to
// open and a combined rate written by the code was lost.
TEST(RateTextsOfTheGoodsTable, EverySignReadsOnlyFieldsTheGoodsTableHas)
{
    const TSchemaTable *table = TSchema::Declaration().FindDataset(QStringLiteral("Doblist"));
    ASSERT_TRUE(table);
    TDataSet goods;
    for (const TSchemaColumn &c : table->columns)
        goods.FieldDefs().Add(c.name, ftString, 40);
    goods.CreateDataSet();
    goods.Append();
    goods.Post();
    for (int sign = 0; sign < 36; ++sign) {
        QString text;
        EXPECT_TRUE(TryRateTextFromTable(&goods, sign, QString(), text)) << "sign " << sign;
    }
}
