// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/printwriters.h"

#include "data/client/cdsquery.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <optional>
#include <vector>

namespace {

// Fills the printable text fields of the declaration, its goods items and the customs value
// declaration from a pool of rendered texts, SQL sums and functions plugged in from elsewhere. A
// table name selects a writer in the table below; RunSupplementWriter runs it over the caller's
// pool, while GenerateAndWriteTexts first fills a pool from the table's rows, because a writer
// just renders what the pool already holds. Writers for goods items share one walk, which keeps
// the cursor position and posts row by row. They work on the tables of the global dm under its
// change lock, and a field whose text has not changed is not touched. In an adjustment, the box 31
// and package texts are rewritten where a correction mark asks for it.
QHash<QString, TSupplementWriter> &writersTable()
{
    // Built at the first call, so a registration made while other static objects are being
    // constructed still finds a live table.
    static QHash<QString, TSupplementWriter> table;
    return table;
}

// Logs a text about an unconnected service once per run. The address check is the cheap path; the
// text check catches the same wording arriving from another address. Pass string literals: the
// address is remembered after the call, so a reused buffer would silence a different text.
void writersLogOnce(const char *what)
{
    // a walk asks once per goods item: a text seen is known by its address first
    static QSet<const char *> seen;
    if (seen.contains(what))
        return;
    seen.insert(what);
    static QSet<QString> logged;
    const QString text = QString::fromUtf8(what);
    if (logged.contains(text))
        return;
    logged.insert(text);
    LogError(QStringLiteral("Служба не подключена: %1").arg(text), 0);
}

// dm's change lock for the time of a writer, cleared on every exit.
class TWriterLock
{
public:
    // The lock is pushed and popped, not set and reset, so a writer started inside another one
    // does not release the outer lock when it ends.
    TWriterLock() { dm->PushChangeLock(true); }
    ~TWriterLock() { dm->PopChangeLock(); }
    // A copy would pop the lock a second time.
    TWriterLock(const TWriterLock &) = delete;
    TWriterLock &operator=(const TWriterLock &) = delete;
};

// A null dataset and a field the table lacks both give null, which the helpers below take as "no
// such field". This lets one writer serve tables with different columns.
TField *writersField(TDataSet *ds, const char *name)
{
    return ds ? ds->FindField(QLatin1String(name)) : nullptr;
}

// A missing field reads as an empty text, so the result cannot tell the two apart.
QString writersText(TDataSet *ds, const char *name)
{
    TField *f = writersField(ds, name);
    return f ? f->AsString() : QString();
}

// Writes the text when it differs (an empty text clears the field); the
// table goes into edit state for it.
void writersSet(TField *field, const QString &text)
{
    if (!field || field->AsString() == text)
        return;
    // Has to come before the value is changed. The row is then left in edit state: posting it is
    // the job of the caller, which usually sets several fields first.
    EditIfBrowsing(field->DataSet());
    if (text.isEmpty())
        field->Clear();
    else
        field->SetAsString(text);
}

// Does nothing when the dataset is null or has no such field.
void writersSet(TDataSet *ds, const char *name, const QString &text)
{
    writersSet(writersField(ds, name), text);
}

// What writersMayFill answered during a walk over every goods item: the
// settings and the declaration's type stay as they are while it runs.
struct TWritersFillAnswer
{
    // Serves as an identity to compare with; the answers are dropped with the walk, so the pointer
    // is not kept beyond it.
    const TDataSet *DataSet;
    QString Name;
    bool MayFill;
};
// Null outside a walk; then writersMayFill asks the settings at each call.
std::vector<TWritersFillAnswer> *s_writersFillAnswers = nullptr;

// Switches the remembered answers on for its lifetime. The previous list is put back at the end,
// so a walk inside another walk gets its own list and the outer one keeps its answers.
class TWritersFillScope
{
public:
    TWritersFillScope() : m_previous(s_writersFillAnswers) { s_writersFillAnswers = &m_answers; }
    ~TWritersFillScope() { s_writersFillAnswers = m_previous; }
    // The global pointer refers to this object's own vector, so the object must stay where it was
    // built.
    TWritersFillScope(const TWritersFillScope &) = delete;
    TWritersFillScope &operator=(const TWritersFillScope &) = delete;

private:
    std::vector<TWritersFillAnswer> m_answers;
    std::vector<TWritersFillAnswer> *m_previous;
};

// "ct" + name may be filled automatically under the dataset's settings type.
bool writersMayFill(TDataSet *ds, const QString &name)
{
    // A linear search is enough: a walk asks about a handful of fields, however many goods items
    // it passes.
    if (s_writersFillAnswers)
        for (const TWritersFillAnswer &a : *s_writersFillAnswers)
            if (a.DataSet == ds && a.Name == name)
                return a.MayFill;
    // The settings know the field under its "ct" name: for G3160 the question is asked about
    // ctG3160.
    const bool mayFill = IsFieldAutoFill(GetComponentDeclType(ds), QStringLiteral("ct") + name);
    if (s_writersFillAnswers)
        s_writersFillAnswers->push_back({ds, name, mayFill});
    return mayFill;
}

TcdsTable *writersGoods(bool adjustment)
{
    return adjustment ? dm->kdt_dob : dm->Doblist;
}

QString writersNd()
{
    return writersText(dm->Decl, "ND");
}

// Gives 0 when the table has no NPP, the same number the writers pass for the main declaration.
int writersNpp(TDataSet *goods)
{
    return writersField(goods, "NPP") ? writersField(goods, "NPP")->AsInteger() : 0;
}

// The goods rows a writer walks: the current one, or every row of the
// declaration (of the current adjustment) with the position kept; each row
// edited is posted (in one batch when asked). The goods table is posted at
// the end unless the bulk flags say otherwise.
void writersForEachGoods(bool onlyCurrent, bool adjustment, bool batch,
                         const std::function<void(TcdsTable *)> &write)
{
    TcdsTable *goods = writersGoods(adjustment);
    // With no goods rows the callback is not called at all, so a writer needs no check of its own
    // for an empty table.
    if (!goods->Active() || goods->IsEmpty())
        return;
    // The batch flag, the remembered fill answers and the position keeping below do not apply to a
    // single row.
    if (onlyCurrent) {
        // a row the caller is editing stays in edit for the caller
        const bool editing = IsEditState(goods->State());
        write(goods);
        if (!editing)
            PostIfEditing(goods);
        return;
    }
    // An edit begun by the caller is posted before the cursor moves and before the position is
    // taken, so the key read below is that of a stored row.
    PostIfEditing(goods);
    const TWritersFillScope fill;
    // The declaration and adjustment numbers are read once, before the walk; rows are compared
    // with them, as the table may hold rows of others too.
    const QString nd = adjustment ? writersText(dm->kdt, "ND") : writersNd();
    const int npp = adjustment ? writersNpp(dm->kdt) : 0;
    const QVariant position = goods->GetKeyValues();
    goods->DisableControls();
    if (batch)
        goods->BeginBatchPost();
    // Starts as true when no batch was asked for, so that neither the guard nor the end of the
    // function closes a batch that was not opened.
    bool batchSent = !batch;
    const auto end = qScopeGuard([&] {
        // Reached with a row in edit when the callback or a post threw: its half-written texts are
        // dropped, since moving to the saved position needs a row that is not being edited.
        if (IsEditState(goods->State()))
            goods->Cancel();
        if (!batchSent) {
            // a writer failed: the rows posted before it are still sent, and a
            // failure to send them is logged, never thrown out of the unwinding
            try {
                goods->EndBatchPost();
            } catch (const std::exception &e) {
                LogError(QStringLiteral("Тексты для печати не записаны: %1").arg(QString::fromUtf8(e.what())),
                         0);
            }
        }
        // On success the batch has been sent by now, because the guard runs when the function is
        // left.
        goods->LocateKey(position);
        goods->EnableControls();
    });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        // The NPP is compared for adjustments alone; there one ND can have several adjustments.
        if (writersText(goods, "ND") != nd || (adjustment && writersNpp(goods) != npp))
            continue;
        write(goods);
        // Posted before Next, so each edited row is finished while the cursor is still on it.
        PostIfEditing(goods);
    }
    if (!batchSent) {
        // Set before the call: if EndBatchPost throws, the guard must not try to send the same
        // batch again.
        batchSent = true;
        goods->EndBatchPost(); // its failure reaches the caller
    }
}

