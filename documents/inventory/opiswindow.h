// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "framework/forms/udform.h"
#include "framework/windows/mdiframe.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class QComboBox;
class QLabel;
class QSpinBox;
class TDataSource;
class TField;
class TLinkObj;
class TTBCustomItem;
class TTBItem;
class TZRNGrid;

// "Опись документов по ГТД" (window kind 40): the inventories of documents
// of the current declaration, the header of the current one and its rows in
// three sections, kept numbered 1, 2, ... in each section while rows are
// inserted, moved, deleted and sorted; made again from a template, copied
// from another declaration, exchanged with XML, DBF and Excel. Main thread.
class DOCUMENTS_EXPORT TfmOpis : public TfrMDIFrame
{
    Q_OBJECT
public:
    TfmOpis(QWidget *owner, IUnknown *context);
    ~TfmOpis() override;

    QString DocumentName() override { return QStringLiteral("Опись документов"); }

    // --- the commands ---
    void AddInventory();
    void DeleteInventory();
    void InsertRow();
    void DeleteRows();
    void RenumberInventories();
    // The inventory at position `number` of the declaration's inventories (1 ..).
    void MoveInventoryTo(int number);
    void CopyFromOtherDeclaration();
    void LinkAll();
    void Regenerate(int mode);
    void ShowTemplates();
    void InsertEmptyRows();
    void AddEmptyRows(int section, int count);
    void SetCopyMode(bool on);
    bool CopyMode() const { return m_copyMode; }
    // "Вставить в выделенные" and "Очистить выделенные": enabled with rows
    // selected and a current field, the first also with text to paste.
    void UpdateSelectionCommands();
    void PasteIntoSelected(const QString &text);
    void ClearSelected();
    void Print();
    void SortByKind();

    // --- the choices (F3, F4, a double click) and the phrase lists ---
    // The field's choice: a kind code, a phrase, an archive document, a
    // declarant or an organisation; `inGrid` for a column of the rows.
    void SelectForField(const QString &field, bool inGrid);
    // "Добавить в список фраз" for the field.
    void AppendToPhrases(const QString &field, bool inGrid);
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    // --- the rows' numbering ---
    void RenumberAll();
    void MoveRow(int number);
    void UpdateSummary();

    QString Summary() const;
    TZRNGrid *Grid() const { return m_grid; }
    TLinkObj *Link() const { return m_link; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }
    QWidget *Control(const QString &name) const { return m_controls.value(name); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTBItem *addCommand(const char *name, const QString &caption, const std::function<void()> &click,
                        const QKeySequence &shortcut = {});
    void rowDataChange(TField *field);
    void rowStateChange();
    void headerChange();
    void rowsBeforeInsert(TDataSet *dataSet);
    void applyHeaderState();
    void setCommand(const char *name, bool enabled, bool visible);
    void writeSelected(const QString *text);
    // The field of the focused control or grid column; `inGrid` tells which.
    QString focusedField(bool &inGrid) const;

    TDataSource *m_headerSource = nullptr;
    TDataSource *m_rowSource = nullptr;
    TZRNGrid *m_grid = nullptr;
    TLinkObj *m_link = nullptr; // the rows' links to archive documents
    QLabel *m_summary = nullptr;
    QHash<QString, TTBItem *> m_items;
    TTBCustomItem *m_menu = nullptr;
    QHash<QString, QWidget *> m_controls;
    std::function<void(TDataSet *)> m_savedBeforeInsert;
    bool m_inserting = false;
    bool m_copyingOther = false;
    bool m_copyMode = false;
    bool m_inChange = false;
    QString m_editG442;
    QVariant m_editG443;
    QStringList m_snapshot;
};

// "Добавление пустых строк в опись": the section and the number of rows.
class DOCUMENTS_EXPORT TfmOpisLines : public TDForm
{
    Q_OBJECT
public:
    explicit TfmOpisLines(QWidget *parent = nullptr);
    int Section() const;
    int Count() const;
    QComboBox *SectionBox() const { return m_section; }
    QSpinBox *CountBox() const { return m_count; }

private:
    QComboBox *m_section = nullptr;
    QSpinBox *m_count = nullptr;
};

// Registers TfmOpis and the inventory's routines (the window's creation,
// the unload of the declaration export, the menu's mark).
DOCUMENTS_EXPORT void InstallInventoryDocuments();
