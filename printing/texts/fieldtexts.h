// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

class TDataSet;
class TField;

// The party and place boxes, built from single fields of the current
// records of the declaration data module (the caller positions it on the
// declaration and adjustment); a field contributes only when its control
// prints. Their stored supplement texts have NGR 0.
class PRINTS_EXPORT TFLDPrintText : public boxtexts::TPrintText
{
public:
    TFLDPrintText(const QString &nd, int npp, quint32 flags);

    // The field's text when it exists and "ct" + its name prints.
    QString GetPrintedFieldText(TField *field) const;
    QString JoinFields(const QString &separator, const QList<TField *> &fields,
                       const QString &initial = QString()) const;
    static TField *FindFieldIn(const QString &name, const QList<TDataSet *> &dataSets);
    QString JoinFieldsByName(const QString &initial, const QString &separator, const QStringList &names,
                             const QList<TDataSet *> &dataSets) const;

    int DeclKind = 0;
};

// Boxes 2, 8 and 14: lines of the head organisation, name, address,
// counterparty and document.
class PRINTS_EXPORT TPartyPrintText : public TFLDPrintText
{
public:
    TPartyPrintText(const QString &nd, int npp, quint32 flags, int box);
    QString GetBoxText(int g32) override;

private:
    int m_box;
};

class PRINTS_EXPORT TG02PrintText : public TPartyPrintText
{
public:
    TG02PrintText(const QString &nd, int npp, quint32 flags) : TPartyPrintText(nd, npp, flags, 2) {}
    QString GetTitle() const override;
    QString GetCaption() const override;
};

class PRINTS_EXPORT TG08PrintText : public TPartyPrintText
{
public:
    TG08PrintText(const QString &nd, int npp, quint32 flags) : TPartyPrintText(nd, npp, flags, 8) {}
    QString GetTitle() const override;
    QString GetCaption() const override;
};

class PRINTS_EXPORT TG14PrintText : public TPartyPrintText
{
public:
    TG14PrintText(const QString &nd, int npp, quint32 flags) : TPartyPrintText(nd, npp, flags, 14) {}
    QString GetTitle() const override;
    QString GetCaption() const override;
};

// Box 16, the location of goods of the earlier form (empty for an adjustment).
class PRINTS_EXPORT TG16PrintText : public TFLDPrintText
{
public:
    using TFLDPrintText::TFLDPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    QString GetBoxText(int g32) override;
};

// Box 30, the location of goods; its address may go to the supplement.
class PRINTS_EXPORT TG30PrintText : public TFLDPrintText
{
public:
    using TFLDPrintText::TFLDPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    QString GetBoxText(int g32) override;
    QString GetSupplementText(int g32) override;
    bool IsPrinted(int g32) override;
    // "Гр30Дополнение".
    static bool IsSupplementOn();

private:
    QString Place() const;
    QString Address() const;
    QString Document() const;
};

// The header document of the supplement's report: boxes 18, 20 (transit), 21, 29 and 30.
class PRINTS_EXPORT THDRPrintText : public TPrintDoc
{
public:
    THDRPrintText(const QString &nd, int npp, quint32 flags);
};

// The footer document: the register numbers, boxes 40 and 44, and box 47
// when "Гр47Дополнение" is on.
class PRINTS_EXPORT TFTRPrintText : public TPrintDoc
{
public:
    TFTRPrintText(const QString &nd, int npp, quint32 flags);
};
