// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/gtddocument.h"
#include "documents/documents_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QAction;
class QDialog;
class QMenuBar;
class QTableWidget;
class TcdsTable;

// The common base of the windows over the vehicle cards of a declaration
// (dd.CardTs): the vehicle card window and the recycling-fee document. It
// adds the dictionary choice of every card field, the fill of the fee rates
// when a category, base rate or coefficient is chosen, and offers the copy
// to goods items only when the declaration has more than one. Main thread.
class DOCUMENTS_EXPORT TfmTSDocument : public TfmGtdDocument
{
    Q_OBJECT
public:
    TfmTSDocument(QWidget *owner, IUnknown *context);

    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;

    // After FEESCATEG was chosen: the rate row of the category on the fee
    // date into the card (after a question), then the card is posted.
    static void FillRatesByCategory(const QString &category);
    // The rates window on the fee date; the chosen row into the card.
    static void PickRate();
};

// 0 no release date known, 1 older than the years, 2 younger.
DOCUMENTS_EXPORT int IsReleaseLessYears(int years);

// The classifier `number` from `start` (no caption); true with the chosen code.
DOCUMENTS_EXPORT bool PickVehicleClassifier(int number, const QString &start, QString &code,
                                            QString *name = nullptr, const QString &caption = QString());

// The menu bar of a small dialog over its layout (made when it has none).
DOCUMENTS_EXPORT QMenuBar *AddDialogMenuBar(QDialog *dialog);

// "Список кодов цветов": the colour codes of a card whose colour is "905".
class DOCUMENTS_EXPORT TfmColors : public TDForm
{
    Q_OBJECT
public:
    TfmColors(QWidget *owner, const QString &caption, const QStringList &codes);

    QTableWidget *List() const { return m_list; }
    QStringList Codes() const;
    // "Добавить", "Изменить" (the current row), "Удалить".
    void AddColor();
    void ChangeColor();
    void DeleteColor();
    QAction *Action(const QString &name) const;

private:
    int rowOf(const QString &code) const;
    void setRow(int row, const QString &code);
    void updateActions();

    QTableWidget *m_list = nullptr;
};

// Edits a separator-joined list of colour codes; true and the new text on apply.
DOCUMENTS_EXPORT bool EditColorList(QString &listText, const QString &caption, bool sorted, QChar separator);
