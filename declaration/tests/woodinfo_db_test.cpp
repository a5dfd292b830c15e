// SPDX-License-Identifier: GPL-3.0-or-later
// The wood characteristics window over one characteristics row stored in the
// workplace's database: edits in place, refuses new rows, picks units.
#include "declaration/goods/g312services.h"
#include "declaration/goods/woodinfo.h"
#include "declaration/tests/dm_fixture.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dberrors.h"

#include <QtTest/QTest>

namespace {

const QString s_woodNd = QStringLiteral("10702020/100125/0000642");

// The parameter selects the database: false runs the tests on SQLite, true on PostgreSQL.
class WoodInfoDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            DECLDESK_REQUIRE_PG();
        // The services are shared by the whole program, and one test replaces SelectUnit with a
        // function that refers to its local variables. TearDown puts this copy back.
        m_saved = G312Services();
        Tdm &m = *w.dm;
        m.Decl->Open();
        if (!m.TOVG->Active())
            m.TOVG->Open();
        // Two rows that differ in UNIQ and in the values made from it. The window is opened on the
        // second, and the first serves to show that its neighbours are left alone.
        for (int uniq = 1; uniq <= 2; ++uniq)
            w.exec(m.TOVG,
                   QStringLiteral("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"RECORDID\", "
                                  "\"SORTIMENT\") VALUES ('%1', 1, 1, %2, '{W%2}', 'БРЕВНО %2')")
                       .arg(s_woodNd)
                       .arg(uniq));
        // The subset is limited by ND and G32 only, so it holds both rows. Narrowing to one
        // characteristic is left to the window.
        rows = m.TOVG->CreateSubset(QStringLiteral("ND;G32"), {TVarRec(s_woodNd), TVarRec(1)}, true, false,
                                    -1, false, true);
        // The order ends with UNIQ, which makes Last() land on UNIQ 2 and not on whichever row was
        // read last.
        rows->SetIndexFieldNames(QStringLiteral("ND;G32;G32G;UNIQ"));
        rows->Last(); // the characteristic of the window: UNIQ 2
    }
    void TearDown() override { G312Services() = m_saved; }
    // Reads through a separate query, so the result is what reached the database and not what the
    // window's table still holds in memory.
    QString stored(const char *field, int uniq)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(w.dm->TOVG);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"TOVG\" WHERE \"ND\" = '%2' AND \"UNIQ\" = %3")
                          .arg(QLatin1String(field), s_woodNd)
                          .arg(uniq));
        q->Open();
        return q->Fields(0)->AsString();
    }

    // Has to stay above `w`, whose initialiser reads it. Members are destroyed in reverse order,
    // so `rows` goes first, then the workplace, and the database last.
    std::unique_ptr<TPgDataDatabase> pg =
        GetParam() && PgTestServerAvailable() ? std::make_unique<TPgDataDatabase>("wood_data_") : nullptr;
    TDmWorkplace w{pg ? pg->Configure() : std::function<void(IZRNConfig *)>{}};
    std::unique_ptr<TcdsTable> rows;
    TG312Services m_saved;
};

TEST_P(WoodInfoDb, EditsTheOneRowOfTheCharacteristic)
{
    {
        TfmWood window(nullptr, rows.get());
        // The subset has two records but the window shows one, the row the subset was positioned
        // on.
        ASSERT_EQ(window.Table()->RecordCount(), 1);
        EXPECT_EQ(window.Table()->FieldByName(QStringLiteral("SORTIMENT"))->AsString(),
                  QStringLiteral("БРЕВНО 2"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Характеристики лесоматериалов"));
        EXPECT_FALSE(window.Grid()->Column(0)->Visible()) << "the key columns are hidden";
        // No Post follows the two assignments, so CloseWood has to complete the pending edit and
        // store it.
        window.Table()->Edit();
        window.Table()->FieldByName(QStringLiteral("KIND"))->SetAsString(QStringLiteral("СОСНА"));
        window.Table()->FieldByName(QStringLiteral("QTY_FACT"))->SetAsFloat(12.5);
        window.CloseWood();
    }
    EXPECT_EQ(stored("KIND", 2), QStringLiteral("СОСНА"));
    // Compared as a number, so the way a database writes 12.5 as text does not matter.
    EXPECT_EQ(stored("QTY_FACT", 2).toDouble(), 12.5);
    EXPECT_EQ(stored("KIND", 1), QString());
}

TEST_P(WoodInfoDb, NoRowIsAddedByInsertOrMovingBelowTheLast)
{
    TfmWood window(nullptr, rows.get());
    // EAbort ends the operation without an error message, so the refusal is silent for the user.
    EXPECT_THROW(window.Table()->Append(), EAbort);
    window.show();
    window.Grid()->setFocus();
    QTest::keyClick(window.Grid(), Qt::Key_Insert);
    QTest::keyClick(window.Grid(), Qt::Key_Down);
    window.CloseWood();
    EXPECT_EQ(window.Table()->RecordCount(), 1);
    // The window's own count would not show a row written past it, so the table is counted too:
    // still the two rows from SetUp.
    EXPECT_EQ(w.count(w.dm->TOVG, s_woodNd), 2);
}

// The counter separates the two cases: a double click on SORTNAME leaves it at 0, one on CODE_FACT
// raises it to 1, and the picked code 113 is stored on closing.
TEST_P(WoodInfoDb, OnlyUnitFieldsOpenTheUnitPicker)
{
    int asked = 0;
    G312Services().SelectUnit = [&asked](QString &code, QString &name) {
        ++asked;
        code = QStringLiteral("113");
        name = QStringLiteral("М3");
        return true;
    };
    TfmWood window(nullptr, rows.get());
    window.CellDoubleClicked(window.Table()->FieldByName(QStringLiteral("SORTNAME")));
    EXPECT_EQ(asked, 0);
    window.CellDoubleClicked(window.Table()->FieldByName(QStringLiteral("CODE_FACT")));
    EXPECT_EQ(asked, 1);
    window.CloseWood();
    EXPECT_EQ(stored("CODE_FACT", 2), QStringLiteral("113"));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Sqlite, WoodInfoDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, WoodInfoDb, ::testing::Values(true));
