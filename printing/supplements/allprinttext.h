// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

// The supplement of a declaration or of an adjustment declaration: one text
// made of the print texts of the boxes that do not fit the form. The box
// print texts come from the print-text library, which registers a factory per
// class name here when it starts; a member whose class is not registered is
// left out of the text (named once in the host log). Main thread.

// One box print text as the supplement reads it.
class PRINTS_EXPORT TSupplementPrintText
{
public:
    virtual ~TSupplementPrintText() = default;
    // The full text of the item in the letter case of the print settings.
    virtual QString GetTextCased(int item) = 0;
};

// Makes a member for a declaration ND, correction NPP (0: the declaration) and print flags.
using TSupplementPrintTextFactory =
    std::function<std::unique_ptr<TSupplementPrintText>(const QString &nd, int npp, int flags)>;
// Installs the factory of a class name (an empty one removes it); answers the previous one.
PRINTS_EXPORT TSupplementPrintTextFactory SetSupplementPrintTextFactory(const QString &className,
                                                                        TSupplementPrintTextFactory factory);
// A member of that class; null when none is registered.
PRINTS_EXPORT std::unique_ptr<TSupplementPrintText>
CreateSupplementPrintText(const QString &className, const QString &nd, int npp, int flags);
// Upper case when the print setting "ПечатьЗаглавнымиБуквами" is "Да".
PRINTS_EXPORT QString SupplementTextCased(const QString &text);

// A print document: an ordered list of member print texts, all made with
// the document's ND, NPP and flags and owned by it.
class PRINTS_EXPORT TSupplementPrintDoc : public TSupplementPrintText
{
public:
    TSupplementPrintDoc(const QString &nd, int npp, int flags);

    const QString ND;
    const int NPP;
    const int Flags;

    // Adds the member of that class when its factory exists.
    void Add(const QString &className);
    void Add(const QString &className, std::unique_ptr<TSupplementPrintText> member);
    // The class names of the members, in order.
    const QStringList &MemberNames() const { return m_names; }

    // The document's heading (none for the supplement's flags).
    virtual QString GetHeading(int item);
    // The non-empty case-adjusted member texts joined with an empty line, the heading in front.
    virtual QString GetText(int item);
    QString GetTextCased(int item) override;

protected:
    std::vector<std::unique_ptr<TSupplementPrintText>> m_members;
    QStringList m_names;
};

// The goods part: box 31, 40, 44 (47 when "Гр47Дополнение" is "Да") and the
// intellectual property texts of every goods item, by goods item first when
// "ВсеВОсновной" and "ОборотВсеНаОбщПоТоварам" say so, else box by box.
class PRINTS_EXPORT TG32PrintText : public TSupplementPrintDoc
{
public:
    TG32PrintText(const QString &nd, int npp, int flags);
    // The number of goods items of the declaration.
    int GetItemCount();
    QString GetText(int item) override;
};

// The whole supplement: boxes "В", 18, 21, 29, 30, B, 48, with condition 24
// boxes 20 and 52 (front and back), then the goods part; tabs become spaces.
class PRINTS_EXPORT TAllPrintText : public TSupplementPrintDoc
{
public:
    TAllPrintText(const QString &nd, int npp, int flags);
    QString GetText(int item) override;
};

// The print flags of the stored supplement.
inline constexpr int SupplementPrintFlags = 73;

// Decl.OUTSIDE of the declaration := its supplement text, Decl posted;
// nothing on a blocked declaration.
PRINTS_EXPORT void RebuildDeclOutsideText(const QString &nd);
// kdt.OUTSIDE of the current correction NPP := its supplement text, kdt posted.
PRINTS_EXPORT void RebuildKdtOutsideText(const QString &nd, int npp);
// Whether the stored text is still the one last generated (an empty text counts as such).
PRINTS_EXPORT bool IsOutsideTextGenerated(bool adjustment);
