// Throughput of the text and protocol helpers that every answer and request goes through.
// Inputs are shaped like the real traffic: GBK pages of mixed Chinese and markup, form
// content with Chinese, spaces and punctuation, and the open-API signing text.
#include "net/codepage.h"
#include "net/textutil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

using namespace Qt::StringLiterals;

namespace {

// About `bytes` of a shop-admin page: markup, Chinese captions and module links; the
// markers a decoration reads stand near the end, as on the real layout page.
QString pageText(qsizetype bytes)
{
    const QString block = u"<div class=\"module\"><h3>宝贝推荐 新品上架</h3><a href=\"/item.htm?id=123456\">"
                          u"热销宝贝 促销活动 充值卡</a><span>价格：￥99.00</span></div>\n"_s;
    QString page;
    page.reserve(bytes);
    page += u"<html><head><meta charset=\"gbk\"><title>店铺装修</title></head><body>\n"_s;
    while (gbkEncode(page).size() < bytes - 512) // close enough; GBK is 1-2 bytes a character
        page += block;
    page += u"<div><a href=\"moduleForm.htm?widgetId=4711&sid=1\">店招</a>"
            u"<h3>自定义内容区</h3><a href=\"moduleForm.htm?widgetId=4712&sid=1\">编辑</a></div></body></html>"_s;
    return page;
}

QString formContent()
{
    // A custom-content block: HTML with Chinese, spaces, quotes and an address.
    QString s;
    for (int i = 0; i < 40; ++i)
        s += u"<p style=\"color:#ff0000\">欢迎光临本店 全场包邮 <a href=\"http://shop10000.example/\">点击进入</a></p>"_s;
    return s;
}

const QString& page1MiB()
{
    static const QString page = pageText(1024 * 1024);
    return page;
}

const QByteArray& page1MiBGbk()
{
    static const QByteArray bytes = gbkEncode(page1MiB());
    return bytes;
}

void BM_GbkStreamDecode(benchmark::State& state)
{
    // As HttpGetText decodes: one stream decoder, pieces of the read size.
    const QByteArray& bytes = page1MiBGbk();
    const qsizetype piece = state.range(0);
    for (auto _ : state) {
        GbkStreamDecoder decoder;
        QString text;
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            text += decoder.decode(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        text += decoder.finish();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_GbkStreamDecode)->Arg(2048)->Arg(16384)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_GbkEncode(benchmark::State& state)
{
    const QString& text = page1MiB();
    for (auto _ : state)
        benchmark::DoNotOptimize(gbkEncode(text));
    state.SetBytesProcessed(state.iterations() * page1MiBGbk().size());
}
BENCHMARK(BM_GbkEncode)->Unit(benchmark::kMillisecond);

void BM_UrlEncodeGbk(benchmark::State& state)
{
    const QString text = formContent();
    const qsizetype inBytes = gbkEncode(text).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlEncodeGbk(text));
    state.SetBytesProcessed(state.iterations() * inBytes);
}
BENCHMARK(BM_UrlEncodeGbk)->Unit(benchmark::kMicrosecond);

void BM_UrlEncodeGbkPagejson(benchmark::State& state)
{
    // The layout request's value: all ASCII punctuation, no Chinese.
    const QString text = u"{hd:[{id:1001,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,"
                         u"main:[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],"
                         u"ft:[{id:1002,pid:33,main:[]}]}"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlEncodeGbk(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_UrlEncodeGbkPagejson)->Unit(benchmark::kMicrosecond);

void BM_TextBetween1MiB(benchmark::State& state)
{
    // The layout page read: the three widget ids, two of them after an anchor near the end.
    const QString& page = page1MiB();
    const QString start = u"moduleForm.htm?widgetId="_s;
    const QString end = u"&sid"_s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextBetween(page, start, end));
        benchmark::DoNotOptimize(TextBetween(page, start, end, u"自定义内容区"_s));
        benchmark::DoNotOptimize(TextBetween(page, start, end, u">自定义内容区<"_s));
    }
    state.SetBytesProcessed(state.iterations() * 3 * page.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_TextBetween1MiB)->Unit(benchmark::kMillisecond);

void BM_Md5HexSigning(benchmark::State& state)
{
    // secret + parameters in name order + secret, as the open-API call signs.
    const QString text = u"0123456789abcdef0123456789abcdefapp_key12345678fieldscid,parent_cid,name,is_parent"
                         u"formatxmlmethodtaobao.sellercats.list.getnick小鱼儿timestamp2024-03-05 07:08:09"
                         u"v2.00123456789abcdef0123456789abcdef"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(Md5Hex(text));
    state.SetBytesProcessed(state.iterations() * TextToUtf8Bytes(text).size());
}
BENCHMARK(BM_Md5HexSigning)->Unit(benchmark::kMicrosecond);

void BM_Md5Hex64KiB(benchmark::State& state)
{
    const QString text = page1MiB().left(64 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(Md5Hex(text));
    state.SetBytesProcessed(state.iterations() * TextToUtf8Bytes(text).size());
}
BENCHMARK(BM_Md5Hex64KiB)->Unit(benchmark::kMicrosecond);

void BM_ReadRecordList(benchmark::State& state)
{
    // A class list of the template service: six records.
    QString answer = u"<?xml version=\"1.0\"?><list>"_s;
    for (int i = 0; i < 6; ++i)
        answer += u"<item><templatename>数码主题 %1 (基础版)</templatename><templateid>%2</templateid></item>"_s.arg(i).arg(101 + i);
    answer += u"</list>"_s;
    for (auto _ : state) {
        for (const QString& piece : readRecordList(answer, u"<item>"_s))
            benchmark::DoNotOptimize(elementValue(piece, u"templateid"_s));
    }
}
BENCHMARK(BM_ReadRecordList)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The ICU codecs are found through Qt's core, which wants its application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
