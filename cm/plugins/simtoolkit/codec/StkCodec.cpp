/*
 * Translates between the modem's "+STGI:" command texts and plain records, and builds the
 * "AT+STGR=" lines that answer them. A decoder resets its record, finds the marker and then walks
 * from comma to comma, returning 1 at the first field it cannot do without and keeping what it has
 * read so far. Quoted texts pass through the StkText helpers, which choose the coding by the first
 * byte, and menu lines through one shared list reader. Encoders put the modem's own command number
 * in the answer, not the STK_ type, and end it with a carriage return. Nothing is kept between
 * calls.
 */
#include "StkCodec.h"

#include <GsmAlphabet.h>

#include <cstdio>
#include <cstring>

namespace {

// An array rather than a pointer, so sizeof counts its characters: 7 with the terminator, of which
// afterMarker skips 6.
const char kMarker[] = "+STGI:";

// Modem command numbers and their types, searched in this order.
const struct { int number; int type; } kCommandTypes[] = {
    {1, STK_DISPLAY_TEXT},        {2, STK_GET_INKEY},          {3, STK_GET_INPUT},
    {4, STK_LAUNCH_BROWSER},      {5, STK_MORE_TIME},          {6, STK_PLAY_TONE},
    {7, STK_POLL_INTERVAL},       {8, STK_PROVIDE_LOCAL_INFORMATION}, {9, STK_REFRESH},
    {10, STK_RUN_AT_COMMAND},     {11, STK_SELECT_ITEM},       {12, STK_SEND_SHORT_MESSAGE},
    {13, STK_SEND_SS},            {14, STK_SEND_USSD},         {15, STK_SET_UP_CALL},
    {16, STK_SET_UP_EVENT_LIST},  {17, STK_SET_UP_MENU},       {18, STK_SET_UP_IDLE_MODE_TEXT},
    {19, STK_POLLING_OFF},        {20, STK_END_OF_PROACTIVE_SESSION}, {23, STK_SEND_DTMF},
    {24, STK_LANGUAGE_NOTIFICATION}, {25, STK_TIMER_MANAGEMENT}, {26, STK_OPEN_CHANNEL},
    {27, STK_CLOSE_CHANNEL},      {28, STK_SEND_DATA},         {29, STK_RECEIVE_DATA},
    {30, STK_GET_CHANNEL_STATUS}, {256, 256}, {257, 257}, {258, 258}, {259, 259}, {260, 260}, {261, 261},
};

// Accepts both letter cases; -1 marks a character that is no hex digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "%d": leading blanks skipped, an optional sign, digits. False when no digit follows.
bool readInt(const char *p, int &value)
{
    // Null is accepted so that calls such as readInt(afterMarker(text), number) need no check of
    // their own.
    if (!p)
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // On failure value is left untouched, so a default set by the caller survives.
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // Once the limit is reached further digits are skipped but still consumed, so v cannot
        // overflow. For "99999999999" v stops at 9999999999 after ten digits and is then cut to
        // 2147483647; with a minus sign the result is -2147483647.
        if (v < 0x7fffffffLL)
            v = v * 10 + (*p - '0');
        ++p;
    }
    if (v > 0x7fffffffLL)
        v = 0x7fffffffLL;
    value = int(negative ? -v : v);
    return true;
}

// A field is absent when its first character ends it.
bool isParameterAvailable(const char *p)
{
    // A leading blank counts as content, so callers that want a number must still check readInt.
    return p && *p && *p != ',' && *p != '\r' && *p != '\n';
}

// The text after the next comma, or null.
const char *nextField(const char *p)
{
    if (!p)
        return nullptr;
    // The search knows neither quotes nor line ends. Quoted hex texts hold no comma, so they are
    // stepped over whole, but a step past the last field of a line can land in the next line.
    const char *comma = std::strchr(p, ',');
    return comma ? comma + 1 : nullptr;
}

const char *afterMarker(const char *text)
{
    if (!text)
        return nullptr;
    // Whatever stands before the first marker, such as a line break, is skipped.
    const char *marker = std::strstr(text, kMarker);
    return marker ? marker + sizeof(kMarker) - 1 : nullptr;
}

