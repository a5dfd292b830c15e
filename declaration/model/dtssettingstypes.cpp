// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dtssettingstypes.h"

#include "declaration/model/currentrow_p.h"
#include "declaration/model/dm.h"

namespace {

constexpr int s_methodUnknown = 255;

// The valuation-method group of the current DTS for the current goods item:
// 0 method 1, 1 methods 2 and 3, 2 method 4, 3 method 5, 4 method 6, 255
// when it cannot be told. A DTS of mixed methods (flag 0x40, or form 4 with
// the flags exactly 0x20) takes the method of the goods item (G451, G452).
int currentMethodGroup()
{
    TField *formField = CurrentField(dm->dts, "Form");
    if (!formField)
        return s_methodUnknown;
    const int form = CurrentInt(formField, 0);
    const int flags = CurrentInt(CurrentField(dm->dts, "Method"), 1);
    const bool mixed = (flags & 0x40) || (form == 4 && flags == 0x20);
    if (!mixed) {
        if (form == 1 || form == 3 || (form == 2 && (flags & 1)))
            return 0;
        if ((flags & 6) == 2 || (flags & 6) == 4)
            return 1;
        if (flags & 8)
            return 2;
        if (flags & 16)
            return 3;
        return 4;
    }
    TField *g451 = CurrentField(dm->Doblist, "G451");
    if (!g451)
        return s_methodUnknown;
    int m = CurrentInt(g451, 2);
    if (m > 6 || (m <= 0 && (form == 2 || form == 4)))
        m = 2;
    switch (m) {
    case 1:
        return 0;
    case 2:
    case 3:
        return 1;
    case 4:
        return form == 2 ? 2 : s_methodUnknown;
    case 5:
        return 3;
    case 6: {
        const QString text = CurrentText(CurrentField(dm->Doblist, "G452"));
        if (text == u"1")
            return 0;
        if (text == u"2" || text == u"3")
            return 1;
        if (text == u"4")
            return 2;
        if (text == u"5")
            return 3;
        return 4;
    }
    default:
        return 4;
    }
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
    const int form = currentForm();
    switch (currentMethodGroup()) {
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
        return 0;
    }
}

int GetDtsFormSettingsType()
{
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
