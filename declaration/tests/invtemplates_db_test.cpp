// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory templates on the workplace's database (SQLite, and the run's
// PostgreSQL server for the instances named Pg): names, copies, renames, line
// moves and the exchange file.
#include "declaration/model/invtemplates.h"
#include "declaration/tests/dm_fixture.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QFile>

namespace {

// Runs the template functions against live databases, each test once per value of the bool
// parameter. A template is a row of opis_s, told apart by Ex and Name, and its lines are rows of
// opis_d, numbered by LRazdel and LRec. The helpers templ and lines write both with plain SQL, the
// function under test changes them, and stored reads the lines back through a new query as short
// strings. The fixture opens opis_s before a test starts and puts the marked template name back
// afterwards.
const QString s_invNd = QStringLiteral("10702020/100125/0000150");

// The parameter chooses the database: true creates a PostgreSQL one. From then on a null pg stands
// for the other case, and the code below asks pg instead of the parameter.
class InvTemplatesDb : public ::testing::TestWithParam<bool>
{
protected:
    // The database has to exist before the workplace, whose constructor takes the configuration
    // from it, and the workplace before dd is used.
    void SetUp() override
    {
        if (GetParam()) {
            DECLDESK_REQUIRE_PG();
            pg = std::make_unique<TPgDataDatabase>("inv_data_");
        }
        w = makeWorkplace();
        dd->opis_s->Open();
        m_savedMark = MarkedTemplateName();
    }
    // The mark is restored while the workplace still exists, and the workplace is released before
    // the database it runs on.
    void TearDown() override
    {
        SetMarkedTemplateName(m_savedMark);
        w.reset();
        pg.reset();
    }
    // Without a PostgreSQL database an empty function is passed, so nothing is configured. A test
    // may call this again to go on with a new workplace.
    std::unique_ptr<TDmWorkplace> makeWorkplace()
    {
        return std::make_unique<TDmWorkplace>(pg ? pg->Configure() : std::function<void(IZRNConfig *)>{});
    }
    // The name is pasted into the statement's text, so it must not contain an apostrophe.
    void templ(int ex, const QString &name)
    {
        w->exec(
            dd->opis_s,
            QStringLiteral("INSERT INTO \"opis_s\" (\"Ex\", \"Name\") VALUES (%1, '%2')").arg(ex).arg(name));
    }
    // Lines 1 ... n of a section, G444 "<section>.<number>".
    void lines(int ex, const QString &name, int section, int n)
    {
        for (int i = 1; i <= n; ++i)
            w->exec(dd->opis_d,
                    QStringLiteral("INSERT INTO \"opis_d\" (\"Ex\", \"Name\", \"LRazdel\", \"LRec\", "
                                   "\"G444\", \"G443\") VALUES (%1, '%2', %3, %4, '%3.%4', '2025-01-0%4')")
                        .arg(ex)
                        .arg(name)
                        .arg(section)
                        .arg(i));
    }
    // "<LRazdel>:<LRec>=<G444>" of the template's lines in key order.
    QStringList stored(const QString &name, int ex = InvTemplateUserEx)
    {
        // A query of its own reads what the database holds, whatever the client tables have loaded
        // at that moment. With ex left out, the user's templates are read.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->opis_d);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT \"LRazdel\", \"LRec\", \"G444\" FROM \"opis_d\" WHERE \"Ex\" = :EX AND "
                           "\"Name\" = :NAME ORDER BY \"LRazdel\", \"LRec\""));
        q->ParamByName(QStringLiteral("EX"))->SetValue(ex);
        q->ParamByName(QStringLiteral("NAME"))->SetValue(name);
        q->Open();
        QStringList out;
        for (; !q->Eof(); q->Next())
            out << QStringLiteral("%1:%2=%3")
                       .arg(q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString());
        return out;
    }

    TDmSettings settings;
    std::unique_ptr<TPgDataDatabase> pg;
    TDialogAnswers answers;
    TTestWorkplace files;
    std::unique_ptr<TDmWorkplace> w;

private:
    QString m_savedMark;
};

TEST_P(InvTemplatesDb, NewNamesTakeTheLeastFreeNumber)
{
    const QString one = QStringLiteral("Новый шаблон - 1"), two = QStringLiteral("Новый шаблон - 2");
    templ(InvTemplateUserEx, two);
    // A call also stores a template under the name it returns: number 1 fills the gap before the
    // existing 2, and the next call has to go on to 3.
    EXPECT_EQ(NewTemplateName(), one);
    EXPECT_EQ(NewTemplateName(), QStringLiteral("Новый шаблон - 3"));
    // a sample of that name does not take the number of a user template
    templ(InvTemplateSampleEx, QStringLiteral("Новый шаблон - 4"));
    EXPECT_EQ(NewTemplateName(), QStringLiteral("Новый шаблон - 4"));
    // The user's templates are now 2, 1, 3 and 4; the sample with number 4 is not among them.
    EXPECT_EQ(TemplateNames(InvTemplateUserEx).size(), 4);
}

