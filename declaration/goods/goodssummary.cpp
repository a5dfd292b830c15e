// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodssummary.h"

#include "declaration/goods/goodsnumber_p.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbparams.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/typeconditions.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedregister.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QRunnable>
#include <QtCore/QThreadPool>
#include <QtWidgets/QWidget>

#include <condition_variable>
#include <mutex>

namespace {

// Sums the goods, package and customs value figures of one declaration and shows them in a
// read-only grid of six rows. SetSummary builds the SQL on the main thread and wraps it in a
// TCall, which runs DoCalc on a pool thread over a private connection, or at once when there is
// none. The finished call posts an event, on which waitForJob takes the figures and CalcFinish
// writes them to the memory table behind the grid. m_job holds the outstanding call, and a new one
// starts after the previous one has been waited for. Labels and values are matched by row and
// column position.
const char *const SummaryLabels[6][4] = {
    {"Всего товаров:", "Сумма мест/конт.:", "Кол-во в доп.ед.изм:", "Транспортные (ДТС гр. 17):"},
    {"Вес брутто:", "Кол-во упаковок:", "Кол-во в физ.ед.изм:", "Погрузка/выгрузка (ДТС гр. 18):"},
    {"Вес нетто:", "Кол-во паллет:", "", "Страхование (ДТС гр. 19):"},
    {"Вес нетто без упак.:", "Факт.стоимость:", "", "Вознаграждение (ДТС гр. 13а):"},
    {"Вес паллет:", "Тамож.стоимость:", "", "Лицензирование (ДТС гр. 15):"},
    {"Вес брутто с паллетами:", "Стат. стоимость:", "", ""},
};

void SummaryLog(const char *text)
{
    WriteLog(QString::fromLatin1(text), QStringLiteral("DEBUG"), 2);
}

double SummaryNumber(const QVariant &v)
{
    // A SUM over no rows, or over nulls alone, comes back as null and counts as 0 here.
    return v.isNull() ? 0.0 : v.toDouble();
}

// The leading number of a text column ("3 места" counts 3); 0 for none.
double SummaryTextNumber(const QVariant &v)
{
    if (v.isNull())
        return 0.0;
    // A value that already arrives as a number is used as it is; other types go through their
    // text.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toDouble();
    return GoodsLeadingNumber(v.toString());
}

QThreadPool &SummaryPool()
{
    // A pool of its own keeps these calculations out of the queue of the global pool. It is made
    // on the first call.
    static QThreadPool pool;
    return pool;
}

QString SummaryMoney(double x)
{
    return FormatFloat(QStringLiteral("#,##0.00"), x);
}

// The groups as ", sum(name)" texts, the leading ", " dropped.
QString SummaryUnitsText(const QList<QPair<double, QString>> &groups, bool byCode)
{
    QString text;
    for (const auto &[sum, unit] : groups)
        text += QStringLiteral(", %1(%2)")
                    .arg(SummaryMoney(sum), byCode ? GetEdIzmShortName(unit, QString()) : unit);
    // Two groups build ", 5.00(шт), 2.50(кг)", and cutting two characters leaves "5.00(шт),
    // 2.50(кг)". No groups give an empty text, which CalcFinish reads as nothing to show.
    return text.mid(2);
}

} // namespace

