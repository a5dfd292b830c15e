// SPDX-License-Identifier: GPL-3.0-or-later
// The BDE table layer as the database manager's update reaches it: the
// detached dataset of a BDE database answers the table interfaces.
#include "data/drivers/bdedrv.h"
#include "data/drivers/dstable.h"
#include "data/intf/dbtools.h"
#include "data/tests/dbmanager_fixture.h"
#include "data/tests/tabledefinition_fixture.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/paradoxtable.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using PF = TParadoxFieldType;

// Sets up two BDE databases over a temporary folder and drives the table layer through the
// interfaces a detached dataset answers. A test writes a Paradox or dBASE file straight to disk,
// asks for a dataset from the module, runs a check, update, reindex, merge or pack on it, then
// opens the file again to see what is really stored. The alias "old" is the folder itself and
// "src" its subfolder, from which merges take their rows. Both aliases have to be configured and
// opened before a dataset is created.
class JournalExchangeDSTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so no test works on a
        // missing folder or an unopened database.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
        config = MakeCom<TFakeConfig>();
        // The folder of an alias is looked up under "Databases\" plus the alias, so these keys
        // must match the names given to OpenDatabase below.
        config->set(QStringLiteral("Databases\\old"), QStringLiteral("Каталог"), dir.path());
        config->set(QStringLiteral("Databases\\src"), QStringLiteral("Каталог"),
                    dir.filePath(QStringLiteral("src")));
        module = MakeCom<TBDEDataModule>();
        module->SetConfig(config.get());
        // CreateDetachedDataset names "old" and UpdateData names "src", so both are open before a
        // test body starts.
        ASSERT_EQ(module->OpenDatabase(QStringLiteral("old"), false), S_OK);
        ASSERT_EQ(module->OpenDatabase(QStringLiteral("src"), false), S_OK);
    }
    // Gives a path in the folder of "old"; a name such as "src/EDIZM.DB" reaches into the source
    // database.
    QString file(const QString &name) const { return dir.filePath(name); }
    // The file of EDIZM with these fields and rows.
    static void write(const QString &path, const QList<TParadoxField> &fields,
                      const QList<QVariantList> &rows)
    {
        // Values go by field position, so each row must follow the order of the field list. The
        // table is closed before returning, because the dataset under test or a later Open works
        // on the same path.
        auto t = TParadoxTable::Create(path, fields);
        for (const QVariantList &r : rows)
            t->AppendRecord(r);
        t->Close();
    }
    // EDIZM (ID counter, KOD 10, NAME 50) as the update process gets it.
    ComPtr<IZRNDataset> detached(const QString &table = QStringLiteral("EDIZM"))
    {
        // A table name without an extension stands for a Paradox file (EDIZM is EDIZM.DB), while
        // "UNITS.DBF" leads to a dBASE table.
        auto def = MakeCom<TTestTableDefinition>(table, QStringLiteral("KOD"), true, 2);
        ComPtr<IZRNDataset> d;
        // EXPECT is used here because a fatal gtest assertion can't stand in a function that
        // returns a value; a failure is recorded and the caller goes on with whatever d holds.
        EXPECT_EQ(module->CreateDetachedDataset(QStringLiteral("old"), def.get(), d.put()), S_OK);
        return d;
    }
    // Reaches the driver table behind the dataset, for settings the interfaces don't offer, such
    // as indexes and user fields. The cast is not checked at run time and holds only for datasets
    // that detached() made; callers keep d while they use the pointer.
    static TDriverTable *table(const ComPtr<IZRNDataset> &d)
    {
        return static_cast<TTblDataset *>(d.get())->Table();
    }
    // Reads one field of every record from a fresh Open of the file, so a test compares what is on
    // disk and not what a dataset holds in memory. The field is a zero-based position: in EDIZM 0
    // is ID, 1 is KOD and 2 is NAME.
    static QStringList column(const QString &path, int field)
    {
        QStringList values;
        const auto t = TParadoxTable::Open(path);
        for (qint64 i = 0; i < t->RecordCount(); ++i)
            values << t->ReadRecord(i).value(field).toString();
        return values;
    }

    // Members are destroyed in reverse order, so the module and the config are released before the
    // folder is removed. Keep dir first.
    QTemporaryDir dir;
    ComPtr<TFakeConfig> config;
    ComPtr<TBDEDataModule> module;
};

