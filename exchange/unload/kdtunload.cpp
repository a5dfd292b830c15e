// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/kdtunload.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/gtdscripts.h"
#include "exchange/unload/declfieldvalues.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadrowfields.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <map>

namespace {

// The settings type under which KdtExported looks up whether a control is marked for output.
constexpr int s_kdtSettingsType = 400;
const QString s_kdtHead = QStringLiteral("KTDHEAD");
const QString s_kdtGoods = QStringLiteral("KTDTOVAR");
const QString s_kdtAddr = QStringLiteral("KDTADDR");

// The setting names hold Cyrillic letters, so they are decoded as UTF-8, unlike the field names,
// which are plain Latin.
QString KdtSetting(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

// A null, closed or empty data set and an unknown field all give an empty text, so callers can
// compare the result without checks of their own.
QString KdtText(TDataSet *dataSet, const QString &name)
{
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return {};
    const TField *field = dataSet->FindField(name);
    return field ? field->AsString() : QString();
}

// Missing data counts as 0. For G32 that is also the number under which the header's marks are
// looked up.
int KdtInt(TDataSet *dataSet, const char *name)
{
    return KdtText(dataSet, QLatin1String(name)).trimmed().toInt();
}

// Reads through dm without a test, so the caller has to know that dm is set.
QString KdtNd()
{
    return KdtText(dm->Decl, QStringLiteral("ND"));
}

// ---- the correction cache: the marks of one adjustment, read once ----

struct TKdtCorrectionCache
{
    QString nd;
    int npp = -1;
    // Tells a loaded adjustment without any marks from one not read yet; without it an empty
    // result would be queried again at each lookup.
    bool loaded = false;
    // The header's marks stand under G32 0, those of a goods item under its own number.
    QHash<int, QSet<QString>> names; // G32 -> upper-cased FIELDNAME
};

TKdtCorrectionCache &KdtCache()
{
    static TKdtCorrectionCache s_cache;
    return s_cache;
}

// Answers from a cache that holds one adjustment at a time; another ND or NPP replaces it. The
// returned reference points into the cache, so it is good until the next load or
// ClearKdtCorrectionCache and should not be kept across calls that may look up another adjustment.
const QSet<QString> &KdtCachedNames(const QString &nd, int npp, int g32)
{
    TKdtCorrectionCache &c = KdtCache();
    if (!c.loaded || c.nd != nd || c.npp != npp) {
        c.names.clear();
        c.nd = nd;
        c.npp = npp;
        c.loaded = true;
        TcdsTable *correct = dm ? dm->correct : nullptr;
        // With an empty ND nothing is queried and the cache stays empty for that key.
        if (correct && !nd.isEmpty()) {
            KdtRegisterMemoWrite(); // the marks a load holds are read with the others
            const TSchemaSqlNames names(correct);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(correct);
            q->ConvertQuotes = false;
            q->SetSQLText(names.Text(QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :NPP"),
                                     {QStringLiteral("G32"), QStringLiteral("FIELDNAME"),
                                      QStringLiteral("ND"), QStringLiteral("NPP")}));
            q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
            q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
            q->Open();
            // The fields are read by position, G32 first and FIELDNAME second, as the SELECT names
            // them. Upper case here and in the lookups makes the comparison independent of case.
            for (q->First(); !q->Eof(); q->Next())
                c.names[q->Fields(0)->AsInteger()].insert(q->Fields(1)->AsString().toUpper());
        }
    }
    // A lasting empty set, needed because the function returns a reference even for an item
    // without marks.
    static const QSet<QString> s_none;
    const auto it = c.names.constFind(g32);
    return it == c.names.constEnd() ? s_none : *it;
}

bool KdtAnyCorrected(const QString &nd, int npp, int g32, const QStringList &names)
{
    const QSet<QString> &marks = KdtCachedNames(nd, npp, g32);
    if (marks.isEmpty())
        return false;
    return std::any_of(names.cbegin(), names.cend(),
                       [&](const QString &n) { return marks.contains(n.toUpper()); });
}

// The group query of the list (IsG312Corrected ...) answered from the cache.
bool KdtGroupCorrected(const QString &nd, int npp, int g32, const char *query)
{
    // A query name that is not in the list answers false without an error, so the names in s_parts
    // and s_groups of KdtWriteGoods must match the list exactly.
    for (const TKdtCorrectionGroup &g : KdtCorrectionGroups())
        if (qstrcmp(g.query, query) == 0)
            return KdtAnyCorrected(nd, npp, g32, g.names);
    return false;
}

bool KdtGoodsTextCorrected(const QString &nd, int npp, int g32)
{
    QStringList names{QStringLiteral("G312"), QStringLiteral("G31_FACT")};
    const QList<TKdtCorrectionGroup> &groups = KdtCorrectionGroups();
    // Takes the first 13 groups by position, so the order of KdtCorrectionGroups matters: a group
    // inserted near its start would push another out of the goods text. G312 and G31_FACT are
    // added by name.
    for (int i = 0; i <= 12 && i < groups.size(); ++i)
        names += groups.at(i).names;
    return KdtAnyCorrected(nd, npp, g32, names);
}

// ---- sending ----

bool KdtExported(const QString &name)
{
    // The output settings are kept by control name, which is the field name with "ct" in front:
    // G222 is looked up as ctG222.
    return UnloadIsFieldExported(s_kdtSettingsType, QStringLiteral("ct") + name);
}

// Sends without asking the output settings; it serves the keys of the records and values whose
// settings were tested by the caller.
void KdtSend(const QString &table, const QString &name, const QVariant &value)
{
    UnloadSetField(table, name, value);
}

// The value when the control of the name is marked for output.
void KdtSendChecked(const QString &table, const QString &name, const QVariant &value)
{
    if (KdtExported(name))
        UnloadSetField(table, name, value);
}

// The records of ND and NPP of a table of dm, from its database, in key order.
std::unique_ptr<TDataSet> KdtSubset(TcdsTable *table, const QString &nd, int npp,
                                    const QString &where = QString(), const QVariantMap &more = {})
{
    const TSchemaSqlNames names(table);
    QString sql = QStringLiteral("SELECT * FROM ") + names.Table() + QStringLiteral(" WHERE ") +
                  names.Column(QStringLiteral("ND")) + QStringLiteral(" = :ND");
    // A table without an NPP column is read by ND alone, and then the parameter must not be set
    // either, hence the second test below.
    const bool byNpp = names.HasColumn(QStringLiteral("NPP"));
    if (byNpp)
        sql += QStringLiteral(" AND ") + names.Column(QStringLiteral("NPP")) + QStringLiteral(" = :NPP");
    // The extra condition has to be written with the real column names already, and each named
    // parameter in it needs an entry in more.
    if (!where.isEmpty())
        sql += QStringLiteral(" AND ") + where;
    // Key fields without a column in the database are left out of the order; if none remains, the
    // rows come in the order the database gives them.
    QStringList order;
    for (const QString &key : table->KeyFields())
        if (names.HasColumn(key))
            order << names.Column(key);
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    if (byNpp)
        q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
    for (auto it = more.begin(); it != more.end(); ++it)
        q->ParamByName(it.key())->SetValue(it.value());
    q->Open();
    return q;
}

// A subset written as its own table through a map table.
void KdtWriteSubset(TcdsTable *table, const QString &name, const QString &nd, int npp,
                    const TKdtFieldCallback &callback = {})
{
    // A table that dm does not have is passed over silently, so not even an empty table appears in
    // the output.
    if (!table)
        return;
    std::unique_ptr<TDataSet> rows = KdtSubset(table, nd, npp);
    // The map starts the output table when it is built and ends it when destroyed, which is why
    // WriteAll is told not to add a bracket. It is declared after rows, so it ends the table
    // before the query is freed.
    TMapKTDTable map(rows.get(), name.isEmpty() ? table->TableName.toUpper() : name);
    map.WriteAll(false, callback);
}

// Fits a field-value function to the callback type. Its ok answer is dropped, and a false result
// makes the record writer take the field's own value.
TKdtFieldCallback KdtCallback(bool (*value)(const QString &, QVariant &, bool &, TDataSet *))
{
    return [value](const QString &field, QVariant &v, TDataSet *dataSet) {
        bool ok = true;
        return value(field, v, ok, dataSet);
    };
}

// ---- the fields of a KDT record that were corrected ----

// The partner whose value a field is sent with, when the party's second block is in use.
QString KdtSubstitute(const QString &name)
{
    struct TBlock
    {
        // The field of kdt that shows the second block to be in use: when it is empty, no field of
        // this block is swapped.
        const char *condition;
        std::vector<std::pair<const char *, const char *>> pairs;
    };
    static const std::vector<TBlock> blocks{
        {"G022A",
         {{"G022A", "G022"},
          {"G027", "G0271"},
          {"G0231", "G0231AA"},
          {"G023POST", "G023APOST"},
          {"G023SUBD", "G023ASUBD"},
          {"G023CITY", "G023ACITY"},
          {"G023STREET", "G023ASTREET"}}},
        {"G082A",
         {{"G082A", "G082"},
          {"G087", "G0871"},
          {"G0831", "G0831AA"},
          {"G083POST", "G083APOST"},
          {"G083SUBD", "G083ASUBD"},
          {"G083CITY", "G083ACITY"},
          {"G083STREET", "G083ASTREET"}}},
        {"G092A",
         {{"G092A", "G092"},
          {"G0931", "G0931A"},
          {"G093POST", "G093APOST"},
          {"G093SUBD", "G093ASUBD"},
          {"G093CITY", "G093ACITY"},
          {"G093STREET", "G093ASTREET"}}},
        {"G142A",
         {{"G142A", "G142"},
          {"G1431", "G1431A"},
          {"G143POST", "G143APOST"},
          {"G143SUBD", "G143ASUBD"},
          {"G143CITY", "G143ACITY"},
          {"G143STREET", "G143ASTREET"}}},
    };
    const QString upper = name.toUpper();
    for (const TBlock &block : blocks) {
        for (const auto &[a, b] : block.pairs) {
            // The pairs work in both directions: with G022A filled, G027 is sent with the value of
            // G0271, and G0271 with that of G027.
            const QString partner = upper == QLatin1String(a)   ? QString::fromLatin1(b)
                                    : upper == QLatin1String(b) ? QString::fromLatin1(a)
                                                                : QString();
            if (partner.isEmpty())
                continue;
            // An empty answer tells KdtWriteFields to keep the field's own value.
            return KdtText(dm->kdt, QLatin1String(block.condition)).isEmpty() ? QString() : partner;
        }
    }
    const auto codePair = [&](const char *first, const char *second, const char *condition) {
        if (upper != QLatin1String(first) && upper != QLatin1String(second))
            return QString();
        // The code pairs are swapped when the second block is filled, or when the second code, in
        // kdt_reg or in kdt, passes IsCustomsCode50. All three tests have to fail for the codes to
        // stay as they are.
        if (KdtText(dm->kdt, QLatin1String(condition)).isEmpty() &&
            !IsCustomsCode50(KdtText(dm->kdt_reg, QLatin1String(second))) &&
            !IsCustomsCode50(KdtText(dm->kdt, QLatin1String(second))))
            return QString();
        return QString::fromLatin1(upper == QLatin1String(first) ? second : first);
    };
    // An empty answer covers both a name outside the pair and a pair that is not in use; in either
    // case the second pair is tried, and it does not match a name of the first.
    if (QString p = codePair("G097", "G0971", "G092A"); !p.isEmpty())
        return p;
    return codePair("G147", "G1471", "G142A");
}

// The field of that name in kdt, else in kdt_reg.
TField *KdtHeaderField(const QString &name)
{
    for (TDataSet *t : {static_cast<TDataSet *>(dm->kdt), static_cast<TDataSet *>(dm->kdt_reg)})
        if (t && t->Active())
            if (TField *f = t->FindField(name))
                return f;
    return nullptr;
}

// G12 and G12D of the header depend on the goods selected for printing, G45 and G45D on the
// selection of the single item; any other field passes. The tables are compared by pointer, so a
// query over the same data would not be recognised.
bool KdtGoodsSelectionAllows(TDataSet *table, const QString &name, int npp)
{
    const QString upper = name.toUpper();
    if (table == dm->kdt && (upper == u"G12" || upper == u"G12D"))
        return IsGoodsSelectedForPrint(npp);
    if (table == dm->kdt_dob && (upper == u"G45" || upper == u"G45D"))
        return IsGoodsSelected(npp, KdtInt(table, "G32"));
    return true;
}

void KdtWriteFields(TDataSet *table, const QString &unloadName, int npp)
{
    if (!table || !table->Active() || table->IsEmpty())
        return;
    // Both header tables look up their marks under G32 0, while a goods record uses its own
    // number.
    const bool header = table == dm->kdt || table == dm->kdt_reg;
    // the record's marks, looked up once for all its fields
    QString nd = KdtText(table, QStringLiteral("ND"));
    // A record without an ND of its own takes that of the current declaration.
    if (nd.isEmpty())
        nd = KdtNd();
    const QSet<QString> &marks = KdtCachedNames(nd, npp, header ? 0 : KdtInt(table, "G32"));
    // the goods number and the corrected fields, in field order
    QList<int> indexes;
    // The goods number is put in without a mark, because a goods record has to say which item it
    // describes. It still passes the output settings like the others.
    if (TField *g32 = table->FindField(QStringLiteral("G32")))
        indexes << g32->Index();
    // A mark whose field is not in this table is skipped: kdt and kdt_reg share the header's
    // marks, and each call takes those it has fields for. The contains test keeps a marked G32
    // from being sent twice.
    for (const QString &mark : marks)
        if (TField *f = table->FindField(mark); f && !indexes.contains(f->Index()))
            indexes << f->Index();
    // A hash set has no fixed order, so sorting by field index keeps the output the same from run
    // to run.
    std::sort(indexes.begin(), indexes.end());
    for (int i : indexes) {
        TField *field = table->Fields(i);
        const QString &name = field->FieldName();
        if (!KdtGoodsSelectionAllows(table, name, npp) || !KdtExported(name))
            continue;
        // The name sent stays that of the corrected field; just the value may come from its
        // partner in the other block. If the partner field is not found, the own value is kept.
        TField *source = field;
        if (header) {
            const QString partner = KdtSubstitute(name);
            if (!partner.isEmpty())
                if (TField *p = KdtHeaderField(partner))
                    source = p;
        }
        KdtSend(unloadName, name, FieldToUnloadValue(source));
    }
}

// Sends the fields whether or not they carry a correction mark; the output settings still apply,
// and names missing in the data set are skipped.
void KdtWriteNamedFields(TDataSet *dataSet, const QString &unloadName, const QStringList &names)
{
    for (const QString &name : names)
        if (TField *f = dataSet->FindField(name); f && KdtExported(name))
            KdtSend(unloadName, name, FieldToUnloadValue(f));
}

// ---- the header record ----

void KdtWriteHeader(const QString &nd, int npp)
{
    TcdsTable *kdt = dm->kdt;
    UnloadStartRecord(s_kdtHead);
    const QString number = GetDeclarationNumber();
    KdtSend(s_kdtHead, QStringLiteral("G071"), DocNumberCustomsCode(number));
    const QDate date = DocNumberDate(number);
    // An invalid date is sent as an empty value.
    KdtSend(s_kdtHead, QStringLiteral("G072"), date.isValid() ? QVariant(date) : QVariant());
    KdtSend(s_kdtHead, QStringLiteral("G073"), DocNumberTail(number, false));
    KdtSend(s_kdtHead, QStringLiteral("GTDND"), KdtText(kdt, QStringLiteral("ND")));
    KdtSend(s_kdtHead, QStringLiteral("NPP"), npp);
    // Both header tables are written into the same output record, so the corrected fields of kdt
    // and kdt_reg end up side by side.
    KdtWriteFields(kdt, s_kdtHead, npp);
    KdtWriteFields(dm->kdt_reg, s_kdtHead, npp);
    const auto corrected = [kdt](const char *name) {
        TField *f = kdt->FindField(QLatin1String(name));
        return f && IsRecordFieldCorrected(f);
    };
    // This comes after KdtWriteFields, so the 0 is the later of the two values sent for a
    // corrected G222.
    if (CheckDeclG24Rule() && corrected("G222"))
        KdtSendChecked(s_kdtHead, QStringLiteral("G222"), 0);
    for (const char *party : {"G02", "G08", "G09"}) {
        TField *f = kdt->FindField(QLatin1String(party));
        // The party's text has to refer to box 14 and also carry a correction mark; then G02EQ,
        // G08EQ or G09EQ is sent as 1.
        if (f && f->DisplayText().contains(QStringLiteral("графу 14 ДТ")) && IsRecordFieldCorrected(f))
            KdtSendChecked(s_kdtHead, QLatin1String(party) + QStringLiteral("EQ"), 1);
    }
    KdtSendChecked(s_kdtHead, QStringLiteral("KTD_G032"), KdtText(kdt, QStringLiteral("G031")));
    // The setting has to say "Нет" to switch this off; a missing setting counts as yes.
    // KdtSourceGoodsNumber uses the same two conditions, so the header's 1 and the zero source
    // numbers of the later items go together.
    if (IsDeclAggrOrPk121() && KdtSetting("ВыгружатьВОбщих2") != u"Нет")
        KdtSendChecked(s_kdtHead, QStringLiteral("G032"), 1);
    KdtSendChecked(s_kdtHead, QStringLiteral("KTD_GOODS"), KdtText(kdt, QStringLiteral("G05")));
    for (const char *box : {"G18", "G21", "G29", "G48"}) {
        const QString name = QLatin1String(box);
        // These boxes are sent as a flag that something in them changed, either the field itself
        // or a member of its group.
        if (!IsFieldCorrectedOrGroup(nd, npp, 0, name))
            continue;
        KdtSendChecked(s_kdtHead, name, true);
        // G18 brings G261 along and G21 brings G251, even when that second field has no mark of
        // its own. The other two boxes have no companion.
        const QString extra = name == u"G18"   ? QStringLiteral("G261")
                              : name == u"G21" ? QStringLiteral("G251")
                                               : QString();
        if (!extra.isEmpty())
            if (TField *f = kdt->FindField(extra); f && KdtExported(extra))
                KdtSend(s_kdtHead, extra, FieldToUnloadValue(f));
    }
    if (IsGBCorrected(nd, npp))
        KdtSendChecked(s_kdtHead, QStringLiteral("CTGB"), true);
    // Unlike the other header fields, this one is tested against the output settings of the
    // declaration's own type and not those of the adjustment.
    if (IsKdtFieldInCorrections(QStringLiteral("G16"), npp, 0) &&
        UnloadIsFieldExported(UnloadDeclType(), QStringLiteral("ctG16"))) {
        // "РАЗНЫЕ" (various) is not a single country with a code, so 00 is sent in its place
        // unless the setting says "Нет".
        if (KdtText(dm->Decl, QStringLiteral("G16")) != u"РАЗНЫЕ")
            KdtSend(s_kdtHead, QStringLiteral("G161"),
                    CountryNameToAbc2(KdtText(kdt, QStringLiteral("G16"))));
        else if (KdtSetting("ВыгружатьКод00ДляРазныхСтран") != u"Нет")
            KdtSend(s_kdtHead, QStringLiteral("G161"), QStringLiteral("00"));
    }
    for (const char *mark : {"G54INDMARK_B", "G54INDMARK_P", "G54INDMARK_D"})
        WriteIndMarkValue(s_kdtHead, QLatin1String(mark), dm->kdt_reg->FindField(QLatin1String(mark)),
                          QString(), s_kdtSettingsType);
    // An empty document kind is filled with a default code, except where IsDeclTypeCond24 holds.
    if (!IsDeclTypeCond24() && KdtText(kdt, QStringLiteral("G54DOCKINDCODE_D")).isEmpty())
        KdtSendChecked(s_kdtHead, QStringLiteral("G54DOCKINDCODE_D"), QStringLiteral("11004"));
    UnloadEndRecord(s_kdtHead);
}

// ---- the address records ----

// The field of the pattern in the table named, else in the other header table.
TField *KdtAddressField(TDataSet *preferred, const QString &name)
{
    if (preferred && preferred->Active())
        if (TField *f = preferred->FindField(name))
            return f;
    return KdtHeaderField(name);
}

// Writes one main address made up from the header fields, then the party's further addresses from
// KdtAddr. The suffix is empty for the first block and "A" for the second.
void KdtWriteAddressBlock(const QString &nd, int npp, const QString &prefix, const QString &suffix)
{
    const QString ngr = prefix + suffix;
    UnloadStartRecord(s_kdtAddr);
    KdtSend(s_kdtAddr, QStringLiteral("ND"), nd);
    KdtSend(s_kdtAddr, QStringLiteral("NPP"), npp);
    KdtSend(s_kdtAddr, QStringLiteral("NGR"), ngr);
    KdtSend(s_kdtAddr, QStringLiteral("MAIN"), QStringLiteral("1"));
    struct TPart
    {
        const char *sent;
        // Says which header table is asked first, kdt_reg or kdt; KdtAddressField goes on to the
        // other if the field is not there.
        bool reg;
        const char *infix; // between the prefix and the suffix
        const char *tail;  // after the suffix
    };
    static const TPart parts[] = {
        {"KINDCODE", true, "", "KINDCODE"},
        {"POSTALCODE", false, "3", "POST"},
        {"COUNTRYCODE", false, "31", ""},
        {"COUNTRYNAME", false, "31", "N"},
        {"REGION", false, "3", "SUBD"},
        {"DISTRICT", true, "", "DISTRICT"},
        {"TOWN", true, "", "TOWN"},
        {"CITY", false, "3", "CITY"},
        {"STREETHOUSE", false, "3", "STREET"},
        {"HOUSE", true, "", "HOUSE"},
        {"ROOM", true, "", "ROOM"},
        {"AOID", true, "", "AOID"},
        {"AOGUID", true, "", "AOGUID"},
        {"OKATO", true, "", "OKATO"},
        {"OKTMO", true, "", "OKTMO"},
        {"POSTOFFICEBOXID", true, "", "POSTOFFICEBOXID"},
    };
    for (const TPart &part : parts) {
        // With prefix G02 and suffix A, the POSTALCODE row gives G02 + 3 + A + POST = G023APOST,
        // and with an empty suffix G023POST. Region, city and street names are built the same way.
        const QString source = prefix + QLatin1String(part.infix) + suffix + QLatin1String(part.tail);
        TField *f = KdtAddressField(part.reg ? static_cast<TDataSet *>(dm->kdt_reg) : dm->kdt, source);
        // The output setting is that of the source field, such as ctG023APOST, and not that of the
        // name sent.
        if (f && KdtExported(f->FieldName()))
            KdtSend(s_kdtAddr, QLatin1String(part.sent), FieldToUnloadValue(f));
    }
    UnloadEndRecord(s_kdtAddr);
    // the further addresses of the party
    std::unique_ptr<TDataSet> more =
        KdtSubset(dm->KdtAddr, nd, npp,
                  TSchemaSqlNames(dm->KdtAddr).Column(QStringLiteral("NGR")) + QStringLiteral(" = :NGR"),
                  {{QStringLiteral("NGR"), prefix}});
    for (more->First(); !more->Eof(); more->Next()) {
        UnloadStartRecord(s_kdtAddr);
        for (int i = 0; i < more->FieldCount(); ++i) {
            TField *f = more->Fields(i);
            const QString name = f->FieldName().toUpper();
            // The rows were found under the plain party name, so NGR is replaced by the name of
            // the block being written: in the second pass for G02 they are sent as G02A.
            if (name == u"NGR")
                KdtSend(s_kdtAddr, name, ngr);
            else if (KdtExported(f->FieldName()))
                KdtSend(s_kdtAddr, name, FieldToUnloadValue(f));
        }
        UnloadEndRecord(s_kdtAddr);
    }
}

void KdtWriteAddresses(const QString &nd, int npp)
{
    UnloadStartTable(s_kdtAddr);
    // Ends the table on any way out, an exception included, so that the start and the end stay
    // paired.
    const auto done = qScopeGuard([] { UnloadEndTable(s_kdtAddr); });
    // The suffix is the outer loop, so the first blocks of all parties come before any second
    // block.
    for (const char *suffix : {"", "A"}) {
        for (const char *box : {"G02", "G08", "G09", "G14"}) {
            const QString prefix = QLatin1String(box);
            // G14 is written in any case. Another party needs a mark on its address list, such as
            // ADDR_LIST_G02, or a corrected address field.
            if (prefix != u"G14" && !IsFieldCorrectedEx(nd, npp, 0, QStringLiteral("ADDR_LIST_") + prefix) &&
                !IsAddressCorrected(nd, npp, prefix))
                continue;
            KdtWriteAddressBlock(nd, npp, prefix, QLatin1String(suffix));
        }
    }
}

// ---- the goods records ----

bool KdtWriteGoods(const QString &nd, int npp)
{
    TcdsTable *goods = dm->kdt_dob;
    // False tells KdtWriteCorrection to leave out the tables that belong to the goods. The filter
    // is already on at this point, so a correction whose items were all filtered out counts as
    // empty.
    if (!goods->Active() || goods->IsEmpty())
        return false;
    // The settings and type tests do not change from item to item, so they are taken once before
    // the walk.
    const bool oldG312 = KdtSetting("ВыгружатьКДТG312_устарел") == u"Да";
    const bool partPlaces = KdtSetting("Гр31_2_частьмест") == u"Да";
    const bool wholeG31 = KdtSetting("ПолностьюВыгрКДТG31_устарел") == u"Да";
    const bool aggregated = IsDeclAggrOrPk121();
    const bool g24Rule = CheckDeclG24Rule();
    // the details of the goods rows do not follow the walk (the tables below are read by ND and NPP)
    goods->DisableControls();
    const auto enabled = qScopeGuard([goods] { goods->EnableControls(); });
    // Numbers the items that pass the filter from 1: accepted items 1, 4 and 7 are sent with
    // KDT_G32 1, 2 and 3.
    int i = 0;
    for (goods->First(); !goods->Eof(); goods->Next()) {
        const int g32 = KdtInt(goods, "G32");
        ++i;
        UnloadStartRecord(s_kdtGoods);
        KdtSend(s_kdtGoods, QStringLiteral("NPP"), npp);
        KdtSendChecked(s_kdtGoods, QStringLiteral("G31_312"), oldG312);
        KdtWriteFields(goods, s_kdtGoods, npp);
        // Reads the record the walk stands on, so it has to be used before the next step of the
        // loop. A field the table does not have counts as not corrected.
        const auto corrected = [&](const char *name) {
            TField *f = goods->FindField(QLatin1String(name));
            return f && IsRecordFieldCorrected(f);
        };
        // As with G222 in the header, the 0 follows the value that KdtWriteFields has sent for the
        // same field.
        if (g24Rule && corrected("G42"))
            KdtSendChecked(s_kdtGoods, QStringLiteral("G42"), 0);
        const QString g311 = KdtText(goods, QStringLiteral("G311")).trimmed();
        // An item with a part of a place but no whole one is sent with 1 in G311, provided the
        // setting is on and G311 was corrected.
        if (partPlaces && (g311.isEmpty() || g311 == u"0") &&
            !KdtText(goods, QStringLiteral("G311_PART")).isEmpty() && corrected("G311"))
            KdtSendChecked(s_kdtGoods, QStringLiteral("G311"), 1);
        KdtSend(s_kdtGoods, QStringLiteral("KDT_G031"), KdtSourceGoodsNumber(g32));
        KdtSend(s_kdtGoods, QStringLiteral("KDT_G32"), i);
        // The flag sent for a part of box 31, and the name of the correction group that decides
        // it.
        static const std::pair<const char *, const char *> s_parts[] = {
            {"G31_1", "IsG312Corrected"},
            {"G31_2", "IsG31MarksCorrected"},
            {"G31_3", "IsG31_3Corrected"},
            {"G31_4", "IsG31_4Corrected"},
            {"G31_5", "IsG31_5Corrected"},
            {"G31_6", "IsG31_6Corrected"},
            {"G31_7", "IsG31DCorrected"},
            {"G31_9", "IsG31PowerCorrected"},
            {"G31_10", "IsG3110Corrected"},
            {"G31_13CORRECTED", "IsG3113Corrected"},
            {"G31_14CORRECTED", "IsG3114Corrected"},
            {"G31_15CORRECTED", "IsG3115Corrected"},
            {"G31_16CORRECTED", "IsG3116Corrected"},
        };
        if (wholeG31) {
            // In this mode one correction anywhere in the goods text raises the flags of all parts
            // except G31_14CORRECTED, so that the text is replaced as a whole.
            if (KdtGoodsTextCorrected(nd, npp, g32)) {
                for (const auto &[sent, query] : s_parts)
                    if (qstrcmp(sent, "G31_14CORRECTED") != 0)
                        KdtSendChecked(s_kdtGoods, QLatin1String(sent), 1);
                static const QStringList s_whole = {
                    "G312",           "G312OUTSIDE",  "G312C",         "G312Hash",         "G315C",
                    "G315CN",         "G315C2",       "G315CN2",       "G31_1OUTSIDEHash", "G31_1GROUPHash",
                    "G31_1DESCRHash", "G31_SNHash",   "G31_D1_COMP",   "G31_D2_COMP",      "G311",
                    "G311_PART",      "G3110",        "G313",          "G31_2Hash",        "G3161",
                    "G3160",          "G31_3Hash",    "G3181",         "G31_4Hash",        "G31_51",
                    "G31_5Hash",      "G31_61",       "G31_6",         "G31_D1",           "G31_D2",
                    "G31_FACT",       "G31_FACT_EDI", "G31_FACT_NAME", "G31_91",           "G31_1POWERHash",
                    "G3110_1",        "G3110_2",      "G3110_3",       "G3110_3Hash",      "G31_15AMT",
                    "G31_15EDI"};
                // The whole text needs the unchanged parts too, so these fields go out without
                // regard to their marks.
                KdtWriteNamedFields(goods, s_kdtGoods, s_whole);
            }
        } else {
            for (const auto &[sent, query] : s_parts) {
                // In this mode just the parts with a corrected field are flagged; their values
                // have gone out with KdtWriteFields as far as they are marked.
                if (!KdtGroupCorrected(nd, npp, g32, query))
                    continue;
                KdtSendChecked(s_kdtGoods, QLatin1String(sent), 1);
                // For part 15 both fields are sent when either of the group was corrected, so the
                // pair arrives complete.
                if (qstrcmp(sent, "G31_15CORRECTED") == 0)
                    KdtWriteNamedFields(goods, s_kdtGoods,
                                        {QStringLiteral("G31_15AMT"), QStringLiteral("G31_15EDI")});
            }
        }
        if (KdtGroupCorrected(nd, npp, g32, "IsG31AvtCorrected"))
            KdtSendChecked(s_kdtGoods, QStringLiteral("G31_AVT"), 1);
        // For these declarations the sign is sent as the digit that GoodsSignValue gives, after
        // the field's own value.
        if (aggregated && corrected("G330"))
            KdtSendChecked(s_kdtGoods, QStringLiteral("G330"),
                           GoodsSignValue(KdtText(goods, QStringLiteral("G330"))));
        static const std::pair<const char *, const char *> s_groups[] = {{"G41", "IsG41Corrected"},
                                                                         {"CTG47", "IsG47Corrected"},
                                                                         {"G40", "IsG40Corrected"},
                                                                         {"G44", "IsG44Corrected"},
                                                                         {"IPO", "IsIPOCorrected"}};
        for (const auto &[sent, query] : s_groups)
            if (KdtGroupCorrected(nd, npp, g32, query))
                KdtSendChecked(s_kdtGoods, QLatin1String(sent), 1);
        UnloadEndRecord(s_kdtGoods);
    }
    return true;
}

// ---- the queries of the correction ----

std::unique_ptr<TDataSet> KdtQuery(TcdsTable *on, const QString &sql, const QString &nd, int npp)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(on);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
    q->Open();
    return q;
}

void KdtWriteGroupQueries(const QString &nd, int npp)
{
    const TSchemaSqlNames tovg(dm->kdt_tovg);
    const TSchemaSqlNames info(dm->kdtdinfo);
    const QString t = tovg.Table();
    const QString d = info.Table();
    // The names in the database can differ from the field names, so each column goes through the
    // schema of its own table: c for the groups, ci for the details.
    const auto c = [&](const char *name) { return tovg.Column(QLatin1String(name)); };
    const auto ci = [&](const char *name) { return info.Column(QLatin1String(name)); };
    // USING merges the four key columns, so WHERE and GROUP BY can name them without saying which
    // table they come from.
    const QString join =
        QStringLiteral(" LEFT JOIN %1 USING (%2, %3, %4, %5)").arg(d, c("ND"), c("NPP"), c("G32"), c("G32G"));
    const QString where = QStringLiteral(" WHERE %1 = :ND AND %2 = :NPP").arg(c("ND"), c("NPP"));
    QString groups;
    // The join can give several detail rows per group. MAX reduces them to one value, so that each
    // goods group still makes one record.
    if (IsDeclTypeCond39())
        groups =
            QStringLiteral(
                "SELECT %1, %2, MAX(%3.%4) AS \"OBJECTORDINAL\", MAX(%3.%5) AS \"COMPONENTNUMBER\" FROM %6")
                .arg(c("G32"), c("G32G"), d, ci("OBJECTORDINAL"), ci("COMPONENTNUMBER"), t) +
            join;
    else
        groups = QStringLiteral("SELECT %1, %2 FROM %3").arg(c("G32"), c("G32G"), t);
    groups += where + QStringLiteral(" GROUP BY %1, %2 ORDER BY %1, %2").arg(c("G32"), c("G32G"));
    std::unique_ptr<TDataSet> rows = KdtQuery(dm->kdt_tovg, groups, nd, npp);
    // The writer frees the query and leaves rows empty, which is why the variable can be used
    // again below.
    UnloadKdtTableFields(rows, QStringLiteral("KDTGROUPS"));

    // Two sets of rows in one query: the description texts themselves, and a ":" with UNIQ 0 for
    // groups whose joined TEXT1 is null, which includes groups without any detail row. The order
    // is given by column position because the two halves come from different tables.
    const QString descr =
        QStringLiteral(
            "SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = :ND AND %7 = :NPP AND %8 = '31' AND %9 = 'G1'")
            .arg(ci("G32"), ci("G32G"), ci("UNIQ"), ci("TEXT1"), d, ci("ND"), ci("NPP"), ci("NGR"),
                 ci("TYP_NGR")) +
        QStringLiteral(" UNION SELECT %1, %2, 0 AS \"UNIQ\", ':' AS \"TEXT1\" FROM %3")
            .arg(c("G32"), c("G32G"), t) +
        join + where + QStringLiteral(" AND %1.%2 IS NULL ORDER BY 1, 2, 3").arg(d, ci("TEXT1"));
    rows = KdtQuery(dm->kdt_tovg, descr, nd, npp);
    UnloadKdtTableFields(rows, QStringLiteral("KDTGROUPDESCR"));
}

// The markings of every goods item of the declaration: all of an item with
// only level-9 marks, else the smallest code of each level. `rows`: the
// correction's KDTMARKS records in key order (G32, UNIQ).
void KdtWriteMarkingLevels(const QString &nd, TDataSet *rows)
{
    std::map<int, std::vector<std::pair<QString, QString>>> marks; // G32 -> (LEVEL, ID) in LEVEL, UNIQ order
    {
        TField *g32 = rows->FindField(QStringLiteral("G32"));
        TField *level = rows->FindField(QStringLiteral("LEVEL"));
        TField *id = rows->FindField(QStringLiteral("ID"));
        for (rows->First(); !rows->Eof(); rows->Next())
            marks[g32->AsInteger()].emplace_back(level->AsString(), id->AsString());
        // Sorts by LEVEL alone. Being stable, it keeps the UNIQ order of the rows within one
        // level, which a plain sort would not promise.
        for (auto &[item, list] : marks)
            std::stable_sort(list.begin(), list.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
    }
    // The result is collected in a table in memory so that TMapKTDTable can write it like any
    // other data set.
    TClientDataSet table;
    table.FieldDefs().Add(QStringLiteral("G32"), ftInteger, 0, false);
    table.FieldDefs().Add(QStringLiteral("LEVEL"), ftString, 1, false);
    table.FieldDefs().Add(QStringLiteral("ID"), ftString, 100, false);
    table.CreateDataSet();
    const auto add = [&table](int g32, const QString &level, const QString &id) {
        table.Append();
        table.FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        table.FieldByName(QStringLiteral("LEVEL"))->SetAsString(level);
        table.FieldByName(QStringLiteral("ID"))->SetAsString(id);
        table.Post();
    };
    const TSchemaSqlNames goodsNames(dm->Doblist);
    std::unique_ptr<TcdsQuery> goods = TcdsQuery::CreateFromTable(dm->Doblist);
    goods->ConvertQuotes = false;
    goods->SetSQLText(goodsNames.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND ORDER BY %1"),
                                      {QStringLiteral("G32"), QStringLiteral("ND")}));
    goods->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    goods->Open();
    // The items come from the declaration's goods table, so marks whose G32 is not found there are
    // not written.
    for (goods->First(); !goods->Eof(); goods->Next()) {
        const int g32 = goods->Fields(0)->AsInteger();
        const auto it = marks.find(g32);
        if (it == marks.end())
            continue;
        // One mark of a level other than 9 is enough to switch the item to the reduced form.
        const bool upperLevels = std::any_of(it->second.cbegin(), it->second.cend(),
                                             [](const auto &m) { return m.first != u"9"; });
        if (!upperLevels) {
            for (const auto &[level, id] : it->second)
                add(g32, level, id);
            continue;
        }
        QMap<QString, QString> smallest;
        // Codes are compared as text, so "10" counts as smaller than "9".
        for (const auto &[level, id] : it->second)
            if (!smallest.contains(level) || id < smallest.value(level))
                smallest.insert(level, id);
        // Walks from the highest level down. An item with codes B and A at level 1 and K at level
        // 9 is written as 9 K, then 1 A.
        for (auto m = smallest.cend(); m != smallest.cbegin();) {
            --m;
            add(g32, m.key(), m.value());
        }
    }
    TMapKTDTable map(&table, QStringLiteral("KDTMARK_KC"));
    map.WriteAll(false);
}

// ---- one correction ----

void KdtWriteCorrection(const QString &nd)
{
    // Cleared before the start so that marks changed since an earlier lookup are read again, and
    // once more at the end so that nothing stale stays behind.
    ClearKdtCorrectionCache();
    const auto cleared = qScopeGuard([] { ClearKdtCorrectionCache(); });
    // The adjustment is the record kdt stands on, so UnloadKDT has to position it before this
    // call.
    const int npp = KdtInt(dm->kdt, "NPP");
    KdtWriteHeader(nd, npp);
    KdtWriteAddresses(nd, npp);
    KdtWriteSubset(dm->kdt_dkd, QStringLiteral("KDT_DKD"), nd, npp);
    KdtWriteSubset(dm->kdt_gb, QStringLiteral("KDTPLATV"), nd, npp);
    if (dd) {
        // The inner block ends the DECL_PP table and frees the query before the goods are written.
        std::unique_ptr<TcdsQuery> payments = dd->OpenKdtPaymentChanges(nd, npp);
        TMapKTDTable map(payments.get(), QStringLiteral("DECL_PP"));
        map.WriteAll(false);
    }
    // The filter stays on for the rest of the function. The guard takes it off on each way out,
    // the early return below included.
    SetKdtGoodsFilter(true);
    const auto unfiltered = qScopeGuard([] { SetKdtGoodsFilter(false); });
    if (!KdtWriteGoods(nd, npp))
        return;
    KdtWriteSubset(dm->kdtdinfo, QStringLiteral("KDTDINFO"), nd, npp);
    KdtWriteGroupQueries(nd, npp);
    // The callback lets KdtGoodsQuantityValue answer for the names it serves; the others are sent
    // with the field's own value.
    KdtWriteSubset(dm->kdt_tovg, QStringLiteral("KDT_TOVG"), nd, npp, KdtCallback(&KdtGoodsQuantityValue));
    {
        std::unique_ptr<TDataSet> marks = KdtSubset(dm->KDTMarks, nd, npp);
        // The level table is built from the same rows that KDTG3113 then writes in full. Walking
        // them twice works because the writer starts again from the first record.
        KdtWriteMarkingLevels(nd, marks.get());
        TMapKTDTable map(marks.get(), QStringLiteral("KDTG3113"));
        map.WriteAll(false);
    }
    {
        const TSchemaSqlNames info(dm->kdtdinfo);
        std::unique_ptr<TDataSet> rows = KdtSubset(
            dm->kdtdinfo, nd, npp,
            info.Column(QStringLiteral("NGR")) + QStringLiteral(" = :NGR AND ") +
                info.Column(QStringLiteral("TYP_NGR")) + QStringLiteral(" = :TYP"),
            {{QStringLiteral("NGR"), QStringLiteral("31")}, {QStringLiteral("TYP"), QStringLiteral("16")}});
        // An empty selection starts no KDTG3116 table at all, unlike the subsets written through
        // KdtWriteSubset.
        UnloadKdtDetail(rows, true, QStringLiteral("KDTG3116"), true);
    }
    for (TcdsTable *table :
         {dm->kdt_tovg_sn, dm->KDT_TOVG_G44, dm->kdt_pk, dm->kdt_avt, dm->IPOKDT, dm->kdt_g40})
        KdtWriteSubset(table, QString(), nd, npp);
    KdtWriteSubset(dm->kdt_g44, QString(), nd, npp, KdtCallback(&G44DocFieldValue));
    // With an empty name the output table is called by the upper-cased name of the database table.
    KdtWriteSubset(dm->kdt_g47, QString(), nd, npp);
}

// Set while UnloadKDT runs and read through KdtModuleBusy.
bool s_kdtBusy = false;

} // namespace

