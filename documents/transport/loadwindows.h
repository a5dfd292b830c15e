// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/transport/transportdoc.h"

class TZRNGrid;
class QLabel;

// The load act of the declaration (the dm.ODoc record of Type 3, TfmAktZagr,
// window kind 55, type 5003) with a read-only list of the declaration's goods
// and their total quantity. Main thread.
class DOCUMENTS_EXPORT TfmAktZagr : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmAktZagr(QWidget *owner, IUnknown *context);
    ~TfmAktZagr() override;

    void PostDeferredUpdate() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;

    // "Удалить акт загрузки".
    void DeleteAct();
    // The total quantity of the declaration's goods items, as shown after "ИТОГО:".
    double TotalQuantity() const { return m_total; }
    QLabel *TotalLabel() const { return m_totalLabel; }
    TZRNGrid *Grid() const { return m_grid; }
    // The unit and quantity a goods row shows: G315/G315A when G315A > 0,
    // else G315CN/G315C when G315C > 0, else "КГ"/G38.
    static QString RowUnit(TDataSet *goods);
    static double RowQuantity(TDataSet *goods);

private:
    void locateAct();
    void computeTotal();

    TZRNGrid *m_grid = nullptr;
    QLabel *m_totalLabel = nullptr;
    double m_total = 0;
};

// The goods-accompanying consignment note (dd.TOVSOPR, TfmTovSopr, window
// kind 56, type 2077). Main thread.
class DOCUMENTS_EXPORT TfmTovSopr : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmTovSopr(QWidget *owner, IUnknown *context);

    void SelectDictValue(QWidget *control, TField *field) override;
    // "Удалить документ": every record of the declaration, then the window closes.
    void DeleteDocument();
    // The published Insert does nothing.
    void Insert() {}

protected:
    bool CanClose() override;
};
