// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"
#include "data/intf/zrn_fields.h"
#include "platform/tests/dataset_check.h"

#include <gtest/gtest.h>

namespace {

// Exercises the dataset helpers of dbtools against in-memory datasets: conditional field updates,
// posting, records as text lines, renumbering, fields built from descriptions, and the recognition
// of read-only errors. The tests that need rows start from this helper, which turns {1, 2} into
// records with NPP 1 and 2, NAME "n1" and "n2", and DAY left null; an empty list gives an open
// dataset with no records. Tests share no state, since each makes its own datasets. Much of the
// checking concerns the dataset state (browse, edit or insert) a helper leaves behind, so the
// order of Edit, Post and the helper call matters.
std::unique_ptr<TDataSet> makeNumbered(std::initializer_list<int> values)
{
    auto ds = std::make_unique<TDataSet>();
    ds->FieldDefs().Add(QStringLiteral("NPP"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 10);
    ds->FieldDefs().Add(QStringLiteral("DAY"), ftDateTime);
    ds->CreateDataSet();
    for (int v : values) {
        ds->Append();
        ds->FieldByName(QStringLiteral("NPP"))->SetAsInteger(v);
        ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("n%1").arg(v));
        ds->Post();
    }
    return ds;
}

TEST(TDbToolsFieldHelpers, UpdateOnlyWhatDiffersAndClearOnEmpty)
{
    auto ds = makeNumbered({1});
    TField *name = ds->FieldByName(QStringLiteral("NAME"));
    TField *day = ds->FieldByName(QStringLiteral("DAY"));
    // NAME already holds "n1" from makeNumbered, so the helper must return before it opens an
    // edit; the state check would see dsEdit otherwise.
    UpdateFieldString(name, QStringLiteral("n1"));
    EXPECT_EQ(ds->State(), dsBrowse) << "an equal text changes nothing";
    // A null field pointer is accepted and does nothing, so callers may pass the result of a
    // lookup that found no field.
    UpdateFieldString(nullptr, QStringLiteral("x"));
    // The field goes from "n1" to empty, a real difference: the helper itself puts the dataset
    // into edit and clears the field to null.
    UpdateFieldString(name, QString());
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_TRUE(name->IsNull());
    // NAME is null at this point, so a non-null field afterwards can come only from this call
    // storing the empty text.
    SetStringField(name, QString());
    EXPECT_FALSE(name->IsNull()) << "SetStringField stores an empty text as text";
    UpdateFieldDateTime(day, 42000.5);
    EXPECT_DOUBLE_EQ(day->AsDateTime(), 42000.5);
    // Zero stands for "no date" here: it clears the field instead of storing day number 0.
    UpdateFieldDateTime(day, 0);
    EXPECT_TRUE(day->IsNull());
    UpdateFieldBoolean(nullptr, true);
    // The edit opened by the first clearing of NAME is still open and gathers the later changes;
    // it has to be posted before the integrity check.
    ds->Post();
    EXPECT_INTEGRITY(*ds);
}

// What UpdateFieldFrom leaves is what the text leaves: the value to the bit,
// null or not, edit state, the change handler's calls and the error, for pairs of
// number fields (where it passes the value itself) and the others (the text).
TEST(TDbToolsFieldHelpers, UpdateFieldFromLeavesWhatTheTextLeaves)
{
    struct TCase
    {
        const char *source, *target;
        QVariant from, to; // null: the field stays null
    };
    const QVariant null;
    // Each row is run twice on fresh data, with "to" already in the target and "from" in the
    // source. The third row shows why comparing doubles is not enough: 0.3 and 0.1 + 0.2 differ in
    // their last bits but share the text "0.3", so the target must keep its old bits and the
    // dataset must stay out of edit.
    const TCase cases[] = {
        {"F", "F2", 1.5, null},
        {"F", "F2", 0.1 + 0.2, null},   // the text has 15 digits: 0.3
        {"F", "F2", 0.3, 0.1 + 0.2},    // the same text: nothing written
        {"F", "F2", 0.3, 0.3},          // the same value
        {"F", "F2", 0.3, 0.25},         // another value
        {"F", "F2", -0.0, 1.0},         // written "0", read +0
        {"F", "F2", 0.0, null},         //
        {"F", "F2", 1e-7, null},        // the text has an exponent
        {"F", "F2", 999999999.5, null}, //
        {"F", "C", 2.675, null},        // into a currency field
        {"F", "F2", null, 1.5},         // a null source clears
        {"F", "F2", null, null},        //
        {"F", "I", 2.5, null},          // a number into a whole number: the text raises
        {"I", "F2", 7, null},           //
        {"I", "S", 7, 7},               //
        {"I", "S", 7, 8},               //
        {"I", "S", 70000, null},        // out of the small field's range: raises
        {"L", "I", qlonglong(1) << 40, null},
        {"L", "I", -5, null},
        {"I", "L", -2147483647 - 1, null},
        {"I", "T", 12, null}, // a number into a text: the text
        {"T", "I", "12", null},
        {"T", "I", " 12 ", 3},
        {"T", "F2", "1,25", null},
    };
    // A new dataset for every run keeps an edit left open, or a handler set, in one run from
    // reaching the next.
    const auto make = [] {
        auto ds = std::make_unique<TDataSet>();
        for (const auto &[name, type] : {std::pair{"F", ftFloat},
                                         {"F2", ftFloat},
                                         {"C", ftCurrency},
                                         {"I", ftInteger},
                                         {"S", ftSmallint},
                                         {"L", ftLargeint}})
            ds->FieldDefs().Add(QLatin1String(name), type);
        ds->FieldDefs().Add(QStringLiteral("T"), ftString, 20);
        ds->CreateDataSet();
        // One posted record of nulls gives the later Edit something to work on.
        ds->Append();
        ds->Post();
        return ds;
    };
    for (const TCase &c : cases) {
        struct TOutcome
        {
            bool editing = false, null = false;
            QByteArray value;
            QString error;
            int changes = 0;
        };
        // Runs one case through UpdateFieldFrom or through the text path and records what can be
        // observed on the target afterwards. Both runs share the same preparation, so a difference
        // in outcome comes from the helper.
        const auto run = [&](bool byValue) {
            auto ds = make();
            TField *source = ds->FieldByName(QLatin1String(c.source));
            TField *target = ds->FieldByName(QLatin1String(c.target));
            ds->Edit();
            source->SetAsVariant(c.from);
            target->SetAsVariant(c.to);
            // Posting the starting values returns the dataset to browse, so dsEdit seen later
            // means that the helper opened the edit.
            ds->Post();
            TOutcome out;
            // Attached after the starting values are written, otherwise those writes would be
            // counted as changes too.
            target->OnChange = [&out](TField *) { ++out.changes; };
            try {
                if (byValue)
                    UpdateFieldFrom(target, source);
                else
                    UpdateFieldString(target, source->AsString());
            } catch (const EDatabaseError &e) {
                out.error = e.message();
            }
            // Read after the catch as well, so the state left by a write that raised is compared
            // along with its message.
            out.editing = ds->State() == dsEdit;
            out.null = target->IsNull();
            if (target->DataType() == ftFloat || target->DataType() == ftCurrency) {
                const double v = target->AsFloat();
                // The raw bytes are compared because == would hide a difference: -0.0 equals 0.0
                // as a double, but the sign bit makes their hex texts differ.
                out.value = QByteArray(reinterpret_cast<const char *>(&v), sizeof v).toHex();
            } else {
                out.value = target->AsString().toUtf8();
            }
            return out;
        };
        // The text run is the reference; no expected values are written out in the table.
        const TOutcome text = run(false), value = run(true);
        const QString what =
            QStringLiteral("%1 %2 <- %3 %4")
                .arg(QLatin1String(c.target), c.to.toString(), QLatin1String(c.source), c.from.toString());
        EXPECT_EQ(value.editing, text.editing) << qPrintable(what);
        EXPECT_EQ(value.null, text.null) << qPrintable(what);
        EXPECT_EQ(value.value, text.value) << qPrintable(what);
        EXPECT_EQ(value.error, text.error) << qPrintable(what);
        EXPECT_EQ(value.changes, text.changes) << qPrintable(what);
    }
    // The temporary dataset lives until the end of the full expression, so the field pointer is
    // still valid inside the call.
    EXPECT_TRUE(FieldTextIsEmpty(make()->FieldByName(QStringLiteral("F"))));
}

// A whole-number field gives the int its text reads as; any other is left to its text.
TEST(TDbToolsFieldHelpers, WholeFieldIntIsWhatTheTextReadsAs)
{
    auto ds = std::make_unique<TDataSet>();
    for (const auto &[name, type] :
         {std::pair{"I", ftInteger}, {"S", ftSmallint}, {"L", ftLargeint}, {"F", ftFloat}, {"T", ftString}})
        ds->FieldDefs().Add(QLatin1String(name), type, type == ftString ? 10 : 0);
    ds->CreateDataSet();
    // The large-integer rows sit on both sides of the int range: 1 << 30 is 1073741824 and fits,
    // while -(1 << 31) - 1 is -2147483649, one below the smallest int, and must give the default,
    // as 1 << 40 does.
    const struct
    {
        const char *field;
        QVariant value;
    } cases[] = {{"I", 42},
                 {"I", -2147483647 - 1},
                 {"I", QVariant()},
                 {"S", -7},
                 {"L", 1 << 30},
                 {"L", qlonglong(1) << 40},
                 {"L", -(qlonglong(1) << 31) - 1},
                 {"L", QVariant()}};
    for (const auto &c : cases) {
        ds->Append();
        TField *f = ds->FieldByName(QLatin1String(c.field));
        f->SetAsVariant(c.value);
        bool ok = false;
        // toInt fails on an empty text and on a number outside int, which is how null and
        // oversized values come to expect -99 below.
        const int byText = f->AsString().toInt(&ok);
        int whole = 0;
        // True means that the field is of a whole-number type, not that its value fitted: a null
        // or oversized value still returns true and hands out the default.
        ASSERT_TRUE(WholeFieldInt(f, -99, &whole)) << c.field;
        EXPECT_EQ(whole, ok ? byText : -99) << c.field << " " << c.value.toString().toStdString();
        // Drops the appended record, so the next case starts from nulls again.
        ds->Cancel();
    }
    ds->Append();
    // A value that is neither the default 0 nor the 3 stored in F, so the last check proves that a
    // refused call leaves the output alone. F is refused by its type even though 3 is whole.
    int whole = 5;
    ds->FieldByName(QStringLiteral("F"))->SetAsFloat(3);
    EXPECT_FALSE(WholeFieldInt(ds->FieldByName(QStringLiteral("F")), 0, &whole));
    EXPECT_FALSE(WholeFieldInt(ds->FieldByName(QStringLiteral("T")), 0, &whole));
    EXPECT_EQ(whole, 5);
}

TEST(TDbToolsFieldHelpers, PostOrCancelReportsTheFailedPost)
{
    auto ds = makeNumbered({1, 2});
    // The unique index makes the post fail: changing the first record's NPP from 1 to 2 collides
    // with the second record.
    ds->AddIndex(QStringLiteral("U"), QStringLiteral("NPP"), ixUnique);
    ds->First();
    ds->Edit();
    ds->FieldByName(QStringLiteral("NPP"))->SetAsInteger(2);
    // regression: the error was dropped and the change vanished unseen
    EXPECT_THROW(PostOrCancel(ds.get()), EDBClient);
    // The exception still reaches the caller, but the edit has been cancelled by then: the dataset
    // is back in browse with the old value 1.
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NPP"))->AsInteger(), 1);
    PostOrCancel(ds.get()); // nothing to post
    EXPECT_INTEGRITY(*ds);
}

TEST(TDbToolsFieldHelpers, RecordLinesRoundTripWithDatesAsDayNumbers)
{
    auto ds = makeNumbered({3});
    ds->Edit();
    // A day number with the time as its fraction: .25 is a quarter of a day, six in the morning.
    ds->FieldByName(QStringLiteral("DAY"))->SetAsDateTime(42730.25);
    ds->Post();
    const TFieldLines lines = RecordToStrings(ds.get());
    // FloatToStr builds the expected number, so the check does not depend on how the decimal
    // separator is written.
    EXPECT_EQ(lines.lines.join(u'|'), QStringLiteral("NPP=3|NAME=n3|DAY=%1").arg(FloatToStr(42730.25)));
    // The fields list runs parallel to the lines: index 2 is DAY in both.
    EXPECT_EQ(lines.fields.value(2), ds->FieldByName(QStringLiteral("DAY")));
    ds->Edit();
    ds->FieldByName(QStringLiteral("DAY"))->Clear();
    ds->Post();
    EXPECT_EQ(RecordToStrings(ds.get()).lines.value(2), QString()) << "a null date is an empty line";

    auto other = makeNumbered({});
    other->Append();
    // "lines" was taken before DAY was cleared and still carries the date. The added NOPE line
    // names no field of the dataset and must be passed over without an error. The caller opens the
    // record beforehand and posts it afterwards.
    SetFieldValuesFromList(other.get(), lines.lines + QStringList{QStringLiteral("NOPE=1")}, false);
    other->Post();
    EXPECT_EQ(other->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("n3"));
    EXPECT_DOUBLE_EQ(other->FieldByName(QStringLiteral("DAY"))->AsDateTime(), 42730.25);
}

TEST(TDbToolsRenumber, LeavesTheCurrentNumberFreeForTheInsertedRecord)
{
    auto ds = makeNumbered({1, 2, 3, 4, 5});
    // Ordering by NPP makes record number 3 the record with NPP 3, and lets the final lists be
    // read in number order.
    ds->SetIndexFieldNames(QStringLiteral("NPP"));
    ds->SetRecNo(3);
    // Records 3, 4 and 5 move up to 4, 5 and 6, and a new record is left open with the freed
    // number 3, which is also the return value. The caller still has to post it.
    EXPECT_EQ(RenumberField(ds.get(), QStringLiteral("NPP"), true), 3);
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NPP"))->AsInteger(), 3);
    ds->Post();
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NPP")).join(u','), QStringLiteral("1,2,3,4,5,6"));
    // The gap between n2 and n3 is the inserted record, whose NAME was never filled.
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NAME")).join(u','), QStringLiteral("n1,n2,,n3,n4,n5"));
    // An unknown field name returns 0 rather than raising.
    EXPECT_EQ(RenumberField(ds.get(), QStringLiteral("NONE"), false), 0);
    EXPECT_INTEGRITY(*ds);
}

TEST(TDbToolsRenumber, RenumberRecordsCountsFromOne)
{
    auto ds = makeNumbered({10, 20, 30});
    ds->SetRecNo(2);
    RenumberRecords(ds.get(), QStringLiteral("NPP"));
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NPP")).join(u','), QStringLiteral("1,2,3"));
    EXPECT_EQ(ds->RecNo(), 1) << "back at the remembered record, then one further back";
    // Controls left disabled would keep bound views from following the dataset after the call.
    EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(TDbToolsDescriptions, BuildFieldsMarksTheKeyAndLeavesAutoIncrementOutOfUpdates)
{
    TDataSet model;
    model.AddField<TZRNAutoincField>(QStringLiteral("ID"));
    model.AddField<TStringField>(QStringLiteral("CODE"), 12)->SetRequired(true);
    model.AddField<TDateTimeField>(QStringLiteral("DBEGIN"))->SetDisplayLabel(QStringLiteral("Начало"));
    model.CreateField(ftGuid, QStringLiteral("UID"), 38);
    model.AddField<TIntegerField>(QStringLiteral("CALC"), 0, fkCalculated);
    // A description with one index made by hand.
    class TOneIndex final : public TInterfacedObject<IZRNDataset>
    {
    public:
        // The false leaves ownership with the caller: the wrapped model is a local variable and
        // must not be deleted by the wrapper.
        explicit TOneIndex(TDataSet *ds)
            : m_inner(MakeCom<TZRNDataset>(ds, false, QString(), QStringLiteral("T")))
        {}
        QString GetFullName() override { return QString(); }
        HRESULT SetFullName(const QString &) override { return E_FAIL; }
        QString GetTableName() override { return m_inner->GetTableName(); }
        HRESULT SetTableName(const QString &) override { return E_FAIL; }
        int GetFieldCount() override { return m_inner->GetFieldCount(); }
        HRESULT GetField(int i, IZRNField **f) override { return m_inner->GetField(i, f); }
        int GetIndexCount() override { return 1; }
        // Ignores the index number and makes a new object on each call; Detach hands its reference
        // to the caller, who has to release it.
        HRESULT GetIndex(int, IZRNIndex **index) override
        {
            *index =
                MakeCom<TZRNIndex>(QStringLiteral("sIndex_0"), 3, QStringLiteral("CODE; DBEGIN")).Detach();
            return S_OK;
        }
        QString GetProviderName() override { return QString(); }
        HRESULT SetProviderName(const QString &) override { return E_FAIL; }
        int GetUpdateType() override { return 0; }

    private:
        ComPtr<TZRNDataset> m_inner;
    };
    auto description = MakeCom<TOneIndex>(&model);
    TDataSet target;
    // The OLD field and the "stale" entry are there to show that both the fields and the index
    // list are replaced, not added to.
    target.AddField<TStringField>(QStringLiteral("OLD"));
    QStringList indexes{QStringLiteral("stale")};
    BuildFieldsFromTableInfo(&target, &indexes, description.get(), true, nullptr, false, false);
    // The list receives the index's field names, not its own name sIndex_0.
    EXPECT_EQ(indexes, QStringList{QStringLiteral("CODE; DBEGIN")});
    // An assertion that stops the test, because the lines below read fields by position and by
    // name.
    ASSERT_EQ(target.FieldCount(), 5) << "all kinds with includeAll, the old fields gone";
    // A plain description wrapper does not mark auto-increment fields.
    EXPECT_EQ(target.Fields(0)->ClassName(), QStringLiteral("TIntegerField"));
    EXPECT_TRUE(target.FieldByName(QStringLiteral("CODE"))->Required());
    EXPECT_EQ(target.FieldByName(QStringLiteral("CODE"))->Size(), 12);
    // Both names from "CODE; DBEGIN" get the key flag, so the blank after the semicolon must not
    // become part of the second name.
    EXPECT_TRUE(target.FieldByName(QStringLiteral("CODE"))->ProviderFlags() & pfInKey);
    EXPECT_TRUE(target.FieldByName(QStringLiteral("DBEGIN"))->ProviderFlags() & pfInKey);
    EXPECT_EQ(target.FieldByName(QStringLiteral("DBEGIN"))->DisplayLabel(), QStringLiteral("Начало"));
    EXPECT_EQ(target.FieldByName(QStringLiteral("UID"))->ClassName(), QStringLiteral("TZRNGUIDFIeld"));
    EXPECT_EQ(target.FieldByName(QStringLiteral("CALC"))->FieldKind(), fkCalculated);

    // The marker interface gives the program's class, or the platform's.
    auto marked = MakeCom<TZRNAutoIncrementField>(model.Fields(0));
    // Two targets, because both calls build a field with the same name, ID.
    TDataSet a, b;
    TField *own = MakeField(&a, marked.get(), true, false, nullptr);
    TField *platform = MakeField(&b, marked.get(), false, false, nullptr);
    EXPECT_EQ(own->ClassName(), QStringLiteral("TZRNAutoincField"));
    EXPECT_EQ(platform->ClassName(), QStringLiteral("TAutoIncField"));
    EXPECT_FALSE(own->ProviderFlags() & pfInUpdate);
    EXPECT_FALSE(platform->ProviderFlags() & pfInUpdate);
    auto calc = MakeCom<TZRNField>(model.FieldByName(QStringLiteral("CALC")));
    EXPECT_EQ(MakeField(&a, calc.get(), true, false, nullptr), nullptr) << "data fields only";
}

TEST(TDbToolsDescriptions, DatasetWrapperRefusesChangesAndOwnsWhenAsked)
{
    // QPointer turns null by itself when the object is deleted, which lets the test see the
    // deletion without touching freed memory.
    QPointer<TDataSet> owned = new TDataSet;
    owned->FieldDefs().Add(QStringLiteral("A"), ftInteger);
    owned->CreateDataSet();
    {
        auto wrapper =
            MakeCom<TZRNDataset>(owned.data(), true, QStringLiteral("query3"), QStringLiteral("T"));
        EXPECT_EQ(wrapper->SetTableName(QStringLiteral("X")), E_FAIL);
        EXPECT_EQ(wrapper->GetTableName(), QStringLiteral("T"));
        EXPECT_EQ(wrapper->GetProviderName(), QStringLiteral("query3"));
        EXPECT_EQ(wrapper->GetFieldCount(), 1);
        ComPtr<IZRNIndex> none;
        // S_FALSE is a success code to the SUCCEEDED macro, so a caller has to look at the pointer
        // or compare with S_OK to learn that there is no index.
        EXPECT_EQ(wrapper->GetIndex(0, none.put()), S_FALSE);
        EXPECT_FALSE(none);
    }
    EXPECT_TRUE(owned.isNull()) << "freed with the wrapper";
}

TEST(TDbToolsErrors, ReadOnlyErrorsAreRecognisedByTheirTexts)
{
    EXPECT_TRUE(IsReadOnlyError(EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"))));
    EXPECT_TRUE(IsReadOnlyError(EDBClient(QStringLiteral("Data is read only."), DBERR_READONLY)));
    // The same text as in the first check, now refused: for an EDBClient with another error code,
    // that text is not enough.
    EXPECT_FALSE(IsReadOnlyError(EDBClient(QStringLiteral("Cannot modify a read-only dataset"), 1)));
    // The exception class counts too: an EZRNError is not recognised although its wording speaks
    // of read-only data.
    EXPECT_FALSE(IsReadOnlyError(EZRNError(QStringLiteral("Data is read only"))));
}

} // namespace
