// SPDX-License-Identifier: GPL-3.0-or-later
// The journal list window "Журналы по доставке" and the moves between a
// journal document and the open declaration, on a fresh workplace's database.
#include "documents/journals/journalfill.h"
#include "documents/journals/journallist.h"
#include "documents/tests/deliverylogs_fixture.h"

#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/refdata_fixture.h"
#include "exchange/goods/goodsinstall.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "tests/support/pgserver.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The declaration number under which declare() stores its rows. Tests that add rows of their own,
// in Decl_g40 or DoblistCC, or journal documents meant to pass the declaration filter, must repeat
// it in ND, or those rows belong to no open declaration.
const QString s_nd = QStringLiteral("10702020/100125/0000042");

// Gives each test a new workplace, reached through lw for the journal tables and through the
// global ::dm for the declaration. Tests queue replies in lw->answers before the click that asks,
// then compare the texts it recorded. The window, the conditions and the workplace depend on each
// other, so TearDown() takes them down in a fixed order.
class JournalFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallGoodsMaintenance();
        // m_configure is read here, so a derived fixture that wants another database has to fill
        // it before it calls this SetUp().
        lw = std::make_unique<TLogWorkplace>(m_configure);
        // The columns must be defined before CreateDataSet(); they are the two that conditions()
        // fills.
        m_ptypes.FieldDefs().Add(QStringLiteral("TYPE"), ftInteger, 0);
        m_ptypes.FieldDefs().Add(QStringLiteral("IDCOND"), ftInteger, 0);
        m_ptypes.CreateDataSet();
    }
    void TearDown() override
    {
        // The window goes first because closing it still touches the journal tables: it takes the
        // declaration filter off them. The loaded conditions are not held by the fixture, so they
        // are freed here lest they reach the next test. The workplace that owns the tables goes
        // last.
        m_window.reset();
        FreeTypeConditions();
        lw.reset();
    }

    // The conditions of the declaration's type 10.
    void conditions(const QList<int> &list)
    {
        // Rows of an earlier call are removed, so a second call replaces the conditions instead of
        // adding to them.
        while (!m_ptypes.IsEmpty())
            m_ptypes.Delete();
        for (const int c : list) {
            m_ptypes.Append();
            // 10 is the type declare() writes to TYP_DCL; under another number the conditions
            // would not belong to the test's declaration. conditions({7}) thus leaves one row,
            // TYPE 10 with IDCOND 7.
            m_ptypes.FieldByName(QStringLiteral("TYPE"))->SetAsInteger(10);
            m_ptypes.FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(c);
            m_ptypes.Post();
        }
        // Loading comes after the last Post(), so that the list is complete when it is read.
        LoadTypeConditions(&m_ptypes);
    }

    // The open declaration of type 10 with `goods` items (G33 "8703..n", G35 n)
    // and box-44 rows {G32, GR_DOC, G442}.
    void declare(QVariantMap decl, int goods, const QList<std::tuple<int, QString, QString>> &g44 = {},
                 const QVariantMap &reg = {})
    {
        Tdm &m = *::dm;
        m.Decl->Open();
        // The header rows and the box-44 rows are appended under a change lock, the goods items
        // between the two locked stretches without one. Each push needs its pop, also when a step
        // is added in between.
        m.PushChangeLock(true);
        // insert() replaces an existing key, so ND and TYP_DCL given by a caller are overwritten
        // and the declaration keeps the number and type the other helpers count on.
        decl.insert(QStringLiteral("ND"), s_nd);
        decl.insert(QStringLiteral("TYP_DCL"), 10);
        TDmWorkplace::append(m.Decl, decl);
        // reg is a const reference, and often the default argument, so the number is added to a
        // copy.
        QVariantMap r = reg;
        r.insert(QStringLiteral("ND"), s_nd);
        TDmWorkplace::append(m.decl_reg, r);
        m.PopChangeLock();
        // Numbering starts at 1, and the item number ends the code: item 3 gets G33 "8703219093",
        // G312 "Товар", a line break and "3", and G35 3. With goods = 0 the loop does nothing and
        // the declaration has no items. From item 10 on the code would grow to eleven characters.
        for (int g32 = 1; g32 <= goods; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_nd},
                                             {QStringLiteral("G32"), g32},
                                             {QStringLiteral("G33"), QStringLiteral("870321909%1").arg(g32)},
                                             {QStringLiteral("G312"), QStringLiteral("Товар\r\n%1").arg(g32)},
                                             {QStringLiteral("G35"), g32}});
        m.PushChangeLock(true);
        for (const auto &[g32, group, number] : g44)
            TDmWorkplace::append(m.Decl_G44, {{QStringLiteral("ND"), s_nd},
                                              {QStringLiteral("G32"), g32},
                                              {QStringLiteral("GR_DOC"), group},
                                              {QStringLiteral("G442"), number}});
        m.PopChangeLock();
        // A failed ASSERT leaves just this helper, not the calling test, which would go on with no
        // declaration located. The goods table is then put on item 1, so tests start from a known
        // row.
        ASSERT_TRUE(m.LocateDecl(s_nd));
        m.Doblist->First();
    }

    // Opens the journal window on a page and keeps it in m_window. The new window is built before
    // reset() destroys the old one, so for a moment both exist. The returned pointer is valid
    // until the next window() call or m_window.reset().
    TfmMagaz *window(int page)
    {
        m_window.reset(new TfmMagaz(nullptr, page));
        m_window->PostDeferredUpdate();
        return m_window.get();
    }

    // A missing field and a null value both give an empty string, so an expected "" does not tell
    // the two apart, and a misspelt field name passes such a check unnoticed.
    static QString text(TDataSet *t, const char *field)
    {
        const TField *f = t->FindField(QLatin1String(field));
        return f && !f->IsNull() ? f->AsString() : QString();
    }
    // Joins one field of all rows the table currently shows, in its index order, with "|" between
    // them. Nulls stay as empty parts: three rows with just the first filled give "своё||". An
    // empty table and a single null row both give "". The walk moves the cursor to the end, so a
    // caller that needs a certain row, or the detail rows of one, must position the table again.
    static QString column(TDataSet *t, const char *field)
    {
        QStringList list;
        for (t->First(); !t->Eof(); t->Next())
            list << text(t, field);
        return list.join(u'|');
    }

    std::function<void(IZRNConfig *)> m_configure; // the database, when not the workplace's file
    std::unique_ptr<TLogWorkplace> lw;
    // A member rather than a local of conditions(), as its address is given to
    // LoadTypeConditions(); it outlives the FreeTypeConditions() call in TearDown().
    TcdsTable m_ptypes;
    // Declared after lw, so that it is destroyed before the workplace even where TearDown() has
    // not emptied it.
    std::unique_ptr<TfmMagaz> m_window;
};

