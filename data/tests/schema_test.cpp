// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitedb.h"
#include "data/intf/zrn_fields.h"
#include "data/schema/schema.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Hands each test the one declared schema by reference. Lookups return pointers into its table
// list, and some tests compare or subtract such pointers, so every call has to give the same list
// and not a fresh copy.
const TSchema &schema()
{
    return TSchema::Declaration();
}

// An empty module name is what marks a table of the structure module, so this picks tables by that
// field alone and keeps the schema's order.
QList<const TSchemaTable *> structureTables()
{
    QList<const TSchemaTable *> list;
    // The loop variable is a reference because its address is kept. The pointers aim into the
    // schema's own list; a copy here would leave them dangling after each pass.
    for (const TSchemaTable &t : schema().Tables())
        if (t.module.isEmpty())
            list.append(&t);
    return list;
}

// The table a data source of the structure module shows.
const TSchemaTable *tableOfSource(const QString &source)
{
    // Drops the two-letter prefix and looks the rest up with no module, so "dsDoblist" becomes
    // "Doblist". The result is null for a name without the prefix, which is compared by case, as
    // well as for an unknown dataset, so callers check it.
    return source.startsWith(u"ds") ? schema().FindDataset(source.mid(2), QString()) : nullptr;
}

TEST(TSchema, HoldsTheStructureTablesInTheirDatabases)
{
    const QList<const TSchemaTable *> tables = structureTables();
    // The three database counts below add up to this number, 58 + 1 + 2 = 61, so a structure table
    // placed in any other database shows as one count falling short. The same 61 opens the sum for
    // the whole schema, which comes to 243.
    ASSERT_EQ(tables.size(), 61);
    QMap<QString, int> perDatabase;
    for (const TSchemaTable *t : tables)
        ++perDatabase[t->database];
    EXPECT_EQ(perDatabase.value(QStringLiteral("Данные")), 58);
    EXPECT_EQ(perDatabase.value(QStringLiteral("Справочники")), 1);
    EXPECT_EQ(perDatabase.value(QStringLiteral("Настройки")), 2);
    // The secondary documents' tables come with their own databases, the
    // classifiers with the reference-data module, the nomenclature with its
    // module, the rate archive with the currency-rate module, the output types
    // and their print order and properties with the output-types module, the
    // register of legal entities with its own module, the contracts with theirs,
    // the delivery journals with theirs, the environmental fee's five with its
    // module, the blanks with the print module, the certificate statuses with
    // theirs, the Excel import's profiles with its module.
    EXPECT_EQ(schema().Tables().size(), 61 + 47 + 86 + 11 + 1 + 3 + 4 + 5 + 17 + 5 + 1 + 1 + 1);
    // FindTable goes by the table's name alone and searches all modules and databases, which is
    // how a secondary table such as MBX is found here without naming its module.
    EXPECT_EQ(schema().FindTable(QStringLiteral("Alkspr"))->database, QStringLiteral("Данные"));
    EXPECT_EQ(schema().FindTable(QStringLiteral("MBX"))->database, QStringLiteral("Прочее"));
    EXPECT_EQ(schema().FindTable(QStringLiteral("unlocfg"))->database, QStringLiteral("Выгрузка"));
}

