// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/customprinttext.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/schema/schema.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "report/engine/frxexpr.h"
#include "printing/texts/printorderdefaults.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <limits>

namespace {

// Builds the text printed in declaration boxes and the overflow that goes to the supplement sheet,
// from rows read by short-lived SQL queries. GetBoxText and GetSupplementText count a table's
// rows, compare the count with the point's limits, and pass a slice of rows through BuildText,
// OpenRows and FormatRows. Ordered texts render each row field by field from a print order that is
// loaded once and then bound anew to each query. A print document joins its children's answers and
// adds its own heading. Stored supplement texts are read back from OUTSIDE unless a rebuild is
// asked for. Upper-casing is applied to finished pieces by the Cased methods.
const QString s_printCrLf = QStringLiteral("\r\n");

// The key name serves both as column and as parameter name, so ND and G32 give two conditions
// joined by AND, ending in = :ND and = :G32. Names must not repeat within one list, and an empty
// list gives an empty condition, which the callers' WHERE cannot take.
QString PrintTextWhere(const TSchemaSqlNames &names, const TPrintTextKeys &keys)
{
    QStringList parts;
    for (const auto &key : keys)
        parts << QStringLiteral("%1 = :%2").arg(names.Column(key.first), key.first);
    return parts.join(QStringLiteral(" AND "));
}

// Needs the same keys that PrintTextWhere put into the statement, and the SQL text must be set
// first, because the parameters are looked up by name.
void PrintTextBind(TcdsQuery *q, const TPrintTextKeys &keys)
{
    for (const auto &key : keys)
        q->ParamByName(key.first)->SetValue(key.second);
}

// Integer types are not listed, so FormatValue does not apply a numeric pattern to them and they
// print as their own text.
bool PrintTextIsFloat(TFieldType t)
{
    return t == ftFloat || t == ftCurrency || t == ftBCD;
}

bool PrintTextIsDate(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}

} // namespace

std::unique_ptr<TcdsQuery> CreatePrintTextQuery(TcdsTable *on)
{
    // The check runs even when a table is given, so every query made here requires the declaration
    // module to exist.
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан"));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(on ? on : dm->Decl);
    // the names in the statements are quoted: the driver leaves the quotes alone
    q->ConvertQuotes = false;
    return q;
}

QString SelectTypedColumns(TcdsQuery *query, const QString &tableName)
{
    const TSchemaTable *table = TSchema::Declaration().FindTable(tableName);
    if (!table)
        throw EZRNError(QStringLiteral("Таблица %1 не описана в структуре базы данных").arg(tableName));
    // The field set can only be replaced while the query is closed, so this comes before the
    // fields are created.
    query->Close();
    CreateSchemaFields(static_cast<TDataSet *>(query), *table);
    QStringList columns;
    // Columns that are not stored are left out of the select list, since the server has no such
    // column to return.
    for (const TSchemaColumn &c : table->columns)
        if (c.Stored())
            columns << QuotedSqlName(c.name);
    return columns.join(QStringLiteral(", "));
}

bool GetSettingFlag(const QString &name, bool defaultOn)
{
    const QString value = ListValue(ProgramSettings(), name);
    // The comparison is exact and case-sensitive. An empty value therefore gives the default: it
    // differs from "Нет", so it is on with defaultOn, and it differs from "Да", so it is off
    // without it. A lower-case "да" also counts as off when the default is off.
    return defaultOn ? value != u"Нет" : value == u"Да";
}

int GetSettingInt(const QString &name, int defaultValue)
{
    bool ok = false;
    const int n = ListValue(ProgramSettings(), name).trimmed().toInt(&ok);
    // The ok flag tells a real 0 from text that is no number: "0" gives 0, while an empty value or
    // "12 x" gives the default.
    return ok ? n : defaultValue;
}

QString PrintFieldText(TDataSet *dataSet, const char *name)
{
    // A null dataset is accepted and reads like a missing field. The name is taken as Latin-1, so
    // it cannot hold Cyrillic.
    TField *f = dataSet ? dataSet->FindField(QLatin1String(name)) : nullptr;
    return f ? f->Text() : QString();
}

// --- TCustomPrintText ------------------------------------------------------------------------

TCustomPrintText::TCustomPrintText(const QString &nd, int npp, quint32 flags)
    : ND(nd), NPP(npp), Flags(flags),
      UpperCase(GetSettingFlag(QStringLiteral("ПечатьЗаглавнымиБуквами"), false))
{}

