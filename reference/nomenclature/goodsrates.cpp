// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/goodsrates.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_dbparams.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "data/intf/dbtools.h"
#include "data/services/zrn_dbtools.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedrows.h"
#include "reference/nomenclature/ratetexts.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// Names the question of ReplaceAllRatesWithBase for AskYesNoRememberedValue, so the text of the
// question can be edited without touching the key.
const QString s_goodsRatesAllKey = QStringLiteral("{9AC2676D-E61E-439A-8CFB-30B9A0E23E00}");

// A null dataset and a missing field both read as empty text, which lets the callers work on goods
// tables of different layouts. A caller that must tell "no field" from "empty value" has to use
// FindField itself.
QString GoodsRatesText(TDataSet *ds, const char *field)
{
    const TField *f = ds ? ds->FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString() : QString();
}

// Deletes the other-country rows of the goods item (ND when the table has it, G32).
void GoodsRatesDeleteCountryRows(TDataSet *rows, const QString &nd, const QString &g32)
{
    // A missing column drops its condition instead of failing: without ND the rows are matched by
    // G32 alone, and without both columns every row matches. An empty nd does the same for ND, so
    // nd "" with g32 "2" removes the rows of item 2 whatever their ND.
    const TField *ndField = rows->FindField(QStringLiteral("ND"));
    const TField *g32Field = rows->FindField(QStringLiteral("G32"));
    rows->First();
    while (!rows->Eof()) {
        const bool mine = (!g32Field || g32Field->AsString() == g32) &&
                          (!ndField || nd.isEmpty() || ndField->AsString() == nd);
        // Delete leaves the cursor on the row that followed, so Next is called only for a kept
        // row; calling it after Delete as well would skip a row unexamined.
        if (mine)
            rows->Delete();
        else
            rows->Next();
    }
}

// Rewrites the country rows of the current goods item. The old rows go first, before the country
// is known, so an item without a recognised country, or whose country has no rate in the version,
// ends with no row at all.
void GoodsRatesReplaceCountry(int version, TDataSet *goods, TDataSet *rows, const QString &nd)
{
    const QString code = GoodsRatesText(goods, "G33");
    const QString g32 = GoodsRatesText(goods, "G32");
    GoodsRatesDeleteCountryRows(rows, nd, g32);
    const QString country = GoodsRatesCountryCode(GoodsRatesText(goods, "G34"));
    if (country.isEmpty() || !dm_tnved)
        return;
    std::unique_ptr<TcdsQuery> q = dm_tnved->OpenTnvedCCRow(version, code, country);
    // Stops at the first row with a MIN, so at most one row is added for an item; rows with a null
    // MIN carry no rate and are passed over.
    for (; q && !q->Eof(); q->Next()) {
        if (q->FieldByName(QStringLiteral("MIN"))->IsNull())
            continue;
        rows->Append();
        // Writes only the columns the table has, so a table without ND, for example, takes the
        // same row with that value left out.
        const auto put = [rows](const char *field, const QString &value) {
            if (TField *f = rows->FindField(QLatin1String(field)))
                f->SetAsString(value);
        };
        put("ND", nd);
        put("CODE", code);
        put("G32", g32);
        // The sign of the other-country rate; the same 30 selects these rows from TNVEDCC in
        // ReadCodes and leads ReplaceRateWithBase to this function.
        put("PRZ", QStringLiteral("30"));
        put("CC", country);
        for (const char *f : {"MIN", "MAX", "TYPEMIN", "TYPEMAX", "SIGN", "SIGN2", "MIN2", "TYPEMIN2"})
            put(f, GoodsRatesText(q.get(), f));
        rows->Post();
        break;
    }
}

} // namespace

// The position in the array is the sign. Signs not filled in below, 4 or 8 for example, have an
// empty list, so the loops over it simply do nothing; a sign outside 0..35 gets the same answer.
// Sign 30 is empty on purpose of the design here: its rates are rows of a separate table, written
// by GoodsRatesReplaceCountry.
const QStringList &GoodsRatesReplaceFields(int sign)
{
    static const std::array<QStringList, 36> fields = [] {
        std::array<QStringList, 36> f;
        f[0] = {"EXP", "EXPEDI", "EXP2", "EXPEDI2", "EXPCODE", "EXPSIGN", "EXP3", "EXPEDI3", "EXPSIGN2"};
        // the preference is part of the duty's text: the base rate's, or none
        f[1] = {"IMP", "IMPEDI", "IMP2", "IMPEDI2", "IMPSIGN", "IMP3", "IMPEDI3", "IMPSIGN2", "IMPPREF"};
        f[2] = {"AKC", "AKC2", "AKCSIGN", "AKCEDI", "AKCEDI2", "AKC3", "AKCEDI3", "AKCSIGN2", "AKCCODE"};
        f[3] = {"NDS", "NDSEDI"};
        f[5] = {"NOPREF"};
        f[6] = {"LICEXP"};
        f[7] = {"LICIMP"};
        f[11] = {"SAFETY"};
        f[19] = {"IMPDEMP", "IMPDEMP2", "IMPDEMPSIGN", "IMPDEMPEDI", "IMPDEMPEDI2"};
        f[21] = {"REG"};
        f[22] = {"FEES", "FEESEDI"};
        f[28] = {"MARK"};
        f[29] = {"ECO"};
        f[32] = {"PREF92"};
        f[33] = {"TRACE", "TRACEEDI"};
        f[34] = {"PENEXP"};
        f[35] = {"PENIMP"};
        return f;
    }();
    // Static because the function returns a reference, which has to outlive the call.
    static const QStringList none;
    return sign >= 0 && sign < 36 ? fields[sign] : none;
}

