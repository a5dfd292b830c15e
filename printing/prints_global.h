// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_PRINTS_LIBRARY)
// Building the library itself exports the marked symbols.
#define PRINTS_EXPORT Q_DECL_EXPORT
#else
// Its users import them.
#define PRINTS_EXPORT Q_DECL_IMPORT
#endif