using JournalPages = JournalFixture;

// Checks one bound page in detail, then pages 7 to 10, which have no journal and must show a null
// master and two grids without columns.
TEST_F(JournalPages, PagesBindTheirJournalsAndTheOthersNothing)
{
    // The settings type is not one offset from the page: page 0 gives 3001, while page 1 gives
    // 3003 and page 6 gives 3008, which is 3002 plus the page.
    EXPECT_EQ(JournalSettingsType(0), 3001);
    EXPECT_EQ(JournalSettingsType(1), 3003);
    EXPECT_EQ(JournalSettingsType(6), 3008);
    TfmMagaz *w = window(3);
    EXPECT_EQ(w->DocumentName(), QStringLiteral("Журнал регистрации МДП - импорт (TIR_IM)"));
    EXPECT_EQ(w->DocumentKey(), QStringLiteral("TfmMagaz_03"));
    EXPECT_EQ(w->SectionName(), QStringLiteral("Magaz3"));
    EXPECT_EQ(w->Master(), lw->m->Tir_im);
    ASSERT_EQ(w->Grid_M->ColumnCount(), 8) << "seven columns and N_TR";
    EXPECT_EQ(w->Grid_M->Column(7)->TitleCaption(), QStringLiteral("Номер тр. ср-ва"));
    EXPECT_EQ(w->Grid_D->ColumnCount(), 3);
    // Selecting the page already shown binds the grid again. N_TR is added on top of the seven
    // columns, so a rebind that kept the old columns would make nine.
    w->ComboBox1Click();
    EXPECT_EQ(w->Grid_M->ColumnCount(), 8) << "the page shown again adds no second N_TR";
    for (int page = 7; page <= 10; ++page) {
        // The first pass destroys the window of page 3, so w must not be used from here on.
        TfmMagaz *other = window(page);
        EXPECT_EQ(other->Master(), nullptr) << page;
        EXPECT_EQ(other->Grid_M->ColumnCount(), 0) << page;
        EXPECT_EQ(other->Grid_D->ColumnCount(), 0) << page;
    }
}

// The copy goes from page 1 to page 2 through the sub-menu, and the window must follow it:
// afterwards Page() and Master() are those of the target journal, standing on the copy.
TEST_F(JournalPages, CopySubMenuHidesTheShownJournalAndCopiesIntoAnother)
{
    TfmMagaz *w = window(1);
    w->SpeedButton8Click(); // a document with one goods row
    w->Master()->Edit();
    w->Master()->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ОТПРАВИТЕЛЬ"));
    w->Master()->Post();
    w->Goods()->Edit();
    w->Goods()->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8703219090"));
    w->Goods()->Post();
    // Visibility is set when the sub-menu is prepared, so this click has to come before the loop.
    // An item's Tag is the page it copies to, hence the one with Tag 1, the page shown, is hidden.
    w->N06Click();
    for (int i = 0; i < w->N6->Count(); ++i)
        EXPECT_EQ(w->N6->Item(i)->Visible(), w->N6->Item(i)->Tag() != 1) << i;
    w->N6Click(2);
    EXPECT_EQ(w->Page(), 2);
    EXPECT_EQ(w->Master(), lw->m->Tir_ek);
    EXPECT_EQ(text(lw->m->Tir_ek, "G022"), QStringLiteral("ОТПРАВИТЕЛЬ"));
    EXPECT_EQ(column(lw->m->Tir_ek_D, "G33"), QStringLiteral("8703219090"));
    // The copied document has one goods row, so its total G05 is 1; a total added up twice on the
    // way would show here.
    EXPECT_EQ(text(lw->m->Tir_ek, "G05"), QStringLiteral("1")) << "re-totalled once";
    // The recorded texts pile up over the test. Remembering their number first lets mid(before)
    // return just those of the next step.
    const qsizetype before = lw->answers.texts().size();
    w->N6Click(9);
    EXPECT_EQ(lw->answers.texts().mid(before), QStringList{QStringLiteral("Пока не реализовано")});
}

// The copy button must add a second document with a stamp of its own and leave the goods rows
// equal in number, order and code.
TEST_F(JournalPages, CopyMakesADocumentWithItsOwnStampAndTheSameGoods)
{
    TfmMagaz *w = window(0);
    w->SpeedButton9Click(); // an empty journal: nothing, no message
    EXPECT_TRUE(w->Master()->IsEmpty());
    w->SpeedButton8Click();
    // The new document already has one goods row, so these two make three. G32 is not set here:
    // the numbers 1, 2 and 3 expected below come from the append itself.
    for (int i = 0; i < 2; ++i) {
        w->Goods()->Append();
        w->Goods()->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("940%1").arg(i));
        w->Goods()->Post();
    }
    // Stamp and goods are read before the copy, because afterwards the window stands on the new
    // document and Goods() shows that document's rows.
    const TDateTime stamp = w->Master()->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
    const QString goods = column(w->Goods(), "G33");
    w->SpeedButton9Click();
    EXPECT_EQ(w->Master()->RecordCount(), 2);
    EXPECT_NE(w->Master()->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime(), stamp);
    EXPECT_EQ(column(w->Goods(), "G33"), goods);
    EXPECT_EQ(column(w->Goods(), "G32"), QStringLiteral("1|2|3"));
}

