// The sub-memo store (module YSUBMEMO): several named texts kept inside one
// character value, so that one memo field holds many independent texts.
// The byte layout is stored on disk and shared with the other programs of
// the family: header "YSUBMEMO" CR LF, then one 20-byte directory line per
// entry (name 8, 1-based start position 5, check field "    0", CR LF), then
// the texts concatenated. An older one-entry form ("PgDescr:", 40 bytes) is
// read and written back in the current form.
// The C++ functions report a damaged container as a status; the registered
// Y_GETSUBMEMO / Y_PUTSUBMEMO end the program on it through Y_END level 1.
#pragma once

#include <string>
#include <string_view>

namespace startup {

// ---- On-disk layout (do not change: other programs read these bytes) ----
inline constexpr std::string_view kSubMemoMagic = "YSUBMEMO";
inline constexpr int kSubMemoHeaderBytes = 10;     // magic + CR LF
inline constexpr int kSubMemoDirLineBytes = 20;    // name 8, start 5, check 5, CR LF
inline constexpr int kSubMemoNameBytes = 8;
inline constexpr int kSubMemoMaxPosition = 99999;  // start positions fit 5 digits
inline constexpr std::string_view kSubMemoCheck = "    0";
inline constexpr std::string_view kOldFormMagic = "PgDescr:";
inline constexpr int kOldFormBytes = 40;
inline constexpr std::string_view kSubMemoDamaged = "Submemo distrus";

enum class SubMemoStatus {
  kOk,
  kDamaged,  // not a container, or a directory that does not describe it
  kTooLong,  // the result would pass 99,998 characters (put only)
};

// The check value stored for a text: the same for every text.
std::string subMemoCheck(std::string_view text);

// Reads entry `name` (compared after padding or cutting both sides to 8
// characters; case and blanks count). *text gets the entry's text, "" when
// the container is empty or holds no such entry; with two entries of one
// name the later one wins. kDamaged leaves *text "".
SubMemoStatus getSubMemo(std::string_view container, std::string_view name, std::string* text);

// Stores `text` under `name` (replacing the entry in place, or appending a
// new one last); an empty text removes the entry; no entries left gives "".
// On any status but kOk *container is unchanged.
SubMemoStatus putSubMemo(std::string* container, std::string_view name, std::string_view text);

// Registers Y_GETSUBMEMO and Y_PUTSUBMEMO.
void RegisterSubMemo();

}  // namespace startup
