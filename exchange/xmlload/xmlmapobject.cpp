// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's map object and the translation of the unload layout's
// tables, fields and values.
#include "exchange/xmlload/xmlmapobject.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/kdtrules.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "exchange/xmlload/dtsloader.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

namespace {

// Writes the rows of an XML file, handed over call by call, into the tables of declaration `nd`.
// The calls run startunload, then for each table starttable, its records (startrecord, setfield,
// endrecord) and endtable, and last endunload, which completes the declaration head. Table and
// field names are translated on the way by fixed lists, the unload configuration and, for some
// document kinds, a TDTSLoader. The load state, shared by pointer, holds the change lock flag, the
// datasets with disabled controls and the field messages. The configuration and the declaration
// types are cached in statics until cleared.
const QString s_xmlMapHead = QStringLiteral("DBRHEAD");

// Fields a file never writes: the keys and marks of the program's own.
bool XmlMapProtectedField(const QString &name)
{
    // Compared in upper case, so `nd` or `Deleted` in a file is held back as well. Both ways into
    // the tables ask this list: SetFieldChecked for single fields and MergeRecord for vehicle
    // cards. A field dropped from it could be overwritten by a file, and with ND the row would
    // move to another declaration.
    static const QSet<QString> names{QStringLiteral("ND"), QStringLiteral("DELETED"), QStringLiteral("BLOCK"),
                                     QStringLiteral("STATUS"), QStringLiteral("VERSION")};
    return names.contains(name.toUpper());
}

// The text only when it differs; an empty text clears the field.
void XmlMapUpdateText(TField *field, const QString &text)
{
    // Null and empty count as the same here: an empty text on a null field does nothing, so the
    // dataset sees no change where there is none.
    if (text.isEmpty()) {
        if (!field->IsNull())
            field->Clear();
        return;
    }
    if (field->IsNull() || field->AsString() != text)
        field->SetAsString(text);
}

// Takes a null dataset, so callers may pass a target that was not resolved.
void XmlMapPost(TDataSet *t)
{
    if (t)
        PostOrCancel(t);
}

// Reads a field that may not exist: a null dataset, an unknown field and an empty value all give
// an empty string. Callers can therefore test for "nothing there" in one way, but cannot tell the
// three cases apart.
QString XmlMapText(TDataSet *t, const char *name)
{
    TField *f = t ? t->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

int XmlMapTrailingNumber(const QString &text)
{
    // Only the digits at the very end count, with blanks after them allowed: "АБ 0015 " gives 15
    // and "15А" gives 0. A digit run too long for an int also gives 0, as toInt answers 0 when it
    // fails.
    static const QRegularExpression digits(QStringLiteral("(\\d+)\\s*$"));
    const QRegularExpressionMatch m = digits.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// A mark that is set goes off; one never set stays empty, as on any other
// declaration.
void XmlMapClearMark(TDataSet *t, const char *name)
{
    // A null mark is left null on purpose, and a mark already false is not touched, so the row
    // goes into edit only when there is something to switch off.
    TField *f = t->FindField(QLatin1String(name));
    if (f && !f->IsNull() && f->AsBoolean()) {
        EditIfBrowsing(t);
        f->SetAsBoolean(false);
    }
}

// IDMIN..IDMAX as a count: 1 without IDMAX, 0 for a backward range.
int XmlMapRangeCount(TDataSet *t)
{
    const QString max = XmlMapText(t, "IDMAX").trimmed();
    if (max.isEmpty())
        return 1;
    // Both ends belong to the range, hence the + 1: IDMIN "А010" and IDMAX "А019" give 19 - 10 + 1
    // = 10. IDMIN "А019" with IDMAX "А010" gives -8, which becomes 0.
    const int n = XmlMapTrailingNumber(max) - XmlMapTrailingNumber(XmlMapText(t, "IDMIN")) + 1;
    return n < 0 ? 0 : n;
}

// The member pointer is resolved at the moment of the call, so a `dd` that does not exist yet
// gives null instead of a crash.
TcdsTable *XmlMapDdTable(TcdsTable *Tdd::*member)
{
    return dd ? dd->*member : nullptr;
}

// --- the unload configuration, read once per workplace ---------------------------------------

struct TXmlMapCfg
{
    bool loaded = false;
    QHash<QString, QString> names;         // "FILE.DBF|OUTFIELD" (upper) -> field
    QHash<QString, QSet<QString>> members; // "FILE.DBF" (upper) -> its OUTFIELDs (upper)
};

// The one copy of the configuration, handed out by reference so that XmlMapLoadCfg can fill it and
// ClearUnloadCfgCache can replace it. It has no lock, which is enough as the load runs on the main
// thread only.
TXmlMapCfg &XmlMapCfg()
{
    static TXmlMapCfg cfg;
    return cfg;
}

void XmlMapLoadCfg()
{
    TXmlMapCfg &cfg = XmlMapCfg();
    if (cfg.loaded)
        return;
    cfg.loaded = true;
    // Comes before the query so that the shipped layouts are in place when the configuration table
    // is read; whatever is missing at that moment stays missing until ClearUnloadCfgCache.
    EnsureShippedUnloadLayouts();
    TcdsTable *t = dd ? dd->UnloCFG : nullptr;
    if (!t)
        return;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT \"FILENAME\", \"OUTFIELD\", \"INFIELD\", \"INLOAD\" FROM \"%1\" "
                                 "WHERE \"ARM\" = :ARM")
                      .arg(t->TableName));
    q->ParamByName(QStringLiteral("ARM"))->SetValue(1);
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        const QString key = (q->Fields(0)->AsString() + u'|' + q->Fields(1)->AsString()).toUpper();
        // The column is recorded before its name is looked at, so a row whose translation is empty
        // or "-" still admits the column. XmlMapFieldInLayout then accepts it, and
        // UnloadCfgFieldName passes it on under its own name.
        cfg.members[q->Fields(0)->AsString().trimmed().toUpper()].insert(
            q->Fields(1)->AsString().trimmed().toUpper());
        const QString inload = q->Fields(3)->AsString().trimmed();
        const QString infield = q->Fields(2)->AsString().trimmed();
        // INLOAD, the name meant for loading, wins over INFIELD. With INFIELD "G07" and INLOAD
        // "G071" the column goes to G071; with INLOAD empty it goes to G07. When several rows have
        // the same file and column, the first usable one counts.
        const QString name = !inload.isEmpty() ? inload : infield;
        if (!name.isEmpty() && name != u"-" && !cfg.names.contains(key))
            cfg.names.insert(key, name);
    }
}

