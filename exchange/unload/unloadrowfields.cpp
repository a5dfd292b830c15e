// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/unloadrowfields.h"

#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "exchange/unload/dtsfieldvalues.h"
#include "exchange/unload/unloadfields.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDate>

namespace {

// Writes the extra fields of the unload's rows: declaration head, goods, documents, payments,
// transport, DTS, inventory and addresses. A row function reads its source data set, or the
// current declaration through dm, and hands name lists or single values to the write primitives.
// These ask the field settings whether a value may go out, unless the settings type is negative,
// and then pass it to UnloadSetField. The caller has normally started the record already; the two
// address writers start and end their own. Tables of a stored DTS copy take their head from
// StoredUnloadDts, others from dm.
QStringList RowFieldsSplit(const char *names)
{
    return QString::fromLatin1(names).split(u',', Qt::SkipEmptyParts);
}

// The list is built on the first call and kept. WriteListedUnloadField uses a listed name both for
// the source field and for the receiving field, so a value that changes its name on the way cannot
// be put in such a list.
const QStringList &RowFieldsHead1()
{
    static const QStringList l = RowFieldsSplit("G084B,G533,G24,G180,G182,G210,G212,ELS");
    return l;
}

const QStringList &RowFieldsHead2()
{
    static const QStringList l = RowFieldsSplit(
        "G070,G301D,G5441NM,G5441MDNM,G541DOCNAME,G240,G2023,G503,G504,G50D,G30DOCNAME,G30CNTRY,G30CNTRYN,"
        "G30POST,G30121,G5411DOCNAME,G30ZONE,G30RWNAME,G02MAILTO,G08MAILTO,G09MAILTO,G14MAILTO,G54MAILTO,"
        "G02PHONE,G08PHONE,G09PHONE,G14PHONE,G02UITNCODE,G02UITNCC,G08UITNCODE,G08UITNCC,G09UITNCODE,"
        "G09UITNCC,G14UITNCODE,G14UITNCC,G02AUITNCODE,G02AUITNCC,G08AUITNCODE,G08AUITNCC,G09AUITNCODE,"
        "G09AUITNCC,G14AUITNCODE,G14AUITNCC,G02ISSUERCODE,G08ISSUERCODE,G09ISSUERCODE,G14ISSUERCODE,"
        "G30DOCMODECODE,G30STARTDATE,G30VALIDITYDATE,G30AEOOWNERCODE,G30AEOCOUNTRYCODE,G30AEODOCID,"
        "G30AEOKINDCODE,G30AEOREREGCODE,G30AEODOCKINDCODE,G02AEOOWNERCODE,G02AEOCOUNTRYCODE,G02AEODOCID,"
        "G02AEOKINDCODE,G02AEOREREGCODE,G02AEODOCKINDCODE,G08AEOOWNERCODE,G08AEOCOUNTRYCODE,G08AEODOCID,"
        "G08AEOKINDCODE,G08AEOREREGCODE,G08AEODOCKINDCODE,G14AEOOWNERCODE,G14AEOCOUNTRYCODE,G14AEODOCID,"
        "G14AEOKINDCODE,G14AEOREREGCODE,G14AEODOCKINDCODE,G02PERSONID,G08PERSONID,G09PERSONID,G14PERSONID,"
        "G028VALDATE,G088VALDATE,G098VALDATE,G148VALDATE,G02AUTHORITYID,G08AUTHORITYID,G09AUTHORITYID,"
        "G14AUTHORITYID,G541CC");
    return l;
}

const QStringList &RowFieldsHead3()
{
    static const QStringList l =
        RowFieldsSplit("G54DOCID_P,G54DOCIDTYPE_P,G54REGNUM_P,G54DOCID_D,G54DOCIDTYPE_D,"
                       "G54REGNUM_D,G54DOCID_B,G54DOCIDTYPE_B,G54REGNUM_B,G545VALDATE");
    return l;
}

const QStringList &RowFieldsHead4()
{
    static const QStringList l = RowFieldsSplit(
        "G54REGNUMTYPE_B,G54REGNUMVID_B,G54REGNUMD_B,G54REGNUMTYPE_D,G54REGNUMVID_D,G54REGNUMD_D,"
        "G54REGNUMTYPE_P,G54REGNUMVID_P,G54REGNUMD_P,G54ISSUERCODE_P,G54AUTHORITYID_P,G541RE_B,G541_OGRN,"
        "G546_B,G547_B,G541KINDCODE_B,G54461,G54CC_P");
    return l;
}

// Nine party prefixes times ten address parts give 90 names, from "G02KINDCODE" to
// "G30POSTOFFICEBOXID". The prefixes ending in "A" give names such as "G02ATOWN".
const QStringList &RowFieldsHeadAddresses()
{
    static const QStringList l = [] {
        QStringList names;
        for (const char *prefix : {"G02", "G02A", "G08", "G08A", "G09", "G09A", "G14", "G14A", "G30"})
            for (const char *part : {"KINDCODE", "DISTRICT", "TOWN", "HOUSE", "ROOM", "AOID", "AOGUID",
                                     "OKATO", "OKTMO", "POSTOFFICEBOXID"})
                names << QLatin1String(prefix) + QLatin1String(part);
        return names;
    }();
    return l;
}

// Adjacent literals are joined before the split, so "G31_" and "MILITARY," form the one name
// G31_MILITARY. A piece that ends between two names must therefore keep its comma, or the names
// would merge into one.
const QStringList &RowFieldsGoods()
{
    static const QStringList l = RowFieldsSplit(
        "G32_2,G38_2,G31_FACT,G361,G362,G363,G364,G420,G37_1,G37_2,G37_3,G31_D1_COMP,G31_D2_COMP,G31_"
        "MILITARY,"
        "G31_OIL,G335,G3110_1,G3110_2,G31_FACT_EDI,G31_FACT_NAME,G46COMP,G42RATE,G42DATE,G34B,G33R,"
        "G31_13COUNT,G336,G31_15AMT,G31_15EDI,G31_13MK,G312C,G312OUTSIDE");
    return l;
}

const QStringList &RowFieldsG44Docs()
{
    static const QStringList l = RowFieldsSplit(
        "GR_DOC,G44_CUST,G442SIMP,G44MDP1,G44MDP2,G44SFCNTRY,G44ALLDOC,G44STPER,G44REGNUM,DOCID,DOCIDTYPE,"
        "RECORDID,G44REGNUMTYPE,G44REGNUMVID,G44REGNUMD,InformationSourceName,DetailsResourceId,EventDate,"
        "G32REF,ZONEID");
    return l;
}

const QStringList &RowFieldsDts3()
{
    static const QStringList l = RowFieldsSplit(
        "D10B10,D10B10NAME,D10B111,D10B112,D10B12,D10B113,D10CC_P,D54ISSUERCODE_P,D54AUTHORITYID,"
        "D54REGNUMTYPE_P,D54REGNUM_P,D54REGNUMVID_P,D54REGNUMD_P,D542_D,D543_D,D544_D,D546_D,D547_D,"
        "D54REGNUMTYPE_D,D54REGNUM_D,D54REGNUMVID_D,D54REGNUMD_D,D54DOCID_D,D54DOCIDTYPE_D");
    return l;
}

const QStringList &RowFieldsDts4()
{
    static const QStringList l = RowFieldsSplit(
        "D0231N,D0931N,D1431N,D02MAILTO,D09MAILTO,D14MAILTO,D54MAILTO,D10B2,D10B4,D10B5,D02PHONE,D09PHONE,"
        "D14PHONE,D02PERSONID,D09PERSONID,D14PERSONID,D02ISSUERCODE,D09ISSUERCODE,D14ISSUERCODE,D029,"
        "D028VALDATE,D098VALDATE,D148VALDATE,D10B12VALDATE,D02AUTHORITYID,D09AUTHORITYID,D14AUTHORITYID,"
        "D02AEOOWNERCODE,D02AEOCOUNTRYCODE,D02AEODOCID,D02AEOKINDCODE,D02AEOREREGCODE,D02AEODOCKINDCODE,"
        "D09AEOOWNERCODE,D09AEOCOUNTRYCODE,D09AEODOCID,D09AEOKINDCODE,D09AEOREREGCODE,D09AEODOCKINDCODE,"
        "D14AEOOWNERCODE,D14AEOCOUNTRYCODE,D14AEODOCID,D14AEOKINDCODE,D14AEOREREGCODE,D14AEODOCKINDCODE,"
        "D09A0");
    return l;
}

// Null while dm does not exist. DeclHeadRowFields leaves on that null, and past that point it may
// use dm directly.
TDataSet *RowFieldsDecl()
{
    return dm ? dm->Decl : nullptr;
}

TDataSet *RowFieldsReg()
{
    return dm ? dm->decl_reg : nullptr;
}

// Sends without the Output check (settings type -1).
void RowFieldsSendRaw(const QString &table, const QString &name, const QVariant &value)
{
    SendUnloadValue(table, name, value, QString(), -1);
}

// A missing field and a null field both give a null variant, which is still sent by the raw
// senders, so the receiver gets an empty value rather than none.
QVariant RowFieldsValue(TDataSet *dataSet, const QString &name)
{
    TField *f = UnloadField(dataSet, name);
    return f && !f->IsNull() ? f->AsVariant() : QVariant();
}

// Asks the type of the current declaration, not the settings type a row function was given.
bool RowFieldsCond7()
{
    return DeclTypeHasCond(7);
}

// Box 2 (8) of DeclHeadRowFields' steps 8 and 9: filled once line breaks and blanks are gone.
bool RowFieldsAltPartyHasText(const QString &text)
{
    for (const QChar c : text)
        if (c != u'\n' && c != u'\r' && c != u' ')
            return true;
    return false;
}

// Sends the main party under the alternative names once box 2A holds text. For "G02" the receivers
// get G022A from G022, G0271 from G027 and G023APOST from G023POST. The fields without the "A" are
// not touched here.
void RowFieldsAltParty(const QString &table, const char *box)
{
    TDataSet *decl = RowFieldsDecl();
    TDataSet *reg = RowFieldsReg();
    const QString b = QLatin1String(box); // "G02" / "G08"
    const QString n = b.mid(1);           // "02"
    if (!RowFieldsAltPartyHasText(UnloadText(decl, b + QStringLiteral("2A"))))
        return;
    RowFieldsSendRaw(table, b + QStringLiteral("2A"), RowFieldsValue(decl, b + u'2'));
    RowFieldsSendRaw(table, b + QStringLiteral("71"), RowFieldsValue(decl, b + u'7'));
    const QString country = QStringLiteral("G%1%2").arg(n, QStringLiteral("31AA"));
    // The country code is the one value of this function that obeys the settings, under the
    // current declaration type: for "G02" the control is "ctG0231AA". The other values are sent
    // unchecked.
    if (IsFieldExported(GetDeclType(), QStringLiteral("ct") + country))
        UnloadSetField(table, country, RowFieldsValue(reg, b + QStringLiteral("31")));
    for (const char *part : {"POST", "SUBD", "CITY", "STREET"})
        RowFieldsSendRaw(table, b + QStringLiteral("3A") + QLatin1String(part),
                         RowFieldsValue(reg, b + u'3' + QLatin1String(part)));
}

// Step 12: the country names of one party box ("G02" with its alternative party marker field).
void RowFieldsCountryNames(const QString &table, const QString &box, const QString &altCode, int settingsType)
{
    TDataSet *decl = RowFieldsDecl();
    TDataSet *reg = RowFieldsReg();
    const QString code = box + QStringLiteral("31");
    const auto field = [reg](const QString &name) { return UnloadField(reg, name); };
    // With an alternative party the two names change places. For "G02", G0231AN gets the name
    // belonging to the main code G0231, and G0231N the name belonging to `altCode`. Without one,
    // G0231N gets the main name and G0231AN is not sent.
    if (!UnloadText(decl, box + QStringLiteral("2A")).isEmpty()) {
        SendUnloadValue(table, code + QStringLiteral("AN"),
                        CountryShortNameOf(field(code), field(code + u'N')), QString(), settingsType);
        SendUnloadValue(table, code + u'N',
                        CountryShortNameOf(field(altCode), field(code + QStringLiteral("AN"))), QString(),
                        settingsType);
    } else {
        SendUnloadValue(table, code + u'N', CountryShortNameOf(field(code), field(code + u'N')), QString(),
                        settingsType);
    }
}

// The stored copy's tables are told by the end of their name, in either case, so the ending
// "_1.DBF" is part of the contract with the callers.
bool RowFieldsStored(const QString &table)
{
    return table.endsWith(QStringLiteral("_1.DBF"), Qt::CaseInsensitive);
}

// The DTS head of the record's declaration: the stored copy for its own tables.
TDataSet *RowFieldsDtsHead(const QString &table)
{
    if (RowFieldsStored(table))
        return StoredUnloadDts().head;
    return dm ? dm->dts : nullptr;
}

// The settings follow the Form number of the head the table belongs to. A stored copy of another
// form than the current DTS is thus checked by its own settings.
int RowFieldsDtsSettingsType(const QString &table)
{
    return GetDtsKindSettingsType(UnloadText(RowFieldsDtsHead(table), QStringLiteral("Form")).toInt());
}

// An empty code becomes "11004" unless the declaration type has condition 7; there it stays empty.
// A filled code is returned unchanged in both cases.
QString RowFieldsDocKindCode(TDataSet *source, const QString &name)
{
    const QString own = UnloadText(source, name);
    return !RowFieldsCond7() && own.isEmpty() ? QStringLiteral("11004") : own;
}

} // namespace

