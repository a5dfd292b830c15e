// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/partytexts.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/addresses.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"
#include "printing/supplements/supplementsdb_p.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>

namespace {

// Rebuilds the printed texts of the party boxes, box 30 and the addresses on the declaration, KDT
// and DTS sheets from their separate fields, leaving out what the print settings switch off.
// UpdatePartyPrintTexts and UpdateAddressTexts are the entry points that write; each takes a code
// choosing one text or a group, with 99 for the full run. Text flows from the field lookup through
// the print check into PartyJoin, and the result goes back into a field of the same sheet. Both
// work on the tables of the global dm, and the address run also uses the vehicle cards of dd. The
// box texts read the composed address fields, so addresses have to be current before the boxes are
// rebuilt.
const QString s_partyBreak = QStringLiteral("\r\n");
const QString s_partyComma = QStringLiteral(", ");

// True while UpdatePartyPrintTexts runs, so a call that comes back into it through its own field
// writes returns at once instead of recursing. UpdateAddressTexts does not look at it.
bool s_partyBusy = false;

// The non-empty parts joined.
QString PartyJoin(const QString &separator, const QStringList &parts)
{
    // Dropping empty parts first means a separator never leads, trails or doubles: "", "A", "",
    // "B" with ", " gives "A, B". Callers rely on this and pass missing values unchecked.
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept.append(p);
    return kept.join(separator);
}

// A null, closed or empty table counts as having no record, so callers can pass optional tables
// straight in.
bool PartyHasRecord(TDataSet *table)
{
    return table && table->Active() && !table->IsEmpty();
}

// A field of the sheet's tables whose table holds a record, else null.
TField *PartyField(int sheet, const QString &name)
{
    // The last argument is false and a missing field is an ordinary case here: names that a sheet
    // lacks come back as null, which the callers treat as empty text or as nothing to write.
    TField *f = FindSheetField(sheet, name, false);
    return f && PartyHasRecord(f->DataSet()) ? f : nullptr;
}

// A null pointer and a null value both read as an empty string, which PartyJoin then drops.
QString PartyFieldText(const TField *field)
{
    return field && !field->IsNull() ? field->AsString() : QString();
}

QString PartyText(int sheet, const QString &name)
{
    return PartyFieldText(PartyField(sheet, name));
}

int PartySettingsType(int sheet)
{
    return GetDocDeclType(sheet);
}

// The setting is looked up under the control's name, so field G142 is governed by ctG142 in the
// settings of the sheet's own document type.
bool PartyPrinted(int sheet, const QString &field)
{
    return IsFieldPrinted(PartySettingsType(sheet), FieldControlName(field));
}

// The field's text when its control is printed.
QString PartyPrintedText(int sheet, const QString &name)
{
    return PartyPrinted(sheet, name) ? PartyText(sheet, name) : QString();
}

// Pads to two digits, as the field names need: 2 gives "02", 14 stays "14".
QString PartyBoxName(int box)
{
    return QStringLiteral("%1").arg(box, 2, 10, QLatin1Char('0'));
}

// The field names of the name, address and country parts of a party box.
struct TPartyNames
{
    // The members with the "a" prefix name the head organisation's fields, the others the party's
    // own. PartyNamesOf fills them by position, so the order here must match its lists.
    const char *aName, *aAddress, *aCode, *aCountry, *name, *address, *code, *country;
};

TPartyNames PartyNamesOf(int box, int sheet)
{
    switch (box) {
    case 14:
        return {"G142A", "G143A", "G1431A", "G1431AN", "G142", "G143", "G1431", "G1431N"};
    case 2:
        return {"G022A", "G023A", "G0231AA", "G0231AN", "G022", "G023", "G0231", "G0231N"};
    case 8:
        // The head organisation's country code in box 8 has a different field name on the KDT than
        // on the other sheets. A wrong name would not fail; it would just read as empty.
        return {"G082A", "G083A", sheet == psKdt ? "G0831AA" : "G0831A", "G0831AN", "G082", "G083",
                "G0831", "G0831N"};
    // Box 9 is served here, and so is any number not listed above.
    default:
        return {"G092A", "G093A", "G0931A", "G0931AN", "G092", "G093", "G0931", "G0931N"};
    }
}

// The address with the country of the pair of fields in front.
QString PartyAddressWithCountry(int sheet, const char *code, const char *country, const QString &address)
{
    // The country part may be empty when neither field is printed; the join then leaves the bare
    // address. With only the code printed, "DE" and "Berlin" give "DE, Berlin".
    return PartyJoin(s_partyComma, {CountryPrefixText(PartyField(sheet, QLatin1String(code)),
                                                      PartyField(sheet, QLatin1String(country))),
                                    address});
}

// --- writing ---------------------------------------------------------------------------------

// The tables a rebuild wrote, posted at its end unless the caller had them open.
class TPartyWrites
{
public:
    void Note(TDataSet *table)
    {
        // Each table is kept once however many of its fields are written, so it is handed over for
        // posting once.
        if (table && !m_tables.contains(table))
            m_tables.append(table);
    }
    // The caller's order decides the posting order, not the order of writing. Tables in keepOpen
    // are skipped, since posting them would end an edit the caller had begun.
    void PostAll(const QList<TDataSet *> &order, const QList<TDataSet *> &keepOpen)
    {
        QList<TDataSet *> posted;
        for (TDataSet *t : order)
            if (t && m_tables.contains(t) && !keepOpen.contains(t))
                posted.append(t);
        SupplementPostTogether(posted);
    }

private:
    // Borrowed pointers, used only for the length of one rebuild.
    QList<TDataSet *> m_tables;
};

void PartyWrite(TPartyWrites &writes, int sheet, const QString &name, const QString &text)
{
    // A missing field or a table without a record is skipped silently. Otherwise the table is
    // noted whether or not the text differs from the old one.
    if (TField *f = PartyField(sheet, name)) {
        UpdateFieldString(f, text);
        writes.Note(f->DataSet());
    }
}

// The declaration's own texts are assigned as they come (decl_reg is in edit state).
void PartyAssign(TPartyWrites &writes, const QString &name, const QString &text)
{
    TField *f = PartyField(psDeclaration, name);
    if (!f)
        return;
    TDataSet *table = f->DataSet();
    // SetAsString needs the table in edit state. UpdatePartyPrintTexts opens only decl_reg
    // beforehand, so a field found in another table opens its own table here.
    if (!IsEditState(table->State()))
        table->Edit();
    f->SetAsString(text);
    writes.Note(table);
}

// The bottom line of box 14: the country code unless it is Russia's, then the identification line.
QString PartyBox14Bottom(int sheet)
{
    QString country = PartyPrintedText(sheet, QStringLiteral("G1431"));
    if (country == u"RU")
        country.clear();
    // The two parts meet without a separator: "DE" and "77/99" give "DE77/99", while "RU" leaves
    // "77/99". Both are filled in by one arg call, so a percent sign in the first cannot be taken
    // for a placeholder.
    return QStringLiteral("%1%2").arg(country, PartyIdLine(14, sheet));
}

// Writes the main text and the bottom line of one declaration box. Box 14's bottom line is written
// only when G14AEODOCID is printed, and otherwise keeps its previous value; the other boxes always
// get theirs, even an empty one.
void PartyDeclBox(TPartyWrites &writes, int box)
{
    const QString b = PartyBoxName(box);
    PartyAssign(writes, QStringLiteral("G") + b, PartyPrintText(box, psDeclaration));
    if (box == 14) {
        if (PartyPrinted(psDeclaration, QStringLiteral("G14AEODOCID")))
            PartyAssign(writes, QStringLiteral("G14bottom"), PartyBox14Bottom(psDeclaration));
        return;
    }
    PartyAssign(writes, QStringLiteral("G%1Bottom").arg(b), PartyIdLine(box, psDeclaration));
}

// Follows the same rules as PartyDeclBox but writes through PartyWrite, so a field the KDT does
// not have is passed over.
void PartyKdtBox(TPartyWrites &writes, int box)
{
    const QString b = PartyBoxName(box);
    PartyWrite(writes, psKdt, QStringLiteral("G") + b, PartyPrintText(box, psKdt));
    if (box == 14) {
        if (PartyPrinted(psKdt, QStringLiteral("G14AEODOCID")))
            PartyWrite(writes, psKdt, QStringLiteral("G14BOTTOM"), PartyBox14Bottom(psKdt));
        return;
    }
    PartyWrite(writes, psKdt, QStringLiteral("G%1BOTTOM").arg(b), PartyIdLine(box, psKdt));
}

// Name and address lines of a DTS party box, with the registration codes.
QString PartyDtsText(int box, const char *name, const char *address, const char *code, const char *country)
{
    const QString b = PartyBoxName(box);
    QStringList lines;
    const QString n = PartyText(psDts, QLatin1String(name));
    // The DTS fields start with D, but their name and address are governed by controls starting
    // with ctG: for box 9, D092 follows ctG092 and D093 follows ctG093.
    if (IsFieldPrinted(PartySettingsType(psDts), QStringLiteral("ctG%1").arg(b + u'2')) && !n.isEmpty())
        lines.append(n);
    const QString a = PartyText(psDts, QLatin1String(address));
    if (IsFieldPrinted(PartySettingsType(psDts), QStringLiteral("ctG%1").arg(b + u'3')) && !a.isEmpty())
        lines.append(PartyAddressWithCountry(psDts, code, country, a));
    // The codes continue the last line after a comma instead of taking a line of their own, as in
    // name, line break, address, ", " and codes.
    return PartyJoin(s_partyComma, {PartyJoin(s_partyBreak, lines).trimmed(), PartyCodesSuffix(box, psDts)});
}

// The slash appears only when both values are present. Print settings are not checked here; the
// callers test the bottom line's control first.
QString PartyDtsInnKpp(const char *inn, const char *kpp)
{
    return PartyJoin(QStringLiteral("/"),
                     {PartyText(psDts, QLatin1String(inn)), PartyText(psDts, QLatin1String(kpp))});
}

void PartyDtsBox14(TPartyWrites &writes)
{
    const QString d092 = PartyText(psDts, QStringLiteral("D092")).trimmed();
    const QString d142 = PartyText(psDts, QStringLiteral("D142")).trimmed();
    PartyWrite(writes, psDts, QStringLiteral("D14top"), PartyText(psDts, QStringLiteral("D14_OGRN")));
    // When boxes 9 and 14 hold the same non-empty name and the setting is on, box 14 gets a
    // reference instead of the full text. Names are compared trimmed, so stray outer spaces do not
    // matter. The non-empty test keeps two blank names from producing a reference.
    if (d092 == d142 && !d142.isEmpty() && CfgDtsSeeG2a()) {
        PartyWrite(writes, psDts, QStringLiteral("D14"), QStringLiteral("См. графу 2(а)"));
        // In this branch the bottom line comes from PartyIdLine, which checks each number's own
        // control, so ctD14Bottom plays no part. The full branch below checks that control and
        // leaves the field untouched when it is off.
        PartyWrite(writes, psDts, QStringLiteral("D14bottom"), PartyIdLine(14, psDts));
        return;
    }
    PartyWrite(writes, psDts, QStringLiteral("D14"), PartyDtsText(14, "D142", "D143", "D1431", "D1431N"));
    if (IsFieldPrinted(PartySettingsType(psDts), QStringLiteral("ctD14Bottom")))
        PartyWrite(writes, psDts, QStringLiteral("D14bottom"), PartyDtsInnKpp("D14_INN", "D14_KPP"));
}

void PartyDtsBox(TPartyWrites &writes, int box)
{
    if (box == 14) {
        PartyDtsBox14(writes);
        return;
    }
    // Box 14 has already left, so whatever is not box 2 is handled as box 9.
    const bool two = box == 2;
    PartyWrite(writes, psDts, two ? QStringLiteral("D02") : QStringLiteral("D09"),
               two ? PartyDtsText(2, "D022", "D023", "D0231", "D0231N")
                   : PartyDtsText(9, "D092", "D093", "D0931", "D0931N"));
    if (IsFieldPrinted(PartySettingsType(psDts),
                       two ? QStringLiteral("ctD02Bottom") : QStringLiteral("ctD09Bottom")))
        PartyWrite(writes, psDts, two ? QStringLiteral("D02Bottom") : QStringLiteral("D09bottom"),
                   two ? PartyDtsInnKpp("D02_INN", "D02_KPP") : PartyDtsInnKpp("D09_INN", "D09_KPP"));
}

// --- addresses -------------------------------------------------------------------------------

// One composed address: its code, sheet, target, fill control and the eight parts.
struct TAddressRow
{
    int code;
    int sheet; // -1: the current vehicle card
    QString target;
    QString control; // empty: always composed
    QStringList parts;
};

// The parts of a participant address: prefix "G02" or "D02" and suffix "" or "A".
QStringList PartyAddressParts(const QString &head, const QString &suffix)
{
    // The order is that of the field arguments of ComposeAddressText and must not change. Some
    // names carry the digit 3 and some do not: head "G02" with suffix "A" gives G023APOST but
    // G02ADISTRICT.
    const QString p3 = head + u'3' + suffix;
    const QString p = head + suffix;
    return {p3 + QStringLiteral("POST"), p3 + QStringLiteral("SUBD"), p + QStringLiteral("DISTRICT"),
            p + QStringLiteral("TOWN"),  p3 + QStringLiteral("CITY"), p3 + QStringLiteral("STREET"),
            p + QStringLiteral("HOUSE"), p + QStringLiteral("ROOM")};
}

const QList<TAddressRow> &PartyAddressRows()
{
    // Built once on the first call and shared afterwards. The codes are what callers pass to
    // UpdateAddressTexts, so changing one here changes which address a caller rebuilds.
    static const QList<TAddressRow> rows = [] {
        QList<TAddressRow> list;
        const auto party = [&list](int code, int sheet, const QString &head, const QString &suffix,
                                   const QString &controlHead) {
            // The composed text goes into the box's own address field: "G02" with suffix "A"
            // targets G023A, under the control CTG023A.
            const QString target = head + u'3' + suffix;
            list.append({code, sheet, target, QStringLiteral("CT") + controlHead + u'3' + suffix,
                         PartyAddressParts(head, suffix)});
        };
        const QStringList box30{QStringLiteral("G30POST"),     QStringLiteral("G30SUBD"),
                                QStringLiteral("G30DISTRICT"), QStringLiteral("G30TOWN"),
                                QStringLiteral("G30CITY"),     QStringLiteral("G30STREET"),
                                QStringLiteral("G30HOUSE"),    QStringLiteral("G30ROOM")};
        for (const auto &[code, box] :
             {std::pair{2, "02"}, std::pair{8, "08"}, std::pair{9, "09"}, std::pair{14, "14"}}) {
            const QString head = QStringLiteral("G") + QLatin1String(box);
            party(code, psDeclaration, head, QString(), head);
            // On the declaration the second address has ten times the box's code: 2 is G023 and 20
            // is G023A, 14 is G143 and 140 is G143A.
            party(code * 10, psDeclaration, head, QStringLiteral("A"), head);
        }
        list.append({30, psDeclaration, QStringLiteral("G30Addr"), QStringLiteral("CTG30ADDR"), box30});
        for (const auto &[code, box] :
             {std::pair{152, "02"}, std::pair{154, "08"}, std::pair{156, "09"}, std::pair{158, "14"}}) {
            const QString head = QStringLiteral("G") + QLatin1String(box);
            party(code, psKdt, head, QString(), head);
            // On the KDT the second address takes the next odd code: 152 is G023 and 153 is G023A.
            party(code + 1, psKdt, head, QStringLiteral("A"), head);
        }
        list.append({160, psKdt, QStringLiteral("G30Addr"), QStringLiteral("CTG30ADDR"), box30});
        for (const auto &[code, box] : {std::pair{201, "02"}, std::pair{202, "09"}, std::pair{203, "14"}}) {
            const QString head = QStringLiteral("D") + QLatin1String(box);
            const QString control = QStringLiteral("GD") + QLatin1String(box);
            party(code, psDts, head, QString(), control);
            // On the DTS the second address lies three codes higher: 201 is D023 and 204 is D023A.
            party(code + 3, psDts, head, QStringLiteral("A"), control);
        }
        // The empty names hold their places, so the list still has eight entries and each field
        // keeps its argument position. PartyComposeCard passes the same fields in the same
        // positions, and the two must stay alike.
        list.append({220,
                     -1,
                     QStringLiteral("ADRESSOB"),
                     QString(),
                     {QStringLiteral("SOBPOST"), QString(), QStringLiteral("SOBSUBD"), QString(),
                      QStringLiteral("SOBCITY"), QStringLiteral("SOBSTREET"), QString(), QString()}});
        return list;
    }();
    return rows;
}

TField *PartyRowField(const TAddressRow &row, const QString &name)
{
    // An empty name is a place holder in a row's parts and becomes a null field, which keeps the
    // later parts in position.
    if (name.isEmpty())
        return nullptr;
    if (row.sheet >= 0)
        return PartyField(row.sheet, name);
    TcdsTable *cards = dd ? dd->CardTs : nullptr;
    return PartyHasRecord(cards) ? cards->FindField(name) : nullptr;
}

int PartyRowSettingsType(const TAddressRow &row)
{
    return row.sheet >= 0 ? PartySettingsType(row.sheet) : GetCardTsSettingsType();
}

// Composes one address; answers the table written (null: none).
TDataSet *PartyComposeAddress(const TAddressRow &row)
{
    TField *target = PartyRowField(row, row.target);
    if (!target)
        return nullptr;
    const int type = PartyRowSettingsType(row);
    // an address the user keeps by hand (automatic filling off) is left as typed
    if (!row.control.isEmpty() && !IsFieldAutoFill(type, row.control))
        return nullptr;
    // Indexes 0 to 7 are used below, so each row must list exactly eight parts. Fields that are
    // not found stay in the list as null.
    QList<TField *> p;
    for (const QString &name : row.parts)
        p.append(PartyRowField(row, name));
    UpdateFieldString(target, ComposeAddressText(type, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]));
    return target->DataSet();
}

