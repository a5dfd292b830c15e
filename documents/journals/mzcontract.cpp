// SPDX-License-Identifier: GPL-3.0-or-later
// "Экспорт данных в расчет контракта": the journal entry as contract 1 of the
// contract calculation, then its window.
#include "documents/journals/mzform.h"

#include "calc/contracts/contractcalc.h"
#include "calc/contracts/dm_con.h"
#include "calc/contracts/fmkontrakt.h"
#include "data/client/cdstable.h"
#include "declaration/pickers/countries.h"
#include "platform/db/field.h"

#include <QtCore/QDate>
#include <QtCore/QScopeGuard>

// Turns one journal entry with its goods into contract 1 of the contract calculation. The country
// function picks the origin for a goods row; the export deletes the previous contract 1, posts a
// new header, copies each goods row and then runs the calculation. The goods cursor is the state
// shared with the caller: it walks the whole table and is put back at the end, so the caller
// should hold the controls still.
QString MagazContractCountry(int contractType, TDataSet *master, TDataSet *goods)
{
    TField *source = contractType == 1 ? master->FindField(QStringLiteral("G17C"))
                                       : goods->FindField(QStringLiteral("KODS_PT"));
    // the field's value when it has the field, else Russia
    if (!source)
        return QStringLiteral("RU");
    return source->AsString();
}

void MagazExportToContract(TcdsTable *master, TcdsTable *goods, int contractType)
{
    DeleteContract(1);
    Tdm_con &con = ContractModule();
    // The header and rows below can only be appended to open tables, so both are checked and
    // either one being closed opens them.
    if (!con.Kon->Active() || !con.KonDop->Active())
        con.OpenContractTables();
    con.Kon->Append();
    con.Kon->FieldByName(QStringLiteral("NUM"))->SetAsInteger(1);
    con.Kon->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(QDate::currentDate()));
    con.Kon->FieldByName(QStringLiteral("Type"))->SetAsInteger(contractType);
    con.Kon->Post();
    // A missing or NULL field reads as empty text, so journals with different field sets share
    // this one copy loop.
    const auto text = [](TDataSet *ds, const char *name) {
        TField *f = ds->FindField(QLatin1String(name));
        return f && !f->IsNull() ? f->AsString() : QString();
    };
    const TBookmark mark = goods->IsEmpty() ? NullBookmark : goods->GetBookmark();
    const auto back = qScopeGuard([goods, mark] {
        if (mark != NullBookmark && goods->BookmarkValid(mark))
            goods->GotoBookmark(mark);
    });
    TcdsTable *rows = con.KonDop;
    for (goods->First(); !goods->Eof(); goods->Next()) {
        rows->Append();
        rows->FieldByName(QStringLiteral("Num"))->SetAsInteger(1);
        rows->FieldByName(QStringLiteral("G32"))->SetAsString(text(goods, "G32"));
        const QString country = MagazContractCountry(contractType, master, goods);
        rows->FieldByName(QStringLiteral("G34"))->SetAsString(CountryAbc2ToCode(country));
        if (goods->FindField(QStringLiteral("G42")))
            rows->FieldByName(QStringLiteral("G45"))->SetAsString(text(goods, "G42"));
        const QString currency = text(goods, "G221");
        // The item's own currency wins; an item without one takes the currency of the whole entry.
        rows->FieldByName(QStringLiteral("G45v"))
            ->SetAsString(currency.isEmpty() ? text(master, "G221") : currency);
        rows->FieldByName(QStringLiteral("G33"))->SetAsString(text(goods, "G33"));
        // Called once G33 holds the code and before G312 is written, so the journal's own
        // description stands over anything this call puts there.
        con.GoodsCodeChanged();
        rows->FieldByName(QStringLiteral("G312"))->SetAsString(text(goods, "G312"));
        rows->FieldByName(QStringLiteral("G38"))->SetAsString(text(goods, "G35"));
        rows->FieldByName(QStringLiteral("Gedi1"))->SetAsString(text(goods, "G315"));
        rows->Post();
    }
    RunContractCalculation(1, false);
}
