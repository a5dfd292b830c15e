// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlview/xmlviewtree.h"

#include <QtCore/QHash>
#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <unordered_map>

namespace zrnxmlview {

namespace {

const QString xmlviewXsdUtils = QStringLiteral("gtd.modules.xmlview.xsdutils");

// A null config turns into an invalid QVariant. The queries below that take a config return their
// default before they get here with a null one.
QVariant xmlviewConfigArg(TpyXMLTreeX *config)
{
    return config ? QVariant::fromValue(config->config) : QVariant();
}

// Imports the module by name on each call, so it suits single questions. Build, which asks for
// every node, goes through the callables kept by Prepare instead.
QString xmlviewCallText(const QString &module, const QString &function, const QVariantList &args)
{
    const QVariant answer = TPyObject::import(module).callMethod(function, args).toVariant();
    return answer.isValid() ? answer.toString() : QString();
}

// The single owner of the schema in use. Current fills it on first demand and SetCurrent replaces
// it.
std::unique_ptr<TXmlViewSchema> &xmlviewSchemaSlot()
{
    static std::unique_ptr<TXmlViewSchema> schema;
    return schema;
}

// Cuts after the first colon: "a:Goods" gives "Goods", and a name without a colon comes back
// whole.
QString xmlviewLocal(const QString &name)
{
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.mid(colon + 1);
}

// Keeps the colon, so the prefix followed by the local name gives the full name again: "a:Goods"
// gives "a:".
QString xmlviewPrefix(const QString &name)
{
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? QString() : name.left(colon + 1);
}

// A word that begins with one of these characters adds no letter to the initials.
bool xmlviewIsMark(QChar c)
{
    return QStringView(u"\"#$%&(*/:<[\\{|").contains(c);
}

// QString::left returns the whole string for a negative count, so the count is raised to 0 first.
// Without this, a limit smaller than the tail to append would lengthen the text instead of cutting
// it.
QString xmlviewLeft(const QString &text, qsizetype count)
{
    return text.left(std::max<qsizetype>(0, count));
}

} // namespace

// ---- the schema facts ----

TpyXMLTreeX *TXmlViewSchema::DocIdConfig(const QString &docId)
{
    // An empty identifier has no config. The null pointer then makes the queries below answer with
    // their defaults without calling Python.
    if (docId.isEmpty())
        return nullptr;
    // one per identifier for the module's life
    static QHash<QString, TpyXMLTreeX *> cache;
    if (TpyXMLTreeX *known = cache.value(docId))
        return known;
    // Nodes and document entries hold this raw pointer, so it is never deleted here and outlives a
    // rebuild of the tree. If the Python call throws, nothing is cached and the next request tries
    // again.
    auto *made = new TpyXMLTreeX{
        TPyObject::import(xmlviewXsdUtils).callMethod(QStringLiteral("get_docidconfig"), {docId}), docId};
    cache.insert(docId, made);
    return made;
}

// Looks the two functions up once, because fill asks for a description and an unescaped value node
// after node. Each Prepare needs a Finish, on the error path too.
void TXmlViewSchema::Prepare()
{
    m_nodeDesc =
        TPyObject::import(QStringLiteral("gtd.xmlmap.nodedesc")).attr(QStringLiteral("get_nodedesc"));
    m_unescape = TPyObject::import(xmlviewXsdUtils).attr(QStringLiteral("unescape"));
}

// Drops the Python references. NodeDesc and Unescape test them for null and go back to importing
// the module on every call.
void TXmlViewSchema::Finish()
{
    m_nodeDesc = TPyObject();
    m_unescape = TPyObject();
}

// Gives the description for a path of local names joined by "/". It is empty without a config, and
// fill then leaves the node undescribed and later skips the number suffix too.
QString TXmlViewSchema::NodeDesc(TpyXMLTreeX *config, const QString &path)
{
    if (!config)
        return QString();
    if (!m_nodeDesc.isNull()) {
        const QVariant answer = m_nodeDesc.call({xmlviewConfigArg(config), path}).toVariant();
        return answer.isValid() ? answer.toString() : QString();
    }
    return xmlviewCallText(QStringLiteral("gtd.xmlmap.nodedesc"), QStringLiteral("get_nodedesc"),
                           {xmlviewConfigArg(config), path});
}

QString TXmlViewSchema::Escape(const QString &text)
{
    return xmlviewCallText(xmlviewXsdUtils, QStringLiteral("escape"), {text});
}

// The inverse direction of Escape: fill runs text read from the document through it, while
// SetValue escapes what it writes back.
QString TXmlViewSchema::Unescape(const QString &text)
{
    if (!m_unescape.isNull()) {
        const QVariant answer = m_unescape.call({text}).toVariant();
        return answer.isValid() ? answer.toString() : QString();
    }
    return xmlviewCallText(xmlviewXsdUtils, QStringLiteral("unescape"), {text});
}

// An answer that does not convert to a number counts as 0, the same as having no config.
int TXmlViewSchema::ListCount(TpyXMLTreeX *config, const QString &path)
{
    if (!config)
        return 0;
    return TPyObject::import(xmlviewXsdUtils)
        .callMethod(QStringLiteral("get_listcount"), {xmlviewConfigArg(config), path})
        .toVariant()
        .toInt();
}

QString TXmlViewSchema::ChildName(TpyXMLTreeX *config, const QString &path, int i)
{
    if (!config)
        return QString();
    return xmlviewCallText(xmlviewXsdUtils, QStringLiteral("get_childsname"),
                           {xmlviewConfigArg(config), path, i});
}

// Unlike the other text queries, this one answers "1" and not an empty string when there is no
// config.
QString TXmlViewSchema::MaxOccurs(TpyXMLTreeX *config, const QString &path, int i)
{
    if (!config)
        return QStringLiteral("1");
    return xmlviewCallText(xmlviewXsdUtils, QStringLiteral("get_maxoccursind"),
                           {xmlviewConfigArg(config), path, i});
}

QString TXmlViewSchema::NodeAnnotation(TpyXMLTreeX *config, const QString &path, int i)
{
    if (!config)
        return QString();
    return xmlviewCallText(xmlviewXsdUtils, QStringLiteral("get_nodeannot"),
                           {xmlviewConfigArg(config), path, i});
}

bool TXmlViewSchema::IsComplexType(TpyXMLTreeX *config, const QString &path, const QString &docId, int i)
{
    if (!config)
        return false;
    return TPyObject::import(xmlviewXsdUtils)
        .callMethod(QStringLiteral("is_complex_type_ind"), {xmlviewConfigArg(config), path, docId, i})
        .isTrue();
}

QString TXmlViewSchema::XsdFile(TpyXMLTreeX *config, const QString &path, const QString &docId)
{
    if (!config)
        return QString();
    return xmlviewCallText(xmlviewXsdUtils, QStringLiteral("get_xsdfile"),
                           {xmlviewConfigArg(config), path, docId});
}

QString TXmlViewSchema::Prefix(const QString &path, const QString &docId, const QString &xsdFile)
{
    return xmlviewCallText(xmlviewXsdUtils, QStringLiteral("get_prefix"), {path, docId, xsdFile});
}

// An answer that does not convert to a number gives 0.
qlonglong TXmlViewSchema::Handle()
{
    return TPyObject::import(xmlviewXsdUtils)
        .callMethod(QStringLiteral("get_handle"))
        .toVariant()
        .toLongLong();
}

// Creates the standard schema on first use. The reference holds only until the next SetCurrent, so
// don't keep it across one.
TXmlViewSchema &TXmlViewSchema::Current()
{
    std::unique_ptr<TXmlViewSchema> &slot = xmlviewSchemaSlot();
    if (!slot)
        slot = std::make_unique<TXmlViewSchema>();
    return *slot;
}

// Destroys the previous schema at once, so it must not run during Build, which holds a reference
// to it from start to end. Passing null makes the next Current create the standard schema again.
void TXmlViewSchema::SetCurrent(std::unique_ptr<TXmlViewSchema> schema)
{
    xmlviewSchemaSlot() = std::move(schema);
}

// Attributes sit in the same child list as elements, so a non-empty list alone does not make a
// node a branch.
bool TXmlViewNode::HasChildElements() const
{
    for (const auto &c : children)
        if (!c->IsAttribute())
            return true;
    return false;
}

// ---- kinds and captions ----

QString XmlViewKindCaption(const QString &elementName)
{
    // The names are local ones, without a prefix. An unlisted name gives an empty caption, and
    // addButton then takes the node's description.
    static const QHash<QString, QString> captions = {
        {QStringLiteral("ED_Container"), QStringLiteral("Контейнер")},
        {QStringLiteral("KTSout"), QStringLiteral("КТС")},
        {QStringLiteral("KTSout_CU"), QStringLiteral("КТС")},
        {QStringLiteral("DTSout"), QStringLiteral("ДТС")},
        {QStringLiteral("DTSout_CU"), QStringLiteral("ДТС")},
        {QStringLiteral("ESADout"), QStringLiteral("ДТ/ТД")},
        {QStringLiteral("ESADout_CU"), QStringLiteral("ДТ/ТД")},
        {QStringLiteral("ESADoutP"), QStringLiteral("Предв. уведомление")},
        {QStringLiteral("CUTIR_Carnet"), QStringLiteral("Книжка МДП")},
        {QStringLiteral("Inventory"), QStringLiteral("Опись")},
        {QStringLiteral("TransportMeanCardOut"), QStringLiteral("Карточка ТС")},
        {QStringLiteral("DealPassport"), QStringLiteral("ПС/ПСб")},
        {QStringLiteral("KDTout_CU"), QStringLiteral("КДТ")},
        {QStringLiteral("GoodsInfoAndDescriptionsOut"), QStringLiteral("Дополнения к гр.47")},
    };
    return captions.value(elementName);
}

int XmlViewKindImage(const QString &elementName)
{
    if (elementName == QLatin1String("ED_Container"))
        return -1;
    if (elementName == QLatin1String("KTSout"))
        return 17;
    if (elementName == QLatin1String("DTSout") || elementName == QLatin1String("DTSout_CU"))
        return 11;
    if (elementName == QLatin1String("ESADout"))
        return 16;
    return 14;
}

// Takes one word per call and recurses on the rest, which is shorter each time, so it ends. "one
// two a three" gives "OT T": O, T, a space in place of the one-letter word, then T.
QString XmlViewInitials(const QString &text)
{
    QString t = text;
    // Since this runs at every step of the recursion, repeated spaces between words are skipped as
    // well.
    while (t.startsWith(u' '))
        t.remove(0, 1);
    // Only the text up to and including the first full stop counts; later sentences add no
    // initials.
    if (const qsizetype dot = t.indexOf(u'.'); dot >= 0)
        t.truncate(dot + 1);
    if (t.isEmpty())
        return QString();
    const qsizetype space = t.indexOf(u' ');
    if (space < 0) {
        // A last word of one character is returned as it is, neither upper-cased nor tested as a
        // mark.
        if (t.size() == 1)
            return t;
        return xmlviewIsMark(t.at(0)) ? QString() : QString(t.at(0).toUpper());
    }
    if (space == 1)
        return QStringLiteral(" ") + XmlViewInitials(t.mid(2));
    const QString first = xmlviewIsMark(t.at(0)) ? QString() : QString(t.at(0).toUpper());
    return first + XmlViewInitials(t.mid(space + 1));
}

// Keeps the first word and reduces the others to initials. "Customs declaration form" with limit
// 10 gives "Customs DF"; with limit 8 the first word is cut too, giving "Custo.DF".
QString XmlViewShorten(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    QString t = text;
    while (t.startsWith(u' '))
        t.remove(0, 1);
    if (t.size() <= limit)
        return t;
    const qsizetype space = t.indexOf(u' ');
    // A single word has nothing to abbreviate: limit - 1 characters and a full stop fill the limit
    // exactly.
    if (space < 0)
        return xmlviewLeft(t, limit - 1) + u'.';
    if (space < limit) {
        const QString head = t.left(space);
        const QString tail = XmlViewInitials(t.mid(space + 1));
        // Strictly less, because the space between head and tail takes one more character: 7 + 2
        // fits a limit of 10 but not one of 9.
        if (head.size() + tail.size() < limit)
            return head + u' ' + tail;
        return xmlviewLeft(head, limit - tail.size() - 1) + u'.' + tail;
    }
    // Here the first word alone reaches the limit. "Declaration of goods" with limit 8 becomes
    // "Declara." first, then "Decla.OG" once room is made for the initials.
    QString shortened = xmlviewLeft(t, limit - 1) + u'.';
    const QString initials = XmlViewInitials(t.mid(space + 1));
    if (!initials.isEmpty())
        shortened = xmlviewLeft(shortened, limit - initials.size() - 1) + u'.' + initials;
    return shortened;
}

QString XmlViewShortenMenu(const QString &text, int limit)
{
    return text.size() > limit ? xmlviewLeft(text, limit - 2) + QStringLiteral("..") : text;
}

QString XmlViewButtonText(const TArrBtn &button)
{
    if (button.number == 0)
        return u' ' + XmlViewShorten(button.caption, 20);
    const QString n = QString::number(button.number);
    // The 3 stands for the space and the two brackets. For number 12 the caption gets 15
    // characters, so the whole text is at most 21 long, as it is without a number.
    return u' ' + XmlViewShorten(button.caption, 20 - int(n.size()) - 3) + QStringLiteral(" [") + n + u']';
}

// ---- the tree ----

TXmlViewTree::TXmlViewTree(QObject *owner)
    : QAbstractItemModel(owner), m_root(std::make_unique<TXmlViewNode>())
{}

TXmlViewTree::~TXmlViewTree() = default;

void TXmlViewTree::Clear()
{
    beginResetModel();
    // The cached rows are keyed by node address and hold node pointers. They must go with the old
    // nodes, or a new node at a reused address could find stale rows.
    m_rows.clear();
    m_root = std::make_unique<TXmlViewNode>();
    m_docIds.clear();
    m_buttons.clear();
    endResetModel();
}

void TXmlViewTree::Build(const QDomDocument &document)
{
    beginResetModel();
    m_rows.clear();
    m_root = std::make_unique<TXmlViewNode>();
    // Starts with an entry that has no config, because fill reads the last entry even for nodes
    // that precede the first document.
    m_docIds = {TRecDocID{}};
    m_buttons.clear();
    const QDomElement top = document.documentElement();
    TXmlViewSchema &schema = TXmlViewSchema::Current();
    try {
        schema.Prepare();
        if (!top.isNull())
            buildElement(top, m_root.get(), nullptr, QString());
    } catch (...) {
        // A schema call may throw midway. The callables are released and the reset is closed
        // before the exception goes on, since attached views would otherwise wait for the end of
        // the reset; the nodes built so far stay in the tree.
        schema.Finish();
        endResetModel();
        throw;
    }
    schema.Finish();
    endResetModel();
}

// The parent owns the new node and the returned pointer is only borrowed. The QDomNode refers to
// the document's own node and is no copy of it, which is how SetValue changes the document. The
// caller still has to call fill.
TXmlViewNode *TXmlViewTree::addNode(TXmlViewNode *parent, const QDomNode &xml)
{
    auto node = std::make_unique<TXmlViewNode>();
    node->node = xml;
    node->parent = parent;
    TXmlViewNode *made = node.get();
    parent->children.push_back(std::move(node));
    return made;
}

// Nothing removes the entry when the document's element ends: nodes filled afterwards take the
// newest entry until another document starts.
void TXmlViewTree::addDocument(const QString &kind)
{
    m_docIds.append(TRecDocID{TXmlViewSchema::Current().DocIdConfig(kind), kind, QString()});
}

// Adds the element and everything below it, with documents registered before nodes are filled, as
// fill reads the current document. The result serves as the previous sibling for numbering; it is
// null for a transparent element, so numbering starts afresh after one.
TXmlViewNode *TXmlViewTree::buildElement(const QDomElement &element, TXmlViewNode *parent,
                                         TXmlViewNode *previous, const QString &above)
{
    const QString local = xmlviewLocal(element.tagName());
    // the names from the document's element down: a document mode starts them again
    const bool ownDocument = !element.attribute(QStringLiteral("DocumentModeID")).isEmpty();
    // Below "A/B", an element "x:C" gets the path "A/B/C", but just "C" if it has a document mode.
    // Transparent elements still add their name to the path of their children.
    const QString path = above.isEmpty() || ownDocument ? local : above + u'/' + local;
    // These two get no node of their own; their child elements hang directly on the parent node.
    const bool transparent = local == QLatin1String("ContainerDoc") || local == QLatin1String("DocBody");
    TXmlViewNode *own = transparent ? nullptr : addNode(parent, element);
    bool starts = false;
    if (local.compare(QLatin1String("TransitDeclaration"), Qt::CaseInsensitive) == 0) {
        addDocument(QStringLiteral("R.048"));
        starts = true;
    }
    // An element that declares a default namespace shows no attributes; its
    // document mode starts a document all the same.
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        if (xmlviewLocal(a.name()) == QLatin1String("DocumentModeID")) {
            addDocument(a.value());
            starts = true;
        }
    }
    // Attributes are added before the child elements and so come first among the children. They
    // pass no previous sibling and are never numbered; those of a transparent element go to the
    // root.
    if (element.attribute(QStringLiteral("xmlns")).isEmpty())
        for (int i = 0; i < attributes.count(); ++i)
            fill(addNode(own ? own : m_root.get(), attributes.item(i)), nullptr,
                 path + u'/' + xmlviewLocal(attributes.item(i).nodeName()));
    if (own) {
        fill(own, previous, path);
        // Must follow fill, because the button's caption may be the node's description.
        if (starts) {
            own->container = true;
            addButton(own, element);
        }
    }
    TXmlViewNode *below = own ? own : parent;
    TXmlViewNode *before = nullptr;
    for (QDomNode c = element.firstChild(); !c.isNull(); c = c.nextSibling())
        if (c.isElement())
            before = buildElement(c.toElement(), below, before, path);
    return own;
}

