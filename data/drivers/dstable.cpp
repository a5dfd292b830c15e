// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/dstable.h"

#include "data/drivers/bdedrv.h"
#include "data/intf/dbtools.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/paradoxtable.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool DsIsAutoInc(const TField *f)
{
    return f->DataType() == ftAutoInc || IsAutoIncField(f);
}

// The Paradox field a dataset field is kept in. size: 0 fixed by the type,
// -1 the field's own (1..255), else that size.
TParadoxField DsParadoxField(const QString &name, TFieldType type, int size, bool autoInc)
{
    // The third column drives the size below: a string of 300 becomes Alpha 255, one of 0 becomes
    // Alpha 1, and a GUID is 38 whatever its field says, the length of its text form with braces
    // and dashes.
    static const struct
    {
        TFieldType from;
        TParadoxFieldType to;
        int size;
    } kinds[] = {
        {ftString, TParadoxFieldType::Alpha, -1},      {ftWideString, TParadoxFieldType::Alpha, -1},
        {ftFixedChar, TParadoxFieldType::Alpha, -1},   {ftGuid, TParadoxFieldType::Alpha, 38},
        {ftSmallint, TParadoxFieldType::Short, 0},     {ftInteger, TParadoxFieldType::Long, 0},
        {ftWord, TParadoxFieldType::Long, 0},          {ftLargeint, TParadoxFieldType::Number, 0},
        {ftFloat, TParadoxFieldType::Number, 0},       {ftBCD, TParadoxFieldType::Number, 0},
        {ftCurrency, TParadoxFieldType::Currency, 0},  {ftBoolean, TParadoxFieldType::Logical, 0},
        {ftDate, TParadoxFieldType::Date, 0},          {ftTime, TParadoxFieldType::Time, 0},
        {ftDateTime, TParadoxFieldType::Timestamp, 0}, {ftTimeStamp, TParadoxFieldType::Timestamp, 0},
        {ftMemo, TParadoxFieldType::Memo, 20},         {ftWideMemo, TParadoxFieldType::Memo, 20},
        {ftFmtMemo, TParadoxFieldType::Memo, 20},      {ftBlob, TParadoxFieldType::Blob, 20},
        {ftGraphic, TParadoxFieldType::Blob, 20},      {ftBytes, TParadoxFieldType::Bytes, -1},
        {ftVarBytes, TParadoxFieldType::Bytes, -1},
    };
    TParadoxField p;
    p.name = name;
    // Tested before the table is searched, because an auto-increment field may report a plain
    // integer type, which the table would turn into Long.
    if (autoInc || type == ftAutoInc) {
        p.type = TParadoxFieldType::AutoInc;
        return p;
    }
    for (const auto &k : kinds)
        if (k.from == type) {
            p.type = k.to;
            p.size = k.size < 0 ? std::clamp(size, 1, 255) : k.size;
            return p;
        }
    // Reached when no row of the table fits the type. The error names both type and field, so a
    // table with one unsupported field is refused as a whole instead of being created without it.
    DatabaseError(BdeNotSupportedText(
        QStringLiteral("a Paradox field of type %1 (%2)").arg(FieldTypeName(type), name)));
}

// The dBASE field a dataset field is kept in.
TDbfFieldDef DsDbfField(const QString &name, TFieldType type, int size)
{
    TDbfFieldDef d;
    d.name = name;
    switch (type) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
        d.type = TDbfFieldType::Character;
        // A character field takes 1 to 254 here, one less than Paradox Alpha, so a string of 255
        // is cut to 254 in a dBASE file.
        d.length = std::clamp(size, 1, 254);
        break;
    case ftGuid:
        d.type = TDbfFieldType::Character;
        d.length = 38;
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        d.type = TDbfFieldType::Numeric;
        // Eleven characters hold the longest 32-bit value, -2147483648 with its sign; the twenty
        // used for ftLargeint do the same for -9223372036854775808.
        d.length = 11;
        break;
    case ftLargeint:
        d.type = TDbfFieldType::Numeric;
        d.length = 20;
        break;
    case ftFloat:
    case ftBCD:
    case ftCurrency:
        d.type = TDbfFieldType::Numeric;
        d.length = 20;
        // Of the 20 characters, 4 are decimals and 1 is the point, which leaves 15 for the sign
        // and the whole part.
        d.decimals = 4;
        break;
    case ftBoolean:
        d.type = TDbfFieldType::Logical;
        break;
    // All three kinds are kept as a plain date, so the time of day of an ftDateTime or ftTimeStamp
    // field is lost in a dBASE file. ftTime has no case and ends in the error below.
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
        d.type = TDbfFieldType::Date;
        break;
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
        d.type = TDbfFieldType::Memo;
        break;
    default:
        DatabaseError(BdeNotSupportedText(
            QStringLiteral("a dBASE field of type %1 (%2)").arg(FieldTypeName(type), name)));
    }
    return d;
}

bool DsIsParadoxBlob(TParadoxFieldType t)
{
    return t == TParadoxFieldType::Memo || t == TParadoxFieldType::Blob ||
           t == TParadoxFieldType::FormattedMemo || t == TParadoxFieldType::Ole ||
           t == TParadoxFieldType::Graphic;
}

// A value as a field of that type keeps it; what does not convert stays blank.
QVariant DsConverted(const QVariant &v, QMetaType::Type type)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (type == QMetaType::QString)
        return v.toString();
    // QVariant::convert changes the object it is called on, so it works on a copy. Text such as
    // "abc" offered to an integer field fails to convert and yields an empty variant, not 0.
    QVariant c = v;
    return c.convert(QMetaType(type)) ? c : QVariant();
}

// Chooses the Qt type by the type of the file's field, not by that of the incoming value, so rows
// can move between files whose column types differ. Types without a case of their own are passed
// as raw bytes.
QVariant DsParadoxValue(TParadoxFieldType type, const QVariant &v)
{
    switch (type) {
    case TParadoxFieldType::Alpha:
    case TParadoxFieldType::Memo:
        return DsConverted(v, QMetaType::QString);
    case TParadoxFieldType::Short:
    case TParadoxFieldType::Long:
    case TParadoxFieldType::AutoInc:
        return DsConverted(v, QMetaType::Int);
    case TParadoxFieldType::Number:
    case TParadoxFieldType::Currency:
        return DsConverted(v, QMetaType::Double);
    case TParadoxFieldType::Logical:
        return DsConverted(v, QMetaType::Bool);
    case TParadoxFieldType::Date:
        return DsConverted(v, QMetaType::QDate);
    case TParadoxFieldType::Time:
        return DsConverted(v, QMetaType::QTime);
    case TParadoxFieldType::Timestamp:
        return DsConverted(v, QMetaType::QDateTime);
    default:
        return DsConverted(v, QMetaType::QByteArray);
    }
}