// The fixed translations, "TABLE|FIELD" -> field.
const QHash<QString, QString> &XmlMapFixedNames()
{
    // Looked up by exact case, unlike the configuration, whose keys are in upper case: "G542Sign"
    // must be spelled as here. An entry does two things: it gives the target field, and it admits
    // the column in XmlMapFieldInLayout even where the layout does not list it.
    static const QHash<QString, QString> fixed{
        {QStringLiteral("DBRHEAD|G07NUM"), QStringLiteral("G07")},
        {QStringLiteral("DBRHEAD|G542Sign"), QStringLiteral("G542")},
        {QStringLiteral("DBRHEAD|G230"), QStringLiteral("G542")},
        {QStringLiteral("DBRTOVAR|G31_2PART"), QStringLiteral("G311_PART")},
        {QStringLiteral("DBRUSLT|GU03"), QStringLiteral("G4404")},
        {QStringLiteral("DBRTECHD|G44020"), QStringLiteral("G4404")},
        {QStringLiteral("KBRHEAD|KB0"), QStringLiteral("G47")},
        {QStringLiteral("KBRTOVIZ|K31_1"), QStringLiteral("G312C")},
        {QStringLiteral("DBRPLATR|G473_STR"), QStringLiteral("G473")},
        {QStringLiteral("KDTPLATR|G473_STR"), QStringLiteral("G473")}};
    return fixed;
}

// Whether a file may fill the field of the layout table: a table of the
// unload layouts takes only its own columns and the fixed translations; a
// table the layouts do not describe takes the fields of its target.
bool XmlMapFieldInLayout(const QString &table, const QString &field)
{
    XmlMapLoadCfg();
    // BaseName reduces the table name first, so a table name that TDTSLoader tells apart from its
    // base is checked against the layout of the base table. The `.DBF` ending matches the way
    // FILENAME is stored in the configuration.
    const auto member =
        XmlMapCfg().members.constFind(TDTSLoader::BaseName(table).toUpper() + QStringLiteral(".DBF"));
    if (member == XmlMapCfg().members.constEnd())
        return true;
    return member->contains(field.toUpper()) ||
           XmlMapFixedNames().contains(TDTSLoader::BaseName(table) + u'|' + field);
}

// --- the declaration types ----------------------------------------------------------------

struct TXmlMapTypes
{
    bool loaded = false;
    QList<std::pair<QString, int>> rows; // ABBR, TYPE in TYPE order
    QHash<QString, int> byAbbr;
};

// Shared by reference in the same way as the configuration: XmlMapLoadTypes fills it and
// ClearDeclTypeCache empties it.
TXmlMapTypes &XmlMapTypes()
{
    static TXmlMapTypes types;
    return types;
}

void XmlMapLoadTypes()
{
    TXmlMapTypes &types = XmlMapTypes();
    if (types.loaded)
        return;
    TcdsTable *t = dm_nsi ? dm_nsi->Table(QStringLiteral("Types")) : nullptr;
    if (!t)
        return;
    // Set only once the classifier table is at hand, so a call made before `dm_nsi` exists leaves
    // the cache open and a later call tries again.
    types.loaded = true;
    if (!t->Active())
        t->Open();
    const QVariant here = t->IsEmpty() ? QVariant() : QVariant::fromValue(t->GetBookmark());
    for (t->First(); !t->Eof(); t->Next()) {
        const QString abbr = t->FieldByName(QStringLiteral("ABBR"))->AsString();
        const int type = t->FieldByName(QStringLiteral("TYPE"))->AsInteger();
        types.rows.append({abbr, type});
        // An abbreviation used by several types stands for the first of them in table order;
        // `rows` keeps all of them.
        if (!types.byAbbr.contains(abbr))
            types.byAbbr.insert(abbr, type);
    }
    // FindDeclType takes the first row that fits, so this order makes it the lowest type number.
    // The sort is stable, so rows of equal TYPE stay in table order and the result does not vary
    // between runs.
    std::stable_sort(types.rows.begin(), types.rows.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });
    t->First();
}

// The vehicle cards' field rules run again over the loaded cards, goods
// item by goods item, and their owner addresses are composed; the card's own codes (VIN, KODIZGOT) and values
// the file gave beside their code (the model, the power in kW) are kept. Empty fields get their default of
// the card's settings type.
void XmlMapRerunCardRules(const QString &nd)
{
    TcdsTable *cards = dd ? dd->CardTs : nullptr;
    if (!cards)
        return;
    TcdsTable *goods = dm->Doblist;
    if (!cards->Active())
        cards->Open();
    for (goods->First(); !goods->Eof(); goods->Next()) {
        // The goods table may show items of other declarations too, and their cards must not be
        // recalculated by this load.
        if (XmlMapText(goods, "ND") != nd)
            continue;
        // Brings in the cards of the goods item just reached; the loop below would otherwise walk
        // the cards as they stood before the move.
        cards->RefreshTable(false);
        cards->BeginBatchPost();
        for (cards->First(); !cards->Eof(); cards->Next()) {
            EditIfBrowsing(cards);
            // Both flags are read before any rule runs, because a rule may fill these very fields
            // and they would then look as if the file had given them. With Model or NameMrkCar
            // present the KODMRK rule is skipped, with PowerKW present the POWERLS rule is.
            const bool model =
                !XmlMapText(cards, "Model").isEmpty() || !XmlMapText(cards, "NameMrkCar").isEmpty();
            const bool power = !XmlMapText(cards, "PowerKW").isEmpty();
            for (int i = 0; i < cards->FieldCount(); ++i) {
                TField *f = cards->Fields(i);
                const QString name = f->FieldName().toUpper();
                if (!f->OnChange || name == u"VIN" || name == u"KODIZGOT" || (name == u"KODMRK" && model) ||
                    (name == u"POWERLS" && power))
                    continue;
                f->OnChange(f);
            }
            // the owner's address composed from its parts (the texts post the card)
            RunAddressTexts(220);
            EditIfBrowsing(cards);
            const int type = GetCardTsSettingsTypeOf(cards);
            // Defaults come after the rules, so they fill only what neither the file nor a rule
            // has set. Taken the other way round, a default would occupy a field and could feed a
            // rule with a value the file never gave. The settings type is taken from the card
            // after the rules for the same reason.
            for (int i = 0; i < cards->FieldCount(); ++i) {
                TField *f = cards->Fields(i);
                if (f->FieldKind() != fkData || !f->IsNull())
                    continue;
                const QString text = GetFieldDefaultTextByName(type, f->FieldName());
                if (!text.isEmpty())
                    f->SetAsString(text);
            }
            XmlMapPost(cards);
        }
        cards->EndBatchPost();
    }
    goods->First();
}

} // namespace

