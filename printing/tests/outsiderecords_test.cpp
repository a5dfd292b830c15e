// SPDX-License-Identifier: GPL-3.0-or-later
// The record operations of the additional-information editor over a
// declaration stored in the workplace's databases (SQLite, or the run's
// PostgreSQL server): new records, deletes, moves, the closing checks, the
// copies between goods items and the print texts made again.
#include "printing/supplements/outsideedit.h"
#include "printing/supplements/outsidetexts.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printwriters.h"
#include "framework/controls/zrn_controls.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/tests/boxtexts_fixture.h"
#include "printing/tests/outsideeditrun.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "printing/supplements/outsidewindow.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "tests/support/screenshot.h"
#include "framework/menus/tbitem.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

namespace {

using TRecordsRun = TOutsideEditorRun;

// A writer of the tests' own for a table; the built-in one comes back when it goes.
class TRecordsWriter
{
public:
    // The initialiser list reads the registered writer before the body replaces it. In the other
    // order m_saved would hold the test's own writer and the destructor would register that one
    // again. Two guards for one table must therefore end in the reverse order of their start, as
    // local variables do.
    TRecordsWriter(const QString &table, TSupplementWriter writer)
        : m_table(table), m_saved(FindSupplementWriter(table))
    {
        RegisterSupplementWriter(table, std::move(writer));
    }
    // Runs as well when a failed ASSERT leaves the test early. The writers given here capture
    // locals of the test by reference, so they must not stay registered after it; for the same
    // reason the captured variables are declared before the guard.
    ~TRecordsWriter() { RegisterSupplementWriter(m_table, m_saved); }

private:
    QString m_table;
    TSupplementWriter m_saved;
};

// The rows of a table of the declaration, "G32/TYP_NGR/TEXT1" (or the columns asked), in key order.
QStringList StoredRows(TBoxTextsDb &db, const char *table,
                       const QStringList &columns = {"G32", "TYP_NGR", "TEXT1"},
                       const QString &order = QStringLiteral("G32, UNIQ"))
{
    const TSchemaSqlNames names{QLatin1String(table)};
    QStringList quoted;
    for (const QString &c : columns)
        quoted << names.Column(c);
    QStringList orderBy;
    // The separator is a comma and one space exactly. "NPP,G32" would stay one piece and be looked
    // up as a single column name.
    for (const QString &c : order.split(QStringLiteral(", ")))
        orderBy << names.Column(c);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(db.m.Decl);
    q->ConvertQuotes = false;
    // Only rows of the fixture's declaration are listed. A test can therefore store rows under
    // another ND and see in the result just what was brought over from them.
    q->SetSQLText(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :ND ORDER BY %4")
            .arg(quoted.join(u','), names.Table(), names.Column(QStringLiteral("ND")), orderBy.join(u',')));
    q->ParamByName(QStringLiteral("ND"))->SetValue(BoxTextsNd());
    q->Open();
    QStringList rows;
    for (; !q->Eof(); q->Next()) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i)
            cells << q->Fields(i)->AsString();
        // Cells are joined without escaping, so an empty last column leaves a trailing slash, and
        // a text with a slash in it can be read back only by taking everything after the known
        // columns.
        rows << cells.join(u'/');
    }
    return rows;
}

// A declaration of `goods` goods items with containers (03) and stamps (04).
void RecordsDeclaration(TBoxTextsDb &db, int goods = 4)
{
    db.declare(40);
    for (int g = 1; g <= goods; ++g)
        db.row("Doblist",
               {{QStringLiteral("G32"), g}, {QStringLiteral("G312"), QStringLiteral("ТОВАР %1").arg(g)}});
    int uniq = 0;
    auto info = [&](int g32, const char *typ, const char *text) {
        db.row("DCLDINFO", {{QStringLiteral("G32"), g32},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QString::fromLatin1(typ)},
                            {QStringLiteral("G32G"), 0},
                            {QStringLiteral("UNIQ"), ++uniq},
                            {QStringLiteral("TEXT1"), QString::fromUtf8(text)}});
    };
    // This gives 1/03/К1, 2/03/К2 and 2/04/М2 with UNIQ 1, 2 and 3; the goods items from 3 on have
    // no records. Nearly every expected list below is worked out from these three rows, so a
    // change here changes them all. With one goods item only К1 is stored.
    info(1, "03", "К1");
    if (goods > 1) {
        info(2, "03", "К2");
        info(2, "04", "М2");
    }
    // Closed and opened again so that the model's tables hold the rows just inserted before the
    // cursor is placed and the editor starts.
    for (TcdsTable *t : {db.m.Doblist, db.m.DCLDINFO}) {
        t->Close();
        t->Open();
    }
    // Goods item 2 is the only one with both kinds, so as the current one it shows whether an
    // operation takes the point shown or the whole goods item. A failing ASSERT leaves only this
    // helper; the test that called it goes on.
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), goods > 1 ? 2 : 1));
}

// Stores BLOCK = 01 in the declaration, after which the tests expect deletes to be refused and
// closing to make no texts. The change lock is held around the edit, and each push needs its pop.
void LockDeclaration(TBoxTextsDb &db)
{
    db.m.PushChangeLock(true);
    db.m.Decl->Edit();
    db.m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QStringLiteral("01"));
    db.m.Decl->Post();
    db.m.PopChangeLock();
}

// --- new records ---

