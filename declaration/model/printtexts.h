// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/model/outtypes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TField;
class TPrintText;
class TPrintTextPool;
class TPunkt;
class TSimpleDoc;

// The print texts of boxes filled from the rows of a detail table (box 44
// documents, transport, packages, containers, additional information, the
// customs value declaration's items). A caller makes a pool, distributes a
// table's records into it with GeneratePrintTexts (one print text per goods
// number or record group, each split into points by the out types, each point
// holding one document per record) and reads the text of one entry with
// TPrintText::FillFromTable. A pool belongs to the caller that made it; no
// locks. Generation may run off the main thread (then without progress).

// A snapshot of named field values of one record ("NAME=value" lines).
struct DECLARATION_EXPORT TDatasetRecord
{
    QStringList Values;
};
Q_DECLARE_TYPEINFO(TDatasetRecord, Q_RELOCATABLE_TYPE);
using TRecords = QList<TDatasetRecord>;

DECLARATION_EXPORT QString GetRecordValue(const TDatasetRecord &record, const QString &name);
DECLARATION_EXPORT int CountRecordsWithValue(const TRecords &records, const QString &name,
                                             const QString &value);

// One printed field of a document.
struct DECLARATION_EXPORT TDocItem : TPunktField
{
    TPunkt *Point = nullptr;
    TSimpleDoc *Document = nullptr;

    QString Render(bool printMode, bool showCaption, bool firstOfGroup) const;
    // The same text added to the end of `out`.
    void AppendTo(QString &out, bool printMode, bool showCaption, bool firstOfGroup) const;
};

// One document (record) of a point.
class DECLARATION_EXPORT TSimpleDoc
{
public:
    explicit TSimpleDoc(TPunkt *owner) : Owner(owner) {}
    std::vector<TDocItem> Items;
    TPunkt *Owner;
    QStringList Seen;   // "key=value" of the items printed, against repeats
    QString GroupValue; // of the point's group field
    QString Code;       // G441 of a box-44 document
    QString GrDoc;      // GR_DOC of a box-44 document

    QString Render(const TSimpleDoc *previous, bool firstOfGroup);
    // The same text, untrimmed, added to the end of `text`.
    void RenderTo(QString &text, const TSimpleDoc *previous, bool firstOfGroup);
};

// What a document keeps of its record besides its items (trimmed): its value
// of the point's group field, its G441 and its GR_DOC.
struct DECLARATION_EXPORT TDocumentKeys
{
    QString GroupValue;
    QString Code;
    QString GrDoc;
};

// One point of a print text: its documents in print order.
class DECLARATION_EXPORT TPunkt
{
public:
    TPunkt(TPrintText *owner, int kind, const QString &title) : Kind(kind), Title(title), Owner(owner) {}
    std::vector<std::unique_ptr<TSimpleDoc>> Documents;
    int Kind; // the out type: 130 for every box-44 one, 280 for 285 and 295
    bool Rendered = false;
    QString Title;
    TPrintText *Owner;
    bool HasText = false;
    // the settings of the render under way, read once per point
    bool ShowCaption = false;
    bool SuppressRepeats = false;

    // IND_TEXT, GR_DOC, TERMS or empty, by kind.
    QString GetGroupField() const;
    // A new document for the dataset's current record at its print position.
    TSimpleDoc *AddDocument(TPunktProps props, TDataSet *dataSet);
    // The same with the keys read already (a pass over many records).
    TSimpleDoc *AddDocument(TPunktProps props, TDocumentKeys keys);
    // A new document of the keys whose items the plan fills from the
    // dataset's current record (a pass over many records).
    TSimpleDoc *AddDocument(const TPunktPropsPlan &plan, TPunktKeys *lastKeys, TDocumentKeys keys);
    // The keys of the current record from its fields (any of them null).
    static TDocumentKeys ReadDocumentKeys(const TField *group, const TField *g441, const TField *grDoc);
    // The point's text, once (later calls give an empty text).
    QString Render();

private:
    // Where a document of these values goes.
    int positionOf(const TSimpleDoc &added) const;
};

// One entry of the pool: the points of one goods item or record group.
class DECLARATION_EXPORT TPrintText
{
public:
    TPrintText(TPrintTextPool *pool, int group) : Group(group), Pool(pool) {}
    std::vector<std::unique_ptr<TPunkt>> Points;
    TRecords Records;
    bool PrintMode = false;
    int Group;
    bool GroupedByGoods = false;
    TPrintTextPool *Pool;
    bool HasSupplement = false;
    int SupplementCount = 0;

