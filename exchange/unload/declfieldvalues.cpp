// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/declfieldvalues.h"

#include "calc/dts/dtsviewer.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/sheetfill.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "reference/currency/dm_val.h"
#include "reference/nomenclature/tnvedregister.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <limits>

namespace {

// The address parts that boxes 2, 8, 9 and 14 keep after their box prefix
// (G02KINDCODE for the main party, G02AKINDCODE for the alternative one).
const QStringList s_declAddressParts{QStringLiteral("KINDCODE"), QStringLiteral("DISTRICT"),
                                     QStringLiteral("TOWN"),     QStringLiteral("HOUSE"),
                                     QStringLiteral("ROOM"),     QStringLiteral("AOID"),
                                     QStringLiteral("AOGUID"),   QStringLiteral("OKATO"),
                                     QStringLiteral("OKTMO"),    QStringLiteral("POSTOFFICEBOXID")};

// Null while dm itself is null. The register and goods getters below follow the same rule, and
// their results are handed on to UnloadText and UnloadField without a check here.
TDataSet *DeclValuesDecl()
{
    return dm ? dm->Decl : nullptr;
}

TDataSet *DeclValuesReg()
{
    return dm ? dm->decl_reg : nullptr;
}

TDataSet *DeclValuesGoods()
{
    return dm ? dm->Doblist : nullptr;
}

QString DeclValuesDeclText(const char *name)
{
    return UnloadText(DeclValuesDecl(), QLatin1String(name));
}

QString DeclValuesRegText(const QString &name)
{
    return UnloadText(DeclValuesReg(), name);
}

// Keeps the TField between calls but reads its value anew each time, so moving to another goods
// record is noticed without looking the field up again. Answers 0 when the field is missing or
// null.
int DeclValuesGoodsNumber()
{
    // the goods items' G32 field, found once per table write
    static struct
    {
        int generation = -1;
        TDataSet *goods = nullptr;
        TField *field = nullptr;
    } g32;
    TDataSet *goods = DeclValuesGoods();
    const int generation = UnloadConfigGeneration();
    // A negative generation means nothing may be kept, so the field is looked up at every call.
    // Otherwise a new generation or another dataset object drops the old pointer, which belongs to
    // the dataset it was found in.
    if (generation < 0 || g32.generation != generation || g32.goods != goods) {
        g32.generation = generation;
        g32.goods = goods;
        g32.field = UnloadField(goods, QStringLiteral("G32"));
    }
    TField *f = g32.field;
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The goods item's number as text, made again only when the number changes
// (the count lists are keyed by it, asked for several fields of one item).
const QString &DeclValuesG32Text()
{
    static struct
    {
        int number = 0;
        QString text;
    } last;
    const int number = DeclValuesGoodsNumber();
    // The empty-text test covers the first call: last.number starts at 0, so a goods number of 0
    // would otherwise match and give back an empty text instead of "0".
    if (last.text.isEmpty() || last.number != number) {
        last.number = number;
        last.text = QString::number(number);
    }
    // The reference is to the one shared text, so it changes when a later call meets another goods
    // number; copy it if it has to outlast that.
    return last.text;
}

// The value of a box field by a derived name: the declaration's field, else
// its register's; a date as its text; nothing when neither has it.
QString DeclValuesFieldText(const QString &name)
{
    return GetDeclFieldText(name, true);
}

// Party swap of one box while its alternative party is filled: the names of
// the main party take the alternative's values and, where `back`, the
// other way round. Answers true when the name is served.
struct TDeclSwapBox
{
    const char *prefix;    // "G02"
    const char *altName;   // "G022A": the alternative party is filled when it is not empty
    QStringList mainNames; // G022, G023POST ...: from the name with "A" after the fourth character
    const char *idMain;    // G0231 ...
    const char *idMainFrom;
    const char *extraMain; // G027 ... (may be null)
    const char *extraFrom;
    bool back;             // box 9 and 14: the alternative names take the main values as well
    const char *idAlt;     // G0931A
    const char *idAltFrom; // G0931
};

bool DeclValuesSwap(const TDeclSwapBox &box, const QString &field, QVariant &value)
{
    // With no alternative party there is no swap at all: value stays untouched and the caller goes
    // on to its next rules.
    if (DeclValuesDeclText(box.altName).isEmpty())
        return false;
    if (box.mainNames.contains(field)) {
        // The "A" goes in after the fourth character: G022 reads G022A, and G023POST reads G023 +
        // A + POST = G023APOST.
        value = DeclValuesFieldText(field.left(4) + u'A' + field.mid(4));
        return true;
    }
    // The identifier does not follow the naming pattern of the other fields, so its source name is
    // given in the box, and it is read from the register alone: for box 2, G0231 takes G0231AA.
    if (field == QLatin1String(box.idMain)) {
        value = DeclValuesRegText(QLatin1String(box.idMainFrom));
        return true;
    }
    if (box.extraMain && field == QLatin1String(box.extraMain)) {
        value = DeclValuesRegText(QLatin1String(box.extraFrom));
        return true;
    }
    const QString prefix = QLatin1String(box.prefix);
    // Address parts have the "A" after the third character, not the fourth: G02TOWN takes
    // G02ATOWN. That is why they can't go through mainNames.
    const QString altPrefix = prefix + u'A';
    // the address parts go by box number and "A", as the receivers get them
    for (const QString &part : s_declAddressParts) {
        if (field == prefix + part) {
            value = DeclValuesFieldText(altPrefix + part);
            return true;
        }
        // The return half of the exchange for boxes 9 and 14: G09ATOWN takes G09TOWN. For boxes 2
        // and 8 the alternative address names are not served here.
        if (box.back && field == altPrefix + part) {
            value = DeclValuesFieldText(prefix + part);
            return true;
        }
    }
    // Boxes 2 and 8 end here. What follows hands the main party's values to the alternative names,
    // and their idAlt and idAltFrom are null, so this test must stay ahead of those uses.
    if (!box.back)
        return false;
    if (field == QLatin1String(box.idAlt)) {
        value = DeclValuesRegText(QLatin1String(box.idAltFrom));
        return true;
    }
    // G092A, G093APOST ... take the names without their fifth character; the
    // street's DBF name is cut to ten characters
    for (const QString &main : box.mainNames) {
        const QString alt = main.left(4) + u'A' + main.mid(4);
        // G093STREET becomes G093ASTREET, eleven characters, which a DBF column holds as
        // G093ASTREE. Both spellings are accepted; the other names are under ten characters, so
        // their cut form equals the full one.
        const QString dbfName = alt.left(10);
        if (field == alt || field == dbfName) {
            value = DeclValuesFieldText(main);
            return true;
        }
    }
    return false;
}

// Builds the mainNames of a box from its three-character prefix: "G02" gives G022, G023POST,
// G023SUBD, G023CITY and G023STREET. DeclValuesSwap cuts these names at the fourth character, so a
// longer prefix would put the "A" in the wrong place.
QStringList DeclValuesPartyNames(const char *box)
{
    const QString b = QLatin1String(box);
    return {b + u'2', b + QStringLiteral("3POST"), b + QStringLiteral("3SUBD"), b + QStringLiteral("3CITY"),
            b + QStringLiteral("3STREET")};
}

// The index is a position in the table, not a box number: 0 is box 2, 1 is box 8, 2 is box 9 and 3
// is box 14. It is not range-checked, and DeclHeadFieldValue relies on this order.
const TDeclSwapBox &DeclValuesBox(int n)
{
    static const TDeclSwapBox boxes[] = {
        {"G02", "G022A", DeclValuesPartyNames("G02"), "G0231", "G0231AA", "G027", "G0271", false, nullptr,
         nullptr},
        {"G08", "G082A", DeclValuesPartyNames("G08"), "G0831", "G0831AA", "G087", "G0871", false, nullptr,
         nullptr},
        {"G09", "G092A", DeclValuesPartyNames("G09"), "G0931", "G0931A", nullptr, nullptr, true, "G0931A",
         "G0931"},
        {"G14", "G142A", DeclValuesPartyNames("G14"), "G1431", "G1431A", nullptr, nullptr, true, "G1431A",
         "G1431"},
    };
    return boxes[n];
}

bool DeclValuesIsRouble(const QString &currency)
{
    return SameValutaCode(currency, QStringLiteral("643"));
}

// Rows of one declaration's table read once per table write (the records
// of every goods item come from one statement), keyed by goods item.
struct TDeclRowsCache
{
    int generation = -1;
    QString nd;
    QHash<int, QVariantMap> first; // G32 -> the first matching row
    QHash<int, int> counts;        // G32 -> matching rows
};

using TDeclRowFilter = bool (*)(const QVariantMap &row);

// Reads the ND's rows of `table` that pass `accept` (all when null) into
// `cache` (once per configuration scope and declaration).
void DeclValuesLoadRows(TDeclRowsCache &cache, TcdsTable *table, TDeclRowFilter accept = nullptr)
{
    // one table write is of one declaration: its rows stay while it lasts
    const int generation = UnloadConfigGeneration();
    // Only the generation is compared, neither the table nor the filter. With a negative
    // generation the rows are read again at every call.
    if (generation >= 0 && cache.generation == generation)
        return;
    const QString nd = UnloadText(DeclValuesDecl(), QStringLiteral("ND"));
    cache = {};
    // Stamped before the table is checked, so a missing table also counts as read and leaves an
    // empty cache for the rest of this generation.
    cache.generation = generation;
    cache.nd = nd;
    if (!table)
        return;
    for (const QVariantMap &row : UnloadDeclRows(table, nd)) {
        // Rejected rows are skipped before both maps, so first and counts speak of the same set of
        // rows.
        if (accept && !accept(row))
            continue;
        // A row with a missing or non-numeric G32 lands under key 0, the same number
        // DeclValuesGoodsNumber gives when the goods item has none.
        const int g32 = row.value(QStringLiteral("G32")).toInt();
        // The earliest row wins, in the order UnloadDeclRows delivers them. Three accepted rows
        // for item 2 leave the first of them in first[2] and 3 in counts[2].
        if (!cache.first.contains(g32))
            cache.first.insert(g32, row);
        ++cache.counts[g32];
    }
}

// One cache for each pairing of table and filter. Using one of them for a second table or another
// filter would serve the rows loaded first, as DeclValuesLoadRows would take the cache for filled.
TDeclRowsCache s_declPkRows, s_declInfoRows, s_declVehicleRows, s_declPaymentRows;

// Looks up the current goods item in a cache that DeclValuesLoadRows must have filled beforehand.
// An item without a row and a row without the column both give an invalid QVariant, that is, no
// value.
QVariant DeclValuesRowValue(TDeclRowsCache &cache, const QString &column)
{
    const auto it = cache.first.constFind(DeclValuesGoodsNumber());
    return it == cache.first.constEnd() ? QVariant() : it->value(column);
}

// Turns a column's value into an int, or into no value when it isn't one: " 12 " gives 12, while
// "12.5", an empty text and 3000000000 give an empty QVariant instead of 0 or a cut number.
QVariant DeclValuesIntOrEmpty(const QVariant &v)
{
    // no value has no number; a whole number is its own text's number, only one too big for an int has none
    if (!v.isValid())
        return QVariant();
    if (v.typeId() == QMetaType::Int)
        return v;
    if (v.typeId() == QMetaType::LongLong) {
        // The stored type has just been checked, which is what makes this direct read of the
        // variant's data valid. It must not be moved out of the branch.
        const qlonglong n = *static_cast<const qlonglong *>(v.constData());
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? QVariant(int(n))
                                                                                            : QVariant();
    }
    // Other types go through their text, and ok tells a real 0 from a text that is not a whole
    // number.
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? QVariant(n) : QVariant();
}

// box 45.1 of the current goods item in the archived DTS No.1, else the default text
TArchivedDtsNumberHook s_archivedDtsNumberHook = [](const QString &defaultText) {
    const QString archived = GetArchivedDtsG451();
    return archived.isEmpty() ? defaultText : archived;
};

// What the goods items' values take from the declaration alone (its head's
// values under the goods items' names, the common-list flag), kept while one
// table write lasts: the same for every goods item of it.
struct TDeclGoodsMemo
{
    int generation = -1;
    // field -> value, in the order asked: the same few names every goods item,
    // met by their text's address before their spelling is compared
    QList<std::pair<QString, QVariant>> head;
    // Searches twice, cheaply first. The pointer returned points into the list, so it must be used
    // before anything is appended or the memo is reset.
    const QVariant *headValue(const QString &field) const
    {
        // The same address and length prove equal text only while a string owns its buffer. Names
        // over literal or foreign memory are left to the second pass, which compares the
        // characters.
        for (const auto &[name, value] : head)
            if (name.constData() == field.constData() && name.size() == field.size() &&
                name.data_ptr().isMutable()) // a text a string owns: kept unchanged while shared
                return &value;
        for (const auto &[name, value] : head)
            if (name == field)
                return &value;
        return nullptr;
    }
    int commonList = -1;  // aggregate or pk121 declaration written in the common list (-1 not read)
    int packagePart = -1; // the box 31 package part setting (-1 not read)
    int g451Blank = -1;   // box 45.1 left empty without an export sign (-1 not read)
    int g45ByItem = -1;   // whether box 45 is written depends on the goods item (-1 not read)
    int g45Written = -1;  // box 45 written for every goods item, where it does not (-1 not read)
};

TDeclGoodsMemo s_declGoodsMemo;

// The single way to the memo: it empties everything as soon as the generation changes, so values
// of one table write can't reach the next. With a negative generation it empties at every call,
// and nothing is carried over.
TDeclGoodsMemo &DeclValuesGoodsMemo()
{
    const int generation = UnloadConfigGeneration();
    if (generation < 0 || s_declGoodsMemo.generation != generation) {
        s_declGoodsMemo = {};
        s_declGoodsMemo.generation = generation;
    }
    return s_declGoodsMemo;
}

// A declaration-level flag of the memo, worked out once per table write.
bool DeclValuesMemoFlag(int TDeclGoodsMemo::*flag, bool (*compute)())
{
    TDeclGoodsMemo &memo = DeclValuesGoodsMemo();
    // -1 stands for not read, while 0 and 1 are both answers, so a setting that is off is
    // remembered too and not worked out again for each goods item.
    if (memo.*flag < 0 || memo.generation < 0)
        memo.*flag = compute() ? 1 : 0;
    return memo.*flag == 1;
}

// True when the declaration is written in the common list. Goods items after the first then get 0
// in G031 and sign 2 from GoodsSignValue. DeclHeadFieldValue tests the same two conditions for
// G032, so the head and the items must be changed together.
bool DeclValuesCommonList()
{
    TDeclGoodsMemo &memo = DeclValuesGoodsMemo();
    if (memo.commonList < 0 || memo.generation < 0)
        memo.commonList = IsDeclAggrOrPk121() && CfgUnloadInCommon2() ? 1 : 0;
    return memo.commonList == 1;
}

} // namespace

// One instance for the whole program, handed out by reference. The RECxxx fields read it at the
// moment they are asked for, so the counts have to be in place before those fields are written.
TUnloadDeclCounts &UnloadDeclCounts()
{
    static TUnloadDeclCounts counts;
    return counts;
}

// Returns the hook itself, so a caller can put in another source or clear it. GetArchivedDtsNumber
// copes with an empty hook.
TArchivedDtsNumberHook &ArchivedDtsNumberHook()
{
    return s_archivedDtsNumberHook;
}

// Asks the hook, which decides itself whether to fall back to defaultText. With no hook set, the
// default comes back and the lack is logged the first time.
QString GetArchivedDtsNumber(const QString &defaultText)
{
    if (s_archivedDtsNumberHook)
        return s_archivedDtsNumberHook(defaultText);
    // logged once a run: asked again for every goods item
    static bool told = false;
    if (told)
        return defaultText;
    told = true;
    LogMissingReference(QStringLiteral("GetArchivedDtsNumber (архив таблиц ДТС не подключён)"));
    return defaultText;
}

// The rules are tried from top to bottom and the first that fits answers true. A name whose extra
// condition fails goes on down the list and may end in CommonUnloadFieldValue, so a new rule's
// position matters. The flag ok is not touched by the rules here; it is only passed on at the end.
bool DeclHeadFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *)
{
    if (field == u"ND") {
        value = UnloadDeclNumber();
        return true;
    }
    // The default 3 fills in for an empty register field; a filled one falls through to the common
    // values.
    if (field == u"COMPLECTBL" && DeclValuesRegText(field).isEmpty()) {
        value = QStringLiteral("3");
        return true;
    }
    if (field == u"G23" && DeclValuesIsRouble(DeclValuesDeclText("G221")) && CfgUnloadZeroIfRubles2()) {
        value = 0;
        return true;
    }
    if (field == u"NUM_VER") {
        value = ArmTiVersionText();
        return true;
    }
    // An invalid date is written as no value, not as an invalid QDate wrapped in a variant.
    if (field == u"DATA_VER") {
        const QDate d = ArmTiVersionDate();
        value = d.isValid() ? QVariant(d) : QVariant();
        return true;
    }
    // Boxes 2 and 8: the main names take the alternative party's values when one is filled.
    for (int box = 0; box < 2; ++box)
        if (DeclValuesSwap(DeclValuesBox(box), field, value))
            return true;
    // While G092A is filled this already serves G092A itself, giving it the main name G092. The
    // G092A rule further down therefore deals with the empty case.
    if (DeclValuesSwap(DeclValuesBox(2), field, value))
        return true;
    const QString g0971 = DeclValuesFieldText(QStringLiteral("G0971"));
    // G097 is not among the names box 9 swaps, so it is handled here: it takes G0971 when an
    // alternative party is filled or when G0971 passes IsCustomsCode50.
    if (field == u"G097" && (!DeclValuesDeclText("G092A").isEmpty() || IsCustomsCode50(g0971))) {
        value = g0971;
        return true;
    }
    // No alternative party was entered, but the code calls for one, so the main party's own name
    // G092 is written in its place. Box 14 below repeats this pair of rules with G1471, G147,
    // G142A and G142.
    if (field == u"G092A" && IsCustomsCode50(g0971) && DeclValuesDeclText("G092A").isEmpty()) {
        value = DeclValuesDeclText("G092");
        return true;
    }
    const QString g1471 = DeclValuesFieldText(QStringLiteral("G1471"));
    if (field == u"G147" && (!DeclValuesDeclText("G142A").isEmpty() || IsCustomsCode50(g1471))) {
        value = g1471;
        return true;
    }
    if (field == u"G142A" && IsCustomsCode50(g1471) && DeclValuesDeclText("G142A").isEmpty()) {
        value = DeclValuesDeclText("G142");
        return true;
    }
    if (DeclValuesSwap(DeclValuesBox(3), field, value))
        return true;
    if (field == u"G089") {
        const QString g089 = DeclValuesRegText(field);
        // Anything other than 1 or 2 is written as empty text, not passed on.
        value = g089 == u"1" || g089 == u"2" ? g089 : QString();
        return true;
    }
    if (field == u"G230" && IsFieldExported(GetDeclType(), QStringLiteral("ctG23"))) {
        const QString currency = DeclValuesDeclText("G221");
        TField *g542 = UnloadField(DeclValuesDecl(), QStringLiteral("G542"));
        // An empty currency counts as roubles here, and so do both codes, 643 and the former 810.
        // The G23 rule above asks DeclValuesIsRouble instead, so the two tests are not
        // interchangeable.
        const bool rouble = currency.isEmpty() || currency == u"643" || currency == u"810";
        // The null test on g542 stands before IsNull and AsVariant, so a dataset without the field
        // gives no value. For roubles the date is dropped only if the setting says so.
        value =
            (rouble && CfgNoUnloadDateRubles()) || !g542 || g542->IsNull() ? QVariant() : g542->AsVariant();
        return true;
    }
    // Splits the number in G283 into three fields: customs code, date and tail. If no valid date
    // can be read, G28GTD_2 leaves value as the caller passed it and still answers true.
    if (field == u"G28GTD_1" || field == u"G28GTD_2" || field == u"G28GTD_3") {
        const QString number = DeclValuesDeclText("G283");
        if (field == u"G28GTD_1")
            value = DocNumberCustomsCode(number);
        else if (field == u"G28GTD_3")
            value = DocNumberTail(number, false);
        else if (const QDate d = DocNumberDate(number); d.isValid())
            value = d;
        return true;
    }
    const QString g16 = DeclValuesDeclText("G16");
    const bool various = g16 == u"РАЗНЫЕ";
    if (field == u"G160") {
        // With "РАЗНЫЕ" there is no single country, so value is left as it came. Otherwise the
        // code EU gives 2, a name without a code gives empty text and any other code gives 1.
        if (!various) {
            const QString abc2 = CountryNameToAbc2(g16);
            value = abc2 == u"EU" ? QStringLiteral("2") : abc2.isEmpty() ? QString() : QStringLiteral("1");
        }
        return true;
    }
    // Same source as G160, but the two-letter code itself is written. For "РАЗНЫЕ" it is 00 if the
    // setting asks for it, otherwise value is left as it came.
    if (field == u"G161") {
        if (!various)
            value = CountryNameToAbc2(g16);
        else if (CfgUnloadCode00ForCountries())
            value = QStringLiteral("00");
        return true;
    }
    const TUnloadDeclCounts &counts = UnloadDeclCounts();
    if (field == u"RECPLATV" || field == u"RECSUMPP" || field == u"RECTRANS") {
        // Written as text, unlike the goods counters RECAVTMB and RECPLATR, which are numbers.
        value = QString::number(field == u"RECPLATV"   ? counts.boxBPayments
                                : field == u"RECSUMPP" ? counts.paymentOrders
                                                       : counts.transportRows);
        return true;
    }
    if (field == u"G12" && !IsGoodsSelectedForPrint(0)) {
        value = QString();
        return true;
    }
    if (field == u"G28230" || field == u"G28240" || field == u"G2823" || field == u"G2824") {
        // Both names of a pair lead to the same two register fields: G2823 and G28230 each give
        // dateName G2823 and signName G28230. One branch can so work out the date and its sign
        // together.
        const QString dateName = field.left(5);
        const QString signName = dateName + u'0';
        TField *date = UnloadField(DeclValuesReg(), dateName);
        const QDate d = date && !date->IsNull() ? DateTimeToQDate(date->AsDateTime()) : QDate();
        const bool sign = DeclValuesRegText(signName) == u"1";
        // Without a valid date the sign is emptied too, so a sign never goes out alone. With a
        // date, register sign 1 makes G28230 give 2 and sends the date through EndOfMonth; any
        // other sign gives 1 and the date unchanged.
        if (!d.isValid())
            value = QString();
        else if (field == signName)
            value = sign ? QStringLiteral("2") : QStringLiteral("1");
        else
            value = sign ? EndOfMonth(d) : d;
        return true;
    }
    if (field == u"G032" && IsDeclAggrOrPk121() && CfgUnloadInCommon2()) {
        value = 1;
        return true;
    }
    return CommonUnloadFieldValue(field, value, ok, nullptr);
}

