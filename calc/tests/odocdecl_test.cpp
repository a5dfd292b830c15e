// SPDX-License-Identifier: GPL-3.0-or-later
// A document of the declaration filled from the declaration, its goods rows
// written into the goods items, and the spread of its costs.
#include "calc/odoc/fmodoc.h"
#include "calc/odoc/odocdecl.h"
#include "calc/tests/calctestsupport.h"
#include "calc/tests/storedrows.h"
#include "data/client/cdsquery.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/pgserver.h"

#include <QtCore/QScopeGuard>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

const QString s_odNd = QStringLiteral("10702020/100125/0000001");
const QString s_odMerge = u"Объединять товары с одинаковыми кодами ТН ВЭД?"_s;

class LinkedDocumentGoods : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        declare(1, {{u"G221"_s, u"840"_s}, {u"G542"_s, QDate(2025, 1, 10)}});
        // the conditional release application with the contract's text
        append(module.ODoc, {{u"ID"_s, 4},
                             {u"ND"_s, s_odNd},
                             {u"Type"_s, 4},
                             {u"KodVal"_s, u"840"_s},
                             {u"G444"_s, u"К-15/2024 от 12.03.2024"_s}});
    }
    void line(int g32, const char *code, const char *country, double places, double gross, double net,
              const char *price, const QVariantMap &more = {})
    {
        QVariantMap v{{u"MainID"_s, 4},
                      {u"ND"_s, s_odNd},
                      {u"G32"_s, g32},
                      {u"G33"_s, QString::fromLatin1(code)},
                      {u"G34"_s, QString::fromLatin1(country)},
                      {u"G311"_s, QString::number(places)},
                      {u"G35"_s, gross},
                      {u"G38"_s, net},
                      {u"G42"_s, QString::fromLatin1(price)},
                      {u"KodVal"_s, u"840"_s},
                      {u"G312"_s, u"ТОВАР %1"_s.arg(g32)}};
        v.insert(more);
        module.ODoc_d->DisableControls();
        append(module.ODoc_d, v);
        module.ODoc_d->EnableControls();
    }
    // "G33/G34 places gross net price" of every goods item in order.
    QStringList items()
    {
        QStringList out;
        TDataSet *t = module.Doblist;
        for (t->First(); !t->Eof(); t->Next()) {
            const auto text = [t](const char *f) { return t->FieldByName(QLatin1String(f))->AsString(); };
            out << u"%1/%2 %3 %4 %5 %6"_s.arg(text("G33"), text("G34"), text("G311"), text("G35"),
                                              text("G38"), text("G42"));
        }
        return out;
    }
    // "В ДТ" with the answers to the overwrite, the deletion and what follows.
    QStringList unload(const QList<int> &later, bool deleteAll = false, TODocDeclWriteKind kind = odwDocument)
    {
        TDialogAnswers answers;
        answers.answer(idYes);
        answers.answer(deleteAll ? idYes : idNo);
        if (deleteAll)
            answers.answer(idYes);
        for (int a : later)
            answers.answer(a);
        EXPECT_TRUE(UnloadODocToDeclaration(kind));
        EXPECT_EQ(answers.pending(), 0);
        return answers.texts();
    }
    void notAutoFilled(const char *control)
    {
        module.Fields->BeforePost = {};
        append(module.Fields, {{u"Type"_s, GetDeclType()},
                               {u"Field"_s, QString::fromLatin1(control).toUpper()},
                               {u"FieldName"_s, QString::fromLatin1(control).mid(2)},
                               {u"FILL"_s, 1}});
        ClearFieldSettingsCache();
        ASSERT_FALSE(IsFieldAutoFill(GetDeclType(), QString::fromLatin1(control)));
    }

    TTestRefData ref;
};