// One index item with what must come out of it: the options its markers and position give, the
// fields left once the markers are cut off, and the name built from those fields.
struct DsIndexCase
{
    const char *item;
    // Counts from zero and matters twice: position 0 makes a Paradox index primary, and the number
    // ends the name of an index over several fields.
    int position;
    // With true, neither ixPrimary nor ixCaseInsensitive is expected: "TIMESTAMP" at position 0
    // gives 0.
    bool dbase;
    // Held as a plain number, so the test casts the result to unsigned before comparing.
    unsigned options;
    const char *fields;
    // A single field lends the index its own name; a list of fields gets "sIndex_" and the
    // position, so "ND;TIMESTAMP" at 0 is "sIndex_0".
    const char *name;
};

// Needs no database or folder, since both functions under test are static and work on text alone;
// hence it doesn't derive from the fixture above.
class JournalExchangeDSTableIndexItems : public ::testing::TestWithParam<DsIndexCase>
{
};

TEST_P(JournalExchangeDSTableIndexItems, MarkersGiveTheOptionsAndTheFieldsFollowThem)
{
    const DsIndexCase &c = GetParam();
    QString fields;
    // This call also fills fields, which the next two checks use, so it has to come first.
    EXPECT_EQ(unsigned(TDSTable::IndexItemOptions(QString::fromUtf8(c.item), c.position, c.dbase, &fields)),
              c.options);
    EXPECT_EQ(fields, QString::fromUtf8(c.fields));
    // The name is made from the stripped fields, not from the raw item, so "/u/dCODE" becomes
    // "CODE" with no marker in it.
    EXPECT_EQ(TDSTable::MakeIndexName(c.position, fields), QString::fromUtf8(c.name));
}

// A secondary Paradox index ignores case unless "/c" says otherwise: "/cNAME" at 2 gives 0, while
// "TIMESTAMP;G32;UNIQ" at 2 gives ixCaseInsensitive. "/u" and "/d" are taken in either order, as
// the first two items show.
INSTANTIATE_TEST_SUITE_P(
    Items, JournalExchangeDSTableIndexItems,
    ::testing::Values(
        DsIndexCase{"/u/dCODE", 1, false, ixUnique | ixDescending | ixCaseInsensitive, "CODE", "CODE"},
        DsIndexCase{"/d/uCODE", 3, true, ixUnique | ixDescending, "CODE", "CODE"},
        DsIndexCase{"/cNAME", 2, false, 0, "NAME", "NAME"},
        DsIndexCase{"ND;TIMESTAMP", 0, false, ixPrimary, "ND;TIMESTAMP", "sIndex_0"},
        DsIndexCase{"TIMESTAMP;G32;UNIQ", 2, false, ixCaseInsensitive, "TIMESTAMP;G32;UNIQ", "sIndex_2"},
        DsIndexCase{"TIMESTAMP", 0, true, 0, "TIMESTAMP", "TIMESTAMP"}));

