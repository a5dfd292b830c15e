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
#include "platform/db/params.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedrows.h"

#include <QtCore/QDate>

#include <cmath>
#include <cstring>

namespace {

// Builds the nodes of the nomenclature tree and hands them out one by one. GetNodes turns a level
// and its neighbouring nodes into one joined statement; the rows become nodes at once when a
// driver runs in this process, else a node list keeps the open query and makes each node when
// asked. Next skips the nodes that are not to be shown and passes ownership of the others to the
// caller. A node's constructor settles its texts: validity phrase and short name for a code, group
// key for a section. Level 1 comes from the version service instead of the table.
const char *const s_treeRoman[] = {"I",    "II",    "III",   "IV",     "V",    "VI",   "VII",   "VIII",
                                   "IX",   "X",     "XI",    "XII",    "XIII", "XIV",  "XV",    "XVI",
                                   "XVII", "XVIII", "XIX",   "XX",     "XXI",  "XXII", "XXIII", "XXIV",
                                   "XXV",  "XXVI",  "XXVII", "XXVIII", "XXIX", "XXX"};

// "dd.MM.yy", written by hand: every code row of an expanded heading has its dates
QString TreeDayText(TDateTime date)
{
    const QDate day = DateTimeToQDate(date);
    // The digits below are right only for a valid day with a year that is not negative; Qt formats
    // the rest.
    if (!day.isValid() || day.year() < 0)
        return day.toString(QStringLiteral("dd.MM.yy"));
    int y = 0, m = 0, d = 0;
    day.getDate(&y, &m, &d);
    // Eight characters without a terminator, hence the explicit length below. The year 2005 gives
    // 2005 / 10 % 10 = 0 and 2005 % 10 = 5, so "05".
    const char16_t text[8] = {char16_t(u'0' + d / 10),      char16_t(u'0' + d % 10), u'.',
                              char16_t(u'0' + m / 10),      char16_t(u'0' + m % 10), u'.',
                              char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar *>(text), 8);
}

// The text of a day as TreeDayText writes it; the rows of a heading mostly
// share their days, so the last day's text is kept (main thread).
QString TreeDateText(TDateTime date)
{
    static TDateTime s_day = 0;
    static QString s_text;
    // The test for an empty text covers the first call, when a date of 0 would already equal
    // s_day. A date that formats to nothing is simply formatted again each time.
    if (s_text.isEmpty() || date != s_day) {
        s_text = TreeDayText(date);
        s_day = date;
    }
    return s_text;
}

// "(head date[ mid date]) text", filled in one allocation
QString TreeValidityText(QStringView head, const QString &date, QStringView mid, const QString &date2,
                         const QString &text)
{
    const QStringView parts[] = {head, date, mid, date2, u") ", text};
    qsizetype size = 0;
    for (const QStringView part : parts)
        size += part.size();
    // The buffer starts without defined contents, so the copy loop must write exactly the number
    // of characters summed above; both loops go over the same parts.
    QString t(size, Qt::Uninitialized);
    QChar *at = t.data();
    for (const QStringView part : parts) {
        // An empty view may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (part.isEmpty())
            continue;
        std::memcpy(static_cast<void *>(at), part.data(), std::size_t(part.size()) * sizeof(QChar));
        at += part.size();
    }
    return t;
}

// The number of a value the driver hands over (a 64-bit integer), as
// QVariant::toInt reads it.
int TreeValueInt(const QVariant &value)
{
    // The cast of constData is valid only because the type was checked first.
    if (value.typeId() == QMetaType::LongLong)
        return int(*static_cast<const qlonglong *>(value.constData()));
    return value.toInt();
}

// The text of a value, as QVariant::toString reads it (a null cell: a null text).
QString TreeValueText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return *static_cast<const QString *>(value.constData());
    if (!value.isValid())
        return QString();
    return value.toString();
}

TDateTime TreeFieldDate(TDataSet *ds, const char *name)
{
    return TnvedFieldDate(ds->FindField(QLatin1String(name)));
}

} // namespace

// The Tnved4 row of a node's code.
struct TTnvNode::TGoods
{
    // False means that Tnved4 was asked and has no row; ApplyGoods then ignores the other members.
    bool found = false;
    QString name;
    TDateTime begin = 0;
    TDateTime end = 0;
    QString remark;
};