TCustomPrintText::~TCustomPrintText() = default;

QString TCustomPrintText::GetTitle() const
{
    return QString();
}

QString TCustomPrintText::GetCaption() const
{
    return QString();
}

QString TCustomPrintText::GetItemCaption(int) const
{
    return QString();
}

QString TCustomPrintText::GetHeader(int)
{
    return QString();
}

QString TCustomPrintText::GetBoxText(int)
{
    return QString();
}

QString TCustomPrintText::GetSupplementText(int g32)
{
    // Goes through the virtual GetBoxText, so a subclass that overrides only the box text prints
    // the same text on the supplement.
    return GetBoxText(g32);
}

QString TCustomPrintText::GetSeparator(int) const
{
    return QStringLiteral(", ");
}

bool TCustomPrintText::IsPrinted(int)
{
    return false;
}

int TCustomPrintText::GetCount(int)
{
    return 0;
}

QString TCustomPrintText::GetPrintText(int, bool)
{
    return QString();
}

bool TCustomPrintText::ReadStoredText(int, QString &)
{
    return false;
}

void TCustomPrintText::FillFields(TDataSet *, int) {}

void TCustomPrintText::StoreText(int) {}

QString TCustomPrintText::GetBoxTextCased(int g32)
{
    // Casing happens once here, on the finished text; TPrintDoc overrides this method because its
    // children have already passed through it.
    return Cased(GetBoxText(g32));
}

QString TCustomPrintText::GetSupplementTextCased(int g32)
{
    return Cased(GetSupplementText(g32));
}

QString TCustomPrintText::Cased(const QString &text) const
{
    return UpperCase ? text.toUpper() : text;
}

// With title T, caption C and item caption I, and both caption flags set, the result is "I, T -
// C:" and a line break. The caption is joined before the item caption, which is why the item
// caption ends up in front.
QString TCustomPrintText::BuildHeading(int g32) const
{
    if (Flags & ptfNoHeading)
        return QString();
    QString text = GetTitle();
    if (Flags & ptfCaption)
        text = JoinNonEmptyArray(QStringLiteral(" - "), {text, GetCaption()});
    if (Flags & ptfItemCaption)
        text = JoinNonEmptyArray(QStringLiteral(", "), {GetItemCaption(g32), text});
    text = Cased(text);
    // The colon and line break are added only to a non-empty heading, so callers can prepend the
    // result without testing it.
    return text.isEmpty() ? text : text + u':' + s_printCrLf;
}

// --- TPrintList and TPrintDoc --------------------------------------------------------------------

void TPrintList::Add(std::unique_ptr<TCustomPrintText> text)
{
    // A null text is dropped, so the items held are never null and the loops over them need no
    // check.
    if (text)
        m_items.push_back(std::move(text));
}

void TPrintList::Delete(int index)
{
    // The index must lie within 0 and Count() - 1. Erasing destroys the text, so pointers to it
    // handed out earlier become invalid.
    m_items.erase(m_items.begin() + index);
}

TPrintDoc::TPrintDoc(const QString &nd, int npp, quint32 flags) : TCustomPrintText(nd, npp, flags) {}

TCustomPrintText *TPrintDoc::Add(std::unique_ptr<TCustomPrintText> text)
{
    // The pointer is taken before the move empties the unique_ptr. For a null text nothing is
    // added and null is returned.
    TCustomPrintText *raw = text.get();
    Texts.Add(std::move(text));
    return raw;
}

QString TPrintDoc::GetHeader(int g32)
{
    return BuildHeading(g32);
}

QString TPrintDoc::GetSeparator(int kind) const
{
    // Children follow each other with a comma in the box, but with a blank line between them on
    // the supplement.
    return kind == 0 ? QStringLiteral(", ") : QStringLiteral("\r\n\r\n");
}

QString TPrintDoc::GetBoxText(int g32)
{
    QStringList parts;
    // Asks for the cased variant, so each child applies its own UpperCase setting and a nested
    // document is not cased again.
    for (int i = 0; i < Texts.Count(); ++i)
        parts << Texts.GetText(i)->GetBoxTextCased(g32);
    return JoinNonEmptyArray(GetSeparator(0), parts);
}

