#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// GBK (code page 936) is the code page of our users' systems; answers and form values of
// the marketplace and the maker's services travel in it on every platform.
QByteArray gbkEncode(const QString& text); // what GBK lacks becomes '?'
QString gbkDecode(const QByteArray& bytes);

// Decodes a body that arrives in pieces; a character split between two pieces is kept.
class GbkStreamDecoder
{
public:
    GbkStreamDecoder();
    ~GbkStreamDecoder();
    GbkStreamDecoder(GbkStreamDecoder&&) noexcept;
    GbkStreamDecoder& operator=(GbkStreamDecoder&&) noexcept;

    QString decode(const QByteArray& piece);
    // Ends the body: a lead byte still waiting for its trail byte comes out as U+FFFD
    // instead of vanishing. The decoder can then start a new body.
    QString finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
