// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/sheetfill.h"
#include "declaration/model/dtssheethelpers.h"

#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>

#include <cmath>
#include <typeinfo>

namespace {

// Carries values from the declaration into the DTS and keeps the goods amounts in step with the
// invoice value G42. The participant boxes are driven by one list of field patterns:
// FillDtsEntityFromDecl reads each declaration field as text and SetDtsFieldFromText writes it, so
// dates travel as day numbers. For amounts, Tdd::SyncGoodsValue chooses by declaration type and
// DTS form between converting G42 into the goods value and updating the DTS price. The code works
// on the current rows of the tables of `dm`. Field writes can start change rules, so two of the
// Tdd methods hold guard flags against running inside themselves.
constexpr TDateTime s_sheetPlaceholderDate = 367; // 01.01.1901

bool sheetIsDate(const TField *f)
{
    return IsDateTimeField(f);
}

// Takes a plain day number, the form GetDeclFieldText returns, as well as a written date. The
// number is tried first, so "367" gives day 367; a text that is neither gives 0.
TDateTime sheetTextToDate(const QString &text)
{
    bool ok = false;
    const double days = text.trimmed().toDouble(&ok);
    if (ok)
        return days;
    TDateTime value = 0;
    return TryStrToDateTime(text, &value) ? value : 0;
}

QDate sheetDeclDate()
{
    // Without a data module or a filled G542 the result is an invalid date, which the callers hand
    // on to the rate functions as it is.
    TField *g542 = dm ? CurrentField(dm->Decl, "G542") : nullptr;
    return g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
}

double sheetNumber(const TField *f)
{
    return f ? f->AsFloat() : 0;
}

// A zero amount counts as set; null or an empty text does not. The exact type test saves
// formatting a float into text just to see that it is not empty.
bool sheetSet(const TField *f)
{
    if (!f || f->IsNull())
        return false;
    // a float's text is never empty (FloatToStr)
    return typeid(*f) == typeid(TFloatField) || !f->AsString().isEmpty();
}

// The DTS field and declaration field patterns of one participant box.
struct TSheetPartyPair
{
    // "%s" stands for the box number on the DTS side and for the graph on the declaration side:
    // with box 02, "D%s2" names the field D022.
    const char *dts;
    const char *decl;
    const char *control; // null: "ct" + the DTS pattern
};

// The list is built at the first call and shared afterwards. Its order is the order in which
// FillDtsEntityFromDecl writes the fields, so a code such as 81 is written before its name 81A.
const QList<TSheetPartyPair> &sheetPartyPairs()
{
    static const QList<TSheetPartyPair> s_pairs = [] {
        QList<TSheetPartyPair> p;
        static const char *const s_address[] = {
            "2",     "3",    "3POST", "3SUBD",  "3CITY", "3STREET", "KINDCODE",        "DISTRICT", "TOWN",
            "HOUSE", "ROOM", "AOID",  "AOGUID", "OKATO", "OKTMO",   "POSTOFFICEBOXID", "UITNCODE", "UITNCC"};
        // strings live for the program's run
        static QList<QByteArray> s_texts;
        // The pairs hold bare pointers, so the texts need an owner that outlives them. The list
        // may move its QByteArray objects as it grows, but their character buffers stay where they
        // are, which keeps the returned pointers valid.
        auto keep = [](const QByteArray &b) {
            s_texts.append(b);
            return s_texts.last().constData();
        };
        for (const char *a : s_address)
            p.append({keep(QByteArray("D%s") + a), keep(QByteArray("G%s") + a), nullptr});
        // The names on the two sides follow no common rule here: with box 02 and graph 8, D02_KPP
        // is paired with G87.
        p.append({"D%s_KPP", "G%s7", "ctD%s_KPP"});
        // The control is named after the declaration pattern but is still formatted with the box
        // number, so box 02 asks for ctG0231A whatever graph the value comes from.
        p.append({"D%s31A", "G%s31A", "ctG%s31A"});
        p.append({"D%s31AN", "G%s31AN", "ctG%s31AN"});
        static const char *const s_addressA[] = {
            "2A",        "3A",        "3APOST", "3ASUBD",           "3ACITY",    "3ASTREET",
            "AKINDCODE", "ADISTRICT", "ATOWN",  "AHOUSE",           "AROOM",     "AAOID",
            "AAOGUID",   "AOKATO",    "AOKTMO", "APOSTOFFICEBOXID", "AUITNCODE", "AUITNCC"};
        for (const char *a : s_addressA)
            p.append({keep(QByteArray("D%s") + a), keep(QByteArray("G%s") + a), nullptr});
        p.append({"D%sA_KPP", "G%s71", "ctD%sA_KPP"});
        p.append({"D%s31", "G%s31", "ctG%s31"});
        p.append({"D%s31N", "G%s31N", "ctG%s31N"});
        static const char *const s_person[] = {"81",         "81A",         "821", "822",   "823",
                                               "ISSUERCODE", "AUTHORITYID", "83",  "MAILTO"};
        for (const char *a : s_person) {
            const QByteArray rest(a);
            // 81 and 81A both get the control ctG%s81, so one setting decides about the code and
            // its name together.
            p.append({keep("D%s" + rest), keep("G%s" + rest),
                      keep(rest.startsWith("81") ? QByteArray("ctG%s81") : "ctG%s" + rest)});
        }
        p.append({"D%s_OGRN", "G%s0", "ctG%s_OGRN"});
        p.append({"D%s_INN", "G%s4C", "ctG%s_INN"});
        return p;
    }();
    return s_pairs;
}

QString sheetFormat(const char *pattern, const QString &value)
{
    return QString::fromLatin1(pattern).replace(QLatin1String("%s"), value);
}

} // namespace

