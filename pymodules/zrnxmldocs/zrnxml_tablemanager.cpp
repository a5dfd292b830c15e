// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/zrnxml_tablemanager.h"

#include "pymodules/common/pyevents.h"
#include "pymodules/common/pywrap.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"
#include "pymodules/zrnxmldocs/zrntree.h"

using namespace XTree;

namespace {

// Links a Qt grid to a Python table manager. CreateTableManager builds the script object first and
// then the C++ manager, whose constructor hands a wrapper of itself to the script. From then on
// the script fills the grid through ClearTree, AddColumn and AddElement, while questions about
// cells travel back to it as record and column numbers. The grid is held by a weak pointer, so
// grid operations do nothing once it is gone.
const QString &tableManagerModule()
{
    static const QString name = QStringLiteral("gtd.modules.xmldocs.tablemanager");
    return name;
}

QVariant tableManagerArg(const QVariant &value)
{
    // The exact type id is tested as well, because canConvert alone would also accept a type that
    // merely has a registered conversion.
    if (value.canConvert<TPyObject>() && value.typeId() == qMetaTypeId<TPyObject>())
        return Arg(value.value<TPyObject>());
    return value;
}

} // namespace

TTreeManager::TTreeManager(TZRNTree *grid, const TPyObject &scriptManager, bool showRequired)
    : m_grid(grid), m_script(scriptManager), m_showRequired(showRequired)
{
    // the wrapper goes to the script, which keeps it; the manager keeps no reference
    const TPyObject wrapper = PyWrapObject(this, TPyOwnership::Borrowed);
    Call(m_script, QStringLiteral("set_treemanager"), {Arg(wrapper)});
}

TTreeManager::~TTreeManager() = default;

void TTreeManager::FillTree()
{
    Call(m_script, QStringLiteral("filltree"));
    // Set only after the script call returns, so a fill that raised is tried again in full by the
    // next RecordChanged.
    m_filled = true;
}

void TTreeManager::ClearTree(bool all)
{
    // These are raw pointers to rows the grid made, so they are dropped before the grid clears,
    // and also when the grid no longer exists.
    m_rows.clear();
    if (!m_grid)
        return;
    m_grid->Clear();
    if (all)
        m_grid->ClearColumns();
}

void TTreeManager::BeginUpdate()
{
    if (m_grid)
        m_grid->BeginUpdate();
}

void TTreeManager::EndUpdate()
{
    if (m_grid)
        m_grid->EndUpdate();
}

void TTreeManager::AddColumn(const QString &Title, int awidth, bool visible)
{
    if (m_grid)
        m_grid->AddColumn(Title, awidth, visible);
}

void TTreeManager::AddButtonColumn(const QString &, int)
{
    ++m_buttonColumns;
}

void TTreeManager::AddElement(const QVariant &e)
{
    if (!m_grid)
        return;
    TZRNTreeRow *row = m_grid->AddChild(nullptr);
    auto data = std::make_shared<TXMLEditNodeData>();
    data->Node = e.typeId() == qMetaTypeId<TPyObject>() ? e.value<TPyObject>() : TPyObject::fromVariant(e);
    data->Manager = this;
    row->Record = std::move(data);
    // The position in this list is the index getnode takes: the first element added after
    // ClearTree is 0.
    m_rows.push_back(row);
}

QString TTreeManager::get_node_text(int recno, int columnindex)
{
    // The script counts one column less than the caller: 1 is sent as 0.
    return CallText(m_script, QStringLiteral("get_node_text"), {recno, columnindex - 1});
}

QVariant TTreeManager::get_node_edit(int recno, int columnindex)
{
    return Arg(Call(m_script, QStringLiteral("get_node_edit"), {recno, columnindex - 1}));
}

bool TTreeManager::can_node_edit(int recno, int columnindex)
{
    return CallBool(m_script, QStringLiteral("can_node_edit"), {recno, columnindex});
}

int TTreeManager::get_node_index(int recno, const QVariant &node)
{
    return int(CallInt(m_script, QStringLiteral("get_node_index"), {recno, tableManagerArg(node)}));
}

QString TTreeManager::get_display_text(int recno, int columnindex, const QVariant &node)
{
    return CallText(m_script, QStringLiteral("get_display_text"),
                    {recno, columnindex, tableManagerArg(node)});
}

void TTreeManager::RecordChanged()
{
    // The flag keeps fillrecords from reaching a script that has not yet done its full fill.
    if (m_filled)
        Call(m_script, QStringLiteral("fillrecords"));
    else
        FillTree();
    if (m_grid)
        m_grid->viewport()->update();
}

void TTreeManager::setShowRequired(bool value)
{
    // Stored before the call, so a script that reads getShowRequired while handling it already
    // sees the new value.
    m_showRequired = value;
    Call(m_script, QStringLiteral("set_showrequired"), {value});
}

void TTreeManager::ButtonClick(int ColumnIndex, int RecNo)
{
    Call(m_script, QStringLiteral("buttonclick"), {ColumnIndex, RecNo});
}

bool TTreeManager::same_data(const QVariant &e)
{
    return CallBool(m_script, QStringLiteral("same_data"), {tableManagerArg(e)});
}

TZRNTreeRow *TTreeManager::getnode(int index) const
{
    return index >= 0 && index < int(m_rows.size()) ? m_rows[size_t(index)] : nullptr;
}

void TTreeManager::SetTableRoot(const TPyObject &root)
{
    // The root must be replaced before RecordChanged, which makes the script read its records
    // again.
    m_script.setAttr(QStringLiteral("node"), Arg(root));
    RecordChanged();
}

TTreeManager *CreateTableManager(const TPyObject &root, const QString &name, const QVariant &parentManager,
                                 bool showRequired, TZRNTree *grid)
{
    const TPyObject script =
        Call(TPyObject::import(tableManagerModule()), QStringLiteral("create_table_manager"),
             {Arg(root), name, parentManager, showRequired});
    // No parent is set and the script's wrapper only borrows the object, so deleting it is left to
    // the caller.
    return new TTreeManager(grid, script, showRequired);
}

TTreeManager *CreateSubTableManager(const TPyObject &root, const TPyObject &document, const TPyObject &editor,
                                    TZRNTree *grid, const QString &name)
{
    const TPyObject dummy = Call(TPyObject::import(tableManagerModule()),
                                 QStringLiteral("create_dummy_manager"), {Arg(document), Arg(editor)});
    return CreateTableManager(root, name, Arg(dummy), false, grid);
}
