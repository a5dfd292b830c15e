// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting a declaration with every row of it, and its groups of tables.
#include "declaration/model/dm.h"
#include "declaration/model/dd.h"

#include "data/client/zrnalias.h"
#include "data/drivers/zrn_strings.h"
#include "declaration/model/dm_p.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_serverintf.h"

#include <QtCore/QScopeGuard>

namespace {

// The holder is a function-local static, built on first use and empty until SetDataImportProcs
// fills it, so DeleteDeclRows tests it before calling.
Tdm::TDataImportProcs &dmDataImportProcs()
{
    static Tdm::TDataImportProcs procs;
    return procs;
}

QString dmLockedMessage(const TcdsTable *table)
{
    return QStringLiteral("Невозможно удалить данные из таблицы %1. Декларация заблокирована.")
        .arg(table->Fullname);
}

} // namespace

// Hands back the procedures installed before, so a caller can put them back later; passing an
// empty function switches the step off.
Tdm::TDataImportProcs Tdm::SetDataImportProcs(TDataImportProcs procs)
{
    return std::exchange(dmDataImportProcs(), std::move(procs));
}

// Runs its own statement apart from RunDeletion, so rows removed here do not come back when a
// later step fails. A caller that must know about a failure cannot learn it from this function.
void DeleteTableRecords(TcdsTable *table, const QString &nd)
{
    if (!table)
        return;
    if (table->ReadOnly()) {
        ShowErrorMsg(dmLockedMessage(table));
        return;
    }
    try {
        const int rows =
            dmsql::Exec(table, dmsql::Text(table, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {"ND"}),
                        {{QStringLiteral("ND"), nd}});
        // An open table is reloaded only when rows really went; a closed one stays closed.
        if (rows > 0 && table->Active())
            table->Reload();
    } catch (const std::exception &e) {
        // The ReadOnly check above can pass and the database still refuse the statement; the user
        // then gets the same message about the lock.
        if (IsReadOnlyError(e))
            ShowErrorMsg(dmLockedMessage(table));
        else
            ShowErrorMsg(
                QStringLiteral("Ошибка при удалении \"%1\" (%2)").arg(table->Fullname, dmsql::ErrorText(e)));
    }
}

// --- the groups ---------------------------------------------------------------------

void Tdm::RunDeletion(const std::function<void(TDeletion &)> &steps)
{
    if (m_deletion) { // inside a declaration's deletion: its transaction takes them
        steps(*m_deletion);
        return;
    }
    TDeletion deletion;
    m_deletion = &deletion;
    // Clears the pointer on every way out, exceptions included. Otherwise m_deletion would point
    // at a dead local object and the next deletion would try to join it.
    const auto done = qScopeGuard([this] { m_deletion = nullptr; });
    try {
        steps(deletion);
        // Reached only when no step has thrown, so a failure halfway commits nothing.
        deletion.Commit();
    } catch (const EDeclDeleteError &e) {
        // everything of the run goes back; one message says what failed
        ShowErrorMsg(e.message());
        // The message has been shown by now; EAbort only stops the caller, for example the
        // dataset's own delete.
        throw EAbort();
    } catch (const EAbort &) {
        // Passed on as it is, with no message added here.
        throw;
    } catch (const std::exception &e) {
        ShowErrorMsg(
            QStringLiteral("Ошибка при удалении \"%1\" (%2)").arg(Decl->Fullname, dmsql::ErrorText(e)));
        throw EAbort();
    }
}

void Tdm::DeleteDtsRecords(const QString &nd)
{
    RunDeletion([&](TDeletion &d) {
        for (TcdsTable *t : {dts_dob, DTS_GG, DTSGDets, DtsDInfo, DtsGInfo, DtsAddr, dts})
            d.Delete(t, nd);
        // The archive of document versions belongs to the payments module and
        // joins here when that module is registered.
    });
}

