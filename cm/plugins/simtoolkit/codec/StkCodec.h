#ifndef STKCODEC_H
#define STKCODEC_H

#include <list>
#include <string>
#include <vector>

// Proactive command types: the type-of-command codes of ETSI TS 102 223 in decimal, except PLAY TONE
// (22, where the standard has 32) and 256..261, modem events that are no SIM commands.
enum ESTKProactiveCommandType {
    STK_NONE = -1,
    STK_REFRESH = 1,
    STK_MORE_TIME = 2,
    STK_POLL_INTERVAL = 3,
    STK_POLLING_OFF = 4,
    STK_SET_UP_EVENT_LIST = 5,
    STK_SET_UP_CALL = 16,
    STK_SEND_SS = 17,
    STK_SEND_USSD = 18,
    STK_SEND_SHORT_MESSAGE = 19,
    STK_SEND_DTMF = 20,
    STK_LAUNCH_BROWSER = 21,
    STK_PLAY_TONE = 22,
    STK_DISPLAY_TEXT = 33,
    STK_GET_INKEY = 34,
    STK_GET_INPUT = 35,
    STK_SELECT_ITEM = 36,
    STK_SET_UP_MENU = 37,
    STK_PROVIDE_LOCAL_INFORMATION = 38,
    STK_TIMER_MANAGEMENT = 39,
    STK_SET_UP_IDLE_MODE_TEXT = 40,
    STK_RUN_AT_COMMAND = 52,
    STK_LANGUAGE_NOTIFICATION = 53,
    STK_OPEN_CHANNEL = 64,
    STK_CLOSE_CHANNEL = 65,
    STK_RECEIVE_DATA = 66,
    STK_SEND_DATA = 67,
    STK_GET_CHANNEL_STATUS = 68,
    STK_END_OF_PROACTIVE_SESSION = 129,
    STK_IDLE_SCREEN_NOTIFICATION = 256,
    STK_USER_ACTIVITY_NOTIFICATION = 257,
};

// Text formats of requests and answers: 0 SMS default alphabet, 2 digits with * # +, 3 UCS2; 1, 4
// and 5 come from GET INKEY and GET INPUT.
enum ESTKFormat { STK_FORMAT_DEFAULT = 0, STK_FORMAT_DIGITS = 2, STK_FORMAT_UCS2 = 3 };

// General results of a terminal response.
enum ESTKResult {
    STK_RESULT_OK = 0,
    STK_RESULT_OK_NO_ICON = 4,
    STK_RESULT_SESSION_ENDED = 16,
    STK_RESULT_BACKWARD = 17,
    STK_RESULT_NO_RESPONSE = 18,
    STK_RESULT_HELP = 19,
    STK_RESULT_UNABLE = 32,
    STK_RESULT_NOT_ACCEPTED = 34,
};
// Additional information of result 32: the screen is busy.
const unsigned char STK_ADDITIONAL_SCREEN_BUSY = 0x01;

struct TSTKMenuItem
{
    int id = 0;
    std::wstring text;
    int iconPresent = 0;
    int iconId = 0;
};

struct TSTKSetupMenuReq
{
    int field1 = 0;
    int helpAvailable = 0;
    std::wstring title;
    std::list<TSTKMenuItem> items;
    int field4Present = 0;
    int field4 = 0;
    int itemHelpPresent = 0;
    int itemHelp = 0;
};

struct TSTKSelectItemReq
{
    int helpAvailable = 0;
    std::list<TSTKMenuItem> items;
    int titlePresent = 0;
    std::wstring title;
    int defaultItemPresent = 0;
    int defaultItem = 0;
    int iconPresent = 0;
    int iconRequested = 0;
    int itemHelpPresent = 0;
    int itemHelp = 0;
};

