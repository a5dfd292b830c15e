// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dtsmethods.h"

#include "declaration/model/currentrow_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "data/intf/dbtools.h"

namespace {

// Turns the Form and Method fields of a DTS row, together with G451 and G452 of a goods row, into
// answers about the valuation method. CheckDTSMethod is the centre: it reduces form and flag bits
// to an index, and the IsDtsMethod tests, GetDtsKind and GetDtsMethodCode build on that index. For
// a DTS of mixed methods it hands over to dtsMethodOfGoods, so the goods dataset must then stand
// on the item being asked about. The index 255 passes none of the method tests, so a caller needs
// its own answer for that case.
constexpr int s_dtsMethodUnknown = 255;
bool s_kdtMode = false;

// Replaces a null pointer only; a closed dataset is kept, unlike in ResolveDtsDatasets. The result
// is still null when dm does not exist.
TDataSet *dtsOrDefault(TDataSet *dts)
{
    return dts ? dts : (dm ? dm->dts : nullptr);
}

// A DTS of mixed methods takes the method of each goods item: `g451` is
// the method text, "?" for the goods item's own G451.
int dtsMethodOfGoods(TDataSet *goods, int form, const QString &g451)
{
    TField *field = CurrentField(goods, "G451");
    if (!field)
        return s_dtsMethodUnknown;
    bool isNumber = false;
    int m = (g451 == u"?" ? CurrentText(field) : g451).trimmed().toInt(&isNumber);
    // Text that is no number and values above 6 count as method 2, so "71" ends as index 1. Zero
    // and negative values do the same in forms 2 and 4, but in other forms they reach the default
    // branch and give 4.
    if (!isNumber || m > 6 || (m <= 0 && (form == 2 || form == 4)))
        m = 2;
    switch (m) {
    case 1:
        return 0;
    case 2:
    case 3:
        return 1;
    case 4:
        // Method 4 as the item's own method is known to form 2 alone. As the base method under
        // method 6 (G452 "4", below) it gives index 2 in any form.
        return form == 2 ? 2 : s_dtsMethodUnknown;
    case 5:
        return 3;
    case 6: {
        const QString g452 = CurrentText(CurrentField(goods, "G452")).trimmed();
        if (g452 == u"1")
            return 0;
        if (g452 == u"2" || g452 == u"3")
            return 1;
        if (g452 == u"4")
            return 2;
        if (g452 == u"5")
            return 3;
        return 4;
    }
    default:
        return 4;
    }
}

int dtsFieldInt(TDataSet *dts, const char *name, int defaultValue)
{
    return CurrentInt(CurrentField(dtsOrDefault(dts), name), defaultValue);
}

bool dtsFormIs(TDataSet *dts, const char *form)
{
    TField *f = CurrentField(dtsOrDefault(dts), "FORM");
    return f && f->AsString().trimmed() == QLatin1String(form);
}

bool dtsOpen(TDataSet *ds)
{
    return ds && ds->Active();
}

} // namespace

// Appends without clearing params.Goods, so numbers already in the list stay and may then occur
// twice.
void AddAllGoods(TDTSParams &params)
{
    const int count = dm ? CurrentInt(CurrentField(dm->Decl, "G05"), 0) : 0;
    for (int i = 1; i <= count; ++i)
        params.Goods.append(i);
}

bool GetKdtMode()
{
    return s_kdtMode;
}

void SetKdtMode(bool value)
{
    s_kdtMode = value;
}

int CheckDTSMethod(TDataSet *dts, TDataSet *goods, const QString &g451)
{
    TField *formField = CurrentField(dts, "Form");
    if (!formField)
        return s_dtsMethodUnknown;
    const int form = CurrentInt(formField, 0);
    const int flags = CurrentInt(CurrentField(dts, "Method"), 1); // no flags: method 1
    // Tested before the form, so form 1 with bit 0x40 still goes by the goods item instead of
    // being method 1.
    if (IsMethodFlag40Set(form, flags))
        return dtsMethodOfGoods(goods, form, g451);
    // Forms 1 and 3 are method 1 whatever the lower bits say; form 2 needs bit 1 for it. Form 4
    // with flags 1 matches no test here and ends at index 4.
    if (form == 1 || form == 3 || (form == 2 && (flags & 1)))
        return 0;
    // True when exactly one of the bits 2 and 4 is set. The order of the tests decides between
    // several bits: form 2 with flags 10 (2 + 8) gives 1, with flags 8 it gives 2.
    if ((flags & 6) == 2 || (flags & 6) == 4)
        return 1;
    if (flags & 8)
        return 2;
    if (flags & 16)
        return 3;
    return 4;
}

bool IsDtsForm1(TDataSet *dts)
{
    return dtsFormIs(dts, "1");
}
bool IsDtsForm2(TDataSet *dts)
{
    return dtsFormIs(dts, "2");
}
bool IsDtsForm3(TDataSet *dts)
{
    return dtsFormIs(dts, "3");
}
bool IsDtsForm4(TDataSet *dts)
{
    return dtsFormIs(dts, "4");
}