TEST(TSchema, FindsTablesAndColumnsIgnoringLetterCase)
{
    // The lookup is given a spelling the schema does not use, and the next checks expect the
    // declared spelling back, so a lookup must compare without case but never rewrite the stored
    // name. The dataset lookup has to end at the same element, hence the comparison of pointers.
    const TSchemaTable *t = schema().FindTable(QStringLiteral("kdt_gb"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, QStringLiteral("kdt_GB"));
    EXPECT_EQ(schema().FindDataset(QStringLiteral("KDT_GB")), t);
    EXPECT_EQ(t->FindColumn(QStringLiteral("sumdiff"))->name, QStringLiteral("SUMDIFF"));
    EXPECT_EQ(t->FindColumn(QStringLiteral("nothing")), nullptr);
    EXPECT_EQ(schema().FindTable(QStringLiteral("nothing")), nullptr);
    // The dataset name of the structure module is not the secondary module's.
    EXPECT_EQ(schema().FindDataset(QStringLiteral("CMR")), nullptr);
    // A dataset is known by its name together with its module. The same "CMR" is absent when no
    // module is given and present under "dd", so code that drops the module argument looks in a
    // different set of tables.
    EXPECT_NE(schema().FindDataset(QStringLiteral("CMR"), QStringLiteral("dd")), nullptr);
}

TEST(TSchema, KeepsTheStructureSettingsOfTheTables)
{
    const TSchemaTable *decl = schema().FindDataset(QStringLiteral("Decl"));
    // A semicolon joins the fields of one index, so this list holds two indexes: one over ND and
    // one over the three fields Year, Place and Valnum.
    EXPECT_EQ(decl->indexes, (QStringList{QStringLiteral("ND"), QStringLiteral("Year;Place;Valnum")}));
    EXPECT_EQ(decl->sortOrder, QStringLiteral("ND"));
    EXPECT_EQ(decl->title, QStringLiteral("База основных листов ГТД"));
    const TSchemaTable *pk = schema().FindDataset(QStringLiteral("PK"));
    EXPECT_EQ(pk->indexes.size(), 3);
    EXPECT_EQ(pk->indexes.last(), QString()) << "the empty index entry stays";
    EXPECT_EQ(pk->sortOrder, QStringLiteral("ND;G32"));
    EXPECT_EQ(pk->masterSource, QStringLiteral("dsDoblist"));
    // Zero is a stated value here and differs from the -1 the reader fills in when a table gives
    // no packet size.
    EXPECT_EQ(pk->packetRecords, 0);
    EXPECT_EQ(pk->fraseList, (QStringList{QStringLiteral("PKVID=F1"), QStringLiteral("PKCODE=F2"),
                                          QStringLiteral("PKGROUP=F3")}));
    const TSchemaTable *fields = schema().FindDataset(QStringLiteral("DFields"));
    // The dataset name and the table name differ for this entry: it is looked up as DFields and
    // names the table FIELDS. Tests that ask for the dataset "Fields" reach another declaration,
    // so FindDataset and FindTable cannot be swapped.
    EXPECT_EQ(fields->name, QStringLiteral("FIELDS"));
    EXPECT_EQ(fields->updateType, umAppendAndReplace);
    EXPECT_FALSE(fields->autoCreate);
    EXPECT_EQ(fields->userFields, QStringList{QStringLiteral("DEFAULT")});
    EXPECT_EQ(fields->sortOrder, QString());
    EXPECT_EQ(schema().FindDataset(QStringLiteral("OUTSIDE"))->updateType, umAppend);
    EXPECT_FALSE(schema().FindDataset(QStringLiteral("OUTSIDE"))->autoCalcFields);
    EXPECT_FALSE(schema().FindDataset(QStringLiteral("correct"))->autoCreate);
    const TSchemaTable *odocD = schema().FindDataset(QStringLiteral("ODoc_d"));
    EXPECT_EQ(odocD->masterSource, QString()) << "master fields without a source";
    EXPECT_EQ(odocD->masterFields, QStringLiteral("ID"));
}

// Known columns plus the recorded gap make the field count each table has,
// so a column added or lost without the gap changing fails here.
TEST(TSchema, KnownColumnsAndGapsMakeTheFieldCounts)
{
    // The three sums cover the structure tables only and must satisfy known + gaps = stated, here
    // 2362 + 850 = 3212. When a column is added that a gap stood for, known rises by one, gaps
    // falls by one and stated stays, giving 2363 + 849.
    int known = 0, gaps = 0, stated = 0;
    for (const TSchemaTable &t : schema().Tables()) {
        SCOPED_TRACE(t.name.toStdString());
        // A negative gap could otherwise balance a table with more columns than it states, for
        // example 11 columns and a gap of -1 against a count of 10, and the sum check alone would
        // accept it.
        EXPECT_GE(t.gap, 0);
        EXPECT_LE(t.columns.size(), t.fieldCount);
        EXPECT_EQ(t.columns.size() + t.gap, t.fieldCount);
        // For a table of a module the gap has to be zero, which with the sum check above means
        // that its columns are exactly its field count. The continue then keeps it out of the
        // totals below.
        if (!t.module.isEmpty()) {
            EXPECT_EQ(t.gap, 0) << "the secondary tables' layouts are complete";
            continue;
        }
        known += int(t.columns.size());
        gaps += t.gap;
        stated += t.fieldCount;
    }
    // A change to any table's stated count moves this total, so the number has to be brought along
    // together with the two below it.
    EXPECT_EQ(stated, 3212)
        << "the per-table counts of the structure tables, kdt twenty-nine columns over its own, "
           "DECL_G50 one over its count with the carrier's whole layout";
    EXPECT_EQ(known, 2362)
        << "the archive's three document columns, the DTS's reverse-side text and its calculation lines' "
           "status, kdt_dob's traced quantities, the "
           "columns the main-sheet, goods-item and payment rules write, box 44's G440, "
           "G444, G44INDMARK, the goods windows' columns, box 47's whole layout, the "
           "calculation's settings columns, box 8's alternative OKTMO, the goods "
           "item's letters, marks and rate units, the DTS's D10A, its box-10 person and documents and its "
           "participants' "
           "columns, the columns of its rules and of its payments in currencies, the "
           "participant "
           "boxes' and address tables' columns, the columns of the correction marks "
           "and the adjustment, transport, inventory (with its lines' document kind and the columns its "
           "templates copy) and other documents' "
           "rules and "
           "the columns the print texts are written into and the box print texts and the declaration's "
           "sheets read (box 31's marks, labels, medicines, vehicles and package order among them), the "
           "party boxes' and box 30's print parts, the digest of the supplement text last "
           "generated, box 30's location, the carriers' columns, the cars' prices, the declaration's "
           "export number, the goods copy's box 40 item reference and box 44 document-id type, and the act "
           "numbers' date, the application's print flag, the characteristics' wood data and box 40's "
           "document name and country, and every rate column the commodity code writes into the goods item "
           "and its rates window reads, the invoice's header, rows and the characteristics its transfer "
           "writes with the unit's short name, the load act's signatures and notes, the payer's OKATO and "
           "OKTMO and the goods item's "
           "ECO mark that the environmental fee reads, and the adjustment's release stages, goods count and "
           "read-only mark and its goods items' processing value, maximum, box 47 amounts, second "
           "supplementary quantity and box 45a codes, the inventory's whole header and its lines' "
           "archive and reason columns, the invoice rows' unit name G315CC and the adjustment's box 54 are "
           "known";
    EXPECT_EQ(gaps, 850);
}

// Tables whose every column is known: exact counts per type.
TEST(TSchema, CompleteTablesHaveExactTypeCounts)
{
    struct TCase
    {
        const char *dataset;
        QMap<TFieldType, int> counts;
    };
    // The counts of a case add up to the table's whole width: tovg_sn has 2 + 2 + 2 = 6 fields and
    // Fields has 1 + 4 + 5 = 10. A new column therefore needs both its type count here and the
    // table's field count changed.
    const TCase cases[] = {
        {"tovg_sn", {{ftString, 2}, {ftSmallint, 2}, {ftInteger, 2}}},
        {"TOVG_G44", {{ftString, 3}, {ftSmallint, 1}}},
        {"Ptypes", {{ftInteger, 3}}},
        {"Fields", {{ftInteger, 1}, {ftString, 4}, {ftSmallint, 5}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.dataset);
        const TSchemaTable *t = schema().FindDataset(QLatin1String(c.dataset));
        ASSERT_NE(t, nullptr);
        QMap<TFieldType, int> counts;
        for (const TSchemaColumn &col : t->columns)
            ++counts[col.type];
        // This sum is taken from the expected numbers and not from the columns, so comparing it
        // with the field count checks the case itself before the types are compared.
        int total = 0;
        for (int n : c.counts)
            total += n;
        // Only a table without a gap can be checked by type, since a gap counts fields whose types
        // are not recorded.
        EXPECT_EQ(t->gap, 0);
        EXPECT_EQ(total, t->fieldCount);
        // The maps are compared whole, so a column of a type the case does not list fails too,
        // even if the other counts agree.
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(TSchema, EveryKeySortAndMasterFieldIsAColumn)
{
    for (const TSchemaTable &t : schema().Tables()) {
        SCOPED_TRACE(t.name.toStdString());
        // Sort order and indexes use the same semicolon form, so "ND;G32" adds the two names ND
        // and G32. An empty entry, such as the last index of PK, must add no name at all, or the
        // lookup below would search for a column without a name.
        QStringList names = SplitFieldNames(t.sortOrder);
        for (const QString &index : t.indexes)
            names += SplitFieldNames(index);
        for (const QString &n : std::as_const(names))
            EXPECT_NE(t.FindColumn(n), nullptr) << n.toStdString();
        // Sources are resolved among the structure tables only, so the tables of other modules are
        // left out. A table may also name master fields without a source, as ODoc_d does, and then
        // there is no table to check them against.
        if (t.module.isEmpty() && !t.masterSource.isEmpty()) {
            const TSchemaTable *master = tableOfSource(t.masterSource);
            ASSERT_NE(master, nullptr) << t.masterSource.toStdString();
            // These names are looked up in the master and not in the table that states them. The
            // field link therefore breaks when the master loses or renames a column, and this is
            // where it shows.
            for (const QString &n : SplitFieldNames(t.masterFields))
                EXPECT_NE(master->FindColumn(n), nullptr) << "master field " << n.toStdString();
        }
    }
}

TEST(TSchema, EveryColumnHasAUseAndAUsableType)
{
    for (const TSchemaTable &t : schema().Tables())
        for (const TSchemaColumn &c : t.columns) {
            SCOPED_TRACE((t.name + u'.' + c.name).toStdString());
            EXPECT_FALSE(c.uses.isEmpty());
            EXPECT_FALSE(TSchema::TypeName(c.type).isEmpty());
            // A string has to state its length. Other types may leave the size at 0, as the
            // integer, date and float columns do.
            if (c.type == ftString) {
                EXPECT_GT(c.size, 0);
            }
        }
    // Since no table may have more than one autoincrement column, adding the per-table numbers
    // counts the tables that have a row key. The final check that it is above zero keeps the limit
    // from passing merely because no such column was recognised.
    int autoIncTables = 0;
    for (const TSchemaTable &t : schema().Tables()) {
        int n = 0;
        for (const TSchemaColumn &c : t.columns)
            n += c.type == ftAutoInc;
        EXPECT_LE(n, 1) << t.name.toStdString() << ": one row key per table";
        autoIncTables += n;
    }
    EXPECT_GT(autoIncTables, 0);
}

// The declaration keys have one type in every structure table.
TEST(TSchema, DeclarationKeysAgreeAcrossTables)
{
    // The size is compared as well as the type, so the non-string keys state 0 here. Columns are
    // found without regard to case, which brings differently spelled keys under the same rule.
    const struct
    {
        const char *column;
        TFieldType type;
        int size;
    } keys[] = {{"ND", ftString, 25},
                {"NPP", ftSmallint, 0},
                {"G32", ftSmallint, 0},
                {"UNIQ", ftAutoInc, 0},
                {"G32G", ftSmallint, 0}};
    // A table without one of the keys is passed over; the rule is that a key has this type
    // wherever it occurs, not that each table has it.
    for (const TSchemaTable *t : structureTables())
        for (const auto &k : keys)
            if (const TSchemaColumn *c = t->FindColumn(QLatin1String(k.column))) {
                // the serial numbers name their goods row by its UNIQ
                if (k.type == ftAutoInc && t->name.endsWith(QLatin1String("TOVG_SN"), Qt::CaseInsensitive)) {
                    // Only the UNIQ entry is of the autoincrement type, so this exception frees
                    // the table from that one check, while its ND, NPP and G32 columns are still
                    // held to the common types. In these tables the number is a reference to
                    // another table's row and so cannot count up by itself.
                    EXPECT_EQ(c->type, ftInteger) << t->name.toStdString();
                    continue;
                }
                // the payment documents keep UNIQ as their order 1..n within the declaration
                if (k.type == ftAutoInc && t->name == QLatin1String("Decl_PP")) {
                    EXPECT_EQ(c->type, ftSmallint);
                    continue;
                }
                // Past the two exceptions the column must match in full. It must also not be
                // marked as inferred, so a key's type has to be a known one.
                SCOPED_TRACE((t->name + u'.' + c->name).toStdString());
                EXPECT_EQ(c->type, k.type);
                EXPECT_EQ(c->size, k.size);
                EXPECT_FALSE(c->inferred);
            }
}

// Columns that the declaration model, the structure module's handlers and the
// secondary layouts name, with the type they give.
struct TNamedColumn
{
    // Together with the module this is the lookup key; an empty module means a structure table.
    // Both are matched without case, so "Decl" and "decl_reg" may be written as they are here.
    const char *dataset;
    const char *module;
    const char *column;
    TFieldType type;
    // Zero means that the length is not checked, not that the column has none.
    int size;
    bool inferred;
    // One use that has to be among the column's uses; the column may list others besides.
    const char *use;
};

// The fixture holds no state and exists to carry the parameter type, so that the test body can
// read its row through GetParam.
class TSchemaNamedColumn : public ::testing::TestWithParam<TNamedColumn>
{
};

TEST_P(TSchemaNamedColumn, IsPresentWithItsType)
{
    const TNamedColumn &p = GetParam();
    const TSchemaTable *t = schema().FindDataset(QLatin1String(p.dataset), QLatin1String(p.module));
    // Both lookups use ASSERT because the checks after them read through the pointer; a null has
    // to end the test here.
    ASSERT_NE(t, nullptr);
    const TSchemaColumn *c = t->FindColumn(QLatin1String(p.column));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, p.type);
    // Doblist's G33 is a string stated with 0, while another test requires a positive length of
    // every string column. Comparing the 0 would thus always fail; it only tells that the row
    // makes no claim about the length.
    if (p.size) {
        EXPECT_EQ(c->size, p.size);
    }
    EXPECT_EQ(c->inferred, p.inferred);
    EXPECT_TRUE(c->uses.contains(QLatin1String(p.use))) << c->uses.join(u',').toStdString();
}

// GoogleTest makes a separate test of each row, numbered by position, so one failing column does
// not hide the others. A row inserted in the middle shifts the numbers of those after it; adding
// at the end keeps them.
INSTANTIATE_TEST_SUITE_P(
    Columns, TSchemaNamedColumn,
    ::testing::Values(TNamedColumn{"Decl", "", "ND", ftString, 25, false, "key"},
                      TNamedColumn{"Decl", "", "Valnum", ftInteger, 0, false, "key"},
                      TNamedColumn{"Decl", "", "G542", ftDate, 0, false, "rule"},
                      TNamedColumn{"Decl", "", "DELETED", ftBoolean, 0, false, "rule"},
                      TNamedColumn{"Decl", "", "G23", ftFloat, 0, false, "data"},
                      TNamedColumn{"Decl", "", "G181", ftMemo, 0, false, "data"},
                      TNamedColumn{"decl_reg", "", "DMODIFY", ftDate, 0, false, "rule"},
                      TNamedColumn{"decl_reg", "", "G28230", ftString, 1, true, "data"},
                      TNamedColumn{"Doblist", "", "G32", ftSmallint, 0, false, "key"},
                      TNamedColumn{"Doblist", "", "IsDts", ftBoolean, 0, false, "data"},
                      TNamedColumn{"Doblist", "", "EXP", ftFloat, 0, true, "data"},
                      TNamedColumn{"Doblist", "", "G33", ftString, 0, true, "rule"},
                      TNamedColumn{"kdt_dob", "", "NPP", ftSmallint, 0, false, "key"},
                      TNamedColumn{"TOVG", "", "UNIQ", ftAutoInc, 0, false, "key"},
                      TNamedColumn{"TOVG", "", "KOLVO", ftFloat, 0, false, "data"},
                      TNamedColumn{"DECL_G50", "", "GUID", ftGuid, 36, true, "key"},
                      TNamedColumn{"kdt_gb", "", "SUMDIFF", ftFloat, 0, false, "data"},
                      TNamedColumn{"decl_G47", "", "G4731_3", ftString, 1, false, "data"},
                      TNamedColumn{"decl_G47", "", "G474", ftFloat, 0, false, "calc"},
                      TNamedColumn{"decl_GB", "", "GB2", ftFloat, 0, false, "calc"},
                      TNamedColumn{"decl_reg", "", "config", ftInteger, 0, false, "rule"},
                      TNamedColumn{"Decl_PP", "", "DATPDOK", ftDate, 0, true, "key"},
                      TNamedColumn{"autodecl", "dd", "VVTyp", ftSmallint, 0, false, "layout"},
                      TNamedColumn{"KL54", "dd", "GUID", ftGuid, 36, false, "layout"},
                      TNamedColumn{"Struct", "dd", "FILE", ftBlob, 0, false, "layout"},
                      TNamedColumn{"MBX", "dd", "rdate", ftDateTime, 0, false, "layout"},
                      TNamedColumn{"Zayv_D", "dd", "UNIQ", ftAutoInc, 0, false, "layout"}));

TEST(TSchema, MarksCalculatedColumnsAndKeepsThemOutOfTheFieldDefinitions)
{
    const TSchemaTable *gb = schema().FindDataset(QStringLiteral("kdt_gb"));
    EXPECT_TRUE(gb->FindColumn(QStringLiteral("SUMDIFF"))->calculated);
    const TFieldDefs defs = SchemaFieldDefs(*gb);
    // SUMDIFF is the one calculated column of this table, so the definitions hold one entry fewer
    // than the schema has columns. A second calculated column would need this number changed.
    EXPECT_EQ(defs.Count(), gb->columns.size() - 1);
    EXPECT_EQ(defs.IndexOf(QStringLiteral("SUMDIFF")), -1);
    EXPECT_EQ(defs.Find(QStringLiteral("ND"))->size, 25);
}

// The schema files are read by RapidJSON; a value must come out as Qt's
// JSON reader gives it (the reader the files were written against).
TEST(TSchema, ReadsValuesAsQtsJsonReaderDoes)
{
    TSchema s;
    // Most members have a value of the wrong kind on purpose, and the expected result is the
    // default of that member, not an error: the text "7" gives packetRecords -1, the number 0
    // leaves autoCreate true, 2.5 gives gap 0, and a list in place of the master object gives no
    // source. 12.0 is a whole number and is taken as 12. The escapes stand in a raw string, so
    // they reach the JSON reader undecoded.
    s.LoadFromJson(R"({"database": "D", "database": "E", "tables": [
        {"dataset": "T", "name": "T", "title": 5, "fieldCount": 12.0, "gap": 2.5, "packetRecords": "7",
         "autoCreate": 0, "noPrimary": true, "master": ["source"], "indexes": ["ND", 3], "columns": [
          {"name": "ND", "type": "string", "size": 3000000000, "label": "\u041d\u043e\u043c\u0435\u0440 \ud800"},
          {"name": "G33", "type": "string", "size": 10, "size": 11, "uses": "window"}]}]})",
                   QStringLiteral("t.json"));
    ASSERT_EQ(s.Tables().size(), 1);
    const TSchemaTable &t = s.Tables().first();
    EXPECT_EQ(t.database, QStringLiteral("E")) << "the last of a repeated name counts";
    EXPECT_TRUE(t.title.isEmpty());
    EXPECT_EQ(t.fieldCount, 12);
    EXPECT_EQ(t.gap, 0);
    EXPECT_EQ(t.packetRecords, -1);
    EXPECT_TRUE(t.autoCreate) << "a number is no boolean";
    EXPECT_TRUE(t.noPrimary);
    EXPECT_TRUE(t.masterSource.isEmpty());
    // The number 3 is no text, but it keeps its place as an empty entry, so the positions of the
    // entries after such a value would not shift.
    EXPECT_EQ(t.indexes, (QStringList{QStringLiteral("ND"), QString()}));
    ASSERT_EQ(t.columns.size(), 2);
    // 3000000000 is above the largest 32-bit int, 2147483647, and has to give 0 and not a wrapped
    // negative length.
    EXPECT_EQ(t.columns[0].size, 0) << "beyond an int";
    EXPECT_EQ(t.columns[0].label, QStringLiteral("Номер ") + QChar(0xD800)) << "Qt keeps a lone surrogate";
    EXPECT_EQ(t.columns[1].size, 11);
    EXPECT_TRUE(t.columns[1].uses.isEmpty());

    // A NUL byte leaves the text to Qt's reader, which calls what follows garbage.
    TSchema nul;
    // The array holds a NUL in the middle, one brace after it, and the terminator the compiler
    // adds. Passing sizeof text - 1 drops only the terminator; a length found by searching for the
    // first NUL would cut the brace off and leave a valid text that raises no error.
    const char text[] = "{\"database\": \"N\", \"tables\": []}\0{";
    try {
        nul.LoadFromJson(QByteArray(text, sizeof text - 1), QStringLiteral("n.json"));
        // Reached only if the load returns normally, so a reader that stops at the NUL fails the
        // test here.
        ADD_FAILURE() << "a NUL byte was read past";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().startsWith(u"n.json: garbage")) << e.message().toStdString();
    }
}

