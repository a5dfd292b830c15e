// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/reportsdata.h"

#include "report/engine/frxobjects.h"
#include "report/engine/frxtemplate.h"

#include <QtCore/QFile>

// Loads report templates on demand from XML resources and keeps them for later requests. A lookup
// by component name tries the map first, then checks the name against the fixed list, then reads
// and parses the resource, so repeated requests get the same pointer. The free function at the end
// reaches the instance through this global and answers null while it is not set. The map owns the
// templates, so a returned pointer is valid only as long as the instance lives.
TdmReports *dmReports = nullptr;

namespace {

// The templates built into the program, by component name.
const QStringList &reportsDataComponents()
{
    static const QStringList names{
        QStringLiteral("frxDTPrimary"),   QStringLiteral("frxDTExtra"),    QStringLiteral("frxDTSOutside"),
        QStringLiteral("frxTTN"),         QStringLiteral("frxPack"),       QStringLiteral("frxSpec"),
        QStringLiteral("frxLoadAct"),     QStringLiteral("frxTSN"),        QStringLiteral("frxCloseApp"),
        QStringLiteral("frxCRelease"),    QStringLiteral("frxComp"),       QStringLiteral("frxCMR"),
        QStringLiteral("frxCMR2"),        QStringLiteral("frxRWBill"),     QStringLiteral("frxSMGS"),
        QStringLiteral("frxDeposit"),     QStringLiteral("frxInvoice"),    QStringLiteral("frxInvoiceEx"),
        QStringLiteral("frxInvoiceList"), QStringLiteral("frxDTS1"),       QStringLiteral("frxDTS2"),
        QStringLiteral("frxDTS3"),        QStringLiteral("frxDTS4"),       QStringLiteral("frxDTS1Extra"),
        QStringLiteral("frxDTS2Extra2"),  QStringLiteral("frxDTS2Extra4"), QStringLiteral("frxDTS2Extra5"),
        QStringLiteral("frxDTS2Extra6"),  QStringLiteral("frxDTS3Extra"),  QStringLiteral("frxDTS4Extra"),
        QStringLiteral("frxOpis"),        QStringLiteral("frxGTDList"),    QStringLiteral("frxZVReport"),
        QStringLiteral("frxCardTS"),      QStringLiteral("frxPTS"),        QStringLiteral("frxBFS"),
        QStringLiteral("frxFacture"),     QStringLiteral("frxFactureEx"),  QStringLiteral("frxAct"),
        QStringLiteral("frxPKO"),         QStringLiteral("frxEK92_1"),     QStringLiteral("frxEK92_2"),
        QStringLiteral("frxExpressCargo")};
    return names;
}

} // namespace

TdmReports::TdmReports(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmReports"));
}

TdmReports::~TdmReports()
{
    // The constructor does not set the global, so it is cleared only when it points here;
    // destroying one instance cannot cut off another.
    if (dmReports == this)
        dmReports = nullptr;
}

QStringList TdmReports::Components()
{
    return reportsDataComponents();
}

TfrxReport *TdmReports::Template(const QString &component)
{
    const auto found = m_templates.find(component);
    if (found != m_templates.end())
        return found->second.get();
    // Checked before a path is built, so an unlisted name causes no file access.
    if (!reportsDataComponents().contains(component))
        return nullptr;
    const QString resource = QStringLiteral(":/reports/%1.xml").arg(component);
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto report = std::make_unique<TfrxReport>();
    // The template enters the map only after this succeeds. If loading throws, the unique_ptr
    // frees the partly read report and the next request reads the resource again.
    LoadReportFromXml(*report, file.readAll(), resource);
    report->SetName(component);
    // Taken now because the move below empties the unique_ptr.
    TfrxReport *raw = report.get();
    m_templates.emplace(component, std::move(report));
    return raw;
}

TfrxReport *ReportTemplate(const QString &component)
{
    return dmReports ? dmReports->Template(component) : nullptr;
}
