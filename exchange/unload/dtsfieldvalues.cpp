// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/dtsfieldvalues.h"

#include "calc/decl/dtssheets.h"
#include "data/client/cdstable.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "platform/db/field.h"
#include "reference/currency/dm_val.h"
#include "services/config/settingsaccessors.h"

namespace {

// The method number of the flags by their lowest method bit; 0 for none.
int DtsValuesMethodNumber(int flags)
{
    // Bits 0 to 4 give methods 1 to 5 and the lowest one set wins, so flags 6 (bits 1 and 2)
    // answer 2 and flags 0x24 answer 3. The bits 0x20 and 0x40 are not looked at here;
    // DtsFieldValueFor tests them itself.
    for (int bit = 0; bit < 5; ++bit)
        if (flags & (1 << bit))
            return bit + 1;
    return 0;
}

// An empty or non-numeric Method becomes 0, which has no method bit set, so NMET then comes out as
// an empty text.
int DtsValuesFlags(TDataSet *head)
{
    return UnloadText(head, QStringLiteral("Method")).trimmed().toInt();
}

// An empty Form becomes 0, which belongs to neither form group: a method table that depends on the
// form then takes its second source column, and the D07 to D09 rules of DtsFieldValueFor do not
// apply.
int DtsValuesForm(TDataSet *head)
{
    return UnloadText(head, QStringLiteral("Form")).trimmed().toInt();
}

QString DtsValuesMethodText(int n)
{
    // Method 0 becomes an empty text so that the digit 0 is not written as a method.
    return n == 0 ? QString() : QString::number(n);
}

// The valuation method of the goods line: 1, 23, 4, 5, 6; 0 when none applies.
int DtsValuesLineMethod(TDataSet *head, TDataSet *goods)
{
    // The five tests below get this fixed text, whereas DtsValuesItemPosition passes the item's
    // own G452.
    const QString g452 = QStringLiteral("?");
    // The tests run in this order and the first that holds decides, so their order matters if more
    // than one can hold for a line.
    if (IsDtsMethod1(head, goods, g452))
        return 1;
    if (IsDtsMethod23(head, goods, g452))
        return 23;
    if (IsDtsMethod4(head, goods, g452))
        return 4;
    if (IsDtsMethod5(head, goods, g452))
        return 5;
    if (IsDtsMethod6(head, goods, g452))
        return 6;
    return 0;
}

// ValutaLetterCode answers through its second argument; the text stays empty if the call leaves it
// alone.
QString DtsValuesLetter(const QString &code)
{
    QString letter;
    ValutaLetterCode(code, letter);
    return letter;
}

// Goods items of the declaration marked IsDts whose G451 is not "6".
int DtsValuesOtherMethodItems(TDataSet *head)
{
    // Without goods data the count is 0, which DtsFieldValueFor reads as no item having another
    // method.
    if (!dm || !dm->Doblist)
        return 0;
    int n = 0;
    for (const QVariantMap &row : UnloadDeclRows(dm->Doblist, UnloadText(head, QStringLiteral("ND")))) {
        const QVariant isDts = row.value(QStringLiteral("ISDTS"));
        // ISDTS may arrive as a real boolean or as a number or text, so anything that is not a
        // boolean is compared by its text with "1".
        const bool marked = isDts.typeId() == QMetaType::Bool ? isDts.toBool() : isDts.toString() == u"1";
        // An empty G451 differs from "6" too, so a marked item without a method is counted.
        if (marked && row.value(QStringLiteral("G451")).toString().trimmed() != u"6")
            ++n;
    }
    return n;
}

// The stored answer 1 stays "1" and 2 turns into "0"; any other text, an empty one included, gives
// an empty answer and not a "no".
QString DtsValuesYesNo(const QString &text)
{
    const QString t = text.trimmed();
    return t == u"1" ? QStringLiteral("1") : t == u"2" ? QStringLiteral("0") : QString();
}

// A rule of the method tables: the DBF field, its source for the first form
// group and for the second. "" is the empty text; "?NAME" is NAME when the
// box 24 test holds, else empty; "+A;B" joins the non-empty A and B with ";".
struct TDtsMapRow
{
    const char16_t *field;
    const char16_t *first;
    const char16_t *second;
};

// Method 1: forms 1 and 2, forms 3 and 4.
const TDtsMapRow s_dtsMethod1[] = {
    {u"D17", u"D17A", u"D18"}, {u"D18", u"D17B", u"D20"}, {u"D19", u"D17C", u"D21"}, {u"D20", u"D18", u"D19"},
    {u"D21", u"D19", u"D22"},  {u"D22", u"D20", u""},     {u"D23", u"D21", u""},     {u"D24", u"D22", u""},
    {u"D_MPMN", u"D17", u""},  {u"D_MP", u"D17B1", u""},  {u"D13", u"", u""},        {u"D14", u"", u""},
    {u"D16A", u"", u""},       {u"D16B", u"", u""},       {u"D17A", u"", u""},       {u"D17B", u"", u""},
    {u"D_MPIO", u"", u""},
};

// Methods 2 and 3: form 2, forms 1, 3 and 4.
const TDtsMapRow s_dtsMethod23[] = {
    {u"D11", u"D112", u"D112"},
    {u"D12A", u"D17A", u""},
    {u"D12B", u"D17B", u""},
    {u"D12C", u"D17C", u""},
    {u"D12D", u"D17T", u""},
    {u"D12E", u"D13A", u""},
    {u"D13", u"D13C", u""},
    {u"D13A", u"", u"D17A"},
    {u"D13B", u"", u"D17B"},
    {u"D14", u"", u"D15"},
    {u"D14A", u"D14A", u""},
    {u"D14B", u"D14B", u""},
    {u"D14C", u"D14C", u""},
    {u"D14D", u"D14D", u""},
    {u"D14E", u"D13B", u""},
    {u"D15", u"D15", u"D16"},
    {u"D16", u"D16", u""},
    {u"D16A", u"", u"D24A"},
    {u"D16B", u"", u"D24B"},
    {u"D17A", u"?D24A", u""},
    {u"D17B", u"?D24B", u""},
    {u"D_MP", u"+D14C1;D14D1", u""},
    {u"D_MPIO", u"+D17;D17B1", u""},
    {u"D_EI", u"?D24B_EI", u"D24B_EI"},
    {u"D_EIIO", u"?D24A_EI", u"D24A_EI"},
    {u"D12", u"", u""},
    {u"D12F", u"", u""},
    {u"D13C", u"", u""},
    {u"D16\u0421", u"", u""},
    {u"D16D", u"", u""},
    {u"D17", u"", u""},
    {u"D18", u"", u""},
    {u"D19", u"", u""},
    {u"D20", u"", u""},
    {u"D21", u"", u""},
    {u"D22", u"", u""},
    {u"D23", u"", u""},
    {u"D24", u"", u""},
    {u"D_MPMN", u"", u""},
};

// Method 4: any form.
const TDtsMapRow s_dtsMethod4[] = {
    {u"D11", u"D112", u"D112"},        {u"D16", u"D17A", u"D17A"},          {u"D17", u"D24A", u"D24A"},
    {u"D_EI", u"D24A_EI", u"D24A_EI"}, {u"D_EIIO", u"D24A_EI", u"D24A_EI"},
};
const char16_t *const s_dtsMethod4Empty[] = {
    u"D11B_R", u"D11B_KODV", u"D11B_KURS", u"D12A", u"D12B",   u"D12C",      u"D12D",   u"D12E", u"D12F",
    u"D13A",   u"D13B",      u"D13C",      u"D14A", u"D14B",   u"D14C",      u"D14D",   u"D14E", u"D16A",
    u"D16B",   u"D16\u0421", u"D16D",      u"D17A", u"D17B",   u"D17\u0421", u"D18",    u"D19",  u"D20",
    u"D21",    u"D22",       u"D23",       u"D24",  u"D_MPMN", u"D_MP",      u"D_MPIO",
};

// Method 5: form 2, forms 1, 3 and 4.
const TDtsMapRow s_dtsMethod5[] = {
    {u"D11", u"D112", u""},      {u"D12", u"", u"D17A"},  {u"D12A", u"D12", u"D112"},
    {u"D12B", u"D13A", u"D14C"}, {u"D12C", u"D13B", u""}, {u"D12D", u"D13C", u""},
    {u"D12E", u"D14A", u""},     {u"D12F", u"D14B", u""}, {u"D13", u"D14C", u""},
    {u"D14", u"D14D", u""},      {u"D17", u"D17A", u""},  {u"D_MPMN", u"D14C1", u""},
    {u"D_MP", u"D14D1", u""},    {u"D13A", u"", u""},     {u"D13B", u"", u""},
    {u"D13C", u"", u""},         {u"D14A", u"", u""},     {u"D14B", u"", u""},
    {u"D14C", u"", u""},         {u"D14D", u"", u""},     {u"D16A", u"", u""},
    {u"D16B", u"", u""},         {u"D17A", u"", u""},     {u"D17B", u"", u""},
    {u"D18", u"", u""},          {u"D23", u"", u""},      {u"D_MPIO", u"", u""},
};

// The array is taken by reference so that its length is deduced for the loop. The match is exact
// and case-sensitive, and null means that the table has no rule for the name, which is different
// from a rule with an empty source.
template <size_t N> const TDtsMapRow *DtsValuesFind(const TDtsMapRow (&rows)[N], const QString &field)
{
    for (const TDtsMapRow &r : rows)
        if (field == QStringView(r.field))
            return &r;
    return nullptr;
}

// Turns one source cell of a method table into text. The first character picks the rule, so a
// plain field name must not begin with "?" or "+".
QString DtsValuesSource(TDataSet *lines, QStringView source, bool d24Test)
{
    if (source.isEmpty())
        return {};
    if (source.startsWith(u'?'))
        return d24Test ? UnloadText(lines, source.mid(1).toString()) : QString();
    if (source.startsWith(u'+')) {
        QStringList parts;
        // Empty parts are dropped before joining: with "+D17;D17B1", an empty D17 and a D17B1 of
        // 5, the result is "5" without a leading separator.
        for (const QString &name : source.mid(1).toString().split(u';'))
            if (const QString t = UnloadText(lines, name); !t.isEmpty())
                parts << t;
        return parts.join(u';');
    }
    return UnloadText(lines, source.toString());
}

// The method tables: true when the field is served (the value is a text).
bool DtsValuesMethodTable(int method, int form, const QString &field, TDataSet *lines, QVariant &value)
{
    const TDtsMapRow *row = nullptr;
    bool first = false;
    switch (method) {
    case 1:
        row = DtsValuesFind(s_dtsMethod1, field);
        // Each method groups the forms in its own way: method 1 puts forms 1 and 2 together, while
        // methods 23 and 5 set form 2 apart from the rest.
        first = form == 1 || form == 2;
        break;
    case 23:
        row = DtsValuesFind(s_dtsMethod23, field);
        first = form == 2;
        break;
    case 4:
        row = DtsValuesFind(s_dtsMethod4, field);
        // Both columns of the method 4 table are the same, so the form plays no part and the first
        // column is taken.
        first = true;
        if (!row)
            for (const char16_t *name : s_dtsMethod4Empty)
                if (field == QStringView(name)) {
                    value = QString();
                    return true;
                }
        break;
    case 5:
        row = DtsValuesFind(s_dtsMethod5, field);
        first = form == 2;
        break;
    case 6:
        // A comparison of text, not of numbers: D12, D12A, D16B and D23 fall in the range, but
        // D23A sorts after D23 and does not. D_MPIO is named on its own because the underscore
        // sorts after the digits, which puts it outside the range.
        if ((field >= u"D12" && field <= u"D23") || field == u"D_MPIO") {
            value = QString();
            return true;
        }
        return false;
    default:
        return false;
    }
    // A name without a rule is left unserved, so DtsGoodsFieldValueFor passes it on to the head's
    // function.
    if (!row)
        return false;
    // The test behind the "?" sources. It holds by the setting alone, or when D24A and D24B, or
    // their _EI partners, differ as texts. With equal pairs and the setting off, the "?" sources
    // come out empty.
    const bool d24Test =
        CfgUnloadDts2_2_17() ||
        UnloadText(lines, QStringLiteral("D24A")) != UnloadText(lines, QStringLiteral("D24B")) ||
        UnloadText(lines, QStringLiteral("D24A_EI")) != UnloadText(lines, QStringLiteral("D24B_EI"));
    value = DtsValuesSource(lines, QStringView(first ? row->first : row->second), d24Test);
    return true;
}

// Puts the goods table on the goods item of the current goods line.
bool DtsValuesPositionGoods(TDataSet *goods, TDataSet *lines)
{
    if (!goods || !lines)
        return false;
    // D32 has precedence, and the line's G32 serves when D32 is empty. With neither, the goods
    // table stays where it is and the answer is false.
    QString item = UnloadText(lines, QStringLiteral("D32"));
    if (item.isEmpty())
        item = UnloadText(lines, QStringLiteral("G32"));
    if (item.isEmpty())
        return false;
    // When the goods table is already on the item no search is made, which matters because this
    // runs for every field asked of a goods line.
    if (UnloadText(goods, QStringLiteral("G32")) == item)
        return true;
    // The goods table stays on the found item afterwards, so the later reads of G451, G452 and the
    // method tests see that item.
    return goods->Locate(QStringLiteral("G32"), item.toInt());
}

// Reads G32, G451 and G452 from the current goods record, so DtsValuesPositionGoods has to come
// first. An empty answer leaves the number from the counters in force.
std::optional<TDtsItemPosition> DtsValuesItemPosition(TDataSet *head, TDataSet *goods)
{
    TDtsItemPositionHook &hook = DtsItemPositionHook();
    if (!hook) {
        LogMissingReference(QStringLiteral(
            "GetDtsItemPosition (список товаров ДТС не подключён: CH и CH1 идут по счётчикам)"));
        return std::nullopt;
    }
    return hook(DtsValuesForm(head), DtsValuesFlags(head), UnloadText(goods, QStringLiteral("G451")),
                UnloadText(goods, QStringLiteral("G32")).toInt(), UnloadText(goods, QStringLiteral("G452")));
}

// 0 is the head, 1 the goods lines, and any other number the declaration's goods table.
TDataSet *DtsValuesCurrent(int which)
{
    if (!dm)
        return nullptr;
    return which == 0 ? dm->dts : which == 1 ? dm->dts_dob : dm->Doblist;
}

} // namespace

