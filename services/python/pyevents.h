// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/python/pybridge.h"
#include "services/services_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

struct IZRNServer;
struct IZRNStrings;
struct IUnknown;

// The scripts take part in the host's events through gtd.events. These calls
// never show anything: an unavailable engine or a script error answers "no".

// Subscribes the script router under "*" (once per server). Every event the
// server fires then reaches gtd.events.fire_event(name, data); a false answer
// other than None refuses it. A missing or failing gtd.events has no opinion:
// the event is accepted and the error written to the log once.
SERVICES_EXPORT void StartScriptEventRouting(IZRNServer *server);

// The events of a start whose scripts start later: the router is subscribed
// now, and what the server fires until TakeHeldScriptEvents is kept in order
// (each accepted: no script has heard it). Once per start.
struct TScriptEvent
{
    QString name;
    QString data;
};
SERVICES_EXPORT void HoldScriptEvents(IZRNServer *server);
// The events kept since HoldScriptEvents, at the scripts' start; from then
// until StartScriptEventRouting the events are neither kept nor routed, as
// before a router is subscribed.
SERVICES_EXPORT QList<TScriptEvent> TakeHeldScriptEvents();
// Hands the kept events to the scripts in order, once they are routed; the
// answers are not asked (the events are past).
SERVICES_EXPORT void DeliverHeldScriptEvents(const QList<TScriptEvent> &events);

// The truth value of gtd.events.fire_event(name, value).
SERVICES_EXPORT bool FireScriptEvent(const QString &name, const QVariant &value);
// The update service's events for the scripts: the truth value of
// gtd.events.fire_update_service_event(event, module, version, comment, flag)
// and of fire_update_service_error_event(..., detail1, detail2, flag).
SERVICES_EXPORT bool FireScriptUpdateServiceEvent(const QString &event, const QString &module,
                                                  const QString &version, const QString &comment, int flag);
SERVICES_EXPORT bool FireScriptUpdateServiceErrorEvent(const QString &event, const QString &module,
                                                       const QString &version, const QString &comment,
                                                       const QString &detail1, const QString &detail2,
                                                       int flag);
// The truth value of gtd.events.fire_event_id(name, id, value).
SERVICES_EXPORT bool FireScriptEventId(const QString &name, int id, const QVariant &value);
// gtd.events.fire_event_str(name, text, object): the script answer (a tuple
// (flag, text), or a text that accepts when empty).
SERVICES_EXPORT bool FireScriptEventStr(const QString &name, const QString &text, const TPyObject &object,
                                        QString *answer);
// The dataset travels as a handle (see pyhandles.h) valid during the call.
SERVICES_EXPORT bool FireScriptEventRecord(const QString &name, const QString &text, int value,
                                           QString *answer, IUnknown *dataset);
// The strings travel as a dict name -> value (first line of a name wins).
SERVICES_EXPORT bool FireScriptEventStrings(const QString &name, const QString &text, int value,
                                            QString *answer, IZRNStrings *strings);

// Reads a script answer: (flag, text) or a text that accepts when empty.
SERVICES_EXPORT bool ReadScriptAnswer(const TPyObject &result, QString *answer);

// dict -> "Name=Value" lines where dates and date-times become the day number
// (days since 30.12.1899, fraction for the time; a zero one is now) written in
// general format, None an empty value, anything else its text.
SERVICES_EXPORT QStringList PyDictToStringListValues(const TPyObject &dict);
