// Every reply grammar, fed with whatever the decoder makes of arbitrary bytes.
#include "service/replies.h"
#include "service/text.h"

#include <cstdint>
#include <cstdlib>

// The first byte picks one of six grammars; the remaining bytes are decoded to text and handed to
// that parser. Where the text itself limits what the result may be, the two are compared, and a
// mismatch aborts, which the fuzzer records as a crash. For grammar 4 the parser merely has to
// return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int grammar = data[0] % 6;
    const QString text = pelorin::DecodeReply(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    switch (grammar) {
    case 0: {
        const auto r = pelorin::ParseShopInfo(text);
        // An Item is possible only with four commas or more, that is at least five fields.
        if (r.kind == pelorin::ShopInfoReply::Kind::Item && text.count(u',') < 4)
            std::abort();
        break;
    }
    case 1:
    case 2: {
        const auto r = grammar == 1 ? pelorin::ParsePurchaseList(text) : pelorin::ParseWithdrawList(text);
        const int width = grammar == 1 ? 4 : 3;
        for (qsizetype i = 0; i < r.rows.size(); ++i) {
            const bool last = i + 1 == r.rows.size();
            // A row may be short only if it is the last one and the parser set missingField.
            if (r.rows[i].size() > width || (r.rows[i].size() < width && !(last && r.missingField)))
                std::abort();
        }
        break;
    }
    case 3: {
        const auto r = pelorin::ParseLogin(text);
        if (r.kind == pelorin::LoginReply::Kind::Success && r.code.isEmpty())
            std::abort();
        break;
    }
    case 4:
        pelorin::ParseRegister(text);
        break;
    case 5: {
        const auto v = pelorin::ParseListInteger(text);
        // Plain decimal texts must agree with a straightforward reading.
        bool plain = !text.isEmpty() && text.size() <= 12;
        for (qsizetype i = 0; plain && i < text.size(); ++i)
            plain = (text[i] >= u'0' && text[i] <= u'9') || (i == 0 && text[i] == u'-' && text.size() > 1);
        if (plain) {
            // At most 12 characters fit a qlonglong, so this cannot overflow: 2147483648 must give
            // no value, -2147483648 that number.
            const qlonglong reference = text.toLongLong();
            const bool inRange = reference >= INT32_MIN && reference <= INT32_MAX;
            if (inRange != v.has_value() || (v && *v != reference))
                std::abort();
        }
        break;
    }
    }
    return 0;
}