TEST_P(InvTemplatesDb, CopyTakesEveryLineOrReportsAMissingSource)
{
    templ(InvTemplateSampleEx, QStringLiteral("Образец"));
    lines(InvTemplateSampleEx, QStringLiteral("Образец"), 1, 2);
    lines(InvTemplateSampleEx, QStringLiteral("Образец"), 2, 1);
    const QString copy = CopyTemplate(QStringLiteral("Образец"), InvTemplateSampleEx);
    EXPECT_EQ(copy, QStringLiteral("Новый шаблон - 1"));
    // The copy is a user template with the section and line numbers of the sample, across both
    // sections; the sample keeps its three lines.
    EXPECT_EQ(stored(copy), (QStringList{"1:1=1.1", "1:2=1.2", "2:1=2.1"}));
    EXPECT_EQ(stored(QStringLiteral("Образец"), InvTemplateSampleEx).size(), 3);
    EXPECT_TRUE(ThrowsWithText<EZRNError>(
        [] { CopyTemplate(QStringLiteral("Нет такого"), InvTemplateSampleEx); },
        QStringLiteral("Внимание! Ошибка установки программы. Выполниет полное обновление!")));
}

TEST_P(InvTemplatesDb, LinesMoveAndMakeRoomWithinTheirSection)
{
    const QString t = QStringLiteral("Т");
    templ(InvTemplateUserEx, t);
    lines(InvTemplateUserEx, t, 1, 5);
    lines(InvTemplateUserEx, t, 2, 2);
    // row 2 down to 4: the old rows 3 and 4 become 2 and 3
    w->exec(dd->opis_d,
            QStringLiteral("UPDATE \"opis_d\" SET \"LRec\" = -1 WHERE \"LRazdel\" = 1 AND \"LRec\" = 2"));
    // The caller has to park the moving row under number -1 first, which frees its old number. The
    // call then shifts the rows between and gives the parked row its target: 1.3 goes to 2, 1.4 to
    // 3 and 1.2 to 4. Row 5 and section 2 lie outside the range and stay.
    MoveTemplateLine(InvTemplateUserEx, t, 1, 2, 4);
    EXPECT_EQ(stored(t),
              (QStringList{"1:1=1.1", "1:2=1.3", "1:3=1.4", "1:4=1.2", "1:5=1.5", "2:1=2.1", "2:2=2.2"}));
    // and back up to 2
    w->exec(dd->opis_d,
            QStringLiteral("UPDATE \"opis_d\" SET \"LRec\" = -1 WHERE \"LRazdel\" = 1 AND \"LRec\" = 4"));
    // Upwards the rows between shift the other way: those on 2 and 3 go to 3 and 4, and the parked
    // row takes 2, which restores the first order.
    MoveTemplateLine(InvTemplateUserEx, t, 1, 4, 2);
    EXPECT_EQ(stored(t).mid(0, 5), (QStringList{"1:1=1.1", "1:2=1.2", "1:3=1.3", "1:4=1.4", "1:5=1.5"}));

    // an insert on row 3 of 5 frees number 3
    EXPECT_EQ(MakeRoomForTemplateLine(InvTemplateUserEx, t, 1, 3), 3);
    // Only the gap is made, no line is added: the rows on 3, 4 and 5 now have 4, 5 and 6.
    EXPECT_EQ(stored(t).mid(0, 5), (QStringList{"1:1=1.1", "1:2=1.2", "1:4=1.3", "1:5=1.4", "1:6=1.5"}));
    // The requested number 7 is ignored because section 3 has no lines, so the returned number is
    // the one to use.
    EXPECT_EQ(MakeRoomForTemplateLine(InvTemplateUserEx, t, 3, 7), 1) << "an empty section starts at 1";

    // Closes the gap at 3 that the insert left, keeping the order of the lines.
    RenumberTemplateSections(InvTemplateUserEx, t);
    EXPECT_EQ(stored(t).mid(0, 5), (QStringList{"1:1=1.1", "1:2=1.2", "1:3=1.3", "1:4=1.4", "1:5=1.5"}));
}

TEST_P(InvTemplatesDb, RenameCarriesTheLinesAndTheMark)
{
    templ(InvTemplateUserEx, QStringLiteral("Старый"));
    templ(InvTemplateUserEx, QStringLiteral("Занятый"));
    lines(InvTemplateUserEx, QStringLiteral("Старый"), 1, 2);
    SetMarkedTemplateName(QStringLiteral("Старый"));
    EXPECT_FALSE(RenameTemplate(QStringLiteral("Старый"), QStringLiteral("Занятый")));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Такое наименование уже имеется в базе!")});
    // The empty name is tried after the messages were compared, so only the refusal itself is
    // checked here.
    EXPECT_FALSE(RenameTemplate(QStringLiteral("Старый"), QString()));

    // The lines refer to their template by name, so the rename has to change opis_d as well; lines
    // left under the old name would belong to no template.
    EXPECT_TRUE(RenameTemplate(QStringLiteral("Старый"), QStringLiteral("Новый")));
    EXPECT_EQ(MarkedTemplateName(), QStringLiteral("Новый"));
    EXPECT_EQ(stored(QStringLiteral("Новый")).size(), 2);
    EXPECT_TRUE(stored(QStringLiteral("Старый")).isEmpty());
    EXPECT_EQ(TemplateNames(InvTemplateUserEx),
              (QStringList{QStringLiteral("Занятый"), QStringLiteral("Новый")}));
}

