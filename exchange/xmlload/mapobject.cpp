// SPDX-License-Identifier: GPL-3.0-or-later
// The map object protocol, the load script's entry, the node descriptions
// and the identifiers of a declaration's XML documents.
#include "exchange/xmlload/mapobject.h"

#include "data/client/cdsquery.h"
#include "declaration/model/dd.h"
#include "framework/core/hostserver.h"
#include "framework/util/docnumber.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QHash>

namespace {

// Joins the Python XML map scripts to C++ map objects and keeps the identifiers of a declaration's
// XML documents. WrapMapObject turns a map object into a Python object, RunXmlLoadScript hands
// that to the script's loadfile, and the script then drives the object through its operations
// until loadfile returns. The node description functions go through one cache, made on first use
// and shared by the whole program. The xml_guid functions run their own SQL on the table that `dd`
// names. The cache and the single-file flag are plain statics without locks, so this code belongs
// to the main thread.
bool s_mapObjectSingleFile = false;

// Thrown at the call rather than enforced by pure virtuals, so a map object with a missing
// override compiles and fails when a script reaches that operation.
[[noreturn]] void MapObjectAbstract()
{
    throw EZRNError(QStringLiteral("Abstract error"));
}

// The cache lives to the end of the program; it is never destroyed at exit,
// when the interpreter may be gone already.
struct TMapObjectNodeCache
{
    // The hash owns the trees through raw pointers and does not delete them itself;
    // FreeNodeDescCache does.
    QHash<QString, TpyXMLTree *> trees; // upper-cased kind -> tree
    TPyObject module;
};

// Returns a reference to the pointer, so GetNodeDescConfig can fill it and FreeNodeDescCache can
// reset it. Null until the first GetNodeDescConfig.
TMapObjectNodeCache *&MapObjectNodeCache()
{
    static TMapObjectNodeCache *cache = nullptr;
    return cache;
}

// Puts the kind's configuration before `args`: {path, index} reaches the script as (config, path,
// index).
QString MapObjectNodeCall(const QString &kind, const char *function, const QVariantList &args)
{
    // Must come first: this call also makes the cache whose module is used below.
    TpyXMLTree *tree = GetNodeDescConfig(kind);
    if (!tree)
        return QString();
    QVariantList all{QVariant::fromValue(tree->Config())};
    all += args;
    return MapObjectNodeCache()->module.callMethod(QLatin1String(function), all).str();
}

TcdsTable *MapObjectGuidTable()
{
    if (!dd || !dd->xml_guid)
        throw EZRNError(QStringLiteral("Таблица xml_guid недоступна"));
    return dd->xml_guid;
}

// `sql` carries %1 where the quoted table name goes; values are bound afterwards as parameters.
// The result is neither opened nor executed yet.
std::unique_ptr<TcdsQuery> MapObjectGuidQuery(const QString &sql)
{
    TcdsTable *t = MapObjectGuidTable();
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
    q->ConvertQuotes = false;
    q->SetSQLText(sql.arg(u'"' + t->TableName + u'"'));
    return q;
}

} // namespace

// --- the protocol -------------------------------------------------------------------

TMapObject::~TMapObject() = default;

void TMapObject::startunload(const QString &, int)
{
    MapObjectAbstract();
}

void TMapObject::endunload(const QString &, int)
{
    MapObjectAbstract();
}

void TMapObject::setfield(const QString &, const QString &, QVariant &)
{
    MapObjectAbstract();
}

void TMapObject::starttable(const QString &)
{
    MapObjectAbstract();
}

void TMapObject::endtable(const QString &)
{
    MapObjectAbstract();
}

void TMapObject::startrecord(const QString &)
{
    MapObjectAbstract();
}

void TMapObject::endrecord(const QString &)
{
    MapObjectAbstract();
}

void TMapObject::setinfo(const QString &)
{
    MapObjectAbstract();
}

