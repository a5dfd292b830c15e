// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/dbf/dbftable.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

class TDataSet;
class TDbfRecord;
class TField;

// The DBF unload file set: the member files of one format version, made from
// the templates of table Struct of the unload database ("Выгрузка"), kept
// open exclusively in one process-wide list while an export writes them, and
// the table writer that copies a dataset's records into one member while the
// unload receivers are told the same records. Main thread only.

// A field-value function of one member file: answers true when it serves the
// output field (the value, possibly empty, is then the field's value), false
// when the configured sources are to be used. `source` may be null.
using TUnloadFieldValueFunc =
    std::function<bool(const QString &field, QVariant &value, bool &ok, TDataSet *source)>;
// The field-settings type under which the Output settings are read.
using TSettingsTypeFunc = std::function<int()>;
// Called after each written record: sends receiver-only fields.
using TUnloadRowFunc = std::function<void(int settingsType, TDataSet *source, const QString &table)>;
// True when the current driver record is to be written.
using TUnloadRecordFilter = std::function<bool(TDataSet *source, TDataSet *driver)>;

// One member file open in the unload file list (or by the record loop for
// one table write). Its record being appended is kept until Post.
class EXCHANGE_EXPORT TUnloadDbf
{
public:
    TUnloadDbf(const QString &name, const QString &path, int tag);
    ~TUnloadDbf();
    TUnloadDbf(const TUnloadDbf &) = delete;
    TUnloadDbf &operator=(const TUnloadDbf &) = delete;

    const QString &Name() const { return m_name; } // as the caller gave it
    const QString &Path() const { return m_path; }
    int Tag() const { return m_tag; } // version + 1000 * family
    bool Active() const { return bool(m_table); }
    // Opens in code page 1251; raises EZRNError when the file is busy or damaged.
    void Open(bool exclusive);
    void Close(); // writes what is pending; raises on a failed write
    TDbfTable *Table() const { return m_table.get(); }
    int FieldIndex(const QString &name) const { return m_table ? m_table->FieldIndex(name) : -1; }
    const TDbfField *FindField(const QString &name) const;

    // The record being appended (Append ... Post).
    void Append();
    bool Inserting() const { return m_edit.has_value(); }
    TDbfRecord &EditRecord();
    void Post();
    void Cancel();

private:
    QString m_name;
    QString m_path;
    int m_tag;
    std::unique_ptr<TDbfTable> m_table;
    std::optional<TDbfRecord> m_edit;
};

// A value that its DBF field could not take (too long, not a number, ...):
// collected while an export runs and reported with its result, never dropped.
struct TUnloadValueProblem
{
    QString file;
    QString field;
    QString value;
    QString reason;
};
EXCHANGE_EXPORT const QList<TUnloadValueProblem> &UnloadValueProblems();
EXCHANGE_EXPORT void AddUnloadValueProblem(const TUnloadValueProblem &problem);
EXCHANGE_EXPORT void ClearUnloadValueProblems();
// The problems as lines for the export's result ("FILE.DBF, FIELD: <value> - reason"); empty for none.
EXCHANGE_EXPORT QString UnloadValueProblemsText();

// A dataset field's value as a DBF field takes it: dates as dates, numbers
// as numbers, anything else as text; null for a null field.
EXCHANGE_EXPORT QVariant UnloadDbfValue(const TField *field);
// Every field of the record being appended to `dbf` that the source has a
// field of the same name for gets that field's value.
EXCHANGE_EXPORT void AppendUnloadFieldValues(TUnloadDbf &dbf, TDataSet *source);
// The same for the records of one loop: the source's fields named as the
// DBF's (the DBF field's index, the source field) found once, while the
// source keeps its fields.
using TUnloadFieldPairs = QList<std::pair<int, const TField *>>;
EXCHANGE_EXPORT TUnloadFieldPairs UnloadFieldPairs(TUnloadDbf &dbf, const TDataSet *source);
EXCHANGE_EXPORT void AppendUnloadFieldValues(TUnloadDbf &dbf, const TUnloadFieldPairs &fields);

// The registration number of the declaration being written (customs-office
// code "/" ddmmyy "/" number); set by the export for each declaration.
EXCHANGE_EXPORT QString UnloadDeclNumber();
EXCHANGE_EXPORT void SetUnloadDeclNumber(const QString &number);

