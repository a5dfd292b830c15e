// SPDX-License-Identifier: GPL-3.0-or-later
// The adjustment declarations' rules on a declaration stored in the
// workplace's databases: SQLite, and the PostgreSQL server of the test run.
#include "declaration/model/corrections.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"

#include "data/drivers/pgdb.h"
#include "platform/error/zrnerror.h"
#include "tests/support/pgserver.h"

namespace {

// Plays through the rules that run when an adjustment is deleted or its G37_2 changes, and
// compares the stored rows before and after. TKdtScenario fills a declaration with two
// adjustments, partly through the client tables and partly by direct SQL, and its public methods
// each hold one whole test. They call fill first, act on the client tables and then read the
// database with separate queries. The tests at the end run these methods on a new workplace, two
// of them also on PostgreSQL. A separate test covers the warning about repeated vehicle numbers.
const QString s_nd = QStringLiteral("10702020/100125/0000055");

// A declaration of three goods items with two adjustments, each with goods
// rows, sub-rows, payments and marks.
class TKdtScenario
{
public:
    // Only references are kept, so the workplace has to outlive the scenario.
    explicit TKdtScenario(TDmWorkplace &w) : m_w(w), m(*w.dm) {}

    // A non-empty block is written into the declaration at the end, once all rows are stored.
    void fill(const QString &block = QString())
    {
        ref.tables[QStringLiteral("Tamreg")];
        // Only these two codes are known, which is why the code 99 is refused later on.
        for (const char *code : {"10", "40"})
            ref.row(QStringLiteral("Tamreg"), {{QStringLiteral("TYPE"), QStringLiteral("1")},
                                               {QStringLiteral("CODE"), QString::fromLatin1(code)}});
        m.Decl->Open();
        // Some of the tables may be open already once Decl is, so each is checked first.
        for (TcdsTable *t : {m.kdt, m.kdt_dob, m.correct, m.dts, m.Decl_PP})
            if (!t->Active())
                t->Open();
        // The lock surrounds the scenario's own writes and is released before a test acts, because
        // the rules under test have to run then. Each push needs its pop.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G05"), 3}});
        // This row and the one in dts name adjustment 1, and deleting that adjustment has to clear
        // the reference.
        TDmWorkplace::append(
            m.decl_reg, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("KDT_NPP"), QStringLiteral("1")}});
        TDmWorkplace::append(
            m.dts, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("KDT_NPP"), QStringLiteral("1")}});
        for (int g32 = 1; g32 <= 3; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}});
        // The first payment document has no SUMPDOK and counts as unpaid, the second has 100 and
        // counts as paid; the deletion treats the two differently.
        for (const auto &[sum, diff] : {std::pair{"", "5"}, {"100", "7"}})
            TDmWorkplace::append(m.Decl_PP, {{QStringLiteral("ND"), s_nd},
                                             {QStringLiteral("GB1_1"), QString::fromLatin1(diff)},
                                             {QStringLiteral("KDT_NPP"), QStringLiteral("1")},
                                             {QStringLiteral("SUMPDOK"),
                                              sum[0] ? QVariant(QString::fromLatin1(sum)) : QVariant()},
                                             {QStringLiteral("SUMDIFF"), QString::fromLatin1(diff)}});
        m.PopChangeLock();
        for (int npp : {1, 2}) {
            const QVariantMap key{{QStringLiteral("ND"), s_nd}, {QStringLiteral("NPP"), npp}};
            // G05 starts at 0 so that the number of goods written by the G37_2 rule can be seen.
            insert(m.kdt, key, {{QStringLiteral("G05"), 0}});
            insert(m.kdt_reg, key);
            insert(m.kdt_gb, key,
                   {{QStringLiteral("GB0"), QStringLiteral("1")},
                    {QStringLiteral("GB1"), QStringLiteral("1010")},
                    {QStringLiteral("GB1_1"), QStringLiteral("1")}});
            insert(m.IPOKDT, key, {{QStringLiteral("G32"), 1}});
            for (int g32 = 1; g32 <= 3; ++g32) {
                const QVariantMap goods{{QStringLiteral("G32"), g32}};
                // All items begin with the code 10 and outside the adjustment, the state from
                // which the G37_2 test measures its changes.
                insert(m.kdt_dob, key,
                       {{QStringLiteral("G32"), g32},
                        {QStringLiteral("G37_2"), QStringLiteral("10")},
                        {QStringLiteral("ISKTS"), false}});
                for (TcdsTable *t : {m.kdt_g47, m.kdt_tovg, m.KDTMarks, m.kdt_g44})
                    insert(t, key, goods);
                // a serial number names its goods row
                insert(m.kdt_tovg_sn, key, {{QStringLiteral("G32"), g32}, {QStringLiteral("UNIQ"), g32}});
                insert(m.correct, key,
                       {{QStringLiteral("G32"), g32},
                        {QStringLiteral("FIELDNAME"), QStringLiteral("G33")},
                        {QStringLiteral("SIGN"), QStringLiteral("1")}});
            }
        }
        ASSERT_TRUE(m.LocateDecl(s_nd));
        // The declaration was located just above, so it is the row edited here.
        if (!block.isEmpty()) { // another workplace holds the declaration
            m.PushChangeLock(true);
            m.Decl->Edit();
            m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(block);
            m.Decl->Post();
            m.PopChangeLock();
        }
        for (TcdsTable *t : {m.kdt, m.decl_reg, m.dts})
            t->Reload(); // the rows stored behind the client tables
        ASSERT_EQ(m.kdt->RecordCount(), 2);
    }

    // Rows of each adjustment table of the adjustment (ND, NPP), read from the database.
    QStringList counts(int npp)
    {
        QStringList list;
        // Each entry joins table name and number of rows, so whole lists can be compared and a
        // failure shows which table differs. For kdt_dob the entry ends in "=3" after fill.
        for (TcdsTable *t : {m.kdt, m.kdt_reg, m.kdt_dob, m.kdt_g47, m.kdt_tovg, m.kdt_tovg_sn, m.kdt_g44,
                             m.KDTMarks, m.kdt_gb, m.correct, m.IPOKDT})
            list << QStringLiteral("%1=%2").arg(t->TableName).arg(count(t, npp));
        return list;
    }
    int count(TcdsTable *t, int npp, const QString &extra = QString())
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" = :ND AND \"NPP\" = %2%3")
                          .arg(t->TableName)
                          .arg(npp)
                          .arg(extra));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_nd);
        q->Open();
        return q->Fields(0)->AsInteger();
    }
    // Joins the column's values from all matching rows, sorted by value so that the order of
    // storage does not matter. Three goods with the code 40 give "40,40,40", and a single null
    // gives an empty string.
    QString value(TcdsTable *t, const char *field, const QString &where = QString())
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND%3 ORDER BY 1")
                          .arg(QLatin1String(field), t->TableName, where));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_nd);
        q->Open();
        QStringList values;
        for (q->First(); !q->Eof(); q->Next())
            values << q->Fields(0)->AsString();
        return values.join(u',');
    }

    void deletesAnAdjustmentWithAllItsRows()
    {
        fill();
        // Adjustment 2 has the same kinds of rows, so a deletion that looked only at the
        // declaration's number would show up here.
        const QStringList second = counts(2);
        // Delete works on the current row, so adjustment 1 is located first.
        m.kdt->Locate(QStringLiteral("NPP"), 1, {});
        m.kdt->Delete();
        for (const QString &c : counts(1))
            EXPECT_TRUE(c.endsWith(u"=0")) << c.toStdString();
        EXPECT_EQ(counts(2), second) << "the other adjustment keeps everything";
        EXPECT_EQ(value(m.decl_reg, "KDT_NPP"), QString());
        EXPECT_EQ(value(m.dts, "KDT_NPP"), QString());
        // A remaining unpaid row would add an empty value to the list; "100" alone means that only
        // the paid one is left.
        EXPECT_EQ(value(m.Decl_PP, "SUMPDOK"), u"100") << "the unpaid document went";
        EXPECT_EQ(value(m.Decl_PP, "SUMDIFF"), QString()) << "the paid one lost its difference";
        EXPECT_EQ(m.kdt->RecordCount(), 1);
        EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
    }

    void aLockedDeclarationKeepsItsAdjustment()
    {
        fill(QStringLiteral("07"));
        const QStringList before = counts(1);
        m.kdt->Locate(QStringLiteral("NPP"), 1, {});
        // The refusal shows its message and then leaves by EAbort, so neither the client table nor
        // the database loses a row.
        EXPECT_THROW(m.kdt->Delete(), EAbort);
        EXPECT_EQ(answers.texts(),
                  QStringList{QStringLiteral("Невозможно удалить КДТ. Декларация заблокирована.")});
        EXPECT_EQ(counts(1), before);
        EXPECT_EQ(m.kdt->RecordCount(), 2);
    }

    void aFailureHalfWayKeepsEverything()
    {
        fill();
        const QStringList before = counts(1) + counts(2);
        // Dropping a table that the deletion reaches late makes it fail after other rows are
        // already deleted; only undoing the whole step can bring those back.
        TcdsTable *late = m.OUTSIDE; // near the end of the list
        if (late->Active())
            late->Close();
        m_w.exec(late, QStringLiteral("DROP TABLE \"%1\"").arg(late->TableName));
        m.kdt->Locate(QStringLiteral("NPP"), 1, {});
        EXPECT_THROW(m.kdt->Delete(), EAbort);
        ASSERT_EQ(answers.texts().size(), 1);
        // Only the beginning is compared, since the rest of the text comes from the error itself.
        EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Ошибка при удалении KДТ: ")))
            << answers.texts().first().toStdString();
        // Both adjustments are compared in full, so a partly undone deletion would be noticed in
        // either.
        EXPECT_EQ(counts(1) + counts(2), before);
        EXPECT_EQ(value(m.decl_reg, "KDT_NPP"), u"1");
        EXPECT_EQ(m_w.count(m.Decl_PP, s_nd), 2) << "both payment documents stay";
        EXPECT_EQ(m.kdt->RecordCount(), 2);
    }

    void g37_2SpreadsAndReturns()
    {
        fill();
        m.kdt->Locate(QStringLiteral("NPP"), 1, {});
        ASSERT_EQ(m.kdt_dob->RecordCount(), 3);
        // Only sets the field and does not post: the rule reacts to the new value and posts the
        // row itself. It must also return to this row after changing the others.
        const auto setCode = [this](int g32, const char *code) {
            m.kdt_dob->Locate(QStringLiteral("G32"), g32, {});
            m.kdt_dob->Edit();
            m.kdt_dob->FieldByName(QStringLiteral("G37_2"))->SetAsString(QLatin1String(code));
            EXPECT_EQ(m.kdt_dob->State(), dsBrowse) << "the rule posts the row before the others follow";
            EXPECT_EQ(m.kdt_dob->FieldByName(QStringLiteral("G32"))->AsInteger(), g32);
        };
        // Removes the G33 marks that fill stored, so that the marks counted at the end can only
        // come from the G37_2 rule.
        m_w.exec(m.correct, QStringLiteral("DELETE FROM \"correct\" WHERE \"ND\" = '%1'").arg(s_nd));
        setCode(2, "40");
        // The code set in item 2 reaches items 1 and 3 as well, but stays within adjustment 1.
        EXPECT_EQ(value(m.kdt_dob, "G37_2", QStringLiteral(" AND \"NPP\" = 1")), u"40,40,40");
        EXPECT_EQ(value(m.kdt_dob, "G37_2", QStringLiteral(" AND \"NPP\" = 2")), u"10,10,10");
        for (int g32 = 1; g32 <= 3; ++g32) {
            // Each item keeps its own former code as first value, including those changed only by
            // the rule.
            QString first;
            EXPECT_TRUE(GetCorrectionFirstValue(s_nd, 1, g32, QStringLiteral("G37_2"), first)) << g32;
            EXPECT_EQ(first, u"10");
        }
        EXPECT_EQ(value(m.kdt_dob, "ISKTS", QStringLiteral(" AND \"NPP\" = 1")).count(u'1'), 3)
            << "the corrected goods belong to the adjustment";
        // G05 went from 0 to 3, the number of goods that now belong to the adjustment.
        EXPECT_EQ(value(m.kdt, "G05", QStringLiteral(" AND \"NPP\" = 1")), u"3");

        // The way back starts from another item than the change did, so it does not matter which
        // row the user edits.
        setCode(3, "10");
        EXPECT_EQ(value(m.kdt_dob, "G37_2", QStringLiteral(" AND \"NPP\" = 1")), u"10,10,10");
        EXPECT_EQ(count(m.correct, 1), 0) << "back to the first value: no marks";

        // a code of neither procedure kind is refused and changes nothing
        m.kdt_dob->Edit();
        EXPECT_THROW(m.kdt_dob->FieldByName(QStringLiteral("G37_2"))->SetAsString(QStringLiteral("99")),
                     EZRNError);
        // The refused value leaves the row in edit mode, so it is cancelled before the stored
        // values are compared.
        m.kdt_dob->Cancel();
        EXPECT_EQ(value(m.kdt_dob, "G37_2", QStringLiteral(" AND \"NPP\" = 1")), u"10,10,10");
        EXPECT_EQ(count(m.correct, 1), 0);
    }

