// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/payorders/docnumber.h"

#include "data/intf/zrn_recordintf.h"
#include "declaration/editors/frase.h"
#include "declaration/model/phrases.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "reference/registers/reg_tiintf.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Asks the user for a document's number, date and, on request, payer organisation, and reads or
// stores such documents in the phrase dictionary. ShowDocNumberDialog puts the caller's values
// into the dialog, runs it through the replaceable runner held here, and copies the edits back
// after an accepted answer. Inside the dialog F4, F3 or a double-click goes through the event
// filter to SelectClick, which fills the edits from the organisation register or the phrases. The
// runner is one static shared by the program, and a dialog that is not accepted leaves the
// caller's values as they were.
TDocNumberRunner &DocNumberRunner()
{
    static TDocNumberRunner runner = [](TfmDocNumber &dialog) { return dialog.exec(); };
    return runner;
}

// A missing field leaves the text empty, so a caller can't tell it from a blank one.
QString DocNumberRecordText(IZRNDataRecord *record, const char *name)
{
    ComPtr<IZRNDataField> field;
    QString text;
    if (record->FindField(QLatin1String(name), field.put()) == S_OK && field)
        field->GetAsString(&text);
    return text;
}

// The edits that answer a double-click or F4/F3 with the choice.
class TDocNumberKeys : public QObject
{
public:
    // The dialog is also the QObject parent, so it deletes the filter and m_dialog can't outlive
    // its target.
    explicit TDocNumberKeys(TfmDocNumber *dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Answering true swallows the event; otherwise the edit would go on to handle it too, a
        // line edit by selecting the word under the mouse.
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_dialog->SelectClick();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_F4 || key == Qt::Key_F3) {
                m_dialog->SelectClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TfmDocNumber *m_dialog;
};

} // namespace

