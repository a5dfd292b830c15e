// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/tests/calctestsupport.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"

namespace {

// Three items, 1 to 3, the base's item step for each.
class TThreeItemCalc : public TPyCalcObj
{
public:
    using TPyCalcObj::TPyCalcObj;
    // Passes on false at the first item whose CalcItem answers false, so the items after it are
    // never started.
    bool CalcAllItems() override
    {
        for (int item = 1; item <= 3; ++item)
            if (!CalcItem(item))
                return false;
        return true;
    }
    // Only notes the number and leaves the script's result unread; the list then shows which items
    // got as far as storing.
    bool StoreItemResult(int item, const TPyObject &) override
    {
        stored.append(item);
        return true;
    }
    // Item numbers in the order they were stored. A refused item is missing: with item 2 refused
    // the list is [1], not [1, 2].
    QList<int> stored;
};

// Runs a whole calculation against a script module that records its calls. A test changes the
// module or the busy bracket first, then compares the recorded calls, the captured protocol and
// the bracket's depth.
class PyCalcObj : public TCalcScriptTest
{
protected:
    void SetUp() override
    {
        TCalcScriptTest::SetUp();
        // Installed anew before each test, because tests patch the module's classes and its refuse
        // set, and the next test must start from the plain recording script.
        installCalcModule(QString::fromUtf8(s_recordingCalc));
    }
    static QString calls()
    {
        // For a dotted name __import__ returns the top package gtd, hence the extra .calc. Taking
        // repr of the whole list lets one comparison check the order of calls, their arguments and
        // their Python types.
        return EvalScriptTextOrThrow(QStringLiteral("repr(__import__('gtd.calc').calc.calls)")).toString();
    }

    TCalcLogCapture log;
};

TEST_F(PyCalcObj, RunsEveryItemInOrderAndShowsTheProtocol)
{
    // The 1, the 'ND1' and the last 0 come back as the arguments of get_calc_object in the
    // recorded calls. The fourth argument asks for the protocol; with false the run ends in a
    // message.
    EXPECT_TRUE(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0));
    // The script object is made once, pre_calc comes before the first item and post_calc after the
    // last.
    EXPECT_EQ(calls(),
              QStringLiteral("[('get_calc_object', 1, 'ND1', 0), ('pre_calc', True), ('calc_g32', 1), "
                             "('calc_g32', 2), ('calc_g32', 3), ('post_calc',)]"));
    EXPECT_EQ(log.caption, QStringLiteral("Протокол расчетов - ND1"));
    EXPECT_EQ(log.sections, (QStringList{QStringLiteral("Товар 1"), QStringLiteral("Итого")}));
    EXPECT_EQ(log.memo, QStringLiteral("пошлина 10.00\nНДС 22.00"));
    // One bracket covers the whole run; a bracket per item would count 3 here.
    EXPECT_EQ(updatable->begun, 1);
    EXPECT_EQ(updatable->depth, 0); // the bracket is closed with the object
}

TEST_F(PyCalcObj, AFalseResultStopsAtThatItemWithoutPostCalc)
{
    // The module's refuse set holds the item numbers for which calc_g32 gives a false result.
    RunScriptTextOrThrow(QStringLiteral("__import__('gtd.calc').calc.refuse.add(2)"));
    // Built directly instead of through RunPyCalc, so that stored can still be read afterwards.
    // StartCalc has to succeed before any item is calculated, hence the ASSERT.
    TThreeItemCalc calc(1, QStringLiteral("ND1"), QDateTime(), true, true, 0);
    ASSERT_TRUE(calc.StartCalc());
    EXPECT_FALSE(calc.CalcAllItems());
    // Item 1 is calculated and stored. Item 2 is calculated but refused before StoreItemResult,
    // and the loop returns before item 3.
    EXPECT_EQ(calc.stored, QList<int>{1});
    // Item 2 is listed because the script was asked about it; item 3 and post_calc are absent.
    EXPECT_EQ(calls(),
              QStringLiteral("[('get_calc_object', 1, 'ND1', 0), ('pre_calc', True), ('calc_g32', 1), "
                             "('calc_g32', 2)]"));
    // the protocol tells why
    EXPECT_EQ(log.sections.size(), 2);
}

// Regression: a false result without a protocol ended as if nothing had happened.
TEST_F(PyCalcObj, AFalseResultWithoutAProtocolSaysWhereItStopped)
{
    // The method is replaced on the class, so the object created later by the run gets it too.
    // With an empty log there is no protocol to explain the stop, and a message has to do it.
    RunScriptTextOrThrow(QStringLiteral("import gtd.calc as c\nc.refuse.add(3)\n"
                                        "c.Calc.get_log_object = lambda self: c.Log([], '')\n"));
    TDialogAnswers answers;
    EXPECT_FALSE(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0));
    // Comparing the whole list also proves that this is the only message; its number is that of
    // the refused item.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Расчет прерван на товаре №3")});
}

