// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_recordintf.h"
#include "data/client/cdsquery.h"
#include "data/intf/zrn_record.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "reference/classifiers/classform.h"
#include "reference/modules/tnvedmanager.h"
#include "reference/nomenclature/fmstedit.h"
#include "reference/nomenclature/itemrates.h"
#include "reference/nomenclature/paymenttype.h"
#include "tests/support/dialoganswers.h"
#include "framework/core/hostserver.h"
#include "reference/nomenclature/tnvedlinks.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/modules/appserver.h"
#include "services/modules/moduleinfo.h"
#include "reference/tests/tnved_fixture.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QUrlQuery>
#include <QtWidgets/QDialog>

namespace {

// The module connected to the test host, over the fixture's data module.
class TTNVEDManagerTest : public TTnvedModuleHost
{
protected:
    // Keeps the base SetUp() from firing OPENTABLES. A test that needs the opened tables fires the
    // event itself and can look at the state before and after it.
    bool OpenTablesAtStart() override { return false; }
};

// The services are requested before OPENTABLES is fired, so they must be on offer as soon as the
// module is connected. The events then follow the order of a program run: open tables, start
// processing, stop processing, close tables, with the state checked after each one.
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
    // CalcSuppressed is the inverse of processing: STARTPROCESSING clears it and STOPPROCESSING
    // sets it again.
    EXPECT_FALSE(dm->CalcSuppressed);
    server->FireEvent(QStringLiteral("STOPPROCESSING"));
    EXPECT_TRUE(dm->CalcSuppressed);
    server->FireEvent(QStringLiteral("CLOSETABLES"));
    EXPECT_FALSE(dm->tnved_version->Active());

    // The module information is made on its own and asked after CLOSETABLES, so its answers do not
    // depend on the tables being open.
    ComPtr<TTNVEDInfo> info = MakeCom<TTNVEDInfo>();
    QString text;
    info->GetName(&text);
    EXPECT_EQ(text, QStringLiteral("TNVEDENCRYPT"));
    info->GetComment(&text);
    EXPECT_EQ(text, QStringLiteral("База данных ТН ВЭД"));
    info->GetVersion(&text);
    EXPECT_EQ(text, QStringLiteral("2023.08.09")) << "the data version up to its first blank";
}

// OPENTABLES is not fired here, so these answers must come without it.
TEST_F(TTNVEDManagerTest, AnswersTheChecksAndRecords)
{
    const ComPtr<IZRNTnvedManager3> m = offered<IZRNTnvedManager3>();
    // The two calls take their text arguments in opposite order, CheckFeature() the feature first
    // and HasFeature() the code first, and a swap would still compile. Their results differ as
    // well: for feature 01, which the code has, one answers 0 and the other S_OK; for 99 they
    // answer 1 and S_FALSE.
    EXPECT_EQ(m->CheckFeature(2022, QStringLiteral("01"), QStringLiteral("2204101100")), 0);
    EXPECT_EQ(m->CheckFeature(2022, QStringLiteral("99"), QStringLiteral("2204101100")), 1);
    EXPECT_EQ(m->HasFeature(2022, QStringLiteral("2204101100"), QStringLiteral("01")), S_OK);
    EXPECT_EQ(m->HasFeature(2022, QStringLiteral("2204101100"), QStringLiteral("99")), S_FALSE);
    // Starting from "x" shows that the call really writes the name.
    QString name = QStringLiteral("x");
    EXPECT_EQ(m->CheckCodeName(2022, QStringLiteral("2204101100"), NowDateTime(), &name, false), 0);
    // The name comes with non-breaking spaces, which are turned into plain ones so that the
    // literal can be compared.
    EXPECT_EQ(name.replace(QChar(0xA0), u' '), QStringLiteral("- - - шампанское"));
    ComPtr<IZRNDataRecord> record;
    ASSERT_EQ(m->GetTnvedRecord(2022, QStringLiteral("2204101100"), record.put()), S_OK);
    ComPtr<IZRNDataRecord3> fields;
    ASSERT_TRUE(Supports(record, fields));
    EXPECT_EQ(fields->GetFieldText(QStringLiteral("AKCCODE"), {}), QStringLiteral("5010"));
    ASSERT_EQ(m->GetTnvedCCRecord(2022, QStringLiteral("8703231981"), QStringLiteral("???"), record.put()),
              S_OK);
    Supports(record, fields);
    // One record object covers both rows found for this car code, so the count is 2 and not 1.
    EXPECT_EQ(fields->GetRecordCount(), 2);
    EXPECT_EQ(m->HasSpecialDuty(2022, QStringLiteral("8418102002"), QStringLiteral("156"), NowDateTime()),
              S_OK);
}

