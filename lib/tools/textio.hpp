// Module TEXTIO: the buffered text-file reader and writer of the exports,
// imports, error lists and request files. The reader takes the file in
// blocks and ends lines at CR LF, LF CR, CR, LF or FF (a pair split by a
// block boundary still ends one line); byte 0x1A (or the end of the
// file) ends the reading. The writer ends lines with CR LF and closes a file
// with 0x1A unless given another tail. File names are used as given (no
// case change). Any file error is a fatal end ("Eroare DOS <n> ptr.
// fisierul <NAME>"), as every caller expects; readFileOrEmpty is the one
// quiet read. Single-threaded: one current reader and writer for the
// procedural Y_ functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "startup/errorsys.hpp"

namespace tools {

// Bytes read from the file at a time. Line ends met across a block boundary
// are joined all the same; tests use small blocks to prove it.
inline constexpr std::size_t kTextBlockBytes = 512;
inline constexpr std::size_t kDefaultReadBytes = 16384;
inline constexpr char kEndOfFileByte = '\x1A';

// The DOS-style number of an errno and the message of a fatal file error
// are start-up's, which needs them first.
using startup::dosErrorCode;
using startup::fileErrorMessage;

class InpFile {
 public:
  explicit InpFile(std::string fileName = {}, std::size_t blockBytes = kDefaultReadBytes)
      : fileName_(std::move(fileName)), blockBytes_(blockBytes < 2 ? 2 : blockBytes) {}
  ~InpFile();
  InpFile(const InpFile&) = delete;
  InpFile& operator=(const InpFile&) = delete;

  // Opens read-only. A failure is fatal; returns true otherwise.
  bool open();
  bool isOpen() const { return fd_ >= 0; }
  // The next byte; 0x1A at and after the end (or a 0x1A in the file).
  // Fatal when not open.
  char getChar();
  // The byte getChar() will answer next, without taking it.
  char nextChar();
  // The next line and its end ("" for a last line without one). False only
  // at the end with an empty line.
  bool getLine(std::string& line, std::string& eol);
  // Fatal when not open.
  bool close();
  const std::string& fileName() const { return fileName_; }

 private:
  char fetch(bool take, const char* caller);
  std::string fileName_;
  std::size_t blockBytes_;
  int fd_ = -1;
  std::string block_;
  std::size_t pos_ = 0;
  bool atEnd_ = false;
};

class OutFile {
 public:
  OutFile(std::string fileName = {}, bool append = false) : fileName_(std::move(fileName)), append_(append) {}
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Appending to an existing file opens it at its end, first dropping the
  // 0x1A a previous close left there (else every reader would stop before
  // the new lines); otherwise creates the file empty. Fatal on failure.
  bool open();
  bool isOpen() const { return fd_ >= 0; }
  // Writes line + eol (CR LF when eol is nullopt). Fatal when not open.
  bool putLine(std::string_view line, std::optional<std::string_view> eol = std::nullopt);
  // Writes the tail (0x1A when nullopt; nothing for ""), closes, and gives
  // the file the standard access rights; true when it has them.
  bool close(std::optional<std::string_view> tail = std::nullopt);
  const std::string& fileName() const { return fileName_; }

 private:
  void flush();
  std::string fileName_;
  bool append_;
  int fd_ = -1;
  std::string pending_;
};

// Y_OPENOUT: the output file the scripts write to with Y_PUTLINE and close
// with Y_CLOSEOUT becomes `fileName` (opened as OutFile::open does).
bool openOut(const std::string& fileName, bool append = false);
// That output file (one not opened yet when none was).
OutFile& currentOut();

// The whole file (Y_MEMOREAD): fatal on any error, a missing file included.
std::string readWholeFile(const std::string& fileName);
// The whole file, or "" when it is missing or cannot be read (scripts'
// #DO and downloads test for an empty text).
std::string readFileOrEmpty(const std::string& fileName);
// Y_MEMOWRIT: creates the file with `text` (fatal on error); true when it got
// the standard access rights.
bool writeWholeFile(const std::string& fileName, std::string_view text);

}  // namespace tools