QString TPrintDoc::GetSupplementText(int g32)
{
    QStringList parts;
    for (int i = 0; i < Texts.Count(); ++i)
        parts << Texts.GetText(i)->GetSupplementTextCased(g32);
    const QString text = JoinNonEmptyArray(GetSeparator(1), parts);
    // The document's heading appears only when some child has text. It stands above the children's
    // own headings, which are already part of their supplement texts.
    return text.isEmpty() ? text : Cased(GetHeader(g32)) + text;
}

QString TPrintDoc::GetPrintText(int g32, bool rebuild)
{
    QStringList parts;
    // Each child decides for itself between its stored text and a fresh one, so a single result
    // can mix both kinds.
    for (int i = 0; i < Texts.Count(); ++i)
        parts << Texts.GetText(i)->GetPrintText(g32, rebuild);
    const QString text = JoinNonEmptyArray(GetSeparator(1), parts);
    return text.isEmpty() ? text : Cased(GetHeader(g32)) + text;
}

bool TPrintDoc::ReadStoredText(int g32, QString &text)
{
    QStringList parts;
    // Kept apart from the text, because a child may have a stored row whose text is empty: the
    // answer is then true with an empty text. Children without a row are skipped and not rebuilt.
    bool any = false;
    for (int i = 0; i < Texts.Count(); ++i) {
        QString part;
        if (Texts.GetText(i)->ReadStoredText(g32, part)) {
            any = true;
            parts << part;
        }
    }
    text = JoinNonEmptyArray(GetSeparator(1), parts);
    if (!text.isEmpty())
        text = GetHeader(g32) + text;
    return any;
}

void TPrintDoc::FillFields(TDataSet *dataSet, int g32)
{
    for (int i = 0; i < Texts.Count(); ++i)
        Texts.GetText(i)->FillFields(dataSet, g32);
}

void TPrintDoc::StoreText(int g32)
{
    // No transaction spans the loop. Children that store their text commit on their own, in the
    // order they were added.
    for (int i = 0; i < Texts.Count(); ++i)
        Texts.GetText(i)->StoreText(g32);
}

QString TPrintDoc::GetBoxTextCased(int g32)
{
    return GetBoxText(g32);
}

QString TPrintDoc::GetSupplementTextCased(int g32)
{
    return GetSupplementText(g32);
}

// --- TPrintText ----------------------------------------------------------------------------------

