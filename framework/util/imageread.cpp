// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/imageread.h"

#include <QtGui/QImageReader>

// Decodes through a QImageReader tied to the caller's format, with detection by content off.
QImage ReadImageOfFormat(const QString &fileName, const char *format)
{
    QImageReader reader(fileName, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}
