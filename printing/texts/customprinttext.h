// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

class TDataSet;
class TField;
class TcdsQuery;
class TcdsTable;

// The print texts of the declaration's boxes: for one declaration ND and
// correction number NPP (0: the declaration itself, else the adjustment
// declaration with that number, whose rows live in the KDT_ tables) a text
// answers, per goods item G32 (0 for the declaration-level boxes), the text
// printed inside the box and the text that goes to the supplement sheet when
// the box overflows. Texts hold no open datasets between calls: each count,
// read or store makes its own short-lived query on the declaration
// database. Main thread only; the caller owns a text.

// The flags word of a print text.
enum TPrintTextFlag : quint32 {
    ptfItemCaption = 0x1,    // the heading begins with the goods-item caption
    ptfCaption = 0x2,        // the heading adds the caption after the title
    ptfNoHeading = 0x4,      // no heading at all
    ptfG30Supplement = 0x20, // box 30 marks the address moved to the supplement
    ptfCorrected = 0x40,     // adjustment print: only the corrected boxes
    ptfGBLines = 0x80,       // box B adds its print and total lines
    ptfNoLimits = 0x100,     // every row in the box, nothing overflows
    ptfColumnMode = 0x200,   // column mode forced
    ptfG54NoCodes = 0x800,   // box 54 without the document codes
    ptfG54Lines = 0x1000,    // box 54 part 2 on separate lines
    ptfG54RegNum = 0x2000,   // box 54 part 2 with its register number and code group
};

// The program setting as a flag: with defaultOn on unless exactly "Нет",
// without it on only for exactly "Да".
PRINTS_EXPORT bool GetSettingFlag(const QString &name, bool defaultOn);
// The program setting as a number; the default when missing or not a number.
PRINTS_EXPORT int GetSettingInt(const QString &name, int defaultValue);

// The base of every print text.
class PRINTS_EXPORT TCustomPrintText
{
public:
    // Reads UpperCase from "ПечатьЗаглавнымиБуквами".
    TCustomPrintText(const QString &nd, int npp, quint32 flags);
    virtual ~TCustomPrintText();
    TCustomPrintText(const TCustomPrintText &) = delete;
    TCustomPrintText &operator=(const TCustomPrintText &) = delete;

    virtual QString GetTitle() const;
    virtual QString GetCaption() const;
    virtual QString GetItemCaption(int g32) const;
    virtual QString GetHeader(int g32);
    virtual QString GetBoxText(int g32);
    // GetBoxText in the base.
    virtual QString GetSupplementText(int g32);
    // Kind 0 the box, 1 the supplement.
    virtual QString GetSeparator(int kind) const;
    virtual bool IsPrinted(int g32);
    virtual int GetCount(int g32);
    virtual QString GetPrintText(int g32, bool rebuild);
    virtual bool ReadStoredText(int g32, QString &text);
    virtual void FillFields(TDataSet *dataSet, int g32);
    virtual void StoreText(int g32);
    virtual QString GetBoxTextCased(int g32);
    virtual QString GetSupplementTextCased(int g32);

    QString ND;
    int NPP = 0;
    quint32 Flags = 0;
    bool UpperCase = false;

protected:
    // The text upper-cased when UpperCase (Cyrillic included).
    QString Cased(const QString &text) const;
    // The heading of the title, caption and item caption by the flags,
    // ended by ":" and CR LF; empty under 0x4 or when all are empty.
    QString BuildHeading(int g32) const;
};

// The texts of a print document; deleting an item frees it, and so does
// clearing or freeing the list.
class PRINTS_EXPORT TPrintList
{
public:
    // The list owns the text from now on.
    void Add(std::unique_ptr<TCustomPrintText> text);
    int Count() const { return int(m_items.size()); }
    TCustomPrintText *GetText(int index) const { return m_items.at(std::size_t(index)).get(); }
    void Delete(int index);
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TCustomPrintText>> m_items;
};

// A print text made of other print texts, joined in the order added.
class PRINTS_EXPORT TPrintDoc : public TCustomPrintText
{
public:
    TPrintDoc(const QString &nd, int npp, quint32 flags);

