// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_EXCHANGE_LIBRARY)
// The library's own build exports its symbols; its users import them.
#define EXCHANGE_EXPORT Q_DECL_EXPORT
#else
#define EXCHANGE_EXPORT Q_DECL_IMPORT
#endif
