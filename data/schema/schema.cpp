// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/schema/schema.h"

#include "data/drivers/sqlconnection.h"
#include "data/schema/schemacompact_p.h"
#include "data/intf/zrn_fields.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

// The reader's string and white-space scans use SSE2, which every x86-64 has.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct TSchemaTypeName
{
    const char *name;
    TFieldType type;
};

constexpr TSchemaTypeName s_schemaTypeNames[] = {
    {"string", ftString},   {"memo", ftMemo},   {"smallint", ftSmallint}, {"integer", ftInteger},
    {"autoinc", ftAutoInc}, {"float", ftFloat}, {"date", ftDate},         {"datetime", ftDateTime},
    {"boolean", ftBoolean}, {"guid", ftGuid},   {"blob", ftBlob},
};

// The schema is read with RapidJSON's event reader straight into the tables
// (Qt's reader took a good part of the program's start, and a document tree
// would be built only to be walked once). What RapidJSON refuses goes to
// Qt's reader, which has the last word on what is JSON and words the errors;
// its document is walked into the same events, so a text reads alike through
// either. Values come out as QJsonValue's conversions give them, a repeated
// name counts by its last value (as Qt keeps it), and the checks run only
// once the whole text has been read, in the order of the tables.

// RapidJSON's recursive reader is the quicker; a text nested deeper than it
// is let go (the files nest five deep) is read by the iterative one.
constexpr std::size_t kSchemaRecursiveDepth = 64;

// Whether every byte sequence of the text is UTF-8 as RapidJSON's check of
// strings has it. Outside its strings JSON allows ASCII only, so a text that
// passes reads alike with and without that check: checking the whole text
// once, eight ASCII bytes at a time, costs far less than checking each
// string byte by byte.
bool schemaTextIsUtf8(const char *data, std::size_t size)
{
    struct TNoOutput
    {
        void Put(char) {}
    } none;
    rapidjson::MemoryStream s(data, size);
    while (s.src_ != s.end_) {
        quint64 word;
        if (s.end_ - s.src_ >= 8 && (std::memcpy(&word, s.src_, 8), (word & 0x8080808080808080ull) == 0))
            s.src_ += 8;
        else if ((static_cast<unsigned char>(*s.src_) & 0x80) == 0)
            ++s.src_;
        else if (!rapidjson::UTF8<>::Validate(s, none))
            return false;
    }
    return true;
}

// A text as a reader hands it over: UTF-8 bytes (RapidJSON, valid UTF-8) or a
// string (Qt's reader).
struct TSchemaText
{
    const char *utf8 = nullptr;
    qsizetype size = 0;
    const QString *string = nullptr;

    QString toString() const { return string ? *string : QString::fromUtf8(utf8, size); }
    // Whether the text is that ASCII name.
    bool Is(const char *name, qsizetype length) const
    {
        if (string)
            return *string == QLatin1StringView(name, length);
        if (size != length)
            return false;
        for (qsizetype i = 0; i < length; ++i) // names of a few letters: no call to memcmp
            if (utf8[i] != name[i])
                return false;
        return true;
    }
    std::string_view bytes() const { return {utf8, std::size_t(size)}; }
};

// What the next value fills: a member of the object being read (by its name)
// or an element of the array being read.
enum class TSchemaSlot : quint8 {
    None,
    Root,
    Database,
    Tables,
    Table,
    Dataset,
    Name,
    Title,
    Alias,
    Module,
    SortOrder,
    UpdateType,
    FieldCount,
    Gap,
    PacketRecords,
    AutoCreate,
    AutoCalcFields,
    NoPrimary,
    Indexes,
    FraseList,
    UserFields,
    Params,
    Master,
    Columns,
    MasterSource,
    MasterFields,
    Column,
    ColumnName,
    ColumnType,
    ColumnSize,
    ColumnInferred,
    ColumnCalculated,
    ColumnInternalCalc,
    ColumnHidden,
    ColumnNoUpdate,
    ColumnPrecision,
    ColumnDisplayFormat,
    ColumnLabel,
    ColumnUses,
    ListItem,
};

struct TSchemaMember
{
    std::string_view name;
    TSchemaSlot slot;
};

constexpr TSchemaMember s_rootMembers[] = {{"database", TSchemaSlot::Database},
                                           {"tables", TSchemaSlot::Tables}};
