// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/oldarchive.h"

#include "data/services/zrn_dbtools.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/com/hresult.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

// Reads an old-format archive through a private temporary folder and carries files between the
// mail and a window's writer and loader. The constructor unpacks the pair, and OpenArchive then
// makes the alias and extracts the tables. The transfer functions do not use the class:
// JournalTransfer takes its callbacks from JournalTransferHooks, handles writing itself and passes
// other modes to TransferFiles.
TOldArchive::TOldArchive(const QString &file, int mode) : m_file(file), m_mode(mode)
{
    if (mode != 0)
        throw EZRNError(QStringLiteral("Запись архивов старого формата не входит в программу."));
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (name.isEmpty())
        name = QStringLiteral("XXX-XXXXXXX");
    const QString folder = QDir(QDir::tempPath()).filePath(name);
    // mkdir fails on a folder that already exists, so a foreign one is never taken over; only the
    // owner gets access.
    if (!QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw EZRNError(QStringLiteral("Не удалось создать временный каталог %1").arg(folder));
    m_folder = folder + u'/';
    m_ownFolder = true;
    try {
        UnpackOldArchivePair(file, folder);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the folder has to be removed
        // here.
        QDir(folder).removeRecursively();
        m_ownFolder = false;
        throw;
    }
}

TOldArchive::~TOldArchive()
{
    // The alias works on the folder, so it is released before the files are removed.
    Close();
    if (m_ownFolder)
        QDir(m_folder).removeRecursively();
}

bool TOldArchive::OpenArchive(const QString &table)
{
    m_alias =
        CreateExchangeAliasOn({QStringLiteral("type=BDE"), QStringLiteral("Каталог=") + m_folder}, true);
    if (!m_alias)
        throw EZRNError(
            QStringLiteral("Внимание! Для загрузки данных из формата архива ZRN следует установить "
                           "драйвера баз данных (BDE)."));
    // the pair holds one table, "archive", whatever the caller names
    (void)table;
    // Tables are extracted once; opening again after Close reuses the list instead of writing over
    // files already there.
    if (m_tables.isEmpty())
        m_tables = ExtractOldArchiveTables(m_folder, m_file);
    return true;
}

void TOldArchive::Close(bool)
{
    // Only the alias goes; the folder and the table list stay until destruction.
    m_alias.reset();
}

TJournalTransferHooks &JournalTransferHooks()
{
    // The defaults make a transfer fail cleanly, where calling an empty std::function would throw.
    static TJournalTransferHooks s_hooks = [] {
        TJournalTransferHooks h;
        h.WriteArchive = [](const QString &) { return false; };
        h.LoadArchive = [](const QString &) { return false; };
        return h;
    }();
    return s_hooks;
}

QStringList TransferPairFiles(const QString &folder)
{
    const QDir dir(folder);
    // The order matters: callers hand the first name to the writer.
    return {dir.filePath(QStringLiteral("mail_tmp.zrn")), dir.filePath(QStringLiteral("mail_tmp.zr"))};
}

QString FirstTransferFile(const QString &files)
{
    const QStringList names = files.split(u'\n', Qt::SkipEmptyParts);
    // One missing file spoils the whole list. Trimming also removes the carriage return of a
    // "\r\n" line end.
    for (const QString &name : names)
        if (!QFileInfo::exists(name.trimmed()))
            return QString();
    return names.isEmpty() ? QString() : names.first().trimmed();
}

long TransferFiles(int mode, QString &files, const QString &folder,
                   const std::function<bool(const QString &file)> &write,
                   const std::function<bool(const QString &file)> &load)
{
    if (mode == 0) {
        const QStringList pair = TransferPairFiles(folder);
        // Leftovers of an earlier transfer would otherwise pass the existence test below.
        for (const QString &f : pair)
            QFile::remove(f);
        write(pair.first());
        if (!QFileInfo::exists(pair[0]) || !QFileInfo::exists(pair[1]))
            return E_FAIL;
        files = pair.join(u'\n');
        return S_OK;
    }
    if (mode == 1) {
        const QString first = FirstTransferFile(files);
        // The loader is not called when a named file is missing.
        return !first.isEmpty() && load(first) ? S_OK : E_FAIL;
    }
    return E_FAIL;
}

long JournalTransfer(int mode, QString &files, const QString &tempFolder)
{
    if (mode != 0)
        return TransferFiles(mode, files, tempFolder, JournalTransferHooks().WriteArchive,
                             JournalTransferHooks().LoadArchive);
    // the journal archive is one database file: the files sent are those written
    const QStringList pair = TransferPairFiles(tempFolder);
    for (const QString &f : pair)
        QFile::remove(f);
    // Here the writer's answer counts, unlike in TransferFiles, and the second file is optional.
    if (!JournalTransferHooks().WriteArchive(pair.first()))
        return E_FAIL;
    QStringList written;
    for (const QString &f : pair)
        if (QFileInfo::exists(f))
            written << f;
    if (!written.contains(pair.first()))
        return E_FAIL;
    // One path when only "mail_tmp.zrn" was written, two lines when both exist; on failure `files`
    // is left unchanged.
    files = written.join(u'\n');
    return S_OK;
}
