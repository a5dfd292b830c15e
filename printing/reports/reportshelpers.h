// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the declaration's report classes share: the declaration data module,
// moving it to the declaration being printed, subsets and small queries of
// its tables, the answer of a report type's identifier and the application
// window's update bracket. Main thread only.

#include "data/client/cdstable.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/manager/zrn_reportintf.h"
#include "printing/prints_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

class Tdm;
class TcdsQuery;

// The declaration data module; raises when it is not made (defined beside the accompanying documents).
PRINTS_EXPORT Tdm &ReportsDm();
// Moves the data module to the declaration `nd` when another one is current.
PRINTS_EXPORT void ReportsLocateDecl(const QString &nd);
// The rows of a table whose first key fields hold the values, opened; raises when none can be made.
PRINTS_EXPORT std::unique_ptr<TcdsTable> ReportsSubset(TcdsTable *table, const QString &keyFields,
                                                       const TVarRecArray &values);
// A query on the database of `table` over the lines; the values are bound by
// name. The names in the lines are written as the schema spells them.
PRINTS_EXPORT std::unique_ptr<TcdsQuery> ReportsQuery(TcdsTable *table, const QStringList &lines,
                                                      const QVariantMap &values);
// The first column of the first row of the query as an integer; 0 for none or null.
PRINTS_EXPORT int ReportsQueryInt(TcdsTable *table, const QStringList &lines, const QVariantMap &values);
// Answers the report type's identifier for the document.
PRINTS_EXPORT bool ReportsAnswerType(REFIID iid, const GUID &type, IZRNDocument *document, void **object);

// The update bracket of the application window, closed however the work ends.
class PRINTS_EXPORT TReportsUpdateBracket
{
public:
    TReportsUpdateBracket();
    ~TReportsUpdateBracket();
    TReportsUpdateBracket(const TReportsUpdateBracket &) = delete;
    TReportsUpdateBracket &operator=(const TReportsUpdateBracket &) = delete;

private:
    ComPtr<IZRNUpdatable> m_updatable;
};