constexpr TSchemaMember s_tableMembers[] = {
    {"dataset", TSchemaSlot::Dataset},
    {"name", TSchemaSlot::Name},
    {"title", TSchemaSlot::Title},
    {"alias", TSchemaSlot::Alias},
    {"module", TSchemaSlot::Module},
    {"indexes", TSchemaSlot::Indexes},
    {"sortOrder", TSchemaSlot::SortOrder},
    {"master", TSchemaSlot::Master},
    {"fieldCount", TSchemaSlot::FieldCount},
    {"gap", TSchemaSlot::Gap},
    {"updateType", TSchemaSlot::UpdateType},
    {"autoCreate", TSchemaSlot::AutoCreate},
    {"autoCalcFields", TSchemaSlot::AutoCalcFields},
    {"noPrimary", TSchemaSlot::NoPrimary},
    {"packetRecords", TSchemaSlot::PacketRecords},
    {"fraseList", TSchemaSlot::FraseList},
    {"userFields", TSchemaSlot::UserFields},
    {"params", TSchemaSlot::Params},
    {"columns", TSchemaSlot::Columns},
};
constexpr TSchemaMember s_masterMembers[] = {{"source", TSchemaSlot::MasterSource},
                                             {"fields", TSchemaSlot::MasterFields}};
constexpr TSchemaMember s_columnMembers[] = {
    {"name", TSchemaSlot::ColumnName},
    {"type", TSchemaSlot::ColumnType},
    {"size", TSchemaSlot::ColumnSize},
    {"inferred", TSchemaSlot::ColumnInferred},
    {"calculated", TSchemaSlot::ColumnCalculated},
    {"internalCalc", TSchemaSlot::ColumnInternalCalc},
    {"hidden", TSchemaSlot::ColumnHidden},
    {"noUpdate", TSchemaSlot::ColumnNoUpdate},
    {"precision", TSchemaSlot::ColumnPrecision},
    {"displayFormat", TSchemaSlot::ColumnDisplayFormat},
    {"label", TSchemaSlot::ColumnLabel},
    {"uses", TSchemaSlot::ColumnUses},
};

constexpr std::pair<std::string_view, TUpdateMethod> s_updateMethodNames[] = {
    {"umReplace", umReplace}, {"umAppend", umAppend}, {"umAppendAndReplace", umAppendAndReplace},
    {"umDelete", umDelete},   {"umNone", umNone},     {"umBySecodIndex", umBySecodIndex}};

// One value as the readers give it.
struct TSchemaValue
{
    enum TKind : quint8 { Other, Text, Number, Boolean, Object, Array } kind = Other;
    bool boolean = false;
    bool isInt = false; // a Number within int's range, without a fraction
    int integer = 0;
    TSchemaText text;

    QString string(const QString &otherwise = QString()) const
    {
        return kind == Text ? text.toString() : otherwise;
    }
    int toInt(int otherwise) const { return kind == Number && isInt ? integer : otherwise; }
    bool toBool(bool otherwise) const { return kind == Boolean ? boolean : otherwise; }

    static TSchemaValue number(double d)
    {
        TSchemaValue v;
        v.kind = Number;
        v.isInt = d == std::trunc(d) && d >= std::numeric_limits<int>::min() &&
                  d <= std::numeric_limits<int>::max();
        v.integer = v.isInt ? static_cast<int>(d) : 0;
        return v;
    }
};

// A table as read, before its checks.
struct TSchemaTableRead
{
    TSchemaTable table;
    bool updateTypeKnown = true;
    QString updateTypeName; // when not known
};

struct TTransparentHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The key of a dataset on its module, letter case ignored as
// QString::compare ignores it.
QString SchemaDatasetKey(const QString &dataset, const QString &module)
{
    return module.toCaseFolded() + QChar(0) + dataset.toCaseFolded();
}

// Takes RapidJSON's reader events (and Qt's document walked into the same
// events) and builds the tables of one file. Repeated texts (aliases,
// modules, the use lists of columns and their words) are made once and
// shared.
class TSchemaBuilder
{
public:
    // `utf8`: the texts come as UTF-8 bytes (RapidJSON), which are shared.
    // Past `maxDepth` nested values the builder stops the reader.
    TSchemaBuilder(bool utf8, std::size_t maxDepth) : m_shareTexts(utf8), m_maxDepth(maxDepth) {}

