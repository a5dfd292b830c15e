// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/unloadfiles.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>

namespace {

// Process-wide and cumulative: table writes add to it, and closing or finalizing the file set
// leaves it alone, so it grows until ClearUnloadValueProblems is called.
QList<TUnloadValueProblem> s_unloadProblems;
// Read by the record loop when it looks for the old records of the declaration being rewritten, so
// it has to be set before a table is written in ucmKeep mode.
QString s_unloadDeclNumber;
// The unload file list: null until the first open, emptied by CloseUnloadFiles.
std::unique_ptr<std::vector<std::unique_ptr<TUnloadDbf>>> s_unloadFiles;
int s_unloadCounterCH = 1;
int s_unloadCounterCH1 = 1;

// The files of condition 41: the only ones such a declaration writes.
const QString s_unloadCond41Files =
    QStringLiteral("DCLHEAD.DBF;DCLTOVAR.DBF;DCLSLOTM.DBF;DBRTRANS.DBF;DCLPREDD.DBF;DCLTECHD.DBF");

// Callers add "/" and the name themselves, so trailing slashes are cut here: "/tmp/out//" becomes
// "/tmp/out". The size test keeps the root folder "/" from turning into an empty string.
QString UnloadFilesFolder(const QString &folder)
{
    QString f = QDir::fromNativeSeparators(folder);
    while (f.size() > 1 && f.endsWith(u'/'))
        f.chop(1);
    return f;
}

// The existing file of the folder whose name equals `name` without regard to
// case; empty when there is none.
QString UnloadFilesExisting(const QString &folder, const QString &name)
{
    // The exact spelling is tried first: it saves listing the folder, and it wins where a
    // case-sensitive file system holds two names that differ only in letter case.
    const QString exact = folder + u'/' + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QDir dir(folder);
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return {};
}

// Whether the name of a folder entry, taken as the file system's bytes, is
// `base` with an extension (the part before its last "."), letter case aside.
// A temporary folder holds many files: an entry of plain ASCII is compared as
// bytes, any other is made a string.
bool UnloadFilesIsCompanion(const char *entry, const QString &base, const QByteArray &asciiBase)
{
    // An entry without a dot has no extension and is no companion. Cutting at the last dot matches
    // completeBaseName() in the caller: "A.B.DBF" has the stem "A.B" in both places.
    const char *dot = std::strrchr(entry, '.');
    if (!dot)
        return false;
    const qsizetype stem = dot - entry;
    bool ascii = true;
    for (const char *c = entry; *c && ascii; ++c)
        ascii = static_cast<unsigned char>(*c) < 0x80;
    // The lengths are compared first, so base "DCLHEAD" does not take "DCLHEAD2.DBF". A null
    // asciiBase tells that the base itself has characters beyond ASCII, which sends the entry to
    // the string comparison below.
    if (ascii && !asciiBase.isNull())
        return stem == asciiBase.size() && qstrnicmp(entry, asciiBase.constData(), size_t(stem)) == 0;
    const QString name = QFile::decodeName(entry);
    return name.section(u'.', 0, -2).compare(base, Qt::CaseInsensitive) == 0;
}

// The names of a folder's entries (the file system's bytes), read once while
// several members are opened there one after another. The opening writes only
// files of the members' own names: a member whose name before its extension
// an earlier one of the run shares has the folder read again.
struct TUnloadFolderEntries
{
    QByteArray names;              // each name ended by a zero byte
    // Offsets rather than pointers, because `names` may move in memory while it grows during the
    // reading.
    std::vector<qsizetype> starts; // where each name starts; -1 for a name removed since
};

struct TUnloadFolderNames
{
    // Compared with the folder of the file being deleted: a listing read for another folder is not
    // reused.
    QString folder;
    bool read = false;
    TUnloadFolderEntries entries;
    QStringList opened; // the names before their extensions of the members opened since the reading
};

// A folder that cannot be opened gives an empty list, so the caller then finds no companions to
// remove. The entries "." and ".." are listed too; the isFile() test before removal filters out
// folders.
TUnloadFolderEntries UnloadFilesFolderEntries(const QString &folder)
{
    TUnloadFolderEntries entries;
    if (DIR *d = opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *e = readdir(d)) {
            entries.starts.push_back(entries.names.size());
            // The extra byte copies the terminating zero, so that constData() + start can be used
            // as a C string.
            entries.names.append(e->d_name, qsizetype(std::strlen(e->d_name)) + 1);
        }
        closedir(d);
    }
    return entries;
}

