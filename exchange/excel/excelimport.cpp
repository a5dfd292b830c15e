// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/excelimport.h"

#include "data/intf/zrn_record.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/registry/registry.h"

namespace {

// Runs the host's Excel import service and remembers, per user, the file and profile it last
// worked with. Each load obtains the service first, so a host without it raises EXLImportError
// before a setting is read or a control disabled. The remembered file and profile go in by
// pointer, so the service can change them. LoadFromExcel stores them only when the result is
// neither 2 nor 7, while LoadDataSetFromExcel stores the file whatever the result.
bool XlsImportCancelled(int result)
{
    return result == 2 || result == 7;
}

// Raises instead of answering null, so callers use the result unchecked.
ComPtr<IZRNXLSImport> XlsImportService()
{
    ComPtr<IZRNXLSImport> service = HostService<IZRNXLSImport>();
    if (!service)
        ExcelImportMissing();
    return service;
}

// The default also serves when the host offers no configuration service.
QString XlsOtherSetting(const QString &ident, const QString &defaultValue)
{
    if (ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        return config->ReadString(QStringLiteral("Настройки\\Прочие"), ident, defaultValue);
    return defaultValue;
}

} // namespace

void ExcelImportMissing()
{
    throw EXLImportError(QStringLiteral("Не загружен модуль импорта данных из Excel"));
}

QString ReadUserSettingText(const QString &section, const QString &name, const QString &defaultValue)
{
    return TRegistryIniFile(GetProfileRegKey() + QStringLiteral("\\Пользователь"))
        .ReadString(section, name, defaultValue);
}

void WriteUserSettingText(const QString &section, const QString &name, const QString &value)
{
    TRegistryIniFile(GetProfileRegKey() + QStringLiteral("\\Пользователь")).WriteString(section, name, value);
}

int LoadFromExcel(const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize, int flag)
{
    ComPtr<IZRNXLSImport> service = XlsImportService();
    QString profile = ReadUserSettingText(QStringLiteral("Excel\\Последний"), kind);
    if (target)
        target->DisableControls();
    // The destructor turns the controls back on at every way out, including an exception from
    // Import; a null target is skipped.
    struct Enable
    {
        IZRNDataRecord *record;
        ~Enable()
        {
            if (record)
                record->EnableControls();
        }
    } enable{target};
    QString file;
    // Without the setting the service gets an empty file name. The value's name is kind and
    // profile joined with no separator: "act" and "Main" give "actMain".
    if (XlsOtherSetting(QStringLiteral("LOAD_LAST_FILE"), QString()) == QStringLiteral("Да"))
        file = ReadUserSettingText(QStringLiteral("Excel"), kind + profile);
    const int result = service->Import(kind, &file, &profile, target, customize, flag);
    // The profile is the one the service left, so the file is stored under the profile used, which
    // may differ from the one read above.
    if (!XlsImportCancelled(result)) {
        WriteUserSettingText(QStringLiteral("Excel"), kind + profile, file);
        WriteUserSettingText(QStringLiteral("Excel\\Последний"), kind, profile);
    }
    return result;
}

int LoadScriptFileFromExcel(QString *fileName, IZRNDataRecord *target)
{
    ComPtr<IZRNXLSImport> service = XlsImportService();
    // Starts empty and is dropped afterwards: this load neither reads nor changes the remembered
    // profile.
    QString profile;
    return service->Import(QStringLiteral("get_xlsdata"), fileName, &profile, target, nullptr, 0);
}

void LoadDataSetFromExcel(TDataSet *dataSet, const QString &section, const QString &kind)
{
    ComPtr<IZRNXLSImport> service = XlsImportService();
    const QString placeNo = XlsOtherSetting(QStringLiteral("ВорсиланРабочееМесто"), QStringLiteral("01"));
    QString file = ReadUserSettingText(section, kind);
    QString profile = kind;
    ComPtr<IZRNXLSCustomize> customize = MakeCom<TZRNXLSSimpleCustomize>(kind, section, placeNo);
    ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(dataSet, false);
    const int result = service->Import(kind, &file, &profile, record.get(), customize.get(), 0);
    WriteUserSettingText(section, kind, file);
    if (!XlsImportCancelled(result))
        ShowInfoMsg(QStringLiteral("Загрузка данных успешно завершена."));
}

TZRNXLSSimpleCustomize::TZRNXLSSimpleCustomize(const QString &kind, const QString &section,
                                               const QString &placeNo)
    : m_kind(kind), m_section(section), m_placeNo(placeNo)
{}

HRESULT TZRNXLSSimpleCustomize::GetProfile(IZRNXLSProfile **profile)
{
    if (!profile)
        return E_POINTER;
    auto *simple = new TZRNXLSSimpleProfile(GetProfileRegKey() + QStringLiteral("\\Настройки"), m_section,
                                            m_kind, m_kind, m_placeNo);
    // This reference belongs to the caller, who must release it, as COM requires of an interface
    // given through an out parameter.
    simple->AddRef();
    *profile = static_cast<IZRNXLSProfile *>(simple);
    return S_OK;
}
