// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/declhelpers.h"

#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/listservices.h"
#include "declaration/model/sheetfill.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"
#include "services/app/cmdline.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QSet>

namespace {

// Without dm, or when CurrentField gives no field, the flag counts as not set, so IsDeclPerevozka
// and its siblings answer false instead of failing.
bool helpersRegBool(const char *name)
{
    TField *f = dm ? CurrentField(dm->decl_reg, name) : nullptr;
    return f && f->AsBoolean();
}

// Runs an optional calculation handler and tells whether there was one. An empty std::function
// throws when called, so it is tested first.
template <typename Handler, typename... Args>
bool helpersRun(const Handler &handler, const char *service, Args &&...args)
{
    if (handler) {
        handler(std::forward<Args>(args)...);
        return true;
    }
    // said once a service (the names are literals)
    static QSet<const char *> s_said;
    // The set compares pointers, not characters, so a service name has to be a literal that lives
    // as long as the program.
    if (!s_said.contains(service)) {
        s_said.insert(service);
        LogMissingReference(QStringLiteral("%1 (расчёт платежей не установлен)").arg(QLatin1String(service)));
    }
    return false;
}

} // namespace

bool IsG420AutoFill()
{
    // The field setting for the declaration type is not enough; type condition 7 has to hold as
    // well.
    return IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG420")) && IsDeclTypeCond7();
}

int GetDealNatureST(const QString &code)
{
    const TRefValue v = RefLookup(QStringLiteral("Sdelka"), QStringLiteral("CODE"), code);
    bool ok = false;
    // An ST that is not a whole number gives 0 too, so the bit tests below treat an unreadable
    // mask like an unknown code.
    const int st = v.text("ST").trimmed().toInt(&ok);
    return v.found() && ok ? st : 0;
}

bool DealNatureHasBits(const QString &code, int bits)
{
    // The whole mask has to be present: ST 3 passes for 1, 2 and 3, while ST 2 fails for 3. An
    // unknown code has ST 0 and fails for any nonzero mask.
    return (GetDealNatureST(code) & bits) == bits;
}

bool IsDealNatureBit1(const QString &code)
{
    return DealNatureHasBits(code, 1);
}
bool IsDealNatureBit2(const QString &code)
{
    return DealNatureHasBits(code, 2);
}

bool CanOmitG22G42()
{
    // The deal nature in G24 counts only while the setting that considers it is on; the mask asked
    // for is 2, so ST 2 and ST 3 both qualify.
    return dm && CfgConsiderDealNature() && IsDealNatureBit2(CurrentText(CurrentField(dm->Decl, "G24")));
}

bool CheckDeclG24Rule()
{
    if (!dm || !CfgConsiderDealNature())
        return false;
    if (IsDealNatureBit1(CurrentText(CurrentField(dm->Decl, "G24"))))
        return true;
    // Reached when mask 1 is not set. Mask 2 then counts only together with the lowest bit of
    // config: with ST 2, config 5 gives true and config 4 gives false.
    return CanOmitG22G42() && (CurrentInt(CurrentField(dm->decl_reg, "config"), 0) & 1);
}

bool HasPercentRate(TDataSet *payments)
{
    if (!payments || !payments->Active())
        return false;
    // The scan moves the caller's dataset and does not put it back: it stops on the row that
    // matched, or at the end when none did. A caller that wants the whole set has to stand on the
    // first row beforehand.
    for (; !payments->Eof(); payments->Next()) {
        if (payments->FieldByName(QStringLiteral("LETTER"))->AsString().isEmpty())
            continue;
        // FindField is used because a table may lack some of these columns; a missing one is
        // passed over, whereas FieldByName above requires LETTER to exist.
        for (const char *name : {"G4731", "G4731_2", "G4731_3"})
            if (TField *f = payments->FindField(QLatin1String(name)); f && f->AsString().contains(u'%'))
                return true;
    }
    return false;
}

