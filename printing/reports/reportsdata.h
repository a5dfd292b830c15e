// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <memory>

class TfrxReport;

// The program's built-in report templates: each is read once from the
// program's resources (":/reports/<component>.xml") into an engine template
// kept here under its component name ("frxDTPrimary"). The report classes
// hand these templates to the report manager, which prints on a copy, so a
// template here never changes. One instance (`dmReports`), made and freed by
// the report list module. Main thread only.
class PRINTS_EXPORT TdmReports : public QObject
{
    Q_OBJECT
public:
    explicit TdmReports(QObject *owner = nullptr);
    ~TdmReports() override;

    // The template of the component; null for a component the program does
    // not ship. Raises the engine's loading error for a damaged resource.
    TfrxReport *Template(const QString &component);
    // The components the program ships, in order.
    static QStringList Components();

private:
    std::map<QString, std::unique_ptr<TfrxReport>> m_templates;
};

// The instance while the report list module lives, else null.
PRINTS_EXPORT extern TdmReports *dmReports;

// The template of the component from `dmReports`; null without the module or
// for a component not shipped (the report then prints on its blank alone).
PRINTS_EXPORT TfrxReport *ReportTemplate(const QString &component);
