// SPDX-License-Identifier: GPL-3.0-or-later
// The inventories of documents on the workplace's database (SQLite, and the
// run's PostgreSQL server for the instances named Pg): rows made from a
// template line by line and keyword by keyword, the inventory's repair, the
// DBF unload with the receivers, the XML map object and the Excel status.
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/excel/xlimport_intf.h"
#include "declaration/model/dd.h"
#include "declaration/model/declcopy.h"
#include "declaration/model/invtemplates.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/dm_fixture.h"
#include "documents/inventory/invexchange.h"
#include "documents/inventory/invgenerate.h"
#include "documents/transport/transportdoc.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/unloadfiles.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "services/config/settingsaccessors.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how inventory rows are made, repaired, loaded and unloaded by running the real calls on a
// workplace built anew for each database test and comparing what the database then holds. A test
// puts its data in place by plain SQL or through the data module's tables, makes the call, and
// reads the rows back mostly with a separate query, so the state of an open table does not decide
// the result. The declaration numbered here is the one the helpers write and read. Queued dialog
// answers, the chosen template's name and replaced Python modules steer the calls from outside.
const QString s_nd = QStringLiteral("10702020/100125/0000093");
const QString s_templ = QStringLiteral("Тест");

// One template line as templ() stores it: section goes to LRazdel, kind to G441, name to G444,
// keyword to SHABLON and nums to Nums. The defaults let a plain line be written with three values:
// {2, "09999", "Прочее"} has an empty keyword and so becomes a row as it stands.
struct TTemplLine
{
    int section;
    const char *kind;
    const char *name;
    const char *keyword = "";
    int nums = 0;
    const char *number = "";
};

// The parameter chooses the database: false runs on the workplace's own SQLite, true on a
// PostgreSQL database made for the test. The tests themselves do not look at it, so whatever they
// expect must hold on both.
class InventoryDb : public ::testing::TestWithParam<bool>
{
protected:
    // Leaves one declaration current, with the numbers, dates and broker's papers that the
    // keywords look up, and with the inventory and template tables open. Goods items, payments and
    // vehicle cards are not added here; a test that needs them calls documents().
    void SetUp() override
    {
        if (GetParam()) {
            DECLDESK_REQUIRE_PG();
            pg = std::make_unique<TPgDataDatabase>("opis_data_");
        }
        InstallUnloadExport(); // the layouts' load, before the server starts
        // Without PostgreSQL an empty function is passed in place of a configuration. The database
        // has to exist before this line, because its settings go into the workplace as it is
        // built.
        w = std::make_unique<TDmWorkplace>(pg ? pg->Configure() : std::function<void(IZRNConfig *)>{});
        m = w->dm.get();
        scripts = std::make_unique<TXmlScripts>();
        m->Decl->Open();
        // The lock is held over both appends and released before the declaration is located, so
        // the two records go in as plain test data under one pair of calls. Each push needs its
        // pop.
        m->PushChangeLock(true);
        TDmWorkplace::append(m->Decl, {{QStringLiteral("ND"), s_nd},
                                       {QStringLiteral("G07"), s_nd},
                                       {QStringLiteral("G032"), QStringLiteral("3")},
                                       {QStringLiteral("G542"), QDate(2025, 1, 10)},
                                       {QStringLiteral("G5444"), QStringLiteral("ДОВ-5")},
                                       {QStringLiteral("G5445"), QDate(2024, 12, 1)},
                                       {QStringLiteral("G5452"), QStringLiteral("123456")},
                                       {QStringLiteral("G5453"), QDate(2020, 5, 5)},
                                       {QStringLiteral("G541"), QStringLiteral("0001/01")}});
        TDmWorkplace::append(m->decl_reg, {{QStringLiteral("ND"), s_nd},
                                           {QStringLiteral("G5411"), QStringLiteral("ДГ-1")},
                                           {QStringLiteral("G5411D"), QDate(2024, 2, 2)},
                                           {QStringLiteral("G541D"), QDate(2019, 3, 3)},
                                           {QStringLiteral("G54521"), QStringLiteral("4510")}});
        m->PopChangeLock();
        // The calls under test take no declaration number and work on the current one, so a
        // failure to find it ends the set-up at once.
        ASSERT_TRUE(m->LocateDecl(s_nd));
        for (TcdsTable *t : {m->opis_h, m->Opis, dd->opis_s})
            if (!t->Active())
                t->Open();
    }
    // Runs even if SetUp stopped early; resetting a pointer that was never filled does nothing.
    // The order matters: the workplace goes before the database it is connected to, and m points
    // into the workplace, so it must not be used after w is reset.
    void TearDown() override
    {
        // The chosen name lives outside the fixture, so without this a later test could start with
        // this test's template.
        ChosenTemplateName().clear();
        FreeTypeConditions();
        scripts.reset();
        w.reset();
        pg.reset();
    }

