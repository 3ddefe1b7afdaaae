#include "CJSJobQueue.h"
#include "CJSScriptEnvironment.h"
#include "CJSScripting.h"

#include <js/Realm.h>

namespace Zenthic3D
{
CJSJobQueue::CJSJobQueue(CJSScripting* scripting, JSContext* context)
    : m_pScripting(scripting), m_Jobs(context)
{
}

JSObject* CJSJobQueue::getIncumbentGlobal(JSContext* context)
{
    JS::Realm* realm = JS::GetCurrentRealmOrNull(context);
    auto* environment = realm ? static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(realm)) : nullptr;
    if (environment && environment->GetGlobal())
        return environment->GetGlobal();
    return JS::CurrentGlobalOrNull(context);
}

bool CJSJobQueue::enqueuePromiseJob(JSContext* context, JS::HandleObject, JS::HandleObject job,
                                    JS::HandleObject, JS::HandleObject)
{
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
    for (size_t index = 0; index < m_Jobs.length(); ++index)
    {
        job = m_Jobs[index];
        JS::Realm* realm = JS::GetObjectRealmOrNull(job);
        auto* environment = realm ? static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(realm)) : nullptr;
        CJSScripting::CFrame frame(m_pScripting, environment);
        JSAutoRealm enter(context, job);
        if (!JS::Call(context, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &result))
            m_pScripting->HandleError();
    }
    m_Jobs.clear();
}

js::UniquePtr<JS::JobQueue::SavedJobQueue> CJSJobQueue::saveJobQueue(JSContext*)
{
    return js::MakeUnique<SavedJobQueue>();
}
} // namespace Zenthic3D
