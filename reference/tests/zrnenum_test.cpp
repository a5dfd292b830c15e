// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modulekit/zrn_tlb.h"
#include "reference/classifiers/zrnenum.h"

#include <gtest/gtest.h>

namespace {

// Checks that items added through IZRNEnumAdd come back through IZRNEnumNext in the order they
// were added, and that an empty or exhausted enumerator answers S_FALSE with a null item.
class TEnumItem final : public TInterfacedObject<IZRNAction>
{
public:
    HRESULT Execute(IUnknown *) override { return S_OK; }
};

} // namespace

TEST(TZRNEnum, HandsOutTheItemsInOrderThenKeepsAnsweringSFalse)
{
    ComPtr<TZRNEnum> enumerator = MakeCom<TZRNEnum>();
    ComPtr<IZRNEnumNext> next = enumerator.As<IZRNEnumNext>();
    // A non-null junk pointer, so the null check below proves that Next itself clears the output.
    IUnknown *item = reinterpret_cast<IUnknown *>(0x1);
    EXPECT_EQ(next->Next(&item), S_FALSE) << "empty at once";
    EXPECT_EQ(item, nullptr);

    auto first = MakeCom<TEnumItem>(), second = MakeCom<TEnumItem>();
    ComPtr<IZRNEnumAdd> add = enumerator.As<IZRNEnumAdd>();
    add->Add(first.As<IUnknown>().get());
    add->Add(second.As<IUnknown>().get());
    ComPtr<IUnknown> got;
    ASSERT_EQ(next->Next(got.put()), S_OK);
    EXPECT_EQ(got.get(), first.As<IUnknown>().get());
    ASSERT_EQ(next->Next(got.put()), S_OK);
    EXPECT_EQ(got.get(), second.As<IUnknown>().get());
    // Asked twice, because the end has to be a lasting state and not a single answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(next->Next(got.put()), S_FALSE);
        EXPECT_FALSE(got);
    }
}
