// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/goodspreferences.h"

#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>

#include <cmath>

namespace {

// The state of one run over a goods item.
struct TPrefContext
{
    // The row that G11, G15A and G17A are read from: dm.Decl, or dm.kdt for an adjustment.
    TDataSet *header = nullptr;
    // The row whose box 36 is read and written.
    TDataSet *goods = nullptr;
    // The row with the rates and payments. It is the goods row itself except for an adjustment,
    // where it is dm.Doblist.
    TDataSet *payments = nullptr;
    // The declaration type used both for the field settings and for the type conditions.
    int type = 0;
};

QString prefText(TDataSet *t, const char *name)
{
    return CurrentText(CurrentField(t, name));
}

// A missing field and an empty text count as null too, so the callers can treat false as "there is
// a value".
bool prefNull(TDataSet *t, const char *name)
{
    TField *f = CurrentField(t, name);
    return !f || f->IsNull() || f->AsString().isEmpty();
}

// Box 36's four subfields (1 to 4): their setting names, and their fields below.
bool prefMayFill(int type, int subfield)
{
    static const QString s_settings[] = {QStringLiteral("ctG361"), QStringLiteral("ctG362"),
                                         QStringLiteral("ctG363"), QStringLiteral("ctG364")};
    // subfield indexes the array unchecked, so it must be 1 to 4; 1 gives "ctG361".
    return IsFieldAutoFill(type, s_settings[subfield - 1]);
}

// The field of box 36's subfield in the goods table, kept while its fields stay.
TField *prefG36Field(TDataSet *goods, int subfield)
{
    // The names must stay in subfield order, because subfield 3 takes element 2, "G363". Each
    // thread keeps its own set of found fields.
    thread_local TRuleFields<4> s_fields(
        {QStringLiteral("G361"), QStringLiteral("G362"), QStringLiteral("G363"), QStringLiteral("G364")});
    return goods ? s_fields.Of(goods)[std::size_t(subfield - 1)] : nullptr;
}

// A code written by rule: the checks of a typed code (its tag guard) stay out.
void prefWrite(TDataSet *goods, int subfield, const QString &code)
{
    TField *f = prefG36Field(goods, subfield);
    if (!f)
        return;
    // Tag 1 marks the write as one made by a rule. The guard puts the former value back on each
    // way out, an exception included, so a tag set by an outer rule survives this write.
    const int tag = f->Tag();
    f->SetTag(1);
    const auto reset = qScopeGuard([f, tag] { f->SetTag(tag); });
    UpdateFieldString(f, code);
}

QString prefG36(TDataSet *goods, int subfield)
{
    // as CurrentField: nothing of a closed or empty table
    return goods && goods->Active() && !goods->IsEmpty() ? CurrentText(prefG36Field(goods, subfield))
                                                         : QString();
}

QString prefDefault(const TPrefContext &c, int subfield)
{
    static const char *const s_payment[] = {"FEES", "Imp", "AKC", "NDS"};
    // Under condition 2 the duty is Exp, so the zero-payment test in GetG36Default looks at the
    // export duty.
    const char *payment = subfield == 2 && TypeHasCond(c.type, 2) ? "Exp" : s_payment[subfield - 1];
    // Kind 0 asks for the configured default and not for one of the two fixed codes.
    return GetG36Default(c.type, subfield, 0, CurrentField(c.payments, payment), QString());
}

QString prefCaption(const QString &code)
{
    return QStringLiteral("Преференция \"%1\"").arg(code);
}

QString prefHeaderText(TDataSet *goods)
{
    // The three values go into one arg call, so a "%1" inside a goods name is not taken for a
    // placeholder.
    return QStringLiteral("Товар № %1: %2 %3\r\n\r\n")
        .arg(prefText(goods, "G32"), prefText(goods, "G33"), prefText(goods, "G312"));
}

QString prefCountryName(const QString &code)
{
    const TRefValue c = FindCountry(code);
    // An unknown country gives an empty name: the question is then asked with a gap where the name
    // would stand.
    return c.found() ? c.text("KRNAIM") : QString();
}

// Asks and writes the duty preference on Yes.
void prefAsk(const TPrefContext &c, const QString &text, const QString &caption, const QString &code)
{
    // A No changes nothing and is not recorded here, so a later run with the same data can ask
    // again.
    if (AskYesNo(text, caption))
        prefWrite(c.goods, 2, code);
}

QDate prefCalcDate()
{
    return GetDeclCalcDate();
}

bool prefImpMissingOrPositive(const TPrefContext &c)
{
    TField *imp = CurrentField(c.payments, "Imp");
    // An unknown duty counts as a possible one. The answer is false just for a filled Imp of zero
    // or less, where a lower duty would bring nothing.
    return !imp || imp->IsNull() || imp->AsFloat() > 0;
}

// --- the country-rate tests on dm.DoblistCC ---
bool prefHasCountryRows()
{
    return dm->DoblistCC->Active() && !dm->DoblistCC->IsEmpty();
}

bool prefIsCountryRateType3()
{
    // Looks at the current row of dm.DoblistCC, which prefReadCountryRates has prepared when the
    // call comes through FillGoodsPreferences.
    return prefHasCountryRows() && prefText(dm->DoblistCC, "typemin").trimmed() == u"3";
}

bool prefHasCountryRateBelowImp(const TPrefContext &c)
{
    // The two numbers are compared only when both the item's rate and the country's rate are of
    // type "1". The country rate must be strictly lower: 5 against 10 gives true, 10 against 10
    // gives false.
    return prefText(c.payments, "IMPEDI").trimmed() == u"1" &&
           prefText(dm->DoblistCC, "typemin").trimmed() == u"1" && CurrentField(dm->DoblistCC, "min") &&
           CurrentField(dm->DoblistCC, "min")->AsFloat() < CurrentField(c.payments, "IMP")->AsFloat();
}

bool prefHasCountryRateBelowImpRows(const TPrefContext &c)
{
    return prefHasCountryRows() && prefHasCountryRateBelowImp(c);
}

bool prefHasCountryRateMin(const TPrefContext &c)
{
    if (!prefHasCountryRows())
        return false;
    // Either of two findings is enough: a comparable country rate below Imp, or the type "3" rate
    // tested next.
    if (prefHasCountryRateBelowImp(c))
        return true;
    const QString min = prefText(dm->DoblistCC, "min");
    // A type "3" rate is not compared with Imp; a filled min other than the text "0" is enough.
    return prefText(dm->DoblistCC, "typemin").trimmed() == u"3" && !min.isEmpty() && min != u"0";
}

// The import-rate share of a country (a leading number, default 2).
double prefImportShare(const QString &country)
{
    const TRefValue c = FindCountry(country);
    const QDate date = prefCalcDate();
    // From 12.10.2021 on the share comes from S_IMPORT; for earlier dates, and without a valid
    // date, from S_IMPORT21.
    const QString column = date.isValid() && date >= QDate(2021, 10, 12) ? QStringLiteral("S_IMPORT")
                                                                         : QStringLiteral("S_IMPORT21");
    const QString text = c.row.value(column).toString().trimmed();
    // Cuts off the leading run of digits, points and commas, so that a sign or words after the
    // number do no harm: "0,25 %" gives "0,25" and then 0.25.
    int end = 0;
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.' || text[end] == u','))
        ++end;
    bool ok = false;
    const double share = text.left(end).replace(u',', u'.').toDouble(&ok);
    // The fallback 2 lies above both limits used by prefImport, 0.5 and 1, so a country without a
    // readable share is not taken for a developing or least developed one.
    return ok && end > 0 ? share : 2;
}

// --- the questions ---

void prefAskPreference(const TPrefContext &c, const QString &code, const QString &country)
{
    const QString g362 = prefG36(c.goods, 2);
    const QString impPref = prefText(c.payments, "ImpPref");
    // Nothing is asked when the code is already there, or when box 36 holds the preference that
    // the item's own ImpPref names. The emptiness tests keep two blank texts from counting as such
    // a match.
    if (g362 == code || (!impPref.isEmpty() && !g362.isEmpty() && g362 == impPref))
        return;
    prefAsk(c,
            QStringLiteral(
                "%1Страна происхождения товара - %2.\r\nПоставить преференцию \"%3\" по пошлине (при расчёте "
                "автоматически будет выбрана наименьшая ставка)")
                .arg(prefHeaderText(c.goods), country, code),
            QStringLiteral("Преференция %1").arg(code), code);
}

void prefAskDocumented(const TPrefContext &c, const TPrefRec &rec)
{
    // rec must be a found record with a filled Pref, since a Yes writes Pref as it stands; the
    // callers test both beforehand.
    if (prefG36(c.goods, 2) == rec.Pref)
        return;
    prefAsk(c,
            prefHeaderText(c.goods) +
                QStringLiteral(
                    "Страна происхождения - %1. Согласно документа %2 от %3 необходима преференция %4.")
                    .arg(prefCountryName(prefText(dm->Doblist, "G34")), rec.DocN,
                         rec.DocDate.toString(u"dd.MM.yyyy"), rec.Pref) +
                QStringLiteral(" Поставить преференцию"),
            QString(), rec.Pref);
}

const QString &prefCertificateNote(bool misspelt)
{
    static const QString s_note =
        QStringLiteral(" (отвечать \"Да\" необходимо только при наличии сертификата "
                       "происхождения или когда заявленная стоимость товаров не превышает 200 "
                       "евро)");
    // the developing-country question has always been spelt so
    static const QString s_misspelt =
        QStringLiteral(" (отвечать \"Да\" необходимо только при наличии сертификата "
                       "происхождения или когда завленная стоимость товаров не превышает "
                       "200 евро)");
    return misspelt ? s_misspelt : s_note;
}

void prefAskLeastDeveloped(const TPrefContext &c)
{
    // The question is dropped when the code is already set or when the duty is known to be zero,
    // because the preference would then change nothing.
    if (prefG36(c.goods, 2) == u"НН" || !prefImpMissingOrPositive(c))
        return;
    prefAsk(c,
            prefHeaderText(c.goods) +
                QStringLiteral(
                    "Страна происхождения товара наименее развитая. Записать преференцию \"НН\" по пошлине") +
                prefCertificateNote(false),
            prefCaption(QStringLiteral("НН")), QStringLiteral("НН"));
}

void prefAskDeveloping(const TPrefContext &c)
{
    // The same two exits as for the least developed countries, with the code "ГГ".
    if (prefG36(c.goods, 2) == u"ГГ" || !prefImpMissingOrPositive(c))
        return;
    prefAsk(c,
            prefHeaderText(c.goods) +
                QStringLiteral(
                    "Страна происхождения товара развивающаяся. Записать преференцию \"ГГ\" по пошлине") +
                prefCertificateNote(true),
            prefCaption(QStringLiteral("ГГ")), QStringLiteral("ГГ"));
}

void prefAskNoPreferences(const TPrefContext &c)
{
    static const QStringList s_codes = {QStringLiteral("НН"), QStringLiteral("ГГ"), QStringLiteral("ВТ"),
                                        QStringLiteral("ИР"), QStringLiteral("ИЕ")};
    // These five codes alone bring up the question. An empty field, "ОО", "--" or another code is
    // left as it is.
    if (!s_codes.contains(prefG36(c.goods, 2)))
        return;
    prefAsk(c,
            prefHeaderText(c.goods) +
                QStringLiteral(
                    "На товар не распространяются льготы по стране происхождения!\r\nПоставить преференцию "
                    "\"ОО\" по пошлине"),
            prefCaption(QStringLiteral("ОО")), QStringLiteral("ОО"));
}

QString prefIranCode()
{
    // The change comes after 14.05.2025: that day still gives "ИР", the next one "ИЕ". An invalid
    // QDate compares as earlier and gives "ИР".
    return prefCalcDate() > QDate(2025, 5, 14) ? QStringLiteral("ИЕ") : QStringLiteral("ИР");
}

// Goes from single countries to groups: Vietnam, Mongolia, the Emirates, Serbia and area 90 come
// first, and each of these branches ends the method once taken. Areas 91 and 92, Iran and the
// remaining countries follow and share the closing check on "ЭЭ" and "ЭР". The order matters,
// because a country may meet both its own test and that of a group.
void prefImport(const TPrefContext &c)
{
    const QString g11 = prefText(c.header, "G11");
    const QString g15a = prefText(c.header, "G15A");
    const QString g33 = prefText(c.goods, "G33");
    const QString g34 = prefText(c.goods, "G34");
    const QString header = prefHeaderText(c.goods);
    TPrefRec rec;
    // With an empty G33 the record keeps its initial state. The result of the call is not needed,
    // as the branches below test rec.Found.
    if (!g33.isEmpty())
        GetPrefRecByCalcDate(g33, g34, rec);

    // The fee code is independent of the duty branches and comes before them, since most of those
    // return. An empty G361 is neither "ОО" nor "--" and so leads to the question too.
    if (prefMayFill(c.type, 1)) {
        const QString g361 = prefG36(c.goods, 1);
        if (g361 != u"ОО" && g361 != u"--")
            if (AskYesNo(header + QStringLiteral(
                                      "Страна происхождения - %1. Поставить преференцию \"ОО\" по платежам "
                                      "за таможенное оформление")
                                      .arg(prefCountryName(g34)),
                         prefCaption(QStringLiteral("ОО"))))
                prefWrite(c.goods, 1, QStringLiteral("ОО"));
    }
    // All that follows concerns the duty code alone, so a closed G362 ends the method here.
    if (!prefMayFill(c.type, 2))
        return;
    // True when G15A and G34 both hold the code. The comparison is exact, so lower-case or padded
    // values do not match.
    const auto both = [&](const char *code) {
        return g15a == QLatin1String(code) && g34 == QLatin1String(code);
    };
    const QDate date = prefCalcDate();
    // This code goes by G542 of the declaration, while the other date limits here go by the
    // calculation date.
    const QString ePrefix = SelectEPrefixByDate();
    if (both("VN")) {
        if (prefIsCountryRateType3()) {
            if (IsVietnamTriggerCode(g33)) {
                if (prefG36(c.goods, 2) != u"ВТ")
                    prefAsk(c,
                            header + QStringLiteral(
                                         "Страна происхождения товара - Вьетнам. По товару применяется "
                                         "триггерная мера.\r\nПоставить преференцию \"ВТ\" по пошлине?"),
                            prefCaption(QStringLiteral("ВТ")), QStringLiteral("ВТ"));
            } else if (prefHasCountryRateBelowImpRows(c)) {
                prefAskPreference(c, QStringLiteral("ВТ"), QStringLiteral("Вьетнам"));
            }
        }
        // Vietnam ends here whether or not a question was put, so neither the group rules nor the
        // closing check sees it.
        return;
    }
    // Without a usable country rate Mongolia is not held here and goes on to the group rules
    // below.
    if (both("MN") && prefHasCountryRateMin(c)) {
        // The calculation date picks the code: 21.08.2026 gives "ТИ", 22.08.2026 gives "МЕ".
        prefAskPreference(c, date >= QDate(2026, 8, 22) ? QStringLiteral("МЕ") : QStringLiteral("ТИ"),
                          QStringLiteral("Монголия"));
        return;
    }
    // A type "3" country rate keeps the Emirates out of this branch; such an item goes on to the
    // group rules.
    if (both("AE") && !prefIsCountryRateType3()) {
        prefAskPreference(c, QStringLiteral("ЭЕ"), QStringLiteral("ОАЭ"));
        return;
    }
    // Serbia needs three matching fields: G11 as well as G15A and G34.
    if (g11 == u"RS" && both("RS")) {
        const QString g362 = prefG36(c.goods, 2);
        const QString impPref = prefText(c.payments, "ImpPref");
        // From 10.07.2021 on "СБ" is the one code offered. Earlier dates are decided by the
        // preference record, which is why rec was read before the branches.
        if (date >= QDate(2021, 7, 10)) {
            // A code equal to ImpPref also silences the question; the emptiness test stops a blank
            // G362 and a blank ImpPref from passing as equal.
            if (!prefIsCountryRateType3() && g362 != u"СБ" && !(g362 == impPref && !g362.isEmpty()))
                prefAsk(c,
                        header + QStringLiteral(
                                     "Страна происхождения товара - Сербия.\r\nПоставить преференцию \"СБ\" "
                                     "по пошлине?"),
                        prefCaption(QStringLiteral("СБ")), QStringLiteral("СБ"));
        } else if (rec.Found && !rec.Pref.isEmpty()) {
            if (prefText(c.goods, "NoPref") == u"1")
                prefAskDocumented(c, rec);
            else if (g362 != u"ГГ")
                prefAsk(c,
                        header +
                            QStringLiteral(
                                "Страна происхождения Сербия. Товар изъят из режима свободной торговли. "
                                "Записать преференцию \"ГГ\" по пошлине?") +
                            prefCertificateNote(false),
                        QString(), QStringLiteral("ГГ"));
        } else if (g362 != u"ЛЛ") {
            // Reached when no record with a preference applies to the goods code, so the general
            // code of the agreement is offered.
            prefAsk(c,
                    header +
                        QStringLiteral(
                            "Страна происхождения Сербия. В соответствии с Соглашением о свободной торговле "
                            "поставить преференцию «ЛЛ» по пошлине?\r\n") +
                        QStringLiteral(
                            "(отвечать \"Да\" нужно если товар не облагается вывозной там.пошлиной, не "
                            "подлежит одновременно лицензированию и квотированию и не попадает под изъятие)"),
                    QString(), QStringLiteral("ЛЛ"));
        }
        return;
    }
    // An empty G11 is accepted, but G34 and G15A must both lie in area 90, the group the question
    // text calls СНГ. They need not be the same country.
    if ((g11.isEmpty() || CountryAreaContains(g11, QStringLiteral("90"))) &&
        CountryAreaContains(g34, QStringLiteral("90")) && CountryAreaContains(g15a, QStringLiteral("90"))) {
        // A record that was found but has an empty Pref asks nothing: the first test fails on
        // Pref, the second on Found. The general code is thus offered only where no record exists.
        if (rec.Found && !rec.Pref.isEmpty())
            prefAskDocumented(c, rec);
        else if (!rec.Found && prefG36(c.goods, 2) != ePrefix && prefImpMissingOrPositive(c))
            prefAsk(c,
                    header + QStringLiteral("Страна происхождения товара относится к СНГ!\r\n") +
                        QStringLiteral("Записать преференцию \"%1\" по пошлине").arg(ePrefix),
                    QString(), ePrefix);
        return;
    }

    // the other countries, then B
    const QString noPref = prefText(c.payments, "NoPref");
    // Here G15A and G34 must be equal, not merely in the same area. NoPref = "1" keeps the item
    // out of this group and passes it to the tests that follow.
    if (noPref != u"1" && g15a == g34 && CountryAreaContains(g34, QStringLiteral("91"))) {
        // The share splits the group: 0.25 leads to "НН", 0.75 to "ГГ" or Iran's own code, while 1
        // and the fallback 2 lead to the offer of "ОО".
        const double share = prefImportShare(g34);
        // A found record decides alone. With an empty Pref, or one already in box 36, nothing is
        // asked and the share is not used.
        if (rec.Found) {
            if (!rec.Pref.isEmpty() && rec.Pref != prefG36(c.goods, 2))
                prefAskDocumented(c, rec);
        } else if (share < 0.5) {
            prefAskLeastDeveloped(c);
        } else if (share < 1) {
            // Iran has its own code, offered unless its country rate is of type "3"; in that case
            // it is asked about like other developing countries.
            if (both("IR")) {
                if (prefIsCountryRateType3())
                    prefAskDeveloping(c);
                else
                    prefAskPreference(c, prefIranCode(), QStringLiteral("Иран"));
            } else {
                prefAskDeveloping(c);
            }
        } else {
            // Keeps the answer to the first question, so that after a Yes the second one is not
            // put for the same item.
            bool yes = false;
            if (IsEPrefix(prefG36(c.goods, 2))) {
                yes = AskYesNo(
                    header + QStringLiteral("Страна происхождения товара - не СНГ.\r\nПоставить преференцию "
                                            "\"ОО\" по пошлине"));
                if (yes)
                    prefWrite(c.goods, 2, QStringLiteral("ОО"));
            }
            // Read again, because a Yes just above has replaced the code.
            const QString g362 = prefG36(c.goods, 2);
            if (!yes && (g362 == u"ГГ" || g362 == u"НН" || g362 == u"ВТ"))
                prefAsk(c,
                        header + QStringLiteral(
                                     "Страна происхождения товара не предусматривает льгот по пошлине.\r\n"
                                     "Поставить преференцию \"ОО\" по пошлине"),
                        prefCaption(QStringLiteral("ОО")), QStringLiteral("ОО"));
        }
    } else if (prefText(c.payments, "PREF92") != u"1" && g15a == g34 &&
               CountryAreaContains(g34, QStringLiteral("92"))) {
        // In area 92 the least developed countries alone are asked about; from a share of 0.5 on
        // there is no question here.
        if (prefImportShare(g34) < 0.5)
            prefAskLeastDeveloped(c);
    } else if (both("IR")) {
        // Iran comes here when neither group above took it. A type "3" country rate then means
        // that an existing origin preference is to be given up, not that Iran's code is offered.
        if (prefIsCountryRateType3())
            prefAskNoPreferences(c);
        else
            prefAskPreference(c, prefIranCode(), QStringLiteral("Иран"));
    } else {
        prefAskNoPreferences(c);
    }
    // Looks at the code as the questions have left it. Items of area 90 have already returned, so
    // an "ЭЭ" or "ЭР" found here belongs to a country outside that group.
    if (IsEPrefix(prefG36(c.goods, 2)))
        prefAsk(c,
                header + QStringLiteral(
                             "Страна происхождения - не СНГ!\r\nПоставить преференцию \"ОО\" по пошлине"),
                prefCaption(QStringLiteral("ОО")), QStringLiteral("ОО"));
}

bool prefDestinationInUnion(const TPrefContext &c)
{
    const QString g17a = prefText(c.header, "G17A");
    const QString g11 = prefText(c.header, "G11");
    // At most four characters of Stuff take part, trimmed, so the text may be shorter than four.
    const QString stuff = prefText(c.payments, "Stuff").left(4).trimmed();
    for (const char *area : {"11", "14", "97", "98"}) {
        const QString a = QLatin1String(area);
        // G17A and G11 must lie in the same area; one in "11" and the other in "14" do not count
        // together.
        if (!CountryAreaContains(g17a, a) || !CountryAreaContains(g11, a))
            continue;
        // A full four-character text ending in 1 rules the area out. For area "11", "1110" and the
        // three-character "111" pass this test and match "111" below, while "1111" does not get
        // there.
        if (stuff.size() == 4 && stuff.endsWith(u'1'))
            continue;
        if (stuff.startsWith(a + u'1'))
            return true;
    }
    return false;
}

void prefExport(const TPrefContext &c)
{
    if (!prefMayFill(c.type, 2))
        return;
    const QString header = prefHeaderText(c.goods);
    const QString g362 = prefG36(c.goods, 2);
    // Inside the union "ПН" is offered unless it is already set, and the method ends either way.
    if (prefDestinationInUnion(c)) {
        if (g362 != u"ПН")
            prefAsk(c,
                    header + QStringLiteral("Страна назначения входит в Таможенный союз.\r\n") +
                        QStringLiteral("Записать преференцию \"%1\" по пошлине").arg(QStringLiteral("ПН")),
                    QString(), QStringLiteral("ПН"));
        return;
    }
    // Outside the union the only thing left to correct is a "ПН" that no longer applies; other
    // codes stay.
    if (g362 != u"ПН")
        return;
    // Both branches offer "ОО" and differ in wording alone: with an empty Stuff the item carries
    // no area mark, so the text does not blame the destination.
    if (prefNull(c.payments, "Stuff"))
        prefAsk(c,
                QStringLiteral("На товар не распространяются льготы по стране происхождения!\r\n") +
                    QStringLiteral("У Вас стоит преференция \"%1\".").arg(g362) +
                    QStringLiteral("\r\nЗаписать преференцию \"ОО\" по пошлине"),
                prefCaption(QStringLiteral("ОО")), QStringLiteral("ОО"));
    else
        prefAsk(
            c,
            header + QStringLiteral("Страна назначения не относится к Таможенному Союзу.\r\n") +
                QStringLiteral("У Вас стоит преференция \"%1\".").arg(g362) +
                QStringLiteral("\r\nВ данном случае преференция распространяется только на страны - члены "
                               "Таможенного Союза.\r\nЗаписать преференцию \"ОО\" по пошлине"),
            prefCaption(QStringLiteral("ОО")), QStringLiteral("ОО"));
}

} // namespace

