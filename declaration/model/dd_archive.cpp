// SPDX-License-Identifier: GPL-3.0-or-later
// The DTS archive: the sheets of a customs value declaration kept in dm.Archive.
#include "declaration/model/dd.h"

#include "data/client/cdstransaction.h"
#include "declaration/model/archivetable.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QDebug>
#include <QtCore/QScopeGuard>

namespace {

std::unique_ptr<TcdsTable> DdSheetSubset(TcdsTable *sheet, const QString &nd)
{
    std::unique_ptr<TcdsTable> subset =
        sheet->CreateSubset(QStringLiteral("ND"), {TVarRec(nd)}, false, false, -1, false, true);
    if (!subset)
        throw EZRNError(
            QStringLiteral("Таблица \"%1\" не связана с менеджером баз данных").arg(sheet->TableName));
    return subset;
}

// Whether a goods item's box holds the archived value, compared as the
// field's text (an empty text and none are the same).
bool DdSameValue(const TField *stored, const QVariant &current)
{
    if (current.isNull())
        return stored->AsString().isEmpty();
    switch (stored->DataType()) {
    case ftBoolean:
        return !stored->IsNull() && stored->AsBoolean() == current.toBool();
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return !stored->IsNull() && stored->AsFloat() == current.toDouble();
    default:
        return stored->AsString() == current.toString();
    }
}

// Reads the open ones of the tables again (after a rollback undid what they applied).
void DdReloadActive(const QList<TcdsTable *> &tables) noexcept
{
    for (TcdsTable *t : tables) {
        try {
            if (t && t->Active())
                t->Reload();
        } catch (const std::exception &e) {
            qWarning().noquote() << "reading" << t->TableName << "again failed:" << dmsql::ErrorText(e);
        }
    }
}

} // namespace

std::function<void()> &Tdd::CorrectionMarkHook()
{
    static std::function<void()> hook;
    return hook;
}

TcdsTable *Tdd::DtsSheetTable(int kind) const
{
    switch (kind) {
    case dakDts:
        return m_dm->dts;
    case dakDtsDob:
        return m_dm->dts_dob;
    case dakDtsGG:
        return m_dm->DTS_GG;
    case dakDtsDInfo:
        return m_dm->DtsDInfo;
    case dakDtsGInfo:
        return m_dm->DtsGInfo;
    case dakDtsGDets:
        return m_dm->DTSGDets;
    case dakDoblist:
        return m_dm->Doblist;
    case dakDtsAddr:
        return m_dm->DtsAddr;
    default:
        return nullptr;
    }
}

void Tdd::SaveDtsArchive()
{
    const QString nd = CurrentND();
    try {
        // every archive row in one transaction: one disk sync, and a failure keeps the archive as it was
        TcdsTransaction transaction(m_dm->Archive);
        try {
            for (int kind = dakDts; kind <= dakDtsAddr; ++kind) {
                TArchiveTable archive(nd, 1, kind);
                const std::unique_ptr<TcdsTable> rows = DdSheetSubset(DtsSheetTable(kind), nd);
                archive.Store(rows.get());
            }
            transaction.Commit();
        } catch (...) {
            transaction.Rollback();
            DdReloadActive({m_dm->Archive});
            throw;
        }
    } catch (const std::exception &e) {
        ShowErrorMsg(QStringLiteral("SaveDTS ") + dmsql::ErrorText(e));
    }
}

bool Tdd::FindArchiveVersion(int docId, int version)
{
    if (Loading())
        return false;
    TcdsTable *archive = m_dm->Archive;
    archive->Open();
    return archive->Locate(QStringLiteral("ND;DOCID;VERSION"), QVariantList{CurrentND(), docId, version});
}