    bool Null() { return value(TSchemaValue()); }
    bool Bool(bool b)
    {
        TSchemaValue v;
        v.kind = TSchemaValue::Boolean;
        v.boolean = b;
        return value(v);
    }
    bool Int(int i) { return value(TSchemaValue::number(i)); }
    bool Uint(unsigned u) { return value(TSchemaValue::number(u)); }
    bool Int64(int64_t i) { return value(TSchemaValue::number(static_cast<double>(i))); }
    bool Uint64(uint64_t u) { return value(TSchemaValue::number(static_cast<double>(u))); }
    bool Double(double d) { return value(TSchemaValue::number(d)); }
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return false; } // not asked for
    bool String(const char *s, rapidjson::SizeType length, bool) { return Text({s, length, nullptr}); }
    bool StartObject() { return start(TSchemaValue::Object); }
    bool Key(const char *s, rapidjson::SizeType length, bool) { return Name({s, length, nullptr}); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool StartArray() { return start(TSchemaValue::Array); }
    bool EndArray(rapidjson::SizeType) { return end(); }

    bool Text(const TSchemaText &text)
    {
        TSchemaValue v;
        v.kind = TSchemaValue::Text;
        v.text = text;
        return value(v);
    }
    bool Name(const TSchemaText &name);

    // Checks the tables read and adds them to `tables` (the schema's own list)
    // one by one: a fault leaves the tables before it added.
    void AddTables(QList<TSchemaTable> &tables, const TSchema &schema, const QString &fileName);

private:
    enum class TFrame : quint8 { Root, Tables, Table, Master, Columns, Column, List };

    bool start(TSchemaValue::TKind kind)
    {
        if (m_skip > 0)
            ++m_skip;
        else {
            TSchemaValue v;
            v.kind = kind;
            value(v);
        }
        return m_frames.size() + std::size_t(m_skip) <= m_maxDepth;
    }
    bool end();
    bool value(const TSchemaValue &v);
    // Reads a container value as its frame, or skips it.
    void enter(const TSchemaValue &v, TSchemaValue::TKind wanted, TFrame frame)
    {
        if (v.kind == wanted)
            m_frames.push_back(frame);
        else if (v.kind == TSchemaValue::Object || v.kind == TSchemaValue::Array)
            m_skip = 1;
    }
    void openList(const TSchemaValue &v, QStringList *list, bool share)
    {
        list->clear();
        m_list = list;
        m_listShared = share && m_shareTexts;
        m_listKey.clear();
        enter(v, TSchemaValue::Array, TFrame::List);
    }
    void listItem(const TSchemaValue &v);
    void closeList();
    QString sharedText(const TSchemaValue &v);
    TSchemaTable &table() { return m_tables.back().table; }

    const bool m_shareTexts;
    const std::size_t m_maxDepth;
    std::vector<TFrame> m_frames;
    int m_skip = 0; // the depth inside a value that fills nothing
    TSchemaSlot m_member = TSchemaSlot::None;
    QString m_database;
    std::vector<TSchemaTableRead> m_tables;
    std::vector<TSchemaColumn> m_columns; // of the columns list being read
    QStringList *m_list = nullptr;        // the list being read
    bool m_listShared = false;
    std::string m_listKey; // its words so far, each as its length and bytes
    std::unordered_map<std::string, QString, TTransparentHash, std::equal_to<>> m_texts;
    std::unordered_map<std::string, QStringList, TTransparentHash, std::equal_to<>> m_lists;
};

bool TSchemaBuilder::Name(const TSchemaText &name)
{
    if (m_skip > 0)
        return true;
    std::span<const TSchemaMember> members;
    switch (m_frames.back()) {
    case TFrame::Root:
        members = s_rootMembers;
        break;
    case TFrame::Table:
        members = s_tableMembers;
        break;
    case TFrame::Master:
        members = s_masterMembers;
        break;
    case TFrame::Column:
        members = s_columnMembers;
        break;
    default:
        break;
    }
    m_member = TSchemaSlot::None;
    for (const TSchemaMember &m : members)
        if (name.Is(m.name.data(), qsizetype(m.name.size()))) {
            m_member = m.slot;
            break;
        }
    return true;
}

bool TSchemaBuilder::end()
{
    if (m_skip > 0) {
        --m_skip;
        return true;
    }
    const TFrame frame = m_frames.back();
    m_frames.pop_back();
    if (frame == TFrame::Columns) {
        QList<TSchemaColumn> &columns = table().columns;
        columns.reserve(qsizetype(m_columns.size()));
        for (TSchemaColumn &c : m_columns)
            columns.append(std::move(c));
        m_columns.clear();
    } else if (frame == TFrame::List)
        closeList();
    return true;
}

