// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/registry.h"

#include "platform/registry/regstore_p.h"
#include "platform/registry/secret.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>

// Gives cursor-style and INI-style access to the key tree of one registry root. A cursor keeps
// just a root and a normalised path, so each operation looks its key up again inside a callback:
// TRegStore::Read lends a const tree to look at, TRegStore::Update one to change, and the update's
// callback answers whether there is something to store. Results are copied out of the callback
// into locals, and type errors are raised after it has ended. The writes that most often repeat
// stored data first compare under Read and skip Update when nothing would change. The INI view
// keeps no cursor; its methods build a short-lived one for an absolute section path.
Q_LOGGING_CATEGORY(lcRegistry, "decldesk.registry")

namespace {

// An empty side adds no separator: "A" and "B" give "A\B", while "" and "B" give "B", so a path
// joined from the root gets no stray leading "\".
QString regJoin(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + u'\\' + b;
}

QString regValueTypeError(const QString &name)
{
    return QStringLiteral("Неверный тип данных параметра реестра \"%1\"").arg(name);
}

} // namespace

// On false *root is left as it was, so the caller must not use it without checking the answer.
bool RegistryRootFromName(const QString &name, HKEY *root)
{
    const auto is = [&](const char *text) {
        return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
    };
    if (is("HKEY_CURRENT_USER") || is("HKCU")) {
        *root = HKEY_CURRENT_USER;
        return true;
    }
    if (is("HKEY_LOCAL_MACHINE") || is("HKLM")) {
        *root = HKEY_LOCAL_MACHINE;
        return true;
    }
    return false;
}

QString RegistryRootName(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                      : QStringLiteral("HKEY_CURRENT_USER");
}

// ---------------------------------------------------------------------------
// TRegistry

TRegistry::TRegistry(HKEY root) : m_root(root) {}

// The path is dropped because it was opened under the old root; kept, it would make the next value
// write create the same path under the new one.
void TRegistry::SetRootKey(HKEY root)
{
    m_root = root;
    m_path.clear();
}

// With "A\B" current, "C" becomes "A\B\C", while "\C" is taken from the root. An empty key
// resolves to the current key itself, so DeleteKey("") deletes the key the cursor stands on.
QString TRegistry::resolve(const QString &key) const
{
    const bool absolute = key.startsWith(u'\\') || m_path.isEmpty();
    return RegNormalPath(absolute ? key : regJoin(m_path, key));
}

namespace {

// Makes the key unless it is there: an existing key (the usual case) is found
// on the tree last read, without the exclusive lock and a copy of the tree.
void regEnsureKey(HKEY root, const QString &path)
{
    bool found = false;
    TRegStore::Read(root, [&](const TRegNode &tree) { found = tree.find(path) != nullptr; });
    if (found)
        return;
    TRegStore::Update(root, [&](TRegNode &tree) {
        // Looked up again because the shared read above has ended: another thread or process may
        // have made the key since, and then the answer is false and there is nothing to store.
        const bool existed = tree.find(path) != nullptr;
        tree.ensure(path);
        return !existed;
    });
}

} // namespace

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    const QString path = resolve(key);
    bool found = false;
    if (canCreate) {
        regEnsureKey(m_root, path);
        found = true;
    } else {
        TRegStore::Read(m_root, [&](const TRegNode &tree) { found = tree.find(path) != nullptr; });
    }
    // The cursor moves only here, after the lookup or creation is done, so a missing key or an
    // exception from the store leaves the former key current.
    if (found)
        m_path = path;
    return found;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    return OpenKey(key, false);
}

void TRegistry::CloseKey()
{
    m_path.clear();
}

bool TRegistry::KeyExists(const QString &key) const
{
    const QString path = resolve(key);
    bool found = false;
    TRegStore::Read(m_root, [&](const TRegNode &tree) { found = tree.find(path) != nullptr; });
    return found;
}

bool TRegistry::CreateKey(const QString &key)
{
    regEnsureKey(m_root, resolve(key));
    return true;
}

