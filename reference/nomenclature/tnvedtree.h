// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/reference_global.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <optional>
#include <vector>

class TcdsQuery;
class TcdsTable;
class TDataSet;
class TField;

// The nomenclature as a tree: versions at the top, then sections, groups,
// headings and codes, read level by level from the flat table TnvTree (the
// children of a row of level L are the rows of level L + 1 between its ID and
// its next sibling's). Main thread only.

// One node, owned by whoever receives it from a node list.
class REFERENCE_EXPORT TTnvNode
{
public:
    // Reads the code's name, dates and remark from Tnved4 of `dm_tnved` and
    // puts the validity phrase before the text.
    TTnvNode(int level, int tag, int id, int version, const QString &code, const QString &groupPrefix,
             const QString &text, const QString &linkId, const QString &name);
    // ID, VERSION, CODE, TEXT and LINKID of the current row; with `goods`
    // (KR_NAIM, DBEGIN, DEND, PRIM2 of the code, or no row) no query runs.
    static std::unique_ptr<TTnvNode> CreateFromRow(int level, int tag, const QString &groupPrefix,
                                                   TDataSet *row, TDataSet *goods = nullptr);
    // The fields CreateFromRow reads, found once for the rows of a list.
    struct TRowFields
    {
        TRowFields(TDataSet *row, TDataSet *goods);
        TField *level, *id, *version, *code, *text, *linkId;
        TDataSet *goods;
        TField *goodsCode, *name, *begin, *end, *remark; // null: not in the goods row
    };
    static std::unique_ptr<TTnvNode> CreateFromRow(int level, int tag, const QString &groupPrefix,
                                                   const TRowFields &fields);
    // The same columns of a row as the driver hands it over (ID, VERSION,
    // CODE, LEVEL, TEXT, LINKID, G4CODE, KR_NAIM, DBEGIN, DEND, PRIM2), found
    // once by name for the rows of the lists of one statement; the node is
    // the one CreateFromRow makes of the row in a dataset.
    struct TRowColumns
    {
        explicit TRowColumns(const QStringList &names);
        bool Complete() const;
        // The day of a cell, as TnvedValueDate reads it; the day of the last
        // text read is kept, since the codes of a heading mostly share theirs.
        TDateTime Day(const QVariant &value);
        int level, id, version, code, text, linkId, goodsCode, name, begin, end, remark;

    private:
        QString m_dayText;
        TDateTime m_day = 0;
        bool m_dayRead = false;
    };
    // The cells of one of the driver's rows that its node is made of, copied
    // out of the row as it comes; the node is the one CreateFromRow makes of
    // the row in a dataset.
    struct TRowCells
    {
        int level = 0, id = 0, version = 0;
        QString code, text, linkId;
        bool goods = false; // the code's Tnved4 row was joined
        QString name, remark;
        TDateTime begin = 0, end = 0;
    };
    static TRowCells CellsOf(const QVariantList &row, TRowColumns &columns);
    static std::unique_ptr<TTnvNode> CreateFromCells(TRowCells &&cells);

    int Level;
    int Tag;
    int ID;
    QString Code;
    QString GroupKey;
    QString GroupPrefix;
    QString ShortName;
    TDateTime DateBegin = 0;
    TDateTime DateEnd = 0;
    int Version;
    int EndId = 0;
    QString Text;
    QString Remark;
    QString LinkId;

private:
    struct TGoods;
    TTnvNode(int level, int tag, int id, int version, QString code, QString groupPrefix, QString text,
             QString linkId, QString name, TGoods *goods);
    void ApplyGoods(TGoods &goods); // takes the goods row's texts
};

class REFERENCE_EXPORT TTnvedTree final : public TInterfacedObject<ITnvedTree>
{
public:
    explicit TTnvedTree(TcdsTable *table);
    ~TTnvedTree() override;
    HRESULT GetNodes(int level, bool showAll, ITnvedNodeList **list, TTnvNode *endNode,
                     TTnvNode *parent) override;

private:
    TcdsTable *m_table;
    // the columns of the driver's rows, named once: every list's statement
    // selects the same columns in the same order
    std::optional<TTnvNode::TRowColumns> m_columns;
};

// The rows of one expansion, with their codes' Tnved4 rows joined in the
// same query. Without showAll only nodes of the highest version that are in
// force today are handed out.
class REFERENCE_EXPORT TTnvedNodeList final : public TInterfacedObject<ITnvedNodeList>
{
public:
    TTnvedNodeList(std::unique_ptr<TcdsQuery> query, bool showAll, TTnvNode *endNode, TTnvNode *parent);
    // Over the nodes already made of the driver's rows.
    TTnvedNodeList(std::vector<std::unique_ptr<TTnvNode>> nodes, bool showAll, TTnvNode *endNode,
                   TTnvNode *parent);
    ~TTnvedNodeList() override;
    HRESULT Next(TTnvNode **node) override;

private:
    bool shown(const TTnvNode &node) const;
    std::unique_ptr<TcdsQuery> m_query;
    std::optional<TTnvNode::TRowFields> m_fields;
    std::vector<std::unique_ptr<TTnvNode>> m_nodes;
    std::size_t m_next = 0;
    TTnvNode *m_parent;
    TTnvNode *m_endNode;
    bool m_showAll;
    int m_maxVersion = 3;
    TDateTime m_today;
};

// The versions of the host's version manager, newest first.
class REFERENCE_EXPORT TTnvedVersionNodeList final : public TInterfacedObject<ITnvedNodeList>
{
public:
    TTnvedVersionNodeList();
    HRESULT Next(TTnvNode **node) override;

private:
    ComPtr<IZRNTnvedVersionList> m_versions;
};

// Whether a node of that validity is shown on the day: a single date drops
// it only after an expired end; a range keeps it inside; DBEGIN after DEND
// (a gap) keeps it outside the gap.
REFERENCE_EXPORT bool TnvNodeInForce(TDateTime dateBegin, TDateTime dateEnd, TDateTime today);
