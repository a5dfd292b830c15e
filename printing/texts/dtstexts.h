// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

// The print texts of the customs value declaration (DTS): the lines of a
// main-sheet box (DtsDInfo, goods number 0, NPOZ the box number) and of a
// goods item's additional information (DtsGInfo), what fits on the form and
// what goes to the reverse side. The DTS prints them with the flags 73 and
// correction number 0. Main thread.

// The flags of the DTS texts.
inline constexpr quint32 DtsPrintTextFlags = 73;

// The lines of one main-sheet box: title "Графа N", records joined with ",\r\n".
class PRINTS_EXPORT TDTSDINFOPrintText : public TDCLOrderedPrintText
{
public:
    using TDCLOrderedPrintText::TDCLOrderedPrintText;

    QString GetTitle() const override;
    QString GetSeparator(int kind) const override;
    QString GetTableName() const override;
    int GetCount(int g32) override;
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
    // The box number ("3", "4", "5", "6" or "8"); empty here.
    virtual QString GetBoxNumber() const;
};

// The sixteen boxes: point code, box number and name of each.
struct TDtsBoxTextInfo
{
    int form;
    int pointCode;
    const char *box;
    const char *name;
};
PRINTS_EXPORT const QList<TDtsBoxTextInfo> &DtsBoxTexts();

// One box of a DTS form (one row of DtsBoxTexts).
class PRINTS_EXPORT TDTSBoxPrintText : public TDTSDINFOPrintText
{
public:
    TDTSBoxPrintText(const QString &nd, int npp, quint32 flags, const TDtsBoxTextInfo &info);

    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetBoxNumber() const override;

private:
    TDtsBoxTextInfo m_info;
};

// The goods item's additional information (point 280); no title.
class PRINTS_EXPORT TDTSG32GINFOPrintText : public TDCLOrderedPrintText
{
public:
    using TDCLOrderedPrintText::TDCLOrderedPrintText;

    QString GetCaption() const override;
    int GetPointCode() const override;
    QString GetSeparator(int kind) const override;
    QString GetTableName() const override;
    int GetCount(int g32) override;
    // A page of the goods item's lines (LIMIT and OFFSET, as the boxes).
    bool OpenRows(TcdsQuery *query, int limit, int offset, int g32) override;
};

// The four boxes of a form (1 to 4) in their order; none for another form.
class PRINTS_EXPORT TDTSFormDINFOPrintText : public TPrintDoc
{
public:
    TDTSFormDINFOPrintText(const QString &nd, int npp, quint32 flags, int form);
};

// The additional information of every goods item under "Графа "Дополнительные данные"".
class PRINTS_EXPORT TDTSGINFOPrintText : public TPrintDoc
{
public:
    TDTSGINFOPrintText(const QString &nd, int npp, quint32 flags);

    QString GetHeader(int g32) override;
    // The goods items of the declaration.
    int GetCount(int g32) override;
    QString GetSupplementText(int g32) override;
};

// The reverse side of a DTS: the boxes of its form, then the goods items' additional information.
class PRINTS_EXPORT TDTSOutside : public TPrintDoc
{
public:
    TDTSOutside(const QString &nd, quint32 flags, int form);
};

// The reverse-side text of the DTS of declaration nd (goods number 0).
PRINTS_EXPORT QString DtsOutsideText(const QString &nd, int flags, int form);