// --- the write primitives ---------------------------------------------------------------

QString UnloadControlName(const QString &name, const QString &format)
{
    // With no format, G542 is checked as "ctG542". With "ctG47:%s", G47FEES is checked as
    // "ctG47:G47FEES".
    if (format.isEmpty())
        return QStringLiteral("ct") + name;
    QString f = format;
    return f.replace(QStringLiteral("%s"), name);
}

// The gate of most writes here. A settings type of 0 or more is checked and a negative one is not.
// `format` shapes the control name for the check and has no effect on the value. The answer tells
// whether the value was sent, even if it was null.
bool SendUnloadValue(const QString &table, const QString &name, const QVariant &value, const QString &format,
                     int settingsType)
{
    if (settingsType >= 0 && !UnloadIsFieldExported(settingsType, UnloadControlName(name, format)))
        return false;
    UnloadSetField(table, name, value);
    return true;
}

// A missing field sends nothing, while a field that exists goes through FieldToUnloadValue first.
// WriteUnloadRawFieldValue is the way round that conversion.
bool WriteUnloadFieldValue(const QString &table, const QString &name, TField *field, const QString &format,
                           int settingsType)
{
    if (!field)
        return false;
    return SendUnloadValue(table, name, FieldToUnloadValue(field), format, settingsType);
}

