// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "exchange/xmlload/mapobject.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <memory>

class TcdsTable;
class TDataSet;
class TDTSLoader;
class TField;

// What one file's load leaves for its caller: the field messages, collected
// and shown once at the end, and whether the map object still holds the
// data module's busy flag (a load that broke off before endunload).
struct TXmlLoadState
{
    QStringList fieldMessages;
    bool busy = false;
    // tables whose controls a table of the file holds off (one count each)
    QList<TcdsTable *> quiet;
};

// The declaration's map object: translates the unload layout's table and
// field names to the declaration's tables and fields and writes the values
// into declaration `nd` of the data module `dm`, which is current. Only the
// tables of the layout's map are written (the names XmlLoadTableNames
// lists); any other name is logged and its records ignored. The keys and
// marks of a record (ND, DELETED, BLOCK, Status, Version) never come from
// a file.
class EXCHANGE_EXPORT TXMLMapObject : public TMapObject
{
public:
    // `kinds`: the document kinds of the file; `hasKinds` false when the
    // caller knows none (a dropped file, `_system.load_gtd`).
    TXMLMapObject(QString nd, QStringList kinds, bool hasKinds, std::shared_ptr<TXmlLoadState> state);
    ~TXMLMapObject() override;

    void startunload(const QString &outdir, int Flags) override;
    void endunload(const QString &outdir, int Flags) override;
    void setfield(const QString &tblname, const QString &fldname, QVariant &buf) override;
    void starttable(const QString &tblname) override;
    void endtable(const QString &tblname) override;
    void startrecord(const QString &tblname) override;
    void endrecord(const QString &tblname) override;
    void setinfo(const QString &info) override;

private:
    void SetFieldChecked(const QString &table, const QString &field, const QVariant &buf);
    void MergeRecord(const QString &table, int item);
    void PostTargets();
    void FinishDeclaration();

    TcdsTable *m_target = nullptr;
    TcdsTable *m_second = nullptr; // decl_reg beside the declaration head
    bool m_owned = false;
    bool m_skipFailing = false;
    QString m_table; // the layout name of the current table
    QString m_nd;
    QString m_customsCode;
    QString m_regNumber;
    int m_recordCounter = 0;
    QDate m_regDate;
    QStringList m_kinds;
    bool m_hasKinds = false;
    QHash<int, int> m_itemCounters;
    std::unique_ptr<QStringList> m_spare;
    std::unique_ptr<TDTSLoader> m_loader;
    std::shared_ptr<TXmlLoadState> m_state;
};

// The Python object of a new TXMLMapObject (Python owns it).
EXCHANGE_EXPORT TPyObject CreateXMLMapObject(const QString &nd, const QStringList *kinds,
                                             std::shared_ptr<TXmlLoadState> state);

// The layout names a file may fill, and the "ZRN" tables whose records are
// merged into existing rows.
EXCHANGE_EXPORT const QStringList &XmlLoadTableNames();
EXCHANGE_EXPORT const QStringList &XmlLoadMergeTables();

// The declaration table of a layout name of the map (exact letter case);
// none for any other name. `owned` is false: every target belongs to the
// data modules.
EXCHANGE_EXPORT TcdsTable *MapUnloadTableName(const QString &name, bool &owned);
// The field of `table` a layout field lands in (the fixed rules, the
// customs value rules, then the unload configuration); empty: not loaded.
EXCHANGE_EXPORT QString MapUnloadFieldName(const QString &table, const QString &field);
// unlocfg's INLOAD, else INFIELD, else the field itself (ARM 1, FILENAME
// table + ".DBF", OUTFIELD field); DBRCRDTS swaps its origin fields.
EXCHANGE_EXPORT QString UnloadCfgFieldName(const QString &table, const QString &field);
// Drops the cached unload configuration (after the layouts change; tests).
EXCHANGE_EXPORT void ClearUnloadCfgCache();

// Writes a loaded value into the field of the dataset (see the rules of the
// field types in the source). Raises for a text an integer field cannot
// read; the field then keeps its value.
EXCHANGE_EXPORT void SetFieldFromText(TField *field, TDataSet *dataset, const QVariant &value,
                                      const QString &text);

// gtd.xmlmap.maputils: whether the value is a date, and that date.
EXCHANGE_EXPORT bool XmlIsDate(const QVariant &value);
EXCHANGE_EXPORT QDate XmlStrToDate(const QVariant &value);

// The declaration type for boxes 1 and 37 of the current declaration (the
// reference table of types by ABBR); 0 and an empty abbr when none fits.
EXCHANGE_EXPORT int FindDeclType(QString &abbr, const QString &g37_3, const QString &g37_2,
                                 const QString &g37_1);
// Drops the cached copy of the types (tests).
EXCHANGE_EXPORT void ClearDeclTypeCache();
