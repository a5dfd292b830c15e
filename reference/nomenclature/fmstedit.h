// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/nomenclature/fmshowst.h"
#include "reference/reference_global.h"

#include <QtCore/QStringList>

// The goods item rates editor: the rates-and-signs window over the rates
// written in one goods item, each coloured against the nomenclature's base
// rate of the item's code. The user chooses rate variants kind by kind, types
// rates by hand, puts every rate back to the base values and, on activation,
// is offered to replace the rates that do not match. Changes go straight into
// the goods item's records; posting the goods row is left to the opener
// (except after a revert to the base rates). Made, shown and freed by
// ShowRatesWindow of the nomenclature manager. Main thread only.
class REFERENCE_EXPORT TfmStEdit final : public TfmShowSt
{
    Q_OBJECT

public:
    explicit TfmStEdit(QWidget *owner = nullptr);

    // Fills the window from the records and shows it modally; answers the
    // modal result.
    int ShowForItem(IZRNDataRecord *item, IZRNDataRecord *itemCountries, IZRNDataRecord *base,
                    IZRNDataRecord *baseCountries, const QString &name, const QString &country,
                    int modeFlags);
    // The same without showing it.
    void FillForItem(IZRNDataRecord *item, IZRNDataRecord *itemCountries, IZRNDataRecord *base,
                     IZRNDataRecord *baseCountries, const QString &name, const QString &country,
                     int modeFlags);

    void ComputeRateTexts() override;
    void ShowRateTexts(const TTnvRateTexts &texts) override;
    void UpdateNoteButtons() override;
    void SetupRows() override;
    void OpenNotes(int kind, int indicator) override;

    // What the window does each time it becomes active: the reimport warning
    // (mode 0x4), then the offer to replace the mismatched rates (mode 0x8).
    void FormActivate();
    // The words of the groups whose shown text differs from the base text.
    QStringList MismatchedGroupWords() const;
    // Mode 0x2: false while a visible note button of an unseen kind remains
    // and the user asks to go on looking.
    bool CanClose();

    // --- commands ---
    void btnRevertToBaseClick();
    void btnManualEditClick();

    // Every rate field of the base record into the goods item (empty base
    // values clear), the goods item posted (a failing post is cancelled),
    // then the other-country rows replaced by the first base row.
    void RevertToBase();
    void CopyFieldsFromBase(const QStringList &fields);
    void CopyOtherCountryRowFromBase();

    void done(int result) override;

protected:
    bool event(QEvent *event) override;

private:
    void refreshTexts();
};

// The rate field sets of the revert to the base rates, in their order.
REFERENCE_EXPORT const QList<QStringList> &StEditRevertFieldSets();