// Two rows of one code into a declaration without goods: the first goes in
// without a question, the second asks; Yes sums places, weights and price,
// No adds a second goods item.
TEST_F(LinkedDocumentGoods, RowsOfOneCodeMergeOnlyWhenTheUserAgrees)
{
    setSetting("НеОбъединятьтовары", "Нет");
    line(1, "8471300000", "CN", 2, 10.5, 9.25, "100.105");
    line(2, "8471300000", "DE", 3, 1.5, 0.75, "50");
    const QStringList texts = unload({idYes});
    EXPECT_EQ(texts.count(s_odMerge), 1) << texts.join(u'|').toStdString();
    EXPECT_EQ(items(), QStringList{u"8471300000/CN 5 12 10 150.11"_s});
    EXPECT_TRUE(texts.last().startsWith(u"Записано, ОК\r\n"_s));

    module.Doblist->First();
    const QString name = module.Doblist->FieldByName(u"G312C"_s)->AsString();
    EXPECT_EQ(name, u"ТОВАР 1 ТОВАР 2"_s);
    // the contract's number, without its date, in the new item's group-03 document
    ASSERT_TRUE(module.Decl_G44->Locate(u"ND;G32;GR_DOC"_s, QVariantList{s_odNd, 1, u"03"_s}));
    EXPECT_EQ(module.Decl_G44->FieldByName(u"G442"_s)->AsString(), u"К-15/2024"_s);
}

TEST_F(LinkedDocumentGoods, ANoKeepsRowsOfOneCodeApart)
{
    line(1, "8471300000", "CN", 2, 10.5, 9.25, "100");
    line(2, "8471300000", "CN", 3, 1.5, 0.75, "50");
    line(3, "8471300000", "CN", 1, 1, 1, "1");
    const QStringList texts = unload({idNo});
    EXPECT_EQ(
        texts.count(s_odMerge + u"\r\nПозиции с разными странами происхождения объединяться не будут!"_s), 1)
        << "asked once, the country taking part: " << texts.join(u'|').toStdString();
    EXPECT_EQ(items(), (QStringList{u"8471300000/CN 2 10.5 9.25 100"_s, u"8471300000/CN 3 1.5 0.75 50"_s,
                                    u"8471300000/CN 1 1 1 1"_s}));
}

// With the country in the key, rows of one code and different countries stay
// apart even after a Yes; the item already there had its country cleared.
TEST_F(LinkedDocumentGoods, TheCountryInTheKeyKeepsCountriesApart)
{
    goods({{u"ND"_s, s_odNd},
           {u"G32"_s, 1},
           {u"G33"_s, u"8471300000"_s},
           {u"G34"_s, u"CN"_s},
           {u"G35"_s, 99.0},
           {u"G42"_s, 999.0}});
    line(1, "8471300000", "DE", 2, 10.5, 9.25, "100");
    line(2, "8471300000", "CN", 3, 1.5, 0.75, "50");
    line(3, "8471300000", "DE", 1, 1, 1, "1");
    unload({idYes});
    EXPECT_EQ(items(), (QStringList{u"8471300000/    "_s, u"8471300000/DE 3 11.5 10.25 101"_s,
                                    u"8471300000/CN 3 1.5 0.75 50"_s}));
}

// A field whose control is not filled automatically keeps its value through
// the clearing, the merge and the final rounding.
TEST_F(LinkedDocumentGoods, AFieldNotAutoFilledKeepsItsValue)
{
    notAutoFilled("ctG35");
    goods({{u"ND"_s, s_odNd}, {u"G32"_s, 1}, {u"G33"_s, u"8471300000"_s}, {u"G35"_s, 7.123456}});
    setSetting("НеОбъединятьтовары", "Нет");
    line(1, "8471300000", "CN", 2, 10.5, 9.25, "100");
    unload({idYes});
    EXPECT_EQ(items(), QStringList{u"8471300000/ 2 7.123456 9.25 100"_s});
}

// The final pass: G42 at "ТочностьОкругления42" decimals, places whole,
// weights at 3 decimals (6 below 0.001).
TEST_F(LinkedDocumentGoods, TheFinalPassRoundsEveryItem)
{
    setSetting("ТочностьОкругления42", "1");
    line(1, "8471300000", "CN", 2.4, 10.12345, 0.0001234567, "100.26");
    unload({});
    EXPECT_EQ(items(), QStringList{u"8471300000/CN 2 10.123 0.000123 100.3"_s});
}

