// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "exchange/xmlload/mapobject.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TDataSet;
class TDataSource;
class TField;
class TcdsTable;

// The map objects that load adjustment declarations and payment results from
// XML into the data module `dm` for the scripts (`_system.get_map_object`)
// and for the adjustment's own load. Main thread only.

// The base: the protocol turned into appends and assignments on one or two
// tables of the data module, chosen per XML table by get_dataset1 and
// get_dataset2; a field lands where get_field_name says. Tables and fields
// no mapping knows are ignored; the data module's errors reach the script.
class DOCUMENTS_EXPORT TXMLLoaderMapObject : public TMapObject
{
public:
    // flags: bit 1 silent, bit 2 adjustment only
    TXMLLoaderMapObject(int mapType, int flags);
    ~TXMLLoaderMapObject() override;

    void startunload(const QString &outdir, int Flags) override;
    void endunload(const QString &outdir, int Flags) override;
    void setfield(const QString &tblname, const QString &fldname, QVariant &buf) override;
    void starttable(const QString &tblname) override;
    void endtable(const QString &tblname) override;
    void startrecord(const QString &tblname) override;
    void endrecord(const QString &tblname) override;
    void setinfo(const QString &info) override;

    virtual TDataSet *get_dataset1(const QString &tblname);
    virtual TDataSet *get_dataset2(const QString &tblname);
    virtual QString get_field_name(const QString &tblname, const QString &fldname);

    bool has_dataset() const { return m_primary != nullptr; }
    bool Silent() const { return (m_flags & 1) != 0; }
    bool kdt_only() const { return (m_flags & 2) != 0; }
    int MapType() const { return m_mapType; }
    TDataSet *Primary() const { return m_primary; }
    TDataSet *Secondary() const { return m_secondary; }

protected:
    // The value into the field of that name of the primary data set (else the
    // secondary's); nothing for a name neither has.
    void SetMappedField(const QString &name, QVariant &buf);

    int m_mapType;
    TDataSet *m_primary = nullptr;
    TDataSet *m_secondary = nullptr;
    int m_flags;

private:
    QHash<QString, QHash<QString, QString>> m_fieldNames; // XML table -> field -> the layout's name
};

// The data module's table behind an adjustment XML table name ("KTDHEAD",
// "KDTPLATR" ...); none for any other name.
DOCUMENTS_EXPORT TcdsTable *MapKdtXmlTable(const QString &name);
// The correction group an XML table's records are registered under (empty:
// none); `ngr` chooses the transport box of "KDTTRANS".
DOCUMENTS_EXPORT QString KdtXmlGroupName(const QString &tblname, const QString &ngr = QString());

// Map type 1: adjustment declarations from an XML file of the adjustment
// kind, one new adjustment a header record, every box group it touches
// registered as corrected.
class DOCUMENTS_EXPORT TKDTout_CU : public TXMLLoaderMapObject
{
public:
    TKDTout_CU(int mapType, int flags);
    ~TKDTout_CU() override;

    void startunload(const QString &outdir, int Flags) override;
    void endunload(const QString &outdir, int Flags) override;
    void setfield(const QString &tblname, const QString &fldname, QVariant &buf) override;
    void starttable(const QString &tblname) override;
    void startrecord(const QString &tblname) override;
    void endrecord(const QString &tblname) override;
    TDataSet *get_dataset1(const QString &tblname) override;
    TDataSet *get_dataset2(const QString &tblname) override;
    QString get_field_name(const QString &tblname, const QString &fldname) override;

    // "xml NPP=adjustment NPP" lines; "NPP_G32_group" keys.
    const QStringList &NumberMap() const { return m_numbers; }
    const QStringList &CorrectionRegister() const { return m_corrections; }
    const QStringList &ResetRegister() const { return m_resets; }
    // A load broken off before endunload: the handlers go, the mode comes back.
    void Abandon();

private:
    // The tables and fields of the file the load treats apart, found by their
    // names in upper case once for each name the script gives.
    enum class TXmlTable : quint8 { Other, Head, Goods, Qty, PlatV, PlatR, Trans, SumPP, DInfo };
    enum class TXmlField : quint8 { Other, Nd, Npp, G32, G31_6, G48, Ngr, Qty, Name };
    struct TTableOf
    {
        TXmlTable kind = TXmlTable::Other;
        QString group; // KdtXmlGroupName's answer without an NGR (KDTTRANS's records ask with theirs)
    };
    const TTableOf &TableOf(const QString &tblname);
    TXmlField FieldOf(const QString &fldname);
    static bool RowTable(TXmlTable kind)
    {
        return kind == TXmlTable::Head || kind == TXmlTable::Goods || kind == TXmlTable::Qty;
    }