TGoodsRatesBaseRows::TGoodsRatesBaseRows(int version) : m_version(version) {}

TGoodsRatesBaseRows::~TGoodsRatesBaseRows() = default;

// Answers from the cache and queries the version once per code. The returned dataset belongs to
// this object and must not be used after it is gone.
TDataSet *TGoodsRatesBaseRows::Row(const QString &code)
{
    auto found = m_rows.find(code);
    if (found == m_rows.end()) {
        std::shared_ptr<TcdsQuery> row;
        if (dm_tnved && !code.isEmpty())
            row = dm_tnved->OpenTnvedRow(m_version, code);
        // An empty result is stored as null, so a code the version lacks is also asked for only
        // once and callers need to test nothing but the pointer.
        if (row && row->IsEmpty())
            row.reset();
        found = m_rows.insert(code, row);
    }
    return found.value().get();
}

// Brings both spellings of a country to the numeric one that the country rates are keyed by: " 156
// " is trimmed and returned as "156" without a lookup, while "CN" is searched in OKSMT by ABC2 and
// answered with its KOD. An empty or unknown country gives empty text.
QString GoodsRatesCountryCode(const QString &g34)
{
    const QString country = g34.trimmed();
    if (country.isEmpty())
        return QString();
    if (country.size() == 3 && country.front().isDigit())
        return country;
    QVariant kod;
    ServerLookup(QStringLiteral("OKSMT"), QStringLiteral("KOD"), QStringLiteral("ABC2"), kod, QVariant(),
                 {TVarRec(country)});
    return kod.isNull() ? QString() : kod.toString();
}

// Works on the current goods row and does not post it; that is left to the caller. A caller going
// through several items can pass its own `rows`, so that items with the same code share one query.
void ReplaceRateWithBase(int version, int sign, TDataSet *goods, TDataSet *goodsCountries,
                         TGoodsRatesBaseRows *rows, const QString &nd)
{
    if (!goods || goods->IsEmpty())
        return;
    // Holds the temporary cache to the end of the function, since `base` below points to a dataset
    // it owns.
    std::unique_ptr<TGoodsRatesBaseRows> own;
    if (!rows) {
        own = std::make_unique<TGoodsRatesBaseRows>(version);
        rows = own.get();
    }
    TDataSet *base = rows->Row(GoodsRatesText(goods, "G33"));
    if (!base)
        return; // the version lacks the code
    // Checked after the base row is found, so for a code the version lacks the item's country rows
    // stay as they are.
    if (sign == 30) {
        if (goodsCountries)
            GoodsRatesReplaceCountry(version, goods, goodsCountries, nd);
        return;
    }
    // A field is copied only when both tables have it. An empty base value is copied too and
    // clears the item's, sign 29 being the exception.
    for (const QString &name : GoodsRatesReplaceFields(sign)) {
        TField *target = goods->FindField(name);
        const TField *source = base->FindField(name);
        if (!target || !source)
            continue;
        // the nomenclature without an environmental fee leaves the item's alone
        if (sign == 29 && source->IsNull())
            continue;
        UpdateFieldString(target, source->AsString());
    }
}

// The question comes before any change, so false means that the goods are untouched; true means
// that the walk was carried out.
bool ReplaceAllRatesWithBase(int version, TDataSet *goods, TDataSet *goodsCountries, const QString &nd)
{
    if (!AskYesNoRememberedValue(
            QStringLiteral("Внимание! Будут изменены ставки по всем товарам. Продолжаем?"),
            s_goodsRatesAllKey, QString(), idYes))
        return false;
    ReplaceRatesOfAllGoods(version, goods, goodsCountries, nd);
    return true;
}