private:
    // A row straight into the table's database, every value bound.
    static void insert(TcdsTable *t, const QVariantMap &key, const QVariantMap &values = {})
    {
        QVariantMap row = key;
        // A column present in both maps takes the value from the second one.
        row.insert(values);
        // the other key columns a server refuses to leave empty
        const QStringList indexes = t->Indexes();
        // The first index lists the key columns separated by semicolons. A table without indexes
        // gives an empty list, so first() is not called on it.
        for (const QString &name : indexes.isEmpty() ? QStringList() : indexes.first().split(u';')) {
            // Passed over are names without a field, numbers the database assigns, UNIQ, and
            // columns already given under either the field's or the index's spelling.
            TField *f = t->FindField(name);
            if (!f || f->DataType() == ftAutoInc || name == u"UNIQ" || row.contains(f->FieldName()) ||
                row.contains(name))
                continue;
            // The filler fits the field's type: "1" for a string, the number 1 for others.
            row.insert(name, f->DataType() == ftString ? QVariant(QStringLiteral("1")) : QVariant(1));
        }
        QStringList columns;
        QStringList params;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            // The column is written as the table spells it, while the parameter keeps the map's
            // key, under which its value is bound below.
            columns << QStringLiteral("\"%1\"").arg(t->FieldByName(it.key())->FieldName());
            params << u':' + it.key();
        }
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                          .arg(t->TableName, columns.join(u','), params.join(u',')));
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            q->ParamByName(it.key())->SetValue(it.value());
        q->ExecSQL();
    }

    TDmWorkplace &m_w;
    Tdm &m;
    TTestRefData ref;
    // Created with the scenario, so the messages a test compares are those since its start.
    TDialogAnswers answers;
};