bool TSchemaBuilder::value(const TSchemaValue &v)
{
    if (m_skip > 0)
        return true;
    TSchemaSlot slot = TSchemaSlot::Root;
    if (!m_frames.empty())
        switch (m_frames.back()) {
        case TFrame::Tables:
            slot = TSchemaSlot::Table;
            break;
        case TFrame::Columns:
            slot = TSchemaSlot::Column;
            break;
        case TFrame::List:
            slot = TSchemaSlot::ListItem;
            break;
        default:
            slot = m_member;
            break;
        }
    switch (slot) {
    case TSchemaSlot::None:
        break;
    case TSchemaSlot::Root:
        enter(v, TSchemaValue::Object, TFrame::Root);
        return true;
    case TSchemaSlot::Database:
        m_database = sharedText(v);
        break;
    case TSchemaSlot::Tables:
        m_tables.clear();
        enter(v, TSchemaValue::Array, TFrame::Tables);
        return true;
    case TSchemaSlot::Table:
        m_tables.emplace_back();
        enter(v, TSchemaValue::Object, TFrame::Table);
        return true;
    case TSchemaSlot::Dataset:
        table().dataset = v.string();
        break;
    case TSchemaSlot::Name:
        table().name = v.string();
        break;
    case TSchemaSlot::Title:
        table().title = v.string();
        break;
    case TSchemaSlot::Alias:
        table().alias = sharedText(v);
        break;
    case TSchemaSlot::Module:
        table().module = sharedText(v);
        break;
    case TSchemaSlot::SortOrder:
        table().sortOrder = v.string();
        break;
    case TSchemaSlot::UpdateType: {
        TSchemaTableRead &t = m_tables.back();
        t.updateTypeKnown = true;
        t.updateTypeName.clear();
        t.table.updateType = umReplace;
        if (v.kind == TSchemaValue::Text) {
            t.updateTypeKnown = false;
            for (const auto &[name, method] : s_updateMethodNames)
                if (v.text.Is(name.data(), qsizetype(name.size()))) {
                    t.table.updateType = method;
                    t.updateTypeKnown = true;
                    break;
                }
            if (!t.updateTypeKnown)
                t.updateTypeName = v.text.toString();
        }
        break;
    }
    case TSchemaSlot::FieldCount:
        table().fieldCount = v.toInt(0);
        break;
    case TSchemaSlot::Gap:
        table().gap = v.toInt(0);
        break;
    case TSchemaSlot::PacketRecords:
        table().packetRecords = v.toInt(-1);
        break;
    case TSchemaSlot::AutoCreate:
        table().autoCreate = v.toBool(true);
        break;
    case TSchemaSlot::AutoCalcFields:
        table().autoCalcFields = v.toBool(true);
        break;
    case TSchemaSlot::NoPrimary:
        table().noPrimary = v.toBool(false);
        break;
    case TSchemaSlot::Indexes:
        openList(v, &table().indexes, false);
        return true;
    case TSchemaSlot::FraseList:
        openList(v, &table().fraseList, false);
        return true;
    case TSchemaSlot::UserFields:
        openList(v, &table().userFields, false);
        return true;
    case TSchemaSlot::Params:
        openList(v, &table().params, false);
        return true;
    case TSchemaSlot::Master:
        table().masterSource.clear();
        table().masterFields.clear();
        enter(v, TSchemaValue::Object, TFrame::Master);
        return true;
    case TSchemaSlot::MasterSource:
        table().masterSource = v.string();
        break;
    case TSchemaSlot::MasterFields:
        table().masterFields = v.string();
        break;
    case TSchemaSlot::Columns:
        table().columns.clear();
        enter(v, TSchemaValue::Array, TFrame::Columns);
        return true;
    case TSchemaSlot::Column:
        m_columns.emplace_back().type = ftUnknown; // until a known type name comes
        enter(v, TSchemaValue::Object, TFrame::Column);
        return true;
    case TSchemaSlot::ColumnName:
        m_columns.back().name = v.string();
        break;
    case TSchemaSlot::ColumnType: {
        TSchemaColumn &c = m_columns.back();
        c.type = ftUnknown;
        if (v.kind == TSchemaValue::Text)
            for (const TSchemaTypeName &n : s_schemaTypeNames)
                if (v.text.Is(n.name, qsizetype(std::strlen(n.name)))) {
                    c.type = n.type;
                    break;
                }
        break;
    }
    case TSchemaSlot::ColumnSize:
        m_columns.back().size = v.toInt(0);
        break;
    case TSchemaSlot::ColumnInferred:
        m_columns.back().inferred = v.toBool(false);
        break;
    case TSchemaSlot::ColumnCalculated:
        m_columns.back().calculated = v.toBool(false);
        break;
    case TSchemaSlot::ColumnInternalCalc:
        m_columns.back().internalCalc = v.toBool(false);
        break;
    case TSchemaSlot::ColumnHidden:
        m_columns.back().hidden = v.toBool(false);
        break;
    case TSchemaSlot::ColumnNoUpdate:
        m_columns.back().noUpdate = v.toBool(false);
        break;
    case TSchemaSlot::ColumnPrecision:
        m_columns.back().precision = v.toInt(0);
        break;
    case TSchemaSlot::ColumnDisplayFormat:
        m_columns.back().displayFormat = v.string();
        break;
    case TSchemaSlot::ColumnLabel:
        m_columns.back().label = v.string();
        break;
    case TSchemaSlot::ColumnUses:
        openList(v, &m_columns.back().uses, true);
        return true;
    case TSchemaSlot::ListItem:
        listItem(v);
        return true;
    }
    // A container where a plain value belongs fills the value with its default.
    if (v.kind == TSchemaValue::Object || v.kind == TSchemaValue::Array)
        m_skip = 1;
    return true;
}