// A null Form is no match, even when the set contains 0.
bool IsDatasetFormIn(TDataSet *dataSet, const QSet<int> &forms)
{
    TField *f = CurrentField(dataSet, "Form");
    return f && !f->IsNull() && forms.contains(f->AsInteger());
}

// In this and the following method tests the text argument becomes the method text of
// CheckDTSMethod, in place of G451. The base method is still read from the goods row.
bool IsDtsMethod1(TDataSet *dts, TDataSet *goods, const QString &g452)
{
    return CheckDTSMethod(dts, goods, g452) == 0;
}
bool IsDtsMethod23(TDataSet *dts, TDataSet *goods, const QString &g452)
{
    return CheckDTSMethod(dts, goods, g452) == 1;
}
bool IsDtsMethod4(TDataSet *dts, TDataSet *goods, const QString &g452)
{
    return CheckDTSMethod(dts, goods, g452) == 2;
}
bool IsDtsMethod5(TDataSet *dts, TDataSet *goods, const QString &g452)
{
    return CheckDTSMethod(dts, goods, g452) == 3;
}
bool IsDtsMethod6(TDataSet *dts, TDataSet *goods, const QString &g452)
{
    return CheckDTSMethod(dts, goods, g452) == 4;
}

bool IsCurDtsMethod1(const QString &g452)
{
    return dm && IsDtsMethod1(dm->dts, dm->Doblist, g452);
}
bool IsCurDtsMethod23(const QString &g452)
{
    return dm && IsDtsMethod23(dm->dts, dm->Doblist, g452);
}
bool IsCurDtsMethod4(const QString &g452)
{
    return dm && IsDtsMethod4(dm->dts, dm->Doblist, g452);
}
bool IsCurDtsMethod5(const QString &g452)
{
    return dm && IsDtsMethod5(dm->dts, dm->Doblist, g452);
}
bool IsCurDtsMethod6(const QString &g452)
{
    return dm && IsDtsMethod6(dm->dts, dm->Doblist, g452);
}

bool IsMethodFlag40Set(int form, int flags)
{
    // Form 4 with flags 32 counts as mixed, with flags 33 it does not.
    return (flags & 0x40) || (form == 4 && flags == 32);
}

bool DtsHasMethodFlag40(TDataSet *dts)
{
    // The Form field must be found on the dataset as passed; only after that do the reads through
    // dtsFieldInt apply.
    return CurrentField(dts, "Form") &&
           IsMethodFlag40Set(dtsFieldInt(dts, "Form", 0), dtsFieldInt(dts, "Method", 0));
}

bool CurDtsHasMethodFlag40()
{
    return dm && DtsHasMethodFlag40(dm->dts);
}

bool IsDtsForm4Flag20(TDataSet *dts)
{
    return CurrentField(dts, "Form") && dtsFieldInt(dts, "Form", 0) == 4 &&
           (dtsFieldInt(dts, "Method", 0) & 0x20);
}

bool IsCurDtsForm4Flag20()
{
    return dm && IsDtsForm4Flag20(dm->dts);
}

bool IsSimpleDts(TDataSet *dts)
{
    if (!IsDeclAggrOrPk121())
        return false;
    // A closed dataset is replaced too, not just a null one.
    if (!dtsOpen(dts))
        dts = dm ? dm->dts : nullptr;
    TField *f = CurrentField(dts, "simpledts");
    return f && f->AsBoolean();
}

int GetDtsKind(TDataSet *dts, TDataSet *goods)
{
    const int form = CurrentInt(CurrentField(dts, "Form"), 0);
    const int flags = CurrentInt(CurrentField(dts, "Method"), 0);
    const int method = CheckDTSMethod(dts, goods, QStringLiteral("?"));
    // Keeps form - 1 within the four columns of the table below; the check on method does the same
    // for the rows and catches 255.
    if (form < 1 || form > 4)
        return 12;
    // rows: method groups 0..4; columns: forms 1..4
    static const int kinds[5][4] = {
        {0, 5, 6, 8}, {12, 1, 12, 9}, {12, 2, 12, 12}, {12, 3, 12, 10}, {12, 4, 12, 11}};
    if (method < 0 || method > 4)
        return 12;
    if (method == 0 && form == 3 && (flags & 0x20))
        return 7;
    // Form 2 with flags 8 has method index 2, so row 2, column 1 gives kind 2.
    return kinds[method][form - 1];
}

int GetCurDtsKind()
{
    return dm ? GetDtsKind(dm->dts, dm->Doblist) : 12;
}

