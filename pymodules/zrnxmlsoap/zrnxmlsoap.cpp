// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlsoap/zrnxmlsoap.h"

#include "framework/core/windowhandles.h"
#include "framework/util/zrn_version.h"
#include "framework/windows/zrn_locatorintf.h"
#include "platform/registry/secret.h"
#include "pymodules/common/pywrap.h"
#include "pymodules/zrnxmlsoap/pyscriptform.h"
#include "pymodules/zrnxmlsoap/xmlsoap_data.h"
#include "services/python/pyhandles.h"
#include "services/tools/zrn_image.h"

#include <QtCore/QDebug>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

// Holds the module's single state object and the functions its import entry offers to the scripts.
// InitXmlSoapModule binds the state to the host, then adds the script functions and the settings
// entry. The other functions read the current declaration's number and the module version, show
// the about window, and turn a secret into storable text and back. Those that need the host reach
// it through the same instance, so they depend on the import having run first.
TZrnXmlSoap &TZrnXmlSoap::Instance()
{
    // kept to the end of the process: freeing it at exit would reach into a
    // program that has already gone
    static TZrnXmlSoap *state = new TZrnXmlSoap;
    return *state;
}

namespace {

void xmlsoapRegisterSecretFunctions()
{
    AddSystemFunction(
        QStringLiteral("protect_secret"), QStringLiteral("s"),
        [](const TPyArgs &a) -> QVariant { return ProtectExchangeSecret(a.text(0)); },
        QStringLiteral("protect_secret(text) -> protected text"));
    AddSystemFunction(
        QStringLiteral("unprotect_secret"), QStringLiteral("s"),
        [](const TPyArgs &a) -> QVariant { return UnprotectExchangeSecret(a.text(0)); },
        QStringLiteral("unprotect_secret(protected text) -> text"));
}

// Registers the settings page at most once. The flag takes the result of the call, so after a
// refusal a later call would try again.
void xmlsoapRegisterSetting(TZrnXmlSoap &state)
{
    const ComPtr<IZRNConfig> config = state.Host.Service<IZRNConfig>();
    if (!config || state.SettingRegistered)
        return;
    const ComPtr<TZRNImage> image = TZRNImage::CreateFromResource(QStringLiteral("BMP_CONFIG"));
    state.SettingRegistered =
        SUCCEEDED(config->RegisterSetting(QStringLiteral("ЭПС"), image.As<IUnknown>().get(), nullptr));
}

} // namespace

// Errors are logged and not passed on, so the Python import itself still succeeds. What was set up
// before the error stays in place.
void InitXmlSoapModule(const TPyObject &module)
{
    TZrnXmlSoap &state = TZrnXmlSoap::Instance();
    try {
        // Import comes first because it binds Host, which the steps below ask for the server and
        // the configuration service. The two events named here are subscribed with an empty
        // handler.
        state.Import(module, {QStringLiteral("MAINBEFOREUPDATE"), QStringLiteral("STARTPROCESSING")});
        // Without a host, as in a plain python3, the secret and form functions are not added.
        if (state.Host.HostServer()) {
            xmlsoapRegisterSecretFunctions();
            RegisterScriptFormFunction();
        }
        xmlsoapRegisterSetting(state);
    } catch (const std::exception &e) {
        qWarning().noquote() << "zrnxmlsoap:" << QString::fromUtf8(e.what());
    } catch (...) {
        qWarning() << "zrnxmlsoap: the import did not finish";
    }
}

// Asks the window manager for the current declaration first and falls back to the host's service
// only when that gives nothing. No declaration and a failed read both return an empty text.
QString XmlSoapGetCurrent()
{
    const TPyHostBinding &host = TZrnXmlSoap::Instance().Host;
    ComPtr<ICurrentDeclaration> current;
    if (const ComPtr<IZRNWindowManager> windows = host.HostWindowManager())
        Supports(windows, current);
    if (!current)
        current = host.Service<ICurrentDeclaration>();
    QString number;
    if (!current || FAILED(current->GetDeclarationNumber(&number)))
        return QString();
    return number;
}

QString XmlSoapVersion()
{
    return GetModuleFileVersion(QStringLiteral("zrnxmlsoap"));
}

void XmlSoapAbout()
{
    if (!PyModuleHasGui())
        return;
    // The window needs a parent to be modal to; without a main window handle the active window
    // takes that place.
    QWidget *owner = WidgetFromHandle(TZrnXmlSoap::Instance().Host.ApplicationHandle());
    TfmSOAPAbout window(owner ? owner : QApplication::activeWindow(), XmlSoapVersion());
    window.exec();
}

// The protected bytes are binary, so they are stored as Base64, which is plain ASCII and survives
// being kept as text.
QString ProtectExchangeSecret(const QString &plainText)
{
    return QString::fromLatin1(ProtectSecret(plainText).toBase64());
}

QString UnprotectExchangeSecret(const QString &stored)
{
    // Strict decoding gives an empty array at the first invalid character, where the default would
    // skip it and return altered bytes.
    const QByteArray bytes =
        QByteArray::fromBase64(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QString plain;
    // The format is checked before decryption is tried, and either failure raises the same error,
    // so the caller never receives a partly filled text.
    if (!IsProtectedSecret(bytes) || !UnprotectSecret(bytes, &plain))
        throw EZRNError(
            QStringLiteral("Пароль не расшифрован: он сохранен другим пользователем или поврежден"));
    return plain;
}

// Builds the window in code, without a form resource. The widgets and layouts are owned by their
// Qt parents, so nothing here is deleted by hand.
TfmSOAPAbout::TfmSOAPAbout(QWidget *owner, const QString &version) : QDialog(owner)
{
    setObjectName(QStringLiteral("fmSOAPAbout"));
    setWindowTitle(QStringLiteral("О системе ВЕЛОКС"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("TopPanel"));
    // A plain child widget does not paint its own background by default; without this the white
    // palette set below would not show.
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    top->setPalette(white);
    auto *row = new QHBoxLayout(top);
    picture = new QLabel(top);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QPixmap(QStringLiteral(":/png/PNG_VELOX.png")));
    row->addWidget(picture);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("ВЕЛОКС"), top);
    QFont big = title->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 6);
    title->setFont(big);
    texts->addWidget(title);
    texts->addWidget(new QLabel(QStringLiteral("Система электронного представления сведений"), top));
    row->addLayout(texts, 1);
    layout->addWidget(top);
    version_label = new QLabel(QStringLiteral("Версия: %1").arg(version.mid(4)), this);
    version_label->setObjectName(QStringLiteral("version_label"));
    layout->addWidget(version_label);
    // The window takes the size its contents ask for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setModal(true);
}
