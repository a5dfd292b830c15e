// SPDX-License-Identifier: GPL-3.0-or-later
// The export front: the question, the folders, the receivers' answers and
// the five result messages, the declaration's marks, the script entries and
// the provider objects on the server.
#include "declaration/main/lstgtd.h"
#include "declaration/model/listdata.h"
#include "declaration/model/xmlcheck.h"
#include "exchange/excel/excelimport.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/xmlcheckerrors.h"
#include "exchange/unload/xmlvalidate.h"
#include "exchange/unload/xsltview.h"
#include "framework/core/hostserver.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"
#include "services/python/zrn_unloadmap.h"
#include "services/python/pyhost.h"
#include "tests/support/expectthrow.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

namespace {

// The numbers differ only in their last digit, so loops can form the expected outgoing number from
// the index: index 0 ends in 1, index 1 in 2.
const QStringList s_nds{QStringLiteral("10702020/050225/0000001"), QStringLiteral("10702020/050225/0000002"),
                        QStringLiteral("10702020/050225/0000003")};

// A receiver that refuses the start or the end of chosen declarations (by
// their order 1, 2, ...) and notes what it was told.
class TRefusingMap : public TZRNUnloadMap
{
public:
    // The two lists are matched differently: refuseStart against this object's own count of
    // StartUnload calls, refuseEnd against the number the exporter passes to EndUnload.
    QList<int> refuseStart, refuseEnd;
    QStringList events;
    QList<int> statusAtStart;
    int starts = 0;

    // Counts and notes the call before deciding, so a refused start is in the events too and the
    // first call has number 1. The application status is read here because it only differs while
    // an export is running.
    HRESULT StartUnload(const QString &name, int param) override
    {
        ++starts;
        events << QStringLiteral("StartUnload %1 %2").arg(name).arg(param);
        statusAtStart << ScriptAppStatusCode();
        return refuseStart.contains(starts) ? E_FAIL : S_OK;
    }
    // Refuses with S_FALSE, which the SUCCEEDED macro would accept. The tests still expect such a
    // declaration to be reported as not exported, so the exporter has to compare with S_OK itself.
    HRESULT EndUnload(const QString &, int param) override
    {
        events << QStringLiteral("EndUnload %1").arg(param);
        return refuseEnd.contains(param) ? S_FALSE : S_OK;
    }
    // The head table is started once for each declaration written, so counting "head" events
    // counts declarations. At the goods table it notes whether the controls are disabled at that
    // moment, which can't be seen from outside once the export has returned.
    HRESULT StartTable(const QString &name) override
    {
        if (name == u"DBRHEAD.DBF")
            events << QStringLiteral("head");
        if (name == u"DBRTOVAR.DBF")
            goodsControlsOff << (dm && dm->Doblist->ControlsDisabled());
        return S_OK;
    }
    QList<bool> goodsControlsOff; // at each start of the goods table
    HRESULT SetInfo(const QString &text) override
    {
        events << QStringLiteral("SetInfo ") + text;
        return S_OK;
    }
};

// A BEFORE_DECL2XML subscriber that vetoes the declarations of its list.
class TVeto : public TInterfacedObject<IZRNAction>
{
public:
    QStringList vetoed;
    // Decides by the current record of the declaration table, not by the argument, so the event
    // must be raised while the declaration in question is the current one. Any answer other than
    // S_OK stands for a refusal here.
    HRESULT Execute(IUnknown *) override
    {
        return vetoed.contains(UnloadText(dm->Decl, QStringLiteral("ND"))) ? E_FAIL : S_OK;
    }
};

// Three declarations of two goods items each, the first one current, with separate temporary and
// output folders and one noting receiver. The tests queue the user's answers in the order in which
// the export will ask, run it, and then read the receiver's events, the message texts and the
// declaration rows.
class DeclExport : public ::testing::Test, public TUnloadWorkplace
{
protected:
    // The folders are made and the current folder is remembered before the settings are applied,
    // because applying the work directory may change the current folder of the whole process.
    void SetUp() override
    {
        temp = w.wp.path(QStringLiteral("temp"));
        out = w.wp.path(QStringLiteral("xml"));
        QDir().mkpath(temp);
        QDir().mkpath(out);
        savedCwd = QDir::currentPath();
        TDmSettings::set("ВременныйКаталог", temp.toUtf8().constData());
        TDmSettings::set("РабочийКаталог", out.toUtf8().constData());
        ApplyWorkDirectory();
        // Code that asks for the host's server gets this workplace's server during the test. The
        // lambda holds `this`, so the former query must be back before the fixture is destroyed.
        previousQuery = SetHostServerQuery([this](REFIID iid, void **object) {
            return static_cast<IZRNServer *>(w.server.get())->QueryInterface(iid, object);
        });
        for (int i = 0; i < s_nds.size(); ++i)
            declare(s_nds[i], {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G542"), QDate(2025, 2, 5)}},
                    2);
        // The declarations are written first, then one is made current and the list reloaded, so
        // that the list holds all three.
        current(s_nds[0]);
        GetListData()->ReloadList();
        // The fixture keeps its own reference besides the registration, so the events can still be
        // read after the export.
        map = MakeCom<TRefusingMap>();
        RegisterUnloadMap(map.get());
    }
    // Receivers and server query go first, while the objects they refer to still exist. The
    // current folder is restored after the emptied settings are applied, so that applying them
    // can't undo it.
    void TearDown() override
    {
        ResetUnloadMaps();
        SetHostServerQuery(previousQuery);
        TDmSettings::set("ВременныйКаталог", "");
        TDmSettings::set("РабочийКаталог", "");
        ApplyWorkDirectory();
        QDir::setCurrent(savedCwd);
        FreeListData();
    }
    QString statusOf(const QString &nd, const char *field) const
    {
        const QList<QVariantMap> rows = UnloadDeclRows(m.Decl, nd);
        return rows.isEmpty() ? QStringLiteral("<none>")
                              : rows.first().value(QLatin1String(field)).toString();
    }
    // Runs the export over a marked list. The exporter calls `unmark` with the position in that
    // list, not with the declaration number, so two exported declarations give 0 and 1.
    QString exportMarked(const QStringList &marked, QList<int> *unmarked = nullptr)
    {
        TDeclExportParams p;
        p.marked = marked;
        p.unmark = [unmarked](int k) {
            if (unmarked)
                *unmarked << k;
        };
        p.positionList = true;
        return ExportDeclarations(p);
    }
    // The messages show the folder with forward slashes, a closing slash and in capitals, while
    // the export's result keeps the case of the path.
    QString folderText() const { return (QDir::fromNativeSeparators(out) + u'/').toUpper(); }

    QString temp, out, savedCwd;
    THostServerQuery previousQuery;
    ComPtr<TRefusingMap> map;
};

} // namespace

// The parameter is the zero-based position plus one, plus 10000 times the flags. Position 1
// without extras gives 2 + 10000 = 10002; position 0 with both switches gives 1 + 10000 * 11 =
// 110001. The last argument is joined into the flags as it stands, so 0x4000 together with the
// setting's 0x80 gives 1 + 10000 * 16513 = 165130001.
TEST(DeclExportParam, CountsInTheLowDigitsAndFlagsAbove)
{
    TDmSettings settings;
    EXPECT_EQ(BuildUnloadParam(1, false, false, 0), 2 + 10000 * 1);
    EXPECT_EQ(BuildUnloadParam(0, true, true, 0), 1 + 10000 * (1 | 2 | 8));
    TDmSettings::set("СовместимостьПривязанные", "Да");
    EXPECT_EQ(BuildUnloadParam(0, false, false, 0x4000), 1 + 10000 * (1 | 0x80 | 0x4000));
    EXPECT_EQ(BuildUnloadParam(0, true, false, 0), 1 + 10000 * (1 | 2))
        << "no compatibility bits for the copy";
}

// The whole path of a marked export: question, folder, files, marks and closing message. The third
// declaration is left unmarked to show that only the chosen ones change.
TEST_F(DeclExport, MarkedDeclarationsGoToTheChosenFolderWithTheirMarks)
{
    answers.answer(idYes);
    answers.answerFile(out);
    QList<int> unmarked;
    const QString result = exportMarked({s_nds[0], s_nds[1]}, &unmarked);
    EXPECT_EQ(result, QDir::fromNativeSeparators(out) + u'/');
    ASSERT_GE(answers.texts().size(), 2);
    EXPECT_EQ(answers.texts().first(), QStringLiteral("Внимание! Выгрузить 2 отмеченные ДТ?"));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Отмеченные декларации выгружены в оглавление \"%1\"").arg(folderText()));
    EXPECT_EQ(unmarked, (QList<int>{0, 1}));
    EXPECT_EQ(map->events.count(QStringLiteral("head")), 2);
    EXPECT_EQ(map->events.first(), QStringLiteral("SetInfo all"));
    // The second declaration arrives with 10002: number 2 in the low digits and flag 1 above them.
    EXPECT_TRUE(map->events.contains(
        QStringLiteral("StartUnload %1 %2").arg(QDir::fromNativeSeparators(out) + u'/').arg(2 + 10000)));
    for (int i = 0; i < 2; ++i) {
        // The date part 050225 becomes 05025: day 05, month 02 and only the last digit of year 25.
        EXPECT_EQ(statusOf(s_nds[i], "OUTND"), QStringLiteral("10702020/05025/000000%1").arg(i + 1))
            << "the outgoing number has a one-digit year";
        // Bit 2 of STATUS is the exported mark. It's tested with a mask because the field may
        // carry other bits.
        EXPECT_EQ(statusOf(s_nds[i], "STATUS").toInt() & 2, 2);
    }
    EXPECT_EQ(statusOf(s_nds[2], "STATUS").toInt() & 2, 0);
    // The chosen folder is kept as the output path, with the same closing slash as the result.
    EXPECT_EQ(GetOutPathSetting(QStringLiteral("Gtd"), QString()), QDir::fromNativeSeparators(out) + u'/');
    EXPECT_EQ(UnloadText(m.Decl, QStringLiteral("ND")), s_nds[0]) << "the current declaration comes back";
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/DBRHEAD.DBF")))
        << "the member files go to the temporary folder";
}

