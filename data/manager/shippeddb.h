// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

struct IZRNConfig;

// Where the program keeps its own copy of a database it ships read-only (the
// reference data): the file (a resource path such as ":/...") that the start
// copies into place when the shipped file is missing or damaged. The floor
// that ships the database installs the routine (the setter answers the one
// before); without one, or for a database it does not know (empty answer),
// nothing can be restored. Main thread.
using TShippedDatabaseSource = std::function<QString(const QString &database)>;
DATA_EXPORT TShippedDatabaseSource SetShippedDatabaseSource(TShippedDatabaseSource routine);
DATA_EXPORT QString ShippedDatabaseSource(const QString &database);

// True when the database is configured read-only ("readonly" = "Да"): the
// program never writes it, the structure update leaves it alone.
DATA_EXPORT bool IsReadOnlyDatabaseValue(const QString &value);
// The same read from the database's section of the configuration
// ("Databases\<database>"); false without a configuration.
DATA_EXPORT bool DatabaseConfiguredReadOnly(IZRNConfig *config, const QString &database);

// The folder of the structure templates of the databases the program makes
// (IDBStructureTemplate, data/intf/dbtemplateintf.h): db3/templates/ beside
// the program, or the folder set (empty: none; the setter answers the one
// set before, nullopt for the program's own). Main thread.
DATA_EXPORT std::optional<QString> SetStructureTemplateFolder(std::optional<QString> folder);
DATA_EXPORT QString StructureTemplateFolder();
// Set to a folder, the structure update saves there each database whose
// tables it has all just made, as its template, and copies no template
// itself: how the build makes the program's templates.
inline constexpr char StructureTemplatesOutVar[] = "DECLDESK_MAKE_STRUCTURE_TEMPLATES";
