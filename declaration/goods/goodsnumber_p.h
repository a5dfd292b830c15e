// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the goods list's additions share. Not exported.

#include <QtCore/QString>

// The number a text begins with ("3 места" is 3; "." or "," as the decimal
// separator); 0 when it begins with none. Any thread.
inline double GoodsLeadingNumber(const QString &text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    qsizetype end = 0;
    while (end < t.size() && (t[end].isDigit() || t[end] == u'.' || (end == 0 && t[end] == u'-')))
        ++end;
    bool ok = false;
    const double x = t.left(end).toDouble(&ok);
    return ok ? x : 0.0;
}
