// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/bdedrv.h"

#include "data/intf/dbtools.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/paradoxtable.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/stat.h>

namespace {

// Guards the session counter, which SessionCount reads and CreateConnection raises. The local
// static is built on first use, in a thread-safe way, and one lock serves all modules of the
// process.
std::mutex &bdeSessionLock()
{
    static std::mutex lock;
    return lock;
}

bool bdeOffMainThread()
{
    // Without an application object there is no main thread to compare with, so the answer is
    // false and no separate session is made.
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

bool bdeIsNumber(const QVariant &v)
{
    // Booleans, dates and texts are left out on purpose: bdeSameValue compares those by type or by
    // their text.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Whether a stored value already equals the one to write (an empty text is
// blank in both formats), so an unchanged field is never re-encoded.
bool bdeSameValue(const QVariant &stored, const QVariant &value)
{
    const auto blank = [](const QVariant &v) {
        return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
    };
    // Once either side is blank the answer is settled here, so a null is never converted to a
    // number: null against 0 differs, null against an empty text is the same.
    if (blank(stored) || blank(value))
        return blank(stored) && blank(value);
    // The file and the field may hold one number in different types, so both are compared as
    // doubles: an Int 5 equals a Double 5.0.
    if (bdeIsNumber(stored) && bdeIsNumber(value))
        return stored.toDouble() == value.toDouble();
    if (stored.typeId() == value.typeId())
        return stored == value;
    // The types still differ here, so the texts decide: the string "5" equals the integer 5.
    return stored.toString() == value.toString();
}

bool bdeIsAutoInc(const TField *f)
{
    // Either test is enough, so a field of another type is numbered too when IsAutoIncField
    // accepts it.
    return f->DataType() == ftAutoInc || IsAutoIncField(f);
}

} // namespace

QString BdeNotSupportedText(const QString &operation)
{
    return QStringLiteral("Not supported by the BDE driver: %1").arg(operation);
}

// --- TThreadDatabase -------------------------------------------------------

TThreadDatabase::TThreadDatabase(QString databaseName, QString componentName, QString folder)
    : m_databaseName(std::move(databaseName)), m_componentName(std::move(componentName)),
      m_path(QDir::fromNativeSeparators(folder.trimmed()))
{
    // TableFile appends bare file names to the path, hence the closing slash. An empty folder
    // stays empty, because a lone slash would mean the root directory.
    if (!m_path.isEmpty() && !m_path.endsWith(u'/'))
        m_path += u'/';
}

TThreadDatabase::~TThreadDatabase()
{
    // CreateConnection hands over the counter after Open succeeded, so a connection that failed to
    // open has none and leaves the count alone.
    if (m_openCounter)
        --*m_openCounter;
}

// Call this once per connection and with a real counter: the destructor lowers just the counter
// held last. Sharing it keeps the count alive even if the connection outlives the module.
void TThreadDatabase::SetOpenCounter(std::shared_ptr<std::atomic_int> counter)
{
    m_openCounter = std::move(counter);
    ++*m_openCounter;
}

void TThreadDatabase::UseSession(const QString &name)
{
    m_sessionName = name;
    m_session = std::make_unique<TSessionInfo>();
}

void TThreadDatabase::Open()
{
    // Opening only proves that the folder exists. No file handle is kept; tables open their files
    // when they read or write.
    const QFileInfo folder(m_path);
    if (!folder.isDir())
        throw EBdeEngineError(QStringLiteral("Каталог %1 не найден.").arg(QDir::toNativeSeparators(m_path)));
    m_connected = true;
}

// Turns a table name into a path: "ORDERS" and "ORDERS.DB" both mean the Paradox file ORDERS.DB,
// while a name ending in .DBF means a dBase file. The file need not exist, so callers test that
// themselves.
QString TThreadDatabase::TableFile(const QString &tableName) const
{
    const QString name = tableName.trimmed();
    // A separator or a dot name could lead out of the database folder, so only a bare file name
    // passes.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QStringLiteral(".") ||
        name == QStringLiteral(".."))
        throw EBdeEngineError(QStringLiteral("Неверное имя таблицы \"%1\".").arg(tableName));
    QString file = name;
    if (!name.endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive)) {
        // Another extension is replaced, so "ORDERS.TXT" becomes "ORDERS.DB". A dot in first place
        // does not start an extension: ".x" becomes ".x.DB".
        const int dot = name.lastIndexOf(u'.');
        file = (dot > 0 ? name.left(dot) : name) + QStringLiteral(".DB");
    }
    // Windows finds a table whatever the letter case; so do we.
    const QStringList entries = QDir(m_path).entryList(QDir::Files | QDir::Hidden);
    // The entry's own spelling is answered, since a case-sensitive file system would not open any
    // other. If several entries match, the first one listed is taken.
    for (const QString &entry : entries)
        if (entry.compare(file, Qt::CaseInsensitive) == 0)
            return m_path + entry;
    return m_path + file;
}

int TThreadDatabase::Execute(const QString &, const QVariantList &)
{
    // DatabaseError throws, which is why no value is returned. ExecuteParams ends here too.
    DatabaseError(BdeNotSupportedText(QStringLiteral("SQL statements")));
}

void TThreadDatabase::Query(const QString &, const QVariantList &, const TRowHandler &, QStringList *)
{
    DatabaseError(BdeNotSupportedText(QStringLiteral("SQL queries")));
}

int TThreadDatabase::ExecuteParams(const QString &sql, const TParams &)
{
    return Execute(sql);
}

void TThreadDatabase::QueryParams(const QString &sql, const TParams &, const TRowHandler &row,
                                  QStringList *columns)
{
    Query(sql, {}, row, columns);
}