void Tdm::DeleteKdtRecords(const QString &nd)
{
    // Of adjustments and declaration parts with NPP 0, 1 and 2, this statement takes 1 and 2. When
    // the whole declaration goes, DeleteDeclGroups later clears these two tables of the remaining
    // rows.
    RunDeletion([&](TDeletion &d) {
        // the adjustment declarations' parts (NPP 0 is the declaration's own)
        for (TcdsTable *t : {m_dd->xml_parts, OUTSIDE})
            d.Exec(t,
                   dmsql::Text(t, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 <> 0"), {"ND", "NPP"}),
                   {{QStringLiteral("ND"), nd}});
        for (TcdsTable *t : {kdt_tovg_sn, KDT_TOVG_G44, kdt_tovg, kdtdinfo, kdt_avt, kdt_pk, kdt_g40, kdt_g44,
                             kdt_g47, m_dd->kdt_g47_repay, kdt_dob, kdt_dkd, kdt_gb, kdt_reg, kdt, correct,
                             IPOKDT, KdtAddr, KDTMarks})
            d.Delete(t, nd);
    });
}

void Tdm::DeleteCardsAndFees(const QString &nd)
{
    RunDeletion([&](TDeletion &d) {
        for (TcdsTable *t : {m_dd->CardTs, m_dd->utilhead})
            d.Delete(t, nd);
    });
}

void Tdm::DeleteDeclDocs(const QString &nd)
{
    RunDeletion([&](TDeletion &d) {
        d.Delete(opis_h, nd);
        d.Delete(Opis, nd);
    });
}

void Tdm::DeleteOtherDocuments(const QString &nd, bool keepLinked)
{
    RunDeletion([&](TDeletion &d) {
        if (!keepLinked) {
            d.Delete(ODoc, nd);
            d.Delete(ODoc_d, nd);
            return;
        }
        // the declaration's other document of type 2 stays with its goods rows
        const QVariant id = d.Scalar(
            ODoc,
            dmsql::Text(ODoc, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = 2 ORDER BY %1"),
                        {"ID", "ND", "Type"}),
            {{QStringLiteral("ND"), nd}});
        // The lowest ID of type 2 wins: with documents 4 (type 1), 7 and 9 (both type 2), 7 is
        // kept while 4 and 9 go. Without a document of type 2 the value is 0, so every row with a
        // nonzero ID is deleted.
        const int keep = id.isNull() ? 0 : id.toInt();
        d.Exec(ODoc,
               dmsql::Text(ODoc, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 <> :ID"), {"ND", "ID"}),
               {{QStringLiteral("ND"), nd}, {QStringLiteral("ID"), keep}});
        // MainID carries the ID of the ODoc row, so the same number spares the lines of the kept
        // document.
        d.Exec(ODoc_d,
               dmsql::Text(ODoc_d, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 <> :ID"),
                           {"ND", "MainID"}),
               {{QStringLiteral("ND"), nd}, {QStringLiteral("ID"), keep}});
    });
}

// Must run inside RunDeletion with the deletion under way as `d`: the group methods called here
// join through m_deletion, and the direct d.Delete calls have to land in the same transaction.
void Tdm::DeleteDeclGroups(TDeletion &d, const QString &nd, bool keepLinked, bool header)
{
    DeleteDtsRecords(nd);
    DeleteKdtRecords(nd);
    DeleteCardsAndFees(nd);
    for (TcdsTable *t : {Decl_avt, Decl_g40, Decl_G44, DCLDINFO, decl_G47, Decl_dkd, decl_reg, DCL_CIM,
                         DCL_CID, DECL_G50, DECL_G52, TOVG, tovg_sn, TOVG_G44, PK, Doblist})
        d.Delete(t, nd);
    DeleteDeclDocs(nd);
    for (TcdsTable *t : {m_dd->AlkSpr, m_dd->Pasport, m_dd->CMR, m_dd->RWNakl, Peni, m_dd->UpMain,
                         m_dd->UpDobl, m_dd->VVMain, m_dd->VVDobl, m_dd->PASP})
        d.Delete(t, nd);
    DeleteOtherDocuments(nd, keepLinked);
    // The rows of xml_guid go with the others inside the deletion's one
    // transaction (its own Tdd.DeleteXmlGuids would delete them outside it).
    d.Delete(m_dd->SMGSAdd, nd); // the back sides of the bills below
    for (TcdsTable *t : {m_dd->SMGS,    Decl_PP,         m_dd->atd_h,     m_dd->atd_avto,
                         decl_GB,       m_dd->TOVSOPR,   m_dd->autodecl,  m_dd->TTN,
                         m_dd->TTN_272, m_dd->KMP,       m_dd->xml_parts, OUTSIDE,
                         Archive,       m_dd->g47_repay, m_dd->xml_guid,  DoblistCC,
                         D47,           IPODT,           DeclAddr,        DtsAddr,
                         DCLMarks})
        d.Delete(t, nd);
    // The invoices' service lines and the applications' lines go with them,
    // as deleting the invoices and applications one by one would take them.
    const QString invoiceFailure = QStringLiteral("Ошибка при удалении счета за услуги...");
    TcdsTable *invoices = m_dd->Factura;
    TcdsTable *lines = m_dd->SchetF;
    const auto invoice = [invoices](const char *c) {
        return dmsql::Table(invoices) + u'.' + dmsql::Column(invoices, QLatin1String(c));
    };
    const auto line = [lines](const char *c) {
        return dmsql::Table(lines) + u'.' + dmsql::Column(lines, QLatin1String(c));
    };
    // Service lines are found through their invoice's number and date, so this must run before the
    // invoices are deleted; afterwards EXISTS would match nothing and the lines would stay. For an
    // invoice numbered 15, lines numbered 15 go only if their date equals the invoice's too.
    d.Exec(lines,
           QStringLiteral(
               "DELETE FROM %1 WHERE EXISTS (SELECT 1 FROM %2 WHERE %3 = :ND AND %4 = %5 AND %6 = %7)")
               .arg(dmsql::Table(lines), dmsql::Table(invoices), invoice("ND"), invoice("NUM"), line("NUM"),
                    invoice("DAT"), line("Dat")),
           {{QStringLiteral("ND"), nd}}, invoiceFailure);
    d.Delete(invoices, nd, invoiceFailure);
    const QString applicationFailure =
        QStringLiteral("Ошибка при удалении заявления на закрытие неполной ДТ...");
    d.Delete(m_dd->Zayv_D, nd, applicationFailure);
    d.Delete(m_dd->Zayv, nd, applicationFailure);
    if (header) // the Decl row goes last, only after every other step
        d.Delete(Decl, nd, QString(), false);
}

void Tdm::DeleteDeclRows(bool notify, bool keepLinked)
{
    // Read and cleared before the early returns, so the request cannot leak into a later call.
    // Only DeclBeforeDelete sets it; a direct call therefore removes the dependent rows and leaves
    // the Decl row.
    const bool header = std::exchange(m_headerPending, false);
    if (Copying() || !Decl->Active() || Decl->IsEmpty())
        return;
    const QString nd = Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // Holds back the field rules while rows disappear; the guard releases the lock on the aborting
    // paths as well.
    PushChangeLock(true);
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    // A locked declaration loses nothing, not even the rows of unlocked tables.
    if (IsDeclBlocked() || Decl->ReadOnly()) {
        ShowErrorMsg(dmLockedMessage(Decl));
        throw EAbort();
    }
    // The events and import procedures run before RunDeletion opens its transaction, so a later
    // rollback does not undo what they did.
    if (notify) {
        ComPtr<IZRNServer> server;
        if (m_server && Supports(m_server, server))
            server->FireEvent(QStringLiteral("BEFORE_DECLDELETE"));
        ComPtr<IDataEventService> events;
        if (m_server && Supports(m_server, events)) {
            const ComPtr<TZRNStringList> args =
                MakeCom<TZRNStringList>(QStringList{QStringLiteral("ND=") + nd});
            events->FireDataEvent(QStringLiteral("BEFORE_DECLDELETE"),
                                  static_cast<IZRNStrings *>(args.get()));
        }
        // Without the parameters of "Данные" nothing is deleted, the Decl row neither.
        QStringList source;
        ComPtr<IZRNStrings> params;
        // A closed connection yields a null driver, which ends in the same message and abort as a
        // failed parameter read.
        const ComPtr<IDBDriver2> driver = data_conn->Connected() ? data_conn->GetAliasDriver() : nullptr;
        if (!driver || FAILED(driver->GetDatabaseParams(data_conn->Databasename, params.put())) || !params) {
            ShowErrorMsg(
                QStringLiteral("Ошибка при удалении \"%1\" (%2)")
                    .arg(Decl->Fullname,
                         QStringLiteral("нет параметров базы данных \"%1\"").arg(data_conn->Databasename)));
            throw EAbort();
        }
        for (int i = 0; i < params->GetCount(); ++i)
            source.append(params->GetString(i));
        if (const TDataImportProcs &procs = dmDataImportProcs())
            procs(source, QStringLiteral("Decl"), nd);
    }
    RunDeletion([&](TDeletion &d) { DeleteDeclGroups(d, nd, keepLinked, header); });
    // Set only after the commit, since a failed RunDeletion throws past this line.
    m_headerDeleted = header;
}

void Tdm::DeclBeforeDelete(TDataSet *)
{
    if (Copying())
        return;
    // Drops a mark left by an earlier deletion whose DeclAfterDelete never ran.
    m_headerDeleted = false;
    m_headerPending = true; // this deletion takes the Decl row into its transaction
    DeleteDeclRows(true, false);
    // Still false if DeleteDeclRows returned early; the client's delete then proceeds in its usual
    // way.
    if (m_headerDeleted) {
        // the database has lost the row already: the client's delete stays local
        Decl->SetCachedUpdates(true);
    }
}

void Tdm::DeclAfterDelete(TDataSet *)
{
    // Without the mark, DeclBeforeDelete did not switch on cached updates, so there is nothing to
    // undo.
    if (!m_headerDeleted)
        return;
    m_headerDeleted = false;
    // Merging comes first: it folds the local delete into the data, leaving no pending change to
    // send when caching is switched off.
    Decl->MergeChangeLog();
    Decl->SetCachedUpdates(false);
}
