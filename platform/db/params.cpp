// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/params.h"

#include "platform/db/dberrors.h"

namespace {

TFieldType fieldTypeOfVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return ftBoolean;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ftInteger;
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    case QMetaType::QByteArray:
        return ftBlob;
    case QMetaType::QString:
        return ftString;
    default:
        return ftUnknown;
    }
}

} // namespace

void TParam::SetValue(const QVariant &value)
{
    if (m_dataType == ftUnknown)
        m_dataType = fieldTypeOfVariant(value);
    m_value = value;
}

void TParam::Assign(const TParam &other)
{
    m_name = other.m_name;
    m_dataType = other.m_dataType;
    m_paramType = other.m_paramType;
    m_precision = other.m_precision;
    m_numericScale = other.m_numericScale;
    m_size = other.m_size;
    m_value = other.m_value;
}

TParams::TParams(const TParams &other)
{
    *this = other;
}

TParams &TParams::operator=(const TParams &other)
{
    if (this == &other)
        return *this;
    m_items.clear();
    for (const auto &p : other.m_items) {
        auto copy = std::make_unique<TParam>();
        copy->Assign(*p);
        m_items.push_back(std::move(copy));
    }
    return *this;
}

TParam *TParams::FindParam(const QString &name) const
{
    // names of another length never match; the same spelling needs no case folding
    for (const auto &p : m_items) {
        const QString &own = p->Name();
        if (own.size() == name.size() && (own == name || own.compare(name, Qt::CaseInsensitive) == 0))
            return p.get();
    }
    return nullptr;
}

TParam *TParams::ParamByName(const QString &name) const
{
    TParam *p = FindParam(name);
    if (!p)
        DatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return p;
}

TParam *TParams::CreateParam(TFieldType type, const QString &name, TParamType paramType)
{
    m_items.push_back(std::make_unique<TParam>(name, type, paramType));
    return m_items.back().get();
}

void TParams::Delete(int index)
{
    if (index >= 0 && index < Count())
        m_items.erase(m_items.begin() + index);
}

void TParams::AssignValues(const TParams &source)
{
    for (const auto &p : m_items)
        if (const TParam *s = source.FindParam(p->Name())) {
            p->SetDataType(s->DataType());
            p->SetValue(s->Value());
        }
}

QString TParams::ParseSQL(const QString &sql, bool doCreate)
{
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == u':' && i + 1 < sql.size() && sql[i + 1] == u':') {
            out += QStringLiteral("::");
            ++i;
            continue;
        }
        if (c == u':' && i + 1 < sql.size() && (sql[i + 1].isLetterOrNumber() || sql[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (doCreate && !FindParam(name))
                CreateParam(ftUnknown, name, ptInput);
            out += u'?';
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

QVariant TParams::Pack() const
{
    QVariantList list;
    for (const auto &p : m_items)
        list.append(QVariant(QVariantList{p->Name(), p->Value(), int(p->DataType()), int(p->ParamType()),
                                          p->Size(), p->Precision(), p->NumericScale()}));
    return list;
}

void TParams::Unpack(const QVariant &packed)
{
    m_items.clear();
    for (const QVariant &item : packed.toList()) {
        const QVariantList v = item.toList();
        if (v.size() < 3)
            continue;
        TParam *p = CreateParam(static_cast<TFieldType>(v[2].toInt()), v[0].toString(),
                                static_cast<TParamType>(v.value(3, int(ptInput)).toInt()));
        p->SetValue(v[1]);
        p->SetSize(v.value(4).toInt());
        p->SetPrecision(v.value(5).toInt());
        p->SetNumericScale(v.value(6).toInt());
    }
}
