// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/goods/g312preview.h"
#include "framework/forms/udform.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <future>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QTextBrowser;
class QToolBar;
class QWidget;
class TDataSet;
class TDataSource;
class TDBGridEh;
class TcdsQuery;
class TcdsTable;
class TField;

// A group number below 1 on a characteristics row or a group.
class DECLARATION_EXPORT EInvalidGroupNumber : public EZRNError
{
public:
    EInvalidGroupNumber() : EZRNError(QStringLiteral("Некорректный номер группы")) {}
};

// The key under which the user may silence EInvalidGroupNumber.
DECLARATION_EXPORT extern const QString G312GroupNumberQuestionKey;

// The goods description editor of box 31 for one goods item of a declaration
// at a time: the name and supplement of the goods record, the item's
// characteristics rows (its own client table on TOVG) in numbered groups,
// the group descriptions (an in-memory table stored as DCLDINFO "31"/"G1"
// rows of 250 characters), the print preview and the quantity summary.
// Every table, key and SQL text is behind a virtual operation that the
// adjustment variant replaces. Made and shown by EditGoodsDescription; the
// window saves the item it shows when it goes. Main thread, except the
// summary query (a pool thread over its own connection).
class DECLARATION_EXPORT TfmG312DCLEdit : public TDForm
{
    Q_OBJECT

public:
    TfmG312DCLEdit(QWidget *owner, const QString &nd, int npp, int g32, bool openedByEditor);
    ~TfmG312DCLEdit() override;

    // Finishes what the constructor cannot: the variant's tables (virtual).
    void Construct2();

    // --- the item and the state ---
    QString ND;
    int NPP = 0;
    int G32 = 0;
    bool OpenedByEditor = false;
    bool DeclBlocked = false;
    bool FilterActive = false;
    bool ClassicLayout = false;
    bool CopyMode = false;
    bool ShowSummary = true;
    bool ShowPreview = true;
    bool ShowGroupDescription = true; // "Описание группы": off hides both group panels
    bool EscCancel = false;
    QStringList CopyValues;
    bool KeepCopyValues = false;
    int PrevGroup = 0;
    int RowCounter = 0;
    QStringList GroupNumbers;
    bool GroupsChanged = false;
    bool Busy = false;
    QString ItemCode;
    int StartRow = -1;
    QString FocusField;
    bool SuppressSummary = false;
    int FilterValue = 0;

    TcdsTable *Rows() const { return m_rows.get(); }
    TcdsTable *Groups() const { return m_groups.get(); }
    TDBGridEh *RowsGrid() const { return m_rowsGrid; }
    TDBGridEh *GroupsGrid() const { return m_groupsGrid; }
    TG31PrintTextWrapper *PrintPreview() const { return m_preview.get(); }
    QString PreviewHtml() const { return m_previewHtml; }
    // The remaining-characters label of the name fields: text and whether red.
    QString RemainingText() const;
    bool RemainingNegative() const { return m_remainingNegative; }
    // The footers of the summary: one (code, name, value text) per unit.
    struct TFooter
    {
        QString Code, Name, Value;
    };
    const QList<TFooter> &SummaryFooters() const { return m_footers; }
    // The summary job of the window runs or has a result pending.
    bool SummaryPending() const;
    void WaitForSummary();

    // --- virtual operations, in the order of their slots ---
    virtual void TOVGNewRecord(TDataSet *dataSet);
    virtual void TOVGBeforeDelete(TDataSet *dataSet);
    virtual TcdsTable *GetGoodsTable();
    virtual int CountRowDocuments(const QString &recordId);
    virtual QString GetStoredGroupText(int g32, int g32g);
    virtual bool ListStoredGroupNumbers(QList<int> &list);
    virtual int GetMaxRowNumber();
    // The phrase-list node of a field: (point code, key values, key fields, table).
    virtual QStringList MakePhraseNode(const QString &field);
    // The summary statement and its values.
    virtual QString CreateSummaryQuery(QList<QPair<QString, QVariant>> &values);
    virtual bool LocateGroupRows(int g32g);
    virtual void EditRowDocuments();
    virtual void RenumberGroup(int oldNumber, int newNumber);
    virtual std::unique_ptr<TcdsQuery> OpenExportQuery(bool currentOnly);
    void LoadGoodsItem();
    void LoadFromDeclaration(const QString &sourceNd, int sourceG32);
    virtual void OpenCharacteristics();
    virtual void LoadGroups();
    virtual void OpenSerialsPreview();
    virtual void ApplyGroupFilter(int g32g);
    virtual void CreateRowsForGroups();
    virtual void SaveGoodsItem();
    virtual void SetGoodsItem(int g32);
    virtual void WriteGroupText(const QString &text, int g32g, const QString &objectOrdinal,
                                const QString &componentNumber);
    virtual void SaveGroups();
    virtual void SwapGroupNumbersInTable(TcdsTable *table, int a, int b);
    virtual void SwapGroupNumbers(int a, int b);
    virtual int RunGroupUpdate(TcdsTable *table, const QString &sql, int oldG32G, int newValue);
    void SetRowsGroupText(const QString &text, int g32g);

