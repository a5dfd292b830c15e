// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <compare>
#include <cstdint>
#include <optional>

// A 128-bit interface or class identifier with the Windows layout, written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". Constants are parsed at compile time
// with MakeGUID("{...}"), so a mistyped identifier does not compile.
struct GUID
{
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID &a, const GUID &b) = default;
    friend constexpr std::strong_ordering operator<=>(const GUID &a, const GUID &b) = default;

    constexpr bool isNull() const { return *this == GUID{}; }
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID &;
using REFCLSID = const GUID &;

namespace guid_detail {

constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses exactly "{8-4-4-4-12}" (braces required); nullopt on any other text.
template <typename CharAt> constexpr std::optional<GUID> parse(CharAt at, std::size_t size)
{
    if (size != 38 || at(0) != '{' || at(37) != '}')
        return std::nullopt;
    std::uint8_t bytes[16] = {};
    int nibbles = 0;
    for (std::size_t pos = 1; pos < 37; ++pos) {
        if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
            if (at(pos) != '-')
                return std::nullopt;
            continue;
        }
        const int v = hexValue(at(pos));
        if (v < 0)
            return std::nullopt;
        bytes[nibbles / 2] = static_cast<std::uint8_t>(bytes[nibbles / 2] * 16 + v);
        ++nibbles;
    }
    GUID g;
    g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
              (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}

void invalidGuidLiteral(); // not defined: reached only when a constant is malformed

} // namespace guid_detail

// Compile-time constant from a literal "{...}".
template <std::size_t N> consteval GUID MakeGUID(const char (&text)[N])
{
    const auto g = guid_detail::parse([&](std::size_t i) { return text[i]; }, N - 1);
    if (!g)
        guid_detail::invalidGuidLiteral();
    return *g;
}

// Run-time parse; accepts upper and lower case hex. nullopt for anything else.
PLATFORM_EXPORT std::optional<GUID> GUIDFromString(QStringView text);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
PLATFORM_EXPORT QString GUIDToString(const GUID &g);
// A new random (version 4) identifier.
PLATFORM_EXPORT GUID CreateGUID();

PLATFORM_EXPORT size_t qHash(const GUID &g, size_t seed = 0) noexcept;

template <> struct std::hash<GUID>
{
    size_t operator()(const GUID &g) const noexcept { return qHash(g); }
};

inline constexpr GUID GUID_NULL{};