bool WriteUnloadFieldByName(const QString &table, const QString &name, const QString &sourceName,
                            const QString &format, int settingsType, TDataSet *dataSet)
{
    return WriteUnloadFieldValue(table, name, UnloadField(dataSet, sourceName), format, settingsType);
}

bool WriteUnloadRawFieldValue(const QString &table, const QString &name, TField *field, const QString &format,
                              int settingsType)
{
    if (!field)
        return false;
    // The check uses the source field's own name, not the receiving `name`. An address sent as
    // POSTALCODE from G023POST is therefore governed by "ctG023POST".
    if (settingsType >= 0 &&
        !UnloadIsFieldExported(settingsType, UnloadControlName(field->FieldName(), format)))
        return false;
    UnloadSetField(table, name, field->IsNull() ? QVariant() : field->AsVariant());
    return true;
}

bool WriteListedUnloadField(const QString &table, const QString &name, TDataSet *dataSet,
                            const QString &format, int settingsType)
{
    // The verdict is asked for settings types from 1 up. Verdict 1 withholds the field, 3 sends it
    // without the settings check, and other values leave the decision to that check. Type 0 skips
    // the verdict but is still checked, because SendUnloadValue tests for 0 or more.
    const int verdict = settingsType >= 1 ? GetFieldOutputVerdict(table, name, dataSet) : 0;
    if (verdict == 1)
        return false;
    return WriteUnloadFieldByName(table, name, name, format, verdict == 3 ? -1 : settingsType, dataSet);
}