// Turns a goods item's sign letter into the code for G330. A letter that matches neither rule
// gives empty text.
QString GoodsSignValue(const QString &sign)
{
    QString result;
    if (sign.toUpper() == GetDefaultSignLetter())
        result = QStringLiteral("1");
    // Comes second on purpose: in the common list, item 2 and later get 2 even when their letter
    // has just given 1, while item 1 keeps the letter's result.
    if (DeclValuesCommonList() && DeclValuesGoodsNumber() > 1)
        result = QStringLiteral("2");
    return result;
}

namespace {

// Which branch of GoodsFieldValue serves a field name: a property of the
// name alone, worked out once per name (the table writer asks for every
// field of every goods item).
enum class TGoodsFieldKind : unsigned char {
    Common, // not this function's: the common values
    Head02, // a box 2 name ("G02..."): the head's value
    G031,
    FKSIGN,
    G024N,
    G024IN,
    G31_22,
    G31_23,
    G31_4,
    G31_41,
    G31_401,
    G31_402,
    G31_81,
    G31_82,
    G31_92,
    G31_2PART,
    G31_2,
    G372,
    RECAVTMB,
    RECPLATR,
    RECTECHD,
    RECUSLT,
    RECKMP,
    RECDDTEC,
    RECTOVG,
    G330,
    G340,
    G45,
    G451,
    G31_1,
    G31_7,
    G31_71,
};

TGoodsFieldKind GoodsFieldKindClassified(const QString &name)
{
    static const QHash<QString, TGoodsFieldKind> named{
        {QStringLiteral("G031"), TGoodsFieldKind::G031},
        {QStringLiteral("FKSIGN"), TGoodsFieldKind::FKSIGN},
        {QStringLiteral("G024N"), TGoodsFieldKind::G024N},
        {QStringLiteral("G024IN"), TGoodsFieldKind::G024IN},
        {QStringLiteral("G31_22"), TGoodsFieldKind::G31_22},
        {QStringLiteral("G31_23"), TGoodsFieldKind::G31_23},
        {QStringLiteral("G31_4"), TGoodsFieldKind::G31_4},
        {QStringLiteral("G31_41"), TGoodsFieldKind::G31_41},
        {QStringLiteral("G31_401"), TGoodsFieldKind::G31_401},
        {QStringLiteral("G31_402"), TGoodsFieldKind::G31_402},
        {QStringLiteral("G31_81"), TGoodsFieldKind::G31_81},
        {QStringLiteral("G31_82"), TGoodsFieldKind::G31_82},
        {QStringLiteral("G31_92"), TGoodsFieldKind::G31_92},
        {QStringLiteral("G31_2PART"), TGoodsFieldKind::G31_2PART},
        {QStringLiteral("G31_2"), TGoodsFieldKind::G31_2},
        {QStringLiteral("G372"), TGoodsFieldKind::G372},
        {QStringLiteral("RECAVTMB"), TGoodsFieldKind::RECAVTMB},
        {QStringLiteral("RECPLATR"), TGoodsFieldKind::RECPLATR},
        {QStringLiteral("RECTECHD"), TGoodsFieldKind::RECTECHD},
        {QStringLiteral("RECUSLT"), TGoodsFieldKind::RECUSLT},
        {QStringLiteral("RECKMP"), TGoodsFieldKind::RECKMP},
        {QStringLiteral("RECDDTEC"), TGoodsFieldKind::RECDDTEC},
        {QStringLiteral("RECTOVG"), TGoodsFieldKind::RECTOVG},
        {QStringLiteral("G330"), TGoodsFieldKind::G330},
        {QStringLiteral("G340"), TGoodsFieldKind::G340},
        {QStringLiteral("G45"), TGoodsFieldKind::G45},
        {QStringLiteral("G451"), TGoodsFieldKind::G451},
        {QStringLiteral("G31_1"), TGoodsFieldKind::G31_1},
        {QStringLiteral("G31_7"), TGoodsFieldKind::G31_7},
        {QStringLiteral("G31_71"), TGoodsFieldKind::G31_71},
    };
    TGoodsFieldKind kind = named.value(name, TGoodsFieldKind::Common);
    // Exact names go first because G024N and G024IN also have 02 in second and third place and
    // would otherwise be taken for plain head fields. The first character is not looked at.
    if (kind == TGoodsFieldKind::Common && name.mid(1, 2) == u"02")
        kind = TGoodsFieldKind::Head02;
    return kind;
}

TUnloadNameKinds<TGoodsFieldKind> s_goodsFieldKinds;

TGoodsFieldKind GoodsFieldKindOf(const QString &field)
{
    return s_goodsFieldKinds.Of(field, GoodsFieldKindClassified);
}

} // namespace