// With rows marked, the button first offers to delete those; after a No it goes on to ask about
// the current document alone. Replies are used in the order they were queued.
TEST_F(JournalPages, DeleteOffersTheMarkedThenTheCurrentDocument)
{
    TfmMagaz *w = window(4);
    for (int i = 0; i < 3; ++i)
        w->SpeedButton8Click();
    w->Grid_M->SelectRecNos({1, 2});
    const qsizetype before = lw->answers.texts().size();
    lw->answers.answer(idNo);  // not the two marked
    lw->answers.answer(idYes); // but the current one
    w->SpeedButton11Click();
    // The first question was refused and the second accepted, so one of three documents is gone,
    // not two.
    EXPECT_EQ(w->Master()->RecordCount(), 2);
    EXPECT_EQ(lw->answers.texts().mid(before),
              (QStringList{QStringLiteral("Удалить 2 помеченных документов?"),
                           QStringLiteral("Удалить документ?")}));
    // Two documents are left, so records 1 and 2 are now the whole journal. One Yes to the
    // question about the marked documents empties it.
    w->Grid_M->SelectRecNos({1, 2});
    lw->answers.answer(idYes);
    w->SpeedButton11Click();
    EXPECT_TRUE(w->Master()->IsEmpty());
    EXPECT_TRUE(lw->m->Tir_tr_D->IsEmpty()) << "their goods went with them";
}

// 22 different words are searched, of which the history may keep 20: "слово21" down to "слово2".
// Searching "слово5" again moves it to the front, and the size stays 20 because the old entry is
// taken out rather than a further one dropped.
TEST_F(JournalPages, SearchHistoryKeepsTwentyNewestFirstAcrossWindows)
{
    TfmMagaz *w = window(0);
    for (int i = 0; i < 22; ++i) {
        // Nothing can be found in the empty journal, yet the word still enters the history;
        // finding a row is no condition for keeping it.
        w->ComboSearch->setEditText(QStringLiteral("слово%1").arg(i));
        w->ButtonSearchFirstClick(false);
    }
    w->ComboSearch->setEditText(QStringLiteral("слово5"));
    w->ButtonSearchFirstClick(true);
    EXPECT_EQ(w->SearchHistory().size(), 20);
    EXPECT_EQ(w->SearchHistory().value(0), QStringLiteral("слово5"));
    EXPECT_EQ(w->SearchHistory().count(QStringLiteral("слово5")), 1) << "an equal entry moves up";
    EXPECT_TRUE(lw->answers.texts().contains(QStringLiteral("Строка не найдена...")));
    // Copied before the window is destroyed, since w is invalid after that.
    const QStringList history = w->SearchHistory();
    m_window.reset();
    // A new window on a different page returns the same list, so the history outlives the window
    // and is not kept per page.
    EXPECT_EQ(window(2)->SearchHistory(), history);
}

// Three commands run on an empty journal with no declaration open. The two expected texts belong
// to the second and third; as the whole list is compared, a message from the edit button would
// fail the test as well.
TEST_F(JournalPages, WithoutADeclarationOrGoodsTheCommandsSayWhyAndChangeNothing)
{
    TfmMagaz *w = window(0);
    const qsizetype before = lw->answers.texts().size();
    w->SpeedButton10Click(); // edit on an empty journal: silent
    w->Item(QStringLiteral("ExportGTDButton"))->Click();
    // The filter is switched on so that the next command works for the open declaration, and it is
    // the absence of one that is reported.
    w->CheckBox1->setChecked(true);
    w->Item(QStringLiteral("N1"))->Click();
    EXPECT_EQ(lw->answers.texts().mid(before),
              (QStringList{QStringLiteral("Внимание! В выбранном Вами документе отсутствуют товары."),
                           QStringLiteral("Не открыта декларация, по которой создается документ журнала.")}));
    EXPECT_TRUE(lw->m->Pril6->IsEmpty());
}

// The check box ties the shared journal table to the declaration. Since the table outlives the
// window, closing the window must undo both the master source and the index, or the next user of
// the table would still see one declaration's documents.
TEST_F(JournalPages, TheDeclarationFilterGoesWithTheWindow)
{
    TfmMagaz *w = window(2);
    w->CheckBox1->setChecked(true);
    EXPECT_EQ(lw->m->Tir_ek->MasterSource(), ::dm->dsDecl);
    // ND leads the index while the filter is on, so that the documents of one declaration stand
    // together; TIMESTAMP then orders them as it does without the filter.
    EXPECT_EQ(lw->m->Tir_ek->IndexFieldNames(), QStringLiteral("ND;TIMESTAMP"));
    m_window.reset();
    EXPECT_EQ(lw->m->Tir_ek->MasterSource(), nullptr);
    EXPECT_EQ(lw->m->Tir_ek->IndexFieldNames(), QStringLiteral("TIMESTAMP"));
}

TEST_F(JournalPages, TheExchangeCommandsAskForTheirFilesAndAnEmptyJournalSendsNoMail)
{
    TfmMagaz *w = window(0);
    const qsizetype before = lw->answers.texts().size();
    EXPECT_TRUE(w->CanOutput());
    EXPECT_FALSE(w->CanPrint());
    // A No to the question about the current record ends the output before it asks for a file, so
    // the three file requests checked below come from the menu items alone.
    lw->answers.answer(idNo);
    w->Output(nullptr); // the main window's "Выгрузка"
    for (const char *item : {"N13", "N8", "ZRN1"}) {
        // One cancelled dialog is queued for each click. Cancelling ends the command without a
        // message, which is why the text list below holds just the output question.
        lw->answers.cancelFile();
        w->Item(QLatin1String(item))->Click();
    }
    EXPECT_EQ(lw->answers.texts().mid(before), QStringList{QStringLiteral("Выгрузить текущую запись ?")});
    QStringList titles;
    for (const TFileDialogRequest &r : lw->answers.fileRequests())
        titles << r.title;
    // The requests are also recorded over the whole test, so the last three are compared, in the
    // order of the clicks.
    EXPECT_EQ(titles.mid(titles.size() - 3), (QStringList{QStringLiteral("Выбор файла для загрузки"),
                                                          QStringLiteral("Выбор имени файла архива"),
                                                          QStringLiteral("Выбор архива для загрузки")}));
    ComPtr<IZRNDocumentTransfer> transfer;
    // The cast selects the window's IZRNWindow base, from which Supports() asks for the transfer
    // interface; the later calls need that pointer, hence the ASSERT.
    ASSERT_TRUE(Supports(static_cast<IZRNWindow *>(w), transfer));
    QString files;
    EXPECT_EQ(transfer->Transfer(0, files), E_FAIL) << "no document to send";
    EXPECT_EQ(transfer->Transfer(7, files), E_FAIL);
}

