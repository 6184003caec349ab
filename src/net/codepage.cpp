#include "net/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr char kGbkName[] = "GBK";

} // namespace

QByteArray gbkEncode(const QString& text)
{
    // The converter substitutes one '?' per unmappable character, but drops a lone surrogate
    // and treats a pair as one character; our callers count code units, so surrogate halves
    // are written here, one '?' each, and the runs between them go through the converter.
    QByteArray out;
    out.reserve(text.size() * 2);
    // Opening the converter costs more than encoding a short text; one per thread is kept.
    // GBK keeps no state between characters, and the surrogate halves that the converter
    // would hold back never reach it.
    thread_local QStringEncoder encoder(kGbkName);
    encoder.resetState();
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !text.at(i).isSurrogate())
            continue;
        if (i > runStart)
            out += encoder.encode(QStringView(text).sliced(runStart, i - runStart));
        if (i < n)
            out += '?';
        runStart = i + 1;
    }
    return out;
}

QString gbkDecode(const QByteArray& bytes)
{
    GbkStreamDecoder decoder;
    QString text = decoder.decode(bytes);
    text += decoder.finish();
    return text;
}

struct GbkStreamDecoder::Impl
{
    QStringDecoder decoder{kGbkName};
};

GbkStreamDecoder::GbkStreamDecoder() : m_impl(std::make_unique<Impl>()) {}
GbkStreamDecoder::~GbkStreamDecoder() = default;
GbkStreamDecoder::GbkStreamDecoder(GbkStreamDecoder&&) noexcept = default;
GbkStreamDecoder& GbkStreamDecoder::operator=(GbkStreamDecoder&&) noexcept = default;

QString GbkStreamDecoder::decode(const QByteArray& piece)
{
    return m_impl->decoder.decode(piece);
}

QString GbkStreamDecoder::finish()
{
    // The converter keeps a trailing lead byte back for the next piece and has no flush; a
    // line feed after it forces it out as a replacement character. The line feed itself
    // comes out last and is not part of the body.
    QString rest = m_impl->decoder.decode(QByteArrayView("\n"));
    rest.chop(1);
    m_impl->decoder.resetState();
    return rest;
}
