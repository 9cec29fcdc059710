// One small logging helper: level, component and message to stderr (or syslog when the
// program runs as a service). Never pass a password, token, key or digest.
#pragma once

namespace vantric {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };

void SetLogLevel(LogLevel level);
// Sends log lines to syslog under the given identity instead of stderr.
void UseSyslog(const char* identity);

void Log(LogLevel level, const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));

#define VLOG_DEBUG(component, ...) ::vantric::Log(::vantric::LogLevel::Debug, component, __VA_ARGS__)
#define VLOG_INFO(component, ...) ::vantric::Log(::vantric::LogLevel::Info, component, __VA_ARGS__)
#define VLOG_WARN(component, ...) ::vantric::Log(::vantric::LogLevel::Warning, component, __VA_ARGS__)
#define VLOG_ERROR(component, ...) ::vantric::Log(::vantric::LogLevel::Error, component, __VA_ARGS__)

}  // namespace vantric
