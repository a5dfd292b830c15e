// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/dcldocument.h"

#include <QtCore/QHash>

#include <functional>

class TTBCustomItem;
class TTBItem;
class TDataSource;
class TField;

// The main sheet of the current declaration: the declaration header and the
// current goods item laid out box by box as on the paper form. Opened for
// window kind 1. Main thread.
class DECLARATION_EXPORT TfmGTD : public TfmDCLDocument
{
    Q_OBJECT

public:
    TfmGTD(QWidget *owner, IUnknown *context);
    ~TfmGTD() override;

    QString DocumentName() override;
    int HandleShortCut(QKeyEvent *event) override;
    void UpdateControlStates(bool blocked, bool allFields) override;
    void DeclBlockChanged(bool blocked) override;

    // "Декларация на товары" or "Транзитная декларация" over the sheet, and what follows the type.
    void RefreshView();
    // Moves to the next (forward) or previous declaration of the list after asking.
    bool MoveToDeclaration(bool forward);
    // The next goods item; at item 2 the additional sheets open.
    void NextGoodsItem();

    // The transit declaration's boxes 20, 27, 50, 52, 53 and 55 (on) or the ordinary ones.
    void ApplyTransitLayout(bool on);

    // Posted by RefreshView: the warehouse date is asked for when it may be needed.
    static constexpr QEvent::Type AskWarehouseDateEvent = static_cast<QEvent::Type>(QEvent::User + 100);
    // "Дата помещения на склад"; without sender nothing when the date is set.
    void N7Click(bool fromMenu);
    void btnCalcClick(bool fromMenu);
    // "Выгрузка ТД в ПИ": the goods and the declaration posted, then the XML
    // documents module's get_vtt_map, when that module is there.
    void mVttToPiClick();
    // Decl.G542 := the date of the registration number G07 ("Изменить дату в 54 графе").
    void miFillG54Click();
    void CopyCurrentGoods() override;
    // The main sheet's own classifiers (boxes 1, 52, 54 and the warehouse licence of box 49), else the
    // sheets'.
    void SelectDictValue(QWidget *control, TField *field) override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    // The three fields of box 54's contract of the customs representative
    // share the phrase list "CTG5411" (name, number, date); others the sheets'.
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    // Box-54 fields go to the declarant directory, box-30 ones to the goods location directory.
    void AppendToDict(QWidget *control) override;
    bool CanAppendToDict(QWidget *control) override;
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCommands();
    // The commodity code's edits, the rates button and the re-marking of the goods boxes.
    void connectGoodsCode();
    void highlightAfterChange(TField *field, bool goods);
    TTBItem *addItem(TTBCustomItem *parent, const char *name, const QString &caption,
                     const std::function<void()> &click, const QKeySequence &shortcut = {});
    void print(const char *reportType, bool post);

    QHash<QString, TTBCustomItem *> m_items;
    TDataSource *m_goodsSource = nullptr; // follows the goods table for the re-marking
};

// A main sheet window without owner, for the window dispatcher.
DECLARATION_EXPORT ComPtr<IZRNWindow> CreateGtdWindow();

// Box 54's contract (G5411DOCNAME, G5411, G5411D, found in the first of the
// tables that has each) from the phrase list "CTG5411", and stored into it:
// false when the tables lack the fields (nothing asked or stored).
DECLARATION_EXPORT bool SelectG5411Phrase(const QList<TDataSet *> &tables);
DECLARATION_EXPORT bool AppendG5411Phrase(const QList<TDataSet *> &tables);
