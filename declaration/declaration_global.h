// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_DECLARATION_LIBRARY)
// Exported while the library itself is built, imported by its users.
#define DECLARATION_EXPORT Q_DECL_EXPORT
#else
#define DECLARATION_EXPORT Q_DECL_IMPORT
#endif
