// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/mathparser.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// Ends a parse from any depth of the grammar; the code and position are set before.
struct TMathParserStop
{
};

// Only Latin letters count; a Cyrillic letter starts no name and becomes a bad token in NextToken.
bool MathParserIsLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool MathParserIsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Rounds to the nearest integer, halves to the even neighbour.
long double MathParserRoundEven(long double x)
{
    // std::round takes halves away from zero, so an odd result of a half is moved one step back:
    // 2.5 goes to 3 and then 2, 3.5 stays at 4, and -2.5 goes to -3 and then -2.
    const long double r = std::round(x);
    if (std::fabs(x - std::trunc(x)) == 0.5L && std::fmod(r, 2.0L) != 0)
        return r - std::copysign(1.0L, x);
    return r;
}

} // namespace

// Evaluates while parsing, by recursive descent: Expression calls Term, then Factor, Power, Unary
// and Primary, each reading one token ahead in m_lex. All state is reset first, so one parser can
// evaluate many strings. Any failure throws TMathParserStop and ends here with a value of 0.
bool TMathParser::Parse()
{
    m_position = 1;
    m_tokenLen = 0;
    m_depth = 0;
    m_errorCode = 0;
    m_parseError = false;
    m_value = 0;
    long double value = 0;
    try {
        Push(); // the start state
        NextToken();
        value = Expression(false);
        // Whatever remains after a complete expression, such as the bracket in "1)", is an error.
        if (m_lex.token != tkEol)
            SyntaxError(4);
    } catch (const TMathParserStop &) {
        // Code 0 marks a math error or a "!" token; these make the parse fail without a call to
        // the handler.
        if (m_errorCode != 0 && OnParseError)
            OnParseError(m_errorCode);
        m_parseError = true;
        m_value = 0;
        return false;
    }
    m_value = value;
    return true;
}

// The depth only counts entries, as the values themselves live in C++ locals. It still limits
// nesting, because every level of brackets, signs or powers adds to it before recursing.
void TMathParser::Push()
{
    if (++m_depth > MaxStack)
        SyntaxError(1);
}

void TMathParser::SyntaxError(int code)
{
    m_errorCode = code;
    // For these codes the position moves back to the start of the offending token; for others it
    // stays where the code before the call left it.
    if (code >= 3 && code <= 6)
        m_position = m_lex.start;
    throw TMathParserStop();
}

void TMathParser::MathError()
{
    m_errorCode = 0;
    throw TMathParserStop();
}

