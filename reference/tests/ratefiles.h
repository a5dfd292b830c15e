// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Rate files of the tests, made in memory.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>

// A dBASE III table of text (C), date (D, "yyyyMMdd") and number (N) fields.
struct TDbfField
{
    // At most 10 characters, so that a zero byte still ends the name before the type at offset 11
    // of the descriptor.
    const char *name;
    char type;
    int size;
};
inline QByteArray MakeDbf(const QList<TDbfField> &fields, const QList<QStringList> &rows)
{
    QByteArray out(32, '\0');
    // Starts at 1 for the deletion flag before each row; the four fields of MakeRateDbf give 1 + 3
    // + 8 + 14 + 6 = 32.
    int length = 1;
    for (const TDbfField &f : fields)
        length += f.size;
    // File header, one descriptor per field and the 0x0D terminator: four fields give 161.
    const int header = 32 + 32 * int(fields.size()) + 1;
    out[0] = 0x03;
    out[1] = 124;
    out[2] = 1;
    out[3] = 1;
    // Low byte first, as the format needs: 161 in two bytes is A1 00.
    const auto put = [&out](int at, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(4, quint32(rows.size()), 4);
    put(8, quint32(header), 2);
    put(10, quint32(length), 2);
    for (const TDbfField &f : fields) {
        QByteArray d(32, '\0');
        // Replaces as many bytes as it inserts, so the descriptor stays 32 bytes long.
        d.replace(0, int(qstrlen(f.name)), f.name);
        d[11] = f.type;
        d[16] = char(f.size);
        out += d;
    }
    out += char(0x0D);
    for (const QStringList &row : rows) {
        // A space marks the row as not deleted.
        out += ' ';
        for (int i = 0; i < fields.size(); ++i) {
            // A row shorter than the field list gets blank cells.
            QByteArray cell = row.value(i).toLatin1();
            // Padding and cutting keep the record length fixed; an overlong number loses its last
            // digits: "1234567" in KOL becomes "123456".
            cell = fields[i].type == 'N' ? cell.rightJustified(fields[i].size, ' ', true)
                                         : cell.leftJustified(fields[i].size, ' ', true);
            out += cell;
        }
    }
    out += char(0x1A);
    return out;
}
// The archive's own layout.
inline QByteArray MakeRateDbf(const QList<QStringList> &rows)
{
    return MakeDbf({{"KOD", 'C', 3}, {"DATA", 'D', 8}, {"OKURS", 'N', 14}, {"KOL", 'N', 6}}, rows);
}
