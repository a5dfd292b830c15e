// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/vehicles/tsdocument.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

class QButtonGroup;
class QLabel;
class QScrollArea;
class TDataSource;
class TTBCustomItem;
class TTBItem;
class TZRNGrid;

// The cards bound to the whole declaration (master dm.dsDecl, "ND") or back
// to the goods list (dm.dsDoblist, "ND;G32"), the current card kept.
DOCUMENTS_EXPORT void ShowAllDeclCards();
DOCUMENTS_EXPORT void ShowGoodsCards();
// Whether the cards follow the whole declaration now.
DOCUMENTS_EXPORT bool CardsShowAllDecl();

// Every card of the declaration while the object lives, then the cards as
// they were bound before. Cards open under the goods list hold every card of
// the declaration already (their rows are asked for by the declaration's
// number alone): their link is widened to the declaration and narrowed back,
// and nothing is read again. Closed or otherwise bound cards are bound as
// ShowAllDeclCards and ShowGoodsCards bind them. Main thread.
class DOCUMENTS_EXPORT TDeclCardsScope
{
public:
    TDeclCardsScope();
    ~TDeclCardsScope();
    TDeclCardsScope(const TDeclCardsScope &) = delete;
    TDeclCardsScope &operator=(const TDeclCardsScope &) = delete;

private:
    enum { csWhole, csWidened, csBound } m_state = csWhole;
};
// The cards of the declaration in its database.
DOCUMENTS_EXPORT int CountDeclCards();

// "Карточка учета транспотного средства" (window kind 41): the vehicle cards
// of the declaration, one card of the current goods item at a time in a
// form, or every card of the declaration in a grid. Main thread.
class DOCUMENTS_EXPORT TfmCardTs : public TfmTSDocument
{
    Q_OBJECT
public:
    TfmCardTs(QWidget *owner, IUnknown *context);
    ~TfmCardTs() override;

    QString DocumentName() override;
    int GetDocumentType() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                          TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    void BeforeHide() override;

    bool TableMode() const { return m_tableMode; }
    void SetTableMode(bool table);
    // The add button: a copy of the current card or an empty one filled from the declaration.
    void AddCard();
    void DeleteAllCards();
    // The card navigator's delete: the current card, the window closing after the last.
    void DeleteCard();
    void FillDeclaration();
    void FillFromSupplement();
    void ExportCardList();
    void ContinueNumbering();
    // The owner type's visibility of the owner fields (after a change of LIC).
    void ApplyOwnerType();
    void UpdateGoodsLabel();
    void UpdateCardLabel();
    // Set while the Excel import runs: the labels stand still.
    void SetImporting(bool on) { m_importing = on; }
    bool Importing() const { return m_importing; }
    // The field states and labels after the card type or the import changed them.
    void RefreshAfterChange();

    QLabel *GoodsLabel() const { return m_goodsLabel; }
    QLabel *CardLabel() const { return m_cardLabel; }
    QLabel *PropulsionLabel() const { return m_propulsion; }
    QScrollArea *Form() const { return m_form; }
    TZRNGrid *Grid() const { return m_grid; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }
    QWidget *Control(const QString &field) const { return m_controls.value(field.toUpper()); }
    QButtonGroup *CardType() const { return m_cardType; }
    QButtonGroup *OwnerType() const { return m_ownerType; }

protected:
    void ControlReplaced(QWidget *replaced, QWidget *replacement) override
    {
        ReplaceKeptControl(m_controls, replaced, replacement);
    }

private:
    void buildForm();
    void buildGrid();
    void buildCommands();
    TTBItem *command(TTBCustomItem *parent, const char *name, const QString &caption,
                     const std::function<void()> &work, const QString &shortCut = QString());
    void guarded(const std::function<void()> &work);
    void updateFormVisibility();
    void showChoices();
    void propulsionChanged();
    QString gridPhraseKey(TField *field, QString *hint) const;

    TDataSource *m_source = nullptr;
    QScrollArea *m_form = nullptr;
    TZRNGrid *m_grid = nullptr;
    QLabel *m_goodsLabel = nullptr;
    QLabel *m_cardLabel = nullptr;
    QLabel *m_propulsion = nullptr;
    QButtonGroup *m_cardType = nullptr;
    QButtonGroup *m_ownerType = nullptr;
    QHash<QString, TTBItem *> m_items;
    QHash<QString, QWidget *> m_controls;
    QPointer<QAction> m_continue;
    bool m_tableMode = false;
    bool m_importing = false;
    bool m_adding = false;
    bool m_hiding = false;
    TDataSource *m_goodsSource = nullptr;
};

// Registers TfmCardTs for window kind 41.
DOCUMENTS_EXPORT void InstallVehicleCardWindow();
