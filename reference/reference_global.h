// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_REFERENCE_LIBRARY)
// Exports symbols while the library is built; its users import them.
#define REFERENCE_EXPORT Q_DECL_EXPORT
#else
#define REFERENCE_EXPORT Q_DECL_IMPORT
#endif
