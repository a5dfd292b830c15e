// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/dtskinds.h"

#include "calc/dts/dtsviewer.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "platform/db/field.h"

namespace {

// Turns a DTS form, its method flags and the goods item's two method codes into one kind number.
// DtsKindOf is a plain decision table with 12 as its fallback, while the helpers here parse the
// box codes and resolve mixed methods. CurrentDtsKind works on the tables the viewer is showing,
// so its answer follows the archived or the live DTS, whichever is on display.
int DtsKindsCode(const QString &text, int defaultValue)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

// Form 2: methods 1, 2 or 3, 4 or 5 of a goods item of a mixed DTS.
int DtsKindsForm2Mixed(int code, int otherwise)
{
    switch (code) {
    case 1:
        return 5;
    case 2:
    case 3:
        return 1;
    case 4:
    case 5:
        return 2;
    default:
        return otherwise;
    }
}

} // namespace

int DtsKindOf(int form, int flags, const QString &code1, const QString &code2)
{
    switch (form) {
    case 1:
        return 0;
    case 2:
        // Method bits are tested before the mixed bit, so the codes matter only when no method bit
        // is set: flags 0x41 give 5 without reading a code.
        if (flags & 1)
            return 5;
        if (flags & (2 | 4))
            return 1;
        if (flags & 8)
            return 2;
        if (flags & 0x10)
            return 3;
        if (flags & 0x20)
            return 4;
        if (flags & 0x40) {
            // A blank or non-numeric code1 reads as 2 and gives kind 1. With code1 "6" the second
            // code decides: "3" gives 1, "5" gives 2, and a blank one reads as 0 and gives 4.
            const int c1 = DtsKindsCode(code1, 2);
            if (c1 == 6)
                return DtsKindsForm2Mixed(DtsKindsCode(code2, 0), 4);
            return DtsKindsForm2Mixed(c1, 12);
        }
        return 12;
    case 3:
        return (flags & 0x20) ? 7 : 6;
    case 4:
        if (flags & 1)
            return 8;
        if (flags & (2 | 4))
            return 9;
        if (flags & 0x10)
            return 10;
        if (flags & 0x20)
            return 11;
        if (flags & 0x40) {
            switch (DtsKindsCode(code2, 2)) {
            case 1:
                return 8;
            case 2:
            case 3:
                return 9;
            case 5:
                return 10;
            case 6:
                return 11;
            default:
                return 12;
            }
        }
        return 12;
    default:
        return 12;
    }
}

int DTSSheetTableId(int form)
{
    return GetDtsKindSettingsType(form);
}

int CurrentDtsKind()
{
    if (!dm)
        return 12;
    TDataSet *dts = nullptr;
    TDataSet *goods = nullptr;
    GetDTSTables(dts, goods);
    const int kind = GetDtsKind(dts, goods);
    // form 4 valued by method 1 (flag 1, not mixed) has the short method-1 graphs
    const TField *form =
        dts && dts->Active() && !dts->IsEmpty() ? dts->FindField(QStringLiteral("Form")) : nullptr;
    const TField *method = form ? dts->FindField(QStringLiteral("Method")) : nullptr;
    if (form && !form->IsNull() && form->AsInteger() == 4 && method && !method->IsNull()) {
        const int flags = method->AsInteger();
        if ((flags & 1) && !(flags & 0x40))
            return 8;
    }
    return kind;
}
