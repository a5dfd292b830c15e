// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"
#include "services/services_global.h"

#include <QtCore/QList>

class QImage;

// Menus and image lists that the scripts add to the program (_system.insertmenu,
// pngImageList_Create, pngImageList_Add). Script menus and image lists live
// until the program ends. Main thread only.

// A script menu item: the script's item object over one host menu item. The
// item object offers caption, items, shortcut, imageindex, init_caption,
// init_enabled, init_visible, init_checked, init_hint, displaymode,
// groupindex, itemcount and getitem(index) (attributes, or methods without
// arguments), and doclick(item). The host sets on it iwindow (a handle of the
// window context, when there is one) and the properties tbenabled, tbvisible,
// tbcaption, tbchecked and tbhint (decldesk.Property objects over the live item).
class SERVICES_EXPORT TPyMenuItem : public TInterfacedObject<IZRNAction>
{
public:
    // Builds the item for `object` under `parent` (the root, merged into
    // `parent` itself, when `root`), then its children depth first.
    static ComPtr<TPyMenuItem> Build(const TPyObject &object, IZRNActionItem *parent, IUnknown *window,
                                     int imageList, bool root);

    // A click: doclick(object); a gtd.menu.ModalResult answer goes to the
    // window context's IZRNModalResult. A script error is shown.
    HRESULT Execute(IUnknown *param) override;

    IZRNActionItem *Item() const { return m_item.get(); } // borrowed
    const QList<ComPtr<TPyMenuItem>> &Children() const { return m_children; }

private:
    TPyMenuItem(const TPyObject &object, IUnknown *window) : m_object(object), m_window(window) {}
    void build(IZRNActionItem *parent, int imageList, bool root);

    TPyObject m_object;
    ComPtr<IZRNActionItem> m_item;
    ComPtr<IUnknown> m_window;
    QList<ComPtr<TPyMenuItem>> m_children;
};

// Builds a script menu into the destination and keeps it for the program run.
SERVICES_EXPORT ComPtr<TPyMenuItem> InsertScriptMenu(const TPyObject &menu, IZRNActionItem *destination,
                                                     IUnknown *window, int imageList);

// The script image list of a handle (null when none); borrowed.
SERVICES_EXPORT IModuleImageDraw *ScriptImageList(int handle);
SERVICES_EXPORT QList<QImage> ScriptImageListImages(int handle);
