// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_variants.h"

#include "platform/db/datapacket.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <algorithm>

// Turns typed arguments into variants and back, and into text for comparison, by a switch on the
// kind or the stored type. The array forms convert element by element in order, so key values keep
// their places. The way back does not restore every kind: Currency becomes a double and returns as
// Extended. Apart from these, a column's field type is picked from the values in its rows.
TVarRec TVarRec::Object(const QObject *object)
{
    return {TVarRecKind::Object, object ? QString::fromLatin1(object->metaObject()->className()) : QString(),
            object};
}

QVariant VarRecToVariant(const TVarRec &arg)
{
    switch (arg.kind) {
    case TVarRecKind::Integer:
        return arg.value.toInt();
    case TVarRecKind::Object:
        return static_cast<int>(reinterpret_cast<quintptr>(arg.pointer));
    case TVarRecKind::Boolean:
        return arg.value.toBool();
    case TVarRecKind::Char:
    case TVarRecKind::ShortString:
    case TVarRecKind::AnsiString:
    case TVarRecKind::WideString:
    case TVarRecKind::UnicodeString:
        return arg.value.toString();
    case TVarRecKind::Extended:
    case TVarRecKind::Currency:
        return arg.value.toDouble();
    case TVarRecKind::WideChar: {
        const QString s = arg.value.toString();
        // The code of the first UTF-16 unit: "A" gives 65 and an empty text 0, whereas
        // VarRecToString answers the text itself.
        return s.isEmpty() ? 0 : int(s.at(0).unicode());
    }
    case TVarRecKind::Variant:
        return arg.value;
    case TVarRecKind::Int64:
        return qlonglong(arg.value.toLongLong());
    // These become null here, though VarRecToString still has a text for PChar and Class.
    case TVarRecKind::Pointer:
    case TVarRecKind::PChar:
    case TVarRecKind::Class:
    case TVarRecKind::PWideChar:
    case TVarRecKind::Interface:
        break;
    }
    return QVariant();
}

QVariant VarRecsToVariantArray(const TVarRecArray &args)
{
    QVariantList list;
    list.reserve(qsizetype(args.size()));
    for (const TVarRec &a : args)
        list.append(VarRecToVariant(a));
    return list;
}

TVarRec VariantToVarRec(const QVariant &value)
{
    // Goes by the stored type, not by what the value could convert to: the text "5" stays a text.
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TVarRec(value.toInt());
    case QMetaType::Float:
    case QMetaType::Double:
        return TVarRec(value.toDouble());
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: {
        TDateTime dt = 0;
        VariantToDateTime(value, &dt);
        return TVarRec(dt);
    }
    case QMetaType::QString: {
        const QString s = value.toString();
        // Only the kind depends on the length: 255 characters make a ShortString, 256 an
        // AnsiString, both with the whole text.
        return s.size() <= 255 ? TVarRec::ShortString(s) : TVarRec(TVarRecKind::AnsiString, s);
    }
    case QMetaType::Bool:
        return TVarRec(value.toBool());
    // Unsigned 32-bit values go here because 3000000000 would not fit an int.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return TVarRec(qint64(value.toLongLong()));
    default:
        // An invalid variant also ends here, so afterwards it cannot be told from a real 0.
        return TVarRec(0);
    }
}

TVarRecArray VariantArrayToVarRecArray(const QVariant &values)
{
    TVarRecArray out;
    // A variant holding a lone number is not a list and gives an empty array.
    const QVariantList list = values.toList();
    out.reserve(std::size_t(list.size()));
    for (const QVariant &v : list)
        out.push_back(VariantToVarRec(v));
    return out;
}

void FreeVarRecArray(TVarRecArray &args)
{
    args.clear();
}

std::optional<QString> VarRecToString(const TVarRec &arg)
{
    switch (arg.kind) {
    case TVarRecKind::Integer:
        return QString::number(arg.value.toInt());
    case TVarRecKind::Int64:
        return QString::number(arg.value.toLongLong());
    case TVarRecKind::Boolean:
        // Capitalised here; a Boolean inside a Variant argument takes QVariant's own text instead,
        // "true" or "false".
        return arg.value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TVarRecKind::Extended:
    case TVarRecKind::Currency:
        return FloatToStr(arg.value.toDouble());
    case TVarRecKind::Char:
    case TVarRecKind::WideChar:
    case TVarRecKind::ShortString:
    case TVarRecKind::AnsiString:
    case TVarRecKind::WideString:
    case TVarRecKind::UnicodeString:
    case TVarRecKind::PChar:
    case TVarRecKind::Object:
    case TVarRecKind::Class:
        return arg.value.toString();
    case TVarRecKind::Variant:
        return arg.value.toString();
    case TVarRecKind::Pointer:
    case TVarRecKind::PWideChar:
    case TVarRecKind::Interface:
        break;
    }
    // No value differs from an empty text, which can still equal an empty field.
    return std::nullopt;
}

TFieldType QueryColumnType(const QList<QVariantList> &rows, int column)
{
    // value() answers an invalid variant for a row too short, which counts as null; the row found
    // therefore has the column, and at() below stays in range.
    const auto value = std::find_if(rows.cbegin(), rows.cend(), [column](const QVariantList &row) {
        return !row.value(column).isNull();
    });
    if (value == rows.cend())
        return ftWideMemo;
    // Only the first non-null value decides: null, 7 as a 64-bit integer, then 1.5 gives
    // ftLargeint. A 32-bit int falls to the default, wide text.
    switch (value->at(column).metaType().id()) {
    case QMetaType::LongLong:
        return ftLargeint;
    case QMetaType::Double:
        return ftFloat;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftWideMemo;
    }
}
