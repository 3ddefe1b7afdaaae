/*
 * Enforces a byte ceiling on one machine's scripts by adding the collector's heap size to the
 * contents of buffers it allocates itself. Install evaluates the embedded script, which yields a
 * function, and calls it with three natives. allocate makes a counted buffer through NewBuffer.
 * reserve checks for room through Reserve before an engine method copies. isCounted tells whether
 * a buffer's contents came from here. Every counted contents pointer is recorded in a set under a
 * mutex, and FreeContents removes it and lowers the count when the engine finalises the buffer.
 */
#include <JSScripting/CJSMemoryCeiling.h>
#include <JSScripting/CJSScripting.h>

#include <js/ArrayBuffer.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/GCAPI.h>
#include <js/SourceText.h>

#include <cstdio>
#include <cstdlib>

namespace Zenthic3D
{
namespace
{
// Buffer contents carry their size in front, for the engine's free call.
struct alignas(16) tContentsHeader
{
    // With alignas(16) the header takes 16 bytes, so the contents start 16 bytes past calloc's
    // pointer and keep its alignment up to 16.
    size_t m_Size;
};

// Takes one argument, the limit, which fills {0}; the error is thrown as a RangeError.
const JSErrorFormatString g_OutOfMemory = {
    "JSMSG_SCRIPT_MEMORY", "out of memory: scripts may hold no more than {0} bytes", 1, JSEXN_RANGEERR};

// Error callback for JS_ReportErrorNumberUTF8. It returns this one format whatever the number;
// only number 0 is used.
const JSErrorFormatString* GetOutOfMemoryFormat(void*, const unsigned)
{
    return &g_OutOfMemory;
}

// The engine makes buffer contents in ArrayBuffer, in the typed array constructors and, through the
// constructor it finds by default, in the slice, map and filter of buffers and typed arrays; sort makes
// a scratch copy. The constructors are replaced by counting ones everywhere scripts find them (the
// global and the prototypes' "constructor"), so the engine's own are out of reach. A result the
// engine made with its own constructor is replaced by a counted copy before anyone sees it. Views up
// to SMALL_BYTES keep their elements inside their object, which the collector's heap bounds.
const char INSTALL_SOURCE[] = R"((function (allocate, reserve, isCounted) {
'use strict';
const global = globalThis;
const { apply, construct, defineProperty, getOwnPropertyDescriptor, getPrototypeOf, ownKeys, setPrototypeOf } =
    Reflect;
const TypeErrorConstructor = TypeError;
const truncate = Math.trunc;
const MAX_INDEX = Number.MAX_SAFE_INTEGER;
const SMALL_BYTES = 64;
const OriginalBuffer = global.ArrayBuffer;
const BufferPrototype = OriginalBuffer.prototype;
const bufferSize = getOwnPropertyDescriptor(BufferPrototype, 'byteLength').get;
const OriginalBytes = global.Uint8Array;
const ViewPrototype = getPrototypeOf(OriginalBytes.prototype);
const viewLength = getOwnPropertyDescriptor(ViewPrototype, 'length').get;
const viewSize = getOwnPropertyDescriptor(ViewPrototype, 'byteLength').get;
const viewBuffer = getOwnPropertyDescriptor(ViewPrototype, 'buffer').get;
const viewSet = ViewPrototype.set;
const iteratorKey = Symbol.iterator;
const originals = new Map();
const originalOf = Map.prototype.get;
const setOriginal = Map.prototype.set;

function isObject(value) {
    return (typeof value === 'object' && value !== null) || typeof value === 'function';
}
function isBuffer(value) {
    try { apply(bufferSize, value, []); return true; } catch (e) { return false; }
}
function isView(value) {
    try { apply(viewLength, value, []); return true; } catch (e) { return false; }
}
// ToIndex; out-of-range values are left for the engine's constructors to refuse.
function toIndex(value) {
    const number = value === undefined ? 0 : +value;
    return number !== number ? 0 : truncate(number);
}
function isIndex(number) {
    return number >= 0 && number <= MAX_INDEX;
}
function newView(Original, length, target) {
    const bytes = length * Original.BYTES_PER_ELEMENT;
    if (!isIndex(length) || bytes <= SMALL_BYTES)
        return construct(Original, [length], target);
    return construct(Original, [allocate(bytes), 0, length], target);
}
function iterateToList(iterator) {
    if (!isObject(iterator))
        throw new TypeErrorConstructor('iterator is not an object');
    const next = iterator.next;
    const list = { __proto__: null, length: 0 };
    for (;;) {
        const result = apply(next, iterator, []);
        if (!isObject(result))
            throw new TypeErrorConstructor('iterator result is not an object');
        if (result.done)
            return list;
        list[list.length] = result.value;
        list.length += 1;
    }
}
function adoptBuffer(buffer) {
    const bytes = apply(bufferSize, buffer, []);
    if (bytes <= SMALL_BYTES || isCounted(buffer))
        return buffer;
    const copy = allocate(bytes);
    apply(viewSet, construct(OriginalBytes, [copy]), [construct(OriginalBytes, [buffer])]);
    return copy;
}
function adoptView(view) {
    const Original = apply(originalOf, originals, [getPrototypeOf(view)]);
    if (Original === undefined || apply(viewSize, view, []) <= SMALL_BYTES ||
        isCounted(apply(viewBuffer, view, [])))
        return view;
    const copy = newView(Original, apply(viewLength, view, []), Original);
    apply(viewSet, copy, [view]);
    return copy;
}
function replaceConstructor(Original, Counting) {
    for (const key of ownKeys(Original)) {
        if (key !== 'prototype')
            defineProperty(Counting, key, getOwnPropertyDescriptor(Original, key));
    }
    defineProperty(Counting, 'prototype', { value: Original.prototype, writable: false });
    setPrototypeOf(Counting, getPrototypeOf(Original));
    defineProperty(Original.prototype, 'constructor', { value: Counting, writable: true, configurable: true });
    defineProperty(global, Original.name, { value: Counting, writable: true, configurable: true });
}
function replaceMethod(prototype, name, counting) {
    const original = prototype[name];
    const replacement = {
        [name](...args) { return counting(this, original, args); }
    }[name];
    defineProperty(replacement, 'length', { value: original.length, configurable: true });
    defineProperty(prototype, name, { value: replacement, writable: true, configurable: true });
}

const CountingBuffer = function ArrayBuffer(length) {
    if (new.target === undefined)
        return apply(OriginalBuffer, this, [length]);
    const bytes = toIndex(length);
    if (!isIndex(bytes))
        return construct(OriginalBuffer, [bytes], new.target);
    const buffer = allocate(bytes);
    const prototype = new.target === CountingBuffer ? null : new.target.prototype;
    if (isObject(prototype))
        setPrototypeOf(buffer, prototype);
    return buffer;
};
replaceConstructor(OriginalBuffer, CountingBuffer);
replaceMethod(BufferPrototype, 'slice', function (buffer, slice, args) {
    reserve(apply(bufferSize, buffer, []));
    return adoptBuffer(apply(slice, buffer, args));
});

for (const name of ['Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Int32Array',
                    'Uint32Array', 'Float32Array', 'Float64Array', 'BigInt64Array', 'BigUint64Array']) {
    const Original = global[name];
    const CountingView = function (...args) {
        if (new.target === undefined)
            return apply(Original, this, args);
        const target = new.target === CountingView ? Original : new.target;
        const source = args[0];
        if (!isObject(source))
            return newView(Original, toIndex(source), target);
        if (isBuffer(source))
            return construct(Original, args, target);
        let values = source;
        let length = 0;
        if (isView(source)) {
            length = apply(viewLength, source, []);
        } else {
            const method = source[iteratorKey];
            if (method !== undefined && method !== null) {
                if (typeof method !== 'function')
                    throw new TypeErrorConstructor('object is not iterable');
                values = iterateToList(apply(method, source, []));
                length = values.length;
            } else {
                // An array-like is counted before its elements are read.
                length = +source.length;
                length = length !== length || length < 0 ? 0 : truncate(length);
                const view = newView(Original, length, target);
                for (let index = 0; index < length; ++index)
                    view[index] = source[index];
                return view;
            }
        }
        const view = newView(Original, length, target);
        apply(viewSet, view, [values]);
        return view;
    };
    apply(setOriginal, originals, [Original.prototype, Original]);
    replaceConstructor(Original, CountingView);
}
for (const name of ['slice', 'map', 'filter']) {
    replaceMethod(ViewPrototype, name, function (view, method, args) {
        reserve(apply(viewSize, view, []));
        return adoptView(apply(method, view, args));
    });
}
replaceMethod(ViewPrototype, 'sort', function (view, sort, args) {
    reserve(apply(viewSize, view, []));
    return apply(sort, view, args);
});
}))";
} // namespace

