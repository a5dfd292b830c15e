// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"
#include "report/engine/frxobjects.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

// What an expression may reach: data fields and object properties, names
// (variables, built-in values), declared functions. Nothing else: the
// language has no access to files, the network or processes.
class PRINTING_EXPORT TfrxExprContext
{
public:
    virtual ~TfrxExprContext();
    // `owner`."member": a data field of the data set `owner`, or a property of
    // the object named `owner`. Raises EZRNError for an unknown data set or field.
    virtual QVariant MemberValue(const QString &owner, const QString &member) = 0;
    // A plain name; false when there is no such name.
    virtual bool NameValue(const QString &name, QVariant &out) = 0;
    // A declared (host) function; false when no function of that name is declared.
    virtual bool CallFunction(const QString &name, const QVariantList &args, QVariant &out) = 0;
    // A function that is neither declared nor built in (the user functions of
    // older reports); false, the default, leaves it unknown.
    virtual bool CallUndeclared(const QString &name, const QVariantList &args, QVariant &out);
    // Assignments of the report script: `object`.`property` := value, or a
    // variable when `object` is empty. The default raises.
    virtual void Assign(const QString &object, const QString &property, const QVariant &value);
};

class TfrxExprNode;

// A parsed expression: literals ('text', numbers, True/False), data fields
// (DS."FIELD", <DS."FIELD">, DS.FIELD), names, calls, the operators
// + - * / div mod, = <> < > <= >=, and or not, and parentheses. Immutable;
// may be shared between evaluations.
class PRINTING_EXPORT TfrxExpression
{
public:
    // Raises EZRNError "Ошибка в выражении \"%s\": ..." for a text that does not parse.
    static std::shared_ptr<const TfrxExpression> Parse(const QString &text);
    ~TfrxExpression();

    const QString &Text() const { return m_text; }
    // Raises EZRNError for an unknown name, function or data set, a type error,
    // or an evaluation that nests deeper than the engine allows (a recursion).
    QVariant Evaluate(TfrxExprContext &context) const;

private:
    TfrxExpression() = default;
    QString m_text;
    std::unique_ptr<TfrxExprNode> m_root;
};

// Parses expressions once per text.
class PRINTING_EXPORT TfrxExpressionCache
{
public:
    std::shared_ptr<const TfrxExpression> Get(const QString &text);
    void Clear() { m_cache.clear(); }

private:
    QHash<QString, std::shared_ptr<const TfrxExpression>> m_cache;
};

// The text of a value as a memo shows it without a display format.
PRINTING_EXPORT QString FrxValueToString(const QVariant &value);
// The text of a value under a memo's display format.
PRINTING_EXPORT QString FrxFormatValue(const QVariant &value, const TfrxDisplayFormat &format);
// Delphi's FormatFloat ("#,##0.00") and FormatDateTime ("dd.mm.yyyy hh:nn") patterns.
PRINTING_EXPORT QString FrxFormatFloat(const QString &pattern, double value,
                                       const QString &decimalSeparator = QStringLiteral(","),
                                       const QString &thousandSeparator = QStringLiteral(" "));
PRINTING_EXPORT QString FrxFormatDateTime(const QString &pattern, const QDateTime &value);

// The positions of the "[expression]" parts of a memo text, brackets included;
// brackets inside quoted texts and nested brackets are honoured.
struct TfrxTextPart
{
    qsizetype start;
    qsizetype length;
};
PRINTING_EXPORT QList<TfrxTextPart> FindExpressionParts(const QString &text);

// Macros that stay in a prepared text until it is printed ("[TOTALPAGES#]", "[COPYNAME#]").
PRINTING_EXPORT bool IsFrxPrintMacro(const QString &expression);

// Fills every "[expression]" part of `text`; values are shown under `format`.
PRINTING_EXPORT QString ExpandFrxText(const QString &text, TfrxExprContext &context,
                                      TfrxExpressionCache &cache, const TfrxDisplayFormat *format = nullptr);

class TfrxScriptProc;

// The report script: procedures the objects name as their OnBeforePrint and
// OnAfterPrint handlers, in the script language's own form:
//   procedure Memo1OnBeforePrint(Sender: TfrxComponent);
//   begin
//     if <Decl."G07"> = '' then Memo1.Visible := False else Memo1.Text := 'N ' + <Decl."G07">;
//   end;
// Statements: assignments (object.property := expression, variable := expression),
// if/then/else, begin/end blocks, calls of other procedures of the script.
class PRINTING_EXPORT TfrxScript
{
public:
    TfrxScript();
    ~TfrxScript();
    // Raises EZRNError "Ошибка в сценарии отчета (строка %d): ..." for a text that does not parse.
    void Load(const QString &text);
    bool HasProcedure(const QString &name) const;
    // Runs the procedure; raises for an unknown one or for a failed statement.
    void Run(const QString &name, TfrxExprContext &context) const;

private:
    QHash<QString, std::shared_ptr<TfrxScriptProc>> m_procs; // key: upper-cased name
};
