// The toolkit codec against the command type codes of the toolkit standard, the alpha codings of the
// UICC standard's annex, and the answer texts DeviceHost accepts.
#include "StkCodec.h"

#include <GsmAlphabet.h>

#include <gtest/gtest.h>

#include <regex>

namespace {

// One const codec serves the tests that need one, since its methods are const and put their
// results in the caller's structs and strings.
const CSTKCodec codec;

// ---- command types ----

struct TypeCase
{
    // Handed to the codec as it stands; one row passes a null pointer.
    const char *text;
    // The expected type; -1 stands for a missing marker, a missing number or a number without a
    // type, such as 21.
    int type;
};

class StkCommandType : public ::testing::TestWithParam<TypeCase> {};

// The start value 12345 is no row's result, so a call that left type alone would show up. The
// return value is 0 even for the rows that yield -1, which makes type the only sign of an
// unreadable text.
TEST_P(StkCommandType, ReadsTheModemNumber)
{
    int type = 12345;
    EXPECT_EQ(codec.GetProactiveCommandType(GetParam().text, type), 0);
    EXPECT_EQ(type, GetParam().type) << GetParam().text;
}

// Expected values are the standard's type-of-command bytes, PLAY TONE (0x20 there) the one exception.
INSTANTIATE_TEST_SUITE_P(Table, StkCommandType, ::testing::Values(
    TypeCase{"+STGI: 1", 0x21}, TypeCase{"+STGI: 2", 0x22}, TypeCase{"+STGI: 3", 0x23},
    TypeCase{"+STGI: 4", 0x15}, TypeCase{"+STGI: 5", 0x02}, TypeCase{"+STGI: 6", 22},
    TypeCase{"+STGI: 7", 0x03}, TypeCase{"+STGI: 8", 0x26}, TypeCase{"+STGI: 9", 0x01},
    TypeCase{"+STGI: 10", 0x34}, TypeCase{"+STGI: 11", 0x24}, TypeCase{"+STGI: 12", 0x13},
    TypeCase{"+STGI: 13", 0x11}, TypeCase{"+STGI: 14", 0x12}, TypeCase{"+STGI: 15", 0x10},
    TypeCase{"+STGI: 16", 0x05}, TypeCase{"+STGI: 17,0,0,\"41\",0,0", 0x25}, TypeCase{"+STGI: 18", 0x28},
    TypeCase{"+STGI: 19", 0x04}, TypeCase{"+STGI: 20", 0x81}, TypeCase{"+STGI: 23", 0x14},
    TypeCase{"+STGI: 24", 0x35}, TypeCase{"+STGI: 25", 0x27}, TypeCase{"+STGI: 26", 0x40},
    TypeCase{"+STGI: 27", 0x41}, TypeCase{"+STGI: 28", 0x43}, TypeCase{"+STGI: 29", 0x42},
    TypeCase{"+STGI: 30", 0x44}, TypeCase{"+STGI: 256", 256}, TypeCase{"+STGI: 257", 257},
    TypeCase{"+STGI: 261", 261},
    TypeCase{"+STGI: 21", -1}, TypeCase{"+STGI: 22", -1}, TypeCase{"+STGI: 262", -1},
    TypeCase{"\r\nOK\r\n+STGI:   11,0", 0x24},   // text before the marker, blanks before the number
    TypeCase{"+STGI: ", -1}, TypeCase{"+STGI: x1", -1}, TypeCase{"STGI: 1", -1}, TypeCase{"", -1},
    TypeCase{nullptr, -1}));

// ---- alpha fields ----

struct AlphaCase
{
    // Includes the quotes, because they are part of what is parsed: 4142 without them, or without
    // the closing one, is refused.
    const char *field;
    // 0 when a quoted field was read, even an empty one; 1 when the text is no such field.
    int result;
    std::wstring text;
};

class StkAlphaField : public ::testing::TestWithParam<AlphaCase> {};

// The output starts as "unchanged" to tell two outcomes apart: a refused field must leave it
// alone, while a valid field that holds no characters, such as an empty pair of quotes, must clear
// it.
TEST_P(StkAlphaField, Decodes)
{
    std::wstring out = L"unchanged";
    EXPECT_EQ(StkText::GetQuotationWString(GetParam().field, out), GetParam().result) << GetParam().field;
    EXPECT_EQ(out, GetParam().text) << GetParam().field;
}

// In 810341C1C2C3 the count is 3 and the base is 41 x 80 = 2080 hex; C1 has its top bit set, so
// its low seven bits, 41, are added to give 20C1. In 820505302D82D32D31 the base is 0530 itself,
// so 82 gives 0532 and D3 gives 0583, while 2D and 31 have the top bit clear and stay '-' and '1'
// from the default alphabet.
INSTANTIATE_TEST_SUITE_P(Table, StkAlphaField, ::testing::Values(
    // UCS2, ended by FFFF
    AlphaCase{"\"80004100420043FFFF\"", 0, L"ABC"},
    AlphaCase{"\"800041FFFF0042\"", 0, L"A"},
    AlphaCase{"\"80004\"", 0, L""},                       // an odd digit is dropped, no whole pair
    // 0x81: count, base byte x 128, then one byte a character
    AlphaCase{"\"810341C1C2C3\"", 0, L"\u20C1\u20C2\u20C3"},
    AlphaCase{"\"8102134195\"", 0, L"A\u0995"},           // a default character beside a base one
    AlphaCase{"\"810541C1\"", 0, L"\u20C1"},              // the count outruns the data
    AlphaCase{"\"81FF\"", 0, L""},                        // fewer than three bytes
    // 0x82: count, two base bytes, then one byte a character
    AlphaCase{"\"820505302D82D32D31\"", 0, L"-\u0532\u0583-1"},
    AlphaCase{"\"820A2080C1\"", 0, L"\u20C1"},
    AlphaCase{"\"820320\"", 0, L""},
    // the default alphabet, ended by FF
    AlphaCase{"\"48656C6C6F\"", 0, L"Hello"},
    AlphaCase{"\"41FF42\"", 0, L"A"},
    AlphaCase{"\"1B65\"", 0, L"\u20AC"},
    AlphaCase{"\"1B0A\"", 0, L"\n"},
    AlphaCase{"\"1B41\"", 0, L" A"},                      // unassigned: a space, then the byte itself
    AlphaCase{"\"411B\"", 0, L"A "},                      // an escape at the end
    AlphaCase{"\"1B1B65\"", 0, L" \u20AC"},
    AlphaCase{"\"G0\"", 0, L" "},                         // G counts as -1: the byte F0, bit 8 set
    AlphaCase{"\"09\"", 0, L"\u00C7"},
    AlphaCase{"\"\"", 0, L""},
    // not a field
    AlphaCase{"\"4142", 1, L"unchanged"},
    AlphaCase{"4142", 1, L"unchanged"},
    AlphaCase{"", 1, L"unchanged"}));

// Single septets are compared with the GsmAlphabet table, but the ten escape pairs are written out
// by hand, so they do not depend on that table being right.
TEST(StkDefaultAlphabet, EverySeptetAndEscapePairDecodesThroughTheTables)
{
    for (int septet = 0; septet < 0x80; ++septet) {
        // The escape is no character of its own; alone it decodes to a space, which is checked
        // below.
        if (septet == GsmAlphabet::EscapeSeptet)
            continue;
        EXPECT_EQ(StkText::Default7BitToWstring(std::string(1, char(septet))),
                  std::wstring(1, wchar_t(GsmAlphabet::defaultCharacter(septet))))
            << septet;
    }
    const struct { int septet; wchar_t c; } pairs[] = {{0x0A, L'\n'}, {0x14, L'^'}, {0x28, L'{'}, {0x29, L'}'},
                                                       {0x2F, L'\\'}, {0x3C, L'['}, {0x3D, L'~'}, {0x3E, L']'},
                                                       {0x40, L'|'}, {0x65, L'\u20AC'}};
    for (const auto &pair : pairs)
        EXPECT_EQ(StkText::Default7BitToWstring(std::string{'\x1B', char(pair.septet)}), std::wstring(1, pair.c));
    EXPECT_EQ(StkText::Default7BitToWstring("\x1B"), L" ");
    // At this level FF is just another byte above the seven-bit range and gives a space. Ending a
    // text at FF is the work of GetQuotationWString, as the row 41FF42 above shows.
    EXPECT_EQ(StkText::Default7BitToWstring("\x80\xFF"), L"  ");
}

// ---- answers ----

struct EncodeCase
{
    const char *name;
    // Filled while the table is being made, so every encoder has already run before the first
    // comparison.
    std::string built;
    std::string expected;
};

// A negative byte means no additional byte. Zero could not serve for that, because it is a valid
// byte value.
std::string displayText(int result, int byte = -1)
{
    TSTKDisplayTextCnf cnf;
    cnf.result = result;
    cnf.additionalPresent = byte >= 0;
    cnf.additional = static_cast<unsigned char>(byte < 0 ? 0 : byte);
    std::string out;
    codec.EncodeDisplayTextResponse(cnf, out);
    return out;
}

// A null text and an empty one are different answers: null leaves the field out, as in 3,17,,
// while an empty text still sends its quotes, as in 3,0,,"".
std::string getInput(int result, int format, const wchar_t *text)
{
    TSTKGetInputCnf cnf;
    cnf.result = result;
    cnf.format = format;
    cnf.textPresent = text != nullptr;
    cnf.text = text ? text : L"";
    std::string out;
    codec.EncodeGetInputResponse(cnf, out);
    return out;
}

// With yesNo set the answer comes from yes, not from text: 1 sends Y (hex 59) and 0 sends N (hex
// 4E). A negative duration leaves its field empty, whereas 5 gives 2,0,,2,5.
std::string getInkey(int result, int format, int yesNo, int yes, const wchar_t *text, int duration = -1)
{
    TSTKGetInkeyCnf cnf;
    cnf.result = result;
    cnf.format = format;
    cnf.yesNo = yesNo;
    cnf.yes = yes;
    cnf.textPresent = text != nullptr;
    cnf.text = text ? text : L"";
    cnf.durationPresent = duration >= 0;
    cnf.duration = duration;
    std::string out;
    codec.EncodeGetInkeyResponse(cnf, out);
    return out;
}

// The help mark is sent only when help is both available and requested: {5, 1, 1} ends in 5,1 but
// {5, 0, 1} ends in 5 and an empty field.
std::string menuChoice(int item, int available, int requested)
{
    std::string out;
    codec.EncodeMenuSelectionEnvelope({item, available, requested}, out);
    return out;
}

// With present 0 the item number is dropped and its field stays empty, as when the user goes back.
std::string selectItem(int result, int present, int item)
{
    std::string out;
    codec.EncodeSelectItemResponse({result, present, item}, out);
    return out;
}

// Runs an encoder on a string that already holds text, so one that appended instead of replacing
// would leave "stale" in front of the answer.
template <typename F>
std::string built(F encode)
{
    std::string out = "stale";
    encode(out);
    return out;
}

std::vector<EncodeCase> encodeCases()
{
    // The members are the result, whether an additional byte follows, and that byte. The lambdas
    // below hold these two by reference, and built calls them at once, while both still exist.
    TSTKResultCnf refused{34, 0, 0};
    TSTKResultCnf busy{32, 1, STK_ADDITIONAL_SCREEN_BUSY};
    // The number after the equals sign repeats the command's own +STGI number, such as 1 for
    // DISPLAY TEXT and 11 for SELECT ITEM; a menu choice uses 0. Format 0 or 1 is only a wish: "["
    // needs an escape pair and a no-break space has no default code, so the whole text moves to
    // UCS2, marked by 80 with four digits a character, as in 80006100A00062.
    return {
        {"display performed", displayText(0), "AT+STGR=1,0,\r"},
        {"display icon not shown", displayText(4), "AT+STGR=1,4,\r"},
        {"display screen busy", displayText(32, 1), "AT+STGR=1,32,01\r"},
        {"display ended by user", displayText(16), "AT+STGR=1,16,\r"},
        {"display no response", displayText(18), "AT+STGR=1,18,\r"},
        {"display byte upper case", displayText(32, 0xAB), "AT+STGR=1,32,AB\r"},
        {"input digits", getInput(0, 0, L"12"), "AT+STGR=3,0,,\"3132\"\r"},
        {"input ucs2", getInput(0, 3, L"12"), "AT+STGR=3,0,,\"8000310032\"\r"},
        {"input extension char as ucs2", getInput(0, 0, L"["), "AT+STGR=3,0,,\"80005B\"\r"},
        {"input no-break space as ucs2", getInput(0, 1, L"a\u00A0b"), "AT+STGR=3,0,,\"80006100A00062\"\r"},
        {"input empty default", getInput(0, 0, L""), "AT+STGR=3,0,,\"\"\r"},
        {"input empty ucs2", getInput(0, 3, L""), "AT+STGR=3,0,,\"80\"\r"},
        {"input backward", getInput(17, 0, nullptr), "AT+STGR=3,17,,\r"},
        {"input help", getInput(19, 0, nullptr), "AT+STGR=3,19,,\r"},
        {"inkey yes", getInkey(0, 0, 1, 1, nullptr), "AT+STGR=2,0,,2,,\"59\"\r"},
        {"inkey no ucs2", getInkey(0, 3, 1, 0, nullptr), "AT+STGR=2,0,,2,,\"80004E\"\r"},
        {"inkey key with duration", getInkey(0, 0, 0, 0, L"7", 5), "AT+STGR=2,0,,2,5,\"37\"\r"},
        {"inkey no response", getInkey(18, 0, 0, 0, nullptr), "AT+STGR=2,18,,2,,\r"},
        {"tone", built([](std::string &o) { codec.EncodePlayToneResponse(0, o); }), "AT+STGR=6,0,\r"},
        {"select item", selectItem(0, 1, 2), "AT+STGR=11,0,,2\r"},
        {"select help", selectItem(19, 1, 3), "AT+STGR=11,19,,3\r"},
        {"select backward", selectItem(17, 0, 0), "AT+STGR=11,17,,\r"},
        {"call refused", built([&](std::string &o) { codec.EncodeSetupCallResponse(refused, o); }), "AT+STGR=15,34,\r"},
        {"call busy", built([&](std::string &o) { codec.EncodeSetupCallResponse(busy, o); }), "AT+STGR=15,32,01\r"},
        {"idle text", built([](std::string &o) { codec.EncodeSetupIdleModeTextResponse(0, o); }), "AT+STGR=18,0,\r"},
        {"dtmf", built([&](std::string &o) { codec.EncodeSendDTMFResponse(refused, o); }), "AT+STGR=23,34,\r"},
        {"language", built([&](std::string &o) { codec.EncodeLanguageNotificationResponse(busy, o); }),
         "AT+STGR=24,32,01\r"},
        {"menu choice", menuChoice(5, 1, 0), "AT+STGR=0,5,\r"},
        {"menu help", menuChoice(5, 1, 1), "AT+STGR=0,5,1\r"},
        {"menu help not offered", menuChoice(5, 0, 1), "AT+STGR=0,5,\r"},
        {"idle screen", built([](std::string &o) { codec.EncodeIdleScreenAvailableEnvelope(o); }), "AT+STGR=256\r"},
        {"user activity", built([](std::string &o) { codec.EncodeUserActivityEnvelope(o); }), "AT+STGR=257\r"},
    };
}

TEST(StkEncoder, BuildsTheAnswerTextsDeviceHostAccepts)
{
    // Letters are limited to A to F, so hex written in lower case fails here, as does a second
    // line or a missing carriage return.
    const std::regex accepted("^AT\\+STGR=[0-9A-F,\"]*\r$");
    for (const EncodeCase &c : encodeCases()) {
        EXPECT_EQ(c.built, c.expected) << c.name;
        EXPECT_TRUE(std::regex_match(c.built, accepted)) << c.name;
        // The limit counts the whole text, from the AT prefix to the closing carriage return.
        EXPECT_LE(c.built.size(), 1024u) << c.name;
    }
}

// The reverse of the decoding test: each default character must come back as its own table
// position in two hex digits. The table gives a no-break space for the escape position, and
// sending that as 1B would turn the next character into half of an escape pair, so it must go out
// as UCS2 00A0.
TEST(StkEncoder, DefaultCharactersTakeTheirTablePositionNeverTheEscape)
{
    for (int septet = 0; septet < 0x80; ++septet) {
        const wchar_t c = wchar_t(GsmAlphabet::defaultCharacter(septet));
        const std::string quoted = StkText::WStringToQuotationString(std::wstring(1, c), 0);
        if (septet == GsmAlphabet::EscapeSeptet)
            EXPECT_EQ(quoted, "\"8000A0\"");
        else
            EXPECT_EQ(quoted, "\"" + StkText::RawDataConverter(static_cast<unsigned char>(septet)) + "\"") << septet;
    }
}

// ---- decoders ----

TEST(StkDecoder, SetUpMenu)
{
    // The same struct goes through all the calls below, so what an earlier text left behind would
    // show in a later check.
    TSTKSetupMenuReq menu;
    // After 17 and a 0 come the help flag, the title, another 0 and the item count. An item line
    // holds the identifier, icon flag, icon number and text, so 2,1,7 is item 2 with icon 7.
    ASSERT_EQ(codec.DecodeSetupMenuReq("+STGI: 17,0,1,\"5365727669636573\",0,3\r\n1,0,,\"42616C616E6365\"\r\n"
                                       "2,1,7,\"546F70207570\"\r\n3,0,,\"4E657773\"",
                                       menu),
              0);
    EXPECT_EQ(menu.helpAvailable, 1);
    EXPECT_EQ(menu.title, L"Services");
    ASSERT_EQ(menu.items.size(), 3u);
    auto item = menu.items.begin();
    EXPECT_EQ(item->id, 1);
    EXPECT_EQ(item->text, L"Balance");
    EXPECT_EQ(item->iconPresent, 0);
    ++item;
    EXPECT_EQ(item->text, L"Top up");
    EXPECT_EQ(item->iconPresent, 1);
    EXPECT_EQ(item->iconId, 7);
    EXPECT_EQ(menu.itemHelp, 1);

    // Three items announced, two lines: 1, the two items kept.
    EXPECT_EQ(codec.DecodeSetupMenuReq("+STGI: 17,0,0,\"41\",0,3\r\n1,0,,\"42\"\r\n2,0,,\"43\"", menu), 1);
    // Two, not five: the list is replaced on each decode, not added to. A return of 1 can
    // therefore still come with usable items.
    EXPECT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.title, L"A");
    // No count, no item lines, no marker.
    EXPECT_EQ(codec.DecodeSetupMenuReq("+STGI: 17,0,0,\"41\",0,", menu), 1);
    EXPECT_EQ(codec.DecodeSetupMenuReq("+STGI: 17,0,0,\"41\",0,2", menu), 1);
    EXPECT_EQ(codec.DecodeSetupMenuReq("17,0,0,\"41\",0,1\r\n1,0,,\"42\"", menu), 1);
    // The list held two items before these three refused texts, so finding it empty shows that old
    // items do not outlive a failed decode.
    EXPECT_TRUE(menu.items.empty());
    // A line that lacks its commas ends the list.
    EXPECT_EQ(codec.DecodeSetupMenuReq("+STGI: 17,0,0,\"41\",0,2\r\n1,0\r\n2,0,,\"43\"", menu), 1);
    // The complete second line is not picked up either, since reading stops at the first bad line
    // instead of skipping it.
    EXPECT_TRUE(menu.items.empty());
}