void TMathParser::NextToken()
{
    const QString &s = ParseString;
    const int n = int(s.size());
    // m_position counts from 1 and the string index from 0. After a token it stands on the
    // character that follows.
    int i = m_position - 1;
    while (i < n && s.at(i) == u' ')
        ++i;
    m_lex = TLexeme();
    m_lex.start = i + 1;
    if (i >= n) {
        m_lex.token = tkEol;
        m_position = i + 1;
        m_tokenLen = 0;
        return;
    }
    const QChar c = s.at(i);
    int end = i + 1;
    if (c == u'!') {
        m_lex.token = tkErr;
        m_position = end;
        m_tokenLen = 1;
        throw TMathParserStop();
    }
    if (MathParserIsDigit(c) || c == u'.') {
        std::string text;
        bool dot = false;
        end = i;
        // A second dot ends the number, so "1.2.3" reads as 1.2 followed by .3, which Power
        // rejects as two operands in a row.
        while (end < n && (MathParserIsDigit(s.at(end)) || (s.at(end) == u'.' && !dot))) {
            dot = dot || s.at(end) == u'.';
            text += char(s.at(end).unicode());
            ++end;
        }
        if (text == ".") {
            m_lex.token = tkBad;
        } else {
            if (end < n && (s.at(end) == u'E' || s.at(end) == u'e')) {
                text += 'E';
                ++end;
                if (end < n && (s.at(end) == u'+' || s.at(end) == u'-'))
                    text += char(s.at(end++).unicode());
                // At most four exponent digits are taken; a fifth is not part of this number.
                for (int digits = 0; digits < 4 && end < n && MathParserIsDigit(s.at(end)); ++digits)
                    text += char(s.at(end++).unicode());
            }
            if (text.front() == '.')
                text.insert(text.begin(), '0');
            long double value = 0;
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // For "1E" the conversion stops at the E, so the error position is 2. A value out of
            // range is reported at the start of the number.
            if (ec != std::errc() || ptr != text.data() + text.size()) {
                // the character the conversion stopped at (the "0" put in front is not the user's)
                const int consumed = int(ptr - text.data()) - (s.at(i) == u'.' ? 1 : 0);
                m_lex.start = i + 1;
                m_position = i + 1 + (ec == std::errc() ? std::max(consumed, 0) : 0);
                m_errorCode = 7;
                m_tokenLen = end - i;
                throw TMathParserStop();
            }
            m_lex.token = tkNum;
            m_lex.value = value;
        }
    } else if (MathParserIsLetter(c)) {
        while (end < n &&
               (MathParserIsLetter(s.at(end)) || MathParserIsDigit(s.at(end)) || s.at(end) == u'_'))
            ++end;
        const QString name = s.mid(i, end - i);
        const QString upper = name.toUpper();
        static const QStringList functions{
            QStringLiteral("ABS"), QStringLiteral("ATAN"),  QStringLiteral("COS"), QStringLiteral("EXP"),
            QStringLiteral("LN"),  QStringLiteral("ROUND"), QStringLiteral("SIN"), QStringLiteral("SQRT"),
            QStringLiteral("SQR"), QStringLiteral("TRUNC")};
        // Function names and MOD are matched in any letter case and before variables, so a
        // variable called "abs" is never asked for.
        if (functions.contains(upper)) {
            m_lex.token = tkFunc;
            m_lex.name = upper;
        } else if (upper == u"MOD") {
            m_lex.token = tkMod;
        } else {
            double value = 0;
            bool found = false;
            if (OnGetVar)
                OnGetVar(name, value, found);
            // An unknown name becomes a bad token, not an exception, and the grammar reports it
            // with the code that fits its place.
            m_lex.token = found ? tkNum : tkBad;
            m_lex.value = value;
        }
    } else {
        switch (c.unicode()) {
        case u'(':
            m_lex.token = tkOParen;
            break;
        case u')':
            m_lex.token = tkCParen;
            break;
        case u'*':
            m_lex.token = tkTimes;
            break;
        case u'+':
            m_lex.token = tkPlus;
            break;
        case u'-':
            m_lex.token = tkMinus;
            break;
        case u'/':
            m_lex.token = tkDivide;
            break;
        case u'^':
            m_lex.token = tkExpo;
            break;
        default:
            m_lex.token = tkBad;
            break;
        }
    }
    m_position = end + 1;
    m_tokenLen = end - i;
}

// Equal operators group from the left: 8-3-2 gives 3. Pop(2) removes the operator and the right
// operand, so one entry stands for the running result.
long double TMathParser::Expression(bool inBrackets)
{
    long double a = Term(inBrackets);
    while (m_lex.token == tkPlus || m_lex.token == tkMinus) {
        const bool plus = m_lex.token == tkPlus;
        Push();
        NextToken();
        const long double b = Term(inBrackets);
        Pop(2);
        a = plus ? a + b : a - b;
    }
    return a;
}

long double TMathParser::Term(bool inBrackets)
{
    long double a = Factor(inBrackets);
    while (m_lex.token == tkTimes || m_lex.token == tkDivide) {
        const bool times = m_lex.token == tkTimes;
        Push();
        NextToken();
        // Later operands skip Factor, so "7 MOD 4 * 2" gives 6 while "2 * 7 MOD 4" is a syntax
        // error.
        const long double b = Power(inBrackets);
        Pop(2);
        if (times) {
            a *= b;
        } else {
            if (b == 0)
                MathError();
            a /= b;
        }
    }
    // MOD continues only the first factor of a term
    if (m_lex.token == tkMod)
        SyntaxError(inBrackets ? 6 : 4);
    return a;
}

