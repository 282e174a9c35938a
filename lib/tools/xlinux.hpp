// Module XLINUX: what the main application needs from Linux beyond plain
// files: the standard access rights of what the system creates (directories
// rwxrwxr--, octal 774; files the same without the execute bits, rw-rw-r--,
// octal 664: a list or an export is data, never a program), the mode calls
// behind them, and the printer
// list that the workstation bridge leaves in the temporary directory as
// PRINTR<station>.TXT (read once per run).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr unsigned kStandardMode = 0774;      // directories
inline constexpr unsigned kStandardFileMode = 0664;  // files: no execute bits

// Y_HFDATTRIB: true when the file or directory has (or was given) the
// standard rights (a file that carried execute bits loses them); false when it does not exist or chmod fails. The utility
// flavour answers true.
bool ensureStandardRights(const std::string& path);
// chmod: 0 on success, -1 on failure.
int changeMode(const std::string& path, unsigned mode);
// The mode bits (07777), -1 on failure.
int readMode(const std::string& path);

// One printer row: name, second column, "LOCAL" or another word, fourth
// column, "D" for the default printer (at least these five columns).
using PrinterRow = std::vector<std::string>;
// The lines split at ";"; any line of fewer than 5 columns empties the list.
std::vector<PrinterRow> parsePrinterList(std::string_view text);
// The list of this run (read on first use from the temporary directory).
const std::vector<PrinterRow>& printerList();
// Forgets the list read (tests; a new run).
void resetPrinterList();
// The directory of the catalogue's temporary entry (Y_FILEPATHES[FIL_TMP]),
// "" when the catalogue is not loaded.
std::string temporaryDirectory();

}  // namespace tools
