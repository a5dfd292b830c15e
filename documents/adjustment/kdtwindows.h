// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/adjustment/kdtdocument.h"

#include <QtCore/QElapsedTimer>

class QLabel;
class TZRNGrid;

// "КДТ - основной лист" (window kind 80): the header boxes with goods item 1,
// boxes 47 and B, the transfer into the declaration, the payment orders and
// the load from XML. Main thread.
class DOCUMENTS_EXPORT TfmKdt : public TfrKdt
{
    Q_OBJECT

public:
    TfmKdt(QWidget *owner, IUnknown *context);
    ~TfmKdt() override;

    QString DocumentName() override { return QStringLiteral("КДТ - основной лист"); }
    QString GetLayoutKey() override { return QStringLiteral("KDT"); }
    void DeferredUpdate() override;
    // Saves the column layouts of boxes 47 and B.
    void BeforeHide() override;
    void ShowKdt(int npp) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    // Box 54: the document kind from its list, the person from the box 54
    // directory; others as the shared frame's.
    void SelectDictValue(QWidget *control, TField *field) override;
    // The contract of box 54 from the phrases "CTG5411"; others as the sheet's.
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    // Boxes 2, 8, 9 and 14 go to the participant register, box 54 to its directory.
    void AppendToDict(QWidget *control) override;
    bool CanAppendToDict(QWidget *control) override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    // Box B's columns follow the field settings "ctGB:<field>" unless all fields are shown.
    void UpdateControlStates(bool blocked, bool allFields) override;
    void EditFieldSettings(QWidget *control, TField *field) override;

    void XmlLoadClick();
    void PaymentOrdersClick();

private:
    void updateGBColumns(bool allFields);
};

// "КДТ - добавочный лист" (window kind 81): the goods items from the second
// on, one at a time; goods item 1 is handed to the main sheet. Main thread.
class DOCUMENTS_EXPORT TfmKdt_dob : public TfrKdt
{
    Q_OBJECT

public:
    TfmKdt_dob(QWidget *owner, IUnknown *context);
    ~TfmKdt_dob() override;

    QString DocumentName() override { return QStringLiteral("КДТ - добавочный лист"); }
    QString GetLayoutKey() override { return QStringLiteral("KDT_DOB"); }
    void ShowKdt(int npp) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    // The navigator: 0 "Второй товар", 1 prior, 2 next, 3 last.
    void NavigatorClick(int button);
};

// "КДТ - список товаров" (window kind 82): every goods item of the adjustment
// with its weights and values before and after, the "Корр." membership,
// the totals of the changes and the distribution of costs and weights by the
// scripts. Main thread.
class DOCUMENTS_EXPORT TfmListKdtGoods : public TfrKdt
{
    Q_OBJECT

public:
    TfmListKdtGoods(QWidget *owner, IUnknown *context);
    ~TfmListKdtGoods() override;

    QString DocumentName() override { return QStringLiteral("КДТ - список товаров"); }
    void ShowKdt(int npp) override;
    void DeclBlockChanged(bool blocked) override;

    // Inverts isKTS of the current goods item.
    void ToggleKdtGoodsItem();
    // A click in the "Корр." cell: none within half a second of the last.
    void CorrCellClicked();
    void DoubleClickRow(const QString &field);
    void SetAllCorrected(bool compute);
    void EnableEditingClick();
    void UpdateKdtGoodsTotals();
    void SplitKdtCosts();
    void SplitKdtWeight();

    TZRNGrid *Grid() const { return m_grid; }
    QLabel *Total(const QString &name) const;
    bool EditingEnabled() const { return m_editing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TZRNGrid *m_grid = nullptr;
    QHash<QString, QLabel *> m_totals;
    QElapsedTimer m_lastToggle;
    bool m_toggling = false;
    bool m_editing = false;
};

DOCUMENTS_EXPORT ComPtr<IZRNWindow> CreateKdtWindow(int kind);