// Removes the file and its companions (the same name with any extension,
// letter case aside); raises when one cannot be removed.
void UnloadFilesDeleteWithCompanions(const QString &path, TUnloadFolderNames *names = nullptr)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QDir dir = info.dir();
    bool asciiBase = true;
    for (const QChar c : base)
        asciiBase = asciiBase && c.unicode() < 0x80;
    const QByteArray ascii = asciiBase ? base.toLatin1() : QByteArray();
    TUnloadFolderEntries read;
    // The kept listing serves only while it still describes the folder. Once a member with this
    // base has been opened, files of that base may have appeared after the reading: opening A.DBF
    // and then A.DBT in one run reads the folder again for the second.
    const bool known = names && names->read && names->folder == dir.path() &&
                       !names->opened.contains(base, Qt::CaseInsensitive);
    if (!known) {
        read = UnloadFilesFolderEntries(dir.path());
        // The fresh reading replaces the kept one and starts with an empty `opened` list, since it
        // already shows everything opened before it.
        if (names) {
            *names = {dir.path(), true, read, {}};
        }
    }
    // The names are collected before anything is removed, because `listed` may be the very list
    // whose entries are set to -1 below.
    QStringList entries;
    const TUnloadFolderEntries &listed = known ? names->entries : read;
    for (const qsizetype start : listed.starts)
        if (start >= 0 && UnloadFilesIsCompanion(listed.names.constData() + start, base, ascii))
            entries << QFile::decodeName(listed.names.constData() + start);
    // in the order the folder's listing gives them
    std::sort(entries.begin(), entries.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &entry : std::as_const(entries)) {
        // files and links to files, hidden ones too (as the folder's list of files gives them)
        if (!QFileInfo(dir.filePath(entry)).isFile())
            continue;
        QFile file(dir.filePath(entry));
        // The first failure ends the work; companions removed before it stay removed.
        if (!file.remove())
            throw EZRNError(
                QStringLiteral("Не удалось удалить файл %1: %2").arg(file.fileName(), file.errorString()));
        // Keeps the shared listing in step with the folder, so that later members of the run do
        // not meet names that are gone.
        if (names) {
            const QByteArray removed = QFile::encodeName(entry);
            for (qsizetype &start : names->entries.starts)
                if (start >= 0 && removed == names->entries.names.constData() + start)
                    start = -1;
        }
    }
}