    QString GetHeader(int g32) override;
    QString GetBoxText(int g32) override;
    QString GetSupplementText(int g32) override;
    QString GetSeparator(int kind) const override;
    QString GetPrintText(int g32, bool rebuild) override;
    bool ReadStoredText(int g32, QString &text) override;
    void FillFields(TDataSet *dataSet, int g32) override;
    void StoreText(int g32) override;
    // The children are cased already: no second casing.
    QString GetBoxTextCased(int g32) override;
    QString GetSupplementTextCased(int g32) override;

    // Appends a text; the document owns it. Answers it (borrowed).
    TCustomPrintText *Add(std::unique_ptr<TCustomPrintText> text);
    template <class T> T *Add(std::unique_ptr<T> text)
    {
        T *raw = text.get();
        Add(std::unique_ptr<TCustomPrintText>(std::move(text)));
        return raw;
    }

    TPrintList Texts;
};

// The generator of the supplement texts has an unrelated TPrintText at
// global scope; this one lives in its own namespace.
namespace boxtexts {

// A print text tied to a supplement point (table OUTTYPES): its row limits,
// and its supplement text stored in table OUTSIDE under the point's code.
class PRINTS_EXPORT TPrintText : public TCustomPrintText
{
public:
    using TCustomPrintText::TCustomPrintText;

    QString GetHeader(int g32) override;
    // True unless Flags has 0x40.
    bool IsPrinted(int g32) override;
    // Without rebuild the stored text when there is one, else the supplement
    // text (neither upper-cased).
    QString GetPrintText(int g32, bool rebuild) override;
    // The stored text (upper-cased when UpperCase), true even when empty;
    // false without a row.
    bool ReadStoredText(int g32, QString &text) override;
    // Replaces the stored text by the supplement text in one transaction:
    // a failure keeps the text stored before.
    void StoreText(int g32) override;

    virtual int GetPointCode() const;
    // The rows that fit the box and those printed there when the rest
    // overflows; false when the point has no limits.
    virtual bool GetRowLimits(int &shownRows, int &maxRows);

    const QString &GetND() const { return ND; }
    int GetNPP() const { return NPP; }
};

} // namespace boxtexts

// Conditions of a row statement: column and bound value, joined by AND.
using TPrintTextKeys = QList<QPair<QString, QVariant>>;

// A text made of the rows of one declaration table, overflowing into the supplement.
class PRINTS_EXPORT TDCLPrintText : public boxtexts::TPrintText
{
public:
    using TPrintText::TPrintText;

    QString GetBoxText(int g32) override;
    QString GetSupplementText(int g32) override;
    // The declaration's rows (of adjustment NPP) of GetTableName; 0 for an
    // adjustment box that IsPrinted refuses, since no rows then open.
    int GetCount(int g32) override;

    virtual QString GetTableName() const;
    virtual bool OpenRows(TcdsQuery *query, int limit, int offset, int g32);
    virtual QString FormatRows(TcdsQuery *query, int g32, int limit, int offset, int kind);
    // The rows Offset .. Offset + Limit - 1 formatted.
    QString BuildText(int limit, int offset, int g32, int kind);

protected:
    // COUNT(*) of the table's rows with the keys; 0 without a row.
    int CountRows(const QString &tableName, const TPrintTextKeys &keys) const;
    // The lines "SELECT * FROM table", "WHERE keys", "ORDER BY", "LIMIT :LIMIT
    // OFFSET :OFFSET" opened (a negative offset as 0); an adjustment's rows
    // only when IsPrinted. True when open and not empty.
    bool OpenTableRows(TcdsQuery *query, const QString &tableName, const TPrintTextKeys &keys,
                       const QStringList &orderBy, int limit, int offset, int g32);
    // ND (and NPP for an adjustment) as keys.
    TPrintTextKeys DeclKeys() const;
};

// One field of a row in print order.
struct PRINTS_EXPORT TPrintInfo
{
    QString FieldName;
    QString Separator;
    QString Prefix;
    QString Suffix;
    QString Format;
    TField *Field = nullptr; // of the dataset printed, borrowed; none until bound
};