QVariant DsDbfValue(TDbfFieldType type, const QVariant &v)
{
    switch (type) {
    case TDbfFieldType::Character:
    case TDbfFieldType::Memo:
        return DsConverted(v, QMetaType::QString);
    case TDbfFieldType::Numeric:
    case TDbfFieldType::Float:
    case TDbfFieldType::Double:
    case TDbfFieldType::Currency:
        return DsConverted(v, QMetaType::Double);
    case TDbfFieldType::Integer:
        return DsConverted(v, QMetaType::Int);
    case TDbfFieldType::Logical:
        return DsConverted(v, QMetaType::Bool);
    case TDbfFieldType::Date:
        return DsConverted(v, QMetaType::QDate);
    case TDbfFieldType::DateTime:
        return DsConverted(v, QMetaType::QDateTime);
    default:
        return DsConverted(v, QMetaType::QByteArray);
    }
}

// One table file, Paradox or dBASE, row by row as value lists.
struct DsFile
{
    // Exactly one of the two pointers is set by Open, and it decides the format for all the other
    // methods. Only the dBASE side has deletion marks; Paradox rows are never reported as deleted.
    std::unique_ptr<TDbfTable> dbf;
    std::unique_ptr<TParadoxTable> px;

    static DsFile Open(const QString &path, bool write)
    {
        DsFile f;
        // The extension alone picks the format: .DBF in any letter case is dBASE, everything else
        // is opened as Paradox. For writing, a dBASE file is opened exclusively.
        if (path.endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive))
            f.dbf = TDbfTable::Open(path, write ? TDbfOpenMode::Exclusive : TDbfOpenMode::ReadOnly);
        else
            f.px = TParadoxTable::Open(path, write);
        return f;
    }
    QStringList Names() const
    {
        QStringList names;
        if (dbf)
            for (const TDbfField &d : dbf->Fields())
                names << d.name;
        else
            for (const TParadoxField &p : px->Fields())
                names << p.name;
        return names;
    }
    int FieldIndex(const QString &name) const { return dbf ? dbf->FieldIndex(name) : px->FieldIndex(name); }
    int FieldCount() const { return dbf ? dbf->FieldCount() : px->FieldCount(); }
    bool IsAutoInc(int c) const { return px && px->Fields().at(c).type == TParadoxFieldType::AutoInc; }
    qint64 Count() const { return dbf ? dbf->RecordCount() : px->RecordCount(); }
    bool Deleted(qint64 i) const { return dbf && dbf->IsDeleted(i); }
    QVariantList Read(qint64 i) const
    {
        if (px)
            return px->ReadRecord(i);
        const TDbfRecord r = dbf->ReadRecord(i);
        QVariantList values;
        for (int c = 0; c < dbf->FieldCount(); ++c)
            values << r.Value(c);
        return values;
    }
    QVariant Convert(int c, const QVariant &v) const
    {
        return px ? DsParadoxValue(px->Fields().at(c).type, v) : DsDbfValue(dbf->Fields().at(c).type, v);
    }
    // A negative number appends, any other overwrites that record. The values are matched to the
    // file's columns by position, so the caller must arrange them in the order of Names().
    void Write(qint64 i, const QVariantList &values)
    {
        if (px) {
            if (i < 0)
                px->AppendRecord(values);
            else
                px->WriteRecord(i, values);
            return;
        }
        // Starting from the stored record means that columns past the end of a shorter value list
        // keep what they had.
        TDbfRecord r = i < 0 ? dbf->NewRecord() : dbf->ReadRecord(i);
        for (int c = 0; c < values.size(); ++c)
            r.SetValue(c, values.at(c));
        if (i < 0)
            dbf->AppendRecord(r);
        else
            dbf->WriteRecord(i, r);
    }
    void Close()
    {
        if (dbf)
            dbf->Close();
        if (px)
            px->Close();
    }
};

bool DsMatches(const QString &mask, const QString &name)
{
    return QRegularExpression::fromWildcard(mask, Qt::CaseInsensitive).match(name).hasMatch();
}

// Deletes the files of the folder matching the mask (letter case ignored);
// true when none of them is left.
bool DsDeleteFilesByMask(const QString &folder, const QString &mask)
{
    // An empty path would make QDir stand for the current directory, and the files deleted would
    // then be those of whatever folder the program runs in.
    if (folder.isEmpty())
        return true;
    const QDir dir(folder);
    bool ok = true;
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!DsMatches(mask, entry))
            continue;
        // A failed removal counts only if the file is still there; one that another process
        // deleted in the meantime is as good as removed. The loop goes on after a failure, so as
        // many files as possible go.
        if (!QFile::remove(dir.filePath(entry)) && QFileInfo::exists(dir.filePath(entry)))
            ok = false;
    }
    return ok;
}

// Closes the progress indicator; its own failure changes nothing of the work.
void DsStopProgress() noexcept
{
    // This runs from scope guards, possibly while another exception is on its way up; an exception
    // leaving a guard's destructor would end the program.
    try {
        StopProgress();
    } catch (const std::exception &) {
    }
}

// Joins the key columns of a row into one text for hash lookup. A column of -1, meaning the field
// is missing, and a null value both count as empty text.
QString DsKeyOf(const QVariantList &row, const QList<int> &columns, bool caseInsensitive)
{
    QString key;
    for (const int c : columns) {
        const QVariant v = c >= 0 ? row.value(c) : QVariant();
        QString text = v.isNull() ? QString() : v.toString();
        if (caseInsensitive)
            text = text.toUpper();
        key += text;
        // The separator follows every part, so that ("a", "bc") and ("ab", "c") give different
        // keys. With case ignored, ("Ab", null) becomes "AB", separator, separator.
        key += QChar(0x1F);
    }
    return key;
}

} // namespace

QString DsDefaultLanguageDriver(bool dbase)
{
    return dbase ? QStringLiteral("DB866RU0") : QStringLiteral("ANCYRR");
}

// Anything but the two listed names, unknown drivers included, means code page 1251. With the
// defaults above, new dBASE files are therefore written in 866 and new Paradox files in 1251.
TCodePage DsLanguageDriverCodePage(const QString &driver)
{
    const QString d = driver.trimmed().toUpper();
    if (d == u"DB866RU0" || d == u"CYRR")
        return TCodePage::Cp866;
    return TCodePage::Cp1251;
}

// --- the interfaces ----------------------------------------------------------