    // --- the variant's stored tables ---
    virtual TcdsTable *RowsTable() const;    // TOVG
    virtual TcdsTable *SerialsTable() const; // TOVG_SN
    virtual TcdsTable *LinksTable() const;   // TOVG_G44
    virtual TcdsTable *InfoTable() const;    // DCLDINFO
    virtual TcdsTable *PermitsTable() const; // DECL_G44
    // Point codes of the supplement editor: group descriptions, rows.
    virtual int GroupsPoint() const { return 56; }
    virtual int RowsPoint() const { return 81; }

    // --- commands ---
    void AddCharacteristic();
    // Asks first unless `ask` is false.
    void DeleteCharacteristic(bool ask = true);
    void DeleteSelectedRows();
    void MoveGroup(bool down);
    // Asks first unless `ask` is false.
    void FixNumbering(bool ask = true);
    void SetGroupFilter(int value);
    void SetClassicLayout(bool on);
    void SetShowSummary(bool on);
    void SetShowPreview(bool on);
    void AddToShortGoodsCommand();
    void SelectShortGoodsCommand();
    void LoadFromOtherDeclaration();
    void CopyToAllGoods(const QString &fieldName);
    void AddToAllGoods(const QString &selected);
    void ExportToExcel(bool currentOnly);
    void ImportFromExcel();
    void EditSerials();
    void EditWood();
    void EditMedicine();
    void EditFieldProperties(const QString &fieldName, bool inRows);
    // The scripts' dictionary for a field of the rows, else the code picker of
    // box 31's point; a changed commodity code of the item is applied.
    void SelectFromScriptDictionary(const QString &fieldName);
    // The dataset the scripts' selection asks for by table name: one of this
    // window, else the declaration's table; null for none.
    TDataSet *FindDataSet(const QString &tableName) const;
    // The field name behind a control of the window: a grid's current column
    // (the calculated columns by their names), G312C / G312OUTSIDE of the name
    // memos, TEXT1 of the group description; empty for any other control.
    QString ControlFieldName(const QWidget *control) const;
    // The window's control that holds the focus (a grid for its cell editor), or null.
    QWidget *FocusedControl() const;
    // "Выбрать из справочника" (F4, a double click on either grid): the cell dispatch.
    void SelectFromDictionaryCommand(QWidget *control);
    // "Выбрать из списка фраз" (F3) and "Добавить в список фраз" with the field's phrase node.
    void SelectPhraseCommand(QWidget *control);
    void AppendToPhrasesCommand(QWidget *control);
    // The field context menu of a control (its commands enabled as the Part says).
    QMenu *FieldMenu(QWidget *control);
    // A G44 cell changed to another row's identity: that row's links copied.
    void CopyRowLinks(const QString &sourceRecordId);
    void SetCommandStates();
    void UpdateRemaining();

    // --- preview and summary ---
    void RefreshPrintPreview();
    void StartSummary();
    void ShowSummaryFooters();
    void AddSummaryFooter(const QString &code, const QString &name, double value);
    void ClearSummaryFooters();

    // The text shown by a calculated column of the rows grid for the current row.
    QString CellText(const QString &fieldName);

protected:
    bool event(QEvent *event) override;
    void FormShow() override;
    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;
    QString GetSectionName() const override { return QStringLiteral("G312EDIT"); }
    // "<declaration type>_31".
    bool GetHelpTopic(QString &topic) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    // The condition on the item's rows ("%1 = :ND AND %2 = :G32" with the
    // columns after `first`, the adjustment's NPP among them).
    virtual QString ItemWhere(int first) const;
    virtual QStringList ItemColumns() const;
    virtual QList<QPair<QString, QVariant>> ItemValues() const;
    virtual QString ItemKeyFields() const; // "ND;G32"
    virtual bool IsAdjustment() const { return false; }

    // the rules of the tables
    void RowsBeforeInsert(TDataSet *dataSet);
    void RowsBeforePost(TDataSet *dataSet);
    void RowsAfterPost(TDataSet *dataSet);
    void RowsAfterDelete(TDataSet *dataSet);
    void RowsAfterScroll(TDataSet *dataSet);
    void RowsFieldChange(TField *field);
    void GroupsBeforeInsert(TDataSet *dataSet);
    void GroupsBeforeEdit(TDataSet *dataSet);
    void GroupsNewRecord(TDataSet *dataSet);
    void GroupsBeforePost(TDataSet *dataSet);
    void GroupsAfterPost(TDataSet *dataSet);
    void GroupsBeforeDelete(TDataSet *dataSet);
    void CheckGroupNumber(int g32g);
    void RebuildRowText();
    int MaxGroupNumber() const;
    bool GroupsHold(int g32g);
    QString GroupText(int g32g);
    void AppendGroup(int g32g, const QString &text);
    void BuildWindow();
    void ApplyLayout();

