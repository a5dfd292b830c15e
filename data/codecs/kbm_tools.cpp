// SPDX-License-Identifier: GPL-3.0-or-later
// Record layout: per data field, one byte 0 (null) or 1 (a value), then the
// value: texts as a 32-bit length and UTF-8, byte blobs as a 32-bit length and
// the bytes, integers as 32 or 64 bits, Booleans as one byte, numbers and
// date-times as 64-bit doubles; all little-endian.
#include "data/codecs/kbm_tools.h"

#include "data/codecs/lzrw1.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>

#include <cstring>

namespace {

// Records travel as one flat run of bytes without header, count or field names, so saving and
// loading both rely on the same list of data fields in the same order. Saving walks the table,
// appends record after record to a buffer and writes it plainly or through the compressor. Loading
// unpacks the bytes, parses all records into variants and then replaces the table's content.
// storedKind ties the two together: it maps a field's type to one of six encodings, which the
// writer, the reader and the assignment all follow.
enum class TStoredKind { Text, Bytes, Int32, Int64, Boolean, Double };

// The noreturn mark lets storedKind end in its default case without a return value.
[[noreturn]] void badMemTableStream(const QString &what)
{
    throw EDatabaseError(QStringLiteral("Invalid memory table stream: %1").arg(what));
}

// Throws for a type not listed. A new kind needs a case in appendRecord, TMemTableReader::Value
// and assignStored as well.
TStoredKind storedKind(const TField *field)
{
    switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo:
    case ftFmtMemo:
    case ftWideMemo:
        return TStoredKind::Text;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
        return TStoredKind::Bytes;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return TStoredKind::Int32;
    case ftLargeint:
        return TStoredKind::Int64;
    case ftBoolean:
        return TStoredKind::Boolean;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return TStoredKind::Double;
    default:
        badMemTableStream(QStringLiteral("field %1 of type %2 cannot be stored")
                              .arg(field->FieldName(), FieldTypeName(field->DataType())));
    }
}

// Saving and loading both take their fields from here, so this order is the record layout. Fields
// of other kinds than fkData are skipped and take no bytes.
QList<TField *> storedFields(const TDataSet &table)
{
    QList<TField *> fields;
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField *f = table.Fields(i);
        if (f->FieldKind() == fkData) {
            storedKind(f); // refuses a type it cannot store before anything is written
            fields.append(f);
        }
    }
    return fields;
}

// The template argument fixes the width: appendLe<quint32> with 5 adds the bytes 05 00 00 00.
template <typename T> void appendLe(QByteArray &out, T value)
{
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    out.append(raw, sizeof(T));
}

// An integer field holding 5 followed by a null field gives 01 05 00 00 00 00.
void appendRecord(QByteArray &out, const QList<TField *> &fields)
{
    for (const TField *f : fields) {
        // The flag keeps null apart from empty: a null text is the single byte 00, an empty one is
        // 01 00 00 00 00.
        if (f->IsNull()) {
            out.append('\0');
            continue;
        }
        out.append('\1');
        switch (storedKind(f)) {
        case TStoredKind::Text: {
            const QByteArray utf8 = f->AsString().toUtf8();
            // The length counts UTF-8 bytes, not characters, because the reader takes that many
            // bytes before decoding.
            appendLe<quint32>(out, quint32(utf8.size()));
            out.append(utf8);
            break;
        }
        case TStoredKind::Bytes: {
            const QByteArray bytes = f->AsBytes();
            appendLe<quint32>(out, quint32(bytes.size()));
            out.append(bytes);
            break;
        }
        case TStoredKind::Int32:
            appendLe<qint32>(out, f->AsInteger());
            break;
        case TStoredKind::Int64:
            appendLe<qint64>(out, f->AsLargeInt());
            break;
        case TStoredKind::Boolean:
            out.append(f->AsBoolean() ? '\1' : '\0');
            break;
        case TStoredKind::Double: {
            const double v = f->AsFloat(); // a date-time field answers its TDateTime
            // The double's bit pattern is copied into an integer, so the value survives exactly
            // and its byte order can be fixed like that of other integers.
            quint64 bits;
            std::memcpy(&bits, &v, sizeof bits);
            appendLe<quint64>(out, bits);
            break;
        }
        }
    }
}

// Reads the stored values back, checking every length against what is left.
class TMemTableReader
{
public:
    explicit TMemTableReader(const QByteArray &data) : m_data(data) {}
    bool AtEnd() const { return m_pos == m_data.size(); }

