// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/showstwindow.h"

#include "data/intf/zrn_recordintf.h"
#include "framework/core/hostserver.h"
#include "reference/classifiers/classform.h"
#include "reference/nomenclature/fmshowst.h"

// Fills and shows one lazily made rates viewer for a code of the nomenclature. Both ways in, the
// modeless Show and the modal ShowRates, fetch the host's nomenclature manager and pass through
// fill, which reads the records and sets up the viewer. UpdateIfVisible reuses Show, and the same
// viewer serves all the calls until the service is destroyed.
TShowStWindow::TShowStWindow() = default;

TShowStWindow::~TShowStWindow() = default;

TfmStView *TShowStWindow::Viewer()
{
    if (!m_viewer)
        m_viewer = std::make_unique<TfmStView>();
    return m_viewer.get();
}

// Both records are fetched before the viewer is touched, so a failed lookup leaves the shown
// content as it was and makes no viewer. S_OK with an empty pointer counts as a failure too.
bool TShowStWindow::fill(IZRNTnvedManager3 *manager, int version, const QString &code, const QString &name)
{
    ComPtr<IZRNDataRecord> rates;
    if (manager->GetTnvedRecord(version, code, rates.put()) != S_OK || !rates)
        return false;
    ComPtr<IZRNDataRecord> countries;
    if (manager->GetTnvedCCRecord(version, code, QStringLiteral("???"), countries.put()) != S_OK ||
        !countries)
        return false;
    // the viewer shows the nomenclature's own rows: item and base are one
    TfmStView *viewer = Viewer();
    viewer->SetRecords(rates.get(), countries.get(), rates.get(), countries.get());
    viewer->SetVersion(version);
    viewer->SetName(name);
    viewer->SetCode(code);
    return true;
}

int TShowStWindow::Show(int version, const QString &code, const QString &name)
{
    const ComPtr<IZRNTnvedManager3> manager = HostService<IZRNTnvedManager3>();
    if (!manager || !fill(manager.get(), version, code, name))
        return 1;
    // fill went through Viewer() when it succeeded, so m_viewer is set here.
    if (!m_viewer->isVisible())
        m_viewer->show();
    return 0;
}

int TShowStWindow::UpdateIfVisible(int version, const QString &code, const QString &name)
{
    if (!m_viewer || !m_viewer->isVisible())
        return 1;
    return Show(version, code, name);
}

int TShowStWindow::Close()
{
    if (m_viewer)
        m_viewer->hide();
    return 0;
}

HRESULT TShowStWindow::ShowRates(int version, const QString &code)
{
    const ComPtr<IZRNTnvedManager3> manager = HostService<IZRNTnvedManager3>();
    if (!manager)
        return E_FAIL;
    QString name;
    if (manager->CheckCodeName(version, code, 0, &name, false) < 0)
        return E_FAIL;
    if (!fill(manager.get(), version, code, name))
        return E_FAIL;
    RunReferenceDialog(Viewer());
    return S_OK;
}
