// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class QIODevice;
class QWidget;

// The form resource loader, in a library of its own (libdecldesk_uiloader.so)
// that the forms open at their first resource: Qt's UI tools and the OpenGL
// libraries under them are then not loaded at every start of the program.
// Main thread.

// The widget tree of the .ui form read from `device`, made a child of
// `parent`; nullptr with the loader's text in `error` when it cannot be read.
extern "C" Q_DECL_EXPORT QWidget *DecldeskLoadUiForm(QIODevice *device, QWidget *parent, QString *error);
