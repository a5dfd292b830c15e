// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/invoices/factura.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "reference/registers/reg_tiintf.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

namespace {

// Null without dm or its secondary documents, so callers test the result before use.
TcdsTable *FacturaTable()
{
    return dm && dm->SecondaryDocs() ? dm->SecondaryDocs()->Factura : nullptr;
}

QString FacturaText(const TDataSet *table, const char *name)
{
    // A null or closed table, a missing field and a null value all give empty text, which
    // FacturaFillRow then stores as a cleared field.
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

QDate FacturaToday()
{
    return dm ? dm->Now().date() : QDate::currentDate();
}

bool FacturaOnDatabase(TcdsTable *table)
{
    // True only for a table whose server is a connected alias. The answer chooses between a query
    // and a walk over the loaded rows, and whether NewFactura opens a transaction.
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

// The numbers of the invoices dated in the year of `date`.
QStringList FacturaNumbersOfYear(const QDate &date)
{
    TcdsTable *table = FacturaTable();
    QStringList numbers;
    // The range is half open: for 2024 it runs from 1 January 2024 up to, but not including, 1
    // January 2025, so an invoice with a time on 31 December still counts.
    const QDate first(date.year(), 1, 1);
    const QDate next(date.year() + 1, 1, 1);
    if (FacturaOnDatabase(table)) {
        // The numbers are read from the database, not the loaded rows, because OpenFacturaList can
        // narrow those to one declaration and a number used elsewhere would be missed.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"NUM\" FROM \"%1\" WHERE \"DAT\" >= :D1 AND \"DAT\" < :D2")
                          .arg(table->TableName));
        q->ParamByName(QStringLiteral("D1"))->SetValue(QDateTime(first, QTime()));
        q->ParamByName(QStringLiteral("D2"))->SetValue(QDateTime(next, QTime()));
        q->Open();
        for (q->First(); !q->Eof(); q->Next())
            numbers << q->Fields(0)->AsString();
        return numbers;
    }
    // a table without a database holds all its rows
    if (!table || !table->Active())
        return numbers;
    const TField *num = table->FieldByName(QStringLiteral("NUM"));
    const TField *dat = table->FieldByName(QStringLiteral("DAT"));
    const int count = table->RecordCount();
    for (int row = 1; row <= count; ++row)
        table->ReadRecordAt(row, [&] {
            // A null DAT becomes an invalid date and the row is passed over.
            const QDate d = dat->IsNull() ? QDate() : DateTimeToQDateTime(dat->AsDateTime()).date();
            if (d.isValid() && d >= first && d < next)
                numbers << num->AsString();
        });
    return numbers;
}

QString FacturaSetting(const char *name)
{
    // The setting names are Cyrillic literals, so they have to be decoded as UTF-8; Latin-1 would
    // garble them and the lookup would miss.
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

// Recognises a taken number by the wording of the error alone. A database message with none of
// these phrases is not retried by NewFactura.
bool FacturaIsClash(const std::exception &e)
{
    const QString text = QString::fromUtf8(e.what());
    return text.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("duplicate key"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("Key violation"), Qt::CaseInsensitive);
}

// Needs dm, which both callers test first. Empty or non-numeric text reads as 0, that is, no flags
// set.
int FacturaStatus()
{
    bool ok = false;
    const int value = FacturaText(dm->Decl, "Status").trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Appends the row and leaves it unposted; NewFactura posts it, or cancels it on failure.
void FacturaFillRow(TcdsTable *table, const QString &number, const QDate &today, bool fromDeclaration)
{
    // Fields the table lacks are skipped, and empty text clears the field instead of storing an
    // empty string.
    const auto set = [table](const char *name, const QString &text) {
        if (TField *f = table->FindField(QLatin1String(name))) {
            if (text.isEmpty())
                f->Clear();
            else
                f->SetAsString(text);
        }
    };
    table->Append();
    set("NUM", number);
    table->FieldByName(QStringLiteral("SPPlat"))->SetAsInteger(0);
    table->FieldByName(QStringLiteral("DAT"))->SetAsDateTime(QDateToDateTime(today));
    for (const auto &[field, setting] : {std::pair{"SALER", "БрокерНаименование"},
                                         {"SALERADR", "БрокерАдрес"},
                                         {"SALERINN", "БрокерИНН"},
                                         {"SALERKPP", "БрокерКПП"},
                                         {"SALERTEL", "БрокерТелефон"},
                                         {"SALERBANK", "БрокерБанкРубНаименование"},
                                         {"SALERMFO", "БрокерБанкРубБИК"},
                                         {"SALERRS", "БрокерРасчетныйСчет"},
                                         {"SALERKRS", "БрокерБанкРубКорсчет"}})
        set(field, FacturaSetting(setting));
    if (!fromDeclaration)
        return;
    set("ND", FacturaText(dm->Decl, "ND"));
    SetDeclFacturaFlag(true);
    // The buyer fields below can only be written in an edit state, so the row is reopened if the
    // table is back in browse state after the declaration's flag was set.
    if (table->State() == dsBrowse)
        table->Edit();
    const bool import = IsDeclTypeCond1();
    // The three arrays run in parallel: index 2 copies G084C for an import, or G024C otherwise, to
    // KLIENTINN. A change to one needs the same position changed in the others.
    const char *const fromBox8[5] = {"G082", "G083", "G084C", "G087", "G081"};
    const char *const fromBox2[5] = {"G022", "G023", "G024C", "G027", "G021"};
    const char *const to[5] = {"KLIENT", "KLIENTADR", "KLIENTINN", "KLIENTKPP", "KLIENTOKPO"};
    for (int i = 0; i < 5; ++i)
        set(to[i], FacturaText(dm->Decl, import ? fromBox8[i] : fromBox2[i]));
    if (const ComPtr<IZRNReg_tiAccounts> accounts = HostService<IZRNReg_tiAccounts>()) {
        ComPtr<IZRNDataRecord> record;
        // The key is read back from the row, so this has to come after the loop that fills
        // KLIENTOKPO and KLIENTINN. Without the service or a matching account the bank fields are
        // left as they are.
        const QVariantList key{FacturaText(table, "KLIENTOKPO"), FacturaText(table, "KLIENTINN"),
                               QStringLiteral("Руб")};
        if (accounts->LocateAccount(QStringLiteral("OKPO_UCH;INN_UCH;KODVAL"), key, record.put()) == S_OK &&
            record) {
            const auto text = [&record](const char *name) {
                ComPtr<IZRNDataField> field;
                QString value;
                if (record->FindField(QLatin1String(name), field.put()) == S_OK && field)
                    field->GetAsString(&value);
                return value;
            };
            set("KLIENTRS", text("SCHET"));
            set("KLIENTBANK", text("NAME"));
        }
    }
}

} // namespace

QString NextFacturaNumber(const QDate &date)
{
    TcdsTable *table = FacturaTable();
    // A pending row is posted first so that its number is among those read below.
    if (table)
        PostIfEditing(table);
    const QDate day = date.isValid() ? date : FacturaToday();
    const QStringList taken = FacturaNumbersOfYear(day);
    const QString setting = FacturaSetting("НомерСчетаФактуры").trimmed();
    // With a setting, its number is the first one tried, and text that is no whole number starts
    // at 1. Without one, a year that has no invoices leaves the largest at 0 and also starts at 1.
    int n = 1;
    if (!setting.isEmpty()) {
        bool ok = false;
        n = setting.toInt(&ok);
        if (!ok)
            n = 1;
    } else {
        // the largest leading number of the year, not the last by text order
        int largest = 0;
        for (const QString &number : taken)
            largest = std::max(largest, NumberBeforeSlash(number));
        n = largest + 1;
    }
    const QSet<QString> used(taken.begin(), taken.end());
    QString candidate = FormatWithDivisionCode(n);
    // The comparison is on the formatted text, division code included. If the forms of 5 and 6 are
    // taken, n ends at 7.
    while (used.contains(candidate))
        candidate = FormatWithDivisionCode(++n);
    // Only a setting that was already filled moves on, here from 7 to 8; an empty one stays empty
    // and the number is worked out afresh each time. It moves on at this call, before any row
    // exists, so a number that is then not used leaves a gap.
    if (!setting.isEmpty())
        SetListValue(ProgramSettings(), QStringLiteral("НомерСчетаФактуры"), QString::number(n + 1));
    return candidate;
}

void NewFactura(bool fromDeclaration)
{
    TcdsTable *table = FacturaTable();
    if (!table)
        return;
    table->SetMasterSource(nullptr);
    if (!table->Active())
        table->Open();
    table->SetIndexFieldNames(QStringLiteral("DAT;NUM"));
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    // Taken once, so repeated attempts keep the same date and numbering year even across midnight.
    const QDate today = FacturaToday();
    // the number and its row in one write; a number another workplace took meanwhile is passed over
    for (int attempt = 0;; ++attempt) {
        // Each attempt has its own transaction. Without a database there is none, and the post
        // alone completes the row.
        const std::unique_ptr<TcdsTransaction> transaction =
            FacturaOnDatabase(table) ? std::make_unique<TcdsTransaction>(table) : nullptr;
        try {
            // Chosen anew on each attempt, so after a clash the numbers in use are read again.
            const QString number = NextFacturaNumber(today);
            FacturaFillRow(table, number, today, fromDeclaration);
            table->Post();
            if (transaction)
                transaction->Commit();
            return;
        } catch (const std::exception &e) {
            // The half-filled row is dropped before the rollback, so that the next attempt can
            // append a fresh one.
            CancelIfEditing(table);
            if (transaction)
                transaction->Rollback();
            // Attempts count from 0, so a clash is tried five times in all; any other error is
            // passed on at once.
            if (attempt >= 4 || !FacturaIsClash(e))
                throw;
        }
    }
}

void OpenFacturaList(bool currentDeclarationOnly)
{
    TcdsTable *table = FacturaTable();
    if (!table)
        return;
    if (!table->Active())
        table->Open();
    // The current invoice is noted before the parameters change, because Refresh may bring a
    // different set of rows.
    const QString num = FacturaText(table, "NUM");
    const QVariant dat =
        table->IsEmpty() ? QVariant() : table->FieldByName(QStringLiteral("DAT"))->AsVariant();
    // Clearing the parameters lifts an earlier restriction; ND is added again only when the list
    // is for the current declaration.
    table->Params().Clear();
    if (currentDeclarationOnly)
        table->Params()
            .CreateParam(ftString, QStringLiteral("ND"), ptInput)
            ->SetAsString(FacturaText(dm->Decl, "ND"));
    table->Refresh();
    // DAT is part of the key because numbering is per year and the same NUM can occur in several.
    // An invoice outside the new set sends the table to its first row.
    if (!num.isEmpty() && !table->Locate(QStringLiteral("NUM;DAT"), QVariantList{num, dat}))
        table->First();
}

void SetDeclFacturaFlag(bool on)
{
    TcdsTable *decl = dm ? dm->Decl : nullptr;
    if (!decl || !decl->Active() || decl->IsEmpty())
        return;
    const int status = FacturaStatus();
    // Only bit 4 changes: 3 becomes 7 when set, and 7 goes back to 3 when cleared.
    const int wanted = on ? (status | 4) : (status & ~4);
    if (wanted != status) {
        EditIfBrowsing(decl);
        decl->FieldByName(QStringLiteral("Status"))->SetAsString(QString::number(wanted));
    }
    // Runs even when the flag was already right, so edits pending on the declaration are posted
    // too.
    PostIfEditing(decl);
}

bool DeclHasFactura()
{
    return dm && (FacturaStatus() & 4) != 0;
}
