// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "reference/classifiers/classform.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class TColumnEh;
class TDataSet;
class TDataSource;
class TField;
class TZRNGrid;

// The generic classifier window: browse, search ("+"-separated words), sort
// by a column title, edit, copy the previous row into a new one, pick a row
// (modal result OK). The caller binds dsKlass to a data set (usually a
// TcdsTable) and shows the window modally; subclasses hook their own actions
// into the virtual operations below. The state lives in the Data3.ini
// section of the form's name (GetSectionName). Main thread.
class REFERENCE_EXPORT TFormKlass : public TDForm
{
    Q_OBJECT

public:
    // A handler for the grid's current column (select from or add to a dictionary).
    using TColumnHandler = std::function<void(TColumnEh *column)>;
    using TSenderHandler = std::function<void(QObject *sender)>;

    explicit TFormKlass(QWidget *owner = nullptr);
    ~TFormKlass() override;

    // --- components (subclasses and callers address them by these names) ---
    TZRNGrid *KlassGrid = nullptr;
    QStatusBar *StatusBar = nullptr;
    QMenuBar *KlassMenu = nullptr;
    QMenu *mnuActions = nullptr; // "Действия"
    QMenu *mnuWorkReg = nullptr; // "Режимы работы"
    QAction *mnuSearchFirst = nullptr, *mnuSearchNext = nullptr, *mnuMakeEdit = nullptr, *mCopyMode = nullptr,
            *mFullInfo = nullptr, *mnuInsert = nullptr, *mnuDelete = nullptr, *ReplaceItem = nullptr,
            *SelectItem = nullptr, *mSepLoadXls = nullptr, *mLoadXls = nullptr, *mSepSelect = nullptr,
            *mnuSelectOK = nullptr, *mnuSelectCancel = nullptr;
    QToolBar *ToolPanel = nullptr;
    QAction *ButtonOK = nullptr, *ButtonCancel = nullptr, *ButtonSearchFirst = nullptr,
            *SearchButton = nullptr, *MakeEditButton = nullptr, *tbFullInfo = nullptr,
            *tbSepFullInfo = nullptr;
    QLabel *LabelSearch = nullptr;
    // Shown over the list while the classifier holds no row.
    QLabel *LabelEmpty = nullptr;
    QComboBox *ComboSearch = nullptr;
    QCheckBox *cbCopyMode = nullptr;
    QMenu *RxPopupMenu1 = nullptr;
    QAction *PopupSelectItem = nullptr, *AppendToDicItem = nullptr, *CopyPasteSeparator = nullptr;
    TDataSource *dsKlass = nullptr;

    // The data set dsKlass is bound to; null when none.
    TDataSet *DataSet() const;

    // --- virtual operations, in this order ---
    virtual void SetEditMode(bool on);
    virtual void SetSelectEnabled(bool on);
    virtual void SetFullInfo(bool on);
    virtual QString TransformSortFields(const QString &fields);
    virtual void RefreshSort();
    virtual bool IsSortColumn(TColumnEh *column);
    virtual void AfterFilter(const QString &fields);
    virtual bool IsSortableColumn(TColumnEh *column);

    bool IsEditAllowed() const;
    bool IsFullInfo() const;
    bool SelectEnabled() const { return m_selectEnabled; }
    bool CopyMode() const { return m_copyMode; }
    void SetCopyMode(bool on);
    // When set, edit mode and the full-information view are kept per window.
    bool RememberModes() const { return m_rememberModes; }
    void SetRememberModes(bool on) { m_rememberModes = on; }

    void SetOnSelectFromDictionary(const TColumnHandler &handler);
    void SetOnAppendToDictionary(const TColumnHandler &handler);
    void SetOnLoadFromExcel(const TSenderHandler &handler);
    const TColumnHandler &OnSelectFromDictionary() const { return m_onSelect; }
    const TColumnHandler &OnAppendToDictionary() const { return m_onAppend; }
    const TSenderHandler &OnLoadFromExcel() const { return m_onLoadXls; }
    void SelectFromDictionary();
    void AppendToDictionary();

    // Stores the list and applies TransformSortFields (fields) keeping the row.
    void SortBy(const QString &fields);
    // The last sort list given to SortBy (fields separated by ";").
    QString SortFields() const { return m_sortFields; }

    // The stored copy of the current row while browsing in edit mode (a
    // TcdsTable read again from its database); null when there is none.
    void RefreshCopyBuffer();
    void ApplyCopyBuffer();
    const TCopyBuffer *CopyBuffer() const { return m_copyBuffer.get(); }

    // The hint of the control under the mouse becomes the status bar text.
    void ShowHintInStatusBar(const QString &hint);

    // --- published handlers (callers and subclasses press them directly) ---
    void FormCreate() override;
    void FormDestroy() override;
    void FormActivate();
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void MakeEditButtonClick();
    void mnuMakeEditClick();
    void mFullInfoClick();
    void mCopyModeClick();
    void cbCopyModeClick();
    void mnuWorkRegClick();
    void mnuInsertClick();
    void mnuDeleteClick();
    void ReplaceItemClick();
    void SelectItemClick();
    void PopupSelectItemClick();
    void AppendToDicItemClick();
    void mLoadXlsClick(QObject *sender);
    void ButtonOKClick();
    void ButtonCancelClick();
    void SearchButtonClick(QObject *sender);
    void mnuSearchFirstClick();
    // Key handlers consume a key by setting it to 0.
    void ComboSearchKeyDown(int &key, Qt::KeyboardModifiers shift);
    void KlassGridKeyDown(int &key, Qt::KeyboardModifiers shift);
    void KlassGridKeyPress(QChar &key);
    void KlassGridDblClick();
    void KlassGridTitleBtnClick(TColumnEh *column);
    // The title font and sort marker of one column; RefreshTitleButtons does every column.
    void KlassGridGetBtnParams(TColumnEh *column);
    void RefreshTitleButtons();
    virtual void dsKlassDataChange(TField *field);
    virtual void dsKlassStateChange();

    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Subclasses whose destructor runs first call it there, so their own
    // FormDestroy and SavePlacement still run; it runs once.
    void DestroyForm();

private:
    QAction *makeAction(const QString &name, const QString &text, bool checkable = false);

    TColumnHandler m_onSelect;
    TColumnHandler m_onAppend;
    TSenderHandler m_onLoadXls;
    bool m_selectEnabled = true;
    bool m_rememberModes = false;
    bool m_copyMode = false;
    bool m_hintInstalled = false;
    bool m_destroyed = false;
    std::unique_ptr<TCopyBuffer> m_copyBuffer;
    QString m_sortFields;
};
