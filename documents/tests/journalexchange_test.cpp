// SPDX-License-Identifier: GPL-3.0-or-later
// The journals' exchange through the list window's commands: the documents
// written into the journal's DBF file set ("Выгрузка") and read back
// ("Загрузка из электронного вида"), on a fresh workplace's database with the
// program's unload layouts.
#include "documents/journals/journalexchange.h"
#include "documents/journals/journallist.h"
#include "documents/journals/mzform.h"
#include "documents/tests/deliverylogs_fixture.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/grids/zrn_grid.h"
#include "framework/windows/zrn_windowintf.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/python/pyhost.h"
#include "services/python/zrn_unloadmap.h"
#include "tests/support/oldarchivepair.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every receiver event as one line, in order.
class TJournalReceiver
{
public:
    // Each callback captures this, so the receiver must stay where it was built. The map's third
    // callback is passed empty, so one kind of named event leaves no trace in events.
    TJournalReceiver()
        : m_map(MakeCom<TZRNUnloadMap>(
              [this](const QString &t, const QString &f, QVariant &v) {
                  // The value comes by reference and is left unchanged, so listening does not
                  // alter what is unloaded. Values pile up under their key in the order sent, one
                  // list entry per record that sends the field.
                  values[t + u'.' + f].append(v.toString());
              },
              [this](const QString &n) { events << QStringLiteral("StartRecord ") + n; },
              TZRNUnloadMap::TNameEvent(),
              [this](const QString &n) { events << QStringLiteral("StartTable ") + n; },
              [this](const QString &n) { events << QStringLiteral("EndTable ") + n; },
              [this](const QString &n, int p) {
                  events << QStringLiteral("StartUnload %1 %2").arg(n).arg(p);
              },
              [this](const QString &n, int p) { events << QStringLiteral("EndUnload %1 %2").arg(n).arg(p); },
              [this](const QString &n) { events << QStringLiteral("SetInfo ") + n; })),
          m_scope(m_map.get())
    {}
    QStringList events;
    QHash<QString, QStringList> values; // "TABLE.FIELD" -> every value sent

private:
    // Declared before m_scope because members are built in order of declaration and destroyed in
    // reverse: the scope takes a finished map, and ends while the map still exists.
    ComPtr<TZRNUnloadMap> m_map;
    TCurrentUnloadMapScope m_scope;
};

// Runs the install from a constructor, so that a fixture can have it done simply by holding a
// member of this type, ahead of SetUp.
struct TLayoutsInstall
{
    TLayoutsInstall() { InstallUnloadExport(); }
};