void TSchemaBuilder::listItem(const TSchemaValue &v)
{
    if (v.kind == TSchemaValue::Object || v.kind == TSchemaValue::Array)
        m_skip = 1;
    if (!m_listShared) {
        m_list->append(v.string());
        return;
    }
    // A word that is no text is marked by a length no text has.
    const quint32 length = v.kind == TSchemaValue::Text ? quint32(v.text.size) : 0xFFFFFFFFu;
    m_listKey.append(reinterpret_cast<const char *>(&length), sizeof length);
    if (v.kind == TSchemaValue::Text)
        m_listKey.append(v.text.utf8, std::size_t(v.text.size));
}

void TSchemaBuilder::closeList()
{
    if (!m_listShared)
        return;
    auto found = m_lists.find(std::string_view(m_listKey));
    if (found == m_lists.end()) {
        QStringList list;
        for (std::size_t at = 0; at < m_listKey.size();) {
            quint32 length;
            std::memcpy(&length, m_listKey.data() + at, sizeof length);
            at += sizeof length;
            if (length == 0xFFFFFFFFu) {
                list.append(QString());
                continue;
            }
            TSchemaValue word;
            word.kind = TSchemaValue::Text;
            word.text = {m_listKey.data() + at, qsizetype(length), nullptr};
            list.append(sharedText(word));
            at += length;
        }
        found = m_lists.emplace(m_listKey, std::move(list)).first;
    }
    *m_list = found->second;
}

QString TSchemaBuilder::sharedText(const TSchemaValue &v)
{
    if (v.kind != TSchemaValue::Text || !m_shareTexts)
        return v.string();
    auto found = m_texts.find(v.text.bytes());
    if (found == m_texts.end())
        found = m_texts.emplace(std::string(v.text.bytes()), v.text.toString()).first;
    return found->second;
}

// Column names of one table, letter case folded, to find one given twice
// (asking FindColumn for each would cost the square of the column count).
// Plain ASCII names, all the files hold, are folded without a copy.
class TColumnNames
{
public:
    explicit TColumnNames(qsizetype count)
    {
        std::size_t size = 8;
        while (size < std::size_t(count) * 2)
            size *= 2;
        m_slots.assign(size, {nullptr, 0});
    }

    // Whether a name added before folds to the same text; adds the name.
    bool Insert(const QString &name)
    {
        const std::size_t hash = foldedHash(name);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            TSlot &s = m_slots[i];
            if (!s.name) {
                s = {&name, hash};
                return false;
            }
            if (s.hash == hash && sameFolded(*s.name, name))
                return true;
        }
    }

private:
    struct TSlot
    {
        const QString *name;
        std::size_t hash;
    };

    static bool isAscii(const QString &s)
    {
        for (const QChar c : s)
            if (c.unicode() >= 0x80)
                return false;
        return true;
    }
    static std::size_t foldedHash(const QString &name)
    {
        std::size_t h = 14695981039346656037ull;
        auto add = [&h](char16_t c) { h = (h ^ c) * 1099511628211ull; };
        if (isAscii(name)) {
            for (const QChar c : name)
                add(c >= u'A' && c <= u'Z' ? char16_t(c.unicode() + 32) : c.unicode());
        } else {
            for (const QChar c : name.toCaseFolded())
                add(c.unicode());
        }
        return h;
    }
    static bool sameFolded(const QString &a, const QString &b)
    {
        if (isAscii(a) && isAscii(b))
            return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
        return a.toCaseFolded() == b.toCaseFolded();
    }

    std::vector<TSlot> m_slots;
};

void TSchemaBuilder::AddTables(QList<TSchemaTable> &tables, const TSchema &schema, const QString &fileName)
{
    if (m_database.isEmpty())
        throw EZRNError(QStringLiteral("%1: no database name").arg(fileName));
    // the schema finds the tables of the files before; this file's own are kept here
    QSet<QString> datasets;
    for (TSchemaTableRead &read : m_tables) {
        TSchemaTable &t = read.table;
        t.database = m_database;
        if (!read.updateTypeKnown)
            throw EZRNError(
                QStringLiteral("%1: unknown update type \"%2\"").arg(fileName, read.updateTypeName));
        if (t.dataset.isEmpty() || t.name.isEmpty())
            throw EZRNError(QStringLiteral("%1: a table without a name").arg(fileName));
        const QString key = SchemaDatasetKey(t.dataset, t.module);
        if (schema.FindDataset(t.dataset, t.module) || datasets.contains(key))
            throw EZRNError(QStringLiteral("%1: table %2 is given twice").arg(fileName, t.dataset));
        datasets.insert(key);
        TColumnNames seen(t.columns.size());
        for (const TSchemaColumn &c : std::as_const(t.columns)) {
            if (c.type == ftUnknown || c.name.isEmpty())
                throw EZRNError(
                    QStringLiteral("%1: bad column \"%2\" in table %3").arg(fileName, c.name, t.name));
            if (seen.Insert(c.name))
                throw EZRNError(
                    QStringLiteral("%1: column %2 of table %3 is given twice").arg(fileName, c.name, t.name));
        }
        tables.append(std::move(t));
    }
}

