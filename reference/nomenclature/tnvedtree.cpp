// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedtree.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_dbparams.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "framework/core/hostserver.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedrows.h"

#include <QtCore/QDate>

#include <cmath>

namespace {

const char *const s_treeRoman[] = {"I",    "II",    "III",   "IV",     "V",    "VI",   "VII",   "VIII",
                                   "IX",   "X",     "XI",    "XII",    "XIII", "XIV",  "XV",    "XVI",
                                   "XVII", "XVIII", "XIX",   "XX",     "XXI",  "XXII", "XXIII", "XXIV",
                                   "XXV",  "XXVI",  "XXVII", "XXVIII", "XXIX", "XXX"};

// "dd.MM.yy", written by hand: every code row of an expanded heading has its dates
QString TreeDateText(TDateTime date)
{
    const QDate day = DateTimeToQDate(date);
    if (!day.isValid() || day.year() < 0)
        return day.toString(QStringLiteral("dd.MM.yy"));
    int y = 0, m = 0, d = 0;
    day.getDate(&y, &m, &d);
    const char16_t text[8] = {char16_t(u'0' + d / 10),      char16_t(u'0' + d % 10), u'.',
                              char16_t(u'0' + m / 10),      char16_t(u'0' + m % 10), u'.',
                              char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar *>(text), 8);
}

// "(head date[ mid date]) text"
QString TreeValidityText(QStringView head, const QString &date, QStringView mid, const QString &date2,
                         const QString &text)
{
    QString t;
    t.reserve(head.size() + date.size() + mid.size() + date2.size() + 2 + text.size());
    t.append(head).append(date).append(mid).append(date2).append(QLatin1String(") ")).append(text);
    return t;
}

TDateTime TreeFieldDate(TDataSet *ds, const char *name)
{
    return TnvedFieldDate(ds->FindField(QLatin1String(name)));
}

} // namespace

// The Tnved4 row of a node's code.
struct TTnvNode::TGoods
{
    bool found = false;
    QString name;
    TDateTime begin = 0;
    TDateTime end = 0;
    QString remark;
};

TTnvNode::TTnvNode(int level, int tag, int id, int version, const QString &code, const QString &groupPrefix,
                   const QString &text, const QString &linkId, const QString &name)
    : TTnvNode(level, tag, id, version, code, groupPrefix, text, linkId, name, nullptr)
{}

TTnvNode::TTnvNode(int level, int tag, int id, int version, const QString &code, const QString &groupPrefix,
                   const QString &text, const QString &linkId, const QString &name, const TGoods *goods)
    : Level(level), Tag(tag), ID(id), Code(code), GroupPrefix(groupPrefix), Version(version), Text(text),
      LinkId(linkId)
{
    if (!code.isEmpty()) {
        if (goods) {
            ApplyGoods(*goods);
        } else if (dm_tnved) {
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->Tnved4);
            q->SetSQLText(QStringLiteral(
                "SELECT KR_NAIM, DBEGIN, DEND, PRIM2 FROM TNVED4 WHERE CODE = :CODE AND VERSION = :VERSION"));
            q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
            q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
            q->OpenRows();
            TGoods row;
            if (!q->IsEmpty()) {
                row.found = true;
                row.name = q->FieldByName(QStringLiteral("KR_NAIM"))->AsString();
                row.begin = TreeFieldDate(q.get(), "DBEGIN");
                row.end = TreeFieldDate(q.get(), "DEND");
                row.remark = q->FieldByName(QStringLiteral("PRIM2"))->AsString();
            }
            ApplyGoods(row);
        }
        return;
    }
    if (level != 2 && level != 3) {
        if (!name.isEmpty())
            ShortName = name;
        return;
    }
    // "РАЗДЕЛ XVI. ...": the section's numeral from the 8th character to the first full stop
    const QString upper = Text.toUpper().trimmed();
    const qsizetype stop = upper.indexOf(u'.');
    if (stop < 7)
        return;
    const QString numeral = upper.mid(7, stop - 7);
    for (int i = 0; i < 30; ++i)
        if (numeral == QLatin1String(s_treeRoman[i])) {
            GroupKey = QStringLiteral("ПГ_%1_%2").arg(GroupPrefix).arg(i + 1);
            break;
        }
}

