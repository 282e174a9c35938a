// Code page 852 (Central European DOS), the code page of every text inside the
// program and of the databases: conversion of single characters to and from
// Unicode, and of whole texts to and from UTF-8. The screen glyphs of the
// control bytes (the classic PC smileys, arrows, ...) are a display matter and
// are offered separately, so that data conversion keeps control bytes as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt::term {

// The Unicode code point of a CP852 byte; bytes below 0x80 are ASCII.
char32_t cp852ToUnicode(std::uint8_t byte) noexcept;

// The CP852 byte of a code point, or nullopt when CP852 has no such character.
// Code points below 0x80 map to themselves.
std::optional<std::uint8_t> unicodeToCp852(char32_t codePoint) noexcept;

// What the screen shows for a CP852 byte: like cp852ToUnicode, except that
// 0x01-0x1F and 0x7F are the PC glyphs (U+263A, ..., U+2302) and 0x00 a blank.
char32_t cp852ScreenGlyph(std::uint8_t byte) noexcept;

// Appends the UTF-8 form of a code point (invalid code points become U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

// CP852 text to UTF-8 (every byte converted with cp852ToUnicode).
std::string cp852ToUtf8(std::string_view cp852);

// UTF-8 text to CP852. Characters CP852 lacks and malformed UTF-8 sequences
// become `missing`; *allConverted (when given) tells whether none did.
std::string utf8ToCp852(std::string_view utf8, char missing = '?', bool* allConverted = nullptr);

}  // namespace rt::term
