// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/typeconditions.h"

#include "data/services/zrn_dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/memtable_p.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/ruleguards_p.h"
#include "platform/db/dbtypes.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QPointer>

#include <array>

namespace {

// The in-memory copy of PTypes; a child of the PTypes table it was made from.
QPointer<TDataSet> s_typeConditions;
// The answers of the copy's key lookups, (type << 32 | condition) -> found;
// the copy does not change once made, so they hold until the next load.
QHash<quint64, bool> s_typeConditionAnswers;
// The answers asked last, one per slot of the key's low bits: the rules of
// every goods item ask the same few type and condition pairs again and again.
struct TTypeConditionRecent
{
    quint64 key = 0;
    // Key 0 is a real key (type 0, condition 0), so an unused slot is told apart by this flag and
    // not by its key.
    bool known = false;
    bool answer = false;
};
std::array<TTypeConditionRecent, 64> s_typeConditionRecent;

// Goes together with clearing s_typeConditionAnswers: a slot is matched by its key alone, so one
// left from an earlier copy would answer for the new one.
void typeConditionsForgetRecent()
{
    s_typeConditionRecent.fill({});
}

// Null without the data module or when CurrentField finds nothing. isSet, boolOf and dateOf take
// that null as "not set"; code that reads the field directly has to test it first.
TField *declField(const char *name)
{
    return dm ? CurrentField(dm->Decl, name) : nullptr;
}

TField *declRegField(const char *name)
{
    return dm ? CurrentField(dm->decl_reg, name) : nullptr;
}

TField *goodsField(const char *name)
{
    return dm ? CurrentField(dm->Doblist, name) : nullptr;
}

bool isSet(const TField *f)
{
    return f && !f->IsNull();
}

bool boolOf(const TField *f)
{
    return isSet(f) && f->AsBoolean();
}

// A date that is set and not day 0.
QDate dateOf(const TField *f)
{
    if (!isSet(f) || f->AsDateTime() == 0)
        return QDate();
    return DateTimeToQDate(f->AsDateTime());
}

bool cond(int c)
{
    return DeclTypeHasCond(c);
}

// Without a declaration the type is 0, which is in none of the lists passed here, so the type
// predicates are then false.
bool typeIs(std::initializer_list<int> types)
{
    const int t = GetDeclType();
    return std::find(types.begin(), types.end(), t) != types.end();
}

// The B, C and D payment groups share one rule; `group` is the condition
// that rules the group's payments out.
bool payRule(int group)
{
    // Cond 43 is asked first because it outranks the group: a type with both 43 and 20 still gets
    // true from IsPayRuleCond20.
    if (cond(43))
        return true;
    if (cond(group))
        return false;
    // A set Deposit does not settle the answer under cond 7, it only lets the last test decide:
    // type 34 with Deposit set still gets false while CfgIM72FeesOnly() holds.
    if (cond(7) && !boolOf(declField("Deposit")))
        return false;
    return !(IsDeclType34Or192() && CfgIM72FeesOnly());
}

QDate calcDate(bool conditionHolds)
{
    // asked by the rules of every goods item: the fields are kept
    thread_local TRuleFields<2> s_dates({QStringLiteral("G5421"), QStringLiteral("G542")});
    TDataSet *decl = dm ? dm->Decl : nullptr;
    // The index follows the order of the names above: 0 is G5421, 1 is G542. With G5421 on 10
    // March and G542 on 5 March the result is 10 March if the condition holds and 5 March if not;
    // an unset G5421 gives 5 March either way.
    const QDate g5421 = dateOf(CurrentRuleField(s_dates, decl, 0));
    if (conditionHolds && g5421.isValid())
        return g5421;
    return dateOf(CurrentRuleField(s_dates, decl, 1));
}

std::unique_ptr<TDataSet> makeTypeList()
{
    auto list = std::make_unique<TDataSet>();
    // The definition has to come before CreateDataSet, which builds the table from it. As the only
    // field it is the one fillTypeLists reaches as Fields(0).
    list->FieldDefs().Add(QStringLiteral("t"), ftInteger);
    list->SetIndexFieldNames(QStringLiteral("t"));
    list->CreateDataSet();
    return list;
}

// Appends the TYPE of every PTypes row with each condition to its list,
// through a range on IDCOND; the table's order comes back without a range.
void fillTypeLists(TDataSet *ptypes, const QList<QPair<TDataSet *, int>> &lists)
{
    // The order may be held by an index name or by field names, so both are saved; restore prefers
    // the field names and otherwise sets the name back, even an empty one.
    const QString indexName = ptypes->IndexName(), indexFields = ptypes->IndexFieldNames();
    const auto restore = [&] {
        ptypes->CancelRange();
        if (!indexFields.isEmpty())
            ptypes->SetIndexFieldNames(indexFields);
        else
            ptypes->SetIndexName(indexName);
    };
    ptypes->DisableControls();
    try {
        // SetRange works on the fields of the current index, so the switch to IDCOND must come
        // before the loop.
        ptypes->SetIndexFieldNames(QStringLiteral("IDCOND"));
        TField *type = ptypes->FieldByName(QStringLiteral("TYPE"));
        for (const auto &[list, condition] : lists) {
            TField *t = list->Fields(0);
            // Equal bounds leave just the rows of one condition: {7}, {7} walks the types that
            // have condition 7. Each list replaces the range of the one before.
            ptypes->SetRange({condition}, {condition});
            for (ptypes->First(); !ptypes->Eof(); ptypes->Next()) {
                list->Append();
                t->SetAsInteger(type->AsInteger());
                list->Post();
            }
        }
    } catch (...) {
        // The same clean-up as on success, so an error halfway leaves neither a range on the
        // shared PTypes table nor its controls disabled.
        restore();
        ptypes->EnableControls();
        throw;
    }
    restore();
    ptypes->EnableControls();
}

} // namespace