// Copies the facts of the DOM node and the current document into the tree node. Its node member
// must be set and m_docIds must not be empty.
void TXmlViewTree::fill(TXmlViewNode *node, TXmlViewNode *previous, const QString &path)
{
    TXmlViewSchema &schema = TXmlViewSchema::Current();
    const TRecDocID &doc = m_docIds.last();
    node->config = doc.config;
    node->docKind = doc.docKind;
    const QDomNode &xml = node->node;
    node->nodeType = xml.nodeType();
    node->name = xmlviewLocal(xml.nodeName());
    node->prefix = xmlviewPrefix(xml.nodeName());
    if (xml.isElement()) {
        // An element without child elements counts as text even when it is empty, so a value can
        // be typed into it.
        bool textOnly = true;
        for (QDomNode c = xml.firstChild(); !c.isNull() && textOnly; c = c.nextSibling())
            textOnly = !c.isElement();
        node->hasText = textOnly;
    }
    node->path = path;
    if (!node->path.isEmpty())
        node->description = schema.NodeDesc(node->config, node->path);
    // Only neighbours of the same name are numbered, and the first gets its number when the second
    // arrives. Three Goods in a row end as 1, 2 and 3, whereas Goods, Other, Goods all keep 0.
    if (previous && previous->name == node->name) {
        // a node without a description stays without one (a document of no known kind)
        if (previous->number == 0) {
            previous->number = 1;
            if (!previous->description.isEmpty())
                previous->description += QStringLiteral(" [1]");
        }
        node->number = previous->number + 1;
        if (!node->description.isEmpty())
            node->description += QStringLiteral(" [%1]").arg(node->number);
    } else {
        node->number = 0;
        m_docIds.last().lastDescription = node->description;
    }
    QString value;
    if (xml.isAttr())
        value = xml.toAttr().value();
    else if (node->hasText)
        value = xml.toElement().text();
    // An empty value skips the Python call.
    node->value = value.isEmpty() ? value : schema.Unescape(value);
}