// Walks Qt's document into the builder's events.
void walkQtJson(const QJsonValue &v, TSchemaBuilder &builder)
{
    switch (v.type()) {
    case QJsonValue::Object: {
        builder.StartObject();
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString name = it.key();
            builder.Name({nullptr, 0, &name});
            walkQtJson(it.value(), builder);
        }
        builder.EndObject(0);
        break;
    }
    case QJsonValue::Array:
        builder.StartArray();
        for (const QJsonValue &e : v.toArray())
            walkQtJson(e, builder);
        builder.EndArray(0);
        break;
    case QJsonValue::String: {
        const QString s = v.toString();
        builder.Text({nullptr, 0, &s});
        break;
    }
    case QJsonValue::Double:
        builder.Double(v.toDouble());
        break;
    case QJsonValue::Bool:
        builder.Bool(v.toBool());
        break;
    default:
        builder.Null();
        break;
    }
}

} // namespace

const TSchemaColumn *TSchemaTable::FindColumn(const QString &name) const
{
    for (const TSchemaColumn &c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QStringList TSchemaTable::KeyFields() const
{
    return indexes.isEmpty() ? QStringList() : SplitFieldNames(indexes.first());
}

const TSchemaColumn *TSchemaTable::AutoIncColumn() const
{
    for (const TSchemaColumn &c : columns)
        if (c.type == ftAutoInc && c.Stored())
            return &c;
    return nullptr;
}

TFieldType TSchema::TypeFromName(const QString &name, bool *ok)
{
    for (const TSchemaTypeName &n : s_schemaTypeNames)
        if (name == QLatin1String(n.name)) {
            if (ok)
                *ok = true;
            return n.type;
        }
    if (ok)
        *ok = false;
    return ftUnknown;
}

QString TSchema::TypeName(TFieldType type)
{
    for (const TSchemaTypeName &n : s_schemaTypeNames)
        if (n.type == type)
            return QLatin1String(n.name);
    return QString();
}

// Reads the text with RapidJSON into the builder, in place in a copy of its
// own: a string is then found with vector compares and handed over where it
// lies, not copied byte by byte into the reader's buffer (the copy, on the
// start's heap, costs far less).
template <unsigned flags>
rapidjson::ParseResult readSchemaText(const QByteArray &json, TSchemaBuilder &builder)
{
    // NULs past the end: the vector scans read whole aligned 16-byte blocks,
    // which may reach beyond the text's last byte (an over-read sanitizers report).
    QByteArray text(json.size() + 16, '\0');
    std::memcpy(text.data(), json.constData(), std::size_t(json.size()));
    rapidjson::InsituStringStream stream(text.data());
    rapidjson::Reader reader;
    return reader.Parse<flags | rapidjson::kParseInsituFlag>(stream, builder);
}

void TSchema::IndexTablesFrom(qsizetype first)
{
    for (qsizetype i = first; i < m_tables.size(); ++i) {
        const TSchemaTable &t = m_tables.at(i);
        for (auto &[index, key] : {std::pair{&m_byName, t.name.toCaseFolded()},
                                   std::pair{&m_byDataset, SchemaDatasetKey(t.dataset, t.module)}})
            if (!index->contains(key))
                index->insert(key, i);
    }
}

void TSchema::LoadCompact(const TSchemaCompact &c)
{
    // The texts are the build's own code units where they lie: none is
    // copied, and each is made once however often it is used.
    std::vector<QString> texts;
    texts.reserve(c.textCount);
    for (quint32 i = 0; i < c.textCount; ++i)
        texts.push_back(QString::fromRawData(reinterpret_cast<const QChar *>(c.units + c.texts[i].offset),
                                             qsizetype(c.texts[i].length)));
    const auto text = [&texts](quint32 i) { return i == kSchemaCompactNone ? QString() : texts[i]; };
    std::vector<std::optional<QStringList>> lists(c.listsSize);
    const auto list = [&](quint32 at) -> const QStringList & {
        std::optional<QStringList> &made = lists[at];
        if (!made) {
            made.emplace();
            made->reserve(qsizetype(c.lists[at]));
            for (quint32 i = 1; i <= c.lists[at]; ++i)
                made->append(text(c.lists[at + i]));
        }
        return *made;
    };
    const qsizetype first = m_tables.size();
    m_tables.reserve(first + qsizetype(c.tableCount));
    for (quint32 n = 0; n < c.tableCount; ++n) {
        const TSchemaCompactTable &ct = c.tables[n];
        TSchemaTable t;
        t.dataset = text(ct.dataset);
        t.name = text(ct.name);
        t.title = text(ct.title);
        t.database = text(ct.database);
        t.alias = text(ct.alias);
        t.module = text(ct.module);
        t.indexes = list(ct.indexes);
        t.sortOrder = text(ct.sortOrder);
        t.masterSource = text(ct.masterSource);
        t.masterFields = text(ct.masterFields);
        t.fieldCount = ct.fieldCount;
        t.gap = ct.gap;
        t.updateType = ct.updateType;
        t.autoCreate = ct.flags & 1;
        t.autoCalcFields = ct.flags & 2;
        t.noPrimary = ct.flags & 4;
        t.packetRecords = ct.packetRecords;
        t.fraseList = list(ct.fraseList);
        t.userFields = list(ct.userFields);
        t.params = list(ct.params);
        t.columns.reserve(qsizetype(ct.columnCount));
        for (quint32 i = ct.firstColumn; i < ct.firstColumn + ct.columnCount; ++i) {
            const TSchemaCompactColumn &cc = c.columns[i];
            TSchemaColumn &col = t.columns.emplace_back();
            col.name = text(cc.name);
            col.type = cc.type;
            col.size = cc.size;
            col.inferred = cc.flags & 1;
            col.calculated = cc.flags & 2;
            col.internalCalc = cc.flags & 4;
            col.hidden = cc.flags & 8;
            col.noUpdate = cc.flags & 16;
            col.precision = cc.precision;
            col.label = text(cc.label);
            col.displayFormat = text(cc.displayFormat);
            col.uses = list(cc.uses);
        }
        m_tables.append(std::move(t));
    }
    IndexTablesFrom(first);
}

void TSchema::LoadFromJson(const QByteArray &json, const QString &fileName)
{
    // the tables a failing file added before its fault are found as well
    const auto index = qScopeGuard([this, first = m_tables.size()] { IndexTablesFrom(first); });
    // RapidJSON reads the text where it lies. A NUL byte would end its
    // stream early, so such a text goes to Qt's reader, as does one that is
    // not UTF-8.
    if (!json.contains('\0') && schemaTextIsUtf8(json.constData(), std::size_t(json.size()))) {
        TSchemaBuilder builder(true, kSchemaRecursiveDepth);
        rapidjson::ParseResult read = readSchemaText<rapidjson::kParseNoFlags>(json, builder);
        if (read.Code() == rapidjson::kParseErrorTermination) {
            TSchemaBuilder deep(true, std::numeric_limits<std::size_t>::max());
            if (!readSchemaText<rapidjson::kParseIterativeFlag>(json, deep).IsError()) {
                deep.AddTables(m_tables, *this, fileName);
                return;
            }
        } else if (!read.IsError()) {
            builder.AddTables(m_tables, *this, fileName);
            return;
        }
    }
    // A text Qt takes that RapidJSON does not (a lone surrogate escape, say)
    // is read from Qt's document.
    QJsonParseError error;
    const QJsonDocument qtDoc = QJsonDocument::fromJson(json, &error);
    if (qtDoc.isNull())
        throw EZRNError(QStringLiteral("%1: %2 at %3").arg(fileName, error.errorString()).arg(error.offset));
    TSchemaBuilder builder(false, std::numeric_limits<std::size_t>::max());
    if (qtDoc.isObject())
        walkQtJson(QJsonValue(qtDoc.object()), builder);
    builder.AddTables(m_tables, *this, fileName);
}

void TSchema::LoadFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Cannot read the schema file %1").arg(path));
    // Read where it lies (a resource's own bytes, a mapped file) rather than
    // copied out; what cannot be mapped is read whole.
    const qint64 size = f.size();
    if (const uchar *data = size > 0 ? f.map(0, size) : nullptr) {
        LoadFromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)), path);
        return;
    }
    LoadFromJson(f.readAll(), path);
}

