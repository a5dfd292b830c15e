// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <vector>

class TZRNTree;
struct TZRNTreeRow;

// The bridge between an inline table's grid and the script's table manager
// (gtd.modules.xmldocs.tablemanager): the script fills the grid through the
// invokable methods below (it gets this object wrapped, with set_treemanager)
// and answers each cell's text and element. Columns from the left: the
// button columns (AddButtonColumn's count), the row header, the data columns.
// Script errors propagate. Main thread.
class XMLDOCS_EXPORT TTreeManager : public QObject
{
    Q_OBJECT

public:
    TTreeManager(TZRNTree *grid, const TPyObject &scriptManager, bool showRequired);
    ~TTreeManager() override;

    Q_INVOKABLE void FillTree();
    Q_INVOKABLE void ClearTree(bool all);
    Q_INVOKABLE void BeginUpdate();
    Q_INVOKABLE void EndUpdate();
    Q_INVOKABLE void AddColumn(const QString &Title, int awidth, bool visible);
    Q_INVOKABLE void AddButtonColumn(const QString &Title, int aImageIndex);
    Q_INVOKABLE void AddElement(const QVariant &e);
    Q_INVOKABLE QString get_node_text(int recno, int columnindex);
    Q_INVOKABLE QVariant get_node_edit(int recno, int columnindex);
    Q_INVOKABLE bool can_node_edit(int recno, int columnindex);
    Q_INVOKABLE int get_node_index(int recno, const QVariant &node);
    Q_INVOKABLE QString get_display_text(int recno, int columnindex, const QVariant &node);
    Q_INVOKABLE void RecordChanged();
    Q_INVOKABLE bool getShowRequired() const { return m_showRequired; }
    Q_INVOKABLE void setShowRequired(bool value);
    Q_INVOKABLE void ButtonClick(int ColumnIndex, int RecNo);
    Q_INVOKABLE bool same_data(const QVariant &e);

    // for the module only
    TZRNTreeRow *getnode(int index) const;
    void SetTableRoot(const TPyObject &root);
    int ButtonColumnCount() const { return m_buttonColumns; }
    bool Filled() const { return m_filled; }
    const TPyObject &ScriptManager() const { return m_script; }
    TZRNTree *Grid() const { return m_grid; }

private:
    QPointer<TZRNTree> m_grid;
    TPyObject m_script;
    bool m_showRequired = false;
    bool m_filled = false;
    int m_buttonColumns = 0;
    std::vector<TZRNTreeRow *> m_rows;
};

// A manager on the script's create_table_manager(root, name, parent, show
// required), imported on each call.
XMLDOCS_EXPORT TTreeManager *CreateTableManager(const TPyObject &root, const QString &name,
                                                const QVariant &parentManager, bool showRequired,
                                                TZRNTree *grid);
// create_dummy_manager(document, editor), then CreateTableManager on it.
XMLDOCS_EXPORT TTreeManager *CreateSubTableManager(const TPyObject &root, const TPyObject &document,
                                                   const TPyObject &editor, TZRNTree *grid,
                                                   const QString &name);