bool WriteUnloadFieldList(const QString &table, TDataSet *dataSet, const QStringList &names,
                          const QString &format, int settingsType)
{
    bool any = false;
    // The write stands to the left of `||` on purpose: with `any` first, the evaluation would stop
    // at the first success and the rest of the list would not be written.
    for (const QString &name : names)
        any = WriteListedUnloadField(table, name, dataSet, format, settingsType) || any;
    return any;
}

void WriteIndMarkValue(const QString &table, const QString &name, TField *field, const QString &format,
                       int settingsType)
{
    if (!field)
        return;
    const QString text = field->IsNull() ? QString() : field->AsString();
    // For condition 7 and a declaration from that date on, the EEC setting turns "0" and "2" into
    // 1 and leaves other marks as they are. The return keeps the older replacement below from
    // being applied on top.
    if (RowFieldsCond7() && dm && dm->IsDeclFrom20250401()) {
        if (CfgEecIndMark() && (text == u"0" || text == u"2"))
            SendUnloadValue(table, name, 1, format, settingsType);
        else
            WriteUnloadFieldValue(table, name, field, format, settingsType);
        return;
    }
    // The older replacement runs the other way: a mark of 1 goes out as 0 when the setting is on.
    // Null is excluded first and goes out through the ordinary write, as do other values.
    if (CfgReplaceSignX() && !field->IsNull() && text.trimmed().toInt() == 1)
        SendUnloadValue(table, name, 0, format, settingsType);
    else
        WriteUnloadFieldValue(table, name, field, format, settingsType);
}

// Both values go out whatever the settings say, and both come from the current declaration even
// when the table describes something else.
void WriteDeclNumberFields(const QString &table)
{
    RowFieldsSendRaw(table, QStringLiteral("GTDNUMBER"), UnloadText(RowFieldsDecl(), QStringLiteral("G07")));
    RowFieldsSendRaw(table, QStringLiteral("GTDND"), UnloadText(RowFieldsDecl(), QStringLiteral("ND")));
}

QString CountryShortNameOf(TField *codeField, TField *nameField)
{
    // A stored name wins over the reference, even if it is an empty string; a null one falls
    // through to the lookup by code. No code, or an unknown one, gives an empty name.
    if (nameField && !nameField->IsNull())
        return nameField->AsString();
    const QString code = codeField && !codeField->IsNull() ? codeField->AsString().trimmed() : QString();
    if (code.isEmpty())
        return QString();
    const TRefValue country = RefLookup(QStringLiteral("Oksmt"), QStringLiteral("ABC2"), code);
    return country.found() ? country.text("KRNAIM") : QString();
}

void MarkExportedFields(int settingsType, TDataSet *dataSet, const QString &prefix)
{
    if (!dataSet)
        return;
    // Tags are set on each field of the data set, with 0 where the field is not exported, so marks
    // left by an earlier call do not survive.
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields(i);
        f->SetTag(IsFieldExported(settingsType, prefix + f->FieldName()) ? UnloadOutputTag : 0);
    }
}

void MarkExportedFieldsByOutType(int declType, int outTypeIndex, TDataSet *dataSet)
{
    if (!dataSet)
        return;
    // Differs from MarkExportedFields in where the check gets its terms: the settings type follows
    // from declaration type and out type, and the key is built by GetOutTypeKey instead of from a
    // fixed prefix.
    const int settingsType = GetFieldSettingsType(declType, outTypeIndex);
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields(i);
        f->SetTag(IsFieldExported(settingsType, GetOutTypeKey(outTypeIndex, f->FieldName())) ? UnloadOutputTag
                                                                                             : 0);
    }
}

// --- the row functions ---------------------------------------------------------------

