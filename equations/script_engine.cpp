#include "equations/script_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "duktape.h"
#include "equations/script_guard.h"
#include "platform/sink/message_sink.h"

namespace orvalis::equations {
namespace {

// Run once on every new heap: makes the global object's own properties read-only and
// undeletable and freezes every object reachable from them, so a run can change nothing that
// the next run (of this or another object) would see. Globals a run creates stay deletable.
// Duktape.fin goes first: a finalizer would run script code during garbage collection, outside
// any run and its limits.
constexpr const char* kFreezeBuiltins = R"JS(
(function (G) {
    if (typeof Duktape === 'object') { delete Duktape.fin; }
    var O = Object, freeze = O.freeze, isFrozen = O.isFrozen, names = O.getOwnPropertyNames,
        symbols = O.getOwnPropertySymbols, describe = O.getOwnPropertyDescriptor,
        protoOf = O.getPrototypeOf, define = O.defineProperty;
    function keys(o) { return symbols ? names(o).concat(symbols(o)) : names(o); }
    function deep(o) {
        if (o === null || o === undefined || o === G || (typeof o !== 'object' && typeof o !== 'function') ||
            isFrozen(o)) {
            return;
        }
        freeze(o);
        var k = keys(o);
        for (var i = 0; i < k.length; i++) {
            var d = describe(o, k[i]);
            if (d) { deep(d.value); deep(d.get); deep(d.set); }
        }
        deep(protoOf(o));
    }
    var k = keys(G);
    for (var i = 0; i < k.length; i++) {
        var d = describe(G, k[i]);
        if ('value' in d) { d.writable = false; }
        d.configurable = false;
        define(G, k[i], d);
        deep(d.value); deep(d.get); deep(d.set);
    }
    deep(protoOf(G));
})(this);
)JS";

constexpr std::size_t kCacheSlots = 256;

std::atomic<std::uint64_t> g_nextProgramId{1};

void Fatal(void*, const char* message) {
    sink::Report(std::string("Equatron: script engine failure: ") + (message ? message : "?"), "Equatron");
    std::abort();
}

// Script strings keep characters outside the basic plane as surrogate pairs (CESU-8), while
// names from an equation are plain UTF-8; turns the former into the latter.
void CesuToUtf8(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
        if (i + 5 < in.size() && b(i) == 0xED && (b(i + 1) & 0xF0) == 0xA0 && b(i + 3) == 0xED &&
            (b(i + 4) & 0xF0) == 0xB0) {
            const std::uint32_t hi = 0xD000 | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
            const std::uint32_t lo = 0xD000 | ((b(i + 4) & 0x3F) << 6) | (b(i + 5) & 0x3F);
            const std::uint32_t cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            i += 5;
        } else {
            out.push_back(in[i]);
        }
    }
}

}  // namespace

struct ScriptEngine::Impl {
    ScriptGuard guard;
    duk_context* ctx = nullptr;
    bool broken = false;  // the heap could not be made; every call fails
    unsigned long baselineEntries = 0;
    void* globalProto = nullptr;
    std::array<std::uint64_t, kCacheSlots> cachedIds{};
    std::uint64_t heapsMade = 0;

    // State of the run in progress.
    ValueSource* values = nullptr;
    std::uint64_t programId = 0;
    std::span<const std::uint8_t> bytecode;
    VARIANT* result = nullptr;
    std::string scratch;

    static thread_local Impl* running;

    ~Impl() { DropHeap(); }

    void DropHeap() {
        if (ctx) {
            guard.Disarm();
            duk_destroy_heap(ctx);
            ctx = nullptr;
        }
        cachedIds.fill(0);
    }

    bool EnsureHeap() {
        if (ctx)
            return true;
        ctx = duk_create_heap(&ScriptGuard::Alloc, &ScriptGuard::Realloc, &ScriptGuard::Free, &guard, &Fatal);
        if (!ctx)
            return false;
        ++heapsMade;
        if (duk_safe_call(ctx, &Impl::SetUp, this, 0, 1) != DUK_EXEC_SUCCESS) {
            sink::Report(
                std::string("Equatron: cannot prepare the script engine: ") + duk_safe_to_string(ctx, -1),
                "Equatron");
            duk_pop(ctx);
            DropHeap();
            return false;
        }
        duk_pop(ctx);
        return true;
    }

