// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/excel/xlsprofile.h"

#include "data/codecs/kbm_tools.h"
#include "data/intf/zrn_record.h"
#include "data/intf/zrn_stream.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

#include <QtCore/QBuffer>
#include <QtCore/QDebug>

namespace {

// Trimming as the profile names are compared: code units up to U+0020 go.
QString xlsTrimUpper(const QString &text)
{
    // The two ends close in until each meets a character above U+0020: for two spaces, "Ab" and a
    // tab, begin is 2, end is 4, and the result is "AB". Blanks alone give an empty string. A
    // no-break space (U+00A0) stays, unlike with QString::trimmed().
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin).toUpper();
}

// Sets the error text and returns the code in one step, so a bounds check can end with a single
// return.
HRESULT xlsListError(int position)
{
    SetLastErrorText(QStringLiteral("List index out of bounds (%1)").arg(position));
    return E_INVALIDARG;
}

QByteArray xlsSave(TDataSet &table, bool compress)
{
    // The buffer writes straight into these bytes, so they are declared first and outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    SaveMemTableToStream(table, buffer, compress);
    return bytes;
}

// The compressed flag must match the one given to xlsSave: true for the whole store, false for the
// tables held inside it.
void xlsLoad(TDataSet &table, const QByteArray &bytes, bool compressed)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadMemTableFromStream(table, buffer, compressed);
}

// The profile could not be written back: said to the user and to the log.
void xlsNotSaved(const QString &profileType, const QString &name, const QString &error)
{
    qWarning().noquote() << "Excel import profile not saved:" << profileType << name << error;
    ShowErrorMsg(QStringLiteral("Профиль загрузки \"%1\" не сохранён: %2").arg(name, error));
}

} // namespace

QString StripFieldPrefix(const QString &text)
{
    // One prefix goes, not all: "FLD:FLD:X" gives "FLD:X", and "fld:X" stays as it is.
    return text.startsWith(QLatin1String("FLD:"), Qt::CaseSensitive) ? text.mid(4) : text;
}

// GetFieldName strips the name once more, so an entry made from "FLD:FLD:X" has the name "FLD:X"
// and the field name "X". SetValue, by contrast, keeps the prefix of the text it is given.
TZRNXLSConfigItem::TZRNXLSConfigItem(const QString &name, const QString &value, int index, void *tag,
                                     bool flag)
    : m_tag(tag), m_name(StripFieldPrefix(name)), m_value(StripFieldPrefix(value)), m_index(index),
      m_flag(flag)
{}

// --- descriptor ----------------------------------------------------------------------

TZRNXLSBaseProfile::TZRNXLSBaseProfile(IZRNXLSProfileManager *manager, const QString &profileType,
                                       const QString &name, const QString &placeNo)
    : m_manager(manager), m_name(name), m_profileType(profileType), m_placeNo(placeNo)
{}

// Makes the descriptor alone; the manager is not asked for data until OpenProfile.
ComPtr<IZRNXLSBaseProfile> TZRNXLSBaseProfile::Create(IZRNXLSProfileManager *manager,
                                                      const QString &profileType, const QString &name,
                                                      const QString &placeNo)
{
    return MakeCom<TZRNXLSBaseProfile>(manager, profileType, name, placeNo);
}

HRESULT TZRNXLSBaseProfile::OpenProfile(IZRNXLSProfile **profile)
{
    if (!profile)
        return E_POINTER;
    *profile = nullptr;
    // The constructor of the open profile reads the stored data and may throw; SafeCall keeps the
    // exception from crossing the interface, and the caller's pointer is already null by then.
    return SafeCall([&] {
        const ComPtr<TZRNXLSProfile> open =
            MakeCom<TZRNXLSProfile>(m_manager.get(), m_profileType, m_name, m_placeNo);
        *profile = ComPtr<IZRNXLSProfile>(static_cast<IZRNXLSProfile *>(open.get())).Detach();
        return S_OK;
    });
}

// --- open profile ----------------------------------------------------------------------

TZRNXLSProfile::TZRNXLSProfile(IZRNXLSProfileManager *manager, const QString &profileType,
                               const QString &name, const QString &placeNo)
    : TZRNXLSBaseProfile(manager, profileType, name, placeNo), m_store(std::make_unique<TDataSet>())
{
    // The store has one row for each table: its name and its content as xlsSave wrote it. The
    // fields and the index must be declared before CreateDataSet.
    m_store->AddField<TStringField>(QStringLiteral("NAME"), 20);
    m_store->AddField<TBlobField>(QStringLiteral("DATA"));
    m_store->AddIndex(QStringLiteral("NAME_IX"), QStringLiteral("NAME"), 0);
    m_store->CreateDataSet();
    m_store->SetIndexName(QStringLiteral("NAME_IX"));
    try {
        Load();
    } catch (...) {
        // No profile reaches the caller: nothing may be written back.
        m_discarded = true;
        // A constructor that throws gets no destructor call, so the tables, held as plain
        // pointers, are deleted here.
        for (auto &t : m_tables)
            delete t.second;
        m_tables.clear();
        throw;
    }
}

