// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dtssettingstypes.h"

#include "declaration/model/currentrow_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"

namespace {

// The valuation-method group of the current DTS for the current goods item.
int currentMethodGroup()
{
    // The 255 matches no case in DtsSettingsTypeFor, so a missing dm ends in its default branch
    // like an unknown method.
    return dm ? CheckDTSMethod(dm->dts, dm->Doblist, QStringLiteral("?")) : 255;
}

int currentForm()
{
    return CurrentInt(dm ? CurrentField(dm->dts, "Form") : nullptr, 0);
}

} // namespace

int GetDtsSettingsType()
{
    if (!dm)
        return 0;
    return DtsSettingsTypeFor(currentForm(), currentMethodGroup(), 0);
}

int DtsSettingsTypeFor(int form, int methodGroup, int none)
{
    // The index is not the method number: methods 2 and 3 share index 1, so from there on it lags
    // by two. Method 5 arrives as index 3 and gives 2005 on form 2, otherwise 2014.
    switch (methodGroup) {
    case 0:
        return form == 1 ? 2001 : form == 2 ? 2016 : 2012;
    case 1:
        return form == 2 ? 2002 : 2013;
    case 2:
        return 2004;
    case 3:
        return form == 2 ? 2005 : 2014;
    case 4:
        return form == 2 ? 2006 : 2015;
    default:
        return none;
    }
}

int GetDtsFormSettingsType()
{
    // A form outside 1 to 4 comes back as 0 and is replaced here, so this function never returns
    // 0.
    const int type = GetDtsKindSettingsType(currentForm());
    return type ? type : 2011;
}

int GetDtsKindSettingsType(int form)
{
    switch (form) {
    case 1:
        return 2001;
    case 2:
        return 2002;
    case 3:
        return 2010;
    case 4:
        return 2011;
    default:
        return 0;
    }
}
