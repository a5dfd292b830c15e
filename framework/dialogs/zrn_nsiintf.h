// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

#include <QtCore/QString>

// The reference-data manager, reached through the host's server object. Header only.
COM_INTERFACE(INSIManager, IUnknown, "{AF02ED9D-2001-4E0F-84DC-94CDEA7E0A82}");
struct INSIManager : IUnknown
{
    // Lets the user pick an entry of the classifier, starting at `currentCode`;
    // S_OK with the chosen code and name when confirmed.
    virtual HRESULT SelectValue(int classifier, const QString &currentCode, QString *code, QString *name,
                                const QString &filter) = 0;
    // The same with the chosen record (an IZRNDataRecord) and a window title.
    virtual HRESULT SelectRecord(int classifier, const QString &startCode, IUnknown **record,
                                 const QString &title) = 0;
};
