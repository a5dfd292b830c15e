// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/error/zrnerror.h"
#include "report/engine/frxexpr.h"
#include "report/engine/frxfunctions.h"

#include <gtest/gtest.h>

#include <QtCore/QDate>

namespace {

// Yields UTF-8 bytes, so results compare by content with the narrow literals in the cases, and a
// mismatch, Cyrillic included, prints as readable text.
std::string Str(const QString &s)
{
    return s.toStdString();
}

// ---- declaration lines ----

struct TDeclCase
{
    const char *line;
    const char *name;
    int params;
    // Counts the parameters without a default: `P : Integer = -1` gives one parameter and zero
    // required.
    int required;
    // The declared type as the engine reports it: Extended maps to Float, and a procedure, which
    // declares no result, maps to Variant.
    TfrxValueType result;
};

class TfrxFunctionDeclForms : public ::testing::TestWithParam<TDeclCase>
{
};

TEST_P(TfrxFunctionDeclForms, ParsesAsWritten)
{
    const TDeclCase &c = GetParam();
    const TfrxFunctionDecl d = ParseFunctionDeclaration(QString::fromUtf8(c.line));
    EXPECT_EQ(Str(d.name), c.name);
    EXPECT_EQ(d.params.size(), c.params);
    EXPECT_EQ(d.RequiredCount(), c.required);
    EXPECT_EQ(d.resultType, c.result);
}

// The cases vary the spelling around the same grammar: no parentheses, empty ones, spaces before
// the colon, a trailing semicolon. Names that share a type count singly, so `P1, P2 : String; P3 :
// TDateTime` is three parameters. A default written as one lone quote must still end at the
// closing parenthesis: TBL_PRINT then has three parameters, two of them required, and its String
// result is still read.
INSTANTIATE_TEST_SUITE_P(
    Forms, TfrxFunctionDeclForms,
    ::testing::Values(
        TDeclCase{"function GET_TITLE: String", "GET_TITLE", 0, 0, TfrxValueType::String},
        TDeclCase{"function DOC_PAGE(): Integer", "DOC_PAGE", 0, 0, TfrxValueType::Integer},
        TDeclCase{"function GET_G02 : String", "GET_G02", 0, 0, TfrxValueType::String},
        TDeclCase{"function PRIMDOC  : String", "PRIMDOC", 0, 0, TfrxValueType::String},
        TDeclCase{"function GET_SPEC: String;", "GET_SPEC", 0, 0, TfrxValueType::String},
        TDeclCase{"function CALC_VAL(P1, P2 : String; P3 : TDateTime): Extended", "CALC_VAL", 3, 3,
                  TfrxValueType::Float},
        TDeclCase{"function FORMAT_DATE(Format: String, Date: TDateTime): String", "FORMAT_DATE", 2, 2,
                  TfrxValueType::String},
        TDeclCase{"function G47COL(const G32: Integer; const FieldName1: String; const FieldName2: String = "
                  "'): String",
                  "G47COL", 3, 2, TfrxValueType::String},
        TDeclCase{
            "function TBL_PRINT(const DataSetName, FieldName: String; const Control: String = '): String;",
            "TBL_PRINT", 3, 2, TfrxValueType::String},
        TDeclCase{"function FR_MONEYSTR(S1, S2 : String; S3 : String = '): String", "FR_MONEYSTR", 3, 2,
                  TfrxValueType::String},
        TDeclCase{"function STAVKA(P : Integer = -1) : String", "STAVKA", 1, 0, TfrxValueType::String},
        TDeclCase{"function STR_CRLF(const Count: Integer = 1): String", "STR_CRLF", 1, 0,
                  TfrxValueType::String},
        TDeclCase{"function GET_G44_DOC(G441: String; G32: Integer = 1): String", "GET_G44_DOC", 2, 1,
                  TfrxValueType::String},
        TDeclCase{"function M(Me: Integer): Boolean", "M", 1, 1, TfrxValueType::Boolean},
        TDeclCase{"function TEXPORT(): Boolean", "TEXPORT", 0, 0, TfrxValueType::Boolean},
        TDeclCase{"function ROUND_WEIGHT(Weight : Extended) : String", "ROUND_WEIGHT", 1, 1,
                  TfrxValueType::String},
        TDeclCase{"procedure RESET_TOTALS(Name: String)", "RESET_TOTALS", 1, 1, TfrxValueType::Variant}));

TEST(TfrxFunctionDecl, KeepsDefaultsAndQualifiers)
{
    const TfrxFunctionDecl d =
        ParseFunctionDeclaration(QStringLiteral("function G47COL(const G32: Integer; const FieldName1: "
                                                "String; const FieldName2: String = '): String"));
    // ASSERT rather than EXPECT, because the lines below index the list and must not run on a
    // shorter one.
    ASSERT_EQ(d.params.size(), 3);
    EXPECT_TRUE(d.params[0].isConst);
    EXPECT_EQ(Str(d.params[2].name), "FieldName2");
    EXPECT_TRUE(d.params[2].hasDefault);
    // The lone quote has to become a string variant. An invalid variant, the usual sign of no
    // value, would not compare equal.
    EXPECT_EQ(d.params[2].defaultValue, QVariant(QString()));

    // A proper literal default stays what it says.
    const TfrxFunctionDecl q =
        ParseFunctionDeclaration(QStringLiteral("function Q(A: String = 'x''y'; B: Integer = 7): String"));
    // A doubled quote inside a literal stands for one quote, so 'x''y' is read as the three
    // characters x'y and does not end at the second quote.
    EXPECT_EQ(q.params[0].defaultValue.toString(), QStringLiteral("x'y"));
    EXPECT_EQ(q.params[1].defaultValue.toLongLong(), 7);
}

TEST(TfrxFunctionDecl, RejectsMalformedLines)
{
    // Each line breaks a different rule: wrong keyword, no name, no parameter type, an unclosed
    // list, text after the result type, a procedure with a result, and a required parameter after
    // one with a default. The last must fail because missing arguments are filled in from the end
    // of the list.
    for (const char *line : {"", "func GET: String", "function (A: String): String",
                             "function F(A: ): String", "function F(A: String", "function F: String extra",
                             "procedure P: String", "function F(A: String = 'x'; B: String): String"}) {
        try {
            ParseFunctionDeclaration(QString::fromUtf8(line));
            // ADD_FAILURE records the problem without leaving the loop, so one accepted line does
            // not hide the rest.
            ADD_FAILURE() << "accepted: " << line;
        } catch (const EZRNError &e) {
            // Only the prefix is fixed here; the detail that follows it may be reworded freely.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Неверное объявление функции")))
                << Str(e.message());
        }
    }
}

// ---- calls through the function table ----

TEST(TfrxFunctionTable, FillsMissingArgumentsWithDefaultsAndConvertsTypes)
{
    TfrxFunctionTable table;
    table.Add(QStringLiteral("function G47COL(const G32: Integer; const FieldName1: String; const "
                             "FieldName2: String = '): String"));
    table.Add(QStringLiteral("function STR_CRLF(const Count: Integer = 1): String"));
    table.Add(QStringLiteral("function DOC_PAGE(): Integer"));
    QString lastName;
    QVariantList lastArgs;
    // The lambda captures the two locals by reference, so each call overwrites what the previous
    // one recorded, and the checks must follow their own call directly.
    table.SetHandler([&](const QString &name, const QVariantList &args) -> QVariant {
        lastName = name;
        lastArgs = args;
        if (name == QLatin1String("DOC_PAGE"))
            return QStringLiteral("3"); // answered as text, declared Integer
        return QStringLiteral("ok");
    });

    // Looks the function up in lower case, passes the integer as text and leaves out the third
    // argument, so a single call covers name matching, conversion and default filling.
    EXPECT_EQ(table.Call(QStringLiteral("g47col"), {QStringLiteral("2"), QStringLiteral("G471")}).toString(),
              QStringLiteral("ok"));
    EXPECT_EQ(Str(lastName), "G47COL"); // the handler gets the name upper-cased
    ASSERT_EQ(lastArgs.size(), 3);
    // Text "2" left unconverted would not equal this integer variant, so the check proves the
    // conversion took place before the handler ran.
    EXPECT_EQ(lastArgs[0], QVariant(qlonglong(2)));
    EXPECT_EQ(lastArgs[2], QVariant(QString()));

    table.Call(QStringLiteral("STR_CRLF"), {});
    EXPECT_EQ(lastArgs, QVariantList{qlonglong(1)});

    const QVariant page = table.Call(QStringLiteral("DOC_PAGE"), {});
    // The type is checked as well as the value, since toLongLong() would also turn an unconverted
    // text "3" into 3.
    EXPECT_EQ(page.typeId(), QMetaType::LongLong);
    EXPECT_EQ(page.toLongLong(), 3);
}

TEST(TfrxFunctionTable, WrapsEveryFailureWithTheFunctionName)
{
    TfrxFunctionTable table;
    table.Add(QStringLiteral("function G32(Index: Integer): String"));
    // The handler throws whenever it is reached. The two cases that expect another reason
    // therefore also show that the argument count and types are checked before the handler is
    // called.
    table.SetHandler([](const QString &, const QVariantList &) -> QVariant {
        throw EZRNError(QStringLiteral("нет товара"));
    });
    struct TCase
    {
        QString name;
        QVariantList args;
        QString message;
    };
    const QList<TCase> cases{
        {QStringLiteral("G32"), {1}, QStringLiteral("Ошибка при вызове функции G32 (нет товара)")},
        {QStringLiteral("G32"),
         {},
         QStringLiteral("Ошибка при вызове функции G32 (не хватает параметров: 0 вместо 1)")},
        {QStringLiteral("G32"),
         {QStringLiteral("abc")},
         QStringLiteral("Ошибка при вызове функции G32 (\"abc\" не является целым числом)")},
    };
    for (const TCase &c : cases) {
        try {
            table.Call(c.name, c.args);
            ADD_FAILURE() << "no error for " << Str(c.message);
        } catch (const EZRNError &e) {
            EXPECT_EQ(Str(e.message()), Str(c.message));
        }
    }
}

// ---- expressions ----

// Two data sets as name -> field -> value, a few variables, declared functions.
class TFakeContext : public TfrxExprContext
{
public:
    // The outer key must be in upper case, because MemberValue upper-cases the owner before the
    // lookup. Field names are matched exactly as written.
    QHash<QString, QVariantMap> data;
    // Keys must be in upper case here too. A plain text value needs its own quotes, or it would be
    // parsed as an identifier.
    QHash<QString, QString> variables; // evaluated as expressions
    TfrxFunctionTable functions;
    TfrxExpressionCache cache;
    // Keyed as "object.property". A later assignment to the same key replaces the earlier one, and
    // entries stay from one script run to the next.
    QHash<QString, QVariant> assigned;

