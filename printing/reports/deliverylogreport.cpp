// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/deliverylogreport.h"

#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "report/manager/printcalls.h"
#include "reference/currency/dm_val.h"

namespace {

// Prints the delivery journal from a master and a detail data set. PrintDeliveryJournal gets both
// from an installed hook, refuses missing or empty data by throwing, and passes a new report to
// PrintDocument. The report answers its template's script functions by name and can total the
// detail amounts in a requested currency, caching letter codes and rates for its own lifetime. The
// hook and the currency lookups are shared statics; their setters return the previous value so
// that a caller can put it back.
TDeliveryJournalHook &deliveryJournalHook()
{
    static TDeliveryJournalHook hook;
    return hook;
}

// Replaceable lookups shared by the reports. A function left empty here makes LetterCode or
// CrossRate use the currency module instead.
TDeliveryLogCurrencies &deliveryCurrencies()
{
    static TDeliveryLogCurrencies currencies;
    return currencies;
}

// The first data set wins even if its field is null in the current row; the second is tried only
// when the field does not exist. Null comes back when neither has it.
TField *deliveryField(TDataSet *first, const char *firstName, TDataSet *second, const char *secondName)
{
    TField *field = first ? first->FindField(QLatin1String(firstName)) : nullptr;
    if (!field && second)
        field = second->FindField(QLatin1String(secondName));
    return field;
}

QString deliveryText(TDataSet *table, const char *name)
{
    const TField *field = table ? table->FindField(QLatin1String(name)) : nullptr;
    return field ? field->AsString() : QString();
}

} // namespace

TDeliveryLogReport::TDeliveryLogReport(TDataSet *master, TDataSet *detail, TfrxReport *templateReport)
    : TZRNCustomReport(QStringLiteral("Журнал по доставке"), QStringLiteral("ЖУРНАЛ_ДОСТАВКА"),
                       QStringLiteral("FileName1"), templateReport),
      Master(master), Detail(detail)
{
    AddDataSet(master, QStringLiteral("TIR_MASTER"));
    AddDataSet(detail, QStringLiteral("TIR_DETAIL"));
    // Currency and date may come from the row or, failing that, from the master, while the amount
    // is sought only in the detail, as G42 and then G45. The field pointers are kept, so both data
    // sets must outlive the report.
    CurrencyField = deliveryField(detail, "G221", master, "G221");
    AmountField = deliveryField(detail, "G42", detail, "G45");
    DateField = deliveryField(detail, "G542", master, "G542");
    // These names must match the comparisons in CallFunction, which are case-sensitive.
    Functions << QStringLiteral("function GET_TITLE: String") << QStringLiteral("function GET_DBNAME: String")
              << QStringLiteral("function GET_G42: String") << QStringLiteral("function GET_DKDID: String")
              << QStringLiteral("function GET_VALNAME: String")
              << QStringLiteral("function GET_COUNT: Integer")
              << QStringLiteral("function GET_G42SUM(Code: String): String");
}

QVariant TDeliveryLogReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    if (name == u"GET_TITLE") {
        // The existence of a G07 field, not its value, selects the transit title, so an empty
        // number still gives that wording.
        if (Master->FindField(QStringLiteral("G07")))
            return QStringLiteral("Список товаров по транзитной декларации %1")
                .arg(deliveryText(Master, "G07"));
        return QStringLiteral("Список товаров по МДП %1 %2")
            .arg(deliveryText(Master, "MDPLETTERS"), deliveryText(Master, "N_MDP"));
    }
    if (name == u"GET_DBNAME")
        return Master->objectName().toUpper() + QStringLiteral(".DBF");
    // Reads the row the detail set stands on at the time of the call, which is why AmountSum has
    // to put the cursor back.
    if (name == u"GET_G42")
        return AmountField ? FormatFloat(QStringLiteral("0.00"), AmountField->AsFloat()) : QString();
    if (name == u"GET_VALNAME")
        return CurrencyField ? LetterCode(CurrencyField->AsString()) : QString();
    if (name == u"GET_COUNT")
        return Detail->RecordCount();
    if (name == u"GET_G42SUM")
        return AmountSum(args.isEmpty() ? QString() : args.at(0).toString());
    return QString(); // GET_DKDID as well
}