void Tdd::LoadDtsSheet(int kind)
{
    if (kind < dakDts || kind > dakDtsAddr || kind == dakDoblist)
        return;
    const QString nd = CurrentND();
    TcdsTable *sheet = DtsSheetTable(kind);
    std::unique_ptr<TcdsTable> rows;
    if (sheet->ReadOnly()) {
        rows = DdSheetSubset(sheet, nd);
        rows->DeleteAll(false); // a locked declaration's rows refuse it, as any change
    } else {
        // One statement: reading the rows only to delete them one by one was
        // most of the load's work.
        dmsql::Exec(sheet, dmsql::Text(sheet, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {"ND"}),
                    {{QStringLiteral("ND"), nd}});
        rows = DdSheetSubset(sheet, nd);
    }
    try {
        TArchiveTable archive(nd, 1, kind);
        archive.LocateAndOpen(true);
        TClientDataSet *stored = archive.Table();
        QList<QPair<TField *, TField *>> pairs; // archived field, sheet field
        for (int i = 0; i < stored->FieldCount(); ++i)
            if (TField *to = rows->FindField(stored->Fields(i)->FieldName()); to && to->FieldKind() == fkData)
                pairs.append(qMakePair(stored->Fields(i), to));
        // One batch; a failure leaves the archive row for another try (the
        // batch's end applies it, so it is no scope guard's, whose end cannot throw).
        rows->BeginBatchPost();
        for (stored->First(); !stored->Eof(); stored->Next()) {
            rows->Append();
            for (const auto &[from, to] : std::as_const(pairs))
                if (!from->IsNull())
                    to->SetAsVariant(from->AsVariant());
            rows->Post();
        }
        rows->EndBatchPost();
        archive.CloseTable();
        archive.DeleteRow();
    } catch (const EArchiveNotFound &) {
        if (kind == dakDts)
            throw;
    }
    if (sheet->Active())
        sheet->Reload();
}

void Tdd::LoadDts()
{
    m_dm->PushChangeLock(true);
    const auto done = qScopeGuard([this] { m_dm->PopChangeLock(); });
    try {
        // One transaction for every sheet, the archive rows and the goods
        // items: one disk sync, and a failure anywhere leaves the declaration
        // and its archive as they were (the client tables are read again).
        TcdsTransaction transaction(m_dm->Archive);
        try {
            for (int kind = dakDtsAddr; kind >= dakDts; --kind)
                LoadDtsSheet(kind);
            LoadDtsGoods();
            transaction.Commit();
        } catch (...) {
            transaction.Rollback();
            QList<TcdsTable *> tables{m_dm->Archive};
            for (int kind = dakDts; kind <= dakDtsAddr; ++kind)
                tables.append(DtsSheetTable(kind));
            DdReloadActive(tables);
            throw;
        }
        if (m_dm->Doblist->Active())
            m_dm->Doblist->Reload();
    } catch (const std::exception &e) {
        ShowErrorMsg(QStringLiteral("Ошибка при загрузке ДТС: %1").arg(dmsql::ErrorText(e)));
    }
}

