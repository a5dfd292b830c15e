// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <memory>

class TcdsQuery;
class TcdsTable;

// The vehicle documents of a declaration: the vehicle card and the vehicle
// passport, one report per vehicle card gathered into a package, and the
// recycling fee calculation, one report per vehicle kind ("А" and "Ш" on the
// form for cars and chassis, "С" on the form for self-propelled vehicles),
// printing only the vehicles whose fee was calculated. The cards are the rows
// of CardTs of the secondary documents' module. Main thread only.

inline constexpr GUID IID_TCTSPackage = MakeGUID("{6B4A63B4-10BA-4401-97EA-58E3BE728C9B}");
inline constexpr GUID IID_TPTSPackage = MakeGUID("{DFBF299E-DEE9-49F9-82C5-C5E6211CBF5D}");
inline constexpr GUID IID_TRDPackage = MakeGUID("{1912135F-CC83-474A-9845-D1FF95D55055}");

// The field-settings type of a vehicle card of the kind P_TS: 2022 for "С",
// 2021 for "Ш", 2020 for any other.
PRINTS_EXPORT int VehicleCardSettingsType(const QString &kind);

// A report over one vehicle card (ND, goods item G32, vehicle number NPP),
// shown as "CARDTS" while it is prepared.
class PRINTS_EXPORT TTSReport : public TZRNCustomReport
{
public:
    TTSReport(const QString &name, const QString &blankType, const QString &blankField,
              TfrxReport *templateReport);
    ~TTSReport() override;

    void SetVehicle(const QString &nd, int g32, int npp);
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;

    int G32 = 0;
    std::unique_ptr<TcdsTable> CardSet;
};

// The vehicle card ("КАРТОЧКА_ТС") with the field settings of its vehicle kind.
class PRINTS_EXPORT TCTSReport : public TTSReport
{
public:
    TCTSReport();

    // The base's, then the settings type of the card's kind.
    HRESULT BeforePrepare() override;
    int GetSettingsType() override { return Kind; }
    QString GetCaption() override; // "Карточка: g32\npp"
    // TBL_PRINT, JOIN, DIMS, OWNER, VIDDVIG, TIPDVIG, MANUFACTURER, COLOR,
    // COUNTRY; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

    int Kind = 2020;
};

// The vehicle passport ("ПТС"): its template reads the data sets directly.
class PRINTS_EXPORT TPTSReport : public TTSReport
{
public:
    TPTSReport();
    QString GetCaption() override; // "ПТС: g32\npp"
};

// One report per vehicle card of the declaration, in the order of the cards.
class PRINTS_EXPORT TTSPackage : public TZRNCustomPackage
{
public:
    using TZRNCustomPackage::TZRNCustomPackage;
    virtual ComPtr<TTSReport> CreateVehicleReport(const QString &nd, int g32, int npp) = 0;
    void Build() override;
};

class PRINTS_EXPORT TCTSPackage : public TTSPackage
{
public:
    TCTSPackage();
    ComPtr<TTSReport> CreateVehicleReport(const QString &nd, int g32, int npp) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

class PRINTS_EXPORT TPTSPackage : public TTSPackage
{
public:
    TPTSPackage();
    ComPtr<TTSReport> CreateVehicleReport(const QString &nd, int g32, int npp) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// A recycling fee form over the vehicles the package hands it (owned).
class PRINTS_EXPORT TRDCustomReport : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TRDCustomReport(const QString &name, const QString &blankType);
    ~TRDCustomReport() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    // Takes the vehicles and shows them as "CARDTS".
    void SetCardSet(std::unique_ptr<TcdsQuery> cards);
    HRESULT AfterPrepare() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }
    // TIPDVIG, FORMAT_DATE, CUSTOM_NAME, GETG071, FEES_SUM, CARDTS_RELEASE,
    // GET_SPEC, JOIN; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

    std::unique_ptr<TcdsQuery> CardSet;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// Cars and chassis ("УТИЛИЗАЦ__СБОР").
class PRINTS_EXPORT TRDReportA : public TRDCustomReport
{
public:
    TRDReportA();
};

// Self-propelled vehicles ("УТИЛИЗАЦ_ПП81").
class PRINTS_EXPORT TRDReportC : public TRDCustomReport
{
public:
    TRDReportC();
};

// The recycling fee: a form per vehicle kind with calculated fees.
class PRINTS_EXPORT TRDPackage : public TZRNCustomPackage
{
public:
    TRDPackage();
    // Posts the pending edits of the cards and of the fee header.
    HRESULT BeforePrepare() override;
    // Raises EEmptyDocument without a card of a known kind, or without a fee.
    void Build() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};
