// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadlayouts.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"
#include "printing/texts/xmlparttexts.h"
#include "reference/nomenclature/tnvedregister.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// One configuration row: which source field feeds which DBF field. A field goes out only when
// `out` is set and, unless a verdict of GetFieldOutputVerdict decides, the Output setting of
// `inControl` allows it.
struct TUnloCfgRow
{
    QString outField;
    QString inField;
    QString inControl;
    bool out = false;
};

using TUnloCfgRows = QList<TUnloCfgRow>;

// Depth of the nested TUnloadConfigScope objects; the caches below are used only while it is above
// zero.
int s_unloCfgScopes = 0;
// Raised when an outermost scope opens and not set back, so an answer stamped in an earlier scope
// can be told from a current one.
int s_unloCfgGeneration = 0;
bool s_unloadCachesEnabled = true;
QHash<QString, TUnloCfgRows> s_unloCfgCache; // "arm|FILE.DBF" -> rows by OUTFIELD
// Shared by all callers of UnloadMemo, so each kind of question puts its own prefix into the key,
// such as "EDIZM|" or "G24Rule|".
QHash<QString, QVariant> s_unloadMemo;
QHash<std::pair<int, QString>, bool> s_unloadExported; // (settings type, control) -> Output

// The rows of each of `fileNames` (in their order), each list by OUTFIELD,
// from one walk of the configuration.
QList<TUnloCfgRows> UnloCfgReadFiles(int arm, const QStringList &fileNames)
{
    // One list per requested name from the start, so the result has the right size even when the
    // configuration is not there; UnloCfgRead takes the first list without asking.
    QList<TUnloCfgRows> rows(fileNames.size());
    EnsureShippedUnloadLayouts();
    if (!dd || !dd->UnloCFG)
        return rows;
    TcdsTable *t = dd->UnloCFG;
    if (!t->Active())
        t->Open();
    TField *fArm = t->FieldByName(QStringLiteral("ARM"));
    TField *fFile = t->FieldByName(QStringLiteral("FILENAME"));
    TField *fOut = t->FieldByName(QStringLiteral("OUTFIELD"));
    TField *fIn = t->FieldByName(QStringLiteral("INFIELD"));
    TField *fControl = t->FieldByName(QStringLiteral("INCONTROL"));
    TField *fActive = t->FieldByName(QStringLiteral("Out"));
    // The walk uses the shared table itself: it moves the current record and leaves the table at
    // its end.
    t->DisableControls();
    for (t->First(); !t->Eof(); t->Next()) {
        if (fArm->AsInteger() != arm)
            continue;
        // Names are compared exactly, case included. A name given twice gets all its rows in the
        // first place and an empty list in the second.
        const qsizetype at = fileNames.indexOf(fFile->AsString());
        if (at < 0)
            continue;
        // A null Out counts as switched off.
        rows[at].append({fOut->AsString(), fIn->AsString(), fControl->AsString(),
                         !fActive->IsNull() && fActive->AsBoolean()});
    }
    t->EnableControls();
    // The sort is stable, so rows with the same OUTFIELD stay in table order. They are written in
    // that order too, and the last one's value remains in the DBF record.
    for (TUnloCfgRows &file : rows)
        std::stable_sort(file.begin(), file.end(),
                         [](const TUnloCfgRow &a, const TUnloCfgRow &b) { return a.outField < b.outField; });
    return rows;
}

// Walks the whole configuration for a single file; with several files known beforehand, a
// TUnloadConfigRowsScope saves the repeated walks.
TUnloCfgRows UnloCfgRead(int arm, const QString &fileName)
{
    return UnloCfgReadFiles(arm, {fileName}).first();
}

// The files of the rows scope in force: their rows read together at the
// first question for one of them.
struct TUnloCfgRowsScopeState
{
    bool active = false;
    // Kept apart from the rows, so that files without any configuration rows are not read again at
    // each question.
    bool read = false;
    int arm = 0;
    QStringList fileNames;
    QList<TUnloCfgRows> rows;
};

TUnloCfgRowsScopeState s_unloCfgRowsScope;

// Returns rows from one of three places: `uncached`, which belongs to the caller, the rows scope,
// or the per-file cache. A reference into the cache may be lost at the next insertion or when the
// scope closes, so copy the rows at once, as UnloadCopyPlan does.
const TUnloCfgRows &UnloCfgRows(int arm, const QString &fileName, TUnloCfgRows &uncached)
{
    // Outside a configuration scope nothing may be kept, as nothing would tell when the
    // configuration has changed.
    if (UnloadConfigGeneration() < 0) {
        uncached = UnloCfgRead(arm, fileName);
        return uncached;
    }
    TUnloCfgRowsScopeState &scope = s_unloCfgRowsScope;
    if (scope.active && scope.arm == arm) {
        // A file the scope does not list falls through to the per-file cache below.
        const qsizetype at = scope.fileNames.indexOf(fileName);
        if (at >= 0) {
            if (!scope.read) {
                scope.rows = UnloCfgReadFiles(arm, scope.fileNames);
                scope.read = true;
            }
            return scope.rows.at(at);
        }
    }
    // The same file can have different rows under another arm, so both go into the key: arm 2 and
    // DBRTECHD.DBF give "2|DBRTECHD.DBF".
    const QString key = QString::number(arm) + u'|' + fileName;
    auto it = s_unloCfgCache.find(key);
    if (it == s_unloCfgCache.end())
        it = s_unloCfgCache.insert(key, UnloCfgRead(arm, fileName));
    return *it;
}

