// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/customs_value/dtsdocument.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QLabel;
class QScrollArea;
class TDBCheckBox;
class TDTSGDetsEditor;
class TGPanel;
class TZRNGrid;

// One goods sheet window class of the customs value declaration: its window
// kind, the DTS kinds it serves, the caption of its form and its layout key.
struct TDtsSheetClass
{
    const char *className;
    int windowKind;
    QList<int> dtsKinds;
    const char *caption;
    const char *layoutKey;
};
// The eight goods sheet classes, TfmDts1_dob (140) to TfmDts4_dob5 (147).
DOCUMENTS_EXPORT const QList<TDtsSheetClass> &DtsSheetClasses();
DOCUMENTS_EXPORT const TDtsSheetClass *DtsSheetClassOf(const QString &className);

// The field-settings type of a goods sheet class for the DTS form and the
// valuation method index of CheckDTSMethod (0 method 1, 1 methods 2 and 3,
// 2 method 4, 3 method 5, 4 method 6, anything else unknown).
DOCUMENTS_EXPORT int DtsSheetSettingsType(const QString &className, int form, int methodGroup);

// The base of the goods sheets ("добавочные листы") of the customs value
// declaration: the sheet of the current goods item (dm.dts_dob), the boxes of
// the DTS kind of the class laid out from its graph list with the goods-detail
// editor on their controls, section Г (DTS_GG), the goods item's additional
// information (point 280) and a navigator over the goods items that hands the
// window over to the sheet of the next goods item's kind. Main thread.
class DOCUMENTS_EXPORT TfmDTSDOBDocument : public TfmDTSDocument
{
    Q_OBJECT

public:
    enum TNavigatorButton { nbFirst, nbPrior, nbNext, nbLast };

    TfmDTSDOBDocument(QWidget *owner, IUnknown *context, const QString &className);
    ~TfmDTSDOBDocument() override;

    TDataSource *dsDts_dob = nullptr;
    TDataSource *dsDTS_GG = nullptr;

    QString ClassName() const { return m_className; }
    QString DocumentName() override;
    QString GetLayoutKey();
    int GetDocumentType() override;
    int HandleShortCut(QKeyEvent *event) override;
    void DeclBlockChanged(bool blocked) override;
    void Recalculate(bool all) override;
    void RefreshView() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                          TField *field) override;
    void PostDeferredUpdate() override;

    // "6(%s)", "6", "6(%d)" or "%d" of the DTS record's Method and the goods item's G452.
    QString MethodText() const;
    // After every navigator move: the sheet's own rule (recalculation, hand-over).
    virtual void GoodsItemChanged();
    void NavigatorClick(TNavigatorButton button);
    TTBItem *NavigatorButton(TNavigatorButton button) const { return m_navigator[button]; }
    TDTSGDetsEditor *Editor() const { return m_editor; }
    // The control bound to the field of dts_dob (or of the goods item), or null.
    QWidget *FieldControl(const QString &field) const;
    TZRNGrid *SectionGGrid() const { return m_gg; }

protected:
    // The sheet's own controls below its header: the box rows of the class's
    // DTS kind and the totals; the y of the next free line is returned.
    virtual int BuildBody(QWidget *sheet, int y);
    // Fields the class binds beyond its boxes (name, caption), in order.
    virtual QList<std::pair<QString, QString>> ExtraFields() const;
    // "Копировать содержимое графы" stays enabled for the field (after the common rule).
    virtual bool KeepsCopyOf(const QString &field, bool wasEnabled) const;
    // Handed to the sheet of the current goods item's kind (after the current event).
    void OpenSheetOfKind();
    TGPanel *AddPanel(QWidget *sheet, const QString &name, const QString &caption, int y, int height);
    // An edit of the field on the panel at x with the width; the field's name gives the object name "ct" +
    // field.
    QWidget *AddField(TGPanel *panel, TDataSource *source, const QString &field, int x, int y, int width,
                      const QString &label = QString());
    // Finishes the construction once the sheet is laid out (the editor on its controls).
    void FinishSheet();
    // Closes the window without a DTS record, else recalculates the goods item (not for the first DTS).
    void FormShow();
    // The window was shown / activated: the sheet's own check.
    virtual void Shown() {}
    virtual void Activated() {}
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_sheet = nullptr;
    QLabel *m_methodLabel = nullptr;

private:
    void buildNavigator();
    void buildHeader(int &y);
    int buildFooter(int y);

    QString m_className;
    TTBItem *m_navigator[4] = {};
    TDTSGDetsEditor *m_editor = nullptr;
    TZRNGrid *m_gg = nullptr;
    TDBCheckBox *m_isDts = nullptr;
    bool m_inNavigator = false;
};

// Form 1 and form 2 method 1 (DTS kinds 0, 5; window kind 140).
class DOCUMENTS_EXPORT TfmDts1_dob : public TfmDTSDOBDocument
{
    Q_OBJECT

public:
    TfmDts1_dob(QWidget *owner, IUnknown *context);
    void RefreshView() override;
    void PostDeferredUpdate() override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void GoodsItemChanged() override;

protected:
    QList<std::pair<QString, QString>> ExtraFields() const override;
    bool KeepsCopyOf(const QString &field, bool wasEnabled) const override;
};

// Form 3 and form 4 method 1 (DTS kinds 6, 7, 8; window kind 141).
class DOCUMENTS_EXPORT TfmDts3_dob : public TfmDTSDOBDocument
{
    Q_OBJECT

public:
    TfmDts3_dob(QWidget *owner, IUnknown *context);
    void RefreshView() override;
    void GoodsItemChanged() override;

protected:
    QList<std::pair<QString, QString>> ExtraFields() const override;
    void Activated() override;
};

// The sheets of the methods 2 to 6 of forms 2 and 4 (window kinds 142 to 147).
class DOCUMENTS_EXPORT TfmDts2_dob : public TfmDTSDOBDocument
{
    Q_OBJECT

public:
    TfmDts2_dob(QWidget *owner, IUnknown *context, const QString &className);
    void SelectDictValue(QWidget *control, TField *field) override;
    void GoodsItemChanged() override;

protected:
    QList<std::pair<QString, QString>> ExtraFields() const override;
    bool KeepsCopyOf(const QString &field, bool wasEnabled) const override;
    void Shown() override;
};

// A goods sheet window of its class name, for the window dispatcher (null for an unknown class).
DOCUMENTS_EXPORT ComPtr<IZRNWindow> CreateDtsSheetWindow(const QString &className);
