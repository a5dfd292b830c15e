// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TDataSet;
class TField;
struct TClientRecord;

// Making a new declaration and changing the type of existing ones, on the
// declaration data module `dm`: both choose the type (the classifiers' type
// dialog), set the transport flags of decl_reg from it and let the field
// settings of the new type fill or clear fields. Main thread.

// A new declaration with one goods item and its decl_reg row, made current in
// dm and in the list. `declType` -1 lets the user choose; a client is chosen
// first (and required unless `clientOptional`); `fillFromClient` applies the
// type's field defaults and the client's details. False without a message
// when a check or a choice is refused.
DECLARATION_EXPORT bool NewDeclaration(bool clientOptional, int declType, bool fillFromClient);
// What window kinds 100 to 115 ask of NewDeclaration: bit 1 fixes type 2
// (import), else bit 2 type 1 (export), else the user chooses; bit 4
// requires a client. Filling from the client is always asked.
DECLARATION_EXPORT bool NewDeclarationOfKind(int kind);

// Boxes 2, 8, 9, 14 and 54 of the current declaration from a client of the
// register (may be null) and the settings "Графа 54".
DECLARATION_EXPORT void FillNewDeclFromClient(const TClientRecord *client);
// Box 7 still holding the placeholder "*" gets the registration number's
// prefix of this workplace's customs post, or is cleared without one.
DECLARATION_EXPORT void FillBox7Prefix();

// A declaration to change: its ND and the type it has now (0: none).
struct TDeclTypeRef
{
    QString nd;
    int type = 0;
};
// The list command "Изменить тип": asks, lets the user choose the new type
// and changes every declaration given; a blocked one stops the command with
// "Операция прервана: декларация заблокирована." (the ones before it stay
// changed). The list is reloaded afterwards.
DECLARATION_EXPORT void ChangeDeclType(const QList<TDeclTypeRef> &declarations);

// The field's default text of the settings type (the part after the first
// "|"), when the type fills the field automatically: forced, written unless
// it is "*"; otherwise only when it is neither empty nor "*".
DECLARATION_EXPORT void SetFieldDefaultText(TField *field, int type, bool forced);
// Clears every data field of the current record that the type neither fills
// automatically nor shows; the table's key fields stay.
DECLARATION_EXPORT void ClearHiddenFields(TDataSet *dataSet, int type);
