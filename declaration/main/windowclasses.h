// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

// The document window classes the window dispatcher creates, found by their
// class names. The part of the program that builds a window registers its
// factory here; a class nobody registered answers, when asked, with a
// message that its window is not part of the program yet, and gives no
// window. Main thread.

// Raised by a window's constructor that refuses to open; the dispatcher
// swallows it (no window, nothing shown).
class DECLARATION_EXPORT ECannotCreateWindow : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// Makes a window of its class without owner and parent and hands it over as
// IZRNWindow. `parameter` is the page kind of TfmMagaz; 0 for the others.
using TWindowFactory = std::function<ComPtr<IZRNWindow>(int parameter)>;

// A factory replaces an earlier one of the same class name.
DECLARATION_EXPORT void RegisterWindowClass(const QString &className, TWindowFactory factory);
DECLARATION_EXPORT void UnregisterWindowClass(const QString &className);
DECLARATION_EXPORT bool IsWindowClassRegistered(const QString &className);
// "Окно \"<caption>\"" of a window class, for the message that it is not built yet.
DECLARATION_EXPORT QString WindowNotBuiltText(const QString &className);

// A class the dispatcher knows, with its form caption (empty when the form has none).
struct TWindowClassInfo
{
    QString className;
    QString caption;
};
// Every class of the window-kind table, in the table's order.
DECLARATION_EXPORT const QList<TWindowClassInfo> &DocumentWindowClasses();
DECLARATION_EXPORT QString WindowClassCaption(const QString &className);

// The window of a class from its factory; without one, the message
// "Окно ... пока не входит в программу." and none.
DECLARATION_EXPORT ComPtr<IZRNWindow> CreateDocumentWindow(const QString &className, int parameter = 0);

// The message of a part of the program that is not built yet; answers false
// so that callers can return it.
DECLARATION_EXPORT bool ShowNotBuiltYet(const QString &what);
