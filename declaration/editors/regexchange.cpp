// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/regexchange.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/sheetfill.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "services/config/fieldutils.h"

#include <QtCore/QScopeGuard>

namespace {

// Moves a participant's data between the boxes of a sheet and the register of legal entities. The
// map below serves both directions: each pattern becomes a box field once its %s is replaced by
// the box prefix. FillFromRegister writes the box fields and then replaces the box's additional
// addresses, while the Append routines read both and hand them to the box editor services.
// TBoxAddressKey selects the address table and the rows of one box, and the address routines work
// either through SQL or directly on a table held in memory.
const QList<TReg_tiMapItem> s_registerMap = {
    {"NOMR3", "%s1"},
    {"INN", "%s4C"},
    {"KPP", "%s7"},
    {"ZAYV", "%s2"},
    {"ADRESS", "%s3"},
    {"KPP1", "%s71"},
    {"ZAYV_A", "%s2A"},
    {"ADRESS_A", "%s3A"},
    {"NOMR1", "%s4A"},
    {"NOMR2", "%s4B"},
    {"NLIC", "%s4D"},
    {"DLIC", "%s5"},
    {"REGNUM", "%s6A"},
    {"REGDATE", "%s6D"},
    {"G084P", "%s4P"},
    {"G0881", "%s81"},
    {"G0881CC", "%s81CC"},
    {"PASSP", "%s822"},
    {"PASSPD", "%s83"},
    {"PASSPVALDATE", "%s8VALDATE"},
    {"G08821", "%s821"},
    {"G08823", "%s823"},
    {"AUTHORITYID", "%sAUTHORITYID"},
    {"OGRN", "%s0"},
    {"KINDCODE", "%sKINDCODE"},
    {"POST", "%s3POST"},
    {"COUNTRYCODE", "%s31"},
    {"COUNTRYNAME", "%s31N"},
    {"SUBD", "%s3SUBD"},
    {"DISTRICT", "%sDISTRICT"},
    {"TOWN", "%sTOWN"},
    {"CITY", "%s3CITY"},
    {"STREET", "%s3STREET"},
    {"HOUSE", "%sHOUSE"},
    {"ROOM", "%sROOM"},
    {"AOID", "%sAOID"},
    {"AOGUID", "%sAOGUID"},
    {"OKATO", "%sOKATO"},
    {"OKTMO", "%sOKTMO"},
    {"POSTOFFICEBOXID", "%sPOSTOFFICEBOXID"},
    {"KINDCODE_A", "%sAKINDCODE"},
    {"POST_A", "%s3APOST"},
    {"COUNTRYCODE_A", "%s31A"},
    {"COUNTRYNAME_A", "%s31AN"},
    {"SUBD_A", "%s3ASUBD"},
    {"DISTRICT_A", "%sADISTRICT"},
    {"TOWN_A", "%sATOWN"},
    {"CITY_A", "%s3ACITY"},
    {"STREET_A", "%s3ASTREET"},
    {"HOUSE_A", "%sAHOUSE"},
    {"ROOM_A", "%sAROOM"},
    {"AOID_A", "%sAAOID"},
    {"AOGUID_A", "%sAAOGUID"},
    {"OKATO_A", "%sAOKATO"},
    {"OKTMO_A", "%sAOKTMO"},
    {"POSTOFFICEBOXID_A", "%sAPOSTOFFICEBOXID"},
    {"UITNCODE", "%sUITNCODE"},
    {"UITNCC", "%sUITNCC"},
    {"UITNCODE_A", "%sAUITNCODE"},
    {"UITNCC_A", "%sAUITNCC"},
    {"ISSUERCODE", "%sISSUERCODE"},
    {"AEOOWNERCODE", "%sAEOOWNERCODE"},
    {"AEOCOUNTRYCODE", "%sAEOCOUNTRYCODE"},
    {"AEODOCID", "%sAEODOCID"},
    {"AEOKINDCODE", "%sAEOKINDCODE"},
    {"AEOREREGCODE", "%sAEOREREGCODE"},
    {"AEODOCKINDCODE", "%sAEODOCKINDCODE"},
    {"PERSONID", "%sPERSONID"},
    {"MAILTO", "%sMAILTO"},
    {"TEL", "%sPHONE"},
    {"EPAY", "%sEPAY"},
    {"OGRN", "%s_OGRN"},
    {"INN", "%s_INN"},
    {"KPP", "%s_KPP"},
    {"KPP1", "%sA_KPP"},
};

const QString RegExchangeND = QStringLiteral("ND");
const QString RegExchangeNPP = QStringLiteral("NPP");
const QString RegExchangeNGR = QStringLiteral("NGR");
const QString RegExchangeUNIQ = QStringLiteral("UNIQ");

// Compares as text, so an integer key value 2 matches a field that reads "2". A missing field
// means no match. A key without fields would match any row, which is why callers leave first when
// the key has no table.
bool RegExchangeKeyMatches(TDataSet *data, const TBoxAddressKey &key)
{
    for (int i = 0; i < key.Fields.size(); ++i) {
        TField *field = data->FindField(key.Fields.at(i));
        if (!field || field->AsString() != key.Values.at(i).toString())
            return false;
    }
    return true;
}

// The parameters carry the names of the key fields, the same names that RegExchangeKeyWhere puts
// after its colons, so the two must change together.
dmsql::TValues RegExchangeKeyValues(const TBoxAddressKey &key)
{
    dmsql::TValues values;
    for (int i = 0; i < key.Fields.size(); ++i)
        values.append({key.Fields.at(i), key.Values.at(i)});
    return values;
}

// Field numbers start at 1 because %0 is the table in the statements built here. The key ND, NGR
// gives "%1 = :ND AND %2 = :NGR", and dmsql::Text receives the field names in that same order.
QString RegExchangeKeyWhere(const TBoxAddressKey &key)
{
    QStringList parts;
    for (int i = 0; i < key.Fields.size(); ++i)
        parts.append(QLatin1Char('%') + QString::number(i + 1) + QStringLiteral(" = :") + key.Fields.at(i));
    return parts.join(QStringLiteral(" AND "));
}

} // namespace

