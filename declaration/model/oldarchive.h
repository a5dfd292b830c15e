// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TExchangeAlias;

// The archives of the older program versions: a file F and its companion F
// with ".zr", each compressed as a whole with LZRW1/KH (or LZH), hold the
// data and memo files of one Paradox table "archive"; each of its rows keeps
// one further table: Table (its name), DB (its data file), MB (its memo file,
// may be empty). What such a pair holds is data: a table name is only
// letters, digits and "_", and every file goes into the reader's own private
// folder, made anew (never over an existing file).

// Unpacks the pair into the folder as "archive.db" and "archive.mb".
DECLARATION_EXPORT void UnpackOldArchivePair(const QString &file, const QString &folder);
// Writes the files of every table the unpacked archive lists into its folder
// and answers the table names (`file` names the archive in messages).
DECLARATION_EXPORT QStringList ExtractOldArchiveTables(const QString &folder, const QString &file);
// Both. Raises EZRNError for a damaged pair, a bad table name or a file that
// exists already.
DECLARATION_EXPORT QStringList UnpackOldArchive(const QString &file, const QString &folder);

// The reader. Read mode (0) is the one every caller uses; the write mode (1)
// is not offered and raises. Main thread.
class DECLARATION_EXPORT TOldArchive
{
public:
    // Makes the private temporary folder (named by a new GUID) and unpacks
    // the pair into it.
    TOldArchive(const QString &file, int mode);
    // Close, then the folder goes with its files.
    ~TOldArchive();
    TOldArchive(const TOldArchive &) = delete;
    TOldArchive &operator=(const TOldArchive &) = delete;

    // The alias of the BDE driver on the folder, and the tables written into
    // it; raises when the program has no BDE driver. `table` is the archive
    // table's name ("archive" when empty).
    bool OpenArchive(const QString &table = QString());
    void Close(bool pack = false);

    const QString &FileName() const { return m_file; }
    int Mode() const { return m_mode; }
    // With a trailing separator.
    const QString &Folder() const { return m_folder; }
    TExchangeAlias *Alias() const { return m_alias.get(); }
    const QStringList &Tables() const { return m_tables; }

private:
    QString m_file;
    int m_mode = 0;
    QString m_folder;
    bool m_ownFolder = false;
    std::unique_ptr<TExchangeAlias> m_alias;
    QStringList m_tables;
};

// The two files of the mail's transfer pair in the folder: "mail_tmp.zrn"
// and "mail_tmp.zr".
DECLARATION_EXPORT QStringList TransferPairFiles(const QString &folder);
// The first of the named files (one per line) when there is one and every
// one exists; empty otherwise.
DECLARATION_EXPORT QString FirstTransferFile(const QString &files);

// The mail's file transfer of a window: mode 0 deletes the pair in the
// folder, lets `write` write the first and answers S_OK with the two full
// names, one per line, when both then exist; mode 1 answers S_OK when every
// named file exists and `load` loaded the first. Anything else: E_FAIL.
DECLARATION_EXPORT long TransferFiles(int mode, QString &files, const QString &folder,
                                      const std::function<bool(const QString &file)> &write,
                                      const std::function<bool(const QString &file)> &load);

// The delivery journals' part of the mail's file transfer: the journal
// window writes its archive and loads one it is given. The journal window
// puts its own writer and loader in; until it does, each answers false.
struct DECLARATION_EXPORT TJournalTransferHooks
{
    std::function<bool(const QString &file)> WriteArchive;
    std::function<bool(const QString &file)> LoadArchive;
};
DECLARATION_EXPORT TJournalTransferHooks &JournalTransferHooks();

// The transfer of the journal window (IZRNDocumentTransfer.Transfer): mode 0
// deletes "mail_tmp.zrn" and "mail_tmp.zr" in the folder, writes the archive
// into the first and answers S_OK with the full names of those of the two
// that then exist (the first among them), one per line; mode 1 loads the first named file when every named
// file exists and answers S_OK when it loaded. Anything else: E_FAIL.
DECLARATION_EXPORT long JournalTransfer(int mode, QString &files, const QString &tempFolder);