// The owner address of the card that is current in the table.
void PartyComposeCard(TDataSet *cards)
{
    const auto f = [cards](const char *name) { return cards->FindField(QLatin1String(name)); };
    TField *target = f("ADRESSOB");
    if (!target)
        return;
    UpdateFieldString(target, ComposeAddressText(GetCardTsSettingsType(), f("SOBPOST"), nullptr, f("SOBSUBD"),
                                                 nullptr, f("SOBCITY"), f("SOBSTREET"), nullptr, nullptr));
    // Each card is posted before the walk moves on to the next one.
    if (IsEditState(cards->State()))
        cards->Post();
}

// Code 221: the owner address of every vehicle card of the current declaration
// (the cards table shows one goods item's; a subset holds the declaration's).
void PartyComposeAllCards()
{
    TcdsTable *cards = dd ? dd->CardTs : nullptr;
    if (!cards || !cards->Active())
        return;
    // A pending edit of the current card is posted before the subset is made and before the walk
    // moves the cursor.
    if (IsEditState(cards->State()))
        cards->Post();
    const QString nd = PartyFieldText(dm->Decl->FindField(QStringLiteral("ND")));
    std::unique_ptr<TcdsTable> subset;
    // For a stored table the walk runs on a separate subset selected by ND, which leaves the
    // cursor of the shown table alone. Otherwise the cards table itself is walked.
    if (SupplementTableStored(cards))
        subset = cards->CreateSubset(QStringLiteral("ND"), {TVarRec(nd)}, false, false, 0, false, true);
    TcdsTable *walked = subset ? subset.get() : cards;
    TField *cardNd = walked->FindField(QStringLiteral("ND"));
    if (cardNd && walked->Active() && !walked->IsEmpty()) {
        const QVariant position = subset ? QVariant() : walked->BeginKeepPosition();
        // Only a walk over the table itself has a position to put back. The guard does so at the
        // end of this block, before the refresh below.
        const auto restore = qScopeGuard([&] {
            if (!subset)
                walked->EndKeepPosition(position);
        });
        // The ND test matters when the cards table itself is walked, since nothing has limited
        // that walk to the current declaration.
        for (walked->First(); !walked->Eof(); walked->Next())
            if (cardNd->AsString() == nd)
                PartyComposeCard(walked);
    }
    // The subset is released first, then the shown table is reloaded, because the new addresses
    // were written through the subset and not through it.
    subset.reset();
    if (SupplementTableStored(cards))
        cards->RefreshTable(true);
}

} // namespace

