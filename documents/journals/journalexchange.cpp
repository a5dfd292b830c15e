// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/journals/journalexchange.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/drivers/bdedrv.h"
#include "data/drivers/sqlitedb.h"
#include "data/intf/dbtools.h"
#include "data/schema/schema.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/oldarchive.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/pickers/countries.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journallist.h"
#include "exchange/unload/kdtunload.h"
#include "exchange/unload/unloadfiles.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "framework/util/waitcursor.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/registry/registry.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The file set of one journal.
struct TJournalFileSet
{
    // Compared with the upper-cased object name of the master table, so the entries have to be
    // written in capitals.
    const char *table;
    const char *key; // the value under "OutPath"
    const char *master;
    const char *goods;
    const char *mttMaster; // PRIL6 only
    const char *mttGoods;
    const char *previous; // GTD_OUT only
    // Passed on to OpenUnloadFile; it also chooses the format version: 2 takes
    // CfgDeliveryUnloadFormat, any other value CfgExportUnloadFormat.
    int family;
};

// A null file name means the journal has no such file, and the unload then works with a null
// pointer for it. PRIL8 has no row here, so its unload ends before a folder is asked for.
constexpr TJournalFileSet s_fileSets[] = {
    {"PRIL6", "P6", "Pril6.Dbf", "Pgds6.Dbf", "PMTT6.DBF", "MGDS6.DBF", nullptr, 2},
    {"TIR6", "T6", "Tir6.Dbf", "gds6.Dbf", nullptr, nullptr, nullptr, 2},
    {"TIR_IM", "TI", "Tir_im.Dbf", "gds_im.Dbf", nullptr, nullptr, nullptr, 2},
    {"TIR_EK", "TE", "Tir_ek.Dbf", "gds_ek.Dbf", nullptr, nullptr, nullptr, 2},
    {"TIR_TR", "TT", "Tir_tr.Dbf", "gds_tr.Dbf", nullptr, nullptr, nullptr, 2},
    {"TIR_PR", "TP", "Tir_pr.Dbf", "gds_pr.Dbf", nullptr, nullptr, nullptr, 2},
    {"GTD_OUT", "GO", "GTD_OUT.Dbf", "GDS_OUT.Dbf", nullptr, nullptr, "BDC_OUT.DBF", 7},
};

// The comparison is exact, letter case included. A null result makes UnloadJournalRecords return
// without writing anything.
const TJournalFileSet *JxFileSet(const QString &table)
{
    for (const TJournalFileSet &set : s_fileSets)
        if (table == QLatin1String(set.table))
            return &set;
    return nullptr;
}