// No folder answer is queued, since the question about the count comes before the folder choice
// and a refusal must end everything there. The caller sees an empty result.
TEST_F(DeclExport, DecliningTheQuestionTouchesNothing)
{
    answers.answer(idNo);
    EXPECT_TRUE(exportMarked({s_nds[0], s_nds[1]}).isEmpty());
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Внимание! Выгрузить 2 отмеченные ДТ?")});
    EXPECT_TRUE(map->events.isEmpty());
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/DBRHEAD.DBF")));
}

// One export and its closing message. A count of 1 runs the command for the current declaration, a
// higher count the marked export.
struct TResultCase
{
    int count;
    QList<int> refuseEnd;
    const char *message; // %1 folder, %2 declaration number
};

class DeclExportResult : public DeclExport, public ::testing::WithParamInterface<TResultCase>
{
};

TEST_P(DeclExportResult, TellsWhatWasExported)
{
    const TResultCase &c = GetParam();
    map->refuseEnd = c.refuseEnd;
    QString result;
    // A single declaration goes out without the yes/no question, so only the folder is answered.
    // The marked export needs the confirmation queued first.
    if (c.count == 1) {
        answers.answerFile(out);
        ExportCurrentDeclaration();
    } else {
        answers.answer(idYes);
        answers.answerFile(out);
        result = exportMarked(s_nds.mid(0, c.count));
    }
    // The places are filled with replace and not with arg: some messages hold only "%2", and arg
    // fills the lowest-numbered place first, which would put the folder where the number belongs.
    EXPECT_EQ(answers.texts().last(), QString::fromUtf8(c.message)
                                          .replace(QStringLiteral("%1"), folderText())
                                          .replace(QStringLiteral("%2"), s_nds[0]));
    EXPECT_EQ(map->events.count(QStringLiteral("head")), c.count)
        << "refusing the end still writes the files";
}

// The wording depends on how many ends were accepted: all, none or some. Refusing the second of
// three gives "2 из 3"; a single declaration has its own two messages.
INSTANTIATE_TEST_SUITE_P(
    Messages, DeclExportResult,
    ::testing::Values(TResultCase{1, {}, "Декларация выгружена, номер %2 в оглавление \"%1\""},
                      TResultCase{1, {1}, "Декларация номер %2 не выгружена"},
                      TResultCase{3, {}, "Отмеченные декларации выгружены в оглавление \"%1\""},
                      TResultCase{3, {1, 2, 3}, "Отмеченные декларации не выгружены"},
                      TResultCase{3, {2}, "Выгружено 2 деклараций из 3 отмеченных в оглавление \"%1\""}));

