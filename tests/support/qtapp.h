// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QWidget;

// Every test executable runs inside one QApplication (offscreen platform),
// created by the shared test main before the first test.

// Runs `body` from inside the application's event loop and returns when it has
// finished, so that code which needs a running loop (queued calls, modal
// dialogs answered from a queue, timers) behaves as in the program. A body
// that is still running after `timeoutMs` fails the test and the loop quits.
void RunInEventLoop(const std::function<void()> &body, int timeoutMs = 30000);

// Processes pending events (posted events, deferred deletes) once.
void ProcessPendingEvents();

// Once a modal window runs (checked every 20 ms), calls `act` with it; `act`
// must close it. Gives up with a failure when none runs within `timeoutMs`,
// so a poll never outlives its test.
void WhenModal(std::function<void(QWidget *)> act, int timeoutMs = 10000);