class TDSTable::TIntf final
    : public TComponentInterfaces<IZRNDataset, IZRNTableMaintenance, IZRNTableUpdateType, IZRNTableType,
                                  IZRNTableStructureCheck, IZRNTableDatabaseName>
{
public:
    // The pointer is not counted. The table owns this object through m_intf, so the table is there
    // for as long as this object is.
    explicit TIntf(TDSTable *table) : m_table(table) {}

    // IZRNDataset
    QString GetFullName() override { return m_table->FullName(); }
    HRESULT SetFullName(const QString &name) override
    {
        m_table->SetFullName(name);
        return S_OK;
    }
    QString GetTableName() override { return m_table->TableName(); }
    HRESULT SetTableName(const QString &name) override
    {
        m_table->SetTableName(name);
        return S_OK;
    }
    int GetFieldCount() override { return m_table->FieldCount(); }
    HRESULT GetField(int index, IZRNField **field) override
    {
        if (!field)
            return E_POINTER;
        *field = nullptr;
        if (index < 0 || index >= m_table->FieldCount())
            return E_INVALIDARG;
        *field = NewFieldIntf(m_table->Fields(index));
        return S_OK;
    }
    int GetIndexCount() override { return int(m_table->Indexes().size()); }
    HRESULT GetIndex(int index, IZRNIndex **result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (index < 0 || index >= m_table->Indexes().size())
            return E_INVALIDARG;
        QString fields;
        // The options come from the item's own text and position. The first index is then reported
        // as primary and unique whatever the item says, which also covers dBASE, where
        // IndexItemOptions never sets ixPrimary.
        TIndexOptions options =
            IndexItemOptions(m_table->Indexes().at(index), index, m_table->IsDbase(), &fields);
        if (index == 0)
            options = TIndexOptions(ixPrimary | ixUnique);
        *result = MakeCom<TZRNIndex>(MakeIndexName(index, fields), int(options), fields).Detach();
        return S_OK;
    }
    // The ninth and tenth operations of the dataset interface have no behaviour here.
    QString GetProviderName() override { return QString(); }
    HRESULT SetProviderName(const QString &) override { return E_FAIL; }
    int GetUpdateType() override { return m_table->UpdateType(); }
    HRESULT SetUpdateType(int value) override
    {
        m_table->SetUpdateType(value);
        return S_OK;
    }
    int GetTableType() override { return m_table->TableType(); }

    // IZRNTableMaintenance
    HRESULT UpdateStructure(bool *changed) override
    {
        return SafeCall([&] {
            const bool rebuilt = m_table->CheckStructure(true);
            if (changed)
                *changed = rebuilt;
            return S_OK;
        });
    }
    HRESULT UpdateData(int method, const QString &sourceDatabase, bool *done) override
    {
        return SafeCall([&] {
            // A false result doesn't become an error code: the call still returns S_OK, and the
            // caller has to read done to know whether the data was merged. The source's index
            // files are always cleared on this route.
            const bool ok = m_table->UpdateData(TUpdateMethod(method), sourceDatabase, true);
            if (done)
                *done = ok;
            return S_OK;
        });
    }
    HRESULT Reindex() override
    {
        return SafeCall([&] { return m_table->Reindex() ? S_OK : E_FAIL; });
    }
    HRESULT RefreshData() override
    {
        return SafeCall([&] {
            if (m_table->Active())
                m_table->Refresh();
            return S_OK;
        });
    }
    HRESULT BeforeDataUpdate() override
    {
        return SafeCall([&] {
            if (m_table->BeforeDataUpdate)
                m_table->BeforeDataUpdate(m_table);
            return S_OK;
        });
    }
    HRESULT CheckValues(QString *value) override
    {
        return SafeCall([&] {
            if (value)
                *value = QStringLiteral("0");
            if (m_table->OnValCheck)
                m_table->OnValCheck(m_table);
            return S_OK;
        });
    }
    HRESULT CheckBusy(QString *message) override
    {
        if (message)
            message->clear();
        try {
            // Asking has a side effect: the table is closed before its file is probed. If the
            // probe throws, the message stays empty and the table counts as not busy.
            const QString busy = m_table->CheckBusy();
            if (message)
                *message = busy;
        } catch (const std::exception &) {
            // only a busy table is reported
        }
        return S_OK;
    }
    HRESULT Pack(QString *value) override
    {
        if (value)
            *value = QStringLiteral("0");
        return SafeCall([&] {
            m_table->Pack();
            return S_OK;
        });
    }

    // IZRNTableStructureCheck
    HRESULT CheckStructure(bool force, QString *errorText) override
    {
        if (errorText)
            errorText->clear();
        // An unforced check is skipped unless the table asks for checks through ForceCheck, and
        // the skipped check reports success without touching the file.
        if (!force && !m_table->ForceCheck)
            return S_OK;
        try {
            // In check mode a true result means a mismatch that has no text, so E_FAIL goes back
            // with an empty errorText. Mismatches with a text arrive as exceptions and are handled
            // below.
            return m_table->CheckStructure(false) ? E_FAIL : S_OK;
        } catch (const EZRNError &e) {
            if (errorText)
                *errorText = e.message();
        } catch (const std::exception &e) {
            if (errorText)
                *errorText = QString::fromUtf8(e.what());
        }
        return E_FAIL;
    }
    HRESULT CheckStructureEx(bool) override { return E_FAIL; }

    // IZRNTableDatabaseName
    HRESULT GetTableDatabaseName(QString *name) override
    {
        if (name)
            *name = m_table->DatabaseName();
        return S_OK;
    }
    HRESULT SetTableDatabaseName(const QString &name) override
    {
        return SafeCall([&] {
            TThreadDatabase *db = m_table->m_lookup ? m_table->m_lookup(name) : nullptr;
            if (!db)
                throw EZRNError(QStringLiteral("База данных %1 не открыта.").arg(name));
            // The name is resolved before anything changes, so an unknown database leaves the
            // table open on its old one. SetDatabase closes the table.
            m_table->SetDatabase(db);
            return S_OK;
        });
    }

    // Reference counts belong to the outer object when there is one. Without it the calls return 1
    // and count nothing, since the table's unique_ptr alone decides how long this object lives.
    ULONG AddRef() override { return m_outer ? m_outer->AddRef() : 1; }
    ULONG Release() override { return m_outer ? m_outer->Release() : 1; }
    IUnknown *m_outer = nullptr;

private:
    TDSTable *m_table;
};

// --- TDSTable ------------------------------------------------------------------

TDSTable::TDSTable(TThreadDatabase *database, QObject *owner)
    : TDataSet(owner), m_database(database), m_intf(std::make_unique<TIntf>(this))
{
    ForceCheck = false;
    OnPostError = [this](TDataSet *, EDatabaseError &error, TDataAction &action) {
        PostError(error, action);
    };
}