void UnloadFilesWriteTemplate(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // flush() is checked as well, because write() may only fill a buffer: a full disk can show up
    // there first, and the file object's destructor could not report it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        throw EZRNError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

// Refuses to replace a member that another program holds open: removing it
// would leave that program writing into a file nobody reads.
void UnloadFilesCheckNotBusy(const QString &path)
{
    TDbfTable::Open(path, TDbfOpenMode::Exclusive, TCodePage::Cp1251)->Close();
}

// Gives the shared template table open and without a range. A range left by another user would
// hide rows from the Locate and First/Next calls of the callers, which also move this shared
// cursor.
TcdsTable *UnloadFilesStruct()
{
    EnsureShippedUnloadLayouts();
    if (!dd || !dd->Struct)
        throw EZRNError(QStringLiteral("Таблица форматов выгрузки недоступна"));
    TcdsTable *t = dd->Struct;
    if (!t->Active())
        t->Open();
    else
        t->CancelRange();
    return t;
}

struct TUnloadOpenResult
{
    // Borrowed from s_unloadFiles; stays null when the caller did not ask to have the file opened.
    TUnloadDbf *table = nullptr;
    bool written = false; // the template was copied to the target
};

// Finds the template first, then settles by `mode` what happens to an existing file, writes the
// template if needed and finally opens the member. `mode` goes in and out: an answer given for one
// member is kept for the next, so a set asks at most once unless the user cancels.
TUnloadOpenResult UnloadFilesOpen(int family, int version, const QString &fileName, const QString &targetName,
                                  bool open, int &mode, const QString &folder,
                                  TUnloadFolderNames *names = nullptr)
{
    // The list is made even when `open` is false. From then on the record loop no longer raises
    // for a missing file set, though the list may be empty.
    if (!s_unloadFiles)
        s_unloadFiles = std::make_unique<std::vector<std::unique_ptr<TUnloadDbf>>>();
    QString dir = UnloadFilesFolder(folder);
    QString name = targetName.isEmpty() ? fileName : targetName;
    if (QDir::isAbsolutePath(name)) {
        // a script may name the target with its folder
        const QFileInfo info(name);
        // An absolute target overrides `folder`: with folder "/out" and target "/tmp/x/A.DBF" the
        // member goes to "/tmp/x" under the name "A.DBF".
        dir = UnloadFilesFolder(info.path());
        name = info.fileName();
    }
    QString path = dir + u'/' + name;
    TUnloadOpenResult result;
    try {
        TcdsTable *st = UnloadFilesStruct();
        // The template is chosen by fileName, while targetName decides only the name on disk. The
        // search comes before any change in the folder, so an unknown version leaves an existing
        // file untouched.
        if (!st->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                        QVariantList{family, version, fileName.toUpper()}))
            throw EZRNError(QStringLiteral("Внимание! Не найдена версия %1 выгрузки файла %2")
                                .arg(version)
                                .arg(fileName));
        const QByteArray blob = st->FieldByName(QStringLiteral("FILE"))->AsBytes();
        const QString existing = UnloadFilesExisting(dir, name);
        bool write = existing.isEmpty();
        if (!existing.isEmpty()) {
            // A kept file is opened under the spelling it has on disk, which may differ in letter
            // case from the requested name.
            path = existing;
            if (mode == ucmAsk) {
                const int answer =
                    AskYesNoCancel(QStringLiteral("Файл %1 уже существует. Очистить старый файл?")
                                       .arg(QDir::toNativeSeparators(path)));
                if (answer == idYes)
                    mode = ucmRecreate;
                else if (answer == idNo)
                    mode = ucmKeep;
                else
                    throw EAbort();
            }
            if (mode == ucmRecreate) {
                // The check must come before the removal: when it raises, the old file and its
                // companions are all still there.
                UnloadFilesCheckNotBusy(path);
                UnloadFilesDeleteWithCompanions(path, names);
                // The old spelling went with the old file, so the new one gets the requested name:
                // "dclhead.dbf" is replaced by "DCLHEAD.DBF".
                path = dir + u'/' + name;
                write = true;
            }
        }
        // True also in ucmKeep mode when the member does not exist yet: there is nothing to keep,
        // so it starts from the template.
        if (write) {
            UnloadFilesWriteTemplate(path, blob);
            result.written = true;
        }
        if (open) {
            // Family 1 in version 49 gets the tag 1049.
            auto dbf = std::make_unique<TUnloadDbf>(fileName, path, version + family * 1000);
            // Opened before the list is changed, so a failure here leaves the list as it was.
            dbf->Open(true);
            // a member opened again replaces its earlier entry
            for (auto it = s_unloadFiles->begin(); it != s_unloadFiles->end(); ++it)
                if ((*it)->Name().compare(fileName, Qt::CaseInsensitive) == 0) {
                    // Erasing invalidates the iterator, hence the break. One match is enough,
                    // since this replacement keeps names unique without regard to case.
                    s_unloadFiles->erase(it);
                    break;
                }
            // Taken before the move empties `dbf`. The object itself stays at its address when the
            // vector grows, so the pointer holds until the entry is erased.
            result.table = dbf.get();
            s_unloadFiles->push_back(std::move(dbf));
        }
        // Noted after the file has been written and opened; a later member with the same base then
        // has the folder read again.
        if (names)
            names->opened << QFileInfo(path).completeBaseName();
    } catch (const EAbort &) {
        throw;
    } catch (const EZRNError &e) {
        ShowWarningMsg(QStringLiteral("Не могу создать файл для выгрузки!\r\n%1").arg(e.message()));
        throw;
    }
    return result;
}

// The part of a registration number between its first and second "/" as a date.
QDate UnloadFilesNumberDate(const QString &number)
{
    return DocNumberDate(number);
}

bool UnloadFilesSameText(const QVariant &value, const QString &text)
{
    // Both sides are trimmed because DBF character fields are padded with blanks. A null value
    // counts as empty text.
    return value.toString().trimmed() == text.trimmed();
}

// The record loop opens its own file shared, so it is closed and reopened exclusively before
// packing. Close() has to come first: Open() returns at once while a table is open. Files of the
// list are exclusive already.
void UnloadFilesPack(TUnloadDbf &dbf, bool ownedByLoop)
{
    try {
        if (ownedByLoop) {
            dbf.Close();
            dbf.Open(true);
        }
        dbf.Table()->Pack();
    } catch (const EZRNError &e) {
        ShowWarningMsg(QStringLiteral("Внимание! Произошла ошибка в момент удаления записей из файла %1. %2")
                           .arg(QFileInfo(dbf.Path()).fileName(), e.message()));
        // The user has just been told the reason, so the export ends with the abort exception,
        // which UnloadFilesOpen likewise passes on without a message.
        throw EAbort();
    }
}