// A Paradox file as it lies on disk before the check, and the full message the forced check must
// give for it.
struct DsStructureCase
{
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char *what;
    QList<TParadoxField> fields;
    const char *text; // empty: the file is current
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class JournalExchangeDSTableStructure : public JournalExchangeDSTable,
                                        public ::testing::WithParamInterface<DsStructureCase>
{
};

// Each failing check names the table and field; with the update the rows
// survive in the rebuilt file and a field the file lacked is empty.
TEST_P(JournalExchangeDSTableStructure, TheCheckNamesTheMismatchAndTheUpdateRebuildsKeepingTheRows)
{
    const DsStructureCase &c = GetParam();
    QList<QVariantList> rows;
    for (int i = 1; i <= 2; ++i) {
        QVariantList r;
        // Only KOD gets a value, so its survival can be told from the empty fields. It is a number
        // where the file holds it as Long and text elsewhere, which lets the "OtherType" case
        // store it.
        for (const TParadoxField &f : c.fields)
            r << (f.name == u"KOD" ? QVariant(f.type == PF::Long ? QVariant(i) : QVariant(QString::number(i)))
                                   : QVariant());
        rows << r;
    }
    write(file(QStringLiteral("EDIZM.DB")), c.fields, rows);
    const ComPtr<IZRNDataset> d = detached();
    ComPtr<IZRNTableStructureCheck> check;
    ComPtr<IZRNTableMaintenance> maintenance;
    ASSERT_TRUE(Supports(d, check));
    ASSERT_TRUE(Supports(d, maintenance));
    // Starts with a text so that the next check proves a passing call clears the message.
    QString error = QStringLiteral("stale");
    EXPECT_EQ(check->CheckStructure(false, &error), S_OK) << "not forced: no check";
    EXPECT_TRUE(error.isEmpty());
    const QString expected = QString::fromUtf8(c.text);
    // The same file that passed unforced now fails with E_FAIL if it differs, and the message has
    // to match to the letter.
    EXPECT_EQ(check->CheckStructure(true, &error), expected.isEmpty() ? S_OK : E_FAIL);
    EXPECT_EQ(error, expected);

    bool changed = false;
    ASSERT_EQ(maintenance->UpdateStructure(&changed), S_OK) << TakeLastErrorText().toStdString();
    // A file that was already current must report no change, so the caller can tell a rebuild from
    // a call that found nothing to do.
    EXPECT_EQ(changed, !expected.isEmpty());
    // The forced check is repeated on the same interface: after the update it must pass for every
    // starting file.
    EXPECT_EQ(check->CheckStructure(true, &error), S_OK) << error.toStdString();
    const auto px = TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")));
    ASSERT_EQ(px->RecordCount(), 2);
    // FieldIndex is below zero for a field the file lacks. Positions are looked up by name because
    // they differ between the cases.
    ASSERT_GE(px->FieldIndex(u"NAME"), 0);
    EXPECT_TRUE(px->ReadRecord(1).value(px->FieldIndex(u"NAME")).toString().isEmpty());
    // Record 1 is the second row. In the "OtherType" case its KOD went in as the number 2 and must
    // read back as the text "2" after the rebuild.
    EXPECT_EQ(px->ReadRecord(1).value(px->FieldIndex(u"KOD")).toString(), QStringLiteral("2"));
    // No Tmp.DB may stay behind in the database folder once the rebuild is done.
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Tmp.DB"))));
}

// The definition asks for ID, KOD of 10 and NAME of 50. "Current" has an EXTRA field and still
// passes, so surplus fields are no mismatch. "FieldMissing" has three fields, enough by count, and
// is told by name; "FewerFields" has two and is told by count, though NAME is missing there as
// well. "Narrower" fails because 5 is less than 10.
INSTANTIATE_TEST_SUITE_P(
    Files, JournalExchangeDSTableStructure,
    ::testing::Values(
        DsStructureCase{"Current",
                        {{QStringLiteral("ID"), PF::AutoInc, 0},
                         {QStringLiteral("KOD"), PF::Alpha, 10},
                         {QStringLiteral("NAME"), PF::Alpha, 50},
                         {QStringLiteral("EXTRA"), PF::Alpha, 5}},
                        ""},
        DsStructureCase{"FieldMissing",
                        {{QStringLiteral("ID"), PF::AutoInc, 0},
                         {QStringLiteral("KOD"), PF::Alpha, 10},
                         {QStringLiteral("OTHER"), PF::Alpha, 5}},
                        "Таблица EDIZM. Поле NAME не найдено. Требуется обновление."},
        DsStructureCase{"FewerFields",
                        {{QStringLiteral("ID"), PF::AutoInc, 0}, {QStringLiteral("KOD"), PF::Alpha, 10}},
                        "Таблица EDIZM. Несоответствие количества полей. Требуется обновление."},
        DsStructureCase{"OtherType",
                        {{QStringLiteral("ID"), PF::AutoInc, 0},
                         {QStringLiteral("KOD"), PF::Long, 0},
                         {QStringLiteral("NAME"), PF::Alpha, 50}},
                        "Таблица EDIZM. Поле KOD. Несоответсвие типа поля. Требуется обновление."},
        DsStructureCase{"Narrower",
                        {{QStringLiteral("ID"), PF::AutoInc, 0},
                         {QStringLiteral("KOD"), PF::Alpha, 5},
                         {QStringLiteral("NAME"), PF::Alpha, 50}},
                        "Таблица EDIZM. Поле KOD. Размер поля не соответствует требованиям. Требуется "
                        "обновление."}),
    [](const auto &info) { return std::string(info.param.what); });

// Index files another program left would go stale at our first write: the
// check asks for a reindex, the update deletes them; a missing file of an
// automatically created table is named, and made by the update.
TEST_F(JournalExchangeDSTable, StaleIndexFilesAskForAReindexAndAMissingFileIsMadeByTheUpdate)
{
    // No file is written first: a detached dataset can be had for a table that doesn't exist yet.
    const ComPtr<IZRNDataset> d = detached();
    ComPtr<IZRNTableStructureCheck> check;
    ComPtr<IZRNTableMaintenance> maintenance;
    ASSERT_TRUE(Supports(d, check) && Supports(d, maintenance));
    QString error;
    EXPECT_EQ(check->CheckStructure(true, &error), E_FAIL);
    // The message shows the full path with the separators of the platform, so the expected text is
    // built the same way.
    EXPECT_EQ(error, QStringLiteral("Файл %1 не существует").arg(QDir::toNativeSeparators(file("EDIZM.DB"))));
    bool changed = false;
    ASSERT_EQ(maintenance->UpdateStructure(&changed), S_OK);
    EXPECT_TRUE(changed);
    ASSERT_TRUE(QFileInfo::exists(file(QStringLiteral("EDIZM.DB"))));

    // One name is in upper and one in lower case, so the files must be found whatever their case,
    // even where the file system tells them apart. Empty files are enough, as their presence alone
    // asks for the reindex.
    for (const char *name : {"EDIZM.PX", "edizm.xg0"}) {
        QFile f(file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(check->CheckStructure(true, &error), E_FAIL);
    EXPECT_EQ(error, QStringLiteral("Таблица EDIZM. Требуется переиндексация"));
    // The fields are already right here, so the change reported is the removal of the index files.
    ASSERT_EQ(maintenance->UpdateStructure(&changed), S_OK);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("EDIZM.PX"))));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("edizm.xg0"))));
    EXPECT_EQ(check->CheckStructure(true, &error), S_OK) << error.toStdString();
}