// Gives each goods row the values ReplaceRateWithBase would set sign by sign, country rows
// included, but asks nothing and posts each changed row before moving on.
void ReplaceRatesOfAllGoods(int version, TDataSet *goods, TDataSet *goodsCountries, const QString &nd)
{
    if (!goods)
        return;
    TGoodsRatesBaseRows rows(version);
    // Only a TcdsTable can keep its position and batch its posts. Any other dataset is walked
    // without them and is left at its end.
    auto *table = qobject_cast<TcdsTable *>(goods);
    const QVariant position = table ? table->BeginKeepPosition() : QVariant();
    goods->DisableControls();
    if (table)
        table->BeginBatchPost();
    // Runs on every way out, an exception included, and undoes the setup in order: the pending row
    // is posted while the batch is still open, then the batch ends, the position is restored, and
    // the controls are enabled last so that they see the final state.
    const auto done = qScopeGuard([&] {
        // Nothing may escape from here: the guard's destructor is noexcept, and an exception
        // leaving it would end the program.
        try {
            if (IsEditState(goods->State()))
                goods->Post();
        } catch (...) {
            goods->Cancel(); // the error that stopped the walk is the one reported
        }
        if (table) {
            table->EndBatchPost();
            table->EndKeepPosition(position);
        }
        goods->EnableControls();
    });
    // the goods fields of the signs found once, the base values once per code
    struct TTarget
    {
        QString Name;
        TField *Field;
        bool Eco;
    };
    // Resolved before the walk because a search by name for every field of every row would be
    // repeated work. The order matters afterwards: entry i here belongs to entry i of each cached
    // value list.
    std::vector<TTarget> targets;
    for (int sign = 0; sign < 36; ++sign)
        for (const QString &name : GoodsRatesReplaceFields(sign))
            if (TField *f = goods->FindField(name))
                targets.push_back({name, f, sign == 29});
    // By goods code, with three cases: a null pointer when the version lacks the code, an empty
    // optional for a field to be left alone, and a text to be written, which may itself be empty.
    QHash<QString, std::shared_ptr<std::vector<std::optional<QString>>>> values;
    TField *g33 = goods->FindField(QStringLiteral("G33"));
    for (goods->First(); !goods->Eof(); goods->Next()) {
        // Without a G33 column the code is empty, Row answers null, and the row passes unchanged.
        const QString code = g33 ? g33->AsString() : QString();
        auto known = values.find(code);
        if (known == values.end()) {
            std::shared_ptr<std::vector<std::optional<QString>>> row;
            if (TDataSet *base = rows.Row(code)) {
                row = std::make_shared<std::vector<std::optional<QString>>>();
                for (const TTarget &t : targets) {
                    const TField *source = base->FindField(t.Name);
                    // the nomenclature without an environmental fee leaves the item's alone
                    if (!source || (t.Eco && source->IsNull()))
                        row->emplace_back();
                    else
                        row->emplace_back(source->AsString());
                }
            }
            // Stored even when null, so further goods with an unknown code skip the lookup.
            known = values.insert(code, row);
        }
        if (const auto &row = known.value()) {
            for (std::size_t i = 0; i < targets.size(); ++i)
                if ((*row)[i])
                    UpdateFieldString(targets[i].Field, *(*row)[i]);
            if (goodsCountries)
                GoodsRatesReplaceCountry(version, goods, goodsCountries, nd);
        }
        // Rows that nothing has put into edit state are not posted. The test comes before Next,
        // which would otherwise move off a row still being edited.
        if (IsEditState(goods->State()))
            goods->Post();
    }
}

// The nomenclature's texts for one code and country, listed by sign. The number beside each text
// tells its kind: 0 for the base rate, 1 for an alternative one. The base entry is added first,
// and CompareRow relies on the numbers to rank a match.
struct TGoodsRatesAnalysis::TCodeTexts
{
    std::array<QList<QPair<QString, int>>, 36> Signs;
};

// With no signs given m_wanted stays unset, which the other methods read as "every sign", while
// CompareRow then has nothing to compare. m_shown holds the valid signs without repeats: {30, 30,
// 40} gives {30}. CompareRow counts on that when it looks for stale marks.
TGoodsRatesAnalysis::TGoodsRatesAnalysis(int version, QList<int> signs)
    : m_version(version), m_signs(std::move(signs))
{
    // only the texts of the signs compared are built
    if (!m_signs.isEmpty()) {
        m_wanted.emplace();
        m_wanted->fill(false);
        for (const int sign : std::as_const(m_signs))
            if (sign >= 0 && sign < 36 && !(*m_wanted)[sign]) {
                (*m_wanted)[sign] = true;
                m_shown.append(sign);
            }
    }
}

TGoodsRatesAnalysis::~TGoodsRatesAnalysis() = default;

// Rows as the driver hands them over, by the texts of their key columns; a
// value reads as the field of a query of that one row would read it.
struct TGoodsRatesValueRows
{
    QHash<QString, int> Columns; // by upper-case name
    QHash<QString, QVariantList> Rows;
    // The key is the address of the name, not its text, so names must be literals that live as
    // long as the program; a reused buffer would find the column of an earlier name. Column
    // numbers, the -1 of a missing one included, are kept, so Columns has to be filled before the
    // first read.
    mutable QHash<const void *, int> Read; // the columns the readers asked for, by the literal

