// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/odoc/odoc.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "declaration/model/dm.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QList>
#include <QtCore/QScopeGuard>

#include <memory>
#include <utility>

namespace {

using TODocRow = QList<std::pair<QString, QVariant>>;

// A missing table, an unknown field and a null value read alike as empty text, so callers need no
// checks of their own.
QString ODocText(TDataSet *table, const char *field)
{
    const TField *f = table ? table->FindField(QLatin1String(field)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Zero stands for a missing field or a null as well as for a stored 0, which is why ids of 0 or
// less count as not found here.
int ODocInt(TDataSet *table, const char *field)
{
    const TField *f = table ? table->FindField(QLatin1String(field)) : nullptr;
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The id of a document, the missing one said by its type's name.
int ODocIdOrSay(const QString &nd, int type)
{
    const int id = FindODocId(nd, type);
    if (id <= 0)
        ShowWarningMsg(
            QStringLiteral("Документ \"%1\" по данной декларации не найден!").arg(ODocTypeName(type)));
    return id;
}

// The writable values of the current goods row.
TODocRow ODocRowValues(TDataSet *lines)
{
    TODocRow row;
    // Read-only and auto-increment fields, and those of a kind other than fkData, are left out
    // because the copy is written back field by field. A null is kept as an invalid QVariant,
    // which ODocSet turns into Clear.
    for (int i = 0; i < lines->FieldCount(); ++i) {
        const TField *f = lines->Fields(i);
        if (f->FieldKind() != fkData || f->ReadOnly() || f->DataType() == ftAutoInc)
            continue;
        row.append({f->FieldName(), f->IsNull() ? QVariant() : f->AsVariant()});
    }
    return row;
}

void ODocSet(TDataSet *lines, const QString &name, const QVariant &value)
{
    TField *f = lines->FindField(name);
    if (!f)
        return;
    if (value.isNull())
        f->Clear();
    else
        f->SetAsVariant(value);
}

bool ODocOnDatabase(TcdsTable *table)
{
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

} // namespace

QString ODocTypeName(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("Спецификация");
    case 2:
        return QStringLiteral("Инвойс");
    case 3:
        return QStringLiteral("Акт загрузки");
    case 4:
        return QStringLiteral("Заявление на условный выпуск");
    default:
        return QString();
    }
}

bool ODocKeepsDescriptionInG312A(int type)
{
    return type == 2 || type == 5;
}

// The lookup moves the cursor of ODoc to the document found, so a caller that needs the old
// position must save it, as LoadFromLinkedDocument does with a bookmark.
int FindODocId(const QString &nd, int type)
{
    if (!dm || !dm->ODoc->Active())
        return 0;
    TcdsTable *docs = dm->ODoc;
    if (!docs->Locate(QStringLiteral("ND;Type"), QVariantList{nd, type}))
        return 0;
    return ODocInt(docs, "ID");
}

QString ODocContractNumber(const QString &g444)
{
    // In "12/5 от 01.02.2024" the separator is found at index 4, which leaves "12/5".
    const qsizetype at = g444.indexOf(QStringLiteral(" ОТ "), 0, Qt::CaseInsensitive);
    return at < 0 ? g444 : g444.left(at);
}

bool LoadFromLinkedDocument(int fromType, int toType)
{
    if (!dm || !dm->Decl->Active())
        return false;
    TcdsTable *docs = dm->ODoc;
    TcdsTable *lines = dm->ODoc_d;
    const QString nd = ODocText(dm->Decl, "ND");
    int sourceId = 0, targetId = 0;
    {
        docs->DisableControls();
        const TBookmark at = docs->GetBookmark();
        // Both lookups run before their results are tested, so two missing documents give two
        // warnings and the overwrite is not asked about in vain. The bookmark then undoes the
        // cursor moves.
        sourceId = ODocIdOrSay(nd, fromType);
        targetId = ODocIdOrSay(nd, toType);
        if (docs->BookmarkValid(at))
            docs->GotoBookmark(at);
        docs->EnableControls();
    }
    if (sourceId <= 0 || targetId <= 0 ||
        !AskYesNo(QStringLiteral("Внимание! Существующие данные будут перезаписаны!\r\nЗагрузить данные из "
                                 "документа \"%1\"?\r\nв документ \"%2\"?")
                      .arg(ODocTypeName(fromType), ODocTypeName(toType))))
        return false;
    if (!lines->Active())
        lines->Open();

    // the goods rows follow their document: the source's are read, then the target's replaced
    QList<TODocRow> source;
    docs->Locate(QStringLiteral("ID"), sourceId);
    lines->DisableControls();
    // The guard gives back one DisableControls. The explicit EnableControls after reading is
    // matched by a second DisableControls before the target is changed, and these two must stay
    // paired.
    const auto releaseLines = qScopeGuard([lines] { lines->EnableControls(); });
    for (lines->First(); !lines->Eof(); lines->Next())
        if (ODocInt(lines, "MainID") == sourceId)
            source.append(ODocRowValues(lines));
    lines->EnableControls();
    docs->Locate(QStringLiteral("ID"), targetId);
    lines->DisableControls();

    // Without a connected TZRNAlias the pointer stays null, and both the commit and the rollback
    // are skipped.
    const std::unique_ptr<TcdsTransaction> transaction =
        ODocOnDatabase(lines) ? std::make_unique<TcdsTransaction>(lines) : nullptr;
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    try {
        lines->First();
        // Delete brings the following row under the cursor, so Next is called just for the rows
        // that stay.
        while (!lines->Eof()) {
            if (ODocInt(lines, "MainID") == targetId)
                lines->Delete();
            else
                lines->Next();
        }
        for (const TODocRow &row : source) {
            lines->Append();
            for (const auto &[name, value] : row)
                ODocSet(lines, name, value);
            // From type 1 to type 2 the text copied into G312 goes to G312A and G312 is emptied;
            // from 2 to 1 it goes the other way.
            if (ODocKeepsDescriptionInG312A(toType)) {
                ODocSet(lines, QStringLiteral("G312A"),
                        lines->FieldByName(QStringLiteral("G312"))->AsVariant());
                ODocSet(lines, QStringLiteral("G312"), QVariant());
            } else if (ODocKeepsDescriptionInG312A(fromType)) {
                ODocSet(lines, QStringLiteral("G312"),
                        lines->FieldByName(QStringLiteral("G312A"))->AsVariant());
                ODocSet(lines, QStringLiteral("G312A"), QVariant());
            }
            // The copied values can carry the source's MainID, so the target's id has to be set
            // after them.
            lines->FieldByName(QStringLiteral("MainID"))->SetAsInteger(targetId);
            lines->Post();
        }
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // The half-filled row is dropped first, so the rollback and the reload do not meet a
        // pending edit.
        if (lines->State() == dsInsert || lines->State() == dsEdit)
            lines->Cancel();
        if (transaction) {
            transaction->Rollback();
            lines->Close(); // the rows as stored again
            lines->Open();
        }
        throw;
    }
    return true;
}