// Start and end are judged separately. The refused second start leaves one head table written and
// the exported mark unset, yet EndUnload 2 is still sent and accepted. The closing message counts
// accepted ends, so it reports both as exported.
TEST_F(DeclExport, ARefusedStartWritesNothingButStillEnds)
{
    map->refuseStart = {2};
    answers.answer(idYes);
    answers.answerFile(out);
    exportMarked({s_nds[0], s_nds[1]});
    EXPECT_EQ(map->events.count(QStringLiteral("head")), 1);
    EXPECT_TRUE(map->events.contains(QStringLiteral("EndUnload 2")));
    EXPECT_EQ(statusOf(s_nds[1], "STATUS").toInt() & 2, 0);
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Отмеченные декларации выгружены в оглавление \"%1\"").arg(folderText()))
        << "the end accepted counts";
}

// Unlike a refused start, a veto takes the declaration out altogether: there is no head table and
// no EndUnload for it, and the message counts 1 of 2.
TEST_F(DeclExport, AVetoedDeclarationIsSkipped)
{
    const ComPtr<TVeto> veto = MakeCom<TVeto>();
    veto->vetoed = {s_nds[1]};
    static_cast<IZRNServer *>(w.server.get())
        ->SubscribeEvent(QStringLiteral("BEFORE_DECL2XML"), static_cast<IZRNAction *>(veto.get()));
    answers.answer(idYes);
    answers.answerFile(out);
    exportMarked({s_nds[0], s_nds[1]});
    EXPECT_EQ(map->events.count(QStringLiteral("head")), 1);
    EXPECT_FALSE(map->events.contains(QStringLiteral("EndUnload 2")));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Выгружено 1 деклараций из 2 отмеченных в оглавление \"%1\"").arg(folderText()));
}

// The script entry asks nothing and shows nothing. It sends the temporary folder and 1 + 10000 *
// 11 = 110001, writes the outgoing number, but leaves the exported mark and the remembered output
// path alone. The path is set to "/kept" beforehand so that an overwrite would show. An unknown
// declaration answers false.
TEST_F(DeclExport, TheScriptExportRunsSilentIntoTheTemporaryFolder)
{
    WriteUserSettingText(QStringLiteral("Gtd"), QStringLiteral("OutPath"), QStringLiteral("/kept"));
    EXPECT_TRUE(ExunlogtdExport(s_nds[1], QStringLiteral("all"), true, false, nullptr));
    EXPECT_EQ(map->statusAtStart, QList<int>{1}) << "getappstatus answers 1 meanwhile";
    EXPECT_EQ(ScriptAppStatusCode(), 0);
    EXPECT_TRUE(answers.texts().isEmpty());
    EXPECT_EQ(GetOutPathSetting(QStringLiteral("Gtd"), QString()), QStringLiteral("/kept"));
    EXPECT_TRUE(
        map->events.contains(QStringLiteral("StartUnload %1/ %2").arg(temp).arg(1 + 10000 * (1 | 2 | 8))));
    EXPECT_EQ(statusOf(s_nds[1], "STATUS").toInt() & 2, 0) << "a silent export leaves the list's mark";
    EXPECT_EQ(statusOf(s_nds[1], "OUTND"), QStringLiteral("10702020/05025/0000002"));
    EXPECT_FALSE(ExunlogtdExport(QStringLiteral("no such"), QStringLiteral("all"), true, false, nullptr));
}

TEST_F(DeclExport, AFailureIsReportedAndPutsTheDeclarationBack)
{
    // a folder where the head's member file should be
    QDir().mkpath(temp + QStringLiteral("/DBRHEAD.DBF"));
    // The current declaration is the one not being exported, and its goods table stands on the
    // last item. If the failing export didn't restore the position, both checks below would see
    // another record.
    current(s_nds[1]);
    m.Doblist->Last();
    answers.answer(idYes);
    answers.answerFile(out);
    EXPECT_TRUE(exportMarked({s_nds[0], s_nds[2]}).isEmpty());
    EXPECT_TRUE(answers.texts().last().startsWith(QStringLiteral("Декларации не выгружены!\r\n")))
        << answers.texts().last().toStdString();
    EXPECT_EQ(UnloadText(m.Decl, QStringLiteral("ND")), s_nds[1]);
    EXPECT_EQ(UnloadText(m.Doblist, QStringLiteral("G32")), QStringLiteral("2"));
    EXPECT_TRUE(UnloadFileNames().isEmpty()) << "the member files are closed";
}

// A file set is made and closed first, so that the export in asking mode finds files it has to ask
// about. Cancel there ends the export with the failure message and before any receiver hears of
// it.
TEST_F(DeclExport, CancelAtTheClearQuestionEndsTheExport)
{
    int mode = ucmRecreate;
    OpenUnloadFileSet(temp, mode);
    CloseUnloadFiles();
    TDeclExportParams p;
    p.folder = out;
    p.modeValue = ucmAsk;
    answers.answer(idCancel);
    EXPECT_TRUE(ExportDeclarations(p).isEmpty());
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Файл ")));
    EXPECT_TRUE(answers.texts().last().startsWith(QStringLiteral("Декларации не выгружены!\r\n")));
    EXPECT_TRUE(map->events.isEmpty());
}