// A null dataset, a missing field and a null value all give the same empty text, so keys can be
// built for journals with different fields without testing for each field first.
QString JxText(const TDataSet *ds, const QString &name)
{
    const TField *f = ds ? ds->FindField(name) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

bool JxHas(const TDbfTable &t, const char *name)
{
    return t.FieldIndex(QString::fromLatin1(name)) >= 0;
}

// The value of a dataset field as the DBF field of that type takes it.
QVariant JxDbfValue(const TField *f, const TDbfField &target)
{
    // The target's type decides, not the source's: the same dataset value becomes a date, a flag,
    // a number or a text according to the layout of the file.
    switch (target.type) {
    case TDbfFieldType::Date:
    case TDbfFieldType::DateTime:
        return DateTimeToQDate(f->AsDateTime());
    case TDbfFieldType::Logical:
        return f->AsBoolean();
    case TDbfFieldType::Numeric:
    case TDbfFieldType::Float:
    case TDbfFieldType::Double:
    case TDbfFieldType::Currency:
    case TDbfFieldType::Integer:
        // An integer stays one only when both sides are whole: 12 from an ftInteger field goes
        // into a field with 0 decimals as the integer 12, but into one with 2 decimals as the
        // double 12.0.
        if (target.decimals == 0 && (f->DataType() == ftSmallint || f->DataType() == ftInteger))
            return qlonglong(f->AsInteger());
        return f->AsFloat();
    default:
        return f->AsString();
    }
}

// The fields of a dataset that a file has, with their indexes there: found
// once per dataset and file for one unload.
class TJxFieldMap
{
public:
    // The reference points into the hash, so it must not be held across a call that adds another
    // pair. The fields are kept by address, which requires that the datasets keep their field
    // objects for as long as the map lives.
    const QList<QPair<const TField *, int>> &Of(TDataSet *source, TUnloadDbf &file)
    {
        // The addresses of dataset and file form the key, so one goods table has a separate list
        // for each goods file it is written to.
        const auto key = qMakePair(static_cast<const void *>(source), static_cast<const void *>(&file));
        auto it = m_maps.find(key);
        if (it == m_maps.end()) {
            QList<QPair<const TField *, int>> list;
            for (int i = 0; i < source->FieldCount(); ++i) {
                const TField *f = source->Fields(i);
                // A counter field gets -1 even when the file has a column of that name, which
                // leaves the row counter out of the copy.
                const int index = f->DataType() == ftAutoInc ? -1 : file.FieldIndex(f->FieldName());
                if (index >= 0)
                    list.append({f, index});
            }
            it = m_maps.insert(key, list);
        }
        return it.value();
    }

private:
    QHash<QPair<const void *, const void *>, QList<QPair<const TField *, int>>> m_maps;
};

// Every value of the dataset's current record into the same-named fields of
// the file record; a value the field cannot take is noted as a problem.
void JxCopyToDbf(TDataSet *source, TUnloadDbf &file, TJxFieldMap &map)
{
    // Nothing is posted here. The caller may copy several datasets into the same record before it
    // posts, and may correct single fields in between.
    TDbfRecord &record = file.EditRecord();
    const QList<TDbfField> &fields = file.Table()->Fields();
    for (const auto &[f, index] : map.Of(source, file)) {
        // A null is skipped, not written: when a second dataset is copied over the first, its
        // nulls leave the values of the first in place.
        if (f->IsNull())
            continue;
        try {
            record.SetValue(index, JxDbfValue(f, fields.at(index)));
        } catch (const EZRNError &e) {
            // A refused value does not stop the copy. The other fields are still written, and the
            // collected problems are shown in the closing message when the unload is not silent.
            AddUnloadValueProblem(
                {QFileInfo(file.Path()).fileName(), fields.at(index).name, f->AsString(), e.message()});
        }
    }
}

void JxSet(TUnloadDbf &file, const char *name, const QVariant &value)
{
    // A field the file lacks is passed over without a note, so callers can name fields that only
    // some journals or format versions have.
    const int index = file.FieldIndex(QLatin1String(name));
    if (index < 0)
        return;
    try {
        file.EditRecord().SetValue(index, value);
    } catch (const EZRNError &e) {
        AddUnloadValueProblem(
            {QFileInfo(file.Path()).fileName(), QLatin1String(name), value.toString(), e.message()});
    }
}

// DBF text is padded with blanks to the width of its field, so it is trimmed before it is used for
// a lookup.
QString JxRecordText(const TDbfRecord &record, const char *name)
{
    return record.Value(QString::fromLatin1(name)).toString().trimmed();
}

// The country field as its numeric code, the letter code beside it.
void JxCountry(TUnloadDbf &file, const char *field, const char *abc2)
{
    if (file.FieldIndex(QLatin1String(field)) < 0)
        return;
    // The code is read from the file record, so this has to run after the dataset copies. A record
    // without a country keeps both fields as they are.
    const QString code = JxRecordText(file.EditRecord(), field);
    if (code.isEmpty())
        return;
    // The letter code is looked up from the numeric result, not taken from the record, so the
    // second field follows whatever the first one was turned into.
    const QString numeric = CountryAbc2ToCode(code);
    JxSet(file, field, numeric);
    JxSet(file, abc2, CountryCodeToAbc2(numeric));
}

// The currency code as its digital code, the letter code beside it.
void JxCurrency(TUnloadDbf &file, const char *field, const char *letters, const QString &code)
{
    if (file.FieldIndex(QLatin1String(field)) < 0)
        return;
    // The code comes from the caller and not from the file record, because in a goods record the
    // entry's currency may already lie over the goods row's. Without an installed service the code
    // is used unchanged.
    const QString letter = DeliveryLogServices().LetterCode ? DeliveryLogServices().LetterCode(code) : code;
    const QString digital =
        DeliveryLogServices().DigitalCode ? DeliveryLogServices().DigitalCode(code) : code;
    JxSet(file, field, digital);
    JxSet(file, letters, letter);
}

// The unload receivers' folder: the folder with a trailing separator.
QString JxReceiverFolder(const QString &folder)
{
    // An empty folder stays empty, since a lone "/" would name the root of the file system.
    return folder.endsWith(u'/') || folder.isEmpty() ? folder : folder + u'/';
}

// A document that failed half way goes back whole: its transaction undone
// and the journal's tables read again.
void JxUndoDocument(TcdsTransaction *transaction, TcdsTable *master, TcdsTable *goods)
{
    // Without a transaction, as for a table that is not on a connected database, the tables are
    // left as they stand.
    if (!transaction)
        return;
    transaction->Rollback();
    // The goods close first and open last, so that they are not open while the entry table they
    // follow is closed.
    goods->Close();
    master->Close();
    master->Open();
    goods->Open();
}

bool JxOnDatabase(TcdsTable *table)
{
    // When this is false the loaders create no TcdsTransaction, and JxUndoDocument then has
    // nothing to roll back.
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

} // namespace

// A configured folder that does not exist is not created: that case, like a path that names a
// file, falls back to the temporary folder of the system.
QString JournalTempFolder()
{
    const QString configured = ListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог")).trimmed();
    return !configured.isEmpty() && QFileInfo(configured).isDir() ? QDir::cleanPath(configured)
                                                                  : QDir::tempPath();
}

// TIR6 gives false here: it has another key field for the sheet number, and its records are not
// sent to the unload receivers.
bool IsTirRegister(const QString &table)
{
    return table == u"TIR_IM" || table == u"TIR_EK" || table == u"TIR_TR" || table == u"TIR_PR";
}

// The number the receivers get in G013, for example 3 for TIR_TR. A name outside the table yields
// an empty text and not 0.
QVariant SetTirKindField(const QString &journal)
{
    static const QHash<QString, int> kinds = {{QStringLiteral("TIR_IM"), 1},
                                              {QStringLiteral("TIR_EK"), 2},
                                              {QStringLiteral("TIR_TR"), 3},
                                              {QStringLiteral("TIR_PR"), 4}};
    const auto it = kinds.constFind(journal);
    return it == kinds.constEnd() ? QVariant(QString()) : QVariant(it.value());
}

// Two documents are the same when each key field agrees as text. A journal without a key, such as
// PRIL8, or a key field missing on either side gives false, so that an uncertain match deletes
// nothing.
bool SameJournalDocument(const QString &journal, TDataSet *document, const TDbfTable &table,
                         const TDbfRecord &record)
{
    QStringList keys;
    if (journal == u"PRIL6" || journal == u"GTD_OUT")
        keys = {QStringLiteral("G07")};
    else if (journal == u"TIR6")
        keys = {QStringLiteral("N_MDP"), QStringLiteral("G_LIST_NO")};
    else if (IsTirRegister(journal))
        keys = {QStringLiteral("N_MDP"), QStringLiteral("W_LIST_NO")};
    else
        return false;
    for (const QString &key : std::as_const(keys)) {
        const int index = table.FieldIndex(key);
        if (index < 0 || !document->FindField(key))
            return false;
        const QVariant value = record.Value(index);
        // Numbers are cut to whole ones, so a sheet number that the file returns as 5.0 compares
        // as "5", and a null in the file equals an empty value in the journal.
        const QString text = value.typeId() == QMetaType::QString ? value.toString().trimmed()
                             : value.isNull()                     ? QString()
                                                                  : QString::number(value.toLongLong());
        if (text != JxText(document, key))
            return false;
    }
    return true;
}

void WriteUnloadRecord(const TDbfTable &table, const TDbfRecord &record, const QString &tableName,
                       const QString &journal)
{
    UnloadStartRecord(tableName);
    for (int i = 0; i < table.FieldCount(); ++i)
        UnloadSetField(tableName, table.Fields().at(i).name, record.Value(i));
    // G013 is set after the file's own fields because it is derived from the journal name and not
    // from the record.
    UnloadSetField(tableName, QStringLiteral("G013"), SetTirKindField(journal));
    UnloadEndRecord(tableName);
}

void DeleteSameDocuments(const QString &journal, TDataSet *document, TUnloadDbf *file)
{
    // A null pointer stands for a file the journal does not have, which lets the caller run
    // through all its file pointers without a test.
    if (!file || !file->Table())
        return;
    const TDbfTable &table = *file->Table();
    DeleteMatchingRecords(*file, [&](const TDbfRecord &record) {
        return SameJournalDocument(journal, document, table, record);
    });
}

// `state` goes in as the first setting of the box and comes out as the user left it, also when the
// answer is No. An answer of 0 or a dialog that throws leaves it untouched and counts as a
// refusal.
bool AskWithCheckBox(const QString &question, const QString &checkBox, bool &state, const QString &caption)
{
    TTaskMessage message;
    message.text = question;
    message.type = mtConfirmation;
    message.buttons = tdbYes | tdbNo;
    message.caption = caption;
    message.verificationText = checkBox;
    message.verificationChecked = state;
    int answer = 0;
    try {
        answer = RunTaskMessage(message);
    } catch (const std::exception &) {
        return false;
    }
    if (answer == 0)
        return false;
    if (!checkBox.isEmpty())
        state = message.verificationChecked;
    return answer == idYes;
}

// Recounts totals, writes the records into files in the temporary folder, hands the TIR registers
// to the receivers document by document, and finally copies the files to the chosen folder. In
// silent mode nothing is asked or reported, the files stay in the temporary folder and `outFolder`
// returns that folder.
void UnloadJournalRecords(QObject *, TcdsTable *master, TcdsTable *detail, QString &outFolder, bool silent,
                          const QList<int> &selection)
{
    SetCfgXMLNoDBF(false);
    const auto settingBack = qScopeGuard([] { SetCfgXMLNoDBF(true); });
    const QString journal = master->objectName().toUpper();
    TRegistryIniFile user(GetProfileRegKey());
    bool small = user.ReadBool(QStringLiteral("MAGAZ"), QStringLiteral("G33_SMALL"), false);
    if (!silent) {
        const QString question = selection.isEmpty()
                                     ? QStringLiteral("Выгрузить текущую запись ?")
                                     : QStringLiteral("Выгрузить %1 записей?").arg(selection.size());
        const QString box = journal == u"TIR_IM" ? QStringLiteral("Выгружать коды с 4 знаками") : QString();
        if (!AskWithCheckBox(question, box, small))
            return;
        user.WriteBool(QStringLiteral("MAGAZ"), QStringLiteral("G33_SMALL"), small);
    }
    if (master->IsEmpty())
        return;
    // These are record numbers, not bookmarks: the loop moves the master with SetRecNo, so the
    // order and number of its records must not change while the unload runs.
    const QList<int> records = selection.isEmpty() ? QList<int>{master->RecNo()} : selection;
    const TJournalFileSet *set = JxFileSet(journal);
    if (!set)
        return;
    const QString key = QLatin1String(set->key);
    QString chosen;
    if (!silent) {
        // The folder is remembered per journal under its key, such as "TI" for TIR_IM; the working
        // folder is offered until one has been stored.
        const QString start = user.ReadString(QStringLiteral("OutPath"), key, GetWorkDir(true));
        if (!SelectFolderDlgFrom(start, chosen, QStringLiteral("Выберите путь для выгрузки документа")))
            return;
    }
    const TWaitCursor hourglass;
    // The recount comes before the copying because the files take the totals from the entry's
    // fields. TIR_TR and GTD_OUT have no call here: their sums are added up from the goods in the
    // loop below.
    if (journal == u"TIR_IM")
        RecalcTirImTotals();
    else if (journal == u"TIR6")
        RecalcTir6Totals();
    else if (journal == u"TIR_PR")
        RecalcTirPrTotals();
    else if (journal == u"PRIL6")
        RecalcPril6Totals();
    else if (journal == u"TIR_EK")
        RecalcTirEkTotals();

    const QString temp = JournalTempFolder();
    outFolder = silent ? temp : QDir::cleanPath(chosen);
    const QString receivers = JxReceiverFolder(outFolder);
    if (!outFolder.isEmpty())
        user.WriteString(QStringLiteral("OutPath"), key, outFolder);

    // The loop walks through both tables, so both places are remembered; an empty goods table has
    // no record to mark.
    const TBookmark masterMark = master->GetBookmark();
    const TBookmark detailMark = detail->IsEmpty() ? TBookmark() : detail->GetBookmark();
    const auto back = qScopeGuard([&] {
        // The guard closes the files after an exception as well. The master is placed first
        // because the goods follow it, and the goods bookmark belongs to the entry that was
        // current when it was taken.
        CloseUnloadFiles();
        if (master->BookmarkValid(masterMark))
            master->GotoBookmark(masterMark);
        if (!detail->IsEmpty() && detail->BookmarkValid(detailMark))
            detail->GotoBookmark(detailMark);
    });
    ClearUnloadValueProblems();
    // Files left open by an earlier unload are closed before new ones of the same names are
    // created.
    CloseUnloadFiles();
    const int version = set->family == 2 ? CfgDeliveryUnloadFormat() : CfgExportUnloadFormat();
    int mode = ucmRecreate;
    const auto open = [&](const char *name) -> TUnloadDbf * {
        return name ? OpenUnloadFile(set->family, version, QLatin1String(name), QString(), true, mode, temp)
                    : nullptr;
    };
    TUnloadDbf *masterFile = open(set->master);
    TUnloadDbf *goodsFile = open(set->goods);
    TUnloadDbf *mttMaster = open(set->mttMaster);
    TUnloadDbf *mttGoods = open(set->mttGoods);
    TUnloadDbf *previousFile = open(set->previous);
    QStringList paths;
    for (const TUnloadDbf *f : {masterFile, goodsFile, mttMaster, mttGoods, previousFile})
        if (f)
            paths << f->Path();
    const bool tir = IsTirRegister(journal);
    if (tir)
        UnloadSetInfo(GetXmlMapName(QStringLiteral("tir")));
    // The previous documents come from the journal module and not from a parameter. Without the
    // module the BDC_OUT file is still made but gets no records.
    TcdsTable *previousRows = journal == u"GTD_OUT" && dmDeliveryLogs ? dmDeliveryLogs->BDC_OUT : nullptr;
    if (previousRows && !previousRows->Active())
        previousRows->Open();
    QStringList failed; // the records whose post failed
    TJxFieldMap fieldMap;
    // the files start as fresh templates: only a document written in this
    // unload can be there already
    QSet<QString> written;
    // A failed post costs only that record: it is cancelled and noted by file, document and
    // reason, and the unload goes on with the next one.
    const auto post = [&failed](TUnloadDbf &file, const QString &what) {
        try {
            file.Post();
        } catch (const EZRNError &e) {
            file.Cancel();
            failed << QStringLiteral("%1: %2 - %3").arg(QFileInfo(file.Path()).fileName(), what, e.message());
        }
    };
    for (qsizetype n = 0; n < records.size(); ++n) {
        // The receivers get a start and an end call for each document, the start with the number
        // of documents and the end with the position of this one: for the second of three, 3 and
        // then 2.
        if (tir)
            UnloadStart(receivers, static_cast<int>(records.size()));
        master->SetRecNo(records.at(n));
        QString sameKey;
        // A field the journal lacks adds only its separator, so one key serves all journals. The
        // separator keeps "12" followed by "3" apart from "1" followed by "23".
        for (const char *k : {"G07", "N_MDP", "G_LIST_NO", "W_LIST_NO"})
            sameKey += JxText(master, QLatin1String(k)) + u'\x1f';
        // Two selected records with the same key end as one document: what the earlier one left in
        // the files is deleted before the later one is written.
        if (written.contains(sameKey))
            for (TUnloadDbf *f : {masterFile, goodsFile, mttMaster, mttGoods, previousFile})
                DeleteSameDocuments(journal, master, f);
        written.insert(sameKey);
        const TField *isMtt = master->FindField(QStringLiteral("isMTT"));
        // Only PRIL6 has a second master file. Testing the pointer first keeps an isMTT field in
        // any other journal from selecting a file that does not exist.
        const bool mtt = mttMaster && isMtt && !isMtt->IsNull() && isMtt->AsBoolean();
        TUnloadDbf &outMaster = mtt ? *mttMaster : *masterFile;
        TUnloadDbf &outGoods = mtt ? *mttGoods : *goodsFile;
        // This name is used only in messages. A journal without ND, or an entry where it is empty,
        // is named by its record number.
        const QString document = JxText(master, QStringLiteral("ND")).isEmpty()
                                     ? QStringLiteral("документ %1").arg(records.at(n))
                                     : JxText(master, QStringLiteral("ND"));
        outMaster.Append();
        JxCopyToDbf(master, outMaster, fieldMap);
        // The journal may spell the field SMELLEDATA while the file has SMELLEDATE, and the copy
        // by name would then miss it. The journal's other spelling is tried only when the first is
        // absent.
        if (JxHas(*outMaster.Table(), "SMELLEDATE")) {
            const TField *date = master->FindField(QStringLiteral("SMELLEDATA"));
            if (!date)
                date = master->FindField(QStringLiteral("SMELLEDATE"));
            if (date && !date->IsNull())
                JxSet(outMaster, "SMELLEDATE", DateTimeToQDate(date->AsDateTime()));
        }
        // The receivers get the goods before their entry, because the entry's record is finished
        // only after the loop has added up the goods.
        if (tir)
            UnloadStartTable(QStringLiteral("TIR_D"));
        const QString docCurrency = JxText(master, QStringLiteral("G221"));
        const QDate rateDate =
            master->FindField(QStringLiteral("G542"))
                ? DateTimeToQDate(master->FieldByName(QStringLiteral("G542"))->AsDateTime())
                : QDate();
        double dollars = 0;
        double weight = 0;
        // The goods table follows the master record set above, so this walk covers the goods of
        // this entry alone.
        for (detail->First(); !detail->Eof(); detail->Next()) {
            outGoods.Append();
            JxCopyToDbf(detail, outGoods, fieldMap);
            // The entry is copied after the goods row, which puts its key fields into each goods
            // record. For a field name that both tables have, a value of the entry replaces that
            // of the goods row.
            JxCopyToDbf(master, outGoods, fieldMap);
            const TDbfTable &goodsTable = *outGoods.Table();
            // The code is shortened in the file only: 8703231940 is written as 8703, while the
            // journal row keeps all its digits.
            if (journal == u"TIR_IM" && small && JxHas(goodsTable, "G33"))
                JxSet(outGoods, "G33", JxText(detail, QStringLiteral("G33")).left(4));
            JxCountry(outGoods, "TC_COUNTRY", "TC_ABC2");
            JxCountry(outGoods, "KODS_PT", "KODS_ABC2");
            // Read from the goods row once more, since the copy of the entry may have put its own
            // G221 into the file record.
            const QString goodsCurrency = JxText(detail, QStringLiteral("G221"));
            if (JxHas(goodsTable, "G221"))
                JxCurrency(outGoods, "G221", "G221_BUK", goodsCurrency);
            if (JxHas(goodsTable, "G221_DELIV"))
                JxCurrency(outGoods, "G221_DELIV", "G221_DBUK", JxText(detail, QStringLiteral("G221_deliv")));
            const double g42 = detail->FindField(QStringLiteral("G42"))
                                   ? detail->FieldByName(QStringLiteral("G42"))->AsFloat()
                                   : 0.0;
            // A goods file with a G221 field counts each row in the row's own currency; otherwise
            // the currency of the entry applies to all rows.
            const bool recordCurrency = JxHas(goodsTable, "G221");
            const QString currency = recordCurrency ? goodsCurrency : docCurrency;
            double rate = 1.0;
            if ((recordCurrency || master->FindField(QStringLiteral("G221"))) &&
                DeliveryLogServices().CrossRate)
                rate =
                    DeliveryLogServices().CrossRate(currency, QStringLiteral("840"), rateDate).value_or(1.0);
            // Amounts are converted to currency 840 before they are added: a G42 of 200 at a rate
            // of 1.1 adds 220. When no rate is found the factor is 1 and the amount goes in as it
            // is.
            dollars += g42 * rate;
            if (const TField *g35 = detail->FindField(QStringLiteral("G35")))
                weight += g35->AsFloat();
            // The record is copied before the post, so that its values can still be handed to the
            // receivers afterwards, even when the post fails and the record is cancelled.
            const TDbfRecord goodsRecord = outGoods.EditRecord();
            post(outGoods,
                 QStringLiteral("%1, товар %2").arg(document, JxText(detail, QStringLiteral("G32"))));
            if (tir)
                WriteUnloadRecord(goodsTable, goodsRecord, QStringLiteral("TIR_D"), QString());
            if (previousRows && previousFile) {
                // The previous documents follow the current goods row. The copies go from the
                // innermost table out to the entry, so that each record also carries the entry's
                // key fields, by which DeleteSameDocuments finds it.
                for (previousRows->First(); !previousRows->Eof(); previousRows->Next()) {
                    previousFile->Append();
                    JxCopyToDbf(previousRows, *previousFile, fieldMap);
                    JxCopyToDbf(detail, *previousFile, fieldMap);
                    JxCopyToDbf(master, *previousFile, fieldMap);
                    post(*previousFile, QStringLiteral("%1, товар %2, предшествующий документ")
                                            .arg(document, JxText(detail, QStringLiteral("G32"))));
                }
            }
        }
        if (tir)
            UnloadEndTable(QStringLiteral("TIR_D"));
        const TDbfTable &masterTable = *outMaster.Table();
        if ((journal == u"TIR_TR" || journal == u"GTD_OUT") && JxHas(masterTable, "ONLYONEGDS")) {
            // a journal without the field writes as one without a single goods row
            const TField *only = master->FindField(QStringLiteral("ONLYONEGDS"));
            // An entry marked as having a single goods row keeps the values copied from the
            // journal. For the others the sums from the loop replace them, but only when a sum is
            // not zero and the journal's setting for that field is on.
            if (!(only && !only->IsNull() && only->AsBoolean())) {
                const int type = JournalDocumentType(journal);
                if (dollars != 0 && IsFieldAutoFill(type, QStringLiteral("mzG222")))
                    JxSet(outMaster, "G222", dollars);
                if (master->FindField(QStringLiteral("G05")))
                    JxSet(outMaster, "G05_NTF", master->FieldByName(QStringLiteral("G05"))->AsInteger());
                if (weight != 0 && IsFieldAutoFill(type, QStringLiteral("mzG35_NTF")))
                    JxSet(outMaster, "G35_NTF", weight);
            }
        }
        // JxCountry passes over fields the file does not have, so one list can serve all journals.
        JxCountry(outMaster, "G15C", "G15C_ABC2");
        JxCountry(outMaster, "G17C", "G17C_ABC2");
        JxCountry(outMaster, "G17A", "G17A_ABC2");
        JxCountry(outMaster, "CNTRYDRIVE", "DRIVE_ABC2");
        JxCountry(outMaster, "TC_COUNTRY", "TC_ABC2");
        if (journal == u"PRIL6") {
            JxCurrency(outMaster, "G221", "G221_BUK", docCurrency);
            JxCurrency(outMaster, "G221_DELIV", "G221_DBUK", JxText(master, QStringLiteral("G221_deliv")));
            JxCountry(outMaster, "G182_212", "G182_ABC2");
        }
        const TDbfRecord masterRecord = outMaster.EditRecord();
        post(outMaster, document);
        if (tir) {
            UnloadStartTable(QStringLiteral("TIR"));
            WriteUnloadRecord(masterTable, masterRecord, QStringLiteral("TIR"), journal);
            UnloadEndTable(QStringLiteral("TIR"));
        }
        // the receivers find the files complete at each document's end
        if (tir) {
            SetUnloadFilesActive(false);
            UnloadEnd(receivers, static_cast<int>(n + 1));
            // The files are made active again because the next document is appended to the same
            // set.
            SetUnloadFilesActive(true);
        }
    }
    SetUnloadFilesActive(false);
    // the set is written in the temporary folder and goes whole into the chosen one
    if (!silent && QDir(outFolder) != QDir(temp)) {
        // QFile::copy does not overwrite, so an existing target is removed first. A failure stops
        // the copying, and files already copied stay in the chosen folder.
        for (const QString &path : std::as_const(paths)) {
            const QString target = QDir(outFolder).filePath(QFileInfo(path).fileName());
            if (QFileInfo::exists(target) && !QFile::remove(target))
                throw EZRNError(
                    QStringLiteral("Не могу заменить файл %1").arg(QDir::toNativeSeparators(target)));
            if (!QFile::copy(path, target))
                throw EZRNError(
                    QStringLiteral("Не могу записать файл %1").arg(QDir::toNativeSeparators(target)));
        }
    }
    if (silent)
        return;
    // The two lists mean different things: a refused value leaves its record in the file without
    // that one field, while a failed post leaves the whole record out.
    const QString problems = UnloadValueProblemsText();
    if (failed.isEmpty() && problems.isEmpty()) {
        ShowInfoMsg(QStringLiteral("Выгрузка закончена, ОК"));
        return;
    }
    QString text = QStringLiteral("Выгрузка закончена с ошибками.");
    if (!failed.isEmpty())
        text += QStringLiteral("\r\nНе записано записей: %1\r\n").arg(failed.size()) +
                failed.join(QStringLiteral("\r\n"));
    if (!problems.isEmpty())
        text += QStringLiteral("\r\nЗначения, не вошедшие в файлы:\r\n") + problems;
    ShowWarningMsg(text);
}

// ---- loading --------------------------------------------------------------

QString JournalGoodsFileName(const QString &masterFile)
{
    // The name is looked up in capitals, so the letter case of the chosen file does not matter. An
    // unknown name gives an empty text, which LoadJournalDbf reports as a missing goods file.
    // PRIL8 is in this table although it has no unload set.
    static const QHash<QString, QString> pairs = {
        {QStringLiteral("PRIL6.DBF"), QStringLiteral("PGDS6.DBF")},
        {QStringLiteral("PRIL8.DBF"), QStringLiteral("PGDS8.DBF")},
        {QStringLiteral("TIR6.DBF"), QStringLiteral("GDS6.DBF")},
        {QStringLiteral("TIR_EK.DBF"), QStringLiteral("GDS_EK.DBF")},
        {QStringLiteral("TIR_IM.DBF"), QStringLiteral("GDS_IM.DBF")},
        {QStringLiteral("TIR_TR.DBF"), QStringLiteral("GDS_TR.DBF")},
        {QStringLiteral("TIR_PR.DBF"), QStringLiteral("GDS_PR.DBF")},
        {QStringLiteral("GTD_OUT.DBF"), QStringLiteral("GDS_OUT.DBF")}};
    return pairs.value(masterFile.toUpper());
}

namespace {

// A file of the folder by its name without regard to letter case (the name
// itself when none).
QString JxFileInFolder(const QDir &folder, const QString &name)
{
    // The first match in the listing wins. Without a match the result is a path to no file, so
    // callers test it with QFileInfo::exists.
    for (const QString &entry : folder.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    return folder.filePath(name);
}

// Opens a journal file to read: in the code page its header names (1251 or
// 866), in code page 866 when it names none.
std::unique_ptr<TDbfTable> JxOpenRead(const QString &path)
{
    std::unique_ptr<TDbfTable> t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
    const quint8 driver = t->LanguageDriver();
    if (driver == 0xC9 || driver == 0x65 || driver == 0x26)
        return t;
    // The first opening serves only to read the header byte. It is released before the file is
    // opened a second time with the code page forced.
    t.reset();
    return TDbfTable::Open(path, TDbfOpenMode::ReadOnly, TCodePage::Cp866);
}

// The same-named fields of the file record over the dataset's current record
// (calculated, lookup and counter fields and the TIMESTAMP key left out); a
// value a field cannot take clears it.
void JxCopyFromDbf(const TDbfTable &table, const TDbfRecord &record, TDataSet *target)
{
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField *f = target->FindField(table.Fields().at(i).name);
        if (!f || !IsCopyableField(f) || f->FieldKind() != fkData ||
            f->FieldName().compare(u"TIMESTAMP", Qt::CaseInsensitive) == 0)
            continue;
        // A null in the file clears the field, so a default that Append put there does not survive
        // where the file holds no value.
        const QVariant value = record.Value(i);
        try {
            if (value.isNull())
                f->Clear();
            else if (value.typeId() == QMetaType::QDate)
                f->SetAsDateTime(QDateToDateTime(value.toDate()));
            else if (f->DataType() == ftString || f->DataType() == ftWideString || f->DataType() == ftMemo)
                f->SetAsString(value.toString().trimmed());
            else
                f->SetAsVariant(value);
        } catch (const EZRNError &) {
            f->Clear();
        }
    }
}

// The file name alone decides: "PRIL6.DBF" and "GTD_OUT.DBF" go by G07, "TIR6.DBF" by N_MDP with
// G_LIST_NO, and whatever is left, such as "TIR_IM.DBF", by N_MDP with W_LIST_NO.
QStringList JxDuplicateKey(const QString &fileName)
{
    const QString upper = fileName.toUpper();
    if (upper.startsWith(u"PRIL") || upper.startsWith(u"GTD_OUT"))
        return {QStringLiteral("G07")};
    if (upper.startsWith(u"TIR6") || upper.startsWith(u"GDS6"))
        return {QStringLiteral("N_MDP"), QStringLiteral("G_LIST_NO")};
    return {QStringLiteral("N_MDP"), QStringLiteral("W_LIST_NO")};
}

// The link fields: the text fields of the master file the other file has as
// well, PRIM aside, in the master's order (their indexes in both files).
std::pair<QList<int>, QList<int>> JxLinkFields(const TDbfTable &master, const TDbfTable &other)
{
    QList<int> inMaster;
    QList<int> inOther;
    // Both lists grow together, so the same position names the same field in either file, and keys
    // built from the two lists can be compared.
    for (int i = 0; i < master.FieldCount(); ++i) {
        const TDbfField &f = master.Fields().at(i);
        if (f.type != TDbfFieldType::Character || f.name.toUpper() == u"PRIM")
            continue;
        const int o = other.FieldIndex(f.name);
        if (o >= 0 && other.Fields().at(o).type == TDbfFieldType::Character) {
            inMaster << i;
            inOther << o;
        }
    }
    return {inMaster, inOther};
}

// ALLTRIM(A)+ALLTRIM(B)... of the record.
QString JxLinkKey(const TDbfRecord &record, const QList<int> &fields)
{
    // The blanks go and the parts are joined without a separator: "AB " and "12" give "AB12". The
    // order of the fields therefore has to be the same on both sides.
    QString key;
    for (const int i : fields)
        key += record.Value(i).toString().trimmed();
    return key;
}

QString JxKeyText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed();
    // A number that arrives as a double is printed without its fraction, so 3.0 gives "3" and
    // matches the text of an integer field in the journal.
    if (value.typeId() == QMetaType::Double)
        return QString::number(qlonglong(value.toDouble()));
    return value.toString();
}

} // namespace