QString TDeliveryLogReport::LetterCode(const QString &code)
{
    const auto found = m_letters.constFind(code);
    if (found != m_letters.constEnd())
        return *found;
    QString letters;
    if (deliveryCurrencies().letterCode)
        letters = deliveryCurrencies().letterCode(code);
    else
        ValutaLetterCode(code, letters);
    // Whatever the lookup left is cached, an empty result included, so an unknown code is looked
    // up once per report.
    m_letters.insert(code, letters);
    return letters;
}

double TDeliveryLogReport::CrossRate(const QString &from, const QString &to, double date)
{
    // Equal codes need no lookup, so rows already in the target currency add their amount
    // unchanged.
    if (from == to)
        return 1.0;
    // Seventeen significant digits keep different double dates apart in the key; USD to EUR on day
    // 45748 is stored under "USD|EUR|45748".
    const QString key = QStringLiteral("%1|%2|%3").arg(from, to).arg(date, 0, 'g', 17);
    const auto found = m_rates.constFind(key);
    if (found != m_rates.constEnd())
        return *found;
    const double rate = deliveryCurrencies().crossRate ? deliveryCurrencies().crossRate(from, to, date)
                                                       : CalcCrossRateSafe(from, to, date);
    m_rates.insert(key, rate);
    return rate;
}

QString TDeliveryLogReport::AmountSum(const QString &currency)
{
    // Both sides go through LetterCode, so the rate lookup and its equality test compare codes of
    // the same kind.
    const QString target = LetterCode(currency);
    // the sum needs the currency, the amount and the date of every row
    if (!CurrencyField || !AmountField || !DateField || !Detail->Active())
        return QStringLiteral("0.00");
    // The loop moves the same cursor the printout reads from, so bound controls are silenced and
    // the position is remembered. An empty set has no row to mark.
    Detail->DisableControls();
    const TBookmark mark = Detail->IsEmpty() ? NullBookmark : Detail->GetBookmark();
    // Used on both the normal and the failing path; each DisableControls needs its matching
    // EnableControls.
    const auto restore = [&] {
        if (mark != NullBookmark && Detail->BookmarkValid(mark))
            Detail->GotoBookmark(mark);
        Detail->EnableControls();
    };
    double total = 0;
    try {
        // Each row is converted at the rate of its own date, or at date 0 when that is null. Rows
        // of 100 at rate 1 and 50 at rate 0.5 total 125; rounding happens only in the final
        // format.
        for (Detail->First(); !Detail->Eof(); Detail->Next())
            total += AmountField->AsFloat() * CrossRate(LetterCode(CurrencyField->AsString()), target,
                                                        DateField->IsNull() ? 0.0 : DateField->AsFloat());
    } catch (...) {
        // A failing field read or rate lookup still restores the cursor and controls before the
        // error goes on to the caller.
        restore();
        throw;
    }
    restore();
    return FormatFloat(QStringLiteral("0.00"), total);
}

HRESULT TDeliveryLogReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

TDeliveryLogCurrencies SetDeliveryLogCurrencies(TDeliveryLogCurrencies currencies)
{
    return std::exchange(deliveryCurrencies(), std::move(currencies));
}

TDeliveryJournalHook SetDeliveryJournalHook(TDeliveryJournalHook hook)
{
    return std::exchange(deliveryJournalHook(), std::move(hook));
}

HRESULT PrintDeliveryJournal()
{
    const TDeliveryJournalHook &hook = deliveryJournalHook();
    if (!hook)
        throw EZRNError(QStringLiteral("Нет документа журнала по доставке для печати."));
    const TDeliveryJournalPrint journal = hook();
    // An installed hook may still have no journal to offer, so null data sets are reported just
    // like a missing hook.
    if (!journal.master || !journal.detail)
        throw EZRNError(QStringLiteral("Нет документа журнала по доставке для печати."));
    // A closed or empty detail set raises a different exception type, so callers can tell nothing
    // to print from no journal at all.
    if (!journal.detail->Active() || journal.detail->IsEmpty())
        throw EEmptyDocument(QStringLiteral("Журнал по доставке: нет товаров для печати."));
    // The local pointer keeps the report alive until PrintDocument returns.
    const auto report = MakeCom<TDeliveryLogReport>(journal.master, journal.detail, journal.templateReport);
    return PrintDocument(report->AsDocument());
}
