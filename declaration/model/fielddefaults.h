// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <vector>

// The built-in field defaults (BuiltInFieldDefaults): the default settings of
// the document and sheet types the program knows, which the field settings
// put under the users' rows when they load a type. Three parts: rows (four
// texts, as indexes into four text pools, and the four settings 0 yes / 1
// no), pairs {settings type, row} sorted by type, one row serving many
// types, and an index {first pair, type} per type present, so that the rows
// of a type are a binary search and a walk. Built from delivered text (a
// tab-separated table, see resources/fielddefaults/); plain data, read-only
// after building.
class DECLARATION_EXPORT TBuiltInFieldDefaults
{
public:
    struct TRow
    {
        int field = 0, fieldName = 0, defaultText = 0, name = 0; // pool indexes
        std::uint8_t print = 0, fill = 0, output = 0, visible = 0;
    };
    struct TPair
    {
        int type = 0;
        int row = 0;
    };
    struct TIndexEntry
    {
        int firstPair = 0;
        int type = 0;
    };

    TBuiltInFieldDefaults() = default;
    // Reads the table: a header line TYPE, FIELD, FieldName, DEFAULT, NAME,
    // PRINT, FILL, OUTPUT, VISIBLE, then one line per type and field. Raises
    // EZRNError naming the source and line for a malformed line.
    static TBuiltInFieldDefaults FromText(const QByteArray &text, const QString &source);
    // The table the program carries, read once from its resource.
    static const TBuiltInFieldDefaults &Delivered();

    // The pairs of one settings type, in their delivered order: [begin, end).
    std::pair<const TPair *, const TPair *> PairsOf(int type) const;
    const TRow &Row(int index) const { return m_rows[std::size_t(index)]; }
    const QString &FieldText(const TRow &row) const { return m_fields[row.field]; }
    const QString &FieldNameText(const TRow &row) const { return m_fieldNames[row.fieldName]; }
    const QString &DefaultText(const TRow &row) const { return m_defaults[row.defaultText]; }
    const QString &NameText(const TRow &row) const { return m_names[row.name]; }

    int RowCount() const { return int(m_rows.size()); }
    int PairCount() const { return int(m_pairs.size()); }
    int TypeCount() const { return int(m_index.size()); }
    // The sizes of the FIELD, FieldName, DEFAULT and NAME pools.
    QList<int> PoolSizes() const;

private:
    QStringList m_fields, m_fieldNames, m_defaults, m_names;
    std::vector<TRow> m_rows;
    std::vector<TPair> m_pairs;
    std::vector<TIndexEntry> m_index;
};

// The table the field settings merge from: the delivered one unless another
// was put in its place (tests and tools; the caller keeps it alive). Returns
// the previous one; null puts the delivered table back.
DECLARATION_EXPORT const TBuiltInFieldDefaults *UseBuiltInFieldDefaults(const TBuiltInFieldDefaults *table);
DECLARATION_EXPORT const TBuiltInFieldDefaults &BuiltInFieldDefaults();