// Loads each document of the chosen file that the journal does not have yet, together with its
// goods. Each document has its own transaction when the journal is on a database, so a failure
// takes back only the document in hand and leaves those before it loaded.
void LoadJournalDbf(TfmMagaz *window)
{
    TcdsTable *master = window->Master();
    TcdsTable *goods = window->Goods();
    if (!master || !goods)
        return;
    const QString shown = master->objectName().toUpper() + QStringLiteral(".DBF");
    const QString filter = QStringLiteral("Файлы журналов (%1)|%1|Все файлы (*.*)|*.*").arg(shown);
    QString fileName;
    if (!SelectFileDlg(fileName, filter, QString(), QStringLiteral("Выбор файла для загрузки"),
                       ReadData3String(QString(), QStringLiteral("ArcDir"), QString()), false))
        return;
    const QFileInfo chosen(fileName);
    const QString goodsName = JournalGoodsFileName(chosen.fileName());
    if (goodsName.isEmpty())
        throw EZRNError(QStringLiteral("Внимание! Не найден файл для товаров!"));
    // a file of another journal would mix its fields into this one
    if (chosen.fileName().toUpper() != shown)
        throw EZRNError(QStringLiteral("Внимание! Файл %1 относится к другому журналу, а открыт журнал %2.")
                            .arg(chosen.fileName(), master->objectName().toUpper()));
    const QDir folder = chosen.absoluteDir();
    WriteData3String(QString(), QStringLiteral("ArcDir"), folder.absolutePath());
    const QString goodsPath = JxFileInFolder(folder, goodsName);
    if (!QFileInfo::exists(goodsPath))
        throw EZRNError(QStringLiteral("Внимание! Не найден файл для товаров!"));

    const TWaitCursor hourglass;
    window->Grid_M->setUpdatesEnabled(false);
    window->Grid_D->setUpdatesEnabled(false);
    master->DisableControls();
    goods->DisableControls();
    ComPtr<IZRNProgress> progress;
    const bool hasProgress = window->Context() && Supports(window->Context(), progress);
    int loaded = 0;
    qint64 total = 0;
    bool started = false;
    // Used only when nothing was loaded; after a load the cursor stays among the new documents.
    const TBookmark before = master->IsEmpty() ? TBookmark() : master->GetBookmark();
    // Called at the normal end and before a caught error is passed on, once on either path, to
    // pair with the DisableControls calls. The closing message follows from the two counters: 3
    // loaded out of 5 rows reports 3 of 5.
    const auto report = [&] {
        master->EnableControls();
        goods->EnableControls();
        // the goods view read again: rows posted under a new document show twice otherwise
        if (loaded > 0)
            goods->RefreshTable(true);
        window->Grid_M->setUpdatesEnabled(true);
        window->Grid_D->setUpdatesEnabled(true);
        if (started && hasProgress)
            progress->DeinitProgress();
        if (total == 0)
            ShowWarningMsg(QStringLiteral("Внимание! В указанном файле нет информации!"));
        else if (loaded == 0)
            ShowWarningMsg(QStringLiteral("Внимание! Все документы уже присутствуют в базе!"));
        else if (loaded < total)
            ShowInfoMsg(
                QStringLiteral("Операция завершена. Загружено %1 из %2 документов. Некоторые документы "
                               "уже были в базе!")
                    .arg(loaded)
                    .arg(total));
        else
            ShowInfoMsg(QStringLiteral("Операция завершена. Загружено %1 документов.").arg(total));
    };
    std::unique_ptr<TDbfTable> file;
    std::unique_ptr<TDbfTable> goodsFile;
    try {
        file = JxOpenRead(chosen.absoluteFilePath());
        goodsFile = JxOpenRead(goodsPath);
    } catch (const EZRNError &e) {
        report();
        throw EZRNError(QStringLiteral("Не могу прочитать файл журнала: %1").arg(e.message()));
    }
    const auto [link, goodsLink] = JxLinkFields(*file, *goodsFile);
    // the index "IND" on ALLTRIM(A)+ALLTRIM(B)..., kept in memory for this load
    QMultiHash<QString, qint64> index;
    // The record numbers of the goods are filed under their link key, so each document finds its
    // rows without another pass through the goods file. Rows marked as deleted are left out.
    for (qint64 r = 0; r < goodsFile->RecordCount(); ++r) {
        if (goodsFile->IsDeleted(r))
            continue;
        const TDbfRecord rec = goodsFile->ReadRecord(r);
        index.insert(JxLinkKey(rec, goodsLink), r);
    }
    // the previous documents of the GTD_OUT goods, when their file is there
    std::unique_ptr<TDbfTable> previousFile;
    QMultiHash<QString, qint64> previousIndex;
    TcdsTable *previous = shown == u"GTD_OUT.DBF" && dmDeliveryLogs ? dmDeliveryLogs->BDC_OUT : nullptr;
    const QString previousPath = JxFileInFolder(folder, QStringLiteral("BDC_OUT.DBF"));
    if (previous && QFileInfo::exists(previousPath)) {
        try {
            previousFile = JxOpenRead(previousPath);
        } catch (const EZRNError &e) {
            report();
            throw EZRNError(QStringLiteral("Не могу прочитать файл журнала: %1").arg(e.message()));
        }
        const QList<int> previousLink = JxLinkFields(*file, *previousFile).second;
        const int g32 = previousFile->FieldIndex(QStringLiteral("G32"));
        for (qint64 r = 0; r < previousFile->RecordCount(); ++r)
            if (!previousFile->IsDeleted(r)) {
                const TDbfRecord rec = previousFile->ReadRecord(r);
                // The goods number joins the link key behind a separator: "AB12" and goods number
                // 3 give "AB12", the separator and "3". This ties a previous document to one goods
                // row and not to the whole document.
                previousIndex.insert(JxLinkKey(rec, previousLink) + u'\x1f' +
                                         (g32 >= 0 ? JxKeyText(rec.Value(g32)) : QString()),
                                     r);
            }
        if (!previous->Active())
            previous->Open();
    }
    QList<qint64> rows;
    for (qint64 r = 0; r < file->RecordCount(); ++r)
        if (!file->IsDeleted(r))
            rows << r;
    // Rows marked as deleted are already out of the list, so the counts in the closing message
    // refer to live documents only.
    total = rows.size();
    if (hasProgress && total > 0) {
        progress->InitProgress(QDir::toNativeSeparators(chosen.absoluteFilePath()), int(total - 1));
        started = true;
    }
    const QStringList keyFields = JxDuplicateKey(chosen.fileName());
    QList<int> keyColumns;
    bool keyKnown = true;
    // Duplicates can be recognized only when each key field exists in the file and in the journal
    // alike. Otherwise keyKnown stays false and every row of the file is loaded.
    for (const QString &k : keyFields) {
        keyColumns << file->FieldIndex(k);
        keyKnown = keyKnown && keyColumns.last() >= 0 && master->FindField(k);
    }
    // the keys the journal has, read once
    QSet<QString> present;
    // The values are joined in the order of keyFields and with the same separator as the keys of
    // the file rows below. A difference between the two would let duplicates through.
    if (keyKnown)
        for (master->First(); !master->Eof(); master->Next()) {
            QStringList values;
            for (const QString &k : keyFields)
                values << JxText(master, k);
            present.insert(values.join(u'\x1f'));
        }
    try {
        for (const qint64 r : std::as_const(rows)) {
            const TDbfRecord rec = file->ReadRecord(r);
            QStringList keyValues;
            for (const int i : std::as_const(keyColumns))
                keyValues << (i >= 0 ? JxKeyText(rec.Value(i)) : QString());
            const QString keyText = keyValues.join(u'\x1f');
            // A document that is already present is skipped but still moves the progress on. Keys
            // loaded in this run join the set as well, so a key repeated inside the file is taken
            // once.
            if (keyKnown && present.contains(keyText)) {
                if (started)
                    progress->StepProgress();
                continue;
            }
            std::unique_ptr<TcdsTransaction> transaction;
            if (JxOnDatabase(master))
                transaction = std::make_unique<TcdsTransaction>(master);
            try {
                const QString key = JxLinkKey(rec, link);
                QList<qint64> goodsRows = index.values(key);
                // QMultiHash hands out the values of one key with the latest first. Sorting by
                // record number brings the goods back into file order, on which the running number
                // below depends.
                std::sort(goodsRows.begin(), goodsRows.end());
                master->Append();
                JxCopyFromDbf(*file, rec, master);
                // the count of goods rows is known before they go in: the
                // document is posted once, before its goods
                master->FieldByName(QStringLiteral("G05"))->SetAsInteger(int(goodsRows.size()));
                master->Post();
                // JxCopyFromDbf leaves TIMESTAMP out, so the value the new entry received is read
                // back after the post; it links the goods to the entry.
                const TDateTime stamp = master->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
                int n = 0;
                const bool suppressed = dmDeliveryLogs && dmDeliveryLogs->SuppressEvents;
                // The rules of the module rest while the goods go in, since their values come from
                // the file and the entry already has its count. The guard restores the earlier
                // state after an exception too.
                if (dmDeliveryLogs)
                    dmDeliveryLogs->SuppressEvents = true;
                const auto rules = qScopeGuard([suppressed] {
                    if (dmDeliveryLogs)
                        dmDeliveryLogs->SuppressEvents = suppressed;
                });
                // the rows go to the database in one batch, as the list's bulk fills do
                if (transaction)
                    goods->BeginBatchPost();
                for (const qint64 g : std::as_const(goodsRows)) {
                    goods->Append();
                    goods->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
                    // The running number goes in before the copy and is only a default: a G32
                    // column in the file replaces it, and a file without that column leaves 1, 2,
                    // 3 and so on.
                    goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(++n);
                    const TDbfRecord goodsRecord = goodsFile->ReadRecord(g);
                    JxCopyFromDbf(*goodsFile, goodsRecord, goods);
                    goods->Post();
                    if (!previousFile)
                        continue;
                    const int fileG32 = goodsFile->FieldIndex(QStringLiteral("G32"));
                    QList<qint64> previousRows = previousIndex.values(
                        key + u'\x1f' + (fileG32 >= 0 ? JxKeyText(goodsRecord.Value(fileG32)) : QString()));
                    std::sort(previousRows.begin(), previousRows.end());
                    // The previous documents were found by the goods number in the file, but they
                    // are linked by the number the posted row really has, so it is read back here.
                    const int g32 = goods->FieldByName(QStringLiteral("G32"))->AsInteger();
                    for (const qint64 p : std::as_const(previousRows)) {
                        previous->Append();
                        JxCopyFromDbf(*previousFile, previousFile->ReadRecord(p), previous);
                        // TIMESTAMP and G32 are set after the copy, so that the link to the new
                        // goods row prevails over a G32 from the file.
                        previous->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
                        previous->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
                        previous->Post();
                    }
                }
                if (transaction) {
                    // The batch has to end before the commit, so that its rows belong to the
                    // transaction.
                    goods->EndBatchPost();
                    transaction->Commit();
                }
            } catch (...) {
                // The undo runs from the inside out: open rows of the previous documents and the
                // goods are cancelled, the batch is dropped, then the entry is cancelled. Only
                // after that does the transaction roll back and the tables reopen.
                if (previous && (previous->State() == dsEdit || previous->State() == dsInsert))
                    previous->Cancel();
                if (goods->State() == dsEdit || goods->State() == dsInsert)
                    goods->Cancel();
                if (goods->BatchMode())
                    goods->CancelBatchPost();
                if (master->State() == dsEdit || master->State() == dsInsert)
                    master->Cancel();
                JxUndoDocument(transaction.get(), master, goods);
                throw;
            }
            // Counted, and its key remembered, only after the commit, so a document that failed is
            // in neither.
            ++loaded;
            if (keyKnown)
                present.insert(keyText);
            if (started)
                progress->StepProgress();
        }
    } catch (...) {
        report();
        throw;
    }
    if (loaded == 0 && !master->IsEmpty() && master->BookmarkValid(before))
        master->GotoBookmark(before);
    report();
}

