// The check that decides whether downloaded bytes may replace the program.
#include "fuzzsupport.h"
#include "signingkey.h"
#include "targets.h"

#include "download/updateverify.h"

void fuzzSignature(const uint8_t* data, size_t size)
{
    // mode, status text, version, signature (base64), key (base64), then the file's bytes.
    const QList<QByteArray> f = fuzz::fields(fuzz::bytes(data, size), 6);
    const bool fixedKey = !f[0].isEmpty() && (f[0].at(0) & 1);
    const QString statusText = QString::fromUtf8(f[1]);
    const QString version = QString::fromUtf8(f[2]);
    const QString signature = QString::fromUtf8(f[3]);
    const QString key = fixedKey ? fuzz::fixedPublicKeyBase64() : QString::fromUtf8(f[4]);
    const QByteArray& file = f[5];

    const UpdateProblem problem = checkDownload(statusText, file, version, signature, key);
    if (problem == UpdateProblem::None) {
        fuzz::check(!statusText.isEmpty() && file.startsWith(executableSignature()), "unchecked bytes accepted");
        // Under the fixed key only what it signed passes: anything else would be a forgery.
        if (fixedKey)
            fuzz::check(version.toUtf8() == fuzz::kSignedVersion && file == fuzz::signedFile(),
                        "a signature accepted for bytes it does not cover");
    }
}

ORDALO_FUZZ_TARGET(fuzzSignature)
