// SPDX-License-Identifier: GPL-3.0-or-later
// The box and supplement texts of box 31 (TG31PrintText) for the goods items
// of a declaration of 999 goods items, each with two groups of three goods
// rows, five serial numbers a row, five marks and five packages, beside the
// same SELECTs run through the SQLite C API (and the same script calls of the
// XML parts) with the texts joined by plain code.
#include "bench/benchonce.h"
#include "bench/benchsqlite.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/model/outtypes.h"
#include "printing/texts/g31texts.h"
#include "printing/texts/printsinstall.h"
#include "services/python/pybridge.h"

#include <QtCore/QDir>
#include <QtCore/QStringList>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// Measures how long it takes to put together the box and supplement texts of box 31, against plain
// code that runs SELECTs and Python calls of its own for the same items. The fixture starts Python
// with the XML parts' module, sets the number of groups to 1 and stores the goods straight into
// the database. runOurs asks TG31PrintText for both texts of each item, while runPlain goes
// through the box and then the supplement by hand. Both return a total of characters, which is
// only reported as a counter. The plain benchmark frees the shared fixture and so has to run
// second.
constexpr int s_g31GoodsItems = 999;
const char *const s_g31Nd = "10702030/020625/0100037";

// The XML parts' module from the source tree, whatever else loaded a gtd package before.
void G31BenchStartPython(const QString &folder)
{
    QDir().mkpath(folder);
    if (!StartPythonEngine(folder))
        throw std::runtime_error(PythonStartError().toStdString());
    // setdefault keeps a gtd or gtd.xmlmap that is already loaded and otherwise enters an empty
    // module, so the dotted name can be imported without the package on the path. editgtd itself
    // is loaded from the source tree each time, entered in sys.modules before it is executed, and
    // then hung on its parent as an attribute. runPlain later imports it by that name.
    RunScriptTextOrThrow(
        QStringLiteral("import sys, types, importlib.util\n"
                       "g = sys.modules.setdefault('gtd', types.ModuleType('gtd'))\n"
                       "x = sys.modules.setdefault('gtd.xmlmap', types.ModuleType('gtd.xmlmap'))\n"
                       "found = importlib.util.spec_from_file_location('gtd.xmlmap.editgtd', "
                       "r'%1/scripts/gtd/xmlmap/editgtd.py')\n"
                       "m = importlib.util.module_from_spec(found)\n"
                       "sys.modules['gtd.xmlmap.editgtd'] = m\n"
                       "found.loader.exec_module(m)\n"
                       "x.editgtd = m\n"
                       "g.xmlmap = x\n")
            .arg(QStringLiteral(DECLDESK_BENCH_SOURCE_DIR)));
}