// ---- archives -------------------------------------------------------------

namespace {

// One journal table in an archive: the table of the module, its layout, and
// the stored columns an archive row carries (the row counter left out).
struct TJxArchiveTable
{
    TcdsTable *table = nullptr;
    const TSchemaTable *schema = nullptr;
    QStringList columns;
};

TJxArchiveTable JxArchiveTable(TcdsTable *table)
{
    TJxArchiveTable t;
    t.table = table;
    // The layout is found by the object name of the table within the journal module, and its
    // schema name becomes the table name in the archive. A table the schema does not describe is
    // an error, not a table to skip.
    t.schema = TSchema::Declaration().FindDataset(table->objectName(), QStringLiteral("dmDeliveryLogs"));
    if (!t.schema)
        throw EZRNError(QStringLiteral("Таблица %1 не описана в схеме базы").arg(table->objectName()));
    // The columns stay in schema order. Inserts, selects and row values are all built over this
    // one list, so values and columns are matched by position.
    for (const TSchemaColumn &c : t.schema->columns)
        if (c.Stored() && c.type != ftAutoInc)
            t.columns << c.name;
    return t;
}

// The shown journal's tables: master, goods and, for GTD_OUT, the previous documents.
QList<TJxArchiveTable> JxArchiveTables(TfmMagaz *window)
{
    // The position has a meaning: 0 is the entry table, 1 the goods, 2 the previous documents.
    // Callers test the size to learn whether the third is there. The journal module must exist.
    QList<TJxArchiveTable> tables{JxArchiveTable(window->Master()), JxArchiveTable(window->Goods())};
    if (window->Master() == dmDeliveryLogs->GTD_OUT)
        tables << JxArchiveTable(dmDeliveryLogs->BDC_OUT);
    return tables;
}

QString JxQuote(const QString &name)
{
    // A quote inside the name is doubled, as SQL requires for a quoted name: a"b turns into
    // "a""b".
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QVariantList JxRowValues(const TJxArchiveTable &t)
{
    // There is one value for each column, in the order of t.columns. A column without a field
    // gives a null and is not skipped, otherwise the values after it would land under the wrong
    // names.
    QVariantList values;
    for (const QString &name : t.columns) {
        // Dates and times go as Qt values and booleans as 0 or 1, because SQLite has no boolean
        // type of its own; JxSetRowValues turns them back by a comparison with 0.
        const TField *f = t.table->FindField(name);
        if (!f || f->IsNull())
            values << QVariant();
        else if (f->DataType() == ftDate)
            values << DateTimeToQDate(f->AsDateTime());
        else if (f->DataType() == ftDateTime || f->DataType() == ftTimeStamp)
            values << DateTimeToQDateTime(f->AsDateTime());
        else if (f->DataType() == ftBoolean)
            values << int(f->AsBoolean());
        else
            values << f->AsVariant();
    }
    return values;
}

// Writes the current record of t.table, so the caller has to place the cursor first. Names, marks
// and values come from the same list and therefore agree in number and order.
void JxInsertRow(TSqliteConnection &db, const TJxArchiveTable &t)
{
    QStringList names;
    QStringList marks;
    for (const QString &c : t.columns) {
        names << JxQuote(c);
        marks << QStringLiteral("?");
    }
    db.Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(JxQuote(t.schema->name), names.join(u','), marks.join(u',')),
               JxRowValues(t));
}

// The archive row's values over the current record (the row's own TIMESTAMP left to the caller).
void JxSetRowValues(const TSqlDialect &dialect, const QStringList &columns, const QVariantList &row,
                    TDataSet *target)
{
    // The walk ends with the shorter of the two lists; a short row leaves the remaining fields as
    // they were.
    for (qsizetype i = 0; i < columns.size() && i < row.size(); ++i) {
        TField *f = target->FindField(columns.at(i));
        if (!f || !IsCopyableField(f) || f->FieldKind() != fkData ||
            columns.at(i).compare(u"TIMESTAMP", Qt::CaseInsensitive) == 0)
            continue;
        const QVariant &v = row.at(i);
        // SQLite has no date type, so a date that arrives as text is parsed by the dialect, while
        // one that is already a date is taken directly. A value the field refuses is cleared, and
        // the load goes on.
        try {
            if (v.isNull())
                f->Clear();
            else if (f->DataType() == ftDate)
                f->SetAsDateTime(QDateToDateTime(
                    v.typeId() == QMetaType::QString ? dialect.DateFromText(v.toString()) : v.toDate()));
            else if (f->DataType() == ftDateTime || f->DataType() == ftTimeStamp)
                f->SetAsDateTime(QDateTimeToDateTime(v.typeId() == QMetaType::QString
                                                         ? dialect.DateTimeFromText(v.toString())
                                                         : v.toDateTime()));
            else if (f->DataType() == ftBoolean)
                f->SetAsBoolean(v.toInt() != 0);
            else
                f->SetAsVariant(v);
        } catch (const EZRNError &) {
            f->Clear();
        }
    }
}

bool JxArchiveHas(TSqliteConnection &db, const TJxArchiveTable &t)
{
    // A table that is absent from the archive shows here as one without columns.
    return !db.TableColumns(t.schema->name).isEmpty();
}

// The window's progress indicator, when its context offers one.
ComPtr<IZRNProgress> JxProgress(TfmMagaz *window)
{
    ComPtr<IZRNProgress> progress;
    if (window->Context() && Supports(window->Context(), progress))
        return progress;
    return nullptr;
}

// SuppressEvents of the journal module raised, the master grid frozen (the
// goods still follow their document), the master's record kept.
class TJxArchiveScope
{
public:
    TJxArchiveScope(TfmMagaz *window, TcdsTable *master)
        : m_window(window), m_master(master), m_suppressed(dmDeliveryLogs->SuppressEvents),
          m_mark(master->IsEmpty() ? TBookmark() : master->GetBookmark())
    {
        // The earlier value was stored in the initializer list, before this line raises the flag.
        // A scope opened while the rules already rest therefore does not wake them when it ends.
        dmDeliveryLogs->SuppressEvents = true;
        window->Grid_M->setUpdatesEnabled(false);
    }
    ~TJxArchiveScope()
    {
        dmDeliveryLogs->SuppressEvents = m_suppressed;
        // The destructor may run while an exception is on its way up, and a second one would end
        // the program. A failed return to the bookmark is therefore swallowed, and the grid is
        // still released.
        try {
            if (!m_master->IsEmpty() && m_master->BookmarkValid(m_mark))
                m_master->GotoBookmark(m_mark);
        } catch (const std::exception &) {
        }
        m_window->Grid_M->setUpdatesEnabled(true);
    }
    TJxArchiveScope(const TJxArchiveScope &) = delete;
    TJxArchiveScope &operator=(const TJxArchiveScope &) = delete;

private:
    TfmMagaz *m_window;
    TcdsTable *m_master;
    bool m_suppressed;
    TBookmark m_mark;
};

} // namespace