// Gives one entry per element, with a null text for an element that is not a string, so the list
// ["ND", 3] yields two entries. A value that is not a list yields an empty list. These are the
// rules the schema's own reader is compared against.
QStringList jsonStrings(const QJsonValue &v)
{
    QStringList list;
    for (const QJsonValue &e : v.toArray())
        list.append(e.toString());
    return list;
}

// Every table and column of the embedded files, read through Qt's reader,
// is in the schema with the same values, in the order of the files.
TEST(TSchema, TheEmbeddedFilesReadAsQtReadsThem)
{
    const QDir dir(QStringLiteral(":/schema"));
    const QList<TSchemaTable> &tables = schema().Tables();
    // Runs on across the files, since the schema is one flat list. The comparison by position
    // holds only while the folder is listed by name and the schema has the tables in that same
    // order.
    qsizetype at = 0;
    int columns = 0;
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        for (const QJsonValue &tv : root.value(QStringLiteral("tables")).toArray()) {
            const QJsonObject o = tv.toObject();
            // Checked before the index is used, because the files could hold more tables than the
            // schema.
            ASSERT_LT(at, tables.size()) << name.toStdString();
            const TSchemaTable &t = tables[at++];
            // An absent member comes back as an undefined value, and its conversion then gives the
            // default passed to it, or an empty text, 0 or false. The defaults below are thus the
            // schema's own for members left out: autoCreate and autoCalcFields true, packetRecords
            // -1.
            const auto v = [&o](const char *key) { return o.value(QLatin1StringView(key)); };
            EXPECT_EQ(t.dataset, v("dataset").toString());
            EXPECT_EQ(t.name, v("name").toString());
            EXPECT_EQ(t.module, v("module").toString());
            // The database is stated once for the whole file and copied to each of its tables, so
            // it is read from the root and not from the table's object.
            EXPECT_EQ(t.database, root.value(QStringLiteral("database")).toString());
            EXPECT_EQ(t.title, v("title").toString());
            EXPECT_EQ(t.alias, v("alias").toString());
            EXPECT_EQ(t.indexes, jsonStrings(v("indexes")));
            EXPECT_EQ(t.sortOrder, v("sortOrder").toString());
            EXPECT_EQ(t.masterSource, v("master").toObject().value(QStringLiteral("source")).toString());
            EXPECT_EQ(t.masterFields, v("master").toObject().value(QStringLiteral("fields")).toString());
            EXPECT_EQ(t.fieldCount, v("fieldCount").toInt());
            EXPECT_EQ(t.gap, v("gap").toInt());
            EXPECT_EQ(t.autoCreate, v("autoCreate").toBool(true));
            EXPECT_EQ(t.autoCalcFields, v("autoCalcFields").toBool(true));
            EXPECT_EQ(t.noPrimary, v("noPrimary").toBool());
            EXPECT_EQ(t.packetRecords, v("packetRecords").toInt(-1));
            EXPECT_EQ(t.fraseList, jsonStrings(v("fraseList")));
            EXPECT_EQ(t.userFields, jsonStrings(v("userFields")));
            EXPECT_EQ(t.params, jsonStrings(v("params")));
            // The position in this list is compared with the number of the enum value, so the
            // order must be that of the enum. A table that states no update type counts as the
            // first, umReplace, which is 0.
            const QStringList methods{
                QStringLiteral("umReplace"), QStringLiteral("umAppend"), QStringLiteral("umAppendAndReplace"),
                QStringLiteral("umDelete"),  QStringLiteral("umNone"),   QStringLiteral("umBySecodIndex")};
            EXPECT_EQ(int(t.updateType), methods.indexOf(v("updateType").toString(methods[0])));
            const QJsonArray cs = v("columns").toArray();
            ASSERT_EQ(t.columns.size(), cs.size()) << t.name.toStdString();
            for (qsizetype i = 0; i < cs.size(); ++i, ++columns) {
                const QJsonObject c = cs[i].toObject();
                const TSchemaColumn &sc = t.columns[i];
                EXPECT_EQ(sc.name, c.value(QStringLiteral("name")).toString());
                // The type is compared by its name in the file, so this also checks that TypeName
                // gives back the word that was read.
                EXPECT_EQ(TSchema::TypeName(sc.type), c.value(QStringLiteral("type")).toString());
                EXPECT_EQ(sc.size, c.value(QStringLiteral("size")).toInt());
                EXPECT_EQ(sc.label, c.value(QStringLiteral("label")).toString());
                EXPECT_EQ(sc.inferred, c.value(QStringLiteral("inferred")).toBool());
                EXPECT_EQ(sc.calculated, c.value(QStringLiteral("calculated")).toBool());
                EXPECT_EQ(sc.internalCalc, c.value(QStringLiteral("internalCalc")).toBool());
                EXPECT_EQ(sc.hidden, c.value(QStringLiteral("hidden")).toBool());
                EXPECT_EQ(sc.noUpdate, c.value(QStringLiteral("noUpdate")).toBool());
                EXPECT_EQ(sc.precision, c.value(QStringLiteral("precision")).toInt());
                EXPECT_EQ(sc.displayFormat, c.value(QStringLiteral("displayFormat")).toString());
                EXPECT_EQ(sc.uses, jsonStrings(c.value(QStringLiteral("uses"))));
            }
        }
    }
    EXPECT_EQ(at, tables.size()) << "every table comes from a file of the resource folder";
    // Guards against a listing or reading that yields next to nothing, with which the loops above
    // would have compared little and still passed.
    EXPECT_GT(columns, 2000);
}

