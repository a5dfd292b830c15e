// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TField;

// The ready print texts of the participant boxes (2, 8, 9, 14 and box 30)
// and the composed address lines of the declaration, its current adjustment
// declaration (KDT), its customs value declaration (DTS) and its vehicle
// cards. Which parts go into a text is decided by the field settings of the
// document type: a part is printed when its control ("ct" + field) is marked
// for printing; a composed address is filled when its control is marked for
// automatic filling. All work on the data module's current records. Main
// thread only.

// The sheet kinds, as the data module's FindSheetField and GetDocDeclType read them.
enum TPartySheet { psDeclaration = 0, psDts = 1, psKdt = 21 };

// "ct" followed by the field name.
PRINTS_EXPORT QString FieldControlName(const QString &field);
// The code when not empty, else the ABC2 of the country whose short name is the name.
PRINTS_EXPORT QString CountryCodeOrLookup(const QString &code, const QString &name);
// The name when not empty, else the short name of the country with that code.
PRINTS_EXPORT QString CountryNameOrLookup(const QString &code, const QString &name);
// The country in front of an address: the code (when its control is printed)
// and ", " the name (when its control is printed), under the settings type
// of the table holding the fields; empty for a table without one.
PRINTS_EXPORT QString CountryPrefixText(TField *codeField, TField *nameField);
// The registration codes of the box ("81A", "821", "822", "823", "83"), each when printed, joined with " ".
PRINTS_EXPORT QString PartyCodesText(int sheet, int box);
// PartyCodesText, but only when the box's "822" part is filled.
PRINTS_EXPORT QString PartyCodesSuffix(int box, int sheet);
// The identification line under a party box: "4C", "7", "AEODOCID" (DTS:
// "_INN", "_KPP", "AEODOCID"), each when printed, joined with "/".
PRINTS_EXPORT QString PartyIdLine(int box, int sheet);
// The print text of box 2, 8, 9 or 14 of the declaration or the KDT.
PRINTS_EXPORT QString PartyPrintText(int box, int sheet);
// The text of box 30 of the declaration or the KDT (only its address part when asked).
PRINTS_EXPORT QString Box30PrintText(int sheet, bool addressOnly);

// Rebuilds the party print texts selected by the code (99: all, 150: the
// KDT's, 111: the DTS's; see the .cpp for the single codes). Does nothing
// while a rebuild runs, while the data module's field rules are off (unless
// forced) and on a blocked declaration. An edit the caller has open on Decl
// or decl_reg stays open.
PRINTS_EXPORT void UpdatePartyPrintTexts(int code, bool force);
// Recomposes the address lines selected by the code (99: all but 221, the
// written tables posted at the end; 221: every vehicle card of the
// declaration, posted one by one).
PRINTS_EXPORT void UpdateAddressTexts(int code);

// The declarant's postal address line for a print form: postal code, region,
// city and street of box 14 (second: of the head organisation), each when
// printed, with the country in front (AddG1431NamePrefix).
PRINTS_EXPORT QString ComposeDeclarantAddress(const QString &countryCode, const QString &postalCode,
                                              const QString &region, const QString &city,
                                              const QString &street, bool secondAddress);
// Code, country name and address, each of the first two when its control is printed.
PRINTS_EXPORT QString AddG1431NamePrefix(const QString &countryCode, const QString &address,
                                         bool secondAddress);

// The field settings of the DTS type applied to the DTS record after a full
// rebuild. The data model's rule is installed here once it exists; until
// then the step is named once in the host log.
PRINTS_EXPORT std::function<void()> &DtsFieldSettingsHook();
