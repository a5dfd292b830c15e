// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/goodstexts.h"
#include "printing/texts/xmlparttexts.h"

// The parts of box 31 of a goods item built from table rows (packages,
// additional-information parts, marking codes, medicines, vehicles) and the
// document that joins every part of the box.

// Packages of one package sign (PK / KDT_PK), in the order they were entered.
class PRINTS_EXPORT TPKCustomPrintText : public TG31CustomPrintText
{
public:
    using TG31CustomPrintText::TG31CustomPrintText;
    QString GetTableName() const override;
    int GetCount(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    virtual QString GetSignCode() const;
};

#define DECLDESK_PK_TEXT(name)                                                                               \
    class PRINTS_EXPORT name : public TPKCustomPrintText                                                     \
    {                                                                                                        \
    public:                                                                                                  \
        using TPKCustomPrintText::TPKCustomPrintText;                                                        \
        int GetPointCode() const override;                                                                   \
        QString GetSignCode() const override;                                                                \
    };
DECLDESK_PK_TEXT(TPK0PrintText)
DECLDESK_PK_TEXT(TPK1PrintText)
DECLDESK_PK_TEXT(TPK2PrintText)
DECLDESK_PK_TEXT(TPK3PrintText)
DECLDESK_PK_TEXT(TPK4PrintText)
#undef DECLDESK_PK_TEXT

// Box 31.2: the five package texts under one heading.
class PRINTS_EXPORT TG31_02PrintText : public TPrintDoc
{
public:
    TG31_02PrintText(const QString &nd, int npp, quint32 flags);
    QString GetTitle() const override;
    QString GetCaption() const override;
    // "Товар № %d" whatever the flags.
    QString GetItemCaption(int g32) const override;
};

// A part kept as additional-information rows (NGR "31" and its TYP_NGR).
class PRINTS_EXPORT TDINFOPrintText : public TG31CustomPrintText
{
public:
    using TG31CustomPrintText::TG31CustomPrintText;
    // "Графа 31.%d" with the TYP_NGR code.
    QString GetTitle() const override;
    QString GetTableName() const override;
    int GetCount(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    virtual QString GetSignCode() const;
};

class PRINTS_EXPORT TG31_03PrintText : public TDINFOPrintText
{
public:
    using TDINFOPrintText::TDINFOPrintText;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTypeCode() const override;
    QString GetSeparator(int kind) const override;
    // The row count, a colon and the rows: the count always leads.
    QString GetBoxText(int g32) override;
    QString FormatValue(TField *field, const QString &format) override;
    void FillFields(TDataSet *dataSet, int g32) override;
};

#define DECLDESK_DINFO_TEXT(name)                                                                            \
    class PRINTS_EXPORT name : public TDINFOPrintText                                                        \
    {                                                                                                        \
    public:                                                                                                  \
        using TDINFOPrintText::TDINFOPrintText;                                                              \
        QString GetCaption() const override;                                                                 \
        int GetPointCode() const override;                                                                   \
        QString GetTypeCode() const override;                                                                \
    };
DECLDESK_DINFO_TEXT(TG31_04PrintText)
DECLDESK_DINFO_TEXT(TG31_05PrintText)
DECLDESK_DINFO_TEXT(TG31_10PrintText)
DECLDESK_DINFO_TEXT(TG31_14PrintText)
#undef DECLDESK_DINFO_TEXT

// Timber, each row with its label ranges.
class PRINTS_EXPORT TG31_16PrintText : public TDINFOPrintText
{
public:
    using TDINFOPrintText::TDINFOPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTypeCode() const override;
    QString FormatRow(TDataSet *dataSet) override;
};

// Marking codes by level, two to a line; never upper-cased.
class PRINTS_EXPORT TG31_13PrintText : public TDCLPrintText
{
public:
    using TDCLPrintText::TDCLPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    QString GetSeparator(int kind) const override;
    QString GetItemCaption(int g32) const override;
    bool IsPrinted(int g32) override;
    int GetCount(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    QString FormatRows(TcdsQuery *query, int g32, int limit, int offset, int kind) override;
    QString GetSupplementText(int g32) override;
    QString GetBoxTextCased(int g32) override;
    QString GetSupplementTextCased(int g32) override;
    void FillFields(TDataSet *dataSet, int g32) override;
    // AMOUNT summed over level 9 plus the count of the other rows.
    int GetMarksCount(int g32);

private:
    bool G31MarksFieldPrinted(const QString &field) const;
};

// Medicines (the goods rows with a medicine identifier).
class PRINTS_EXPORT TG31_17PrintText : public TG32OrderedPrintText
{
public:
    using TG32OrderedPrintText::TG32OrderedPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetTableName() const override;
    QString GetSeparator(int kind) const override;
    int GetCount(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
};

// Vehicles of the goods item.
class PRINTS_EXPORT TG31AVTPrintText : public TG32OrderedPrintText
{
public:
    using TG32OrderedPrintText::TG32OrderedPrintText;
    int GetPointCode() const override;
    QString GetTableName() const override;
    QString GetHeader(int g32) override;
    bool IsPrinted(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    QString GetPrefix(TDataSet *dataSet, const TPrintInfo &entry) override;
};

class PRINTS_EXPORT TLabelsText
{
public:
    // The label ranges of a goods row, joined with ", ".
    static QString PrintLabels(const QString &guid, int npp, quint32 flags);
};

// Box 31 of a goods item: every part in order, "\r\n\r\n" between them.
class PRINTS_EXPORT TG31PrintText : public TPrintDoc
{
public:
    TG31PrintText(const QString &nd, int npp, quint32 flags);
    QString GetSeparator(int kind) const override;
};