const TSchema &TSchema::Declaration()
{
    static const TSchema schema = [] {
        TSchema s;
        s.LoadCompact(SchemaCompactData());
        if (s.m_tables.isEmpty())
            throw EZRNError(QStringLiteral("The schema of this build is empty"));
        return s;
    }();
    return schema;
}

QStringList TSchema::Databases() const
{
    QStringList names;
    for (const TSchemaTable &t : m_tables)
        if (!names.contains(t.database))
            names.append(t.database);
    return names;
}

QList<const TSchemaTable *> TSchema::TablesOf(const QString &database) const
{
    QList<const TSchemaTable *> list;
    for (const TSchemaTable &t : m_tables)
        if (t.database.compare(database, Qt::CaseInsensitive) == 0)
            list.append(&t);
    return list;
}

const TSchemaTable *TSchema::FindTable(const QString &name) const
{
    const auto it = m_byName.constFind(name.toCaseFolded());
    return it == m_byName.cend() ? nullptr : &m_tables.at(*it);
}

const TSchemaTable *TSchema::FindDataset(const QString &dataset, const QString &module) const
{
    const auto it = m_byDataset.constFind(SchemaDatasetKey(dataset, module));
    return it == m_byDataset.cend() ? nullptr : &m_tables.at(*it);
}

