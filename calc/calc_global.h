// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_CALC_LIBRARY)
// Set while the calc library itself is built; its users import instead.
#define CALC_EXPORT Q_DECL_EXPORT
#else
#define CALC_EXPORT Q_DECL_IMPORT
#endif
