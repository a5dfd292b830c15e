// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtGui/QImage>

// The image of `fileName` (a resource path too) read as `format` only. Qt's
// reader, even when told the format, first asks every image format plug-in
// whether it reads it, loading them all (the SVG module among them); our own
// images are of a format we know. A null image when the file is missing or
// not of that format.
FRAMEWORK_EXPORT QImage ReadImageOfFormat(const QString &fileName, const char *format);
