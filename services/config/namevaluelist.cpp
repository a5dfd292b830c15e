// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/namevaluelist.h"

// Treats a string list as ordered Name=Value lines and converts it to and from text. Reading and
// setting share the lookup IndexOfName, so both act on the first matching line and pass over lines
// without "=".
QString NameOfItem(const QString &item)
{
    const qsizetype eq = item.indexOf(u'=');
    return eq < 0 ? QString() : item.left(eq);
}

QString ValueOfItem(const QString &item)
{
    const qsizetype eq = item.indexOf(u'=');
    // Only the first "=" separates: "A=b=c" has the value "b=c".
    return eq < 0 ? QString() : item.mid(eq + 1);
}

int IndexOfName(const QStringList &list, const QString &name)
{
    for (int i = 0; i < list.size(); ++i) {
        const qsizetype eq = list[i].indexOf(u'=');
        if (eq >= 0 && QStringView(list[i]).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString ListValue(const QStringList &list, const QString &name)
{
    const int i = IndexOfName(list, name);
    return i < 0 ? QString() : ValueOfItem(list[i]);
}

void SetListValue(QStringList &list, const QString &name, const QString &value)
{
    const int i = IndexOfName(list, name);
    if (value.isEmpty()) {
        // Only the first match goes; a second line of the same name then becomes the one that is
        // read.
        if (i >= 0)
            list.removeAt(i);
    } else if (i >= 0) {
        // The line keeps its place but takes the caller's spelling of the name.
        list[i] = name + u'=' + value;
    } else {
        list.append(name + u'=' + value);
    }
}

QString ListText(const QStringList &list)
{
    return list.join(QStringLiteral("\r\n"));
}

QStringList TextToList(const QString &text)
{
    QString all = text;
    // CR LF has to go first; replacing a lone CR earlier would turn each pair into two line
    // breaks.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(u'\r', u'\n');
    QStringList lines = all.split(u'\n');
    // Empty text splits into one empty item, so it ends as an empty list; of "a\n\n" one empty
    // line remains.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