// Reads the table and column names from dm, so it is called on the main thread and the worker
// receives finished texts. Without dm the statements stay empty; SetSummary checks dm before it
// gets here.
TGoodsSummarySql MakeGoodsSummarySql(bool skipFirstItem)
{
    TGoodsSummarySql sql;
    if (!dm)
        return sql;
    TcdsTable *d = dm->Doblist;
    const auto g = [d](const char *c) { return dmsql::Column(d, QLatin1String(c)); };
    const QString doblist = dmsql::Table(d);
    // The condition starts with AND because it is appended to a WHERE that already has a term. In
    // the query of the supplementary units it has to stand before GROUP BY, so it goes in as an
    // argument there.
    const QString skip = skipFirstItem ? QStringLiteral(" AND (%1 <> 1)").arg(g("G32")) : QString();
    sql.totals = QStringLiteral("SELECT COUNT(*), SUM(%1), SUM(%2), SUM(%3), SUM(%4), SUM(%5) FROM %6 "
                                "WHERE %7 = :ND")
                     .arg(g("G35"), g("G38"), g("G38_2"), g("G42"), g("G45"), doblist, g("ND")) +
                 skip;
    // the columns stored as text are summed here: the places from the leading
    // numbers of their texts, the statistical values and the physical units
    sql.places = QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = :ND")
                     .arg(g("G311"), g("G46"), g("G315C"), g("G315CN"), doblist, g("ND")) +
                 skip;
    TcdsTable *info = dm->DCLDINFO;
    const auto i = [info](const char *c) { return dmsql::Column(info, QLatin1String(c)); };
    sql.containers =
        QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %3 = :ND AND %4 = :NGR AND %5 = :TYP_NGR")
            .arg(i("TEXT1"), dmsql::Table(info), i("ND"), i("NGR"), i("TYP_NGR"));
    // One row per unit code; goods without a unit are left out, so they form no nameless group.
    const auto units = [&](const char *sum, const char *unit) {
        return QStringLiteral(
                   "SELECT SUM(%1), %2 FROM %3 WHERE (%4 = :ND) AND (NOT %2 IS NULL)%5 GROUP BY %2")
            .arg(g(sum), g(unit), doblist, g("ND"), skip);
    };
    sql.suppUnits = units("G315A", "G41A");
    TcdsTable *pk = dm->PK;
    const auto p = [pk](const char *c) { return dmsql::Column(pk, QLatin1String(c)); };
    sql.packages = QStringLiteral("SELECT SUM(%1) FROM %2 WHERE (%3 = :ND) AND (%4 = :PKSIGN)")
                       .arg(p("PKKOLVO"), dmsql::Table(pk), p("ND"), p("PKSIGN"));
    sql.pallets = QStringLiteral("SELECT %1, %2 FROM %3 WHERE (%4 = :ND) AND (%5 = :PKSIGN)")
                      .arg(p("PKWEIGHT"), p("PKKOLVO"), dmsql::Table(pk), p("ND"), p("PKSIGN")) +
                  (skipFirstItem ? QStringLiteral(" AND (%1 <> 1)").arg(p("G32")) : QString());
    TcdsTable *dts = dm->dts_dob;
    const auto t = [dts](const char *c) { return dmsql::Column(dts, QLatin1String(c)); };
    sql.dts = QStringLiteral("SELECT SUM(%1), SUM(%2), SUM(%3), SUM(%4), SUM(%5) FROM %6 WHERE %7 = :ND")
                  .arg(t("D17A"), t("D17B"), t("D17C"), t("D13AS"), t("D15"), dmsql::Table(dts), t("ND"));
    return sql;
}

