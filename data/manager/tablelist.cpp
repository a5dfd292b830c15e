// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/manager/tablelist.h"

#include "data/drivers/zrn_strings.h"
#include "platform/db/safecall.h"

#include <QtCore/QStringTokenizer>

namespace {
// Letter case aside, one name: a folded letter keeps its length, so names of
// other lengths differ without a look at their letters.
bool sameDatabaseName(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a == b || a.compare(b, Qt::CaseInsensitive) == 0);
}

// A filter of database names looked at once for a walk over the list: its
// names are found in it once, not again for each table.
class TTableListFilter
{
public:
    // The filter is kept as a view into the caller's string, so that string has to outlive this
    // object; the walks below use both within one call only.
    explicit TTableListFilter(const QString &filter)
        : m_whole(QStringView(filter).trimmed()), m_several(m_whole.contains(u';'))
    {}
    bool Holds(const QString &database) const
    {
        if (m_whole.isEmpty())
            return true;
        // Whole names: "Дан" is not in the scope of "Данные". The names are
        // looked at in place.
        const QStringView wanted = QStringView(database).trimmed();
        if (!m_several) // one name, as a walk over one database's tables asks
            return sameDatabaseName(m_whole, wanted);
        // With "Данные; Настройки" the second part is trimmed to "Настройки" and matches
        // "настройки". A filter of just ";" is not empty, yet it yields no names, so it takes no
        // database.
        for (const QStringView n : qTokenize(m_whole, u';', Qt::SkipEmptyParts))
            if (sameDatabaseName(n.trimmed(), wanted))
                return true;
        return false;
    }

private:
    // m_whole has to stay declared before m_several: members are initialized in declaration order,
    // and m_several is worked out from m_whole.
    QStringView m_whole;
    bool m_several;
};
} // namespace

bool DatabaseInFilter(const QString &filter, const QString &database)
{
    return TTableListFilter(filter).Holds(database);
}

TTableList::TTableList(IZRNConfig *config, bool useConfiguredPaths)
    : m_config(config), m_useConfiguredPaths(useConfiguredPaths)
{
    if (m_config)
        m_defaultUpdateTypes =
            m_config->ReadString(QStringLiteral("Databases\\Обновление"), QStringLiteral("По умолчанию"),
                                 QString()) != QStringLiteral("Нет");
}

QString TTableList::BaseName(const QString &table)
{
    // Only the last extension goes: "a.b.db" gives "a.b". A dot at position 0 does not count, so
    // ".db" stays whole instead of becoming an empty name.
    const qsizetype dot = table.lastIndexOf(u'.');
    return dot > 0 ? table.left(dot) : table;
}

// The listeners may swap the dataset first, then the name and the pair are checked, then the
// configured values are applied, and the lists change last. A refusal or the exception therefore
// leaves the entries, pairs and databases as they were.
HRESULT TTableList::RegisterTable(const QString &database, IZRNDataset *dataset)
{
    if (!dataset)
        return E_POINTER;
    ComPtr<IZRNDataset> given(dataset);
    for (const ComPtr<IUnknown> &l : std::as_const(m_listeners)) {
        ComPtr<ITableListListener> listener;
        if (!Supports(l, listener))
            continue;
        // The listener gets a counted reference of its own in an in-out pointer, and Attach takes
        // back whatever is there without adding a count. A listener that puts in another dataset
        // must thus release the one it was given and hand over a reference to the new one.
        IZRNDataset *replaced = ComPtr<IZRNDataset>(given).Detach();
        const HRESULT hr = listener->BeforeRegisterTable(database, &replaced);
        given = ComPtr<IZRNDataset>::Attach(replaced);
        if (hr == S_OK)
            break;
    }
    if (!given)
        return E_FAIL;
    dataset = given.get();
    const QString table = dataset->GetTableName();
    if (database.trimmed().isEmpty())
        throw EEmptyDatabasename(QStringLiteral("Указано пустое имя базы данных ") + table);
    // Only the same pair is a duplicate: one table name may live in several databases.
    if (m_pairs.contains(pairKey(database, table)))
        return E_FAIL;
    TEntry entry{database, table, ComPtr<IZRNDataset>(dataset)};
    const QString section = QStringLiteral("Tables\\") + BaseName(table);
    if (m_useConfiguredPaths && m_config)
        if (auto named = entry.dataset.As<IZRNTableDatabaseName>()) {
            // The given name is the default, so a table with no "Path" keeps it. Otherwise
            // entry.database follows the path, and that is the name the filters then compare.
            const QString path = m_config->ReadString(section, QStringLiteral("Path"), database);
            if (!path.isEmpty()) {
                named->SetTableDatabaseName(path);
                entry.database = path;
            }
        }
    if (!m_defaultUpdateTypes && m_config)
        if (auto typed = entry.dataset.As<IZRNTableUpdateType>()) {
            bool ok = false;
            const int type = m_config
                                 ->ReadString(section, QStringLiteral("UpdateType"),
                                              QString::number(typed->GetUpdateType()))
                                 .toInt(&ok);
            // Text that is not a number leaves the dataset's own type alone. With no "UpdateType"
            // the default is the current type, so the same value is set again.
            if (ok)
                typed->SetUpdateType(type);
        }
    if (!m_databases.contains(entry.database, Qt::CaseInsensitive))
        m_databases.append(entry.database);
    ++m_pairs[pairKey(entry.database, entry.table)];
    m_entries.append(entry);
    return S_OK;
}