class TG31TextsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TG31TextsBench()
    {
        dm = m_wp.dm.get();
        InstallDeclarationPrints();
        G31BenchStartPython(m_wp.path(QStringLiteral("prog")));
        // Copied before the change on the next line. The destructor puts the copy back, because
        // the settings outlive this fixture.
        m_settings = ProgramSettings();
        // runPlain follows this value by hand: its box round stops at group 2, so a change here
        // needs one there.
        SetListValue(ProgramSettings(), QStringLiteral("КоличествоГрупп"), QStringLiteral("1"));
        m_wp.MakeDeclaration(QLatin1String(s_g31Nd), {{QStringLiteral("TYP_DCL"), 40}}, 0, {});
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        sqlite3_open(file.toUtf8().constData(), &db);
        const QString nd = QLatin1String(s_g31Nd);
        bool failed = !BenchSqliteExec(db, "BEGIN");
        const auto put = [&](const char *sql, const QVariantList &values) {
            // The insert stands to the left of ||, so it is run even after an earlier failure, and
            // failed stays true once it is set.
            failed = !BenchSqliteExec(db, sql, values) || failed;
        };
        int uniq = 0;
        for (int g = 1; g <= s_g31GoodsItems; ++g) {
            put("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G312C\") VALUES (?1, ?2, ?3)",
                {nd, g, QStringLiteral("Товары позиции %1").arg(g)});
            for (int group = 1; group <= 2; ++group) {
                put("INSERT INTO \"DCLDINFO\" (\"ND\", \"G32\", \"NGR\", \"TYP_NGR\", \"G32G\", "
                    "\"TEXT1\") VALUES (?1, ?2, '31', 'G1', ?3, 'Группа')",
                    {nd, g, group});
                for (int row = 1; row <= 3; ++row) {
                    // Counted over the whole declaration: 999 items x 2 groups x 3 rows give 5994
                    // goods rows, and five serial numbers for each give 29970.
                    ++uniq;
                    put("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"RECORDID\", "
                        "\"G31_11\", \"KOLVO\", \"NAME_EDI\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, 2, "
                        "'ШТ')",
                        {nd, g, group, uniq, QStringLiteral("r%1").arg(uniq),
                         QStringLiteral("Изделие %1").arg(row)});
                    for (int sn = 1; sn <= 5; ++sn)
                        put("INSERT INTO \"TOVG_SN\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"SN\", "
                            "\"UNIQSN\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                            {nd, g, group, uniq, QStringLiteral("SN%1-%2").arg(uniq).arg(sn),
                             QString::number(sn)});
                }
            }
            for (int i = 1; i <= 5; ++i) {
                BenchSqliteExec(
                    db,
                    "INSERT INTO \"DCLMARKS\" (\"ND\", \"G32\", \"LEVEL\", \"CODE\") VALUES (?1, ?2, "
                    "'1', ?3)",
                    {nd, g, QStringLiteral("0104600%1").arg(i)});
                BenchSqliteExec(db,
                                "INSERT INTO \"PK\" (\"ND\", \"G32\", \"PKSIGN\", \"PKVID\", \"PKKOLVO\") "
                                "VALUES (?1, ?2, '1', ?3, 2)",
                                {nd, g, QStringLiteral("ящик %1").arg(i)});
            }
        }
        // COMMIT is run whatever the inserts collected in failed, and only then does either
        // failure stop the benchmark, before anything is timed on missing rows.
        if (!BenchSqliteExec(db, "COMMIT") || failed)
            throw std::runtime_error("the box 31 benchmark's rows were not stored");
        LoadPunkts();
    }
    ~TG31TextsBench()
    {
        // Comes in the destructor's body, so the settings are back before the workplace, a member,
        // is destroyed.
        ProgramSettings() = m_settings;
        sqlite3_close(db);
    }

    qsizetype runOurs(int items)
    {
        // One text object serves all the items of a run, so making it is counted once and not 999
        // times.
        TG31PrintText text(QLatin1String(s_g31Nd), 0, 0);
        qsizetype total = 0;
        for (int g = 1; g <= items; ++g)
            total += text.GetBoxText(g).size() + text.GetSupplementText(g).size();
        return total;
    }

    // The statements the texts run, one after the other, their values joined.
    qsizetype runPlain(int items)
    {
        // Looked up once for the run, so the loop over the items pays for the calls but not for
        // the import.
        const TPyObject outside =
            TPyObject::import(QStringLiteral("gtd.xmlmap.editgtd")).attr(QStringLiteral("outside_xml_part"));
        const QString nd = QLatin1String(s_g31Nd);
        qsizetype total = 0;
        for (int g = 1; g <= items; ++g) {
            // Round 0 is the box and round 1 the supplement. The box joins the rows of group 1 and
            // adds packages and marks; the supplement joins both groups and only counts the
            // packages and marks.
            for (int kind = 0; kind < 2; ++kind) {
                total += value("SELECT \"G312C\" FROM \"Doblist\" WHERE \"ND\" = ?1 AND \"G32\" = ?2", nd, g)
                             .size();
                // the goods rows: the box's groups 1 and 2, the supplement's all
                for (const QStringList &row : rows("SELECT \"G32G\", \"UNIQ\", \"RECORDID\", \"G31_11\", "
                                                   "\"KOLVO\", \"NAME_EDI\" FROM \"TOVG\" "
                                                   "WHERE \"ND\" = ?1 AND \"G32\" = ?2 AND \"G32G\" <= ?3 "
                                                   "ORDER BY \"ND\", \"G32\", \"G32G\", "
                                                   "\"UNIQ\"",
                                                   {nd, g, kind == 0 ? 2 : 32767})) {
                    // The box's query reaches up to group 2 although only group 1 is joined: six
                    // rows are read for an item, three are used, and the fourth ends the loop. The
                    // supplement, bounded by 32767, uses all six.
                    if (kind == 0 && row[0] == u"2")
                        break;
                    // For the first goods row this gives "Изделие 1", a comma, the amount and the
                    // unit; the loop below then adds ", SN1-1" to ", SN1-5".
                    QString text = row[3] + QStringLiteral(", ") + row[4] + row[5];
                    for (const QStringList &sn : rows("SELECT \"SN\" FROM \"TOVG_SN\" WHERE \"ND\" = ?1 AND "
                                                      "\"G32\" = ?2 AND \"G32G\" = ?3 "
                                                      "AND \"UNIQ\" = ?4 ORDER BY \"UNIQSN\" LIMIT 100",
                                                      {nd, g, row[0].toInt(), row[1].toInt()}))
                        text += QStringLiteral(", ") + sn[0];
                    // The fixture links no documents to its goods rows, but the statement still
                    // costs a run for each joined row: three in the box and six in the supplement,
                    // nine for an item. With the LEFT JOIN a link without a matching document
                    // would still give a row, with an empty G442.
                    for (const QStringList &doc :
                         rows("SELECT \"TOVG_G44\".\"G44RECORDID\", \"Decl_g44\".\"G442\" FROM \"TOVG_G44\" "
                              "LEFT "
                              "JOIN \"Decl_g44\" ON \"TOVG_G44\".\"G44RECORDID\" = \"Decl_g44\".\"RECORDID\" "
                              "WHERE "
                              "\"TOVG_G44\".\"ND\" = ?1 AND \"TOVG_G44\".\"TOVGRECORDID\" = ?2",
                              {nd, row[2]}))
                        text += doc[1];
                    total += text.size();
                }
                // The upper bound is 2 - 1 = 1 for the box and 2 - 0 = 2 for the supplement, so a
                // description is read for just those groups whose rows were joined.
                for (int group = 1; group <= 2 - (kind == 0 ? 1 : 0); ++group)
                    total +=
                        value("SELECT \"TEXT1\" FROM \"DCLDINFO\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 AND "
                              "\"G32G\" = ?3 AND \"NGR\" = '31' AND \"TYP_NGR\" = 'G1' ORDER BY \"UNIQ\"",
                              nd, g, group)
                            .size();
                // packages, the additional-information parts, marks, medicines and vehicles
                for (const char *sign : {"0", "1", "2", "3", "4"})
                    if (value("SELECT COUNT(*) FROM \"PK\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 AND \"PKSIGN\" "
                              "= ?3",
                              nd, g, QString::fromLatin1(sign)) != u"0" &&
                        kind == 0)
                        for (const QStringList &pk :
                             rows("SELECT * FROM \"PK\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 "
                                  "AND \"PKSIGN\" = ?3 ORDER BY \"UNIQ\" LIMIT 9 OFFSET 0",
                                  {nd, g, QString::fromLatin1(sign)}))
                            total += pk.join(u' ').size();
                // What is added is the length of the count written as text, so a count of 0 still
                // adds 1. "03" is listed twice and its statement is therefore run twice in each
                // round.
                for (const char *typ : {"03", "03", "04", "05", "10", "14", "16"})
                    total += value("SELECT COUNT(*) FROM \"DCLDINFO\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 AND "
                                   "\"NGR\" = '31' AND \"TYP_NGR\" = ?3",
                                   nd, g, QString::fromLatin1(typ))
                                 .size();
                total += value("SELECT COUNT(*) FROM \"DCLMARKS\" WHERE \"ND\" = ?1 AND \"G32\" = ?2", nd, g)
                             .size();
                // Only the box lists marks. The LIMIT of 5 is just enough for the five that the
                // fixture inserts per item.
                if (kind == 0)
                    for (const QStringList &mark :
                         rows("SELECT \"LEVEL\", \"CODE\", \"ID\" FROM \"DCLMARKS\" WHERE \"ND\" = ?1 AND "
                              "\"G32\" = "
                              "?2 ORDER BY \"LEVEL\" DESC, \"CODE\", \"UNIQ\" LIMIT 5 OFFSET 0",
                              {nd, g}))
                        total += mark.join(u',').size();
                total +=
                    value(
                        "SELECT COUNT(*) FROM \"TOVG\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 AND NOT \"MATID\" "
                        "IS NULL",
                        nd, g)
                        .size();
                total += value("SELECT COUNT(*) FROM \"Decl_avt\" WHERE \"ND\" = ?1 AND \"G32\" = ?2", nd, g)
                             .size();
            }
            // the XML parts: a stored text, else the script's
            for (const auto &[kind, ngr, typ] :
                 {std::tuple{1, 31, "6"}, std::tuple{7, 31, "11"}, std::tuple{9, 31, "12"},
                  std::tuple{6, 48, "0"}, std::tuple{8, 52, "0"}}) {
                const bool perItem = kind == 1 || kind == 7 || kind == 9;
                // A missing row and a stored empty text both come back as an empty string and lead
                // to the script. The fixture inserts nothing into OUTSIDE, which makes for up to 5
                // x 999 = 4995 calls in a run. The parameters are numbered, so ?2 may stand last
                // in the SQL while its value is passed second.
                if (value("SELECT \"TEXT\" FROM \"OUTSIDE\" WHERE \"ND\" = ?1 AND \"NPP\" = 0 AND \"NGR\" = "
                          "?3 AND "
                          "\"TYP_NGR\" = ?4 AND \"G32\" = ?2",
                          nd, perItem ? g : g, ngr, QString::fromLatin1(typ))
                        .isEmpty())
                    total += outside.call({nd, g, kind, 0}).str().size();
            }
        }
        return total;
    }

    sqlite3 *db = nullptr;