// ---- the map table ----

TMapKTDTable::TMapKTDTable(TDataSet *dataSet, const QString &name) : m_dataSet(dataSet)
{
    // A given name has precedence, then the database table's name, then the object name. The data
    // set is not owned and has to outlive the writing.
    if (!name.isEmpty())
        m_name = name;
    else if (auto *table = qobject_cast<TcdsTable *>(dataSet); table && !table->TableName.isEmpty())
        m_name = table->TableName.toUpper();
    else
        m_name = dataSet ? dataSet->objectName().toUpper() : QString();
    UnloadStartTable(m_name);
}

// Together with the constructor this makes the object's scope the span of the output table, so the
// end is sent after an exception too.
TMapKTDTable::~TMapKTDTable()
{
    UnloadEndTable(m_name);
}

void TMapKTDTable::WriteAll(bool withTableBracket, const TKdtFieldCallback &callback)
{
    WriteDataSetRecords(m_dataSet, true, m_name, callback, withTableBracket);
}

// ---- the generic table writers ----

void WriteDataSetRecords(TDataSet *dataSet, bool allRecords, const QString &name,
                         const TKdtFieldCallback &callback, bool withTableBracket)
{
    if (!dataSet)
        return;
    const QString table = name.isEmpty() ? dataSet->objectName().toUpper() : name;
    if (withTableBracket)
        UnloadStartTable(table);
    // Runs on the early returns below as well. With the bracket asked for, an empty data set
    // therefore still gives a started and ended table.
    const auto ended = qScopeGuard([&] {
        if (withTableBracket)
            UnloadEndTable(table);
    });
    // The names are upper-cased once, not again for each record.
    QStringList upperNames;
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        upperNames << dataSet->Fields(i)->FieldName().toUpper();
    const auto writeRecord = [&] {
        UnloadStartRecord(table);
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            TField *field = dataSet->Fields(i);
            const QString &fieldName = upperNames.at(i);
            // The handler sits inside the field loop, so a field that cannot be read or sent is
            // reported and the record goes on with the next one.
            try {
                QVariant value;
                if (!callback || !callback(fieldName, value, dataSet))
                    value = FieldToUnloadValue(field);
                UnloadSetField(table, fieldName, value);
            } catch (const std::exception &e) {
                QString text;
                // Reading the text for the message can fail for the same reason as the field
                // itself; the message then shows an empty value.
                try {
                    text = field->AsString();
                } catch (const std::exception &) {
                }
                ShowErrorMsg(
                    QStringLiteral("Поле: %1; Значение: <%2>; Таблица %3").arg(fieldName, text, table) +
                    QStringLiteral("\r\n") + QString::fromUtf8(e.what()));
            }
        }
        UnloadEndRecord(table);
    };
    if (!dataSet->Active() || dataSet->IsEmpty())
        return;
    // Writes the current record alone and leaves the cursor where it is. The loop below moves it
    // to the end.
    if (!allRecords) {
        writeRecord();
        return;
    }
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
        writeRecord();
}

