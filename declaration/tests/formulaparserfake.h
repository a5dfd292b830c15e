// SPDX-License-Identifier: GPL-3.0-or-later
// A small formula parser for the tests of the data module's invoices: + - * /,
// parentheses, numbers and names asked through OnGetVar. Installed as the
// parser factory while the object lives.
#pragma once

#include "declaration/model/formulaparser.h"

// Evaluates an arithmetic formula while reading it, with no tree in between: expression() handles
// + and -, term() handles * and /, and factor() handles numbers, names and parentheses, calling
// back into expression(). Parse() starts again at the first character and leaves value, position
// and error code in members that the getters report, so the text and the handler for names have to
// be set before it. The factory class at the end installs this parser while its object lives.
class TTestFormulaParser : public IFormulaParser
{
public:
    void SetParseString(const QString &text) override { m_text = text; }
    void SetOnGetVar(TGetVarEvent handler) override { m_getVar = std::move(handler); }
    bool Parse() override
    {
        m_pos = 0;
        m_error = 0;
        m_value = expression();
        skipBlanks();
        // Text left after a complete expression is an error of its own: for "2 3" both loops stop
        // at the 3 without an error, and this gives 4.
        if (!m_error && m_pos < m_text.size())
            m_error = 4;
        return !m_error;
    }
    double ParseValue() const override { return m_value; }
    bool ParseError() const override { return m_error != 0; }
    int ErrorCode() const override { return m_error; }
    int Position() const override { return int(m_pos) + 1; }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    double expression()
    {
        double v = term();
        for (skipBlanks(); !m_error && m_pos < m_text.size(); skipBlanks()) {
            const QChar op = m_text[m_pos];
            if (op != u'+' && op != u'-')
                break;
            ++m_pos;
            // The left operand is the value gathered so far, so operators of one rank group from
            // the left: 8-3-2 is 5-2, which gives 3.
            v = op == u'+' ? v + term() : v - term();
        }
        return v;
    }
    double term()
    {
        double v = factor();
        for (skipBlanks(); !m_error && m_pos < m_text.size(); skipBlanks()) {
            const QChar op = m_text[m_pos];
            if (op != u'*' && op != u'/')
                break;
            ++m_pos;
            const double r = factor();
            v = op == u'*' ? v * r : v / r;
        }
        return v;
    }
    double factor()
    {
        skipBlanks();
        if (m_pos >= m_text.size()) {
            m_error = 3;
            return 0;
        }
        if (m_text[m_pos] == u'(') {
            ++m_pos;
            const double v = expression();
            skipBlanks();
            // A missing parenthesis replaces an error found inside: for "(" alone the inner
            // factor() sets 3, then this sets 6.
            if (m_pos >= m_text.size() || m_text[m_pos] != u')')
                m_error = 6;
            else
                ++m_pos;
            return v;
        }
        const qsizetype start = m_pos;
        if (m_text[m_pos].isDigit()) {
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == u'.'))
                ++m_pos;
            return m_text.mid(start, m_pos - start).toDouble();
        }
        while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_'))
            ++m_pos;
        if (m_pos == start) {
            m_error = 3;
            return 0;
        }
        double v = 0;
        bool found = false;
        if (m_getVar)
            m_getVar(m_text.mid(start, m_pos - start), v, found);
        if (!found)
            m_error = 3;
        return v;
    }

    QString m_text;
    TGetVarEvent m_getVar;
    qsizetype m_pos = 0;
    int m_error = 0;
    double m_value = 0;
};

class TTestFormulaParserFactory
{
public:
    // The former factory is saved before the body replaces it, so nested objects must end in
    // reverse order.
    TTestFormulaParserFactory() : m_saved(FormulaParserFactory())
    {
        FormulaParserFactory() = [] { return std::make_unique<TTestFormulaParser>(); };
    }
    ~TTestFormulaParserFactory() { FormulaParserFactory() = m_saved; }
    // A copy would put the saved factory back a second time.
    TTestFormulaParserFactory(const TTestFormulaParserFactory &) = delete;
    TTestFormulaParserFactory &operator=(const TTestFormulaParserFactory &) = delete;

private:
    TFormulaParserFactory m_saved;
};
