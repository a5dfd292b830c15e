// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pymenumanager.h"

#include "framework/menus/zrn_menus.h"
#include "services/python/pymenus.h"

TPyMenuManager::TPyMenuManager(const TPyObject &menuDescription, int imageList, IUnknown *context,
                               IZRNActionItem *parent)
    : m_root(TPyMenuItem::Build(menuDescription, parent, context, imageList, true))
{}

TPyMenuManager::~TPyMenuManager()
{
    // The script's item objects may outlive the manager and keep their host
    // items through their tb* properties: the items this manager placed leave
    // the menu now. Items the host had before (found by caption) stay.
    if (!m_root)
        return;
    for (const ComPtr<TPyMenuItem> &child : m_root->Children())
        if (auto *wrapper = dynamic_cast<TZRNActionItem *>(child->Item()))
            if (auto *placed = qobject_cast<TZRN_TBItem *>(wrapper->Item()))
                delete placed;
}