// A dBASE table whose header says it has a production index (which our
// writer does not keep) asks for a reindex; the reindex deletes the .MDX
// and clears the header's flag, so the table can be written again.
TEST_F(JournalExchangeDSTable, ADbaseProductionIndexFlagAsksForAReindexThatClearsIt)
{
    const QString path = file(QStringLiteral("UNITS.DBF"));
    {
        // The fields match what the definition asks for, so the index flag is the only thing the
        // check can complain about.
        auto dbf = TDbfTable::Create(path, {{QStringLiteral("ID"), TDbfFieldType::Numeric, 11, 0},
                                            {QStringLiteral("KOD"), TDbfFieldType::Character, 10, 0},
                                            {QStringLiteral("NAME"), TDbfFieldType::Character, 50, 0}});
        TDbfRecord r = dbf->NewRecord();
        r.SetValue(1, QStringLiteral("796"));
        dbf->AppendRecord(r);
        // The writer is closed before the header is patched by hand, so that it can't write its
        // own header over the change.
        dbf->Close();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Byte 28 of a dBASE header is the flag for a production .MDX; 1 means the table has one.
        f.seek(28);
        f.write(QByteArray(1, '\x01'));
        QFile(file(QStringLiteral("UNITS.MDX"))).open(QIODevice::WriteOnly);
    }
    // Makes sure the patched byte is read as the flag, or the checks below would prove nothing.
    // The table is a temporary and is gone by the end of the statement, before the dataset needs
    // the file.
    ASSERT_TRUE(TDbfTable::Open(path, TDbfOpenMode::ReadOnly)->HasProductionIndex());
    const ComPtr<IZRNDataset> d = detached(QStringLiteral("UNITS.DBF"));
    ComPtr<IZRNTableStructureCheck> check;
    ComPtr<IZRNTableMaintenance> maintenance;
    ASSERT_TRUE(Supports(d, check) && Supports(d, maintenance));
    ComPtr<IZRNTableType> type;
    ASSERT_TRUE(Supports(d, type));
    // The type follows from the .DBF in the table's name, yet the messages below call the table
    // UNITS, without the extension.
    EXPECT_EQ(type->GetTableType(), dsTableDbase);
    QString error;
    EXPECT_EQ(check->CheckStructure(true, &error), E_FAIL);
    EXPECT_EQ(error, QStringLiteral("Таблица UNITS. Требуется переиндексация"));
    bool changed = false;
    ASSERT_EQ(maintenance->UpdateStructure(&changed), S_OK) << TakeLastErrorText().toStdString();
    EXPECT_TRUE(changed);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("UNITS.MDX"))));
    // Opens the file afresh to show that the flag is cleared on disk and that the row came through
    // the reindex.
    const auto dbf = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
    EXPECT_FALSE(dbf->HasProductionIndex());
    ASSERT_EQ(dbf->RecordCount(), 1);
    EXPECT_EQ(dbf->ReadRecord(0).Value(1).toString(), QStringLiteral("796"));
    EXPECT_EQ(check->CheckStructure(true, &error), S_OK) << error.toStdString();
}

