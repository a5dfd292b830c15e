// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/ratevariant.h"

#include "data/intf/zrn_recordintf.h"
#include "platform/com/comptr.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/ratetexts.h"

#include <utility>
#include <vector>

namespace {

// For fields the write can't do without: a failed lookup goes through SafeCallCheck with the field
// name in the message, so it doesn't pass unnoticed. The record is dereferenced directly and must
// not be null.
ComPtr<IZRNDataField> RateVariantField(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    SafeCallCheck(record->FieldByName(name, field.put()), QStringLiteral("Field '%1' not found").arg(name));
    return field;
}

// Counterpart for fields that some tables lack: a null record and a failed lookup both come back
// as a null pointer, which callers must test before use.
ComPtr<IZRNDataField> RateVariantOptionalField(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    if (!record || record->FindField(name, field.put()) != S_OK)
        return nullptr;
    return field;
}

// Reads a field that has to exist. Because the lookup dereferences the record, callers come here
// only when a base record is really there, that is when the base rate was chosen.
QString RateVariantBaseText(IZRNDataRecord *base, const QString &name)
{
    QString text;
    if (const ComPtr<IZRNDataField> f = RateVariantField(base, name))
        SafeCallCheck(f->GetAsString(&text));
    return text;
}

// A null record, an absent field and an unreadable value all end as text without an error,
// normally empty. Callers rely on this to blank the matching goods field instead of stopping.
QString RateVariantOptionalText(IZRNDataRecord *record, const QString &name)
{
    QString text;
    if (const ComPtr<IZRNDataField> f = RateVariantOptionalField(record, name))
        f->GetAsString(&text);
    return text;
}

void RateVariantPut(IZRNDataRecord *goods, const QString &name, const QString &value)
{
    if (const ComPtr<IZRNDataField> f = RateVariantField(goods, name))
        SafeCallCheck(f->SetAsString(value));
}

void RateVariantPutOptional(IZRNDataRecord *goods, const QString &name, const QString &value)
{
    if (const ComPtr<IZRNDataField> f = RateVariantOptionalField(goods, name))
        SafeCallCheck(f->SetAsString(value));
}

// A text field narrower than its cell would lose the cell's characters: refused, before anything is written.
void RateVariantCheckCell(IZRNDataRecord *goods, const QString &name, int cell, int width)
{
    // The check needs a field that reports a positive size; an absent field or a size of 0 passes.
    // For cell 3 of width 4 the text must hold 3 * 4 = 12 characters, so a field of size 8 is
    // refused and one of size 12 is accepted.
    const ComPtr<IZRNDataField> f = RateVariantOptionalField(goods, name);
    const int size = f ? f->GetSize() : 0;
    if (size > 0 && size < cell * width)
        throw EZRNError(
            QStringLiteral("Поле %1 товара вмещает %2 знаков, а ячейка %3 ставки доходит до знака %4: "
                           "обновите структуру базы данных. Ставка не записана")
                .arg(name)
                .arg(size)
                .arg(cell)
                .arg(cell * width));
}

// Changes one cell of a text that packs several values side by side: the whole text is read, the
// cell replaced and the result written back, so the neighbouring cells survive. A goods table
// without the field is skipped silently.
void RateVariantPutCell(IZRNDataRecord *goods, const QString &name, int cell, int width, const QString &value)
{
    const ComPtr<IZRNDataField> f = RateVariantOptionalField(goods, name);
    if (!f)
        return;
    RateVariantCheckCell(goods, name, cell, width);
    QString text;
    f->GetAsString(&text);
    SafeCallCheck(f->SetAsString(PutFixedCell(text, cell, width, value)));
}

// Kinds 14 and 27 share the number in Klass, one bit each: 14 owns bit 1 and 27 owns bit 2. Only
// these two kinds may be passed, since anything but 14 gives 2.
int RateVariantKlassBit(int kind)
{
    return kind == 14 ? 1 : 2;
}

int RateVariantKlass(IZRNDataRecord *record, bool required)
{
    const QString text = required ? RateVariantBaseText(record, QStringLiteral("Klass"))
                                  : RateVariantOptionalText(record, QStringLiteral("Klass"));
    // Empty or non-numeric text converts to 0, meaning no bit is set.
    return text.trimmed().toInt();
}

// The one-field kinds: the goods field and the base field it is read from.
const char *RateVariantSingleField(int kind)
{
    switch (kind) {
    case 5:
        return "Nopref";
    case 6:
        return "LicExp";
    case 7:
        return "LicImp";
    case 8:
        return "KvotaExp";
    case 9:
        return "KvotaImp";
    case 10:
    case 21:
        return "Reg";
    case 11:
        return "Safety";
    case 13:
        return "Double";
    case 28:
        return "MARK";
    case 32:
        return "Pref92";
    default:
        return nullptr;
    }
}

// goods field, its variant value (field of the chosen record), base field
using TRateVariantMap = std::vector<std::pair<const char *, QString TRateVariant::*>>;

// Copies a group of fields from one of two sources. With fromBase each value comes from the base
// field of the same name; otherwise it comes from the paired member of the chosen variant and base
// is not touched, so it may be null. Each name must exist in goods, and an error part way leaves
// the earlier fields already set.
void RateVariantWriteMap(IZRNDataRecord *goods, IZRNDataRecord *base, bool fromBase,
                         const TRateVariant &chosen, const TRateVariantMap &map)
{
    for (const auto &[name, member] : map) {
        const QString field = QLatin1String(name);
        RateVariantPut(goods, field, fromBase ? RateVariantBaseText(base, field) : chosen.*member);
    }
}

void RateVariantOtherCountryRow(IZRNDataRecord *rows, bool fromBase, const TRateVariant &chosen,
                                const QString &code, IZRNDataRecord *baseRows)
{
    // the nomenclature's country of the base rate, when it has other-country rows
    QString baseCountry;
    // The country stays empty when the base has no current other-country row, and the new row is
    // still written.
    if (fromBase && baseRows && baseRows->IsActive() && !baseRows->Eof())
        baseCountry = RateVariantOptionalText(baseRows, QStringLiteral("CC"));
    // The old rows are dropped first, so exactly one row remains after a choice, whatever was
    // there before.
    SafeCallCheck(rows->DeleteAll());
    SafeCallCheck(rows->Append());
    RateVariantPut(rows, QStringLiteral("Code"), code);
    SafeCallCheck(RateVariantField(rows, QStringLiteral("Prz"))->SetAsInteger(30));
    // A base choice fills only TypeMin and CC besides the key fields; the amounts and signs of the
    // new row are left unset.
    if (fromBase) {
        SafeCallCheck(RateVariantField(rows, QStringLiteral("TypeMin"))->SetAsInteger(3));
        RateVariantPut(rows, QStringLiteral("CC"), baseCountry);
    } else {
        const TRateVariantMap map{{"Min", &TRateVariant::Min},
                                  {"Max", &TRateVariant::Max},
                                  {"TypeMin", &TRateVariant::TypeMin},
                                  {"TypeMax", &TRateVariant::TypeMax},
                                  {"Sign", &TRateVariant::Sign},
                                  {"Sign2", &TRateVariant::Sign2},
                                  {"TypeMin2", &TRateVariant::TypeMin2},
                                  {"Min2", &TRateVariant::Min2},
                                  {"CC", &TRateVariant::CU}};
        RateVariantWriteMap(rows, nullptr, false, chosen, map);
    }
    rows->SafePost(); // a failing post cancels the row
}

} // namespace