void NewRecordsTakeTheKeysTheGoodsItemAndTheCopy(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    // Goods item 4 starts without records, so the values checked after the first append cannot
    // come from a neighbouring record.
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), 4));
    TRecordsRun run([&](TfmOutsideEdit &e) {
        TcdsTable *t = e.EditTable.get();
        e.SetCopyMode(false);
        t->Append();
        // Checked before the test sets anything: the keys must be there right after Append. 31 and
        // 03 are those of point 53, with which the editor is opened below, and 4 is the goods item
        // the cursor was left on.
        EXPECT_EQ(t->FieldByName(QStringLiteral("ND"))->AsString(), BoxTextsNd());
        EXPECT_EQ(t->FieldByName(QStringLiteral("G32"))->AsInteger(), 4);
        EXPECT_EQ(t->FieldByName(QStringLiteral("NGR"))->AsString(), QStringLiteral("31"));
        EXPECT_EQ(t->FieldByName(QStringLiteral("TYP_NGR"))->AsString(), QStringLiteral("03"));
        t->FieldByName(QStringLiteral("TEXT1"))->SetAsString(QStringLiteral("НОВЫЙ"));
        t->FieldByName(QStringLiteral("TEXT2"))->SetAsString(QStringLiteral("ВТ"));
        t->Post();

        // the copy takes the values of the record left, its goods item and keys set first
        e.SetCopyMode(true);
        t->Append();
        EXPECT_EQ(t->FieldByName(QStringLiteral("G32"))->AsInteger(), 4);
        EXPECT_EQ(t->FieldByName(QStringLiteral("TYP_NGR"))->AsString(), QStringLiteral("03"));
        EXPECT_EQ(t->FieldByName(QStringLiteral("TEXT1"))->AsString(), QStringLiteral("НОВЫЙ"));
        EXPECT_EQ(t->FieldByName(QStringLiteral("TEXT2"))->AsString(), QStringLiteral("ВТ"));
        // The copy is dropped after the check, so only the record posted first reaches the
        // database.
        t->Cancel();
        e.SetCopyMode(false);
        return 0;
    });
    // The body given to the run is executed while this call has the editor open, so the answers,
    // the writers and the cursor must be prepared before it.
    EditOutsidePoint(53, false);
    // Without this check the test would pass even if the editor never opened, because the
    // expectations inside the body would not be reached at all.
    EXPECT_EQ(run.runs, 1);
    EXPECT_TRUE(StoredRows(db, "DCLDINFO").contains(QStringLiteral("4/03/НОВЫЙ")));
}
BOX_TEXTS_TEST(OutsideRecords, NewRecordsTakeTheKeysTheGoodsItemAndTheCopy,
               NewRecordsTakeTheKeysTheGoodsItemAndTheCopy)

// --- deletes ---

struct TDeleteCase
{
    // What DeleteRecords covers: 1 is the point shown within the current goods item, 2 the whole
    // current goods item, 3 the whole declaration, 4 the point shown in every goods item.
    int kind;
    // The button given to the one question of the case, idYes or idNo.
    int answer;
    const char *question;
    // The rows of DCLDINFO expected afterwards, in the format and order of StoredRows; an empty
    // list means that nothing is left.
    QStringList left;
};

// The parameter is the case and a flag that chooses the database: true runs it on PostgreSQL,
// false on SQLite.
class OutsideRecordsDelete : public ::testing::TestWithParam<std::tuple<TDeleteCase, bool>>
{
};

TEST_P(OutsideRecordsDelete, RemovesWhatTheKindSaysAfterTheQuestion)
{
    const TDeleteCase &c = std::get<0>(GetParam());
    const bool pg = std::get<1>(GetParam());
    if (pg)
        DECLDESK_REQUIRE_PG();
    RunBoxTexts(pg, [&](TBoxTextsDb &db) {
        RecordsDeclaration(db);
        TDialogAnswers answers;
        answers.answer(c.answer);
        TRecordsRun run([&](TfmOutsideEdit &e) {
            // Set to true first so that the reset is visible. The flag must be false afterwards
            // for the refused delete too, and for kind 1, which touches a single goods item.
            e.CurrentGoodsOnly = true;
            e.DeleteRecords(c.kind);
            EXPECT_FALSE(e.CurrentGoodsOnly) << "any delete makes the texts of the whole declaration";
            return 0;
        });
        EditOutsidePoint(53, false);
        // The whole list is compared, so a second question or message would fail the case as well
        // as a wrong wording.
        EXPECT_EQ(answers.texts(), QStringList{QString::fromUtf8(c.question)});
        EXPECT_EQ(StoredRows(db, "DCLDINFO"), c.left);
    });
}

// Goods item 2 and point 53 (kind 03) are current. Of 1/03/К1, 2/03/К2 and 2/04/М2, kind 1 removes
// only К2, kind 2 removes К2 and М2, kind 3 all three, and kind 4 removes К1 and К2 and leaves the
// stamp М2. The answer No leaves all three.
const TDeleteCase kDeleteCases[] = {
    TDeleteCase{
        1, idYes, "Вы действительно хотите удалить все записи по текущему пункту?", {"1/03/К1", "2/04/М2"}},
    TDeleteCase{2, idYes, "Вы действительно хотите удалить все записи по текущему товару?", {"1/03/К1"}},
    TDeleteCase{3, idYes, "Вы действительно хотите удалить все записи по текущей декларации?", {}},
    TDeleteCase{4,
                idYes,
                "Вы действительно хотите удалить все записи по текущему пункту во всей декларации?",
                {"2/04/М2"}},
    TDeleteCase{4,
                idNo,
                "Вы действительно хотите удалить все записи по текущему пункту во всей декларации?",
                {"1/03/К1", "2/03/К2", "2/04/М2"}}};

// Kind 4 occurs twice, so the answer is part of the name: Kind4Yes and Kind4No. The database flag
// is not, and the two suites differ by their prefix. A further case with the same kind and answer
// would need another part in the name, since names within a suite must be unique.
std::string DeleteCaseName(const ::testing::TestParamInfo<std::tuple<TDeleteCase, bool>> &info)
{
    const TDeleteCase &c = std::get<0>(info.param);
    return QStringLiteral("Kind%1%2")
        .arg(c.kind)
        .arg(c.answer == idYes ? QStringLiteral("Yes") : QStringLiteral("No"))
        .toStdString();
}

// The PostgreSQL half has its own prefix so that it gets the `pg` label.
INSTANTIATE_TEST_SUITE_P(Kinds, OutsideRecordsDelete,
                         ::testing::Combine(::testing::ValuesIn(kDeleteCases), ::testing::Values(false)),
                         DeleteCaseName);
INSTANTIATE_TEST_SUITE_P(KindsPg, OutsideRecordsDelete,
                         ::testing::Combine(::testing::ValuesIn(kDeleteCases), ::testing::Values(true)),
                         DeleteCaseName);