// Writes the selected documents, or the current one when none is selected, with their goods into
// an SQLite file. One transaction spans the whole selection, so a failure leaves no part of it in
// the archive. False means there was nothing to write.
bool UploadToArchive(TfmMagaz *window, const QString &fileName)
{
    TcdsTable *master = window->Master();
    if (!master || master->IsEmpty())
        return false;
    // An edit in progress is posted first, so the archive gets the values just typed and the moves
    // between records below do not start from an open edit.
    PostIfEditing(master);
    QList<int> selection = window->Grid_M->SelectedRecNos();
    if (selection.isEmpty())
        selection << master->RecNo();
    const QList<TJxArchiveTable> tables = JxArchiveTables(window);
    const ComPtr<IZRNProgress> progress = JxProgress(window);
    const TJxArchiveScope scope(window, master);
    TSqliteOpenOptions options;
    options.create = true;
    TSqliteConnection db(fileName, options);
    const TWaitCursor hourglass;
    db.Begin();
    try {
        // Only absent tables are created, so documents can be added to an archive that already has
        // them. In SQLite table creation is part of the transaction as well and is undone by the
        // rollback.
        for (const TJxArchiveTable &t : tables)
            if (!JxArchiveHas(db, t))
                for (const QString &statement : SchemaCreateStatements(*t.schema, db.Dialect()))
                    db.Execute(statement);
        if (progress)
            progress->InitProgress(QStringLiteral(" Выгрузка в архив: "), int(selection.size()));
        const auto stop = qScopeGuard([&progress] {
            if (progress)
                progress->DeinitProgress();
        });
        for (const int recNo : std::as_const(selection)) {
            // Moving the master brings its goods into view, and moving the goods brings their
            // previous documents, so the nested loops need no filter of their own.
            master->SetRecNo(recNo);
            JxInsertRow(db, tables.at(0));
            TcdsTable *goods = tables.at(1).table;
            for (goods->First(); !goods->Eof(); goods->Next()) {
                JxInsertRow(db, tables.at(1));
                if (tables.size() > 2) {
                    TcdsTable *previous = tables.at(2).table;
                    if (!previous->Active())
                        previous->Open();
                    for (previous->First(); !previous->Eof(); previous->Next())
                        JxInsertRow(db, tables.at(2));
                }
            }
            if (progress)
                progress->StepProgress();
        }
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
    // The selection is cleared only after the commit; after a failure it stays for another
    // attempt.
    window->Grid_M->ResetSelection();
    return true;
}

// True means the load ran to its end, even for an archive without documents. False means that
// there is no master table, that the archive has no entry table for this journal, or that the user
// declined.
bool LoadFromArchive(TfmMagaz *window, TSqliteConnection &db, bool ask)
{
    TcdsTable *master = window->Master();
    if (!master)
        return false;
    PostIfEditing(master);
    const QList<TJxArchiveTable> tables = JxArchiveTables(window);
    if (!JxArchiveHas(db, tables.at(0)))
        return false;
    // Collects all rows before any is used, so the queries for the goods start only after the one
    // for the documents has finished. The columns are named in the order of t.columns, on which
    // JxSetRowValues relies.
    const auto select = [&db](const TJxArchiveTable &t, const QString &where, const QVariantList &values) {
        QStringList names;
        for (const QString &c : t.columns)
            names << JxQuote(c);
        QList<QVariantList> rows;
        db.Query(QStringLiteral("SELECT %1 FROM %2%3").arg(names.join(u','), JxQuote(t.schema->name), where),
                 values, [&rows](const QVariantList &row) { rows << row; });
        return rows;
    };
    const int stampColumn = int(tables.at(0).columns.indexOf(QStringLiteral("TIMESTAMP")));
    const QList<QVariantList> documents = select(tables.at(0), QStringLiteral(" ORDER BY \"TIMESTAMP\""), {});
    if (ask && !AskYesNo(QStringLiteral("Загрузить %1 записей из архива?").arg(documents.size())))
        return false;
    // An archive without a goods table or a table of previous documents still loads; what is
    // missing is passed over.
    const bool hasGoods = JxArchiveHas(db, tables.at(1));
    const bool hasPrevious = tables.size() > 2 && JxArchiveHas(db, tables.at(2));
    const ComPtr<IZRNProgress> progress = JxProgress(window);
    const TWaitCursor hourglass;
    const TJxArchiveScope scope(window, master);
    if (progress)
        progress->InitProgress(QStringLiteral("Загрузка из архива:"), int(documents.size()));
    const auto stop = qScopeGuard([&progress] {
        if (progress)
            progress->DeinitProgress();
    });
    TcdsTable *goods = tables.at(1).table;
    for (const QVariantList &document : documents) {
        // Two keys are kept from here on: `archived` finds the goods inside the archive, while
        // `stamp` is what the document and its goods get in the journal. They differ when the
        // document has to take a new TIMESTAMP.
        const QVariant archived = stampColumn >= 0 ? document.at(stampColumn) : QVariant();
        TDateTime stamp = QDateTimeToDateTime(db.Dialect().DateTimeFromText(archived.toString()));
        // a document the journal has by its TIMESTAMP arrives as a new one
        if (stamp == 0 || master->Locate(QStringLiteral("TIMESTAMP"), DateTimeToQDateTime(stamp))) {
            stamp = NowDateTime();
            // A TDateTime counts days, so one 86400000th is a millisecond. The time moves on until
            // no entry has it: with 12:00:00.000 and 12:00:00.001 taken, the document gets
            // 12:00:00.002.
            while (master->Locate(QStringLiteral("TIMESTAMP"), DateTimeToQDateTime(stamp)))
                stamp += 1.0 / 86400000.0;
        }
        std::unique_ptr<TcdsTransaction> transaction;
        if (JxOnDatabase(master))
            transaction = std::make_unique<TcdsTransaction>(master);
        try {
            master->Append();
            JxSetRowValues(db.Dialect(), tables.at(0).columns, document, master);
            // JxSetRowValues leaves TIMESTAMP alone, so the key chosen above is set here, before
            // the post, replacing whatever the new record was given.
            master->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
            master->Post();
            if (hasGoods) {
                for (const QVariantList &row :
                     select(tables.at(1), QStringLiteral(" WHERE \"TIMESTAMP\" = ? ORDER BY \"G32\""),
                            {archived})) {
                    goods->Append();
                    JxSetRowValues(db.Dialect(), tables.at(1).columns, row, goods);
                    goods->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
                    goods->Post();
                    if (!hasPrevious)
                        continue;
                    TcdsTable *previous = tables.at(2).table;
                    if (!previous->Active())
                        previous->Open();
                    // The goods keep their archived numbers, so the same G32 serves to find the
                    // previous documents in the archive and to link them in the journal.
                    const QVariant g32 = row.at(tables.at(1).columns.indexOf(QStringLiteral("G32")));
                    for (const QVariantList &p :
                         select(tables.at(2), QStringLiteral(" WHERE \"TIMESTAMP\" = ? AND \"G32\" = ?"),
                                {archived, g32})) {
                        previous->Append();
                        JxSetRowValues(db.Dialect(), tables.at(2).columns, p, previous);
                        previous->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
                        previous->FieldByName(QStringLiteral("G32"))->SetAsVariant(g32);
                        previous->Post();
                    }
                }
            }
            if (transaction)
                transaction->Commit();
        } catch (...) {
            // Open rows are cancelled from the innermost table outwards before the rollback
            // reopens the entries and goods. The null stands for the third table, which only
            // GTD_OUT has. Documents committed earlier stay in the journal.
            for (TcdsTable *t : {tables.size() > 2 ? tables.at(2).table : nullptr, goods, master})
                if (t && (t->State() == dsEdit || t->State() == dsInsert))
                    t->Cancel();
            JxUndoDocument(transaction.get(), master, goods);
            throw;
        }
        if (progress)
            progress->StepProgress();
    }
    goods->RefreshTable(true);
    return true;
}

namespace {

// The journal's tables an old archive holds, read through the BDE driver
// from the reader's folder and written into an archive database there, so
// that they load like those of any archive. Fields the archive table lacks
// stay empty; fields the journal lacks are left out.
QString JxOldArchiveDatabase(TfmMagaz *window, const TOldArchive &archive)
{
    const QList<TJxArchiveTable> tables = JxArchiveTables(window);
    TThreadDatabase files(QStringLiteral("ZRN"), QString(), archive.Folder());
    files.Open();
    const QString name = archive.Folder() + QStringLiteral("archive.ZRNX");
    // A database left in the folder by an earlier conversion is removed, so that the new one
    // starts without its tables and rows.
    QFile::remove(name);
    TSqliteOpenOptions options;
    options.create = true;
    TSqliteConnection db(name, options);
    db.Begin();
    try {
        for (const TJxArchiveTable &t : tables) {
            // Names are compared without regard to letter case. A journal table the old archive
            // does not hold is not created, and LoadFromArchive then sees that it is absent.
            const auto held =
                std::find_if(archive.Tables().begin(), archive.Tables().end(), [&t](const QString &n) {
                    return n.compare(t.schema->name, Qt::CaseInsensitive) == 0;
                });
            if (held == archive.Tables().end())
                continue;
            const QString path = files.TableFile(*held);
            // A table kept as a DBF, or listed without its file, is treated like one the archive
            // does not hold.
            if (path.endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive) || !QFileInfo::exists(path))
                continue;
            // the archive's table as the BDE opens it: its fields are the file's
            TDriverTable px(&files);
            px.setObjectName(t.schema->name);
            px.SetAutoCreate(false);
            px.SetTableName(*held);
            px.OpenTable();
            // One entry is kept for each schema column, a null pointer where the old table has no
            // such field. It is written as a null value, so the values stay in step with the
            // column names.
            QList<TField *> at;
            for (const QString &c : t.columns)
                at << px.FindField(c);
            for (const QString &statement : SchemaCreateStatements(*t.schema, db.Dialect()))
                db.Execute(statement);
            QStringList names;
            QStringList marks;
            for (const QString &c : t.columns) {
                names << JxQuote(c);
                marks << QStringLiteral("?");
            }
            const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(JxQuote(t.schema->name), names.join(u','), marks.join(u','));
            for (px.First(); !px.Eof(); px.Next()) {
                QVariantList values;
                for (const TField *f : std::as_const(at)) {
                    const QVariant v = f ? f->AsVariant() : QVariant();
                    // Booleans are stored as 0 or 1, the same form that JxRowValues gives them in
                    // an ordinary archive.
                    values << (v.typeId() == QMetaType::Bool ? QVariant(int(v.toBool())) : v);
                }
                db.Execute(insert, values);
            }
            px.Close();
        }
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
    // Only the name is returned: the connection is local and ends with the function, and the
    // caller opens the finished file anew for reading.
    return name;
}

} // namespace

// The extension is not enough to choose the reader: a ".ZRN" file that begins like an SQLite
// database is opened directly, any other ".ZRN" is converted first. Whatever else comes, ZRNZ
// aside, is opened as a database.
bool LoadArchiveFile(TfmMagaz *window, const QString &fileName, bool ask)
{
    const QString suffix = QFileInfo(fileName).suffix().toUpper();
    if (suffix == u"ZRNZ")
        throw EZRNError(QStringLiteral("Загрузка из данного типа архивов пока не реализована."));
    // the mail's "mail_tmp.zrn" is an archive database under the old extension
    const auto isDatabase = [&fileName] {
        QFile f(fileName);
        // An SQLite 3 file starts with these 16 bytes, the last of them a zero. The length is
        // given because the constructor would otherwise stop at the zero and compare only 15. A
        // shorter file gives fewer bytes and does not match.
        return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
    };
    if (suffix == u"ZRN" && !isDatabase()) {
        // The converted database lies in the folder of `archive`, which stays in scope until the
        // load has ended.
        TOldArchive archive(fileName, 0);
        archive.OpenArchive();
        const QString converted = JxOldArchiveDatabase(window, archive);
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection db(converted, options);
        return LoadFromArchive(window, db, ask);
    }
    TSqliteOpenOptions options;
    options.readOnly = true;
    std::unique_ptr<TSqliteConnection> db;
    try {
        db = std::make_unique<TSqliteConnection>(fileName, options);
        // SQLite reads a file only when it is first queried, so opening something that is no
        // database may succeed. This query brings the error out here, where it gets a message with
        // the file name.
        db->TableColumns(QStringLiteral("sqlite_master"));
    } catch (const std::exception &e) {
        throw EZRNError(QStringLiteral("Не могу открыть архив %1: %2")
                            .arg(QDir::toNativeSeparators(fileName), QString::fromUtf8(e.what())));
    }
    return LoadFromArchive(window, *db, ask);
}

void UnloadJournalArchive(TfmMagaz *window)
{
    if (!window->Master())
        return;
    QString folder = ReadData3String(QString(), QStringLiteral("ArcDir"), QString());
    // Answering No to the overwrite question leads back to the file dialog, which then opens in
    // the folder just chosen. Cancel, or an answer of 0, ends the command and leaves the existing
    // file as it is.
    for (;;) {
        QString file;
        if (!SelectFileDlg(file, QStringLiteral("Архивы деклараций (*.ZRNX)|*.ZRNX"), QStringLiteral("ZRNX"),
                           QStringLiteral("Выбор имени файла архива"), folder, true))
            return;
        folder = QFileInfo(file).absolutePath();
        WriteData3String(QString(), QStringLiteral("ArcDir"), folder);
        if (QFileInfo::exists(file)) {
            const int answer = AskYesNoCancel(
                QStringLiteral("Внимание! Файл архива <%1> уже существует! Перезаписать файл заново?")
                    .arg(QDir::toNativeSeparators(file)));
            if (answer == idCancel || answer == 0)
                return;
            if (answer == idNo)
                continue;
            // written anew: the old contents go first
            if (!QFile::remove(file))
                throw EZRNError(
                    QStringLiteral("Не могу удалить файл %1").arg(QDir::toNativeSeparators(file)));
        }
        UploadToArchive(window, file);
        // The current directory is set to the working folder, so relative paths resolve there
        // whatever the file dialog did to it.
        QDir::setCurrent(GetWorkDir(true));
        return;
    }
}

void LoadJournalArchive(TfmMagaz *window)
{
    if (!window->Master())
        return;
    QString file;
    if (!SelectFileDlg(file,
                       QStringLiteral("Архивы деклараций (*.ZRNX)|*.ZRNX|Сжатые архивы (*.ZRNZ)|*.ZRNZ"),
                       QStringLiteral("ZRNX"), QStringLiteral("Выбор архива для загрузки"),
                       ReadData3String(QString(), QStringLiteral("ArcDir"), QString()), false))
        return;
    // Stored before the load starts, so the folder is remembered even when the archive cannot be
    // read.
    WriteData3String(QString(), QStringLiteral("ArcDir"), QFileInfo(file).absolutePath());
    LoadArchiveFile(window, file, true);
    QDir::setCurrent(GetWorkDir(true));
}
