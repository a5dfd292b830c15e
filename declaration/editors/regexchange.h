// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/editors/editorservices.h"
#include "platform/com/comptr.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

struct IDBSqlDriver;
class TcdsTable;
class TDataSet;

// The exchange of a participant box with the participants register: a chosen
// participant is written into the box (with its additional addresses), and
// the box's participant is sent to the register. Main thread.

// One entry of the register map: the register's field and the box field
// pattern ("%s" the box prefix: "%s4C" gives "G084C").
struct TReg_tiMapItem
{
    const char *RegisterName;
    const char *Pattern;
};

// The 75 entries, in table order.
DECLARATION_EXPORT const QList<TReg_tiMapItem> &RegisterMap();
DECLARATION_EXPORT QString RegisterBoxField(const TReg_tiMapItem &item, const QString &prefix);

// Writes a register record into box `prefix` of a sheet (kind 0 the
// declaration, 1 the customs value declaration, 21 the adjustment) where the
// field settings of `settingsType` let it fill; then the box's additional
// addresses are replaced by the register's (none when the record has no
// GUID), in one transaction.
DECLARATION_EXPORT void FillFromRegister(int sheetKind, int settingsType, const TRegisterRecord &record,
                                         const QString &prefix, bool onlyMarked);
// "NAME=value" lines of the box's mapped fields found in the tables (the
// first table that has a field wins; dates as day numbers); true when any.
DECLARATION_EXPORT bool GetRegisterValues(const QString &prefix, QStringList &list,
                                          const QList<TDataSet *> &tables);
// Sends the box's participant to the register: the declaration, the
// adjustment declaration, the customs value declaration. True when the register took it.
DECLARATION_EXPORT bool AppendParticipantToRegister(const QString &prefix, int registerKind);
DECLARATION_EXPORT bool AppendKdtParticipantToRegister(const QString &prefix, int registerKind);
DECLARATION_EXPORT bool AppendDtsParticipantToRegister(const QString &prefix, int registerKind);
// A named value of a register record; empty for none.
DECLARATION_EXPORT QString GetAddressRecordValue(const TRegisterRecord *record, const QString &name);

// The additional addresses of a box: the address table of the sheet kind and
// the key (ND and NGR; NPP for the adjustment). The rows in UNIQ order are
// handed to `row` as the current record of a dataset.
struct DECLARATION_EXPORT TBoxAddressKey
{
    TcdsTable *Table = nullptr;
    QStringList Fields;
    QList<QVariant> Values;

    static TBoxAddressKey ForSheet(int sheetKind, const QString &prefix);
};
DECLARATION_EXPORT void ForEachBoxAddress(const TBoxAddressKey &key,
                                          const std::function<void(TDataSet *)> &row);
// Deletes the box's rows and appends the given ones with the key set, in one
// transaction on a database.
DECLARATION_EXPORT void ReplaceBoxAddresses(const TBoxAddressKey &key, const QList<TRegisterRecord> &rows);

// One write transaction on the database of a table (none for a table kept in
// memory); rolled back unless committed.
class DECLARATION_EXPORT TBoxWriteTransaction
{
public:
    explicit TBoxWriteTransaction(TcdsTable *table);
    ~TBoxWriteTransaction();
    TBoxWriteTransaction(const TBoxWriteTransaction &) = delete;
    TBoxWriteTransaction &operator=(const TBoxWriteTransaction &) = delete;
    void Commit();

private:
    ComPtr<IDBSqlDriver> m_driver;
    QString m_database;
    bool m_committed = false;
};
