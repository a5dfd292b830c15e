// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

// The field-settings types of the current customs value declaration (DTS):
// dm.dts (Form 1..4 and the valuation-method flags Method) with the current
// goods item of dm.Doblist. Main thread only.

// By the valuation method and the form: method 1: 2001 (form 1), 2016 (form
// 2), else 2012; methods 2 and 3: 2002 (form 2), else 2013; method 4: 2004;
// method 5: 2005 (form 2), else 2014; method 6: 2006 (form 2), else 2015;
// 0 without a DTS or when the method cannot be told.
DECLARATION_EXPORT int GetDtsSettingsType();
// The same rule for a form and a method index of CheckDTSMethod; `none` when the method cannot be told.
DECLARATION_EXPORT int DtsSettingsTypeFor(int form, int methodGroup, int none);
// 2001 for form 1, 2002 for form 2, 2010 for form 3, 2011 otherwise.
DECLARATION_EXPORT int GetDtsFormSettingsType();
// 2001, 2002, 2010, 2011 for the forms 1 to 4; 0 for anything else.
DECLARATION_EXPORT int GetDtsKindSettingsType(int form);