    void RecordCorrection(const QString &group, int g32);
    // Whether the current adjustment's goods item had box 47 rows in the
    // database that its reset has not removed yet (true when unknown).
    bool HasStoredG47(int g32);
    bool FirstReset(int g32, const QString &group);
    // The current adjustment's goods row of the item made current, and the
    // declaration's goods list at the item: at the place a record of the item
    // found them before when the item is still there, else by a search. False:
    // no such goods row.
    bool LocateGoods(int g32);
    void ShowListedGoods(int g32);
    void DetachHandlers();
    void RecountLoadedGoods();
    void QuietGoodsList(bool quiet);
    // box 47 joins once the creation copied its rows (the load asks the database which it has)
    void StartBatches(bool withG47 = true);
    void SendBatches();

    QStringList m_numbers;
    QStringList m_corrections;
    QStringList m_resets;
    // the registers' keys, so that a key is found without a walk
    QSet<QString> m_correctionKeys;
    QSet<QString> m_resetKeys;
    QHash<int, int> m_numberOf;          // the number map: the file's NPP -> the adjustment's
    QHash<QString, TDataSet *> m_tables; // XML table -> get_dataset1's table
    QHash<QString, QString> m_signs;     // payment kind -> its letter
    QHash<int, QSet<int>> m_storedG47;   // NPP -> goods items
    // where each goods item's rows were found (RecNo): box 47's records follow all the goods records
    QHash<quint64, int> m_goodsRows; // (NPP, G32) -> the adjustment's goods row
    QHash<int, int> m_listedGoods;   // G32 -> the declaration's goods list's row
    QHash<QString, TTableOf> m_tableOf;
    QHash<QString, TXmlField> m_fieldOf;
    bool m_mode = false;
    bool m_attached = false;
    bool m_reloadG47 = false;
    bool m_goodsSnapshotDue = false;
    bool m_goodsListQuiet = false;
    QList<TcdsTable *> m_batched;
    QList<std::pair<TDataSource *, std::function<void(TDataSource *, TField *)>>> m_saved;
};

// Map type 2: the corrected customs value per goods item of a new adjustment.
class DOCUMENTS_EXPORT TCalculationAmountPaymentKDT : public TXMLLoaderMapObject
{
public:
    TCalculationAmountPaymentKDT(int mapType, int flags);
    ~TCalculationAmountPaymentKDT() override;

    void startunload(const QString &outdir, int Flags) override;
    void endunload(const QString &outdir, int Flags) override;
    void setfield(const QString &tblname, const QString &fldname, QVariant &buf) override;
    void endrecord(const QString &tblname) override;

    bool Created() const { return m_created; }
    const QStringList &Sources() const { return m_sources; }

private:
    void AddSourceDocuments();

    bool m_created = false;
    bool m_mode = false;
    QStringList m_sources;
};

// Map type 3: the customs value per goods item, from which the customs value
// declaration is made again.
class DOCUMENTS_EXPORT TCalculationAmountPaymentDTS : public TXMLLoaderMapObject
{
public:
    TCalculationAmountPaymentDTS(int mapType, int flags);
    ~TCalculationAmountPaymentDTS() override;

    void endunload(const QString &outdir, int Flags) override;
    void setfield(const QString &tblname, const QString &fldname, QVariant &buf) override;

    // (G32, G45_BASE text) received, in order.
    const QList<std::pair<int, QString>> &Rows() const { return m_rows; }

private:
    QList<std::pair<int, QString>> m_rows;
};

// The map object of a type (1 to 3) with the flags; null for another type.
DOCUMENTS_EXPORT std::shared_ptr<TXMLLoaderMapObject> CreateKdtMapObject(int mapType, int flags);
// Its Python object: the eight operations and has_dataset, Silent, kdt_only.
DOCUMENTS_EXPORT TPyObject WrapKdtMapObject(const std::shared_ptr<TXMLLoaderMapObject> &object);

// Loads the file into the adjustment through the map object in one database
// transaction: the rows cost one disk sync, and a load that fails is undone
// as a whole (the adjustment's tables read again) before its error goes on.
DOCUMENTS_EXPORT void RunKdtXmlLoad(const QString &path, const QString &nd,
                                    const std::shared_ptr<TXMLLoaderMapObject> &object, int number);

// The host's maker of these map objects, offered to the scripts through the server.
class DOCUMENTS_EXPORT TZRNXMLMapping : public TInterfacedObject<IZRNMapObjectProvider>
{
public:
    HRESULT GetMapObject(QVariant *result, int xmlMapType, int flags) override;
};

// Offers a TZRNXMLMapping to the server's interface lookup (once the scripts run).
DOCUMENTS_EXPORT void RegisterXmlMapping(IZRNServer *server);

// "Загрузить из XML" of the adjustment's main sheet: one file of the kind
// "1006111E" into new adjustments of the current declaration. Raises for a
// blocked declaration and a read-only adjustment.
DOCUMENTS_EXPORT void LoadKdtFromXml();
// The load of that command after the file was chosen and checked: the file
// into new adjustments of the current declaration, the goods table's
// controls off meanwhile.
DOCUMENTS_EXPORT void LoadKdtXmlFile(const QString &path);