void TXmlViewTree::addButton(TXmlViewNode *node, const QDomElement &element)
{
    const QString local = xmlviewLocal(element.tagName());
    TArrBtn button;
    button.caption = XmlViewKindCaption(local);
    if (button.caption.isEmpty())
        button.caption = node->description;
    button.node = node;
    button.docKind = m_docIds.last().docKind;
    button.hint = element.tagName();
    button.imageIndex = XmlViewKindImage(local);
    // Compares with the last button only, so a different caption in between restarts the
    // numbering. The number stays out of the caption, which lets a third equal button still match
    // the second.
    if (!m_buttons.isEmpty() && m_buttons.last().caption == button.caption) {
        TArrBtn &last = m_buttons.last();
        if (last.number == 0)
            last.number = 1;
        button.number = last.number + 1;
    }
    m_buttons.append(button);
}

// The search begins at the second button, so the first one is never removed. The numbers of the
// remaining buttons do not change.
void TXmlViewTree::RemoveButtonOf(const TXmlViewNode *node)
{
    for (qsizetype i = 1; i < m_buttons.size(); ++i)
        if (m_buttons.at(i).node == node) {
            m_buttons.removeAt(i);
            return;
        }
}

// Lists each node before its children, in document order, without the root. It walks the children
// and not the rows, so hidden attributes are included.
QList<TXmlViewNode *> TXmlViewTree::AllNodes() const
{
    QList<TXmlViewNode *> all;
    std::function<void(TXmlViewNode *)> walk = [&](TXmlViewNode *n) {
        for (const auto &c : n->children) {
            all.append(c.get());
            walk(c.get());
        }
    };
    walk(m_root.get());
    return all;
}