// A unique index item holds after the reindex: a second row of that code is
// refused with the table's duplicate text; a file that already repeats the
// code fails the reindex with its warning.
TEST_F(JournalExchangeDSTable, AUniqueIndexRefusesADuplicateAndAReindexOverRepeatsWarns)
{
    const ComPtr<IZRNDataset> d = detached();
    TDriverTable *t = table(d);
    // The object name appears in the reindex warning further down, next to the table's own name.
    t->setObjectName(QStringLiteral("tblEdizm"));
    // The position in this list counts: "ID" at 0 is the primary index, "/uKOD" at 1 a unique
    // index that is named KOD after its only field.
    t->SetIndexes({QStringLiteral("ID"), QStringLiteral("/uKOD")});
    ComPtr<IZRNTableMaintenance> maintenance;
    ASSERT_TRUE(Supports(d, maintenance));
    // Creates the file, since none was written, so that Reindex has a table to work on. The change
    // flag is optional: null is accepted.
    ASSERT_EQ(maintenance->UpdateStructure(nullptr), S_OK);
    ASSERT_EQ(maintenance->Reindex(), S_OK);
    EXPECT_TRUE(t->IndexDefs().Find(QStringLiteral("KOD")));
    t->OpenTable();
    t->Append();
    t->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("796"));
    t->Post();
    t->Append();
    t->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("796"));
    // Post must throw: the line after it is reached only if the repeated code was let through. The
    // exception type matters too, as anything but EKeyViolation escapes the handler and fails the
    // test.
    try {
        t->Post();
        ADD_FAILURE() << "a duplicate was posted";
    } catch (const EKeyViolation &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Дублирование записей.\r\nТаблица \"EDIZM\""));
    }
    // The refused row is still being inserted, so it is dropped before the table is closed.
    t->Cancel();
    t->Close();
    // Read from the file: one "796" and no trace of the refused row.
    EXPECT_EQ(column(file(QStringLiteral("EDIZM.DB")), 1), QStringList{QStringLiteral("796")});

    // Puts in place a file that repeats the code, written directly and so past the unique index.
    // The dataset's table is closed at this point.
    write(file(QStringLiteral("EDIZM.DB")),
          {{QStringLiteral("ID"), PF::AutoInc, 0},
           {QStringLiteral("KOD"), PF::Alpha, 10},
           {QStringLiteral("NAME"), PF::Alpha, 50}},
          {{1, QStringLiteral("796")}, {2, QStringLiteral("796")}});
    // Created before the reindex so that the warning lands in its list of texts.
    TDialogAnswers answers;
    EXPECT_EQ(maintenance->Reindex(), E_FAIL);
    // Fatal on purpose, since first() may not be called on an empty list.
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts().first(), QStringLiteral("Внимание! Таблица EDIZM (tblEdizm). Key violation."));
    // The failed reindex must not leave the table open.
    EXPECT_FALSE(t->Active());
}

