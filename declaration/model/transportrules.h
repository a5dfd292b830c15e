// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <functional>

class TDataSet;
class TField;

// What the transport, document and inventory rules of dm
// (Tdm::BindTransportRules) ask of the pickers and the supplement sheets.
// Each is installed by its part when it starts; an empty one says once in
// the host log that it is not built yet and leaves the value as typed.
// Main thread only.
struct DECLARATION_EXPORT TTransportRuleServices
{
    // The name field paired with a document-kind field, from the document classifiers.
    std::function<void(TField *codeField)> FillG44DocName;
    // A country code field rewritten in its 2-letter form.
    std::function<void(TField *field)> CountryFieldToAbc2;
    // The vehicle numbers of boxes 18 and 21 checked for duplicates.
    std::function<void()> CheckDuplicateTransportNumbers;
    // VIDTRANS of a transport row set from its trailers before it is posted.
    std::function<void(TDataSet *dataSet)> UpdateTransportKindCode;
};
DECLARATION_EXPORT TTransportRuleServices &TransportRuleServices();

// The key under which the user switches the repeated-vehicle warning off.
DECLARATION_EXPORT extern const char *const DuplicateVehicleWarningKey;
