// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;

// The choice of goods items of one declaration that the commands acting on
// other goods items (copying rates, intellectual property rows, customs
// value details) make through the scripts' gtd.dialogs.g32_select. Main thread.

// One goods item as the choice lists it: box 32, box 33 and the description.
struct DECLARATION_EXPORT TG32SelectRow
{
    int G32 = 0;
    QString G33;
    QString G312C;
};

// The goods items of declaration `nd` in box 32 order, read from the
// declaration's goods table with the number bound. Raises EZRNError when the
// declaration data are not open.
DECLARATION_EXPORT QList<TG32SelectRow> ReadG32SelectRows(const QString &nd);

// "Выбор товаров": the goods items with a check box each; the item numbered
// `current` is shown greyed, without a check box, and is never among the
// checked ones. "Отметить все" and "Снять отметки" act on the others.
class DECLARATION_EXPORT TfmG32Select : public TDForm
{
    Q_OBJECT
public:
    TfmG32Select(const QString &nd, const QList<TG32SelectRow> &rows, int current, QWidget *parent = nullptr);

    QTreeWidget *Items() const { return m_items; }
    QPushButton *CheckAllButton() const { return m_checkAll; }
    QPushButton *CheckNoneButton() const { return m_checkNone; }
    // Checks (or unchecks) every item but the current one.
    void SetAllChecked(bool on);
    // The numbers of the checked items, in list order.
    QList<int> Checked() const;

private:
    QTreeWidget *m_items = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_checkAll = nullptr;
    QPushButton *m_checkNone = nullptr;
};

// Shows the choice over the goods items of `nd` (RunReferenceDialog, so a
// test answers it): the checked numbers on "Выбрать" (empty when none is
// checked), nothing on "Отмена".
DECLARATION_EXPORT std::optional<QList<int>> ChooseGoodsItems(const QString &nd, int current);

// Adds decldesk.choose_goods_items(nd, current) for the scripts: the list of
// the checked numbers, or None when cancelled. Once per run; the host keeps
// it for every later start of the interpreter.
DECLARATION_EXPORT void RegisterGoodsItemChoiceFunctions();