namespace {

// The fields tagged for output of every record from the current one.
void KdtWriteMarkedRecords(std::unique_ptr<TDataSet> &dataSet, const QString &name)
{
    UnloadStartTable(name);
    // Ends the table first and then frees the data set, so the caller's pointer is null after the
    // call, also when an exception passes through.
    const auto ended = qScopeGuard([&] {
        UnloadEndTable(name);
        dataSet.reset();
    });
    for (; !dataSet->Eof(); dataSet->Next()) {
        UnloadStartRecord(name);
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            TField *field = dataSet->Fields(i);
            // The tags are set by the callers just before, through MarkExportedFields or
            // MarkExportedFieldsByOutType.
            if (field->Tag() == UnloadOutputTag)
                UnloadSetField(name, field->FieldName(), FieldToUnloadValue(field));
        }
        UnloadEndRecord(name);
    }
}

// Opens a closed data set as a side effect, since emptiness cannot be judged before that.
bool KdtOpenedNotEmpty(TDataSet *dataSet)
{
    if (!dataSet)
        return false;
    if (!dataSet->Active())
        dataSet->Open();
    return !dataSet->IsEmpty();
}

} // namespace

void UnloadKdtTable(std::unique_ptr<TDataSet> &dataSet, const QString &name, int settingsType,
                    const QString &prefix)
{
    // With nothing to write no table is started, and the data set stays with the caller; it is
    // freed just when records were written.
    if (!KdtOpenedNotEmpty(dataSet.get()))
        return;
    MarkExportedFields(settingsType, dataSet.get(), prefix);
    dataSet->First();
    KdtWriteMarkedRecords(dataSet, name);
}

