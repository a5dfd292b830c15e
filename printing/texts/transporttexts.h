// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

// Boxes 18, 21 and 29: the rows of the delivery table (DECL_DKD, KDT_DKD
// for an adjustment) whose NGR is the box number, in print order.
class PRINTS_EXPORT TDKDCustomPrintText : public TDCLOrderedPrintText
{
public:
    using TDCLOrderedPrintText::TDCLOrderedPrintText;

    // "Графа %s" of the box number.
    QString GetTitle() const override;
    int GetCount(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    bool IsColumnMode() const override;
    QString GetTableName() const override;

    // The NGR of the box's rows.
    virtual QString GetBoxNumber() const;
};

// Box 18, the vehicles at departure; fills G181, G180 and G182 of Decl.
class PRINTS_EXPORT TG18PrintText : public TDKDCustomPrintText
{
public:
    using TDKDCustomPrintText::TDKDCustomPrintText;

    QString GetBoxNumber() const override;
    int GetPointCode() const override;
    QString GetCaption() const override;
    // "BOOL" prints "1" or "0".
    QString FormatValue(TField *field, const QString &format) override;
    void FillFields(TDataSet *dataSet, int g32) override;
};

// Box 21, the vehicle at the border.
class PRINTS_EXPORT TG21PrintText : public TDKDCustomPrintText
{
public:
    using TDKDCustomPrintText::TDKDCustomPrintText;

    QString GetBoxNumber() const override;
    int GetPointCode() const override;
    QString GetCaption() const override;
};

// Box 29, the office of exit or entry.
class PRINTS_EXPORT TG29PrintText : public TDKDCustomPrintText
{
public:
    using TDKDCustomPrintText::TDKDCustomPrintText;

    QString GetBoxNumber() const override;
    int GetPointCode() const override;
    QString GetCaption() const override;
};