// --- names ----------------------------------------------------------------------------------

const QStringList &XmlLoadTableNames()
{
    // The gate of starttable: a name from a file is passed to MapUnloadTableName only when it
    // stands here or in XmlLoadMergeTables. A new table therefore needs an entry here and one in
    // the maps of MapUnloadTableName; with only one of the two it is logged as not loaded.
    static const QStringList names{
        QStringLiteral("DBRHEAD"),  QStringLiteral("DBRTOVAR"),  QStringLiteral("DBRTOVG"),
        QStringLiteral("DBRTRANS"), QStringLiteral("DBRPASP"),   QStringLiteral("DBRPK"),
        QStringLiteral("DBRTECHD"), QStringLiteral("DBRUSLT"),   QStringLiteral("DBRPLATR"),
        QStringLiteral("DBRPLATV"), QStringLiteral("DBRPREDD"),  QStringLiteral("DBRSUMPP"),
        QStringLiteral("DBRAMNUM"), QStringLiteral("DBRCONT"),   QStringLiteral("DBRTERMS"),
        QStringLiteral("DBRDINFO"), QStringLiteral("DBRAVTMB"),  QStringLiteral("DBRCRDTS"),
        QStringLiteral("ZRNCRDTS"), QStringLiteral("DBRLABELS"), QStringLiteral("DBRKMP"),
        QStringLiteral("DBRKMPK"),  QStringLiteral("DCLLISTL"),  QStringLiteral("DCLLISTD"),
        QStringLiteral("PASPORT"),  QStringLiteral("BART_PC"),   QStringLiteral("IPODT"),
        QStringLiteral("DCLADDR"),  QStringLiteral("KDTADDR"),   QStringLiteral("DTSADDR"),
        QStringLiteral("DECL_G50"), QStringLiteral("DECL_G52"),  QStringLiteral("DCLMARKS"),
        QStringLiteral("SBRHEAD"),  QStringLiteral("SBRSSTC"),   QStringLiteral("SBRSSCV"),
        QStringLiteral("SBRDDTC"),  QStringLiteral("SBRDINFO")};
    return names;
}

const QStringList &XmlLoadMergeTables()
{
    // the vehicle cards of a file are merged into the cards the goods items have
    static const QStringList names{QStringLiteral("ZRNCRDTS")};
    return names;
}

// Answers the dataset a layout table loads into, or null for an unknown name or while `dm` is
// missing. Several names may share one dataset: DBRTECHD and DBRUSLT both give Decl_G44. The
// static maps hold member pointers, not datasets, so they stay valid when a data module is created
// anew. The datasets belong to the modules, hence `owned` is false on every path.
TcdsTable *MapUnloadTableName(const QString &name, bool &owned)
{
    owned = false;
    if (!dm)
        return nullptr;
    static const QHash<QString, TcdsTable * Tdm::*> dmTables{{QStringLiteral("DBRHEAD"), &Tdm::Decl},
                                                             {QStringLiteral("DBRTOVAR"), &Tdm::Doblist},
                                                             {QStringLiteral("DBRTOVG"), &Tdm::TOVG},
                                                             {QStringLiteral("DBRTRANS"), &Tdm::Decl_dkd},
                                                             {QStringLiteral("DBRPK"), &Tdm::PK},
                                                             {QStringLiteral("DBRTECHD"), &Tdm::Decl_G44},
                                                             {QStringLiteral("DBRUSLT"), &Tdm::Decl_G44},
                                                             {QStringLiteral("DBRPLATR"), &Tdm::decl_G47},
                                                             {QStringLiteral("DBRPLATV"), &Tdm::decl_GB},
                                                             {QStringLiteral("DBRPREDD"), &Tdm::Decl_g40},
                                                             {QStringLiteral("DBRSUMPP"), &Tdm::Decl_PP},
                                                             {QStringLiteral("DBRAMNUM"), &Tdm::DCLDINFO},
                                                             {QStringLiteral("DBRCONT"), &Tdm::DCLDINFO},
                                                             {QStringLiteral("DBRTERMS"), &Tdm::DCLDINFO},
                                                             {QStringLiteral("DBRDINFO"), &Tdm::DCLDINFO},
                                                             {QStringLiteral("DBRAVTMB"), &Tdm::Decl_avt},
                                                             {QStringLiteral("DBRLABELS"), &Tdm::DCLLabels},
                                                             {QStringLiteral("DCLLISTL"), &Tdm::opis_h},
                                                             {QStringLiteral("DCLLISTD"), &Tdm::Opis},
                                                             {QStringLiteral("IPODT"), &Tdm::IPODT},
                                                             {QStringLiteral("DCLADDR"), &Tdm::DeclAddr},
                                                             {QStringLiteral("KDTADDR"), &Tdm::KdtAddr},
                                                             {QStringLiteral("DTSADDR"), &Tdm::DtsAddr},
                                                             {QStringLiteral("DECL_G50"), &Tdm::DECL_G50},
                                                             {QStringLiteral("DECL_G52"), &Tdm::DECL_G52},
                                                             {QStringLiteral("DCLMARKS"), &Tdm::DCLMarks},
                                                             {QStringLiteral("SBRHEAD"), &Tdm::dts},
                                                             {QStringLiteral("SBRSSTC"), &Tdm::dts_dob},
                                                             {QStringLiteral("SBRSSCV"), &Tdm::DTSGDets},
                                                             {QStringLiteral("SBRDDTC"), &Tdm::DtsGInfo},
                                                             {QStringLiteral("SBRDINFO"), &Tdm::DtsDInfo}};
    static const QHash<QString, TcdsTable * Tdd::*> ddTables{
        {QStringLiteral("DBRPASP"), &Tdd::PASP},    {QStringLiteral("DBRCRDTS"), &Tdd::CardTs},
        {QStringLiteral("ZRNCRDTS"), &Tdd::CardTs}, {QStringLiteral("DBRKMP"), &Tdd::KMP},
        {QStringLiteral("DBRKMPK"), &Tdd::KMP},     {QStringLiteral("PASPORT"), &Tdd::Pasport},
        {QStringLiteral("BART_PC"), &Tdd::Pasport}};
    if (const auto it = dmTables.constFind(name); it != dmTables.constEnd())
        return dm->*(it.value());
    if (const auto it = ddTables.constFind(name); it != ddTables.constEnd())
        return XmlMapDdTable(it.value());
    // A name outside the map never reaches the data modules or the database
    // manager: a file names no table of its own choosing.
    return nullptr;
}

