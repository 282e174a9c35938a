#include "tools/webget.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "tools/fileonpa.hpp"
#include "tools/oscmd.hpp"
#include "tools/pathval.hpp"
#include "tools/tools_int.hpp"

namespace tools {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;

// A script that names no limit waits at most a minute, and never more than
// the update package may take.
constexpr double kScriptDefaultSeconds = 60;
constexpr double kScriptMaxSeconds = 600;

std::string lastError;

double scriptLimit(Args& args, int argNo) {
  const double seconds = args.numberOr(argNo, 0);
  if (seconds <= 0) return kScriptDefaultSeconds;
  return seconds < kScriptMaxSeconds ? seconds : kScriptMaxSeconds;
}

// Fetches into a temporary file and gives its bytes; false with lastError
// set on failure.
bool fetchText(const std::string& address, double seconds, std::string* text) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  const std::string scratch = uniqueFileBeside(((ec ? std::filesystem::path("/tmp") : dir) / "ytavweb").string());
  if (scratch.empty()) {
    lastError = "Fisierul temporar pentru descarcare nu poate fi creat";
    return false;
  }
  WebFetchResult r = fetchAddress(address, scratch, seconds);
  bool ok = r.ok();
  if (ok) {
    std::ifstream in(scratch, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(in), {});
    ok = !in.bad();
  }
  lastError = ok ? std::string() : webFetchMessage(r, address);
  std::filesystem::remove(scratch, ec);
  return ok;
}

// HTTPGET(cAddress, [nSeconds]) -> the body as received, NIL on failure
// (HTTPERROR() says why).
Value fnHttpget(Args& args) {
  const std::string& address = args.text(1);
  std::string body;
  if (!fetchText(address, scriptLimit(args, 2), &body)) return Value();
  return Value::text(std::move(body));
}

// HTTPGETFILE(cAddress, cFile, [nSeconds]) -> .T. when cFile holds the body;
// on failure cFile is left as it was.
Value fnHttpgetfile(Args& args) {
  const std::string& address = args.text(1);
  const std::string& file = args.text(2);
  if (file.empty()) args.throwArgError(2);
  WebFetchResult r = fetchAddress(address, file, scriptLimit(args, 3));
  lastError = webFetchMessage(r, address);
  return Value::logical(r.ok());
}

// HTTPERROR() -> why the last HTTPGET/HTTPGETFILE failed, "" after a success.
Value fnHttperror(Args&) { return Value::text(lastError); }

constexpr rt::xpr::FunctionEntry kWebFunctions[] = {
    {"HTTPGET", fnHttpget},
    {"HTTPGETFILE", fnHttpgetfile},
    {"HTTPERROR", fnHttperror},
};

}  // namespace

bool webAddressAllowed(std::string_view address) {
  std::size_t rest = 0;
  if (rt::xpr::upperAscii(address.substr(0, 7)) == "HTTP://") rest = 7;
  else if (rt::xpr::upperAscii(address.substr(0, 8)) == "HTTPS://") rest = 8;
  else return false;
  if (address.size() <= rest) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

WebFetchResult fetchAddress(std::string_view addressArg, const std::string& file, double limitSeconds,
                            std::uintmax_t maxBytes) {
  WebFetchResult r;
  const std::string address = rt::xpr::trimBoth(addressArg);
  if (!webAddressAllowed(address)) {
    r.status = WebFetchStatus::kRefusedAddress;
    return r;
  }
  if (findOnPath("wget", systemEnv("PATH"), ':').empty()) {
    r.status = WebFetchStatus::kNoDownloader;
    return r;
  }
  const std::string part = uniqueFileBeside(file);
  if (part.empty()) {
    r.exitCode = -1;
    return r;
  }
  // "--" ends the options: nothing in the address is read as one.
  // One byte over the limit is let through, so that an answer longer than
  // it is told from one exactly as long.
  const std::uintmax_t fileLimit = maxBytes > 0 ? maxBytes + 1 : 0;
  r.exitCode = runProgram({"wget", "-q", "-O", part, "--", address}, limitSeconds, fileLimit);
  std::error_code ec;
  const std::uintmax_t got = std::filesystem::file_size(part, ec);
  if (maxBytes > 0 && !ec && got > maxBytes) {
    r.status = WebFetchStatus::kTooLarge;
  } else if (r.exitCode == 0) {
    std::filesystem::rename(part, file, ec);
    if (!ec) {
      r.status = WebFetchStatus::kDone;
      return r;
    }
  }
  std::filesystem::remove(part, ec);
  return r;
}

std::string webFetchMessage(const WebFetchResult& result, std::string_view address) {
  switch (result.status) {
    case WebFetchStatus::kDone:
      return {};
    case WebFetchStatus::kRefusedAddress:
      return "Adresa web nepermisa (doar http:// sau https://): " + std::string(address);
    case WebFetchStatus::kNoDownloader:
      return "Programul wget nu este accesibil";
    case WebFetchStatus::kTooLarge:
      return "Raspuns prea mare de la " + rt::xpr::trimBoth(address);
    case WebFetchStatus::kFailed:
      break;
  }
  return "Eroare descarcare " + rt::xpr::trimBoth(address) + " (wget: cod " + std::to_string(result.exitCode) + ")";
}

std::string uniqueFileBeside(const std::string& file) {
  std::vector<char> name(file.begin(), file.end());
  for (char c : std::string_view(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  ::close(fd);
  return name.data();
}

void registerWebFunctions() { rt::xpr::registerFunctions(kWebFunctions); }

}  // namespace tools
