// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pyevents.h"

#include "platform/modulekit/zrn_serverintf.h"
#include "platform/modulekit/zrn_stringsintf.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pyhandles.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QPointer>

#include <cmath>
#include <utility>

namespace {

// Carries named events to the Python module gtd.events and reads back what it answers. A mapper
// subscribed to the server under "*" passes on the events the server sends it, while the
// FireScript functions call a Python function directly. The mapper consults one shared hold, whose
// routing decides whether an event goes to the scripts, is queued, or is accepted without them. A
// start that delays its scripts calls HoldScriptEvents, then TakeHeldScriptEvents, and later
// StartScriptEventRouting, which alone turns routing on again; DeliverHeldScriptEvents replays the
// list taken.
const QString &eventsModule()
{
    static const QString name = QStringLiteral("gtd.events");
    return name;
}

// The router's own call: a broken script package must not make the program
// impossible to close, so only an explicit false answer refuses.
bool routeScriptEvent(const QString &name, const QString &data)
{
    static bool s_reported = false;
    if (!PythonAvailable())
        return true;
    try {
        const TPyObject r = CallScriptFunction(eventsModule(), QStringLiteral("fire_event"), {name, data});
        // None accepts the event, because a Python function that ends without a return statement
        // gives None.
        return r.isNone() || r.isTrue();
    } catch (const EZRNError &e) {
        // Under "*" a broken package could fail at one event after another, so the warning is
        // given once per process.
        if (!s_reported) {
            s_reported = true;
            qWarning().noquote() << "gtd.events.fire_event failed; events are accepted:" << e.message();
        }
        return true;
    }
}

// What the router does with an event: route it to the scripts, keep it for
// scripts that start later, or let it pass while they start.
enum class TScriptRouting { Route, Hold, Pass };

struct TScriptEventHold
{
    TScriptRouting routing = TScriptRouting::Route;
    QList<TScriptEvent> events;
};

TScriptEventHold &scriptEventHold()
{
    static TScriptEventHold hold;
    return hold;
}

// Keeps no state of its own: the routing is read from the shared hold at each event, so changing
// it needs no new subscription.
class TDummyMapper final : public TInterfacedObject<IZRNAction, INamedEventHandler>
{
public:
    HRESULT Execute(IUnknown *) override { return S_OK; }

