// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/manager/customreport.h"
#include "report/tests/testreportmanager.h"
#include "report/tests/openedfiles.h"
#include "services/config/zrn_args.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"

#include <gtest/gtest.h>

namespace {

class TItemsReport : public TZRNG32CustomReport
{
public:
    TItemsReport()
        : TZRNG32CustomReport(QStringLiteral("Лист"), QStringLiteral("ДT"), QStringLiteral("FileName1"))
    {}
    // This number comes first in what the fixture's hook records, as in "7:ctG312".
    int GetSettingsType() override { return 7; }
};

class CustomReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each document asks the host's report manager for its number on construction and raises
        // without one, so the manager joins the host before a test makes a report.
        m_manager = MakeCom<TTestReportManager>();
        m_manager->Initialize();
        m_host.add(static_cast<IZRNReportManager *>(m_manager.get()));
        m_host.add(m_config.get());
        m_goods.FieldDefs().Add(QStringLiteral("G32"), ftInteger);
        m_goods.FieldDefs().Add(QStringLiteral("G312"), ftString, 50);
        m_goods.CreateDataSet();
        for (auto [item, text] : {std::pair{1, "Стол"}, {2, "Стул"}, {3, "Лампа"}}) {
            m_goods.Append();
            m_goods.FieldByName(QStringLiteral("G32"))->SetAsInteger(item);
            m_goods.FieldByName(QStringLiteral("G312"))->SetAsString(QString::fromUtf8(text));
            m_goods.Post();
        }
        m_goods.SetIndexFieldNames(QStringLiteral("G32"));
        // Leaves the cursor on item 1, "Стол", which the tests read when they have not positioned
        // the table themselves.
        m_goods.First();
        // The hook decides whether a field is printed. This one records each question as
        // "type:name" and refuses names that end in HIDDEN, so a test picks the answer through the
        // key it passes.
        m_previousHook = SetReportFieldPrintedHook([this](int type, const QString &name) {
            m_asked << QStringLiteral("%1:%2").arg(type).arg(name);
            return !name.endsWith(QLatin1String("HIDDEN"));
        });
    }
    // The hook's lambda holds this fixture's address, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { SetReportFieldPrintedHook(m_previousHook); }

    ComPtr<TTestReportManager> m_manager;
    ComPtr<TFakeConfig> m_config = MakeCom<TFakeConfig>();
    THostServices m_host;
    // Reports only borrow the table. They are locals of the test bodies, so they are released
    // before this member goes.
    TDataSet m_goods;
    QStringList m_asked;
    TReportFieldPrintedHook m_previousHook;
};

TEST_F(CustomReports, DataSetsAreFoundIgnoringCaseAndUnknownOnesNamed)
{
    const auto report = MakeCom<TItemsReport>();
    report->AddDataSet(&m_goods, QStringLiteral("DECL"));
    EXPECT_EQ(report->FindDataSet(QStringLiteral("decl")), &m_goods);
    EXPECT_EQ(report->DataSetList()->GetCount(), 1);
    EXPECT_EQ(report->FindField(QStringLiteral("Decl"), QStringLiteral("G312")),
              m_goods.FieldByName(QStringLiteral("G312")));
    // In a known data set a missing field is just null; only an unknown data set raises, as the
    // loop below shows.
    EXPECT_EQ(report->FindField(QStringLiteral("Decl"), QString()), nullptr);
    EXPECT_EQ(report->GetFieldText(QStringLiteral("Decl"), QStringLiteral("NOSUCH"), QStringLiteral("-")),
              QStringLiteral("-"));
    // The table was added as DECL only, so neither name matches, and the message quotes the name
    // as it was asked for.
    for (const char *name : {"Goods", ""})
        EXPECT_THROW_TEXT(report->FindField(QString::fromLatin1(name), QStringLiteral("G312")), EZRNError,
                          QStringLiteral("Набор данных \"%1\" не найден.").arg(QString::fromLatin1(name)));
    EXPECT_TRUE(report.As<IZRNExportNotify>());
}

TEST_F(CustomReports, ParamsGiveNdAndNppAndNullArgumentsEmptyOnlyNd)
{
    const auto report = MakeCom<TItemsReport>();
    const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays({QStringLiteral("ND"), QStringLiteral("NPP")},
                                                             {QStringLiteral("10005000/010124/0100001"), 2});
    EXPECT_EQ(report->SetParams(args.get()), S_OK);
    EXPECT_EQ(report->ND, QStringLiteral("10005000/010124/0100001"));
    EXPECT_EQ(report->NPP, 2);
    // Null arguments clear ND but leave NPP at the 2 from the call before.
    EXPECT_EQ(report->SetParams(nullptr), S_OK);
    EXPECT_EQ(report->ND, QString());
    EXPECT_EQ(report->NPP, 2);
    const ComPtr<TZRNArgs> ndOnly = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {QStringLiteral("7")});
    report->SetParams(ndOnly.get());
    EXPECT_EQ(report->ND, QStringLiteral("7"));
    EXPECT_EQ(report->NPP, 2) << "kept when the argument is missing";
}