// Sorts the name into a kind, then runs the one branch for it. Common names leave at once. FKSIGN,
// G45 and G31_71 are answered here only in their special cases, and otherwise run through to the
// common values at the end, so a new branch must not catch them on the way.
bool GoodsFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *)
{
    const TGoodsFieldKind kind = GoodsFieldKindOf(field);
    if (kind == TGoodsFieldKind::Common)
        return CommonUnloadFieldValue(field, value, ok, nullptr);
    TDataSet *goods = DeclValuesGoods();
    if (kind == TGoodsFieldKind::G031) {
        const int g32 = DeclValuesGoodsNumber();
        // In the common list the pages are counted for item 1 alone and the later items get 0;
        // otherwise each item gets the pages worked out for its own number.
        if (DeclValuesCommonList() && g32 > 1)
            value = 0;
        else
            value = Tdd::PagesForItems(g32);
        return true;
    }
    if (kind == TGoodsFieldKind::FKSIGN && UnloadText(goods, field) == u"0") {
        value = QString();
        return true;
    }
    if (kind == TGoodsFieldKind::G024N || kind == TGoodsFieldKind::G024IN ||
        kind == TGoodsFieldKind::Head02) {
        TDeclGoodsMemo &memo = DeclValuesGoodsMemo();
        // With a negative generation the memo has just been emptied and must not be used, so both
        // the lookup here and the append below are skipped.
        if (memo.generation >= 0)
            if (const QVariant *known = memo.headValue(field)) {
                value = *known;
                return true;
            }
        if (kind != TGoodsFieldKind::Head02) {
            value = DeclValuesDeclText(kind == TGoodsFieldKind::G024N ? "G021N1" : "G021N");
        } else {
            // G021 has its own source name on the head. Under IsDeclTypeCond1 the box number in
            // the name then changes from 02 to 08: G021 becomes G024C and then G084C, G022 becomes
            // G082.
            QString name = field == u"G021" ? QStringLiteral("G024C") : field;
            if (IsDeclTypeCond1())
                name.replace(1, 2, QStringLiteral("08"));
            bool headOk = true;
            // Goes through the head's rules first, so a goods item shows the same swapped party as
            // the head. A name they don't answer is looked for in the declaration, then in its
            // register. The separate headOk keeps the caller's ok unchanged.
            if (!DeclHeadFieldValue(name, value, headOk, nullptr)) {
                TField *f = UnloadField(DeclValuesDecl(), name);
                if (!f)
                    f = UnloadField(DeclValuesReg(), name);
                value = f ? FieldToUnloadValue(f) : QVariant();
            }
        }
        // Stored under the name that was asked for, not the replaced one, because headValue
        // searches by the former. Empty results are kept as well, which saves repeating a search
        // that found nothing.
        if (memo.generation >= 0)
            memo.head.append({field, value});
        return true;
    }
    if (kind == TGoodsFieldKind::G31_22 || kind == TGoodsFieldKind::G31_23) {
        // The filter has to be a lambda without captures, as DeclValuesLoadRows takes a plain
        // function pointer. Only the first PKSIGN 3 row of the goods item supplies the value.
        DeclValuesLoadRows(s_declPkRows, dm ? dm->PK : nullptr, [](const QVariantMap &row) {
            return row.value(QStringLiteral("PKSIGN")).toString().trimmed() == u"3";
        });
        value = DeclValuesRowValue(s_declPkRows, kind == TGoodsFieldKind::G31_22 ? QStringLiteral("PKKOLVO")
                                                                                 : QStringLiteral("PKINF"));
        return true;
    }
    if (kind == TGoodsFieldKind::G31_4 || kind == TGoodsFieldKind::G31_41 ||
        kind == TGoodsFieldKind::G31_401 || kind == TGoodsFieldKind::G31_402) {
        // One load serves the four G31_4 fields, so they come from the same row of the goods item.
        DeclValuesLoadRows(s_declInfoRows, dm ? dm->DCLDINFO : nullptr, [](const QVariantMap &row) {
            return row.value(QStringLiteral("NGR")).toString() == u"31" &&
                   row.value(QStringLiteral("TYP_NGR")).toString() == u"04";
        });
        // The text field gives an empty string when there is no row, the numeric ones no value at
        // all. G31_41 reads KOLVO, while G31_401 and G31_402 read the columns that carry their own
        // names.
        if (kind == TGoodsFieldKind::G31_4)
            value = DeclValuesRowValue(s_declInfoRows, QStringLiteral("TEXT1")).toString();
        else
            value = DeclValuesIntOrEmpty(DeclValuesRowValue(
                s_declInfoRows, kind == TGoodsFieldKind::G31_41 ? QStringLiteral("KOLVO") : field));
        return true;
    }
    if (kind == TGoodsFieldKind::G31_81) {
        static TUnloadFieldRef g315cn("G315CN");
        value = g315cn.Text(goods);
        return true;
    }
    if (kind == TGoodsFieldKind::G31_82) {
        static TUnloadFieldRef g315cn("G315CN");
        value = UnloadEdIzmCode(g315cn.Text(goods));
        return true;
    }
    if (kind == TGoodsFieldKind::G31_92) {
        static TUnloadFieldRef g315cn2("G315CN2");
        const QString unit = g315cn2.Text(goods);
        // Compared exactly, so a unit in another spelling or letter case gives empty text.
        value = unit == u"Л.С." ? QStringLiteral("251") : unit == u"КВТ" ? QStringLiteral("214") : QString();
        return true;
    }
    if (kind == TGoodsFieldKind::G31_2PART) {
        static TUnloadFieldRef g311part("G311_PART");
        value = g311part.Text(goods);
        return true;
    }
    if (kind == TGoodsFieldKind::G31_2) {
        static TUnloadFieldRef g311field("G311");
        static TUnloadFieldRef g311part("G311_PART");
        const QString g311 = g311field.Text(goods).trimmed();
        const bool noPlaces = g311.isEmpty() || g311 == u"0";
        // Writes 1 when the item has a package part but no whole places: G311 "0" with G311_PART
        // filled gives 1. If G311 is "5", or the setting is off, G311 goes out as it stands.
        if (DeclValuesMemoFlag(&TDeclGoodsMemo::packagePart, &CfgG31PackagePart) && noPlaces &&
            !g311part.Text(goods).isEmpty())
            value = 1;
        else
            value = FieldToUnloadValue(g311field.Of(goods));
        return true;
    }
    if (kind == TGoodsFieldKind::G372) {
        static TUnloadFieldRef g37_2("G37_2");
        const QString regime = g37_2.Text(goods);
        value = QString();
        // The lookup's result is kept under the prefix and the code, TAMREG|40 for code 40, so
        // goods items with the same code can share it. An unknown code gives empty text; an empty
        // code or 00 is never looked up.
        if (!regime.isEmpty() && regime != u"00")
            value = UnloadMemo(QStringLiteral("TAMREG|") + regime, [&] {
                const TRefValue row = RefLookup(QStringLiteral("Tamreg"), QStringLiteral("CODE"), regime);
                return QVariant(row.found() ? row.text("TYPE") : QString());
            });
        return true;
    }
    if (kind == TGoodsFieldKind::RECAVTMB) {
        DeclValuesLoadRows(s_declVehicleRows, dm ? dm->Decl_avt : nullptr);
        // No filter was given for this table, so every vehicle row of the item counts, and an item
        // without rows gets 0. RECPLATR does the same with the payment rows.
        value = s_declVehicleRows.counts.value(DeclValuesGoodsNumber(), 0);
        return true;
    }
    if (kind == TGoodsFieldKind::RECPLATR) {
        DeclValuesLoadRows(s_declPaymentRows, dm ? dm->decl_G47 : nullptr);
        value = s_declPaymentRows.counts.value(DeclValuesGoodsNumber(), 0);
        return true;
    }
    if (kind == TGoodsFieldKind::RECTECHD) {
        value = QString::number(UnloadDeclCounts().g44Docs.value(DeclValuesG32Text(), 0));
        return true;
    }
    if (kind == TGoodsFieldKind::RECUSLT || kind == TGoodsFieldKind::RECKMP) {
        const TUnloadDeclCounts &counts = UnloadDeclCounts();
        // Both counts are keyed by the goods number as text, so the key must be spelled as
        // DeclValuesG32Text makes it: plain digits, without padding.
        value = (kind == TGoodsFieldKind::RECUSLT ? counts.doc10013 : counts.kmpRows)
                    .value(DeclValuesG32Text(), 0);
        return true;
    }
    if (kind == TGoodsFieldKind::RECDDTEC) {
        value = QStringLiteral("0");
        return true;
    }
    if (kind == TGoodsFieldKind::RECTOVG) {
        value = 0;
        return true;
    }
    if (kind == TGoodsFieldKind::G330) {
        value = GoodsSignValue(UnloadText(goods, field));
        return true;
    }
    if (kind == TGoodsFieldKind::G340) {
        static TUnloadFieldRef g34field("G34");
        const QString g34 = g34field.Text(goods);
        value = g34 == u"EU" ? QStringLiteral("2") : g34.isEmpty() ? QString() : QStringLiteral("1");
        return true;
    }
    if (kind == TGoodsFieldKind::G45) {
        // only the percent payments of a condition 45 declaration choose by goods item
        const bool written =
            DeclValuesMemoFlag(&TDeclGoodsMemo::g45ByItem, [] { return IsDeclTypeCond45() && CfgPP500(); })
                ? IsGoodsSelected(0, DeclValuesGoodsNumber())
                : DeclValuesMemoFlag(&TDeclGoodsMemo::g45Written, [] { return IsGoodsSelected(0, 0); });
        // An unwritten box is blanked here; a written one runs on to the common values.
        if (!written) {
            value = QString();
            return true;
        }
    }
    if (kind == TGoodsFieldKind::G451) {
        static TUnloadFieldRef expField("EXP");
        const bool blank = DeclValuesMemoFlag(&TDeclGoodsMemo::g451Blank,
                                              [] { return IsDeclTypeCond2() && !CfgUnloadG451(); });
        TField *exp = blank ? expField.Of(goods) : nullptr;
        // The blank applies to items whose EXP is missing or null. An item with EXP filled keeps
        // its number even in such a declaration.
        if (blank && (!exp || exp->IsNull())) {
            value = QString();
            return true;
        }
        const QString g451 = UnloadText(goods, field);
        // The archive is asked only if the item has no IsDts flag and its own G451 is empty. The
        // default passed is empty too, so when nothing is found the box stays empty.
        value = !UnloadFlag(goods, QStringLiteral("IsDts")) && g451.isEmpty()
                    ? GetArchivedDtsNumber(QString())
                    : g451;
        return true;
    }
    if (kind == TGoodsFieldKind::G31_1) {
        // box 31 as the broker typed it on the sheet; the tariff's name only stands in for an empty box
        static TUnloadFieldRef g312cField("G312C");
        static TUnloadFieldRef g312Field("G312");
        const QString g312 = g312Field.Text(goods);
        value = g312.isEmpty() ? g312cField.Text(goods) : g312;
        return true;
    }
    // The condition shared by G31_7 and G31_71: G41A is filled and its box is exported for this
    // declaration type. As a lambda it costs nothing for the fields that don't need it.
    const auto g41a = [goods] {
        static TUnloadFieldRef g41aField("G41A");
        return !g41aField.Text(goods).isEmpty() &&
               UnloadIsFieldExported(UnloadDeclType(), QStringLiteral("ctG41A"));
    };
    if (kind == TGoodsFieldKind::G31_7) {
        static TUnloadFieldRef g315aField("G315A");
        TField *g315a = g315aField.Of(goods);
        // Takes the text as displayed, not the raw value. G31_71 below is blanked under the
        // opposite condition and otherwise left to the common values.
        value = g315a && g41a() ? g315a->DisplayText() : QString();
        return true;
    }
    if (kind == TGoodsFieldKind::G31_71 && !g41a()) {
        value = QString();
        return true;
    }
    return CommonUnloadFieldValue(field, value, ok, nullptr);
}

