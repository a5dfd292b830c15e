// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnxlimport/xleditfield.h"

#include "framework/core/data3ini.h"
#include "framework/jobs/zrn_log.h"
#include "framework/windows/dockpanel.h"
#include "modules/zrnxlimport/fmxlimport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Shared by the constructor, which reads the size, and closeEvent, which stores it; the two must
// use the same section and keys.
const QString s_editFieldSection = QStringLiteral("ZRNXLSEditFieldForm");

void EditFieldDebug(const char *step)
{
    WriteLog(QStringLiteral("ZRNXLSEditFieldForm.%1").arg(QLatin1String(step)), QStringLiteral("DEBUG"), 2);
}

} // namespace

// Builds the frame with an empty dock panel. The page arrives with DockHtmlWindow, and the place
// on the screen with DropDown.
TZRNXLSEditFieldForm::TZRNXLSEditFieldForm(IZRNXLImportForm *form, int column, QWidget *parent)
    : QFrame(parent), m_form(form), m_column(column)
{
    EditFieldDebug("CustomDropDownFormEhCreate");
    setObjectName(QStringLiteral("ZRNXLSEditFieldForm"));
    setFrameShape(QFrame::Box);
    const TData3Ini ini;
    // The size stored by an earlier close, or 360 by 420 when there is none.
    resize(ini.ReadInt(s_editFieldSection, QStringLiteral("width"), 360),
           ini.ReadInt(s_editFieldSection, QStringLiteral("height"), 420));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_dock = new TDockPanel(this);
    m_dock->setObjectName(QStringLiteral("DockPanel"));
    layout->addWidget(m_dock);
    EditFieldDebug("CreateWith");
}

TZRNXLSEditFieldForm::~TZRNXLSEditFieldForm()
{
    EditFieldDebug("Destroy");
    m_form = nullptr;
}

// Opens the page in a browser window and docks it. m_window is set only after the browser was
// made, so after a failure closeEvent finds no page to take down.
bool TZRNXLSEditFieldForm::DockHtmlWindow()
{
    EditFieldDebug("DockHtmlWindow");
    const ComPtr<IZRNCEFManager> manager = XLSBrowserManager();
    if (!manager)
        return false;
    // Browser and callback get the same address: the callback's handlers ignore a browser that
    // IsOwnPage does not accept.
    const QString address = XLSPageAddress(XLSPageResource(QStringLiteral("EDITFIELD_HTML")));
    const ComPtr<TZRNXLSEditFieldCallback> callback = MakeCom<TZRNXLSEditFieldCallback>(this, address);
    ComPtr<IZRNWindow> window;
    if (manager->CreateBrowserWindow(address, window.put(), callback.get()) != S_OK || !window)
        return false;
    m_window = window;
    m_dock->DockWindow(m_window.get());
    return true;
}

// Places the panel one pixel below the rectangle. With a parent the point is mapped to the
// parent's coordinates, as move() expects for a child widget; without one the global point is used
// as it is.
void TZRNXLSEditFieldForm::DropDown(const QRect &under)
{
    // over the window's own contents, kept inside it
    QWidget *host = parentWidget();
    QPoint at = host ? host->mapFromGlobal(under.bottomLeft() + QPoint(0, 1)) : under.bottomLeft();
    if (host) {
        // Shrink first, then clamp, because the clamp uses the new size. In a host 800 wide, a
        // panel 360 wide asked for at x = 600 moves to 440. The max with 0 keeps the upper bound
        // from falling below the lower one, which std::clamp does not allow.
        resize(std::min(width(), host->width()), std::min(height(), host->height()));
        at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - width())));
        at.setY(std::clamp(at.y(), 0, std::max(0, host->height() - height())));
    }
    move(at);
    raise();
    show();
    setFocus();
}

void TZRNXLSEditFieldForm::SetPageRect(const QVariantList &arguments)
{
    if (arguments.size() == 2) {
        // The page sends the size of its content, so what lies around the dock's contents is
        // added. If the panel is 360 wide and the dock's contents 356, a request for 300 makes the
        // panel 304 wide.
        const QSize frame = size() - m_dock->contentsRect().size();
        resize(arguments.at(0).toInt() + frame.width(), arguments.at(1).toInt() + frame.height());
    } else if (arguments.size() == 4) {
        // The first two numbers, x and y, are not used, and the size is taken for the whole panel
        // with nothing added. Any other count of arguments changes nothing.
        resize(arguments.at(2).toInt(), arguments.at(3).toInt());
    }
}