QStringList TThreadDatabase::TableColumns(const QString &table)
{
    QStringList names;
    const QString path = TableFile(table);
    // A missing file gives an empty list, not an error.
    if (!QFileInfo::exists(path))
        return names;
    // the table is held while its fields are read
    if (path.endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive)) {
        const std::unique_ptr<TDbfTable> dbf = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
        for (const TDbfField &f : dbf->Fields())
            names.append(f.name);
    } else {
        const std::unique_ptr<TParadoxTable> px = TParadoxTable::Open(path);
        for (const TParadoxField &f : px->Fields())
            names.append(f.name);
    }
    return names;
}

// --- TDriverTable ----------------------------------------------------------

// The open table file and where each stored field of the dataset sits in it
// (-1: the file has no such field).
struct TDriverTable::TOpenFile
{
    // OpenFile sets exactly one of these two, according to IsDbase. The methods below test dbf and
    // otherwise take px, so an object with neither must not be used.
    std::unique_ptr<TDbfTable> dbf;
    std::unique_ptr<TParadoxTable> px;
    // Runs parallel to StoredFields() as it was when OpenFile ran: columns[k] belongs to the k-th
    // stored field. The field list must not change while the file is in use.
    QList<int> columns;

    int FileFieldIndex(const QString &name) const
    {
        return dbf ? dbf->FieldIndex(name) : px->FieldIndex(name);
    }
    qint64 RecordCount() const { return dbf ? dbf->RecordCount() : px->RecordCount(); }
    const QString &Path() const { return dbf ? dbf->FileName() : px->FileName(); }
    void Close()
    {
        if (dbf)
            dbf->Close();
        else
            px->Close();
    }
};

TDriverTable::TDriverTable(TThreadDatabase *database, QObject *owner) : TDSTable(database, owner)
{
    // Changes are tracked in m_pending and written to the file, so the dataset's own change log
    // stays off.
    SetLogChanges(false);
    SetAutoCreate(true);
}

// Defined here because TOpenFile is complete only in this file, and destroying m_writeFile needs
// the complete type.
TDriverTable::~TDriverTable() = default;

// A fingerprint of the file's state: size, modification time and inode. The inode tells a replaced
// file apart even when size and time agree. A file that cannot be examined gives the empty stamp,
// the value other methods put into m_stamp to have the file read again.
TDriverTable::TStamp TDriverTable::FileStamp() const
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(FileName()).constData(), &st) != 0)
        return {};
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            quint64(st.st_ino)};
}

// A table opened without fields of its own gets one field for each of the file's.
void TDriverTable::AddFieldsFromFile()
{
    const QString path = FileName();
    if (IsDbase()) {
        const std::unique_ptr<TDbfTable> dbf = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
        for (const TDbfField &d : dbf->Fields()) {
            TFieldType type = ftString;
            // Stays 0 except for character fields, whose length comes from the file.
            int size = 0;
            switch (d.type) {
            case TDbfFieldType::Character:
                size = d.length;
                break;
            case TDbfFieldType::Numeric:
            case TDbfFieldType::Float:
                // Nine digits fit a 32-bit integer (999999999 is below 2147483647) while ten may
                // not, so longer numbers and those with decimals become floating point.
                type = d.decimals == 0 && d.length < 10 ? ftInteger : ftFloat;
                break;
            case TDbfFieldType::Integer:
                type = ftInteger;
                break;
            case TDbfFieldType::Double:
            case TDbfFieldType::Currency:
                type = ftFloat;
                break;
            case TDbfFieldType::Date:
                type = ftDate;
                break;
            case TDbfFieldType::DateTime:
                type = ftDateTime;
                break;
            case TDbfFieldType::Logical:
                type = ftBoolean;
                break;
            case TDbfFieldType::Memo:
                type = ftMemo;
                break;
            default:
                // A type without a case of its own still gets a field, so no column of the file is
                // dropped.
                type = ftBlob;
                break;
            }
            CreateField(type, d.name, size);
        }
        return;
    }
    const std::unique_ptr<TParadoxTable> px = TParadoxTable::Open(path);
    for (const TParadoxField &p : px->Fields()) {
        // Types without a case below keep ftBlob.
        TFieldType type = ftBlob;
        int size = 0;
        switch (p.type) {
        case TParadoxFieldType::Alpha:
            type = ftString;
            size = p.size;
            break;
        case TParadoxFieldType::Date:
            type = ftDate;
            break;
        case TParadoxFieldType::Short:
            type = ftSmallint;
            break;
        case TParadoxFieldType::Long:
            type = ftInteger;
            break;
        case TParadoxFieldType::AutoInc:
            // Keeping this type apart from ftInteger lets bdeIsAutoInc recognise the field, and
            // with it the numbering of new records.
            type = ftAutoInc;
            break;
        case TParadoxFieldType::Currency:
            type = ftCurrency;
            break;
        case TParadoxFieldType::Number:
            type = ftFloat;
            break;
        case TParadoxFieldType::Logical:
            type = ftBoolean;
            break;
        case TParadoxFieldType::Memo:
            type = ftMemo;
            break;
        case TParadoxFieldType::Time:
            type = ftTime;
            break;
        case TParadoxFieldType::Timestamp:
            type = ftDateTime;
            break;
        default:
            break;
        }
        CreateField(type, p.name, size);
    }
}

