// SPDX-License-Identifier: GPL-3.0-or-later
// The rate lookup, the formulas of the fee rows and the loads of the fee
// tables from the declarations of "Данные".
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "modules/zrnEnvFee/envfeedm.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/app/zrn_appwindowintf.h"

#include <QtCore/QScopeGuard>

#include <cmath>

namespace envfee {

namespace {

// A missing dataset, an unknown field and a null all read as 0, so the formulas below treat an
// unfilled value as zero and cannot tell it from one that was entered.
double EnvFeeNumber(const TDataSet *ds, const char *field)
{
    const TField *f = ds ? ds->FindField(QLatin1String(field)) : nullptr;
    return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

// Goes through FieldByName, unlike the lenient reader above. Callers put the dataset into edit or
// insert state first, by EditDataSet or Append.
void EnvFeeSetFloat(TDataSet *ds, const char *field, double value)
{
    ds->FieldByName(QLatin1String(field))->SetAsFloat(value);
}

// A date as the query gives it: a date field, a day number or a text.
QDate EnvFeeDate(const TField *f)
{
    if (!f || f->IsNull())
        return QDate();
    if (f->DataType() == ftDate || f->DataType() == ftDateTime || f->DataType() == ftTimeStamp)
        return DateTimeToQDateTime(f->AsDateTime()).date();
    const QVariant v = f->AsVariant();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    // Only the first ten characters are parsed, so a time after the date does no harm: "2024-03-15
    // 10:00" is read as "2024-03-15". The ISO form is tried before the dotted one.
    const QString text = v.toString().trimmed();
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(text.left(10), QStringLiteral("dd.MM.yyyy"));
    // A text is taken for a day number only when both date forms failed. Values of 1 or less are
    // refused, so a "0" gives an invalid date, not a day at the start of the count.
    bool number = false;
    const double serial = text.toDouble(&number);
    if (!date.isValid() && number && serial > 1)
        date = DateTimeToQDateTime(serial).date();
    return date;
}

// Fields of `target` that the source has under the same name (NPP aside).
void EnvFeeCopySameNamed(TDataSet *source, TDataSet *target)
{
    // The loop runs over the target's fields, so source columns the target lacks are ignored. Null
    // sources are skipped too, which leaves whatever the target row already holds.
    for (int i = 0; i < target->FieldCount(); ++i) {
        TField *to = target->Fields(i);
        if (to->FieldName().compare(QStringLiteral("NPP"), Qt::CaseInsensitive) == 0 ||
            to->FieldKind() != fkData)
            continue;
        const TField *from = source->FindField(to->FieldName());
        if (!from || from->IsNull())
            continue;
        // Dates take the way through EnvFeeDate because the source may carry them as text or as a
        // number. One that cannot be read leaves the target field as it was.
        if (to->DataType() == ftDate || to->DataType() == ftDateTime) {
            const QDate date = EnvFeeDate(from);
            if (date.isValid())
                to->SetAsDateTime(QDateToDateTime(date));
        } else {
            to->SetAsVariant(from->AsVariant());
        }
    }
}

void EnvFeeStatus(const QString &text)
{
    if (const ComPtr<IZRNAppStatus> status = HostService<IZRNAppStatus>())
        status->SetStatusText(text);
}

// The host's busy state around a load, ended in every case.
class TEnvFeeBusy
{
public:
    // The service may be absent. The pointer is kept so that EndUpdate goes to the same object
    // that got BeginUpdate, also when a load leaves by an exception.
    TEnvFeeBusy() : m_updatable(HostService<IZRNUpdatable>())
    {
        EnvFeeStatus(QString());
        if (m_updatable)
            m_updatable->BeginUpdate();
    }
    ~TEnvFeeBusy()
    {
        if (m_updatable)
            m_updatable->EndUpdate();
    }

private:
    ComPtr<IZRNUpdatable> m_updatable;
};

// A batch of posts on a table: sent on the normal path, taken back when the work fails.
class TEnvFeeBatch
{
public:
    // The table is held by a plain pointer and must outlive the batch. Unless End was reached, the
    // destructor cancels the posts.
    explicit TEnvFeeBatch(TcdsTable *table) : m_table(table) { m_table->BeginBatchPost(); }
    ~TEnvFeeBatch()
    {
        if (m_open)
            m_table->CancelBatchPost();
    }
    void End()
    {
        // Cleared before the call, so that an exception from EndBatchPost is not followed by
        // CancelBatchPost on the same batch.
        m_open = false;
        m_table->EndBatchPost();
    }

private:
    TcdsTable *m_table;
    bool m_open = true;
};

} // namespace

// Keeps the rates found while it lives (loads and calculations nest).
class TEnvFeeRateCache
{
public:
    explicit TEnvFeeRateCache(Tdm &dm) : m_dm(dm) { ++m_dm.m_cacheDepth; }
    ~TEnvFeeRateCache()
    {
        // Only the outermost holder empties the maps. LoadAllDeclarations raises the depth to 1
        // and each LoadDeclaration inside takes it to 2 and back to 1, so rates found for one
        // declaration serve the next. At depth 0 nothing is cached, and a later run reads the
        // tables afresh.
        if (--m_dm.m_cacheDepth == 0) {
            m_dm.m_rates.clear();
            m_dm.m_names.clear();
        }
    }

private:
    Tdm &m_dm;
};

// `recstd` is a percentage of the mass: 20 with a mass of 500 gives 100.
double EnvFeeGoodsRecMass(double recstd, double mass)
{
    return recstd * mass / 100;
}

// The rate is per thousand units of mass, and the sum is rounded to two decimals: a rate of 3000
// on a mass of 100 gives 300.
double EnvFeeGoodsSum(double rate, double recmass)
{
    return RoundToDecimals(rate * recmass / 1000, 2);
}

// `recweight` already has the percentage applied; the caller does that. A rate of 2000, a weight
// of 50 and a coefficient of 1.5 give 150, and no rounding is done here.
double EnvFeePackagingSum(double rate, double recweight, double koef)
{
    return rate * recweight * koef / 1000;
}

// Takes the text between the first two double quotes. Without a quote the result is empty; with an
// opening quote alone it is the rest of the note.
QString EnvFeeGroupName(const QString &note)
{
    const int first = note.indexOf(u'"');
    if (first < 0)
        return QString();
    const int second = note.indexOf(u'"', first + 1);
    return second < 0 ? note.mid(first + 1) : note.mid(first + 1, second - first - 1);
}

// Finds the most specific rate row whose code covers `code`. `info` is written only when the
// answer is true, so on false the caller's values stay as they were.
bool Tdm::LookupRate(int version, const QString &code, const QStringList &documents, const QString &group,
                     TPrz29Info &info)
{
    // The key must name everything the query depends on. A new condition in the SQL needs its
    // value here as well, or one lookup would be answered with the result of another.
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(version).arg(code.trimmed(), group.trimmed(), documents.join(u','));
    // Misses are cached as well: an entry with `found` false answers at once, without a query and
    // without touching `info`.
    if (m_cacheDepth > 0) {
        const auto cached = m_rates.constFind(key);
        if (cached != m_rates.constEnd()) {
            if (cached->found)
                info = cached->info;
            return cached->found;
        }
    }
    // the documents and the group are bound, never written into the text
    QStringList terms;
    // Each document gets a parameter of its own, so two documents give "DOC_N = :DOC0 OR DOC_N =
    // :DOC1". The same numbering is used when the values are bound below. With an empty list the
    // condition is left out.
    for (int i = 0; i < documents.size(); ++i)
        terms << QStringLiteral("DOC_N = :DOC%1").arg(i);
    QStringList sql{QStringLiteral("SELECT CODEMIN, PUNKT, NOTE, MIN, MAX, MIN2 FROM TNVEDALL"),
                    QStringLiteral("WHERE VERSION = :VERSION AND PRIZNAK = 29")};
    if (!terms.isEmpty())
        sql << QStringLiteral("  AND (%1)").arg(terms.join(QStringLiteral(" OR ")));
    // Packaging names its group and gets exactly that one. Goods pass an empty group, and then
    // only groups numbered below 33 are searched.
    if (!group.trimmed().isEmpty())
        sql << QStringLiteral("AND PUNKT = :PUNKT");
    else
        sql << QStringLiteral("AND CAST(PUNKT AS INTEGER) < 33");
    // A table code stands for all codes that begin with it. For 3923300000 the row "3923" matches,
    // since "3923" is not above it and "3923999999" is not below it. The row "392330" matches too
    // and sorts first in descending order, so the longest prefix wins.
    sql << QStringLiteral("AND CODEMIN <= :CODE AND SUBSTR(CODEMIN || '9999999999', 1, 10) >= :CODE")
        << QStringLiteral("ORDER BY CODEMIN DESC");
    auto q = std::make_unique<TcdsQuery>();
    q->SetRemoteServer(tnved_conn);
    q->ConvertQuotes = false;
    q->SetSQL(sql);
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code.trimmed());
    for (int i = 0; i < documents.size(); ++i)
        q->ParamByName(QStringLiteral("DOC%1").arg(i))->SetAsString(documents[i]);
    if (!group.trimmed().isEmpty())
        q->ParamByName(QStringLiteral("PUNKT"))->SetAsString(group.trimmed());
    q->Open();
    if (q->IsEmpty()) {
        if (m_cacheDepth > 0)
            m_rates.insert(key, TRateEntry{});
        return false;
    }
    // Only the first row is read; the descending order made it the closest match.
    info.CODEMIN = EnvFeeText(q.get(), "CODEMIN");
    info.PUNKT = EnvFeeText(q.get(), "PUNKT");
    info.NOTE = q->FieldByName(QStringLiteral("NOTE"))->AsString();
    // In the callers MIN becomes the rate, MAX the percentage in RECSTD and MIN2 the packaging
    // coefficient.
    info.MIN = EnvFeeNumber(q.get(), "MIN");
    info.MAX = EnvFeeNumber(q.get(), "MAX");
    info.MIN2 = EnvFeeNumber(q.get(), "MIN2");
    if (m_cacheDepth > 0)
        m_rates.insert(key, TRateEntry{true, info});
    return true;
}

// An unknown code gives an empty name, and that answer is cached like a found one. The code is
// used as given, without trimming.
QString Tdm::GetNomenclatureName(int version, const QString &code)
{
    const QString key = QStringLiteral("%1|%2").arg(version).arg(code);
    if (m_cacheDepth > 0)
        if (const auto cached = m_names.constFind(key); cached != m_names.constEnd())
            return *cached;
    auto q = std::make_unique<TcdsQuery>();
    q->SetRemoteServer(tnved_conn);
    q->ConvertQuotes = false;
    q->SetSQL({QStringLiteral("SELECT KR_NAIM FROM TNVED4"),
               QStringLiteral("WHERE VERSION = :VERSION AND CODE = :CODE")});
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
    q->Open();
    const QString name = q->IsEmpty() ? QString() : q->Fields(0)->AsString();
    if (m_cacheDepth > 0)
        m_names.insert(key, name);
    return name;
}

// Makes no lookup, hence the unnamed parameters: it works from the RECSTD and RATE already in the
// row. A new row therefore needs setGoodsRate first, and a changed rate in the table reaches an
// existing row through RecalcRow, not through Calculate.
void Tdm::CalcGoodsRow(int, const QStringList &)
{
    EditDataSet(ENVFEE1);
    const double recmass = EnvFeeGoodsRecMass(EnvFeeNumber(ENVFEE1, "RECSTD"), EnvFeeNumber(ENVFEE1, "MASS"));
    EnvFeeSetFloat(ENVFEE1, "RECMASS", recmass);
    EnvFeeSetFloat(ENVFEE1, "SUMMA", EnvFeeGoodsSum(EnvFeeNumber(ENVFEE1, "RATE"), recmass));
    ENVFEE1->Post();
}

// Unlike the goods row, this one refreshes its rate on every call. Without a TNVCODE it returns
// before editing or posting, so callers that may have left the row in edit state post it
// themselves.
void Tdm::CalcPackagingRow(int version, const QStringList &documents)
{
    const QString code = EnvFeeText(ENVFEE2, "TNVCODE");
    if (code.isEmpty())
        return;
    EditDataSet(ENVFEE2);
    TPrz29Info info;
    // When no rate is found, the row keeps its RECSTD, KOEF and RATE, and the sum is still worked
    // out from them.
    if (LookupRate(version, code, documents, EnvFeeText(ENVFEE2, "PKGROUP"), info)) {
        EnvFeeSetFloat(ENVFEE2, "RECSTD", info.MAX);
        EnvFeeSetFloat(ENVFEE2, "KOEF", info.MIN2);
        EnvFeeSetFloat(ENVFEE2, "RATE", info.MIN);
    }
    // With RECSTD 20 and PKWEIGHT 250 the weight is 50; at a RATE of 2000 and a KOEF of 1.5 the
    // sum is 150.
    const double recweight = EnvFeeNumber(ENVFEE2, "RECSTD") * EnvFeeNumber(ENVFEE2, "PKWEIGHT") / 100;
    EnvFeeSetFloat(ENVFEE2, "RECWEIGHT", recweight);
    EnvFeeSetFloat(
        ENVFEE2, "SUMMA",
        EnvFeePackagingSum(EnvFeeNumber(ENVFEE2, "RATE"), recweight, EnvFeeNumber(ENVFEE2, "KOEF")));
    ENVFEE2->Post();
}

// Fills the current goods row, which must be the one the rate was looked up for. CODE and NAME
// come from the matched table code, which may be shorter than the goods' own G33.
void Tdm::setGoodsRate(const TPrz29Info &info, int version)
{
    UpdateFieldString(ENVFEE1->FieldByName(QStringLiteral("CODE")), info.CODEMIN);
    UpdateFieldString(ENVFEE1->FieldByName(QStringLiteral("NGR")), info.PUNKT);
    UpdateFieldString(ENVFEE1->FieldByName(QStringLiteral("NAME")),
                      GetNomenclatureName(version, info.CODEMIN));
    UpdateFieldString(ENVFEE1->FieldByName(QStringLiteral("RECSTD")), FormatFloat2(info.MAX, true));
    UpdateFieldString(ENVFEE1->FieldByName(QStringLiteral("RATE")), FormatFloat2(info.MIN, true));
    UpdateFieldString(ENVFEE1->FieldByName(QStringLiteral("NOTE")),
                      QStringLiteral("Группа № %1 \"%2\"").arg(info.PUNKT, EnvFeeGroupName(info.NOTE)));
}

// True means that the table is one of the two fee tables, not that a rate was found: a goods row
// without a rate stays unchanged and still answers true.
bool Tdm::RecalcRow(int version, TcdsTable *table)
{
    if (table == ENVFEE1) {
        TPrz29Info info;
        if (LookupRate(version, EnvFeeText(ENVFEE1, "G33"), EnvFeeDocuments(), QString(), info)) {
            EditDataSet(ENVFEE1);
            setGoodsRate(info, version);
            CalcGoodsRow(version, EnvFeeDocuments());
        }
    } else if (table == ENVFEE2) {
        CalcPackagingRow(version, EnvFeeDocuments());
    } else {
        return false;
    }
    // The row can still be open for editing here, because a goods row without a rate and a
    // packaging row without a TNVCODE are not posted by the steps above.
    if (table->State() == dsEdit || table->State() == dsInsert)
        table->Post();
    return true;
}

int Tdm::VersionOnDate(const QDate &date)
{
    const QDate day = date.isValid() ? date : QDate::currentDate();
    // The host's answer counts only when it is above zero; otherwise the search goes on in the
    // nomenclature's own list.
    if (EnvFeeHost().VersionForDate)
        if (const int version = EnvFeeHost().VersionForDate(day); version > 0)
            return version;
    // without the host's version service: the nomenclature's own list
    auto q = std::make_unique<TcdsQuery>();
    q->SetRemoteServer(tnved_conn);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT VERSION, DBEGIN, DEND FROM TNVED_VERSIONS ORDER BY VERSION DESC"));
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        const QDate begin = EnvFeeDate(q->FieldByName(QStringLiteral("DBEGIN")));
        const QDate end = EnvFeeDate(q->FieldByName(QStringLiteral("DEND")));
        // Both ends are inclusive, and a missing date leaves that side open. As the list runs from
        // the highest version down, the highest one wins when periods overlap. Zero means that
        // none covers the day.
        if ((!begin.isValid() || begin <= day) && (!end.isValid() || day <= end))
            return q->FieldByName(QStringLiteral("VERSION"))->AsInteger();
    }
    return 0;
}

