#pragma once
// The script engine behind the evaluator: one Duktape heap per thread, shared by every
// evaluator object that runs on that thread.
//
// An equation is compiled once, when it is put, into bytecode that the object keeps. A run
// loads that bytecode (cached per heap by the object's program id), defines `val` and the
// equation's `MyFunc` afresh, calls `MyFunc` and then returns the heap to its starting state:
// every global the run created is deleted, and the built-in objects were frozen when the heap
// was made, so nothing a run does survives it or reaches another object's run. A heap that a
// run left in a state that cannot be undone (a global made undeletable, the global object
// locked or re-parented) is thrown away and made anew.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace orvalis::equations {

// What `val(name)` gives during a run.
class ValueSource {
  public:
    enum class Kind { Text, Empty };
    virtual ~ValueSource() = default;
    virtual std::size_t Count() const = 0;
    virtual std::string_view NameAt(std::size_t index) const = 0;
    virtual std::optional<std::size_t> Find(std::string_view name) const = 0;
    // The value's text (valid until the run ends), or Kind::Empty for a value that has none.
    // Must not throw.
    virtual Kind TextAt(std::size_t index, std::string_view* text) noexcept = 0;
};

class ScriptEngine {
  public:
    // The engine of the calling thread, made on first use.
    static ScriptEngine& ForThisThread();

    // Compiles the function text (a script that declares MyFunc); nullopt when it does not compile.
    std::optional<std::vector<std::uint8_t>> Compile(std::string_view script);

    // Runs a compiled program. *result (an initialised VARIANT) receives the value MyFunc
    // returned. False when the run failed: it threw, ran out of time or memory, or there is no
    // MyFunc to call. programId names the bytecode for the cache: a new id for every compile.
    bool Run(std::uint64_t programId, std::span<const std::uint8_t> bytecode, ValueSource& values,
             VARIANT* result);

    // A fresh program id for Run.
    static std::uint64_t NewProgramId();

    // Heaps made by this engine so far (a replaced heap counts again); for tests.
    std::uint64_t HeapsMade() const;

    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvalis::equations
