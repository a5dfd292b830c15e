// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/scripts/correcteddata.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dm.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/g31texts.h"
#include "printing/texts/goodstexts.h"
#include "printing/texts/paymenttexts.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// No heading, no row limit, column mode and the box 31 options.
constexpr quint32 s_correctedTextFlags = 1812;

// The print text classes the entries compare.
enum TCorrectedText { ctG31_01, ctG31_02, ctG31_03, ctG31_13, ctIpo, ctG44, ctGB, ctG47 };

// A group of correction fields shown as one box text.
struct TCorrectedTextRule
{
    // A mark on one of these names calls up the whole group's text. G313, for example, belongs to
    // the group of G31_2HASH, so a mark on either leads to the one entry 31.2.
    QStringList names;      // the field names of the group
    // A subset of the names: G313 is in names but not here, so an earlier mark on G313 alone does
    // not move the previous text to that adjustment.
    QStringList hashFields; // those whose marks date the previous text
    // The sort key inside a goods item, and together with the item the key that keeps the group
    // from being entered twice.
    int ngr, sec, pos;
    const char *label;
    const char *suffix;
    TCorrectedText text;
    bool supplement; // the supplement text instead of the box text
    bool totals;     // goods item KdtTotalsItem, texts of goods item 0
};

// The groups are tried in list order by Add and the first match wins. The 31.1 group has position
// 3, so it sorts after G312C (1) and G312OUTSIDE (2) and before the single fields, which start at
// 4.
const QList<TCorrectedTextRule> &CorrectedTextRules()
{
    static const QList<TCorrectedTextRule> rules{
        {{QStringLiteral("G31_1GROUPHASH"), QStringLiteral("G31_1DESCRHASH"), QStringLiteral("G31_SNHASH")},
         {QStringLiteral("G31_1GROUPHASH"), QStringLiteral("G31_1DESCRHASH"), QStringLiteral("G31_SNHASH")},
         31,
         1,
         3,
         "31.1",
         "Характеристики",
         ctG31_01,
         false,
         false},
        {{QStringLiteral("G31_2HASH"), QStringLiteral("G313")},
         {QStringLiteral("G31_2HASH")},
         31,
         2,
         1,
         "31.2",
         "",
         ctG31_02,
         false,
         false},
        {{QStringLiteral("G31_3HASH"), QStringLiteral("G3160"), QStringLiteral("G3161")},
         {QStringLiteral("G31_3HASH")},
         31,
         3,
         1,
         "31.3",
         "",
         ctG31_03,
         false,
         false},
        {{QStringLiteral("G31_13COUNT"), QStringLiteral("G31_13TEXT"), QStringLiteral("G3113HASH")},
         {QStringLiteral("G3113HASH")},
         31,
         13,
         1,
         "31.13",
         "",
         ctG31_13,
         false,
         false},
        {{QStringLiteral("IPOHASH")},
         {QStringLiteral("IPOHASH")},
         33,
         2,
         1,
         "33.2",
         "Рег. номера ОИС",
         ctIpo,
         true,
         false},
        {{QStringLiteral("G44HASH")}, {QStringLiteral("G44HASH")}, 44, 0, 0, "44", "", ctG44, false, false},
        {{QStringLiteral("CTGB")}, {QStringLiteral("CTGB")}, 50, 0, 0, "B", "", ctGB, false, true},
        {{QStringLiteral("CTG47")}, {QStringLiteral("CTG47")}, 47, 0, 0, "47", "", ctG47, true, false},
    };
    return rules;
}

// The goods fields of box 31.1 listed one by one, positions 4 on.
const QStringList &CorrectedG311Fields()
{
    // The order is significant: the index plus 4 is the position in box 31.1, so G31_13 gets 4 and
    // G315C, at index 3, gets 7. Inserting a name in the middle shifts the ones after it.
    static const QStringList names{
        QStringLiteral("G31_13"),  QStringLiteral("G31_D1_COMP"), QStringLiteral("G31_D2_COMP"),
        QStringLiteral("G315C"),   QStringLiteral("G315CN"),      QStringLiteral("G315C2"),
        QStringLiteral("G315CN2"), QStringLiteral("G31_OIL"),     QStringLiteral("G31_MILITARY")};
    return names;
}

