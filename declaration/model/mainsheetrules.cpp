// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/ruleguards_p.h"

#include "data/client/cdsquery.h"
#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/listservices.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/sheetfill.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>

#include <optional>

namespace {

using TMainSheetTag = TRuleTag;
using TMainSheetFlag = TRuleFlag;

// The weaker of the two entry tests: it looks at no field. Rules that start with it keep their own
// running flag (s_g12Running and the like) in place of a tag on the changed field.
bool mainSheetFlagsClear()
{
    return RuleFlagsClear();
}

// The entry test of rules that mark the changed field itself. A rule asks it first and then holds
// a TMainSheetTag on the field until it returns, so a write back into that field in the meantime
// does not start the rule again.
bool mainSheetGuard(const TField *field)
{
    return RuleGuard(field);
}

// Reports and returns: the typed value stays in the field and the caller decides whether to go on.
// Rules that have to refuse a value throw EZRNError instead, as DeclG202Change does.
void mainSheetError(const QString &text)
{
    QApplication::beep();
    ShowErrorMsg(text);
}

// A field of the main sheet: Decl, else decl_reg.
TField *mainSheetField(const QString &name)
{
    // Decl is asked first, so a name that both tables have resolves to Decl. A closed or empty
    // table is skipped, so null can also mean that there is no current record, and callers must be
    // ready for it.
    if (!dm)
        return nullptr;
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->decl_reg)})
        if (t->Active() && !t->IsEmpty())
            if (TField *f = t->FindField(name))
                return f;
    return nullptr;
}

QString mainSheetText(const char *name)
{
    return CurrentText(mainSheetField(QLatin1String(name)));
}

// Fills a dependent field when its control may be filled under the type.
void mainSheetFill(const QString &name, const QString &value, int type = -1)
{
    // -1 stands for the type of the current declaration. The settings know a field by "ct" and its
    // name, so G15A is asked for as "ctG15A". An empty value is written too, which is how the
    // rules clear a dependent box.
    if (type == -1)
        type = GetDeclType();
    if (TField *f = mainSheetField(name); f && IsFieldAutoFill(type, QStringLiteral("ct") + name))
        UpdateFieldString(f, value);
}

QDate mainSheetDeclDate()
{
    // Without a date in G542 the answer is an invalid QDate, and the look-ups of rates and customs
    // offices receive it in that form.
    TField *g542 = dm ? CurrentField(dm->Decl, "G542") : nullptr;
    return g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
}

// The rate of a currency to the rouble on the declaration date, as G23 holds it.
QString mainSheetRateText(const QString &currency, const QDate &date)
{
    // An empty text means that there is no rate. Callers test for it and keep the old G23 rather
    // than write a zero.
    const std::optional<double> rate = RefCrossRate(currency, QStringLiteral("643"), date);
    return rate ? FormatAmount(*rate, 4, false) : QString();
}

// The reference mask of a box by the third character of the changed field's name.
bool mainSheetRefersTo(const char *nameField, const QString &changedName)
{
    // Position 2 of the name is the last digit of the box: G024A gives "2", G084A "8" and G144A
    // "4". For G024A the mask becomes "см*гр*2*", which "См. графу 2" matches.
    const QString d = changedName.mid(2, 1);
    return MatchesMask(mainSheetText(nameField).trimmed(), QStringLiteral("см*гр*") + d + u'*');
}

// The rows of the declaration's transport table of one box, each changed and posted.
void mainSheetForTransportRows(const char *ngr, const std::function<void(TDataSet *)> &change)
{
    // A closed table is left closed and nothing happens. The callers ask the user before they come
    // here, so this function asks nothing itself.
    TcdsTable *t = dm->Decl_dkd;
    if (!t->Active())
        return;
    // Read once before the walk; rows of another declaration or another box are passed over by
    // comparing with it.
    const QString nd = CurrentText(CurrentField(dm->Decl, "ND"));
    const bool hadRow = !t->IsEmpty();
    // A bookmark is taken only when there is a row to return to, and it is tested again before
    // use, because the posts in the loop may have changed the set of rows.
    TBookmark here{};
    if (hadRow)
        here = t->GetBookmark();
    t->DisableControls();
    try {
        for (t->First(); !t->Eof(); t->Next()) {
            if (t->FieldByName(QStringLiteral("ND"))->AsString() != nd ||
                t->FieldByName(QStringLiteral("NGR"))->AsString() != QLatin1String(ngr))
                continue;
            change(t);
            // A row that `change` left out of edit state is not posted, so rows that already hold
            // the value cause no write.
            if (IsEditState(t->State()))
                t->Post();
        }
    } catch (...) {
        // The unfinished edit is dropped before the cursor moves back, so the failed row is not
        // carried along. Rows posted earlier in the walk keep their new value.
        CancelDataSet(t);
        if (hadRow && t->BookmarkValid(here))
            t->GotoBookmark(here);
        t->EnableControls();
        throw;
    }
    if (hadRow && t->BookmarkValid(here))
        t->GotoBookmark(here);
    t->EnableControls();
}

// Builds the settings type under which the fields of the transport table are kept. For declaration
// type 2, form 31 (box 18) gives 2 + 31000 + 100000 = 131002 and form 32 (box 21) gives 132002.
int mainSheetDkdSettingsType(int form)
{
    return GetDeclType() + form * 1000 + 100000;
}

// A look-up whose classifier is missing keeps the value as typed.
bool mainSheetCheckCode(TField *field, const char *table, const char *message)
{
    // False covers three cases: an empty value, a classifier that is not there and an unknown
    // code. The user gets a message for the last one alone.
    const QString value = field->AsString();
    if (value.isEmpty())
        return false;
    const TRefValue v = RefLookup(QLatin1String(table), QStringLiteral("CODE"), value);
    if (v.missing())
        return false;
    if (!v.found()) {
        mainSheetError(QString::fromUtf8(message));
        return false;
    }
    return true;
}

// Running flags of the rules that do not tag their field. They belong to the process, not to a
// record, and one flag may serve several fields: s_separateDivisionRunning covers the eight fields
// bound to DeclG022AChange, so a write to one of them from inside the rule does not start it for
// another.
bool s_fillDocKindRunning = false;
bool s_g121Running = false;
bool s_g12Running = false;
bool s_separateDivisionRunning = false;
bool s_g144dRunning = false;
bool s_g30Running = false;
bool s_g070Running = false;
bool s_g271Running = false;
bool s_g3012Running = false;
bool s_onlyOneRunning = false;
bool s_regDataRunning = false;

} // namespace

// --- helpers ---------------------------------------------------------------

bool MatchesMask(const QString &text, const QString &mask)
{
    // Translates the mask into a regular expression. Signs other than the two wildcards are
    // escaped, so the dot in "гр.8" is a plain dot. The mask "см*гр*8*" becomes "см.*гр.*8.*"; a
    // star also matches nothing at all.
    QString pattern;
    for (const QChar c : mask) {
        if (c == u'*')
            pattern += QStringLiteral(".*");
        else if (c == u'?')
            pattern += u'.';
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    // The anchors make the mask cover the whole text, so "гр. 8" does not match "см*гр*8*". The
    // dot also matches line breaks, so a name typed on two lines can still be recognised as a
    // reference.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                                QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::DotMatchesEverythingOption |
                                    QRegularExpression::UseUnicodePropertiesOption);
    return re.match(text).hasMatch();
}

bool CheckCountryCode(TField *field, QString &name)
{
    const QString value = field->AsString();
    if (value.isEmpty())
        return false;
    const TRefValue c = FindCountry(value);
    if (c.missing())
        return false;
    if (!c.found()) {
        name = QStringLiteral("???");
        mainSheetError(QStringLiteral("Код страны не найден в справочнике!"));
        return false;
    }
    name = c.text("KRNAIM");
    // The old tag is put back instead of zero, because the calling rule usually holds its own mark
    // on the same field and still needs it after this call. The restore is repeated for an
    // exception, otherwise the field would stay marked and its rule would be blocked.
    const int tag = field->Tag();
    field->SetTag(1); // the replacement does not run the rule again
    try {
        UpdateFieldString(field, c.text("ABC2").toUpper());
    } catch (...) {
        field->SetTag(tag);
        throw;
    }
    field->SetTag(tag);
    return true;
}

// The reverse look-up. It does not rewrite the name; `code` is set as soon as the classifier
// answers, also when it found nothing.
bool CheckCountryName(TField *field, QString &code)
{
    const QString value = field->AsString();
    if (value.isEmpty())
        return false;
    const TRefValue c = FindCountryByName(value);
    if (c.missing())
        return false;
    code = c.found() ? c.text("ABC2") : QStringLiteral("???");
    if (value != u"РАЗНЫЕ" && code == u"???") {
        mainSheetError(QStringLiteral("Наименование страны не найдено в справочнике!"));
        return false;
    }
    return true;
}