void DeclHeadRowFields(int settingsType, TDataSet *, const QString &table)
{
    // The unnamed data set parameter is ignored: the head is read from dm's two data sets. The
    // numbered steps below partly write the same names, so their order matters where a later value
    // is meant to stand.
    TDataSet *decl = RowFieldsDecl();
    TDataSet *reg = RowFieldsReg();
    if (!decl)
        return;
    const int type = settingsType;
    const bool cond7 = RowFieldsCond7();
    // 1
    WriteUnloadFieldList(table, decl, RowFieldsHead1(), QString(), type);
    WriteUnloadFieldList(table, reg, RowFieldsHead2(), QString(), type);
    WriteUnloadFieldList(table, reg, RowFieldsHead3(), QString(), type);
    WriteUnloadFieldList(table, reg, RowFieldsHead4(), QString(), type);
    WriteUnloadFieldList(table, decl, RowFieldsSplit("G12COMP,G22COMP"), QString(), type);
    WriteUnloadFieldList(table, reg, RowFieldsSplit("G0281CC,G0881CC,G0981CC,G1481CC"), QString(), type);
    WriteUnloadFieldList(table, decl, {QStringLiteral("G20COUNT")}, QString(), type);
    // 2
    SendUnloadValue(table, QStringLiteral("G54DOCKINDCODE_D"),
                    RowFieldsDocKindCode(decl, QStringLiteral("G54DOCKINDCODE_D")), QString(), type);
    // 3
    WriteUnloadFieldList(table, reg, RowFieldsHeadAddresses(), QString(), type);
    // 4
    if (IsFieldExported(type, QStringLiteral("ctG16"))) {
        const QString g16 = UnloadText(decl, QStringLiteral("G16"));
        // The word for "various" has no country code. It becomes "00" if the setting asks for it,
        // and otherwise G161 is not sent at all. Other names are turned into their two-letter
        // code.
        if (g16 != u"РАЗНЫЕ")
            RowFieldsSendRaw(table, QStringLiteral("G161"), CountryNameToAbc2(g16));
        else if (CfgUnloadCode00ForCountries())
            RowFieldsSendRaw(table, QStringLiteral("G161"), QStringLiteral("00"));
    }
    // 5
    for (const char *box : {"G02", "G08", "G09"})
        if (Tdd::HasG14Reference(UnloadText(reg, QLatin1String(box))))
            SendUnloadValue(table, QLatin1String(box) + QStringLiteral("EQ"), 1, QString(), type);
    // 6
    for (const char *mark : {"G54INDMARK_B", "G54INDMARK_P", "G54INDMARK_D"})
        WriteIndMarkValue(table, QLatin1String(mark), UnloadField(reg, QLatin1String(mark)), QString(), type);
    // 7
    RowFieldsSendRaw(table, QStringLiteral("G084C"), RowFieldsValue(decl, QStringLiteral("G081")));
    RowFieldsSendRaw(table, QStringLiteral("GD1"), RowFieldsValue(reg, QStringLiteral("G07_DATE")));
    WriteDeclNumberFields(table);
    const QString g1471 = UnloadText(decl, QStringLiteral("G1471"));
    // G1471 carries the value of G147, and goes out when there is an alternative party in G142A or
    // the code in G1471 passes IsCustomsCode50. G0971 below follows the same rule with the G09
    // fields.
    if (!UnloadText(decl, QStringLiteral("G142A")).isEmpty() || IsCustomsCode50(g1471))
        RowFieldsSendRaw(table, QStringLiteral("G1471"), RowFieldsValue(decl, QStringLiteral("G147")));
    const QString g0971 = UnloadText(decl, QStringLiteral("G0971"));
    if (!UnloadText(decl, QStringLiteral("G092A")).isEmpty() || IsCustomsCode50(g0971))
        RowFieldsSendRaw(table, QStringLiteral("G0971"), RowFieldsValue(decl, QStringLiteral("G097")));
    // 8, 9
    RowFieldsAltParty(table, "G02");
    RowFieldsAltParty(table, "G08");
    // 10
    const QDate calc = GetDeclCalcDate();
    // G542 is the calculation date here, not the field of that name; an invalid date is sent as
    // null. The declaration's own G542 goes out as G542Sign below.
    SendUnloadValue(table, QStringLiteral("G542"), calc.isValid() ? QVariant(calc) : QVariant(), QString(),
                    type);
    // Under condition 33 or 24 G542Sign takes G5421. If that field is missing or null, or neither
    // condition holds, it falls back to G542.
    const bool signedApart = TypeHasCond(type, 33) || TypeHasCond(type, 24);
    TField *g5421 = UnloadField(decl, QStringLiteral("G5421"));
    SendUnloadValue(table, QStringLiteral("G542Sign"),
                    signedApart && g5421 && !g5421->IsNull() ? g5421->AsVariant()
                                                             : RowFieldsValue(decl, QStringLiteral("G542")),
                    QString(), type);
    // 11
    if (cond7) {
        // With condition 7 the boxes are crossed, and each is checked under the control of its
        // source. G251 "30" with G261 "20" is sent as G261 "30" and G251 "20". If G261 is empty,
        // G251 keeps its own "30" and both receive the same value.
        if (IsFieldExported(type, QStringLiteral("ctG251")))
            UnloadSetField(table, QStringLiteral("G261"), RowFieldsValue(decl, QStringLiteral("G251")));
        if (IsFieldExported(type, QStringLiteral("ctG261"))) {
            const QString g261 = UnloadText(decl, QStringLiteral("G261"));
            UnloadSetField(table, QStringLiteral("G251"),
                           !g261.isEmpty() ? QVariant(g261) : RowFieldsValue(decl, QStringLiteral("G251")));
        }
    } else {
        SendUnloadValue(table, QStringLiteral("G251"), RowFieldsValue(decl, QStringLiteral("G251")),
                        QString(), type);
        SendUnloadValue(table, QStringLiteral("G261"), RowFieldsValue(decl, QStringLiteral("G261")),
                        QString(), type);
    }
    // 12
    RowFieldsCountryNames(table, QStringLiteral("G02"), QStringLiteral("G0231AA"), type);
    // The alternative country code fields are named differently: "AA" at the end for G02 and G08,
    // a single "A" for G09 and G14. That is why the name is passed in instead of being built from
    // the box.
    RowFieldsCountryNames(table, QStringLiteral("G08"), QStringLiteral("G0831AA"), type);
    RowFieldsCountryNames(table, QStringLiteral("G09"), QStringLiteral("G0931A"), type);
    RowFieldsCountryNames(table, QStringLiteral("G14"), QStringLiteral("G1431A"), type);
    // 13
    if (cond7 && CfgUnloadG22ToG12()) {
        // Box 22 replaces box 12 for the receivers: G121 comes from G221 and G12 from G222,
        // without a check of the settings.
        RowFieldsSendRaw(table, QStringLiteral("G121"), RowFieldsValue(decl, QStringLiteral("G221")));
        RowFieldsSendRaw(table, QStringLiteral("G12"), RowFieldsValue(decl, QStringLiteral("G222")));
    }
    // 14
    SendUnloadValue(table, QStringLiteral("G029"),
                    UnloadText(reg, QStringLiteral("G029")) == u"1" ? QStringLiteral("1") : QString(),
                    QString(), type);
    // 15
    if (cond7) {
        SendUnloadValue(table, QStringLiteral("G222"), RowFieldsValue(decl, QStringLiteral("G222")),
                        QString(), type);
        SendUnloadValue(table, QStringLiteral("G0121"), RowFieldsValue(decl, QStringLiteral("G012")),
                        QString(), type);
        for (const char *name : {"G01TFC", "G521", "G522"})
            RowFieldsSendRaw(table, QLatin1String(name), RowFieldsValue(decl, QLatin1String(name)));
        if (UnloadText(decl, QStringLiteral("G01TFC")) == u"ЧМ") {
            // `any` keeps "no quantity" apart from a total of zero: rows with 10.5, null and 4.5
            // give 15, while rows that are all null send no G35_TOTAL.
            bool any = false;
            double sum = 0;
            for (const QVariantMap &row :
                 UnloadDeclRows(dm->Doblist, UnloadText(decl, QStringLiteral("ND")))) {
                const QVariant g35 = row.value(QStringLiteral("G35"));
                if (!g35.isNull()) {
                    any = true;
                    sum += g35.toDouble();
                }
            }
            if (any)
                RowFieldsSendRaw(table, QStringLiteral("G35_TOTAL"), FormatQuantity(sum));
        }
    }
}

