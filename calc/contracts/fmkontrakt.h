// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "calc/contracts/units.h"
#include "framework/forms/udform.h"
#include "platform/db/dataset.h"

#include <QtCore/QStringList>

#include <functional>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolBar;
class QWidget;
class TDBCheckBox;
class TDBEdit;
class TDBGridEh;
class TDBText;
class TDataSource;
class Tdm_con;

// "Расчет контракта (номер %s)": one contract of `dm_con` with its goods,
// their rates and the payments the scripts compute. Modal; the contracts
// module's tables are opened by its caller (ShowContractWindow).
class CALC_EXPORT TfmKontrakt : public TDForm
{
    Q_OBJECT
public:
    explicit TfmKontrakt(QWidget *parent = nullptr);
    ~TfmKontrakt() override;

    Tdm_con &Con;
    TDataSource *dsKont47 = nullptr;
    TUnitList Units;
    QStringList Countries;

    QToolBar *ToolBar = nullptr;
    QAction *actCalc = nullptr;
    QAction *actPrint = nullptr;
    QAction *actConvert = nullptr;
    QAction *actSpread = nullptr;
    QAction *actClear = nullptr;
    QAction *actExport = nullptr;
    QAction *actImport = nullptr;
    QButtonGroup *TypeGroup = nullptr;
    TDBEdit *edG33 = nullptr;
    QLabel *lbCount = nullptr;
    QLabel *lbCountry = nullptr;
    TDBCheckBox *cbSert = nullptr;
    QWidget *CountryPanel = nullptr;
    QComboBox *cbCountry = nullptr;
    TDBCheckBox *cbMaxPlat = nullptr;
    QTabWidget *Pages = nullptr;
    QWidget *MaxPage = nullptr;
    TDBGridEh *gr47 = nullptr;
    QLabel *lbG121 = nullptr;
    QLabel *lbUnit[3] = {};
    TDBEdit *edUnit[3] = {};
    QLabel *txUnit[3] = {};
    QList<TDBText *> SumEdits;

    // The steps the commands and the events run (tests call them directly).
    void Calculate(bool showProtocol);
    void Spread();
    void Clear();
    void Print();
    void ExportToExcel();
    void ImportFromExcel();
    // The contract was filled from a declaration: replace its rates with the base ones?
    void CheckImported();
    void UpdateCountryPanel();
    void FilterPayments();
    void GoodsDataChange();
    void UpdateSumHints();
    void UpdateTotalCurrency();
    // Leaving the code edit after a change.
    void CodeEntered();
    void PickValue(QWidget *control);

    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    // The payments grid's columns go with the form's placement.
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void typeChanged(int type);
    bool m_inGoods = false;
    bool m_inCountry = false;
    bool m_destroying = false;
    bool m_checkedImport = false;
    TDataSet::TNotifyEvent m_savedBeforeDelete;
    TDataSet::TNotifyEvent m_savedNewRecord;
};

// The rates of the goods row's code from the nomenclature manager's rate
// window (mode 1: a new code, 0: a look at the chosen ones), the preferences
// they imply and the marking flags. Raises "Код ТН ВЭД %s не найден!",
// "Ошибка при обращении к таблице TNVEDCC" or "Ошибка при обращении  к таблице TNVED".
CALC_EXPORT void SelectGoodsRates(int version, QLineEdit *codeEdit, int mode, const QString &country);

// Opens the contract tables, prepares the contract and shows its window
// modally; the tables are closed again however it ends.
CALC_EXPORT void ShowContractWindow(int num);
// How the window is run (tests look at it); answers the dialog's result.
using TContractWindowRunner = std::function<int(TfmKontrakt &window)>;
CALC_EXPORT TContractWindowRunner SetContractWindowRunner(TContractWindowRunner runner);

// The payment's name in the window and the report by its letter.
CALC_EXPORT QString ContractPaymentName(const QString &letter, int contractType);