// Another currency than the declaration's: the price is converted at the
// declaration's date after the user keeps the declaration's currency; a
// missing rate stops the work and leaves the goods as they were.
TEST_F(LinkedDocumentGoods, PricesOfAnotherCurrencyAreConverted)
{
    edit(module.ODoc, {{u"KodVal"_s, u"978"_s}});
    line(1, "8471300000", "CN", 1, 1, 1, "80", {{u"KodVal"_s, u"978"_s}});
    const QStringList texts = unload({idNo});
    EXPECT_TRUE(texts.contains(
        u"Внимание! Валюта расчета не совпадает с валютой ДТ. Пересчитывать данные в валюту ДТ"_s));
    EXPECT_EQ(items(), QStringList{u"8471300000/CN 1 1 1 100"_s});

    ref.rates.remove(u"EUR"_s);
    line(2, "8501000000", "CN", 1, 1, 1, "5", {{u"KodVal"_s, u"978"_s}});
    TDialogAnswers answers;
    for (int a : {idYes, idNo, idNo})
        answers.answer(a);
    EXPECT_ANY_THROW(UnloadODocToDeclaration());
    EXPECT_EQ(items(), QStringList{u"8471300000/CN 1 1 1 100"_s});
}

// "Из ДТ" then "В ДТ" on the workplace's database: the application gets one
// row per goods item (an empty currency, the places' leading number), and the
// rows merged back into the cleared goods items give their figures again.
class TLinkedDocumentsDbScenario
{
    const QString s_nd = u"10702020/100125/0000066"_s;

public:
    explicit TLinkedDocumentsDbScenario(TDmWorkplace &w) : m(*w.dm) {}

    void run()
    {
        make();
        const QString nd = s_nd;
        TDialogAnswers answers;
        answers.answer(idYes);
        ASSERT_TRUE(LoadODocFromDeclaration()) << answers.texts().join(u'|').toStdString();
        EXPECT_TRUE(m.ODoc->FieldByName(u"KodVal"_s)->IsNull());
        EXPECT_EQ(m.ODoc->FieldByName(u"G02"_s)->AsString(), u"ООО Отправитель\r\nМосква"_s);
        EXPECT_EQ(
            stored(
                u"SELECT \"G32\", \"G33\", \"G311\", \"G42\" FROM \"ODoc_d\" WHERE \"ND\" = :ND ORDER BY 1"_s,
                nd),
            (QStringList{u"1 8471300000 12 1000.5"_s, u"2 8418102001  7"_s}));

        for (int a : {idYes, idNo, idYes})
            answers.answer(a);
        ASSERT_TRUE(UnloadODocToDeclaration()) << answers.texts().join(u'|').toStdString();
        EXPECT_EQ(
            stored(
                u"SELECT \"G32\", \"G33\", \"G311\", \"G42\" FROM \"Doblist\" WHERE \"ND\" = :ND ORDER BY 1"_s,
                nd),
            (QStringList{u"1 8471300000 12 1000.5"_s, u"2 8418102001  7"_s}));

        // a goods schedule takes the declaration's currency
        m.ODoc->Edit();
        m.ODoc->FieldByName(u"Type"_s)->SetAsInteger(1);
        m.ODoc->Post();
        answers.answer(idYes);
        ASSERT_TRUE(LoadODocFromDeclaration());
        EXPECT_EQ(m.ODoc->FieldByName(u"KodVal"_s)->AsString(), u"840"_s);
        // and written back by its own rules, merged into the cleared items
        for (int a : {idYes, idNo, idYes})
            answers.answer(a);
        ASSERT_TRUE(UnloadODocToDeclaration(odwSpecification)) << answers.texts().join(u'|').toStdString();
        EXPECT_EQ(
            stored(
                u"SELECT \"G32\", \"G33\", \"G311\", \"G42\" FROM \"Doblist\" WHERE \"ND\" = :ND ORDER BY 1"_s,
                nd),
            (QStringList{u"1 8471300000 12 1000.5"_s, u"2 8418102001  7"_s}));
        EXPECT_EQ(answers.pending(), 0);
    }