    QVariant MemberValue(const QString &owner, const QString &member) override
    {
        auto it = data.constFind(owner.toUpper());
        if (it == data.cend())
            throw EZRNError(QStringLiteral("Неизвестный набор данных: %1").arg(owner));
        // Tests for the key rather than for a valid value: EMPTY holds a null variant and has to
        // be returned, while a field that is absent is an error.
        if (!it->contains(member))
            throw EZRNError(QStringLiteral("Поле \"%1\" не найдено").arg(member));
        return it->value(member);
    }
    // Returning false means the name is unknown and leaves `out` untouched; the caller then raises
    // its own error for the identifier.
    bool NameValue(const QString &name, QVariant &out) override
    {
        auto it = variables.constFind(name.toUpper());
        if (it == variables.cend())
            return false;
        // Evaluates with this same context, so a variable may refer to others and come back here.
        // Nothing in this method limits the depth; the engine's nesting count has to stop a cycle.
        out = cache.Get(*it)->Evaluate(*this);
        return true;
    }
    bool CallFunction(const QString &name, const QVariantList &args, QVariant &out) override
    {
        // Looks first, so that an undeclared name is reported as an unknown function by the
        // caller, and not as a failed call by the table.
        if (!functions.Find(name))
            return false;
        out = functions.Call(name, args);
        return true;
    }
    void Assign(const QString &object, const QString &property, const QVariant &value) override
    {
        // A plain script variable arrives with an empty object, so Counter is stored under
        // ".Counter".
        assigned.insert(object + QLatin1Char('.') + property, value);
    }
};

TFakeContext MakeContext()
{
    TFakeContext ctx;
    ctx.data.insert(QStringLiteral("DECL"),
                    {{QStringLiteral("G07"), QStringLiteral("10000001/010125/0000001")},
                     {QStringLiteral("QTY"), qlonglong(12)},
                     {QStringLiteral("PRICE"), 2.5},
                     {QStringLiteral("EMPTY"), QVariant()},
                     {QStringLiteral("DAY"), QDate(2025, 1, 31)}});
    ctx.variables.insert(QStringLiteral("TITLE"), QStringLiteral("'Опись'"));
    ctx.functions.Add(QStringLiteral("function JOIN(const Sep, Left, Right: String): String"));
    // Captures nothing, so the handler stays valid when the context is returned by value. The
    // separator is the first argument: JOIN('-', 'a', 'b') gives a[1] + a[0] + a[2], which is
    // "a-b".
    ctx.functions.SetHandler([](const QString &, const QVariantList &a) -> QVariant {
        return a[1].toString() + a[0].toString() + a[2].toString();
    });
    return ctx;
}

struct TExprCase
{
    const char *expression;
    const char *text; // the value as a memo shows it
};

class TfrxExpressionValues : public ::testing::TestWithParam<TExprCase>
{
};

TEST_P(TfrxExpressionValues, Evaluates)
{
    TFakeContext ctx = MakeContext();
    // Each case gets a new context, so no variable or assignment carries over. The result is
    // compared as display text, which also pins the formatting, such as the comma in "3,5".
    const QVariant v = TfrxExpression::Parse(QString::fromUtf8(GetParam().expression))->Evaluate(ctx);
    EXPECT_EQ(Str(FrxValueToString(v)), GetParam().text) << GetParam().expression;
}

// Several cases pin binding order. Unary minus takes only its operand: -12 + 2 is -10, not -14.
// `not` binds tightest and `and` before `or`, so the mixed case is False or (True and True). Copy
// counts from 1: in "10000001/010125/0000001" the first slash is character 9, so six characters
// from 10 are "010125".
INSTANTIATE_TEST_SUITE_P(
    Cases, TfrxExpressionValues,
    ::testing::Values(TExprCase{"1 + 2 * 3", "7"}, TExprCase{"(1 + 2) * 3", "9"}, TExprCase{"7 div 2", "3"},
                      TExprCase{"7 mod 2", "1"}, TExprCase{"7 / 2", "3,5"},
                      TExprCase{"-Decl.\"QTY\" + 2", "-10"}, TExprCase{"'a' + 'b' + 1", "ab1"},
                      TExprCase{"'It''s'", "It's"}, TExprCase{"Decl.\"QTY\" * Decl.\"PRICE\"", "30"},
                      TExprCase{"<Decl.\"G07\">", "10000001/010125/0000001"},
                      TExprCase{"Decl.G07 = '10000001/010125/0000001'", "True"},
                      TExprCase{"Decl.\"QTY\" >= 12", "True"}, TExprCase{"'abc' < 'abd'", "True"},
                      TExprCase{"not (1 = 1) or (2 <> 3) and True", "True"},
                      TExprCase{"IIF(Decl.\"QTY\" > 10, 'много', 'мало')", "много"},
                      TExprCase{"IIF(True, 1, 1 div 0)", "1"}, // only the chosen branch runs
                      TExprCase{"Decl.\"EMPTY\" = ''", "True"},
                      TExprCase{"Copy(Decl.\"G07\", 10, 6)", "010125"},
                      TExprCase{"Length(Trim('  ab '))", "2"}, TExprCase{"UpperCase('дт')", "ДТ"},
                      TExprCase{"FormatFloat('#,##0.00', 1234.5)", "1 234,50"},
                      TExprCase{"FormatDateTime('dd.mm.yyyy', Decl.\"DAY\")", "31.01.2025"},
                      TExprCase{"Title + ': ' + JOIN('-', 'a', 'b')", "Опись: a-b"},
                      TExprCase{"'a'#13#10'b' = 'a' + #13#10 + 'b'", "True"}));

TEST(TfrxExpression, ReportsUnknownNamesAndBadTextAsErrors)
{
    struct TCase
    {
        const char *expression;
        const char *message;
    };
    for (const TCase &c :
         {TCase{"NOSUCH(1)", "Неизвестная функция: NOSUCH"},
          TCase{"Goods.\"NAME\"", "Неизвестный набор данных: Goods"},
          TCase{"Decl.\"NOPE\"", "Поле \"NOPE\" не найдено"},
          TCase{"Unknown + 1", "Неизвестный идентификатор: Unknown"}, TCase{"1 div 0", "Деление на ноль"},
          TCase{"'a' - 1", "\"a\" не является числом"}}) {
        TFakeContext ctx = MakeContext();
        try {
            // Parse receives no context, so unknown data sets, fields and variables can only show
            // up in Evaluate. Both calls sit in the try block for that reason.
            TfrxExpression::Parse(QString::fromUtf8(c.expression))->Evaluate(ctx);
            ADD_FAILURE() << "no error for " << c.expression;
        } catch (const EZRNError &e) {
            EXPECT_EQ(Str(e.message()), c.message);
        }
    }
    // Only Parse runs here: these texts must be refused on syntax alone, before any name is looked
    // up. "1 2" checks that leftover input after a complete expression is an error.
    for (const char *bad : {"1 +", "(1", "'open", "1 2", "a.", "@"}) {
        try {
            TfrxExpression::Parse(QString::fromUtf8(bad));
            ADD_FAILURE() << "parsed: " << bad;
        } catch (const EZRNError &e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("Ошибка в выражении \"%1\"").arg(QString::fromUtf8(bad))))
                << Str(e.message());
        }
    }
}

