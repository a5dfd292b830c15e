// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QLabel;
class TDataSet;
class TcdsTable;

// What "Свойства пункта" hands back.
struct PRINTS_EXPORT TItemPropsResult
{
    int RCOUNT = 0;
    int MCOUNT = 0;
    bool Accepted = false;
};

// The dialog "Свойства пункта": a supplement point's name, hint and record
// limits (its OUTTYPES row), whether it is open for editing in a declaration
// type (OUTPROPS), the print order of its fields and of its documents. Made
// and freed by ShowItemProps. Main thread.
class PRINTS_EXPORT TfmItemProps : public QDialog
{
    Q_OBJECT

public:
    explicit TfmItemProps(QWidget *owner = nullptr);

    QTabWidget *Pages = nullptr;
    QWidget *GeneralPage = nullptr;
    QWidget *FieldsPage = nullptr;
    QWidget *DocumentsPage = nullptr;
    QLabel *LabelDeclType = nullptr;
    QLineEdit *NameEdit = nullptr;
    QLineEdit *TextEdit = nullptr;
    QSpinBox *RCountEdit = nullptr;
    QSpinBox *MCountEdit = nullptr;
    QWidget *CountsPanel = nullptr;
    QCheckBox *OpenForEditing = nullptr;
    QListWidget *FieldList = nullptr;
    QPushButton *MoveUp = nullptr;
    QPushButton *MoveDown = nullptr;
    QListWidget *lstPrint = nullptr;
    QPushButton *lstPrintUp = nullptr;
    QPushButton *lstPrintDown = nullptr;
    int Point = 0;

    // Swaps the selected entry with its neighbour (up: -1, down: +1).
    static void MoveEntry(QListWidget *list, int step);
    static void UpdateButtons(QListWidget *list, QPushButton *up, QPushButton *down);
    // "Скопировать в ...": the types of the list ("40,41") take the flag (1 or 0).
    void CopyFlagToTypes(const QString &types);
    // "Скопировать во все типы...": every type of the classifier Types.
    void CopyFlagToAllTypes();
};

// How the dialog's modal run goes; tests put their own. Empty: exec().
using TItemPropsRun = std::function<int(TfmItemProps &dialog)>;
PRINTS_EXPORT TItemPropsRun SetItemPropsRun(TItemPropsRun run);

// Opens the dialog on the point's row of `pointTypes` for the declaration
// type. `fieldOrder` (in and out) names fields of `pointTable` or
// `extraFields` ("/" the block of document additions); `documentOrder` (may be
// null) is reordered in place. Nothing happens without `pointTypes`; a point
// without a row shows nothing and leaves Accepted false.
PRINTS_EXPORT void ShowItemProps(TcdsTable *pointTypes, TDataSet *pointTable, TDataSet *extraFields,
                                 TItemPropsResult &result, bool printOrderOnly, QStringList *documentOrder,
                                 QString &fieldOrder, bool countsEditable, const QString &caption,
                                 int declType, int point);

// "Свойства пункта" of the points panel: the dialog over OUTTYPES for the
// point, then its limits, field order and (box 44) document order stored.
PRINTS_EXPORT void EditPointPrintProps(int documentType, int point, int mode);
