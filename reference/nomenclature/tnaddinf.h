// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/classifiers/formklass.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

#include <memory>

class QListWidget;
class QTextEdit;
class TcdsQuery;
class TNodeAI;

// The classifier of additional customs information (TNADDINF of the
// nomenclature database) for one version: as a table, or as a tree in which
// a code opens into the sign sequences of its four-sign additional codes.
// It picks one entry for a code (SelectTnAddInf) or browses the version.
// Main thread only.

// What the last choice left (read after a positive answer); the code and
// signs also say which entry the window finds when it opens.
REFERENCE_EXPORT extern QString AddInfSelCode;
REFERENCE_EXPORT extern QString AddInfSelSigns;
REFERENCE_EXPORT extern int AddInfSelReason;
REFERENCE_EXPORT extern QString AddInfSelFullName;

// The modal answers of the window: a choice, a choice with the name, no choice.
inline constexpr int TnAddInfChosen = 1;
inline constexpr int TnAddInfChosenWithName = 8;
inline constexpr int TnAddInfCancelled = 2;

class REFERENCE_EXPORT TfmTNAddInf : public TFormKlass
{
    Q_OBJECT

public:
    // The whole version; the query is prepared, not opened.
    static TfmTNAddInf *CreateBrowse(QWidget *owner, int version);
    // One code's entries; the query is opened.
    static TfmTNAddInf *CreateForCode(QWidget *owner, const QString &code, int version);
    ~TfmTNAddInf() override;

    // Opens the query when closed; true when it has rows.
    bool OpenData();

    QAction *tbGrid = nullptr; // "Таблица"
    QAction *tbTree = nullptr; // "Дерево"
    QAction *ButtonAll = nullptr;
    QWidget *pnTree = nullptr;
    QListWidget *KlassTree = nullptr;
    QTextEdit *FullName = nullptr;
    TcdsQuery *Query() const { return m_query.get(); }
    int Version() const { return m_version; }
    bool TreeView() const;

    // --- actions ---
    void SetControlsVisible();
    void SetCodesForFind();
    void InitTree();
    void FindByCodes();
    void EnBtn();
    void SaveFullName();
    void SetCodesFromTree();
    void ExpandNode();
    void SetFullName();
    void LevelUp();
    void tbGridClick();
    void tbTreeClick();
    void KlassTreeClick();
    // Enter or a double click in the list: choose when possible, else open or close.
    void KlassTreeEnter();
    void ButtonAllClick();

    // --- the tree ---
    TNodeAI *SelectedNode() const;
    int SelectedIndex() const;
    void SelectIndex(int index);
    bool RowContinues(const TNodeAI *node) const;
    int ExpandChildren(int index);
    void CollapseNode(int index);
    bool FindCodeNode(const QString &text, const QString &signs);
    bool WalkToSigns(const QString &signs);
    // True when the node's full name may be changed (tree view, editing allowed, TNADDINF writable).
    bool FullNameEditable() const;

    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    bool ChildKey(QKeyEvent *event, QWidget *control) override;
    void SetEditMode(bool on) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TfmTNAddInf(QWidget *owner, int version, const QString &condition, const QString &code);
    bool locateNodeRow(const TNodeAI *node);
    void addChildFromRow(int index, int level);
    void insertItem(int index, const TNodeAI *node);
    void searchInTree();
    int m_version = 0;
    std::unique_ptr<TcdsQuery> m_query;
    bool m_skipFind = false;
};

// Whether the version has additional information for the code (false for an empty code).
REFERENCE_EXPORT bool TnAddInfExists(int version, const QString &code);
// The picker for one code: 0 when the code has no entries (nothing shown),
// else the window's answer (1, 8 or 2). Raises for an empty code.
REFERENCE_EXPORT int SelectTnAddInf(int version, const QString &code, const QString &signs);
// SelectTnAddInf without signs; raises when the code has no entries.
REFERENCE_EXPORT int ShowTnAddInfForCode(int version, const QString &code);
// The browse window of the whole version, made once and kept.
REFERENCE_EXPORT void ShowTnAddInfClassifier(int version);
// Whether the database of TNADDINF may be written (not configured read-only).
REFERENCE_EXPORT bool TnAddInfWritable();
