// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/archivetable.h"

#include "data/client/cdstable.h"
#include "platform/db/clientdataset.h"
#include "platform/db/datapacket.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QPointer>

namespace {

// Holds the registered archive table for the methods below. QPointer turns null when the table is
// destroyed elsewhere, so the constructor tests it again for each new object.
QPointer<TcdsTable> &ArchiveTableSlot()
{
    static QPointer<TcdsTable> table;
    return table;
}

} // namespace

TArchiveTable::TArchiveTable(const QString &nd, int version, int docId)
    : m_nd(nd), m_version(version), m_docId(docId)
{
    TcdsTable *archive = ArchiveTableSlot();
    if (!archive)
        throw EZRNError(QStringLiteral("Не указана таблица архивов!!!"));
    // Opened here, so that Locate() and the field access in the other methods find an open table.
    archive->Open();
}

// Defined here because the header only forward-declares TClientDataSet, and unique_ptr needs the
// full type to delete it.
TArchiveTable::~TArchiveTable() = default;

void TArchiveTable::SetArchiveTable(TcdsTable *table)
{
    ArchiveTableSlot() = table;
}

TcdsTable *TArchiveTable::ArchiveTable()
{
    return ArchiveTableSlot();
}

bool TArchiveTable::Locate()
{
    // The values follow the field list, not the constructor, where the version comes before docId.
    // A hit makes the row current in the shared table, and Store, LocateAndOpen and DeleteRow then
    // act on that current row.
    return ArchiveTableSlot()->Locate(QStringLiteral("ND;DOCID;VERSION"),
                                      QVariantList{m_nd, m_docId, m_version});
}

void TArchiveTable::Store(TDataSet *source)
{
    QList<TPacketField> fields;
    QList<TField *> data;
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *f = source->Fields(i);
        // Fields of another kind stay out. Both lists grow together, so value n of a row belongs
        // to field n of the packet.
        if (f->FieldKind() != fkData)
            continue;
        TPacketField pf;
        pf.name = f->FieldName();
        pf.type = f->DataType();
        pf.size = f->Size();
        fields.append(pf);
        data.append(f);
    }
    TPacketWriter writer(fields);
    writer.SetEof(true);
    source->First();
    QVariantList values;
    while (!source->Eof()) {
        values.clear();
        for (TField *f : std::as_const(data))
            values.append(f->IsNull() ? QVariant() : f->AsVariant());
        writer.AddRow(values);
        source->Next();
    }
    // The packet is complete before the archive table is touched, so an error while reading the
    // source leaves no archive row half edited. The source is left at its end.
    const QByteArray packet = writer.Finish();

    TcdsTable *archive = ArchiveTableSlot();
    if (Locate()) {
        archive->Edit();
    } else {
        archive->Append();
        archive->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
        archive->FieldByName(QStringLiteral("DOCID"))->SetAsInteger(m_docId);
        archive->FieldByName(QStringLiteral("VERSION"))->SetAsInteger(m_version);
    }
    archive->FieldByName(QStringLiteral("DOCUMENT_NEW"))->SetAsBytes(packet);
    archive->Post();
}

bool TArchiveTable::LocateAndOpen(bool raise)
{
    // Dropped first, so that Table() is null after a failed call.
    CloseTable();
    if (!Locate()) {
        if (raise)
            throw EArchiveNotFound(QStringLiteral("Файл с архивом (%1) не найден!!!").arg(m_docId));
        return false;
    }
    const QByteArray packet = ArchiveTableSlot()->FieldByName(QStringLiteral("DOCUMENT_NEW"))->AsBytes();
    if (packet.isEmpty()) {
        if (raise)
            throw EArchiveFileEmpty(QStringLiteral("Файл архива пустой!!!"));
        return false;
    }
    try {
        // Built in a local pointer: m_table takes it over only once the packet is loaded and open.
        auto table = std::make_unique<TClientDataSet>();
        table->SetData(packet);
        table->Open();
        m_table = std::move(table);
    } catch (const EDatabaseError &) {
        // a packet of another structure or version, or a damaged one
        if (raise)
            throw EArchiveWrongStructure(QStringLiteral(
                "Программа не может загрузить архив таблицы. Файл с архивом имеет старую структуру!"));
        return false;
    }
    return true;
}

void TArchiveTable::CloseTable()
{
    m_table.reset();
}

void TArchiveTable::DeleteRow()
{
    if (Locate())
        ArchiveTableSlot()->Delete();
}