TEST_F(PyCalcObj, DoesNothingInsideAnOpenBusyBracket)
{
    // The test holds the bracket itself, as an outer operation in progress would.
    updatable->BeginUpdate();
    EXPECT_FALSE(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0));
    // Not even get_calc_object is recorded, so the run gives up before it reaches the script.
    EXPECT_EQ(calls(), QStringLiteral("[]"));
    // The refused run must leave the bracket it did not open; a depth of 0 here would end the
    // outer operation early.
    EXPECT_EQ(updatable->depth, 1);
    updatable->EndUpdate();
}

TEST_F(PyCalcObj, WithoutTheProtocolTheEndIsAMessage)
{
    TDialogAnswers answers;
    EXPECT_TRUE(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), false, true, 0));
    // This message takes the place of the protocol window, whose caption therefore stays empty.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Расчет окончен")});
    EXPECT_TRUE(log.caption.isEmpty());
}

// A script error reaches the caller with Python's text, and the bracket is closed all the same.
TEST_F(PyCalcObj, AScriptErrorReachesTheCallerWithTheBracketClosed)
{
    // The error text is built from the item number, so "товара 1" below proves that the very first
    // item raised it.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.calc as c\n"
                       "def bad(self, g32):\n    raise ValueError('нет ставки для товара %d' % g32)\n"
                       "c.Calc.calc_g32 = bad\n"));
    try {
        RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0);
        // Without this line a run that throws nothing would pass the test.
        FAIL() << "no error";
    } catch (const EPythonError &e) {
        // The class name and the message are kept apart: the text carries no "ValueError: "
        // prefix.
        EXPECT_EQ(e.type(), QStringLiteral("ValueError"));
        EXPECT_EQ(e.text(), QStringLiteral("нет ставки для товара 1"));
    }
    EXPECT_EQ(updatable->depth, 0);
}

TEST_F(PyCalcObj, APackageWithoutGetCalcObjectIsAnError)
{
    // Replaces the recording script with a module that can be imported but has no get_calc_object.
    installCalcModule(QStringLiteral("x = 1\n"));
    EXPECT_THROW(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0),
                 EPythonError);
    EXPECT_EQ(updatable->depth, 0);
}

// calc_g32 answering None has no `result`: an error, not a silent success.
TEST_F(PyCalcObj, AnAnswerWithoutResultIsAnError)
{
    RunScriptTextOrThrow(QStringLiteral("import gtd.calc as c\nc.Calc.calc_g32 = lambda self, g32: None\n"));
    EXPECT_THROW(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0),
                 EPythonError);
}

TEST_F(PyCalcObj, AnEmptyLogLeavesThePlainCaptionAndEmptyPanes)
{
    // The same empty log as in the refused run, but here every item succeeds: the result is true
    // and the window is still shown, its caption without the " - ND1" part.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.calc as c\nc.Calc.get_log_object = lambda self: c.Log([], '')\n"));
    EXPECT_TRUE(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0));
    EXPECT_EQ(log.caption, QStringLiteral("Протокол расчетов"));
    EXPECT_TRUE(log.sections.isEmpty());
    EXPECT_TRUE(log.memo.isEmpty());
}

TEST_F(PyCalcObj, ALogWithoutItsMethodsIsAnError)
{
    // A bare object() has none of the log's methods, and that must surface as an error instead of
    // an empty protocol.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.calc as c\nc.Calc.get_log_object = lambda self: object()\n"));
    EXPECT_THROW(RunPyCalc<TThreeItemCalc>(1, QStringLiteral("ND1"), QDateTime(), true, true, 0),
                 EPythonError);
    EXPECT_EQ(updatable->depth, 0);
}

// Two small data sets that share the fields Nd and G32, so that merging records can be checked as
// well as converting them.
class PyCalcRecords : public TCalcScriptTest
{
protected:
    void SetUp() override
    {
        TCalcScriptTest::SetUp();
        // The shared fields come first in both sets; add() fills by position and relies on this
        // order.
        for (TDataSet *t : {&first, &second}) {
            t->FieldDefs().Add(QStringLiteral("Nd"), ftString, 20);
            t->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
        }
        first.FieldDefs().Add(QStringLiteral("G542"), ftDate);
        first.FieldDefs().Add(QStringLiteral("G45"), ftFloat);
        second.FieldDefs().Add(QStringLiteral("Mark"), ftBoolean);
        first.CreateDataSet();
        second.CreateDataSet();
        add(first, {QStringLiteral("A"), 1, QDate(2026, 1, 5), 12.5});
        add(first, {QStringLiteral("A"), 2, QVariant(), QVariant()});
        add(second, {QStringLiteral("B"), 7, true});
    }
    // Values go in by field position. An invalid QVariant is skipped, which leaves that field
    // null.
    static void add(TDataSet &t, const QVariantList &values)
    {
        t.Append();
        for (int i = 0; i < values.size(); ++i)
            if (values.at(i).isValid())
                t.Fields(i)->SetAsVariant(values.at(i));
        t.Post();
    }
    // Python's own repr shows type and value together, so 1 differs from 1.0 and None from an
    // empty text.
    static QString repr(const TPyObject &o) { return o.callMethod(QStringLiteral("__repr__")).str(); }

