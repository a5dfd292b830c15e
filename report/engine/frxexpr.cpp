// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxexpr.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include <cmath>
#include <functional>
#include <vector>

// Parses and evaluates the report's expressions, formats the values and runs the small Pascal-like
// script. One tokenizer feeds both parsers: TfrxExpression::Parse builds a tree of TfrxExprNode,
// and TfrxScript::Load builds statements that hold such trees. Evaluation walks the tree and asks
// the TfrxExprContext for names, fields and functions, trying the built-in functions only when the
// context has no answer. ExpandFrxText joins these steps for memo texts: it finds the bracketed
// parts, takes each parsed expression from the cache, evaluates it and formats the result. Errors
// are raised as EZRNError, and a per-thread depth counter shared by expressions and script
// procedures stops endless recursion.
TfrxExprContext::~TfrxExprContext() = default;

// The default knows no extra functions. Eval asks here last, after CallFunction and the built-ins,
// and raises the unknown function error when the answer is false.
bool TfrxExprContext::CallUndeclared(const QString &, const QVariantList &, QVariant &)
{
    return false;
}

// A context that does not override this can evaluate expressions, but a script assignment run
// against it stops with an error instead of being silently ignored.
void TfrxExprContext::Assign(const QString &object, const QString &property, const QVariant &)
{
    throw EZRNError(QStringLiteral("Присваивание %1.%2 не поддерживается").arg(object, property));
}

namespace {

// Deeper nesting than this is taken for a recursion (a variable that names itself).
constexpr int frxeMaxDepth = 64;
// Limits the parser's own recursion, so that a long run of opening brackets ends in an error and
// not in a stack overflow. Expression and Factor both count, so each pair of brackets costs two
// levels: 99 nested pairs around a number still parse, 100 do not.
constexpr int frxeMaxParseDepth = 200;
// Evaluations and script procedures now running on this thread. It is changed only through
// TfrxDepthGuard, which keeps the increments and decrements paired even when an exception passes
// through.
thread_local int frxeDepth = 0;

// QuotedName is kept apart from Ident so that a field called "true" or "end" is never taken for
// the word of the language.
enum class TfrxTokKind { End, Number, String, QuotedName, Ident, Op };

struct TfrxToken
{
    TfrxTokKind kind = TfrxTokKind::End;
    QString text; // identifier, operator, string value
    // Set for Number tokens only: a qlonglong for a whole number that fits, otherwise a double.
    QVariant number;
    int line = 1;
};

// Splits an expression or script into tokens. Pascal conventions: 'text'
// with '' for a quote, #13 for a character code, "name" for a quoted field
// name, { } and // comments.
std::vector<TfrxToken> frxeTokenize(const QString &s)
{
    // The list always ends with an End token, even for an empty text. The parsers rely on it: they
    // look at the current token without checking for the end of the vector.
    std::vector<TfrxToken> out;
    qsizetype i = 0;
    int line = 1;
    const qsizetype n = s.size();
    // Always throws, so the code after a call to it may assume that the check has passed. It
    // captures the line by reference and therefore reports the line reached at that moment.
    auto fail = [&](const QString &what) {
        throw EZRNError(QStringLiteral("%1 (строка %2)").arg(what).arg(line));
    };
    while (i < n) {
        const QChar c = s[i];
        if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('{')) {
            // Newlines inside the comment are counted too, otherwise the line numbers in later
            // error messages would be too small.
            while (i < n && s[i] != QLatin1Char('}')) {
                if (s[i] == QLatin1Char('\n'))
                    ++line;
                ++i;
            }
            ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('/')) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        TfrxToken t;
        t.line = line;
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
            // Adjacent quoted parts and character codes form one text: 'a'#13#10'b'.
            QString text;
            while (i < n && (s[i] == QLatin1Char('\'') || s[i] == QLatin1Char('#'))) {
                if (s[i] == QLatin1Char('#')) {
                    qsizetype j = i + 1;
                    while (j < n && s[j].isDigit())
                        ++j;
                    if (j == i + 1)
                        fail(QStringLiteral("неверный код символа"));
                    // The digits are a decimal character code, so #65 adds "A". Only the digits
                    // are consumed; the outer loop then goes on with a following quote or another
                    // code.
                    text += QChar(s.mid(i + 1, j - i - 1).toInt());
                    i = j;
                    continue;
                }
                ++i;
                for (;;) {
                    if (i >= n)
                        fail(QStringLiteral("незакрытая строка"));
                    if (s[i] == QLatin1Char('\'')) {
                        // A doubled quote is one quote character and the string goes on: 'it''s'
                        // gives it's. This has to be tested before the single quote is taken for
                        // the end of the string.
                        if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
                            text += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    text += s[i++];
                }
            }
            t.kind = TfrxTokKind::String;
            t.text = text;
        } else if (c == QLatin1Char('"')) {
            const qsizetype end = s.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                fail(QStringLiteral("незакрытое имя поля"));
            t.kind = TfrxTokKind::QuotedName;
            t.text = s.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && s[j].isDigit())
                ++j;
            bool isFloat = false;
            // The point belongs to the number only when a digit follows. So 12.5 is one token,
            // while in "1." the point stays a separate operator.
            if (j + 1 < n && s[j] == QLatin1Char('.') && s[j + 1].isDigit()) {
                isFloat = true;
                ++j;
                while (j < n && s[j].isDigit())
                    ++j;
            }
            const QString num = s.mid(i, j - i);
            t.kind = TfrxTokKind::Number;
            if (isFloat) {
                t.number = num.toDouble();
            } else {
                bool ok = false;
                const qlonglong v = num.toLongLong(&ok);
                // A whole number too large for 64 bits becomes a double instead of an error. The
                // type matters later, because frxeArith keeps integer arithmetic only for integer
                // operands.
                t.number = ok ? QVariant(v) : QVariant(num.toDouble());
            }
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_')))
                ++j;
            if (j < n && s[j] == QLatin1Char('#'))
                ++j; // Page#, Line#, TotalPages#
            t.kind = TfrxTokKind::Ident;
            t.text = s.mid(i, j - i);
            i = j;
        } else {
            // Tried before the single characters, otherwise ":=" would come out as ":" and "=" and
            // no assignment would be recognised.
            static const QStringList twoChar{QStringLiteral(":="), QStringLiteral("<="), QStringLiteral(">="),
                                             QStringLiteral("<>")};
            const QString two = s.mid(i, 2);
            t.kind = TfrxTokKind::Op;
            if (twoChar.contains(two)) {
                t.text = two;
                i += 2;
            } else if (QStringLiteral("+-*/=<>(),.;:[]").contains(c)) {
                t.text = c;
                ++i;
            } else {
                fail(QStringLiteral("недопустимый знак '%1'").arg(c));
            }
        }
        out.push_back(std::move(t));
    }
    TfrxToken end;
    // The closing token carries the last line, so an error about an unexpected end of the script
    // still names a useful line.
    end.line = line;
    out.push_back(end);
    return out;
}

