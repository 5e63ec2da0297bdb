// Identity constants, the export marker and the message helpers of libMOXTrace.
#pragma once

#include <cstdint>

// Everything is hidden by default; only what applications and wrappers bind to is exported.
#define MOX_EXPORT __attribute__((visibility("default")))

namespace mox {

constexpr const char kRecorderVersion[] = "17.1@4676419";
constexpr const char kVersionSuffixFormat[] = "%s + MOXTrace v3.9 (17.1@4676419)";
constexpr const char kConfigFileName[] = "moxtraceconfig.json";
constexpr const char kDefaultOutputName[] = "%pname.moxtrace";
constexpr const char kQueryEnvVar[] = "MOXTRACE_INSTALLER_HOST_QUERY_WD48LZ";
constexpr unsigned kCompressionBufferSize = 2097152;  // 2 MiB

constexpr const char kDefaultEglPath[] = "libEGL.so";
constexpr const char kDefaultGles1Path[] = "libGLES_CM.so;libGLESv1_CM.so";
constexpr const char kDefaultGles2Path[] = "libGLESv2.so";
constexpr const char kDefaultClPath[] = "libOpenCL.so";

constexpr unsigned short kRemoteControlPort = 54321;
constexpr unsigned short kPerfGuiPort = 6520;
constexpr unsigned short kPerfPresencePort = 6522;
constexpr uint32_t kPerfProtocolVersion = 14;
constexpr const char kPerfRendezvousName[] = "/MOXPerfServerVsAppLib";

}  // namespace mox

// "ERROR: %s\n" with a printf-formatted text.
void MoxError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "WARNING: %s\n" with a printf-formatted text.
void MoxWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A plain line (newline appended), printed only when Debug.Level is at least minLevel.
void MoxLog(int minLevel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A plain line (newline appended), always printed.
void MoxPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
