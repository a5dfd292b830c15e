// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QMenu;
class QObject;
class QWidget;
class TTBCustomItem;

// The five edit commands (copy, cut, paste, select all, delete contents) of
// every window: built into pop-up menus (QMenu) and item-tree menus, their
// enabled state kept right for the focused control when the menu opens, and
// carried out on the focused control. A command item carries its command in
// its tag (the dynamic property "Tag" of a QAction). Main thread.

inline constexpr int ecCopy = 251;
inline constexpr int ecCut = 252;
inline constexpr int ecPaste = 253;
inline constexpr int ecSelectAll = 254;
inline constexpr int ecDeleteContents = 255;

// Separator, the five command items, separator; at the end or before the
// last visible action.
FRAMEWORK_EXPORT void InsertEditMenuItems(QObject *context, QMenu *menu, bool atEnd);
// On an item tree: for each command a visible item and a hidden one with the
// alternate shortcut.
FRAMEWORK_EXPORT void InsertEditMenuItemsTB(QObject *context, TTBCustomItem *menu, bool atEnd);
FRAMEWORK_EXPORT void InsertEditSubmenuItems(QObject *context, TTBCustomItem *submenu);
// Sets the enabled state of the command items below `menu` (a QMenu, an
// item, or the action of a mirrored item); other items are left alone.
FRAMEWORK_EXPORT void UpdateEditMenuStates(QObject *context, QObject *menu);
// The command of a clicked item (`sender`), carried out on the focused control.
FRAMEWORK_EXPORT void EditCommandClick(QObject *sender);
FRAMEWORK_EXPORT void RunEditCommand(int command);
FRAMEWORK_EXPORT bool EditCommandEnabled(int command);

// The text on the clipboard with the entry that marks it as code page 1251.
FRAMEWORK_EXPORT void CopyTextToClipboard(const QString &text);
// `text` is 8-bit (code page 1251); `size` counts the terminating zero.
FRAMEWORK_EXPORT void SetClipboardText(const char *text, int size);
// Adds the code-page entry to what the clipboard holds; raises
// "Не могу инициализировать буфер обмена" when the clipboard cannot be opened twice.
FRAMEWORK_EXPORT void AddClipboardLocale();
// The MIME type of the entry and its value (the Russian locale identifier).
FRAMEWORK_EXPORT QString ClipboardLocaleFormat();
FRAMEWORK_EXPORT QByteArray ClipboardLocaleValue();
