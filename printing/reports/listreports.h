// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <memory>

class TClientDataSet;
class TcdsTable;

// The goods of the current declaration as documents of their own: the goods
// list, the goods enumeration with the parties, documents and payment, and
// the application for release before the declaration is lodged with the box
// 44 documents and the goods items each covers. Main thread only.

inline constexpr GUID IID_TDCLListReport = MakeGUID("{1E0396A3-37F9-40B0-AFC1-9102ADA62CFB}");
inline constexpr GUID IID_TDCLEnumReport = MakeGUID("{8A6AC85D-26AB-4916-969A-96F268DBE4FD}");
inline constexpr GUID IID_TZVReport = MakeGUID("{85A06A61-F917-40B6-BAE9-DCF019790601}");

// Goods numbers as ranges: 1, 2, 3, 5, 7, 8 give "1-3, 5, 7-8"; the whole
// declaration (1 to `goodsCount`, more than one) gives "Все товары".
PRINTS_EXPORT QString GoodsRangeText(QList<int> numbers, int goodsCount);

// A report over the declaration's head, register record and goods.
class PRINTS_EXPORT TDCLRegistry : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TDCLRegistry(const QString &name, const QString &blankType, const QString &blankField,
                 TfrxReport *templateReport);
    ~TDCLRegistry() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The goods lists' functions: G221_SHORTNAME and GET_GTDLIST_TEXT.
class PRINTS_EXPORT TDCLCustomListReport : public TDCLRegistry
{
public:
    TDCLCustomListReport(const QString &name, const QString &blankType, TfrxReport *templateReport);
    QVariant CallFunction(const QString &name, const QVariant &params) override;
};

class PRINTS_EXPORT TDCLListReport : public TDCLCustomListReport
{
public:
    TDCLListReport();

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The goods enumeration ("ГТД_ПЕРЕЧЕНЬ"): the parties, documents and payment.
class PRINTS_EXPORT TDCLEnumReport : public TDCLCustomListReport
{
public:
    TDCLEnumReport();
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The goods table shows nothing while the report walks it.
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;

    QString GetG44Docs();
    QString GetG47Info();

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    QString partyDoc(const char *kind, const char *series, const char *number, const char *issued,
                     const char *date);
    bool m_disabled = false;
};

// The application for release before the declaration ("Заявление о выпуске").
class PRINTS_EXPORT TZVReport : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TZVReport();
    ~TZVReport() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    QVariant CallFunction(const QString &name, const QVariant &params) override;
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }

    QString GetNumber();
    QString GetG02B();
    QString GetG08();
    // The goods numbers the document of DocsTable's current row covers, as a range text.
    QString GoodsOfDocument();

    TClientDataSet *DocsTable() const { return m_docs.get(); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    std::unique_ptr<TcdsTable> m_goods;
    std::unique_ptr<TClientDataSet> m_docs;
};
