// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/currency/fmconversion.h"

#include "data/client/cdstable.h"
#include "framework/core/data3ini.h"
#include "framework/grids/dbcontrols.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/currency/dm_val.h"
#include "reference/currency/fmvaluta.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

namespace {

// The leading number of a text ("12,5 руб" -> 12.5); 0 when it has none.
double ConversionNumber(const QString &text)
{
    QString s = text.trimmed();
    s.replace(u',', u'.');
    qsizetype end = 0;
    bool point = false;
    if (end < s.size() && (s[end] == u'-' || s[end] == u'+'))
        ++end;
    // Stops at the first character that cannot continue the number: "1.2.3" gives 1.2, and "1 234"
    // gives 1 because a space ends it.
    while (end < s.size() && (s[end].isDigit() || (s[end] == u'.' && !point))) {
        point = point || s[end] == u'.';
        ++end;
    }
    bool ok = false;
    const double v = s.left(end).toDouble(&ok);
    // An empty text or a lone sign does not convert and counts as 0.
    return ok ? v : 0;
}

QString ConversionText4(double value)
{
    // Written with a decimal point and no group separators, so ConversionNumber reads it back:
    // 12.5 becomes "12.5000".
    return QString::number(value, 'f', 4);
}

bool ConversionIsInteger(const QString &text)
{
    // Leading zeros are accepted, so "036" passes; "USD" does not.
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

TfmConversion::TfmConversion(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmConversion"));
    setWindowTitle(QStringLiteral("Пересчет валют"));
    // Must be read before the dialog is shown and takes the focus; WriteBack later puts the result
    // into this control.
    TargetControl = QApplication::focusWidget();
    auto *grid = new QGridLayout(this);
    const auto edit = [this](const char *name, bool readOnly = false) {
        auto *e = new QLineEdit(this);
        // The object names also serve as keys in SavePlacement and LoadPlacement, so renaming an
        // edit loses its stored value.
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(readOnly);
        return e;
    };
    edtSumma = edit("edtSumma");
    Edit2 = edit("Edit2");
    // Three characters is the length Convert requires of a code.
    Edit2->setMaxLength(3);
    Edit5 = edit("Edit5", true);
    Edit3 = edit("Edit3");
    Edit3->setMaxLength(3);
    Edit6 = edit("Edit6", true);
    Edit4 = edit("Edit4");
    DateEdit1 = new QDateEdit(this);
    DateEdit1->setObjectName(QStringLiteral("DateEdit1"));
    DateEdit1->setCalendarPopup(true);
    DateEdit1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Сумма:"), this), row, 0);
    grid->addWidget(edtSumma, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Из валюты:"), this), row, 0);
    grid->addWidget(Edit2, row, 1);
    grid->addWidget(Edit5, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("В валюту:"), this), row, 0);
    grid->addWidget(Edit3, row, 1);
    grid->addWidget(Edit6, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("На дату:"), this), row, 0);
    grid->addWidget(DateEdit1, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Результат:"), this), row, 0);
    grid->addWidget(Edit4, row++, 1, 1, 2);
    auto *sum = new QGroupBox(QStringLiteral("Сумматор"), this);
    auto *sumLayout = new QHBoxLayout(sum);
    Edit7 = edit("Edit7");
    sumLayout->addWidget(Edit7, 1);
    for (const auto &[name, text] :
         {std::pair{"btnPlus", "+"}, std::pair{"btnMinus", "-"}, std::pair{"btnClear", "C"}}) {
        auto *b = new QPushButton(QString::fromUtf8(text), sum);
        b->setObjectName(QLatin1String(name));
        sumLayout->addWidget(b);
        // The caption is copied into the handler, because the loop variable is gone by the time of
        // a click.
        connect(b, &QPushButton::clicked, this, [this, t = QString::fromUtf8(text)] {
            if (t == u"+")
                AddToSum();
            else if (t == u"-")
                SubtractFromSum();
            else
                ClearSum();
        });
    }
    grid->addWidget(sum, row++, 0, 1, 3);
    BitBtn1 = new QPushButton(QStringLiteral("Занести в графу"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto *exit = new QPushButton(QStringLiteral("Выход"), this);
    exit->setObjectName(QStringLiteral("BitBtn2"));
    grid->addWidget(BitBtn1, row, 1);
    grid->addWidget(exit, row, 2);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { accept(); });
    connect(exit, &QPushButton::clicked, this, [this] { reject(); });

    // the accumulator starts with the number of the control that had the focus
    QString start;
    const bool isEdit = qobject_cast<QLineEdit *>(TargetControl.data()) ||
                        qobject_cast<QPlainTextEdit *>(TargetControl.data()) ||
                        qobject_cast<QTextEdit *>(TargetControl.data());
    // For a data-bound control the field's value is taken, not the text on display.
    if (auto *db = dynamic_cast<TDBControl *>(TargetControl.data()); db && db->Field())
        start = db->Field()->AsString();
    else if (auto *line = qobject_cast<QLineEdit *>(TargetControl.data()))
        start = line->text();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(TargetControl.data()))
        start = memo->toPlainText();
    Edit7->setText(ConversionText4(ConversionNumber(start)));
    // Without a text control to write to, the button that accepts the dialog stays off.
    BitBtn1->setEnabled(isEdit);

    edtSumma->installEventFilter(this);
    Edit2->installEventFilter(this);
    Edit3->installEventFilter(this);
    // A change of code first looks up the name and then converts, while the amount and the date
    // convert directly.
    connect(Edit2, &QLineEdit::textChanged, this, [this] { codeChanged(Edit2, Edit5); });
    connect(Edit3, &QLineEdit::textChanged, this, [this] { codeChanged(Edit3, Edit6); });
    connect(edtSumma, &QLineEdit::textChanged, this, [this] { Convert(); });
    connect(DateEdit1, &QDateEdit::dateChanged, this, [this] { Convert(); });
    // Written back only on acceptance; closing the dialog any other way leaves the target
    // untouched.
    connect(this, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            WriteBack();
    });
    // This already calls Convert, which returns at once because both codes are still empty.
    edtSumma->setText(QStringLiteral("0"));
}

TfmConversion::~TfmConversion() = default;

void TfmConversion::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    // Only the amount and the two codes are kept; the date, the result and the accumulator start
    // anew with each dialog.
    for (QLineEdit *e : {edtSumma, Edit2, Edit3})
        ini.WriteString(section, e->objectName(), e->text());
}