// The organisation edits are created even when the group is hidden, so SetValues and Values can
// use them without null checks.
TfmDocNumber::TfmDocNumber(const QString &caption, const QString &phraseGroup, bool showOrganisation,
                           QWidget *parent)
    : QDialog(parent), m_group(phraseGroup), m_organisation(showOrganisation)
{
    setObjectName(QStringLiteral("fmDocNumber"));
    // The title is more than decoration: SelectClick passes it on as the hint of the phrase
    // window.
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Документ") : caption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    edNumber = new QLineEdit(this);
    edNumber->setObjectName(QStringLiteral("edNumber"));
    edDate = new QDateEdit(this);
    edDate->setObjectName(QStringLiteral("edDate"));
    edDate->setCalendarPopup(true);
    edDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edDate->setMinimumDate(QDate(1899, 12, 30));
    edDate->setSpecialValueText(QStringLiteral(" ")); // the minimum shows blank: no date
    // A new QDateEdit starts at a real date, so without this an untouched dialog would answer with
    // that date instead of none.
    edDate->setDate(edDate->minimumDate());
    form->addRow(QStringLiteral("Номер:"), edNumber);
    form->addRow(QStringLiteral("Дата:"), edDate);
    layout->addLayout(form);
    gbOrganisation = new QGroupBox(QStringLiteral("Сведения об организации"), this);
    auto *org = new QFormLayout(gbOrganisation);
    edOgrn = new QLineEdit(gbOrganisation);
    edInn = new QLineEdit(gbOrganisation);
    edKpp = new QLineEdit(gbOrganisation);
    edOgrn->setObjectName(QStringLiteral("edOGRN"));
    edInn->setObjectName(QStringLiteral("edINN"));
    edKpp->setObjectName(QStringLiteral("edKPP"));
    org->addRow(QStringLiteral("ОГРН:"), edOgrn);
    org->addRow(QStringLiteral("ИНН:"), edInn);
    org->addRow(QStringLiteral("КПП:"), edKpp);
    layout->addWidget(gbOrganisation);
    gbOrganisation->setVisible(showOrganisation);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *fill = new QPushButton(QStringLiteral("Заполнить"), this);
    fill->setObjectName(QStringLiteral("btnFill"));
    // Enter presses this button, and FillClick may still keep the dialog open.
    fill->setDefault(true);
    connect(fill, &QPushButton::clicked, this, &TfmDocNumber::FillClick);
    auto *exit = new QPushButton(QStringLiteral("Выход"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(fill);
    buttons->addWidget(exit);
    layout->addLayout(buttons);
    // One filter serves all five edits; SelectClick finds out by the focus which of them was
    // meant.
    auto *keys = new TDocNumberKeys(this);
    for (QWidget *edit :
         {static_cast<QWidget *>(edNumber), static_cast<QWidget *>(edDate), static_cast<QWidget *>(edOgrn),
          static_cast<QWidget *>(edInn), static_cast<QWidget *>(edKpp)})
        edit->installEventFilter(keys);
    // Runs after the group's visibility is settled, so a hidden group takes no room.
    adjustSize();
}

void TfmDocNumber::SetValues(const TPayDocument &values)
{
    edNumber->setText(values.Number);
    // An invalid date is turned into the minimum date, which DateValue turns back into an invalid
    // one.
    edDate->setDate(values.Date.isValid() ? values.Date : edDate->minimumDate());
    edOgrn->setText(values.Ogrn);
    edInn->setText(values.Inn);
    edKpp->setText(values.Kpp);
}

QDate TfmDocNumber::DateValue() const
{
    return edDate->date() == edDate->minimumDate() ? QDate() : edDate->date();
}

TPayDocument TfmDocNumber::Values() const
{
    // Filled by position: the order must follow the fields of TPayDocument, since swapped strings
    // would still compile.
    return {edNumber->text(), DateValue(), edOgrn->text(), edInn->text(), edKpp->text()};
}

void TfmDocNumber::FillClick()
{
    // Spaces alone don't count as a number. The organisation edits are not checked here.
    if (!edNumber->text().trimmed().isEmpty() && DateValue().isValid()) {
        accept();
        return;
    }
    // With number 15 and no date the focus goes to the date; with both missing it goes to the
    // number first.
    if (!edNumber->text().trimmed().isEmpty())
        edDate->setFocus(Qt::OtherFocusReason);
    else
        edNumber->setFocus(Qt::OtherFocusReason);
}

void TfmDocNumber::SelectClick()
{
    QWidget *focus = QApplication::focusWidget();
    // The choice starts from the current edits, so what a source does not supply (the number and
    // date for the register, a hidden organisation for the phrases) is written back unchanged.
    TPayDocument values = Values();
    if (m_organisation && (focus == edOgrn || focus == edInn || focus == edKpp)) {
        if (SelectPayerOrganisation(edInn->text(), values))
            SetValues(values);
        return;
    }
    if (SelectDocFromPhrases(windowTitle(), m_group, values, m_organisation))
        SetValues(values);
}

void TfmDocNumber::AddToPhrasesClick()
{
    AddDocToPhrases(m_group, edNumber->text(), DateValue());
}

bool ShowDocNumberDialog(const QString &caption, const QString &phraseGroup, TPayDocument &values,
                         bool showOrganisation)
{
    TfmDocNumber dialog(caption, phraseGroup, showOrganisation);
    dialog.SetValues(values);
    // Leaving here, before the first assignment, is what keeps the caller's values intact.
    if (DocNumberRunner()(dialog) != QDialog::Accepted)
        return false;
    const TPayDocument chosen = dialog.Values();
    values.Number = chosen.Number;
    values.Date = chosen.Date;
    if (showOrganisation) {
        values.Ogrn = chosen.Ogrn;
        values.Inn = chosen.Inn;
        values.Kpp = chosen.Kpp;
    }
    return true;
}

bool SelectDocFromPhrases(const QString &hint, const QString &phraseGroup, TPayDocument &values,
                          bool showOrganisation)
{
    // Columns and titles are matched by position, so both lists have to grow together.
    QStringList columns{QStringLiteral("F1"), QStringLiteral("D1")};
    QStringList titles{QStringLiteral("Номер"), QStringLiteral("Дата")};
    if (showOrganisation) {
        columns << QStringLiteral("F5") << QStringLiteral("F6") << QStringLiteral("F7");
        titles << QStringLiteral("Сведения об организации|ОГРН")
               << QStringLiteral("Сведения об организации|ИНН")
               << QStringLiteral("Сведения об организации|КПП");
    }
    const int answer = TfmFrase::ShowForControl(hint, phraseGroup, columns, titles);
    if (answer != 1 && answer != TfmFrase::InsertPhraseResult)
        return false;
    // The chosen phrase is shared state filled by the phrase window, so it is read at once, before
    // another choice can replace it.
    const TLastPhrase &phrase = LastChosenPhrase();
    values.Number = phrase.Text(1); // a "|" is a line break there already
    // D1 is the first date, index 0; without one the result is an invalid QDate, meaning no date.
    values.Date = phrase.dates.value(0);
    if (showOrganisation) {
        values.Ogrn = phrase.Text(5);
        values.Inn = phrase.Text(6);
        values.Kpp = phrase.Text(7);
    }
    return true;
}

void AddPaymentDocToPhrases(const QString &phraseGroup, const TPayDocument &values)
{
    // Names and values pair up by position: GRAFA takes the group, D1 the date. An invalid date
    // goes in as an empty QVariant, not as some default day.
    AddPhrase({QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("F5"), QStringLiteral("F6"),
               QStringLiteral("F7"), QStringLiteral("D1")},
              {phraseGroup, values.Number, values.Ogrn, values.Inn, values.Kpp,
               values.Date.isValid() ? QVariant(values.Date) : QVariant()},
              0);
}

void AddDocToPhrases(const QString &phraseGroup, const QString &number, const QDate &date)
{
    AddPhrase({QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("D1")},
              {phraseGroup, number, date.isValid() ? QVariant(date) : QVariant()}, 0);
}

bool SelectPayerOrganisation(const QString &inn, TPayDocument &values)
{
    // Without a registered service the user gets a message and the answer is false, with the
    // values untouched.
    const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
    if (!reg) {
        ShowInfoMsg(QStringLiteral("Реестр организаций пока не входит в программу."));
        return false;
    }
    ComPtr<IZRNDataRecord> record;
    if (reg->SelectOrganisation(inn, QString(), 0, record.put(), QStringLiteral("Выбор организации")) !=
            S_OK ||
        !record)
        return false;
    values.Ogrn = DocNumberRecordText(record.get(), "OGRN");
    values.Inn = DocNumberRecordText(record.get(), "INN");
    // The applicant's address decides the KPP: a filled ZAYV_A takes KPP_A, an empty or missing
    // one takes KPP. Number and Date are not touched.
    values.Kpp = DocNumberRecordText(record.get(),
                                     DocNumberRecordText(record.get(), "ZAYV_A").isEmpty() ? "KPP" : "KPP_A");
    return true;
}

TDocNumberRunner SetDocNumberRunner(TDocNumberRunner runner)
{
    // The static is moved out and assigned again in the next statement. An empty runner brings
    // back the plain exec(), so ShowDocNumberDialog can call it without a check.
    TDocNumberRunner previous = std::move(DocNumberRunner());
    DocNumberRunner() = runner ? std::move(runner) : [](TfmDocNumber &dialog) { return dialog.exec(); };
    return previous;
}
