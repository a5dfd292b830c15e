// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/kdtdigests.h"

#include "data/codecs/hashes.h"
#include "data/intf/dbtools.h"
#include "declaration/model/corrections.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QMap>
#include <QtCore/QScopeGuard>

namespace {

QString digestOf(const QString &text)
{
    QString digest;
    HashString(haMD5, text, digest);
    return digest;
}

} // namespace

QList<TField *> MarkDigestFields(TDataSet *table)
{
    QList<TField *> fields;
    if (!table)
        return fields;
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *f = table->Fields(i);
        // the tables' row numbers (TZRNAutoincField) are auto-increment too: a
        // row made again gets a new one, and its box must still compare equal
        if (f->FieldKind() == fkData && !IsAutoIncField(f) && !IsKdtServiceFieldName(f->FieldName()))
            fields.append(f);
    }
    return fields;
}

namespace {

// Appends the record's text to `text` (what DigestRecordText answers).
void KdtDigestAppendRecord(QString &text, const QList<TField *> &fields)
{
    for (const TField *f : fields) {
        text += u'|';
        text += f->AsString();
    }
}

} // namespace

QString DigestRecordText(const QList<TField *> &fields)
{
    QString text;
    KdtDigestAppendRecord(text, fields);
    return text;
}

bool FillGoodsNumberList(TDataSet *table, TGoodsDigestList &list)
{
    list.clear();
    if (!table || !table->Active())
        return false;
    const QList<TField *> fields = MarkDigestFields(table);
    TField *g32 = table->FindField(QStringLiteral("G32"));
    table->DisableControls();
    const TBookmark mark = table->GetBookmark();
    const auto restore = qScopeGuard([table, mark] {
        if (table->BookmarkValid(mark))
            table->GotoBookmark(mark);
        table->EnableControls();
    });
    if (!g32) {
        QString text;
        for (table->First(); !table->Eof(); table->Next())
            KdtDigestAppendRecord(text, fields);
        list.append({0, digestOf(text)});
        return true;
    }
    // the rows of one goods item mostly come together: their text is found
    // once for the run of them
    QMap<int, QString> texts;
    QString *current = nullptr;
    int currentGoods = 0;
    for (table->First(); !table->Eof(); table->Next()) {
        const int goods = g32->AsInteger();
        if (goods < 1)
            continue;
        if (!current || goods != currentGoods) {
            current = &texts[goods];
            currentGoods = goods;
        }
        KdtDigestAppendRecord(*current, fields);
    }
    list.reserve(texts.size());
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        list.append({it.key(), digestOf(it.value())});
    return !list.isEmpty();
}

std::unique_ptr<TGoodsDigestList> CreateGoodsNumberList(TDataSet *table)
{
    auto list = std::make_unique<TGoodsDigestList>();
    FillGoodsNumberList(table, *list);
    return list;
}