// Runs the statements one after another through `run`, which calls the given function once per
// row. Several figures are added to, so `f` has to come in fresh. An exception from `run` leaves
// `f` partly filled; waitForJob rethrows it before the figures are copied.
void DoCalc(const TSummaryQueryRunner &run, const TGoodsSummarySql &sql, const QString &nd,
            TGoodsSummaryFigures &f)
{
    using TValues = QList<QPair<QString, QVariant>>;
    const TValues byNd{{QStringLiteral("ND"), nd}};
    run(sql.totals, byNd, [&f](const QVariantList &r) {
        f.GoodsCount += r.value(0).toInt();
        f.GrossWeight += SummaryNumber(r.value(1));
        f.NetWeight += SummaryNumber(r.value(2));
        f.NetWeightNoPack += SummaryNumber(r.value(3));
        f.InvoiceValue += SummaryNumber(r.value(4));
        f.CustomsValue += SummaryNumber(r.value(5));
    });
    QMap<QString, QPair<double, bool>> phys; // by unit name: sum, any value
    run(sql.places, byNd, [&](const QVariantList &r) {
        f.Places += SummaryTextNumber(r.value(0));
        f.StatValue += SummaryTextNumber(r.value(1));
        // The places and the statistical value above count for this row too; just the physical
        // quantity needs a unit name, as the supplementary units need a code.
        if (r.value(3).isNull())
            return;
        auto &group = phys[r.value(3).toString()];
        group.first += SummaryTextNumber(r.value(2));
        // Remembers whether the unit had a text at all. Texts "12" and "" give 12 and keep the
        // group, "0" alone keeps it with 0.00, and blanks alone drop it below.
        group.second = group.second || !r.value(2).toString().trimmed().isEmpty();
    });
    // QMap iterates in key order, so the units appear sorted by name whatever order the rows came
    // in.
    for (auto it = phys.cbegin(); it != phys.cend(); ++it)
        if (it.value().second)
            f.PhysUnits.append({it.value().first, it.key()});
    // A row stands for one distinct TEXT1, so counting rows is enough: two records with the same
    // text add 1.
    run(sql.containers,
        {{QStringLiteral("ND"), nd},
         {QStringLiteral("NGR"), QStringLiteral("31")},
         {QStringLiteral("TYP_NGR"), QStringLiteral("03")}},
        [&f](const QVariantList &) { ++f.Containers; });
    run(sql.suppUnits, byNd, [&f](const QVariantList &r) {
        // The sum is null when none of the goods with this unit has a quantity; such a unit is not
        // shown, like a physical unit with blank texts.
        if (!r.value(0).isNull())
            f.SuppUnits.append({r.value(0).toDouble(), r.value(1).toString()});
    });
    // A SUM without GROUP BY returns a single row, so the figure is assigned, not added. The DTS
    // sums at the end work the same way.
    run(sql.packages, {{QStringLiteral("ND"), nd}, {QStringLiteral("PKSIGN"), QStringLiteral("0")}},
        [&f](const QVariantList &r) { f.PackageCount = SummaryNumber(r.value(0)); });
    // The pallets come row by row because their weight is read as text: "25 кг" and "30" add up to
    // 55.
    run(sql.pallets, {{QStringLiteral("ND"), nd}, {QStringLiteral("PKSIGN"), QStringLiteral("3")}},
        [&f](const QVariantList &r) {
            f.PalletWeight += SummaryTextNumber(r.value(0));
            f.PalletCount += SummaryNumber(r.value(1));
        });
    run(sql.dts, byNd, [&f](const QVariantList &r) {
        f.DtsTransport = SummaryNumber(r.value(0));
        f.DtsLoading = SummaryNumber(r.value(1));
        f.DtsInsurance = SummaryNumber(r.value(2));
        f.DtsRemuneration = SummaryNumber(r.value(3));
        f.DtsLicensing = SummaryNumber(r.value(4));
    });
}

// --- the background calculation ---------------------------------------------------------

// One calculation: queued on the pool, run on a worker over its own
// connection; the figures and the error stay with it until the main thread
// takes them.
class TGoodsSummary::TCall final : public QRunnable
{
public:
    // `connection`: the window's private connection, or null to run on the goods table's own.
    TCall(QObject *target, TZRNAlias *connection, QString nd, TGoodsSummarySql sql, bool skipFirst)
        : m_target(target), m_nd(std::move(nd)), m_sql(std::move(sql))
    {
        // The pool would otherwise delete the object after run, while shared_ptr owns it and the
        // main thread still has to read the figures.
        setAutoDelete(false);
        figures.SkipFirstItem = skipFirst;
        auto *alias = qobject_cast<TZRNAlias *>(dm->Doblist->RemoteServer());
        TZRNAlias *on = connection ? connection : alias;
        if (!on)
            throw EZRNError(QStringLiteral("Таблица товаров не связана с базой данных"));
        // The query interface is fetched here, on the main thread, so a missing connection or a
        // driver without it throws out of SetSummary before anything is queued.
        if (const ComPtr<IDBDriver2> driver = on->GetAliasDriver())
            driver->QueryInterface(IID_IDBQueryRows, m_rows.putVoid());
        if (!m_rows)
            throw EZRNError(QStringLiteral("База данных товаров не выполняет запросы"));
        m_database = on->Databasename;
        m_private = connection != nullptr;
    }