QString FieldControlName(const QString &field)
{
    return QStringLiteral("ct%1").arg(field);
}

// The given code wins; the name is looked up only when there is no code. With both empty there is
// no lookup and the result is empty.
QString CountryCodeOrLookup(const QString &code, const QString &name)
{
    if (!code.isEmpty())
        return code;
    if (name.isEmpty())
        return QString();
    return FindCountryByName(name).text("ABC2");
}

// The mirror of CountryCodeOrLookup: the given name wins and the code serves only as a fallback.
QString CountryNameOrLookup(const QString &code, const QString &name)
{
    if (!name.isEmpty())
        return name;
    if (code.isEmpty())
        return QString();
    return FindCountry(code).text("KRNAIM");
}

QString CountryPrefixText(TField *codeField, TField *nameField)
{
    // Either field may be null, so the settings type is taken from the table of whichever exists.
    // Without a field, or with a table that has no settings type, there is no prefix.
    TField *any = codeField ? codeField : nameField;
    int type = 0;
    if (!any || !GetTableSettingsType(any->DataSet(), type))
        return QString();
    const QString code = PartyFieldText(codeField);
    const QString name = PartyFieldText(nameField);
    QStringList parts;
    // The print setting decides whether a part appears, and the lookup only fills in its value.
    // With code "DE", no name and both controls printed, the result is "DE" followed by the name
    // found for it.
    if (codeField && IsFieldPrinted(type, FieldControlName(codeField->FieldName())))
        parts.append(CountryCodeOrLookup(code, name));
    if (nameField && IsFieldPrinted(type, FieldControlName(nameField->FieldName())))
        parts.append(CountryNameOrLookup(code, name));
    return PartyJoin(s_partyComma, parts);
}