void GoodsRowFields(int settingsType, TDataSet *source, const QString &table)
{
    WriteUnloadFieldList(table, source, RowFieldsGoods(), QString(), settingsType);
}

// The listed fields go out with type -1, so neither the verdict nor the settings can hold them
// back. `settingsType` governs the G44INDMARK mark alone.
void G44DocRowFields(int settingsType, TDataSet *source, const QString &table)
{
    WriteUnloadFieldList(table, source, RowFieldsG44Docs(), QString(), -1);
    WriteIndMarkValue(table, QStringLiteral("G44INDMARK"), UnloadField(source, QStringLiteral("G44INDMARK")),
                      QString(), settingsType);
}

void PaymentRowFields(int settingsType, TDataSet *source, const QString &table)
{
    WriteUnloadFieldList(table, source,
                         RowFieldsSplit("G473ST,G47_ND,G47_NS,G47_NM,G47_TR,LINENUMBER,G472EDI,PREG32"),
                         QString(), -1);
    // G47FEES is written apart from the list because it obeys the settings, under a control name
    // with the "ctG47:" prefix that the default format would not give.
    WriteUnloadFieldByName(table, QStringLiteral("G47FEES"), QStringLiteral("G47FEES"),
                           QStringLiteral("ctG47:%s"), settingsType, source);
}

void TransportRowFields(int settingsType, TDataSet *source, const QString &table)
{
    WriteUnloadFieldList(
        table, source,
        RowFieldsSplit(
            "MTHTRANS,MOVETRANS,ST_CONTROL,G291,G212_1,G212_2,VIN,KINDCODE,NAMETRANS,MARKCODE,MODEL,DOCID"),
        QString(), settingsType);
}

void GoodsVehicleRowFields(int settingsType, TDataSet *source, const QString &table)
{
    WriteUnloadFieldList(
        table, source,
        RowFieldsSplit("EMERGENCYDEVICEID,PRICEVAL,POWER1,POWER1C,POWER2,POWER2C,OBEMC,PROBEGC"), QString(),
        settingsType);
}

void ComponentRowFields(int settingsType, TDataSet *source, const QString &table)
{
    WriteUnloadFieldList(table, source, RowFieldsSplit("SERVICEID,COMPONENTNUMBER"), QString(), settingsType);
}

void DtsHeadRowFields(int, TDataSet *source, const QString &table)
{
    // the stored copy's record answers for itself (its kind, its parties), the current one for the current
    // DTS
    TDataSet *dts = RowFieldsDtsHead(table);
    // The caller's settings type is ignored; the form of the DTS decides. Fields come from
    // `source`, while `dts` supplies the head values used for the kind code and the EQ marks.
    const int type = RowFieldsDtsSettingsType(table);
    WriteUnloadFieldList(table, source, RowFieldsSplit("D5441NM,D5441MDNM"), QString(), type);
    WriteUnloadFieldList(table, source, RowFieldsSplit("D54DOCID_P,D54DOCIDTYPE_P"), QString(), type);
    for (const char *mark : {"D54INDMARK_P", "D54INDMARK_D"})
        WriteIndMarkValue(table, QLatin1String(mark), UnloadField(source, QLatin1String(mark)), QString(),
                          type);
    WriteUnloadFieldList(table, source, RowFieldsDts3(), QString(), type);
    WriteUnloadFieldList(table, source, RowFieldsDts4(), QString(), type);
    // This one value is checked under the current declaration type, not under the DTS type used
    // around it.
    SendUnloadValue(table, QStringLiteral("D54DOCKINDCODE_D"),
                    RowFieldsDocKindCode(dts, QStringLiteral("D54DOCKINDCODE_D")), QString(), GetDeclType());
    // The box must hold exactly this sentence, a reference to box 2(b), for the EQ mark to be
    // sent. Otherwise the mark is left out rather than sent as 0.
    const QString seeBox2b = QStringLiteral("См. графу 2(б) ДТС");
    if (UnloadText(dts, QStringLiteral("D02")) == seeBox2b)
        RowFieldsSendRaw(table, QStringLiteral("D02EQ"), 1);
    if (UnloadText(dts, QStringLiteral("D09")) == seeBox2b)
        RowFieldsSendRaw(table, QStringLiteral("D09EQ"), 1);
    for (const char *party : {"D02", "D09", "D14"}) {
        const QString p = QLatin1String(party);
        // The two lists are paired by position: D022 with D022A, D02_KPP with D02A_KPP and so on.
        // An entry added to one must be added to the other at the same place.
        const QStringList mains{p + u'2', p + QStringLiteral("_KPP"), p + QStringLiteral("UITNCODE"),
                                p + QStringLiteral("UITNCC")};
        const QStringList alts{p + QStringLiteral("2A"), p + QStringLiteral("A_KPP"),
                               p + QStringLiteral("AUITNCODE"), p + QStringLiteral("AUITNCC")};
        // One filled field, such as D022A, swaps the whole group. D022 then gets the alternative's
        // text and D022A the main one's, even for members that are empty, so the two parties are
        // not mixed. Without it the "A" names are not sent.
        const bool swap = !UnloadText(source, alts.first()).isEmpty();
        for (int i = 0; i < mains.size(); ++i) {
            SendUnloadValue(table, mains.at(i), UnloadText(source, swap ? alts.at(i) : mains.at(i)),
                            QString(), type);
            if (swap)
                SendUnloadValue(table, alts.at(i), UnloadText(source, mains.at(i)), QString(), type);
        }
    }
}

