// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_locatorintf.h"
#include "services/services_global.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TBalloonHint;
class TDataSet;
struct IUnloadMap;

COM_INTERFACE(IZRNControlLocator, IUnknown, "{483A33C2-3440-46F3-87BE-8D575AF77BC0}");
struct IZRNControlLocator : IUnknown
{
    virtual int Locate(const QString &documentType, const QString &nodePath) = 0;
    virtual int LocateEx(const QString &documentType, const QString &nodePath, const QString &text1,
                         const QString &text2, const QString &text3, int extraCode) = 0;
};

// What the locator asks of the scripts and of the declaration subsystems
// (the XML mapping, export tables, the adjustment declaration, the
// supplement, goods and payment editors). The base calls the scripts
// (gtd.xmlmap.*) and answers "none" for every subsystem; the program installs
// the real answers as those subsystems arrive. Main thread.
class SERVICES_EXPORT TLocatorServices
{
public:
    virtual ~TLocatorServices();

    // Scripts.
    virtual QString StripedNodePath(const QString &nodePath);
    virtual int FileId(const QString &tableName);
    // getfieldvalues of the script object behind an unload map: Name=Value lines.
    virtual QStringList GetFieldValues(IUnloadMap *map, const QString &table, const QStringList &exportNames,
                                       int elementNumber, int goodsNumber, int positionNumber);

    // The XML mapping of a document type.
    virtual QString MappingTableName(const QString &documentType, const QString &strippedPath, int option);
    virtual QStringList NodeDescription(const QString &documentType, const QString &strippedPath);
    virtual QStringList ElementNumbers(const QString &documentType, const QString &nodePath);
    virtual QString MappingFieldName(const QString &documentType, const QString &strippedPath, int option);

    // Tables and names.
    virtual TDataSet *ExportTable(const QString &name);
    virtual QString ExportFieldName(const QString &table, const QString &field);
    virtual TDataSet *KdtDatasetByExportName(const QString &name);
    virtual int IndexFieldCount(TDataSet *table);
    virtual QString IndexFieldName(TDataSet *table, int position);
    virtual QString DeclarationFieldName(const QString &table, const QString &field);
    virtual QString CustomsValueBoxName(const QString &field);

    // The current declaration.
    virtual QString CurrentDeclarationNumber();
    virtual int CustomsValueFormCode(int code);
    virtual int CustomsValueWindowKind();
    virtual int KdtCurrentGoodsNumber();
    virtual bool LocateAdditionalSheet(const QString &nd, int goodsNumber);
    virtual bool LocateKdtGoods(const QString &nd, int positionNumber, int goodsNumber);
    // Answers the previous mode.
    virtual bool SetAdjustmentMode(bool on);

    // Editors.
    virtual void EditOutsidePoint(int kind, const QString &fieldName, int elementNumber, bool sheetFound);
    virtual void EditGoodsDescription(int goodsNumber, int elementNumber, const QString &fieldName, int row);
    virtual void EditPaymentOrders(bool adjustment, int elementNumber, const QString &fieldName);
    // Opens a window by kind through the window dispatcher and moves its focus
    // to the control of the field (of the table, when named), as the window
    // finds it; the window alone without a field.
    virtual void ShowWindowAtField(int kind, const QString &fieldName, const QString &tableName);
    // The window of the kind has opened and focused its field: it can be put
    // back on the located record. Nothing by default.
    virtual void WindowShown(int kind);
};

// Makes the services of a locator created without its own: the program
// installs its answers at start, before the main window makes its locator;
// the base services until then. Returns the previous factory.
using TLocatorServicesFactory = std::function<std::unique_ptr<TLocatorServices>()>;
SERVICES_EXPORT TLocatorServicesFactory SetLocatorServicesFactory(TLocatorServicesFactory factory);

// The adjustment's table behind a table name of its XML ("KTDHEAD",
// "KTDTOVAR" ...), which the default services answer; installed by the
// adjustment windows, none until then. Returns the previous routine.
using TKdtExportTableRoutine = std::function<TDataSet *(const QString &name)>;
SERVICES_EXPORT TKdtExportTableRoutine SetKdtExportTableRoutine(TKdtExportTableRoutine routine);

// Turns an XML node that a check reported back into the place where the
// user edits it, opens that place, and keeps the located record's key values
// for the window that comes up. Offered by the main window to all modules.
// Owns its balloon hint and its services object. Main thread.
class SERVICES_EXPORT TZRNControlLocator
    : public TInterfacedObject<IZRNHintService, IControlMessage, IZRNControlLocator>
{
public:
    explicit TZRNControlLocator(std::unique_ptr<TLocatorServices> services = {});
    ~TZRNControlLocator() override;

    // IZRNHintService
    HRESULT ShowHint(QWidget *control, const QString &title, quint8 iconKind, const QString &text) override;
    HRESULT CancelHint() override;
    // IControlMessage
    HRESULT GetElementNumber(int *number) override;
    HRESULT GetControlMessage(QString *text, int *iconKind) override;
    HRESULT GetControlState(int *value) override;
    HRESULT Reset() override;
    QString GetLocatedValue(const QString &name) override;
    HRESULT GetLocatedValues(IZRNStrings **values) override;
    // IZRNControlLocator
    int Locate(const QString &documentType, const QString &nodePath) override;
    int LocateEx(const QString &documentType, const QString &nodePath, const QString &text1,
                 const QString &text2, const QString &text3, int extraCode) override;

    // The supplement kind of a file code (see LocateEx).
    static int SupplementKind(int fileCode, const QString &v1, const QString &v2, int extraCode,
                              TLocatorServices *services);
    void LocateRecord(int fileCode, const QString &nd, int &positionNumber, int &goodsNumber,
                      int elementNumber, const QString &table);
    void OpenPlace(int fileCode, const QString &nd, int row, int elementNumber, int kind,
                   const QString &field, int positionNumber, int goodsNumber);

    const QStringList &LocatedValues() const { return m_values; }
    int ElementNumber() const { return m_element; }
    QString BoxName() const { return m_boxName; }
    QString WindowName() const { return m_windowName; }
    TBalloonHint *Balloon() const { return m_balloon.get(); }
    TLocatorServices *Services() const { return m_services.get(); }

private:
    QString fieldNameFor(const QString &documentType, const QString &strippedPath, QString &table,
                         int &fileCode, const QString &v1);

    std::unique_ptr<TLocatorServices> m_services;
    std::unique_ptr<TBalloonHint> m_balloon;
    int m_element = 0;
    QString m_boxName, m_windowName, m_text1, m_text2, m_text3;
    QStringList m_values;
};