// The cursor's own path is not touched, even when the deleted key is the current one or lies above
// it. Reads then find nothing, and the next value write makes the path again through ensure.
bool TRegistry::DeleteKey(const QString &key)
{
    const QString path = resolve(key);
    bool removed = false;
    TRegStore::Update(m_root, [&](TRegNode &tree) {
        removed = tree.remove(path);
        return removed;
    });
    return removed;
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    TRegStore::Read(m_root, [&](const TRegNode &tree) {
        if (const TRegNode *node = tree.find(m_path))
            for (const auto &k : node->keys)
                names.append(k->name);
    });
    return names;
}

// The list is copied out, so callers can walk it, or write to the same key, after the read has
// ended. What they hold is a snapshot that later changes do not reach.
QList<TRegValue> TRegistry::ReadValues() const
{
    QList<TRegValue> values;
    TRegStore::Read(m_root, [&](const TRegNode &tree) {
        if (const TRegNode *node = tree.find(m_path))
            values = node->values;
    });
    return values;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    for (const TRegValue &v : ReadValues())
        names.append(v.name);
    return names;
}

// Existence, type and data come from a single read, so they belong together even if another
// process writes in between. On false *value keeps what the caller had in it.
bool TRegistry::valueOf(const QString &name, TRegValue *value) const
{
    bool found = false;
    TRegStore::Read(m_root, [&](const TRegNode &tree) {
        if (const TRegNode *node = tree.find(m_path)) {
            if (const TRegValue *v = node->findValue(name)) {
                *value = *v;
                found = true;
            }
        }
    });
    return found;
}

bool TRegistry::ValueExists(const QString &name) const
{
    TRegValue v;
    return valueOf(name, &v);
}

TRegDataType TRegistry::GetDataType(const QString &name) const
{
    TRegValue v;
    return valueOf(name, &v) ? v.type : TRegDataType::rdUnknown;
}

bool TRegistry::DeleteValue(const QString &name)
{
    bool removed = false;
    TRegStore::Update(m_root, [&](TRegNode &tree) {
        // find rather than ensure: deleting from a missing key must not create that key.
        TRegNode *node = tree.find(m_path);
        removed = node && node->removeValue(name);
        return removed;
    });
    return removed;
}

void TRegistry::setValue(const TRegValue &value)
{
    // avoid: copying the whole tree and comparing it with the file's for a
    // value the key already holds (the stored spelling of its name stays)
    bool kept = false;
    TRegStore::Read(m_root, [&](const TRegNode &tree) {
        const TRegNode *node = tree.find(m_path);
        const TRegValue *v = node ? node->findValue(value.name) : nullptr;
        // The type counts as well as the data, so writing the text "5" over the integer 5 is still
        // a change.
        kept = v && v->type == value.type && v->data == value.data;
    });
    if (kept)
        return;
    TRegStore::Update(m_root, [&](TRegNode &tree) {
        // ensure makes the key again if it was deleted after the cursor opened it, so a write does
        // not depend on the key still being there.
        tree.ensure(m_path)->setValue(value);
        return true;
    });
}

QString TRegistry::ReadString(const QString &name) const
{
    TRegValue v;
    if (!valueOf(name, &v))
        return QString();
    if (v.type != TRegDataType::rdString)
        throw ERegistryException(regValueTypeError(name));
    return v.data.toString();
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    setValue(TRegValue::String(name, value));
}

// A missing value raises here, unlike in ReadString, because a returned 0 could not be told from a
// stored 0. Both failures carry the same message.
int TRegistry::ReadInteger(const QString &name) const
{
    TRegValue v;
    if (!valueOf(name, &v) || v.type != TRegDataType::rdInteger)
        throw ERegistryException(regValueTypeError(name));
    return v.data.toInt();
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    setValue(TRegValue::Integer(name, value));
}

QByteArray TRegistry::ReadBinaryData(const QString &name) const
{
    TRegValue v;
    if (!valueOf(name, &v))
        return QByteArray();
    if (v.type != TRegDataType::rdBinary)
        throw ERegistryException(regValueTypeError(name));
    return v.data.toByteArray();
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    setValue(TRegValue::Binary(name, value));
}

