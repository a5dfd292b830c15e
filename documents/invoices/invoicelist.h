// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "framework/windows/toolframe.h"

#include <QtCore/QHash>

#include <memory>

class TcdsTable;
class TDataSource;
class TTBItem;
class TZRNGrid;

// "Список инвойсов" (window kinds 64 and 68): the export invoices (dm.ODoc
// of type 5) of the current declaration in a list of their own; opens one in
// the invoice window (kind 44), adds, deletes and copies them. The list's
// current row is the declaration model's remembered document, which the
// invoice window shows. Main thread.
class DOCUMENTS_EXPORT TfmInvoiceList : public TfrToolFrame
{
    Q_OBJECT
public:
    TfmInvoiceList(QWidget *owner, IUnknown *context);
    ~TfmInvoiceList() override;

    QString DocumentName() override { return QStringLiteral("Список инвойсов"); }

    void AddClick();    // "Добавить "
    void DeleteClick(); // "Удалить"
    void EditClick();   // "Редактировать", Enter and a double-click
    void CopyClick();   // "Копировать"

    TcdsTable *List() const { return m_list.get(); }
    TZRNGrid *Grid() const { return m_grid; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addAction(const QString &name, const QString &caption, void (TfmInvoiceList::*click)());
    void guarded(void (TfmInvoiceList::*work)());
    // The list read again, on the invoice of `id` when it is there.
    void reread(int id);
    int currentId() const;

    std::unique_ptr<TcdsTable> m_list;
    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBItem *> m_items;
};

// Registers the window class TfmInvoiceList.
DOCUMENTS_EXPORT void InstallInvoiceListWindow();
