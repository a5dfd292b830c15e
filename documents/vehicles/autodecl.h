// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/transport/transportdoc.h"

class QComboBox;

// The entry (or exit) declaration of a vehicle of the current declaration
// (dd.autodecl, TfrAutoDecl, window kind 59, type 2080): the paper form's
// boxes 1 to 13 with their yes/no pairs, the kind of movement and the marks
// of up to three customs offices. Main thread.
class DOCUMENTS_EXPORT TfrAutoDecl : public TfmTransportDoc
{
    Q_OBJECT
public:
    TfrAutoDecl(QWidget *owner, IUnknown *context);
    ~TfrAutoDecl() override;

    // "Удалить декларацию ТС": asks, deletes; the window closes when none is left.
    void DeleteEntryDeclaration();
    QComboBox *MovementKind() const { return m_movement; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMovement();
    void storeMovement(int index);

    QComboBox *m_movement = nullptr;
    std::unique_ptr<TFieldDataLink> m_movementLink;
    bool m_showing = false;
};