bool frxeIsNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Separates whole numbers from floating ones, so that sums, negation and Abs of integers stay
// integers.
bool frxeIsInteger(const QVariant &v)
{
    return frxeIsNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

bool frxeIsNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool frxeIsText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar ||
           v.typeId() == QMetaType::QByteArray;
}

// The lenient conversion used by arithmetic and comparison: null counts as 0, a boolean as 0 or 1,
// and a text may use a comma or a point, so "1,5" and " 1.5 " both give 1.5. Any other text raises
// an error, and so does an empty one that is not null.
double frxeToNumber(const QVariant &v)
{
    if (frxeIsNull(v))
        return 0;
    if (frxeIsNumber(v) || v.typeId() == QMetaType::Bool)
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok)
        throw EZRNError(QStringLiteral("\"%1\" не является числом").arg(v.toString()));
    return d;
}

// Null and empty text are false and a number is true when it is not zero. A text must read true or
// false in any letter case; something like "1" given as a text raises an error.
bool frxeToBool(const QVariant &v)
{
    if (frxeIsNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (frxeIsNumber(v))
        return v.toDouble() != 0;
    const QString t = v.toString().trimmed().toLower();
    if (t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("false") || t.isEmpty())
        return false;
    throw EZRNError(QStringLiteral("\"%1\" не является логическим значением").arg(v.toString()));
}

// A plain date becomes midnight of that day, which lets it be compared with a date and time. A
// value that cannot be converted gives an invalid QDateTime, which the callers show as an empty
// text.
QDateTime frxeToDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

bool frxeIsDate(const QVariant &v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}

} // namespace

// ---- expression tree ----

class TfrxExprNode
{
public:
    enum Kind { Const, Member, Name, Call, Unary, Binary };
    // Selects which of the fields below are in use; a new node is a constant, so the parser only
    // has to fill in the value for literals.
    Kind kind = Const;
    QVariant value; // Const
    QString a, b;   // Member: owner, member; Name/Call: name; Unary/Binary: operator in a
    // One operand for Unary, two for Binary in source order, and the arguments for Call. It is
    // empty for the other kinds, and Eval passes that empty list on when a bare name turns out to
    // be a built-in function.
    std::vector<std::unique_ptr<TfrxExprNode>> args;

    QVariant Eval(TfrxExprContext &ctx) const;
};