// The code rule for fields with a name field beside them, used by the decl_reg rules. Unlike
// CheckCountryCode it does the writing itself and takes the declaration type from the code field,
// not from the current declaration.
void FillCountryName(TField *codeField, TField *nameField)
{
    if (!mainSheetGuard(codeField))
        return;
    TMainSheetTag tag(codeField);
    const int type = GetComponentDeclType(codeField);
    // A null name field is allowed: the code is then still checked and replaced, and just the name
    // is left out.
    const bool mayFill = nameField && IsFieldAutoFill(type, QStringLiteral("ct") + nameField->FieldName());
    const QString value = codeField->AsString();
    // Emptying the code empties the name as well. An unknown code further down leaves the old name
    // in place.
    if (value.isEmpty()) {
        if (mayFill)
            UpdateFieldString(nameField, QString());
        return;
    }
    const TRefValue c = FindCountry(value);
    if (c.missing())
        return;
    if (!c.found()) {
        mainSheetError(QStringLiteral("Код страны (%1) не найден в справочнике!").arg(value));
        return;
    }
    UpdateFieldString(codeField, c.text("ABC2").toUpper());
    if (mayFill)
        UpdateFieldString(nameField, c.text("KRNAIM"));
}

// Writes the name without asking the fill settings. A code that is not in the classifier clears
// the name, while a missing classifier leaves it alone. The rules of Decl, decl_reg and DECL_G50
// share this function and its flag, so one run cannot start another.
void FillDocKindName(TField *codeField, TField *nameField)
{
    if (s_fillDocKindRunning || !codeField || !nameField)
        return;
    TMainSheetFlag flag(s_fillDocKindRunning);
    const TRefValue v = RefLookup(QStringLiteral("nsdul"), QStringLiteral("CODE"), codeField->AsString());
    if (v.missing())
        return;
    UpdateFieldString(nameField, v.found() ? v.text("NAME") : QString());
}

// Runs `step` with the goods list standing on one item after another. The step works on the
// current row of Doblist, may leave it in edit state (it is posted here) and must not move the
// cursor, or items would be skipped or done twice.
void ForEachGoodsItem(const std::function<void()> &step)
{
    TcdsTable *goods = dm->Doblist;
    if (!goods->Active() || goods->IsEmpty())
        return;
    // A row that the user is still editing is posted before its position is saved, so the walk
    // starts from a list in browse state.
    if (IsEditState(goods->State()))
        goods->Post();
    dm->PushGoodsPosition();
    const TFieldSettingsMemo settings; // every item asks the same ones
    goods->DisableControls();
    // The posts of the walk are gathered into one batch, which EndBatchPost closes.
    // BeginBatchPost, DisableControls and the saved position each need their counterpart on both
    // ways out of the function.
    goods->BeginBatchPost();
    const auto finish = [goods] {
        goods->EnableControls();
        dm->PopGoodsPosition();
    };
    try {
        for (goods->First(); !goods->Eof(); goods->Next()) {
            step();
            if (IsEditState(goods->State()))
                goods->Post();
        }
        goods->EndBatchPost();
    } catch (...) {
        // The half-changed item is dropped first, then the batch is closed. A second failure while
        // closing is swallowed, so that the caller gets the error that stopped the walk.
        CancelDataSet(goods);
        try {
            goods->EndBatchPost(); // what was posted before the failure is kept
        } catch (...) {
        }
        finish();
        throw;
    }
    finish();
}

// Rebuilds the DoblistCC row of the current goods item: the old rows of this ND and G32 go first,
// then at most one new row is added when the countries call for it and a rate is found.
void RefreshCountryRates(const QString &version, const QString &goodsCode, const QString &origin,
                         const QString &dispatch, const QString &trading)
{
    Q_UNUSED(trading);
    if (!mainSheetFlagsClear())
        return;
    TcdsTable *cc = dm->DoblistCC;
    // asked for every goods item's origin: the fields are kept
    thread_local TRuleFields<1> s_declNd({QStringLiteral("ND")});
    thread_local TRuleFields<1> s_goodsG32({QStringLiteral("G32")});
    const QString nd = CurrentText(CurrentRuleField(s_declNd, dm->Decl));
    const int g32 = CurrentInt(CurrentRuleField(s_goodsG32, dm->Doblist), 0);
    // The deletion comes before the tests on purpose of order: an item whose country no longer
    // qualifies returns further down and must be left without a row.
    DeleteRowsWhere(cc, [&](TDataSet *t) {
        return t->FieldByName(QStringLiteral("ND"))->AsString() == nd &&
               t->FieldByName(QStringLiteral("G32"))->AsInteger() == g32;
    });
    // The comparisons below work with the KOD of the country. An origin that the classifier does
    // not know is compared as it was typed, and "000" is treated as "840".
    const TRefValue originCountry = FindCountry(origin);
    QString code = originCountry.found() ? originCountry.text("KOD") : origin;
    if (code == u"000")
        code = QStringLiteral("840");
    static const QStringList s_sameCountry = {QStringLiteral("704"), QStringLiteral("364"),
                                              QStringLiteral("688"), QStringLiteral("496"),
                                              QStringLiteral("784")};
    // the country of dispatch is looked up only when its text does not already match
    const auto dispatchCode = [&dispatch] {
        const TRefValue dispatchCountry = FindCountry(dispatch);
        return dispatchCountry.found() ? dispatchCountry.text("KOD") : dispatch;
    };
    // An empty country of dispatch does not count as the same. Equal texts settle the question at
    // once, and the look-up runs only when they differ, for example when one side holds a letter
    // code and the other a digital one.
    const bool sameCountry =
        !dispatch.isEmpty() && (dispatch.compare(origin, Qt::CaseInsensitive) == 0 || dispatchCode() == code);
    // "840" goes on whatever the country of dispatch is; the listed codes go on only when both
    // countries agree. Origin 704 with dispatch 704 continues, origin 704 with dispatch 156 stops
    // here.
    if (!((sameCountry && s_sameCountry.contains(code)) || code == u"840"))
        return;
    if (!DeclRefData().CountryRate) {
        LogMissingReference(QStringLiteral("IZRNTnvedManager3 (служба товарной номенклатуры)"));
        return;
    }
    const std::optional<QVariantMap> rate = DeclRefData().CountryRate(version, goodsCode, code);
    if (!rate || rate->isEmpty() || !cc->Active())
        return;
    cc->Append();
    cc->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
    cc->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
    cc->FieldByName(QStringLiteral("CODE"))->SetAsString(goodsCode);
    cc->FieldByName(QStringLiteral("PRZ"))->SetAsInteger(30);
    cc->FieldByName(QStringLiteral("CC"))->SetAsString(code);
    // Columns that the table does not have are skipped. The names serve both as field names and as
    // keys of the rate map, so the two must stay the same.
    for (const char *name : {"MIN", "MAX", "TYPEMIN", "TYPEMAX", "SIGN", "SIGN2", "MIN2", "TYPEMIN2"})
        if (TField *f = cc->FindField(QLatin1String(name)))
            f->SetAsVariant(rate->value(QLatin1String(name)));
    cc->Post();
}

void RefillAllGoodsPreferences()
{
    ForEachGoodsItem([] { FillGoodsPreferences(true, dm->Doblist); });
}

// Answers for the current row of Decl_dkd, so it has to be asked again after each move of the
// cursor. Rows of a box other than 18 and 21 have no settings form and may not be filled. For G19
// on a row of box 18 the key is "DECL_DKD(NGR/18):G19".
bool IsDkdFieldAutoFill(const QString &name)
{
    const QString ngr = CurrentText(CurrentField(dm->Decl_dkd, "NGR"));
    int form = 0;
    if (ngr == u"18")
        form = 31;
    else if (ngr == u"21")
        form = 32;
    else
        return false;
    return IsFieldAutoFill(mainSheetDkdSettingsType(form),
                           QStringLiteral("DECL_DKD(NGR/%1):%2").arg(ngr, name));
}

// --- rules of Decl ---------------------------------------------------------

