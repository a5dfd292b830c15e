// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/clientregister.h"

#include "data/intf/zrn_record.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/reg_tiaddr.h"
#include "declaration/editors/regexchange.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/model/listservices.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/registers/fmreg_ti.h"
#include "reference/registers/reg_tiintf.h"
#include "services/config/zrn_stringsadapter.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>

#include <memory>

namespace {

// The fields of a register record as the list's Name=Value lines, dates as yyyy-MM-dd.
TClientRecord ClientFromRecord(IZRNDataRecord *record)
{
    TClientRecord client;
    // A null record gives a client without values. A field that cannot be fetched is left out, and
    // the others still go in.
    for (int i = 0; record && i < record->GetFieldCount(); ++i) {
        ComPtr<IZRNDataField> field;
        if (record->GetFieldByIndex(i, field.put()) != S_OK || !field)
            continue;
        QString text;
        const int type = field->GetDataType();
        // Only a date with a value takes this path. The field gives a day number with the time as
        // its fraction, and date() drops the time. A null date goes through GetAsString like the
        // other types.
        if ((type == ftDate || type == ftDateTime) && !field->IsNull()) {
            double when = 0;
            field->GetAsDateTime(&when);
            text = DateTimeToQDateTime(when).date().toString(QStringLiteral("yyyy-MM-dd"));
        } else {
            field->GetAsString(&text);
        }
        // RegisterRecordOfClient() splits these lines at the first "=", so a value may itself
        // contain that sign.
        client.values.append(field->GetFieldName() + u'=' + text);
    }
    return client;
}

// A register record (its current row) as the box editors' record: dates as
// day numbers, nulls empty.
TRegisterRecord RegisterRecordOf(IZRNDataRecord *record)
{
    TRegisterRecord result;
    for (int i = 0; record && i < record->GetFieldCount(); ++i) {
        ComPtr<IZRNDataField> field;
        if (record->GetFieldByIndex(i, field.put()) != S_OK || !field)
            continue;
        QVariant value;
        const int type = field->GetDataType();
        // A null field stays in the result under its name with an invalid QVariant, which keeps it
        // apart from an empty text. AppendParticipant() relies on this when it skips nulls.
        if (field->IsNull()) {
            value = QVariant();
        } else if (type == ftDate || type == ftDateTime) {
            double when = 0;
            field->GetAsDateTime(&when);
            // The day number is kept whole, time included, unlike the text form made by
            // ClientFromRecord().
            value = when;
        } else {
            QString text;
            field->GetAsString(&text);
            value = text;
        }
        result.Values.append({field->GetFieldName(), value});
    }
    return result;
}

// The participant box services over the register of legal entities: the
// choice of a participant, its additional addresses and the append of a
// box's participant with its addresses.
class TRegisterBoxEditorServices final : public TBoxEditorServices
{
public:
    // The register is looked up anew on each call and not stored, so the answer follows whatever
    // the host offers at that moment.
    bool RegisterAvailable() override { return bool(HostService<IZRNReg_ti>()); }
    bool SelectParticipant(const QString &inn, const QString &name, int kind, const QString &title,
                           TRegisterRecord &record) override
    {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        // Without a register the base class answers, as it does in AppendParticipant().
        if (!reg)
            return TBoxEditorServices::SelectParticipant(inn, name, kind, title, record);
        ComPtr<IZRNDataRecord> chosen;
        // Success without a record also counts as no choice, and the caller's record is then left
        // as it was.
        if (reg->SelectOrganisation(inn, name, kind, chosen.put(), title) != S_OK || !chosen)
            return false;
        record = RegisterRecordOf(chosen.get());
        return true;
    }
    QList<TRegisterRecord> RegisterAddresses(const QString &guid) override
    {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ComPtr<IZRNDataRecord> rows;
        QList<TRegisterRecord> addresses;
        // Tested from left to right: the register is asked only if it exists and the guid is not
        // empty. Each failure gives an empty list, the same result as a participant without
        // addresses.
        if (!reg || guid.isEmpty() || reg->GetAddresses(guid, rows.put()) != S_OK || !rows)
            return addresses;
        // RegisterRecordOf() reads the row the cursor is on, so each step of the loop adds one
        // address to the list.
        for (rows->First(); !rows->Eof(); rows->Next())
            addresses.append(RegisterRecordOf(rows.get()));
        return addresses;
    }
    bool AppendParticipant(const QStringList &values, int kind,
                           const QList<TRegisterRecord> &addresses) override
    {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        if (!reg)
            return TBoxEditorServices::AppendParticipant(values, kind, addresses);
        // The adapter works on a list it can change, so it gets a copy of the caller's values. The
        // copy is declared before the adapter and therefore outlives it.
        QStringList lines = values;
        const ComPtr<TZRNStringsAdapter> strings = TZRNStringsAdapter::CreateWrapping(&lines);
        // the addresses as rows of a memory table, every value as text
        auto rows = std::make_unique<TDataSet>();
        // Addresses need not have the same fields, so the table gets every name that occurs in one
        // of them, ignoring case. CITY and STREET in one address, city and ZIP in another, give
        // three columns: CITY, STREET, ZIP.
        QStringList names;
        for (const TRegisterRecord &address : addresses)
            for (const auto &[name, value] : address.Values)
                if (!names.contains(name, Qt::CaseInsensitive))
                    names.append(name);
        for (const QString &name : std::as_const(names))
            rows->FieldDefs().Add(name, ftString, 1000);
        ComPtr<IZRNDataRecord> record;
        // With no field names there is no table to create, and the register receives a null record
        // in place of the addresses.
        if (!names.isEmpty()) {
            rows->CreateDataSet();
            for (const TRegisterRecord &address : addresses) {
                rows->Append();
                // Null values are not assigned, so the column stays unset in that row and does not
                // turn into an empty text.
                for (const auto &[name, value] : address.Values)
                    if (!value.isNull())
                        rows->FieldByName(name)->SetAsString(value.toString());
                rows->Post();
            }
            // release() hands the table over to the record object; from here on the unique_ptr no
            // longer deletes it.
            record = MakeCom<TZRNDataRecord>(rows.release(), true).As<IZRNDataRecord>();
        }
        return reg->AddOrganisation(strings.get(), kind, record.get()) == S_OK;
    }
};

// A client of the list's Name=Value lines as a register record: dates
// (yyyy-MM-dd) as day numbers.
TRegisterRecord RegisterRecordOfClient(const TClientRecord &client)
{
    static const QRegularExpression isoDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    TRegisterRecord record;
    for (const QString &line : client.values) {
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without "=" as well as those with nothing before it, since neither names a
        // field.
        if (eq <= 0)
            continue;
        const QString value = line.mid(eq + 1);
        // The pattern checks the shape, fromString() the calendar. A value with a thirteenth month
        // passes the first and fails the second, so it stays text.
        const QDate date = isoDate.match(value).hasMatch() ? QDate::fromString(value, Qt::ISODate) : QDate();
        record.Set(line.left(eq), date.isValid() ? QVariant(QDateToDateTime(date)) : QVariant(value));
    }
    return record;
}

} // namespace

