// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/model/kdtdigests.h"
#include "framework/forms/udform.h"
#include "platform/db/dbtypes.h"
#include "reference/classifiers/nsipython.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QLabel;
class QAction;
class QSplitter;
class QWidget;
class TDataSet;
class TDataSource;
class TZRNGrid;
struct TFieldLines;

// The documents that confirm a goods item's tariff preference (box 36),
// proposed from the preference-documents classifier PREF_DOCS and written
// into box 44 of the goods item; and the warehouse picker. Main thread.

// The preference's documents as the window shows them: a copy of the
// classifier's rows (the shipped classifier is never written). Null when the
// reference data refuse the table.
using TPrefDocsSource =
    std::function<std::unique_ptr<TDataSet>(const QString &type, const QString &code, const QString &type1)>;
DECLARATION_EXPORT TPrefDocsSource &PrefDocsSource();

// "Выбор документа для гр. 44 п.7".
class DECLARATION_EXPORT TfmG44Pref : public TDForm
{
    Q_OBJECT
public:
    explicit TfmG44Pref(TDataSet *docs, QWidget *parent = nullptr);
    ~TfmG44Pref() override;

    void SetAllMarks(bool on); // "Отметить все" / "Снять все отметки"
    void ShowHintOfRow();      // the DOCG44 name of the row's kind
    void text1022Execute();    // the order of 26.05.2010 No 1022 at the document

    // The hint panel's height (at least 45), kept under "pnHint".
    int HintHeight() const;
    void SetHintHeight(int height);
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

    TZRNGrid *DocsBox = nullptr;
    QLabel *lblHint = nullptr;
    QWidget *pnHint = nullptr;
    QSplitter *Splitter = nullptr;
    QAction *SelectAllItem = nullptr, *UnselectAllItem = nullptr, *text1022 = nullptr, *SelectNSI = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TDataSet *m_docs;
    TDataSource *m_source = nullptr;
    int m_hintHeight = 0;
};

DECLARATION_EXPORT void SetG44PrefMode(bool batch);
DECLARATION_EXPORT void SelectG44Item7Doc(const QString &type, const QString &code, const QString &type1,
                                          const QString &paymentKind);
// Whether the current goods item's box 44 lacks a document with this G440,
// number and name (false for an empty number).
DECLARATION_EXPORT bool G44PrefDocMissing(const QString &g440, const QString &number, const QString &name);
// Regenerates the box 44 print text of one goods item.
DECLARATION_EXPORT void ApplyG44PrefDocs(const QString &nd, int g32, int sheet);
// The box 44 print-text generator ApplyG44PrefDocs runs: the print-text
// generator over the table's documents and its writer (tests replace it).
using TG44PrintTextBuilder = std::function<void(const QString &nd, int g32, int sheet)>;
DECLARATION_EXPORT TG44PrintTextBuilder &G44PrintTextBuilder();
// In an adjustment declaration, the correction marks of box 44 (box kind 180)
// against the table's digests taken before the documents were added,
// registered by the adjustment declarations' writers (installed by them;
// until then the log says once that they are not kept).
using TG44PrefKdtCorrections =
    std::function<void(TDataSet *kdtG44, int sheet, const TGoodsDigestList &before)>;
DECLARATION_EXPORT TG44PrefKdtCorrections &G44PrefKdtCorrections();

// --- warehouses ----------------------------------------------------------------------------
class DECLARATION_EXPORT TZRNSkladsPython : public TZRNNSIPython
{
public:
    QString GetModuleName() const override;
    bool SetResultValue(const QString &name, const QVariant &value) override;
};
DECLARATION_EXPORT extern QString SkladSelectedKodt;
DECLARATION_EXPORT extern QString SkladSelectedNlic;
DECLARATION_EXPORT extern QString SkladOwner;
DECLARATION_EXPORT extern QString SkladAddress;
DECLARATION_EXPORT extern TDateTime SkladDateBegin;
DECLARATION_EXPORT extern TDateTime SkladDateEnd;

// A warehouse chosen (by office and licence when kodt is set, else from the
// licence number); the chosen row's field=value lines go into `list` when given.
DECLARATION_EXPORT bool SelectSklad(const QString &kodt, const QString &nlic, QStringList *list,
                                    bool closeAfter, TDateTime date);
DECLARATION_EXPORT void ShowSkladClassifier(TDateTime date);