// Translates by the configuration alone, without the fixed names; a column without an entry keeps
// its own name. SetFieldChecked calls it directly when the loader knows the table but has no rule
// for the field.
QString UnloadCfgFieldName(const QString &table, const QString &field)
{
    XmlMapLoadCfg();
    QString name = XmlMapCfg().names.value((table + QStringLiteral(".DBF|") + field).toUpper(), field);
    // The two country fields of the cards change places, so the tests must stay one else-if chain:
    // as separate ifs, STRIZG would become IZGSTR and at once STRIZG again. The swap applies to
    // the name after the configuration has translated it.
    if (table == u"DBRCRDTS") {
        if (name == u"SOBSTR")
            name = QStringLiteral("STR");
        else if (name == u"STRIZG")
            name = QStringLiteral("IZGSTR");
        else if (name == u"IZGSTR")
            name = QStringLiteral("STRIZG");
    }
    return name;
}

// Has to be called after the unload configuration is changed, otherwise loads go on with the names
// read first. The next translation reads the table again.
void ClearUnloadCfgCache()
{
    XmlMapCfg() = TXmlMapCfg();
}

// Tries the sources from the most specific to the most general: the fixed list, the rules for
// SBRSSTC, then the configuration. DBRPLATR with G473_STR ends at the fixed list as G473 and never
// reaches the configuration. SBRSSTC fields without a rule fall through to the configuration like
// those of any other table.
QString MapUnloadFieldName(const QString &table, const QString &field)
{
    const QHash<QString, QString> &fixed = XmlMapFixedNames();
    if (const auto it = fixed.constFind(table + u'|' + field); it != fixed.constEnd())
        return it.value();
    if (table == u"SBRSSTC") {
        QString name;
        switch (MapDtsField(table, field, name)) {
        case TDtsFieldMap::Translated:
            return name;
        case TDtsFieldMap::NotItsTable:
        case TDtsFieldMap::NoRule:
            break;
        }
    }
    return UnloadCfgFieldName(table, field);
}

// --- values ---------------------------------------------------------------------------------

QDate XmlStrToDate(const QVariant &value)
{
    // Values that are dates already are taken as they are, and a null one gives an invalid date
    // without a script call. Everything else is parsed by the map scripts' own str_to_date, so the
    // C++ side and the scripts read a date text alike.
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    if (!value.isValid() || value.isNull())
        return QDate();
    const TPyObject date =
        CallScriptFunction(QStringLiteral("gtd.xmlmap.maputils"), QStringLiteral("str_to_date"), {value});
    return date.toVariant().toDate();
}

// True exactly when XmlStrToDate can read the value, so a check made with this and a later
// assignment agree.
bool XmlIsDate(const QVariant &value)
{
    return XmlStrToDate(value).isValid();
}

// Writes one value according to the field's type and only when it differs, so an equal value sets
// off no change. `value` decides dates and nulls, `text` all the rest, so a caller that alters one
// must alter the other too. Calculated and lookup fields are skipped. Numbers that cannot be read
// raise EZRNError, which setfield turns into a field message.
void SetFieldFromText(TField *field, TDataSet *dataset, const QVariant &value, const QString &text)
{
    if (!field || field->FieldKind() != fkData || !dataset)
        return;
    EditIfBrowsing(dataset);
    const TFieldType type = field->DataType();
    if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
        // Only the day is compared and written, so a time already in the field survives when the
        // day is the same. A text that is no date does not stop here: it goes on to the default
        // branch and is handed to the field as text.
        const QDate date = XmlStrToDate(value);
        if (date.isValid()) {
            if (field->IsNull() || DateTimeToQDate(field->AsDateTime()) != date)
                field->SetAsDateTime(QDateToDateTime(date));
            return;
        }
    }
    if (!value.isValid() || value.isNull())
        return;
    switch (type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
        QString t = text.trimmed();
        // Accepts a decimal comma: "12,50" is read as 12.5. An empty text clears a decimal field,
        // whereas in an integer field it leaves the old value.
        t.replace(u',', u'.');
        if (t.isEmpty()) {
            XmlMapUpdateText(field, t);
            return;
        }
        // a plain decimal is read off its characters, any other text as Qt reads it
        double v = 0;
        if (!TryStrToFloat(t, &v))
            throw EZRNError(QStringLiteral("\"%1\" не является числом").arg(text));
        if (field->IsNull() || field->AsFloat() != v)
            field->SetAsFloat(v);
        return;
    }
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc: {
        const QString t = text.trimmed();
        if (t.isEmpty())
            return;
        bool ok = false;
        // The whole text has to be a whole number: "15" passes, while "15.0" and "15 кг" raise the
        // error.
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
            throw EZRNError(QStringLiteral("\"%1\" не является целым числом").arg(text));
        if (field->IsNull() || field->AsLargeInt() != v)
            field->SetAsLargeInt(v);
        return;
    }
    case ftBoolean: {
        const QString t = text.trimmed().toLower();
        // Whatever is not in this list means false, the empty text included, so a boolean field is
        // set by each value that is not null.
        const bool v = t == u"1" || t == u"true" || t == u"t" || t == u"yes" || t == u"да";
        if (field->IsNull() || field->AsBoolean() != v)
            field->SetAsBoolean(v);
        return;
    }
    default:
        break;
    }
    // An empty text leaves a text field alone, so a file cannot clear it through this path.
    if (text.isEmpty())
        return;
    QString t = text;
    // Logical values that land in text fields are stored as "1" and "0", whatever the case of the
    // letters in the file.
    if (t.compare(u"true", Qt::CaseInsensitive) == 0)
        t = QStringLiteral("1");
    else if (t.compare(u"false", Qt::CaseInsensitive) == 0)
        t = QStringLiteral("0");
    XmlMapUpdateText(field, t);
}

// --- the declaration type -----------------------------------------------------------------