// Opens the file and maps the dataset's stored fields to its columns. A missing file is created
// only for a Paradox table with AutoCreate on. When a check below throws, the local pointer closes
// the file again.
std::unique_ptr<TDriverTable::TOpenFile> TDriverTable::OpenFile(bool write) const
{
    const QString path = FileName();
    if (!QFileInfo::exists(path)) {
        if (!AutoCreate() || IsDbase())
            throw EBdeEngineError(QStringLiteral("Таблица %1 не найдена.").arg(path));
        const_cast<TDriverTable *>(this)->CreateTable();
    }
    auto file = std::make_unique<TOpenFile>();
    if (IsDbase()) {
        file->dbf = TDbfTable::Open(path, write ? TDbfOpenMode::Exclusive : TDbfOpenMode::ReadOnly);
        // Records changed behind an index would make it point to the wrong places for other
        // programs, so such a table can be read but not written.
        if (write && file->dbf->HasProductionIndex())
            DatabaseError(BdeNotSupportedText(QStringLiteral("writing table %1, whose index file is not "
                                                             "maintained here")
                                                  .arg(path)));
    } else {
        file->px = TParadoxTable::Open(path, write);
        // The same rule for Paradox: the refusal comes before any record is changed.
        if (write && file->px->IsKeyed())
            DatabaseError(BdeNotSupportedText(
                QStringLiteral("writing keyed table %1, whose primary index is not maintained here")
                    .arg(path)));
    }
    // Matched by name, because the dataset may hold its fields in another order than the file.
    for (const TField *f : StoredFields())
        file->columns.append(file->FileFieldIndex(f->FieldName()));
    return file;
}

void TDriverTable::Reload()
{
    // Made first, so that the stamp is the one of the file read.
    if (AutoCreate() && !IsDbase() && !QFileInfo::exists(FileName()))
        CreateTable();
    // Fields are derived from the file only while the dataset is closed and has none; fields
    // defined beforehand are kept.
    if (FieldCount() == 0 && !Active())
        AddFieldsFromFile();
    // If another program writes between this line and the opening, the stamp is older than the
    // data, and EnsureCurrent merely reads once more. Taken afterwards, it could hide that change.
    const TStamp stamp = FileStamp();
    std::unique_ptr<TOpenFile> file = OpenFile(false);
    ReadFrom(*file, stamp);
}

// Replaces the dataset's records with those of an open file and rebuilds m_fileIndex and
// m_autoIncNext. Reload passes a file opened for reading, BeginWrite the one it is going to write.
// On failure the stamp is cleared, so that EnsureCurrent reads again.
void TDriverTable::ReadFrom(TOpenFile &file, const TStamp &stamp)
{
    const QList<TField *> fields = StoredFields();
    // The range would hide records while they are added: lifted, then set again.
    const TParams range = m_rangeParams;
    const bool logged = LogChanges();
    std::vector<std::pair<bool, bool>> flags; // read-only, required
    // Loading uses the ordinary Append and Post, which could refuse a read-only field or a blank
    // required one. The flags are lifted and saved in the order of the fields.
    for (TField *f : fields) {
        flags.emplace_back(f->ReadOnly(), f->Required());
        f->SetReadOnly(false);
        f->SetRequired(false);
    }
    // Tells the post and delete handlers that these records come from the file: they are neither
    // numbered nor queued for writing back.
    m_loading = true;
    // Runs on both ways out, so that a failed load does not leave fields writable or the handlers
    // switched off.
    const auto restore = [&] {
        for (int i = 0; i < fields.size(); ++i) {
            fields[i]->SetReadOnly(flags[std::size_t(i)].first);
            fields[i]->SetRequired(flags[std::size_t(i)].second);
        }
        m_loading = false;
        SetLogChanges(logged);
    };
    SetLogChanges(false);
    DisableControls();
    try {
        if (!Active())
            CreateDataSet();
        else if (HasRange())
            CancelRange();
        EmptyDataSet();
        m_fileIndex.clear();
        m_autoIncNext.clear();
        QHash<QString, qint64> top;
        const qint64 count = file.RecordCount();
        for (qint64 i = 0; i < count; ++i) {
            QVariantList values;
            if (file.dbf) {
                const TDbfRecord r = file.dbf->ReadRecord(i);
                // A deleted dBase record stays in the file with a mark. It is skipped, yet i still
                // counts it: with record 1 of 0 to 2 deleted, the dataset's two records map to
                // positions 0 and 2.
                if (r.IsDeleted())
                    continue;
                for (const int c : std::as_const(file.columns))
                    values.append(c >= 0 ? r.Value(c) : QVariant());
            } else {
                const QVariantList row = file.px->ReadRecord(i);
                for (const int c : std::as_const(file.columns))
                    values.append(c >= 0 ? row.at(c) : QVariant());
            }
            Append();
            for (int k = 0; k < fields.size(); ++k)
                fields[k]->SetAsVariant(values[k]);
            Post();
            // This link from bookmark to file position is what lets FlushTo rewrite or delete the
            // right record later.
            m_fileIndex.insert(GetBookmark(), i);
            for (TField *f : fields)
                if (bdeIsAutoInc(f) && !f->IsNull()) {
                    // A field seen for the first time starts at 0. Names are put in upper case
                    // here and in NextAutoInc, so that both find the same entry.
                    qint64 &t = top[f->FieldName().toUpper()];
                    t = std::max<qint64>(t, f->AsVariant().toLongLong());
                }
        }
        // New numbers continue after the highest one given, in the records or
        // in the Paradox table's own counter.
        for (TField *f : fields)
            if (bdeIsAutoInc(f)) {
                // Gives 0 when no record holds a number, so an empty table starts at 1. With 7 as
                // the highest in the records and 9 in the file's counter, the next number is 10.
                qint64 next = top.value(f->FieldName().toUpper());
                if (file.px) {
                    const int c = file.px->FieldIndex(f->FieldName());
                    if (c >= 0 && file.px->Fields().at(c).type == TParadoxFieldType::AutoInc)
                        next = std::max<qint64>(next, file.px->AutoIncValue());
                }
                m_autoIncNext.insert(f->FieldName().toUpper(), next + 1);
            }
        // Queued changes refer to bookmarks and positions of the former load, so they go before
        // the new stamp is accepted.
        m_pending.clear();
        m_pendingOrder.clear();
        m_stamp = stamp;
        restore();
    } catch (...) {
        // A failure between Append and Post leaves a half-filled record, which is dropped before
        // the field flags come back.
        if (IsEditState(State()))
            Cancel();
        restore();
        m_stamp = {};
        EnableControls();
        throw;
    }
    if (range.Count() > 0)
        PSSetParams(range);
    else
        First();
    // Left until the range and the cursor are set, so that attached controls see the finished
    // state.
    EnableControls();
}