    // Also builds the key texts in GoodsRatesReadValues, so a numeric key column still matches a
    // code given as text. Null becomes empty text.
    static QString Text(const QVariant &value)
    {
        if (value.isNull())
            return QString();
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
            return QString::number(value.toLongLong());
        case QMetaType::Double:
            return FloatToStr(value.toDouble());
        default:
            return value.toString();
        }
    }
    // Points into the hash and holds only until Rows is changed; ReadCodes fills it completely
    // before gather looks anything up.
    const QVariantList *Find(const QString &key) const
    {
        const auto it = Rows.constFind(key);
        return it == Rows.constEnd() ? nullptr : &*it;
    }
    // The reader keeps references to this object and to the row, so both must outlive it. A
    // missing column reads as empty when optional and raises an error when required.
    TTnvRateReader Reader(const QVariantList &row) const
    {
        return [this, &row](const char *name, bool optional) {
            auto it = Read.constFind(name);
            if (it == Read.constEnd())
                it = Read.insert(name, Columns.value(QString::fromLatin1(name).toUpper(), -1));
            if (*it < 0) {
                if (!optional)
                    DatabaseError(QStringLiteral("Field '%1' not found").arg(QLatin1String(name)));
                return QString();
            }
            return Text(row.at(*it));
        };
    }
};

// The rows ReadCodes read: each table ordered by its code for a range per
// code, or (from a driver in this process) the rows by code and by code and country.
struct TGoodsRatesAnalysis::TRead
{
    // The codes asked for, not just those found. This is how gather tells a code read without
    // result, which needs no further query, from one not read at all.
    QSet<QString> Codes;
    std::unique_ptr<TcdsQuery> Rows, Countries, Alternatives;
    // True when both tables came as plain rows: then RowValues and CountryValues are used, and
    // Rows and Countries stay null.
    bool Values = false;
    TGoodsRatesValueRows RowValues, CountryValues;
};

