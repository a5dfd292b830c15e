// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_PRINTING_LIBRARY)
// Defined only while this library itself is built; its users import.
#define PRINTING_EXPORT Q_DECL_EXPORT
#else
#define PRINTING_EXPORT Q_DECL_IMPORT
#endif
