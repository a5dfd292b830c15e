// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TcdsTable;
class TDataSet;
class TDBGridEh;
class TField;
class TZRNAlias;
class TZRNButtonSet;
class Tdm;

// The output-properties module ("dm_out"): the configuration of the points of
// a declaration's supplement sheets (OUTTYPES: which table and which filter
// values make up each point, how many records fit on the main sheet), the
// per-type point properties (OUTPROPS) and the print order rows (PrintOrder).
// Made and owned by `dm`, registered with it before `dd`. Main thread only.
class DECLARATION_EXPORT Tdm_out : public QObject
{
    Q_OBJECT
public:
    explicit Tdm_out(Tdm *owner);
    ~Tdm_out() override;

    TZRNAlias *config_conn = nullptr;
    TZRNAlias *unload_conn = nullptr;
    TcdsTable *OutTypes = nullptr;
    TcdsTable *OutProps = nullptr;
    TcdsTable *PrintOrder = nullptr;

    // Opens OutTypes when closed; a table without rows gets the points the
    // program ships (resources/outtypes), in one batch.
    void OpenOutTypes();
    // The OnChange of OutTypes.MCOUNT: an MCOUNT above RCOUNT is warned
    // about ("Внимание! Неверное значение!") and set back to RCOUNT.
    void OutTypesMCOUNTChange(TField *sender);
    // Hooks the supplement editor asks before offering and before doing
    // "Добавить в справочник" itself; both answer false.
    bool CanAppendToDic(const class TNodeData *node) const;
    bool AppendToDic(const class TNodeData *node);

    // --- the value choice of a supplement field ---
    // These live beside the pickers and the phrase window they open
    // (declaration/editors/valuechoice.cpp). Each works on the field behind
    // the component (a data-aware control or a grid's selected column).
    // The choice the field's key (table name and field name, upper case)
    // asks for: a classifier, a picker, the calendar or the phrases.
    void ChooseCode(QObject *component, TDataSet *dataSet, const class TNodeData *node);
    // The calendar, the calculator or the phrase group of the field; true
    // with the chosen value.
    bool ChooseFieldValue(TField *field, const class TNodeData *node, QVariant &value,
                          const QString &caption);
    // ChooseFieldValue for the grid's selected field, written into it.
    void ChooseGridFieldValue(TDBGridEh *grid, const class TNodeData *node);
    // Records filled from the node's phrases; false when the dataset is not
    // a client table or its phrase list does not map the field.
    bool FillFromPhrases(QObject *component, TDataSet *dataSet, const class TNodeData *node);
    // The record (or the selected records of a grid), or the field's value
    // alone, added to the phrase dictionary.
    void AddToPhrases(QObject *component, TDataSet *dataSet, const class TNodeData *node);
    // The dataset of the last box-44 kind choice (the picker's callbacks read it).
    TDataSet *ChoiceDataSet = nullptr;

private:
    bool m_mcountRunning = false;
};

// The one output-properties module, or null before `dm` made it.
DECLARATION_EXPORT extern Tdm_out *dm_out;

// The rows shipped for OUTTYPES: (column name, text) lines per row.
DECLARATION_EXPORT QList<QStringList> ShippedOutTypeRows();

// While one lives, matching takes the declaration's condition 41 and the
// customs value declaration's form once (a pass over many records of one
// declaration). Main thread.
class DECLARATION_EXPORT TOutTypeMatchScope
{
public:
    TOutTypeMatchScope();
    ~TOutTypeMatchScope();
    TOutTypeMatchScope(const TOutTypeMatchScope &) = delete;
    TOutTypeMatchScope &operator=(const TOutTypeMatchScope &) = delete;
};

// --- the out-type list ---------------------------------------------------------------

inline constexpr int kMaxOutTypeId = 400;
inline constexpr int kPunktFilterCount = 11;

