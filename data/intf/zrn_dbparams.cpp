// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_dbparams.h"

#include "data/intf/zrn_stream.h"
#include "platform/db/safecall.h"

// Carries SQL parameters between a TParams list and the IZRNParams and IZRNParam interfaces, and
// fills parameters from variants and TVarRec values. A reader asks the list wrapper for one
// parameter wrapper after another and copies it into its own TParams by name, unless it can use
// the wrapped list directly. On the filling side, a names string and a list of values are split
// into single name and value pairs, and the kind of the value picks the field type. The wrappers
// hold plain pointers, so the list and its parameters must outlive them.
int TZRNParams::GetCount()
{
    return m_params ? m_params->Count() : 0;
}

HRESULT TZRNParams::GetParam(int index, IZRNParam **param)
{
    if (!param)
        return E_POINTER;
    *param = nullptr;
    // With three parameters the indexes 0 to 2 pass and 3 is refused. The output was nulled before
    // this test, so a refused caller holds no stale pointer.
    if (!m_params || index < 0 || index >= m_params->Count())
        return E_INVALIDARG;
    *param = MakeCom<TZRNParam>(m_params->Items(index)).Detach();
    return S_OK;
}

int TZRNParam::GetDataType()
{
    // Just the low 7 bits cross the interface: a stored 130 would be answered as 2.
    return int(m_param->DataType()) & 0x7F;
}
HRESULT TZRNParam::SetDataType(int type)
{
    m_param->SetDataType(static_cast<TFieldType>(type));
    return S_OK;
}
int TZRNParam::GetPrecision()
{
    return m_param->Precision();
}
HRESULT TZRNParam::SetPrecision(int precision)
{
    m_param->SetPrecision(precision);
    return S_OK;
}
int TZRNParam::GetNumericScale()
{
    return m_param->NumericScale();
}
HRESULT TZRNParam::SetNumericScale(int scale)
{
    m_param->SetNumericScale(scale);
    return S_OK;
}
QString TZRNParam::GetName()
{
    return m_param->Name();
}
HRESULT TZRNParam::SetName(const QString &name)
{
    m_param->SetName(name);
    return S_OK;
}
int TZRNParam::GetParamType()
{
    return int(m_param->ParamType()) & 0x7F;
}
HRESULT TZRNParam::SetParamType(int type)
{
    m_param->SetParamType(static_cast<TParamType>(type));
    return S_OK;
}
int TZRNParam::GetSize()
{
    return m_param->Size();
}
HRESULT TZRNParam::SetSize(int size)
{
    m_param->SetSize(size);
    return S_OK;
}
QVariant TZRNParam::GetValue()
{
    return m_param->Value();
}
HRESULT TZRNParam::SetValue(const QVariant &value)
{
    m_param->SetValue(value);
    return S_OK;
}

HRESULT TZRNParam::GetAsStream(IStream **stream)
{
    if (!stream)
        return E_POINTER;
    const QVariant &v = m_param->Value();
    // A byte array goes out unchanged. Other values pass through their text, so the integer 12
    // becomes the two bytes of "12", and a null variant gives no bytes.
    const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    *stream = NewMemoryStream(bytes).Detach();
    return S_OK;
}

HRESULT TZRNParam::LoadFromStream(IStream *stream)
{
    return SafeCall([&] {
        m_param->SetDataType(ftBlob);
        m_param->SetValue(ReadWholeStream(stream));
        return S_OK;
    });
}

std::unique_ptr<TParams> CreateParamsFromIntf(IZRNParams *params)
{
    auto list = std::make_unique<TParams>();
    FillParamsFromIntf(*list, params);
    return list;
}

// Adds to what the list already holds and does not clear it; null interfaces leave it as it was.
void FillParamsFromIntf(TParams &list, IZRNParams *params)
{
    if (!params)
        return;
    for (int i = 0; i < params->GetCount(); ++i) {
        ComPtr<IZRNParam> p;
        // A failed call raises here, and the parameters added in earlier passes stay in the list.
        OleCheck(params->GetParam(i, p.put()));
        AddParamFromIntf(list, p.get());
    }
}