bool Tdm::VersionExists(int version)
{
    // Where the host offers this check its answer is final, a "no" included; the table is not
    // asked after it.
    if (EnvFeeHost().VersionExists)
        return EnvFeeHost().VersionExists(version);
    std::unique_ptr<TcdsQuery> q = std::make_unique<TcdsQuery>();
    q->SetRemoteServer(tnved_conn);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT VERSION FROM TNVED_VERSIONS WHERE VERSION = :VERSION"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->Open();
    return !q->IsEmpty();
}

// The year itself is tried as the version number first, and only when there is no such version
// does the date decide. For a date in 2024 without version 2024, a valid version 2023 on that date
// is used and logged.
int Tdm::LoadVersion(const QDate &date)
{
    const int year = date.isValid() ? date.year() : QDate::currentDate().year();
    // Kept by year, not by date: the first date asked for in a year settles the version for the
    // others, and a remembered year writes no further log line.
    if (m_versionsByYear.contains(year))
        return m_versionsByYear.value(year);
    // This stays the answer when no version covers the date either, so the result is a year and
    // never 0.
    int version = year;
    if (!VersionExists(year)) {
        if (const int valid = VersionOnDate(date); valid > 0) {
            version = valid;
            LogInfo(QStringLiteral("Экологический сбор: версии ТН ВЭД %1 нет, ставки берутся из версии %2, "
                                   "действующей на дату декларации")
                        .arg(year)
                        .arg(valid),
                    0);
        }
    }
    m_versionsByYear.insert(year, version);
    return version;
}