// Defined here because destroying the unique_ptr needs the complete TIntf type, which is declared
// in this file.
TDSTable::~TDSTable() = default;

IUnknown *TDSTable::Interfaces() const
{
    return static_cast<IZRNDataset *>(m_intf.get());
}

// The outer pointer is stored without taking a reference, so the caller must keep the outer object
// alive while the interfaces are in use.
void TDSTable::SetOuterUnknown(IUnknown *outer)
{
    m_intf->m_outer = outer;
}

void TDSTable::SetDatabase(TThreadDatabase *database)
{
    // Closing comes first, while the table still belongs to the old database, since the file name
    // and the folder are both derived from m_database. FileReplaced then tells the dataset that a
    // different file stands behind it.
    Close();
    m_database = database;
    FileReplaced();
}

QString TDSTable::DatabaseName() const
{
    return m_database ? m_database->DatabaseName() : QString();
}

// The extension sets the format and is then cut off: " Orders.DBF " gives a dBASE table named
// Orders, while "Orders.DB" and "Orders" both give a Paradox table of that name. A dot in first
// place is not taken for an extension.
void TDSTable::SetTableName(const QString &name)
{
    const QString trimmed = name.trimmed();
    m_dbase = trimmed.endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive);
    const int dot = trimmed.lastIndexOf(u'.');
    m_tableName = dot > 0 ? trimmed.left(dot) : trimmed;
}

// Needs a database: unlike DatabaseName and GetTablePath, this doesn't test m_database for null.
// For Paradox the bare name is passed to TableFile, for dBASE the name with .DBF.
QString TDSTable::FileName() const
{
    return m_database->TableFile(m_dbase ? m_tableName + QStringLiteral(".DBF") : m_tableName);
}

// Passing true returns the database path unchanged and adds nothing. The file operations below
// append names to it directly, so they count on a path that ends with a slash.
QString TDSTable::GetTablePath(bool withSeparator) const
{
    QString path = m_database ? m_database->Path() : QString();
    if (!withSeparator && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

void TDSTable::SetUserFields(const QStringList &names)
{
    m_userFields.clear();
    // Stored in upper case because UpdateData looks up the upper-cased column name in this list.
    for (const QString &n : names)
        m_userFields << n.trimmed().toUpper();
}

// An index item is a run of two-character markers followed by the field list. For a Paradox item
// at position 1, "/d/uNAME" starts as case-insensitive, gains descending and unique, and leaves
// "NAME" as the fields; "/c" takes the case-insensitive option away again. Items at position 0
// start as primary, dBASE items with no option.
TIndexOptions TDSTable::IndexItemOptions(const QString &item, int position, bool dbase, QString *fields)
{
    TIndexOptions options = dbase           ? TIndexOptions(0)
                            : position == 0 ? TIndexOptions(ixPrimary)
                                            : TIndexOptions(ixCaseInsensitive);
    qsizetype i = 0;
    while (i + 1 < item.size() && item[i] == u'/') {
        const QChar marker = item[i + 1].toLower();
        if (marker == u'd')
            options |= ixDescending;
        else if (marker == u'u')
            options |= ixUnique;
        else if (marker == u'c')
            options &= ~TIndexOptions(ixCaseInsensitive);
        else
            break;
        i += 2;
    }
    if (fields)
        *fields = item.mid(i);
    return options;
}

QString TDSTable::MakeIndexName(int number, const QString &fields)
{
    return TcdsTable::MakeIndexName(number, fields);
}

QList<TField *> TDSTable::StoredFields() const
{
    QList<TField *> fields;
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields(i);
        // A data field with Tag 1 is left out, so it is neither created in the file nor demanded
        // by the structure check. DataFieldCount below does count such fields, so the two numbers
        // can differ.
        if (f->FieldKind() == fkData && f->Tag() != 1)
            fields.append(f);
    }
    return fields;
}

int TDSTable::DataFieldCount() const
{
    int n = 0;
    for (int i = 0; i < FieldCount(); ++i)
        n += Fields(i)->FieldKind() == fkData ? 1 : 0;
    return n;
}

// Swaps the extension of the table's file: with ".MB", /data/ORDERS.DB becomes /data/ORDERS.MB.
QString TDSTable::CompanionPath(const QString &suffix) const
{
    const QString file = FileName();
    return file.left(file.lastIndexOf(u'.')) + suffix;
}

void TDSTable::DoAfterPost()
{
    // The base class runs first, so SecondAfterPost sees the state that the ordinary after-post
    // handling has left.
    TDataSet::DoAfterPost();
    if (SecondAfterPost)
        SecondAfterPost(this);
}

// --- creation ------------------------------------------------------------------

namespace {

struct DsFieldSpec
{
    QString name;
    TFieldType type;
    int size;
    bool autoInc;
};

void DsCreateFile(const QString &path, bool dbase, const QList<DsFieldSpec> &specs, const QString &table)
{
    if (specs.isEmpty())
        DatabaseError(QStringLiteral("Table %1 has no fields to create it with").arg(table));
    if (dbase) {
        QList<TDbfFieldDef> defs;
        bool memo = false;
        for (const DsFieldSpec &s : specs) {
            defs << DsDbfField(s.name, s.type, s.size);
            // One memo column is enough to switch the whole file from the dBASE III to the dBASE
            // IV format. Both Create calls are followed by Close, because callers reopen the file
            // by its path.
            memo = memo || defs.last().type == TDbfFieldType::Memo;
        }
        TDbfCreateOptions options;
        options.codePage = DsLanguageDriverCodePage(DsDefaultLanguageDriver(true));
        options.format = memo ? TDbfFormat::DBase4 : TDbfFormat::DBase3;
        TDbfTable::Create(path, defs, options)->Close();
        return;
    }
    QList<TParadoxField> fields;
    for (const DsFieldSpec &s : specs)
        fields << DsParadoxField(s.name, s.type, s.size, s.autoInc);
    TParadoxCreateOptions options;
    options.codePage = DsLanguageDriverCodePage(DsDefaultLanguageDriver(false));
    TParadoxTable::Create(path, fields, options)->Close();
}

} // namespace

void TDSTable::CreateTable()
{
    QList<DsFieldSpec> specs;
    // Field definitions serve only when the table has no stored fields; as soon as it has one, the
    // definitions are ignored. If both are empty, DsCreateFile raises an error.
    if (FieldDefs().Count() > 0 && StoredFields().isEmpty()) {
        for (const TFieldDef &d : FieldDefs().Items())
            specs << DsFieldSpec{d.name, d.dataType, d.size, d.dataType == ftAutoInc};
    } else {
        for (const TField *f : StoredFields())
            specs << DsFieldSpec{f->FieldName(), f->DataType(), f->Size(), DsIsAutoInc(f)};
    }
    DsCreateFile(FileName(), m_dbase, specs, m_tableName);
    FileReplaced();
}

// --- the structure check ---------------------------------------------------------

// Whether the file keeps every stored field with its type and size. With
// `raise` a mismatch raises its text; a Paradox level below 7 or a key (which
// our writer cannot keep) fails without a text.
bool TDSTable::FileIsCurrent(bool raise) const
{
    const DsFile file = DsFile::Open(FileName(), false);
    const QList<TField *> fields = StoredFields();
    const auto fail = [&](const QString &text) {
        if (raise)
            throw ECheckStructureException(text);
        return false;
    };
    // Only too few columns is a mismatch. Extra columns and a different order pass, since each
    // field is then looked up by name.
    if (file.FieldCount() < fields.size())
        return fail(QStringLiteral("Таблица %1. Несоответствие количества полей. Требуется обновление.")
                        .arg(m_tableName));
    for (const TField *f : fields) {
        const int c = file.FieldIndex(f->FieldName());
        if (c < 0)
            return fail(QStringLiteral("Таблица %1. Поле %2 не найдено. Требуется обновление.")
                            .arg(m_tableName, f->FieldName()));
        bool sameType = false, sizeOk = true;
        if (file.px) {
            // The wanted field comes from the mapping that creation uses too. A string field of
            // 300 is therefore wanted as 255, the size creation gives it; compared with the raw
            // 300, the file would look too small at every check.
            const TParadoxField want =
                DsParadoxField(f->FieldName(), f->DataType(), f->Size(), DsIsAutoInc(f));
            const TParadoxField &have = file.px->Fields().at(c);
            sameType = want.type == have.type;
            // A wider column is good enough: with 30 wanted, 50 passes and 20 fails. Types of
            // fixed size want 0 and so always pass, and blob sizes are not compared.
            sizeOk = DsIsParadoxBlob(have.type) || have.size >= want.size;
        } else {
            const TDbfFieldDef want = DsDbfField(f->FieldName(), f->DataType(), f->Size());
            const TDbfField &have = file.dbf->Fields().at(c);
            sameType = want.type == have.type;
            sizeOk = have.type == TDbfFieldType::Memo || want.length == 0 || have.length >= want.length;
        }
        if (!sameType)
            return fail(QStringLiteral("Таблица %1. Поле %2. Несоответсвие типа поля. Требуется обновление.")
                            .arg(m_tableName, f->FieldName()));
        if (!sizeOk)
            return fail(QStringLiteral("Таблица %1. Поле %2. Размер поля не соответствует требованиям. "
                                       "Требуется обновление.")
                            .arg(m_tableName, f->FieldName()));
    }
    return !(file.px && (file.px->FileVersion() < 0x0C || file.px->IsKeyed()));
}

// Index files another program keeps beside the table: stale once we write.
bool TDSTable::StaleIndexFiles() const
{
    const QDir dir(GetTablePath(true));
    const QStringList masks =
        m_dbase ? QStringList{m_tableName + QStringLiteral(".MDX")}
                : QStringList{m_tableName + QStringLiteral(".PX"), m_tableName + QStringLiteral(".X??"),
                              m_tableName + QStringLiteral(".Y??")};
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &e : entries)
        for (const QString &m : masks)
            if (DsMatches(m, e))
                return true;
    if (m_dbase) {
        const DsFile file = DsFile::Open(FileName(), false);
        // A dBASE header can still announce a production index after the .MDX file is gone, so the
        // flag is checked on its own.
        return file.dbf->HasProductionIndex();
    }
    return false;
}