// Field 1 of a command text, or null when the marker or its first comma is missing.
const char *firstField(const char *text)
{
    // The command number stands between the marker and the first comma, so "+STGI:1,0,1" gives
    // "0,1" here.
    return nextField(afterMarker(text));
}

bool isOne(const char *p)
{
    int v = 0;
    // An absent field, an unreadable one and every number other than 1 all count as not set.
    return isParameterAvailable(p) && readInt(p, v) && v == 1;
}

// Item lines of SET UP MENU and SELECT ITEM; 1 when fewer than count lines were read.
int getMenuItemList(const char *lines, int count, std::list<TSTKMenuItem> &items, int &anyHelp)
{
    anyHelp = 0;
    // A count of 0 is a valid empty list; a negative one is an error.
    if (count < 1)
        return count == 0 ? 0 : 1;
    int read = 0;
    const char *line = lines;
    while (line && read < count) {
        // A line that begins with a comma ends the list before it is counted, so the result is 1.
        if (*line == ',')
            break;
        // Every other line uses up one of count, even when it starts with no number and adds no
        // item. A result of 0 therefore does not promise count items.
        ++read;
        // Fields of one line never reach into the next.
        const char *end = std::strstr(line, "\r\n");
        const std::string own = end ? std::string(line, end) : std::string(line);
        // Taken from the original text before line is pointed at the copy, which lives only for
        // this round of the loop.
        const char *next = end ? end + 2 : nullptr;
        line = own.c_str();
        int id = 0;
        if (readInt(line, id)) {
            TSTKMenuItem item;
            item.id = id;
            const char *help = nextField(line);
            const char *icon = nextField(help);
            const char *label = nextField(icon);
            // Fewer than three commas means there is no label; reading stops here and the items
            // already stored are kept.
            if (!label)
                break;
            if (isOne(help))
                anyHelp = 1;
            int iconId = 0;
            if (isParameterAvailable(icon) && readInt(icon, iconId)) {
                item.iconPresent = 1;
                item.iconId = iconId;
            }
            // The result is not checked: an item whose label is not a quoted text is still listed,
            // with an empty text.
            StkText::GetQuotationWString(label, item.text);
            items.push_back(item);
        }
        line = next;
    }
    return read < count ? 1 : 0;
}

std::string formatted(const char *format, int a)
{
    // The format must hold exactly one %d. The longest answer used here stays well under 64
    // characters, and snprintf cuts off rather than writing past the end.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

std::string formatted(const char *format, int a, int b)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// "AT+STGR=<n>,<result>,<byte>\r" or without the byte.
std::string resultWithByte(int command, const TSTKResultCnf &cnf)
{
    // The comma after the result is written even without a byte: result 0 gives "AT+STGR=1,0," and
    // result 32 with byte 0x01 gives "AT+STGR=1,32,01", each followed by the carriage return.
    std::string out = formatted("AT+STGR=%d,%d,", command, cnf.result);
    if (cnf.additionalPresent)
        out += StkText::RawDataConverter(cnf.additional);
    return out + "\r";
}

wchar_t defaultChar(unsigned char septet)
{
    return wchar_t(GsmAlphabet::defaultCharacter(septet));
}

// The extension table as the modem's texts use it: position 0x0A gives a line feed.
wchar_t extensionChar(unsigned char septet)
{
    if (septet == 0x0A)
        return L'\n';
    return wchar_t(GsmAlphabet::extensionCharacter(septet));
}

// 0x81 and 0x82: one byte a character, either the base plus seven bits or a default character.
std::wstring compressedUcs2(const std::string &bytes, size_t start, int count, unsigned base)
{
    std::wstring out;
    // The count comes from the text itself, so the loop also stops at the end of the bytes.
    for (size_t i = start; i < bytes.size() && int(out.size()) < count; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // The bytes 81 01 08 90 announce one character with base 8 * 128 = 0x400; 0x90 has its top
        // bit set and adds 0x10, giving U+0410.
        out += (b & 0x80) ? wchar_t(base + (b & 0x7F)) : defaultChar(b);
    }
    return out;
}

} // namespace