// Documents of the open declaration, from its goods items.
class JournalFromDecl : public JournalFixture
{
};

// Creates the journal document three times for one declaration: first with nothing there, then
// answering No, which keeps the document and adds the missing goods rows, then Yes, which puts a
// new one in its place.
TEST_F(JournalFromDecl, NewDocumentHasAGoodsRowPerItemAndTheOverwriteQuestionDecides)
{
    declare({{QStringLiteral("G022"), QStringLiteral("ООО\r\nОтправитель")},
             {QStringLiteral("G29"), QStringLiteral("10702020")},
             {QStringLiteral("G181"), QStringLiteral("А123ВС, ПР4567")}},
            3,
            {{1, QStringLiteral("02"), QStringLiteral("AB 12345678")},
             {2, QStringLiteral("02"), QStringLiteral("CMR-2")}});
    // The conditions are loaded before the window is opened and the document is made, so they are
    // in force for the fill.
    conditions({1});
    TfmMagaz *w = window(1);
    w->CheckBox1->setChecked(true);
    w->SpeedButton8Click();
    EXPECT_TRUE(lw->answers.texts().filter(QStringLiteral("уже существует")).isEmpty()) << "nothing to ask";
    TcdsTable *tir = lw->m->Tir6;
    EXPECT_EQ(text(tir, "ND"), s_nd);
    EXPECT_EQ(text(tir, "G011"), QStringLiteral("ИМ"));
    // The line break inside the declaration's G022 becomes one space, since the journal field
    // holds a single line.
    EXPECT_EQ(text(tir, "G022"), QStringLiteral("ООО Отправитель"));
    EXPECT_EQ(text(tir, "KODT_OTPR"), QStringLiteral("10702020"));
    // Of the two box-44 numbers, "AB 12345678" has the form of a carnet and is split into digits
    // and letters. "CMR-2" does not, but it still joins the list in N_TD, which takes the numbers
    // of both goods items.
    EXPECT_EQ(text(tir, "N_MDP"), QStringLiteral("12345678"));
    EXPECT_EQ(text(tir, "MDPLETTERS"), QStringLiteral("AB"));
    EXPECT_EQ(text(tir, "N_TD"), QStringLiteral("AB 12345678, CMR-2"));
    EXPECT_EQ(text(tir, "N_TR"), QStringLiteral("А123ВС, ПР4567"));
    EXPECT_EQ(column(lw->m->Tir6_D, "G32"), QStringLiteral("1|2|3"));
    EXPECT_EQ(column(lw->m->Tir6_D, "G312"), QStringLiteral("Товар 1|Товар 2|Товар 3"));
    EXPECT_EQ(text(tir, "G05"), QStringLiteral("3"));

    // No: the document in place, a row only for the new item
    lw->m->Tir6_D->Last();
    lw->answers.answer(idNo); // renumber? no
    lw->m->Tir6_D->Delete();
    lw->m->Tir6_D->First();
    lw->m->Tir6_D->Edit();
    // PRIM is not filled from the declaration, so this text marks a row that was kept; it would be
    // lost if the row were created again.
    lw->m->Tir6_D->FieldByName(QStringLiteral("PRIM"))->SetAsString(QStringLiteral("своё"));
    lw->m->Tir6_D->Post();
    qsizetype before = lw->answers.texts().size();
    lw->answers.answer(idNo);
    w->SpeedButton8Click();
    EXPECT_EQ(
        lw->answers.texts().mid(before),
        QStringList{QStringLiteral("Журнал по данной декларации уже существует! Стереть имеющиеся данные?")});
    EXPECT_EQ(tir->RecordCount(), 1);
    EXPECT_EQ(column(lw->m->Tir6_D, "G32"), QStringLiteral("1|2|3"));
    // Row 1 kept its own text and item 3 has a row again, so the No filled the gap without
    // touching the rows in place.
    EXPECT_EQ(column(lw->m->Tir6_D, "PRIM"), QStringLiteral("своё||"));
    // Yes: a new document in its place
    before = lw->answers.texts().size();
    lw->answers.answer(idYes);
    w->SpeedButton8Click();
    EXPECT_EQ(
        lw->answers.texts().mid(before),
        QStringList{QStringLiteral("Журнал по данной декларации уже существует! Стереть имеющиеся данные?")});
    EXPECT_EQ(tir->RecordCount(), 1);
    EXPECT_EQ(column(lw->m->Tir6_D, "G32"), QStringLiteral("1|2|3"));
    // All three remarks are empty now: the Yes removed the edited rows with their document, and
    // the record count of 1 shows that the new one did not join the old.
    EXPECT_EQ(column(lw->m->Tir6_D, "PRIM"), QStringLiteral("||"));
}

// One box-44 text with the number and letters expected after the fill. "OLD" and "ZZ" are the
// values the test puts in beforehand, so finding them again means the field was left alone.
struct TCarnetCase
{
    const char *g442;
    const char *number;
    const char *letters;
};

// Each parameter runs as a test of its own with its own SetUp(), so no case sees the declaration
// of another.
class JournalCarnet : public JournalFixture, public ::testing::WithParamInterface<TCarnetCase>
{
};