namespace {

// Built-in functions of the expression language.
QVariant frxeBuiltin(const QString &upper, const std::vector<std::unique_ptr<TfrxExprNode>> &argNodes,
                     TfrxExprContext &ctx, bool &found)
{
    // Assumed true up front, because each branch that recognises the name either returns or
    // throws; it is reset only after the whole table has been searched.
    found = true;
    // IIF is handled before the table because the table's functions receive evaluated arguments.
    // With IIF(b = 0, 0, a / b) the division must not run when b is 0.
    if (upper == QLatin1String("IIF")) {
        if (argNodes.size() != 3)
            throw EZRNError(QStringLiteral("IIF ожидает 3 параметра"));
        // Only the chosen branch is evaluated.
        return frxeToBool(argNodes[0]->Eval(ctx)) ? argNodes[1]->Eval(ctx) : argNodes[2]->Eval(ctx);
    }
    // One row of the table. Names are written in upper case because the caller passes an
    // upper-case name, and the argument count is checked against the limits here, so the functions
    // index their arguments without checking.
    struct TfrxBuiltin
    {
        const char *name;
        int minArgs;
        int maxArgs;
        std::function<QVariant(const QVariantList &)> fn;
    };
    static const std::vector<TfrxBuiltin> builtins{
        {"COPY", 3, 3,
         [](const QVariantList &a) {
             // Positions count from 1 and a smaller start is raised to 1: Copy('report', 3, 2)
             // becomes mid(2, 2) and gives "po". A negative count is raised to 0, since mid takes
             // -1 to mean the whole rest of the text.
             const qlonglong from = qMax<qlonglong>(1, qlonglong(frxeToNumber(a[1])));
             const qlonglong count = qMax<qlonglong>(0, qlonglong(frxeToNumber(a[2])));
             return QVariant(FrxValueToString(a[0]).mid(from - 1, count));
         }},
        {"LENGTH", 1, 1,
         [](const QVariantList &a) { return QVariant(qlonglong(FrxValueToString(a[0]).size())); }},
        {"TRIM", 1, 1, [](const QVariantList &a) { return QVariant(FrxValueToString(a[0]).trimmed()); }},
        {"UPPERCASE", 1, 1, [](const QVariantList &a) { return QVariant(FrxValueToString(a[0]).toUpper()); }},
        {"LOWERCASE", 1, 1, [](const QVariantList &a) { return QVariant(FrxValueToString(a[0]).toLower()); }},
        {"POS", 2, 2,
         [](const QVariantList &a) {
             // The text to look for comes first, the text to search second. Adding 1 turns the
             // index into a position from 1 and the "not found" result of -1 into 0: Pos('o',
             // 'report') is 4.
             return QVariant(qlonglong(FrxValueToString(a[1]).indexOf(FrxValueToString(a[0])) + 1));
         }},
        {"INTTOSTR", 1, 1,
         [](const QVariantList &a) { return QVariant(QString::number(qlonglong(frxeToNumber(a[0])))); }},
        {"FLOATTOSTR", 1, 1,
         [](const QVariantList &a) { return QVariant(FrxValueToString(frxeToNumber(a[0]))); }},
        {"VARTOSTR", 1, 1, [](const QVariantList &a) { return QVariant(FrxValueToString(a[0])); }},
        {"STRTOINT", 1, 1,
         [](const QVariantList &a) {
             bool ok = false;
             // Stricter than frxeToNumber: "1,5", an empty text and a null all raise an error here
             // and are not turned into a number.
             const qlonglong v = FrxValueToString(a[0]).trimmed().toLongLong(&ok);
             if (!ok)
                 throw EZRNError(
                     QStringLiteral("\"%1\" не является целым числом").arg(FrxValueToString(a[0])));
             return QVariant(v);
         }},
        {"STRTOFLOAT", 1, 1,
         [](const QVariantList &a) { return QVariant(frxeToNumber(FrxValueToString(a[0]))); }},
        {"ROUND", 1, 1,
         [](const QVariantList &a) { return QVariant(qlonglong(std::llround(frxeToNumber(a[0])))); }},
        {"TRUNC", 1, 1,
         [](const QVariantList &a) { return QVariant(qlonglong(std::trunc(frxeToNumber(a[0])))); }},
        {"ABS", 1, 1,
         [](const QVariantList &a) {
             // An integer argument gives an integer result; everything else, numeric text
             // included, goes through a double.
             return frxeIsInteger(a[0]) ? QVariant(qAbs(a[0].toLongLong()))
                                        : QVariant(std::fabs(frxeToNumber(a[0])));
         }},
        {"FORMATFLOAT", 2, 2,
         [](const QVariantList &a) {
             return QVariant(FrxFormatFloat(FrxValueToString(a[0]), frxeToNumber(a[1])));
         }},
        {"FORMATDATETIME", 2, 2,
         [](const QVariantList &a) {
             return QVariant(FrxFormatDateTime(FrxValueToString(a[0]), frxeToDateTime(a[1])));
         }},
        {"DATETOSTR", 1, 1,
         [](const QVariantList &a) {
             return QVariant(frxeToDateTime(a[0]).date().toString(QStringLiteral("dd.MM.yyyy")));
         }},
        {"DATE", 0, 0, [](const QVariantList &) { return QVariant(QDate::currentDate()); }},
        {"NOW", 0, 0, [](const QVariantList &) { return QVariant(QDateTime::currentDateTime()); }},
        {"TIME", 0, 0, [](const QVariantList &) { return QVariant(QTime::currentTime()); }},
    };
    for (const TfrxBuiltin &b : builtins) {
        if (upper != QLatin1String(b.name))
            continue;
        const int n = static_cast<int>(argNodes.size());
        if (n < b.minArgs || n > b.maxArgs)
            throw EZRNError(QStringLiteral("Неверное число параметров функции %1").arg(upper));
        // The arguments are evaluated only after the name and their number have been accepted.
        QVariantList args;
        for (const auto &node : argNodes)
            args << node->Eval(ctx);
        return b.fn(args);
    }
    found = false;
    return QVariant();
}

// Returns a negative, zero or positive result. The order of the tests matters: numbers, booleans
// and nulls compare as numbers, dates as points in time, a number with a text as numbers, and
// whatever is left by its displayed text. So 10 is greater than '9,5', a null equals 0, and
// comparing 10 with 'abc' raises an error.
int frxeCompare(const QVariant &l, const QVariant &r)
{
    if (frxeIsNull(l) && frxeIsNull(r))
        return 0;
    if ((frxeIsNumber(l) || frxeIsNull(l) || l.typeId() == QMetaType::Bool) &&
        (frxeIsNumber(r) || frxeIsNull(r) || r.typeId() == QMetaType::Bool) &&
        !(frxeIsNull(l) && frxeIsText(r)) && !(frxeIsNull(r) && frxeIsText(l))) {
        const double a = frxeToNumber(l), b = frxeToNumber(r);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (frxeIsDate(l) && frxeIsDate(r)) {
        const QDateTime a = frxeToDateTime(l), b = frxeToDateTime(r);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // The text is converted once and the comparison starts again with two numbers, so this
    // recursion goes one level deep at most.
    if (frxeIsNumber(l) && frxeIsText(r))
        return frxeCompare(l, frxeToNumber(r));
    if (frxeIsText(l) && frxeIsNumber(r))
        return frxeCompare(frxeToNumber(l), r);
    return FrxValueToString(l).compare(FrxValueToString(r));
}

// Carries out the operators that are neither logical nor comparisons. The caller has already dealt
// with the others, so whatever is left at the end of each branch below is a multiplication.
QVariant frxeArith(const QString &op, const QVariant &l, const QVariant &r)
{
    // One text operand is enough to make + a concatenation: '5' + 1 gives "51". The other
    // operators convert the text to a number, so '5' * 2 gives 10.
    if (op == QLatin1String("+") && (frxeIsText(l) || frxeIsText(r)))
        return FrxValueToString(l) + FrxValueToString(r);
    // Null counts as an integer zero, so adding a missing field to a whole number keeps the result
    // whole.
    const bool ints = (frxeIsInteger(l) || frxeIsNull(l)) && (frxeIsInteger(r) || frxeIsNull(r));
    if (op == QLatin1String("div") || op == QLatin1String("mod")) {
        // Both operands are cut to whole numbers first: 7.9 div 2 is 3. The zero test comes after
        // the cut, so a divisor of 0.5 is also reported as a division by zero.
        const qlonglong b = qlonglong(frxeToNumber(r));
        if (b == 0)
            throw EZRNError(QStringLiteral("Деление на ноль"));
        const qlonglong a = qlonglong(frxeToNumber(l));
        return op == QLatin1String("div") ? a / b : a % b;
    }
    // This division always gives a double, even for whole operands: 7 / 2 is 3.5.
    if (op == QLatin1String("/")) {
        const double b = frxeToNumber(r);
        if (b == 0)
            throw EZRNError(QStringLiteral("Деление на ноль"));
        return frxeToNumber(l) / b;
    }
    if (ints) {
        const qlonglong a = l.toLongLong(), b = r.toLongLong();
        if (op == QLatin1String("+"))
            return a + b;
        if (op == QLatin1String("-"))
            return a - b;
        return a * b;
    }
    const double a = frxeToNumber(l), b = frxeToNumber(r);
    if (op == QLatin1String("+"))
        return a + b;
    if (op == QLatin1String("-"))
        return a - b;
    return a * b;
}

// A position in a token list, shared by the expression and script parsers.
class TfrxTokenCursor
{
public:
    TfrxTokenCursor(const std::vector<TfrxToken> &tokens, size_t pos) : m_t(tokens), m_pos(pos) {}
    size_t Pos() const { return m_pos; }
    const TfrxToken &Peek() const { return m_t[m_pos]; }
    // Returns the current token and steps past it, but never beyond the closing End token, so
    // repeated calls at the end keep returning End.
    const TfrxToken &Next() { return m_t[m_pos < m_t.size() - 1 ? m_pos++ : m_pos]; }
    bool IsOp(const char *op) const
    {
        return Peek().kind == TfrxTokKind::Op && Peek().text == QLatin1String(op);
    }
    // Words are compared without regard to case, as in Pascal. Quoted names and strings never
    // match, because the token kind is checked too.
    bool IsWord(const char *w) const
    {
        return Peek().kind == TfrxTokKind::Ident &&
               Peek().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    void Expect(const char *op)
    {
        if (!IsOp(op))
            throw EZRNError(QStringLiteral("ожидается '%1'").arg(QLatin1String(op)));
        Next();
    }

protected:
    // Held by reference, so the token vector must outlive the cursor. Moving the cursor changes
    // only the position, which keeps references obtained from Peek and Next valid.
    const std::vector<TfrxToken> &m_t;
    size_t m_pos;
};

// Recursive-descent parser over the tokens, Pascal precedence.
class TfrxExprParser : public TfrxTokenCursor
{
public:
    TfrxExprParser(const std::vector<TfrxToken> &tokens, size_t pos = 0) : TfrxTokenCursor(tokens, pos) {}

    // The lowest level of precedence: comparisons, with Simple for sums and Term for products
    // below it. "and" binds like a product, as in Pascal, so a = 1 and b = 2 is read as (a = (1
    // and b)) = 2; conditions joined by "and" or "or" need brackets of their own.
    std::unique_ptr<TfrxExprNode> Expression()
    {
        if (++m_depth > frxeMaxParseDepth)
            throw EZRNError(QStringLiteral("слишком глубокая вложенность"));
        auto left = Simple();
        while (IsOp("=") || IsOp("<>") || IsOp("<") || IsOp(">") || IsOp("<=") || IsOp(">=")) {
            const QString op = Next().text;
            // The tree built so far becomes the left operand, which makes operators of the same
            // level group from the left.
            left = MakeBinary(op, std::move(left), Simple());
        }
        --m_depth;
        return left;
    }

private:
    static std::unique_ptr<TfrxExprNode> MakeBinary(const QString &op, std::unique_ptr<TfrxExprNode> l,
                                                    std::unique_ptr<TfrxExprNode> r)
    {
        auto n = std::make_unique<TfrxExprNode>();
        n->kind = TfrxExprNode::Binary;
        n->a = op;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }

    // Sums, "or" and "xor" share one level, so they are taken from left to right: 10 - 3 - 2 is
    // read as (10 - 3) - 2 and gives 5.
    std::unique_ptr<TfrxExprNode> Simple()
    {
        auto left = Term();
        while (IsOp("+") || IsOp("-") || IsWord("or") || IsWord("xor")) {
            // Lower case, because Eval compares the operator words exactly as "or", "xor", "and",
            // "div", "mod" and "not".
            const QString op = Next().text.toLower();
            left = MakeBinary(op, std::move(left), Term());
        }
        return left;
    }

    std::unique_ptr<TfrxExprNode> Term()
    {
        auto left = Factor();
        while (IsOp("*") || IsOp("/") || IsWord("div") || IsWord("mod") || IsWord("and")) {
            const QString op = Next().text.toLower();
            left = MakeBinary(op, std::move(left), Factor());
        }
        return left;
    }

    // Counts the nesting around FactorInner. It needs its own count because a chain of signs or
    // "not" recurses through here without passing Expression. After an error the count is left as
    // it is, since the parser is not used again.
    std::unique_ptr<TfrxExprNode> Factor()
    {
        if (++m_depth > frxeMaxParseDepth)
            throw EZRNError(QStringLiteral("слишком глубокая вложенность"));
        auto node = FactorInner();
        --m_depth;
        return node;
    }

    std::unique_ptr<TfrxExprNode> FactorInner()
    {
        auto n = std::make_unique<TfrxExprNode>();
        const TfrxToken &t = Peek();
        if (t.kind == TfrxTokKind::Number) {
            n->value = Next().number;
            return n;
        }
        if (t.kind == TfrxTokKind::String) {
            n->value = Next().text;
            return n;
        }
        if (IsWord("not") || IsOp("-") || IsOp("+")) {
            n->kind = TfrxExprNode::Unary;
            n->a = Next().text.toLower();
            // A sign or "not" takes a single factor, so it binds tighter than any binary operator:
            // not a = b is read as (not a) = b.
            n->args.push_back(Factor());
            return n;
        }
        if (IsOp("(")) {
            Next();
            auto inner = Expression();
            Expect(")");
            return inner;
        }
        // At the start of a factor "<" opens a name; as a comparison it can only follow a complete
        // operand, where the loop in Expression picks it up. In <Total> > 5 the first ">" closes
        // the name and the second one compares.
        if (IsOp("<")) {
            // <DataSet."Field"> or <Variable>
            Next();
            if (Peek().kind != TfrxTokKind::Ident && Peek().kind != TfrxTokKind::QuotedName)
                throw EZRNError(QStringLiteral("ожидается имя после '<'"));
            const QString owner = Next().text;
            if (IsOp(".")) {
                Next();
                if (Peek().kind != TfrxTokKind::Ident && Peek().kind != TfrxTokKind::QuotedName)
                    throw EZRNError(QStringLiteral("ожидается имя поля"));
                n->kind = TfrxExprNode::Member;
                n->a = owner;
                n->b = Next().text;
            } else {
                n->kind = TfrxExprNode::Name;
                n->a = owner;
            }
            Expect(">");
            return n;
        }
        if (t.kind == TfrxTokKind::Ident || t.kind == TfrxTokKind::QuotedName) {
            const QString name = Next().text;
            // Only the unquoted words are constants; t still refers to the token just consumed.
            if (t.kind == TfrxTokKind::Ident &&
                (name.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                 name.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)) {
                n->value = name.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                return n;
            }
            if (IsOp(".")) {
                Next();
                if (Peek().kind != TfrxTokKind::Ident && Peek().kind != TfrxTokKind::QuotedName)
                    throw EZRNError(QStringLiteral("ожидается имя поля"));
                n->kind = TfrxExprNode::Member;
                n->a = name;
                n->b = Next().text;
                // Memo1.Memo.Text reads the same as Memo1.Text.
                while (IsOp(".")) {
                    Next();
                    n->b = Next().text;
                }
                return n;
            }
            if (IsOp("(")) {
                Next();
                n->kind = TfrxExprNode::Call;
                n->a = name;
                // Empty brackets are allowed and give a call without arguments.
                if (!IsOp(")")) {
                    n->args.push_back(Expression());
                    while (IsOp(",")) {
                        Next();
                        n->args.push_back(Expression());
                    }
                }
                Expect(")");
                return n;
            }
            n->kind = TfrxExprNode::Name;
            n->a = name;
            return n;
        }
        if (t.kind == TfrxTokKind::End)
            throw EZRNError(QStringLiteral("неожиданный конец выражения"));
        throw EZRNError(QStringLiteral("неожиданный знак '%1'").arg(t.text));
    }

    // Current nesting of Expression and Factor together, compared with frxeMaxParseDepth.
    int m_depth = 0;
};

// Keeps the nesting count right when an evaluation throws.
struct TfrxDepthGuard
{
    TfrxDepthGuard(const QString &text)
    {
        if (++frxeDepth > frxeMaxDepth) {
            // The destructor does not run for an object whose constructor throws, so the increment
            // has to be undone here. Otherwise every caught recursion error would lower the limit
            // for later evaluations on this thread.
            --frxeDepth;
            throw EZRNError(QStringLiteral("Выражение \"%1\" вызывает само себя (рекурсия)").arg(text));
        }
    }
    ~TfrxDepthGuard() { --frxeDepth; }
};

} // namespace

// Computes the node's value by evaluating its operands recursively. Names and fields are asked
// from the context on every call and nothing is stored in the tree, so one parsed expression can
// be evaluated again and again for different records.
QVariant TfrxExprNode::Eval(TfrxExprContext &ctx) const
{
    switch (kind) {
    case Const:
        return value;
    case Member:
        return ctx.MemberValue(a, b);
    case Name: {
        QVariant out;
        // The context comes first, so a report's own name hides a built-in function of the same
        // name. The two steps that follow let a function without parameters be written without
        // brackets, as in Date or Now.
        if (ctx.NameValue(a, out))
            return out;
        if (ctx.CallFunction(a, {}, out))
            return out;
        bool found = false;
        out = frxeBuiltin(a.toUpper(), args, ctx, found);
        if (found)
            return out;
        throw EZRNError(QStringLiteral("Неизвестный идентификатор: %1").arg(a));
    }
    case Call: {
        const QString upper = a.toUpper();
        // IIF is not offered to the context, because that would mean evaluating both branches
        // first.
        if (upper != QLatin1String("IIF")) {
            QVariantList values;
            for (const auto &arg : args)
                values << arg->Eval(ctx);
            QVariant out;
            if (ctx.CallFunction(a, values, out))
                return out;
        }
        bool found = false;
        QVariant out = frxeBuiltin(upper, args, ctx, found);
        if (found)
            return out;
        QVariantList values;
        for (const auto &arg : args)
            values << arg->Eval(ctx);
        if (ctx.CallUndeclared(a, values, out))
            return out;
        throw EZRNError(QStringLiteral("Неизвестная функция: %1").arg(a));
    }
    case Unary: {
        const QVariant v = args[0]->Eval(ctx);
        if (a == QLatin1String("not"))
            return !frxeToBool(v);
        // Negating an integer keeps it an integer; other values become a double. A unary plus
        // returns its operand unchanged, even a text.
        if (a == QLatin1String("-"))
            return frxeIsInteger(v) ? QVariant(-v.toLongLong()) : QVariant(-frxeToNumber(v));
        return v;
    }
    case Binary: {
        // "and" and "or" evaluate the right side only when the left one does not decide the
        // result, so a condition may guard the expression after it. The operators further down
        // always evaluate both sides.
        if (a == QLatin1String("and"))
            return frxeToBool(args[0]->Eval(ctx)) && frxeToBool(args[1]->Eval(ctx));
        if (a == QLatin1String("or"))
            return frxeToBool(args[0]->Eval(ctx)) || frxeToBool(args[1]->Eval(ctx));
        const QVariant l = args[0]->Eval(ctx);
        const QVariant r = args[1]->Eval(ctx);
        if (a == QLatin1String("xor"))
            return frxeToBool(l) != frxeToBool(r);
        if (a == QLatin1String("="))
            return frxeCompare(l, r) == 0;
        if (a == QLatin1String("<>"))
            return frxeCompare(l, r) != 0;
        if (a == QLatin1String("<"))
            return frxeCompare(l, r) < 0;
        if (a == QLatin1String(">"))
            return frxeCompare(l, r) > 0;
        if (a == QLatin1String("<="))
            return frxeCompare(l, r) <= 0;
        if (a == QLatin1String(">="))
            return frxeCompare(l, r) >= 0;
        return frxeArith(a, l, r);
    }
    }
    return QVariant();
}

// ---- TfrxExpression ----

TfrxExpression::~TfrxExpression() = default;

// Builds the tree once; the nodes copy the names and values they need, so the tokens can go when
// this returns. Errors from the tokenizer and the parser are raised again with the whole
// expression in the message, because a report holds many of them.
std::shared_ptr<const TfrxExpression> TfrxExpression::Parse(const QString &text)
{
    std::shared_ptr<TfrxExpression> e(new TfrxExpression());
    e->m_text = text;
    try {
        const std::vector<TfrxToken> tokens = frxeTokenize(text);
        TfrxExprParser p(tokens);
        e->m_root = p.Expression();
        // Without this check a text such as "1 2" would parse as 1 and the rest would be dropped
        // unnoticed.
        if (p.Peek().kind != TfrxTokKind::End)
            throw EZRNError(QStringLiteral("лишний текст после выражения: '%1'").arg(p.Peek().text));
    } catch (const EZRNError &err) {
        throw EZRNError(QStringLiteral("Ошибка в выражении \"%1\": %2").arg(text, err.message()));
    }
    return e;
}

QVariant TfrxExpression::Evaluate(TfrxExprContext &context) const
{
    // An expression may lead to another one through the context, for example a variable whose
    // value is an expression. Each such step adds one level, and the guard turns an endless chain
    // into an error that names the text.
    TfrxDepthGuard guard(m_text);
    return m_root->Eval(context);
}

// The key is the exact text, so a difference in spaces or letter case makes a separate entry. A
// text that does not parse throws before the insert and leaves no entry behind.
std::shared_ptr<const TfrxExpression> TfrxExpressionCache::Get(const QString &text)
{
    auto it = m_cache.constFind(text);
    if (it != m_cache.cend())
        return *it;
    auto e = TfrxExpression::Parse(text);
    m_cache.insert(text, e);
    return e;
}

// ---- value texts ----

QString FrxValueToString(const QVariant &value)
{
    if (frxeIsNull(value))
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Fifteen significant digits hide the rounding noise of binary fractions: 0.1 + 0.2 is
        // shown as 0,3. The decimal comma is accepted by frxeToNumber, so the text can be read
        // back as a number.
        QString t = QString::number(value.toDouble(), 'g', 15);
        return t.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // A time of exactly midnight is taken to mean a date without a time and is left out.
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                                        : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    default:
        return value.toString();
    }
}

// Applies a pattern of 0, # and separators; other characters in it do not reach the result. With
// "#,##0.00" and 1234.5 there are two fixed decimals and one required integer digit, the number is
// written as 1234.50, and the result is 1, the thousand separator, 234, the decimal separator and
// 50.
QString FrxFormatFloat(const QString &pattern, double value, const QString &decimalSeparator,
                       const QString &thousandSeparator)
{
    // Sections "positive;negative;zero" are not used by the templates: the first one serves all.
    const QString p = pattern.section(QLatin1Char(';'), 0, 0);
    const qsizetype dot = p.indexOf(QLatin1Char('.'));
    // Each 0 after the point is a decimal that is always shown, each # one that is shown only when
    // needed.
    int decimals = 0;
    int optional = 0;
    if (dot >= 0) {
        for (qsizetype i = dot + 1; i < p.size(); ++i) {
            if (p[i] == QLatin1Char('0'))
                ++decimals;
            else if (p[i] == QLatin1Char('#'))
                ++optional;
        }
    }
    const bool grouping = p.left(dot < 0 ? p.size() : dot).contains(QLatin1Char(','));
    // The number is rounded to the largest count of decimals the pattern allows and without its
    // sign, which would otherwise get in the way of padding and grouping.
    QString digits = QString::number(std::fabs(value), 'f', decimals + optional);
    QString intPart = digits.section(QLatin1Char('.'), 0, 0);
    QString frac = digits.section(QLatin1Char('.'), 1, 1);
    // Drops trailing zeros, but only among the optional decimals: "0.0##" turns 2.5 into 2.500 and
    // then into 2 and 5, since one decimal is required.
    while (frac.size() > decimals && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    // Integer digits that the pattern makes optional ("#.##" of 0.5 gives ",5").
    qsizetype minInt = 0;
    for (qsizetype i = 0; i < (dot < 0 ? p.size() : dot); ++i)
        if (p[i] == QLatin1Char('0'))
            ++minInt;
    if (minInt == 0 && intPart == QLatin1String("0"))
        intPart.clear();
    // Pads with zeros up to the count in the pattern: "000" shows 7 as 007.
    while (intPart.size() < minInt)
        intPart.prepend(QLatin1Char('0'));
    if (grouping) {
        // Works from the right, so an inserted separator does not shift the positions still to
        // come: 1234567 gets one at 4, then one at 1. Stopping above 0 keeps a separator from
        // appearing in front of a three-digit number.
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, thousandSeparator);
    }
    QString out = intPart;
    if (!frac.isEmpty())
        out += decimalSeparator + frac;
    // The minus is added only when a digit other than zero is left after rounding, so -0.001 with
    // "0.00" is shown without a sign.
    const bool negative = value < 0 && (out.contains(QRegularExpression(QStringLiteral("[1-9]"))));
    return negative ? QLatin1Char('-') + out : out;
}

QString FrxFormatDateTime(const QString &pattern, const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    // Delphi's letters to Qt's: m after h is minutes (nn is minutes too).
    QString out;
    // Set by h and cleared by the next m. In "dd.mm.yyyy hh:mm" the first mm is therefore the
    // month and the second one the minutes.
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        // Letters are handled in runs of the same letter in any case, and the length of the run
        // chooses the form, such as 5, 05, or the short or full day name for d, dd, ddd and dddd.
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c)
            ++run;
        const QString letters = pattern.mid(i, run);
        if (c == QLatin1Char('d')) {
            out += run == 1   ? QString::number(value.date().day())
                   : run == 2 ? value.toString(QStringLiteral("dd"))
                              : value.toString(run == 3 ? QStringLiteral("ddd") : QStringLiteral("dddd"));
        } else if (c == QLatin1Char('m')) {
            // Three or more letters always mean the name of the month, even after the hour,
            // because minutes have no such form.
            if (afterHour && run <= 2)
                out += value.toString(run == 1 ? QStringLiteral("m") : QStringLiteral("mm"));
            else
                out += value.toString(run == 1   ? QStringLiteral("M")
                                      : run == 2 ? QStringLiteral("MM")
                                      : run == 3 ? QStringLiteral("MMM")
                                                 : QStringLiteral("MMMM"));
            afterHour = false;
        } else if (c == QLatin1Char('y')) {
            out += value.toString(run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"));
        } else if (c == QLatin1Char('h')) {
            out += value.toString(run == 1 ? QStringLiteral("H") : QStringLiteral("HH"));
            afterHour = true;
        } else if (c == QLatin1Char('n')) {
            out += value.toString(run == 1 ? QStringLiteral("m") : QStringLiteral("mm"));
        } else if (c == QLatin1Char('s')) {
            out += value.toString(run == 1 ? QStringLiteral("s") : QStringLiteral("ss"));
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Text in quotes is copied without them and its letters are not treated as codes. A
            // quote that is never closed takes the rest of the pattern. The index is already past
            // the quoted part, so the common step at the end of the loop is skipped.
            const qsizetype end = pattern.indexOf(pattern[i], i + 1);
            out += pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? pattern.size() : end + 1;
            continue;
        } else {
            out += letters;
        }
        i += run;
    }
    return out;
}

// Shows a value in the memo's display format. A format that is empty, not understood or unsuited
// to the type of the value leads to a break, and the plain text from FrxValueToString is shown;
// null gives an empty text whatever the format.
QString FrxFormatValue(const QVariant &value, const TfrxDisplayFormat &format)
{
    if (frxeIsNull(value))
        return QString();
    switch (format.kind) {
    case fkText:
        break;
    case fkNumeric: {
        // Numeric text is formatted like a number, while booleans and dates under a numeric format
        // keep their plain text.
        if (!frxeIsNumber(value) && !frxeIsText(value))
            break;
        double d = 0;
        try {
            d = frxeToNumber(value);
        } catch (const EZRNError &) {
            return FrxValueToString(value); // a text that is no number is shown as it is
        }
        const QString f = format.formatStr;
        if (f.isEmpty())
            break;
        // Two notations share this field: one beginning with a percent sign is handled further
        // down, anything else is a pattern for FrxFormatFloat.
        if (!f.startsWith(QLatin1Char('%')))
            return FrxFormatFloat(f, d, format.decimalSeparator, format.thousandSeparator);
        // %[width][.precision](f|n|g|d|m|e)
        static const QRegularExpression re(QStringLiteral("^%-?(\\d*)(?:\\.(\\d+))?([fngdme])$"),
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(f);
        if (!m.hasMatch())
            break;
        // The width in front of the point is accepted but has no effect. The precision is 2 when
        // it is left out.
        const int precision = m.captured(2).isEmpty() ? 2 : m.captured(2).toInt();
        const QChar kind = m.captured(3).at(0).toLower();
        if (kind == QLatin1Char('d'))
            return QString::number(qlonglong(std::llround(d)));
        if (kind == QLatin1Char('g'))
            return FrxValueToString(d).replace(QLatin1Char(','), format.decimalSeparator);
        if (kind == QLatin1Char('e'))
            return QString::number(d, 'e', precision).replace(QLatin1Char('.'), format.decimalSeparator);
        // The remaining kinds are rewritten as a pattern so that rounding, signs and separators
        // work as in FrxFormatFloat: "%2.2n" becomes "#,##0.00" and "%.0f" becomes "0".
        const QString pattern =
            (kind == QLatin1Char('n') || kind == QLatin1Char('m') ? QStringLiteral("#,##0")
                                                                  : QStringLiteral("0")) +
            (precision > 0 ? QLatin1Char('.') + QString(precision, QLatin1Char('0')) : QString());
        return FrxFormatFloat(pattern, d, format.decimalSeparator, format.thousandSeparator);
    }
    case fkDateTime:
        if (frxeIsDate(value) && !format.formatStr.isEmpty())
            return FrxFormatDateTime(format.formatStr, frxeToDateTime(value));
        break;
    case fkBoolean: {
        // The format holds two names with the false one first: "No,Yes" shows Yes for true. With
        // any other number of names the plain True or False is shown.
        const QStringList names = format.formatStr.split(QLatin1Char(','));
        if (names.size() == 2) {
            try {
                return names[frxeToBool(value) ? 1 : 0];
            } catch (const EZRNError &) {
                // A text that is neither true nor false cannot choose a name and is shown as it
                // is.
                break;
            }
        }
        break;
    }
    }
    return FrxValueToString(value);
}

// ---- memo texts ----

QList<TfrxTextPart> FindExpressionParts(const QString &text)
{
    // Each part is given by its start and length with both brackets included: "Sum: [Total]!"
    // yields start 5 and length 7. Parts come in text order and never overlap, which ExpandFrxText
    // relies on when it copies the text between them.
    QList<TfrxTextPart> parts;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('[')) {
            ++i;
            continue;
        }
        // The inner scan starts on the opening bracket itself, which raises the depth to 1, and
        // ends where it returns to 0, so nested brackets stay inside one part. Brackets within
        // quotes are not counted, so [Pos(']', s)] is found whole. Quotes outside a part have no
        // effect.
        int depth = 0;
        bool quoted = false;
        qsizetype j = i;
        for (; j < text.size(); ++j) {
            const QChar c = text[j];
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            else if (!quoted && c == QLatin1Char('['))
                ++depth;
            else if (!quoted && c == QLatin1Char(']') && --depth == 0)
                break;
        }
        if (j >= text.size())
            break; // an unclosed bracket is plain text
        parts.append({i, j - i + 1});
        i = j + 1;
    }
    return parts;
}