namespace {

// A country code of the header: its name into `nameField`, then (when asked)
// the goods item's country rates and every goods item's box 36.
void mainSheetCountryCodeRule(TField *sender, const char *nameField, bool rates, bool preferences)
{
    if (!mainSheetGuard(sender))
        return;
    // The code and name rules write into each other's fields. Changing G15A fills G15, whose rule
    // wants to fill G15A again; the mark on the sender is what ends this circle.
    TMainSheetTag tag(sender);
    QString name;
    if (!CheckCountryCode(sender, name))
        return;
    if (nameField)
        mainSheetFill(QLatin1String(nameField), name);
    // The rates are renewed for the current goods item alone, with the origin and goods code of
    // that row. They come before the preferences, which are then recalculated for the whole goods
    // list.
    if (rates)
        RefreshCountryRates(dm->GetRateDate(), CurrentText(CurrentField(dm->Doblist, "G33")),
                            CurrentText(CurrentField(dm->Doblist, "G34")), mainSheetText("G15A"),
                            mainSheetText("G11"));
    if (preferences)
        RefillAllGoodsPreferences();
}

// A country name of the header: its code into `codeField` (none: the check only).
void mainSheetCountryNameRule(TField *sender, const char *codeField)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    QString code;
    if (CheckCountryName(sender, code) && codeField)
        mainSheetFill(QLatin1String(codeField), code);
}

} // namespace

void Tdm::DeclG10Change(TField *sender)
{
    mainSheetCountryCodeRule(sender, nullptr, false, false);
}

// G11 has no name field to fill, but the goods item's rates and box 36 are still renewed.
void Tdm::DeclG11Change(TField *sender)
{
    mainSheetCountryCodeRule(sender, nullptr, true, true);
}

void Tdm::DeclG15AChange(TField *sender)
{
    mainSheetCountryCodeRule(sender, "G15", true, true);
}

void Tdm::DeclG15Change(TField *sender)
{
    mainSheetCountryNameRule(sender, "G15A");
}

// The name is checked for its message only; the code that was found is dropped, because no code
// field is given.
void Tdm::DeclG16Change(TField *sender)
{
    mainSheetCountryNameRule(sender, nullptr);
}

// RefreshCountryRates takes nothing from G17A, so the rates stay and just the preferences are
// refilled.
void Tdm::DeclG17AChange(TField *sender)
{
    mainSheetCountryCodeRule(sender, "G17B", false, true);
}

void Tdm::DeclG17BChange(TField *sender)
{
    mainSheetCountryNameRule(sender, "G17A");
}

void Tdm::DeclG182Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    QString name;
    // The order matters: the check may replace the typed code by its two-letter form, so the text
    // is read after it, here and for g182. "00" is not passed on to other fields.
    if (!CheckCountryCode(sender, name) || sender->AsString() == u"00")
        return;
    const QString g182 = sender->AsString();
    // Under this condition the code goes to G212 instead of the transport table, without a
    // question, and only while G212 is empty, so a country that is already there is kept.
    if (IsDeclTypeCond7()) {
        if (mainSheetText("G212").isEmpty())
            mainSheetFill(QStringLiteral("G212"), g182);
        return;
    }
    // The settings are asked before the user: where the column may not be filled, no question
    // appears.
    if (IsFieldAutoFill(mainSheetDkdSettingsType(31), QStringLiteral("DECL_DKD(NGR/18):G212")) &&
        AskYesNo(QStringLiteral("Изменить таблицу по графе 18")))
        mainSheetForTransportRows(
            "18", [&](TDataSet *t) { UpdateFieldString(t->FieldByName(QStringLiteral("G212")), g182); });
}

void Tdm::DeclG212Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    QString name;
    // With condition 7 the check and the two-letter replacement still happen, but no rows of box
    // 21 are offered for change.
    if (!CheckCountryCode(sender, name) || sender->AsString() == u"00" || IsDeclTypeCond7())
        return;
    const QString g212 = sender->AsString();
    if (IsFieldAutoFill(mainSheetDkdSettingsType(32), QStringLiteral("DECL_DKD(NGR/21):G212")) &&
        AskYesNo(QStringLiteral("Изменить таблицу по графе 21")))
        mainSheetForTransportRows(
            "21", [&](TDataSet *t) { UpdateFieldString(t->FieldByName(QStringLiteral("G212")), g212); });
}

namespace {

// G251 and G261: the kind of transport and the rows of its box.
void mainSheetTransportKind(TField *sender, bool border)
{
    const QString value = sender->AsString();
    if (value.isEmpty() || value == u"00")
        return;
    const TRefValue kind = RefLookup(QStringLiteral("Vidtrans"), QStringLiteral("CODE"), value);
    if (kind.missing())
        return;
    if (!kind.found()) {
        mainSheetError(QStringLiteral("Код вида транспорта не найден в справочнике!"));
        return;
    }
    // For the border box the code has been checked by now, but with condition 7 or kind "55" the
    // rows of box 21 keep their own kind of transport.
    if (border && (IsDeclTypeCond7() || value == u"55"))
        return;
    const char *ngr = border ? "21" : "18";
    if (IsFieldAutoFill(mainSheetDkdSettingsType(border ? 32 : 31),
                        QStringLiteral("DECL_DKD(NGR/%1):VIDTRANS").arg(QLatin1String(ngr))) &&
        AskYesNo(QStringLiteral("Изменить таблицу по графе %1").arg(QLatin1String(ngr))))
        mainSheetForTransportRows(
            ngr, [&](TDataSet *t) { UpdateFieldString(t->FieldByName(QStringLiteral("VIDTRANS")), value); });
}

} // namespace

void Tdm::DeclG251Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    mainSheetTransportKind(sender, true);
}

void Tdm::DeclG261Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    mainSheetTransportKind(sender, false);
}

// Bound with the validate switch, unlike most rules here, and it throws on an unknown abbreviation
// instead of showing a message.
void Tdm::DeclG202Change(TField *sender)
{
    if (!mainSheetGuard(sender) || sender->AsString().isEmpty())
        return;
    TMainSheetTag tag(sender);
    const TRefValue terms =
        RefLookup(QStringLiteral("Uslpost"), QStringLiteral("KRNAIM"), sender->AsString());
    if (terms.missing())
        return;
    if (!terms.found()) {
        QApplication::beep();
        throw EZRNError(QStringLiteral("Аббревиатура условий поставки не найдена в справочнике!"));
    }
    if (!dts->Active() || dts->IsEmpty())
        return;
    // The fill settings are those of the customs value sheet, chosen by its Form, not those of the
    // declaration. The terms go to the current dts row alone.
    if (IsFieldAutoFill(GetDtsKindSettingsType(CurrentInt(CurrentField(dts, "Form"), 0)),
                        QStringLiteral("ctD202")))
        if (TField *d202 = dts->FindField(QStringLiteral("D202")))
            UpdateFieldString(d202, sender->AsString());
}

void Tdm::DeclG24Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    // The result is not needed: the rule exists for the message, and an unknown code stays in the
    // field.
    mainSheetCheckCode(sender, "Sdelka", "Код характера сделки не найден в справочнике!");
}

void Tdm::DeclG533Change(TField *sender)
{
    if (!mainSheetGuard(sender) || sender->AsString().isEmpty())
        return;
    TMainSheetTag tag(sender);
    if (!DeclRefData().CustomsOfficeName) {
        LogMissingReference(QStringLiteral("Ktam"));
        return;
    }
    // The name is looked up for the declaration date, since the answer can depend on it. An empty
    // name counts as an unknown office and leaves G531 as it was.
    const QString name = DeclRefData().CustomsOfficeName(sender->AsString(), mainSheetDeclDate());
    if (name.isEmpty()) {
        mainSheetError(QStringLiteral("Код таможни не найден в справочнике!"));
        return;
    }
    if (IsFieldAutoFill(GetComponentDeclType(sender), QStringLiteral("ctG531")))
        if (TField *g531 = FindSheetField(GetTableDocKind(sender), QStringLiteral("G531"), false))
            UpdateFieldString(g531, name);
}

QString Tdm::GetGoodsCurrency()
{
    // The leading :: is needed: without it the member would call itself without end.
    return ::GetGoodsCurrency();
}

