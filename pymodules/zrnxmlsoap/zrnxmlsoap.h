// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmlsoap/pyexchange_global.h"
#include "pymodules/zrnxmlsoap/pytablesmodule.h"
#include "pymodules/zrnxmlsoap/xmlsoap_data.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <memory>

class QLabel;

// The extension module zrnxmlsoap of the electronic exchange ("ВЕЛОКС"):
// its data module with the exchange tables, four functions, the about window
// and the form and picture resources of the exchange windows, which the
// scripts build through the program's form machinery. Main thread.

// What lives from the import to the end of the process.
struct PYEXCHANGE_EXPORT TZrnXmlSoap : TPyTablesModule<xmlsoap_data::Tdm>
{
    static TZrnXmlSoap &Instance();
    bool SettingRegistered = false;
};

// The import: binding, wrapper, the data module and its events, the settings
// section "ЭПС" and the two secret functions of _system. Never raises.
PYEXCHANGE_EXPORT void InitXmlSoapModule(const TPyObject &module);
// The ND of the declaration the user works on ("" without a program).
PYEXCHANGE_EXPORT QString XmlSoapGetCurrent();
// The file version of the module file ("0.0.0.0" without one).
PYEXCHANGE_EXPORT QString XmlSoapVersion();
// Shows the about window modally (nothing without widgets).
PYEXCHANGE_EXPORT void XmlSoapAbout();

// The protected form of a secret for the exchange tables' password columns
// (the protected bytes as base64 text), and the secret back from it; a text
// that is not a protected form, or one made by another user, raises.
PYEXCHANGE_EXPORT QString ProtectExchangeSecret(const QString &plainText);
PYEXCHANGE_EXPORT QString UnprotectExchangeSecret(const QString &stored);

// "О системе ВЕЛОКС": the picture, the title, the line of the system and the
// module's version from its fifth character. Escape closes it with OK.
class PYEXCHANGE_EXPORT TfmSOAPAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSOAPAbout(QWidget *owner, const QString &version);
    QLabel *version_label = nullptr;
    QLabel *picture = nullptr;

protected:
    void reject() override { accept(); }
};