void TTnvNode::ApplyGoods(const TGoods &goods)
{
    if (!goods.found)
        return;
    ShortName = goods.name;
    Remark = OneLine(goods.remark);
    DateBegin = goods.begin;
    DateEnd = goods.end;
    const bool b = DateBegin > 0;
    const bool e = DateEnd > 0;
    // joined in one string, not formatted: every code row of an expanded heading has its phrase
    if (!b && e)
        Text = TreeValidityText(u"(действует по ", TreeDateText(DateEnd), {}, {}, Text);
    else if (b && !e)
        Text = TreeValidityText(u"(действует с ", TreeDateText(DateBegin), {}, {}, Text);
    else if (b && e && DateBegin < DateEnd)
        Text =
            TreeValidityText(u"(действует с ", TreeDateText(DateBegin), u" по ", TreeDateText(DateEnd), Text);
    else if (b && e && DateBegin > DateEnd)
        Text = TreeValidityText(u"(не действует с ", TreeDateText(DateEnd), u" по ", TreeDateText(DateBegin),
                                Text);
    else if (b && e)
        Text = TreeValidityText(u"(действует ", TreeDateText(DateBegin), {}, {}, Text);
}

TTnvNode::TRowFields::TRowFields(TDataSet *row, TDataSet *g)
    : level(row->FindField(QStringLiteral("LEVEL"))), id(row->FieldByName(QStringLiteral("ID"))),
      version(row->FieldByName(QStringLiteral("VERSION"))), code(row->FieldByName(QStringLiteral("CODE"))),
      text(row->FieldByName(QStringLiteral("TEXT"))), linkId(row->FieldByName(QStringLiteral("LINKID"))),
      goods(g), goodsCode(g ? g->FindField(QStringLiteral("G4CODE")) : nullptr),
      name(g ? g->FindField(QStringLiteral("KR_NAIM")) : nullptr),
      begin(g ? g->FindField(QStringLiteral("DBEGIN")) : nullptr),
      end(g ? g->FindField(QStringLiteral("DEND")) : nullptr),
      remark(g ? g->FindField(QStringLiteral("PRIM2")) : nullptr)
{}

std::unique_ptr<TTnvNode> TTnvNode::CreateFromRow(int level, int tag, const QString &groupPrefix,
                                                  TDataSet *row, TDataSet *goods)
{
    return CreateFromRow(level, tag, groupPrefix, TRowFields(row, goods));
}

std::unique_ptr<TTnvNode> TTnvNode::CreateFromRow(int level, int tag, const QString &groupPrefix,
                                                  const TRowFields &f)
{
    const QString code = f.code->AsString();
    TGoods joined;
    if (f.goods) {
        joined.found = f.goodsCode && !f.goodsCode->IsNull() && !f.goodsCode->AsString().isEmpty();
        if (joined.found) {
            // a goods row without its name or remark raises the data layer's error
            joined.name = (f.name ? f.name : f.goods->FieldByName(QStringLiteral("KR_NAIM")))->AsString();
            joined.begin = TnvedFieldDate(f.begin);
            joined.end = TnvedFieldDate(f.end);
            joined.remark = (f.remark ? f.remark : f.goods->FieldByName(QStringLiteral("PRIM2")))->AsString();
        }
    }
    return std::unique_ptr<TTnvNode>(new TTnvNode(level, tag, f.id->AsInteger(), f.version->AsInteger(), code,
                                                  groupPrefix, f.text->AsString(), f.linkId->AsString(),
                                                  QString(), f.goods ? &joined : nullptr));
}

