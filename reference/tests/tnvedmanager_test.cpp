// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_recordintf.h"
#include "reference/modules/tnvedmanager.h"
#include "reference/tests/tnved_fixture.h"

#include <QtCore/QRegularExpression>

namespace {

// The module connected to the test host, over the fixture's data module.
class TTNVEDManagerTest : public TTnvedHost
{
protected:
    void SetUp() override
    {
        TTnvedHost::SetUp();
        module = MakeCom<TTNVEDManager>();
        module->Initialize();
        ASSERT_EQ(module->Connect(static_cast<IZRNServer *>(server.get())), S_OK);
    }
    void TearDown() override
    {
        server->handlers.clear();
        server->providers.clear();
        module = nullptr;
        TTnvedHost::TearDown();
    }
    template <typename I> ComPtr<I> offered()
    {
        ComPtr<I> i;
        Supports(static_cast<IZRNServer *>(server.get()), i);
        return i;
    }

    ComPtr<TTNVEDManager> module;
};

TEST_F(TTNVEDManagerTest, PublishesItsServicesAndLoadsTheVersionsAtOpenTables)
{
    ASSERT_TRUE(offered<IZRNTnvedManager3>());
    ASSERT_TRUE(offered<IZRNTnvedDictionary>());
    ASSERT_TRUE(offered<ITnvedTree>());
    ASSERT_TRUE(offered<IZRNTnvedTreeSearch>());
    const ComPtr<IZRNTnvedMaxVersion> max = offered<IZRNTnvedMaxVersion>();
    ASSERT_TRUE(max);
    server->FireEvent(QStringLiteral("OPENTABLES"));
    EXPECT_EQ(FindTnvedVersionForDate(0), 2022);
    EXPECT_TRUE(dm->tnved_version->Active());
    server->FireEvent(QStringLiteral("STARTPROCESSING"));
    EXPECT_FALSE(dm->CalcSuppressed);
    server->FireEvent(QStringLiteral("STOPPROCESSING"));
    EXPECT_TRUE(dm->CalcSuppressed);
    server->FireEvent(QStringLiteral("CLOSETABLES"));
    EXPECT_FALSE(dm->tnved_version->Active());

    ComPtr<TTNVEDInfo> info = MakeCom<TTNVEDInfo>();
    QString text;
    info->GetName(&text);
    EXPECT_EQ(text, QStringLiteral("TNVEDENCRYPT"));
    info->GetComment(&text);
    EXPECT_EQ(text, QStringLiteral("База данных ТН ВЭД"));
    info->GetVersion(&text);
    EXPECT_EQ(text, QStringLiteral("2023.08.09")) << "the data version up to its first blank";
}

TEST_F(TTNVEDManagerTest, AnswersTheChecksAndRecords)
{
    const ComPtr<IZRNTnvedManager3> m = offered<IZRNTnvedManager3>();
    EXPECT_EQ(m->CheckFeature(2022, QStringLiteral("01"), QStringLiteral("2204101100")), 0);
    EXPECT_EQ(m->CheckFeature(2022, QStringLiteral("99"), QStringLiteral("2204101100")), 1);
    EXPECT_EQ(m->HasFeature(2022, QStringLiteral("2204101100"), QStringLiteral("01")), S_OK);
    EXPECT_EQ(m->HasFeature(2022, QStringLiteral("2204101100"), QStringLiteral("99")), S_FALSE);
    QString name = QStringLiteral("x");
    EXPECT_EQ(m->CheckCodeName(2022, QStringLiteral("2204101100"), NowDateTime(), &name, false), 0);
    EXPECT_EQ(name.replace(QChar(0xA0), u' '), QStringLiteral("- - - шампанское"));
    ComPtr<IZRNDataRecord> record;
    ASSERT_EQ(m->GetTnvedRecord(2022, QStringLiteral("2204101100"), record.put()), S_OK);
    ComPtr<IZRNDataRecord3> fields;
    ASSERT_TRUE(Supports(record, fields));
    EXPECT_EQ(fields->GetFieldText(QStringLiteral("AKCCODE"), {}), QStringLiteral("5010"));
    ASSERT_EQ(m->GetTnvedCCRecord(2022, QStringLiteral("8703231981"), QStringLiteral("???"), record.put()),
              S_OK);
    Supports(record, fields);
    EXPECT_EQ(fields->GetRecordCount(), 2);
    EXPECT_EQ(m->HasSpecialDuty(2022, QStringLiteral("8418102002"), QStringLiteral("156"), NowDateTime()),
              S_OK);
}

TEST_F(TTNVEDManagerTest, SelectionWaitsForTheWindowAndKeepsTheAskedVersion)
{
    const ComPtr<IZRNTnvedDictionary> d = offered<IZRNTnvedDictionary>();
    server->FireEvent(QStringLiteral("OPENTABLES"));
    EXPECT_EQ(d->Select({}, QStringLiteral("VERSION;CODE"), QVariantList{2017, QStringLiteral("0101")}), 1);
    EXPECT_EQ(d->GetValue(QStringLiteral("VERSION")), QStringLiteral("2017")) << "an array's first element";
    EXPECT_EQ(d->GetValue(QStringLiteral("CODE")), QString());
    EXPECT_EQ(d->Select({}, QString(), QStringLiteral("0101")), 1);
    EXPECT_EQ(d->GetValue(QStringLiteral("VERSION")), QStringLiteral("2022"))
        << "a single code: today's version";
    ComPtr<IZRNStrings> values;
    ASSERT_EQ(d->GetValues(values.put()), S_OK);
    EXPECT_EQ(values->GetCount(), 3);
    QVariant v = 5;
    EXPECT_EQ(d->Reserved4(&v), E_NOTIMPL);
    EXPECT_FALSE(v.isValid());
    const QStringList told = answers.texts();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told.first(), QStringLiteral("Окно ТН ВЭД пока не входит в программу."));

