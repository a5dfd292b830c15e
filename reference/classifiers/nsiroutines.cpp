// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/nsiroutines.h"

#include "data/intf/dbtools.h"
#include "data/manager/shippeddb.h"
#include "reference/classifiers/ktam.h"
#include "reference/classifiers/nsipython.h"
#include "services/config/neighbourservices.h"

#include <QtCore/QFile>

namespace {

// Hands the lower layers three routines as lambdas: an office's name, the choice of an office, and
// the resource copy of the shipped database. The choice runs SelectKtam, which leaves the chosen
// row as "Name=Value" lines, and NsiListValue picks values out of them, ignoring the case of names
// and answering an empty string for an absent one.
QString NsiListValue(const TFieldLines &list, const QString &name)
{
    // Splits at the first "=" only, so "NAMT=A=B" gives "A=B"; the first matching line wins.
    for (const QString &line : list.lines)
        if (line.section(u'=', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1);
    return QString();
}

} // namespace

QString ShippedNsiResource()
{
    return QStringLiteral(":/reference/nsi.db3");
}

void InstallReferenceRoutines()
{
    SetCustomsOfficeNameRoutine([](const QString &code, const QString &defaultText, const QDate &date) {
        return GetCustomsOfficeName(code, defaultText, date.startOfDay());
    });
    SetSelectKtamRoutine([](const QString &caption, const QString &currentCode, const QDate &date,
                            QString *code, QString *name) {
        TFieldLines list;
        if (!SelectKtam(caption, currentCode, &list, date.startOfDay()))
            return false;
        // a row that is not an office of the table chooses nothing
        const QString chosen = NsiListValue(list, QStringLiteral("CODE"));
        if (chosen.isEmpty())
            return false;
        // Either pointer may be null. Both are written only after a choice, so a cancelled dialog
        // leaves the caller's values alone.
        if (code)
            *code = chosen;
        if (name)
            *name = NsiListValue(list, QStringLiteral("NAMT"));
        return true;
    });
    SetShippedDatabaseSource([](const QString &database) {
        return database == u"Справочники" && QFile::exists(ShippedNsiResource()) ? ShippedNsiResource()
                                                                                 : QString();
    });
}