const QList<TReg_tiMapItem> &RegisterMap()
{
    return s_registerMap;
}

// With the prefix "G2", the pattern "%s4C" gives "G24C", the box field paired with INN.
QString RegisterBoxField(const TReg_tiMapItem &item, const QString &prefix)
{
    return QString::fromLatin1(item.Pattern).replace(QStringLiteral("%s"), prefix);
}

// A null record gives an empty string, the same as an empty value.
QString GetAddressRecordValue(const TRegisterRecord *record, const QString &name)
{
    return record ? record->Value(name).toString() : QString();
}

// Without the data module the key comes back unfilled, and the address routines do nothing for a
// key without a table. Otherwise it depends on the current record of the document, so build it
// while that record is still the right one.
TBoxAddressKey TBoxAddressKey::ForSheet(int sheetKind, const QString &prefix)
{
    TBoxAddressKey key;
    if (!dm)
        return key;
    // Here the key needs NPP as well as the document and the prefix, since one document can hold
    // several such sheets.
    if (sheetKind == 21) {
        key.Table = dm->KdtAddr;
        key.Fields = {RegExchangeND, RegExchangeNPP, RegExchangeNGR};
        key.Values = {dm->kdt->FieldByName(RegExchangeND)->AsString(),
                      dm->kdt->FieldByName(RegExchangeNPP)->AsInteger(), prefix};
    } else {
        // Kinds 1 to 10 use DtsAddr and the remaining ones DeclAddr, so 0 gives DeclAddr. Both are
        // keyed by the ND of the declaration.
        key.Table = sheetKind >= 1 && sheetKind <= 10 ? dm->DtsAddr : dm->DeclAddr;
        key.Fields = {RegExchangeND, RegExchangeNGR};
        key.Values = {dm->Decl->FieldByName(RegExchangeND)->AsString(), prefix};
    }
    return key;
}