private:
    QList<QStringList> rows(const char *select, const QVariantList &values)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, select, -1, &stmt, nullptr);
        QList<QByteArray> texts;
        // SQLite counts parameters from 1, hence i + 1. An int is bound as a number and anything
        // else as UTF-8 text, which SQLITE_TRANSIENT makes SQLite copy.
        for (int i = 0; i < int(values.size()); ++i) {
            if (values[i].typeId() == QMetaType::Int) {
                sqlite3_bind_int(stmt, i + 1, values[i].toInt());
                continue;
            }
            texts << values[i].toString().toUtf8();
            sqlite3_bind_text(stmt, i + 1, texts.last().constData(), -1, SQLITE_TRANSIENT);
        }
        QList<QStringList> out;
        // Each field is copied into a QString before the next step, which would invalidate the
        // pointer SQLite returned. A NULL field becomes an empty string.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
            out << row;
        }
        sqlite3_finalize(stmt);
        return out;
    }
    template <class... A> QString value(const char *select, const A &...values)
    {
        // fromValue keeps the type of each argument, so an int such as g reaches rows as
        // QMetaType::Int and is bound as a number.
        const QList<QStringList> r = rows(select, {QVariant::fromValue(values)...});
        // Gives the first field of the first row. No row at all gives an empty string, which adds
        // 0 to the total.
        return r.isEmpty() || r[0].isEmpty() ? QString() : r[0][0];
    }

    QStringList m_settings;
};

