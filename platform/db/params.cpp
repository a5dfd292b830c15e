// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/params.h"

#include "platform/db/dberrors.h"

#include <atomic>

namespace {

// Renames of any parameter anywhere: a list's name index is good while the
// count is what it was when the index was built.
std::atomic<quint64> ParamsRenameCount{0};

// Lists shorter than this are searched name by name.
constexpr int ParamsIndexFrom = 8;

bool ParamsSameName(const QString &a, const QString &b)
{
    // names of another length never match; the same spelling needs no case folding
    return a.size() == b.size() && (a == b || a.compare(b, Qt::CaseInsensitive) == 0);
}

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
    // An unsigned int can exceed the largest signed int, as 3000000000 does, so it goes with the
    // 64-bit types.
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

void TParam::SetName(const QString &name)
{
    // The comparison is exact, so a change of letter case alone still counts as a rename.
    if (name == m_name)
        return;
    m_name = name;
    // A parameter does not know which list holds it, so the rename is announced to all of them: a
    // list that uses an index compares this count with its own at the next search and rebuilds if
    // they differ.
    ParamsRenameCount.fetch_add(1, std::memory_order_relaxed);
}

void TParam::SetValue(const QVariant &value)
{
    // The first value of a recognised type settles the type. Later values are stored as they come,
    // without conversion, and an invalid variant leaves the type open.
    if (m_dataType == ftUnknown)
        m_dataType = fieldTypeOfVariant(value);
    m_value = value;
}

void TParam::Assign(const TParam &other)
{
    SetName(other.m_name);
    m_dataType = other.m_dataType;
    m_paramType = other.m_paramType;
    m_precision = other.m_precision;
    m_numericScale = other.m_numericScale;
    m_size = other.m_size;
    // Copied directly and not through SetValue, which would give an ftUnknown parameter a type
    // taken from its value.
    m_value = other.m_value;
}

TParams::TParams(const TParams &other)
{
    *this = other;
}

TParams::~TParams() = default;

TParams &TParams::operator=(const TParams &other)
{
    // Without this test Clear would empty the source as well.
    if (this == &other)
        return *this;
    Clear();
    for (const auto &p : other.m_items) {
        auto copy = std::make_unique<TParam>();
        copy->Assign(*p);
        m_items.push_back(std::move(copy));
    }
    return *this;
}

// Names that ParamsSameName calls equal must hash alike, so each character is case folded before
// it is mixed in. "Ab" and "AB" both give 97 * 31 + 98 = 3105. A surrogate pair is joined first,
// because its halves cannot be folded one by one.
std::size_t TParams::NameHash::operator()(const QString &name) const noexcept
{
    std::size_t h = 0;
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && name[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name[++i].unicode());
        h = h * 31 + QChar::toCaseFolded(c);
    }
    return h;
}

bool TParams::NameEqual::operator()(const QString &a, const QString &b) const noexcept
{
    return ParamsSameName(a, b);
}

// emplace keeps the first of several equal names, so an indexed search finds the same parameter as
// the front-to-back scan of a short list. A refused emplace is also how duplicates are noticed.
void TParams::BuildIndex() const
{
    m_index.clear();
    m_duplicates = false;
    m_indexRenames = ParamsRenameCount.load(std::memory_order_relaxed);
    m_index.reserve(m_items.size());
    for (const auto &p : m_items)
        if (!m_index.emplace(p->Name(), p.get()).second)
            m_duplicates = true;
    m_indexed = true;
}

// m_duplicates may stay as it is, since it is read only after BuildIndex has set it again.
void TParams::DropIndex() const
{
    m_indexed = false;
    m_index.clear();
}

// Short lists are scanned; from eight parameters on, the index is built at the first search and
// again after a rename. The method is const but may rewrite the index, so searches of one list
// from several threads need a lock. The list keeps ownership of the result.
TParam *TParams::FindParam(const QString &name) const
{
    if (Count() < ParamsIndexFrom) {
        for (const auto &p : m_items)
            if (ParamsSameName(p->Name(), name))
                return p.get();
        return nullptr;
    }
    if (!m_indexed || m_indexRenames != ParamsRenameCount.load(std::memory_order_relaxed))
        BuildIndex();
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : it->second;
}

bool TParams::HasDuplicateNames() const
{
    if (Count() < ParamsIndexFrom) {
        // Each name is compared with those before it, so a pair is met once.
        for (std::size_t i = 1; i < m_items.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (ParamsSameName(m_items[i]->Name(), m_items[j]->Name()))
                    return true;
        return false;
    }
    if (!m_indexed || m_indexRenames != ParamsRenameCount.load(std::memory_order_relaxed))
        BuildIndex();
    return m_duplicates;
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
    TParam *p = m_items.back().get();
    // A built index is extended, not dropped, so adding stays cheap. If a rename has made it
    // stale, its stored count still differs and the next search rebuilds it.
    if (m_indexed && !m_index.emplace(p->Name(), p).second)
        m_duplicates = true;
    return p;
}

void TParams::Delete(int index)
{
    if (index >= 0 && index < Count()) {
        // The index holds plain pointers to the parameters, so it is emptied before one of them is
        // freed.
        DropIndex();
        m_items.erase(m_items.begin() + index);
    }
}

void TParams::Clear()
{
    DropIndex();
    m_items.clear();
}

// Parameters are matched by name; those with no match in the source keep their type and value.
void TParams::AssignValues(const TParams &source)
{
    for (const auto &p : m_items)
        if (const TParam *s = source.FindParam(p->Name())) {
            // The type comes first, so SetValue derives one from the value only if the source's
            // own type is ftUnknown.
            p->SetDataType(s->DataType());
            p->SetValue(s->Value());
        }
}

// Returns the SQL with each :name replaced by "?". For example, a = :x AND t::int = ':y' becomes a
// = ? AND t::int = ':y', and with doCreate the parameter x is added. A repeated name gives several
// "?" but one parameter, so the list need not line up with the marks. Parameters already in the
// list stay.
QString TParams::ParseSQL(const QString &sql, bool doCreate)
{
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            out += c;
            // A doubled quote closes the text and the next character opens it again, so a colon
            // after it is still copied unchanged.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        // Both colons are taken together, or the second one in t::int would start a parameter
        // named int.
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
            // The loop's own ++i then lands on the first character after the name.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// Unpack reads these elements by position, so their order must stay the same in both methods.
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
    Clear();
    for (const QVariant &item : packed.toList()) {
        const QVariantList v = item.toList();
        // Name, value and type are required, and an entry without them is skipped. The rest may be
        // absent: the parameter type then becomes ptInput and the sizes 0.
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