void UnloadKdtTableEx(std::unique_ptr<TDataSet> &dataSet, const QString &name, int docType, int form)
{
    if (!KdtOpenedNotEmpty(dataSet.get()))
        return;
    // Differs from UnloadKdtTable in how the output fields are chosen: by document type and form,
    // not by settings type and prefix.
    MarkExportedFieldsByOutType(docType, form, dataSet.get());
    dataSet->First();
    KdtWriteMarkedRecords(dataSet, name);
}

void UnloadKdtTableFields(std::unique_ptr<TDataSet> &dataSet, const QString &name)
{
    // Declared first and so run last, after the end of the table. The data set is freed even when
    // it has no records, and an empty one still gives a started and ended table.
    const auto freed = qScopeGuard([&] { dataSet.reset(); });
    if (!dataSet)
        return;
    UnloadStartTable(name);
    const auto ended = qScopeGuard([&] { UnloadEndTable(name); });
    // The display label carries the upper-cased name, which the loop below uses as the output
    // name.
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        dataSet->Fields(i)->SetDisplayLabel(dataSet->Fields(i)->FieldName().toUpper());
    if (!dataSet->Active())
        dataSet->Open();
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        UnloadStartRecord(name);
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            TField *field = dataSet->Fields(i);
            UnloadSetField(name, field->DisplayLabel(), FieldToUnloadValue(field));
        }
        UnloadEndRecord(name);
    }
}