void DtsGoodsRowFields(int, TDataSet *source, const QString &table)
{
    // Everything but SBRSSTC.DBF counts as stored here, a wider test than RowFieldsStored. Head,
    // goods and lines must come from the same side, because the method and the rate are worked out
    // from them together.
    const bool stored = table.compare(QStringLiteral("SBRSSTC.DBF"), Qt::CaseInsensitive) != 0;
    TDataSet *head = stored ? StoredUnloadDts().head : (dm ? dm->dts : nullptr);
    TDataSet *goods = stored ? StoredUnloadDts().goods : (dm ? dm->Doblist : nullptr);
    TDataSet *lines = stored ? StoredUnloadDts().lines : (dm ? dm->dts_dob : nullptr);
    WriteUnloadFieldList(table, source, RowFieldsSplit("D113KV,D113K,D113D"), QString(), -1);
    for (const char *name : {"G33", "G334"})
        RowFieldsSendRaw(table, QLatin1String(name), UnloadText(goods, QLatin1String(name)));
    const int form = UnloadText(head, QStringLiteral("Form")).toInt();
    // Form 1 adds the cost date; form 2 adds its three fields just when IsDtsMethod5 accepts the
    // head and goods. Other forms, and a missing head whose text reads as 0, add nothing here.
    if (form == 1)
        WriteUnloadFieldList(table, source, {QStringLiteral("CustomsCostDate")}, QString(), -1);
    else if (form == 2 && IsDtsMethod5(head, goods, QStringLiteral("?")))
        WriteUnloadFieldList(table, source, RowFieldsSplit("D17B,D17C,D12G"), QString(), -1);
    // No rate field means that TAMST_KURS is not sent, whereas a field that exists but is null is
    // sent as 0.0.
    if (TField *rate = DtsRateField(head, lines, goods))
        RowFieldsSendRaw(table, QStringLiteral("TAMST_KURS"), rate->IsNull() ? 0.0 : rate->AsFloat());
}

void DtsInfoRowFields(int, TDataSet *source, const QString &table)
{
    // These values are sent as text under the settings of the DTS form, not by the type the caller
    // passes.
    const int type = RowFieldsDtsSettingsType(table);
    for (const char *name : {"REGNUM", "REGNUMG32", "REGNUMVID", "DTG32"})
        SendUnloadValue(table, QLatin1String(name), UnloadText(source, QLatin1String(name)), QString(), type);
}

void VehicleCardRowFields(int settingsType, TDataSet *source, const QString &table)
{
    // the row's fields only go to the receivers
    if (!source || !UnloadHasReceivers())
        return;
    RowFieldsSendRaw(table, QStringLiteral("RECN"), source->RecNo());
    WriteUnloadFieldList(table, source,
                         RowFieldsSplit("OGRN,TIPTS_S,NAMETIPTS_S,TIPDV2,NAMETIPDV2,POWERLS2,POWERKW2,TIPDV3,"
                                        "NAMETIPDV3,POWERLS3,POWERKW3"),
                         QString(), settingsType);
    // The field goes out under another name and without a settings check. A null value is sent on
    // as null.
    if (TField *glonass = UnloadField(source, QStringLiteral("GLONASSID")))
        RowFieldsSendRaw(table, QStringLiteral("EMERGENCYDEVICEID"),
                         glonass->IsNull() ? QVariant() : glonass->AsVariant());
}

void InventoryDocFields(const QString &table, TDataSet *line)
{
    WriteUnloadFieldList(table, line, RowFieldsSplit("G441,DOCID,DOCIDTYPE,INVLINEID,LFRMPRED,REASON"),
                         QString(), -1);
    // The archive reference goes out as a whole: if one of the three identifiers is empty, none is
    // sent, so a receiver does not get half a reference.
    if (!UnloadText(line, QStringLiteral("ArchId")).isEmpty() &&
        !UnloadText(line, QStringLiteral("ArchDocId")).isEmpty() &&
        !UnloadText(line, QStringLiteral("ArchInvDocId")).isEmpty())
        WriteUnloadFieldList(table, line, RowFieldsSplit("ARCHID,ARCHDOCID,ARCHINVDOCID"), QString(), -1);
    RowFieldsSendRaw(table, QStringLiteral("SIGN_ARCHDOCID"), CfgUnloadInventoryArchDocId());
}

