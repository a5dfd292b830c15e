// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/reports/dclcustomreport.h"

#include <array>
#include <functional>
#include <memory>

class TcdsTable;
class TcdsQuery;
class TGBColumnPrintText;
class TKdtMarkCache;

// The adjustment declarations of a declaration (KDT, KDT_REG, KDT_DOB,
// KDT_G47 and the correction marks of CORRECT) print on the declaration's own
// sheets: the sheets read the adjustment's tables under the names the
// templates know ("DECL", "DECL_REG", "DOBLIST") and print a box only where
// the adjustment changed it. Main thread only.

// The report type of an adjustment declaration.
inline constexpr GUID IID_TKDTReport = MakeGUID("{8672425E-B414-483E-9853-164B05E2D885}");

// The adjustment sheets' common rules: every box and goods function asks the
// correction marks first; G45A_TEXT joins an item's box 45a values.
class PRINTS_EXPORT TKDTCustomReport : public TDCLCustomReport
{
public:
    TKDTCustomReport(const QString &name, const QString &blankField, TfrxReport *templateReport);
    ~TKDTCustomReport() override;

    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The sheet keeps the adjustment number its package gave it.
    void ReadParams(IZRNArgs *args) override;
    // Puts the adjustment tables on the sheet's adjustment.
    HRESULT BeforePrepare() override;
    // "DECL" and "DECL_REG" (exactly so spelled) both reach the fields of both tables.
    TField *FindField(const QString &dataSetName, const QString &fieldName) override;
    int GetSettingsType() override;
    QString GetFieldText(const QString &dataSetName, const QString &fieldName,
                         const QString &defaultText = QString()) override;
    QString GetFieldTextIfPrinted(const QString &dataSetName, const QString &fieldName,
                                  const QString &settingName) override;
    QString GetItemFieldText(int position, const QString &dataSetName, const QString &fieldName) override;
    QString GetItemFieldTextIfPrinted(int position, const QString &dataSetName, const QString &fieldName,
                                      const QString &settingName) override;
    QString GetPrintedDeclNumber() override;
    QString GetG31Text(int position) override;
    QString GetG41Text(int position) override;
    QString GetG42Text(int position) override;
    QString GetG44Text(int position) override;
    // The new amounts less the old ones of the item's corrected payments.
    QString GetG47Sum(int position) override;
    QString GetStatValueIndex(int position) override;
    QString GetGBText() override;
    // G45A_1 .. G45A_8 of the item's row, empty ones left out, joined with "/".
    virtual QString GetG45AText(int position);

    // The field (or its group) is marked corrected for the goods item (0: the head).
    bool IsCorrected(const QString &fieldName, int g32);
    // The answer of a correction test of the goods item, asked once per set of marks the item has.
    bool AskMarks(int g32, const char *test, const QString &name, const std::function<bool()> &compute);

    // The adjustment's correction marks read once for all sheets of a package (made on first use otherwise).
    std::shared_ptr<TKdtMarkCache> Marks;

protected:
    // The G32 of the item at the position; 0 when the sheet has none there.
    int itemG32(int position);
    static QString joinG45A(TDataSet *row);
};

// The adjustment's main sheet ("Основной лист КДТ").
class PRINTS_EXPORT TKDTPrimary : public TKDTCustomReport
{
public:
    TKDTPrimary();
    ~TKDTPrimary() override;

    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    TDataSet *GetG47DataSet(int position) override;
    QString GetG05Text() override;
    QString GetGBColumn(const QString &fieldName) override;
    QString GetG45AText(int position) override;

private:
    std::unique_ptr<TGBColumnPrintText> m_gbColumn;
    std::unique_ptr<TcdsTable> m_g47Table;
};

// An additional sheet of up to three goods items of the adjustment.
class PRINTS_EXPORT TKDTExtra : public TKDTCustomReport
{
public:
    TKDTExtra();
    ~TKDTExtra() override;

    QString GetCaption() override; // "Добавочный лист № n"
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    TDataSet *GetG47DataSet(int position) override;
    // The row found last on this sheet is not searched again while the goods set still stands on it.
    bool FindItem(int itemNo, TDataSet *table) override;
    // Always on "DOBLIST".
    bool LocateItem(int position, const QString &dataSetName) override;
    QString GetG47SheetColumn(const QString &fieldName) override;

    int LastG32 = 0;

private:
    void freeTables();

    int m_lastPosition = 0;
    std::array<std::unique_ptr<TcdsTable>, 4> m_g47Tables; // 1..3 by position
    std::unique_ptr<TcdsQuery> m_g47SumQuery;
};

// The sheets of one adjustment: main sheet, additional sheets, supplement.
class PRINTS_EXPORT TKDTPackage : public TZRNCustomPackage
{
public:
    TKDTPackage();
    // A package of that adjustment whatever the print call names.
    explicit TKDTPackage(int npp);
    ~TKDTPackage() override;

    void ReadParams(IZRNArgs *args) override;

    QString GetCaption() override; // "KDT № n"
    void Build() override;
    HRESULT AfterPrepare() override;

protected:
    std::unique_ptr<TcdsTable> GoodsSet;

private:
    int m_fixedNpp = 0;
    std::shared_ptr<TKdtMarkCache> m_marks;
};

// The adjustment declaration's report type: "КДТ" and its number.
class PRINTS_EXPORT TKDTReport : public TKDTPackage
{
public:
    using TKDTPackage::TKDTPackage;
    QString GetCaption() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// One package per adjustment of the declaration, by its number.
class PRINTS_EXPORT TKDTList : public TZRNCustomPackage
{
public:
    explicit TKDTList(const QString &name);
    void Build() override;
};

// The numbers of the declaration's adjustments, ascending.
PRINTS_EXPORT QList<int> KdtNumbers(const QString &nd);
// Puts kdt and kdt_reg on the adjustment; false when there is none.
PRINTS_EXPORT bool LocateKdt(const QString &nd, int npp);
