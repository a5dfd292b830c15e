// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/addinfonodes.h"

#include <algorithm>
#include <vector>

// Keeps the additional-information tree as one flat list in display order, where depth is carried
// by the Level of each node and the deeper nodes after a node are its descendants. A sign text is
// split into up to four one-character signs, and a node built from an empty sign text has none.
// The list owns its nodes: adding and inserting return plain pointers that stay valid until that
// node is dropped, while deleting hands ownership to the caller. The sibling checks scan the list
// from an index, so they rely on nodes being added in display order.
TSigns::TSigns(const QString &text)
    : Sign1(text.mid(0, 1)), Sign2(text.mid(1, 1)), Sign3(text.mid(2, 1)), Sign4(text.mid(3, 1))
{}

QString TSigns::GetSign(int n) const
{
    switch (n) {
    case 1:
        return Sign1;
    case 2:
        return Sign2;
    case 3:
        return Sign3;
    case 4:
        return Sign4;
    default:
        return {};
    }
}

int TSigns::SetCount() const
{
    int n = 0;
    // Counting stops at the first gap: signs "A", "", "C" give 1, although IsEmpty is false for
    // them.
    while (n < 4 && !GetSign(n + 1).isEmpty())
        ++n;
    return n;
}

bool TSigns::AllSet() const
{
    return !Sign1.isEmpty() && !Sign2.isEmpty() && !Sign3.isEmpty() && !Sign4.isEmpty();
}

bool TSigns::IsEmpty() const
{
    return Sign1.isEmpty() && Sign2.isEmpty() && Sign3.isEmpty() && Sign4.isEmpty();
}

int TSigns::Compare(const TSigns *other) const
{
    if (!other)
        return -1;
    const int mine = SetCount(), theirs = other->SetCount();
    // Differing signs give -1 in both directions, so the result tells a match from a mismatch and
    // cannot be used for sorting. "12" against "13" gives -1, "12" against "123" gives 2.
    for (int i = 1; i <= std::min(mine, theirs); ++i)
        if (GetSign(i) != other->GetSign(i))
            return -1;
    return mine == theirs ? 0 : 2;
}

QString SignsText(const TSigns *signs)
{
    return signs ? signs->Sign1 + signs->Sign2 + signs->Sign3 + signs->Sign4 : QString();
}

bool AllSignsEmpty(const TSigns *signs)
{
    return !signs || signs->IsEmpty();
}

TNodeAI::TNodeAI(const QString &code, const QString &name, int level, int reason,
                 std::unique_ptr<TSigns> signs, const QString &fullName)
    : Code(code), Name(name), FullName(fullName), Signs(std::move(signs)), Level(level), Reason(reason)
{}

QString GetAddInfoNodeText(const TNodeAI *node)
{
    if (!node)
        return {};
    return node->Level == 1 ? node->Code : SignsText(node->Signs.get());
}

QString GetAddInfoNodeName(const TNodeAI *node)
{
    return node ? node->Name : QString();
}

namespace {

std::vector<std::unique_ptr<TNodeAI>> &AddInfoNodeList()
{
    static std::vector<std::unique_ptr<TNodeAI>> s_nodes;
    return s_nodes;
}

std::unique_ptr<TNodeAI> AddInfoMakeNode(const QString &code, const QString &name, int level, int reason,
                                         const QString &signs, const QString &fullName)
{
    return std::make_unique<TNodeAI>(code, name, level, reason,
                                     signs.isEmpty() ? nullptr : std::make_unique<TSigns>(signs), fullName);
}

} // namespace

void ResetAddInfoNodes()
{
    AddInfoNodeList().clear();
}

TNodeAI *AddAddInfoNode(const QString &code, const QString &name, int level, int reason, const QString &signs,
                        const QString &fullName)
{
    auto &nodes = AddInfoNodeList();
    nodes.push_back(AddInfoMakeNode(code, name, level, reason, signs, fullName));
    return nodes.back().get();
}

TNodeAI *InsertAddInfoNode(int index, const QString &code, const QString &name, int level, int reason,
                           const QString &signs, const QString &fullName)
{
    auto &nodes = AddInfoNodeList();
    // A negative index inserts at the front and one past the end appends.
    index = std::clamp(index, 0, int(nodes.size()));
    return nodes.insert(nodes.begin() + index, AddInfoMakeNode(code, name, level, reason, signs, fullName))
        ->get();
}

std::unique_ptr<TNodeAI> DeleteAddInfoNode(int index)
{
    auto &nodes = AddInfoNodeList();
    if (index < 0 || index >= int(nodes.size()))
        return nullptr;
    // The pointer is moved out first, since erasing the slot would otherwise destroy the node.
    std::unique_ptr<TNodeAI> node = std::move(nodes[index]);
    nodes.erase(nodes.begin() + index);
    return node;
}

TNodeAI *GetAddInfoNode(int index)
{
    const auto &nodes = AddInfoNodeList();
    return index >= 0 && index < int(nodes.size()) ? nodes[index].get() : nullptr;
}

int AddInfoNodeCount()
{
    return int(AddInfoNodeList().size());
}

bool IsLastSibling(int index)
{
    const TNodeAI *node = GetAddInfoNode(index);
    if (!node)
        return true;
    // The loop ends when GetAddInfoNode returns null past the end. With levels 1, 2, 3, 2, index 1
    // skips the deeper node and finds its sibling, giving false, while index 2 meets a shallower
    // node and gives true.
    for (int i = index + 1; const TNodeAI *next = GetAddInfoNode(i); ++i) {
        if (next->Level == node->Level)
            return false;
        if (next->Level < node->Level)
            return true;
    }
    return true;
}

bool IsLastAtLevel(int before, int level)
{
    if (level <= 1)
        return true;
    // The entry at `before` itself is not looked at. Indexes past the end yield null and are
    // passed over.
    for (int i = before - 1; i >= 0; --i)
        if (const TNodeAI *node = GetAddInfoNode(i); node && node->Level == level)
            return IsLastSibling(i);
    return true;
}
