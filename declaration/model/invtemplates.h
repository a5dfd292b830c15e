// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The templates of the inventories of documents: named lists of document
// lines in dd.opis_s (one row per template, key Ex;Name) and dd.opis_d (the
// lines, key Ex;Name;LRazdel;LRec). Ex 1 marks the samples shipped with the
// program, Ex 55 the user's templates. The routines here change the
// declaration database in one transaction each and refresh the open tables;
// the windows are in declaration/editors/templlist.h. Main thread.

#include "declaration/declaration_global.h"

#include <QtCore/QStringList>

inline constexpr int InvTemplateSampleEx = 1;
inline constexpr int InvTemplateUserEx = 55;

// The user's default template, the program setting "ШаблонОписи".
DECLARATION_EXPORT QString MarkedTemplateName();
DECLARATION_EXPORT void SetMarkedTemplateName(const QString &name);
// The template last chosen for the inventory window.
DECLARATION_EXPORT QString &ChosenTemplateName();

DECLARATION_EXPORT bool TemplateExists(int ex, const QString &name);
// The names of the templates of that kind, in the order of their key.
DECLARATION_EXPORT QStringList TemplateNames(int ex);

// Appends a user template named "Новый шаблон - N" with the least free N
// and answers the name.
DECLARATION_EXPORT QString NewTemplateName();
// Copies the lines of template (ex, name) into a new user template and
// answers its name; raises the installation error when the source is missing.
DECLARATION_EXPORT QString CopyTemplate(const QString &name, int ex);
// A new user template with the lines of the declaration's current inventory
// (dm.Opis); empty, with nothing made, when the inventory has no lines.
DECLARATION_EXPORT QString CreateTemplateFromInventory();
// Renames a user template with its lines (the mark follows); false, with a
// warning, when the new name is taken. An empty new name does nothing.
DECLARATION_EXPORT bool RenameTemplate(const QString &oldName, const QString &newName);

// Writes the lines of the named user templates into the exchange database
// `fileName` (made anew: an existing file is deleted first) and answers how
// many templates went. Raises with the message to show.
DECLARATION_EXPORT int UnloadTemplates(const QString &fileName, const QStringList &names);
// Reads the templates of an exchange database; a template whose name is
// taken is reported and skipped, the others load. Answers the names loaded.
// Raises with the message to show when the file cannot be read.
DECLARATION_EXPORT QStringList LoadTemplates(const QString &fileName);

// --- the lines of one template (ex, name) ---
// Numbers sections 1, 2 and 3 1, 2, ... in key order; other sections keep
// their numbers.
DECLARATION_EXPORT void RenumberTemplateSections(int ex, const QString &name);
// Moves line `from` of the section to number `to`: the other lines close up
// and make room. The line must not stand at `to` or `from` meanwhile: the
// caller parks it at -1 (as the stored number) before the call.
DECLARATION_EXPORT void MoveTemplateLine(int ex, const QString &name, int section, int from, int to);
// Makes number `at` free in the section by moving the lines from `at` on one
// down; answers the number the new line takes (1 in an empty section, and at
// most the line count + 1).
DECLARATION_EXPORT int MakeRoomForTemplateLine(int ex, const QString &name, int section, int at);