QString PartyCodesText(int sheet, int box)
{
    const QString head = (sheet == psDts ? QStringLiteral("D") : QStringLiteral("G")) + PartyBoxName(box);
    QStringList parts;
    // This is the order in which the codes are printed. Each follows its own control, and missing
    // ones leave no gap.
    for (const char *tail : {"81A", "821", "822", "823", "83"})
        parts.append(PartyPrintedText(sheet, head + QLatin1String(tail)));
    return PartyJoin(QStringLiteral(" "), parts);
}

QString PartyCodesSuffix(int box, int sheet)
{
    const QString head = (sheet == psDts ? QStringLiteral("D") : QStringLiteral("G")) + PartyBoxName(box);
    // The field ending in 822 decides whether there is any suffix, and it is read without its
    // print setting. So a filled but unprinted 822 still lets the other codes through, while an
    // empty one suppresses them all.
    if (PartyText(sheet, head + QStringLiteral("822")).isEmpty())
        return QString();
    return PartyCodesText(sheet, box);
}

QString PartyIdLine(int box, int sheet)
{
    const QString b = PartyBoxName(box);
    // For box 2 the names are D02_INN, D02_KPP and D02AEODOCID on the DTS, and G024C, G027 and
    // G02AEODOCID elsewhere.
    const QStringList names =
        sheet == psDts ? QStringList{QStringLiteral("D%1_INN").arg(b), QStringLiteral("D%1_KPP").arg(b),
                                     QStringLiteral("D%1AEODOCID").arg(b)}
                       : QStringList{u'G' + b + QStringLiteral("4C"), u'G' + b + u'7',
                                     u'G' + b + QStringLiteral("AEODOCID")};
    QStringList parts;
    for (const QString &n : names)
        parts.append(PartyPrintedText(sheet, n));
    return PartyJoin(QStringLiteral("/"), parts).trimmed();
}