TEST(StkDecoder, SelectItem)
{
    TSTKSelectItemReq select;
    // After 11,0,0 come the help flag, the title, the default item, the icon flag and the item
    // count, here 1, "AB", 2, 1 and 2. The title has no closing FFFF; the quote ends it.
    ASSERT_EQ(codec.DecodeSelectItemReq("+STGI: 11,0,0,1,\"8000410042\",2,1,2\r\n1,1,5,\"810341C1C2C3\"\r\n"
                                        "2,0,,\"1B65\"",
                                        select),
              0);
    EXPECT_EQ(select.helpAvailable, 1);
    EXPECT_EQ(select.titlePresent, 1);
    EXPECT_EQ(select.title, L"AB");
    EXPECT_EQ(select.defaultItemPresent, 1);
    EXPECT_EQ(select.defaultItem, 2);
    EXPECT_EQ(select.iconRequested, 1);
    ASSERT_EQ(select.items.size(), 2u);
    EXPECT_EQ(select.items.front().iconId, 5);
    EXPECT_EQ(select.items.back().text, L"\u20AC");
    EXPECT_EQ(select.itemHelp, 1);

    EXPECT_EQ(codec.DecodeSelectItemReq("+STGI: 11,0,0,0,,0,0,1", select), 1);  // announced, no lines
    EXPECT_EQ(select.titlePresent, 0);
    // The default field is there but holds 0, which counts as no default and not as an item
    // numbered 0.
    EXPECT_EQ(select.defaultItemPresent, 0);
    // The text stops after the title, so the item count is missing and the decode fails.
    EXPECT_EQ(codec.DecodeSelectItemReq("+STGI: 11,0,0,0,\"41\"", select), 1);
    EXPECT_EQ(select.title, L"A");  // read before the fault
}

