// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataSet;

// What the types tree asks of the declaration's side; unset members answer
// false / null.
struct TTypesTreeHooks
{
    // The classifier of declaration types; unset: `Types` of dm_nsi.
    std::function<TDataSet *()> TypesTable;
    // The calculation condition of a declaration type (1 import, 2 export).
    std::function<bool(int type, int condition)> TypeHasCond;
    // The tables the settings copy writes: the declaration's field settings
    // (PFIELDS, key TYPE;FIELD), the supplement point types (OUTTYPES) and the
    // point properties (OUTPROPS, key TYPE;ID); null where not open here.
    std::function<TDataSet *()> FieldSettings;
    std::function<TDataSet *()> PointTypes;
    std::function<TDataSet *()> PointProperties;
};
REFERENCE_EXPORT TTypesTreeHooks &TypesTreeHooks();

// The maker's service mode: on only when the program was started with the
// switch "--service-mode" (see README); it lets the types tree copy all
// settings of one type to another by dragging. Logged when on.
REFERENCE_EXPORT bool &ServiceMode();
REFERENCE_EXPORT void InitServiceMode();

// The results of the last call, valid until the next one.
REFERENCE_EXPORT extern int SelectedDeclType;
REFERENCE_EXPORT extern QString SelectedDeclAbbr;
REFERENCE_EXPORT extern bool SelectedIntlTransport;
REFERENCE_EXPORT extern bool SelectedTransit;
REFERENCE_EXPORT extern bool SelectedGoodsOutside;
REFERENCE_EXPORT extern QString SelectedTypesList;

// type -1: the dialog in selection mode; answers its modal result (1 chosen).
// Any other type: no dialog, answers 1 with that type and its abbreviation.
REFERENCE_EXPORT int SelectDeclType(int type, bool intlTransport, bool transit, bool goodsOutside);
// The dialog in list mode over the comma-separated list; SelectedTypesList
// holds the list box's lines joined by "," whatever the result.
REFERENCE_EXPORT int EditDeclTypeList(const QString &listText);

// Copies every per-type setting of type `from` onto type `to`: the field
// settings are overwritten, point settings and properties are added where
// the target has none. Tables that are null are left out.
REFERENCE_EXPORT void CopyDeclTypeSettings(int from, int to, TDataSet *fields, TDataSet *pointTypes,
                                           TDataSet *pointProperties);

// "Выбор типа декларации": the declaration types as a tree of groups and
// types from `Types` of dm_nsi. Main thread.
class REFERENCE_EXPORT TfmTypes : public TDForm
{
    Q_OBJECT

public:
    explicit TfmTypes(bool listMode, QWidget *owner = nullptr);
    ~TfmTypes() override;

    QTreeWidget *TreeView1 = nullptr;
    QListWidget *TypesList = nullptr;
    QLabel *Label2 = nullptr;
    QCheckBox *cbIntlTransport = nullptr, *cbTransit = nullptr, *cbGoodsOutside = nullptr;
    QPushButton *Button1 = nullptr, *BitBtn1 = nullptr;
    QAction *N1 = nullptr;

    // The node description of an item: null for none.
    struct TypeDesc
    {
        int Type = 0;
        QString Abbr;
        bool Selectable = false;
        QString Remark;
    };
    static const TypeDesc *Desc(const QTreeWidgetItem *item);
    // The type the broker has chosen: the current node, once it is selected
    // (the tree's own current node on entering it chooses nothing).
    const TypeDesc *ChosenDesc() const;
    QTreeWidgetItem *FindNode(int type) const;

    void FormShow() override;
    void BitBtn1Click();
    void Button1Click();
    void TreeView1Change();
    void TreeView1DblClick();
    bool TreeView1KeyDown(int key);
    // Dropping `source` onto `target` (service mode only).
    void TreeView1EndDrag(QTreeWidgetItem *source, QTreeWidgetItem *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_filled = false;
};