// Unlike the base class's Create, this one loads the profile at once, so an error in loading
// reaches the caller as an exception.
ComPtr<IZRNXLSBaseProfile> TZRNXLSProfile::Create(IZRNXLSProfileManager *manager, const QString &profileType,
                                                  const QString &name, const QString &placeNo)
{
    const ComPtr<TZRNXLSProfile> profile = MakeCom<TZRNXLSProfile>(manager, profileType, name, placeNo);
    return ComPtr<IZRNXLSBaseProfile>(static_cast<IZRNXLSBaseProfile *>(profile.get()));
}

void TZRNXLSProfile::Load()
{
    if (m_manager) {
        ComPtr<IStream> stream;
        if (m_manager->LoadData(m_profileType, m_name, m_placeNo, stream.put()) == S_OK && stream) {
            const QByteArray bytes = ReadWholeStream(stream.get());
            // Twenty bytes or fewer count as no stored data: the store stays empty, with its
            // fields ready for new rows.
            if (bytes.size() > 20)
                xlsLoad(*m_store, bytes, true);
        }
    }
    ClearItems();
    bool stored = false;
    // Opening the mapping table also enters it in m_tables, even when the store has none, so
    // WriteBack saves it with the others.
    TcdsTable *mapping = OpenTable(MappingTableName(), &stored);
    if (!stored)
        return;
    // The field objects follow the cursor, so fetching them once serves the whole loop. NAME holds
    // an entry's name, NAME2 its value.
    TField *name = mapping->FieldByName(QStringLiteral("NAME"));
    TField *value = mapping->FieldByName(QStringLiteral("NAME2"));
    // AddItem takes its own reference before the temporary goes, and numbers the entries in record
    // order from 0.
    for (mapping->First(); !mapping->Eof(); mapping->Next())
        AddItem(MakeCom<TZRNXLSConfigItem>(name->AsString(), value->AsString()).get());
}

TZRNXLSProfile::~TZRNXLSProfile()
{
    // The write-back comes before the clean-up because it needs the entries, the tables and the
    // store. It runs for any profile not discarded, changed or not.
    if (!m_discarded) {
        try {
            WriteBack();
        } catch (const EZRNError &e) {
            // The release cannot fail: the user at least learns the profile was not saved.
            xlsNotSaved(m_profileType, m_name, e.message());
        } catch (const std::exception &e) {
            xlsNotSaved(m_profileType, m_name, QString::fromUtf8(e.what()));
        }
    }
    for (auto &t : m_tables)
        delete t.second;
    m_tables.clear();
    m_items.clear();
    m_store.reset();
}

// Works from the inside out: entries into the mapping table, open tables into rows of the store,
// the store into one compressed block for the manager. The mapping table must be filled first,
// since it is itself one of the tables saved in the second step.
void TZRNXLSProfile::WriteBack()
{
    TcdsTable *mapping = OpenTable(MappingTableName(), nullptr);
    // Emptied first, so that entries removed since loading disappear and the others are not
    // doubled.
    mapping->EmptyDataSet();
    TField *name = mapping->FieldByName(QStringLiteral("NAME"));
    TField *value = mapping->FieldByName(QStringLiteral("NAME2"));
    for (const ComPtr<IZRNXLSConfigItem> &item : std::as_const(m_items)) {
        mapping->Append();
        name->SetAsString(item->GetName());
        value->SetAsString(item->GetValue());
        mapping->Post();
    }
    TField *storeName = m_store->FieldByName(QStringLiteral("NAME"));
    TField *storeData = m_store->FieldByName(QStringLiteral("DATA"));
    // Only tables opened through this object are saved again; rows of tables nobody opened keep
    // the bytes they were loaded with.
    for (const auto &[tableName, table] : std::as_const(m_tables)) {
        const QByteArray bytes = xlsSave(*table, false);
        // A successful Locate leaves the cursor on the table's row, so Edit replaces its data;
        // otherwise a new row gets the name as well.
        if (m_store->Locate(QStringLiteral("NAME"), tableName)) {
            m_store->Edit();
        } else {
            m_store->Append();
            storeName->SetAsString(tableName);
        }
        storeData->SetAsBytes(bytes);
        m_store->Post();
    }
    const QByteArray bytes = xlsSave(*m_store, true);
    // The name is read at this moment, so a profile renamed by SetName is saved under its new
    // name. Without a manager nothing is stored.
    if (m_manager) {
        const ComPtr<IStream> stream = NewMemoryStream(bytes);
        SafeCallCheck(m_manager->SaveData(m_profileType, m_name, m_placeNo, stream.get()));
    }
}