void Tdd::LoadDtsGoods()
{
    // the goods items take back their method boxes and DTS mark
    const QString nd = CurrentND();
    TArchiveTable archive(nd, 1, dakDoblist);
    if (!archive.LocateAndOpen(false))
        return;
    TClientDataSet *stored = archive.Table();
    TcdsTable *goods = m_dm->Doblist;
    QStringList names;
    QList<TField *> from;
    for (const char *name : {"G451", "G452", "IsDTS"})
        if (TField *f = stored->FindField(QLatin1String(name));
            f && dmsql::HasColumn(goods, QLatin1String(name))) {
            names.append(QLatin1String(name));
            from.append(f);
        }
    TField *number = stored->FieldByName(QStringLiteral("G32"));
    if (names.isEmpty())
        return;
    // Only these boxes of each goods item are read and only the changed ones
    // written, by bound statements: the goods items' whole rows through a
    // client table cost most of the load.
    QHash<int, QVariantList> current;
    QStringList columns{QStringLiteral("G32")};
    columns.append(names);
    // %0 the table, %1... the columns, quoted from the schema
    QStringList marks;
    for (int i = 1; i <= columns.size(); ++i)
        marks.append(u'%' + QString::number(i));
    const QString select = dmsql::Text(goods,
                                       QStringLiteral("SELECT ") + marks.join(QStringLiteral(", ")) +
                                           QStringLiteral(" FROM %0 WHERE %") +
                                           QString::number(columns.size() + 1) + QStringLiteral(" = :ND"),
                                       columns + QStringList{QStringLiteral("ND")});
    const bool rows = dmsql::QueryRows(
        goods, select, {{QStringLiteral("ND"), nd}},
        [&current](const QVariantList &row) {
            const int g32 = row.value(0).toInt();
            if (!current.contains(g32))
                current.insert(g32, row.mid(1));
        },
        nullptr);
    if (!rows) {
        LoadDtsGoodsByTable(stored, names);
        return;
    }
    QList<QByteArray> pending; // which boxes of a goods item change ('1')
    QList<QVariantList> values;
    for (stored->First(); !stored->Eof(); stored->Next()) {
        const auto it = current.constFind(number->AsInteger());
        if (it == current.constEnd())
            continue;
        QByteArray changed(names.size(), '0');
        QVariantList row{number->AsVariant()};
        for (int i = 0; i < names.size(); ++i)
            if (!DdSameValue(from[i], it.value().value(i))) {
                changed[i] = '1';
                row.append(from[i]->IsNull() ? QVariant() : from[i]->AsVariant());
            }
        if (changed.contains('1')) {
            pending.append(changed);
            values.append(row);
        }
    }
    if (pending.isEmpty())
        return;
    if (goods->ReadOnly())
        DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    QHash<QByteArray, QString> statements;
    for (qsizetype r = 0; r < pending.size(); ++r) {
        QString &sql = statements[pending[r]];
        if (sql.isEmpty()) {
            QStringList sets, used{QStringLiteral("ND"), QStringLiteral("G32")};
            for (int i = 0; i < names.size(); ++i)
                if (pending[r][i] == '1') {
                    used.append(names[i]);
                    sets.append(u'%' + QString::number(used.size()) + QStringLiteral(" = :") + names[i]);
                }
            sql = dmsql::Text(goods,
                              QStringLiteral("UPDATE %0 SET ") + sets.join(QStringLiteral(", ")) +
                                  QStringLiteral(" WHERE %1 = :ND AND %2 = :G32"),
                              used);
        }
        dmsql::TValues bound{{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), values[r][0]}};
        for (int i = 0, v = 1; i < names.size(); ++i)
            if (pending[r][i] == '1')
                bound.append({names[i], values[r][v++]});
        dmsql::Exec(goods, sql, bound);
    }
}

void Tdd::LoadDtsGoodsByTable(TClientDataSet *stored, const QStringList &names)
{
    const std::unique_ptr<TcdsTable> goods = DdSheetSubset(m_dm->Doblist, CurrentND());
    // by the goods number's index, and sent as one batch: a row at a
    // time was a search and a transaction per goods item
    goods->SetIndexFieldNames(QStringLiteral("G32"));
    goods->BeginBatchPost();
    TField *number = stored->FieldByName(QStringLiteral("G32"));
    for (stored->First(); !stored->Eof(); stored->Next()) {
        if (!goods->FindKey({number->AsVariant()}))
            continue;
        bool edited = false;
        for (const QString &name : names) {
            TField *from = stored->FindField(name);
            TField *to = goods->FindField(name);
            if (!from || !to || from->AsString() == to->AsString())
                continue;
            if (!edited)
                goods->Edit();
            edited = true;
            to->SetAsVariant(from->AsVariant());
        }
        if (edited)
            goods->Post();
    }
    goods->EndBatchPost();
}

void Tdd::RestoreDts(int kind)
{
    if (kind < 1000 || kind > 1010)
        return;
    LoadDts();
    TcdsTable *decl = m_dm->Decl;
    EditIfBrowsing(decl);
    if (CorrectionMarkHook()) {
        CorrectionMarkHook()();
    } else {
        static bool logged = false;
        if (!std::exchange(logged, true))
            qWarning().noquote() << "the correction mark of the adjustment rules is not built yet: "
                                    "the declaration's mark is left as it is";
    }
    TField *form =
        m_dm->dts->Active() && !m_dm->dts->IsEmpty() ? m_dm->dts->FindField(QStringLiteral("Form")) : nullptr;
    if (TField *typ = decl->FindField(QStringLiteral("TYP_DTC"));
        typ && form && typ->AsString() != form->AsString())
        typ->SetAsString(form->AsString());
    decl->Post();
}