TFieldDefs SchemaFieldDefs(const TSchemaTable &table)
{
    TFieldDefs defs;
    for (const TSchemaColumn &c : table.columns)
        if (c.Stored())
            defs.Add(c.name, c.type, c.type == ftString || c.type == ftGuid ? c.size : 0);
    return defs;
}

QList<TField *> CreateSchemaFields(TDataSet *dataSet, const TSchemaTable &table)
{
    if (dataSet->Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    dataSet->DestroyFields();
    dataSet->ReserveFields(int(table.columns.size()));
    QList<TField *> made;
    made.reserve(table.columns.size());
    for (const TSchemaColumn &c : table.columns) {
        const TFieldKind kind = c.calculated ? fkCalculated : c.internalCalc ? fkInternalCalc : fkData;
        TField *f = nullptr;
        if (c.type == ftAutoInc)
            f = dataSet->AddField<TZRNAutoincField>(c.name, 0, kind);
        else if (c.type == ftGuid)
            f = dataSet->AddField<TZRNGUIDFIeld>(c.name, c.size > 0 ? c.size : 38, kind);
        else
            f = dataSet->CreateField(c.type, c.name, c.type == ftString ? c.size : 0, kind);
        if (!c.label.isEmpty())
            f->SetDisplayLabel(c.label);
        if (c.hidden)
            f->SetVisible(false);
        if (c.noUpdate)
            f->SetProviderFlags(f->ProviderFlags() & ~TProviderFlags(pfInUpdate));
        if (!c.displayFormat.isEmpty())
            f->SetDisplayFormat(c.displayFormat);
        if (c.precision > 0)
            if (auto *real = dynamic_cast<TFloatField *>(f))
                real->SetPrecision(c.precision);
        made.append(f);
    }
    return made;
}

QList<TField *> CreateSchemaFields(TcdsTable *table, const TSchemaTable &schemaTable)
{
    QList<TField *> made = CreateSchemaFields(static_cast<TDataSet *>(table), schemaTable);
    table->SetIndexes(schemaTable.indexes);
    return made;
}

QString SchemaColumnSql(const TSchemaColumn &column, const TSqlDialect &dialect)
{
    return dialect.QuoteIdentifier(column.name) + QLatin1Char(' ') +
           dialect.ColumnType(column.type, column.size);
}

QStringList SchemaCreateStatements(const TSchemaTable &table, const TSqlDialect &d)
{
    QStringList columns;
    for (const TSchemaColumn &c : table.columns)
        if (c.Stored())
            columns.append(SchemaColumnSql(c, d));
    QStringList statements{QStringLiteral("create table %1 (%2)")
                               .arg(d.QuoteIdentifier(table.name), columns.join(QStringLiteral(", ")))};
    const TSchemaColumn *autoInc = table.AutoIncColumn();
    for (int i = 0; i < table.indexes.size(); ++i) {
        QStringList fields = SplitFieldNames(table.indexes[i]);
        if (fields.isEmpty())
            continue;
        // The row key alone is indexed already.
        if (autoInc && fields.size() == 1 && fields[0].compare(autoInc->name, Qt::CaseInsensitive) == 0)
            continue;
        QStringList quoted;
        for (const QString &f : std::as_const(fields)) {
            const TSchemaColumn *c = table.FindColumn(f);
            if (!c || !c->Stored())
                DatabaseError(QStringLiteral("Index %1 of table %2 names an unknown column %3")
                                  .arg(table.indexes[i], table.name, f));
            quoted.append(d.QuoteIdentifier(c->name));
        }
        const bool unique = i == 0 && !table.noPrimary;
        statements.append(QStringLiteral("create %1index %2 on %3 (%4)")
                              .arg(unique ? QStringLiteral("unique ") : QString(),
                                   d.QuoteIdentifier(QStringLiteral("ix_%1_%2").arg(table.name).arg(i)),
                                   d.QuoteIdentifier(table.name), quoted.join(QStringLiteral(", "))));
    }
    return statements;
}

QStringList CreateSchemaTables(TSqlConnection &connection, const TSchema &schema, const QString &database)
{
    QStringList created;
    connection.Begin();
    try {
        for (const TSchemaTable *t : schema.TablesOf(database)) {
            if (!connection.TableColumns(t->name).isEmpty())
                continue;
            for (const QString &statement : SchemaCreateStatements(*t, connection.Dialect()))
                connection.Execute(statement);
            created.append(t->name);
        }
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
    return created;
}