void SetSheetFieldValue(int type, const QString &name, const QString &value, bool placeholdersOnly,
                        const QString &control, int kind)
{
    const QString ctl = control.isEmpty() ? QStringLiteral("ct") + name : control;
    // A refusal ends the whole call, so the companion name fields below are not filled either. The
    // same holds when the field does not exist in the table of this kind.
    if (!IsFieldAutoFill(type, ctl))
        return;
    TField *f = FindSheetField(kind, name, false);
    if (!f)
        return;
    if (sheetIsDate(f)) {
        // If the placeholder test keeps a date, number or text that was already entered, the call
        // still goes on to the companions, and each of them passes its own test.
        if (!(placeholdersOnly && !(f->AsDateTime() == s_sheetPlaceholderDate)))
            UpdateFieldDateTime(f, sheetTextToDate(value));
    } else if (f->IsNumeric()) {
        if (!(placeholdersOnly && f->AsFloat() != -1))
            UpdateFieldString(f, value);
    } else if (!(placeholdersOnly && f->AsString() != u"*")) {
        UpdateFieldString(f, value);
    }

    static const QStringList s_countryFields = {QStringLiteral("G0231"), QStringLiteral("G0831"),
                                                QStringLiteral("G0931"), QStringLiteral("G0931A"),
                                                QStringLiteral("G1431"), QStringLiteral("G1431A")};
    const QString upper = name.toUpper();
    if (upper.endsWith(u"81")) {
        // The recursion ends after this step, since a name ending in 81A matches none of these
        // branches. A given control is passed on, so that one setting covers both fields; an empty
        // one becomes "ct" plus the companion's name.
        SetSheetFieldValue(type, name + u'A', GetIdDocKindName(value), placeholdersOnly, control, kind);
    } else if (s_countryFields.contains(upper)) {
        // G0231 fills G0231N, and G0931A fills G0931AN. An unknown country passes an empty text,
        // so that the old name does not stay beside a new code unless the placeholder test keeps
        // it.
        const TRefValue c = FindCountry(value);
        SetSheetFieldValue(type, name + u'N', c.found() ? c.text("KRNAIM") : QString(), placeholdersOnly,
                           QStringLiteral("ct") + name + u'N', kind);
    } else if (upper == u"G0231AA" || upper == u"G0831AA") {
        // The last letter gives way to N: G0231AA fills G0231AN.
        const QString target = name.left(name.size() - 1) + u'N';
        const TRefValue c = FindCountry(value);
        SetSheetFieldValue(type, target, c.found() ? c.text("KRNAIM") : QString(), placeholdersOnly,
                           QStringLiteral("ct") + target, kind);
    }
}

