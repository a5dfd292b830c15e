// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program started on a new workplace with the vehicle documents
// installed: a declaration of a few goods items, cards written straight into
// its database, and the commands reached through the menus and window kinds.
#include "documents/tests/customs_value/dtsprogramfixture.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "documents/vehicles/cardts.h"
#include "documents/vehicles/ufees.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/core/hostserver.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>

class VehiclesProgram : public DtsProgramFixture
{
protected:
    // The program as it starts, with the unload formats' layouts loaded into the new workplace.
    void run(const std::function<void(TfmMain *)> &running)
    {
        RunDeclarationProgram(
            m_dialogs,
            [] {
                InstallUnloadExport();
                InstallDeclarationCalc();
                InstallDeclarationPrints();
                InstallDocuments();
            },
            running);
    }
    static QString text(const TDataSet *table, const char *field)
    {
        const TField *f = table && table->Active() ? table->FindField(QLatin1String(field)) : nullptr;
        return f && !f->IsNull() ? f->AsString() : QString();
    }
    // The rows of a table of the declaration's database (matching `where`).
    static int count(const char *where, TcdsTable *table = nullptr)
    {
        table = table ? table : dd->CardTs;
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE %2")
                          .arg(table->TableName, QString::fromUtf8(where)));
        q->Open();
        return q->Fields(0)->AsInteger();
    }
    static int rows(TcdsTable *table) { return count("1 = 1", table); }

    // A new declaration of `goods` goods items made through the main window.
    bool newDeclarationWithGoods(TfmMain *main, int goods)
    {
        if (!newDeclaration(main))
            return false;
        m_nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        for (int g32 = dm->Doblist->RecordCount() + 1; g32 <= goods; ++g32) {
            dm->Doblist->Append();
            dm->Doblist->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
            dm->Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
            dm->Doblist->Post();
        }
        dm->Doblist->First();
        return dm->Doblist->RecordCount() == goods;
    }
    // A card written into the declaration's database, the card table read again.
    void addCard(int g32, int npp, const char *vin, const QList<std::pair<const char *, QVariant>> &more = {})
    {
        TcdsTable *cards = dd->CardTs;
        if (!cards->Active())
            cards->Open();
        const bool whole = CardsShowAllDecl();
        if (!whole)
            ShowAllDeclCards();
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        cards->Append();
        cards->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
        cards->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
        cards->FieldByName(QStringLiteral("P_TS"))->SetAsString(QStringLiteral("А"));
        if (*vin)
            cards->FieldByName(QStringLiteral("VIN"))->SetAsString(QString::fromUtf8(vin));
        for (const auto &[field, value] : more)
            cards->FieldByName(QLatin1String(field))->SetAsVariant(value);
        cards->Post();
        if (!whole)
            ShowGoodsCards();
    }
    // The declaration's recycling-fee header with its date.
    void feeHeader(const QDate &date = QDate(2026, 3, 2))
    {
        TcdsTable *head = dd->utilhead;
        if (!head->Active())
            head->Open();
        head->Append();
        head->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
        head->FieldByName(QStringLiteral("FEESDATE"))->SetAsDateTime(QDateToDateTime(date));
        head->Post();
    }
};
