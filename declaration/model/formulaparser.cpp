// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/formulaparser.h"

#include "declaration/model/declrefdata.h"

TFormulaParserFactory &FormulaParserFactory()
{
    // Built on first use, so start-up code can install its factory in whatever order the modules
    // initialise.
    static TFormulaParserFactory factory;
    return factory;
}

std::unique_ptr<IFormulaParser> CreateFormulaParser()
{
    // An empty std::function tests false; callers must expect nullptr.
    if (const TFormulaParserFactory &factory = FormulaParserFactory())
        return factory();
    LogMissingReference(QStringLiteral("Разбор формул (калькулятор формул не установлен)"));
    return nullptr;
}
