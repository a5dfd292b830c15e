// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The report workplace of the report benchmarks: the report manager with the
// program's blanks, and the plain side of a comparison (a template loaded,
// the texts a preparation printed, plain sets of their rows).

#include "bench/benchworkplace.h"
#include "framework/core/hostserver.h"
#include "platform/db/clientdataset.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"
#include "printing/reports/reportsdata.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QHash>

#include <functional>
#include <memory>
#include <stdexcept>

// The report manager of a workplace as the program has it: the program's
// blanks, the host's report manager, the reports' data module.
class TBenchReportPlace
{
public:
    explicit TBenchReportPlace(TBenchDmWorkplace &wp) : m_wp(wp)
    {
        manager = MakeCom<TTestReportManager>();
        manager->Initialize();
        manager->SetBlanksFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Blanks/"));
        m_previousQuery = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IID_IZRNReportManager)
                return manager->QueryInterface(iid, object);
            return static_cast<IZRNServer *>(m_wp.server.get())->QueryInterface(iid, object);
        });
        dmReports = &m_reports;
    }
    ~TBenchReportPlace()
    {
        dmReports = nullptr;
        SetHostServerQuery(m_previousQuery);
        manager = nullptr;
    }
    TBenchReportPlace(const TBenchReportPlace &) = delete;
    TBenchReportPlace &operator=(const TBenchReportPlace &) = delete;

    // The document prepared and written to a PDF file of the workplace; its pages.
    int PreparePdf(IZRNDocument *document, IZRNArgs *args, const char *file, const QString &title)
    {
        const std::shared_ptr<TfrxPreparedPages> pages = manager->PrepareDocument(document, args);
        ExportFrxToPdf(*pages, m_wp.path(QLatin1String(file)), title);
        return pages->Count();
    }

    ComPtr<TTestReportManager> manager;

private:
    TBenchDmWorkplace &m_wp;
    THostServerQuery m_previousQuery;
    TdmReports m_reports;
};

// The template of a blank file.
inline std::unique_ptr<TfrxReport> BenchLoadTemplate(const QString &file)
{
    auto report = std::make_unique<TfrxReport>();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no template " + file.toStdString());
    LoadReportFromXml(*report, f.readAll(), file);
    return report;
}

// The texts of the prepared memos by name, in the order they were printed,
// of the pages [from, to) (to -1: the last page).
inline QHash<QString, QStringList> BenchPrintedTexts(const TfrxPreparedPages &pages, int from = 0,
                                                     int to = -1)
{
    QHash<QString, QStringList> texts;
    for (int p = from; p < (to < 0 ? pages.Count() : to); ++p)
        for (const TfrxPreparedObject &o : pages.Page(p).objects)
            if (o.kind == TfrxPreparedObject::Memo)
                texts[o.name] << o.text;
    return texts;
}

// A plain set of the fields' texts of the rows of `source` (all of them, or
// the current one), with the columns `extra` filled by `text`(row, column).
inline std::unique_ptr<TClientDataSet> BenchPlainSet(TDataSet *source, const QStringList &fields,
                                                     bool allRows, const QStringList &extra,
                                                     const std::function<QString(int, const QString &)> &text)
{
    auto set = std::make_unique<TClientDataSet>();
    QStringList copied; // the template's own fields, not the columns of the final texts
    for (const QString &f : fields)
        if (!extra.contains(f))
            copied << f;
    for (const QString &f : copied + extra)
        set->FieldDefs().Add(f, ftMemo);
    set->CreateDataSet();
    const auto copy = [&](int row) {
        set->Append();
        for (const QString &f : copied)
            if (const TField *from = source->FindField(f))
                set->FieldByName(f)->SetAsString(from->Text());
        for (const QString &e : extra)
            set->FieldByName(e)->SetAsString(text(row, e));
        set->Post();
    };
    if (!allRows) {
        copy(0);
        return set;
    }
    int row = 0;
    for (source->First(); !source->Eof(); source->Next())
        copy(row++);
    return set;
}
