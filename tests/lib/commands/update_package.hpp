// Builds update packages for the tests: the container "YUPD:" with the
// update text cut into zlib chunks, each behind its length field of three
// complemented decimal digits. Only the tests make packages.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace updtest {

// The three-digit length field of a chunk of n bytes.
inline std::string lengthField(std::size_t n) {
  if (n > 999) throw std::invalid_argument("a chunk holds at most 999 bytes");
  std::string digits = std::to_string(n);
  digits.insert(0, 3 - digits.size(), '0');
  for (char& c : digits) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return digits;
}

// A chunk: the stated length (8 bytes big-endian) and the zlib stream of
// `piece`. level 0 stores the bytes, so a chunk's size is exactly
// piece.size() + 19.
inline std::string chunkOf(std::string_view piece, int level = 9, std::uint64_t statedLength = UINT64_MAX) {
  std::uint64_t length = statedLength == UINT64_MAX ? piece.size() : statedLength;
  std::string out;
  for (int i = 7; i >= 0; --i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  uLongf size = compressBound(static_cast<uLong>(piece.size()));
  std::string z(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(piece.data()),
                static_cast<uLong>(piece.size()), level) != Z_OK)
    throw std::runtime_error("compress2");
  z.resize(size);
  return out + z;
}

// The whole package: the text cut into pieces of at most pieceBytes.
inline std::string packageOf(std::string_view text, std::size_t pieceBytes = 300) {
  std::string out = "YUPD:";
  for (std::size_t i = 0; i < text.size(); i += pieceBytes) {
    std::string chunk = chunkOf(text.substr(i, pieceBytes));
    out += lengthField(chunk.size()) + chunk;
  }
  return out;
}

// An update text (lines end in CR LF) of one package version with one
// version block and a script.
inline std::string updateText(const std::string& version, const std::string& block, const std::string& messages,
                              const std::string& script) {
  std::string t = "//Inceput update: " + version + "\r\n" + block + "\r\n" + messages + "//Inceput script\r\n" +
                  script + "//Sfarsit script\r\n//Sfarsit update: " + version + "\r\n";
  return t;
}

}  // namespace updtest