// Puts a promise text into an empty G442 when the document has a G44DD and its G44INDMARK is 3.
// Any other case, including a G442 that is filled in, takes the common value from the same source
// record.
bool G44DocFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *source)
{
    if (field == u"G442" && UnloadText(source, QStringLiteral("G442")).isEmpty() &&
        !UnloadText(source, QStringLiteral("G44DD")).isEmpty() &&
        UnloadText(source, QStringLiteral("G44INDMARK")) == u"3") {
        int settingsType = 0;
        // settingsType has a meaning only once GetTableSettingsType has succeeded, so the order of
        // the two tests matters.
        if (GetTableSettingsType(source, settingsType) && IsFieldAutoFillByName(settingsType, field)) {
            value = QStringLiteral(" Обязуюсь предоставить до");
            return true;
        }
    }
    return CommonUnloadFieldValue(field, value, ok, source);
}

// For the two unit codes tested, the quantity is written as text by FormatQuantity, with a missing
// field taken as 0.0. Other units and fields keep the common handling.
bool KdtGoodsQuantityValue(const QString &field, QVariant &value, bool &ok, TDataSet *source)
{
    if (field == u"KOLVO") {
        const QString edi = UnloadText(source, QStringLiteral("CODE_EDI"));
        if (edi == u"166" || edi == u"168") {
            TField *f = UnloadField(source, field);
            value = FormatQuantity(f ? f->AsFloat() : 0.0);
            return true;
        }
    }
    return CommonUnloadFieldValue(field, value, ok, source);
}

