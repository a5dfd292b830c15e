// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "reference/classifiers/formklass.h"

class QLabel;

// "Справочник форм расчетов/поставок": the barter settlement and delivery
// forms (kl204b); the obligations of both parties spelled out from their
// letters, heading rows (empty code) bold and not chosen. Main thread only.
class DOCUMENTS_EXPORT TfmKlass204b : public TFormKlass
{
    Q_OBJECT
public:
    explicit TfmKlass204b(QWidget *owner = nullptr);
    ~TfmKlass204b() override;

    // The code column sorts by type first (the window opened for a choice).
    void SetTypeFirst(bool on) { m_typeFirst = on; }
    QString TransformSortFields(const QString &fields) override;
    void UpdateLabels();
    QLabel *ForeignLabel() const { return m_foreign; }
    QLabel *RussianLabel() const { return m_russian; }

    // OK on a heading row does nothing.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_foreign = nullptr;
    QLabel *m_russian = nullptr;
    bool m_typeFirst = false;
    QString m_typeIndex = QStringLiteral("TYPE;CODE");
};

// The letters of a barter form's name spelled out: "Т" goods delivery, "У"
// works or services, "В" settlement in currency, "Р" in roubles.
DOCUMENTS_EXPORT QString ExpandBarterLetters(QString text);

// Shows the classifier on the nearest `code`; after OK `code` is the chosen
// one. Answers the modal result.
DOCUMENTS_EXPORT int SelectBarterForm(QString &code);
