// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <QtCore/QHash>

#include <memory>

class TcdsTable;

// The declaration-wide documents over its goods: the ship stores documents
// (the loading order and the application for ship stores, one package) and
// the registers of express cargo (for the declaration and for re-export or
// re-import), one line per goods item with names from the classifiers, the
// item's box 44 documents and its box 47 payments. Main thread only.

inline constexpr GUID IID_TEK92Report = MakeGUID("{A65EBCF6-4B6E-418D-986E-B9D8ADDDCDE9}");
inline constexpr GUID IID_TEK921Report = MakeGUID("{5D9D8DCC-F36E-42DA-A399-E205A710F1B8}");
inline constexpr GUID IID_TEK922Report = MakeGUID("{DA7C8D7D-0705-4F4C-A6E0-7FE4BC57FAB1}");
inline constexpr GUID IID_TExpressCargoReport = MakeGUID("{14BF23C3-D972-4AA0-B698-E1FD2509C372}");
inline constexpr GUID IID_TRExpressCargoReport = MakeGUID("{3327E041-86CD-40FF-BEE7-9B892F546639}");

// A ship stores sheet over the declaration, its register record and its goods.
class PRINTS_EXPORT TEK92CustomReport : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TEK92CustomReport(const QString &name, const QString &blankField, TfrxReport *templateReport,
                      const GUID &type);
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    // Posts pending edits of the three tables; the goods from their first row.
    HRESULT BeforePrepare() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }
    // CUSTOMS_NAME, FIELD_SUM, GETG071, G23_KOL, CUSTOMS_VALUE; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The sum of the goods column over the declaration's goods, "0.00"; raises
    // for a name that is not a column of the goods.
    QString GoodsColumnSum(const QString &column);

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    GUID m_type;
};

class PRINTS_EXPORT TEK921Report : public TEK92CustomReport
{
public:
    TEK921Report();
};

class PRINTS_EXPORT TEK922Report : public TEK92CustomReport
{
public:
    TEK922Report();
};

// The loading of ship stores: the loading order, then the application.
class PRINTS_EXPORT TEK92Report : public TZRNCustomPackage
{
public:
    TEK92Report();
    void Build() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// A register of the declaration's goods, shown as "DOBLIST" while it is prepared.
class PRINTS_EXPORT TDTRegistry : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TDTRegistry(const QString &name, const QString &blankType, TfrxReport *templateReport);
    ~TDTRegistry() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    // The declaration again (the registered object follows the data module).
    HRESULT SetParams(IZRNArgs *args) override;

    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }

    std::unique_ptr<TcdsTable> GoodsSet;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The express cargo registers' functions over the current goods item.
class PRINTS_EXPORT TExpressCargoRegistry : public TDTRegistry
{
public:
    TExpressCargoRegistry(const QString &name, const QString &blankType, const GUID &type);
    ~TExpressCargoRegistry() override;

    // The box 44 and 47 rows of the declaration are read once per print.
    HRESULT SetParams(IZRNArgs *args) override;
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    // GETG071, CUSTOM_NAME, TAMREGNAME, EDIZMNAME, G44_NUMS, G44_DOCS,
    // G47_TEXT; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    QString G44Numbers(int g32, const QString &g441);
    QString G44Documents(int g32, const QString &group);
    QString G47Text(int g32);

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    struct TG44Row
    {
        QString group, code, number, date;
        qint64 uniq = 0;
    };
    struct TG47Row
    {
        QString letter, code, amount;
        int npp = 0;
    };
    void LoadRows();
    int CurrentItem();

    GUID m_type;
    bool m_loaded = false;
    QHash<int, QList<TG44Row>> m_g44;
    QHash<int, QList<TG47Row>> m_g47;
};

class PRINTS_EXPORT TExpressCargoReport : public TExpressCargoRegistry
{
public:
    TExpressCargoReport();
};

class PRINTS_EXPORT TRExpressCargoReport : public TExpressCargoRegistry
{
public:
    TRExpressCargoReport();
};
