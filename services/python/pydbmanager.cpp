// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pydbmanager.h"

#include "data/manager/zrn_dbmanagerreg.h"
#include "data/drivers/zrn_appserver.h"
#include "services/python/pyhostservices_p.h"

// Gives the scripts the functions of the zrndbmanager module and lets a script object narrow the
// host's table list for an update. RegisterDbManagerPythonModule registers small functions that
// read their arguments, look up a host service for that call and pass the work on. For update,
// TPyTblList wraps the script object: walking it asks the script about the indexes of the host's
// list, while datasets and database settings come from the host's own lists. init_db_struct goes
// the other way and pushes tables, indexes and fields into a Python object.
TPyTblList::TPyTblList(TPyObject object, ITableList *tables, IDatabaseList *databases)
    : m_object(std::move(object)), m_tables(tables), m_databases(databases)
{}

// The index is one of the host's list, not a position among the selected tables, so an index
// returned by GetNextIndex can be used here unchanged. Without a host list the call fails.
HRESULT TPyTblList::GetDataset(int index, IZRNDataset **dataset)
{
    return m_tables ? m_tables->GetDataset(index, dataset) : E_FAIL;
}

QString TPyTblList::GetDatabaseName(int index)
{
    return m_tables ? m_tables->GetDatabaseName(index) : QString();
}

// The filter is ignored: the script's get_table_count is called without arguments and gives one
// number for whatever database is asked. None converts to 0.
int TPyTblList::GetTableCount(const QString &)
{
    return int(m_object.callMethod(QStringLiteral("get_table_count")).toVariant().toLongLong());
}

int TPyTblList::GetFirstIndex(const QString &databaseFilter)
{
    return GetNextIndex(databaseFilter, -1);
}

// Returns the next host index that the script's selected(index) accepts, or -1 at the end. A
// negative index starts from the beginning, which is how GetFirstIndex uses it. If the host list
// holds 0, 1 and 2 and the script accepts only 2, a call with -1 asks about 0, 1 and 2 and returns
// 2; a call with 2 then gets a negative index from the host and returns -1.
int TPyTblList::GetNextIndex(const QString &databaseFilter, int index)
{
    if (!m_tables)
        return -1;
    int i =
        index < 0 ? m_tables->GetFirstIndex(databaseFilter) : m_tables->GetNextIndex(databaseFilter, index);
    // The database filter is applied by the host's list; the script sees only the index and must
    // look up the database itself if its choice depends on it.
    for (; i >= 0; i = m_tables->GetNextIndex(databaseFilter, i))
        if (m_object.callMethod(QStringLiteral("selected"), {i}).isTrue())
            return i;
    return -1;
}

// The host's database list may be null. This method and those below then answer 0, empty text or
// the caller's default value, and the ones returning an HRESULT answer E_FAIL.
int TPyTblList::GetDatabaseCount()
{
    return m_databases ? m_databases->GetDatabaseCount() : 0;
}
QString TPyTblList::GetDatabaseNameAt(int index)
{
    return m_databases ? m_databases->GetDatabaseNameAt(index) : QString();
}
QString TPyTblList::GetDatabaseTypeAt(int index)
{
    return m_databases ? m_databases->GetDatabaseTypeAt(index) : QString();
}
QString TPyTblList::GetTypeByName(const QString &name)
{
    return m_databases ? m_databases->GetTypeByName(name) : QString();
}
HRESULT TPyTblList::SetTypeByName(const QString &name, const QString &type)
{
    return m_databases ? m_databases->SetTypeByName(name, type) : E_FAIL;
}
QString TPyTblList::GetConfigAt(int index, const QString &key, const QString &defaultValue)
{
    return m_databases ? m_databases->GetConfigAt(index, key, defaultValue) : defaultValue;
}
QString TPyTblList::GetConfigByName(const QString &name, const QString &key, const QString &defaultValue)
{
    return m_databases ? m_databases->GetConfigByName(name, key, defaultValue) : defaultValue;
}
HRESULT TPyTblList::SetConfig(const QString &name, const QString &key, const QString &value)
{
    return m_databases ? m_databases->SetConfig(name, key, value) : E_FAIL;
}
HRESULT TPyTblList::GetSectionParams(const QString &name, IZRNStrings **params)
{
    return m_databases ? m_databases->GetSectionParams(name, params) : E_FAIL;
}