bool IsFrxPrintMacro(const QString &expression)
{
    const QString e = expression.trimmed();
    return e.compare(QLatin1String("TOTALPAGES#"), Qt::CaseInsensitive) == 0 ||
           e.compare(QLatin1String("COPYNAME#"), Qt::CaseInsensitive) == 0;
}

QString ExpandFrxText(const QString &text, TfrxExprContext &context, TfrxExpressionCache &cache,
                      const TfrxDisplayFormat *format)
{
    // Text and results are joined in one pass and the output is not searched again, so brackets
    // inside a field's value are printed and not evaluated.
    const QList<TfrxTextPart> parts = FindExpressionParts(text);
    if (parts.isEmpty())
        return text;
    QString out;
    qsizetype last = 0;
    for (const TfrxTextPart &part : parts) {
        out += QStringView(text).mid(last, part.start - last);
        // Cuts off the two brackets; the rest is both the expression and its key in the cache.
        const QString expr = text.mid(part.start + 1, part.length - 2);
        if (IsFrxPrintMacro(expr)) {
            // A print macro is copied with its brackets and never evaluated, so it is still there
            // in the returned text.
            out += text.mid(part.start, part.length);
        } else if (!expr.trimmed().isEmpty()) {
            const QVariant v = cache.Get(expr)->Evaluate(context);
            out += format ? FrxFormatValue(v, *format) : FrxValueToString(v);
        }
        last = part.start + part.length;
    }
    out += QStringView(text).mid(last);
    return out;
}

