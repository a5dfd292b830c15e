// SPDX-License-Identifier: GPL-3.0-or-later
// The windows of the inventory templates on the workplace's SQLite database:
// the choice for a new inventory, the list's commands and the line editor.
#include "declaration/editors/templlist.h"
#include "declaration/model/invtemplates.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/windows/windowservices.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"

#include "framework/grids/zrn_grid.h"
#include "reference/classifiers/dm_nsi.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>

#include <QtWidgets/QLabel>

namespace {

// Drives the inventory template windows on a workplace database and checks the stored rows as well
// as the widgets. A template is a row of opis_s with its lines in opis_d, tied by Ex and Name; Ex
// 1 holds the samples and 55 the user's own. The first fixture stores one sample of five lines,
// from which the tests make user copies, and it clears the marked template name so that every test
// starts without a mark. The second stores a user template with one line and runs on writable and
// read-only reference data.
QString TemplShots()
{
    return ScreenshotFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
}

// Answers the rename prompt without a dialog: it checks the caption and prompt, puts the prepared
// name into text and returns true, as if the user had confirmed. It works only while installed
// through SetDeclWindowServices.
class TTemplRenameServices : public TDeclWindowServices
{
public:
    explicit TTemplRenameServices(QString answer) : m_answer(std::move(answer)) {}
    bool InputQuery(const QString &caption, const QString &prompt, QString &text) override
    {
        EXPECT_EQ(caption, QStringLiteral("Радектирование"));
        EXPECT_EQ(prompt, QStringLiteral("Введите наименование"));
        text = m_answer;
        return true;
    }

private:
    QString m_answer;
};

class TemplListDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mark lives outside the fixture, so it is kept here and restored in TearDown. With a
        // mark left over, the choice would return that template instead of copying the sample.
        m_savedMark = MarkedTemplateName();
        SetMarkedTemplateName(QString());
        dd->opis_s->Open();
        w.exec(dd->opis_s, QStringLiteral("INSERT INTO \"opis_s\" (\"Ex\", \"Name\") VALUES (1, 'Образец')"));
        for (int i = 1; i <= 5; ++i)
            w.exec(dd->opis_d,
                   QStringLiteral("INSERT INTO \"opis_d\" (\"Ex\", \"Name\", \"LRazdel\", \"LRec\", "
                                  "\"G444\") VALUES (1, 'Образец', 1, %1, 'Д%1')")
                       .arg(i));
        // The sample was inserted by SQL after the table had been opened, so the open dataset has
        // to read it again.
        dd->opis_s->Refresh();
    }
    void TearDown() override { SetMarkedTemplateName(m_savedMark); }
    // Reads the stored lines as "number=text", for the user's templates only: with Ex fixed at 55,
    // the sample's lines are never counted.
    QStringList lines(const QString &name)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->opis_d);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT \"LRec\", \"G444\" FROM \"opis_d\" WHERE \"Ex\" = 55 AND \"Name\" = :N "
                           "ORDER BY \"LRazdel\", \"LRec\""));
        q->ParamByName(QStringLiteral("N"))->SetValue(name);
        q->Open();
        QStringList out;
        for (; !q->Eof(); q->Next())
            out << q->Fields(0)->AsString() + QLatin1Char('=') + q->Fields(1)->AsString();
        return out;
    }

    // Declared first, so the settings are there before the workplace is built and go after it.
    TDmSettings settings;
    TDmWorkplace w;
    TDialogAnswers answers;

private:
    QString m_savedMark;
};

TEST_F(TemplListDb, FirstInventoryTakesAMarkedCopyOfTheOnlySample)
{
    QString name;
    // The user has no template and there is just one sample, so nothing needs asking: the sample
    // is copied, marked and returned.
    ASSERT_TRUE(ChooseInventoryTemplate(name));
    EXPECT_EQ(name, QStringLiteral("Новый шаблон - 1"));
    EXPECT_TRUE(answers.shown().isEmpty()) << "no dialog at all";
    EXPECT_EQ(MarkedTemplateName(), name);
    EXPECT_EQ(lines(name).size(), 5);
    // the next inventory takes the marked one straight away
    QString again;
    // The same name comes back instead of a "Новый шаблон - 2", so no second copy was made.
    ASSERT_TRUE(ChooseInventoryTemplate(again));
    EXPECT_EQ(again, name);
    EXPECT_EQ(ChosenTemplateName(), name);
}