    // The statement does not pass through the open table's own editing, so a test that goes on to
    // use that table calls Refresh() afterwards.
    void sql(TcdsTable *table, const QString &text) { w->exec(table, text); }
    // The goods items (NBLANK of each), box 44, box 40, payments and vehicle cards of the declaration.
    void documents()
    {
        const QString nd = QStringLiteral("'%1'").arg(s_nd);
        // Items 2 and 3 share the blank Б-2, so a keyword that lists blanks must give two rows for
        // the three items, Б-1 and Б-2.
        for (const auto &[g32, blank] : {std::pair{1, "Б-1"}, {2, "Б-2"}, {3, "Б-2"}})
            sql(m->Doblist,
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"NBLANK\") VALUES (%1, %2, '%3')")
                    .arg(nd)
                    .arg(g32)
                    .arg(QString::fromUtf8(blank)));
        // Numbers the box 44 rows 1 to 4 and then runs on through the payments, which get 5 to 8.
        int uniq = 0;
        // Contract К-1 stands on items 1 and 2 to show that equal documents give one row. Kind
        // 09023 is there to be left out by the mask 0?011, which 01011 and 02011 fit. The number
        // fills both G442 and the end of the name, as in "Док К-1".
        for (const auto &[g32, kind, number] :
             {std::tuple{1, "01011", "К-1"}, {2, "01011", "К-1"}, {1, "02011", "I-7"}, {1, "09023", "X"}})
            sql(m->Decl_G44,
                QStringLiteral("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", "
                               "\"G442\", \"G443\", \"G444\", \"UNIQ\") VALUES (%1, %2, '1', '%3', "
                               "'%4', '2025-01-05', 'Док %4', %5)")
                    .arg(nd)
                    .arg(g32)
                    .arg(QLatin1String(kind), QString::fromUtf8(number))
                    .arg(++uniq));
        // The three parts of an earlier declaration's number are kept apart here; the keyword for
        // earlier documents has to join them, with the date in six digits, as
        // 10702020/201124/0000011.
        sql(m->Decl_g40,
            QStringLiteral("INSERT INTO \"Decl_g40\" (\"ND\", \"G32\", \"G40_1\", \"G40_2\", \"G40_3\", "
                           "\"UNIQ\") VALUES (%1, 1, '10702020', '2024-11-20', '0000011', 1)")
                .arg(nd));
        // Each value carries its own SQL quotes. Two payments share number 11 and one has an empty
        // number, so the four records must come out as two rows, 11 and 12. The piece of a fresh
        // UUID keeps the two equal payments apart in GB1_1.
        for (const char *number : {"'11'", "'11'", "'12'", "''"})
            sql(m->Decl_PP,
                QStringLiteral("INSERT INTO \"Decl_PP\" (\"ND\", \"GB1\", \"GB1_1\", \"GB3\", \"IRET\", "
                               "\"VALPDOK\", \"NUMPDOK\", \"DATPDOK\", \"INNPLAT\", \"UNIQ\") VALUES "
                               "(%1, '1', '%2', '', '', '', %3, '2025-01-09', '', %4)")
                    .arg(nd)
                    .arg(QUuid::createUuid().toString(QUuid::Id128).left(8))
                    .arg(QLatin1String(number))
                    .arg(++uniq));
        // The marker %2 occurs three times and arg() replaces each occurrence, so card 2 gets NPP
        // 2, chassis Ш-2 and UNIQ 2.
        for (int i = 1; i <= 3; ++i)
            sql(dd->CardTs, QStringLiteral("INSERT INTO \"CardTs\" (\"ND\", \"G32\", \"NPP\", \"SHASSI\", "
                                           "\"UNIQ\") VALUES (%1, 1, %2, 'Ш-%2', %2)")
                                .arg(nd)
                                .arg(i));
    }
    void templ(const QList<TTemplLine> &lines, const QString &name = s_templ)
    {
        // The header and the lines are tied by the pair Ex and Name, so both inserts use the same
        // 55 and the same name.
        sql(dd->opis_s,
            QStringLiteral("INSERT INTO \"opis_s\" (\"Ex\", \"Name\") VALUES (55, '%1')").arg(name));
        // Counts through the whole template and does not restart with a section, so LRec keeps the
        // order in which the test lists the lines, whatever their sections.
        int rec = 0;
        for (const TTemplLine &l : lines)
            sql(dd->opis_d,
                QStringLiteral("INSERT INTO \"opis_d\" (\"Ex\", \"Name\", \"LRazdel\", \"LRec\", \"G441\", "
                               "\"G444\", \"SHABLON\", \"Nums\", \"G442\") VALUES (55, '%1', %2, %3, "
                               "'%4', '%5', '%6', %7, '%8')")
                    .arg(name)
                    .arg(l.section)
                    .arg(++rec)
                    .arg(QLatin1String(l.kind), QString::fromUtf8(l.name), QString::fromUtf8(l.keyword))
                    .arg(l.nums)
                    .arg(QString::fromUtf8(l.number)));
        // The header was inserted past the open table, so it is read again before the name is
        // chosen. EnsureInventory() takes no template argument; the name set here is how it learns
        // which one to use.
        dd->opis_s->Refresh();
        ChosenTemplateName() = name;
    }
    // "TLIST:typ:Npp G441|G442|G443|Nums|Docs" of the declaration's rows in key order.
    QStringList stored()
    {
        // In the query text %0 stands for the table and %1 onwards for the names in the list, in
        // their order, while :ND is bound as a value. The rows of all the declaration's
        // inventories are read, not just those of the current header.
        const auto q = InventoryQuery(
            m->Opis, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND ORDER BY %2, %3, %4"),
            {QStringLiteral("ND"), QStringLiteral("TLIST"), QStringLiteral("typ"), QStringLiteral("Npp")},
            {{QStringLiteral("ND"), s_nd}});
        QStringList out;
        const auto text = [&q](const char *name) {
            // A field that is missing or null becomes an empty string, so "1:1:2 02011||||Инвойс"
            // means that number, date and sheets were never filled.
            TField *f = q->FindField(QLatin1String(name));
            if (!f || f->IsNull())
                return QString();
            // The date is read as a date and written in one fixed form, so that the expected
            // strings are the same on both databases.
            if (qstrcmp(name, "G443") == 0)
                return TransportFieldDate(f).toString(QStringLiteral("dd.MM.yyyy"));
            return f->AsString();
        };
        for (q->First(); !q->Eof(); q->Next())
            out << QStringLiteral("%1:%2:%3 %4|%5|%6|%7|%8")
                       .arg(text("TLIST"), text("typ"), text("Npp"), text("G441"), text("G442"), text("G443"),
                            text("Nums"), text("Docs"));
        return out;
    }
    // Counts the declaration's rows with the given STATUS over all its inventories. The text is
    // turned into a number before it is bound. A COUNT query gives one record even when nothing
    // matches, so the first field can be read without looking for the end.
    int status(const QString &value)
    {
        const auto q =
            InventoryQuery(m->Opis, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :S"),
                           {QStringLiteral("ND"), QStringLiteral("STATUS")},
                           {{QStringLiteral("ND"), s_nd}, {QStringLiteral("S"), value.toInt()}});
        return q->Fields(0)->AsInteger();
    }

    TDmSettings settings;
    TDialogAnswers answers;
    std::unique_ptr<TPgDataDatabase> pg;
    std::unique_ptr<TDmWorkplace> w;
    std::unique_ptr<TXmlScripts> scripts;
    // Borrowed from w, which owns the data module; valid from SetUp until w is reset.
    Tdm *m = nullptr;
};

