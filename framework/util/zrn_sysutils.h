// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QPixmap>

class QPainter;

// Routines that touch the operating system: the system version tests, the
// temporary folder and the program's temporary files, deleting files by mask,
// exporting and importing a registry branch, and drawing an image or a text
// aligned in a rectangle. Main thread, except the temporary files (any thread).

// The system answers as Windows 7 with service pack 1 (6.1.7601): the oldest
// version on which every feature of the program is on.
FRAMEWORK_EXPORT bool IsWindowsVersionOrGreater(int major, int minor, int servicePack);
FRAMEWORK_EXPORT bool IsWindows7OrGreater();
FRAMEWORK_EXPORT bool IsWindows7();
// The process DPI awareness is Qt's business here: always 0 (unavailable).
FRAMEWORK_EXPORT int SetDpiAwareness(int level);

// The system temporary folder with a trailing separator.
FRAMEWORK_EXPORT QString GetTempDir();
// Deletes every file of the folder (hidden ones too) that matches the mask
// ("*.tmp"); a missing folder and failures are ignored.
FRAMEWORK_EXPORT void DeleteFilesByMask(const QString &folder, const QString &mask);

// Exports the registry key ("HKCU\Software\...") into a ".reg" file, leaving
// out the entries of the per-machine folders "РабочийКаталог" and
// "ВременныйКаталог"; false when the key does not exist. Raises EZRNError when
// the file cannot be written.
FRAMEWORK_EXPORT bool ExportRegistryKey(const QString &key, const QString &file);
// Imports a ".reg" file; raises EZRNError when it cannot be read or parsed
// (nothing is changed then).
FRAMEWORK_EXPORT void ImportRegistryFile(const QString &file);

// A new, empty temporary file in the folder (the system temporary folder when
// empty) with the extension ("xml" or ".xml"; "tmp" in any case keeps the
// system's own name), never one that existed before. The file is listed for
// CleanupTempFiles. Raises EZRNError when no file can be made.
FRAMEWORK_EXPORT QString CreateTempFile(const QString &folder, const QString &extension);
// Deletes the listed temporary files that still exist; for a ".DB" table every
// file of its folder with the same base name goes too. Runs by itself when
// the application object is destroyed.
FRAMEWORK_EXPORT void CleanupTempFiles();

// Alignment: 0 left, 1 right, 2 centred.
// Draws images[index] in the rectangle, vertically centred, 2 pixels in from
// the aligned position; clipped to the rectangle when it does not fit.
FRAMEWORK_EXPORT void DrawImageAligned(const QList<QPixmap> &images, QPainter *canvas, const QRect &rect,
                                       int alignment, int index);
// Draws the text with its top at rect.top + y: at rect.left + x (0), 3 pixels
// in from the right edge (1) or centred (2), clipped to the rectangle.
FRAMEWORK_EXPORT void DrawTextAligned(QPainter *canvas, const QRect &rect, int x, int alignment,
                                      const QString &text, int y);
