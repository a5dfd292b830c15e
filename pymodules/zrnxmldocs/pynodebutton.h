// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>

class QMenu;
class TPyMenuManager;
class TTBCustomItem;
struct TXMLEditNodeData;

// A button of a navigator panel that mirrors a script's button object: its
// caption, hint and state come from the object (updatefrombutton), its click
// goes to the object's doclick("foo"), and when that leaves it unhandled and
// the object's dropdown is true, the menu of get_dropdownmenu drops down
// under the button. The object gets the button wrapped (set_document_button).
// Script errors propagate. Main thread.
class XMLDOCS_EXPORT TNodeSpeedButton : public QToolButton
{
    Q_OBJECT

public:
    TNodeSpeedButton(QWidget *owner, int column, int rowIndex, TXMLEditNodeData *rowRecord,
                     const TPyObject &buttonObject, std::function<TPyObject()> nodeObject);
    ~TNodeSpeedButton() override;

    Q_INVOKABLE void ClickProc();
    Q_INVOKABLE void updatefrombutton();
    // 0 (S_OK) when the button or its drop-down menu answers the identity.
    Q_INVOKABLE int QueryInterface(const QString &identity);
    HRESULT QueryInterface(REFIID iid, void **object);

    const TPyObject &ButtonObject() const { return FButtonObject; }
    QMenu *PopupMenu() const { return FPopupMenu; }
    TXMLEditNodeData *RowRecord() const { return FRowRecord; }
    // Where the menu was last dropped down (screen), for the tests.
    QPoint LastPopupPoint;
    // Shows the menu (QMenu::popup); the tests replace it.
    std::function<void(QMenu *menu, const QPoint &at)> ShowMenu;

private:
    TPyObject FButtonObject;
    QMenu *FPopupMenu = nullptr;
    TTBCustomItem *m_menuRoot = nullptr;
    ComPtr<IZRNMainMenu> FMenuLink;
    std::unique_ptr<TPyMenuManager> FItemManager;
    TXMLEditNodeData *FRowRecord = nullptr;
    int FRowIndex = -1;
    int FColumn = -1;
    std::function<TPyObject()> m_nodeObject;
};
