// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "report/manager/zrn_reportintf.h"
#include "report/printing_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TfrxPreparedPages;

// The registered report types of a report manager in registration order,
// the batches made at the first need of the types (a batch that fails is
// made again at the next), and the document numbers. Main thread.
class PRINTING_EXPORT TReportTypeRegistry
{
public:
    using TSource = IZRNReportTypeSources::TReportTypeSource;

    int NewDocumentID() { return ++m_counter; }
    const QList<ComPtr<IZRNDocument>> &Types();
    void Register(IZRNDocument *document);
    bool AddSource(TSource source); // false for an empty source
    // The first type whose object answers `type`, or null.
    ComPtr<IZRNDocument> Find(REFIID type);
    void Clear();

private:
    // A batch still to make, or a type registered after one (kept in its
    // place, so that registering makes nothing).
    struct TPending
    {
        TSource source;
        ComPtr<IZRNDocument> document;
    };
    int m_counter = 0;
    QList<ComPtr<IZRNDocument>> m_types;
    QList<TPending> m_pending; // after m_types, in order
    bool m_making = false;
};

// Writes the pages to a temporary file beside the target and puts it in the
// target's place only when it is complete, so a failed export leaves no
// half-written file and the old one as it was. Raises EZRNError.
PRINTING_EXPORT void WriteReportPdf(const TfrxPreparedPages &pages, const QString &fileName,
                                    const QString &title, int copies = 1);
