// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm_startup.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/main/mainform.h"
#include "data/schema/schema.h"
#include "data/schema/schemapreload.h"
#include "platform/db/datasource.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

namespace {

// Follows the module through its life: the start step makes it without a server, the main window
// brings the server, deleting the window takes it away, and resetting the context destroys the
// module. The window has to go before the module, as the aliases are looked at in between.
TEST(TdmStartup, TheStepMakesDmAndTheMainWindowHandsItTheServer)
{
    TTestWorkplace wp;
    TDialogAnswers answers;
    TStartupContext context;
    // Has to come before the loop, which finds the step by name among the installed ones and runs
    // no other.
    InstallDeclarationStartup(context);
    for (const TStartupStep &step : ProgramStartupSteps())
        if (QLatin1String(step.name) == u"Tdm")
            step.run(context);
    ASSERT_NE(context.dataModule, nullptr);
    // The global pointer and the context refer to the same object, and the context owns it.
    ASSERT_EQ(dm, context.dataModule.get());
    EXPECT_EQ(dm->Server(), nullptr);

    TfmMain *window = CreateAppWindow<TfmMain>();
    EXPECT_NE(dm->Server(), nullptr) << "the database-module hook ran";
    EXPECT_NE(dm->velox_conn->Database(), nullptr) << "the aliases are bound to the server";
    ComPtr<ITableList> tables;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(window->Server()), tables));
    // FindTable gives a position, so 0 is a valid find and a negative value is not.
    EXPECT_GE(tables->FindTable(QStringLiteral("Данные"), QStringLiteral("Decl")), 0);
    tables = nullptr; // the list holds the tables' uncounted interfaces: it goes with the server
    delete window;    // stops the server: the aliases let it go
    EXPECT_EQ(dm->velox_conn->Database(), nullptr);

    context.dataModule.reset();
    EXPECT_EQ(dm, nullptr);
}

// Which handlers a table or field has, as letters of their places in the list.
template <typename... TEvents> QString DmStartupHandlers(const TEvents &...events)
{
    // Two events of which the first alone is set give "a-". This records whether a handler is
    // there, not which one it is.
    QString set;
    char letter = 'a';
    ((set += events ? QChar(QLatin1Char(letter)) : QChar(u'-'), ++letter), ...);
    return set;
}

// Describes a table by names and values, not by addresses, so that the texts of two separate
// models can be compared. Whatever is left out here can differ without the test noticing.
QString DmStartupTable(TcdsTable *t)
{
    QStringList d{t->Databasename,
                  t->TableName,
                  t->Fullname,
                  t->IndexFieldNames(),
                  t->Indexes().join(u'|'),
                  QString::number(t->PacketRecords()),
                  QString::number(t->AutoCalcFields()),
                  QString::number(t->FromModule),
                  QString::number(t->ForceCheck),
                  QString::number(t->AutoCreate)};
    // The parent's name goes in as well, because objects in different modules may share a name.
    d << QStringLiteral("on ") + (t->RemoteServer() ? t->RemoteServer()->parent()->objectName() + u'.' +
                                                          t->RemoteServer()->objectName()
                                                    : QStringLiteral("-"));
    d << QStringLiteral("master ") +
             (t->MasterSource()
                  ? t->MasterSource()->parent()->objectName() + u'.' + t->MasterSource()->objectName()
                  : QStringLiteral("-")) +
             u' ' + t->MasterFields();
    // The links are listed in their order, and a link whose table has gone shows as "-".
    QStringList linked;
    for (const QPointer<TDataSet> &l : t->GetLinkedTables())
        linked << (l ? l->parent()->objectName() + u'.' + l->objectName() : QStringLiteral("-"));
    d << QStringLiteral("linked ") + linked.join(u',');
    d << DmStartupHandlers(t->BeforeOpen, t->AfterOpen, t->BeforeClose, t->AfterClose, t->BeforeInsert,
                           t->AfterInsert, t->BeforeEdit, t->AfterEdit, t->BeforePost, t->AfterPost,
                           t->BeforeCancel, t->AfterCancel, t->BeforeDelete, t->AfterDelete, t->BeforeScroll,
                           t->AfterScroll, t->BeforeRefresh, t->AfterRefresh, t->OnNewRecord, t->OnCalcFields,
                           t->AfterPostHook, t->AfterPostHook2, t->OnReconcileError, t->OnPostError);
    for (int i = 0; i < t->Params().Count(); ++i)
        d << QStringLiteral("param ") + t->Params().Items(i)->Name();
    for (int i = 0; i < t->FieldCount(); ++i) {
        TField *f = t->Fields(i);
        // Enumerations and flags are written as numbers, so a change of kind or type shows up even
        // where the label stays the same.
        d << QStringLiteral("%1 %2 %3/%4/%5 '%6' %7 %8 '%9' ")
                     .arg(f->FieldName(), f->ClassName())
                     .arg(int(f->DataType()))
                     .arg(f->Size())
                     .arg(int(f->FieldKind()))
                     .arg(f->DisplayLabel())
                     .arg(f->Visible())
                     .arg(int(f->ProviderFlags()))
                     .arg(f->DisplayFormat()) +
                 DmStartupHandlers(f->OnChange, f->OnValidate, f->OnGetText, f->OnSetText);
    }
    return d.join(u'\n');
}