// The adapters capture the shared pointer by copy, so the map object lives as long as the Python
// object's methods do, even after the C++ caller has dropped its own reference.
TPyObject WrapMapObject(std::shared_ptr<TMapObject> object, const QList<TPyHostMethod> &extra)
{
    // Calling through a member pointer is still a virtual call: &TMapObject::starttable runs the
    // subclass's override.
    const auto name = [object](void (TMapObject::*op)(const QString &)) {
        return [object, op](const TPyArgs &a) -> QVariant {
            ((*object).*op)(a.text(0));
            return QVariant();
        };
    };
    const auto unload = [object](void (TMapObject::*op)(const QString &, int)) {
        return [object, op](const TPyArgs &a) -> QVariant {
            ((*object).*op)(a.text(0), int(a.integer(1)));
            return QVariant();
        };
    };
    const TSystemFunction setfield = [object](const TPyArgs &a) -> QVariant {
        // setfield takes a non-const reference, so it needs a local variable; what an override
        // does to it does not reach the script.
        QVariant buf = a.value(2);
        object->setfield(a.text(0), a.text(1), buf);
        return QVariant();
    };
    // a whole record in one call: startrecord, setfield of each (field, value) in order, endrecord
    const auto sendRecord = [object](const QString &table, const QVariant &fields) {
        object->startrecord(table);
        for (const QVariant &pair : fields.toList()) {
            // value() past the end gives an invalid QVariant, so a pair without its second element
            // is sent like None.
            const QVariantList fieldValue = pair.toList();
            QVariant buf = fieldValue.value(1);
            object->setfield(table, fieldValue.value(0).toString(), buf);
        }
        object->endrecord(table);
    };
    const TSystemFunction record = [sendRecord](const TPyArgs &a) -> QVariant {
        sendRecord(a.text(0), a.value(1));
        return QVariant();
    };
    // a table's records in one call, each as `record` sends it; a record of
    // (name, value) pairs goes without a list of its own in between
    const TSystemFunction records = [object, sendRecord](const TPyArgs &a) -> QVariant {
        const QString table = a.text(0);
        // Takes a record as ready (name, value) pairs and makes the same sequence of calls as
        // sendRecord.
        const auto pairs = [&](const TPyObject::TPairs &fields) {
            object->startrecord(table);
            for (const auto &[name, value] : fields) {
                QVariant buf = value;
                object->setfield(table, name.toString(), buf);
            }
            object->endrecord(table);
        };
        // The second callback serves records that arrive as one value. If forEachRecord returns
        // false, the argument is read as an ordinary list and its elements are sent one by one.
        if (!a.object(1).forEachRecord(pairs, [&](const QVariant &fields) { sendRecord(table, fields); }))
            for (const QVariant &fields : a.value(1).toList())
                sendRecord(table, fields);
        return QVariant();
    };
    QList<TPyHostMethod> methods{
        {QStringLiteral("startunload"), QStringLiteral("si"), unload(&TMapObject::startunload),
         QStringLiteral("startunload(outdir, Flags)")},
        {QStringLiteral("endunload"), QStringLiteral("si"), unload(&TMapObject::endunload),
         QStringLiteral("endunload(outdir, Flags)")},
        {QStringLiteral("setfield"), QStringLiteral("ssO"), setfield,
         QStringLiteral("setfield(tblname, fldname, buf)")},
        {QStringLiteral("record"), QStringLiteral("sO"), record, QStringLiteral("record(tblname, fields)")},
        {QStringLiteral("records"), QStringLiteral("sO"), records,
         QStringLiteral("records(tblname, [fields, ...])")},
        {QStringLiteral("starttable"), QStringLiteral("s"), name(&TMapObject::starttable),
         QStringLiteral("starttable(tblname)")},
        {QStringLiteral("endtable"), QStringLiteral("s"), name(&TMapObject::endtable),
         QStringLiteral("endtable(tblname)")},
        {QStringLiteral("startrecord"), QStringLiteral("s"), name(&TMapObject::startrecord),
         QStringLiteral("startrecord(tblname)")},
        {QStringLiteral("endrecord"), QStringLiteral("s"), name(&TMapObject::endrecord),
         QStringLiteral("endrecord(tblname)")},
        {QStringLiteral("setinfo"), QStringLiteral("s"), name(&TMapObject::setinfo),
         QStringLiteral("setinfo(info)")},
    };
    methods.append(extra);
    return NewPyHostObject(methods);
}

bool XmlLoadSingleFile()
{
    return s_mapObjectSingleFile;
}