// Swaps what columns 0 and 2 show. The set of rows stays the same, so the row cache can be kept.
void TXmlViewTree::SetLanguage(bool on)
{
    beginResetModel();
    m_language = on;
    endResetModel();
}

void TXmlViewTree::SetShowAttributes(bool on)
{
    beginResetModel();
    m_attributes = on;
    // The cached rows were filtered with the old setting and would keep showing or hiding
    // attributes.
    m_rows.clear();
    endResetModel();
}

// Gives the visible children, computed on first demand. Two attributes and three elements make
// five rows, or three with attributes hidden. Code that changes a node's children must drop its
// entry here, or the rows go stale.
const std::vector<TXmlViewNode *> &TXmlViewTree::rowsOf(const TXmlViewNode *node) const
{
    auto found = m_rows.find(node);
    if (found != m_rows.end())
        return found->second;
    std::vector<TXmlViewNode *> rows;
    rows.reserve(node->children.size());
    for (const auto &c : node->children)
        if (m_attributes || !c->IsAttribute())
            rows.push_back(c.get());
    return m_rows.emplace(node, std::move(rows)).first->second;
}

// The internal pointer is the node put there by createIndex, so only indexes of this model may be
// passed.
TXmlViewNode *TXmlViewTree::NodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TXmlViewNode *>(index.internalPointer()) : nullptr;
}

