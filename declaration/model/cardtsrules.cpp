// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the vehicle cards (dd.CardTs): the change rules of a card's
// fields, the numbering of the cards of a goods item, the cards built from
// the declaration's vehicles and copied from another declaration, and the
// calculated names of the cards and of the commodity codes by vehicle.
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/ruleguards_p.h"
#include "declaration/model/settingstypes.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QScopeGuard>

namespace {

// One flag per rule that rewrites its own field or its partner field. The flags are shared by the
// whole process, not kept per row, and each stays up while its rule runs, so a change event raised
// by the rule's own write returns at once.
bool s_cardStrizgRunning = false;
bool s_cardTiptsRunning = false;
bool s_cardNameTiptsRunning = false;
bool s_cardTiptsSRunning = false;
bool s_cardNameTiptsSRunning = false;

// The CardTs rules' own-mark guard: flags clear, the field not marked, the table open.
bool CardTsGuard(const TField *field, bool openTest = true)
{
    // A Tag above zero means a rule is already working on this field, so the nested call is
    // refused. Without the open test the state of the table is not looked at, which
    // CardTsRELEASEDATEChange relies on.
    if (!dm || dm->ChangeLock() || dm->Copying() || !field || field->Tag() > 0)
        return false;
    const TDataSet *ds = field->DataSet();
    return !openTest || (ds && (ds->State() == dsBrowse || ds->State() == dsEdit || ds->State() == dsInsert));
}

// A unit-flag rule runs only with the flags clear and its own flag down.
bool CardTsFlagFree(const bool &flag)
{
    return dm && !dm->ChangeLock() && !dm->Copying() && !flag;
}

// Gives null for a missing table as well as for a missing column, so callers test the result and a
// table without an optional column is passed over instead of raising an error.
TField *CardTsField(TDataSet *table, const char *name)
{
    return table ? table->FindField(QLatin1String(name)) : nullptr;
}

void CardTsSet(TDataSet *table, const char *name, const QString &text)
{
    if (TField *f = CardTsField(table, name))
        UpdateFieldString(f, text);
}

// NAME (or another column) of the classifier row whose column equals the value; empty when none.
QString CardTsLookup(const char *table, const char *column, const QString &value, const char *result = "NAME")
{
    // An empty code gives an empty name without a search, so a rule that writes the result also
    // clears the name when its code is cleared.
    if (value.isEmpty())
        return QString();
    const TRefValue v = RefLookup(QLatin1String(table), QLatin1String(column), value);
    return v.found() ? v.text(result) : QString();
}

QString CardTsCountryName(const QString &code)
{
    if (code.isEmpty())
        return QString();
    const TRefValue c = FindCountry(code);
    return c.found() ? c.text("KRNAIM") : QString();
}

int CardTsGoodsCount()
{
    TcdsTable *goods = dm->Doblist;
    // A closed goods table counts as having no goods.
    return goods->Active() ? goods->RecordCount() : 0;
}

// Posts the card; a key violation tries the next number.
void CardTsPostNumbered(TDataSet *cards, int number)
{
    // The row must already be in edit or insert state. If numbers 1 and 2 are taken, a call with 1
    // fails twice and posts the card as 3. A key violation is recognised only by the words UNIQUE
    // or duplicate in the error text; every other error goes on to the caller.
    for (int tries = 0; tries < 1000; ++tries) {
        cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(number + tries);
        try {
            cards->Post();
            return;
        } catch (const std::exception &e) {
            if (!dmsql::ErrorText(e).contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive) &&
                !dmsql::ErrorText(e).contains(QStringLiteral("duplicate"), Qt::CaseInsensitive))
                throw;
        }
    }
}

} // namespace

// --- change rules -----------------------------------------------------------------------------