// A declaration without an inventory gets one: plain lines in sections 1, 1
// and 2 are numbered 1, 2 and 1; a keyword that finds nothing leaves no row.
TEST_P(InventoryDb, PlainLinesAreNumberedInTheirSections)
{
    // The section 2 line comes first and the sections are still numbered apart, so the result does
    // not depend on the template being sorted. The four sheets of the contract are carried over,
    // while a count of 0 leaves Nums empty.
    templ({{2, "09999", "Прочее"},
           {1, "01011", "Контракт", "", 4},
           {1, "02011", "Инвойс"},
           {1, "01011", "Паспорт", "ПАСПОРТ_СДЕЛКИ"}});
    ASSERT_TRUE(EnsureInventory(true, false, false, false));
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1:1:1 01011|||4|Контракт"),
                                     QStringLiteral("1:1:2 02011||||Инвойс"),
                                     QStringLiteral("1:2:1 09999||||Прочее")}));
    // Rows made from a template carry status 2, unlike those of an Excel load (3) and those
    // entered by hand (1).
    EXPECT_EQ(status(QStringLiteral("2")), 3);
    EXPECT_EQ(m->opis_h->FieldByName(QStringLiteral("TLIST"))->AsString(), QStringLiteral("1"));
    // an inventory with rows is found, not made again
    answers.answer(idNo);
    // With the first argument false a missing inventory would raise the question and use up the
    // queued No. The answer still pending afterwards shows that nothing was asked.
    EXPECT_TRUE(EnsureInventory(false, false, false, false));
    EXPECT_EQ(answers.pending(), 1);
}

// A template whose lines all expand to nothing leaves one empty row.
TEST_P(InventoryDb, NothingFoundLeavesOneEmptyRow)
{
    // documents() is not called, so there are no vehicle cards and ПТС finds nothing, though the
    // same keyword gives a row where cards exist. The one row left has no kind or name either:
    // nothing of the template's lines gets into it.
    templ({{1, "01011", "Паспорт", "ПАСПОРТ_СДЕЛКИ"}, {1, "09999", "ТС", "ПТС"}});
    ASSERT_TRUE(EnsureInventory(true, false, false, false));
    EXPECT_EQ(stored(), QStringList{QStringLiteral("1:1:1 ||||")});
}