// The result depends on the mode. With update, true means that something was created or rebuilt
// and false that the file was already right. Without it nothing is changed: true means a mismatch
// without a text, and the other problems are raised as exceptions.
bool TDSTable::CheckStructure(bool update)
{
    const QString file = FileName();
    if (!QFileInfo::exists(file)) {
        // A missing file is an engine error when the table may not create it, in either mode. If
        // it may, the check only reports the file as missing and the update creates it.
        if (!m_autoCreate)
            throw EBdeEngineError(
                QStringLiteral("Таблица %1 не найдена.").arg(QDir::toNativeSeparators(file)));
        if (!update)
            throw ECheckStructureException(
                QStringLiteral("Файл %1 не существует").arg(QDir::toNativeSeparators(file)));
        Close();
        CreateTable();
        // Besides building the indexes, this clears away index files that an earlier table of the
        // same name may have left in the folder.
        Reindex();
        return true;
    }
    if (update && BeforeUpdate)
        BeforeUpdate(this);
    DisableControls();
    const auto enable = qScopeGuard([this] { EnableControls(); });
    // The argument is inverted: a plain check wants the exception with its text, while an update
    // only wants to know whether to rebuild. This comes before the index check because Restructure
    // deletes the index files and builds the indexes itself.
    if (!FileIsCurrent(!update)) {
        if (!update)
            return true; // the level or the key alone
        Restructure();
        return true;
    }
    if (StaleIndexFiles()) {
        if (!update)
            throw ECheckStructureException(
                QStringLiteral("Таблица %1. Требуется переиндексация").arg(m_tableName));
        Reindex();
        return true;
    }
    return false;
}

// Copies every row of `source` into a new file `target` of this table's
// stored fields (packOnly: of the source file's own fields).
void TDSTable::CopyInto(const QString &target, const QString &source, bool packOnly)
{
    DsFile from = DsFile::Open(source, false);
    QList<DsFieldSpec> specs;
    if (packOnly) {
        if (from.px) {
            QList<TParadoxField> fields = from.px->Fields();
            TParadoxCreateOptions options;
            // A packed copy keeps the source's code page, and for dBASE its format too. The
            // defaults used for new tables could change how the text of an older file is stored.
            options.codePage = from.px->CodePage();
            TParadoxTable::Create(target, fields, options)->Close();
        } else {
            QList<TDbfFieldDef> defs;
            for (const TDbfField &d : from.dbf->Fields())
                defs << TDbfFieldDef{d.name, d.type, d.length, d.decimals};
            TDbfCreateOptions options;
            options.codePage = from.dbf->CodePage();
            options.format = from.dbf->Format();
            TDbfTable::Create(target, defs, options)->Close();
        }
    } else {
        for (const TField *f : StoredFields())
            specs << DsFieldSpec{f->FieldName(), f->DataType(), f->Size(), DsIsAutoInc(f)};
        DsCreateFile(target, m_dbase, specs, QStringLiteral("Tmp"));
    }
    DsFile to = DsFile::Open(target, true);
    const QStringList names = to.Names();
    // Holds the source column for each target column, or -1 when the source has none. A target of
    // ID, NAME, NOTE and a source of NAME, ID give 1, 0, -1, so NOTE is written blank in every
    // row.
    QList<int> at;
    for (const QString &n : names)
        at << from.FieldIndex(n);
    const qint64 count = from.Count();
    StartProgress2(QStringLiteral("Таблица %1 - обновление структуры.").arg(m_tableName), int(count));
    const auto stop = qScopeGuard(DsStopProgress);
    for (qint64 i = 0; i < count; ++i) {
        // Rows marked as deleted aren't copied, so every rebuild also drops them.
        if (from.Deleted(i))
            continue;
        const QVariantList row = from.Read(i);
        QVariantList values;
        for (int c = 0; c < at.size(); ++c)
            values << (at[c] >= 0 ? to.Convert(c, row.at(at[c])) : QVariant());
        // Auto-increment values are passed on with the others here, unlike in UpdateData, because
        // the rebuilt table must keep the numbers its rows already have.
        to.Write(-1, values);
        StepProgressIndicator();
    }
    // Both files have to be closed before the callers delete the source and rename the target.
    to.Close();
    from.Close();
}

