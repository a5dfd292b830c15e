// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/corrections.h"

#include "data/codecs/hashes.h"
#include "data/intf/zrn_dbparams.h"

#include "declaration/model/currentrow_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <utility>

// Answers whether fields of an adjustment carry a correction mark, and adds or removes marks as
// values change. A mark is a row found by ND, NPP, G32 and FIELDNAME, holding the field's first
// value and a sign; G32 0 is the main sheet. Field and group queries read through correctionRows,
// which tries this thread's memo before the database or the client table. correctionUpdate writes
// a mark, then tells the memo. A memo can also hold new marks back, so KdtRegisterMemoWrite must
// run before the holding memo is destroyed, or they are dropped.
const QString KdtFieldMarkSign = QStringLiteral("1");
const QString KdtGroupMarkSign = QStringLiteral("3");
// The same text stands as a literal in the last entry of KdtCorrectionGroups, so the two have to
// change together. KdtIpoGroupName below is tied in the same way to the IPOHash literals there.
const QString KdtG47GroupName = QStringLiteral("CTG47");
const QString KdtGBGroupName = QStringLiteral("CTGB");
const QString KdtIpoGroupName = QStringLiteral("IPOHash");

namespace {

// The names are read as Latin-1, so entries have to stay plain ASCII field names; Cyrillic text in
// a list would come out garbled.
QStringList correctionList(std::initializer_list<const char *> names)
{
    QStringList list;
    list.reserve(int(names.size()));
    for (const char *n : names)
        list << QString::fromLatin1(n);
    return list;
}

// The names of the marks of one place, upper-cased, with their first values.
struct TCorrectionRow
{
    QString name;
    QString first;
};
using TCorrectionRows = QList<TCorrectionRow>;

// Null stands for "no register": the queries then answer as if nothing were marked, while the
// writers throw.
TcdsTable *correctionTable()
{
    return dm ? dm->correct : nullptr;
}

// The register's memo: the marks of each adjustment asked about, by goods
// item, each item's marks in name order.
struct TCorrectionMemo
{
    // Counts the nested TKdtRegisterMemo objects of the owner; 0 means that no memo lives and the
    // sheets are not consulted.
    std::atomic<int> depth{0};
    std::atomic<QThread *> owner{nullptr}; // the thread whose questions it answers
    std::atomic<bool> stale{false};        // another thread wrote the register meanwhile
    // The outer key is (ND, NPP) and the inner one G32. A present but empty sheet means "read, no
    // marks", which is different from a missing one that still has to be read. Rows whose G32 is
    // null are kept under -1.
    QHash<QPair<QString, int>, QMap<int, QList<TKdtRegisterMark>>> sheets;
    // the new marks of a memo that holds the writes, in the order they came
    bool holding = false;
    struct TQueued
    {
        QString nd;
        int npp = 0;
        TKdtRegisterMark mark;
    };
    // Each entry here is already in its sheet as well, so the owner's questions are answered
    // correctly before the rows reach the database.
    QList<TQueued> queued;
};

TCorrectionMemo &correctionMemo()
{
    static TCorrectionMemo s_memo;
    return s_memo;
}

// The memo when it lives for this thread; another thread's write makes it read again.
TCorrectionMemo *correctionMemoHere(bool writing)
{
    TCorrectionMemo &memo = correctionMemo();
    if (memo.depth == 0)
        return nullptr;
    if (memo.owner != QThread::currentThread()) {
        if (writing)
            memo.stale = true;
        return nullptr;
    }
    // exchange reads and lowers the flag in one step, so a write that comes right after it raises
    // the flag again and is not lost. The queue is left alone: its marks are still waiting to be
    // written.
    if (memo.stale.exchange(false))
        memo.sheets.clear();
    return &memo;
}

// The statement of `rows` new marks at once and its parameters, made once a
// size and table; the parameters' values are set again for each statement.
struct TCorrectionQueuedInsert
{
    QString table;
    QString sql;
    TParams params;
};

// Builds one VALUES group per row with the row number as suffix: for 2 rows the names are :ND0 to
// :SIGN0 and :ND1 to :SIGN1. The entry is rebuilt when the table name differs from the one it was
// made for.
TCorrectionQueuedInsert &correctionQueuedInsert(const TcdsTable *t, int rows)
{
    static QHash<int, TCorrectionQueuedInsert> s_made;
    TCorrectionQueuedInsert &made = s_made[rows];
    if (made.sql.isEmpty() || made.table != t->TableName) {
        QString text = dmsql::Text(t, QStringLiteral("INSERT INTO %0 (%1, %2, %3, %4, %5, %6) VALUES "),
                                   {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE", "SIGN"});
        made.params.Clear();
        for (int r = 0; r < rows; ++r) {
            text += QStringLiteral("%1(:ND%2, :NPP%2, :G32%2, :NAME%2, :FIRST%2, :SIGN%2)")
                        .arg(r > 0 ? QStringLiteral(", ") : QString())
                        .arg(r);
            // The parameters are made in the order in which correctionMemoWriteQueued fills them
            // by position. Changing this list means changing the setters there, or values land in
            // the wrong columns.
            for (const char *name : {"ND", "NPP", "G32", "NAME", "FIRST", "SIGN"})
                made.params.CreateParam(ftUnknown, QLatin1String(name) + QString::number(r), ptInput);
        }
        made.table = t->TableName;
        made.sql = text;
    }
    return made;
}

// The queued marks written, up to 16 a statement (a statement of a few sizes:
// each is prepared once); the queue is empty after it, also after a failure.
void correctionMemoWriteQueued(TCorrectionMemo &memo)
{
    if (memo.queued.isEmpty())
        return;
    // The queue is emptied before the first statement, so an exception cannot leave marks behind
    // that a later call would insert a second time.
    const QList<TCorrectionMemo::TQueued> queued = std::exchange(memo.queued, {});
    TcdsTable *t = correctionTable();
    if (!t)
        throw EZRNError(QStringLiteral("Таблица CORRECT не открыта"));
    qsizetype at = 0;
    while (at < queued.size()) {
        // Takes the largest of 16, 8, 4, 2 and 1 that still fits. With 21 marks waiting the
        // statements carry 16, 4 and 1 rows: after 16 there are 5 left, so 16 is halved to 8 and
        // then to 4. At least one mark is left here, so rows stays at 1 or more.
        int rows = 16;
        while (rows > queued.size() - at)
            rows /= 2;
        TCorrectionQueuedInsert &insert = correctionQueuedInsert(t, rows);
        // p runs on through the whole statement, six parameters a row, so row r begins at item 6 *
        // r.
        int p = 0;
        for (int r = 0; r < rows; ++r) {
            const TCorrectionMemo::TQueued &q = queued.at(at + r);
            // typed as SetParamFromVariant types them, without its variants in between
            insert.params.Items(p++)->SetAsString(q.nd);
            insert.params.Items(p++)->SetAsInteger(q.npp);
            insert.params.Items(p++)->SetAsInteger(q.mark.g32);
            insert.params.Items(p++)->SetAsString(q.mark.name);
            insert.params.Items(p++)->SetAsString(q.mark.first);
            insert.params.Items(p++)->SetAsString(q.mark.sign);
        }
        dmsql::Exec(t, insert.sql, insert.params);
        at += rows;
    }
}

// The marks the memo of this thread holds back go to the database first:
// called before any statement of the register's database.
void correctionWriteHeld()
{
    TCorrectionMemo &memo = correctionMemo();
    // On a thread that does not own the memo this does nothing: the queue belongs to the owner,
    // and marks still held there are not in the database yet.
    if (memo.depth > 0 && memo.owner == QThread::currentThread())
        correctionMemoWriteQueued(memo);
}

// upper_bound puts a mark after those of equal name, so duplicates keep the order they came in and
// the list stays sorted by name. The names have to be upper-cased by the caller, since the
// comparison is case-sensitive.
void correctionMemoInsert(QList<TKdtRegisterMark> &marks, TKdtRegisterMark mark)
{
    const auto at =
        std::upper_bound(marks.begin(), marks.end(), mark.name,
                         [](const QString &name, const TKdtRegisterMark &m) { return name < m.name; });
    marks.insert(at, std::move(mark));
}

// The adjustment's marks of the memo, read from the database the first time;
// null without a memo, without a database or when the read fails.
QMap<int, QList<TKdtRegisterMark>> *correctionMemoSheet(const QString &nd, int npp)
{
    TcdsTable *t = correctionTable();
    if (!t || nd.isEmpty())
        return nullptr;
    TCorrectionMemo *here = correctionMemoHere(false);
    if (!here)
        return nullptr;
    TCorrectionMemo &memo = *here;
    const QPair<QString, int> key(nd, npp);
    if (auto it = memo.sheets.find(key); it != memo.sheets.end())
        return &*it;
    if (!dmsql::HasDatabase(t))
        return nullptr;
    // Held marks have to be in the table before the SELECT, otherwise the new sheet would lack
    // them and would go on answering without them.
    correctionMemoWriteQueued(memo);
    QMap<int, QList<TKdtRegisterMark>> sheet;
    try {
        const QString sql =
            dmsql::Text(t, QStringLiteral("SELECT %3, %4, %5, %6 FROM %0 WHERE %1 = :ND AND %2 = :NPP"),
                        {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE", "SIGN"});
        const dmsql::TValues values{{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}};
        // A null G32 becomes -1, so such a row is not mistaken for the main sheet's 0. Sorting is
        // left to correctionMemoInsert, which is why the SELECT needs no ORDER BY.
        const auto add = [&sheet](const QVariantList &row) {
            const QVariant g32 = row.value(0);
            correctionMemoInsert(sheet[g32.isNull() ? -1 : g32.toInt()],
                                 {g32.isNull() ? -1 : g32.toInt(), row.value(1).toString().toUpper(),
                                  row.value(2).toString(), row.value(3).toString()});
        };
        // When QueryRows answers false, the same statement is run through a dataset, and add gets
        // the columns in the same order as in the SELECT.
        if (!dmsql::QueryRows(t, sql, values, add, nullptr)) {
            const std::unique_ptr<TcdsQuery> q = dmsql::Open(t, sql, values);
            for (q->First(); !q->Eof(); q->Next())
                add({q->Fields(0)->AsVariant(), q->Fields(1)->AsVariant(), q->Fields(2)->AsVariant(),
                     q->Fields(3)->AsVariant()});
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "correction marks of" << nd << npp
                             << "could not be read:" << dmsql::ErrorText(e);
        // The partly filled sheet is local and goes away here. Nothing is stored for this
        // adjustment, so the next question tries the read again.
        return nullptr;
    }
    // Stored also when it has no rows, so an adjustment without marks is asked of the database
    // once per life of the sheets.
    return &*memo.sheets.insert(key, std::move(sheet));
}

// The statement of correctionRows for its kind of question, made once for the
// table it last ran on (the print texts ask it for every goods item).
const QString &correctionRowsText(const TcdsTable *t, bool item, bool named, bool withFirst)
{
    struct TText
    {
        QString table;
        QString sql;
    };
    static thread_local TText s_texts[8]; // a worker may ask as well
    // The three flags form the slot number: item gives 1, named 2 and withFirst 4, so a question
    // for one name on one goods item without its first value uses slot 3. The eight slots cover
    // the combinations exactly.
    TText &made = s_texts[(item ? 1 : 0) | (named ? 2 : 0) | (withFirst ? 4 : 0)];
    if (made.sql.isEmpty() || made.table != t->TableName) {
        QString text = QStringLiteral("SELECT %4") + (withFirst ? QStringLiteral(", %5") : QString()) +
                       QStringLiteral(" FROM %0 WHERE %1 = :ND AND %2 = :NPP");
        if (item)
            text += QStringLiteral(" AND %3 = :G32");
        // The column is upper-cased in the statement, so the caller has to bind NAME in upper
        // case, as correctionRows does.
        if (named)
            text += QStringLiteral(" AND UPPER(%4) = :NAME");
        text += QStringLiteral(" ORDER BY %3, %4");
        made.sql = dmsql::Text(t, text, {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE"});
        made.table = t->TableName;
    }
    // The reference stays good until the same slot is rebuilt for another table name on this
    // thread.
    return made.sql;
}

// The marks of (ND, NPP, G32) in index order; with `name` only that name's
// (and with g32 below 0 those of every goods item). Read from the database,
// or from the client table when it has none. Never raises: a failure is
// logged and answers no rows.
TCorrectionRows correctionRows(const QString &nd, int npp, int g32, const QString &name = QString(),
                               bool withFirst = false)
{
    TCorrectionRows rows;
    TcdsTable *t = correctionTable();
    if (!t || nd.isEmpty())
        return rows;
    const QString wanted = name.toUpper();
    // A true answer with an empty list is final: the goods item has no marks and the database is
    // not asked. Only false, meaning no usable memo, leads on to the reads below.
    if (QList<TKdtRegisterMark> marks; KdtRegisterMemoMarks(nd, npp, g32, marks)) {
        // The memo's names are upper-cased when they go in, so a plain comparison with the
        // upper-cased wanted name is enough. First values are left out unless asked for, as in the
        // other two paths.
        for (const TKdtRegisterMark &m : std::as_const(marks))
            if (wanted.isEmpty() || m.name == wanted)
                rows.append({m.name, withFirst ? m.first : QString()});
        return rows;
    }
    // Reached when the memo gave no answer, for instance after a failed read of its sheet; marks
    // this thread still holds must be in the table before it is queried.
    correctionWriteHeld();
    try {
        if (!dmsql::HasDatabase(t)) {
            if (!t->Active())
                return rows;
            // the client table of a workplace without a database (the tests' memory tables)
            const TBookmark mark = t->GetBookmark();
            t->DisableControls();
            for (t->First(); !t->Eof(); t->Next()) {
                if (t->FieldByName(QStringLiteral("ND"))->AsString() != nd ||
                    t->FieldByName(QStringLiteral("NPP"))->AsInteger() != npp)
                    continue;
                if (g32 >= 0 && t->FieldByName(QStringLiteral("G32"))->AsInteger() != g32)
                    continue;
                const QString n = t->FieldByName(QStringLiteral("FIELDNAME"))->AsString().toUpper();
                if (!wanted.isEmpty() && n != wanted)
                    continue;
                TField *f = withFirst ? t->FindField(QStringLiteral("FIRSTVALUE")) : nullptr;
                rows.append({n, f ? f->AsString() : QString()});
            }
            if (t->BookmarkValid(mark))
                t->GotoBookmark(mark);
            t->EnableControls();
            return rows;
        }
        dmsql::TValues values{{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}};
        // The same conditions choose the values here and the WHERE parts in correctionRowsText. If
        // one side changes alone, the statement and its parameters no longer match.
        if (g32 >= 0)
            values.append({QStringLiteral("G32"), g32});
        if (!wanted.isEmpty())
            values.append({QStringLiteral("NAME"), wanted});
        const QString &sql = correctionRowsText(t, g32 >= 0, !wanted.isEmpty(), withFirst);
        const auto add = [&rows, withFirst](const QVariantList &row) {
            rows.append({row.value(0).toString().toUpper(), withFirst ? row.value(1).toString() : QString()});
        };
        if (!dmsql::QueryRows(t, sql, values, add, nullptr)) {
            const std::unique_ptr<TcdsQuery> q = dmsql::Open(t, sql, values);
            for (q->First(); !q->Eof(); q->Next())
                add({q->Fields(0)->AsString(), withFirst ? q->Fields(1)->AsString() : QString()});
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "correction marks of" << nd << npp << g32
                             << "could not be read:" << dmsql::ErrorText(e);
        // Rows added before the failure are dropped, so a caller does not take half a list for the
        // whole one. To callers a failed read looks the same as "no marks".
        rows.clear();
    }
    return rows;
}

// Case is ignored because the rows come upper-cased while the group lists are written in mixed
// case: G44Hash in a list has to match G44HASH in a row.
bool correctionHasAny(const TCorrectionRows &rows, const QStringList &names)
{
    return std::any_of(rows.cbegin(), rows.cend(), [&names](const TCorrectionRow &r) {
        return names.contains(r.name, Qt::CaseInsensitive);
    });
}

// Reads the marks of the goods item once and compares them with the list here, so a long list of
// names costs no more statements than a short one.
bool correctionAnyAt(const QString &nd, int npp, int g32, const QStringList &names)
{
    return correctionHasAny(correctionRows(nd, npp, g32), names);
}

// The first prefix in list order that fits wins and is handed back through found as it is written
// in the list. found is left untouched when none fits, so a caller reads it only after true.
bool correctionStartsWith(const QString &name, const QStringList &prefixes, QString *found = nullptr)
{
    for (const QString &p : prefixes)
        if (name.startsWith(p, Qt::CaseInsensitive)) {
            if (found)
                *found = p;
            return true;
        }
    return false;
}

// kdt.G05 of the adjustment: the current row's when it is that one, else the stored one.
int correctionKdtGoodsCount(const QString &nd, int npp)
{
    TcdsTable *kdt = dm->kdt;
    // The open row is preferred because it may hold edits that are not stored yet. The -1 default
    // keeps a missing NPP from passing for adjustment 0.
    if (CurrentText(CurrentField(kdt, "ND")) == nd && CurrentInt(CurrentField(kdt, "NPP"), -1) == npp)
        return CurrentInt(CurrentField(kdt, "G05"), 0);
    if (!kdt || !dmsql::HasDatabase(kdt))
        return 0;
    try {
        return dmsql::Scalar(kdt,
                             dmsql::Text(kdt,
                                         QStringLiteral("SELECT %3 FROM %0 WHERE %1 = :ND AND %2 = :NPP"),
                                         {"ND", "NPP", "G05"}),
                             {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}})
            .toInt();
    } catch (const std::exception &e) {
        qWarning().noquote() << "kdt.G05 of" << nd << npp << "could not be read:" << dmsql::ErrorText(e);
        return 0;
    }
}

// These are prefixes, not whole names, so G45A is spelled out: G45 would take in G45D and G45MAX,
// which are marks of a goods item.
const QStringList &correctionHeaderPrefixes()
{
    static const QStringList list = correctionList({"G01", "G03", "G05", "G07", "G14", "G32", "G45A", "G54"});
    return list;
}

bool groupAt(const QString &nd, int npp, int g32, int index);

} // namespace

// --- names -------------------------------------------------------------------------

QString KdtGroupName(const QString &box)
{
    return QStringLiteral("G%1Hash").arg(box);
}

const QStringList &KdtGroupBoxes()
{
    static const QStringList list = correctionList(
        {"18",        "21",   "29",    "40",   "44",     "31_1AVT",   "B_PP", "31_1POWER", "31_3", "31_4",
         "31_1GROUP", "31_5", "31_SN", "31_2", "3110_3", "31_1DESCR", "3113", "3114",      "3116", "31_44"});
    return list;
}

// Built from KdtGroupBoxes in the same order, so entry i here belongs to box i there; box 44, for
// example, gives G44Hash.
const QStringList &KdtGroupNames()
{
    static const QStringList list = [] {
        QStringList names;
        for (const QString &box : KdtGroupBoxes())
            names << KdtGroupName(box);
        return names;
    }();
    return list;
}

bool IsKdtHeaderFieldName(const QString &name)
{
    const QString n = name.toUpper();
    // These three begin with G32 and would pass the prefix test below, so they have to be ruled
    // out first.
    if (n == u"G32_2" || n == u"G32G" || n == u"G32REF")
        return false;
    return correctionStartsWith(n, correctionHeaderPrefixes());
}

bool IsKdtHeaderField(const TField *field)
{
    return field && IsKdtHeaderFieldName(field->FieldName());
}

// Joins the header prefixes with a list of whole names. G312 needs its own entry, since it does
// not begin with G32 or another header prefix, while G312C is not a service field.
bool IsKdtServiceFieldName(const QString &name)
{
    static const QStringList service = correctionList(
        {"ND", "NPP", "G32", "GUID", "STATUS", "ISKTS", "KDT_NPP", "OUTSIDE", "G44PRINT", "G312"});
    // asked for every field of every goods row a calculation or a transfer
    // passes: each name's answer is kept
    thread_local QHash<QString, bool> s_answers;
    if (const auto it = s_answers.constFind(name); it != s_answers.cend())
        return *it;
    const bool answer = IsKdtHeaderFieldName(name) || service.contains(name, Qt::CaseInsensitive);
    // Keeps the answers from growing without end when many different names are passed. Clearing
    // costs nothing but working the answers out again.
    if (s_answers.size() > 4096)
        s_answers.clear();
    s_answers.insert(name, answer);
    return answer;
}

const QStringList &KdtAddressSuffixes()
{
    static const QStringList list = [] {
        QStringList l = correctionList({"2",
                                        "9",
                                        "KINDCODE",
                                        "3POST",
                                        "31",
                                        "3SUBD",
                                        "DISTRICT",
                                        "TOWN",
                                        "3CITY",
                                        "3STREET",
                                        "HOUSE",
                                        "ROOM",
                                        "AOID",
                                        "AOGUID",
                                        "OKATO",
                                        "OKTMO",
                                        "POSTOFFICEBOXID",
                                        "MAILTO",
                                        "2A",
                                        "AKINDCODE",
                                        "3APOST",
                                        "3ASUBD",
                                        "ADISTRICT",
                                        "ATOWN",
                                        "3ACITY",
                                        "3ASTREET",
                                        "AHOUSE",
                                        "AROOM",
                                        "AAOID",
                                        "AAOGUID",
                                        "AOKATO",
                                        "AOKTMO",
                                        "APOSTOFFICEBOXID",
                                        "UITNCODE",
                                        "UITNCC"});
        // The empty suffix makes prefix + suffix give the prefix itself, so a mark on G02 alone
        // counts as a change of the address as well as one on G022.
        l.prepend(QString()); // the box's own name
        return l;
    }();
    return list;
}

const QStringList &KdtAeoSuffixes()
{
    static const QStringList list =
        correctionList({"AEOOWNERCODE", "AEOCOUNTRYCODE", "AEODOCID", "AEOKINDCODE", "AEOREREGCODE"});
    return list;
}

const QStringList &KdtEntityCodeSuffixes()
{
    static const QStringList list = correctionList({"4C", "7", "71"});
    return list;
}

// --- the queries -------------------------------------------------------------------

bool IsFieldCorrected(const QString &nd, int npp, int g32, const QString &name)
{
    return !name.isEmpty() && !correctionRows(nd, npp, g32, name).isEmpty();
}

bool IsAnyFieldCorrected(const QString &nd, int npp, int g32, const QStringList &names)
{
    // Below 0 each name is asked on its own over the goods items, stopping at the first hit. From
    // 0 up one read of the goods item serves the whole list.
    if (g32 < 0)
        return std::any_of(names.cbegin(), names.cend(),
                           [&](const QString &n) { return IsFieldCorrected(nd, npp, g32, n); });
    return correctionAnyAt(nd, npp, g32, names);
}

bool HasGoodsCorrections(const QString &nd, int npp, int g32)
{
    return !correctionRows(nd, npp, g32).isEmpty();
}

// Matches by prefix, so G20 is true for a mark named G202. An empty prefix would match whichever
// mark the goods item has.
bool IsFieldCorrectedOrGroup(const QString &nd, int npp, int g32, const QString &prefix)
{
    const TCorrectionRows rows = correctionRows(nd, npp, g32);
    if (rows.isEmpty())
        return false;
    const QString p = prefix.toUpper();
    if (std::any_of(rows.cbegin(), rows.cend(),
                    [&p](const TCorrectionRow &r) { return r.name.startsWith(p); }))
        return true;
    // For these declarations box 33 counts as corrected when the goods item has some mark, even if
    // none begins with G33. Item 2 with just a G35 mark answers true; item 1 does so if kdt.G05 is
    // above 0. A goods item without marks has already returned false.
    if (p == u"G33" && IsDeclAggrOrPk121())
        return g32 > 1 || (g32 == 1 && correctionKdtGoodsCount(nd, npp) > 0);
    return false;
}

// Asks with G32 0, so marks of goods items do not count here. For prefix G08 and suffixes 4C, 7
// and 71 it looks for G084C, G087 and G0871 in one read.
bool IsAnySuffixCorrected(const QString &nd, int npp, const QString &prefix, const QStringList &suffixes)
{
    QStringList names;
    names.reserve(suffixes.size());
    for (const QString &s : suffixes)
        names << prefix + s;
    return correctionAnyAt(nd, npp, 0, names);
}

bool IsAddressCorrected(const QString &nd, int npp, const QString &prefix)
{
    return IsAnySuffixCorrected(nd, npp, prefix, KdtAddressSuffixes());
}

bool IsAeoCorrected(const QString &nd, int npp, const QString &prefix)
{
    return IsAnySuffixCorrected(nd, npp, prefix, KdtAeoSuffixes());
}

bool IsEntityCodeCorrected(const QString &nd, int npp, const QString &prefix)
{
    return IsAnySuffixCorrected(nd, npp, prefix, KdtEntityCodeSuffixes());
}

// Widens the question step by step: the field's own mark, then the party's whole data, then the
// group it prints with, then its box. The first step that applies to the name decides, even with
// false, so moving a step changes answers.
bool IsFieldCorrectedEx(const QString &nd, int npp, int g32, const QString &name)
{
    if (IsFieldCorrected(nd, npp, g32, name))
        return true;
    QString box;
    if (correctionStartsWith(name, correctionList({"G02", "G08", "G09", "G14"}), &box)) {
        // Names beginning with G14 answer true here whether or not the register holds a mark for
        // them.
        if (box == u"G14")
            return true;
        // the party's address, codes and AEO parts are main-sheet marks: one read
        QStringList names;
        for (const QStringList *suffixes :
             {&KdtAddressSuffixes(), &KdtEntityCodeSuffixes(), &KdtAeoSuffixes()})
            for (const QString &s : *suffixes)
                names << box + s;
        return correctionAnyAt(nd, npp, 0, names);
    }
    // the groups of box 31, 33, 41 and 45 that print as one (the others do not count here)
    static const QStringList exGroups =
        correctionList({"IsG312Corrected", "IsG31MarksCorrected", "IsG31_3Corrected", "IsG31_4Corrected",
                        "IsG31_5Corrected", "IsG31_6Corrected", "IsG31DCorrected", "IsG31PowerCorrected",
                        "IsG3110Corrected", "IsG3113Corrected", "IsG3114Corrected", "IsG3115Corrected",
                        "IsG3116Corrected", "IsG332Corrected", "IsG41Corrected", "IsG45Corrected"});
    const QList<TKdtCorrectionGroup> &groups = KdtCorrectionGroups();
    for (const QString &query : exGroups)
        for (const TKdtCorrectionGroup &g : groups)
            if (QLatin1String(g.query) == query && g.names.contains(name, Qt::CaseInsensitive))
                return g.corrected(nd, npp, g32);
    // Decided from the current row of dts and not from the register: ND and KDT_NPP of that row
    // must both be those of this adjustment.
    if (name.compare(u"G451", Qt::CaseInsensitive) == 0) {
        // the customs value declaration was last changed by this adjustment
        TField *kdtNpp = CurrentField(dm ? dm->dts : nullptr, "KDT_NPP");
        return kdtNpp && CurrentText(CurrentField(dm->dts, "ND")) == nd && CurrentInt(kdtNpp, -1) == npp;
    }
    static const QStringList boxes =
        correctionList({"G02", "G08", "G09", "G12", "G18", "G20", "G21", "G22", "G24", "G29", "G30", "G32",
                        "G33", "G36", "G37", "G38", "G39", "G40", "G44"});
    // The whole box is asked, not the field: G202 is true as soon as the goods item has some mark
    // beginning with G20.
    if (correctionStartsWith(name, boxes, &box))
        return IsFieldCorrectedOrGroup(nd, npp, g32, box);
    return false;
}

bool IsAnyFieldCorrectedEx(const QString &nd, int npp, int g32, const QStringList &names)
{
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString &n) { return IsFieldCorrectedEx(nd, npp, g32, n); });
}

// first is set only when the answer is true, so the caller's own value survives a false. Without a
// goods item in mind, g32 below 0 gives the value of the first mark found.
bool GetCorrectionFirstValue(const QString &nd, int npp, int g32, const QString &name, QString &first)
{
    if (name.isEmpty())
        return false;
    const TCorrectionRows rows = correctionRows(nd, npp, g32, name, true);
    if (rows.isEmpty())
        return false;
    first = rows.first().first;
    return true;
}

// Gives the highest NPP whose marks include this name, over the main sheet and the goods items
// alike. 0 stands for no mark, for missing input and for a failed read.
int GetLastCorrectionNumber(const QString &nd, const QString &name)
{
    TcdsTable *t = correctionTable();
    if (!t || nd.isEmpty() || name.isEmpty())
        return 0;
    // This question spans the adjustments of a declaration, so no single sheet of the memo can
    // answer it. It goes to the table, which must have the held marks first.
    correctionWriteHeld();
    try {
        if (!dmsql::HasDatabase(t)) {
            int last = 0;
            if (!t->Active())
                return 0;
            const TBookmark mark = t->GetBookmark();
            // Works like MAX: with marks of the name in adjustments 1, 3 and 2 the result is 3,
            // whatever the row order.
            for (t->First(); !t->Eof(); t->Next())
                if (t->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
                    t->FieldByName(QStringLiteral("FIELDNAME"))
                            ->AsString()
                            .compare(name, Qt::CaseInsensitive) == 0)
                    last = std::max(last, t->FieldByName(QStringLiteral("NPP"))->AsInteger());
            if (t->BookmarkValid(mark))
                t->GotoBookmark(mark);
            return last;
        }
        return dmsql::Scalar(
                   t,
                   dmsql::Text(
                       t, QStringLiteral("SELECT MAX(%2) FROM %0 WHERE %1 = :ND AND UPPER(%3) = :FIELDNAME"),
                       {"ND", "NPP", "FIELDNAME"}),
                   {{QStringLiteral("ND"), nd}, {QStringLiteral("FIELDNAME"), name.toUpper()}})
            .toInt();
    } catch (const std::exception &e) {
        qWarning().noquote() << "the last correction of" << name << "in" << nd
                             << "could not be read:" << dmsql::ErrorText(e);
        return 0;
    }
}

bool IsGBCorrected(const QString &nd, int npp)
{
    // The second name comes out as GB_PPHash, the group name of box B_PP.
    return correctionAnyAt(nd, npp, 0, {KdtGBGroupName, KdtGroupName(QStringLiteral("B_PP"))});
}

bool IsTransportCorrected(const QString &nd, int npp)
{
    return correctionAnyAt(nd, npp, 0, correctionList({"G18Hash", "G21Hash", "G29Hash"}));
}

// --- the group queries -----------------------------------------------------------------

const QList<TKdtCorrectionGroup> &KdtCorrectionGroups()
{
    // a group's query reads its goods item's marks once
#define KDT_GROUP(query, index, ...)                                                                         \
    {                                                                                                        \
#query, correctionList({__VA_ARGS__}),                                                               \
            [](const QString &nd, int npp, int g32) { return groupAt(nd, npp, g32, index); }                 \
    }
    static const QList<TKdtCorrectionGroup> groups{
        KDT_GROUP(IsG312Corrected, 0, "G312", "G312OUTSIDE", "G312C", "G312Hash", "G315C", "G315CN", "G315C2",
                  "G315CN2", "G31_1OUTSIDEHash", "G31_1GROUPHash", "G31_1DESCRHash", "G31_SNHash",
                  "G31_D1_COMP", "G31_D2_COMP"),
        KDT_GROUP(IsG31MarksCorrected, 1, "G311", "G311_PART", "G3110", "G313", "G31_2Hash"),
        KDT_GROUP(IsG31_3Corrected, 2, "G3161", "G3160", "G31_3Hash"),
        KDT_GROUP(IsG31_4Corrected, 3, "G3181", "G31_4Hash"),
        KDT_GROUP(IsG31_5Corrected, 4, "G31_51", "G31_5Hash"),
        KDT_GROUP(IsG31_6Corrected, 5, "G31_61", "G31_6"),
        KDT_GROUP(IsG31DCorrected, 6, "G31_D1", "G31_D2"),
        KDT_GROUP(IsG31PowerCorrected, 7, "G31_91", "G31_1POWERHash"),
        KDT_GROUP(IsG3110Corrected, 8, "G3110_1", "G3110_2", "G3110_3", "G3110_3Hash"),
        KDT_GROUP(IsG3113Corrected, 9, "G31_13TEXT", "G31_13COUNT", "G3113Hash"),
        KDT_GROUP(IsG3114Corrected, 10, "G31_14TEXT", "G3114Hash"),
        KDT_GROUP(IsG3115Corrected, 11, "G31_15AMT", "G31_15EDI"),
        KDT_GROUP(IsG3116Corrected, 12, "G31_16TEXT", "G3116Hash"),
        KDT_GROUP(IsG31PartsCorrected, 13, "G312outside", "G31_1GROUPHash", "G31_3Hash", "G31_4Hash",
                  "G31_1POWERHash", "G31_1OUTSIDEHash", "G31_5Hash", "G3110_3Hash", "G3114Hash", "G3116Hash"),
        KDT_GROUP(IsG31AvtCorrected, 14, "G31_1AVTHash"),
        KDT_GROUP(IsG31_2HashCorrected, 15, "G31_2Hash"),
        KDT_GROUP(IsG332Corrected, 16, "G332", "IPOHash"),
        KDT_GROUP(IsIPOCorrected, 17, "IPOHash"),
        KDT_GROUP(IsG35Corrected, 18, "G35"),
        KDT_GROUP(IsG40Corrected, 19, "G40Hash"),
        KDT_GROUP(IsG41Corrected, 20, "G41A", "G315", "G315A"),
        KDT_GROUP(IsG44Corrected, 21, "G44Hash"),
        KDT_GROUP(IsG45Corrected, 22, "G45", "G45D", "G45MAX", "G45PERERABOTKA", "G45NOTROUND"),
        KDT_GROUP(IsG47Corrected, 23, "CTG47"),
    };
#undef KDT_GROUP
    return groups;
}

namespace {

// Defined after the list and declared before it, since the list's functions call it and it reads
// the list in turn. That works because it runs when a query is asked, not while the list is being
// built.
bool groupAt(const QString &nd, int npp, int g32, int index)
{
    return correctionAnyAt(nd, npp, g32, KdtCorrectionGroups().at(index).names);
}

} // namespace

// This and the functions after it pass their group's place in KdtCorrectionGroups. A group
// inserted in the middle shifts the later numbers here and would silently make those functions
// answer for a neighbour.
bool IsG312Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 0);
}
bool IsG31MarksCorrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 1);
}
bool IsG31_3Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 2);
}
bool IsG31_4Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 3);
}
bool IsG31_5Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 4);
}
bool IsG31_6Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 5);
}
bool IsG31DCorrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 6);
}
bool IsG31PowerCorrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 7);
}
bool IsG3110Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 8);
}
bool IsG3113Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 9);
}
bool IsG3114Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 10);
}
bool IsG3115Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 11);
}
bool IsG3116Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 12);
}
// Gathers group marks that also stand in the narrower groups, so one mark such as G31_3Hash makes
// both this and IsG31_3Corrected true. The lower-case G312outside in its list works because names
// are compared without case.
bool IsG31PartsCorrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 13);
}
bool IsG31AvtCorrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 14);
}
bool IsG31_2HashCorrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 15);
}
bool IsG332Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 16);
}
// An IPOHash mark answers here and in IsG332Corrected; a G332 mark answers there alone.
bool IsIPOCorrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 17);
}
bool IsG35Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 18);
}
bool IsG40Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 19);
}
bool IsG41Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 20);
}
bool IsG44Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 21);
}
bool IsG45Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 22);
}
bool IsG47Corrected(const QString &nd, int npp, int g32)
{
    return groupAt(nd, npp, g32, 23);
}

