// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_BROWSER_LIBRARY)
// Exports the library's symbols while building it, imports them elsewhere.
#define BROWSER_EXPORT Q_DECL_EXPORT
#else
#define BROWSER_EXPORT Q_DECL_IMPORT
#endif
