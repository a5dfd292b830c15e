// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

// Types a script function declaration names; anything else is taken as a variant.
enum class TfrxValueType { Variant, String, Integer, Float, DateTime, Boolean };

struct TfrxFunctionParam
{
    QString name;
    TfrxValueType type = TfrxValueType::Variant;
    QString typeName;
    bool isConst = false;
    bool hasDefault = false;
    QVariant defaultValue;
};

// One declaration line as the host writes it, for example
// "function G47COL(const G32: Integer; const FieldName1: String; const FieldName2: String = '): String".
struct PRINTING_EXPORT TfrxFunctionDecl
{
    QString declaration; // the line as given
    QString name;        // as written
    QString category;
    bool isProcedure = false;
    QList<TfrxFunctionParam> params;
    TfrxValueType resultType = TfrxValueType::Variant;
    QString resultTypeName;

    int RequiredCount() const;
};

// Parses a declaration line: "function" or "procedure", the name, an optional
// parameter list (groups of names sharing a type, separated by ";" or ",",
// optionally "const"/"var"/"out", optional "= default"), an optional result
// type and an optional trailing ";". Blanks are free around every sign. A
// default written as a lone quote (= ') means the empty text. Raises
// EZRNError "Неверное объявление функции: %s" for anything else.
PRINTING_EXPORT TfrxFunctionDecl ParseFunctionDeclaration(const QString &line);

// Converts a value to a declared type; raises EZRNError for a text that is no number or date.
PRINTING_EXPORT QVariant ConvertFrxValue(const QVariant &value, TfrxValueType type);

// The handler that answers every declared function: the name upper-cased and
// the arguments, complete and converted to the declared types.
using TfrxUserFunction = std::function<QVariant(const QString &upperName, const QVariantList &args)>;

// The script functions a report offers, looked up by the upper-cased name.
class PRINTING_EXPORT TfrxFunctionTable
{
public:
    // Parses and adds a declaration (a later one of the same name replaces the earlier).
    void Add(const QString &declaration, const QString &category = QString());
    void Clear() { m_decls.clear(); }
    int Count() const { return static_cast<int>(m_decls.size()); }
    const TfrxFunctionDecl *Find(const QString &name) const;
    QStringList Names() const;

    TfrxUserFunction Handler() const { return m_handler; }
    void SetHandler(TfrxUserFunction handler) { m_handler = std::move(handler); }

    // Calls the declared function: fills missing arguments from their defaults,
    // converts them, calls the handler and converts its answer to the result
    // type. Raises "Ошибка при вызове функции %s (%s)" for any failure inside,
    // with the upper-cased name and the message.
    QVariant Call(const QString &name, const QVariantList &args) const;

private:
    QHash<QString, TfrxFunctionDecl> m_decls; // key: upper-cased name
    TfrxUserFunction m_handler;
};
