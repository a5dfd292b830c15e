// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/model/cardfill.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QLineEdit;

// "Настройки загрузки данных в ДТ": the document codes of graph 44 and the
// options of filling the declaration from the vehicle cards. It stands in
// for the dialog of the invoice import until that one is in the program.
class DECLARATION_EXPORT TfmDeclLoadSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfmDeclLoadSettings(const TDeclLoadSettings &settings, QWidget *parent = nullptr);

    // The options as the controls hold them (empty codes given their defaults).
    TDeclLoadSettings Settings() const;

    QLineEdit *edCommercial = nullptr, *edCertificate = nullptr, *edTransport = nullptr,
              *edSeparator = nullptr;
    QCheckBox *cbSkipApproval = nullptr, *cbFillCharacteristics = nullptr, *cbReleaseDateInName = nullptr,
              *cbMatchCode = nullptr, *cbClearG31 = nullptr, *cbSumPower = nullptr;
};

// Makes the filling from the vehicle cards ask its options in this dialog.
DECLARATION_EXPORT void InstallDeclLoadSettings();