    TDataSet first;
    TDataSet second;
};

TEST_F(PyCalcRecords, RecordsAreTypedValuesInFieldOrder)
{
    // RecordToDict reads the current record, so the cursor is placed before each call.
    first.First();
    EXPECT_EQ(repr(TPyCalcObj::RecordToDict(&first)),
              QStringLiteral("{'ND': 'A', 'G32': 1, 'G542': datetime.date(2026, 1, 5), 'G45': 12.5}"));
    first.Next();
    // a null date is None, not a date
    EXPECT_EQ(repr(TPyCalcObj::RecordToDict(&first)),
              QStringLiteral("{'ND': 'A', 'G32': 2, 'G542': None, 'G45': None}"));
    // a field of the second set replaces the first's of the same name
    second.First();
    // The first set still stands on its second record. ND and G32 keep their places but take 'B'
    // and 7, the nulls stay None, and MARK is added at the end. Keys are upper case although the
    // fields are named Nd and Mark.
    EXPECT_EQ(repr(TPyCalcObj::RecordToDict(&first, &second)),
              QStringLiteral("{'ND': 'B', 'G32': 7, 'G542': None, 'G45': None, 'MARK': True}"));
}

TEST_F(PyCalcRecords, AnEmptyListIsAListAnEmptyQueryIsNone)
{
    TDataSet empty;
    empty.FieldDefs().Add(QStringLiteral("ND"), ftString, 20);
    empty.CreateDataSet();
    EXPECT_EQ(repr(TPyCalcObj::DataSetToList(&empty)), QStringLiteral("[]"));
    EXPECT_EQ(repr(TPyCalcObj::DataSetToList(&first)).count(QStringLiteral("'ND'")), 2);

    // An instance of a throwaway class, since a plain object() accepts no new attributes.
    const TPyObject target = EvalScriptObjectOrThrow(QStringLiteral("type('T', (), {})()"));
    first.First();
    // Stands on the record with G32 = 2, so a query that left the cursor on the other record would
    // show in the last check.
    first.Next();
    // No record has G32 = 9, so the attribute becomes None and not an empty list. The key values
    // follow the order of the names in "ND;G32".
    TPyCalcObj::PassQueryRecords(target, QStringLiteral("none"), &first, QStringLiteral("ND;G32"),
                                 QVariantList{QStringLiteral("A"), 9}, false);
    // The final true asks for a single record, passed as a dictionary; with false the matches come
    // as a list.
    TPyCalcObj::PassQueryRecords(target, QStringLiteral("one"), &first, QStringLiteral("ND;G32"),
                                 QVariantList{QStringLiteral("A"), 1}, true);
    TPyCalcObj::PassQueryRecords(target, QStringLiteral("all"), &first, QStringLiteral("ND"),
                                 QStringLiteral("A"), false);
    EXPECT_TRUE(target.attr(QStringLiteral("none")).isNone());
    EXPECT_EQ(target.attr(QStringLiteral("one"))
                  .attr(QStringLiteral("get"))
                  .call({QStringLiteral("G32")})
                  .toVariant(),
              1);
    EXPECT_EQ(target.attr(QStringLiteral("all")).size(), 2);
    EXPECT_EQ(first.FieldByName(QStringLiteral("G32"))->AsInteger(), 2); // the position is kept
}

} // namespace

namespace {

// Esc closes the protocol with OK (the answer of ShowCalcLogWindow); the chosen section's lines follow the
// list.
TEST_F(PyCalcObj, EscClosesTheProtocolWithOkAndTheMemoFollowsTheList)
{
    // This local log hides the fixture's capture of the same name. Looking in sys.modules works
    // because SetUp has already loaded the module.
    const TPyObject log = EvalScriptObjectOrThrow(
        QStringLiteral("__import__('sys').modules['gtd.calc'].Log([('a', ['1']), ('b', "
                       "['2', '3'])], '')"));
    TfmLog window(log);
    window.Fill();
    // Row 1 is the second section, 'b', and its lines '2' and '3' are joined by a line break. The
    // rows exist only after Fill.
    window.List->setCurrentRow(1);
    EXPECT_EQ(window.Memo->toPlainText(), QStringLiteral("2\n3"));
    int key = Qt::Key_Escape;
    window.FormKeyDown(key, Qt::NoModifier);
    // The window is never executed; the key handler alone sets the result that is read here.
    EXPECT_EQ(window.result(), int(QDialog::Accepted));
}

} // namespace