// Builds the text from up to three parts: head organisation, party name, party address. With head
// "A" at "X", party "B" at "Y" and no countries, the one-line setting gives "A, X", "B", "Y" on
// three lines; without it "A" and "X" take a line each. Box marks follow, then the codes after a
// comma.
QString PartyPrintText(int box, int sheet)
{
    const TPartyNames n = PartyNamesOf(box, sheet);
    // the head organisation's name and address share the first line or take one each
    QString first = PartyPrintedText(sheet, QLatin1String(n.aName));
    const QString aAddress = PartyPrintedText(sheet, QLatin1String(n.aAddress));
    if (!aAddress.isEmpty()) {
        const QString address = PartyAddressWithCountry(sheet, n.aCode, n.aCountry, aAddress);
        first = first.isEmpty() ? address
                                : first + (CfgHeadOnOneLine2011() ? s_partyComma : s_partyBreak) + address;
    }
    QStringList lines{first, PartyPrintedText(sheet, QLatin1String(n.name))};
    // Unlike the head organisation's address, this one is not tested for being empty, so a country
    // alone can form the line.
    if (PartyPrinted(sheet, QLatin1String(n.address)))
        lines.append(
            PartyAddressWithCountry(sheet, n.code, n.country, PartyText(sheet, QLatin1String(n.address))));
    // The marks in G029 and G089 are read whatever their print settings are.
    if (box == 2 && PartyText(sheet, QStringLiteral("G029")) == u"1")
        lines.append(QStringLiteral("контрагент"));
    if (box == 8) {
        const QString mark = PartyText(sheet, QStringLiteral("G089"));
        if (mark == u"1")
            lines.append(QStringLiteral("контрагент"));
        else if (mark == u"2")
            lines.append(QStringLiteral("разные по списку"));
    }
    return PartyJoin(s_partyComma, {PartyJoin(s_partyBreak, lines).trimmed(), PartyCodesSuffix(box, sheet)});
}

