// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/clientregister.h"

#include "declaration/editors/reg_tiaddr.h"
#include "declaration/model/listservices.h"
#include "framework/core/hostserver.h"
#include "platform/db/dbtypes.h"
#include "reference/registers/fmreg_ti.h"
#include "reference/registers/reg_tiintf.h"

#include <QtCore/QDate>

namespace {

// The fields of a register record as the list's Name=Value lines, dates as yyyy-MM-dd.
TClientRecord ClientFromRecord(IZRNDataRecord *record)
{
    TClientRecord client;
    for (int i = 0; record && i < record->GetFieldCount(); ++i) {
        ComPtr<IZRNDataField> field;
        if (record->GetFieldByIndex(i, field.put()) != S_OK || !field)
            continue;
        QString text;
        const int type = field->GetDataType();
        if ((type == ftDate || type == ftDateTime) && !field->IsNull()) {
            double when = 0;
            field->GetAsDateTime(&when);
            text = DateTimeToQDateTime(when).date().toString(QStringLiteral("yyyy-MM-dd"));
        } else {
            field->GetAsString(&text);
        }
        client.values.append(field->GetFieldName() + u'=' + text);
    }
    return client;
}

} // namespace

void InstallClientRegisterServices()
{
    TDeclListServices &s = DeclListServices();
    s.ClientRegisterAvailable = [] { return bool(HostService<IZRNReg_ti>()); };
    s.GetLastClient = []() -> std::optional<TClientRecord> {
        const ComPtr<IZRNLastClient> last = HostService<IZRNLastClient>();
        QString inn, kpp, name;
        if (!last || last->GetLastClient(&inn, &kpp, &name) != S_OK)
            return std::nullopt;
        ComPtr<IZRNDataRecord> record;
        if (last->SelectLastClient(record.put(), true, QString()) == S_OK)
            return ClientFromRecord(record.get());
        // no longer in the register: what the run remembers of it
        return TClientRecord{
            {QStringLiteral("INN=") + inn, QStringLiteral("KPP=") + kpp, QStringLiteral("ZAYV=") + name}};
    };
    s.ChooseClient = [](const QString &caption) -> std::optional<TClientRecord> {
        const ComPtr<IZRNLastClient> last = HostService<IZRNLastClient>();
        ComPtr<IZRNDataRecord> record;
        if (!last || last->SelectLastClient(record.put(), false, caption) != S_OK)
            return std::nullopt;
        return ClientFromRecord(record.get());
    };
    s.LookupClientField = [](const QString &inn, const QString &kpp, const QString &name) {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ComPtr<IZRNDataRecord> record;
        const bool found =
            reg && (kpp.isEmpty() ? reg->LocateOrganisation(QStringLiteral("INN"), inn, record.put())
                                  : reg->LocateOrganisation(QStringLiteral("INN;KPP"), QVariantList{inn, kpp},
                                                            record.put())) == S_OK;
        ComPtr<IZRNDataField> field;
        QString text;
        if (found && record->FindField(name, field.put()) == S_OK && field)
            field->GetAsString(&text);
        return text;
    };
    InstallReg_tiAddressWindows();
}

void UninstallClientRegisterServices()
{
    TDeclListServices &s = DeclListServices();
    s.ClientRegisterAvailable = nullptr;
    s.GetLastClient = nullptr;
    s.ChooseClient = nullptr;
    s.LookupClientField = nullptr;
    Reg_tiAddressHooks() = {};
}