// Shared fixture: a fresh workplace, one folder for the files exchanged and one for temporary
// files. A test fills the journal, opens a list window, queues the answers to the coming dialogs,
// runs a command, then reads the files or the tables. The three aliases below only give the tests
// separate suite names.
class JournalExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body but not TearDown, which therefore has to
        // cope with a null lw and m_window; reset() on an empty pointer does nothing.
        ASSERT_TRUE(m_out.isValid() && m_temp.isValid());
        lw = std::make_unique<TLogWorkplace>();
        // the XML map name of the TIR registers comes from the scripts
        ASSERT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        // Points the program's temporary directory at m_temp. The silent unload and the mail files
        // are expected there, so their checks depend on this setting.
        SetListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог"), m_temp.path());
    }
    void TearDown() override
    {
        // The window goes before the workplace because it works on the workplace's tables. Both
        // temporary folders are members declared earlier, so they are removed last.
        m_window.reset();
        lw.reset();
    }

    TfmMagaz *window(int page)
    {
        // The fixture keeps ownership: the pointer returned is good until the next call of
        // window() or TearDown. The tests open page 3 for TIR_IM and page 0 for Pril6.
        m_window.reset(new TfmMagaz(nullptr, page));
        m_window->PostDeferredUpdate();
        return m_window.get();
    }
    // A TIR_IM document with its goods rows {G33, G35, G42, G221}.
    void tirIm(const QString &carnet, int list, const QList<QStringList> &goods)
    {
        TcdsTable *m = lw->m->Tir_im;
        lw->newEntry(m);
        m->Edit();
        m->FieldByName(QStringLiteral("N_MDP"))->SetAsString(carnet);
        m->FieldByName(QStringLiteral("W_LIST_NO"))->SetAsInteger(list);
        // The carnet number is repeated in the sender's name, so a check of G022 also shows that
        // the text stayed with its own document.
        m->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ООО Отправитель ") + carnet);
        // The master record is posted before goods rows are added to it. An empty goods list is
        // allowed and gives a document without goods; otherwise every row needs all four strings,
        // as they are taken by index.
        m->Post();
        for (const QStringList &g : goods)
            lw->addGoods(lw->m->Tir_im_D, {{"G33", g[0]}, {"G35", g[1]}, {"G42", g[2]}, {"G221", g[3]}});
    }
    // Every record of a DBF file as "FIELD=value" of the fields asked for.
    static QStringList records(const QString &path, const QStringList &fields)
    {
        // The result holds the values alone, without field names, joined by '|' in the order asked
        // for: N_MDP and W_LIST_NO give "11111111|1". Records come in file order, so callers can
        // compare whole lists.
        QStringList list;
        std::unique_ptr<TDbfTable> t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
        for (qint64 r = 0; r < t->RecordCount(); ++r) {
            // Deleting in a DBF file only flags the record, which stays in the file and in
            // RecordCount, so flagged ones have to be skipped here.
            if (t->IsDeleted(r))
                continue;
            const TDbfRecord rec = t->ReadRecord(r);
            QStringList parts;
            for (const QString &f : fields)
                parts << rec.Value(f).toString().trimmed();
            list << parts.join(u'|');
        }
        return list;
    }
    QString out(const char *file) const { return m_out.filePath(QLatin1String(file)); }
    // "Выгрузка" of the main window on the marked documents, answered Yes
    // (the check box as given) and the folder chosen.
    void unload(TfmMagaz *w, const QList<int> &marked, bool tick = false)
    {
        // Record numbers count from 1. The marks decide which documents go out; with nothing
        // marked the command asks about the current record instead.
        w->Grid_M->SelectRecNos(marked);
        // Answers are queued before Output runs, since the dialogs open inside that call. The
        // question comes first and the folder dialog second.
        lw->answers.answer(idYes, tick);
        lw->answers.answerFile(m_out.path());
        w->Output(nullptr);
    }
    // value() with an index out of range gives an empty string, so asking before any message was
    // shown fails a comparison instead of crashing.
    QString lastText() const { return lw->answers.texts().value(lw->answers.texts().size() - 1); }

    TLayoutsInstall m_install; // before the workplace's databases are made
    QTemporaryDir m_out;
    QTemporaryDir m_temp;
    // Declared after the folders and before the window, so that even without TearDown the order of
    // destruction would be window, workplace, folders.
    std::unique_ptr<TLogWorkplace> lw;
    std::unique_ptr<TfmMagaz> m_window;
};

using JournalExchangeUnload = JournalExchange;
using JournalExchangeLoad = JournalExchange;
using JournalExchangeArchive = JournalExchange;

TEST_F(JournalExchangeUnload, TwoTirImDocumentsGoIntoTheChosenFolderAndToTheReceivers)
{
    tirIm(QStringLiteral("11111111"), 1,
          {{QStringLiteral("8703219090"), QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("USD")},
           {QStringLiteral("8704"), QStringLiteral("5"), QStringLiteral("50"), QStringLiteral("USD")}});
    tirIm(QStringLiteral("22222222"), 2,
          {{QStringLiteral("9403100000"), QStringLiteral("7"), QStringLiteral("70"), QStringLiteral("USD")}});
    TfmMagaz *w = window(3);
    // Has to exist before the unload starts, as events are recorded only while its map is the
    // current one.
    const TJournalReceiver receiver;
    unload(w, {1, 2}, true);
    // The last message shown is the report of success, so the question is the one before it.
    const TTaskMessage &question = lw->answers.shown().at(lw->answers.shown().size() - 2);
    EXPECT_EQ(question.text, QStringLiteral("Выгрузить 2 записей?"));
    EXPECT_EQ(question.verificationText, QStringLiteral("Выгружать коды с 4 знаками"));
    EXPECT_EQ(lastText(), QStringLiteral("Выгрузка закончена, ОК"));
    EXPECT_EQ(lw->answers.fileRequests().last().title,
              QStringLiteral("Выберите путь для выгрузки документа"));

    EXPECT_EQ(records(out("Tir_im.Dbf"),
                      {QStringLiteral("N_MDP"), QStringLiteral("W_LIST_NO"), QStringLiteral("G022")}),
              (QStringList{QStringLiteral("11111111|1|ООО Отправитель 11111111"),
                           QStringLiteral("22222222|2|ООО Отправитель 22222222")}));
    // The ticked box shortens 8703219090 to 8703 and leaves 8704 as it is. G32 starts again at 1
    // for the second document, and USD appears both as 840 in G221 and as letters in G221_BUK.
    EXPECT_EQ(
        records(out("gds_im.Dbf"), {QStringLiteral("N_MDP"), QStringLiteral("G32"), QStringLiteral("G33"),
                                    QStringLiteral("G221"), QStringLiteral("G221_BUK")}),
        (QStringList{QStringLiteral("11111111|1|8703|840|USD"), QStringLiteral("11111111|2|8704|840|USD"),
                     QStringLiteral("22222222|1|9403|840|USD")}))
        << "the codes cut to 4 characters, the currency as its digital code";
    // A finished unload clears the marks, so repeating the command does not send the same
    // selection again.
    EXPECT_TRUE(w->Grid_M->SelectedRecNos().isEmpty());
    EXPECT_EQ(ListValue(ProgramSettings(), QStringLiteral("XML_невыгружатьDBF")), QStringLiteral("Да"));

    // The receivers get the folder as a clean path with a closing slash, so the expected text is
    // built the same way.
    const QString folder = QDir::cleanPath(m_out.path()) + u'/';
    const QStringList frame = receiver.events.filter(QStringLiteral("Unload"));
    // Each document has its own start and end. StartUnload carries the total, 2 both times, while
    // EndUnload carries the running number, 1 and then 2.
    EXPECT_EQ(frame, (QStringList{QStringLiteral("StartUnload %1 2").arg(folder),
                                  QStringLiteral("EndUnload %1 1").arg(folder),
                                  QStringLiteral("StartUnload %1 2").arg(folder),
                                  QStringLiteral("EndUnload %1 2").arg(folder)}));
    // count() compares whole strings, so "StartRecord TIR" does not also count the "StartRecord
    // TIR_D" lines: three goods rows (2 + 1) and two documents stay apart.
    EXPECT_EQ(receiver.events.count(QStringLiteral("StartRecord TIR_D")), 3);
    EXPECT_EQ(receiver.events.count(QStringLiteral("StartRecord TIR")), 2);
    EXPECT_EQ(receiver.values.value(QStringLiteral("TIR.G013")), (QStringList{"1", "1"}));
    // The goods records do send G013, once per row, but with an empty value; only the master
    // records carry the 1.
    EXPECT_EQ(receiver.values.value(QStringLiteral("TIR_D.G013")), (QStringList{"", "", ""}));
    // The receivers see the code already cut to 4 characters, the same as the file does.
    EXPECT_EQ(receiver.values.value(QStringLiteral("TIR_D.G33")).value(0), QStringLiteral("8703"));
}