    // The declaration with two goods items and its empty application.
    void make()
    {
        const QString nd = s_nd;
        for (TcdsTable *t : {m.Decl, m.Doblist})
            if (!t->Active())
                t->Open();
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{u"ND"_s, nd},
                                      {u"G221"_s, u"840"_s},
                                      {u"G022"_s, u"ООО Отправитель"_s},
                                      {u"G023"_s, u"Москва"_s},
                                      {u"G15A"_s, u"CN"_s}});
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(nd));
        TDmWorkplace::append(m.Doblist, {{u"ND"_s, nd},
                                         {u"G32"_s, 1},
                                         {u"G33"_s, u"8471300000"_s},
                                         {u"G311"_s, u"12 мест"_s},
                                         {u"G35"_s, 6.5},
                                         {u"G38"_s, 5.5},
                                         {u"G42"_s, 1000.5}});
        TDmWorkplace::append(m.Doblist,
                             {{u"ND"_s, nd}, {u"G32"_s, 2}, {u"G33"_s, u"8418102001"_s}, {u"G42"_s, 7.0}});
        for (TcdsTable *t : {m.ODoc, m.ODoc_d})
            if (!t->Active())
                t->Open();
        m.ODoc->Append();
        m.ODoc->FieldByName(u"Type"_s)->SetAsInteger(4);
        m.ODoc->Post();
    }

    // A failure while the goods are written (the second item's post refused)
    // leaves the stored goods and the declaration's version as they were.
    void aFailureChangesNothing()
    {
        make();
        TDialogAnswers answers;
        answers.answer(idYes);
        ASSERT_TRUE(LoadODocFromDeclaration());
        const QString goodsSql =
            u"SELECT \"G32\", \"G33\", \"G311\", \"G42\" FROM \"Doblist\" WHERE \"ND\" = :ND ORDER BY 1"_s;
        const QStringList before = stored(goodsSql, s_nd);
        const auto rule = m.Doblist->BeforePost;
        m.Doblist->BeforePost = [rule](TDataSet *t) {
            if (t->FieldByName(u"G32"_s)->AsInteger() == 2)
                throw EZRNError(u"отказ"_s);
            if (rule)
                rule(t);
        };
        for (int a : {idYes, idNo})
            answers.answer(a);
        EXPECT_THROW_TEXT(UnloadODocToDeclaration(), EZRNError, u"отказ"_s);
        m.Doblist->BeforePost = rule;
        EXPECT_EQ(stored(goodsSql, s_nd), before);
        EXPECT_EQ(stored(u"SELECT \"Version\" FROM \"Decl\" WHERE \"ND\" = :ND"_s, s_nd),
                  QStringList{QString()});
        m.Doblist->First();
        ASSERT_EQ(m.Doblist->RecordCount(), 2) << "the goods read again";
        EXPECT_EQ(m.Doblist->FieldByName(u"G42"_s)->AsFloat(), 1000.5);
    }

private:
    QStringList stored(const QString &sql, const QString &nd) const
    {
        return StoredRowTexts(m.ODoc_d, sql, nd);
    }
    Tdm &m;
};

TEST(LinkedDocumentsDb, FillingFromAndWritingIntoTheDeclaration)
{
    TDmWorkplace w;
    TTestRefData ref;
    TLinkedDocumentsDbScenario(w).run();
}

TEST(LinkedDocumentsDb, AFailureChangesNothing)
{
    TDmWorkplace w;
    TTestRefData ref;
    TLinkedDocumentsDbScenario(w).aFailureChangesNothing();
}

TEST(LinkedDocumentsDbPg, AFailureChangesNothing)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("odoc_fail_");
    TDmWorkplace w(database.Configure());
    TTestRefData ref;
    TLinkedDocumentsDbScenario(w).aFailureChangesNothing();
}

TEST(LinkedDocumentsDbPg, FillingFromAndWritingIntoTheDeclaration)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("odoc_fill_");
    TDmWorkplace w(database.Configure());
    TTestRefData ref;
    TLinkedDocumentsDbScenario(w).run();
}

// With per-item currencies (condition 7 and box 42's currency filled by the
// rules) the price is taken as it stands and a row of another currency gets
// an item of its own.
TEST_F(LinkedDocumentGoods, PerItemCurrenciesKeepCurrenciesApart)
{
    loadConditions({{1, 7}});
    setSetting("НеОбъединятьтовары", "Нет");
    line(1, "8471300000", "CN", 1, 1, 1, "100");
    line(2, "8471300000", "CN", 1, 1, 1, "50", {{u"KodVal"_s, u"978"_s}});
    line(3, "8471300000", "CN", 1, 1, 1, "7", {{u"KodVal"_s, u"978"_s}});
    unload({idYes});
    QStringList currencies;
    for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next())
        currencies << module.Doblist->FieldByName(u"G420"_s)->AsString();
    EXPECT_EQ(items(), (QStringList{u"8471300000/CN 1 1 1 100"_s, u"8471300000/CN 2 2 2 57"_s}));
    EXPECT_EQ(currencies, (QStringList{u"840"_s, u"978"_s}));
}

