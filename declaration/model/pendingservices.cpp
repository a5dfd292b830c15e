// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/pendingservices.h"

#include "framework/jobs/zrn_log.h"

namespace {

// The handler's answer; without one the "none" answer, with one line in the
// host log on the first call (per service and program run).
template <typename Handler, typename Result, typename... Args>
Result askHandler(const Handler &handler, bool &logged, const char *service, Result none, Args &&...args)
{
    if (handler)
        return handler(std::forward<Args>(args)...);
    // The flag is the static of the calling service function, so each service has its own: a
    // missing CheckEEC is logged once even after the nomenclature service has logged.
    if (!logged) {
        logged = true;
        LogError(QStringLiteral("Служба не подключена: %1").arg(QLatin1String(service)), 0);
    }
    return none;
}

// Swapping leaves the old handler in the by-value parameter, which is then returned. A caller can
// keep it and install it again later, as a test does around its fake.
template <typename Handler> Handler replaceHandler(Handler &slot, Handler handler)
{
    std::swap(slot, handler);
    return handler;
}

// The slots start as empty std::function objects, which test false; that is how a service without
// a handler is recognised.
TTnvedVersionForDate s_tnvedVersion;
TCheckEEC s_checkEEC;
TConvertTransitToEEC s_convertTransitToEEC;

} // namespace

TTnvedVersionForDate SetTnvedVersionForDateHandler(TTnvedVersionForDate handler)
{
    return replaceHandler(s_tnvedVersion, std::move(handler));
}

QString GetTnvedVersionForDate(bool silent, const QDate &date)
{
    static bool logged = false;
    return askHandler(s_tnvedVersion, logged, "GetTnvedVersionForDate", QString(), silent, date);
}

TCheckEEC SetCheckEECHandler(TCheckEEC handler)
{
    return replaceHandler(s_checkEEC, std::move(handler));
}

bool CheckEEC(const QString &nd)
{
    static bool logged = false;
    return askHandler(s_checkEEC, logged, "CheckEEC", false, nd);
}

TConvertTransitToEEC SetConvertTransitToEECHandler(TConvertTransitToEEC handler)
{
    return replaceHandler(s_convertTransitToEEC, std::move(handler));
}

bool ConvertTransitToEEC(const QString &nd)
{
    // The handler returns nothing, so askHandler cannot carry its answer: true means that a
    // handler was called.
    if (!s_convertTransitToEEC)
        return false;
    s_convertTransitToEEC(nd);
    return true;
}
