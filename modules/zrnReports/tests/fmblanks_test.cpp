// SPDX-License-Identifier: GPL-3.0-or-later
// "Выбор бланка для печати" and "Выбор типа бланка" offscreen over the blanks
// store: the empty state, copies and their marks, colours, renaming,
// deletion, cleared templates and the blanks database file.
#include "framework/grids/zrn_grid.h"
#include "modules/zrnReports/fmblanks.h"
#include "modules/zrnReports/tests/reportsfixture.h"
#include "tests/support/qtapp.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

namespace {

// Drives the blanks windows as a user would and checks the result both in the window and in the
// store behind it. Window tests pass their steps to inWindow, which opens the modal window through
// the store and closes it afterwards. Answers to dialogs must be queued before the action that
// asks for them, because a modal dialog blocks the test until it is closed. The test and the
// window share the table dm->Blanks, so locate and userBlank also move the window's current row.
// Ex 55 marks the user's rows and Ex 1 the samples.
class BlanksWindow : public ZRNReports
{
protected:
    void SetUp() override
    {
        ZRNReports::SetUp();
        // the blanks file goes through the database manager's exchange database
        host->add(w->manager.get());
        host->add(static_cast<IZRNServer *>(w->server.get()));
    }
    // Opens the window through the store and runs `act` in it, then closes it.
    void inWindow(const std::function<void(TfmBlanks &)> &act)
    {
        // Registered before the window opens, since ShowBlanksWindow returns only after the window
        // has closed.
        WhenModal([&](QWidget *w) {
            auto *window = qobject_cast<TfmBlanks *>(w);
            EXPECT_TRUE(window) << w->objectName().toStdString();
            if (window)
                act(*window);
            // The dialog is closed even when it is not the expected window; otherwise the test
            // would hang. A failed ASSERT inside act leaves only act, so this still runs.
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
        });
        dm->ShowBlanksWindow();
    }
    // Answers the next "Выбор типа бланка" with the line of that type.
    void chooseSample(const QString &type)
    {
        // The type is captured by value because the handler runs later, after chooseSample has
        // returned.
        WhenModal([type](QWidget *w) {
            auto *dialog = qobject_cast<TfmBlankSelect *>(w);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Выбор типа бланка"));
            // The lines read type=name. The added equals sign keeps a type from matching a longer
            // one: "ДТ=" does not find "ДТС=Образец", while "ДТ" alone would.
            const auto items = dialog->List()->findItems(type + u'=', Qt::MatchStartsWith);
            ASSERT_EQ(items.size(), 1);
            dialog->List()->setCurrentItem(items.first());
            dialog->accept();
        });
    }
    QString userBlank(const QString &type)
    {
        // The sample to copy is found by its name, and the sample of ПРОЧ_БЛАНК is named
        // differently from the others used here.
        dm->CopyBlank(type, type == u"ПРОЧ_БЛАНК" ? QStringLiteral("На бланке") : QStringLiteral("Образец"),
                      1);
        // CopyBlank leaves the table on the new row, so this is the name the copy was given, not
        // the sample's.
        return dm->Blanks->FieldByName(QStringLiteral("Name"))->AsString();
    }
    bool locate(const QString &type, const QString &name)
    {
        // The search leaves out the Blank column, so it finds a user's row of either kind.
        return dm->Blanks->Locate(QStringLiteral("Ex;Type;Name"), QVariantList{55, type, name});
    }
};

TEST_F(BlanksWindow, WithoutUserBlanksShowsTheRedLabelAndAddCopiesTheChosenSample)
{
    inWindow([&](TfmBlanks &window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Выбор бланка для печати"));
        EXPECT_TRUE(window.EmptyLabel()->isVisible());
        EXPECT_FALSE(window.Grid()->isVisible());
        EXPECT_TRUE(window.Action(QStringLiteral("actAdd"))->isEnabled());
        // Without a user's row these actions have nothing to work on; only adding is possible.
        for (const char *name : {"actDelete", "actSelect", "actCopy", "actEdit", "actClear", "actSave"})
            EXPECT_FALSE(window.Action(QLatin1String(name))->isEnabled()) << name;

        chooseSample(QStringLiteral("ПРОЧ_БЛАНК"));
        // Two dialogs follow from one trigger: the choice of the sample and the question about
        // marking the copy. Both answers wait in advance.
        dialogs.answer(idYes);
        window.Action(QStringLiteral("actAdd"))->trigger();
        EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Отметить скопированный бланк?")));
        EXPECT_TRUE(window.Grid()->isVisible());
        EXPECT_FALSE(window.EmptyLabel()->isVisible());
        EXPECT_TRUE(window.Action(QStringLiteral("actDelete"))->isEnabled());
        EXPECT_EQ(window.Grid()->Model()->rowCount(), 1) << "only the user's blanks show";
        const QString copy = dm->Blanks->FieldByName(QStringLiteral("Name"))->AsString();
        // The choice is kept for each type and kind, so it is read with true, the kind of this
        // sample.
        EXPECT_EQ(dm->Settings.GetSelected(QStringLiteral("ПРОЧ_БЛАНК"), true), copy);
        EXPECT_EQ(window.RowColor(), QColor(0xFF, 0xFF, 0x00)) << "chosen for the pre-printed form";

        // a copy not marked keeps no colour; the sample's choice stays
        chooseSample(QStringLiteral("ПРОЧ_ТЕСТ"));
        // After a No the new row is current but not chosen, so it has no colour until actSelect
        // chooses it.
        dialogs.answer(idNo);
        window.Action(QStringLiteral("actAdd"))->trigger();
        EXPECT_FALSE(window.RowColor().isValid());
        window.Action(QStringLiteral("actSelect"))->trigger();
        EXPECT_EQ(window.RowColor(), QColor(0xC0, 0xDC, 0xC0)) << "chosen for plain paper";
    });
    EXPECT_FALSE(dm->Blanks->Filtered()) << "the filter goes with the window";
    // Adding copied the sample and did not turn it into the user's row: one row with Ex 1 is still
    // there.
    EXPECT_EQ(rows(1, QStringLiteral("ПРОЧ_БЛАНК")), 1);
}

TEST_F(BlanksWindow, RenamingKeepsTheChoiceAndProtectedRowsStay)
{
    const QString name = userBlank(QStringLiteral("ПРОЧ_ТЕСТ"));
    // The blank is chosen before the window opens, so the rename below has a stored choice to
    // carry along.
    dm->Settings.Select(QStringLiteral("ПРОЧ_ТЕСТ"), name, false);
    inWindow([&](TfmBlanks &window) {
        ASSERT_TRUE(locate(QStringLiteral("ПРОЧ_ТЕСТ"), name));
        // The rename goes straight through the table, so the choice must follow from the posting
        // itself and not from a button of the window.
        dm->Blanks->Edit();
        dm->Blanks->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Мой бланк"));
        dm->Blanks->Post();
        EXPECT_EQ(dm->Settings.GetSelected(QStringLiteral("ПРОЧ_ТЕСТ"), false), QStringLiteral("Мой бланк"));
        EXPECT_EQ(window.RowColor(), QColor(0xC0, 0xDC, 0xC0));

        // a duplicate name is refused by the table (the window shows the table's error)
        userBlank(QStringLiteral("ПРОЧ_ТЕСТ"));
        // The second copy is current now, so this edit gives it the name that the first one
        // already bears.
        dm->Blanks->Edit();
        dm->Blanks->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Мой бланк"));
        EXPECT_ANY_THROW(dm->Blanks->Post());
        // The refused edit is dropped, so that the following steps start from an unchanged row in
        // browse state.
        dm->Blanks->CancelUpdates();
        EXPECT_EQ(dm->Settings.GetSelected(QStringLiteral("ПРОЧ_ТЕСТ"), false), QStringLiteral("Мой бланк"));

        // the copies column switches on a double click and shows "Да"
        const int numbered = dm->Blanks->FieldByName(QStringLiteral("copies"))->AsInteger();
        window.CopiesDoubleClick();
        // The expected value is 1 minus the old one, 0 to 1 or 1 to 0, so the check does not
        // depend on what the sample held.
        EXPECT_EQ(dm->Blanks->FieldByName(QStringLiteral("copies"))->AsInteger(), 1 - numbered);
        EXPECT_EQ(dm->Blanks->State(), dsBrowse) << "posted at once";
        window.CopiesDoubleClick();
        EXPECT_EQ(dm->Blanks->FieldByName(QStringLiteral("copies"))->AsInteger(), numbered);
        // the ellipsis button of the cell switches it and leaves the row in edit
        const QModelIndex cell = window.Grid()->model()->index(window.Grid()->currentIndex().row(), 3);
        // The button sits at the right end of the cell. The click lands 6 pixels inside that edge,
        // so a cell ending at x 200 is clicked at 194.
        const QRect rect = window.Grid()->visualRect(cell);
        QTest::mouseClick(window.Grid()->viewport(), Qt::LeftButton, {},
                          QPoint(rect.right() - 6, rect.center().y()));
        EXPECT_EQ(dm->Blanks->FieldByName(QStringLiteral("copies"))->AsInteger(), 1 - numbered);
        EXPECT_EQ(dm->Blanks->State(), dsEdit) << "not posted";
        // Posting returns the table to browse state; without it the later check that actEdit
        // starts an edit would pass by itself.
        dm->Blanks->Post();

        // "Редактировать": the info panel and the row in edit; Enter goes on
        window.Action(QStringLiteral("actEdit"))->trigger();
        EXPECT_TRUE(window.InfoPanel()->isVisible());
        EXPECT_EQ(dm->Blanks->State(), dsEdit);
        auto *nameEdit = window.InfoPanel()->findChild<QWidget *>(QStringLiteral("edName"));
        ASSERT_TRUE(nameEdit);
        // The key goes to the name field while it has the focus. The check asks only that the
        // focus has left it, not where it went.
        nameEdit->setFocus();
        QTest::keyClick(nameEdit, Qt::Key_Return);
        EXPECT_NE(QApplication::focusWidget(), nameEdit);
        // The edit is dropped first; the second trigger of the same action then hides the panel.
        dm->Blanks->Cancel();
        window.Action(QStringLiteral("actEdit"))->trigger();
        EXPECT_FALSE(window.InfoPanel()->isVisible());

        // several rows: after the question each goes with its choice
        window.Grid()->SelectRecNos({1, 2});
        // Records 1 and 2 are both copies of ПРОЧ_ТЕСТ, so one Yes empties the list and the label
        // for the empty state comes back.
        dialogs.answer(idYes);
        window.Action(QStringLiteral("actDelete"))->trigger();
        EXPECT_TRUE(
            dialogs.texts().contains(QStringLiteral("Вы уверены, что хотите удалить выбранные бланки?")));
        EXPECT_TRUE(window.EmptyLabel()->isVisible());
        // The marks must go with the rows, or they would keep record numbers that no longer exist.
        EXPECT_TRUE(window.Grid()->SelectedRecNos().isEmpty());
    });
    // The renamed blank was the chosen one, so its stored choice has to vanish with it and leave
    // no name without a row.
    EXPECT_TRUE(dm->Settings.GetSelected(QStringLiteral("ПРОЧ_ТЕСТ"), false).isEmpty());
    EXPECT_EQ(rows(55, QStringLiteral("ПРОЧ_ТЕСТ")), 0);
    EXPECT_EQ(rows(1, QStringLiteral("ПРОЧ_ТЕСТ")), 1) << "the sample is never shown, never deleted";
}

TEST_F(BlanksWindow, ClearedTemplatesOfTheCurrentBlankOnlyFailTheNextPrint)
{
    const QString first = userBlank(QStringLiteral("ПРОЧ_ТЕСТ"));
    dm->Settings.Select(QStringLiteral("ПРОЧ_ТЕСТ"), first, false);
    // The second copy is the current row from here on, so the test has to go back to the first one
    // before it clears.
    const QString other = userBlank(QStringLiteral("ПРОЧ_БЛАНК"));
    inWindow([&](TfmBlanks &window) {
        // All rows are marked but the table stands on the first blank, which tells clearing by
        // mark from clearing the current row.
        window.Grid()->SelectAllRows();
        ASSERT_TRUE(locate(QStringLiteral("ПРОЧ_ТЕСТ"), first));
        dialogs.answer(idYes);
        window.Action(QStringLiteral("actClear"))->trigger();
    });
    // The row itself must still be there, since clearing empties its templates and does not delete
    // it.
    ASSERT_TRUE(locate(QStringLiteral("ПРОЧ_ТЕСТ"), first));
    EXPECT_TRUE(dm->Blanks->FieldByName(QStringLiteral("FileName1"))->IsNull());
    ASSERT_TRUE(locate(QStringLiteral("ПРОЧ_БЛАНК"), other));
    EXPECT_FALSE(dm->Blanks->FieldByName(QStringLiteral("FileName1"))->IsNull()) << "only the current row";
    const auto report = MakeCom<TBlankReport>();
    EXPECT_THROWS_TEXT(
        [&] {
            // The chosen row still exists, so the loader takes it and does not copy the sample
            // again. Its empty column then stops the export with the loader's own text.
            MakeCom<TZRNPreview>(report->AsDocument(), nullptr)
                ->ExportAll(w->wp.path(QStringLiteral("cleared.pdf")));
        },
        "Ошибка при загрузке отчета из БД (поле не содержит данных)");
}

TEST_F(BlanksWindow, SelectedBlanksGoToADb3FileAndLoadBack)
{
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("Бланки.db3"));
    const QString a = userBlank(QStringLiteral("ПРОЧ_ТЕСТ"));
    const QString b = userBlank(QStringLiteral("ПРОЧ_БЛАНК"));
    // A text file under a database name: it exists, so the load gets as far as refusing its
    // content.
    QFile::copy(samples + QStringLiteral("/blanks.tsv"), out.filePath(QStringLiteral("busy.db3")));
    inWindow([&](TfmBlanks &window) {
        // no row marked: the current blank alone
        ASSERT_TRUE(locate(QStringLiteral("ПРОЧ_ТЕСТ"), a));
        // The path is queued before the save action opens its file dialog; the request is
        // inspected afterwards.
        dialogs.answerFile(file);
        window.Action(QStringLiteral("actSave"))->trigger();
        EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Выгрузка завершена")))
            << dialogs.texts().join(u'\n').toStdString();
        const TFileDialogRequest &asked = dialogs.fileRequests().last();
        EXPECT_EQ(asked.title, QStringLiteral("Введите имя базы выгруженных бланков:"));
        EXPECT_EQ(asked.filter, QStringLiteral("Базы данных (*.db3)|*.db3"));
        EXPECT_EQ(asked.fileName, QStringLiteral("Бланки.db3"));

        // the file holds one blank: loading it here warns of the name that exists
        window.LoadBlanksFromFile(file);
        // A name that is already in the list gives a warning, not an exception, and the row count
        // below stays at two.
        EXPECT_TRUE(dialogs.texts().contains(
            QStringLiteral("Ошибка загрузки бланка <%1>.\r\nВозможно бланк с эти именем уже есть в списке!")
                .arg(a)));
        EXPECT_EQ(window.Grid()->Model()->rowCount(), 2);

        // both rows, over the file written before
        window.Grid()->SelectAllRows();
        // The file still holds one blank from the first save. The load further down shows that it
        // now holds both.
        EXPECT_TRUE(window.SaveBlanksToFile(file));
        // With no marks left, the deletion takes only the current row, so one blank is missing and
        // the other stays.
        window.Grid()->ResetSelection();
        ASSERT_TRUE(locate(QStringLiteral("ПРОЧ_ТЕСТ"), a));
        dialogs.answer(idYes);
        window.Action(QStringLiteral("actDelete"))->trigger();
        // Earlier warnings remain in the list of texts, so they are counted first: with 1 before,
        // the load must bring the count to 2.
        const qsizetype warnings = dialogs.texts().filter(QStringLiteral("Ошибка загрузки")).size();
        dialogs.answerFile(file);
        window.Action(QStringLiteral("actLoad"))->trigger();
        EXPECT_EQ(dialogs.texts().filter(QStringLiteral("Ошибка загрузки")).size(), warnings + 1)
            << "the blank that is there is warned of, the other loads";
        // The deleted blank is back under its old name, and its template column is checked as well
        // because a row could return without it.
        EXPECT_TRUE(locate(QStringLiteral("ПРОЧ_ТЕСТ"), a));
        EXPECT_FALSE(dm->Blanks->FieldByName(QStringLiteral("FileName1"))->IsNull()) << "with its template";

        // bad files: the text, the blanks as before
        const QString notDb = out.filePath(QStringLiteral("busy.db3"));
        EXPECT_TRUE(
            ThrowsWithText<EZRNError>([&] { window.LoadBlanksFromFile(notDb); },
                                      QStringLiteral("Файл %1 не является базой бланков.").arg(notDb)));
        // Still the reloaded blank and the one that was never deleted; the failed load added and
        // removed nothing.
        EXPECT_EQ(window.Grid()->Model()->rowCount(), 2);
        // a database without the table of blanks
        const QString other = out.filePath(QStringLiteral("other.db3"));
        // Unlike the text file, this is a real SQLite database, but its only table is x. It needs
        // python3 on the machine that runs the test.
        QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                                          "c.execute('create table x(a)'); c.commit()"),
                           other});
        EXPECT_ANY_THROW(window.LoadBlanksFromFile(other));
        EXPECT_EQ(window.Grid()->Model()->rowCount(), 2);
        // A folder with a file in it stands where the database should go. It cannot be deleted as
        // a file, so the save fails before it writes.
        QDir(out.path()).mkdir(QStringLiteral("folder.db3"));
        QFile(out.filePath(QStringLiteral("folder.db3/x"))).open(QIODevice::WriteOnly);
        const QString folder = out.filePath(QStringLiteral("folder.db3"));
        EXPECT_TRUE(ThrowsWithText<EZRNError>([&] { window.SaveBlanksToFile(folder); },
                                              QStringLiteral("Не удалось удалить файл %1").arg(folder)));
    });
    // Counted in the store after the window has closed: the failed loads and the failed save left
    // the user's two rows.
    EXPECT_EQ(rows(55, QStringLiteral("ПРОЧ_ТЕСТ")) + rows(55, QStringLiteral("ПРОЧ_БЛАНК")), 2);
}