namespace StkText {

int GetQuotationWString(const char *p, std::wstring &out)
{
    if (!p || *p != '"')
        return 1;
    const char *close = std::strchr(p + 1, '"');
    if (!close)
        return 1;
    std::string bytes;
    // Digits are taken in pairs and an odd last one is dropped, so "48656" yields the bytes 48 and
    // 65.
    for (const char *h = p + 1; h + 1 < close; h += 2)
        bytes += char((hexValue(h[0]) * 16 + hexValue(h[1])) & 0xFF);
    // Cleared only now that both quotes are found, which keeps out unchanged on failure. An empty
    // pair of quotes is a success with empty text, so callers count such a field as present.
    out.clear();
    if (bytes.empty())
        return 0;
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (first == 0x80) {
        // The bytes 80 00 48 00 69 give "Hi". A pair of FF bytes is padding and ends the text; a
        // single byte left at the end is ignored.
        for (size_t i = 1; i + 1 < bytes.size(); i += 2) {
            const unsigned hi = static_cast<unsigned char>(bytes[i]), lo = static_cast<unsigned char>(bytes[i + 1]);
            if (hi == 0xFF && lo == 0xFF)
                break;
            out += wchar_t(hi << 8 | lo);
        }
    } else if (first == 0x81) {
        // Needs the count and the base byte. A shorter text comes out empty, yet the call still
        // returns 0.
        if (bytes.size() >= 3)
            out = compressedUcs2(bytes, 3, static_cast<unsigned char>(bytes[1]),
                                 unsigned(static_cast<unsigned char>(bytes[2])) * 128);
    } else if (first == 0x82) {
        // This coding has a full 16-bit base in two bytes, so the characters start at byte 4
        // instead of 3.
        if (bytes.size() >= 4)
            out = compressedUcs2(bytes, 4, static_cast<unsigned char>(bytes[1]),
                                 unsigned(static_cast<unsigned char>(bytes[2])) << 8
                                     | static_cast<unsigned char>(bytes[3]));
    } else {
        // FF is padding here too. Without one, find gives npos and substr takes the whole string.
        const size_t end = bytes.find('\xFF');
        out = Default7BitToWstring(bytes.substr(0, end));
    }
    return 0;
}

std::wstring Default7BitToWstring(const std::string &bytes)
{
    std::wstring out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // Not a seven-bit value, so it is shown as a blank and the text keeps its length.
        if (b & 0x80) {
            out += L' ';
        } else if (b == GsmAlphabet::EscapeSeptet) {
            const bool more = i + 1 < bytes.size();
            // 0x80 lies outside the seven-bit range and stands for no following byte, so an escape
            // at the very end becomes a blank.
            const unsigned char next = more ? static_cast<unsigned char>(bytes[i + 1]) : 0x80;
            const wchar_t extended = next < 0x80 ? extensionChar(next) : wchar_t(GsmAlphabet::NoCharacter);
            if (more && extended != wchar_t(GsmAlphabet::NoCharacter)) {
                out += extended;
                // The escape and its successor form one character: 1B 65 gives the euro sign. With
                // 1B 41 the escape turns into a blank and the A is read in the next round.
                ++i;
            } else {
                out += L' ';  // the next byte is read on its own
            }
        } else {
            out += defaultChar(b);
        }
    }
    return out;
}

int GetDefaultChar(wchar_t c)
{
    // wchar_t is signed on some platforms, where a negative value would turn into a huge unsigned
    // one.
    return c < 0 ? -1 : GsmAlphabet::defaultSeptet(uint(c));
}

std::string WStringToQuotationString(const std::wstring &text, int format)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    bool allDefault = format != STK_FORMAT_UCS2;
    // One character without a default position moves the whole text to UCS2, as the two codings
    // cannot be mixed. This includes characters that exist only in the extension table, such as
    // the euro sign.
    for (size_t i = 0; allDefault && i < text.size(); ++i)
        allDefault = GetDefaultChar(text[i]) >= 0;
    if (allDefault) {
        // "Hi" becomes "4869" in this branch and "8000480069" in the other, quotes included. An
        // empty text gives a bare pair of quotes here.
        for (wchar_t c : text)
            out += RawDataConverter(static_cast<unsigned char>(GetDefaultChar(c)));
    } else {
        // The same leading byte by which GetQuotationWString recognises UCS2, so the text can be
        // read back.
        out += "80";
        for (wchar_t c : text) {
            const unsigned u = unsigned(c) & 0xFFFF;
            out += digits[u >> 12 & 0xF];
            out += digits[u >> 8 & 0xF];
            out += digits[u >> 4 & 0xF];
            out += digits[u & 0xF];
        }
    }
    return out + "\"";
}