void ALockedDeclarationRefusesEveryDelete(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    LockDeclaration(db);
    TRecordsRun run([&](TfmOutsideEdit &e) {
        // Kind 0 has no case among the deletes above, but it is refused with the same text. No
        // answers are prepared here, because the refusal has to come in place of the question.
        for (int kind = 0; kind <= 4; ++kind)
            EXPECT_THROW_TEXT(e.DeleteRecords(kind), EZRNError,
                              QStringLiteral("Невозможно удалить данные. Декларация заблокирована."));
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(StoredRows(db, "DCLDINFO").size(), 3);
}
BOX_TEXTS_TEST(OutsideRecords, ALockedDeclarationRefusesEveryDelete, ALockedDeclarationRefusesEveryDelete)

// --- moves ---

void MovesSwapTheNumbersOfTwoDocuments(TBoxTextsDb &db)
{
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    // The numbers have gaps on purpose: a move must exchange the two numbers that exist and not
    // number the records anew as 1, 2, 3.
    for (int uniq : {3, 5, 8})
        db.row("DECL_G44", {{QStringLiteral("G32"), 1},
                            {QStringLiteral("UNIQ"), uniq},
                            {QStringLiteral("G441"), QStringLiteral("03011")},
                            {QStringLiteral("G442"), QStringLiteral("Д%1").arg(uniq)}});
    for (TcdsTable *t : {db.m.Doblist, db.m.Decl_G44}) {
        t->Close();
        t->Open();
    }
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), 1));
    TRecordsRun run([&](TfmOutsideEdit &e) {
        TcdsTable *t = e.EditTable.get();
        e.SetGoodsMode(false);
        // Failures are added by hand here and below because the ASSERT macros return without a
        // value, which a body that returns int does not allow.
        if (!e.SelectedPoint() || (e.SelectedPoint()->Kind < 130 || e.SelectedPoint()->Kind > 144)) {
            ADD_FAILURE() << "no box 44 point";
            return 0;
        }
        if (!t->Locate(QStringLiteral("UNIQ"), 3)) {
            ADD_FAILURE() << "no record 3";
            return 0;
        }
        // Moves Д3 towards the end by exchanging UNIQ with the next record: 3/Д3, 5/Д5 become
        // 3/Д5, 5/Д3. The record itself keeps its other values, so the cursor must follow the
        // document and not the number.
        e.MoveRecord(true);
        EXPECT_EQ(t->FieldByName(QStringLiteral("G442"))->AsString(), QStringLiteral("Д3"))
            << "the cursor stays on the moved record";
        EXPECT_EQ(t->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), 5);
        t->Last();
        e.MoveRecord(true); // the last one goes nowhere
        // another window asks for a record by its number
        TOutsideLocateEvent locate(3);
        // sendEvent delivers the event before it returns, so the cursor can be checked on the next
        // line. Number 3 now belongs to Д5, which shows that the record is looked up by its
        // present UNIQ.
        QCoreApplication::sendEvent(&e, &locate);
        EXPECT_EQ(t->FieldByName(QStringLiteral("G442"))->AsString(), QStringLiteral("Д5"));
        return 0;
    });
    EditOutsidePoint(130, false);
    EXPECT_EQ(run.runs, 1);
    // Д8 still has 8, so the move asked for on the last record changed nothing.
    EXPECT_EQ(StoredRows(db, "DECL_G44", {"UNIQ", "G442"}, QStringLiteral("UNIQ")),
              (QStringList{"3/Д5", "5/Д3", "8/Д8"}));
}
BOX_TEXTS_TEST(OutsideRecords, MovesSwapTheNumbersOfTwoDocuments, MovesSwapTheNumbersOfTwoDocuments)

// --- closing ---

void SevenAggregatedCodesAskBeforeClosing(TBoxTextsDb &db)
{
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    db.row("Doblist", {{QStringLiteral("G32"), 2}});
    int uniq = 0;
    // Adds `count` rows of level 9 to one goods item. The counter is shared by all calls, so
    // numbers do not repeat between goods items.
    auto codes = [&](int g32, int count) {
        for (int i = 0; i < count; ++i)
            db.row("DCLMARKS", {{QStringLiteral("G32"), g32},
                                {QStringLiteral("UNIQ"), ++uniq},
                                {QStringLiteral("LEVEL"), QStringLiteral("9")}});
    };
    codes(1, 6);
    // DCLMARKS is reached by its component name, hence the cast; both tables are opened again to
    // read the rows just added.
    for (TcdsTable *t : {db.m.Doblist, qobject_cast<TcdsTable *>(db.m.FindComponentByName("DCLMARKS"))}) {
        t->Close();
        t->Open();
    }
    TDialogAnswers answers;
    TRecordsRun run([&](TfmOutsideEdit &e) {
        EXPECT_TRUE(e.FormCloseQuery()) << "six close without a question";
        EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
        // Added while the editor is open, and the next closing check has to count them already.
        // The limit holds for each goods item by itself: item 1 stays at six, which is allowed,
        // and only the seven of item 2 bring the question.
        codes(2, 7);
        // The answer has to be waiting before FormCloseQuery is called, since the question is
        // asked inside that call.
        answers.answer(idYes);
        // The question is whether to go on editing, so Yes means that the window must not close
        // and the result is false.
        EXPECT_FALSE(e.FormCloseQuery()) << "seven: Yes goes on editing";
        EXPECT_EQ(answers.texts().value(0),
                  QStringLiteral("В каждом товаре предусмотрено не более 6 агрегированных таможенных кодов. "
                                 "Продолжить редактирование?"));
        return 0;
    });
    EditOutsidePoint(120, false);
    EXPECT_EQ(run.runs, 1);
}
BOX_TEXTS_TEST(OutsideRecords, SevenAggregatedCodesAskBeforeClosing, SevenAggregatedCodesAskBeforeClosing)

void ClosingMakesTheTextsOfTheEditedTable(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    // One entry for each run of the table's generator, holding the flag that limits it to the
    // current goods item.
    QList<bool> calls;
    TRecordsWriter writer(QStringLiteral("DCLDINFO"),
                          [&calls](bool onlyCurrent, TPrintTextPool &) { calls << onlyCurrent; });
    TRecordsRun run([&](TfmOutsideEdit &e) {
        e.SelectPointCode(54); // stamps: the generator of the table, not the containers' text
        e.PointCodeOpened = 54;
        // FormCloseQuery is called directly and leaves the editor open, so it can be asked three
        // times. Each call makes the texts again, even with nothing changed in between: twice for
        // the current goods item and, after the flag is cleared, once for all of them.
        EXPECT_TRUE(e.FormCloseQuery());
        EXPECT_TRUE(e.FormCloseQuery());
        e.CurrentGoodsOnly = false;
        EXPECT_TRUE(e.FormCloseQuery());
        return 0;
    });
    EditOutsidePoint(54, false);
    EXPECT_EQ(calls, (QList<bool>{true, true, false}));

    LockDeclaration(db);
    // The recording writer is still registered for the second run. The list is emptied so that
    // anything in it at the end comes from the locked declaration.
    calls.clear();
    TRecordsRun locked([&](TfmOutsideEdit &e) {
        EXPECT_TRUE(e.FormCloseQuery()) << "a locked declaration closes without texts";
        return 0;
    });
    EditOutsidePoint(54, false);
    EXPECT_TRUE(calls.isEmpty());
}
BOX_TEXTS_TEST(OutsideRecords, ClosingMakesTheTextsOfTheEditedTable, ClosingMakesTheTextsOfTheEditedTable)

