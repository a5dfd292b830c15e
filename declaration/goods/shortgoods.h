// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"
#include "reference/classifiers/formklass.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QTableWidget;
class TcdsTable;

// The short goods reference ("Краткий справочник товаров"): commodity codes
// with a goods name and a supplement text, kept by the user in table G33 of
// the secondary documents. Main thread.
class DECLARATION_EXPORT TfmG33 : public TFormKlass
{
    Q_OBJECT

public:
    explicit TfmG33(QWidget *owner = nullptr);
};

// The texts of the last choice of SelectShortGoods (empty after a cancel).
struct TShortGoodsChoice
{
    QString Code, Name, Text;
};
DECLARATION_EXPORT TShortGoodsChoice &ShortGoodsChoice();

// Shows the reference; true when the user chose a record (the choice holds it).
DECLARATION_EXPORT bool SelectShortGoods();
// Appends code, name and supplement text to the reference; raises
// "Внимание! Товар уже находится в списке!" when code and name are there.
DECLARATION_EXPORT void AddToShortGoods(const QString &code, const QString &name, const QString &text);
// After a choice on a declaration sheet: G312OUTSIDE of the current goods
// item takes a chosen supplement text, then its box 31 text is rebuilt.
DECLARATION_EXPORT void ApplyShortGoodsText();
// How SelectShortGoods shows its window (tests answer for the user): the
// window's result, 1 for a choice.
using TShortGoodsRunner = std::function<int(TfmG33 &window)>;
DECLARATION_EXPORT TShortGoodsRunner SetShortGoodsRunner(TShortGoodsRunner runner);

// The box 44 documents of a goods item offered for one characteristics row:
// the user marks those that apply to it.
class DECLARATION_EXPORT TfmG44tovg : public TDForm
{
    Q_OBJECT

public:
    explicit TfmG44tovg(QWidget *owner = nullptr);
    QTableWidget *Grid = nullptr;
    // The RECORDID of each row of the grid, in order.
    QStringList DocumentIds;
    // Marks the row of a document; whether it was shown.
    bool SetMarked(const QString &recordId, bool marked);
    QStringList Marked() const;
};
using TG44TovgRunner = std::function<void(TfmG44tovg &dialog)>;
DECLARATION_EXPORT TG44TovgRunner SetG44TovgRunner(TG44TovgRunner runner);

// The permit documents of characteristics row `rowRecordId` of goods item
// g32 (NPP above 0: of that adjustment): the documents whose field
// (`fieldName`, "G441" or "GR_DOC" only) holds one of the codes are shown
// with their links marked; when the dialog closes, however it closes, the
// links of the shown documents are written from the marks (links to
// documents not shown stay). Answers the marked documents' RECORDID joined by ";".
DECLARATION_EXPORT QString EditRowPermitDocuments(const QString &nd, int npp, int g32,
                                                  const QString &fieldName, const QStringList &codes,
                                                  const QString &rowRecordId);
// The codes of the permit documents of a declaration type's rows and the
// field they are compared with.
DECLARATION_EXPORT QStringList PermitDocumentCodes(bool transit, QString &fieldName);