std::string RawDataConverter(unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[byte >> 4], digits[byte & 0xF]};
}

} // namespace StkText

int CSTKCodec::GetProactiveCommandType(const char *text, int &type) const
{
    // The function returns 0 whether or not the command is known, so callers must look at type; it
    // stays STK_NONE for a missing marker, an unreadable number or one not in the table.
    type = STK_NONE;
    int number = 0;
    if (!readInt(afterMarker(text), number))
        return 0;
    for (const auto &entry : kCommandTypes) {
        if (entry.number == number) {
            type = entry.type;
            break;
        }
    }
    return 0;
}

int CSTKCodec::DecodeSetupMenuReq(const char *text, TSTKSetupMenuReq &req) const
{
    req = TSTKSetupMenuReq();
    const char *f1 = firstField(text);
    if (!f1)
        return 1;
    req.field1 = isOne(f1);
    const char *f2 = nextField(f1);
    if (!f2)
        return 1;
    req.helpAvailable = isOne(f2);
    const char *f3 = nextField(f2);
    if (!f3)
        return 1;
    // A title that is not a quoted text stays empty and decoding goes on.
    StkText::GetQuotationWString(f3, req.title);
    const char *f4 = nextField(f3);
    if (!f4)
        return 1;
    // Both members come from the same test, so a field holding 0 cannot be told from an absent
    // one.
    req.field4Present = req.field4 = isOne(f4);
    const char *f5 = nextField(f4);
    int count = 0;
    if (!isParameterAvailable(f5) || !readInt(f5, count))
        return 1;
    // The item lines begin after the line break that follows the count.
    const char *lines = std::strstr(f5, "\r\n");
    if (!lines)
        return 1;
    int help = 0;
    const int result = getMenuItemList(lines + 2, count, req.items, help);
    // Help offered by a single item is enough to set the flag for the whole menu.
    req.itemHelpPresent = req.itemHelp = help;
    return result;
}

int CSTKCodec::DecodeSelectItemReq(const char *text, TSTKSelectItemReq &req) const
{
    req = TSTKSelectItemReq();
    // Indexes match the field numbers and f[0] stays unused. Filling stops at the first missing
    // field, so all later entries remain null.
    const char *f[8] = {};
    f[1] = firstField(text);
    for (int i = 2; i <= 7 && f[i - 1]; ++i)
        f[i] = nextField(f[i - 1]);
    // f[3] can only be set when f[2] is. The values of fields 1 and 2 are not read.
    if (!f[1] || !f[3])
        return 1;
    req.helpAvailable = isOne(f[3]);
    if (!f[4])
        return 1;
    if (isParameterAvailable(f[4]) && StkText::GetQuotationWString(f[4], req.title) == 0)
        req.titlePresent = 1;
    if (!f[5])
        return 1;
    int item = 0;
    // Item 0 means that no default is given.
    if (isParameterAvailable(f[5]) && readInt(f[5], item) && item != 0) {
        req.defaultItemPresent = 1;
        req.defaultItem = item;
    }
    if (!f[6])
        return 1;
    req.iconPresent = req.iconRequested = isOne(f[6]);
    int count = 0;
    // isParameterAvailable copes with null, so f[7] needs no separate check.
    if (!isParameterAvailable(f[7]) || !readInt(f[7], count))
        return 1;
    const char *lines = std::strstr(f[7], "\r\n");
    // A list announced as empty may end without a line break, unlike in DecodeSetupMenuReq, where
    // the break is required.
    if (!lines)
        return count > 0 ? 1 : 0;
    int help = 0;
    const int result = getMenuItemList(lines + 2, count, req.items, help);
    req.itemHelpPresent = req.itemHelp = help;
    return result;
}

