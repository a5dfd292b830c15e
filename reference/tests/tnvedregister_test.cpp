// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/modules/zrn_datamodule.h"
#include "data/tests/dbmanager_fixture.h"
#include "framework/core/hostserver.h"
#include "platform/encoding/codepage.h"
#include "reference/nomenclature/tnvedregister.h"
#include "tests/support/dbstubs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <QtCore/QMap>

namespace {

// Each case goes the same way: prepare stored settings, the external file or the environment
// variable, call a Register function on host(), then read the result back with value(). SetUp and
// TearDown bracket this with the file lock, taken first and released last, so that neither the
// file nor the variable outlives its case.
class TnvedRegistration : public DbmSqliteHost
{
protected:
    // ".dbconfig" lives beside the test program, one file for every process
    // ctest runs at once: a case holds the lock while it writes and reads it.
    void SetUp() override
    {
        // QLockFile::lock() waits until the lock is free and gives false only on an error.
        // ASSERT_TRUE then leaves SetUp before the base class has set anything up.
        ASSERT_TRUE(m_dbconfigLock.lock());
        DbmSqliteHost::SetUp();
    }
    void TearDown() override
    {
        // Removed while the lock is still held, or another process could lose the file it has just
        // written. The result is ignored because a case need not have written one.
        QFile::remove(dbconfig());
        // The environment belongs to the whole process: a value left set would reach the next
        // case, and the first one relies on the variable being unset.
        qunsetenv("ZRN_EXTERNAL_DBCONFIG");
        DbmSqliteHost::TearDown();
        m_dbconfigLock.unlock();
    }
    static QString dbconfig()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/.dbconfig");
    }
    // The file is in the ANSI code page, as the system writes it.
    static void writeDbconfig(const QString &text)
    {
        // WriteOnly truncates, so a second call within a case replaces the whole file. The
        // destructor closes f on return, which puts the text on disk before the caller goes on to
        // read it.
        QFile f(dbconfig());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(EncodeCodePage(text, TCodePage::Cp1251));
    }
    QString value(const char *database, const char *key)
    {
        // The default is an empty string, so a key that was not stored reads as empty; cases use
        // that to show a key was left out.
        return server->config->ReadString(QStringLiteral("Databases\\") + QString::fromUtf8(database),
                                          QLatin1String(key), QString());
    }
    // The casts add no reference: the pointer is borrowed and good only while server lives.
    IUnknown *host() { return static_cast<IZRNServer *>(server.get()); }

private:
    // A separate ".lock" file, so removing ".dbconfig" in TearDown does not touch the lock. The
    // path needs a running QCoreApplication when the fixture is constructed.
    QLockFile m_dbconfigLock{dbconfig() + QStringLiteral(".lock")};
};

TEST_F(TnvedRegistration, TheShippedFileReadOnlyWhateverWasStoredBefore)
{
    // Both stored values differ from the expected ones, so the checks pass only if registration
    // overwrites them.
    server->config->set(QStringLiteral("Databases\\ТН ВЭД"), QStringLiteral("sqlite.file"),
                        QStringLiteral("/old"));
    server->config->set(QStringLiteral("Databases\\ТН ВЭД"), QStringLiteral("readonly"),
                        QStringLiteral("Нет"));
    writeDbconfig(QStringLiteral("[ТН ВЭД]\r\ntype=SQLITE\r\nsqlite.file=/elsewhere.db3\r\n"));
    RegisterTnvedDatabase(host()); // the variable is not set: the file is not read
    EXPECT_EQ(value("ТН ВЭД", "type"), QStringLiteral("DBCIPHER"));
    EXPECT_EQ(value("ТН ВЭД", "sqlite.file"), GetDb3Folder(false) + QStringLiteral("tnved.db3"));
    EXPECT_EQ(value("ТН ВЭД", "readonly"), QStringLiteral("Да"));
    RegisterTnvedDatabase(nullptr); // no database list: nothing, and no error
}

