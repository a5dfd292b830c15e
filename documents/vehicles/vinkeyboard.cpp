// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/vinkeyboard.h"

#include "platform/delayload/delayload.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QValidator>
#include <QtWidgets/QLineEdit>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// the X headers' macros that Qt's names share
#undef FocusIn
#undef FocusOut
#undef KeyPress
#undef KeyRelease
#undef None

namespace {

// The few Xlib entry points, opened when the VIN box first takes the focus on X11.
#define ZRN_VIN_X11_FUNCS(X)                                                                                 \
    X(XInternAtom)                                                                                           \
    X(XGetWindowProperty)                                                                                    \
    X(XFree)                                                                                                 \
    X(XkbGetState)                                                                                           \
    X(XkbLockGroup)                                                                                          \
    X(XFlush)

// Holds one member for each name in the list above. VinResolveX11 expands the same list, so a
// function added there is both declared and looked up.
struct TVinX11Api
{
    ZRN_VIN_X11_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

void VinResolveX11(void *library, TVinX11Api &api, QString &missing)
{
#define ZRN_VIN_X11_ENTRY(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "", name)
    ZRN_VIN_X11_FUNCS(ZRN_VIN_X11_ENTRY)
#undef ZRN_VIN_X11_ENTRY
}

const TVinX11Api *VinX11()
{
    // The static makes the library open at the first call and stay the same for the whole process.
    static const TDelayLoadLibrary<TVinX11Api> library("libX11.so.6", 0, VinResolveX11);
    return library.Get(nullptr);
}

Display *VinDisplay()
{
    // nativeInterface gives null when Qt runs on another platform plugin, such as Wayland; callers
    // take a null display as "no X11 keyboard".
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The layouts of the keyboard as the X server's rules name them.
QString VinLayouts(const TVinX11Api *x, Display *display)
{
    const Atom atom = x->XInternAtom(display, "_XKB_RULES_NAMES", True);
    // With True as the last argument XInternAtom doesn't create the name, so 0 means that no
    // client has ever set it on this server.
    if (atom == 0)
        return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (x->XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1024, False, XA_STRING, &type,
                              &format, &count, &after, &data) != Success ||
        !data)
        return {};
    // rules, model, layouts, variants, options: each ended by a zero
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(count)).split('\0');
    // The QByteArray above has already copied the bytes, so Xlib's buffer can go before parts is
    // read.
    x->XFree(data);
    // For "evdev", "pc105", "us,ru" the third part gives "us,ru". A shorter property gives an
    // empty string, which VinUsGroup turns into -1.
    return parts.size() > 2 ? QString::fromLatin1(parts[2]) : QString();
}

class TVinUpperValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Accepts any input and only rewrites its case; the length and the characters of the VIN are
    // not checked here.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// A child of the edit it watches, so it is deleted together with the box.
class TVinKeyboard : public QObject
{
public:
    explicit TVinKeyboard(QLineEdit *edit) : QObject(edit) { edit->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            enter();
        else if (event->type() == QEvent::FocusOut)
            leave();
        // The base filter lets the event through, so the box still handles its own focus change.
        return QObject::eventFilter(watched, event);
    }

private:
    void enter()
    {
        const TVinX11Api *x = VinX11();
        Display *display = VinDisplay();
        if (!x || !display)
            return;
        // The layouts are read again at each focus-in, so a list changed while the program runs is
        // followed.
        const int us = VinUsGroup(VinLayouts(x, display));
        XkbStateRec state{};
        if (us < 0 || x->XkbGetState(display, XkbUseCoreKbd, &state) != Success)
            return;
        // Saved even when "us" is already active: if the user switches layout inside the box,
        // leave() still goes back to this group.
        m_saved = state.group;
        if (state.group != us) {
            x->XkbLockGroup(display, XkbUseCoreKbd, unsigned(us));
            // Xlib buffers requests; without the flush the switch could come after the first keys
            // typed.
            x->XFlush(display);
        }
    }
    void leave()
    {
        const TVinX11Api *x = VinX11();
        Display *display = VinDisplay();
        if (m_saved < 0 || !x || !display)
            return;
        XkbStateRec state{};
        if (x->XkbGetState(display, XkbUseCoreKbd, &state) == Success && state.group != m_saved) {
            x->XkbLockGroup(display, XkbUseCoreKbd, unsigned(m_saved));
            x->XFlush(display);
        }
        // Forgets the group, so another focus-out without a successful enter() changes nothing.
        m_saved = -1;
    }

    int m_saved = -1;
};

} // namespace

// The index doubles as the XKB group number to lock: "ru,us" gives 1. Spaces around a name are
// ignored, but case counts and a variant such as "us(intl)" does not match.
int VinUsGroup(const QString &layouts)
{
    const QStringList list = layouts.split(u',');
    for (int i = 0; i < list.size(); ++i)
        if (list[i].trimmed() == u"us")
            return i;
    return -1;
}

void InstallVinKeyboard(QLineEdit *edit)
{
    if (!edit)
        return;
    const TVinX11Api *x = VinX11();
    Display *display = VinDisplay();
    // The choice is made once, at installation: without the library, the display or a "us" group
    // the box gets the validator for good.
    if (x && display && VinUsGroup(VinLayouts(x, display)) >= 0) {
        new TVinKeyboard(edit);
        return;
    }
    edit->setValidator(new TVinUpperValidator(edit));
}