void Tdd::CardTsG32Change(TField *sender)
{
    // Moves a card to another goods item in three steps: the card is parked under number -99, the
    // cards left behind are renumbered from 1, then the goods list goes to the new item and the
    // card gets a number at its end.
    if (!CardTsGuard(sender))
        return;
    TRuleTag mark(sender);
    TDataSet *cards = sender->DataSet();
    const int count = CardTsGoodsCount();
    int a = sender->AsInteger();
    // A number outside the goods list becomes the last item: with 5 goods, both 0 and 9 turn into
    // 5. The mark set above keeps this write from starting the rule again.
    if (a <= 0 || a > count) {
        sender->SetAsInteger(count);
        a = sender->AsInteger();
    }
    // The card already belongs to the goods item the list stands on, so there is nothing to
    // renumber.
    if (a == CurrentInt(CurrentField(m_dm->Doblist, "G32"), 0))
        return;
    // the moved card leaves its goods item numbered -99; the others close up
    cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(-99);
    cards->DisableControls();
    const auto enable = qScopeGuard([cards] { cards->EnableControls(); });
    int n = 1;
    for (cards->First(); !cards->Eof();) {
        const int before = cards->RecordCount();
        try {
            EditDataSet(cards);
            CardTsPostNumbered(cards, n);
            ++n;
        } catch (const std::exception &) {
            // The counter moves on only after a successful post, so the next card takes the number
            // this one failed to get and the sequence has no gap.
            CancelDataSet(cards); // this card is skipped
        }
        // Posting a row can make it drop out of the visible set. The cursor then already stands on
        // the following card, and a further Next would jump over it.
        if (cards->RecordCount() == before)
            cards->Next();
        else if (cards->Eof())
            break;
    }
    // The goods list has to stand on the new item before the search, because the parked card is
    // looked for among the cards shown after this move.
    m_dm->Doblist->Locate(QStringLiteral("G32"), a);
    if (cards->Locate(QStringLiteral("NPP"), -99)) {
        cards->Edit();
        // The record count includes the moved card itself, so an item that now shows three cards
        // gives it number 3, or the next free one if 3 is taken.
        CardTsPostNumbered(cards, cards->RecordCount());
    }
}