QString TRegistry::ReadProtectedString(const QString &name) const
{
    TRegValue v;
    if (!valueOf(name, &v))
        return QString();
    if (v.type == TRegDataType::rdString) // stored in clear by an earlier version
        return v.data.toString();
    // Any type but text ends up here; an integer, or binary data that fails to decrypt, goes on to
    // the warning. The log names the value and its key, not the content.
    QString plain;
    if (v.type == TRegDataType::rdBinary && UnprotectSecret(v.data.toByteArray(), &plain))
        return plain;
    qCWarning(lcRegistry) << "the protected value" << name << "of" << m_path
                          << "cannot be decrypted for this user; it reads as empty";
    return QString();
}

// Goes in as binary, so writing over a value still held as clear text changes its type, and later
// reads take the decrypting branch.
void TRegistry::WriteProtectedString(const QString &name, const QString &value)
{
    setValue(TRegValue::Binary(name, ProtectSecret(value)));
}

void TRegistry::WriteValues(const QList<TRegValue> &values, bool eraseKey)
{
    // avoid: copying the whole tree and comparing it with the file's when the
    // key already holds what the write makes of it (the settings' sections
    // at every end, saved as they were read)
    bool kept = false;
    TRegStore::Read(m_root, [&](const TRegNode &tree) {
        const TRegNode *node = tree.find(m_path);
        if (!node)
            return;
        const auto same = [](const TRegValue &a, const TRegValue &b) {
            return a.type == b.type && a.data == b.data;
        };
        // Without erasing, other values and subkeys do not matter, just that each given value is
        // already stored. An empty list therefore counts as kept when the key exists, while a
        // missing key has returned above and is still created. With A=1, A=2 given and A=2 stored,
        // the first does not match, so the update runs and ends at A=2 again.
        if (!eraseKey) {
            kept = std::all_of(values.cbegin(), values.cend(), [&](const TRegValue &v) {
                const TRegValue *stored = node->findValue(v.name);
                return stored && same(*stored, v);
            });
            return;
        }
        // the key made again: these values alone, in this order and spelling
        TRegNode made;
        // Built with the same setValue calls as the real write, so names repeated in the list are
        // merged before the comparison just as they would be in the tree.
        for (const TRegValue &v : values)
            made.setValue(v);
        // Subkeys must be absent because clearing the key would remove them. The sizes are
        // compared first since std::equal is given no end for the stored list and would run past
        // it if that were shorter.
        kept = node->keys.empty() && node->values.size() == made.values.size() &&
               std::equal(
                   made.values.cbegin(), made.values.cend(), node->values.cbegin(),
                   [&](const TRegValue &a, const TRegValue &b) { return a.name == b.name && same(a, b); });
    });
    if (kept)
        return;
    TRegStore::Update(m_root, [&](TRegNode &tree) {
        TRegNode *node = tree.ensure(m_path);
        // Clearing and refilling happen in one update, so no reader finds the key erased but not
        // yet filled.
        if (eraseKey)
            node->clear();
        for (const TRegValue &v : values)
            node->setValue(v);
        return true;
    });
}

void TRegistry::WriteKeysValues(const QList<QPair<QString, QList<TRegValue>>> &keys)
{
    QList<QPair<QString, QList<TRegValue>>> resolved;
    resolved.reserve(keys.size());
    // Paths are resolved against the current key before the update starts. If a key is listed
    // twice, its values are set in list order and the later ones win.
    for (const auto &[key, values] : keys)
        resolved.append({resolve(key), values});
    TRegStore::Update(m_root, [&](TRegNode &tree) {
        for (const auto &[path, values] : std::as_const(resolved)) {
            TRegNode *node = tree.ensure(path);
            for (const TRegValue &v : values)
                node->setValue(v);
        }
        return true;
    });
}

// ---------------------------------------------------------------------------
// TRegistryIniFile

