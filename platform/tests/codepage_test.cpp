// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/encoding/codepage.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// glibc's iconv as an independent oracle for one byte; empty when it has no mapping.
QString iconvDecodeByte(const char *charset, unsigned char byte)
{
    // Naming the byte order keeps iconv from writing a byte order mark, which would count as an
    // extra character.
    iconv_t cd = iconv_open("UTF-16LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    char in[1] = {static_cast<char>(byte)};
    char16_t out[4] = {};
    char *inp = in;
    char *outp = reinterpret_cast<char *>(out);
    size_t inLeft = 1, outLeft = sizeof(out);
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return {};
    // outLeft counts bytes: one character of the basic plane uses 2 of the 8, so (8 - 6) / 2 gives
    // a length of 1.
    return QString::fromUtf16(out, static_cast<qsizetype>((sizeof(out) - outLeft) / 2));
}

struct PageCase
{
    TCodePage page;
    const char *iconvName;
};

class CodePage : public ::testing::TestWithParam<PageCase>
{
};

TEST_P(CodePage, EveryByteDecodesAsIconvDoes)
{
    const PageCase pc = GetParam();
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) {
        const QString expected = iconvDecodeByte(pc.iconvName, static_cast<unsigned char>(b));
        if (expected.isEmpty())
            continue; // unassigned in the page: covered by the policy test
        const char byte = static_cast<char>(b);
        EXPECT_EQ(DecodeCodePage(&byte, 1, pc.page), expected) << "byte " << b;
    }
}

// Covers the bytes iconv has no mapping for as well: each byte must decode to exactly one UTF-16
// unit, and no two bytes may share a character, or the way back would differ.
TEST_P(CodePage, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = DecodeCodePage(all, GetParam().page);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(EncodeCodePage(text, GetParam().page), all);
}

TEST_P(CodePage, WholeCyrillicAlphabetBothWays)
{
    QString alphabet;
    // U+0410 to U+044F is an unbroken run of 64 letters. Ё and ё lie outside it and are added
    // separately, making 66.
    for (char16_t c = u'А'; c <= u'я'; ++c)
        alphabet.append(QChar(c));
    alphabet += u"Ёё";
    ASSERT_TRUE(CanEncodeCodePage(alphabet, GetParam().page));
    const QByteArray bytes = EncodeCodePage(alphabet, GetParam().page);
    ASSERT_EQ(bytes.size(), alphabet.size());
    // A question mark is what an unencodable character turns into, so finding none shows that no
    // letter was replaced.
    EXPECT_FALSE(bytes.contains('?'));
    EXPECT_EQ(DecodeCodePage(bytes, GetParam().page), alphabet);
}

TEST_P(CodePage, CharactersOutsideThePageBecomeQuestionMarks)
{
    // CJK, Greek, an emoji (two surrogates) and the euro sign, which 866 lacks.
    const QString text = QStringLiteral("a中Ωb") + QString::fromUtf8("\xF0\x9F\x98\x80") + u'c';
    EXPECT_FALSE(CanEncodeCodePage(text, GetParam().page));
    // One mark is written per UTF-16 unit: the emoji's two surrogates give two, so 7 units in make
    // 7 bytes out.
    EXPECT_EQ(EncodeCodePage(text, GetParam().page), QByteArray("a??b??c"));
    EXPECT_EQ(EncodeCodePage(QString(), GetParam().page), QByteArray());
}

// Runs each TEST_P once per page. The lambda gives the instances readable names, which may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, CodePage,
                         ::testing::Values(PageCase{TCodePage::Cp1251, "CP1251"},
                                           PageCase{TCodePage::Cp866, "CP866"}),
                         [](const auto &info) {
                             return info.param.page == TCodePage::Cp1251 ? std::string("Cp1251")
                                                                         : std::string("Cp866");
                         });

TEST(CodePageFixedPoints, KnownBytesOfBothPages)
{
    struct Row
    {
        TCodePage page;
        char16_t ch;
        unsigned char byte;
    };
    // Byte values written out by hand, independent of iconv. In 866 the small letters are split: п
    // ends one run at 0xAF and р starts the next at 0xE0.
    const Row rows[] = {
        {TCodePage::Cp1251, u'А', 0xC0}, {TCodePage::Cp1251, u'я', 0xFF}, {TCodePage::Cp1251, u'Ё', 0xA8},
        {TCodePage::Cp1251, u'ё', 0xB8}, {TCodePage::Cp1251, u'№', 0xB9}, {TCodePage::Cp1251, u'–', 0x96},
        {TCodePage::Cp1251, u'€', 0x88}, {TCodePage::Cp866, u'А', 0x80},  {TCodePage::Cp866, u'п', 0xAF},
        {TCodePage::Cp866, u'р', 0xE0},  {TCodePage::Cp866, u'я', 0xEF},  {TCodePage::Cp866, u'Ё', 0xF0},
        {TCodePage::Cp866, u'№', 0xFC},
    };
    for (const Row &r : rows) {
        const QByteArray bytes = EncodeCodePage(QString(QChar(r.ch)), r.page);
        ASSERT_EQ(bytes.size(), 1);
        // Where char is signed, 0xC0 would compare as -64 without the cast.
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), r.byte) << int(r.page) << " U+" << int(r.ch);
    }
    EXPECT_EQ(EncodeCodePage(u"€", TCodePage::Cp866), QByteArray("?"));
}

TEST(CodePageFixedPoints, UnassignedByteOf1251IsKept)
{
    // 1251 assigns no character to 0x98. It decodes to the control character of the same number,
    // U+0098, so that the byte can be restored when encoding.
    const char byte = '\x98';
    const QString text = DecodeCodePage(&byte, 1, TCodePage::Cp1251);
    EXPECT_EQ(text, QString(QChar(0x98)));
    EXPECT_EQ(WideTextToAnsi(text), QByteArray(1, '\x98'));
    EXPECT_EQ(AnsiToWideText(QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2")), QStringLiteral("Привет"));
}

} // namespace