void TfmConversion::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    // Setting the texts fires their change signals, so the names and the result are worked out
    // again once both codes are in.
    edtSumma->setText(ini.ReadString(section, edtSumma->objectName(), QStringLiteral("0")));
    for (QLineEdit *e : {Edit2, Edit3})
        e->setText(ini.ReadString(section, e->objectName(), QString()));
}

bool TfmConversion::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && (watched == Edit2 || watched == Edit3)) {
        chooseCode(static_cast<QLineEdit *>(watched));
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return TDForm::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if ((watched == Edit2 || watched == Edit3) && key->key() == Qt::Key_F4) {
        chooseCode(static_cast<QLineEdit *>(watched));
        return true;
    }
    if (watched == edtSumma) {
        const QString t = key->text();
        // Keys without text and the editing keys go on to the edit; false means the event is not
        // consumed.
        if (t.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
            key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Home ||
            key->key() == Qt::Key_End || key->key() == Qt::Key_Tab)
            return false;
        const QString separator = FormatSettings().decimalSeparator;
        if (t.at(0).isDigit())
            return false;
        // A point and a comma are both accepted beside the locale's separator, as ConversionNumber
        // reads either.
        if (t == separator || t == u"." || t == u",") {
            if (edtSumma->text().contains(u'.') || edtSumma->text().contains(u','))
                return true; // one separator
            return false;
        }
        // Other characters, a minus or a letter for instance, are swallowed and never reach the
        // amount by typing.
        return true;
    }
    return TDForm::eventFilter(watched, event);
}

void TfmConversion::chooseCode(QLineEdit *code)
{
    QString chosen;
    // Setting the text runs codeChanged, which renews the name and the result; without a choice
    // the old code stays.
    if (SelectValutaCode(code->text(), chosen, Date()))
        code->setText(chosen);
}