// ---- the report script ----

class TfrxScriptStmt
{
public:
    enum Kind { Assign, If, Block, CallProc };
    Kind kind = Block;
    QString object, property; // Assign: object may be empty; CallProc: property = procedure name
    // The value of an Assign or the condition of an If; empty for the other kinds.
    std::unique_ptr<TfrxExprNode> expr;
    std::vector<std::unique_ptr<TfrxScriptStmt>> body; // Block; If: [then, else?]
};

// A parsed procedure. Parameters are not kept, because the parser skips them and a body can work
// only with what the context offers.
class TfrxScriptProc
{
public:
    QString name;
    std::vector<std::unique_ptr<TfrxScriptStmt>> body;
};

namespace {

class TfrxScriptParser : public TfrxTokenCursor
{
public:
    explicit TfrxScriptParser(const std::vector<TfrxToken> &tokens) : TfrxTokenCursor(tokens, 0) {}

    // Reads procedures and main blocks until the text ends and adds the procedures under their
    // upper-case names, so calls ignore letter case. When a name is declared twice the later one
    // replaces the earlier.
    void Parse(QHash<QString, std::shared_ptr<TfrxScriptProc>> &procs)
    {
        while (Peek().kind != TfrxTokKind::End) {
            if (IsWord("procedure")) {
                Next();
                auto proc = std::make_shared<TfrxScriptProc>();
                proc->name = Ident();
                SkipParams();
                Expect(";");
                if (IsWord("var"))
                    throw EZRNError(QStringLiteral("локальные переменные не поддерживаются"));
                ExpectWord("begin");
                StatementList(proc->body);
                ExpectWord("end");
                Expect(";");
                procs.insert(proc->name.toUpper(), proc);
            } else if (IsWord("begin")) {
                // The main block of the script: empty in the templates, nothing to run.
                Next();
                std::vector<std::unique_ptr<TfrxScriptStmt>> ignored;
                // The main block must still be valid syntax, although its statements are thrown
                // away when this scope ends.
                StatementList(ignored);
                ExpectWord("end");
                if (IsOp(".") || IsOp(";"))
                    Next();
            } else {
                throw EZRNError(QStringLiteral("ожидается procedure, найдено '%1'").arg(Peek().text));
            }
        }
    }

