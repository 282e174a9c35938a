// Database upgrade from update packages (module UPDATE): an update package
// is a small container ("YUPD:" and zlib chunks) holding the update text:
// the package's version, message blocks for the database versions it can
// upgrade and a script. X_UPDATE fetches the package, checks it (container,
// optional detached signature), reads the text, compares the versions, asks,
// runs the script under an exclusive hold on the applications table, writes
// the upgrade log, records the new version and files the log as a note.
// Also the general fetch (UP_DOWNL_UPACK) and unpack (X_UNPACK) operations
// scripts call by name. Outside programs (wget, unzip) run from argument
// vectors, never through a shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands {

// ---- The container
// A chunk holds at most this many bytes (three decimal digits).
inline constexpr std::size_t kMaxChunkBytes = 999;
// What one chunk may inflate to, and the whole update text: a chunk of 999
// bytes cannot honestly hold more, so a bigger stated length is a forged
// header and is refused before anything is allocated.
inline constexpr std::uint64_t kMaxChunkText = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxUpdateText = std::uint64_t{16} << 20;

// ZIPUNCOMPRESS: the chunk's text (8 bytes big-endian length, then a zlib
// stream that must inflate to exactly that length); nullopt on any fault.
std::optional<std::string> inflateChunk(std::string_view chunk);
// X_UUP on bytes already read: true when `bytes` is a well-formed container;
// *text gets the update text (also the part read before a fault).
bool parseContainer(std::string_view bytes, std::string* text);
// X_UUP: the same on a file (false when it cannot be read).
bool readContainerFile(const std::string& path, std::string* text);

// ---- The update text
struct UpdateText {
  int state = 0;  // 6 when the text was read to its end
  std::string version;
  std::vector<std::string> messages;  // the database's block, " " first
  bool exec = false;                  // the block holds "//#DO"
  std::string script;                 // each line preceded by CR LF
  bool complete() const { return state == 6; }
};
UpdateText readUpdateText(std::string_view text, std::string_view dbVersion);

// Whether the block line ("//V 3.50") applies to the database version
// ("V 3.50.0"): its numeric components are the first ones of the database's.
bool versionBlockApplies(std::string_view blockLine, std::string_view dbVersion);
// Negative, zero or positive as version a is older, the same or newer than
// b, comparing the numbers of their components ("V 3.9" < "V 3.10"; a
// missing component counts as 0). Texts without numbers compare as texts.
int compareVersions(std::string_view a, std::string_view b);

// The lines of the refusal when the package does not apply to the database
// (older or the same version, no block for it); empty when it applies.
std::vector<std::string> versionRefusal(std::string_view program, const UpdateText& t, std::string_view dbVersion);

// YTAVR35.UPD of ("yTAVRINU", "V 3.50.0").
std::string packageFileName(std::string_view program, std::string_view programVersion);
// U<code>_<version without blanks and points>_<station>.TXT
std::string upgradeLogName(std::string_view applCode, std::string_view packageVersion, std::string_view station);
// The PROGRAM of the upgrade state: the utilities of the family name their
// product.
std::string upgradeProgramName(std::string_view program);
// Whether a source is fetched over the network (http:// or https://).
bool isWebSource(std::string_view source);

// ---- Fetching and unpacking
// UP_DOWNL_UPACK. Without "u" in mode the source is fetched into the file
// target; with "u" the source (a zip archive) is fetched into a temporary
// file and unpacked into the directory target. *error gets the reason of a
// failure.
bool fetchPackage(const std::string& source, const std::string& target, std::string_view mode, std::string* error);
// X_UNPACK: unzip run on the archive into dir; true when it ran and
// answered success.
bool unpackArchive(const std::string& zip, const std::string& dir, std::string* error);

// ---- The detached signature (installation setting YTAV_UPD_CHEIE: the
// maker's public key, 64 hexadecimal digits). The signature file holds the
// 64 bytes of the signature of the whole package file.
// The configured key; nullopt when none is set, an empty vector when the
// setting is malformed.
std::optional<std::vector<unsigned char>> signatureKey();
bool signatureValid(std::string_view package, std::string_view signature, const std::vector<unsigned char>& key);
// The signature file's name beside the package's: YTAVR35.SIG.
std::string signatureFileName(std::string_view packageName);

// The maker's update page (installation setting YTAV_UPD_PAGINA), ending in "/".
std::string makerUpdatePage();

// Registers X_UPDATE, X_UUP, ZIPUNCOMPRESS, UP_DOWNL_UPACK, X_UNPACK.
void registerUpdateFunctions();

}  // namespace commands
