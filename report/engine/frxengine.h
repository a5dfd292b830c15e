// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

class TfrxExprContext;
class TfrxExpressionCache;
class TfrxReport;

// What the host may add to a preparation.
struct TfrxPrepareHooks
{
    // A name the template asks for that the report does not know (the host's
    // report values); false when the host has none of that name either.
    std::function<bool(const QString &name, QVariant &value)> getValue;
    // A function the report neither declares nor has built in, with its
    // arguments evaluated and the report's context for expressions inside
    // them; false when the host has none of that name either.
    std::function<bool(const QString &name, const QVariantList &args, TfrxExprContext &context,
                       QVariant &value)>
        userFunction;
    // Called as each page is started, with its number (from 1).
    std::function<void(int page)> progress;
    // Parsed expressions kept between preparations of one template (a
    // parsed expression depends on its text alone); null: one for this run.
    TfrxExpressionCache *expressions = nullptr;
};

// Prepares the report into its prepared pages (cleared first) and answers their
// count: the pages of the template in order, each with its title, page header
// and footer, data bands over their data sets (master, detail and sub-detail,
// with headers, footers, groups and filters; bands without a data set print
// RowCount times), summary; bands stretch to their memos and are split across
// pages when they allow it; two passes when the report asks for them, so that
// TotalPages# is known. Script handlers run before and after each object.
// The objects' design state (texts, visibility, size) is restored afterwards.
// Raises EZRNError for a template that names an unknown data set, field,
// function or handler, for a failed host function and for a recursion.
PRINTING_EXPORT int PrepareReport(TfrxReport &report, const TfrxPrepareHooks &hooks = {});