TEST(KdtRulesDb, DeletesAnAdjustmentWithAllItsRows)
{
    TDmWorkplace w;
    // The temporary scenario lives until the end of this statement and is gone before the
    // workplace.
    TKdtScenario(w).deletesAnAdjustmentWithAllItsRows();
}

TEST(KdtRulesDb, ALockedDeclarationKeepsItsAdjustment)
{
    TDmWorkplace w;
    TKdtScenario(w).aLockedDeclarationKeepsItsAdjustment();
}

TEST(KdtRulesDb, AFailureHalfWayKeepsEverything)
{
    TDmWorkplace w;
    TKdtScenario(w).aFailureHalfWayKeepsEverything();
}

TEST(KdtRulesDb, G37_2SpreadsOverTheAdjustmentAndReturns)
{
    TDmWorkplace w;
    TKdtScenario(w).g37_2SpreadsAndReturns();
}

TEST(KdtRulesDbPg, DeletesAnAdjustmentWithAllItsRows)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_data_");
    // Declared after the database, so the workplace is destroyed first and the database is no
    // longer in use when it goes.
    TDmWorkplace w(database.Configure());
    TKdtScenario(w).deletesAnAdjustmentWithAllItsRows();
}

TEST(KdtRulesDbPg, AFailureHalfWayKeepsEverything)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_fail_");
    TDmWorkplace w(database.Configure());
    TKdtScenario(w).aFailureHalfWayKeepsEverything();
}

} // namespace

