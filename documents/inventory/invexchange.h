// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The inventories of documents of the current declaration exchanged with
// other programs: the unload set's files "DCLLISTH.DBF", "DCLLISTL.DBF" and
// "DCLLISTD.DBF" (with the unload receivers), the load from an XML file of
// the inventory kind through the map scripts, and Excel. Main thread.

#include "documents/documents_global.h"
#include "exchange/excel/excelimport.h"
#include "exchange/xmlload/xmlmapobject.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <optional>

class TcdsTable;
class TDBGridEh;

// The declaration's inventory headers whose rows are not empty.
DOCUMENTS_EXPORT int CountInventoriesWithRows();

// Writes the three files of the open unload set for the unload's
// declaration number (earlier records of that number go first) and tells the
// receivers every record. Nothing when the first inventory has no rows.
// Raises when a file is not part of the open set.
DOCUMENTS_EXPORT void WriteInventoryDbf();

// The window's output command: the inventory alone into a chosen folder.
DOCUMENTS_EXPORT void UnloadInventory();

// The map object of an inventory load: tables "DCLLISTL" and "DCLLISTD"
// become rows of opis_h and Opis of the declaration it was made for.
class DOCUMENTS_EXPORT TOPISMapObject : public TMapObject
{
public:
    explicit TOPISMapObject(const QString &nd);

    void startunload(const QString &outdir, int Flags) override;
    void endunload(const QString &outdir, int Flags) override;
    void setfield(const QString &tblname, const QString &fldname, QVariant &buf) override;
    void starttable(const QString &tblname) override;
    void endtable(const QString &tblname) override;
    void startrecord(const QString &tblname) override;
    void endrecord(const QString &tblname) override;
    void setinfo(const QString &info) override;

private:
    TcdsTable *m_table = nullptr;
    QString m_xmlTable;
    int m_counter = 0;
    QString m_nd;
};

// A new map object for the current declaration, wrapped for the scripts.
DOCUMENTS_EXPORT TPyObject CreateInventoryMapObject();

// "Загрузить из XML": asks before replacing the declaration's inventories;
// the old ones go and the new ones come in one transaction, rolled back when
// the script fails.
DOCUMENTS_EXPORT void LoadInventoryFromXml();
// The document kinds (DocumentModeID) the elements of an XML file carry.
DOCUMENTS_EXPORT QStringList InventoryXmlKinds(const QString &fileName);
// The load of a chosen file (the window's command after the file choice)
// with the kinds the choice read (none: read from the file). False, with a
// warning, for a file without the inventory's kind; false when the user
// keeps the present inventories.
DOCUMENTS_EXPORT bool LoadInventoryFromXmlFile(const QString &fileName,
                                               const std::optional<QStringList> &kinds = std::nullopt);

// The Excel import's customisation of the inventory: the status column
// ("О" original, "К" copy) from the first letter, Latin or Cyrillic.
class DOCUMENTS_EXPORT TZRNXLSOpisCustomize : public TZRNXLSCustomize
{
public:
    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override;
};

// The status letter of a cell's text: "О", "К" or empty.
DOCUMENTS_EXPORT QString InventoryStatusLetter(const QString &text);

DOCUMENTS_EXPORT void LoadInventoryFromExcel();
// The rows with the columns of the window's grid, titled "Опись".
DOCUMENTS_EXPORT void UnloadInventoryToExcel(TDBGridEh *grid);