// One record's field texts by upper-cased name.
using TCorrectedRow = QHash<QString, QString>;

// Puts the table's name in double quotes in place of %1, so the SQL text must contain that mark.
// The caller still has to set the parameters and open the query.
std::unique_ptr<TcdsQuery> CorrectedQuery(TcdsTable *table, const QString &sql)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    q->SetSQLText(sql.arg(u'"' + table->TableName + u'"'));
    return q;
}

// Copies the query's current record, so the row stays usable after the query is closed. Names are
// upper-cased because the marks are upper-cased too before they are looked up here.
TCorrectedRow CorrectedRecord(TcdsQuery *q)
{
    TCorrectedRow row;
    for (int i = 0; i < q->FieldCount(); ++i)
        row.insert(q->Fields(i)->FieldName().toUpper(), q->Fields(i)->AsString());
    return row;
}

// Every record of the adjustment in `table` (goods items by G32).
QHash<int, TCorrectedRow> CorrectedRecords(TcdsTable *table, const QString &nd, int npp, bool byGoodsItem)
{
    // Without byGoodsItem every record goes under key 0, which callers read with value(0): an
    // empty row when there was no record, the last one read when there were several.
    QHash<int, TCorrectedRow> rows;
    const std::unique_ptr<TcdsQuery> q =
        CorrectedQuery(table, QStringLiteral("SELECT * FROM %1 WHERE \"ND\" = :ND AND \"NPP\" = :NPP"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        TCorrectedRow row = CorrectedRecord(q.get());
        rows.insert(byGoodsItem ? row.value(QStringLiteral("G32")).toInt() : 0, std::move(row));
    }
    return rows;
}

// Collects the entries of one adjustment in a single run: Build reads the marks and records, Add
// turns each mark into an entry or drops it, and the result is sorted. The texts and keys gathered
// on the way belong to that run, so each request makes a new builder.
class TCorrectedDataBuilder
{
public:
    TCorrectedDataBuilder(QString nd, int npp) : m_nd(std::move(nd)), m_npp(npp) {}

    QList<TCorrectedEntry> Build()
    {
        KdtRegisterMemoWrite(); // the marks a load holds are read with the others
        // The marks of all the declaration's adjustments are read, not just this one's, since
        // PreviousNpp needs the numbers of the earlier ones. Fields are then taken by position, so
        // the SELECT list must keep its order.
        const std::unique_ptr<TcdsQuery> q = CorrectedQuery(
            dm->correct, QStringLiteral("SELECT \"NPP\", \"G32\", \"FIELDNAME\", \"FIRSTVALUE\" FROM %1 "
                                        "WHERE \"ND\" = :ND ORDER BY \"G32\", \"FIELDNAME\""));
        q->ParamByName(QStringLiteral("ND"))->SetValue(m_nd);
        q->Open();
        struct TMark
        {
            int g32;
            QString name, first;
        };
        // Only this adjustment's marks become entries. They are kept aside until the loop ends,
        // because PreviousNpp needs m_marks complete.
        QList<TMark> marks;
        for (q->First(); !q->Eof(); q->Next()) {
            const int npp = q->Fields(0)->AsInteger();
            const int g32 = q->Fields(1)->AsInteger();
            const QString name = q->Fields(2)->AsString().toUpper();
            m_marks[{g32, name}].append(npp);
            if (npp == m_npp)
                marks.append({g32, name, q->Fields(3)->AsString()});
        }
        // Without marks of its own the adjustment changed nothing, and its records need not be
        // read.
        if (marks.isEmpty())
            return {};
        m_head = CorrectedRecords(dm->kdt, m_nd, m_npp, false).value(0);
        m_reg = CorrectedRecords(dm->kdt_reg, m_nd, m_npp, false).value(0);
        m_goods = CorrectedRecords(dm->kdt_dob, m_nd, m_npp, true);
        // Any value other than "Нет", including a missing one, shows box 44 as one text. With
        // "Нет" a G44HASH mark falls through to the general branch of Add and shows the field's
        // own values as box 44.
        m_g44Grouped = ListValue(ProgramSettings(), QStringLiteral("ОбращениеДобавлять44")) != u"Нет";
        for (const TMark &m : std::as_const(marks)) {
            // A mark for a goods item that has no record in this adjustment has no new value to
            // show. Marks with item 0 belong to the declaration as a whole and pass.
            if (m.name.isEmpty() || (m.g32 > 0 && !m_goods.contains(m.g32)))
                continue;
            Add(m.g32, m.name, m.first);
        }
        // Stable, so entries with the same key stay in the order of the query, by field name.
        // KdtTotalsItem is the largest int, which puts boxes B, C and D after all goods items.
        std::stable_sort(
            m_entries.begin(), m_entries.end(), [](const TCorrectedEntry &a, const TCorrectedEntry &b) {
                return std::tie(a.g32, a.ngr, a.sec, a.pos) < std::tie(b.g32, b.ngr, b.sec, b.pos);
            });
        return m_entries;
    }

private:
    // Item 2 with label "31.1" and suffix "Дополнение" gives "Товар 2, Графа 31.1: Дополнение".
    // Item 0 and the totals item name no goods item, so label "B" gives "Графа: B".
    static QString Heading(int g32, const QString &label, const QString &suffix)
    {
        QString text = g32 == 0 || g32 == KdtTotalsItem
                           ? QStringLiteral("Графа: %1").arg(label)
                           : QStringLiteral("Товар %1, Графа %2:").arg(g32).arg(label);
        if (!suffix.isEmpty())
            text += u' ' + suffix;
        return text;
    }

    // Tells whether an entry with this key was already made. Only the branches that merge several
    // fields into one entry ask it; the others append without asking.
    bool Has(int g32, int ngr, int sec, int pos) const { return m_keys.contains(Key(g32, ngr, sec, pos)); }
    static QString Key(int g32, int ngr, int sec, int pos)
    {
        return QStringLiteral("%1;%2;%3;%4").arg(g32).arg(ngr).arg(sec).arg(pos);
    }

    // The one place that adds an entry, so that m_keys and m_entries stay in step. An entry put
    // into m_entries directly would be invisible to Has.
    void Append(int g32, int ngr, int sec, int pos, const QString &label, const QString &suffix,
                const QString &oldValue, const QString &newValue)
    {
        m_keys.insert(Key(g32, ngr, sec, pos));
        m_entries.append({g32, ngr, sec, pos, Heading(g32, label, suffix), oldValue, newValue});
    }

    // The text object of a class for an adjustment, made once per run.
    TCustomPrintText *Text(TCorrectedText kind, int npp)
    {
        // The reference points into the map, so filling it stores the new object there. The
        // builder owns the object, and the returned pointer is good until the builder goes.
        std::unique_ptr<TCustomPrintText> &t = m_texts[{int(kind), npp}];
        if (!t) {
            // Each class gets the same flags for the old and the new adjustment, so the two texts
            // differ by their data and not by their layout.
            switch (kind) {
            case ctG31_01:
                t = std::make_unique<TG31_01PrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            case ctG31_02:
                t = std::make_unique<TG31_02PrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            case ctG31_03:
                t = std::make_unique<TG31_03PrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            case ctG31_13:
                t = std::make_unique<TG31_13PrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            case ctIpo:
                t = std::make_unique<TIPOPrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            case ctG44:
                t = std::make_unique<TG44PrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            case ctGB:
                t = std::make_unique<TGBPrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            case ctG47:
                t = std::make_unique<TG47PrintText>(m_nd, npp, s_correctedTextFlags);
                break;
            }
        }
        return t.get();
    }

    QString TextOf(const TCorrectedTextRule &rule, int npp, int g32)
    {
        TCustomPrintText *t = Text(rule.text, npp);
        return rule.supplement ? t->GetSupplementText(g32) : t->GetBoxText(g32);
    }

    // The adjustment before this one for the rule's hash fields of the
    // goods item: the declaration itself (0) when none marked them earlier.
    int PreviousNpp(const TCorrectedTextRule &rule, int g32) const
    {
        // Takes the largest number below m_npp over all hash fields. With m_npp 4, marks of
        // G31_1GROUPHASH in 1 and 4 and of G31_SNHASH in 3 give 3; marks in 4 alone give 0.
        int previous = 0;
        for (const QString &name : rule.hashFields)
            for (int npp : m_marks.value({g32, name}))
                if (npp < m_npp && npp > previous)
                    previous = npp;
        return previous;
    }

    void AddText(const TCorrectedTextRule &rule, int g32)
    {
        // A totals rule files its entry under KdtTotalsItem, while its marks and texts are looked
        // up under item 0. The two numbers must not be mixed up.
        const int item = rule.totals ? KdtTotalsItem : g32;
        // Several marked fields of a group lead here; the first makes the entry and the rest stop
        // before any text is built.
        if (Has(item, rule.ngr, rule.sec, rule.pos))
            return;
        const int textItem = rule.totals ? 0 : g32;
        // The old value is the text as it stood in the previous adjustment that marked the group.
        // The first value stored with the mark is not used, as it covers a single field and not
        // the whole text.
        const QString oldValue = TextOf(rule, PreviousNpp(rule, textItem), textItem);
        Append(item, rule.ngr, rule.sec, rule.pos, QLatin1String(rule.label), QString::fromUtf8(rule.suffix),
               oldValue, TextOf(rule, m_npp, textItem));
    }

    // Null when the adjustment has no record for the item, which callers must check. The pointer
    // goes into m_goods, which does not change once Build has started adding entries.
    const TCorrectedRow *GoodsRow(int g32) const
    {
        const auto it = m_goods.constFind(g32);
        return it == m_goods.cend() ? nullptr : &*it;
    }

    // Turns one mark into at most one entry. The order of the tests matters: the text groups come
    // first, then the fields with a place of their own, and the general branch takes what is left.
    void Add(int g32, const QString &name, const QString &first)
    {
        for (const TCorrectedTextRule &rule : CorrectedTextRules()) {
            // Names beginning with GB all fold into the one entry of box B. In the general branch
            // a name such as GB1 would be read as box 1, since "B1" is not a number.
            const bool member = rule.names.contains(name) || (rule.text == ctGB && name.startsWith(u"GB"));
            // When box 44 is not grouped, its rule is passed over and the search goes on, so the
            // mark ends up in the general branch.
            if (!member || (rule.text == ctG44 && !m_g44Grouped))
                continue;
            AddText(rule, g32);
            return;
        }
        const TCorrectedRow *goods = GoodsRow(g32);
        // Box A has the key 0, 0, 0 and so leads its item. Its new value comes from the
        // registration record, and is empty when that record is missing.
        if (name == u"GA1") {
            if (!Has(g32, 0, 0, 0))
                Append(g32, 0, 0, 0, QStringLiteral("A"), QString(), first, m_reg.value(name));
            return;
        }
        // The two parts of the goods name share heading 31.1 and differ by suffix and position.
        // Unlike the fields below, they are entered even without a goods record, with an empty new
        // value.
        if (name == u"G312C" || name == u"G312OUTSIDE") {
            const bool traditional = name == u"G312C";
            Append(g32, 31, 1, traditional ? 1 : 2, QStringLiteral("31.1"),
                   traditional ? QStringLiteral("Традиционное наименование") : QStringLiteral("Дополнение"),
                   first, goods ? goods->value(name) : QString());
            return;
        }
        if (const qsizetype at = CorrectedG311Fields().indexOf(name); at >= 0) {
            if (goods && goods->contains(name))
                Append(g32, 31, 1, 4 + int(at), QStringLiteral("31.1"), QString(), first, goods->value(name));
            return;
        }
        // Both fields share one key, so a single entry is made for box 45. Marks come in field
        // name order, so G45 is tried before G45NOTROUND.
        if (name == u"G45" || name == u"G45NOTROUND") {
            if (goods && goods->contains(name) && !Has(g32, 45, 0, 0))
                Append(g32, 45, 0, 0, QStringLiteral("45"), QString(), first, goods->value(name));
            return;
        }
        if (name == u"GC" || name == u"GD2") {
            // The numbers serve for sorting only, the label being the letter. With 50 for box B
            // they give the order B, C, D within the totals item.
            const int ngr = name == u"GC" ? 53 : 56;
            if (!Has(KdtTotalsItem, ngr, 0, 0))
                Append(KdtTotalsItem, ngr, 0, 0, name == u"GC" ? QStringLiteral("C") : QStringLiteral("D"),
                       QString(), first, m_reg.value(name));
            return;
        }
        // Box 47 is shown as one text through the CTG47 rule, so marks on its single fields make
        // no entries.
        if (name.startsWith(u"G47"))
            return;
        // any other field of the adjustment's goods item, head or registration
        const TCorrectedRow *row = nullptr;
        // A field found in both the head and the registration record takes its new value from the
        // head.
        if (g32 > 0)
            row = goods;
        else if (m_head.contains(name))
            row = &m_head;
        else if (m_reg.contains(name))
            row = &m_reg;
        // Without a record or a field of that name there is no new value, and the mark makes no
        // entry.
        if (!row || !row->contains(name))
            return;
        int box = 0, sub = 0;
        CorrectedFieldBox(name, box, sub);
        // A head field such as G542 is box 54, sub-box 2: it moves to the totals item and is
        // headed "Графа: 54.2". The same box in a goods item stays with that item, and box 50
        // itself is not moved.
        const int item = g32 == 0 && box > 50 ? KdtTotalsItem : g32;
        const QString label = sub == 0 ? QString::number(box) : QStringLiteral("%1.%2").arg(box).arg(sub);
        // The sub-box serves as the section. No key is tested, so two marked fields of the same
        // box and sub-box give two entries.
        Append(item, box, sub, 0, label, QString(), first, row->value(name));
    }

    QString m_nd;
    int m_npp;
    bool m_g44Grouped = true;
    // Read once by Build, before the first Add. Each is an empty row when the adjustment has no
    // record in that table, so lookups give empty texts instead of failing.
    TCorrectedRow m_head, m_reg;
    QHash<int, TCorrectedRow> m_goods;
    // the adjustments that marked (G32, FIELDNAME)
    QHash<QPair<int, QString>, QList<int>> m_marks;
    // Keyed by text class and adjustment number, so one object answers for all goods items of that
    // adjustment.
    std::map<std::pair<int, int>, std::unique_ptr<TCustomPrintText>> m_texts;
    QSet<QString> m_keys;
    QList<TCorrectedEntry> m_entries;
};

int CorrectedLatestNpp(const QString &nd)
{
    const std::unique_ptr<TcdsQuery> q =
        CorrectedQuery(dm->kdt, QStringLiteral("SELECT MAX(\"NPP\") FROM %1 WHERE \"ND\" = :ND"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    // MAX over no records still returns one row, holding null, so the null test is what detects a
    // declaration without adjustments.
    if (q->Eof() || q->Fields(0)->IsNull())
        throw EZRNError(QStringLiteral("Не найдена КДТ по декларации %1").arg(nd));
    bool ok = false;
    const int npp = q->Fields(0)->AsString().toInt(&ok);
    // A number that does not read as a whole integer gives 1; GetCorrectedData then checks that an
    // adjustment with that number exists.
    return ok ? npp : 1;
}

bool CorrectedHasKdt(const QString &nd, int npp)
{
    const std::unique_ptr<TcdsQuery> q = CorrectedQuery(
        dm->kdt, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"ND\" = :ND AND \"NPP\" = :NPP"));
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
    q->Open();
    return !q->Eof() && q->Fields(0)->AsInteger() > 0;
}

// Empty when there is no data module, its declaration table is closed or it has no ND field.
QString CorrectedCurrentNd()
{
    TField *f = dm && dm->Decl && dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("ND")) : nullptr;
    return f ? f->AsString() : QString();
}

} // namespace