bool IsVietnamTriggerCode(const QString &goodsCode)
{
    // The list mixes ten-digit codes with the four-digit "6110", which covers each code beginning
    // with it. Keep exactly one space between entries, also where the literals join: split keeps
    // empty parts, and an empty entry would match every goods code.
    static const QStringList s_codes =
        QStringLiteral("6104410000 6104420000 6104430000 6104440000 6104490000 6204410000 6204420000 "
                       "6204430000 6204440000 "
                       "6204491000 6204499000 6103410000 6103420001 6103420009 6103430001 6103430009 "
                       "6103490001 6103490002 "
                       "6103490009 6104510000 6104520000 6104530000 6104590000 6104610001 6104610009 "
                       "6104620000 6104630000 "
                       "6104690001 6104690002 6104690009 6110 6203411000 6203413000 6203419000 6203421100 "
                       "6203423100 6203423300 "
                       "6203423500 6203425100 6203425900 6203429000 6203431100 6203431900 6203433100 "
                       "6203433900 6203439000 "
                       "6203491100 6203491900 6203493100 6203493900 6203495000 6203499000 6204510000 "
                       "6204520000 6204530000 "
                       "6204591000 6204599000 6204611000 6204618500 6204621100 6204623100 6204623300 "
                       "6204623900 6204625100 "
                       "6204625900 6204629000 6204631100 6204631800 6204633100 6204633900 6204639000 "
                       "6204691100 6204691800 "
                       "6204693100 6204693900 6204695000 6204699000")
            .split(u' ');
    const QString code = goodsCode.toUpper();
    for (const QString &prefix : s_codes)
        if (code.startsWith(prefix))
            return true;
    return false;
}