// Asks in the opposite order to LoadVersion: the version valid on the date comes first, and the
// one by year is only the fallback.
int Tdm::PickVersion()
{
    QDate date = DeclarationDate();
    if (!date.isValid())
        date = QDate::currentDate();
    const int version = VersionOnDate(date);
    return version > 0 ? version : LoadVersion(date);
}

void Tdm::Calculate()
{
    // Checked before anything is posted or calculated, so a host without progress leaves the
    // tables untouched.
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    if (!progress)
        throw EZRNError(QStringLiteral("Интерфейс IZRNProgress не поддерживается."));
    const int version = LoadVersion(DeclarationDate());
    const TEnvFeeRateCache rates(*this);
    PostAll();
    // one transaction for the whole calculation
    TcdsTransaction transaction(ENVFEE1);
    // Walks one table, applying `row` to its current record. On leaving, the locals unwind in
    // reverse: the batch is cancelled if it is still open, then the controls and the position come
    // back, then the progress closes. Keep their order of declaration.
    const auto run = [&](TcdsTable *table, const QString &caption, const std::function<void()> &row) {
        if (!table->Active() || table->IsEmpty())
            return;
        progress->InitProgress(caption, table->RecordCount());
        const auto deinit = qScopeGuard([&] { progress->DeinitProgress(); });
        const QVariant position = table->BeginKeepPosition();
        table->DisableControls();
        const auto enable = qScopeGuard([&] {
            table->EnableControls();
            table->EndKeepPosition(position);
        });
        TEnvFeeBatch batch(table);
        for (table->First(); !table->Eof(); table->Next()) {
            row();
            progress->StepProgress();
        }
        batch.End();
    };
    run(ENVFEE1, QStringLiteral("Расчет экологического сбора по товарам, упаковке"),
        [&] { CalcGoodsRow(version, EnvFeeDocuments()); });
    run(ENVFEE2, QStringLiteral("Расчет экологического сбора по упаковке"),
        [&] { CalcPackagingRow(version, EnvFeeDocuments()); });
    // Reached only when both tables went through; an exception in either run skips the commit.
    transaction.Commit();
}