// A new invoice currency first becomes a letter code, then sets the rate in G23, and then goes
// through the goods list, where an item with a customs value sheet is recalculated and one without
// has its amount converted from the previous currency. The previous currency comes from
// LastValues, so DeclBeforeEdit must have stored it before the change.
void Tdm::DeclG221Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    const QDate date = mainSheetDeclDate();
    if (!sender->AsString().isEmpty()) {
        if (sender->AsString() == u"810" &&
            AskYesNo(QStringLiteral(
                "Внимание! В качестве рубля используется валюта с кодом 643. Заменить значение "
                "графы 22.1 на \"643\"")))
            UpdateFieldString(sender, QStringLiteral("643"));
        // Runs after either answer to the question above. From here on the field holds the letter
        // code, and the rate and the goods items are worked out from that.
        UpdateFieldString(sender, RefCurrencyLetter(sender->AsString()));
        const QString rate = mainSheetRateText(sender->AsString(), date);
        // Without a rate nothing can be converted. The rule stops before the goods items and
        // before LastValues is updated, so the next change still converts from the currency in
        // which the amounts stand.
        if (rate.isEmpty())
            return;
        mainSheetFill(QStringLiteral("G23"), rate);
    } else {
        mainSheetFill(QStringLiteral("G23"), QString());
    }

    // Must be read before the walk: the last line of the rule overwrites this entry with the new
    // currency.
    const QString previous = ListValue(LastValues(), QStringLiteral("G221"));
    const QString current = sender->AsString();
    const int type = GetDeclType();
    // The question is put at most once per change of currency, however many items there are; the
    // answer then serves the items that follow.
    int answer = 0; // 0 not asked, 1 yes, 2 no
    // the declaration's type and settings stay as they are over the items: asked once
    std::optional<bool> type252, fillG42, fillG420;
    // Asks on first need and remembers the answer. A list in which each item has its own sheet
    // returns earlier and does not ask these settings at all.
    const auto once = [](std::optional<bool> &known, const auto &ask) {
        if (!known)
            known = ask();
        return *known;
    };
    ForEachGoodsItem([&] {
        const QString any = QStringLiteral("?");
        const bool hasSheet = dts_dob->Active() && !dts_dob->IsEmpty();
        // The sheet's method decides. Methods 2 and 3 leave the item as it is; methods 1 and 6 may
        // get the new currency and are then recalculated, also when the user answered no.
        if (hasSheet && (IsCurDtsMethod1(any) || IsCurDtsMethod23(any) || IsCurDtsMethod6(any))) {
            if (IsCurDtsMethod23(any))
                return;
            const QString sheetCurrency = CurrentText(CurrentField(dts_dob, "D113KV"));
            // The user is asked when the sheet followed the old currency and now differs from the
            // goods currency. After a change from USD to EUR a sheet in USD raises the question, a
            // sheet in GBP does not.
            if (answer == 0 && !RefSameCurrency(sheetCurrency, ::GetGoodsCurrency()) &&
                RefSameCurrency(sheetCurrency, previous))
                answer =
                    AskYesNo(QStringLiteral("Изменить также код валюты во всех товарах по ДТС?")) ? 1 : 2;
            if (answer == 1) {
                SetDtsCurrency(current);
                // The rate goes into D113K only when the sheet really holds the new currency after
                // the call, so a rate is not put beside a currency it does not belong to.
                if (RefSameCurrency(CurrentText(CurrentField(dts_dob, "D113KV")), current))
                    if (TField *d113k = dts_dob->FindField(QStringLiteral("D113K")))
                        UpdateFieldString(d113k, mainSheetText("G23"));
                if (IsEditState(dts_dob->State()))
                    dts_dob->Post();
            }
            CalcRecalcItemDTS();
            return;
        }
        if (once(type252, [] { return IsDeclType252(); })) {
            TField *g45d = Doblist->FieldByName(QStringLiteral("G45D"));
            // No conversion result leaves the amount as it stands. The new G45D has to be in place
            // before G42 is set from it.
            if (const auto converted =
                    ConvertAmountText(previous, current, date, g45d->AsFloat(), GetAmountDecimals()))
                UpdateFieldString(g45d, *converted);
            dd->SetG42ForType252();
        } else if (once(fillG42, [type] { return IsFieldAutoFill(type, QStringLiteral("ctG42")); })) {
            // Where G420 may be filled, the item carries a currency of its own: it gets the new
            // one only if it has none, and the amount is not converted. Otherwise G42 is stated in
            // the header currency and is converted from the previous one.
            if (once(fillG420, [] { return IsG420AutoFill(); })) {
                if (TField *g420 = Doblist->FindField(QStringLiteral("G420")); g420 && g420->IsNull())
                    UpdateFieldString(g420, current);
            } else {
                TField *g42 = Doblist->FieldByName(QStringLiteral("G42"));
                if (!g42->IsNull())
                    if (const auto converted =
                            ConvertAmountText(previous, current, date, g42->AsFloat(), GetAmountDecimals()))
                        UpdateFieldString(g42, *converted);
            }
        }
    });
    // This replaces the position that ForEachGoodsItem has just restored: after a change of
    // currency the list stands on its first item.
    if (Doblist->Active())
        Doblist->First();
    SetListValue(LastValues(), QStringLiteral("G221"), current);
}

void Tdm::DeclG23Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    const int type = GetDeclType();
    // The goods values are recalculated from the invoice only when there is no customs value
    // sheet, because with one the values follow from the sheet.
    if (!IsDeclTypeCond7() && !sender->IsNull() && (!dts->Active() || dts->IsEmpty()) &&
        IsFieldAutoFill(type, QStringLiteral("ctG45"))) {
        TField *g221 = Decl->FindField(QStringLiteral("G221"));
        // A tag above zero on G221 shows that this change came from DeclG221Change. That rule
        // converts G42 itself afterwards, so a recalculation now would use amounts still in the
        // old currency; it is left out when G42 is one of the filled fields.
        const bool currencyRuleRunning = g221 && g221->Tag() > 0;
        if (!(currencyRuleRunning && IsFieldAutoFill(type, QStringLiteral("ctG42"))))
            ForEachGoodsItem([] { RecalcGoodsValueFromInvoice(); });
    }
    // The rate kept here comes from the reference, not from the typed G23, so the two can differ.
    // Fifteen significant digits preserve what a double reliably holds.
    const std::optional<double> rate =
        RefCrossRate(mainSheetText("G221"), QStringLiteral("643"), mainSheetDeclDate());
    SetListValue(LastValues(), QStringLiteral("КурсВалюты"),
                 rate ? QString::number(*rate, 'g', 15) : QString());
}

// Serves both G542 and G5421. One of them is the date of calculation and carries the date on to
// the other documents; the other one just renews the rate, the version mark and CalcDate.
void Tdm::DeclG542Change(TField *sender)
{
    if (!mainSheetGuard(sender) || sender->AsString().isEmpty())
        return;
    TMainSheetTag tag(sender);
    const int type = GetDeclType();
    // The second date counts with condition 33, and with condition 24 unless "РеимпортРасчетДата"
    // is "Да". Then a change of G5421 gives calcDate true and a change of G542 false; in the other
    // cases it is the reverse.
    const bool secondDate =
        IsDeclTypeCond33() ||
        (IsDeclTypeCond24() && ListValue(ProgramSettings(), QStringLiteral("РеимпортРасчетДата")) != u"Да");
    const bool isG5421 = sender->FieldName().compare(u"G5421", Qt::CaseInsensitive) == 0;
    const bool calcDate = isG5421 ? secondDate : !secondDate;
    const QDate date = DateTimeToQDate(sender->AsDateTime());

    if (calcDate && IsFieldAutoFill(type, QStringLiteral("ctG07")) &&
        GetFieldDefaultText(type, QStringLiteral("ctG07")) == u"*")
        SetG07Prefix(date);
    // The rate is taken for GetDeclCalcDate and not for the date just typed, because the changed
    // field may not be the one that counts. No currency clears G23; a currency without a rate
    // leaves it.
    if (IsFieldAutoFill(type, QStringLiteral("ctG23"))) {
        const QString currency = ::GetGoodsCurrency();
        if (currency.isEmpty())
            mainSheetFill(QStringLiteral("G23"), QString());
        else if (const QString rate = mainSheetRateText(currency, GetDeclCalcDate()); !rate.isEmpty())
            mainSheetFill(QStringLiteral("G23"), rate);
    }
    // an old date that cannot be read counts as a change
    bool changed = true;
    try {
        const QVariant old = sender->OldValue();
        const QDate oldDate = old.typeId() == QMetaType::QDateTime ? old.toDateTime().date() : old.toDate();
        // A first date is no change: a null or blank old value gives false, and so does the same
        // day with another time, since only dates are compared.
        changed = !old.isNull() && !old.toString().trimmed().isEmpty() && oldDate != date;
    } catch (const std::exception &) {
    }
    if (changed)
        if (TField *version = Decl->FindField(QStringLiteral("Version")))
            UpdateFieldString(version, QStringLiteral("DATECHANGE"));
    // CalcDate takes G542 also when the rule was started by G5421.
    if (Peni->Active() && !Peni->IsEmpty())
        if (TField *calc = Peni->FindField(QStringLiteral("CalcDate")))
            UpdateFieldString(calc, mainSheetText("G542"));
    if (!calcDate)
        return;
    const QString nd = CurrentText(CurrentField(Decl, "ND"));
    // Writes the date into one column of the rows of this declaration. In a table without an ND
    // field no row is filtered out. An error drops the unfinished row, switches the controls on
    // again and goes on to the caller.
    const auto setAll = [&](TcdsTable *t, const char *name) {
        if (!t->Active() || t->IsEmpty() || !t->FindField(QLatin1String(name)))
            return;
        t->DisableControls();
        try {
            for (t->First(); !t->Eof(); t->Next()) {
                if (t->FindField(QStringLiteral("ND")) &&
                    t->FieldByName(QStringLiteral("ND"))->AsString() != nd)
                    continue;
                UpdateFieldDateTime(t->FieldByName(QLatin1String(name)), QDateToDateTime(date));
                if (IsEditState(t->State()))
                    t->Post();
            }
        } catch (...) {
            CancelDataSet(t);
            t->EnableControls();
            throw;
        }
        t->EnableControls();
    };
    setAll(opis_h, "DLIST");
    if (dts->Active() && !dts->IsEmpty()) {
        if (TField *d10b2 = dts->FindField(QStringLiteral("D10B2")))
            UpdateFieldDateTime(d10b2, QDateToDateTime(date));
        // A sheet of form 2 is first recalculated for the date. If that does not succeed, or the
        // form is another, the costs are distributed instead, so one of the two takes effect.
        if (!(IsDtsForm2(dts) && CalcRecalcDtsForm2ForDate(date)))
            CalcDistributeDTSCosts();
    }
    setAll(Decl_PP, "DATPOSTD");
}