// RunXmlLoadScript reads the flag at each call, so it has to be set before the first file of a set
// is loaded.
void SetXmlLoadSingleFile(bool value)
{
    s_mapObjectSingleFile = value;
}

void RunXmlLoadScript(const QString &filePath, const QString &nd, const TPyObject &mapObject, int number,
                      bool flag)
{
    const TPyObject module = TPyObject::import(QStringLiteral("gtd.xmlmap.xmlload"));
    const TPyObject names = module.callMethod(QStringLiteral("get_dbf_names"));
    // The arguments are positional, so their order has to match the script's loadfile. `names` is
    // passed on without being looked at here.
    module.callMethod(QStringLiteral("loadfile"),
                      {filePath, QVariant::fromValue(mapObject), QVariant::fromValue(names), QString(), -1,
                       nd, flag, number, s_mapObjectSingleFile});
}

// --- node descriptions --------------------------------------------------------------

TpyXMLTree *GetNodeDescConfig(const QString &kind)
{
    TMapObjectNodeCache *&cache = MapObjectNodeCache();
    if (!cache) {
        // Held by the unique_ptr until the import has succeeded: if it throws, the cache stays
        // null and the next call tries again.
        auto made = std::make_unique<TMapObjectNodeCache>();
        made->module = TPyObject::import(QStringLiteral("gtd.xmlmap.nodedesc"));
        cache = made.release();
    }
    if (kind.isEmpty())
        return nullptr;
    // "1006107e" and "1006107E" share one tree. The script and the tree get the kind as the first
    // caller wrote it, not the key.
    const QString key = kind.toUpper();
    if (TpyXMLTree *tree = cache->trees.value(key))
        return tree;
    TPyObject config = cache->module.callMethod(QStringLiteral("get_docidconfig"), {kind});
    auto *tree = new TpyXMLTree(std::move(config), kind);
    // The hash takes ownership here; callers get a borrowed pointer that is valid until
    // FreeNodeDescCache.
    cache->trees.insert(key, tree);
    return tree;
}

QString GetNodeDesc(const QString &kind, const QString &path)
{
    return MapObjectNodeCall(kind, "get_nodedesc", {path});
}

// `index` goes to the script as given; its meaning is the script's matter.
QString GetNodeTableName(const QString &kind, const QString &path, int index)
{
    return MapObjectNodeCall(kind, "nodetablename", {path, index});
}

QString GetNodeFieldName(const QString &kind, const QString &path, int index)
{
    return MapObjectNodeCall(kind, "nodefieldname", {path, index});
}

QString GetNodeValues(const QString &kind, const QString &path)
{
    return MapObjectNodeCall(kind, "nodevalues", {path});
}

QString GetNodeRecordNumber(const QString &kind, const QString &path)
{
    return MapObjectNodeCall(kind, "noderecordnumber", {path});
}

// Pointers from GetNodeDescConfig dangle after this. The trees and the module hold Python objects,
// so the interpreter must still be running.
void FreeNodeDescCache()
{
    TMapObjectNodeCache *&cache = MapObjectNodeCache();
    if (!cache)
        return;
    qDeleteAll(cache->trees);
    delete cache;
    // Lets the next GetNodeDescConfig import the module again and start with an empty cache.
    cache = nullptr;
}

// --- xml_guid -----------------------------------------------------------------------