void TfmConversion::codeChanged(QLineEdit *code, QLineEdit *name)
{
    // Stays for an unknown code, an empty name, a missing reference-data module and a failed
    // lookup alike.
    QString text = QStringLiteral("???");
    if (TcdsTable *valname = dm_nsi ? dm_nsi->Valname : nullptr) {
        try {
            const QString found = valname->LookupValue(QStringLiteral("KRNAIM"), QStringLiteral("KOD"),
                                                       {code->text()}, QStringLiteral("???"));
            text = found.isEmpty() ? QStringLiteral("???") : found;
        } catch (const std::exception &) {
            // an unreadable classifier names nothing
        }
    }
    name->setText(text);
    // Runs whether or not a name was found: the conversion depends on the code, not on the
    // classifier's name for it.
    Convert();
}

void TfmConversion::SetDate(TDateTime date)
{
    // The time of day is dropped, and a changed day converts again through dateChanged.
    DateEdit1->setDate(DateTimeToQDateTime(date).date());
}

TDateTime TfmConversion::Date() const
{
    return QDateTimeToDateTime(DateEdit1->date().startOfDay());
}

void TfmConversion::Convert()
{
    const QString from = Edit2->text().trimmed();
    const QString to = Edit3->text().trimmed();
    // letter codes (USD) do not convert: both must be three digits
    if (Date() < 1 || edtSumma->text().trimmed().isEmpty() || !ConversionIsInteger(from) ||
        !ConversionIsInteger(to) || from.size() != 3 || to.size() != 3)
        return;
    // When no rate is found this gives 1 after a warning, so the result equals the amount. At a
    // cross rate of 2, "12,5" gives "25.0000".
    const double rate = CalcCrossRateSafe(from, to, Date());
    Edit4->setText(ConversionText4(ConversionNumber(edtSumma->text()) * rate));
}

void TfmConversion::AddToSum()
{
    // An empty or unreadable field counts as 0: a result of "2.5000" on a sum of "10.0000" gives
    // "12.5000".
    Edit7->setText(ConversionText4(ConversionNumber(Edit4->text()) + ConversionNumber(Edit7->text())));
}

void TfmConversion::SubtractFromSum()
{
    // The sum may fall below zero, in which case WriteBack takes the conversion result instead.
    Edit7->setText(ConversionText4(ConversionNumber(Edit7->text()) - ConversionNumber(Edit4->text())));
}

void TfmConversion::ClearSum()
{
    Edit7->setText(QStringLiteral("0"));
}

void TfmConversion::WriteBack()
{
    // The control may have been destroyed while the dialog was open.
    if (!TargetControl)
        return;
    const double sum = ConversionNumber(Edit7->text());
    // A positive sum goes first: "12.5000" in the accumulator is written whatever the result
    // shows, while 0 or less writes the result.
    const QString value = sum > 0 ? ConversionText4(sum) : Edit4->text();
    if (auto *db = dynamic_cast<TDBControl *>(TargetControl.data()); db && db->Field()) {
        TField *field = db->Field();
        // An equal value returns before Edit, so the record is not put into editing for nothing.
        if (field->AsString() == value)
            return;
        TDataSet *ds = field->DataSet();
        // The field accepts a value only while its record is being edited or inserted; a running
        // edit is continued.
        if (ds->State() != dsEdit && ds->State() != dsInsert)
            ds->Edit();
        if (value.isEmpty())
            field->Clear();
        else
            field->SetAsString(value);
        // A bound control gets its value through the field alone, so its text is not set a second
        // time below.
        return;
    }
    if (auto *line = qobject_cast<QLineEdit *>(TargetControl.data()))
        line->setText(value);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(TargetControl.data()))
        memo->setPlainText(value);
    else if (auto *text = qobject_cast<QTextEdit *>(TargetControl.data()))
        text->setPlainText(value);
}

void ShowCurrencyConverter(TDateTime date)
{
    TfmConversion form(QApplication::activeWindow());
    // A date below 1 means none was given, and today is used.
    form.SetDate(date < 1 ? QDateTimeToDateTime(QDateTime::currentDateTime()) : date);
    // The answer is not needed, as WriteBack runs from the finished signal before exec returns.
    form.exec();
}