QString Box30PrintText(int sheet, bool addressOnly)
{
    const int type = PartySettingsType(sheet);
    const auto part = [sheet](const char *name) { return PartyField(sheet, QLatin1String(name)); };
    const QString address =
        PartyJoin(s_partyComma, {PartyPrintedText(sheet, QStringLiteral("G30CNTRY")),
                                 PartyPrintedText(sheet, QStringLiteral("G30CNTRYN")),
                                 ComposeAddressText(type, part("G30POST"), part("G30SUBD"),
                                                    part("G30DISTRICT"), part("G30TOWN"), part("G30CITY"),
                                                    part("G30STREET"), part("G30HOUSE"), part("G30ROOM"))});
    // With this setting on, the address leaves the box for the supplement. The two modes
    // complement each other: addressOnly returns the address exactly when the box text omits it,
    // and an empty string otherwise.
    const bool toSupplement = CfgG30Supplement();
    if (addressOnly)
        return toSupplement ? address.trimmed() : QString();
    QString text = PartyJoin(s_partyComma, {PartyPrintedText(sheet, QStringLiteral("G300")),
                                            PartyPrintedText(sheet, QStringLiteral("G3012")),
                                            PartyPrintedText(sheet, QStringLiteral("G30ZONE")),
                                            PartyPrintedText(sheet, QStringLiteral("G30"))});
    if (!toSupplement)
        text = PartyJoin(s_partyComma, {text, address});
    text = PartyJoin(s_partyComma, {text, PartyPrintedText(sheet, QStringLiteral("G30RWNAME"))});
    // The choice follows the print settings, not the contents: when G30AEODOCID is printed but
    // empty, G301 is not used in its place.
    QString document =
        PartyPrinted(sheet, QStringLiteral("G30AEODOCID")) ? PartyText(sheet, QStringLiteral("G30AEODOCID"))
        : PartyPrinted(sheet, QStringLiteral("G301"))      ? PartyText(sheet, QStringLiteral("G301"))
                                                           : QString();
    // The joining word appears only between a number and a date; either one alone stands without
    // it.
    document =
        PartyJoin(QStringLiteral(" ОТ "), {document, PartyPrintedText(sheet, QStringLiteral("G301D"))});
    text = PartyJoin(s_partyComma, {text, document});
    // The reference is added only when there is an address to refer to.
    if (toSupplement && !address.isEmpty())
        text = PartyJoin(QStringLiteral(" "), {text, QStringLiteral("СМ. ДОПОЛНЕНИЕ")});
    return text.trimmed();
}

