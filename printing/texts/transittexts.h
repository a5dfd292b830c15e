// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

// Box 54 (the persons who filled the declaration) from the current records
// of the declaration data module, and the row boxes 20, 50 and 52 of the
// transit declaration.

// One part of box 54; its fields print only when their controls print.
class PRINTS_EXPORT TG54CustomPrintText : public TCustomPrintText
{
public:
    using TCustomPrintText::TCustomPrintText;

    // The box text, with the part's title in front under flag 0x2.
    QString GetSupplementText(int g32) override;

protected:
    // GetFieldPrintText of the field under the declaration's kind (400 for
    // an adjustment), from the head record or its register record.
    QString Value(const char *name) const;
};

// Part 1: the customs representative.
class PRINTS_EXPORT TG541PrintText : public TG54CustomPrintText
{
public:
    using TG54CustomPrintText::TG54CustomPrintText;
    QString GetTitle() const override;
    QString GetBoxText(int g32) override;
    QString GetDocCode() const;
};

// Part 2: the person who filled the declaration.
class PRINTS_EXPORT TG542PrintText : public TG54CustomPrintText
{
public:
    using TG54CustomPrintText::TG54CustomPrintText;
    QString GetTitle() const override;
    QString GetBoxText(int g32) override;
    QString GetDocCode() const;
};

// Part 3: the declarant's document of authority.
class PRINTS_EXPORT TG543PrintText : public TG54CustomPrintText
{
public:
    using TG54CustomPrintText::TG54CustomPrintText;
    QString GetTitle() const override;
    QString GetBoxText(int g32) override;
    QString GetDocCode() const;
};

// Box 54: the three parts, one per line.
class PRINTS_EXPORT TG54PrintText : public TPrintDoc
{
public:
    TG54PrintText(const QString &nd, int npp, quint32 flags);
    QString GetSeparator(int kind) const override;
};

// Box 20: the means of identification (DCL_CID with their DCL_CIM rows).
class PRINTS_EXPORT TEECG20PrintText : public TDCLOrderedPrintText
{
public:
    using TDCLOrderedPrintText::TDCLOrderedPrintText;

    // The declaration's rows: the table has no adjustment twin.
    int GetCount(int g32) override;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    QString GetSeparator(int kind) const override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    // The row, a blank and the row's means.
    QString FormatRow(TDataSet *dataSet) override;
    // SUM(AMOUNT) of the declaration's rows; 0 for none.
    int GetTotalAmount() const;
};

// The means of one row of box 20: "MEANSID/TEXT/IND" joined by ", ".
class PRINTS_EXPORT TG20CIMText
{
public:
    static QString GetText(const QString &guid);
};

// Box 50: the carriers (DECL_G50).
class PRINTS_EXPORT TG50PrintText : public TDCLOrderedPrintText
{
public:
    using TDCLOrderedPrintText::TDCLOrderedPrintText;

    // The declaration's rows: the table has no adjustment twin.
    int GetCount(int g32) override;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    QString GetSeparator(int kind) const override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
};

// Box 52: the security of payment (DECL_G52).
class PRINTS_EXPORT TG52PrintText : public TDCLOrderedPrintText
{
public:
    using TDCLOrderedPrintText::TDCLOrderedPrintText;

    // The declaration's rows: the table has no adjustment twin.
    int GetCount(int g32) override;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    QString GetSeparator(int kind) const override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
};

// The text of box 50 for decl_reg.G502 (flags 4): what the carrier editor
// writes when it closes. Raises on a database error.
PRINTS_EXPORT QString G50BoxText(const QString &nd);
