// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

class QPushButton;
class TDataSource;
class TDBMemo;
class TZRNGrid;

// The small dialog in which the user chooses one payment type among several.
class REFERENCE_EXPORT TfmSelTamPlat final : public TDForm
{
    Q_OBJECT

public:
    explicit TfmSelTamPlat(QWidget *owner = nullptr);

    TZRNGrid *DBGridEh1 = nullptr;
    TDBMemo *DBMemo1 = nullptr;
    TDataSource *DataSource1 = nullptr;
    QPushButton *ButtonSelect = nullptr;
    QPushButton *ButtonCancel = nullptr;
};

// The payment type of the export duty (kind 0, only for the mineral fuels of
// headings 2707 to 2715 and 2902) or of the excise (kind 3) of a goods code,
// from the nomenclature of `dm_tnved`: with one candidate (or none) it is
// answered without asking; several are offered in TfmSelTamPlat and only
// "Выбрать" answers. False for any other kind or code, and after a cancel;
// tamPlat is then left as it was.
REFERENCE_EXPORT bool SelectTamPlat(int version, int kind, const QString &code, QString &tamPlat);