bool Tdm::LoadGoods(int version, const QString &nd, const QStringList &documents)
{
    // Earlier rows of this declaration go first, so loading it again does not double them.
    ENVFEE1->DeleteWhere(QStringLiteral("NPP;ND"), {TVarRec(0), TVarRec(nd)}, ENVFEE1->Active());
    // A null ECO counts as subject to the fee; only an explicit 0 leaves the goods out.
    std::unique_ptr<TcdsQuery> q =
        DataQuery(QStringLiteral("SELECT * FROM Doblist WHERE ND = :ND AND (ECO IS NULL OR ECO <> 0)"));
    q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    q->Open();
    bool appended = false;
    TEnvFeeBatch batch(ENVFEE1);
    for (q->First(); !q->Eof(); q->Next()) {
        TPrz29Info info;
        // Goods without a rate get no row at all, and so do not count towards the result.
        if (!LookupRate(version, EnvFeeText(q.get(), "G33"), documents, QString(), info))
            continue;
        ENVFEE1->Append();
        EnvFeeCopySameNamed(q.get(), ENVFEE1);
        // The order matters: the rate and MASS must be in the row before CalcGoodsRow, which reads
        // them back and posts the row. MASS is rounded up, so 12.1 becomes 13.
        setGoodsRate(info, version);
        EnvFeeSetFloat(ENVFEE1, "MASS", std::ceil(EnvFeeNumber(q.get(), "G38")));
        CalcGoodsRow(version, documents);
        appended = true;
    }
    batch.End();
    return appended;
}