// --- the print texts ---

void NeedsFullRegenerationIsAskedAfterClosing(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    QStringList calls;
    // The entry is added before the size is tested, so exactly the first call throws. Later calls
    // succeed, which lets the regeneration after closing come to its end.
    TRecordsWriter dinfo(QStringLiteral("DCLDINFO"), [&calls](bool onlyCurrent, TPrintTextPool &) {
        calls << QStringLiteral("DCLDINFO %1").arg(onlyCurrent);
        if (calls.size() == 1)
            throw ENeedUpdate();
    });
    TRecordsWriter g44(QStringLiteral("DECL_G44"), [&calls](bool, TPrintTextPool &) { calls << "DECL_G44"; });
    TDialogAnswers answers;
    // Answers are taken in the order in which they are queued, so these two must follow the order
    // of the questions.
    answers.answer(idYes); // "Сформировать текст для всех товаров"
    answers.answer(idYes); // the regeneration of every text after closing
    TRecordsRun run([&](TfmOutsideEdit &e) {
        e.SelectPointCode(54);
        e.PointCodeOpened = 54;
        // The generator throws ENeedUpdate inside this call. The exception must not come out of
        // it: the editor notes the request in NeedsFullRegeneration and closes, and the second
        // question comes only after that.
        e.GenerateTextsForAllGoods();
        EXPECT_TRUE(e.NeedsFullRegeneration);
        EXPECT_FALSE(e.isVisible()) << "the editor closed";
        return 0;
    });
    EditOutsidePoint(54, false);
    EXPECT_EQ(answers.texts(),
              (QStringList{
                  QStringLiteral("Сформировать текст для всех товаров?"),
                  QStringLiteral("Внимание! Требуется перегенерация всех текстов для печати. Продолжаем?")}));
    // The bool is formatted as a number, so 0 means that the generator was not limited to the
    // current goods item.
    EXPECT_EQ(calls.value(0), QStringLiteral("DCLDINFO 0")) << "all goods items";
    // Only DCLDINFO was being edited; a call for DECL_G44 proves that the second Yes led to the
    // texts of other tables as well.
    EXPECT_TRUE(calls.contains(QStringLiteral("DECL_G44"))) << calls.join(u',').toStdString();
}
BOX_TEXTS_TEST(OutsideTexts, NeedsFullRegenerationIsAskedAfterClosing,
               NeedsFullRegenerationIsAskedAfterClosing)

void AllTextsRestartOnceUnderCode99(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    QStringList calls;
    // How many more times the DECL_G40 writer asks for everything to be made again. With 1 its
    // first call throws and its second passes; with 2 both throw.
    int needUpdates = 1;
    TRecordsWriter g40(QStringLiteral("DECL_G40"), [&](bool, TPrintTextPool &) {
        calls << "DECL_G40";
        // If this nested call did any work, DECL_G44 would appear in the list once more for each
        // call of this writer, and the exact comparisons below would fail.
        GenerateAllOutsideTexts(44, true); // from inside a writer: nothing
        EXPECT_TRUE(IsGeneratingOutsideTexts());
        if (needUpdates-- > 0)
            throw ENeedUpdate();
    });
    TRecordsWriter g44(QStringLiteral("DECL_G44"), [&](bool, TPrintTextPool &) { calls << "DECL_G44"; });
    // Fails each time with an ordinary error. Unlike ENeedUpdate this must not restart anything or
    // stop the other tables.
    TRecordsWriter pk(QStringLiteral("PK"), [&](bool, TPrintTextPool &) {
        calls << "PK";
        throw EZRNError(QStringLiteral("нет упаковок"));
    });

    GenerateAllOutsideTexts(44, false);
    EXPECT_EQ(calls, QStringList{"DECL_G44"}) << "code 44 only";

    calls.clear();
    needUpdates = 1;
    GenerateAllOutsideTexts(40, false);
    // 40 asks for everything: 99 runs once, the failing packages are logged and the rest goes on
    EXPECT_EQ(calls, (QStringList{"DECL_G40", "DECL_G40", "DECL_G44", "PK"}));
    EXPECT_FALSE(IsGeneratingOutsideTexts());

    // a table that asks again would ask for ever: an error, and the guard is free again
    calls.clear();
    needUpdates = 2;
    EXPECT_THROW_TEXT(GenerateAllOutsideTexts(40, false), EZRNError,
                      QStringLiteral("Внимание! Ошибка при генерации текста для печати.\r\n"
                                     "Повторная перегенерация всех текстов для печати не помогла."));
    // The second request comes from within the restart and ends it at once, so DECL_G44 and PK are
    // not reached this time.
    EXPECT_EQ(calls, (QStringList{"DECL_G40", "DECL_G40"}));
    // The flag has to be cleared on the way out of an exception too. Left set, each later call
    // would be taken for a nested one and do nothing, including the call below.
    EXPECT_FALSE(IsGeneratingOutsideTexts());

    // errors shown: a warning per table
    TDialogAnswers answers;
    // The second argument decides what becomes of a table's error: with false the same failure of
    // PK above showed nothing, with true it becomes a message.
    GenerateAllOutsideTexts(31, true);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral(
                                   "Внимание! Ошибка при генерации текста для печати.\r\nнет упаковок")});
}
BOX_TEXTS_TEST(OutsideTexts, AllTextsRestartOnceUnderCode99, AllTextsRestartOnceUnderCode99)