namespace {

// A repeated vehicle number of the same box warns until the user switches the warning off.
TEST(TransportRulesDb, ARepeatedVehicleNumberWarnsUntilSwitchedOff)
{
    TDmWorkplace w;
    Tdm &m = *w.dm;
    TDialogAnswers answers;
    m.Decl->Open();
    // Only the declaration itself is stored under the lock; the vehicles are added without it
    // because the rule has to see them.
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_nd));
    // Adds one vehicle row for a box, stored in NGR, and posts it, as a user's entry would be.
    const auto vehicle = [&m](const char *box, const char *number) {
        m.Decl_dkd->Append();
        m.Decl_dkd->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
        m.Decl_dkd->FieldByName(QStringLiteral("NGR"))->SetAsString(QLatin1String(box));
        m.Decl_dkd->FieldByName(QStringLiteral("NTRANS"))->SetAsString(QLatin1String(number));
        m.Decl_dkd->Post();
    };
    const QString warning = QStringLiteral("Запись с таким номером транспортного средства уже существует!");
    vehicle("18", "A123BC");
    vehicle("21", "A123BC"); // another box
    // The same number in box 21 is no repetition, since the comparison stays within one box.
    EXPECT_TRUE(answers.texts().isEmpty());
    // Queued before the entry that brings up the message; it confirms the message and ticks its
    // box.
    answers.answerAndTick(idOk); // "do not show again"
    vehicle("18", "A123BC");
    EXPECT_EQ(answers.texts(), QStringList{warning});
    // A third identical entry in box 18, with no answer queued: the list of messages has to stay
    // at one.
    vehicle("18", "A123BC");
    EXPECT_EQ(answers.texts(), QStringList{warning}) << "switched off for good";
    // All four rows are stored, so the rule warns about a repetition but does not reject it.
    EXPECT_EQ(w.count(m.Decl_dkd, s_nd), 4) << "the numbers are kept";
}

} // namespace