// The callback receives the records and the row, and the writers here use it to fill fields that
// are counted from the same records the text is made of, such as G3160 or G311.
QString writersRender(TPrintTextPool &pool, int group, TDataSet *row, int kind,
                      const TPrintText::TCallback &callback = {})
{
    return RenderPoolEntry(pool, group, row, callback, kind);
}

int writersG32(TDataSet *goods)
{
    TField *f = writersField(goods, "G32");
    return f ? f->AsInteger() : 0;
}

bool writersIsAny(const TRecords &items, const char *name, const char *value)
{
    return CountRecordsWithValue(items, QLatin1String(name), QLatin1String(value)) > 0;
}

// Enters the writers of this unit once. The keys are in upper case because the lookup converts the
// name it is given to upper case.
void writersRegisterBuiltIn()
{
    static bool done = false;
    if (done)
        return;
    // Set before the inserts; later calls leave the table alone, so a writer registered from
    // outside in place of one of these stays.
    done = true;
    auto &t = writersTable();
    // The transport texts belong to the one sheet of the declaration, so the flag for the current
    // goods item has no use here.
    t.insert(QStringLiteral("DECL_DKD"), [](bool, TPrintTextPool &p) { WriteTransportTexts(false, p); });
    t.insert(QStringLiteral("KDT_DKD"), [](bool, TPrintTextPool &p) { WriteTransportTexts(true, p); });
    t.insert(QStringLiteral("DECL_G40"), [](bool c, TPrintTextPool &) { WriteG40Texts(c, false); });
    t.insert(QStringLiteral("KDT_G40"), [](bool c, TPrintTextPool &) { WriteG40Texts(c, true); });
    t.insert(QStringLiteral("DECL_G44"), [](bool c, TPrintTextPool &p) { WriteG44PrintTexts(c, false, p); });
    t.insert(QStringLiteral("KDT_G44"), [](bool c, TPrintTextPool &p) { WriteG44PrintTexts(c, true, p); });
    t.insert(QStringLiteral("KDT_TOVG"), [](bool c, TPrintTextPool &) { RebuildGoodsDescriptions(c, true); });
    t.insert(QStringLiteral("DCLDINFO"), [](bool c, TPrintTextPool &p) { WriteDinfoTexts(c, false, p); });
    t.insert(QStringLiteral("KDTDINFO"), [](bool c, TPrintTextPool &p) { WriteDinfoTexts(c, true, p); });
    t.insert(QStringLiteral("PK"), WritePkTexts);
    t.insert(QStringLiteral("KDT_PK"), WriteKdtPkTexts);
    // The key is the table name with a form number after the bar. Forms 1 and 3 share one writer
    // and forms 2 and 4 the other; each writer reads the form again to choose between its two sets
    // of texts.
    t.insert(QStringLiteral("DTSDINFO|1"), WriteDtsDinfo13);
    t.insert(QStringLiteral("DTSDINFO|3"), WriteDtsDinfo13);
    t.insert(QStringLiteral("DTSDINFO|2"), WriteDtsDinfo24);
    t.insert(QStringLiteral("DTSDINFO|4"), WriteDtsDinfo24);
    t.insert(QStringLiteral("DTSGINFO"), WriteDtsGinfo);
    // A writer that does nothing still counts as found: RunSupplementWriter returns true for this
    // table, where an unknown name gives false.
    t.insert(QStringLiteral("DECL_AVT"), [](bool, TPrintTextPool &) {});
}

} // namespace

// The name may come in any letter case. An unknown one gives an empty writer, which has to be
// tested before it is called.
TSupplementWriter FindSupplementWriter(const QString &tableName)
{
    writersRegisterBuiltIn();
    return writersTable().value(tableName.toUpper());
}

void RegisterSupplementWriter(const QString &tableName, TSupplementWriter writer)
{
    // The built-in writers go in first; otherwise the first lookup would insert them later and
    // overwrite the writer registered here.
    writersRegisterBuiltIn();
    writersTable().insert(tableName.toUpper(), std::move(writer));
}

// False means that the table has no writer. True says that the writer ran, not that a text
// changed.
bool RunSupplementWriter(const QString &tableName, bool onlyCurrent, TPrintTextPool &pool)
{
    const TSupplementWriter writer = FindSupplementWriter(tableName);
    if (!writer)
        return false;
    writer(onlyCurrent, pool);
    return true;
}

// One shared set of functions that supply box texts. It is returned by reference, so a function
// assigned here is seen by the next writer; the writers test each member before calling it, and an
// empty one is logged and its box left as it is.
TBoxPrintTexts &BoxPrintTexts()
{
    static TBoxPrintTexts texts;
    return texts;
}