void Tdm::DeclG121Change(TField *sender)
{
    // The rule rewrites its own field with the letter code, which starts it again; the flag ends
    // that second run at once.
    if (s_g121Running || !mainSheetFlagsClear())
        return;
    TMainSheetFlag flag(s_g121Running);
    if (!sender->AsString().isEmpty())
        UpdateFieldString(sender, RefCurrencyLetter(sender->AsString()));
}

void Tdm::DeclG12Change(TField *sender)
{
    if (s_g12Running || !mainSheetFlagsClear() || IsDeclTypeCond7())
        return;
    TMainSheetFlag flag(s_g12Running);
    // A currency without an amount makes no sense here, so it goes with the amount. A filled G12
    // changes nothing in G121.
    if (sender->AsString().isEmpty())
        if (TField *g121 = sender->DataSet()->FindField(QStringLiteral("G121")))
            UpdateFieldString(g121, QString());
}

namespace {

// Category (A) and OKATO (B) codes of a participant and the boxes that refer to it.
void mainSheetPartyCode(TField *sender, const char *table, const char *message, QChar letter)
{
    const QString value = sender->AsString();
    if (!value.isEmpty() && table) {
        const TRefValue v = RefLookup(QLatin1String(table), QStringLiteral("CODE"), value);
        if (v.missing())
            return;
        if (!v.found()) {
            mainSheetError(QString::fromUtf8(message));
            return;
        }
    }
    if (mainSheetRefersTo("G092", sender->FieldName()))
        mainSheetFill(QStringLiteral("G094") + letter, value);
    if (mainSheetRefersTo("G142", sender->FieldName()))
        mainSheetFill(QStringLiteral("G144") + letter, value);
}

} // namespace

void Tdm::DeclG024AChange(TField *sender)
{
    // An emptied category code ends here and is not passed on, and the same holds for the B code.
    // DeclG024CChange and DeclG021Change do pass an empty value.
    if (!mainSheetGuard(sender) || sender->AsString().isEmpty())
        return;
    TMainSheetTag tag(sender);
    mainSheetPartyCode(sender, "Katfirm", "Код категории не найден в справочнике!", u'A');
}

void Tdm::DeclG024BChange(TField *sender)
{
    if (!mainSheetGuard(sender) || sender->AsString().isEmpty())
        return;
    TMainSheetTag tag(sender);
    mainSheetPartyCode(sender, "okato", "Код ОКАТО не найден в справочнике!", u'B');
}

void Tdm::DeclG024CChange(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    mainSheetPartyCode(sender, nullptr, nullptr, u'C');
}

void Tdm::DeclG021Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    if (mainSheetRefersTo("G092", sender->FieldName()))
        mainSheetFill(QStringLiteral("G091"), sender->AsString());
    if (mainSheetRefersTo("G142", sender->FieldName()))
        mainSheetFill(QStringLiteral("G141"), sender->AsString());
}

namespace {

// The first of the boxes whose reference mask ("см*гр*" + box + "*") the
// trimmed name matches, as its two digits; empty for none.
QString mainSheetReferredBox(TField *nameField, const QList<int> &boxes)
{
    const QString name = nameField->AsString().trimmed();
    // The order of `boxes` decides when the text fits more than one mask: with 8 before 2, "См.
    // графу 8, п. 2" gives "08". The two digits are needed to build field names such as G081.
    for (int box : boxes)
        if (MatchesMask(name, QStringLiteral("см*гр*%1*").arg(box)))
            return QStringLiteral("%1").arg(box, 2, 10, QLatin1Char('0'));
    return QString();
}

} // namespace

void Tdm::DeclG092Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    // Box 8 is tried first, then 2, then 14. A name that is no reference leaves the other fields
    // of box 9 as they were typed.
    const QString box = mainSheetReferredBox(sender, {8, 2, 14});
    if (box.isEmpty())
        return;
    // box 14's code and person fields come over only where it has them
    const bool onlySet = box == u"14";
    // The source name is put together from the box and the suffix: "08" with "4A" reads G084A.
    // With skipNull a missing or null source keeps the target; otherwise the target is emptied
    // along with it.
    const auto copy = [&](const QString &target, const char *suffix, bool skipNull) {
        TField *from = mainSheetField(QStringLiteral("G") + box + QLatin1String(suffix));
        if (!(skipNull && (!from || from->IsNull())))
            mainSheetFill(target, CurrentText(from));
    };
    copy(QStringLiteral("G091"), "1", onlySet);
    mainSheetFill(QStringLiteral("G093"), QString());
    copy(QStringLiteral("G094A"), "4A", onlySet);
    copy(QStringLiteral("G094B"), "4B", onlySet);
    copy(QStringLiteral("G094C"), "4C", false);
}

void Tdm::DeclG142Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    // Here box 9 may be the source, while DeclG092Change accepts 14 as its source. All values are
    // copied, also empty ones.
    const QString box = mainSheetReferredBox(sender, {8, 2, 9});
    if (box.isEmpty())
        return;
    const auto source = [&](const char *suffix) {
        return CurrentText(mainSheetField(QStringLiteral("G") + box + QLatin1String(suffix)));
    };
    mainSheetFill(QStringLiteral("G141"), source("1"));
    mainSheetFill(QStringLiteral("G143"), QString());
    mainSheetFill(QStringLiteral("G144A"), source("4A"));
    mainSheetFill(QStringLiteral("G144B"), source("4B"));
    mainSheetFill(QStringLiteral("G144C"), source("4C"));
    // The fields of box 14 that are not copied are emptied, so that no details of the former
    // person remain. Clearing G144D also starts DeclG144DChange, which clears G144D1.
    mainSheetFill(QStringLiteral("G144D"), QString());
    mainSheetFill(QStringLiteral("G145"), QString());
}