// The result refers either to the wrapped list or to the caller's copy, so both must live as long
// as it is used. The copy is filled without being cleared, so it has to come in empty; it stays
// untouched when the wrapped list is returned.
const TParams &ParamsOfIntf(IZRNParams *params, TParams &copy)
{
    // a name given twice is one parameter with the later value, as the rebuilt list has it
    if (const auto *own = dynamic_cast<const TZRNParams *>(params);
        own && own->List() && !own->List()->HasDuplicateNames())
        return *own->List();
    FillParamsFromIntf(copy, params);
    return copy;
}

// Name, data type, parameter type and value are carried over. The name decides between update and
// create: A=1, B=2, A=3 arrive as two parameters, A=3 and B=2, with A in its first place.
TParam *AddParamFromIntf(TParams &list, IZRNParam *param)
{
    const QString name = param->GetName();
    TParam *p = list.FindParam(name);
    const auto type = static_cast<TFieldType>(param->GetDataType());
    const auto paramType = static_cast<TParamType>(param->GetParamType());
    if (p) {
        p->SetDataType(type);
        p->SetParamType(paramType);
    } else {
        p = list.CreateParam(type, name, paramType);
    }
    p->SetValue(param->GetValue());
    return p;
}

void SetParamFromVariant(TParam *param, const QVariant &value)
{
    // Kinds with no case below, an invalid variant among them, keep this type and pass
    // unconverted.
    TFieldType type = ftVariant;
    QVariant v = value;
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        type = ftInteger;
        v = value.toInt();
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        type = ftFloat;
        v = value.toDouble();
        break;
    case QMetaType::QDate:
        type = ftDate;
        break;
    case QMetaType::QDateTime:
        type = ftDateTime; // keeps the time that a date type would drop
        break;
    case QMetaType::QString:
        type = ftString;
        break;
    case QMetaType::Bool:
        type = ftBoolean;
        break;
    // Unsigned int belongs with the 64-bit kinds because its top value, 4294967295, does not fit a
    // signed 32-bit integer.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        type = ftLargeint;
        v = qlonglong(value.toLongLong()); // the whole 64-bit value
        break;
    default:
        break;
    }
    param->SetDataType(type);
    param->SetValue(v);
}

// An existing parameter keeps its parameter type; a new one becomes an input. The unknown data
// type is a placeholder that SetParamFromVariant replaces at once.
void SetParamByName(TParams &list, const QString &name, const QVariant &value)
{
    TParam *p = list.FindParam(name);
    if (!p)
        p = list.CreateParam(ftUnknown, name, ptInput);
    SetParamFromVariant(p, value);
}

void SetParamsFromVariantArray(const QString &names, const QVariant &values, TParams &list)
{
    const QStringList parts = names.split(u';');
    const QVariantList array = values.toList();
    // The values drive the loop: names "A; B; C" with the values 1 and 2 set A=1 and B=2, and C is
    // left alone.
    for (qsizetype i = 0; i < array.size(); ++i)
        SetParamByName(list, parts.value(i).trimmed(), array[i]);
}

void SetParamFromVarRec(TParam *param, const QString &name, const TVarRec &arg)
{
    param->SetName(name);
    switch (arg.kind) {
    case TVarRecKind::Integer:
        param->SetAsInteger(arg.value.toInt());
        return;
    case TVarRecKind::Object:
        param->SetAsInteger(static_cast<int>(reinterpret_cast<quintptr>(arg.pointer)));
        return;
    case TVarRecKind::Boolean:
        param->SetAsBoolean(arg.value.toBool());
        return;
    case TVarRecKind::Char:
    case TVarRecKind::ShortString:
    case TVarRecKind::AnsiString:
        param->SetAsString(arg.value.toString());
        return;
    case TVarRecKind::Extended:
    case TVarRecKind::Currency:
        param->SetAsFloat(arg.value.toDouble());
        return;
    case TVarRecKind::WideChar:
    case TVarRecKind::WideString:
    case TVarRecKind::UnicodeString:
        param->SetAsWideString(arg.value.toString());
        return;
    case TVarRecKind::Variant:
        // The type stays variant whatever the variant holds, unlike SetParamFromVariant, which
        // derives it from the content.
        param->SetDataType(ftVariant);
        param->SetValue(arg.value);
        return;
    case TVarRecKind::Int64:
        param->SetAsLargeInt(arg.value.toLongLong()); // not refused: the whole value passes
        return;
    case TVarRecKind::Pointer:
    case TVarRecKind::PChar:
    case TVarRecKind::Class:
    case TVarRecKind::PWideChar:
    case TVarRecKind::Interface:
        break;
    }
    throw EUnknownParamType();
}