TEST(TfrxExpression, StopsARecursionWithAnError)
{
    TFakeContext ctx = MakeContext();
    // A needs B and B needs A, so evaluation could never finish by itself.
    ctx.variables.insert(QStringLiteral("A"), QStringLiteral("B + 1"));
    ctx.variables.insert(QStringLiteral("B"), QStringLiteral("A + 1"));
    try {
        TfrxExpression::Parse(QStringLiteral("A"))->Evaluate(ctx);
        FAIL() << "no error";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("рекурсия"))) << Str(e.message());
    }
    // The nesting count is back to zero: a sound expression still runs.
    EXPECT_EQ(TfrxExpression::Parse(QStringLiteral("Title"))->Evaluate(ctx).toString(),
              QStringLiteral("Опись"));
    // So is the parser's: nesting far beyond any template is refused, not a stack overflow.
    EXPECT_THROW(TfrxExpression::Parse(QString(5000, QLatin1Char('(')) + QLatin1Char('1')), EZRNError);
}

TEST(TfrxExpandText, FillsPartsAndKeepsPrintMacros)
{
    TFakeContext ctx = MakeContext();
    TfrxExpressionCache cache;
    // The second part has brackets inside a quoted literal, so the scan for its end must skip
    // quoted text; stopping at the first "]" would cut the IIF short. The "[x]" it produces goes
    // out as it is and is not expanded again.
    EXPECT_EQ(Str(ExpandFrxText(
                  QStringLiteral("N [Decl.\"G07\"], [IIF(True, '[x]', '')] из [TOTALPAGES#] [COPYNAME#]"),
                  ctx, cache)),
              "N 10000001/010125/0000001, [x] из [TOTALPAGES#] [COPYNAME#]");
    // An opening bracket without its partner is kept as ordinary text, not reported as an error.
    EXPECT_EQ(Str(ExpandFrxText(QStringLiteral("no parts, [unclosed"), ctx, cache)), "no parts, [unclosed");

    TfrxDisplayFormat money;
    money.kind = fkNumeric;
    money.formatStr = QStringLiteral("%2.2n");
    // The format applies to the value of the part: 12 * 1000.5 is 12006, shown with grouping and
    // two decimals.
    EXPECT_EQ(Str(ExpandFrxText(QStringLiteral("[Decl.\"QTY\" * 1000.5]"), ctx, cache, &money)), "12 006,00");
    TfrxDisplayFormat date;
    date.kind = fkDateTime;
    // The template writes the full month name as lower-case mmmm. Qt reads lower-case m as
    // minutes, so the expected text below is built with MMMM.
    date.formatStr = QStringLiteral("dd mmmm yyyy");
    EXPECT_EQ(Str(ExpandFrxText(QStringLiteral("[Decl.\"DAY\"]"), ctx, cache, &date)),
              Str(QDate(2025, 1, 31).toString(QStringLiteral("dd MMMM yyyy"))));
    // A text that is no number is shown as it is under a numeric format.
    EXPECT_EQ(Str(ExpandFrxText(QStringLiteral("[Decl.\"G07\"]"), ctx, cache, &money)),
              "10000001/010125/0000001");
}