int FindDeclType(QString &abbr, const QString &g37_3, const QString &g37_2, const QString &g37_1)
{
    // Answers the type number and sets `abbr` to match, or gives 0 with an empty `abbr` when
    // nothing fits. Exact abbreviations built from the procedure codes are tried first, then a
    // range search on G011 and G012. It reads the current rows of Decl and decl_reg, so both must
    // stand on the declaration in question.
    Q_UNUSED(g37_3);
    abbr.clear();
    XmlMapLoadTypes();
    const TXmlMapTypes &types = XmlMapTypes();
    if (!dm)
        return 0;
    const QString g011 = XmlMapText(dm->Decl, "G011");
    const QString g012 = XmlMapText(dm->Decl, "G012");
    const QString g0131 = XmlMapText(dm->Decl, "G0131");
    const QString g070 = XmlMapText(dm->decl_reg, "G070");
    // Does nothing once `abbr` is set, so the calls below can follow one another and the first hit
    // stays.
    const auto tryKey = [&](const QString &key) {
        if (!abbr.isEmpty() || !types.byAbbr.contains(key))
            return false;
        abbr = key;
        return true;
    };
    if (!g37_1.isEmpty()) {
        const bool special =
            (g011 == u"ИМ" && g37_1 == u"40" &&
             QStringList{QStringLiteral("21"), QStringLiteral("51"), QStringLiteral("53"),
                         QStringLiteral("78"), QStringLiteral("91")}
                 .contains(g37_2)) ||
            (g011 == u"ИМ" && g37_1 == u"60" &&
             QStringList{QStringLiteral("21"), QStringLiteral("23")}.contains(g37_2)) ||
            (g011 == u"ЭК" && g37_1 == u"31" &&
             QStringList{QStringLiteral("51"), QStringLiteral("53"), QStringLiteral("91")}.contains(g37_2));
        // For G011 "ИМ" and procedure 40 after 78 the keys are "ИМ40_78", then "ИМ_40". For 40
        // after 00 with G070 "ВТД" they are "ИМ40_ВТД", "ИМ40", then "ИМ_40". The special pairs do
        // not try the plain "ИМ40", which would hide that the previous procedure matters.
        if (special) {
            tryKey(g011 + g37_1 + u'_' + g37_2);
        } else if (!tryKey(g011 + g37_1 + u'_' + g070)) {
            tryKey(g011 + g37_1);
        }
        tryKey(g011 + u'_' + g37_1);
    } else if (g011 == u"ТТ") {
        tryKey(QStringLiteral("ТД_") + g0131);
    }
    if (!abbr.isEmpty())
        return types.byAbbr.value(abbr);
    const QString low = g011 + g012;
    // Makes a half-open range that works as a prefix search: with low "ИМ40", the abbreviations
    // "ИМ40" and "ИМ40_78" lie inside and "ИМ51" outside.
    const QString high = low + QStringLiteral("яяя");
    static const QStringList special{QStringLiteral("ВТД"), QStringLiteral("ДВД"), QStringLiteral("НПД"),
                                     QStringLiteral("ПДТ"), QStringLiteral("ВДТ"), QStringLiteral("ПВД")};
    const bool preliminary = special.contains(g070);
    int found = 0;
    for (const auto &[a, type] : types.rows) {
        if (type <= 0 || a < low || a >= high)
            continue;
        if (found == 0) {
            found = type;
            abbr = a;
            // The rows come in TYPE order, so an ordinary declaration is settled by the first fit.
            // For the listed G070 values the search goes on for an abbreviation ending in "_ПД",
            // and the first fit stays as the answer when there is none.
            if (!preliminary)
                break;
        }
        if (preliminary && a.endsWith(QStringLiteral("_ПД"))) {
            found = type;
            abbr = a;
            break;
        }
    }
    return found;
}

// To be called when the Types classifier changes; the next FindDeclType reads it again.
void ClearDeclTypeCache()
{
    XmlMapTypes() = TXmlMapTypes();
}

// --- the map object -------------------------------------------------------------------------

TXMLMapObject::TXMLMapObject(QString nd, QStringList kinds, bool hasKinds,
                             std::shared_ptr<TXmlLoadState> state)
    : m_nd(std::move(nd)), m_kinds(std::move(kinds)), m_hasKinds(hasKinds), m_state(std::move(state))
{
    // The other methods use m_state without a check, so it must exist from here on. A caller that
    // wants the field messages or the lock flag after the load passes its own state.
    if (!m_state)
        m_state = std::make_shared<TXmlLoadState>();
}

TXMLMapObject::~TXMLMapObject() = default;

// Prepares for one document. The change lock is pushed only when the shared state is not busy yet,
// so that the single pop in endunload or FinishDeclaration balances it. A DTS loader exists only
// for the two kinds named here, and the other methods take its absence as the ordinary case.
void TXMLMapObject::startunload(const QString &, int)
{
    if (!m_state->busy) {
        dm->PushChangeLock(true);
        m_state->busy = true;
    }
    m_recordCounter = 0;
    m_itemCounters.clear();
    m_spare = std::make_unique<QStringList>();
    m_loader.reset();
    if (m_kinds.contains(QStringLiteral("1006044E")) || m_kinds.contains(QStringLiteral("1006112E")))
        m_loader = std::make_unique<TDTSLoader>(m_nd);
}

// Resolves the target and opens it for the records to come. If no target is found, m_target stays
// null, and startrecord, setfield, endrecord and endtable then skip the whole table, so an unknown
// table costs a log line and not the load.
void TXMLMapObject::starttable(const QString &tblname)
{
    m_owned = false;
    m_target = nullptr;
    m_second = nullptr;
    m_skipFailing = false;
    m_itemCounters.clear();
    m_table = tblname;
    if (XmlLoadTableNames().contains(tblname) || XmlLoadMergeTables().contains(tblname))
        m_target = MapUnloadTableName(tblname, m_owned);
    // The loader's own names are asked only after the ordinary ones have failed; their rows go
    // into a temporary table of the loader.
    if (!m_target && m_loader && TDTSLoader::IsLastName(tblname))
        m_target = m_loader->CreateTempTable(tblname);
    if (!m_target) {
        LogError(QStringLiteral("Загрузка XML: таблица %1 не загружается (её нет в описании загрузки)")
                     .arg(tblname),
                 0);
        return;
    }
    if (!m_target->Active())
        m_target->Open();
    if (m_target == dm->Decl) {
        // The head is spread over two datasets, Decl and decl_reg, and fields of the file may
        // belong to either. The declaration is located first so that decl_reg shows its row, and a
        // missing row is added with the number, since a file cannot supply ND itself.
        m_second = dm->decl_reg;
        if (!m_second->Active())
            m_second->Open();
        dm->LocateDecl(m_nd);
        if (m_second->IsEmpty()) {
            m_second->Append();
            m_second->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
        }
    }
    m_skipFailing = m_target->TableName.toUpper() == u"DECL_ARCHID";
    if (m_target != dm->Decl && !tblname.startsWith(QStringLiteral("ZRN"), Qt::CaseInsensitive)) {
        // the detail tables follow once at the end of the table, not per record
        // (a merged table follows its goods item)
        m_target->DisableControls();
        // Noted in the shared state so that endtable enables the controls of exactly those tables
        // that were disabled here, once for each disabling.
        m_state->quiet.append(m_target);
    }
    // Posts are gathered until endtable. The head is left out as it is a single row edited in
    // place, and the loader's temporary tables are left out as well.
    if (m_target != dm->Decl && !TDTSLoader::IsLastName(tblname))
        m_target->BeginBatchPost();
    if (m_second)
        m_second->BeginBatchPost();
}