// Two forms of the start value are tried. With the keys VERSION;CODE an array gives the version in
// its first element, 2017. A lone code with no key names falls back to today's version, 2022. In
// both cases a cancel returns 1.
TEST_F(TTNVEDManagerTest, ACancelledSelectionKeepsTheAskedVersion)
{
    const ComPtr<IZRNTnvedDictionary> d = offered<IZRNTnvedDictionary>();
    // The versions are loaded at this event, and the second selection below needs them to find
    // today's version.
    server->FireEvent(QStringLiteral("OPENTABLES"));
    ReferenceDialogRunner() = [](QDialog *) { return int(QDialog::Rejected); };
    // Removes the runner on every way out of the test, including the early return of a failed
    // ASSERT.
    const auto restore = qScopeGuard([] { ReferenceDialogRunner() = nullptr; });
    EXPECT_EQ(d->Select({}, QStringLiteral("VERSION;CODE"), QVariantList{2017, QStringLiteral("0101")}), 1);
    EXPECT_EQ(d->GetValue(QStringLiteral("VERSION")), QStringLiteral("2017")) << "an array's first element";
    // The code that was passed in is not taken over as the chosen one: after a cancel CODE is
    // empty although "0101" was asked for.
    EXPECT_EQ(d->GetValue(QStringLiteral("CODE")), QString());
    EXPECT_EQ(d->Select({}, QString(), QStringLiteral("0101")), 1);
    EXPECT_EQ(d->GetValue(QStringLiteral("VERSION")), QStringLiteral("2022"))
        << "a single code: today's version";
    ComPtr<IZRNStrings> values;
    ASSERT_EQ(d->GetValues(values.put()), S_OK);
    EXPECT_EQ(values->GetCount(), 3);
    // The variant starts with a value to show that the call clears its argument even though it
    // answers E_NOTIMPL.
    QVariant v = 5;
    EXPECT_EQ(d->Reserved4(&v), E_NOTIMPL);
    EXPECT_FALSE(v.isValid());
    EXPECT_TRUE(answers.texts().isEmpty());

    // This interface is taken from the module object itself and not through the host. As no
    // nomenclature window is open, asking for the active one fails with E_FAIL.
    const ComPtr<IZRNTnvedWindows> windows = module.As<IZRNTnvedWindows>();
    ComPtr<IUnknown> window;
    EXPECT_EQ(windows->GetActiveWindow(window.put()), E_FAIL);
    // Both variables are in-out arguments of the selection. The runner still rejects the dialog,
    // so the call returns false and must leave the code as it was.
    int version = 2022;
    QString code = QStringLiteral("0101");
    EXPECT_FALSE(SelectTnvedCodeInVersion(version, code)) << "nothing chosen";
    EXPECT_EQ(code, QStringLiteral("0101"));
}

// A missing goods item is refused with E_INVALIDARG, whereas a window the user cancels is a normal
// outcome and answers S_OK.
TEST_F(TTNVEDManagerTest, TheRatesWindowNeedsItsRecordsAndACancelledChoiceChangesNothing)
{
    const ComPtr<IZRNTnvedManager3> m = offered<IZRNTnvedManager3>();
    EXPECT_EQ(m->ShowRatesWindow(nullptr, nullptr, nullptr, nullptr, {}, {}, 0), E_INVALIDARG)
        << "no goods item to show";
    runModal([](QDialog *) { return int(QDialog::Rejected); });
    EXPECT_EQ(m->ShowItemRates(2022, 1, QStringLiteral("2204101100"), {}, nullptr, nullptr, 0, {}), S_OK);
    EXPECT_TRUE(answers.texts().isEmpty());
}