// The manager is reached through the server's QueryInterface. An unknown declaration answers
// E_FAIL, an exporter object without the needed interface E_NOINTERFACE, so callers can tell the
// two apart.
TEST_F(DeclExport, TheManagerRefusesUnknownDeclarationsAndOtherExporters)
{
    ComPtr<IZRNGtdExportManager> manager;
    ASSERT_EQ(static_cast<IZRNServer *>(w.server.get())
                  ->QueryInterface(IID_IZRNGtdExportManager, manager.putVoid()),
              S_OK);
    EXPECT_EQ(
        manager->ExportDeclaration(QStringLiteral("no such"), out + QStringLiteral("/a.xml"), 0, nullptr),
        E_FAIL);
    const ComPtr<TVeto> other = MakeCom<TVeto>();
    EXPECT_EQ(manager->ExportDeclaration(s_nds[0], out + QStringLiteral("/a.xml"), 0,
                                         static_cast<IZRNAction *>(other.get())),
              E_NOINTERFACE);
    ComPtr<IZRNGtdExport> delivery;
    EXPECT_EQ(
        static_cast<IZRNServer *>(w.server.get())->QueryInterface(IID_IZRNGtdExport, delivery.putVoid()),
        S_OK);
    // The server offers the declaration export, while the plain document object doesn't and fails
    // its own Export call. It can't take the declaration exporter's place.
    const ComPtr<TZRNDocumentExport> plain = MakeCom<TZRNDocumentExport>();
    ComPtr<IZRNGtdExport> notGtd;
    EXPECT_EQ(plain->QueryInterface(IID_IZRNGtdExport, notGtd.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(plain->Export(QString(), 0), E_FAIL);
}

// The declaration type 236 sends the list's command down another path, recognised here by the
// title of its folder request. The cancelled choice also shows that this path asks for the folder
// before it does anything else.
TEST_F(DeclExport, TheSpotDeclarationGoesToItsOwnExport)
{
    insert(m.Decl, {{QStringLiteral("ND"), QStringLiteral("SPOT")}, {QStringLiteral("TYP_DCL"), 236}});
    current(QStringLiteral("SPOT"));
    answers.cancelFile();
    ExportListCommand({}, {});
    ASSERT_EQ(answers.fileRequests().size(), 1);
    EXPECT_EQ(answers.fileRequests().first().title, QStringLiteral("Выберите путь для выгрузки декларации"));
    EXPECT_TRUE(map->events.isEmpty()) << "Cancel: nothing is loaded or sent";
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/DBRHEAD.DBF")));
}

namespace {

// The list window's "Выгрузка" with the package's ESADout_CU writer: a
// declaration whose boxes the schema takes and one with a code of a length
// the schema refuses in box 33 or an empty box 1.
class DeclListExport : public DeclExport
{
protected:
    // The base set-up registers the noting receiver, so the maps are emptied afterwards to leave
    // the package's writer as the only one. The Python modules live on between tests and remember
    // that they have registered; both of their flags are reset, or register() would do nothing and
    // the export would have no writer.
    void SetUp() override
    {
        DeclExport::SetUp();
        ASSERT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        ResetUnloadMaps();
        // the writer the package registers at its start, made anew for this test
        RunScriptTextOrThrow(QStringLiteral("import gtd, gtd.xmlmap.mapping as m\nm._registered = None\n"
                                            "gtd._writer_registered = False\nm.register()\n"));
    }
    // `head` and `item`: further boxes of the declaration and of each of its goods items.
    void declareFull(const QString &nd, const QString &box1, const QString &code, int goods = 1,
                     const QVariantMap &head = {}, const QVariantMap &item = {})
    {
        // A declaration with a set of boxes the schema accepts. The box 1 text and the goods code
        // are parameters because they are what the refusal tests spoil.
        QVariantMap decl{{QStringLiteral("TYP_DCL"), 1},
                         {QStringLiteral("G542"), QDate(2025, 2, 5)},
                         {QStringLiteral("G011"), box1},
                         {QStringLiteral("G012"), QStringLiteral("40")},
                         {QStringLiteral("G17A"), QStringLiteral("RU")},
                         {QStringLiteral("G142"), QStringLiteral("ООО «Ромашка»")},
                         {QStringLiteral("G541FIO"), QStringLiteral("Иванов")}};
        // Inserted after the defaults, so a box given by the caller replaces the default of the
        // same name. The goods rows follow the same rule with `item`.
        decl.insert(head);
        declare(nd, decl, goods, {{QStringLiteral("G5441NM"), QStringLiteral("Иван")}},
                [&](int, QVariantMap &row) {
                    row.insert(QStringLiteral("G312"), QStringLiteral("Винты стальные"));
                    row.insert(QStringLiteral("G33"), code);
                    row.insert(QStringLiteral("G35"), 12.5);
                    row.insert(item);
                });
    }
    // Marks the rows of `nds` in the list window and runs its "Выгрузка".
    void outputFromTheList(const QStringList &nds)
    {
        // the rows written beside the open tables are read as the program reads its own
        for (TcdsTable *t : m.GetDeclTables())
            if (t->Active())
                t->RefreshTable(false);
        GetListData()->ReloadList();
        // The window is held by a counted reference and not deleted directly. It's hidden and
        // released before the last round of events, so whatever it still has queued is handled
        // before the test goes on.
        ComPtr<TfmListGtd> window(new TfmListGtd(nullptr, nullptr));
        window->resize(1100, 420);
        window->show();
        ProcessPendingEvents();
        for (const QString &nd : nds) {
            // A failed ASSERT leaves only this helper; the test itself continues and fails at its
            // own checks of the messages and files.
            ASSERT_TRUE(window->List()->LocateND(nd));
            ASSERT_EQ(window->SelectND(nd), S_OK); // marks the current row
        }
        window->OnOutput(nullptr);
        ProcessPendingEvents();
        const QString shots = qEnvironmentVariable("DECLDESK_SHOTS");
        // Pictures are saved only when the environment names a folder for them. The file name has
        // 2 for two marked declarations and 3 for any other count.
        if (!shots.isEmpty())
            SaveWidgetScreenshot(window.get(),
                                 shots + QStringLiteral("/list_export_%1.png").arg(nds.size() == 2 ? 2 : 3));
        window->hide();
        window = nullptr;
        ProcessPendingEvents();
    }
    // Sorted by name, so that the result can be compared with a fixed list.
    QStringList xmlFiles() const
    {
        return QDir(out).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    }
};

} // namespace

// One export fills two places: the table files in the temporary folder and one XML document for
// each declaration in the chosen folder.
TEST_F(DeclListExport, TwoMarkedDeclarationsGiveTheDbfSetAndTwoValidDocuments)
{
    declareFull(QStringLiteral("10702020/050225/0000011"), QStringLiteral("ИМ"),
                QStringLiteral("7318159000"));
    declareFull(QStringLiteral("10702020/050225/0000012"), QStringLiteral("ИМ"),
                QStringLiteral("8471300000"));
    answers.answer(idYes);
    answers.answerFile(out);
    outputFromTheList({QStringLiteral("10702020/050225/0000011"), QStringLiteral("10702020/050225/0000012")});
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Отмеченные декларации выгружены в оглавление \"%1\"").arg(folderText()))
        << answers.texts().join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/DBRHEAD.DBF")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/DBRTOVAR.DBF")));
    // The file name is the declaration number with its slashes turned into underscores.
    ASSERT_EQ(xmlFiles(), (QStringList{QStringLiteral("10702020_050225_0000011.xml"),
                                       QStringLiteral("10702020_050225_0000012.xml")}));
    for (const QString &name : xmlFiles()) {
        QFile file(out + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto errors = ValidateXmlDocument(file.readAll(), QStringLiteral("ESADout_CU.xsd"));
        EXPECT_TRUE(errors.isEmpty()) << name.toStdString() << ": " << errors.value(0).message.toStdString();
    }
}