TEST_F(CustomReports, SettingsCountOnlyTheExactYes)
{
    const auto report = MakeCom<TItemsReport>();
    const QString section = QStringLiteral("Настройки\\Прочие");
    m_config->set(section, QStringLiteral("ПечатьЗаглавнымиБуквами"), QStringLiteral("да"));
    // SetParams follows each change of the setting, so the report has had its chance to read the
    // new value before it is asked.
    report->SetParams(nullptr);
    EXPECT_FALSE(report->IsUpperCase());
    m_config->set(section, QStringLiteral("ПечатьЗаглавнымиБуквами"), QStringLiteral("Да"));
    report->SetParams(nullptr);
    EXPECT_TRUE(report->IsUpperCase());
    // The stored value is still "Да" here, so the no can only come from the missing configuration.
    report->Config = nullptr;
    EXPECT_FALSE(report->IsSettingYes(QStringLiteral("ПечатьЗаглавнымиБуквами"))) << "no configuration: no";
}

TEST_F(CustomReports, FieldPrintSettingsAskTheControlOrTheGivenKey)
{
    const auto report = MakeCom<TItemsReport>();
    report->AddDataSet(&m_goods, QStringLiteral("Goods"));
    // With no key given, the hook is asked for "ct" plus the field name: G312 becomes ctG312.
    EXPECT_EQ(report->GetFieldTextIfPrinted(QStringLiteral("Goods"), QStringLiteral("G312"), QString()),
              QStringLiteral("Стол"));
    // A key that is given replaces the derived name. It ends in HIDDEN, so the text comes back
    // empty although the cursor still stands on "Стол".
    EXPECT_EQ(report->GetFieldTextIfPrinted(QStringLiteral("Goods"), QStringLiteral("G312"),
                                            QStringLiteral("ctG312HIDDEN")),
              QString());
    EXPECT_EQ(m_asked, (QStringList{QStringLiteral("7:ctG312"), QStringLiteral("7:ctG312HIDDEN")}));
}

TEST_F(CustomReports, ItemsHoldThreeAndPositionTheirDataSets)
{
    const auto report = MakeCom<TItemsReport>();
    EXPECT_EQ(report->ItemsFilter(), QString());
    // The item is checked before the data set; the other way round the unknown name would raise.
    EXPECT_EQ(report->GetItemFieldText(1, QStringLiteral("NotAdded"), QStringLiteral("G312")), QString())
        << "no item: no table is touched";
    // Added out of table order, so that a position in the report (1, 2, 3) cannot be mistaken for
    // the goods number it holds (3, 1, 2).
    for (int item : {3, 1, 2})
        EXPECT_TRUE(report->AddItem(item));
    // A fourth item is refused by the answer, not by an error, and the three held stay as they
    // are.
    EXPECT_FALSE(report->AddItem(4));
    EXPECT_EQ(report->ItemCount(), 3);
    EXPECT_EQ(report->ItemsText(), QStringLiteral("3, 1, 2"));
    EXPECT_EQ(report->ItemsFilter(), QStringLiteral("G32 = 3 OR G32 = 1 OR G32 = 2"));

    report->AddDataSet(&m_goods, QStringLiteral("Goods"));
    // Position 1 holds goods number 3, so the table's cursor moves to "Лампа".
    EXPECT_TRUE(report->LocateItem(1, QStringLiteral("goods")));
    EXPECT_EQ(m_goods.FieldByName(QStringLiteral("G312"))->AsString(), QStringLiteral("Лампа"));
    EXPECT_FALSE(report->LocateItem(4, QStringLiteral("Goods")));
    // Position 2 holds goods number 1, hence "Стол"; the call moves the cursor there itself.
    EXPECT_EQ(report->GetItemFieldText(2, QStringLiteral("Goods"), QStringLiteral("G312")),
              QStringLiteral("Стол"));
    EXPECT_EQ(report->GetItemFieldText(2, QStringLiteral("Goods"), QStringLiteral("NOSUCH")), QString());
    EXPECT_EQ(report->GetItemFieldText(4, QStringLiteral("Goods"), QStringLiteral("G312")), QString());
    EXPECT_EQ(
        report->GetItemFieldTextIfPrinted(3, QStringLiteral("Goods"), QStringLiteral("G312"), QString()),
        QStringLiteral("Стул"));
    EXPECT_EQ(report->GetItemFieldTextIfPrinted(3, QStringLiteral("Goods"), QStringLiteral("G312"),
                                                QStringLiteral("HIDDEN")),
              QString());
    int item = 0;
    // Positions count from 1, so 0 is outside the list.
    EXPECT_FALSE(report->GetItemNo(0, &item));
    EXPECT_TRUE(report->GetItemNo(3, &item));
    EXPECT_EQ(item, 2);
    // Position 1 is filled, so it is the unknown data set that raises; an empty position only
    // answers false.
    EXPECT_THROW_TEXT(report->LocateItem(1, QStringLiteral("Decl")), EZRNError,
                      QStringLiteral("Набор данных \"Decl\" не найден."));
}