void CorrectedFieldBox(const QString &name, int &box, int &sub)
{
    box = 0;
    sub = 0;
    const QString n = name.toUpper();
    if (!n.startsWith(u'G'))
        return;
    // These two names do not follow the digits rule: read by position, G451 would be box 45,
    // sub-box 1, and G315A box 31, sub-box 5. They must be tested before the general reading.
    if (n == u"G451") {
        box = 43;
        return;
    }
    if (n == u"G315A") {
        box = 41;
        return;
    }
    bool ok = false;
    // Two characters after the "G" are the box. Where they are no number, as in "GA1", the box is
    // 1.
    box = n.mid(1, 2).toInt(&ok);
    if (!ok)
        box = 1;
    // The sub-box is a single character, after an underscore if there is one: "G31_13" gives 1,
    // not 13. A letter there, as in "G44HASH", gives 0.
    const QString subText = n.mid(3, 1) == u"_" ? n.mid(4, 1) : n.mid(3, 1);
    sub = subText.toInt(&ok);
    if (!ok)
        sub = 0;
}

QList<TCorrectedEntry> GetCorrectedData(const QString &nd)
{
    if (!dm)
        throw EZRNError(QStringLiteral("Не найдена КДТ по декларации %1").arg(nd));
    const QString number = nd.isEmpty() ? CorrectedCurrentNd() : nd;
    const int npp = CorrectedLatestNpp(number);
    // Number 0 stands for the declaration itself in PreviousNpp, so it cannot be the adjustment to
    // compare.
    if (npp == 0 || !CorrectedHasKdt(number, npp))
        throw EZRNError(QStringLiteral("Не найдена КДТ по декларации %1 с номером %2").arg(number).arg(npp));
    return TCorrectedDataBuilder(number, npp).Build();
}

