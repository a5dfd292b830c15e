// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QString>

#include <memory>

class TClientDataSet;
class TcdsTable;
class TDataSet;

// The archive row asked for is not there.
class DECLARATION_EXPORT EArchiveNotFound : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// The archive row holds no snapshot.
class DECLARATION_EXPORT EArchiveFileEmpty : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// The snapshot is not one this program can read (an old packet format, or damaged).
class DECLARATION_EXPORT EArchiveWrongStructure : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// One archive row (ND, DOCID, VERSION) of the archive table: a table's rows
// stored in DOCUMENT_NEW as a data packet (our own versioned dataset stream)
// and read back as an in-memory table. The archive table is registered once
// (borrowed). Main thread only.
class DECLARATION_EXPORT TArchiveTable
{
public:
    // Raises "Не указана таблица архивов!!!" when no archive table is
    // registered; opens the archive table.
    TArchiveTable(const QString &nd, int version, int docId);
    ~TArchiveTable();
    TArchiveTable(const TArchiveTable &) = delete;
    TArchiveTable &operator=(const TArchiveTable &) = delete;

    static void SetArchiveTable(TcdsTable *table);
    static TcdsTable *ArchiveTable();

    // Stores every row of the source (its data fields) as the archive row,
    // editing the row when it exists, else appending it.
    void Store(TDataSet *source);
    // Finds the archive row and loads its packet into Table(); false when
    // there is none, or, with `raise`, the archive's three messages.
    bool LocateAndOpen(bool raise);
    // The rows loaded by LocateAndOpen (null before).
    TClientDataSet *Table() const { return m_table.get(); }
    void CloseTable();
    // Deletes the archive row (nothing when there is none).
    void DeleteRow();

private:
    bool Locate();

    QString m_nd;
    int m_version;
    int m_docId;
    std::unique_ptr<TClientDataSet> m_table;
};
