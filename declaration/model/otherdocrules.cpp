// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the secondary documents other than the vehicle cards: the
// master and detail tables, the numbering of the railway and SMGS bills, the
// register of declarants with its favourite marks, the broker's invoices
// with their formula variables, alcohol certificates, inventory templates,
// the phrase dictionary and the units of the goods characteristics.
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/ruleguards_p.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>

#include <optional>

namespace {

// Gives null for a null table as well as for a missing column, so a caller tests the result
// wherever the column is optional.
TField *OdrField(TDataSet *table, const char *name)
{
    return table ? table->FindField(QLatin1String(name)) : nullptr;
}

// Deletes every row the detail table shows (the rows of its master's record).
void OdrDeleteShownRows(TcdsTable *detail)
{
    // The detail must already be limited to its master's record, because the loop below empties
    // whatever the table shows. A closed detail is opened first, so its rows are deleted too, and
    // it stays open afterwards.
    if (!detail->Active())
        detail->Open();
    detail->DisableControls();
    const auto done = qScopeGuard([detail] { detail->EnableControls(); });
    detail->First();
    // There is no Next() here: after a delete the following row becomes the current one, and the
    // loop ends when none is left.
    while (!detail->IsEmpty())
        detail->Delete();
}

// A missing or null field gives an invalid QDate, which callers pass on as "no date".
QDate OdrDate(const TField *field)
{
    return field && !field->IsNull() ? DateTimeToQDate(field->AsDateTime()) : QDate();
}

// The number a text begins with ("12 МЕСТ" gives 12); 0 when none.
double OdrLeadingNumber(const QString &text)
{
    static const QRegularExpression s_number(QStringLiteral("^\\s*([0-9]+(?:[.,][0-9]+)?)"));
    const QRegularExpressionMatch m = s_number.match(text);
    return m.hasMatch() ? m.captured(1).replace(u',', u'.').toDouble() : 0;
}

// Unlike OdrLeadingNumber, the whole trimmed text must be an integer: " 2 " gives 2, but "2 МЕСТ"
// and an empty text give 0.
int OdrIntOf(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The trimmed template code of a built-in line without its enclosing "%".
QString OdrUnwrapTemplateCode(const QString &stored)
{
    QString code = stored.trimmed();
    // The closing "%" is removed only after an opening one: "%AB%" and "%AB" both give "AB", "AB%"
    // stays as it is, and a lone "%" gives an empty code.
    if (code.startsWith(u'%')) {
        code.remove(0, 1);
        if (!code.isEmpty() && code.endsWith(u'%'))
            code.chop(1);
    }
    return code;
}

} // namespace

QString GetWorkplace()
{
    // The fallback "00" keeps the PLACE key of the favourite marks from being empty when no
    // workplace is configured.
    const QString place = ListValue(ProgramSettings(), QStringLiteral("ДекларантРабочееМесто"));
    return place.isEmpty() ? QStringLiteral("00") : place;
}

// Connects the handlers below to their tables. The closures keep a bare pointer to this object, so
// the tables must not raise events after it is gone.
void Tdd::BindOtherDocRules()
{
    const auto bind = [this](void (Tdd::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    const auto bindField = [this](TcdsTable *t, const char *field, void (Tdd::*handler)(TField *)) {
        // A column the table lacks is skipped silently, and its rule then never runs. The lookup
        // happens once, here, so the field objects must already exist when this method is called.
        if (TField *f = t->FindField(QLatin1String(field)))
            f->OnChange = [this, handler](TField *s) { (this->*handler)(s); };
    };
    Zayv->AfterOpen = bind(&Tdd::ZayvAfterOpen);
    Zayv->OpenCompanions = OpensUnlessLoading(Zayv_D);
    Zayv->BeforeDelete = bind(&Tdd::ZayvBeforeDelete);
    Zayv->OnNewRecord = bind(&Tdd::ZayvNewRecord);
    KL54->BeforeEdit = bind(&Tdd::KL54BeforeEdit);
    KL54->BeforePost = bind(&Tdd::KL54BeforePost);
    KL54->OnCalcFields = bind(&Tdd::KL54CalcFields);
    KL54->OnNewRecord = bind(&Tdd::KL54NewRecord);
    bindField(KMP, "KMPKOD", &Tdd::KMPKMPKODChange);
    bindField(KMP, "KMPPRVAL", &Tdd::KMPKMPPRVALChange);
    Factura->BeforeOpen = bind(&Tdd::FacturaBeforeOpen);
    Factura->AfterClose = bind(&Tdd::FacturaAfterClose);
    Factura->BeforeDelete = bind(&Tdd::FacturaBeforeDelete);
    // the invoice's delete ran in the transaction of its service lines
    Factura->AfterDelete = [this](TDataSet *) {
        // Cached updates are on only when FacturaBeforeDelete has already deleted the stored
        // invoice by SQL. Merging the log drops the pending local delete, so it is not sent a
        // second time, and the table returns to direct updates.
        if (!Factura->CachedUpdates())
            return;
        Factura->MergeChangeLog();
        Factura->SetCachedUpdates(false);
    };
    RWNakl->OnNewRecord = bind(&Tdd::RWNaklNewRecord);
    RWNakl->AfterDelete = bind(&Tdd::RWNaklAfterDelete);
    SMGS->AfterOpen = bind(&Tdd::SMGSAfterOpen);
    SMGS->OpenCompanions = OpensUnlessLoading(SMGSAdd);
    SMGS->BeforeDelete = bind(&Tdd::SMGSBeforeDelete);
    SMGS->AfterDelete = bind(&Tdd::SMGSAfterDelete);
    SMGS->OnNewRecord = bind(&Tdd::SMGSNewRecord);
    SMGSAdd->OnNewRecord = bind(&Tdd::SMGSAddNewRecord);
    SMGSAdd->AfterDelete = bind(&Tdd::SMGSAddAfterDelete);
    UpMain->BeforeOpen = bind(&Tdd::UpMainBeforeOpen);
    UpMain->OpenCompanions = OpensUnlessLoading(UpDobl);
    UpMain->BeforeDelete = bind(&Tdd::UpMainBeforeDelete);
    bindField(AlkSpr, "CNTRCODE", &Tdd::AlkSprCNTRCODEChange);
    bindField(AlkSpr, "G0831", &Tdd::AlkSprG0831Change);
    bindField(AlkSpr, "G29", &Tdd::AlkSprG29Change);
    bindField(AlkSpr, "G29TPCODE", &Tdd::AlkSprG29TPCODEChange);
    bindField(AlkSpr, "VOL", &Tdd::AlkSprVolChange);
    opis_s->AfterOpen = bind(&Tdd::opis_sAfterOpen);
    opis_s->BeforeClose = bind(&Tdd::opis_sBeforeClose);
    opis_s->BeforeDelete = bind(&Tdd::opis_sBeforeDelete);
    opis_s->BeforeDataUpdate = bind(&Tdd::opis_sBeforeDataUpdate);
    opis_d->BeforeEdit = bind(&Tdd::opis_dBeforeEdit);
    opis_d->BeforeInsert = bind(&Tdd::opis_dBeforeInsert);
    opis_d->OnNewRecord = bind(&Tdd::opis_dNewRecord);
    opis_d->BeforeDataUpdate = bind(&Tdd::opis_dBeforeDataUpdate);
    Struct->AfterOpen = bind(&Tdd::StructAfterOpen);
    Struct->BeforeClose = bind(&Tdd::StructBeforeClose);
    Frase->OnNewRecord = bind(&Tdd::FraseNewRecord);
}

// --- master and detail tables ------------------------------------------------------------

void Tdd::ZayvAfterOpen(TDataSet *)
{
    // The detail follows its master except during loading. The same Loading() test stands in the
    // other open, close and delete handlers of this group.
    if (!Loading())
        Zayv_D->Open();
}

void Tdd::ZayvBeforeDelete(TDataSet *)
{
    // The lines go before the master row does: while that row is still current, the detail shows
    // exactly its lines. After the master's delete they could no longer be reached this way.
    if (!Loading())
        OdrDeleteShownRows(Zayv_D);
}

void Tdd::ZayvNewRecord(TDataSet *dataSet)
{
    dataSet->FieldByName(QStringLiteral("ND"))->SetAsString(CurrentND());
}

void Tdd::SMGSAfterOpen(TDataSet *)
{
    if (!Loading())
        SMGSAdd->Open();
}

void Tdd::SMGSBeforeDelete(TDataSet *)
{
    if (!Loading())
        OdrDeleteShownRows(SMGSAdd);
}

void Tdd::UpMainBeforeOpen(TDataSet *)
{
    // Here the detail is opened before the master, unlike Zayv and SMGS, whose details are opened
    // after it.
    if (!Loading())
        UpDobl->Open();
}

void Tdd::UpMainBeforeDelete(TDataSet *)
{
    if (!Loading())
        OdrDeleteShownRows(UpDobl);
}

void Tdd::FacturaBeforeOpen(TDataSet *)
{
    // The service lines follow the invoices only when neither loading nor a change lock is on.
    // FacturaAfterClose tests the same pair of conditions, so a lock that begins or ends in
    // between leaves SchetF as it was.
    if (!Loading() && !Locked())
        SchetF->Open();
}

void Tdd::FacturaAfterClose(TDataSet *)
{
    if (!Loading() && !Locked())
        SchetF->Close();
}

void Tdd::opis_sAfterOpen(TDataSet *)
{
    if (!Loading())
        opis_d->Open();
}

void Tdd::opis_sBeforeClose(TDataSet *)
{
    // The detail is closed while its master is still open, the reverse of the order in
    // opis_sAfterOpen.
    if (!Loading())
        opis_d->Close();
}

void Tdd::StructAfterOpen(TDataSet *)
{
    if (!Loading())
        UnloCFG->Open();
}

void Tdd::StructBeforeClose(TDataSet *)
{
    if (!Loading())
        UnloCFG->Close();
}

// --- numbering -----------------------------------------------------------------------------

void Tdd::RenumberRows(TcdsTable *table, const QString &field, const QString &locateFields)
{
    // Numbers the shown rows 1, 2, 3 and so on in their present order and returns to the row that
    // was current. With numbers 1, 3, 4 and the cursor on 3, row one is left alone, 3 becomes 2, 4
    // becomes 3, and the cursor ends on 2.
    int current = CurrentInt(table->FindField(field), 0);
    const QString nd = CurrentND();
    table->DisableControls();
    // Declared before the transaction, this guard runs after the commit or rollback has finished.
    // It looks for the row under its new number; a field list with ";" needs a list key of
    // declaration and number. With no locate fields, or no match, the first row becomes current.
    const auto restore = qScopeGuard([&] {
        const QVariant key =
            locateFields.contains(u';') ? QVariant(QVariantList{nd, current}) : QVariant(current);
        if (locateFields.isEmpty() || !table->Locate(locateFields, key, {}))
            table->First();
        table->EnableControls();
    });
    // One transaction: a failure leaves the stored numbers as they were.
    std::optional<TcdsTransaction> transaction;
    // A table without a database has no transaction to open; its rows are then posted without any
    // way to roll back.
    if (dmsql::HasDatabase(table))
        transaction.emplace(table);
    try {
        int n = 0;
        bool followed = false;
        for (table->First(); !table->Eof(); table->Next()) {
            TField *f = table->FieldByName(field);
            const int number = CurrentInt(f, 0);
            // The flag lets only one row count as the current one. Without it, a later row whose
            // old number happens to equal the new value of "current" would be matched again.
            const bool isCurrent = !followed && number == current;
            // n grows on every row, but a row that already holds the right number is neither
            // edited nor posted, so deleting the last row causes no writes.
            if (number != ++n) {
                table->Edit();
                f->SetAsInteger(n);
                table->Post();
            }
            if (isCurrent) {
                current = n;
                followed = true;
            }
        }
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // After the rollback the table still holds the numbers posted before the failure, so it is
        // refreshed from the stored ones before the exception goes on.
        if (transaction) {
            transaction->Rollback();
            table->Refresh();
        }
        throw;
    }
}

void Tdd::RWNaklNewRecord(TDataSet *dataSet)
{
    if (Loading() || Locked())
        return;
    // The count plus one is free because RWNaklAfterDelete closes the gaps: with three bills the
    // new one gets 4. During loading or under a lock the number is left to whoever fills the row.
    dataSet->FieldByName(QStringLiteral("NPP"))->SetAsInteger(dataSet->RecordCount() + 1);
}

void Tdd::RWNaklAfterDelete(TDataSet *dataSet)
{
    // With no rows left there is nothing to renumber and no current row to return to.
    if (Loading() || dataSet->IsEmpty())
        return;
    RenumberRows(RWNakl, QStringLiteral("NPP"), QStringLiteral("ND;NPP"));
}

void Tdd::SMGSNewRecord(TDataSet *dataSet)
{
    if (Loading())
        return;
    // the greatest stored number of the declaration's bills: a number another
    // workplace posts meanwhile is refused by the key ND;NPP and taken again
    m_dm->SetNextNumberInGroup(CurrentND(), QStringLiteral("ND"),
                               dataSet->FieldByName(QStringLiteral("NPP")));
}

void Tdd::SMGSAfterDelete(TDataSet *dataSet)
{
    if (Loading() || dataSet->IsEmpty())
        return;
    RenumberRows(SMGS, QStringLiteral("NPP"), QStringLiteral("NPP"));
}

void Tdd::SMGSAddNewRecord(TDataSet *dataSet)
{
    if (Loading() || Locked())
        return;
    // Counted over the rows SMGSAdd shows, which SMGSAddAfterDelete keeps numbered without gaps.
    dataSet->FieldByName(QStringLiteral("MainId"))->SetAsInteger(dataSet->RecordCount() + 1);
}

void Tdd::SMGSAddAfterDelete(TDataSet *dataSet)
{
    if (Loading() || dataSet->IsEmpty())
        return;
    // The empty locate list means that the cursor ends on the first row after the renumbering.
    RenumberRows(SMGSAdd, QStringLiteral("MainId"), QString());
}

// --- favourite marks -------------------------------------------------------------------------

void Tdd::OpenFavourites(const QString &tableName)
{
    const QString place = GetWorkplace();
    TParams &params = preferido->Params();
    // The marks are reopened only when the workplace or the table name differs from the open set.
    // This matters because KL54CalcFields asks through IsFavourite for each row whose mark is
    // still null.
    if (preferido->Active() && params.ParamByName(QStringLiteral("PLACE"))->AsString() == place &&
        params.ParamByName(QStringLiteral("TBLNAME"))->AsString() == tableName)
        return;
    preferido->Close();
    params.ParamByName(QStringLiteral("PLACE"))->SetAsString(place);
    params.ParamByName(QStringLiteral("TBLNAME"))->SetAsString(tableName);
    preferido->Open();
    preferido->SetIndexFieldNames(QStringLiteral("RECID"));
}

void Tdd::SetFavourite(const QString &tableName, const QString &guid, bool mark)
{
    OpenFavourites(tableName);
    // The order is switched on every call, since OpenFavourites leaves the index on RECID after a
    // reopen and on whatever it was after an early return.
    preferido->SetIndexFieldNames(QStringLiteral("GUID"));
    const bool found = preferido->Locate(QStringLiteral("GUID"), guid, {});
    // Setting a mark that exists, or clearing one that does not, changes nothing, so repeated
    // calls create no duplicates.
    if (!mark && found) {
        preferido->Delete();
    } else if (mark && !found) {
        preferido->Append();
        preferido->FieldByName(QStringLiteral("PLACE"))->SetAsString(GetWorkplace());
        preferido->FieldByName(QStringLiteral("TBLNAME"))->SetAsString(tableName);
        preferido->FieldByName(QStringLiteral("GUID"))->SetAsString(guid);
    }
    // Only the Append branch leaves the table in an edit state; after a delete or when nothing was
    // done there is nothing to post.
    if (IsEditState(preferido->State()))
        preferido->Post();
}

bool Tdd::IsFavourite(const QString &tableName, const QString &guid)
{
    OpenFavourites(tableName);
    preferido->SetIndexFieldNames(QStringLiteral("GUID"));
    return preferido->Locate(QStringLiteral("GUID"), guid, {});
}

// --- register of declarants ------------------------------------------------------------------

void Tdd::KL54BeforeEdit(TDataSet *dataSet)
{
    // Keeps the mark as it was before the edit, so that KL54BeforePost can tell whether the user
    // changed it. A missing or null field counts as unmarked.
    TField *f = OdrField(dataSet, "PREFERIDO");
    m_kl54Preferido = f && !f->IsNull() && f->AsBoolean();
}

void Tdd::KL54NewRecord(TDataSet *dataSet)
{
    // A new row starts from "unmarked", so posting it touches the favourites only if the mark was
    // set meanwhile; otherwise the value left by the last edited row would be compared.
    m_kl54Preferido = false;
    if (TField *f = OdrField(dataSet, "PREFERIDO"); f && f->IsNull())
        f->SetAsBoolean(false);
}

void Tdd::KL54BeforePost(TDataSet *dataSet)
{
    TField *f = OdrField(dataSet, "PREFERIDO");
    if (!f)
        return;
    const bool mark = !f->IsNull() && f->AsBoolean();
    // The mark is kept in the favourites table under the value of the first field, not by this
    // rule in the register itself. An unchanged mark costs no lookup or write.
    if (mark != m_kl54Preferido)
        SetFavourite(KL54->TableName, dataSet->Fields(0)->AsString(), mark);
}

void Tdd::KL54CalcFields(TDataSet *dataSet)
{
    // The mark is filled only during field calculation and only while null, so a value already set
    // is kept. A row whose first field is empty has no key to look up and is skipped.
    if (dataSet->State() != dsCalcFields)
        return;
    TField *f = OdrField(dataSet, "PREFERIDO");
    if (f && f->IsNull() && !dataSet->Fields(0)->AsString().isEmpty())
        f->SetAsBoolean(IsFavourite(KL54->TableName, dataSet->Fields(0)->AsString()));
}

// --- supply in components ------------------------------------------------------------------

void Tdd::KMPKMPKODChange(TField *sender)
{
    if (Loading() || Locked() || m_kmpKodGuard || sender->AsString().isEmpty())
        return;
    // The flag makes a nested change of this code, raised while the name and the unit are being
    // written, return at once.
    TRuleFlag guard(m_kmpKodGuard);
    const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager();
    if (!manager)
        return;
    const QString code = sender->AsString();
    const int version = m_dm->GetRateDate().toInt();
    // The code is checked against the date in G542 of the current declaration; without one, the
    // date passed is built from an invalid QDate.
    const QDate date = OdrDate(CurrentField(m_dm->Decl, "G542"));
    QString name;
    // A negative result leaves both the name and the unit as they were. A code that passes but has
    // no record still gets its name, in capitals, while KMPADD keeps its old value.
    if (manager->CheckCodeName(version, code, QDateToDateTime(date), &name, true) < 0)
        return;
    UpdateFieldStringEdit(KMP->FieldByName(QStringLiteral("KMPNM")), name.toUpper());
    ComPtr<IZRNDataRecord> record;
    if (manager->GetTnvedRecord(version, code, record.put()) == S_OK && record)
        UpdateFieldStringEdit(KMP->FieldByName(QStringLiteral("KMPADD")),
                              RecordValues(record.get()).value(QStringLiteral("EDI2")).toString());
}

void Tdd::KMPKMPPRVALChange(TField *sender)
{
    if (Loading() || Locked() || m_kmpValGuard)
        return;
    // The handler writes back to the very field that raised it, so without the flag the write
    // would start the rule again.
    TRuleFlag guard(m_kmpValGuard);
    const QString letter = sender->AsString().isEmpty() ? QString() : RefCurrencyLetter(sender->AsString());
    // Qt treats a null and an empty string as equal, so an emptied field causes no write; nor does
    // a value that is already the letter code.
    if (letter != sender->AsString())
        UpdateFieldString(sender, letter);
}

// --- broker's invoices -----------------------------------------------------------------------

void Tdd::FacturaBeforeDelete(TDataSet *dataSet)
{
    if (Loading())
        return;
    // The keys are copied before anything is deleted: the SQL below and the status step after the
    // commit still need them.
    const QString nd = CurrentText(OdrField(dataSet, "ND"));
    const QVariant num = OdrField(dataSet, "NUM")->AsVariant();
    const QVariant dat = OdrField(dataSet, "DAT")->AsVariant();
    const ComPtr<IDBSqlDriver> driver = dmsql::SqlDriver(Factura);
    if (!driver) {
        // a table without a database deletes its lines one by one
        try {
            // Without a driver, the service lines go through the dataset and cached updates stay
            // off, so the invoice itself is then deleted by the table in the ordinary way.
            OdrDeleteShownRows(SchetF);
        } catch (const std::exception &e) {
            throw EZRNError(QStringLiteral("Ошибка при удалении услуг по счету!") + dmsql::ErrorText(e));
        }
        return;
    }
    const QString database = qobject_cast<TZRNAlias *>(Factura->RemoteServer())->Databasename;
    bool clearBit = false;
    bool committed = false;
    SafeCallCheck(driver->BeginWrite(database));
    // Every exit before the commit rolls back, exceptions included, so the service lines, the
    // invoice and a status change made in the same database are kept or lost together. A failed
    // rollback must not throw from here; its error text is just taken.
    const auto rollback = qScopeGuard([&] {
        if (!committed && FAILED(driver->RollbackWrite(database)))
            TakeLastErrorText();
    });
    try {
        // The lines are matched by number and date together, so an invoice with the same number
        // but another date keeps its own.
        dmsql::Exec(SchetF,
                    dmsql::Text(SchetF, QStringLiteral("DELETE FROM %0 WHERE %1 = :NUM AND %2 = :DAT"),
                                {"NUM", "Dat"}),
                    {{QStringLiteral("NUM"), num}, {QStringLiteral("DAT"), dat}});
    } catch (const std::exception &e) {
        throw EZRNError(QStringLiteral("Ошибка при удалении услуг по счету!") + dmsql::ErrorText(e));
    }
    // The status step needs the declaration as the current row, so it is located by ND when
    // another one is current. An invoice without ND, or whose declaration is not found, skips the
    // step.
    if (!nd.isEmpty() && (CurrentND() == nd || m_dm->LocateDecl(nd))) {
        TField *status = m_dm->Decl->FieldByName(QStringLiteral("STATUS"));
        const int invoices =
            dmsql::Scalar(
                Factura,
                dmsql::Text(Factura, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {"ND"}),
                {{QStringLiteral("ND"), nd}})
                .toInt();
        // The invoice is still stored at this point, so a count of 1 means it is the last one of
        // its declaration. Bit 4 is tested first because it is cleared by subtraction: 6 becomes
        // 2, whereas subtracting from 2 would spoil the value.
        clearBit = (status->AsInteger() & 4) != 0 && invoices == 1;
        // The update can join this transaction only when the declaration lies in the same
        // database; otherwise it is made through the dataset after the commit.
        if (clearBit && qobject_cast<TZRNAlias *>(m_dm->Decl->RemoteServer())->Databasename == database)
            dmsql::Exec(m_dm->Decl,
                        dmsql::Text(m_dm->Decl, QStringLiteral("UPDATE %0 SET %2 = %2 - 4 WHERE %1 = :ND"),
                                    {"ND", "STATUS"}),
                        {{QStringLiteral("ND"), nd}});
    }
    dmsql::Exec(
        Factura,
        dmsql::Text(Factura, QStringLiteral("DELETE FROM %0 WHERE %1 = :NUM AND %2 = :DAT"), {"NUM", "DAT"}),
        {{QStringLiteral("NUM"), num}, {QStringLiteral("DAT"), dat}});
    SafeCallCheck(driver->CommitWrite(database));
    committed = true;
    // the client's own delete of the invoice stays local now
    Factura->SetCachedUpdates(true);
    // The lines were deleted by SQL past the dataset, so an open table would still show them.
    if (SchetF->Active())
        SchetF->Reload();
    if (clearBit) {
        TcdsTable *decl = m_dm->Decl;
        TField *status = decl->FieldByName(QStringLiteral("STATUS"));
        // In the same database the stored status is already changed: the table is refreshed and
        // the declaration found again. In another database the bit is still set, so the row is
        // edited and posted here.
        if (qobject_cast<TZRNAlias *>(decl->RemoteServer())->Databasename == database) {
            decl->Refresh();
            m_dm->LocateDecl(nd);
        } else {
            decl->Edit();
            status->SetAsInteger(status->AsInteger() - 4);
            decl->Post();
        }
    }
}

IFormulaParser *Tdd::FctParser()
{
    // made on first use: the calculation installs the factory at its start
    if (!m_fctParser) {
        // When no parser can be created the pointer stays null, so the next call tries again
        // instead of remembering the failure.
        m_fctParser = CreateFormulaParser();
        if (m_fctParser)
            m_fctParser->SetOnGetVar([this](const QString &name, double &value, bool &found) {
                FctParserGetVar(name, value, found);
            });
    }
    return m_fctParser.get();
}

bool Tdd::EvaluateInvoiceFormula(const QString &formula, double &value)
{
    // Returns false after showing a message when there is no parser or the formula does not parse;
    // "value" is then left untouched. Variable names in the formula are resolved by
    // FctParserGetVar.
    IFormulaParser *parser = FctParser();
    if (!parser) {
        ShowErrorMsg(
            QStringLiteral("Формулы счета не могут быть вычислены: калькулятор формул не установлен."));
        return false;
    }
    parser->SetParseString(formula);
    if (!parser->Parse() || parser->ParseError()) {
        ShowErrorMsg(
            QStringLiteral("Ошибка в формуле \"%1\" (позиция %2).").arg(formula).arg(parser->Position()));
        return false;
    }
    value = parser->ParseValue();
    return true;
}

void Tdd::FctParserGetVar(const QString &name, double &value, bool &found)
{
    // Names are compared without outer spaces and regardless of case. The result starts as "found,
    // 0", so a known variable with no data counts as zero, and only the last branch reports an
    // unknown name. All rates are taken for the date of the current invoice.
    const QString var = name.trimmed().toUpper();
    value = 0;
    found = true;
    const QDate date = OdrDate(CurrentField(Factura, "DAT"));
    // A missing rate gives 0 here, so KURS_USD shows as zero, while safeRate falls back to 1 and
    // leaves an amount unconverted instead of wiping it out.
    const auto rate = [&](const QString &currency) {
        return RefCrossRate(currency, QStringLiteral("643"), date).value_or(0);
    };
    // rate in roubles, 1 after the rate services warned of a missing one
    const auto safeRate = [&](const QString &currency) {
        return currency.isEmpty() ? 1.0 : RefCrossRate(currency, QStringLiteral("643"), date).value_or(1);
    };
    const auto payment = [&](int kind) {
        const double amount = GetGBPaymentValueDefault(kind, QStringLiteral("GB2")).toDouble();
        // Kinds 1 and 2 are returned as they stand; the later kinds are multiplied by the rate of
        // their own currency. A zero amount skips the rate lookup, which could only raise a
        // needless warning.
        if (kind <= 2)
            return amount;
        return amount == 0
                   ? 0
                   : amount * safeRate(GetGBPaymentValueDefault(kind, QStringLiteral("GB3")).toString());
    };
    TcdsTable *goods = m_dm->Doblist;
    const auto goodsCount = [&] {
        if (!goods->Active())
            goods->Open();
        return goods->RecordCount();
    };
    // Sums over every goods item; the goods table returns to its row.
    const auto goodsSum = [&](const std::function<double(TDataSet *)> &term) {
        if (!goods->Active())
            goods->Open();
        double sum = 0;
        goods->DisableControls();
        // The guard is set before the loop, so the goods table returns to its row and its controls
        // are enabled again even if a term throws.
        const TBookmark at = goods->GetBookmark();
        const auto back = qScopeGuard([&] {
            goods->GotoBookmark(at);
            goods->EnableControls();
        });
        for (goods->First(); !goods->Eof(); goods->Next())
            sum += term(goods);
        return sum;
    };
    const auto fieldValue = [](TDataSet *t, const char *name) {
        TField *f = t->FindField(QLatin1String(name));
        return f && !f->IsNull() ? f->AsFloat() : 0.0;
    };
    const auto fieldText = [](TDataSet *t, const char *name) {
        TField *f = t->FindField(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    if (var == u"KURS_USD") {
        value = rate(QStringLiteral("840"));
    } else if (var == u"KURS_ECU") {
        value = rate(QStringLiteral("978"));
    } else if (var == u"KURS_USLED") {
        value = Factura->Active() ? fieldValue(Factura, "KURS_UE") : 0;
    } else if (var == u"TOV_GTD") {
        value = goodsCount();
    } else if (var == u"LIST_GTD") {
        // Integer division: one item needs no further sheet and each three after it need one more.
        // 1 item gives 0, 2 to 4 give 1, and 5 gives 2.
        value = (goodsCount() + 1) / 3;
    } else if (var == u"PLAT_PROC_RUB") {
        value = payment(1);
    } else if (var == u"PLAT_PROC_VAL") {
        value = payment(2);
    } else if (var == u"KOL_18") {
        value = OdrIntOf(CurrentText(CurrentField(m_dm->Decl, "G180")));
    } else if (var == u"KOL_21") {
        value = OdrIntOf(CurrentText(CurrentField(m_dm->Decl, "G210")));
    } else if (var == u"PLAT_POSH") {
        value = payment(3);
    } else if (var == u"PLAT_AKCIZ") {
        value = payment(4);
    } else if (var == u"PLAT_NDS") {
        value = payment(5);
    } else if (var == u"PLAT_DOPPOSH") {
        value = payment(6);
    } else if (var == u"PLAT_SPECPOSH") {
        value = payment(7);
    } else if (var == u"TOV_DTS" || var == u"LIST_DTS") {
        TcdsTable *dts = m_dm->dts;
        // An open table is asked directly; a closed one is counted by a query, so computing a
        // formula does not open it. Without any row the goods are not scanned and the result is 0.
        const bool hasDts =
            dts->Active()
                ? !dts->IsEmpty()
                : dmsql::Scalar(
                      dts, dmsql::Text(dts, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {"ND"}),
                      {{QStringLiteral("ND"), CurrentND()}})
                          .toInt() > 0;
        const double marked = hasDts ? goodsSum([](TDataSet *g) {
            TField *f = g->FindField(QStringLiteral("IsDts"));
            return f && !f->IsNull() && f->AsBoolean() ? 1.0 : 0.0;
        })
                                     : 0;
        // Rounds up to groups of three: 0 marked items give 0, 1 to 3 give 1, and 4 give 2.
        // LIST_KTS counts the same way.
        value = var == u"TOV_DTS" ? marked : double((int(marked) + 2) / 3);
    } else if (var == u"TOV_KTS" || var == u"LIST_KTS") {
        // the goods items of the last adjustment that carry a customs value adjustment
        const QString nd = CurrentND();
        const QVariant last = dmsql::Scalar(
            m_dm->kdt,
            dmsql::Text(m_dm->kdt, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND"), {"NPP", "ND"}),
            {{QStringLiteral("ND"), nd}});
        int marked = 0;
        // MAX over no rows is null: a declaration without adjustments yields 0 and the second
        // query is not run.
        if (!last.isNull()) {
            TcdsTable *kdtGoods = m_dm->kdt_dob;
            marked =
                dmsql::Scalar(kdtGoods,
                              dmsql::Text(kdtGoods,
                                          QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = "
                                                         ":NPP AND %3 = :KTS"),
                                          {"ND", "NPP", "ISKTS"}),
                              {{QStringLiteral("ND"), nd},
                               {QStringLiteral("NPP"), last.toInt()},
                               {QStringLiteral("KTS"), true}})
                    .toInt();
        }
        value = var == u"TOV_KTS" ? marked : double((marked + 2) / 3);
    } else if (var == u"SUM_35") {
        value = goodsSum([&](TDataSet *g) { return fieldValue(g, "G35"); });
    } else if (var == u"SUM_38") {
        value = goodsSum([&](TDataSet *g) { return fieldValue(g, "G38"); });
    } else if (var == u"SUM_42") {
        QString currency;
        // The term also notes the currency of each item, so the last row's currency remains and
        // the whole sum is converted once. If it is empty, G221 of the declaration is used, then
        // "643".
        const double sum = goodsSum([&](TDataSet *g) {
            currency = fieldText(g, "G420");
            return fieldValue(g, "G42");
        });
        if (currency.isEmpty())
            currency = CurrentText(CurrentField(m_dm->Decl, "G221"));
        if (currency.isEmpty())
            currency = QStringLiteral("643");
        value = sum * safeRate(currency);
    } else if (var == u"SUM_45") {
        value = goodsSum([&](TDataSet *g) { return fieldValue(g, "G45"); });
    } else if (var == u"SUM_311") {
        value = goodsSum([&](TDataSet *g) { return OdrLeadingNumber(fieldText(g, "G311")); });
    } else if (var == u"SUM_3160") {
        value = goodsSum([&](TDataSet *g) { return OdrLeadingNumber(fieldText(g, "G3160")); });
    } else {
        found = false;
    }
}

// --- alcohol certificates --------------------------------------------------------------------

void Tdd::AlkSprCNTRCODEChange(TField *sender)
{
    if (m_alkCountryGuard || Locked() || Loading() || !AlkSpr->Active() || sender->AsString().isEmpty())
        return;
    // Both country rules share this flag, so a change of either code raised while one of them runs
    // is ignored. The name is written only when the check accepts the code; otherwise the old one
    // stays.
    TRuleFlag guard(m_alkCountryGuard);
    QString name;
    if (CheckCountryCode(sender, name))
        UpdateFieldString(AlkSpr->FieldByName(QStringLiteral("CNTRNAME")), name);
}

void Tdd::AlkSprG0831Change(TField *sender)
{
    if (m_alkCountryGuard || Locked() || Loading() || !AlkSpr->Active() || sender->AsString().isEmpty())
        return;
    TRuleFlag guard(m_alkCountryGuard);
    QString name;
    if (CheckCountryCode(sender, name))
        UpdateFieldString(AlkSpr->FieldByName(QStringLiteral("G0831N")), name);
}

void Tdd::AlkSprG29Change(TField *sender)
{
    if (m_alkOfficeGuard || Locked() || Loading() || !AlkSpr->Active())
        return;
    TRuleFlag guard(m_alkOfficeGuard);
    // One rule serves two code fields, told apart by the sender's name: G29TPCODE fills G29TP, and
    // the other field fills G291.
    const bool tp = sender->FieldName().compare(QStringLiteral("G29TPCODE"), Qt::CaseInsensitive) == 0;
    TField *target = AlkSpr->FieldByName(tp ? QStringLiteral("G29TP") : QStringLiteral("G291"));
    const QString code = sender->AsString();
    if (code.isEmpty()) {
        // An emptied code clears the name as well, while a code that is not found keeps the old
        // name and shows a message.
        UpdateFieldString(target, QString());
        return;
    }
    const QString name = DeclRefData().CustomsOfficeName
                             ? DeclRefData().CustomsOfficeName(code, QDate::currentDate())
                             : QString();
    if (!DeclRefData().CustomsOfficeName)
        LogMissingReference(QStringLiteral("Ktam (справочник таможенных органов)"));
    if (name.isEmpty()) {
        QApplication::beep();
        ShowErrorMsg(QStringLiteral("Код таможни не найден в справочнике!"));
        return;
    }
    UpdateFieldString(target, name);
}

void Tdd::AlkSprG29TPCODEChange(TField *sender)
{
    AlkSprG29Change(sender);
}

void Tdd::AlkSprVolChange(TField *sender)
{
    TcdsTable *tovg = m_dm->TOVG;
    const QString quantity = CurrentText(CurrentField(tovg, "KOLVO"));
    const QString unit = CurrentText(CurrentField(tovg, "NAME_EDI"));
    const double volume = sender->IsNull() ? 0 : sender->AsFloat();
    QString text = QStringLiteral("%1/%2").arg(quantity, unit);
    if (volume > 0) {
        TField *kolvo = CurrentField(tovg, "KOLVO");
        // Dividing by 10 turns litres into decalitres, so the variable holds decalitres: 200
        // bottles of 0.5 give 200 * 0.5 / 10 = 10, shown with two decimals in the user's locale
        // after "200/" and the unit. With an empty or zero volume this part is left out.
        const double liters = (kolvo && !kolvo->IsNull() ? kolvo->AsFloat() : 0) * volume / 10;
        text += QStringLiteral(", %1/ДАЛ").arg(QLocale().toString(liters, 'f', 2));
    }
    UpdateFieldStringEdit(AlkSpr->FieldByName(QStringLiteral("G315")), text);
}

// --- inventory templates ---------------------------------------------------------------------

void Tdd::opis_sBeforeDelete(TDataSet *dataSet)
{
    if (Loading())
        return;
    // The two key values are read while the template is still the current row. With a database,
    // one statement then removes all its lines, whether or not opis_d is open or shows them.
    const QVariant ex = dataSet->FieldByName(QStringLiteral("Ex"))->AsVariant();
    const QVariant name = dataSet->FieldByName(QStringLiteral("Name"))->AsVariant();
    if (!dmsql::HasDatabase(opis_d)) {
        OdrDeleteShownRows(opis_d);
        return;
    }
    dmsql::Exec(
        opis_d,
        dmsql::Text(opis_d, QStringLiteral("DELETE FROM %0 WHERE %1 = :EX AND %2 = :NAME"), {"Ex", "Name"}),
        {{QStringLiteral("EX"), ex}, {QStringLiteral("NAME"), name}});
    if (opis_d->Active())
        opis_d->Reload();
}

void Tdd::opis_sBeforeDataUpdate(TDataSet *)
{
    dmsql::Exec(opis_s, dmsql::Text(opis_s, QStringLiteral("DELETE FROM %0 WHERE %1 = 1"), {"Ex"}), {});
    if (opis_s->Active())
        opis_s->Refresh();
}

void Tdd::opis_dBeforeDataUpdate(TDataSet *)
{
    TcdsTable *t = opis_d;
    // The deletion and all the code changes are committed together; an exception on the way leaves
    // the commit unreached.
    TcdsTransaction transaction(t);
    dmsql::Exec(t, dmsql::Text(t, QStringLiteral("DELETE FROM %0 WHERE %1 = 1"), {"Ex"}), {});
    // One line to rewrite: the three values that find it in the UPDATE, kept as variants so that
    // they are bound just as they were read, and its new code.
    struct TLine
    {
        QVariant name, razdel, rec;
        QString code;
    };
    QList<TLine> changed;
    std::unique_ptr<TcdsQuery> q =
        dmsql::Open(t,
                    dmsql::Text(t, QStringLiteral("SELECT %1, %2, %3, %4 FROM %0 WHERE %5 = 55"),
                                {"Name", "LRazdel", "LRec", "SHABLON", "Ex"}),
                    {});
    for (; !q->Eof(); q->Next()) {
        const QString stored = q->Fields(3)->AsString();
        const QString code = OdrUnwrapTemplateCode(stored);
        // Only changed codes are collected. A code stored without outer spaces and without a
        // leading "%" is not written again on a later run.
        if (code != stored)
            changed.append(
                {q->Fields(0)->AsVariant(), q->Fields(1)->AsVariant(), q->Fields(2)->AsVariant(), code});
    }
    // The query is closed before the updates start, so no open cursor is reading the rows being
    // changed.
    q.reset();
    const QString update = dmsql::Text(
        t,
        QStringLiteral(
            "UPDATE %0 SET %4 = :CODE WHERE %5 = 55 AND %1 = :NAME AND %2 = :RAZDEL AND %3 = :REC"),
        {"Name", "LRazdel", "LRec", "SHABLON", "Ex"});
    for (const TLine &line : std::as_const(changed))
        dmsql::Exec(t, update,
                    {{QStringLiteral("CODE"), line.code},
                     {QStringLiteral("NAME"), line.name},
                     {QStringLiteral("RAZDEL"), line.razdel},
                     {QStringLiteral("REC"), line.rec}});
    transaction.Commit();
    if (t->Active())
        t->Refresh();
}

void Tdd::opis_dBeforeEdit(TDataSet *dataSet)
{
    // Taken before the edit begins, because the fields will afterwards hold the new position; a
    // missing or null value counts as 0.
    OpisOldLRec = CurrentInt(OdrField(dataSet, "LRec"), 0);
    OpisOldLRazdel = CurrentInt(OdrField(dataSet, "LRazdel"), 0);
}

void Tdd::opis_dBeforeInsert(TDataSet *dataSet)
{
    if (Loading() || Locked())
        return;
    // The section has to be read before the insert, while the cursor is still on an existing line;
    // in opis_dNewRecord the current row is already the new one. An empty table or section 0 leads
    // to section 1.
    int section = CurrentInt(CurrentField(dataSet, "LRazdel"), 0);
    if (section == 0)
        section = 1;
    m_opisRazdel = section;
    m_opisLastRec = 0;
    const QVariant ex = CurrentField(opis_s, "Ex") ? CurrentField(opis_s, "Ex")->AsVariant() : QVariant(55);
    const QString name = CurrentText(CurrentField(opis_s, "Name"));
    if (dmsql::HasDatabase(opis_d)) {
        const QVariant last = dmsql::Scalar(
            opis_d,
            dmsql::Text(
                opis_d,
                QStringLiteral("SELECT MAX(%3) FROM %0 WHERE %1 = :EX AND %2 = :NAME AND %4 = :RAZDEL"),
                {"Ex", "Name", "LRec", "LRazdel"}),
            {{QStringLiteral("EX"), ex},
             {QStringLiteral("NAME"), name},
             {QStringLiteral("RAZDEL"), section}});
        // With the greatest number at 7 the new line becomes 8; a section without lines gives null
        // and starts at 1. A table without a database skips the query, so its new line gets 1.
        m_opisLastRec = last.isNull() ? 0 : last.toInt();
    }
}

void Tdd::opis_dNewRecord(TDataSet *dataSet)
{
    if (Loading())
        return;
    // The link to the template is filled even under a change lock, since without it the line would
    // belong to no template. Only the position below is skipped then.
    if (TField *ex = CurrentField(opis_s, "Ex"))
        dataSet->FieldByName(QStringLiteral("Ex"))->SetAsVariant(ex->AsVariant());
    dataSet->FieldByName(QStringLiteral("Name"))->SetAsString(CurrentText(CurrentField(opis_s, "Name")));
    if (Locked())
        return;
    m_dm->PushChangeLock(true);
    // The lock is released by the guard, so an exception from either assignment cannot leave it
    // on.
    const auto unlock = qScopeGuard([this] { m_dm->PopChangeLock(); });
    dataSet->FieldByName(QStringLiteral("LRec"))->SetAsInteger(m_opisLastRec + 1);
    dataSet->FieldByName(QStringLiteral("LRazdel"))->SetAsInteger(m_opisRazdel);
}

// --- phrases and units -----------------------------------------------------------------------

void Tdd::FraseNewRecord(TDataSet *dataSet)
{
    if (Loading() || Locked())
        return;
    // A new phrase takes the column currently held in FraseGrafa, so that member must be set
    // before the insert.
    dataSet->FieldByName(QStringLiteral("Grafa"))->SetAsString(FraseGrafa);
}

void Tdd::TOVGCODE_EDIChange(TField *sender)
{
    if (Loading() || Locked() || m_tovgEdiGuard)
        return;
    TRuleFlag guard(m_tovgEdiGuard);
    // The unit name is written to the dataset that owns the sender, not to a fixed table. One
    // without NAME_EDI is left alone.
    if (TField *name = sender->DataSet()->FindField(QStringLiteral("NAME_EDI")))
        UpdateFieldStringEdit(name, GoodsUnitShortName(sender->AsString()));
}
