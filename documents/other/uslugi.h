// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "framework/forms/udform.h"

#include <QtWidgets/QListWidget>

class QLabel;
class QPlainTextEdit;
class TcdsTable;
class TDataSource;
class QAction;
class QMenu;
class TZRNGrid;

// The broker's service catalogue (dd.Uslugi): its editor with the formula
// check, the read-only price list and the renumbering by internal code that
// both the invoices window and the price list offer. Main thread only.

// The renumbering state of one window (shared by all its instances): the
// user's switch, a renumbering waiting for the catalogue to browse, and the
// flag that keeps the renumbering's own posts from starting another one.
struct DOCUMENTS_EXPORT TIncodeRenumbering
{
    bool Switch = false;
    bool Pending = false;
    bool Running = false;

    // A change of INCODE seen: a renumbering waits for the next browse.
    void Touch();
    // Runs the waiting renumbering when the table browses and the switch is on.
    void RunIfDue(TcdsTable *catalogue);
    // "Перенумеровать сейчас".
    void RequestNow(TcdsTable *catalogue);
    // Makes the catalogue source tell this state of INCODE changes and browses.
    void Watch(TDataSource *source);
};

// Orders the catalogue by INCODE and numbers it 10, 20, 30 ...: first every
// NPP turns negative (so no new number clashes with an old one in the key
// NPP;USLUGA), then the numbers are given in INCODE order. The table's
// order and controls come back also after an error.
DOCUMENTS_EXPORT void RenumberCatalogueByIncode(TcdsTable *catalogue);

// The state of the invoices window and of the price list.
DOCUMENTS_EXPORT TIncodeRenumbering &SchetaRenumbering();
DOCUMENTS_EXPORT TIncodeRenumbering &PriceListRenumbering();

// The variables the catalogue's formulas may use, with the help texts the editor shows.
struct TUslugaVariable
{
    const char *Name;
    const char *Help;
};
DOCUMENTS_EXPORT const QList<TUslugaVariable> &UslugaVariables();

// The list a formula takes its variables and operators from by dragging: its
// items travel as their text.
class DOCUMENTS_EXPORT TFormulaPartsList : public QListWidget
{
    Q_OBJECT
public:
    explicit TFormulaPartsList(QWidget *parent = nullptr);

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
};

// "Описание расчета стоимости услуги": the editor of the current catalogue
// row; closing it posts the row.
class DOCUMENTS_EXPORT TfmUsluga : public TDForm
{
    Q_OBJECT
public:
    explicit TfmUsluga(QWidget *parent = nullptr);
    ~TfmUsluga() override;

    // The formula check of "Проверить": the quantity formula or the price formula.
    void CheckFormula(bool quantity);
    QPlainTextEdit *QuantityFormula() const { return m_kol; }
    QPlainTextEdit *PriceFormula() const { return m_price; }
    TFormulaPartsList *Variables() const { return m_variables; }
    TFormulaPartsList *Operators() const { return m_operators; }

protected:
    void done(int result) override;

private:
    TDataSource *m_source = nullptr;
    QPlainTextEdit *m_kol = nullptr;
    QPlainTextEdit *m_price = nullptr;
    TFormulaPartsList *m_variables = nullptr;
    TFormulaPartsList *m_operators = nullptr;
};

// Runs the service editor on the catalogue's current row.
DOCUMENTS_EXPORT void EditUsluga(QWidget *parent);
// Appends a catalogue row (NPP the last + 10; NDS from the field settings, 18 without one).
DOCUMENTS_EXPORT void AppendUsluga();

// "Список услуг": the catalogue to look at, with the renumbering commands.
class DOCUMENTS_EXPORT TfmPriceList : public TDForm
{
    Q_OBJECT
public:
    explicit TfmPriceList(QWidget *parent = nullptr);
    ~TfmPriceList() override;

    TZRNGrid *Grid() const { return m_grid; }
    // The popup menu's commands by name: "miAdd", "miEdit", "miDelete",
    // "miAutoRenumber", "miRenumberNow", "miExit".
    QAction *Action(const QString &name) const;
    QMenu *PopupMenu() const { return m_popup; }
    // The editing permission of the dialog: the catalogue is edited in the invoices window.
    bool CanEdit() const { return false; }

    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;

private:
    void setSwitch(bool on);
    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QMenu *m_popup = nullptr;
    QAction *m_switchAction = nullptr;
};

// Opens the catalogue, shows the price list and answers whether it closed with OK.
DOCUMENTS_EXPORT bool ShowPriceList();
