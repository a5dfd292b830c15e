// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of one document's goods rows into another of the declaration.
#include "calc/odoc/odoc.h"
#include "data/client/cdsquery.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/modelfixture.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace Qt::StringLiterals;

// Checks the copying of goods rows between two documents of one declaration, first on the
// in-memory model and then on a workplace database, along with the small rules for type names and
// contract numbers. The documents are rows of ODoc, their goods are rows of ODoc_d tied to them by
// MainID, and both carry the declaration's number in ND. LoadFromLinkedDocument takes the source
// type first and the target type second. It asks before it copies, so each test queues its dialog
// answer before the call.
const QString s_odocNd = QStringLiteral("10702020/100125/0000001");

class LinkedDocuments : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        declare(1);
    }
    void document(int id, int type)
    {
        append(module.ODoc, {{u"ID"_s, id}, {u"ND"_s, s_odocNd}, {u"Type"_s, type}});
    }
    // G38 is derived from the row number, 10.5 for row 1 and 31.5 for row 3, so a copied row can
    // be recognised by its weight too.
    void line(int id, int g32, const char *code, const char *g312, const char *g312a = "")
    {
        QVariantMap v{{u"MainID"_s, id},
                      {u"ND"_s, s_odocNd},
                      {u"G32"_s, g32},
                      {u"G33"_s, QString::fromLatin1(code)},
                      {u"G38"_s, 10.5 * g32}};
        // An empty argument leaves the field out of the row altogether instead of storing an empty
        // string.
        if (*g312)
            v.insert(u"G312"_s, QString::fromUtf8(g312));
        if (*g312a)
            v.insert(u"G312A"_s, QString::fromUtf8(g312a));
        module.ODoc_d->DisableControls(); // added by code: at the end, nothing renumbered
        append(module.ODoc_d, v);
        module.ODoc_d->EnableControls();
    }
    // "G32:G33:G312:G312A:G38" of the document's rows.
    QStringList rows(int id)
    {
        QStringList out;
        TDataSet *t = module.ODoc_d;
        // The table holds the rows of all documents, so they are picked by MainID; the walk leaves
        // the cursor at the end.
        for (t->First(); !t->Eof(); t->Next())
            if (t->FieldByName(u"MainID"_s)->AsInteger() == id)
                out.append(
                    QStringList{t->FieldByName(u"G32"_s)->AsString(), t->FieldByName(u"G33"_s)->AsString(),
                                t->FieldByName(u"G312"_s)->AsString(), t->FieldByName(u"G312A"_s)->AsString(),
                                t->FieldByName(u"G38"_s)->AsString()}
                        .join(u':'));
        // Sorting makes the result independent of the table's order. It is a sort of texts, so a
        // row 10 would come before row 2.
        out.sort();
        return out;
    }
};

TEST(LinkedDocumentNames, TypesAndContractNumbers)
{
    EXPECT_EQ(ODocTypeName(1), u"Спецификация");
    EXPECT_EQ(ODocTypeName(4), u"Заявление на условный выпуск");
    EXPECT_EQ(ODocTypeName(7), QString());
    EXPECT_TRUE(ODocKeepsDescriptionInG312A(2));
    EXPECT_TRUE(ODocKeepsDescriptionInG312A(5));
    EXPECT_FALSE(ODocKeepsDescriptionInG312A(1));
    // The number ends before the first " от " in either letter case, so the next line gives "К-15"
    // although another "от" follows.
    EXPECT_EQ(ODocContractNumber(u"К-15/2024 от 12.03.2024"_s), u"К-15/2024");
    EXPECT_EQ(ODocContractNumber(u"К-15 ОТ 12.03.2024 от 1"_s), u"К-15");
    EXPECT_EQ(ODocContractNumber(u"К-15/2024"_s), u"К-15/2024");
}

// From an invoice into a specification: the target's rows are replaced and
// the description moves from G312A into G312; the source stays as it was.
TEST_F(LinkedDocuments, AnInvoiceCopiedIntoASpecificationMovesTheDescription)
{
    document(1, 1);
    document(2, 2);
    // The target's old row, which must be gone after the copy; its code appears in neither source
    // row.
    line(1, 1, "0101210000", "старый");
    line(2, 1, "8471300000", "", "НОУТБУКИ");
    line(2, 2, "8418102001", "", "ХОЛОДИЛЬНИКИ");
    TDialogAnswers answers;
    answers.answer(idYes);
    ASSERT_TRUE(LoadFromLinkedDocument(2, 1));
    EXPECT_TRUE(
        answers.texts().value(0).contains(u"из документа \"Инвойс\"?\r\nв документ \"Спецификация\"?"_s))
        << answers.texts().join(u'|').toStdString();
    EXPECT_EQ(rows(1), (QStringList{u"1:8471300000:НОУТБУКИ::10.5"_s, u"2:8418102001:ХОЛОДИЛЬНИКИ::21"_s}));
    EXPECT_EQ(rows(2), (QStringList{u"1:8471300000::НОУТБУКИ:10.5"_s, u"2:8418102001::ХОЛОДИЛЬНИКИ:21"_s}));

    // and back: into an invoice the description goes to G312A
    answers.answer(idYes);
    // The third row makes the way back tell replacing from adding: the invoice must end with 3
    // rows, not 2 + 3 = 5.
    line(1, 3, "0101299000", "ЛОШАДИ");
    ASSERT_TRUE(LoadFromLinkedDocument(1, 2));
    EXPECT_EQ(rows(2).size(), 3);
    EXPECT_TRUE(rows(2).contains(u"3:0101299000::ЛОШАДИ:31.5"_s)) << rows(2).join(u' ').toStdString();
}