// The subset the texts are made from keeps the declared index's order (its
// leading ND sorts nothing), the model's field settings, and leaves out the
// kind 13.
void TheTextsSubsetKeepsTheIndexOrder(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    // Decremented before use, so the five rows get 9, 8, 7, 6 and 5 in the order of the list. The
    // numbers run against the order of entry and do not follow the goods items, so neither the
    // order of entry nor UNIQ alone can give the expected result.
    int uniq = 10;
    for (const auto &[g32, typ] : std::initializer_list<std::pair<int, const char *>>{
             {3, "04"}, {1, "13"}, {3, "03"}, {1, "04"}, {2, "03"}})
        db.row("DCLDINFO", {{QStringLiteral("G32"), g32},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QString::fromLatin1(typ)},
                            {QStringLiteral("G32G"), 0},
                            {QStringLiteral("UNIQ"), --uniq},
                            {QStringLiteral("TEXT1"), QStringLiteral("Д")}});
    // the texts read the captions and visibility of the model's fields
    TField *modelText = db.m.DCLDINFO->FieldByName(QStringLiteral("TEXT1"));
    TField *modelKind = db.m.DCLDINFO->FieldByName(QStringLiteral("TYP_NGR"));
    // Set on the model's fields before the subset is made; the subset has fields of its own, and
    // these values must arrive there.
    modelText->SetDisplayLabel(QStringLiteral("Текст записи|Т"));
    modelKind->SetVisible(false);
    const std::unique_ptr<TcdsTable> subset = OutsideTextsSubset(QStringLiteral("DCLDINFO"));
    ASSERT_NE(subset, nullptr);
    EXPECT_EQ(subset->FieldByName(QStringLiteral("TEXT1"))->DisplayLabel(), QStringLiteral("Текст записи|Т"));
    EXPECT_FALSE(subset->FieldByName(QStringLiteral("TYP_NGR"))->Visible());
    // The counterpart of the hidden TYP_NGR: visibility is taken over field by field, not set for
    // all of them alike.
    EXPECT_TRUE(subset->FieldByName(QStringLiteral("TEXT1"))->Visible());
    QStringList rows;
    for (subset->First(); !subset->Eof(); subset->Next())
        rows << QStringLiteral("%1/%2/%3")
                    .arg(subset->FieldByName(QStringLiteral("G32"))->AsString(),
                         subset->FieldByName(QStringLiteral("TYP_NGR"))->AsString(),
                         subset->FieldByName(QStringLiteral("UNIQ"))->AsString());
    // Sorted by goods item, then kind, then number: 2/03/2 comes before 2/03/5, and both before
    // 2/04/3 although 3 is less than 5. The row of kind 13, which had number 8, is the one left
    // out.
    EXPECT_EQ(rows, (QStringList{"1/03/1", "1/04/6", "2/03/2", "2/03/5", "2/04/3", "3/03/7", "3/04/9"}));
}
BOX_TEXTS_TEST(OutsideTexts, TheTextsSubsetKeepsTheIndexOrder, TheTextsSubsetKeepsTheIndexOrder)

void AppendedTextsAreSplitInto250Characters(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    TcdsTable *info = db.m.DCLDINFO;
    // 300 letters, a line break and 299 letters make 600 characters, which are cut into 250, 250
    // and 100. The break falls into the second piece, so it also shows what becomes of line
    // breaks.
    const QString text = QString(300, u'А') + u'\n' + QString(299, u'Б');
    AppendGoodsDInfo(text, info, BoxTextsNd(), 3, QStringLiteral("01"), -1, false, QString());
    // The same text under another kind of the same goods item must not replace the pieces of kind
    // 01.
    AppendGoodsDInfo(text, info, BoxTextsNd(), 3, QStringLiteral("G1"), -1, false, QString());
    QStringList lengths;
    for (const QString &row : StoredRows(db, "DCLDINFO", {"G32", "TYP_NGR", "TEXT1"}))
        if (row.startsWith(u'3'))
            lengths << row.section(u'/', 1, 1) + u':' + QString::number(row.section(u'/', 2).size());
    // StoredRows sorts by UNIQ within the goods item, so this order also proves that the pieces
    // were numbered from the first to the last.
    EXPECT_EQ(lengths, (QStringList{"01:250", "01:250", "01:100", "G1:250", "G1:250", "G1:100"}));
    // The second piece holds characters 251 to 500: the 50 letters А left over, the line break
    // turned into a space, and 199 letters Б, which is 250 in all.
    EXPECT_TRUE(StoredRows(db, "DCLDINFO")
                    .contains(QStringLiteral("3/01/") + QString(50, u'А') + u' ' + QString(199, u'Б')))
        << "one line";

    // group −1 replaces the goods item's text of the kind
    AppendGoodsDInfo(QStringLiteral("НОВОЕ"), info, BoxTextsNd(), 3, QStringLiteral("01"), -1, false,
                     QString());
    QStringList kind01;
    for (const QString &row : StoredRows(db, "DCLDINFO"))
        if (row.startsWith(u"3/01/"))
            kind01 << row;
    EXPECT_EQ(kind01, QStringList{QStringLiteral("3/01/НОВОЕ")});
}
BOX_TEXTS_TEST(OutsideTexts, AppendedTextsAreSplitInto250Characters, AppendedTextsAreSplitInto250Characters)

TEST(OutsideTexts, TheLengthWarningIsShownOncePerRun)
{
    TDialogAnswers answers;
    // Kind 01 may have 1000 characters and G1 1250, both inclusive, and kind 03 has no limit here.
    // These calls must come before the answer with the tick, after which silence would prove
    // nothing.
    CheckXmlTextLength(2, QString(1000, u'Т'), QStringLiteral("01"));
    CheckXmlTextLength(2, QString(1250, u'Т'), QStringLiteral("G1"));
    CheckXmlTextLength(2, QString(5000, u'Т'), QStringLiteral("03"));
    EXPECT_TRUE(answers.texts().isEmpty()) << "at the limits, and kinds without one";
    answers.answerAndTick(idOk); // "don't show again" holds for the rest of the run
    CheckXmlTextLength(2, QString(1001, u'Т'), QStringLiteral("01"));
    // 1300 is above the limit of G1, but the tick given to the first warning covers this kind and
    // goods item too, so the list below has one text for two texts that are too long.
    CheckXmlTextLength(5, QString(1300, u'Т'), QStringLiteral("G1"));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Внимание! Товар №2. Длина введенного текста 1001 символов.\r\n"
                                         "Формат xml файлов накладывает ограничение на длину традиционного "
                                         "наименования.\r\n"
                                         "Максимальная длина текста не должна превышать 1000 символов.\r\n"
                                         "Текст будет напечатан полностью, но выгрузится только первые 1000 "
                                         "символов.")});
}

} // namespace

// --- copies ---