// Each keyword finds its documents in the declaration (the Cyrillic "Г" of
// box 44 included); equal documents give one row and an empty kind "10023".
TEST_P(InventoryDb, KeywordsFindTheirDocuments)
{
    documents();
    const struct
    {
        const char *keyword;
        int sheets;
        QStringList rows; // G441|G442|G443|Nums
    } cases[] = {
        {"Г44_0?011", 0, {"01011|К-1|05.01.2025|1", "02011|I-7|05.01.2025|1"}},
        {"ГТД", 0, {"10023|10702020/100125/0000093|10.01.2025|3"}},
        {"_ГТД", 0, {}},
        {"ГРАФА7", 0, {"10023|10702020/100125/0000093|10.01.2025|1"}},
        {"ДОГОВОР_БРОКЕРА", 2, {"10023|ДГ-1|02.02.2024|2"}},
        {"ЛИЦЕНЗИЯ_БРОКЕРА", 1, {"10023|0001/01|03.03.2019|1"}},
        {"ДОКУМЕНТ_ДЕКЛАРАНТА", 1, {"10023|ДОВ-5|01.12.2024|1"}},
        {"ПАСПОРТ_ДЕКЛАРАНТА", 1, {"10023|4510 123456|05.05.2020|1"}},
        {"ПРЕД_ДОКУМЕНТЫ", 0, {"10023|10702020/201124/0000011|20.11.2024|1"}},
        {"БЛАНК_ТД1", 0, {"10023|Б-1||1"}},
        {"БЛАНК_ТД2_ДАТАГР54", 0, {"10023|Б-2|10.01.2025|1"}},
        {"БЛАНК_", 0, {"10023|Б-1||1", "10023|Б-2||1"}},
        {"ПЛАТ_ПОРУЧ_Б", 0, {"10023|11|09.01.2025|1", "10023|12|09.01.2025|1"}},
        {"НОМЕР_ШАССИ", 0, {"10023|Ш-1|10.01.2025|1", "10023|Ш-2|10.01.2025|1", "10023|Ш-3|10.01.2025|1"}},
        {"ПТС", 0, {"10023|ПТС-0|10.01.2025|3"}},
        {"КАРТ_ТС", 0, {"10023|ПТС-0|10.01.2025|3"}},
        {"Г50_", 0, {}},
        {"Г52", 0, {}}, // only for a transit declaration
        {"НЕИЗВЕСТНО", 0, {}},
    };
    // The rows appended below belong to list 1, so its header is made first; ExpandTemplateLine()
    // is called directly here, without EnsureInventory() to prepare one.
    CreateOpisHeader(s_nd, QStringLiteral("1"), QDate(2025, 1, 10));
    m->Opis->Refresh();
    m->SetCopying(true);
    // Switches the copying state off again however the test is left, an exception included.
    const auto loaded = qScopeGuard([this] { m->SetCopying(false); });
    for (const auto &c : cases) {
        const QString keyword = QString::fromUtf8(c.keyword);
        // Each case starts with a new row still being edited, filled as the template would fill
        // it. ExpandTemplateLine() completes this row for the first document it finds and adds
        // further rows for the others.
        m->Opis->Append();
        m->Opis->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
        m->Opis->FieldByName(QStringLiteral("TLIST"))->SetAsString(QStringLiteral("1"));
        m->Opis->FieldByName(QStringLiteral("typ"))->SetAsInteger(1);
        // For most keywords this number is replaced by the document's own. ПТС and КАРТ_ТС keep
        // it: they expect ПТС-0 in a single row with 3 sheets for the three cards.
        m->Opis->FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("ПТС-0"));
        m->Opis->FieldByName(QStringLiteral("Docs"))->SetAsString(QStringLiteral("[G442] от декларации"));
        // Holds the next free number in the section and is moved on by one for each row written,
        // so after two rows it is 3 and after none still 1.
        int counter = 1;
        const bool wrote = ExpandTemplateLine(m->Opis, keyword, counter, 0, c.sheets);
        // When nothing is found the appended row is still unsaved and must be dropped here, or it
        // would stay open in the table when the next case begins.
        if (!wrote)
            m->Opis->Cancel();
        QStringList rows;
        // Cuts off the key before the first blank and the name after the fourth value. "1:1:1
        // 10023|4510 123456|05.05.2020|1|…" becomes "10023|4510 123456|05.05.2020|1"; the blank
        // inside the number survives because only the first one separates.
        for (const QString &r : stored())
            rows << r.section(u' ', 1).section(u'|', 0, 3);
        EXPECT_EQ(wrote, !c.rows.isEmpty()) << c.keyword;
        EXPECT_EQ(rows, c.rows) << c.keyword;
        EXPECT_EQ(counter, int(c.rows.size()) + 1) << c.keyword;
        // The name was given as "[G442] от декларации", so for the broker's contract the row must
        // end in "|ДГ-1 от декларации". Just the first row of a case is looked at, and the box 44
        // case is left out.
        if (!c.rows.isEmpty() && keyword != u"Г44_0?011") {
            EXPECT_TRUE(stored().first().endsWith(u'|' + c.rows.first().section(u'|', 1, 1) +
                                                  QStringLiteral(" от декларации")))
                << "the row's name substitutes its own number: " << stored().first().toStdString();
        }
        // Empties the table so that the next case sees its own rows alone; the refresh makes the
        // open table forget the deleted ones before the next Append().
        sql(m->Opis, QStringLiteral("DELETE FROM \"Opis\""));
        m->Opis->Refresh();
    }
}

