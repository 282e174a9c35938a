// Fetching a web address (module WEBGET): the one way the system downloads,
// for the update packages, the bank's exchange-rate feeds and the scripts'
// HTTP client. wget runs from an argument vector (no shell), is stopped when
// it runs past its time, and is handed only http:// and https:// addresses
// without blanks or control characters. A fetch writes a temporary file
// beside the target and renames it over the target only when it succeeded,
// so a failed fetch never leaves a partial file nor loses the old one.
// Single-threaded module state (the last error the scripts read).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Whether an address may be fetched: http:// or https:// (any case), at least
// one character after it, no blank and no control character.
bool webAddressAllowed(std::string_view address);

enum class WebFetchStatus {
  kDone,
  kRefusedAddress,  // not an address webAddressAllowed accepts
  kNoDownloader,    // wget is not on the PATH
  kFailed,          // wget ended with an error, or was stopped at the limit
  kTooLarge,        // the answer was longer than the caller allows
};
struct WebFetchResult {
  WebFetchStatus status = WebFetchStatus::kFailed;
  int exitCode = 0;  // wget's exit status; -1 when it was stopped or did not start
  bool ok() const { return status == WebFetchStatus::kDone; }
};

// Fetches `address` (leading and trailing blanks ignored) into `file`,
// giving wget at most limitSeconds and, when maxBytes > 0, at most maxBytes
// of answer. `file` is replaced only on success.
WebFetchResult fetchAddress(std::string_view address, const std::string& file, double limitSeconds,
                            std::uintmax_t maxBytes = 0);

// The Romanian message of a failed fetch ("" for kDone).
std::string webFetchMessage(const WebFetchResult& result, std::string_view address);

// Registers the scripts' HTTP client: HTTPGET, HTTPGETFILE, HTTPERROR.
void registerWebFunctions();

}  // namespace tools
