// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's other documents and their goods lines, stored in the
// workplace's database.
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"

namespace {

const QString s_nd = QStringLiteral("10702020/100125/0000061");

// The fixture leaves one declaration stored and current, with no documents of its own, so each
// test builds its own documents and lines through the helpers.
class ODocRulesDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.Decl->Open();
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl,
                             {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G542"), QDate(2025, 1, 10)}});
        m.PopChangeLock();
        // a document of another declaration holds the highest ID so far
        w.exec(m.ODoc, QStringLiteral("INSERT INTO \"ODoc\" (\"ID\", \"ND\", \"Type\") VALUES (40, 'X', 1)"));
        ASSERT_TRUE(m.LocateDecl(s_nd));
        // Locating the declaration may already have opened the documents, so they are opened only
        // if they are not active.
        if (!m.ODoc->Active())
            m.ODoc->Open();
    }
    // The posted document stays current, so lines added next belong to it and take its USD as
    // their currency.
    void newDocument(int type)
    {
        m.ODoc->Append();
        m.ODoc->FieldByName(QStringLiteral("Type"))->SetAsInteger(type);
        m.ODoc->FieldByName(QStringLiteral("KodVal"))->SetAsString(QStringLiteral("USD"));
        m.ODoc->Post();
    }
    // Renders each line as G42@G32, so "10@1 20@2" shows value and number together. The bookmark
    // puts the cursor back afterwards, because callers go on to check fields of the current line.
    QString lines()
    {
        QStringList list;
        m.ODoc_d->DisableControls();
        const TBookmark at = m.ODoc_d->GetBookmark();
        for (m.ODoc_d->First(); !m.ODoc_d->Eof(); m.ODoc_d->Next())
            list << m.ODoc_d->FieldByName(QStringLiteral("G42"))->AsString() + u'@' +
                        m.ODoc_d->FieldByName(QStringLiteral("G32"))->AsString();
        m.ODoc_d->GotoBookmark(at);
        m.ODoc_d->EnableControls();
        return list.join(u' ');
    }
    void line(const char *value)
    {
        m.ODoc_d->Last();
        m.ODoc_d->Next(); // at the end: the new line is appended
        m.ODoc_d->Append();
        m.ODoc_d->FieldByName(QStringLiteral("G42"))->SetAsString(QLatin1String(value));
        m.ODoc_d->Post();
    }

    TDmWorkplace w;
    // Bound to the object that w owns, so w must stay declared above it: members are initialised
    // in the order of their declaration.
    Tdm &m = *w.dm;
    TTestRefData ref;
    TDialogAnswers answers;
};

TEST_F(ODocRulesDb, DocumentsAreNumberedOverAllDeclarations)
{
    newDocument(1);
    // 40 is taken under declaration X, so this one's first document gets 41, not 1.
    EXPECT_EQ(m.ODoc->FieldByName(QStringLiteral("ID"))->AsInteger(), 41);

    // another workplace stores the next ID while this one fills its document
    m.ODoc->Append();
    EXPECT_EQ(m.ODoc->FieldByName(QStringLiteral("ID"))->AsInteger(), 42);
    w.exec(m.ODoc, QStringLiteral("INSERT INTO \"ODoc\" (\"ID\", \"ND\", \"Type\") VALUES (42, 'Y', 1)"));
    m.ODoc->FieldByName(QStringLiteral("Type"))->SetAsInteger(1);
    m.ODoc->Post();
    // Append had proposed 42. Post finds it taken and moves on to 43 instead of failing.
    EXPECT_EQ(m.ODoc->FieldByName(QStringLiteral("ID"))->AsInteger(), 43);
    // Counts 41 and 43 only; the row stored under Y is not this declaration's.
    EXPECT_EQ(w.count(m.ODoc, s_nd), 2);
}

TEST_F(ODocRulesDb, LinesAreInsertedBeforeTheCurrentOneAndCancelledAgain)
{
    newDocument(1);
    for (const char *v : {"10", "20", "30", "40", "50"})
        line(v);
    EXPECT_EQ(lines(), u"10@1 20@2 30@3 40@4 50@5") << "appended lines follow the last";
    EXPECT_EQ(lines().count(u'@'), 5);
    // The last line is still current after lines(), so this is 50 x 80 = 4000.
    EXPECT_EQ(m.ODoc_d->FieldByName(QStringLiteral("G45"))->AsString(), u"4000") << "50 USD at 80";

    m.ODoc_d->Locate(QStringLiteral("G32"), 2, {});
    m.ODoc_d->Insert();
    // The new line takes the number of the line it is inserted before, so cancelling it must give
    // 2 back to the line with 20.
    EXPECT_EQ(m.ODoc_d->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    m.ODoc_d->Cancel();
    EXPECT_EQ(lines(), u"10@1 20@2 30@3 40@4 50@5") << "the cancelled line's gap is closed";
    EXPECT_EQ(m.ODoc_d->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);

    m.ODoc_d->Locate(QStringLiteral("G32"), 2, {});
    m.ODoc_d->Insert();
    m.ODoc_d->FieldByName(QStringLiteral("G42"))->SetAsString(QStringLiteral("15"));
    m.ODoc_d->Post();
    m.ODoc_d->Reload();
    EXPECT_EQ(lines(), u"10@1 15@2 20@3 30@4 40@5 50@6");

    // before the last line, then cancelled: no gap is left behind
    m.ODoc_d->Locate(QStringLiteral("G32"), 6, {});
    m.ODoc_d->Insert();
    m.ODoc_d->Cancel();
    EXPECT_EQ(lines(), u"10@1 15@2 20@3 30@4 40@5 50@6");

    // deleting the document takes its lines
    m.ODoc->Delete();
    EXPECT_EQ(w.count(m.ODoc_d, s_nd), 0);
}

TEST_F(ODocRulesDb, LinesOfType10KeepTheirCustomsValue)
{
    newDocument(10);
    line("50");
    // The document has a currency here too, yet its type keeps G45 from being calculated, while
    // type 2 below fills it.
    EXPECT_TRUE(m.ODoc_d->FieldByName(QStringLiteral("G45"))->IsNull());
    newDocument(2);
    line("50");
    m.ODoc_d->Edit();
    m.ODoc_d->FieldByName(QStringLiteral("KodVal"))->SetAsString(QStringLiteral("EUR"));
    // Changing the currency recalculates the value before Post: 50 at 100 gives 5000, where the
    // document's USD would give 4000.
    EXPECT_EQ(m.ODoc_d->FieldByName(QStringLiteral("G45"))->AsString(), u"5000") << "the line's own currency";
    m.ODoc_d->Post();
}

} // namespace