namespace boxtexts {

QString TPrintText::GetHeader(int g32)
{
    return BuildHeading(g32);
}

bool TPrintText::IsPrinted(int)
{
    // The answer depends on the flags alone. The row methods ask for it only when NPP is not 0, so
    // without an adjustment ptfCorrected does not hide any rows.
    return (Flags & ptfCorrected) == 0;
}

int TPrintText::GetPointCode() const
{
    // Subclasses override this with their point's code. It selects the row limits, the stored
    // text's NGR key and the print order.
    return 0;
}

bool TPrintText::GetRowLimits(int &shownRows, int &maxRows)
{
    if (Flags & ptfNoLimits) {
        // With both limits at the largest int no row count can exceed them, so the box takes every
        // row and the supplement stays empty.
        shownRows = maxRows = std::numeric_limits<int>::max();
        return true;
    }
    TPunkts *points = Punkts();
    const TPunktItem *point = points ? points->ById(GetPointCode()) : nullptr;
    // Without a point both outputs keep the caller's values. False makes the box text and the
    // supplement text empty, which differs from a limit of 0.
    if (!point)
        return false;
    // maxRows decides whether the rows overflow; shownRows is how many remain in the box once they
    // do.
    maxRows = point->RCount;
    shownRows = point->MaxPrinted;
    return true;
}

QString TPrintText::GetPrintText(int g32, bool rebuild)
{
    QString stored;
    // An empty stored text also counts as stored and is returned as it is; only a missing row or
    // rebuild leads to a new text.
    if (!rebuild && ReadStoredText(g32, stored))
        return stored;
    return GetSupplementText(g32);
}

bool TPrintText::ReadStoredText(int g32, QString &text)
{
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery(dm->OUTSIDE);
    const TSchemaSqlNames names(dm->OUTSIDE);
    // The same four keys are used by StoreText. A change to one list must be made in the other, or
    // stored texts are no longer found.
    const TPrintTextKeys keys{{QStringLiteral("ND"), ND},
                              {QStringLiteral("NPP"), NPP},
                              {QStringLiteral("G32"), g32},
                              {QStringLiteral("NGR"), GetPointCode()}};
    q->SetSQLText(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                      .arg(names.Column(QStringLiteral("TEXT")), names.Table(), PrintTextWhere(names, keys)));
    PrintTextBind(q.get(), keys);
    q->OpenRows();
    if (q->IsEmpty())
        return false;
    text = Cased(q->Fields(0)->AsString());
    return true;
}

void TPrintText::StoreText(int g32)
{
    // The text is built before the transaction starts, so its row queries stay outside it and a
    // failure while building leaves the stored row untouched.
    const QString text = GetSupplementText(g32);
    TcdsTable *outside = dm->OUTSIDE;
    const TSchemaSqlNames names(outside);
    const TPrintTextKeys keys{{QStringLiteral("ND"), ND},
                              {QStringLiteral("NPP"), NPP},
                              {QStringLiteral("G32"), g32},
                              {QStringLiteral("NGR"), GetPointCode()}};
    TcdsTransaction transaction(outside);
    std::unique_ptr<TcdsQuery> del = CreatePrintTextQuery(outside);
    del->SetSQLText(
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(names.Table(), PrintTextWhere(names, keys)));
    PrintTextBind(del.get(), keys);
    // Deleting first makes storing repeatable: the insert finds no earlier row with these keys.
    // Deleting and inserting share one transaction, so neither takes effect alone.
    del->ExecSQL();
    std::unique_ptr<TcdsQuery> ins = CreatePrintTextQuery(outside);
    ins->SetSQLText(
        QStringLiteral(
            "INSERT INTO %1 (%2, %3, %4, %5, %6, %7) VALUES (:ND, :NPP, :G32, :NGR, :TYP_NGR, :TEXT)")
            .arg(names.Table(), names.Column(QStringLiteral("ND")), names.Column(QStringLiteral("NPP")),
                 names.Column(QStringLiteral("G32")), names.Column(QStringLiteral("NGR")),
                 names.Column(QStringLiteral("TYP_NGR")), names.Column(QStringLiteral("TEXT"))));
    PrintTextBind(ins.get(), keys);
    // TYP_NGR is part of the row's key, which a server keeps free of nulls: an empty text
    ins->ParamByName(QStringLiteral("TYP_NGR"))->SetValue(QString());
    // An empty text is stored too, so that later reads find a row and do not build the text again.
    ins->ParamByName(QStringLiteral("TEXT"))->SetValue(text);
    ins->ExecSQL();
    transaction.Commit();
}

} // namespace boxtexts

// --- TDCLPrintText -------------------------------------------------------------------------------

QString TDCLPrintText::GetTableName() const
{
    // Subclasses that rely on the inherited GetCount must name their table here, since the count
    // is taken from it.
    return QString();
}

bool TDCLPrintText::OpenRows(TcdsQuery *, int, int, int)
{
    // False makes BuildText return an empty text, so a subclass without its own OpenRows prints no
    // rows.
    return false;
}

QString TDCLPrintText::FormatRows(TcdsQuery *, int, int, int, int)
{
    return QString();
}

TPrintTextKeys TDCLPrintText::DeclKeys() const
{
    TPrintTextKeys keys{{QStringLiteral("ND"), ND}};
    // With NPP 0 the key is left out altogether rather than compared with 0.
    if (NPP != 0)
        keys.append({QStringLiteral("NPP"), NPP});
    return keys;
}

int TDCLPrintText::CountRows(const QString &tableName, const TPrintTextKeys &keys) const
{
    const TSchemaSqlNames names(tableName);
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    q->SetSQLText(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(names.Table(), PrintTextWhere(names, keys)));
    PrintTextBind(q.get(), keys);
    q->OpenRows();
    return q->IsEmpty() || q->FieldCount() == 0 ? 0 : q->Fields(0)->AsInteger();
}

int TDCLPrintText::GetCount(int g32)
{
    // Uses the same test as OpenTableRows, so a refused adjustment box counts 0 rows instead of
    // overflowing with rows that would not open.
    if (NPP != 0 && !IsPrinted(g32))
        return 0;
    return CountRows(GetTableName(), DeclKeys());
}