bool GetPrefRecByCalcDate(const QString &goodsCode, const QString &country, TPrefRec &rec)
{
    // Reset first, so that after a false answer rec holds nothing from an earlier item and Found
    // can be tested in place of the result.
    rec = TPrefRec();
    // While a copy runs no record is given, so rules that depend on one behave as if none existed.
    if (!dm || dm->Copying() || goodsCode.isEmpty() || country.isEmpty())
        return false;
    const TRefValue c = FindCountry(country);
    if (!c.found())
        return false;
    // The coefficient source is installed from outside; without it the call logs the gap and
    // answers false.
    if (!DeclRefData().CoefficientRows) {
        LogMissingReference(QStringLiteral("tnvedall (коэффициенты преференций товарной номенклатуры)"));
        return false;
    }
    // An empty optional ends in false just as a list without a fitting row does.
    const std::optional<TRefRows> rows = DeclRefData().CoefficientRows(goodsCode);
    if (!rows)
        return false;
    const QDate date = GetDeclCalcDate();
    // The first fitting row wins, so the order in which the source gives the rows decides between
    // overlapping periods.
    for (const QVariantMap &row : *rows) {
        // The country is matched by its KOD, not by the code passed in; that is why it had to be
        // looked up first.
        if (row.value(QStringLiteral("TYPEMIN")).toString().trimmed() != c.text("KOD"))
            continue;
        const QDate begin = row.value(QStringLiteral("DBEGIN")).toDate();
        const QDate end = row.value(QStringLiteral("DEND")).toDate();
        // Both end days are included, and a missing date leaves its side open: a row with DBEGIN
        // 01.01.2021 and no DEND fits that day and later ones.
        if ((begin.isValid() && date < begin) || (end.isValid() && date > end))
            continue;
        // Rounded to two decimal places before narrowing to float: 0.756 becomes 0.76.
        rec.Min = float(std::round(row.value(QStringLiteral("MIN")).toDouble() * 100) / 100);
        rec.Pref = row.value(QStringLiteral("PREF")).toString();
        rec.DocN = row.value(QStringLiteral("DOC_N")).toString();
        rec.DocDate = row.value(QStringLiteral("DOC_D")).toDate();
        rec.Found = true;
        return true;
    }
    return false;
}