TEST_F(TnvedRegistration, AnExternalSectionWithATypeDecidesEverything)
{
    qputenv("ZRN_EXTERNAL_DBCONFIG", "1");
    // The type stands after another key and behind a foreign section, so neither the first line
    // nor the first section can decide the outcome.
    writeDbconfig(QStringLiteral("[Прочее]\r\ntype=PG\r\n[ТН ВЭД]\r\nsqlite.file=/data/tnved.db3\r\n"
                                 "type=SQLITE\r\nreadonly=Нет\r\n"));
    RegisterTnvedDatabase(host());
    EXPECT_EQ(value("ТН ВЭД", "type"), QStringLiteral("SQLITE"));
    EXPECT_EQ(value("ТН ВЭД", "sqlite.file"), QStringLiteral("/data/tnved.db3"));
    EXPECT_EQ(value("ТН ВЭД", "readonly"), QStringLiteral("Нет"));
    EXPECT_TRUE(value("Прочее", "type").isEmpty()) << "only the database's own section";
}

TEST_F(TnvedRegistration, AnExternalSectionWithoutATypeKeepsItsKeysUnderTheDefaults)
{
    qputenv("ZRN_EXTERNAL_DBCONFIG", "1");
    writeDbconfig(QStringLiteral("[ТН ВЭД]\r\nsqlite.busytimeout=100\r\nreadonly=Нет\r\n"));
    ComPtr<IDatabaseList> list;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(server.get()), list));
    EXPECT_FALSE(ReadExternalDbConfig(QStringLiteral("ТН ВЭД"), list.get()));
    RegisterTnvedDatabase(host());
    // A key the defaults do not set survives from the file, while readonly, which they do set,
    // goes back to "Да".
    EXPECT_EQ(value("ТН ВЭД", "sqlite.busytimeout"), QStringLiteral("100"));
    EXPECT_EQ(value("ТН ВЭД", "readonly"), QStringLiteral("Да"));
    EXPECT_EQ(value("ТН ВЭД", "type"), QStringLiteral("DBCIPHER"));
    writeDbconfig(QStringLiteral("type=SQLITE\r\n")); // no section at all
    EXPECT_FALSE(ReadExternalDbConfig(QStringLiteral("ТН ВЭД"), list.get()));
    qputenv("ZRN_EXTERNAL_DBCONFIG", "yes");
    // This section has a type, so the false result can only come from the variable's value.
    writeDbconfig(QStringLiteral("[ТН ВЭД]\r\ntype=SQLITE\r\n"));
    EXPECT_FALSE(ReadExternalDbConfig(QStringLiteral("ТН ВЭД"), list.get())) << "only exactly \"1\"";
}

TEST_F(TnvedRegistration, TheSettingsDatabaseOnlyWhenNothingElseIsConfigured)
{
    RegisterSettingsDatabase(host());
    EXPECT_EQ(value("Настройки", "sqlite.file"), GetDb3Folder(false) + QStringLiteral("config.db3"));
    // A path is now stored, so the second call must keep it and not restore config.db3.
    server->config->set(QStringLiteral("Databases\\Настройки"), QStringLiteral("sqlite.file"),
                        QStringLiteral("/mine"));
    RegisterSettingsDatabase(host());
    EXPECT_EQ(value("Настройки", "sqlite.file"), QStringLiteral("/mine"));
    server->config->set(QStringLiteral("Databases\\Прочее"), QStringLiteral("type"), QStringLiteral("PG"));
    RegisterSqliteDatabaseIfUnset(host(), QStringLiteral("Прочее"), QStringLiteral("/x.db3"));
    EXPECT_TRUE(value("Прочее", "sqlite.file").isEmpty()) << "another type is left alone";
}