TEST(StkDecoder, DisplayTextAndInputs)
{
    TSTKDisplayTextReq display;
    // The empty field between the text and the immediate-response flag is the icon, hence
    // iconPresent 0.
    ASSERT_EQ(codec.DecodeDisplayTextReq("+STGI: 1,1,1,\"48656C6C6F\",,1,25", display), 0);
    EXPECT_EQ(display.highPriority, 1);
    EXPECT_EQ(display.waitForUser, 1);
    EXPECT_EQ(display.text, L"Hello");
    EXPECT_EQ(display.iconPresent, 0);
    EXPECT_EQ(display.immediateResponse, 1);
    EXPECT_EQ(display.durationPresent, 1);
    EXPECT_EQ(display.duration, 25);
    EXPECT_EQ(codec.DecodeDisplayTextReq("+STGI: 1,0,1", display), 1);
    EXPECT_EQ(display.waitForUser, 1);
    // The first text set this to 1, so a refused text also resets the fields it never reaches.
    EXPECT_EQ(display.durationPresent, 0);

    TSTKGetInkeyReq inkey;
    // The prompt reads as 82, count 03, base 0020, then 00 41 42. Those three bytes have the top
    // bit clear, so the base is not used and the default alphabet gives @, A and B; its position 0
    // is a real character and does not end the text.
    ASSERT_EQ(codec.DecodeGetInkeyReq("+STGI: 2,1,1,\"82030020004142\",0,50", inkey), 0);
    EXPECT_EQ(inkey.format, 1);
    EXPECT_EQ(inkey.helpAvailable, 1);
    EXPECT_EQ(inkey.text, L"@AB");
    EXPECT_EQ(inkey.duration, 50);
    ASSERT_EQ(codec.DecodeGetInkeyReq("+STGI: 2,,0,\"41\",1,0", inkey), 0);
    // An empty format field gives -1, which keeps it apart from the real format 0.
    EXPECT_EQ(inkey.format, -1);
    EXPECT_EQ(inkey.iconRequested, 1);
    EXPECT_EQ(inkey.durationPresent, 0);  // 0 is no duration

    TSTKGetInputReq input;
    ASSERT_EQ(codec.DecodeGetInputReq("+STGI: 3,2,0,9,1,\"456E746572\",1,8,\"3132\",0", input), 0);
    EXPECT_EQ(input.format, 2);
    // This is 1 for a text whose second field is 0, and 0 for the next text, whose second field is
    // 1.
    EXPECT_EQ(input.hidden, 1);
    EXPECT_EQ(input.helpAvailable, 1);
    EXPECT_EQ(input.text, L"Enter");
    EXPECT_EQ(input.minLength, 1);
    EXPECT_EQ(input.maxLength, 8);
    EXPECT_EQ(input.defaultTextPresent, 1);
    EXPECT_EQ(input.defaultText, L"12");
    // Empty length and default fields are allowed, and they must clear the present flags that the
    // text before had set.
    ASSERT_EQ(codec.DecodeGetInputReq("+STGI: 3,0,1,,0,\"41\",,,,", input), 0);
    EXPECT_EQ(input.hidden, 0);
    EXPECT_EQ(input.minLengthPresent, 0);
    EXPECT_EQ(input.defaultTextPresent, 0);
    // Here the text ends before the prompt, which unlike the fields after it cannot be left out.
    EXPECT_EQ(codec.DecodeGetInputReq("+STGI: 3,0,1,,0", input), 1);
}

