// SPDX-License-Identifier: GPL-3.0-or-later
// The phrase dictionary on the workplace's database (SQLite, and the run's
// PostgreSQL server for the instances named Pg): the duplicate test, adding
// values and records, the window's results and the last chosen phrase.
#include "declaration/editors/frase.h"
#include "declaration/model/phrases.h"
#include "declaration/tests/dm_fixture.h"

#include "data/client/cdstable.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "tests/support/screenshot.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

namespace {

// Runs the same phrase tests on two databases: the bool parameter chooses PostgreSQL when true and
// SQLite when false. SetUp builds the server database if it is wanted, starts a workplace on it
// and opens the phrase table; TearDown releases them in the opposite order. Tests store phrases
// through the add functions and read them back by an existence test, a row count or the phrase
// window. The window is modal, so its handler has to be queued with onWindow before the call that
// opens it, and messages are collected in `answers`.
class PhrasesDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            DECLDESK_REQUIRE_PG();
            pg = std::make_unique<TPgDataDatabase>("phr_data_");
        }
        // The workplace takes its configuration from the server database, so `pg` has to exist
        // first. Without it an empty function is passed and the workplace keeps its default
        // database.
        w = std::make_unique<TDmWorkplace>(pg ? pg->Configure() : std::function<void(IZRNConfig *)>{});
        dd->Frase->Open();
    }
    void TearDown() override
    {
        // The workplace goes first because it was configured to use the database that `pg` owns.
        w.reset();
        pg.reset();
    }
    // The group's rows, read from the database.
    int rows(const QString &group)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->Frase);
        // The statement below carries its own double quotes around the table and column names, and
        // they have to reach the database as written.
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"Grafa\" = :G").arg(dd->Frase->TableName));
        // The group is compared as it stands in the table, so callers pass it in upper case, the
        // form in which the tests find groups stored.
        q->ParamByName(QStringLiteral("G"))->SetValue(group);
        q->Open();
        return q->Fields(0)->AsInteger();
    }
    // Runs `check` on the phrase window once it is shown modally.
    static void onWindow(const std::function<void(TfmFrase *)> &check)
    {
        // The zero timer fires once the modal window runs its event loop, so this has to be called
        // before the window is opened. `check` must end the window, by done, reject or an action
        // that closes it; otherwise the call under test does not return. The function is copied
        // into the timer's lambda, but what it captured by reference must live until the window
        // closes.
        QTimer::singleShot(0, [check] {
            auto *window = qobject_cast<TfmFrase *>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            check(window);
        });
    }

    TDmSettings settings;
    std::unique_ptr<TPgDataDatabase> pg;
    TDialogAnswers answers;
    std::unique_ptr<TDmWorkplace> w;
};

TEST_P(PhrasesDb, SecondAddOfTheSamePhraseWarnsOrStaysSilent)
{
    // The group is given in mixed case here and in upper case below. The second add is refused, so
    // both spellings name the same group.
    EXPECT_EQ(AddPhraseValues(QStringLiteral("ctG31"), {QStringLiteral("ТРУБЫ")}, 0), 1);
    EXPECT_EQ(answers.texts().value(0), QStringLiteral("Запись добавлена в список"));
    EXPECT_TRUE(PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1")},
                             {QStringLiteral("CTG31"), QStringLiteral("ТРУБЫ")}));

    EXPECT_EQ(AddPhraseValues(QStringLiteral("CTG31"), {QStringLiteral("ТРУБЫ")}, 0), 0);
    EXPECT_EQ(answers.texts().value(1), QStringLiteral("Запись уже находится в списке фраз"));
    // The last argument chooses the manner: 0 reports the result in a message, 1 stays silent. The
    // duplicate is refused either way, and the number of messages stays at 2.
    EXPECT_EQ(AddPhraseValues(QStringLiteral("CTG31"), {QStringLiteral("ТРУБЫ")}, 1), 0);
    EXPECT_EQ(answers.shown().size(), 2);
    EXPECT_EQ(rows(QStringLiteral("CTG31")), 1);
    // the group is stored in upper case and the new phrase is a favourite
    EXPECT_EQ(dd->Frase->FieldByName(QStringLiteral("Grafa"))->AsString(), QStringLiteral("CTG31"));
    EXPECT_TRUE(
        dd->IsFavourite(dd->Frase->TableName, dd->Frase->FieldByName(QStringLiteral("GUID"))->AsString()));
}