std::unique_ptr<TG31TextsBench> &g31TextsBench()
{
    // Returned by reference so that BM_G31TextsPlain can empty the holder. Both benchmarks fetch
    // it before their loops, which keeps the filling of the database out of the timing.
    return BenchOnce<TG31TextsBench>();
}

void BM_G31Texts(benchmark::State &state)
{
    TG31TextsBench &b = *g31TextsBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runOurs(int(state.range(0))));
    // The size from the last iteration. The plain total also contains the digits of its counts, so
    // the two counters need not be equal.
    state.counters["chars"] = double(chars);
}

void BM_G31TextsPlain(benchmark::State &state)
{
    TG31TextsBench &b = *g31TextsBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runPlain(int(state.range(0))));
    state.counters["chars"] = double(chars);
    g31TextsBench().reset(); // the user folders come back
}

// The argument reaches the functions as state.range(0) and forms the /999 in the names the ratio
// below refers to. Benchmarks run in the order of registration, so the plain one, which frees the
// fixture, stays second.
BENCHMARK(BM_G31Texts)->Arg(s_g31GoodsItems)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_G31TextsPlain)->Arg(s_g31GoodsItems)->Unit(benchmark::kMillisecond)->Iterations(2);
const TRatioPair s_g31TextsRatio("box 31 texts, 999 goods items of six goods rows", "BM_G31Texts/999",
                                 "BM_G31TextsPlain/999");

} // namespace