TEST(StkDecoder, ToneIdleTextAndTheRest)
{
    TSTKPlayToneReq tone;
    ASSERT_EQ(codec.DecodePlayToneReq("+STGI: 6,\"546F6E65\",1,10,0", tone), 0);
    EXPECT_EQ(tone.alpha, L"Tone");
    EXPECT_EQ(tone.tone, 1);
    EXPECT_EQ(tone.duration, 10);
    // Present although the value is 0, unlike the GET INKEY duration, where 0 counts as absent.
    EXPECT_EQ(tone.field4Present, 1);
    // All fields may be empty as long as their commas are there.
    ASSERT_EQ(codec.DecodePlayToneReq("+STGI: 6,,,,", tone), 0);
    EXPECT_EQ(tone.alphaPresent, 0);
    EXPECT_EQ(tone.tonePresent, 0);

    TSTKSetupIdleModeTextReq idle;
    ASSERT_EQ(codec.DecodeSetupIdleModeTextReq("+STGI: 18,\"4869\",1", idle), 0);
    EXPECT_EQ(idle.text, L"Hi");
    EXPECT_EQ(idle.field2, 1);
    EXPECT_EQ(codec.DecodeSetupIdleModeTextReq("+STGI: 18,\"4869\"", idle), 1);

    // The three send commands share this struct, so each decode has to clear the alpha text of the
    // one before.
    TSTKSendReq send;
    EXPECT_EQ(codec.DecodeSendUSSDReq("+STGI: 14,\"53656E64\",0", send), 0);
    EXPECT_EQ(send.alpha, L"Send");
    EXPECT_EQ(codec.DecodeSendSSReq("+STGI: 13,,1", send), 0);
    EXPECT_EQ(send.alphaPresent, 0);
    // Without a single comma there is no alpha field, not even an empty one, so this is refused
    // where 13,,1 is accepted.
    EXPECT_EQ(codec.DecodeSendSMSReq("+STGI: 12", send), 1);

    TSTKSetupCallReq call;
    // Set by hand so that the reset shows: the short text below is refused, yet callType must
    // return to -1 and durationPresent to 0.
    call.callType = 5;
    call.durationPresent = 1;
    EXPECT_EQ(codec.DecodeSetupCallReq("+STGI: 15,1", call), 1);
    EXPECT_EQ(call.callType, -1);
    EXPECT_EQ(call.durationPresent, 0);
    EXPECT_EQ(call.confirmationPresent, 0);

    TSTKSendDTMFReq dtmf;
    ASSERT_EQ(codec.DecodeSendDTMFReq("+STGI: 23,\"41\",\"12p4\"", dtmf), 0);
    // The tone string is kept as written, pause letter included; only the alpha text beside it is
    // hex.
    EXPECT_EQ(dtmf.dtmf, "12p4");
    EXPECT_EQ(dtmf.alpha, L"A");

    TSTKLanguageNotificationReq language;
    ASSERT_EQ(codec.DecodeLanguageNotificationReq("+STGI: 24,1,\"800065006E\"", language), 0);
    EXPECT_EQ(language.specific, 1);
    // The field arrives as UCS2, 0065 and 006E, and ends up as a narrow string.
    EXPECT_EQ(language.language, "en");

    TSTKRefreshReq refresh;
    EXPECT_EQ(codec.DecodeRefreshReq("+STGI: 9,4", refresh), 0);
    EXPECT_EQ(refresh.qualifier, 4);
    EXPECT_EQ(codec.DecodeRefreshReq("+STGI: 9,", refresh), 1);
    // The 4 from the call before must not survive an empty field.
    EXPECT_EQ(refresh.qualifier, -1);

    TSTKSetupEventListReq events;
    ASSERT_EQ(codec.DecodeSetupEventListReq("+STGI: 16,050A\r\n", events), 0);
    // Two hex digits make one event, so 050A is the list 5 and 10.
    EXPECT_EQ(events.events, (std::vector<int>{0x05, 0x0A}));
    // The same kind of list without a line end after it is refused.
    EXPECT_EQ(codec.DecodeSetupEventListReq("+STGI: 16,05", events), 1);

    TSTKNotification note;
    EXPECT_EQ(codec.DecodeIdleScreenNotification("+STGI: 256,1", note), 0);
    EXPECT_EQ(note.value, 1);
    EXPECT_EQ(codec.DecodeUserActivityNotification("+STGI: 257,0", note), 0);
    EXPECT_EQ(note.value, 0);
}

} // namespace