int CSTKCodec::DecodeDisplayTextReq(const char *text, TSTKDisplayTextReq &req) const
{
    req = TSTKDisplayTextReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    req.highPriority = isOne(f);
    if (!(f = nextField(f)))
        return 1;
    req.waitForUser = isOne(f);
    if (!(f = nextField(f)))
        return 1;
    StkText::GetQuotationWString(f, req.text);
    if (!(f = nextField(f)))
        return 1;
    // Any content marks the icon as present and only 1 marks it as requested, so a field of 0
    // gives present without requested.
    if (isParameterAvailable(f)) {
        req.iconPresent = 1;
        req.iconRequested = isOne(f);
    }
    if (!(f = nextField(f)))
        return 1;
    req.immediateResponsePresent = req.immediateResponse = isOne(f);
    if (!(f = nextField(f)))
        return 1;
    int duration = 0;
    // A duration of 0 counts as given here; DecodeGetInkeyReq treats it as absent.
    if (isParameterAvailable(f) && readInt(f, duration)) {
        req.durationPresent = 1;
        req.duration = duration;
    }
    return 0;
}

int CSTKCodec::DecodeGetInkeyReq(const char *text, TSTKGetInkeyReq &req) const
{
    req = TSTKGetInkeyReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    // An absent or unreadable format leaves the record at its default of -1.
    int format = -1;
    if (isParameterAvailable(f) && readInt(f, format))
        req.format = format;
    if (!(f = nextField(f)))
        return 1;
    req.helpAvailable = isOne(f);
    if (!(f = nextField(f)))
        return 1;
    StkText::GetQuotationWString(f, req.text);
    if (!(f = nextField(f)))
        return 1;
    req.iconPresent = req.iconRequested = isOne(f);
    if (!(f = nextField(f)))
        return 1;
    int duration = 0;
    // Unlike in DecodeDisplayTextReq, 0 means that no duration was set.
    if (isParameterAvailable(f) && readInt(f, duration) && duration != 0) {
        req.durationPresent = 1;
        req.duration = duration;
    }
    return 0;
}

int CSTKCodec::DecodeGetInputReq(const char *text, TSTKGetInputReq &req) const
{
    req = TSTKGetInputReq();
    const char *f[10] = {};
    f[1] = firstField(text);
    for (int i = 2; i <= 9 && f[i - 1]; ++i)
        f[i] = nextField(f[i - 1]);
    if (!f[1])
        return 1;
    int value = 0;
    if (isParameterAvailable(f[1]) && readInt(f[1], value))
        req.format = value;
    if (!f[2])
        return 1;
    // The sense is inverted: 0 asks for hidden input, while an absent field means visible.
    req.hidden = isParameterAvailable(f[2]) && readInt(f[2], value) && value == 0;
    // Field 3 is passed over without being read.
    if (!f[4])
        return 1;
    req.helpAvailable = isOne(f[4]);
    if (!f[5])
        return 1;
    StkText::GetQuotationWString(f[5], req.text);
    if (!f[6])
        return 1;
    // value is shared by several fields, but it is used only after a successful readInt, so an
    // earlier number cannot leak into a later member.
    if (isParameterAvailable(f[6]) && readInt(f[6], value)) {
        req.minLengthPresent = 1;
        req.minLength = value;
    }
    if (!f[7])
        return 1;
    if (isParameterAvailable(f[7]) && readInt(f[7], value)) {
        req.maxLengthPresent = 1;
        req.maxLength = value;
    }
    if (!f[8])
        return 1;
    if (isParameterAvailable(f[8]) && StkText::GetQuotationWString(f[8], req.defaultText) == 0)
        req.defaultTextPresent = 1;
    if (!f[9])
        return 1;
    req.iconPresent = req.iconRequested = isOne(f[9]);
    return 0;
}

int CSTKCodec::DecodePlayToneReq(const char *text, TSTKPlayToneReq &req) const
{
    req = TSTKPlayToneReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    // The text is optional: without it alphaPresent stays 0 and the tone is still decoded.
    if (isParameterAvailable(f) && StkText::GetQuotationWString(f, req.alpha) == 0)
        req.alphaPresent = 1;
    int value = 0;
    if (!(f = nextField(f)))
        return 1;
    if (isParameterAvailable(f) && readInt(f, value)) {
        req.tonePresent = 1;
        req.tone = value;
    }
    if (!(f = nextField(f)))
        return 1;
    if (isParameterAvailable(f) && readInt(f, value)) {
        req.durationPresent = 1;
        req.duration = value;
    }
    if (!(f = nextField(f)))
        return 1;
    if (isParameterAvailable(f) && readInt(f, value))
        req.field4Present = req.field4 = 1;
    return 0;
}