TEST_F(JournalExchangeUnload, TheSameDocumentTwiceLeavesTheLaterAndMttDocumentsGoIntoTheirOwnFiles)
{
    TcdsTable *m = lw->m->Pril6;
    // Every document gets one goods row with the same code, so the rows found in the files can be
    // told apart only by the G07 of their document.
    const auto pril = [&](const QString &g07, const QString &g022, bool mtt) {
        lw->newEntry(m);
        m->Edit();
        m->FieldByName(QStringLiteral("G07"))->SetAsString(g07);
        m->FieldByName(QStringLiteral("G022"))->SetAsString(g022);
        m->FieldByName(QStringLiteral("isMTT"))->SetAsBoolean(mtt);
        m->Post();
        lw->addGoods(lw->m->Pril6_D, {{"G33", QStringLiteral("8703")}});
    };
    // Two documents share the G07 A-1 and differ in G022, which shows which of them is left in the
    // file. The third differs by isMTT and must end up in the other pair of files.
    pril(QStringLiteral("A-1"), QStringLiteral("первый"), false);
    pril(QStringLiteral("A-1"), QStringLiteral("второй"), false);
    pril(QStringLiteral("M-1"), QStringLiteral("МТТ"), true);
    TfmMagaz *w = window(0);
    unload(w, {1, 2, 3});
    EXPECT_EQ(lastText(), QStringLiteral("Выгрузка закончена, ОК"));
    EXPECT_FALSE(lw->answers.shown().at(lw->answers.shown().size() - 2).verificationText.isEmpty() && false)
        << "no check box outside TIR_IM";
    EXPECT_TRUE(lw->answers.shown().at(lw->answers.shown().size() - 2).verificationText.isEmpty());
    const QStringList keys{QStringLiteral("G07"), QStringLiteral("G022")};
    EXPECT_EQ(records(out("Pril6.Dbf"), keys), QStringList{QStringLiteral("A-1|второй")});
    // One row, not two: the goods of the earlier A-1 are replaced together with its master record.
    EXPECT_EQ(records(out("Pgds6.Dbf"), {QStringLiteral("G07"), QStringLiteral("G33")}),
              QStringList{QStringLiteral("A-1|8703")});
    EXPECT_EQ(records(out("PMTT6.DBF"), keys), QStringList{QStringLiteral("M-1|МТТ")});
    EXPECT_EQ(records(out("MGDS6.DBF"), {QStringLiteral("G07"), QStringLiteral("G33")}),
              QStringList{QStringLiteral("M-1|8703")});
}