void InventoryHeadFields(const QString &table, TDataSet *head)
{
    // A filled G142 shows that the inventory head names its own party, and G140 is then read from
    // it; otherwise it comes from the declaration. G0131 is taken from the declaration in both
    // cases.
    const bool own = !UnloadText(head, QStringLiteral("G142")).isEmpty();
    RowFieldsSendRaw(table, QStringLiteral("G140"),
                     RowFieldsValue(own ? head : RowFieldsReg(), QStringLiteral("G140")));
    RowFieldsSendRaw(table, QStringLiteral("G0131"),
                     RowFieldsValue(RowFieldsDecl(), QStringLiteral("G0131")));
}

void InventorySheetFields(const QString &table, TDataSet *sheet, TDataSet *head)
{
    WriteUnloadFieldList(table, sheet, RowFieldsSplit("L51,L51A,L5441NM,L5441MDNM"), QString(), -1);
    TField *l46 = UnloadField(head, QStringLiteral("L46"));
    // L46 comes from the head, not the sheet, and is left out when missing, null or zero.
    if (l46 && !l46->IsNull() && l46->AsFloat() != 0)
        RowFieldsSendRaw(table, QStringLiteral("L46"), l46->AsVariant());
}

// --- party addresses ---------------------------------------------------------------

void WriteAddressRecord(const QString &table, const QString &prefix, const QString &infix, bool townFlag,
                        int settingsType, TDataSet *dataSet, const QString &mainValue)
{
    // Builds a source field name from a pattern that must hold two "%s". With prefix "G02" and
    // infix "A", "%s3%sPOST" gives G023APOST; with an empty infix it gives G023POST. The second
    // search starts behind the inserted prefix, so the infix lands in the second place.
    const auto source = [&](const char *format) {
        // "%s3%sPOST": the prefix, then the infix
        QString name = QString::fromLatin1(format);
        const qsizetype first = name.indexOf(QStringLiteral("%s"));
        name.replace(first, 2, prefix);
        name.replace(name.indexOf(QStringLiteral("%s"), first + prefix.size()), 2, infix);
        return UnloadField(dataSet, name);
    };
    // A source field that does not exist sends nothing for that name. One that exists is checked
    // under its source name, "ctG023APOST" for example, and goes out unconverted.
    const auto send = [&](const char *name, const char *format) {
        WriteUnloadRawFieldValue(table, QLatin1String(name), source(format), QString(), settingsType);
    };
    UnloadStartRecord(table);
    // Prefix and infix together identify the address, "G02A" for instance. WriteAddressTable forms
    // its NGR values in the same way from the stored value and the infix.
    RowFieldsSendRaw(table, QStringLiteral("NGR"), prefix + infix);
    RowFieldsSendRaw(table, QStringLiteral("MAIN"), mainValue);
    send("KINDCODE", "%s%sKINDCODE");
    send("POSTALCODE", "%s3%sPOST");
    send("COUNTRYCODE", "%s31%s");
    send("COUNTRYNAME", "%s31%sN");
    send("REGION", "%s3%sSUBD");
    send("DISTRICT", "%s%sDISTRICT");
    TField *town = source("%s%sTOWN");
    // With `townFlag` and no town, the city is sent as TOWN and CITY is left out, so the place is
    // not given twice. Without the flag both go out, even if the town is empty.
    if (townFlag && (!town || town->IsNull() || town->AsString().isEmpty())) {
        send("TOWN", "%s3%sCITY");
    } else {
        send("TOWN", "%s%sTOWN");
        send("CITY", "%s3%sCITY");
    }
    send("STREETHOUSE", "%s3%sSTREET");
    send("HOUSE", "%s%sHOUSE");
    send("ROOM", "%s%sROOM");
    send("AOID", "%s%sAOID");
    send("AOGUID", "%s%sAOGUID");
    send("OKATO", "%s%sOKATO");
    send("OKTMO", "%s%sOKTMO");
    send("POSTOFFICEBOXID", "%s%sPOSTOFFICEBOXID");
    UnloadEndRecord(table);
}

void WriteAddressTable(const QString &table, const QString &infix, TDataSet *addresses, int settingsType)
{
    if (!addresses)
        return;
    // Walks the whole data set and leaves its cursor at the end; a caller that needs its old
    // position must restore it. An empty data set produces no record.
    for (addresses->First(); !addresses->Eof(); addresses->Next()) {
        UnloadStartRecord(table);
        for (int i = 0; i < addresses->FieldCount(); ++i) {
            TField *f = addresses->Fields(i);
            // NGR gets the infix added, so "G02" becomes "G02A", and skips the settings check
            // because the record would be of no use without its key. The other fields keep their
            // names and are checked.
            if (f->FieldName().compare(QStringLiteral("NGR"), Qt::CaseInsensitive) == 0)
                RowFieldsSendRaw(table, QStringLiteral("NGR"), f->AsString() + infix);
            else
                WriteUnloadRawFieldValue(table, f->FieldName(), f, QString(), settingsType);
        }
        UnloadEndRecord(table);
    }
}