QString GetDtsMethodCode(bool onlyMarkedGoods)
{
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty())
        return QString();
    TField *isDts = CurrentField(dm->Doblist, "IsDts");
    if (onlyMarkedGoods && !(isDts && isDts->AsBoolean()))
        return QString();
    const int flags = dtsFieldInt(dm->dts, "Method", 0);
    const int form = dtsFieldInt(dm->dts, "Form", 0);
    if (flags & 0x40)
        return QStringLiteral("6");
    // With bit 0x20 the goods item decides in form 3: its G451 "1" is kept, and anything else
    // becomes "6".
    if (flags & 0x20)
        return form == 3 && CurrentText(CurrentField(dm->Doblist, "G451")).trimmed() == u"1"
                   ? QStringLiteral("1")
                   : QStringLiteral("6");
    const int method = CheckDTSMethod(dm->dts, dm->Doblist, QStringLiteral("?"));
    // Form 2 reports its method 1 as code "6", while forms 1 and 3 report "1".
    if (method == 0)
        return form == 1 || form == 3 ? QStringLiteral("1") : QStringLiteral("6");
    // Index 1 stands for methods 2 and 3 together, so the flag bits have to tell them apart.
    if (flags & 2)
        return QStringLiteral("2");
    if (flags & 4)
        return QStringLiteral("3");
    if (method == 2)
        return QStringLiteral("4");
    if (method == 3)
        return QStringLiteral("5");
    return QString();
}

bool CanFillG451FromDts()
{
    if (!dm)
        return false;
    // Codes 71 to 76 are left as they are. Otherwise goods items after the first can be filled,
    // and the first one only when the DTS is not a simple one.
    const int g451 = CurrentInt(CurrentField(dm->Doblist, "G451"), 0);
    if (g451 >= 71 && g451 <= 76)
        return false;
    if (CurrentInt(CurrentField(dm->Doblist, "G32"), 0) > 1)
        return true;
    return !IsSimpleDts(nullptr);
}

// Needs exactly one of the five low bits and ignores the higher ones: 0x28 gives 4, while 0x18 has
// two bits and gives 0.
int MethodFlagNumber(int flags)
{
    switch (flags & 0x1F) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    case 16:
        return 5;
    default:
        return 0;
    }
}

void SetG452FromMethodFlags(int flags)
{
    int number = 0;
    // The lowest set bit wins, so 0x18 gives 4 here, where MethodFlagNumber gives 0. Without any
    // of these bits G452 is not touched.
    for (int bit = 0; bit < 5; ++bit)
        if (flags & (1 << bit)) {
            number = bit + 1;
            break;
        }
    if (number == 0 || !dm)
        return;
    TField *g451 = CurrentField(dm->Doblist, "G451");
    TField *g452 = dm->Doblist->FindField(QStringLiteral("G452"));
    if (!g452)
        return;
    const QString text = CurrentText(g451).trimmed();
    UpdateFieldString(g452, !text.isEmpty() && text.toInt() == 6 ? QString::number(number) : QString());
    // This also posts an edit of the goods row that was already open before the call.
    if (IsEditState(dm->Doblist->State()))
        dm->Doblist->Post();
}

QString FormatMethodText(int flags, const QString &text)
{
    if (flags & 0x40)
        return text.isEmpty() ? QStringLiteral("6") : QStringLiteral("6(%1)").arg(text);
    if (flags & 0x20) {
        const int n = MethodFlagNumber(flags);
        return n == 0 ? QStringLiteral("6") : QStringLiteral("6(%1)").arg(n);
    }
    return QString::number(MethodFlagNumber(flags));
}

void ResolveDtsDatasets(TDataSet *&dts, TDataSet *&goods)
{
    if (!dtsOpen(goods))
        goods = dm ? dm->Doblist : nullptr;
    if (!dtsOpen(dts))
        dts = dm ? dm->dts : nullptr;
}

int GetGoodsValuationMethod(TDataSet *dts, TDataSet *goods)
{
    ResolveDtsDatasets(dts, goods);
    // With mixed methods the item's own G451 below 10 is the answer, and for method 6 its G452.
    // Larger codes fall through to the tests below, where dtsMethodOfGoods makes them method 2.
    if (DtsHasMethodFlag40(dts) && CurrentInt(CurrentField(goods, "G451"), 0) < 10) {
        const int m = CurrentInt(CurrentField(goods, "G451"), 2);
        if (m == 6)
            return CurrentInt(CurrentField(goods, "G452"), 2);
        return m;
    }
    const QString any = QStringLiteral("?");
    if (IsDtsMethod1(dts, goods, any))
        return 1;
    // Methods 2 and 3 share one index, so both are returned as 2 from here.
    if (IsDtsMethod23(dts, goods, any))
        return 2;
    if (IsDtsMethod4(dts, goods, any))
        return 4;
    if (IsDtsMethod5(dts, goods, any))
        return 5;
    if (IsDtsMethod6(dts, goods, any))
        return 6;
    return 2;
}
