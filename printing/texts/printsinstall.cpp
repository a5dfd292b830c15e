// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/printsinstall.h"

#include "calc/odoc/odocdecl.h"
#include "declaration/editors/editorservices.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/printwriters.h"
#include "platform/db/dataset.h"
#include "printing/reports/reportlistmanager.h"
#include "printing/supplements/allprinttext.h"
#include "printing/supplements/supplementsinstall.h"
#include "printing/texts/fieldtexts.h"
#include "printing/texts/paymenttexts.h"
#include "printing/texts/transporttexts.h"
#include "declaration/main/mainservices.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/g31texts.h"
#include "printing/texts/goodstexts.h"
#include "declaration/goods/g312services.h"
#include "printing/texts/transittexts.h"
#include "printing/texts/xmlparttexts.h"

namespace {

// A box print text as a member of the supplement: its supplement text in the
// letter case of the print settings.
class TBoxTextSupplementMember : public TSupplementPrintText
{
public:
    explicit TBoxTextSupplementMember(std::unique_ptr<TCustomPrintText> text) : m_text(std::move(text)) {}
    QString GetTextCased(int item) override { return m_text->GetSupplementTextCased(item); }

private:
    std::unique_ptr<TCustomPrintText> m_text;
};

// The rows of box 31 as the goods description editor's preview prints them.
class TG31PreviewRowPrinter : public IG31RowPrinter
{
public:
    TG31PreviewRowPrinter(const QString &nd, int npp) : m_text(nd, npp, ptfNoHeading | ptfG31Outside) {}
    QString RowText(TDataSet *rows) override
    {
        // a new table made where a freed one was has the same address but
        // new fields: the stamp tells every new table (and new fields) apart
        if (rows != m_bound || rows->FieldsStamp() != m_boundStamp) {
            m_text.BindPrintOrder(rows);
            m_bound = rows;
            m_boundStamp = rows->FieldsStamp();
        }
        return m_text.FormatRow(rows);
    }
    QString Serials(int g32, int g32g, int uniq) override
    {
        return TSNPrintText::PrintGoodsSerials(m_text.ND, m_text.NPP, g32, g32g, uniq, m_text.Flags);
    }
    QString PermitDocuments(const QString &recordId) override
    {
        return TCustomPermitDocumentList::PrintPermitDocuments(m_text.ND, m_text.NPP, recordId);
    }
    QString ItemSeparator() override { return m_text.GetSeparator(0); }
    QString PartSeparator() override { return m_text.RowPartSeparator(); }
    int GroupLimit() override { return m_text.GroupCount; }
    int LengthLimit() override { return m_text.MaxLength; }

private:
    TG31_01PrintText m_text;
    TDataSet *m_bound = nullptr;
    quint64 m_boundStamp = 0;
};

template <typename TText> void PrintsInstallMember(const char *className)
{
    SetSupplementPrintTextFactory(QLatin1String(className), [](const QString &nd, int npp, int flags) {
        return std::make_unique<TBoxTextSupplementMember>(std::make_unique<TText>(nd, npp, quint32(flags)));
    });
}

} // namespace

void InstallDeclarationPrints()
{
    InstallSupplements();
    RegisterReportListModuleClass(); // the declaration's report types
    // the members of the supplement
    PrintsInstallMember<TVREMVVPrintText>("TVREMVVPrintText");
    PrintsInstallMember<TG18PrintText>("TG18PrintText");
    PrintsInstallMember<TG21PrintText>("TG21PrintText");
    PrintsInstallMember<TG29PrintText>("TG29PrintText");
    PrintsInstallMember<TG30PrintText>("TG30PrintText");
    PrintsInstallMember<TGBPrintText>("TGBPrintText");
    PrintsInstallMember<TEECG20PrintText>("TEECG20PrintText");
    PrintsInstallMember<TG52PrintText>("TG52PrintText");
    PrintsInstallMember<TG40PrintText>("TG40PrintText");
    PrintsInstallMember<TG44PrintText>("TG44PrintText");
    PrintsInstallMember<TG47PrintText>("TG47PrintText");
    PrintsInstallMember<TIPOPrintText>("TIPOPrintText");
    PrintsInstallMember<TG31PrintText>("TG31PrintText");
    PrintsInstallMember<TG48PrintText>("TG48PrintText");
    PrintsInstallMember<TG52PrintTextBack>("TG52PrintTextBack");
    // the box texts the data model copies into the declaration's fields (flags 4)
    TBoxPrintTexts &texts = BoxPrintTexts();
    texts.G40Text = [](const QString &nd, int npp, int g32) -> std::optional<QString> {
        return TG40PrintText(nd, npp, ptfNoHeading).GetBoxText(g32);
    };
    texts.G20Text = [](const QString &nd, int &count) -> std::optional<QString> {
        TEECG20PrintText text(nd, 0, ptfNoHeading);
        count = text.GetTotalAmount();
        return text.GetBoxText(0);
    };
    texts.G52Text = [](const QString &nd) -> std::optional<QString> {
        return TG52PrintText(nd, 0, ptfNoHeading).GetBoxText(0);
    };
    // what the carriers' editor writes into box 50 when it closes
    SetG50PrintTextHook([](const QString &nd) { return G50BoxText(nd); });
    // box 54 of the conditional release application
    SetODocBox54TextRoutine([](const QString &nd, int parameter) {
        return TG54PrintText(nd, 0, quint32(parameter)).GetBoxText(0);
    });
    texts.G31PartText = [](int part, const QString &nd, int npp, int g32) -> std::optional<QString> {
        if (part == 14)
            return TG31_14PrintText(nd, npp, ptfNoHeading).GetBoxText(g32);
        if (part == 16)
            return TG31_16PrintText(nd, npp, ptfNoHeading).GetBoxText(g32);
        return std::nullopt;
    };
    // box 31 of the goods description editor and of the stored G312
    G312Services().CreateRowPrinter = [](const QString &nd, int npp) {
        return std::unique_ptr<IG31RowPrinter>(std::make_unique<TG31PreviewRowPrinter>(nd, npp));
    };
    G312Services().GoodsDescriptionText = [](const QString &nd, int npp, int g32) {
        return TG31_01PrintText(nd, npp, ptfItemCaption | ptfG31Outside | ptfG30Supplement)
            .GetBoxTextCased(g32);
    };
    XmlPartTextsRegenerator() = [] { RegenerateXmlPartTexts(); };
    SetCheckEECHandler(&ScriptCheckEEC);
    SetConvertTransitToEECHandler(&ConvertToEEC);
    // the main window's XML-part windows (kinds 200 to 299)
    XmlPartEditorHook() = [](const QString &nd, int g32, int kind, bool flag, int a, int npp) {
        return EditXmlPart(nd, g32, kind, flag, a, npp);
    };
}
