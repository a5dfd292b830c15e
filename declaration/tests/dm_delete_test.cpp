// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/tests/dm_fixture.h"

#include "platform/db/dberrors.h"
#include "platform/modulekit/zrn_serverintf.h"

namespace {

// Records the named events and the data events of a deletion.
class TDeleteEvents final : public TInterfacedObject<IZRNAction, IDataEventHandler>
{
public:
    // Carries no arguments, so a fixed word is logged; it shows that the plain delivery happened,
    // not for which declaration.
    HRESULT Execute(IUnknown *) override
    {
        log << QStringLiteral("event");
        return S_OK;
    }
    // Logs only when the data can be read as a string list; anything else is accepted silently
    // with S_OK, so a missing log entry is what a test would notice.
    HRESULT HandleData(IUnknown *data) override
    {
        ComPtr<IZRNStrings> args;
        if (data && Supports(data, args))
            log << QStringLiteral("data ") + args->GetText().trimmed();
        return S_OK;
    }
    QStringList log;
};

// The tables with an ND field that a deletion leaves alone (no step names them).
const QStringList s_kept{QStringLiteral("DCLLabels"), QStringLiteral("KDTLabels")};

// Fixture with two filled declarations, A to be deleted and B as the control. The tests compare
// lists of table names: tablesWith() gives the tables where a declaration still has rows,
// allDeclTables() the ones where it could have them. Both walk m.Tables() in the same order with
// the same filter, so the lists can be compared directly.
class TdmDelete : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The rows are inserted by SQL, past the datasets, so Decl is opened only after they
        // exist.
        for (const char *nd : {"A", "B"})
            w.fillDeclaration(QLatin1String(nd));
        m.Decl->Open();
    }
    // The tables (without those kept) that still hold rows of the declaration.
    QStringList tablesWith(const QString &nd) const
    {
        QStringList list;
        // count() queries the database rather than the open dataset, so the result shows what is
        // really stored.
        for (TcdsTable *t : m.Tables())
            if (t->FindField(QStringLiteral("ND")) && !s_kept.contains(t->objectName()) && w.count(t, nd) > 0)
                list << t->objectName();
        return list;
    }
    QStringList allDeclTables() const
    {
        QStringList list;
        for (TcdsTable *t : m.Tables())
            if (t->FindField(QStringLiteral("ND")) && !s_kept.contains(t->objectName()))
                list << t->objectName();
        return list;
    }

    // Declared before the workplace, so it exists while the server starts and is still there while
    // the server stops.
    TDialogAnswers answers;
    TDmWorkplace w;
    // Refers into w and must therefore stay declared after it.
    Tdm &m = *w.dm;
};

TEST_F(TdmDelete, DeletingDeclRemovesEveryRowOfTheDeclarationAndTellsTheModules)
{
    // Two separate recorders, one per kind of subscription, so that each log can be checked on its
    // own.
    const auto events = MakeCom<TDeleteEvents>(), data = MakeCom<TDeleteEvents>();
    w.server->SubscribeEvent(QStringLiteral("BEFORE_DECLDELETE"), static_cast<IZRNAction *>(events.get()));
    w.server->SubscribeDataEvent(QStringLiteral("BEFORE_DECLDELETE"),
                                 static_cast<IDataEventHandler *>(data.get()));
    QStringList imported;
    // The import hook is static and outlives the test, while the lambda holds a reference to the
    // local list; the previous hook is therefore put back right after the deletion.
    const auto previous =
        Tdm::SetDataImportProcs([&](const QStringList &source, const QString &table, const QString &nd) {
            // The last part is 1 when source has lines and 0 when it is empty, so "Decl A 1" means
            // a call for A's Decl row with data supplied.
            imported << table + u' ' + nd + u' ' + QString::number(source.isEmpty() ? 0 : 1);
        });
    // Proves that the fill reached each of these tables; otherwise an empty list after the
    // deletion would say nothing.
    ASSERT_EQ(tablesWith(QStringLiteral("A")), allDeclTables());
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    // Doblist stores one row for A and one for B, so a count of 1 means that the dataset shows
    // just the located declaration's row.
    EXPECT_EQ(m.Doblist->RecordCount(), 1);

    m.Decl->Delete();
    Tdm::SetDataImportProcs(previous);

    EXPECT_EQ(tablesWith(QStringLiteral("A")), QStringList());
    EXPECT_EQ(tablesWith(QStringLiteral("B")), allDeclTables()) << "the other declaration keeps its rows";
    for (const QString &kept : s_kept)
        EXPECT_EQ(w.count(m.FindTable(kept), QStringLiteral("A")), 1) << kept.toStdString();
    // (the server hands a name's subscribers both kinds of delivery)
    EXPECT_TRUE(events->log.contains(QStringLiteral("event")));
    EXPECT_TRUE(data->log.contains(QStringLiteral("data ND=A")));
    // Comparing the whole list also proves that the hook ran exactly once.
    EXPECT_EQ(imported, QStringList{QStringLiteral("Decl A 1")});
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
    // No change may stay pending in the dataset after the deletion.
    EXPECT_EQ(m.Decl->ChangeCount(), 0);
    EXPECT_FALSE(m.LocateDecl(QStringLiteral("A")));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("B")));
    EXPECT_EQ(m.Doblist->RecordCount(), 1);
}