// Every registered data module of the model with its children in their
// order: the tables whole (fields, links, handlers), the sources and what
// they show, each on the thread that asks.
QStringList DmStartupDigest(Tdm &model)
{
    QStringList d;
    for (QObject *module : model.DataModules()) {
        d << QStringLiteral("module %1 %2").arg(module->objectName(), module->metaObject()->className());
        // Qt keeps children in the order they were added, so a table that joined its module at
        // another point changes the digest.
        for (QObject *c : module->children()) {
            QString line = QStringLiteral("%1 %2").arg(c->metaObject()->className(), c->objectName());
            // An object keeps the thread it was made on until it is moved. The model made in place
            // has none of these marks, so one table left on the worker's thread makes the digests
            // differ.
            if (c->thread() != QThread::currentThread())
                line += QStringLiteral(" on another thread");
            if (auto *t = qobject_cast<TcdsTable *>(c))
                line += u'\n' + DmStartupTable(t);
            else if (auto *s = qobject_cast<TDataSource *>(c))
                line += QStringLiteral(" shows ") + (s->DataSet() ? s->DataSet()->objectName() : QString());
            d << line;
        }
    }
    return d;
}

// Counts by the schema, not by a live module, so it also works for modules the run does not make.
int DmStartupSchemaTables(const QString &module)
{
    int count = 0;
    for (const TSchemaTable &st : TSchema::Declaration().Tables())
        count += st.module == module ? 1 : 0;
    return count;
}

// With true the test waits until the worker has made all the tables; with false the model is built
// while the worker may still be busy.
class TdmStartupPreload : public ::testing::TestWithParam<bool>
{
};

// The data module made with the tables the start's worker made for it (all
// waiting for it, or met on the worker's way) is the one made without them:
// its modules, tables, fields, links and handlers, all on the main thread.
// The tables of a companion module the run does not make go with the preload.
TEST_P(TdmStartupPreload, TheDataModuleIsWholeWhicheverWayItsTablesWereMade)
{
    TTestWorkplace wp;
    TDialogAnswers answers;
    QStringList inPlace;
    {
        // The reference model lives in its own scope and is gone before the preload starts, so it
        // cannot take any of the prepared tables.
        Tdm model;
        inPlace = DmStartupDigest(model);
    }
    // Two empty digests would be equal, so the size is checked before the comparison is relied on.
    ASSERT_GT(inPlace.size(), 200) << "the modules with their tables";

    const QStringList modules = DeclarationSchemaModules();
    int count = 0;
    for (const QString &m : modules)
        count += DmStartupSchemaTables(m);
    TSchemaTablePreload preload(modules, TSchemaPreloadWhen::Always);
    ASSERT_TRUE(preload.Started());
    if (GetParam()) {
        QElapsedTimer clock;
        clock.start();
        // The wait ends after ten seconds at the latest, and the assertion below then reports how
        // many tables were made.
        while (preload.MadeCount() < count && clock.elapsed() < 10000)
            QThread::msleep(2);
        ASSERT_EQ(preload.MadeCount(), count);
    }
    Tdm model;
    // Comes before the counts are read, so that the worker no longer changes them.
    preload.Finish();
    EXPECT_EQ(DmStartupDigest(model), inPlace);
    // Tables of a module the model lacks have no one to take them, so they must show up as freed.
    // The empty module name is skipped and its tables count as taken.
    int notMade = 0;
    for (const QString &m : modules)
        if (!m.isEmpty() && !model.FindDataModule(m))
            notMade += DmStartupSchemaTables(m);
    // Exact numbers hold only when the worker had finished; otherwise they depend on timing.
    if (GetParam()) {
        EXPECT_EQ(preload.TakenCount(), count - notMade);
        EXPECT_EQ(preload.FreedCount(), notMade);
    }
    // Holds both ways: a table that was made is either taken or freed, so none leaks and none is
    // counted twice.
    EXPECT_EQ(preload.TakenCount() + preload.FreedCount(), preload.MadeCount());
}

INSTANTIATE_TEST_SUITE_P(AllMadeOrMetOnTheWay, TdmStartupPreload, ::testing::Bool());

} // namespace