// Decides whether a value is left out of the DBF record. Zero and false are values and get
// written; a null text and a text of no characters both count as empty. The casts read the stored
// value without a copy and hold only because the type id was checked first.
Q_ALWAYS_INLINE bool UnloadFieldsIsEmpty(const QVariant &value)
{
    // a null text, day or moment is also an empty or invalid one
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isEmpty();
    case QMetaType::QDate:
        return !static_cast<const QDate *>(value.constData())->isValid();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime *>(value.constData())->isValid();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return false; // a number or a flag is never a null variant
    default:
        return value.isNull();
    }
}

// The text form for character fields and for messages. Days come first in dates: 5 March 2024
// gives "05.03.2024", and a moment adds the time.
QString UnloadFieldsText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case QMetaType::Double:
        return FloatToStr(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

// Brings any kind of value to a day; an invalid date means that it is none, which
// UnloadFieldsWrite reports as a problem.
QDate UnloadFieldsDate(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    // A number is taken as a day count in the TDateTime manner; its fraction, the time, has no
    // place in the result.
    case QMetaType::Double:
        return DateTimeToQDate(value.toDouble());
    default: {
        const QString text = value.toString().trimmed();
        // The formats are tried in turn and the whole text must match one: "2024-03-05" fails the
        // first and is read by the second, while "20240305" gets as far as the third.
        for (const QString &format : {QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-MM-dd"),
                                      QStringLiteral("yyyyMMdd"), QStringLiteral("dd.MM.yy")})
            if (const QDate d = QDate::fromString(text, format); d.isValid())
                return d;
        return {};
    }
    }
}

bool UnloadFieldsIsDateField(const TDbfField &f)
{
    return f.type == TDbfFieldType::Date || f.type == TDbfFieldType::DateTime;
}

// Writes one value into the DBF record; what the field cannot take is
// collected as a problem (a text is still written as far as it fits).
void UnloadFieldsWrite(TUnloadDbf &dbf, const TDbfField &f, int index, const QVariant &value,
                       const QString &fileName)
{
    TDbfRecord &record = dbf.EditRecord();
    // A problem is collected and not thrown, so the remaining fields of the record are still
    // written.
    const auto problem = [&](const QString &reason) {
        AddUnloadValueProblem({fileName, f.name, UnloadFieldsText(value), reason});
    };
    try {
        if (UnloadFieldsIsDateField(f)) {
            const QDate d = UnloadFieldsDate(value);
            if (!d.isValid()) {
                problem(QStringLiteral("значение не является датой"));
                return;
            }
            // Both kinds of date field get the day only; a DateTime field is set to its first
            // moment, so the time of the source value is not kept.
            record.SetValue(index, f.type == TDbfFieldType::Date ? QVariant(d) : QVariant(d.startOfDay()));
            return;
        }
        switch (f.type) {
        case TDbfFieldType::Character: {
            // a text goes as it is, without copies of it
            const bool isText = value.typeId() == QMetaType::QString;
            const QString made = isText ? QString() : UnloadFieldsText(value);
            const QString &text = isText ? *static_cast<const QString *>(value.constData()) : made;
            if (text.size() > f.length)
                problem(QStringLiteral("текст длиннее поля (%1 > %2)").arg(text.size()).arg(f.length));
            // Latin letters and digits are in every code page: only other texts are looked up
            bool ascii = true;
            // One character from 0x80 up is enough to need the code page check, so the search
            // stops there.
            for (const QChar c : text)
                if (c.unicode() >= 0x80) {
                    ascii = false;
                    break;
                }
            // Independent of the length check above: one text can be reported for both reasons,
            // and it is still handed to the record below.
            if (!ascii && !CanEncodeCodePage(text, TCodePage::Cp1251))
                problem(QStringLiteral("знаки вне кодовой страницы 1251"));
            if (isText)
                record.SetValue(index, value);
            else
                record.SetValue(index, QVariant(made));
            return;
        }
        case TDbfFieldType::Logical:
            // A flag goes as it is; any other type is turned to text and left for the DBF layer to
            // understand or refuse.
            record.SetValue(index,
                            value.typeId() == QMetaType::Bool ? value : QVariant(UnloadFieldsText(value)));
            return;
        case TDbfFieldType::Numeric:
        case TDbfFieldType::Float:
        case TDbfFieldType::Integer:
        case TDbfFieldType::Double:
        case TDbfFieldType::Currency: {
            // numbers and texts as they are, any other value as its text; a whole
            // number as the 64-bit one the DBF layer reads without converting
            if (value.typeId() == QMetaType::Int) {
                record.SetValue(index, QVariant(qlonglong(*static_cast<const int *>(value.constData()))));
                return;
            }
            // Types outside this list, such as a date or a flag, reach a number field as text.
            const bool asIs = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double ||
                              value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::QString;
            if (asIs)
                record.SetValue(index, value);
            else
                record.SetValue(index, QVariant(UnloadFieldsText(value)));
            return;
        }
        default:
            record.SetValue(index, UnloadFieldsText(value));
            return;
        }
    } catch (const EZRNError &e) {
        // Catches only the errors of this library, such as a value the DBF layer refuses. Other
        // exceptions pass on to CopyFieldsByUnloadConfig, which shows a warning for the field.
        problem(e.message());
    }
}

