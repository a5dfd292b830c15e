// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "platform/com/comptr.h"
#include "platform/com/guid.h"

#include <QtCore/QDate>
#include <QtCore/QFlags>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class QMetaObject;
class QObject;

// Small routines used throughout the program: Russian plural forms, searches
// in arrays, cutting and joining texts, dates with two-digit years, numbers
// with fixed format masks, and shortcuts to a few host services. Comparisons
// that ignore case fold case as Unicode does. Any thread, except the host
// shortcuts (main thread).

// ---- plural forms ----

// 0 for 1, 21, 101...; 1 for 2-4, 22-24...; 2 for 0, 5-20, 25-30, 111...
// A negative number takes the form of its absolute value.
FRAMEWORK_EXPORT int PluralIndex(qint64 n);
FRAMEWORK_EXPORT QString PluralForm(qint64 n, const QString &one, const QString &few, const QString &many);
FRAMEWORK_EXPORT QString PluralRubles(qint64 n);
FRAMEWORK_EXPORT QString PluralRecords(qint64 n);
FRAMEWORK_EXPORT QString PluralDeclarations(qint64 n);
FRAMEWORK_EXPORT QString PluralKopecks(qint64 n);

// ---- array tests (false for an empty array) ----

FRAMEWORK_EXPORT bool StrInArray(const QString &text, const QStringList &array);
// `array` holds upper-case texts; the text is upper-cased before comparing.
FRAMEWORK_EXPORT bool StrInArrayUpper(const QString &text, const QStringList &array);
FRAMEWORK_EXPORT bool StrInArrayNoCase(const QString &text, const QStringList &array);
// As StrInArray; `index` gets the first matching index, -1 when none.
FRAMEWORK_EXPORT bool IndexInArray(const QString &text, const QStringList &array, int &index);
FRAMEWORK_EXPORT bool IntInArray(int n, const QList<int> &array);
// True when an element is that very object.
FRAMEWORK_EXPORT bool ObjectInArray(const void *object, const QList<const void *> &array);
// True when the object is of one of the classes or a descendant (false for null).
FRAMEWORK_EXPORT bool IsClassInArray(const QObject *object, const QList<const QMetaObject *> &classes);
FRAMEWORK_EXPORT bool GUIDInArray(const GUID &guid, const QList<GUID> &array);
FRAMEWORK_EXPORT bool CharInArray(QChar c, const QList<QChar> &array);

// ---- texts ----

FRAMEWORK_EXPORT QString IfNil(const QString &a, const QString &b); // a unless empty
// The element at the index; empty when the index is out of range.
FRAMEWORK_EXPORT QString ArrayItem(int index, const QStringList &array);
FRAMEWORK_EXPORT QString PrefixIfNotEmpty(const QString &prefix, const QString &text);
FRAMEWORK_EXPORT QString SuffixIfNotEmpty(const QString &text, const QString &suffix);
FRAMEWORK_EXPORT QString JoinNonEmptyArray(const QString &separator, const QStringList &parts);
// As JoinNonEmptyArray, leaving out parts equal (exactly) to an excluded text.
FRAMEWORK_EXPORT QString JoinNonEmptyExcept(const QString &separator, const QStringList &parts,
                                            const QStringList &excluded);
// Up to eight parts joined with ", ", empty ones left out (addresses).
FRAMEWORK_EXPORT QString JoinParts(const QString &p1, const QString &p2 = QString(),
                                   const QString &p3 = QString(), const QString &p4 = QString(),
                                   const QString &p5 = QString(), const QString &p6 = QString(),
                                   const QString &p7 = QString(), const QString &p8 = QString());
