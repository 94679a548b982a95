// Every decoder on any text: no crash, no read beyond the text; answers built from what was read.
#include "StkCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The decoders' return values are ignored on purpose: refusing a text is as good an outcome as
// reading it, and a failure shows only as a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The copy adds the terminating zero that the raw bytes lack. The decoders get no length, so
    // an input with a zero byte inside counts only up to that byte.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *p = text.c_str();
    CSTKCodec codec;
    int type = 0;
    codec.GetProactiveCommandType(p, type);
    TSTKSetupMenuReq menu;
    codec.DecodeSetupMenuReq(p, menu);
    TSTKSelectItemReq select;
    codec.DecodeSelectItemReq(p, select);
    TSTKDisplayTextReq display;
    codec.DecodeDisplayTextReq(p, display);
    TSTKGetInkeyReq inkey;
    codec.DecodeGetInkeyReq(p, inkey);
    TSTKGetInputReq input;
    codec.DecodeGetInputReq(p, input);
    TSTKPlayToneReq tone;
    codec.DecodePlayToneReq(p, tone);
    TSTKSetupIdleModeTextReq idle;
    codec.DecodeSetupIdleModeTextReq(p, idle);
    TSTKSendReq send;
    codec.DecodeSendSSReq(p, send);
    TSTKSendDTMFReq dtmf;
    codec.DecodeSendDTMFReq(p, dtmf);
    TSTKSetupCallReq call;
    codec.DecodeSetupCallReq(p, call);
    TSTKLanguageNotificationReq language;
    codec.DecodeLanguageNotificationReq(p, language);
    TSTKRefreshReq refresh;
    codec.DecodeRefreshReq(p, refresh);
    TSTKSetupEventListReq events;
    codec.DecodeSetupEventListReq(p, events);
    TSTKNotification note;
    codec.DecodeIdleScreenNotification(p, note);

    std::string out;
    TSTKGetInputCnf answer;
    answer.textPresent = 1;
    // Uses whatever the decoders left behind, even after a refusal, so the encoder meets odd
    // characters and empty texts too.
    answer.text = input.text + display.text;
    for (int format : {0, 2, 3}) {
        answer.format = format;
        codec.EncodeGetInputResponse(answer, out);
    }
    return 0;
}