// The spread of costs: refused under a customs value declaration, else the
// script's answer decides whether the rows are read again; its error comes
// back with the script's message.
class LinkedDocumentCosts : public LinkedDocumentGoods
{
protected:
    void SetUp() override
    {
        LinkedDocumentGoods::SetUp();
        m_wp.writeFile(u"prog/plib/gtd/__init__.py"_s, "");
        ASSERT_TRUE(StartPythonEngine(m_wp.path(u"prog"_s))) << PythonStartError().toStdString();
        RunScriptTextOrThrow(uR"(
import sys, types
for name in ('gtd', 'gtd.modules', 'gtd.modules.split'):
    if name not in sys.modules:
        sys.modules[name] = types.ModuleType(name)
m = types.ModuleType('gtd.modules.split.split_dt')
m.calls = []
class Result:
    def __init__(self, value): self.value = value
    def select_result(self): return self.value
def split_costs_invoice(nd, doc_id):
    m.calls.append((nd, doc_id))
    if doc_id == 13:
        raise ValueError('нет расходов')
    return Result(None if doc_id == 12 else 'spread')
m.split_costs_invoice = split_costs_invoice
sys.modules['gtd.modules.split.split_dt'] = m
)"_s);
    }
    void TearDown() override
    {
        RunScriptTextOrThrow(u"import sys\nsys.modules.pop('gtd.modules.split.split_dt', None)\n"_s);
        DropScriptPackageModules();
        LinkedDocumentGoods::TearDown();
    }
    TTestWorkplace m_wp;
};

TEST_F(LinkedDocumentCosts, TheScriptDecidesAndItsErrorIsSaid)
{
    EXPECT_TRUE(SplitODocCosts());
    edit(module.ODoc, {{u"ID"_s, 12}});
    EXPECT_FALSE(SplitODocCosts());
    EXPECT_EQ(EvalScriptTextOrThrow(u"str(__import__('sys').modules['gtd.modules.split.split_dt'].calls)"_s)
                  .toString(),
              u"[('10702020/100125/0000001', 4), ('10702020/100125/0000001', 12)]"_s);
    edit(module.ODoc, {{u"ID"_s, 13}});
    EXPECT_THROW_TEXT(SplitODocCosts(), EZRNError,
                      u"Ошибка при вызове функции раскидывания стоимости:\r\nнет расходов"_s);

    append(module.dts, {{u"ND"_s, s_odNd}, {u"Form"_s, 1}});
    EXPECT_THROW_TEXT(SplitODocCosts(), EZRNError,
                      u"Внимание! По данной декларации создана ДТС-1! Для определения таможенной стоимости "
                      "необходимо раскидывать дополнительные расходы непосредственно в ДТС!"_s);
}

// Both Yes to the deletion: the goods items go through the goods
// maintenance and the rows come in as new items; a description longer than
// box 31 holds goes into the supplement behind the marker.
TEST_F(LinkedDocumentGoods, DeletedGoodsAndALongDescription)
{
    goods({{u"ND"_s, s_odNd}, {u"G32"_s, 1}, {u"G33"_s, u"0101210000"_s}});
    QString deleted;
    const auto saved = GoodsMaintenanceHook().DeleteGoodsItems;
    const auto restore = qScopeGuard([saved] { GoodsMaintenanceHook().DeleteGoodsItems = saved; });
    GoodsMaintenanceHook().DeleteGoodsItems = [&](const QString &nd, int first, int last) {
        deleted = u"%1 %2-%3"_s.arg(nd).arg(first).arg(last);
        while (!module.Doblist->IsEmpty())
            module.Doblist->Delete();
    };
    const QString word = u"НОУТБУК "_s;
    line(1, "8471300000", "CN", 1, 1, 1, "100", {{u"G312"_s, word.repeated(40).trimmed()}});
    unload({}, true);
    EXPECT_EQ(deleted, s_odNd + u" 1-1"_s);
    EXPECT_EQ(items(), QStringList{u"8471300000/CN 1 1 1 100"_s});
    module.Doblist->First();
    // the model's supplement rule: a text that does not fit goes whole behind the marker
    EXPECT_EQ(module.Doblist->FieldByName(u"G312C"_s)->AsString(), u"СМ. ДОПОЛНЕНИЕ"_s);
    EXPECT_EQ(module.Doblist->FieldByName(u"G312OUTSIDE"_s)->AsString(), word.repeated(40).trimmed());
}

