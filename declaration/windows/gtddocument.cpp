// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/gtddocument.h"

#include "declaration/main/listintf.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/usersettings.h"
#include "declaration/model/xmlcheck.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"

#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Puts a declaration sheet beside a left panel in a splitter, where the panel's width either
// centres the sheet or is the one the user chose. Centring holds only while its menu action is
// both enabled and checked; loading the layout, resizing and the menu click then all lead to
// centre(), which computes the width. The export and XML check commands post pending edits first
// and then run routines that are free of the window.
const QString GtdSettingsSection = QStringLiteral("Настройки");
const QString GtdCentreSetting = QStringLiteral("Центрирование");

} // namespace

// Answers a reference to the one static slot, so an exporter is installed by assigning to it.
// Until then the slot is empty and RunDeclarationExport shows a message.
std::function<void(bool adjustmentWindow)> &DeclarationExportRoutine()
{
    static std::function<void(bool)> s_routine;
    return s_routine;
}

void RunDeclarationExport(bool adjustmentWindow)
{
    if (const auto &routine = DeclarationExportRoutine())
        routine(adjustmentWindow);
    else
        ShowInfoMsg(QStringLiteral("Выгрузка декларации пока не входит в программу."));
}

void RunDeclarationXmlCheck(IUnknown *context)
{
    ComPtr<IZRNBusyState> busy;
    Supports(context, busy);
    // The hooks get a plain pointer, null when the context offers no busy state; busy holds the
    // object until the check returns.
    RunXmlCheck(XmlCheckBusyHooks(busy.get()));
}

TfmGtdDocument::TfmGtdDocument(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    QWidget *area = ClientArea() ? ClientArea() : this;
    QLayout *layout = area->layout();
    if (!layout) {
        layout = new QVBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_splitter = new QSplitter(Qt::Horizontal, area);
    m_splitter->setObjectName(QStringLiteral("LeftSplitter"));
    m_splitter->setOpaqueResize(true);
    m_splitter->setChildrenCollapsible(false);
    m_leftPanel = new QWidget(m_splitter);
    m_leftPanel->setObjectName(QStringLiteral("LeftPanelEx"));
    // With collapsing switched off, the panel can be dragged down to one pixel but not away.
    m_leftPanel->setMinimumWidth(1);
    m_leftPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_leftPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { MDIContext()->popup(m_leftPanel->mapToGlobal(at)); });
    m_clientPanel = new QWidget(m_splitter);
    m_clientPanel->setObjectName(QStringLiteral("ClientPanel"));
    auto *client = new QVBoxLayout(m_clientPanel);
    client->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(m_leftPanel);
    m_splitter->addWidget(m_clientPanel);
    // Only the sheet's side stretches, so a wider window leaves the left panel as it is.
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter);
    // Without this menu m_center stays null, which is why its users test it first.
    if (QMenu *view = MDIContext()->findChild<QMenu *>(QStringLiteral("ViewItems"))) {
        m_center = view->addAction(QStringLiteral("Расположить форму по центру"));
        m_center->setObjectName(QStringLiteral("miCenter"));
        m_center->setCheckable(true);
        connect(m_center, &QAction::triggered, this, [this] {
            // the action toggled itself: take it back, the handler toggles
            m_center->setChecked(!m_center->isChecked());
            miCenterClick();
        });
    }
    SetCenteringEnabled(false);
}

TfmGtdDocument::~TfmGtdDocument()
{
    SaveLayout(GetLayoutKey());
}

// Looks at the control and its direct parent only; on false, panel is null.
bool TfmGtdDocument::FindGPanel(QWidget *control, TGPanel *&panel)
{
    panel = qobject_cast<TGPanel *>(control);
    if (!panel && control)
        panel = qobject_cast<TGPanel *>(control->parentWidget());
    return panel != nullptr;
}

