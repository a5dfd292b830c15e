// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/neighbourservices.h"

#include "platform/error/zrnerror.h"

#include <utility>

namespace {

// Keeps replaceable routines through which settings code reaches other subsystems without linking
// to them. An owner installs its routine through a setter, and the matching call function forwards
// to it or throws when the slot is empty. The slots are unguarded shared state, so installing has
// to come before the first call.
struct TNeighbourRoutines
{
    TCustomsOfficeName officeName;
    TSelectKtam selectKtam;
    TLoadG44SignInfo g44SignInfo;
};

TNeighbourRoutines &nbRoutines()
{
    // Built at first use, so a routine may be installed during the static initialisation of
    // another file.
    static TNeighbourRoutines s_routines;
    return s_routines;
}

const QString s_nbNoOffices = QStringLiteral("Справочник таможенных постов в этой версии недоступен.");

} // namespace

TCustomsOfficeName SetCustomsOfficeNameRoutine(TCustomsOfficeName routine)
{
    // The previous routine goes back to the caller, who can restore it later; passing an empty
    // function uninstalls.
    return std::exchange(nbRoutines().officeName, std::move(routine));
}

QString GetCustomsOfficeName(const QString &code, const QString &defaultText, const QDate &date)
{
    // Calling an empty std::function would throw std::bad_function_call instead of an error with a
    // text for the user.
    if (!nbRoutines().officeName)
        throw EZRNError(s_nbNoOffices);
    return nbRoutines().officeName(code, defaultText, date);
}

TSelectKtam SetSelectKtamRoutine(TSelectKtam routine)
{
    return std::exchange(nbRoutines().selectKtam, std::move(routine));
}

bool SelectKtam(const QString &caption, const QString &currentCode, const QDate &date, QString *code,
                QString *name)
{
    if (!nbRoutines().selectKtam)
        throw EZRNError(s_nbNoOffices);
    // The two output pointers are handed on unchecked, so whether null is allowed depends on the
    // installed routine.
    return nbRoutines().selectKtam(caption, currentCode, date, code, name);
}

TLoadG44SignInfo SetLoadG44SignInfoRoutine(TLoadG44SignInfo routine)
{
    return std::exchange(nbRoutines().g44SignInfo, std::move(routine));
}

bool AskG44SignInfo(QString &codes, const QString &prefix)
{
    if (!nbRoutines().g44SignInfo)
        throw EZRNError(QStringLiteral("Справочник видов документов графы 44 в этой версии недоступен."));
    return nbRoutines().g44SignInfo(codes, prefix);
}
