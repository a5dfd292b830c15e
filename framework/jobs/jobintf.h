// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

// A background job as the job runner drives it. The runner calls Continue and
// Step on a pool thread and the others on the main thread, one call at a time.
// Continue answers S_OK while there is more work and S_FALSE when done; Start
// answers S_OK to go on and S_FALSE to cancel; a failure code ends the job
// (Done still runs).
COM_INTERFACE(IAsyncJob, IUnknown, "{EEFB1C83-76DF-4433-A003-E25D180F12B4}");
struct IAsyncJob : IUnknown
{
    virtual HRESULT Continue() = 0;
    virtual HRESULT Step() = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT StepDone() = 0;
    virtual HRESULT Finish() = 0;
    virtual HRESULT Done() = 0;

protected:
    ~IAsyncJob() = default;
};

// Runs one job: returns when it has ended, processing the main thread's
// events meanwhile. Answers S_OK, or the failure code of the job.
COM_INTERFACE(IJobRunner, IUnknown, "{8A2D7BA6-5B0F-445F-8FAF-6058F85BA05D}");
struct IJobRunner : IUnknown
{
    virtual HRESULT Run() = 0;

protected:
    ~IJobRunner() = default;
};