namespace {

// Which rule of a card's export serves a field name (asked for every field of every card).
enum class TCardFieldKind : unsigned char {
    Common,
    DATEOUT,
    TIMEOUT,
    TNVED, // and G33
    GTD,   // and ND
    SOBSTR,
    D_UNLOADBL,
    KODMRK,
    LISTCOL,
    STRIZG,
    IZGSTR,
};

TCardFieldKind CardFieldKindClassified(const QString &name)
{
    static const QHash<QString, TCardFieldKind> named{
        {QStringLiteral("DATEOUT"), TCardFieldKind::DATEOUT},
        {QStringLiteral("TIMEOUT"), TCardFieldKind::TIMEOUT},
        {QStringLiteral("TNVED"), TCardFieldKind::TNVED},
        {QStringLiteral("G33"), TCardFieldKind::TNVED},
        {QStringLiteral("ND"), TCardFieldKind::GTD},
        {QStringLiteral("GTD"), TCardFieldKind::GTD},
        {QStringLiteral("SOBSTR"), TCardFieldKind::SOBSTR},
        {QStringLiteral("D_UNLOADBL"), TCardFieldKind::D_UNLOADBL},
        {QStringLiteral("KODMRK"), TCardFieldKind::KODMRK},
        {QStringLiteral("LISTCOL"), TCardFieldKind::LISTCOL},
        {QStringLiteral("STRIZG"), TCardFieldKind::STRIZG},
        {QStringLiteral("IZGSTR"), TCardFieldKind::IZGSTR},
    };
    return named.value(name, TCardFieldKind::Common);
}

TUnloadNameKinds<TCardFieldKind> s_cardFieldKinds;

} // namespace