// Invalid for the root, which has no parent, and for an attribute while attributes are hidden.
QModelIndex TXmlViewTree::IndexOf(const TXmlViewNode *node, int column) const
{
    if (!node || !node->parent)
        return {};
    const std::vector<TXmlViewNode *> &rows = rowsOf(node->parent);
    const auto at = std::find(rows.begin(), rows.end(), node);
    if (at == rows.end())
        return {};
    return createIndex(int(at - rows.begin()), column, const_cast<TXmlViewNode *>(node));
}

TXmlViewNode *TXmlViewTree::FindByXml(const QDomNode &xml) const
{
    // QDomNode equality means the same underlying node, not equal content. A transparent element
    // has no tree node and gives null.
    for (TXmlViewNode *n : AllNodes())
        if (n->node == xml)
            return n;
    return nullptr;
}

// Describes a node without pointers, so that it can be found again after a rebuild. The second
// Goods below its parent becomes the step "Goods", a tab and 1; the root is left out.
QStringList TXmlViewTree::PathOf(const TXmlViewNode *node)
{
    // each step: the name and the place among the siblings of that name
    QStringList steps;
    for (const TXmlViewNode *n = node; n && n->parent; n = n->parent) {
        int place = 0;
        for (const auto &c : n->parent->children) {
            if (c.get() == n)
                break;
            if (c->name == n->name && c->nodeType == n->nodeType)
                ++place;
        }
        steps.prepend(n->name + u'\t' + QString::number(place));
    }
    return steps;
}