TEST_P(PhrasesDb, DatesTakeNoPartInTheDuplicateTest)
{
    const QStringList names{QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("D1")};
    // 45000 is the day number of 15 March 2023, and D1 is read back as that date. The later add
    // differs in nothing but the day, 45001, and is refused as a duplicate.
    EXPECT_EQ(AddPhrase(names, {QStringLiteral("T_DOC"), QStringLiteral("ИНВОЙС"), 45000.0}, 1), 1);
    EXPECT_EQ(DateTimeToQDate(dd->Frase->FieldByName(QStringLiteral("D1"))->AsDateTime()),
              QDate(2023, 3, 15));
    EXPECT_EQ(AddPhrase(names, {QStringLiteral("T_DOC"), QStringLiteral("ИНВОЙС"), 45001.0}, 1), 0);
    // an empty value matches a column that was left empty
    EXPECT_TRUE(PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("F2")},
                             {QStringLiteral("T_DOC"), QStringLiteral("ИНВОЙС"), QString()}));
    // The same group with another F1 is not found, so the match rests on the values and not on the
    // group alone.
    EXPECT_FALSE(PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1")},
                              {QStringLiteral("T_DOC"), QStringLiteral("СЧЕТ")}));
    EXPECT_EQ(rows(QStringLiteral("T_DOC")), 1);
}

TEST_P(PhrasesDb, LongTextIsCutAfterOneQuestionOrNotAddedAtAll)
{
    // 250 characters against a limit of 200, so 50 are lost from each of the two columns.
    const QString longText(250, u'Я');
    // No leaves nothing behind: the function answers 0 and the group has no row, not even a
    // shortened one.
    answers.answer(idNo);
    EXPECT_EQ(AddPhraseValues(QStringLiteral("G31"), {longText, longText}, 0), 0);
    EXPECT_EQ(rows(QStringLiteral("G31")), 0);

    answers.answer(idYes); // one question for the row, F2 is cut silently after it
    EXPECT_EQ(AddPhraseValues(QStringLiteral("G31"), {longText, longText}, 0), 1);
    EXPECT_EQ(answers.texts().value(1),
              QStringLiteral("В справочнике фраз можно сохранить сведения длиной не более 200 "
                             "символов. Часть данных будет потеряна. Продолжить?"));
    EXPECT_EQ(answers.texts().value(2), QStringLiteral("Запись добавлена в список"));
    // No reply is left in the queue, so the queued Yes was used for the one question.
    EXPECT_EQ(answers.pending(), 0);
    // Reads the table again, so the lengths checked are those that were stored and not those in
    // the client's copy.
    dd->Frase->Refresh();
    ASSERT_TRUE(dd->Frase->Locate(QStringLiteral("Grafa"), QStringLiteral("G31"), {}));
    EXPECT_EQ(dd->Frase->FieldByName(QStringLiteral("F1"))->AsString(), longText.left(200));
    EXPECT_EQ(dd->Frase->FieldByName(QStringLiteral("F2"))->AsString(), longText.left(200));

    // silent mode cuts without asking
    EXPECT_EQ(AddPhraseValues(QStringLiteral("G31S"), {longText}, 1), 1);
    // Two questions and one confirmation were shown before the silent add, and it brought no
    // fourth.
    EXPECT_EQ(answers.shown().size(), 3);
}

TEST_P(PhrasesDb, RecordIsAddedThroughItsPhraseList)
{
    TcdsTable *g44 = w->dm->Decl_G44;
    ASSERT_FALSE(g44->FraseList.isEmpty());
    g44->Open();
    g44->Append();
    // An entry of the phrase list reads "field=column": the part before the sign names the field
    // of the record, the part after it the phrase column that takes its value.
    const QString field = g44->FraseList.first().section(u'=', 0, 0);
    const QString column = g44->FraseList.first().section(u'=', 1);
    g44->FieldByName(field)->SetAsString(QStringLiteral("01011"));
    // The record is still being appended and is cancelled right after, so the phrase is built from
    // the values in the open row, without a post. The lower-case name becomes the group DECL_G44.
    EXPECT_EQ(AddRecordAsPhrase(QStringLiteral("decl_g44"), g44, 1), 1);
    g44->Cancel();
    EXPECT_TRUE(PhraseExists({QStringLiteral("GRAFA"), column},
                             {QStringLiteral("DECL_G44"), QStringLiteral("01011")}));
}