// Every value of the tables, for comparing two readings.
QString schemaDump(const TSchema &s)
{
    // Writes one line for each table followed by an indented line for each of its columns, so two
    // schemas can be compared as text and the first difference read off a line.
    QString out;
    // Qt's comparison treats a null and an empty text as equal. The dump writes a null as ~ and an
    // empty text as a pair of quotes, so two readings that differ only in this do not pass as
    // alike.
    const auto text = [](const QString &v) { return v.isNull() ? QStringLiteral("~") : u'"' + v + u'"'; };
    // Each entry is followed by a comma, so an empty list is [] while a list with one null entry
    // is [~,]; the two cannot be confused.
    const auto list = [&text](const QStringList &l) {
        QString r = QStringLiteral("[");
        for (const QString &v : l)
            r += text(v) + u',';
        return r + u']';
    };
    for (const TSchemaTable &t : s.Tables()) {
        // The texts are joined before the numbers are added, and arg works on the number pattern
        // alone. A percent sign in a title is therefore not taken for a placeholder.
        out += QStringList{text(t.dataset),      text(t.name),         text(t.title),     text(t.database),
                           text(t.alias),        text(t.module),       list(t.indexes),   text(t.sortOrder),
                           text(t.masterSource), text(t.masterFields), list(t.fraseList), list(t.userFields),
                           list(t.params)}
                   .join(u' ') +
               QStringLiteral(" %1 %2 %3 %4 %5 %6 %7\n")
                   .arg(t.fieldCount)
                   .arg(t.gap)
                   .arg(int(t.updateType))
                   .arg(t.autoCreate)
                   .arg(t.autoCalcFields)
                   .arg(t.noPrimary)
                   .arg(t.packetRecords);
        // The display format, label and uses go into the pattern last and in a single arg call,
        // which replaces all three in one pass. A percent sign in one of them is thus not filled
        // with the text of the next.
        for (const TSchemaColumn &c : t.columns)
            out += QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12\n")
                       .arg(text(c.name))
                       .arg(int(c.type))
                       .arg(c.size)
                       .arg(c.inferred)
                       .arg(c.calculated)
                       .arg(c.internalCalc)
                       .arg(c.hidden)
                       .arg(c.noUpdate)
                       .arg(c.precision)
                       .arg(text(c.displayFormat), text(c.label), list(c.uses));
    }
    return out;
}