TXmlViewNode *TXmlViewTree::FindByPath(const QStringList &names) const
{
    TXmlViewNode *at = m_root.get();
    for (const QString &step : names) {
        const QString name = step.section(u'\t', 0, 0);
        int place = step.section(u'\t', 1, 1).toInt();
        TXmlViewNode *next = nullptr;
        // The count drops only on a matching name, since the name is tested first. With place 1,
        // the first match lowers it to 0 and the second is taken.
        for (const auto &c : at->children)
            if (c->name == name && place-- == 0) {
                next = c.get();
                break;
            }
        // One missing step fails the whole path; no nearest ancestor is offered.
        if (!next)
            return nullptr;
        at = next;
    }
    // An empty path ends at the root, which is not a visible node.
    return at == m_root.get() ? nullptr : at;
}

QString TXmlViewTree::ColumnText(const TXmlViewNode *node, int column) const
{
    switch (column) {
    case 0:
        if (m_language)
            return node->description.isEmpty() ? node->name : node->description;
        // The number is added here because name never contains it, while fill has already put it
        // into the description.
        return node->number ? node->name + QStringLiteral(" [%1]").arg(node->number) : node->name;
    case 1:
        return node->value;
    case 2:
        if (m_language)
            return node->name;
        return node->description.isEmpty() ? node->name : node->description;
    default:
        return QString();
    }
}