struct TSTKDisplayTextReq
{
    int highPriority = 0;
    int waitForUser = 0;
    std::wstring text;
    int immediateResponsePresent = 0;
    int immediateResponse = 0;
    int durationPresent = 0;
    int duration = 0;  // tenths of a second
    int iconPresent = 0;
    int iconRequested = 0;
};

struct TSTKGetInkeyReq
{
    int format = -1;
    int helpAvailable = 0;
    std::wstring text;
    int iconPresent = 0;
    int iconRequested = 0;
    int durationPresent = 0;
    int duration = 0;
};

struct TSTKGetInputReq
{
    int format = -1;
    int hidden = 0;
    int helpAvailable = 0;
    std::wstring text;
    int minLengthPresent = 0;
    int maxLengthPresent = 0;
    int minLength = 0;
    int maxLength = 0;
    int defaultTextPresent = 0;
    std::wstring defaultText;
    int iconPresent = 0;
    int iconRequested = 0;
};

struct TSTKPlayToneReq
{
    int alphaPresent = 0;
    std::wstring alpha;
    int tonePresent = 0;
    int tone = 0;
    int durationPresent = 0;
    int duration = 0;
    int field4Present = 0;
    int field4 = 0;
};

struct TSTKSetupIdleModeTextReq
{
    std::wstring text;
    int field2Present = 0;
    int field2 = 0;
};

// SEND SS, SEND USSD and SEND SHORT MESSAGE: only the alpha text is read.
struct TSTKSendReq
{
    int alphaPresent = 0;
    std::wstring alpha;
};
using TSTKSendSSReq = TSTKSendReq;
using TSTKSendUSSDReq = TSTKSendReq;
using TSTKSendSMSReq = TSTKSendReq;

// SET UP CALL: the modem's text carries none of these fields, so the decoder only resets them
// (and returns 1).
struct TSTKSetupCallReq
{
    int callType = -1;
    int subAddressPresent = 0;
    std::string subAddress;
    int durationPresent = 0;
    int duration = 0;
    int confirmationPresent = 0;
    std::wstring confirmation;
};

struct TSTKSendDTMFReq
{
    std::string dtmf;
    int alphaPresent = 0;
    std::wstring alpha;
};

struct TSTKLanguageNotificationReq
{
    int specific = 0;
    std::string language;
};

struct TSTKRefreshReq
{
    int qualifier = -1;
};

struct TSTKSetupEventListReq
{
    std::vector<int> events;
};

struct TSTKNotification
{
    int value = 0;
};
using TSTKIdleScreenNotification = TSTKNotification;
using TSTKUserActivityNotification = TSTKNotification;

// Answers.
struct TSTKResultCnf
{
    int result = 0;
    int additionalPresent = 0;
    unsigned char additional = 0;
};
using TSTKDisplayTextCnf = TSTKResultCnf;
using TSTKSetupCallCnf = TSTKResultCnf;
using TSTKSendDTMFCnf = TSTKResultCnf;
using TSTKLanguageNotificationCnf = TSTKResultCnf;

struct TSTKSelectItemCnf
{
    int result = 0;
    int itemPresent = 0;
    int item = 0;
};

struct TSTKGetInkeyCnf
{
    int result = 0;
    int format = 0;
    int yesNo = 0;
    int yes = 0;
    int textPresent = 0;
    std::wstring text;
    int durationPresent = 0;
    int duration = 0;
};

struct TSTKGetInputCnf
{
    int result = 0;
    int format = 0;
    int textPresent = 0;
    std::wstring text;
};

struct TSTKMenuSelectionEnvelope
{
    int item = 0;
    int helpAvailable = 0;
    int helpRequested = 0;
};

// Reads the modem's "+STGI:" command texts into records and builds the "AT+STGR=" answer texts.
// Decoders return 0 when the text had the expected shape, 1 when not (the record then keeps its
// defaults and what was read before the fault); they never read beyond the text. Encoders replace
// the output and return 0.
class CSTKCodec
{
public:
    virtual ~CSTKCodec() = default;