int CSTKCodec::DecodeSetupIdleModeTextReq(const char *text, TSTKSetupIdleModeTextReq &req) const
{
    req = TSTKSetupIdleModeTextReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    // Only the commas are required; a text without quotes is left empty and is no error.
    StkText::GetQuotationWString(f, req.text);
    if (!(f = nextField(f)))
        return 1;
    req.field2Present = req.field2 = isOne(f);
    return 0;
}

int CSTKCodec::decodeSend(const char *text, TSTKSendReq &req) const
{
    req = TSTKSendReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    // Success needs nothing beyond the first comma, since the text is optional and no later field
    // is looked at.
    if (isParameterAvailable(f) && StkText::GetQuotationWString(f, req.alpha) == 0)
        req.alphaPresent = 1;
    return 0;
}

int CSTKCodec::DecodeSendDTMFReq(const char *text, TSTKSendDTMFReq &req) const
{
    req = TSTKSendDTMFReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    if (isParameterAvailable(f) && StkText::GetQuotationWString(f, req.alpha) == 0)
        req.alphaPresent = 1;
    // Unlike the text before it, the digit string is required.
    if (!(f = nextField(f)) || *f != '"')
        return 1;
    const char *close = std::strchr(f + 1, '"');
    if (!close)
        return 1;
    // Copied as it stands between the quotes, without hex decoding.
    req.dtmf.assign(f + 1, close);
    return 0;
}

int CSTKCodec::DecodeLanguageNotificationReq(const char *text, TSTKLanguageNotificationReq &req) const
{
    req = TSTKLanguageNotificationReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    req.specific = isOne(f);
    if (!(f = nextField(f)))
        return 1;
    std::wstring language;
    // Stricter than the other decoders: a field that is not a quoted text fails the call.
    if (StkText::GetQuotationWString(f, language) != 0)
        return 1;
    // The code arrives as hex like any quoted text, so "656E" becomes "en", and each character is
    // narrowed to one byte.
    for (wchar_t c : language)
        req.language += char(c & 0xFF);
    return 0;
}

int CSTKCodec::DecodeSetupCallReq(const char *text, TSTKSetupCallReq &req) const
{
    // The modem's text carries none of the record's fields: its first field is read and dropped,
    // and the record always counts as incomplete.
    req = TSTKSetupCallReq();
    int ignored = 0;
    if (const char *f = firstField(text))
        readInt(f, ignored);
    return 1;
}

int CSTKCodec::DecodeRefreshReq(const char *text, TSTKRefreshReq &req) const
{
    req = TSTKRefreshReq();
    const char *f = firstField(text);
    int value = 0;
    // Covers a missing marker as well, because both helpers accept null; the qualifier then stays
    // -1.
    if (!isParameterAvailable(f) || !readInt(f, value))
        return 1;
    req.qualifier = value;
    return 0;
}

int CSTKCodec::DecodeSetupEventListReq(const char *text, TSTKSetupEventListReq &req) const
{
    req = TSTKSetupEventListReq();
    const char *f = firstField(text);
    if (!f)
        return 1;
    // The list has no closing quote, so the line break is what ends it and must be there.
    const char *end = std::strstr(f, "\r\n");
    if (!end)
        return 1;
    // Two hex digits make one event: "0405" gives 4 and 5. An empty list is a success without
    // events.
    for (const char *p = f; p + 1 < end; p += 2)
        req.events.push_back(hexValue(p[0]) * 16 + hexValue(p[1]));
    return 0;
}

int CSTKCodec::DecodeIdleScreenNotification(const char *text, TSTKIdleScreenNotification &req) const
{
    req = TSTKNotification();
    const char *f = firstField(text);
    if (!f)
        return 1;
    req.value = isOne(f);
    return 0;
}