TKdtScriptServices &KdtScriptServices()
{
    // The initializers follow the order of the struct's members. The object is shared and handed
    // out by reference, so assigning a member replaces that service for later calls.
    static TKdtScriptServices services{
        [] { throw EZRNError(QStringLiteral("Применение КДТ к декларации пока не входит в программу.")); },
        [](int npp) { return CreateKDT(npp, false, false); },
        [](int) -> bool {
            // The lambda needs its written return type: a body that only throws would be deduced
            // as void and would not fit a function returning bool.
            throw EZRNError(QStringLiteral("Перенос графы 44 в КДТ пока не входит в программу."));
        }};
    return services;
}

void RegisterCorrectedDataFunctions()
{
    AddSystemFunction(
        QStringLiteral("get_corrected_data"), QStringLiteral("O"),
        [](const TPyArgs &a) -> QVariant {
            const QVariant nd = a.value(0);
            // The format "O" lets any object through, so the type is checked here. No value at all
            // passes and becomes an empty number, which means the current declaration.
            if (nd.isValid() && nd.typeId() != QMetaType::QString)
                throw EPyTypeError(
                    QStringLiteral("get_corrected_data() argument 1 must be str or None, not %1")
                        .arg(a.object(0).typeName()));
            const QList<TCorrectedEntry> entries = GetCorrectedData(nd.toString());
            // A script gets an empty value, not an empty list, when nothing was corrected, so it
            // has to test for that before looping.
            if (entries.isEmpty())
                return QVariant();
            QVariantList list;
            list.reserve(entries.size());
            // Entries of the totals item reach the script with G32 2147483647, so a script must
            // not take every G32 for a real goods item.
            for (const TCorrectedEntry &e : entries)
                list.append(QVariantMap{{QStringLiteral("NGR"), e.heading},
                                        {QStringLiteral("G32"), e.g32},
                                        {QStringLiteral("OLDVALUE"), e.oldValue},
                                        {QStringLiteral("NEWVALUE"), e.newValue},
                                        {QStringLiteral("GRNUMBER"), e.heading}});
            return list;
        },
        QStringLiteral("get_corrected_data(nd) -> list(dict)"));
    AddSystemFunction(
        QStringLiteral("correct_dt"), QString(),
        [](const TPyArgs &) -> QVariant {
            if (dm)
                dm->PushGoodsPosition();
            // The guard restores the position also when applying the adjustment throws, which
            // keeps the push and the pop paired.
            const auto back = qScopeGuard([] {
                if (dm)
                    dm->PopGoodsPosition();
            });
            KdtScriptServices().ApplyLatestKdt();
            return QVariant();
        },
        QStringLiteral("correct_dt()"));
    // The service is looked up at each call and not at registration, so one installed later is
    // still used.
    AddSystemFunction(
        QStringLiteral("create_kdt"), QStringLiteral("i"),
        [](const TPyArgs &a) -> QVariant { return KdtScriptServices().CreateKdt(int(a.integer(0))); },
        QStringLiteral("create_kdt(npp) -> boolean"));
    AddSystemFunction(
        QStringLiteral("add_kdt_table_g44"), QStringLiteral("i"),
        [](const TPyArgs &a) -> QVariant { return KdtScriptServices().AddKdtTableG44(int(a.integer(0))); },
        QStringLiteral("add_kdt_table_g44(npp) -> boolean"));
}