TEST_F(TdmDelete, AFailureHalfWayLeavesEveryRowInPlace)
{
    // the deletion of step 6 fails: steps 1 to 5 have run by then
    w.exec(m.Peni, QStringLiteral("CREATE TRIGGER \"no_peni_delete\" BEFORE DELETE ON \"Peni\" BEGIN SELECT "
                                  "RAISE(ABORT, 'forced failure'); END"));
    // Taken after the trigger is created and before the attempt, so both failed deletions can be
    // compared with the same list.
    const QStringList before = tablesWith(QStringLiteral("A"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    // The error is first shown in a dialog and then ends as EAbort, which is why the test checks
    // both the exception and the message.
    EXPECT_THROW(m.Decl->Delete(), EAbort);
    EXPECT_EQ(tablesWith(QStringLiteral("A")), before);
    EXPECT_TRUE(m.LocateDecl(QStringLiteral("A"))) << "the declaration is still there";
    EXPECT_EQ(m.Doblist->RecordCount(), 1);
    ASSERT_EQ(answers.texts().size(), 1) << "one message";
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Ошибка при удалении \"Пени по ГТД\" (")))
        << answers.texts().first().toStdString();
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("forced failure")));

    // the failing step is the one named: the customs value sheet comes before
    w.exec(m.dts, QStringLiteral("CREATE TRIGGER \"no_dts_delete\" BEFORE DELETE ON \"Dts\" BEGIN SELECT "
                                 "RAISE(ABORT, 'forced failure'); END"));
    EXPECT_THROW(m.Decl->Delete(), EAbort);
    // The Peni trigger is still in place, yet the message names Dts, so that step ran first.
    // last() is needed because the message of the first attempt is still in the list.
    EXPECT_TRUE(answers.texts().last().startsWith(
        QStringLiteral("Ошибка при удалении \"База основных листов ДТС\"")));
    EXPECT_EQ(tablesWith(QStringLiteral("A")), before);
}

// The lines of an application or an invoice and the back sides of a rail
// bill stayed behind when their declaration was deleted.
TEST_F(TdmDelete, TheSecondaryDocumentsGoInTheDeclarationsOneTransaction)
{
    for (const char *nd : {"A", "B"})
        w.fillSecondaryDocuments(QLatin1String(nd));
    const int full = w.secondaryRowsOf(QStringLiteral("A"));
    // One row in each secondary table plus the one SchetF service line, hence the + 1.
    ASSERT_EQ(full, TDmWorkplace::secondaryDeclTables().size() + 1);

    // the applications are the last step before the Decl row
    w.exec(dd->Zayv,
           QStringLiteral("CREATE TRIGGER \"no_zayv_delete\" BEFORE DELETE ON \"Zayv\" BEGIN SELECT "
                          "RAISE(ABORT, 'forced failure'); END"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    EXPECT_THROW(m.Decl->Delete(), EAbort);
    // The failing step comes late, so this total holds only if the secondary rows deleted before
    // it are restored.
    EXPECT_EQ(w.secondaryRowsOf(QStringLiteral("A")), full) << "nothing went";
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().startsWith(
        QStringLiteral("Ошибка при удалении заявления на закрытие неполной ДТ...")))
        << answers.texts().first().toStdString();

    // With the trigger gone the same deletion is repeated, which shows that the failed attempt
    // left the dataset usable.
    w.exec(dd->Zayv, QStringLiteral("DROP TRIGGER \"no_zayv_delete\""));
    m.Decl->Delete();
    EXPECT_EQ(w.secondaryRowsOf(QStringLiteral("A")), 0);
    EXPECT_EQ(w.secondaryRowsOf(QStringLiteral("B")), full);
}

TEST_F(TdmDelete, ALockedDeclarationIsRefusedBeforeAnythingGoes)
{
    // '01' is this workplace's own number in the test settings, so even a lock of its own stops
    // the deletion.
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = '01' WHERE \"ND\" = 'A'"));
    const QStringList before = tablesWith(QStringLiteral("A"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    EXPECT_THROW(m.Decl->Delete(), EAbort);
    EXPECT_EQ(tablesWith(QStringLiteral("A")), before);
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Невозможно удалить данные из таблицы База основных листов "
                                         "ГТД. Декларация заблокирована.")});
}

