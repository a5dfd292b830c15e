// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "browser/cefviews.h"
#include "services/python/pybridge.h"

// A preview driven by a Python controller object, and the Python module
// zrncef. The controller is any object: `url()` gives the first address,
// its attribute `window` gets the window's wrapper (set_url, get_url,
// execute_async, execute, set_html), `doloadend(url)` and `doloaderror()`
// hear the loads, its attribute `result` gets each result text, `eval(code)`
// runs the code of a "#python#" dialog. Main thread only.
class BROWSER_EXPORT TCEFPythonWindow : public TCEFPreview
{
    Q_OBJECT

public:
    TCEFPythonWindow(const TPyObject &controller, IUnknown *context);
    ~TCEFPythonWindow() override;

    HRESULT SetResult(int code, const QString &text) override;
    void DoLoadEnd(int httpStatus) override;
    void DoLoadError(int errorCode, const QString &errorText, const QString &failedUrl) override;
    void RunPythonCode(const QString &code) override;

    const TPyObject &Controller() const { return m_controller; }

private:
    // Calls the controller's method when it has one; a Python error is logged.
    void callController(const QString &name, const QVariantList &args);
    TPyObject m_controller;
};

// The caption of zrncef.show's window for a controller whose title is empty.
inline constexpr char ZrncefDefaultCaption[] = "Просмотр печатного вида XML документа";

// Adds the module zrncef (show, htmltopdf, createapp, destroyapp, test) to
// the scripts; once, later calls do nothing.
BROWSER_EXPORT void RegisterZrncefModule();