// The codes: 14, 2, 8, 9 and 30 the declaration's boxes, 27 its box 27;
// 158, 152, 154, 156 and 160 the KDT's boxes 14, 2, 8, 9 and 30 (150 all of
// them); 203, 201 and 202 the DTS's boxes 14, 2 and 9 (111 all of them).
void UpdatePartyPrintTexts(int code, bool force)
{
    if (s_partyBusy || !dm || !PartyHasRecord(dm->Decl))
        return;
    // The change lock can be overridden with force, a blocked declaration cannot.
    if ((dm->ChangeLock() && !force) || dm->IsDeclBlocked())
        return;
    s_partyBusy = true;
    // Clears the flag on every way out, exceptions included; a flag left set would turn all later
    // calls into no-ops.
    const auto clear = qScopeGuard([] { s_partyBusy = false; });

    QList<TDataSet *> keepOpen;
    // This snapshot must be taken before the Edit below. Taken later, it would count decl_reg as
    // opened by the caller, and the texts would stay unposted.
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->decl_reg),
                        static_cast<TDataSet *>(dm->kdt), static_cast<TDataSet *>(dm->dts)})
        if (t && IsEditState(t->State()))
            keepOpen.append(t);
    if (PartyHasRecord(dm->decl_reg) && !IsEditState(dm->decl_reg->State()))
        dm->decl_reg->Edit();

    TPartyWrites writes;
    // Code 99 rebuilds the texts of all three sheets, skipping the KDT or DTS when it has no
    // record. A box code touches one box: 14 is the declaration's box 14, 158 the KDT's.
    const bool all = code == 99;
    for (int box : {14, 2, 8, 9})
        if (all || code == box)
            PartyDeclBox(writes, box);
    if (all || code == 30)
        PartyWrite(writes, psDeclaration, QStringLiteral("G30text"), Box30PrintText(psDeclaration, false));
    if (PartyHasRecord(dm->kdt)) {
        const bool kdtAll = all || code == 150;
        for (const auto &[box, own] :
             {std::pair{14, 158}, std::pair{2, 152}, std::pair{8, 154}, std::pair{9, 156}})
            if (kdtAll || code == own)
                PartyKdtBox(writes, box);
        if (kdtAll || code == 160)
            PartyWrite(writes, psKdt, QStringLiteral("G30Text"), Box30PrintText(psKdt, false));
    }
    // Box 27 has no composed text: its field is set to an empty string.
    if (all || code == 27)
        PartyWrite(writes, psDeclaration, QStringLiteral("G27"), QString());
    if (PartyHasRecord(dm->dts)) {
        const bool dtsAll = all || code == 111;
        for (const auto &[box, own] : {std::pair{14, 203}, std::pair{2, 201}, std::pair{9, 202}})
            if (dtsAll || code == own)
                PartyDtsBox(writes, box);
    }
    // The DTS field settings are applied only in a full rebuild, after the texts are written and
    // before anything is posted. With no hook installed, the gap is logged and the rebuild goes
    // on.
    if (all) {
        if (DtsFieldSettingsHook())
            DtsFieldSettingsHook()();
        else
            LogMissingReference(QStringLiteral("Применение настроек полей ДТС (пока не входит в программу)"));
    }
    // the texts reach the database; an edit the caller had open stays open
    writes.Note(dm->decl_reg);
    // decl_reg is noted even if no text went into it, because it may have been put into edit state
    // above and must not be left open.
    writes.PostAll({dm->Decl, dm->decl_reg, dm->kdt, dm->dts}, keepOpen);
}

