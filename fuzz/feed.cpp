// The update feed as the start-up check reads it.
#include "fuzzsupport.h"
#include "targets.h"

#include "download/updatefeed.h"
#include "net/codepage.h"

using namespace Qt::StringLiterals;

void fuzzFeed(const uint8_t* data, size_t size)
{
    const QString feed = gbkDecode(fuzz::bytes(data, size));

    const std::optional<UpdateEntry> entry = findUpdateEntry(feed);
    if (entry)
        fuzz::check(entry->name == u"TOLV"_s, "an entry of another program");
    for (const qint16 running : {qint16(0), runningBuildNumber(), qint16(32767), qint16(-32768)}) {
        const std::optional<UpdateEntry> newer = newerBuild(running, feed);
        if (newer) {
            fuzz::check(entry && newer->version == entry->version, "newer build is not the feed's entry");
            fuzz::check(buildNumberFromText(newer->version) > running, "an older build offered as newer");
        }
    }
    buildNumberFromText(feed.left(64));
}

ORDALO_FUZZ_TARGET(fuzzFeed)