// Under a customs value declaration with goods sheets the amounts go into
// the item's sheet (the one already there added, in the declaration's
// currency) and each item's figures are recalculated from its sheet.
TEST_F(LinkedDocumentGoods, AmountsGoToTheCustomsValueSheets)
{
    setSetting("НеОбъединятьтовары", "Нет");
    goods({{u"ND"_s, s_odNd}, {u"G32"_s, 1}, {u"G33"_s, u"8471300000"_s}, {u"G42"_s, 5.0}});
    append(module.dts, {{u"ND"_s, s_odNd}, {u"Form"_s, 1}});
    append(module.dts_dob, {{u"ND"_s, s_odNd}, {u"D32"_s, 1}, {u"D111"_s, 80.0}, {u"D113KV"_s, u"978"_s}});
    line(1, "8471300000", "", 1, 1, 1, "100", {{u"G45"_s, 9.0}});
    line(2, "8501000000", "", 1, 1, 1, "40");
    const QStringList texts = unload({idYes});
    EXPECT_TRUE(texts.filter(u"пока не входит в программу"_s).isEmpty()) << texts.join(u'|').toStdString();
    // box 42 as the recalculation of each item's sheet writes it back
    EXPECT_EQ(items(), (QStringList{u"8471300000/ 1 1 1 200"_s, u"8501000000/ 1 1 1 40"_s}))
        << items().join(u"|").toStdString();
    QStringList sheets;
    for (module.dts_dob->First(); !module.dts_dob->Eof(); module.dts_dob->Next())
        sheets << module.dts_dob->FieldByName(u"D32"_s)->AsString() + u':' +
                      module.dts_dob->FieldByName(u"D111"_s)->AsString();
    EXPECT_EQ(sheets, (QStringList{u"1:200"_s, u"2:40"_s}))
        << "80 EUR are 100 USD: " << sheets.join(u"|").toStdString();
}

// The application's window: its type and title, the load and unload items
// of its kin (the load act's hidden), "В Excel", and the
// deletion of the document after the question.
TEST_F(LinkedDocumentGoods, TheApplicationsWindow)
{
    ComPtr<TfmPreGTD> window(new TfmPreGTD(nullptr, nullptr));
    EXPECT_EQ(window->DocType(), 4);
    EXPECT_EQ(window->GetDocumentType(), 1504);
    EXPECT_EQ(window->windowTitle(), u"Завление на условный выпуск"_s);
    for (const char *hidden : {"TBItem4", "TBItem12"})
        EXPECT_FALSE(window->Item(QLatin1String(hidden))->Visible()) << hidden;
    EXPECT_EQ(window->Item(u"TBItem3"_s)->Caption(), u"Из Excel"_s);
    EXPECT_EQ(window->Item(u"TBItem9"_s)->Caption(), u"В ДТ"_s);
    TDialogAnswers answers;
    window->Item(u"TBItem14"_s)->Click();
    EXPECT_EQ(answers.texts(), QStringList{u"Выгрузка в Excel пока не входит в программу."_s})
        << "without the exchange's export";

    module.ODoc->BeforeDelete = {}; // its rows' deletion is the database's
    answers.answer(idNo);
    window->DeleteDocumentClick();
    EXPECT_EQ(module.ODoc->RecordCount(), 1);
    answers.answer(idYes);
    window->DeleteDocumentClick();
    EXPECT_EQ(answers.texts().value(1), u"Удалить документ \"Завление на условный выпуск\"?"_s);
    EXPECT_EQ(module.ODoc->RecordCount(), 0);
}