    // The line of the token where parsing stopped. Load uses it for the error message, since the
    // parser's own messages carry no position.
    int Line() const { return m_t[m_pos].line; }

private:
    void ExpectWord(const char *w)
    {
        if (!IsWord(w))
            throw EZRNError(QStringLiteral("ожидается %1").arg(QLatin1String(w)));
        Next();
    }
    QString Ident()
    {
        if (Peek().kind != TfrxTokKind::Ident)
            throw EZRNError(QStringLiteral("ожидается имя"));
        return Next().text;
    }
    // Passes over a parameter list such as (Sender: TfrxComponent) up to the first closing
    // bracket. Without a list it does nothing, so both forms of declaration are accepted.
    void SkipParams()
    {
        if (!IsOp("("))
            return;
        while (!IsOp(")")) {
            if (Peek().kind == TfrxTokKind::End)
                throw EZRNError(QStringLiteral("ожидается ')'"));
            Next();
        }
        Next();
    }
    std::unique_ptr<TfrxExprNode> Expr()
    {
        // A separate expression parser works on the same tokens from the current position. It
        // stops at the first token that cannot continue the expression, such as "then" or ";", and
        // its position has to be copied back so that the script goes on from there.
        TfrxExprParser p(m_t, m_pos);
        auto e = p.Expression();
        m_pos = p.Pos();
        return e;
    }