// The box and its supplement are two separate queries over one row sequence. The columns in
// orderBy should therefore fix a unique order, or a row could appear in both parts or in neither.
// The list must not be empty, because ORDER BY is always written.
bool TDCLPrintText::OpenTableRows(TcdsQuery *query, const QString &tableName, const TPrintTextKeys &keys,
                                  const QStringList &orderBy, int limit, int offset, int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return false;
    const TSchemaSqlNames names(tableName);
    QStringList order;
    for (const QString &c : orderBy)
        order << names.Column(c);
    // SelectTypedColumns runs while the arguments are evaluated, so the query is closed and has
    // its typed fields before the statement is set.
    query->SetSQL(
        {QStringLiteral("SELECT %1 FROM %2").arg(SelectTypedColumns(query, tableName), names.Table()),
         QStringLiteral("WHERE ") + PrintTextWhere(names, keys),
         QStringLiteral("ORDER BY ") + order.join(QStringLiteral(", ")),
         QStringLiteral("LIMIT :LIMIT OFFSET :OFFSET")});
    PrintTextBind(query, keys);
    query->ParamByName(QStringLiteral("LIMIT"))->SetValue(limit);
    query->ParamByName(QStringLiteral("OFFSET"))->SetValue(offset < 0 ? 0 : offset);
    query->Open();
    return query->Active() && !query->IsEmpty();
}

QString TDCLPrintText::BuildText(int limit, int offset, int g32, int kind)
{
    // The query lives only for this call. Field pointers bound to it by FormatRows must not be
    // used after the return.
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery();
    if (!OpenRows(q.get(), limit, offset, g32))
        return QString();
    return FormatRows(q.get(), g32, limit, offset, kind);
}

QString TDCLPrintText::GetBoxText(int g32)
{
    // With max 3, shown 2 and 5 rows, the box prints rows 1 and 2 followed by the supplement mark.
    // With 3 rows or fewer it prints them all and no mark.
    int shown = 0, max = 0;
    if (!GetRowLimits(shown, max))
        return QString();
    const int n = GetCount(g32);
    if (n <= 0)
        return QString();
    if (n > max) {
        QString text;
        // When shown is 0 the query is skipped and the mark stands alone in the box.
        if (shown > 0)
            text = BuildText(shown, 0, g32, 0);
        return JoinNonEmptyArray(GetSeparator(0), {text, SupplementMark()});
    }
    return BuildText(n, 0, g32, 0);
}

QString TDCLPrintText::GetSupplementText(int g32)
{
    int shown = 0, max = 0;
    if (!GetRowLimits(shown, max))
        return QString();
    const int n = GetCount(g32);
    if (n <= max)
        return QString();
    // The offset skips the rows already in the box. The limit n is just an upper bound: with 5
    // rows and shown 2, limit 5 from offset 2 yields the last 3.
    const QString text = BuildText(n, shown, g32, 1);
    return text.isEmpty() ? text : Cased(GetHeader(g32)) + text;
}

// --- TPrintOrder ---------------------------------------------------------------------------------

TPrintOrder::TPrintOrder(int declKind, int pointCode, int flag)
    : DeclKind(declKind), PointCode(pointCode), Flag(flag)
{}

TPrintOrder::~TPrintOrder() = default;

QString TPrintOrder::PassText(const QString &text)
{
    return text;
}

// Removes every angle bracket, not just an outer pair: a stored "<CRLF>" becomes "CRLF", which
// GetItemSeparator then turns into a line break.
QString TPrintOrder::StripBrackets(const QString &text)
{
    QString out = text;
    out.remove(u'<');
    out.remove(u'>');
    return out;
}

bool TPrintOrder::IsBdeConfig() const
{
    if (!dm_out)
        return false;
    auto *alias = qobject_cast<TZRNAlias *>(dm_out->PrintOrder->RemoteServer());
    const ComPtr<IDBManager2> manager = dm_out->PrintOrder->GetDBManager();
    ComPtr<IDatabaseList> list;
    // The tests run from left to right, so the manager is known to exist before it is queried. A
    // failure at any step counts as not BDE, and Load then sorts by POS.
    if (!alias || !manager || FAILED(manager->QueryInterface(IID_IDatabaseList, list.putVoid())) || !list)
        return false;
    return list->GetTypeByName(alias->Databasename).compare(QStringLiteral("BDE"), Qt::CaseInsensitive) == 0;
}

