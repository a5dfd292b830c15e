// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/reports/dclcustomreport.h"

#include <array>
#include <memory>

class TcdsTable;

// The customs declaration as it prints: the main sheet with the header boxes
// and goods item 1, the additional sheets with three goods items each, and
// the supplement. The sheets read the declaration data module's current
// declaration; the package lays the goods items out over the sheets for every
// print call. Main thread only.

// The report types of the declaration and of its main sheet alone.
inline constexpr GUID IID_TDCLReport = MakeGUID("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}");
inline constexpr GUID IID_TDCLPrimaryReport = MakeGUID("{6AA1DA87-ED67-44E7-BA6F-B4789335901E}");

// The blank type of the current declaration: "ДT" (Cyrillic Д, Latin T); a
// transit declaration's "EEC_TD" when dated 2025-04-01 or later, else "ТД".
PRINTS_EXPORT QString DeclarationBlankType();

// The main sheet. Before it prints the print module tells it (IZRNBeforePrint),
// and it marks the declaration printed.
class PRINTS_EXPORT TDCLPrimary : public TDCLCustomReport, public IZRNBeforePrint
{
public:
    TDCLPrimary();
    ~TDCLPrimary() override;
    ZRN_FORWARD_IUNKNOWN(TDCLCustomReport)

    QString GetBlankType() override;
    int GetSettingsType() override { return SettingsType; }
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    // Box 9 of a transit declaration prints the transit documents.
    QString GetFieldText(const QString &dataSetName, const QString &fieldName,
                         const QString &defaultText = QString()) override;
    bool GetItemNo(int position, int *itemNo) override;
    // DOBLIST stands on goods item 1; false for a declaration without goods.
    bool FindItem(int itemNo, TDataSet *table) override;
    TDataSet *GetG47DataSet(int position) override;
    // Status bit 1 of the current declaration, posted; nothing on a blocked one.
    virtual HRESULT MarkPrinted();
    HRESULT BeforePrint() override { return MarkPrinted(); }

    // The transit text of box 9 from the current declaration.
    QString GetTransitG09Text();

    int SettingsType = 0;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

    std::unique_ptr<TcdsTable> G47Table;
};

// The main sheet printed alone: its own one-item goods data set.
class PRINTS_EXPORT TDCLPrimaryReport : public TDCLPrimary
{
public:
    TDCLPrimaryReport();
    ~TDCLPrimaryReport() override;

    QString GetBlankType() override;
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    QString m_blankTypeCache;
    std::unique_ptr<TcdsTable> m_itemSet;
};

// An additional sheet of up to three goods items.
class PRINTS_EXPORT TDCLExtra : public TDCLCustomReport
{
public:
    TDCLExtra();
    ~TDCLExtra() override;

    QString GetCaption() override; // "Добавочный лист № n"
    QString GetBlankType() override;
    int GetSettingsType() override { return SettingsType; }
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    // The goods item found last is not searched again.
    bool FindItem(int itemNo, TDataSet *table) override;
    TDataSet *GetG47DataSet(int position) override;
    // The sheet's payments summed by kind and method.
    QString GetG47SheetColumn(const QString &fieldName) override;

    int SettingsType = 0;
    int LastG32 = 0;

private:
    void freeG47Tables();

    std::array<std::unique_ptr<TcdsTable>, 4> m_g47Tables; // 0: the sheet's sums
};

// The sheets and the supplement of a declaration ("ДТ").
class PRINTS_EXPORT TDCLPackage : public TZRNCustomPackage
{
public:
    TDCLPackage();
    ~TDCLPackage() override;

    void Build() override;
    HRESULT AfterPrepare() override;

protected:
    std::unique_ptr<TcdsTable> GoodsSet;
};

// The declaration's report type: "ДТ" and its number.
class PRINTS_EXPORT TDCLReport : public TDCLPackage
{
public:
    using TDCLPackage::TDCLPackage;
    QString GetCaption() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};