TEST_P(InvTemplatesDb, InventoryLinesBecomeATemplate)
{
    TcdsTable *opis = w->dm->Opis;
    opis->Open();
    EXPECT_EQ(CreateTemplateFromInventory(), QString()) << "an empty inventory makes nothing";
    EXPECT_TRUE(TemplateNames(InvTemplateUserEx).isEmpty());
    // For these rows typ becomes the section, Npp the line number and Docs the G444 text, so the
    // second row comes back as "2:2=2.2".
    for (int i = 1; i <= 2; ++i) {
        opis->Append();
        opis->FieldByName(QStringLiteral("ND"))->SetAsString(s_invNd);
        opis->FieldByName(QStringLiteral("typ"))->SetAsInteger(2);
        opis->FieldByName(QStringLiteral("Npp"))->SetAsInteger(i);
        opis->FieldByName(QStringLiteral("Docs"))->SetAsString(QStringLiteral("2.%1").arg(i));
        opis->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("0401%1").arg(i));
        opis->Post();
    }
    // After the loop the table stands on the second row. Moving to the first lets the check below
    // tell a restored position from one left at the end.
    opis->First();
    const QString name = CreateTemplateFromInventory();
    EXPECT_EQ(name, QStringLiteral("Новый шаблон - 1"));
    EXPECT_EQ(stored(name), (QStringList{"2:1=2.1", "2:2=2.2"}));
    EXPECT_EQ(opis->FieldByName(QStringLiteral("Npp"))->AsInteger(), 1) << "the inventory stays on its row";
    EXPECT_NE(MarkedTemplateName(), name) << "the new template is not marked";
}

TEST_P(InvTemplatesDb, UnloadedTemplatesLoadOnAFreshWorkplace)
{
    templ(InvTemplateUserEx, QStringLiteral("Первый"));
    templ(InvTemplateUserEx, QStringLiteral("Второй"));
    lines(InvTemplateUserEx, QStringLiteral("Первый"), 1, 3);
    lines(InvTemplateUserEx, QStringLiteral("Второй"), 2, 2);
    const QString file = files.path(QStringLiteral("opis_d.db3"));
    // Something that is no database already lies under the target name; the export has to replace
    // it instead of opening it.
    QFile stale(file);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a database");
    stale.close();
    EXPECT_EQ(UnloadTemplates(file, {QStringLiteral("Первый"), QStringLiteral("Второй")}), 2);
    // The lines are remembered now because the workplace they are read from is about to go.
    const QStringList first = stored(QStringLiteral("Первый")), second = stored(QStringLiteral("Второй"));

    // a fresh workplace that already has a template named "Второй"
    w.reset();
    // With PostgreSQL the data would outlive the workplace, so a second database is needed.
    if (pg)
        pg = std::make_unique<TPgDataDatabase>("inv_fresh_");
    w = makeWorkplace();
    dd->opis_s->Open();
    templ(InvTemplateUserEx, QStringLiteral("Второй"));
    // The result names only the templates that were loaded. The one whose name is taken is
    // reported and skipped without stopping the other, and none of its lines are added to the
    // existing template.
    EXPECT_EQ(LoadTemplates(file), QStringList{QStringLiteral("Первый")});
    EXPECT_EQ(answers.texts().value(0),
              QStringLiteral(
                  "Ошибка загрузки шаблона <Второй>.\r\nВозможно шаблон с эти именем уже есть в списке!"));
    EXPECT_EQ(stored(QStringLiteral("Первый")), first);
    EXPECT_TRUE(stored(QStringLiteral("Второй")).isEmpty());

    // and on one without it both come as they were, dates included
    w->exec(dd->opis_s, QStringLiteral("DELETE FROM \"opis_s\""));
    // The lines are deleted separately, so that the second load starts with both tables empty.
    w->exec(dd->opis_d, QStringLiteral("DELETE FROM \"opis_d\""));
    EXPECT_EQ(LoadTemplates(file).size(), 2);
    EXPECT_EQ(stored(QStringLiteral("Второй")), second);
    // opis_s was opened before these rows were deleted and loaded behind it, so it is refreshed
    // before the search.
    dd->opis_s->Refresh();
    ASSERT_TRUE(dd->opis_s->Locate(QStringLiteral("Ex;Name"),
                                   QVariantList{InvTemplateUserEx, QStringLiteral("Второй")}, {}));
    dd->opis_d->Open();
    ASSERT_TRUE(dd->opis_d->Locate(QStringLiteral("LRec"), 2, {}));
    EXPECT_EQ(DateTimeToQDate(dd->opis_d->FieldByName(QStringLiteral("G443"))->AsDateTime()),
              QDate(2025, 1, 2));
}

// The two instances run the same tests under different prefixes, so either database can be
// selected by a test filter.
INSTANTIATE_TEST_SUITE_P(Sqlite, InvTemplatesDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, InvTemplatesDb, ::testing::Values(true));

} // namespace