// True when `value` is the double nearest to a decimal of at most six
// decimals between 0.001 and 1e9: at most fifteen digits, so its shown text
// (FieldToUnloadValue) reads back as the same double and a DBF number field
// takes the same bytes from the text and from the value.
bool UnloadFieldsShortDecimal(double value)
{
    static const double pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    const double a = std::fabs(value);
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    // Zero is below the limit and goes the usual way.
    if (!(a >= 0.001 && a < 1e9))
        return false;
    // Looks for the fewest decimals that give the same double. For 12.34 the step 1 gives 12, the
    // step 10 gives 123 / 10 = 12.3, and the step 100 gives 1234 / 100 = 12.34, which matches. One
    // third matches at no step and is refused.
    for (const double p : pow10) {
        // below 1e15: the nearest whole number, exactly
        const double n = double(static_cast<qlonglong>(a * p + 0.5));
        if (n / p == a)
            return true;
    }
    return false;
}

// Writes a float source field's value straight into its DBF number field when
// its shown text would give the same bytes (see UnloadFieldsShortDecimal),
// without making and reading that text. False when it is not such a value or
// the field refuses it: the text then goes the usual way, which reports why.
bool UnloadFieldsWriteShortNumber(TUnloadDbf &dbf, int index, TField *in)
{
    // A null must not become 0, and the value can be set only while a record is being inserted.
    if (in->IsNull() || !dbf.Inserting())
        return false;
    const double value = in->AsFloat();
    if (!UnloadFieldsShortDecimal(value))
        return false;
    try {
        dbf.EditRecord().SetValue(index, QVariant(value));
    } catch (const EZRNError &) {
        return false;
    }
    return true;
}

// The warning text for one field. An EZRNError gives its own message; what() of any other
// exception is read as UTF-8.
QString UnloadFieldsWarning(const std::exception &e, const QString &field, const QVariant &value)
{
    const QString message = dynamic_cast<const EZRNError *>(&e) ? static_cast<const EZRNError &>(e).message()
                                                                : QString::fromUtf8(e.what());
    return message + QStringLiteral("\r\nПоле : ") + field + QStringLiteral("\r\nЗначение: <") +
           UnloadFieldsText(value) + u'>';
}

// Boxes 36 and 37 and the unit code read the current goods item here and not the source being
// written, so Doblist must stand on the right item.
TDataSet *UnloadFieldsGoods()
{
    return dm ? dm->Doblist : nullptr;
}

// The box 36 subfields of the goods item; a subfield whose control is not
// output is left out.
QString UnloadFieldsG36()
{
    // Static, so that the references keep what they have learnt about the fields from one goods
    // item to the next.
    static TUnloadFieldRef fields[4] = {TUnloadFieldRef("G361"), TUnloadFieldRef("G362"),
                                        TUnloadFieldRef("G363"), TUnloadFieldRef("G364")};
    static const QString controls[4] = {QStringLiteral("ctG361"), QStringLiteral("ctG362"),
                                        QStringLiteral("ctG363"), QStringLiteral("ctG364")};
    // their Output settings, read once per table write
    static struct
    {
        int generation = -1;
        int type = 0;
        bool exported[4] = {};
    } outputs;
    const int type = UnloadDeclType();
    const int generation = UnloadConfigGeneration();
    // Read again when no scope is open, when a new scope has begun, or when the declaration type
    // has changed within the same scope.
    if (generation < 0 || outputs.generation != generation || outputs.type != type) {
        outputs.generation = generation;
        outputs.type = type;
        for (int i = 0; i < 4; ++i)
            outputs.exported[i] = UnloadIsFieldExported(type, controls[i]);
    }
    TDataSet *goods = UnloadFieldsGoods();
    QString result;
    result.reserve(8);
    for (int i = 0; i < 4; ++i) {
        if (!outputs.exported[i])
            continue;
        const QString text = fields[i].Text(goods);
        // Spaces keep the later subfields in their places: the third is one character wide, the
        // others two. "AA", empty, empty, "BB" gives "AA", three spaces, "BB", seven characters. A
        // subfield left out above gets no spaces, so the text is then shorter.
        if (text.isEmpty())
            result += QLatin1StringView("  ", i == 2 ? 1 : 2);
        else
            result += text;
    }
    return result;
}

QString UnloadFieldsG37()
{
    static TUnloadFieldRef fields[3] = {TUnloadFieldRef("G37_1"), TUnloadFieldRef("G37_2"),
                                        TUnloadFieldRef("G37_3")};
    TDataSet *goods = UnloadFieldsGoods();
    QString result;
    result.reserve(7);
    for (TUnloadFieldRef &field : fields) {
        const QString text = field.Text(goods);
        // Each empty part is filled with two spaces: "40", empty, "000" gives "40", two spaces,
        // "000".
        if (text.isEmpty())
            result += QLatin1StringView("  ");
        else
            result += text;
    }
    return result;
}

// The three parts of the registration number (G071, G072, G073), worked out
// again only when the number changes.
struct TUnloadNumberParts
{
    QString number;
    QVariant code, date, tail;
    // Tells a number not yet taken apart from an empty one, which would equal the initial
    // `number`.
    bool made = false;
};

// Three fields of each record ask for these parts, while the number stays the same for a whole
// declaration. The check is made on the number itself, so it holds outside a configuration scope
// as well. The reference shows the new parts once the number changes.
const TUnloadNumberParts &UnloadFieldsNumberParts()
{
    static TUnloadNumberParts parts;
    const QString number = UnloadDeclNumber();
    if (!parts.made || parts.number != number) {
        parts.number = number;
        parts.code = DocNumberCustomsCode(number);
        parts.date = DocNumberDate(number);
        parts.tail = DocNumberTail(number, false);
        parts.made = true;
    }
    return parts;
}

bool UnloadFieldsDeclHasDts()
{
    if (!dm || !dm->dts)
        return false;
    // The table is opened when needed and stays open for the questions that follow.
    if (!dm->dts->Active())
        dm->dts->Open();
    return !dm->dts->IsEmpty();
}

} // namespace