// Fallback written to ImpPref and NdsEdi when the chosen variant brings no preference, or when the
// base has no unit of its own.
QString DefaultRatePreference()
{
    return QStringLiteral("ОО");
}

// Cells count from 1. Short text is first padded with spaces up to the end of the cell, so the
// replacement always has characters to overwrite, and the value is right-aligned in its cell.
// Putting "112" in cell 3 of width 4 into an empty text gives eight spaces followed by " 112". A
// cell or width below 1 returns the text unchanged.
QString PutFixedCell(const QString &text, int cell, int width, const QString &value)
{
    if (cell < 1 || width < 1)
        return text;
    QString result = text;
    if (result.size() < cell * width)
        result = result.leftJustified(cell * width, u' ');
    return result.replace((cell - 1) * width, width, value.rightJustified(width, u' '));
}

// The reading side of PutFixedCell. A cell must be wholly present: with width 4, cell 2 of
// "abcdefgh" is "efgh", but of the seven characters "abcdefg" it is empty. Padding spaces are
// returned as they stand, so callers trim if they need the bare value.
QString FixedCell(const QString &text, int cell, int width)
{
    if (cell < 1 || width < 1 || text.size() < cell * width)
        return QString();
    return text.mid((cell - 1) * width, width);
}

// Returns a reference to one object that lives until the program ends, so an assignment through it
// is seen by later callers. It has no locking and belongs to the main thread.
TRateVariant &LastChosenRateVariant()
{
    static TRateVariant chosen;
    return chosen;
}