namespace {

bool s_ratesOnce = false; // a TCountryRatesReadOnce lives
bool s_ratesRead = false; // and the rows of its declaration are here

// The country rates of the goods item as stored, the range cancelled.
void prefReadCountryRates()
{
    TcdsTable *rates = dm->DoblistCC;
    // With a closed table nothing is read and s_ratesRead stays as it was.
    if (!rates->Active())
        return;
    // Done on both paths below, so a range left by earlier work does not hide rows from the
    // country-rate tests.
    rates->CancelRange();
    if (s_ratesOnce && s_ratesRead) {
        rates->CheckBrowseMode(); // what reading them posts first
        return;
    }
    rates->Refresh();
    // the rows of the declaration come with the goods item's key (a detail's
    // rows are fetched for a master with its link values)
    s_ratesRead = s_ratesOnce && !prefNull(dm->Doblist, "ND") && !prefNull(dm->Doblist, "G32");
}

} // namespace

// The former flag is kept in the object, which lets several of them be nested.
TCountryRatesReadOnce::TCountryRatesReadOnce() : m_saved(s_ratesOnce)
{
    s_ratesOnce = true;
    // Forgets an earlier reading, so the first run under this object refreshes the table once and
    // later runs can rely on it.
    s_ratesRead = false;
}

