// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/com/unknwn.h"
#include "services/python/pybridge.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

// The map objects the XML map scripts fill: a script walks an XML document
// and tells the object, in the table and field names of the DBF unload
// layout, what it found; the object decides where the values land.
//
// Protocol: startunload, then per table starttable, per record startrecord,
// any number of setfield and endrecord, endtable; setinfo at any point;
// endunload completes and saves what was loaded. Main thread only.
class EXCHANGE_EXPORT TMapObject
{
public:
    virtual ~TMapObject();

    // Each operation of the base raises the abstract-call error: a map
    // object overrides all eight.
    virtual void startunload(const QString &outdir, int Flags);
    virtual void endunload(const QString &outdir, int Flags);
    // `buf`: the value as the script has it (text, number, date or invalid
    // for None); read, never written back.
    virtual void setfield(const QString &tblname, const QString &fldname, QVariant &buf);
    virtual void starttable(const QString &tblname);
    virtual void endtable(const QString &tblname);
    virtual void startrecord(const QString &tblname);
    virtual void endrecord(const QString &tblname);
    virtual void setinfo(const QString &info);
};

// The Python object over a map object, whose methods are the eight
// operations under their lower-case names, and the `extra` methods of a
// subclass. Python owns the map object: it goes when the script's last
// reference goes.
EXCHANGE_EXPORT TPyObject WrapMapObject(std::shared_ptr<TMapObject> object,
                                        const QList<TPyHostMethod> &extra = {});

// Who makes map objects for `_system.get_map_object` (the adjustment
// declarations' loaders register one with the server as an interface
// provider). `result` Null: no map object for that type.
COM_INTERFACE(IZRNMapObjectProvider, IUnknown, "{78C0AAB5-A3FD-4E5C-B2E5-C8D544FDD417}");
struct IZRNMapObjectProvider : IUnknown
{
    virtual HRESULT GetMapObject(QVariant *result, int xmlMapType, int flags) = 0;
};

// True while exactly one file is being loaded interactively.
EXCHANGE_EXPORT bool XmlLoadSingleFile();
EXCHANGE_EXPORT void SetXmlLoadSingleFile(bool value);

// Loads one XML file through a map object with gtd.xmlmap.xmlload:
// loadfile(path, map object, get_dbf_names(), "", -1, nd, flag, number,
// the single-file flag). The script's errors propagate (EPythonError).
EXCHANGE_EXPORT void RunXmlLoadScript(const QString &filePath, const QString &nd, const TPyObject &mapObject,
                                      int number, bool flag);

// --- node descriptions of gtd.xmlmap.nodedesc, cached per document kind ---

// One document kind's configuration object of the script.
class EXCHANGE_EXPORT TpyXMLTree
{
public:
    TpyXMLTree(TPyObject config, QString kind) : m_config(std::move(config)), m_kind(std::move(kind)) {}
    const TPyObject &Config() const { return m_config; }
    const QString &Kind() const { return m_kind; }

private:
    TPyObject m_config;
    QString m_kind;
};

// The cached configuration of the kind (letter case ignored), made by the
// script's get_docidconfig on first use; none for an empty kind. A kind
// whose configuration fails raises and is not cached.
EXCHANGE_EXPORT TpyXMLTree *GetNodeDescConfig(const QString &kind);
// The texts of get_nodedesc, nodetablename, nodefieldname, nodevalues and
// noderecordnumber; empty for an empty kind, without calling the script.
EXCHANGE_EXPORT QString GetNodeDesc(const QString &kind, const QString &path);
EXCHANGE_EXPORT QString GetNodeTableName(const QString &kind, const QString &path, int index);
EXCHANGE_EXPORT QString GetNodeFieldName(const QString &kind, const QString &path, int index);
EXCHANGE_EXPORT QString GetNodeValues(const QString &kind, const QString &path);
EXCHANGE_EXPORT QString GetNodeRecordNumber(const QString &kind, const QString &path);
// Drops the cache and the module (tests; the program keeps both to its end).
EXCHANGE_EXPORT void FreeNodeDescCache();

// --- the identifiers of a declaration's XML documents (table xml_guid) ---

// Every row of the number as {ND, DOCUMENTMODEID, GUID, STATUS, STUFF}.
EXCHANGE_EXPORT QVariantList XmlGuidRows(const QString &nd);
// Stores the guid of one document kind of the declaration: updates its row
// or inserts one. 0 (nothing written) for an empty number or kind; else the
// rows the last statement touched.
EXCHANGE_EXPORT int SetXmlGuid(const QString &nd, const QString &kind, const QString &guid);

// `_system.get_map_object`, `get_guid`, `get_guid1` and `set_guid`.
EXCHANGE_EXPORT void RegisterMapObjectFunctions();