// Clear modes of a file set: 0 ask when a member exists, 1 recreate every
// member, -1 keep and append. The first answer turns 0 into 1 or -1.
enum TUnloadClearMode : int { ucmKeep = -1, ucmAsk = 0, ucmRecreate = 1 };

// Opens one member: the template (family, version, upper-cased fileName) is
// copied to folder/targetName (fileName when empty) as the mode says, then,
// when `open`, the file is opened exclusively into the unload file list and
// returned (borrowed: the list owns it). Raises "Внимание! Не найдена версия
// %d выгрузки файла %s" for a missing template and the abort exception for
// Cancel; every failure but Cancel is first shown as "Не могу создать файл
// для выгрузки!\r\n%s".
EXCHANGE_EXPORT TUnloadDbf *OpenUnloadFile(int family, int version, const QString &fileName,
                                           const QString &targetName, bool open, int &mode,
                                           const QString &folder);
// Each of the members as OpenUnloadFile opens it, one after another into one
// folder: the folder's names are read once for the companions of the files
// recreated.
EXCHANGE_EXPORT void OpenUnloadFiles(int family, int version, const QStringList &fileNames, int &mode,
                                     const QString &folder);
// Every member of family 1 in the configured version, in POS order.
EXCHANGE_EXPORT void OpenUnloadFileSet(const QString &folder, int &mode);
// Closes (false) or reopens (true) every file of the list, keeping the list.
EXCHANGE_EXPORT void SetUnloadFilesActive(bool active);
// Closes and frees every file of the list; errors are swallowed.
EXCHANGE_EXPORT void CloseUnloadFiles();
// Frees the list itself and clears the declaration number (the end of the
// program); a table write then finds no file set.
EXCHANGE_EXPORT void FinalizeUnloadFiles();
// The open member of that name (compared without case); null when none or no list.
EXCHANGE_EXPORT TUnloadDbf *FindUnloadFile(const QString &fileName);
EXCHANGE_EXPORT QStringList UnloadFileNames();

// The member names of one format version in POS order (empty when none).
EXCHANGE_EXPORT QStringList UnloadSetMembers(int family, int version);

struct TUnloadTableWrite
{
    TDataSet *source = nullptr;
    bool ownsSource = false;    // an in-memory table made for this write: freed afterwards
    TDataSet *driver = nullptr; // null: the source
    int family = 1;
    TUnloadRowFunc rowFunc;
    QString receiverName;                  // empty: the file name
    QHash<QString, int> *counts = nullptr; // written records per goods item (G32)
    int mode = ucmAsk;
    bool allRecords = false;
    TUnloadRecordFilter filter;
    bool walkDriver = false;
    TSettingsTypeFunc settingsType;
    TUnloadFieldValueFunc fieldValue;
    QString fileName;
    QString folder;
    int version = 49;
};

// Writes one member file from the source dataset (see TUnloadTableWrite).
EXCHANGE_EXPORT void WriteUnloadTable(const TUnloadTableWrite &write);
// The count of a goods item in a count list ("0" when none).
EXCHANGE_EXPORT int UnloadCountOf(const QHash<QString, int> &counts, const QString &g32);

// True when the record's G071, G072 and G073 hold the registration number.
EXCHANGE_EXPORT bool RecordMatchesDeclNumber(const TDbfTable &table, const TDbfRecord &record,
                                             const QString &number);
// Deletes every record the predicate takes, then packs (a failed pack is ignored).
EXCHANGE_EXPORT void DeleteMatchingRecords(TUnloadDbf &dbf,
                                           const std::function<bool(const TDbfRecord &)> &predicate);

// Receiver records (no DBF record) with the three parts of a number.
EXCHANGE_EXPORT void WriteHeadNumber(const QString &number, const QString &tableName);
EXCHANGE_EXPORT void WriteDBRHeadNumber(const QString &number);
// The registration number of dm's current declaration.
EXCHANGE_EXPORT QString GetDeclarationNumber();

// One empty member made for a script (`_system.dbfcreate`): true when made.
EXCHANGE_EXPORT bool CreateUnloadDbfFile(const QString &folder, const QString &fileName,
                                         const QString &targetName);

// The two running counters of the customs value goods lines (CH, CH1),
// set to 1 at the start of every table write.
EXCHANGE_EXPORT int &UnloadCounterCH();
EXCHANGE_EXPORT int &UnloadCounterCH1();