TKdtCorrectionQueries &KdtCorrectionQueries()
{
    // the correction marks' own query; the registration of record corrections
    // belongs to the adjustment declarations' writers, not in the program yet
    static TKdtCorrectionQueries queries{IsAnyFieldCorrected, {}};
    return queries;
}

// Without a query the answer is "not corrected", so the adjustment writers that ask here keep the
// stored texts.
bool IsKdtGroupCorrected(const QString &nd, int npp, int g32, const QStringList &names)
{
    const auto &query = KdtCorrectionQueries().AnyCorrected;
    if (!query) {
        writersLogOnce("отметки корректировок (КДТ): тексты корректировок не переписываются");
        return false;
    }
    return query(nd, npp, g32, names);
}

// --- transport --------------------------------------------------------------------------------

int CountTransportUnits(const QString &graph, bool adjustment)
{
    TcdsTable *t = adjustment ? dm->kdt_dkd : dm->Decl_dkd;
    if (!t->Active())
        return 0;
    const QString nd = adjustment ? writersText(dm->kdt, "ND") : writersNd();
    const int npp = adjustment ? writersNpp(dm->kdt) : 0;
    // Left invalid for an empty table, where there is no row to return to.
    const QVariant position = t->IsEmpty() ? QVariant() : t->GetKeyValues();
    t->DisableControls();
    const auto restore = qScopeGuard([&] {
        if (position.isValid())
            t->LocateKey(position);
        t->EnableControls();
    });
    int units = 0;
    for (t->First(); !t->Eof(); t->Next()) {
        // Spaces around NGR are ignored, and a MTHTRANS of blanks counts as empty.
        if (writersText(t, "ND") != nd || writersText(t, "NGR").trimmed() != graph ||
            (adjustment && writersNpp(t) != npp) || !writersText(t, "MTHTRANS").trimmed().isEmpty())
            continue;
        units += 1 + (writersText(t, "NTRANS1").trimmed().isEmpty() ? 0 : 1) +
                 (writersText(t, "NTRANS2").trimmed().isEmpty() ? 0 : 1);
    }
    return units;
}

namespace {

// Box 18 (count in G180, nationality in G182) or box 21 (G210, G212).
void writersSummariseTransport(const TRecords &items, bool adjustment, bool graph18)
{
    // The kind tells FindSheetField which sheet to look in, the adjustment's or the declaration's;
    // a field it does not find comes back as null and is then skipped by writersSet.
    const int kind = adjustment ? 21 : 0;
    const auto sheet = [kind](const char *name) { return FindSheetField(kind, QLatin1String(name), false); };
    TField *count = sheet(graph18 ? "G180" : "G210");
    TField *nationality = sheet(graph18 ? "G182" : "G212");
    const bool cond7 = DeclTypeHasCond(7);
    // The question of automatic filling goes to the table that holds the count field, which need
    // not be the main sheet.
    TDataSet *ds = count ? count->DataSet() : dm->Decl;
    const auto mayFill = [ds](const char *name) { return writersMayFill(ds, QLatin1String(name)); };
    TField *first = nullptr;
    TField *second = nullptr;
    // Condition 7 decides which field takes the transport kind. Box 18 fills G261 without it and
    // G251 with it; box 21 does the reverse. At most one of the two pointers is set, so the later
    // writes to both reach one field at most.
    if (graph18) {
        first = !cond7 && mayFill("G261") ? sheet("G261") : nullptr;
        second = cond7 && mayFill("G251") ? sheet("G251") : nullptr;
    } else {
        first = !cond7 && mayFill("G251") ? sheet("G251") : nullptr;
        second = cond7 && mayFill("G261") ? sheet("G261") : nullptr;
    }
    const char *nationalityName = graph18 ? "G182" : "G212";
    if (items.isEmpty()) {
        writersSet(count, QString());
        if (graph18) {
            if (mayFill(nationalityName))
                writersSet(nationality, QString());
            writersSet(first, QString());
        } else {
            writersSet(nationality, QString());
            // With no records left for box 21, a kind of 20 stays in the field; any other kind is
            // cleared.
            if (first && first->AsString() != u"20")
                writersSet(first, QString());
        }
        writersSet(second, QString());
        return;
    }
    // The count comes from the transport table and not from the number of records, since one row
    // can stand for up to three units. Zero clears the field instead of printing 0.
    const int units = CountTransportUnits(graph18 ? QStringLiteral("18") : QStringLiteral("21"), adjustment);
    writersSet(count, units > 0 ? QString::number(units) : QString());
    // Both boxes take the nationality from G212 of the records; it goes to G182 for box 18.
    // Records with 112 and 112 give 112, while 112 and 398 give 99.
    QString value = GetRecordValue(items.first(), QStringLiteral("G212"));
    for (const TDatasetRecord &r : items)
        if (GetRecordValue(r, QStringLiteral("G212")) != value) {
            value = QStringLiteral("99");
            break;
        }
    // The first record alone decides the transport kind, even when the others differ.
    const QString vid = GetRecordValue(items.first(), QStringLiteral("VIDTRANS"));
    if (mayFill(nationalityName)) {
        // For box 21 the kinds 20, 71 and 72 leave the nationality empty; box 18 has no such
        // exception.
        if (!graph18 && (vid == u"20" || vid == u"71" || vid == u"72"))
            writersSet(nationality, QString());
        else
            writersSet(nationality, value);
    }
    writersSet(first, vid);
    writersSet(second, vid);
}

} // namespace

void SummariseGraph18(const TRecords &items, bool adjustment)
{
    writersSummariseTransport(items, adjustment, true);
}

void SummariseGraph21(const TRecords &items, bool adjustment)
{
    writersSummariseTransport(items, adjustment, false);
}

void WriteTransportTexts(bool adjustment, TPrintTextPool &pool)
{
    TWriterLock lock;
    TcdsTable *sheet = adjustment ? dm->kdt : dm->Decl;
    if (!sheet->Active() || sheet->IsEmpty())
        return;
    // The sheet goes into edit only for a text that differs from the stored
    // one: a run that changes nothing writes nothing.
    const auto graph = [adjustment](bool graph18) {
        // The rendered records carry the summary with them: while the pool renders a box, this
        // callback writes its count, nationality and kind, so these fields and the text come from
        // the same records.
        return [adjustment, graph18](const TRecords &items, TDataSet *) {
            writersSummariseTransport(items, adjustment, graph18);
        };
    };
    // The pool groups here are box numbers, unlike the goods writers, where the group is the goods
    // number.
    writersSet(sheet, "G181", writersRender(pool, 18, sheet, -1, graph(true)));
    writersSet(sheet, "G211", writersRender(pool, 21, sheet, -1, graph(false)));
    writersSet(sheet, "G29", writersRender(pool, 29, sheet, -1));
    PostIfEditing(sheet);
    // The summary fields may lie in the registration tables, because FindSheetField chooses the
    // table; whatever the callbacks left in edit there is posted too.
    for (TcdsTable *t : {dm->decl_reg, dm->kdt_reg})
        PostIfEditing(t);
}

