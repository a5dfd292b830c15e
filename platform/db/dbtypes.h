// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

#include <QtCore/QChar>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstdint>

// The shared vocabulary of the dataset engine. Numbers keep the values of the
// component library's lists, because they cross interfaces and are stored.

enum TFieldType : int {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftVariant = 32,
    ftGuid = 35,
    ftTimeStamp = 36,
    ftWideMemo = 39,
};

enum TFieldKind : int { fkData = 0, fkCalculated = 1, fkLookup = 2, fkInternalCalc = 3, fkAggregate = 4 };

enum TDataSetState : int {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
};

inline bool IsEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

// What a data link hears.
enum class TDataEvent {
    FieldChange,    // info: the field
    RecordChange,   // the current record changed as a whole
    DataSetChange,  // rows, order or position changed: redraw everything
    DataSetScroll,  // info: distance moved
    LayoutChange,   // fields were added, removed or rearranged
    UpdateRecord,   // links put their pending edits into the fields
    UpdateState,    // state or active flag changed
    CheckBrowseMode // the dataset leaves an edit state
};

// Locate options.
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

// Index options, with the values the table descriptions carry.
enum TIndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
    ixNonMaintained = 32,
};
using TIndexOptions = unsigned;

// Provider flags of a field.
enum TProviderFlag : unsigned { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = unsigned;

enum class TUpdateStatus : std::uint8_t { Unmodified = 0, Modified = 1, Inserted = 2, Deleted = 3 };
enum class TUpdateKind : std::uint8_t { Modify = 0, Insert = 1, Delete = 2 };
enum class TDataAction { Fail, Abort, Retry };
enum class TReconcileAction { Skip, Abort, Merge, Correct, Cancel, Refresh };
enum class TUpdateMode { WhereAll, WhereChanged, WhereKeyOnly };

enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

// A position in a dataset that survives moves and edits: the record's row and
// the store generation it belongs to. Invalid after a reopen, refresh or empty.
using TBookmark = std::int64_t;
inline constexpr TBookmark NullBookmark = -1;

// The component library's date-time: days since 30 December 1899, the time of
// day as the fraction. Local time without a zone.
using TDateTime = double;

PLATFORM_EXPORT TDateTime QDateTimeToDateTime(const QDateTime &value);
PLATFORM_EXPORT QDateTime DateTimeToQDateTime(TDateTime value);
PLATFORM_EXPORT TDateTime QDateToDateTime(QDate value);
PLATFORM_EXPORT QDate DateTimeToQDate(TDateTime value);
PLATFORM_EXPORT TDateTime NowDateTime();
// The local date-time of an instant (milliseconds since 1970 UTC), as
// QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(msecs)) gives it; the
// zone's offset is looked up once per second of the clock (a zone changes it
// only at a whole second), so asking at every post costs no zone look-up; a
// change of the process's zone itself is seen from the next second on.
PLATFORM_EXPORT TDateTime LocalDateTimeAt(qint64 msecs);

// How values become text and back: the date and time formats and the decimal
// separator. The separator starts as the system's; reading a number accepts
// both "." and ",". Main thread; tests may change it and put it back.
struct TFormatSettings
{
    QChar decimalSeparator;
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString longTimeFormat = QStringLiteral("hh:mm:ss");
};
PLATFORM_EXPORT TFormatSettings &FormatSettings();

// "General" number text: up to 15 significant digits, the decimal separator of
// the settings, no trailing zeros.
// The shortest text of at most `digits` significant digits ("1.5", "1.23E5").
PLATFORM_EXPORT QString FloatToStr(double value, int digits = 15);
// Reads a number written with either separator; false for anything else.
PLATFORM_EXPORT bool TryStrToFloat(const QString &text, double *value);
// True when TryStrToFloat(FloatToStr(value)) is the value again, bit for bit,
// known without making the text: +0, and a value between 0.001 and 1e9 with at
// most six decimals (amounts, weights, quantities), while the decimal
// separator is one that reading accepts. False says nothing: take the text.
PLATFORM_EXPORT bool FloatTextReadsBack(double value);
PLATFORM_EXPORT QString DateToStr(TDateTime value);
PLATFORM_EXPORT QString TimeToStr(TDateTime value);
// The date, and the time unless it is midnight.
PLATFORM_EXPORT QString DateTimeToStr(TDateTime value);
PLATFORM_EXPORT bool TryStrToDateTime(const QString &text, TDateTime *value);
// The value of `count` ASCII digits of `text` from `from`; -1 where one is no
// digit (the stored forms of dates and times read without Qt's parsers).
PLATFORM_EXPORT int DecimalDigitsAt(QStringView text, qsizetype from, int count);
// "yyyy-MM-dd" as Qt's ISO date parser reads it, digit by digit (the parser
// costs twenty times as much); a text of another shape goes to the parser.
PLATFORM_EXPORT QDate IsoDateFromText(QStringView text);

PLATFORM_EXPORT QString FieldTypeName(TFieldType type);