int CSTKCodec::DecodeUserActivityNotification(const char *text, TSTKUserActivityNotification &req) const
{
    // Both record names stand for the same struct, so the other decoder can fill this one
    // directly.
    return DecodeIdleScreenNotification(text, req);
}

int CSTKCodec::EncodeDisplayTextResponse(const TSTKDisplayTextCnf &cnf, std::string &out) const
{
    // 1 is the modem's number for DISPLAY TEXT in kCommandTypes, whereas STK_DISPLAY_TEXT is 33.
    // The numbers in the other answers follow the same table.
    out = resultWithByte(1, cnf);
    return 0;
}

int CSTKCodec::EncodeGetInkeyResponse(const TSTKGetInkeyCnf &cnf, std::string &out) const
{
    // Without a duration its place stays empty but keeps its comma: result 0 with the text "5" in
    // format 0 gives AT+STGR=2,0,,2,,"35" and the carriage return.
    out = cnf.durationPresent ? formatted("AT+STGR=2,%d,,2,%d,", cnf.result, cnf.duration)
                              : formatted("AT+STGR=2,%d,,2,,", cnf.result);
    // A yes or no answer takes precedence, so a text set beside it is not sent.
    if (cnf.yesNo)
        out += StkText::WStringToQuotationString(cnf.yes ? L"Y" : L"N", cnf.format);
    else if (cnf.textPresent)
        out += StkText::WStringToQuotationString(cnf.text, cnf.format);
    out += "\r";
    return 0;
}

int CSTKCodec::EncodeGetInputResponse(const TSTKGetInputCnf &cnf, std::string &out) const
{
    out = formatted("AT+STGR=3,%d,,", cnf.result);
    // With no text the answer simply ends after the two commas.
    if (cnf.textPresent)
        out += StkText::WStringToQuotationString(cnf.text, cnf.format);
    out += "\r";
    return 0;
}

int CSTKCodec::EncodePlayToneResponse(int result, std::string &out) const
{
    out = formatted("AT+STGR=6,%d,\r", result);
    return 0;
}

int CSTKCodec::EncodeSelectItemResponse(const TSTKSelectItemCnf &cnf, std::string &out) const
{
    // Result 0 with item 3 gives "AT+STGR=11,0,,3"; without an item the last place stays empty.
    out = cnf.itemPresent ? formatted("AT+STGR=11,%d,,%d\r", cnf.result, cnf.item)
                          : formatted("AT+STGR=11,%d,,\r", cnf.result);
    return 0;
}

int CSTKCodec::EncodeSetupCallResponse(const TSTKSetupCallCnf &cnf, std::string &out) const
{
    out = resultWithByte(15, cnf);
    return 0;
}

int CSTKCodec::EncodeSetupIdleModeTextResponse(int result, std::string &out) const
{
    out = formatted("AT+STGR=18,%d,\r", result);
    return 0;
}

int CSTKCodec::EncodeSendDTMFResponse(const TSTKSendDTMFCnf &cnf, std::string &out) const
{
    out = resultWithByte(23, cnf);
    return 0;
}

int CSTKCodec::EncodeLanguageNotificationResponse(const TSTKLanguageNotificationCnf &cnf, std::string &out) const
{
    out = resultWithByte(24, cnf);
    return 0;
}

int CSTKCodec::EncodeMenuSelectionEnvelope(const TSTKMenuSelectionEnvelope &env, std::string &out) const
{
    // The trailing 1 is sent only when help was both offered and asked for: item 3 then gives
    // "AT+STGR=0,3,1", otherwise "AT+STGR=0,3,". Number 0 has no entry in kCommandTypes, as this
    // line answers no command.
    out = env.helpAvailable && env.helpRequested ? formatted("AT+STGR=0,%d,%d\r", env.item, 1)
                                                 : formatted("AT+STGR=0,%d,\r", env.item);
    return 0;
}

int CSTKCodec::EncodeIdleScreenAvailableEnvelope(std::string &out) const
{
    // The event has no parameters, so the line is fixed; 256 is its number in kCommandTypes too.
    out = "AT+STGR=256\r";
    return 0;
}

int CSTKCodec::EncodeUserActivityEnvelope(std::string &out) const
{
    out = "AT+STGR=257\r";
    return 0;
}
