// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

class TDataSet;
class TField;

// A dataset filter text: comparisons of fields with literals or other fields
// (=, <>, <, >, <=, >=, IS [NOT] NULL) joined by AND, OR, NOT and parentheses.
// Field names may be written in brackets; texts in single quotes ('' inside).
// A text ending in "*" compares as a prefix unless foNoPartialCompare is set.
// Parse errors raise EDatabaseError. Internal to the engine.
class TFilterExpr
{
public:
    static std::unique_ptr<TFilterExpr> Parse(const QString &text, TDataSet *dataSet);
    ~TFilterExpr();
    bool Matches(TFilterOptions options) const;

    struct TNode;

private:
    TFilterExpr() = default;
    std::unique_ptr<TNode> m_root;
};