TDtsItemPositionHook &DtsItemPositionHook()
{
    // the calculation's sheet layout, built by the method data refresh before the export
    static TDtsItemPositionHook hook = [](int form, int flags, const QString &g451, int g32,
                                          const QString &g452) -> std::optional<TDtsItemPosition> {
        const TDTSDiffEntry entry = GetDtsSheetPosition(form, flags, g451, g32, g452);
        // Item 0 is taken as not found, and the empty result lets the caller keep its counter
        // value.
        if (entry.Item == 0)
            return std::nullopt;
        return TDtsItemPosition{entry.Sheet, entry.Position};
    };
    return hook;
}

TField *DtsRateField(TDataSet *head, TDataSet *lines, TDataSet *goods)
{
    const char *name = nullptr;
    // The method is worked out from head and goods while the rate field is looked up in lines.
    // Methods 4 and 5 share D18K. With no method the function returns before the lookup, because
    // name is still null.
    switch (DtsValuesLineMethod(head, goods)) {
    case 1:
        name = "D23K";
        break;
    case 23:
        name = "D27K";
        break;
    case 4:
    case 5:
        name = "D18K";
        break;
    case 6:
        name = "D13AK";
        break;
    default:
        return nullptr;
    }
    return UnloadField(lines, QLatin1String(name));
}