void Tdm::DeclG022AChange(TField *sender)
{
    if (s_separateDivisionRunning || !mainSheetFlagsClear())
        return;
    TMainSheetFlag flag(s_separateDivisionRunning);
    // The box comes from the field name: G022A and G023A both give "02" and the target G024P. It
    // becomes "1" when at least one of the two holds more than blanks, else "0".
    const QString box = sender->FieldName().mid(1, 2);
    const QString target = (QStringLiteral("G") + box + QStringLiteral("4P"));
    if (!IsFieldAutoFill(GetDeclType(), QStringLiteral("ct") + target))
        return;
    const QString joined = CurrentText(mainSheetField((QStringLiteral("G") + box + QStringLiteral("2A")))) +
                           CurrentText(mainSheetField((QStringLiteral("G") + box + QStringLiteral("3A"))));
    if (TField *f = mainSheetField(target))
        UpdateFieldString(f, joined.trimmed().isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
}

void Tdm::DeclG144DChange(TField *sender)
{
    if (s_g144dRunning || !mainSheetFlagsClear())
        return;
    TMainSheetFlag flag(s_g144dRunning);
    if (sender->AsString().isEmpty())
        if (TField *d1 = mainSheetField(QStringLiteral("G144D1")))
            UpdateFieldString(d1, QString());
}

void Tdm::DeclG30Change(TField *sender)
{
    if (s_g30Running || !mainSheetFlagsClear() || !IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG30A")))
        return;
    TMainSheetFlag flag(s_g30Running);
    const TRefValue store = RefLookup(QStringLiteral("Sklads"), QStringLiteral("NLIC"), sender->AsString());
    if (store.missing())
        return;
    QString kind = store.found() ? store.text("TYPE").trimmed() : QString();
    // "ТС" is kept only when the register says so. An unknown number, an empty one and another
    // type all end as "СВХ".
    if (kind != u"СВХ" && kind != u"ТС")
        kind = QStringLiteral("СВХ");
    if (TField *g30a = mainSheetField(QStringLiteral("G30A")))
        UpdateFieldString(g30a, kind);
}

void Tdm::DeclG5451Change(TField *sender)
{
    FillDocKindName(sender, mainSheetField(QStringLiteral("G5451NAME")));
}

namespace {

void mainSheetDocIdChange(TField *sender, const char *id, const char *idType)
{
    if (!mainSheetFlagsClear() || !RuleStateOk(sender))
        return;
    // Compared with the value from before the edit, so a number that is typed back to its old text
    // keeps the document identifiers. A real change clears them, because they belong to the former
    // document.
    if (sender->AsString() == sender->OldValue().toString())
        return;
    for (const char *name : {id, idType})
        if (TField *f = dm->decl_reg->FindField(QLatin1String(name));
            f && dm->decl_reg->Active() && !dm->decl_reg->IsEmpty())
            UpdateFieldString(f, QString());
}

} // namespace

void Tdm::G54DOnChange(TField *sender)
{
    mainSheetDocIdChange(sender, "G54DOCID_D", "G54DOCIDTYPE_D");
}

void Tdm::G54BOnChange(TField *sender)
{
    mainSheetDocIdChange(sender, "G54DOCID_B", "G54DOCIDTYPE_B");
}

void Tdm::DeclSkladDataChange(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    if (!Peni->Active() || Peni->IsEmpty() || sender->IsNull())
        return;
    TField *days = Peni->FindField(QStringLiteral("days"));
    TField *payDate = Peni->FindField(QStringLiteral("PayDate"));
    if (!days || !payDate)
        return;
    // The payment date is the storage date plus `days`: 01.03 with 15 days gives 16.03.
    const QDate date = DateTimeToQDate(sender->AsDateTime()).addDays(days->AsInteger());
    // PayDate may be a date column or a text column; the text gets the form dd.MM.yyyy.
    if (IsDateTimeField(payDate))
        UpdateFieldDateTime(payDate, QDateToDateTime(date));
    else
        UpdateFieldString(payDate, date.toString(u"dd.MM.yyyy"));
}

void Tdm::DeclG281Change(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    const QString text = sender->AsString();
    // Texts of up to 8 characters are not checked.
    if (text.size() <= 8)
        return;
    // '#' stands for the mask's one-character '?'
    const auto mask = [](const char *m) { return QString::fromLatin1(m).replace(u'#', u'?'); };
    bool ok = true;
    // Two forms are recognised by where the first slash stands. After one character, the second
    // part decides: "1/12345678/000/1234567890" is measured against eight places, a longer second
    // part against ten. After eight characters the form is "12345678/1234/1234/1/1". Other texts
    // pass, and the masks count characters, so letters fit as well.
    if (MatchesMask(text, mask("#/*"))) {
        const QString second = text.section(u'/', 1, 1);
        ok = MatchesMask(text, second.size() == 8 ? mask("#/########/###/##########")
                                                  : mask("#/##########/###/##########"));
    } else if (MatchesMask(text, mask("########/*"))) {
        ok = MatchesMask(text, mask("########/####/####/#/#"));
    }
    if (!ok)
        ShowErrorMsg(QStringLiteral("Неверный формат паспорта сделки"));
}

// --- rules of decl_reg -----------------------------------------------------

void Tdm::decl_regCountryChange(TField *sender)
{
    // Derives the name field: G0231 gives G0231N, while G0231A and G0231AA both give G0231AN. If
    // the table has no such field, FillCountryName gets null and only checks the code.
    QString name = sender->FieldName().toUpper();
    if (name.endsWith(u"AA"))
        name = name.left(name.size() - 1) + u'N';
    else
        name += u'N';
    FillCountryName(sender, sender->DataSet()->FindField(name));
}

void Tdm::decl_regDocKindChange(TField *sender)
{
    FillDocKindName(sender, sender->DataSet()->FindField(sender->FieldName() + u'A'));
}

void Tdm::decl_regG070Change(TField *)
{
    if (s_g070Running || !mainSheetFlagsClear())
        return;
    TMainSheetFlag flag(s_g070Running);
    // A warning only: the new kind is kept. A null Status counts as 0 and gives none.
    if (CurrentInt(CurrentField(Decl, "Status"), 0) >= 128)
        ShowWarningMsg(
            QStringLiteral("Внимание! По данной декларации открыта процедура ЭД. Изменение вида ДТ может "
                           "привести к смене типа процедуры.\r\nСм. ЭД - Список процедур (Alt+R)"));
}

void Tdm::decl_regG270Change(TField *sender)
{
    if (!mainSheetGuard(sender) || sender->AsString().isEmpty())
        return;
    TMainSheetTag tag(sender);
    const QString value = sender->AsString();
    if (value == u"31" || value == u"41") {
        const TRefValue v =
            RefLookup(QStringLiteral("kl270"), {QStringLiteral("TYPE"), QStringLiteral("CODE")},
                      {QStringLiteral("27"), value});
        // An entry that is not found and a missing classifier end alike, without a message, and
        // G27 stays.
        if (!v.found())
            return;
        QString name = v.text("NAME");
        // The classifier text may name either party; the replacement settles it by condition 1,
        // whichever word it held. It applies to "31" alone, "41" is taken as it is.
        if (value == u"31") {
            if (IsDeclTypeCond1())
                name.replace(QStringLiteral("отправителя"), QStringLiteral("получателя"));
            else
                name.replace(QStringLiteral("получателя"), QStringLiteral("отправителя"));
        }
        mainSheetFill(QStringLiteral("G27"), name);
    } else if (value == u"11" || value == u"21") {
        // A default only: a value that is already in G2710 is not touched.
        if (TField *g2710 = mainSheetField(QStringLiteral("G2710")); g2710 && g2710->IsNull())
            UpdateFieldString(g2710, QStringLiteral("2"));
    }
}

void Tdm::decl_regG271Change(TField *sender)
{
    if (s_g271Running || !mainSheetFlagsClear())
        return;
    TMainSheetFlag flag(s_g271Running);
    // What the code means depends on G270: with "61" it is a country, with "51" a railway station.
    // For other kinds G27 keeps its text. An unknown code warns and also leaves it.
    const QString kind = mainSheetText("G270");
    TField *g27 = mainSheetField(QStringLiteral("G27"));
    if (!g27)
        return;
    if (kind == u"61") {
        const TRefValue c = FindCountry(sender->AsString());
        if (c.found())
            UpdateFieldString(g27, c.text("KRNAIM"));
        else if (!c.missing())
            ShowWarningMsg(QStringLiteral("Код страны не найден в справочнике!"));
    } else if (kind == u"51") {
        const TRefValue s = RefLookup(QStringLiteral("RWStat"), QStringLiteral("CODE"), sender->AsString());
        if (s.found())
            UpdateFieldString(g27, s.text("NAME"));
        else if (!s.missing())
            ShowWarningMsg(
                QStringLiteral("Код ж/д станции не найден в справочнике не найден в справочнике!"));
    }
}

void Tdm::decl_regG3012Change(TField *sender)
{
    if (s_g3012Running || !mainSheetFlagsClear() ||
        !IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG30121")))
        return;
    TMainSheetFlag flag(s_g3012Running);
    TField *target = sender->DataSet()->FindField(QStringLiteral("G30121"));
    if (!target)
        return;
    if (sender->IsNull()) {
        SetFieldString(target, QString());
        return;
    }
    if (!DeclRefData().CustomsOfficeCountry) {
        LogMissingReference(QStringLiteral("CustomsOfficeCountry"));
        return;
    }
    if (const std::optional<QString> country = DeclRefData().CustomsOfficeCountry(sender->AsString())) {
        // SetFieldString is a plain write, so the record is put into edit state first. No answer
        // for the office leaves the old country.
        EditDataSet(sender->DataSet());
        SetFieldString(target, *country); // written also when it is the same
    }
}

void Tdm::decl_regONLYONEGDSChange(TField *sender)
{
    if (s_onlyOneRunning || !mainSheetFlagsClear())
        return;
    TMainSheetFlag flag(s_onlyOneRunning);
    // Taking the mark off changes the field again; the flag keeps that from starting a second run.
    // With one item or a closed goods list the mark is accepted.
    if (sender->AsBoolean() && Doblist->Active() && Doblist->RecordCount() > 1) {
        ShowWarningMsg(
            QStringLiteral("Внимание! В декларации более одного товара! Этот признак можно поставить только "
                           "на ВТТ с одним товаром!"));
        sender->SetAsBoolean(false);
    }
}

void Tdm::dsDecl_regDataChange(TField *field)
{
    // No field means that the record moved or was reloaded, not that a box was edited, so no texts
    // are made.
    if (s_regDataRunning || !mainSheetFlagsClear() || !field)
        return;
    // These names carry the same box digits as the fields that matter below. Without the exception
    // a change of G02 itself would start UpdatePartyPrintTexts(2).
    static const QStringList s_own = {QStringLiteral("G02"),       QStringLiteral("G08"),
                                      QStringLiteral("G09"),       QStringLiteral("G14"),
                                      QStringLiteral("G02BOTTOM"), QStringLiteral("G08BOTTOM"),
                                      QStringLiteral("G09BOTTOM"), QStringLiteral("G14BOTTOM")};
    const QString name = field->FieldName().toUpper();
    if (s_own.contains(name))
        return;
    TMainSheetFlag flag(s_regDataRunning);
    const QString box = name.mid(1, 2);
    if (box == u"02")
        UpdatePartyPrintTexts(2);
    else if (box == u"08")
        UpdatePartyPrintTexts(8);
    else if (box == u"09")
        UpdatePartyPrintTexts(9);
    else if (box == u"14")
        UpdatePartyPrintTexts(14);
}

// --- record events ---------------------------------------------------------

void Tdm::DeclAfterInsert(TDataSet *dataSet)
{
    DeclBeforeEdit(dataSet);
}

// Takes the snapshot that the currency rules need: the currency and rate before the change.
// DeclG221Change reads it as the currency to convert from. During a copy or under a change lock
// the stored values stay.
void Tdm::DeclBeforeEdit(TDataSet *)
{
    if (Copying() || ChangeLock())
        return;
    const QString g221 = CurrentText(CurrentField(Decl, "G221"));
    SetListValue(LastValues(), QStringLiteral("G221"), g221);
    const std::optional<double> rate =
        g221.isEmpty() ? std::nullopt : RefCrossRate(g221, QStringLiteral("643"), mainSheetDeclDate());
    SetListValue(LastValues(), QStringLiteral("КурсВалюты"),
                 rate ? QString::number(*rate, 'g', 15) : QString());
    // decl_reg goes into edit together with Decl, so that rules of one table can write into the
    // other. Edit is called from browse state only; DeclBeforePostRules posts the record again.
    if (decl_reg->Active() && !decl_reg->IsEmpty() && decl_reg->State() == dsBrowse)
        decl_reg->Edit();
}

void Tdm::DeclBeforePostRules(TDataSet *)
{
    if (!Copying() && IsEditState(decl_reg->State()))
        decl_reg->Post();
}

void Tdm::decl_regNewRecord(TDataSet *)
{
    // In a copy the new record receives its values from the source, so no defaults are set.
    if (Copying())
        return;
    decl_reg->FieldByName(QStringLiteral("ND"))->SetAsString(CurrentText(CurrentField(Decl, "ND")));
    for (const char *name : {"pk121", "VN"})
        if (TField *f = decl_reg->FindField(QLatin1String(name)))
            f->SetAsBoolean(false);
    for (const char *name : {"G28230", "G28240"})
        if (TField *f = decl_reg->FindField(QLatin1String(name)))
            f->SetAsString(QStringLiteral("0"));
}

void Tdm::decl_regBeforeEdit(TDataSet *)
{
    TField *pk121 = decl_reg->FindField(QStringLiteral("pk121"));
    TField *aggr = decl_reg->FindField(QStringLiteral("aggr"));
    // Both marks are kept as they were before the edit. A missing field counts as false.
    PrevPk121 = pk121 && pk121->AsBoolean();
    PrevAggr = aggr && aggr->AsBoolean();
}

// --- vehicles of goods items -----------------------------------------------

void Tdm::Decl_avtNewRecord(TDataSet *dataSet)
{
    if (!mainSheetFlagsClear())
        return;
    auto *table = static_cast<TcdsTable *>(dataSet);
    if (TField *f = table->FindField(QStringLiteral("PRIMVC")))
        f->SetAsBoolean(false);
    const QString nd = CurrentText(CurrentField(Decl, "ND"));
    const int g32 = CurrentInt(CurrentField(Doblist, "G32"), 0);
    // the goods item's key goes to the database as bound values
    table->FieldByName(QStringLiteral("RECN"))
        ->SetAsInteger(TcdsQuery::GetNextValue(table, table->FieldByName(QStringLiteral("RECN"))->FieldName(),
                                               {table->FieldByName(QStringLiteral("ND"))->FieldName(),
                                                table->FieldByName(QStringLiteral("G32"))->FieldName()},
                                               {nd, g32}));
}

void Tdm::Decl_avtBeforePost(TDataSet *dataSet)
{
    CheckGoodsNumber(dataSet);
}

void Tdm::CheckGoodsNumber(TDataSet *table)
{
    TField *g32 = table ? table->FindField(QStringLiteral("G32")) : nullptr;
    if (!g32)
        return;
    const int number = g32->AsInteger();
    const int count = Doblist->Active() ? Doblist->RecordCount() : 0;
    // With three goods items 1 to 3 pass, while 0 and 4 throw, which keeps the record from being
    // posted. A closed goods list counts as 0 items, so no number passes then.
    if (number < 1 || number > count) {
        const auto *t = qobject_cast<TcdsTable *>(table);
        throw EZRNError(
            QStringLiteral("Неверно указан номер товара! %1.").arg(t ? t->Fullname : table->objectName()));
    }
}

void Tdm::Decl_avtKODMRKChange(TField *sender)
{
    FillCarMarkNames(sender);
}

void Tdm::FillCarMarkNames(TField *field)
{
    if (!mainSheetGuard(field) || field->AsString().isEmpty())
        return;
    TMainSheetTag tag(field);
    // The classifier is searched with codes padded on the left to three characters: "7" is looked
    // up as two blanks and "7". A longer code is used whole.
    const QString key = field->AsString().rightJustified(3, u' ');
    const TRefValue make = RefLookup(QStringLiteral("mCars"), QStringLiteral("KODMRK"), key);
    if (make.missing())
        return;
    if (!make.found()) {
        ShowWarningMsg(QStringLiteral("Код марки не найден в справочнике"));
        return;
    }
    TDataSet *row = field->DataSet();
    if (TField *model = row->FindField(QStringLiteral("MODEL")))
        UpdateFieldString(model, make.text("NAMEMRKRUS"));
    if (TField *car = row->FindField(QStringLiteral("NAMEMRKCAR")))
        UpdateFieldString(car, make.text("NAMEMRKCAR"));
}

void Tdm::Decl_avtPRIMChange(TField *sender)
{
    if (!mainSheetGuard(sender))
        return;
    TMainSheetTag tag(sender);
    const QString text = sender->AsString();
    bool isNumber = false;
    // A decimal comma is accepted and the number is rounded: "12,5" becomes 13 and passes with two
    // characters, "12345" has five and is refused. Text that is no number is measured trimmed. A
    // text of 8 or more characters is refused whatever its value.
    const double value = text.trimmed().replace(u',', u'.').toDouble(&isNumber);
    const QString whole = isNumber ? QString::number(std::llround(value)) : text.trimmed();
    if (text.size() >= 8 || whole.size() > 4)
        throw EZRNError(QStringLiteral("Недопустимое значение для поля \"%1\"").arg(text));
}

// --- other tables ----------------------------------------------------------

void Tdm::DECL_G50DocCodeChange(TField *sender)
{
    FillDocKindName(sender, sender->DataSet()->FindField(QStringLiteral("DocName")));
}

void Tdm::DCLMarksNewRecord(TDataSet *dataSet)
{
    dataSet->FieldByName(QStringLiteral("ND"))->SetAsString(CurrentText(CurrentField(Decl, "ND")));
    dataSet->FieldByName(QStringLiteral("G32"))->SetAsInteger(CurrentInt(CurrentField(Doblist, "G32"), 0));
}

void Tdm::DCL_CIMNewRecord(TDataSet *dataSet)
{
    if (TField *f = dataSet->FindField(QStringLiteral("GUID")))
        f->SetAsString(CurrentG44DocId);
    if (TField *f = dataSet->FindField(QStringLiteral("IND")))
        f->SetAsBoolean(false);
}

// Copies boxes 29 and 19 of the declaration into its transport rows. Which rows may be filled is
// decided by IsDkdFieldAutoFill on the current row, so the test has to stand inside the loop.
void Tdm::CopyG29G19ToTransport()
{
    PushChangeLock(true);
    // The guard takes the lock off on each way out, including an exception from opening or posting
    // the table.
    const auto unlock = qScopeGuard([this] { PopChangeLock(); });
    TcdsTable *t = Decl_dkd;
    if (!t->Active())
        t->Open();
    if (IsEditState(t->State()))
        t->Post();
    const QString nd = CurrentText(CurrentField(Decl, "ND"));
    const QString g29 = CurrentText(CurrentField(Decl, "G29"));
    const QString g19 = CurrentText(CurrentField(Decl, "G19"));
    t->DisableControls();
    try {
        for (t->First(); !t->Eof(); t->Next()) {
            if (t->FieldByName(QStringLiteral("ND"))->AsString() != nd)
                continue;
            // An empty G29 is not copied, so the rows keep theirs; an empty G19 below is copied
            // and clears them.
            if (t->FieldByName(QStringLiteral("NGR"))->AsString() != u"29" && !g29.isEmpty() &&
                IsDkdFieldAutoFill(QStringLiteral("G29")))
                UpdateFieldString(t->FieldByName(QStringLiteral("G29")), g29);
            if (IsDkdFieldAutoFill(QStringLiteral("G19")))
                UpdateFieldString(t->FieldByName(QStringLiteral("G19")), g19);
            if (IsEditState(t->State()))
                t->Post();
        }
    } catch (...) {
        CancelDataSet(t);
        t->EnableControls();
        throw;
    }
    t->EnableControls();
}

// --- binding ---------------------------------------------------------------

void Tdm::BindMainSheetRules()
{
    using THandler = void (Tdm::*)(TField *);
    const auto bindTo = [this](TDataSet *table, const char *name, THandler handler, bool validate = false) {
        BindFieldRule(this, table, name, handler, validate);
    };
    const struct
    {
        const char *name;
        THandler handler;
    } declRules[] = {
        {"G10", &Tdm::DeclG10Change},     {"CNTRYDRIVE", &Tdm::DeclG10Change},
        {"G11", &Tdm::DeclG11Change},     {"G15A", &Tdm::DeclG15AChange},
        {"G15", &Tdm::DeclG15Change},     {"G16", &Tdm::DeclG16Change},
        {"G17A", &Tdm::DeclG17AChange},   {"G17B", &Tdm::DeclG17BChange},
        {"G182", &Tdm::DeclG182Change},   {"G212", &Tdm::DeclG212Change},
        {"G251", &Tdm::DeclG251Change},   {"G261", &Tdm::DeclG261Change},
        {"G24", &Tdm::DeclG24Change},     {"G533", &Tdm::DeclG533Change},
        {"G221", &Tdm::DeclG221Change},   {"G23", &Tdm::DeclG23Change},
        {"G542", &Tdm::DeclG542Change},   {"G5421", &Tdm::DeclG542Change},
        {"G121", &Tdm::DeclG121Change},   {"G12", &Tdm::DeclG12Change},
        {"G024A", &Tdm::DeclG024AChange}, {"G084A", &Tdm::DeclG024AChange},
        {"G094A", &Tdm::DeclG024AChange}, {"G144A", &Tdm::DeclG024AChange},
        {"G024B", &Tdm::DeclG024BChange}, {"G084B", &Tdm::DeclG024BChange},
        {"G094B", &Tdm::DeclG024BChange}, {"G144B", &Tdm::DeclG024BChange},
        {"G024C", &Tdm::DeclG024CChange}, {"G084C", &Tdm::DeclG024CChange},
        {"G094C", &Tdm::DeclG024CChange}, {"G144C", &Tdm::DeclG024CChange},
        {"G021", &Tdm::DeclG021Change},   {"G081", &Tdm::DeclG021Change},
        {"G091", &Tdm::DeclG021Change},   {"G141", &Tdm::DeclG021Change},
        {"G092", &Tdm::DeclG092Change},   {"G142", &Tdm::DeclG142Change},
        {"G022A", &Tdm::DeclG022AChange}, {"G023A", &Tdm::DeclG022AChange},
        {"G082A", &Tdm::DeclG022AChange}, {"G083A", &Tdm::DeclG022AChange},
        {"G092A", &Tdm::DeclG022AChange}, {"G093A", &Tdm::DeclG022AChange},
        {"G142A", &Tdm::DeclG022AChange}, {"G143A", &Tdm::DeclG022AChange},
        {"G144D", &Tdm::DeclG144DChange}, {"G30", &Tdm::DeclG30Change},
        {"G5451", &Tdm::DeclG5451Change}, {"G5444", &Tdm::G54DOnChange},
        {"G5445", &Tdm::G54DOnChange},    {"SkladData", &Tdm::DeclSkladDataChange},
    };
    // a rule bound to a field of Decl, or of decl_reg where the box lives there
    for (const auto &r : declRules) {
        // The place of a box is decided once, at binding: Decl if it has the field, otherwise
        // decl_reg. The handlers find their fields by name through mainSheetField in the same
        // order.
        if (Decl->FindField(QLatin1String(r.name)))
            bindTo(Decl, r.name, r.handler);
        else
            bindTo(decl_reg, r.name, r.handler);
    }
    bindTo(Decl, "G202", &Tdm::DeclG202Change, true);
    // The second character of the name tells the two apart: "1" in G10, "2" in G24.
    for (const char *name : {"G10", "G24"})
        bindTo(kdt, name, name[1] == '1' ? &Tdm::DeclG10Change : &Tdm::DeclG24Change);
    bindTo(kdt, "G2021", &Tdm::DeclG121Change);
    for (const char *name : {"G0231", "G0231A", "G0231AA", "G0831", "G0831A", "G0831AA", "G0931", "G0931A",
                             "G1431", "G1431A", "G30CNTRY"})
        bindTo(decl_reg, name, &Tdm::decl_regCountryChange);
    for (const char *name : {"G0281", "G0881", "G0981", "G1481"})
        bindTo(decl_reg, name, &Tdm::decl_regDocKindChange);
    bindTo(decl_reg, "G070", &Tdm::decl_regG070Change);
    bindTo(decl_reg, "G270", &Tdm::decl_regG270Change);
    bindTo(decl_reg, "G271", &Tdm::decl_regG271Change);
    bindTo(decl_reg, "G3012", &Tdm::decl_regG3012Change);
    bindTo(decl_reg, "G5411", &Tdm::G54BOnChange);
    bindTo(decl_reg, "G5411D", &Tdm::G54BOnChange);
    bindTo(decl_reg, "ONLYONEGDS", &Tdm::decl_regONLYONEGDSChange);
    for (TcdsTable *t : {Decl_avt, kdt_avt})
        bindTo(t, "KODMRK", &Tdm::Decl_avtKODMRKChange);
    bindTo(Decl_avt, "PRIM", &Tdm::Decl_avtPRIMChange, true);
    bindTo(DECL_G50, "DocCode", &Tdm::DECL_G50DocCodeChange);

    // the country of origin of a goods item
    for (TcdsTable *t : {Doblist, kdt_dob})
        if (TField *g34 = t->FindField(QStringLiteral("G34")); g34 && !g34->OnChange)
            g34->OnChange = [](TField *field) { ApplyCountryOfOrigin(field); };

    // The handlers stored in the tables hold this module's pointer, so the tables must not raise
    // events after it is gone. Each assignment below replaces a handler that was set before.
    const auto bind = [this](void (Tdm::*handler)(TDataSet *)) {
        return [this, handler](TDataSet *ds) { (this->*handler)(ds); };
    };
    Decl->AfterInsert = bind(&Tdm::DeclAfterInsert);
    Decl->BeforeEdit = bind(&Tdm::DeclBeforeEdit);
    decl_reg->OnNewRecord = bind(&Tdm::decl_regNewRecord);
    decl_reg->BeforeEdit = bind(&Tdm::decl_regBeforeEdit);
    Decl_avt->OnNewRecord = bind(&Tdm::Decl_avtNewRecord);
    Decl_avt->BeforePost = bind(&Tdm::Decl_avtBeforePost);
    DCLMarks->OnNewRecord = bind(&Tdm::DCLMarksNewRecord);
    DCL_CIM->OnNewRecord = bind(&Tdm::DCL_CIMNewRecord);
    if (!dsDecl_reg->DataSet())
        dsDecl_reg->SetDataSet(decl_reg);
    dsDecl_reg->OnDataChange = [this](TDataSource *, TField *field) { dsDecl_regDataChange(field); };
    dsDecl_reg->HandlersIgnoreOpen = true; // a change without a field is no box's
}
