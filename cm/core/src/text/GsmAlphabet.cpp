/*
 * Converts between Unicode text and GSM 7-bit septets and counts the SMS segments a text needs.
 * Characters are folded first, then looked up in the default table and after that in the extension
 * table, whose entries cost an escape and a septet. A single character found in neither makes
 * countSms() count the whole message in UTF-16 units and makes toSmsSeptets() fail. The two
 * functions outside the namespace use the same lookups without folding.
 */
#include "GsmAlphabet.h"

#include <QtCore/QVector>

namespace GsmAlphabet {

namespace {

// The index is the septet and the value its code point. The escape's own slot holds a no-break
// space, which is shown when no usable character follows the escape.
const uint v_wSMS7BitTable[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // 0x00
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,  // 0x08
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // 0x10
    0x03A3, 0x0398, 0x039E, 0x00A0, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x38
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,  // 0x58
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,  // 0x78
};

struct ExtensionEntry
{
    int septet;
    uint ch;
};

// The printable characters of the extension table; the page break at 0x0A is handled apart.
const ExtensionEntry v_wSMSExtensionTable[] = {
    {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C}, {0x3C, 0x005B},
    {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};
constexpr int kPageBreakSeptet = 0x0A;
constexpr uint kFormFeed = 0x000C;
constexpr uint kNoBreakSpace = 0x00A0;

struct FoldPair
{
    uint from;
    uint to;
};

// None of the characters on the left is in the default table, so folding never loses one that
// could be sent as it is. A target need not be ASCII: 0x00E7 becomes 0x00C7, which the default
// table does have.
const FoldPair v_SmsLatamCharTable[] = {
    {0x00C0, 0x0041}, {0x00C1, 0x0041}, {0x00C2, 0x0041}, {0x00C3, 0x0041}, {0x00C8, 0x0045},
    {0x00CA, 0x0045}, {0x00CB, 0x0045}, {0x00CC, 0x0049}, {0x00CD, 0x0049}, {0x00CE, 0x0049},
    {0x00CF, 0x0049}, {0x00D2, 0x004F}, {0x00D3, 0x004F}, {0x00D4, 0x004F}, {0x00D5, 0x004F},
    {0x00D9, 0x0055}, {0x00DA, 0x0055}, {0x00DB, 0x0055}, {0x00DD, 0x0059}, {0x00E1, 0x0061},
    {0x00E2, 0x0061}, {0x00E3, 0x0061}, {0x00E7, 0x00C7}, {0x00EA, 0x0065}, {0x00EB, 0x0065},
    {0x00ED, 0x0069}, {0x00EE, 0x0069}, {0x00EF, 0x0069}, {0x00F3, 0x006F}, {0x00F4, 0x006F},
    {0x00F5, 0x006F}, {0x00FA, 0x0075}, {0x00FB, 0x0075}, {0x00FD, 0x0079}, {0x00FF, 0x0079},
};

// A message of several segments loses 7 septets or 3 UTF-16 units in each of them to the header
// that joins the parts.
constexpr int kSingleGsm = 160;
constexpr int kSegmentGsm = 153;
constexpr int kSingleUcs2 = 70;
constexpr int kSegmentUcs2 = 67;

} // namespace

uint defaultCharacter(int septet)
{
    if (septet < 0 || septet > 0x7F)
        return NoCharacter;
    return v_wSMS7BitTable[septet];
}

uint extensionCharacter(int septet)
{
    if (septet == kPageBreakSeptet)
        return kFormFeed;
    for (const ExtensionEntry &e : v_wSMSExtensionTable) {
        if (e.septet == septet)
            return e.ch;
    }
    return NoCharacter;
}

int defaultSeptet(uint ch)
{
    // Most of ASCII sits at its own position.
    if ((ch >= 0x20 && ch <= 0x23) || (ch >= 0x25 && ch <= 0x3F) || (ch >= 0x41 && ch <= 0x5A)
        || (ch >= 0x61 && ch <= 0x7A))
        return int(ch);
    // The rest needs a search, including the ASCII characters that sit elsewhere: the dollar sign
    // is found at 0x02. The escape slot is skipped, or a no-break space would be encoded as an
    // escape.
    for (int i = 0; i < 128; ++i) {
        if (i != EscapeSeptet && v_wSMS7BitTable[i] == ch)
            return i;
    }
    return -1;
}

int extensionSeptet(uint ch)
{
    for (const ExtensionEntry &e : v_wSMSExtensionTable) {
        if (e.ch == ch)
            return e.septet;
    }
    return -1;
}

uint foldForSms(uint ch)
{
    if (ch < 0x80 || ch > 0xFF)
        return ch;
    for (const FoldPair &p : v_SmsLatamCharTable) {
        if (p.from == ch)
            return p.to;
    }
    return ch;
}

int smsSeptetCost(uint ch)
{
    ch = foldForSms(ch);
    // A no-break space has no septet but costs one, because toSmsSeptets() sends it as a space. A
    // cost of 0 means the character cannot be sent in this alphabet.
    if (ch == kNoBreakSpace || defaultSeptet(ch) >= 0)
        return 1;
    if (extensionSeptet(ch) >= 0)
        return 2;
    return 0;
}

SmsLength countSms(const uint *text, int length, int maxSegments)
{
    SmsLength r;
    // Missing text counts as empty, which still comes out as one segment with nothing used.
    if (!text || length < 0)
        length = 0;

    // The costs after the first character that does not fit stay 0; the UTF-16 branch does not
    // read them.
    QVector<int> costs(length);
    for (int i = 0; i < length; ++i) {
        costs[i] = smsSeptetCost(text[i]);
        if (costs[i] == 0) {
            r.ucs2 = true;
            break;
        }
    }

    if (r.ucs2) {
        // Counted in UTF-16 units, as the encoder splits: a surrogate pair is never cut, so a pair
        // that would straddle a boundary moves whole into the next segment.
        int units = 0;
        for (int i = 0; i < length; ++i)
            units += text[i] > 0xFFFF ? 2 : 1;
        r.maximum = maxSegments * kSegmentUcs2;
        if (units <= kSingleUcs2) {
            r.used = units;
        } else {
            int closed = 0;
            int current = 0;
            for (int i = 0; i < length; ++i) {
                const int c = text[i] > 0xFFFF ? 2 : 1;
                if (current + c > kSegmentUcs2) {
                    ++closed;
                    current = 0;
                }
                current += c;
            }
            r.segments = closed + 1;
            // A closed segment counts as full even if a pair left its last unit free. 66 plain
            // characters, a pair and 3 more are 71 units, but the pair moves to the second
            // segment, so 67 + 5 = 72 are used.
            r.used = kSegmentUcs2 * closed + current;
        }
        // Goes negative when the text needs more than maxSegments.
        r.remaining = r.maximum - r.used;
        return r;
    }

    r.maximum = maxSegments * kSegmentGsm;
    int total = 0;
    for (int c : costs)
        total += c;
    if (total <= kSingleGsm) {
        r.segments = 1;
        r.used = total;
    } else {
        // An escape and its character must travel in the same segment, so a segment may end at 152.
        int closed = 0;
        int current = 0;
        for (int c : costs) {
            if (current + c > kSegmentGsm) {
                ++closed;
                current = 0;
            }
            current += c;
        }
        r.segments = closed + 1;
        // The free septet before a moved escape counts as used here too: 152 plain characters, a
        // euro sign and 10 more give 153 + 12 = 165, one above their total cost.
        r.used = kSegmentGsm * closed + current;
    }
    r.remaining = r.maximum - r.used;
    return r;
}

SmsLength countSms(const QString &text, int maxSegments)
{
    // Surrogate pairs become one element each, so a pair is priced as one character.
    const QVector<uint> ucs4 = text.toUcs4();
    return countSms(ucs4.constData(), ucs4.size(), maxSegments);
}

bool toSmsSeptets(const QString &text, QByteArray *out)
{
    // Collected apart from the result, so the caller gets either the complete encoding or an empty
    // array. A null out just asks whether the text can be encoded.
    QByteArray septets;
    const QVector<uint> ucs4 = text.toUcs4();
    septets.reserve(ucs4.size());
    for (uint ch : ucs4) {
        // The same steps as in smsSeptetCost(); if they differed, the counted length would not
        // match what is sent.
        ch = foldForSms(ch);
        if (ch == kNoBreakSpace)
            ch = 0x20;
        const int d = defaultSeptet(ch);
        if (d >= 0) {
            septets.append(char(d));
            continue;
        }
        const int e = extensionSeptet(ch);
        if (e < 0) {
            if (out)
                out->clear();
            return false;
        }
        septets.append(char(EscapeSeptet));
        septets.append(char(e));
    }
    if (out)
        *out = septets;
    return true;
}

QString fromSeptets(const QByteArray &septets)
{
    QString text;
    text.reserve(septets.size());
    const auto append = [&text](uint ch) {
        if (ch != NoCharacter)
            text.append(QString::fromUcs4(&ch, 1));
    };
    for (int i = 0; i < septets.size(); ++i) {
        // Each byte carries one septet; its top bit is ignored.
        const int s = septets.at(i) & 0x7F;
        if (s != EscapeSeptet) {
            append(v_wSMS7BitTable[s]);
            continue;
        }
        if (i + 1 >= septets.size()) {
            append(kNoBreakSpace);
            break;
        }
        // The septet after an escape is used up with it. If the extension table has no entry for
        // it, it shows as its default character.
        const int next = septets.at(++i) & 0x7F;
        const uint ext = extensionCharacter(next);
        append(ext != NoCharacter ? ext : v_wSMS7BitTable[next]);
    }
    return text;
}

} // namespace GsmAlphabet

// Returns 0 if the default table covers the text, 1 if the extension table is needed as well and 2
// at the first unit found in neither. Reading ends at a zero unit or after 5119 units.
int GetEncodeType(const ushort *text, int count)
{
    if (!text)
        return 0;
    const int limit = qMin(count, 5119);
    int type = 0;
    for (int i = 0; i < limit && text[i] != 0; ++i) {
        if (GsmAlphabet::defaultSeptet(text[i]) >= 0)
            continue;
        if (GsmAlphabet::extensionSeptet(text[i]) >= 0)
            type = 1;
        else
            return 2;
    }
    return type;
}

// Returns the septets needed, or 1 + 2 * UTF-16 units once a character is in neither table: "ab"
// gives 2, but two letters of which one is Cyrillic give 5. A zero does not end the name; it
// counts as a character that does not fit.
int ParseContactNameConvert(const wchar_t *name, int n)
{
    if (!name || n <= 0)
        return 0;
    int gsm = 0;
    int utf16Units = 0;
    bool fits = true;
    for (int i = 0; i < n; ++i) {
        const uint ch = uint(name[i]);
        utf16Units += ch > 0xFFFF ? 2 : 1;
        // The loop goes on after a misfit, because the other formula needs the units of the whole
        // name.
        if (!fits)
            continue;
        if (GsmAlphabet::defaultSeptet(ch) >= 0)
            gsm += 1;
        else if (GsmAlphabet::extensionSeptet(ch) >= 0)
            gsm += 2;
        else
            fits = false;
    }
    return fits ? gsm : 1 + 2 * utf16Units;
}
