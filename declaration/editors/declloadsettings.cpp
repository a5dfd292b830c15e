// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/declloadsettings.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

// Asks for the options of filling a declaration from vehicle cards and passes them on through
// DeclLoadSettingsHook. The constructor copies a TDeclLoadSettings into the controls, and Settings
// reads the controls back into a new one. The hook set by InstallDeclLoadSettings runs the dialog
// and keeps the last confirmed options as the starting point of the next call.
TfmDeclLoadSettings::TfmDeclLoadSettings(const TDeclLoadSettings &settings, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmDeclLoadSettings"));
    setWindowTitle(QStringLiteral("Настройки загрузки данных в ДТ"));
    auto *layout = new QVBoxLayout(this);
    auto *codes = new QGroupBox(QStringLiteral("Коды документов для 44 графы"), this);
    auto *form = new QFormLayout(codes);
    // Adds one labelled row per call, so the order of the calls is the order on screen. The object
    // name lets the control be found by name.
    const auto edit = [this, form](const char *name, const QString &caption, const QString &text) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        form->addRow(caption, e);
        return e;
    };
    edCommercial = edit("edCommercial", QStringLiteral("Коммерческие"), settings.commercialCode);
    edCertificate = edit("edCertificate", QStringLiteral("Сертификаты"), settings.certificateCode);
    edTransport = edit("edTransport", QStringLiteral("Транспортные"), settings.transportCode);
    layout->addWidget(codes);
    // Check boxes go straight into the main layout, below the group of codes, again in call order.
    const auto check = [this, layout](const char *name, const QString &caption, bool on) {
        auto *c = new QCheckBox(caption, this);
        c->setObjectName(QLatin1String(name));
        c->setChecked(on);
        layout->addWidget(c);
        return c;
    };
    cbSkipApproval = check("cbSkipApproval", QStringLiteral("Не загружать одобрение типа ТС в 44 графу ДТ"),
                           settings.skipApproval);
    cbFillCharacteristics = check(
        "cbFillCharacteristics",
        QStringLiteral("Заполнять характеристики товара по информации из карточки ТС (марка, количество)"),
        settings.fillCharacteristics);
    cbReleaseDateInName =
        check("cbReleaseDateInName",
              QStringLiteral("В традиционное наименование товара вместо года переность дату выпуска"),
              settings.releaseDateInName);
    cbMatchCode = check(
        "cbMatchCode", QStringLiteral("Автоматически подбирать код ТН ВЭД в соответствии с характеристиками"),
        settings.matchCode);
    cbClearG31 = check("cbClearG31", QStringLiteral("Удалять данные из графы 31"), settings.clearG31);
    cbSumPower = check("cbSumPower", QStringLiteral("Суммировать мощности двигателей гибридных автомобилей"),
                       settings.sumPower);
    auto *separator = new QFormLayout;
    edSeparator = new QLineEdit(settings.separator, this);
    edSeparator->setObjectName(QStringLiteral("edSeparator"));
    separator->addRow(QStringLiteral("Разделитель наименований товара"), edSeparator);
    layout->addLayout(separator);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TDeclLoadSettings TfmDeclLoadSettings::Settings() const
{
    TDeclLoadSettings s;
    s.commercialCode = edCommercial->text().trimmed();
    // The default applies after trimming, so a field holding only spaces also comes back as
    // "04021".
    if (s.commercialCode.isEmpty())
        s.commercialCode = QStringLiteral("04021");
    s.certificateCode = edCertificate->text().trimmed();
    if (s.certificateCode.isEmpty())
        s.certificateCode = QStringLiteral("01191");
    // Unlike the two codes above, this one has no default and may come back empty.
    s.transportCode = edTransport->text().trimmed();
    s.skipApproval = cbSkipApproval->isChecked();
    s.fillCharacteristics = cbFillCharacteristics->isChecked();
    s.releaseDateInName = cbReleaseDateInName->isChecked();
    s.matchCode = cbMatchCode->isChecked();
    s.clearG31 = cbClearG31->isChecked();
    s.sumPower = cbSumPower->isChecked();
    // Not trimmed, because spaces can be part of a separator: "; " keeps its trailing space.
    s.separator = edSeparator->text();
    return s;
}

void InstallDeclLoadSettings()
{
    // The values the caller passes in are not shown; the dialog starts from s_last, which on the
    // first call holds the defaults of TDeclLoadSettings.
    DeclLoadSettingsHook() = [](TDeclLoadSettings &settings) {
        static TDeclLoadSettings s_last; // the options last confirmed in this run
        // activeWindow may be null, in which case the dialog simply has no parent.
        TfmDeclLoadSettings dialog(s_last, QApplication::activeWindow());
        // On cancel neither the caller's settings nor s_last has been touched, and false tells the
        // caller so.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // One reading of the controls goes both to the remembered copy and to the caller, so the
        // two cannot differ.
        settings = s_last = dialog.Settings();
        return true;
    };
}