TEST(TfrxScript, RunsHandlersThatSetVisibilityAndText)
{
    TfrxScript script;
    // The handler calls Helper, which is declared after it, so a procedure must be found
    // regardless of its place in the script.
    script.Load(
        QStringLiteral("procedure Memo1OnBeforePrint(Sender: TfrxComponent);\n"
                       "begin\n"
                       "  if <Decl.\"QTY\"> > 10 then Memo1.Visible := False\n"
                       "  else begin Memo1.Visible := True; Memo1.Memo.Text := 'N ' + Decl.G07; end;\n"
                       "  Helper;\n"
                       "end;\n"
                       "procedure Helper;\n"
                       "begin\n"
                       "  Counter := 1; // a variable\n"
                       "end;\n"
                       "begin\nend."));
    TFakeContext ctx = MakeContext();
    // The name differs in case from the declaration, so procedure lookup must ignore case.
    script.Run(QStringLiteral("memo1onbeforeprint"), ctx);
    EXPECT_EQ(ctx.assigned.value(QStringLiteral("Memo1.Visible")), QVariant(false));
    // QTY is 12, so only the first branch may run. The script writes `Memo1.Memo.Text`, but the
    // context receives it as object Memo1 and property Text, hence this key.
    EXPECT_FALSE(ctx.assigned.contains(QStringLiteral("Memo1.Text")));
    EXPECT_EQ(ctx.assigned.value(QStringLiteral(".Counter")), QVariant(qlonglong(1)));

    // With QTY at 1 the same loaded script must take the else branch, which shows that conditions
    // are evaluated anew on each run.
    ctx.data[QStringLiteral("DECL")][QStringLiteral("QTY")] = qlonglong(1);
    script.Run(QStringLiteral("Memo1OnBeforePrint"), ctx);
    EXPECT_EQ(ctx.assigned.value(QStringLiteral("Memo1.Text")).toString(),
              QStringLiteral("N 10000001/010125/0000001"));
}

