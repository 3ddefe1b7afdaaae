/*
 * Implements the engine's job queue. Promise jobs are appended to a rooted vector, and Run calls
 * each one in its own realm, under a frame for the environment stored as that realm's private
 * data. The incumbent global comes from the current realm's environment and falls back to the
 * context's current global. runJobs only forwards to Run.
 */
#include <JSScripting/CJSJobQueue.h>
#include <JSScripting/CJSScriptEnvironment.h>
#include <JSScripting/CJSScripting.h>

#include <js/Realm.h>

namespace Zenthic3D
{
namespace
{
// Example: once 1024 jobs have run and the vector holds at most 2048, those 1024 are erased and
// the index restarts at 0.
constexpr size_t RELEASE_BATCH = 1024;
} // namespace

CJSJobQueue::CJSJobQueue(CJSScripting* scripting, JSContext* context)
    : m_pScripting(scripting), m_Jobs(context)
{
}

JSObject* CJSJobQueue::getIncumbentGlobal(JSContext* context)
{
    JS::Realm* realm = JS::GetCurrentRealmOrNull(context);
    // Realm private data is taken to be a CJSScriptEnvironment; a realm without one yields null.
    auto* environment = realm ? static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(realm)) : nullptr;
    if (environment && environment->GetGlobal())
        return environment->GetGlobal();
    return JS::CurrentGlobalOrNull(context);
}

bool CJSJobQueue::enqueuePromiseJob(JSContext* context, JS::HandleObject, JS::HandleObject job,
                                    JS::HandleObject, JS::HandleObject)
{
    // Only the job itself is kept; the promise, allocation site and incumbent global are ignored.
    if (!m_Jobs.append(job))
    {
        JS_ReportOutOfMemory(context);
        return false;
    }
    return true;
}

void CJSJobQueue::runJobs(JSContext* context)
{
    Run(context);
}

void CJSJobQueue::Run(JSContext* context)
{
    JS::RootedObject job(context);
    JS::RootedValue result(context);
    size_t index = 0;
    // The length is read again on every pass, so jobs queued by running jobs also run in this same
    // loop.
    while (index < m_Jobs.length())
    {
        job = m_Jobs[index++];
        JS::Realm* realm = JS::GetObjectRealmOrNull(job);
        // The environment may be null, and it is still passed to both ReportOutOfTime and the
        // frame.
        auto* environment = realm ? static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(realm)) : nullptr;
        // Jobs left by a call that ran out of time are dropped: a chain of jobs would never end.
        if (m_pScripting->IsOutOfTime())
        {
            m_pScripting->ReportOutOfTime(environment);
            break;
        }
        {
            CJSScripting::CFrame frame(m_pScripting, environment);
            JSAutoRealm enter(context, job);
            // A failed job is reported and the loop moves on to the next one.
            if (!JS::Call(context, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &result))
                m_pScripting->HandleError();
        }
        // Jobs that ran are let go, so that a chain of jobs keeps no more than those still waiting.
        if (index >= RELEASE_BATCH && index * 2 >= m_Jobs.length())
        {
            m_Jobs.erase(m_Jobs.begin(), m_Jobs.begin() + index);
            index = 0;
        }
    }
    // After a break this drops the jobs still waiting; after a full run it empties the vector.
    m_Jobs.clear();
}

js::UniquePtr<JS::JobQueue::SavedJobQueue> CJSJobQueue::saveJobQueue(JSContext*)
{
    return js::MakeUnique<SavedJobQueue>();
}
} // namespace Zenthic3D