TEST_F(BlanksWindow, TheBlankChoiceAnswersTheLineOrNothing)
{
    QString type;
    QString name;
    // No handler is registered for this call, so a dialog opened by mistake would block the test.
    EXPECT_FALSE(ChooseBlank({}, type, name)) << "no lines, no dialog";
    // A single line is not chosen by itself: the dialog still opens, and rejecting it gives false.
    WhenModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    EXPECT_FALSE(ChooseBlank({QStringLiteral("ДТ=Образец")}, type, name));
    WhenModal([](QWidget *w) {
        auto *dialog = qobject_cast<TfmBlankSelect *>(w);
        ASSERT_TRUE(dialog);
        // Rows count from 0, so this is the second line. Emitting the double click alone must
        // accept the dialog, without any button.
        dialog->List()->setCurrentRow(1);
        Q_EMIT dialog->List()->itemDoubleClicked(dialog->List()->currentItem());
    });
    EXPECT_TRUE(ChooseBlank({QStringLiteral("ДТ=Образец"), QStringLiteral("ДТС=Второй=лист")}, type, name));
    // The line is split at its first equals sign: "ДТС=Второй=лист" gives "ДТС" and "Второй=лист".
    // A split at the last one would put "Второй" into the type.
    EXPECT_EQ(type, QStringLiteral("ДТС"));
    EXPECT_EQ(name, QStringLiteral("Второй=лист"));
}

} // namespace