// --- type and conditions ----------------------------------------------------------

int GetDeclType()
{
    // asked by most rules of every field written: the field is found again
    // only when the header's fields change (kept per thread, as rules run on
    // a job's thread too)
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return 0;
    thread_local TRuleFields<1> s_type({QStringLiteral("TYP_DCL")});
    const TField *f = s_type.Of(dm->Decl)[0];
    // A null TYP_DCL gives 0 as well. Type 0 is not special to the condition tests: it is looked
    // up in the copy like other types.
    return isSet(f) ? f->AsInteger() : 0;
}

bool TypeHasCond(int type, int condition)
{
    // Returns before the caches are touched, so a false given while copying is not remembered as
    // the answer for the pair.
    if (!dm || dm->Copying())
        return false;
    // The copy is tested before the caches because it can also go with its parent table, without
    // FreeTypeConditions. The QPointer is then null and the answers still cached are not used.
    TDataSet *copy = s_typeConditions;
    if (!copy || !copy->Active())
        return false;
    // The inner casts to quint32 keep a negative condition from spreading its sign bits over the
    // type's half of the key.
    const quint64 key = (quint64(quint32(type)) << 32) | quint32(condition);
    // Type 34 with condition 7 gives 34 * 31 + 7 = 1061, slot 37. Type 98 with condition 7 gives
    // 3045, slot 37 too, so the full key is compared below and a later pair simply overwrites the
    // slot.
    TTypeConditionRecent &recent = s_typeConditionRecent[(quint32(type) * 31u + quint32(condition)) % 64u];
    if (recent.known && recent.key == key)
        return recent.answer;
    auto it = s_typeConditionAnswers.constFind(key);
    // A "not found" is stored like a "found", so a missing pair also costs one key search only.
    // The two values are in the order of index1, TYPE then IDCOND.
    if (it == s_typeConditionAnswers.constEnd())
        it = s_typeConditionAnswers.insert(key, copy->FindKey({type, condition}));
    recent = {key, true, *it};
    return *it;
}

bool DeclTypeHasCond(int condition)
{
    return TypeHasCond(GetDeclType(), condition);
}

void LoadTypeConditions(TDataSet *ptypes)
{
    // The old copy goes first: from here until the new one is in place, and also if making it
    // raises, TypeHasCond answers false.
    FreeTypeConditions();
    std::unique_ptr<TDataSet> copy = CopyToMemTable(ptypes);
    copy->AddIndex(QStringLiteral("index1"), QStringLiteral("TYPE;IDCOND"), 0);
    copy->SetIndexName(QStringLiteral("index1"));
    // The table becomes the owner before the unique_ptr lets go; s_typeConditions only watches the
    // object and does not keep it alive.
    copy->setParent(ptypes);
    s_typeConditions = copy.release();
    s_typeConditionAnswers.clear();
    typeConditionsForgetRecent();
}

