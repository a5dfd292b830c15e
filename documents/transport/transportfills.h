// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;
class TField;

// The creation and the fill from the declaration of the transport documents
// of the current declaration of dm: the rail consignment note (dd.RWNakl),
// the small-speed rail bill (dd.SMGS), the goods-transport waybill (dd.TTN)
// and the 2011-form waybill (dd.TTN_272). Each Ensure answers whether the
// document's window may open: true when a record exists afterwards; a locked
// declaration raises "Невозможно создать ...: декларация заблокирована."
// before anything is written, No to the question writes nothing. Main thread.

DOCUMENTS_EXPORT bool EnsureRWNakl();
DOCUMENTS_EXPORT bool EnsureSMGS();
DOCUMENTS_EXPORT bool EnsureTTN();
DOCUMENTS_EXPORT bool EnsureTTN2();

// Whether the field holds exactly the placeholder "*" of the field settings.
DOCUMENTS_EXPORT bool IsPlaceholder(const TField *field);
// Replaces the field's placeholder "*" by the text (nothing when the field holds anything else).
DOCUMENTS_EXPORT void PlaceholderFill(TField *field, const QString &text);

// The declaration's sender (G022, G023) or receiver (G082, G083): name and
// address joined by a line break, the empty one left out, trimmed.
DOCUMENTS_EXPORT QString DeclParticipantText(bool sender);
// The contract documents of box 44 of the current goods item (group "03",
// code "03011"), each its number, " от " and its date, joined by ", ".
DOCUMENTS_EXPORT QString CurrentGoodsContracts();

// The placeholder fills of the current record (in edit state) of the table.
DOCUMENTS_EXPORT void FillRWNaklFromDecl(TDataSet *note);
DOCUMENTS_EXPORT void FillSMGSFromDecl(TDataSet *bill);
// The current TTN record (in edit state) from the declaration; the fields
// named by a control are written only when the settings of type 2100 allow it.
DOCUMENTS_EXPORT void FillTTNFromDecl(TDataSet *waybill);
// The current TTN_272 record (in edit state) from the declaration (type 2101).
DOCUMENTS_EXPORT void FillTTN2FromDecl(TDataSet *waybill);
// Appends the gross weights and places of the declarations to G033/G032 and
// G065/G075 of the current TTN_272 record.
DOCUMENTS_EXPORT void ComposeTTN2WeightPlaces(TDataSet *waybill, const QStringList &declarations);
// Appends the declarations' box 44 documents of the open declaration's
// current goods item number to G442 of the current TTN_272 record.
DOCUMENTS_EXPORT void ComposeTTN2Documents(TDataSet *waybill, const QStringList &declarations);

// "Загрузить из других ДТ": the declarations ticked in "Выберите ДТ для
// загрузки" over the declaration list's query (a test replaces it).
using TSelectOtherDecls = std::function<QStringList()>;
DOCUMENTS_EXPORT TSelectOtherDecls &SelectOtherDeclsRoutine();
DOCUMENTS_EXPORT QStringList SelectOtherDecls();

// Installs the creations into the main window's services.
DOCUMENTS_EXPORT void InstallTransportCreators();
