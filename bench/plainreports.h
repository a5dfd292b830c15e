// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The baseline of the report benchmarks: the same templates prepared over
// plain data sets that hold the final texts of a preparation through the
// script functions, so the time left is the engine's own.

#include "platform/db/clientdataset.h"
#include "report/manager/zrn_report.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxtemplate.h"

#include <QtCore/QFile>

#include <map>
#include <memory>

// A report over one data set "Texts" and a template, with no script function.
class TBenchPlainReport : public TZRNReport
{
public:
    TBenchPlainReport(TfrxReport *report, TDataSet *texts)
        : TZRNReport(QStringLiteral("Лист"), QString(), QStringLiteral("FileName1"), report)
    {
        AddDataSet(texts, QStringLiteral("Texts"));
    }
};

// The template with every memo that computes its text reading the field of its own name of "Texts".
inline std::unique_ptr<TfrxReport> BenchPlainTemplate(const QString &file, const QStringList &computed)
{
    auto report = std::make_unique<TfrxReport>();
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    LoadReportFromXml(*report, f.readAll(), file);
    for (TfrxComponent *c : report->AllObjects())
        if (auto *memo = dynamic_cast<TfrxMemoView *>(c); memo && computed.contains(memo->Name()))
            memo->SetText(QStringLiteral("[Texts.\"%1\"]").arg(memo->Name()));
    return report;
}

// The final texts of a prepared page's memos (the frames' captions left out), by memo name.
inline std::map<QString, QString> BenchPageTexts(const TfrxPreparedPages &pages, int page)
{
    std::map<QString, QString> row;
    for (const TfrxPreparedObject &o : pages.Page(page).objects)
        if (o.kind == TfrxPreparedObject::Memo && !o.name.startsWith(QLatin1String("zrnFrame")))
            row[o.name] += o.text;
    return row;
}

// A data set of one row holding the texts; their names are added to `names`.
inline std::unique_ptr<TClientDataSet> BenchPlainTexts(const std::map<QString, QString> &row,
                                                       QStringList &names)
{
    auto set = std::make_unique<TClientDataSet>();
    for (const auto &[name, text] : row) {
        set->FieldDefs().Add(name, ftMemo);
        if (!names.contains(name))
            names << name;
    }
    set->CreateDataSet();
    set->Append();
    for (const auto &[name, text] : row)
        set->FieldByName(name)->SetAsString(text);
    set->Post();
    return set;
}