// A manager that answers lookups of EDIZM from its rows and records the key fields asked.
class TEdizmManager final : public TStubDBManager<>
{
public:
    QMap<QString, QMap<QString, QVariant>> rows; // KOD -> field -> value
    QStringList asked;
    HRESULT LookupValue(const QString &table, const QString &field, const QString &keyFields,
                        const QVariant &keyValues, QVariant *value) override
    {
        // Recorded before the search, so lookups that find nothing are listed too.
        asked.append(table + u'.' + keyFields);
        const QString key = keyValues.toList().value(0).toString();
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            // Any key field other than KOD is treated as a search by short name.
            const bool match = keyFields == QStringLiteral("KOD")
                                   ? it.key() == key
                                   : it->value(QStringLiteral("KRNAIM")) == key;
            // By code, a field present with a null value still counts as found and gives S_OK. By
            // name, the answer is the code, whatever field was asked.
            if (match && (keyFields != QStringLiteral("KOD") || it->contains(field))) {
                *value = keyFields == QStringLiteral("KOD") ? it->value(field) : QVariant(it.key());
                return S_OK;
            }
        }
        return S_FALSE;
    }
};

TEST(EdIzm, LooksUnitsUpByCodeAndNameWithTheirWeightBits)
{
    auto manager = MakeCom<TEdizmManager>();
    // FNAIM is present but null, which separates "found, but empty" from "not found, use the
    // default".
    const auto unit = [&](const char *code, const char *name, const QVariant &sign) {
        manager->rows[QLatin1String(code)] = {{QStringLiteral("KRNAIM"), QString::fromUtf8(name)},
                                              {QStringLiteral("FNAIM"), QVariant()},
                                              {QStringLiteral("SIGN"), sign}};
    };
    unit("166", "КГ", 1);
    unit("168", "Т", 5); // a weight unit counted in thousands
    unit("163", "Г", 6); // bit 1 wins over bit 2
    unit("796", "ШТ", 0);
    unit("999", "Х", QStringLiteral("не число"));
    // The lambda holds manager by reference, so the previous query has to be put back before
    // manager goes out of scope.
    const THostServerQuery previous =
        SetHostServerQuery([&](REFIID iid, void **object) { return manager->QueryInterface(iid, object); });
    EXPECT_EQ(GetEdIzmShortName(QStringLiteral("166"), QStringLiteral("?")), QStringLiteral("КГ"));
    EXPECT_EQ(GetEdIzmShortName(QStringLiteral("000"), QStringLiteral("?")), QStringLiteral("?"));
    EXPECT_EQ(GetEdIzmFullName(QStringLiteral("166"), QStringLiteral("?")), QString())
        << "a null value is empty";
    EXPECT_EQ(GetEdIzmCodeByName(QStringLiteral("ШТ"), QString()), QStringLiteral("796"));
    EXPECT_EQ(GetEdIzmCodeByName(QString(), QStringLiteral("-")), QStringLiteral("-"));
    manager->asked.clear();
    EXPECT_EQ(GetEdIzmField(QString(), QStringLiteral("KRNAIM"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(manager->asked.isEmpty()) << "an empty code asks nothing";
    // Sign 5 is bits 0 and 2: a weight unit, factor 0.001. Sign 6 is bits 1 and 2: no weight unit,
    // factor 1. Text that is no number, an empty code and an unknown code all act as sign 0,
    // factor 1000.
    const struct
    {
        const char *code;
        int sign;
        bool weight;
        double factor;
    } cases[] = {{"166", 1, true, 1000},  {"168", 5, true, 0.001}, {"163", 6, false, 1},
                 {"796", 0, false, 1000}, {"999", 0, false, 1000}, {"", 0, false, 1000},
                 {"000", 0, false, 1000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetEdIzmSign(QLatin1String(c.code)), c.sign);
        EXPECT_EQ(IsEdIzmWeightUnit(QLatin1String(c.code)), c.weight);
        EXPECT_DOUBLE_EQ(GetEdIzmWeightFactor(QLatin1String(c.code)), c.factor);
    }
    SetHostServerQuery(previous);
    // The manager still holds unit 166, so getting the default shows that the name found earlier
    // was not remembered.
    EXPECT_EQ(GetEdIzmShortName(QStringLiteral("166"), QStringLiteral("?")), QStringLiteral("?"))
        << "no manager: the default";
}

} // namespace
