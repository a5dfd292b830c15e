// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdstrings.h"

// Replaces, collapses, drops and cuts characters of strings and tests, sets and clears single bits
// of a 32-bit mask, with each function working from its arguments alone and no state shared
// between them.
int FdReplaceChar(QString &text, QChar a, QChar b)
{
    if (text.isEmpty())
        return 0;
    int count = 0;
    for (QChar &ch : text)
        if (ch == a) {
            ch = b;
            ++count;
        }
    return count;
}

void ReplaceCharRuns(QString &text, const QString &set, QChar c)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (const QChar ch : std::as_const(text)) {
        if (set.contains(ch)) {
            // Only the first character of a run writes `c`: with the set " ;" and '-' for `c`, "a
            // ; b" becomes "a-b".
            if (!inRun)
                out.append(c);
            inRun = true;
        } else {
            out.append(ch);
            inRun = false;
        }
    }
    text = out;
}

QString FdRemoveChar(const QString &text, QChar c)
{
    QString out = text;
    out.remove(c);
    return out;
}

QString FdLeft(const QString &text, int n)
{
    // A negative n counts as 0, since QString::left would answer the whole text for it.
    return text.left(qMax(0, n));
}

QString FdRight(const QString &text, int n)
{
    return text.right(qMax(0, n));
}

bool FdTestFlag(std::uint32_t flags, int bit)
{
    // The range is tested before the shift, which is undefined for 32 and up; such a bit reads as
    // clear.
    return bit >= 0 && bit < 32 && (flags & (std::uint32_t(1) << bit)) != 0;
}

std::uint32_t FdSetFlag(std::uint32_t flags, int bit)
{
    return bit >= 0 && bit < 32 ? flags | (std::uint32_t(1) << bit) : flags;
}

std::uint32_t FdClearFlag(std::uint32_t flags, int bit)
{
    return bit >= 0 && bit < 32 ? flags & ~(std::uint32_t(1) << bit) : flags;
}

unsigned FdSearchOptions(unsigned findOptions)
{
    unsigned result = 0;
    if (findOptions & fdfoMatchCase)
        result |= fdsoMatchCase;
    if (findOptions & fdfoDown)
        result |= fdsoDown;
    if (findOptions & fdfoWholeWord)
        result |= fdsoWholeWord;
    return result;
}
