// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "services/python/scripthostintf.h"
#include "services/services_global.h"

// Mail lives in a library of its own (libdecldesk_mail.so, sendmail.h) that
// the program opens at the first mail: Qt Network, the TLS and Kerberos
// libraries under it are then not loaded at every start. Main thread.

// The entry point of the mail library: a new mail service, its reference the caller's.
extern "C" Q_DECL_EXPORT IZRNMailService *DecldeskCreateMailService();

// The mail service the main window offers: it opens the mail library at its
// first call and hands every call on. When the library cannot be opened a
// call fails with E_FAIL, the reason in SendFiles' `error` (and in the log).
SERVICES_EXPORT ComPtr<IZRNMailService> CreateMailServiceLoader();
