// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The goods schedule of the current declaration (window kind 45): its header,
// the dm.ODoc record of type 1, and its goods rows (dm.ODoc_d) in a grid with
// the totals under it; filled from the declaration, its invoice or Excel,
// exported to Excel, printed, and written into the declaration's goods items.
// Main thread.

#include "declaration/windows/mdichild.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>

class QLabel;
class TDataSource;
class TTBCustomItem;
class TZRNGrid;

// The field-settings type of the goods schedule.
inline constexpr int SpecificationDocumentType = 5001;

// The totals of the goods schedule's rows: the values in the header's
// currency (rows without a currency count as roubles).
struct TSpecifTotals
{
    double places = 0, gross = 0, net = 0, invoiceValue = 0, customsValue = 0;
};

class DOCUMENTS_EXPORT TfmSpecif : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmSpecif(QWidget *owner, IUnknown *context);
    ~TfmSpecif() override;

    QString DocumentName() override { return QStringLiteral("Спецификация"); }
    int GetDocumentType() override { return SpecificationDocumentType; }
    void PostDeferredUpdate() override;
    void PostChanges() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;

    // The commands, as the tool bar and the menu "Спецификация" run them.
    void DeleteClick();
    void LoadFromDeclarationClick();
    void LoadFromInvoiceClick();
    void LoadFromExcelClick();
    void UnloadToDeclarationClick();
    void UnloadToExcelClick();
    void PrintClick();

    // Reads the totals of the rows as posted and shows them.
    void ShowTotals();
    const TSpecifTotals &Totals() const { return m_totals; }
    QLabel *TotalLabel(const QString &name) const { return m_labels.value(name); }
    // The currency the next new row takes.
    const QString &RowCurrency() const { return m_rowCurrency; }

    TZRNGrid *Grid() const { return m_grid; }
    // The command by its object name (tool bar or main menu).
    TTBCustomItem *Command(const QString &name) const { return m_commands.value(name); }

private:
    TTBCustomItem *addCommand(TTBCustomItem *parent, const char *name, const QString &caption,
                              const std::function<void()> &click, int shortCut = 0);
    void guarded(const std::function<void()> &work);
    void locateHeader();
    void showCurrency();
    void freeze(bool on);

    TDataSource *m_header = nullptr;
    TDataSource *m_rows = nullptr;
    TZRNGrid *m_grid = nullptr;
    QString m_rowCurrency;
    TSpecifTotals m_totals;
    bool m_busy = false;
    QHash<QString, TTBCustomItem *> m_commands;
    QHash<QString, QLabel *> m_labels;
};

// Registers the window class TfmSpecif.
DOCUMENTS_EXPORT void InstallSpecificationWindow();
