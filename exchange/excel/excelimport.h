// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/excel/xlscustomize.h"
#include "exchange/exchange_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QString>

class TDataSet;
struct IZRNDataRecord;

// The host's calls of the Excel import module (IZRNXLSImport, asked from the
// server object) with the files and profiles remembered per user between
// imports: "Excel\Последний" (last profile per kind), "Excel" (last file per
// kind and profile) and, for a plain dataset, the caller's own section.
// Main thread.

class EXCHANGE_EXPORT EXLImportError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// Raises EXLImportError "Не загружен модуль импорта данных из Excel".
[[noreturn]] EXCHANGE_EXPORT void ExcelImportMissing();

// Per-user text settings under the settings profile's key + "\Пользователь".
EXCHANGE_EXPORT QString ReadUserSettingText(const QString &section, const QString &name,
                                            const QString &defaultValue = QString());
EXCHANGE_EXPORT void WriteUserSettingText(const QString &section, const QString &name, const QString &value);

// The import window's result: 2 or 7 when nothing was imported.
EXCHANGE_EXPORT int LoadFromExcel(const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize,
                                  int flag);
// The scripts' load (`_system.get_xlsdata`): the window opened on the file,
// under the import kind "get_xlsdata", no customisation; the file comes back
// as the window had it.
EXCHANGE_EXPORT int LoadScriptFileFromExcel(QString *fileName, IZRNDataRecord *target);
// The import of a plain dataset with a profile kept in the registry.
EXCHANGE_EXPORT void LoadDataSetFromExcel(TDataSet *dataSet, const QString &section, const QString &kind);

// Gives a TZRNXLSSimpleProfile over "<settings profile key>\Настройки" \ section.
class EXCHANGE_EXPORT TZRNXLSSimpleCustomize final : public TZRNXLSCustomize
{
public:
    TZRNXLSSimpleCustomize(const QString &kind, const QString &section, const QString &placeNo);
    HRESULT GetProfile(IZRNXLSProfile **profile) override;

private:
    QString m_kind;
    QString m_section;
    QString m_placeNo;
};
