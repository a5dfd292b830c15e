// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "services/locator/controllocator.h"

// The control locator's answers in the program: the XML mapping of the
// scripts (gtd.xmlmap.nodedesc), the declaration's tables behind the unload
// names, the current declaration and its goods item, the adjustment's goods
// item and mode, and the supplement, goods description and payment orders
// editors. Installed at start
// (InstallKdtLocator), before the main window makes its locator. Main thread.
class DOCUMENTS_EXPORT TProgramLocatorServices : public TLocatorServices
{
public:
    QString MappingTableName(const QString &documentType, const QString &strippedPath, int option) override;
    QStringList NodeDescription(const QString &documentType, const QString &strippedPath) override;
    QStringList ElementNumbers(const QString &documentType, const QString &nodePath) override;
    QString MappingFieldName(const QString &documentType, const QString &strippedPath, int option) override;

    TDataSet *ExportTable(const QString &name) override;
    QString DeclarationFieldName(const QString &table, const QString &field) override;

    QString CurrentDeclarationNumber() override;
    int KdtCurrentGoodsNumber() override;
    bool LocateAdditionalSheet(const QString &nd, int goodsNumber) override;
    bool LocateKdtGoods(const QString &nd, int positionNumber, int goodsNumber) override;
    bool SetAdjustmentMode(bool on) override;

    void EditOutsidePoint(int kind, const QString &fieldName, int elementNumber, bool sheetFound) override;
    void EditGoodsDescription(int goodsNumber, int elementNumber, const QString &fieldName, int row) override;
    void EditPaymentOrders(bool adjustment, int elementNumber, const QString &fieldName) override;
    void WindowShown(int kind) override;

private:
    int m_kdtNpp = 0, m_kdtGoods = 0; // the adjustment and goods item last located
};

DOCUMENTS_EXPORT void InstallKdtLocator();
