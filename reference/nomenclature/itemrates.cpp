// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/itemrates.h"

#include "data/intf/zrn_recordintf.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/com/comptr.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "reference/nomenclature/ratetexts.h"

#include <optional>

namespace {

// Compares a goods item's rates with the base record's as finished texts, group by group, and on
// the user's Yes copies the base fields over the item's. ApplyItemRatesFromBase leads:
// MismatchedRateGroups picks entries of the static group table, RateMismatchQuestion names them in
// one question, and CopyListedFieldsFromBase writes the fields of each picked group. Comparing
// texts means that two rows match when they read alike to the user, even if some field that the
// text does not use differs.
QString ItemRatesText(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    SafeCallCheck(record->FieldByName(name, field.put()), QStringLiteral("Field '%1' not found").arg(name));
    QString text;
    if (field)
        SafeCallCheck(field->GetAsString(&text));
    return text;
}

// A field that is not there reads as empty instead of raising, so a base record without an
// indicator field simply has its group compared.
QString ItemRatesOptionalText(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    if (record->FindField(name, field.put()) != S_OK || !field)
        return QString();
    QString text;
    field->GetAsString(&text);
    return text;
}

} // namespace

// MismatchedRateGroups hands out pointers into this static vector, so they stay valid after the
// call and the vector must not be changed once built.
const std::vector<TTnvRateGroup> &TnvRateGroups()
{
    static const std::vector<TTnvRateGroup> groups{
        {QStringLiteral("экспортной пошлины"),
         0,
         QStringLiteral("Exp_pr"),
         true,
         {"Exp", "ExpEdi", "Exp2", "ExpEdi2", "ExpSign", "Exp3", "ExpEdi3", "ExpSign2"}},
        {QStringLiteral("импортной пошлины"),
         1,
         QStringLiteral("Imp_pr"),
         false,
         {"Imp", "ImpEdi", "Imp2", "ImpEdi2", "ImpSign", "Imp3", "ImpEdi3", "ImpSign2", "ImpPref"}},
        {QStringLiteral("антидемпинговой пошлины"),
         19,
         QStringLiteral("ImpDemp_pr"),
         true,
         {"ImpDemp", "ImpDempEdi", "ImpDemp2", "ImpDempEdi2", "ImpDempSign"}},
        {QStringLiteral("акциза"),
         2,
         QStringLiteral("Akc_pr"),
         false,
         {"Akc", "AkcEdi", "Akc2", "AkcEdi2", "AkcSign", "Akc3", "AkcEdi3", "AkcSign2", "AkcCode"}},
        {QStringLiteral("НДС"), 3, QStringLiteral("Nds_pr"), false, {"Nds", "NdsEdi"}},
        {QStringLiteral("депозита"), 4, QStringLiteral("Deposit_pr"), true, {"Deposit", "DepositEdi"}},
        {QStringLiteral("развивающимся странам"), 5, QStringLiteral("NoPref_pr"), true, {"NoPref"}},
        {QStringLiteral("наименее развитым странам"), 32, QStringLiteral("Pref92_pr"), true, {"Pref92"}},
        {QStringLiteral("прослеживаемости"), 33, QStringLiteral("TRACE_PR"), true, {"TRACE", "TRACEEDI"}},
    };
    return groups;
}

std::vector<const TTnvRateGroup *> MismatchedRateGroups(IZRNDataRecord *item, IZRNDataRecord *base,
                                                        const QString &country)
{
    std::vector<const TTnvRateGroup *> found;
    if (!item || TnvRecordHasNoRow(base))
        return found;
    const bool home = IsRussiaOrEmpty(country);
    for (const TTnvRateGroup &g : TnvRateGroups()) {
        if (g.HomeOnly && !home)
            continue;
        if (ItemRatesOptionalText(base, g.Indicator).trimmed() == QStringLiteral("1"))
            continue;
        // The country decides the wording: with "112" sign 1 is built as sign 24 with its own
        // default text. Both sides get the same country, otherwise equal rates could read
        // differently.
        const QString signCountry = g.HomeOnly ? QStringLiteral("643") : country;
        const QString baseText = RateTextFromRecord(g.Sign, base, signCountry);
        // a goods table without some of the sign's fields cannot show its rate: it does not match
        std::optional<QString> shown;
        try {
            shown = RateTextFromRecord(g.Sign, item, signCountry);
        } catch (const EDatabaseError &) {
        }
        // An unset text means that the item could not be read, and counts as a mismatch. An item
        // reading "10%" against a base of "5%" is listed too.
        if (!shown || *shown != baseText)
            found.push_back(&g);
    }
    return found;
}

QString RateMismatchQuestion(const std::vector<const TTnvRateGroup *> &groups)
{
    QStringList words;
    for (const TTnvRateGroup *g : groups)
        words.append(g->Word);
    return QStringLiteral("Внимание!\r\nСтавка %1 не соответствует ТН ВЭД!\r\nЗаменить имеющуюся ставку на "
                          "значение из ТН ВЭД")
        .arg(words.join(QStringLiteral(", ")));
}

int CopyListedFieldsFromBase(IZRNDataRecord *item, IZRNDataRecord *base, const QStringList &fields)
{
    SafeCallCheck(item->Edit());
    for (const QString &name : fields) {
        ComPtr<IZRNDataField> target;
        // Only the item may lack a field. One missing in the base raises at the next statement,
        // when earlier fields of the list are already written and the item is in edit state.
        if (item->FindField(name, target.put()) != S_OK || !target)
            continue;
        SafeCallCheck(target->SetAsString(ItemRatesText(base, name)));
    }
    return 1;
}

int ApplyItemRatesFromBase(IZRNDataRecord *item, IZRNDataRecord *base, const QString &country, int modeFlags)
{
    if (modeFlags & TnvRatesReimportWarning)
        ShowWarningMsg(
            QStringLiteral("Внимание! В режиме реимпорта требуется ввести ставки пошлин, акциза, "
                           "внутреннего акциза и НДС вручную, для чего следует нажать кнопку слева от "
                           "наименования товара!"));
    // The two flags work independently: 0xC shows the warning and then goes on to the comparison,
    // while 0x4 alone shows the warning and answers 0.
    if (!(modeFlags & TnvRatesOfferReplacement))
        return 0;
    const std::vector<const TTnvRateGroup *> groups = MismatchedRateGroups(item, base, country);
    if (groups.empty() || !AskYesNoWarning(RateMismatchQuestion(groups)))
        return 0;
    for (const TTnvRateGroup *g : groups)
        CopyListedFieldsFromBase(item, base, g->Fields);
    // Groups are counted, not fields: VAT and excise together answer 2, although their lists name
    // eleven fields.
    return int(groups.size());
}
