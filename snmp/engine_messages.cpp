/*
 * Sends the stack's texts to a replaceable handler, or to the process-wide sink while no handler
 * is set, and formats printf-style texts into strings. ReportMessage copies the handler under the
 * mutex and calls the copy after releasing it, so a handler can call SetMessageHandler without
 * deadlocking.
 */
#include "snmp/engine_messages.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/sink/message_sink.h"

namespace orvalis::snmp {
namespace {

// Function-local statics are built on first use, so reporting works even during static
// initialisation.
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

MessageHandler& handler() {
    static MessageHandler h;
    return h;
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler next) {
    std::lock_guard lock(handlerMutex());
    MessageHandler previous = std::move(handler());
    handler() = std::move(next);
    return previous;
}

void ReportMessage(std::string_view text) {
    MessageHandler current;
    {
        std::lock_guard lock(handlerMutex());
        current = handler();
    }
    if (current) {
        current(std::string(text));
    } else {
        orvalis::sink::Report(text);
    }
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A copy is measured because vsnprintf consumes the va_list it is given.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // An empty result or a formatting error (negative) yields an empty string.
    if (needed > 0) {
        // One extra byte for the terminator vsnprintf writes, trimmed afterwards.
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    return text;
}

}  // namespace orvalis::snmp
