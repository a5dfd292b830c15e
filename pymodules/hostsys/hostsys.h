// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmlsoap/pyexchange_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

class TRegistryIniFile;

// The operating-system services of the module hostsys: GUIDs, the registry
// stand-in seen as sections and values under a key of the current user,
// the program's own windows by their handles and directories watched for
// changes (inotify). Nothing here needs the host.
namespace hostsys {

PYEXCHANGE_EXPORT QString CreateGuidText();

// The value `ident` of the subkey `section` of `key`; `defaultValue` when missing.
PYEXCHANGE_EXPORT QString QueryRegValue(const QString &key, const QString &section, const QString &ident,
                                        const QString &defaultValue);
// Every value of the section as (name, text); empty when it is missing.
PYEXCHANGE_EXPORT QList<QPair<QString, QString>> QueryRegSection(const QString &key, const QString &section);

// The windows: a handle of no live window of the program answers false or 0.
PYEXCHANGE_EXPORT bool ShowWindowByHandle(quintptr handle, int command);
PYEXCHANGE_EXPORT quintptr ParentOfWindow(quintptr handle);
PYEXCHANGE_EXPORT bool WindowIsMinimized(quintptr handle);
PYEXCHANGE_EXPORT bool WindowIsMaximized(quintptr handle);

// The change-notification filter bits of the scripts.
enum TNotifyFilter : int {
    NotifyFileName = 1,
    NotifyDirName = 2,
    NotifyAttributes = 4,
    NotifySize = 8,
    NotifyLastWrite = 16,
    NotifyLastAccess = 32,
    NotifyCreation = 64,
    NotifySecurity = 256,
};

// The inotify events that answer a filter.
PYEXCHANGE_EXPORT quint32 InotifyMaskOfFilter(int filter);

// A directory opened for watching: its handle, or 0 when it is no directory.
// The changes are collected from the open on.
PYEXCHANGE_EXPORT int OpenDirectoryWatch(const QString &path);
// Waits for the changes that pass the filter (with the subfolders when
// `subtree`) and answers the last of the first batch that has any: the action
// (1 added, 2 removed, 3 modified, 4 old name of a move, 5 new name) and the
// name relative to the directory. Nothing when the handle is unknown or
// closed, the read fails or `timeoutSeconds` (when given) passed first.
// Called without the interpreter's lock; any thread.
PYEXCHANGE_EXPORT std::optional<QPair<int, QString>>
WaitDirectoryChanges(int handle, int filter, bool subtree, std::optional<double> timeoutSeconds);
// Closes the watch; a waiting call answers nothing. Unknown handles are ignored.
PYEXCHANGE_EXPORT void CloseDirectoryWatch(int handle);

// The machine's identifier of /etc/machine-id in the GUID form; empty when missing.
PYEXCHANGE_EXPORT QString MachineGuid();

// The scripts' registry object of one key: sections are its subkeys.
class PYEXCHANGE_EXPORT TPyRegistry : public QObject
{
    Q_OBJECT

public:
    explicit TPyRegistry(const QString &key);
    ~TPyRegistry() override;

    Q_INVOKABLE QString readstring(const QString &section, const QString &ident) const;
    Q_INVOKABLE void writestring(const QString &section, const QString &ident, const QString &value);
    Q_INVOKABLE void deletekey(const QString &section, const QString &ident);
    Q_INVOKABLE void erasesection(const QString &section);
    // The names of the section's values, each line ended by CR LF.
    Q_INVOKABLE QString readsectionkeys(const QString &section) const;

private:
    std::unique_ptr<TRegistryIniFile> m_reg;
};

} // namespace hostsys
