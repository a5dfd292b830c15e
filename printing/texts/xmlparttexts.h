// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/texts/customprinttext.h"

// Parts of a declaration kept as XML documents (table xml_parts): box 31.6,
// 31.11, 31.12, 48 and 52. The script package renders and edits them
// (gtd.xmlmap.editgtd, the adjustment copies gtd.docs.kdt.kdt_xml_parts); the host prints a
// text stored by hand in OUTSIDE, else the script's text. A part's kind is
// the number the scripts receive; its editor's window kind is 200 + kind.
// Script errors pass on as EPythonError, an answer of the wrong type as
// EGtdAnswerError naming the function. Main thread only.

// A part's text for the supplement only: the box text is empty.
class PRINTS_EXPORT TXMLPrintText : public boxtexts::TPrintText
{
public:
    using TPrintText::TPrintText;

    QString GetBoxText(int g32) override;
    // The stored text, else the script's; with the header when not empty.
    QString GetSupplementText(int g32) override;

    // NGR and TYP_NGR of the part's hand-edited text in OUTSIDE; no stored
    // text for box number 0.
    virtual int GetXmlBoxNumber() const;
    virtual int GetXmlPartNumber() const;
    bool GetStoredXmlText(int g32, QString &text);
};

class PRINTS_EXPORT TG31_06PrintText : public TXMLPrintText
{
public:
    using TXMLPrintText::TXMLPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    int GetXmlBoxNumber() const override;
    int GetXmlPartNumber() const override;
};

class PRINTS_EXPORT TG31_11PrintText : public TXMLPrintText
{
public:
    using TXMLPrintText::TXMLPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    int GetXmlBoxNumber() const override;
    int GetXmlPartNumber() const override;
};

class PRINTS_EXPORT TG31_12PrintText : public TXMLPrintText
{
public:
    using TXMLPrintText::TXMLPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    int GetXmlBoxNumber() const override;
    int GetXmlPartNumber() const override;
};

class PRINTS_EXPORT TG48PrintText : public TXMLPrintText
{
public:
    using TXMLPrintText::TXMLPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    int GetXmlBoxNumber() const override;
};

// Box 52 on the back of the sheet (kind 8 in the adjustment as well).
class PRINTS_EXPORT TG52PrintTextBack : public TXMLPrintText
{
public:
    using TXMLPrintText::TXMLPrintText;
    QString GetTitle() const override;
    QString GetCaption() const override;
    int GetPointCode() const override;
    int GetXmlBoxNumber() const override;
};

// --- the script calls ----------------------------------------------------------------------------
PRINTS_EXPORT int GetXmlMapVersion();
// Whether the declaration is in the union's transit format (the scripts'
// check_eec); installed at start as the data model's CheckEEC.
PRINTS_EXPORT bool ScriptCheckEEC(const QString &nd);
PRINTS_EXPORT void ConvertToEEC(const QString &nd);
// G32 is zeroed for a kind that is not per goods item; the tables are posted
// before and refreshed after a true answer, an adjustment's change of kind
// 11, 16, 17 or 19 is registered as a correction with the digests of before
// and after, and the current window is asked to refresh (message 1036).
PRINTS_EXPORT bool EditXmlPart(const QString &nd, int g32, int kind, bool flag, int a, int npp);
PRINTS_EXPORT QString GetOutsideXmlPart(const QString &nd, int g32, int kind, int npp);
PRINTS_EXPORT QString GetXmlPartText(const QString &nd, int g32, int kind, int npp);
PRINTS_EXPORT bool GenerateXmlText(const QString &nd, int g32, int kind, int npp);
// Regenerates the XML parts' print texts of the current declaration: for a
// type with condition 7 the text of kind 60 (declarations from 1 April 2025)
// or those of kinds 50, 51 and 59, then kind 8; Decl and decl_reg are
// refreshed in every case.
PRINTS_EXPORT void RegenerateXmlPartTexts();
PRINTS_EXPORT bool FillGoodsSTZ(const QString &nd, const QString &folder);
PRINTS_EXPORT bool AppendKdtXmlParts(const QString &nd, int npp);
PRINTS_EXPORT bool RestoreKdtXmlParts(const QString &nd, int npp, int a);
PRINTS_EXPORT bool KdtXmlPartsToDt(const QString &nd, int npp);

// G32 for a per-goods-item kind (1, 7, 9, 11, 17, 19), else 0.
PRINTS_EXPORT int GetXmlPartGoodsItem(int g32, int kind);
// "G31_6" for 11, "G48" for 16, else empty.
PRINTS_EXPORT QString GetXmlPartFieldName(int kind);
// The digest of the part's XML (ND, NPP, G32); empty without a row.
PRINTS_EXPORT QString GetXmlPartHash(const QString &nd, int npp, int g32);
// The window message that asks an adjustment window to refresh.
inline constexpr int XmlPartRefreshMessage = 1036;