// Holds references into the running WriteUnloadTable call and must not outlive it.
struct TUnloadLoopContext
{
    const TUnloadTableWrite &write;
    const QString &receiver;
    int &counter;
};

// Writes the source rows that belong to one driver row: finds or opens the file, marks the
// declaration's old records when asked, appends the new ones and packs last. One file may go
// through here many times in a single table write.
void UnloadFilesRecordLoop(const TUnloadLoopContext &c, bool deleteFlag)
{
    const TUnloadTableWrite &w = c.write;
    // The list is null only before the first open and after FinalizeUnloadFiles. After
    // CloseUnloadFiles it exists but is empty, and the loop opens the file for itself below.
    if (!s_unloadFiles)
        throw EZRNError(QStringLiteral("Не найден файл выгрузки"));
    TUnloadDbf *dbf = FindUnloadFile(w.fileName);
    std::unique_ptr<TUnloadDbf> own;
    if (!dbf) {
        own = std::make_unique<TUnloadDbf>(w.fileName, UnloadFilesFolder(w.folder) + u'/' + w.fileName, 0);
        const QString existing = UnloadFilesExisting(UnloadFilesFolder(w.folder), w.fileName);
        if (!existing.isEmpty())
            own = std::make_unique<TUnloadDbf>(w.fileName, existing, 0);
        own->Open(false);
        dbf = own.get();
    }
    // Declared after `own`, so it runs while the file object still exists. The error is recorded
    // instead of thrown, because an exception leaving the guard's destructor would end the
    // program.
    const auto closeOwn = qScopeGuard([&own] {
        if (own) {
            try {
                own->Close();
            } catch (const EZRNError &e) {
                AddUnloadValueProblem({QFileInfo(own->Path()).fileName(), QString(), QString(), e.message()});
            }
        }
    });
    const int nzp = dbf->FieldIndex(QStringLiteral("NZP"));
    bool deleted = false;
    if (deleteFlag) {
        TDbfTable *t = dbf->Table();
        const QString number = UnloadDeclNumber();
        // Runs before the first Append, so that records written by this pass, which may carry the
        // same number, are not marked. Marking keeps record indexes stable; packing inside the
        // loop would shift them.
        for (qint64 i = 0; i < t->RecordCount(); ++i) {
            if (t->IsDeleted(i))
                continue;
            if (RecordMatchesDeclNumber(*t, t->ReadRecord(i), number)) {
                t->SetDeleted(i, true);
                deleted = true;
            }
        }
    }
    TDataSet *source = w.source;
    // Without allRecords the source is left where the caller put it and just its current row is
    // written.
    if (w.allRecords)
        source->First();
    if (!source->IsEmpty()) {
        const int settingsType = w.settingsType ? w.settingsType() : 0;
        for (;;) {
            // Receivers get the record's fields between UnloadStartRecord and UnloadEndRecord.
            // rowFunc adds its receiver-only fields after Post but before the end call, so they
            // join the same record without reaching the DBF.
            UnloadStartRecord(c.receiver);
            dbf->Append();
            CopyFieldsByUnloadConfig(*dbf, source, w.family, w.receiverName, w.settingsType, w.fieldValue,
                                     w.fileName, w.version);
            if (nzp >= 0) {
                // A refused number becomes a reported problem; the record is still posted and the
                // counter still advances.
                try {
                    // as the 64-bit number the DBF layer reads without converting
                    dbf->EditRecord().SetValue(nzp, QVariant(qlonglong(c.counter)));
                } catch (const EZRNError &e) {
                    AddUnloadValueProblem(
                        {w.fileName, QStringLiteral("NZP"), QString::number(c.counter), e.message()});
                }
                // The counter belongs to WriteUnloadTable, so numbering runs on across driver
                // rows: two source rows for the first and three for the second get 1 to 5.
                ++c.counter;
            }
            dbf->Post();
            if (w.rowFunc)
                w.rowFunc(settingsType, source, c.receiver);
            UnloadEndRecord(c.receiver);
            if (w.counts) {
                // Rows of a source without a G32 field are all counted under one empty key.
                const QString g32 = source->FindField(QStringLiteral("G32"))
                                        ? source->FieldByName(QStringLiteral("G32"))->AsString()
                                        : QString();
                ++(*w.counts)[g32];
            }
            if (!w.allRecords)
                break;
            source->Next();
            if (source->Eof())
                break;
        }
    }
    // Packing waits until the new records are in, and is skipped when nothing was marked.
    if (deleted)
        UnloadFilesPack(*dbf, bool(own));
}

} // namespace