// Removes a table with its memo, index and side files. A suffix with no file is fine; the first
// one whose file can't be removed raises an error, which stops callers before they put a new file
// in its place.
void TDSTable::DeleteTableFiles(const QString &folder, const QString &name) const
{
    const QStringList suffixes =
        m_dbase ? QStringList{QStringLiteral(".DBF"), QStringLiteral(".DBT"), QStringLiteral(".FPT"),
                              QStringLiteral(".MDX")}
                : QStringList{QStringLiteral(".DB"),  QStringLiteral(".MB"),  QStringLiteral(".PX"),
                              QStringLiteral(".X??"), QStringLiteral(".Y??"), QStringLiteral(".FAM"),
                              QStringLiteral(".VAL")};
    for (const QString &s : suffixes)
        if (!DsDeleteFilesByMask(folder, name + s))
            throw EZRNError(QStringLiteral("Не удалось удалить файл %1%2").arg(folder + name, s));
}

void TDSTable::Restructure()
{
    // Read before the table is closed and its indexes are rebuilt; the guard below selects the
    // same order again, on success and after an exception alike.
    const QString index = GetCurrentIndex();
    Close();
    const QString folder = GetTablePath(true);
    const QString ext = m_dbase ? QStringLiteral(".DBF") : QStringLiteral(".DB");
    const QString memoExt = m_dbase ? QStringLiteral(".DBT") : QStringLiteral(".MB");
    const auto restore = qScopeGuard([&] {
        Close();
        FileReplaced();
        SelectIndexQuietly(index);
    });
    // Tmp is the working name in the table's folder. Remains of an interrupted run under that name
    // must go first, and for the same reason no real table there can use it.
    DeleteTableFiles(folder, QStringLiteral("Tmp"));
    CopyInto(folder + QStringLiteral("Tmp") + ext, FileName(), false);
    // The old files go only after the copy has been completed and closed. If CopyInto throws, this
    // line isn't reached and the table's own files are untouched.
    DeleteTableFiles(folder, m_tableName);
    QFile::rename(folder + QStringLiteral("Tmp") + ext, folder + m_tableName + ext);
    // The memo file exists only for tables with memo or blob columns. It must be renamed together
    // with the main file, since a table finds its memo file by the shared stem.
    if (QFileInfo::exists(folder + QStringLiteral("Tmp") + memoExt))
        QFile::rename(folder + QStringLiteral("Tmp") + memoExt, folder + m_tableName + memoExt);
    BuildIndexes();
}

// --- indexes ---------------------------------------------------------------------

void TDSTable::ClearIndexes()
{
    // The active order is dropped first, so that no index is deleted while it is in use.
    SetIndexName(QString());
    for (const QString &name : GetIndexNames())
        DeleteIndex(name);
    IndexDefs().Clear();
}

void TDSTable::BuildIndexes()
{
    ClearIndexes();
    for (int i = 0; i < m_indexes.size(); ++i) {
        QString fields;
        const TIndexOptions options = IndexItemOptions(m_indexes.at(i), i, m_dbase, &fields);
        // An item without fields is skipped but keeps its place in the numbering. The list "ID",
        // "", "NAME" gives numbers 0 and 2 for Paradox, and 1 and 3 for dBASE.
        if (fields.trimmed().isEmpty())
            continue;
        AddIndex(MakeIndexName(m_dbase ? i + 1 : i, fields), fields, options);
    }
}

// Puts back an order saved by GetCurrentIndex, which may be a name or a field list, so both are
// compared in full. When nothing matches, the order stays as it is and no message appears.
void TDSTable::SelectIndexQuietly(const QString &text)
{
    if (text.isEmpty()) {
        SetIndexName(QString());
        return;
    }
    for (const TIndexDef &d : IndexDefs().Items())
        if (d.name.compare(text, Qt::CaseInsensitive) == 0 ||
            d.fields.compare(text, Qt::CaseInsensitive) == 0) {
            SetIndexName(d.name.trimmed());
            return;
        }
}

void TDSTable::SelectIndex(const QString &text)
{
    if (text.isEmpty()) {
        SetIndexName(QString());
        return;
    }
    const QString upper = text.toUpper();
    // The name must match in full, but the start of the field list is enough: "name" selects an
    // index over "Name;City". The first match in the order of the definitions wins.
    for (const TIndexDef &d : IndexDefs().Items())
        if (d.name.toUpper() == upper || d.fields.toUpper().startsWith(upper)) {
            SetIndexName(d.name.trimmed());
            return;
        }
    if (IndexDefs().Count() == 0)
        return;
    ShowWarningMsg(QStringLiteral("Таблица %1 не имеет индекса <%2>").arg(objectName(), text));
    // After the warning, the start of an index name is accepted as well. The test on the fields
    // can't succeed here, because the first loop has already tried it on the same definitions.
    for (const TIndexDef &d : IndexDefs().Items())
        if (d.name.toUpper().startsWith(upper) || d.fields.toUpper().startsWith(upper)) {
            SetIndexName(d.name.trimmed());
            return;
        }
}

// Field names come first: a table ordered by a field list returns that list, and only otherwise
// the index name.
QString TDSTable::GetCurrentIndex() const
{
    return IndexFieldNames().isEmpty() ? IndexName() : IndexFieldNames();
}