void CopiesToAllGoodsAddOneRecordToEachOther(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    TDialogAnswers answers;
    answers.answer(idYes);
    TRecordsRun run([&](TfmOutsideEdit &e) {
        // Copies the record under the cursor, К2, into goods items 1, 3 and 4. The stamp М2 of the
        // same goods item belongs to another point and stays where it is.
        e.CopyRecordsToGoods(false);
        EXPECT_FALSE(e.CurrentGoodsOnly);
        EXPECT_EQ(e.EditTable->RecordCount(), 1) << "the goods item shown keeps its own";
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Вы действительно хотите скопировать данные во все товары?")});
    // Goods item 1 keeps its own К1 and gets К2 after it: the copy adds records and replaces none.
    EXPECT_EQ(StoredRows(db, "DCLDINFO"),
              (QStringList{"1/03/К1", "1/03/К2", "2/03/К2", "2/04/М2", "3/03/К2", "4/03/К2"}));
    // Numbers are compared over the whole declaration and not within a goods item: three old
    // records and three copies must give six different values.
    QStringList numbers = StoredRows(db, "DCLDINFO", {"UNIQ"}, QStringLiteral("UNIQ"));
    numbers.removeDuplicates();
    EXPECT_EQ(numbers.size(), 6) << "every copy has a number of its own";
}
BOX_TEXTS_TEST(OutsideCopy, CopiesToAllGoodsAddOneRecordToEachOther, CopiesToAllGoodsAddOneRecordToEachOther)

void AFailedCopyLeavesTheTablesAsTheyWere(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    // the declaration's own rule refuses the copy into goods item 3
    db.m.DCLDINFO->BeforePost = [](TDataSet *ds) {
        if (ds->FieldByName(QStringLiteral("G32"))->AsInteger() == 3)
            throw EZRNError(QStringLiteral("товар 3 не принимает"));
    };
    TDialogAnswers answers;
    answers.answer(idYes);
    TRecordsRun run([&](TfmOutsideEdit &e) {
        // The error reaches the caller with its own text after the user has agreed to the copy.
        EXPECT_THROW_TEXT(e.CopyRecordsToGoods(false), EZRNError, QStringLiteral("товар 3 не принимает"));
        return 0;
    });
    EditOutsidePoint(53, false);
    db.m.DCLDINFO->BeforePost = nullptr;
    // Goods items 1 and 4 have no copy either, although nothing refused them: the copy is kept for
    // all goods items or for none.
    EXPECT_EQ(StoredRows(db, "DCLDINFO"), (QStringList{"1/03/К1", "2/03/К2", "2/04/М2"}));
}
BOX_TEXTS_TEST(OutsideCopy, AFailedCopyLeavesTheTablesAsTheyWere, AFailedCopyLeavesTheTablesAsTheyWere)

void BadCopiesAreRefused(TBoxTextsDb &db)
{
    RecordsDeclaration(db, 1);
    TRecordsRun single([&](TfmOutsideEdit &e) {
        // Both refusals come before any question, so no answers are prepared.
        EXPECT_THROW_TEXT(e.CopyRecordsToGoods(false), EZRNError,
                          QStringLiteral("В декларации всего один товар!"));
        EXPECT_THROW_TEXT(e.CopyGoodsToOtherGoods(), EZRNError,
                          QStringLiteral("В декларации всего один товар!"));
        return 0;
    });
    EditOutsidePoint(53, false);
    // With a second goods item the refusal for a single one no longer applies, and the next
    // refusal must have its own reason.
    db.row("Doblist", {{QStringLiteral("G32"), 2}});
    // The transport record is stored without a G32, and that is what the message about the absent
    // goods item number refers to.
    db.row("DECL_DKD", {{QStringLiteral("NGR"), QStringLiteral("18")},
                        {QStringLiteral("UNIQ"), 1},
                        {QStringLiteral("NTRANS"), QStringLiteral("А001")}});
    for (TcdsTable *t : {db.m.Doblist, db.m.Decl_dkd}) {
        t->Close();
        t->Open();
    }
    TDialogAnswers answers;
    TRecordsRun transport([&](TfmOutsideEdit &e) {
        EXPECT_THROW_TEXT(e.CopyRecordsToGoods(true), EZRNError,
                          QStringLiteral("Невозможно завершить операцию. Отсутствует номер товара!"));
        return 0;
    });
    EditOutsidePoint(31, false);
    // The first run is still in scope here, so this also checks that the later body was the one
    // executed.
    EXPECT_EQ(transport.runs, 1);
}
BOX_TEXTS_TEST(OutsideCopy, BadCopiesAreRefused, BadCopiesAreRefused)

void TheCurrentGoodsItemReplacesTheOthers(TBoxTextsDb &db)
{
    RecordsDeclaration(db, 3);
    TDialogAnswers answers;
    // Only the first question needs a prepared answer; the closing message is recorded without
    // one.
    answers.answer(idYes);
    TRecordsRun run([&](TfmOutsideEdit &e) {
        e.CopyGoodsToOtherGoods();
        return 0;
    });
    EditOutsidePoint(53, false);
    EXPECT_EQ(
        answers.texts(),
        (QStringList{QStringLiteral("Внимание! Существующая информация по все товарам, кроме текущего, будет "
                                    "утрачена. Продолжаем?"),
                     QStringLiteral("Операция завершена.")}));
    // every point of the table, not only the containers
    EXPECT_EQ(StoredRows(db, "DCLDINFO"),
              (QStringList{"1/03/К2", "1/04/М2", "2/03/К2", "2/04/М2", "3/03/К2", "3/04/М2"}));
}
BOX_TEXTS_TEST(OutsideCopy, TheCurrentGoodsItemReplacesTheOthers, TheCurrentGoodsItemReplacesTheOthers)

void ContainersGoToTheTraditionalName(TBoxTextsDb &db)
{
    RecordsDeclaration(db);
    // A second container for the current goods item, so that the separator of the list is checked
    // too.
    db.row("DCLDINFO", {{QStringLiteral("G32"), 2},
                        {QStringLiteral("NGR"), QStringLiteral("31")},
                        {QStringLiteral("TYP_NGR"), QStringLiteral("03")},
                        {QStringLiteral("G32G"), 0},
                        {QStringLiteral("UNIQ"), 10},
                        {QStringLiteral("TEXT1"), QStringLiteral("К3")}});
    db.m.DCLDINFO->Close();
    db.m.DCLDINFO->Open();
    // The name is written to whatever goods item is current, and the editor works on the same one,
    // so the cursor is placed before both.
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), 2));
    db.m.PushChangeLock(true);
    db.m.Doblist->Edit();
    db.m.Doblist->FieldByName(QStringLiteral("G312OUTSIDE"))->SetAsString(QStringLiteral("ТОВАР"));
    db.m.Doblist->Post();
    db.m.PopChangeLock();
    TDialogAnswers answers;
    // The first OK is for the message that the list was added, the second answer for the question
    // asked when a list seems to be there.
    answers.answer(idOk);
    answers.answer(idNo); // the second time: the list is there already
    TRecordsRun run([&](TfmOutsideEdit &e) {
        e.AppendToTraditionalName();
        e.AppendToTraditionalName();
        return 0;
    });
    EditOutsidePoint(53, false);
    // К2 and К3 are joined to the old text with a space, the heading and a comma. К1 of goods item
    // 1 and the stamp М2 are not in it, and after the No the list is not added a second time.
    EXPECT_EQ(db.m.Doblist->FieldByName(QStringLiteral("G312OUTSIDE"))->AsString(),
              QStringLiteral("ТОВАР Контейнеры: К2, К3"));
    EXPECT_EQ(
        answers.texts(),
        (QStringList{QStringLiteral("Список контейнеров добавлен к традиционному наименованию"),
                     QStringLiteral("Традиционное наименование, возможно, уже содержит перечень контейнеров. "
                                    "Продолжить?")}));
}
BOX_TEXTS_TEST(OutsideCopy, ContainersGoToTheTraditionalName, ContainersGoToTheTraditionalName)