void UnloadKdtDetail(std::unique_ptr<TDataSet> &dataSet, bool allRecords, const QString &name,
                     bool withTableBracket)
{
    // When there is nothing to write the caller keeps the data set; after a write it is freed.
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return;
    WriteDataSetRecords(dataSet.get(), allRecords, name, {}, withTableBracket);
    dataSet.reset();
}

// ---- the adjustment module's part ----

bool KdtModuleBusy()
{
    return s_kdtBusy;
}

// The fresh value is marked as not loaded, so the next lookup reads the marks from the database
// again.
void ClearKdtCorrectionCache()
{
    KdtCache() = TKdtCorrectionCache();
}

bool IsKdtFieldInCorrections(const QString &name, int npp, int g32)
{
    // Looks in the adjustment npp of the current declaration, with g32 0 for the header. Without
    // dm the answer is false.
    return dm && KdtCachedNames(KdtNd(), npp, g32).contains(name.toUpper());
}

bool IsRecordFieldCorrected(TField *field)
{
    if (!dm || !field || !field->DataSet())
        return false;
    TDataSet *record = field->DataSet();
    QString nd = KdtText(record, QStringLiteral("ND"));
    if (nd.isEmpty())
        nd = KdtNd();
    // A record with no NPP field belongs to the adjustment that kdt stands on.
    const bool ownNpp = record->FindField(QStringLiteral("NPP")) != nullptr;
    const int npp = ownNpp ? KdtInt(record, "NPP") : KdtInt(dm->kdt, "NPP");
    // Has to number the records as KdtWriteFields does, 0 for both header tables, or the marks
    // would not be found.
    const int g32 = (record == dm->kdt || record == dm->kdt_reg) ? 0 : KdtInt(record, "G32");
    return KdtCachedNames(nd, npp, g32).contains(field->FieldName().toUpper());
}