    std::unique_ptr<TcdsTable> m_rows;
    std::unique_ptr<TcdsTable> m_groups;
    std::unique_ptr<TcdsQuery> m_serialsPreview;
    std::unique_ptr<TG31PrintTextWrapper> m_preview;
    TDataSource *m_dsRows = nullptr;
    TDataSource *m_dsGroups = nullptr;
    TDataSource *m_dsGoods = nullptr;
    TDBGridEh *m_rowsGrid = nullptr;
    TDBGridEh *m_groupsGrid = nullptr;
    QPlainTextEdit *m_name = nullptr;
    QPlainTextEdit *m_outside = nullptr;
    QPlainTextEdit *m_groupText = nullptr;
    QLabel *m_remaining = nullptr;
    QTextBrowser *m_previewView = nullptr;
    QWidget *m_groupsPanel = nullptr;
    QWidget *m_groupTextPanel = nullptr;
    QSpinBox *m_filter = nullptr;
    QToolBar *m_navigator = nullptr;
    QList<QAction *> m_unlockedActions;
    QAction *m_addRow = nullptr, *m_deleteRow = nullptr, *m_moveUp = nullptr, *m_moveDown = nullptr,
            *m_fixNumbering = nullptr, *m_importXls = nullptr, *m_copyAll = nullptr, *m_addAll = nullptr,
            *m_loadOther = nullptr;
    QString m_previewHtml;
    bool m_remainingNegative = false;
    bool m_previewRunning = false;
    bool m_filterGuard = false;
    bool m_rowColumns = false;
    QHash<QPair<int, int>, QString> m_firstSerials;
    bool m_destroying = false;
    int m_editOldGroup = -999;
    QList<TFooter> m_footers;
    bool m_summaryFailed = false;
    struct TSummaryJob;
    std::shared_ptr<TSummaryJob> m_summaryJob;
};

// The adjustment declaration's variant: the KDT tables keyed by NPP, the
// one-statement group exchange and the corrections registered when an item is left.
class DECLARATION_EXPORT TfmG312KDTEdit : public TfmG312DCLEdit
{
    Q_OBJECT

public:
    using TfmG312DCLEdit::TfmG312DCLEdit;

    void TOVGNewRecord(TDataSet *dataSet) override;
    TcdsTable *GetGoodsTable() override;
    QStringList MakePhraseNode(const QString &field) override;
    QString CreateSummaryQuery(QList<QPair<QString, QVariant>> &values) override;
    void OpenCharacteristics() override;
    void SaveGoodsItem() override;
    void SetGoodsItem(int g32) override;
    void SwapGroupNumbersInTable(TcdsTable *table, int a, int b) override;
    TcdsTable *RowsTable() const override;
    TcdsTable *SerialsTable() const override;
    TcdsTable *LinksTable() const override;
    TcdsTable *InfoTable() const override;
    TcdsTable *PermitsTable() const override;
    int GroupsPoint() const override { return 166; }
    int RowsPoint() const override { return 167; }

    // The digests of the item's rows taken when it was loaded (null before).
    const TGoodsDigestList *InfoSnapshot() const { return m_infoSnapshot.get(); }
    const TGoodsDigestList *RowsSnapshot() const { return m_rowsSnapshot.get(); }

protected:
    QString ItemWhere(int first) const override;
    QStringList ItemColumns() const override;
    QList<QPair<QString, QVariant>> ItemValues() const override;
    QString ItemKeyFields() const override;
    bool IsAdjustment() const override { return true; }

private:
    std::unique_ptr<TcdsTable> itemSubset(TcdsTable *table, bool infoRows);
    std::unique_ptr<TGoodsDigestList> m_infoSnapshot;
    std::unique_ptr<TGoodsDigestList> m_rowsSnapshot;
};

// The medicine identification of a characteristics row, edited on the row
// of the editor's table; the row is posted by the editor later.
class DECLARATION_EXPORT TfmG3117Edit : public TDForm
{
    Q_OBJECT

public:
    TfmG3117Edit(QWidget *owner, TcdsTable *rows);
};

// Shows the medicine dialog for the row under `cell` (global coordinates):
// centred on the cell below it, kept on the screen.
DECLARATION_EXPORT void ShowMedicineIdentification(QWidget *editor, TcdsTable *rows, const QRect &cell);
// Where the dialog of that width goes for the cell on a screen of that width.
DECLARATION_EXPORT QPoint MedicineDialogPosition(const QRect &cell, int dialogWidth, int screenWidth);

// Opens the editor for goods item g32 of the current declaration (NPP above
// 0: of that adjustment) and runs it until the user closes it: the window
// comes back after the supplement editors (results 4, 5, 8), a rebuild (9)
// and the program settings (10).
DECLARATION_EXPORT void EditGoodsDescription(int g32, int npp = 0, int startRow = -1,
                                             const QString &focusField = QString());
// The window of the running EditGoodsDescription; null when none.
DECLARATION_EXPORT TfmG312DCLEdit *CurrentGoodsDescriptionEditor();
// How the loop shows the window (tests answer for the user): the result.
using TG312ModalRunner = std::function<int(TfmG312DCLEdit *window)>;
DECLARATION_EXPORT TG312ModalRunner SetG312ModalRunner(TG312ModalRunner runner);