    // Reads statements up to "end" but leaves that word to the caller. Extra semicolons are
    // skipped, and the one before "end" may be left out.
    void StatementList(std::vector<std::unique_ptr<TfrxScriptStmt>> &out)
    {
        while (!IsWord("end")) {
            if (Peek().kind == TfrxTokKind::End)
                throw EZRNError(QStringLiteral("ожидается end"));
            if (IsOp(";")) {
                Next();
                continue;
            }
            out.push_back(Statement());
            if (!IsWord("end"))
                Expect(";");
        }
    }

    // Reads one statement without its closing semicolon, which StatementList expects. This is what
    // lets "else" follow the first branch directly.
    std::unique_ptr<TfrxScriptStmt> Statement()
    {
        auto s = std::make_unique<TfrxScriptStmt>();
        if (IsWord("begin")) {
            Next();
            s->kind = TfrxScriptStmt::Block;
            StatementList(s->body);
            ExpectWord("end");
            return s;
        }
        if (IsWord("if")) {
            Next();
            s->kind = TfrxScriptStmt::If;
            s->expr = Expr();
            ExpectWord("then");
            s->body.push_back(Statement());
            // Checked right after the inner statement, so in nested conditions an "else" belongs
            // to the nearest "if".
            if (IsWord("else")) {
                Next();
                s->body.push_back(Statement());
            }
            return s;
        }
        // What the statement is becomes clear only after the whole dotted name: ":=" makes it an
        // assignment, otherwise a single name is a procedure call without arguments.
        QStringList path{Ident()};
        while (IsOp(".")) {
            Next();
            path << Ident();
        }
        if (IsOp(":=")) {
            Next();
            s->kind = TfrxScriptStmt::Assign;
            if (path.size() > 1) {
                s->object = path.first();
                // Memo1.Memo.Text := ... sets the text.
                s->property = path.last();
            } else {
                s->property = path.first();
            }
            s->expr = Expr();
            return s;
        }
        if (path.size() != 1)
            throw EZRNError(QStringLiteral("ожидается ':='"));
        s->kind = TfrxScriptStmt::CallProc;
        s->property = path.first();
        return s;
    }
};

// Declared ahead because statements and statement lists call each other: a block runs a list, and
// a list runs its statements.
void frxeRunStatements(const QHash<QString, std::shared_ptr<TfrxScriptProc>> &procs,
                       const std::vector<std::unique_ptr<TfrxScriptStmt>> &body, TfrxExprContext &ctx);

void frxeRunStatement(const QHash<QString, std::shared_ptr<TfrxScriptProc>> &procs, const TfrxScriptStmt &s,
                      TfrxExprContext &ctx)
{
    switch (s.kind) {
    case TfrxScriptStmt::Assign:
        // The value is computed before the context is asked to store it, so an expression may read
        // the property it is about to change. An assignment to a bare name passes an empty object.
        ctx.Assign(s.object, s.property, s.expr->Eval(ctx));
        break;
    case TfrxScriptStmt::If:
        if (frxeToBool(s.expr->Eval(ctx)))
            frxeRunStatement(procs, *s.body[0], ctx);
        else if (s.body.size() > 1)
            frxeRunStatement(procs, *s.body[1], ctx);
        break;
    case TfrxScriptStmt::Block:
        frxeRunStatements(procs, s.body, ctx);
        break;
    case TfrxScriptStmt::CallProc: {
        // Procedures are looked up when the call runs, so one may call another that is declared
        // later. A wrong name is noticed only when the statement is reached.
        auto it = procs.constFind(s.property.toUpper());
        if (it == procs.cend())
            throw EZRNError(QStringLiteral("Неизвестная процедура: %1").arg(s.property));
        // Counts the call in the same depth as expressions, so a procedure that calls itself ends
        // with an error. The count is released when this case is left.
        TfrxDepthGuard guard(s.property);
        frxeRunStatements(procs, (*it)->body, ctx);
        break;
    }
    }
}

void frxeRunStatements(const QHash<QString, std::shared_ptr<TfrxScriptProc>> &procs,
                       const std::vector<std::unique_ptr<TfrxScriptStmt>> &body, TfrxExprContext &ctx)
{
    for (const auto &s : body)
        frxeRunStatement(procs, *s, ctx);
}

} // namespace