// Both target fields are given old values first, which separates "not written" from "cleared". The
// second argument is null: the fill has to do without that field.
TEST_P(JournalCarnet, TakesEightDigitsOrTwoLettersAndEightDigits)
{
    declare({}, 1, {{1, QStringLiteral("02"), QString::fromUtf8(GetParam().g442)}});
    TcdsTable *t = lw->m->Tir_ek;
    t->Open();
    t->Append();
    t->FieldByName(QStringLiteral("N_MDP"))->SetAsString(QStringLiteral("OLD"));
    t->FieldByName(QStringLiteral("MDPLETTERS"))->SetAsString(QStringLiteral("ZZ"));
    FillTirCarnetFromDecl(t->FieldByName(QStringLiteral("N_MDP")), nullptr,
                          t->FieldByName(QStringLiteral("MDPLETTERS")));
    EXPECT_EQ(text(t, "N_MDP"), QString::fromUtf8(GetParam().number));
    EXPECT_EQ(text(t, "MDPLETTERS"), QString::fromUtf8(GetParam().letters));
    // The row was appended just to have fields to write to; it is dropped unposted.
    t->Cancel();
}

// "1234 5678" loses its space and makes eight digits, but has no letters, so "ZZ" stays. The last
// three are refused whole: seven digits, three letters before the digits, and a text of the right
// length whose last character is a letter.
INSTANTIATE_TEST_SUITE_P(Texts, JournalCarnet,
                         ::testing::Values(TCarnetCase{"AB 12345678", "12345678", "AB"},
                                           TCarnetCase{"1234 5678", "12345678", "ZZ"},
                                           TCarnetCase{"1234567", "OLD", "ZZ"},
                                           TCarnetCase{"ABC12345678", "OLD", "ZZ"},
                                           TCarnetCase{"AB1234567X", "OLD", "ZZ"}));

// A page with one master field and one goods field to check after the fill. Several cases may
// share a page to cover more of its fields.
struct TMappingCase
{
    int page;
    const char *masterField;
    const char *masterValue;
    const char *goodsField;
    const char *goodsValue;
};

class JournalMapping : public JournalFixture, public ::testing::WithParamInterface<TMappingCase>
{
};

// Calls the fill functions directly, with no window, on the tables that belong to the page. All
// cases use the same declaration, so the differences in the results come from the page alone.
TEST_P(JournalMapping, EveryJournalTakesItsBoxes)
{
    declare({{QStringLiteral("G07"), QStringLiteral("10702020/100125/0000042")},
             {QStringLiteral("G531"), QStringLiteral("10216100")},
             {QStringLiteral("G29"), QStringLiteral("10702030")},
             {QStringLiteral("G082"), QStringLiteral("ПОЛУЧАТЕЛЬ\nЛТД")},
             {QStringLiteral("G087"), QStringLiteral("770101001")},
             {QStringLiteral("G05"), QStringLiteral("1")},
             {QStringLiteral("G261"), QStringLiteral("31")}},
            1, {{1, QStringLiteral("02"), QStringLiteral("12345678")}});
    const TMappingCase &c = GetParam();
    TcdsTable *master = JournalMasterTable(c.page);
    TcdsTable *goods = JournalGoodsTable(c.page);
    master->Open();
    goods->Open();
    master->Append();
    FillJournalFromDecl(c.page, master);
    master->Post();
    goods->Append();
    // The item number is set before the goods fill and matches the single item of the declaration;
    // the expected "8703219091" and "Товар 1" are that item's values.
    goods->FieldByName(QStringLiteral("G32"))->SetAsString(QStringLiteral("1"));
    FillJournalGoodsFromDecl(c.page, master, goods, lw->m->BDC_OUT);
    // The fill may leave the row posted or still being edited, depending on the journal; Post()
    // belongs to the second state only.
    if (goods->State() != dsBrowse)
        goods->Post();
    EXPECT_EQ(text(master, c.masterField), QString::fromUtf8(c.masterValue)) << c.page;
    EXPECT_EQ(text(goods, c.goodsField), QString::fromUtf8(c.goodsValue)) << c.page;
}

// Equal field names do not mean equal sources. On pages 2 and 5 the journal's G531 gets 10702030,
// the declaration's G29, while on page 0 it is G07 that takes the declaration's G531, 10216100.
// The empty value expected for G442REGNU on page 1 matches a null as well.
INSTANTIATE_TEST_SUITE_P(Journals, JournalMapping,
                         ::testing::Values(TMappingCase{0, "G07", "10216100", "G33", "8703219091"},
                                           TMappingCase{0, "KODT_OTPR", "10702030", "G312", "Товар 1"},
                                           TMappingCase{1, "G082", "ПОЛУЧАТЕЛЬ ЛТД", "G442REGNU", ""},
                                           TMappingCase{2, "G531", "10702030", "G35", "1"},
                                           TMappingCase{3, "KPP_RECEIV", "770101001", "G33", "8703219091"},
                                           TMappingCase{4, "N_MDP", "12345678", "G312", "Товар 1"},
                                           TMappingCase{5, "G531", "10702030", "G33", "8703219091"},
                                           TMappingCase{6, "G082", "ПОЛУЧАТЕЛЬ ЛТД", "G442", "12345678"},
                                           TMappingCase{6, "G05_OUT", "1", "VIDTRANS", "31"}));

// The counterpart of the page 0 cases above: under condition 7, G07 comes from the declaration's
// G07 instead of its G531, and KODT_OTPR is the first part of that number. The six-digit date is
// lengthened, 010125 to 20250101.
TEST_F(JournalFromDecl, PrilUnderConditionSevenTakesTheNumberAndItsOffice)
{
    declare({{QStringLiteral("G07"), QStringLiteral("10005020/010125/0000001")},
             {QStringLiteral("G531"), QStringLiteral("10216100")}},
            1);
    conditions({7});
    TcdsTable *master = lw->m->Pril6;
    master->Open();
    master->Append();
    FillJournalFromDecl(0, master);
    EXPECT_EQ(text(master, "G07"), QStringLiteral("10005020/20250101/0000001")) << "in its long form";
    EXPECT_EQ(text(master, "KODT_OTPR"), QStringLiteral("10005020"));
    master->Cancel();
}

