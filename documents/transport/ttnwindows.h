// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/transport/transportdoc.h"

// The goods-transport waybill of the declaration (dd.TTN, TfmTTN, window
// kind 61, type 2100). Main thread.
class DOCUMENTS_EXPORT TfmTTN : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmTTN(QWidget *owner, IUnknown *context);
    // "Удалить": the waybill deleted and the window closed.
    void DeleteWaybill();
};

// The transport waybill of the 2011 form with its work order (dd.TTN_272,
// TfmTTN2, window kind 73, type 2101); it can take weights, places and
// documents from other declarations. Main thread.
class DOCUMENTS_EXPORT TfmTTN2 : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmTTN2(QWidget *owner, IUnknown *context);
    ~TfmTTN2() override;

    void DeleteWaybill();
    // "Загрузить из других ДТ".
    void LoadFromOtherDecls();
    // "Накладная" (also the window's print): "ND" and "NPP" = 1.
    void PrintWaybill();
    // "Заказ-наряд".
    void PrintWorkOrder();
};
