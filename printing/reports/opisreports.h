// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

// The inventory of documents of a transit declaration (OPIS_H, OPIS) and the
// document set: everything that prints for a declaration in one run (its
// sheets, the customs value declaration, the adjustments, the inventory).
// Main thread only.

inline constexpr GUID IID_TOpisReport = MakeGUID("{ADD7ADB2-BC82-408B-97F2-7129912FE4A8}");
inline constexpr GUID IID_TDocumentSet = MakeGUID("{B5FE22F6-C8E5-40E6-820E-C8E79F997359}");

// A driver's name in short form: "Иванов Иван Петрович" gives "Иванов И. П.";
// a single word comes back unchanged.
PRINTS_EXPORT QString DriverShortName(const QString &name);

// The inventory of documents ("Опись документов").
class PRINTS_EXPORT TOpisCustomReport : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TOpisCustomReport();
    ~TOpisCustomReport() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    QVariant CallFunction(const QString &name, const QVariant &params) override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The inventory as registered: only for a transit declaration with rows.
class PRINTS_EXPORT TOpisReport : public TOpisCustomReport
{
public:
    HRESULT BeforePrepare() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// Every document of the declaration ("ДТ"); the settings "ПечататьВсеДТС" and
// "ПечататьВсеКДТ" add the archived customs value declaration and every adjustment.
class PRINTS_EXPORT TDocumentSet : public TZRNCustomPackage
{
public:
    TDocumentSet();
    QString GetCaption() override;
    void Build() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};
