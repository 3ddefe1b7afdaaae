// The native functions the machine gives scripts: entries that run registered functions, the
// forwarding function for engine function values, the console and collectGarbage.
#pragma once

#include <jsapi.h>

namespace Zenthic3D
{
class CFunction;
class CJSScripting;
class ReflectedProperty;
class ScriptFunction;

namespace JSNativeEntries
{
// Runs a namespace function (or namespace property accessor) without receiver.
bool CallFunction(JSContext* context, unsigned argumentCount, JS::Value* values);
// Runs a class method (or class property accessor) with the native object of `this` as receiver.
bool CallMethod(JSContext* context, unsigned argumentCount, JS::Value* values);

// A function object running `function` with its user data through `entry`, in the current realm.
JSObject* NewEntry(JSContext* context, JSNative entry, const ScriptFunction& function, void* userData,
                   unsigned length, const char* name);
// Defines a read-only, non-enumerable function property for a registered function; `attributes` adds
// to that (JSPROP_PERMANENT for members every resource shares).
bool DefineFunction(JSContext* context, JS::HandleObject target, JSNative entry,
                    const ScriptFunction& function, void* userData, unsigned attributes = 0);
// Defines a non-enumerable accessor property ("get name", "set name") under `name`.
bool DefineAccessor(JSContext* context, JS::HandleObject target, JSNative entry,
                    const ReflectedProperty& property, const char* name, unsigned attributes = 0);
// A function object that calls the engine function; it keeps a reference to it while it exists.
bool NewForwarder(JSContext* context, CJSScripting* scripting, CFunction* function,
                  JS::MutableHandleValue value);

bool DefineConsole(JSContext* context, JS::HandleObject global);
bool CollectGarbage(JSContext* context, unsigned argumentCount, JS::Value* values);
} // namespace JSNativeEntries
} // namespace Zenthic3D
