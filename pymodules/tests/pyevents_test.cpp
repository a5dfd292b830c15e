// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/common/pyevents.h"

#include "pymodules/common/pywrap.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDate>

#include <gtest/gtest.h>

namespace {

// The helpers on an interpreter of their own, with a module wrapper as at an import.
class PyValueHelpers : public ::testing::Test
{
protected:
    // The interpreter has to run before the wrapper's module object can be evaluated. A failed
    // assertion here makes gtest skip the test body, so no test works without an engine. The
    // wrapper is made only if none exists yet, as an earlier test in the process may have left
    // one.
    void SetUp() override
    {
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        if (!HasModuleWrapper())
            CreateModuleWrapper(
                EvalScriptObjectOrThrow(QStringLiteral("__import__('types').ModuleType('m')")));
    }

    TTestWorkplace m_wp;
    // Collects the messages the helpers show, so a test can check both what was said and that
    // nothing was.
    TDialogAnswers m_dialogs;
};

TEST_F(PyValueHelpers, TextToYesNoComparesExactly)
{
    // The empty answer is a third outcome beside yes and no: neither letter case nor surrounding
    // space is forgiven, so "True" and " 1" get it too.
    const QList<QPair<QString, QString>> cases = {{"true", "Да"}, {"1", "Да"}, {"false", "Нет"}, {"0", "Нет"},
                                                  {"True", ""},   {"", ""},    {" 1", ""}};
    for (const auto &[text, answer] : cases)
        EXPECT_EQ(TextToYesNo(text), answer) << text.toStdString();
    EXPECT_EQ(BoolToText(true), QStringLiteral("true"));
    EXPECT_EQ(BoolToText(false), QStringLiteral("false"));
}

TEST_F(PyValueHelpers, DisplayNamesComeFromTheSchemaFacts)
{
    EXPECT_EQ(DisplayNameOf(QStringLiteral("MAXLENGTH")), QStringLiteral("Максимальная длина"));
    // A name without a display text of its own is capitalized here, with the rest lowered, whereas
    // WideDisplayNameOf below returns it untouched.
    EXPECT_EQ(DisplayNameOf(QStringLiteral("someFACT")), QStringLiteral("Somefact"));
    EXPECT_EQ(WideDisplayNameOf(QStringLiteral("Unbounded")), QStringLiteral("∞"));
    EXPECT_EQ(WideDisplayNameOf(QStringLiteral("someFACT")), QStringLiteral("someFACT"));
    EXPECT_EQ(CapitalizeText(QString()), QString());
}

TEST_F(PyValueHelpers, DatesAndTimesOfTheScripts)
{
    const auto eval = [](const char *text) { return EvalScriptTextOrThrow(QString::fromLatin1(text)); };
    // The import stays in the interpreter's globals, where the expressions below find datetime.
    RunScriptTextOrThrow(QStringLiteral("import datetime"));
    EXPECT_EQ(PyVarToDate(eval("datetime.date(2024, 3, 5)")), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(PyVarToDate(eval("datetime.datetime(2024, 3, 5, 7, 8, 9)")),
              QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    EXPECT_TRUE(PyVarToDate(eval("None")).isNull());
    EXPECT_TRUE(PyVarToDate(eval("''")).isNull());
    // None and the empty text are silent. Checking that here ties the single message counted below
    // to the unreadable text alone.
    EXPECT_TRUE(m_dialogs.texts().isEmpty());
    // a text that is no date: said once, and no date
    EXPECT_TRUE(PyVarToDate(eval("'завтра'")).isNull());
    ASSERT_EQ(m_dialogs.texts().size(), 1);
    EXPECT_TRUE(m_dialogs.texts().first().startsWith(QStringLiteral("PyVarToDate ")));

    // A time carries no day, so the result is set on the fixed date 1 January 2008; only its time
    // part comes from the script.
    EXPECT_EQ(PyTimeToDateTime(EvalScriptObjectOrThrow(QStringLiteral("datetime.time(13, 5, 9)"))),
              QDateTime(QDate(2008, 1, 1), QTime(13, 5, 9)));
    EXPECT_TRUE(PyTimeToDateTime(TPyObject::none()).isNull());
}

TEST_F(PyValueHelpers, DictToStringsKeepsOrderAndDropsEmptyValues)
{
    // The keys are deliberately out of alphabetical order: b must still come first. The number 2
    // turns into text, while the empty string and None leave no line at all.
    const TPyObject dict = EvalScriptObjectOrThrow(QStringLiteral("{'b': 2, 'a': 'x', 'c': '', 'd': None}"));
    const QStringList lines = PyDictToStrings(dict);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("b=2"), QStringLiteral("a=x")}));
    EXPECT_EQ(ValueByName(lines, QStringLiteral("a")), QStringLiteral("x"));
    EXPECT_EQ(ValueByName(lines, QStringLiteral("z"), QStringLiteral("-")), QStringLiteral("-"));
}

TEST_F(PyValueHelpers, TheEventObjectCallsItsHandler)
{
    // The handler captures this list by reference, so it is declared before the event and outlives
    // it.
    QStringList calls;
    const QVariant event = CreatePyEventVariant([&calls](const QString &name, const QVariant &data) {
        calls.append(name + u':' + data.toString());
        // The handler's result becomes the result of run in the script, so only the name "no" is
        // refused.
        return name != QLatin1String("no");
    });
    const TPyObject object = event.value<TPyObject>();
    ASSERT_FALSE(object.isNone());
    // The null name reaches the handler as an empty text, which is why the first recorded call
    // reads ":5".
    EXPECT_TRUE(object.callMethod(QStringLiteral("run"), {QString(), 5}).isTrue());
    EXPECT_FALSE(
        object.callMethod(QStringLiteral("run"), {QStringLiteral("no"), QStringLiteral("д")}).isTrue());
    EXPECT_EQ(calls, (QStringList{QStringLiteral(":5"), QStringLiteral("no:д")}));
    // an event object without a handler accepts
    EXPECT_TRUE(CreatePyEventVariant({})
                    .value<TPyObject>()
                    .callMethod(QStringLiteral("run"), {QString(), {}})
                    .isTrue());
}

TEST_F(PyValueHelpers, WrappedObjectsCheckTheirCalls)
{
    const TPyObject object = CreatePyEventVariant({}).value<TPyObject>();
    // a name the object has no method of, and a wrong number of arguments
    for (const char *text : {"o.missing", "o.run(1)"}) {
        RunScriptTextOrThrow(QStringLiteral("o = None"));
        // Script text cannot spell a C++ object, so it is stored under the name o through the
        // globals dictionary.
        EvalScriptObjectOrThrow(QStringLiteral("globals()"))
            .callMethod(QStringLiteral("__setitem__"), {QStringLiteral("o"), QVariant::fromValue(object)});
        // run takes a name and a value, as the calls in the previous test show, so a single
        // argument must raise a Python error just as the missing method does.
        EXPECT_THROW(RunScriptTextOrThrow(QString::fromLatin1(text)), EPythonError) << text;
    }
    // a borrowed object that went away
    auto *event = new TPyEvent;
    // Borrowed leaves ownership with the test, which therefore deletes the event itself. The
    // wrapper outlives it and must answer a later call with an error instead of reaching into the
    // destroyed object.
    const TPyObject borrowed = PyWrapObject(event, TPyOwnership::Borrowed);
    delete event;
    EXPECT_THROW(borrowed.callMethod(QStringLiteral("run"), {QString(), {}}), EPythonError);
}

} // namespace