// For single nodes: with no goods handed over, a node with a code reads its own Tnved4 row, which
// costs a query per node. Lists use the other constructor with joined rows.
TTnvNode::TTnvNode(int level, int tag, int id, int version, const QString &code, const QString &groupPrefix,
                   const QString &text, const QString &linkId, const QString &name)
    : TTnvNode(level, tag, id, version, code, groupPrefix, text, linkId, name, nullptr)
{}

TTnvNode::TTnvNode(int level, int tag, int id, int version, QString code, QString groupPrefix, QString text,
                   QString linkId, QString name, TGoods *goods)
    : Level(level), Tag(tag), ID(id), Code(std::move(code)), GroupPrefix(std::move(groupPrefix)),
      Version(version), Text(std::move(text)), LinkId(std::move(linkId))
{
    // The body tests the member, since the parameter has been moved from. With a code, `name` is
    // not used and no group key is made.
    if (!Code.isEmpty()) {
        // A non-null pointer means the row was already looked for, even if it was not found, so no
        // query runs here.
        if (goods) {
            ApplyGoods(*goods);
        } else if (dm_tnved) {
            // Without the module the node keeps its text as given and gets no dates from Tnved4.
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->Tnved4);
            q->SetSQLText(QStringLiteral(
                "SELECT KR_NAIM, DBEGIN, DEND, PRIM2 FROM TNVED4 WHERE CODE = :CODE AND VERSION = :VERSION"));
            q->ParamByName(QStringLiteral("CODE"))->SetAsString(Code);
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
    // The given name counts only for nodes without a code outside levels 2 and 3; those two levels
    // may get a group key instead.
    if (level != 2 && level != 3) {
        if (!name.isEmpty())
            ShortName = std::move(name);
        return;
    }
    // "РАЗДЕЛ XVI. ...": the section's numeral from the 8th character to the
    // first full stop of the trimmed text in capitals. Only the head up to the
    // stop is put in capitals: letters are put in capitals one by one, and no
    // letter's capitals hold a full stop or a blank.
    const qsizetype dot = Text.indexOf(u'.');
    if (dot < 0)
        return;
    const QString head = Text.left(dot + 1).toUpper();
    const QStringView upper = QStringView(head).trimmed();
    const qsizetype stop = upper.indexOf(u'.');
    // The numeral starts at index 7, so an earlier stop leaves no room for it.
    if (stop < 7)
        return;
    // In "РАЗДЕЛ XVI. ..." the stop is at 10, and mid(7, 3) gives "XVI". The word before it is not
    // checked: "ГРУППА 01." gives "01", which matches no numeral and leaves GroupKey empty.
    const QStringView numeral = upper.mid(7, stop - 7);
    // "XVI" is found at index 15, so the key ends in 16; with an empty prefix it is "ПГ__16".
    // Numerals beyond XXX get no key.
    for (int i = 0; i < 30; ++i)
        if (numeral == QLatin1String(s_treeRoman[i])) {
            // joined; a prefix with a place marker of its own is formatted as before
            GroupKey = GroupPrefix.contains(u'%')
                           ? QStringLiteral("ПГ_%1_%2").arg(GroupPrefix).arg(i + 1)
                           : QStringLiteral("ПГ_") + GroupPrefix + u'_' + QString::number(i + 1);
            break;
        }
}

void TTnvNode::ApplyGoods(TGoods &goods)
{
    // A code without a goods row keeps its text without a validity phrase.
    if (!goods.found)
        return;
    // The name is moved out, so the caller's goods are used up after this call.
    ShortName = std::move(goods.name);
    // an empty remark has no line breaks to join
    Remark = goods.remark.isEmpty() ? std::move(goods.remark) : OneLine(goods.remark);
    DateBegin = goods.begin;
    DateEnd = goods.end;
    // A date of 0 or less counts as not set; with both unset the text stays as it is. A beginning
    // after the end means a gap in validity, not an error: the phrase then names the days between
    // which the code is not valid, matching the last case of TnvNodeInForce.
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

// Looks the fields up once, so that making a node from each row needs no search by name. LEVEL may
// be missing, because CreateFromRow gets the level as an argument; the other tree fields raise an
// error at once. The goods fields may be missing too, and without a goods dataset they are null.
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

// Looks up the fields for this one row. A loop over many rows should make TRowFields once and call
// the other overload, as TTnvedNodeList does.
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
    // Without a goods dataset the constructor gets a null pointer and queries Tnved4 itself.
    if (f.goods) {
        // The left join gives a null G4CODE for a code that Tnved4 does not have, so this field
        // tells whether the joined columns hold anything.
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

// Finds the place of each column by name, in any letter case; a missing one gets -1 and makes
// Complete false.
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

// Must hold before CellsOf is called, because that indexes the row with these numbers unchecked.
bool TTnvNode::TRowColumns::Complete() const
{
    for (const int c : {level, id, version, code, text, linkId, goodsCode, name, begin, end, remark})
        if (c < 0)
            return false;
    return true;
}

TDateTime TTnvNode::TRowColumns::Day(const QVariant &value)
{
    // Values that are not text are converted directly and leave the kept day untouched.
    if (value.typeId() != QMetaType::QString)
        return TnvedValueDate(value);
    const QString &text = *static_cast<const QString *>(value.constData());
    // One slot serves both the beginning and the end of every row, so it helps when text dates
    // read one after another are equal. m_dayRead keeps an empty first text from matching the
    // initial empty m_dayText.
    if (!m_dayRead || text != m_dayText) {
        m_day = TnvedValueDate(value);
        m_dayText = text;
        m_dayRead = true;
    }
    return m_day;
}

// Copies out what a node needs while the driver still stands on the row; the node itself is made
// later by CreateFromCells.
TTnvNode::TRowCells TTnvNode::CellsOf(const QVariantList &row, TRowColumns &c)
{
    TRowCells cells;
    cells.level = TreeValueInt(row.at(c.level));
    cells.id = TreeValueInt(row.at(c.id));
    cells.version = TreeValueInt(row.at(c.version));
    cells.code = TreeValueText(row.at(c.code));
    cells.text = TreeValueText(row.at(c.text));
    cells.linkId = TreeValueText(row.at(c.linkId));
    const QVariant &goodsCode = row.at(c.goodsCode);
    // The same rule as in CreateFromRow: a null or empty G4CODE means that there is no goods row.
    // A text is checked in place, without a copy.
    cells.goods = goodsCode.typeId() == QMetaType::QString
                      ? !static_cast<const QString *>(goodsCode.constData())->isEmpty()
                      : !goodsCode.isNull() && !goodsCode.toString().isEmpty();
    // Without a goods row the name, dates and remark keep their defaults and the date conversion
    // is spared.
    if (cells.goods) {
        cells.name = TreeValueText(row.at(c.name));
        cells.begin = c.Day(row.at(c.begin));
        cells.end = c.Day(row.at(c.end));
        cells.remark = TreeValueText(row.at(c.remark));
    }
    return cells;
}

std::unique_ptr<TTnvNode> TTnvNode::CreateFromCells(TRowCells &&cells)
{
    TGoods joined;
    joined.found = cells.goods;
    joined.name = std::move(cells.name);
    joined.begin = cells.begin;
    joined.end = cells.end;
    joined.remark = std::move(cells.remark);
    // The address of `joined` is passed even when nothing was found; a null pointer would make the
    // constructor run a query for each such code.
    return std::unique_ptr<TTnvNode>(new TTnvNode(cells.level, 0, cells.id, cells.version,
                                                  std::move(cells.code), QString(), std::move(cells.text),
                                                  std::move(cells.linkId), QString(), &joined));
}

bool TnvNodeInForce(TDateTime dateBegin, TDateTime dateEnd, TDateTime today)
{
    // Whole days are compared, so a time of day in any of the three values has no effect.
    const double t = std::floor(today);
    const double b = std::floor(dateBegin);
    const double e = std::floor(dateEnd);
    // With either date unset only a past end rules the node out: end 100 and today 101 gives
    // false, today 100 gives true.
    if (dateBegin <= 0 || dateEnd <= 0)
        return !(dateEnd > 0 && t > e);
    // Both ends belong to the range: from 100 to 200, days 100 and 200 are in force.
    if (b < e)
        return b <= t && t <= e;
    if (b == e)
        return t == b;
    // not in force strictly between the end and the new beginning
    return t <= e || t >= b;
}

TTnvedTree::TTnvedTree(TcdsTable *table) : m_table(table) {}

TTnvedTree::~TTnvedTree() = default;

HRESULT TTnvedTree::GetNodes(int level, bool showAll, ITnvedNodeList **list, TTnvNode *endNode,
                             TTnvNode *parent)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    // Versions do not come from the tree table, so the other arguments play no part at this level.
    if (level == 1) {
        *list = MakeCom<TTnvedVersionNodeList>().As<ITnvedNodeList>().Detach();
        return *list ? S_OK : S_FALSE;
    }
    // the codes' Tnved4 rows come with the tree rows: one query per expansion;
    // the parameters in the order of their markers
    QString sql = QStringLiteral(
        "SELECT T.VERSION, T.ID, T.CODE, T.LEVEL, T.TEXT, T.LINKID, G.CODE AS G4CODE, G.KR_NAIM, G.DBEGIN, "
        "G.DEND, G.PRIM2 FROM TNVTREE T LEFT JOIN TNVED4 G ON G.VERSION = T.VERSION AND G.CODE = T.CODE "
        "WHERE T.LEVEL = :LEVEL");
    TParams params;
    // Each parameter is created right beside the piece of SQL with its marker; a new condition
    // must keep the two in step.
    params.CreateParam(ftInteger, QStringLiteral("LEVEL"), ptInput)->SetAsInteger(level);
    if (parent) {
        sql += QStringLiteral(" AND (T.VERSION = :VERSION)");
        params.CreateParam(ftInteger, QStringLiteral("VERSION"), ptInput)->SetAsInteger(parent->Version);
        // Version nodes carry their version negated as ID, so for a positive version such a parent
        // narrows the rows by version alone.
        if (parent->ID > 0) {
            sql += QStringLiteral(" and (T.ID > :STARTID)");
            params.CreateParam(ftInteger, QStringLiteral("STARTID"), ptInput)->SetAsInteger(parent->ID);
        }
    }
    // Children are found by their place in the ID order, not by a link to the parent: a parent
    // with ID 120 and an end node with ID 180 give the rows 121 to 179 of the level. Without an
    // end node the range is open upwards.
    if (endNode && endNode->ID > 0) {
        sql += QStringLiteral(" AND (T.ID < :ENDID)");
        params.CreateParam(ftInteger, QStringLiteral("ENDID"), ptInput)->SetAsInteger(endNode->ID);
    }
    // The list hands out nodes in this order.
    sql += QStringLiteral(" ORDER BY T.ID");
    // a driver in this process hands over the rows: no dataset is filled to
    // be read once
    QString database;
    if (const ComPtr<IDBQueryRows> rows = TnvedRowsDriver(m_table, &database)) {
        // the rows are read to their end before their nodes are made: between
        // two steps of the statement only a row's cells are copied
        std::vector<TTnvNode::TRowCells> cells;
        QStringList names;
        const auto intf = MakeCom<TZRNParams>(&params);
        SafeCallCheck(rows->QueryRows(
                          database, sql, intf.get(),
                          [&](const QVariantList &row) {
                              // The places are worked out at the first row, so the driver must
                              // have filled `names` by then. They are kept for later calls, which
                              // holds because the select list is the same in each; changing it for
                              // some calls would break this. A result without rows leaves them
                              // unset, and the next call asks for the names again.
                              if (!m_columns) {
                                  TTnvNode::TRowColumns columns(names);
                                  if (!columns.Complete())
                                      DatabaseError(QStringLiteral("Нет колонки дерева ТН ВЭД в ответе: %1")
                                                        .arg(names.join(u',')));
                                  m_columns.emplace(std::move(columns));
                              }
                              cells.push_back(TTnvNode::CellsOf(row, *m_columns));
                          },
                          m_columns ? nullptr : &names),
                      QStringLiteral("OpenQuery"));
        std::vector<std::unique_ptr<TTnvNode>> nodes;
        nodes.reserve(cells.size());
        // The cells are moved into the nodes and are empty afterwards.
        for (TTnvNode::TRowCells &row : cells)
            nodes.push_back(TTnvNode::CreateFromCells(std::move(row)));
        *list =
            MakeCom<TTnvedNodeList>(std::move(nodes), showAll, endNode, parent).As<ITnvedNodeList>().Detach();
        return S_OK;
    }
    // On this path the open query goes to the list, and each node is made when Next reaches its
    // row.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m_table);
    q->SetSQLText(sql);
    q->SetParams(params);
    q->OpenRows();
    *list = MakeCom<TTnvedNodeList>(std::move(q), showAll, endNode, parent).As<ITnvedNodeList>().Detach();
    return S_OK;
}

// The day the nodes are shown for; only the current-version mode reads it
// (the day costs the time zone's file a look).
static TDateTime TreeShownDay(bool showAll)
{
    return showAll ? 0 : QDateToDateTime(QDate::currentDate());
}

TTnvedNodeList::TTnvedNodeList(std::unique_ptr<TcdsQuery> query, bool showAll, TTnvNode *endNode,
                               TTnvNode *parent)
    : m_query(std::move(query)), m_parent(parent), m_endNode(endNode), m_showAll(showAll),
      m_today(TreeShownDay(showAll))
{
    // The joined statement gives tree and goods columns in one row, so the query serves as both
    // datasets. The fields belong to the query and are of use only while the list holds it.
    m_fields.emplace(m_query.get(), m_query.get());
    // The newest version matters only when not everything is shown, so the service is not asked
    // otherwise.
    if (!showAll)
        if (const ComPtr<IZRNTnvedMaxVersion> max = HostService<IZRNTnvedMaxVersion>())
            m_maxVersion = max->GetMaxVersion();
}

// The nodes are finished already; m_query stays null, and by that Next knows which source to read.
TTnvedNodeList::TTnvedNodeList(std::vector<std::unique_ptr<TTnvNode>> nodes, bool showAll, TTnvNode *endNode,
                               TTnvNode *parent)
    : m_nodes(std::move(nodes)), m_parent(parent), m_endNode(endNode), m_showAll(showAll),
      m_today(TreeShownDay(showAll))
{
    if (!showAll)
        if (const ComPtr<IZRNTnvedMaxVersion> max = HostService<IZRNTnvedMaxVersion>())
            m_maxVersion = max->GetMaxVersion();
}

TTnvedNodeList::~TTnvedNodeList() = default;

bool TTnvedNodeList::shown(const TTnvNode &node) const
{
    // In the current mode a node must belong to the newest version and be in force on the day the
    // list was made; that day is not read again while the list lives.
    return m_showAll ||
           (node.Version == m_maxVersion && TnvNodeInForce(node.DateBegin, node.DateEnd, m_today));
}

HRESULT TTnvedNodeList::Next(TTnvNode **node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    // The index moves on before the check, so a hidden node is passed over once and stays with the
    // list until the list is destroyed.
    if (!m_query) {
        while (m_next < m_nodes.size()) {
            std::unique_ptr<TTnvNode> &made = m_nodes[m_next++];
            if (!shown(*made))
                continue;
            *node = made.release();
            // The node was released from the list, so the caller has to delete it.
            return S_OK;
        }
        // The end of the list is reported as E_FAIL with a null node, on both paths.
        return E_FAIL;
    }
    while (!m_query->Eof()) {
        if (!m_fields->level)
            m_query->FieldByName(QStringLiteral("LEVEL")); // raises the data layer's error
        // Made before the query moves on, because the fields read the current row.
        std::unique_ptr<TTnvNode> made =
            TTnvNode::CreateFromRow(m_fields->level->AsInteger(), 0, QString(), *m_fields);
        // Moving on comes before the check for showing; otherwise a hidden node would be met again
        // without end.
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
    // Without the service m_versions stays null and the first Next reports the end.
    if (const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>())
        versions->GetList(m_versions.put());
}

HRESULT TTnvedVersionNodeList::Next(TTnvNode **node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    ComPtr<IZRNTnvedVersion> v;
    // A failed step, the end and a missing list all look the same to the caller. The node made
    // next has no code, so its constructor runs no query; version 5 gets the ID -5, which GetNodes
    // relies on when the node is a parent.
    if (!m_versions || m_versions->Next(v.put()) != S_OK || !v)
        return E_FAIL;
    *node = new TTnvNode(1, 0, -v->GetVersion(), v->GetVersion(), QString(), QString(), v->GetName(),
                         v->GetDescription(), QString());
    return S_OK;
}