// "В ДТ" of the goods schedule: merged by the code alone, a row without
// currency in the header's, a missing rate counted as 1, the header's
// transport document in the new goods items.
class SpecificationGoods : public LinkedDocumentGoods
{
protected:
    void SetUp() override
    {
        LinkedDocumentGoods::SetUp();
        edit(module.ODoc, {{u"Type"_s, 1}, {u"G442"_s, u"CMR 77"_s}});
        // the goods items' deletion of the exchange, within the goods table
        m_deletion = GoodsMaintenanceHook().DeleteGoodsItems;
        GoodsMaintenanceHook().DeleteGoodsItems = [this](const QString &, int, int) {
            while (!module.Doblist->IsEmpty())
                module.Doblist->Delete();
        };
    }
    void TearDown() override
    {
        GoodsMaintenanceHook().DeleteGoodsItems = m_deletion;
        LinkedDocumentGoods::TearDown();
    }
    QStringList write(const QList<int> &later, bool deleteAll = false)
    {
        return unload(later, deleteAll, odwSpecification);
    }
    QString itemText(const char *field)
    {
        return module.Doblist->FieldByName(QLatin1String(field))->AsString();
    }

private:
    std::function<void(const QString &, int, int)> m_deletion;
};

// Yes merges rows of one code whatever their country and asks once; the
// new goods item takes the transport document and the contract's number;
// No keeps every row apart, asked once too.
TEST_F(SpecificationGoods, RowsOfOneCodeMergeAfterOneQuestion)
{
    line(1, "8471300000", "CN", 2, 10.5, 9.25, "100");
    line(2, "8471300000", "DE", 3, 1.5, 0.75, "50");
    line(3, "8471300000", "DE", 1, 1, 1, "1");
    QStringList texts = write({idYes});
    EXPECT_EQ(texts.count(s_odMerge), 1) << texts.join(u'|').toStdString();
    EXPECT_EQ(items(), QStringList{u"8471300000/ 6 13 11 151"_s});
    module.Doblist->First();
    EXPECT_EQ(itemText("G442"), u"CMR 77"_s);
    ASSERT_TRUE(module.Decl_G44->Locate(u"ND;G32;GR_DOC"_s, QVariantList{s_odNd, 1, u"03"_s}));
    EXPECT_EQ(module.Decl_G44->FieldByName(u"G442"_s)->AsString(), u"К-15/2024"_s);

    // after the deletion the question comes with the second row, once
    for (const int count : {3, 6}) {
        texts = write({idNo}, count == 3);
        EXPECT_EQ(texts.count(s_odMerge), 1) << texts.join(u'|').toStdString();
        EXPECT_EQ(items().size(), count) << items().join(u'|').toStdString();
    }
}

// A row without currency counts in the header's; the rate to the
// declaration's currency is asked of no one. A missing rate warns and counts as 1.
TEST_F(SpecificationGoods, RowCurrenciesAndMissingRates)
{
    edit(module.ODoc, {{u"KodVal"_s, u"978"_s}});
    line(1, "8471300000", "", 1, 1, 1, "80", {{u"KodVal"_s, QString()}});
    line(2, "8501000000", "", 1, 1, 1, "10", {{u"KodVal"_s, u"643"_s}});
    QStringList texts = write({});
    EXPECT_TRUE(texts.filter(u"Валюта расчета не совпадает"_s).isEmpty()) << texts.join(u'|').toStdString();
    EXPECT_EQ(items(), (QStringList{u"8471300000/ 1 1 1 100"_s, u"8501000000/ 1 1 1 0.13"_s}));

    ref.rates.remove(u"EUR"_s);
    texts = write({}, true);
    EXPECT_EQ(texts.filter(u"Пересчет выполнен по курсу 1"_s).size(), 1) << texts.join(u'|').toStdString();
    EXPECT_EQ(items(), (QStringList{u"8471300000/ 1 1 1 80"_s, u"8501000000/ 1 1 1 0.13"_s}));
}

