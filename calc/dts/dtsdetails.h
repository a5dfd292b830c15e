// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class TcdsTable;
class TDataSource;
class TDataSet;
class TDTSCalc;
class TDTSGraphList;
class TZRNGrid;

// "ДТС. Суммы оплат в валюте - подробности": the currency payments of one
// box of the current goods item (DTSGDets). Main thread.
class CALC_EXPORT TfmDtsGdets : public TDForm
{
    Q_OBJECT
public:
    explicit TfmDtsGdets(const QString &box, QWidget *parent = nullptr);
    ~TfmDtsGdets() override;

    QString Box;
    bool Modified = false;
    int RowCountAtShow = 0;
    TZRNGrid *grDTSGDets = nullptr;
    TDataSource *dsDTSGDets = nullptr;
    QAction *ExitOK = nullptr;
    QAction *SelectSpr = nullptr;
    QAction *nextVal_skipg = nullptr;

    // The filter on the box, the first row and the row count (the window's show).
    void Open();
    // Pending edits posted, the filter gone (the window's close).
    void Finish();
    // F4: the currency picker on the code column, else the column's value rule.
    void SelectSprExecute();
    // F10: the row's "left out of section Г" mark inverted.
    void NextSkipExecute();

    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;
};

// Edits the box's payments of the current goods item; true when anything
// changed (the goods item is then recalculated).
CALC_EXPORT bool ShowDtsDetailsDialog(const QString &box);

// How the details window is run (tests work its rows instead of a user);
// answers the modal result. Returns the previous one.
using TDtsDetailsRunner = std::function<int(TfmDtsGdets &window)>;
CALC_EXPORT TDtsDetailsRunner SetDtsDetailsRunner(TDtsDetailsRunner runner);

// The payments of a DTS goods-sheet window's boxes: a details button before
// every box amount, the goods item recalculated when an amount, currency or
// quantity edit is left changed, a picked currency clearing the box's
// payments. Lives as long as its window (a child of it).
class CALC_EXPORT TDTSGDetsEditor : public QObject
{
    Q_OBJECT
public:
    explicit TDTSGDetsEditor(QWidget *window);
    ~TDTSGDetsEditor() override;

    std::unique_ptr<TDTSGraphList> Boxes;
    bool InDialog = false;

    // The currency code picked for the field (of a box); the edit, when given, counts as changed.
    void ApplyCurrency(QLineEdit *edit, const QString &field, const QString &code);
    // The details button of the box with that index.
    void DetailsClick(int box);
    // Copies a DTS field (with its companion and payments) to the goods items
    // `numbers`, or to those the user chooses without them; false for a field
    // of another table.
    bool CopyValueToGoods(QWidget *window, const QString &fieldName, QWidget *control,
                          const QStringList *numbers = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void EditLeft(QLineEdit *edit);
    QPointer<QWidget> m_window;
};

// One copy of a DTS field's value to other goods items: their payments of
// the box replaced by the source item's, each target recalculated after it is written.
class CALC_EXPORT TDTSCopy
{
public:
    TDTSCopy(const QString &nd, int sourceItem, const QString &box);
    ~TDTSCopy();

    QString ND;
    int SourceItem = 0;
    QString Box;
    int TargetItem = 0;
    std::unique_ptr<TcdsTable> Details; // the source item's payments of the box, none without a box
    std::unique_ptr<TDTSCalc> Calc;

    // Before a target row is written: its payments of the box become the source's.
    void BeforeWrite(TDataSet *target);
    // After it was written: the target's DTS figures and declaration boxes.
    void AfterWrite();
};

// The companion of a box field: D13AS gives D13AKV, D13AKV gives D13AS.
CALC_EXPORT QString DtsCompanionField(const QString &name);