// The same text read by RapidJSON and, made one that only Qt's reader takes
// (a lone surrogate in a member nobody reads), by Qt's: values nested where
// they fill nothing, repeated members and lists with other values in them
// come out alike, and as Qt's conversions give them.
TEST(TSchema, BothReadersGiveTheSameTables)
{
    // The body has no outer braces, so that each reading can put them round it and one can add a
    // member in front. Where a member is repeated the last one counts whole: the second table list
    // replaces "Old", and the 5 replaces the master object instead of leaving its source behind.
    const QByteArray body = R"("database": "D", "tables": [{"dataset": "Old"}],
        "tables": [
        {"dataset": "T", "name": "T", "x": {"name": "X", "columns": [{"name": "Y", "type": "memo"}]},
         "master": {"source": "dsA", "fields": "ND"}, "master": 5, "updateType": 1, "indexes": ["ND", [["x"]], {"a": "b"}, null],
         "columns": [{"name": "Z", "type": "memo"}],
         "columns": [{"name": "ND", "type": "string", "size": 25, "uses": ["key", "window"], "x": [{"type": "memo"}]},
                     {"name": "A", "type": "memo", "uses": ["key", "window"]},
                     {"name": "B", "type": "float", "uses": ["key", ["window"]], "uses": ["key", "window", 7]}],
         "fraseList": "F", "userFields": ["U"]},
        {"dataset": "S", "name": "S", "module": "M", "alias": "a", "columns": []},
        {"dataset": "R", "name": "R", "module": "M", "alias": "a", "gap": -0, "fieldCount": 1e2}])";
    TSchema rapid;
    rapid.LoadFromJson('{' + body + '}', QStringLiteral("t.json"));
    TSchema qt;
    // The added member changes nothing in the tables, so any difference between the two dumps
    // comes from the reading.
    qt.LoadFromJson(R"({"zz": "\ud800", )" + body + '}', QStringLiteral("t.json"));
    EXPECT_EQ(schemaDump(rapid).toStdString(), schemaDump(qt).toStdString());

    ASSERT_EQ(rapid.Tables().size(), 3);
    const TSchemaTable &t = rapid.Tables()[0];
    EXPECT_EQ(t.dataset, QStringLiteral("T"));
    EXPECT_EQ(t.name, QStringLiteral("T")) << "a nested name is not the table's";
    EXPECT_TRUE(t.masterSource.isEmpty());
    // The list inside the index list, the object and the null each become one empty entry, four
    // entries in all. The texts nested inside them must not slip into the list.
    EXPECT_EQ(t.indexes, (QStringList{QStringLiteral("ND"), QString(), QString(), QString()}));
    EXPECT_EQ(t.fraseList, QStringList());
    ASSERT_EQ(t.columns.size(), 3);
    // The type belongs to the column itself; the "memo" nested in its unread member x must not
    // replace it.
    EXPECT_EQ(t.columns[0].type, ftString);
    EXPECT_EQ(t.columns[1].uses, (QStringList{QStringLiteral("key"), QStringLiteral("window")}));
    EXPECT_EQ(t.columns[2].uses, (QStringList{QStringLiteral("key"), QStringLiteral("window"), QString()}));
    // 1e2 is written with an exponent but is a whole number, so it is taken as 100.
    EXPECT_EQ(rapid.Tables()[2].fieldCount, 100);
}