void Tdd::CardTsVINChange(TField *sender)
{
    if (!CardTsGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag mark(sender);
    TDataSet *cards = sender->DataSet();
    const QString vin = sender->AsString();
    // The first three characters of the VIN select the maker: a number starting with XTA is
    // searched as XTA. An unknown prefix empties KODIZGOT, so the code of an earlier VIN does not
    // stay.
    CardTsSet(cards, "KODIZGOT", CardTsLookup("Izgot", "VIN", vin.left(3), "CODE"));
    // The VIN is taken as the body number only while that field is empty; a number entered before
    // is kept.
    if (TField *body = CardTsField(cards, "KUZOV"); body && body->AsString().isEmpty())
        UpdateFieldString(body, vin);
}

void Tdd::CardTsKODIZGOTChange(TField *sender)
{
    if (!CardTsGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag mark(sender);
    TDataSet *cards = sender->DataSet();
    // These two are emptied before STRIZG is written, because CardTsSTRIZGChange fills them only
    // when they are empty. In the other order the address and country of the previous maker would
    // remain.
    CardTsSet(cards, "ADRIZG", QString());
    CardTsSet(cards, "IZGSTR", QString());
    const TRefValue maker = RefLookup(QStringLiteral("Izgot"), QStringLiteral("CODE"), sender->AsString());
    CardTsSet(cards, "STRIZG", maker.found() ? maker.text("COUNTRY") : QString());
    CardTsSet(cards, "IZGOTOV", maker.found() ? maker.text("NAME") : QString());
}

void Tdd::CardTsSTRIZGChange(TField *sender)
{
    // Also serves STRVYVOZ, so the sender may be either field, and both share one flag.
    if (!CardTsFlagFree(s_cardStrizgRunning))
        return;
    TRuleFlag flag(s_cardStrizgRunning);
    TDataSet *cards = sender->DataSet();
    // A recognised country code is replaced by its two-letter form in upper case, so a stored "de"
    // ends as "DE". A code that is not found stays as typed.
    if (const QString code = sender->AsString(); !code.isEmpty()) {
        const TRefValue c = FindCountry(code);
        if (c.found() && !c.text("ABC2").isEmpty())
            UpdateFieldString(sender, c.text("ABC2").toUpper());
    }
    // Read from STRIZG and not from the sender, and only after the rewrite above, so the address
    // and IZGSTR follow the maker's country in its final form even when STRVYVOZ was the field
    // changed.
    const QString country = CurrentText(CardTsField(cards, "STRIZG"));
    if (TField *address = CardTsField(cards, "ADRIZG"); address && address->AsString().isEmpty())
        UpdateFieldString(address, CardTsCountryName(country));
    if (TField *made = CardTsField(cards, "IZGSTR"); made && made->AsString().isEmpty())
        UpdateFieldString(made, country);
}

void Tdd::CardTsTIPTSChange(TField *sender)
{
    // Code and name update each other. Writing the name here starts CardTsNameTipTsChange, which
    // writes the code back; that second change of TIPTS stops at this flag, which ends the circle.
    if (!CardTsFlagFree(s_cardTiptsRunning))
        return;
    TRuleFlag flag(s_cardTiptsRunning);
    if (TField *name = CardTsField(sender->DataSet(), "NameTipTs"))
        name->SetAsString(CardTsLookup("TipTs", "CODE", sender->AsString()));
}

void Tdd::CardTsNameTipTsChange(TField *sender)
{
    if (!CardTsFlagFree(s_cardNameTiptsRunning))
        return;
    TRuleFlag flag(s_cardNameTiptsRunning);
    const QString upper = sender->AsString().toUpper();
    UpdateFieldString(sender, upper);
    // A name that the classifier does not know leaves the code as it was, so free text can be
    // typed without losing the code.
    if (const QString code = CardTsLookup("TipTs", "NAME", upper, "CODE"); !code.isEmpty())
        CardTsSet(sender->DataSet(), "TIPTS", code);
}

void Tdd::CardTsTIPTS_SChange(TField *sender)
{
    // Works like the TIPTS and NameTipTs pair, but with its own flags and the tipts_s classifier,
    // so the two pairs do not block each other.
    if (!CardTsFlagFree(s_cardTiptsSRunning))
        return;
    TRuleFlag flag(s_cardTiptsSRunning);
    if (TField *name = CardTsField(sender->DataSet(), "NAMETIPTS_S"))
        name->SetAsString(CardTsLookup("tipts_s", "CODE", sender->AsString()));
}

void Tdd::CardTsNameTipTs_sChange(TField *sender)
{
    if (!CardTsFlagFree(s_cardNameTiptsSRunning))
        return;
    TRuleFlag flag(s_cardNameTiptsSRunning);
    const QString upper = sender->AsString().toUpper();
    UpdateFieldString(sender, upper);
    // As with NameTipTs, the code changes only when the upper-cased name is found.
    if (const QString code = CardTsLookup("tipts_s", "NAME", upper, "CODE"); !code.isEmpty())
        CardTsSet(sender->DataSet(), "TIPTS_S", code);
}

void Tdd::CardTsZVETChange(TField *sender)
{
    if (!CardTsGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag mark(sender);
    // LISTCOL is kept only with colour code 905; any other non-empty code clears it.
    if (sender->AsString() != u"905")
        CardTsSet(sender->DataSet(), "LISTCOL", QString());
}

void Tdd::CardTsPOWERLSChange(TField *sender)
{
    if (!CardTsGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag mark(sender);
    // One rule serves three fields: the rest of the name after POWERLS picks the target, so
    // POWERLS2 fills POWERKW2 and plain POWERLS fills POWERKW.
    const QString suffix = sender->FieldName().mid(QStringLiteral("POWERLS").size());
    TField *kw = sender->DataSet()->FindField(QStringLiteral("POWERKW") + suffix);
    if (!kw)
        return;
    bool ok = false;
    // The factor comes from the program settings; text that is not a number, or zero, falls back
    // to 0.735499. With that factor and two digits, 150 gives 110.32485 and is written as 110.32.
    double factor = ListValue(ProgramSettings(), QStringLiteral("КоэффициентЛС")).toDouble(&ok);
    if (!ok || factor == 0)
        factor = 0.735499;
    // Two digits are used only when the setting is not a whole number; a setting of 0 is valid and
    // is passed on as it is.
    const int digits = ListValue(ProgramSettings(), QStringLiteral("КоэффициентЛСЗнак")).toInt(&ok);
    UpdateFieldString(kw, FormatFloatUpTo(sender->AsString().toDouble() * factor, ok ? digits : 2, true));
}

void Tdd::CardTsKODMRKChange(TField *sender)
{
    if (!CardTsGuard(sender) || sender->AsString().isEmpty())
        return;
    TRuleTag mark(sender);
    // The code is padded on the left with blanks to three characters before the search, so "5" is
    // looked up as two blanks and 5. Longer codes are not cut.
    const TRefValue model = RefLookup(QStringLiteral("mCars"), QStringLiteral("KODMRK"),
                                      sender->AsString().rightJustified(3, u' '));
    // This result ends the rule silently; the warning below is left for a lookup that simply found
    // no such code.
    if (model.missing())
        return;
    if (model.found())
        CardTsSet(sender->DataSet(), "NAMEMRKCAR", model.text("NAMEMRKCAR"));
    else
        ShowWarningMsg(QStringLiteral("Код марки не найден в справочнике"));
}

void Tdd::CardTsRELEASEDATEChange(TField *sender)
{
    // The state of the table is not tested here, unlike in the other guarded rules. An empty date
    // leaves GOD unchanged.
    if (!CardTsGuard(sender, false) || sender->IsNull())
        return;
    TRuleTag mark(sender);
    CardTsSet(sender->DataSet(), "GOD", QString::number(DateTimeToQDate(sender->AsDateTime()).year()));
}

void Tdd::CardTsCOD_DOCChange(TField *sender)
{
    if (!CardTsGuard(sender))
        return;
    TRuleTag mark(sender);
    // There is no test for an empty code, so clearing COD_DOC clears the abbreviation too.
    CardTsSet(sender->DataSet(), "ABBREV_DUL", CardTsLookup("nsdul", "CODE", sender->AsString()));
}

void Tdd::CardTsFEESBASEChange(TField *sender)
{
    if (!dm || dm->ChangeLock() || dm->Copying())
        return;
    TDataSet *cards = sender->DataSet();
    const TField *base = CardTsField(cards, "FEESBASE");
    const TField *coef = CardTsField(cards, "FEESCOEF");
    // The rule is bound to both factors and therefore reads both from the row instead of using the
    // sender. The sum is written only when both are present: 1000 and 1.5 give 1500, while an
    // empty factor leaves the old sum.
    if (!base || !coef || base->IsNull() || coef->IsNull())
        return;
    CardTsSet(cards, "FEESSUM", FormatFloat2(coef->AsFloat() * base->AsFloat(), true));
}

// --- numbering --------------------------------------------------------------------------------

void Tdd::CardTsNewRecord(TDataSet *dataSet)
{
    if (Locked() || Loading())
        return;
    // With three cards counted the new one gets 4. CopyCardTs depends on this number, since it
    // does not copy NPP.
    dataSet->FieldByName(QStringLiteral("NPP"))->SetAsInteger(dataSet->RecordCount() + 1);
}

void Tdd::CardTsAfterDelete(TDataSet *dataSet)
{
    if (Loading() || dataSet->IsEmpty())
        return;
    // These two identify the card the cursor stands on after the deletion, so that the position
    // can be restored once the numbers have changed.
    int g32 = CurrentInt(CardTsField(dataSet, "G32"), 0);
    int npp = CurrentInt(CardTsField(dataSet, "NPP"), 0);
    dataSet->DisableControls();
    // The values are captured by reference: npp is replaced by the card's new number during the
    // loop, and the search on leaving must use that new number. If the card cannot be found, the
    // cursor goes to the first one.
    const auto restore = qScopeGuard([&] {
        if (!dataSet->Locate(QStringLiteral("G32;NPP"), QVariantList{g32, npp}))
            dataSet->First();
        dataSet->EnableControls();
    });
    int counter = 0, item = -1;
    bool remembered = false;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        const int rowItem = CurrentInt(CardTsField(dataSet, "G32"), 0);
        // The count restarts at each change of goods item, which requires the rows to come grouped
        // by G32. Cards 1 and 3 of item 1 followed by card 1 of item 2 become 1, 2 and 1.
        counter = rowItem == item ? counter + 1 : 1;
        item = rowItem;
        // Must be worked out before the row is renumbered, as it compares the old number. Once the
        // card is remembered, npp holds a new number and is not compared again.
        const bool current =
            !remembered && rowItem == g32 && CurrentInt(CardTsField(dataSet, "NPP"), 0) == npp;
        if (CurrentInt(CardTsField(dataSet, "NPP"), 0) != counter) {
            dataSet->Edit();
            dataSet->FieldByName(QStringLiteral("NPP"))->SetAsInteger(counter);
            dataSet->Post();
        }
        if (current) {
            npp = counter;
            remembered = true;
        }
    }
}

// --- calculated names -------------------------------------------------------------------------

void CardTsCalcFields(TDataSet *cards)
{
    if (!dm || dm->Copying())
        return;
    const auto set = [cards](const char *name, const QString &text) {
        if (TField *f = CardTsField(cards, name))
            f->SetAsString(text);
    };
    set("NameTipDv", CardTsLookup("TipDv", "CODE", CurrentText(CardTsField(cards, "TIPDV"))));
    // The second and third engine types are written only when their code is filled, while the
    // first is written even when empty.
    for (const char *n : {"2", "3"})
        if (const QString code = CurrentText(CardTsField(cards, (QByteArray("TIPDV") + n).constData()));
            !code.isEmpty())
            set((QByteArray("NameTipDv") + n).constData(), CardTsLookup("TipDv", "CODE", code));
    set("NameKategTs", CardTsLookup("TSKat", "CODE", CurrentText(CardTsField(cards, "KATEGTS"))));
    set("NameZvet", CardTsLookup("Zvet", "CODE", CurrentText(CardTsField(cards, "ZVET"))));
    set("NameStrIzg", CardTsCountryName(CurrentText(CardTsField(cards, "STRIZG"))));
    set("NameIzgStr", CardTsCountryName(CurrentText(CardTsField(cards, "IZGSTR"))));
    set("NameStrVyvoz", CardTsCountryName(CurrentText(CardTsField(cards, "STRVYVOZ"))));
}

void Tdd::TSCODESCalcFields(TDataSet *dataSet)
{
    // The names are worked out only while a row is being edited or inserted. An empty code leaves
    // its name column untouched; an unknown code empties it.
    if (Loading() || !IsEditState(dataSet->State()))
        return;
    const struct
    {
        const char *target, *table, *code;
    } names[] = {
        {"STR_TIPDV", "TipDv", "TIPDV"}, {"STR_TIPTS", "TipTs", "TIPTS"}, {"STR_KATEG", "TSKat", "KATEG"}};
    for (const auto &n : names)
        if (const QString code = CurrentText(CardTsField(dataSet, n.code)); !code.isEmpty())
            if (TField *f = CardTsField(dataSet, n.target))
                f->SetAsString(CardTsLookup(n.table, "CODE", code));
}

// --- cards from the vehicles, copies ----------------------------------------------------------

bool Tdd::LoadCardTsFromAvt(const QString &nd, bool confirm)
{
    // Rebuilds all cards of the declaration from its vehicles, one card per vehicle. It returns
    // false, with the cards untouched, when there are no vehicles or the user declines.
    TcdsTable *vehicles = m_dm->Decl_avt;
    const std::unique_ptr<TcdsTable> cars =
        vehicles->CreateSubset(QStringLiteral("ND"), {nd}, false, false, -1, false, true);
    if (!cars || cars->IsEmpty())
        return false;
    cars->SetIndexFieldNames(QStringLiteral("ND;G32;UNIQ"));
    const std::unique_ptr<TcdsTable> cards =
        CardTs->CreateSubset(QStringLiteral("ND"), {nd}, false, false, -1, true, true);
    if (!cards)
        return false;
    if (!cards->IsEmpty()) {
        // The question is asked only if cards exist and the caller wants it; with confirm false
        // they are replaced without asking.
        if (confirm && !AskYesNo(QStringLiteral("Внимание! Все карточки будут удалены. Продолжать")))
            return false;
    }
    {
        // Used only when the table has a database behind it. Deletion and refilling share one
        // transaction, and the commit comes after the last card, so an error on the way never
        // reaches it.
        std::optional<TcdsTransaction> transaction;
        if (dmsql::HasDatabase(CardTs))
            transaction.emplace(CardTs);
        cards->DeleteAll(false);
        int n = 0;
        TcdsTable *payments = m_dm->decl_G47;
        for (cars->First(); !cars->Eof(); cars->Next()) {
            const int g32 = CurrentInt(CardTsField(cars.get(), "G32"), 0);
            cards->Append();
            cards->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
            cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(++n);
            cards->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
            cards->Post();
            // the defaults of the new card's own kind
            cards->Edit();
            // Defaults come first, then the hook, then the vehicle's own data, so the vehicle's
            // values override both.
            ApplyFieldDefaults(GetCardTsSettingsTypeOf(cards.get()), {cards.get()}, false, true);
            if (FillCardTsFromDeclHook())
                FillCardTsFromDeclHook()(cards.get());
            const struct
            {
                const char *to, *from;
            } copies[] = {{"KODMRK", "KODMRK"},
                          {"MODEL", "MODEL"},
                          {"NAMEMRKCAR", "NAMEMRKCAR"},
                          {"GOD", "YEAR"},
                          {"OBDVIG", "OBEM"},
                          {"VIN", "ID"},
                          {"KUZOV", "NKUZ"},
                          {"SHASSI", "NSH"},
                          {"KABINA", "KABINA"},
                          {"NUMDVIG", "NDV"},
                          {"GlonassID", "EmergencyDeviceID"}};
            for (const auto &c : copies)
                if (const TField *from = CardTsField(cars.get(), c.from))
                    CardTsSet(cards.get(), c.to, from->AsString());
            const TField *capacity = CardTsField(cars.get(), "PRIMVC");
            // PRIM is taken as the power only when PRIMVC is false or the column does not exist.
            if (!capacity || !capacity->AsBoolean()) {
                CardTsSet(cards.get(), "POWERLS", CurrentText(CardTsField(cars.get(), "PRIM")));
                // Called directly, because BindCardTsRules attaches the rule to the fields of
                // CardTs while this row belongs to a subset.
                if (TField *power = CardTsField(cards.get(), "POWERLS"))
                    CardTsPOWERLSChange(power);
            }
            const struct
            {
                const char *field, *letter;
            } paid[] = {{"G47B", "2"}, {"G47C", "7"}, {"G47D", "8"}};
            for (const auto &p : paid) {
                if (!CardTsField(cards.get(), p.field))
                    continue;
                const std::unique_ptr<TcdsQuery> q = dmsql::Open(
                    payments,
                    dmsql::Text(
                        payments,
                        QStringLiteral(
                            "SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :LETTER ORDER BY %5"),
                        {"G474", "ND", "G32", "LETTER", "NPP"}),
                    {{QStringLiteral("ND"), nd},
                     {QStringLiteral("G32"), g32},
                     {QStringLiteral("LETTER"), QLatin1String(p.letter)}});
                // Only the first payment row by NPP is used. No row leaves the card's field empty,
                // whereas a row without an amount gives "0", so the two cases stay distinct.
                q->First();
                CardTsSet(cards.get(), p.field,
                          q->Eof()
                              ? QString()
                              : (q->Fields(0)->IsNull() ? QStringLiteral("0") : q->Fields(0)->AsString()));
            }
            cards->Post();
        }
        if (transaction)
            transaction->Commit();
    }
    // The cards were written through a subset, so the open main table has to be read again to show
    // them.
    if (CardTs->Active())
        CardTs->Reload();
    return true;
}

void Tdd::CopyCardTs(const QString &sourceNd, const QString &destNd, bool clearFees, int destG32,
                     int sourceG32)
{
    TcdsTable *cards = CardTs;
    // With a positive destG32 only the cards of sourceG32 are copied, into that one item;
    // otherwise the whole declaration is copied and each card keeps its goods number.
    const std::unique_ptr<TcdsTable> source =
        destG32 > 0 ? cards->CreateSubset(QStringLiteral("ND;G32"), {sourceNd, sourceG32}, false, false, -1,
                                          false, true)
                    : cards->CreateSubset(QStringLiteral("ND"), {sourceNd}, false, false, -1, false, true);
    if (!source)
        return;
    source->SetIndexFieldNames(QStringLiteral("ND;G32;NPP"));
    // All rows are read into memory before the first append, so the added cards cannot turn up in
    // the reading loop, even when source and destination are the same declaration.
    QList<QVariantMap> rows;
    for (source->First(); !source->Eof(); source->Next()) {
        QVariantMap row;
        for (int i = 0; i < source->FieldCount(); ++i)
            if (TField *f = source->Fields(i);
                f->FieldKind() == fkData && !IsAutoIncField(f) && !f->IsNull() && f->FieldName() != u"NPP")
                row.insert(f->FieldName(), f->AsVariant());
        rows.append(row);
    }
    if (!cards->Active())
        cards->Open();
    for (const QVariantMap &row : std::as_const(rows)) {
        cards->Append();
        for (auto it = row.begin(); it != row.end(); ++it)
            if (TField *f = cards->FindField(it.key()); f && f->FieldKind() == fkData)
                f->SetAsVariant(it.value());
        // Must follow the copied values, which carry the source's ND; the same holds for G32
        // below.
        cards->FieldByName(QStringLiteral("ND"))->SetAsString(destNd);
        if (destG32 > 0)
            cards->FieldByName(QStringLiteral("G32"))->SetAsInteger(destG32);
        ApplyFieldDefaults(GetCardTsSettingsTypeOf(cards), {cards}, false, false);
        if (FillCardTsFromDeclHook())
            FillCardTsFromDeclHook()(cards);
        // Comes after the defaults and the hook so that fees written by them are cleared as well.
        if (clearFees)
            for (const char *name : {"FEESCATEG", "FEESBASE", "FEESCOEF", "FEESSUM"})
                if (TField *f = CardTsField(cards, name))
                    f->Clear();
        cards->Post();
    }
}

std::function<void(TDataSet *cards)> &Tdd::FillCardTsFromDeclHook()
{
    // One hook for the whole process, empty until it is installed; both callers test it before the
    // call.
    static std::function<void(TDataSet *)> s_fill;
    return s_fill;
}

void Tdd::BindCardTsRules()
{
    const struct
    {
        const char *name;
        void (Tdd::*handler)(TField *);
    } rules[] = {
        {"G32", &Tdd::CardTsG32Change},
        {"VIN", &Tdd::CardTsVINChange},
        {"KODIZGOT", &Tdd::CardTsKODIZGOTChange},
        {"STRIZG", &Tdd::CardTsSTRIZGChange},
        {"STRVYVOZ", &Tdd::CardTsSTRIZGChange},
        {"TIPTS", &Tdd::CardTsTIPTSChange},
        {"NameTipTs", &Tdd::CardTsNameTipTsChange},
        {"TIPTS_S", &Tdd::CardTsTIPTS_SChange},
        {"NAMETIPTS_S", &Tdd::CardTsNameTipTs_sChange},
        {"ZVET", &Tdd::CardTsZVETChange},
        {"POWERLS", &Tdd::CardTsPOWERLSChange},
        {"POWERLS2", &Tdd::CardTsPOWERLSChange},
        {"POWERLS3", &Tdd::CardTsPOWERLSChange},
        {"KODMRK", &Tdd::CardTsKODMRKChange},
        {"RELEASEDATE", &Tdd::CardTsRELEASEDATEChange},
        {"COD_DOC", &Tdd::CardTsCOD_DOCChange},
        {"FEESBASE", &Tdd::CardTsFEESBASEChange},
        {"FEESCOEF", &Tdd::CardTsFEESBASEChange},
    };
    // A column the table lacks is skipped. The handler is captured by value because the rules
    // array is gone when the events run.
    for (const auto &r : rules)
        if (TField *f = CardTs->FindField(QLatin1String(r.name)))
            f->OnChange = [this, handler = r.handler](TField *field) { (this->*handler)(field); };
    CardTs->OnNewRecord = [this](TDataSet *ds) { CardTsNewRecord(ds); };
    CardTs->AfterDelete = [this](TDataSet *ds) { CardTsAfterDelete(ds); };
    TSCODES->OnCalcFields = [this](TDataSet *ds) { TSCODESCalcFields(ds); };
}
