// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/fielddefaults.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QFile>
#include <QtCore/QHash>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

const QString s_resource = QStringLiteral(":/fielddefaults/builtinfielddefaults.tsv");
// The order of the columns is fixed: FromText compares the header line as a whole and then reads
// the cells by position, the four flags being cells 5 to 8.
const QStringList s_header = {
    QStringLiteral("TYPE"),    QStringLiteral("FIELD"),  QStringLiteral("FieldName"),
    QStringLiteral("DEFAULT"), QStringLiteral("NAME"),   QStringLiteral("PRINT"),
    QStringLiteral("FILL"),    QStringLiteral("OUTPUT"), QStringLiteral("VISIBLE")};

// A pool of distinct texts: each text once, by its first index.
class TPool
{
public:
    // The pool keeps a reference and fills the caller's list, so the list must outlive it and must
    // not be changed elsewhere meanwhile, or the indexes would no longer fit.
    explicit TPool(QStringList &texts) : m_texts(texts) {}
    int indexOf(const QString &text)
    {
        const auto it = m_indexes.constFind(text);
        if (it != m_indexes.constEnd())
            return *it;
        // The text is appended first, so its index is the new size less one. Adding "A", "B", "A"
        // returns 0, 1, 0.
        m_texts.append(text);
        return *m_indexes.insert(text, int(m_texts.size()) - 1);
    }

private:
    QStringList &m_texts;
    QHash<QString, int> m_indexes;
};

using TRowKey = std::tuple<int, int, int, int, int, int, int, int>;

// The key takes in all eight stored columns but not the type, so two lines share a row only when
// they differ in nothing but the type.
TRowKey keyOf(const TBuiltInFieldDefaults::TRow &r)
{
    return {r.field, r.fieldName, r.defaultText, r.name, r.print, r.fill, r.output, r.visible};
}

// Null stands for the delivered table. The pointer does not own the table it refers to.
const TBuiltInFieldDefaults *s_used = nullptr;

} // namespace

TBuiltInFieldDefaults TBuiltInFieldDefaults::FromText(const QByteArray &text, const QString &source)
{
    TBuiltInFieldDefaults t;
    TPool fields(t.m_fields), fieldNames(t.m_fieldNames), defaults(t.m_defaults), names(t.m_names);
    std::map<TRowKey, int> rows; // one row serves every type that has it
    // It throws and never returns, so the code after each check can rely on the value being good.
    const auto fail = [&](int line, const QString &why) {
        throw EZRNError(QStringLiteral("%1, строка %2: %3").arg(source).arg(line).arg(why));
    };
    bool header = false;
    int lineNo = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw).remove(u'\r');
        // Blank lines and lines starting with # are skipped but still counted, so the line in an
        // error message matches the text.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cells = line.split(u'\t');
        if (!header) {
            if (cells != s_header)
                fail(lineNo, QStringLiteral("ожидается заголовок %1").arg(s_header.join(u' ')));
            header = true;
            continue;
        }
        if (cells.size() != s_header.size())
            fail(lineNo, QStringLiteral("%1 столбцов вместо %2").arg(cells.size()).arg(s_header.size()));
        bool ok = false;
        const int type = cells[0].toInt(&ok);
        if (!ok || type < 0)
            fail(lineNo, QStringLiteral("тип настроек \"%1\"").arg(cells[0]));
        std::uint8_t flags[4];
        for (int i = 0; i < 4; ++i) {
            const QString &cell = cells[5 + i];
            if (cell != u"0" && cell != u"1")
                fail(lineNo, QStringLiteral("%1 = \"%2\" (0 или 1)").arg(s_header[5 + i], cell));
            flags[i] = cell == u"1" ? 1 : 0;
        }
        TRow r;
        // Field names are stored in upper case, so spellings that differ only in case share one
        // entry. Default texts and names stay as written.
        r.field = fields.indexOf(cells[1].toUpper());
        r.fieldName = fieldNames.indexOf(cells[2].toUpper());
        r.defaultText = defaults.indexOf(cells[3]);
        r.name = names.indexOf(cells[4]);
        r.print = flags[0];
        r.fill = flags[1];
        r.output = flags[2];
        r.visible = flags[3];
        // The map holds the position the row would get. If an equal row exists, its old position
        // comes back and nothing is pushed, but a pair is still recorded. Types 5 and 7 with the
        // same row give one row and two pairs.
        const auto [it, added] = rows.emplace(keyOf(r), int(t.m_rows.size()));
        if (added)
            t.m_rows.push_back(r);
        t.m_pairs.push_back({type, it->second});
    }
    if (!header)
        fail(lineNo, QStringLiteral("нет заголовка"));
    // PairsOf needs the pairs grouped by ascending type. The stable sort keeps the order of the
    // text within a type.
    std::stable_sort(t.m_pairs.begin(), t.m_pairs.end(),
                     [](const TPair &a, const TPair &b) { return a.type < b.type; });
    // The index notes where each type starts: pairs of types 5, 5, 7 give entries at 0 for 5 and
    // at 2 for 7.
    for (std::size_t i = 0; i < t.m_pairs.size(); ++i)
        if (i == 0 || t.m_pairs[i].type != t.m_pairs[i - 1].type)
            t.m_index.push_back({int(i), t.m_pairs[i].type});
    return t;
}

const TBuiltInFieldDefaults &TBuiltInFieldDefaults::Delivered()
{
    // The table is loaded once, on first use. If loading throws, the static stays uninitialised
    // and the next call tries again.
    static const TBuiltInFieldDefaults delivered = [] {
        QFile file(s_resource);
        if (!file.open(QIODevice::ReadOnly))
            throw EZRNError(QStringLiteral("Нет встроенных настроек полей (%1)").arg(s_resource));
        return FromText(file.readAll(), s_resource);
    }();
    return delivered;
}

std::pair<const TBuiltInFieldDefaults::TPair *, const TBuiltInFieldDefaults::TPair *>
TBuiltInFieldDefaults::PairsOf(int type) const
{
    const auto entry = std::lower_bound(m_index.begin(), m_index.end(), type,
                                        [](const TIndexEntry &e, int t) { return e.type < t; });
    const TPair *end = m_pairs.data() + m_pairs.size();
    // An unknown type gives an empty range, so callers can loop over the result without a special
    // test.
    if (entry == m_index.end() || entry->type != type)
        return {end, end};
    const TPair *first = m_pairs.data() + entry->firstPair;
    const TPair *last = first;
    while (last != end && last->type <= type) // the pairs of the type, up to the next greater one
        ++last;
    return {first, last};
}

QList<int> TBuiltInFieldDefaults::PoolSizes() const
{
    return {int(m_fields.size()), int(m_fieldNames.size()), int(m_defaults.size()), int(m_names.size())};
}

const TBuiltInFieldDefaults *UseBuiltInFieldDefaults(const TBuiltInFieldDefaults *table)
{
    // After the swap the parameter holds the earlier table, which is returned so that the caller
    // can put it back. A table passed in must live as long as it is in use.
    std::swap(s_used, table);
    return table;
}

const TBuiltInFieldDefaults &BuiltInFieldDefaults()
{
    // While a table has been set, the delivered one is not loaded by this call.
    return s_used ? *s_used : TBuiltInFieldDefaults::Delivered();
}