void TZRNXLSEditFieldForm::closeEvent(QCloseEvent *event)
{
    EditFieldDebug("DoClose");
    // Emptying the member first makes this part run once: a second close finds no window and skips
    // it.
    if (const ComPtr<IZRNWindow> window = std::exchange(m_window, nullptr)) {
        ComPtr<IZRNCEFCallbackHolder> holder;
        if (Supports(window.get(), holder))
            holder->SetCallback(nullptr); // the page lets its callback go
        // the page's browser is closed and undocked after this close, out of the page's own calls
        QPointer<TDockPanel> dock(m_dock);
        // The lambda's own reference keeps the browser window alive until the event loop runs it.
        // The context is qApp and not this panel, so the call still comes if the panel is deleted
        // meanwhile; the QPointer then reads null and the window is merely hidden.
        QTimer::singleShot(0, qApp, [window, dock] {
            if (dock && dock->DockedWindow() == window.get())
                dock->ShowWindow(nullptr);
            else
                window->HideWindow();
        });
    }
    // Later closes of the same panel leave the stored size alone.
    if (!m_sizeStored) {
        m_sizeStored = true;
        TData3Ini ini;
        ini.WriteInt(s_editFieldSection, QStringLiteral("width"), width());
        ini.WriteInt(s_editFieldSection, QStringLiteral("height"), height());
    }
    QFrame::closeEvent(event);
}

void TZRNXLSEditFieldForm::hideEvent(QHideEvent *event)
{
    EditFieldDebug("DoHide");
    QFrame::hideEvent(event);
}

// --- the callback ---------------------------------------------------------------------------------

TZRNXLSEditFieldCallback::TZRNXLSEditFieldCallback(TZRNXLSEditFieldForm *form, QString pageAddress)
    : TZRNXLSPageCallback(std::move(pageAddress), 1), m_form(form)
{}

// Each missing link, from the form to the mapping entry, gives an empty list, which OnLoadEnd
// takes as nothing to run.
QStringList TZRNXLSEditFieldCallback::PageScripts() const
{
    if (!m_form || !m_form->ImportForm())
        return {};
    // FieldInfo belongs to the window class and not to IZRNXLImportForm, so another implementation
    // of the interface gets no scripts.
    auto *window = dynamic_cast<TfmXLImport *>(m_form->ImportForm());
    if (!window)
        return {};
    const ComPtr<IZRNXLSFieldInfo> info = window->FieldInfo(m_form->ColumnIndex());
    ComPtr<IZRNXLSConfigItem> item;
    ComPtr<IZRNDataRecord> source, dest;
    if (!info || info->GetItem(item.put()) != S_OK || !item)
        return {};
    info->GetSource(source.put());
    info->GetDest(dest.put());
    // The order counts: the first three scripts set the window.xlimport_ values, and the page's
    // program comes last so that it finds them set.
    return {XLSNamedScript(
                QStringLiteral("window.xlimport_fieldname = \"%1\";").arg(XLSScriptText(item->GetName())),
                QStringLiteral("script1.js")),
            XLSNamedScript(QStringLiteral("window.xlimport_source = %1;")
                               .arg(XLSFieldDescription(source.get(), nullptr, nullptr, false, false)),
                           QStringLiteral("script2.js")),
            XLSNamedScript(QStringLiteral("window.xlimport_dest = %1;")
                               .arg(XLSFieldDescription(dest.get(), nullptr, nullptr, false,
                                                        m_form->ImportForm()->GetVisibleOnly())),
                           QStringLiteral("script3.js")),
            XLSPageResource(QStringLiteral("EDITFIELD_JS"))};
}

void TZRNXLSEditFieldCallback::OnLoadEnd(QObject *, QObject *browser, QObject *, int)
{
    // The blank page also reports a load end; it must not get the scripts.
    if (XLSPageUrl(browser).toString() == QLatin1String("about:blank") || !IsOwnPage(browser))
        return;
    const QStringList scripts = PageScripts();
    if (!scripts.isEmpty())
        XLSRunScripts(browser, scripts);
}

// Answers two messages, "xlimport_result" and "setrect". For any other name handled stays as the
// caller set it.
void TZRNXLSEditFieldCallback::OnProcessMessage(QObject *, QObject *browser, int, QObject *message,
                                                bool &handled)
{
    if (!message || !IsOwnPage(browser))
        return;
    const QString name = message->property("name").toString();
    const QVariantList arguments = message->property("arguments").toList();
    if (name == QLatin1String("xlimport_result")) {
        // Set before the form is checked, so the message counts as handled even when the panel is
        // already gone.
        handled = true;
        const QString text = arguments.value(0).toString();
        if (!m_form)
            return;
        if (text != QLatin1String("???") && m_form->ImportForm() && m_form->ColumnIndex() >= 0)
            m_form->ImportForm()->SetMapping(m_form->ColumnIndex(), text);
        // Queued, because closing detaches this callback and takes the page down; it has to wait
        // until the page's message has been dealt with.
        QMetaObject::invokeMethod(m_form.data(), &QWidget::close, Qt::QueuedConnection);
    } else if (name == QLatin1String("setrect")) {
        handled = true;
        if (m_form)
            m_form->SetPageRect(arguments);
    }
}