namespace {

const QString s_goodsRatesAltSql = QStringLiteral(
    "select * from Tnvedall where (0=0) and priznak not in (15, 24, 25, 26, 14, 27) and (prim is not "
    "Null) and (prim <> 0)");

// The alternative rate of the current row as its sign's text.
void GoodsRatesAppendAlternative(TDataSet *alt, std::array<QList<QPair<QString, int>>, 36> &signs)
{
    const auto text = [alt](const char *f) { return GoodsRatesText(alt, f); };
    const int sign = alt->FieldByName(QStringLiteral("PRIZNAK"))->AsInteger();
    // The sign comes from the table and is used as an index into 36 lists, so any other value is
    // dropped here.
    if (sign < 0 || sign >= 36)
        return;
    signs[sign].append({BuildRateText(sign, text("MIN"), text("TYPEMIN"), text("MAX"), text("TYPEMAX"),
                                      text("MIN2"), text("TYPEMIN2"), text("PREF"), text("SIGN"),
                                      text("SIGN2"), QString(), text("TAMPLAT"), QString()),
                        1});
}

// The codes of one statement: the drivers find its parameters through an
// index, so one long statement costs less than a few short ones.
constexpr int s_goodsRatesChunk = 400;

// The statement of the codes from `from` on (a few hundred a statement), the codes bound.
QString GoodsRatesChunkText(const QString &select, int count)
{
    // Expects a select that already has its "where", and at least one code, since the list may not
    // be empty. For a count of 3 it adds " and CODE in (:C0,:C1,:C2)"; the numbers start at 0 in
    // every statement.
    QString text = select + QStringLiteral(" and CODE in (");
    for (int i = 0; i < count; ++i)
        text += (i ? QStringLiteral(",:C") : QStringLiteral(":C")) + QString::number(i);
    return text + u')';
}

// Returns the query bound but not open. With 850 codes the calls cover 0..399, 400..799 and
// 800..849.
std::unique_ptr<TcdsQuery> GoodsRatesChunkQuery(TcdsTable *table, const QString &select, int version,
                                                const QStringList &codes, int from)
{
    const int to = std::min<int>(codes.size(), from + s_goodsRatesChunk);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->SetSQLText(GoodsRatesChunkText(select, to - from));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    // the codes' markers by their numbers: a search by name for each of a few hundred would cost more
    const TParams &params = q->Params();
    // Marker C12 takes codes[from + 12]. VERSION, bound above, does not start with C and is passed
    // over.
    for (int p = 0; p < params.Count(); ++p) {
        TParam *param = params.Items(p);
        bool numbered = false;
        const int at =
            param->Name().startsWith(u'C') ? QStringView(param->Name()).mid(1).toInt(&numbered) : -1;
        if (numbered && at >= 0 && from + at < to)
            param->SetAsString(codes[from + at]);
    }
    return q;
}

// The rows of the codes through the driver, each kept under the texts of its
// key columns joined by "|" (the first row of a key); false without a driver
// in this process.
bool GoodsRatesReadValues(TcdsTable *table, const QString &select, int version, const QStringList &codes,
                          const QStringList &keys, TGoodsRatesValueRows &out)
{
    QString database;
    const ComPtr<IDBQueryRows> driver = TnvedRowsDriver(table, &database);
    // Leaves `out` untouched, so the caller can turn to the datasets. Once there is a driver the
    // answer is true even if no code has a row.
    if (!driver)
        return false;
    for (int from = 0; from < codes.size(); from += s_goodsRatesChunk) {
        // the parameters made as the text names them, without a query parsing the text
        const int to = std::min<int>(codes.size(), from + s_goodsRatesChunk);
        TParams bound;
        bound.CreateParam(ftInteger, QStringLiteral("VERSION"), ptInput)->SetAsInteger(version);
        // Markers are numbered from the start of the statement, so code 400 of the whole list is
        // C0 of the second one, as GoodsRatesChunkText writes it.
        for (int i = from; i < to; ++i)
            bound.CreateParam(ftString, QStringLiteral("C") + QString::number(i - from), ptInput)
                ->SetAsString(codes[i]);
        QStringList names;
        std::vector<int> keyColumns;
        auto params = MakeCom<TZRNParams>(&bound);
        SafeCallCheck(driver->QueryRows(
                          database, GoodsRatesChunkText(select, to - from), params.get(),
                          [&](const QVariantList &row) {
                              // Column names are known only once rows arrive, so the key columns
                              // are found at the first row of each statement. The requested keys
                              // must be in upper case, as Columns is. A missing key column is an
                              // error, because no row could be filed without it.
                              if (keyColumns.empty()) {
                                  for (int c = 0; c < names.size(); ++c)
                                      out.Columns.insert(names[c].toUpper(), c);
                                  for (const QString &k : keys) {
                                      keyColumns.push_back(out.Columns.value(k, -1));
                                      if (keyColumns.back() < 0)
                                          DatabaseError(QStringLiteral("Field '%1' not found").arg(k));
                                  }
                              }
                              // For TNVED the key is the code alone; for TNVEDCC it is code and
                              // country, such as "0101210000|156". gather puts its search key
                              // together in the same way, so the separator has to change in both
                              // places.
                              QString key;
                              for (std::size_t k = 0; k < keyColumns.size(); ++k) {
                                  if (k)
                                      key += u'|';
                                  key += TGoodsRatesValueRows::Text(row.at(keyColumns[k]));
                              }
                              if (!out.Rows.contains(key))
                                  out.Rows.insert(key, row);
                          },
                          &names),
                      QStringLiteral("OpenQuery"));
    }
    return true;
}

// The rows of the codes in one statement (the codes bound, a few hundred a statement).
std::unique_ptr<TcdsQuery> GoodsRatesReadByCodes(TcdsTable *table, const QString &select, int version,
                                                 const QStringList &codes, const QString &order)
{
    // Stays null for an empty list of codes; ReadCodes returns before calling with one.
    std::unique_ptr<TcdsQuery> all;
    for (int from = 0; from < codes.size(); from += s_goodsRatesChunk) {
        std::unique_ptr<TcdsQuery> q = GoodsRatesChunkQuery(table, select, version, codes, from);
        q->OpenRows();
        if (!all) {
            all = std::move(q);
            continue;
        }
        // a later chunk's rows join the first one's
        for (q->First(); !q->Eof(); q->Next()) {
            all->Append();
            // Values are copied by position, which holds because every chunk runs the same select
            // and so has the same columns.
            for (int f = 0; f < q->FieldCount(); ++f)
                all->Fields(f)->SetValue(q->Fields(f)->Value());
            all->Post();
        }
    }
    // Set once all chunks are joined. gather narrows the rows with SetRange, which works on the
    // fields of this index, so their order must match the values given there.
    if (all)
        all->SetIndexFieldNames(order);
    return all;
}

} // namespace

