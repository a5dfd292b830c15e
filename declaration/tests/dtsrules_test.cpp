// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/doccreation.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtssheethelpers.h"
#include "declaration/tests/modelfixture.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

namespace {

// The DTS, graph and information rows are tied to the declaration by this number.
const QString s_nd = QStringLiteral("10702020/100125/0000001");

class DtsRules : public TDeclModelTest
{
protected:
    // The declaration with one goods item, and its DTS of the form when given.
    void declaration(int form)
    {
        // Form 0 makes a declaration without a DTS. The lock comes off before the goods item is
        // added, and First() makes that item current, as type() edits whatever row the table
        // stands on.
        module.PushChangeLock(true); // the rows as they were stored
        declare(1);
        if (form > 0)
            append(module.dts, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("Form"), form}});
        module.PopChangeLock();
        goods({});
        module.Doblist->First();
    }
    // Edits the current row as a user would: the model's rules run on the change and may replace
    // the value, unless the caller holds the change lock.
    void type(TDataSet *t, const char *field, const QVariant &value)
    {
        t->Edit();
        t->FieldByName(QLatin1String(field))->SetAsVariant(value);
        t->Post();
    }
    QString text(TDataSet *t, const char *field) { return t->FieldByName(QLatin1String(field))->AsString(); }
    // A new row of an information table, numbered by its rules.
    int appendInfo(TDataSet *t, int g32, const QString &npoz)
    {
        // NUMREC is not set here; the table's rules give it, working from the goods item and
        // position filled in before Post.
        t->Append();
        t->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
        t->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        t->FieldByName(QStringLiteral("NPOZ"))->SetAsString(npoz);
        t->Post();
        return t->FieldByName(QStringLiteral("NUMREC"))->AsInteger();
    }

    TDialogAnswers answers;
};

// Method n maps to bit 2^(n-1), so "3" gives 4 and "6" gives 32. A leading asterisk gives 64 with
// or without a digit after it. Other texts give 0, and blanks are not trimmed, so " 1" gives 0
// too.
TEST(DtsValuationMethod, TheBitOfTheMethodText)
{
    const struct
    {
        const char *text;
        int bit;
    } cases[] = {{"1", 1}, {"3", 4}, {"6", 32}, {"*5", 64}, {"*", 64}, {"7", 0}, {"", 0}, {" 1", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ValuationMethodBit(QLatin1String(c.text)), c.bit) << '"' << c.text << '"';
}

TEST(DtsGraphLists, KindsOfTheFormsAndTheirBoxes)
{
    EXPECT_EQ(DtsFormGraphKinds(1), QList<int>{0});
    EXPECT_EQ(DtsFormGraphKinds(2), (QList<int>{1, 2, 3, 5}));
    EXPECT_EQ(DtsFormGraphKinds(3), (QList<int>{6, 7}));
    EXPECT_EQ(DtsFormGraphKinds(4), (QList<int>{8, 9, 10, 11}));
    EXPECT_TRUE(DtsFormGraphKinds(5).isEmpty());
    // form 2 method 6 has no boxes, as form 4 method 6 (it raised, so its sheet could not open)
    EXPECT_EQ(TDTSGraphList(4).Count(), 0);
    const TDTSGraphList list(0);
    // With an empty list, the index Count() would be 0 and say nothing about the upper limit.
    // Valid indexes run from 0 to Count() - 1.
    ASSERT_GT(list.Count(), 0);
    EXPECT_THROW_TEXT(list.GetGraph(list.Count()), EZRNError, QStringLiteral("Некорректный индекс графы"));
    EXPECT_THROW_TEXT(list.GetGraph(-1), EZRNError, QStringLiteral("Некорректный индекс графы"));
    QStringList names;
    list.CollectFieldNames(names);
    EXPECT_FALSE(names.isEmpty());
    // removeDuplicates() works on a copy, so the two lists are equal only if no name came twice.
    QStringList once = names;
    once.removeDuplicates();
    EXPECT_EQ(once, names) << "each name once";
}

TEST_F(DtsRules, TheBaseMethodIsCheckedOnlyWithADts)
{
    declaration(0);
    type(module.Doblist, "G452", QStringLiteral("9"));
    EXPECT_EQ(text(module.Doblist, "G452"), QStringLiteral("9")) << "no DTS: kept as typed";
    EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(DtsRules, TheBaseMethodOfTheFormsIsResetWithAWarning)
{
    declaration(1);
    // Form 1 does not allow "3", so the value becomes "2" and one warning is shown.
    type(module.Doblist, "G452", QStringLiteral("3"));
    EXPECT_EQ(text(module.Doblist, "G452"), QStringLiteral("2"));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Внимание! Неправильное значение для поля \"Базовый метод\"")});
    // The form is switched under the lock, so the rules do not react to the switch itself. The
    // text count then stays at 1, which shows that "3" passed without a second warning.
    module.PushChangeLock(true);
    type(module.dts, "Form", 2);
    module.PopChangeLock();
    type(module.Doblist, "G452", QStringLiteral("3"));
    EXPECT_EQ(text(module.Doblist, "G452"), QStringLiteral("3")) << "allowed under form 2";
    EXPECT_EQ(answers.texts().size(), 1);
}

TEST_F(DtsRules, TheInformationRowsAreNumberedPerGoodsItem)
{
    declaration(1);
    EXPECT_EQ(appendInfo(module.DtsGInfo, 1, QString()), 1);
    EXPECT_EQ(appendInfo(module.DtsGInfo, 1, QString()), 2);
    append(module.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 2}});
    // Makes goods item 2 current before its information row is added, so its numbering starts at 1
    // again.
    module.Doblist->Last();
    EXPECT_EQ(appendInfo(module.DtsGInfo, 2, QString()), 1) << "the second goods item starts again";
    // These rows carry goods item 0 and are counted within their position: two rows at position
    // "4" get 1 and 2.
    EXPECT_EQ(appendInfo(module.DtsDInfo, 0, QStringLiteral("4")), 1);
    EXPECT_EQ(appendInfo(module.DtsDInfo, 0, QStringLiteral("4")), 2) << "the position of the current row";
}

TEST_F(DtsRules, TheCostRowsOfAGoodsItemGoWithItsGraphs)
{
    declaration(5);
    for (int g32 : {1, 2}) {
        append(module.DTS_GG, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}});
        append(module.DTSGDets, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}});
    }
    // Form 5 has no graph kinds, so the rows of both goods items stay. Under form 1 the same call
    // removes the rows of item 1 and leaves those of item 2.
    ClearDtsGoodsData(s_nd, 1);
    EXPECT_EQ(module.DTS_GG->RecordCount(), 2) << "form 5 clears nothing";
    module.PushChangeLock(true);
    type(module.dts, "Form", 1);
    module.PopChangeLock();
    ClearDtsGoodsData(s_nd, 1);
    EXPECT_EQ(module.DTS_GG->RecordCount(), 1);
    EXPECT_EQ(module.DTSGDets->RecordCount(), 1);
    module.DTS_GG->First();
    EXPECT_EQ(module.DTS_GG->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    // Goods number 0 stands for the whole declaration, so the remaining rows of item 2 go as well.
    ClearDtsGoodsData(s_nd, 0);
    EXPECT_EQ(module.DTS_GG->RecordCount(), 0) << "every goods item";
    EXPECT_EQ(module.DTSGDets->RecordCount(), 0);
}

} // namespace
