// Promise jobs of the machine's context, and the incumbent global the engine asks for.
#pragma once

#include <js/GCVector.h>
#include <js/Promise.h>
#include <jsapi.h>

namespace Zenthic3D
{
class CJSScripting;

class CJSJobQueue final : public JS::JobQueue
{
public:
    CJSJobQueue(CJSScripting* scripting, JSContext* context);

    // The global of the environment whose realm is current.
    JSObject* getIncumbentGlobal(JSContext* context) override;
    bool enqueuePromiseJob(JSContext* context, JS::HandleObject promise, JS::HandleObject job,
                           JS::HandleObject allocationSite, JS::HandleObject incumbentGlobal) override;
    void runJobs(JSContext* context) override;
    bool empty() const override { return m_Jobs.empty(); }

    // Runs every job, also those queued meanwhile, in order; a failing job is reported and skipped.
    // Once the call they belong to is out of time, the rest are dropped.
    void Run(JSContext* context);

private:
    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* context) override;

    CJSScripting* m_pScripting;
    JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>> m_Jobs;
};
} // namespace Zenthic3D