// The difference G35 - G38 of the goods item, rounded to three decimals, for packaging that has no
// weight of its own. It is 0 when the item is not found or the difference is null.
double Tdm::DefaultPackagingWeight(const QString &nd, int g32)
{
    std::unique_ptr<TcdsQuery> q =
        DataQuery(QStringLiteral("SELECT G35 - G38, G38 - G38_2 FROM Doblist WHERE ND = :ND AND G32 = :G32"));
    q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    q->ParamByName(QStringLiteral("G32"))->SetAsInteger(g32);
    q->Open();
    if (q->IsEmpty() || q->Fields(0)->IsNull())
        return 0;
    return RoundToDecimals(q->Fields(0)->AsFloat(), 3);
}

// Adds one row for each kind, group and code of packaging in a goods item, and answers whether any
// row was added or changed. Any standard exception comes out as EZRNError naming the declaration.
bool Tdm::LoadPackaging(int version, const QString &nd, const QStringList &documents)
{
    try {
        ENVFEE2->DeleteWhere(QStringLiteral("NPP;ND"), {TVarRec(0), TVarRec(nd)}, ENVFEE2->Active());
        std::unique_ptr<TcdsQuery> q = DataQuery(QStringLiteral(
            "SELECT ND, G32, PKSIGN, PKVID, PKGROUP, PKCODE, SUM(PKKOLVO) AS PKKOLVO, SUM(PK.PKWEIGHT) "
            "AS PKWEIGHT FROM PK\nWHERE ND = :ND\nGROUP BY ND, G32, PKSIGN, PKVID, PKGROUP, PKCODE\n"
            "ORDER BY ND, G32"));
        q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
        q->Open();
        bool changed = false;
        TEnvFeeBatch batch(ENVFEE2);
        for (q->First(); !q->Eof(); q->Next()) {
            const QString kind = EnvFeeText(q.get(), "PKVID");
            if (kind.isEmpty())
                continue;
            QString code = EnvFeeText(q.get(), "PKCODE");
            QString group = EnvFeeText(q.get(), "PKGROUP");
            QString name;
            const bool reference = bool(EnvFeeHost().ClassifierRecord);
            // The classifier only fills gaps: a code or group given in the declaration wins over
            // the one of its packaging kind.
            if (reference) {
                const QVariantMap kindRecord = EnvFeeHost().ClassifierRecord(2013, kind);
                if (code.isEmpty())
                    code = kindRecord.value(QStringLiteral("CODE_769")).toString().trimmed();
                if (group.isEmpty())
                    group = kindRecord.value(QStringLiteral("GROUP_ECO")).toString().trimmed();
                name = kindRecord.value(QStringLiteral("NAME")).toString();
            }
            // Both are needed, as they are part of the row's key; packaging that still lacks one
            // is skipped.
            if (code.isEmpty() || group.isEmpty())
                continue;
            const int g32 = q->FieldByName(QStringLiteral("G32"))->AsInteger();
            const double weight = EnvFeeNumber(q.get(), "PKWEIGHT");
            const QVariantList key{m_number, nd, g32, kind, group.toInt(), code.toInt()};
            // The query grouped the rows before the gaps were filled, so two of them can now share
            // a key. Their weights are then added, 10 and 5 giving 15, and the other fields stay
            // as the first row set them.
            if (ENVFEE2->Locate(QStringLiteral("NPP;ND;G32;PKVID;PKGROUP;PKCODE"), key)) {
                EditDataSet(ENVFEE2);
                EnvFeeSetFloat(ENVFEE2, "PKWEIGHT", EnvFeeNumber(ENVFEE2, "PKWEIGHT") + weight);
            } else {
                ENVFEE2->Append();
                EnvFeeCopySameNamed(q.get(), ENVFEE2);
                UpdateFieldString(ENVFEE2->FieldByName(QStringLiteral("PKGROUP")), group);
                UpdateFieldString(ENVFEE2->FieldByName(QStringLiteral("PKCODE")), code);
                UpdateFieldString(ENVFEE2->FieldByName(QStringLiteral("PKNAME")), name);
                if (reference) {
                    const QVariantMap material = EnvFeeHost().ClassifierRecord(5031, group);
                    UpdateFieldString(ENVFEE2->FieldByName(QStringLiteral("GRNAME")),
                                      material.value(QStringLiteral("NAME")).toString());
                    UpdateFieldString(ENVFEE2->FieldByName(QStringLiteral("TNVCODE")),
                                      material.value(QStringLiteral("TNVED")).toString().trimmed());
                    UpdateFieldString(ENVFEE2->FieldByName(QStringLiteral("PKABBR")),
                                      material.value(QStringLiteral("ABBR1_769")).toString().trimmed());
                }
                // A weight given in the declaration is kept; only a zero or missing one is
                // replaced.
                if (EnvFeeNumber(ENVFEE2, "PKWEIGHT") == 0)
                    EnvFeeSetFloat(ENVFEE2, "PKWEIGHT", DefaultPackagingWeight(nd, g32));
                const double count = EnvFeeNumber(q.get(), "PKKOLVO");
                if (EnvFeeText(q.get(), "PKSIGN") == QStringLiteral("3") && count != 0) {
                    // `weight` is the declared one, not the default set above. Four pallets
                    // without a declared weight therefore give "Паллеты: 4 шт", even if PKWEIGHT
                    // was filled from the goods item.
                    const QString note = weight != 0
                                             ? QStringLiteral("Паллеты: %1 шт общим весом: %2")
                                                   .arg(FormatFloat2(count, true), FormatFloat2(weight, true))
                                             : QStringLiteral("Паллеты: %1 шт").arg(qRound64(count));
                    UpdateFieldString(ENVFEE2->FieldByName(QStringLiteral("NOTE")), note);
                }
            }
            CalcPackagingRow(version, documents);
            // CalcPackagingRow posts only rows with a TNVCODE. The others must be posted here,
            // before Locate or Append moves on to another row.
            if (ENVFEE2->State() == dsEdit || ENVFEE2->State() == dsInsert)
                ENVFEE2->Post();
            changed = true;
        }
        batch.End();
        return changed;
    } catch (const std::exception &e) {
        // EZRNError carries its text as a QString; for other exceptions what() is read as UTF-8.
        // By this point the batch has already been cancelled by the unwinding.
        const QString message = dynamic_cast<const EZRNError *>(&e)
                                    ? static_cast<const EZRNError &>(e).message()
                                    : QString::fromUtf8(e.what());
        throw EZRNError(QStringLiteral("Ошибка при обработке декларации %1:\r\n%2").arg(nd, message));
    }
}

