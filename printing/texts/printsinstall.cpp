// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/printsinstall.h"

#include "declaration/model/printwriters.h"
#include "declaration/main/mainservices.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/g31texts.h"
#include "printing/texts/transittexts.h"

void InstallDeclarationPrints()
{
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
    texts.G31PartText = [](int part, const QString &nd, int npp, int g32) -> std::optional<QString> {
        if (part == 14)
            return TG31_14PrintText(nd, npp, ptfNoHeading).GetBoxText(g32);
        if (part == 16)
            return TG31_16PrintText(nd, npp, ptfNoHeading).GetBoxText(g32);
        return std::nullopt;
    };
    // the main window's XML-part windows (kinds 200 to 299)
    XmlPartEditorHook() = [](const QString &nd, int g32, int kind, bool flag, int a, int npp) {
        return EditXmlPart(nd, g32, kind, flag, a, npp);
    };
}