TEST_F(TemplListDb, ListCopiesMarksRenamesAndDeletes)
{
    TfmTemplList list;
    // The sample is in the table, but the list shows only the user's own templates, so it opens
    // with the label in place of the grid.
    EXPECT_FALSE(list.EmptyLabel->isHidden());
    EXPECT_TRUE(list.Grid->isHidden());

    QString made;
    ASSERT_TRUE(list.AddFromSample(true, &made, true));
    EXPECT_TRUE(list.EmptyLabel->isHidden());
    EXPECT_EQ(list.Marked(), made);

    // Queued for the question whether to mark the copy; yes moves the mark from the first template
    // to the new one.
    answers.answer(idYes);
    list.actCopy->trigger();
    EXPECT_EQ(answers.texts().value(0), QStringLiteral("Отметить скопированный шаблон?"));
    EXPECT_EQ(list.CurrentName(), QStringLiteral("Новый шаблон - 2"));
    EXPECT_EQ(list.Marked(), QStringLiteral("Новый шаблон - 2"));
    list.actMark->trigger();
    EXPECT_EQ(list.Marked(), QString()) << "marking the marked template takes the mark off";
    // Sets the mark again, so that the rename below can show that it goes along with the template.
    list.actMark->trigger();
    list.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(&list, TemplShots() + QStringLiteral("/templlist.png")));

    // The previous services are put back right after the rename, so the prepared answer serves
    // that one prompt.
    auto saved = SetDeclWindowServices(std::make_unique<TTemplRenameServices>(QStringLiteral("Импорт")));
    list.actRename->trigger();
    SetDeclWindowServices(std::move(saved));
    EXPECT_EQ(list.CurrentName(), QStringLiteral("Импорт"));
    // The mark is kept as a name and the lines are tied by Name, so a rename has to carry both
    // along; the five lines must be found under the new name.
    EXPECT_EQ(list.Marked(), QStringLiteral("Импорт"));
    EXPECT_EQ(lines(QStringLiteral("Импорт")).size(), 5);

    list.actDelete->trigger();
    // The current template goes together with its lines, while the first copy stays and becomes
    // the row that Enter chooses below.
    EXPECT_EQ(TemplateNames(InvTemplateUserEx), QStringList{made});
    EXPECT_TRUE(lines(QStringLiteral("Импорт")).isEmpty());

    // The handler takes the key by reference and sets it to 0 once it has used it.
    int key = Qt::Key_Return;
    list.FormKeyDown(key, Qt::NoModifier);
    EXPECT_EQ(key, 0) << "Enter on a template row chooses it";
    EXPECT_EQ(list.result(), int(QDialog::Accepted));
}

TEST_F(TemplListDb, LineEditorInsertsAndMovesWithinTheSection)
{
    const QString name = CopyTemplate(QStringLiteral("Образец"), InvTemplateSampleEx);
    // The editor works on the lines of the current opis_s row, so the copy must be current before
    // it is built. Ten lines are stored by now, five of the sample and five of the copy, yet
    // opis_d counts 5.
    ASSERT_TRUE(dd->opis_s->Locate(QStringLiteral("Ex;Name"), QVariantList{InvTemplateUserEx, name}, {}));
    TfmOpis_d editor;
    TcdsTable *t = dd->opis_d;
    ASSERT_EQ(t->RecordCount(), 5);
    editor.resize(1100, 360);
    editor.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(&editor, TemplShots() + QStringLiteral("/opis_d.png")));

    // the insert on line 3 takes number 3, the old lines 3 to 5 become 4 to 6
    ASSERT_TRUE(t->Locate(QStringLiteral("LRec"), 3, {}));
    editor.InsertLine();
    t->FieldByName(QStringLiteral("G444"))->SetAsString(QStringLiteral("НОВЫЙ"));
    t->Post();
    EXPECT_EQ(lines(name), (QStringList{"1=Д1", "2=Д2", "3=НОВЫЙ", "4=Д3", "5=Д4", "6=Д5"}));

    // line 2 moved to number 4 by editing its number
    ASSERT_TRUE(t->Locate(QStringLiteral("LRec"), 2, {}));
    t->Edit();
    t->FieldByName(QStringLiteral("LRec"))->SetAsInteger(4);
    EXPECT_EQ(lines(name), (QStringList{"1=Д1", "2=НОВЫЙ", "3=Д3", "4=Д2", "5=Д4", "6=Д5"}));
    EXPECT_EQ(t->FieldByName(QStringLiteral("G444"))->AsString(), QStringLiteral("Д2"))
        << "the grid follows the line";
}

