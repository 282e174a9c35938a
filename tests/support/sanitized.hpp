#pragma once

// True in a build with AddressSanitizer: a test whose full workload takes
// many minutes there runs a smaller one over the same paths, so the
// sanitized run stays short; the normal build keeps the full workload.
namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testsupport