void TDriverTable::EnsureCurrent()
{
    // One file status query is the whole cost when nothing changed. A stamp cleared by a failed
    // write leads to a reload here.
    if (!Active() || FileStamp() != m_stamp)
        Reload();
}

bool TDriverTable::PostErrorsShown() const
{
    // True only for a direct change on the main thread. During a load or an apply the caller
    // handles the error, and a worker thread cannot show a window in Qt.
    return !m_inApply && !m_loading && !bdeOffMainThread();
}

void TDriverTable::InternalRefresh()
{
    Reload();
}

// Turns parameters into an equality range: their names, joined with semicolons, become the index
// fields, and the same values serve as lower and upper bound. Parameters A = 1 and B = 2 give the
// index "A;B" and keep the records matching both. An empty list lifts the range.
void TDriverTable::PSSetParams(const TParams &params)
{
    // Remembered so that ReadFrom can set the range again after a reload.
    m_rangeParams = params;
    if (params.Count() > 0) {
        QStringList names;
        QVariantList values;
        for (int i = 0; i < params.Count(); ++i) {
            names.append(params.Items(i)->Name());
            values.append(params.Items(i)->Value());
        }
        SetIndexFieldNames(names.join(u';'));
        SetRange(values, values);
        First();
    } else if (Active()) {
        CancelRange();
        First();
    }
}

// Answers the counter and moves it on. A field without an entry starts at 1. A number taken by a
// record that is later cancelled is not given back, so gaps are normal.
qint64 TDriverTable::NextAutoInc(TField *field)
{
    qint64 &next = m_autoIncNext[field->FieldName().toUpper()];
    if (next <= 0)
        next = 1;
    return next++;
}

void TDriverTable::DoBeforePost()
{
    TDataSet::DoBeforePost();
    if (m_loading)
        return;
    // Noted now because the dataset has left the insert state by the time DoAfterPost must tell a
    // new record from an edited one.
    m_inserting = State() == dsInsert;
    if (!m_inserting)
        return;
    // A new record's number comes from the file's side, never the client's
    // temporary negative one.
    for (TField *f : StoredFields())
        if (bdeIsAutoInc(f) && (f->IsNull() || f->AsVariant().toLongLong() <= 0)) {
            // Reached for a blank, zero or negative number; a positive one is kept. Such a field
            // may be closed to the user, so its flag is lifted just for this assignment.
            const bool readOnly = f->ReadOnly();
            f->SetReadOnly(false);
            f->SetAsVariant(NextAutoInc(f));
            f->SetReadOnly(readOnly);
        }
}

// Queues the posted record, one entry per bookmark, while m_pendingOrder keeps the order of first
// changes, in which appended records reach the file. Outside an apply the queue is written at
// once; inside one it waits for CommitWrite.
void TDriverTable::DoAfterPost()
{
    if (!m_loading) {
        const TBookmark bm = GetBookmark();
        auto it = m_pending.find(bm);
        if (it == m_pending.end()) {
            TPending p;
            // -1 stands for a record the file does not have yet. An entry already queued keeps its
            // position, so a record inserted and then edited within one apply is still appended
            // once.
            p.fileIndex = m_inserting ? -1 : m_fileIndex.value(bm, -1);
            it = m_pending.insert(bm, p);
            m_pendingOrder.append(bm);
        }
        it->dirty = true;
        // A copy of the values is kept, so FlushTo need not move the cursor. Posting the record
        // again replaces the earlier copy.
        it->values.clear();
        for (const TField *f : StoredFields())
            it->values.append(f->AsVariant());
        if (!m_inApply)
            Flush();
    }
    TDataSet::DoAfterPost();
}

void TDriverTable::DoBeforeDelete()
{
    TDataSet::DoBeforeDelete();
    // The cursor has left the record once it is deleted, so its bookmark is taken beforehand.
    // During a load the null bookmark makes DoAfterDelete queue nothing.
    m_deleting = m_loading ? NullBookmark : GetBookmark();
}

void TDriverTable::DoAfterDelete()
{
    if (m_deleting != NullBookmark) {
        auto it = m_pending.find(m_deleting);
        if (it == m_pending.end()) {
            TPending p;
            p.fileIndex = m_fileIndex.value(m_deleting, -1);
            it = m_pending.insert(m_deleting, p);
            m_pendingOrder.append(m_deleting);
        }
        // A record both inserted and deleted within one apply keeps position -1, and FlushTo then
        // passes over it.
        it->deleted = true;
        m_deleting = NullBookmark;
        if (!m_inApply)
            Flush();
    }
    TDataSet::DoAfterDelete();
}