// One payment type (or none) is answered without asking; only a choice among several
// waits for the dialog.
TEST_F(TTNVEDManagerTest, APaymentTypeWithoutAChoiceIsAnsweredWithoutADialog)
{
    const ComPtr<IZRNTnvedManager3> m = offered<IZRNTnvedManager3>();
    // Each case gives the kind, the code and what must come back. On S_OK the out value is
    // written, even as an empty text; on S_FALSE it keeps its "x". The kinds differ when no
    // payment type is found: kind 3 answers S_OK with an empty text for 0101210000, while kind 0
    // answers S_FALSE for 8703231981, in both cases without a dialog.
    const struct
    {
        int kind;
        const char *code;
        HRESULT answer;
        const char *paymentType; // what the out value holds after the call, from "x"
        bool dialog;
    } cases[] = {
        {3, "2204101100", S_OK, "5010", false}, // the wine's one excise payment type
        {3, "0101210000", S_OK, "", false},     // no excise payment type at all
        {3, "2710121101", S_FALSE, "x", true},  // excise or export duty of fuel: a choice
        {0, "2710121101", S_FALSE, "x", true},  // every payment type of sign 50: a choice
        {0, "8703231981", S_FALSE, "x", false}, // no export duty payment type for cars
        {5, "2204101100", S_FALSE, "x", false}, // another kind
    };
    // The runner captures this counter by reference and cancels each dialog, so a case that should
    // offer a choice ends with exactly 1.
    int dialogs = 0;
    ReferenceDialogRunner() = [&](QDialog *) {
        ++dialogs;
        return int(QDialog::Rejected);
    };
    // Declared after the counter and so destroyed before it: the runner is gone by the time its
    // captured reference would dangle.
    const auto restore = qScopeGuard([] { ReferenceDialogRunner() = nullptr; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // A recorder for each case starts with no texts, so a message shown in one case is not
        // blamed on the next.
        TDialogAnswers shown;
        dialogs = 0;
        QString payment = QStringLiteral("x");
        EXPECT_EQ(m->SelectPaymentType(2022, c.kind, QString::fromLatin1(c.code), &payment), c.answer);
        EXPECT_EQ(payment, QString::fromLatin1(c.paymentType));
        EXPECT_EQ(dialogs, c.dialog ? 1 : 0) << "a choice among several is offered; a cancel answers no";
        EXPECT_TRUE(shown.texts().isEmpty());
    }
}

// The shipped sample with one export duty payment type of sign 50 only.
class TTNVEDManagerOnePaymentType : public TTnvedHost
{
protected:
    // The host's SetUp() calls this before it opens the database and puts the returned path into
    // the configuration. The rows are deleted from a copy in the test's folder, and the temporary
    // connection is closed at the end of its statement, before the host opens the file.
    QString DatabaseFile() override
    {
        const QString path = dir.filePath(QStringLiteral("one-payment-type.db3"));
        TnvedCopyShipped(path);
        TSqliteConnection(path, {}).Execute(
            QStringLiteral("delete from tnvlook where priznak = 50 and code <> '2020'"));
        return path;
    }
};

// With the full data the same code and kind 0 lead to a dialog, as the table of cases above shows.
// Here just one row of sign 50 is left, so it is taken at once; no dialog runner is installed.
TEST_F(TTNVEDManagerOnePaymentType, TheOneExportDutyPaymentTypeOfAFuelIsTaken)
{
    QString payment;
    EXPECT_TRUE(SelectTamPlat(2022, 0, QStringLiteral("2710121101"), payment));
    EXPECT_EQ(payment, QStringLiteral("2020"));
    EXPECT_TRUE(answers.texts().isEmpty());
}

// A goods row in memory with the fields of the nomenclature's rate row, as the
// declaration's goods table has them; with `copyRow` it takes the row's values.
std::unique_ptr<TDataSet> ManagerGoodsRow(TDataSet *rates, bool copyRow)
{
    // The row is built from the query's field list, with G32 added last so that copying by index
    // stays aligned. With copyRow false the rate fields remain null. The row comes back posted, in
    // dsBrowse, and a test must call Edit() before changing it.
    auto t = std::make_unique<TDataSet>();
    for (int i = 0; i < rates->FieldCount(); ++i)
        t->FieldDefs().Add(rates->Fields(i)->FieldName(), rates->Fields(i)->DataType(),
                           rates->Fields(i)->Size());
    t->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
    t->CreateDataSet();
    t->Append();
    if (copyRow)
        for (int i = 0; i < rates->FieldCount(); ++i)
            t->Fields(i)->SetAsVariant(rates->Fields(i)->AsVariant());
    t->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    t->Post();
    return t;
}

// The record works over a dataset it does not own: callers pass rows held by a unique_ptr or
// standing on the stack. The dataset therefore has to outlive the record.
ComPtr<IZRNDataRecord> ManagerRecordOver(TDataSet *ds)
{
    return MakeCom<TZRNDataRecord>(ds, false).As<IZRNDataRecord>();
}

// The goods row starts with empty rates. The import duty fields are then copied from the tariff
// and VAT is set to 10, so the import duty agrees while excise, VAT and the developing countries'
// rate do not, and the question must name exactly those three.
TEST_F(TTNVEDManagerTest, TheRatesWindowOffersTheTariffRatesOnActivation)
{
    const ComPtr<IZRNTnvedManager3> m = offered<IZRNTnvedManager3>();
    std::unique_ptr<TcdsQuery> rates = dm->OpenTnvedRow(2022, QStringLiteral("2204101100"));
    ASSERT_FALSE(rates->IsEmpty());
    const ComPtr<IZRNDataRecord> base = ManagerRecordOver(rates.get());
    std::unique_ptr<TDataSet> goods = ManagerGoodsRow(rates.get(), false);
    goods->Edit();
    // The preference and the sign belong to the import duty as much as its numbers do; leaving one
    // out could make that group differ too.
    for (const char *f : {"IMP", "IMPEDI", "IMP2", "IMPEDI2", "IMPSIGN", "IMPPREF"})
        goods->FieldByName(QLatin1String(f))->SetAsVariant(rates->FieldByName(QLatin1String(f))->AsVariant());
    goods->FieldByName(QStringLiteral("NDS"))->SetAsFloat(10);
    goods->Post();
    const ComPtr<IZRNDataRecord> item = ManagerRecordOver(goods.get());

    // Answers are used in the order they were queued, so the one for the warning has to stand
    // before the one for the question.
    answers.answer(idOk); // the warning
    answers.answer(idYes);
    // a plain flag set: the close check has its own test
    const int flags = 0x1 | TnvRatesReimportWarning | TnvRatesOfferReplacement;
    // The body calls the activation handler itself, once, and then accepts the window. The cast
    // holds because the dialog that ShowRatesWindow() runs is a TfmStEdit.
    runModal([](QDialog *d) {
        static_cast<TfmStEdit *>(d)->FormActivate();
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(m->ShowRatesWindow(item.get(), nullptr, base.get(), nullptr, QStringLiteral("вино"),
                                 QStringLiteral("643"), flags),
              S_OK);
    const QStringList told = answers.texts();
    ASSERT_EQ(told.size(), 2) << told.join(u'|').toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Внимание! В режиме реимпорта"))) << "the warning first";
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("Внимание!\r\nСтавка акциза, НДС, развивающимся странам")))
        << told[1].toStdString() << ": the import duty matches";
    EXPECT_TRUE(told[1].endsWith(QStringLiteral("не соответствует ТН ВЭД!\r\nЗаменить имеющуюся ставку на "
                                                "значение из ТН ВЭД")));
    EXPECT_EQ(goods->State(), dsEdit) << "posting is left to the caller";
    // The window leaves the goods row in edit, so the test posts it as the caller would before
    // reading the values.
    goods->Post();
    EXPECT_EQ(goods->FieldByName(QStringLiteral("AKC"))->AsFloat(), 36.0);
    EXPECT_EQ(goods->FieldByName(QStringLiteral("AKCCODE"))->AsString(), QStringLiteral("5010"));
    EXPECT_EQ(goods->FieldByName(QStringLiteral("NDS"))->AsFloat(), 20.0);
    // The same comparison that raised the question must now find nothing, which shows that the
    // replacement covered whole groups and not just their main numbers.
    EXPECT_TRUE(MismatchedRateGroups(item.get(), base.get(), QStringLiteral("643")).empty());

    // the rates now match: only the warning again
    answers.answer(idOk);
    ASSERT_EQ(m->ShowRatesWindow(item.get(), nullptr, base.get(), nullptr, {}, QStringLiteral("643"), flags),
              S_OK);
    // The recorder keeps the earlier two texts, so a total of 3 means one new message.
    EXPECT_EQ(answers.texts().size(), 3) << "only the warning again";
}

// Both sides start as full copies of the tariff row. The goods item then gets IMP 3 and NDS 10,
// and the tariff copy gets the mark 1 in IMP_PR, so VAT is the one group left to report.
TEST_F(TTNVEDManagerTest, RatesTheUserKeepsOrTheTariffLeavesAloneStayAsTheyAre)
{
    std::unique_ptr<TcdsQuery> rates = dm->OpenTnvedRow(2022, QStringLiteral("2204101100"));
    std::unique_ptr<TDataSet> baseRow = ManagerGoodsRow(rates.get(), true);
    baseRow->Edit();
    baseRow->FieldByName(QStringLiteral("IMP_PR"))->SetAsString(QStringLiteral("1"));
    baseRow->Post();
    std::unique_ptr<TDataSet> goods = ManagerGoodsRow(rates.get(), true);
    goods->Edit();
    goods->FieldByName(QStringLiteral("IMP"))->SetAsFloat(3);
    goods->FieldByName(QStringLiteral("NDS"))->SetAsFloat(10);
    goods->Post();
    const ComPtr<IZRNDataRecord> item = ManagerRecordOver(goods.get());
    const ComPtr<IZRNDataRecord> base = ManagerRecordOver(baseRow.get());

    const auto groups = MismatchedRateGroups(item.get(), base.get(), QStringLiteral("643"));
    ASSERT_EQ(groups.size(), 1u) << "an import duty marked 1 in the tariff is not compared";
    EXPECT_EQ(groups[0]->Sign, 3);

    answers.answer(idNo);
    EXPECT_EQ(ApplyItemRatesFromBase(item.get(), base.get(), QStringLiteral("643"), TnvRatesOfferReplacement),
              0);
    EXPECT_EQ(goods->State(), dsBrowse) << "No: the goods item is not even put into edit";
    EXPECT_EQ(goods->FieldByName(QStringLiteral("NDS"))->AsFloat(), 10.0);

    // The VAT rate still differs here; it is the missing flag that keeps the question away. The
    // single recorded text checked further down confirms it.
    EXPECT_EQ(ApplyItemRatesFromBase(item.get(), base.get(), QStringLiteral("643"), 0), 0)
        << "without the replacement flag nothing is offered";
    // This code gives a query without a rate row. Such a base must count as nothing to compare
    // with, not as a row of empty rates that differs from the goods item.
    std::unique_ptr<TcdsQuery> none = dm->OpenTnvedRow(2022, QStringLiteral("0101210001"));
    EXPECT_TRUE(
        MismatchedRateGroups(item.get(), ManagerRecordOver(none.get()).get(), QStringLiteral("643")).empty())
        << "a code without a rate row offers nothing";
    EXPECT_EQ(answers.texts().size(), 1);

    // a field the goods table lacks is skipped; one the tariff row lacks is an error
    goods->Edit();
    EXPECT_EQ(
        CopyListedFieldsFromBase(item.get(), base.get(), {QStringLiteral("NDS"), QStringLiteral("НЕТ")}), 1);
    EXPECT_EQ(goods->FieldByName(QStringLiteral("NDS"))->AsFloat(), 20.0);
    // The base here is the query itself. The copy in baseRow would not do, since ManagerGoodsRow()
    // adds a G32 to it.
    EXPECT_THROW(
        CopyListedFieldsFromBase(item.get(), ManagerRecordOver(rates.get()).get(), {QStringLiteral("G32")}),
        EZRNError)
        << "the tariff row has no G32";
}

// A missing file is named by the driver; the module tells that the nomenclature is not
// available and the start goes on.
TEST_F(TTNVEDManagerTest, AMissingDatabaseIsNamedAndTheStartGoesOn)
{
    // SetUp() has already opened the database from a good file, so the tables and the database are
    // closed before the path is changed to a folder that does not exist.
    server->FireEvent(QStringLiteral("CLOSETABLES"));
    cipher->CloseDatabase(QStringLiteral("ТН ВЭД"));
    server->config->set(section(), QStringLiteral("sqlite.file"),
                        dir.filePath(QStringLiteral("нет/tnved.db3")));
    EXPECT_NE(cipher->OpenDatabase(QStringLiteral("ТН ВЭД"), false), S_OK);
    EXPECT_TRUE(TakeLastErrorText().contains(QStringLiteral("«ТН ВЭД» не найден")));
    // The event must come back without throwing: the failure is told to the user in a message, and
    // the version table just stays closed.
    server->FireEvent(QStringLiteral("OPENTABLES"));
    EXPECT_TRUE(answers.texts().join(u'\n').contains(QStringLiteral("База данных ТН ВЭД недоступна")));
    EXPECT_FALSE(dm->tnved_version->Active());
}

// Stands in for the update service. It keeps each provider it is given, so that a test can count
// them and ask them for their module information.
class TManagerUpdateStub final : public TInterfacedObject<IUpdateManager>
{
public:
    HRESULT RegisterModuleInfo(IUnknown *provider) override
    {
        given.append(ComPtr<IUnknown>(provider));
        return S_OK;
    }
    HRESULT CheckUpdates() override { return S_OK; }
    HRESULT IsExitActionPending() override { return S_FALSE; }
    HRESULT PassApplicationName(int) override { return E_NOTIMPL; }
    // Counted references, so a provider stays alive for the checks after the call that handed it
    // over.
    QList<ComPtr<IUnknown>> given;
};

// Stands in for the information list. It accepts each registration and counts it, but stores
// nothing, so a lookup finds no entry.
class TManagerInfoListStub final : public TInterfacedObject<IModuleInfoRegistry>
{
public:
    HRESULT RegisterInfo(IModuleInfo *) override
    {
        ++registered;
        return S_OK;
    }
    HRESULT UnregisterInfo(IModuleInfo *) override { return S_OK; }
    // Answers S_FALSE with a null pointer, which means "not registered" and is not an error.
    HRESULT FindInfo(const QString &, IModuleInfo **info) override
    {
        *info = nullptr;
        return S_FALSE;
    }
    HRESULT EnumInfos(IEnumModuleInfo **e) override
    {
        *e = nullptr;
        return S_FALSE;
    }
    int registered = 0;
};

// A module provider that has no module to give: it clears the out pointer, counts the request and
// fails.
class TManagerModulesStub final : public TInterfacedObject<IModuleProvider>
{
public:
    HRESULT GetModule(REFCLSID, IZRNModule **module) override
    {
        *module = nullptr;
        ++asked;
        return E_FAIL;
    }
    int asked = 0;
};

// Initialize() comes before Connect(), as in the fixture. The result is checked with EXPECT
// because googletest's ASSERT macros need a function that returns void. The caller holds the
// returned reference and so decides how long the module lives.
ComPtr<TTNVEDManager> ManagerConnected(IZRNServer *host)
{
    ComPtr<TTNVEDManager> m = MakeCom<TTNVEDManager>();
    m->Initialize();
    EXPECT_EQ(m->Connect(host), S_OK);
    return m;
}

// The stubs are added to the host before the new module connects, because the module looks for
// these services during Connect(). The fixture's own module connected earlier and does not appear
// in the counts.
TEST_F(TTNVEDManagerTest, WithoutTheInformationListTheUpdateServiceTakesTheComponent)
{
    const auto update = MakeCom<TManagerUpdateStub>();
    const auto modules = MakeCom<TManagerModulesStub>();
    server->AddInterfaceProvider(static_cast<IUpdateManager *>(update.get()));
    server->AddInterfaceProvider(static_cast<IModuleProvider *>(modules.get()));
    const ComPtr<TTNVEDManager> second = ManagerConnected(static_cast<IZRNServer *>(server.get()));
    ASSERT_EQ(update->given.size(), 1);
    // What the update service received must be able to give the module information, not just be
    // some object.
    const ComPtr<IModuleInfo> info = update->given.first().As<IModuleInfo>();
    ASSERT_TRUE(info);
    QString name;
    info->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("TNVEDENCRYPT"));
    EXPECT_EQ(modules->asked, 1) << "a host of another kind is simply asked for the optional module";

    const auto list = MakeCom<TManagerInfoListStub>();
    // Both services are on offer now, and the third module must prefer the list: the list counts 1
    // while the update service stays at the one provider it got before.
    server->AddInterfaceProvider(static_cast<IModuleInfoRegistry *>(list.get()));
    const ComPtr<TTNVEDManager> third = ManagerConnected(static_cast<IZRNServer *>(server.get()));
    EXPECT_EQ(list->registered, 1);
    EXPECT_EQ(update->given.size(), 1) << "the list takes it: the update service is not asked";
}