// The callback gets a dataset standing on the row, either a query or the table itself, so it must
// copy what it wants to keep.
void ForEachBoxAddress(const TBoxAddressKey &key, const std::function<void(TDataSet *)> &row)
{
    if (!key.Table)
        return;
    if (dmsql::HasDatabase(key.Table)) {
        // UNIQ is added after the key fields, so its number is their count plus one: %3 for a
        // two-field key, %4 for a three-field one.
        std::unique_ptr<TcdsQuery> q = dmsql::Open(
            key.Table,
            dmsql::Text(key.Table,
                        QStringLiteral("SELECT * FROM %0 WHERE ") + RegExchangeKeyWhere(key) +
                            QStringLiteral(" ORDER BY %") + QString::number(key.Fields.size() + 1),
                        key.Fields + QStringList{RegExchangeUNIQ}),
            RegExchangeKeyValues(key));
        for (q->First(); !q->Eof(); q->Next())
            row(q.get());
        return;
    }
    // rows kept in memory only: in their UNIQ order
    TcdsTable *table = key.Table;
    if (!table->Active())
        return;
    // Positions are collected before any callback runs, so a callback that moves the table does
    // not disturb the scan. Rows with UNIQ 3 and 1 are visited as 1, 3; the record number decides
    // between equal values.
    QList<QPair<int, int>> order; // (UNIQ, record number)
    int number = 0;
    for (table->First(); !table->Eof(); table->Next(), ++number)
        if (RegExchangeKeyMatches(table, key))
            order.append({table->FieldByName(RegExchangeUNIQ)->AsInteger(), number});
    std::sort(order.begin(), order.end());
    for (const auto &[uniq, at] : order)
        if (table->Locate(RegExchangeUNIQ, uniq))
            row(table);
}

// ---- TBoxWriteTransaction ----

TBoxWriteTransaction::TBoxWriteTransaction(TcdsTable *table)
{
    // Opens the write on the database of the table's alias. Without a driver the object does
    // nothing, and Commit and the destructor then skip the database too.
    m_driver = dmsql::SqlDriver(table);
    if (auto *alias = qobject_cast<TZRNAlias *>(table->RemoteServer()))
        m_database = alias->Databasename;
    if (m_driver)
        SafeCallCheck(m_driver->BeginWrite(m_database));
}

// Leaving the scope without a completed Commit, for example through an exception, undoes the
// writes made since the constructor.
TBoxWriteTransaction::~TBoxWriteTransaction()
{
    if (m_driver && !m_committed)
        m_driver->RollbackWrite(m_database);
}

void TBoxWriteTransaction::Commit()
{
    if (m_driver)
        SafeCallCheck(m_driver->CommitWrite(m_database));
    // Set only after the driver's commit has passed its check, so a commit that throws still ends
    // in a rollback.
    m_committed = true;
}

// Deletes all address rows of the box and writes the given ones in their place, so an empty list
// simply clears them.
void ReplaceBoxAddresses(const TBoxAddressKey &key, const QList<TRegisterRecord> &rows)
{
    TcdsTable *table = key.Table;
    if (!table)
        return;
    if (dmsql::HasDatabase(table)) {
        // The delete and the inserts share one transaction; a failed insert therefore brings the
        // old rows back.
        TBoxWriteTransaction transaction(table);
        dmsql::Exec(table,
                    dmsql::Text(table, QStringLiteral("DELETE FROM %0 WHERE ") + RegExchangeKeyWhere(key),
                                key.Fields),
                    RegExchangeKeyValues(key));
        for (const TRegisterRecord &record : rows) {
            QStringList columns = key.Fields;
            dmsql::TValues values = RegExchangeKeyValues(key);
            for (const auto &[name, value] : record.Values) {
                // Key columns come from the key and not from the record, which may belong to
                // another box. UNIQ is not carried over, and names the table does not have are
                // dropped.
                if (columns.contains(name, Qt::CaseInsensitive) ||
                    name.compare(RegExchangeUNIQ, Qt::CaseInsensitive) == 0 || !dmsql::HasColumn(table, name))
                    continue;
                columns.append(table->FieldByName(name)->FieldName());
                // The number is the value's index before it is appended, which equals its column's
                // index. After two key fields the first extra value is P2, and the marks below
                // rely on this match.
                values.append({QStringLiteral("P%1").arg(values.size()), value});
            }
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i)
                marks.append(i < key.Fields.size() ? QLatin1Char(':') + key.Fields.at(i)
                                                   : QStringLiteral(":P%1").arg(i));
            QStringList names;
            for (const QString &column : std::as_const(columns))
                names.append(dmsql::Column(table, column));
            dmsql::Exec(table,
                        QStringLiteral("INSERT INTO ") + dmsql::Table(table) + QStringLiteral(" (") +
                            names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                            marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                        values);
        }
        transaction.Commit();
        // The rows were written past the open table, so it has to be reread to show them.
        if (table->Active())
            table->Refresh();
        return;
    }
    // rows kept in memory only
    if (!table->Active())
        return;
    // Deleting brings the following row under the cursor, so Next is called only for rows that are
    // kept; calling it after a delete would skip one.
    for (table->First(); !table->Eof();) {
        if (RegExchangeKeyMatches(table, key))
            table->Delete();
        else
            table->Next();
    }
    for (const TRegisterRecord &record : rows) {
        table->Append();
        for (const auto &[name, value] : record.Values)
            if (TField *field = table->FindField(name);
                field && name.compare(RegExchangeUNIQ, Qt::CaseInsensitive) != 0)
                field->SetAsVariant(value);
        // The key is written last so that it overrides any key values the record brought along.
        for (int i = 0; i < key.Fields.size(); ++i)
            table->FieldByName(key.Fields.at(i))->SetAsVariant(key.Values.at(i));
        table->Post();
    }
}