void FreeTypeConditions()
{
    s_typeConditionAnswers.clear();
    typeConditionsForgetRecent();
    // Deleting the object also nulls the QPointer, so a second call, or one without a loaded copy,
    // does nothing harmful.
    delete s_typeConditions.data();
}

void Tdm::PtypesAfterOpen(TDataSet *dataSet)
{
    // PtypesBeforeClose makes the same test, so closing and reopening PTypes while Copying is set
    // leaves the lists and the copy as they were.
    if (Copying())
        return;
    // Paired with the conditions below by position, not by name: the fourth entry, CondTypeList3,
    // gets condition 3. Both arrays must be changed together.
    TDataSet **lists[] = {&CondTypeList1, &CondTypeList2, &CondTypeList7, &CondTypeList3, &CondTypeList33};
    const int conditions[] = {1, 2, 7, 3, 33};
    QList<QPair<TDataSet *, int>> filled;
    for (std::size_t i = 0; i < std::size(lists); ++i) {
        TDataSet *&list = *lists[i];
        if (list) {
            // An existing list is emptied and not replaced, so pointers to it stay valid when
            // PTypes is opened again.
            list->EmptyDataSet();
        } else {
            list = makeTypeList().release();
            // The lists belong to the data module and outlive a close of PTypes, unlike the copy,
            // which is freed there.
            list->setParent(this);
        }
        filled.append({list, conditions[i]});
    }
    fillTypeLists(dataSet, filled);
    LoadTypeConditions(dataSet);
}

void Tdm::PtypesBeforeClose(TDataSet *)
{
    if (!Copying())
        FreeTypeConditions();
}

// --- predicates ---------------------------------------------------------------------

#define DECL_TYPE_COND(n)                                                                                    \
    bool IsDeclTypeCond##n()                                                                                 \
    {                                                                                                        \
        return cond(n);                                                                                      \
    }
// The number gives both the function's name and the condition it tests. A new line here also needs
// its declaration in the header.
DECL_TYPE_COND(1)
DECL_TYPE_COND(2)
DECL_TYPE_COND(3)
DECL_TYPE_COND(4)
DECL_TYPE_COND(5)
DECL_TYPE_COND(6)
DECL_TYPE_COND(7)
DECL_TYPE_COND(19)
DECL_TYPE_COND(24)
DECL_TYPE_COND(26)
DECL_TYPE_COND(28)
DECL_TYPE_COND(29)
DECL_TYPE_COND(30)
DECL_TYPE_COND(33)
DECL_TYPE_COND(36)
DECL_TYPE_COND(39)
DECL_TYPE_COND(41)
DECL_TYPE_COND(43)
DECL_TYPE_COND(44)
DECL_TYPE_COND(45)
DECL_TYPE_COND(46)
DECL_TYPE_COND(47)
DECL_TYPE_COND(49)
DECL_TYPE_COND(50)
DECL_TYPE_COND(51)
DECL_TYPE_COND(53)
#undef DECL_TYPE_COND

bool IsTransitCond48()
{
    return cond(48) && cond(7);
}

bool IsTransitCond32()
{
    return cond(32) && cond(7);
}

bool IsDeclTypeCond13Or36()
{
    return cond(13) || cond(36);
}

bool IsDeclTypeCond24Only()
{
    return cond(24) && !cond(44);
}

bool IsDeclDepositCase()
{
    // Under cond 7 only Corrected counts: when it is null the answer is false, even if the type
    // has cond 8 as well.
    return cond(7) ? boolOf(declField("Corrected")) : cond(8);
}

bool IsDeclG24Code5()
{
    if (cond(14))
        return true;
    // Only the first character is compared, so "5" and "51" both match; an empty or missing G24
    // does not.
    const TField *g24 = declField("G24");
    return g24 && g24->AsString().startsWith(u'5');
}

bool IsWarrantyRepairGoods()
{
    if (!cond(5))
        return false;
    // G37_3 is compared as text and must exist, while a missing G45D counts as zero.
    const TField *g37 = goodsField("G37_3");
    const TField *g45d = goodsField("G45D");
    return g37 && g37->AsString() == u"45" && (!g45d || g45d->AsFloat() == 0) && cond(50);
}

bool IsPayRuleCond20()
{
    return payRule(20);
}

bool IsPayRuleCond21()
{
    return payRule(21);
}

bool IsPayRuleCond22()
{
    return payRule(22);
}