// Leaves the table closed whether it was open before or not; callers that need it open must open
// it again. Failures are shown to the user and returned as false.
bool TDSTable::Reindex()
{
    const QString index = GetCurrentIndex();
    Close();
    DisableControls();
    const auto finish = qScopeGuard([&] {
        // Runs while the function is being left, where an escaping exception would end the
        // program. EnableControls stands outside the try so that it balances DisableControls even
        // when the order can't be restored.
        try {
            Close();
            SelectIndexQuietly(index);
        } catch (const std::exception &) {
            // the table stays closed without its order
        }
        EnableControls();
    });
    try {
        const QString folder = GetTablePath(true);
        bool deleted = true;
        for (const QString &s :
             {QStringLiteral(".X??"), QStringLiteral(".Y??"), QStringLiteral(".PX"), QStringLiteral(".MDX")})
            deleted = DsDeleteFilesByMask(folder, m_tableName + s) && deleted;
        if (!deleted) {
            TaskMessageDlg(QStringLiteral("Внимание! Таблица %1. \r\nПрограмма не может удалить индексные "
                                          "файлы. \r\nВыйдите из программы и попробуйте удалить индексные "
                                          "файлы вручную,\r\nзатем запустите процесс индексации заново.")
                               .arg(m_tableName),
                           mtError, tdbOk);
            return false;
        }
        if (m_dbase) {
            // the production index flag: nothing happens when the file cannot be opened
            try {
                auto dbf = TDbfTable::Open(FileName(), TDbfOpenMode::Exclusive);
                // The .MDX file has just been deleted, so the header must stop announcing it;
                // StaleIndexFiles reads this flag and would otherwise ask for a reindex at the
                // next check.
                if (dbf->HasProductionIndex())
                    dbf->ClearProductionIndexFlag();
                dbf->Close();
            } catch (const EZRNError &) {
            }
        }
        // the file has no index of its own: the list builds them over its records
        FileReplaced();
        ClearIndexes();
        OpenTable();
        BuildIndexes();
        return true;
    } catch (const std::exception &e) {
        const QString message = dynamic_cast<const EZRNError *>(&e)
                                    ? static_cast<const EZRNError &>(e).message()
                                    : QString::fromUtf8(e.what());
        TaskMessageDlg(
            QStringLiteral("Внимание! Таблица %1 (%2). %3").arg(m_tableName, objectName(), message),
            mtWarning, tdbOk);
        return false;
    }
}

// --- merging -----------------------------------------------------------------------

bool TDSTable::UpdateData(TUpdateMethod mode, const QString &sourceDatabase, bool clearSourceIndexes)
{
    // With UpdateMaster set, the rows come from the table it names, while the file extension still
    // follows this table's own format.
    const QString sourceName = UpdateMaster ? UpdateMaster->TableName() : m_tableName;
    TThreadDatabase *source = m_lookup ? m_lookup(sourceDatabase) : nullptr;
    if (!source) {
        ShowErrorMsg(QStringLiteral("База данных %1 не открыта.").arg(sourceDatabase));
        return false;
    }
    const QString sourceFile = source->TableFile(m_dbase ? sourceName + QStringLiteral(".DBF") : sourceName);
    // No source file means there is nothing to merge, which counts as success. An unopened source
    // database was already refused above, even for umNone.
    if (mode == umNone || !QFileInfo::exists(sourceFile))
        return true;
    const QString sourceFolder = source->Path();
    const QString sourceStem = QFileInfo(sourceFile).completeBaseName();
    Close();
    try {
        if (BeforeDataUpdate)
            BeforeDataUpdate(this);
        if (clearSourceIndexes && !m_dbase)
            for (const QString &s : {QStringLiteral(".PX"), QStringLiteral(".X??"), QStringLiteral(".Y??")})
                DsDeleteFilesByMask(sourceFolder, sourceStem + s);
        if (mode == umReplace) {
            StartProgress2(m_tableName, 0);
            const auto stop = qScopeGuard(DsStopProgress);
            // copied beside the table first: a failed copy leaves the table as it was
            const QString folder = GetTablePath(true);
            const QString memo = m_dbase ? QStringLiteral(".DBT") : QStringLiteral(".MB");
            const QString ext = m_dbase ? QStringLiteral(".DBF") : QStringLiteral(".DB");
            const QString sourceMemo = sourceFolder + sourceStem + memo;
            const QString copy = folder + QStringLiteral("Tmp") + ext,
                          copyMemo = folder + QStringLiteral("Tmp") + memo;
            DeleteTableFiles(folder, QStringLiteral("Tmp"));
            // The memo file is copied only if the source has one, but if that copy fails the whole
            // replacement fails, and the half-made Tmp files are removed before the error is
            // raised.
            if (!QFile::copy(sourceFile, copy) ||
                (QFileInfo::exists(sourceMemo) && !QFile::copy(sourceMemo, copyMemo))) {
                DeleteTableFiles(folder, QStringLiteral("Tmp"));
                throw EZRNError(QStringLiteral("Не удалось скопировать файл %1").arg(sourceFile));
            }
            DeleteTableFiles(folder, m_tableName);
            QFile::rename(copy, folder + m_tableName + ext);
            if (QFileInfo::exists(copyMemo))
                QFile::rename(copyMemo, folder + m_tableName + memo);
            FileReplaced();
            // The replaced table arrives without index files of its own, and any left from the old
            // contents no longer fit, so the indexes are built again from the index list.
            Reindex();
        } else {
            if (!QFileInfo::exists(FileName()) && m_autoCreate)
                CreateTable();
            DsFile from = DsFile::Open(sourceFile, false);
            DsFile to = DsFile::Open(FileName(), true);
            const QStringList names = to.Names();
            QList<int> at;
            for (const QString &n : names)
                at << from.FieldIndex(n);
            // the key: the primary index, or item 1 for an update by the second index
            const int keyItem = mode == umBySecodIndex && m_indexes.size() > 1 ? 1 : 0;
            QString keyText;
            const TIndexOptions keyOptions =
                m_indexes.isEmpty() ? TIndexOptions(0)
                                    : IndexItemOptions(m_indexes.at(keyItem), keyItem, m_dbase, &keyText);
            // For Paradox the first item is compared with case respected and the second without,
            // unless it carries "/c". For dBASE case always counts, since its items never get this
            // option.
            const bool caseInsensitive = keyOptions & ixCaseInsensitive;
            QList<int> toKey, fromKey;
            for (const QString &k : SplitFieldNames(keyText)) {
                toKey << to.FieldIndex(k);
                fromKey << from.FieldIndex(k);
            }
            // Maps each key to its record number. If the table already holds a key twice, the
            // later record replaces the earlier one in the map and receives the updates. Appending
            // needs no map.
            QHash<QString, qint64> existing;
            if (mode != umAppend)
                for (qint64 i = 0; i < to.Count(); ++i)
                    if (!to.Deleted(i))
                        existing.insert(DsKeyOf(to.Read(i), toKey, caseInsensitive), i);
            QList<qint64> deletes;
            const qint64 count = from.Count();
            StartProgress2(m_tableName, int(count));
            const auto stop = qScopeGuard(DsStopProgress);
            for (qint64 i = 0; i < count; ++i) {
                if (from.Deleted(i))
                    continue;
                const QVariantList row = from.Read(i);
                if (mode == umDelete) {
                    const qint64 found = existing.value(DsKeyOf(row, fromKey, caseInsensitive), -1);
                    // Numbers are only gathered here and deleted after the loop, so the record
                    // numbers stored in the map stay valid while source rows are still being
                    // looked up.
                    if (found >= 0)
                        deletes << found;
                    continue;
                }
                qint64 target = -1;
                // Without key fields every row would have the same empty key and overwrite a
                // single record, so in that case the rows are appended.
                if (mode != umAppend && !toKey.isEmpty())
                    target = existing.value(DsKeyOf(row, fromKey, caseInsensitive), -1);
                try {
                    // An update starts from the stored row, so columns the source lacks keep their
                    // values. A new row starts with every column blank.
                    QVariantList values = target >= 0 ? to.Read(target) : QVariantList(to.FieldCount());
                    for (int c = 0; c < at.size(); ++c) {
                        // Auto-increment columns are never taken from the source: an updated row
                        // keeps its own number, and an appended one is written with that column
                        // blank.
                        if (at[c] < 0 || to.IsAutoInc(c))
                            continue;
                        // User fields are protected only in rows that already exist; a new row
                        // does take them from the source.
                        if (target >= 0 && m_userFields.contains(names.at(c).toUpper()))
                            continue;
                        values[c] = to.Convert(c, row.at(at[c]));
                    }
                    to.Write(target, values);
                    // The row just added is the last one, so its number is the count less one.
                    // With it in the map, a second source row with the same key updates this
                    // record instead of adding another.
                    if (target < 0 && mode != umAppend)
                        existing.insert(DsKeyOf(values, toKey, caseInsensitive), to.Count() - 1);
                } catch (const EZRNError &) {
                    // a row the table refuses is left out; the next one is taken
                }
                StepProgressIndicator();
            }
            if (!deletes.isEmpty()) {
                // The two formats delete differently: Paradox records are removed in one call with
                // all the numbers, while dBASE records are only marked and stay in the file until
                // it is packed.
                if (to.px)
                    to.px->DeleteRecords(deletes);
                else
                    for (const qint64 d : std::as_const(deletes))
                        to.dbf->SetDeleted(d, true);
            }
            to.Close();
            from.Close();
            FileReplaced();
        }
        // Reached only when the merge ended without an exception, so an earlier error leaves the
        // source's data files in place. Rows refused one by one above don't count as such an
        // error.
        DeleteTableFiles(sourceFolder, sourceStem);
    } catch (const std::exception &e) {
        Close();
        FileReplaced();
        ShowErrorMsg(dynamic_cast<const EZRNError *>(&e) ? static_cast<const EZRNError &>(e).message()
                                                         : QString::fromUtf8(e.what()));
        return false;
    }
    Close();
    return true;
}