TEST_F(TdmDelete, TheLoadersDeletionKeepsTheLinkedDocumentAndTheHeader)
{
    // The change lock stays on while the documents are appended and must be matched by
    // PopChangeLock() before the deletion is tried.
    m.PushChangeLock(true);
    for (int type : {2, 3}) {
        TDmWorkplace::append(m.ODoc,
                             {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("Type"), type}});
        // The next free ID less one is the ID of the document just posted; the goods row below
        // needs it as its MainID.
        const int id = m.GetNextODocId() - 1;
        w.exec(m.ODoc_d,
               QStringLiteral("INSERT INTO \"ODoc_d\" (\"ND\", \"MainID\", \"G32\") VALUES ('A', %1, 1)")
                   .arg(id));
    }
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    // Called directly instead of through Decl->Delete(), with the flags under which the Decl row
    // and the document of type 2 survive.
    m.DeleteDeclRows(false, true);
    EXPECT_EQ(w.count(m.Decl, QStringLiteral("A")), 1) << "the loader reloads the declaration itself";
    EXPECT_EQ(w.count(m.Doblist, QStringLiteral("A")), 0);
    // The left join keeps a document that has lost its goods rows visible with a count of 0, so
    // the query tells a missing document from an emptied one.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.ODoc);
    q->ConvertQuotes = false;
    q->SetSQLText(
        QStringLiteral("SELECT d.\"Type\", COUNT(g.\"G32\") FROM \"ODoc\" d LEFT JOIN \"ODoc_d\" g ON "
                       "g.\"MainID\" = d.\"ID\" WHERE d.\"ND\" = 'A' GROUP BY d.\"Type\""));
    q->Open();
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->Fields(0)->AsString(), QStringLiteral("2"));
    EXPECT_EQ(q->Fields(1)->AsInteger(), 1) << "with its goods rows";
    // Three rows were there, one from the fill and one for each document added above; only that of
    // type 2 remains.
    EXPECT_EQ(w.count(m.ODoc_d, QStringLiteral("A")), 1);
}

TEST_F(TdmDelete, AnArchivedNumberWithQuotesDeletesOnlyItself)
{
    // Pasted between single quotes, this number would end in OR '1'='1' and match every row. It
    // has to travel as a value, and the untouched A and B prove that it does.
    const QString odd = QStringLiteral("X\" OR \"1\"=\"1' OR '1'='1");
    w.fillDeclaration(odd);
    ASSERT_TRUE(m.LocateDecl(odd));
    m.Decl->Delete();
    EXPECT_EQ(tablesWith(odd), QStringList());
    EXPECT_EQ(tablesWith(QStringLiteral("A")), allDeclTables());
    EXPECT_EQ(tablesWith(QStringLiteral("B")), allDeclTables());
}

TEST_F(TdmDelete, PackingPurgesTheDeclarationsMarkedDeleted)
{
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"DELETED\" = 1 WHERE \"ND\" = 'B'"));
    // The purge has to work while the Decl dataset is closed, and must leave it closed.
    m.Decl->Close();
    EXPECT_EQ(w.server->FireEvent(QStringLiteral("BEFORE_PACK_TABLES")), S_OK);
    EXPECT_FALSE(m.Decl->Active());
    EXPECT_EQ(tablesWith(QStringLiteral("B")), QStringList());
    EXPECT_EQ(tablesWith(QStringLiteral("A")), allDeclTables());
}

} // namespace