// --- box 40, box 44, goods descriptions ---------------------------------------------------------

void WriteG40Texts(bool onlyCurrent, bool adjustment)
{
    TWriterLock lock;
    const auto &g40 = BoxPrintTexts().G40Text;
    if (!g40) {
        writersLogOnce("тексты для печати графы 40");
        return;
    }
    const QString nd = adjustment ? writersText(dm->kdt, "ND") : writersNd();
    writersForEachGoods(onlyCurrent, adjustment, false, [&](TcdsTable *goods) {
        // No value means that there is nothing to say about this item and the stored text stays.
        // An empty text is an answer and clears the field.
        if (const std::optional<QString> text =
                g40(nd, adjustment ? writersNpp(goods) : 0, writersG32(goods)))
            writersSet(goods, "G40", *text);
    });
}

void WriteG44PrintTexts(bool onlyCurrent, bool adjustment, TPrintTextPool &pool)
{
    TWriterLock lock;
    writersForEachGoods(onlyCurrent, adjustment, false, [&](TcdsTable *goods) {
        // The goods number is the pool group, so each row receives the text made from its own
        // documents.
        writersSet(goods, "G44Print", writersRender(pool, writersG32(goods), goods, -1));
    });
}

// Takes no pool: the description is built from the goods row itself by RebuildGoodsDescription.
// The walk adds the lock, the filter by declaration and the posting.
void RebuildGoodsDescriptions(bool onlyCurrent, bool adjustment)
{
    TWriterLock lock;
    writersForEachGoods(onlyCurrent, adjustment, false, [&](TcdsTable *goods) {
        RebuildGoodsDescription(adjustment ? writersText(dm->kdt, "ND") : writersNd(),
                                adjustment ? writersNpp(goods) : 0, goods);
    });
}

// --- box 31 ---------------------------------------------------------------------------------------

void WriteG3160Count(const TRecords &items, TDataSet *row)
{
    if (!row || !writersMayFill(row, QStringLiteral("G3160")))
        return;
    const int count = CountRecordsWithValue(items, QStringLiteral("TYP_NGR"), QStringLiteral("03"));
    writersSet(row, "G3160", count > 0 ? QString::number(count) : QString());
}

namespace {

// The conditions of the goods item's quantity rows (a TYP_NGR, NGR 31) and
// of its energy rows, without the goods number; their values go in as
// parameters. %1 is the first condition column of `columns` as given.
struct TDinfoConditions
{
    // Holds placeholders and not column names; dmsql::Text puts the columns in later, so the order
    // of Columns has to match the numbers used here.
    QString Sql;
    QStringList Columns;
    dmsql::TValues Values;
};

// `first` is the number of the first free placeholder, that is, one more than the columns the
// caller lists before these. With first = 2 the text is "%2 = :ND AND %3 = :NGR AND %4 =
// :TYP_NGR", and an adjustment adds "%5 = :NPP".
TDinfoConditions dinfoQuantityConditions(const QString &nd, int npp, bool adjustment, const QString &typNgr,
                                         int first)
{
    TDinfoConditions c;
    const auto arg = [first](int i) { return QStringLiteral("%") + QString::number(first + i); };
    // The arguments go in with one call on purpose: it replaces them in a single pass, whereas
    // chained calls would take an inserted %2 for a placeholder of their own.
    c.Sql = QStringLiteral("%1 = :ND AND %2 = :NGR AND %3 = :TYP_NGR").arg(arg(0), arg(1), arg(2));
    c.Columns = {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("TYP_NGR")};
    c.Values = {{QStringLiteral("ND"), nd},
                {QStringLiteral("NGR"), QStringLiteral("31")},
                {QStringLiteral("TYP_NGR"), typNgr}};
    if (adjustment) {
        c.Sql += QStringLiteral(" AND %1 = :NPP").arg(arg(3));
        c.Columns.append(QStringLiteral("NPP"));
        c.Values.append({QStringLiteral("NPP"), npp});
    }
    return c;
}

// Numbered in the same way: five columns from `first` on and NPP as the sixth. With first = 4 they
// are %4 to %8, and NPP is %9.
TDinfoConditions dinfoEnergyConditions(const QString &nd, int npp, bool adjustment, int first)
{
    TDinfoConditions c;
    const auto arg = [first](int i) { return QStringLiteral("%") + QString::number(first + i); };
    c.Sql = QStringLiteral("%1 = :ND AND %2 = :NGR AND %3 = :TYP_NGR AND %4 IN (:I1, :I2) AND %5 = :EDI")
                .arg(arg(0), arg(1), arg(2), arg(3), arg(4));
    c.Columns = {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("TYP_NGR"),
                 QStringLiteral("IND_TEXT"), QStringLiteral("CODE_EDI")};
    c.Values = {{QStringLiteral("ND"), nd},
                {QStringLiteral("NGR"), QStringLiteral("31")},
                {QStringLiteral("TYP_NGR"), QStringLiteral("02")},
                {QStringLiteral("I1"), QStringLiteral("201")},
                {QStringLiteral("I2"), QStringLiteral("202")},
                {QStringLiteral("EDI"), QStringLiteral("246")}};
    if (adjustment) {
        c.Sql += QStringLiteral(" AND %1 = :NPP").arg(arg(5));
        c.Columns.append(QStringLiteral("NPP"));
        c.Values.append({QStringLiteral("NPP"), npp});
    }
    return c;
}

// The goods numbers that have rows under the conditions: one query for the
// whole declaration, so a walk over its goods items asks the per-item
// queries only of those.
QSet<int> dinfoGoodsWithRows(TcdsTable *info, const TDinfoConditions &c)
{
    QStringList columns{QStringLiteral("G32")};
    columns += c.Columns;
    const QString sql =
        dmsql::Text(info, QStringLiteral("SELECT DISTINCT %1 FROM %0 WHERE ") + c.Sql, columns);
    QSet<int> goods;
    const auto take = [&goods](const QVariantList &r) { goods.insert(r.value(0).toInt()); };
    // When QueryRows does not answer, the same statement is opened as an ordinary query. Both ways
    // feed the same set, so a number met twice does no harm.
    if (!dmsql::QueryRows(info, sql, c.Values, take, nullptr)) {
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(info, sql, c.Values);
        for (q->First(); !q->Eof(); q->Next())
            take({q->Fields(0)->AsVariant()});
    }
    return goods;
}

// What a walk over every goods item knows of the additional information
// before it starts: which goods items have quantity rows and energy rows.
struct TDinfoPresence
{
    QSet<int> Quantity;
    QSet<int> Energy;
};

} // namespace