TTnvNode::TRowColumns::TRowColumns(const QStringList &names)
{
    const auto at = [&names](const char *name) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    level = at("LEVEL");
    id = at("ID");
    version = at("VERSION");
    code = at("CODE");
    text = at("TEXT");
    linkId = at("LINKID");
    goodsCode = at("G4CODE");
    name = at("KR_NAIM");
    begin = at("DBEGIN");
    end = at("DEND");
    remark = at("PRIM2");
}

bool TTnvNode::TRowColumns::Complete() const
{
    for (const int c : {level, id, version, code, text, linkId, goodsCode, name, begin, end, remark})
        if (c < 0)
            return false;
    return true;
}

std::unique_ptr<TTnvNode> TTnvNode::CreateFromValues(const QVariantList &row, const TRowColumns &c)
{
    const QVariant &goodsCode = row.at(c.goodsCode);
    TGoods joined;
    joined.found = !goodsCode.isNull() && !goodsCode.toString().isEmpty();
    if (joined.found) {
        joined.name = row.at(c.name).toString();
        joined.begin = TnvedValueDate(row.at(c.begin));
        joined.end = TnvedValueDate(row.at(c.end));
        joined.remark = row.at(c.remark).toString();
    }
    return std::unique_ptr<TTnvNode>(new TTnvNode(row.at(c.level).toInt(), 0, row.at(c.id).toInt(),
                                                  row.at(c.version).toInt(), row.at(c.code).toString(),
                                                  QString(), row.at(c.text).toString(),
                                                  row.at(c.linkId).toString(), QString(), &joined));
}

bool TnvNodeInForce(TDateTime dateBegin, TDateTime dateEnd, TDateTime today)
{
    const double t = std::floor(today);
    const double b = std::floor(dateBegin);
    const double e = std::floor(dateEnd);
    if (dateBegin <= 0 || dateEnd <= 0)
        return !(dateEnd > 0 && t > e);
    if (b < e)
        return b <= t && t <= e;
    if (b == e)
        return t == b;
    // not in force strictly between the end and the new beginning
    return t <= e || t >= b;
}

HRESULT TTnvedTree::GetNodes(int level, bool showAll, ITnvedNodeList **list, TTnvNode *endNode,
                             TTnvNode *parent)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (level == 1) {
        *list = MakeCom<TTnvedVersionNodeList>().As<ITnvedNodeList>().Detach();
        return *list ? S_OK : S_FALSE;
    }
    // the codes' Tnved4 rows come with the tree rows: one query per expansion
    QString sql = QStringLiteral(
        "SELECT T.VERSION, T.ID, T.CODE, T.LEVEL, T.TEXT, T.LINKID, G.CODE AS G4CODE, G.KR_NAIM, G.DBEGIN, "
        "G.DEND, G.PRIM2 FROM TNVTREE T LEFT JOIN TNVED4 G ON G.VERSION = T.VERSION AND G.CODE = T.CODE "
        "WHERE T.LEVEL = :LEVEL");
    if (parent) {
        sql += QStringLiteral(" AND (T.VERSION = :VERSION)");
        if (parent->ID > 0)
            sql += QStringLiteral(" and (T.ID > :STARTID)");
    }
    if (endNode && endNode->ID > 0)
        sql += QStringLiteral(" AND (T.ID < :ENDID)");
    sql += QStringLiteral(" ORDER BY T.ID");
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m_table);
    q->SetSQLText(sql);
    q->ParamByName(QStringLiteral("LEVEL"))->SetAsInteger(level);
    if (parent) {
        q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(parent->Version);
        if (parent->ID > 0)
            q->ParamByName(QStringLiteral("STARTID"))->SetAsInteger(parent->ID);
    }
    if (endNode && endNode->ID > 0)
        q->ParamByName(QStringLiteral("ENDID"))->SetAsInteger(endNode->ID);
    // a driver in this process hands over the rows, made into nodes as they
    // come: no dataset is filled to be read once
    QString database;
    if (const ComPtr<IDBQueryRows> rows = TnvedRowsDriver(m_table, &database)) {
        std::vector<std::unique_ptr<TTnvNode>> nodes;
        std::optional<TTnvNode::TRowColumns> columns;
        QStringList names;
        auto params = MakeCom<TZRNParams>(&q->Params());
        SafeCallCheck(rows->QueryRows(
                          database, sql, params.get(),
                          [&](const QVariantList &row) {
                              if (!columns) {
                                  columns.emplace(names);
                                  if (!columns->Complete())
                                      DatabaseError(QStringLiteral("Нет колонки дерева ТН ВЭД в ответе: %1")
                                                        .arg(names.join(u',')));
                              }
                              nodes.push_back(TTnvNode::CreateFromValues(row, *columns));
                          },
                          &names),
                      QStringLiteral("OpenQuery"));
        *list =
            MakeCom<TTnvedNodeList>(std::move(nodes), showAll, endNode, parent).As<ITnvedNodeList>().Detach();
        return S_OK;
    }
    q->OpenRows();
    *list = MakeCom<TTnvedNodeList>(std::move(q), showAll, endNode, parent).As<ITnvedNodeList>().Detach();
    return S_OK;
}

