// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "platform/com/comptr.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/reference_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <array>
#include <functional>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
struct IZRNDataRecord;

// The units of measure of a code ("Единицы измерения для кода %s"). The
// calculation library installs the window through UnitsOfMeasureHook() when
// it starts; without it a message says that the window is unavailable.
REFERENCE_EXPORT std::function<int(int version, const QString &code, IZRNDataRecord *item)> &
UnitsOfMeasureHook();
REFERENCE_EXPORT int ShowUnitsOfMeasure(int version, const QString &code, IZRNDataRecord *item);

// How a rate row of the window decides its note button from the base
// record's indicator field.
enum class TShowStTest { EqualsOne, Odd, Bit1, Bit2, AboveZero, None };

// One row of the rates window: its group (0 export, 1 import, 2 other
// features), caption, kind, label suffix ("Exp" for lblExp), the field the
// item record must have, the indicator and its test, and whether only the
// home country shows it.
struct TShowStRow
{
    int Group = 0;
    const char *Caption = "";
    int Kind = -1;
    const char *Name = "";
    const char *Presence = nullptr;
    const char *Indicator = nullptr;
    TShowStTest Test = TShowStTest::None;
    bool HomeOnly = true;
};

REFERENCE_EXPORT const std::vector<TShowStRow> &ShowStRows();

// The rates-and-signs window of one code: every rate and sign of the code
// with the document that sets it and its notes. The common part of the
// viewer (TfmStView) and the goods item's editor; never shown by itself.
// The records are borrowed references held for the window's life. Main
// thread only.
class REFERENCE_EXPORT TfmShowSt : public TDForm
{
    Q_OBJECT

public:
    ~TfmShowSt() override;

    // --- filling ---
    void SetRecords(IZRNDataRecord *item, IZRNDataRecord *itemCountries, IZRNDataRecord *base,
                    IZRNDataRecord *baseCountries);
    void SetVersion(int version);
    void SetCountry(const QString &country);
    void SetModeFlags(int flags);
    void SetName(const QString &name);
    void SetCode(const QString &code);

    virtual void ComputeRateTexts();
    virtual void ShowRateTexts(const TTnvRateTexts &texts);
    virtual void UpdateNoteButtons();
    virtual void UpdateCaption();
    virtual void SetupRows();
    virtual void OpenNotes(int kind, int indicator);

    // The sign's default text in Tnvlook (Code "DEF"); empty when none.
    static QString DefaultSignText(int kind);
    // The same, asked of the vocabulary once per window.
    QString CachedDefaultSignText(int kind) const;
    // Navy for a value that agrees with the nomenclature, purple for a
    // default value the nomenclature also has, red for anything else.
    static void ColourRateLabel(QLabel *label, const QString &text, const QString &baseText,
                                const QString &defaultText);

    // --- state ---
    int Version() const { return m_version; }
    QString Code() const { return m_code; }
    QString Name() const { return m_name; }
    QString Country() const { return m_country; }
    bool HomeCountry() const { return m_homeCountry; }
    int ModeFlags() const { return m_modeFlags; }
    const TTnvRateTexts &BaseTexts() const { return m_baseTexts; }
    const TTnvRateTexts &ShownTexts() const { return m_shownTexts; }
    bool NotesSeen(int kind) const { return kind >= 0 && kind < TnvSignCount && m_notesSeen[kind]; }

    // --- components ---
    QWidget *pnHeader = nullptr;
    QLabel *lblCode = nullptr, *lblName = nullptr, *lblWarning = nullptr;
    QToolBar *ToolBar = nullptr;
    QAction *btnMU = nullptr, *btnManualEdit = nullptr, *btnArchiveRates = nullptr,
            *btnRevertToBase = nullptr;
    QGroupBox *gbExport = nullptr, *gbImport = nullptr, *gbOther = nullptr;
    QWidget *ShapeExport = nullptr, *ShapeImport = nullptr;
    QLabel *lblTROIS = nullptr;
    QToolButton *sbTROIS = nullptr, *btnTROIS = nullptr, *btnImpOther = nullptr, *btnOther = nullptr;
    QMenu *pmCopy = nullptr;
    QAction *miCopyCode = nullptr, *miCopyName = nullptr;
    // by kind
    QLabel *RateLabel(int kind) const { return m_labels.value(kind); }
    QToolButton *CaptionButton(int kind) const { return m_captions.value(kind); }
    QToolButton *NoteButton(int kind) const { return m_notes.value(kind); }

    // --- commands ---
    void NoteButtonClick(QToolButton *button);
    void btnOtherClick();
    void btnTROISClick();
    void CaptionButtonClick(QToolButton *button);
    void btnMUClick();
    void btnArchiveRatesClick();
    void miCopyCodeClick();
    void miCopyNameClick();

    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    bool GetHelpContext(QString &helpFile, int &command, int &data) override;

protected:
    explicit TfmShowSt(QWidget *owner = nullptr);

    // Shows or hides a row: label and caption button take the value; the
    // note button is only ever hidden here.
    static void SetRowVisible(QToolButton *note, QToolButton *caption, QLabel *label, bool visible);
    // The base record's indicator of the field (raises the record layer's
    // error for a missing field); 0 for a null one.
    int BaseIndicator(const char *field) const;
    bool ItemHasField(const char *field) const;
    bool BaseHasCountryRows() const;
    static bool IndicatorTest(TShowStTest test, int value);
    void fitGroups();

    ComPtr<IZRNDataRecord> m_item, m_itemCountries, m_base, m_baseCountries;
    int m_version = 0;
    QString m_code;
    QString m_name;
    QString m_country = QStringLiteral("643");
    bool m_homeCountry = true;
    TTnvRateTexts m_baseTexts;
    TTnvRateTexts m_shownTexts;
    std::array<bool, TnvSignCount> m_notesSeen{};
    int m_modeFlags = 0;

private:
    void buildComponents();
    // what one fill asked of the records, asked once (cleared by SetCode)
    mutable QHash<QString, int> m_indicators;
    mutable QHash<QString, bool> m_itemFields;
    mutable QHash<int, QString> m_defaultTexts; // the vocabulary does not change
    QHash<int, QLabel *> m_labels;
    QHash<int, QToolButton *> m_captions;
    QHash<int, QToolButton *> m_notes;
};

// The viewer of the nomenclature's rows of a code, driven from the
// nomenclature window through the rates window service; non-modal, with its
// own task-bar button and the pop-up item "Всегда наверху".
class REFERENCE_EXPORT TfmStView final : public TfmShowSt
{
    Q_OBJECT

public:
    explicit TfmStView(QWidget *owner = nullptr);

    void ComputeRateTexts() override;
    void ShowRateTexts(const TTnvRateTexts &texts) override;
    void UpdateNoteButtons() override;
    void SetupRows() override;
    void OpenNotes(int kind, int indicator) override;

    bool StayOnTop() const;
    void SetStayOnTop(bool on);

    QMenu *pmWindow = nullptr;
    QAction *miStayOnTop = nullptr;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