// The quick reader lets go of a text nested deeper than it goes; the deep
// one reads it (Qt's would refuse it as too deeply nested).
TEST(TSchema, ReadsDeeplyNestedValuesNobodyReads)
{
    // Three thousand lists, each inside the one before, all closed again, so the text is well
    // formed and only its depth is unusual.
    const QByteArray deep = QByteArray(3000, '[') + QByteArray(3000, ']');
    TSchema s;
    // The columns come after the deep value in the same table. Finding column A therefore shows
    // that the reader went on at the right place once it had passed the nesting.
    s.LoadFromJson(R"({"database": "D", "tables": [{"dataset": "T", "name": "T", "x": )" + deep +
                       R"(, "columns": [{"name": "A", "type": "memo"}]}]})",
                   QStringLiteral("t.json"));
    ASSERT_EQ(s.Tables().size(), 1);
    ASSERT_EQ(s.Tables()[0].columns.size(), 1);
    EXPECT_EQ(s.Tables()[0].columns[0].name, QStringLiteral("A"));
}

TEST(TSchema, RejectsMalformedFilesNamingThem)
{
    struct TCase
    {
        const char *json;
        const char *needle;
    };
    // The needle tells the cases apart. For plain syntax errors it is only the file name, since
    // the parser's own wording is not fixed here. The pair Ф and ф requires names to be compared
    // without case beyond ASCII as well, and in the case marked as not UTF-8 the byte C3 opens a
    // two-byte character that 28 cannot complete.
    const TCase cases[] = {
        {"{", "bad.json"},
        {R"({"tables": []})", "no database name"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "columns": [{"name": "F", "type": "money"}]}]})",
         "bad column"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "columns": [{"name": "F", "type": "memo"},
            {"name": "f", "type": "memo"}]}]})",
         "given twice"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "columns": [{"name": "Ф", "type": "memo"},
            {"name": "ф", "type": "memo"}]}]})",
         "given twice"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "updateType": "umSometimes"}]})",
         "unknown update type"},
        {R"({"database": "X", "tables": [],})", "bad.json"},
        {R"([{"database": "X"}])", "no database name"},
        {"{\"database\": \"\xC3\x28\", \"tables\": []}", "bad.json"}, // not UTF-8
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A"}, {"dataset": "a", "name": "B"}]})",
         "given twice"},
    };
    for (const TCase &c : cases) {
        // A new schema for each case, so that a table or name taken in before one refusal cannot
        // cause or hide the next.
        TSchema s;
        try {
            s.LoadFromJson(QByteArray(c.json), QStringLiteral("bad.json"));
            ADD_FAILURE() << c.json;
        } catch (const EZRNError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.needle))) << e.message().toStdString();
            // The user has to learn which file is at fault, so the message must open with the name
            // given to the loader, whatever the error.
            EXPECT_TRUE(e.message().startsWith(u"bad.json")) << e.message().toStdString();
        }
    }
}