// The stamp of the running scope, or -1 when nothing may be cached. It depends on the scope count,
// the switch and the generation, so UnloadFieldsSetGeneration must follow each change of one of
// them.
int UnloadConfigGenerationNow = -1;

namespace {

void UnloadFieldsSetGeneration()
{
    UnloadConfigGenerationNow = s_unloCfgScopes > 0 && s_unloadCachesEnabled ? s_unloCfgGeneration : -1;
}

} // namespace

// Only the outermost scope empties the caches and takes a new generation; an inner one shares what
// is already there. The answers therefore hold for the whole outer scope, and settings changed
// meanwhile are not seen.
TUnloadConfigScope::TUnloadConfigScope()
{
    if (s_unloCfgScopes++ == 0) {
        s_unloCfgCache.clear();
        s_unloadMemo.clear();
        s_unloadExported.clear();
        // Makes every answer kept in a function's static variables stale at once, without having
        // to know of them.
        ++s_unloCfgGeneration;
    }
    UnloadFieldsSetGeneration();
}

TUnloadConfigScope::~TUnloadConfigScope()
{
    // Leaving an inner scope changes nothing but the count. At the last one the stamp becomes -1,
    // so the statics are no longer used either.
    if (--s_unloCfgScopes == 0) {
        s_unloCfgCache.clear();
        s_unloadMemo.clear();
        s_unloadExported.clear();
    }
    UnloadFieldsSetGeneration();
}

// Only notes the file names; the configuration is walked when UnloCfgRows is first asked for one
// of them. The saving works only inside a TUnloadConfigScope, as UnloCfgRows looks at the rows
// scope after the generation check.
TUnloadConfigRowsScope::TUnloadConfigRowsScope(int arm, const QStringList &fileNames)
    : m_outer(s_unloCfgRowsScope.active)
{
    if (m_outer)
        return; // the outer scope's files stay
    s_unloCfgRowsScope = {true, false, arm, fileNames, {}};
}

TUnloadConfigRowsScope::~TUnloadConfigRowsScope()
{
    // An inner object has set nothing and so clears nothing. This counts on objects being
    // destroyed in the reverse order of their making, as local ones are.
    if (!m_outer)
        s_unloCfgRowsScope = {};
}

// Switching off does not empty the caches. When they are switched on again within the same scope,
// the generation is the same as before and the earlier answers apply again.
void SetUnloadCachesEnabled(bool enabled)
{
    s_unloadCachesEnabled = enabled;
    UnloadFieldsSetGeneration();
}

// `key` must name everything the answer depends on, as later calls with the same key do not run
// `compute` again until the scope ends.
QVariant UnloadMemo(const QString &key, const std::function<QVariant()> &compute)
{
    if (UnloadConfigGeneration() < 0)
        return compute();
    auto it = s_unloadMemo.find(key);
    // `compute` runs before the insertion begins, so it may call UnloadMemo itself, and when it
    // throws nothing is stored.
    if (it == s_unloadMemo.end())
        it = s_unloadMemo.insert(key, compute());
    return *it;
}

// Inside a scope the type is read once, so a change of the current declaration to another type is
// noticed only in the next scope.
int UnloadDeclType()
{
    static struct
    {
        int generation = -1;
        int type = 0;
    } known;
    const int generation = UnloadConfigGeneration();
    if (generation < 0)
        return GetDeclType();
    if (known.generation != generation) {
        known.generation = generation;
        known.type = GetDeclType();
    }
    return known.type;
}

// The settings type is part of the key because the same control can be output in one form and held
// back in another.
bool UnloadIsFieldExported(int settingsType, const QString &control)
{
    if (UnloadConfigGeneration() < 0)
        return IsFieldExported(settingsType, control);
    const std::pair<int, QString> key{settingsType, control};
    auto it = s_unloadExported.constFind(key);
    if (it == s_unloadExported.constEnd())
        it = s_unloadExported.insert(key, IsFieldExported(settingsType, control));
    return *it;
}

// Reads all columns of the declaration's rows through a query of its own, so the current record of
// `table` does not move. A missing table or one without an ND field gives an empty list.
QList<QVariantMap> UnloadDeclRows(TcdsTable *table, const QString &nd)
{
    QList<QVariantMap> rows;
    if (!table)
        return rows;
    TField *ndField = table->FindField(QStringLiteral("ND"));
    if (!ndField)
        return rows;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    // The column is named as the table spells it, since a quoted identifier must match in case,
    // which the lookup by "ND" may not demand.
    q->SetSQLText(QStringLiteral("SELECT * FROM \"%1\" WHERE \"%2\" = :ND")
                      .arg(table->TableName, ndField->FieldName()));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        QVariantMap row;
        for (int i = 0; i < q->FieldCount(); ++i) {
            TField *f = q->Fields(i);
            // A null keeps its key with an invalid variant, so a null field can be told from a
            // field the table lacks. The keys are in upper case, and lookups must be too.
            row.insert(f->FieldName().toUpper(), f->IsNull() ? QVariant() : f->AsVariant());
        }
        rows.append(row);
    }
    return rows;
}

namespace {

// The place of a field found by name: the value rules ask for the same few
// fields by the same names, record after record. An entry only tells where
// to look; the field there answers only while it has exactly that name, so a
// table reopened, a field removed or another text at the same address falls
// back to the search.
struct TUnloadFieldPlace
{
    const TDataSet *dataSet = nullptr;
    const QChar *name = nullptr;
    // An entry fills in two steps: the first question notes data set and name with -1, the second
    // one finds the field and stores its index, and from the third on the field is taken by index.
    int index = -1; // -1 not known yet, -2 not kept
};

std::array<TUnloadFieldPlace, 512> s_unloadFieldPlaces;

} // namespace