    HRESULT HandleEvent(const QString &name, const QString &data, IEventParam *param) override
    {
        TScriptEventHold &hold = scriptEventHold();
        if (hold.routing == TScriptRouting::Hold)
            hold.events.append({name, data});
        // While events are held or passed, the short circuit keeps Python from being called and
        // the event is accepted at once.
        const bool accepted = hold.routing != TScriptRouting::Route || routeScriptEvent(name, data);
        // The verdict travels in the parameter, E_FAIL meaning refused; the method itself returns
        // S_OK either way.
        if (param)
            param->SetResult(accepted ? S_OK : E_FAIL);
        return S_OK;
    }
};

// The answer is cleared before anything can fail, so a caller never reads text left from an
// earlier call when this returns false.
bool callAnswer(const QString &function, const QVariantList &args, QString *answer)
{
    if (answer)
        answer->clear();
    if (!PythonAvailable())
        return false;
    try {
        return ReadScriptAnswer(CallScriptFunction(eventsModule(), function, args), answer);
    } catch (const EZRNError &e) {
        qWarning().noquote() << "gtd.events." + function << "failed:" << e.message();
        return false;
    }
}

// Fails the other way from routeScriptEvent: without Python, or after an exception, the result is
// false, and None gets no special treatment here.
bool callTruth(const QString &function, const QVariantList &args)
{
    if (!PythonAvailable())
        return false;
    try {
        return CallScriptFunction(eventsModule(), function, args).isTrue();
    } catch (const EZRNError &e) {
        qWarning().noquote() << "gtd.events." + function << "failed:" << e.message();
        return false;
    }
}

constexpr double kSecondsPerDay = 86400.0;

// Days since 30.12.1899 with the time as the fraction; 0 for an invalid date.
double dayNumber(const QDateTime &dt)
{
    static const QDate epoch(1899, 12, 30);
    if (!dt.isValid())
        return 0;
    const double days = static_cast<double>(epoch.daysTo(dt.date()));
    const double fraction = dt.time().msecsSinceStartOfDay() / 1000.0 / kSecondsPerDay;
    // Before the epoch the fraction is subtracted, so the time of day is always added to the
    // magnitude: 31.12.1899 06:00 gives 1.25, and 29.12.1899 06:00 gives -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

// A tuple (year, month, day[, hour, minute, second]) as a date-time.
QDateTime tupleDateTime(const QVariantList &t)
{
    if (t.size() < 3)
        return {};
    const QDate d(t[0].toInt(), t[1].toInt(), t[2].toInt());
    // Elements past the end read as 0, so a tuple of three means midnight; a time out of range,
    // such as hour 25, falls back to midnight too.
    const QTime time(t.value(3).toInt(), t.value(4).toInt(), t.value(5).toInt());
    return QDateTime(d, time.isValid() ? time : QTime(0, 0));
}

// Subscribes the router under "*", once per server. A server that is a
// QObject is remembered through a guarded pointer: a later server made at
// the address of one destroyed (one start after another in a process) must
// be subscribed too.
void subscribeScriptRouter(IZRNServer *server)
{
    static IZRNServer *s_routed = nullptr;
    static QPointer<QObject> s_routedObject;
    if (!server)
        return;
    QObject *object = dynamic_cast<QObject *>(server);
    if (s_routed == server && (!object || s_routedObject == object))
        return;
    ComPtr<TDummyMapper> mapper = MakeCom<TDummyMapper>();
    if (SUCCEEDED(
            server->SubscribeEvent(QStringLiteral("*"), static_cast<INamedEventHandler *>(mapper.get())))) {
        // Recorded only after success, so a failed subscription is tried again at the next call.
        s_routed = server;
        s_routedObject = object;
    }
}

} // namespace

void StartScriptEventRouting(IZRNServer *server)
{
    // After a hold, call this only once TakeHeldScriptEvents has run: with the routing no longer
    // Hold, that function returns an empty list.
    scriptEventHold().routing = TScriptRouting::Route;
    subscribeScriptRouter(server);
}

void HoldScriptEvents(IZRNServer *server)
{
    // Set before subscribing, so the first event already finds the hold in place; the assignment
    // also drops events left from an earlier hold.
    scriptEventHold() = {TScriptRouting::Hold, {}};
    subscribeScriptRouter(server);
}

QList<TScriptEvent> TakeHeldScriptEvents()
{
    TScriptEventHold &hold = scriptEventHold();
    if (hold.routing != TScriptRouting::Hold)
        return {};
    // From here until StartScriptEventRouting, new events are accepted but neither queued nor sent
    // to the scripts.
    hold.routing = TScriptRouting::Pass;
    return std::exchange(hold.events, {});
}

void DeliverHeldScriptEvents(const QList<TScriptEvent> &events)
{
    // Calls the router directly, whatever the routing is. The results are dropped because the
    // senders were already told their events were accepted.
    for (const TScriptEvent &event : events)
        routeScriptEvent(event.name, event.data);
}

// Reads two answer forms. A tuple gives the verdict first and the text second, so (False,
// "locked") yields false with "locked". Anything else is taken as text, where empty means yes: a
// plain "locked" also yields false with "locked".
bool ReadScriptAnswer(const TPyObject &result, QString *answer)
{
    QString text;
    bool yes;
    if (!result.isNull() && result.typeName() == QLatin1String("tuple") && result.size() >= 2) {
        text = result.item(1).str();
        yes = result.item(0).isTrue();
    } else {
        text = result.str();
        yes = text.isEmpty();
    }
    if (answer)
        *answer = text;
    return yes;
}

bool FireScriptEvent(const QString &name, const QVariant &value)
{
    return callTruth(QStringLiteral("fire_event"), {name, value});
}

bool FireScriptUpdateServiceEvent(const QString &event, const QString &module, const QString &version,
                                  const QString &comment, int flag)
{
    return callTruth(QStringLiteral("fire_update_service_event"), {event, module, version, comment, flag});
}

bool FireScriptUpdateServiceErrorEvent(const QString &event, const QString &module, const QString &version,
                                       const QString &comment, const QString &detail1, const QString &detail2,
                                       int flag)
{
    return callTruth(QStringLiteral("fire_update_service_error_event"),
                     {event, module, version, comment, detail1, detail2, flag});
}

bool FireScriptEventId(const QString &name, int id, const QVariant &value)
{
    return callTruth(QStringLiteral("fire_event_id"), {name, id, value});
}

bool FireScriptEventStr(const QString &name, const QString &text, const TPyObject &object, QString *answer)
{
    return callAnswer(QStringLiteral("fire_event_str"), {name, text, QVariant::fromValue(object)}, answer);
}

bool FireScriptEventRecord(const QString &name, const QString &text, int value, QString *answer,
                           IUnknown *dataset)
{
    // A named local, so the handle's scope lasts until the call below has returned.
    const TPyHandleScope handle(dataset);
    return callAnswer(QStringLiteral("fire_event_str"), {name, text, value, handle.handle()}, answer);
}

bool FireScriptEventStrings(const QString &name, const QString &text, int value, QString *answer,
                            IZRNStrings *strings)
{
    QStringList lines;
    if (strings) {
        for (int i = 0, n = strings->GetCount(); i < n; ++i)
            lines.append(strings->GetString(i));
    }
    // Tested here as well as in callAnswer, because the dict is built before callAnswer is
    // reached.
    if (!PythonAvailable()) {
        if (answer)
            answer->clear();
        return false;
    }
    TPyObject dict;
    try {
        dict = StringListToPyDict(lines);
    } catch (const EZRNError &) {
        if (answer)
            answer->clear();
        return false;
    }
    return callAnswer(QStringLiteral("fire_event_str"), {name, text, value, QVariant::fromValue(dict)},
                      answer);
}

// Gives one name=value line per item, and an empty list for a null dict. Script errors are not
// caught here, so an EZRNError reaches the caller.
QStringList PyDictToStringListValues(const TPyObject &dict)
{
    QStringList lines;
    if (dict.isNull())
        return lines;
    // In the dict's own item order (a QVariantMap would sort the names).
    const QVariantList pairs =
        CallScriptFunction(QStringLiteral("builtins"), QStringLiteral("list"),
                           {QVariant::fromValue(dict.callMethod(QStringLiteral("items")))})
            .toVariant()
            .toList();
    for (const QVariant &pairValue : pairs) {
        const QVariantList pair = pairValue.toList();
        const QString name = pair.value(0).toString();
        const QVariant value = pair.value(1);
        QString text;
        QDateTime when;
        bool isDate = false;
        switch (value.typeId()) {
        case QMetaType::QDate:
            when = QDateTime(value.toDate(), QTime(0, 0));
            isDate = true;
            break;
        case QMetaType::QDateTime:
            when = value.toDateTime();
            isDate = true;
            break;
        case QMetaType::QTime:
            // Placed on the epoch day, a bare time counts zero days and leaves only its fraction:
            // 18:00 becomes 0.75.
            when = QDateTime(QDate(1899, 12, 30), value.toTime());
            isDate = true;
            break;
        // Any list is read as a date tuple; one with fewer than three elements gives an invalid
        // date, and so the current time below.
        case QMetaType::QVariantList:
            when = tupleDateTime(value.toList());
            isDate = true;
            break;
        default:
            break;
        }
        if (isDate) {
            double number = dayNumber(when);
            // Zero comes from an invalid date and also from midnight on the epoch day; both are
            // replaced by the current moment.
            if (number == 0)
                number = dayNumber(QDateTime::currentDateTime());
            // Fifteen significant digits leave ten decimals beside a five-digit day number, finer
            // than a millisecond. 1.1.2000 12:00 is written as 36526.5.
            text = QString::number(number, 'g', 15);
        } else if (value.isValid()) {
            text = value.metaType() == QMetaType::fromType<TPyObject>() ? value.value<TPyObject>().str()
                                                                        : value.toString();
            // QVariant would write a bool in lower case; this keeps Python's spelling.
            if (value.typeId() == QMetaType::Bool)
                text = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        }
        // An invalid value leaves the text empty, but its name still gets a line, as "name=".
        lines.append(name + u'=' + text);
    }
    return lines;
}
