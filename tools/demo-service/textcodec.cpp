#include "textcodec.h"

#include <cerrno>
#include <iconv.h>

namespace demo {

namespace {

// `text` from encoding `from` to `to` with iconv, every byte of it or nothing.
std::optional<std::string> Convert(std::string_view text, const char *from, const char *to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    out.resize(text.size() * 3 + 4);  // one or two GBK bytes become at most three of UTF-8, and back fewer
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;  // EILSEQ (invalid byte) or EINVAL (a character cut short)
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk)
{
    return Convert(gbk, "GBK", "UTF-8");
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8)
{
    return Convert(utf8, "UTF-8", "GBK");
}

bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length;
        char32_t cp;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        // Checked before the loop below, which reads up to length - 1 bytes past i.
        if (i + static_cast<size_t>(length) > text.size())
            return false;
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The lead byte alone can't rule these out: E0 80 80 decodes to 0, overlong for three
        // bytes, and F4 90 80 80 to 0x110000, past the last code point.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(length);
    }
    return true;
}

namespace {
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsPlainNameByte(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@':
    case '_':
        return true;
    default:
        return false;
    }
}
}  // namespace

std::optional<std::string> DecodeUserName(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must exist: in "%41" at i = 0, index 2 is still below size 3, while "%4"
            // fails.
            if (i + 2 >= escaped.size())
                return std::nullopt;
            const int hi = HexValue(escaped[i + 1]);
            const int lo = HexValue(escaped[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (IsPlainNameByte(c)) {
            out.push_back(c);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

bool HasControlByte(std::string_view text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20,
        // rejecting all non-ASCII text.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

}  // namespace demo