QString GetDeclFieldText(const QString &name, bool displayText)
{
    if (!dm)
        return QString();
    TField *f = nullptr;
    // A closed or empty table is passed over, so decl_reg can answer when Decl has no row. The
    // first table that has the field wins, even if its value there is null.
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->decl_reg)})
        if (t->Active() && !t->IsEmpty() && (f = t->FindField(name)))
            break;
    if (!f)
        return QString();
    // 15 significant digits keep the time of day: half past day 45000 becomes "45000.5", which
    // SetDtsFieldFromText can read back as a number.
    if (sheetIsDate(f) && !displayText)
        return f->IsNull() ? QString() : QString::number(f->AsDateTime(), 'g', 15);
    return displayText ? f->DisplayText() : f->AsString();
}

int GetDtsPartySettingsType()
{
    return IsCurDtsMethod1(QStringLiteral("?")) ? 2001 : 2002;
}

void SetDtsFieldFromText(const QString &name, const QString &value, const QString &control, TDataSet *table,
                         bool placeholdersOnly)
{
    if (!table)
        table = dm ? dm->dts : nullptr;
    TField *f = table ? table->FindField(name) : nullptr;
    if (!f)
        return;
    // An empty control means that no setting is asked, unlike in SetSheetFieldValue, where it
    // stands for "ct" plus the field name.
    if (!control.isEmpty() && !IsFieldAutoFill(GetDtsPartySettingsType(), control))
        return;
    if (sheetIsDate(f)) {
        // The text has to be a day number, as GetDeclFieldText gives it without display
        // formatting; an empty text or a written date would be passed on as 0.
        if (!(placeholdersOnly && !(f->AsDateTime() == s_sheetPlaceholderDate)))
            UpdateFieldDateTime(f, value.trimmed().toDouble());
    } else if (!(placeholdersOnly && f->AsString() != u"*")) {
        UpdateFieldString(f, value);
    }
}

void FillDtsEntityFromDecl(const QString &box, const QString &graphA, const QString &graphB, TDataSet *table,
                           bool placeholdersOnly)
{
    if (!dm)
        return;
    if (!table)
        table = dm->dts;
    const QString graph = IsDeclTypeCond1() && !IsDeclTypeCond6() ? graphA : graphB;
    for (const TSheetPartyPair &p : sheetPartyPairs()) {
        const QString control =
            p.control ? sheetFormat(p.control, box) : QStringLiteral("ct") + sheetFormat(p.dts, box);
        // A declaration field that is missing or empty gives an empty text, and this clears the
        // DTS field where the settings allow the write.
        SetDtsFieldFromText(sheetFormat(p.dts, box), GetDeclFieldText(sheetFormat(p.decl, graph), false),
                            control, table, placeholdersOnly);
    }

    // the box's extra addresses are replaced by the graph's
    const QString nd = CurrentText(CurrentField(dm->Decl, "ND"));
    const QString dtsNgr = QStringLiteral("D") + box;
    const QString declNgr = QStringLiteral("G") + graph;
    TDataSet *dtsAddr = dm->DtsAddr;
    TDataSet *declAddr = dm->DeclAddr;
    // The box fields are already written at this point; if either address table is closed, just
    // the extra addresses are left out.
    if (!dtsAddr->Active() || !declAddr->Active())
        return;
    // The old rows go first, so that filling the same box again does not double its addresses.
    DeleteRowsWhere(dtsAddr, [&](TDataSet *t) {
        return t->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
               t->FieldByName(QStringLiteral("NGR"))->AsString() == dtsNgr;
    });
    dtsAddr->DisableControls();
    declAddr->DisableControls();
    try {
        // The rows are gathered before the first one is appended, so the walk over declAddr is
        // finished when the posts to dtsAddr begin to run their handlers.
        QList<QList<QPair<QString, QVariant>>> copies;
        for (declAddr->First(); !declAddr->Eof(); declAddr->Next()) {
            if (declAddr->FieldByName(QStringLiteral("ND"))->AsString() != nd ||
                declAddr->FieldByName(QStringLiteral("NGR"))->AsString() != declNgr)
                continue;
            QList<QPair<QString, QVariant>> row;
            for (int i = 0; i < declAddr->FieldCount(); ++i) {
                TField *f = declAddr->Fields(i);
                // These fields identify the source row, so the copy must not take them over.
                if (!IsAutoIncField(f) && f->FieldName().compare(u"UNIQ", Qt::CaseInsensitive) != 0)
                    row.append({f->FieldName(), f->AsVariant()});
            }
            copies.append(row);
        }
        for (const auto &row : std::as_const(copies)) {
            dtsAddr->Append();
            for (const auto &[name, value] : row)
                if (TField *f = dtsAddr->FindField(name))
                    f->SetAsVariant(value);
            // The copied values include the source's own NGR, so it is replaced after them: a row
            // of G8 ends up as a row of D02. ND comes along unchanged, which ties the new row to
            // the same declaration.
            dtsAddr->FieldByName(QStringLiteral("NGR"))->SetAsString(dtsNgr);
            dtsAddr->Post();
        }
    } catch (...) {
        dtsAddr->EnableControls();
        declAddr->EnableControls();
        throw;
    }
    dtsAddr->EnableControls();
    declAddr->EnableControls();
}

