// SPDX-License-Identifier: GPL-3.0-or-later
// The consignment notes of a declaration: their creation and filling kept in
// the workplace's database (SQLite and the test run's PostgreSQL server), and
// the list window's commands.
#include "declaration/tests/dm_fixture.h"

#include "data/client/cdsquery.h"
#include "framework/core/windowkind.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "printing/supplements/cmr.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace {

// The key of the whole scenario. Each seeded row carries it and stored() counts by it, so a row
// added under another number would not belong to this declaration.
const QString s_cmrNd = QStringLiteral("10702020/100125/0000077");

// The main window as the list sees it: records the kinds it is asked to show.
class TCmrShowWindow : public TInterfacedObject<IZRNShowWindow>
{
public:
    // Answers success without making a window. The out pointer is optional; when given it is set
    // to null, so the caller never reads an uninitialised pointer.
    HRESULT ShowWindow(int kind, IUnknown **window) override
    {
        shown.append(kind);
        if (window)
            *window = nullptr;
        return S_OK;
    }
    // Kinds in the order of the calls, repeats included, so comparing with a one-element list also
    // proves that the request went out just once.
    QList<int> shown;
};

// Runs the events until the window's deferred request has gone out.
void CmrWaitShown(const TCmrShowWindow &host, int count)
{
    // Waits at most about three seconds and returns silently when the time runs out, so the caller
    // has to check the recorded kinds itself.
    QElapsedTimer timer;
    timer.start();
    // The size is tested before any events run, so requests that already arrived cost no waiting.
    // Each pass gives the event loop up to 20 ms.
    while (host.shown.size() < count && timer.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Reads the current record of the note table, so the checks rely on CreateCMR and the list
// commands leaving the right note current. The UTF-8 std::string compares directly with the
// Cyrillic literals.
std::string CmrField(const char *name)
{
    return dd->CMR->FieldByName(QLatin1String(name))->AsString().toStdString();
}

// Seeds one declaration and walks through note creation on whichever database the workplace uses.
// Both database tests call run(), which fills first; the list window test calls only fill() and
// stored(), so neither may call fill() a second time.
class TCmrScenario
{
public:
    explicit TCmrScenario(TDmWorkplace &w) : m(*w.dm), m_w(w) {}

    // Stores the declaration, its registration row, two goods items and three vehicles, then makes
    // the declaration and its first goods item current. The ASSERT inside returns from this method
    // only, not from the test that called it.
    void fill()
    {
        m.Decl->Open();
        // Some of these tables may already be open at this point, so each is opened only when it
        // is not active.
        for (TcdsTable *t : {m.decl_reg, m.Decl_dkd, m.Doblist, m.ODoc, m.ODoc_d})
            if (!t->Active())
                t->Open();
        // All seed rows are appended between this push and the matching pop, and the declaration
        // is located only after the pop. The two calls have to stay paired.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_cmrNd},
                                      {QStringLiteral("TYP_DCL"), 40},
                                      {QStringLiteral("G022"), QStringLiteral("ООО ОТПРАВИТЕЛЬ")},
                                      {QStringLiteral("G023"), QStringLiteral("МИНСК")},
                                      {QStringLiteral("G15"), QStringLiteral("БЕЛАРУСЬ")},
                                      {QStringLiteral("G082"), QStringLiteral("ООО ПОЛУЧАТЕЛЬ")},
                                      {QStringLiteral("G084C"), QStringLiteral("7700000000")},
                                      {QStringLiteral("G083"), QStringLiteral("МОСКВА")},
                                      {QStringLiteral("G17B"), QStringLiteral("РОССИЯ")},
                                      {QStringLiteral("G06"), QStringLiteral("12")},
                                      {QStringLiteral("G222"), QStringLiteral("1500")},
                                      {QStringLiteral("G202"), QStringLiteral("FCA")},
                                      {QStringLiteral("G2021"), QStringLiteral("МИНСК")},
                                      {QStringLiteral("G542"), QDate(2025, 3, 4)}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_cmrNd}});
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_cmrNd},
                                         {QStringLiteral("G32"), 1},
                                         {QStringLiteral("G33"), QStringLiteral("8471300000")},
                                         {QStringLiteral("G312"), QStringLiteral("НОУТБУКИ")},
                                         {QStringLiteral("G35"), 10.5},
                                         {QStringLiteral("G311"), QStringLiteral("7")},
                                         {QStringLiteral("G313"), QStringLiteral("КОРОБКИ")}});
        // The package count of the second item is text, not a number, and its G313 is not set. Its
        // weight of 2 still has to be added to the 10.5 of the first item.
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_cmrNd},
                                         {QStringLiteral("G32"), 2},
                                         {QStringLiteral("G33"), QStringLiteral("8471410000")},
                                         {QStringLiteral("G312"), QStringLiteral("ПЛАНШЕТЫ")},
                                         {QStringLiteral("G35"), 2},
                                         {QStringLiteral("G311"), QStringLiteral("нет")}});
        // Adds one vehicle of box 18 with up to two trailers. The arguments are read as UTF-8, so
        // Cyrillic numbers would work as well.
        const auto dkd = [&](const char *number, const char *t1, const char *t2) {
            TDmWorkplace::append(m.Decl_dkd, {{QStringLiteral("ND"), s_cmrNd},
                                              {QStringLiteral("NGR"), QStringLiteral("18")},
                                              {QStringLiteral("NTRANS"), QString::fromUtf8(number)},
                                              {QStringLiteral("NTRANS1"), QString::fromUtf8(t1)},
                                              {QStringLiteral("NTRANS2"), QString::fromUtf8(t2)}});
        };
        dkd("A001AA/AB1", "AB1234", "");
        // A wholly empty vehicle between two filled ones. It leaves an empty place in G06 of form
        // 1 and an empty line in G251 of form 2, but no line in G251 or G252 of form 1.
        dkd("", "", "");
        dkd("B002BB", "CD5678", "EF9012");
        m.PopChangeLock();
        // CreateCMR is given no declaration number, so the declaration has to be current before it
        // is called.
        ASSERT_TRUE(m.LocateDecl(s_cmrNd));
        // Appending left the second item as the last one added. The check of G08 expects КОРОБКИ,
        // which only the first item has, so that item must be current.
        m.Doblist->First();
        if (!dd->CMR->Active())
            dd->CMR->Open();
    }

    // Counts the notes stored under this declaration's number, which shows whether a call wrote a
    // note regardless of what it returned.
    int stored() const { return m_w.count(dd->CMR, s_cmrNd); }

    // The steps build on each other: the number of stored notes goes 0, 0, 1, 1, 2, 3, 3. The
    // expected answers of CreateCMR add up in the same way: 1 when there were no notes or 3 when
    // there were, plus 4 for a new note of form 1 or 8 for one of form 2.
    void run()
    {
        fill();
        {
            // an empty table and No: nothing made
            TDialogAnswers answers;
            answers.answer(idNo);
            EXPECT_EQ(CreateCMR(false, 1, nullptr), 1);
            EXPECT_EQ(stored(), 0);
        }
        {
            // Cancel to the form question: nothing made
            TDialogAnswers answers;
            // Yes to making a note leads to the second question, about the form. Cancelling there
            // must undo the first Yes, so the answer stays 1 with nothing added.
            answers.answer(idYes);
            answers.answer(idCancel);
            EXPECT_EQ(CreateCMR(false, 1, nullptr), 1);
            EXPECT_EQ(stored(), 0);
        }
        {
            TDialogAnswers answers;
            answers.answer(idYes);
            answers.answer(idYes); // form 1
            // Form 2 is passed, but Yes to the question about form 1 decides: the answer carries
            // 4, not 8, and the stored FORM is 1.
            EXPECT_EQ(CreateCMR(false, 2, nullptr), 1 + 4);
            EXPECT_EQ(answers.texts(), (QStringList{QStringLiteral("CMR не найдена! Сделать новую?"),
                                                    QStringLiteral("Создать CMR по форме № 1 ?")}));
        }
        EXPECT_EQ(stored(), 1);
        EXPECT_EQ(CmrField("FORM"), "1");
        EXPECT_EQ(CmrField("NPP"), "1");
        EXPECT_EQ(CmrField("G011"), "ООО ОТПРАВИТЕЛЬ");
        EXPECT_EQ(CmrField("G012"), "МИНСК");
        // The receiver's name and the number from G084C, joined by a blank.
        EXPECT_EQ(CmrField("G021"), "ООО ПОЛУЧАТЕЛЬ 7700000000");
        EXPECT_EQ(CmrField("G022"), "МОСКВА");
        EXPECT_EQ(CmrField("G032"), "РОССИЯ");
        // Taken from G06 of the declaration, not from the package counts of the goods items, which
        // are 7 and a word.
        EXPECT_EQ(CmrField("G07"), "12");
        EXPECT_EQ(CmrField("G08"), "КОРОБКИ") << "the current goods item";
        // One line for each goods item, code and description joined by a blank, with no line break
        // after the last.
        EXPECT_EQ(CmrField("G09"), "8471300000 НОУТБУКИ\r\n8471410000 ПЛАНШЕТЫ");
        EXPECT_EQ(CmrField("G06"), "A001AA/AB1, , B002BB") << "no marks on the goods item: the vehicles";
        EXPECT_EQ(CmrField("G251"), "A001AA\r\nB002BB\r\n")
            << "the part before the first \"/\", empty skipped";
        // One line for each vehicle that has trailers. The two trailers of the third vehicle are
        // joined by ";", and unlike G09 the last line ends with a break too.
        EXPECT_EQ(CmrField("G252"), "AB1234\r\nCD5678;EF9012\r\n");
        // The weights of both goods items, 10.5 + 2.
        EXPECT_EQ(CmrField("G11"), "12.5");
        EXPECT_EQ(CmrField("G151"), "FCA МИНСК");
        EXPECT_EQ(CmrField("G212"), "04.03.2025");
        EXPECT_TRUE(CmrField("G161").empty()) << "no carrier outside calculation condition 24";

        // with notes present: not forced makes nothing; forced form 2 answers 3 + 8
        EXPECT_EQ(CreateCMR(false, 1, nullptr), 3);
        EXPECT_EQ(stored(), 1);
        EXPECT_EQ(CreateCMR(true, 2, nullptr), 3 + 8);
        EXPECT_EQ(stored(), 2);
        EXPECT_EQ(CmrField("FORM"), "2");
        EXPECT_EQ(CmrField("NPP"), "2");
        EXPECT_EQ(CmrField("G09"), "8471300000 НОУТБУКИ\r\n8471410000 ПЛАНШЕТЫ\r\nКОРОБКИ")
            << "goods text, packages of the goods item, no document line, no value";
        // Nothing is cut at the slash here, and the empty vehicle keeps its line, so the three
        // vehicles give three lines.
        EXPECT_EQ(CmrField("G251"), "A001AA/AB1\r\n\r\nB002BB\r\n") << "form 2 keeps the whole numbers";
        EXPECT_TRUE(CmrField("G252").empty());

        // from another document of the declaration: its goods and its own texts
        TDmWorkplace::append(m.ODoc, {{QStringLiteral("ND"), s_cmrNd},
                                      {QStringLiteral("ID"), 501},
                                      {QStringLiteral("Type"), 1},
                                      {QStringLiteral("G02"), QStringLiteral("ФИРМА\r\nГОРОД")},
                                      {QStringLiteral("G444"), QStringLiteral("КОНТРАКТ 1")},
                                      {QStringLiteral("Num"), QStringLiteral("77")},
                                      {QStringLiteral("Dat"), QDate(2025, 2, 1)}});
        // MainID repeats the ID of the document, 501, which is what ties this goods row to it.
        TDmWorkplace::append(m.ODoc_d, {{QStringLiteral("ND"), s_cmrNd},
                                        {QStringLiteral("MainID"), 501},
                                        {QStringLiteral("G32"), 1},
                                        {QStringLiteral("G33"), QStringLiteral("9403")},
                                        {QStringLiteral("G312"), QStringLiteral("СТОЛЫ")},
                                        {QStringLiteral("G311"), QStringLiteral("3")}});
        // The document is passed as a data set and not by its ID, so the record current in it
        // matters. ODoc holds just the one row appended above.
        EXPECT_EQ(CreateCMR(true, 1, m.ODoc), 3 + 4);
        // The line break inside the document's G02 has become a blank.
        EXPECT_EQ(CmrField("G031"), "ФИРМА ГОРОД");
        EXPECT_EQ(CmrField("G051"), "КОНТРАКТ 1");
        EXPECT_EQ(CmrField("G07"), "3") << "the packages of the document's goods";
        EXPECT_EQ(CmrField("G09"), "9403 СТОЛЫ");
        EXPECT_EQ(CmrField("NUMCMR"), "77");
        EXPECT_EQ(CmrField("G011"), "ООО ОТПРАВИТЕЛЬ") << "the sender stays the declaration's";
        EXPECT_TRUE(CmrField("G022").empty()) << "not set from a document";
        EXPECT_EQ(stored(), 3);

        // a blocked declaration: refused before anything is asked or written
        m.Decl->Edit();
        // The block is an ordinary field holding the word Да, and it is posted before the call, so
        // CreateCMR meets it as a saved value.
        m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QStringLiteral("Да"));
        m.Decl->Post();
        {
            TDialogAnswers answers;
            EXPECT_THROW_TEXT(CreateCMR(true, 1, nullptr), EZRNError,
                              "Невозможно создать CMR: декларация заблокирована.");
            // No answers were queued, and the list of question texts is empty, so the refusal came
            // before the first question.
            EXPECT_TRUE(answers.texts().isEmpty());
        }
        EXPECT_EQ(stored(), 3);
    }

    // Both references lead into the caller's workplace, which has to outlive the scenario.
    Tdm &m;
    TDmWorkplace &m_w;
};

