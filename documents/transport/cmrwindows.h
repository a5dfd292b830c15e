// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "documents/transport/transportdoc.h"

class TcdsTable;

// The CMR consignment note of the declaration (dd.CMR) in its two layouts:
// layout 1 (TfmCMR, window kind 66, type 2040) with every box of the
// convention's form, layout 2 (TfmCMR2, kind 67, type 2041) with a shorter
// form. The sender and the receiver are copied from the declaration or
// picked from the participants register; the carriers are the "DOV" groups
// of the carriers' directory (dd.Dov): F3 on a carrier's name or address
// picks one, "Добавить в справочник" adds the shown one. Main thread.
// The carriers list "Справочник перевозчиков" over the table Dov: true with the
// table on the chosen row ("Справочник перевозчиков пуст." when it has none).
// Tests put their own choice in its place.
DOCUMENTS_EXPORT std::function<bool(QWidget *parent)> &CarrierChooser();
// Adds a carrier of that name to the directory, `fill` putting the other
// values into the new row; an empty name is refused with a warning.
DOCUMENTS_EXPORT void AddCarrierToDirectory(const QString &name,
                                            const std::function<void(TcdsTable *)> &fill);

class DOCUMENTS_EXPORT TfmCMRBase : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfmCMRBase(QWidget *owner, IUnknown *context, int layout);

    int Layout() const { return m_layout; }

    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    bool CanAppendToDict(QWidget *control) override;
    void AppendToDict(QWidget *control) override;

    // "Скопировать из ДТ?" and the register, for the sender (true) or the receiver.
    void CopyParticipant(bool sender);
    // The carriers' directory for group 1 (G161 ...) or 2 (G171 ...): true when one was chosen.
    bool PickCarrier(int group);
    // The carrier of group 1 or 2 as a new row of the directory.
    void AddCarrier(int group);

protected:
    void PrepareNewRecord() override;
    void FillNewSheet() override;

private:
    int m_layout;
};

class DOCUMENTS_EXPORT TfmCMR : public TfmCMRBase
{
    Q_OBJECT
public:
    TfmCMR(QWidget *owner, IUnknown *context);
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
};

class DOCUMENTS_EXPORT TfmCMR2 : public TfmCMRBase
{
    Q_OBJECT
public:
    TfmCMR2(QWidget *owner, IUnknown *context);
};

// The short name of the country of a code ("643"); the classifier's default for an unknown code.
DOCUMENTS_EXPORT QString CountryShortName(const QString &code);
// Disables the context menu's submenu (by its object name).
DOCUMENTS_EXPORT void DisableContextEntry(QMenu *popup, const QString &name);