// --- with the scripts ---

void TheNumberMaskQuestionCanStopThePost(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    // The replacement module claims a mask for every code and accepts numbers that start with 10.
    // So the stored 10-1 fits, and XX, entered below, brings the question.
    scripts.fake(QStringLiteral("gtd.nsi.d44_mask"),
                 "def matches_mask(code, number):\n    return number.startswith('10')\n"
                 "def has_mask(code):\n    return True\n");
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    db.row("DECL_G44", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("UNIQ"), 1},
                        {QStringLiteral("G441"), QStringLiteral("03011")},
                        {QStringLiteral("G442"), QStringLiteral("10-1")}});
    for (TcdsTable *t : {db.m.Doblist, db.m.Decl_G44}) {
        t->Close();
        t->Open();
    }
    TDialogAnswers answers;
    // One answer for each Post below: the first sends the user back to the number, the second lets
    // the record through.
    answers.answer(idYes);
    answers.answer(idNo);
    TRecordsRun run([&](TfmOutsideEdit &e) {
        e.ApplyShowFlags(e.FlagsShow | 2); // every field has its column
        TcdsTable *t = e.EditTable.get();
        t->Edit();
        t->FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("XX"));
        // EAbort ends the Post without an error of its own. The record must stay in edit state
        // with XX still entered, or the second Post would have nothing to store.
        EXPECT_THROW(t->Post(), EAbort) << "Yes: the number is edited again";
        EXPECT_EQ(t->State(), dsEdit);
        // The grid is expected to put the user on the document number; the pointer is tested first
        // because no field may be selected.
        EXPECT_EQ(e.Grid->SelectedField() ? e.Grid->SelectedField()->FieldName() : QString(),
                  QStringLiteral("G442"));
        t->Post(); // No: posted as it is
        return 0;
    });
    EditOutsidePoint(130, false);
    EXPECT_EQ(answers.texts().value(0),
              QStringLiteral("Номер документа не соответствует маске\r\nРедактировать № документа?"));
    EXPECT_EQ(StoredRows(db, "DECL_G44", {"G442"}, QStringLiteral("UNIQ")), QStringList{"XX"});
}
BOX_TEXTS_TEST(OutsideScripts, TheNumberMaskQuestionCanStopThePost, TheNumberMaskQuestionCanStopThePost)

void TheShippedPackageHasNoTemplatesAndItsDocumentListFindsNothingToCheck(TBoxTextsDb &db)
{
    // No module is replaced here, so the calls below run with the scripts as they are shipped.
    TXmlScripts scripts;
    db.declare(40);
    db.row("Doblist", {{QStringLiteral("G32"), 1}});
    db.m.Doblist->Close();
    db.m.Doblist->Open();
    TDialogAnswers answers;
    TRecordsRun run([&](TfmOutsideEdit &e) {
        // None of the three calls may add a record. The exact list of texts after the run also
        // shows that they produce one message between them.
        e.ApplyTemplates();
        e.LinkAllDocuments();
        e.ShowG44DocumentList();
        EXPECT_TRUE(e.TemplateObject.isNull());
        EXPECT_TRUE(e.EditTable->IsEmpty());
        return 0;
    });
    EditOutsidePoint(130, false);
    EXPECT_EQ(run.runs, 1);
    // the document list has no registry documents to check
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("В графе 44 нет сертификатов и деклараций о соответствии "
                                         "(номер с «С-» или «Д-»).")});
}
BOX_TEXTS_TEST(OutsideScripts, TheShippedPackageHasNoTemplatesAndItsDocumentListFindsNothingToCheck,
               TheShippedPackageHasNoTemplatesAndItsDocumentListFindsNothingToCheck)

void RecordsComeFromOtherDeclarations(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    // Stands in for the selection dialog: select returns whatever the test has put into CHOICE.
    scripts.fake(QStringLiteral("gtd.dialogs.g32_master"),
                 "CHOICE = []\ndef select(flag):\n    return CHOICE\n");
    RecordsDeclaration(db, 3);
    const QString other = QStringLiteral("10702020/100125/0000099");
    // The second source row belongs to goods item 9, which the edited declaration, with its three
    // items, does not have.
    for (int g32 : {1, 9})
        db.row("DCLDINFO", {{QStringLiteral("ND"), other},
                            {QStringLiteral("G32"), g32},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QStringLiteral("03")},
                            {QStringLiteral("G32G"), 0},
                            {QStringLiteral("UNIQ"), 100 + g32},
                            {QStringLiteral("TEXT1"), QStringLiteral("ЧУЖОЙ%1").arg(g32)}});
    const auto choose = [&](int g32) {
        // Python keeps an imported module, so this import reaches the same object as the editor's.
        // The slice assignment changes its list in place, and the next select returns the new
        // choice.
        RunScriptTextOrThrow(
            QStringLiteral("import gtd.dialogs.g32_master as m\nm.CHOICE[:] = [{'ND': '%1', 'G32': %2}]\n")
                .arg(other)
                .arg(g32));
    };
    TRecordsRun run([&](TfmOutsideEdit &e) {
        choose(1);
        // With one goods item shown, the source's own number does not count: the record of the
        // other declaration's item 1 goes to item 2.
        e.LoadFromOtherDeclarations(); // into the goods item shown
        // With all goods shown there is no single target, so the number of the source item
        // decides, and 9 has no match.
        e.SetGoodsMode(false);
        choose(9);
        e.LoadFromOtherDeclarations(); // goods item 9 of three: left out
        return 0;
    });
    EditOutsidePoint(53, false);
    // ЧУЖОЙ1 stands after М2 despite its lower kind, because the rows are sorted by UNIQ and the
    // loaded record got a number above the existing ones.
    EXPECT_EQ(StoredRows(db, "DCLDINFO"), (QStringList{"1/03/К1", "2/03/К2", "2/04/М2", "2/03/ЧУЖОЙ1"}));
}
BOX_TEXTS_TEST(OutsideScripts, RecordsComeFromOtherDeclarations, RecordsComeFromOtherDeclarations)