// A missing document is said by its name and nothing changes; so does a "No".
TEST_F(LinkedDocuments, AMissingDocumentOrANoChangesNothing)
{
    document(1, 1);
    line(1, 1, "0101210000", "первый");
    const QStringList before = rows(1);
    {
        // The inner scope ends this set of answers before the next one starts. No answer is
        // queued, since a missing source is only reported and no question is asked.
        TDialogAnswers answers;
        EXPECT_FALSE(LoadFromLinkedDocument(4, 1));
        EXPECT_EQ(
            answers.texts(),
            QStringList{u"Документ \"Заявление на условный выпуск\" по данной декларации не найден!"_s});
    }
    // With the source now present the call gets as far as the question, so the unchanged rows
    // below are due to the "No".
    document(4, 4);
    line(4, 1, "8471300000", "другой");
    TDialogAnswers answers;
    answers.answer(idNo);
    EXPECT_FALSE(LoadFromLinkedDocument(4, 1));
    EXPECT_EQ(rows(1), before);
}

// On the workplace's database the copy is stored: the target's old rows gone,
// the source's rows under the target's id.
TEST(LinkedDocumentsDb, TheCopyIsStored)
{
    TDmWorkplace w;
    Tdm &m = *w.dm;
    TDialogAnswers answers;
    const QString nd = u"10702020/100125/0000067"_s;
    m.Decl->Open();
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{u"ND"_s, nd}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(nd));
    if (!m.ODoc->Active())
        m.ODoc->Open();
    if (!m.ODoc_d->Active())
        m.ODoc_d->Open();
    // Slot 0 holds the id of the type 1 document and slot 1 that of type 4. The ids are read back
    // after Post because the test does not choose them.
    int ids[2] = {};
    for (int type : {1, 4}) {
        m.ODoc->Append();
        m.ODoc->FieldByName(u"Type"_s)->SetAsInteger(type);
        m.ODoc->Post();
        ids[type == 1 ? 0 : 1] = m.ODoc->FieldByName(u"ID"_s)->AsInteger();
    }
    m.PushChangeLock(true);
    m.ODoc_d->DisableControls();
    // The target starts with one row and the source with two, so a row left over or lost shows in
    // the stored result.
    for (const auto &[id, g32, code] :
         {std::tuple{ids[0], 1, "0101210000"}, {ids[1], 1, "8471300000"}, {ids[1], 2, "8418102001"}})
        TDmWorkplace::append(m.ODoc_d, {{u"MainID"_s, id},
                                        {u"ND"_s, nd},
                                        {u"G32"_s, g32},
                                        {u"G33"_s, QString::fromLatin1(code)},
                                        {u"G312"_s, u"товар"_s}});
    m.ODoc_d->EnableControls();
    m.PopChangeLock();

    answers.answer(idYes);
    // The arguments are document types, not ids. The tests above give both the same number, but
    // here only the type is known in advance.
    ASSERT_TRUE(LoadFromLinkedDocument(4, 1)) << answers.texts().join(u'|').toStdString();
    // A query of its own reads what the database holds, not the rows ODoc_d has in memory.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.ODoc_d);
    q->ConvertQuotes = false;
    q->SetSQLText(u"SELECT \"MainID\", \"G32\", \"G33\" FROM \"ODoc_d\" WHERE \"ND\" = :ND ORDER BY 1, 2"_s);
    q->ParamByName(u"ND"_s)->SetValue(nd);
    q->Open();
    QStringList stored;
    for (q->First(); !q->Eof(); q->Next())
        stored << QStringLiteral("%1:%2:%3")
                      .arg(q->Fields(0)->AsInteger() == ids[0] ? u"type1"_s : u"type4"_s,
                           q->Fields(1)->AsString(), q->Fields(2)->AsString());
    stored.sort();
    // The target's 0101210000 is gone, and both source rows stand under each document, so the
    // source has kept its own.
    EXPECT_EQ(stored, (QStringList{u"type1:1:8471300000"_s, u"type1:2:8418102001"_s, u"type4:1:8471300000"_s,
                                   u"type4:2:8418102001"_s}));
}

} // namespace
