// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

class TPyMenuItem;

// A script's menu description placed into a host menu or tool bar for as long
// as the manager lives: the item tree (TPyMenuItem, the root merged into
// `parent`) is built at once and its items leave the menu when the manager
// goes. `imageList` is a handle registered with the window context, -1 for
// none; `context` is what the items' clicks report to (borrowed, may be null).
// Script errors while building propagate. Main thread.
class XMLDOCS_EXPORT TPyMenuManager
{
public:
    TPyMenuManager(const TPyObject &menuDescription, int imageList, IUnknown *context,
                   IZRNActionItem *parent);
    ~TPyMenuManager();
    TPyMenuManager(const TPyMenuManager &) = delete;
    TPyMenuManager &operator=(const TPyMenuManager &) = delete;

    TPyMenuItem *RootItem() const { return m_root.get(); }

private:
    ComPtr<TPyMenuItem> m_root;
};
