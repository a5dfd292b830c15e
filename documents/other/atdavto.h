// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The customs inspection act "Акт таможенного досмотра" (window kind 46): the
// act of the declaration (dd.atd_h) on four pages, its additional sheets of
// the act's type (dd.atd_avto, numbered 1..n without gaps), the vehicle's
// options coded as letters, and the description of the declaration's goods
// composed from its goods items. Main thread.

#include "declaration/windows/mdichild.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QTabWidget;
class TDataSource;
class TTBCustomItem;

// One option of the vehicle of act types 1 to 5: its name, its letter, and
// for each type 1..5 "1" when it applies.
struct TAtdAddon
{
    const char *Name;
    char Code;
    const char *Types;
};
DOCUMENTS_EXPORT const QList<TAtdAddon> &AtdAddonTable();
// The fourteen options of a type-3 vehicle, in the order a stored string lists them.
DOCUMENTS_EXPORT const QList<TAtdAddon> &AtdType3Addons();

// "Заполнить описания товаров": the goods items' lines into the act's field.
DOCUMENTS_EXPORT void FillAtdGoodsText(const QString &fieldName);
using TAtdFillGoods = std::function<void(const QString &fieldName)>;
DOCUMENTS_EXPORT TAtdFillGoods &AtdFillGoodsHook();
// Installs the routine unless one is installed already.
DOCUMENTS_EXPORT void SetAtdFillGoodsHook(const TAtdFillGoods &routine);

class DOCUMENTS_EXPORT TfmAtd_avto : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmAtd_avto(QWidget *owner, IUnknown *context);
    ~TfmAtd_avto() override;

    QString DocumentName() override { return QStringLiteral("Акт таможенного досмотра"); }
    // 2050 + the ATD_TYPE of the current sheet (1 when empty or not a number).
    int GetDocumentType() override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void PostChanges() override;

    // The options of the sheet into the boxes or the list, and back into the field.
    void LoadAtdAddons(int type, TField *options);
    void StoreAtdAddons(int type, TField *options);

    void DeleteActClick();   // "Удалить акт досмотра"
    void AddSheetClick();    // "Добавить лист"
    void DeleteSheetClick(); // "Удалить лист"
    void FillGoodsClick();   // "Заполнить описания товаров"
    void PrintClick();
    void ShowPage(int index);

    QTabWidget *Pages() const { return m_pages; }
    QListWidget *AddonList() const { return m_addonList; }
    QCheckBox *AddonBox(char code) const { return m_addonBoxes.value(code); }
    QLabel *VehicleCounter() const { return m_vehicleCounter; }
    TTBCustomItem *Command(const QString &name) const { return m_commands.value(name); }
    QWidget *Control(const QString &field) const { return m_controls.value(field.toUpper()); }

protected:
    void ControlReplaced(QWidget *replaced, QWidget *replacement) override
    {
        ReplaceKeptControl(m_controls, replaced, replacement);
    }

private:
    void pageChanged();
    void sheetChanged();
    int actType() const;

    TDataSource *m_act = nullptr;
    TDataSource *m_sheet = nullptr;
    QTabWidget *m_pages = nullptr;
    QListWidget *m_addonList = nullptr;
    QWidget *m_type3Box = nullptr;
    QHash<char, QCheckBox *> m_addonBoxes;
    QList<char> m_listedCodes;
    QLabel *m_vehicleCounter = nullptr;
    QHash<QString, TTBCustomItem *> m_commands;
    QHash<QString, QWidget *> m_controls;
    QHash<int, QAbstractScrollArea *> m_scrolls;
    bool m_loadingAddons = false;
    int m_shownPage = 0;
    QString m_lastType;
};

// Registers TfmAtd_avto and installs the goods routine.
DOCUMENTS_EXPORT void InstallAtdWindow();