// The offset from A picks the letter, so "12b" becomes "12Б" and "12D" becomes "12Г". Any other
// last character keeps its upper-cased form. The empty text returns early because back() needs at
// least one character.
QString CyrillizeSuffix(const QString &text)
{
    QString t = text.toUpper();
    if (t.isEmpty())
        return t;
    static const QString cyrillic = QStringLiteral("АБВГДЕЖ");
    if (t.back() >= u'A' && t.back() <= u'G')
        t.back() = cyrillic.at(t.back().unicode() - u'A');
    return t;
}

// Serves the fields with rules of their own and hands the rest to CommonUnloadFieldValue. The
// argument ok is not touched by the rules here, so just the common function can change it.
bool DtsFieldValueFor(const QString &field, QVariant &value, bool &ok, TDataSet *head, TDataSet *lines,
                      TDataSet *goods)
{
    const int flags = DtsValuesFlags(head);
    const int form = DtsValuesForm(head);
    if (field == u"NMET") {
        // Bit 0x40 is tested before 0x20, and 0x20 before the method bits: flags 0x21 give "6"
        // here and "1" for NMET6, flags 2 give "2" and an empty NMET6, and flags 0x40 give "**"
        // or, by the setting, "6". The goods items are counted just when the setting asks for it.
        if (flags & 0x40)
            value = CfgUnload6InsteadOfAsterisk() && DtsValuesOtherMethodItems(head) == 0
                        ? QStringLiteral("6")
                        : QStringLiteral("**");
        else
            value = (flags & 0x20) ? QStringLiteral("6") : DtsValuesMethodText(DtsValuesMethodNumber(flags));
        return true;
    }
    if (field == u"NMET6") {
        value =
            (flags & 0x20) && !(flags & 0x40) ? DtsValuesMethodText(DtsValuesMethodNumber(flags)) : QString();
        return true;
    }
    if (field == u"VALDAT") {
        // A missing or null G542 is not an answer: control then leaves the chain and reaches
        // CommonUnloadFieldValue at the end.
        TField *g542 = dm ? UnloadField(dm->Decl, QStringLiteral("G542")) : nullptr;
        if (g542 && !g542->IsNull()) {
            value = g542->AsVariant();
            return true;
        }
    } else if (field == u"TAMST_KODV") {
        value = DtsValuesLetter(QStringLiteral("840"));
        return true;
    } else if (field == u"TAMST_KURS") {
        // The rate is read from the first goods line wherever the cursor stood, and the cursor is
        // left there.
        if (lines)
            lines->First();
        TField *rate = DtsRateField(head, lines, goods);
        // A missing or null rate is sent as an empty value, so that it cannot be mistaken for a
        // rate of 0.
        value = rate && !rate->IsNull() ? QVariant(rate->AsFloat()) : QVariant();
        return true;
    } else if ((form == 1 || form == 3) && (field == u"D07B" || field == u"D07C")) {
        // The output name D07C is fed from D07C1, while D07B has the same name on both sides.
        value = DtsValuesYesNo(
            UnloadText(head, field == u"D07B" ? QStringLiteral("D07B") : QStringLiteral("D07C1")));
        return true;
    } else if ((form == 2 || form == 4) &&
               QStringList({QStringLiteral("D07A"), QStringLiteral("D07B"), QStringLiteral("D07C"),
                            QStringLiteral("D08A"), QStringLiteral("D08B"), QStringLiteral("D08C"),
                            QStringLiteral("D09A0"), QStringLiteral("D09A"), QStringLiteral("D09B")})
                   .contains(field)) {
        // For forms 2 and 4 these names are answered with an empty text here, which keeps them
        // from reaching the common function.
        value = QString();
        return true;
    } else if (field == u"KOLDOPL" && UnloadFlag(head, QStringLiteral("IsEQ")) && !DtsHasMethodFlag40(head) &&
               DtsValuesLineMethod(head, goods) == 1) {
        // Integer division after taking off the first item: 3 goods records give 0, 4 give 1 and 7
        // give 2. An empty table gives -1 / 3, which C++ truncates to 0.
        value = CfgUnloadDts1Part1() ? 0 : (goods ? goods->RecordCount() - 1 : 0) / 3;
        return true;
    }
    return CommonUnloadFieldValue(field, value, ok, nullptr);
}