    static duk_ret_t SetUp(duk_context* ctx, void* udata) {
        auto* self = static_cast<Impl*>(udata);
        duk_eval_string_noresult(ctx, kFreezeBuiltins);
        duk_push_heap_stash(ctx);
        duk_push_array(ctx);
        duk_put_prop_string(ctx, -2, "programs");
        duk_pop(ctx);

        // From here on the global object's first entries are exactly its built-in bindings,
        // which cannot be deleted; whatever follows them was added by a run.
        const int builtins = equatron_duk_global_additions(ctx, 0, nullptr);
        if (builtins < 0)
            return duk_error(ctx, DUK_ERR_ERROR, "unexpected global object");
        duk_pop_n(ctx, builtins);
        self->baselineEntries = static_cast<unsigned long>(builtins);
        duk_push_global_object(ctx);
        duk_get_prototype(ctx, -1);
        self->globalProto = duk_get_heapptr(ctx, -1);
        duk_pop_2(ctx);
        return 0;
    }

    static duk_ret_t CompileCall(duk_context* ctx, void* udata) {
        const auto* script = static_cast<const std::string_view*>(udata);
        duk_push_lstring(ctx, script->data(), script->size());
        duk_push_string(ctx, "equation");
        duk_compile(ctx, DUK_COMPILE_EVAL);
        duk_dump_function(ctx);
        return 1;
    }

    // Pushes the program's function, from the cache or loaded from its bytecode.
    void PushProgram(duk_context* ctx) {
        const std::size_t slot = programId % kCacheSlots;
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, "programs");
        if (cachedIds[slot] == programId) {
            duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(slot));
        } else {
            void* buffer = duk_push_fixed_buffer(ctx, bytecode.size());
            if (!bytecode.empty())
                std::memcpy(buffer, bytecode.data(), bytecode.size());
            duk_load_function(ctx);
            duk_dup_top(ctx);
            duk_put_prop_index(ctx, -3, static_cast<duk_uarridx_t>(slot));
            cachedIds[slot] = programId;
        }
        duk_remove(ctx, -2);
        duk_remove(ctx, -2);
    }

    static duk_ret_t RunCall(duk_context* ctx, void* udata) {
        auto* self = static_cast<Impl*>(udata);
        self->PushProgram(ctx);
        duk_push_c_function(ctx, &Impl::Val, 1);
        duk_put_global_string(ctx, "val");
        duk_call(ctx, 0);  // declares MyFunc (and whatever else the text declares)
        duk_pop(ctx);
        duk_get_global_string(ctx, "MyFunc");
        if (!duk_is_callable(ctx, -1)) {
            return duk_error(ctx, DUK_ERR_TYPE_ERROR, "MyFunc is not a function");
        }
        duk_call(ctx, 0);
        // An object result is passed on as its primitive value, as a caller would read it.
        if (duk_check_type_mask(ctx, -1,
                                DUK_TYPE_MASK_OBJECT | DUK_TYPE_MASK_BUFFER | DUK_TYPE_MASK_LIGHTFUNC)) {
            duk_to_primitive(ctx, -1, DUK_HINT_NONE);
        }
        if (duk_is_symbol(ctx, -1))
            return duk_error(ctx, DUK_ERR_TYPE_ERROR, "symbol result");
        if (duk_is_pointer(ctx, -1))
            duk_to_string(ctx, -1);
        self->StoreResult(ctx);
        return 0;
    }

    void StoreResult(duk_context* ctx) {
        VariantClear(result);
        switch (duk_get_type(ctx, -1)) {
            case DUK_TYPE_NUMBER: {
                const double d = duk_get_number(ctx, -1);
                if (std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0 &&
                    !(d == 0 && std::signbit(d))) {
                    result->vt = VT_I4;
                    result->lVal = static_cast<std::int32_t>(d);
                } else {
                    result->vt = VT_R8;
                    result->dblVal = d;
                }
                break;
            }
            case DUK_TYPE_STRING: {
                duk_size_t n = 0;
                const char* s = duk_get_lstring(ctx, -1, &n);
                result->vt = VT_BSTR;
                result->bstrVal = SysAllocStringLen(s, static_cast<UINT>(n));
                break;
            }
            case DUK_TYPE_BOOLEAN:
                result->vt = VT_BOOL;
                result->boolVal = duk_get_boolean(ctx, -1) ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case DUK_TYPE_NULL:
                result->vt = VT_NULL;
                break;
            default:
                break;  // undefined stays VT_EMPTY
        }
    }

    // val(DataName): the current text of the named tag, "***" for a name the equation does not
    // use; throws "SNMPERR_BADVALUE" for a tag without a value.
    static duk_ret_t Val(duk_context* ctx) {
        Impl* self = running;
        ValueSource& values = *self->values;
        std::optional<std::size_t> index;
        if (duk_is_string(ctx, 0) && !duk_is_symbol(ctx, 0)) {
            duk_size_t n = 0;
            const char* s = duk_get_lstring(ctx, 0, &n);
            std::string_view name(s, n);
            if (std::memchr(s, 0xED, n)) {
                CesuToUtf8(name, self->scratch);
                name = self->scratch;
            }
            index = values.Find(name);
        } else {
            // Any other argument is compared with each name in turn, with the script's "==".
            for (std::size_t i = 0; i < values.Count() && !index; ++i) {
                const std::string_view name = values.NameAt(i);
                duk_push_lstring(ctx, name.data(), name.size());
                if (duk_equals(ctx, 0, -1))
                    index = i;
                duk_pop(ctx);
            }
        }
        if (!index) {
            duk_push_string(ctx, "***");
            return 1;
        }
        std::string_view text;
        if (values.TextAt(*index, &text) == ValueSource::Kind::Empty) {
            duk_push_string(ctx, "SNMPERR_BADVALUE");
            return duk_throw(ctx);
        }
        duk_push_lstring(ctx, text.data(), text.size());
        return 1;
    }

    // Deletes what the run added to the global object; throws when the heap cannot be returned
    // to its starting state.
    static duk_ret_t RestoreCall(duk_context* ctx, void* udata) {
        auto* self = static_cast<Impl*>(udata);
        duk_push_global_object(ctx);
        const duk_idx_t global = duk_get_top_index(ctx);
        const int added = equatron_duk_global_additions(ctx, self->baselineEntries, self->globalProto);
        if (added < 0)
            return duk_error(ctx, DUK_ERR_ERROR, "global object changed");
        for (duk_idx_t i = global + 1; i <= global + added; ++i) {
            duk_dup(ctx, i);
            duk_del_prop(ctx, global);  // throws for a property that cannot be deleted
        }
        duk_set_top(ctx, global);
        return 0;
    }

    bool Restore() {
        if (duk_safe_call(ctx, &Impl::RestoreCall, this, 0, 1) != DUK_EXEC_SUCCESS) {
            DropHeap();
            return false;
        }
        duk_pop(ctx);
        return true;
    }
};