// Appends the row setfield will fill. The head is excluded because its row exists already and is
// changed in place; an append would make a second declaration. NUMREC counts from 0 and is reset
// in startunload only, so it runs on through the tables of one document.
void TXMLMapObject::startrecord(const QString &)
{
    if (!m_target || m_target == dm->Decl)
        return;
    if (!m_target->Active())
        m_target->Open();
    m_target->Append();
    if (TField *f = m_target->FindField(QStringLiteral("ND")))
        f->SetAsString(m_nd);
    if (TField *f = m_target->FindField(QStringLiteral("NUMREC")))
        f->SetAsInteger(m_recordCounter++);
}

// Keeps an error inside its field: the message is stored with table, field and value, the other
// fields of the record still load, and the script is not interrupted. EZRNError carries its text
// as a QString; what() is the source for other exceptions.
void TXMLMapObject::setfield(const QString &tblname, const QString &fldname, QVariant &buf)
{
    if (!m_target)
        return;
    try {
        SetFieldChecked(tblname, fldname, buf);
    } catch (const std::exception &e) {
        const QString message = e.what() ? QString::fromUtf8(e.what()) : QString();
        const auto *z = dynamic_cast<const EZRNError *>(&e);
        m_state->fieldMessages << QStringLiteral("Сообщение: %1\r\nТаблица: %2\r\nПоле: %3\r\nЗначение: %4")
                                      .arg(z ? z->message() : message, tblname, fldname, buf.toString());
    }
}

void TXMLMapObject::SetFieldChecked(const QString &tblname, const QString &fldname, const QVariant &buf)
{
    QVariant value = buf;
    const QString text = value.toString();
    if (tblname == s_xmlMapHead) {
        // The three parts are remembered under the file's names, before any translation, because
        // FinishDeclaration may have to compose G07 from them. They are kept even when the field
        // itself is not written afterwards.
        if (fldname == u"G071") {
            m_customsCode = text;
        } else if (fldname == u"G072") {
            QDate date = XmlStrToDate(value);
            if (!date.isValid())
                date = QLocale().toDate(text, QLocale::ShortFormat);
            m_regDate = date;
        } else if (fldname == u"G073") {
            m_regNumber = text;
        }
    }
    if (TDTSLoader::BaseName(tblname) == u"SBRSSTC" && fldname != u"G32") {
        // the valuation method of the sheet's goods item decides the translation
        const int item = XmlMapText(m_target, "D32").toInt();
        TcdsTable *goods = m_loader && TDTSLoader::IsLastName(tblname)
                               ? m_loader->TableByName(QStringLiteral("DBRTOVAR"))
                               : dm->Doblist;
        if (item > 0 && goods && goods->Active() && XmlMapText(goods, "G32").toInt() != item)
            goods->Locate(QStringLiteral("G32"), item);
    }
    QString name;
    if (m_loader) {
        QString table = tblname;
        // A table that is not the loader's takes the ordinary translation with the fixed names. A
        // loader table without a rule for the field goes straight to the configuration, under the
        // name left in `table`. A translated field has its name already.
        switch (m_loader->MapField(table, fldname, name)) {
        case TDtsFieldMap::NotItsTable:
            name = MapUnloadFieldName(tblname, fldname);
            break;
        case TDtsFieldMap::NoRule:
            name = UnloadCfgFieldName(table, fldname);
            break;
        case TDtsFieldMap::Translated:
            break;
        }
        // The loader sees each field before the general checks and may take it over altogether;
        // true means nothing is left to write here.
        if (m_loader->HandleField(tblname, value, name))
            return;
    } else {
        name = MapUnloadFieldName(tblname, fldname);
    }
    // The protected list is checked against the translated name, the layout against the names in
    // the file. Both are needed: a harmless column name could be translated into ND, and a target
    // field could exist that the layout does not offer to files.
    if (name.isEmpty() || XmlMapProtectedField(name) || !XmlMapFieldInLayout(tblname, fldname))
        return;
    TDataSet *dataset = m_target;
    TField *field = nullptr;
    // decl_reg has the first claim on a head field and Decl gets what decl_reg does not know. G541
    // is exempt and is looked up in Decl only.
    if (m_second && name != u"G541") {
        field = m_second->FindField(name);
        if (field)
            dataset = m_second;
    }
    if (!field)
        field = m_target->FindField(name);
    if (!field)
        return;
    QString valueText = value.toString();
    if (dataset == dm->decl_reg && (name == u"G28230" || name == u"G28240")) {
        // The file's code is turned into a flag: "2" becomes "1", any other value "0". `value` is
        // changed along with the text because SetFieldFromText looks at both.
        valueText = valueText == u"2" ? QStringLiteral("1") : QStringLiteral("0");
        value = valueText;
    } else if (dataset == dm->decl_G47 && name == u"G4740" && !valueText.isEmpty()) {
        // The G4740 of a payment row also fills the head's G542 while that is empty, so the first
        // such row decides and later ones change nothing. A G542 already given by the head stays.
        if (XmlMapText(dm->Decl, "G542").isEmpty()) {
            EditIfBrowsing(dm->Decl);
            SetFieldFromText(dm->Decl->FieldByName(QStringLiteral("G542")), dm->Decl, value, valueText);
        }
    } else if (dataset == dm->decl_G47 && name == u"G473Z2_2") {
        if (valueText.compare(u"FALSE", Qt::CaseInsensitive) == 0)
            valueText = QStringLiteral("0");
        else if (valueText.compare(u"TRUE", Qt::CaseInsensitive) == 0)
            valueText = QStringLiteral("1");
        value = valueText;
    }
    SetFieldFromText(field, dataset, value, valueText);
}