// The start's schema comes from the compact form the build makes of the
// embedded files: it holds every value the files give, null texts where they
// give none, and finds each table as the files read one by one do.
TEST(TSchema, TheBuildsCompactFormGivesTheTablesOfTheEmbeddedFiles)
{
    const QDir dir(QStringLiteral(":/schema"));
    // Each load adds its tables to those already there. The files are taken in name order, which
    // has to be the order of the compact form, as the dumps are compared line by line.
    TSchema files;
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files.LoadFromFile(dir.filePath(name));
    // Comes before the comparison so that a folder that lists no files is reported as such.
    ASSERT_GT(files.Tables().size(), 200);
    const QStringList made = schemaDump(schema()).split(u'\n'), read = schemaDump(files).split(u'\n');
    // Walks only the lines both dumps have and stops at the first that differs, since one absent
    // table would shift every line after it. The check of the sizes then catches a dump that
    // merely goes on longer.
    for (qsizetype i = 0; i < std::min(made.size(), read.size()); ++i)
        ASSERT_EQ(made[i].toStdString(), read[i].toStdString()) << "line " << i;
    ASSERT_EQ(made.size(), read.size());
    for (const TSchemaTable &t : files.Tables()) {
        // The dataset is lowered and the module raised, so both parts of the key have to be
        // matched without case in the compact form too.
        const TSchemaTable *found = schema().FindDataset(t.dataset.toLower(), t.module.toUpper());
        ASSERT_TRUE(found) << t.dataset.toStdString();
        // The pointers belong to two different lists and cannot be compared, so each is turned
        // into its position in its own list. Both lookups have to end at the same position.
        EXPECT_EQ(found - schema().Tables().data(),
                  files.FindDataset(t.dataset, t.module) - files.Tables().data());
        EXPECT_EQ(schema().FindTable(t.name)->dataset, files.FindTable(t.name)->dataset);
    }
}

// What the program's reader would take with another meaning, or refuse,
// stops the build that makes the compact form.
TEST(TSchema, TheCompactFormsMakerRefusesWhatItCannotGiveAlike)
{
    // With the variable unset the path starts at /tools, where the script is not expected, and the
    // check below skips the test instead of failing it.
    const QString tool =
        qEnvironmentVariable("DECLDESK_SOURCE_DIR") + "/tools/schema/build_compact_schema.py";
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty() || !QFileInfo::exists(tool))
        GTEST_SKIP() << "python3 or the tool is missing";
    struct TCase
    {
        const char *json;
        const char *needle; // null: made
    };
    // The first case has to be made: dataset A occurs twice but in different modules, and nulls
    // are allowed for a title and within a list. The last four hold values the program's reader
    // would quietly turn into a default, such as gap 1.5 into 0, and the maker has to refuse them
    // instead.
    const TCase cases[] = {
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "module": "M", "title": null,
            "columns": [{"name": "F", "type": "memo", "uses": ["key", null]}]},
            {"dataset": "A", "name": "A2"}]})",
         nullptr},
        {R"({"tables": []})", "no database name"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A"}, {"dataset": "a", "name": "B"}]})",
         "given twice"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "columns": [{"name": "F", "type": "memo"},
            {"name": "f", "type": "memo"}]}]})",
         "given twice"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "columns": [{"name": "F", "type": "money"}]}]})",
         "bad column"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "updateType": "umSometimes"}]})",
         "unknown update type"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": 5}]})", "a text is expected"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "gap": 1.5}]})", "a whole number"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "noPrimary": 1}]})", "true or false"},
        {R"({"database": "X", "tables": [{"dataset": "A", "name": "A", "indexes": "ND"}]})",
         "a list of texts"},
    };
    QTemporaryDir dir;
    for (const TCase &c : cases) {
        QFile in(dir.filePath(QStringLiteral("in.json")));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly | QIODevice::Truncate));
        in.write(c.json);
        // Closing writes out the buffered text; the other process might otherwise read an empty or
        // cut file.
        in.close();
        const QString out = dir.filePath(QStringLiteral("out.cpp"));
        // The directory is shared by all cases and the first one leaves a finished output behind.
        // Without this removal the later checks that a refusal writes nothing would find that old
        // file.
        QFile::remove(out);
        QProcess maker;
        // The -B switch keeps Python from writing bytecode caches, so running the test leaves
        // nothing beside the script.
        maker.start(QStringLiteral("python3"),
                    {QStringLiteral("-B"), tool, QStringLiteral("--out"), out, in.fileName()});
        // Gives up after 30 seconds. The wait also returns false if the process could not be
        // started, so the exit code is read only after a real run.
        ASSERT_TRUE(maker.waitForFinished(30000)) << c.json;
        const QString errors = QString::fromUtf8(maker.readAllStandardError());
        if (!c.needle) {
            EXPECT_EQ(maker.exitCode(), 0) << errors.toStdString();
            EXPECT_TRUE(QFileInfo::exists(out));
            continue;
        }
        // Python also ends with 1 after an uncaught exception, so the exit code alone does not
        // show a deliberate refusal; the expected words in the error output do.
        EXPECT_EQ(maker.exitCode(), 1) << c.json;
        EXPECT_TRUE(errors.contains(QLatin1String(c.needle))) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << c.json;
    }
}

TEST(CreateSchemaFields, MakesTheProgramsFieldClassesPerColumn)
{
    const TSchemaTable *t = schema().FindDataset(QStringLiteral("DECL_G50"));
    TDataSet ds;
    const QList<TField *> fields = CreateSchemaFields(&ds, *t);
    // Fields are made for every column, so the dataset has as many as the schema table. The casts
    // below then check the class of the object, as row keys and GUIDs need the program's own field
    // classes.
    ASSERT_EQ(ds.FieldCount(), t->columns.size());
    EXPECT_EQ(fields.size(), t->columns.size());
    EXPECT_NE(dynamic_cast<TZRNAutoincField *>(ds.FieldByName(QStringLiteral("UNIQ"))), nullptr);
    EXPECT_NE(dynamic_cast<TZRNGUIDFIeld *>(ds.FieldByName(QStringLiteral("GUID"))), nullptr);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ND"))->Size(), 25);

    const TSchemaTable *gb = schema().FindDataset(QStringLiteral("kdt_gb"));
    // The dataset is filled a second time while still closed. The fields are replaced and not
    // added to, so UNIQ from the first table must be gone.
    CreateSchemaFields(&ds, *gb);
    EXPECT_EQ(ds.FindField(QStringLiteral("UNIQ")), nullptr) << "the old fields go";
    // A calculated column gets a field in the dataset even though SchemaFieldDefs leaves it out of
    // the stored definitions.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SUMDIFF"))->FieldKind(), fkCalculated);
    // Opens the dataset, and from here on its fields may not be replaced, so the next call has to
    // throw.
    ds.CreateDataSet();
    EXPECT_THROW(CreateSchemaFields(&ds, *gb), EDatabaseError) << "only on a closed dataset";
}

