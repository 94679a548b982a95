// Fixed delays of the protocol clients and the downloader. The shipped library keeps these values;
// in-process tests shorten them.
#ifndef KIV_TARN_CORETIMINGS_H
#define KIV_TARN_CORETIMINGS_H

#include <atomic>

#include "kivtypes.h"

struct KivCoreTimings {
    std::atomic<unsigned> connection_timeout_ms{45000};
    std::atomic<unsigned> resend_ms{10000};            // StartCom, MA_VersionReq, RttInfo, ChunkReq
    std::atomic<unsigned> auth_resend_ms{60000};       // MA_DownloadAuthReq
    std::atomic<unsigned> ack_resend_ms{1000};         // ChunkReceivedAck
    std::atomic<unsigned> send_retry_base_ms{250};     // before the first round trip
    std::atomic<unsigned> backoff_base_ms{5000};       // after a failed connection ...
    std::atomic<unsigned> backoff_random_ms{10000};    // ... plus random(this)
    std::atomic<unsigned> auth_retry_ms{10000};
    std::atomic<unsigned> temporary_pause_ms{30000};
    std::atomic<unsigned> speed_period_ms{1000};
    std::atomic<unsigned> renewal_margin_s{300};
    std::atomic<tUInt64> auth_lifetime_us{1105032704ull};
    std::atomic<tUInt64> rtt_limit_us{30000000ull};
    std::atomic<unsigned> worker_start_wait_ms{1000};
    std::atomic<unsigned> worker_join_polls{50};
    std::atomic<unsigned> worker_join_poll_ms{100};
    std::atomic<unsigned> download_stop_polls{500};
    std::atomic<unsigned> download_stop_poll_ms{10};
    std::atomic<unsigned> max_resends{10};
};

KivCoreTimings& KivCoreTimingSettings();

#endif