// A template line whose expansion raises is named in a warning; the next
// line is still made.
TEST_P(InventoryDb, ALineThatRaisesIsSkippedWithAWarning)
{
    documents();
    // Replaces the Python module that compares a kind code with a mask, so expanding Г44_* raises
    // as soon as a code is checked. That needs box 44 entries, which is why documents() is called
    // first.
    scripts->fake(QStringLiteral("gtd.xmlmap.strutils"),
                  "def chk_mask(mask, code):\n    raise ValueError('маска')\n");
    templ({{1, "01011", "Док", "Г44_*"}, {1, "02011", "Инвойс"}});
    ASSERT_TRUE(EnsureInventory(true, false, false, false));
    // The second line gets number 1: a line that fails uses up no number and leaves no half-made
    // row behind.
    EXPECT_EQ(stored(), QStringList{QStringLiteral("1:1:1 02011||||Инвойс")});
    EXPECT_TRUE(answers.texts().contains(QStringLiteral("Внимание! Ошибка в данных шаблона \"Г44_*\"")))
        << answers.texts().join(u'\n').toStdString();
}

// A locked declaration and a missing template refuse before a row is made;
// a No to the question makes nothing either.
TEST_P(InventoryDb, RefusalsChangeNothing)
{
    ChosenTemplateName() = QStringLiteral("нет такого");
    EXPECT_THROW_TEXT(EnsureInventory(true, false, false, false), EZRNError,
                      QStringLiteral("Внимание! Не найден шаблон описи!"));
    // The No ends the call with a plain false, not an exception, although the template chosen
    // above does not exist.
    answers.answer(idNo);
    EXPECT_FALSE(EnsureInventory(false, false, false, false));
    EXPECT_TRUE(stored().isEmpty());
    // The lock is written past the open table, so the declaration is read again and located anew
    // before the call. The first argument, true, which does without the question, does not get
    // round the lock.
    sql(m->Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = '99' WHERE \"ND\" = '%1'").arg(s_nd));
    m->Decl->Refresh();
    ASSERT_TRUE(m->LocateDecl(s_nd));
    EXPECT_THROW_TEXT(EnsureInventory(true, false, false, false), EZRNError,
                      QStringLiteral("Невозможно создать Опись: декларация заблокирована."));
    EXPECT_TRUE(stored().isEmpty());
}

// "Добавить опись" after inventories 1 and 2 makes inventory 3 with the
// first one's header and no rows; the rows without a list or an identifier
// are repaired.
TEST_P(InventoryDb, AnotherInventoryTakesTheFirstOnesHeader)
{
    CreateOpisHeader(s_nd, QStringLiteral("1"), QDate(2025, 1, 10));
    m->opis_h->Edit();
    m->opis_h->FieldByName(QStringLiteral("G142"))->SetAsString(QStringLiteral("ООО Декларант"));
    m->opis_h->Post();
    // Header 2 has no G142, so the name found in header 3 can have come from header 1 alone.
    CreateOpisHeader(s_nd, QStringLiteral("2"), QDate(2025, 1, 11));
    // False does not mean that nothing happened: header 3 has been made and is current, as the
    // next checks show, but it has no rows.
    EXPECT_FALSE(EnsureInventory(false, true, false, true));
    EXPECT_EQ(m->opis_h->FieldByName(QStringLiteral("TLIST"))->AsString(), QStringLiteral("3"));
    EXPECT_EQ(m->opis_h->FieldByName(QStringLiteral("G142"))->AsString(), QStringLiteral("ООО Декларант"));
    EXPECT_EQ(DateTimeToQDate(m->opis_h->FieldByName(QStringLiteral("DLIST"))->AsDateTime()),
              QDate::currentDate());
    EXPECT_TRUE(m->Opis->IsEmpty());
    EXPECT_TRUE(InventoryIsEmpty());

    // a row of an older inventory: without list number and identifier
    sql(m->Opis, QStringLiteral("INSERT INTO \"Opis\" (\"ND\", \"TLIST\", \"typ\", \"Npp\", \"InvLineId\", "
                                "\"Docs\") VALUES ('%1', '', 1, 1, '', 'Без описи')")
                     .arg(s_nd));
    // The current header is number 3, which has no rows, yet the row without a list number counts.
    // The answer therefore covers more than the rows of the current list.
    EXPECT_FALSE(InventoryIsEmpty());
    EXPECT_TRUE(RepairInventoryRows());
    const auto q =
        InventoryQuery(m->Opis, QStringLiteral("SELECT %2, %3 FROM %0 WHERE %1 = :ND"),
                       {QStringLiteral("ND"), QStringLiteral("TLIST"), QStringLiteral("InvLineId")},
                       {{QStringLiteral("ND"), s_nd}});
    // The row goes to inventory 1 and not to the current number 3. The identifier is generated, so
    // its length is all that can be compared.
    EXPECT_EQ(q->Fields(0)->AsString(), QStringLiteral("1"));
    EXPECT_EQ(q->Fields(1)->AsString().size(), 36);
}