// The previous document's three parts are joined to one number, with the date 10 January 2025
// written as 100125. Creating the document again with No refills the row that is there; if the
// fill added to the old rows instead of replacing them, both columns would show their value twice.
TEST_F(JournalFromDecl, RefillingAGdsOutRowReplacesItsPreviousDocuments)
{
    declare({}, 1);
    TDmWorkplace::append(::dm->Decl_g40, {{QStringLiteral("ND"), s_nd},
                                          {QStringLiteral("G32"), 1},
                                          {QStringLiteral("G40_1"), QStringLiteral("10702020")},
                                          {QStringLiteral("G40_2"), QDate(2025, 1, 10)},
                                          {QStringLiteral("G40_3"), QStringLiteral("0000007")},
                                          {QStringLiteral("G40_4"), 2}});
    TfmMagaz *w = window(6);
    w->CheckBox1->setChecked(true);
    w->SpeedButton8Click();
    lw->answers.answer(idNo);
    w->SpeedButton8Click();
    EXPECT_EQ(column(lw->m->BDC_OUT, "NPREVIOUS"), QStringLiteral("10702020/100125/0000007"));
    EXPECT_EQ(column(lw->m->BDC_OUT, "G32_PREV"), QStringLiteral("2"));
}

// The journal document written back into the declaration.
class JournalExport : public JournalFixture
{
protected:
    // A document of the page with goods rows {field: value}.
    void document(int page, const QVariantMap &master, const QList<QVariantMap> &goods)
    {
        TcdsTable *m = JournalMasterTable(page);
        TcdsTable *g = JournalGoodsTable(page);
        m->Open();
        g->Open();
        m->Append();
        for (auto it = master.begin(); it != master.end(); ++it)
            m->FieldByName(it.key())->SetAsVariant(it.value());
        m->Post();
        int n = 0;
        for (const QVariantMap &row : goods) {
            g->Append();
            // Rows are numbered from 1 in the order given. This comes before the row's own values,
            // so a row that names G32 itself would override the number.
            g->FieldByName(QStringLiteral("G32"))->SetAsString(QString::number(++n));
            for (auto it = row.begin(); it != row.end(); ++it)
                g->FieldByName(it.key())->SetAsVariant(it.value());
            g->Post();
        }
    }
    // Lists the vehicles of box 18 in table order, skipping the Decl_dkd rows of other boxes. It
    // moves that table's cursor to the end.
    QString transport() const
    {
        QStringList list;
        for (::dm->Decl_dkd->First(); !::dm->Decl_dkd->Eof(); ::dm->Decl_dkd->Next())
            if (text(::dm->Decl_dkd, "NGR") == u"18")
                list << text(::dm->Decl_dkd, "NTRANS");
        return list.join(u'|');
    }
};

// A journal document with three goods rows replaces a declaration of two items, and the export
// runs twice to show that it replaces its own results too: three items and two vehicles, not six
// and four.
TEST_F(JournalExport, TirDocumentReplacesTheGoodsAndItsTransportOnce)
{
    declare({}, 2);
    document(1,
             {{QStringLiteral("N_TR"), QStringLiteral("А111АА, В222ВВ")},
              {QStringLiteral("G26"), QStringLiteral("31")},
              {QStringLiteral("G082"), QStringLiteral("ПОЛУЧАТЕЛЬ")}},
             {{{QStringLiteral("G33"), QStringLiteral("9401")}, {QStringLiteral("G35"), 5.5}},
              {{QStringLiteral("G33"), QStringLiteral("9402")}},
              {{QStringLiteral("G33"), QStringLiteral("9403")}}});
    for (int run = 0; run < 2; ++run)
        ExportJournalToDecl(1, lw->m->Tir6, lw->m->Tir6_D);
    EXPECT_EQ(column(::dm->Doblist, "G33"), QStringLiteral("9401|9402|9403"));
    EXPECT_EQ(column(::dm->Doblist, "G32"), QStringLiteral("1|2|3"));
    EXPECT_EQ(transport(), QStringLiteral("А111АА|В222ВВ")) << "deleted before the second export";
    EXPECT_EQ(text(::dm->Decl, "G05"), QStringLiteral("3")) << "box 5 counted after the last goods item";
    EXPECT_EQ(text(::dm->Decl, "G082"), QStringLiteral("ПОЛУЧАТЕЛЬ"));
    EXPECT_EQ(text(::dm->Decl, "Version"), QStringLiteral("-1"));
}

// A journal shown for the declaration follows it while the export writes
// the declaration: the goods that go are still those of the document shown,
// the second of two.
TEST_F(JournalExport, TheShownDocumentGoesWhileTheJournalFollowsTheDeclaration)
{
    declare({}, 1);
    // Both documents carry the declaration's number, so both stay visible once the filter is on.
    document(1, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G082"), QStringLiteral("ПЕРВЫЙ")}},
             {{{QStringLiteral("G33"), QStringLiteral("9401")}}});
    document(1, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G082"), QStringLiteral("ВТОРОЙ")}},
             {{{QStringLiteral("G33"), QStringLiteral("9402")}},
              {{QStringLiteral("G33"), QStringLiteral("9403")}}});
    TfmMagaz *w = window(1);
    w->CheckBox1->setChecked(true);
    // The export takes the document the table stands on. Switching the filter on may have moved
    // it, so the second one is located explicitly; a table thrown back to the first during the
    // export would deliver 9401.
    ASSERT_TRUE(lw->m->Tir6->Locate(QStringLiteral("G082"), QStringLiteral("ВТОРОЙ")));
    ExportJournalToDecl(1, lw->m->Tir6, lw->m->Tir6_D);
    EXPECT_EQ(column(::dm->Doblist, "G33"), QStringLiteral("9402|9403"));
    EXPECT_EQ(text(::dm->Decl, "G082"), QStringLiteral("ВТОРОЙ"));
}