bool DtsGoodsFieldValueFor(const QString &field, QVariant &value, bool &ok, TDataSet *goods, TDataSet *lines,
                           TDataSet *head, bool stored)
{
    // Must come before everything that reads goods, the method tests included, because each goods
    // line refers to its own item.
    const bool positioned = DtsValuesPositionGoods(goods, lines);
    const bool flag40 = DtsHasMethodFlag40(head);
    const int flags = DtsValuesFlags(head);
    if (field == u"G32" && UnloadFlag(head, QStringLiteral("IsEQ")) && CfgUnloadDts1Part1()) {
        value = 0;
        return true;
    }
    if (field == u"CH" || field == u"CH1") {
        // Asking for CH or CH1 changes its counter, so each of them may be asked just once per
        // record; a second call would shift the numbers that follow.
        int &counter = field == u"CH" ? UnloadCounterCH() : UnloadCounterCH1();
        int result = 0;
        if (field == u"CH") {
            // With flags 32 the result rises by one per line. Otherwise a counter of 0 gives 1,
            // counters 1 to 3 give 2 and 4 to 6 give 3: one line on the first sheet and three on
            // each later one.
            result = flags == 32 ? counter + 1 : (counter + 5) / 3;
            ++counter;
        } else {
            result = counter++;
            // The counter wraps to 1 after 3, so the lines run 1, 2, 3, 1. With flags 32 it wraps
            // at once and stays at 1.
            if (counter == (flags == 32 ? 2 : 4))
                counter = 1;
        }
        // The sheet layout replaces the number when it knows the item. The counter has moved on
        // already, so a later line that falls back to it still gets a number that takes this line
        // into account.
        if (flag40 && positioned)
            if (const std::optional<TDtsItemPosition> place = DtsValuesItemPosition(head, goods))
                result = field == u"CH" ? place->sheet + 1 : place->line;
        value = result;
        return true;
    }
    if (field == u"NMET" && flag40 && positioned) {
        // With flag 40 the method belongs to the goods item, so its own G451 is sent. If the item
        // was not found, the name goes on to the head's NMET rule.
        value = UnloadText(goods, QStringLiteral("G451"));
        return true;
    }
    if (field == u"NMET6" && flag40) {
        value = UnloadText(goods, QStringLiteral("G452"));
        return true;
    }
    // Taken after the positioning, since the tests read the goods item too.
    const int method = DtsValuesLineMethod(head, goods);
    if (method == 23 || method == 4 || method == 5) {
        if (field == u"D11_R" || field == u"D11_V" || field == u"D11_KURS") {
            value = 0;
            return true;
        }
        if (field == u"D11_KODV") {
            value = QString();
            return true;
        }
    }
    if (method == 1 && (field == u"D11B_KODV" || field == u"D11B_KURS")) {
        TField *d114 = UnloadField(lines, QStringLiteral("D114"));
        // With a positive D114, and unless the setting asks for zeros, the pair is the letter code
        // of 643 with rate 1; otherwise it is an empty code with rate 0. Both names use the same
        // condition so that they agree.
        const bool roubles = d114 && d114->AsFloat() > 0 && !CfgUnloadZeroIfRubles2();
        if (field == u"D11B_KODV")
            value = roubles ? DtsValuesLetter(QStringLiteral("643")) : QString();
        else
            value = roubles ? 1 : 0;
        return true;
    }
    if (field == u"TAMST_R" || field == u"TAMST_V") {
        const bool r = field == u"TAMST_R";
        // The _R and _V names read different fields of the same method: under method 4, TAMST_R
        // comes from D18 and TAMST_V from D18S. Without a method the name is still served, with an
        // empty value.
        const char *name = method == 1                  ? (r ? "D23A" : "D23B")
                           : method == 23               ? (r ? "D27A" : "D27B")
                           : method == 4 || method == 5 ? (r ? "D18" : "D18S")
                           : method == 6                ? (r ? "D13A" : "D13AS")
                                                        : nullptr;
        value = name ? FieldToUnloadValue(UnloadField(lines, QLatin1String(name))) : QVariant();
        return true;
    }
    if (DtsValuesMethodTable(method, DtsValuesForm(head), field, lines, value))
        return true;
    // The flag stored picks the head function that reads the same set of tables as this call, so a
    // stored goods line is not completed from the current declaration.
    return stored ? StoredDtsFieldValue(field, value, ok, nullptr) : DtsFieldValue(field, value, ok, nullptr);
}

