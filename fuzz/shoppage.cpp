// The login capture's reading of the shop view page and the copy written to trace.log.
#include "fuzzsupport.h"
#include "targets.h"

#include "login/logincapture.h"
#include "net/codepage.h"
#include "net/textutil.h"

void fuzzShopPage(const uint8_t* data, size_t size)
{
    const QList<QByteArray> f = fuzz::fields(fuzz::bytes(data, size), 2);
    const QString token = QString::fromUtf8(f[0]);
    const QString page = gbkDecode(f[1]);

    const ShopPageReads reads = readShopPage(page);
    Utf8PercentDecode(reads.nickEncoded);
    const Edition edition = shopEditionFor(reads.siteCategory);
    fuzz::check(edition == Edition::Basic || edition == Edition::Professional, "no edition");

    const QString copy = maskFormToken(page, token);
    // A token of the usual alphabet and length never reaches the disk.
    bool usual = token.size() >= 6;
    for (const QChar c : token)
        usual = usual && (c.isLetterOrNumber() && c.unicode() < 0x80);
    if (usual)
        fuzz::check(!copy.contains(token), "the form token survives the mask");
}

ORDALO_FUZZ_TARGET(fuzzShopPage)