// --- TUnloadDbf ------------------------------------------------------------

TUnloadDbf::TUnloadDbf(const QString &name, const QString &path, int tag)
    : m_name(name), m_path(path), m_tag(tag)
{}

TUnloadDbf::~TUnloadDbf()
{
    m_edit.reset();
}

// Does nothing on an open file, even if the other sharing mode is asked for; to change the mode,
// close it first.
void TUnloadDbf::Open(bool exclusive)
{
    if (m_table)
        return;
    m_table = TDbfTable::Open(m_path, exclusive ? TDbfOpenMode::Exclusive : TDbfOpenMode::Shared,
                              TCodePage::Cp1251);
}

void TUnloadDbf::Close()
{
    m_edit.reset();
    if (!m_table)
        return;
    // The table is moved out first, so that when its Close() raises, this object already counts as
    // closed and the table is still freed. A second Close() then does nothing.
    std::unique_ptr<TDbfTable> t = std::move(m_table);
    t->Close();
}

// The pointer leads into the open table's field list, so it must not be kept past Close(). A
// closed file gives null, because FieldIndex then answers -1.
const TDbfField *TUnloadDbf::FindField(const QString &name) const
{
    const int i = FieldIndex(name);
    return i < 0 ? nullptr : &m_table->Fields().at(i);
}

void TUnloadDbf::Append()
{
    if (!m_table)
        throw EZRNError(QStringLiteral("Файл выгрузки %1 закрыт").arg(m_path));
    // The record lives in memory until Post; one that was not posted yet is replaced and lost.
    m_edit.emplace(m_table->NewRecord());
}

TDbfRecord &TUnloadDbf::EditRecord()
{
    if (!m_edit)
        throw EZRNError(QStringLiteral("Файл выгрузки %1: запись не добавляется").arg(m_path));
    return *m_edit;
}

void TUnloadDbf::Post()
{
    if (!m_edit)
        return;
    // The record is dropped only after a successful append. If appending raises, it stays in
    // m_edit and Inserting() stays true until Cancel, Close or the next Append.
    m_table->AppendRecord(*m_edit);
    m_edit.reset();
}

void TUnloadDbf::Cancel()
{
    m_edit.reset();
}

// --- problems, numbers, counters ----------------------------------------------

const QList<TUnloadValueProblem> &UnloadValueProblems()
{
    // A reference to the live list: problems added later show through it, and
    // ClearUnloadValueProblems empties it for the holder too.
    return s_unloadProblems;
}

void AddUnloadValueProblem(const TUnloadValueProblem &problem)
{
    s_unloadProblems.append(problem);
}

void ClearUnloadValueProblems()
{
    s_unloadProblems.clear();
}

QString UnloadValueProblemsText()
{
    QStringList lines;
    // The four texts go into a single arg() call, which replaces all marks in one pass, so a value
    // that itself contains "%4" is left as it is.
    for (const TUnloadValueProblem &p : std::as_const(s_unloadProblems))
        lines << QStringLiteral("%1, %2: <%3> - %4").arg(p.file, p.field, p.value, p.reason);
    return lines.join(QStringLiteral("\r\n"));
}

QString UnloadDeclNumber()
{
    return s_unloadDeclNumber;
}

void SetUnloadDeclNumber(const QString &number)
{
    s_unloadDeclNumber = number;
}

int &UnloadCounterCH()
{
    return s_unloadCounterCH;
}

int &UnloadCounterCH1()
{
    return s_unloadCounterCH1;
}

// --- the file set ----------------------------------------------------------------

TUnloadDbf *OpenUnloadFile(int family, int version, const QString &fileName, const QString &targetName,
                           bool open, int &mode, const QString &folder)
{
    return UnloadFilesOpen(family, version, fileName, targetName, open, mode, folder).table;
}

