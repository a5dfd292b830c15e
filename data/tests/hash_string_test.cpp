// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codecs/hashes.h"

#include <gtest/gtest.h>

namespace {

// Checks the text hashing function against known answers. A table row gives an algorithm
// identifier, a text and the expected digest; the parameterised test turns the text into a
// QString, hashes it and compares the whole answer. Two plain tests then walk the identifiers
// themselves: those outside the valid range must be refused without touching the output, and those
// inside it must give a lower-case digest of the right length. The digest comes back through a
// reference argument, so it is preloaded where a write must be told from no write.
struct DigestCase
{
    int algorithm;
    const char *text; // UTF-8 here; hashed as its code page 1251 bytes
    // Lower-case hexadecimal, since the comparison is exact and does not fold letter case.
    const char *digest;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DigestCase; without it a failing row is shown as the raw bytes of the struct.
void PrintTo(const DigestCase &c, std::ostream *os)
{
    *os << c.algorithm << " \"" << c.text << "\"";
}

// The fixture has the name of the function under test and hides it within this namespace, which is
// why the calls are written ::HashString.
class HashString : public ::testing::TestWithParam<DigestCase>
{
};

TEST_P(HashString, AnswersThePublishedDigest)
{
    const DigestCase c = GetParam();
    // The preset text makes a call that reports success without writing a digest fail the
    // comparison below.
    QString digest = QStringLiteral("unchanged");
    // "Привет" is 12 bytes in the table but 6 characters after fromUtf8, and so 6 bytes in code
    // page 1251; hashing the UTF-8 bytes would give another digest.
    ASSERT_EQ(::HashString(c.algorithm, QString::fromUtf8(c.text), digest), hrSuccess);
    // The text also fixes the byte order: CRC-32 is written low byte first, 0xCBF43926 as
    // 2639f4cb, while Adler-32 is written high byte first, 0x11E60398 as 11e60398.
    EXPECT_EQ(digest, QLatin1String(c.digest));
}

// Each row has 61 characters, as the capitals go from M straight to O. The five digests belong to
// exactly these 183 bytes, so adding the N would break them. The length passes HAVAL's 128-byte
// block, so more than one block is hashed.
const char *const s_havalLong = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMOPQRSTUVWXYZ0123456789"
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMOPQRSTUVWXYZ0123456789"
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMOPQRSTUVWXYZ0123456789";
// 80 bytes are one full 64-byte block and 16 bytes more for MD4 and RIPEMD-128, and exactly five
// 16-byte blocks for MD2, which then pads with a whole extra block.
const char *const s_digits80 = "1234567890123456789012345678901234567890"
                               "1234567890123456789012345678901234567890";

// Published vectors of each standard (RFC 1319/1320/1321, FIPS 180, the HAVAL,
// Tiger, RIPEMD and GOST reference values), and MD5 of Russian texts in code page 1251.
const DigestCase s_digestCases[] = {
    {haMD2, "", "8350e5a3e24c153df2275c9f80692773"},
    {haMD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
    {haMD2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    {haMD2, s_digits80, "d5976f79d83d3a0dc9806c3c66f3efd8"},
    {haMD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {haMD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {haMD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
    {haMD4, s_digits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {haMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {haMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {haMD5, "Привет", "43a3f987a7af93811b7682e43ed0752a"},
    {haMD5, "Декларация на товары № 10000000/161226/0000001", "1c94c45ac05e98610d0f5f1ee7159790"},
    {haMD5, "Ёлочные игрушки; «стекло»", "5f8685f82d85e88b2e480481ad2a0331"},
    {haCRC32Bzip2, "", "00000000"},
    {haCRC32Bzip2, "123456789", "181989fc"}, // check value 0xFC891918
    {haCRC32Bzip2, "abc", "73bb8c64"},
    {haCRC32Zip, "", "00000000"},
    {haCRC32Zip, "123456789", "2639f4cb"}, // check value 0xCBF43926
    {haCRC32Zip, "abc", "c2412435"},
    {haAdler32, "", "00000001"},
    {haAdler32, "Wikipedia", "11e60398"},
    {haAdler32, "abc", "024d0127"},
    {haGOST, "", "ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d"},
    {haGOST, "abc", "f3134348c44fb1b2a277729e2285ebb5cb5e0f29c975bc753b70497c06a4d51d"},
    {haGOST, "message digest", "ad4434ecb18f2c99b60cbe59ec3d2469582b65273f48de72db2fde16a4889a4d"},
    {haGOST, "This is message, length=32 bytes",
     "b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa"},
    {haGOST, "Suppose the original message has length = 50 bytes",
     "471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208"},
    {haHaval128, "", "c68f39913f901f3ddf44c707357a7d70"},
    {haHaval160, "", "d353c3ae22a25401d257643836d7231a9a95f953"},
    {haHaval192, "", "e9c48d7903eaf2a91c5b350151efcb175c0fc82de2289a4e"},
    {haHaval224, "", "c5aae9d47bffcaaf84a8c6e7ccacd60a0dd1932be7b1a192b9214b6d"},
    {haHaval256, "", "4f6938531f0bc8991f62da7bbd6f7de3fad44562b8c6f4ebf146d5b4e46f7c17"},
    {haHaval128, "abc", "9e40ed883fb63e985d299b40cda2b8f2"},
    {haHaval160, "abc", "b21e876c4d391e2a897661149d83576b5530a089"},
    {haHaval192, "abc", "a7b14c9ef3092319b0e75e3b20b957d180bf20745629e8de"},
    {haHaval224, "abc", "5bc955220ba2346a948d2848eca37bdd5eca6ecca7b594bd32923fab"},
    {haHaval256, "abc", "8699f1e3384d05b2a84b032693e2b6f46df85a13a50d93808d6874bb8fb9e86c"},
    {haHaval128, s_havalLong, "ddf4304cc5ffa3db8aab60d4f8fc2a00"},
    {haHaval160, s_havalLong, "e709559359b15917623050e41d27a306c6c3a9db"},
    {haHaval192, s_havalLong, "51e25280ad356c06f4b913b3cdb3abaaac5879dda0a4fea4"},
    {haHaval224, s_havalLong, "28aa2c164e10bb3076574cc8aa8584fd6d04f6d82c37ea5c21e451b3"},
    {haHaval256, s_havalLong, "5537364e3d75174b846d21adf9b113f9d8f97e4750df64d428c01e782f9ade4d"},
    {haSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {haSHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {haSHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {haSHA384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {haSHA512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3"
     "643ce80e2a9ac94fa54ca49f"},
    {haTiger128, "", "3293ac630c13f0245f92bbb1766e1616"},
    {haTiger160, "", "3293ac630c13f0245f92bbb1766e16167a4e5849"},
    {haTiger192, "", "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3"},
    {haTiger192, "abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93"},
    {haTiger192, "Tiger", "dd00230799f5009fec6debc838bb6a27df2b9d6f110c7937"},
    {haTiger192, "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham",
     "8a866829040a410c729ad23f5ada711603b3cdd357e4c15e"},
    {haTiger192,
     "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast Software "
     "Encryption 3, Cambridge, 1996.",
     "631abdd103eb9a3d245b6dfd4d77b257fc7439501d1568dd"},
    {haRIPEMD128, "", "cdf26213a150dc3ecb610f18f6b38b46"},
    {haRIPEMD128, "abc", "c14a12199c66e4ba84636b0f69144c77"},
    {haRIPEMD128, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
    {haRIPEMD128, s_digits80, "3f45ef194732c2dbb2c4a2c769795fa3"},
    {haRIPEMD160, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {haRIPEMD160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
};

// Rows become separate tests named by their index, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(PublishedVectors, HashString, ::testing::ValuesIn(s_digestCases));

TEST(HashStringIdentifiers, OutsideTheTableAnswerOneAndKeepTheDigest)
{
    // 256 and 278 are the direct neighbours of the valid range 257..277; the others lie further
    // out.
    for (const int id : {0, -1, 256, 278, 1000}) {
        QString digest = QStringLiteral("kept");
        EXPECT_EQ(::HashString(id, QStringLiteral("abc"), digest), hrUnknownAlgorithm) << id;
        EXPECT_EQ(digest, QStringLiteral("kept")) << id;
    }
}

TEST(HashStringIdentifiers, EveryIdentifierGivesItsDigestLength)
{
    // Hex characters per identifier 257..277.
    const int lengths[] = {32, 32, 32, 8, 8, 8, 64, 32, 40, 48, 56, 64, 40, 64, 96, 128, 32, 40, 48, 32, 40};
    // The loop relies on the identifiers being consecutive, and the lengths must stay in their
    // order: 277 reads lengths[20], which is 40 characters for the 20 bytes of RIPEMD-160.
    for (int id = haMD2; id <= haRIPEMD160; ++id) {
        QString digest;
        ASSERT_EQ(::HashString(id, QStringLiteral("Графа 31"), digest), hrSuccess) << id;
        EXPECT_EQ(digest.size(), lengths[id - haMD2]) << id;
        // Digits are unchanged by toLower, so only a capital A to F can make this differ.
        EXPECT_EQ(digest, digest.toLower()) << id;
    }
}

} // namespace
