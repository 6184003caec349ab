// TextBetween, elementValue and the record-list cut over arbitrary text and markers.
#include "fuzzsupport.h"
#include "targets.h"

#include "net/textutil.h"

using namespace Qt::StringLiterals;

void fuzzTextBetween(const uint8_t* data, size_t size)
{
    const QList<QByteArray> f = fuzz::fields(fuzz::bytes(data, size), 4);
    const QString start = QString::fromUtf8(f[0]);
    const QString end = QString::fromUtf8(f[1]);
    const QString anchor = QString::fromUtf8(f[2]);
    const QString text = QString::fromUtf8(f[3]);

    const QString value = TextBetween(text, start, end, anchor);
    if (!value.isEmpty()) {
        // The value stands between the markers, and no end marker lies inside start + value.
        fuzz::check(text.contains(start + value + end), "value not between its markers");
        fuzz::check(end.isEmpty() || !(start + value).contains(end), "an earlier end marker skipped");
        fuzz::check(value.size() < text.size() || (start.isEmpty() && end.isEmpty()), "value as long as the text");
    }
    if (anchor.isEmpty())
        fuzz::check(value == TextBetween(text, start, end), "empty anchor changes the value");

    const QString element = elementValue(text, start);
    if (!element.isEmpty())
        fuzz::check(text.contains(u'<' + start + u'>' + element + "</"_L1 + start + u'>'), "element not between its tags");

    const QStringList records = readRecordList(text, start);
    if (start.isEmpty() || !text.contains(start)) {
        fuzz::check(records.isEmpty(), "records without a marker");
    } else {
        // The records put back together are the text from the first marker on.
        fuzz::check(start + records.join(start) == text.mid(text.indexOf(start)), "records lose text");
    }
}

ORDALO_FUZZ_TARGET(fuzzTextBetween)
