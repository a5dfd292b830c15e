// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QString>

struct IDatabaseList;
struct IUnknown;

// Where the nomenclature database and the settings database live, and the
// units-of-measure lookups of the classifier EDIZM. Main thread only.

// With ZRN_EXTERNAL_DBCONFIG exactly "1" and a file ".dbconfig" beside the
// program: copies the keys of the database's section, in file order, into
// its parameters; true when one of them is "type".
REFERENCE_EXPORT bool ReadExternalDbConfig(const QString &database, IDatabaseList *databases);
// "ТН ВЭД": the external configuration when it names a type; otherwise
// db3/tnved.db3 beside the program, "DBCIPHER", read-only (whatever was
// stored before). Nothing without a database list.
REFERENCE_EXPORT void RegisterTnvedDatabase(IUnknown *server);
// A plain SQLite database without a file gets `path`; any other configuration stays.
REFERENCE_EXPORT void RegisterSqliteDatabaseIfUnset(IUnknown *server, const QString &database,
                                                    const QString &path);
// "Настройки": db3/config.db3 when nothing else is configured for it.
REFERENCE_EXPORT void RegisterSettingsDatabase(IUnknown *server);

// A field's text of the EDIZM row with that KOD, through the database
// manager; the default for an empty code or no row (a null value is empty).
REFERENCE_EXPORT QString GetEdIzmField(const QString &code, const QString &field,
                                       const QString &defaultValue);
REFERENCE_EXPORT QString GetEdIzmShortName(const QString &code, const QString &defaultValue);
REFERENCE_EXPORT QString GetEdIzmFullName(const QString &code, const QString &defaultValue);
// KOD of the row whose KRNAIM is the name.
REFERENCE_EXPORT QString GetEdIzmCodeByName(const QString &name, const QString &defaultValue);
// SIGN as an integer; 0 for an empty or unknown code or a value that is not a number.
REFERENCE_EXPORT int GetEdIzmSign(const QString &code);
// Bit 0 of SIGN: the quantity follows from the weight.
REFERENCE_EXPORT bool IsEdIzmWeightUnit(const QString &code);
// 1 with bit 1 of SIGN, else 0.001 with bit 2, else 1000.
REFERENCE_EXPORT double GetEdIzmWeightFactor(const QString &code);