void UpdateAddressTexts(int code)
{
    if (!dm || !PartyHasRecord(dm->Decl) || dm->IsDeclBlocked())
        return;
    // Code 221 stands apart from the rows and is not part of 99, which composes only the current
    // card's address through row 220.
    if (code == 221) {
        PartyComposeAllCards();
        return;
    }
    QList<TDataSet *> written;
    for (const TAddressRow &row : PartyAddressRows()) {
        if (code != 99 && code != row.code)
            continue;
        if (TDataSet *table = PartyComposeAddress(row); table && !written.contains(table))
            written.append(table);
    }
    // After a single code nothing is posted here, so saving the changed table is left to the
    // caller.
    if (code != 99)
        return;
    TDataSet *cards = dd ? static_cast<TDataSet *>(dd->CardTs) : nullptr;
    QList<TDataSet *> posted;
    // Tables are passed on in this fixed order whatever order the rows wrote them in. Unlike
    // UpdatePartyPrintTexts, tables the caller already had in edit are not left out.
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Decl), static_cast<TDataSet *>(dm->decl_reg),
                        static_cast<TDataSet *>(dm->kdt), static_cast<TDataSet *>(dm->kdt_reg),
                        static_cast<TDataSet *>(dm->dts), cards})
        if (t && written.contains(t))
            posted.append(t);
    SupplementPostTogether(posted);
}

QString AddG1431NamePrefix(const QString &countryCode, const QString &address, bool secondAddress)
{
    QString text = address;
    // An empty address stays empty, so a country never stands alone.
    if (text.isEmpty())
        return text;
    const int type = GetDeclType();
    // The name is put in front first and the code after it, so the code ends up leading: code,
    // name, address.
    if (IsFieldPrinted(type, secondAddress ? QStringLiteral("ctG1431AN") : QStringLiteral("ctG1431N")))
        text = PartyJoin(s_partyComma, {FindCountry(countryCode).text("KRNAIM"), text});
    if (IsFieldPrinted(type, secondAddress ? QStringLiteral("ctG1431A") : QStringLiteral("ctG1431")))
        text = PartyJoin(s_partyComma, {countryCode, text});
    return text;
}

QString ComposeDeclarantAddress(const QString &countryCode, const QString &postalCode, const QString &region,
                                const QString &city, const QString &street, bool secondAddress)
{
    const int type = GetDeclType();
    const QString head = secondAddress ? QStringLiteral("ctG1431A") : QStringLiteral("ctG1431");
    QStringList parts;
    // The pairs fix the order of the parts and tie each value to its control: the region of the
    // second address is checked under ctG1431ASUBD. If no part is left, no country is added
    // either.
    for (const auto &[tail, value] : {std::pair{"POST", &postalCode}, std::pair{"SUBD", &region},
                                      std::pair{"CITY", &city}, std::pair{"STREET", &street}})
        if (IsFieldPrinted(type, head + QLatin1String(tail)))
            parts.append(*value);
    return AddG1431NamePrefix(countryCode, PartyJoin(s_partyComma, parts), secondAddress);
}

// Hands out a reference, so assigning to the result installs the hook; it is empty until then.
// Being a local static, it exists from the first call, even one made during start-up
// initialisation.
std::function<void()> &DtsFieldSettingsHook()
{
    static std::function<void()> s_hook;
    return s_hook;
}
