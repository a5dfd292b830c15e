// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

// decldesk_pymodules: what every Python extension module of the program links.
#if defined(DECLDESK_PYMODULES_LIBRARY)
#define PYMODULES_EXPORT Q_DECL_EXPORT
#else
#define PYMODULES_EXPORT Q_DECL_IMPORT
#endif

// decldesk_xmldocs: the windows and data module of the extension module zrnxmldocs.
#if defined(DECLDESK_XMLDOCS_LIBRARY)
#define XMLDOCS_EXPORT Q_DECL_EXPORT
#else
#define XMLDOCS_EXPORT Q_DECL_IMPORT
#endif

// decldesk_freedoc: the free-form document editor of zrnxmldocs.
#if defined(DECLDESK_FREEDOC_LIBRARY)
#define FREEDOC_EXPORT Q_DECL_EXPORT
#else
#define FREEDOC_EXPORT Q_DECL_IMPORT
#endif