// In an aggregated declaration item 3 gives 0 and item 1 stays 1. With the setting at "Нет", item
// 3 stays 3.
int KdtSourceGoodsNumber(int g32)
{
    if (g32 > 1 && IsDeclAggrOrPk121() && KdtSetting("ВыгружатьВОбщих2") != u"Нет")
        return 0;
    return g32;
}

void OpenKDTTables()
{
    // masters before their details; the address lists and markings after the adjustment's own tables
    for (TcdsTable *t : {dm->kdt, dm->kdt_reg, dm->kdt_dkd, dm->kdt_dob, dm->kdt_g47, dm->kdt_gb, dm->kdt_g44,
                         dm->kdt_g40, dm->kdtdinfo, dm->kdt_tovg, dm->kdt_tovg_sn, dm->KDT_TOVG_G44,
                         dm->kdt_pk, dm->kdt_avt, dm->correct, dm->IPOKDT, dm->KdtAddr, dm->KDTMarks})
        if (t && !t->Active())
            t->Open();
}

void SetKdtGoodsFilter(bool on)
{
    static TDataSet::TFilterRecordEvent s_previous;
    static bool s_wasFiltered = false;
    static bool s_on = false;
    TcdsTable *goods = dm ? dm->kdt_dob : nullptr;
    // A repeated call with the same state does nothing. Without this a second switch-on would save
    // the filter set here as the previous one, and the original would be lost.
    if (!goods || on == s_on)
        return;
    s_on = on;
    if (on) {
        s_previous = goods->OnFilterRecord;
        s_wasFiltered = goods->Filtered();
        // Taken once when the filter goes on, so the condition does not change during the walk.
        const bool withFirst = IsDeclAggrOrPk121() && KdtInt(dm->kdt, "G05") >= 1;
        goods->OnFilterRecord = [withFirst](TDataSet *dataSet, bool &accept) {
            // Accepts the items marked ISKTS, and item 1 as well when the declaration is
            // aggregated and G05 of the adjustment is at least 1.
            const TField *kts = dataSet->FindField(QStringLiteral("ISKTS"));
            accept = (kts && kts->AsBoolean()) || (withFirst && KdtInt(dataSet, "G32") == 1);
        };
        // Switched off and on again so that the new condition is applied even if a filter was
        // already active.
        goods->SetFiltered(false);
        goods->SetFiltered(true);
    } else {
        goods->OnFilterRecord = s_previous;
        // Lets go of whatever the saved handler holds.
        s_previous = {};
        goods->SetFiltered(false);
        goods->SetFiltered(s_wasFiltered);
    }
    // Both switching on and switching off move to the first item, which is why UnloadKDT keeps a
    // bookmark of its own.
    goods->First();
}