bool IsPayRuleCond25()
{
    // Unlike payRule, neither cond 43 nor the rule for types 34 and 192 has a say here.
    if (cond(25))
        return false;
    if (!cond(7))
        return true;
    return boolOf(declField("Deposit"));
}

bool IsDeclType31()
{
    return typeIs({31});
}

bool IsDeclType34Or192()
{
    return typeIs({34, 192});
}

bool IsDeclType236()
{
    return typeIs({236});
}

bool IsDeclType252()
{
    return typeIs({252});
}

bool IsDeclType273()
{
    return typeIs({273});
}

bool IsDeclType285()
{
    return typeIs({285});
}

bool IsDeclTypeExportGroup()
{
    return typeIs({2, 230, 231, 254});
}

bool IsDeclPk121()
{
    return boolOf(declRegField("pk121"));
}

bool IsDeclAggrOrPk121()
{
    return boolOf(declRegField("aggr")) || IsDeclPk121();
}

// --- dates --------------------------------------------------------------------------

QDate GetDeclCalcDate()
{
    // The setting matters only for a type with cond 24 and without cond 33; cond 33 is enough by
    // itself.
    return calcDate(cond(33) || (cond(24) && !CfgReimportCalcDate()));
}

QDate GetDeclCalcDateReimport()
{
    // Type 285 is kept from the cond 24 branch only: with cond 33 it still takes G5421.
    return calcDate(cond(33) || (cond(24) && !IsDeclType285() && !CfgReimportCalcDate()));
}

QDate GetDeclCalcDateAny()
{
    return calcDate(cond(33) || cond(24));
}

bool IsCalcDateFrom(const QDate &date)
{
    // The day itself counts: from 1 April, a calculation date of 1 April is true. A null
    // calculation date sorts before valid dates, so it gives false.
    return GetDeclCalcDate() >= date;
}

QDate GetReleaseDate(TDataSet *table)
{
    const TField *release = CurrentField(table, "RELEASEDATE");
    if (isSet(release))
        return DateTimeToQDate(release->AsDateTime());
    const TField *year = CurrentField(table, "GOD");
    // GOD 2015 becomes 1 July 2015. A year of 0 does not exist for QDate and gives an invalid
    // date.
    if (isSet(year))
        return QDate(year->AsInteger(), 7, 1);
    return QDate();
}

double GetRateByDeclDate(const QString &currencyA, const QString &currencyB)
{
    const TField *g542 = declField("G542");
    return GetCrossRate(currencyA, currencyB, isSet(g542) ? g542->AsDateTime() : 0);
}

QDate Tdm::GetGoodsBorderDate()
{
    // asked several times by the rules of every goods item: the fields are kept
    thread_local TRuleFields<1> s_goods({QStringLiteral("G47_DATE")});
    thread_local TRuleFields<1> s_decl({QStringLiteral("G542")});
    // The goods item's own date goes first, then the declaration's, then today, so the result does
    // not stay null when both fields are empty.
    QDate d = dateOf(CurrentRuleField(s_goods, Doblist));
    if (!d.isValid())
        d = dateOf(CurrentRuleField(s_decl, Decl));
    // today as QDate::currentDate, from the clock's local time of the second
    return d.isValid() ? d : DateTimeToQDate(NowDateTime());
}

QString Tdm::GetRateDate()
{
    return GetTnvedVersionForDate(false, GetGoodsBorderDate());
}

QDate Tdm::GetGoodsG42Date()
{
    thread_local TRuleFields<1> s_goods({QStringLiteral("G42DATE")});
    thread_local TRuleFields<1> s_decl({QStringLiteral("G542")});
    const TField *g42 = CurrentRuleField(s_goods, Doblist);
    if (isSet(g42))
        return DateTimeToQDate(g42->AsDateTime());
    // There is no fall-back to today as in GetGoodsBorderDate: with both fields empty the result
    // is a null date that callers must expect.
    return dateOf(CurrentRuleField(s_decl, Decl));
}

bool Tdm::IsDeclFrom20250401()
{
    const QDate g542 = dateOf(CurrentField(Decl, "G542"));
    // The date alone is not enough: 31 March 2025 ends here with false, while 1 April 2025 goes on
    // to CheckEEC, whose answer for ND decides.
    if (!g542.isValid() || g542 < QDate(2025, 4, 1))
        return false;
    const TField *nd = CurrentField(Decl, "ND");
    return CheckEEC(nd ? nd->AsString() : QString());
}
