// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

// decldesk_pyexchange: the native side of the extension modules zrnxmlsoap,
// zrnxmlarch, zrndeclarch and zrnxmlview.
#if defined(DECLDESK_PYEXCHANGE_LIBRARY)
#define PYEXCHANGE_EXPORT Q_DECL_EXPORT
#else
#define PYEXCHANGE_EXPORT Q_DECL_IMPORT
#endif