void FillFromRegister(int sheetKind, int settingsType, const TRegisterRecord &record, const QString &prefix,
                      bool onlyMarked)
{
    for (const TReg_tiMapItem &item : s_registerMap) {
        const QString name = RegisterBoxField(item, prefix);
        SetSheetFieldValue(settingsType, name, record.Value(QLatin1String(item.RegisterName)).toString(),
                           onlyMarked, QString(), sheetKind);
    }
    const TBoxAddressKey key = TBoxAddressKey::ForSheet(sheetKind, prefix);
    const QString guid = record.Value(QStringLiteral("GUID")).toString();
    // A record without a GUID has no addresses to fetch, and the empty list then clears those the
    // box had before. The replacement does not depend on onlyMarked, which applies to the box
    // fields alone.
    const QList<TRegisterRecord> rows =
        guid.isEmpty() ? QList<TRegisterRecord>() : BoxEditorServices().RegisterAddresses(guid);
    ReplaceBoxAddresses(key, rows);
}

// Appends "name=value" lines to the list without clearing it, so the result tells whether the list
// holds anything, including lines it had on entry.
bool GetRegisterValues(const QString &prefix, QStringList &list, const QList<TDataSet *> &tables)
{
    for (const TReg_tiMapItem &item : s_registerMap) {
        const QString name = RegisterBoxField(item, prefix);
        // The first open table that has the field supplies the value, so the order of the tables
        // sets their priority. Null and closed tables are passed over, and a field found nowhere
        // adds no line.
        for (TDataSet *table : tables) {
            TField *field = table && table->Active() ? table->FindField(name) : nullptr;
            if (!field)
                continue;
            list.append(
                QStringLiteral("%1=%2").arg(QLatin1String(item.RegisterName), GetFieldTransferText(field)));
            break;
        }
    }
    return !list.isEmpty();
}

// Shared by the three routines below; sheetKind must fit the tables, because it selects where the
// additional addresses are read.
static bool RegExchangeAppend(const QString &prefix, int registerKind, int sheetKind,
                              const QList<TDataSet *> &tables)
{
    TBoxEditorServices &services = BoxEditorServices();
    if (!services.RegisterAvailable()) {
        services.AppendParticipant({}, registerKind, {}); // says the register is not in the program
        return false;
    }
    QStringList values;
    if (!GetRegisterValues(prefix, values, tables))
        return false;
    QList<TRegisterRecord> addresses;
    // Each row is copied into a record of its own, as the dataset moves on after the callback. All
    // columns are taken, key fields included.
    ForEachBoxAddress(TBoxAddressKey::ForSheet(sheetKind, prefix), [&addresses](TDataSet *row) {
        TRegisterRecord record;
        for (int i = 0; i < row->FieldCount(); ++i)
            record.Values.append({row->Fields(i)->FieldName(), row->Fields(i)->AsVariant()});
        addresses.append(record);
    });
    return services.AppendParticipant(values, registerKind, addresses);
}

bool AppendParticipantToRegister(const QString &prefix, int registerKind)
{
    if (!dm)
        return false;
    // Kind 0 reads the addresses from DeclAddr; a field present in both tables is taken from Decl.
    return RegExchangeAppend(prefix, registerKind, 0, {dm->Decl, dm->decl_reg});
}

bool AppendKdtParticipantToRegister(const QString &prefix, int registerKind)
{
    if (!dm)
        return false;
    // Kind 21 adds the NPP of the current kdt record to the address key, so kdt must stand on the
    // intended sheet.
    return RegExchangeAppend(prefix, registerKind, 21, {dm->kdt, dm->kdt_reg});
}

bool AppendDtsParticipantToRegister(const QString &prefix, int registerKind)
{
    if (!dm)
        return false;
    // Any kind from 1 to 10 would select the same address table, DtsAddr, and the same key.
    return RegExchangeAppend(prefix, registerKind, 1, {dm->dts});
}