// One OUTTYPES row as the print texts use it.
struct DECLARATION_EXPORT TPunktItem
{
    int Id = 0;
    int ParentId = 0;
    QString Name;
    QString ValuesText;
    QStringList Values; // the first 11, trimmed
    QString FieldsText;
    QStringList Fields; // the first 11, trimmed
    QString TableName;  // TBLNAME trimmed, upper case ("DTSDINFO|1")
    int RCount = 0;
    int MaxPrinted = 0; // min(MCOUNT, RCOUNT), not below 0
    bool Always = false;

    // TBLNAME up to "|".
    QString BaseTable() const;
};

// Every out type, in OUTTYPES order, with a direct table by Id (0..400).
class DECLARATION_EXPORT TPunkts
{
public:
    TPunktItem *Add();
    int Count() const { return int(m_items.size()); }
    TPunktItem *Items(int index) const { return m_items[std::size_t(index)].get(); }
    // The item of an out type, or null (unknown, or outside 0..400).
    TPunktItem *ById(int id) const;
    void Index(TPunktItem *item);

private:
    std::vector<std::unique_ptr<TPunktItem>> m_items;
    std::array<TPunktItem *, kMaxOutTypeId + 1> m_byId{};
};

// Builds the list once from OutTypes of `dm_out`; later calls do nothing. A
// failure leaves no list (the next call builds again) and passes on.
DECLARATION_EXPORT void LoadPunkts();
// The list (built on first use); null when there is no `dm_out`.
DECLARATION_EXPORT TPunkts *Punkts();
// Frees the list (end of the program; tests that change OUTTYPES).
DECLARATION_EXPORT void FreePunkts();

// --- matching records to out types -------------------------------------------------------
DECLARATION_EXPORT bool PunktMatchesDataset(const TPunktItem *item, TDataSet *dataSet);
// Every filter field is in the dataset with the filter value (trimmed texts);
// an item without filter fields matches any dataset but a memory table.
DECLARATION_EXPORT bool MatchPunktFilter(const TPunktItem *item, TDataSet *dataSet);
// A box-44 out type with at least one filter field whose filter holds.
DECLARATION_EXPORT bool IsG44PunktOf(const TPunktItem *item, TDataSet *dataSet);
// The first item (of `list` when given, else of all) that matches; null when none.
DECLARATION_EXPORT TPunktItem *FindPunktForDataset(TPunkts *punkts, TDataSet *dataSet,
                                                   const QList<int> *list = nullptr);
DECLARATION_EXPORT TPunktItem *FindG44PunktForDataset(TPunkts *punkts, TDataSet *dataSet);
// The out types whose items may match records of the dataset (of `list`
// when given, in its order; else in list order): for a client table only
// those of its table. Taken once for a pass over many records.
DECLARATION_EXPORT QList<int> GetPunktCandidates(TDataSet *dataSet, const QList<int> *list = nullptr);
// FindPunktForDataset for the records of one dataset, one after another: what
// the rules decide of the dataset alone (its table, its query, the
// declaration's conditions, the fields it has) decided once, the filter
// fields found once, so each record reads only its own values. Made and used
// within one TOutTypeMatchScope, while the dataset keeps its fields.
class DECLARATION_EXPORT TPunktMatcher
{
public:
    TPunktMatcher(TPunkts *punkts, TDataSet *dataSet, const QList<int> *list = nullptr);
    ~TPunktMatcher();
    TPunktMatcher(const TPunktMatcher &) = delete;
    TPunktMatcher &operator=(const TPunktMatcher &) = delete;
    // The item of the dataset's current record; null when none matches.
    TPunktItem *Find() const;

private:
    enum class TRule { Always, Filter, Npoz12, NpozNot7C11B };
    struct TFilter
    {
        TField *Field;
        QString Value; // trimmed
    };
    struct TEntry
    {
        TPunktItem *Item;
        TRule Rule;
        std::vector<TFilter> Filters;
    };
    std::vector<TEntry> m_entries;
    TField *m_npoz = nullptr;
};
// The out type of the dataset's current record; -1 when none.
DECLARATION_EXPORT int GetDatasetOutTypeId(TDataSet *dataSet, const QList<int> *list = nullptr);

