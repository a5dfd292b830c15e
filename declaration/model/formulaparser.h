// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

// The arithmetic formula parser the data module's invoices evaluate their
// service prices with. The calculation library owns the parser and installs
// its factory at start (InstallDeclarationCalc); below it the data module
// reaches the parser only through this interface.
class IFormulaParser
{
public:
    // Asked for every identifier that is not a function or MOD, with the name
    // as typed; sets found when it knows the name.
    using TGetVarEvent = std::function<void(const QString &name, double &value, bool &found)>;

    virtual ~IFormulaParser() = default;

    virtual void SetParseString(const QString &text) = 0;
    virtual void SetOnGetVar(TGetVarEvent handler) = 0;
    // Evaluates the parse string; false on a syntax or math error.
    virtual bool Parse() = 0;
    virtual double ParseValue() const = 0;
    virtual bool ParseError() const = 0;
    // 0 with no error or a math error, else 1 stack full, 3 operand expected,
    // 4 operator expected, 5 "(" expected, 6 ")" or operator expected,
    // 7 invalid number.
    virtual int ErrorCode() const = 0;
    // 1-based position in the parse string where the parse stopped.
    virtual int Position() const = 0;
};

using TFormulaParserFactory = std::function<std::unique_ptr<IFormulaParser>()>;

// The installed factory (empty until the calculation installs it).
DECLARATION_EXPORT TFormulaParserFactory &FormulaParserFactory();

// A new parser from the installed factory; without one, logs once that the
// formula parser is not installed and answers nullptr.
DECLARATION_EXPORT std::unique_ptr<IFormulaParser> CreateFormulaParser();
