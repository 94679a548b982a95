// Encode and decode cost per PDU of the SMS codec; figures come from a Release tree, run by hand.
#include "SmsPduCodec.h"

#include <benchmark/benchmark.h>

using namespace SmsPdu;

namespace {

QString repeat(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Five characters here ([, ], {, } and €) come from the GSM extension table and take two septets
// each, so the escape handling is measured too. The text still fits one part.
const QString &gsmText()
{
    static const QString t = QStringLiteral("Meeting moved to 10:30 in room B [2nd floor]; bring the {draft} & 5€.");
    return t;
}

// 41 UTF-16 units, the emoji counting as a surrogate pair, so this stays one UCS2 part below the
// limit of 70.
const QString &ucs2Text()
{
    static const QString t = QString::fromUtf8("Встреча перенесена на 10:30, комната Б 😀");
    return t;
}

// 1520 septets at 153 per part make nine full parts and a tenth of 143. Changing the length
// changes the part count that the benchmark names promise.
const QString &tenPartText()
{
    static const QString t = repeat(QStringLiteral("0123456789abcde "), 95);  // 1520 septets
    return t;
}

SubmitOptions options()
{
    SubmitOptions o;
    o.number = QStringLiteral("+491701234567");
    o.validity = 167;
    o.reference = 12;
    return o;
}

// Counts parts rather than texts as items, so the rate is per PDU and the ten-part case compares
// with the single ones. Splitting the text is inside the timed loop.
void encode(benchmark::State &state, const QString &text)
{
    const SubmitOptions o = options();
    int parts = 0;
    for (auto _ : state) {
        const QVector<QByteArray> pdus = encodeSubmit(text, o);
        parts = pdus.size();
        benchmark::DoNotOptimize(pdus.constData());
    }
    state.SetItemsProcessed(state.iterations() * parts);
    state.counters["parts"] = parts;
}

// The PDUs are encoded and turned to hex before the timed loop, so only decodeHex, hex parsing
// included, is measured.
void decodeAll(benchmark::State &state, const QString &text)
{
    QVector<QByteArray> hex;
    for (const QByteArray &pdu : encodeSubmit(text, options()))
        hex.append(pdu.toHex().toUpper());
    for (auto _ : state) {
        for (const QByteArray &h : hex) {
            const SmsMessage m = decodeHex(h);
            benchmark::DoNotOptimize(m.text.constData());
        }
    }
    state.SetItemsProcessed(state.iterations() * hex.size());
    state.counters["parts"] = hex.size();
}

void BM_EncodeGsm(benchmark::State &s) { encode(s, gsmText()); }
void BM_EncodeUcs2(benchmark::State &s) { encode(s, ucs2Text()); }
void BM_EncodeTenParts(benchmark::State &s) { encode(s, tenPartText()); }
void BM_DecodeGsm(benchmark::State &s) { decodeAll(s, gsmText()); }
void BM_DecodeUcs2(benchmark::State &s) { decodeAll(s, ucs2Text()); }
void BM_DecodeTenParts(benchmark::State &s) { decodeAll(s, tenPartText()); }

} // namespace

BENCHMARK(BM_EncodeGsm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeUcs2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeTenParts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeGsm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeUcs2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeTenParts)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