bool DtsPositionFieldValueFor(const QString &field, QVariant &value, bool &ok, TDataSet *position)
{
    if (field == u"NPOZ") {
        const QString npoz = UnloadText(position, field);
        // A three-character number has its last letter turned from Cyrillic to Latin. Any other
        // length goes to the common function unchanged.
        if (npoz.size() == 3) {
            value = LatinizeSuffix(npoz);
            return true;
        }
    }
    return CommonUnloadFieldValue(field, value, ok, nullptr);
}

// The data set passed in is ignored, here and in the other head and goods wrappers; they fix the
// tables themselves so that they fit the common function type.
bool DtsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *)
{
    return DtsFieldValueFor(field, value, ok, DtsValuesCurrent(0), DtsValuesCurrent(1), DtsValuesCurrent(2));
}

bool StoredDtsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *)
{
    const TUnloadDtsTables &s = StoredUnloadDts();
    return DtsFieldValueFor(field, value, ok, s.head, s.lines, s.goods);
}

bool DtsGoodsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *)
{
    // The goods version takes its tables in the order goods, lines, head, the reverse of the head
    // version; all three are of the same type, so the compiler would not notice a swap.
    return DtsGoodsFieldValueFor(field, value, ok, DtsValuesCurrent(2), DtsValuesCurrent(1),
                                 DtsValuesCurrent(0), false);
}

bool StoredDtsGoodsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *)
{
    const TUnloadDtsTables &s = StoredUnloadDts();
    return DtsGoodsFieldValueFor(field, value, ok, s.goods, s.lines, s.head, true);
}

bool DtsPositionFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source)
{
    return DtsPositionFieldValueFor(field, value, ok, source);
}

// The position record is handed in by the caller, so the stored and the current version need no
// table choice and do the same.
bool StoredDtsPositionFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source)
{
    return DtsPositionFieldValueFor(field, value, ok, source);
}