// Copies the archive's current row under the same field names without asking the field settings.
// Null values are copied too, so an empty archive field clears the one in the box. Nothing here
// posts the DTS row, so it stays in editing.
void CopyDtsEntityFromArchive(const QString &box, TDataSet *archive)
{
    static const char *const s_fields[] = {
        "D%s2",         "D%s3",       "D%s3POST",     "D%s3SUBD",
        "D%s3CITY",     "D%s3STREET", "D%sKINDCODE",  "D%sDISTRICT",
        "D%sTOWN",      "D%sHOUSE",   "D%sROOM",      "D%sAOID",
        "D%sAOGUID",    "D%sOKATO",   "D%sOKTMO",     "D%sPOSTOFFICEBOXID",
        "D%sUITNCODE",  "D%sUITNCC",  "D%s2A",        "D%s3A",
        "D%s3APOST",    "D%s3ASUBD",  "D%s3ACITY",    "D%s3ASTREET",
        "D%s31A",       "D%s31AN",    "D%sAKINDCODE", "D%sADISTRICT",
        "D%sATOWN",     "D%sAHOUSE",  "D%sAROOM",     "D%sAAOID",
        "D%sAAOGUID",   "D%sAOKATO",  "D%sAOKTMO",    "D%sAPOSTOFFICEBOXID",
        "D%sAUITNCODE", "D%sAUITNCC", "D%sA_KPP",     "D%s31",
        "D%s31N",       "D%s81",      "D%s81A",       "D%s821",
        "D%s822",       "D%s823",     "D%s83",        "D%s_OGRN",
        "D%s_INN",      "D%s_KPP",    "D%sMAILTO"};
    if (!dm || !archive || !archive->Active() || archive->IsEmpty())
        return;
    for (const char *pattern : s_fields) {
        const QString name = sheetFormat(pattern, box);
        TField *from = archive->FindField(name);
        TField *to = dm->dts->FindField(name);
        // A name that one side lacks is skipped, so the two tables may differ in structure.
        if (!from || !to)
            continue;
        EditDataSet(dm->dts);
        to->SetAsVariant(from->AsVariant());
    }
}

QString GetGoodsCurrency()
{
    if (!dm)
        return QString();
    // asked by the value rules of every goods item: the fields are kept
    thread_local TRuleFields<1> s_goods({QStringLiteral("G420")});
    thread_local TRuleFields<1> s_decl({QStringLiteral("G221")});
    const QString g420 = CurrentText(CurrentRuleField(s_goods, dm->Doblist));
    return g420.isEmpty() ? CurrentText(CurrentRuleField(s_decl, dm->Decl)) : g420;
}

