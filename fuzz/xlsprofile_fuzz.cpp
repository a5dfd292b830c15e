// SPDX-License-Identifier: GPL-3.0-or-later
// The Excel import profiles under libFuzzer: the input is a stored
// profile's bytes (the compressed store of its tables) as the profile
// manager hands them over. Opening the profile either answers an error or
// gives its entries; the profile written back on release opens again with
// as many entries (their names lose one "FLD:" each time they are read).
#include "fuzz/fuzz_profiles.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The entries of the stored profile as "name=value" lines; false when it
// does not open.
bool XlsFuzzEntries(IZRNXLSProfileManager *manager, QStringList &entries)
{
    const ComPtr<IZRNXLSBaseProfile> descriptor =
        TZRNXLSBaseProfile::Create(manager, QStringLiteral("GOODS"), QStringLiteral("Профиль"), QString());
    ComPtr<IZRNXLSProfile> profile;
    if (descriptor->OpenProfile(profile.put()) != S_OK)
        return false;
    entries.clear();
    for (int i = 0; i < profile->GetItemCount(); ++i) {
        ComPtr<IZRNXLSConfigItem> item;
        if (profile->GetItem(i, item.put()) != S_OK)
            std::abort();
        entries.append(item->GetName() + u'=' + item->GetValue());
    }
    ComPtr<IZRNDataRecord> record;
    profile->GetTable(QStringLiteral("Настройки"), record.put());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const ComPtr<TFuzzProfileManager> manager = MakeCom<TFuzzProfileManager>();
    manager->stored = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList first, again;
    if (!XlsFuzzEntries(manager.get(), first))
        return 0;
    if (!XlsFuzzEntries(manager.get(), again) || again.size() != first.size()) {
        std::fprintf(stderr, "the profile written back reads otherwise: %lld entries, then %lld\n",
                     static_cast<long long>(first.size()), static_cast<long long>(again.size()));
        std::abort();
    }
    return 0;
}