    TPunkt *FindByKind(int kind) const;
    TPunkt *AddPoint(int kind, const QString &title);

    using TCallback = std::function<void(const TRecords &records, TDataSet *table)>;
    // The main-sheet text of the points (all, or those of onlyKind when it
    // is not -1); the callback sees the records and the table afterwards.
    static QString FillFromTable(TPrintText *printText, const TCallback &callback, TDataSet *table,
                                 QString &text, int onlyKind);
};

inline constexpr int kPrintTextPoolHigh = 5000;

// The print texts 0..5000, made on first use.
class DECLARATION_EXPORT TPrintTextPool
{
public:
    TPrintTextPool();
    ~TPrintTextPool();
    TPrintTextPool(const TPrintTextPool &) = delete;
    TPrintTextPool &operator=(const TPrintTextPool &) = delete;

    // The print settings, read when the pool is made.
    struct TSettings
    {
        bool FullPrint = false;          // "ПолнаяПечать"
        bool SuppressRepeats = false;    // "ПодавлятьПовторы"
        bool PrintFirstDocNumber = true; // "ПечататьНомерПервогоДокумента"
        bool PrintG18InColumn = true;    // "ПечатьГрафы18ВСтолбик"
    };
    const TSettings &Settings() const { return m_settings; }

    // The entry of a group (made when missing); null outside 0..5000.
    TPrintText *At(int group);
    // The entry when made, else null.
    TPrintText *Find(int group) const;

private:
    // in blocks made on first use: a declaration of a few goods items makes
    // one small block, not room for every number
    static constexpr int kBlock = 64;
    using TBlock = std::array<std::unique_ptr<TPrintText>, kBlock>;
    std::array<std::unique_ptr<TBlock>, kPrintTextPoolHigh / kBlock + 1> m_blocks;
    TSettings m_settings;
};

DECLARATION_EXPORT std::unique_ptr<TPrintTextPool> CreatePrintTextPool();
DECLARATION_EXPORT void FreePrintTextPool(std::unique_ptr<TPrintTextPool> &pool);

// Distributes the records of the table into the pool. `text` is cleared;
// `outTypeList`, when given, limits the out types considered; `names` are the
// fields each record keeps a snapshot of. Records of a negative group, or of
// one above 5000 (reported), are skipped.
DECLARATION_EXPORT void GeneratePrintTexts(const QString &tableName, TDataSet *table, TPrintTextPool &pool,
                                           QString &text, const QList<int> *outTypeList,
                                           const QStringList &names, int declType);

// The text of the pool entry (empty for one never made).
DECLARATION_EXPORT QString RenderPoolEntry(TPrintTextPool &pool, int group, TDataSet *table,
                                           const TPrintText::TCallback &callback = {}, int onlyKind = -1);

// --- the box-44 print order, from the box 44 pickers -------------------------------------
struct DECLARATION_EXPORT TG44PrintOrderHooks
{
    // The point 131..144 whose VALUES equal a group prefix; 0 for none.
    std::function<int(const QString &prefix)> FindPoint;
    // The point's order of codes is the default one.
    std::function<bool(int point)> IsDefaultOrder;
    // The point's order of codes cut after the code.
    std::function<QStringList(int point, const QString &code)> TrimOrder;
};
// Without them box-44 documents keep the order they come in (logged once).
DECLARATION_EXPORT TG44PrintOrderHooks &G44PrintOrderHooks();

// --- print copies of long fields of the customs value declaration ------------------------
DECLARATION_EXPORT bool IsPrintLimitedField(int settingsType, const QString &name);
DECLARATION_EXPORT bool FindPrintCopyField(TField *field, TField *&copy);
// The part of the text that fits the field's print length, then the marker.
DECLARATION_EXPORT QString GetFieldTextForPrint(int settingsType, TField *field, QString &text);
// The same cut of a text for a print length (0: no limit).
DECLARATION_EXPORT QString CutTextForPrint(const QString &text, int maxLen);
DECLARATION_EXPORT void UpdatePrintCopyFields(int settingsType, TDataSet *table);
DECLARATION_EXPORT void UpdateDtsPrintFields();

// The full goods description of the current goods item without the
// supplement marker, with its outside text on a new line.
DECLARATION_EXPORT QString GetG312WithoutSupplement(QString &text);

inline const QString &SupplementMark()
{
    static const QString mark = QStringLiteral("СМ. ДОПОЛНЕНИЕ");
    return mark;
}