void InstallClientRegisterServices()
{
    // Fills the hooks of the shared declaration list services. The functions look up their host
    // services when they are called, not here, so installing does not need the register to be
    // present.
    TDeclListServices &s = DeclListServices();
    s.ClientRegisterAvailable = [] { return bool(HostService<IZRNReg_ti>()); };
    s.GetLastClient = []() -> std::optional<TClientRecord> {
        const ComPtr<IZRNLastClient> last = HostService<IZRNLastClient>();
        QString inn, kpp, name;
        // No service or no remembered client means no result. Otherwise inn, kpp and name are now
        // filled and serve as the fallback below.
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
        // A cancelled or failed choice returns no client, which the caller can tell apart from a
        // client without values.
        if (!last || last->SelectLastClient(record.put(), false, caption) != S_OK)
            return std::nullopt;
        return ClientFromRecord(record.get());
    };
    s.LookupClientField = [](const QString &inn, const QString &kpp, const QString &name) {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ComPtr<IZRNDataRecord> record;
        // Without a KPP the search goes by INN alone; with one, both must match. The result is an
        // empty text if the register, the organisation or the field is not found.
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
    // boxes 2, 8, 9 and 14 of a new declaration from its client, where the
    // type's field settings fill them from the register
    s.CopyAddressList = [](const TClientRecord *client) {
        // The boxes are filled in the open declaration, so there must be a client, a data module
        // and an active dataset that holds a row.
        if (!client || !dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
            return;
        const TRegisterRecord record = RegisterRecordOfClient(*client);
        // Each prefix stands for one box. The client is converted once above and the same record
        // serves all four.
        for (const char *prefix : {"G02", "G08", "G09", "G14"})
            FillFromRegister(0, GetDeclType(), record, QLatin1String(prefix), false);
    };
    // The service object is handed over by unique_ptr, so the receiver owns it;
    // UninstallClientRegisterServices() replaces it with null.
    SetBoxEditorServices(std::make_unique<TRegisterBoxEditorServices>());
    InstallReg_tiAddressWindows();
}

void UninstallClientRegisterServices()
{
    // Clears each hook that InstallClientRegisterServices() sets, including the box editor
    // services and the address windows. A hook added there needs its counterpart here, or it stays
    // set after the uninstall.
    TDeclListServices &s = DeclListServices();
    s.ClientRegisterAvailable = nullptr;
    s.GetLastClient = nullptr;
    s.ChooseClient = nullptr;
    s.LookupClientField = nullptr;
    s.CopyAddressList = nullptr;
    SetBoxEditorServices(nullptr);
    Reg_tiAddressHooks() = {};
}