void SetDtsCurrency(const QString &currency)
{
    if (!dm)
        return;
    QString code = currency.isEmpty() ? GetGoodsCurrency() : currency;
    const int type = GetDtsSettingsType();
    // A default text in the settings goes before both the currency the caller passed and the one
    // of the goods item.
    if (IsFieldAutoFill(type, QStringLiteral("ctD113KV"))) {
        const QString byDefault = GetFieldDefaultText(type, QStringLiteral("ctD113KV"));
        if (!byDefault.isEmpty())
            code = byDefault;
    }
    TField *d113kv = CurrentField(dm->dts_dob, "D113KV");
    if (!d113kv)
        return;
    // A code that already means the same currency is kept as it stands, so no change rule runs for
    // nothing. An empty field is filled whatever the comparison says.
    if (!RefSameCurrency(d113kv->AsString(), code) || d113kv->AsString().isEmpty())
        UpdateFieldString(d113kv, code);
}

void SetDtsPricePaid(const QString &amount, const QString &currency, bool force)
{
    TField *d111 = dm ? CurrentField(dm->dts_dob, "D111") : nullptr;
    if (!d111)
        return;
    // The target currency comes from the item itself, so D113KV has to be right before this call;
    // RecalcDtsGoodsPrice therefore calls SetDtsCurrency first.
    const QString sheetCurrency = CurrentText(CurrentField(dm->dts_dob, "D113KV"));
    QString text = amount;
    // With equal currencies the amount goes through as text, unrounded. Otherwise it is converted
    // at the rate of the declaration date to 2 decimals, and a missing rate leaves D111 untouched.
    if (!RefSameCurrency(sheetCurrency, currency)) {
        const std::optional<QString> converted =
            ConvertAmountText(currency, sheetCurrency, sheetDeclDate(), amount.trimmed().toDouble(), 2);
        if (!converted)
            return; // the rate services said why
        text = *converted;
    }
    if (d111->AsString() != text)
        UpdateFieldString(d111, text);
    else if (force) {
        EditDataSet(dm->dts_dob);
        SetFieldString(d111, text); // the change rules run again
    }
}

void DeleteRowsWhere(TDataSet *table, const std::function<bool(TDataSet *)> &match)
{
    if (!table || !table->Active())
        return;
    // Batching needs a TcdsTable; for another kind of dataset the pointer is null and the same
    // walk runs without a batch.
    auto *client = qobject_cast<TcdsTable *>(table);
    table->DisableControls();
    if (client)
        client->BeginBatchPost();
    try {
        table->First();
        while (!table->Eof()) {
            // Delete leaves the cursor on the following row, so Next is called just for rows that
            // stay; calling it after a delete would skip one.
            if (match(table))
                table->Delete();
            else
                table->Next();
        }
        if (client)
            client->EndBatchPost();
    } catch (...) {
        if (client) {
            try {
                client->EndBatchPost(); // what was deleted before the failure goes
            } catch (...) {
            }
        }
        table->EnableControls();
        throw;
    }
    table->EnableControls();
}

void DeleteGoodsRows(TcdsTable *table)
{
    if (!dm || !table)
        return;
    const QString nd = CurrentText(CurrentField(dm->Decl, "ND"));
    const int g32 = CurrentInt(CurrentField(dm->Doblist, "G32"), 0);
    // The goods number is named G32 in some tables and D32 in others; a table must have one of the
    // two.
    const QString goodsField =
        table->FindField(QStringLiteral("G32")) ? QStringLiteral("G32") : QStringLiteral("D32");
    DeleteRowsWhere(table, [&](TDataSet *t) {
        return t->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
               t->FieldByName(goodsField)->AsInteger() == g32;
    });
}

void RecalcDtsGoodsPrice(bool full)
{
    TField *isDts = dm ? CurrentField(dm->Doblist, "IsDts") : nullptr;
    if (!isDts || !isDts->AsBoolean())
        return;
    // The currency is set before the price, which is converted into it. The amount in D112 is
    // taken as being in currency 643, and the forced write runs the change rules of D111 even when
    // the amount comes out the same.
    SetDtsCurrency(QString());
    SetDtsPricePaid(CurrentText(CurrentField(dm->dts_dob, "D112")), QStringLiteral("643"), true);
    if (full) {
        CalcDeleteDTSGoodsDetails(0, 2);
        RecalcDtsGraphsByForm();
        DeleteGoodsRows(dm->DTS_GG);
    }
    // The item row is posted before CalcRecalcItemDTS, so that the recalculation does not start
    // with unposted changes in it.
    if (IsEditState(dm->dts_dob->State()))
        dm->dts_dob->Post();
    if (full)
        CalcRecalcItemDTS();
}