// ---- the unload ----

void UnloadKDT(int mode)
{
    if (!dm || !dm->kdt)
        throw EZRNError(QStringLiteral("Выгрузка КДТ: нет данных декларации."));
    TcdsTable *kdt = dm->kdt;
    TcdsTable *goods = dm->kdt_dob;
    // Taken before anything moves the tables, so that the user's place can be restored afterwards.
    const TBookmark kdtMark = kdt->Active() ? kdt->GetBookmark() : NullBookmark;
    const TBookmark goodsMark = goods->Active() ? goods->GetBookmark() : NullBookmark;
    s_kdtBusy = true;
    // Stays false until both tables are started, so a failure while the tables are opened does not
    // end tables that were not begun.
    bool started = false;
    const auto restored = qScopeGuard([&] {
        if (started) {
            UnloadEndTable(s_kdtGoods);
            UnloadEndTable(s_kdtHead);
        }
        s_kdtBusy = false;
        // The guard may run while another exception is on its way out, and one leaving it then
        // would end the program, so a failed return to the old place is ignored.
        try {
            if (kdtMark != NullBookmark && kdt->BookmarkValid(kdtMark))
                kdt->GotoBookmark(kdtMark);
            if (goodsMark != NullBookmark && goods->BookmarkValid(goodsMark))
                goods->GotoBookmark(goodsMark);
        } catch (const std::exception &) {
        }
    });
    OpenKDTTables();
    // The head and goods tables stay open across all corrections of the call, so the records of
    // several adjustments go into the same pair.
    UnloadStartTable(s_kdtHead);
    UnloadStartTable(s_kdtGoods);
    started = true;
    if (kdt->IsEmpty())
        return;
    // Mode 0 writes the last adjustment, mode 1 the current one, and mode 2 all of them from the
    // first on.
    if (mode == 0)
        kdt->Last();
    else if (mode == 2)
        kdt->First();
    const QString nd = KdtNd();
    for (;;) {
        KdtWriteCorrection(nd);
        if (mode <= 1)
            break;
        kdt->Next();
        if (kdt->Eof())
            break;
    }
}