// "Добавить в справочник" of the line editor, on a reference database that
// takes the row and on the shipped one, opened read-only.
class TemplSubstitutionsDb : public ::testing::TestWithParam<bool>
{
protected:
    // Both rows are inserted before opis_s is opened and located, so the editor finds the user's
    // template current, with its single line.
    void SetUp() override
    {
        w.exec(dd->opis_s, QStringLiteral("INSERT INTO \"opis_s\" (\"Ex\", \"Name\") VALUES (55, 'Мой')"));
        w.exec(dd->opis_d,
               QStringLiteral("INSERT INTO \"opis_d\" (\"Ex\", \"Name\", \"LRazdel\", \"LRec\", "
                              "\"G444\", \"SHABLON\") VALUES (55, 'Мой', 1, 1, 'Инвойс', 'INV')"));
        dd->opis_s->Open();
        dd->opis_s->Refresh();
        ASSERT_TRUE(
            dd->opis_s->Locate(QStringLiteral("Ex;Name"), QVariantList{InvTemplateUserEx, "Мой"}, {}));
    }
    // The rows of opis_t as stored: "CODE|NAME|COMMENT".
    QStringList substitutions()
    {
        // Sorted by ID, so that the tests can expect new rows behind the ones already there.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_nsi->Table(QStringLiteral("opis_t")));
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT \"CODE\", \"NAME\", \"COMMENT\" FROM \"OPIS_T\" ORDER BY \"ID\""));
        q->Open();
        QStringList out;
        for (; !q->Eof(); q->Next())
            out << QStringList{q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString()}
                       .join(u'|');
        return out;
    }
    // The editor's command in the column of `field`.
    static void appendIn(TfmOpis_d &editor, const char *field)
    {
        // Finds the column by its field, whatever its place in the grid. If there is none, the
        // selection stays as it was and the next check fails.
        for (int i = 0; i < editor.KlassGrid->ColumnCount(); ++i)
            if (editor.KlassGrid->Column(i)->FieldName() == QLatin1String(field))
                editor.KlassGrid->SetSelectedIndex(i);
        // A fatal check ends only this helper, not the test that called it.
        ASSERT_EQ(editor.KlassGrid->Column(editor.KlassGrid->SelectedIndex())->FieldName(),
                  QLatin1String(field));
        ASSERT_TRUE(editor.AppendToDicItem->isEnabled());
        editor.AppendToDicItem->trigger();
    }

    TDmSettings settings;
    // The test parameter decides whether the reference data can be written to.
    TDmWorkplace w{{}, GetParam()};
    TDialogAnswers answers;
};

TEST_P(TemplSubstitutionsDb, TheTemplateAndNameColumnsAppendTheLineWhereTheReferenceDataTakeIt)
{
    // The reference table may hold rows already, so the later checks compare with this list and
    // not with an empty one.
    const QStringList before = substitutions();
    TfmOpis_d editor;
    TcdsTable *t = dd->opis_d;
    ASSERT_EQ(t->RecordCount(), 1);
    // On read-only data the command is disabled, and the rest of the test, which triggers it, does
    // not apply.
    if (!GetParam()) {
        EXPECT_FALSE(editor.AppendToDicItem->isEnabled()) << "the shipped reference data take no row";
        return;
    }
    // The command is enabled in this column too, as the helper checks, but triggering it must
    // leave the table unchanged.
    appendIn(editor, "LPRIM");
    EXPECT_EQ(substitutions(), before) << "another column adds nothing";
    appendIn(editor, "SHABLON");
    // a name typed and not yet posted goes in as it reads in the cell
    t->Edit();
    t->FieldByName(QStringLiteral("G444"))->SetAsString(QStringLiteral("Счет-фактура"));
    appendIn(editor, "G444");
    // The name is also stored as the comment. The first row was added from the SHABLON column
    // before the edit, the second from G444 after it.
    const QStringList added{QStringLiteral("INV|Инвойс|Инвойс"),
                            QStringLiteral("INV|Счет-фактура|Счет-фактура")};
    EXPECT_EQ(substitutions(), before + added);
    // Neither append may ask or report anything.
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
    EXPECT_EQ(t->FieldByName(QStringLiteral("G444"))->AsString(), QStringLiteral("Счет-фактура"));
}

// Names the two runs by their parameter, so that a failure shows which reference data it happened
// on.
INSTANTIATE_TEST_SUITE_P(Reference, TemplSubstitutionsDb, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Writable" : "ReadOnly"; });

} // namespace