bool CJSMemoryCeiling::Install(JSContext* context)
{
    JS::CompileOptions options(context);
    options.setFileAndLine("memory", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue install(context);
    // The source is one parenthesised function expression, so evaluating it only yields the
    // function. sizeof minus 1 drops the terminator.
    if (!source.init(context, INSTALL_SOURCE, sizeof(INSTALL_SOURCE) - 1, JS::SourceOwnership::Borrowed) ||
        !JS::Evaluate(context, options, source, &install))
        return false;
    // The order must match the script's parameters: allocate, reserve, isCounted.
    const JSNative entries[] = {AllocateNative, ReserveNative, IsCountedNative};
    JS::RootedValueArray<3> natives(context);
    for (size_t index = 0; index < 3; ++index)
    {
        // Each native is an unnamed function object with an arity of 1.
        JSFunction* native = JS_NewFunction(context, entries[index], 1, 0, nullptr);
        if (!native)
            return false;
        // A function object may have moved since JS_NewFunction returned, but the rooted array
        // keeps every one alive until the call.
        natives[index].setObject(*JS_GetFunctionObject(native));
    }
    JS::RootedValue result(context);
    // The call replaces ArrayBuffer, the eleven typed array constructors, the buffer's slice and
    // the views' slice, map, filter and sort in the current realm. A view of more than 64 bytes
    // gets its buffer from allocate; for example new Float64Array(10) needs 80 bytes, so it is
    // built on allocate(80), while new Uint8Array(64) is left to the engine. A throw leaves an
    // exception pending and returns false.
    return JS::Call(context, JS::UndefinedHandleValue, install, natives, &result);
}

bool CJSMemoryCeiling::Fits(JSContext* context, double bytes) const
{
    // The amount held is the counted buffer contents plus the collector's heap bytes. Doubles are
    // used so that a huge request cannot wrap around.
    double held = static_cast<double>(GetBufferBytes()) + JS_GetGCParameter(context, JSGC_BYTES);
    // Example: with limit 1000, 600 buffer bytes and 300 heap bytes, 100 more bytes fit and 101 do
    // not. A limit of 0 lets anything fit.
    return m_Limit == 0 || held + bytes <= static_cast<double>(m_Limit);
}

bool CJSMemoryCeiling::Reserve(JSContext* context, double bytes)
{
    if (Fits(context, bytes))
        return true;
    // Buffers nobody holds any more still count until they are collected.
    JS::PrepareForFullGC(context);
    // A full non-incremental collection finalises unreachable buffers, which FreeContents
    // uncounts, and this lets the second check pass.
    JS::NonIncrementalGC(context, JS::GCOptions::Normal, JS::GCReason::API);
    if (Fits(context, bytes))
        return true;
    // 32 characters hold any size_t written in decimal.
    char limit[32];
    snprintf(limit, sizeof(limit), "%zu", m_Limit);
    // Leaves the RangeError pending with the limit in decimal; the caller has to return false so
    // the script throws it.
    JS_ReportErrorNumberUTF8(context, GetOutOfMemoryFormat, nullptr, 0, limit);
    return false;
}

JSObject* CJSMemoryCeiling::NewBuffer(JSContext* context, double bytes)
{
    // The negated test also rejects NaN. AllocateNative passes -1 for an argument that is not a
    // number, so that case fails here too.
    if (!(bytes >= 0))
    {
        JS_ReportErrorASCII(context, "invalid buffer size");
        return nullptr;
    }
    // Room is checked, with a collection if needed, before any memory is taken.
    if (!Reserve(context, bytes))
        return nullptr;
    // A fractional size is truncated, so 10.7 becomes 10.
    size_t size = static_cast<size_t>(bytes);
    // One zeroed block holds the header followed by the contents, so a new buffer reads as all
    // zeros.
    auto* header = static_cast<tContentsHeader*>(calloc(1, sizeof(tContentsHeader) + size));
    if (!header)
    {
        JS_ReportOutOfMemory(context);
        return nullptr;
    }
    // The stored size lets FreeContents uncount exactly what was counted here.
    header->m_Size = size;
    m_BufferBytes.fetch_add(size, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The set records the same pointer the engine later reports as the buffer's data, and
        // IsCounted looks it up.
        m_Contents.insert(header + 1);
    }
    // The engine takes the contents and calls FreeContents with this ceiling when the buffer is
    // finalised.
    JSObject* buffer = JS::NewExternalArrayBuffer(context, size, header + 1, FreeContents, this);
    // If creation fails, the contents are uncounted and freed here and null is returned.
    if (!buffer)
        FreeContents(header + 1, this);
    return buffer;
}

void CJSMemoryCeiling::FreeContents(void* contents, void* userData)
{
    // The header sits directly before the contents, as NewBuffer laid them out.
    tContentsHeader* header = static_cast<tContentsHeader*>(contents) - 1;
    auto* ceiling = static_cast<CJSMemoryCeiling*>(userData);
    // Uncounting comes before the erase and the free, and the lock guards only the set.
    ceiling->m_BufferBytes.fetch_sub(header->m_Size, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(ceiling->m_Mutex);
        ceiling->m_Contents.erase(contents);
    }
    // Frees the whole block from its start, header included.
    free(header);
}

bool CJSMemoryCeiling::AllocateNative(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    // The script calls this as allocate(bytes). A non-number becomes -1, so NewBuffer refuses it
    // with an error.
    JSObject* buffer = CJSScripting::FromContext(context)->GetMemoryCeiling().NewBuffer(
        context, arguments.get(0).isNumber() ? arguments.get(0).toNumber() : -1);
    // Returning false with the error pending makes the script's call throw.
    if (!buffer)
        return false;
    arguments.rval().setObject(*buffer);
    return true;
}

bool CJSMemoryCeiling::ReserveNative(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    arguments.rval().setUndefined();
    // A non-number argument is ignored. Otherwise a failed reservation throws the ceiling's
    // RangeError from slice, map, filter or sort before the engine makes its copy.
    return !arguments.get(0).isNumber() || CJSScripting::FromContext(context)->GetMemoryCeiling().Reserve(
                                               context, arguments.get(0).toNumber());
}

bool CJSMemoryCeiling::IsCounted(JSObject* buffer)
{
    // Anything that is not an array buffer, a typed array included, counts as not counted.
    if (!JS::IsArrayBufferObject(buffer))
        return false;
    size_t length = 0;
    bool shared = false;
    uint8_t* data = nullptr;
    // The data pointer of a counted buffer is the one NewBuffer recorded, so membership in the set
    // decides the answer.
    JS::GetArrayBufferLengthAndData(buffer, &length, &shared, &data);
    // The lock is needed because FreeContents may erase from the set on another thread.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Contents.count(data) != 0;
}

bool CJSMemoryCeiling::IsCountedNative(JSContext* context, unsigned argumentCount, JS::Value* values)
{
    JS::CallArgs arguments = JS::CallArgsFromVp(argumentCount, values);
    // A non-object argument answers false.
    arguments.rval().setBoolean(
        arguments.get(0).isObject() &&
        CJSScripting::FromContext(context)->GetMemoryCeiling().IsCounted(&arguments.get(0).toObject()));
    return true;
}
} // namespace Zenthic3D