// A change outside an apply: written through at once.
void TDriverTable::Flush()
{
    try {
        // The file is opened for writing before its stamp is compared, so that the check covers
        // changes made up to that moment.
        std::unique_ptr<TOpenFile> file = OpenFile(true);
        if (FileStamp() != m_stamp)
            DatabaseError(QStringLiteral("Record not found or changed by another user"));
        FlushTo(*file);
        file->Close();
        // Taken after closing, so that whatever closing writes is included. Otherwise our own
        // write would look like someone else's at the next check.
        m_stamp = FileStamp();
    } catch (...) {
        // The records no longer tell what the file holds: read it again next time.
        m_pending.clear();
        m_pendingOrder.clear();
        m_stamp = {};
        throw;
    }
}

// Writes the queue to an open file: first edits and appends in the order they were made, then the
// deletions. Deleting Paradox records moves the later ones, which would spoil the positions of
// edits still waiting. The caller closes the file and renews the stamp.
void TDriverTable::FlushTo(TOpenFile &file)
{
    const QList<TField *> fields = StoredFields();
    QList<qint64> deletes;
    QList<TBookmark> deleted;
    for (const TBookmark bm : std::as_const(m_pendingOrder)) {
        const TPending &p = m_pending[bm];
        if (p.deleted) {
            // Without a position the record never reached the file, so there is nothing to delete.
            if (p.fileIndex >= 0) {
                deletes.append(p.fileIndex);
                deleted.append(bm);
            }
            continue;
        }
        if (!p.dirty)
            continue;
        const bool append = p.fileIndex < 0;
        // Puts the record's values into the stored ones (read, write), field by
        // field; answers whether any differs.
        const auto merge = [&](const auto &read, const auto &write) {
            bool changed = append;
            for (int k = 0; k < fields.size(); ++k) {
                const int c = file.columns[k];
                const QVariant &v = p.values[k];
                if (c < 0) {
                    // A field the file lacks may stay blank, but a value in it has nowhere to go.
                    // The write stops instead of losing it.
                    if (!v.isNull())
                        DatabaseError(QStringLiteral("Field '%1' not found in table %2")
                                          .arg(fields[k]->FieldName(), file.Path()));
                    continue;
                }
                // A new record has no stored value to compare with, so its mapped fields are all
                // written.
                if (!append && bdeSameValue(read(c), v))
                    continue;
                write(c, v);
                changed = true;
            }
            return changed;
        };
        if (file.dbf) {
            // An edit starts from the stored record, so columns the dataset does not know keep
            // their contents.
            TDbfRecord r = append ? file.dbf->NewRecord() : file.dbf->ReadRecord(p.fileIndex);
            // Calling merge also fills r, so it must come before AppendRecord, although its answer
            // matters only for an existing record.
            const bool changed =
                merge([&](int c) { return r.Value(c); }, [&](int c, const QVariant &v) { r.SetValue(c, v); });
            if (append)
                m_fileIndex.insert(bm, file.dbf->AppendRecord(r));
            else if (changed)
                file.dbf->WriteRecord(p.fileIndex, r);
        } else {
            // A new row starts with one null for each column of the file, and columns unknown to
            // the dataset are passed on that way.
            QVariantList row =
                append ? QVariantList(file.px->FieldCount()) : file.px->ReadRecord(p.fileIndex);
            const bool changed =
                merge([&](int c) { return row[c]; }, [&](int c, const QVariant &v) { row[c] = v; });
            if (append)
                m_fileIndex.insert(bm, file.px->AppendRecord(row));
            else if (changed)
                file.px->WriteRecord(p.fileIndex, row);
        }
    }
    if (!deletes.isEmpty()) {
        if (file.dbf) {
            // Only a mark is set and no record moves, so the other positions in m_fileIndex stay
            // valid.
            for (const qint64 i : std::as_const(deletes))
                file.dbf->SetDeleted(i, true);
        } else {
            file.px->DeleteRecords(deletes);
            // The later records moved up.
            std::sort(deletes.begin(), deletes.end());
            // Each position drops by the number of deleted positions below it, which lower_bound
            // counts in the sorted list. With 2 and 5 deleted, 7 becomes 5, 3 becomes 2 and 1
            // stays. Records appended above are in the map already and move as well.
            for (auto it = m_fileIndex.begin(); it != m_fileIndex.end(); ++it)
                it.value() -=
                    std::lower_bound(deletes.cbegin(), deletes.cend(), it.value()) - deletes.cbegin();
        }
        for (const TBookmark bm : std::as_const(deleted))
            m_fileIndex.remove(bm);
    }
    m_pending.clear();
    m_pendingOrder.clear();
}

void TDriverTable::EmptyTable()
{
    {
        // The inner block lets go of the file before Reload opens it again.
        std::unique_ptr<TOpenFile> file = OpenFile(true);
        if (file->dbf)
            file->dbf->Zap();
        else
            file->px->Empty();
        file->Close();
    }
    // The dataset still shows the old records: an active table is reloaded right away, a closed
    // one when it is next used.
    m_stamp = {};
    if (Active())
        Reload();
}

// Starts an apply and holds the file in m_writeFile until CommitWrite or RollbackWrite, one of
// which must follow. The m_inApply flag is set last, so a failure in here leaves the table writing
// directly and the file released.
void TDriverTable::BeginWrite()
{
    m_writeFile = OpenFile(true);
    try {
        // Nobody else writes until the commit; what they wrote before is read first.
        if (!Active() || FileStamp() != m_stamp)
            ReadFrom(*m_writeFile, FileStamp());
        // A range could hide records that the changes refer to, so it is set aside for the apply
        // and given back at its end.
        m_suspendedRange.reset();
        if (HasRange()) {
            m_suspendedRange = m_rangeParams;
            CancelRange();
        }
    } catch (...) {
        m_writeFile.reset();
        throw;
    }
    m_pending.clear();
    m_pendingOrder.clear();
    m_inApply = true;
}

