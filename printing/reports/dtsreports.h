// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <memory>

class TcdsTable;
class TDTSGraphList;

// The customs value declaration of a declaration (DTS, DTS_DOB, DTS_GG with
// the goods of DOBLIST) as it prints: a main sheet and additional sheets
// whose blank and template follow the declaration's form and each goods
// item's sheet kind; the current declaration or its archived copy; and the
// expense detail per goods item. Main thread only.

inline constexpr GUID IID_TDTSReport = MakeGUID("{031C51E5-135B-48B1-8B03-CD2D5A7032FF}");
inline constexpr GUID IID_TDTSArchiveReport = MakeGUID("{BF9A864D-44B8-4CF2-9AF0-9160BD3A1069}");
inline constexpr GUID IID_TDTSDetails = MakeGUID("{56C05ACD-D0C7-43E5-B12D-CC9706598171}");

// The blank type of a sheet of the form and kind ("ДTС-…" with a Latin T); empty for none.
PRINTS_EXPORT QString DtsBlankType(int form, int kind);
// The built-in template of the main sheet of the form; raises "Некорректная форма ДТС!".
PRINTS_EXPORT QString DtsPrimaryTemplate(int form);
// The built-in template of an additional sheet; raises "Некорректная форма или метод ДТС!".
PRINTS_EXPORT QString DtsExtraTemplate(int form, int kind);

// The customs value sheets' common part: form, sheet kind and the settings
// type of the form (taken when the data set "DTS" is added).
class PRINTS_EXPORT TDTSCustomReport : public TZRNG32CustomReport
{
public:
    TDTSCustomReport(const QString &name, const QString &blankField, const QString &component, int form,
                     int kind);
    ~TDTSCustomReport() override;

    TDataSet *AddDataSet(TDataSet *table, const QString &name) override;
    int GetSettingsType() override { return SettingsType; }
    QString GetBlankType() override { return DtsBlankType(Form, Kind); }
    // Adds "DECL" and "DECL_REG" of the declaration data module.
    HRESULT BeforePrepare() override;

    int Form = 0;
    int Kind = 0;
    int SettingsType = 0;

protected:
    QString cased(const QString &text) { return IsUpperCase() ? text.toUpper() : text; }
};

// The main sheet ("Основной лист ДТС").
class PRINTS_EXPORT TDTSPrimary : public TDTSCustomReport
{
public:
    TDTSPrimary(int form, int kind, int methodFlags);
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The box 10 text: the declarant's person and document.
    QString GetG10Text();

    int MethodFlags = 0;
};

// An additional sheet of up to three goods items with its kind's graphs.
class PRINTS_EXPORT TDTSExtra : public TDTSCustomReport
{
public:
    TDTSExtra(int form, int kind);
    ~TDTSExtra() override;

    QString GetCaption() override; // "Добавочный лист № n"
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // Empty on the sheet of goods valued at their price (IsEQ).
    QString GetItemFieldText(int position, const QString &dataSetName, const QString &fieldName) override;
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;

    QString GetDtsField(int position, const QString &graph, int column);
    QString GetGGText(const QString &fieldName);
    QString GetDInfoText();
    QString GetG6Text();

    bool IsEQ = false;
    // The goods rows come from the archived copy: DTS_GG is read from the archive too.
    bool FromArchive = false;

private:
    std::unique_ptr<TDTSGraphList> m_graphs;
    std::unique_ptr<TcdsTable> m_ggSource;
};

// Builds the sheets from the three data sets the subclass provides.
class PRINTS_EXPORT TDTSCustomPackage : public TZRNCustomPackage
{
public:
    TDTSCustomPackage();
    ~TDTSCustomPackage() override;

    QString GetCaption() override; // "ДТС" and the declaration's number
    void Build() override;
    HRESULT AfterPrepare() override;

protected:
    // Makes DtsSet and DtsDobSet; false leaves the package empty.
    virtual bool OpenSets() = 0;
    void freeSets();

    std::unique_ptr<TcdsTable> DtsSet;
    std::unique_ptr<TcdsTable> DtsDobSet;
    std::unique_ptr<TcdsTable> GoodsSet;
    bool FromArchive = false;
};

class PRINTS_EXPORT TDTSPackage : public TDTSCustomPackage
{
protected:
    bool OpenSets() override;
};

class PRINTS_EXPORT TDTSReport : public TDTSPackage
{
protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The archived copy; a missing or empty archive leaves it empty.
class PRINTS_EXPORT TDTSArchivePackage : public TDTSCustomPackage
{
public:
    QString GetCaption() override { return QStringLiteral("Архивная ДТС"); }

protected:
    bool OpenSets() override;
};

class PRINTS_EXPORT TDTSArchiveReport : public TDTSArchivePackage
{
protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The current customs value declaration followed by the archived one.
class PRINTS_EXPORT TDTSList : public TZRNCustomPackage
{
public:
    explicit TDTSList(const QString &name);
    void Build() override;
};

// The expense detail per goods item ("Детализация расходов").
class PRINTS_EXPORT TDTSDetails : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TDTSDetails();
    ~TDTSDetails() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    void ReadSettings() override;
    int HasData() override;
    HRESULT AfterPrepare() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    std::unique_ptr<TcdsTable> m_detailQuery;
};
