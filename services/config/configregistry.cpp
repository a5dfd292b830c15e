// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/configregistry_p.h"

#include "platform/registry/registry.h"
#include "platform/registry/secret.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

// Carries Name=Value lines between memory, where secrets are plain text, and a registry key, where
// they are stored protected. Reading recognises a secret by its data, whatever its name, while
// writing chooses by the name through IsProtectedSettingName.
QStringList ReadSettingsSection(const QString &key)
{
    TRegistry reg;
    QStringList lines;
    if (!reg.OpenKey(u'\\' + key, false))
        return lines;
    for (const TRegValue &v : reg.ReadValues()) {
        if (v.type == TRegDataType::rdString) {
            lines.append(v.name + u'=' + v.data.toString());
        } else if (v.type == TRegDataType::rdInteger) {
            lines.append(v.name + u'=' + QString::number(v.data.toInt()));
        } else if (v.type == TRegDataType::rdBinary && IsProtectedSecret(v.data.toByteArray())) {
            QString plain;
            // A secret that cannot be decrypted gives no line, so the caller sees its name as
            // absent.
            if (UnprotectSecret(v.data.toByteArray(), &plain))
                lines.append(v.name + u'=' + plain);
        }
    }
    return lines;
}

void WriteSettingsSection(const QString &key, const QStringList &lines, bool skipEmpty)
{
    // Collected before the key is opened, so an exception while protecting a value leaves the
    // registry untouched.
    QList<TRegValue> values;
    for (const QString &line : lines) {
        const QString name = NameOfItem(line);
        const QString value = ValueOfItem(line);
        if (name.isEmpty() || (skipEmpty && value.isEmpty()))
            continue;
        if (IsProtectedSettingName(name) && !value.isEmpty())
            values.append(TRegValue::Binary(name, ProtectSecret(value)));
        else
            values.append(TRegValue::String(name, value));
    }
    TRegistry reg;
    reg.OpenKey(u'\\' + key, true);
    // The key's former content is replaced, so `lines` must be the complete section; a name left
    // out of it is gone afterwards.
    reg.WriteValues(values, true);
}