// Sums KOLVO over the rows of one goods item. The result says whether `sum` may be written: false
// means that the stored text should be kept.
bool SumDinfoQuantity(const QString &nd, int npp, int g32, bool adjustment, QString &sum,
                      const QString &typNgr)
{
    TcdsTable *info = adjustment ? dm->kdtdinfo : dm->DCLDINFO;
    // Starts at 3, since KOLVO and G32 take %1 and %2.
    TDinfoConditions c = dinfoQuantityConditions(nd, npp, adjustment, typNgr, 3);
    QStringList columns{QStringLiteral("KOLVO"), QStringLiteral("G32")};
    columns += c.Columns;
    c.Values.append({QStringLiteral("G32"), g32});
    const QString sql = QStringLiteral("SELECT SUM(%1), COUNT(*) FROM %0 WHERE %2 = :G32 AND ") + c.Sql;
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(info, dmsql::Text(info, sql, columns), c.Values);
    // A sum without GROUP BY yields one row even when nothing matches, so an empty result is no
    // answer at all and not a sum of nothing.
    if (q->IsEmpty())
        return false;
    sum = q->Fields(0)->AsString();
    TField *count = q->Fields(1);
    // The row count separates "no rows" from "rows without quantities". No rows: true with an
    // empty sum, which clears the text. Three rows with an empty sum: false. Two rows with a sum
    // of 150: true.
    return count->IsNull() || count->AsInteger() == 0 || !sum.isEmpty();
}

// A zero amount is left out. 12 and 3 give "Принято 12 тыс. кВт.ч., отдано 3 тыс. кВт.ч."; two
// zeros give an empty text, which clears the field when written.
QString EnergyText(double received, double given)
{
    QStringList parts;
    if (received != 0)
        parts.append(QStringLiteral("Принято %1 тыс. кВт.ч.").arg(FloatToStr(received)));
    if (given != 0)
        parts.append(QStringLiteral("отдано %1 тыс. кВт.ч.").arg(FloatToStr(given)));
    return parts.join(QStringLiteral(", "));
}

void WriteEnergyText(TDataSet *goodsRow, TcdsTable *infoTable)
{
    if (!goodsRow || !infoTable)
        return;
    // The table itself tells which case this is, so the caller has to pass dm's own table and not
    // another one with the same columns.
    const bool adjustment = infoTable == dm->kdtdinfo;
    // Starts at 4, after IND_TEXT, KOLVO and G32.
    TDinfoConditions c =
        dinfoEnergyConditions(writersText(goodsRow, "ND"), writersNpp(goodsRow), adjustment, 4);
    QStringList columns{QStringLiteral("IND_TEXT"), QStringLiteral("KOLVO"), QStringLiteral("G32")};
    columns += c.Columns;
    c.Values.append({QStringLiteral("G32"), writersG32(goodsRow)});
    // Grouping by IND_TEXT gives one total for each code, so each amount below is assigned and not
    // added up.
    const QString sql = QStringLiteral("SELECT %1, SUM(%2) AS KOLVO FROM %0 WHERE %3 = :G32 AND ") + c.Sql +
                        QStringLiteral(" GROUP BY %1 ORDER BY %1");
    const std::unique_ptr<TcdsQuery> q =
        dmsql::Open(infoTable, dmsql::Text(infoTable, sql, columns), c.Values);
    double received = 0, given = 0;
    for (q->First(); !q->Eof(); q->Next()) {
        const double amount = q->Fields(1)->AsFloat();
        // The conditions let through codes 201 and 202 alone, so the other branch is 202. With no
        // rows both amounts stay 0 and the text is cleared.
        if (q->Fields(0)->AsString().trimmed() == u"201")
            received = amount;
        else
            given = amount;
    }
    writersSet(goodsRow, "G31_91", EnergyText(received, given));
    PostIfEditing(goodsRow);
}

