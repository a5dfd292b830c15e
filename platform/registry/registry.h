// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "platform/platform_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

// The registry of the program: roots, keys and values (string, integer,
// binary), one file per root under $XDG_CONFIG_HOME/decldesk/. Every call
// opens the root's file, reads or changes it and closes it again under a
// cross-process lock, so the host, module files and child processes always see
// one state (only the parse of the very bytes parsed last is reused; changes
// held for one save, below, reach the others at their save). Key
// paths are separated by "\", compared without regard to letter case and
// stored as first spelt.
// Errors (a corrupt or unreadable file, a failed write) raise ERegistryException;
// a missing key or value is no error.

enum class HKEY { CurrentUser, LocalMachine };
inline constexpr HKEY HKEY_CURRENT_USER = HKEY::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY::LocalMachine;

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

class PLATFORM_EXPORT ERegistryException : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// One value of a key. `data` holds a QString (rdString), an int (rdInteger,
// 32 bits as REG_DWORD) or a QByteArray (rdBinary).
struct TRegValue
{
    QString name;
    TRegDataType type = TRegDataType::rdString;
    QVariant data;

    static TRegValue String(const QString &name, const QString &text)
    {
        return {name, TRegDataType::rdString, QVariant(text)};
    }
    static TRegValue Integer(const QString &name, int number)
    {
        return {name, TRegDataType::rdInteger, QVariant(number)};
    }
    static TRegValue Binary(const QString &name, const QByteArray &bytes)
    {
        return {name, TRegDataType::rdBinary, QVariant(bytes)};
    }
};

// The file that holds a root; its folder is created on the first write.
PLATFORM_EXPORT QString RegistryFilePath(HKEY root);
// A value that changes whenever the root's file changes, by this process or
// another (a write renames a new file over the old one). 0 when the state
// cannot be told apart from a change still to come in the same clock tick (a
// file changed less than a second ago): a caller keeps nothing on a 0.
PLATFORM_EXPORT quint64 RegistryChangeStamp(HKEY root);
// Reads both roots' files into what every later read of the process takes
// while the file stays as it was (a start reads them on a worker while Qt
// starts). Throws nothing: a file that cannot be read or is damaged is
// reported to its next reader, as without this call. Any thread.
PLATFORM_EXPORT void ReadRegistryFiles();
// A run of changes held for one save (a start's many small writes, each of
// which would be a save and a wait for the disk): from HoldRegistryChanges to
// the matching ReleaseRegistryChanges a change by this process reaches its own
// view of the root at once (every read in the process sees it) and the root's
// file at the release, all of a root in one save. Held changes are saved
// earlier whenever the main thread's loop is about to wait (a question shown),
// so that none stays only in memory while the program waits. Holds nest: the
// outermost release saves. Another process sees the changes once they are
// saved; what it saved in the meantime stays, only what this process changed
// is laid over it, and this process's reads see it after the release or the
// loop's next wait (until then they take the root as they first found it under
// the hold, with this process's changes). A start cut short before the save
// keeps none of them.
PLATFORM_EXPORT void HoldRegistryChanges();
// Raises ERegistryException when a file cannot be written; its changes are
// then dropped, as a failed write's change is.
PLATFORM_EXPORT void ReleaseRegistryChanges();
// The same, a failure only logged (false then): on the way out of an error.
PLATFORM_EXPORT bool ReleaseRegistryChangesLogged();
// "HKEY_CURRENT_USER" and "HKCU" (any case) and the same for HKEY_LOCAL_MACHINE;
// false for any other text.
PLATFORM_EXPORT bool RegistryRootFromName(const QString &name, HKEY *root);
PLATFORM_EXPORT QString RegistryRootName(HKEY root);