// Regression: partial sums were rounded at every row, so three rows of 0.4
// at whole numbers gave 0; and a precision of 0 blanked box 42.
TEST_F(SpecificationGoods, AmountsAddUnroundedAndAreRoundedOnce)
{
    setSetting("ТочностьОкругления42", "0");
    for (int g32 = 1; g32 <= 3; ++g32)
        line(g32, "8471300000", "CN", 1, 1, 1, "0.4", {{u"G45"_s, 0.4}});
    write({idYes});
    EXPECT_EQ(items(), QStringList{u"8471300000/ 3 3 3 1"_s});
    module.Doblist->First();
    EXPECT_EQ(itemText("G45"), u"96"_s) << "the rows' customs values in roubles, 32 each";
}

// Under a customs value declaration the invoice value of a goods item with
// a sheet goes to the sheet in the sheet's currency (the earlier amount
// added), one without a sheet gets box 42, and box 45 is never written.
TEST_F(SpecificationGoods, AnItemsSheetTakesTheInvoiceValue)
{
    goods({{u"ND"_s, s_odNd}, {u"G32"_s, 1}, {u"G33"_s, u"8471300000"_s}, {u"G42"_s, 5.0}});
    append(module.dts, {{u"ND"_s, s_odNd}, {u"Form"_s, 1}});
    append(module.dts_dob, {{u"ND"_s, s_odNd}, {u"D32"_s, 1}, {u"D111"_s, 80.0}, {u"D113KV"_s, u"978"_s}});
    line(1, "8471300000", "", 1, 1, 1, "100", {{u"G45"_s, 9.0}});
    line(2, "8501000000", "", 1, 1, 1, "40", {{u"G45"_s, 9.0}});
    const QStringList texts = write({idYes});
    EXPECT_TRUE(texts.filter(u"пока не входит в программу"_s).isEmpty()) << texts.join(u'|').toStdString();
    ASSERT_TRUE(module.dts_dob->Locate(u"ND;D32"_s, QVariantList{s_odNd, 1}));
    EXPECT_TRUE(RefSameCurrency(module.dts_dob->FieldByName(u"D113KV"_s)->AsString(), u"978"_s))
        << module.dts_dob->FieldByName(u"D113KV"_s)->AsString().toStdString();
    EXPECT_DOUBLE_EQ(module.dts_dob->FieldByName(u"D111"_s)->AsFloat(), 160.0)
        << "80 EUR are 100 USD, and 100 USD more are 160 EUR";
    EXPECT_FALSE(module.dts_dob->Locate(u"ND;D32"_s, QVariantList{s_odNd, 2}));
    ASSERT_TRUE(module.Doblist->Locate(u"G32"_s, 2));
    EXPECT_EQ(itemText("G42"), u"40"_s);
    EXPECT_TRUE(module.Doblist->FieldByName(u"G45"_s)->IsNull()) << "box 45 is the sheets' to fill";
}

// No to the first question changes nothing; an empty goods schedule after
// both deletion questions leaves no goods item and still says it is done.
TEST_F(SpecificationGoods, TheQuestionsDecide)
{
    goods({{u"ND"_s, s_odNd}, {u"G32"_s, 1}, {u"G33"_s, u"8471300000"_s}, {u"G42"_s, 5.0}});
    {
        TDialogAnswers answers;
        answers.answer(idNo);
        EXPECT_FALSE(UnloadODocToDeclaration(odwSpecification));
        EXPECT_EQ(answers.texts().size(), 1);
    }
    EXPECT_EQ(items(), QStringList{u"8471300000/    5"_s});
    const QStringList texts = write({}, true);
    EXPECT_EQ(module.Doblist->RecordCount(), 0);
    EXPECT_TRUE(texts.last().startsWith(u"Записано, ОК\r\n"_s)) << texts.join(u'|').toStdString();
}

TEST(LinkedDocumentFigures, LeadingNumbersAndRounding)
{
    EXPECT_EQ(ODocLeadingNumber(u"12 мест"_s), 12);
    EXPECT_EQ(ODocLeadingNumber(u" 2,5"_s), 2.5);
    EXPECT_EQ(ODocLeadingNumber(u"мест 12"_s), 0);
    EXPECT_EQ(ODocRound(10.12345, -1), 10.123);
    EXPECT_EQ(ODocRound(0.0001234567, -1), 0.000123);
    EXPECT_EQ(ODocRound(2.345, 2), 2.35);
}

} // namespace
