// SPDX-License-Identifier: GPL-3.0-or-later
// Box print texts of the tests' own behind the supplement's factories: a
// goods box answers "<box>:<item>" for every goods item, any other box its
// text in `texts` (empty by default). Restores the factories when it goes.
#pragma once

#include "printing/supplements/allprinttext.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

// Takes over the factories for as long as the object lives. They hold a pointer to it, so print
// texts made through them must not be used after it is gone. When two such objects overlap, the
// later one has to go first, or the earlier factories would not come back in the right order.
class TFakeBoxTexts
{
public:
    TFakeBoxTexts()
    {
        // The setter hands back the factory that was in place, which is kept under its name for
        // the destructor.
        for (const QString &name : allNames())
            m_saved.insert(name, SetSupplementPrintTextFactory(name, factory(name)));
    }
    ~TFakeBoxTexts()
    {
        for (auto it = m_saved.begin(); it != m_saved.end(); ++it)
            SetSupplementPrintTextFactory(it.key(), it.value());
    }
    // A copy would restore the factories a second time, while those installed still point to the
    // first object.
    TFakeBoxTexts(const TFakeBoxTexts &) = delete;
    TFakeBoxTexts &operator=(const TFakeBoxTexts &) = delete;

    // Only these classes have factories.
    void only(const QStringList &names)
    {
        // Classes not named get an empty factory. m_saved is left alone, so the destructor still
        // restores them, and a name missing from allNames() has no effect.
        for (const QString &name : allNames())
            SetSupplementPrintTextFactory(name, names.contains(name) ? factory(name)
                                                                     : TSupplementPrintTextFactory());
    }
    static QStringList allNames()
    {
        return {"TVREMVVPrintText", "TG18PrintText", "TG21PrintText",    "TG29PrintText", "TG30PrintText",
                "TGBPrintText",     "TG48PrintText", "TEECG20PrintText", "TG52PrintText", "TG52PrintTextBack",
                "TG31PrintText",    "TG40PrintText", "TG44PrintText",    "TG47PrintText", "TIPOPrintText"};
    }

    QHash<QString, QString> texts;
    QHash<QString, QString> made; // "ND/NPP/flags" of the last one made
    // Counts the text requests to the members of this object together, whichever box was asked.
    int calls = 0;

private:
    class TMember : public TSupplementPrintText
    {
    public:
        TMember(TFakeBoxTexts *owner, const QString &name) : m_owner(owner), m_name(name) {}
        QString GetTextCased(int item) override
        {
            ++m_owner->calls;
            // A goods box answers by item number, for example "31:2" for item 2 of box 31, and an
            // empty string for item 0 or below. The other boxes ignore the item.
            static const QHash<QString, QString> goods{{"TG31PrintText", "31"},
                                                       {"TG40PrintText", "40"},
                                                       {"TG44PrintText", "44"},
                                                       {"TG47PrintText", "47"},
                                                       {"TIPOPrintText", "IPO"}};
            if (goods.contains(m_name))
                return item > 0 ? SupplementTextCased(goods.value(m_name) + u':' + QString::number(item))
                                : QString();
            return SupplementTextCased(m_owner->texts.value(m_name));
        }

    private:
        TFakeBoxTexts *m_owner;
        QString m_name;
    };
    TSupplementPrintTextFactory factory(const QString &name)
    {
        // Notes the arguments before it makes the object; a later request for the same class
        // overwrites the note.
        return [this, name](const QString &nd, int npp, int flags) -> std::unique_ptr<TSupplementPrintText> {
            made[name] = QStringLiteral("%1/%2/%3").arg(nd).arg(npp).arg(flags);
            return std::make_unique<TMember>(this, name);
        };
    }
    QHash<QString, TSupplementPrintTextFactory> m_saved;
};