TCountryRatesReadOnce::~TCountryRatesReadOnce()
{
    s_ratesOnce = m_saved;
    // The outer object gets its mode back but not the read mark, so after a nested one ends the
    // next run refreshes again.
    s_ratesRead = false;
}

// Works in layers over one row: fees first, then the subfields by type condition, last the country
// questions, which start from the G362 just written. Without ask the country questions and most
// defaults are left out, but "--" and "-" are still written and the two fee questions can still
// appear.
void FillGoodsPreferences(bool ask, TDataSet *goods)
{
    // Nothing is filled while changes are locked or a copy runs, so values being loaded or copied
    // are not overwritten by rules.
    if (!dm || dm->ChangeLock() || dm->Copying())
        return;
    TField *g33 = CurrentField(dm->Doblist, "G33");
    if (!g33 || g33->IsNull())
        return;
    // Must come before the country questions, which test the rows of dm.DoblistCC.
    prefReadCountryRates();
    TPrefContext c;
    c.goods = goods ? goods : dm->Doblist;
    // For an adjustment, box 36 is written in kdt_dob and the header is kdt, but the rates and
    // payments still come from dm.Doblist.
    const bool adjustment = c.goods == dm->kdt_dob;
    c.header = adjustment ? static_cast<TDataSet *>(dm->kdt) : static_cast<TDataSet *>(dm->Decl);
    c.payments = adjustment ? static_cast<TDataSet *>(dm->Doblist) : c.goods;
    c.type = GetDeclType();
    const int type = c.type;

    if (prefMayFill(type, 1)) {
        const QString g361 = prefG36(c.goods, 1);
        // Type 31 has its own question and skips the other fee rules of this step, whatever ask
        // says.
        if (type == 31) {
            if (g361 != u"ОС" &&
                AskYesNo(QStringLiteral(
                    "Реэкспорт продуктов переработки освобождается от сборов. Поставить преференцию "
                    "\"ОС\"?")))
                prefWrite(c.goods, 1, QStringLiteral("ОС"));
        } else if (!IsPayRuleCond25()) {
            // Without condition 25 no fee code applies, so "--" replaces whatever was there.
            prefWrite(c.goods, 1, QStringLiteral("--"));
        } else if (ask && (prefNull(c.goods, "G361") || g361 == u"--")) {
            // The default fills an empty field or replaces "--"; another code counts as chosen and
            // stays.
            prefWrite(c.goods, 1, prefDefault(c, 1));
        }
    }
    // Types with condition 43 have box 36 set anew on each run, replacing codes already there, and
    // leave before the country questions.
    if (TypeHasCond(type, 43)) {
        if (prefMayFill(type, 2)) {
            // Condition 1 is tested first, so a type with both goes by Imp. With neither, duty is
            // null and "--" is written.
            const char *duty = TypeHasCond(type, 1) ? "Imp" : TypeHasCond(type, 2) ? "Exp" : nullptr;
            const bool set = duty && IsPayRuleCond20() && !prefNull(c.payments, duty);
            prefWrite(c.goods, 2, set ? prefDefault(c, 2) : QStringLiteral("--"));
        }
        // Subfields 3 and 4 take a default only under condition 1 with a filled payment; under
        // condition 2 alone they get the "none" codes.
        if (prefMayFill(type, 3))
            prefWrite(c.goods, 3,
                      IsPayRuleCond21() && TypeHasCond(type, 1) && !prefNull(c.payments, "AKC")
                          ? prefDefault(c, 3)
                          : QStringLiteral("-"));
        if (prefMayFill(type, 4))
            prefWrite(c.goods, 4,
                      IsPayRuleCond22() && TypeHasCond(type, 1) && !prefNull(c.payments, "NDS")
                          ? prefDefault(c, 4)
                          : QStringLiteral("--"));
        return;
    }
    // This test and the one for condition 1 further down are separate, not alternatives: a type
    // with both runs through both blocks and the later writes stand.
    if (TypeHasCond(type, 2)) {
        if (prefMayFill(type, 1)) {
            // Read again, as the fee step above may have changed it.
            const QString g361 = prefG36(c.goods, 1);
            // Empty, "ОО" and "--" may be replaced by rule; a special code such as "ЭС" is kept,
            // which also stops the question from coming back after a Yes.
            const bool replaceable = g361.isEmpty() || g361 == u"ОО" || g361 == u"--";
            if (!prefNull(c.payments, "FEES") && replaceable) {
                if (AskYesNoPerSession(
                        prefHeaderText(c.goods) +
                            QStringLiteral("Товар из перечня ПП №710 от 06.05.2023, сборы будут "
                                           "рассчитаны по ставке 30000\u00A0руб.\r\nПоставить "
                                           "преференцию \"ЭС\" по сборам?"),
                        QStringLiteral("{B3CF5BB4-F8E4-4D94-954F-EE245D34AFBE}"),
                        prefCaption(QStringLiteral("ЭС")), 0))
                    prefWrite(c.goods, 1, QStringLiteral("ЭС"));
            } else if (prefNull(c.payments, "FEES") && replaceable) {
                // Without fees the code follows the export duty: "--" when EXP is empty as well,
                // "ОО" when it is filled.
                prefWrite(c.goods, 1,
                          prefNull(c.payments, "EXP") ? QStringLiteral("--") : QStringLiteral("ОО"));
            }
        }
        if (prefMayFill(type, 2)) {
            if (IsPayRuleCond20() && !prefNull(c.payments, "Exp")) {
                // Only "--" gives way to the default. As "--" is also what gets written when the
                // duty disappears, the default returns once there is a duty again.
                if (prefG36(c.goods, 2) == u"--")
                    prefWrite(c.goods, 2, prefDefault(c, 2));
            } else {
                prefWrite(c.goods, 2, QStringLiteral("--"));
            }
        }
        if (prefMayFill(type, 3))
            prefWrite(c.goods, 3, QStringLiteral("-"));
        if (prefMayFill(type, 4))
            prefWrite(c.goods, 4, QStringLiteral("--"));
    }
    if (TypeHasCond(type, 1)) {
        if (prefMayFill(type, 2)) {
            if (IsPayRuleCond20() && !prefNull(c.payments, "Imp")) {
                const QString impPref = prefText(c.payments, "ImpPref");
                // ImpPref steps in when the configured default is the plain "ОО", condition 3 is
                // not set and ImpPref names a different code. This write does not depend on ask
                // and replaces a code already present.
                if (prefDefault(c, 2) == u"ОО" && !TypeHasCond(type, 3) && !impPref.isEmpty() &&
                    impPref != u"ОО")
                    prefWrite(c.goods, 2, impPref);
                else if (ask && prefG36(c.goods, 2) == u"--")
                    prefWrite(c.goods, 2, prefDefault(c, 2));
            } else {
                prefWrite(c.goods, 2, QStringLiteral("--"));
            }
        }
        if (prefMayFill(type, 3)) {
            // An item without excise, or a type whose pay rule excludes it, loses its code;
            // otherwise a default replaces "-" alone, and only with ask.
            if (prefNull(c.payments, "AKC") || !IsPayRuleCond21())
                prefWrite(c.goods, 3, QStringLiteral("-"));
            else if (ask && prefG36(c.goods, 3) == u"-")
                prefWrite(c.goods, 3, prefDefault(c, 3));
        }
        if (prefMayFill(type, 4)) {
            if (!prefNull(c.payments, "NDS") && IsPayRuleCond22()) {
                // NdsEdi supplies the code under the same conditions as ImpPref does for the duty.
                // For type 223 the present code must also lack bit 0x04 in its sign: a sign of 2
                // lets NdsEdi in, 4 or 6 keeps it out.
                const bool fromEdi = prefDefault(c, 4) == u"ОО" && !prefNull(c.payments, "NdsEdi") &&
                                     !TypeHasCond(type, 3) &&
                                     (type != 223 || !(G36PrefSign(4, prefG36(c.goods, 4)) & 0x04));
                if (fromEdi) {
                    // Without ask nothing is written, and the configured default is not tried
                    // instead.
                    if (ask)
                        prefWrite(c.goods, 4, prefText(c.payments, "NdsEdi"));
                } else if (ask && prefG36(c.goods, 4) == u"--") {
                    prefWrite(c.goods, 4, prefDefault(c, 4));
                }
            } else {
                prefWrite(c.goods, 4, QStringLiteral("--"));
            }
        }
        // The country questions wait until the three countries are filled in. A field closed for
        // editing is not waited for, since the user could not complete it.
        if ((IsFieldEditable(type, QStringLiteral("ctG11")) && prefNull(c.header, "G11")) ||
            (IsFieldEditable(type, QStringLiteral("ctG15A")) && prefNull(c.header, "G15A")) ||
            (IsFieldEditable(type, QStringLiteral("ctG34")) && prefNull(c.goods, "G34")))
            return;
    }
    // Read after the writes above: "--" says there is no duty to grant a preference on, so no
    // country question follows.
    if (ask && prefG36(c.goods, 2) != u"--")
        ApplyCountryPreferenceRules(c.header, c.goods, c.payments, type);
}