    // Must be called for the fields in the order they were written, since nothing in the stream
    // names them. Null comes back as an invalid QVariant, which assignStored turns into Clear.
    QVariant Value(const TField *field)
    {
        const char flag = Take(1)[0];
        if (flag == 0)
            return QVariant();
        // A flag other than 0 or 1 means that the stream and the fields have fallen out of step.
        if (flag != 1)
            badMemTableStream(QStringLiteral("bad value flag of field %1").arg(field->FieldName()));
        switch (storedKind(field)) {
        case TStoredKind::Text:
            // The inner call reads the length and moves past it before Take fetches that many
            // bytes.
            return QString::fromUtf8(Take(Le<quint32>()));
        case TStoredKind::Bytes:
            return Take(Le<quint32>());
        case TStoredKind::Int32:
            return Le<qint32>();
        case TStoredKind::Int64:
            return Le<qint64>();
        case TStoredKind::Boolean:
            return Take(1)[0] != 0;
        case TStoredKind::Double: {
            const quint64 bits = Le<quint64>();
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        }
        }
        return QVariant();
    }

private:
    // The position moves after the check has passed. A size of 0 is valid and gives an empty
    // array, as for an empty text.
    QByteArray Take(qint64 size)
    {
        if (size > m_data.size() - m_pos)
            badMemTableStream(QStringLiteral("the records end in the middle of a value"));
        const QByteArray part = m_data.mid(m_pos, size);
        m_pos += size;
        return part;
    }
    // The temporary array from Take lives until the end of the expression, so the pointer stays
    // valid during the conversion.
    template <typename T> T Le() { return qFromLittleEndian<T>(Take(sizeof(T)).constData()); }

    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

// Writes to the current record, so the caller must have begun one, as the loader does with Append.
void assignStored(TField *field, const QVariant &value)
{
    if (!value.isValid()) {
        field->Clear();
        return;
    }
    switch (storedKind(field)) {
    case TStoredKind::Text:
        field->SetAsString(value.toString());
        break;
    case TStoredKind::Bytes:
        field->SetAsBytes(value.toByteArray());
        break;
    case TStoredKind::Int32:
        field->SetAsInteger(value.toInt());
        break;
    case TStoredKind::Int64:
        field->SetAsLargeInt(value.toLongLong());
        break;
    case TStoredKind::Boolean:
        field->SetAsBoolean(value.toBool());
        break;
    case TStoredKind::Double:
        field->SetAsFloat(value.toDouble());
        break;
    }
}

} // namespace

// The field types are checked even for a closed table, which then contributes no records.
void SaveMemTableToStream(TDataSet &table, QIODevice &target, bool compress)
{
    const QList<TField *> fields = storedFields(table);
    QByteArray records;
    if (table.Active()) {
        table.CheckBrowseMode();
        table.DisableControls();
        // The loop moves the table's own cursor, so its place is remembered first.
        const TBookmark place = table.GetBookmark();
        for (table.First(); !table.Eof(); table.Next())
            appendRecord(records, fields);
        // Without a usable bookmark the cursor stays where the loop left it.
        if (place != NullBookmark && table.BookmarkValid(place))
            table.GotoBookmark(place);
        table.EnableControls();
    }
    if (!compress) {
        // A partial write counts as an error, so the target must accept all bytes in one call.
        if (target.write(records) != records.size())
            throw EDatabaseError(QStringLiteral("Error writing the memory table to the stream"));
        return;
    }
    // The compressor reads from a device, so the records are wrapped in one. The buffer works
    // directly on records, which must stay alive until Compress returns.
    QBuffer memory(&records);
    memory.open(QIODevice::ReadOnly);
    Tlzrw1 lzrw1;
    lzrw1.SetUseStream(true);
    lzrw1.SetInputStream(&memory);
    lzrw1.SetOutputStream(&target);
    lzrw1.SetCompressMode(TCompressMode::Good);
    lzrw1.Compress();
}

void LoadMemTableFromStream(TDataSet &table, QIODevice &source, bool compressed)
{
    QByteArray records;
    if (compressed) {
        // This scope ends before the records are parsed, so the buffer writing into them is gone
        // by then.
        QBuffer memory(&records);
        memory.open(QIODevice::WriteOnly);
        Tlzrw1 lzrw1;
        lzrw1.SetUseStream(true);
        lzrw1.SetInputStream(&source);
        lzrw1.SetOutputStream(&memory);
        lzrw1.Decompress();
    } else {
        // Takes all that is left in the source, so bytes that follow the records would be parsed
        // as records too.
        records = source.readAll();
    }

    // A closed table gets its fields by opening; everything is read before
    // the records change, and a table opened here is closed again on failure.
    const bool opened = !table.Active();
    // The fields must exist before parsing, because they decide how the bytes are read.
    if (opened)
        table.CreateDataSet();
    QList<QVariantList> rows;
    QList<TField *> fields;
    try {
        fields = storedFields(table);
        TMemTableReader reader(records);
        // The end is tested between records, so a stream that stops inside one fails in Take.
        while (!reader.AtEnd()) {
            // A row without fields would consume no bytes, and the loop would never reach the end.
            if (fields.isEmpty())
                badMemTableStream(QStringLiteral("records for a table without fields"));
            QVariantList row;
            row.reserve(fields.size());
            for (const TField *f : fields)
                row.append(reader.Value(f));
            rows.append(row);
        }
    } catch (...) {
        if (opened)
            table.Close();
        throw;
    }

    // Parsing has succeeded by now; from here on the old records are gone.
    table.EmptyDataSet();
    // Kept so that both the normal and the failing path can put the table's own setting back.
    const bool logChanges = table.LogChanges();
    table.SetLogChanges(false); // loaded records are the table's content, not changes to it
    table.DisableControls();
    try {
        for (const QVariantList &row : rows) {
            table.Append();
            // row was filled from the same list, so row[i] belongs to fields[i].
            for (int i = 0; i < fields.size(); ++i)
                assignStored(fields[i], row[i]);
            table.Post();
        }
    } catch (...) {
        table.SetLogChanges(logChanges);
        table.EnableControls();
        throw;
    }
    table.SetLogChanges(logChanges);
    // The cursor goes to the first record before the controls are enabled again, so they don't
    // show the last one appended.
    table.First();
    table.EnableControls();
}
