// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

// The goods description of box 31 (part 31.1): the item's description text,
// then its numbered goods groups with their goods rows, each row followed by
// its serial numbers and permit documents. The box text takes the groups that
// fit the group count and the maximum length; the supplement text the rest.

// Flags of the goods description besides the framework's.
// the supplement begins with the item's stored supplement text
inline constexpr quint32 ptfG31Outside = 0x08;
// the item's description text is left out
inline constexpr quint32 ptfG31NoDescription = 0x10;
// no length limit in the box; the supplement repeats the box's groups
inline constexpr quint32 ptfG31NoLength = 0x400;
// box 31 without part 31.1
inline constexpr quint32 ptfG31NoDescriptionPart = 0x4000;

// Statement lines on one declaration table: "[T]" is the table's quoted
// name, "{X}" its quoted column X, "[*]" the table's stored columns (the
// query's fields then typed by the schema). The values are bound by name.
PRINTS_EXPORT void OpenG31Query(TcdsQuery *query, const QString &tableName, const QStringList &lines,
                                const TPrintTextKeys &values);
// The first field of the first row; an invalid value without a row.
PRINTS_EXPORT QVariant G31Scalar(const QString &tableName, const QStringList &lines,
                                 const TPrintTextKeys &values);

// The base of the goods-item texts of box 31.
class PRINTS_EXPORT TG31CustomPrintText : public TG32OrderedPrintText
{
public:
    using TG32OrderedPrintText::TG32OrderedPrintText;

    // True unless Flags has 0x40; then whether the goods description of the
    // item is corrected in adjustment NPP.
    bool IsPrinted(int g32) override;
    // TYP_NGR of the part's additional-information rows; empty here.
    virtual QString GetTypeCode() const;

protected:
    // "{ND} = :ND" with "{NPP} = :NPP" for an adjustment and "{G32} = :G32".
    QString ItemWhere() const;
    TPrintTextKeys ItemKeys(int g32) const;
};

class PRINTS_EXPORT TG31_01PrintText : public TG31CustomPrintText
{
public:
    TG31_01PrintText(const QString &nd, int npp, quint32 flags);

    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    QString GetSeparator(int kind) const override;
    QString GetBoxText(int g32) override;
    QString GetSupplementText(int g32) override;
    // The highest group number of the item; 0 without rows.
    int GetCount(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    QString FormatRows(TcdsQuery *query, int g32, int limit, int offset, int kind) override;
    void LoadPrintOrder() override;
    QString GetPrefix(TDataSet *dataSet, const TPrintInfo &entry) override;
    QString GetItemSeparator(TDataSet *dataSet, const TPrintInfo &entry) override;

    // G312C, G312OUTSIDE of the goods item, trimmed of blanks and line ends.
    QString GetDescriptionText(int g32);
    QString GetDescriptionOutside(int g32);
    // The TEXT1 of the group's header rows, trimmed and concatenated.
    QString GetGroupHeader(int g32, int g32g);
    // Box and supplement text joined (for the secondary documents).
    QString GetDescription(int g32);
    // The separator between a row's parts.
    QString RowPartSeparator() const;

    bool NewLine = false;
    bool PrintNames = false;
    int GroupCount = 0;
    // 0: no limit. A negative setting counts as no limit in both walks.
    int MaxLength = 0;

private:
    // The text of the current row (with its serials and permits).
    QString G31RowText(TcdsQuery *query, int g32);
    // The group of the current row; the query stands after it afterwards.
    QString G31NextGroup(TcdsQuery *query, int g32, int kind);
};

// The serial numbers of one goods row.
class PRINTS_EXPORT TSNPrintText
{
public:
    static QString GetListCaption();
    // Five a line; at most 100 unless "PRINT_ALL_SERIALS", with a closing
    // line that names the electronic copy when the cap is reached.
    static QString PrintGoodsSerials(const QString &nd, int npp, int g32, int g32g, int uniq, quint32 flags);
};

// The permit documents (box 44 documents linked to a goods row).
class PRINTS_EXPORT TCustomPermitDocumentList
{
public:
    virtual ~TCustomPermitDocumentList() = default;
    virtual QString GetListCaption() const;
    // Through `list` so that a descendant's caption applies.
    static QString PrintPermitDocuments(const QString &nd, int npp, const QString &recordId,
                                        const TCustomPermitDocumentList &list = TCustomPermitDocumentList());
};