QVariantList XmlGuidRows(const QString &nd)
{
    const std::unique_ptr<TcdsQuery> q =
        MapObjectGuidQuery(QStringLiteral("SELECT * FROM %1 WHERE \"ND\" = :ND"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    QVariantList rows;
    for (q->First(); !q->Eof(); q->Next()) {
        QVariantMap row;
        for (int i = 0; i < q->FieldCount(); ++i) {
            TField *f = q->Fields(i);
            // Text and memo columns are read as strings; the rest keep their own type, so a number
            // reaches the script as a number.
            const bool text = f->DataType() == ftString || f->DataType() == ftWideString ||
                              f->DataType() == ftFixedChar || f->DataType() == ftMemo ||
                              f->DataType() == ftWideMemo;
            // Upper-cased keys spare the script the mixed case of the columns: "guid" is found as
            // GUID.
            row.insert(f->FieldName().toUpper(), text ? QVariant(f->AsString()) : f->AsVariant());
        }
        rows.append(row);
    }
    return rows;
}

// Tries the update first and inserts when it touched no row, so repeated calls for the same number
// and kind do not add rows. For a new pair the update reports 0 and the insert's 1 is returned. No
// transaction is opened here; the two statements rely on the caller's if they must stand together.
int SetXmlGuid(const QString &nd, const QString &kind, const QString &guid)
{
    if (nd.isEmpty() || kind.isEmpty())
        return 0;
    std::unique_ptr<TcdsQuery> q = MapObjectGuidQuery(
        QStringLiteral("UPDATE %1 SET \"guid\" = :GUID WHERE \"ND\" = :ND AND \"DocumentModeID\" = :KIND"));
    q->ParamByName(QStringLiteral("GUID"))->SetValue(guid);
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("KIND"))->SetValue(kind);
    q->ExecSQL();
    if (q->RowsAffected > 0)
        return q->RowsAffected;
    q = MapObjectGuidQuery(
        QStringLiteral("INSERT INTO %1 (\"ND\", \"DocumentModeID\", \"guid\") VALUES (:ND, :KIND, :GUID)"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("KIND"))->SetValue(kind);
    q->ParamByName(QStringLiteral("GUID"))->SetValue(guid);
    q->ExecSQL();
    return q->RowsAffected;
}

void RegisterMapObjectFunctions()
{
    AddSystemFunction(
        QStringLiteral("get_map_object"), QStringLiteral("i|b"),
        [](const TPyArgs &a) -> QVariant {
            // Without a registered provider the script gets None, not an error.
            const ComPtr<IZRNMapObjectProvider> provider = HostService<IZRNMapObjectProvider>();
            if (!provider)
                return QVariant();
            QVariant result;
            // Flags default to 1 when the script leaves them out. Success codes other than S_OK
            // also pass, and the result is then returned as the provider left it.
            if (FAILED(provider->GetMapObject(&result, int(a.integer(0)), int(a.integer(1, 1)))))
                return QVariant();
            return result;
        },
        QStringLiteral("get_map_object(xml_map_type[, flags])"));
    AddSystemFunction(
        QStringLiteral("get_guid"), QStringLiteral("sOs"),
        [](const TPyArgs &a) -> QVariant {
            const QVariant date = a.value(1);
            QDate day = date.toDate();
            // The time of day is dropped: 5 March 14:30 counts as 5 March.
            if (date.metaType().id() == QMetaType::QDateTime)
                day = date.toDateTime().date();
            // None or a text that is no date ends here as a Python TypeError instead of a search
            // for a malformed number.
            if (!day.isValid())
                throw EPyTypeError(QStringLiteral("get_guid: второй аргумент должен быть датой"));
            // The script passes the date second, but MakeDocNumber takes it last.
            return XmlGuidRows(MakeDocNumber(a.text(0), a.text(2), day));
        },
        QStringLiteral("get_guid(customs_code, reg_date, reg_number)"));
    AddSystemFunction(
        QStringLiteral("get_guid1"), QStringLiteral("s"),
        [](const TPyArgs &a) -> QVariant { return XmlGuidRows(a.text(0)); }, QStringLiteral("get_guid1(nd)"));
    AddSystemFunction(
        QStringLiteral("set_guid"), QStringLiteral("O"),
        [](const TPyArgs &a) -> QVariant {
            const QVariant v = a.value(0);
            // Anything but a dictionary yields 0, the same answer as for an empty number or kind.
            if (v.metaType().id() != QMetaType::QVariantMap)
                return 0;
            const QVariantMap m = v.toMap();
            // Keys are matched with their letter case, unlike the upper-cased ones XmlGuidRows
            // returns. A missing ND or DocumentModeId becomes empty and nothing is written; a
            // missing GUID stores an empty text.
            return SetXmlGuid(m.value(QStringLiteral("ND")).toString(),
                              m.value(QStringLiteral("DocumentModeId")).toString(),
                              m.value(QStringLiteral("GUID")).toString());
        },
        QStringLiteral("set_guid({\"ND\": nd, \"DocumentModeId\": kind, \"GUID\": guid})"));
}
