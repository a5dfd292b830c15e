// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_DATA_LIBRARY)
// Exports while the library itself is built; its users import.
#define DATA_EXPORT Q_DECL_EXPORT
#else
#define DATA_EXPORT Q_DECL_IMPORT
#endif