// Reads ahead in a few statements what gather would otherwise query code by code. It is optional:
// without it CompareRow and Texts still answer, only with separate queries.
void TGoodsRatesAnalysis::ReadCodes(const QStringList &codes)
{
    if (!dm_tnved)
        return;
    QStringList unread;
    QSet<QString> seen;
    // Empty, repeated and already read codes are left out, so calling again with the same list
    // costs no query.
    for (const QString &code : codes)
        if (!code.isEmpty() && !seen.contains(code) && !(m_read && m_read->Codes.contains(code))) {
            seen.insert(code);
            unread << code;
        }
    if (unread.isEmpty())
        return;
    // Filled aside and moved to m_read as the last step, so an error while reading leaves the
    // former rows in use. The move replaces the former set as a whole; texts already gathered from
    // it remain in TNVEDRates.
    auto read = std::make_shared<TRead>();
    read->Codes = QSet<QString>(unread.cbegin(), unread.cend());
    const QString rows = QStringLiteral("select * from TNVED where VERSION = :VERSION");
    const QString countries = QStringLiteral("select * from TNVEDCC where VERSION = :VERSION and PRZ = 30");
    // a driver in this process hands over the rows, kept as they come: no
    // dataset of every column is filled and sorted to be read once
    read->Values = GoodsRatesReadValues(dm_tnved->Tnved, rows, m_version, unread, {QStringLiteral("CODE")},
                                        read->RowValues) &&
                   GoodsRatesReadValues(dm_tnved->TnvedCC, countries, m_version, unread,
                                        {QStringLiteral("CODE"), QStringLiteral("CC")}, read->CountryValues);
    // Either table failing sends both through datasets, so gather has a single flag to test and
    // does not mix the two forms.
    if (!read->Values) {
        read->Rows = GoodsRatesReadByCodes(dm_tnved->Tnved, rows, m_version, unread, QStringLiteral("CODE"));
        read->Countries =
            GoodsRatesReadByCodes(dm_tnved->TnvedCC, countries, m_version, unread, QStringLiteral("CODE;CC"));
    }
    // All alternative rates of the version, not only those of the codes: they are stored for code
    // ranges, and gatherAlternatives picks the ones that hold a code.
    read->Alternatives = TcdsQuery::CreateFromTable(dm_tnved->TnvedAll);
    read->Alternatives->SetSQLText(s_goodsRatesAltSql + QStringLiteral(" and VERSION = :VERSION"));
    read->Alternatives->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(m_version);
    read->Alternatives->OpenRows();
    m_read = std::move(read);
}

// Builds the texts of a code and country once and then answers from TNVEDRates. There are three
// sources, in order of preference: rows read ahead as values, rows read ahead as datasets, and
// queries for this code alone. Each puts the base text first and the alternatives after it, so the
// callers need not know which was used.
TGoodsRatesAnalysis::TCodeTexts &TGoodsRatesAnalysis::gather(const QString &code, const QString &country)
{
    TCodeKey key{code, country};
    if (auto known = TNVEDRates.constFind(key); known != TNVEDRates.cend())
        return *known.value();
    auto texts = std::make_shared<TCodeTexts>();
    // Counts code and country pairs gathered, not calls: a repeated pair has returned above, and
    // one code with two countries counts twice.
    ++m_codesRead;
    const TRateAbbrAnswers abbr(m_abbr);
    if (dm_tnved && !code.isEmpty() && m_read && m_read->Codes.contains(code) && m_read->Values) {
        if (const QVariantList *row = m_read->RowValues.Find(code)) {
            // Without a rate for the country an empty reader is passed, and the base texts are
            // still built.
            const QVariantList *cc = m_read->CountryValues.Find(code + u'|' + country);
            TTnvRateTexts base;
            FillRateTextsFromReaders(m_read->RowValues.Reader(*row),
                                     cc ? m_read->CountryValues.Reader(*cc) : TTnvRateReader(), base,
                                     QString(), m_wanted ? &*m_wanted : nullptr);
            putBase(*texts, &base);
        } else {
            // A code read but not found still gets empty base texts, so a goods item that declares
            // nothing for a sign counts as equal to it.
            putBase(*texts, nullptr);
        }
        gatherAlternatives(code, *texts);
    } else if (dm_tnved && !code.isEmpty() && m_read && m_read->Codes.contains(code)) {
        TcdsQuery *row = m_read->Rows.get();
        TcdsQuery *cc = m_read->Countries.get();
        // The two datasets serve all codes, so each is narrowed to the present key here and
        // released by CancelRange below before the next code uses it.
        row->SetRange({code}, {code});
        cc->SetRange({code, country}, {code, country});
        if (!row->IsEmpty()) {
            TTnvRateTexts base;
            FillRateTexts(row, cc, base, QString(), m_wanted ? &*m_wanted : nullptr);
            putBase(*texts, &base);
        } else {
            putBase(*texts, nullptr);
        }
        row->CancelRange();
        cc->CancelRange();
        gatherAlternatives(code, *texts);
    } else if (dm_tnved && !code.isEmpty()) {
        TDataSet *row = dm_tnved->TnvedRateRow(m_version, code);
        if (row && !row->IsEmpty()) {
            std::unique_ptr<TcdsQuery> cc = dm_tnved->OpenTnvedCCRow(m_version, code, country);
            TTnvRateTexts base;
            FillRateTexts(row, cc.get(), base, QString(), m_wanted ? &*m_wanted : nullptr);
            putBase(*texts, &base);
        } else {
            putBase(*texts, nullptr);
        }
        // The condition repeats in SQL what gatherAlternatives does in memory, padding and null
        // CODEMAX included. A change to one must be made in the other, or a code's result would
        // depend on whether it had been read ahead.
        std::unique_ptr<TcdsQuery> alt = TcdsQuery::CreateFromTable(dm_tnved->TnvedAll);
        alt->SetSQLText(s_goodsRatesAltSql +
                        QStringLiteral(" and substr(CODEMIN || '0000000000', 1, 10) <= :CODE and :CODE <= "
                                       "substr(ifnull(CODEMAX,CODEMIN) || '9999999999', 1, 10) and VERSION = "
                                       ":VERSION"));
        alt->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
        alt->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(m_version);
        alt->OpenRows();
        for (alt->First(); !alt->Eof(); alt->Next())
            GoodsRatesAppendAlternative(alt.get(), texts->Signs);
    }
    // Stored even when no source applied, as for an empty code. Its lists then lack the base entry
    // too, and CompareRow marks every sign as different. The returned reference stays good while
    // the entry exists, as the map only shares ownership of the texts.
    TNVEDRates.insert(std::move(key), texts);
    return *texts;
}