    void run() override
    {
        // the calculation keeps itself alive until it has signalled its end
        const std::shared_ptr<TCall> keep = std::move(self);
        try {
            DoCalc(
                [this](const QString &sql, const QList<QPair<QString, QVariant>> &values,
                       const std::function<void(const QVariantList &)> &row) {
                    TParams params;
                    for (const auto &[name, value] : values)
                        SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
                    const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
                    SafeCallCheck(m_rows->QueryRows(m_database, sql, intf.get(), row, nullptr), sql);
                },
                m_sql, m_nd, figures);
        } catch (...) {
            // An exception must not leave run on a pool thread, as that would end the program. It
            // is kept and rethrown on the main thread by waitForJob.
            error = std::current_exception();
        }
        // posted before the end is signalled: the window waits for the end before it goes
        if (!error)
            QCoreApplication::postEvent(m_target, new TFinishEvent(this));
        // Figures and error are complete before m_done is set under the lock, so the main thread
        // may read them without locking once it has seen m_done. The event may arrive a little
        // earlier; Wait covers that gap.
        const std::lock_guard lock(m_lock);
        m_done = true;
        m_wake.notify_all();
    }

    // Main thread: a calculation still queued runs here at once (one without a
    // connection of its own ran when it was made); a running one
    // is waited for while the main thread serves the pool's requests.
    void Wait()
    {
        // tryTake succeeds just for a call that has not started, so the same call cannot run
        // twice.
        if (m_private && SummaryPool().tryTake(this))
            run();
        std::unique_lock lock(m_lock);
        while (!m_done) {
            // The lock is dropped while events are handled, since the worker needs it to set
            // m_done. User input is held back so that a click cannot start something new in the
            // middle of the wait.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
            lock.lock();
            // The short timeout returns to the event loop even without a wake-up, so a worker that
            // needs the main thread is not left hanging.
            m_wake.wait_for(lock, std::chrono::milliseconds(2));
        }
    }
    bool Private() const { return m_private; }

    TGoodsSummaryFigures figures;
    std::exception_ptr error;
    std::shared_ptr<TCall> self; // set while queued or running

    // The finished calculation's notice; `call` only tells one calculation from another.
    class TFinishEvent final : public QEvent
    {
    public:
        explicit TFinishEvent(const TCall *call)
            : QEvent(QEvent::Type(TGoodsSummary::FinishEventType())), m_call(call)
        {}
        // For comparison only: the call may already be destroyed when the event is delivered, so
        // the pointer must not be followed.
        const TCall *Call() const { return m_call; }

    private:
        const TCall *m_call;
    };

private:
    QObject *m_target;
    const QString m_nd; // taken when the calculation is made
    const TGoodsSummarySql m_sql;
    ComPtr<IDBQueryRows> m_rows;
    QString m_database;
    bool m_private = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
};

int TGoodsSummary::FinishEventType()
{
    // Registered once and then shared by the sender and TGoodsSummary::event. The number is a
    // wish; Qt hands out another one if it is taken.
    static const int type = QEvent::registerEventType(QEvent::User + 0x401);
    return type;
}

TGoodsSummary::TGoodsSummary(QWidget *gridParent, QObject *owner) : QObject(owner)
{
    m_source = new TDataSource(this);
    m_grid = new TDBGridEh(gridParent);
    m_grid->setObjectName(QStringLiteral("SummaryGrid"));
    m_grid->SetGridReadOnly(true);
    m_grid->SetDataSource(m_source);
    CreateSummaryTable();
    // Cleared after the table is attached, so the grid ends up with the eleven columns added
    // below: four pairs and three spacers.
    m_grid->ClearColumns();
    // the column pairs carry their number as the tag; the dummies are spacers
    for (int c = 1; c <= 4; ++c) {
        m_grid->AddColumn(QStringLiteral("Summary%1").arg(c), QStringLiteral(" "), 150)->SetTag(c);
        m_grid->AddColumn(QStringLiteral("Values%1").arg(c), QStringLiteral(" "), 110)->SetTag(c);
        // A spacer has the tag of the pair before it, so CalcFinish hides both together and pairs
        // 2 and 4 still have one gap between them when pair 3 is hidden.
        if (c < 4)
            m_grid->AddColumn(QString(), QStringLiteral(" "), 12)->SetTag(c);
    }
    m_grid->OnGetCellFont = [](TDBGridEh *, TColumnEh *column, QFont &font) {
        if (!column->FieldName().startsWith(QLatin1String("Summary")))
            return false;
        font.setBold(true);
        return true;
    };
}