FRAMEWORK_EXPORT QString JoinStrings(const QString &separator, const QStringList &list);
// Clears `list` and adds each trimmed part between separators: empty parts in
// the middle stay, a separator at the very end adds no empty part, an empty
// text gives no part.
FRAMEWORK_EXPORT void SplitToStrings(const QString &text, QChar separator, QStringList &list);
FRAMEWORK_EXPORT void SplitToStringsAny(const QString &text, const QString &separators, QStringList &list);
FRAMEWORK_EXPORT QString TrimChars(const QString &text, const QString &chars);
// The text before / after the first `sub`; `defaultText` when it does not occur.
FRAMEWORK_EXPORT QString CopyBefore(const QString &sub, const QString &text, const QString &defaultText);
FRAMEWORK_EXPORT QString CopyAfter(const QString &sub, const QString &text, const QString &defaultText);
// The text after the first `open`, up to the first `close` after it; empty
// when either is missing.
FRAMEWORK_EXPORT QString CopyBetween(QChar open, QChar close, const QString &text);
// Returns the part before the first `c` and leaves the rest after it in
// `text`; without `c` the whole text is returned and `text` becomes empty.
FRAMEWORK_EXPORT QString CutToken(QChar c, QString &text);
FRAMEWORK_EXPORT int LastCharPos(QChar c, const QString &text); // from 1; 0 when none
// Splits at the last "|"; false (left = text, right empty) when there is none.
FRAMEWORK_EXPORT bool SplitAtLastBar(const QString &text, QString &left, QString &right);
FRAMEWORK_EXPORT bool StartsWithUpper(const QString &prefix, const QString &text);
// Adds (include) or removes one trailing "/"; an empty path stays empty and
// the root "/" stays itself.
FRAMEWORK_EXPORT QString PathDelimiter(const QString &path, bool include);
FRAMEWORK_EXPORT QString PadLeft(const QString &text, int length, QChar c = QLatin1Char(' '));
FRAMEWORK_EXPORT QString PadRight(const QString &text, int length, QChar c = QLatin1Char(' '));

enum class TReplaceFlag { ReplaceAll = 0x1, IgnoreCase = 0x2 };
Q_DECLARE_FLAGS(TReplaceFlags, TReplaceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReplaceFlags)
// Every olds[i] replaced by news[i], in order (only the first occurrence
// without ReplaceAll). Lists of different lengths raise EZRNError.
FRAMEWORK_EXPORT QString ReplaceAllPairs(const QString &text, const QStringList &olds,
                                         const QStringList &news,
                                         TReplaceFlags flags = TReplaceFlag::ReplaceAll);

// Every line break (CR LF, CR or LF) replaced by one blank.
FRAMEWORK_EXPORT QString OneLine(const QString &text);
// The line at the index (from 0) of a multi-line text; empty when out of range.
FRAMEWORK_EXPORT QString GetLine(const QString &text, int index);
// Puts the text at the top of a recent-items list, removing it from its old place.
FRAMEWORK_EXPORT void MoveToTop(QStringList &list, const QString &text);

// Copies the items of a strings interface (IZRNStrings) into `list`,
// replacing what it held; a null interface leaves the list empty.
template <typename Strings> void StringsIntfToList(Strings *strings, QStringList &list)
{
    list.clear();
    if (!strings)
        return;
    const int count = strings->GetCount();
    for (int i = 0; i < count; ++i)
        list.append(strings->GetString(i));
}

// The 36 characters of the GUID without braces.
FRAMEWORK_EXPORT QString GUIDToPlainString(const GUID &guid);
// A new GUID as 36 characters; empty when none could be made.
FRAMEWORK_EXPORT QString NewGUIDString();

FRAMEWORK_EXPORT bool IsDigits(const QString &text);    // only 0-9 (true when empty)
FRAMEWORK_EXPORT bool IsAllDigits(const QString &text); // the same
FRAMEWORK_EXPORT bool IsNotDigitChar(QChar c);
FRAMEWORK_EXPORT bool HasNoLatinLetters(const QString &text);
// Every character is a digit or occurs in `allowed`.
FRAMEWORK_EXPORT bool OnlyDigitsAnd(const QString &text, const QString &allowed);
FRAMEWORK_EXPORT int IncCounter(int &n); // n + 1, stored and returned