// Turns the answer of the variant window into field values. For kind 30 both records are lists of
// other-country rows, and the new row is posted here. For the other kinds goods is put into edit
// mode and left there, so posting or cancelling is up to the caller. A base choice needs a
// non-null base for the kinds that read required fields from it.
void WriteRateVariant(int kind, int result, const TRateVariant &chosen, const QString &code,
                      IZRNDataRecord *goods, IZRNDataRecord *base)
{
    // Any other result writes nothing and leaves the record out of edit mode.
    if (result != 1 && result != RateVariantBaseChosen)
        return;
    const bool fromBase = result == RateVariantBaseChosen;
    if (kind == 30) {
        if (goods)
            RateVariantOtherCountryRow(goods, fromBase, chosen, code, base);
        return;
    }
    // Kinds outside this list return before Edit, so their records keep their state. A new case in
    // the switch below also needs its kind added here, or it is never reached.
    const bool writes = (kind >= 0 && kind <= 11) || kind == 13 || kind == 14 || kind == 19 || kind == 21 ||
                        (kind >= 27 && kind <= 29) || kind == 32 || kind == 33;
    if (!writes || !goods)
        return;
    SafeCallCheck(goods->Edit());
    using V = TRateVariant;
    switch (kind) {
    case 0:
        RateVariantWriteMap(goods, base, fromBase, chosen,
                            {{"Exp", &V::Min},
                             {"ExpEdi", &V::TypeMin},
                             {"Exp2", &V::Max},
                             {"ExpEdi2", &V::TypeMax},
                             {"ExpSign", &V::Sign},
                             {"Exp3", &V::Min2},
                             {"ExpEdi3", &V::TypeMin2},
                             {"ExpSign2", &V::Sign2}});
        // The country goes into the first four characters of Stuff, whose third cell belongs to
        // kind 19. A base without Stuff yields an empty value, which blanks the cell instead of
        // keeping the old country.
        RateVariantPutCell(goods, QStringLiteral("Stuff"), 1, 4,
                           fromBase ? RateVariantOptionalText(base, QStringLiteral("Stuff")).mid(0, 4)
                                    : chosen.CU);
        break;
    case 1:
        if (fromBase) {
            for (const char *f : {"Imp", "Imp2", "ImpEdi", "ImpEdi2", "ImpSign"})
                RateVariantPut(goods, QLatin1String(f), RateVariantBaseText(base, QLatin1String(f)));
            // These three may be absent from the base. Empty text is then written, so the third
            // part of an earlier rate doesn't linger in goods.
            for (const char *f : {"Imp3", "ImpEdi3", "ImpSign2"})
                RateVariantPut(goods, QLatin1String(f), RateVariantOptionalText(base, QLatin1String(f)));
            // The preference is reset to the default, not copied: one left from an earlier variant
            // would not match the base rate.
            RateVariantPutOptional(goods, QStringLiteral("ImpPref"), DefaultRatePreference());
        } else {
            RateVariantWriteMap(goods, base, false, chosen,
                                {{"Imp", &V::Min},
                                 {"Imp2", &V::Max},
                                 {"ImpEdi", &V::TypeMin},
                                 {"ImpEdi2", &V::TypeMax},
                                 {"ImpSign", &V::Sign},
                                 {"Imp3", &V::Min2},
                                 {"ImpEdi3", &V::TypeMin2},
                                 {"ImpSign2", &V::Sign2}});
            RateVariantPutOptional(goods, QStringLiteral("ImpPref"),
                                   chosen.Pref.isEmpty() ? DefaultRatePreference() : chosen.Pref);
        }
        break;
    case 2:
        RateVariantWriteMap(goods, base, fromBase, chosen,
                            {{"Akc", &V::Min},
                             {"Akc2", &V::Max},
                             {"AkcEdi", &V::TypeMin},
                             {"AkcEdi2", &V::TypeMax},
                             {"AkcSign", &V::Sign},
                             {"Akc3", &V::Min2},
                             {"AkcEdi3", &V::TypeMin2},
                             {"AkcSign2", &V::Sign2}});
        // Goods tables without AkcCode skip this step, but when goods has the field, a base choice
        // requires it in the base too.
        if (RateVariantOptionalField(goods, QStringLiteral("AkcCode")))
            RateVariantPut(goods, QStringLiteral("AkcCode"),
                           fromBase ? RateVariantBaseText(base, QStringLiteral("AkcCode")) : chosen.TamPlat);
        break;
    case 3:
        if (fromBase) {
            RateVariantPut(goods, QStringLiteral("Nds"), RateVariantBaseText(base, QStringLiteral("Nds")));
            // the base rate's own unit, never that of a variant chosen earlier
            const QString unit = RateVariantOptionalText(base, QStringLiteral("NdsEdi"));
            RateVariantPut(goods, QStringLiteral("NdsEdi"), unit.isEmpty() ? DefaultRatePreference() : unit);
        } else {
            RateVariantPut(goods, QStringLiteral("Nds"), chosen.Min);
            // For this kind NdsEdi is filled from the preference member of the variant, not from
            // TypeMin as the unit fields of the other rates are.
            RateVariantPut(goods, QStringLiteral("NdsEdi"),
                           chosen.Pref.isEmpty() ? DefaultRatePreference() : chosen.Pref);
        }
        break;
    case 4:
        RateVariantWriteMap(goods, base, fromBase, chosen,
                            {{"Deposit", &V::Min}, {"DepositEdi", &V::TypeMin}});
        break;
    case 14:
    case 27: {
        const int bit = RateVariantKlassBit(kind);
        const int klass = RateVariantKlass(goods, true);
        // The bit is on when the base has it, or when the chosen variant has a non-empty TypeMin.
        // Only this bit changes: for kind 27, Klass 1 becomes 3 when on, and 3 becomes 1 when off.
        // A base without Klass counts as off.
        const bool on = fromBase ? (RateVariantKlass(base, false) & bit) : !chosen.TypeMin.isEmpty();
        RateVariantPut(goods, QStringLiteral("Klass"), QString::number(on ? klass | bit : klass & ~bit));
        break;
    }
    case 19:
        // Checked ahead of the map because the cell is written after it; a Stuff too narrow for 12
        // characters is then refused before the five rate fields have been altered.
        RateVariantCheckCell(goods, QStringLiteral("Stuff"), 3, 4);
        RateVariantWriteMap(goods, base, fromBase, chosen,
                            {{"ImpDemp", &V::Min},
                             {"ImpDemp2", &V::Max},
                             {"ImpDempEdi", &V::TypeMin},
                             {"ImpDempEdi2", &V::TypeMax},
                             {"ImpDempSign", &V::Sign}});
        // Offset 8 with length 4 is the third cell of width 4, since (3 - 1) * 4 = 8, so base and
        // goods use the same place.
        RateVariantPutCell(goods, QStringLiteral("Stuff"), 3, 4,
                           fromBase ? RateVariantOptionalText(base, QStringLiteral("Stuff")).mid(8, 4)
                                    : chosen.CU);
        // Stuff1 is packed one character per cell; the second holds the payment value, from offset
        // 1 of the base text.
        RateVariantPutCell(goods, QStringLiteral("Stuff1"), 2, 1,
                           fromBase ? RateVariantOptionalText(base, QStringLiteral("Stuff1")).mid(1, 1)
                                    : chosen.TamPlat);
        break;
    case 29:
        // A base choice clears ECO without reading the base. Goods without the field are left as
        // they are.
        if (const ComPtr<IZRNDataField> eco = RateVariantOptionalField(goods, QStringLiteral("ECO"))) {
            if (fromBase)
                SafeCallCheck(eco->Clear());
            else
                SafeCallCheck(eco->SetAsString(chosen.Min));
        }
        break;
    case 33:
        RateVariantWriteMap(goods, base, fromBase, chosen,
                            {{"TRACE", &V::TypeMin}, {"TRACEEDI", &V::TypeMax}});
        break;
    default:
        // The one-field kinds take TypeMin of the variant, not Min. Kinds 10 and 21 both end up in
        // Reg, so the later write of the two wins.
        if (const char *name = RateVariantSingleField(kind)) {
            const QString field = QLatin1String(name);
            RateVariantPut(goods, field, fromBase ? RateVariantBaseText(base, field) : chosen.TypeMin);
        }
        break;
    }
}

// Shows the variants, remembers an accepted one and writes it to goods. The window fills a local
// object, so closing it without a choice leaves the remembered variant as it was. A base choice
// isn't remembered either, and the writer then takes nothing from the variant passed to it.
void ChooseRateVariant(int version, int kind, const QString &code, const QString &baseText,
                       IZRNDataRecord *goods, IZRNDataRecord *base, int indicator, const QString &country)
{
    TRateVariant chosen;
    // value(kind) yields an empty caption for a kind outside the list instead of failing.
    const int result = ShowRateVariantsForCountry(version, kind, TnvSignNamesPo().value(kind), country,
                                                  indicator, code, baseText, &chosen);
    if (result == 1)
        LastChosenRateVariant() = chosen;
    WriteRateVariant(kind, result, LastChosenRateVariant(), code, goods, base);
}