void TPrintOrder::Load()
{
    // A reload discards earlier bindings and filtered entries, so BindFields must run again before
    // printing. Without the settings module the order stays empty and rows render as empty text.
    m_items.clear();
    if (!dm_out)
        return;
    TcdsTable *table = dm_out->PrintOrder;
    EnsureShippedPrintOrder(table);
    const TSchemaSqlNames names(table, TSchema::Declaration());
    std::unique_ptr<TcdsQuery> q = CreatePrintTextQuery(table);
    const QString select =
        QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM %6 WHERE %7 = :ID AND %8 = :FLAG AND %9 = :VISIBLE")
            .arg(names.Column(QStringLiteral("FIELDNAME")), names.Column(QStringLiteral("SEPARATOR")),
                 names.Column(QStringLiteral("PREFIX")), names.Column(QStringLiteral("SUFFIX")),
                 names.Column(QStringLiteral("FORMAT")), names.Table(), names.Column(QStringLiteral("ID")),
                 names.Column(QStringLiteral("FLAG")), names.Column(QStringLiteral("VISIBLE")));
    // the old table files keep their rows in the table's own order
    q->SetSQLText(
        IsBdeConfig() ? select : select + QStringLiteral(" ORDER BY ") + names.Column(QStringLiteral("POS")));
    q->ParamByName(QStringLiteral("ID"))->SetValue(PointCode);
    q->ParamByName(QStringLiteral("FLAG"))->SetValue(Flag);
    q->ParamByName(QStringLiteral("VISIBLE"))->SetValue(true);
    q->OpenRows();
    for (q->First(); !q->Eof(); q->Next()) {
        TPrintInfo info;
        // Fields are read by position and must follow the order of the select list. The format is
        // kept as stored; only separator, prefix and suffix lose their brackets.
        info.FieldName = q->Fields(0)->AsString();
        info.Separator = StripBrackets(q->Fields(1)->AsString());
        info.Prefix = StripBrackets(q->Fields(2)->AsString());
        info.Suffix = StripBrackets(q->Fields(3)->AsString());
        info.Format = q->Fields(4)->AsString();
        m_items.append(info);
    }
}

// The pointer leads into the list itself, so it is valid only until entries are added, removed or
// reloaded.
TPrintInfo *TPrintOrder::Find(const QString &fieldName)
{
    for (TPrintInfo &info : m_items)
        if (info.FieldName == fieldName)
            return &info;
    return nullptr;
}

bool TPrintOrder::IsFieldPrinted(TField *field) const
{
    // This point skips the settings and accepts even a null field, so entries without a field
    // survive filtering. FormatRow passes over them.
    if (PointCode == 130)
        return true;
    if (!field)
        return false;
    return ::IsFieldPrinted(GetFieldSettingsType(DeclKind, PointCode),
                            GetOutTypeKey(PointCode, field->FieldName()));
}

void TPrintOrder::BindFields(TDataSet *dataSet, bool filter)
{
    // Runs backwards so that removing an entry does not shift those still to be visited.
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
        TPrintInfo &info = m_items[i];
        info.Field = dataSet ? dataSet->FindField(info.FieldName) : nullptr;
        if (filter && !IsFieldPrinted(info.Field))
            m_items.removeAt(i);
    }
}

// --- TOrderedPrintText ---------------------------------------------------------------------------

TOrderedPrintText::TOrderedPrintText(const QString &nd, int npp, quint32 flags)
    : TDCLPrintText(nd, npp, flags), DeclKind(npp != 0 ? GetKdtSettingsType() : GetDeclType()),
      ColumnMode((flags & ptfColumnMode) != 0 ||
                 GetSettingFlag(QStringLiteral("ПечатьГрафы18ВСтолбик"), true))
{}

TOrderedPrintText::~TOrderedPrintText() = default;

// PrintOrder is assigned before loading because LoadPrintOrder calls Order() again; with the
// pointer still null that would recurse without end.
TPrintOrder &TOrderedPrintText::Order()
{
    if (!PrintOrder) {
        PrintOrder = std::make_unique<TPrintOrder>(DeclKind, GetPointCode(), 0);
        LoadPrintOrder();
    }
    return *PrintOrder;
}

void TOrderedPrintText::LoadPrintOrder()
{
    Order().Load();
}

bool TOrderedPrintText::IsColumnMode() const
{
    return ColumnMode;
}