TField *UnloadField(TDataSet *dataSet, const QString &name)
{
    if (!dataSet || name.isEmpty())
        return nullptr;
    // Built from the address of the name's characters and not from the text, which costs no walk
    // over it. Only callers that keep one string, such as a literal or a configuration row, gain
    // from it.
    const quint64 key = quint64(reinterpret_cast<quintptr>(dataSet)) * 31 +
                        quint64(reinterpret_cast<quintptr>(name.constData()));
    // The shift by 55 leaves the top nine of 64 bits, a place from 0 to 511. The size of the array
    // and the shift must be changed together.
    TUnloadFieldPlace &place = s_unloadFieldPlaces[(key * 0x9E3779B97F4A7C15ull) >> 55];
    if (place.dataSet != dataSet || place.name != name.constData()) {
        // a place found stays; a name met once is not worth taking one yet
        if (place.index < 0)
            place = {dataSet, name.constData(), -1};
        return dataSet->FindField(name);
    }
    // The data set may have been reopened with fewer fields, so the index is checked before it is
    // used.
    if (place.index >= 0 && place.index < dataSet->FieldCount()) {
        TField *f = dataSet->Fields(place.index);
        const QString &known = f->FieldName();
        if (known.size() == name.size() &&
            std::memcmp(known.constData(), name.constData(), std::size_t(name.size()) * sizeof(QChar)) == 0)
            return f;
        place.index = -2; // asked by another spelling: searched each time
    }
    TField *f = dataSet->FindField(name);
    // Only -1 may be replaced: after -2 the found field has another spelling, and storing its
    // index would only fail the comparison again.
    if (f && place.index == -1)
        place.index = f->Index();
    return f;
}