TEST_P(PhrasesDb, WindowHandsBackTheChosenPhraseWithLineBreaks)
{
    EXPECT_EQ(AddPhraseValues(QStringLiteral("IND_TEXT"),
                              {QStringLiteral("ПЕРВАЯ|ВТОРАЯ"), QStringLiteral("Б")}, 1),
              1);
    // A phrase of another group. It must not show up in the window below, where one row is
    // expected.
    EXPECT_EQ(AddPhraseValues(QStringLiteral("OTHER"), {QStringLiteral("ЧУЖАЯ")}, 1), 1);
    const QStringList columns{QStringLiteral("F1"), QStringLiteral("F2")};
    // A title may have two parts divided by a slash; the column's caption is the last part, here
    // "Да или нет".
    const QStringList titles{QStringLiteral("Текст"), QStringLiteral("Признак/Да или нет")};

    int shownRows = -1;
    QString secondTitle;
    onWindow([&](TfmFrase *window) {
        shownRows = window->PhraseTable()->RecordCount();
        TColumnEh *second = FindGridColumn(window->KlassGrid, QStringLiteral("F2"));
        secondTitle = second ? second->TitleCaption() : QString();
        // The window title takes the part of the caption before the bar: "Особые отметки|гр. 44"
        // gives "Особые отметки".
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Фразы [Особые отметки]"));
        // The picture is taken in the SQLite run alone, as both runs would write the same
        // phrases.png.
        if (!GetParam()) {
            EXPECT_TRUE(SaveWidgetScreenshot(window, ScreenshotFolder(QCoreApplication::applicationDirPath() +
                                                                      QStringLiteral("/screenshots")) +
                                                         QStringLiteral("/phrases.png")));
        }
        // Ctrl+Enter in the grid inserts the phrase
        window->KlassGrid->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        // sendEvent delivers the key at once, so the window handles it inside this handler.
        // Nothing else here closes the window: the key press itself has to end it with the insert
        // result.
        QApplication::sendEvent(window->KlassGrid, &press);
    });
    EXPECT_EQ(TfmFrase::ShowForControl(QStringLiteral("Особые отметки|гр. 44"), QStringLiteral("ind_text"),
                                       columns, titles),
              TfmFrase::InsertPhraseResult);
    EXPECT_EQ(shownRows, 1);
    EXPECT_EQ(secondTitle, QStringLiteral("Да или нет"));
    // The bar in the stored text stands for a line break and comes back as one. The raw columns
    // remain available as "name=value" entries.
    EXPECT_EQ(LastChosenPhrase().Text(1), QStringLiteral("ПЕРВАЯ\r\nВТОРАЯ"));
    EXPECT_TRUE(LastChosenPhrase().fields.contains(QStringLiteral("F2=Б")));

    // several marked rows come back one list each
    EXPECT_EQ(AddPhraseValues(QStringLiteral("IND_TEXT"), {QStringLiteral("ТРЕТЬЯ")}, 1), 1);
    onWindow([](TfmFrase *window) {
        window->KlassGrid->SelectAllRows();
        window->done(QDialog::Accepted);
    });
    QList<QStringList> chosen;
    EXPECT_EQ(
        ChoosePhrases(QStringLiteral("Отметки"), QStringLiteral("IND_TEXT"), columns, true, chosen, titles),
        QDialog::Accepted);
    // Two rows of IND_TEXT were marked. The phrase of the group OTHER is not among them, although
    // it is in the same table.
    EXPECT_EQ(chosen.size(), 2);
}

TEST_P(PhrasesDb, EmptyGroupAnswersNoPhrases)
{
    // The window is accepted, yet the answer is NoPhrasesResult, since there is no row to hand
    // back.
    onWindow([](TfmFrase *window) { window->done(QDialog::Accepted); });
    EXPECT_EQ(ShowPhrases(QStringLiteral("Фразы"), QStringLiteral("NOTHING"), {QStringLiteral("F1")}, {},
                          nullptr, {}),
              TfmFrase::NoPhrasesResult);
    // No handler is queued for this call, so a group made of blanks has to be answered without a
    // window that waits for the user.
    EXPECT_EQ(
        ShowPhrases(QStringLiteral("Фразы"), QStringLiteral("  "), {QStringLiteral("F1")}, {}, nullptr, {}),
        TfmFrase::NoPhrasesResult);
}