// Frees the table object and clears the variable.
template <typename Table> void FreeAndNilTable(Table *&table)
{
    Table *old = table;
    table = nullptr;
    delete old;
}

// Individual entrepreneur by the codes: never with a KPP; with an OGRN of 15
// characters yes, of 13 no; otherwise when a document is given.
FRAMEWORK_EXPORT bool IsIndividualByCodes(const QString &document, const QString &kpp, const QString &ogrn);
// The text padded with blanks to slot x width, with slot number `slot` (from 1)
// replaced by the value padded on the left to the width. Raises EZRNError for
// a slot or width below 1.
FRAMEWORK_EXPORT QString SetFixedSlot(const QString &text, int slot, const QString &value, int width);
// Slot `slot` of the text, trimmed: false when it fills the whole width and
// ends with "1"; else true when its first width - 1 characters are one of the codes.
FRAMEWORK_EXPORT bool IsCodeInFixedList(const QString &text, int slot, const QStringList &codes, int width);

// ---- numbers ----
// Masks: "0" a digit always shown, "#" a digit shown unless it is a trailing
// zero, "." the decimal separator of the current locale, "," thousands
// grouping, text in double or single quotes literally; up to three sections
// separated by ";" for positive, negative and zero values. An empty negative
// section uses the positive one with a minus sign, an empty zero section the
// positive one. The value is rounded half away from zero to the shown decimals
// of its 15-digit decimal form; a value that rounds to zero takes the zero section.
FRAMEWORK_EXPORT QString FormatFloat(const QString &mask, double value);

// The leading part made of "-0123456789" and the decimal separator.
FRAMEWORK_EXPORT QString LeadingNumber(const QString &text);
// That part as a number; 0 when it is empty; EZRNError when it is not a number.
FRAMEWORK_EXPORT double LeadingNumberToFloat(const QString &text);
FRAMEWORK_EXPORT QString IntToStrOrEmpty(qint64 n);
// Rounds to the nearest integer, halves away from zero.
FRAMEWORK_EXPORT qint64 RoundHalfUp(double x);
// The value through its 15-digit text and back (drops noise like 0.30000000000000004).
FRAMEWORK_EXPORT double NormalizeFloat(double x);
// "0." and `decimals` copies of `c`; with blankZero the suffix ";;\"\"" that
// blanks a zero and keeps negative values as they are.
FRAMEWORK_EXPORT QString FloatFormatMask(int decimals, QChar c, bool blankZero);
FRAMEWORK_EXPORT QString FormatFloat2(double x, bool blankZero = false);     // up to 2 decimals
FRAMEWORK_EXPORT QString FormatFloat4(double x, bool blankZero = false);     // up to 4
FRAMEWORK_EXPORT QString FormatFloat6(double x, bool blankZero = false);     // up to 6
FRAMEWORK_EXPORT QString FormatFloatMoney(double x, bool blankZero = false); // exactly 2
FRAMEWORK_EXPORT QString FormatFloatUpTo(double x, int decimals, bool blankZero = false);
FRAMEWORK_EXPORT QString FormatFloatFixed(double x, int decimals, bool blankZero = false);
// Is x a decimal of at most `decimals` decimals (0 to 6), not zero and below
// 1e9 in magnitude: the nearest double of such a decimal? FormatFloatFixed
// then shows exactly that decimal, which reads back as x under either decimal
// separator. `scaled` gets |x| times 10^decimals, a whole number.
FRAMEWORK_EXPORT bool IsShortDecimal(double x, int decimals, qint64 *scaled = nullptr);
// A text of plain decimal digits ("-12.50": a minus first, one point at the
// most) read without the text machinery: the correctly rounded value that
// QString::toDouble gives it too. Nothing for any other text (exponents, a
// plus, spaces, other characters, more than 24 characters).
FRAMEWORK_EXPORT std::optional<double> PlainDecimalValue(const QString &text);
FRAMEWORK_EXPORT double RoundToDecimals(double x, int decimals);
// The 15 significant digits of x ("%.14e") rounded half away from zero to
// `decimals` (0 or more) after the point, trailing zeros dropped: `count`
// digits with the point after the first `exponent` of them; none when the
// value shows as zero.
struct TRoundedDigits
{
    char digits[24];
    int count = 0;
    int exponent = 0;
    bool negative = false;
};
FRAMEWORK_EXPORT TRoundedDigits RoundedDecimalDigits(double x, int decimals);
// 6 decimals below 0.001, else 3; zero blank.
FRAMEWORK_EXPORT QString FormatQuantity(double x);
// 6 decimals below 0.01, else 2; zero blank.
FRAMEWORK_EXPORT QString FormatRate(double x);