// Returns the query with its parameter set but not opened; the caller opens it. The aliases are
// the field names of the fee tables, which is how EnvFeeCopySameNamed finds them. The left join
// keeps a declaration without a register row, its contact columns being null.
std::unique_ptr<TcdsQuery> Tdm::DeclarationQuery(const QString &nd)
{
    // the columns the declaration and its register row both have are named by their table
    std::unique_ptr<TcdsQuery> q = DataQuery(QStringLiteral(
        "SELECT Decl.ND, Decl.Abbr AS ABBR, Decl.G07, Decl.G542, Decl.G082 AS NAME, Decl.G084C AS INN, "
        "Decl.G087 AS "
        "KPP, "
        "Decl.G083 AS ADDR01, Decl.G08OKATO AS OKATO, Decl.G08OKTMO AS OKTMO,\n"
        "decl_reg.G080 AS OGRN, decl_reg.G08PHONE AS PHONE, decl_reg.G08MAILTO AS EMAIL, decl_reg.G083POST "
        "AS "
        "POST01, decl_reg.G08OKTMO AS OKTMO01 FROM Decl\nLEFT JOIN decl_reg ON decl_reg.ND = Decl.ND\n"
        "WHERE Decl.ND = :ND"));
    q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    return q;
}

// Replaces the declaration's header, then finds or adds the payer. The header has to come first,
// because the payer is looked up by the INN just written to it.
void Tdm::LoadPayer(const QString &nd, TDataSet *declaration)
{
    OpenForKeys(ENVFEEH, {QStringLiteral("NPP"), QStringLiteral("ND")}, {QStringLiteral("0"), nd});
    if (!ENVFEEH->IsEmpty())
        ENVFEEH->Delete();
    ENVFEEH->Append();
    EnvFeeCopySameNamed(declaration, ENVFEEH);
    ENVFEEH->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
    ENVFEEH->Post();

    OpenForKeys(ENVFEEL, {QStringLiteral("NPP"), QStringLiteral("INN")},
                {QString::number(m_number), EnvFeeText(ENVFEEH, "INN")});
    // Payers are keyed by INN, so declarations of one payer share a row, and an existing row is
    // not overwritten from the declaration. Only the address fields below are refreshed.
    if (ENVFEEL->IsEmpty()) {
        ENVFEEL->Append();
        EnvFeeCopySameNamed(declaration, ENVFEEL);
    }
    std::unique_ptr<TcdsQuery> q = DataQuery(
        QStringLiteral("SELECT * FROM DECLADDR WHERE ND = :ND AND NGR = 'G08' AND KINDCODE in (2, 3)"));
    q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    q->Open();
    if (!q->IsEmpty()) {
        QStringList parts;
        for (const char *name : {"REGION", "DISTRICT", "TOWN", "CITY", "STREETHOUSE", "HOUSE", "ROOM"})
            parts << EnvFeeText(q.get(), name);
        UpdateFieldString(ENVFEEL->FieldByName(QStringLiteral("ADDR02")),
                          JoinNonEmptyArray(QStringLiteral(", "), parts));
        UpdateFieldString(ENVFEEL->FieldByName(QStringLiteral("POST02")), EnvFeeText(q.get(), "POSTALCODE"));
        UpdateFieldString(ENVFEEL->FieldByName(QStringLiteral("OKTMO02")), EnvFeeText(q.get(), "OKTMO"));
    }
    // An existing payer for whom no address was found may not be in edit state, and then there is
    // nothing to post.
    if (ENVFEEL->State() == dsEdit || ENVFEEL->State() == dsInsert)
        ENVFEEL->Post();
}

