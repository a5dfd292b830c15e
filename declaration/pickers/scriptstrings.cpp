// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/scriptstrings.h"

#include "declaration/pickers/gtdscripts.h"

namespace {

// Calls two functions of the script package and turns their loosely typed answers into strict C++
// values. Both wrappers go through GtdCall with this module name, look at the Python type name of
// the answer and raise when it does not fit, so a caller gets a value of the right shape or an
// exception.
const QString ScriptStringsModule = QStringLiteral("gtd.xmlmap.strutils");

} // namespace

QStringList ScriptSplitText(const QString &text, int width)
{
    const TPyObject answer = GtdCall(ScriptStringsModule, QStringLiteral("splitstr"), {text, width});
    const QVariant value = answer.toVariant();
    const QString type = answer.typeName();
    if (type != u"list" && type != u"tuple")
        throw EGtdAnswerError(ScriptStringsModule + QStringLiteral(".splitstr"), type,
                              QStringLiteral("list"));
    QStringList lines;
    for (const QVariant &line : value.toList()) {
        // One wrong element rejects the whole answer: a list of "ab" and 5 raises instead of
        // giving the line "5".
        if (line.typeId() != QMetaType::QString)
            throw EGtdAnswerError(ScriptStringsModule + QStringLiteral(".splitstr"),
                                  QStringLiteral("list of ") + QString::fromLatin1(line.typeName()),
                                  QStringLiteral("list of str"));
        lines.append(line.toString());
    }
    return lines;
}

bool ScriptCheckMask(const QString &mask, const QString &code)
{
    const TPyObject answer = GtdCall(ScriptStringsModule, QStringLiteral("chk_mask"), {mask, code});
    // The exact type is required, so None or the integer 1 raises and is not read as a truth
    // value.
    if (answer.typeName() != u"bool")
        throw EGtdAnswerError(ScriptStringsModule + QStringLiteral(".chk_mask"), answer.typeName(),
                              QStringLiteral("bool"));
    return answer.toVariant().toBool();
}