// The declaration's goods table need not hold every rate field: it gets those it has, and a
// sign it cannot show counts as not matching.
TEST_F(TTNVEDManagerTest, AGoodsTableWithSomeRateFieldsGetsThoseItHas)
{
    std::unique_ptr<TcdsQuery> rates = dm->OpenTnvedRow(2022, QStringLiteral("2204101100"));
    // The dataset stands on the stack and is declared before the record over it, so the record is
    // released first. IMP2, IMPSIGN and AKCCODE are among the rate fields left out on purpose.
    TDataSet goods;
    goods.FieldDefs().Add(QStringLiteral("G32"), ftInteger);
    goods.FieldDefs().Add(QStringLiteral("IMP"), ftFloat);
    goods.FieldDefs().Add(QStringLiteral("IMPEDI"), ftString, 4);
    goods.FieldDefs().Add(QStringLiteral("IMPPREF"), ftString, 2);
    goods.FieldDefs().Add(QStringLiteral("NDS"), ftFloat);
    goods.FieldDefs().Add(QStringLiteral("NDSEDI"), ftString, 2);
    goods.FieldDefs().Add(QStringLiteral("AKC"), ftFloat);
    goods.CreateDataSet();
    goods.Append();
    goods.FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    goods.Post();
    const ComPtr<IZRNDataRecord> item = ManagerRecordOver(&goods);
    const ComPtr<IZRNDataRecord> base = ManagerRecordOver(rates.get());
    // The rate fields are null, so they differ from the tariff; one Yes covers all the groups
    // named in the question.
    answers.answer(idYes);
    // The lower bound stands for IMP, NDS and AKC, which are checked below; unit and preference
    // fields may raise the count.
    EXPECT_GE(ApplyItemRatesFromBase(item.get(), base.get(), QStringLiteral("643"), TnvRatesOfferReplacement),
              3);
    goods.Post();
    EXPECT_EQ(goods.FieldByName(QStringLiteral("IMP"))->AsFloat(), 12.5);
    EXPECT_EQ(goods.FieldByName(QStringLiteral("IMPPREF"))->AsString(), QStringLiteral("С"));
    EXPECT_EQ(goods.FieldByName(QStringLiteral("NDS"))->AsFloat(), 20.0);
    EXPECT_EQ(goods.FieldByName(QStringLiteral("AKC"))->AsFloat(), 36.0);
}

