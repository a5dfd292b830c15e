// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/declsearch.h"
#include "declaration/tests/goodsadd_fixture.h"

#include "reference/classifiers/classform.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "tests/support/dialoganswers.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <functional>
#include <ostream>

void PrintTo(const TDeclSearchHit &hit, std::ostream *out)
{
    *out << hit.nd.toStdString() << '/' << hit.g32;
}

namespace {

// Declarations A (consignor "ООО Ромашка", goods 1 "Кабель медный", 2
// "Провод 50%"), B (goods 1 "кабель" in small letters, its quote in the
// number) and C with nothing to find. Each run of the window hands it to
// `step`, which answers the modal result.
class TDeclSearch : public TGoodsDbTest
{
protected:
    using TGoodsDbTest::TGoodsDbTest;
    void SetUp() override
    {
        TGoodsDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        insert(m->Decl, {{"ND", "A"}, {"G022", "ООО Ромашка"}});
        insert(m->Decl, {{"ND", "B'"}, {"G022", "Иванов"}});
        insert(m->Decl, {{"ND", "C"}, {"G022", "Петров"}});
        insert(m->Doblist, {{"ND", "A"}, {"G32", 2}, {"G312C", "Провод 50%"}});
        insert(m->Doblist, {{"ND", "A"}, {"G32", 1}, {"G312C", "Кабель медный"}, {"G33", "8544421000"}});
        insert(m->Doblist, {{"ND", "B'"}, {"G32", 1}, {"G312C", "кабель"}});
        insert(m->Doblist, {{"ND", "C"}, {"G32", 1}, {"G312C", "Ноутбук"}});
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            auto *form = qobject_cast<TfmDeclSearch *>(dialog);
            EXPECT_TRUE(form);
            return form && step ? step(*form) : int(QDialog::Rejected);
        };
    }
    void TearDown() override
    {
        ReferenceDialogRunner() = nullptr;
        TGoodsDbTest::TearDown();
    }
    std::function<int(TfmDeclSearch &)> step;
    TDialogAnswers answers;
};

class TDeclSearchPg : public TDeclSearch
{
protected:
    TDeclSearchPg() : TDeclSearch(true) {}
};

void searchCases()
{
    struct Case
    {
        TDeclSearchQuery query;
        QList<TDeclSearchHit> hits;
    };
    const Case cases[] = {
        // a goods description in any letter case, each item once
        {{QStringLiteral("КАБЕЛЬ")}, {{"A", 1}, {"B'", 1}}},
        {{QStringLiteral("кабель")}, {{"A", 1}, {"B'", 1}}},
        // the declaration's own boxes answer goods item 0
        {{QStringLiteral("ромашка")}, {{"A", 0}}},
        {{QStringLiteral("кабель МЕДНЫЙ")}, {{"A", 1}}},
        {{QStringLiteral("ромашка"), false, true}, {}},
        {{QStringLiteral("кабель"), true, false}, {}},
        // a code box is text as well
        {{QStringLiteral("854442")}, {{"A", 1}}},
        // "%" and "_" are what they are, a quote is only a quote
        {{QStringLiteral("50%")}, {{"A", 2}}},
        {{QStringLiteral("5_%")}, {}},
        {{QStringLiteral("'")}, {}},
        {{QStringLiteral("нет такого")}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindDeclSearchHits(c.query), c.hits) << c.query.text.toStdString();
}

TEST_F(TDeclSearch, FindsTheTextInTheDeclarationsAndTheirGoodsItems)
{
    searchCases();
}

TEST_F(TDeclSearchPg, FindsTheTextInTheDeclarationsAndTheirGoodsItems)
{
    searchCases();
}

TEST_F(TDeclSearch, FindSearchesAndCancelAnswersNothing)
{
    step = [](TfmDeclSearch &form) {
        form.TextEdit()->setText(QStringLiteral("кабель"));
        form.FindButton()->click();
        return form.result();
    };
    EXPECT_EQ(SearchDeclarationsDialog(QStringLiteral("Поиск информации")),
              (QList<TDeclSearchHit>{{"A", 1}, {"B'", 1}}));

    // without a text the window says so and stays
    step = [this](TfmDeclSearch &form) {
        form.FindButton()->click();
        EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Введите текст, который нужно найти.")});
        form.DeclarationsBox()->setChecked(false);
        form.GoodsBox()->setChecked(false);
        EXPECT_FALSE(form.FindButton()->isEnabled()) << "nowhere to look";
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(SearchDeclarationsDialog(QStringLiteral("Фильтр")), std::nullopt);
}

// The lists' search and filter go through the shipped gtd.dialogs.search,
// which said it was not built and answered as cancelled.
TEST_F(TDeclSearch, TheShippedScriptSearchesThroughTheWindow)
{
    const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
    RegisterStartupHostFunctions();
    RegisterDeclSearchFunctions();
    RunScriptTextOrThrow(QStringLiteral("import sys\nif '%1' not in sys.path: sys.path.insert(0, '%1')\n"
                                        "for k in [k for k in sys.modules if k.split('.')[0] == 'gtd']:\n"
                                        "    del sys.modules[k]\n")
                             .arg(bin + QStringLiteral("/plib")));
    QString title;
    QString text = QStringLiteral("Ромашка");
    step = [&](TfmDeclSearch &form) {
        title = form.windowTitle();
        form.TextEdit()->setText(text);
        form.FindButton()->click();
        return form.result();
    };
    TSelectionList found;
    EXPECT_EQ(RunSearchDialog(QStringLiteral("Поиск информации"), &found, true), 1);
    EXPECT_EQ(title, QStringLiteral("Поиск информации"));
    EXPECT_EQ(found, (TSelectionList{{QStringLiteral("A"), 0}}));

    text = QStringLiteral("нет такого");
    found.clear();
    EXPECT_EQ(RunSearchDialog(QStringLiteral("Фильтр"), &found, false), 7);
    EXPECT_TRUE(found.isEmpty());

    step = [](TfmDeclSearch &) { return int(QDialog::Rejected); };
    EXPECT_EQ(RunSearchDialog(QStringLiteral("Фильтр"), &found, false), 2);
    EXPECT_TRUE(answers.texts().isEmpty()) << "no word of a dialog that is not built";
}

} // namespace