void TDriverTable::CommitWrite()
{
    // Cleared before anything can throw, so later posts are written directly again whatever
    // happens here.
    m_inApply = false;
    try {
        FlushTo(*m_writeFile);
        m_writeFile->Close();
        m_writeFile.reset();
        m_stamp = FileStamp();
    } catch (...) {
        // Dropping the handle releases the file. The dataset may now hold changes the file lacks,
        // hence the cleared stamp and the fresh read it causes.
        m_writeFile.reset();
        m_pending.clear();
        m_pendingOrder.clear();
        m_stamp = {};
        throw;
    }
    // The exchange empties m_suspendedRange before the range is set, so it is given back once.
    if (m_suspendedRange)
        PSSetParams(*std::exchange(m_suspendedRange, std::nullopt));
}

// During an apply the changes only gather in m_pending, so undoing them here means dropping the
// queue and releasing the file. As the method is noexcept, a failure to restore the range is
// caught and merely causes a reload.
void TDriverTable::RollbackWrite() noexcept
{
    m_inApply = false;
    m_pending.clear();
    m_pendingOrder.clear();
    m_writeFile.reset();
    // The dataset went back to what it was: the positions in the file still hold.
    if (m_suspendedRange) {
        try {
            PSSetParams(*std::exchange(m_suspendedRange, std::nullopt));
        } catch (const std::exception &) {
            m_stamp = {};
        }
    }
}

// --- TTblDataset -----------------------------------------------------------

TTblDataset::TTblDataset(std::unique_ptr<TDriverTable> table) : m_table(std::move(table))
{
    // COM aggregation: the table's interfaces take this object as their outer unknown, so a client
    // moving between them sees a single object.
    m_table->SetOuterUnknown(this);
}

HRESULT TTblDataset::QueryInterfaceMore(REFIID iid, void **object)
{
    // Passes the request on to the table, which has interfaces of its own.
    return m_table->Interfaces()->QueryInterface(iid, object);
}

TTblDataset::~TTblDataset() = default;

HRESULT TTblDataset::SetFullName(const QString &name)
{
    m_table->SetFullName(name);
    return S_OK;
}

HRESULT TTblDataset::SetTableName(const QString &name)
{
    m_table->SetTableName(name);
    return S_OK;
}

HRESULT TTblDataset::GetField(int index, IZRNField **field)
{
    // The result is set to null before the field is looked up, so the caller holds no stale
    // pointer if that throws.
    return SafeCall([&]() -> HRESULT {
        *field = nullptr;
        TField *f = m_table->Fields(index);
        *field = NewFieldIntf(f);
        return S_OK;
    });
}

HRESULT TTblDataset::GetIndex(int index, IZRNIndex **index_)
{
    *index_ = nullptr;
    // A bad position gives E_FAIL and a null result. On success the caller receives the reference
    // and has to release it.
    if (index < 0 || index >= m_table->IndexDefs().Count())
        return E_FAIL;
    const TIndexDef &d = m_table->IndexDefs()[index];
    *index_ = MakeCom<TZRNIndex>(d.name, int(d.options), d.fields).Detach();
    return S_OK;
}

HRESULT TTblDataset::SetProviderName(const QString &name)
{
    m_providerName = name;
    return S_OK;
}

// --- TPDoxDataProvider -----------------------------------------------------

TPDoxDataProvider::TPDoxDataProvider(QObject *owner) : TZRNDatasetProvider(owner) {}

TDriverTable *TPDoxDataProvider::Table() const
{
    // Null when the provider serves another kind of dataset; the methods below then leave the work
    // to the base class.
    return qobject_cast<TDriverTable *>(DataSet());
}

QVariant TPDoxDataProvider::GetRecords(int count, int *recsOut, int options, const QString &commandText,
                                       QVariant *params, QVariant *ownerData)
{
    // The flag is read and cleared in one step, so an apply costs one full reload; other fetches
    // read the file only if it changed.
    if (TDriverTable *t = Table()) {
        // After an apply the file holds the values as stored (cut, rounded).
        if (std::exchange(m_reload, false))
            t->Reload();
        else
            t->EnsureCurrent();
    }
    return TZRNDatasetProvider::GetRecords(count, recsOut, options, commandText, params, ownerData);
}

QVariant TPDoxDataProvider::ApplyUpdates(const QVariant &delta, int maxErrors, int *errorCount,
                                         QVariant *ownerData)
{
    // The table needs its fields and records before the base class works through the changes. An
    // active but outdated one is brought up to date in BeginWrite.
    if (TDriverTable *t = Table(); t && !t->Active())
        t->Reload();
    return TZRNDatasetProvider::ApplyUpdates(delta, maxErrors, errorCount, ownerData);
}

void TPDoxDataProvider::SetParams(const TParams &params)
{
    TZRNDatasetProvider::SetParams(params);
    // Passed on only to an open table, since PSSetParams sets the range at once.
    if (TDriverTable *t = Table(); t && t->Active())
        t->PSSetParams(params);
}

void TPDoxDataProvider::BeginApply()
{
    // The file comes first: if it cannot be opened for writing, the exception leaves before the
    // base class has begun its apply.
    if (TDriverTable *t = Table())
        t->BeginWrite();
    TZRNDatasetProvider::BeginApply();
}

void TPDoxDataProvider::CommitApply()
{
    // The file is written before the base class commits, so a failed write can still be rolled
    // back in the dataset. The other way round, changes missing from the file would count as
    // applied.
    if (TDriverTable *t = Table()) {
        try {
            t->CommitWrite();
        } catch (...) {
            TZRNDatasetProvider::RollbackApply();
            m_reload = true;
            throw;
        }
    }
    TZRNDatasetProvider::CommitApply();
    m_reload = true;
}

