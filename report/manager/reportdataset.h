// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "report/engine/frxdataset.h"
#include "report/manager/zrn_reportintf.h"
#include "report/printing_global.h"

#include <QtCore/QHash>

#include <memory>

class TfrxReport;

// A report document's data set as the engine reads it (over its
// IZRNDataSet): opened when made and at First, fields by name in any letter
// case; asking for a field the set has not raises "Поле \"%s\" не найдено в
// наборе данных \"%s\"".
class PRINTING_EXPORT TZRNReportDataSet final : public TfrxDataSet
{
public:
    explicit TZRNReportDataSet(ComPtr<IZRNDataSet> dataSet);

    void First() override;
    void Next() override;
    bool Eof() const override;
    int RecordCount() const override;
    bool HasField(const QString &name) const override;
    QVariant Value(const QString &name) const override;

private:
    ComPtr<IZRNDataSet> m_dataSet;
    QHash<QString, int> m_fields;
};

// The engine object behind a report's own (program) template, null when the
// report has none. Raises "Шаблон отчета \"%s\" не является шаблоном
// программы." for a template view this library did not make.
PRINTING_EXPORT TfrxReport *ProgramTemplateOf(IZRNReport *report);

// A copy of a template (pages, script, variables, options) to lay another over.
PRINTING_EXPORT std::unique_ptr<TfrxReport> CopyFrxReport(const TfrxReport &source);
