// The update feed as the start-up check reads it.
#include "fuzzsupport.h"
#include "targets.h"

#include "download/updatefeed.h"
#include "net/codepage.h"

using namespace Qt::StringLiterals;

// Each call is one input, read as GBK text, as fuzzFeed does with every check below; a broken
// check aborts through fuzz::check.
void fuzzFeed(const uint8_t* data, size_t size)
{
    const QString feed = gbkDecode(fuzz::bytes(data, size));

    // findUpdateEntry may find no entry; when it finds one, it must carry the name TOLV.
    const std::optional<UpdateEntry> entry = findUpdateEntry(feed);
    if (entry)
        fuzz::check(entry->name == u"TOLV"_s, "an entry of another program");
    // Several running versions are tried, extreme numbers and a dotted one included; any build
    // offered must be the feed's own entry and must stand newer than the running version.
    for (const QString& running : {u"0"_s, runningVersion(), u"32767"_s, u"-32768"_s, u"1.10.0"_s}) {
        const std::optional<UpdateEntry> newer = newerBuild(running, feed);
        if (newer) {
            fuzz::check(entry && newer->version == entry->version, "newer build is not the feed's entry");
            fuzz::check(compareVersions(running, newer->version) == VersionOrder::Older,
                        "an older build offered as newer");
        }
    }
    // Called only to see that it does not crash; its result is not checked.
    buildNumberFromText(feed.left(64));
    // Either way round, two versions stand in the opposite order.
    const VersionOrder forth = compareVersions(feed.left(32), feed.mid(32, 32));
    // The two 32-character slices are compared both ways: Newer one way must be Older the other,
    // and any other order must come out the same both ways.
    const VersionOrder back = compareVersions(feed.mid(32, 32), feed.left(32));
    fuzz::check(forth == VersionOrder::Newer   ? back == VersionOrder::Older
                : forth == VersionOrder::Older ? back == VersionOrder::Newer
                                               : back == forth,
                "versions compare differently either way round");
}

ORDALO_FUZZ_TARGET(fuzzFeed)