void TPDoxDataProvider::RollbackApply()
{
    // The reverse of BeginApply: the dataset gets its old records back first, and RollbackWrite
    // then sets the range over them.
    TZRNDatasetProvider::RollbackApply();
    if (TDriverTable *t = Table())
        t->RollbackWrite();
}

// --- TBDEDataModule --------------------------------------------------------

TBDEDataModule::TBDEDataModule() : m_openCount(std::make_shared<std::atomic_int>(0)) {}

TThreadDatabase *TBDEDataModule::Database(const QString &name) const
{
    // Null when the connection is of another kind, which the callers test for.
    return dynamic_cast<TThreadDatabase *>(Connection(name));
}

int TBDEDataModule::SessionCount() const
{
    std::lock_guard guard(bdeSessionLock());
    return m_sessionCounter;
}

std::unique_ptr<TSqlConnection> TBDEDataModule::CreateConnection(const QString &database, IZRNConfig *config,
                                                                 bool create)
{
    const QString folder = config ? config->ReadString(QStringLiteral("Databases\\") + database,
                                                       QStringLiteral("Каталог"), QString())
                                  : QString();
    // A missing configuration and a missing or blank entry both arrive here as an empty folder.
    if (folder.trimmed().isEmpty())
        throw EZRNError(QStringLiteral("Не задан каталог базы данных %1").arg(database));
    // The component name comes from the number of open connections: with two open, the next is
    // DB3.
    auto db = std::make_unique<TThreadDatabase>(database, QStringLiteral("DB%1").arg(m_openCount->load() + 1),
                                                folder);
    // A connection made on a worker thread gets a session of its own. The number is copied under
    // the lock, which is then released before the rest of the setup.
    if (bdeOffMainThread()) {
        int n = 0;
        {
            std::lock_guard guard(bdeSessionLock());
            n = ++m_sessionCounter;
        }
        db->UseSession(QStringLiteral("S%1").arg(n));
    }
    // The result of mkpath needs no test, because Open reports a folder that is still not there.
    if (create && !QFileInfo(db->Path()).exists())
        QDir().mkpath(db->Path());
    db->Open();
    db->SetOpenCounter(m_openCount);
    return db;
}

QString TBDEDataModule::ConnectionFailureWarning(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null for other errors, which then get the base
    // class's text.
    if (const auto *engine = dynamic_cast<const EBdeEngineError *>(&error))
        return QStringLiteral("Ошибка BDE. Возможно Вам необходимо установить драйвера баз данных.\n") +
               engine->message();
    return TZRNRemoteDataModule::ConnectionFailureWarning(error);
}

bool TBDEDataModule::IsConnected(TSqlConnection *connection)
{
    const auto *db = dynamic_cast<TThreadDatabase *>(connection);
    return db && db->Connected();
}

// Builds a table from its description: names and update type, then fields, then indexes. The
// answer is null when the database is not one of this driver's or there is no description.
std::unique_ptr<TDataSet> TBDEDataModule::CreateTableDataset(const QString &database, IZRNDataset *definition,
                                                             bool builderFlag)
{
    TThreadDatabase *db = Database(database);
    if (!db || !definition)
        return nullptr;
    auto table = std::make_unique<TDriverTable>(db);
    table->SetAutoCreate(true);
    table->SetTableName(definition->GetTableName());
    table->SetFullName(definition->GetFullName());
    table->SetUpdateType(definition->GetUpdateType());
    table->SetTransactional(database.startsWith(QStringLiteral("EXCHANGEDB"), Qt::CaseInsensitive));
    QStringList indexes;
    BuildFieldsFromTableInfo(table.get(), &indexes, definition, builderFlag, nullptr, true, false);
    // The lookup holds this module's address, so the table may use it only while the module lives.
    table->SetDatabaseLookup([this](const QString &name) { return Database(name); });
    QStringList items;
    for (int i = 0; i < definition->GetIndexCount(); ++i) {
        ComPtr<IZRNIndex> index;
        if (FAILED(definition->GetIndex(i, index.put())) || !index)
            continue;
        // The description's list: the key first, then each index with its markers.
        const int options = index->GetOptions();
        QString markers;
        // Position 0 is the key and gets no markers. For a later index on NAME, unique and
        // case-insensitive gives "/uNAME", while no options at all give "/cNAME", as /c marks the
        // absence of the case-insensitive option.
        if (i > 0) {
            if (options & ixUnique)
                markers += QStringLiteral("/u");
            if (options & ixDescending)
                markers += QStringLiteral("/d");
            if (!(options & ixCaseInsensitive))
                markers += QStringLiteral("/c");
        }
        items << markers + index->GetFields();
        // The files keep no index of their own, so nothing here promises uniqueness.
        table->IndexDefs().Add(index->GetName(), index->GetFields(),
                               TIndexOptions(index->GetOptions()) & ~TIndexOptions(ixPrimary | ixUnique));
    }
    table->SetIndexes(items);
    return table;
}

// Points an existing table at another file by changing its table name alone. The fields stay as
// they are, so those the new file lacks are read as blank.
bool TBDEDataModule::RetargetDataset(TTableInfo &table, IZRNDataset *definition)
{
    auto *t = dynamic_cast<TDriverTable *>(table.dataSet.get());
    if (!t || !definition)
        return false;
    // Remembered before Close, so that a table that was closed stays closed.
    const bool active = t->Active();
    t->Close();
    t->SetTableName(definition->GetTableName());
    if (active)
        t->Reload();
    return true;
}

