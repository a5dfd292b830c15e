// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QString>

#include <array>
#include <memory>

// The tree of the additional customs information of a code: a code node
// (level 1) opens into the sign sequences of its additional four-sign codes,
// one sign per level. The nodes are kept in one program-wide list in display
// order. Main thread only.

// The four one-character signs of an additional-information entry.
class REFERENCE_EXPORT TSigns
{
public:
    TSigns() = default;
    // The first four characters of the text, one sign each; missing ones stay empty.
    explicit TSigns(const QString &text);

    // Sign n (1..4); empty outside that range.
    QString GetSign(int n) const;
    // The number of leading non-empty signs (0..4).
    int SetCount() const;
    int FilledCount() const { return SetCount(); }
    bool AllSet() const;
    bool IsEmpty() const;
    // -1 when `other` is missing or a sign differs within the shorter filled
    // count; 0 when equal; 2 when the signs agree over the shorter filled count
    // but the filled counts differ.
    int Compare(const TSigns *other) const;

    QString Sign1, Sign2, Sign3, Sign4;
};

// The four signs joined; empty without signs.
REFERENCE_EXPORT QString SignsText(const TSigns *signs);
// True when there are no signs or every sign is empty.
REFERENCE_EXPORT bool AllSignsEmpty(const TSigns *signs);

// One node of the tree: a code node carries no signs, a sign node its
// leading signs. `Name` is the short name (the code's KR_NAIM for a code node).
class REFERENCE_EXPORT TNodeAI
{
public:
    TNodeAI(const QString &code, const QString &name, int level, int reason, std::unique_ptr<TSigns> signs,
            const QString &fullName);

    QString Code;
    QString Name;
    QString FullName;
    std::unique_ptr<TSigns> Signs;
    int Flag = 0;
    int Level = 1;
    int Reason = 0;
    bool Expanded = false;
};

// The code for a level-1 node, else its signs joined; empty without a node.
REFERENCE_EXPORT QString GetAddInfoNodeText(const TNodeAI *node);
REFERENCE_EXPORT QString GetAddInfoNodeName(const TNodeAI *node);

// --- the program-wide node list ---
// Creates the list once, then empties it.
REFERENCE_EXPORT void ResetAddInfoNodes();
inline void ClearAddInfoNodes()
{
    ResetAddInfoNodes();
}
// `signs`: the sign text (empty: a node without signs).
REFERENCE_EXPORT TNodeAI *AddAddInfoNode(const QString &code, const QString &name, int level, int reason,
                                         const QString &signs, const QString &fullName);
REFERENCE_EXPORT TNodeAI *InsertAddInfoNode(int index, const QString &code, const QString &name, int level,
                                            int reason, const QString &signs, const QString &fullName);
// Takes the entry out of the list and hands it to the caller (dropping it frees it).
REFERENCE_EXPORT std::unique_ptr<TNodeAI> DeleteAddInfoNode(int index);
// The node at the index; null outside the list.
REFERENCE_EXPORT TNodeAI *GetAddInfoNode(int index);
REFERENCE_EXPORT int AddInfoNodeCount();
// True when no later node of the same level follows before a shallower one.
REFERENCE_EXPORT bool IsLastSibling(int index);
// True for level 1 or less; otherwise IsLastSibling of the nearest node of
// that level before `before` (true when there is none).
REFERENCE_EXPORT bool IsLastAtLevel(int before, int level);