TGoodsSummary::~TGoodsSummary()
{
    try {
        // The call posts to this object and uses m_connection, so it has to end before either
        // goes.
        ReleaseSummaryJob();
    } catch (const std::exception &) {
        // the window goes; the failed figures go with it
    }
    // The source is a child object and outlives the members, so it is detached before m_table is
    // destroyed.
    m_source->SetDataSet(nullptr);
    m_connection.reset();
}

void TGoodsSummary::CreateSummaryTable()
{
    m_table = std::make_unique<TDataSet>();
    for (int c = 1; c <= 4; ++c) {
        // The longest label, "Погрузка/выгрузка (ДТС гр. 18):", has 31 characters; a label longer
        // than 32 needs a larger field.
        m_table->FieldDefs().Add(QStringLiteral("Summary%1").arg(c), ftString, 32);
        m_table->FieldDefs().Add(QStringLiteral("Values%1").arg(c), ftString, 64);
    }
    m_table->CreateDataSet();
    // The values are rewritten by each calculation and are not sent anywhere, so no change log is
    // kept to grow with them.
    m_table->SetLogChanges(false);
    for (const auto &row : SummaryLabels) {
        m_table->Append();
        for (int c = 0; c < 4; ++c)
            m_table->FieldByName(QStringLiteral("Summary%1").arg(c + 1))
                ->SetAsString(QString::fromUtf8(row[c]));
        m_table->Post();
    }
    m_table->First();
    m_source->SetDataSet(m_table.get());
}

// Row and column count from 1: Value(5, 2) is the customs value. It moves the table's current
// record, and it gives the figures last delivered without waiting for a running calculation.
QString TGoodsSummary::Value(int row, int column) const
{
    m_table->SetRecNo(row);
    return m_table->FieldByName(QStringLiteral("Values%1").arg(column))->AsString();
}

void TGoodsSummary::SetSummary()
{
    // the module's change lock and copying stand for its busy and loading flags
    if (!dm || m_loading || dm->ChangeLock() || dm->Copying())
        return;
    // a declaration on no database (the memory tables of a model) has nothing to sum
    if (!dm->Decl->Active() || dm->Decl->IsEmpty() || !dmsql::HasDatabase(dm->Doblist))
        return;
    SummaryLog("lstGoods.set_summary");
    // Ends the previous calculation and shows its figures first. If that one failed, its error is
    // thrown here and no new calculation starts.
    waitForJob();
    SummaryLog("lstGoods.after sync wait");
    const bool skip = IsDeclAggrOrPk121();
    SummaryLog("lstGoods.before docalc");
    // the private connection, made on the main thread (the manager is asked
    // there only) and kept for the next calculations; one calculation at a time uses it
    if (!m_connection)
        m_connection = CloneExchangeAlias(qobject_cast<TZRNAlias *>(dm->Doblist->RemoteServer()));
    auto call = std::make_shared<TCall>(this, m_connection.get(),
                                        dm->Decl->FieldByName(QStringLiteral("ND"))->AsString(),
                                        MakeGoodsSummarySql(skip), skip);
    m_job = call;
    // The pool keeps a bare pointer, so the call holds itself until run begins. This must be set
    // before start, because a worker may pick the call up at once.
    call->self = call;
    if (call->Private())
        SummaryPool().start(call.get());
    else
        call->run(); // no connection of its own: here, at once
}

void TGoodsSummary::SetLoading(bool loading)
{
    // Set before SetSummary is called, which returns at once while loading. Calls made during
    // loading are thus made up for by one calculation at the end.
    m_loading = loading;
    if (!loading) {
        SummaryLog("lstGoods.setLoading(False)");
        SetSummary();
    }
}

