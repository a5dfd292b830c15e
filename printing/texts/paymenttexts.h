// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

#include <memory>

// Payment texts: the calculation of box 47 and the register numbers of
// intellectual property of a goods item (supplement only), the payment
// lines of box B, the columns of box B of an adjustment's reports, and the
// calculation of payments under partial exemption.

// Box 47 of a goods item (DECL_G47, KDT_G47).
class PRINTS_EXPORT TG47PrintText : public boxtexts::TPrintText
{
public:
    using TPrintText::TPrintText;

    QString GetTitle() const override;
    bool IsPrinted(int g32) override;
    // One line per payment row with a letter; empty when the table cannot be read.
    QString GetSupplementText(int g32) override;
};

// One part of a box B line: printed when marked.
struct PRINTS_EXPORT TPrintFieldRec
{
    QString Text;
    bool Marked = false;
};

// Box B: the payment lines of the declaration (of the adjustment), from the
// current records of the declaration data module.
class PRINTS_EXPORT TGBPrintText : public boxtexts::TPrintText
{
public:
    TGBPrintText(const QString &nd, int npp, quint32 flags);

    QString GetTitle() const override;
    int GetPointCode() const override;
    QString GetBoxText(int g32) override;
    QString GetSupplementText(int g32) override;

    QString GetPayer() const;
    QString GetPayerCountry() const;
    // The payment lines; true when any was made. Sets PrintLine and TotalLine.
    bool BuildLines(QStringList &lines);
    // The non-empty texts of the marked parts joined by "-".
    static QString JoinMarked(const QList<TPrintFieldRec> &parts);

    int DeclKind = 0;
    QString PrintLine;
    QString TotalLine;
};

// The columns of box B of an adjustment declaration, one line per row.
class PRINTS_EXPORT TGBColumnPrintText
{
public:
    TGBColumnPrintText(const QString &nd, int npp);
    ~TGBColumnPrintText();
    TGBColumnPrintText(const TGBColumnPrintText &) = delete;
    TGBColumnPrintText &operator=(const TGBColumnPrintText &) = delete;

    QString GetColumn(const QString &name);

private:
    std::unique_ptr<TcdsQuery> m_query;
};

// The register numbers of intellectual property of a goods item (IPODT, IPOKDT).
class PRINTS_EXPORT TIPOPrintText : public boxtexts::TPrintText
{
public:
    using TPrintText::TPrintText;

    QString GetTitle() const override;
    bool IsPrinted(int g32) override;
    QString GetSupplementText(int g32) override;
};

// The calculation of payments under partial exemption (VVMain, VVDobl of
// the secondary documents' module).
class PRINTS_EXPORT TVREMVVPrintText : public boxtexts::TPrintText
{
public:
    using TPrintText::TPrintText;

    QString GetSupplementText(int g32) override;
};