// --- busy, pack, post errors ---------------------------------------------------------

QString TDSTable::CheckBusy()
{
    // flock sets separate opens of a file against each other even within one process, so a lock
    // held through this table's own handle would make it look busy.
    Close();
    const QString file = FileName();
    if (!QFileInfo::exists(file))
        return QString();
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    // A file that can't be opened gives no answer about locks, and it is reported as not busy.
    if (fd < 0)
        return QString();
    int rc;
    do {
        // LOCK_NB makes the call return at once instead of waiting for the holder. A call
        // interrupted by a signal says nothing about the lock and is repeated.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    // errno must be read before the close below, which may change it. Only EWOULDBLOCK means that
    // someone holds the lock. Closing the descriptor gives up the lock taken by the probe.
    const bool busy = rc < 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? QStringLiteral("Table is busy.\r\nTable: %1").arg(QDir::toNativeSeparators(file))
                : QString();
}

void TDSTable::Pack()
{
    Close();
    if (m_dbase) {
        auto dbf = TDbfTable::Open(FileName(), TDbfOpenMode::Exclusive);
        dbf->Pack();
        dbf->Close();
    } else {
        // The Paradox file is written anew with its own fields: its blocks
        // and its blob file hold no space of removed records afterwards.
        const QString folder = GetTablePath(true);
        DeleteTableFiles(folder, QStringLiteral("Tmp"));
        CopyInto(folder + QStringLiteral("Tmp.DB"), FileName(), true);
        const QString stem = QFileInfo(FileName()).completeBaseName();
        // The old file goes only after CopyInto has written and closed the new one. The old memo
        // file goes as well, since the copy may have none and the old one would then be left
        // beside it.
        QFile::remove(FileName());
        QFile::remove(CompanionPath(QStringLiteral(".MB")));
        QFile::rename(folder + QStringLiteral("Tmp.DB"), folder + stem + QStringLiteral(".DB"));
        if (QFileInfo::exists(folder + QStringLiteral("Tmp.MB")))
            QFile::rename(folder + QStringLiteral("Tmp.MB"), folder + stem + QStringLiteral(".MB"));
    }
    FileReplaced();
}

// Abort is the answer unless a branch changes it. A duplicate key never reaches the dialog: it is
// recognized by the engine's code or, for errors of another class, by its text, and leaves as
// EKeyViolation.
void TDSTable::PostError(EDatabaseError &error, TDataAction &action)
{
    action = TDataAction::Abort;
    const auto *engine = dynamic_cast<const EDBClient *>(&error);
    const bool duplicate = (engine && engine->ErrorCode() == DBERR_KEYVIOL) ||
                           error.message().toUpper().contains(QStringLiteral("KEY VIOLATION"));
    if (duplicate)
        throw EKeyViolation(this, QStringLiteral("Дублирование записей.\r\n") +
                                      QStringLiteral("Таблица \"%1\"").arg(m_tableName));
    // A table a provider resolves into, or one off the main thread, hands
    // the error to its caller; the box is for a table a window posts.
    if (!PostErrorsShown()) {
        // With no dialog to show, Fail lets the original error travel on to the code that called
        // Post.
        action = TDataAction::Fail;
        return;
    }
    // The dialog service has no Abort button: OK stands for it.
    if (TaskMessageDlg(QStringLiteral("%1\r\nТаблица: %2").arg(error.message(), m_tableName), mtError,
                       tdbOk | tdbCancel) == idOk &&
        IsEditState(State()))
        Cancel();
}