bool TXmlViewTree::SetValue(TXmlViewNode *node, const QString &text)
{
    // Everything that flags does not offer for editing is refused here too, so direct callers obey
    // the same rule. Unchanged text also gives false, and the node is not marked as changed.
    if (!node || node->IsAttribute() || !node->hasText || node->HasChildElements() || text == node->value)
        return false;
    node->value = text;
    node->changed = true;
    QDomElement element = node->node.toElement();
    for (QDomNode c = element.firstChild(); !c.isNull();) {
        // The next sibling is taken first, because a removed node no longer leads to one.
        const QDomNode next = c.nextSibling();
        element.removeChild(c);
        c = next;
    }
    // The node keeps the plain text and the document gets the escaped form. Empty text adds no
    // text node and leaves the element empty.
    const QString escaped = TXmlViewSchema::Current().Escape(text);
    if (!escaped.isEmpty())
        element.appendChild(element.ownerDocument().createTextNode(escaped));
    // A node without a visible row has no index and needs no repaint, but ValueChanged is still
    // emitted, after the document holds the new text.
    const QModelIndex at = IndexOf(node, 1);
    if (at.isValid())
        Q_EMIT dataChanged(at.siblingAtColumn(0), at.siblingAtColumn(2));
    Q_EMIT ValueChanged(node);
    return true;
}

QModelIndex TXmlViewTree::index(int row, int column, const QModelIndex &parent) const
{
    const TXmlViewNode *owner = parent.isValid() ? NodeOf(parent) : m_root.get();
    const std::vector<TXmlViewNode *> &rows = rowsOf(owner);
    if (row < 0 || size_t(row) >= rows.size() || column < 0 || column > 3)
        return {};
    return createIndex(row, column, rows.at(size_t(row)));
}

QModelIndex TXmlViewTree::parent(const QModelIndex &child) const
{
    // Nodes directly below the hidden root are top level for the view, so their parent index is
    // invalid. Other parents are reported in column 0, the only column in which rowCount gives
    // children.
    const TXmlViewNode *node = NodeOf(child);
    if (!node || !node->parent || node->parent == m_root.get())
        return {};
    return IndexOf(node->parent, 0);
}

int TXmlViewTree::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TXmlViewNode *owner = parent.isValid() ? NodeOf(parent) : m_root.get();
    return int(rowsOf(owner).size());
}

int TXmlViewTree::columnCount(const QModelIndex &) const
{
    return 4;
}

QVariant TXmlViewTree::data(const QModelIndex &index, int role) const
{
    const TXmlViewNode *node = NodeOf(index);
    if (!node)
        return {};
    // Decides the look: nodes with child elements are bold, underlined and blue on white, the
    // others have a pale grey background. Attributes alone do not make a branch.
    const bool branch = node->HasChildElements();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return ColumnText(node, index.column());
    case Qt::ToolTipRole:
        // Shows whichever of name and description the column does not stand for under the current
        // language setting.
        switch (index.column()) {
        case 0:
            return m_language ? node->name : node->description;
        case 1:
            return node->value;
        case 2:
            return m_language ? node->description : node->name;
        default:
            return {};
        }
    case Qt::FontRole:
        if (branch) {
            QFont font;
            font.setBold(true);
            font.setUnderline(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        return branch ? QVariant(QBrush(QColor(32, 32, 188))) : QVariant();
    case Qt::BackgroundRole:
        return QBrush(branch ? QColor(Qt::white) : QColor(246, 246, 247));
    default:
        return {};
    }
}

QVariant TXmlViewTree::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        static const QStringList titles = {QStringLiteral("Теги"), QStringLiteral("Значение"),
                                           QStringLiteral("Название"), QStringLiteral("×")};
        // A section outside the list gives an empty string, as value() checks the range.
        return titles.value(section);
    }
    if (role == Qt::ToolTipRole && section == 3)
        return QStringLiteral("Закрыть файл");
    return {};
}

Qt::ItemFlags TXmlViewTree::flags(const QModelIndex &index) const
{
    const TXmlViewNode *node = NodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The same conditions as in SetValue; change both together, or the view opens an editor whose
    // text is then refused.
    if (index.column() == 1 && !node->IsAttribute() && node->hasText && !node->HasChildElements())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TXmlViewTree::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != 1)
        return false;
    // A null node from an invalid index is refused by SetValue, which also emits dataChanged, so
    // nothing is emitted here.
    return SetValue(NodeOf(index), value.toString());
}

} // namespace zrnxmlview
