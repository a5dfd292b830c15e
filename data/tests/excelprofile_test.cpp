// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/excel/xlsprofile.h"
#include "data/intf/zrn_stream.h"
#include "platform/db/safecall.h"

#include <QtCore/QMap>

#include <gtest/gtest.h>

namespace {

// The store of profiles: bytes per type and name.
class TMemProfileManager final : public TInterfacedObject<IZRNXLSProfileManager>
{
public:
    // Keyed by type, a slash and name, such as "GOODS/Мой". The third argument of the calls below
    // is ignored, so it can't tell two profiles apart.
    QMap<QString, QByteArray> stored;
    // Counts the calls of SaveData, so a test can tell when a profile wrote itself back and when
    // it did not.
    int saves = 0;

    // Profiles are never listed in these tests; the out pointer is still set to null so that the
    // caller gets no stray value.
    HRESULT GetProfiles(const QString &, const QString &, IUnknown **list) override
    {
        *list = nullptr;
        return E_NOTIMPL;
    }
    // An unknown key yields an empty stream and S_OK, which is how a profile that was never stored
    // opens as a new one. Detach passes the reference on to the caller, who has to release it.
    HRESULT LoadData(const QString &type, const QString &name, const QString &, IStream **stream) override
    {
        *stream = NewMemoryStream(stored.value(type + u'/' + name)).Detach();
        return S_OK;
    }
    HRESULT SaveData(const QString &type, const QString &name, const QString &, IStream *stream) override
    {
        ++saves;
        // Replaces what was stored under the key, so the next LoadData gives the bytes of the last
        // save.
        stored[type + u'/' + name] = ReadWholeStream(stream);
        return S_OK;
    }
    HRESULT SelectProfile(const QString &, const QString &, QString *) override { return E_NOTIMPL; }
    HRESULT DeleteProfile(const QString &, const QString &, const QString &) override { return E_NOTIMPL; }
    bool CreateProfile(const QString &, const QString &, const QString &) override { return false; }
};

// Turns the new object into a pointer to its interface. The returned ComPtr has to take its own
// reference, since the one MakeCom returned is gone at the end of the statement.
ComPtr<IZRNXLSConfigItem> Item(const QString &name, const QString &value = QString())
{
    return ComPtr<IZRNXLSConfigItem>(MakeCom<TZRNXLSConfigItem>(name, value).get());
}

// Each call asks the descriptor for a profile of its own. A failure is recorded without stopping
// the test, and the result is then empty.
ComPtr<IZRNXLSProfile> Open(IZRNXLSBaseProfile *descriptor)
{
    ComPtr<IZRNXLSProfile> profile;
    EXPECT_EQ(descriptor->OpenProfile(profile.put()), S_OK);
    return profile;
}

// A text and what must be left of it; an equal pair means that nothing may be removed.
struct TStripCase
{
    const char *text;
    const char *stripped;
};

class StripFieldPrefixCases : public ::testing::TestWithParam<TStripCase>
{
};

TEST_P(StripFieldPrefixCases, RemovesOneLeadingPrefixOnly)
{
    EXPECT_EQ(StripFieldPrefix(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().stripped));
}

// The prefix counts only at the very start and in capitals: a leading space or "fld:" leaves the
// text alone. It is cut once, so "FLD:FLD:G33" gives "FLD:G33", and "FLD:" alone gives an empty
// text.
INSTANTIATE_TEST_SUITE_P(TZRNXLSConfigItem, StripFieldPrefixCases,
                         ::testing::Values(TStripCase{"FLD:G33", "G33"}, TStripCase{"FLD:", ""},
                                           TStripCase{"fld:G33", "fld:G33"},
                                           TStripCase{" FLD:G33", " FLD:G33"},
                                           TStripCase{"G33 FLD:x", "G33 FLD:x"},
                                           TStripCase{"FLD:FLD:G33", "FLD:G33"}, TStripCase{"", ""}));

TEST(TZRNXLSConfigItem, NamesLoseOnePrefixAtCreationAndValuesKeepWhatIsSet)
{
    // The doubled prefix tells the two steps apart: creation cuts one, leaving the name "FLD:G33",
    // and GetFieldName cuts another, giving "G33". The value loses its prefix at creation too, but
    // not in SetValue below.
    const ComPtr<IZRNXLSConfigItem> item = Item(QStringLiteral("FLD:FLD:G33"), QStringLiteral("FLD:B"));
    EXPECT_EQ(item->GetName(), QStringLiteral("FLD:G33"));
    EXPECT_EQ(item->GetFieldName(), QStringLiteral("G33"));
    EXPECT_EQ(item->GetValue(), QStringLiteral("B"));
    // An entry outside any list has index -1, which PutItem later takes as a request to append.
    EXPECT_EQ(item->GetIndex(), -1);
    EXPECT_TRUE(item->GetFlag());
    EXPECT_EQ(item->GetTag(), nullptr);
    item->SetValue(QStringLiteral("FLD:C"));
    EXPECT_EQ(item->GetValue(), QStringLiteral("FLD:C"));
}

TEST(TZRNXLSProfile, EntryListKeepsPositionsAndFindsByTrimmedUpperName)
{
    // Without a manager there is no store to read or write, so the test sees the list alone.
    const ComPtr<IZRNXLSBaseProfile> descriptor = TZRNXLSBaseProfile::Create(
        nullptr, QStringLiteral("GOODS"), QStringLiteral("По умолчанию"), QString());
    const ComPtr<IZRNXLSProfile> profile = Open(descriptor.get());
    ComPtr<IZRNXLSConfigItem> found;
    EXPECT_EQ(profile->FindItem(QStringLiteral("X"), found.put()), E_FAIL);
    EXPECT_FALSE(found);

    // a and c share a name but are separate objects, so the checks can tell by pointer which one
    // is found. The lower case of b doesn't matter for its place.
    const auto a = Item(QStringLiteral("G33")), b = Item(QStringLiteral("g31")),
               c = Item(QStringLiteral("G33"));
    profile->AddItem(a.get());
    profile->AddItem(b.get());
    // Adding doesn't look for duplicates: a now stands at 0 and 2, and its single index field
    // holds the later one.
    profile->AddItem(a.get());
    EXPECT_EQ(profile->GetItemCount(), 3);
    EXPECT_EQ(a->GetIndex(), 2) << "one entry twice: the later position";
    // The tab, the spaces and the case of the sought name are ignored, so this finds "G33".
    EXPECT_EQ(profile->FindItem(QStringLiteral("\t g33 "), found.put()), S_OK);
    EXPECT_EQ(found.get(), a.get()) << "the first of equal names";

    // With three entries the valid positions are 0 to 2, so 3 is refused and not taken as an
    // append.
    c->SetIndex(3);
    EXPECT_EQ(profile->PutItem(c.get()), E_FAIL) << "an index equal to the count";
    EXPECT_EQ(profile->GetItemCount(), 3);
    // Position 1 holds b, which c replaces; the count stays 3.
    c->SetIndex(1);
    EXPECT_EQ(profile->PutItem(c.get()), S_OK);
    ComPtr<IZRNXLSConfigItem> at;
    ASSERT_EQ(profile->GetItem(1, at.put()), S_OK);
    EXPECT_EQ(at.get(), c.get());
    const auto d = Item(QStringLiteral("NEW"));
    EXPECT_EQ(profile->PutItem(d.get()), S_OK);
    EXPECT_EQ(d->GetIndex(), 3) << "-1 appends at the old count";
    // Only -1 means append. Any other negative index is an invalid argument, a different code from
    // the E_FAIL of an index that is too large.
    d->SetIndex(-5);
    EXPECT_EQ(profile->PutItem(d.get()), E_INVALIDARG);
    // The pointer held c from the read above and must come back empty after the failed one.
    EXPECT_EQ(profile->GetItem(4, at.put()), E_INVALIDARG);
    EXPECT_FALSE(at);
    EXPECT_EQ(profile->GetItemCount(), 4) << "list errors change nothing";

    EXPECT_EQ(profile->ClearItems(), S_OK);
    EXPECT_EQ(profile->GetItemCount(), 0);
    EXPECT_EQ(c->GetIndex(), 1) << "cleared entries keep their index";
}

TEST(TZRNXLSProfile, WritesBackOnReleaseUnlessDiscarded)
{
    const auto manager = MakeCom<TMemProfileManager>();
    const ComPtr<IZRNXLSBaseProfile> descriptor = TZRNXLSBaseProfile::Create(
        manager.get(), QStringLiteral("GOODS"), QStringLiteral("Мой"), QStringLiteral("1"));
    {
        // The block sets the lifetime: profile, state and the tables are all released at its end,
        // and that last release writes the profile to the manager.
        const ComPtr<IZRNXLSProfile> profile = Open(descriptor.get());
        ComPtr<IZRNXLSDiscardableProfile> state;
        ASSERT_TRUE(Supports(static_cast<IUnknown *>(profile.get()), state));
        EXPECT_FALSE(state->GetDiscarded());
        profile->AddItem(Item(QStringLiteral("FLD:G33"), QStringLiteral("B")).get());
        profile->AddItem(Item(QStringLiteral("G31"), QStringLiteral("C")).get());
        ComPtr<IZRNDataRecord> grid;
        // E_FAIL here doesn't mean no result: the table was unknown, so an empty one is made and
        // returned. The second request finds it and answers S_OK.
        EXPECT_EQ(profile->GetTable(QStringLiteral("GRID"), grid.put()), E_FAIL) << "made empty";
        ASSERT_TRUE(grid);
        ComPtr<IZRNDataRecord> again;
        EXPECT_EQ(profile->GetTable(QStringLiteral("GRID"), again.put()), S_OK) << "already open";
    }
    // One save for the whole block, in spite of the several entries and the table added in it.
    ASSERT_EQ(manager->saves, 1);

    // Both copies are loaded from the bytes saved above, so the checks on second show what
    // survives storing.
    const ComPtr<IZRNXLSProfile> second = Open(descriptor.get());
    ComPtr<IZRNXLSProfile> third = Open(descriptor.get());
    EXPECT_NE(second.get(), third.get()) << "every open is a separate copy";
    ASSERT_EQ(second->GetItemCount(), 2);
    ComPtr<IZRNXLSConfigItem> item;
    ASSERT_EQ(second->GetItem(0, item.put()), S_OK);
    EXPECT_EQ(item->GetName(), QStringLiteral("G33"));
    EXPECT_EQ(item->GetValue(), QStringLiteral("B"));
    // The index is set again on loading, from the entry's position in the list.
    EXPECT_EQ(item->GetIndex(), 0);
    ComPtr<IZRNDataRecord> grid;
    EXPECT_EQ(second->GetTable(QStringLiteral("GRID"), grid.put()), S_OK) << "stored by the first release";

    ComPtr<IZRNXLSProfileRename> rename;
    ASSERT_TRUE(Supports(static_cast<IUnknown *>(second.get()), rename));
    // Renames the open copy; the place number still comes from the descriptor, where it was given
    // as "1".
    EXPECT_EQ(rename->SetName(QStringLiteral("Копия")), S_OK);
    EXPECT_EQ(rename->GetPlaceNo(), QStringLiteral("1"));
    EXPECT_EQ(second->GetName(), QStringLiteral("Копия"));
    ComPtr<IZRNXLSDiscardableProfile> state;
    ASSERT_TRUE(Supports(static_cast<IUnknown *>(third.get()), state));
    state->SetDiscarded(true);
    // Taken while second is still open, so only a write made by releasing third could change the
    // count.
    const int saves = manager->saves;
    // state refers to the same object as third. Both have to go, or the object would live on and
    // the check below would prove nothing.
    state = nullptr;
    third = nullptr;
    EXPECT_EQ(manager->saves, saves) << "a discarded profile writes nothing";
}

TEST(TZRNXLSProfile, AStoreThatCannotBeReadGivesNoProfile)
{
    const auto manager = MakeCom<TMemProfileManager>();
    // Sixty-four bytes that are no stored profile, placed under the key made of the type and name
    // given to the descriptor below.
    manager->stored[QStringLiteral("GOODS/Битый")] = QByteArray(64, 'x');
    const ComPtr<IZRNXLSBaseProfile> descriptor = TZRNXLSBaseProfile::Create(
        manager.get(), QStringLiteral("GOODS"), QStringLiteral("Битый"), QString());
    ComPtr<IZRNXLSProfile> profile;
    EXPECT_NE(descriptor->OpenProfile(profile.put()), S_OK);
    EXPECT_FALSE(profile);
    // The reason is left as the last error text, since OpenProfile itself returns only a code.
    EXPECT_FALSE(TakeLastErrorText().isEmpty());
    // The half-opened profile must not save on its release, or it would replace the stored bytes
    // with an empty profile.
    EXPECT_EQ(manager->saves, 0) << "nothing written over the unreadable store";
}

} // namespace