QString TTableList::pairKey(QStringView database, QStringView table)
{
    // the letters as a case-insensitive comparison sees them; the paths and
    // names are mostly ASCII, whose letters fold without the Unicode tables
    const auto fold = [](QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            return QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
        return c.toCaseFolded();
    };
    // One QChar in gives one out, so the size is exact and the loops fill each slot of the
    // uninitialized buffer. The zero in between keeps "ab" + "c" apart from "a" + "bc".
    QString key(database.size() + table.size() + 1, Qt::Uninitialized);
    QChar *out = key.data();
    for (const QChar c : database)
        *out++ = fold(c);
    *out++ = QChar(u'\0');
    for (const QChar c : table)
        *out++ = fold(c);
    return key;
}

HRESULT TTableList::GetDataset(int index, IZRNDataset **dataset)
{
    if (!dataset)
        return E_POINTER;
    *dataset = nullptr;
    // The result is already null here, so a bad index leaves the caller with null. On success
    // Detach hands over a reference that the caller must release.
    if (index < 0 || index >= m_entries.size())
        return E_INVALIDARG;
    *dataset = ComPtr<IZRNDataset>(m_entries[index].dataset).Detach();
    return S_OK;
}

int TTableList::FindTable(const QString &databaseFilter, const QString &tableName)
{
    // The dataset's present name is compared without its extension, so "goods" finds "goods.db"
    // while "goods.db" does not. The first match in registration order wins.
    for (int i = GetFirstIndex(databaseFilter); i >= 0; i = GetNextIndex(databaseFilter, i))
        if (BaseName(m_entries[i].dataset->GetTableName()).compare(tableName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TTableList::GetDatabaseName(int index)
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].database : QString();
}

HRESULT TTableList::SetDatabaseName(int index, const QString &name)
{
    if (index < 0 || index >= m_entries.size())
        return E_INVALIDARG;
    TEntry &e = m_entries[index];
    // The old pair is given up before e.database changes, as its key is built from the old name. A
    // count of 2 drops to 1 and stays; 1 drops to 0 and is erased, since RegisterTable refuses a
    // pair still in the hash.
    const auto was = m_pairs.find(pairKey(e.database, e.table));
    if (was != m_pairs.end() && --*was <= 0)
        m_pairs.erase(was);
    e.database = name;
    ++m_pairs[pairKey(e.database, e.table)];
    // Stored where RegisterTable looks for it, so a list built with configured paths takes the new
    // name again.
    if (m_config)
        m_config->WriteString(QStringLiteral("Tables\\") + BaseName(e.table), QStringLiteral("Path"), name);
    if (auto named = e.dataset.As<IZRNTableDatabaseName>())
        named->SetTableDatabaseName(name);
    if (!m_databases.contains(name, Qt::CaseInsensitive))
        m_databases.append(name);
    return S_OK;
}

int TTableList::GetTableCount(const QString &databaseFilter)
{
    const TTableListFilter filter(databaseFilter);
    int count = 0;
    for (const TEntry &e : std::as_const(m_entries))
        count += filter.Holds(e.database) ? 1 : 0;
    return count;
}

int TTableList::GetFirstIndex(const QString &databaseFilter)
{
    return GetNextIndex(databaseFilter, -1);
}

int TTableList::GetNextIndex(const QString &databaseFilter, int index)
{
    const TTableListFilter filter(databaseFilter);
    // Starting after index lets -1 begin a walk at 0, and max() does the same for lower values.
    // The -1 returned at the end stops the loop in FindTable.
    for (int i = std::max(index + 1, 0); i < m_entries.size(); ++i)
        if (filter.Holds(m_entries[i].database))
            return i;
    return -1;
}

namespace {
QString tableListSection(const QString &name)
{
    return QStringLiteral("Databases\\") + name;
}
} // namespace

QString TTableList::GetTypeByName(const QString &name)
{
    // An empty default stands for "not set" in both reads, so with no configuration the answer is
    // "SQLITE".
    const QString type = GetConfigByName(name, QStringLiteral("type"), QString());
    if (!type.isEmpty())
        return type;
    if (!GetConfigByName(name, QStringLiteral("Каталог"), QString()).isEmpty())
        return QStringLiteral("BDE");
    return QStringLiteral("SQLITE");
}

HRESULT TTableList::SetTypeByName(const QString &name, const QString &type)
{
    // An empty type is written as "SQLITE", because an empty value would let GetTypeByName go on
    // to "Каталог" and perhaps answer "BDE".
    return SetConfig(name, QStringLiteral("type"), type.isEmpty() ? QStringLiteral("SQLITE") : type);
}

QString TTableList::GetConfigAt(int index, const QString &key, const QString &defaultValue)
{
    return GetConfigByName(GetDatabaseNameAt(index), key, defaultValue);
}

QString TTableList::GetConfigByName(const QString &name, const QString &key, const QString &defaultValue)
{
    return m_config ? m_config->ReadString(tableListSection(name), key, defaultValue) : defaultValue;
}

HRESULT TTableList::SetConfig(const QString &name, const QString &key, const QString &value)
{
    if (!m_config)
        return E_FAIL;
    m_config->WriteString(tableListSection(name), key, value);
    return S_OK;
}

HRESULT TTableList::GetSectionParams(const QString &name, IZRNStrings **params)
{
    if (!params)
        return E_POINTER;
    *params = nullptr;
    if (!m_config)
        return E_FAIL;
    *params = TZRNStringList::FromText(m_config->GetFullKey(tableListSection(name))).Detach();
    return S_OK;
}

HRESULT TTableList::GetUpdateType(int index, int *value)
{
    if (!value)
        return E_POINTER;
    ComPtr<IZRNTableUpdateType> typed;
    if (index < 0 || index >= m_entries.size() || !Supports(m_entries[index].dataset, typed))
        return E_FAIL;
    *value = typed->GetUpdateType();
    return S_OK;
}

HRESULT TTableList::SetUpdateType(int index, int value)
{
    if (index < 0 || index >= m_entries.size())
        return E_FAIL;
    // Written before the dataset is asked, so the value is stored even when the dataset has no
    // update type and the call returns E_FAIL.
    if (m_config)
        m_config->WriteString(QStringLiteral("Tables\\") + BaseName(m_entries[index].table),
                              QStringLiteral("UpdateType"), QString::number(value));
    ComPtr<IZRNTableUpdateType> typed;
    if (!Supports(m_entries[index].dataset, typed))
        return E_FAIL;
    return typed->SetUpdateType(value);
}

HRESULT TTableList::AddListener(IUnknown *listener)
{
    if (listener)
        m_listeners.append(ComPtr<IUnknown>(listener));
    return S_OK;
}