TfrxScript::TfrxScript() = default;
TfrxScript::~TfrxScript() = default;

void TfrxScript::Load(const QString &text)
{
    // The old procedures go first, so a failed load leaves an empty script and not the previous
    // one.
    m_procs.clear();
    std::vector<TfrxToken> tokens;
    try {
        // Tokenizer messages already contain the line, which is why they are wrapped here
        // separately from parser errors.
        tokens = frxeTokenize(text);
    } catch (const EZRNError &e) {
        throw EZRNError(QStringLiteral("Ошибка в сценарии отчета: %1").arg(e.message()));
    }
    // Created outside the try block so that the handler can still ask it for the line. The tokens
    // are declared before it because it only refers to them.
    TfrxScriptParser p(tokens);
    try {
        p.Parse(m_procs);
    } catch (const EZRNError &e) {
        // Removes the procedures read before the error, so a broken script cannot be run in part.
        m_procs.clear();
        throw EZRNError(
            QStringLiteral("Ошибка в сценарии отчета (строка %1): %2").arg(p.Line()).arg(e.message()));
    }
}

// Tells whether Run would find the name, in any letter case, so that a caller can avoid the error
// Run raises for a missing procedure.
bool TfrxScript::HasProcedure(const QString &name) const
{
    return m_procs.contains(name.toUpper());
}

// Runs one procedure against the given context. The script itself does not change, so every effect
// goes through the context. An error stops the procedure at that statement, and assignments
// already made are not undone here.
void TfrxScript::Run(const QString &name, TfrxExprContext &context) const
{
    auto it = m_procs.constFind(name.toUpper());
    if (it == m_procs.cend())
        throw EZRNError(QStringLiteral("Неизвестная процедура: %1").arg(name));
    TfrxDepthGuard guard(name);
    frxeRunStatements(m_procs, (*it)->body, context);
}
