/*
 * Calls a rooted script function from native code. The engine arguments are converted to script
 * values, and the function is called with undefined as this, inside its realm and under a frame
 * for its environment. The returned value is then added to the result. Every failure after the
 * opening checks goes through HandleError and returns false.
 */
#include <JSScripting/CJSFunction.h>
#include <JSScripting/CJSScriptEnvironment.h>
#include <JSScripting/CJSScripting.h>

#include <Engine/CArgumentArray.h>

namespace Zenthic3D
{
CJSFunction::CJSFunction(CJSScripting* scripting, JS::HandleObject function,
                         CJSScriptEnvironment* environment)
    : CJSRootHolder(scripting)
{
    m_Function.emplace(scripting->GetContext(), function);
    m_pEnvironment = environment;
}

bool CJSFunction::Call(const CArgumentArray& arguments, CReturnValue* result)
{
    CJSScripting* scripting = GetScripting();
    if (!scripting || !m_Function || (m_pEnvironment && m_pEnvironment->IsDestroyed()))
        return false;
    // The script may drop the last reference to its own function (clearing its timer, say).
    Strong<CJSFunction> self = Strong<CJSFunction>::Retain(this);
    JSContext* context = scripting->GetContext();
    // Entering the function's realm makes the converted arguments and the returned value belong to
    // that realm.
    JSAutoRealm enter(context, *m_Function);
    CJSScripting::CFrame frame(scripting, m_pEnvironment.Get());
    JS::RootedValueVector values(context);
    // The resize fails only on out of memory; reporting it leaves an exception pending for
    // HandleError to take.
    if (!values.resize(arguments.GetCount()))
    {
        JS_ReportOutOfMemory(context);
        scripting->HandleError();
        return false;
    }
    for (size_t index = 0; index < arguments.GetCount(); ++index)
    {
        if (!scripting->GetJSValue(arguments.GetAt(index), values[index]))
        {
            scripting->HandleError();
            return false;
        }
    }
    JS::RootedValue returned(context);
    JS::RootedObject function(context, *m_Function);
    // The script sees undefined as this, so a handler cannot rely on a receiver.
    if (!JS::Call(context, JS::UndefinedHandleValue, function, values, &returned))
    {
        scripting->HandleError();
        return false;
    }
    // A null result discards the returned value.
    if (result && !scripting->AddJSValue(result, m_pEnvironment.Get(), returned))
    {
        scripting->HandleError();
        return false;
    }
    return true;
}
} // namespace Zenthic3D