bool HasPercentPayment(const QString &nd, int g32)
{
    if (!dm || !dm->decl_G47->Active())
        return false;
    TDataSet *t = dm->decl_G47;
    // the rows of the subset, read without moving the table
    const bool hadRow = !t->IsEmpty();
    // An empty table has no row to come back to, so the bookmark is taken and used only when there
    // was one.
    TBookmark here{};
    if (hadRow)
        here = t->GetBookmark();
    // Bound controls stay quiet while the cursor runs through the table; each way out below has to
    // enable them again, including the one through an exception.
    t->DisableControls();
    bool hit = false;
    try {
        for (t->First(); !t->Eof() && !hit; t->Next()) {
            if (t->FieldByName(QStringLiteral("ND"))->AsString() != nd)
                continue;
            // The goods number -1 switches this test off, so the rows of the whole declaration are
            // considered.
            if (g32 != -1 && t->FieldByName(QStringLiteral("G32"))->AsInteger() != g32)
                continue;
            if (t->FieldByName(QStringLiteral("LETTER"))->AsString().isEmpty())
                continue;
            for (const char *name : {"G4731", "G4731_2", "G4731_3"})
                if (TField *f = t->FindField(QLatin1String(name)); f && f->AsString().contains(u'%'))
                    hit = true;
        }
    } catch (...) {
        t->EnableControls();
        throw;
    }
    // The cursor goes back before the controls are enabled, so they do not show the row where the
    // scan stopped.
    if (hadRow)
        t->GotoBookmark(here);
    t->EnableControls();
    return hit;
}

bool IsG45NotRequiredFor(bool adValorem)
{
    // With the setting on, conditions 46 and 47 suffice whatever the rates are. Condition 45
    // counts only when no percentage rate is present, which the caller has to find out.
    return CfgPP500() && (IsDeclTypeCond47() || IsDeclTypeCond46() || (IsDeclTypeCond45() && !adValorem));
}

bool IsG45NotRequired()
{
    if (!dm)
        return false;
    // The payment rows are scanned only under type condition 45, the one case where the answer
    // depends on them; otherwise false is passed and has no influence.
    const bool adValorem =
        IsDeclTypeCond45() && HasPercentPayment(CurrentText(CurrentField(dm->Decl, "ND")),
                                                CurrentInt(CurrentField(dm->Doblist, "G32"), 0));
    return IsG45NotRequiredFor(adValorem);
}

bool IsCodeIn2710Group(const QString &code)
{
    // Membership goes by prefix and is wider than the name: 2710194210 and 2902200000 belong,
    // 3403990000 belongs, 3403110000 does not.
    return code.startsWith(u"2710") || code.startsWith(u"2902") || code.startsWith(u"340319") ||
           code.startsWith(u"340399");
}

bool IsDeclPerevozka()
{
    return IsDeclTypeCond1() && helpersRegBool("isPerevozka");
}
bool IsDeclVtt()
{
    return IsDeclTypeCond1() && helpersRegBool("isVTT");
}
bool IsDeclOutside()
{
    return IsDeclTypeCond2() && helpersRegBool("isOutside");
}

bool UseNew47RubRules(const QDate &date)
{
    // The switch turns the rules on for any date, even an invalid one. Without it 31 July 2020 is
    // still under the old rules and 1 August 2020 under the new ones.
    return HasSwitch(QStringLiteral("sbori")) || (date.isValid() && date >= QDate(2020, 8, 1));
}

QString GetIdDocKindName(const QString &code)
{
    const TRefValue v = RefLookup(QStringLiteral("nsdul"), QStringLiteral("CODE"), code);
    return v.found() ? v.text("NAME") : QString();
}

QString GetPaymentSign(const QString &code)
{
    const TRefValue v = RefLookup(QStringLiteral("tamplat"), QStringLiteral("CODE"), code);
    // This also covers a classifier that could not be read, so "U" does not prove that the code is
    // absent from it.
    if (!v.found())
        return QStringLiteral("U");
    const QString sign = v.text("PR_PLAT");
    return sign == u"1" ? QString() : sign;
}

QString FormatCargoPlaces(int count)
{
    return QStringLiteral("П/МЕСТ:%1").arg(count);
}

