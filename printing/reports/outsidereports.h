// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <functional>
#include <memory>

class TCustomPrintText;
class TSupplementPrintText;
class TcdsQuery;

// The supplements of a declaration, of an adjustment declaration and of a
// customs value declaration: a running text on a template of its own, or a
// table supplement whose template asks for each goods item's and group's
// piece. The text is generated from the box print texts or taken as the user
// stored it ("ОборотнаяАвтоматически"). Main thread only.

inline constexpr GUID IID_TDCLTextOutsideReport = MakeGUID("{1E4A1457-2C2E-41BE-BB68-54E45DC07F72}");
inline constexpr GUID IID_TKDTTextOutsideReport = MakeGUID("{7A92BFA6-1D28-4ACC-A3A1-6CDB1651D12A}");
inline constexpr GUID IID_TDTSTextOutsideReport = MakeGUID("{FD6B6E08-94F2-4986-9EEB-BE21CCB3B16E}");
inline constexpr GUID IID_TDCLTableOutsideReport = MakeGUID("{544A3B37-B97E-46E0-9E90-78902F258E05}");

// The supplement text of a customs value declaration's form: the reverse side
// of TDTSOutside unless replaced (a test may). Answers the previous one.
using TDTSOutsideText = std::function<QString(const QString &nd, int flags, int form)>;
PRINTS_EXPORT TDTSOutsideText SetDTSOutsideText(TDTSOutsideText text);
PRINTS_EXPORT QString DTSOutsideText(const QString &nd, int flags, int form);

// The text supplement base: HasData 0 with no text and no goods item text.
class PRINTS_EXPORT TCustomTextOutside : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TCustomTextOutside(const QString &name, const QString &blankType, const QString &blankField,
                       TfrxReport *templateReport = nullptr);
    ~TCustomTextOutside() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    int HasData() override;
    HRESULT AfterPrepare() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }
    // "OUTSIDE" of any data set gives the supplement text.
    QString GetFieldText(const QString &dataSetName, const QString &fieldName,
                         const QString &defaultText = QString()) override;
    // The generated supplement of the declaration (flags 73).
    virtual QString BuildSupplementText();

    QString SupplementText;
    bool NoGoodsText = true;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    // The goods items' stored supplement texts, added as "DOBLIST".
    void openGoodsTexts(std::unique_ptr<TcdsQuery> query);

    std::unique_ptr<TcdsQuery> GoodsTexts;
};

// The declaration's text supplement ("DCL_OUTSIDE").
class PRINTS_EXPORT TDCLTextOutside : public TCustomTextOutside
{
public:
    TDCLTextOutside();
    void ReadSettings() override;
    QVariant CallFunction(const QString &name, const QVariant &params) override;
};

class PRINTS_EXPORT TDCLTextOutsideReport : public TDCLTextOutside
{
protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The adjustment declaration's text supplement.
class PRINTS_EXPORT TKDTTextOutside : public TCustomTextOutside
{
public:
    TKDTTextOutside();
    void ReadSettings() override;
    QVariant CallFunction(const QString &name, const QVariant &params) override;
};

class PRINTS_EXPORT TKDTTextOutsideReport : public TKDTTextOutside
{
public:
    // Positions the adjustment declaration on (ND, NPP) first.
    void ReadSettings() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The customs value declaration's supplement (its form from the data set "DTS").
class PRINTS_EXPORT TDTSTextOutside : public TCustomTextOutside
{
public:
    TDTSTextOutside();
    int HasData() override;
    void ReadSettings() override;
    QString BuildSupplementText() override;
    QVariant CallFunction(const QString &name, const QVariant &params) override;
};

class PRINTS_EXPORT TDTSTextOutsideReport : public TDTSTextOutside
{
public:
    TDTSTextOutsideReport();

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The table supplement base ("ДТ_ДОПОЛНЕНИЕ"): the header's, each goods item's
// and each group's pieces asked by the template.
class PRINTS_EXPORT TTableOutside : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TTableOutside();
    ~TTableOutside() override;
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    int HasData() override;
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // Empty here.
    virtual QString GetGroupName(int g32, int g32g);

    QString SupplementText;
    int MaxGroupNameLen = 60;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

    std::unique_ptr<TCustomPrintText> Header;
    std::unique_ptr<TCustomPrintText> Footer;
    std::unique_ptr<TSupplementPrintText> GoodsText;
    QVariant SavedGoodsKey;
};

// The declaration's table supplement.
class PRINTS_EXPORT TDCLTableOutside : public TTableOutside
{
public:
    TDCLTableOutside();
    QString GetCaption() override { return QStringLiteral("Дополнение к ДТ"); }
    void ReadSettings() override;
    QString GetGroupName(int g32, int g32g) override;
};

class PRINTS_EXPORT TDCLTableOutsideReport : public TDCLTableOutside
{
protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};
