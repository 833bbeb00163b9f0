#pragma once
// Byte-level text handling for the service's requests: typed values arrive as raw GBK bytes, the
// user name as UTF-8 escaped by the client's query rule.
#include <optional>
#include <string>
#include <string_view>

namespace demo {

// Converts GBK (code page 936) bytes to UTF-8; nullopt when the bytes are not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
// Converts UTF-8 to GBK; nullopt when the text is not valid UTF-8 or GBK lacks a character.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// True for well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Reverses the client's user-name escaping: A-Z a-z 0-9 ! $ ' ( ) * - . @ _ stand for
// themselves, "+" is a space, "%XX" is one byte. Any other byte, or a broken escape, gives
// nullopt.
std::optional<std::string> DecodeUserName(std::string_view escaped);

// True when the text holds an ASCII control byte (below 0x20, or 0x7F).
bool HasControlByte(std::string_view text);

}  // namespace demo
