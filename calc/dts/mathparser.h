// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "declaration/model/formulaparser.h"

#include <QtCore/QString>

#include <functional>

// Evaluates an arithmetic formula typed by the user: numbers, variables the
// caller names through OnGetVar, + - * / ^ MOD, brackets and the functions
// ABS ATAN COS EXP LN ROUND SIN SQRT SQR TRUNC. Precedence from the loosest:
// + and -; * and /; MOD (which may only continue a term's first factor, so
// "a mod b * c" is (a mod b) * c and "a * b mod c" is an error); ^ (right
// associative); a unary minus on one operand. Values are extended floats.
// A syntax error sets ErrorCode (1 stack full, 3 operand expected, 4
// operator expected, 5 "(" expected after a function name, 6 ")" or operator
// expected, 7 invalid number) and calls OnParseError; a math error (division
// by zero, a function outside its range) and the error character "!" set
// ParseError without a code. Nothing is raised for a formula's errors.
class CALC_EXPORT TMathParser : public IFormulaParser
{
public:
    using TParseErrorEvent = std::function<void(int parseError)>;

    // The parse stack's depth: the open brackets and pending operators of one formula.
    static constexpr int MaxStack = 15;

    enum TToken {
        tkPlus = 0,
        tkMinus = 1,
        tkTimes = 2,
        tkDivide = 3,
        tkExpo = 4,
        tkOParen = 5,
        tkCParen = 6,
        tkNum = 7,
        tkFunc = 8,
        tkEol = 9,
        tkBad = 10,
        tkErr = 11,
        tkMod = 12
    };

    QString ParseString;
    TGetVarEvent OnGetVar;
    TParseErrorEvent OnParseError;

    void SetParseString(const QString &text) override { ParseString = text; }
    void SetOnGetVar(TGetVarEvent handler) override { OnGetVar = std::move(handler); }
    bool Parse() override;
    double ParseValue() const override { return double(m_value); }
    long double ExtendedValue() const { return m_value; }
    bool ParseError() const override { return m_parseError; }
    int ErrorCode() const override { return m_errorCode; }
    int Position() const override { return m_position; }
    int TokenLen() const { return m_tokenLen; }

private:
    struct TLexeme
    {
        TToken token = tkEol;
        long double value = 0;
        QString name; // the function's name in upper case
        int start = 1;
    };

    void NextToken();
    long double Expression(bool inBrackets);
    long double Term(bool inBrackets);
    long double Factor(bool inBrackets);
    long double Power(bool inBrackets);
    long double Unary();
    long double Primary();
    long double CallFunction(const QString &name, long double x);
    void Push();
    void Pop(int count) { m_depth -= count; }
    [[noreturn]] void SyntaxError(int code);
    [[noreturn]] void MathError();

    TLexeme m_lex;
    int m_position = 1;
    int m_tokenLen = 0;
    int m_depth = 0;
    int m_errorCode = 0;
    bool m_parseError = false;
    long double m_value = 0;
};

// Makes CreateFormulaParser() give a TMathParser.
CALC_EXPORT void InstallFormulaParser();