// The unload writes the three files for this declaration's number: twice
// leaves one set; a row without kind, number and name is left out; LREC
// restarts for inventory 2, NZP does not; the receivers get every record.
TEST_P(InventoryDb, TheDbfUnloadReplacesThisDeclarationsRecords)
{
    CreateOpisHeader(s_nd, QStringLiteral("1"), QDate(2025, 1, 10));
    CreateOpisHeader(s_nd, QStringLiteral("2"), QDate(2025, 1, 11));
    CreateOpisHeader(s_nd, QStringLiteral("3"), QDate(2025, 1, 12)); // without rows
    // Writes the number into both G442 and Docs, so empty strings for kind and number give a row
    // with no name either. Such a row still has 2 sheets, which is not enough for it to be
    // unloaded.
    const auto row = [this](int list, int typ, int npp, const char *kind, const char *number,
                            const char *g40) {
        sql(m->Opis,
            QStringLiteral(
                "INSERT INTO \"Opis\" (\"ND\", \"TLIST\", \"typ\", \"Npp\", \"G441\", \"G442\", "
                "\"Docs\", \"G40\", \"Nums\") VALUES ('%1', '%2', %3, %4, '%5', '%6', '%6', '%7', 2)")
                .arg(s_nd)
                .arg(list)
                .arg(typ)
                .arg(npp)
                .arg(QLatin1String(kind), QString::fromUtf8(number), QLatin1String(g40)));
    };
    row(1, 1, 1, "01011", "К-1", "10702020/201124/0000011");
    row(1, 1, 2, "", "", "");
    row(1, 2, 1, "02011", "И-1", "");
    row(2, 1, 1, "09999", "П-1", "");
    QTemporaryDir out;
    // An ASSERT below returns from the test at once, and this still closes the files. Being
    // declared after the folder, it runs before the folder is deleted.
    const auto close = qScopeGuard([] { CloseUnloadFiles(); });
    TRecordingReceiver receiver;
    // The second pass opens the files of the first in keeping mode, so the old records are there
    // when the same declaration is written again.
    for (int pass = 0; pass < 2; ++pass) {
        int mode = ucmKeep;
        for (const char *name : {"DCLLISTH.DBF", "DCLLISTL.DBF", "DCLLISTD.DBF"})
            ASSERT_NE(OpenUnloadFile(1, CfgArmTiUnloadFormat(), QLatin1String(name), QString(), true, mode,
                                     out.path()),
                      nullptr);
        // Must be set before the writer runs: it tells which declaration's records are written and
        // replaced.
        SetUnloadDeclNumber(s_nd);
        WriteInventoryDbf();
        CloseUnloadFiles();
    }
    const auto read = [&](const char *name, const QStringList &fields) {
        std::unique_ptr<TDbfTable> t =
            TDbfTable::Open(QDir(out.path()).filePath(QLatin1String(name)), TDbfOpenMode::ReadOnly);
        QStringList records;
        for (qint64 i = 0; i < t->RecordCount(); ++i) {
            // Deleting a DBF record only marks it, and RecordCount() may include marked records,
            // so replaced ones have to be passed over here.
            if (t->IsDeleted(i))
                continue;
            const TDbfRecord r = t->ReadRecord(i);
            QStringList values;
            for (const QString &f : fields) {
                const QVariant v = r.Value(f);
                // Dates get one fixed form; other values are trimmed because DBF character fields
                // are padded with blanks.
                values << (v.typeId() == QMetaType::QDate ? v.toDate().toString(QStringLiteral("dd.MM.yyyy"))
                                                          : v.toString().trimmed());
            }
            records << values.join(u'|');
        }
        return records;
    };
    // HLIST is 2 although there are three headers, because an inventory without rows is not
    // counted. G073 holds the last part of the declaration's number.
    EXPECT_EQ(read("DCLLISTH.DBF", {QStringLiteral("G073"), QStringLiteral("HLIST")}),
              QStringList{QStringLiteral("0000093|2")});
    EXPECT_EQ(read("DCLLISTL.DBF", {QStringLiteral("TLIST"), QStringLiteral("NZP"), QStringLiteral("DLIST")}),
              (QStringList{QStringLiteral("1|1|10.01.2025"), QStringLiteral("2|2|11.01.2025")}));
    // И-1 is number 1 of its section but gets LREC 2: the count runs through all sections of an
    // inventory and the omitted row takes no number. П-1 starts again at LREC 1 while NZP goes on
    // to 3. G40 is split at its slashes into L071, a date in L072, and L073; without G40 all three
    // stay empty.
    EXPECT_EQ(
        read("DCLLISTD.DBF", {QStringLiteral("TLIST"), QStringLiteral("LRAZDEL"), QStringLiteral("LREC"),
                              QStringLiteral("NZP"), QStringLiteral("G444"), QStringLiteral("LLIST"),
                              QStringLiteral("L071"), QStringLiteral("L072"), QStringLiteral("L073")}),
        (QStringList{QStringLiteral("1|1|1|1|К-1|2|10702020|20.11.2024|0000011"),
                     QStringLiteral("1|2|2|2|И-1|2|||"), QStringLiteral("2|1|1|3|П-1|2|||")}));
    EXPECT_EQ(CountInventoriesWithRows(), 2);
    // per pass: one record of the declaration, two of the inventories, three of the documents
    EXPECT_EQ(receiver.events.filter(QStringLiteral("StartRecord DCLLISTD.DBF")).size(), 6);
    QList<int> lrec;
    for (const QVariant &v : receiver.values.value(QStringLiteral("DCLLISTD.DBF.LREC")))
        lrec << v.toInt();
    // The three documents of one pass give 1, 2, 1, and the receiver saw both passes, though the
    // files keep a single set.
    EXPECT_EQ(lrec, (QList<int>{1, 2, 1, 1, 2, 1}));
    EXPECT_EQ(receiver.values.value(QStringLiteral("DCLLISTH.DBF.HLIST")).size(), 2);
    EXPECT_FALSE(receiver.values.value(QStringLiteral("DCLLISTD.DBF.G441")).isEmpty())
        << "the row's extra values go to the receivers";
}

