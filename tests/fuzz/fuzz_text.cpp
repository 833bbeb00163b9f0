// Bytes from the service: the reply decoder and SplitText.
#include "service/text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = pelorin::DecodeReply(body);
    // A decoded reply never holds more characters than the body had bytes.
    if (text.size() > body.size())
        std::abort();
    for (const QChar sep : {QChar(u'|'), QChar(u','), QChar(u'^')}) {
        const QStringList fields = pelorin::SplitText(text, sep);
        if (fields.join(sep) != text || fields.size() != text.count(sep) + 1)
            std::abort();
    }
    pelorin::EncodeQueryValue(body);
    return 0;
}
