// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/python/pybridge.h"
#include "services/python/zrn_unloadmap.h"
#include "services/services_global.h"

// Answers the Python object a host object wraps (the value bridge's QVariant
// holding a TPyObject).
COM_INTERFACE(IPythonObjectHolder, IUnknown, "{AE276CF6-5DCA-4A56-A31A-7736ED8E80D2}");
struct IPythonObjectHolder : IUnknown
{
    virtual HRESULT GetPythonObject(QVariant *object) = 0;
};

// An unload map whose events call the lower-case methods of a script object
// (startunload, endunload, setfield, starttable, endtable, startrecord,
// endrecord, setinfo). startunload gets the extra object as a third argument
// when one is held; its answer None is S_OK, any other is read as a result
// code. endunload answers S_FALSE for an answer whose text is "False", S_OK
// otherwise; when it raises, the traceback is shown and E_FAIL answered. The
// errors of the other calls pass on to the exporter. Keeps the script object
// alive as long as the map lives. Main thread only.
class SERVICES_EXPORT TPyUnloadMap : public TZRNUnloadMap, public IPythonObjectHolder
{
public:
    // `extra` may be empty (no third argument to startunload).
    explicit TPyUnloadMap(TPyObject object, TPyObject extra = {});
    // The exporters obtain the object as a value from a script function.
    explicit TPyUnloadMap(const QVariant &object);

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNUnloadMap::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNUnloadMap::AddRef(); }
    ULONG Release() override { return TZRNUnloadMap::Release(); }

    HRESULT StartUnload(const QString &name, int param) override;
    HRESULT EndUnload(const QString &name, int param) override;
    HRESULT SetField(const QString &table, const QString &field, QVariant &value) override;
    HRESULT StartTable(const QString &name) override;
    HRESULT EndTable(const QString &name) override;
    HRESULT StartRecord(const QString &name) override;
    HRESULT EndRecord(const QString &name) override;
    HRESULT SetInfo(const QString &text) override;

    HRESULT GetPythonObject(QVariant *object) override;
    const TPyObject &Object() const { return m_object; }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    HRESULT forward(const char *method, const QVariantList &args); // S_OK; script errors pass on

    TPyObject m_object;
    TPyObject m_extra;
};

// Shows, in an information message, the text (when not empty) and then, when
// the error carries a traceback, "Traceback" and one line "context file line"
// per entry from the innermost one up to the second (the outermost is left
// out). Nothing is shown when there are no lines.
SERVICES_EXPORT void ShowPythonTraceback(const QString &text, const EPythonError &error);