// The writer the package registers at its start comes with the first export
// that tells it anything: its module (the album's tables) is no part of every
// start of the scripts, and the export is written all the same.
TEST_F(DeclListExport, ThePackagesWriterIsMadeAtTheFirstExport)
{
    // The module is taken out of sys.modules and also out of its parent package's attributes; an
    // import through the package could otherwise still find the old module there. Reloading the
    // package then repeats its start.
    ResetUnloadMaps();
    // the package's start once more, the writer's module not loaded yet
    RunScriptTextOrThrow(QStringLiteral("import importlib, sys, gtd, gtd.xmlmap\n"
                                        "sys.modules.pop('gtd.xmlmap.mapping', None)\n"
                                        "gtd.xmlmap.__dict__.pop('mapping', None)\n"
                                        "importlib.reload(gtd)\n"));
    // Looks the name up in sys.modules and doesn't import the module, because importing it would
    // load the very thing whose absence is being tested.
    const auto writerLoaded = [] {
        return TPyObject::import(QStringLiteral("sys"))
            .attr(QStringLiteral("modules"))
            .callMethod(QStringLiteral("__contains__"), {QStringLiteral("gtd.xmlmap.mapping")})
            .toVariant()
            .toBool();
    };
    EXPECT_FALSE(writerLoaded());
    // A receiver is already registered although the writer's module isn't loaded, so the
    // registration alone doesn't need the module.
    ASSERT_EQ(UnloadMapList().size(), 1);
    // the writer's own registration finds it registered: the host keeps one
    RunScriptTextOrThrow(QStringLiteral("import gtd.xmlmap.mapping as m\nm.register()\n"));
    ASSERT_EQ(UnloadMapList().size(), 1);
    declareFull(QStringLiteral("10702020/050225/0000011"), QStringLiteral("ИМ"),
                QStringLiteral("7318159000"));
    answers.answer(idYes);
    answers.answerFile(out);
    outputFromTheList({QStringLiteral("10702020/050225/0000011")});
    EXPECT_TRUE(writerLoaded());
    ASSERT_EQ(xmlFiles(), QStringList{QStringLiteral("10702020_050225_0000011.xml")})
        << answers.texts().join(u'\n').toStdString();
    QFile file(out + QStringLiteral("/10702020_050225_0000011.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto errors = ValidateXmlDocument(file.readAll(), QStringLiteral("ESADout_CU.xsd"));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).message.toStdString();
}

// Of three declarations one is correct, one has a code of seven digits and one has an empty box 1.
// The refused ones must not stop the others, must be explained in the messages and must leave no
// file in the folder.
TEST_F(DeclListExport, ABoxTheSchemaRefusesIsNamedAndNotCounted)
{
    declareFull(QStringLiteral("10702020/050225/0000011"), QStringLiteral("ИМ"),
                QStringLiteral("7318159000"));
    // the table's box 33 holds ten characters (eleven digits reach the document only from a
    // script: the writer's own tests); seven digits are refused by the schema as well
    declareFull(QStringLiteral("10702020/050225/0000012"), QStringLiteral("ИМ"), QStringLiteral("7318159"));
    declareFull(QStringLiteral("10702020/050225/0000013"), QString(), QStringLiteral("7318159000"));
    answers.answer(idYes);
    answers.answerFile(out);
    outputFromTheList({QStringLiteral("10702020/050225/0000011"), QStringLiteral("10702020/050225/0000012"),
                       QStringLiteral("10702020/050225/0000013")});
    // All messages are joined, since the refusals come before the closing one. Each refusal is
    // checked by the name of the XML element and by the box of the form it belongs to:
    // GoodsTNVEDCode is box 33 of item 1, CustomsProcedure is box 1.
    const QString all = answers.texts().join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("Декларация 10702020/050225/0000012 не выгружена в XML")));
    EXPECT_TRUE(all.contains(QStringLiteral("GoodsTNVEDCode"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("(графа 33, товар 1)"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("/ESADout_CU/CustomsProcedure"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("(графа 1)"))) << all.toStdString();
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Выгружено 1 деклараций из 3 отмеченных в оглавление \"%1\"").arg(folderText()));
    EXPECT_EQ(xmlFiles(), QStringList{QStringLiteral("10702020_050225_0000011.xml")});
}

// The export walks the goods with their controls off, and the customs value
// declaration's sheets once stayed where the goods window had left them: the
// sheets' values put the walk back on that goods item and the export never
// ended (or gave another declaration's sheets).
TEST_F(DeclListExport, ACustomsValueDeclarationEndsTheExportAndGoesIntoTheContainer)
{
    // Two declarations are needed, because one of the mistakes guarded against is writing the
    // sheets of the other one.
    const QStringList nds{QStringLiteral("10702020/050225/0000011"),
                          QStringLiteral("10702020/050225/0000012")};
    for (const QString &nd : nds) {
        declareFull(nd, QStringLiteral("ИМ"), QStringLiteral("7318159000"), 2,
                    {{QStringLiteral("G022"), QStringLiteral("Shanghai Screws Ltd")},
                     {QStringLiteral("G082"), QStringLiteral("ООО «Ромашка»")},
                     {QStringLiteral("G202"), QStringLiteral("FOB")},
                     {QStringLiteral("G204"), QStringLiteral("ШАНХАЙ")}},
                    {{QStringLiteral("IsDts"), true}});
        // columns 7-9 as the sheet's yes/no pairs store them: 7(б), 7(в) answered 1 yes, 2 no
        insert(m.dts, {{QStringLiteral("ND"), nd},
                       {QStringLiteral("Form"), 1},
                       {QStringLiteral("Method"), QStringLiteral("1")},
                       {QStringLiteral("D07A"), 1},
                       {QStringLiteral("D07B"), 2},
                       {QStringLiteral("D07C1"), 1},
                       {QStringLiteral("D08A"), 0},
                       {QStringLiteral("D08B"), 0},
                       {QStringLiteral("D09A0"), 1},
                       {QStringLiteral("D09A"), 0},
                       {QStringLiteral("D09B"), 1}});
        // The amounts are multiplied by the item number, so item 1 has 92546.25 and item 2 has
        // 185092.5, and the rows of the two items can be told apart.
        for (int g = 1; g <= 2; ++g)
            insert(m.dts_dob, {{QStringLiteral("ND"), nd},
                               {QStringLiteral("D32"), g},
                               {QStringLiteral("D23A"), 92546.25 * g},
                               {QStringLiteral("D23B"), 1000.5 * g}});
    }
    // The sheet tables must be open, as they are after work in the goods window. With closed
    // tables there would be no old position for the export to stumble over.
    for (TcdsTable *t : {m.dts, m.dts_dob, m.DTS_GG})
        if (!t->Active())
            t->Open();
    answers.answer(idYes);
    answers.answerFile(out);
    // Two declarations of two items need few steps, so a limit of 1000 is never reached by a
    // correct export. An endless walk becomes a failed check that prints the number of steps, and
    // doesn't hang the whole test run.
    TWalkGuard walk(m.Doblist, 1000);
    const bool ended = walk.ends([&] { outputFromTheList(nds); });
    ASSERT_TRUE(ended) << "the goods were walked " << walk.steps << " steps";
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Отмеченные декларации выгружены в оглавление \"%1\"").arg(folderText()))
        << answers.texts().join(u'\n').toStdString();
    for (const char *name : {"SBRHEAD.DBF", "SBRSSTC.DBF", "SBRDINFO.DBF"})
        EXPECT_TRUE(QFile::exists(temp + u'/' + QLatin1String(name))) << name;
    // G071 and G073 are the first and last parts of the declaration number and G32 is the goods
    // item. Two declarations of two items make exactly four rows.
    EXPECT_EQ(ReadDbfWithPython(temp + QStringLiteral("/SBRSSTC.DBF"),
                                {QStringLiteral("G071"), QStringLiteral("G073"), QStringLiteral("G32")}),
              (QStringList{QStringLiteral("10702020|0000011|1"), QStringLiteral("10702020|0000011|2"),
                           QStringLiteral("10702020|0000012|1"), QStringLiteral("10702020|0000012|2")}))
        << "each declaration's own sheets, one for each goods item";
    ASSERT_EQ(xmlFiles(), (QStringList{QStringLiteral("10702020_050225_0000011.xml"),
                                       QStringLiteral("10702020_050225_0000012.xml")}));
    for (const QString &name : xmlFiles()) {
        QFile file(out + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("ED_Container")) << name.toStdString();
        // The tag is matched without its closing bracket, so attributes after the name don't
        // matter. One element is expected for each of the two goods items.
        EXPECT_EQ(text.count("<DTSout_CUGoodsCustomsCost"), 2) << name.toStdString();
        // The table holds two kinds of yes/no. In D07B the stored 2 means no and must come out as
        // 0, while in D08A, D09A and D09B a 0 or 1 goes out unchanged. D07C1 fills Column7C and
        // D09A0 fills Column9.
        for (const char *column :
             {"<cat_EDTS_cu:Column7A>1<", "<cat_EDTS_cu:Column7B>0<", "<cat_EDTS_cu:Column7C>1<",
              "<cat_EDTS_cu:Column8A>0<", "<cat_EDTS_cu:Column8B>0<", "<cat_EDTS_cu:Column9>1<",
              "<cat_EDTS_cu:Column9A>0<", "<cat_EDTS_cu:Column9B>1<"})
            EXPECT_TRUE(text.contains(column)) << column;
        // With a customs value declaration the file is a container holding both documents, so it's
        // checked against the container's schema and not the declaration's.
        const auto errors = ValidateXmlDocument(text, QStringLiteral("ED_Container.xsd"));
        EXPECT_TRUE(errors.isEmpty()) << name.toStdString() << ": " << errors.value(0).message.toStdString();
    }
}