void ApplyCountryPreferenceRules(TDataSet *header, TDataSet *goods, TDataSet *payments, int declType)
{
    // The context is taken from the arguments as they are. The locks tested by
    // FillGoodsPreferences are not tested here, and the rules use dm directly, so a caller must
    // have a live data module and goods, payments and header rows that belong together.
    const TPrefContext c{header, goods, payments, declType};
    // With both conditions set the import rules win and the export rules are not run.
    if (TypeHasCond(declType, 1))
        prefImport(c);
    else if (TypeHasCond(declType, 2))
        prefExport(c);
    // a type with neither condition asks nothing
}

namespace {

// The texts of a country row that the origin's rule writes, for the row asked
// last: the goods items of one document mostly share their origin, and while
// a TDeclRefRowsCache lives every look-up of a code gives the one row it read
// (the same shared data).
struct TPrefOriginTexts
{
    // The row the texts below were taken from; it also serves as the key of the one-entry cache.
    QVariantMap row;
    QString abc2; // upper case
    QString name;
    QString kod;
};

TPrefOriginTexts prefOriginTexts(const TRefValue &country)
{
    thread_local TPrefOriginTexts s_last;
    // Compares the shared data, not the contents, so a hit is cheap; an equal row held in separate
    // data just has its texts read again.
    if (!s_last.row.isSharedWith(country.row)) {
        s_last.abc2 = country.text("ABC2").toUpper();
        s_last.name = country.text("KRNAIM");
        s_last.kod = country.text("KOD");
        // Keeping the row holds its data alive, so another row cannot turn up at the same address
        // and be mistaken for this one.
        s_last.row = country.row;
    }
    return s_last; // copied: a rule run meanwhile may ask another row
}

// The text of a field a rule keeps, as prefText reads it: empty when its
// table is closed or empty.
QString prefKeptText(TDataSet *t, const TField *f)
{
    return f && t->Active() && !t->IsEmpty() ? f->AsString() : QString();
}

} // namespace

