// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/model/kdtdigests.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TDataSet;
class TField;
class TcdsTable;
class IZRNDataRecord;

// What the goods description editor of box 31 calls of higher parts of the
// program: the box 31 print text, the supplement editor, the program
// settings, the goods quantity fills of the calculation, the adjustment's
// corrections and the dialogs of single cells. Each part installs its entry
// at start; an entry that is not installed says that its part is not in the
// program yet and changes nothing. Main thread.

// The print text of the characteristics rows of one goods item, bound to
// the rows of a dataset: what the editor's preview takes of it.
class DECLARATION_EXPORT IG31RowPrinter
{
public:
    virtual ~IG31RowPrinter() = default;
    // The print text of the dataset's current row (its fields in print order).
    virtual QString RowText(TDataSet *rows) = 0;
    // The serial numbers and the permit documents of one row, as printed.
    virtual QString Serials(int g32, int g32g, int uniq) = 0;
    virtual QString PermitDocuments(const QString &recordId) = 0;
    // Between two rows of a group, and between a row's parts.
    virtual QString ItemSeparator() = 0;
    virtual QString PartSeparator() = 0;
    // Groups that go into the box; the longest box text (0: no limit).
    virtual int GroupLimit() = 0;
    virtual int LengthLimit() = 0;
};

struct DECLARATION_EXPORT TG312Services
{
    // The row printer of the declaration (NPP 0) or of adjustment NPP.
    std::function<std::unique_ptr<IG31RowPrinter>(const QString &nd, int npp)> CreateRowPrinter;
    // The stored box 31 text of goods item g32 with the supplement mark.
    std::function<QString(const QString &nd, int npp, int g32)> GoodsDescriptionText;
    // The supplement editor of a point (56, 81; the adjustment's 166, 167).
    std::function<void(int point)> EditOutsidePoint;
    // G315A and G42 of goods item `item` of the goods table from its characteristics.
    std::function<void(TDataSet *goods, int item)> FillQuantityG315A;
    std::function<void(TDataSet *goods, int item)> FillG42FromTovg;
    // The commodity code of the current goods item applied (mode 6).
    std::function<void()> ApplyCommodityCode;
    // The adjustment's per-item box update of a point; true when it changed rows.
    std::function<bool(int point, int npp, int g32)> ApplyKDTBoxToItems;
    // The corrections of the table's rows against the digests taken before.
    std::function<void(TDataSet *rows, int npp, int point, const TGoodsDigestList &before)>
        RegisterRecordCorrections;
    // The cell dialogs of the rows: serial numbers, wood, IP registers.
    std::function<void(QWidget *owner, const QString &nd, int npp, int g32, int g32g, int uniq)>
        EditSerialNumbers;
    std::function<void(QWidget *owner, TcdsTable *rows)> EditWoodInfo;
    std::function<void(QWidget *owner, const QString &nd, int npp, int g32)> EditIPORegNums;
    // The goods items chosen in the goods-item master: (ND, G32) pairs.
    std::function<bool(QList<QPair<QString, int>> &items)> GoodsItemsMaster;
    // The Excel export of a dataset, the Excel import of the characteristics
    // (2: cancelled).
    std::function<void(TDataSet *rows, const QString &caption)> ExportDataSetToExcel;
    std::function<int(TcdsTable *rows, const QString &nd, int npp, int g32)> LoadCharacteristicsFromExcel;
    // The field-settings dialog of a key (the dataset field, the caption of a row made for it).
    std::function<void(int settingsType, const QString &key, const QString &fieldName,
                       const QString &caption)>
        EditFieldSettings;
    // A unit of measure chosen (classifier 2016); false when cancelled.
    std::function<bool(QString &code, QString &name)> SelectUnit;
    // The scripts' dictionary selection for a field of the rows (table and
    // control names, declaration type, the rows, the field, name=value lines
    // added to the record, the datasets by table name); true when a handler
    // took it.
    std::function<bool(const QString &table, const QString &control, int declType, TDataSet *rows,
                       TField *field, const QStringList &extra,
                       const std::function<TDataSet *(const QString &)> &lookup)>
        SelectFromDictionary;
};
DECLARATION_EXPORT TG312Services &G312Services();

// The entries above, each saying its part is not built when not installed.
DECLARATION_EXPORT std::unique_ptr<IG31RowPrinter> CreateG31RowPrinter(const QString &nd, int npp);
DECLARATION_EXPORT void G312EditOutsidePoint(int point);
DECLARATION_EXPORT void G312FillGoodsQuantities(TDataSet *goods, int item);
DECLARATION_EXPORT bool G312ApplyKDTBox(int point, int npp, int g32);
DECLARATION_EXPORT void G312RegisterCorrections(TDataSet *rows, int npp, int point,
                                                const TGoodsDigestList &before);
// "<what> пока не входит в программу." once per process for each `what`
// that runs without its user seeing it, shown every time otherwise.
DECLARATION_EXPORT void G312NotBuilt(const QString &what, bool quiet = false);

// The supplement mark that ends G312 when part of box 31 goes to the supplement sheet.
DECLARATION_EXPORT extern const QString G312SupplementMark; // "СМ. ДОПОЛНЕНИЕ"

// before := text; when the mark occurs: found, before := the trimmed text in
// front of its first occurrence, after := the trimmed text from the mark on.
DECLARATION_EXPORT void SplitAtSupplementMark(const QString &text, bool &found, QString &after,
                                              QString &before);

// Rebuilds G312 of the goods table's current item (nil: DOBLIST for NPP 0,
// else kdt_dob) from its box 31 parts; G312C loses a supplement mark and
// what follows it. Nothing while the goods table is read-only.
DECLARATION_EXPORT void RebuildGoodsDescriptionText(const QString &nd, int npp, TDataSet *goods);

// Installs the editor behind the sheets' box 31 and the goods rules' rebuild.
DECLARATION_EXPORT void InstallGoodsDescriptionEditor();
