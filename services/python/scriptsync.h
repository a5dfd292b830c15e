// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <sys/types.h>

// The channel through which another process of the same user (a second
// instance of the program, or a program the scripts start) hands a request to
// the running host's scripts. Another process never makes the host evaluate
// text: a request names one entry of the script module "zrn.sync" (a public
// function defined there) and brings its arguments as data.
//
// The channel is a local socket in the user's runtime folder, readable and
// writable by its owner only; the host checks every peer's user id and
// refuses any other user. One request per connection: a line of JSON
// {"entry": name, "args": [...]}, answered by one line {"ok": true, "result":
// value} or {"ok": false, "error": text}. The host runs the entry on the main
// thread; a script error is also shown to the user. Main thread only.

// The socket's path for the current user.
SERVICES_EXPORT QString ScriptSyncChannelPath();

// Opens the channel (once; true when it listens). Another host of the user
// that still answers keeps its channel: the call then answers false.
SERVICES_EXPORT bool StartScriptSyncChannel(QString *error = nullptr);
SERVICES_EXPORT void StopScriptSyncChannel();
SERVICES_EXPORT bool ScriptSyncChannelListening();

// The client side: sends one request to the host's channel and waits for the
// answer. True when the entry ran; `result` gets its value, `error` the reason
// otherwise.
SERVICES_EXPORT bool SendScriptSyncRequest(const QString &entry, const QVariantList &args, QVariant *result,
                                           QString *error, int timeoutMs = 10000);

// For tests: the user id that peers are compared with (by default the
// process's effective user id). A negative value restores the default.
SERVICES_EXPORT void SetScriptSyncOwnerUidForTests(qint64 uid);