// A missing data set, a missing field and a null all give an empty text, so a caller cannot tell
// them apart.
QString UnloadText(TDataSet *dataSet, const QString &name)
{
    TField *f = UnloadField(dataSet, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Reads flags that some tables keep as Boolean and others as text. "true" counts in any case of
// letters, while "T" and "Да" must be written just so; all other texts, and null, are false.
bool UnloadFlag(TDataSet *dataSet, const QString &name)
{
    TField *f = UnloadField(dataSet, name);
    if (!f || f->IsNull())
        return false;
    if (f->DataType() == ftBoolean)
        return f->AsBoolean();
    const QString text = f->AsString().trimmed();
    return text == u"1" || text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"T" || text == u"Да";
}

// One copy for the whole program, made at the first call. IsSbrssFieldAllowed reads its `head` for
// the receivers whose name contains "_1".
TUnloadDtsTables &StoredUnloadDts()
{
    static TUnloadDtsTables tables;
    return tables;
}

// Returns 0 when the file or record has no rule of its own and the Output setting of the row's
// control decides, 1 when the field is held back, and 3 when it goes out without asking that
// setting.
int GetFieldOutputVerdict(const QString &fileName, const QString &field, TDataSet *source)
{
    if (fileName.compare(u"DBRTRANS.DBF", Qt::CaseInsensitive) == 0) {
        const QString ngr = UnloadText(source, QStringLiteral("NGR"));
        const QString key = MakeDkdFieldKey(ngr, field);
        return IsFieldExported(GetDeclFormSettingsType(GetDkdGraphCode(ngr)), key) ? 3 : 1;
    }
    if (fileName.compare(u"DBRTECHD.DBF", Qt::CaseInsensitive) == 0) {
        // the box 44 point of the record decides by its Output settings
        const TPunktItem *punkt = source ? FindG44PunktForDataset(Punkts(), source) : nullptr;
        // A record that belongs to no point falls back to the ordinary Output setting.
        if (!punkt)
            return 0;
        const int form = punkt->ParentId > 0 ? punkt->ParentId : punkt->Id; // the point's sheet form
        return IsFieldExported(GetDeclFormSettingsType(form), GetOutTypeTableKey(punkt) + u':' + field) ? 3
                                                                                                        : 1;
    }
    return 0;
}

// Limits the SBRSS files to their key fields when the value declaration is marked IsEQ and the
// setting CfgUnloadDts1Part1 is on. Files with other names pass at once.
bool IsSbrssFieldAllowed(const QString &fileName, const QString &field, const QString &receiver)
{
    if (fileName.left(5).toUpper() != u"SBRSS")
        return true;
    bool equal = false;
    bool form1 = true;
    // The receiver's name decides which value declaration is asked: with "_1" the stored one,
    // which is treated as form 1, otherwise the current one of dm with its real form.
    if (receiver.contains(u"_1")) {
        equal = UnloadFlag(StoredUnloadDts().head, QStringLiteral("IsEQ"));
    } else {
        equal = UnloadFlag(dm ? dm->dts : nullptr, QStringLiteral("IsEQ"));
        form1 = IsDtsForm1();
    }
    if (!equal || !CfgUnloadDts1Part1())
        return true;
    static const QStringList keys{QStringLiteral("G071"), QStringLiteral("G072"), QStringLiteral("G073"),
                                  QStringLiteral("G32"), QStringLiteral("CH")};
    // With the limit in force G32 still passes, D11_KODV passes for form 1 only, and any other
    // field is held back. The comparison minds the case.
    return keys.contains(field) || (form1 && field == u"D11_KODV");
}

QVariant FieldToUnloadValue(TField *field)
{
    if (!field)
        return QString();
    // A fraction goes as its shown text, so receivers and the DBF record get the digits the user
    // sees. With a point as separator "12.5" goes as text, while "12" and "1.5E-7" go as the
    // field's own value, and so does a null, whose text has no separator.
    if (field->DataType() == ftFloat || field->DataType() == ftCurrency || field->DataType() == ftBCD) {
        const QString text = field->AsString();
        if (text.contains(FormatSettings().decimalSeparator) && !text.contains(u'E', Qt::CaseInsensitive))
            return text;
    }
    return field->AsVariant();
}

namespace {

// Which common value a field name asks for: a property of the name alone,
// worked out once per name (asked for every field of every record).
enum class TCommonFieldKind : unsigned char {
    None,    // not a common value
    G24Rule, // boxes 22 and 42 under the box 24 rule ("G222", "G42", "K222", "K42" in any case)
    TYP_DTC,
    DMODIFY,
    TMODIFY,
    G024IN,
    G024N,
    G31_82,
    G36,
    G37,
    G071,
    G072,
    G073,
    G30,
    GB_KD,
    G44INDMARK,
};

TCommonFieldKind CommonFieldKindClassified(const QString &name)
{
    static const QHash<QString, TCommonFieldKind> named{
        {QStringLiteral("TYP_DTC"), TCommonFieldKind::TYP_DTC},
        {QStringLiteral("DMODIFY"), TCommonFieldKind::DMODIFY},
        {QStringLiteral("TMODIFY"), TCommonFieldKind::TMODIFY},
        {QStringLiteral("G024IN"), TCommonFieldKind::G024IN},
        {QStringLiteral("G024N"), TCommonFieldKind::G024N},
        {QStringLiteral("G31_82"), TCommonFieldKind::G31_82},
        {QStringLiteral("G36"), TCommonFieldKind::G36},
        {QStringLiteral("G37"), TCommonFieldKind::G37},
        {QStringLiteral("G071"), TCommonFieldKind::G071},
        {QStringLiteral("G072"), TCommonFieldKind::G072},
        {QStringLiteral("G073"), TCommonFieldKind::G073},
        {QStringLiteral("G30"), TCommonFieldKind::G30},
        {QStringLiteral("G30A"), TCommonFieldKind::G30},
        {QStringLiteral("GB_KD"), TCommonFieldKind::GB_KD},
        {QStringLiteral("G44INDMARK"), TCommonFieldKind::G44INDMARK},
    };
    TCommonFieldKind kind = named.value(name, TCommonFieldKind::None);
    // Only these four names are accepted in any case of letters. The length check spares the
    // comparisons for most longer names.
    if (kind == TCommonFieldKind::None && name.size() <= 4 &&
        (name.compare(u"G222", Qt::CaseInsensitive) == 0 || name.compare(u"G42", Qt::CaseInsensitive) == 0 ||
         name.compare(u"K222", Qt::CaseInsensitive) == 0 || name.compare(u"K42", Qt::CaseInsensitive) == 0))
        kind = TCommonFieldKind::G24Rule;
    return kind;
}

// Needs no generation stamp, since the kind follows from the name alone and holds for the whole
// program run.
TUnloadNameKinds<TCommonFieldKind> s_commonFieldKinds;

TCommonFieldKind CommonFieldKindOf(const QString &field)
{
    return s_commonFieldKinds.Of(field, CommonFieldKindClassified);
}

} // namespace

// Gives the fields whose value is worked out and not copied. False means that the caller should
// look in its source as usual. The unnamed flag is left as the caller set it, and `source` is used
// for G44INDMARK only.
bool CommonUnloadFieldValue(const QString &field, QVariant &value, bool &, TDataSet *source)
{
    const TCommonFieldKind kind = CommonFieldKindOf(field);
    if (kind == TCommonFieldKind::None)
        return false;
    TDataSet *decl = dm ? dm->Decl : nullptr;
    if (kind == TCommonFieldKind::TYP_DTC) {
        // An empty text stands for no value declaration: the DBF field then stays unwritten, while
        // the receivers still get the empty value.
        value = UnloadFieldsDeclHasDts() ? QStringLiteral("1") : QString();
    } else if (kind == TCommonFieldKind::DMODIFY) {
        value = QDateTime::currentDateTime();
    } else if (kind == TCommonFieldKind::TMODIFY) {
        value = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    } else if (kind == TCommonFieldKind::G024IN) {
        value = UnloadText(decl, QStringLiteral("G021N1"));
    } else if (kind == TCommonFieldKind::G024N) {
        value = UnloadText(decl, QStringLiteral("G021N"));
    } else if (kind == TCommonFieldKind::G31_82) {
        value = UnloadEdIzmCode(UnloadText(UnloadFieldsGoods(), QStringLiteral("G315CN")));
    } else if (kind == TCommonFieldKind::G36) {
        value = UnloadFieldsG36();
    } else if (kind == TCommonFieldKind::G37) {
        value = UnloadFieldsG37();
    } else if (kind == TCommonFieldKind::G071) {
        value = UnloadFieldsNumberParts().code;
    } else if (kind == TCommonFieldKind::G072) {
        value = UnloadFieldsNumberParts().date;
    } else if (kind == TCommonFieldKind::G073) {
        value = UnloadFieldsNumberParts().tail;
    } else if (kind == TCommonFieldKind::G30) {
        // Read under the name that was asked for, because G30 and G30A share this kind.
        value = UnloadText(decl, field);
    } else if (kind == TCommonFieldKind::GB_KD) {
        TField *f = UnloadField(decl, QStringLiteral("GB22"));
        value = f ? f->AsVariant() : QVariant();
    } else if (kind == TCommonFieldKind::G24Rule) {
        static TUnloadFieldRef ndField("ND");
        const QString nd = ndField.Text(decl);
        // asked for every goods item: the last declaration's answer is kept at hand
        static struct
        {
            int generation = -1;
            QString nd;
            bool rule = false;
        } last;
        const int generation = UnloadConfigGeneration();
        // Two levels: `last` answers for the same declaration without building a key, and
        // UnloadMemo keeps the answers of the declarations seen earlier in this scope.
        if (generation < 0 || last.generation != generation || last.nd != nd) {
            last.rule = UnloadMemo(QStringLiteral("G24Rule|") + nd, [] {
                            return QVariant(CheckDeclG24Rule());
                        }).toBool();
            last.generation = generation;
            last.nd = nd;
        }
        // Without the rule the field is not a common value after all, and the source's own content
        // goes out.
        if (!last.rule)
            return false;
        // A number and so not empty: the zero is really written and not skipped.
        value = 0;
    } else if (kind == TCommonFieldKind::G44INDMARK) {
        TField *f = UnloadField(source, field);
        if (!f)
            return false;
        // A mark "1" turns to 0 only with the setting on, a map version of 53 or more, and a
        // declaration that does not meet both type condition 7 and IsDeclFrom20250401. With map
        // version 52 the "1" goes out unchanged.
        const bool replace = f->AsString().trimmed() == u"1" && CfgReplaceSignX() &&
                             GetXmlMapVersion() > 52 && !(IsDeclTypeCond7() && dm->IsDeclFrom20250401());
        value = replace ? QVariant(0) : f->AsVariant();
    } else {
        return false;
    }
    return true;
}

QString UnloadEdIzmCode(const QString &shortName)
{
    // the goods items of a declaration mostly share a few units: the last answer is kept at hand
    static struct
    {
        int generation = -1;
        QString name;
        QString code;
    } last;
    const int generation = UnloadConfigGeneration();
    // The stamp is checked for being non-negative as well: outside a scope `last` also carries -1,
    // and the equality alone would let an old answer through.
    if (generation >= 0 && last.generation == generation && last.name == shortName)
        return last.code;
    last.generation = generation;
    last.name = shortName;
    last.code = UnloadMemo(QStringLiteral("EDIZM|") + shortName, [&] {
                    return QVariant(GetEdIzmCodeByName(shortName, QString()));
                }).toString();
    return last.code;
}

// A data set without the field is left as it is, with no error. Bringing the data set into edit
// state is the caller's part.
void SetFieldTextIfPresent(TDataSet *dataSet, const QString &fieldName, const QString &text)
{
    if (TField *f = UnloadField(dataSet, fieldName))
        f->SetAsString(text);
}

namespace {

// What one table write resolves once per configuration row: the DBF field,
// the source field and the register field of INFIELD.
struct TUnloadCopyPlan
{
    int generation = -1;
    const TDbfTable *table = nullptr;
    TDataSet *source = nullptr;
    QString file;
    // A copy, so the plan does not depend on the cache that UnloCfgRows answers from.
    TUnloCfgRows rows;
    // This list and the others up to `exported` run parallel to `rows`: entry i of each belongs to
    // row i. An index of -1 marks a configured field the DBF table does not have.
    QList<int> dbfIndex;
    QList<TField *> inField;
    QList<TField *> regField;
    // a float source into a DBF number field: written as its value where that gives the text's bytes
    QList<bool> numberAsIs;
    bool verdicts = false; // the file's fields are output by the verdicts of GetFieldOutputVerdict
    bool sbrss = false;    // a customs value declaration's file (IsSbrssFieldAllowed)
    int settingsType = 0;
    QList<signed char> exported; // the row's Output setting under settingsType; -1 not read yet
};

// the plans of a few files written record by record in turn (the cards' three files in one walk)
std::array<TUnloadCopyPlan, 4> s_unloadCopyPlans;
// The places are taken in turn, so a fifth file replaces the plan made first.
std::size_t s_unloadCopyPlanNext = 0;

const TUnloadCopyPlan &UnloadCopyPlan(TUnloadDbf &dbf, TDataSet *source, int arm, const QString &fileName)
{
    const int generation = UnloadConfigGeneration();
    // Outside a scope no plan is reused: each record gets a fresh one, as the configuration may
    // have changed in between.
    if (generation >= 0)
        for (TUnloadCopyPlan &known : s_unloadCopyPlans)
            if (known.generation == generation && known.table == dbf.Table() && known.source == source &&
                known.file == fileName)
                return known;
    TUnloadCopyPlan &p = s_unloadCopyPlans[s_unloadCopyPlanNext];
    s_unloadCopyPlanNext = (s_unloadCopyPlanNext + 1) % s_unloadCopyPlans.size();
    p = {};
    p.generation = generation;
    p.table = dbf.Table();
    p.source = source;
    p.file = fileName;
    TUnloCfgRows uncached;
    p.rows = UnloCfgRows(arm, fileName, uncached);
    TDataSet *decl = dm ? dm->Decl : nullptr;
    TDataSet *reg = dm ? dm->decl_reg : nullptr;
    const bool sbrss = fileName.startsWith(u"SBRSS", Qt::CaseInsensitive);
    p.sbrss = sbrss;
    p.verdicts = fileName.compare(u"DBRTRANS.DBF", Qt::CaseInsensitive) == 0 ||
                 fileName.compare(u"DBRTECHD.DBF", Qt::CaseInsensitive) == 0;
    for (const TUnloCfgRow &row : std::as_const(p.rows)) {
        const int index = dbf.FieldIndex(row.outField);
        // The pointer is kept with the plan, so the fields of the source must not be made anew
        // while records are being written from it in the same scope.
        TField *in = UnloadField(source, row.inField);
        p.dbfIndex.append(index);
        p.inField.append(in);
        // The registration table is a second place to look only when the declaration itself is the
        // source; other sources have no such fallback.
        p.regField.append(source && source == decl ? UnloadField(reg, row.inField) : nullptr);
        const TDbfFieldType type =
            index >= 0 ? dbf.Table()->Fields().at(index).type : TDbfFieldType::Character;
        const bool floatIn =
            in && (in->DataType() == ftFloat || in->DataType() == ftCurrency || in->DataType() == ftBCD);
        // The direct way skips everything that follows in the row's loop. SBRSS files, which still
        // need IsSbrssFieldAllowed, and the declaration's G27, which is replaced from decl_reg,
        // are therefore kept off it.
        p.numberAsIs.append(floatIn && (type == TDbfFieldType::Numeric || type == TDbfFieldType::Float) &&
                            !sbrss && !(source == decl && row.inField == u"G27"));
    }
    p.exported = QList<signed char>(p.rows.size(), -1);
    return p;
}

} // namespace

bool CopyFieldsByUnloadConfig(TUnloadDbf &dbf, TDataSet *source, int arm, const QString &receiver,
                              const TSettingsTypeFunc &settingsTypeFunc,
                              const TUnloadFieldValueFunc &fieldValue, const QString &fileName, int)
{
    const QString table = receiver.isEmpty() ? fileName : receiver;
    // The plan is written to here: its Output answers are filled in as rows are first asked for.
    TUnloadCopyPlan &plan = const_cast<TUnloadCopyPlan &>(UnloadCopyPlan(dbf, source, arm, fileName));
    const int settingsType = settingsTypeFunc ? settingsTypeFunc() : 0;
    // The type may change from record to record, as settingsTypeFunc is asked each time; the
    // Output answers belong to the old type and are forgotten.
    if (plan.settingsType != settingsType) {
        plan.settingsType = settingsType;
        plan.exported.fill(-1);
    }
    // the Output setting of a row's control, read once per table write
    const auto exported = [&](qsizetype i) {
        signed char &e = plan.exported[i];
        // -1 means not asked yet. Outside a scope the setting is asked every time.
        if (e < 0 || plan.generation < 0)
            e = IsFieldExported(settingsType, plan.rows.at(i).inControl) ? 1 : 0;
        return e == 1;
    };
    TDataSet *decl = dm ? dm->Decl : nullptr;
    TDataSet *reg = dm ? dm->decl_reg : nullptr;
    const bool verdicts = plan.verdicts;
    const bool sbrss = plan.sbrss;
    // receivers are set up before an export: without one no field is told
    const bool received = UnloadHasReceivers();
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        const TUnloCfgRow &row = plan.rows.at(i);
        QVariant value;
        try {
            // Verdict 3 passes even when the control is not marked for output; the row's own
            // switch below still applies to it.
            const int verdict = verdicts ? GetFieldOutputVerdict(fileName, row.outField, source) : 0;
            if (verdict == 1 || (verdict == 0 && !exported(i)))
                continue;
            if (!row.out)
                continue;
            bool ok = true;
            // The caller's function comes first, then the source field, then the registration
            // field. A function that returns true has given the final value, even an empty one,
            // and may clear `ok` to drop the field.
            if (!(fieldValue && fieldValue(row.outField, value, ok, source))) {
                if (TField *in = plan.inField.at(i)) {
                    // without receivers a number needs no text
                    if (!received && plan.numberAsIs.at(i) &&
                        UnloadFieldsWriteShortNumber(dbf, plan.dbfIndex.at(i), in))
                        continue;
                    value = FieldToUnloadValue(in);
                    // G27 of the declaration is taken from the registration table when that has
                    // the field, even if it is null there.
                    if (source == decl && row.inField == u"G27")
                        if (TField *g27 = UnloadField(reg, QStringLiteral("G27")))
                            value = g27->AsVariant();
                } else if (TField *regField = plan.regField.at(i)) {
                    value = regField->AsVariant();
                } else {
                    ok = false;
                }
            }
            const int index = plan.dbfIndex.at(i);
            const TDbfField *f = index >= 0 ? &dbf.Table()->Fields().at(index) : nullptr;
            // An empty date is dropped altogether. Other empty values are only kept out of the DBF
            // record and still go to the receivers below.
            if (f && ok && UnloadFieldsIsDateField(*f))
                ok = !UnloadFieldsIsEmpty(value);
            if (ok && sbrss)
                ok = IsSbrssFieldAllowed(fileName, row.outField, receiver);
            // A field the DBF table lacks is not told to the receivers either.
            if (!ok || !f)
                continue;
            if (!UnloadFieldsIsEmpty(value))
                UnloadFieldsWrite(dbf, *f, index, value, fileName);
            // Has its own handler so that the warning names the file and the XML side; the value
            // already written to the DBF record stays.
            try {
                if (received)
                    UnloadSetField(table, row.outField, value);
            } catch (const std::exception &e) {
                ShowWarningMsg(UnloadFieldsWarning(e, row.outField, value) + QStringLiteral("\r\nXML ") +
                               fileName);
            }
        } catch (const std::exception &e) {
            // The failure of one field is shown and the loop goes on with the next row, so the
            // record keeps all its other fields.
            ShowWarningMsg(UnloadFieldsWarning(e, row.outField, value));
        }
    }
    // True in every case, also when fields were refused or skipped; the result says nothing about
    // their success.
    return true;
}
