// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

#if defined(DECLDESK_DOCUMENTS_LIBRARY)
// While the library itself is built its symbols are exported; users import them.
#define DOCUMENTS_EXPORT Q_DECL_EXPORT
#else
#define DOCUMENTS_EXPORT Q_DECL_IMPORT
#endif