int TrailingNumber(const QString &text)
{
    // Walks back over the ASCII digits at the end of the text: "AB-0123" gives 123, and a text
    // that does not end in a digit gives 0. At most nine digits are converted, which keeps the
    // value within an int.
    int start = int(text.size());
    while (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9')
        --start;
    return start == text.size() ? 0 : text.mid(start, 9).toInt();
}

int CountNumberRange(const QString &first, const QString &last)
{
    // Both ends are counted: "A007" to "A012" is 12 - 7 + 1 = 6, and equal numbers give 1. A last
    // number below the first gives 0. Only the trailing digits matter; the prefixes are not
    // compared.
    const int difference = TrailingNumber(last) - TrailingNumber(first);
    return difference >= 0 ? difference + 1 : 0;
}

QDate GetKdtGoodsDate()
{
    TField *f = dm ? CurrentField(dm->kdt_dob, "G42DATE") : nullptr;
    // The goods record's own date has priority; a null one falls back to the calculation date of
    // the declaration.
    if (f && !f->IsNull())
        return DateTimeToQDate(f->AsDateTime());
    return GetDeclCalcDate();
}

QString GetKdtG420()
{
    if (!dm)
        return QString();
    // The goods record's value wins, and an empty one is taken from G221 of the kdt header.
    const QString g420 = CurrentText(CurrentField(dm->kdt_dob, "G420"));
    return g420.isEmpty() ? CurrentText(CurrentField(dm->kdt, "G221")) : g420;
}

void SetG07Prefix(const QDate &date)
{
    TField *g07 = dm ? dm->Decl->FindField(QStringLiteral("G07")) : nullptr;
    if (!g07 || !dm->Decl->Active())
        return;
    QString customs;
    // A customs code already in the box is kept and only the part after it is rebuilt:
    // "12345678/010124/0000001" with 5 March 2024 becomes "12345678/050324/", so the last part is
    // dropped.
    if (!g07->IsNull())
        customs = g07->AsString().section(u'/', 0, 0);
    if (customs.isEmpty()) {
        const QString post = ListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост"));
        // Zeros are added on the right up to eight characters: "12345" becomes "12345000". A
        // longer code is not cut.
        if (!post.isEmpty())
            customs = post.leftJustified(8, u'0');
    }
    UpdateFieldString(
        g07, customs.isEmpty() ? QString() : QStringLiteral("%1/%2/").arg(customs, date.toString(u"ddMMyy")));
}

TDeclCalcServices &DeclCalcServices()
{
    // One shared table, handed out by reference, so a handler installed later is used from the
    // next call on.
    static TDeclCalcServices s_calcServices;
    return s_calcServices;
}

void CalcRecalcItemDTS()
{
    helpersRun(DeclCalcServices().RecalcItemDTS, "RecalcItemDTS");
}
void CalcDistributeDTSCosts()
{
    helpersRun(DeclCalcServices().DistributeDTSCosts, "DistributeDTSCosts");
}

void CalcDeleteDTSGoodsDetails(int line, int mode)
{
    helpersRun(DeclCalcServices().DeleteDTSGoodsDetails, "DeleteDTSGoodsDetails", line, mode);
}

void CalcRecalcDtsGraphList(int kind)
{
    helpersRun(DeclCalcServices().RecalcDtsGraphList, "RecalcDtsGraphList", kind);
}

bool CalcRecalcDtsForm2ForDate(const QDate &date)
{
    // Tested here and not through helpersRun, because the caller needs the handler's own result.
    // False therefore also means that no handler is installed.
    if (!DeclCalcServices().RecalcDtsForm2ForDate) {
        LogMissingReference(QStringLiteral("RecalcDtsForm2ForDate (расчёт платежей не установлен)"));
        return false;
    }
    return DeclCalcServices().RecalcDtsForm2ForDate(date);
}

void CalcCheckStatisticalValue(TField *g46, double amount, const QString &currency, const QString &word)
{
    helpersRun(DeclCalcServices().CheckStatisticalValue, "CheckStatisticalValue", g46, amount, currency,
               word);
}

void CalcApplyCommodityCode(int mode)
{
    helpersRun(DeclCalcServices().ApplyCommodityCode, "ApplyCommodityCode", mode);
}

void CalcRefreshDTSAfterChange()
{
    // The table is tested before the service, so a declaration without DTS rows does not log a
    // missing handler.
    if (dm && dm->dts->Active() && !dm->dts->IsEmpty())
        helpersRun(DeclCalcServices().RefreshDTSAfterChange, "RefreshDTSAfterChange");
}

// --- boxes the declaration's type leaves empty ---

bool Tdd::HasG14Reference(const QString &text)
{
    return text.contains(QStringLiteral("графу 14 ДТ"));
}

void Tdd::ClearGraphsByDeclType()
{
    QList<int> groups;
    // The outside case is decided first and excludes the others. Under condition 1 the two flags
    // pick the set: isVTT alone clears 2, 21, 25 and 29, isPerevozka alone clears 18 and 26,
    // neither clears group 99, and both together clear nothing.
    if (IsDeclOutside())
        groups = {6, 18, 21, 25, 26, 29};
    else if (IsDeclTypeCond1()) {
        const bool perevozka = IsDeclPerevozka();
        const bool vtt = IsDeclVtt();
        if (!perevozka && vtt)
            groups = {2, 21, 25, 29};
        else if (perevozka && !vtt)
            groups = {18, 26};
        else if (!perevozka && !vtt)
            groups = {99};
    }
    if (groups.isEmpty())
        return;
    for (int group : std::as_const(groups))
        ClearGraphGroup(group);
    // ClearGraphGroup leaves its edits open, so they are posted here once, after the last group.
    // An edit that was already open on these tables is posted along with them.
    for (TDataSet *t : {static_cast<TDataSet *>(m_dm->Decl), static_cast<TDataSet *>(m_dm->decl_reg)})
        if (IsEditState(t->State()))
            t->Post();
    // Transport rows may have been deleted from this table, so it is read again.
    if (m_dm->Decl_dkd->Active())
        m_dm->Decl_dkd->Refresh();
}

void Tdd::ClearGraphGroup(int group)
{
    // A table without a row is left alone, and names the table does not have are skipped.
    const auto clear = [](TDataSet *table, const QStringList &names) {
        if (!table->Active() || table->IsEmpty())
            return;
        for (const QString &name : names)
            if (TField *f = table->FindField(name))
                UpdateFieldString(f, QString());
    };
    // ND is read before the deletion starts, and both ND and NGR have to match, so the rows of
    // other declarations and other boxes stay.
    const auto deleteTransport = [this](const char *ngr) {
        const QString nd = CurrentText(CurrentField(m_dm->Decl, "ND"));
        DeleteRowsWhere(m_dm->Decl_dkd, [&](TDataSet *t) {
            return t->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
                   t->FieldByName(QStringLiteral("NGR"))->AsString() == QLatin1String(ngr);
        });
    };
    // 99 is not a box but stands for every group handled below.
    const bool all = group == 99;
    if (all || group == 2) {
        clear(m_dm->Decl, {QStringLiteral("G022"), QStringLiteral("G023"), QStringLiteral("G024C"),
                           QStringLiteral("G024A"), QStringLiteral("G024B"), QStringLiteral("G021"),
                           QStringLiteral("G021N"), QStringLiteral("G021N1"), QStringLiteral("G027")});
        clear(m_dm->decl_reg, {QStringLiteral("G0231"), QStringLiteral("G0231N"), QStringLiteral("G020"),
                               QStringLiteral("G0281"), QStringLiteral("G0281A"), QStringLiteral("G02822"),
                               QStringLiteral("G0283"), QStringLiteral("G02821"), QStringLiteral("G02823")});
        // Has to follow the clearing above, so that it works on the emptied fields.
        UpdatePartyPrintTexts(2);
    }
    if (all || group == 6)
        clear(m_dm->Decl, {QStringLiteral("G06")});
    if (all || group == 18) {
        deleteTransport("18");
        clear(m_dm->Decl, {QStringLiteral("G180"), QStringLiteral("G181"), QStringLiteral("G182")});
    }
    if (all || group == 21) {
        deleteTransport("21");
        clear(m_dm->Decl, {QStringLiteral("G210"), QStringLiteral("G211"), QStringLiteral("G212")});
    }
    if (all || group == 25)
        clear(m_dm->Decl, {QStringLiteral("G251")});
    if (all || group == 26)
        clear(m_dm->Decl, {QStringLiteral("G261")});
    if (all || group == 29) {
        deleteTransport("29");
        clear(m_dm->Decl, {QStringLiteral("G29")});
    }
}