TTnvedNodeList::TTnvedNodeList(std::unique_ptr<TcdsQuery> query, bool showAll, TTnvNode *endNode,
                               TTnvNode *parent)
    : m_query(std::move(query)), m_parent(parent), m_endNode(endNode), m_showAll(showAll),
      m_today(QDateToDateTime(QDate::currentDate()))
{
    m_fields.emplace(m_query.get(), m_query.get());
    if (!showAll)
        if (const ComPtr<IZRNTnvedMaxVersion> max = HostService<IZRNTnvedMaxVersion>())
            m_maxVersion = max->GetMaxVersion();
}

TTnvedNodeList::TTnvedNodeList(std::vector<std::unique_ptr<TTnvNode>> nodes, bool showAll, TTnvNode *endNode,
                               TTnvNode *parent)
    : m_nodes(std::move(nodes)), m_parent(parent), m_endNode(endNode), m_showAll(showAll),
      m_today(QDateToDateTime(QDate::currentDate()))
{
    if (!showAll)
        if (const ComPtr<IZRNTnvedMaxVersion> max = HostService<IZRNTnvedMaxVersion>())
            m_maxVersion = max->GetMaxVersion();
}

TTnvedNodeList::~TTnvedNodeList() = default;

bool TTnvedNodeList::shown(const TTnvNode &node) const
{
    return m_showAll ||
           (node.Version == m_maxVersion && TnvNodeInForce(node.DateBegin, node.DateEnd, m_today));
}

HRESULT TTnvedNodeList::Next(TTnvNode **node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    if (!m_query) {
        while (m_next < m_nodes.size()) {
            std::unique_ptr<TTnvNode> &made = m_nodes[m_next++];
            if (!shown(*made))
                continue;
            *node = made.release();
            return S_OK;
        }
        return E_FAIL;
    }
    while (!m_query->Eof()) {
        if (!m_fields->level)
            m_query->FieldByName(QStringLiteral("LEVEL")); // raises the data layer's error
        std::unique_ptr<TTnvNode> made =
            TTnvNode::CreateFromRow(m_fields->level->AsInteger(), 0, QString(), *m_fields);
        m_query->Next();
        if (!shown(*made))
            continue;
        *node = made.release();
        return S_OK;
    }
    return E_FAIL;
}

TTnvedVersionNodeList::TTnvedVersionNodeList()
{
    if (const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>())
        versions->GetList(m_versions.put());
}

HRESULT TTnvedVersionNodeList::Next(TTnvNode **node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    ComPtr<IZRNTnvedVersion> v;
    if (!m_versions || m_versions->Next(v.put()) != S_OK || !v)
        return E_FAIL;
    *node = new TTnvNode(1, 0, -v->GetVersion(), v->GetVersion(), QString(), QString(), v->GetName(),
                         v->GetDescription(), QString());
    return S_OK;
}
