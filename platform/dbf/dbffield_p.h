// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/dbf/dbftable.h"

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// The codec of dBASE field values and the format facts the table code shares
// with it. Private to platform/dbf.

inline constexpr char kDbfFieldTerminator = 0x0D;
inline constexpr char kDbfEndOfFile = 0x1A;
inline constexpr int kDbfVfpBacklink = 263;
inline constexpr qint64 kDbfWriteBehind = 1 << 20; // bytes of appended records kept before a write
inline constexpr qint64 kDbfReadAhead = 64 * 1024;
inline constexpr quint8 kDbfLdid866 = 0x65;
inline constexpr quint8 kDbfLdid866Oem = 0x26;
inline constexpr quint8 kDbfLdid1251 = 0xC9;
bool DbfIsFoxPro(quint8 version);
bool DbfIsVisualFoxPro(quint8 version);
bool DbfIsMemoType(TDbfFieldType t);
char DbfTypeChar(TDbfFieldType t);
std::optional<TDbfFieldType> DbfTypeFromChar(char c, quint8 version);

// The length a type always has in `version`; 0 when the length is free.
int DbfFixedLength(TDbfFieldType t, quint8 version);
bool DbfTypeAllowed(TDbfFieldType t, TDbfFormat format);
bool DbfValidFieldName(const QString &name);

// The memo file of a table: beside it, with the extension in the same case.
QString DbfMemoPath(const QString &tablePath, bool foxPro, bool preferExisting);
bool DbfIsIntegral(const QVariant &v);
bool DbfIsFloating(const QVariant &v);

// A number a caller passes as text: dot or comma as decimal separator.
std::optional<double> DbfParseNumberText(QString text, std::optional<qlonglong> *exact);

// `value` scaled by 10^`scale`, written with `decimals` digits after the point.
QByteArray DbfFixedPointText(qlonglong value, int scale, int decimals);

// dBASE number text: right-aligned in `length`, `decimals` after the point.
// Answers an empty array with `reason` set when the value cannot be stored.
QByteArray DbfFormatNumber(const QVariant &value, int length, int decimals, QString *reason);
QVariant DbfParseNumber(const char *data, int length, int decimals);
std::optional<QDate> DbfDateFromVariant(const QVariant &value);

// An empty text or an invalid date blanks a date field.
bool DbfBlankDateVariant(const QVariant &value);
bool DbfBlank(const char *data, int length);