// A case that returns has served the field; one that breaks hands it to CommonUnloadFieldValue
// below. The card is null while dd is, and the values read from it go through UnloadText.
bool VehicleCardFieldValue(const QString &field, QVariant &value, bool &ok, TDataSet *)
{
    TDataSet *card = dd ? dd->CardTs : nullptr;
    const TCardFieldKind kind = s_cardFieldKinds.Of(field, CardFieldKindClassified);
    switch (kind) {
    case TCardFieldKind::DATEOUT:
    case TCardFieldKind::TIMEOUT: {
        // one moment, date and time alike, for the records of one table
        // write: the local time is worked out again at every call, and costs
        // more than the record
        static int s_generation = -1;
        static QDateTime s_moment;
        static QString s_time;
        const int generation = UnloadConfigGeneration();
        // The validity test covers the first call. Date and time are renewed together, so a record
        // can't pair the date from before midnight with a time from after it.
        if (generation < 0 || generation != s_generation || !s_moment.isValid()) {
            s_moment = QDateTime::currentDateTime();
            s_time = s_moment.time().toString(QStringLiteral("hh:mm:ss"));
            s_generation = generation;
        }
        // DATEOUT carries the full date and time, while TIMEOUT has just the text made from the
        // same moment.
        if (kind == TCardFieldKind::DATEOUT)
            value = s_moment;
        else
            value = s_time;
        return true;
    }
    case TCardFieldKind::TNVED:
        // Served for both TNVED and G33, and taken from the current goods item, not from the card.
        value = UnloadText(DeclValuesGoods(), QStringLiteral("G33"));
        return true;
    case TCardFieldKind::GTD:
        value = UnloadDeclNumber();
        return true;
    case TCardFieldKind::SOBSTR:
        value = CountryCodeToAbc2(UnloadText(card, QStringLiteral("STR")));
        return true;
    case TCardFieldKind::D_UNLOADBL: {
        const QString text = UnloadText(card, QStringLiteral("D_UNLOAD")).trimmed();
        TDateTime moment = 0;
        // A text that can't be read as a date gives no value, so the zero that moment starts with
        // is never written as a date.
        value = !text.isEmpty() && TryStrToDateTime(text, &moment) ? QVariant(DateTimeToQDateTime(moment))
                                                                   : QVariant();
        return true;
    }
    case TCardFieldKind::KODMRK: {
        const QString mark = UnloadText(card, field).trimmed();
        if (!mark.isEmpty()) {
            // Padded on the left to three characters, so "12" becomes " 12"; a longer mark is not
            // cut. An empty one is not padded to three blanks but goes to the common values.
            value = mark.rightJustified(3, u' ');
            return true;
        }
        break;
    }
    case TCardFieldKind::LISTCOL:
        // The list of colours goes out only with colour code 905; with any other it is blanked,
        // even if the card has a text there.
        if (UnloadText(card, QStringLiteral("ZVET")) != u"905") {
            value = QString();
            return true;
        }
        break;
    case TCardFieldKind::STRIZG:
    case TCardFieldKind::IZGSTR: {
        // the setting read once per table write
        static int s_generation = -1;
        static int s_format = 0;
        const int generation = UnloadConfigGeneration();
        if (generation < 0 || generation != s_generation) {
            s_format = CfgArmTiUnloadFormat();
            s_generation = generation;
        }
        const int format = s_format;
        // In these formats the two columns trade contents: STRIZG is filled from IZGSTR and the
        // reverse. 49 and 51 swap, while 48 and 50 do not, so the test can't be shortened to a
        // plain "49 and up".
        if (format == 49 || format > 50) {
            value = UnloadText(card, kind == TCardFieldKind::STRIZG ? QStringLiteral("IZGSTR")
                                                                    : QStringLiteral("STRIZG"));
            return true;
        }
        break;
    }
    case TCardFieldKind::Common:
        break;
    }
    return CommonUnloadFieldValue(field, value, ok, nullptr);
}