// Merges a record into an existing card instead of adding one. The appended row serves only as a
// buffer: its values are copied out, then it is cancelled. A record without an item number, with
// an unknown goods item or with no matching card is dropped without a message.
void TXMLMapObject::MergeRecord(const QString &, int item)
{
    // the record's non-empty values, then the appended row goes
    QList<std::pair<QString, QString>> values;
    for (int i = 0; i < m_target->FieldCount(); ++i) {
        TField *f = m_target->Fields(i);
        if (f->FieldKind() == fkData && !f->IsNull() && !f->AsString().isEmpty())
            values.append({f->FieldName(), f->AsString()});
    }
    m_target->Cancel();
    if (item <= 0 || !dm->Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{m_nd, item}))
        return;
    QHash<QString, QString> byName;
    for (const auto &[n, v] : values)
        byName.insert(n.toUpper(), v);
    // The key is the active index, or else the first index defined, such as "A;B" split into its
    // fields. Without an index there are no keys, and `match` starts as false, so no card is ever
    // overwritten by chance.
    const QStringList keys =
        m_target->IndexFieldNames().isEmpty()
            ? (m_target->Indexes().isEmpty() ? QStringList() : m_target->Indexes().first().split(u';'))
            : m_target->IndexFieldNames().split(u';');
    for (m_target->First(); !m_target->Eof(); m_target->Next()) {
        bool match = !keys.isEmpty();
        for (const QString &k : keys) {
            TField *f = m_target->FindField(k.trimmed());
            // A key field the record lacks compares as an empty text, so it matches only a card
            // where that field is empty too.
            if (!f || f->AsString() != byName.value(k.trimmed().toUpper())) {
                match = false;
                break;
            }
        }
        if (!match)
            continue;
        m_target->Edit();
        for (const auto &[n, v] : values)
            if (!XmlMapProtectedField(n))
                m_target->FieldByName(n)->SetAsString(v);
        m_target->Post();
        return;
    }
}

// Completes the record before it is posted: numbering, fixed marks, derived values, then the
// loader's own step. The order matters, as the derived values must be in the row before
// AfterRecord sees it and before PostTargets writes it.
void TXMLMapObject::endrecord(const QString &tblname)
{
    if (!m_target)
        return;
    TcdsTable *t = m_target;
    int item = 0;
    for (const char *name : {"G32", "D32", "K32"})
        if (TField *f = t->FindField(QLatin1String(name))) {
            item = f->AsInteger();
            break;
        }
    if (item > 0) {
        // Numbers the records of each goods item separately within the table: items 1, 1, 2, 1 get
        // NPP 1, 2, 1, 3. An NPP from the file is kept, but its record is still counted.
        const int count = m_itemCounters.value(item) + 1;
        m_itemCounters.insert(item, count);
        if (TField *npp = t->FindField(QStringLiteral("NPP")); npp && npp->IsNull() && t != dm->Decl) {
            EditIfBrowsing(t);
            npp->SetAsInteger(count);
        }
    }
    const auto set = [t](const char *name, const QString &value) {
        if (TField *f = t->FindField(QLatin1String(name))) {
            EditIfBrowsing(t);
            f->SetAsString(value);
        }
    };
    // DBRCONT, DBRAMNUM and DBRTERMS are all stored in DCLDINFO, so NGR and TYP_NGR are what tells
    // their rows apart afterwards.
    if (tblname == u"DBRCONT") {
        set("NGR", QStringLiteral("31"));
        set("TYP_NGR", QStringLiteral("03"));
    } else if (tblname == u"DBRAMNUM") {
        set("NGR", QStringLiteral("31"));
        set("TYP_NGR", QStringLiteral("04"));
    } else if (tblname == u"DBRTERMS" || tblname == u"KBRTERMS") {
        set("NGR", QStringLiteral("31"));
        set("TYP_NGR", QStringLiteral("05"));
    } else if (tblname == u"DBRPLATR" && XmlMapText(t, "G471") == u"5010") {
        try {
            // The row of payment 5010 also gives the goods item its rate: the leading number of
            // G473 goes to NDS, so "20%" gives 20. The goods item must be loaded already,
            // otherwise Locate fails and the rate is left out.
            const int g32 = XmlMapText(t, "G32").toInt();
            if (dm->Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{m_nd, g32})) {
                EditIfBrowsing(dm->Doblist);
                if (TField *nds = dm->Doblist->FindField(QStringLiteral("NDS")))
                    nds->SetAsFloat(LeadingNumberToFloat(XmlMapText(t, "G473")));
                XmlMapPost(dm->Doblist);
            }
        } catch (const std::exception &) {
            // the rate is a convenience of the goods item: the payment row loads without it
        }
        // The test further down takes a row in browse state for a refused one and would skip its
        // remaining steps, so the payment row must be in edit after the goods table was moved and
        // posted.
        EditIfBrowsing(t);
    }
    if (t == dm->DCLDINFO && XmlMapText(t, "NGR") == u"31") {
        const QString kind = XmlMapText(t, "TYP_NGR");
        if (kind == u"10") {
            set("KOLVO", QString::number(XmlMapRangeCount(t)));
        } else if (kind == u"G1" && XmlMapText(t, "TEXT1").trimmed() == u":") {
            t->Cancel();
            return;
        }
    }
    if (t == dm->DCLLabels)
        set("AMOUNT", QString::number(XmlMapRangeCount(t)));
    if (m_loader)
        m_loader->AfterRecord(t, tblname);
    // The head is let through in any state: it goes into edit only when one of its fields changes,
    // and decl_reg may still have a change to post.
    if (t->State() != dsInsert && t->State() != dsEdit && t != dm->Decl)
        return; // the record was refused
    // Has to come before the posting, as the row of a ZRN table is a buffer only and would
    // otherwise be stored as a second card.
    if (tblname.startsWith(QStringLiteral("ZRN"), Qt::CaseInsensitive)) {
        MergeRecord(tblname, item);
        return;
    }
    if (dd && t == dd->CardTs && XmlMapText(t, "STRIZG").isEmpty())
        set("STRIZG", XmlMapText(t, "IZGSTR"));
    if (t == dm->Doblist && XmlMapText(t, "FKSIGN").isEmpty())
        set("FKSIGN", QStringLiteral("0"));
    // Letter is derived from the payment code here, once the code is in the row, and replaces
    // whatever the file put there.
    if (t == dm->decl_G47 && !XmlMapText(t, "G471").isEmpty())
        set("Letter", GetPaymentSign(XmlMapText(t, "G471")));
    if (t == dm->Decl_G44) {
        EditIfBrowsing(t);
        SetG44DocGroup(t);
    }
    PostTargets();
}