void TfmGtdDocument::SetCenteringEnabled(bool on)
{
    if (m_center)
        m_center->setEnabled(on);
    m_leftPanel->setVisible(on);
    if (on)
        centre();
}

bool TfmGtdDocument::IsCentred() const
{
    return m_center && m_center->isEnabled() && m_center->isChecked();
}

void TfmGtdDocument::miCenterClick()
{
    if (!m_center || !m_center->isEnabled())
        return;
    m_center->setChecked(!m_center->isChecked());
    centre(); // unchecking keeps the current width
    if (QSplitterHandle *handle = m_splitter->handle(1))
        handle->setEnabled(LeftSplitterCanResize());
}

void TfmGtdDocument::centre()
{
    // Set before the early return, so the handle also follows LeftSplitterCanResize when centring
    // is off.
    if (QSplitterHandle *handle = m_splitter->handle(1))
        handle->setEnabled(LeftSplitterCanResize());
    if (!IsCentred())
        return;
    m_leftPanel->show();
    // A splitter of 1400 and a form of 1000 give 200 on the left. A form wider than the splitter
    // gives a negative value, which setLeftWidth raises to the minimum.
    setLeftWidth((m_splitter->width() - GetFormWidth()) / 2);
}

void TfmGtdDocument::setLeftWidth(int width)
{
    const int left = std::max(m_leftPanel->minimumWidth(), width);
    // Leaves the sheet at least one pixel, even before the splitter has a width: with width 0 and
    // left 200 the sizes are 200 and 1.
    const int total = std::max(m_splitter->width(), left + 1);
    m_splitter->setSizes({left, total - left});
}

void TfmGtdDocument::LoadLayout(const QString &key)
{
    // Read first, because IsCentred below depends on the check mark.
    if (m_center)
        m_center->setChecked(ReadUserSettingBool(GtdSettingsSection, GtdCentreSetting, false));
    if (IsCentred()) {
        centre();
        return;
    }
    const int current = m_splitter->sizes().value(0, m_leftPanel->width());
    // The current width is the default when none is stored under the key.
    setLeftWidth(TData3Ini().ReadInteger(key, m_leftPanel->objectName(), current));
    if (const QScreen *screen = this->screen())
        m_leftPanel->setMaximumWidth(std::max(1, screen->geometry().width() - 200));
}

void TfmGtdDocument::SaveLayout(const QString &key)
{
    if (m_center)
        WriteUserSettingBool(GtdSettingsSection, GtdCentreSetting, m_center->isChecked());
    // The width is stored per key and skipped without one, while the centring choice above is
    // shared by all keys.
    if (!key.isEmpty())
        TData3Ini().WriteInteger(key, m_leftPanel->objectName(), m_splitter->sizes().value(0, 1));
}

void TfmGtdDocument::resizeEvent(QResizeEvent *event)
{
    TMDIChildForm::resizeEvent(event);
    if (IsCentred()) {
        centre();
        return;
    }
    // a window narrower than the left panel keeps the sheet in sight
    if (m_leftPanel->isVisible() && width() < m_leftPanel->width()) {
        const int a = width() - m_clientPanel->width();
        // Half of what the sheet leaves over: a window of 500 with a sheet of 300 gives 100. With
        // nothing left over, the panel shrinks to its minimum.
        setLeftWidth(a <= 0 ? m_leftPanel->minimumWidth() : a / 2);
    }
}

void TfmGtdDocument::BeforeHide()
{
    TMDIChildForm::BeforeHide();
    PostChanges();
}

void TfmGtdDocument::OutputDeclaration(QObject *)
{
    PostChanges();
    RunDeclarationExport(false);
}

void TfmGtdDocument::OutputDeclarationOrKdt(QObject *)
{
    // Posted first, so that the export can find the latest edits in the tables.
    PostChanges();
    RunDeclarationExport(GetKdtMode());
}

void TfmGtdDocument::CheckDeclaration(QObject *)
{
    PostChanges();
    RunDeclarationXmlCheck(Context());
}