// A Qt message handler is a plain function pointer, so the lambda passed for it cannot capture a
// local list. This function gives it one to reach. The list lives as long as the process and has
// to be cleared before use.
QStringList &ManagerWarnings()
{
    static QStringList lines;
    return lines;
}

// The program's host knows no module of the optional class: asking for it printed an error
// on every start although its absence is expected.
TEST_F(TTNVEDManagerTest, TheProgramsHostIsNotAskedForTheAbsentOptionalModule)
{
    // This is the program's own server class and not the test host, with a module folder inside
    // the test's directory.
    const ComPtr<zrn_server::TAppServer> app = MakeCom<zrn_server::TAppServer>(
        server->config.get(), dir.filePath(QStringLiteral("modules")), false, false);
    ManagerWarnings().clear();
    // While this handler is installed, messages go into the list and not to the usual output. The
    // previous handler is put back right after the connection, before the lines are checked.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { ManagerWarnings().append(text); });
    const ComPtr<TTNVEDManager> other = ManagerConnected(static_cast<IZRNServer *>(app.get()));
    qInstallMessageHandler(previous);
    for (const QString &line : std::as_const(ManagerWarnings()))
        EXPECT_FALSE(line.contains(QStringLiteral("E04AD161"))) << line.toStdString();
    // Leaving out the request for the optional module must not stop the rest of the connection:
    // the services are still there.
    EXPECT_TRUE(other.As<IZRNTnvedManager3>());
    // The registry is reached through a global function and outlives this test, so the entry made
    // by this connection is taken out again. Nothing is done when there is no entry.
    if (ComPtr<IModuleInfo> info;
        ModuleInfoRegistry()->FindInfo(QStringLiteral("TNVEDENCRYPT"), info.put()) == S_OK)
        ModuleInfoRegistry()->UnregisterInfo(info.get());
    app->StopServer();
}