// ---- dates (a null QDate is the empty date) ----

FRAMEWORK_EXPORT QDate EndOfMonth(const QDate &date);
// True when the date is empty, or the end is empty and the date is not before
// the start, or the date is not before the start and before the end.
FRAMEWORK_EXPORT bool DateInRange(const QDate &start, const QDate &end, const QDate &date);
// 60-99 -> 1960-1999, 0-59 -> 2000-2059, 100 -> 2100; other years unchanged.
FRAMEWORK_EXPORT int FullYear(int year);
// The latest year not after next year whose last digit is that of `digit`.
FRAMEWORK_EXPORT int YearFromDigit(int digit, int currentYear = QDate::currentDate().year());
FRAMEWORK_EXPORT QDate NormalizeDateYear(const QDate &date);
// The text read as a date in the locale's day/month/year order, year through
// FullYear, written "dd.mm.yyyy"; an empty text stays empty. EZRNError
// "Недопустимая дата: %s" for a text that is not a date.
FRAMEWORK_EXPORT QString NormalizeDateText(const QString &text);
// Empty date for an empty text; otherwise the date, which must lie in the
// years 1900 to 2100, else EZRNError "Недопустимая дата: %s".
FRAMEWORK_EXPORT QDate StrToDateChecked(const QString &text);
// Adds months; a day that the target month lacks moves into the next month
// (31 January + 1 = 3 March, 31 March + 1 = 1 May).
FRAMEWORK_EXPORT QDate IncMonthClamped(int months, const QDate &date);

// ---- host shortcuts ----
// The host installs these once its server object exists; each missing entry
// stands for a missing service, and the shortcut then does nothing.
struct THostShortcuts
{
    std::function<ComPtr<IUnknown>()> currentWindow; // the window service's current window
    std::function<bool(quintptr &)> currentWindowHandle;
    std::function<int()> activeWindowKind; // -1 without a kind
    std::function<void()> beginWindowUpdate;
    std::function<void()> endWindowUpdate;
    std::function<void(bool)> setWindowDoubleBuffered;
    std::function<HRESULT(const QString &, int)> initProgress;  // IZRNProgress
    std::function<HRESULT(const QString &, int)> initProgress2; // IZRNProgress2
    std::function<HRESULT()> deinitProgress;
    std::function<HRESULT()> stepProgress;
};

// Installs the shortcuts' services and returns the previous ones. Main thread.
FRAMEWORK_EXPORT THostShortcuts SetHostShortcuts(THostShortcuts shortcuts);

FRAMEWORK_EXPORT void GetServerService(ComPtr<IUnknown> &window); // null when none
FRAMEWORK_EXPORT bool GetCurrentWindowHandle(quintptr &handle);
FRAMEWORK_EXPORT int GetActiveWindowKind(); // -1 without a window or kind
FRAMEWORK_EXPORT void BeginWindowUpdate();
FRAMEWORK_EXPORT void EndWindowUpdate();
FRAMEWORK_EXPORT void SetWindowDoubleBuffered(bool on);
// A failure answer of the indicator is raised (EOleError).
FRAMEWORK_EXPORT void StartProgress(const QString &caption, int maximum);
FRAMEWORK_EXPORT void StartProgress2(const QString &caption, int value);
FRAMEWORK_EXPORT void StopProgress();
FRAMEWORK_EXPORT void StepProgressIndicator();