QString GetXmlMapName(const QString &kind)
{
    const QString module = QStringLiteral("gtd.xmlmap.vers");
    // The name comes from the Python module, so the choice of map version is made there.
    const TPyObject answer = GtdCall(module, QStringLiteral("get_mapname"), {kind});
    return answer.toVariant().toString();
}

QString GetKtdMapName()
{
    return GetXmlMapName(QStringLiteral("ktd"));
}

bool ConfirmUnloadKDT(bool quiet, bool mark)
{
    bool result = true;
    // The question appears when the setting is "Да" and the call is not quiet; with mark set it
    // appears even in a quiet call. Without a question the answer is yes.
    if ((mark || !quiet) && KdtSetting("ВопросВыгрКДТ_устарел") == u"Да")
        result = AskYesNo(QStringLiteral("Выгрузить КДТ"));
    if (mark && result && dm && dm->kdt_reg) {
        TcdsTable *reg = dm->kdt_reg;
        if (!reg->Active())
            reg->Open();
        TField *eds = reg->FindField(QStringLiteral("EDS"));
        // An EDS flag that is already set is left alone, which saves a needless edit of the
        // record.
        if (eds && !reg->IsEmpty() && !eds->AsBoolean()) {
            // Edit is called just when the record is not being edited yet, so an edit in progress
            // is continued.
            if (!IsEditState(reg->State()))
                reg->Edit();
            eds->SetAsBoolean(true);
        }
        // Also posts an edit that was open before the call, not just the change of EDS.
        if (IsEditState(reg->State()))
            reg->Post();
    }
    return result;
}

void UnloadAdjustmentOfExport(bool silent, bool electronicCopy, bool kdtFlag)
{
    // The confirmation comes first because it also sets EDS for an electronic copy, so the unload
    // already sees the changed record. The flag then picks the current adjustment; without it the
    // last one is written.
    if (ConfirmUnloadKDT(silent, electronicCopy))
        UnloadKDT(kdtFlag ? 1 : 0);
}