// --- keys --------------------------------------------------------------------------------
// "%s(%s/%s)" of the mapped base table, FIELDS and VALUES: "DECL_G44(GR_DOC/01)".
DECLARATION_EXPORT QString GetOutTypeTableKey(const TPunktItem *item);
// The table key, ":" and the field name in upper case; empty for an unknown out type.
DECLARATION_EXPORT QString GetOutTypeKey(int outType, const QString &fieldName);
DECLARATION_EXPORT QString MakeTovgFieldKey(const QString &name);

// The title prefix of a point ("Графа 4:", "1.2а-" ...); empty for most.
DECLARATION_EXPORT QString GetPunktTitle(const TPunktItem *item);
// "а" for 1 ... "и" for 9; empty for other numbers.
DECLARATION_EXPORT QString LetterOfNumber(int number);
// "Графа " label of a DTSGINFO point: a final Latin A..G becomes А..Ж.
DECLARATION_EXPORT QString DtsGInfoGraphLabel(const QString &value);

// --- print properties of a record ----------------------------------------------------------
struct DECLARATION_EXPORT TPunktField
{
    QString Value;
    QString Prefix;
    QString Caption;
    bool Break = false; // marks a break only
    bool ShortPrintSkip = false;
    QString Key;
    QString FieldName;
    QString Suffix;
};
using TPunktProps = QList<TPunktField>;

// The fixed order of an out type's fields ("/" a break), or the one stored
// in the print settings under the table name (mapped to the declaration's
// table; a name with "|" falls back to the part before it).
DECLARATION_EXPORT QStringList GetPunktFieldOrder(int outType, const QString &tableName);
DECLARATION_EXPORT void SetPunktFieldOrder(const QString &tableName, const QString &order);
// The printed fields of the dataset's current record, in print order.
DECLARATION_EXPORT TPunktProps GetPunktProps(const QString &tableName, TDataSet *dataSet, int declType,
                                             int outType);
// One printed field as the field and the out type alone give it (the name,
// the caption, the prefix before the rules that read the record): the same
// for every record.
struct DECLARATION_EXPORT TPunktFieldPlan
{
    TField *Field = nullptr; // null: a break
    QString Name;            // upper case
    QString Caption;
    QString Prefix;
    bool SetCaption = false;
    bool SetShortPrintSkip = false;
    bool ShortPrintSkip = false;
    bool Date = false;
    bool Memo = false;
    std::uint8_t Role = 0; // of the names the record's rules read
};
struct DECLARATION_EXPORT TPunktPropsPlan
{
    std::vector<TPunktFieldPlan> Fields;
    int OutType = 0;
    // what every field reads of the record: G441 and GR_DOC (box 44), G32 or NGR
    TField *G441 = nullptr;
    TField *GrDoc = nullptr;
    TField *Group = nullptr;
};
// The keys of the last goods item's (or group's) fields, taken again by the
// next records of the same number (of any out type) in a pass.
struct DECLARATION_EXPORT TPunktKeys
{
    bool Valid = false;
    bool Integer = false; // of an integer field, by IntegerNumber
    int IntegerNumber = 0;
    QString Number;
    QString Suffix;
    std::vector<std::pair<const TField *, QString>> Keys;
    // The text of the last value of each date field: the records of a pass
    // print the same few dates over and over.
    struct TDateText
    {
        const TField *Field = nullptr;
        double Value = 0;
        QString Text;
    };
    std::vector<TDateText> DateTexts;
};
DECLARATION_EXPORT TPunktFieldPlan MakePunktFieldPlan(TField *field, int outType);
// Which fields of the dataset GetPunktProps prints for the out type, in print
// order (breaks included); the same for every record, so callers of many
// records of one table take it once and fill it per record.
DECLARATION_EXPORT TPunktPropsPlan GetPunktPropsPlan(const QString &tableName, TDataSet *dataSet,
                                                     int declType, int outType);
