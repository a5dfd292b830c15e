// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "reference/reference_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <functional>

class QAction;
class QComboBox;
class QMenu;
class QMenuBar;
class QSplitter;
class QStatusBar;
class QToolBar;
class TColumnEh;
class TDBGridEh;
class TDataSet;
class TDataSource;
class TField;
class TZRNGrid;

// How the reference windows run modally: the dialog's exec() unless a test
// (or a script host) installed its own runner. Answers the modal result.
REFERENCE_EXPORT int RunReferenceDialog(QDialog *dialog);
REFERENCE_EXPORT std::function<int(QDialog *)> &ReferenceDialogRunner();

// The name=value pairs (field name, value as text) of one row; empty values
// stand for empty fields.
using TCopyBuffer = QList<QPair<QString, QString>>;
// Writes the pairs into the edited row: only fields still empty and writable.
REFERENCE_EXPORT void ApplyCopyBufferTo(TDataSet *dataSet, const TCopyBuffer &buffer);
// The most search texts a classifier window keeps in its list.
constexpr int ClassifierSearchHistory = 20;
// The "+"-separated search of the classifier windows over the grid's visible
// cells; `fromCurrent` continues after the current cell. Moves the search
// text to the top of the box's list (at most 20 entries). Says
// "Строка не найдена..." (a warning, or an information with `inform`) when
// nothing is found and keeps the position.
REFERENCE_EXPORT bool ClassifierSearch(TZRNGrid *grid, QComboBox *box, bool fromCurrent, bool inform = false);
// The state both classifier windows keep in their section: the grid layout,
// the search list ("ComboSearch") and "COPYMODE"; the load answers the copy mode.
REFERENCE_EXPORT void SaveClassifierState(TZRNIniFile &ini, const QString &section, TDBGridEh *grid,
                                          QComboBox *search, bool copyMode);
REFERENCE_EXPORT bool LoadClassifierState(TZRNIniFile &ini, const QString &section, TDBGridEh *grid,
                                          QComboBox *search);
// The classifier windows' pale yellow grid, even rows lightened by half.
REFERENCE_EXPORT void SetClassifierGridColors(TDBGridEh *grid);
// Deletes the grid's marked rows (under the hourglass) or, when none is
// marked, the current row; nothing when the data set has no rows.
REFERENCE_EXPORT void ClassifierDeleteRows(TDBGridEh *grid, TDataSet *dataSet);
// Sorts `dataSet` by `indexFields` keeping the current row: controls
// disabled, any range cancelled, the order switched (made when missing),
// `after` called, the row found again; controls come back also on errors.
REFERENCE_EXPORT void SortKeepingRow(TDataSet *dataSet, const QString &indexFields,
                                     const std::function<void()> &after);
// The data set's current index fields joined by ";".
REFERENCE_EXPORT QString CurrentIndexFields(TDataSet *dataSet);
// Memo, blob and picture fields.
REFERENCE_EXPORT bool ClassifierMemoField(const TField *field);
// A column's field can be a sort key: a plain data field that is not a memo.
REFERENCE_EXPORT bool ClassifierSortableField(TField *field);

// The reference-table window over a data set given at construction: browse,
// "+"-word search, title sorting, edit and copy mode kept per window in
// Data3.ini, a details panel under the grid; selection ("Выбор", "Отмена")
// or view mode. The data set is borrowed and gets back its index when the
// window goes. Main thread.
class REFERENCE_EXPORT TClassForm : public TDForm
{
    Q_OBJECT

public:
    TClassForm(QWidget *owner, TDataSet *dataSet);
    ~TClassForm() override;

    TZRNGrid *ClassGrid = nullptr;
    QSplitter *DetailsSplitter = nullptr;
    QWidget *DetailsPanel = nullptr;
    QStatusBar *StatusBar = nullptr;
    QMenuBar *KlassMenu = nullptr;
    QMenu *mmiMainMenu = nullptr;
    QAction *mmiFindFirst = nullptr, *mmiFindNext = nullptr, *mmiInsert = nullptr, *mmiDelete = nullptr,
            *mmiReplace = nullptr, *mmiFullInfo = nullptr, *mmiEditMode = nullptr, *mmiCopyMode = nullptr;
    QToolBar *ToolPanel = nullptr;
    QAction *tbiFullInfo = nullptr, *tbiEditMode = nullptr, *tbiCopyMode = nullptr, *tbiFindFirst = nullptr,
            *tbiFindNext = nullptr, *tbiOK = nullptr, *tbiCancel = nullptr;
    QComboBox *ComboSearch = nullptr;
    TDataSource *DataSource = nullptr;
    QMenu *ContextMenu = nullptr;

    // Called by F4 and by a double click in view mode; may be empty.
    std::function<void(TZRNGrid *grid, TField *field)> FieldHandler;

    TDataSet *DataSet() const { return m_dataSet; }

    virtual void SetEditMode(bool on);
    virtual bool CanSelect();
    virtual bool AutoFitColumns();
    virtual QString TransformSortFields(const QString &fields);
    virtual bool IsSortColumn(TColumnEh *column);
    virtual bool IsSortableColumn(TColumnEh *column);
    virtual void ShowFullInfo();
    virtual void SetupColumns();
    virtual void SetupColors();
    virtual void RefreshSort();
    virtual void AfterSort(const QString &fields);

    void SetViewMode(bool on);
    bool IsViewMode() const;
    void SetFullInfoVisible(bool on);
    bool IsEditAllowed() const;
    bool IsCopyMode() const;
    void SetCopyMode(bool on);
    void SortBy(const QString &fields);
    QString SortFields() const { return m_sortFields; }
    const TCopyBuffer &CopyBuffer() const { return m_copyBuffer; }

    // Published handlers (callers and tests press them directly).
    void FormActivate();
    void tbiOKClick();
    void tbiCancelClick();
    void tbiEditModeClick();
    void tbiCopyModeClick();
    void tbiFindFirstClick(QObject *sender);
    void mmiMainMenuClick();
    void mmiInsertClick();
    void mmiDeleteClick();
    void mmiReplaceClick();
    void ClassGridDblClick();
    void ClassGridTitleBtnClick(TColumnEh *column);
    // Title font and sort markers of every column (ClassGridGetBtnParams).
    void UpdateTitleMarkers();
    virtual void DataSourceDataChange(TField *field);
    void DataSourceStateChange();

    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void InitForm() override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void RefreshCopyBuffer();

private:
    QAction *makeAction(const QString &name, const QString &text, bool checkable = false);
    bool gridKeyPress(QKeyEvent *event);
    bool searchKeyPress(QKeyEvent *event);

    TCopyBuffer m_copyBuffer;
    QString m_sortFields;
    TDataSet *m_dataSet = nullptr;
    QString m_savedIndexFields;
    bool m_activated = false;
};