// The map object writes the tables DCLLISTL and DCLLISTD of a load into the
// declaration's headers and rows; another table is ignored, a value the
// field refuses is shown with its table and field and the load goes on.
TEST_P(InventoryDb, TheMapObjectWritesHeadersAndRows)
{
    TOPISMapObject map(s_nd);
    // Opens the load and switches the data module to copying; endunload() switches it back. In
    // between, the calls nest as table, record, field, and headers come before the rows that name
    // their list.
    map.startunload(QString(), 0);
    EXPECT_TRUE(m->Copying());
    const auto field = [&map](const char *table, const char *name, QVariant value) {
        map.setfield(QLatin1String(table), QLatin1String(name), value);
    };
    map.starttable(QStringLiteral("DCLLISTL"));
    map.startrecord(QStringLiteral("DCLLISTL"));
    field("DCLLISTL", "TLIST", QStringLiteral("1"));
    field("DCLLISTL", "DLIST", QDate(2025, 2, 3));
    map.endrecord(QStringLiteral("DCLLISTL"));
    map.endtable(QStringLiteral("DCLLISTL"));
    map.starttable(QStringLiteral("DBRHEAD"));
    map.startrecord(QStringLiteral("DBRHEAD"));
    field("DBRHEAD", "G073", QStringLiteral("x"));
    map.endrecord(QStringLiteral("DBRHEAD"));
    map.endtable(QStringLiteral("DBRHEAD"));
    map.starttable(QStringLiteral("DCLLISTD"));
    for (int i = 1; i <= 2; ++i) {
        map.startrecord(QStringLiteral("DCLLISTD"));
        field("DCLLISTD", "TLIST", QStringLiteral("1"));
        field("DCLLISTD", "TYP", 1);
        field("DCLLISTD", "NPP", i);
        field("DCLLISTD", "G441", QStringLiteral("0101%1").arg(i));
        // A word the field does not take. The rest of the record must still be stored, which the
        // two complete keys and kinds in stored() show.
        field("DCLLISTD", "LKOL", QStringLiteral("много"));
        map.endrecord(QStringLiteral("DCLLISTD"));
    }
    map.endtable(QStringLiteral("DCLLISTD"));
    map.endunload(QString(), 0);
    EXPECT_FALSE(m->Copying());
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1:1:1 01011||||"), QStringLiteral("1:1:2 01012||||")}));
    const QStringList texts = answers.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Загрузка описи выполнена.")));
    // One message for each of the two records, so a refused value is reported each time and not
    // just once per field.
    EXPECT_EQ(texts.filter(QStringLiteral("Таблица: DCLLISTD\r\nПоле: LKOL\r\nЗначение: много")).size(), 2)
        << texts.join(u'\n').toStdString();
}

// The Excel load: the module's rows are new rows of status 3, their status
// column converted; afterwards new rows are entered ones (1) again.
TEST_P(InventoryDb, TheExcelLoadMarksItsRows)
{
    // Stands in for the Excel module and adds two rows itself. It uses the global dm because a
    // local struct cannot reach the fixture's members.
    struct TFakeImport final : TInterfacedObject<IZRNXLSImport>
    {
        QString kind;
        int Import(const QString &k, QString *, QString *, IZRNDataRecord *record,
                   IZRNXLSCustomize *customize, int) override
        {
            kind = k;
            for (const char *text : {"o", "x"}) {
                ::dm->Opis->Append();
                ComPtr<IZRNDataField> field;
                record->FindField(QStringLiteral("LSTATDOC"), field.put());
                // S_OK means the customizer has written the field itself, here after turning the
                // text into a status letter. For G442 it answers E_FAIL, so a field it has no rule
                // for is not taken over.
                EXPECT_EQ(customize->SetFieldValue(field.get(), QString::fromUtf8(text)), S_OK);
                ComPtr<IZRNDataField> other;
                record->FindField(QStringLiteral("G442"), other.put());
                EXPECT_EQ(customize->SetFieldValue(other.get(), QStringLiteral("N")), E_FAIL);
                ::dm->Opis->Post();
            }
            return 1;
        }
    };
    CreateOpisHeader(s_nd, QStringLiteral("1"), QDate(2025, 1, 10));
    m->Opis->Refresh();
    const ComPtr<TFakeImport> module = MakeCom<TFakeImport>();
    THostServices host;
    host.add(static_cast<IZRNXLSImport *>(module.get()));
    host.add(w->config.get());
    LoadInventoryFromExcel();
    EXPECT_EQ(module->kind, QStringLiteral("OPIS"));
    // The fake module sets no declaration, list or row number, yet both rows are found under the
    // declaration and with status 3, so these values are supplied on the program's side.
    EXPECT_EQ(status(QStringLiteral("3")), 2);
    const auto q = InventoryQuery(m->Opis, QStringLiteral("SELECT %2 FROM %0 WHERE %1 = :ND ORDER BY %3"),
                                  {QStringLiteral("ND"), QStringLiteral("LSTATDOC"), QStringLiteral("Npp")},
                                  {{QStringLiteral("ND"), s_nd}});
    EXPECT_EQ(q->Fields(0)->AsString(), QStringLiteral("О"));
    q->Next();
    EXPECT_TRUE(q->Fields(0)->AsString().isEmpty());
    EXPECT_EQ(m->OpisNewLineStatus, 1);
}

