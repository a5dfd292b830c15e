// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/dbgrid.h"
#include "platform/db/field.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxpreview.h"
#include "reference/currency/fmconversion.h"
#include "reference/currency/fmvaluta.h"
#include "reference/currency/ratechart.h"
#include "reference/currency/valutamanager.h"
#include "reference/tests/currency_fixture.h"
#include "tests/support/screenshot.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

namespace {

// Midnight of the current day. The tests subtract whole days from it and compare it with stored
// rate dates, so it must not carry a time of day.
TDateTime CurToday()
{
    return QDateTimeToDateTime(QDate::currentDate().startOfDay());
}

// Runs `step` on the next modal window (the rate editor, the history) once it is up.
void OnNextModal(std::function<void(QWidget *)> step)
{
    // Has to be called before the window is opened: opening it blocks the test in a nested event
    // loop, and the timer fires from there. If no modal window is up after 100 rounds of events,
    // step receives null.
    QTimer::singleShot(0, [step] {
        for (int i = 0; i < 100 && !QApplication::activeModalWidget(); ++i)
            QApplication::processEvents();
        step(QApplication::activeModalWidget());
    });
}

// The window on the shipped classifier with the sample rates of today.
class TfmValutaTest : public TCurrencyHost
{
protected:
    void SetUp() override
    {
        TCurrencyHost::SetUp();
        if (HasFatalFailure())
            return;
        // The rates must be in the archive before the tests prepare the window, because Prepare
        // shows the rates found for its day.
        ASSERT_GT(FillSampleRates(&val, CurToday()), 0);
        form = std::make_unique<TfmValuta>();
    }
    void TearDown() override
    {
        // The window works on the tables of val, so it has to go before the base closes them.
        form.reset();
        TCurrencyHost::TearDown();
    }
    // Writes a picture when a screenshot folder is set up and otherwise does nothing, so the tests
    // do not depend on it.
    void shoot(QWidget *widget, const char *name)
    {
        const QString folder = ScreenshotFolder(QString());
        if (!folder.isEmpty())
            SaveWidgetScreenshot(widget, folder + u'/' + QLatin1String(name) + QStringLiteral(".png"));
    }
    // Reads the current row of Valname, which the windows share. That is how a test sees where a
    // search, a choice or a second window left the position.
    QString current(const char *field) { return val.Valname->FieldByName(QLatin1String(field))->AsString(); }

    std::unique_ptr<TfmValuta> form;
};

} // namespace

// Date 0 makes Prepare take today, and the window starts with filter 2, the daily currencies.
// Filter 0 shows the whole classifier, so its row count has to be larger.
TEST_F(TfmValutaTest, ListsTheDailyCurrenciesWithTheRatesOfTheDay)
{
    form->Prepare(0, QString(), 0);
    EXPECT_EQ(form->Filter, 2);
    EXPECT_DOUBLE_EQ(form->ViewDate, CurToday());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Ежедневные курсы валют"));
    // The window is not shown yet, and isVisible would be false for each child; isVisibleTo tells
    // whether the button would appear with its parent.
    EXPECT_FALSE(form->findChild<QPushButton *>(QStringLiteral("btnChoose"))->isVisibleTo(form.get()));
    const int daily = val.Valname->RecordCount();
    EXPECT_GT(daily, 10);
    ASSERT_TRUE(val.Valname->Locate(QStringLiteral("BUK"), QStringLiteral("USD")));
    EXPECT_DOUBLE_EQ(val.Valname->FieldByName(QStringLiteral("OKURS"))->AsFloat(), 90);
    EXPECT_EQ(val.Valname->FieldByName(QStringLiteral("OKURS"))->DisplayText(), QStringLiteral("90.0000"));
    form->SetFilter(0);
    EXPECT_GT(val.Valname->RecordCount(), daily);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Все валюты"));
    EXPECT_EQ(form->Grid()->ColumnCount(), 9);
    form->SetFilter(2);
    form->show();
    form->ShowMissingRatesHint();
    // The hint is not given on Fridays and Saturdays, so the expected value follows the day on
    // which the test is run.
    const int day = QDate::currentDate().dayOfWeek();
    EXPECT_EQ(form->BalloonHint()->isVisible(), day != Qt::Friday && day != Qt::Saturday)
        << "the sample rates are too few to count as loaded";
    shoot(form.get(), "currency-rates");
}

