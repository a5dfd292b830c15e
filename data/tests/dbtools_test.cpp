// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"
#include "data/intf/zrn_fields.h"
#include "platform/tests/dataset_check.h"

#include <gtest/gtest.h>

namespace {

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
    UpdateFieldString(name, QStringLiteral("n1"));
    EXPECT_EQ(ds->State(), dsBrowse) << "an equal text changes nothing";
    UpdateFieldString(nullptr, QStringLiteral("x"));
    UpdateFieldString(name, QString());
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_TRUE(name->IsNull());
    SetStringField(name, QString());
    EXPECT_FALSE(name->IsNull()) << "SetStringField stores an empty text as text";
    UpdateFieldDateTime(day, 42000.5);
    EXPECT_DOUBLE_EQ(day->AsDateTime(), 42000.5);
    UpdateFieldDateTime(day, 0);
    EXPECT_TRUE(day->IsNull());
    UpdateFieldBoolean(nullptr, true);
    ds->Post();
    EXPECT_INTEGRITY(*ds);
}

TEST(TDbToolsFieldHelpers, PostOrCancelReportsTheFailedPost)
{
    auto ds = makeNumbered({1, 2});
    ds->AddIndex(QStringLiteral("U"), QStringLiteral("NPP"), ixUnique);
    ds->First();
    ds->Edit();
    ds->FieldByName(QStringLiteral("NPP"))->SetAsInteger(2);
    // regression: the error was dropped and the change vanished unseen
    EXPECT_THROW(PostOrCancel(ds.get()), EDBClient);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NPP"))->AsInteger(), 1);
    PostOrCancel(ds.get()); // nothing to post
    EXPECT_INTEGRITY(*ds);
}

TEST(TDbToolsFieldHelpers, RecordLinesRoundTripWithDatesAsDayNumbers)
{
    auto ds = makeNumbered({3});
    ds->Edit();
    ds->FieldByName(QStringLiteral("DAY"))->SetAsDateTime(42730.25);
    ds->Post();
    const TFieldLines lines = RecordToStrings(ds.get());
    EXPECT_EQ(lines.lines.join(u'|'), QStringLiteral("NPP=3|NAME=n3|DAY=%1").arg(FloatToStr(42730.25)));
    EXPECT_EQ(lines.fields.value(2), ds->FieldByName(QStringLiteral("DAY")));
    ds->Edit();
    ds->FieldByName(QStringLiteral("DAY"))->Clear();
    ds->Post();
    EXPECT_EQ(RecordToStrings(ds.get()).lines.value(2), QString()) << "a null date is an empty line";

    auto other = makeNumbered({});
    other->Append();
    SetFieldValuesFromList(other.get(), lines.lines + QStringList{QStringLiteral("NOPE=1")}, false);
    other->Post();
    EXPECT_EQ(other->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("n3"));
    EXPECT_DOUBLE_EQ(other->FieldByName(QStringLiteral("DAY"))->AsDateTime(), 42730.25);
}

TEST(TDbToolsRenumber, LeavesTheCurrentNumberFreeForTheInsertedRecord)
{
    auto ds = makeNumbered({1, 2, 3, 4, 5});
    ds->SetIndexFieldNames(QStringLiteral("NPP"));
    ds->SetRecNo(3);
    EXPECT_EQ(RenumberField(ds.get(), QStringLiteral("NPP"), true), 3);
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NPP"))->AsInteger(), 3);
    ds->Post();
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NPP")).join(u','), QStringLiteral("1,2,3,4,5,6"));
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NAME")).join(u','), QStringLiteral("n1,n2,,n3,n4,n5"));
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
    target.AddField<TStringField>(QStringLiteral("OLD"));
    QStringList indexes{QStringLiteral("stale")};
    BuildFieldsFromTableInfo(&target, &indexes, description.get(), true, nullptr, false, false);
    EXPECT_EQ(indexes, QStringList{QStringLiteral("CODE; DBEGIN")});
    ASSERT_EQ(target.FieldCount(), 5) << "all kinds with includeAll, the old fields gone";
    // A plain description wrapper does not mark auto-increment fields.
    EXPECT_EQ(target.Fields(0)->ClassName(), QStringLiteral("TIntegerField"));
    EXPECT_TRUE(target.FieldByName(QStringLiteral("CODE"))->Required());
    EXPECT_EQ(target.FieldByName(QStringLiteral("CODE"))->Size(), 12);
    EXPECT_TRUE(target.FieldByName(QStringLiteral("CODE"))->ProviderFlags() & pfInKey);
    EXPECT_TRUE(target.FieldByName(QStringLiteral("DBEGIN"))->ProviderFlags() & pfInKey);
    EXPECT_EQ(target.FieldByName(QStringLiteral("DBEGIN"))->DisplayLabel(), QStringLiteral("Начало"));
    EXPECT_EQ(target.FieldByName(QStringLiteral("UID"))->ClassName(), QStringLiteral("TZRNGUIDFIeld"));
    EXPECT_EQ(target.FieldByName(QStringLiteral("CALC"))->FieldKind(), fkCalculated);

    // The marker interface gives the program's class, or the platform's.
    auto marked = MakeCom<TZRNAutoIncrementField>(model.Fields(0));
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
        EXPECT_EQ(wrapper->GetIndex(0, none.put()), S_FALSE);
        EXPECT_FALSE(none);
    }
    EXPECT_TRUE(owned.isNull()) << "freed with the wrapper";
}

TEST(TDbToolsErrors, ReadOnlyErrorsAreRecognisedByTheirTexts)
{
    EXPECT_TRUE(IsReadOnlyError(EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"))));
    EXPECT_TRUE(IsReadOnlyError(EDBClient(QStringLiteral("Data is read only."), DBERR_READONLY)));
    EXPECT_FALSE(IsReadOnlyError(EDBClient(QStringLiteral("Cannot modify a read-only dataset"), 1)));
    EXPECT_FALSE(IsReadOnlyError(EZRNError(QStringLiteral("Data is read only"))));
}

} // namespace
