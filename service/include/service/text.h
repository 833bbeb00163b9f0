#pragma once
// Text functions of the rebate protocol: field splitting, query escaping, the GBK form of typed
// values and the reply decoder; and the decoder of web pages (a short link's reply). Pure
// functions without I/O.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelorin {

// Cuts `text` at every `separator`: n separators give n + 1 fields, an empty text gives one
// empty field, adjacent separators give empty fields.
QStringList SplitText(const QString &text, QChar separator);

// Percent-encodes a byte string for the query: A-Z a-z 0-9 ! $ ' ( ) * - . @ _ stay, a space
// becomes "+", every other byte becomes %XX with upper-case hex digits.
QByteArray EncodeQueryValue(const QByteArray &bytes);

// The GBK (code page 936) bytes of a text; a character outside GBK becomes "?".
QByteArray GbkForm(const QString &text);

// What makes the GBK form: Qt's own converter (Qt built with ICU), the operating system's code
// page 936 (Windows, for a Qt built without ICU), or nothing at all.
enum class GbkConverter { Qt, System, None };

// The converter to use: Qt's where it has one, else the system's where it has one.
GbkConverter ChooseGbkConverter(bool qtHasGbk, bool systemHasGbk);

// The converter this process uses, probed once. The program refuses to start with None: every
// non-ASCII character typed would otherwise go to the service as "?".
GbkConverter GbkConverterInUse();

// Decodes a reply body: UTF-8 with sequences of one to three bytes only. A lead byte from 0x80
// upward starts a three-byte sequence when its bit 0x20 is set, a two-byte one otherwise; every
// further byte must lie in 0x80..0xBF. Any broken sequence makes the whole body decode to the
// empty text. A byte-order mark stays in the text. Sequences that fit the pattern but that
// UTF-8 forbids (overlong forms, surrogates, a continuation byte as lead) each read as U+FFFD.
QString DecodeReply(const QByteArray &body);

// The text of GBK (code page 936) bytes, through the converter in use; a byte sequence that is
// no GBK character reads as a replacement character (U+FFFD with Qt's converter).
QString GbkText(const QByteArray &bytes);

// Decodes a web page in UTF-8 or GBK: as the charset of `contentType` (the header's value) says,
// else as a <meta> charset within its first 1024 bytes says, else as UTF-8 when the bytes are
// valid UTF-8, else as GBK. GBK's relatives (GB2312, GB18030, code page 936) read as GBK; a
// charset that is neither is not believed. A broken UTF-8 sequence in a page declared UTF-8
// reads as U+FFFD.
QString DecodePage(const QByteArray &body, const QByteArray &contentType);

}  // namespace pelorin