// "Загрузить из XML": a file without the inventory's kind is refused; with
// it the present inventories go only on Yes, and a failing script takes
// nothing away; the map script's tables replace them.
TEST_P(InventoryDb, TheXmlLoadReplacesTheInventoriesOnlyWhenItWorks)
{
    QTemporaryDir dir;
    // The file is closed, and so fully written, when f goes out of scope on return; the loader can
    // then open it by the returned path.
    const auto file = [&dir](const char *name, const char *text) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString other = file("other.xml", "<Doc DocumentModeID=\"1006107E\"/>");
    // The kind stands on an inner element and not on the root, so the check has to look below the
    // top of the document.
    const QString inventory = file("opis.xml", "<Root><Doc DocumentModeID=\"1006003E\"/></Root>");
    templ({{1, "01011", "Контракт"}});
    ASSERT_TRUE(EnsureInventory(true, false, false, false));
    const QStringList before = stored();

    // No answer is queued: the file is refused before any question about the present inventories
    // is asked.
    EXPECT_FALSE(LoadInventoryFromXmlFile(other));
    EXPECT_TRUE(answers.texts().contains(
        QStringLiteral("Файл %1 не содержит описи.\r\nЗагрузка не выполнена.").arg(other)));
    answers.answer(idNo);
    EXPECT_FALSE(LoadInventoryFromXmlFile(inventory));
    EXPECT_EQ(stored(), before);

    // The script fails after startunload(), when copying is already on and the user has said Yes.
    // The checks after it require the old rows to be back and copying to be off, though
    // endunload() was never called.
    scripts->fake(QStringLiteral("gtd.xmlmap.xmlload"), "def get_dbf_names(): return []\n"
                                                        "def loadfile(path, m, *a):\n"
                                                        "    m.startunload('', 0)\n"
                                                        "    raise ValueError('файл')\n");
    answers.answer(idYes);
    EXPECT_THROW(LoadInventoryFromXmlFile(inventory), EPythonError);
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(m->Copying());

    scripts->fake(
        QStringLiteral("gtd.xmlmap.xmlload"),
        "def get_dbf_names(): return []\n"
        "def loadfile(path, m, *a):\n"
        "    m.startunload('', 0)\n"
        "    for t, fields in (('DCLLISTL', {'TLIST': '1'}),\n"
        "                      ('DCLLISTD', {'TLIST': '1', 'TYP': 2, 'NPP': 1, 'G441': '09000'})):\n"
        "        m.starttable(t)\n"
        "        m.startrecord(t)\n"
        "        for k, v in fields.items(): m.setfield(t, k, v)\n"
        "        m.endrecord(t)\n"
        "        m.endtable(t)\n"
        "    m.endunload('', 0)\n");
    answers.answer(idYes);
    EXPECT_TRUE(LoadInventoryFromXmlFile(inventory));
    // The old contract row in section 1 is gone and the script's row in section 2 stands alone, so
    // a load replaces the inventories and does not add to them.
    EXPECT_EQ(stored(), QStringList{QStringLiteral("1:2:1 09000||||")});
}

// The same tests are registered twice, with false for SQLite and true for PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Sqlite, InventoryDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, InventoryDb, ::testing::Values(true));

// The status column of an Excel load: the first letter, Latin or Cyrillic,
// upper-cased; anything else empties it.
TEST(TZRNXLSOpisCustomize, StatusLetters)
{
    // The expected letters are Cyrillic even where the input is a Latin look-alike, so "o" and "K"
    // are converted and not just upper-cased. A leading blank is skipped, as in " копия"; "x"
    // stands for no status, and an empty text stays empty.
    const std::pair<const char *, const char *> cases[] = {{"o", "О"},        {" копия", "К"}, {"K", "К"},
                                                           {"Оригинал", "О"}, {"x", ""},       {"", ""}};
    for (const auto &[text, letter] : cases)
        EXPECT_EQ(InventoryStatusLetter(QString::fromUtf8(text)), QString::fromUtf8(letter)) << text;
}

} // namespace
