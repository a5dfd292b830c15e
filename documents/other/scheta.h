// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "framework/forms/udform.h"
#include "framework/windows/mdiframe.h"
#include "services/python/pybridge.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>

#include <functional>

class QCheckBox;
class QTabWidget;
class QWidget;
class TcdsTable;
class TDataSet;
class TDataSource;
class TField;
class TTBCustomItem;
class TTBItem;
class TZRNGrid;

// The window message 0x468 (WM_USER + 0x68) of the invoices window, posted
// through the event loop: lParam > 0 ticks "По текущей декларации".
class DOCUMENTS_EXPORT TSchetaMessage : public QEvent
{
public:
    static constexpr QEvent::Type MessageType = QEvent::Type(QEvent::User + 0x468);
    explicit TSchetaMessage(int lParam) : QEvent(MessageType), LParam(lParam) {}
    int LParam;
};

// "Счета-фактуры" (window kind 62): the broker's invoices, of the current
// declaration or all, the lines of the current invoice beside the service
// catalogue, new invoices, services added from the catalogue with their
// formulas worked out, the four prints and the text unload through the
// script package's "gtd.docmap.txt". Main thread only.
class DOCUMENTS_EXPORT TfmScheta : public TfrMDIFrame
{
    Q_OBJECT
public:
    // The message that ticks (lParam > 0) or unticks "По текущей декларации".
    static constexpr int CurrentDeclarationMessage = 0x468;

    TfmScheta(QWidget *owner, IUnknown *context);
    ~TfmScheta() override;

    QString DocumentName() override;

    void NewInvoiceClick();
    void EditInvoiceClick();
    void DeleteInvoiceClick();
    void SetCurrentDeclarationOnly(bool on);
    // "Добавить услугу в счет": the catalogue's current service as a new line.
    void AddServiceClick();
    void EditLineClick();
    void DeleteLineClick();
    void NewServiceClick();
    void EditServiceClick();
    void DeleteServiceClick();
    void SetRenumberSwitch(bool on);
    void RenumberNowClick();
    // The invoice or the act into a text file ("invoice.xml" or "akt.xml" maps it).
    void UnloadClick(bool act);
    void Print(const GUID &reportType);
    // Re-reads the list for the box and keeps the current invoice.
    void ApplyFilter();
    // The enabled state of the commands after a move or a change.
    void UpdateCommands();

    // The lines grid takes drops of the catalogue grid only.
    bool AcceptsDropFrom(QObject *source) const;

    const QString &DeclarationND() const { return m_nd; }
    QString MappingFolder() const { return m_mappingFolder; }
    bool HasUnloadObject() const { return !m_unloader.isNull(); }
    TZRNGrid *InvoiceGrid() const { return m_invoices; }
    TZRNGrid *LinesGrid() const { return m_lines; }
    TZRNGrid *CatalogueGrid() const { return m_catalogue; }
    QCheckBox *CurrentDeclarationBox() const { return m_current; }
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TTBItem *addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                     const std::function<void()> &click);
    void guarded(const std::function<void()> &work);
    void createUnloader();
    // G07 of the invoice's declaration, read once a declaration.
    QString registrationNumber(const QString &nd);
    void removeCalculation();

    QString m_nd;
    QString m_mappingFolder;
    bool m_mappingExists = false;
    TPyObject m_unloader;
    TDataSource *m_invoiceSource = nullptr;
    TDataSource *m_lineSource = nullptr;
    TDataSource *m_catalogueSource = nullptr;
    TZRNGrid *m_invoices = nullptr;
    TZRNGrid *m_lines = nullptr;
    TZRNGrid *m_catalogue = nullptr;
    QWidget *m_rightPanel = nullptr;
    QCheckBox *m_current = nullptr;
    QPoint m_dragStart;
    bool m_dragArmed = false;
    QHash<QString, TTBCustomItem *> m_items;
    QHash<QString, QString> m_g07;
    std::function<void(TDataSet *)> m_previousCalc;
    bool m_calcInstalled = false;
};

// The invoice's line NPP + 1 of the last, the catalogue's service in it and
// KOL and CENA worked out from its formulas. A formula the parser refuses
// leaves its field empty and is named in a warning ("Ошибка в позиции %d").
// The line stays inserted for the user to complete.
DOCUMENTS_EXPORT void AddCatalogueServiceToInvoice();

// "Редактирование данных по счету-фактуре": the invoice header on four tabs.
class DOCUMENTS_EXPORT TfmFactura : public TDForm
{
    Q_OBJECT
public:
    // `newInvoice`: the invoice was made just now and takes the remembered rate.
    explicit TfmFactura(QWidget *parent = nullptr, bool newInvoice = false);
    ~TfmFactura() override;

    QWidget *Control(const QString &field) const { return m_controls.value(field.toUpper()); }
    QTabWidget *Tabs() const { return m_tabs; }
    bool NumberLocked() const { return m_locked; }
    // F4 / a double click: the field's picker.
    void SelectFieldValue(const QString &field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void pickParticipant(bool saler);
    void pickAccount(bool saler);
    TDataSource *m_source = nullptr;
    QTabWidget *m_tabs = nullptr;
    QHash<QString, QWidget *> m_controls;
    bool m_locked = false;
};

// "Редактирование позиции счета": one service line.
class DOCUMENTS_EXPORT TfmEdSchetPos : public TDForm
{
    Q_OBJECT
public:
    explicit TfmEdSchetPos(QWidget *parent = nullptr);
    ~TfmEdSchetPos() override;

protected:
    void done(int result) override;

private:
    TDataSource *m_source = nullptr;
};

// The text of a field of a register's record (empty without the field).
struct IZRNDataRecord;
DOCUMENTS_EXPORT QString RegisterRecordText(IZRNDataRecord *record, const char *name);

// Registers TfmScheta for window kind 62.
DOCUMENTS_EXPORT void InstallSchetaWindow();
