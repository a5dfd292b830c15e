// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QtGlobal>

class QObject;
class QWidget;

// Handles of windows and image lists that cross interfaces as integers.
// A handle is issued for a live object and resolves back only while that
// object lives, so a stale or made-up number never reaches a pointer. 0 is
// no object. Main thread.
FRAMEWORK_EXPORT quintptr HandleOf(QObject *object);
FRAMEWORK_EXPORT QObject *ObjectFromHandle(quintptr handle);
FRAMEWORK_EXPORT QWidget *WidgetFromHandle(quintptr handle);
