// SPDX-License-Identifier: GPL-3.0-or-later
// The rate files through the shipped gtd.valuta, the currency module's
// loader and the scripts' host functions.
#include "reference/currency/valutamanager.h"
#include "reference/tests/currency_fixture.h"
#include "services/python/pybridge.h"
#include "tests/support/hostservices.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

namespace {

// Answers all three folder queries with the one path in temp, so whatever the code under test
// writes to a work, temporary or program folder lands where a test can list it.
class TCurrencyTestPaths final : public TInterfacedObject<IHostPaths>
{
public:
    QString temp;
    HRESULT GetWorkDirectory(QString *folder) override
    {
        *folder = temp;
        return S_OK;
    }
    HRESULT GetTempDirectory(QString *folder) override
    {
        *folder = temp;
        return S_OK;
    }
    HRESULT GetProgramDirectory(QString *folder) override
    {
        *folder = temp;
        return S_OK;
    }
};

class TCurrencyScripts : public TCurrencyHost
{
protected:
    // Builds on the database and the tables that the base fixture opens, then starts the
    // interpreter and hands over the objects the scripts' host functions work with.
    void SetUp() override
    {
        TCurrencyHost::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for here; otherwise the scripts would start on a half-built host.
        if (HasFatalFailure())
            return;
        StartCurrencyScripts();
        // Only the path is set here. The folder itself comes into being when a test writes below
        // it or the tested code creates it.
        paths->temp = dir.filePath(QStringLiteral("temp"));
        host.add(static_cast<IHostPaths *>(paths.get()));
        host.add(static_cast<IZRNConfig *>(server->config.get()));
        host.add(static_cast<ICurrencyRatesLoader *>(loader.get()));
    }
    // Writes a test file below the test's own folder and returns its full path. Missing parent
    // folders are made first, so names such as "src/t.dbf" work. The QFile closes on return, so
    // the bytes are on disk before a caller passes the path to a loader or to Python.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Runs the call and turns an EZRNError into its message. Exceptions of other types pass
    // through and fail the test. If nothing is thrown the result is "(no error)", which contains
    // none of the texts the tests look for, so a missing error fails the check as well.
    static QString errorOf(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const EZRNError &e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
    // Gives the price of a single unit: a stored rate of 60.25 for 100 units comes back as 0.6025.
    // When no rate is found the result is -1, which no stored rate can equal, because the loader
    // refuses rates that are not above zero.
    double rate(const char *code, TDateTime date)
    {
        TValutaInfo info;
        return val.FindRate(QLatin1String(code), info, date, false, 1) ? info.Rate / info.Units : -1;
    }

    ComPtr<TCurrencyTestPaths> paths = MakeCom<TCurrencyTestPaths>();
    ComPtr<TZRNValutaManager> loader = MakeCom<TZRNValutaManager>();
    // Declared after paths and loader and therefore destroyed before them, since members go in
    // reverse order.
    THostServices host;
};

// Each row holds code, date as yyyymmdd, rate and number of units. The rows cover a plain rate, a
// rate for 100 units and a unit count of 0, on two different dates. Changing them affects several
// tests, which expect three stored rows and the values below.
const QList<QStringList> s_goodRows = {{"840", "20240115", "91.5000", "1"},
                                       {"392", "20240115", "60.2500", "100"},
                                       {"156", "20240116", "12.5000", "0"}};

} // namespace

// The file holds two dates, so the date must come from each row and not from the digits in the
// file name. The expected values are 91.5 / 1 and 60.25 / 100.
TEST_F(TCurrencyScripts, ARateTableStoresEveryRowWithItsDate)
{
    val.LoadRateFile(write(QStringLiteral("vl240115.dbf"), MakeRateDbf(s_goodRows)));
    EXPECT_EQ(count(), 3);
    EXPECT_DOUBLE_EQ(rate("840", CurDay(2024, 1, 15)), 91.5);
    EXPECT_DOUBLE_EQ(rate("392", CurDay(2024, 1, 15)), 0.6025);
    TValutaInfo info;
    // Asks FindRate directly because rate() returns only the quotient and would not show the
    // stored number of units.
    ASSERT_TRUE(val.FindRate(QStringLiteral("156"), info, CurDay(2024, 1, 16), false, 1));
    EXPECT_EQ(info.Units, 1) << "KOL 0 is stored as one unit";
}

// A table whose header says another length than the file's.
QByteArray CurrencyTestResized(QByteArray dbf, int at, quint16 value)
{
    // Writes a 16-bit value with the low byte first, the byte order of DBF headers. The array is
    // taken by value, so calls can be nested to change several fields: below, offset 8 is the
    // header length, 10 the record length and 4 the low half of the record count.
    dbf[at] = char(value & 0xFF);
    dbf[at + 1] = char(value >> 8);
    return dbf;
}

// A bad file stores nothing and says what is wrong. Regressions (found by
// fuzzing): a header longer than the file stopped the load with an IndexError
// instead of this message, a record length of 0 with a large count read
// empty records for ever, an infinite rate or a nominal of billions was
// stored, and an infinite KOL stopped the load with an OverflowError.
TEST_F(TCurrencyScripts, ABadRateTableIsRefusedWhole)
{
    // Each case pairs the bytes of a file with a part of the message it must produce. In the
    // second case row 1 is good and row 2 has a zero rate, so an empty table afterwards shows that
    // the good row was not kept either. The last case is XML under a .dbf name, and its message
    // about the units shows that the content decides the format, not the extension.
    const struct
    {
        QByteArray dbf;
        const char *says;
    } cases[] = {
        {MakeDbf({{"KOD", 'C', 3}, {"DATA", 'D', 8}, {"KURS", 'N', 14}, {"KOL", 'N', 6}},
                 {{"840", "20240115", "91", "1"}}),
         "нет поля OKURS"},
        {MakeRateDbf({s_goodRows[0], {"978", "20240115", "0", "1"}}),
         "строка 2: курс валюты 978 должен быть больше нуля"},
        {MakeRateDbf({{"978", "20240115", "-3.5", "1"}}), "курс валюты 978 должен быть больше нуля"},
        {MakeRateDbf({{"978", "", "99", "1"}}), "строка 1: не указана дата курса валюты 978"},
        {MakeRateDbf({{"", "20240115", "99", "1"}}), "не указан код валюты"},
        {QByteArray("not a table"), "не таблица DBF"},
        {CurrencyTestResized(MakeRateDbf(s_goodRows), 8, 0xFFFF), "не таблица DBF"},
        {CurrencyTestResized(CurrencyTestResized(MakeRateDbf(s_goodRows), 10, 0), 4, 0xFFFF),
         "не таблица DBF"},
        {MakeRateDbf({{"978", "20240115", "inf", "1"}}), "строка 1: курс валюты 978 не является числом"},
        {MakeRateDbf({{"978", "20240115", "99", "inf"}}), "строка 1: неверное количество единиц валюты 978"},
        {QByteArray("<ValCurs Date=\"16.01.2024\"><Valute><NumCode>840</NumCode><Nominal>10000000</Nominal>"
                    "<Value>88,6741</Value></Valute></ValCurs>"),
         "строка 1: неверное количество единиц валюты 840"},
    };
    // Numbers the files vlbad0.dbf, vlbad1.dbf and so on, so the check for the file name in the
    // message cannot be met by the name of an earlier case.
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        const QString file = write(QStringLiteral("vlbad%1.dbf").arg(i++), c.dbf);
        const QString error = errorOf([&] { val.LoadRateFile(file); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_TRUE(error.contains(QFileInfo(file).fileName())) << "the file is named";
        // Checked after every file, since the cases share one table: a row let through by one case
        // would make the later cases fail too.
        EXPECT_EQ(count(), 0);
    }
}

// The text is encoded to match its own XML declaration, and the Cyrillic names make the code page
// matter. Rates use a decimal comma, the date comes from the ValCurs element, and the second
// currency has no VunitRate, so its unit price must come from 60,5044 / 100 = 0.605044.
TEST_F(TCurrencyScripts, TheCentralBanksDailyFileLoadsInItsOwnCodePage)
{
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<ValCurs Date=\"16.01.2024\" name=\"Foreign "
        "Currency "
        "Market\"><Valute ID=\"R01235\"><NumCode>840</NumCode><CharCode>USD</CharCode><Nominal>1</Nominal>"
        "<Name>Доллар США</Name><Value>88,6741</Value><VunitRate>88,6741</VunitRate></Valute>"
        "<Valute ID=\"R01820\"><NumCode>392</NumCode><CharCode>JPY</CharCode><Nominal>100</Nominal>"
        "<Name>Японских иен</Name><Value>60,5044</Value></Valute></ValCurs>");
    QStringEncoder cp1251("windows-1251");
    val.LoadRateFile(write(QStringLiteral("XML_daily.asp"), cp1251.encode(xml)));
    EXPECT_DOUBLE_EQ(rate("840", CurDay(2024, 1, 16)), 88.6741);
    // Compared with a tolerance because the value is the result of a division by 100.
    EXPECT_NEAR(rate("392", CurDay(2024, 1, 16)), 0.605044, 1e-9);
}

// Regression: entries of an archive were extracted under their own paths
// into a shared folder that was emptied first.
TEST_F(TCurrencyScripts, AnArchiveGivesOnlyItsPlainNamedTablesAndWritesNothingElse)
{
    const QString archive = dir.filePath(QStringLiteral("vl2401.zip"));
    const QString table = write(QStringLiteral("src/t.dbf"), MakeRateDbf({s_goodRows[0]}));
    // Uses another currency than the good table, so loading any of the three entries with a path
    // in their name would add a row and raise the count above 1.
    const QString other = write(QStringLiteral("src/o.dbf"), MakeRateDbf({{"978", "20240115", "99", "1"}}));
    // written by Python's zipfile, whose ZipInfo keeps any entry name as given
    RunScriptTextOrThrow(QStringLiteral("import zipfile\n"
                                        "with zipfile.ZipFile(%1, 'w') as z:\n"
                                        "    z.write(%2, 'vl240115.dbf')\n"
                                        "    for name in ('../escaped.dbf', %3, 'sub/inner.dbf'):\n"
                                        "        z.writestr(zipfile.ZipInfo(name), open(%4, 'rb').read())\n")
                             .arg(u'\'' + archive + u'\'', u'\'' + table + u'\'',
                                  u'\'' + dir.filePath(QStringLiteral("absolute.dbf")) + u'\'',
                                  u'\'' + other + u'\''));
    // Puts a foreign file into a folder below temp before the load; it must survive, and it makes
    // Zip the one folder expected there at the end.
    write(QStringLiteral("temp/Zip/keep.txt"), "another program's file");
    QStringList loaded;
    val.LoadRateArchive(archive, &loaded);
    EXPECT_EQ(loaded, QStringList{QStringLiteral("vl240115.dbf")});
    EXPECT_EQ(count(), 1);
    // The entry "../escaped.dbf" would land here if entries were extracted directly into temp, and
    // in temp itself if they were extracted into a folder below it. Both places are checked.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escaped.dbf"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("temp/escaped.dbf"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("absolute.dbf"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("temp/Zip/keep.txt"))));
    EXPECT_EQ(QDir(paths->temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Zip")})
        << "the private folder is gone";
}

TEST_F(TCurrencyScripts, TheScriptsLoadAFileThroughTheModuleAndKeepAFailedOne)
{
    const QString good = write(QStringLiteral("vl1.dbf"), MakeRateDbf(s_goodRows));
    const QString bad = write(QStringLiteral("vl2.dbf"), MakeRateDbf({{"978", "20240115", "0", "1"}}));
    // Pastes the path between single quotes and appends the second text as further arguments, so
    // ", 1" gives append_currency_rates('...', 1), the quiet form.
    const auto call = [](const QString &file, const char *more) {
        return EvalScriptTextOrThrow(QStringLiteral("__import__('_system').append_currency_rates('%1'%2)")
                                         .arg(file, QLatin1String(more)));
    };
    EXPECT_EQ(call(good, ""), QVariant(true));
    EXPECT_FALSE(QFile::exists(good)) << "deleted once loaded";
    EXPECT_EQ(count(), 3);
    // In quiet mode a refused file gives False instead of an exception, and the file stays so that
    // it can be looked at or loaded again.
    EXPECT_EQ(call(bad, ", 1"), QVariant(false));
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_THROW(call(bad, ""), EPythonError) << "without quiet the error reaches the script";
    EXPECT_TRUE(QFile::exists(bad));
}

TEST_F(TCurrencyScripts, Calc23AnswersOneWithoutADateAndTheRateOtherwise)
{
    // Midnight of the current day, the same day that the Python expressions below ask for with
    // today() and now().
    const TDateTime today = QDateTimeToDateTime(QDate::currentDate().startOfDay());
    // Stops here if no samples were stored, because the checks for 90 would then say nothing about
    // calc_23.
    ASSERT_GT(FillSampleRates(&val, today), 0);
    const auto calc = [](const char *args) {
        return EvalScriptTextOrThrow(
                   QStringLiteral("__import__('_system').calc_23(%1)").arg(QLatin1String(args)))
            .toDouble();
    };
    RunScriptTextOrThrow(QStringLiteral("import datetime"));
    EXPECT_DOUBLE_EQ(calc("'840', None"), 1);
    EXPECT_DOUBLE_EQ(calc("'643', datetime.date.today()"), 1);
    EXPECT_DOUBLE_EQ(calc("'840', datetime.date.today()"), 90);
    // The letter code must find the same rate as 840, and the time of day in now() must not hide
    // the rate kept for the day.
    EXPECT_DOUBLE_EQ(calc("'USD', datetime.datetime.now()"), 90);
    // (the warning may be silenced for the run by an earlier case)
    EXPECT_DOUBLE_EQ(calc("'978', datetime.date(2000, 1, 1)"), 1) << "no rate: warned, then 1";
}

TEST_F(TCurrencyScripts, DownloadingFetchesTheDayFromTheConfiguredAddress)
{
    // No address is configured yet, so modes 0 and 2 must both report that before anything is
    // fetched.
    EXPECT_TRUE(errorOf([&] {
                    val.DownloadRates(0, CurDay(2024, 1, 17));
                }).contains(QStringLiteral("Загрузка курсов валют из Интернет не настроена")));
    EXPECT_TRUE(errorOf([&] {
                    val.DownloadRates(2, CurDay(2024, 1, 17));
                }).contains(QStringLiteral("Загрузка курсов валют из Интернет не настроена")));
    val.DownloadRates(1, CurDay(2024, 1, 17)); // no such mode: nothing
    // Starts a web server on the local machine inside the interpreter. Port 0 lets the system
    // choose a free one, the constructor already listens before the thread runs, and the daemon
    // thread cannot keep the process alive. The handler records each requested path.
    RunScriptTextOrThrow(QStringLiteral(R"(
import http.server, threading
class _RatesHandler(http.server.BaseHTTPRequestHandler):
    asked = []
    def do_GET(self):
        _RatesHandler.asked.append(self.path)
        body = ('<?xml version="1.0" encoding="windows-1251"?><ValCurs Date="17.01.2024">'
                '<Valute><NumCode>978</NumCode><Nominal>1</Nominal><Value>96,5</Value></Valute>'
                '</ValCurs>').encode('cp1251')
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
_rates_server = http.server.HTTPServer(('127.0.0.1', 0), _RatesHandler)
threading.Thread(target=_rates_server.serve_forever, daemon=True).start()
)"));
    const qlonglong port = EvalScriptTextOrThrow(QStringLiteral("_rates_server.server_port")).toLongLong();
    // The address is set only after the failed calls above, so it must be read at each download.
    // arg() fills in %1 with the port and leaves %s alone, which the download replaces with the
    // date.
    server->config->set(QStringLiteral("Databases\\Обновление"), QStringLiteral("АдресКурсовВалют"),
                        QStringLiteral("http://127.0.0.1:%1/daily?date_req=%s").arg(port));
    val.DownloadRates(0, CurDay(2024, 1, 17));
    RunScriptTextOrThrow(QStringLiteral("_rates_server.shutdown()"));
    EXPECT_DOUBLE_EQ(rate("978", CurDay(2024, 1, 17)), 96.5);
    // The whole path with its query is compared: the day goes out as dd/mm/yyyy with plain
    // slashes.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("_RatesHandler.asked[0]")).toString(),
              QStringLiteral("/daily?date_req=17/01/2024"));
}