    const ComPtr<IZRNTnvedWindows> windows = module.As<IZRNTnvedWindows>();
    ComPtr<IUnknown> window;
    EXPECT_EQ(windows->GetActiveWindow(window.put()), E_FAIL);
    int version = 2022;
    QString code = QStringLiteral("0101");
    EXPECT_FALSE(SelectTnvedCodeInVersion(version, code)) << "nothing chosen";
    EXPECT_EQ(code, QStringLiteral("0101"));
}

TEST_F(TTNVEDManagerTest, WindowsNotBuiltYetSaySo)
{
    const ComPtr<IZRNTnvedManager3> m = offered<IZRNTnvedManager3>();
    EXPECT_EQ(m->ShowRatesWindow(nullptr, nullptr, nullptr, nullptr, {}, {}, 0), E_NOTIMPL);
    EXPECT_EQ(m->ShowItemRates(0, 0, {}, {}, nullptr, nullptr, 0, {}), E_NOTIMPL);
    QString payment;
    EXPECT_EQ(m->SelectPaymentType(2022, 0, QStringLiteral("2204101100"), &payment), S_FALSE);
    for (const QString &text : answers.texts())
        EXPECT_TRUE(text.endsWith(QStringLiteral(" пока не входит в программу."))) << text.toStdString();
    EXPECT_EQ(answers.texts().size(), 3);
}

// A missing file is named by the driver; the module tells that the nomenclature is not
// available and the start goes on.
TEST_F(TTNVEDManagerTest, AMissingDatabaseIsNamedAndTheStartGoesOn)
{
    server->FireEvent(QStringLiteral("CLOSETABLES"));
    cipher->CloseDatabase(QStringLiteral("ТН ВЭД"));
    server->config->set(section(), QStringLiteral("sqlite.file"),
                        dir.filePath(QStringLiteral("нет/tnved.db3")));
    EXPECT_NE(cipher->OpenDatabase(QStringLiteral("ТН ВЭД"), false), S_OK);
    EXPECT_TRUE(TakeLastErrorText().contains(QStringLiteral("«ТН ВЭД» не найден")));
    server->FireEvent(QStringLiteral("OPENTABLES"));
    EXPECT_TRUE(answers.texts().join(u'\n').contains(QStringLiteral("База данных ТН ВЭД недоступна")));
    EXPECT_FALSE(dm->tnved_version->Active());
}

TEST(TZRNTnvedArchiveManager, AFixedIdAndNoArchiveWithoutTheBrowser)
{
    auto archive = MakeCom<TZRNTnvedArchiveManager>();
    QString id, again;
    ASSERT_EQ(archive->GetArchiveId(&id), S_OK);
    archive->GetArchiveId(&again);
    EXPECT_EQ(id, again);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    QString text = QStringLiteral("x");
    EXPECT_EQ(archive->ShowArchive(QStringLiteral("0101"), QStringLiteral("1"), &text), E_FAIL);
    EXPECT_TRUE(text.isEmpty());
}

} // namespace