void TGoodsSummary::AfterApplyUpdates()
{
    SummaryLog("lstGoods.AfterApplyUpdates");
    // The sums are read from the database, so edits count once they have been written there.
    SetSummary();
}

void TGoodsSummary::waitForJob()
{
    if (!m_job)
        return;
    // m_job is emptied before the wait, so a finish event delivered during it is dropped and an
    // error is thrown just once. A failed call posts no event; its error comes out at the next
    // SetSummary or ReleaseSummaryJob.
    const std::shared_ptr<TCall> call = std::move(m_job);
    m_job.reset();
    call->Wait();
    if (call->error)
        std::rethrow_exception(call->error);
    m_figures = call->figures;
    m_job = call; // delivered here; the posted event then finds it done
    CalcFinish();
}

void TGoodsSummary::ReleaseSummaryJob()
{
    waitForJob();
}

bool TGoodsSummary::event(QEvent *event)
{
    if (event->type() == FinishEventType()) {
        // the notice of the outstanding calculation, finished: its figures; an
        // earlier one's (delivered by a wait already) is dropped
        if (m_job && static_cast<TCall::TFinishEvent *>(event)->Call() == m_job.get())
            waitForJob();
        return true;
    }
    return QObject::event(event);
}

void TGoodsSummary::CalcFinish()
{
    SummaryLog("lstGoods.calcfinish");
    const TGoodsSummaryFigures &f = m_figures;
    const QString supp = SummaryUnitsText(f.SuppUnits, true);
    const QString phys = SummaryUnitsText(f.PhysUnits, false);
    // The positions follow SummaryLabels. Places and containers share a cell: 5 places and 2
    // containers show as "5/2", and the count is cast because %g expects a double. The last gross
    // weight includes the pallets: 120 and 25 give 145.
    const QString values[6][4] = {
        {QString::number(f.GoodsCount), QString::asprintf("%g/%g", f.Places, double(f.Containers)), supp,
         SummaryMoney(f.DtsTransport)},
        {FormatQuantity(f.GrossWeight), SummaryMoney(f.PackageCount), phys, SummaryMoney(f.DtsLoading)},
        {FormatQuantity(f.NetWeight), SummaryMoney(f.PalletCount), QString(), SummaryMoney(f.DtsInsurance)},
        {FormatQuantity(f.NetWeightNoPack), SummaryMoney(f.InvoiceValue), QString(),
         SummaryMoney(f.DtsRemuneration)},
        {FormatQuantity(f.PalletWeight), SummaryMoney(f.CustomsValue), QString(),
         SummaryMoney(f.DtsLicensing)},
        {FormatQuantity(f.GrossWeight + f.PalletWeight), SummaryMoney(f.StatValue), QString(), QString()},
    };
    // Keeps the grid from following the cursor through the six rows; it refreshes once at
    // EnableControls.
    m_table->DisableControls();
    for (int r = 0; r < 6; ++r) {
        // Record numbers start at 1, the array at 0.
        m_table->SetRecNo(r + 1);
        m_table->Edit();
        for (int c = 0; c < 4; ++c)
            m_table->FieldByName(QStringLiteral("Values%1").arg(c + 1))->SetAsString(values[r][c]);
        m_table->Post();
    }
    m_table->First();
    m_table->EnableControls();
    // Both kinds of units stand in the third pair, so one of them is enough to show it.
    const bool units = !supp.isEmpty() || !phys.isEmpty();
    bool dtsTotals = false;
    if (dm && dm->dts && dm->dts->Active() && !dm->dts->IsEmpty()) {
        const int kind = GetCurDtsKind();
        dtsTotals = kind == 0 || kind == 4 || kind == 5 || kind == 11;
    }
    for (int i = 0; i < m_grid->ColumnCount(); ++i) {
        TColumnEh *c = m_grid->Column(i);
        if (c->Tag() == 3)
            c->SetVisible(units);
        else if (c->Tag() == 4)
            c->SetVisible(dtsTotals);
    }
    // The call has been delivered; its event, if still queued, finds no job and is ignored.
    m_job.reset();
}
