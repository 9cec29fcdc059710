/*
 * Formats each line once into a fixed buffer and sends it either to syslog or, with a local time
 * stamp, to the chosen stream. Level, syslog choice and stream sit in atomics, so one thread may
 * log while another changes them.
 */
#include "base/log.h"

#include "base/log_stream.h"

#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace vantric {
namespace {

std::atomic<LogLevel> g_level{LogLevel::Info};
std::atomic<bool> g_syslog{false};
std::atomic<std::FILE*> g_stream{nullptr};  // null: stderr

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
        case LogLevel::Off: break;
    }
    return "";
}

int SyslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return LOG_DEBUG;
        case LogLevel::Info: return LOG_INFO;
        case LogLevel::Warning: return LOG_WARNING;
        default: return LOG_ERR;
    }
}

}  // namespace

void SetLogLevel(LogLevel level) { g_level = level; }

void UseSyslog(const char* identity) {
    openlog(identity, LOG_PID, LOG_DAEMON);
    g_syslog = true;
}

void UseLogStream(std::FILE* stream) { g_stream = stream; }

void Log(LogLevel level, const char* component, const char* format, ...) {
    // Off is refused on its own, since a call made at Off would otherwise pass whenever the
    // threshold is Off or lower.
    if (level < g_level.load() || level == LogLevel::Off) return;
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminating null.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (g_syslog) {
        syslog(SyslogPriority(level), "%s: %s", component, message);
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::FILE* stream = g_stream.load();
    // A tv_nsec of 123456789 prints as .123 after the seconds.
    fprintf(stream ? stream : stderr, "%s.%03ld %s %s: %s\n", stamp, now.tv_nsec / 1000000, LevelName(level), component,
            message);
}

}  // namespace vantric
