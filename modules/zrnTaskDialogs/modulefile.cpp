// SPDX-License-Identifier: GPL-3.0-or-later
// The entry points of zrnTaskDialogs.so and its one class factory, the
// task-dialog service ("TZRNTaskDialogsManager").
#include "modules/zrnTaskDialogs/taskdialogsmanager.h"

namespace {

const TComObjectRegistration<zrntaskdialogs::TZRNTaskDialogsManager>
    s_taskDialogsManager(zrntaskdialogs::CLSID_ZRNTaskDialogsManager);

} // namespace

ZRN_MODULE_FILE_EXPORTS()