bool IsCorrectedGoodsText(const QString &nd, int npp, int g32)
{
    // one read of the goods item's marks for all fourteen
    QStringList names = correctionList({"G312", "G31_FACT"});
    const QList<TKdtCorrectionGroup> &groups = KdtCorrectionGroups();
    for (int i = 0; i <= 12; ++i)
        names += groups.at(i).names;
    return correctionAnyAt(nd, npp, g32, names);
}

// --- keeping a field's mark in step -------------------------------------------------------

TUpdateCorrection &UpdateCorrectionHook()
{
    static TUpdateCorrection s_hook;
    return s_hook;
}

TUpdateCorrection &UpdateCorrectionInTableHook()
{
    static TUpdateCorrection s_hook;
    return s_hook;
}

namespace {

// Example: changing a field from 5 to 7 inserts a mark with first value 5. A later change from 7
// to 9 leaves the mark as it is, and setting 5 again deletes it. True is returned just for a newly
// inserted mark, so both "kept" and "deleted" give false.
bool correctionUpdate(const QString &nd, int npp, int g32, const QString &newValue, const QString &oldValue,
                      const QString &name, const QString &sign = KdtFieldMarkSign)
{
    TcdsTable *t = correctionTable();
    if (!t)
        throw EZRNError(QStringLiteral("Таблица CORRECT не открыта"));
    // A held mark for the same field must be in the table by now, since the DELETE below works on
    // the table and would miss one still waiting.
    correctionWriteHeld();
    // below 0 the queries read "any goods item": such a mark would answer for all of them
    if (g32 < 0)
        throw EZRNError(QStringLiteral("Неверно указан номер товара отметки корректировки: %1").arg(g32));
    const dmsql::TValues key{{QStringLiteral("ND"), nd},
                             {QStringLiteral("NPP"), npp},
                             {QStringLiteral("G32"), g32},
                             {QStringLiteral("FIELDNAME"), name}};
    QString first;
    if (!GetCorrectionFirstValue(nd, npp, g32, name, first)) {
        if (newValue == oldValue)
            return false; // nothing changed: no mark
        dmsql::Exec(
            t,
            dmsql::Text(t,
                        QStringLiteral("INSERT INTO %0 (%1, %2, %3, %4, %5, %6) "
                                       "VALUES (:ND, :NPP, :G32, :FIELDNAME, :FIRSTVALUE, :SIGN)"),
                        {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE", "SIGN"}),
            key + dmsql::TValues{{QStringLiteral("FIRSTVALUE"), oldValue}, {QStringLiteral("SIGN"), sign}});
        // Told after the INSERT has gone through, so a statement that throws leaves no mark in the
        // memo that the table does not have.
        KdtRegisterMemoAdded(nd, npp, g32, name, oldValue, sign);
        // a corrected goods item belongs to the adjustment; a sign set by
        // hand is never taken away here
        TcdsTable *goods = dm->kdt_dob;
        // G32 0 is the main sheet and has no goods row to sign.
        if (g32 > 0 && goods && dmsql::HasDatabase(goods))
            dmsql::Exec(
                goods,
                dmsql::Text(
                    goods,
                    QStringLiteral("UPDATE %0 SET %4 = :ISKTS WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32"),
                    {"ND", "NPP", "G32", "ISKTS"}),
                {{QStringLiteral("ISKTS"), true},
                 {QStringLiteral("ND"), nd},
                 {QStringLiteral("NPP"), npp},
                 {QStringLiteral("G32"), g32}});
        // The goods row keeps its sign when the mark is later deleted; the branch below touches
        // the register alone.
        return true;
    } else if (first == newValue) {
        dmsql::Exec(t,
                    dmsql::Text(t,
                                QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32 "
                                               "AND UPPER(%4) = :FIELDNAME"),
                                {"ND", "NPP", "G32", "FIELDNAME"}),
                    {{QStringLiteral("ND"), nd},
                     {QStringLiteral("NPP"), npp},
                     {QStringLiteral("G32"), g32},
                     {QStringLiteral("FIELDNAME"), name.toUpper()}});
        KdtRegisterMemoRemoved(nd, npp, g32, name);
    }
    return false;
}

} // namespace

void UpdateCorrection(const QString &nd, int npp, int g32, const QString &newValue, const QString &oldValue,
                      const QString &name)
{
    // An installed hook replaces the update completely: correctionUpdate is not run after it, so
    // the hook has to see to the mark and the memo itself.
    if (const TUpdateCorrection &hook = UpdateCorrectionHook())
        hook(nd, npp, g32, newValue, oldValue, name);
    else
        correctionUpdate(nd, npp, g32, newValue, oldValue, name);
}

// Goes to correctionUpdate directly, past the hook, and stores changeCode as the mark's sign. The
// old value comes before the new one here, the other way round from UpdateCorrection.
bool RegisterValueCorrection(const QString &nd, int npp, int g32, const QString &fieldName,
                             const QString &oldValue, const QString &newValue, const QString &changeCode)
{
    return correctionUpdate(nd, npp, g32, newValue, oldValue, fieldName, changeCode);
}

// digest is meant to be used only after true; what it holds after a failed hash is up to
// HashString.
bool ComputeTextHash(const QString &text, QString &digest)
{
    return HashString(haMD5, text, digest) == hrSuccess;
}

// --- the register's memo ------------------------------------------------------------------

TKdtRegisterMemo::TKdtRegisterMemo(bool holdWrites)
{
    TCorrectionMemo &memo = correctionMemo();
    // one thread's memo at a time; a memo made meanwhile on another thread is none
    m_counted = memo.depth == 0 || memo.owner == QThread::currentThread();
    if (!m_counted)
        return;
    if (memo.depth.fetch_add(1) == 0) {
        memo.owner = QThread::currentThread();
        // A flag left from an earlier memo would make the new one drop its sheets for no reason.
        memo.stale = false;
    }
    // Only the first memo that asks to hold writes becomes the holder. An inner one asking again
    // gets m_held false, so its end does not drop the queue the outer task is still filling.
    m_held = holdWrites && !memo.holding;
    if (m_held)
        memo.holding = true;
}

TKdtRegisterMemo::~TKdtRegisterMemo()
{
    TCorrectionMemo &memo = correctionMemo();
    if (!m_counted)
        return;
    if (m_held) {
        // marks not written by now belong to a task that failed: its transaction takes the rest back
        memo.holding = false;
        memo.queued.clear();
    }
    // The sheets live until the outermost memo ends, so inner memos share what was read before
    // them. After that they would go out of date unnoticed, because writes are no longer reported
    // to them.
    if (memo.depth.fetch_sub(1) == 1) {
        memo.sheets.clear();
        memo.owner = nullptr;
    }
}

// False means "ask elsewhere" and leaves marks as it was. True with no marks is a real answer,
// which value() gives for a goods item that is not in the sheet.
bool KdtRegisterMemoMarks(const QString &nd, int npp, int g32, QList<TKdtRegisterMark> &marks)
{
    const QMap<int, QList<TKdtRegisterMark>> *sheet = correctionMemoSheet(nd, npp);
    if (!sheet)
        return false;
    if (g32 >= 0) {
        marks = sheet->value(g32);
        return true;
    }
    marks.clear();
    // QMap runs through its keys in rising order, so the marks come by goods item and by name
    // within it, with those of a null G32, kept under -1, in front.
    for (const QList<TKdtRegisterMark> &item : *sheet)
        marks += item;
    return true;
}

void KdtRegisterMemoAdded(const QString &nd, int npp, int g32, const QString &name, const QString &first,
                          const QString &sign)
{
    // a sheet not read yet reads the mark with the others
    TCorrectionMemo *here = correctionMemoHere(true);
    if (!here)
        return;
    TCorrectionMemo &memo = *here;
    // The sheet is changed in place instead of being read again. The name goes in upper-cased, as
    // the read does it, so that later comparisons find it.
    if (auto it = memo.sheets.find({nd, npp}); it != memo.sheets.end())
        correctionMemoInsert((*it)[g32], {g32, name.toUpper(), first, sign});
}

void KdtRegisterMemoRemoved(const QString &nd, int npp, int g32, const QString &name)
{
    TCorrectionMemo *here = correctionMemoHere(true);
    if (!here)
        return;
    TCorrectionMemo &memo = *here;
    const auto it = memo.sheets.find({nd, npp});
    if (it == memo.sheets.end())
        return;
    const auto item = it->find(g32);
    if (item == it->end())
        return;
    const QString upper = name.toUpper();
    // Takes out every mark of that name on the goods item, as the DELETE in correctionUpdate does.
    // The queue is not searched; correctionUpdate has emptied it before.
    item->removeIf([&upper](const TKdtRegisterMark &m) { return m.name == upper; });
    // Keeps the sheet as a fresh read would give it, where goods items without marks have no
    // entry.
    if (item->isEmpty())
        it->erase(item);
}

// For use after the register was changed by other means than the functions here, so that the next
// question reads it anew. Held marks are written first and are part of that read. From another
// thread the call just marks the memo stale.
void KdtRegisterMemoForget()
{
    if (TCorrectionMemo *here = correctionMemoHere(true)) {
        correctionMemoWriteQueued(*here);
        here->sheets.clear();
    }
}

// False means the mark was not taken and the caller has to insert it itself: there is no memo
// here, it does not hold writes, g32 is below 0 or the sheet could not be read.
bool KdtRegisterMemoQueue(const QString &nd, int npp, int g32, const QString &name, const QString &first,
                          const QString &sign)
{
    TCorrectionMemo *here = correctionMemoHere(true);
    if (!here || !here->holding || g32 < 0)
        return false;
    // the sheet is read before its first mark waits: a read after it would miss the mark
    QMap<int, QList<TKdtRegisterMark>> *sheet = correctionMemoSheet(nd, npp);
    if (!sheet)
        return false;
    // The queue keeps the name as given, for the table, while the sheet gets it upper-cased, for
    // comparing.
    TKdtRegisterMark mark{g32, name, first, sign};
    correctionMemoInsert((*sheet)[g32], {g32, name.toUpper(), first, sign});
    here->queued.append({nd, npp, std::move(mark)});
    return true;
}

// The holder of a memo calls this before its memo ends, since the destructor throws away what
// still waits. On a thread without the memo it does nothing.
void KdtRegisterMemoWrite()
{
    correctionWriteHeld();
}