QString TOrderedPrintText::GetSeparator(int kind) const
{
    // The box always puts each row on its own line. Column mode matters only for the supplement,
    // where rows otherwise run on after a comma.
    if (kind == 0 || IsColumnMode())
        return QStringLiteral(",\r\n");
    return QStringLiteral(", ");
}

void TOrderedPrintText::BindPrintOrder(TDataSet *dataSet)
{
    // Entries filtered out here are gone for later queries of this text as well, because the
    // loaded order is kept between calls.
    Order().BindFields(dataSet, true);
}

QString TOrderedPrintText::GetSuffix(TDataSet *, const TPrintInfo &entry)
{
    return entry.Suffix;
}

QString TOrderedPrintText::GetPrefix(TDataSet *, const TPrintInfo &entry)
{
    return entry.Prefix;
}

QString TOrderedPrintText::GetItemSeparator(TDataSet *, const TPrintInfo &entry)
{
    return entry.Separator == u"CRLF" ? s_printCrLf : entry.Separator;
}

QString TOrderedPrintText::FormatValue(TField *field, const QString &format)
{
    // The field type is checked before the "EDI" format, so a float or date field treats any
    // format as a pattern.
    const TFieldType type = field->DataType();
    if (PrintTextIsFloat(type))
        return FormatFloat(format, field->AsFloat());
    if (PrintTextIsDate(type))
        return FrxFormatDateTime(format, DateTimeToQDateTime(field->AsDateTime()));
    if (format == u"EDI") {
        QVariant name;
        // The field's text is the code matched against KOD, and KRNAIM is the column fetched. If
        // name is left unset, the result is an empty string.
        ServerLookup(QStringLiteral("EDIZM"), QStringLiteral("KRNAIM"), QStringLiteral("KOD"), name,
                     QString(), {TVarRec(field->Text())});
        return name.toString();
    }
    // a format the field cannot take: the field's own text
    return field->Text();
}

QString TOrderedPrintText::FormatRow(TDataSet *dataSet)
{
    QString text;
    TPrintOrder &order = Order();
    for (int i = 0; i < order.Count(); ++i) {
        const TPrintInfo &entry = *order.GetItem(i);
        if (!entry.Field)
            continue;
        const QString own = entry.Field->Text();
        // Emptiness is judged on the field's own text before formatting, so an empty field prints
        // neither prefix nor suffix and leaves no separator.
        if (own.isEmpty() || !IsEntryPrinted(dataSet, entry))
            continue;
        const QString value = entry.Format.isEmpty() ? own : FormatValue(entry.Field, entry.Format);
        const QString piece = GetPrefix(dataSet, entry) + value + GetSuffix(dataSet, entry);
        // An entry's separator goes in front of it, between the text so far and the new piece. For
        // pieces A and B with separators ";" and ", " the row reads "A, B": the first one printed
        // has nothing before it to separate.
        text = JoinNonEmptyArray(GetItemSeparator(dataSet, entry), {text, piece});
    }
    return text;
}

bool TOrderedPrintText::IsEntryPrinted(TDataSet *, const TPrintInfo &)
{
    return true;
}

QString TOrderedPrintText::FormatRows(TcdsQuery *query, int, int, int, int kind)
{
    // Every query brings its own field objects, so the order is bound again before any row is
    // read; the old pointers belong to an earlier query.
    BindPrintOrder(query);
    QString text;
    const QString separator = GetSeparator(kind);
    // Reading starts at the current record without moving to the first, so OpenRows must leave the
    // query there. Rows that render empty add no separator.
    for (; !query->Eof(); query->Next())
        text = JoinNonEmptyArray(separator, {text, FormatRow(query)});
    return text;
}

// --- TG32OrderedPrintText ------------------------------------------------------------------------

QString TG32OrderedPrintText::GetItemCaption(int g32) const
{
    return (Flags & ptfItemCaption) ? QStringLiteral("Товар № %1").arg(g32) : QString();
}

int TG32OrderedPrintText::GetCount(int g32)
{
    if (NPP != 0 && !IsPrinted(g32))
        return 0;
    TPrintTextKeys keys = DeclKeys();
    // The count is narrowed to one goods item. A subclass's OpenRows needs the same keys,
    // otherwise the overflow test and the supplement's offset would refer to different rows.
    keys.append({QStringLiteral("G32"), g32});
    return CountRows(GetTableName(), keys);
}