// The print order of one point (table PRINTORDER of the settings database).
class PRINTS_EXPORT TPrintOrder
{
public:
    TPrintOrder(int declKind, int pointCode, int flag);
    virtual ~TPrintOrder();

    // The visible rows of (PointCode, Flag) in POS order; separators,
    // prefixes and suffixes without their angle brackets.
    virtual void Load();
    virtual QString PassText(const QString &text);
    // The text without any "<" or ">".
    virtual QString StripBrackets(const QString &text);

    // Whether the settings database is of driver kind "BDE".
    bool IsBdeConfig() const;
    int Count() const { return int(m_items.size()); }
    TPrintInfo GetInfo(int index) const { return m_items.at(index); }
    TPrintInfo *GetItem(int index) { return &m_items[index]; }
    // The first entry of exactly that field name; none when missing.
    TPrintInfo *Find(const QString &fieldName);
    void Add(const TPrintInfo &info) { m_items.append(info); }
    void Delete(int index) { m_items.removeAt(index); }
    void Clear() { m_items.clear(); }
    bool IsFieldPrinted(TField *field) const;
    // Binds each entry to the dataset's field of its name; with filter an
    // entry whose field is missing or not printed goes for good.
    void BindFields(TDataSet *dataSet, bool filter);

    int DeclKind;
    int PointCode;
    int Flag;

private:
    QList<TPrintInfo> m_items;
};

// Rows rendered field by field in print order.
class PRINTS_EXPORT TOrderedPrintText : public TDCLPrintText
{
public:
    TOrderedPrintText(const QString &nd, int npp, quint32 flags);
    ~TOrderedPrintText() override;

    QString GetSeparator(int kind) const override;
    QString FormatRows(TcdsQuery *query, int g32, int limit, int offset, int kind) override;

    virtual void LoadPrintOrder();
    virtual bool IsColumnMode() const;
    virtual void BindPrintOrder(TDataSet *dataSet);
    virtual QString GetSuffix(TDataSet *dataSet, const TPrintInfo &entry);
    virtual QString GetPrefix(TDataSet *dataSet, const TPrintInfo &entry);
    // "CRLF" stands for a line break.
    virtual QString GetItemSeparator(TDataSet *dataSet, const TPrintInfo &entry);
    // Numbers and dates by the pattern, "EDI" the unit's short name; a
    // format the field cannot take gives the field's text.
    virtual QString FormatValue(TField *field, const QString &format);
    virtual QString FormatRow(TDataSet *dataSet);
    // Whether FormatRow prints the entry's non-empty field on this record; true in the base.
    virtual bool IsEntryPrinted(TDataSet *dataSet, const TPrintInfo &entry);

    // The print order, made and loaded on first use (the point code of the
    // subclass is known only then).
    TPrintOrder &Order();
    int DeclKind = 0;
    bool ColumnMode = false;

protected:
    std::unique_ptr<TPrintOrder> PrintOrder;
};

// Rows of a declaration-level table.
class PRINTS_EXPORT TDCLOrderedPrintText : public TOrderedPrintText
{
public:
    using TOrderedPrintText::TOrderedPrintText;
};

// Rows of a goods-item table, one goods item at a time.
class PRINTS_EXPORT TG32OrderedPrintText : public TOrderedPrintText
{
public:
    using TOrderedPrintText::TOrderedPrintText;

    // "Товар № %d" under flag 0x1.
    QString GetItemCaption(int g32) const override;
    int GetCount(int g32) override;
};

// A query on the declaration database (on the database of `on` when given),
// for statements whose names are quoted. The caller owns it. Raises when
// the declaration data module is not made.
PRINTS_EXPORT std::unique_ptr<TcdsQuery> CreatePrintTextQuery(TcdsTable *on = nullptr);
// Gives the closed query one field per stored column of the schema's table,
// typed as the table's columns (dates and numbers print by their patterns),
// and answers those columns quoted, for its select list. Raises for a table
// the schema does not know.
PRINTS_EXPORT QString SelectTypedColumns(TcdsQuery *query, const QString &tableName);
// The text of the dataset's field; empty when it has none.
PRINTS_EXPORT QString PrintFieldText(TDataSet *dataSet, const char *name);