void ApplyCountryOfOrigin(TField *g34)
{
    // The tag test stops re-entry: the writes below change G34 itself, and a call caused by them
    // finds tag 1 and returns.
    if (!dm || !g34 || g34->Tag() > 0 || dm->ChangeLock() || dm->Copying())
        return;
    TDataSet *goods = g34->DataSet();
    // Other dataset states, such as an inactive one, are left alone, and so is a cleared country:
    // nothing is derived from an empty code.
    if (!goods || !(goods->State() == dsBrowse || IsEditState(goods->State())) || g34->AsString().isEmpty())
        return;
    g34->SetTag(1);
    // Resetting to 0 is enough, as a positive tag was turned away above; the guard covers the
    // early returns and exceptions as well.
    const auto reset = qScopeGuard([g34] { g34->SetTag(0); });

    const int type = GetComponentDeclType(g34);
    const QString entered = g34->AsString();
    const TRefValue country = FindCountry(entered);
    // This case ends without a message; the error below is for a look-up that was carried out and
    // gave no row.
    if (country.missing())
        return;
    if (!country.found()) {
        ShowErrorMsg(QStringLiteral("Код страны (%1) не найден в справочнике!").arg(entered));
        return;
    }
    const TPrefOriginTexts texts = prefOriginTexts(country);
    // the goods item's and the header's fields, found again when their table changes
    thread_local TRuleFields<3> s_goodsFields(
        {QStringLiteral("G31_13"), QStringLiteral("G33"), QStringLiteral("G34")});
    thread_local TRuleFields<2> s_headerFields({QStringLiteral("G15A"), QStringLiteral("G11")});
    // Comes before the rates are refreshed and box 36 is filled, as both read G34 and the rules
    // compare it with upper-case codes such as "VN".
    UpdateFieldString(g34, texts.abc2);
    static const QString s_nameControl = QStringLiteral("ctG31_13");
    if (TField *name = s_goodsFields.Of(goods)[0]; name && IsFieldAutoFill(type, s_nameControl))
        UpdateFieldString(name, texts.name);
    const bool adjustment = goods == dm->kdt_dob;
    TDataSet *header = adjustment ? static_cast<TDataSet *>(dm->kdt) : static_cast<TDataSet *>(dm->Decl);
    // box 36 writes nothing the nomenclature version is chosen by
    const QString version = dm->GetRateDate();
    // The country rates are renewed before FillGoodsPreferences, whose questions depend on them.
    // Other tables than these two skip this step.
    if (goods == dm->Doblist || adjustment) {
        const std::array<TField *, 3> item = s_goodsFields.Of(goods);
        const std::array<TField *, 2> head = s_headerFields.Of(header);
        RefreshCountryRates(version, prefKeptText(goods, item[1]), prefKeptText(goods, item[2]),
                            prefKeptText(header, head[0]), prefKeptText(header, head[1]));
    }
    // ask is true here, so a change of the country can bring up the preference questions.
    FillGoodsPreferences(true, goods);
    // The special duty check is for the goods items of the declaration itself; adjustments end
    // here.
    if (goods != dm->Doblist)
        return;
    if (!DeclRefData().SpecialDutyCheck) {
        LogMissingReference(QStringLiteral("IZRNTnvedManager3 (служба товарной номенклатуры)"));
        return;
    }
    // G33 is fetched again and not reused, since filling box 36 may have run other rules in
    // between.
    const std::optional<int> check = DeclRefData().SpecialDutyCheck(
        version, prefKeptText(goods, s_goodsFields.Of(goods)[1]), texts.kod, GetDeclCalcDate());
    // An answer of exactly 0 leads to the question; an empty optional, meaning no answer, and
    // other numbers do not.
    if (check && *check == 0 &&
        AskYesNoRemembered(
            QStringLiteral("По данной стране происхождения действует спец. пошлина. Хотите выбрать её "
                           "сейчас?"),
            QStringLiteral("{9C011DE7-EC28-465E-862A-4516E55C6ACE}")))
        CalcApplyCommodityCode(6);
}
