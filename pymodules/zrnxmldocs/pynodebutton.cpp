// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pynodebutton.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"
#include "platform/com/guid.h"
#include "platform/error/zrnerror.h"
#include "pymodules/common/pywrap.h"
#include "pymodules/zrnxmldocs/pymenumanager.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"

#include <QtWidgets/QMenu>

using namespace XTree;

// The popup, its root item, the view and the menu link are built first, because the script's menu
// is merged into the link. The script object gets the button last, when the menu is in place.
TNodeSpeedButton::TNodeSpeedButton(QWidget *owner, int column, int rowIndex, TXMLEditNodeData *rowRecord,
                                   const TPyObject &buttonObject, std::function<TPyObject()> nodeObject)
    : QToolButton(owner), FButtonObject(buttonObject), FRowRecord(rowRecord), FRowIndex(rowIndex),
      FColumn(column), m_nodeObject(std::move(nodeObject))
{
    setObjectName(QStringLiteral("NodeButton"));
    FPopupMenu = new QMenu(this);
    m_menuRoot = new TTBCustomItem(this);
    new TTBItemView(m_menuRoot, FPopupMenu);
    FMenuLink = ComPtr<IZRNMainMenu>(MakeCom<TZRNMainMenu>(m_menuRoot, nullptr).As<IZRNMainMenu>());
    const TPyObject menu = Call(FButtonObject, QStringLiteral("get_dropdownmenu"));
    if (!IsNone(menu))
        FItemManager = std::make_unique<TPyMenuManager>(menu, -1, nullptr, FMenuLink.get());
    // Wrapped as borrowed: the button belongs to its Qt parent, not to the script's wrapper.
    Call(FButtonObject, QStringLiteral("set_document_button"),
         {Arg(PyWrapObject(this, TPyOwnership::Borrowed))});
    ShowMenu = [](QMenu *m, const QPoint &at) { m->popup(at); };
    connect(this, &QToolButton::clicked, this, [this] {
        // Exceptions must not pass through Qt's signal delivery, so script errors end here as a
        // message.
        try {
            ClickProc();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });
}

TNodeSpeedButton::~TNodeSpeedButton()
{
    // The manager's destructor deletes the items it placed in the menu, so it goes while the link
    // and the popup still exist.
    FItemManager.reset();
    FMenuLink = nullptr;
}

void TNodeSpeedButton::ClickProc()
{
    if (CallBool(FButtonObject, QStringLiteral("doclick"), {QStringLiteral("foo")}))
        return;
    if (FButtonObject.attr(QStringLiteral("dropdown")).isTrue()) {
        LastPopupPoint = mapToGlobal(rect().bottomLeft());
        ShowMenu(FPopupMenu, LastPopupPoint);
    }
}

void TNodeSpeedButton::updatefrombutton()
{
    // The node is handed over first, so that the caption, hint and state read next belong to it.
    // Without a callback an empty object is passed.
    Call(FButtonObject, QStringLiteral("set_node"), {Arg(m_nodeObject ? m_nodeObject() : TPyObject())});
    setText(FButtonObject.attr(QStringLiteral("caption")).str());
    setToolTip(FButtonObject.attr(QStringLiteral("hint")).str());
    setEnabled(FButtonObject.attr(QStringLiteral("enabled")).isTrue());
    repaint();
}

HRESULT TNodeSpeedButton::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The menu link answers in the button's place.
    return FMenuLink ? FMenuLink->QueryInterface(iid, object) : E_NOINTERFACE;
}

int TNodeSpeedButton::QueryInterface(const QString &identity)
{
    const std::optional<GUID> iid = GUIDFromString(identity);
    if (!iid)
        return int(E_INVALIDARG);
    void *object = nullptr;
    // Just the result code is wanted, so the reference gained is given back at once.
    const HRESULT result = QueryInterface(*iid, &object);
    if (object)
        static_cast<IUnknown *>(object)->Release();
    return int(result);
}