void RecalcGoodsValueFromInvoice()
{
    if (!dm)
        return;
    TField *g42 = CurrentField(dm->Doblist, "G42");
    // An empty invoice value leaves the goods value alone instead of turning it into zero.
    if (!sheetSet(g42))
        return;
    const int type = GetDeclType();
    // the value of every goods item goes to one of them: kept, found again when the fields change
    thread_local TRuleFields<2> s_targets({QStringLiteral("G45"), QStringLiteral("G46")});
    // An index into s_targets: 0 for G45, 1 for G46. G45 is asked first, so under condition 7 G46
    // is filled just when the settings keep G45 from being filled.
    std::size_t target = 0;
    QString currency;
    if (IsFieldAutoFill(type, QStringLiteral("ctG45"))) {
        currency = QStringLiteral("643");
    } else if (IsDeclTypeCond7() && IsFieldAutoFill(type, QStringLiteral("ctG46"))) {
        target = 1;
        currency = QStringLiteral("840");
    } else {
        return;
    }
    const std::optional<QString> value = ConvertAmountText(
        GetGoodsCurrency(), currency, dm->GetGoodsG42Date(), g42->AsFloat(), dm->GetAmountDecimals());
    if (!value)
        return;
    TField *field = s_targets.Of(dm->Doblist)[target];
    // a table without the field raises as FieldByName does
    UpdateFieldString(
        field ? field : dm->Doblist->FieldByName(target ? QStringLiteral("G46") : QStringLiteral("G45")),
        *value);
}

// --- the goods value rules of the secondary documents' module ---

void Tdd::SyncGoodsValue(TField *field)
{
    if (m_syncGoodsValueGuard || Locked() || Loading() || !field || !field->DataSet() ||
        !field->DataSet()->Active())
        return;
    // The writes below can run change rules that lead back here. The scope guard clears the flag
    // on every way out, including an exception, which would otherwise leave the rule switched off.
    m_syncGoodsValueGuard = true;
    const auto reset = qScopeGuard([this] { m_syncGoodsValueGuard = false; });

    if (IsDeclTypeCond7()) {
        RecalcGoodsValueFromInvoice();
        return;
    }
    // Without a DTS the goods value follows straight from the invoice. With one, the invoice goes
    // into the DTS amounts instead, and CalcRecalcItemDTS at the end works on from there.
    if (!m_dm->dts->Active() || m_dm->dts->IsEmpty()) {
        CheckGoodsStatisticalValue(field, nullptr, false);
        RecalcGoodsValueFromInvoice();
        return;
    }
    const QString currency = GetGoodsCurrency();
    const QString g42 = CurrentText(CurrentField(m_dm->Doblist, "G42"));
    const double invoice = g42.toDouble();
    if (!IsDtsForm1(nullptr)) {
        const QDate declDate = sheetDeclDate();
        const QDate invoiceDate = m_dm->GetGoodsG42Date();
        auto adjust = [&](const char *amountName, const char *currencyName, const QDate &newRateDate) {
            TField *amount = CurrentField(m_dm->dts_dob, amountName);
            const QString sheetCurrency = CurrentText(CurrentField(m_dm->dts_dob, currencyName));
            const std::optional<double> q = RefCrossRate(currency, sheetCurrency, declDate);
            if (!q || *q == 0)
                return;
            // The amount is taken back to the invoice currency and compared in hundredths, so
            // rounding differences do not overwrite it. With rate 90 and invoice 100.00, an amount
            // of 9000.30 gives 100.0033, rounds to 10000 on both sides and stays.
            if (std::round(amount->AsFloat() / *q * 100) == std::round(invoice * 100))
                return;
            const std::optional<QString> value =
                ConvertAmountText(currency, sheetCurrency, newRateDate, invoice, 2);
            if (value)
                UpdateFieldString(amount, *value);
        };
        // One amount is adjusted at most: D114S goes before D113S, and the price paid comes last.
        // sheetSet also proves that the amount field exists, which `adjust` relies on when it
        // reads it.
        if (sheetSet(CurrentField(m_dm->dts_dob, "D114S")))
            adjust("D114S", "D114KV", invoiceDate);
        else if (sheetSet(CurrentField(m_dm->dts_dob, "D113S")))
            adjust("D113S", "D113KV", declDate);
        else if (!IsCurDtsMethod23(QStringLiteral("?")))
            SetDtsPricePaid(g42, currency, false);
    } else if (!IsSimpleDts(nullptr)) {
        SetDtsPricePaid(g42, currency, false);
    }
    CalcRecalcItemDTS();
}

