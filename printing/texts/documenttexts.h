// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

// Box 40 of a goods item: the previous documents (DECL_G40, KDT_G40),
// numbered through the box and its supplement.
class PRINTS_EXPORT TG40PrintText : public TG32OrderedPrintText
{
public:
    using TG32OrderedPrintText::TG32OrderedPrintText;

    QString GetTitle() const override;
    // Without 0x40 true, else whether box 40 of the goods item was corrected.
    bool IsPrinted(int g32) override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    // "%d/%s" of the row's position in the whole list and the row, joined by CR LF.
    QString FormatRows(TcdsQuery *query, int g32, int limit, int offset, int kind) override;
    // No separator before G40_3 after G40_21 "ЗВ" or "В".
    QString GetItemSeparator(TDataSet *dataSet, const TPrintInfo &entry) override;
    // The date G40_2 always as "ddmmyy".
    void LoadPrintOrder() override;
};

// Box 44 of a goods item: the documents (DECL_G44, KDT_G44) by group, code
// and entry order; the field settings of each document's group point
// (130 + GR_DOC) decide per record what prints.
class PRINTS_EXPORT TG44PrintText : public TG32OrderedPrintText
{
public:
    using TG32OrderedPrintText::TG32OrderedPrintText;

    QString GetTitle() const override;
    bool IsPrinted(int g32) override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    // The field list "DECL_G44" of "Настройки\Печать" when the configuration
    // service is there; else the PRINTORDER rows of point 130.
    void LoadPrintOrder() override;
    bool IsColumnMode() const override;
    // Binds without filtering.
    void BindPrintOrder(TDataSet *dataSet) override;
    // "GR_DOC" puts the referred goods item before a group 07 document;
    // "EXT" words a promised original of indication mark "3".
    QString FormatValue(TField *field, const QString &format) override;
    QString FormatRow(TDataSet *dataSet) override;
    // The field settings of the record's group point.
    bool IsEntryPrinted(TDataSet *dataSet, const TPrintInfo &entry) override;

    // 130 + the group's number (0 when it is not a number).
    static int GroupPoint(const QString &grDoc);
    static int RecordPoint(TDataSet *dataSet);

private:
    TDataSet *m_record = nullptr; // the record FormatRow prints
    int m_point = 0;              // its group point
    int m_settingsType = 0;       // and that point's settings type
};
