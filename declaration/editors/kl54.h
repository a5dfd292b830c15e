// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "reference/classifiers/formpreferido.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>

class TDataSet;
class TLinkObj;

// One pair of a field map between a document and the declarant directory:
// the document's field (looked up in the document's tables) and KL54's.
struct TKL54Info
{
    const char *DocField;
    const char *KlField;
};
using TKL54InfoList = QList<TKL54Info>;

// The maps of the declaration (contract part, person, authority document),
// the customs value declaration and the inventory of documents.
DECLARATION_EXPORT const TKL54InfoList &KL54DeclContractMap();
DECLARATION_EXPORT const TKL54InfoList &KL54DeclPersonMap();
DECLARATION_EXPORT const TKL54InfoList &KL54DeclAuthorityMap();
DECLARATION_EXPORT const TKL54InfoList &KL54DtsPersonMap();
DECLARATION_EXPORT const TKL54InfoList &KL54DtsAuthorityMap();
DECLARATION_EXPORT const TKL54InfoList &KL54OpisPersonMap();
DECLARATION_EXPORT const TKL54InfoList &KL54OpisAuthorityMap();

// True when `name` is the document side of an entry of the map (letter case ignored).
DECLARATION_EXPORT bool InKL54InfoList(const QString &name, const TKL54InfoList &map);

// One key of the box-54 settings list and the KL54 field it takes; dates
// are written as day serials ("0" for none).
struct TKL54SettingKey
{
    const char *Key;
    const char *Field;
    bool Serial;
};
DECLARATION_EXPORT const QList<TKL54SettingKey> &KL54SettingKeys();

// A date field as its day serial, "0" when empty; other fields their text.
DECLARATION_EXPORT QString KL54SerialText(const TField *field);

// The directory of the persons who fill box 54 (KL54 of the secondary
// documents' module): the favourites window with the three document links,
// the default declarant (the yellow row, kept in the configuration under
// "G54"/"DefaultDeclarant" and copied into the box-54 settings when the
// window closes). Made, shown modally and freed by the routines below.
// Main thread.
class DECLARATION_EXPORT TfmKL54 : public TFormPreferido
{
    Q_OBJECT

public:
    // The result of a dialog that asked to open a linked document.
    static constexpr int LinkedDocumentResult = 8;

    explicit TfmKL54(QWidget *owner = nullptr);
    ~TfmKL54() override;

    QAction *acDefault = nullptr; // "По умолчанию" (popup and work menu)
    QAction *tiDefault = nullptr; // "Отметить"

    QString DefaultGuid() const { return m_defaultGuid; }
    // Makes the current person the default, or clears it when it already is.
    void acDefaultExecute();
    void UpdateDefaultCommand();
    const std::array<TLinkObj *, 3> &Links() const { return m_links; }

    // The stored default GUID: "Настройки\G54" first, then "G54"; empty without the configuration.
    static QString StoredDefaultGuid();

    void LoadState(const QString &section) override;
    void SaveState(const QString &section) override;
    void dsKlassStateChange() override;
    // The grid's selected cell text, handed to the main window (result 8).
    void OpenSelectedDocument();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildColumns();
    void selectDocumentKind();
    bool isDefaultRow() const;

    QString m_defaultGuid;
    std::array<TLinkObj *, 3> m_links = {nullptr, nullptr, nullptr};
};

// The directory for browsing and editing; true when it closed with OK.
DECLARATION_EXPORT bool ShowKL54Directory();
// Positions on the person of the list's G5441, G5441NM and G5441MDNM; on OK
// the list receives the chosen person's values (see kl54.cpp).
DECLARATION_EXPORT bool SelectKL54Person(QStringList &list);
// The box-54 fields of the document's tables from a chosen person; the
// contract map may be null. True when a person was chosen.
DECLARATION_EXPORT bool SelectG54Declarant(int settingsType, const QString &surname,
                                           const QList<TDataSet *> &tables, const TKL54InfoList &authorityMap,
                                           const TKL54InfoList &personMap, const TKL54InfoList *contractMap);
// Stores the document's person in the directory: the row of the same
// surname, first name and patronymic is updated, otherwise a row is
// appended. False (and nothing stored) for an empty surname.
DECLARATION_EXPORT bool AppendKL54Declarant(const QString &surname, const QList<TDataSet *> &tables,
                                            const TKL54InfoList &authorityMap, const TKL54InfoList &personMap,
                                            const TKL54InfoList *contractMap);
