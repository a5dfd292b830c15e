// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings of a transfer into the declaration: the invoice's rows
// ("Настройки выгрузки данных в ДТ") or the vehicle cards ("Настройки
// загрузки данных в ДТ"). The options are the user's, in section "Invoice"
// of the per-user settings: read when the dialog is made, written whenever
// it is closed (also by "Отмена") and when it goes. Main thread only.

#include "declaration/model/cardfill.h"
#include "documents/documents_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QWidget;

class DOCUMENTS_EXPORT TfmInvoiceProps : public TDForm
{
    Q_OBJECT

public:
    // `invoiceMode` true: the invoice's transfer (tabs "Общие", "Группировка",
    // "Графа 44"); false: the vehicle cards' ("Графа 44", "Дополнительно").
    TfmInvoiceProps(QWidget *owner, bool invoiceMode);
    ~TfmInvoiceProps() override;

    // The dialog of the transfer now running (one at a time), or null.
    static TfmInvoiceProps *Current();

    bool InvoiceMode() const { return m_invoiceMode; }

    // The field names of the ticked grouping lines, in line order (cleared first).
    void GetTickedGroupingFields(QStringList &list) const;
    // The grouping field names in line order.
    const QStringList &GroupingFields() const { return m_groupingNames; }
    // Every line ticked, cleared, or as its default ("По умолчанию").
    void TickAllGroupingLines(bool on);
    void ResetGroupingLines();

    bool IsCopyTraditionalName() const;
    bool IsJoinTraditionalNames() const;
    bool IsLoggingOn() const;

    // "Выбрать..." of the code line with that tag: 1 commercial, 2 certificate, 3 transport.
    void ChooseCode(int tag);

    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

    QTabWidget *PageControl = nullptr;
    QWidget *tabCommon = nullptr, *tabFields = nullptr, *tabG44 = nullptr, *tabCardTS = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
    // "Общие"
    QCheckBox *cbDelete = nullptr, *cbDoNotDeleteFromG44 = nullptr, *cbValuta = nullptr, *cbG41A = nullptr,
              *cbG312Copy = nullptr, *cbG312Join = nullptr, *cbDescription = nullptr, *cbG311 = nullptr,
              *cbG42 = nullptr, *cbLogging = nullptr;
    QLineEdit *DelimEdit = nullptr;
    // "Группировка"
    QListWidget *clbFields = nullptr;
    QMenu *pmFields = nullptr;
    // "Графа 44"
    QLineEdit *kod41 = nullptr, *kod60 = nullptr, *kod20 = nullptr;
    QPushButton *btnKod41 = nullptr, *btnKod60 = nullptr, *btnKod20 = nullptr;
    QLabel *lbKod20 = nullptr;
    QCheckBox *cbLoadDocToG40 = nullptr;
    // "Дополнительно"
    QLineEdit *crdtsDelim = nullptr;
    QCheckBox *cbCardTSG31 = nullptr, *cbClearG31 = nullptr, *cbSummPower = nullptr,
              *cbCardTSReleaseDate = nullptr, *cbFillG33 = nullptr, *cbSkipG44_60 = nullptr;

private:
    void deleteClick();
    void cardTsG31Click();
    void fillGroupingLines();

    bool m_invoiceMode;
    QStringList m_groupingNames;
    QList<bool> m_groupingDefaults;
};

// The vehicle cards' road: the dialog in that mode, titled "Настройки
// загрузки данных в ДТ"; true with the options when it closes with OK
// (empty commercial and certificate codes given as "04021" and "01191").
DOCUMENTS_EXPORT bool AskVehicleCardTransferSettings(TDeclLoadSettings &settings);