// The base texts (empty ones without a row) first in the lists of the signs checked.
void TGoodsRatesAnalysis::putBase(TCodeTexts &texts, const TTnvRateTexts *base) const
{
    // Only the base texts are limited to the wanted signs. Alternatives may land in other lists as
    // well, which Texts and CompareRow do not read.
    for (int sign = 0; sign < 36; ++sign)
        if (!m_wanted || (*m_wanted)[sign])
            texts.Signs[sign].append({base ? (*base)[sign] : QString(), 0});
}

// The alternative rates read at once whose code range holds the code.
void TGoodsRatesAnalysis::gatherAlternatives(const QString &code, TCodeTexts &texts)
{
    TcdsQuery *alt = m_read->Alternatives.get();
    for (alt->First(); !alt->Eof(); alt->Next()) {
        const QString min = GoodsRatesText(alt, "CODEMIN");
        QString max = GoodsRatesText(alt, "CODEMAX");
        // A null CODEMAX means a range of one prefix. CODEMIN "0101" alone becomes
        // 0101000000..0101999999, which holds 0101210000. With both ends padded to ten digits,
        // comparing ten-digit codes as text gives their numeric order.
        if (alt->FieldByName(QStringLiteral("CODEMAX"))->IsNull())
            max = min;
        if ((min + QStringLiteral("0000000000")).left(10) <= code &&
            code <= (max + QStringLiteral("9999999999")).left(10))
            GoodsRatesAppendAlternative(alt, texts.Signs);
    }
}

// A sign that is out of range or not among those wanted gets the empty list without any reading.
// Otherwise the call may query the database through gather.
const QList<QPair<QString, int>> &TGoodsRatesAnalysis::Texts(const QString &code, const QString &country,
                                                             int sign)
{
    static const QList<QPair<QString, int>> none;
    return sign >= 0 && sign < 36 && (!m_wanted || (*m_wanted)[sign]) ? gather(code, country).Signs[sign]
                                                                      : none;
}

namespace {

// Two texts equal; most are empty or share their characters, and those are
// answered without comparing.
inline bool GoodsRatesSameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData() || a == b);
}

// The other-country fields of a check row, in the order its sign 30 text takes them.
const std::array<const char *, 8> s_goodsRatesCheckCCFields{"CCMIN",  "CCTYPEMIN",  "CCMAX",  "CCTYPEMAX",
                                                            "CCMIN2", "CCTYPEMIN2", "CCSIGN", "CCSIGN2"};

} // namespace

// Finds the fields that decide an item's declared texts, so that CompareRow can reuse texts for
// items with the same values. A field left out here would let two different items share a text.
void TGoodsRatesAnalysis::findKeyFields(const TDataSet *check)
{
    m_keyOf = check;
    // Compared by CompareRow on each call: another dataset or another number of fields means that
    // the stored field pointers have to be found again.
    m_keyOfFieldCount = check->FieldCount();
    m_keyFields.clear();
    m_declared.clear(); // keyed by the fields of another layout
    // Points into m_declared, so it has to be dropped together with the contents cleared above.
    m_lastDeclared = nullptr;
    m_g33 = check->FindField(QStringLiteral("G33"));
    m_g34 = check->FindField(QStringLiteral("G34"));
    // Skips fields the table lacks and those another sign has already added, so each is read once
    // per row.
    const auto keep = [this](const TField *f) {
        if (f && std::find(m_keyFields.cbegin(), m_keyFields.cend(), f) == m_keyFields.cend())
            m_keyFields.push_back(f);
    };
    for (int sign : m_signs) {
        if (sign < 0 || sign >= 36)
            continue;
        // The country text is built from whichever of these fields exist, a missing one reading as
        // empty, so there is no test for completeness. G34 belongs to the key because it goes into
        // the text.
        if (sign == 30) {
            keep(m_g34);
            for (const char *name : s_goodsRatesCheckCCFields)
                keep(check->FindField(QLatin1String(name)));
            continue;
        }
        // a table without a field the text needs declares nothing of the
        // sign, whatever its other fields hold
        std::vector<const TField *> fields;
        bool complete = true;
        for (const TRateTextField &f : RateTextFields(sign, QString())) {
            const TField *field = check->FindField(f.Name);
            // Only a missing required field ends the search and discards the sign's fields. A
            // missing optional one is stored as null and dropped by `keep`.
            complete = field || f.Optional;
            if (!complete)
                break;
            fields.push_back(field);
        }
        if (complete)
            for (const TField *f : fields)
                keep(f);
    }
    // One place for each key field, as CompareRow addresses both lists by the same index.
    m_rowKey.Values.assign(m_keyFields.size(), QString());
}