// Forms 3 and 4 of the customs value declaration were refused by name: they
// go out as DTSout, beside the declaration in the container.
TEST_F(DeclListExport, ACustomsValueDeclarationOfFormThreeGoesOutAsDtsout)
{
    // The same goods as for form 1, but the sheet has form 3 and method 2. The number of the form
    // decides which document is written for it.
    const QString nd = QStringLiteral("10702020/050225/0000011");
    declareFull(nd, QStringLiteral("ИМ"), QStringLiteral("7318159000"), 2,
                {{QStringLiteral("G022"), QStringLiteral("Shanghai Screws Ltd")},
                 {QStringLiteral("G082"), QStringLiteral("ООО «Ромашка»")},
                 {QStringLiteral("G202"), QStringLiteral("FOB")},
                 {QStringLiteral("G204"), QStringLiteral("ШАНХАЙ")}},
                {{QStringLiteral("IsDts"), true}});
    insert(m.dts, {{QStringLiteral("ND"), nd},
                   {QStringLiteral("Form"), 3},
                   {QStringLiteral("Method"), QStringLiteral("2")}});
    for (int g = 1; g <= 2; ++g)
        insert(m.dts_dob, {{QStringLiteral("ND"), nd},
                           {QStringLiteral("D32"), g},
                           {QStringLiteral("D23A"), 92546.25 * g},
                           {QStringLiteral("D23B"), 1000.5 * g},
                           {QStringLiteral("D23K"), 92.5}});
    for (TcdsTable *t : {m.dts, m.dts_dob, m.DTS_GG})
        if (!t->Active())
            t->Open();
    answers.answer(idYes);
    answers.answerFile(out);
    outputFromTheList({nd});
    // Only the beginning is compared, since the message goes on with the folder.
    EXPECT_TRUE(answers.texts().last().startsWith(QStringLiteral("Декларация выгружена, номер %1").arg(nd)))
        << answers.texts().join(u'\n').toStdString();
    ASSERT_EQ(xmlFiles(), QStringList{QStringLiteral("10702020_050225_0000011.xml")});
    QFile file(out + QStringLiteral("/10702020_050225_0000011.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The space after the name matters: without it the text "<DTSout_CU", the element of the other
    // kind of sheet, would match as well.
    EXPECT_TRUE(text.contains("<DTSout ")) << text.left(2000).toStdString();
    EXPECT_EQ(text.count("<DTSGoodsCustomsCost>"), 2);
    EXPECT_TRUE(text.contains("<FormDTS>3</FormDTS>"));
    EXPECT_TRUE(text.contains("<AdditionalSheetNumber>1</AdditionalSheetNumber>"));
    const auto errors = ValidateXmlDocument(text, QStringLiteral("ED_Container.xsd"));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).message.toStdString();
}

// The export enabled the goods table's controls at its end without having
// disabled them: a caller's own disabling ended in the middle of its work,
// and the goods items were walked with every control following.
TEST_F(DeclExport, TheGoodsTableControlsAreOffWhileExportingAndAsTheCallerLeftThemAfter)
{
    // Without a marked list the current declaration is exported, and with the folder and the mode
    // given there is nothing to ask.
    TDeclExportParams p;
    p.folder = out;
    p.modeValue = ucmRecreate;
    EXPECT_FALSE(ExportDeclarations(p).isEmpty());
    EXPECT_FALSE(m.Doblist->ControlsDisabled());

    // Disabling is counted, so the export's own pair must leave the caller's level untouched. One
    // EnableControls afterwards is then enough to switch the controls on again; a surplus enabling
    // inside the export would already have done so.
    m.Doblist->DisableControls();
    EXPECT_FALSE(ExportDeclarations(p).isEmpty());
    EXPECT_TRUE(m.Doblist->ControlsDisabled()) << "the caller's disabling holds";
    m.Doblist->EnableControls();
    EXPECT_FALSE(m.Doblist->ControlsDisabled());
    // One entry for each of the two exports: the controls were off at the start of the goods table
    // whether or not the caller had disabled them.
    EXPECT_EQ(map->goodsControlsOff, (QList<bool>{true, true}));
}

// The list's "Проверка XML" without an outside checking system: the current declaration through the
// customs' own stylesheet, or the writer's refusal with the box named.
TEST_F(DeclListExport, TheListsXmlCheckShowsTheDocumentThroughTheCustomsStylesheet)
{
    // The first declaration has everything the schema asks for. The second has only its type and
    // box 1, so the writer has to refuse it, among other things for the missing country of box 17.
    declareFull(QStringLiteral("10702020/050225/0000011"), QStringLiteral("ИМ"),
                QStringLiteral("7318159000"));
    declare(QStringLiteral("10702020/050225/0000012"),
            {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G011"), QStringLiteral("ИМ")}}, 1);
    GetListData()->ReloadList();
    QStringList titles, views;
    // The runner collects title and page where a window would open. The guard below puts the
    // former runner back even if an ASSERT leaves the test early, which matters because the lambda
    // refers to local lists.
    const TXmlViewRunner previous = SetXmlViewRunner([&](const QString &title, const QString &html) {
        titles << title;
        views << html;
    });
    const auto restore = qScopeGuard([&] { SetXmlViewRunner(previous); });
    ComPtr<TfmListGtd> window(new TfmListGtd(nullptr, nullptr));
    window->show();
    ProcessPendingEvents();
    ASSERT_TRUE(window->CanCheck());
    ASSERT_TRUE(window->List()->LocateND(QStringLiteral("10702020/050225/0000011")));
    window->Check(nullptr);
    ASSERT_EQ(titles, QStringList{QStringLiteral("Проверка XML: 10702020/050225/0000011")})
        << answers.texts().join(u'\n').toStdString();
    for (const char *value : {"7318159000", "Винты стальные", "Иванов", "12.5"})
        EXPECT_TRUE(views.first().contains(QString::fromUtf8(value))) << value;
    EXPECT_TRUE(xmlFiles().isEmpty()) << "the check writes no file into the XML folder";

    ASSERT_TRUE(window->List()->LocateND(QStringLiteral("10702020/050225/0000012")));
    QStringList lines, headers;
    // Reads the list while it exists, since the window belongs to the caller. It answers Rejected,
    // as if the user had closed the list without choosing a line.
    const TXmlCheckFindingsRunner previousList = SetXmlCheckFindingsRunner([&](TfmXmlCheckErrors *list) {
        headers << list->windowTitle() << list->Header()->text();
        for (int i = 0; i < list->List()->count(); ++i)
            lines << list->List()->item(i)->text();
        if (const QString shots = qEnvironmentVariable("DECLDESK_SHOTS"); !shots.isEmpty()) {
            list->show();
            SaveWidgetScreenshot(list, shots + QStringLiteral("/xml_check_refusal.png"));
        }
        return int(QDialog::Rejected);
    });
    const auto restoreList = qScopeGuard([&] { SetXmlCheckFindingsRunner(previousList); });
    // The second check runs in the same window, so the number of titles must stay at 1: a refusal
    // leads to the list of findings and not to a view.
    window->Check(nullptr);
    EXPECT_EQ(titles.size(), 1) << "a refused declaration shows no view";
    ASSERT_EQ(headers.size(), 2) << "the refusal comes as the check's list";
    EXPECT_EQ(headers.first(), QStringLiteral("Проверка XML: 10702020/050225/0000012"));
    EXPECT_TRUE(headers.last().contains(QStringLiteral("не выгружена в XML")))
        << headers.last().toStdString();
    const QString all = lines.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("RecipientCountryCode")));
    EXPECT_TRUE(all.contains(QStringLiteral("(графа 17)"))) << all.toStdString();
    window->hide();
    window = nullptr;
    ProcessPendingEvents();
}

// A refusal line leads somewhere only when it names its node; the node's root says whose document it is.
TEST(XmlCheckErrors, OnlyALineWithItsNodeIsChosenAndItsRootGivesTheDocumentKind)
{
    // The first line has a text but no node, the second has both. The node is what a caller needs
    // to find the box, so only the second can be accepted.
    TfmXmlCheckErrors list(QStringLiteral("Проверка XML: 1"), QStringLiteral("Декларация 1 не выгружена"),
                           {{QStringLiteral("ED_Container.xsd: ошибка"), QString()},
                            {QStringLiteral("DTSout_CU.xsd: нет графы"),
                             QStringLiteral("/DTSout_CU/DTSout_CUGoodsCustomsCost[2]/GoodsTNVEDCode")}});
    list.show();
    QTest::keyClick(list.List(), Qt::Key_Return);
    EXPECT_TRUE(list.ChosenNode().isEmpty());
    EXPECT_TRUE(list.isVisible()) << "a line without its node keeps the list open";
    // Item views take mouse input on their viewport, and visualItemRect answers in the viewport's
    // coordinates, so both clicks are sent there and not to the list itself.
    const QPoint second = list.List()->visualItemRect(list.List()->item(1)).center();
    QTest::mouseClick(list.List()->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list.List()->viewport(), Qt::LeftButton, {}, second);
    EXPECT_EQ(list.ChosenNode(), QStringLiteral("/DTSout_CU/DTSout_CUGoodsCustomsCost[2]/GoodsTNVEDCode"));
    EXPECT_EQ(list.result(), int(QDialog::Accepted));

    // Only the root element counts; an index such as "[1]" and the rest of the path are ignored. A
    // container holds several documents and so has no kind of its own, which gives an empty
    // answer.
    EXPECT_EQ(XmlCheckDocumentType(QStringLiteral("/ESADout_CU/RecipientCountryCode")), u"1006107E");
    EXPECT_EQ(XmlCheckDocumentType(QStringLiteral("/DTSout_CU/DTSout_CUGoodsCustomsCost[2]/GoodsTNVEDCode")),
              u"1006112E");
    EXPECT_EQ(XmlCheckDocumentType(QStringLiteral("/DTSout[1]/FormDTS")), u"1006044E");
    EXPECT_TRUE(XmlCheckDocumentType(QStringLiteral("/ED_Container/ContainerDoc")).isEmpty());
}

// The stylesheet's name begins with the code of the document kind. A well-formed document with
// another root is refused with that root's name; one whose element is never closed raises the same
// type of error.
TEST(XsltView, AForeignOrBrokenDocumentIsRefusedByName)
{
    EXPECT_EQ(XsltStylesheetFor(QStringLiteral("ESADout_CU")), QStringLiteral("1006107E_ESADout_CU.xslt"));
    EXPECT_EQ(XsltStylesheetFor(QStringLiteral("DTSout_CU")), QStringLiteral("1006112E_DTSout_CU.xslt"));
    EXPECT_EQ(CarriedXsltStylesheets().size(), 4);
    EXPECT_THROW_TEXT(TransformXmlForView("<Other/>"), EZRNError,
                      QStringLiteral("Для документа Other нет таблицы стилей таможни"));
    EXPECT_THROW(TransformXmlForView("<ESADout_CU>"), EZRNError);
}

// The outside checking system of "Проверка XML" reads "gtdout.xml" from the folder the unload
// answers: the current declaration's document, written without marking it unloaded.
TEST_F(DeclListExport, TheOutsideCheckGetsTheCurrentDeclarationsDocument)
{
    declareFull(QStringLiteral("10702020/050225/0000011"), QStringLiteral("ИМ"),
                QStringLiteral("7318159000"));
    GetListData()->ReloadList();
    // The first call only fetches the installed routine, and an empty one must not be called. The
    // second pair of brackets in the next line runs it; an empty folder in return means that
    // nothing was written.
    ASSERT_TRUE(XmlCheckUnloadRoutine());
    const QString folder = XmlCheckUnloadRoutine()();
    ASSERT_FALSE(folder.isEmpty()) << answers.texts().join(u'\n').toStdString();
    QFile file(folder + QStringLiteral("/gtdout.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ValidateXmlDocument(file.readAll(), QStringLiteral("ESADout_CU.xsd")).isEmpty());
    EXPECT_EQ(statusOf(QStringLiteral("10702020/050225/0000011"), "STATUS").toInt() & 2, 0)
        << "the check does not mark the declaration unloaded";
}

// After the broker's export of one declaration the message offers the written document through the
// customs' stylesheet; the tick stays for the next export, and without it nothing is shown.
TEST_F(DeclListExport, TheDoneMessageShowsTheWrittenDocumentAsTheOfficerSeesIt)
{
    // Three exports of the same declaration follow the tick of the closing message: left off, set,
    // and then already set when the message appears. The answers are queued in the order of the
    // questions: confirmation, folder, closing message.
    const QString nd = QStringLiteral("10702020/050225/0000011");
    declareFull(nd, QStringLiteral("ИМ"), QStringLiteral("7318159000"));
    QStringList titles, views;
    const TXmlViewRunner previous = SetXmlViewRunner([&](const QString &title, const QString &html) {
        titles << title;
        views << html;
    });
    const auto restore = qScopeGuard([&] { SetXmlViewRunner(previous); });
    const QString done = QStringLiteral("Декларация выгружена, номер %1").arg(nd);

    answers.answer(idYes);
    answers.answerFile(out);
    answers.answer(idOk); // the tick left off
    outputFromTheList({nd});
    ASSERT_TRUE(answers.texts().last().startsWith(done)) << answers.texts().join(u'\n').toStdString();
    // A message has a tick box only when it carries a text for it, so this text shows that the
    // view was offered though it wasn't taken.
    EXPECT_FALSE(answers.shown().last().verificationText.isEmpty()) << "the message offers the view";
    EXPECT_TRUE(titles.isEmpty());

    answers.answer(idYes);
    answers.answerFile(out);
    answers.answerAndTick(idOk);
    // The view opens once, titled with the name of the written file and not with the declaration
    // number.
    outputFromTheList({nd});
    ASSERT_EQ(titles, QStringList{QStringLiteral("Просмотр XML: 10702020_050225_0000011.xml")});
    for (const char *value : {"7318159000", "Винты стальные", "Иванов"})
        EXPECT_TRUE(views.first().contains(QString::fromUtf8(value))) << value;

    // the next export's message comes ticked
    answers.answer(idYes);
    // Nothing is queued for the closing message this time. Its tick comes from the export before,
    // and the second title shows that the view follows from it.
    answers.answerFile(out);
    outputFromTheList({nd});
    EXPECT_TRUE(answers.shown().last().verificationChecked);
    EXPECT_EQ(titles.size(), 2);
}
