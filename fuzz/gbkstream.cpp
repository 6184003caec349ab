// GBK answers decoded block by block, with blocks cut anywhere, against the whole decode.
#include "fuzzsupport.h"
#include "targets.h"

#include "net/codepage.h"

void fuzzGbkStream(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // The first byte sets how many of the next bytes give block sizes (cycled); the rest is
    // the body.
    const size_t sizeCount = std::min<size_t>(1 + data[0] % 8, size - 1);
    const uint8_t* sizes = data + 1;
    const QByteArray body = fuzz::bytes(data + 1 + sizeCount, size - 1 - sizeCount);

    const QString whole = gbkDecode(body);

    GbkStreamDecoder decoder;
    QString streamed;
    qsizetype at = 0;
    for (size_t k = 0; at < body.size(); ++k) {
        const qsizetype block = sizeCount == 0 ? body.size() : 1 + sizes[k % sizeCount];
        streamed += decoder.decode(body.mid(at, block));
        at += block;
    }
    streamed += decoder.finish();
    fuzz::check(streamed == whole, "block-wise decode differs from the whole decode");

    // After finish() the same decoder starts a new body.
    QString again = decoder.decode(body);
    again += decoder.finish();
    fuzz::check(again == whole, "decoder not reset by finish()");

    // Every byte is accounted for: GBK never yields more characters than bytes.
    fuzz::check(whole.size() <= body.size(), "more characters than bytes");
    // Text that is ASCII stays itself.
    bool ascii = true;
    for (const char c : body)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        fuzz::check(whole == QString::fromLatin1(body), "ASCII changed by decoding");
}

ORDALO_FUZZ_TARGET(fuzzGbkStream)