void WriteDinfoTexts(bool onlyCurrent, bool adjustment, TPrintTextPool &pool)
{
    TWriterLock lock;
    const auto count = [](const TRecords &items, TDataSet *row) { WriteG3160Count(items, row); };
    TcdsTable *info = adjustment ? dm->kdtdinfo : dm->DCLDINFO;
    // A walk over every goods item asks the per-item queries only of the
    // goods items that have such rows; the others get what the queries
    // answer of no rows (no sum, no energy text).
    std::optional<TDinfoPresence> presence;
    // Two queries for the whole declaration replace two for each goods item. For a single item
    // that saves nothing, and without a database behind the table the set stays unset and each
    // item is asked separately.
    if (!onlyCurrent && writersGoods(adjustment)->Active() && !writersGoods(adjustment)->IsEmpty() &&
        dmsql::HasDatabase(info)) {
        const QString nd = adjustment ? writersText(dm->kdt, "ND") : writersNd();
        const int npp = adjustment ? writersNpp(dm->kdt) : 0;
        // The adjustment number is that of the sheet, the same one the walk filters its rows by,
        // so the sets fit the rows that are visited.
        presence = TDinfoPresence{
            dinfoGoodsWithRows(info, dinfoQuantityConditions(nd, npp, adjustment, QStringLiteral("10"), 2)),
            dinfoGoodsWithRows(info, dinfoEnergyConditions(nd, npp, adjustment, 2))};
    }
    const auto energy = [&](TcdsTable *goods) {
        if (presence && !presence->Energy.contains(writersG32(goods))) {
            writersSet(goods, "G31_91", EnergyText(0, 0));
            PostIfEditing(goods);
            return;
        }
        WriteEnergyText(goods, info);
    };
    // A walk over all items sends its posts in one batch; the current row alone is posted
    // directly.
    writersForEachGoods(onlyCurrent, adjustment, !onlyCurrent, [&](TcdsTable *goods) {
        const int g32 = writersG32(goods);
        const QString nd = adjustment ? writersText(dm->kdt, "ND") : writersNd();
        const int npp = adjustment ? writersNpp(goods) : 0;
        const auto part = [&](int number, const char *field) {
            // Checked before the function is looked for, so a field that may not be filled does
            // not cause a log entry about a missing service.
            if (!writersMayFill(goods, QLatin1String(field)))
                return;
            const auto &texts = BoxPrintTexts().G31PartText;
            if (!texts) {
                writersLogOnce("тексты для печати частей графы 31");
                return;
            }
            if (const std::optional<QString> text = texts(number, nd, npp, g32))
                writersSet(goods, field, *text);
        };
        const auto quantity = [&] {
            QString sum;
            // An item known to have no such rows skips the query and writes the empty sum, just as
            // SumDinfoQuantity would have answered.
            if ((presence && !presence->Quantity.contains(g32)) ||
                SumDinfoQuantity(nd, npp, g32, adjustment, sum, QStringLiteral("10")))
                writersSet(goods, "G3110_2", sum);
        };
        // The main declaration has no correction marks to ask about, so each of its texts is
        // worked out again; writersSet then leaves alone those that came out the same.
        if (!adjustment) {
            RebuildGoodsDescription(nd, 0, goods);
            // Rendering also runs the callback, so G3160 is updated together with this text.
            writersSet(goods, "G3161", writersRender(pool, g32, goods, 53, count));
            writersSet(goods, "G3181", writersRender(pool, g32, goods, 54));
            writersSet(goods, "G31_51", writersRender(pool, g32, goods, 57));
            writersSet(goods, "G3110_3", writersRender(pool, g32, goods, 69));
            quantity();
            part(14, "G31_14TEXT");
            part(16, "G31_16TEXT");
            energy(goods);
            return;
        }
        // the boxes whose correction writes each text again (lines 3, 4, 5, 9 and 10
        // of box 31, its parts 14 and 16)
        static const QStringList description{QStringLiteral("G312"),
                                             QStringLiteral("G312OUTSIDE"),
                                             QStringLiteral("G312C"),
                                             QStringLiteral("G312Hash"),
                                             QStringLiteral("G315C"),
                                             QStringLiteral("G315CN"),
                                             QStringLiteral("G315C2"),
                                             QStringLiteral("G315CN2"),
                                             QStringLiteral("G31_1OUTSIDEHash"),
                                             QStringLiteral("G31_1GROUPHash"),
                                             QStringLiteral("G31_1DESCRHash"),
                                             QStringLiteral("G31_SNHash"),
                                             QStringLiteral("G31_D1_COMP"),
                                             QStringLiteral("G31_D2_COMP")};
        static const QStringList line3{QStringLiteral("G3161"), QStringLiteral("G3160"),
                                       QStringLiteral("G31_3Hash")};
        static const QStringList line4{QStringLiteral("G3181"), QStringLiteral("G31_4Hash")};
        static const QStringList line5{QStringLiteral("G31_51"), QStringLiteral("G31_5Hash")};
        static const QStringList power{QStringLiteral("G31_91"), QStringLiteral("G31_1POWERHash")};
        static const QStringList line10{QStringLiteral("G3110_1"), QStringLiteral("G3110_2"),
                                        QStringLiteral("G3110_3"), QStringLiteral("G3110_3Hash")};
        static const QStringList part14{QStringLiteral("G31_14TEXT"), QStringLiteral("G3114Hash")};
        static const QStringList part16{QStringLiteral("G31_16TEXT"), QStringLiteral("G3116Hash")};
        // A name added to one of the lists above gets in here by itself. A new list has to be
        // added to this sum, or the early return below would skip items where just that list is
        // corrected.
        static const QStringList any = description + line3 + line4 + line5 + power + line10 + part14 + part16;
        const auto corrected = [&](const QStringList &names) {
            return IsKdtGroupCorrected(nd, npp, g32, names);
        };
        // one question for the item first: most goods items of an adjustment
        // have none of these boxes corrected, and then none of the texts below
        // is written (nothing is written before a check says yes)
        if (!corrected(any))
            return;
        if (corrected(description))
            RebuildGoodsDescription(nd, npp, goods);
        // The adjustment has text kinds of its own: 162 stands where the main declaration uses 53,
        // 163 for 54, 169 for 57 and 205 for 69.
        if (corrected(line3))
            writersSet(goods, "G3161", writersRender(pool, g32, goods, 162, count));
        if (corrected(line4))
            writersSet(goods, "G3181", writersRender(pool, g32, goods, 163));
        if (corrected(line5))
            writersSet(goods, "G31_51", writersRender(pool, g32, goods, 169));
        if (corrected(power))
            energy(goods);
        if (corrected(line10)) {
            writersSet(goods, "G3110_3", writersRender(pool, g32, goods, 205));
            quantity();
        }
        if (corrected(part14))
            part(14, "G31_14TEXT");
        if (corrected(part16))
            part(16, "G31_16TEXT");
    });
}

// --- packages -------------------------------------------------------------------------------------

void SummarisePackages(const TRecords &items, TDataSet *row)
{
    if (!row)
        return;
    const bool mayFillSign = writersMayFill(row, QStringLiteral("G3110"));
    // Without packages the sign becomes 0 and the number of places is left as it stands.
    if (items.isEmpty()) {
        if (mayFillSign)
            writersSet(row, "G3110", QStringLiteral("0"));
        return;
    }
    // One record with PKSIGN 2 outweighs the rest. Signs 2 and 0 give "2", 0 and 3 give "1", and 3
    // alone gives an empty sign.
    const QString sign = writersIsAny(items, "PKSIGN", "2")   ? QStringLiteral("2")
                         : writersIsAny(items, "PKSIGN", "0") ? QStringLiteral("1")
                                                              : QString();
    int sums[4] = {0, 0, 0, 0};
    for (const TDatasetRecord &r : items) {
        bool ok = false;
        const int s = GetRecordValue(r, QStringLiteral("PKSIGN")).trimmed().toInt(&ok);
        // Keeps the index within the four sums; a record whose sign is missing or not a number is
        // left out of the count.
        if (!ok || s < 0 || s > 3)
            continue;
        // A fraction is cut off for each record before adding, and a count that cannot be read
        // adds 0.
        const double count = GetRecordValue(r, QStringLiteral("PKKOLVO")).toDouble(&ok);
        sums[s] += ok ? int(count) : 0;
    }
    if (mayFillSign)
        writersSet(row, "G3110", sign);
    const bool pallets = CfgCountByPallets();
    const bool packages = CfgCountByPackages();
    // With both count settings off, the number of places already in the field is kept.
    if (!writersMayFill(row, QStringLiteral("G311")) || !(pallets || packages))
        return;
    int places = 0;
    // Take sign 1, 10 packages under sign 0 and 4 under sign 3. Counting by pallets gives 4, by
    // packages 10, by both 14. With no pallets, counting by pallets falls back to the 10 packages,
    // but not when packages are counted too, as the next step adds them and they would count
    // twice.
    if (pallets) {
        places = sums[3];
        if (places <= 0)
            places = sign == u"1" && !packages ? sums[0] : 0;
    }
    if (sign == u"1" && packages)
        places += sums[0];
    writersSet(row, "G311", QString::number(places));
}