thread_local ScriptEngine::Impl* ScriptEngine::Impl::running = nullptr;

ScriptEngine::ScriptEngine() : impl_(std::make_unique<Impl>()) {}
ScriptEngine::~ScriptEngine() = default;

ScriptEngine& ScriptEngine::ForThisThread() {
    thread_local ScriptEngine engine;
    return engine;
}

std::uint64_t ScriptEngine::NewProgramId() {
    return g_nextProgramId.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t ScriptEngine::HeapsMade() const {
    return impl_->heapsMade;
}

std::optional<std::vector<std::uint8_t>> ScriptEngine::Compile(std::string_view script) {
    Impl& s = *impl_;
    if (!s.EnsureHeap())
        return std::nullopt;
    s.guard.Arm();
    const auto rc = duk_safe_call(s.ctx, &Impl::CompileCall, &script, 0, 1);
    s.guard.Disarm();
    std::optional<std::vector<std::uint8_t>> out;
    if (rc == DUK_EXEC_SUCCESS) {
        duk_size_t size = 0;
        const auto* data = static_cast<const std::uint8_t*>(duk_get_buffer_data(s.ctx, -1, &size));
        if (data)
            out.emplace(data, data + size);
    }
    duk_pop(s.ctx);
    return out;
}

bool ScriptEngine::Run(std::uint64_t programId, std::span<const std::uint8_t> bytecode, ValueSource& values,
                       VARIANT* result) {
    Impl& s = *impl_;
    if (bytecode.empty() || !s.EnsureHeap())
        return false;
    // A val() that runs a nested evaluation on this thread would share the heap mid-run.
    if (Impl::running)
        return false;
    s.values = &values;
    s.programId = programId;
    s.bytecode = bytecode;
    s.result = result;
    Impl::running = &s;
    s.guard.Arm();
    const auto rc = duk_safe_call(s.ctx, &Impl::RunCall, &s, 0, 1);
    s.guard.Disarm();
    Impl::running = nullptr;
    duk_pop(s.ctx);
    s.values = nullptr;
    s.result = nullptr;
    // The run itself saw a clean heap; a failed clean-up only means the next run gets a new one.
    s.Restore();
    return rc == DUK_EXEC_SUCCESS;
}

}  // namespace orvalis::equations