TEST(CreateSchemaFields, GiveTheColumnsTheirMarksAndFormats)
{
    TSchema s;
    s.LoadFromJson(R"({"database": "D", "tables": [
        {"dataset": "T", "name": "T", "indexes": ["ID"], "params": ["PLACE"], "columns": [
          {"name": "ID", "type": "integer", "hidden": true},
          {"name": "MARK", "type": "boolean", "internalCalc": true, "noUpdate": true},
          {"name": "SHARE", "type": "float", "precision": 3},
          {"name": "SUM", "type": "float", "displayFormat": "#.00", "label": "Сумма"}]}]})",
                   QStringLiteral("t.json"));
    const TSchemaTable &t = s.Tables().first();
    EXPECT_EQ(t.params, QStringList{QStringLiteral("PLACE")});
    TDataSet ds;
    CreateSchemaFields(&ds, t);
    TField *id = ds.FieldByName(QStringLiteral("ID"));
    TField *mark = ds.FieldByName(QStringLiteral("MARK"));
    TField *share = ds.FieldByName(QStringLiteral("SHARE"));
    TField *sum = ds.FieldByName(QStringLiteral("SUM"));
    EXPECT_FALSE(id->Visible());
    EXPECT_TRUE(share->Visible());
    EXPECT_EQ(mark->FieldKind(), fkInternalCalc);
    // The noUpdate mark takes this flag away; a column without the mark, such as SHARE, keeps it.
    EXPECT_FALSE(mark->ProviderFlags() & pfInUpdate);
    EXPECT_TRUE(share->ProviderFlags() & pfInUpdate);
    EXPECT_EQ(SchemaFieldDefs(t).IndexOf(QStringLiteral("MARK")), -1) << "not a column of the database";
    ds.CreateDataSet();
    // The values below are set on this new row, which Cancel drops again at the end.
    ds.Append();
    share->SetAsFloat(12.3456);
    sum->SetAsFloat(2.5);
    // Taken from the current settings, so the expected texts hold under a decimal comma as well as
    // a point.
    const QString sep = FormatSettings().decimalSeparator;
    // The precision counts significant digits and not decimals: with 3, the value 12.3456 shows as
    // 12.3. It limits the display only, since the text for editing keeps 12.3456.
    EXPECT_EQ(share->DisplayText(), QStringLiteral("12") + sep + QStringLiteral("3"));
    EXPECT_EQ(share->Text(), QStringLiteral("12") + sep + QStringLiteral("3456"))
        << "editing keeps every digit";
    // The pattern #.00 always writes two decimals, so 2.5 becomes 2.50.
    EXPECT_EQ(sum->DisplayText(), QStringLiteral("2") + sep + QStringLiteral("50"));
    EXPECT_EQ(sum->DisplayLabel(), QStringLiteral("Сумма"));
    ds.Cancel();

    // Declared before the connection and so destroyed after it; the database file is closed by the
    // time its directory is removed.
    QTemporaryDir dir;
    TSqliteOpenOptions options;
    // The directory is new and empty, so the connection has to be allowed to make the file.
    options.create = true;
    TSqliteConnection c(dir.filePath(QStringLiteral("t.db3")), options);
    CreateSchemaTables(c, s, QStringLiteral("D"));
    // ID is hidden but still stored, for hiding concerns the display only. MARK is calculated
    // inside the dataset and gets no column in the database.
    EXPECT_EQ(c.TableColumns(QStringLiteral("T")),
              (QStringList{QStringLiteral("ID"), QStringLiteral("SHARE"), QStringLiteral("SUM")}));
}

TEST(SchemaCreateStatements, GiveTheTableWithItsRowKeyAndIndexes)
{
    TSchema s;
    s.LoadFromJson(R"({"database": "D", "tables": [
        {"dataset": "T", "name": "T", "indexes": ["ND;UNIQ", "GUID", ""], "columns": [
          {"name": "ND", "type": "string", "size": 25}, {"name": "UNIQ", "type": "autoinc"},
          {"name": "GUID", "type": "guid", "size": 36}, {"name": "S", "type": "float", "calculated": true},
          {"name": "D", "type": "date"}]}]})",
                   QStringLiteral("t.json"));
    QTemporaryDir dir;
    TSqliteOpenOptions options;
    options.create = true;
    TSqliteConnection c(dir.filePath(QStringLiteral("t.db3")), options);
    // The row key's definition sits in its column, and the calculated column S is left out. The
    // GUID of size 36 becomes varchar(38). The indexes are named by table and position; the one
    // over ND and UNIQ is unique, the one over GUID is not, and the empty third entry gives no
    // statement.
    EXPECT_EQ(
        SchemaCreateStatements(s.Tables().first(), c.Dialect()),
        (QStringList{QStringLiteral("create table \"T\" (\"ND\" varchar(25), \"UNIQ\" integer primary key "
                                    "autoincrement, \"GUID\" varchar(38), \"D\" date)"),
                     QStringLiteral("create unique index \"ix_T_0\" on \"T\" (\"ND\", \"UNIQ\")"),
                     QStringLiteral("create index \"ix_T_1\" on \"T\" (\"GUID\")")}));
    // The database is asked for as "d" although the schema says "D", so it is matched without
    // case. The result lists the tables made by this call, which is why the repeated call at the
    // end returns an empty list.
    EXPECT_EQ(CreateSchemaTables(c, s, QStringLiteral("d")), QStringList{QStringLiteral("T")});
    EXPECT_EQ(c.TableColumns(QStringLiteral("T")),
              (QStringList{QStringLiteral("ND"), QStringLiteral("UNIQ"), QStringLiteral("GUID"),
                           QStringLiteral("D")}));
    EXPECT_TRUE(CreateSchemaTables(c, s, QStringLiteral("D")).isEmpty()) << "an existing table stays";
}

TEST(SchemaCreateStatements, RefuseAnIndexOverAnUnknownColumnAndCreateNothing)
{
    TSchema s;
    // The order of the tables matters here: A is valid and comes first, so its creation has to be
    // undone when B's index turns out to name an unknown column. With B first the test would show
    // nothing about that.
    s.LoadFromJson(R"({"database": "D", "tables": [
        {"dataset": "A", "name": "A", "indexes": ["X"], "columns": [{"name": "X", "type": "integer"}]},
        {"dataset": "B", "name": "B", "indexes": ["MISSING"], "columns": [{"name": "Y", "type": "integer"}]}]})",
                   QStringLiteral("t.json"));
    QTemporaryDir dir;
    TSqliteOpenOptions options;
    options.create = true;
    TSqliteConnection c(dir.filePath(QStringLiteral("t.db3")), options);
    EXPECT_THROW(CreateSchemaTables(c, s, QStringLiteral("D")), EDatabaseError);
    // A table that does not exist reports no columns, so the empty list shows that A is gone and
    // the call made either all of its tables or none.
    EXPECT_TRUE(c.TableColumns(QStringLiteral("A")).isEmpty()) << "rolled back";
}

} // namespace