QStringList UnloadSetMembers(int family, int version)
{
    TcdsTable *st = UnloadFilesStruct();
    struct TMember
    {
        int pos;
        QString name;
    };
    QList<TMember> members;
    // Walks the whole template table and leaves its shared cursor at the end.
    for (st->First(); !st->Eof(); st->Next()) {
        if (st->FieldByName(QStringLiteral("ARMTYPE"))->AsInteger() != family ||
            st->FieldByName(QStringLiteral("VERSION"))->AsInteger() != version)
            continue;
        members.append({st->FieldByName(QStringLiteral("POS"))->AsInteger(),
                        st->FieldByName(QStringLiteral("FILENAME"))->AsString()});
    }
    std::stable_sort(members.begin(), members.end(), [](const TMember &a, const TMember &b) {
        // Members with equal POS go by name, so the order does not hang on the table's row order:
        // (2, B), (1, C), (2, A) gives C, A, B.
        return a.pos != b.pos ? a.pos < b.pos : a.name < b.name;
    });
    QStringList names;
    for (const TMember &m : std::as_const(members))
        names << m.name;
    return names;
}

void OpenUnloadFiles(int family, int version, const QStringList &fileNames, int &mode, const QString &folder)
{
    // Shared by the whole run, so the folder is normally listed once. If a member raises, those
    // opened before it stay in the list.
    TUnloadFolderNames names;
    for (const QString &name : fileNames)
        UnloadFilesOpen(family, version, name, QString(), true, mode, folder, &names);
}

void OpenUnloadFileSet(const QString &folder, int &mode)
{
    // Read once, so that the member names and the templates come from the same version.
    const int version = CfgArmTiUnloadFormat();
    OpenUnloadFiles(1, version, UnloadSetMembers(1, version), mode, folder);
}

void SetUnloadFilesActive(bool active)
{
    if (!s_unloadFiles)
        return;
    // The TUnloadDbf objects survive closing and reopening, so pointers to them stay good, but a
    // TDbfTable pointer taken from Table() does not. An error passes to the caller and leaves the
    // rest of the files as they were.
    for (const std::unique_ptr<TUnloadDbf> &f : *s_unloadFiles) {
        if (active)
            f->Open(true);
        else
            f->Close();
    }
}

void CloseUnloadFiles()
{
    if (!s_unloadFiles)
        return;
    for (const std::unique_ptr<TUnloadDbf> &f : *s_unloadFiles) {
        // Each file has its own try, so one failed close does not keep the others open.
        try {
            f->Close();
        } catch (const std::exception &) {
        }
    }
    // Destroys the objects: pointers got from OpenUnloadFile or FindUnloadFile are invalid from
    // here on. The empty list itself stays.
    s_unloadFiles->clear();
}

void FinalizeUnloadFiles()
{
    CloseUnloadFiles();
    s_unloadFiles.reset();
    s_unloadDeclNumber.clear();
}