TEST_F(TfmValutaTest, OpensAtACodeByDigitsOrLettersAndLeavesAnUnknownOneAlone)
{
    form->Prepare(0, QStringLiteral("JPY"), 0);
    EXPECT_EQ(current("KOD"), QStringLiteral("392")) << "letters: by BUK";
    EXPECT_EQ(form->Filter, 2) << "a daily currency";
    // Sets up a state that differs from what Prepare would choose, filter 0 and the yuan current,
    // so that the second window can be seen to keep both for a code it does not find.
    form->SetFilter(0);
    ASSERT_TRUE(val.Valname->Locate(QStringLiteral("KOD"), QStringLiteral("156")));
    TfmValuta other;
    other.Prepare(0, QStringLiteral("000"), 0);
    EXPECT_EQ(other.Filter, 0) << "the filter stays";
    EXPECT_EQ(current("KOD"), QStringLiteral("156")) << "the position stays";
}

// A rate set on Saturday 13.01 is still good on Sunday and on Monday, one and two days later, and
// outdated on Tuesday, after three. The cases also show that the group matters: group 3 marks a
// rate even on its own day, and group 2 does not mark one that is a week old.
TEST_F(TfmValutaTest, MarksOutdatedRatesByTheGapAllowedAfterAWeekend)
{
    const TDateTime saturday = CurDay(2024, 1, 13);
    const struct
    {
        const char *code;
        int group;
        // The day the rate was set; 0 means that the row has none, and then nothing is marked.
        TDateTime rateDate;
        // The day shown in the window. It has to be set before the question, since IsRateOutdated
        // measures the gap from the window's own date.
        TDateTime shown;
        bool outdated;
    } cases[] = {
        {"840", 1, saturday, CurDay(2024, 1, 14), false}, // Sunday: a day allowed
        {"840", 1, saturday, CurDay(2024, 1, 15), false}, // Monday: two days
        {"840", 1, saturday, CurDay(2024, 1, 16), true},  // Tuesday
        {"840", 1, CurDay(2024, 1, 16), CurDay(2024, 1, 16), false},
        {"643", 3, saturday, CurDay(2024, 1, 20), false}, // the rouble never
        {"810", 1, saturday, CurDay(2024, 1, 20), false}, // nor the old rouble
        {"978", 3, CurDay(2024, 1, 16), CurDay(2024, 1, 16), true},
        {"978", 2, saturday, CurDay(2024, 1, 20), false},
        {"978", 1, 0, CurDay(2024, 1, 20), false}, // no rate date
    };
    form->Prepare(0, QString(), 0);
    for (const auto &c : cases) {
        form->SetViewDate(c.shown);
        EXPECT_EQ(form->IsRateOutdated(QLatin1String(c.code), c.group, c.rateDate), c.outdated)
            << c.code << " group " << c.group << " on "
            << DateTimeToQDateTime(c.shown).date().toString().toStdString();
    }
}

// The first edit asks about the old date and, once confirmed, opens the editor and clears
// WarnOnEdit. The second is made on a Monday, a day that would have its own warning, and still no
// message is added.
TEST_F(TfmValutaTest, AManualEditAsksTheDateWarningOnceAndWritesTheArchive)
{
    form->Prepare(0, QStringLiteral("EUR"), CurDay(2024, 1, 16)); // a Tuesday in the past
    // The answer and the step for the editor are both prepared before EditRate, which does not
    // return until the editor is closed.
    answers.answer(idYes);
    OnNextModal([](QWidget *editor) {
        ASSERT_NE(editor, nullptr);
        editor->findChild<QSpinBox *>(QStringLiteral("edtKol"))->setValue(1);
        // Typed with a decimal comma; the archive must hold 97.25.
        editor->findChild<QLineEdit *>(QStringLiteral("edtKurs"))->setText(QStringLiteral("97,25"));
        static_cast<QDialog *>(editor)->accept();
    });
    form->EditRate();
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts()[0],
              QStringLiteral("Внимание! Вы изменяете курс на старую дату! Хотите продолжить?"));
    EXPECT_FALSE(form->WarnOnEdit);
    // Read through the free function, which shows that the rate went into the archive and not just
    // into the row on the screen.
    EXPECT_DOUBLE_EQ(GetValutaRate(QStringLiteral("978"), CurDay(2024, 1, 16)), 97.25);
    EXPECT_DOUBLE_EQ(val.Valname->FieldByName(QStringLiteral("Date"))->AsDateTime(), CurDay(2024, 1, 16));

    // another day in the picker: no warning before the second edit
    form->findChild<QDateEdit *>(QStringLiteral("DateEdit"))->setDate(QDate(2024, 1, 15)); // a Monday
    // Cancelling the second editor must write nothing, so the rate of 16.01 stays at 97.25.
    OnNextModal([](QWidget *editor) { static_cast<QDialog *>(editor)->reject(); });
    form->EditRate();
    EXPECT_EQ(answers.texts().size(), 1);
    EXPECT_DOUBLE_EQ(GetValutaRate(QStringLiteral("978"), CurDay(2024, 1, 16)), 97.25) << "cancelled";
}

