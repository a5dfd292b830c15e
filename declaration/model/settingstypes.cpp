// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/settingstypes.h"

#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/typeconditions.h"

#include <QtCore/QHash>

#include <algorithm>
#include <array>

namespace {

// Item settings types are built as s_itemBase + out type * 1000 + variant. GetFieldSettingsType
// composes them and SplitSettingsType takes them apart, so both must keep the same base and
// factor.
constexpr int s_itemBase = 100000;

// Both ends count as inside: the out type ranges below are written with their first and last
// number.
bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

// --- settings types of declaration documents ----------------------------------------

int GetKdtSettingsType()
{
    return 400;
}

int GetCardTsSettingsType()
{
    return GetCardTsSettingsTypeOf(dd ? dd->CardTs : nullptr);
}

// A P_TS value other than the two letters tested falls through to 2020. The letters are Cyrillic,
// so a look-alike Latin C does not match.
int GetCardTsSettingsTypeOf(TDataSet *cards)
{
    // asked for every card an export writes: the field is found once
    static TRuleFields<1> s_kind({QStringLiteral("P_TS")});
    // TRuleFields::Of dereferences the table it is given, so it is reached only for an open table
    // with rows. It keeps the fields of one table at a time, and another table makes it look the
    // name up again.
    const bool current = cards && cards->Active() && !cards->IsEmpty();
    const QString kind = CurrentText(current ? s_kind.Of(cards)[0] : nullptr);
    if (kind == u"С")
        return 2022;
    if (kind == u"Ш")
        return 2021;
    return 2020;
}

int GetCmrSettingsType()
{
    // Only FORM = 1 selects 2040; 0 is the fallback handed to CurrentInt, which lands on 2041.
    // Both numbers carry the same title below.
    return CurrentInt(CurrentField(dd ? dd->CMR : nullptr, "FORM"), 0) == 1 ? 2040 : 2041;
}

// The match is exact and an unlisted number gives an empty string. That includes 400 of the
// adjustment and composed item types such as 301002.
QString GetSettingsTypeTitle(int settingsType)
{
    static const QHash<int, QString> titles = {
        {2001, QStringLiteral("ДТС - форма 1 (метод 1)")},
        {2002, QStringLiteral("ДТС - форма 2 (методы 2, 3, 6)")},
        {2004, QStringLiteral("ДТС - форма 2 (методы 4, 6)")},
        {2005, QStringLiteral("ДТС - форма 2 (методы 5, 6)")},
        {2006, QStringLiteral("ДТС - форма 2 (методы 6)")},
        {2020, QStringLiteral("Карточка транспортного средства (автомобиль)")},
        {2021, QStringLiteral("Карточка транспортного средства (шасси)")},
        {2022, QStringLiteral("Карточка транспортного средства (самоходное ТС)")},
        {2030, QStringLiteral("Паспорт экспортной сделки")},
        {2031, QStringLiteral("Паспорт импортной сделки")},
        {2032, QStringLiteral("Паспорт бартерной сделки")},
        {2040, QStringLiteral("Международная транспортная накладная (CMR)")},
        {2041, QStringLiteral("Международная транспортная накладная (CMR)")},
        {2050, QStringLiteral("Акт досмотра")},
        {2051, QStringLiteral("Акт досмотра седельного тягача (товарная позиция 8701 по ТН ВЭД России)")},
        {2052, QStringLiteral("Акт досмотра автобуса (товарная позиция 8702 по ТН ВЭД России)")},
        {2053, QStringLiteral("Акт досмотра автомобиля (товарная позиция 8703, 8704 по ТН ВЭД России)")},
        {2054, QStringLiteral("Акт досмотра грузового автомобиля (товарная позиция 8704 по ТН ВЭД России)")},
        {2055, QStringLiteral("Акт досмотра прицепа, полуприцепа (товарная позиция 8716 по ТН ВЭД России)")},
        {2060, QStringLiteral("Заявление на упаковку")},
        {2070, QStringLiteral("Железнодорожная накладная")},
        {2075, QStringLiteral("Железнодорожная накладная малой скорости")},
        {2076, QStringLiteral("Оборотная сторона ж/д накладной мал. скор.")},
        {2077, QStringLiteral("Товаросопроводительный документ")},
        {2078, QStringLiteral("Заявление на закрытие неполной ДТ")},
        {2080, QStringLiteral("Декларация транспортного средства")},
        {3001, QStringLiteral("Журнал поступления по ДКД")},
        {3002, QStringLiteral("Журнал вывоза товаров по ДТ")},
        {3003, QStringLiteral("Журнал МДП - таможня назначения")},
        {3004, QStringLiteral("Журнал МДП - экспорт")},
        {3005, QStringLiteral("Журнал МДП - импорт")},
        {3006, QStringLiteral("Журнал МДП - транзит")},
        {3007, QStringLiteral("Журнал МДП - прочее")},
        {3008, QStringLiteral("Журнал вывоза товаров по ДТ (GTD_OUT.DBF)")},
        {3009, QStringLiteral("Полис ОСАГО")},
        {4001, QStringLiteral("Разнарядка на выдачу груза")},
        {5001, QStringLiteral("Спецификация")},
        {5002, QStringLiteral("Инвойс")},
        {5003, QStringLiteral("Акт загрузки")},
        {5005, QStringLiteral("Экспортный инвойс")},
        {100000, QStringLiteral("Оборотная сторона")},
    };
    return titles.value(settingsType);
}

// --- supplement sheet items ---------------------------------------------------------

int RemapOutTypeId(int outType)
{
    // Each range moves by a fixed offset, so the order inside it is kept: 111 to 114 become 101 to
    // 104, 171 to 174 become 30 to 33, 180 to 194 become 130 to 144, and 207 to 210 become 120 to
    // 123.
    if (inRange(outType, 111, 114))
        return outType - 10;
    if (inRange(outType, 171, 174))
        return outType - 141;
    if (inRange(outType, 180, 194))
        return outType - 50;
    if (inRange(outType, 207, 210))
        return outType - 87;
    // Single numbers without a common offset. No result of the ranges or of this switch is itself
    // remapped, so applying the function twice gives the same number as once.
    switch (outType) {
    case 70:
        return 65;
    case 162:
        return 53;
    case 163:
        return 54;
    case 164:
        return 52;
    case 166:
        return 56;
    case 167:
        return 81;
    case 168:
        return 59;
    case 169:
        return 57;
    case 178:
        return 43;
    case 199:
        return 44;
    case 205:
        return 69;
    default:
        return outType;
    }
}

// Shared out types use variant 2 whatever the declaration type is; the others keep a set of
// settings per declType. 285 and 295 are the exceptions inside 200 to 299 and follow declType.
int GetSettingsVariant(int declType, int outType)
{
    const bool shared = outType == 70 || inRange(outType, 161, 169) || inRange(outType, 171, 174) ||
                        outType == 178 || inRange(outType, 180, 199) || outType == 205 ||
                        inRange(outType, 207, 209) ||
                        (inRange(outType, 200, 299) && outType != 285 && outType != 295);
    return shared ? 2 : declType;
}

int GetFieldSettingsType(int declType, int outType)
{
    // The variant is chosen from the remapped number, not the original. Out type 70 becomes 65,
    // which is not shared, so the result is 165000 + declType although 70 itself counts as shared.
    // Out type 201 stays as it is and gives 100000 + 201000 + 2 = 301002.
    const int r = RemapOutTypeId(outType);
    return s_itemBase + r * 1000 + GetSettingsVariant(declType, r);
}

int GetDeclFormSettingsType(int outType)
{
    return GetFieldSettingsType(GetDeclType(), outType);
}

// Tests one variant by subtracting it and the base: what is left must be a whole number of
// thousands. 301002 with variant 2 leaves 201000, hence out type 201; with variant 1 it leaves
// 201001 and is refused. outType is written only on a match.
bool MatchSettingsTypeForm(int variant, int settingsType, int &outType)
{
    const int rest = settingsType - variant - s_itemBase;
    if (rest % 1000 != 0)
        return false;
    outType = rest / 1000;
    return true;
}

// The variant cannot be read from the last three digits, because it may itself exceed 999: out
// type 285 with variant 2001 is composed as 387001. So the possible variants are tried in turn and
// the first that fits wins. The out type found is the remapped one: a type composed from 70 comes
// back as 65.
bool SplitSettingsType(int settingsType, int &variant, int &outType)
{
    if (settingsType < s_itemBase)
        return false;
    // The DTS settings type is asked only when the first two do not fit.
    for (int step = 0; step < 3; ++step) {
        const int candidate = step == 0 ? GetDeclType() : step == 1 ? 2 : GetDtsSettingsType();
        if (MatchSettingsTypeForm(candidate, settingsType, outType)) {
            variant = candidate;
            return true;
        }
    }
    return true;
}

int GetSettingsTypeForm(int settingsType)
{
    // outType starts at -1 because the split leaves it untouched when no variant fits, so the
    // caller gets -1 in that case too.
    int variant = 0, outType = -1;
    return SplitSettingsType(settingsType, variant, outType) ? outType : -1;
}

int GetOutTypeDeclType(int outType)
{
    // For most numbers from 200 to 299 GetFieldSettingsType replaces this answer by variant 2. It
    // counts for 285 and 295, and for 205 and 207 to 210, which are remapped to numbers outside
    // the shared ranges.
    return IsDtsOutType(outType) ? GetDtsSettingsType() : GetDeclType();
}

bool IsG44OutType(int outType)
{
    // The second range is the one RemapOutTypeId folds onto the first, so an out type is
    // recognised before and after remapping.
    return inRange(outType, 130, 144) || inRange(outType, 180, 194);
}

bool IsDtsOutType(int outType)
{
    return inRange(outType, 200, 299);
}

// --- keys and fields of items -------------------------------------------------------

int GetDkdGraphCode(const QString &graph)
{
    // The graph is compared as exact text, and any other gives -1. The codes are the numbers
    // RemapOutTypeId makes of 172 to 174.
    if (graph == u"18")
        return 31;
    if (graph == u"21")
        return 32;
    if (graph == u"29")
        return 33;
    return -1;
}

QString MakeDkdFieldKey(const QString &graph, const QString &field)
{
    // Graph 18 and field X give "DECL_DKD(NGR/18):X". Both values go into one arg call, so a
    // percent sign inside the graph is not taken for a place marker.
    return QStringLiteral("DECL_DKD(NGR/%1):%2").arg(graph, field);
}

bool GetGoodsDescriptionFieldName(int outType, QString &name)
{
    // A negative out type means no item: the answer is false and name keeps its old value.
    if (outType < 0)
        return false;
    if (IsDtsOutType(outType))
        name = QStringLiteral("TEXT1");
    else if (outType == 43 || outType == 178)
        name = QStringLiteral("G40_NAIM");
    else
        name = QStringLiteral("G444");
    return true;
}

namespace {

// The DTS item out types by form (1 to 4) and item digit; 0 where a form has
// no such item.
struct TDtsItem
{
    // The digit is the key of GetDtsTypeCode and the answer of GetDtsItemDigit.
    QChar digit;
    std::array<int, 4> byForm;
};
// No out type except the filler 0 occurs twice, which lets GetDtsItemDigit search backwards. All
// real entries lie within 200 to 299, as IsDtsOutType expects.
constexpr TDtsItem s_dtsItems[] = {
    {u'4', {201, 251, 231, 241}}, {u'5', {202, 252, 232, 242}}, {u'6', {203, 0, 233, 0}},
    {u'8', {0, 253, 0, 243}},     {u'3', {204, 254, 234, 244}},
};

} // namespace

int GetDtsTypeCode(const QString &digit)
{
    if (!dm || digit.size() != 1)
        return 0;
    // The form comes from the current row of dts. Form 2 with digit 5 reads the second column and
    // gives 252; form 2 with digit 6 gives 0. The range check protects the array index form - 1.
    const int form = CurrentInt(CurrentField(dm->dts, "Form"), 0);
    if (!inRange(form, 1, 4))
        return 0;
    for (const TDtsItem &item : s_dtsItems)
        if (item.digit == digit.front())
            return item.byForm[std::size_t(form - 1)];
    return 0;
}

QString GetDtsItemDigit(int outType)
{
    // Zero must be refused before the search: it would match the filler entries and be answered as
    // digit 6.
    if (outType <= 0)
        return QString();
    for (const TDtsItem &item : s_dtsItems)
        if (std::find(item.byForm.begin(), item.byForm.end(), outType) != item.byForm.end())
            return QString(item.digit);
    return QString();
}

// --- document kinds of tables and their settings types ------------------------------

TDataSet *GetComponentDataSet(QObject *component)
{
    return qobject_cast<TDataSet *>(component);
}

TDataSet *GetComponentDataSet(TField *field)
{
    return field ? field->DataSet() : nullptr;
}

namespace {

// The name in upper case is one of the adjustment's tables. An ASCII name is
// compared letter by letter (no upper-case copy, as every post of a
// declaration table asks), any other as QString::toUpper makes it.
bool settingsIsKdtTableName(const QString &name)
{
    static const QStringList kdtTables = {
        QStringLiteral("KDT"),         QStringLiteral("KDT_REG"),       QStringLiteral("KDT_DOB"),
        QStringLiteral("KDT_G47"),     QStringLiteral("KDT_GB"),        QStringLiteral("KDT_AVT"),
        QStringLiteral("KDT_DKD"),     QStringLiteral("KDT_G40"),       QStringLiteral("KDT_G44"),
        QStringLiteral("KDT_PK"),      QStringLiteral("KDTDINFO"),      QStringLiteral("KDT_TOVG"),
        QStringLiteral("KDT_TOVG_SN"), QStringLiteral("KDT_G47_REPAY"), QStringLiteral("KDT_TOVG_G44"),
        QStringLiteral("CORRECT"),     QStringLiteral("IPOKDT"),
    };
    // every one begins with K, C or I: another ASCII letter first is none of them
    if (name.isEmpty())
        return false;
    // The quick refusal applies to an ASCII first letter only, since toUpper can turn some other
    // letters into ASCII ones (dotless i becomes I). A table added to the list with a new first
    // letter must be added to this test too.
    if (const char16_t first = name.front().unicode(); first < 0x80) {
        const char16_t upper = first >= u'a' && first <= u'z' ? char16_t(first - 32) : first;
        if (upper != u'K' && upper != u'C' && upper != u'I')
            return false;
    }
    for (const QChar c : name)
        if (c.unicode() >= 0x80)
            return kdtTables.contains(name.toUpper());
    for (const QString &table : kdtTables) {
        if (table.size() != name.size())
            continue;
        qsizetype i = 0;
        for (; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            if ((c >= u'a' && c <= u'z' ? char16_t(c - 32) : c) != table[i].unicode())
                break;
        }
        // The inner loop breaks at the first difference, so i reaches the full length only when
        // every letter matched.
        if (i == name.size())
            return true;
    }
    return false;
}

} // namespace

// Answers 1 for dm's dts table, 21 for a table with one of the adjustment's names and 0 for
// everything else, null included. GetDocDeclType turns these kinds into settings types.
int GetTableDocKind(QObject *component)
{
    TDataSet *table = GetComponentDataSet(component);
    if (!table)
        return 0;
    if (dm && table == dm->dts)
        return 1;
    // Only a TcdsTable has the name to compare; another kind of data set counts as 0.
    const auto *t = qobject_cast<TcdsTable *>(table);
    return t && settingsIsKdtTableName(t->TableName) ? 21 : 0;
}

int GetTableDocKind(TField *field)
{
    return GetTableDocKind(GetComponentDataSet(field));
}

bool IsKdtComponent(QObject *component)
{
    return component && GetTableDocKind(component) == 21;
}

bool IsKdtComponent(TField *field)
{
    return field && GetTableDocKind(field) == 21;
}

int GetDocDeclType(int kind)
{
    if (kind == 1)
        return GetDtsFormSettingsType();
    if (kind == 21)
        return GetKdtSettingsType();
    return GetDeclType();
}

bool GetTableSettingsType(TDataSet *table, int &settingsType)
{
    // The null check also keeps a null table from equalling a dm member that is null. On false,
    // settingsType is not written.
    if (!dm || !table)
        return false;
    if (table == dm->Decl || table == dm->decl_reg || table == dm->Doblist) {
        settingsType = GetDeclType();
    } else if (table == dm->dts) {
        settingsType = GetDtsFormSettingsType();
    } else if (table == dm->dts_dob) {
        // The supplement table asks GetDtsSettingsType, while dts itself asks
        // GetDtsFormSettingsType; the two calls are not interchangeable here.
        settingsType = GetDtsSettingsType();
    } else if (table == dm->kdt || table == dm->kdt_reg || table == dm->kdt_dob || table == dm->kdt_g47 ||
               table == dm->kdt_gb) {
        settingsType = GetKdtSettingsType();
    } else {
        return false;
    }
    return true;
}

int GetComponentDeclType(QObject *component)
{
    int settingsType = 0;
    return GetTableSettingsType(GetComponentDataSet(component), settingsType) ? settingsType : GetDeclType();
}

int GetComponentDeclType(TField *field)
{
    return GetComponentDeclType(GetComponentDataSet(field));
}

bool GetComponentSettingsType(TDataSet *table, int &outType, int &settingsType)
{
    // Supplement items are tried first, and the whole-document tables only when the data set has
    // no out type.
    const int itemType = table ? GetDatasetOutTypeId(table) : -1;
    if (itemType >= 0) {
        // outType is handed back as found, not remapped, while settingsType contains the remapped
        // number. Splitting settingsType can therefore give a different out type.
        outType = itemType;
        settingsType = GetFieldSettingsType(GetOutTypeDeclType(itemType), itemType);
        return true;
    }
    int known = 0;
    if (!GetTableSettingsType(table, known))
        return false;
    // A whole-document table has no out type, so both results carry its settings type.
    outType = known;
    settingsType = known;
    return true;
}

QString KdtTableToDeclTable(const QString &name)
{
    static const QHash<QString, QString> counterparts = {
        {QStringLiteral("KDT_DKD"), QStringLiteral("DECL_DKD")},
        {QStringLiteral("KDT_G40"), QStringLiteral("DECL_G40")},
        {QStringLiteral("KDT_G44"), QStringLiteral("DECL_G44")},
        {QStringLiteral("KDTDINFO"), QStringLiteral("DCLDINFO")},
        {QStringLiteral("KDT_TOVG"), QStringLiteral("TOVG")},
        {QStringLiteral("KDT_AVT"), QStringLiteral("DECL_AVT")},
        {QStringLiteral("KDT_PK"), QStringLiteral("PK")},
    };
    // A name without a counterpart, such as KDT_REG, comes back unchanged. The lookup is case
    // sensitive, unlike settingsIsKdtTableName, so "kdt_g44" is not translated.
    return counterparts.value(name, name);
}
