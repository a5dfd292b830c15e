// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/manager/zrn_report.h"

#include <QtCore/QList>
#include <QtCore/QMap>

#include <functional>

// The bases of the report classes behind the program's templates: a report
// that reads the print call's declaration keys and reads field texts for its
// script functions (honouring the field-print settings and printing in
// capitals), the same for a sheet of up to three goods items, and a package
// that rebuilds its members for every print call. Main thread only.

// A document with nothing to print: the print module shows the text and prints nothing.
class PRINTING_EXPORT EEmptyDocument : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// Whether the field settings of a settings type print the control (or point
// key) `name`. The declaration's field settings install it at start; until
// then every field prints.
using TReportFieldPrintedHook = std::function<bool(int settingsType, const QString &name)>;
PRINTING_EXPORT TReportFieldPrintedHook SetReportFieldPrintedHook(TReportFieldPrintedHook hook);

// Whether the section "Настройки\Прочие" holds exactly "Да" under the name;
// false without a configuration service.
PRINTING_EXPORT bool IsReportSettingYes(IZRNConfig *config, const QString &name);

// Opens the exported file with the desktop's "open" action when "ОткрыватьPDF"
// is "Да" and the report manager is not silent; says nothing otherwise.
PRINTING_EXPORT void OpenPdfIfWanted(const QString &fileName);

class PRINTING_EXPORT TZRNCustomReport : public TZRNReport, public IZRNExportNotify
{
public:
    TZRNCustomReport(const QString &name, const QString &blankType, const QString &blankField,
                     TfrxReport *templateReport = nullptr);
    ~TZRNCustomReport() override;
    ZRN_FORWARD_IUNKNOWN(TZRNReport)

    // ReadParams, then ReadSettings; answers 0.
    HRESULT SetParams(IZRNArgs *args) override;
    TDataSet *AddDataSet(TDataSet *table, const QString &name) override;
    // The field of the data set (raises for an unknown data set); null for an
    // empty name or a field the table does not have.
    virtual TField *FindField(const QString &dataSetName, const QString &fieldName);
    virtual int GetSettingsType() { return 0; }
    // ND from "ND" (empty when missing), NPP from "NPP" (kept when missing);
    // null arguments empty ND only.
    virtual void ReadParams(IZRNArgs *args);
    virtual void ReadSettings();
    virtual bool IsUpperCase() { return UpperCase; }
    // The field's edit text, or `defaultText` when there is no such field.
    virtual QString GetFieldText(const QString &dataSetName, const QString &fieldName,
                                 const QString &defaultText = QString());
    virtual QString GetFieldTextIfPrinted(const QString &dataSetName, const QString &fieldName,
                                          const QString &settingName);
    HRESULT AfterExport(const QString &fileName) override;

    // Raises "Набор данных \"%s\" не найден." for a name it does not hold (letter case ignored).
    TDataSet *FindDataSet(const QString &name) const;
    bool IsSettingYes(const QString &name);
    // The field-print setting of `settingName`, or of "ct" + the field when it is empty.
    bool IsFieldPrinted(const QString &fieldName, const QString &settingName);
    void SetNPP(int value) { NPP = value; }
    static QString JoinTwoNonEmpty(const QString &separator, const QString &first, const QString &second);
    static QString LineBreaks(int count);

    QString ND;
    int NPP = 0;
    bool UpperCase = false;
    ComPtr<IZRNConfig> Config;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    QMap<QString, TDataSet *> m_dataSetsByName; // key: upper-cased name; tables borrowed
};

// A sheet showing up to three goods items (G32 numbers).
class PRINTING_EXPORT TZRNG32CustomReport : public TZRNCustomReport
{
public:
    using TZRNCustomReport::TZRNCustomReport;

    // Finds the item at `position` (1 is the first) in the data set by its index key.
    virtual bool LocateItem(int position, const QString &dataSetName);
    virtual bool GetItemNo(int position, int *itemNo);
    virtual bool FindItem(int itemNo, TDataSet *table);
    virtual bool LocateItemIn(int position, const QString &dataSetName, TDataSet **table);
    virtual QString GetItemFieldText(int position, const QString &dataSetName, const QString &fieldName);
    virtual QString GetItemFieldTextIfPrinted(int position, const QString &dataSetName,
                                              const QString &fieldName, const QString &settingName);

    bool HasItem(int position) const;
    int ItemCount() const { return static_cast<int>(Items.size()); }
    int GetItem(int position) const { return Items.at(position - 1); }
    // False (nothing added) when three items are held already.
    bool AddItem(int itemNo);
    QString ItemsText() const;   // "1, 2, 3"
    QString ItemsFilter() const; // "G32 = 1 OR G32 = 2"

    QList<int> Items;
};

// A package that builds its members anew for every print call.
class PRINTING_EXPORT TZRNCustomPackage : public TZRNPackage, public IZRNExportNotify
{
public:
    explicit TZRNCustomPackage(const QString &name);
    ~TZRNCustomPackage() override;
    ZRN_FORWARD_IUNKNOWN(TZRNPackage)

    // Clear, ReadParams, Build, then the members get the arguments.
    HRESULT SetParams(IZRNArgs *args) override;
    HRESULT AfterExport(const QString &fileName) override;
    virtual void ReadParams(IZRNArgs *args);
    // Makes the members (AddToPackage); nothing here.
    virtual void Build() {}

    void SetNPP(int value) { NPP = value; }
    bool IsSettingYes(const QString &name) { return IsReportSettingYes(Config.get(), name); }

    QString ND;
    int NPP = 0;
    ComPtr<IZRNConfig> Config;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};
