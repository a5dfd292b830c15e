// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <unordered_map>
#include <vector>

enum TParamType : int { ptUnknown = 0, ptInput = 1, ptOutput = 2, ptInputOutput = 3, ptResult = 4 };

// One parameter of a query or provider request. Owned by its TParams.
class PLATFORM_EXPORT TParam
{
public:
    TParam() = default;
    TParam(const QString &name, TFieldType type, TParamType paramType)
        : m_name(name), m_dataType(type), m_paramType(paramType)
    {}

    const QString &Name() const { return m_name; }
    void SetName(const QString &name);
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType type) { m_dataType = type; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType type) { m_paramType = type; }
    int Precision() const { return m_precision; }
    void SetPrecision(int v) { m_precision = v; }
    int NumericScale() const { return m_numericScale; }
    void SetNumericScale(int v) { m_numericScale = v; }
    int Size() const { return m_size; }
    void SetSize(int v) { m_size = v; }

    const QVariant &Value() const { return m_value; }
    // Sets the value; a parameter of unknown type takes the variant's type.
    void SetValue(const QVariant &value);
    bool IsNull() const { return m_value.isNull() || !m_value.isValid(); }
    void Clear() { m_value = QVariant(); }

    // Typed setters also set the data type, as the component library does.
    void SetAsInteger(int v) { Set(ftInteger, v); }
    void SetAsLargeInt(qint64 v) { Set(ftLargeint, qlonglong(v)); }
    void SetAsFloat(double v) { Set(ftFloat, v); }
    void SetAsCurrency(double v) { Set(ftCurrency, v); }
    void SetAsString(const QString &v) { Set(ftString, v); }
    void SetAsWideString(const QString &v) { Set(ftWideString, v); }
    void SetAsBoolean(bool v) { Set(ftBoolean, v); }
    void SetAsDate(QDate v) { Set(ftDate, v); }
    void SetAsDateTime(const QDateTime &v) { Set(ftDateTime, v); }
    void SetAsBlob(const QByteArray &v) { Set(ftBlob, v); }
    void SetAsMemo(const QString &v) { Set(ftMemo, v); }

    int AsInteger() const { return m_value.toInt(); }
    qint64 AsLargeInt() const { return m_value.toLongLong(); }
    double AsFloat() const { return m_value.toDouble(); }
    QString AsString() const { return m_value.toString(); }
    bool AsBoolean() const { return m_value.toBool(); }

    void Assign(const TParam &other);

private:
    void Set(TFieldType type, const QVariant &v)
    {
        m_dataType = type;
        m_value = v;
    }

    QString m_name;
    TFieldType m_dataType = ftUnknown;
    TParamType m_paramType = ptUnknown;
    int m_precision = 0;
    int m_numericScale = 0;
    int m_size = 0;
    QVariant m_value;
};

// The parameter list. Owns its parameters; pointers stay valid until the
// parameter is deleted or the list cleared.
class PLATFORM_EXPORT TParams
{
public:
    TParams() = default;
    TParams(const TParams &other);
    ~TParams();
    TParams &operator=(const TParams &other);

    int Count() const { return static_cast<int>(m_items.size()); }
    TParam *Items(int index) const { return m_items.at(std::size_t(index)).get(); }
    TParam *FindParam(const QString &name) const;   // letter case ignored
    TParam *ParamByName(const QString &name) const; // raises "Parameter 'X' not found"
    TParam *CreateParam(TFieldType type, const QString &name, TParamType paramType);
    void Delete(int index);
    void Clear();
    // Whether two parameters share a name (letter case ignored).
    bool HasDuplicateNames() const;
    // Copies the values of same-named parameters from `source`.
    void AssignValues(const TParams &source);
    // Parses ":NAME" markers of an SQL text (quoted texts and "::" skipped);
    // with doCreate a parameter per new name is added. Answers the text with
    // each marker replaced by "?".
    QString ParseSQL(const QString &sql, bool doCreate);

    // The list as it travels to a provider: a list of [name, value, data type,
    // parameter type, size, precision, scale].
    QVariant Pack() const;
    // Rebuilds the list from a packed form (items of at least three elements).
    void Unpack(const QVariant &packed);

private:
    // Names with letter case ignored, for the index.
    struct NameHash
    {
        std::size_t operator()(const QString &name) const noexcept;
    };
    struct NameEqual
    {
        bool operator()(const QString &a, const QString &b) const noexcept;
    };
    // The index of names to the first parameter of each name: built on the
    // first look-up of a long list, kept up by CreateParam, dropped by any
    // other change of the list or by a rename of any parameter.
    void BuildIndex() const;
    void DropIndex() const;

    std::vector<std::unique_ptr<TParam>> m_items;
    mutable std::unordered_map<QString, TParam *, NameHash, NameEqual> m_index;
    mutable bool m_indexed = false;
    mutable bool m_duplicates = false;
    mutable quint64 m_indexRenames = 0;
};