void Tdd::CheckGoodsStatisticalValue(TField *field, const TGoodsScriptObject *scriptObject, bool ask)
{
    Q_UNUSED(field);
    Q_UNUSED(ask);
    const int type = GetDeclType();
    if (!IsFieldAutoFill(type, QStringLiteral("ctG46")))
        return;
    thread_local TRuleFields<1> s_g46({QStringLiteral("G46")}); // asked for every goods item
    TField *g46 = s_g46.Of(m_dm->Doblist)[0];
    // HasG45Rate is optional, in the object as well as by the object, so both are tested before
    // the call. When it answers true, or G45 may not be filled, the statistical value is checked
    // against the invoice value G42 in the goods currency; otherwise against G45 in currency 643.
    const bool g45Rate = scriptObject && scriptObject->HasG45Rate && scriptObject->HasG45Rate();
    if (!g45Rate && IsFieldAutoFill(type, QStringLiteral("ctG45")))
        CalcCheckStatisticalValue(g46, sheetNumber(CurrentField(m_dm->Doblist, "G45")), QStringLiteral("643"),
                                  QStringLiteral("таможенной"));
    else
        CalcCheckStatisticalValue(g46, sheetNumber(CurrentField(m_dm->Doblist, "G42")), GetGoodsCurrency(),
                                  QStringLiteral("фактурной"));
}

void Tdd::SetG42ForType252()
{
    if (!IsDeclType252() || m_g42For252Guard || Locked() || Loading())
        return;
    TField *g42 = CurrentField(m_dm->Doblist, "G42");
    if (!g42)
        return;
    // Writing G42 can run further change rules, so the flag keeps this calculation from starting
    // again inside its own write.
    m_g42For252Guard = true;
    const auto reset = qScopeGuard([this] { m_g42For252Guard = false; });
    TField *g315c = CurrentField(m_dm->Doblist, "G315C");
    // G315C goes before G38 as the quantity, even when it is zero, since sheetSet accepts a zero.
    // With G315C empty, G38 = 10 and G45D = 2.5 the value is 25.
    const double quantity =
        sheetSet(g315c) ? g315c->AsFloat() : sheetNumber(CurrentField(m_dm->Doblist, "G38"));
    UpdateFieldString(g42, FormatAmount(quantity * sheetNumber(CurrentField(m_dm->Doblist, "G45D")),
                                        m_dm->GetAmountDecimals(), true));
}

// With `fill` false both fields are emptied instead, under the same settings. Each field is
// decided on its own, so one may be filled while the other is kept.
void Tdd::SetSheetCountFields(bool fill)
{
    const int type = GetDeclType();
    TField *g031 = CurrentField(m_dm->Decl, "G031");
    TField *g032 = CurrentField(m_dm->Decl, "G032");
    if (g031 && IsFieldAutoFill(type, QStringLiteral("ctG031")))
        UpdateFieldString(g031, fill ? QStringLiteral("1") : QString());
    if (g032 && IsFieldAutoFill(type, QStringLiteral("ctG032")))
        UpdateFieldString(
            g032, fill ? QString::number(PagesForItems(CurrentInt(CurrentField(m_dm->Decl, "G05"), 0)))
                       : QString());
}

int Tdd::PagesForItems(int count)
{
    // One item on the first sheet and up to three on each further one: 1 item gives 5 / 3 = 1, 2
    // to 4 items give 2, and 5 items give 9 / 3 = 3. A count of 0 still gives 1.
    return (count + 4) / 3;
}
