// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/forms/udform.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// "Настройки расчетов": what the calculation of the current declaration (of
// `dm`) should do with the fees, the deposit and the temporary import, and
// three program-wide switches. The controls show the declaration's values
// when the dialog is made; the declaration is written only when the user
// continues (Cancel leaves it as it was), while the fee-rule mark and the
// two switches are stored either way. Main thread only.
class CALC_EXPORT TfmCalcConfig : public TDForm
{
    Q_OBJECT
public:
    explicit TfmCalcConfig(QWidget *parent = nullptr);

    QWidget *G47Panel = nullptr;
    QToolButton *G44Docs = nullptr;
    QGroupBox *rgSbori = nullptr;
    QButtonGroup *rgSboriItems = nullptr; // ids 0..3: "0", "1", "2", "4"
    QRadioButton *rgSboriShips = nullptr; // the fourth item
    QCheckBox *cbCallcAddFields = nullptr;
    QCheckBox *cbCheckC = nullptr;
    QGroupBox *OptionsPanel = nullptr; // "Прочие"
    QWidget *DepozitPanel = nullptr;
    QCheckBox *DBBitCheckBox1 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *DBEdit1 = nullptr;
    QLabel *Label3 = nullptr;
    QCheckBox *DBBitCheckBox2 = nullptr;
    QWidget *Panel8 = nullptr;
    QCheckBox *DBBitCheckBox3 = nullptr;
    QWidget *G42Panel = nullptr;
    QCheckBox *cbG42 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

    // The field DBBitCheckBox1 edits: "Deposit", or "_EkuInB" for a simple re-import.
    QString DepositField() const { return m_depositField; }

    // Shows the current declaration's values and the type's layout.
    void Prepare();
    // The answer stored: the declaration's values only when `accepted`.
    void Store(bool accepted);
    // The rail-transport rule: the temporary-import group follows DBBitCheckBox3.
    void ApplyRailRule();

    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

private:
    QString m_depositField = QStringLiteral("Deposit");
    bool m_railRule = false;
    bool m_g42Applies = false;
};

// Shows the settings for the current declaration: true when closed with "Продолжить".
CALC_EXPORT bool ShowCalcSettings();

// How the dialog is run (tests set the controls instead of waiting on a
// user); answers the dialog's result. Returns the previous one.
using TCalcConfigRunner = std::function<int(TfmCalcConfig &window)>;
CALC_EXPORT TCalcConfigRunner SetCalcConfigRunner(TCalcConfigRunner runner);
