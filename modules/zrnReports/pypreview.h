// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/zrn_report.h"
#include "services/python/pybridge.h"

namespace zrnreports {

// Adds the module zrnPreview to the host's interpreter: preview_report,
// report_list, report_path, export, CreateTPreview (the type TPreview over a
// report job) and show_preview, the modal preview window driven through a
// TPreview alone.
void InstallPreviewModule();

// A report document written in Python: its name, template file and
// functions come from the object's get_name, get_filename, get_functions
// and execute.
class TPyReport final : public TZRNReport
{
public:
    explicit TPyReport(TPyObject object);
    QString GetTemplateFile() override;
    ComPtr<IZRNStrings> GetFunctions() override;
    QVariant CallFunction(const QString &name, const QVariant &params) override;

private:
    TPyObject m_object;
};

} // namespace zrnreports