// The origin's rule keeps the texts of the country row it asked last, and
// the export's look-ups give every item of one country the same row: an
// item of another country between two of the first takes its own.
TEST_F(JournalExport, EachGoodsItemTakesTheCodeAndNameOfItsOwnOrigin)
{
    TTestRefData ref;
    ref.country(QStringLiteral("840"), QStringLiteral("US"), QStringLiteral("США"));
    ref.country(QStringLiteral("276"), QStringLiteral("DE"), QStringLiteral("ГЕРМАНИЯ"));
    declare({}, 1);
    document(
        1, {},
        {{{QStringLiteral("G33"), QStringLiteral("9401")}, {QStringLiteral("KODS_PT"), QStringLiteral("us")}},
         {{QStringLiteral("G33"), QStringLiteral("9402")}, {QStringLiteral("KODS_PT"), QStringLiteral("DE")}},
         {{QStringLiteral("G33"), QStringLiteral("9403")},
          {QStringLiteral("KODS_PT"), QStringLiteral("US")}}});
    // The second run starts from the goods items the first one created, so left-over texts would
    // show up as a wrong name.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ExportJournalToDecl(1, lw->m->Tir6, lw->m->Tir6_D);
        EXPECT_EQ(column(::dm->Doblist, "G34"), QStringLiteral("US|DE|US"));
        EXPECT_EQ(column(::dm->Doblist, "G31_13"), QStringLiteral("США|ГЕРМАНИЯ|США"));
        EXPECT_EQ(column(::dm->Doblist, "G33"), QStringLiteral("9401|9402|9403"));
    }
}

// Box 36 reads the country rates once for the whole export: the rows the
// deletion took from the database are gone from the table too, and each new
// goods item of a rated origin has its row, in the table as stored.
TEST_F(JournalExport, CountryRatesOfTheNewGoodsItemsOnly)
{
    TTestRefData ref;
    ref.country(QStringLiteral("840"), QStringLiteral("US"), QStringLiteral("США"));
    ref.country(QStringLiteral("276"), QStringLiteral("DE"), QStringLiteral("ГЕРМАНИЯ"));
    ref.countryRate = {{QStringLiteral("MIN"), 5.0}, {QStringLiteral("TYPEMIN"), QStringLiteral("1")}};
    declare({}, 3);
    Tdm &m = *::dm;
    // Each of the three old items gets a rate row with PRZ 1. The export deletes these items, so a
    // 1 found afterwards is a row that should have gone with them.
    for (int g32 = 1; g32 <= 3; ++g32)
        TDmWorkplace::append(
            m.DoblistCC,
            {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}, {QStringLiteral("PRZ"), 1}});
    document(
        1, {},
        {{{QStringLiteral("G33"), QStringLiteral("9401")}, {QStringLiteral("KODS_PT"), QStringLiteral("US")}},
         {{QStringLiteral("G33"), QStringLiteral("9402")},
          {QStringLiteral("KODS_PT"), QStringLiteral("DE")}}});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ExportJournalToDecl(1, lw->m->Tir6, lw->m->Tir6_D);
        EXPECT_EQ(column(m.Doblist, "G34"), QStringLiteral("US|DE"));
        // DoblistCC shows the rows of the current goods item, and column() has just run Doblist to
        // its end, so the item is selected again before each check.
        m.Doblist->First();
        EXPECT_EQ(column(m.DoblistCC, "PRZ"), QStringLiteral("30"));
        m.Doblist->Next();
        EXPECT_EQ(column(m.DoblistCC, "PRZ"), QString());
        // Counted in the database rather than in the table: one row for the US item, so neither
        // the three old rows nor a second one from the repeated run remain.
        EXPECT_EQ(lw->w->count(m.DoblistCC, s_nd), 1);
    }
}

// Starts from a declaration without goods, so both items and their box-44 rows come from the
// journal. "CMR1, CMR2" is split at the comma into two rows for the first item, and "CMR3" makes
// one for the second.
TEST_F(JournalExport, PrilTransportOnceAndEachNumberItsOwnBoxRow)
{
    declare({}, 0);
    document(0,
             {{QStringLiteral("G181_211"), QStringLiteral("А111АА")},
              {QStringLiteral("KODT_OTPR"), QStringLiteral("10702030")}},
             {{{QStringLiteral("N_TD"), QStringLiteral("CMR1, CMR2")}, {QStringLiteral("G315"), 0}},
              {{QStringLiteral("N_TD"), QStringLiteral("CMR3")},
               {QStringLiteral("G315"), 4},
               {QStringLiteral("G317C"), QStringLiteral("796")}}});
    lw->answers.answer(idNo); // the declaration's own question on box 18
    ExportJournalToDecl(0, lw->m->Pril6, lw->m->Pril6_D);
    EXPECT_EQ(transport(), QStringLiteral("А111АА"));
    EXPECT_EQ(text(::dm->Decl, "G29"), QStringLiteral("10702030"));
    // The subset is chosen by declaration and document group without the item number, so it
    // gathers the rows of both goods items in one list.
    std::unique_ptr<TcdsTable> rows = ::dm->Decl_G44->CreateSubset(
        QStringLiteral("ND;GR_DOC"), {TVarRec(s_nd), TVarRec(QStringLiteral("02"))}, false, false, -1, false,
        true);
    EXPECT_EQ(column(rows.get(), "G442"), QStringLiteral("CMR1|CMR2|CMR3"));
    ::dm->Doblist->First();
    EXPECT_EQ(text(::dm->Doblist, "G41A"), QString()) << "G315 = 0 leaves the unit";
    ::dm->Doblist->Next();
    // The second row has G315 = 4, so its unit code G317C is taken over.
    EXPECT_EQ(text(::dm->Doblist, "G41A"), QStringLiteral("796"));
}

// In two pairs of fields the second one wins if it holds something. G05_OUT is empty, so box 5
// keeps 2, the number of goods rows; G17A is filled, so PL arrives and not the DE of G17C.
TEST_F(JournalExport, GtdOutSecondValuesDecideOnlyWhenFilled)
{
    declare({}, 0);
    document(6,
             {{QStringLiteral("G05"), QStringLiteral("2")},
              {QStringLiteral("G05_OUT"), QString()},
              {QStringLiteral("G17C"), QStringLiteral("DE")},
              {QStringLiteral("G17A"), QStringLiteral("PL")}},
             {{{QStringLiteral("G33"), QStringLiteral("9401")}},
              {{QStringLiteral("G33"), QStringLiteral("9402")}}});
    ExportJournalToDecl(6, lw->m->GTD_OUT, lw->m->GDS_OUT);
    EXPECT_EQ(text(::dm->Decl, "G05"), QStringLiteral("2")) << "an empty G05_OUT keeps box 5";
    EXPECT_EQ(text(::dm->Decl, "G17A"), QStringLiteral("PL"));
}