long double TMathParser::Factor(bool inBrackets)
{
    long double a = Power(inBrackets);
    while (m_lex.token == tkMod) {
        Push();
        NextToken();
        const long double b = Power(inBrackets);
        Pop(2);
        // Both operands are rounded first: 7.5 MOD 3 becomes 8 MOD 3 and gives 2. A divisor such
        // as 0.5 rounds to 0 and is a math error.
        const long double x = MathParserRoundEven(a);
        const long double y = MathParserRoundEven(b);
        if (y == 0)
            MathError();
        a = std::fmod(x, y);
    }
    return a;
}

long double TMathParser::Power(bool inBrackets)
{
    const long double a = Unary();
    // Two operands with no operator between them, as in "2 3" or "2(3)", are caught here.
    if (m_lex.token == tkNum || m_lex.token == tkFunc || m_lex.token == tkOParen || m_lex.token == tkBad)
        SyntaxError(inBrackets ? 6 : 4);
    if (m_lex.token != tkExpo)
        return a;
    Push();
    NextToken();
    // Recursing for the exponent groups powers from the right: 2^3^2 is 2^9, or 512.
    const long double b = Power(inBrackets);
    Pop(2);
    // The power is computed through the logarithm, so the base must be positive. The sign is taken
    // by Unary before this, so "-2^2" has the base -2 and fails; so does a base of 0.
    if (a <= 0)
        MathError();
    const long double e = std::log(a) * b;
    if (std::fabs(e) > 11356)
        MathError();
    return std::exp(e);
}

long double TMathParser::Unary()
{
    if (m_lex.token != tkMinus)
        return Primary();
    Push();
    NextToken();
    // "--2" is refused, but "-(-2)" is accepted because the bracket starts a new expression.
    if (m_lex.token == tkMinus)
        SyntaxError(3);
    const long double a = Primary();
    Pop(1);
    return -a;
}

// Each operand leaves exactly one entry on the counted stack, which the callers' Pop(2) relies on.
// A bracket pair drops two of its three entries, a function call three of its four.
long double TMathParser::Primary()
{
    switch (m_lex.token) {
    case tkNum: {
        Push();
        const long double v = m_lex.value;
        NextToken();
        return v;
    }
    case tkOParen: {
        Push();
        NextToken();
        const long double v = Expression(true);
        if (m_lex.token != tkCParen)
            SyntaxError(6);
        Push();
        Pop(2);
        NextToken();
        return v;
    }
    case tkFunc: {
        // Copied because the next NextToken overwrites m_lex.
        const QString name = m_lex.name;
        Push();
        NextToken();
        if (m_lex.token != tkOParen)
            SyntaxError(5);
        Push();
        NextToken();
        const long double x = Expression(true);
        if (m_lex.token != tkCParen)
            SyntaxError(6);
        Push();
        Pop(3);
        // The function is evaluated before the next token is read, so a math error in it comes
        // ahead of a fault in the text that follows.
        const long double v = CallFunction(name, x);
        NextToken();
        return v;
    }
    default:
        SyntaxError(3);
    }
}

// Arguments outside a function's range end the parse as a math error, without a code. The name
// comes from the list in NextToken, so whatever passes all the tests here is SQR.
long double TMathParser::CallFunction(const QString &name, long double x)
{
    if (name == u"ABS")
        return std::fabs(x);
    if (name == u"ATAN")
        return std::atan(x);
    if (name == u"COS" || name == u"SIN") {
        if (std::fabs(x) > 9E18L)
            MathError();
        return name == u"COS" ? std::cos(x) : std::sin(x);
    }
    if (name == u"EXP") {
        if (std::fabs(x) > 11356)
            MathError();
        return std::exp(x);
    }
    if (name == u"LN") {
        if (x <= 0)
            MathError();
        return std::log(x);
    }
    if (name == u"ROUND" || name == u"TRUNC") {
        if (std::fabs(x) > 1E9L)
            MathError();
        return name == u"ROUND" ? MathParserRoundEven(x) : std::trunc(x);
    }
    if (name == u"SQRT") {
        if (x < 0)
            MathError();
        return std::sqrt(x);
    }
    // SQR
    if (std::fabs(x) > 1E2466L)
        MathError();
    return x * x;
}

void InstallFormulaParser()
{
    // Each call of the factory makes a new parser, so formulas evaluated with separate parsers
    // share no position or error state.
    FormulaParserFactory() = [] { return std::make_unique<TMathParser>(); };
}