namespace {

// "O" arguments as text; None as empty.
QString pyDbmText(const TPyArgs &a, qsizetype i)
{
    // Anything but None goes through str, so a script may also pass a number: 12 is read as the
    // text "12".
    const TPyObject o = a.object(i);
    return o.isNull() || o.isNone() ? QString() : o.str();
}

// The format has one letter per argument, "i" for an integer and "O" for an object taken as it is,
// and "|" stands before the optional ones. parseHostArgs checks the arguments against it before f
// runs, so "Oi|O" accepts two or three arguments and a wrong count never reaches the function.
void pyDbmAdd(const char *name, const char *format, TSystemFunction f, const char *doc)
{
    AddModuleFunction(QStringLiteral("zrndbmanager"), QString::fromLatin1(name), QString::fromLatin1(format),
                      std::move(f), QString::fromUtf8(doc));
}

// The parts of a "name=value" default line.
void pyDbmDefault(const QString &item, QString *name, QString *value)
{
    // The split is at the first equals sign, so a value may contain more of them: " CODE =a=b"
    // gives the name "CODE" and the value "a=b". Only the name is trimmed. Without a sign the
    // whole item is the name and the value is empty.
    const qsizetype eq = item.indexOf(u'=');
    *name = (eq < 0 ? item : item.left(eq)).trimmed();
    *value = eq < 0 ? QString() : item.mid(eq + 1);
}

// Describes the tables of one database to the script's object through its addtable, and through
// addindex and addfield of the table objects that call returns. The indexes are read before the
// fields because a field's key flag and default value are taken from them. The answer is False
// only when there is no table list.
QVariant pyDbmInitStruct(const TPyArgs &a)
{
    const auto tables = ScriptHostService<ITableList>();
    if (!tables)
        return false;
    const TPyObject db = a.object(0);
    const QString database = pyDbmText(a, 1);
    for (int i = tables->GetFirstIndex(database); i >= 0; i = tables->GetNextIndex(database, i)) {
        ComPtr<IZRNDataset> ds;
        // A table that cannot be fetched is skipped, as are such indexes and fields below, and the
        // function still answers True.
        if (FAILED(tables->GetDataset(i, ds.put())) || !ds)
            continue;
        // The later calls go to the object addtable returns, so the script must return the new
        // table from it.
        const TPyObject table =
            db.callMethod(QStringLiteral("addtable"), {ds->GetTableName(), ds->GetFullName()});
        // The index loop fills both and the field loop reads them; they are declared inside the
        // table loop so that nothing carries over from the previous table.
        QStringList keys;
        QMap<QString, QString> defaults; // upper-case name -> value
        for (int x = 0; x < ds->GetIndexCount(); ++x) {
            ComPtr<IZRNIndex> index;
            if (FAILED(ds->GetIndex(x, index.put())) || !index)
                continue;
            const QStringList fields = index->GetFields().split(u';', Qt::SkipEmptyParts);
            // This bit is tested first: options of 0x41 make the index the key, and its items are
            // not read as defaults. When several indexes carry the bit, the last one replaces the
            // key fields of the others.
            if (index->GetOptions() & 1) {
                keys = fields;
            } else if (index->GetOptions() & 0x40) {
                // The items come from a split at semicolons, so a default value cannot contain
                // one.
                for (const QString &item : fields) {
                    QString name, value;
                    pyDbmDefault(item, &name, &value);
                    defaults.insert(name.toUpper(), value);
                }
            } else {
                QVariantList names;
                for (const QString &f : fields)
                    names.append(f.trimmed());
                // The QVariant around the list makes it a single argument: an index on "A; B"
                // calls addindex(["A", "B"]).
                table.callMethod(QStringLiteral("addindex"), {QVariant(names)});
            }
        }
        for (int f = 0; f < ds->GetFieldCount(); ++f) {
            ComPtr<IZRNField> field;
            if (FAILED(ds->GetField(f, field.put())) || !field || field->GetFieldKind() != 0)
                continue;
            const QString name = field->GetFieldName();
            ComPtr<IZRNAutoIncField> autoInc;
            // An auto-increment field is recognised by the interface it supports, and 14 then
            // replaces whatever GetDataType would give.
            const int type = Supports(field, autoInc) ? 14 : field->GetDataType();
            const bool inKey = keys.contains(name, Qt::CaseInsensitive);
            const bool hasDefault = defaults.contains(name.toUpper());
            // The invalid QVariant reaches Python as None. The separate flag tells an empty
            // default from a missing one: an item "NOTE=" gives True and empty text for the field
            // NOTE, a field without an item gives False and empty text.
            table.callMethod(QStringLiteral("addfield"),
                             {name, QVariant(), type, field->GetRequired(), field->GetDisplayLabel(), inKey,
                              field->GetSize(), hasDefault, defaults.value(name.toUpper())});
        }
    }
    return true;
}

} // namespace