// The pointer is borrowed and ends with the list entry, that is, on closing the set or opening the
// same member again.
TUnloadDbf *FindUnloadFile(const QString &fileName)
{
    if (!s_unloadFiles)
        return nullptr;
    for (const std::unique_ptr<TUnloadDbf> &f : *s_unloadFiles)
        if (f->Name().compare(fileName, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

QStringList UnloadFileNames()
{
    QStringList names;
    if (s_unloadFiles)
        for (const std::unique_ptr<TUnloadDbf> &f : *s_unloadFiles)
            names << f->Name();
    return names;
}

// --- the table writer ----------------------------------------------------------

void WriteUnloadTable(const TUnloadTableWrite &w)
{
    // Set up before the first return, so an owned source is freed on every way out, including the
    // skipped files of condition 41 and exceptions.
    const auto freeSource = qScopeGuard([&w] {
        if (w.ownsSource)
            delete w.source;
    });
    // The name is searched as text within the joined list, which is why it is upper-cased first.
    if (IsDeclTypeCond41() && !s_unloadCond41Files.contains(w.fileName.toUpper()))
        return;
    const QString receiver = w.receiverName.isEmpty() ? w.fileName : w.receiverName;
    UnloadCounterCH() = 1;
    UnloadCounterCH1() = 1;
    int counter = 1;
    TDataSet *driver = w.driver ? w.driver : w.source;
    // A source that is the walked table's detail shows the current item's rows; a
    // walked table with its controls disabled does not tell it, so it is told here.
    TDataSource *link = w.source ? w.source->MasterSource() : nullptr;
    // With no separate driver, `driver` is the source itself and there is no detail to move.
    const bool follows = w.walkDriver && driver != w.source && link && link->DataSet() == driver;
    const auto follow = [&] {
        if (follows && driver->ControlsDisabled() && !driver->Eof())
            w.source->FollowMaster();
    };
    if (w.walkDriver) {
        // The detail must be moved along before the loop, since the filter already looks at the
        // source for the first driver row.
        driver->First();
        follow();
    }
    TUnloadConfigScope config; // the configuration rows are read once per table write
    UnloadStartTable(receiver);
    const TUnloadLoopContext context{w, receiver, counter};
    bool first = true;
    // Without walkDriver the body runs exactly once and the driver's cursor is neither tested nor
    // moved. A walked driver with no rows still gives the receivers a table start and end, with no
    // records between.
    for (;;) {
        if (w.walkDriver && driver->Eof())
            break;
        // Old records are marked only in ucmKeep mode and not again after the first driver row: a
        // later pass would match, and remove, the records that earlier rows of this same write
        // appended under the same number.
        if (!w.filter || w.filter(w.source, driver))
            UnloadFilesRecordLoop(context, w.mode == ucmKeep && (!w.walkDriver || first));
        if (!w.walkDriver)
            break;
        first = false;
        driver->Next();
        follow();
    }
    UnloadEndTable(receiver);
}

int UnloadCountOf(const QHash<QString, int> &counts, const QString &g32)
{
    return counts.value(g32, 0);
}

bool RecordMatchesDeclNumber(const TDbfTable &table, const TDbfRecord &record, const QString &number)
{
    const int g071 = table.FieldIndex(u"G071");
    const int g072 = table.FieldIndex(u"G072");
    const int g073 = table.FieldIndex(u"G073");
    // A table lacking one of the three fields matches no number, so none of its records are taken
    // for old ones.
    if (g071 < 0 || g072 < 0 || g073 < 0)
        return false;
    if (!UnloadFilesSameText(record.Value(g071), DocNumberCustomsCode(number)))
        return false;
    const QVariant date = record.Value(g072);
    const QDate wanted = UnloadFilesNumberDate(number);
    // G072 may be a date field or text. Text is put between slashes so that the parser of full
    // numbers finds it as the middle part: "150324" is read as "/150324/".
    const QDate stored = date.typeId() == QMetaType::QDate
                             ? date.toDate()
                             : DocNumberDate(QStringLiteral("/%1/").arg(date.toString()));
    if (stored != wanted)
        return false;
    return UnloadFilesSameText(record.Value(g073), DocNumberTail(number, false));
}

QVariant UnloadDbfValue(const TField *f)
{
    if (!f || f->IsNull())
        return {};
    // A date with time loses its time part. All numeric types pass through a double, which holds
    // whole numbers exactly up to 2^53.
    switch (f->DataType()) {
    case ftDate:
    case ftDateTime:
        return DateTimeToQDate(f->AsDateTime());
    case ftFloat:
    case ftCurrency:
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftAutoInc:
        return f->AsFloat();
    case ftBoolean:
        return f->AsBoolean();
    default:
        return f->AsString();
    }
}

TUnloadFieldPairs UnloadFieldPairs(TUnloadDbf &dbf, const TDataSet *source)
{
    TUnloadFieldPairs pairs;
    if (!source || !dbf.Table())
        return pairs;
    const QList<TDbfField> &fields = dbf.Table()->Fields();
    // The DBF's fields lead: source fields it does not have are ignored, and its fields missing
    // from the source keep what the new record started with.
    for (int i = 0; i < fields.size(); ++i)
        if (const TField *value = source->FindField(fields[i].name))
            pairs.append({i, value});
    return pairs;
}

void AppendUnloadFieldValues(TUnloadDbf &dbf, const TUnloadFieldPairs &fields)
{
    if (!dbf.Table())
        return;
    // Raises unless Append was called before. The pairs hold fields, not values, so the same list
    // can serve each row of a loop and yields the row the source stands on.
    TDbfRecord &record = dbf.EditRecord();
    for (const auto &[index, value] : fields)
        record.SetValue(index, UnloadDbfValue(value));
}

void AppendUnloadFieldValues(TUnloadDbf &dbf, TDataSet *source)
{
    AppendUnloadFieldValues(dbf, UnloadFieldPairs(dbf, source));
}

void DeleteMatchingRecords(TUnloadDbf &dbf, const std::function<bool(const TDbfRecord &)> &predicate)
{
    TDbfTable *t = dbf.Table();
    if (!t)
        return;
    bool deleted = false;
    for (qint64 i = 0; i < t->RecordCount(); ++i) {
        // The predicate sees live records only, and a record marked earlier does not by itself
        // cause a pack.
        if (t->IsDeleted(i) || !predicate(t->ReadRecord(i)))
            continue;
        t->SetDeleted(i, true);
        deleted = true;
    }
    if (!deleted)
        return;
    try {
        t->Pack();
    } catch (const EZRNError &) {
        // the records stay marked deleted; readers skip them
    }
}

// --- receiver records ------------------------------------------------------------

static void UnloadFilesSendNumber(const QString &number, const QString &table, bool declFields)
{
    // Sends a whole table of one record. For "10101010/150324/0001234" the fields carry the code
    // 10101010, the date 15 March and the last part of the number.
    UnloadStartTable(table);
    UnloadStartRecord(table);
    UnloadSetField(table, QStringLiteral("G071"), DocNumberCustomsCode(number));
    UnloadSetField(table, QStringLiteral("G072"), DocNumberDate(number));
    UnloadSetField(table, QStringLiteral("G073"), DocNumberTail(number, false));
    // Without a current declaration the record still goes out, with just the three number parts.
    if (declFields && dm && dm->Decl) {
        UnloadSetField(table, QStringLiteral("GTDNUMBER"),
                       dm->Decl->FieldByName(QStringLiteral("G07"))->AsString());
        UnloadSetField(table, QStringLiteral("GTDND"),
                       dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
    }
    UnloadEndRecord(table);
    UnloadEndTable(table);
}

void WriteHeadNumber(const QString &number, const QString &tableName)
{
    UnloadFilesSendNumber(number, tableName, false);
}

void WriteDBRHeadNumber(const QString &number)
{
    UnloadFilesSendNumber(number, QStringLiteral("DBRHEAD.DBF"), true);
}

QString GetDeclarationNumber()
{
    if (!dm || !dm->Decl)
        return {};
    const QString g07 = dm->Decl->FieldByName(QStringLiteral("G07"))->AsString();
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // A G07 of full length is the answer as it stands; otherwise a number is put together below
    // from code, calculation date and the tail of ND.
    if (IsDocNumberLength(g07))
        return g07;
    // The code is the first part of G07 if that has at least 8 characters, else the first part of
    // ND: "10101010/15" gives "10101010", while "1/23456789" gives "1" and falls back to ND.
    QString code = g07.size() > 8 ? g07.section(u'/', 0, 0) : QString();
    if (code.size() < 8)
        code = nd.section(u'/', 0, 0);
    const QString date = GetDeclCalcDate().toString(QStringLiteral("ddMMyy"));
    QString tail = DocNumberTail(nd, false);
    if (DeclTypeHasCond(41))
        tail = u'5' + tail.mid(1);
    QString result = code + u'/' + date + u'/' + tail;
    if (DeclTypeHasCond(13) && !DeclTypeHasCond(36) && result.size() > 13)
        result[13] = u'9';
    return result;
}

bool CreateUnloadDbfFile(const QString &folder, const QString &fileName, const QString &targetName)
{
    // NAME.DBF in capitals; a folder in front keeps its case
    const auto withDbf = [](const QString &name) {
        // An empty target must stay empty, because UnloadFilesOpen then falls back to the file
        // name.
        if (name.isEmpty())
            return name;
        const QFileInfo info(name);
        QString file = info.fileName();
        // A missing or different extension is replaced: both "dclhead" and "dclhead.txt" become
        // "DCLHEAD.DBF".
        if (info.suffix().compare(u"dbf", Qt::CaseInsensitive) != 0)
            file = info.completeBaseName() + QStringLiteral(".dbf");
        const qsizetype slash = name.lastIndexOf(u'/');
        return (slash < 0 ? QString() : name.left(slash + 1)) + file.toUpper();
    };
    const QString name = withDbf(fileName);
    TcdsTable *st = UnloadFilesStruct();
    int family = -1;
    if (st->Locate(QStringLiteral("FILENAME"), name))
        family = st->FieldByName(QStringLiteral("ARMTYPE"))->AsInteger();
    const int version = family == 1 ? CfgArmTiUnloadFormat() : family == 2 ? CfgDeliveryUnloadFormat() : -1;
    // A name without a template, or of a family other than 1 and 2, is answered with false and no
    // message.
    if (family <= 0 || version <= 0)
        return false;
    // Recreating avoids the question about an existing file, but a busy one still raises. The file
    // is not opened, so it does not join the unload file list.
    int mode = ucmRecreate;
    // The file made is the answer: the script learns whether it can write it.
    return UnloadFilesOpen(family, version, name, withDbf(targetName), false, mode, folder).written;
}