// A registry cursor in the manner of the component library's TRegistry: a root,
// a current key, and value operations on that key. The object holds no state
// of the store itself, only the path; it is cheap and not thread-safe (use one
// per thread), while the store it reaches is safe across threads and processes.
class PLATFORM_EXPORT TRegistry
{
public:
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER);

    HKEY RootKey() const { return m_root; }
    void SetRootKey(HKEY root);
    // The current key's path without a leading "\"; empty when none is open.
    QString CurrentPath() const { return m_path; }

    // Makes `key` current: relative to the current key, or to the root when it
    // begins with "\" or no key is open. Without `canCreate` a missing key
    // answers false and leaves the current key as it was.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();

    // Key operations resolve `key` as OpenKey does.
    bool KeyExists(const QString &key) const;
    bool CreateKey(const QString &key);
    // Deletes the key with its values and subkeys; false when it was missing.
    bool DeleteKey(const QString &key);
    QStringList GetKeyNames() const;

    // Value operations work on the current key ("" is the key's default value).
    QStringList GetValueNames() const;
    bool ValueExists(const QString &name) const;
    TRegDataType GetDataType(const QString &name) const;
    bool DeleteValue(const QString &name);

    // A missing value reads as empty text; a value of another type raises.
    QString ReadString(const QString &name) const;
    void WriteString(const QString &name, const QString &value);
    // A missing value or one of another type raises.
    int ReadInteger(const QString &name) const;
    void WriteInteger(const QString &name, int value);
    QByteArray ReadBinaryData(const QString &name) const;
    void WriteBinaryData(const QString &name, const QByteArray &value);

    // Secrets, stored encrypted for the current user (platform/registry/secret.h).
    // Reading also accepts a value stored as clear text by an earlier version;
    // a value that cannot be decrypted reads as empty text.
    QString ReadProtectedString(const QString &name) const;
    void WriteProtectedString(const QString &name, const QString &value);

    // All values of the current key in one read (empty when the key is missing).
    QList<TRegValue> ReadValues() const;
    // One value with its type in one read; false when there is none.
    bool ReadValue(const QString &name, TRegValue *value) const { return valueOf(name, value); }
    // In one atomic write: when `eraseKey`, the current key loses its values and
    // subkeys first; then the values are set (the key is created when missing).
    void WriteValues(const QList<TRegValue> &values, bool eraseKey);
    // In one atomic write: each key (resolved as OpenKey does) is created when
    // missing and gets its values; the current key stays as it was.
    void WriteKeysValues(const QList<QPair<QString, QList<TRegValue>>> &keys);

private:
    QString resolve(const QString &key) const;
    bool valueOf(const QString &name, TRegValue *value) const;
    void setValue(const TRegValue &value);

    HKEY m_root;
    QString m_path;
};

// An INI view of a registry key: section = subkey, ident = value name, in the
// manner of the component library's TRegistryIniFile. Reads accept a text or an
// integer value; writes store texts (integers as decimal text, Booleans as "1"/"0").
class PLATFORM_EXPORT TRegistryIniFile
{
public:
    explicit TRegistryIniFile(const QString &keyPath, HKEY root = HKEY_CURRENT_USER);

    QString FileName() const { return m_key; }
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    void WriteString(const QString &section, const QString &ident, const QString &value);
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
    void WriteInteger(const QString &section, const QString &ident, int value);
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;
    void WriteBool(const QString &section, const QString &ident, bool value);
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    QStringList ReadSection(const QString &section) const;       // value names
    QStringList ReadSectionValues(const QString &section) const; // Name=Value lines
    QStringList ReadSections() const;                            // subkey names
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);

private:
    QString sectionPath(const QString &section) const;

    QString m_key;
    HKEY m_root;
};

// The stand-in for the system's registry tool, text ".reg" format
// ("Windows Registry Editor Version 5.00", written in UTF-16 with a byte order
// mark as the tool does).
//
// RegExportKey writes `key` ("HKCU\Software\..." or with the root's long name)
// with its values and subkeys into `file` and answers true; false, with no file
// written, when the key does not exist. `keepEntry`, when given, sees every value
// entry's text ("name"=value, on one line) and leaves out those it refuses.
// Raises ERegistryException when the file cannot be written.
PLATFORM_EXPORT bool RegExportKey(const QString &key, const QString &file,
                                  const std::function<bool(const QString &entry)> &keepEntry = {});
// Applies a ".reg" file (UTF-16 with a byte order mark, UTF-8, or the older
// "REGEDIT4" text in code page 1251): keys are created, values set, "[-key]"
// and "name"=- delete. All changes of a root land in one atomic write; a file
// that cannot be read or parsed raises ERegistryException and changes nothing.
// `accept`, when given, sees every change's root, key path (without the root)
// and value name (nullptr for a change of a whole key) and leaves out those it refuses.
using TRegImportFilter = std::function<bool(HKEY root, const QString &path, const QString *valueName)>;
PLATFORM_EXPORT void RegImportFile(const QString &file, const TRegImportFilter &accept = {});
