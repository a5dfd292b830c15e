// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dataset.h"

#include <memory>

// A memory table with the stored fields of the source (names, types, sizes;
// an auto-increment field becomes a plain integer, so that copied numbers
// stay), holding a copy of every record the source shows, in its order. The
// change log is off. The source keeps its position and its controls hear
// nothing. The caller owns the table.
inline std::unique_ptr<TDataSet> CopyToMemTable(TDataSet *source)
{
    auto table = std::make_unique<TDataSet>();
    QList<TField *> from;
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *f = source->Fields(i);
        if (f->FieldKind() != fkData)
            continue;
        table->FieldDefs().Add(f->FieldName(), f->DataType() == ftAutoInc ? ftInteger : f->DataType(),
                               f->Size());
        from.append(f);
    }
    table->CreateDataSet();
    table->SetLogChanges(false);
    QList<TField *> to;
    for (TField *f : std::as_const(from))
        to.append(table->FieldByName(f->FieldName()));

    source->DisableControls();
    const TBookmark position = source->GetBookmark();
    const auto restore = [&] {
        if (source->BookmarkValid(position))
            source->GotoBookmark(position);
        source->EnableControls();
    };
    try {
        for (source->First(); !source->Eof(); source->Next()) {
            table->Append();
            for (qsizetype i = 0; i < from.size(); ++i)
                if (!from[i]->IsNull())
                    to[i]->SetAsVariant(from[i]->AsVariant());
            table->Post();
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return table;
}
