// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/editors/geditor.h"
#include "declaration/editors/regexchange.h"

#include <QtCore/QList>
#include <QtCore/QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QTabBar;
class TDataSource;
class TField;

// The carrier fields of DECL_G50 and the register fields they exchange with (27).
DECLARATION_EXPORT const QList<TReg_tiMapItem> &G50CarrierMap();
// The register's address fields and the address table's (16).
DECLARATION_EXPORT const QList<TReg_tiMapItem> &G50AddressMap();
// The three name parts of a driver's text: surname, first name and the rest.
DECLARATION_EXPORT QStringList G50DriverParts(const QString &driver);

// The carriers of box 50 "Сведения о перевозчике товаров": one closable tab
// "Перевозчик %d" per DECL_G50 row of the current declaration, the carrier's
// requisites (organisation or person), its addresses in DeclAddr (NGR "G50",
// the carrier's GUID), the operator's certificate and the driver; the
// register pick and append. Closing drops the carriers left empty and
// rebuilds the print field G502. Read-only while the declaration is locked.
// Main thread.
class DECLARATION_EXPORT TfmG50Edit : public TfmGEditor
{
    Q_OBJECT

public:
    explicit TfmG50Edit(QWidget *owner = nullptr);
    ~TfmG50Edit() override;

    QLabel *ctHint = nullptr;
    QTabBar *Tabs = nullptr;
    QCheckBox *FLBox = nullptr;
    QGroupBox *LEGroup = nullptr, *FLGroup = nullptr, *AEOBox = nullptr;
    QAction *miAddCarrier = nullptr, *miDeleteCarrier = nullptr;
    TDataSource *dsG50 = nullptr;

    int GetDocumentType() override;
    bool IsReadOnly() override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void AppendToDict(QWidget *control, TField *field) override;

    QWidget *Control(const QString &name) const;
    void TabChanged(int index);
    void AddCarrier();
    // Asks "Удалить перевозчика?" and deletes the tab's carrier with its addresses.
    void CloseTab(int index);
    void EditAddress();
    void SelectFromRegister();
    void SelectDriver();
    void FLBoxClick();
    void done(int result) override;

private:
    void buildForm();
    void prepare();
    void renumberTabs();
    void updateGroups();
    int addTab(int uniq);
    void deleteCarrier(int uniq, const QString &guid);
    void closeEditor();
    QString carrierText(const char *field) const;

    bool m_closing = false;
};