// Merges from the source database's folder: by key with the user's fields
// kept, appending, deleting, replacing; the source is consumed each time.
TEST_F(JournalExchangeDSTable, UpdateDataMergesTheSourceByItsModeAndConsumesIt)
{
    const QList<TParadoxField> fields = {{QStringLiteral("ID"), PF::AutoInc, 0},
                                         {QStringLiteral("KOD"), PF::Alpha, 10},
                                         {QStringLiteral("NAME"), PF::Alpha, 50}};
    const QString target = file(QStringLiteral("EDIZM.DB"));
    const QString source = file(QStringLiteral("src/EDIZM.DB"));
    write(target, fields, {{1, QStringLiteral("1"), QStringLiteral("mine")}});
    const ComPtr<IZRNDataset> d = detached();
    // Given in lower case while the file says NAME: user fields are matched without regard to
    // case.
    table(d)->SetUserFields({QStringLiteral("name")});
    ComPtr<IZRNTableMaintenance> maintenance;
    ASSERT_TRUE(Supports(d, maintenance));
    bool done = false;

    // no source file, or no update: nothing changes
    ASSERT_EQ(maintenance->UpdateData(umAppendAndReplace, QStringLiteral("src"), &done), S_OK);
    EXPECT_TRUE(done);
    write(source, fields, {{7, QStringLiteral("1"), QStringLiteral("theirs")}});
    // With umNone the call reports done but leaves the source file where it is, unlike the merges
    // below.
    ASSERT_EQ(maintenance->UpdateData(umNone, QStringLiteral("src"), &done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(column(target, 2), QStringList{QStringLiteral("mine")});

    // Source row 7 meets the target's row by KOD "1", though their IDs are 7 and 1. NAME is a user
    // field, so "mine" stays and "theirs" is dropped. KOD "2" has no match and is added with all
    // its values except the counter.
    write(source, fields,
          {{7, QStringLiteral("1"), QStringLiteral("theirs")},
           {8, QStringLiteral("2"), QStringLiteral("new")}});
    // An index file beside the source has to vanish with it, or the folder would not be empty
    // below.
    QFile(file(QStringLiteral("src/EDIZM.PX"))).open(QIODevice::WriteOnly);
    ASSERT_EQ(maintenance->UpdateData(umAppendAndReplace, QStringLiteral("src"), &done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_EQ(column(target, 1), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(column(target, 2), (QStringList{QStringLiteral("mine"), QStringLiteral("new")}));
    // The added row came with ID 8 but gets 2, the next number of the target's own counter.
    EXPECT_EQ(column(target, 0), (QStringList{QStringLiteral("1"), QStringLiteral("2")})) << "own counter";
    EXPECT_TRUE(QDir(file(QStringLiteral("src"))).isEmpty()) << "the source is consumed";

    // Deleting goes by key: the row with KOD "1" leaves the target and "2" stays. The empty NAME
    // shows that the other fields need not match.
    write(source, fields, {{1, QStringLiteral("1"), QString()}});
    ASSERT_EQ(maintenance->UpdateData(umDelete, QStringLiteral("src"), &done), S_OK);
    EXPECT_EQ(column(target, 1), QStringList{QStringLiteral("2")});

    // KOD "9" is not in the target yet, so umAppend adds it after "2".
    write(source, fields, {{5, QStringLiteral("9"), QStringLiteral("x")}});
    ASSERT_EQ(maintenance->UpdateData(umAppend, QStringLiteral("src"), &done), S_OK);
    EXPECT_EQ(column(target, 1), (QStringList{QStringLiteral("2"), QStringLiteral("9")}));

    // umReplace keeps none of the old rows: "2" and "9" are gone, and even the user field NAME now
    // comes from the source.
    write(source, fields, {{3, QStringLiteral("A"), QStringLiteral("only")}});
    ASSERT_EQ(maintenance->UpdateData(umReplace, QStringLiteral("src"), &done), S_OK);
    EXPECT_TRUE(done);
    EXPECT_EQ(column(target, 2), QStringList{QStringLiteral("only")});
    EXPECT_FALSE(QFileInfo::exists(source));
}

// A file another holder has exclusively is reported busy; pack removes the
// deleted records of a dBASE table; an unknown index is named once.
TEST_F(JournalExchangeDSTable, BusyTablesAreNamedPackRemovesDeletedRecordsAndAnUnknownIndexWarnsOnce)
{
    write(file(QStringLiteral("EDIZM.DB")),
          {{QStringLiteral("ID"), PF::AutoInc, 0},
           {QStringLiteral("KOD"), PF::Alpha, 10},
           {QStringLiteral("NAME"), PF::Alpha, 50}},
          {{1, QStringLiteral("1")}});
    const ComPtr<IZRNDataset> d = detached();
    ComPtr<IZRNTableMaintenance> maintenance;
    ASSERT_TRUE(Supports(d, maintenance));
    QString message = QStringLiteral("stale");
    {
        // The second argument asks for the file exclusively. The holder lives until the end of
        // this block, so the check after the block finds the file free.
        const auto held = TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")), true);
        // A busy table is no error: the call returns S_OK either way, and only the message tells,
        // with an empty text for a free table.
        ASSERT_EQ(maintenance->CheckBusy(&message), S_OK);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Table is busy"))) << message.toStdString();
    }
    ASSERT_EQ(maintenance->CheckBusy(&message), S_OK);
    EXPECT_TRUE(message.isEmpty());

    {
        auto dbf = TDbfTable::Create(file(QStringLiteral("UNITS.DBF")),
                                     {{QStringLiteral("KOD"), TDbfFieldType::Character, 10, 0}});
        for (const char *k : {"1", "2", "3"}) {
            TDbfRecord r = dbf->NewRecord();
            r.SetValue(0, QString::fromLatin1(k));
            dbf->AppendRecord(r);
        }
        // Records count from zero, so this marks the one with KOD "2". Marking leaves the record
        // in the file; the count drops from 3 to 2 only with Pack.
        dbf->SetDeleted(1, true);
        dbf->Close();
    }
    const ComPtr<IZRNDataset> units = detached(QStringLiteral("UNITS.DBF"));
    ComPtr<IZRNTableMaintenance> unitsMaintenance;
    ASSERT_TRUE(Supports(units, unitsMaintenance));
    // Pack answers through the same message string, which must read "0" here.
    ASSERT_EQ(unitsMaintenance->Pack(&message), S_OK);
    EXPECT_EQ(message, QStringLiteral("0"));
    EXPECT_EQ(TDbfTable::Open(file(QStringLiteral("UNITS.DBF")), TDbfOpenMode::ReadOnly)->RecordCount(), 2);

    TDriverTable *t = table(d);
    t->setObjectName(QStringLiteral("tblEdizm"));
    // "KOD;NAME" has two fields and stands at position 1, so its index is named sIndex_1.
    t->SetIndexes({QStringLiteral("ID"), QStringLiteral("KOD;NAME")});
    ASSERT_TRUE(t->Reindex());
    // In place before both selections, so the single text expected below also shows that selecting
    // "kod" gave no warning.
    TDialogAnswers answers;
    // No index is named "kod"; it is found through the start of its fields "KOD;NAME", with case
    // ignored.
    t->SelectIndex(QStringLiteral("kod"));
    EXPECT_EQ(t->IndexName(), QStringLiteral("sIndex_1"));
    // Not the full name of an index, so the warning comes, but a selection is still made.
    t->SelectIndex(QStringLiteral("sIndex"));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Таблица tblEdizm не имеет индекса <sIndex>")});
    EXPECT_EQ(t->IndexName(), QStringLiteral("sIndex_1")) << "the first whose name begins so";
}

// The structure update of the database manager on a folder of Paradox
// tables: a table file that lacks a registered field is rebuilt with its
// rows, and index files left beside it are removed.
TEST(JournalExchangeDSTableUpdate, TheManagersUpdateRebuildsAnOldTableFileThroughTheTableLayer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // Lacks NAME, which the registered table has, so the update has to rebuild this file. It
        // is closed before the manager starts.
        auto px = TParadoxTable::Create(
            dir.filePath(QStringLiteral("EDIZM.DB")),
            {{QStringLiteral("ID"), PF::AutoInc, 0}, {QStringLiteral("KOD"), PF::Alpha, 20}});
        px->AppendRecord({1, QStringLiteral("796")});
        px->AppendRecord({2, QStringLiteral("166")});
        px->Close();
        // An empty index file is enough, as only its presence beside the table counts.
        QFile(dir.filePath(QStringLiteral("EDIZM.PX"))).open(QIODevice::WriteOnly);
    }
    auto server = MakeCom<TDbmTestServer>();
    server->config->set(QStringLiteral("Databases\\Архив"), QStringLiteral("Каталог"), dir.path());
    auto bde = MakeCom<TBDEDataModule>();
    bde->SetConfig(server->config.get());
    // The manager reaches the BDE module through the server, so the driver is registered, with its
    // configuration set, before the update runs.
    server->RegisterDriver(static_cast<IDBDriver2 *>(bde.get()));
    auto manager = MakeCom<TZRNDbManager>(nullptr, server.get());
    server->AddInterfaceProvider(static_cast<IDBManager2 *>(manager.get()));
    // Owned by the test and only registered with the manager, so it must stay alive until the
    // manager has let go of it.
    const std::unique_ptr<TcdsTable> edizm =
        DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD"), QStringLiteral("NAME")});
    ASSERT_EQ(manager->OwnTableList()->RegisterTable(QStringLiteral("Архив"), edizm->DatasetIntf()), S_OK);
    // Collects the texts of dialogs during the update; they are added to the failure output
    // together with the last error.
    TDialogAnswers answers;
    EXPECT_EQ(manager->Update(QStringLiteral("Архив"), ufUpdate | ufReindex, nullptr), S_OK)
        << TakeLastErrorText().toStdString() << answers.texts().join(u'|').toStdString();
    const auto px = TParadoxTable::Open(dir.filePath(QStringLiteral("EDIZM.DB")));
    EXPECT_GE(px->FieldIndex(u"NAME"), 0);
    ASSERT_EQ(px->RecordCount(), 2);
    // The second row keeps its code through the rebuild, which shows that rows and their order are
    // carried over.
    EXPECT_EQ(px->ReadRecord(1).value(px->FieldIndex(u"KOD")).toString(), QStringLiteral("166"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("EDIZM.PX"))));
    // the registered table's interfaces count no references: the list goes first
    manager->Disconnect();
    // The server's lists are emptied before the manager pointer is dropped, so they don't name the
    // manager or the driver any longer. Dropping it by hand matters: edizm is declared after
    // manager and would otherwise be destroyed first, while the manager could still refer to it.
    server->providers.clear();
    server->drivers.clear();
    manager = nullptr;
}

} // namespace