void WritePackageTexts(bool onlyCurrent, bool adjustment, TPrintTextPool &pool)
{
    TWriterLock lock;
    const auto summarise = [](const TRecords &items, TDataSet *row) { SummarisePackages(items, row); };
    writersForEachGoods(onlyCurrent, adjustment, !onlyCurrent, [&](TcdsTable *goods) {
        if (adjustment) {
            const int g32 = writersG32(goods);
            const bool corrected = IsKdtGroupCorrected(writersText(dm->kdt, "ND"), writersNpp(goods), g32,
                                                       {QStringLiteral("G311"), QStringLiteral("G311_PART"),
                                                        QStringLiteral("G3110"), QStringLiteral("G313"),
                                                        QStringLiteral("G31_2Hash")});
            // Item 1 is written even without a correction when IsDeclAggrOrPk121 holds: it is the
            // item whose package rows LoadPackagesToPk replaces with the sums of the others.
            if (!corrected && !(IsDeclAggrOrPk121() && g32 == 1))
                return;
        }
        // The callback sets G3110 and G311 during rendering, so these two and G313 change together
        // in one post.
        writersSet(goods, "G313", writersRender(pool, writersG32(goods), goods, -1, summarise));
    });
}

void WritePkTexts(bool onlyCurrent, TPrintTextPool &pool)
{
    WritePackageTexts(onlyCurrent, false, pool);
}

void WriteKdtPkTexts(bool onlyCurrent, TPrintTextPool &pool)
{
    WritePackageTexts(onlyCurrent, true, pool);
}

namespace {

// The packages of every goods item but the first, summed by sign, kind and
// description; null when there are none.
std::unique_ptr<TcdsQuery> writersSumPackagesQuery(bool adjustment)
{
    TcdsTable *pk = adjustment ? dm->kdt_pk : dm->PK;
    // The sum keeps the name PKKOLVO, because LoadPackagesToPk copies the results into the package
    // table by field name.
    QString sql =
        QStringLiteral("SELECT %1, %2, %3, %4, SUM(%5) AS PKKOLVO FROM %0 WHERE %1 = :ND AND NOT (%6 = 1)");
    QStringList columns = {QStringLiteral("ND"),    QStringLiteral("PKSIGN"),  QStringLiteral("PKVID"),
                           QStringLiteral("PKINF"), QStringLiteral("PKKOLVO"), QStringLiteral("G32")};
    dmsql::TValues values = {{QStringLiteral("ND"), writersNd()}};
    if (adjustment) {
        sql += QStringLiteral(" AND %7 = :NPP");
        columns.append(QStringLiteral("NPP"));
        values.append({QStringLiteral("NPP"), writersNpp(dm->kdt)});
    }
    sql += QStringLiteral(" GROUP BY %1, %2, %3, %4");
    std::unique_ptr<TcdsQuery> q = dmsql::Open(pk, dmsql::Text(pk, sql, columns), values);
    // A single row without an ND is treated like an empty result, so the caller can rely on a
    // non-null query having rows to copy.
    if (q->IsEmpty() || (q->RecordCount() == 1 && q->Fields(0)->IsNull()))
        return nullptr;
    return q;
}

} // namespace

// Replaces the package rows of goods item 1 with the packages of all other items, summed up, and
// then rewrites its texts. It returns false, with nothing changed, unless the declaration type,
// the setting and the current goods item call for it; an adjustment also needs its package mark
// corrected.
bool LoadPackagesToPk(bool adjustment)
{
    if (!IsDeclAggrOrPk121() || !CfgCargoPlacesCommonGoods() || writersG32(dm->Doblist) != 1)
        return false;
    const QString nd = writersNd();
    const int npp = adjustment ? writersNpp(dm->kdt) : 0;
    if (adjustment && !IsKdtGroupCorrected(nd, npp, 1, {QStringLiteral("G31_2Hash")}))
        return false;
    TcdsTable *pk = adjustment ? dm->kdt_pk : dm->PK;
    // The sums are read by SQL, so a row still being edited has to be stored first.
    PostIfEditing(pk);
    const std::unique_ptr<TcdsQuery> sums = writersSumPackagesQuery(adjustment);
    // the rows of goods item 1 (of the adjustment) go, the sums take their place
    TGoodsDigestList before;
    // Taken before the deletion, since the registration at the end is given the earlier state of
    // the rows.
    if (adjustment)
        FillGoodsNumberList(pk, before);
    pk->DisableControls();
    const auto enable = qScopeGuard([pk] { pk->EnableControls(); });
    for (pk->First(); !pk->Eof();) {
        bool own =
            writersText(pk, "ND") == nd && writersG32(pk) == 1 && (!adjustment || writersNpp(pk) == npp);
        // Delete leaves the cursor on the following row; a Next after it would skip that row.
        if (own)
            pk->Delete();
        else
            pk->Next();
    }
    if (sums)
        for (sums->First(); !sums->Eof(); sums->Next()) {
            pk->Append();
            for (int i = 0; i < sums->FieldCount(); ++i) {
                TField *from = sums->Fields(i);
                // Fields are matched by name, and empty values are not copied. ND comes along this
                // way, being the first column of the query.
                if (TField *to = pk->FindField(from->FieldName()); to && !from->IsNull())
                    to->SetAsVariant(from->AsVariant());
            }
            // The query filters by NPP but does not return it, and the other items' G32 is not
            // returned either, so both are set by hand.
            if (adjustment)
                pk->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
            pk->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
            pk->Post();
        }
    auto pool = CreatePrintTextPool();
    QString text;
    // The pool is made after the rows were replaced, so the texts below show the new sums.
    GeneratePrintTexts(adjustment ? QStringLiteral("KDT_PK") : QStringLiteral("PK"), pk, *pool, text, nullptr,
                       {QStringLiteral("PKSIGN"), QStringLiteral("PKVID"), QStringLiteral("PKKOLVO")},
                       GetDeclType());
    // Just the current goods row is written, which the check at the start found to be item 1.
    if (adjustment)
        WriteKdtPkTexts(true, *pool);
    else
        WritePkTexts(true, *pool);
    if (adjustment) {
        if (const auto &reg = KdtCorrectionQueries().RegisterRecordCorrections)
            reg(pk, 70, before);
        else
            writersLogOnce("регистрация корректировок упаковок (КДТ)");
    }
    return true;
}

