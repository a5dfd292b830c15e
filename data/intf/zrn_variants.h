// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>
#include <vector>

class QObject;
struct IUnknown;

// One element of an argument list of typed values (key values given to a
// find or a delete): the kind says what the caller passed, the value holds
// it. Texts keep their full length and 64-bit integers their full range.
enum class TVarRecKind {
    Integer,
    Boolean,
    Char,
    Extended,
    ShortString,
    Pointer,
    PChar,
    Object,
    Class,
    WideChar,
    PWideChar,
    AnsiString,
    Currency,
    Variant,
    Interface,
    WideString,
    Int64,
    UnicodeString,
};

struct DATA_EXPORT TVarRec
{
    TVarRecKind kind = TVarRecKind::Integer;
    QVariant value;                // the value (for Object and Class: the class name)
    const void *pointer = nullptr; // Pointer, PChar, Object, Interface: the address

    TVarRec() = default;
    TVarRec(int v) : kind(TVarRecKind::Integer), value(v) {}
    TVarRec(bool v) : kind(TVarRecKind::Boolean), value(v) {}
    TVarRec(double v) : kind(TVarRecKind::Extended), value(v) {}
    TVarRec(qint64 v) : kind(TVarRecKind::Int64), value(qlonglong(v)) {}
    TVarRec(const QString &v) : kind(TVarRecKind::AnsiString), value(v) {}
    TVarRec(const char *v) : kind(TVarRecKind::AnsiString), value(QString::fromUtf8(v)) {}
    TVarRec(const QVariant &v) : kind(TVarRecKind::Variant), value(v) {}
    TVarRec(TVarRecKind k, QVariant v, const void *p = nullptr) : kind(k), value(std::move(v)), pointer(p) {}

    static TVarRec Char(QChar c) { return {TVarRecKind::Char, QString(c)}; }
    static TVarRec WideChar(QChar c) { return {TVarRecKind::WideChar, QString(c)}; }
    static TVarRec Currency(double v) { return {TVarRecKind::Currency, v}; }
    static TVarRec ShortString(const QString &v) { return {TVarRecKind::ShortString, v}; }
    static TVarRec WideString(const QString &v) { return {TVarRecKind::WideString, v}; }
    static TVarRec Object(const QObject *object);
    static TVarRec Pointer(const void *p) { return {TVarRecKind::Pointer, QVariant(), p}; }
    static TVarRec Interface(IUnknown *p) { return {TVarRecKind::Interface, QVariant(), p}; }
};

using TVarRecArray = std::vector<TVarRec>;

// Integer and object reference: integer; Boolean; character: one-character
// text; floating point and currency: double; texts: text; wide character: its
// code; variant: a copy; 64-bit integer: the 64-bit value; anything else null.
DATA_EXPORT QVariant VarRecToVariant(const TVarRec &arg);
DATA_EXPORT QVariant VarRecsToVariantArray(const TVarRecArray &args);
// Numbers: integer; floating, currency and date: floating point; texts: a
// text argument (any length); Boolean; 64-bit integer: Int64; anything else
// integer 0.
DATA_EXPORT TVarRec VariantToVarRec(const QVariant &value);
DATA_EXPORT TVarRecArray VariantArrayToVarRecArray(const QVariant &values);
// Empties the array (its values own no memory of their own).
DATA_EXPORT void FreeVarRecArray(TVarRecArray &args);
// The text of an argument for comparing it with a field's text; nothing for
// kinds that have no text (pointers, interfaces), which then never compare equal.
DATA_EXPORT std::optional<QString> VarRecToString(const TVarRec &arg);

// The field type a query's column takes from its first non-null value in the
// rows when no model types it: 64-bit integer, floating point, binary, else
// (and for a column of nulls only) wide text.
DATA_EXPORT TFieldType QueryColumnType(const QList<QVariantList> &rows, int column);
