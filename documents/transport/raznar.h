// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/transport/transportdoc.h"
#include "framework/windows/mdiframe.h"

class QCheckBox;
class TZRNGrid;

// The list of release orders (dd.Raznar, TfmRaznarList, window kind 69):
// every order in number order, or with "По текущей декларации" the current
// declaration's; makes, edits and deletes them. Main thread.
class DOCUMENTS_EXPORT TfmRaznarList : public TfrMDIFrame
{
    Q_OBJECT
public:
    TfmRaznarList(QWidget *owner, IUnknown *context);
    ~TfmRaznarList() override;

    QString DocumentName() override { return QStringLiteral("Список разнарядок на выдачу груза"); }

    void NewOrder();
    void EditOrder();
    void DeleteOrder();
    void SetByDeclaration(bool on);

    TZRNGrid *Grid() const { return m_grid; }
    QCheckBox *ByDeclaration() const { return m_byDecl; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }

private:
    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QCheckBox *m_byDecl = nullptr;
    QHash<QString, TTBItem *> m_items;
};

// The release order on which the list stands (TfmRaznar, window kind 54,
// type 4001): it saves only with a number; closing without a change drops
// the pending record. Main thread.
class DOCUMENTS_EXPORT TfmRaznar : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmRaznar(QWidget *owner, IUnknown *context);

    // The base title: the window caption names the document.
    QString DocumentName() override { return TfrToolFrame::DocumentName(); }
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;

    bool UserChanged() const { return m_changed; }

protected:
    bool CanClose() override;

private:
    bool m_changed = false;
};

// A new order's fields from the current declaration (`byDeclaration`) or
// cleared of their placeholders, in the current record of the table.
DOCUMENTS_EXPORT void FillReleaseOrder(TDataSet *order, bool byDeclaration);