// The printed fields of the dataset's current record by the plan; the keys
// of the last record are taken again from `keys` (and kept there) when given.
DECLARATION_EXPORT TPunktProps FillPunktProps(const TPunktPropsPlan &plan, TPunktKeys *keys = nullptr);
// The same into entries the caller makes (`next` gives a fresh one each
// time), the breaks left out.
DECLARATION_EXPORT void FillPunktEntries(const TPunktPropsPlan &plan, TPunktKeys *keys,
                                         const std::function<TPunktField &()> &next);
DECLARATION_EXPORT void FillPunktField(TPunktField &entry, TField *field, int outType);
// The prefix the prefix table gives a field name (upper case), or null.
DECLARATION_EXPORT const char *PunktFieldPrefix(const QString &fieldName);
DECLARATION_EXPORT bool IsG44DocPromised(TDataSet *dataSet, const QString &name);

// --- point properties per declaration type -------------------------------------------------
DECLARATION_EXPORT bool GetOutPropBit(int declType, int outType, int bit);
DECLARATION_EXPORT int GetOutProps(int declType, int outType);
DECLARATION_EXPORT void SetOutProps(int declType, int outType, int props);
// The out types 0..255 whose row for the type has bit 0 clear.
DECLARATION_EXPORT QSet<int> GetHiddenOutTypes(int declType);
// The VALUES of the box-44 out types hidden for a declaration type.
DECLARATION_EXPORT QStringList GetHiddenBox44DocKinds(int declType);
DECLARATION_EXPORT bool IsOutTypeOffered(int declType, int outType, const QString &code);

// --- tree nodes of the supplement editor --------------------------------------------------
// One point the editor shows: its filter, kind (out type) and table. Owned by
// whoever made it (a button of the editor's set holds it as its data).
class DECLARATION_EXPORT TNodeData : public QObject
{
    Q_OBJECT
public:
    TNodeData(int kind, quint8 flag, const QString &values, const QString &fields, const QString &table,
              QObject *parent = nullptr);

    quint8 Flag = 0;
    QString FieldsText;
    int Kind = 0;
    QString TableName;
    QString ValuesText;
    QString Title;
    QStringList FieldList;
    QStringList ValueList;

    QString MakeFieldKey(const QString &name) const;
    int GetSettingsType(int declType) const;
    bool IsOffered(int declType, const QString &code) const;
    bool IsFieldEditable(int declType, const QString &name) const;

    // The filter as SQL conditions with parameters (":F0", ":F1" ...) and
    // their values, one pair per filter field and value; a field name that
    // the table does not have is left out (and logged).
    struct TFilterSql
    {
        QString Condition;
        QStringList ParamNames;
        QVariantList ParamValues;
    };
    TFilterSql GetFilterSql(const TDataSet *table = nullptr) const;
};
DECLARATION_EXPORT QString MakeNodeTableKey(const TNodeData *node);
DECLARATION_EXPORT bool NodeMatchesRecord(const QList<TNodeData *> &list, const TNodeData *node,
                                          TDataSet *dataSet);
DECLARATION_EXPORT bool FindNodeKindForRecord(const QList<TNodeData *> &list, TDataSet *dataSet, int &kind);

// The node data of a button of the editor's set; null or false outside the
// items or for a button without one.
DECLARATION_EXPORT TNodeData *GetNodeDataAt(TZRNButtonSet *set, int index);
DECLARATION_EXPORT TNodeData *GetSelectedNodeData(TZRNButtonSet *set);
DECLARATION_EXPORT bool TryGetSelectedNodeData(TZRNButtonSet *set, TNodeData *&node);
DECLARATION_EXPORT int GetSelectedNodeKind(TZRNButtonSet *set);
DECLARATION_EXPORT bool TryGetSelectedNodeKind(TZRNButtonSet *set, int &kind);