void RegisterDbManagerPythonModule()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    pyDbmAdd(
        "get_dbname_list", "",
        [](const TPyArgs &) -> QVariant {
            QVariantList names;
            if (const auto dbs = ScriptHostService<IDatabaseList>())
                for (int i = 0; i < dbs->GetDatabaseCount(); ++i)
                    names.append(dbs->GetDatabaseNameAt(i));
            return names;
        },
        "get_dbname_list()->returns list of all dbnames, registred in system");
    pyDbmAdd(
        "get_drivertype_list", "",
        [](const TPyArgs &) -> QVariant {
            // The map is keyed by driver type, so two drivers of the same type leave one entry
            // with the description of the later one.
            QVariantMap types;
            if (const auto drivers = ScriptHostService<IDriverRegistry>())
                for (int i = 0; i < drivers->GetDriverCount(); ++i) {
                    ComPtr<IDBDriver2> d;
                    if (SUCCEEDED(drivers->GetDriver(i, d.put())) && d)
                        types.insert(d->GetDriverType(), d->GetDriverDescription());
                }
            return types;
        },
        "get_drivertype_list()->returns dict(type) of all driver types, supported by system");
    pyDbmAdd(
        "get_typebyname", "O",
        [](const TPyArgs &a) -> QVariant {
            const auto dbs = ScriptHostService<IDatabaseList>();
            return dbs ? QVariant(dbs->GetTypeByName(pyDbmText(a, 0))) : QVariant();
        },
        "get_typebyname(dbname)->drivertype");
    pyDbmAdd(
        "set_typebyname", "OO",
        [](const TPyArgs &a) -> QVariant {
            // The result code is not passed on: the script gets None whether or not the change was
            // accepted. The same holds for set_config.
            if (const auto dbs = ScriptHostService<IDatabaseList>())
                dbs->SetTypeByName(pyDbmText(a, 0), pyDbmText(a, 1));
            return QVariant();
        },
        "set_typebyname(dbname, drivertype)->None");
    pyDbmAdd(
        "get_config", "OOO",
        [](const TPyArgs &a) -> QVariant {
            const auto dbs = ScriptHostService<IDatabaseList>();
            return dbs ? QVariant(dbs->GetConfigByName(pyDbmText(a, 0), pyDbmText(a, 1), pyDbmText(a, 2)))
                       : QVariant();
        },
        "get_config(dbname, param, defvalue)->value");
    pyDbmAdd(
        "set_config", "OOO",
        [](const TPyArgs &a) -> QVariant {
            if (const auto dbs = ScriptHostService<IDatabaseList>())
                dbs->SetConfig(pyDbmText(a, 0), pyDbmText(a, 1), pyDbmText(a, 2));
            return QVariant();
        },
        "set_config(dbname, param, value)->None");
    pyDbmAdd(
        "update", "Oi|O",
        [](const TPyArgs &a) -> QVariant {
            const auto manager = ScriptHostService<IDBManager2>();
            if (!manager)
                return false;
            ComPtr<ITableList> list;
            const TPyObject given = a.object(2);
            // With the third argument left out or None, list stays null and the manager is called
            // without a table list.
            if (!given.isNull() && !given.isNone())
                list = ComPtr<ITableList>(MakeCom<TPyTblList>(given, ScriptHostService<ITableList>().get(),
                                                              ScriptHostService<IDatabaseList>().get())
                                              .get());
            // Only S_OK counts as True; another success code, such as S_FALSE, answers False.
            return manager->Update(pyDbmText(a, 0), int(a.integer(1)), list.get()) == S_OK;
        },
        "update(dbname, at, |tbllist)->bool");
    pyDbmAdd(
        "closetables", "",
        [](const TPyArgs &) -> QVariant {
            if (const auto manager = ScriptHostService<IDBManager2>())
                manager->CloseTables();
            return QVariant();
        },
        "closetables()->None");
    pyDbmAdd(
        "tablelist_get_dataset", "i",
        [](const TPyArgs &a) -> QVariant {
            const auto tables = ScriptHostService<ITableList>();
            const int index = int(a.integer(0));
            ComPtr<IZRNDataset> ds;
            if (!tables || FAILED(tables->GetDataset(index, ds.put())) || !ds)
                return QVariant();
            QVariantMap d;
            d.insert(QStringLiteral("TABLENAME"), ds->GetTableName().toUpper());
            d.insert(QStringLiteral("FULLNAME"), ds->GetFullName());
            int type = 0;
            ComPtr<ITableUpdateTypes> types;
            // UPDATETYPE is added only when the list also supports ITableUpdateTypes and that
            // answers S_OK, so a script must be ready for a dict without this key.
            if (Supports(tables, types) && types->GetUpdateType(index, &type) == S_OK)
                d.insert(QStringLiteral("UPDATETYPE"), type);
            d.insert(QStringLiteral("DBNAME"), tables->GetDatabaseName(index));
            return d;
        },
        "tablelist_get_dataset(index)->dict");
    pyDbmAdd(
        "tablelist_get_table_index", "OO",
        [](const TPyArgs &a) -> QVariant {
            const auto tables = ScriptHostService<ITableList>();
            return tables ? QVariant(tables->FindTable(pyDbmText(a, 0), pyDbmText(a, 1))) : QVariant();
        },
        "tablelist_get_table_index(dbname, tblname)->int");
    pyDbmAdd(
        "tablelist_get_databasename", "i",
        [](const TPyArgs &a) -> QVariant {
            const auto tables = ScriptHostService<ITableList>();
            return tables ? QVariant(tables->GetDatabaseName(int(a.integer(0)))) : QVariant();
        },
        "tablelist_get_databasename(index)->dbname");
    pyDbmAdd(
        "tablelist_set_databasename", "iO",
        [](const TPyArgs &a) -> QVariant {
            if (const auto tables = ScriptHostService<ITableList>())
                tables->SetDatabaseName(int(a.integer(0)), pyDbmText(a, 1));
            return QVariant();
        },
        "tablelist_set_databasename(index)->None");
    pyDbmAdd(
        "tablelist_get_table_count", "O",
        [](const TPyArgs &a) -> QVariant {
            const auto tables = ScriptHostService<ITableList>();
            return tables ? QVariant(tables->GetTableCount(pyDbmText(a, 0))) : QVariant();
        },
        "tablelist_get_table_count(dbname)->int");
    pyDbmAdd(
        "tablelist_get_first_index", "O",
        [](const TPyArgs &a) -> QVariant {
            const auto tables = ScriptHostService<ITableList>();
            return tables ? QVariant(tables->GetFirstIndex(pyDbmText(a, 0))) : QVariant();
        },
        "tablelist_get_first_index(dbname)->int");
    // Steps through the host's whole list, with no script selection in between. A script starts
    // with tablelist_get_first_index and passes each index back here until it gets a negative one.
    pyDbmAdd(
        "tablelist_get_next_index", "Oi",
        [](const TPyArgs &a) -> QVariant {
            const auto tables = ScriptHostService<ITableList>();
            return tables ? QVariant(tables->GetNextIndex(pyDbmText(a, 0), int(a.integer(1)))) : QVariant();
        },
        "tablelist_get_next_index(dbname, index)->int");
    // The format makes both arguments required; None as the second gives an empty database filter.
    pyDbmAdd("init_db_struct", "OO", pyDbmInitStruct, "init_db_struct(db_struct) -> Bool");
    pyDbmAdd(
        "refresh", "OO",
        [](const TPyArgs &a) -> QVariant {
            const auto manager = ScriptHostService<IDBManager2>();
            if (!manager)
                return false;
            const QString table = pyDbmText(a, 1);
            const bool ok = manager->RefreshProvider(pyDbmText(a, 0), ProviderNameFor(table, -1)) == S_OK;
            // The table is recorded as changed even when the refresh fails; the answer to the
            // script depends on the refresh alone.
            if (const auto changed = ScriptHostService<IChangedTables>())
                changed->AddChangedTable(table);
            return ok;
        },
        "refresh(dbname, tblname)->bool");
}