bool Tdm::LoadDeclaration(const QString &nd, TDataSet *declaration)
{
    // A missing or unreadable G542 gives an invalid date, for which LoadVersion takes the current
    // year.
    const int version = LoadVersion(EnvFeeDate(declaration->FindField(QStringLiteral("G542"))));
    const TEnvFeeRateCache rates(*this);
    // the declaration's rows go or come as a whole
    TcdsTransaction transaction(ENVFEEH);
    ENVFEEH->DeleteWhere(QStringLiteral("NPP;ND"), {TVarRec(0), TVarRec(nd)}, ENVFEEH->Active());
    const bool goods = LoadGoods(version, nd, EnvFeeDocuments());
    const bool packaging = LoadPackaging(version, nd, EnvFeeDocuments());
    if (!goods && !packaging) {
        // Committed although nothing was loaded: the old rows have been deleted, and that removal
        // is meant to stand when the declaration no longer has any fee.
        transaction.Commit();
        return false;
    }
    LoadPayer(nd, declaration);
    transaction.Commit();
    return true;
}

bool Tdm::LoadCurrentDeclaration(const QString &nd)
{
    if ((ENVFEEH->Active() && !ENVFEEH->IsEmpty()) || (ENVFEE1->Active() && !ENVFEE1->IsEmpty())) {
        // the user keeps the rows: no word about missing codes follows
        if (!AskYesNo(QStringLiteral("Текущие сведения по экологическому сбору будут удалены. Продолжить?")))
            throw EAbort();
        ENVFEEH->DeleteWhere(QStringLiteral("NPP;ND"), {TVarRec(GetReportNumber().toInt()), TVarRec(nd)},
                             false);
    }
    // Begun only after the question, so the host is not in its busy state while the user answers.
    const TEnvFeeBusy busy;
    std::unique_ptr<TcdsQuery> q = DeclarationQuery(nd);
    q->Open();
    if (q->IsEmpty())
        return false;
    const bool loaded = LoadDeclaration(nd, q.get());
    // The tables are reopened whether or not rows came, so an empty result is shown as well. A
    // declaration that was not found returns earlier and leaves them as they are.
    OpenTables(nd);
    return loaded;
}