TEST(Cmr, CreatesAndFillsNotesOfTheDeclaration)
{
    TDmWorkplace w;
    TCmrScenario(w).run();
}

TEST(CmrPg, CreatesAndFillsNotesOfTheDeclaration)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace and therefore destroyed after it, so the workplace is gone
    // before its database is.
    TPgDataDatabase database("cmr_data_");
    TDmWorkplace w(database.Configure());
    TCmrScenario(w).run();
}

TEST(CmrText, CopyBeforeSlash)
{
    // The text holds two slashes, and the cut is made at the first. A text without a slash comes
    // back whole, and one that starts with a slash gives an empty string.
    EXPECT_EQ(CopyBeforeSlash(QStringLiteral("A001AA/AB12/X")), "A001AA");
    EXPECT_EQ(CopyBeforeSlash(QStringLiteral("A001AA")), "A001AA");
    EXPECT_EQ(CopyBeforeSlash(QStringLiteral("/AB12")), "");
}

TEST(TfmCMRList, OpensCopiesAndDeletesNotes)
{
    TDmWorkplace w;
    TCmrScenario scenario(w);
    scenario.fill();
    // Forced, so the note is made although the table is empty, and of form 2, which decides the
    // window kind expected below.
    CreateCMR(true, 2, nullptr);
    ComPtr<TCmrShowWindow> host(new TCmrShowWindow);
    ComPtr<TfmCMRList> list(new TfmCMRList(nullptr, static_cast<IZRNShowWindow *>(host.get())));
    // pictures of each step for a look under Xvfb (DECLDESK_SCREENSHOT_DIR)
    const QString shots = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/cmr-list"));
    list->resize(1100, 260);
    list->show();
    // Runs the pending events first so that the picture shows the finished step, and fails the
    // test when the picture cannot be saved.
    const auto shot = [&](const char *name) {
        QApplication::processEvents();
        EXPECT_TRUE(SaveWidgetScreenshot(
            list.get(), shots + QStringLiteral("/cmr-list-%1.png").arg(QLatin1String(name))));
    };
    shot("1-created");
    EXPECT_EQ(list->windowTitle(), "Список CMR");
    // An ASSERT, because the lines below take columns 0 and 9 and must not run with fewer than
    // ten.
    ASSERT_EQ(list->Grid()->ColumnCount(), 10);
    EXPECT_EQ(list->Grid()->Column(0)->TitleCaption(), "Тип");
    EXPECT_EQ(list->Grid()->Column(9)->TitleCaption(), "Перевозчик");

    // Enter opens the note of its form, and goes no further
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent returns true only when the key was handled.
    EXPECT_TRUE(QApplication::sendEvent(list->Grid(), &enter));
    EXPECT_EQ(list->RequestedKind(), wkCmrNote2);
    // The requested kind is known at once, but the main window hears of it through the event loop,
    // so the events have to run before the host is checked.
    CmrWaitShown(*host, 1);
    EXPECT_EQ(host->shown, QList<int>{wkCmrNote2}) << "the main window opens the note of form 2";

    list->Item(QStringLiteral("CopyCMR"))->Click();
    EXPECT_EQ(scenario.stored(), 2);
    EXPECT_EQ(CmrField("FORM"), "2");
    // The copy becomes the current note, which is why CmrField reads its number and not that of
    // the source.
    EXPECT_EQ(CmrField("NPP"), "2") << "the copy is numbered after the last";
    EXPECT_EQ(CmrField("G011"), "ООО ОТПРАВИТЕЛЬ");
    shot("2-copied");

    list->Item(QStringLiteral("NewCMR"))->Click();
    shot("3-added");
    EXPECT_EQ(scenario.stored(), 3);
    EXPECT_EQ(CmrField("FORM"), "2") << "the form of the current note";

    {
        TDialogAnswers answers;
        answers.answer(idNo);
        list->Item(QStringLiteral("DelCMR"))->Click();
        EXPECT_EQ(scenario.stored(), 3);
        // The same answers object is loaded in two stages. No leaves all three notes; then one Yes
        // for each of the two clicks brings them down from 3 to 1.
        answers.answer(idYes);
        answers.answer(idYes);
        list->Item(QStringLiteral("DelCMR"))->Click();
        list->Item(QStringLiteral("DelCMR"))->Click();
        EXPECT_EQ(scenario.stored(), 1);
        EXPECT_EQ(CmrField("NPP"), "1") << "the rest renumbered";
        shot("4-deleted");
    }
    {
        TDialogAnswers answers;
        answers.answer(idYes);
        list->Item(QStringLiteral("DelCMR"))->Click();
    }
    EXPECT_EQ(scenario.stored(), 0);
    EXPECT_FALSE(list->isVisible()) << "the last note gone, the window closes";
}

} // namespace
