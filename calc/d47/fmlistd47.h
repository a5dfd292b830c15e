// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/windows/mdiframe.h"

#include <QtCore/QHash>

#include <functional>

class QLabel;
class TDataSource;
class TField;
class TTBCustomItem;
class TTBItem;
class TZRNGrid;

// "Дополнение гр. 47": the additions to box 47 (D47) of the current goods
// item with their payments below; F5 calculates them. Window kind 11. Main thread.
class CALC_EXPORT TfmListD47 : public TfrMDIFrame
{
    Q_OBJECT
public:
    TfmListD47(QWidget *owner, IUnknown *context);
    ~TfmListD47() override;

    QString DocumentName() override;
    void PostDeferredUpdate() override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    // The picker of the focused column (F4, the ellipsis, a double click).
    virtual void SelectFieldValue(QWidget *control, TField *field);

    void CalcClick();  // "Расчет гр. 47": the calculation runs on the main sheet
    void RatesClick(); // "Ставки"
    void AddClick();
    void DeleteClick();
    void LoadPreviousClick();
    void LoadFromG40Click();
    void CopyToAllClick(); // only on G362, G363, G364
    bool ShowPayments() const { return m_showPayments; }
    void SetShowPayments(bool on);
    void UpdateItemLabel();

    TZRNGrid *Grid() const { return m_grid; }
    TZRNGrid *PaymentsGrid() const { return m_payments; }
    QLabel *ItemLabel() const { return m_label; }
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }

private:
    TTBItem *addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                     const std::function<void()> &click, const QString &hint = QString());
    void guarded(const std::function<void()> &work);

    TDataSource *m_source = nullptr;
    TDataSource *m_goodsSource = nullptr;
    TZRNGrid *m_grid = nullptr;
    TZRNGrid *m_payments = nullptr;
    QWidget *m_paymentsPane = nullptr;
    QLabel *m_label = nullptr;
    QHash<QString, TTBCustomItem *> m_items;
    bool m_showPayments = false;
};

// Registers the window for window kind 11.
CALC_EXPORT void InstallD47Window();