TBaseProvider *TBDEDataModule::CreateProvider(TDataSet *dataSet, const QString &name)
{
    auto *t = dynamic_cast<TDriverTable *>(dataSet);
    if (!t)
        return nullptr;
    auto p = std::make_unique<TPDoxDataProvider>();
    p->setObjectName(name);
    p->SetDataSet(t);
    p->SetOptions((p->Options() & ~TProviderOptions(poUseQuoteChar)) | poAllowMultiRecordUpdates |
                  poAutoRefresh);
    // Records are found by their key alone, so another user's change to a different field does not
    // block an update.
    p->SetUpdateMode(TUpdateMode::WhereKeyOnly);
    // The tables resolve their changes themselves; the quote character is the double quote.
    p->SetResolveToDataSet(true);
    p->SetOptions(p->Options() | poUseQuoteChar);
    // Taken before the move: RegisterProvider receives the ownership, and the caller gets a
    // borrowed pointer.
    TBaseProvider *raw = p.get();
    RegisterProvider(std::move(p));
    return raw;
}

int TBDEDataModule::LookupSQL(const QString &, const QString &, const QString &, const TParams &, QVariant *)
{
    DatabaseError(BdeNotSupportedText(QStringLiteral("SQL queries")));
}

HRESULT TBDEDataModule::CreateDetachedDataset(const QString &database, IZRNDataset *dataset,
                                              IZRNDataset **detached)
{
    return SafeCall([&]() -> HRESULT {
        *detached = nullptr;
        std::unique_ptr<TDataSet> ds = CreateTableDataset(database, dataset, false);
        if (!ds)
            return E_FAIL;
        // CreateTableDataset answers either null or a TDriverTable, so the static cast holds. The
        // released pointer passes straight to its new owner.
        std::unique_ptr<TDriverTable> table(static_cast<TDriverTable *>(ds.release()));
        *detached = MakeCom<TTblDataset>(std::move(table)).Detach();
        return S_OK;
    });
}

bool TBDEDataModule::TableExists(const QString &database, const QString &table)
{
    const TThreadDatabase *db = Database(database);
    if (!db || !db->Connected())
        return false;
    // TableFile throws for a name it does not accept; to this question that simply means there is
    // no such table.
    try {
        return QFileInfo(db->TableFile(table)).isFile();
    } catch (const EZRNError &) {
        return false;
    }
}

HRESULT TBDEDataModule::EmptyTable(const QString &table)
{
    return SafeCall([&]() -> HRESULT {
        TTableInfo *t = FindTable(table);
        auto *ds = t ? dynamic_cast<TDriverTable *>(t->dataSet.get()) : nullptr;
        if (!ds)
            return E_FAIL;
        // The lock must be released on failure too, so the catch block unlocks before passing the
        // exception on to SafeCall.
        Lock();
        try {
            ds->EmptyTable();
        } catch (...) {
            Unlock();
            throw;
        }
        Unlock();
        return S_OK;
    });
}

HRESULT TBDEDataModule::OpenQuery(const QString &database, const QString &, IZRNParams *, bool, bool,
                                  IZRNDataset **, IZRNTableinfo **info)
{
    *info = nullptr;
    // The name is taken as the engine did, even though no query can run.
    const int number = NextCounter();
    // A database that cannot be opened is reported ahead of the refusal, which names the query by
    // its number.
    if (FAILED(OpenDatabase(database, false)))
        return E_FAIL;
    return SafeCall([&]() -> HRESULT {
        DatabaseError(BdeNotSupportedText(QStringLiteral("SQL queries (query%1)").arg(number)));
    });
}

HRESULT TBDEDataModule::ExecSQL(const QString &database, const QString &, IZRNParams *, bool,
                                int *rowsAffected)
{
    *rowsAffected = 0;
    // The opening's failure, with its text, is the answer: no statement ran.
    if (const HRESULT opened = OpenDatabase(database, false); FAILED(opened))
        return opened;
    return SafeCall(
        [&]() -> HRESULT { DatabaseError(BdeNotSupportedText(QStringLiteral("SQL statements"))); });
}

HRESULT TBDEDataModule::LookupValue(const QString &table, const QString &resultField,
                                    const QString &keyFields, const QVariant &keyValues, QVariant *value)
{
    return SafeCall([&]() -> HRESULT {
        TTableInfo *t = FindTable(table);
        auto *ds = t ? dynamic_cast<TDriverTable *>(t->dataSet.get()) : nullptr;
        if (!ds)
            return E_FAIL;
        Lock();
        // From here on, each way out unlocks, whether by return or by exception.
        const auto unlock = qScopeGuard([&] { Unlock(); });
        ds->EnsureCurrent();
        // Resolved before the range is lifted, so that a failure here leaves the range in place.
        const QList<TField *> results = ds->GetFieldList(resultField);
        // The whole table is searched, whatever range a fetch left.
        const TParams range = ds->RangeParams();
        if (ds->HasRange())
            ds->CancelRange();
        QVariant found;
        const bool hit = ds->Locate(keyFields, keyValues);
        // The values are taken while the cursor is on the record found, because setting the range
        // again moves it.
        if (hit) {
            QVariantList list;
            for (const TField *f : results)
                list.append(f->AsVariant());
            // One result field gives its bare value, several give a list: "NAME" answers the name
            // itself, "NAME;CITY" a list of two.
            found = list.size() == 1 ? list.first() : QVariant(list);
        }
        // Done for a miss as well, so that a lookup does not change what the next fetch sees.
        if (range.Count() > 0)
            ds->PSSetParams(range);
        if (!hit)
            return E_FAIL;
        // The caller may pass null to learn only whether the record exists. After a miss the value
        // is left untouched.
        if (value)
            *value = found;
        return S_OK;
    });
}