// Fills a mark per sign for the current row and returns the worst result: 0 when all signs match
// the base rate, 1 when some match only an alternative, 2 when any matches nothing. Marks of 0, 1,
// 0 return 1; marks of 1, 2, 0 return 2.
int TGoodsRatesAnalysis::CompareRow(TDataSet *check, QHash<int, TGoodsRateMark> &marks)
{
    // the marks of the last row are overwritten, those of no sign shown
    // dropped; the marks are walked only when there are such (a walk visits
    // every bucket of the hash)
    qsizetype shown = 0;
    // m_shown has no repeats, so equal counts prove that no stale mark is present. With signs 1
    // and 2 shown and marks for 1, 2 and 5 the counts are 2 and 3, and the mark of 5 is erased.
    for (int sign : m_shown)
        shown += marks.contains(sign);
    if (shown != marks.size()) {
        for (auto it = marks.begin(); it != marks.end();)
            if (it.key() < 0 || it.key() >= 36 || !m_signs.contains(it.key()))
                it = marks.erase(it);
            else
                ++it;
    }
    const TRateAbbrAnswers abbr(m_abbr);
    if (m_keyOf != check || m_keyOfFieldCount != check->FieldCount())
        findKeyFields(check);
    const QString code = m_g33 ? m_g33->AsString() : QString();
    const QString g34 = m_g34 ? m_g34->AsString() : QString();
    // The converted code makes goods with either spelling of a country share one entry in
    // TNVEDRates; the declared text below still gets G34 as written.
    const QString country = GoodsRatesCountryCode(g34);
    TCodeTexts &texts = gather(code, country);
    // goods items alike in every field the texts read declare the same texts;
    // one alike the item before it (the runs of a declaration) is found
    // without hashing its values
    bool sameAsLast = m_lastDeclared != nullptr;
    // Each value is compared with the previous row's before it takes its place. The loop goes on
    // after a difference, because the hash below and the next row's comparison need the complete
    // set.
    for (std::size_t i = 0; i < m_keyFields.size(); ++i) {
        QString value = m_keyFields[i]->AsString();
        sameAsLast = sameAsLast && GoodsRatesSameText(value, m_rowKey.Values[i]);
        m_rowKey.Values[i].swap(value);
    }
    // For a row like the one before it m_rowKey holds the same values, so the hash and
    // m_lastDeclared still apply.
    if (!sameAsLast) {
        m_rowKey.Hash = 0;
        for (const QString &value : m_rowKey.Values)
            m_rowKey.Hash = qHashMulti(m_rowKey.Hash, value);
        auto found = m_declared.find(m_rowKey);
        if (found == m_declared.end())
            found = m_declared.insert(m_rowKey, TDeclared());
        m_lastDeclared = &found.value(); // kept until the next insertion, made only here
    }
    std::array<QString, 36> &declared = m_lastDeclared->Texts;
    std::array<bool, 36> &known = m_lastDeclared->Known;
    int mode = 0;
    for (int sign : m_signs) {
        if (sign < 0 || sign >= 36)
            continue;
        TGoodsRateMark mark;
        if (known[sign]) {
            mark.Text = declared[sign];
        } else {
            if (sign == 30) {
                const auto cc = [check](std::size_t i) {
                    return GoodsRatesText(check, s_goodsRatesCheckCCFields[i]);
                };
                mark.Text = BuildRateText(30, cc(0), cc(1), cc(2), cc(3), cc(4), cc(5), QString(), cc(6),
                                          cc(7), g34, QString(), QStringLiteral("Нет"));
            } else {
                // a goods table without the sign's fields declares nothing of it
                TryRateTextFromTable(check, sign, QString(), mark.Text);
            }
            // Kept even when empty, so a sign the table cannot declare is tried once per set of
            // values.
            declared[sign] = mark.Text;
            known[sign] = true;
        }
        const QList<QPair<QString, int>> &nomenclature = texts.Signs[sign];
        mark.Diff = 2;
        for (const auto &[text, base] : nomenclature)
            if (GoodsRatesSameText(text, mark.Text) && (base == 0 || mark.Diff == 2)) {
                mark.Diff = base == 0 ? 0 : 1;
                if (base == 0)
                    break;
            }
        // Tells that the code has further rates for the sign besides the first, whether or not one
        // of them matched.
        mark.Other = nomenclature.size() > 1;
        // A 2 is final, and a 1 only replaces a 0, so the order of the signs does not affect the
        // result.
        if (mark.Diff == 2)
            mode = 2;
        else if (mark.Diff == 1 && mode == 0)
            mode = 1;
        marks[sign] = std::move(mark);
    }
    return mode;
}