// Each interface base has its own address within the object, so the pointer must be cast to the
// very interface asked for. The added reference belongs to the caller.
HRESULT TZRNXLSProfile::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNXLSDiscardableProfile)
        *object = static_cast<IZRNXLSDiscardableProfile *>(this);
    else if (iid == IID_IZRNXLSProfileRename)
        *object = static_cast<IZRNXLSProfileRename *>(this);
    else if (iid == IID_IZRNXLSProfile)
        *object = static_cast<IZRNXLSProfile *>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT TZRNXLSProfile::SetName(const QString &name)
{
    // Changes only the name used by the next WriteBack; nothing here touches data stored under the
    // old name.
    m_name = name;
    return S_OK;
}

// Returns the one table kept under this name, making it on first use; the profile goes on owning
// it. A table that is already open is reported as stored, whether or not the store had it.
TcdsTable *TZRNXLSProfile::OpenTable(const QString &name, bool *stored)
{
    for (const auto &[tableName, table] : std::as_const(m_tables))
        if (tableName == name) {
            if (stored)
                *stored = true;
            return table;
        }
    auto table = std::make_unique<TcdsTable>();
    table->setObjectName(name);
    table->AddField<TStringField>(QStringLiteral("CODE"), 3);
    table->AddField<TStringField>(QStringLiteral("CODE2"), 10);
    table->AddField<TStringField>(QStringLiteral("CODE3"), 20);
    for (const char *text : {"NAME", "NAME2", "NAME3"})
        table->AddField<TStringField>(QString::fromLatin1(text), 100);
    for (const char *date : {"DATA", "DATA2", "DATA3"})
        table->AddField<TDateTimeField>(QString::fromLatin1(date));
    table->CreateDataSet();
    TcdsTable *result = table.get();
    // The list takes ownership before the data is loaded, so if loading throws, the table is still
    // freed with the rest.
    m_tables.append({name, table.release()});
    const bool found = m_store->Locate(QStringLiteral("NAME"), name);
    if (found)
        xlsLoad(*result, m_store->FieldByName(QStringLiteral("DATA"))->AsBytes(), false);
    if (stored)
        *stored = found;
    return result;
}

// The record is handed out in both cases: E_FAIL here means that the store had no such table and
// the caller holds a new, empty one. The profile keeps the table and deletes it at its own end.
HRESULT TZRNXLSProfile::GetTable(const QString &name, IZRNDataRecord **record)
{
    if (!record)
        return E_POINTER;
    *record = nullptr;
    return SafeCall([&] {
        bool stored = false;
        TcdsTable *table = OpenTable(name, &stored);
        *record = MakeCom<TZRNCdsDataRecord>(table, false).Detach();
        return stored ? S_OK : E_FAIL;
    });
}

HRESULT TZRNXLSProfile::GetItem(int position, IZRNXLSConfigItem **item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (position < 0 || position >= m_items.size())
        return xlsListError(position);
    // QueryInterface adds the reference that the caller must release.
    return m_items[position]->QueryInterface(IID_IZRNXLSConfigItem, reinterpret_cast<void **>(item));
}

HRESULT TZRNXLSProfile::ClearItems()
{
    // The rows of the mapping table stay as they are until WriteBack rebuilds them.
    m_items.clear();
    return S_OK;
}

HRESULT TZRNXLSProfile::AddItem(IZRNXLSConfigItem *item)
{
    if (!item)
        return E_POINTER;
    m_items.append(ComPtr<IZRNXLSConfigItem>(item));
    // The entry's earlier index is overwritten with its place in the list: the third entry gets 2.
    item->SetIndex(int(m_items.size()) - 1);
    return S_OK;
}

// The index the entry carries decides. With three entries, -1 appends it as number 3, 1 replaces
// the second entry, 3 gives E_FAIL and -2 the list error.
HRESULT TZRNXLSProfile::PutItem(IZRNXLSConfigItem *item)
{
    if (!item)
        return E_POINTER;
    const int index = item->GetIndex();
    if (index == -1)
        return AddItem(item);
    if (index < -1)
        return xlsListError(index);
    if (index >= m_items.size())
        return E_FAIL;
    m_items[index] = ComPtr<IZRNXLSConfigItem>(item);
    return S_OK;
}

// The first match in list order wins, compared without outer blanks or letter case. A "FLD:" in
// the wanted name is not removed, while the entries lost theirs when made.
HRESULT TZRNXLSProfile::FindItem(const QString &name, IZRNXLSConfigItem **item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    const QString wanted = xlsTrimUpper(name);
    for (int i = 0; i < m_items.size(); ++i) {
        ComPtr<IZRNXLSConfigItem> candidate;
        if (GetItem(i, candidate.put()) != S_OK)
            continue;
        if (xlsTrimUpper(candidate->GetName()) == wanted) {
            *item = candidate.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}
