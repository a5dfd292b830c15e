// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <memory>

class TcdsQuery;
class TcdsTable;

// The accompanying documents that print as a package of sheets, one sheet per
// row of their table: the CMR consignment notes (two template variants), the
// rail waybills, the slow-speed rail waybills, the customs inspection act
// (main sheet, back, one sheet per vehicle) and the calculation of the
// security deposit (one sheet per goods row of the document). Each package
// builds its sheets at every print call; each sheet stands its table on its
// own row before it is prepared. Main thread only.

inline constexpr GUID IID_TCMR2Package = MakeGUID("{F5FADA67-FE62-457C-852B-AE3D01358CA2}");
inline constexpr GUID IID_TCMR1Package = MakeGUID("{F97F75A5-2E25-41FE-9154-2D21E2EAAB1B}");
inline constexpr GUID IID_TRWBillPackage = MakeGUID("{1C81801E-A968-47BE-BF7E-5530DE76D938}");
inline constexpr GUID IID_TSMGSPackage = MakeGUID("{17E82856-B325-4194-8339-D2284D5B1BD8}");
inline constexpr GUID IID_TATDPackage = MakeGUID("{025721E5-EF4E-4BCA-A6D0-95609D05BB6C}");
inline constexpr GUID IID_TDepositPackage = MakeGUID("{294CE039-A83B-44A8-A057-475F66B7E725}");

// One CMR sheet ("Лист CMR № n"): the declaration and the package's CMR rows.
class PRINTS_EXPORT TCMRReport : public TZRNCustomReport
{
public:
    TCMRReport(int npp, const QString &blankType, TfrxReport *templateReport);

    QString GetCaption() override;
    // "CMR" on the sheet's row.
    HRESULT BeforePrepare() override;
    // CR and GET_G44_DOC; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // G442 and G443 of the declaration's first box 44 document of the goods
    // item with the code, joined with " от "; empty without a number.
    QString GetG44Document(const QString &g441, int g32);
};

// The CMR sheets of the declaration, one per CMR row.
class PRINTS_EXPORT TCMRPackage : public TZRNCustomPackage
{
public:
    TCMRPackage();
    ~TCMRPackage() override;

    // Raises EEmptyDocument "CMR: отсутствуют данные для печати" without a CMR row.
    void Build() override;
    HRESULT Clear() override;
    virtual ComPtr<TCMRReport> MakeSheet(int npp) = 0;

protected:
    std::unique_ptr<TcdsTable> CmrSet;
};

class PRINTS_EXPORT TCMR1Package : public TCMRPackage
{
public:
    ComPtr<TCMRReport> MakeSheet(int npp) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

class PRINTS_EXPORT TCMR2Package : public TCMRPackage
{
public:
    ComPtr<TCMRReport> MakeSheet(int npp) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// One rail waybill sheet.
class PRINTS_EXPORT TRWBillReport : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    explicit TRWBillReport(int npp);
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    QString GetCaption() override; // "Лист накладной № n"
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }
    // "RWNAKL" on the declaration's row of the sheet.
    HRESULT BeforePrepare() override;
    // RWNAKL_G22 (no value for another part); any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The mark of part 1..4 of box 22 of the current row: "X" or empty; no value for another part.
    QVariant G22Mark(int part);

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The rail waybills of the declaration, from the current one on.
class PRINTS_EXPORT TRWBillPackage : public TZRNCustomPackage
{
public:
    TRWBillPackage();
    void Build() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// One slow-speed rail waybill sheet.
class PRINTS_EXPORT TSMGSPrimary : public TZRNCustomReport
{
public:
    explicit TSMGSPrimary(int npp);
    QString GetCaption() override; // "Ж/д накладная № n"
    HRESULT BeforePrepare() override;
};

// The slow-speed rail waybills of the declaration.
class PRINTS_EXPORT TSMGSPackage : public TZRNCustomPackage
{
public:
    TSMGSPackage();
    void Build() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The sheets of the customs inspection act: RECORDCOUNT, XCHECK, XNCHECK and
// STRING_BY_INDEX over the act ("ATD_H") and its vehicles ("ATD_AVTO").
class PRINTS_EXPORT TATDReport : public TZRNCustomReport
{
public:
    TATDReport(const QString &name, const QString &blankField);

    // Nothing to print while the act has no row.
    int HasData() override;
    // Any other name answers no value.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
};

class PRINTS_EXPORT TATDPrimary : public TATDReport
{
public:
    TATDPrimary();
};

class PRINTS_EXPORT TATDBack : public TATDReport
{
public:
    TATDBack();
};

// The additional sheet of one inspected vehicle.
class PRINTS_EXPORT TATDExtra : public TATDReport
{
public:
    explicit TATDExtra(int npp);
    QString GetCaption() override; // "Добавочный лист № n"
    // "ATD_AVTO" on the vehicle's row.
    HRESULT BeforePrepare() override;
};

// The customs inspection act: main sheet, back, a sheet per vehicle.
class PRINTS_EXPORT TATDPackage : public TZRNCustomPackage
{
public:
    TATDPackage();
    void Build() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// One calculation sheet of the deposit: the goods row's payments of box 47
// and of the adjustment's box 47, as GETCOLUMN lists them.
class PRINTS_EXPORT TDepositReport : public TZRNCustomReport
{
public:
    TDepositReport(int sheetNo, int itemG32);
    ~TDepositReport() override;

    QString GetCaption() override; // "Лист расчета n"
    // The document row of the goods number; the payment queries when it is found.
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    // GETCOLUMN; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The column of the box 47 rows (kind 1) or the adjustment's (any other
    // kind), one line per row ended by CR LF, G474 with two decimals; empty
    // without the query or for a column it lacks.
    QString GetColumn(int kind, const QString &fieldName);

    int ItemG32 = 0;

private:
    std::unique_ptr<TcdsQuery> m_g47;
    std::unique_ptr<TcdsQuery> m_kdtG47;
};

// The deposit calculation: a sheet per goods row of the document.
class PRINTS_EXPORT TDepositPackage : public TZRNCustomPackage
{
public:
    TDepositPackage();
    // Raises EEmptyDocument "Отсутствуют данные для печати." without a document or goods rows.
    void Build() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};
