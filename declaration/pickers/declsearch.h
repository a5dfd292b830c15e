// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The search of declarations and goods items that the lists' "Поиск" and
// "Фильтр" make through the scripts' gtd.dialogs.search. Main thread.

// What to look for: a text, in the declarations' own boxes and/or in their
// goods items' boxes.
struct DECLARATION_EXPORT TDeclSearchQuery
{
    QString text;
    bool declarations = true;
    bool goods = true;
};

// A hit: the declaration, and the goods item (0: the declaration's own boxes).
struct DECLARATION_EXPORT TDeclSearchHit
{
    QString nd;
    int g32 = 0;
    bool operator==(const TDeclSearchHit &) const = default;
};

// The declarations and goods items whose text boxes hold the text (as typed,
// in capitals, in small letters, with a capital first letter or a capital at
// each word; "%" and "_" are plain characters), in
// number order, each once. The text goes to the database bound. Raises
// EZRNError when the declaration data are not open.
DECLARATION_EXPORT QList<TDeclSearchHit> FindDeclSearchHits(const TDeclSearchQuery &query);

// The window: "Искать:" with "в графах декларации" and "в товарах";
// "Найти" searches and closes, "Отмена" closes. Without a text "Найти"
// says what is missing and stays.
class DECLARATION_EXPORT TfmDeclSearch : public TDForm
{
    Q_OBJECT
public:
    explicit TfmDeclSearch(const QString &title, QWidget *parent = nullptr);

    QLineEdit *TextEdit() const { return m_text; }
    QCheckBox *DeclarationsBox() const { return m_declarations; }
    QCheckBox *GoodsBox() const { return m_goods; }
    QPushButton *FindButton() const { return m_find; }
    TDeclSearchQuery Query() const;
    // The hits of the last "Найти".
    const QList<TDeclSearchHit> &Hits() const { return m_hits; }

private:
    void Find();

    QLineEdit *m_text = nullptr;
    QCheckBox *m_declarations = nullptr;
    QCheckBox *m_goods = nullptr;
    QPushButton *m_find = nullptr;
    QList<TDeclSearchHit> m_hits;
};

// Shows the window (RunReferenceDialog, so a test answers it): the hits on
// "Найти" (empty when nothing was found), nothing on "Отмена".
DECLARATION_EXPORT std::optional<QList<TDeclSearchHit>> SearchDeclarationsDialog(const QString &title);

// Adds decldesk.search_declarations(title, flag) for the scripts: a list of
// {"ND": ..., "G32": ...}, or None when cancelled. Once per run.
DECLARATION_EXPORT void RegisterDeclSearchFunctions();
