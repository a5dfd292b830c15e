// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmlsoap/pyexchange_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtXml/QDomDocument>

#include <memory>
#include <unordered_map>
#include <vector>

// The viewer's classes stay inside the module (zrnxmldocs has a window of the same name).
namespace zrnxmlview {

// What the XML viewer of zrnxmlview stands on: the record of every tree node,
// the document kinds with their buttons, the schema facts the scripts answer
// (gtd.modules.xmlview.xsdutils, gtd.xmlmap.nodedesc) and the tree model the
// window shows. Main thread, under the interpreter's lock for the scripts'
// calls.

// The configuration of one document kind: the scripts' object answered by
// get_docidconfig, kept for the module's life (one per identifier).
struct TpyXMLTreeX
{
    TPyObject config;
    QString docId;
};

// The schema facts of a document kind as the viewer asks them. The default
// answers come from the scripts; a test or a benchmark may put its own.
class PYEXCHANGE_EXPORT TXmlViewSchema
{
public:
    virtual ~TXmlViewSchema() = default;
    // The kind's configuration (cached per identifier; null for an empty one).
    virtual TpyXMLTreeX *DocIdConfig(const QString &docId);
    virtual QString NodeDesc(TpyXMLTreeX *config, const QString &path);
    virtual QString Escape(const QString &text);
    virtual QString Unescape(const QString &text);
    virtual int ListCount(TpyXMLTreeX *config, const QString &path);
    virtual QString ChildName(TpyXMLTreeX *config, const QString &path, int i);
    virtual QString MaxOccurs(TpyXMLTreeX *config, const QString &path, int i);
    virtual QString NodeAnnotation(TpyXMLTreeX *config, const QString &path, int i);
    virtual bool IsComplexType(TpyXMLTreeX *config, const QString &path, const QString &docId, int i);
    virtual QString XsdFile(TpyXMLTreeX *config, const QString &path, const QString &docId);
    virtual QString Prefix(const QString &path, const QString &docId, const QString &xsdFile);
    virtual qlonglong Handle();

    // For the length of a tree's build the two functions called for every
    // node are looked up once (Finish drops them again).
    void Prepare();
    void Finish();

    // The schema the viewer uses (the scripts' unless one was set); a null
    // argument puts the scripts' back.
    static TXmlViewSchema &Current();
    static void SetCurrent(std::unique_ptr<TXmlViewSchema> schema);

private:
    TPyObject m_nodeDesc;
    TPyObject m_unescape;
};

// One node of the tree.
struct PYEXCHANGE_EXPORT TXmlViewNode
{
    QDomNode node;
    int nodeType = 0; // QDomNode::NodeType
    bool hasText = false;
    bool container = false;
    QString prefix; // "cat_ru:" or empty
    QString path;
    QString name;
    QString value;
    QString description;
    int number = 0;
    TpyXMLTreeX *config = nullptr;
    QString docKind;
    bool changed = false;

    TXmlViewNode *parent = nullptr;
    std::vector<std::unique_ptr<TXmlViewNode>> children;
    bool IsAttribute() const { return nodeType == QDomNode::AttributeNode; }
    bool HasChildElements() const;
};

struct TRecDocID
{
    TpyXMLTreeX *config = nullptr;
    QString docKind;
    QString lastDescription;
};

struct TArrBtn
{
    int number = 0;
    QString caption;
    TXmlViewNode *node = nullptr;
    QString docKind;
    QString hint; // the element's name
    int imageIndex = -1;
};

struct TRecNodeChild
{
    QString name;
    QString annotation;
    QString maxOccurs;
    QString prefix;
    bool enabled = true;
};

// The caption of a document button by its element's name; empty when the
// table has none (the description is used then).
PYEXCHANGE_EXPORT QString XmlViewKindCaption(const QString &elementName);
// The button's picture in the tree's image list (-1: none).
PYEXCHANGE_EXPORT int XmlViewKindImage(const QString &elementName);
// The initials of a text, and a text shortened to a limit with them.
PYEXCHANGE_EXPORT QString XmlViewInitials(const QString &text);
PYEXCHANGE_EXPORT QString XmlViewShorten(const QString &text, int limit);
// A menu caption shortened to the limit ("..": the first limit-2 characters).
PYEXCHANGE_EXPORT QString XmlViewShortenMenu(const QString &text, int limit);
// The caption a button shows: " " and the caption within 20 characters, the
// number in brackets for numbered buttons.
PYEXCHANGE_EXPORT QString XmlViewButtonText(const TArrBtn &button);

// The tree of one loaded document as the window's QTreeView shows it: the
// columns "Теги", "Значение", "Название" and the close column; attributes are
// rows only while ShowAttributes() is on.
class PYEXCHANGE_EXPORT TXmlViewTree : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TXmlViewTree(QObject *owner = nullptr);
    ~TXmlViewTree() override;

    // Builds the tree from the document (which must outlive the tree or the next Build).
    void Build(const QDomDocument &document);
    void Clear();

    const QList<TRecDocID> &DocIds() const { return m_docIds; }
    const QList<TArrBtn> &Buttons() const { return m_buttons; }
    void RemoveButtonOf(const TXmlViewNode *node);
    TXmlViewNode *Root() const { return m_root.get(); }
    // Every node in document order (attributes before the element's children).
    QList<TXmlViewNode *> AllNodes() const;

    bool LanguageOn() const { return m_language; }
    void SetLanguage(bool on);
    bool ShowAttributes() const { return m_attributes; }
    void SetShowAttributes(bool on);

    TXmlViewNode *NodeOf(const QModelIndex &index) const;
    QModelIndex IndexOf(const TXmlViewNode *node, int column = 0) const;
    TXmlViewNode *FindByXml(const QDomNode &xml) const;
    // The node at the names from the top (each matched among the previous one's children).
    TXmlViewNode *FindByPath(const QStringList &names) const;
    static QStringList PathOf(const TXmlViewNode *node);
    // The text of a column as shown.
    QString ColumnText(const TXmlViewNode *node, int column) const;
    // A new text of an element's value: the node is marked changed and the XML gets escape(text).
    bool SetValue(TXmlViewNode *node, const QString &text);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

Q_SIGNALS:
    void ValueChanged(TXmlViewNode *node);

private:
    TXmlViewNode *buildElement(const QDomElement &element, TXmlViewNode *parent, TXmlViewNode *previous,
                               const QString &above);
    TXmlViewNode *addNode(TXmlViewNode *parent, const QDomNode &xml);
    void fill(TXmlViewNode *node, TXmlViewNode *previous, const QString &path);
    void addDocument(const QString &kind);
    void addButton(TXmlViewNode *node, const QDomElement &element);
    const std::vector<TXmlViewNode *> &rowsOf(const TXmlViewNode *node) const;

    std::unique_ptr<TXmlViewNode> m_root;
    QList<TRecDocID> m_docIds;
    QList<TArrBtn> m_buttons;
    bool m_language = true;
    bool m_attributes = false;
    bool m_utf8 = false;
    mutable std::unordered_map<const TXmlViewNode *, std::vector<TXmlViewNode *>> m_rows;
};

} // namespace zrnxmlview