// --- the customs value declaration -----------------------------------------------------------------

namespace {

// Each entry of the map is a field, the text kind to use when formTest holds, and the kind to use
// otherwise.
void writersDtsInfo(TPrintTextPool &pool, bool formTest,
                    std::initializer_list<std::tuple<const char *, int, int>> map)
{
    TcdsTable *dts = dm->dts;
    if (!dts->Active() || dts->IsEmpty())
        return;
    TWriterLock lock;
    EditIfBrowsing(dts);
    // The texts of this sheet are in group 0, as they belong to no goods item.
    for (const auto &[field, ifForm, otherwise] : map)
        writersSet(dts, field, writersRender(pool, 0, dts, formTest ? ifForm : otherwise));
    PostIfEditing(dts);
}

// Gives 0 when there is no Form field; the callers below then use their second set of kinds.
int writersDtsForm()
{
    return writersField(dm->dts, "Form") ? writersField(dm->dts, "Form")->AsInteger() : 0;
}

} // namespace

// Registered for forms 1 and 3. On form 1 the field D06 takes kind 203, on any other form 233.
void WriteDtsDinfo13(bool, TPrintTextPool &pool)
{
    writersDtsInfo(pool, writersDtsForm() == 1,
                   {{"D0302", 204, 234}, {"D04011", 201, 231}, {"D05_dop", 202, 232}, {"D06", 203, 233}});
}

// The counterpart for forms 2 and 4: D05A takes kind 252 on form 2 and 242 otherwise.
void WriteDtsDinfo24(bool, TPrintTextPool &pool)
{
    writersDtsInfo(pool, writersDtsForm() == 2,
                   {{"D0302", 254, 244}, {"D04011", 251, 241}, {"D05A", 252, 242}, {"D08C", 253, 243}});
}

void WriteDtsGinfo(bool onlyCurrent, TPrintTextPool &pool)
{
    TWriterLock lock;
    TcdsTable *sheet = dm->dts_dob;
    // Stored before the walk begins, because moving through the goods changes the row this sheet
    // shows.
    PostIfEditing(sheet);
    // the DTS goods sheet shows the row of the current goods item
    writersForEachGoods(onlyCurrent, false, false, [&](TcdsTable *goods) {
        // Tested for each goods item and not once before the walk, as the sheet may have a row for
        // one item and none for the next.
        if (!sheet->Active() || sheet->IsEmpty())
            return;
        // The sheet's own goods number selects the pool group; the number of the goods row is used
        // when the sheet has no D32.
        const int d32 =
            writersField(sheet, "D32") ? writersField(sheet, "D32")->AsInteger() : writersG32(goods);
        writersSet(sheet, "DINFO", writersRender(pool, d32, sheet, -1));
        // The walk posts the goods table alone, so the sheet has to be posted here before the
        // goods cursor moves on.
        PostIfEditing(sheet);
    });
}

// --- boxes 20 and 52 -----------------------------------------------------------------------------------

void UpdateG20Text(const QString &nd)
{
    const auto &g20 = BoxPrintTexts().G20Text;
    if (!g20) {
        writersLogOnce("текст для печати графы 20");
        return;
    }
    int count = 0;
    // The function returns the text and puts the number of entries into `count`. Without a text
    // both stored fields are kept.
    const std::optional<QString> text = g20(nd, count);
    if (!text)
        return;
    // The lock is taken once there is something to write; the text above is worked out without it.
    TWriterLock lock;
    writersSet(dm->Decl, "G20Text", *text);
    writersSet(dm->Decl, "G20Count", count != 0 ? QString::number(count) : QString());
    PostIfEditing(dm->Decl);
}

void UpdateG52Text(const QString &nd)
{
    const auto &g52 = BoxPrintTexts().G52Text;
    if (!g52) {
        writersLogOnce("текст для печати графы 52");
        return;
    }
    const std::optional<QString> text = g52(nd);
    if (!text)
        return;
    TWriterLock lock;
    writersSet(dm->decl_reg, "G52text", *text);
    PostIfEditing(dm->decl_reg);
}

// --- box 44 of every goods item ---------------------------------------------------------------------

std::unique_ptr<TcdsQuery> OpenDeclarationRows(TcdsTable *table)
{
    // The rows are read by SQL, so an edit still open in the table would be missing from the
    // result.
    PostIfEditing(table);
    QString sql = QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND");
    const QStringList columns = {QStringLiteral("ND"), QStringLiteral("NPP")};
    dmsql::TValues values = {{QStringLiteral("ND"), writersNd()}};
    // The NPP column is listed above in either case, but its condition is added for adjustment
    // tables that have the field.
    if (IsKdtComponent(table) && table->FindField(QStringLiteral("NPP"))) {
        sql += QStringLiteral(" AND %2 = :NPP"); // the rows of the current adjustment
        values.append({QStringLiteral("NPP"), writersNpp(dm->kdt)});
    }
    // in the order of the table's key, so documents come as the table shows them
    QStringList order;
    // ND is left out of the order, since the condition already holds it to one value.
    for (const QString &key : table->KeyFields())
        if (table->FindField(key) && key.compare(u"ND", Qt::CaseInsensitive) != 0)
            order.append(dmsql::Column(table, key));
    sql = dmsql::Text(table, sql, columns);
    // Added after the placeholders have been replaced, because these names have already been
    // through dmsql::Column.
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return dmsql::Open(table, sql, values);
}

// Makes the texts of one table from its stored rows and writes them for all goods items. It
// returns false, before reading anything, when the table has no writer or no declaration is open.
bool GenerateAndWriteTexts(const QString &tableName, TcdsTable *table, const QStringList &names)
{
    const TSupplementWriter writer = FindSupplementWriter(tableName);
    if (!writer || !dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return false;
    const std::unique_ptr<TcdsQuery> rows = OpenDeclarationRows(table);
    auto pool = CreatePrintTextPool();
    QString text;
    GeneratePrintTexts(tableName, rows.get(), *pool, text, nullptr, names, GetDeclType());
    // The pool holds the rows of the whole declaration, so the writer is told to go over every
    // item and not just the current one.
    writer(false, *pool);
    return true;
}

bool RegenerateG44Texts()
{
    return GenerateAndWriteTexts(QStringLiteral("DECL_G44"), dm->Decl_G44, {});
}