// A plain test without the host fixture, so there is no browser manager to be found. The id must
// be the same on each call and consist of 32 lowercase hexadecimal digits.
TEST(TZRNTnvedArchiveManager, AFixedIdAndNoArchiveWithoutTheBrowser)
{
    auto archive = MakeCom<TZRNTnvedArchiveManager>();
    QString id, again;
    ASSERT_EQ(archive->GetArchiveId(&id), S_OK);
    archive->GetArchiveId(&again);
    EXPECT_EQ(id, again);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch());
    TDialogAnswers answers;
    // The text starts as "x" to show that a failed call empties it, so a caller cannot mistake an
    // old value for a result.
    QString text = QStringLiteral("x");
    EXPECT_EQ(archive->ShowArchive(QStringLiteral("0101"), QStringLiteral("1"), &text), E_FAIL);
    EXPECT_TRUE(text.isEmpty());
    ASSERT_EQ(answers.texts().size(), 1) << "says that there is no browser";
    EXPECT_TRUE(answers.texts()[0].contains(QStringLiteral("браузер")));
}

// A browser manager that hands back a fixed text and keeps the address.
class TArchiveTestBrowser : public TInterfacedObject<IZRNCEFManager>
{
public:
    // The ways of opening a page that the archive should not use answer E_NOTIMPL, so taking one
    // of them would make the test fail.
    HRESULT CreateBrowserWindow(const QString &, IZRNWindow **, IZRNCEFCallback *) override
    {
        return E_NOTIMPL;
    }
    HRESULT ShowBrowserModal(const QString &, int *, IZRNCEFCallback *) override { return E_NOTIMPL; }
    HRESULT HtmlToPdf(const QString &, const QString &) override { return E_NOTIMPL; }
    HRESULT CreatePrivateBrowserWindow(const QString &, IZRNWindow **, IZRNCEFCallback *) override
    {
        return E_NOTIMPL;
    }
    // Keeps the address and the window name for the checks, then reports success with a small JSON
    // text in place of what the page would return.
    HRESULT ShowBrowserModalEx(const QString &url, int *state, QString *resultText, int,
                               const QString &windowName, IZRNCEFCallback *) override
    {
        shown = url;
        window = windowName;
        *state = 1;
        *resultText = QStringLiteral("{\"IMP\": 5}");
        return S_OK;
    }
    QString shown, window;
};