// Under condition 7 the fields of page 0 go by another mapping: DRIVER_FIO to G541FIO, and G501 to
// both GD501 and G142. KODT_OTPR, which fills G29 without this condition, is not carried over. A
// second export then fails, and the result of the first must survive it.
TEST_F(JournalExport, ConditionSevenCopiesByNameAndAMissingFieldLeavesTheDeclaration)
{
    declare({}, 2);
    conditions({7});
    document(0,
             {{QStringLiteral("DRIVER_FIO"), QStringLiteral("ИВАНОВ")},
              {QStringLiteral("KODT_OTPR"), QStringLiteral("10702030")},
              {QStringLiteral("G501"), QStringLiteral("А111АА")}},
             {{{QStringLiteral("G33"), QStringLiteral("9401")}}});
    ExportJournalToDecl(0, lw->m->Pril6, lw->m->Pril6_D);
    EXPECT_EQ(text(::dm->Decl, "G541FIO"), QStringLiteral("ИВАНОВ"));
    EXPECT_EQ(text(::dm->Decl, "GD501"), QStringLiteral("А111АА"));
    EXPECT_EQ(text(::dm->Decl, "G142"), QStringLiteral("А111АА"));
    EXPECT_EQ(text(::dm->Decl, "G29"), QString()) << "not through the other branch";

    // a journal table without a field that must exist: nothing of the export stays
    TcdsTable bare;
    bare.FieldDefs().Add(QStringLiteral("TIMESTAMP"), ftDateTime, 0);
    bare.FieldDefs().Add(QStringLiteral("DRIVER_FIO"), ftString, 40);
    bare.CreateDataSet();
    bare.Append();
    bare.FieldByName(QStringLiteral("DRIVER_FIO"))->SetAsString(QStringLiteral("ПЕТРОВ"));
    bare.Post();
    EXPECT_THROW(ExportJournalToDecl(0, &bare, lw->m->Pril6_D), std::exception);
    EXPECT_EQ(text(::dm->Decl, "G541FIO"), QStringLiteral("ИВАНОВ"));
    EXPECT_EQ(column(::dm->Doblist, "G33"), QStringLiteral("9401"));
    // The index is checked too: the export's working state of the goods table must be put back on
    // failure as well, since the rest of the program relies on the item order.
    EXPECT_EQ(::dm->Doblist->IndexFieldNames(), QStringLiteral("ND;G32"));
}

// Two refusals in turn: first a journal without goods, then, once a document with goods exists, a
// declaration table that is open but holds no row.
TEST_F(JournalExport, NoGoodsOrNoDeclarationIsRefused)
{
    TcdsTable *m = lw->m->Tir6;
    m->Open();
    lw->m->Tir6_D->Open();
    EXPECT_THROW(
        {
            try {
                // The inner try checks the text and throws again, because EXPECT_THROW looks at
                // the type alone and has to see the exception itself.
                ExportJournalToDecl(1, m, lw->m->Tir6_D);
            } catch (const EZRNError &e) {
                EXPECT_EQ(e.message(),
                          QStringLiteral("Внимание! В выбранном Вами документе отсутствуют товары."));
                throw;
            }
        },
        EZRNError);
    document(1, {}, {{{QStringLiteral("G33"), QStringLiteral("9401")}}});
    ::dm->Decl->Open();
    EXPECT_THROW(ExportJournalToDecl(1, m, lw->m->Tir6_D), EZRNError);
}

// The same on the run's PostgreSQL server: a failed export is undone there too.
class JournalExportPg : public JournalExport
{
protected:
    void SetUp() override
    {
        // Comes before anything is created. Should it end SetUp() early, TearDown() still runs,
        // and its resets then meet empty pointers.
        DECLDESK_REQUIRE_PG();
        m_pg = std::make_unique<TPgDataDatabase>("jl_data_");
        // Must be set before the base SetUp(), which builds the workplace from it; later it would
        // have no effect and the test would run on the default database.
        m_configure = m_pg->Configure();
        JournalExport::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the workplace lets go of the database before the object that
        // holds it is destroyed.
        JournalExport::TearDown();
        m_pg.reset();
    }
    std::unique_ptr<TPgDataDatabase> m_pg;
};

// The first export succeeds and sets the state to return to: one item and two vehicles. The second
// is given a table with a new vehicle but without fields the export needs, so it throws midway and
// its changes must be rolled back.
TEST_F(JournalExportPg, AFailedExportLeavesTheDeclarationOnTheServer)
{
    declare({}, 2);
    conditions({7});
    document(1, {{QStringLiteral("N_TR"), QStringLiteral("А111АА, В222ВВ")}},
             {{{QStringLiteral("G33"), QStringLiteral("9401")}}});
    ExportJournalToDecl(1, lw->m->Tir6, lw->m->Tir6_D);
    EXPECT_EQ(column(::dm->Doblist, "G33"), QStringLiteral("9401"));
    EXPECT_EQ(transport(), QStringLiteral("А111АА|В222ВВ"));
    TcdsTable bare;
    bare.FieldDefs().Add(QStringLiteral("TIMESTAMP"), ftDateTime, 0);
    bare.FieldDefs().Add(QStringLiteral("N_TR"), ftString, 40);
    bare.CreateDataSet();
    bare.Append();
    bare.FieldByName(QStringLiteral("N_TR"))->SetAsString(QStringLiteral("С333СС"));
    bare.Post();
    EXPECT_THROW(ExportJournalToDecl(1, &bare, lw->m->Tir6_D), std::exception);
    EXPECT_EQ(column(::dm->Doblist, "G33"), QStringLiteral("9401"));
    EXPECT_EQ(transport(), QStringLiteral("А111АА|В222ВВ")) << "the deleted transport rows are back";
    // The stored rows are counted as well, since the table in memory could look right while the
    // server had lost the item or held it twice.
    EXPECT_EQ(lw->w->count(::dm->Doblist, s_nd), 1);
}

} // namespace