TEST_F(CustomReports, TextHelpers)
{
    EXPECT_EQ(
        TZRNCustomReport::JoinTwoNonEmpty(QStringLiteral(", "), QStringLiteral("a"), QStringLiteral("b")),
        QStringLiteral("a, b"));
    // The separator appears only between two texts that are both non-empty.
    EXPECT_EQ(TZRNCustomReport::JoinTwoNonEmpty(QStringLiteral(", "), QString(), QStringLiteral("b")),
              QStringLiteral("b"));
    EXPECT_EQ(TZRNCustomReport::LineBreaks(2), QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(TZRNCustomReport::LineBreaks(0), QString());
}

// A package of one sheet per goods item of the declaration it is given.
class TItemsPackage : public TZRNCustomPackage
{
public:
    TItemsPackage() : TZRNCustomPackage(QStringLiteral("Комплект")) {}
    // Runs inside SetParams once ND is set. The members are added without arguments; SetParams
    // hands these on to them afterwards.
    void Build() override
    {
        ++builds;
        // Without an ND the package stays empty, which lets a test see a build that adds nothing.
        for (int i = 0; i < (ND.isEmpty() ? 0 : 2); ++i)
            MakeCom<TItemsReport>()->AddToPackage(this);
    }
    int builds = 0;
};

TEST_F(CustomReports, PackageBuildsItsMembersAnewForEveryCall)
{
    const auto package = MakeCom<TItemsPackage>();
    const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {QStringLiteral("1")});
    EXPECT_EQ(package->SetParams(args.get()), S_OK);
    EXPECT_EQ(package->GetCount(), 2);
    // The pointer is borrowed from the package's own reference and is good only until the next
    // SetParams, which clears the members.
    const auto *member = dynamic_cast<TItemsReport *>(package->GetDocument(1).As<IZRNReport>().get());
    ASSERT_TRUE(member);
    EXPECT_EQ(member->ND, QStringLiteral("1")) << "the members got the arguments";
    EXPECT_EQ(package->SetParams(args.get()), S_OK);
    EXPECT_EQ(package->GetCount(), 2) << "cleared before building";
    package->SetParams(nullptr);
    // The build ran here too, with an empty ND: the old two members are gone and no new ones came,
    // while the counter reaches 3.
    EXPECT_EQ(package->GetCount(), 0);
    EXPECT_EQ(package->builds, 3);
    EXPECT_TRUE(package.As<IZRNExportNotify>());
}

TEST_F(CustomReports, ExportedPdfOpensOnlyWhenWantedAndTheManagerIsNotSilent)
{
    TOpenedFiles opened;
    const auto report = MakeCom<TItemsReport>();
    const QString section = QStringLiteral("Настройки\\Прочие");
    // The setting is not stored yet, and a missing value does not count as yes.
    report->AfterExport(QStringLiteral("/tmp/a.pdf"));
    m_config->set(section, QStringLiteral("ОткрыватьPDF"), QStringLiteral("да"));
    report->AfterExport(QStringLiteral("/tmp/b.pdf"));
    m_config->set(section, QStringLiteral("ОткрыватьPDF"), QStringLiteral("Да"));
    // The setting now says "Да", so only the manager's silence keeps the third file closed.
    m_manager->SetSilent(1);
    report->AfterExport(QStringLiteral("/tmp/c.pdf"));
    EXPECT_TRUE(opened.files.isEmpty());
    m_manager->SetSilent(0);
    report->AfterExport(QStringLiteral("/tmp/d.pdf"));
    MakeCom<TItemsPackage>()->AfterExport(QStringLiteral("/tmp/e.pdf"));
    // Of five exports only the last two had both the exact "Да" and a manager that is not silent;
    // the package follows the same rule as the report.
    EXPECT_EQ(opened.files, (QStringList{QStringLiteral("/tmp/d.pdf"), QStringLiteral("/tmp/e.pdf")}));
}

} // namespace