TEST(TfrxScript, ReportsTheLineOfASyntaxErrorAndRecursiveProcedures)
{
    TfrxScript script;
    try {
        // Lines count from 1 and the missing value stands on the third, so the number in the
        // message must be that of the faulty statement.
        script.Load(QStringLiteral("procedure A;\nbegin\n  Memo1.Visible := ;\nend;"));
        FAIL() << "no error";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка в сценарии отчета (строка 3)")))
            << Str(e.message());
    }
    // Reuses the object whose previous Load threw, so a failed load must not prevent a later one.
    script.Load(QStringLiteral("procedure Loop;\nbegin\n  Loop;\nend;"));
    TFakeContext ctx = MakeContext();
    try {
        // Loop has no exit condition; only the engine's own depth limit can turn this into an
        // error that can be caught.
        script.Run(QStringLiteral("Loop"), ctx);
        FAIL() << "no error";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("рекурсия"))) << Str(e.message());
    }
}

} // namespace

// A function declared with a number result that answers a text (the
// statistical-value index of the declaration's sheets) raised instead of
// printing the text.
TEST(TfrxFunctionTable, HandsOnATextResultOfANumberFunction)
{
    TfrxFunctionTable table;
    table.Add(QStringLiteral("function CVI(Index: Integer): Integer"));
    table.SetHandler([](const QString &, const QVariantList &args) -> QVariant {
        return args.at(0).toInt() == 1 ? QVariant(QStringLiteral("ИТС:\r\n2.50"))
                                       : QVariant(QStringLiteral("7"));
    });
    // A result that cannot become the declared Integer passes through unchanged. Arguments are
    // stricter: "abc" for an Integer parameter raises an error.
    EXPECT_EQ(table.Call(QStringLiteral("CVI"), {1}), QVariant(QStringLiteral("ИТС:\r\n2.50")));
    EXPECT_EQ(table.Call(QStringLiteral("CVI"), {2}), QVariant(qlonglong(7))) << "a number still converts";
}