TEST(TZRNTnvedArchiveManager, TheArchivePageGetsEveryValueEncodedAndOnlyAWebBase)
{
    // The variable may be set in the environment the tests run in, so it is removed first to see
    // the default. The guard removes it again at the end, so the later tests do not see the value
    // set here.
    qunsetenv("ZRN_QUANDERO");
    const auto restore = qScopeGuard([] { qunsetenv("ZRN_QUANDERO"); });
    EXPECT_EQ(TnvedArchiveBaseAddress(), TnvedArchiveDefaultAddress);
    // A script address, a local file, an ftp address and a text that is no address at all: each
    // must fall back to the default base.
    for (const char *hostile :
         {"javascript:alert(1)", "file:///etc/passwd", "ftp://x.example", "not a url"}) {
        qputenv("ZRN_QUANDERO", hostile);
        EXPECT_EQ(TnvedArchiveBaseAddress(), TnvedArchiveDefaultAddress) << hostile;
    }
    qputenv("ZRN_QUANDERO", "https://archive.example/base/");
    // The slash at the end is dropped, so that adding the page's path gives
    // /base/tnved_archive/index.html without a double slash.
    EXPECT_EQ(TnvedArchiveBaseAddress(), QStringLiteral("https://archive.example/base"));
    // The code holds characters with a meaning of their own in an address. Joined in unencoded,
    // "0101&typ=9#x" would end the code at 0101, add a second typ and turn the rest into a
    // fragment.
    const QUrl url =
        TnvedArchiveAddress(QStringLiteral("0101&typ=9#x"), QStringLiteral("1 2"), QStringLiteral("r+1"), 42);
    const QUrlQuery query(url);
    EXPECT_EQ(url.host(), QStringLiteral("archive.example"));
    EXPECT_EQ(url.path(), QStringLiteral("/base/tnved_archive/index.html"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
              QStringLiteral("0101&typ=9#x"));
    // All values of typ are read, not just the first, so a second one slipped in by the code would
    // show.
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("typ"), QUrl::FullyDecoded), QStringList{"1 2"})
        << "a code cannot add a parameter";
    EXPECT_EQ(query.queryItemValue(QStringLiteral("module"), QUrl::FullyDecoded),
              QStringLiteral("VARD_QM;PLUS"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("revision"), QUrl::FullyDecoded), QStringLiteral("r+1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("version")), QStringLiteral("42"));
    EXPECT_TRUE(url.fragment().isEmpty());

    auto browser = MakeCom<TArchiveTestBrowser>();
    // The host query answers for the browser manager alone and refuses any other interface, so the
    // archive cannot depend on further services here.
    const THostServerQuery previous = SetHostServerQuery([&](REFIID iid, void **object) -> HRESULT {
        return iid == IIDOf<IZRNCEFManager> ? browser->QueryInterface(iid, object) : E_NOINTERFACE;
    });
    // Declared after the browser, so the previous query is back in place before the object
    // captured by the lambda is released.
    const auto back = qScopeGuard([&] { SetHostServerQuery(previous); });
    auto archive = MakeCom<TZRNTnvedArchiveManager>();
    QString text;
    ASSERT_EQ(archive->ShowArchive(QStringLiteral("2204101100"), QStringLiteral("0"), &text), S_OK);
    EXPECT_EQ(text, QStringLiteral("{\"IMP\": 5}"));
    EXPECT_EQ(browser->window, QStringLiteral("cef_tnvedarchive"));
    // The comparison stops after the module parameter, whose semicolon appears encoded as %3B;
    // what follows it is left open.
    EXPECT_TRUE(
        browser->shown.startsWith(QStringLiteral("https://archive.example/base/tnved_archive/index.html?code="
                                                 "2204101100&typ=0&module=VARD_QM%3BPLUS&")))
        << browser->shown.toStdString();
}

} // namespace