// The journal window's own output unloads the entry it shows, asked as the
// list asks for the current record.
TEST_F(JournalExchangeUnload, TheJournalWindowUnloadsTheEntryItShows)
{
    // The entry made last is the current one when the journal window opens, so 22222222 is
    // expected in the file and 11111111 is not.
    tirIm(QStringLiteral("11111111"), 1, {{QStringLiteral("8704"), "1", "1", QStringLiteral("USD")}});
    tirIm(QStringLiteral("22222222"), 2, {});
    ComPtr<TFormMagaz> w = CreateJournalWindow(123);
    ASSERT_TRUE(w && w->CanOutput());
    // No check box or marks are involved here: one Yes for the current entry, then the folder.
    lw->answers.answer(idYes);
    lw->answers.answerFile(m_out.path());
    w->Output(nullptr);
    EXPECT_TRUE(lw->answers.texts().contains(QStringLiteral("Выгрузить текущую запись ?")));
    EXPECT_EQ(lastText(), QStringLiteral("Выгрузка закончена, ОК"));
    EXPECT_EQ(records(out("Tir_im.Dbf"), {QStringLiteral("N_MDP")}), QStringList{QStringLiteral("22222222")});
    EXPECT_TRUE(lw->answers.texts().filter(QStringLiteral("пока не входит")).isEmpty());
}