TEST_F(TfmValutaTest, NoIsTheEndOfAnEditOnASundayAndAZeroRateIsNotTaken)
{
    form->Prepare(0, QStringLiteral("840"), CurDay(2024, 1, 14)); // a Sunday
    // With "no" the edit ends before an editor opens, so no step is prepared for one. WarnOnEdit
    // stays set, and the second attempt asks again.
    answers.answer(idNo);
    form->EditRate();
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Внимание! На воскресенье и понедельник курсы валют обычно "
                                         "не должны вводиться! Продолжить редактирование?")});
    EXPECT_TRUE(form->WarnOnEdit) << "no editor was shown";
    answers.answer(idYes);
    OnNextModal([](QWidget *editor) {
        editor->findChild<QLineEdit *>(QStringLiteral("edtKurs"))->setText(QStringLiteral("0"));
        // No name is given, so this takes the first button found in the editor, which is OK. The
        // refusal leaves the editor open, and the reject after it is needed for EditRate to
        // return.
        editor->findChild<QPushButton *>()->click(); // OK: refused with a warning
        static_cast<QDialog *>(editor)->reject();
    });
    form->EditRate();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Курс должен быть числом больше нуля."));
    // The sample rates are those of today and too late for this day, so an archive without the
    // refused 0 has no rate to answer with.
    EXPECT_THROW(GetValutaRate(QStringLiteral("840"), CurDay(2024, 1, 14)), EValutaNotFound);
}

// The sample rates all lie on the day shown, so after "yes" the archive is empty. After "no" it
// must still have rows.
TEST_F(TfmValutaTest, DeletesTheRatesOfTheViewingDay)
{
    form->Prepare(0, QString(), 0);
    answers.answer(idNo);
    form->DeleteRates();
    EXPECT_GT(count(), 0);
    answers.answer(idYes);
    form->DeleteRates();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Внимание! Удалить все курсы на %1 из архива?")
                                          .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    EXPECT_EQ(count(), 0);
    // The currency itself stays in the classifier; its rate fields become NULL because the window
    // refreshes after the deletion.
    ASSERT_TRUE(val.Valname->Locate(QStringLiteral("KOD"), QStringLiteral("840")));
    EXPECT_TRUE(val.Valname->FieldByName(QStringLiteral("OKURS"))->IsNull()) << "refreshed";
}