// --- pictures ---

// Pictures into $DECLDESK_SHOT: a broker adds a container, copies it to every
// goods item, looks at all goods, deletes the point's records of one goods
// item, closes the editor and opens the supplement with the texts made again.
void PicturesOfTheRecords(TBoxTextsDb &db)
{
    const QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    TXmlScripts scripts;
    RecordsDeclaration(db);
    for (const char *field : {"TEXT1", "IND_TEXT"}) {
        const TNodeData node(53, 0, QStringLiteral("31;03"), QStringLiteral("NGR;TYP_NGR"),
                             QStringLiteral("DCLDINFO"));
        TDmWorkplace::append(db.m.Fields,
                             {{QStringLiteral("Type"), node.GetSettingsType(40)},
                              {QStringLiteral("Field"), node.MakeFieldKey(QLatin1String(field)).toUpper()},
                              {QStringLiteral("VISIBLE"), 0},
                              {QStringLiteral("NAME"), QLatin1String(field) == QLatin1String("TEXT1")
                                                           ? QStringLiteral("Номер контейнера")
                                                           : QStringLiteral("Признак")}});
    }
    // The rows above go straight into the settings table, so settings read earlier must be
    // forgotten before the editor asks for its captions.
    ClearFieldSettingsCache();
    const auto shoot = [&](QWidget *w, const char *name) {
        // Lets the event loop run so that pending layout and painting are finished before the
        // picture is taken.
        QTest::qWait(150);
        EXPECT_TRUE(SaveWidgetScreenshot(w, folder + u'/' + QLatin1String(name) + QStringLiteral(".png")));
    };
    TDialogAnswers answers;
    answers.answer(idYes); // copy to all goods
    answers.answer(idYes); // delete the point's records of goods item 3
    TRecordsRun run([&](TfmOutsideEdit &e) {
        e.resize(1000, 420);
        TcdsTable *t = e.EditTable.get();
        t->Append();
        t->FieldByName(QStringLiteral("TEXT1"))->SetAsString(QStringLiteral("MSKU1234565"));
        shoot(&e, "records-1-added");
        t->Post();
        t->First();
        e.CopyRecordsToGoods(false);
        e.SetGoodsMode(false);
        shoot(&e, "records-2-copied-all-goods");
        e.SetGoodsMode(true);
        e.NavigateGoods(2); // goods item 3
        e.DeleteRecords(1);
        shoot(&e, "records-3-deleted-goods3");
        EXPECT_TRUE(e.FormCloseQuery());
        return 0;
    });
    EditOutsidePoint(53, false);
    ComPtr<IZRNWindow> window;
    ASSERT_TRUE(OpenOutsideWindow(false, window));
    // A borrowed pointer: the ComPtr above holds the window, so it has to live as long as this one
    // is used.
    auto *w = dynamic_cast<TfmCLSOutside *>(window.get());
    ASSERT_TRUE(w);
    w->resize(900, 560);
    w->show();
    w->GenerateItem()->Click();
    shoot(w, "records-4-supplement");
    w->close();
}

TEST(OutsideRecordsShots, PicturesOfTheRecords)
{
    if (qEnvironmentVariable("DECLDESK_SHOT").isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    // Drawn on SQLite only; the database makes no part of what the pictures are to show.
    RunBoxTexts(false, PicturesOfTheRecords);
}

// Regression: the copy of the current goods item of an adjustment deleted and
// read the records of every adjustment of the declaration.
void AnAdjustmentCopyKeepsTheOtherAdjustments(TBoxTextsDb &db)
{
    RecordsDeclaration(db, 3);
    db.adjust(1);
    db.adjustGoods(1, {1, 2, 3});
    int uniq = 0;
    // Adjustment 1 has А1 in goods item 1 and А2 in item 2, and adjustment 2 has Б1 in item 1. The
    // two share a goods item number, so a copy that looked at G32 alone would reach Б1.
    for (const auto &[npp, g32, text] :
         {std::tuple{1, 1, "А1"}, std::tuple{1, 2, "А2"}, std::tuple{2, 1, "Б1"}})
        db.row("KDTDINFO", {{QStringLiteral("NPP"), npp},
                            {QStringLiteral("G32"), g32},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QStringLiteral("03")},
                            {QStringLiteral("G32G"), 0},
                            {QStringLiteral("UNIQ"), ++uniq},
                            {QStringLiteral("TEXT1"), QString::fromUtf8(text)}});
    TcdsTable *info = qobject_cast<TcdsTable *>(db.m.FindComponentByName("KDTDINFO"));
    ASSERT_TRUE(info);
    info->Close();
    info->Open();
    // The values stand in the order of the named columns: adjustment 1, goods item 2.
    ASSERT_TRUE(db.m.kdt_dob->Locate(QStringLiteral("NPP;G32"), QVariantList{1, 2}));
    SetKdtMode(true);
    // The mode is global and would change the tests that follow; the guard switches it off on
    // every way out of this function.
    const auto off = qScopeGuard([] { SetKdtMode(false); });
    // A copy of the whole set, because OutsideEditServices returns the shared object, which the
    // next line changes. It is put back once the editor has closed.
    const TOutsideEditServices saved = OutsideEditServices();
    OutsideEditServices().ApplyKDTBoxToItems = [](int, int, int) { return false; };
    TDialogAnswers answers;
    answers.answer(idYes);
    TRecordsRun run([&](TfmOutsideEdit &e) {
        // Proves that the editor starts on the located adjustment and goods item; otherwise the
        // result below could be right for another reason.
        EXPECT_EQ(e.EditTable->FieldByName(QStringLiteral("TEXT1"))->AsString(), QStringLiteral("А2"));
        e.CopyGoodsToOtherGoods();
        return 0;
    });
    EditOutsidePoint(162, false);
    OutsideEditServices() = saved;
    EXPECT_EQ(run.runs, 1);
    // Within adjustment 1 item 1 has А2 in place of А1 and item 3 gets its first record. Б1 is
    // neither deleted nor copied, so both the delete and the read keep to the current NPP.
    EXPECT_EQ(StoredRows(db, "KDTDINFO", {"NPP", "G32", "TEXT1"}, QStringLiteral("NPP, G32, UNIQ")),
              (QStringList{"1/1/А2", "1/2/А2", "1/3/А2", "2/1/Б1"}));
}
BOX_TEXTS_TEST(OutsideCopy, AnAdjustmentCopyKeepsTheOtherAdjustments,
               AnAdjustmentCopyKeepsTheOtherAdjustments)