TEST_F(JournalExchangeUnload, NoAtTheQuestionOrCancelInTheFolderDialogWritesNothing)
{
    tirIm(QStringLiteral("11111111"), 1, {});
    TfmMagaz *w = window(3);
    // Only one answer is queued: after No the folder dialog must not open. The last text is still
    // the question, so nothing was reported either.
    lw->answers.answer(idNo);
    w->Output(nullptr);
    EXPECT_EQ(lastText(), QStringLiteral("Выгрузить текущую запись ?"));
    lw->answers.answer(idYes);
    lw->answers.cancelFile();
    w->Output(nullptr);
    // Nothing left in the queue proves that the second run did get as far as the folder dialog,
    // where it was cancelled.
    EXPECT_EQ(lw->answers.pending(), 0);
    EXPECT_EQ(lastText(), QStringLiteral("Выгрузить текущую запись ?"));
    EXPECT_TRUE(QDir(m_out.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(JournalExchangeUnload, AFolderThatCannotTakeTheFilesIsAnErrorAndNoSuccess)
{
    tirIm(QStringLiteral("11111111"), 1, {});
    TfmMagaz *w = window(3);
    lw->answers.answer(idYes);
    // Neither "missing" nor "folder" is created, so the files cannot be opened for writing there.
    lw->answers.answerFile(m_out.filePath(QStringLiteral("missing/folder")));
    w->Output(nullptr);
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Не могу записать файл"))) << lastText().toStdString();
    EXPECT_EQ(lw->answers.texts().filter(QStringLiteral("Выгрузка закончена")).size(), 0);
    // The setting must read the same after a failed unload as after a successful one, so the error
    // path has to leave it in order too.
    EXPECT_EQ(ListValue(ProgramSettings(), QStringLiteral("XML_невыгружатьDBF")), QStringLiteral("Да"));
}

TEST_F(JournalExchangeUnload, AMissingTemplateVersionIsNamedAndNoSuccessIsReported)
{
    tirIm(QStringLiteral("11111111"), 1, {{QStringLiteral("8703"), "1", "1", QStringLiteral("USD")}});
    TfmMagaz *w = window(3);
    // the shipped layouts come with their first reader: this test is the first
    EnsureShippedUnloadLayouts();
    TcdsTable *st = dd->Struct;
    if (!st->Active())
        st->Open();
    // Taken from the settings, not written as a number, so that the row deleted and the version
    // named in the message are the ones the unload looks for.
    const int version = CfgDeliveryUnloadFormat();
    // the goods file's template: the master file is opened by then
    ASSERT_TRUE(st->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                           QVariantList{2, version, QStringLiteral("GDS_IM.DBF")}));
    // Only the goods template goes. The master file still has its own, so the failure comes
    // halfway, with one file already open.
    st->Delete();
    unload(w, {1});
    const QStringList texts = lw->answers.texts();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Внимание! Не найдена версия %1 выгрузки файла gds_im.Dbf").arg(version)))
        << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts.filter(QStringLiteral("Выгрузка закончена")).size(), 0);
    // The journal itself must come through the broken unload unchanged: still one document with
    // one goods row.
    EXPECT_EQ(lw->m->Tir_im->RecordCount(), 1);
    EXPECT_EQ(lw->m->Tir_im_D->RecordCount(), 1);
}

TEST_F(JournalExchangeUnload, SilentModeUnloadsTheCurrentDocumentWithoutADialog)
{
    tirIm(QStringLiteral("33333333"), 3, {{QStringLiteral("8703"), "1", "1", QStringLiteral("USD")}});
    TfmMagaz *w = window(3);
    // No answers are queued in this test; comparing the number of messages before and after shows
    // that no dialog came up.
    const qsizetype before = lw->answers.shown().size();
    QString folder;
    // The folder goes in empty and comes back filled with the temporary directory set in SetUp.
    // The empty list at the end means no marked records, so the current document is taken.
    UnloadJournalRecords(nullptr, w->Master(), w->Goods(), folder, true, {});
    EXPECT_EQ(lw->answers.shown().size(), before);
    EXPECT_EQ(folder, QDir::cleanPath(m_temp.path()));
    EXPECT_EQ(records(QDir(folder).filePath(QStringLiteral("Tir_im.Dbf")), {QStringLiteral("N_MDP")}),
              QStringList{QStringLiteral("33333333")});
}

TEST(JournalExchangeNames, GoodsFileOfAMasterFile)
{
    // TIR and GTD at the start become GDS, PRIL becomes PGDS, and the rest of the name is kept:
    // Tir_im.Dbf gives GDS_IM.DBF. The result is in capitals whatever the input. A goods file's
    // own name, or a name without extension, gives an empty string.
    const QList<std::pair<const char *, const char *>> cases = {{"PRIL6.DBF", "PGDS6.DBF"},
                                                                {"pril6.dbf", "PGDS6.DBF"},
                                                                {"Tir_im.Dbf", "GDS_IM.DBF"},
                                                                {"TIR6.DBF", "GDS6.DBF"},
                                                                {"GTD_OUT.DBF", "GDS_OUT.DBF"},
                                                                {"PRIL8.DBF", "PGDS8.DBF"},
                                                                {"gds_im.dbf", ""},
                                                                {"TIR_IM", ""}};
    for (const auto &[master, goods] : cases)
        EXPECT_EQ(JournalGoodsFileName(QLatin1String(master)), QLatin1String(goods)) << master;
    EXPECT_TRUE(IsTirRegister(QStringLiteral("TIR_PR")));
    // The TIR letters alone are not enough: TIR6 is not counted among the registers, although it
    // has a goods file like them.
    EXPECT_FALSE(IsTirRegister(QStringLiteral("TIR6")));
    EXPECT_EQ(SetTirKindField(QStringLiteral("TIR_TR")), QVariant(3));
    // Outside the registers the result is an empty string, not a number such as 0.
    EXPECT_EQ(SetTirKindField(QStringLiteral("PRIL6")), QVariant(QString()));
}

TEST_F(JournalExchangeLoad, TheUnloadedPairLoadsIntoAnEmptyJournalAndASecondLoadAddsNothing)
{
    tirIm(QStringLiteral("11111111"), 1,
          {{QStringLiteral("8703219090"), "10", "100", QStringLiteral("USD")},
           {QStringLiteral("8704"), "5", "50", QStringLiteral("USD")}});
    tirIm(QStringLiteral("22222222"), 2, {});
    TfmMagaz *w = window(3);
    // The box is left unticked, so the full ten-digit code goes into the file and can be checked
    // after loading.
    unload(w, {1, 2});
    ASSERT_EQ(lastText(), QStringLiteral("Выгрузка закончена, ОК"));
    TcdsTable *m = lw->m->Tir_im;
    // Deleting the masters must leave no goods either, as asserted next; otherwise rows found
    // later might not come from the files.
    while (!m->IsEmpty())
        m->Delete();
    ASSERT_TRUE(lw->m->Tir_im_D->IsEmpty());

    lw->answers.answerFile(out("Tir_im.Dbf"));
    w->Item(QStringLiteral("N13"))->Click();
    EXPECT_EQ(lastText(), QStringLiteral("Операция завершена. Загружено 2 документов."));
    const TFileDialogRequest &request = lw->answers.fileRequests().last();
    EXPECT_EQ(request.title, QStringLiteral("Выбор файла для загрузки"));
    EXPECT_EQ(request.filter, QStringLiteral("Файлы журналов (TIR_IM.DBF)|TIR_IM.DBF|Все файлы (*.*)|*.*"));
    ASSERT_EQ(m->RecordCount(), 2);
    ASSERT_TRUE(m->Locate(QStringLiteral("N_MDP"), QStringLiteral("11111111")));
    EXPECT_EQ(lw->text(m, "G022"), QStringLiteral("ООО Отправитель 11111111"));
    // G05 holds the number of goods rows after the load: 2 for the first document and 0 for the
    // second.
    EXPECT_EQ(lw->text(m, "G05"), QStringLiteral("2"));
    EXPECT_EQ(lw->numbers(lw->m->Tir_im_D), (QList<int>{1, 2}));
    // The check of the row numbers may leave the table on another row, so it is set back to the
    // first before G33 is read.
    lw->m->Tir_im_D->First();
    EXPECT_EQ(lw->text(lw->m->Tir_im_D, "G33"), QStringLiteral("8703219090"));
    ASSERT_TRUE(m->Locate(QStringLiteral("N_MDP"), QStringLiteral("22222222")));
    EXPECT_EQ(lw->text(m, "G05"), QStringLiteral("0")) << "a document without goods rows";
    EXPECT_TRUE(lw->m->Tir_im_D->IsEmpty());

    // The same pair once more: both documents are recognised as present and skipped, so the count
    // stays at 2 and the message differs from that of a load.
    lw->answers.answerFile(out("Tir_im.Dbf"));
    w->Item(QStringLiteral("N13"))->Click();
    EXPECT_EQ(lastText(), QStringLiteral("Внимание! Все документы уже присутствуют в базе!"));
    EXPECT_EQ(m->RecordCount(), 2);
}

TEST_F(JournalExchangeLoad, BadFilesAreRefusedAndTheJournalStaysAsItWas)
{
    tirIm(QStringLiteral("11111111"), 1, {});
    TfmMagaz *w = window(3);
    QFile other(out("OTHER.DBF"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    QFile damaged(out("TIR_IM.DBF"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("this is no table");
    damaged.close();
    // The goods file has to exist, or the damaged TIR_IM.DBF would be refused for lacking its pair
    // and not for its contents.
    QFile goods(out("GDS_IM.DBF"));
    ASSERT_TRUE(goods.open(QIODevice::WriteOnly));
    goods.write("neither");
    goods.close();
    // Three different refusals: no goods file belongs to the name OTHER.DBF; TIR_EK.DBF is turned
    // down by its name, as it is not even created here; TIR_IM.DBF has the right name and a pair
    // but is no table.
    const QList<std::pair<QString, QString>> cases = {
        {out("OTHER.DBF"), QStringLiteral("Внимание! Не найден файл для товаров!")},
        {out("TIR_EK.DBF"), QStringLiteral("относится к другому журналу")},
        {out("TIR_IM.DBF"), QStringLiteral("Не могу прочитать файл журнала")}};
    for (const auto &[file, text] : cases) {
        lw->answers.answerFile(file);
        w->Item(QStringLiteral("N13"))->Click();
        EXPECT_TRUE(lastText().contains(text)) << lastText().toStdString();
        EXPECT_EQ(lw->m->Tir_im->RecordCount(), 1);
    }
    lw->answers.cancelFile();
    const qsizetype shown = lw->answers.shown().size();
    w->Item(QStringLiteral("N13"))->Click();
    EXPECT_EQ(lw->answers.shown().size(), shown) << "Cancel ends without a message";
}

TEST_F(JournalExchangeArchive, AnArchiveReadBackAddsEveryDocumentAgainWithNewStampsAndItsGoods)
{
    tirIm(QStringLiteral("11111111"), 1,
          {{QStringLiteral("8703219090"), "10", "100", QStringLiteral("USD")},
           {QStringLiteral("8704"), "5", "50", QStringLiteral("USD")}});
    tirIm(QStringLiteral("22222222"), 2, {{QStringLiteral("9403"), "7", "70", QStringLiteral("USD")}});
    TfmMagaz *w = window(3);
    TcdsTable *m = lw->m->Tir_im;
    // The stamps from before the load, kept to show later that the two original documents still
    // have theirs.
    QList<double> stamps;
    for (m->First(); !m->Eof(); m->Next())
        stamps << m->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
    const QString file = out("docs.ZRNX");
    // N8 writes the marked documents to the archive and ZRN1 reads an archive back. Both ask for
    // the file first; a question, where there is one, comes after it.
    w->Grid_M->SelectRecNos({1, 2});
    lw->answers.answerFile(file);
    w->Item(QStringLiteral("N8"))->Click();
    ASSERT_TRUE(QFileInfo::exists(file)) << lastText().toStdString();
    EXPECT_EQ(lw->answers.fileRequests().last().filter, QStringLiteral("Архивы деклараций (*.ZRNX)|*.ZRNX"));

    lw->answers.answerFile(file);
    lw->answers.answer(idYes);
    w->Item(QStringLiteral("ZRN1"))->Click();
    EXPECT_EQ(lastText(), QStringLiteral("Загрузить 2 записей из архива?"));
    // Unlike the load from DBF files, an archive does not skip documents already present: 2 + 2 =
    // 4.
    ASSERT_EQ(m->RecordCount(), 4);
    // The tables are closed goods first and opened master first, so the goods table is not open
    // without its master. Reopening makes the checks below see the stored records, not what the
    // load left in memory.
    lw->m->Tir_im_D->Close();
    m->Close();
    m->Open();
    lw->m->Tir_im_D->Open();
    QList<double> now;
    QStringList goods;
    for (m->First(); !m->Eof(); m->Next()) {
        now << m->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
        // The goods count is that of the current document, since the goods table follows the
        // master record as the loop moves.
        goods << lw->text(m, "N_MDP") + u':' + QString::number(lw->m->Tir_im_D->RecordCount());
    }
    // Goods are tied to their document by TIMESTAMP. If a loaded copy kept the old stamp, it would
    // share its rows with the original and the counts per document would be wrong.
    EXPECT_EQ(QSet<double>(now.begin(), now.end()).size(), 4) << "every document its own TIMESTAMP";
    EXPECT_TRUE(now.contains(stamps.at(0)) && now.contains(stamps.at(1)));
    EXPECT_EQ(goods, (QStringList{QStringLiteral("11111111:2"), QStringLiteral("22222222:1"),
                                  QStringLiteral("11111111:2"), QStringLiteral("22222222:1")}));

    // written again with Yes: the archive holds only what was written last
    m->First();
    // The file exists by now, so writing asks about overwriting. One document is written this
    // time; had it been added to the old contents, the next load would offer 3 records instead of
    // 1.
    lw->answers.answerFile(file);
    lw->answers.answer(idYes);
    w->Item(QStringLiteral("N8"))->Click();
    EXPECT_TRUE(lastText().contains(QStringLiteral("Перезаписать файл заново?")));
    lw->answers.answerFile(file);
    lw->answers.answer(idNo);
    w->Item(QStringLiteral("ZRN1"))->Click();
    EXPECT_EQ(lastText(), QStringLiteral("Загрузить 1 записей из архива?"));
    EXPECT_EQ(m->RecordCount(), 4) << "No loads nothing";
}

TEST_F(JournalExchangeArchive, OtherKindsAndTheMailFiles)
{
    tirIm(QStringLiteral("11111111"), 1, {{QStringLiteral("8703"), "1", "1", QStringLiteral("USD")}});
    TfmMagaz *w = window(3);
    // No such file is created: the kind of archive is refused by its extension.
    lw->answers.answerFile(out("old.zrnz"));
    w->Item(QStringLiteral("ZRN1"))->Click();
    EXPECT_EQ(lastText(), QStringLiteral("Загрузка из данного типа архивов пока не реализована."));

    ComPtr<IZRNDocumentTransfer> transfer;
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(w), transfer));
    QString files;
    // Transfer with 0 writes the current document to the mail file in the temporary directory and
    // hands its path back through files; with 1 it loads the files named.
    ASSERT_EQ(transfer->Transfer(0, files), S_OK);
    EXPECT_EQ(files, QDir(m_temp.path()).filePath(QStringLiteral("mail_tmp.zrn")));
    // Several files go in one string, separated by line breaks. The first is good and the second
    // absent, and the whole call must fail without loading the good one: the count stays 1.
    QString missing = files + QStringLiteral("\n") + out("absent.zrn");
    EXPECT_EQ(transfer->Transfer(1, missing), E_FAIL);
    EXPECT_EQ(lw->m->Tir_im->RecordCount(), 1);
    EXPECT_EQ(transfer->Transfer(1, files), S_OK) << "S_OK after a load";
    EXPECT_EQ(lw->m->Tir_im->RecordCount(), 2);
}

// An archive of the older format: the journal's master table, with a field
// the journal lacks, and (when asked) its goods table.
QString JxOldArchive(const QString &folder, const QDateTime &taken, bool withGoods)
{
    const QString work = QDir(folder).filePath(QStringLiteral("tables"));
    QDir().mkpath(work);
    // A fixed stamp that the test's journal does not contain, in contrast to taken, which its
    // document already has.
    const QDateTime other(QDate(2019, 3, 4), QTime(10, 20, 30));
    {
        // The inner block ends the table object before the file's bytes are read further down.
        auto m = TParadoxTable::Create(work + QStringLiteral("/tir_im.db"),
                                       {{QStringLiteral("TIMESTAMP"), TParadoxFieldType::Timestamp, 0},
                                        {QStringLiteral("N_MDP"), TParadoxFieldType::Alpha, 20},
                                        {QStringLiteral("W_LIST_NO"), TParadoxFieldType::Long, 0},
                                        {QStringLiteral("OLD_ONLY"), TParadoxFieldType::Alpha, 10}});
        m->AppendRecord({taken, QStringLiteral("33333333"), 5, QStringLiteral("x")});
        m->AppendRecord({other, QStringLiteral("44444444"), 6, QStringLiteral("y")});
    }
    {
        // The goods point to their document by TIMESTAMP: two rows for the first document and one
        // for the second.
        auto g = TParadoxTable::Create(work + QStringLiteral("/tir_im_d.db"),
                                       {{QStringLiteral("TIMESTAMP"), TParadoxFieldType::Timestamp, 0},
                                        {QStringLiteral("G32"), TParadoxFieldType::Short, 0},
                                        {QStringLiteral("G33"), TParadoxFieldType::Alpha, 10},
                                        {QStringLiteral("G35"), TParadoxFieldType::Number, 0}});
        g->AppendRecord({taken, 1, QStringLiteral("8703"), 12.5});
        g->AppendRecord({taken, 2, QStringLiteral("8704"), 3.0});
        g->AppendRecord({other, 1, QStringLiteral("9403"), 7.0});
    }
    QList<TOldArchiveEntry> entries{
        {QStringLiteral("Tir_im"), OldArchiveFileBytes(work + QStringLiteral("/tir_im.db")), QByteArray()}};
    if (withGoods)
        entries.append({QStringLiteral("Tir_im_D"),
                        OldArchiveFileBytes(work + QStringLiteral("/tir_im_d.db")), QByteArray()});
    // Separate names keep the two archives from overwriting each other, so the test can come back
    // to the "old" pair after making the "bare" one.
    return MakeOldArchivePair(folder, withGoods ? QStringLiteral("old") : QStringLiteral("bare"), entries);
}

TEST_F(JournalExchangeArchive, AnOldArchiveLoadsItsDocumentsWithTheirGoodsAndAStampTakenArrivesAnew)
{
    tirIm(QStringLiteral("11111111"), 1, {{QStringLiteral("8703"), "1", "1", QStringLiteral("USD")}});
    TfmMagaz *w = window(3);
    TcdsTable *m = lw->m->Tir_im;
    m->First();
    // The first document of the archive is given the stamp of the one already in the journal, to
    // force a clash.
    const QDateTime taken = DateTimeToQDateTime(m->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime());
    lw->answers.answerFile(JxOldArchive(m_out.path(), taken, true));
    lw->answers.answer(idYes);
    w->Item(QStringLiteral("ZRN1"))->Click();
    EXPECT_EQ(lastText(), QStringLiteral("Загрузить 2 записей из архива?"));
    ASSERT_EQ(m->RecordCount(), 3);
    QStringList loaded;
    QSet<double> stamps;
    for (m->First(); !m->Eof(); m->Next()) {
        stamps << m->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
        QStringList goods;
        // The goods are walked inside the master loop, so each document is listed with its own
        // rows: "33333333/5:8703=12.5,8704=3".
        for (lw->m->Tir_im_D->First(); !lw->m->Tir_im_D->Eof(); lw->m->Tir_im_D->Next())
            goods << lw->text(lw->m->Tir_im_D, "G33") + u'=' + lw->text(lw->m->Tir_im_D, "G35");
        loaded << lw->text(m, "N_MDP") + u'/' + lw->text(m, "W_LIST_NO") + u':' + goods.join(u',');
    }
    EXPECT_EQ(stamps.size(), 3) << "the document whose TIMESTAMP the journal has arrives as a new one";
    // A stamp that is still free in the journal is kept as it was in the archive; only the
    // clashing one is replaced.
    EXPECT_TRUE(stamps.contains(QDateTimeToDateTime(QDateTime(QDate(2019, 3, 4), QTime(10, 20, 30)))));
    // Sorted because a new stamp may change the order of the records, which is not what is checked
    // here.
    loaded.sort();
    // Both rows of 33333333 followed it to its new stamp, and 11111111 still has just its own row,
    // so the clash mixed no goods.
    EXPECT_EQ(loaded,
              (QStringList{QStringLiteral("11111111/1:8703=1"), QStringLiteral("33333333/5:8703=12.5,8704=3"),
                           QStringLiteral("44444444/6:9403=7")}));

    // no goods table: the documents alone; no companion: refused, nothing loaded
    lw->answers.answerFile(JxOldArchive(m_out.path(), taken, false));
    lw->answers.answer(idYes);
    w->Item(QStringLiteral("ZRN1"))->Click();
    // Both stamps are taken by now, yet both documents arrive again: 3 + 2 = 5.
    ASSERT_EQ(m->RecordCount(), 5);
    ASSERT_TRUE(QFile::remove(out("old.zr")));
    lw->answers.answerFile(out("old.zrn"));
    // A Yes is ready in case the load question comes, so the unchanged count below cannot be due
    // to a refusal by the user. The last text shows that the load stopped with another message.
    lw->answers.answer(idYes);
    const qsizetype shown = lw->answers.shown().size();
    w->Item(QStringLiteral("ZRN1"))->Click();
    EXPECT_GT(lw->answers.shown().size(), shown);
    EXPECT_FALSE(lastText().startsWith(QStringLiteral("Загрузить"))) << lastText().toStdString();
    EXPECT_EQ(m->RecordCount(), 5);
}

} // namespace