// Mode 1 of Prepare shows the choose button. The Select functions open such a window themselves
// and run it modally, so the click is queued beforehand and happens inside their event loop.
TEST_F(TfmValutaTest, TheChoiceHandsBackTheRowChosen)
{
    form->Prepare(1, QStringLiteral("978"), 0);
    EXPECT_TRUE(form->findChild<QPushButton *>(QStringLiteral("btnChoose"))->isVisibleTo(form.get()));
    form->Choose();
    EXPECT_EQ(form->ChosenCode, QStringLiteral("978"));
    EXPECT_EQ(form->result(), QDialog::Accepted);
    QTimer::singleShot(0, [] {
        QApplication::activeModalWidget()->findChild<QPushButton *>(QStringLiteral("btnChoose"))->click();
    });
    QString letter;
    EXPECT_TRUE(SelectValutaLetterCode(QStringLiteral("156"), letter, 0));
    EXPECT_EQ(letter, QStringLiteral("CNY"));
    QTimer::singleShot(0, [] {
        QApplication::activeModalWidget()->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    QString code;
    // The result tells whether a choice was made, not whether code was filled: after cancelling it
    // is false and code still holds the current row. A caller has to look at the result first.
    EXPECT_FALSE(SelectValutaCode(QStringLiteral("840"), code, 0));
    EXPECT_EQ(code, QStringLiteral("840")) << "the current row, also after cancelling";
}

// Regression: the count was of the files chosen, also of those that failed.
TEST_F(TfmValutaTest, LoadingCountsTheFilesLoadedAndNamesTheOnesThatFailed)
{
    form->Prepare(0, QString(), 0);
    const QString good = dir.filePath(QStringLiteral("vl240115.dbf"));
    const QString bad = dir.filePath(QStringLiteral("vl240116.dbf"));
    for (const auto &[file, rows] : {std::pair{good, QList<QStringList>{{"840", "20240115", "91", "1"}}},
                                     std::pair{bad, QList<QStringList>{{"840", "20240116", "0", "1"}}}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(MakeRateDbf(rows));
    }
    StartCurrencyScripts();
    form->LoadFromFiles({good, bad});
    // The first message counts the files loaded, one of two, and the second names the failed one.
    // The names are checked both ways, so that a good file cannot slip into the list of failures.
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_EQ(answers.texts()[0], QStringLiteral("Загружено 1 файлов курсов валют"));
    EXPECT_TRUE(answers.texts()[1].contains(QStringLiteral("vl240116.dbf")));
    EXPECT_FALSE(answers.texts()[1].contains(QStringLiteral("vl240115.dbf")));
    EXPECT_DOUBLE_EQ(GetValutaRate(QStringLiteral("840"), CurDay(2024, 1, 15)), 91);
}

TEST_F(TfmValutaTest, PrintsTheRowsOfTheFilterAndKeepsTheCurrentRow)
{
    form->Prepare(0, QStringLiteral("840"), 0);
    int pages = 0;
    QStringList texts;
    // The printer is replaced by a function that prepares the report and collects its texts. It
    // refers to local variables of this test, so the previous printer has to be put back before
    // they go out of scope.
    const TCurrencyReportPrinter previous = SetCurrencyReportPrinter([&](TCurrencyReport &report) {
        pages = report.Prepare();
        EXPECT_EQ(report.Name(), QStringLiteral("Курсы валют"));
        for (const TfrxPreparedPage &page : report.Report().PreparedPages().Pages())
            for (const TfrxPreparedObject &o : page.objects)
                texts.append(o.text);
        TfrxPreviewWindow preview;
        // The pages belong to the report, so the shared pointer gets a deleter that does nothing.
        // The preview is local to this function and is gone before the report can be.
        preview.AddDocument(report.Name(), std::shared_ptr<const TfrxPreparedPages>(
                                               &report.Report().PreparedPages(), [](auto *) {}));
        preview.resize(900, 700);
        preview.show();
        preview.FitWidth();
        shoot(&preview, "currency-print-preview");
    });
    form->Print();
    SetCurrencyReportPrinter(previous);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(texts.contains(QStringLiteral("Доллар США")));
    EXPECT_TRUE(texts.contains(QStringLiteral("90.0000"))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Российский рубль"))) << "not a daily currency";
    // Printing goes through the rows of the filter and must come back to the one that was current.
    EXPECT_EQ(current("KOD"), QStringLiteral("840"));
}

TEST_F(TfmValutaTest, TheHistoryShowsTheRatesOfThePeriod)
{
    // Five days before today get the rates 89 down to 85. With the sample rate of today the
    // history has six points.
    for (int d = 1; d <= 5; ++d)
        val.SetRate(QStringLiteral("840"), 1, CurToday() - d, 90 - d);
    form->Prepare(0, QStringLiteral("840"), 0);
    TfmValStat stat(form.get(), QStringLiteral("840"), QStringLiteral("Доллар США"));
    EXPECT_EQ(stat.PointCount(), 6) << "a month up to today";
    EXPECT_EQ(stat.ToBox()->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    // Ending the period three days ago leaves the days 3, 4 and 5 back, three points.
    stat.SetRange(stat.FromBox()->text(),
                  QDate::currentDate().addDays(-3).toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(stat.PointCount(), 3);
    // The start becomes the earliest date instead of being refused. Nothing lies before the fifth
    // day back, so the count stays at 3.
    stat.SetRange(QStringLiteral("no date"), stat.ToBox()->text());
    EXPECT_EQ(stat.PointCount(), 3) << "a text that is no date counts as the earliest";
    stat.SetPeriod(0);
    stat.show();
    shoot(&stat, "currency-history");
}

TEST(RateChartLibrary, IsFoundBesideTheReferenceLibraryAndAMissingOneAnswersNull)
{
    EXPECT_NE(LoadRateChartLibrary(), nullptr) << "beside the reference library";
    const QString missing = QStringLiteral("/nonexistent/libdecldesk_ratechart.so");
    EXPECT_EQ(LoadRateChartLibrary(missing), nullptr);
    // Asked a second time on purpose: a library that could not be loaded has to answer null again
    // and not a leftover of the first attempt.
    EXPECT_EQ(LoadRateChartLibrary(missing), nullptr);
}

// --- the converter --------------------------------------------------------------------------

TEST_F(TfmValutaTest, TheConverterConvertsDigitalCodesOnly)
{
    TfmConversion conv;
    conv.SetDate(CurToday());
    conv.edtSumma->setText(QStringLiteral("10"));
    conv.Edit2->setText(QStringLiteral("840"));
    conv.Edit3->setText(QStringLiteral("643"));
    EXPECT_EQ(conv.Edit4->text(), QStringLiteral("900.0000"));
    EXPECT_EQ(conv.Edit5->text(), QStringLiteral("Доллар США"));
    conv.Edit3->setText(QStringLiteral("392"));
    EXPECT_EQ(conv.Edit4->text(), QStringLiteral("1500.0000")) << "per unit of a rate for 100";
    conv.Edit3->setText(QStringLiteral("840"));
    EXPECT_EQ(conv.Edit4->text(), QStringLiteral("10.0000")) << "the same code";
    conv.Edit3->setText(QStringLiteral("EUR"));
    EXPECT_EQ(conv.Edit4->text(), QStringLiteral("10.0000")) << "letters do not convert";
    EXPECT_EQ(conv.Edit6->text(), QStringLiteral("???"));
    // The missing rate brings up a warning while the text is being set, so the answer must be
    // ready before it.
    answers.answer(idOk);
    conv.Edit3->setText(QStringLiteral("933")); // no rate today
    EXPECT_EQ(conv.Edit4->text(), QStringLiteral("10.0000")) << "converted at 1 after the warning";
    shoot(&conv, "currency-converter");
}

TEST_F(TfmValutaTest, TheConverterWritesTheSumOrTheResultBack)
{
    QLineEdit target;
    target.setText(QStringLiteral("5,5"));
    TfmConversion conv;
    // The target is a plain widget of the test, declared before the converter so that it outlives
    // the pointer held here.
    conv.TargetControl = &target;
    conv.SetDate(CurToday());
    conv.edtSumma->setText(QStringLiteral("2"));
    conv.Edit2->setText(QStringLiteral("840"));
    conv.Edit3->setText(QStringLiteral("643"));
    conv.Edit7->setText(QStringLiteral("5.5"));
    conv.AddToSum();
    EXPECT_EQ(conv.Edit7->text(), QStringLiteral("185.5000"));
    conv.WriteBack();
    EXPECT_EQ(target.text(), QStringLiteral("185.5000"));
    conv.SubtractFromSum();
    EXPECT_EQ(conv.Edit7->text(), QStringLiteral("5.5000"));
    conv.SubtractFromSum();
    EXPECT_EQ(conv.Edit7->text(), QStringLiteral("-174.5000"));
    conv.WriteBack();
    EXPECT_EQ(target.text(), QStringLiteral("180.0000")) << "a negative sum is not written: the result is";
    conv.ClearSum();
    EXPECT_EQ(conv.Edit7->text(), QStringLiteral("0"));
}

TEST_F(TfmValutaTest, SearchFindsByTextAndKeepsItsHistoryWithTheWindow)
{
    form->Prepare(0, QString(), 0);
    // The whole classifier is shown, so the search is not limited to the daily currencies.
    form->SetFilter(0);
    form->SearchBox()->setEditText(QStringLiteral("Иена"));
    form->Search(false);
    EXPECT_EQ(current("KOD"), QStringLiteral("392"));
    form->SearchBox()->setEditText(QStringLiteral("Тенге"));
    form->Search(false);
    EXPECT_EQ(current("KOD"), QStringLiteral("398"));
    form->SearchBox()->setEditText(QStringLiteral("нет такой валюты"));
    form->Search(true);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Строка не найдена.")});
    EXPECT_EQ(current("KOD"), QStringLiteral("398")) << "not found: the row stays";
    const QString section = form->GetSectionName();
    // The history passes from one window to another through the saved section. Two entries come
    // back, newest first; the text that was not found is not among them.
    form->SaveState(section);
    TfmValuta again;
    again.LoadState(section);
    ASSERT_EQ(again.SearchBox()->count(), 2);
    EXPECT_EQ(again.SearchBox()->itemText(0), QStringLiteral("Тенге")) << "newest first";
    EXPECT_EQ(again.SearchBox()->itemText(1), QStringLiteral("Иена"));

    TfmConversion conv;
    conv.edtSumma->setText(QStringLiteral("12.5"));
    conv.Edit2->setText(QStringLiteral("840"));
    conv.Edit3->setText(QStringLiteral("978"));
    // The converter keeps its sum and both codes the same way. Saving and loading each ask their
    // own window for the section name, so the name has to be the same for both instances.
    conv.SaveState(conv.GetSectionName());
    TfmConversion next;
    next.LoadState(next.GetSectionName());
    EXPECT_EQ(next.edtSumma->text(), QStringLiteral("12.5"));
    EXPECT_EQ(next.Edit2->text(), QStringLiteral("840"));
    EXPECT_EQ(next.Edit3->text(), QStringLiteral("978"));
}