TRegistryIniFile::TRegistryIniFile(const QString &keyPath, HKEY root)
    : m_key(RegNormalPath(keyPath)), m_root(root)
{}

// The leading "\" makes TRegistry take the path from the root: key "Software\App" with section
// "Main" gives "\Software\App\Main". The section is normalised before joining, so a "\" in front
// of it does not lead out of m_key.
QString TRegistryIniFile::sectionPath(const QString &section) const
{
    return u'\\' + regJoin(m_key, RegNormalPath(section));
}

QString TRegistryIniFile::ReadString(const QString &section, const QString &ident,
                                     const QString &defaultValue) const
{
    TRegistry reg(m_root);
    if (!reg.OpenKey(sectionPath(section), false))
        return defaultValue;
    // The values are taken in one read and searched here, so a section deleted after OpenKey just
    // yields the default. A stored empty text is returned as it is; the default stands in for a
    // missing or binary value.
    for (const TRegValue &value : reg.ReadValues()) {
        if (value.name.compare(ident, Qt::CaseInsensitive) != 0)
            continue;
        if (value.type == TRegDataType::rdString)
            return value.data.toString();
        if (value.type == TRegDataType::rdInteger)
            return QString::number(value.data.toInt());
        return defaultValue;
    }
    return defaultValue;
}

// The value is stored as text even where an integer stood before, which changes its type;
// TRegistry::ReadInteger on the same value would then raise, while this class reads both.
void TRegistryIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    TRegistry reg(m_root);
    reg.OpenKey(sectionPath(section), true);
    reg.WriteString(ident, value);
}

int TRegistryIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    bool ok = false;
    // The null default makes a missing value fail the conversion like any other non-number. " 42 "
    // gives 42; "", "abc" and numbers outside the int range give defaultValue.
    const int number = ReadString(section, ident, QString()).trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

void TRegistryIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TRegistryIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    // Any non-zero number is true, so "2" reads as true, but the word "true" is no number and
    // gives the default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteInteger(section, ident, value ? 1 : 0);
}

bool TRegistryIniFile::SectionExists(const QString &section) const
{
    return TRegistry(m_root).KeyExists(sectionPath(section));
}

// Looks at the name alone: a binary value exists here although ReadString answers its default for
// it.
bool TRegistryIniFile::ValueExists(const QString &section, const QString &ident) const
{
    TRegistry reg(m_root);
    return reg.OpenKey(sectionPath(section), false) && reg.ValueExists(ident);
}

QStringList TRegistryIniFile::ReadSection(const QString &section) const
{
    TRegistry reg(m_root);
    return reg.OpenKey(sectionPath(section), false) ? reg.GetValueNames() : QStringList();
}

QStringList TRegistryIniFile::ReadSectionValues(const QString &section) const
{
    QStringList lines;
    TRegistry reg(m_root);
    if (!reg.OpenKey(sectionPath(section), false))
        return lines;
    // Binary values have no text form here and are left out, so there can be fewer lines than
    // ReadSection has names.
    for (const TRegValue &v : reg.ReadValues()) {
        if (v.type == TRegDataType::rdString)
            lines.append(v.name + u'=' + v.data.toString());
        else if (v.type == TRegDataType::rdInteger)
            lines.append(v.name + u'=' + QString::number(v.data.toInt()));
    }
    return lines;
}

QStringList TRegistryIniFile::ReadSections() const
{
    TRegistry reg(m_root);
    return reg.OpenKey(u'\\' + m_key, false) ? reg.GetKeyNames() : QStringList();
}

void TRegistryIniFile::EraseSection(const QString &section)
{
    TRegistry(m_root).DeleteKey(sectionPath(section));
}

// Removes one value, not a key: the section stays, even when this was its last value. A missing
// section is not created.
void TRegistryIniFile::DeleteKey(const QString &section, const QString &ident)
{
    TRegistry reg(m_root);
    if (reg.OpenKey(sectionPath(section), false))
        reg.DeleteValue(ident);
}
