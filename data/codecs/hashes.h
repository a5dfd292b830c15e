// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QString>

// Message digests of texts, selected by the hash kit's numeric identifiers.
// The program's own features use MD5 only (haMD5); the others follow their
// published standards. Thread-safe.
enum THashAlgorithm : int {
    haMD2 = 257,
    haMD4 = 258,
    haMD5 = 259,
    haCRC32Bzip2 = 260, // MSB-first CRC-32; the four result bytes shown lowest first
    haCRC32Zip = 261,   // reflected CRC-32; the four result bytes shown lowest first
    haAdler32 = 262,
    haGOST = 263, // GOST R 34.11-94, test parameter set, hash value's bytes lowest first
    haHaval128 = 264,
    haHaval160 = 265,
    haHaval192 = 266,
    haHaval224 = 267,
    haHaval256 = 268,
    haSHA1 = 269,
    haSHA256 = 270,
    haSHA384 = 271,
    haSHA512 = 272,
    haTiger128 = 273,
    haTiger160 = 274,
    haTiger192 = 275,
    haRIPEMD128 = 276,
    haRIPEMD160 = 277,
};

// Result codes of HashString.
enum THashResult : int {
    hrSuccess = 0,
    hrUnknownAlgorithm = 1, // the identifier is not one of the above
};

// Hashes the text's code page 1251 bytes in one pass and sets `digest` to the
// digest as lowercase hexadecimal text (an empty text gives the digest of the
// empty message). Answers hrSuccess, or hrUnknownAlgorithm leaving `digest`
// as it was.
DATA_EXPORT int HashString(int algorithm, const QString &text, QString &digest);