TEST_P(PhrasesDb, RowAddedInTheWindowTakesTheGroup)
{
    onWindow([](TfmFrase *window) {
        TcdsTable *t = window->PhraseTable();
        t->Append();
        t->FieldByName(QStringLiteral("F1"))->SetAsString(QStringLiteral("НОВАЯ"));
        t->FieldByName(TFormPreferido::PreferidoField)->SetAsBoolean(true);
        // The test fills F1 and the favourite mark but not the group; the window has to add that
        // itself. The row is posted here, so rejecting the window afterwards does not take it
        // back.
        t->Post();
        window->done(QDialog::Rejected);
    });
    // Runs after the handler was queued but before the window opens. It is a silent add, so no
    // message box comes between that could run the timer too early.
    AddPhraseValues(QStringLiteral("CTG312"), {QStringLiteral("СТАРАЯ")}, 1);
    ShowPhrases(QStringLiteral("Фразы"), QStringLiteral("ctg312"), {QStringLiteral("F1")}, {}, nullptr, {});
    dd->Frase->Refresh();
    ASSERT_TRUE(dd->Frase->Locate(QStringLiteral("Grafa;F1"),
                                  QVariantList{QStringLiteral("CTG312"), QStringLiteral("НОВАЯ")}, {}));
    EXPECT_TRUE(
        dd->IsFavourite(dd->Frase->TableName, dd->Frase->FieldByName(QStringLiteral("GUID"))->AsString()));
}

// The service the scripts and the document windows ask for: values added as a
// phrase of the key, a chosen phrase handed back by its column names.
TEST_P(PhrasesDb, TheServiceAddsValuesAndHandsBackTheChosenPhrase)
{
    const ComPtr<IZRNPhraseDictionary> service = CreatePhraseDictionaryService();
    ComPtr<TZRNStringsAdapter> values = TZRNStringsAdapter::Create();
    values->SetValue(QStringLiteral("F1"), QStringLiteral("Капитан Гастелло"));
    values->SetValue(QStringLiteral("F2"), QStringLiteral("RU"));
    // The values are stored and S_OK is answered with no window handler queued. The key is given
    // in lower case and the phrase is found under CTG2192.
    EXPECT_EQ(service->ShowWithValues(QStringLiteral("ctg2192"), values.get()), S_OK);
    EXPECT_TRUE(
        PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("F2")},
                     {QStringLiteral("CTG2192"), QStringLiteral("Капитан Гастелло"), QStringLiteral("RU")}));

    ComPtr<TZRNStringsAdapter> columns = TZRNStringsAdapter::Create();
    // The entries pair a phrase column with the title shown for it, so F2 is headed "Флаг" in the
    // window.
    columns->Add(QStringLiteral("F1=Наименование"));
    columns->Add(QStringLiteral("F2=Флаг"));
    QString shownTitle;
    onWindow([&shownTitle](TfmFrase *window) {
        TColumnEh *second = FindGridColumn(window->KlassGrid, QStringLiteral("F2"));
        shownTitle = second ? second->TitleCaption() : QString();
        window->done(QDialog::Accepted);
    });
    ComPtr<TZRNStringsAdapter> record = TZRNStringsAdapter::Create();
    EXPECT_EQ(service->ShowPhrases(QStringLiteral("CTG2192"), QStringLiteral("Наименование судна"),
                                   columns.get(), record.get()),
              S_OK);
    EXPECT_EQ(shownTitle, QStringLiteral("Флаг"));
    EXPECT_EQ(record->GetValue(QStringLiteral("F1")), QStringLiteral("Капитан Гастелло"));
    EXPECT_EQ(record->GetValue(QStringLiteral("F2")), QStringLiteral("RU"));

    onWindow([](TfmFrase *window) { window->reject(); });
    ComPtr<TZRNStringsAdapter> none = TZRNStringsAdapter::Create();
    // A rejected window is not an error: S_FALSE is answered and the record passed in stays empty,
    // so a caller can tell a cancel from a choice.
    EXPECT_EQ(service->ShowPhrases(QStringLiteral("CTG2192"), QString(), columns.get(), none.get()), S_FALSE);
    EXPECT_EQ(none->GetCount(), 0);
}

// The two instances have different prefixes, so the runs can be told apart and filtered by name.
INSTANTIATE_TEST_SUITE_P(Sqlite, PhrasesDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, PhrasesDb, ::testing::Values(true));

} // namespace