int Tdm::LoadAllDeclarations()
{
    const TEnvFeeBusy busy;
    // Held around the whole run, so that declarations with the same codes share their lookups.
    const TEnvFeeRateCache rates(*this);
    QString nd, inn;
    // Remembers what was on show, since the tables are about to be opened on empty keys; the end
    // of the method goes back to it.
    if (ENVFEEH->Active()) {
        nd = EnvFeeText(ENVFEEH, "ND");
        inn = EnvFeeText(ENVFEEL, "INN");
    }
    // nothing is fetched while the rows are written
    for (TcdsTable *t : WorkTables()) {
        OpenForKeys(t, {QStringLiteral("NPP"), t == ENVFEEL ? QStringLiteral("INN") : QStringLiteral("ND")},
                    {GetReportNumber(), QString()});
        t->DisableControls();
    }
    const auto restore = qScopeGuard([&] {
        for (TcdsTable *t : WorkTables())
            t->EnableControls();
    });
    int count = 0;
    std::unique_ptr<TcdsQuery> q = DataQuery(QStringLiteral(
        "SELECT Decl.ND, Decl.Abbr AS ABBR, Decl.Status AS STATUS, Decl.G07, Decl.G542, Decl.G082 AS NAME, "
        "Decl.G084C AS INN, "
        "Decl.G087 AS KPP, Decl.G083 AS ADDR01, Decl.G08OKATO AS OKATO, Decl.G08OKTMO AS OKTMO,\n"
        "decl_reg.G080 AS OGRN, decl_reg.G08PHONE AS PHONE, decl_reg.G08MAILTO AS EMAIL, decl_reg.G083POST "
        "AS "
        "POST01, decl_reg.G08OKTMO AS OKTMO01 FROM Decl\nLEFT JOIN decl_reg ON decl_reg.ND = Decl.ND\n"
        "WHERE ((Decl.DELETED IS NULL) OR (CAST(Decl.DELETED AS INTEGER) = 0)) AND (Decl.G011 = 'ИМ') AND "
        "(Decl.G542 >= :DATE)"));
    q->ParamByName(QStringLiteral("DATE"))->SetAsDateTime((QDate(2023, 1, 1)).startOfDay());
    q->Open();
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    // Without the progress service no declaration is loaded and the count stays 0.
    if (!q->IsEmpty() && progress) {
        progress->InitProgress(QStringLiteral("Загрузка данных"), q->RecordCount());
        const auto deinit = qScopeGuard([&] { progress->DeinitProgress(); });
        for (q->First(); !q->Eof(); q->Next()) {
            // Each declaration commits its own transaction, so an exception ends the run but keeps
            // those already loaded. Only declarations that gave fee rows are counted.
            if (LoadDeclaration(EnvFeeText(q.get(), "ND"), q.get()))
                ++count;
            progress->StepProgress();
        }
    }
    // With no declaration on show before, the tables stay open on the empty keys set above.
    if (!nd.isEmpty()) {
        OpenForKeys(ENVFEEH, {QStringLiteral("NPP"), QStringLiteral("ND")}, {GetReportNumber(), nd});
        OpenForKeys(ENVFEEL, {QStringLiteral("NPP"), QStringLiteral("INN")}, {GetReportNumber(), inn});
        OpenForKeys(ENVFEE1, {QStringLiteral("NPP"), QStringLiteral("ND")}, {GetReportNumber(), nd});
        OpenForKeys(ENVFEE2, {QStringLiteral("NPP"), QStringLiteral("ND")}, {GetReportNumber(), nd});
    }
    return count;
}

} // namespace envfee