// Posts the record's one or two datasets. Errors are swallowed only for the archive identifiers
// and only for the main target; anywhere else they go up to the caller.
void TXMLMapObject::PostTargets()
{
    for (TcdsTable *t : {m_target, m_second}) {
        if (!t)
            continue;
        if (m_skipFailing && t == m_target) {
            try {
                XmlMapPost(t);
            } catch (const std::exception &) {
                // an archive identifier the database refuses is left out
            }
            continue;
        }
        XmlMapPost(t);
    }
}

// Posts what is still open and ends the batch before the controls come back, so the detail tables
// follow once, over finished rows. AfterTable comes after that and can rely on the table being
// complete. Clearing the targets makes a stray record call between two tables harmless.
void TXMLMapObject::endtable(const QString &tblname)
{
    for (TcdsTable *t : {m_target, m_second}) {
        if (!t)
            continue;
        XmlMapPost(t);
        if (t->BatchMode())
            t->EndBatchPost();
    }
    if (m_target && m_state->quiet.removeOne(m_target))
        m_target->EnableControls();
    if (m_loader && m_target)
        m_loader->AfterTable(m_target, tblname);
    m_target = nullptr;
    m_second = nullptr;
    m_owned = false;
}

void TXMLMapObject::setinfo(const QString &) {}

void TXMLMapObject::endunload(const QString &, int)
{
    m_itemCounters.clear();
    m_spare.reset();
    // The guard frees the loader on each way out, an exception included, and not before
    // FinishDeclaration has used it for the last time.
    const auto freeLoader = qScopeGuard([this] { m_loader.reset(); });
    // Also moves the head to the loaded declaration, on which FinishDeclaration depends. If the
    // declaration is not there, only the change lock is released, as it would otherwise stay on
    // after the load.
    if (!dm->LocateDecl(m_nd)) {
        if (m_state->busy) {
            dm->PopChangeLock();
            m_state->busy = false;
        }
        return;
    }
    FinishDeclaration();
}

// Completes the head from what was loaded, in a fixed order: the type first, as the registration
// marks depend on it, then the lock is released, then the card rules and texts that need finished
// rows. The head must be located already. Values the file gave for type, date and number are kept;
// only gaps are filled.
void TXMLMapObject::FinishDeclaration()
{
    TcdsTable *decl = dm->Decl;
    EditIfBrowsing(decl);
    XmlMapClearMark(decl, "DELETED");
    XmlMapPost(decl);
    if (decl->FieldByName(QStringLiteral("TYP_DCL"))->AsInteger() == 0 ||
        XmlMapText(decl, "Abbr").isEmpty()) {
        QString g37_1, g37_2, g37_3;
        TcdsTable *goods = dm->Doblist;
        if (!goods->Active())
            goods->Open();
        // Goods item 1 stands for the whole declaration. Without it, or with an empty G37_1, the
        // codes stay empty and FindDeclType goes by the head alone.
        if (goods->Locate(QStringLiteral("ND;G32"), QVariantList{m_nd, 1}) &&
            !XmlMapText(goods, "G37_1").isEmpty()) {
            g37_1 = XmlMapText(goods, "G37_1");
            g37_2 = XmlMapText(goods, "G37_2");
            g37_3 = XmlMapText(goods, "G37_3");
        }
        QString abbr;
        const int type = FindDeclType(abbr, g37_3, g37_2, g37_1);
        if (type != 0) {
            EditIfBrowsing(decl);
            decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsString(QString::number(type));
            decl->FieldByName(QStringLiteral("Abbr"))->SetAsString(abbr);
        }
    }
    if (XmlMapText(decl, "G542").isEmpty()) {
        // The last source for G542, after the head and the payment rows: the date contained in the
        // declaration number. A number without a valid date leaves the field empty.
        const QDate date = DocNumberDate(m_nd);
        if (date.isValid()) {
            EditIfBrowsing(decl);
            decl->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(date));
        }
    }
    XmlMapPost(decl);
    TcdsTable *reg = dm->decl_reg;
    if (!reg->Active())
        reg->Open();
    if (!reg->IsEmpty()) {
        const int type = decl->FieldByName(QStringLiteral("TYP_DCL"))->AsInteger();
        // Writes a mark only where it is null, so a true or false that came with the file is not
        // overridden by the type.
        const auto mark = [reg](const char *name, bool value) {
            TField *f = reg->FindField(QLatin1String(name));
            if (f && f->IsNull()) {
                EditIfBrowsing(reg);
                f->SetAsBoolean(value);
            }
        };
        if (TypeHasCond(type, 1)) {
            mark("isPerevozka", true);
            mark("isVTT", true);
        } else {
            mark("isOutside", false);
        }
        XmlMapPost(reg);
    }
    // Pop and flag go together: with `busy` left on, the next startunload on this state would not
    // push the lock again.
    dm->PopChangeLock();
    m_state->busy = false;
    if (m_kinds.contains(QStringLiteral("1006082E")))
        XmlMapRerunCardRules(m_nd);
    // The declaration's new-record rule is not run here: it numbers the head
    // anew for this workplace when posted, and the loaded rows keep the number
    // the load gave them.
    EditIfBrowsing(decl);
    // Needs the customs code at least, since a number without it would be meaningless; the parts
    // come from the G071, G073 and G072 remembered in SetFieldChecked.
    if (XmlMapText(decl, "G07").isEmpty() && !m_customsCode.isEmpty())
        decl->FieldByName(QStringLiteral("G07"))
            ->SetAsString(FormatDocNumberNoPrefix(m_customsCode, m_regNumber, 0, m_regDate));
    // A file cannot write Version itself, as it is a protected field, so this value reliably marks
    // a declaration made by the load.
    decl->FieldByName(QStringLiteral("Version"))->SetAsString(QStringLiteral("XMLLOAD"));
    XmlMapClearMark(decl, "Corrected");
    XmlMapPost(decl);
    // Runs after the head is posted, so the loader finds the final type and number there.
    if (m_loader)
        m_loader->Finish();
    UpdateKDTDeclType();
    // the print texts of the loaded declaration (each says in the log when it is not installed)
    RunAddressTexts(0);
    GenerateAllOutsideTexts(0);
    UpdatePartyPrintTexts(0);
}

// Wraps a new map object for the script. A null `kinds` means the kinds are unknown, which the
// object keeps apart from an empty list by its own flag; in both cases no kind matches, so neither
// the DTS loader nor the card rules come into play.
TPyObject CreateXMLMapObject(const QString &nd, const QStringList *kinds,
                             std::shared_ptr<TXmlLoadState> state)
{
    return WrapMapObject(std::make_shared<TXMLMapObject>(nd, kinds ? *kinds : QStringList(), kinds != nullptr,
                                                         std::move(state)));
}