    int GetProactiveCommandType(const char *text, int &type) const;

    int DecodeSetupMenuReq(const char *text, TSTKSetupMenuReq &req) const;
    int DecodeSelectItemReq(const char *text, TSTKSelectItemReq &req) const;
    int DecodeDisplayTextReq(const char *text, TSTKDisplayTextReq &req) const;
    int DecodeGetInkeyReq(const char *text, TSTKGetInkeyReq &req) const;
    int DecodeGetInputReq(const char *text, TSTKGetInputReq &req) const;
    int DecodePlayToneReq(const char *text, TSTKPlayToneReq &req) const;
    int DecodeSetupIdleModeTextReq(const char *text, TSTKSetupIdleModeTextReq &req) const;
    int DecodeSendSSReq(const char *text, TSTKSendSSReq &req) const { return decodeSend(text, req); }
    int DecodeSendUSSDReq(const char *text, TSTKSendUSSDReq &req) const { return decodeSend(text, req); }
    int DecodeSendSMSReq(const char *text, TSTKSendSMSReq &req) const { return decodeSend(text, req); }
    int DecodeSendDTMFReq(const char *text, TSTKSendDTMFReq &req) const;
    int DecodeSetupCallReq(const char *text, TSTKSetupCallReq &req) const;
    int DecodeLanguageNotificationReq(const char *text, TSTKLanguageNotificationReq &req) const;
    int DecodeRefreshReq(const char *text, TSTKRefreshReq &req) const;
    int DecodeSetupEventListReq(const char *text, TSTKSetupEventListReq &req) const;
    int DecodeIdleScreenNotification(const char *text, TSTKIdleScreenNotification &req) const;
    int DecodeUserActivityNotification(const char *text, TSTKUserActivityNotification &req) const;

    int EncodeDisplayTextResponse(const TSTKDisplayTextCnf &cnf, std::string &out) const;
    int EncodeGetInkeyResponse(const TSTKGetInkeyCnf &cnf, std::string &out) const;
    int EncodeGetInputResponse(const TSTKGetInputCnf &cnf, std::string &out) const;
    int EncodePlayToneResponse(int result, std::string &out) const;
    int EncodeSelectItemResponse(const TSTKSelectItemCnf &cnf, std::string &out) const;
    int EncodeSetupCallResponse(const TSTKSetupCallCnf &cnf, std::string &out) const;
    int EncodeSetupIdleModeTextResponse(int result, std::string &out) const;
    int EncodeSendDTMFResponse(const TSTKSendDTMFCnf &cnf, std::string &out) const;
    int EncodeLanguageNotificationResponse(const TSTKLanguageNotificationCnf &cnf, std::string &out) const;
    int EncodeMenuSelectionEnvelope(const TSTKMenuSelectionEnvelope &env, std::string &out) const;
    int EncodeIdleScreenAvailableEnvelope(std::string &out) const;
    int EncodeUserActivityEnvelope(std::string &out) const;

private:
    int decodeSend(const char *text, TSTKSendReq &req) const;
};

// The text helpers the decoders and encoders share.
namespace StkText {
// An alpha text field: a double-quoted hex string in one of the SIM's alpha codings. 1 when p does
// not start with a quote or has no closing one (out unchanged).
int GetQuotationWString(const char *p, std::wstring &out);
// Bytes of the GSM default alphabet (unpacked) to text.
std::wstring Default7BitToWstring(const std::string &bytes);
// Position of a character in the default table, or -1; the escape position never matches.
int GetDefaultChar(wchar_t c);
// A text as a quoted answer: default-alphabet positions when every character has one and the format
// is not 3, else "80" and UCS2. Characters above U+FFFF have no UCS2 form and must be refused before.
std::string WStringToQuotationString(const std::wstring &text, int format);
// One byte as two upper-case hex digits.
std::string RawDataConverter(unsigned char byte);
} // namespace StkText

#endif // STKCODEC_H
